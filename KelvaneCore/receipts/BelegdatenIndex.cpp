/*
 * Keeps decoded records, their flattened cells and the resulting columns in step, and signals each
 * change to observers. Documents come in through laden, single fresh records through aktualisiere,
 * and both leave a signature behind so that the next laden can skip what it knows. Records, cells
 * and signatures share the document id as key and have to be removed together. Columns are derived
 * from the cells, so spaltenNeu runs after the cells have changed. Once hooked to the vault
 * session, the index drops the data of a store as it leaves the unlocked set.
 */
#include "KelvaneCore/receipts/BelegdatenIndex.h"

#include "KelvaneCore/receipts/Belegfelder.h"

#include <utility>

namespace kelvane {

namespace {

std::string signature(const KBDocument& d) {
    return d.belegJSON.value_or("") + "|" + d.contentHash.value_or("");
}

// Has to build the same text as the overload for documents. That is how laden recognises a record
// aktualisiere has already taken in, provided the document holds the output of json() and the same
// hash.
std::string signature(const Belegdatensatz& s) {
    return s.json() + "|" + s.contentHash.value_or("");
}

}  // namespace

BelegdatenIndex& BelegdatenIndex::shared() {
    static BelegdatenIndex* index = new BelegdatenIndex();  // lives as long as the process
    return *index;
}

BelegdatenIndex::BelegdatenIndex(SettingsStore& settings) : settings_(settings) {}

BelegdatenIndex::~BelegdatenIndex() {
    if (unsubscribe_) unsubscribe_();
}

void BelegdatenIndex::spaltenNeu() {
    std::vector<std::map<std::string, nlohmann::json>> alle;
    alle.reserve(werte_.size());
    for (const auto& [id, w] : werte_) alle.push_back(w);
    spalten_ = Belegfelder::spalten(alle, settings_);
    spaltenChanged.emitNow();
}

void BelegdatenIndex::laden(const std::vector<KBDocument>& dokumente) {
    bool geaendert = false;
    for (const auto& d : dokumente) {
        std::string s = signature(d);
        if (const auto it = geprueft_.find(d.id); it != geprueft_.end() && it->second.signature == s) continue;
        // Remembered before reading: an unreadable text is not decoded again until it changes.
        geprueft_[d.id] = {std::move(s), d.projectId};
        if (auto satz = Belegfelder::gespeichert(d)) {
            werte_[d.id] = Belegfelder::flacheWerte(*satz);
            saetze_[d.id] = std::move(*satz);
            saetzeChanged.emitNow();
            werteChanged.emitNow();
            // The signals above go out per document, but the columns span all records, so their
            // rebuild waits until the loop is done.
            geaendert = true;
        } else if (saetze_.erase(d.id) > 0) {
            werte_.erase(d.id);
            saetzeChanged.emitNow();
            werteChanged.emitNow();
            geaendert = true;
        }
    }
    if (geaendert) spaltenNeu();
}

void BelegdatenIndex::aktualisiere(const Belegdatensatz& satz) {
    saetze_[satz.docId] = satz;
    saetzeChanged.emitNow();
    werte_[satz.docId] = Belegfelder::flacheWerte(satz);
    werteChanged.emitNow();
    geprueft_[satz.docId] = {signature(satz), satz.projectId};
    spaltenNeu();
}

void BelegdatenIndex::entferne(const std::string& docId) {
    saetze_.erase(docId);
    saetzeChanged.emitNow();
    werte_.erase(docId);
    werteChanged.emitNow();
    geprueft_.erase(docId);
    spaltenNeu();
}

void BelegdatenIndex::removeStore(const std::string& projectId) {
    std::set<std::string> ids;
    for (const auto& [id, satz] : saetze_)
        if (satz.projectId == projectId) ids.insert(id);
    // A document without a valid record still has a signature, so both maps are searched for the
    // store's ids.
    for (const auto& [id, g] : geprueft_)
        if (g.projectId == projectId) ids.insert(id);
    if (ids.empty()) return;
    for (const auto& id : ids) {
        saetze_.erase(id);
        werte_.erase(id);
        geprueft_.erase(id);
    }
    saetzeChanged.emitNow();
    werteChanged.emitNow();
    spaltenNeu();
}

void BelegdatenIndex::titelGeaendert() {
    spaltenNeu();
    ++stand_;
    standGeaendert.emitNow();
}

BelegBlatt::Zeile BelegdatenIndex::zeile(const KBDocument& dokument) const {
    BelegBlatt::Zeile z{dokument.id, dokument};
    if (const auto it = saetze_.find(dokument.id); it != saetze_.end()) z.satz = it->second;
    if (const auto it = werte_.find(dokument.id); it != werte_.end()) z.werte = it->second;
    return z;
}

void BelegdatenIndex::installHooks(UnlockedStores speicher) {
    // The old subscription ends before speicher_ is replaced, because its callback reads speicher_
    // and unlocked_.
    if (unsubscribe_) unsubscribe_();
    unsubscribe_ = nullptr;
    speicher_ = std::move(speicher);
    unlocked_ = speicher_.ids ? speicher_.ids() : std::set<std::string>{};
    if (!speicher_.observe) return;
    unsubscribe_ = speicher_.observe([this] {
        const auto jetzt = speicher_.ids ? speicher_.ids() : std::set<std::string>{};
        // The new set is in place before the removals, so a change reported while their signals
        // run is compared with the current state.
        const auto vorher = std::exchange(unlocked_, jetzt);
        for (const auto& id : vorher)
            if (!jetzt.count(id)) removeStore(id);
    });
}

}  // namespace kelvane
