// Tasks that must land in the order they were made (a user's writes, say) on an executor
// whose workers may finish them in any order, as the shared pool's do.
#pragma once

#include "KelvaneCore/services/Executors.h"

#include <deque>
#include <memory>
#include <mutex>

namespace kelvane {

//! Runs tasks on another executor one after another, in the order they were posted. Tasks
//! posted before it goes away still run, in their order; the executor under it must outlive
//! them.
class InOrder final : public Executor {
public:
    explicit InOrder(Executor& under) : under_(under) {}
    void post(Task task) override;

private:
    struct Line {
        std::mutex mutex;
        std::deque<Task> tasks;
        bool running = false;
    };
    static void drain(const std::shared_ptr<Line>& line);

    Executor& under_;
    std::shared_ptr<Line> line_ = std::make_shared<Line>();
};

}  // namespace kelvane
