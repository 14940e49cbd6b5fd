// The Requests tab's state for one store (or "all-projects"): the loaded records, the filters,
// the grouping switch, the selection, the detail tab and the note line, with the rows the table
// shows. Loading marks the store's stale open requests once (those no running server holds),
// then reads the newest records; only the newest load is applied. A logged request of this
// store reloads.
//
// QtCore only; lives on the main executor. Reads run on `reader` and come back to the main
// executor through a KeyedTask.
#pragma once

#include "Kelvane/api/APIRequestsRules.h"
#include "Kelvane/ui/KeyedTask.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class Executor;
class KnowledgeBaseStore;
class NotificationCenter;

class APIRequestsViewModel final : public QObject {
    Q_OBJECT
public:
    using Period = APIRequestsRules::Period;
    using Row = APIRequestsRules::Row;
    //! The detail panel's tabs, in the picker's order.
    enum class Einzelreiter { anfrage, roh, antwort, antwortRoh, prompt, daten };

    struct Services {
        //! Default: the shared store.
        KnowledgeBaseStore* store = nullptr;
        //! Default: the shared centre.
        NotificationCenter* notifications = nullptr;
        //! Where the store is read. Default: the shared thread pool.
        Executor* reader = nullptr;
        //! Default: the system clock.
        std::function<Date()> now;
        //! Empty: the user's zone and calendar.
        std::string timeZoneId;
        std::string locale;
        //! Default: the shared manager's store list.
        std::function<std::vector<KBProject>()> projects;
        //! The all-stores recording switch. Default: the request log's setting.
        std::function<bool()> allStoresEnabled;
        //! Requests still being answered in this process. Default: the API server's.
        std::function<std::set<std::string>()> heldOpen;
        //! Stores the all-stores switch; whether the settings file took it. Default: the
        //! standard settings.
        std::function<bool(bool)> setAllStoresEnabled;
        //! Stores a store's switch and tells `written` (main executor) when it is over: none
        //! when stored, else the failure. Default: the shared manager.
        using Written = std::function<void(const std::optional<std::string>& failure)>;
        std::function<void(const std::string& projectId, bool enabled, Written written)> setProjectLogEnabled;
        //! Calls back whenever the recording state may have changed; gives the disconnect.
        //! Default: the manager's store list and the standard settings.
        std::function<std::function<void()>(std::function<void()>)> observeRecording;
    };

    explicit APIRequestsViewModel(std::string projectId, QObject* parent = nullptr);
    APIRequestsViewModel(std::string projectId, Services services, QObject* parent = nullptr);
    ~APIRequestsViewModel() override;

    const std::string& projectId() const { return projectId_; }
    //! A new store id reloads.
    void setProjectId(std::string projectId);

    // ---- State ----

    const std::vector<APIRequestRecord>& records() const { return records_; }
    const std::string& search() const { return filter_.search; }
    const std::string& endpoint() const { return filter_.endpoint; }
    Period period() const { return filter_.period; }
    bool errorsOnly() const { return filter_.errorsOnly; }
    bool groupBySession() const { return groupBySession_; }
    Einzelreiter einzelReiter() const { return einzelReiter_; }
    const std::set<std::string>& selection() const { return selection_; }
    const std::optional<std::string>& exportNote() const { return exportNote_; }
    bool confirmClear() const { return confirmClear_; }
    bool loaded() const { return loaded_; }
    bool aufgeraeumt() const { return aufgeraeumt_; }

    void setSearch(std::string text);
    void setEndpoint(std::string endpoint);
    void setPeriod(Period period);
    void setErrorsOnly(bool on);
    void setGroupBySession(bool on);
    void setEinzelReiter(Einzelreiter tab);
    void setSelection(std::set<std::string> ids);
    void setExportNote(std::optional<std::string> note);
    void setConfirmClear(bool on);

    // ---- Derived ----

    bool aufzeichnung() const;
    std::vector<APIRequestRecord> filtered() const;
    std::vector<Row> rows() const;
    Row row(const APIRequestRecord& record) const;
    //! The one selected request; none for several rows, a thread or a vanished record.
    std::optional<APIRequestRecord> gewaehlt() const;
    std::string betrag(double usd) const;
    const std::string& locale() const { return services_.locale; }
    //! The text beside the recording state.
    std::string aufzeichnungsHinweis() const;
    //! The sentence of the tab's last switch of recording that was not stored, until one is;
    //! null when there is none.
    const std::string* recordingFailure() const;
    //! "3 of 5 requests".
    std::string countLine() const;
    std::size_t laufendAnzahl() const;
    std::size_t fehlerAnzahl() const;
    //! Whether the one selected request has a stored trace.
    bool selectedHasTrace() const;
    //! The record of `ids`' first id, when it has a stored trace (row menu, double click).
    std::optional<APIRequestRecord> traceRecord(const std::set<std::string>& ids) const;

    // ---- Actions ----

    //! Turns recording of this tab off or on; a change that is not stored leaves its sentence
    //! (recordingFailure) and the state shown as stored.
    void aufzeichnungUmschalten();
    //! Writes the filtered requests, each read again with its trace, to `target` off the
    //! GUI thread; the note line tells the outcome.
    void exportJSON(const std::filesystem::path& target);
    //! Deletes every recorded request of the tab's store (rows first, then the files of the
    //! loaded ones) and reloads.
    void clearAll();
    //! The selected request read again (with its trace) as "Copy as JSON" text, handed to
    //! `done` on the main executor; nothing when it is gone.
    void copyJSON(const std::string& id, std::function<void(const std::string& text)> done);

    // ---- Loading ----

    //! Reads the records again (the first time after marking stale requests).
    void reload();

Q_SIGNALS:
    //! Any state above changed.
    void changed();

private:
    void recordingWritten(const std::string& projectId, const std::optional<std::string>& failure);

    std::string projectId_;
    Services services_;
    std::vector<APIRequestRecord> records_;
    APIRequestsRules::Filter filter_;
    bool groupBySession_ = true;
    Einzelreiter einzelReiter_ = Einzelreiter::anfrage;
    std::set<std::string> selection_;
    std::optional<std::string> exportNote_;
    bool confirmClear_ = false;
    bool loaded_ = false;
    bool aufgeraeumt_ = false;
    std::uint64_t loads_ = 0;
    std::uint64_t watch_ = 0;
    std::unique_ptr<KeyedTask> task_;
    std::unique_ptr<KeyedTask> exportTask_;
    std::unique_ptr<KeyedTask> clearTask_;
    std::unique_ptr<KeyedTask> copyTask_;
    std::uint64_t exports_ = 0;
    std::function<void()> unobserve_;
    //! By store id ("all-projects" for the all-stores switch).
    std::map<std::string, std::string> recordingFailures_;
};

}  // namespace kelvane
