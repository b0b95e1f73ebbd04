// Internal: errno to Windows error code mapping.
#pragma once

#include "platform/win/win_errors.h"

namespace platform {

// The Windows code for an errno value; ERROR_GEN_FAILURE for values without a counterpart.
DWORD errorFromErrno(int err);
void setLastErrorFromErrno(int err);

} // namespace platform
