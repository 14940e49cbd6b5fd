// Fixture of the info panel tests: one store, its window, an info panel on a clock the test
// moves, and the saves run on the window's worker.
#pragma once

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/panel/InfoPanel.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>

namespace kelvane::testing {

//! Timers on a clock moved by hand.
class PanelClock {
public:
    class Timer final : public inspector::DraftTimer {
    public:
        explicit Timer(PanelClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
        ~Timer() override { std::erase(clock_.timers_, this); }
        void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
            due_ = clock_.now_ + delay;
            fire_ = std::move(fire);
        }
        void stop() override { fire_ = nullptr; }
        void check() {
            if (fire_ && clock_.now_ >= due_) std::exchange(fire_, nullptr)();
        }

    private:
        PanelClock& clock_;
        std::chrono::milliseconds due_{0};
        std::function<void()> fire_;
    };
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        for (auto* timer : std::vector<Timer*>(timers_)) timer->check();
    }
    inspector::PanelDrafts::TimerFactory factory() {
        return [this] { return std::make_unique<Timer>(*this); };
    }

private:
    std::chrono::milliseconds now_{0};
    std::vector<Timer*> timers_;
};

struct InfoPanelFixture : KnowledgeBaseFixture {
    PanelClock clock;
    std::vector<std::unique_ptr<InfoPanel>> panels;
    std::vector<std::shared_ptr<const int>> saveCounts;
    KnowledgeBaseViewModel* window_ = nullptr;
    //! The field-record index the window observes; set before the window is made.
    BelegdatenIndex* belegIndex = nullptr;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        InfoPanel::registerPart();
        project(storeA, "A", false);
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        panels.clear();
        settleSaves();
        KnowledgeBaseParts::shared().remove(QStringLiteral("info-panel"));
        KnowledgeBaseFixture::TearDown();
    }
    //! Windows the store window asked to open: scene and document id.
    std::vector<std::pair<std::string, std::string>> openedWindows;

    KnowledgeBaseViewModel& window() {
        if (!window_) {
            auto s = services(&view);
            s.belegIndex = belegIndex;
            s.openWindow = [this](const std::string& scene, const SceneValue& value) {
                const auto* id = std::get_if<std::string>(&value);
                openedWindows.emplace_back(scene, id ? *id : std::string());
            };
            windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
                s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt}));
            settleAll();
            window_ = windows.back().get();
        }
        return *window_;
    }
    ProjectScope& scope() { return window().scope(); }
    //! A shown panel of the store's window, 300 wide.
    InfoPanel& infoPanel() {
        auto model = std::make_unique<InfoPanelViewModel>(window(), clock.factory(), &worker);
        saveCounts.push_back(model->savesUnderWay());
        // The previews read nothing: the shared manager is not this test's.
        DocumentSource nothing{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                               [](const std::string&) { return std::string(); }};
        panels.push_back(std::make_unique<InfoPanel>(window(), std::move(model), nullptr, std::move(nothing)));
        auto& panel = *panels.back();
        panel.resize(300, 900);
        panel.show();
        QCoreApplication::processEvents();
        return panel;
    }
    void select(std::set<std::string> ids, std::optional<std::string> folder = std::nullopt,
                std::optional<std::string> host = std::nullopt) {
        window().state().updateSelection([&](auto& s) {
            s.selectedDocIds = std::move(ids);
            s.selectedFolderId = std::move(folder);
            s.selectedHost = std::move(host);
        });
        QCoreApplication::processEvents();
    }
    void refresh() {
        manager->refresh();
        settleAll();
        QCoreApplication::processEvents();
    }
    //! Until every panel's saves are in the store and the manager has published them.
    void settleSaves() {
        // Also the saves of panels that have gone: a closed panel hands its drafts over.
        const auto busy = [&] {
            for (const auto& count : saveCounts)
                if (*count > 0) return true;
            return false;
        };
        // The saves call back into this thread: it serves them while they run.
        while (busy()) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        manager->refresh();
        settleAll();
        QCoreApplication::processEvents();
    }
    std::string makeFolder(const std::string& name) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, std::nullopt, kelvane::testing::folderName(name), id,
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    std::optional<KBDocument> byId(const std::string& id) {
        for (auto& d : store.listDocuments(std::nullopt, KBSourceType::document))
            if (d.id == id) return d;
        return std::nullopt;
    }
    std::optional<KBFolder> folderNamed(const std::string& name) {
        for (auto& f : store.listFolders(storeA))
            if (f.name == name) return f;
        return std::nullopt;
    }
};

}  // namespace kelvane::testing
