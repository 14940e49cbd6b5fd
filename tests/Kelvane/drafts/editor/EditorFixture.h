// Fixture of the draft editor's tests: the draft store on a real store, database reads held
// until the test runs them (in any order), and a clock the test moves by hand.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"
#include "KelvaneCore/services/Executors.h"
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvane::testing {

//! Keeps posted reads until the test runs them.
struct HeldReads final : Executor {
    void post(Task task) override {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return tasks.size();
    }
    //! Runs the oldest (or the newest) held read on this thread.
    bool runOne(bool newest = false) {
        Task task;
        {
            std::lock_guard lock(mutex);
            if (tasks.empty()) return false;
            if (newest) {
                task = std::move(tasks.back());
                tasks.pop_back();
            } else {
                task = std::move(tasks.front());
                tasks.pop_front();
            }
        }
        task();
        return true;
    }
    std::mutex mutex;
    std::deque<Task> tasks;
};

//! Steps run in the order they fall due.
struct HandClock {
    using ms = std::chrono::milliseconds;
    ms now{0};
    std::vector<std::pair<ms, std::function<void()>>> due;
    void after(ms delay, std::function<void()> step) { due.emplace_back(now + delay, std::move(step)); }
    void advance(ms by) {
        const ms until = now + by;
        for (;;) {
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it)
                if (it->first <= until && (next == due.end() || it->first < next->first)) next = it;
            if (next == due.end()) break;
            now = next->first;
            auto step = std::move(next->second);
            due.erase(next);
            step();
        }
        now = until;
    }
};

struct EditorFixture : DraftStoreFixture {
    using VM = DocumentDraftViewModel;
    HeldReads reads;
    HandClock clock;
    std::function<void(VM::Services&)> adjust;

    VM::Services services() {
        VM::Services s;
        s.leser = &reads;
        s.after = [this](std::chrono::milliseconds delay, std::function<void()> step) {
            clock.after(delay, std::move(step));
        };
        if (adjust) adjust(s);
        return s;
    }
    std::unique_ptr<VM> editor(const DocumentDraftTarget& target, bool eingebettet = false) {
        return std::make_unique<VM>(*drafts, settings, target, eingebettet, services());
    }
    //! Runs held reads, the store's operations and the main executor until all are done.
    void settleAll() {
        for (;;) {
            settle();
            if (!reads.runOne()) {
                settle();
                if (reads.size() == 0) return;
            }
        }
    }
    std::unique_ptr<VM> opened(const DocumentDraftTarget& target, bool eingebettet = false) {
        auto vm = editor(target, eingebettet);
        vm->laden();
        settleAll();
        EXPECT_TRUE(vm->istGeladen());
        return vm;
    }
    //! The stored text, sections joined as the editor shows them.
    std::string storedText(const std::string& draftId) {
        std::string out;
        for (const auto& s : store.listDraftSections(draftId)) {
            if (!out.empty()) out += "\n\n";
            out += s.heading.empty() ? s.text : "## " + s.heading + "\n" + s.text;
        }
        return out;
    }
    void putSections(const std::string& draftId, const std::vector<KBDraftSection>& sections) {
        for (const auto& s : store.listDraftSections(draftId)) store.deleteDraftSection(s.id);
        for (const auto& s : sections) store.upsertDraftSection(s);
    }
    KBDocTemplate savedTemplate(KBDocTemplate t) {
        drafts->saveTemplate(t);
        settle();
        drafts->reload(t.projectId);
        settle();
        return t;
    }
    static KBTemplateField question(const std::string& name, const std::string& text,
                                    KBFieldType type = KBFieldType::string,
                                    std::optional<std::string> defaultAnswer = std::nullopt) {
        KBTemplateField f;
        f.name = name;
        f.type = type;
        f.question = text;
        f.defaultAnswer = std::move(defaultAnswer);
        return f;
    }
};

}  // namespace kelvane::testing
