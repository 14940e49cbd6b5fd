// The overview tests' fixture: the manager fixture's real store and manager, a worker whose
// work runs when the test says so, and the view-model on both.
#pragma once

#include "Kelvane/dashboard/ui/DashboardViewModel.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <deque>
#include <mutex>

namespace kelvane::testing {

class HeldWorker final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    //! Runs what is queued now, then delivers its results on the main executor.
    void runAndDeliver() {
        std::deque<Task> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
        for (auto& task : now) task();
        MainExecutor::shared().drain();
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

struct DashboardFixture : ManagerFixture {
    NotificationCenter notifications;
    HeldWorker worker;
    std::unique_ptr<DashboardViewModel> model;

    void SetUp() override {
        ManagerFixture::SetUp();
        startManager();
        model = std::make_unique<DashboardViewModel>(store, *manager, notifications, worker);
    }
    void TearDown() override {
        model.reset();
        ManagerFixture::TearDown();
    }
    //! Both steps of a load: the figures, then the tags.
    void loadFully() {
        worker.runAndDeliver();
        worker.runAndDeliver();
    }
    //! The manager publishes the documents of the store it shows.
    void select(const std::string& projectId) {
        manager->refresh();
        settle();
        manager->selectProject(projectId);
        settle();
    }
    void refresh() {
        manager->refresh();
        settle();
    }
};

}  // namespace kelvane::testing
