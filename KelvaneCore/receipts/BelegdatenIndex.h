// The one observable index of stored receipt records that the views work from: for every
// document handed to it, its record and the record's flattened cells, and the sheet
// columns over all of them. Kept in memory only and rebuilt from the documents after a
// launch. Main executor only, like the views that observe it: no locks.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

//! What the index needs of the vault session: the stores whose vault is open, and a way
//! to hear when that set changes. The application fills it from the real session, so the
//! core does not depend on it.
struct UnlockedStores {
    //! The project ids whose vault is unlocked now.
    std::function<std::set<std::string>()> ids;
    //! Subscribes to changes of that set; returns what unsubscribes.
    std::function<std::function<void()>(std::function<void()>)> observe;
};

class BelegdatenIndex {
public:
    //! The process's one index, created empty on first use.
    static BelegdatenIndex& shared();

    explicit BelegdatenIndex(SettingsStore& settings = SettingsStore::standard());
    ~BelegdatenIndex();
    BelegdatenIndex(const BelegdatenIndex&) = delete;
    BelegdatenIndex& operator=(const BelegdatenIndex&) = delete;

    //! By document id: the stored record of each indexed document that has a valid one.
    const std::map<std::string, Belegdatensatz>& saetze() const { return saetze_; }
    //! By document id: the record's cells (Belegfelder::flacheWerte).
    const std::map<std::string, std::map<std::string, nlohmann::json>>& werte() const { return werte_; }
    const std::vector<BelegBlatt::Spalte>& spalten() const { return spalten_; }
    //! Raised by one whenever the column titles change.
    int stand() const { return stand_; }

    Signal<> saetzeChanged;
    Signal<> werteChanged;
    Signal<> spaltenChanged;
    Signal<> standGeaendert;

    //! Takes the stored records of the documents in; unchanged documents are skipped
    //! without decoding, and the columns are rebuilt once, only when something changed.
    void laden(const std::vector<KBDocument>& dokumente);
    //! Puts a freshly saved record in.
    void aktualisiere(const Belegdatensatz& satz);
    void entferne(const std::string& docId);
    //! Drops everything of one store (its vault was locked).
    void removeStore(const std::string& projectId);
    //! Rebuilds the columns after a title change and raises `stand`.
    void titelGeaendert();
    BelegBlatt::Zeile zeile(const KBDocument& dokument) const;

    //! Follows the vault session: when a store leaves the unlocked set, its records go.
    //! The session must outlive the index (or be let go with an empty one).
    void installHooks(UnlockedStores speicher);

private:
    struct Geprueft {
        std::string signature;
        //! The signature holds the record's text, so it goes with its store.
        std::string projectId;
    };

    void spaltenNeu();

    SettingsStore& settings_;
    std::map<std::string, Belegdatensatz> saetze_;
    std::map<std::string, std::map<std::string, nlohmann::json>> werte_;
    std::vector<BelegBlatt::Spalte> spalten_;
    int stand_ = 0;
    std::map<std::string, Geprueft> geprueft_;

    UnlockedStores speicher_;
    std::set<std::string> unlocked_;
    std::function<void()> unsubscribe_;
};

}  // namespace kelvane
