// Library entries whose families have not landed yet: each has its stub, its
// table and one placeholder build in slots 1 to 4 that checks the entry's
// pointers (and the checks that come before any work) and then fails, so no
// caller mistakes it for a result. A family that lands deletes its block here
// and in prim_placeholders.cpp and declares its own table under the same name;
// dispatch/prim_dispatch.cpp then includes the family's header.
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"
