// The list of registered library tables of this copy of the library.
#include "kernels/prim_core.h"

PrimDispatchRecord* primDispatchList = nullptr;

PrimDispatchRecord* primRegisterDispatch(PrimDispatchRecord* record) {
    PrimDispatchRecord* previous = primDispatchList;
    primDispatchList = record;
    return previous;
}

void primDispatchRegistrar(PrimDispatchRecord* record) {
    record->next = primRegisterDispatch(record);
}
