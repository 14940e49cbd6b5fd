// The info panel's typed texts: the shown document's note and summary and the selected
// folder's note. Each is a draft saved 1.5 s after the last change, or at once when the panel
// turns to another record or disappears. A draft counts as edited from the user's first change
// after loading until its save starts; only an edited draft is ever written, and an unedited
// one follows the stored value when it changes elsewhere (analysis, API, another sheet), so
// the panel never writes a stale copy back. The saves of one draft run one after the other in
// the order they were started, so an older text never lands after a newer one.
// A save the store refused is kept as unsaved with its reason: the draft of its record shows
// it again (also after the panel turned elsewhere and back) and counts as edited, and it is
// tried again every few seconds (a full disk may have room by then) until the store takes it,
// a newer text of the record is handed over or the record is gone.
//
// Main executor only; the timers and the saves are handed in.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvane::inspector {

//! A single-shot timer; starting it again replaces the pending call.
class DraftTimer {
public:
    virtual ~DraftTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

//! Jobs that run one at a time in the order they were pushed; a job reports its end through
//! the callback it is given. Jobs left when the queue goes away still run.
class SaveQueue {
public:
    using Job = std::function<void(std::function<void()> done)>;
    SaveQueue();
    void push(Job job);
    //! Jobs started or waiting.
    std::size_t outstanding() const;

private:
    struct Line {
        std::deque<Job> jobs;
        bool running = false;
    };
    static void next(const std::shared_ptr<Line>& line);
    std::shared_ptr<Line> line_;
};

//! The text the store keeps of a save: without surrounding blanks and line breaks.
std::string storedForm(const std::string& text);

//! One draft over records with an `id` (a document or a folder).
template <class Record>
class Draft {
public:
    //! How a save ends: nothing when the store took the text, else the sentence why not.
    using Done = std::function<void(const std::optional<std::string>& failure)>;
    using Save = std::function<void(const Record& record, const std::string& text, Done done)>;
    static constexpr std::chrono::milliseconds delay{1500};
    static constexpr std::chrono::milliseconds retryDelay{5000};

    //! `changed` is told when a save was refused or an unsaved text got saved.
    Draft(std::unique_ptr<DraftTimer> timer, std::unique_ptr<DraftTimer> retryTimer, Save save,
          std::function<void()> changed = {})
        : timer_(std::move(timer)),
          retryTimer_(std::move(retryTimer)),
          save_(std::move(save)),
          unsaved_(std::make_shared<Unsaved>()) {
        unsaved_->owner = this;
        unsaved_->changed = std::move(changed);
    }
    ~Draft() { unsaved_->owner = nullptr; }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    const std::optional<std::string>& ownerId() const { return ownerId_; }
    const std::string& text() const { return text_; }
    bool edited() const { return edited_; }
    bool waiting() const { return waiting_; }
    std::size_t outstandingSaves() const { return queue_.outstanding(); }
    //! Why the owner's last handed-over text is not in the store; nothing when it is (or none was).
    std::optional<std::string> unsavedFailure() const {
        if (!ownerId_) return std::nullopt;
        const auto found = unsaved_->texts.find(*ownerId_);
        if (found == unsaved_->texts.end()) return std::nullopt;
        return found->second.failure;
    }
    //! Records whose texts the store refused and that are kept for another try.
    std::size_t unsavedCount() const { return unsaved_->texts.size(); }

    //! The user changed the text.
    void edit(const std::string& text) {
        if (text == text_) return;
        text_ = text;
        edited_ = true;
    }

    //! Debounces a save of the draft to `record`; none, or a draft equal to `stored`, saves nothing.
    void schedule(const std::optional<Record>& record, const std::string& stored) {
        if (!record) return;
        cancel();
        if (text_ == stored) {
            edited_ = false;
            // Back to what the store holds: an unsaved text of the record is no longer wanted.
            if (unsaved_->texts.erase(record->id) > 0) tellChanged();
            return;
        }
        if (!edited_) return;
        waiting_ = true;
        timer_->start(delay, [this, held = *record, text = text_] {
            waiting_ = false;
            // The save holds its own copies: what happens to the draft from now on is not its business.
            if (ownerId_ == held.id && text_ == text) edited_ = false;
            handOver(held, text);
        });
    }

    //! Saves an edited draft that differs from `stored` now; `owner` is the record of the owner
    //! id as the store has it now (none: gone, nothing is saved).
    void flush(const std::optional<Record>& owner, const std::string& stored) {
        cancel();
        if (!ownerId_ || !owner || !edited_ || text_ == stored) return;
        edited_ = false;
        handOver(*owner, text_);
    }

    //! Takes the draft of another record (none: no record); the pending save is left alone.
    //! An unsaved text of that record comes back as an edited draft.
    void load(const std::optional<std::string>& ownerId, const std::string& stored) {
        ownerId_ = ownerId;
        text_ = stored;
        observed_ = stored;
        edited_ = false;
        handedOver_.reset();
        if (!ownerId) return;
        if (const auto found = unsaved_->texts.find(*ownerId); found != unsaved_->texts.end()) {
            text_ = found->second.text;
            edited_ = text_ != stored;
        }
    }

    //! The store published `stored` for the owner. An unedited draft takes a new value except
    //! the echo of its own save; with `fillEmpty` an empty draft takes a non-empty value too.
    void storedChanged(const std::string& stored, bool fillEmpty = false) {
        if (!ownerId_ || stored == observed_) return;
        observed_ = stored;
        if (stored == text_) return;
        if (fillEmpty && text_.empty() && !stored.empty()) {
            text_ = stored;
            edited_ = false;
            return;
        }
        if (edited_ || (handedOver_ && stored == *handedOver_)) return;
        text_ = stored;
    }

    //! Drops the unsaved texts of records that are gone (`exists` says no).
    void forgetGone(const std::function<bool(const std::string& id)>& exists) {
        const auto before = unsaved_->texts.size();
        std::erase_if(unsaved_->texts, [&](const auto& entry) { return !exists(entry.first); });
        if (unsaved_->texts.size() == before) return;
        if (unsaved_->texts.empty()) retryTimer_->stop();
        tellChanged();
    }

    //! Hands every unsaved text over again now (the owner's as the draft has it).
    void retry() {
        retryTimer_->stop();
        auto texts = unsaved_->texts;
        for (auto& [id, kept] : texts) {
            if (ownerId_ == id) {
                // A newer text of the owner is on its way already.
                if (waiting_) continue;
                kept.text = text_;
                edited_ = false;
            }
            handOver(kept.record, kept.text);
        }
    }

private:
    struct Kept {
        Record record;
        std::string text;
        std::string failure;
    };
    //! Outlives the draft for the saves still running when it goes.
    struct Unsaved {
        Draft* owner = nullptr;
        std::function<void()> changed;
        std::map<std::string, Kept> texts;
        //! Per record, the number of its last hand-over: only the last one's end counts.
        std::map<std::string, std::uint64_t> turns;
    };

    void cancel() {
        timer_->stop();
        waiting_ = false;
    }
    void tellChanged() {
        if (unsaved_->changed) unsaved_->changed();
    }
    void armRetry() {
        if (!unsaved_->texts.empty()) retryTimer_->start(retryDelay, [this] { retry(); });
    }
    void handOver(const Record& record, const std::string& text) {
        handedOver_ = storedForm(text);
        const std::uint64_t turn = ++unsaved_->turns[record.id];
        queue_.push([save = save_, record, text, turn, unsaved = unsaved_](std::function<void()> done) {
            save(record, text,
                 [record, text, turn, unsaved, done = std::move(done)](const std::optional<std::string>& failure) {
                     // A newer text of the record was handed over meanwhile: its end decides.
                     if (unsaved->turns[record.id] == turn) {
                         const bool was = unsaved->texts.erase(record.id) > 0;
                         if (failure) unsaved->texts.insert_or_assign(record.id, Kept{record, text, *failure});
                         if (Draft* draft = unsaved->owner) {
                             // The owner's text is kept as not yet saved.
                             if (failure && draft->ownerId_ == record.id && !draft->waiting_) {
                                 draft->edited_ = true;
                                 draft->handedOver_.reset();
                             }
                             if (failure) draft->armRetry();
                             if (failure || was) draft->tellChanged();
                         }
                     }
                     done();
                 });
        });
    }

    std::unique_ptr<DraftTimer> timer_;
    std::unique_ptr<DraftTimer> retryTimer_;
    Save save_;
    SaveQueue queue_;
    std::shared_ptr<Unsaved> unsaved_;
    std::optional<std::string> ownerId_;
    std::string text_;
    std::string observed_;
    bool edited_ = false;
    bool waiting_ = false;
    std::optional<std::string> handedOver_;
};

//! The three drafts of the info panel and their loading by selection.
class PanelDrafts {
public:
    //! What the drafts read of the window: the derived selection and the store's snapshot.
    struct Source {
        std::function<std::optional<KBDocument>()> shownDocument;
        std::function<std::optional<KBFolder>()> shownFolder;
        std::function<std::optional<std::string>()> selectedFolderId;
        std::function<std::optional<KBDocument>(const std::string& id)> document;
        std::function<std::optional<KBFolder>(const std::string& id)> folder;
        std::function<std::string(const std::string& docId)> note;
    };
    struct Saves {
        Draft<KBDocument>::Save note;
        Draft<KBDocument>::Save summary;
        Draft<KBFolder>::Save folderNote;
    };
    using TimerFactory = std::function<std::unique_ptr<DraftTimer>()>;

    //! `changed` is told when a draft's save was refused or its unsaved text got saved.
    PanelDrafts(Source source, Saves saves, const TimerFactory& timers, std::function<void()> changed = {});

    const Draft<KBDocument>& note() const { return note_; }
    const Draft<KBDocument>& summary() const { return summary_; }
    const Draft<KBFolder>& folderNote() const { return folderNote_; }

    // The editors: every change of the user.
    void editNote(const std::string& text);
    void editSummary(const KBDocument& document, const std::string& text);
    void editFolderNote(const std::string& text);

    void scheduleNoteSave();
    void scheduleSummarySave(const KBDocument& document);
    void scheduleFolderNoteSave();
    void flushPendingNoteSave();
    void flushPendingSummarySave();
    void flushPendingFolderNoteSave();

    //! Loads note and summary of the shown document after flushing both; whether it loaded
    //! (the same document, or none on both sides, loads nothing).
    bool syncNoteDraft();
    //! The same for the selected folder's note.
    bool syncFolderNoteDraft();

    //! The store published new state: the owners' drafts follow their stored values.
    void storeChanged();

private:
    std::string storedNote(const std::optional<KBDocument>& document) const;
    static std::string storedSummary(const std::optional<KBDocument>& document);
    static std::string storedFolderNote(const std::optional<KBFolder>& folder);

    Source source_;
    Draft<KBDocument> note_;
    Draft<KBDocument> summary_;
    Draft<KBFolder> folderNote_;
};

}  // namespace kelvane::inspector
