/*
 * Serialises the saves of a draft and wires the panel's three drafts to the store's data. An edit
 * goes into its draft first and then schedules a save; a sync flushes the old owner's text before
 * it loads the new owner's. A store change first drops refused texts of vanished records, then
 * lets each draft compare itself with its stored value. The drafts share nothing but the source
 * and the change callback, so a slow save of one doesn't hold up another.
 */
#include "Kelvane/knowledge/inspector/PanelDrafts.h"

namespace kelvane::inspector {

SaveQueue::SaveQueue() : line_(std::make_shared<Line>()) {}

// An idle line starts the job inside this call. While one runs, the job only waits in the deque,
// and the running job's report fetches it.
void SaveQueue::push(Job job) {
    line_->jobs.push_back(std::move(job));
    if (!line_->running) next(line_);
}

std::size_t SaveQueue::outstanding() const {
    // The running job has already left the deque, hence the extra one: one running and two waiting
    // give 3.
    return line_->jobs.size() + (line_->running ? 1 : 0);
}

void SaveQueue::next(const std::shared_ptr<Line>& line) {
    if (line->jobs.empty()) {
        line->running = false;
        return;
    }
    // Set, and the job taken out, before it is called: a job may report or push another within its
    // own call.
    line->running = true;
    Job job = std::move(line->jobs.front());
    line->jobs.pop_front();
    // The line lives as long as a job may still report: later jobs run also after the
    // queue's owner has gone.
    auto reported = std::make_shared<bool>(false);
    // A second report from the same job would start the next one beside a job still running, so
    // only the first counts.
    job([line, reported] {
        if (*reported) return;
        *reported = true;
        next(line);
    });
}

std::string storedForm(const std::string& text) {
    constexpr const char* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // For " a b\n" first is 1 and the last non-blank is 3, so 3 characters remain: "a b". Blanks
    // inside stay.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The factory is called six times, so every draft has a save timer and a retry timer of its own
// and no start replaces another draft's pending call.
PanelDrafts::PanelDrafts(Source source, Saves saves, const TimerFactory& timers, std::function<void()> changed)
    : source_(std::move(source)),
      note_(timers(), timers(), std::move(saves.note), changed),
      summary_(timers(), timers(), std::move(saves.summary), changed),
      folderNote_(timers(), timers(), std::move(saves.folderNote), changed) {}

std::string PanelDrafts::storedNote(const std::optional<KBDocument>& document) const {
    return document ? source_.note(document->id) : std::string();
}

std::string PanelDrafts::storedSummary(const std::optional<KBDocument>& document) {
    return document ? document->summary.value_or("") : std::string();
}

std::string PanelDrafts::storedFolderNote(const std::optional<KBFolder>& folder) {
    return folder ? folder->notes.value_or("") : std::string();
}

void PanelDrafts::editNote(const std::string& text) {
    // The edit must come first: schedule compares the draft's text with the stored one and acts on
    // its edited mark.
    note_.edit(text);
    scheduleNoteSave();
}

void PanelDrafts::editSummary(const KBDocument& document, const std::string& text) {
    summary_.edit(text);
    scheduleSummarySave(document);
}

void PanelDrafts::editFolderNote(const std::string& text) {
    folderNote_.edit(text);
    scheduleFolderNoteSave();
}

void PanelDrafts::scheduleNoteSave() {
    const auto document = source_.shownDocument();
    note_.schedule(document, storedNote(document));
}

void PanelDrafts::scheduleSummarySave(const KBDocument& document) {
    summary_.schedule(document, storedSummary(document));
}

void PanelDrafts::scheduleFolderNoteSave() {
    const auto folder = source_.shownFolder();
    folderNote_.schedule(folder, storedFolderNote(folder));
}

void PanelDrafts::flushPendingNoteSave() {
    // Looked up by the draft's owner, not by the selection, which may already have moved on. A
    // vanished owner gives none, and flush then only stops the timer.
    const auto owner = note_.ownerId() ? source_.document(*note_.ownerId()) : std::nullopt;
    note_.flush(owner, storedNote(owner));
}

void PanelDrafts::flushPendingSummarySave() {
    const auto owner = summary_.ownerId() ? source_.document(*summary_.ownerId()) : std::nullopt;
    summary_.flush(owner, storedSummary(owner));
}

void PanelDrafts::flushPendingFolderNoteSave() {
    const auto owner = folderNote_.ownerId() ? source_.folder(*folderNote_.ownerId()) : std::nullopt;
    folderNote_.flush(owner, storedFolderNote(owner));
}

bool PanelDrafts::syncNoteDraft() {
    const auto document = source_.shownDocument();
    const std::optional<std::string> id = document ? std::optional(document->id) : std::nullopt;
    // Note and summary are always loaded together, so the note's owner stands for both.
    if (id == note_.ownerId()) return false;
    // Flush before load: load replaces owner, text and edited mark, and the old text would be lost
    // to the flush.
    flushPendingNoteSave();
    flushPendingSummarySave();
    note_.load(id, storedNote(document));
    summary_.load(id, storedSummary(document));
    return true;
}

bool PanelDrafts::syncFolderNoteDraft() {
    const auto id = source_.selectedFolderId();
    if (id == folderNote_.ownerId()) return false;
    flushPendingFolderNoteSave();
    // An id without a folder still becomes the owner, with an empty text; storeChanged brings in
    // the note once the folder exists.
    const auto folder = id ? source_.folder(*id) : std::nullopt;
    folderNote_.load(id, storedFolderNote(folder));
    return true;
}

void PanelDrafts::storeChanged() {
    note_.forgetGone([this](const std::string& id) { return source_.document(id).has_value(); });
    summary_.forgetGone([this](const std::string& id) { return source_.document(id).has_value(); });
    folderNote_.forgetGone([this](const std::string& id) { return source_.folder(id).has_value(); });
    if (note_.ownerId()) {
        if (const auto document = source_.document(*note_.ownerId())) note_.storedChanged(storedNote(document));
    }
    if (summary_.ownerId()) {
        // Only the summary passes true: an empty summary draft takes a new stored text even while
        // it counts as edited, whereas the notes keep an edited empty draft.
        if (const auto document = source_.document(*summary_.ownerId()))
            summary_.storedChanged(storedSummary(document), true);
    }
    if (folderNote_.ownerId()) {
        if (const auto folder = source_.folder(*folderNote_.ownerId()))
            folderNote_.storedChanged(storedFolderNote(folder));
    }
}

}  // namespace kelvane::inspector
