// The wait for an owner's running tasks: it lasts until the last one ended, and keeps the
// main queue moving meanwhile, since a task may wait for the main thread.
#include "KelvaneCore/services/RunningTasks.h"

#include "KelvaneCore/services/CountedPost.h"
#include "KelvaneCore/services/Executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kelvane {
namespace {

TEST(RunningTasks, DestructionWaitsForTasksThatWaitForTheMainThread) {
    MainExecutor::shared().drain();
    std::atomic<bool> ended{false};
    bool stepRan = false;
    {
        RunningTasks tasks;
        for (int i = 0; i < 3; ++i) {
            tasks.started();
            ThreadPool::shared().post([&] {
                // Blocks until the main queue is run: only the wait itself runs it here.
                submit(MainExecutor::shared(), [&] { stepRan = true; }).get();
                ended = true;
                tasks.finished();
            });
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stepRan);
}

TEST(RunningTasks, TheLastDrainRunsWhatIsStillQueued) {
    struct Case {
        const char* what;
        RunningTasks::LastDrain lastDrain;
        bool runs;
    };
    const Case cases[] = {
        {"with the last drain", RunningTasks::LastDrain::yes, true},
        {"without it", RunningTasks::LastDrain::no, false},
    };
    for (const auto& c : cases) {
        MainExecutor::shared().drain();
        bool ran = false;
        {
            RunningTasks tasks(c.lastDrain);
            MainExecutor::shared().post([&] { ran = true; });
        }
        EXPECT_EQ(ran, c.runs) << c.what;
        MainExecutor::shared().drain();
        EXPECT_TRUE(ran) << c.what;
    }
}

// A task that throws still ends its count, or the owner's wait would never end.
TEST(RunningTasks, ACountedTaskEndsEvenWhenItThrows) {
    SerialQueue queue{"running-tasks-test"};
    std::atomic<int> ran{0};
    RunningTasks tasks;
    const auto post = [&](Executor& executor) {
        postCounted(executor, tasks, [&] {
            ++ran;
            throw std::runtime_error("failed");
        });
        postCounted(executor, tasks, [&] {
            ++ran;
            throw 1;
        });
        postCounted(executor, tasks, [&] { ++ran; });
    };
    post(ThreadPool::shared());
    post(queue);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tasks.count() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(tasks.count(), 0);
    EXPECT_EQ(ran, 6);
    while (tasks.count() > 0) tasks.finished();  // a failure above must not also hang here
}

}  // namespace
}  // namespace kelvane
