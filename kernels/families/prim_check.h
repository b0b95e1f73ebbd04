// Pointer checks shared by the checked entries of the library families.
#pragma once

#include <initializer_list>

#include "kernels/prim_core.h"

// PRIM_STS_NULL_PTR when any of the required pointers, taken in the order
// given, is null; PRIM_STS_OK otherwise.
PrimStatus primCheckPointers(std::initializer_list<const void*> required);
