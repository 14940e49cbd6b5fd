/*
 * Holds a window's transient state in groups and announces changes with one signal per group.
 * Writers edit a group in place through its update function, which emits afterwards. A selection
 * change also drops a hash index over the selected ids, which the next lookup in a large selection
 * rebuilds. Reading progress shares the field table's signal but raises a flag while it is
 * delivered. Tasks are only asked to stop, not waited for.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"

#include <array>

namespace kelvane {

namespace {

// Both conversions read this table, so each tab needs a row. The size must equal the number of
// rows: a spare element would hold a null text, which subTabFromRaw() would compare with a string.
constexpr std::array<std::pair<SubTab, const char*>, 11> subTabs{{{SubTab::documents, "documents"},
                                                                  {SubTab::qa, "qa"},
                                                                  {SubTab::statistics, "statistics"},
                                                                  {SubTab::settings, "settings"},
                                                                  {SubTab::expert, "expert"},
                                                                  {SubTab::requests, "requests"},
                                                                  {SubTab::commands, "commands"},
                                                                  {SubTab::icloud, "icloud"},
                                                                  {SubTab::mail, "mail"},
                                                                  {SubTab::web, "web"},
                                                                  {SubTab::templates, "templates"}}};

void cancel(const KnowledgeBaseState::Task& task) {
    if (task) task->cancel();
}

}  // namespace

std::string subTabRaw(SubTab tab) {
    for (const auto& [t, raw] : subTabs)
        if (t == tab) return raw;
    return "qa";
}

std::optional<SubTab> subTabFromRaw(const std::string& raw) {
    for (const auto& [t, name] : subTabs)
        if (raw == name) return t;
    return std::nullopt;
}

namespace KnowledgeBaseRecords {
std::string formName(BelegExport::Form form) {
    switch (form) {
        case BelegExport::Form::csv: return "csv";
        case BelegExport::Form::excel: return "excel";
        case BelegExport::Form::zwischenablage: return "zwischenablage";
    }
    return "csv";
}
}  // namespace KnowledgeBaseRecords

KnowledgeBaseState::KnowledgeBaseState(std::vector<Feldsatz> feldsaetze, QObject* parent) : QObject(parent) {
    fieldTable_.feldsaetze = std::move(feldsaetze);
}

// The signal follows even when the edit changed nothing; if the edit throws, no signal is sent.
#define KB_STATE_UPDATE(Name, Type, member, signal)                         \
    void KnowledgeBaseState::Name(const std::function<void(Type&)>& edit) { \
        edit(member);                                                       \
        Q_EMIT signal();                                                    \
    }
KB_STATE_UPDATE(updateSearch, Search, search_, searchChanged)
KB_STATE_UPDATE(updateRename, Rename, rename_, renameChanged)
KB_STATE_UPDATE(updatePanel, Panel, panel_, panelChanged)
KB_STATE_UPDATE(updateFieldTable, FieldTable, fieldTable_, fieldTableChanged)
KB_STATE_UPDATE(updateDialogs, Dialogs, dialogs_, dialogsChanged)
KB_STATE_UPDATE(updateStoredOriginals, StoredOriginals, stored_, storedOriginalsChanged)
KB_STATE_UPDATE(updateWebDrafts, WebDrafts, web_, webDraftsChanged)
KB_STATE_UPDATE(updateSettingsDrafts, SettingsDrafts, settingsDrafts_, settingsDraftsChanged)
KB_STATE_UPDATE(updateStatistics, Statistics, statistics_, statisticsChanged)
#undef KB_STATE_UPDATE

void KnowledgeBaseState::stepFieldReading(int fertig, int gesamt) {
    fieldTable_.belegAuslesen = std::make_pair(fertig, gesamt);
    // Set back also when a handler throws: every later change is a whole one again.
    struct Step {
        bool& flag;
        explicit Step(bool& f) : flag(f) { flag = true; }
        ~Step() { flag = false; }
    } step(readingStep_);
    // Directly connected handlers run inside this emit and see the flag; a queued one would run
    // after it is cleared.
    Q_EMIT fieldTableChanged();
}

void KnowledgeBaseState::updateSelection(const std::function<void(Selection&)>& edit) {
    // The index views the set's own strings, so it goes before the edit can erase them.
    selectedIndexMade_ = false;
    selectedIndex_.clear();
    edit(selection_);
    Q_EMIT selectionChanged();
}

bool KnowledgeBaseState::isSelectedDocument(const std::string& docId) const {
    // An empty text marks a free place in the index, so an empty id has to be looked up in the set
    // itself.
    const auto& ids = selection_.selectedDocIds;
    // A few: the set's own look-up is as quick as hashing.
    if (ids.size() < 64 || docId.empty()) return ids.contains(docId);
    // At most half full, so a probe ends soon at an empty place; no block per id to allocate.
    if (!selectedIndexMade_) {
        // A power of two lets a mask replace the modulo: 100 ids give 256 places and the mask 255.
        std::size_t places = 1;
        while (places < 2 * ids.size()) places *= 2;
        selectedIndex_.assign(places, std::string_view());
        for (const auto& id : ids) {
            // A taken place moves the id to the next one, wrapping at the end; the lookup below
            // must probe in the same order.
            std::size_t at = std::hash<std::string_view>{}(id) & (places - 1);
            while (!selectedIndex_[at].empty()) at = (at + 1) & (places - 1);
            selectedIndex_[at] = id;
        }
        selectedIndexMade_ = true;
    }
    const std::size_t mask = selectedIndex_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(docId)&mask; !selectedIndex_[at].empty(); at = (at + 1) & mask)
        if (selectedIndex_[at] == docId) return true;
    return false;
}

TaskHandle KnowledgeBaseState::replaceTask(Task& slot) {
    cancel(slot);
    slot = TaskHandle();
    // The returned copy shares its stop source with the slot, so a later cancel through the slot
    // reaches the task holding the copy.
    return *slot;
}

// A task field added to a group needs a line here, or reset() drops its handle while the task runs
// on.
void KnowledgeBaseState::cancelAll() {
    cancel(search_.searchTask);
    cancel(selection_.springOpenTask);
    cancel(panel_.panelNoteSaveTask);
    cancel(panel_.panelFolderNoteSaveTask);
    cancel(panel_.panelSummarySaveTask);
    for (const auto& [id, task] : panel_.panelFieldSaveTasks) task.cancel();
    cancel(panel_.kiUmbenennenAufgabe);
    cancel(fieldTable_.belegAuslesenAufgabe);
    cancel(settingsDrafts_.instructionsSaveTask);
    cancel(settingsDrafts_.searchHintSaveTask);
}

void KnowledgeBaseState::reset(std::vector<Feldsatz> feldsaetze) {
    // Must precede the assignments below, which discard the handles needed for cancelling.
    cancelAll();
    search_ = {};
    selectedIndexMade_ = false;
    selectedIndex_.clear();
    selection_ = {};
    rename_ = {};
    panel_ = {};
    fieldTable_ = {};
    // Follows the assignment above, which empties the sets and makes a new memo.
    fieldTable_.feldsaetze = std::move(feldsaetze);
    dialogs_ = {};
    stored_ = {};
    web_ = {};
    settingsDrafts_ = {};
    statistics_ = {};
    // Emitted only once all groups are replaced, so a handler that reads another group finds no
    // values from before the reset.
    Q_EMIT searchChanged();
    Q_EMIT selectionChanged();
    Q_EMIT renameChanged();
    Q_EMIT panelChanged();
    Q_EMIT fieldTableChanged();
    Q_EMIT dialogsChanged();
    Q_EMIT storedOriginalsChanged();
    Q_EMIT webDraftsChanged();
    Q_EMIT settingsDraftsChanged();
    Q_EMIT statisticsChanged();
}

}  // namespace kelvane
