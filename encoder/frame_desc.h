// The encoder's name for the picture descriptor it shares with the picture helpers.
#pragma once

#include "kernels/frame_desc.h"

namespace tarvik {

using ::VideoFrameDesc;

} // namespace tarvik
