// The info panel's typed texts: the shown document's note and summary and the selected
// folder's note. Each is a draft saved 1.5 s after the last change, or at once when the panel
// turns to another record or disappears. A draft counts as edited from the user's first change
// after loading until its save starts; only an edited draft is ever written, and an unedited
// one follows the stored value when it changes elsewhere (analysis, API, another sheet), so
// the panel never writes a stale copy back. The saves of one draft run one after the other in
// the order they were started, so an older text never lands after a newer one.
//
// Main executor only; the timer and the saves are handed in.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <chrono>
#include <deque>
#include <functional>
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
    using Save = std::function<void(const Record& record, const std::string& text, std::function<void()> done)>;
    static constexpr std::chrono::milliseconds delay{1500};

    Draft(std::unique_ptr<DraftTimer> timer, Save save) : timer_(std::move(timer)), save_(std::move(save)) {}

    const std::optional<std::string>& ownerId() const { return ownerId_; }
    const std::string& text() const { return text_; }
    bool edited() const { return edited_; }
    bool waiting() const { return waiting_; }
    std::size_t outstandingSaves() const { return queue_.outstanding(); }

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
    void load(const std::optional<std::string>& ownerId, const std::string& stored) {
        ownerId_ = ownerId;
        text_ = stored;
        observed_ = stored;
        edited_ = false;
        handedOver_.reset();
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

private:
    void cancel() {
        timer_->stop();
        waiting_ = false;
    }
    void handOver(const Record& record, const std::string& text) {
        handedOver_ = storedForm(text);
        queue_.push([save = save_, record, text](std::function<void()> done) { save(record, text, std::move(done)); });
    }

    std::unique_ptr<DraftTimer> timer_;
    Save save_;
    SaveQueue queue_;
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

    PanelDrafts(Source source, Saves saves, const TimerFactory& timers);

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
