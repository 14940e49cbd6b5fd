// Posting a task that its owner's RunningTasks counts, for the owner's source file; the
// owner's header needs only RunningTasks.h.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/RunningTasks.h"

#include <utility>

namespace kelvane {

//! Posts `body` on `executor`, counted in `tasks` from now until it has ended. What it
//! throws ends here: a task handles its own failures, and nothing may leave a worker or
//! stop the owner's wait (a stopped main executor ends a task by throwing).
inline void postCounted(Executor& executor, RunningTasks& tasks, Task body) {
    tasks.started();
    executor.post([&tasks, body = std::move(body)] {
        try {
            body();
        } catch (...) {
        }
        tasks.finished();
    });
}

}  // namespace kelvane
