// The wait for an owner's running tasks: it lasts until the last one ended, and keeps the
// main queue moving meanwhile, since a task may wait for the main thread.
#include "KelvaneCore/services/RunningTasks.h"

#include "KelvaneCore/services/Executors.h"

#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
}  // namespace kelvane
