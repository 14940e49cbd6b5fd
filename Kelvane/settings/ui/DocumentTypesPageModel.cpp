/*
 * Keeps the list of document types and carries out what the page asks for: saving, deleting,
 * highlighting, export, import and the question about reading documents again. Changes made here
 * run through edit, which has the store apply and save them and then hands the resulting list to
 * take; take updates the shared view state, then the list model, then emits rulesChanged. Changes
 * from outside come in through reload. An import with differing types pauses between
 * importDocumentTypes and applyDocumentTypeImport, with its state held in the view and the pending
 * members. Delayed work checks alive_ before touching the model.
 */
#include "Kelvane/settings/ui/DocumentTypesPageModel.h"

#include "Kelvane/settingsstate/LaterQuestions.h"

#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/DocumentTypeArchive.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"
#include "platform/paths/AtomicFile.h"
#include "Kelvane/ui/Plural.h"

#include <QStringList>

#include <algorithm>
#include <system_error>

namespace kelvane {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString joined(const std::vector<std::string>& values) {
    QStringList out;
    for (const auto& value : values) out << qt(value);
    return out.join(QStringLiteral(", "));
}

}  // namespace

void DocumentTypeListModel::setRules(std::vector<TagRule> rules) {
    // A full reset, with no attempt to work out which rows changed. The modelReset it ends with
    // makes the page rebuild its table.
    beginResetModel();
    rules_ = std::move(rules);
    endResetModel();
}

int DocumentTypeListModel::row(const std::string& id) const {
    // The first match wins, and -1 means the id is not in the list.
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (rules_[i].id == id) return static_cast<int>(i);
    return -1;
}

int DocumentTypeListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so any valid parent has none to report. Views rely on this for flat
    // tables.
    return parent.isValid() ? 0 : static_cast<int>(rules_.size());
}

int DocumentTypeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QString DocumentTypeListModel::columnTitle(int column) {
    switch (column) {
        case name: return tr("Document Type");
        case keywords: return tr("Recognition Keywords");
        case tags: return tr("File Tags");
        case extraction: return tr("Extraction");
        // The actions column has no title, and unknown columns get an empty one too.
        default: return {};
    }
}

QVariant DocumentTypeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const TagRule& rule = rules_[static_cast<std::size_t>(index.row())];
    // Answered before the column is looked at, so the whole rule can be fetched from any cell of
    // its row.
    if (role == RuleRole) return QVariant::fromValue(rule);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case name: return qt(rule.displayName);
        case keywords: return joined(rule.keywords);
        case tags: return joined(rule.tags);
        case extraction:
            return DocumentTypesPageModel::extractionConfigured(rule) ? DocumentTypesPageModel::tr("Configured")
                                                                      : DocumentTypesPageModel::tr("No Extraction");
        default: return {};
    }
}

QVariant DocumentTypeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return columnTitle(section);
}

DocumentTypesPageModel::DocumentTypesPageModel(SettingsViewState& view, Services services, QObject* parent)
    : QObject(parent), view_(view), services_(std::move(services)) {
    list_.setRules(view_.transient().tagRules);
    // The stored list is the truth: a change from the local API or another window shows here.
    connect(&view_, &SettingsViewState::settingChanged, this, [this](const QString& key) {
        // The key is a string_view, which need not end in a null character, so its length is
        // passed along.
        if (key == QLatin1String(TagRulesStore::rulesKey.data(), static_cast<int>(TagRulesStore::rulesKey.size())))
            reload();
    });
}

// Tasks already posted hold this as a plain pointer together with a weak reference to the flag.
// They run later on the main executor and give up when the flag is false or gone.
DocumentTypesPageModel::~DocumentTypesPageModel() {
    *alive_ = false;
}

const std::vector<TagRule>& DocumentTypesPageModel::tagRules() const {
    return view_.transient().tagRules;
}

std::optional<std::string> DocumentTypesPageModel::typeHighlight() const {
    return view_.transient().typeHighlight;
}

// Blank entries do not count: {" ", ""} has no keywords, {" ", "invoice"} has.
bool DocumentTypesPageModel::hasKeywords(const TagRule& rule) {
    return std::any_of(rule.keywords.begin(), rule.keywords.end(),
                       [](const std::string& k) { return !trimmedWhiteSpace(k).empty(); });
}

std::string DocumentTypesPageModel::trimmedPrompt(const TagRule& rule) {
    // A missing prompt and one of nothing but white space are the same here. Both mean no
    // extraction, and switching between them is no change of the prompt.
    return trimmedWhiteSpace(rule.extractionPrompt.value_or(""));
}

bool DocumentTypesPageModel::extractionConfigured(const TagRule& rule) {
    return !trimmedPrompt(rule).empty();
}

DocumentTypesPageModel::Hint DocumentTypesPageModel::zeilenHinweis(const TagRule& rule) {
    // Tested first, since a fallback type needs no keywords and should not be warned about.
    if (rule.isFallback) return Hint::fallback;
    return hasKeywords(rule) ? Hint::none : Hint::noKeywords;
}

DocumentTypeEditTarget DocumentTypesPageModel::addRule() const {
    return DocumentTypeEditTarget::neu();
}

void DocumentTypesPageModel::take(std::vector<TagRule> rules) {
    // The view state is set before the list model, because the reset makes the page rebuild at
    // once and anything it reads must already be the new list. rulesChanged comes last, when both
    // agree.
    view_.update([&rules](SettingsViewState::Transient& t) { t.tagRules = std::move(rules); });
    list_.setRules(view_.transient().tagRules);
    Q_EMIT rulesChanged();
}

bool DocumentTypesPageModel::edit(const std::function<void(std::vector<TagRule>&)>& change) {
    // Starts as false, so a save counts only when the store reports it.
    bool saved = false;
    // The list returned by the store is shown whether or not it was written. Callers find their
    // rule by id inside the change, in the list handed to them, because the list on the page may
    // be older.
    take(TagRulesStore(view_.store()).update(change, &saved));
    if (!saved)
        services_.log.log(
            tr("The document types could not be saved: the settings file could not be written.").toStdString(),
            LogLevel::error);
    return saved;
}

void DocumentTypesPageModel::reload() {
    auto stored = TagRulesStore(view_.store()).load();
    // A notice about a list that is already shown stops here, which saves a rebuild of the table.
    if (stored == tagRules()) return;
    take(std::move(stored));
}

void DocumentTypesPageModel::deleteRule(const std::string& id) {
    // An unknown id removes nothing.
    edit([&id](std::vector<TagRule>& rules) { std::erase_if(rules, [&id](const TagRule& r) { return r.id == id; }); });
}

void DocumentTypesPageModel::typGespeichert(const TagRule& rule, bool istNeu) {
    bool promptChanged = false;
    bool taken = false;
    edit([&](std::vector<TagRule>& list) {
        auto previous = std::find_if(list.begin(), list.end(), [&](const TagRule& r) { return r.id == rule.id; });
        // Deleted elsewhere while the editor was open: saving does not bring it back.
        if (previous == list.end() && !istNeu) return;
        // Compared before the old rule is overwritten below. Only the trimmed prompt counts: a
        // trailing blank line, a new name or another tag does not lead to a question. New types
        // are left out, as no documents have been read with an earlier prompt of theirs.
        promptChanged =
            !istNeu && (previous == list.end() ? std::string() : trimmedPrompt(*previous)) != trimmedPrompt(rule);
        // Keeps at most one fallback: saving type B as fallback takes the mark from type A in the
        // same write.
        if (rule.isFallback)
            for (auto& other : list)
                if (other.id != rule.id) other.isFallback = false;
        if (previous != list.end())
            *previous = rule;
        else
            list.push_back(rule);
        taken = true;
    });
    // The flag is needed because edit reports only whether the file was saved, not whether the
    // change found its rule.
    if (!taken) return;
    // Only after edit, which has rebuilt the table by now; the row to light and scroll to would
    // not exist before.
    hervorheben(rule.id);
    if (promptChanged) startCheck(rule);
}

void DocumentTypesPageModel::stichwortAusNamen(const TagRule& rule) {
    bool found = false;
    edit([&](std::vector<TagRule>& list) {
        auto stored = std::find_if(list.begin(), list.end(), [&](const TagRule& r) { return r.id == rule.id; });
        if (stored == list.end()) return;
        // Takes the stored name, not the one on the row that was clicked. " Invoice " gives the
        // single keyword "Invoice", and a blank name changes nothing.
        const std::string name = trimmedWhiteSpace(stored->displayName);
        if (name.empty()) return;
        stored->keywords = {name};
        found = true;
    });
    if (found) hervorheben(rule.id);
}

void DocumentTypesPageModel::hervorheben(const std::string& id) {
    // State first, then highlightChanged to light the row, then highlighted to scroll to it. The
    // page reads the id from the view state for the first signal and from the argument for the
    // second.
    view_.update([&id](SettingsViewState::Transient& t) { t.typeHighlight = id; });
    Q_EMIT highlightChanged();
    Q_EMIT highlighted(qt(id));
    std::weak_ptr<bool> alive = alive_;
    // The highlight ends by itself. The id is copied into the timer so that it can tell whether
    // its own row is still the lit one.
    services_.main.postAfter(highlightDuration, [this, alive, id] {
        auto live = alive.lock();
        if (!live || !*live) return;
        // A later highlight of another row is not this timer's to end.
        if (view_.transient().typeHighlight != id) return;
        view_.update([](SettingsViewState::Transient& t) { t.typeHighlight.reset(); });
        Q_EMIT highlightChanged();
    });
}

void DocumentTypesPageModel::exportDocumentTypes(const std::filesystem::path& file) {
    const QString shown = qt(file.filename().string());
    std::string text;
    try {
        // The whole text is built in memory before the target is opened, so an encoding error
        // leaves an existing file untouched.
        text = DocumentTypeArchive(tagRules(), services_.appVersion, std::string("linux"), services_.now()).encoded();
    } catch (const std::exception&) {
        services_.log.log(
            tr("The document types could not be written: a name, keyword or tag is no valid text.").toStdString(),
            LogLevel::error);
        return;
    }
    // Failures of an export appear only in the log, whereas a refused import is shown on the page
    // as well. The mode lets the owner write and others read.
    if (!platform::AtomicFile::write(file, text, 0644)) {
        services_.log.log(tr("The document types could not be written to \u201c%1\u201d.").arg(shown).toStdString(),
                          LogLevel::error);
        return;
    }
    services_.log.log(tr("Document types exported: %1").arg(tagRules().size()).toStdString(), LogLevel::success);
}

void DocumentTypesPageModel::setImportProblem(const QString& sentence) {
    // An unchanged sentence emits nothing. Because an import clears the old sentence first, the
    // same failure twice in a row is still announced twice.
    if (importProblem_ == sentence) return;
    importProblem_ = sentence;
    Q_EMIT importProblemChanged();
}

void DocumentTypesPageModel::importDocumentTypes(const std::filesystem::path& file) {
    const QString shown = qt(file.filename().string());
    // The page shows why a file was refused, not only the log.
    setImportProblem({});
    auto fail = [this](const QString& sentence) {
        services_.log.log(sentence.toStdString(), LogLevel::error);
        setImportProblem(sentence);
    };
    std::error_code error;
    // The error_code overloads report failure without throwing. The size is meaningless after an
    // error, so the error is tested before the limit.
    const auto size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file, error)) {
        fail(tr("The file \u201c%1\u201d could not be read.").arg(shown));
        return;
    }
    // Checked before reading, so an oversized file is never loaded into memory. A file of exactly
    // largestImport bytes is still accepted.
    if (size > largestImport) {
        fail(tr("The file \u201c%1\u201d is too large to be a document-type export.").arg(shown));
        return;
    }
    auto data = platform::AtomicFile::read(file);
    if (!data) {
        fail(tr("The file \u201c%1\u201d could not be read.").arg(shown));
        return;
    }
    std::vector<TagRule> incoming;
    try {
        incoming = DocumentTypeArchive::read(*data).types;
    } catch (const std::exception& bad) {
        // The reader's own message becomes the sentence on the page and in the log.
        fail(QString::fromUtf8(bad.what()));
        return;
    }
    // Compared with a fresh load from the store, not with the list on the page, so each entry's
    // status matches what is saved.
    auto entries = DocumentTypeMerge::vergleiche(incoming, TagRulesStore(view_.store()).load());
    std::vector<DocumentTypeMerge::Eintrag> differing, neu;
    for (const auto& entry : entries) {
        if (entry.status == DocumentTypeMerge::Status::abweichend) differing.push_back(entry);
        if (entry.status == DocumentTypeMerge::Status::neu) neu.push_back(entry);
    }
    // Nothing to decide, so no sheet opens and the new types are written by the final step.
    if (differing.empty()) {
        finishDocumentTypeImport(entries, {});
        return;
    }
    // The sheet says everything but the differing types was taken over already: so it is.
    pendingNeuSaved_ = neu.empty() || edit([&neu](std::vector<TagRule>& rules) {
                           // Adds only the new entries; the empty set means nothing existing is
                           // overwritten.
                           rules = DocumentTypeMerge::anwenden(neu, rules, {});
                       });
    // Tells the final step to leave the new types out of its write. Set even when there were none,
    // as it marks the stage of the import and not a count.
    pendingNeuApplied_ = true;
    sheetOverwrite_.clear();
    // The sheet gets the differing entries alone, while the full list is kept for the summary,
    // which also counts new and unchanged types.
    view_.update([&](SettingsViewState::Transient& t) {
        t.typeImportEntries = differing;
        t.typeImportOverwrite.clear();
        t.typeImportShowSheet = true;
        t.pendingDocumentTypeEntries = entries;
    });
    // Last, because the page opens the sheet synchronously and reads the state stored above.
    Q_EMIT importSheetRequested();
}

void DocumentTypesPageModel::applyDocumentTypeImport() {
    view_.update([this](SettingsViewState::Transient& t) { t.typeImportOverwrite = sheetOverwrite_; });
    // These are copies, since the update below empties the originals.
    const auto entries = view_.transient().pendingDocumentTypeEntries;
    const auto chosen = view_.transient().typeImportOverwrite;
    const bool applied = pendingNeuApplied_;
    const bool appliedSaved = pendingNeuSaved_;
    // Back to the resting values before the final step, so nothing of this import leaks into the
    // next.
    pendingNeuApplied_ = false;
    pendingNeuSaved_ = true;
    sheetOverwrite_.clear();
    view_.update([](SettingsViewState::Transient& t) {
        t.pendingDocumentTypeEntries.clear();
        t.typeImportEntries.clear();
        t.typeImportOverwrite.clear();
        t.typeImportShowSheet = false;
    });
    finishDocumentTypeImport(entries, chosen, applied, appliedSaved);
}

void DocumentTypesPageModel::cancelDocumentTypeImport() {
    // False once an import has been applied, so a sheet that closes afterwards does not finish it
    // a second time.
    if (!view_.transient().typeImportShowSheet) return;
    // Cancelling is applying with an empty choice. With two new types and one differing, the new
    // ones stay and the log says 2 new, 0 overwritten, 0 unchanged, 1 skipped.
    sheetOverwrite_.clear();
    applyDocumentTypeImport();
}

void DocumentTypesPageModel::finishDocumentTypeImport(const std::vector<DocumentTypeMerge::Eintrag>& entries,
                                                      const std::set<std::string>& ueberschreiben, bool neuApplied,
                                                      bool neuSaved) {
    using S = DocumentTypeMerge::Status;
    int neu = 0, gleich = 0, abweichend = 0, overwritten = 0;
    for (const auto& entry : entries) {
        if (entry.status == S::neu) ++neu;
        if (entry.status == S::gleich) ++gleich;
        if (entry.status == S::abweichend) {
            ++abweichend;
            // Only ids of differing entries count, so other ids in the set do not distort the
            // summary.
            if (ueberschreiben.count(entry.eingehend.id)) ++overwritten;
        }
    }
    // For two new, one equal and three differing types with one of them chosen, this gives 2 new,
    // 1 overwritten, 1 unchanged, 2 skipped.
    const QString summary = tr("Document types imported: %1 new, %2 overwritten, %3 unchanged, %4 skipped.")
                                .arg(neu)
                                .arg(overwritten)
                                .arg(gleich)
                                .arg(abweichend - overwritten);
    // Nothing would change, so the store is not written. The two messages tell a file that matches
    // completely from one whose differences were all declined.
    if (neu == 0 && overwritten == 0) {
        services_.log.log(abweichend == 0
                              ? tr("All document types in the file match yours \u2013 nothing to import.").toStdString()
                              : summary.toStdString(),
                          LogLevel::info);
        return;
    }
    // New types already taken before the sheet opened are dropped here, so they are not applied
    // twice.
    std::vector<DocumentTypeMerge::Eintrag> rest;
    for (const auto& entry : entries)
        if (!(neuApplied && entry.status == S::neu)) rest.push_back(entry);
    // A later write carries the whole list, the new types taken before included.
    bool saved = neuSaved;
    // With the new types in place and nothing to overwrite there is no second write, and the
    // result of the first one decides whether success is logged.
    if (overwritten > 0 || !neuApplied)
        saved = edit(
            [&](std::vector<TagRule>& rules) { rules = DocumentTypeMerge::anwenden(rest, rules, ueberschreiben); });
    // The error is in the log already: no success after it.
    if (saved) services_.log.log(summary.toStdString(), LogLevel::success);
}

void DocumentTypesPageModel::startCheck(const TagRule& rule) {
    // Without a lookup function there is no check and no question.
    if (!services_.lookup) return;
    std::weak_ptr<bool> alive = alive_;
    // The function is copied and the executor taken by reference, so the worker reads no member of
    // a model that may already be destroyed. The executor itself has to outlive the task.
    auto lookup = services_.lookup;
    MainExecutor& main = services_.main;
    services_.worker.post([this, alive, lookup, rule, &main] {
        std::vector<KBDocument> found;
        try {
            found = lookup(rule);
        } catch (...) {
            return;  // a failed lookup asks nothing
        }
        // No document was read with this type, so there is nothing to ask.
        if (found.empty()) return;
        // The result goes back to the main executor, where the flag is checked before this is
        // used. The lambda is mutable so that the documents can be moved on instead of copied.
        main.post([this, alive, rule, found = std::move(found)]() mutable {
            auto live = alive.lock();
            if (!live || !*live) return;
            // The check that finishes last decides the question.
            frage_ = BelegNachleseFrage{rule, std::move(found)};
            Q_EMIT frageChanged();
        });
    });
}

// Both values go in with one arg call, so a type name that itself contains %1 is shown as it is
// and not filled in.
QString DocumentTypesPageModel::questionTitle(const BelegNachleseFrage& frage) {
    return tr("Read %1 of type \u201c%2\u201d again?")
        .arg(counted(static_cast<qlonglong>(frage.dokumente.size()), tr("document"), tr("documents")),
             qt(frage.regel.displayName));
}

QString DocumentTypesPageModel::frageText(const BelegNachleseFrage& frage) {
    const auto n = static_cast<qlonglong>(frage.dokumente.size());
    // One model call is counted for each document, so the same number picks the wording and fills
    // the placeholder.
    return pluralForm(n,
                      tr("It was read with the previous fields of this type. Reading again is %1 model call. Until "
                         "then the file list marks it as read with an older version."),
                      tr("They were read with the previous fields of this type. Reading again is %1 model calls. "
                         "Until then the file list marks them as read with an older version."))
        .arg(n);
}

void DocumentTypesPageModel::nachlesen() {
    if (!frage_) return;
    // Settled in the store first, as the id is part of the question that is reset below.
    LaterQuestions(view_.store()).answered({LaterQuestion::Kind::documentType, frage_->regel.id});
    // Moved out before the reset, which would destroy the list together with the question.
    auto documents = std::move(frage_->dokumente);
    frage_.reset();
    Q_EMIT frageChanged();
    // Started only after the question is gone and listeners have been told.
    if (services_.reread) services_.reread(std::move(documents));
}

void DocumentTypesPageModel::later() {
    if (!frage_) return;
    // Asked again at the next start.
    LaterQuestions(view_.store()).later({LaterQuestion::Kind::documentType, frage_->regel.id});
    // The documents found are dropped with the question; only the kind and the type's id were
    // handed to LaterQuestions.
    frage_.reset();
    Q_EMIT frageChanged();
}

}  // namespace kelvane
