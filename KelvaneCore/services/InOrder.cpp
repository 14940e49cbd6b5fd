/*
 * At most one drain per line is posted to the executor below at a time, and it takes tasks from
 * the front until none is left, so order holds whichever worker runs it.
 */
#include "KelvaneCore/services/InOrder.h"

#include "KelvaneCore/services/CoreServices.h"

namespace kelvane {

void InOrder::post(Task task) {
    {
        std::lock_guard lock(line_->mutex);
        line_->tasks.push_back(std::move(task));
        if (line_->running) return;
        line_->running = true;
    }
    // The lambda shares the line and not this object, so queued tasks outlive the InOrder.
    under_.post([line = line_] { drain(line); });
}

void InOrder::drain(const std::shared_ptr<Line>& line) {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(line->mutex);
            if (line->tasks.empty()) {
                // Cleared under the lock that saw the queue empty, so a post right after it starts
                // a new drain.
                line->running = false;
                return;
            }
            task = std::move(line->tasks.front());
            line->tasks.pop_front();
        }
        // One task that fails must not stop the ones after it.
        try {
            task();
        } catch (const std::exception& e) {
            CoreLog::write("in-order tasks", std::string("a task ended with an exception: ") + e.what());
        } catch (...) {
            CoreLog::write("in-order tasks", "a task ended with an unknown exception");
        }
    }
}

}  // namespace kelvane
