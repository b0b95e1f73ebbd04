// Declares every library table that prim_dispatch.cpp registers. A family
// that lands adds its header here and deletes its placeholder block.
#pragma once

#include "kernels/prim_core.h"
#include "kernels/prim_placeholders.h"
#include "kernels/vlc.h"
#include "kernels/quant.h"
#include "kernels/families/mcadd.h"
#include "kernels/families/motion_metric.h"
#include "kernels/families/pred_error.h"
#include "picture/resize.h"
#include "fft/fft_spec.h"
#include "fft/fft2d.h"
#include "fft/fft_split64f.h"
