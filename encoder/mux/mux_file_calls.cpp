// The multiplexer's file-call table.
#include "encoder/mux/mux_file_calls.h"

namespace tarvik {

MuxFileCalls& MuxFileHook() {
    static MuxFileCalls calls;
    return calls;
}

} // namespace tarvik
