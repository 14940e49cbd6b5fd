/*
 * Polls the task count on destruction, draining the main executor and yielding each round until
 * none remain.
 */
#include "KelvaneCore/services/RunningTasks.h"

#include "KelvaneCore/services/Executors.h"

#include <thread>

namespace kelvane {

RunningTasks::~RunningTasks() {
    while (count_.load() > 0) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    if (lastDrain_ == LastDrain::yes) MainExecutor::shared().drain();
}

}  // namespace kelvane
