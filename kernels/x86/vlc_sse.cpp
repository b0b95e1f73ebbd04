// The run/level table build of the Sse level. Building a table is a one-off
// at encoder creation, so this build runs the generic table builder and gives
// its table word for word.
#include "kernels/vlc.h"

PrimStatus primBuildRunLevelTable_Sse(const PrimVlcCodeList* list, PrimRunLevelTable** table) {
    return primBuildRunLevelTable_Generic(list, table);
}
