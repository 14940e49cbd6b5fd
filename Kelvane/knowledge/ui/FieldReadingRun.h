// The window's field reading (QtCore): which documents a run reads, one run at a time on the
// thread pool reading them one after another, each step handed to the GUI thread in order,
// the stop, the counts and the closing message; and the assignment of a field set to the
// window's store. One per window, owned by its view-model; the footer, the check sheet and
// the store's field-set settings start and stop runs here.
#pragma once

#include "Kelvane/knowledge/browser/FieldReading.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/BelegPivot.h"
#include "KelvaneCore/receipts/export/BelegExport.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SkippedItems.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane {

class Executor;
class KnowledgeBaseViewModel;

class FieldReadingRun final : public QObject {
    Q_OBJECT
public:
    //! What a run reaches outside the window; each has a default for the application.
    struct Environment {
        //! Reads one document; default Belegdaten::auslesen.
        Belegdaten::Leser auslesen;
        //! Where the run works; null: the shared thread pool.
        Executor* executor = nullptr;
        //! Default: the manager's log.
        std::function<void(const std::string&, LogLevel)> log;
        //! Default: the window's debug log.
        std::function<void(const std::string& tag, const std::string& text)> debug;
        //! The field table's export: the clipboard (none) or a saved file (none: the panel was
        //! cancelled); throws why it failed. `dateiFuer` is given only for file copies.
        //! Default: not available in this version yet.
        std::function<std::optional<KnowledgeBaseRecords::BelegExportErfolg>(
            BelegExport::Form form, const std::vector<BelegBlatt::Zeile>& zeilen,
            const std::vector<BelegBlatt::Spalte>& spalten, const std::string& titel,
            const std::function<std::optional<std::filesystem::path>(const KBDocument&)>& dateiFuer)>
            exportieren;
        //! Opens the evaluation window; `diagramm` starts on the chart. Default: the window.
        std::function<void(const BelegDatenbasis& basis, const QString& titel, bool diagramm)> evaluation;
    };

    explicit FieldReadingRun(KnowledgeBaseViewModel& window);
    ~FieldReadingRun() override;

    Environment& environment() { return env_; }

    //! The store's field set as the window knows its sets.
    std::optional<Feldsatz> aktuellerFeldsatz() const;
    //! The window's index (an empty one without) with the current field set.
    KBBrowser::BelegContext situation() const;

    //! Reads the documents (all with `erneut`, else those whose check says so). Nothing to
    //! read changes nothing; a run still going is stopped first and reports nothing more.
    void starten(const std::vector<KBDocument>& dokumente, bool erneut);
    //! Stops the running run before its next document and in its model call.
    void stopRun();
    bool laeuft() const { return static_cast<bool>(lauf_); }

    //! Assigns the set (none: reading by document type) and recomputes the columns.
    void feldsatzZuordnen(const std::optional<std::string>& feldsatzId);

    //! The closing message; `named` are the documents (the first few named, with why).
    static QString failedText(int anzahl, const std::vector<SkippedItem>& named = {});
    static QString skippedText(int anzahl, const std::vector<SkippedItem>& named = {});

private:
    struct Lauf {
        std::stop_source stop;
    };
    void step(const std::shared_ptr<Lauf>& lauf, int i, int n);
    void fertig(const std::shared_ptr<Lauf>& lauf, const std::vector<SkippedItem>& failed,
                const std::vector<SkippedItem>& skipped, bool readThrough);

    KnowledgeBaseViewModel& window_;
    Environment env_;
    std::unique_ptr<BelegdatenIndex> emptyIndex_;
    std::shared_ptr<Lauf> lauf_;
    //! The failures or skips the last run reported, while its message may still stand.
    std::optional<std::string> report_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
