// Placeholder builds of the library entries whose families have not landed;
// one block per entry, see prim_placeholders.h.
#include "kernels/prim_placeholders.h"
