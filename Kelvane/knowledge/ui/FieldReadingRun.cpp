/*
 * Reads the fields of a chosen list of documents on a worker and brings progress and result back
 * to the window's state through the main executor. The object that starten puts in lauf_ is both
 * the stop switch and the identity of a run: step and fertig drop whatever comes from a run that
 * is no longer the current one. Stopping is a request, so the run stays current until its fertig
 * has arrived. The worker itself changes no window state, and its callbacks look at the shared
 * alive_ flag before they use this object.
 */
#include "Kelvane/knowledge/ui/FieldReadingRun.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/receipts/BelegExportAusfuehren.h"
#include "Kelvane/receipts/ui/AuswertungFenster.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/ui/QtClipboard.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/Executors.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <utility>

namespace kelvane {

// Fills the environment with its defaults; an entry replaced through environment() takes effect
// from the next start, since a run copies its reader and both logs when it begins.
FieldReadingRun::FieldReadingRun(KnowledgeBaseViewModel& window)
    : window_(window), emptyIndex_(std::make_unique<BelegdatenIndex>(window.settings())) {
    env_.auslesen = [](const KBDocument& d, RequestContext& context) { return Belegdaten::auslesen(d, context); };
    // The run's worker may still be reporting when the window has closed: these outlive it.
    env_.log = [&log = window.manager().log()](const std::string& text, LogLevel level) { log.log(text, level); };
    env_.debug = [&debugLog = window.debugLog()](const std::string& tag, const std::string& text) {
        debugLog.append(tag, text);
    };
    env_.exportieren = [&window](
                           BelegExport::Form form, const std::vector<BelegBlatt::Zeile>& zeilen,
                           const std::vector<BelegBlatt::Spalte>& spalten, const std::string& titel,
                           const std::function<std::optional<std::filesystem::path>(const KBDocument&)>& dateiFuer)
        -> std::optional<KnowledgeBaseRecords::BelegExportErfolg> {
        // Made at the first export and then shared by the exports of all windows.
        static QtClipboard clipboard;
        // A named local, because its address is handed to the export and has to stay valid for the
        // whole call.
        const BelegExport::DateiFuer copies = dateiFuer;
        const auto r =
            BelegExport::ausfuehren(form, zeilen, spalten, titel, &copies, window.manager().log(), &clipboard);
        if (!r) return std::nullopt;
        return KnowledgeBaseRecords::BelegExportErfolg{r->url, r->dateienOrdner, r->kopiert, r->fehlend, 0};
    };
    env_.evaluation = [](const BelegDatenbasis& basis, const QString& titel, bool diagramm) {
        AuswertungFenster::oeffnen(
            basis, titel,
            diagramm ? AuswertungViewModel::Darstellung::diagramm : AuswertungViewModel::Darstellung::pivot);
    };
}

// Callbacks already queued hold their own reference to the flag, find it false and leave this
// object alone. The flag is a plain bool, so destruction belongs on the thread that runs those
// callbacks.
FieldReadingRun::~FieldReadingRun() {
    *alive_ = false;
    if (lauf_) lauf_->stop.request_stop();
}

std::optional<Feldsatz> FieldReadingRun::aktuellerFeldsatz() const {
    return KBBrowser::aktuellerFeldsatz(window_.state().fieldTable().feldsaetze, window_.projectId(),
                                        window_.settings());
}

KBBrowser::BelegContext FieldReadingRun::situation() const {
    const BelegdatenIndex* index = window_.belegIndex();
    return {index ? *index : *emptyIndex_, aktuellerFeldsatz(), window_.settings()};
}

void FieldReadingRun::starten(const std::vector<KBDocument>& dokumente, bool erneut) {
    // Chosen before the old run is stopped: a request that selects nothing leaves a run in
    // progress untouched.
    auto auswahl = KBBrowser::readOutSelection(dokumente, erneut, situation());
    if (auswahl.empty()) return;
    // Two runs would read and report at once, and the older one could no longer be stopped.
    if (lauf_) lauf_->stop.request_stop();
    // Worker and callbacks share ownership, so the address cannot be reused while a late callback
    // of this run is waiting, and comparing pointers is enough to tell runs apart.
    auto lauf = std::make_shared<Lauf>();
    lauf_ = lauf;
    const int n = static_cast<int>(auswahl.size());
    window_.state().updateFieldTable([&](auto& f) {
        f.belegAuslesen = std::make_pair(0, n);
        f.belegAuslesenAufgabe = TaskHandle{};
    });
    Executor& executor = env_.executor ? *env_.executor : ThreadPool::shared();
    // Reader, logs and documents travel by value because the window may close during the run; this
    // is only passed on to the callbacks, which check alive first.
    executor.post([this, alive = alive_, lauf, auswahl = std::move(auswahl), n, leser = env_.auslesen, log = env_.log,
                   debug = env_.debug] {
        const std::stop_token stop = lauf->stop.get_token();
        std::vector<SkippedItem> failed;
        std::vector<SkippedItem> skipped;
        bool readThrough = true;
        for (int i = 0; i < n; ++i) {
            if (stop.stop_requested()) {
                readThrough = false;
                break;
            }
            // Posted before the document is read, so i is the number already dealt with: three
            // documents give 0, 1 and 2.
            MainExecutor::shared().post([this, alive, lauf, i, n] {
                if (*alive) step(lauf, i, n);
            });
            const KBDocument& dokument = auswahl[static_cast<std::size_t>(i)];
            // A fresh context for each document carries the run's stop token, which lets a stop
            // reach into a reading that has already begun.
            RequestContext context;
            context.stop = stop;
            std::exception_ptr fehler;
            try {
                leser(dokument, context);
            } catch (...) {
                fehler = std::current_exception();
            }
            const auto outcome = KBBrowser::readingOutcome(fehler);
            if (outcome == KBBrowser::ReadingOutcome::abgebrochen) {
                readThrough = false;
                break;
            }
            // A skip is no failure: the closing list gets the file without a reason, and the
            // exception is rethrown just to fetch its name for the debug log.
            if (outcome == KBBrowser::ReadingOutcome::skipped) {
                skipped.push_back({shownName(dokument.filename).toStdString(), {}});
                std::optional<std::string> name;
                try {
                    std::rethrow_exception(fehler);
                } catch (const Belegdaten::Fehler& e) {
                    name = e.name();
                }
                debug("BELEG", KBBrowser::skippedText(dokument, name));
            } else if (outcome == KBBrowser::ReadingOutcome::failed) {
                std::string grund;
                try {
                    std::rethrow_exception(fehler);
                } catch (const std::exception& e) {
                    grund = e.what();
                } catch (...) {
                    grund = "Unknown error.";
                }
                failed.push_back({shownName(dokument.filename).toStdString(), grund});
                // Both texts go into one arg call, which replaces the markers in a single pass; a
                // file name containing %2 would otherwise be filled with the reason.
                log(tr("Fields could not be read for %1: %2")
                        .arg(shownName(dokument.filename), QString::fromStdString(grund))
                        .toStdString(),
                    LogLevel::warning);
            }
        }
        // Posted after a stop as well, since fertig is what clears lauf_ and the progress; without
        // it laeuft() would stay true.
        MainExecutor::shared().post(
            [this, alive, lauf, failed = std::move(failed), skipped = std::move(skipped), readThrough] {
                if (*alive) fertig(lauf, failed, skipped, readThrough);
            });
    });
}

void FieldReadingRun::step(const std::shared_ptr<Lauf>& lauf, int i, int n) {
    if (lauf != lauf_) return;
    window_.state().stepFieldReading(i, n);
}

void FieldReadingRun::fertig(const std::shared_ptr<Lauf>& lauf, const std::vector<SkippedItem>& failed,
                             const std::vector<SkippedItem>& skipped, bool readThrough) {
    if (lauf != lauf_) return;  // replaced by a newer run
    lauf_.reset();
    // Failures take precedence: with 2 failed and 3 skipped documents the message speaks of the 2,
    // and the skips are found only in the debug log.
    std::optional<std::string> report;
    if (!failed.empty())
        report = failedText(static_cast<int>(failed.size()), failed).toStdString();
    else if (!skipped.empty())
        report = skippedText(static_cast<int>(skipped.size()), skipped).toStdString();
    window_.state().updateFieldTable([&](auto& f) {
        f.belegAuslesen.reset();
        f.belegAuslesenAufgabe.reset();
        if (report)
            f.belegMeldung = std::make_pair(*report, std::optional<std::string>());
        else if (readThrough && report_ && f.belegMeldung && f.belegMeldung->first == *report_)
            // An earlier run's failures no longer hold once every document read: another
            // message (a saved export) stays.
            f.belegMeldung.reset();
    });
    // A stopped run without failures or skips keeps the remembered text. If run A reports a
    // failure, B is stopped and C reads everything, C still recognises A's message and removes it.
    if (report || readThrough) report_ = report;
}

// Drops the task handle at once but leaves lauf_ and the progress pair for fertig to clear; a
// second call does no harm.
void FieldReadingRun::stopRun() {
    if (lauf_) lauf_->stop.request_stop();
    window_.state().updateFieldTable([](auto& f) {
        if (f.belegAuslesenAufgabe) f.belegAuslesenAufgabe->cancel();
        f.belegAuslesenAufgabe.reset();
    });
}

// The assignment is set before the counter moves and the columns are recomputed, so that both
// follow the new set.
void FieldReadingRun::feldsatzZuordnen(const std::optional<std::string>& feldsatzId) {
    FeldsatzStore::setzeZuordnung(feldsatzId, window_.projectId(), window_.settings());
    window_.state().updateFieldTable([](auto& f) { ++f.feldsatzStand; });
    DocumentListModel::attributSpaltenNeu(window_);
}

QString FieldReadingRun::failedText(int anzahl, const std::vector<SkippedItem>& named) {
    const QString documents = counted(anzahl, tr("document"), tr("documents"));
    if (named.empty()) return tr("%1 could not be read \u2013 see the log.").arg(documents);
    return tr("%1 could not be read: %2 \u2013 see the log.")
        .arg(documents, QString::fromStdString(skippedItemsText(named)));
}

QString FieldReadingRun::skippedText(int anzahl, const std::vector<SkippedItem>& named) {
    const QString documents = counted(anzahl, tr("document"), tr("documents"));
    if (named.empty()) return tr("%1 skipped \u2013 no matching document type.").arg(documents);
    return tr("%1 skipped \u2013 no matching document type: %2.")
        .arg(documents, QString::fromStdString(skippedItemsText(named)));
}

}  // namespace kelvane
