// Rules of a store's settings and expert tabs that need no window: the folder section's
// state, the folder clean-up (its entries, filter, selection and run), the picker values of
// the analysis scope and the retrieval settings, the answer-instruction templates, the
// parent-store ticks and the request-log switch.
#pragma once

#include "Kelvane/knowledge/FolderBindingStatus.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {
class KnowledgeBaseManager;
}

namespace kelvane::KBBrowser {

// ---- Lookups ----

//! The first record of `projects` with this id.
const KBProject* projectRecord(const std::vector<KBProject>& projects, const std::string& projectId);

// ---- Folder section ----

//! Bound exactly when the watcher holds a status with a path; the record's bookmark does not count.
bool folderBound(const std::optional<FolderBindingStatus>& status);

// ---- Folder clean-up ----

enum class CleanupKind { fehlende, duplikate };

struct CleanupEntry {
    std::string id;
    std::string name;
    std::string untertitel;
    bool operator==(const CleanupEntry&) const = default;
};

struct AufraeumZiel {
    CleanupKind art = CleanupKind::fehlende;
    std::vector<CleanupEntry> eintraege;
    //! The kind's case name, "fehlende" or "duplikate": a new sheet per kind.
    std::string id() const;
};

//! The entries the filter shows: spaces and tabs trimmed from both ends; nothing left shows
//! all; else the entries whose name or second line contains the text, ignoring case in the
//! user's locale. The id is not searched. Order kept.
std::vector<CleanupEntry> visibleCleanupEntries(const std::vector<CleanupEntry>& eintraege, const std::string& filter);
//! Whether every shown entry is checked (and at least one is shown).
bool allVisibleSelected(const std::vector<CleanupEntry>& sichtbar, const std::set<std::string>& gewaehlt);
//! "Select All" / "Deselect All" over the shown entries; hidden checked ones stay checked.
void toggleVisible(const std::vector<CleanupEntry>& sichtbar, std::set<std::string>& gewaehlt);
//! The sheet's filter and the help text of its selection button appear from this many entries on.
constexpr std::size_t cleanupFilterThreshold = 11;
//! The list's preferred height: 54 per entry (all of them) plus 24, within 180…520.
int cleanupListHeight(std::size_t eintraege);
//! The checked ids in list order: the run's list, fixed at its start.
std::vector<std::string> cleanupRunList(const std::vector<CleanupEntry>& eintraege,
                                        const std::set<std::string>& gewaehlt);

//! The run: each id in order is deleted (a missing entry as its record only, its file never
//! touched), after each `erledigt` gets the number handled so far; then one refresh and, for
//! missing entries, one pass over the store's folder (`reconcile`). Each entry is decided by the
//! removal rule on its files as they are in its turn; what it keeps is skipped, yet counted; the
//! log and `said` say how many were kept and why, and the answer how many. A failed deletion
//! lands in the manager's lastError. Blocks; off main.
int runCleanup(CleanupKind art, const std::string& projectId, const std::vector<std::string>& ids,
               KnowledgeBaseManager& manager, const std::function<void(const std::string&)>& reconcile,
               const std::function<void(int)>& erledigt, std::string* said = nullptr);

// ---- Analysis scope and retrieval pickers ----

//! The selection of every "App default" choice; never stored.
constexpr std::int64_t appDefaultAuswahl = std::numeric_limits<std::int64_t>::min();
//! The choices after the app default, in order.
const std::vector<std::int64_t>& analysisBudgetWerte();    // 0 automatic, −1 entire document
const std::vector<std::int64_t>& neighborContextValues();  // 0 off
const std::vector<std::int64_t>& topKWerte();
const std::vector<std::int64_t>& minSimilarityPercents();  // 0 off, then percentages
//! The shown selection of a stored integer: the sentinel for none.
std::int64_t pickerAuswahl(const std::optional<std::int64_t>& stored);
//! The stored fraction × 100, rounded half away from zero; the sentinel for none.
std::int64_t minSimilarityAuswahl(const std::optional<double>& stored);
//! What a selection stores: none for the sentinel.
std::optional<std::int64_t> pickerWert(std::int64_t auswahl);
std::optional<double> minSimilarityWert(std::int64_t auswahl);

// ---- Answer instructions ----

enum class InstructionTemplate { briefWithSources, briefNoSources, detailedWithSources, detailedNoSources, clarify };
//! The draft after choosing a template of `table`: the four answer styles replace it, the
//! clarifying question is appended after one line feed (or becomes an empty draft).
std::string draftWithTemplate(const std::string& draft, InstructionTemplate vorlage,
                              const LocalizedDefaultsTable& table);

// ---- Parent stores ----

//! A tick appends the id when absent; an untick removes every occurrence.
std::vector<std::string> toggleParent(std::vector<std::string> list, const std::string& id, bool an);

//! The parent clicks of one window in one queue: each applies to the list the previous click
//! produced until the reload after the last write has been published, and one write runs at
//! a time (a newer list waits for it), so quick clicks never overwrite each other.
class ParentClicks {
public:
    //! The list a click starts from: the pending one while writes are under way, else `published`.
    const std::vector<std::string>& basis(const std::vector<std::string>& published) const;
    //! Applies the click; the list to write now, or none while a write runs (it follows).
    std::optional<std::vector<std::string>> click(const std::vector<std::string>& published, const std::string& id,
                                                  bool an);
    //! A write and its reload have ended; the list still to write, if clicks came meanwhile.
    std::optional<std::vector<std::string>> written();
    bool offen() const { return writing_; }

private:
    std::vector<std::string> liste_;
    bool writing_ = false;
    bool pending_ = false;
};

// ---- Request log ----

//! The record's flag; on without a record.
bool apiLogAn(const std::vector<KBProject>& projects, const std::string& projectId);

}  // namespace kelvane::KBBrowser
