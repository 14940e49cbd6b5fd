// Executors: a throwing task is logged and the runner goes on; futures carry the error;
// a stopped main executor refuses work at once, so no pool worker waits for it forever.
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/InOrder.h"
#include "tests/support/waitcheck/MainWaitCheck.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace kelvane {
namespace {

// Collects what reaches the log during one test. The sink holds a pointer to this object, so
// executors that may still log have to be finished before it is destroyed. The mutex is needed
// because tasks fail on worker threads as well as on the test's own.
struct LogLines {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> lines;
    LogLines() {
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            std::lock_guard lock(mutex);
            lines.emplace_back(tag, message);
        };
    }
    ~LogLines() { CoreLog::sink = nullptr; }
    // Returns a copy made under the lock, so the caller can read it while other threads still log.
    std::vector<std::pair<std::string, std::string>> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

TEST(Executors, AThrowingTaskIsLoggedOnceAndTheRunnerGoesOn) {
    struct Kind {
        const char* name;
        std::string label;
        // Runs `post` against the executor, then whatever makes its tasks run, and
        // returns once the runner has taken both tasks.
        std::function<void(std::function<void(Executor&)> post)> drive;
    };
    // Each entry builds its executor inside drive and destroys it on return. The executor's kind
    // must not matter to the checks that follow; only the label in the log differs.
    const std::vector<Kind> kinds = {
        {"serial queue", "com.oskadel.kelvane.test",
         [](auto post) {
             SerialQueue queue("com.oskadel.kelvane.test");
             post(queue);
             // Waits until the tasks queued before it have run.
             queue.sync();
         }},
        {"thread pool", "thread pool",
         [](auto post) {
             ThreadPool pool(1);  // one worker: the second task runs on the thread that saw the throw
             post(pool);
         }},
        {"in order on a pool", "in-order tasks",
         [](auto post) {
             // The line is destroyed before the pool it runs on. No explicit wait is needed,
             // because the pool's destructor finishes the tasks still queued before it joins. With
             // four workers, the order comes from the line and not from a single thread.
             ThreadPool pool(4);
             InOrder line(pool);
             post(line);
         }},
        {"main executor, drained", "main executor",
         [](auto post) {
             MainExecutor main;
             post(main);
             main.drain();
         }},
        {"main executor, running", "main executor",
         [](auto post) {
             MainExecutor main;
             std::thread loop([&] { main.run(); });
             post(main);
             // The stop is posted behind the two tasks instead of being called directly. A direct
             // call could overtake them, and a stopped main executor refuses queued work.
             main.post([&] { main.stop(); });
             loop.join();
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        LogLines log;
        Future<int> failed;
        Future<int> afterwards;
        kind.drive([&](Executor& executor) {
            // A plain post has no future to carry the error, so the runner must catch and log it.
            // The submitted task after it throws too, but its exception belongs to the future.
            executor.post([] { throw std::runtime_error("the disk is full"); });
            failed = submit(executor, []() -> int { throw std::invalid_argument("no such store"); });
            afterwards = submit(executor, [] { return 42; });
        });
        // Asks without waiting, so a runner that died on the first exception fails the test here;
        // get() alone would block for good.
        ASSERT_EQ(afterwards.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(afterwards.get(), 42);
        try {
            failed.get();
            ADD_FAILURE() << "the future lost the exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "no such store");
        }
        // The future took the second exception; only the plain task's reached the log.
        const auto lines = log.snapshot();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, kind.label);
        EXPECT_EQ(lines[0].second, "a task ended with an exception: the disk is full");
    }
}

TEST(Executors, AStoppedMainExecutorRefusesWorkAtOnce) {
    MainExecutor main;
    auto queued = submit(main, [] { return 1; });
    main.stop();
    // One piece of work was queued before the stop and this one arrives after it. Both futures
    // must end with the same error, so a waiter need not know on which side of the stop it was.
    auto late = submit(main, [] { return 2; });
    bool ran = false;
    // Work posted without a future is dropped silently, and drain() reports that it ran nothing.
    main.post([&] { ran = true; });
    EXPECT_EQ(main.drain(), 0u);
    EXPECT_FALSE(ran);
    for (auto* future : {&queued, &late}) {
        try {
            future->get();
            ADD_FAILURE() << "work of a stopped main executor ran";
        } catch (const ExecutorError& e) {
            EXPECT_EQ(e.kind(), ExecutorError::Case::stopped);
            EXPECT_STREQ(e.what(), "The work was not run because the main executor has stopped.");
        }
    }
}

TEST(Executors, ShutdownWhileAWorkerWaitsForTheMainExecutor) {
    MainExecutor main;
    std::promise<void> posted;
    std::string outcome;
    {
        // The pool lives in the inner scope so that its destructor joins the worker there. The
        // main executor, the promise and the outcome are declared outside because the worker uses
        // them until that join, after which the outcome can be read without a lock.
        ThreadPool pool(2);
        pool.post([&] {
            auto answer = submit(main, [] { return std::string("ran"); });
            // Announced only after the submit, so that the stop meets work already in the queue.
            // Without it the stop might come first, and the test would cover only the refusal of
            // late work.
            posted.set_value();
            try {
                outcome = answer.get();
            } catch (const ExecutorError& e) {
                outcome = e.what();
            }
        });
        posted.get_future().wait();  // the work sits in the main queue, which nobody runs
        main.stop();
    }  // joins the pool: returns only if the worker was released
    EXPECT_EQ(outcome, "The work was not run because the main executor has stopped.");
}

TEST(ExecutorsDeathTest, TheProcessExitsWhileAPoolWorkerWaitsForTheSharedMainExecutor) {
    // The threadsafe style starts the test program anew for the child process. A plain fork would
    // copy only the calling thread, and this test depends on pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::promise<void> posted;
            ThreadPool::shared().post([&posted] {
                auto answer = submit(MainExecutor::shared(), [] { return 1; });
                posted.set_value();
                try {
                    // Blocks the worker, as this process never drains the shared main executor.
                    // Only the stop during exit can end the wait; otherwise the join would hang
                    // and the expected exit code would never come.
                    answer.get();
                } catch (const ExecutorError&) {
                }
            });
            posted.get_future().wait();
            std::exit(0);  // the shared pool joins at exit, after it stopped the main executor
        },
        ::testing::ExitedWithCode(0), "");
}

// What the main executor reported instead of failing the test, for one case.
struct WaitReports {
    // A report can come from a pool worker as well as from the main thread.
    std::mutex mutex;
    std::vector<std::string> sentences;
    WaitReports() {
        MainExecutor::onWaitForItself([this](const std::string& sentence) {
            std::lock_guard lock(mutex);
            sentences.push_back(sentence);
        });
    }
    // Puts back the handler that turns a report into a test failure. The handler set above points
    // into this object and must not outlive it.
    ~WaitReports() { testing::failOnWaitForItself(); }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return sentences.size();
    }
};

// The test's thread is the process's first one: the shared main executor's main thread even
// before anything drained it, as the program's is before its loop runs.
TEST(Executors, TheMainThreadNeverWaitsForWorkThatNeedsIt) {
    MainExecutor& main = MainExecutor::shared();
    struct Case {
        const char* name;
        // Returns what the wait gave, or the sentence of the ExecutorError it ended with.
        std::function<std::string()> wait;
        std::string expected;
        std::size_t reports;
    };
    const std::vector<Case> cases = {
        {"main work asked for on the main thread runs at once",
         [&] { return main.call([] { return std::string("ran"); }); }, "ran", 0},
        {"a main future waited for on the main thread runs its work once",
         [&] {
             // The wait itself runs the queued work, since the only thread that could run it is
             // the one waiting. The later drain finds nothing left, hence "1/1"; a second run
             // would give "1/2".
             int runs = 0;
             auto future = submit(main, [&] { return ++runs; });
             const int first = future.get();
             main.drain();
             return std::to_string(first) + "/" + std::to_string(runs);
         },
         "1/1", 0},
        {"pool work that waits for the main thread, waited for on it",
         [&] {
             std::atomic<bool> ended{false};
             auto future = submit(ThreadPool::shared(), [&] {
                 // The destructor sets the flag whether the work returns or throws, so the loop
                 // below ends in both cases.
                 struct Ended {
                     std::atomic<bool>& flag;
                     ~Ended() { flag = true; }
                 } end{ended};
                 return main.call([] { return std::string("reached the main thread"); });
             });
             std::string outcome;
             // Either thread may ask first. The error can arise in this wait or in the worker's
             // call, from where the future carries it here; both give the same sentence, so the
             // expected value does not depend on timing.
             try {
                 outcome = future.get();
             } catch (const ExecutorError& e) {
                 outcome = e.what();
             }
             // The worker's turn on the main thread (when it asked first) comes now.
             while (!ended) {
                 // The worker still uses the flag by reference and may still need a turn on this
                 // thread. Returning before the flag is set would leave it with a dead variable
                 // and possibly a blocked call.
                 main.drain();
                 std::this_thread::yield();
             }
             return outcome;
         },
         ExecutorError::waitsForItself().what(), 1},
        {"main work that waits for itself",
         [&] {
             // The task refers to the future that its own submit returns. This works because the
             // task runs only inside the outer get(), when the assignment is done. The inner get()
             // then finds the cycle, is reported once and throws, and the future hands that error
             // to the outer wait.
             Future<void> self;
             self = submit(main, [&self] { self.get(); });
             try {
                 self.get();
             } catch (const ExecutorError& e) {
                 return std::string(e.what());
             }
             return std::string("returned");
         },
         ExecutorError::waitsForItself().what(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case so that the count starts at zero.
        WaitReports reports;
        EXPECT_EQ(c.wait(), c.expected);
        EXPECT_EQ(reports.count(), c.reports);
    }
}

// Builds the cycle with the usual handler in place. The ExecutorError is swallowed, so the
// handler's report is the only thing left to fail the test.
void waitForItselfOnTheMainThread() {
    Future<void> self;
    self = submit(MainExecutor::shared(), [&self] { self.get(); });
    try {
        self.get();
    } catch (const ExecutorError&) {
    }
}

// The check every test program carries: the report is a failure of the running test.
TEST(Executors, ATestFailsWhenItsMainThreadWouldWaitForItself) {
    // The macro intercepts the failure and passes only if it occurs and contains this text, so the
    // test itself stays green.
    EXPECT_NONFATAL_FAILURE(waitForItselfOnTheMainThread(), "waits for the main thread, which waits for it");
}

// A clock the test moves by hand.
struct HandClock {
    // Starts at the clock's epoch and moves only when a test assigns to it. The function below
    // keeps a pointer to this object, so a new value is seen at the next call, and the object must
    // stay where it is.
    MainExecutor::Clock::time_point now{};
    std::function<MainExecutor::Clock::time_point()> function() {
        return [this] { return now; };
    }
};

TEST(Executors, DelayedTasksRunWhenTheirTimeHasComeInTheOrderOfTheirTimes) {
    MainExecutor main;
    HandClock clock;
    // Set before the first delayed post so that the delays count from the hand clock's time and
    // not from the steady clock's.
    main.useClock(clock.function());
    std::vector<std::string> ran;
    using std::chrono::milliseconds;
    // Posted out of order on purpose: the later time comes first, and two tasks share 8,000 ms.
    // The due time decides, and among equal times the order of posting, so A runs before A2 and
    // both before B.
    main.postAfter(milliseconds(20'000), [&] { ran.push_back("B"); });
    main.postAfter(milliseconds(8'000), [&] { ran.push_back("A"); });
    main.postAfter(milliseconds(8'000), [&] { ran.push_back("A2"); });
    main.post([&] { ran.push_back("now"); });

    struct Step {
        milliseconds at;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {milliseconds(0), {"now"}},
        {milliseconds(7'999), {"now"}},
        {milliseconds(8'000), {"now", "A", "A2"}},
        {milliseconds(19'999), {"now", "A", "A2"}},
        {milliseconds(20'000), {"now", "A", "A2", "B"}},
        {milliseconds(60'000), {"now", "A", "A2", "B"}},
    };
    for (const auto& step : steps) {
        // Each step sets an absolute time, while the list of what ran keeps growing. One
        // millisecond before a due time nothing new may appear, and the step at 60,000 shows that
        // nothing runs twice.
        clock.now = MainExecutor::Clock::time_point{} + step.at;
        main.drain();
        EXPECT_EQ(ran, step.expected) << step.at.count() << " ms";
    }
}

TEST(Executors, ACancelledDelayedTaskNeverRunsAndACancelAfterTheRunChangesNothing) {
    MainExecutor main;
    HandClock clock;
    main.useClock(clock.function());
    int early = 0, late = 0, queuedThenCancelled = 0;
    auto cancelledEarly = main.postAfter(std::chrono::seconds(5), [&] { ++early; });
    auto ranFirst = main.postAfter(std::chrono::seconds(1), [&] { ++late; });
    auto dueButQueued = main.postAfter(std::chrono::seconds(1), [&] { ++queuedThenCancelled; });
    // The result tells whether this call prevented the run: true the first time, false once there
    // is nothing left to prevent.
    EXPECT_TRUE(cancelledEarly.cancel());
    EXPECT_FALSE(cancelledEarly.cancel());

    clock.now += std::chrono::seconds(1);
    // Moves due tasks into the queue without running them. At 1 s two are due, which opens the gap
    // between being due and being run that the next cancel needs.
    EXPECT_EQ(main.postDueTasks(), 2u);
    // Already handed to the queue: the cancel still wins over the run.
    EXPECT_TRUE(dueButQueued.cancel());
    main.drain();
    EXPECT_FALSE(ranFirst.cancel());
    // The clock now stands at 11 s, well past the 5 s of the task cancelled first, so it would
    // have run by now if the cancel had not held.
    clock.now += std::chrono::seconds(10);
    main.drain();
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(queuedThenCancelled, 0);
    // A handle made without a task can be cancelled without effect.
    EXPECT_FALSE(DelayedTask().cancel());
}

TEST(Executors, AStoppedMainExecutorDropsItsDelayedTasks) {
    MainExecutor main;
    HandClock clock;
    main.useClock(clock.function());
    // The shared pointer shows whether the task's captures are still alive. After the reset below
    // the stored task holds the only strong reference, so the weak one expires exactly when the
    // executor lets go of the task.
    auto queued = std::make_shared<int>(0);
    std::weak_ptr<int> held = queued;
    main.postAfter(std::chrono::seconds(1), [queued] { ++*queued; });
    queued.reset();
    main.stop();
    EXPECT_TRUE(held.expired()) << "the stopped executor still holds the delayed task";
    bool ran = false;
    // A delay of zero makes no exception: a stopped executor takes no new task, and the handle it
    // returns has nothing to cancel.
    auto late = main.postAfter(std::chrono::seconds(0), [&] { ran = true; });
    clock.now += std::chrono::seconds(2);
    main.drain();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(late.cancel());
}

TEST(Executors, OnTheSteadyClockTheTimerThreadPostsIntoTheRunningLoopAndToAForwarder) {
    MainExecutor main;
    // Needs no lock, because both tasks run in the loop of this thread; the timer thread only
    // posts them.
    std::set<int> ran;
    auto record = [&](int n) {
        ran.insert(n);
        // The loop ends itself after the second task, whichever that is. The result is a set
        // because the order of two such short delays is not what is tested here.
        if (ran.size() == 2) main.stop();
    };
    main.postAfter(std::chrono::milliseconds(2), [&] { record(2); });
    main.postAfter(std::chrono::milliseconds(0), [&] { record(1); });
    main.run();
    EXPECT_EQ(ran, (std::set<int>{1, 2}));

    MainExecutor forwarded;
    std::promise<std::thread::id> reached;
    // This forwarder runs the task on the thread that hands it over. For a delayed task that is
    // the timer thread, which is why the recorded id must differ from the test's own.
    forwarded.setForwarder([&](Task task) { task(); });
    forwarded.postAfter(std::chrono::milliseconds(1), [&] { reached.set_value(std::this_thread::get_id()); });
    EXPECT_NE(reached.get_future().get(), std::this_thread::get_id());
}

TEST(Executors, AForwardersThreadIsTheMainThreadAndRunsWhatWasQueuedAndWhatThrows) {
    LogLines log;
    MainExecutor main;
    std::vector<std::string> ran;
    // Posted before there is a forwarder. Setting one must hand this task over ahead of later
    // ones, or it would stay in a queue that nobody drains any more.
    main.post([&] { ran.push_back("queued before"); });

    // The other loop: a queue that this thread works off, as the GUI's event loop would.
    std::mutex mutex;
    std::vector<Task> loop;
    main.setForwarder([&](Task task) {
        std::lock_guard lock(mutex);
        loop.push_back(std::move(task));
    });
    // Setting the forwarder made the calling thread the main thread, although it has run no loop
    // of this executor.
    EXPECT_TRUE(main.isMainThread());
    std::thread([&] {
        EXPECT_FALSE(main.isMainThread());
        main.post([&] { ran.push_back(main.isMainThread() ? "on main" : "elsewhere"); });
        main.post([] { throw std::runtime_error("broken"); });
        main.post([&] { ran.push_back("after the failure"); });
    }).join();

    std::vector<Task> tasks;
    {
        // The tasks are taken out under the lock but run without it. A task that posted again
        // would reach the forwarder, which locks the same mutex.
        std::lock_guard lock(mutex);
        tasks.swap(loop);
    }
    // The forwarded task catches and logs its own exception, since a foreign event loop may not
    // survive one.
    for (auto& task : tasks) EXPECT_NO_THROW(task());
    EXPECT_EQ(ran, (std::vector<std::string>{"queued before", "on main", "after the failure"}));
    // Nothing may remain in the executor's own queue as well; otherwise a task could run twice.
    EXPECT_EQ(main.drain(), 0u);
    auto lines = log.snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "main executor");
    EXPECT_NE(lines[0].second.find("broken"), std::string::npos);
}

}  // namespace
}  // namespace kelvane
