/*
 * Holds the decisions behind a store's settings as functions over plain values, so the window has
 * only to show and store the results. The clean-up goes from the filtered entries through the
 * selection to a fixed list of ids, which runCleanup works off through the manager. Picker values
 * pass through a pair of conversions, with a sentinel standing for no stored value. ParentClicks
 * is the one part with state: a click may hand out a list to write, and the caller reports the end
 * of that write through written() before another list is released.
 */
#include "Kelvane/knowledge/browser/StoreSettingsRules.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/RemovalRule.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace kelvane::KBBrowser {

// The pointer leads into `projects` and is valid only while that vector lives unchanged. Null
// means that no record has the id.
const KBProject* projectRecord(const std::vector<KBProject>& projects, const std::string& projectId) {
    for (const auto& p : projects)
        if (p.id == projectId) return &p;
    return nullptr;
}

bool folderBound(const std::optional<FolderBindingStatus>& status) {
    return status && status->path.has_value();
}

// ---- Folder clean-up ----

std::string AufraeumZiel::id() const {
    return art == CleanupKind::fehlende ? "fehlende" : "duplikate";
}

namespace {

// Filter text and entry text must both pass through here, as the result depends on the user's
// locale: under Turkish rules "I" becomes a dotless "ı".
icu::UnicodeString lowered(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getDefault());
    return u;
}

}  // namespace

std::vector<CleanupEntry> visibleCleanupEntries(const std::vector<CleanupEntry>& eintraege, const std::string& filter) {
    const std::string needle = trimmedEnds(filter, textends::spacesAndTabs);
    // Tested after trimming, so a filter of blanks alone shows everything. Blanks inside the text
    // stay and must match as typed.
    if (needle.empty()) return eintraege;
    const auto wanted = lowered(needle);
    std::vector<CleanupEntry> out;
    for (const auto& e : eintraege)
        if (lowered(e.name).indexOf(wanted) >= 0 || lowered(e.untertitel).indexOf(wanted) >= 0) out.push_back(e);
    return out;
}

bool allVisibleSelected(const std::vector<CleanupEntry>& sichtbar, const std::set<std::string>& gewaehlt) {
    // all_of is true for an empty range, so an empty list needs its own answer.
    if (sichtbar.empty()) return false;
    return std::all_of(sichtbar.begin(), sichtbar.end(), [&](const auto& e) { return gewaehlt.count(e.id) != 0; });
}

void toggleVisible(const std::vector<CleanupEntry>& sichtbar, std::set<std::string>& gewaehlt) {
    // Decided once before the loop, because the loop changes the set it depends on. With two of
    // three entries checked, the first call checks all three and the next one clears them.
    const bool alle = allVisibleSelected(sichtbar, gewaehlt);
    for (const auto& e : sichtbar) {
        if (alle)
            gewaehlt.erase(e.id);
        else
            gewaehlt.insert(e.id);
    }
}

int cleanupListHeight(std::size_t eintraege) {
    // Computed in a wide type and clamped before narrowing to int. Two entries give 132, raised to
    // 180; five give 294; ten give 564, lowered to 520.
    const auto preferred = static_cast<long long>(eintraege) * 54 + 24;
    return static_cast<int>(std::clamp<long long>(preferred, 180, 520));
}

std::vector<std::string> cleanupRunList(const std::vector<CleanupEntry>& eintraege,
                                        const std::set<std::string>& gewaehlt) {
    std::vector<std::string> out;
    // Walks the entries rather than the set, which is sorted by id. A checked id without an entry
    // drops out.
    for (const auto& e : eintraege)
        if (gewaehlt.count(e.id)) out.push_back(e.id);
    return out;
}

int runCleanup(CleanupKind art, const std::string& projectId, const std::vector<std::string>& ids,
               KnowledgeBaseManager& manager, const std::function<void(const std::string&)>& reconcile,
               const std::function<void(int)>& erledigt, std::string* said) {
    const Removal kind = art == CleanupKind::fehlende ? Removal::missingEntry : Removal::duplicateCopy;
    RemovalScope scope;
    scope.projectId = projectId;
    std::map<KeptBecause, int> why;
    int done = 0, skipped = 0;
    for (const auto& id : ids) {
        bool kept = false;
        // Fresh for each id, so the reason for one document can't be counted for the next.
        std::optional<KeptBecause> reason;
        // The callback decides on the document the manager passes in and leaves its reason in
        // `reason`; the manager reports through `kept` whether the entry stayed.
        manager.loescheDokumentNowUnless(
            id, false, art == CleanupKind::fehlende,
            [&](const KBDocument& self) {
                reason = keptBecause(kind, self, manager, scope);
                return reason.has_value();
            },
            kept);
        if (kept) {
            ++skipped;
            // An entry kept without a recorded reason still counts in the returned number, but
            // adds nothing to the sentence.
            if (reason) ++why[*reason];
        }
        // Counts kept entries too, so progress reaches the full number: five ids with two kept
        // report 1 to 5 and return 2.
        ++done;
        if (erledigt) erledigt(done);
    }
    const std::string sentence = keptSentence(kind, why);
    if (!sentence.empty())
        manager.log().log(
            (art == CleanupKind::duplikate ? "Delete Duplicates: " : "Remove Missing Entries: ") + sentence,
            LogLevel::info);
    // Written even when the sentence is empty, which clears any text left from an earlier run.
    if (said) *said = sentence;
    manager.refreshNow();
    if (art == CleanupKind::fehlende && reconcile) reconcile(projectId);
    return skipped;
}

// ---- Pickers ----

const std::vector<std::int64_t>& analysisBudgetWerte() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The three lists below work the same way.
    static const std::vector<std::int64_t> values{0, 3000, 6000, 12000, 24000, 50000, -1};
    return values;
}

const std::vector<std::int64_t>& neighborContextValues() {
    static const std::vector<std::int64_t> values{0, 150, 300, 600, 1000};
    return values;
}

const std::vector<std::int64_t>& topKWerte() {
    static const std::vector<std::int64_t> values{3, 6, 8, 10, 12, 16, 20};
    return values;
}

const std::vector<std::int64_t>& minSimilarityPercents() {
    static const std::vector<std::int64_t> values{0, 5, 10, 20, 30, 40, 50, 60};
    return values;
}

std::int64_t pickerAuswahl(const std::optional<std::int64_t>& stored) {
    // A stored number is passed on as it is, even if it is not among the offered choices.
    return stored ? *stored : appDefaultAuswahl;
}

std::int64_t minSimilarityAuswahl(const std::optional<double>& stored) {
    // NaN and infinity have no usable rounded value, so they show as the app default.
    if (!stored || !std::isfinite(*stored)) return appDefaultAuswahl;
    // Rounding matters because fractions are inexact: 0.29 * 100 comes out just below 29, and
    // cutting it off would show 28.
    return static_cast<std::int64_t>(std::llround(*stored * 100.0));
}

std::optional<std::int64_t> pickerWert(std::int64_t auswahl) {
    if (auswahl == appDefaultAuswahl) return std::nullopt;
    return auswahl;
}

std::optional<double> minSimilarityWert(std::int64_t auswahl) {
    // Must come before the division, or the sentinel would be stored as a huge negative fraction.
    // Zero is a real choice and is stored as 0.0.
    if (auswahl == appDefaultAuswahl) return std::nullopt;
    return static_cast<double>(auswahl) / 100.0;
}

// ---- Answer instructions ----

std::string draftWithTemplate(const std::string& draft, InstructionTemplate vorlage,
                              const LocalizedDefaultsTable& table) {
    switch (vorlage) {
        case InstructionTemplate::briefWithSources: return table.chatTemplateBriefWithSources;
        case InstructionTemplate::briefNoSources: return table.chatTemplateBriefNoSources;
        case InstructionTemplate::detailedWithSources: return table.chatTemplateDetailedWithSources;
        case InstructionTemplate::detailedNoSources: return table.chatTemplateDetailedNoSources;
        case InstructionTemplate::clarify:
            // An empty draft takes the instruction alone, so the text doesn't begin with a line
            // feed.
            return draft.empty() ? table.chatClarifyInstruction : draft + "\n" + table.chatClarifyInstruction;
    }
    return draft;
}

// ---- Parent stores ----

std::vector<std::string> toggleParent(std::vector<std::string> list, const std::string& id, bool an) {
    if (an) {
        // An id already present keeps its place and is not added twice. The list is a copy; the
        // caller's own stays as it was.
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    } else {
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
    }
    return list;
}

const std::vector<std::string>& ParentClicks::basis(const std::vector<std::string>& published) const {
    return writing_ ? liste_ : published;
}

std::optional<std::vector<std::string>> ParentClicks::click(const std::vector<std::string>& published,
                                                            const std::string& id, bool an) {
    // basis() must be read before writing_ is set, so that the first click starts from the
    // published list and later ones from liste_.
    liste_ = toggleParent(basis(published), id, an);
    // Starting from A, a click on B returns A, B to be written. A click on C during that write
    // returns none and leaves A, B, C waiting.
    if (writing_) {
        pending_ = true;
        return std::nullopt;
    }
    writing_ = true;
    return liste_;
}

std::optional<std::vector<std::string>> ParentClicks::written() {
    // Several clicks during one write lead to a single further write of the newest list. writing_
    // stays true, so the caller must report the end of that write as well.
    if (pending_) {
        pending_ = false;
        return liste_;
    }
    // Nothing is waiting: the next click starts from the published list again, which by then must
    // contain the last write.
    writing_ = false;
    liste_.clear();
    return std::nullopt;
}

// ---- Request log ----

bool apiLogAn(const std::vector<KBProject>& projects, const std::string& projectId) {
    const auto* p = projectRecord(projects, projectId);
    return p ? p->apiLogEnabled : true;
}

}  // namespace kelvane::KBBrowser
