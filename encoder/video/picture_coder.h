// The picture coder of P and B pictures.
#pragma once

#include <cstdint>

#include "encoder/components.h"
#include "encoder/video/frame_queue.h"

namespace tarvik {

// Codes the current P or B picture of encoder from source into reconstruction; the
// coded size counts from the recorded header start. False when the picture could not
// be written.
bool kernCodePicture(VideoEncoder& encoder, FrameStore& source, FrameStore& reconstruction,
                     int32_t& codedSize);

} // namespace tarvik
