/*
 * Loads the overview page's figures in two chained background runs and turns them into display
 * texts. Coming on screen, or a changed reload key while on screen, starts load(): the statistics
 * are stored and announced first, and the tag query follows under the same key. The accessors read
 * the stored statistics and pass them to static functions, which can format any set of figures
 * without a view-model. A chosen tag leaves through the manager's pending filter and a
 * notification.
 */
#include "Kelvane/dashboard/ui/DashboardViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "Kelvane/ui/ShownName.h"

#include <QLocale>

#include <algorithm>

namespace kelvane {

namespace {

std::string icuLocale() {
    const QString name = QLocale().name();
    // Qt's "C" locale has no ICU counterpart with the same digits.
    return name == QStringLiteral("C") ? std::string("en_US") : name.toStdString();
}

}  // namespace

DashboardViewModel::DashboardViewModel(KnowledgeBaseStore& store, KnowledgeBaseManager& manager,
                                       NotificationCenter& notifications, Executor& worker, Executor& main,
                                       QObject* parent)
    : QObject(parent), store_(store), manager_(manager), notifications_(notifications), task_(worker, main) {
    // Each of the four watched values can alter the key, but a change that leaves it equal, such
    // as an edited document with the same number of documents, starts no load.
    auto watch = [this] { reloadIfKeyChanged(); };
    watches_.emplace_back(manager_.documents.changed, watch);
    watches_.emplace_back(manager_.qaPairs.changed, watch);
    watches_.emplace_back(manager_.projects.changed, watch);
    watches_.emplace_back(manager_.isIndexing.changed, watch);
}

DashboardViewModel::~DashboardViewModel() = default;

std::string DashboardViewModel::reloadKey() const {
    return DashboardData::reloadKey(manager_);
}

// A repeated call with the same state does nothing, so several show events in a row cannot start
// several loads.
void DashboardViewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown_) {
        load();
    } else {
        task_.cancel();
        // The key belongs to a run that may just have been cancelled, so it is forgotten with it.
        // The figures themselves stay and are shown until the next load replaces them.
        loadedKey_.reset();
    }
}

void DashboardViewModel::reloadIfKeyChanged() {
    // An empty `loadedKey_` differs from every string, so it counts as changed.
    if (shown_ && reloadKey() != loadedKey_) load();
}

void DashboardViewModel::load() {
    const std::string key = reloadKey();
    // Recorded before the run starts, not when it ends: further change signals with the same key
    // then find nothing to do while the load is still going.
    loadedKey_ = key;
    // The worker's functions capture only this pointer and never `this`, so they touch none of the
    // view-model's members off the main executor.
    KnowledgeBaseStore* store = &store_;
    task_.run(
        key, [store] { return DashboardData::loadStatistics(*store); },
        [this, key, store](std::optional<DashboardData::Statistics> stats) {
            // May be none when the store could not count. The signal still goes out, so the page
            // removes its figures, and the tags are loaded all the same.
            stats_ = std::move(stats);
            Q_EMIT statsChanged();
            // Same key: a newer run still drops these.
            task_.run(
                key, [store] { return DashboardData::loadTagCountsGrouped(*store); },
                [this](std::vector<DashboardTagCount> counts) {
                    tagCounts_ = std::move(counts);
                    Q_EMIT tagCountsChanged();
                });
        });
}

std::vector<DashboardViewModel::Card> DashboardViewModel::cards() const {
    return stats_ ? cardsFor(*stats_) : std::vector<Card>{};
}

std::vector<DashboardViewModel::StoreRow> DashboardViewModel::storeRows() const {
    return stats_ ? storeRowsFor(*stats_) : std::vector<StoreRow>{};
}

bool DashboardViewModel::showsChart() const {
    return stats_ && showsChartFor(*stats_);
}

int DashboardViewModel::chartHeight() const {
    // Without statistics an empty set is measured, which gives the height of one row.
    return stats_ ? chartHeightFor(*stats_) : chartHeightFor({});
}

std::vector<DashboardViewModel::Card> DashboardViewModel::cardsFor(const DashboardData::Statistics& s) {
    return {
        {tr("Documents"), plain(s.totalDocuments), "doc.richtext"},
        {tr("Q&A Pairs"), plain(s.totalQAPairs), "questionmark.bubble"},
        {tr("Sections"), grouped(s.totalChunks), "square.stack.3d.up"},
        {tr("Characters of Text"), compact(s.totalTextCharacters), "text.alignleft"},
        {tr("Chats"), plain(s.totalSessions), "bubble.left"},
        {tr("Messages"), plain(s.totalMessages), "text.bubble"},
        {tr("Database Size"), fileSize(s.databaseBytes), "internaldrive"},
        {tr("Vector Dimensions"), plain(s.embeddingDimensions), "point.3.connected.trianglepath.dotted"},
    };
}

std::vector<DashboardViewModel::StoreRow> DashboardViewModel::storeRowsFor(const DashboardData::Statistics& stats) {
    std::vector<StoreRow> rows;
    for (const auto& p : stats.perProject) {
        // A locked vault's figures are unknown until it is unlocked: it says so instead of 0.
        if (stats.locked.contains(p.id)) {
            const QString locked = tr("locked");
            // The count of 0 is for the chart only: the store keeps its row there with no bar, and
            // the label beside it reads "locked".
            rows.push_back({p.id, shownName(p.name, givenname::NameKind::store), locked, locked, locked, locked, 0});
            continue;
        }
        rows.push_back({p.id, shownName(p.name, givenname::NameKind::store), plain(p.documents), plain(p.qaPairs),
                        grouped(p.chunks), plain(p.chats), p.chunks});
    }
    return rows;
}

bool DashboardViewModel::showsChartFor(const DashboardData::Statistics& stats) {
    // Two empty stores still get a chart, a single empty one does not.
    return stats.perProject.size() > 1 || stats.totalChunks >= 1;
}

int DashboardViewModel::chartHeightFor(const DashboardData::Statistics& stats) {
    const int stores = static_cast<int>(stats.perProject.size());
    // Three stores give 3 * 36 + 30 = 138 px. No store counts as one, so the height never falls
    // below 66 px.
    return std::max(stores, 1) * chartRowHeight + chartExtraHeight;
}

void DashboardViewModel::openTag(const std::string& tagId) {
    manager_.pendingTagFilter.set(tagId);
    notifications_.post(AppNotifications::openProjectKnowledgeBase, std::string(RAGEngine::allProjectsID));
}

QString DashboardViewModel::plain(std::int64_t value) {
    // This and the next three only convert to QString; grouped() and compact() ask for the locale
    // on every call, so a changed default locale takes effect at the next formatting.
    return QString::fromStdString(DashboardData::plain(value));
}

QString DashboardViewModel::grouped(std::int64_t value) {
    return QString::fromStdString(DashboardData::grouped(value, icuLocale()));
}

QString DashboardViewModel::compact(std::int64_t value) {
    return QString::fromStdString(DashboardData::compact(value, icuLocale()));
}

QString DashboardViewModel::fileSize(std::int64_t bytes) {
    return QString::fromStdString(DashboardData::fileSize(bytes));
}

}  // namespace kelvane
