/*
 * Runs the panel's drafts for document note, summary and folder note against a store and a clock
 * held in memory, so that delays of seconds pass at once. A Panel stands on both sides of
 * PanelDrafts: its source callbacks answer from the fields, and its save callbacks add to calls
 * instead of writing. A save stays open until the test ends it with finish or refuse, which leaves
 * room for a switch, an edit or a deletion in between. The last test drives SaveQueue by itself.
 */
#include "Kelvane/knowledge/inspector/PanelDrafts.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvane::inspector {
namespace {

using namespace std::chrono_literals;

//! A clock moved by hand; every timer of one panel runs on it.
class Clock {
public:
    class Timer final : public DraftTimer {
    public:
        explicit Timer(Clock& clock) : clock_(clock) {}
        void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
            due_ = clock_.now + delay;
            fire_ = std::move(fire);
        }
        void stop() override { fire_ = nullptr; }
        void check() {
            // The callback is taken out before it runs, so that it may start this same timer
            // again; clearing fire_ afterwards would wipe the new callback.
            if (fire_ && clock_.now >= due_) std::exchange(fire_, nullptr)();
        }

    private:
        Clock& clock_;
        std::chrono::milliseconds due_{0};
        std::function<void()> fire_;
    };

    // Jumps in one step: the time moves first, then each timer is checked once. A callback that
    // starts its timer again counts from the new time and waits for a later call. The loop walks
    // timers directly, so a callback must not add a timer to it.
    void advance(std::chrono::milliseconds by) {
        now += by;
        for (auto* timer : timers) timer->check();
    }
    std::chrono::milliseconds now{0};
    // Not owned: a pointer here is valid only while the unique_ptr handed out by the timer factory
    // lives.
    std::vector<Timer*> timers;
};

struct Call {
    std::string member;
    std::string id;
    std::string text;
    // Ends the save: nullopt means stored, a text is the reason for a refusal. It is empty once
    // used.
    std::function<void(const std::optional<std::string>& failure)> done;
};

//! The store the panel reads and the manager it saves through: a save is recorded and, when
//! it finishes, stored trimmed and published as the manager does.
class Panel {
public:
    // The callbacks capture this and read the fields at each call. A Panel must therefore stay
    // where it was built, and a test may change documents, notes or selected directly.
    Panel() {
        PanelDrafts::Source source;
        source.shownDocument = [this]() -> std::optional<KBDocument> {
            if (selected.size() != 1) return std::nullopt;
            return document(selected.front());
        };
        source.shownFolder = [this]() -> std::optional<KBFolder> {
            return selectedFolderId ? folder(*selectedFolderId) : std::nullopt;
        };
        source.selectedFolderId = [this] { return selectedFolderId; };
        source.document = [this](const std::string& id) { return document(id); };
        source.folder = [this](const std::string& id) { return folder(id); };
        source.note = [this](const std::string& id) {
            auto found = notes.find(id);
            return found == notes.end() ? std::string() : found->second;
        };
        PanelDrafts::Saves saves;
        saves.note = [this](const KBDocument& d, const std::string& text, Draft<KBDocument>::Done done) {
            calls.push_back({"note", d.id, text, std::move(done)});
        };
        saves.summary = [this](const KBDocument& d, const std::string& text, Draft<KBDocument>::Done done) {
            calls.push_back({"summary", d.id, text, std::move(done)});
        };
        saves.folderNote = [this](const KBFolder& f, const std::string& text, Draft<KBFolder>::Done done) {
            calls.push_back({"folder", f.id, text, std::move(done)});
        };
        drafts = std::make_unique<PanelDrafts>(std::move(source), std::move(saves), [this] {
            auto timer = std::make_unique<Clock::Timer>(clock);
            clock.timers.push_back(timer.get());
            return timer;
        });
        KBDocument a;
        a.id = "a";
        a.projectId = "p";
        KBDocument b = a;
        b.id = "b";
        b.summary = "B summary";
        documents = {a, b};
        notes["b"] = "B note";
        KBFolder f;
        f.id = "f";
        f.notes = "F note";
        folders = {f};
    }

    std::optional<KBDocument> document(const std::string& id) const {
        for (const auto& d : documents)
            if (d.id == id) return d;
        return std::nullopt;
    }
    std::optional<KBFolder> folder(const std::string& id) const {
        for (const auto& f : folders)
            if (f.id == id) return f;
        return std::nullopt;
    }
    // syncNoteDraft covers the note and the summary; the folder note has its own sync, which a
    // test calls after setting selectedFolderId.
    void select(std::vector<std::string> ids) {
        selected = std::move(ids);
        drafts->syncNoteDraft();
    }
    //! Finishes the save at `index`: the store keeps the trimmed text and publishes it.
    void finish(std::size_t index) {
        auto& call = calls.at(index);
        const std::string text = storedForm(call.text);
        if (call.member == "note") notes[call.id] = text;
        if (call.member == "summary")
            for (auto& d : documents)
                if (d.id == call.id) d.summary = text;
        if (call.member == "folder")
            for (auto& f : folders)
                if (f.id == call.id) f.notes = text;
        // The store is written before this, so that whatever done starts reads the new value. done
        // may start the next queued save, which appends to calls and can move its elements:
        // exchange takes the function out of the vector first, and call must not be used after
        // this line.
        std::exchange(call.done, nullptr)(std::nullopt);
        drafts->storeChanged();
    }
    //! Ends the save at `index` refused for `failure`: the store keeps what it had.
    void refuse(std::size_t index, const std::string& failure) {
        std::exchange(calls.at(index).done, nullptr)(failure);
    }
    // Goes by index and reads size() each round, because finish can append a queued save, which is
    // then finished as well. Saves already ended have an empty done and are skipped.
    void finishAll() {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].done) finish(i);
    }

    Clock clock;
    std::vector<KBDocument> documents;
    std::vector<KBFolder> folders;
    std::map<std::string, std::string> notes;
    std::vector<std::string> selected;
    std::optional<std::string> selectedFolderId;
    std::vector<Call> calls;
    // Declared last and so destroyed first, while the clock and the store that its timers and
    // callbacks refer to still exist.
    std::unique_ptr<PanelDrafts> drafts;
};

// The second key restarts the delay: typed at 1000 it is due at 2500, so nothing is saved at 2499
// and one save with the final text starts at 2500.
TEST(PanelDrafts, TypingSavesOnce1500MsAfterTheLastKey) {
    Panel panel;
    panel.select({"a"});
    panel.drafts->editNote("a");
    panel.clock.advance(1000ms);
    panel.drafts->editNote("ab");
    panel.clock.advance(1499ms);
    EXPECT_TRUE(panel.calls.empty());
    panel.clock.advance(1ms);
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls[0].text, "ab");
    EXPECT_EQ(panel.calls[0].id, "a");
    panel.finishAll();
    EXPECT_EQ(panel.notes["a"], "ab");
    EXPECT_EQ(panel.drafts->note().text(), "ab");
}

// An edit that equals the stored note stops the timer rather than restarting it, so nothing is
// saved at 1500 or at 2200.
TEST(PanelDrafts, BackToTheStoredTextCancelsTheSave) {
    Panel panel;
    panel.select({"b"});
    panel.drafts->editNote("B note!");
    panel.clock.advance(700ms);
    panel.drafts->editNote("B note");
    panel.clock.advance(5000ms);
    EXPECT_TRUE(panel.calls.empty());
    EXPECT_FALSE(panel.drafts->note().waiting());
}

// Both edits have 1000 ms of their delay left when the selection changes. They have to be handed
// over before b is loaded, or b's texts would replace them; the note goes first, then the summary.
TEST(PanelDrafts, SwitchingFlushesNoteAndSummaryThenLoadsTheNewDrafts) {
    Panel panel;
    panel.select({"a"});
    panel.drafts->editNote("typed");
    panel.drafts->editSummary(*panel.document("a"), "short");
    panel.clock.advance(500ms);
    panel.select({"b"});
    ASSERT_EQ(panel.calls.size(), 2u);
    EXPECT_EQ(panel.calls[0].member, "note");
    EXPECT_EQ(panel.calls[0].text, "typed");
    EXPECT_EQ(panel.calls[1].member, "summary");
    EXPECT_EQ(panel.calls[1].text, "short");
    EXPECT_EQ(panel.drafts->note().ownerId(), "b");
    EXPECT_EQ(panel.drafts->note().text(), "B note");
    EXPECT_EQ(panel.drafts->summary().text(), "B summary");
    // The cancelled delays save nothing more.
    panel.clock.advance(5000ms);
    EXPECT_EQ(panel.calls.size(), 2u);
}

// Starts from b because its drafts are filled: emptying them must not count as an edit, or b would
// be saved with empty texts.
TEST(PanelDrafts, SeveralOrNoneSelectedEmptiesBothDrafts) {
    for (std::vector<std::string> selection : {std::vector<std::string>{"a", "b"}, std::vector<std::string>{}}) {
        Panel panel;
        panel.select({"b"});
        panel.select(selection);
        EXPECT_EQ(panel.drafts->note().text(), "");
        EXPECT_EQ(panel.drafts->summary().text(), "");
        EXPECT_FALSE(panel.drafts->note().ownerId());
        EXPECT_FALSE(panel.drafts->summary().ownerId());
        EXPECT_TRUE(panel.calls.empty());
    }
}

TEST(PanelDrafts, ReselectingKeepsTheDraftAsTyped) {
    Panel panel;
    panel.select({"b"});
    panel.drafts->editNote("half");
    EXPECT_FALSE(panel.drafts->syncNoteDraft());
    EXPECT_EQ(panel.drafts->note().text(), "half");
    EXPECT_TRUE(panel.calls.empty());
}

// The id stays in selected, but document no longer finds it. The sync drops the pending text
// instead of flushing it, and the timer saves nothing later.
TEST(PanelDrafts, DeletedWithinTheDelaySavesNothing) {
    Panel panel;
    panel.select({"a"});
    panel.drafts->editNote("about to go");
    panel.clock.advance(500ms);
    panel.documents.erase(panel.documents.begin());
    panel.drafts->syncNoteDraft();
    panel.clock.advance(5000ms);
    EXPECT_TRUE(panel.calls.empty());
}

// The draft is compared with the store untrimmed, so one trailing blank is enough for a save. If
// the trimmed echo replaced the draft, a blank typed before the next word would disappear.
TEST(PanelDrafts, OuterSpacesCountAsADifference) {
    Panel panel;
    panel.select({"b"});
    panel.drafts->editNote("B note ");
    panel.drafts->flushPendingNoteSave();
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls[0].text, "B note ");
    // The store keeps the trimmed text; its echo leaves the draft as typed.
    panel.finishAll();
    EXPECT_EQ(panel.notes["b"], "B note");
    EXPECT_EQ(panel.drafts->note().text(), "B note ");
}

// An empty, untouched draft takes the summary at storeChanged; an edited one keeps its text, or an
// analysis that ends while the user types would wipe the words.
TEST(PanelDrafts, AnAnalysisFillsAnEmptySummaryDraftOnly) {
    Panel panel;
    panel.select({"a"});
    panel.documents[0].summary = "From the analysis";
    panel.drafts->storeChanged();
    EXPECT_EQ(panel.drafts->summary().text(), "From the analysis");

    Panel typed;
    typed.select({"a"});
    typed.drafts->editSummary(*typed.document("a"), "Mine");
    typed.documents[0].summary = "From the analysis";
    typed.drafts->storeChanged();
    EXPECT_EQ(typed.drafts->summary().text(), "Mine");
}

TEST(PanelDrafts, AChangeElsewhereIsNotWrittenBackOnSwitching) {
    Panel panel;
    panel.select({"b"});
    panel.notes["b"] = "Set by the API";
    panel.drafts->storeChanged();
    EXPECT_EQ(panel.drafts->note().text(), "Set by the API");
    panel.select({"a"});
    EXPECT_TRUE(panel.calls.empty());

    // Even when the new value arrives only after the switch has begun: an unedited draft
    // is never written.
    Panel late;
    late.select({"b"});
    // Without storeChanged the draft still holds "B note" and now differs from the store. A flush
    // that went by this difference alone would overwrite the newer text.
    late.notes["b"] = "Set by another sheet";
    late.select({"a"});
    EXPECT_TRUE(late.calls.empty());
}

TEST(PanelDrafts, SavesOfOneDraftRunInTheOrderStarted) {
    Panel panel;
    panel.select({"a"});
    panel.drafts->editNote("A");
    panel.clock.advance(1500ms);
    panel.drafts->editNote("B");
    panel.drafts->flushPendingNoteSave();
    // A is still in the store: B waits for it.
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.drafts->note().outstandingSaves(), 2u);
    // Ending A starts B within the same call, so calls has its second entry right away. Were both
    // to run together, A could end last and overwrite B.
    panel.finish(0);
    ASSERT_EQ(panel.calls.size(), 2u);
    EXPECT_EQ(panel.calls[1].text, "B");
    panel.finish(1);
    EXPECT_EQ(panel.notes["a"], "B");
}

// The summary has its own timer, started at 0 and due at 1500, which the flush of the note leaves
// running. No folder is selected, so flushing the folder note adds no call.
TEST(PanelDrafts, APendingSaveStillRunsWhenItsDelayEndsAfterHiding) {
    Panel panel;
    panel.select({"a"});
    panel.drafts->editNote("note");
    panel.drafts->editSummary(*panel.document("a"), "summary");
    // Hiding flushes the notes only.
    panel.drafts->flushPendingNoteSave();
    panel.drafts->flushPendingFolderNoteSave();
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls[0].member, "note");
    panel.clock.advance(1500ms);
    ASSERT_EQ(panel.calls.size(), 2u);
    EXPECT_EQ(panel.calls[1].member, "summary");
    EXPECT_EQ(panel.calls[1].text, "summary");
}

TEST(PanelDrafts, FolderNoteLoadsFlushesAndFollowsTheSelection) {
    Panel panel;
    panel.selectedFolderId = "f";
    EXPECT_TRUE(panel.drafts->syncFolderNoteDraft());
    EXPECT_EQ(panel.drafts->folderNote().text(), "F note");
    panel.drafts->editFolderNote("F note, longer");
    // Folder f still exists when the id moves on, so its edited note is flushed. The draft then
    // belongs to the new id, although no folder is found for it, and is empty.
    panel.selectedFolderId = "missing";
    panel.drafts->syncFolderNoteDraft();
    ASSERT_EQ(panel.calls.size(), 1u);
    EXPECT_EQ(panel.calls[0].member, "folder");
    EXPECT_EQ(panel.calls[0].text, "F note, longer");
    EXPECT_EQ(panel.drafts->folderNote().ownerId(), "missing");
    EXPECT_EQ(panel.drafts->folderNote().text(), "");
}

// Schedules and flushes without an edit before: neither writes an unchanged draft, so loading a
// text cannot turn into a save.
TEST(PanelDrafts, ALoadedDraftNeverSaves) {
    Panel panel;
    panel.select({"b"});
    panel.drafts->scheduleNoteSave();
    panel.drafts->scheduleSummarySave(*panel.document("b"));
    panel.drafts->flushPendingNoteSave();
    panel.clock.advance(5000ms);
    EXPECT_TRUE(panel.calls.empty());
}

// A save the store refuses (a full disk) is never dropped: its text stays the record's draft
// with the reason, is tried again every five seconds, also while another record is shown, and
// is gone only once the store took it, a newer text was handed over or the record is gone.
TEST(PanelDrafts, ARefusedSaveIsKeptShownAndTriedAgainUntilTheStoreTakesIt) {
    const std::string full = "Document store error: the disk is full.";
    // run returns an empty text on success and otherwise a reason, so a case can leave at its
    // first wrong step and the message tells which one.
    struct Case {
        const char* name;
        std::function<std::string(Panel&)> run;
    };
    const std::vector<Case> cases = {
        {"kept as the edited draft, then saved by the retry",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.drafts->editNote("typed on a full disk");
             p.clock.advance(1500ms);
             p.refuse(0, full);
             if (p.drafts->note().unsavedFailure() != full) return "no reason kept";
             if (!p.drafts->note().edited()) return "the draft counts as saved";
             if (p.drafts->note().text() != "typed on a full disk") return "the draft lost its text";
             // The delay counts from the refusal at 1500: the retry is due at 6500, so at 6499
             // there must still be one save.
             p.clock.advance(4999ms);
             if (p.calls.size() != 1) return "tried again too early";
             p.clock.advance(1ms);
             if (p.calls.size() != 2 || p.calls[1].text != "typed on a full disk") return "not tried again";
             p.finish(1);
             if (p.notes["a"] != "typed on a full disk") return "not stored";
             if (p.drafts->note().unsavedFailure()) return "still shown as unsaved";
             p.clock.advance(60000ms);
             return p.calls.size() == 2 ? "" : "tried again after it was stored";
         }},
        {"refused again, tried again",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.drafts->editNote("x");
             p.clock.advance(1500ms);
             p.refuse(0, full);
             p.clock.advance(5000ms);
             p.refuse(1, full);
             p.clock.advance(5000ms);
             if (p.calls.size() != 3) return std::to_string(p.calls.size()) + " saves";
             p.finish(2);
             return p.notes["a"] == "x" ? "" : "not stored";
         }},
        {"switching away saves it later, switching back shows it",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.drafts->editNote("note of a");
             p.select({"b"});
             // The switch started a's save, and the refusal arrives while b is shown. Text and
             // reason belong to a's id, so b's draft must not change.
             p.refuse(0, full);
             if (p.drafts->note().text() != "B note") return "b's draft took a's text";
             if (p.drafts->note().unsavedFailure()) return "b is shown as unsaved";
             p.select({"a"});
             if (p.drafts->note().text() != "note of a") return "a's unsaved text is not shown again";
             if (p.drafts->note().unsavedFailure() != full) return "a's reason is not shown again";
             p.select({"b"});
             // Hiding a again hands its text over at once.
             if (p.calls.size() != 2) return "switching away did not hand it over again";
             // The visible draft is b's now, so the retry has to work from the text kept for a.
             p.refuse(1, full);
             p.clock.advance(5000ms);
             if (p.calls.size() != 3 || p.calls[2].id != "a") return "not tried again while b is shown";
             p.finish(2);
             return p.notes["a"] == "note of a" && p.notes["b"] == "B note" ? "" : "wrong notes stored";
         }},
        {"a newer text handed over meanwhile decides",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.drafts->editNote("old");
             p.clock.advance(1500ms);
             p.drafts->editNote("new");
             p.clock.advance(1500ms);
             // The newer text was due at 3000 and waits in the queue behind the older one; this
             // refusal lets it start as call 1. Otherwise finish(1) would throw, as calls.at
             // checks the index.
             p.refuse(0, full);
             p.finish(1);
             if (p.drafts->note().unsavedFailure()) return "the older refusal is shown";
             p.clock.advance(60000ms);
             return p.calls.size() == 2 && p.notes["a"] == "new" ? "" : "the older text came back";
         }},
        {"typed back to what is stored",
         [&](Panel& p) -> std::string {
             p.select({"b"});
             p.drafts->editNote("B note changed");
             p.clock.advance(1500ms);
             p.refuse(0, full);
             // The refused text did not reach the store, which still holds "B note". Typing that
             // again leaves nothing to save, so reason and retry both go.
             p.drafts->editNote("B note");
             if (p.drafts->note().unsavedFailure()) return "still unsaved";
             p.clock.advance(60000ms);
             return p.calls.size() == 1 ? "" : "saved what the user took back";
         }},
        {"the record is gone",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.drafts->editNote("for a document that goes");
             p.select({"b"});
             p.refuse(0, full);
             // Deleted while b is shown, so the selection does not change: storeChanged alone has
             // to notice it and drop the text kept for a.
             std::erase_if(p.documents, [](const KBDocument& d) { return d.id == "a"; });
             p.drafts->storeChanged();
             if (p.drafts->note().unsavedCount() != 0) return "kept for a record that is gone";
             p.clock.advance(60000ms);
             return p.calls.size() == 1 ? "" : "tried again for a record that is gone";
         }},
        {"a folder's note and a summary are kept too",
         [&](Panel& p) -> std::string {
             p.select({"a"});
             p.selectedFolderId = "f";
             p.drafts->syncFolderNoteDraft();
             p.drafts->editFolderNote("folder words");
             p.drafts->editSummary(*p.document("a"), "summary words");
             p.clock.advance(1500ms);
             if (p.calls.size() != 2) return std::to_string(p.calls.size()) + " saves";
             p.refuse(0, full);
             p.refuse(1, full);
             if (!p.drafts->folderNote().unsavedFailure() || !p.drafts->summary().unsavedFailure())
                 return "not kept as unsaved";
             p.clock.advance(5000ms);
             p.finishAll();
             return p.folder("f")->notes == "folder words" && p.document("a")->summary == "summary words"
                        ? ""
                        : "not stored by the retry";
         }},
    };
    for (const auto& c : cases) {
        Panel panel;
        EXPECT_EQ(c.run(panel), "") << c.name;
    }
}

TEST(SaveQueue, JobsLeftRunAfterTheQueueIsGone) {
    std::vector<std::function<void()>> dones;
    {
        // The first job runs inside push, the second waits for the first one's done. The queue is
        // destroyed in between, so the waiting job has to outlive it, or a save handed over just
        // before the panel closes would be lost.
        SaveQueue queue;
        queue.push([&](std::function<void()> done) { dones.push_back(std::move(done)); });
        queue.push([&](std::function<void()> done) { dones.push_back(std::move(done)); });
    }
    ASSERT_EQ(dones.size(), 1u);
    dones[0]();
    ASSERT_EQ(dones.size(), 2u);
    dones[0]();  // a second report changes nothing
    EXPECT_EQ(dones.size(), 2u);
}

}  // namespace
}  // namespace kelvane::inspector
