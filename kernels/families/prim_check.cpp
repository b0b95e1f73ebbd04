// Pointer checks shared by the checked entries of the library families.
#include "kernels/families/prim_check.h"

PrimStatus primCheckPointers(std::initializer_list<const void*> required) {
    for (const void* p : required) {
        if (p == nullptr) {
            return PRIM_STS_NULL_PTR;
        }
    }
    return PRIM_STS_OK;
}
