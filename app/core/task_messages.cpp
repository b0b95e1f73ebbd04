// Registration of the task messages.
#include "app/core/task_messages.h"

#include <mutex>

#include "platform/thread/messages.h"

namespace zolvane {

// Both identifiers stay 0 until RegisterTaskMessages has run, so it must come before posting or
// comparing them; call_once makes concurrent first calls wait.
UINT TaskNextMsg = 0;
UINT TaskCancelMsg = 0;

void RegisterTaskMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        TaskNextMsg = RegisterWindowMessageA("{557767DB-CB48-4c4f-AC2D-3928FBB5FE16}");
        TaskCancelMsg = RegisterWindowMessageA("{16386ED7-E82C-4ee7-82A8-695BD5143879}");
    });
}

} // namespace zolvane
