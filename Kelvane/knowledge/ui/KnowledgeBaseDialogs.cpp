/*
 * Carries out what the knowledge window's alerts and sheets ask for: it builds their texts, turns
 * an answer into work on the manager, the store or a hook, and keeps the filtered document list
 * that rows and counts read. Open questions and requests live in the window's state; setting one
 * raises it, and clearing it ends it. Document removals and renaming answers copy the question
 * out, clear it and only then act. Slow work passes through runOnWorker to the worker and returns
 * on the main executor. Callbacks that come back late test the shared alive_ flag before they
 * touch this object, and the destructor sets that flag to false.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"

#include "Kelvane/knowledge/FolderDirectories.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/browser/DocumentFilters.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using namespace KnowledgeBaseRecords;

namespace {

//! How many documents of a deletion of several go before the lists are read again.
constexpr std::size_t deletionsPerRefresh = 100;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Decides whether one document sends an export to the check first. Four states block by
// themselves; bereit and nichtLesbar block only when zellfehler has entries, so a nichtLesbar
// document without any lets the export go straight on.
bool blocksExport(const BelegPruefung& pruefung) {
    switch (pruefung.status) {
        case BelegPruefstatus::veraltet:
        case BelegPruefstatus::andererFeldsatz:
        case BelegPruefstatus::ungelesen:
        case BelegPruefstatus::ohneTreffer: return true;
        case BelegPruefstatus::bereit:
        case BelegPruefstatus::nichtLesbar: break;
    }
    return !pruefung.zellfehler.empty();
}

}  // namespace

// Fills env_ with the effects the other methods call: timer, desktop, cloud notice and deletion.
// The closures keep the window's manager by reference, so the manager has to outlive whatever they
// have queued.
KnowledgeBaseDialogs::KnowledgeBaseDialogs(KnowledgeBaseViewModel& window, Executor& worker)
    : window_(window), worker_(worker) {
    // A closure that captures this local reference by reference is bound to the manager itself, so
    // it stays valid after the constructor has returned.
    KnowledgeBaseManager& manager = window_.manager();
    // With this object as the timer's context, Qt drops the shot if the object is destroyed first.
    // The callers test alive_ as well and so do not depend on that.
    env_.later = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
        QTimer::singleShot(delay, this, std::move(fire));
    };
    env_.markRead = [](const std::string& id) { DeliveryStore::shared().markRead(id); };
    // Opening goes to the worker so the window does not wait for the desktop. The path is copied
    // because the caller may clear its state straight afterwards, as openExportSuccess does.
    env_.openFile = [this](const fs::path& file) { worker_.post([file] { platform::Desktop::open(file.string()); }); };
    env_.reveal = [this, &manager](const std::vector<fs::path>& files) {
        // The file manager service shows one item per call; the first one stays selected.
        const std::string projectId = window_.projectId();
        // The task captures no pointer to this object: it may still be running when the dialogs
        // are gone. The project id is taken now, so a failure is filed under the project that
        // asked even if the window has moved on.
        worker_.post([files, &manager, projectId, alive = alive_] {
            std::optional<fs::path> unshown;
            // Runs from last to first so that the first file is shown last and keeps the
            // selection. Each failure overwrites unshown, so one message is enough: if both of two
            // files fail, the first of the list is named.
            for (auto it = files.rbegin(); it != files.rend(); ++it)
                if (!platform::Desktop::reveal(*it).succeeded()) unshown = *it;
            if (!unshown) return;
            MainExecutor::shared().post([&manager, projectId, alive,
                                         sentence = KnowledgeBaseManager::revealFailure(unshown->filename().string())] {
                if (!*alive) return;
                manager.lastErrorProjectId = projectId;
                manager.lastError.set(sentence);
            });
        });
    };
    env_.folderChanged = [&manager](const std::string& folderId, const std::string& projectId, bool deleted) {
        manager.cloudSync().folderChanged(folderId, projectId, deleted);
    };
    // The refresh flag decides whether the lists are read again after this deletion; deleteInTurn
    // sets it for some documents only.
    env_.deleteDocument = [&manager](const std::string& id, bool refresh) { manager.loescheDokumentNow(id, refresh); };
}

// Queued tasks cannot be called back, but each holds its own share of the flag and finds it false.
// The flag is read in main-executor and timer callbacks, not on the worker, so destruction belongs
// on that same thread.
KnowledgeBaseDialogs::~KnowledgeBaseDialogs() {
    *alive_ = false;
}

// Runs work on the worker, then done on the main executor. work runs even if this object is gone
// by then, so it must not use this; done is skipped in that case and may. An exception that leaves
// work skips the post below, so work has to handle its own: otherwise running_ stays raised and
// done is not called.
void KnowledgeBaseDialogs::runOnWorker(std::function<void()> work, std::function<void()> done) {
    ++running_;
    worker_.post([this, alive = alive_, work = std::move(work), done = std::move(done)] {
        work();
        MainExecutor::shared().post([this, alive, done] {
            if (!*alive) return;
            // Counted down before done, so a done that reads running_ or starts the next task no
            // longer finds this one in it.
            --running_;
            if (done) done();
        });
    });
}

// ---- Export, check and column sheets ----

void KnowledgeBaseDialogs::belegExportStarten(BelegExport::Form form) {
    // Without the hook the list stays empty, any_of yields false and the export goes on without a
    // check.
    std::vector<BelegCheckEntry> eintraege;
    if (hooks_.belegPruefEintraege) eintraege = hooks_.belegPruefEintraege();
    // One blocking document is enough to bring up the check for the whole export.
    const bool checkMarker = std::any_of(eintraege.begin(), eintraege.end(),
                                         [](const BelegCheckEntry& e) { return blocksExport(e.pruefung); });
    // Sets one of the two requests, not both. The check request carries the form, so
    // continuePruefung can take up the same export afterwards; the direct request has nullopt for
    // its documents, meaning that no choice was made in a check.
    window_.state().updateFieldTable([&](auto& f) {
        if (checkMarker)
            f.belegPruefung = BelegPruefungAnfrage{form};
        else
            f.belegExportAnfrage = BelegExportAnfrage{form, std::nullopt};
    });
}

// Opens the check by itself, without a form. weiterTitel then offers no title to continue with,
// and continuePruefung returns at once.
void KnowledgeBaseDialogs::openBelegPruefung() {
    window_.state().updateFieldTable([](auto& f) { f.belegPruefung = BelegPruefungAnfrage{std::nullopt}; });
}

// Copies without a check or a column choice: it uses the columns last remembered for this project,
// takes no files along and names no particular documents.
void KnowledgeBaseDialogs::copyBelegToClipboard() {
    if (hooks_.belegExportieren)
        hooks_.belegExportieren(BelegExport::Form::zwischenablage, rememberedExportColumns(), false, std::nullopt);
}

void KnowledgeBaseDialogs::continuePruefung(const std::vector<KBDocument>& gewaehlt) {
    // A check that was opened without a form has no export waiting behind it, so there is nothing
    // to continue.
    const auto& anfrage = window_.state().fieldTable().belegPruefung;
    if (!anfrage || !anfrage->form) return;
    // Copied now because anfrage refers into the state, where the request may be cleared before
    // the timer fires.
    const BelegExport::Form form = *anfrage->form;
    std::vector<KBDocument> withData;
    // Keeps the chosen documents that the hook reports as having data. Without the hook none pass,
    // and the request below carries an empty list, which is not the same as nullopt.
    for (const auto& d : gewaehlt)
        if (hooks_.belegHatDaten && hooks_.belegHatDaten(d)) withData.push_back(d);
    // The column request is raised 250 ms later from captured values alone, so it does not matter
    // whether the check request still exists by then.
    env_.later(std::chrono::milliseconds(250), [this, alive = alive_, form, withData = std::move(withData)] {
        if (!*alive) return;
        window_.state().updateFieldTable([&](auto& f) { f.belegExportAnfrage = BelegExportAnfrage{form, withData}; });
    });
}

void KnowledgeBaseDialogs::rereadFromCheck(const std::vector<KBDocument>& gewaehlt) {
    // Returns before the state is touched; otherwise an empty choice would leave a progress of (0,
    // 0) standing with no reading to end it.
    if (gewaehlt.empty()) return;
    const int total = static_cast<int>(gewaehlt.size());
    // The progress starts at none of the total, so twelve documents give (0, 12). It is set before
    // the hook runs, so that whatever the hook writes there is not overwritten by the starting
    // value.
    window_.state().updateFieldTable([&](auto& f) { f.belegAuslesen = std::make_pair(0, total); });
    if (hooks_.belegAuslesenStarten) hooks_.belegAuslesenStarten(gewaehlt);
}

void KnowledgeBaseDialogs::stopPruefung() {
    // Where a hook is set, ending the reading task is its business. Otherwise the task kept in the
    // state is ended here.
    if (hooks_.stopBelegAuslesen)
        hooks_.stopBelegAuslesen();
    else
        window_.state().updateFieldTable([](auto& f) {
            // Cancelled before the reset, which lets go of the handle that cancel needs.
            if (f.belegAuslesenAufgabe) f.belegAuslesenAufgabe->cancel();
            f.belegAuslesenAufgabe.reset();
        });
    // A reading of nothing ends the manager's running one.
    window_.manager().belegNachlesen({});
}

// nullopt means there is no export to continue to: either the check was opened by itself, or the
// form is the clipboard, which gets no title here.
std::optional<QString> KnowledgeBaseDialogs::weiterTitel(const BelegPruefungAnfrage& anfrage) {
    if (!anfrage.form) return std::nullopt;
    switch (*anfrage.form) {
        case BelegExport::Form::excel: return tr("Continue to Excel");
        case BelegExport::Form::csv: return tr("Continue to CSV");
        case BelegExport::Form::zwischenablage: break;
    }
    return std::nullopt;
}

// Every form other than excel gets the CSV title, zwischenablage included.
QString KnowledgeBaseDialogs::spaltenTitel(const BelegExportAnfrage& anfrage) {
    return anfrage.form == BelegExport::Form::excel ? tr("Save as Excel") : tr("Save as CSV");
}

// The project id is part of the key, so each project remembers its own columns. Reading and
// writing both build the key here and cannot drift apart.
std::string KnowledgeBaseDialogs::columnKeys() const {
    return "belegExportSpalten:" + window_.projectId();
}

// Reads the columns tolerantly, since settings may hold anything: a missing value or one that is
// not an array gives an empty list, and entries that are not strings are passed over. A stored
// ["a", 3, "b"] yields "a" and "b".
std::vector<std::string> KnowledgeBaseDialogs::rememberedExportColumns() const {
    std::vector<std::string> out;
    auto value = window_.settings().object(columnKeys());
    if (!value || !value->is_array()) return out;
    for (const auto& entry : *value)
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    return out;
}

void KnowledgeBaseDialogs::exportWithColumns(const std::vector<std::string>& spalten, bool mitDateien) {
    const auto& anfrage = window_.state().fieldTable().belegExportAnfrage;
    if (!anfrage) return;
    // Remembered before the export runs, so the choice is there next time even if this export
    // fails. copyBelegToClipboard reads the same entry.
    window_.settings().set(columnKeys(), nlohmann::json(spalten));
    // The captures copy form and documents out of the request now. anfrage refers into the state,
    // and by the time the timer fires the request may be gone.
    env_.later(std::chrono::milliseconds(200),
               [this, alive = alive_, form = anfrage->form, dokumente = anfrage->dokumente, spalten, mitDateien] {
                   if (!*alive) return;
                   if (hooks_.belegExportieren) hooks_.belegExportieren(form, spalten, mitDateien, dokumente);
               });
}

// Turns each outcome into belegMeldung, a text with an optional path. Only a success has a path to
// give, as the other outcomes left no file to point to.
void KnowledgeBaseDialogs::exportFinished(const ExportOutcome& outcome) {
    KnowledgeBaseState& st = window_.state();
    if (const auto* success = std::get_if<BelegExportErfolg>(&outcome)) {
        st.updateFieldTable([&](auto& f) {
            f.belegMeldung = std::make_pair(tr("Saved: %1").arg(q(success->url.filename().string())).toStdString(),
                                            std::optional<std::string>(success->url.string()));
            // Kept beside the message because the success alert needs more than its text:
            // openExportSuccess and showExportSuccess take the file and the folder from here.
            f.belegExportErfolg = *success;
        });
    } else if (const auto* filing = std::get_if<ExportZwischenablage>(&outcome)) {
        st.updateFieldTable([&](auto& f) {
            f.belegMeldung = std::make_pair(pluralForm(filing->zeilen, tr("%1 row copied to the clipboard."),
                                                       tr("%1 rows copied to the clipboard."))
                                                .arg(filing->zeilen)
                                                .toStdString(),
                                            std::optional<std::string>());
        });
    } else if (const auto* leer = std::get_if<ExportOhneZeilen>(&outcome)) {
        // An export without rows is neither a success nor a failure: it leaves a message and
        // raises no alert from here.
        const QString text = leer->form == BelegExport::Form::zwischenablage
                                 ? tr("Nothing was copied: none of these documents has read fields.")
                                 : tr("Nothing was exported: none of these documents has read fields.");
        st.updateFieldTable(
            [&](auto& f) { f.belegMeldung = std::make_pair(text.toStdString(), std::optional<std::string>()); });
    } else if (const auto* fehler = std::get_if<ExportFehler>(&outcome)) {
        st.updateFieldTable(
            [&](auto& f) { f.belegMeldung = std::make_pair(fehler->beschreibung, std::optional<std::string>()); });
        // Emitted after the state update, so a receiver that looks at the state already finds the
        // message there.
        Q_EMIT exportFailed(q(fehler->beschreibung));
    }
}

AlertTexts KnowledgeBaseDialogs::exportSuccessTexts(const BelegExportErfolg& success) {
    // The file name is filled in last. Each arg replaces the lowest marker still in the text, so a
    // name that itself contains "%1" would be altered by an arg that came after it.
    QString message =
        pluralForm(success.zeilen, tr("%1 row saved to \u201C%2\u201D."), tr("%1 rows saved to \u201C%2\u201D."))
            .arg(success.zeilen)
            .arg(q(success.url.filename().string()));
    // Set when files were copied along with the table. Files not found are mentioned only in here,
    // so without a folder the message is the single sentence about the rows.
    if (success.dateienOrdner) {
        message += QLatin1Char('\n') + tr("%1 copied to \u201C%2\u201D.")
                                           .arg(counted(success.kopiert, tr("file"), tr("files")))
                                           .arg(q(success.dateienOrdner->filename().string()));
        if (success.fehlend >= 1)
            message += QLatin1Char(' ') + pluralForm(success.fehlend,
                                                     tr("%1 file was not found and is missing in the folder."),
                                                     tr("%1 files were not found and are missing in the folder."))
                                              .arg(success.fehlend);
    }
    // The third text is empty because there is nothing to confirm; "OK" stands where the other
    // alerts have "Cancel".
    return {tr("Export saved"), message, QString(), tr("OK")};
}

void KnowledgeBaseDialogs::openExportSuccess() {
    // A reference into the state, so the file has to be handed over before closeExportSuccess
    // resets the entry it points into.
    const auto& success = window_.state().fieldTable().belegExportErfolg;
    if (success) env_.openFile(success->url);
    closeExportSuccess();
}

void KnowledgeBaseDialogs::showExportSuccess() {
    const auto& success = window_.state().fieldTable().belegExportErfolg;
    if (success) {
        // The table comes first and the folder second. env_.reveal works from the back, which
        // leaves the table selected.
        std::vector<fs::path> files{success->url};
        if (success->dateienOrdner) files.push_back(*success->dateienOrdner);
        env_.reveal(files);
    }
    closeExportSuccess();
}

void KnowledgeBaseDialogs::closeExportSuccess() {
    window_.state().updateFieldTable([](auto& f) { f.belegExportErfolg.reset(); });
}

// ---- Field sets and document types ----

void KnowledgeBaseDialogs::feldsatzProposed(const Feldsatz& feldsatz) {
    // Raises the proposal as a draft, from a copy taken now. Nothing is stored or assigned until
    // feldsatzSaved.
    env_.later(std::chrono::milliseconds(300), [this, alive = alive_, feldsatz] {
        if (!*alive) return;
        window_.state().updateFieldTable([&](auto& f) { f.feldsatzEntwurf = FeldsatzEntwurf{feldsatz}; });
    });
}

QString KnowledgeBaseDialogs::feldsatzHint() {
    return tr(
        "Proposal from your documents \u2013 review, adjust and save. The set is then assigned to this "
        "knowledge store.");
}

void KnowledgeBaseDialogs::feldsatzSaved(const Feldsatz& feldsatz) {
    // Saved first and then loaded back, so the window's list is what the settings hold and not a
    // copy patched by hand. The assignment comes last, when the list already contains the set
    // whose id it passes.
    FeldsatzStore::speichern(feldsatz, window_.settings());
    auto saetze = FeldsatzStore::load(window_.settings());
    window_.state().updateFieldTable([&](auto& f) { f.feldsaetze = std::move(saetze); });
    if (hooks_.feldsatzZuordnen) hooks_.feldsatzZuordnen(feldsatz.id);
}

// Prepares a proposal as text for editing. Strings are taken as they are, without quotes, and
// other values as their JSON text: 12.5 becomes "12.5" and true becomes "true". A missing document
// type becomes an empty string.
std::pair<std::map<std::string, std::string>, std::string> KnowledgeBaseDialogs::dokumenttypInputs(
    const BelegTypVorschlag& vorschlag) {
    std::map<std::string, std::string> felder;
    // Needs a name of its own: items() only refers to the object it is called on, and a temporary
    // made in the loop header would be gone while the loop still reads it.
    const nlohmann::json werte = vorschlag.satz.felder();
    for (const auto& [key, value] : werte.items())
        felder[key] = value.is_string() ? value.get<std::string>() : value.dump();
    return {felder, vorschlag.satz.dokumenttyp.value_or("")};
}

// ---- Renaming with the model ----

bool KnowledgeBaseDialogs::schonBenannt(const KBDocument& document) {
    // Judged from the file name alone, each time it is asked: a name counts as given when
    // ausDateiname can read fields out of it. No mark is stored, so a rename changes the answer at
    // once.
    return Belegfelder::ausDateiname(document.filename).has_value();
}

// Starts the renaming at once when no chosen file has such a name yet, and otherwise raises a
// question first. The question keeps the whole selection beside the named part, so either answer
// can be carried out from it later.
void KnowledgeBaseDialogs::requestAiRename(const std::vector<KBDocument>& auswahl) {
    std::vector<KBDocument> alreadyNamed;
    for (const auto& d : auswahl)
        if (schonBenannt(d)) alreadyNamed.push_back(d);
    if (alreadyNamed.empty()) {
        if (hooks_.kiUmbenennenStarten) hooks_.kiUmbenennenStarten(auswahl);
        return;
    }
    window_.state().updatePanel([&](auto& p) { p.kiUmbenennenFrage = KiUmbenennenFrage{auswahl, alreadyNamed}; });
}

AlertTexts KnowledgeBaseDialogs::kiUmbenennenTexts() const {
    const auto& frage = window_.state().panel().kiUmbenennenFrage;
    // Without an open question both counts are 0, so the texts can be built at any time. With five
    // files chosen and two already named, the title says 2 of 5.
    const int alreadyNamed = frage ? static_cast<int>(frage->schonBenannt.size()) : 0;
    const int alle = frage ? static_cast<int>(frage->alle.size()) : 0;
    return {tr("%1 of %2 files already carry a name in the form \u201CDate - Type - Details\u201D.")
                .arg(alreadyNamed)
                .arg(alle),
            tr("Renaming again costs one model call per file and may change names you already know."), QString(),
            tr("Cancel")};
}

// Gives the number of files the answer "only the others" would rename. Five files with two already
// named give 3; when all five are named the result is nullopt and not 0, so there is no such
// answer to offer.
std::optional<int> KnowledgeBaseDialogs::kiUmbenennenOthers() const {
    const auto& frage = window_.state().panel().kiUmbenennenFrage;
    if (!frage) return std::nullopt;
    const auto andere =
        std::count_if(frage->alle.begin(), frage->alle.end(), [](const KBDocument& d) { return !schonBenannt(d); });
    if (andere == 0) return std::nullopt;
    return static_cast<int>(andere);
}

void KnowledgeBaseDialogs::kiUmbenennenOnlyOthers() {
    // A copy and not a reference, since the next call clears the question in the state. Clearing
    // comes before the hook, so anything the hook puts in the state stays there.
    const auto frage = window_.state().panel().kiUmbenennenFrage;
    cancelAiRename();
    if (!frage) return;
    std::vector<KBDocument> andere;
    // Tests the names afresh with the rule that kiUmbenennenOthers counts by, so the number
    // offered and the files renamed agree.
    for (const auto& d : frage->alle)
        if (!schonBenannt(d)) andere.push_back(d);
    if (!andere.empty() && hooks_.kiUmbenennenStarten) hooks_.kiUmbenennenStarten(andere);
}

// Passes on the full selection, the files already named included. As above, the question is
// copied, cleared and then acted on.
void KnowledgeBaseDialogs::aiRenameAll() {
    const auto frage = window_.state().panel().kiUmbenennenFrage;
    cancelAiRename();
    if (frage && hooks_.kiUmbenennenStarten) hooks_.kiUmbenennenStarten(frage->alle);
}

void KnowledgeBaseDialogs::cancelAiRename() {
    window_.state().updatePanel([](auto& p) { p.kiUmbenennenFrage.reset(); });
}

// ---- Removal confirmations ----

AlertTexts KnowledgeBaseDialogs::singleDeleteTexts() const {
    const auto& doc = window_.state().dialogs().pendingDelete;
    const QString name = doc ? shownName(doc->filename) : QString();
    // A project with a folder holds the files themselves, so removal means the Trash; without one
    // only the entry goes and the original stays. The wording has to follow this difference,
    // because it tells the user whether a file is touched.
    if (window_.projectHasFolder())
        return {tr("Move to Trash?"),
                tr("The file \u201C%1\u201D is moved to the Trash, together with its index entries, tags and notes. "
                   "You can get it back from the Trash.")
                    .arg(name),
                tr("Move to Trash"), tr("Cancel")};
    return {tr("Remove from document store?"),
            tr("\"%1\" and its index entries will be removed. The original file is not affected.").arg(name),
            tr("Remove"), tr("Cancel")};
}

AlertTexts KnowledgeBaseDialogs::deleteManyTexts() const {
    // Only the number is shown, not the names. It comes from the same list that
    // deleteManyConfirmed works through.
    const int n = static_cast<int>(window_.state().dialogs().pendingDeleteDocs.size());
    if (window_.projectHasFolder())
        return {pluralForm(n, tr("Move %1 file to the Trash?"), tr("Move %1 files to the Trash?")).arg(n),
                pluralForm(n,
                           tr("%1 file is moved to the Trash, together with its index entries, tags and notes. You "
                              "can get it back from the Trash."),
                           tr("%1 files are moved to the Trash, together with their index entries, tags and notes. "
                              "You can get them back from the Trash."))
                    .arg(n),
                tr("Move to Trash"), tr("Cancel")};
    return {pluralForm(n, tr("Remove %1 document from the document store?"),
                       tr("Remove %1 documents from the document store?"))
                .arg(n),
            pluralForm(n, tr("%1 document and its index entries will be removed. The original file is not affected."),
                       tr("%1 documents and their index entries will be removed. The original files are not "
                          "affected."))
                .arg(n),
            tr("Remove"), tr("Cancel")};
}

void KnowledgeBaseDialogs::singleDeleteConfirmed() {
    // Copied before the cancel below empties the state. Clearing first also means that a second
    // confirmation finds nothing to delete.
    const auto doc = window_.state().dialogs().pendingDelete;
    singleDeleteCancelled();
    if (!doc) return;
    // The task takes its own copy of the delete function and the id, because it may outlive this
    // object. A single deletion refreshes the lists straight away.
    runOnWorker([del = env_.deleteDocument, id = doc->id] { del(id, true); });
}

void KnowledgeBaseDialogs::deleteManyConfirmed() {
    const auto docs = window_.state().dialogs().pendingDeleteDocs;
    deleteManyCancelled();
    // An empty list starts no task, so running_ does not rise for nothing.
    if (docs.empty()) return;
    // One task: each deletion ends before the next begins.
    runOnWorker([del = env_.deleteDocument, docs] { deleteInTurn(del, docs); });
}

// Deletes in the order of the list and asks for a refresh after each hundredth document and after
// the last. 250 documents refresh after 100, 200 and 250; exactly 100 refresh once, as both
// conditions meet on the same document. It is given everything it needs and can therefore run on
// the worker.
void KnowledgeBaseDialogs::deleteInTurn(const std::function<void(const std::string& id, bool refresh)>& del,
                                        const std::vector<KBDocument>& docs) {
    // A refresh reads every document of the stores, so one after each of thousands of deletions
    // would take hours: the lists follow every so many documents, and after the last.
    for (std::size_t i = 0; i < docs.size(); ++i)
        del(docs[i].id, i + 1 == docs.size() || (i + 1) % deletionsPerRefresh == 0);
}

void KnowledgeBaseDialogs::singleDeleteCancelled() {
    window_.state().updateDialogs([](auto& d) { d.pendingDelete.reset(); });
}

void KnowledgeBaseDialogs::deleteManyCancelled() {
    window_.state().updateDialogs([](auto& d) { d.pendingDeleteDocs.clear(); });
}

// ---- Drop notice, store sheets ----

AlertTexts KnowledgeBaseDialogs::dropHintTexts(const std::optional<std::string>& hinweis) {
    return {tr("Added to the knowledge store"), q(hinweis.value_or("")), QString(), tr("OK")};
}

void KnowledgeBaseDialogs::dropHintClosed() {
    window_.state().updateDialogs([](auto& d) { d.smartDropHinweis.reset(); });
}

void KnowledgeBaseDialogs::cleanupFinished() {
    window_.manager().refresh();
}

// Prefills a smart folder with the window's project and current search text. Nothing is stored
// here: saving goes through smartFolderSpeichern, which hands on the name, query and colour.
KBSmartSearch KnowledgeBaseDialogs::newSmartFolder() const {
    KBSmartSearch search;
    search.id = KnowledgeBaseStore::makeUUID();
    search.projectId = window_.projectId();
    search.query = window_.state().search().searchQuery;
    search.createdAt = std::chrono::system_clock::now();
    return search;
}

void KnowledgeBaseDialogs::smartFolderSpeichern(const std::string& name, const std::string& query,
                                                const std::optional<std::string>& colorHex) {
    window_.manager().addSmartSearch(name, query, window_.projectId(), colorHex);
}

void KnowledgeBaseDialogs::qaSpeichern(const std::string& question, const std::string& answer) {
    // The project id is captured at the moment of saving, so the pair lands in the right project
    // even if the window changes to another one before the worker gets to it.
    runOnWorker([&manager = window_.manager(), question, answer, projectId = window_.projectId()] {
        manager.addQA(question, answer, projectId);
    });
}

// ---- Document sheets ----

std::string KnowledgeBaseDialogs::notizAnfang(const KBDocument& document) const {
    // Reads the notes the window has already loaded, not the store. A document without a note
    // gives an empty string.
    const auto& notes = window_.scope().notesByDoc();
    auto found = notes.find(document.id);
    return found == notes.end() ? std::string() : found->second;
}

std::optional<KBDeadline> KnowledgeBaseDialogs::initialDeadline(const KBDocument& document) const {
    const auto& deadlines = window_.scope().deadlinesByDoc();
    auto found = deadlines.find(document.id);
    // nullopt tells the caller that the document has no deadline yet.
    if (found == deadlines.end()) return std::nullopt;
    return found->second;
}

std::pair<std::string, std::optional<std::string>> KnowledgeBaseDialogs::crawlInputs(const CrawlTarget& t) const {
    return {window_.projectId(), t.url};
}

void KnowledgeBaseDialogs::newTag(const std::string& name, const std::optional<std::string>& colorHex) {
    // Copied before the reset below. A tag is made only together with a document to carry it;
    // without one nothing is created, but the request is still cleared.
    const auto docId = window_.state().dialogs().newTagDocId;
    if (docId) window_.manager().addTag(name, colorHex, *docId);
    window_.state().updateDialogs([](auto& d) { d.newTagDocId.reset(); });
}

void KnowledgeBaseDialogs::deliveryRead(const std::string& documentId) {
    env_.markRead(documentId);
}

// ---- Folders ----

void KnowledgeBaseDialogs::saveFolder(const std::string& name, const std::optional<std::string>& icon,
                                      const std::optional<std::string>& colorHex) {
    const auto target = window_.state().dialogs().folderSheetTarget;
    if (!target) return;
    KnowledgeBaseManager& manager = window_.manager();
    // One sheet serves both cases. A rename goes to the manager with the entered values and ends
    // here; the steps below are for a new folder.
    if (target->renaming) {
        manager.updateFolder(*target->renaming, name, icon, colorHex);
        return;
    }
    // A blank name is dropped without a message, whereas a refused one is explained through
    // lastError.
    if (givenname::isBlank(name)) return;
    // One path component, or the directory would land outside the store's folder tree.
    const bool bound = manager.projectFolders().folderURL(window_.projectId()).has_value();
    const auto verdict = givenname::judge(name, "name", givenname::NameKind::folder, bound);
    if (verdict.refused()) {
        manager.lastError.set(verdict.shownRefusal);
        return;
    }
    // From here on the judged name counts, not the typed one: the row, the directory and the
    // messages all use it.
    const std::string& clean = verdict.name;
    KBFolder folder;
    folder.id = KnowledgeBaseStore::makeUUID();
    folder.projectId = window_.projectId();
    folder.parentId = target->parentId;
    folder.name = clean;
    folder.createdAt = std::chrono::system_clock::now();
    folder.icon = icon;
    folder.colorHex = colorHex;
    // A copy for the worker, which must not read the window's scope while the window may be
    // changing it.
    auto folders = window_.scope().folders();
    // work and done are separate functions without a return value, so results travel in these two
    // shared objects. The worker writes them before done is posted, and done reads them
    // afterwards, so no lock is needed.
    auto created = std::make_shared<bool>(false);
    auto refused = std::make_shared<std::optional<std::string>>();
    // Makes the row first and the directory second, and takes the row out again if the directory
    // fails. The lambda is mutable because it adds to its own copy of the folder list.
    runOnWorker(
        [&manager, folder, checked = *verdict.checked, folders, created, refused]() mutable {
            const std::string named = "The folder \u201C" + givenname::shownForm(folder.name) + "\u201D";
            // The parent takes its turn: one being deleted refuses the subfolder.
            KnowledgeBaseManager::FolderTurn parentHeld;
            // Row and directory are made before a folder pass looks at either.
            const auto making = manager.folderMaking(folder.projectId);
            try {
                // Assigned to a variable declared outside the try block, so the parent's turn is
                // held until the directory exists and not just until the row is written. A throw
                // here ends in the catch below, before anything is made.
                parentHeld = manager.folderTurn(folder.projectId, {folder.parentId});
                const auto written = manager.store().writeFolderChecked(folder, checked);
                // Name and parent are judged by the store as it writes, not from the window's
                // list, which may be out of date by now.
                if (written == KnowledgeBaseStore::FolderWrite::nameTaken)
                    *refused = KnowledgeBaseStore::folderNameTaken(folder.name);
                if (written == KnowledgeBaseStore::FolderWrite::unknownParent)
                    *refused = named + " was not made: " + KnowledgeBaseStore::folderGone().what();
                // Any result but written stops here, before the disk is touched and with created
                // still false.
                if (written != KnowledgeBaseStore::FolderWrite::written) return;
            } catch (const std::exception& e) {
                // A full disk, a refusing database: nothing was made, and the user is told why.
                *refused = named + " was not made: " + e.what();
                return;
            }
            // The list was copied before this folder existed. With the folder added, diskURL is
            // given a list that contains the one it is asked about.
            folders.push_back(folder);
            // Without a path there is no directory to make, and the row alone is the whole folder.
            if (auto dir = manager.projectFolders().diskURL(folder, folders)) {
                if (auto failed = folderdirectories::make(*dir, folder, manager.store())) {
                    // A bound store's folder is a folder on disk: without it the row goes again.
                    *refused = named + " was not made: " + *failed + ".";
                    try {
                        manager.store().deleteFolder(folder.id);
                    } catch (const std::exception&) {
                        // The next pass over the bound folder takes out what the disk does not have.
                    }
                    // Read again on failure too, so the lists do not go on showing a row that has
                    // just been taken out.
                    manager.refreshNow();
                    return;
                }
            }
            *created = true;
            manager.refreshNow();
        },
        [this, folder, created, refused] {
            // Back on the main executor, where the manager's error and the window's state may be
            // set. The project is set before the sentence, so whoever reacts to the sentence finds
            // the project it belongs to.
            if (*refused) {
                window_.manager().lastErrorProjectId = folder.projectId;
                window_.manager().lastError.set(**refused);
            }
            // A folder that was not made is neither announced to the cloud sync nor expanded.
            if (!*created) return;
            env_.folderChanged(folder.id, folder.projectId, false);
            window_.state().updateSelection([&](auto& s) {
                s.expandedFolders.insert(folder.id);
                // The parent is opened as well, or the new folder would stay hidden inside it.
                // Folders further up are left as they are.
                if (folder.parentId) s.expandedFolders.insert(*folder.parentId);
            });
        });
}

// Returns a reference either into the scope or into the memo, good only until the scope changes or
// the filter is computed again; sharedFiltered gives a hold that lasts longer. The memo is written
// from const methods without a lock, so the callers belong on one thread.
const std::vector<KBDocument>& KnowledgeBaseDialogs::filteredDocuments() const {
    const auto& search = window_.state().search();
    const auto& scope = window_.scope();
    // Every row, count and move reads this list: a large store is filtered once per change.
    auto& memo = filtered_;
    const bool smart = window_.smartSearch().has_value();
    // Everything that shapes the result is compared here, and a new filter criterion has to be
    // added too, or old lists would be returned. The smart folder's ids matter only while one is
    // active. The project id is not compared, so the generation has to change along with the
    // project.
    if (memo.generation == window_.scopeGeneration() && memo.smartFolder == smart &&
        memo.deadlineFilterActive == search.deadlineFilterActive && memo.selectedTagIds == search.selectedTagIds &&
        (!smart || memo.smartScopeIds == search.smartScopeIds))
        return memo.whole ? scope.documents().list() : memo.documents.list();
    memo.generation = window_.scopeGeneration();
    // Has to fall together with the main list, or countedDocuments would go on returning the count
    // list of the previous filter.
    memo.countedReady = false;
    memo.counted.clear();
    memo.smartFolder = smart;
    memo.deadlineFilterActive = search.deadlineFilterActive;
    memo.selectedTagIds = search.selectedTagIds;
    memo.smartScopeIds = search.smartScopeIds;
    const auto& documents = scope.documents();
    const auto places = KBBrowser::filteredPlaces(
        {documents, scope.tagsByDoc(), scope.deadlinesByDoc(), smart, search.smartScopeIds, search.deadlineFilterActive,
         search.selectedTagIds, window_.projectId() == KnowledgeBaseViewModel::allProjectsID});
    // A filter that keeps every document lists them as the scope holds them, not a copy.
    memo.whole = places.size() == documents.size();
    // Lets go of the previous list, which would otherwise be kept in memory while the scope's own
    // list is being returned.
    memo.documents = {};
    if (memo.whole) return documents;
    std::vector<KBDocument> kept;
    kept.reserve(places.size());
    // The places are indexes into the scope's documents, so the result keeps the order in which
    // filteredPlaces gave them.
    for (const std::size_t i : places) kept.push_back(documents[i]);
    memo.documents = std::move(kept);
    return memo.documents;
}

// The filtered list without its missing documents, worked out at most once per filter result. When
// nothing is missing the filtered list itself is returned, so the usual case makes no copy.
const std::vector<KBDocument>& KnowledgeBaseDialogs::countedDocuments() const {
    // Has to be called before the memo is looked at, since it may refill the memo and reset
    // countedReady.
    const auto& filtered = filteredDocuments();
    auto& memo = filtered_;
    if (!memo.countedReady) {
        memo.countedReady = true;
        memo.countedWhole = KBBrowser::nothingMissing(filtered);
        memo.counted = memo.countedWhole ? std::vector<KBDocument>{} : KBBrowser::withoutMissing(filtered);
    }
    return memo.countedWhole ? filtered : memo.counted;
}

// Recognises a list by its address, not its contents: the caller has to pass the very reference
// that filteredDocuments returned. A copy gives nullptr, and so does the reduced list of
// countedDocuments. The shared pointer keeps the list alive after the memo moves on.
std::shared_ptr<const std::vector<KBDocument>> KnowledgeBaseDialogs::sharedFiltered(
    const std::vector<KBDocument>& documents) const {
    if (&documents == &window_.scope().documents().list()) return window_.scope().documents().shared();
    if (&documents == &filtered_.documents.list()) return filtered_.documents.shared();
    return nullptr;
}

// Adds up a folder and everything below it under the current filter, leaving out missing
// documents. Two documents in the folder, three in a child and one in a grandchild give 6.
int KnowledgeBaseDialogs::recursiveDocumentCount(const std::string& folderId) const {
    const auto& filtered = countedDocuments();
    const auto& folders = window_.scope().folders();
    const bool hasFolder = window_.projectHasFolder();
    std::set<std::string> visited;
    // Held in a std::function so that the lambda can call itself by name. With a stored cycle of A
    // in B and B in A, the second visit to A adds 0 and the recursion ends.
    std::function<int(const std::string&)> count = [&](const std::string& id) {
        if (!visited.insert(id).second) return 0;  // a stored parent cycle counts once
        int n = static_cast<int>(KBBrowser::documentsIn(filtered, id, hasFolder).size());
        for (const auto& child : KBBrowser::childFolders(folders, id, {})) n += count(child.id);
        return n;
    };
    return count(folderId);
}

// Counts for the deletion warning, from the whole scope and regardless of the filter, since a
// deletion does not stop at what is shown. If the filter shows one of ten documents,
// recursiveDocumentCount says 1 and this says 10. Documents without a folder are not counted.
int KnowledgeBaseDialogs::documentsRemovedWith(const std::string& folderId) const {
    const auto ids = KBFolder::subtree(folderId, window_.scope().folders());
    // Turned into a set because every document of the scope is looked up in it.
    const std::set<std::string> tree(ids.begin(), ids.end());
    const auto& docs = window_.scope().documents();
    return static_cast<int>(std::count_if(docs.begin(), docs.end(),
                                          [&](const KBDocument& d) { return d.folderId && tree.count(*d.folderId); }));
}

AlertTexts KnowledgeBaseDialogs::deleteFolderTexts() const {
    const auto& folder = window_.state().dialogs().folderToDelete;
    QString name;
    int documents = 0;
    int subfolders = 0;
    if (folder) {
        name = shownName(folder->name);
        documents = documentsRemovedWith(folder->id);
        // The subtree includes the folder itself, which is not its own subfolder: a folder with
        // three folders below it gives 4 - 1 = 3.
        subfolders = static_cast<int>(KBFolder::subtree(folder->id, window_.scope().folders()).size()) - 1;
    }
    return {tr("Delete folder?"),
            tr("\"%1\" and EVERYTHING inside will be removed from the knowledge store files: %2 and %3. The chat loses "
               "their contents too.")
                .arg(name)
                .arg(counted(documents, tr("document"), tr("documents")))
                .arg(counted(subfolders, tr("subfolder"), tr("subfolders"))),
            tr("Delete Folder"), tr("Cancel")};
}

void KnowledgeBaseDialogs::deleteFolderConfirmed() {
    const auto folder = window_.state().dialogs().folderToDelete;
    // Calls the manager directly and not through runOnWorker, so this deletion is not counted in
    // running_. The folder is a copy, which keeps it valid whatever happens to the state during
    // the call.
    if (folder) window_.manager().deleteFolderRecursive(*folder);
    deleteFolderCancelled();
}

void KnowledgeBaseDialogs::deleteFolderCancelled() {
    window_.state().updateDialogs([](auto& d) { d.folderToDelete.reset(); });
}

}  // namespace kelvane
