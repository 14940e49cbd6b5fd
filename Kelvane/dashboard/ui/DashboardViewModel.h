// The overview page's state: the statistics and the tag counts, loaded on a worker whenever
// the page comes on screen and whenever the manager's reload key changes; the figures are
// applied as soon as they arrive and the tags after them. A run whose key was replaced
// applies nothing; the figures stay as last loaded until new ones come.
#pragma once

#include "Kelvane/dashboard/DashboardData.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;
class NotificationCenter;

class DashboardViewModel final : public QObject {
    Q_OBJECT
public:
    struct Card {
        QString label;
        QString value;
        std::string systemImage;
        bool operator==(const Card&) const = default;
    };
    struct StoreRow {
        std::string id;
        QString name;
        QString documents;
        QString qaPairs;
        QString chunks;
        QString chats;
        std::int64_t chunkCount = 0;
        bool operator==(const StoreRow&) const = default;
    };
    static constexpr int chartRowHeight = 36;
    static constexpr int chartExtraHeight = 30;

    DashboardViewModel(KnowledgeBaseStore& store, KnowledgeBaseManager& manager, NotificationCenter& notifications,
                       Executor& worker = ThreadPool::shared(), Executor& main = MainExecutor::shared(),
                       QObject* parent = nullptr);
    ~DashboardViewModel() override;

    //! On screen: loads at once and on every change of the key; off screen: drops the run.
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    std::string reloadKey() const;

    const std::optional<DashboardData::Statistics>& stats() const { return stats_; }
    const std::vector<DashboardTagCount>& tagCounts() const { return tagCounts_; }

    //! The eight cards in their order; none without figures.
    std::vector<Card> cards() const;
    std::vector<StoreRow> storeRows() const;
    //! More than one store, or at least one chunk.
    bool showsChart() const;
    int chartHeight() const;

    static std::vector<Card> cardsFor(const DashboardData::Statistics& stats);
    static std::vector<StoreRow> storeRowsFor(const DashboardData::Statistics& stats);
    static bool showsChartFor(const DashboardData::Statistics& stats);
    static int chartHeightFor(const DashboardData::Statistics& stats);

    //! The pending tag first, then the request to show every store's documents.
    void openTag(const std::string& tagId);

    // The figures in the current locale.
    static QString plain(std::int64_t value);
    static QString grouped(std::int64_t value);
    static QString compact(std::int64_t value);
    static QString fileSize(std::int64_t bytes);

Q_SIGNALS:
    void statsChanged();
    void tagCountsChanged();

private:
    void reloadIfKeyChanged();
    void load();

    KnowledgeBaseStore& store_;
    KnowledgeBaseManager& manager_;
    NotificationCenter& notifications_;
    KeyedTask task_;
    bool shown_ = false;
    std::optional<std::string> loadedKey_;
    std::optional<DashboardData::Statistics> stats_;
    std::vector<DashboardTagCount> tagCounts_;
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
