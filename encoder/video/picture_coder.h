// The picture coder of P and B pictures, reached through its kernel stub.
#pragma once

#include <cstdint>

#include "encoder/components.h"
#include "encoder/video/frame_queue.h"
#include "kernels/kern_dispatch.h"

namespace tarvik {

// Codes the current P or B picture of encoder from source into reconstruction; the
// coded size counts from the recorded header start (recorded here at the picture header
// when the picture does not begin a GOP). False when the picture could not be written.
using KernCodePictureFn = bool(VideoEncoder& encoder, FrameStore& source,
                               FrameStore& reconstruction, int32_t& codedSize);
// Every slot of the stub names the one build.
KernCodePictureFn kernCodePicture, kernCodePicture_Generic;
extern const KernDispatchTable<KernCodePictureFn> kernCodePictureTable;

} // namespace tarvik
