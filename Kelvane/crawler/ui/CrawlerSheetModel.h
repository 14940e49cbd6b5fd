// The Add Website sheet's state on QtCore: the start address made from the typed text, the
// mode, the options for the next start, what the crawler and the store know about the typed
// host, and every text, visibility and enabled state of the sheet. It owns no crawl: it
// starts, continues and stops the crawler and follows its published progress.
#pragma once

#include "Kelvane/crawler/WebCrawler.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class Executor;
class KnowledgeBaseStore;
class MainExecutor;

class CrawlerSheetModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CrawlerSheetModel)

public:
    enum class FetchMode { singlePage, crawl };

    struct Services {
        WebCrawler& crawler;
        KnowledgeBaseStore& store;
        //! The store that receives the pages.
        std::string projectId;
        //! The address the window proposes; none for an empty sheet.
        std::optional<std::string> initialURL;
        MainExecutor& main;
        //! Where the store's documents are listed.
        Executor& pool;
    };
    explicit CrawlerSheetModel(Services services, QObject* parent = nullptr);
    ~CrawlerSheetModel() override;

    //! The start address of a typed text: spaces and tabs trimmed, "https://" put in front
    //! when it holds no "://"; none without a host.
    static std::optional<std::string> startURL(const std::string& text);

    QString urlText() const { return urlText_; }
    //! Every change refreshes the host information.
    void setUrlText(const QString& text);
    FetchMode fetchMode() const { return fetchMode_; }
    void setFetchMode(FetchMode mode);
    const WebCrawler::Options& options() const { return options_; }
    void setOptions(const WebCrawler::Options& options);

    std::int64_t savedQueueCount() const { return savedQueueCount_; }
    std::int64_t existingPageCount() const { return existingPageCount_; }
    WebCrawler::Progress progress() const { return crawler_.progress(); }

    //! Visibility and enabled states.
    bool inputsEnabled() const { return !progress().isRunning; }
    bool showsInterruptedRow() const { return savedQueueCount_ >= 1 && !progress().isRunning; }
    bool showsExistingChoice() const { return existingPageCount_ >= 1; }
    bool showsOptions() const { return fetchMode_ == FetchMode::crawl; }
    bool showsProgress() const { return progress().isRunning; }
    bool showsSummary() const { return !progress().isRunning && progress().lastSummary.has_value(); }
    bool showsStop() const { return progress().isRunning; }
    bool stopEnabled() const { return !progress().isCancelling; }
    bool showsClose() const { return !progress().isRunning; }
    //! Only for a paused crawl of this sheet's own store.
    bool showsLoadMore() const;
    bool showsStart() const { return !progress().isRunning && !showsLoadMore(); }
    bool startEnabled() const { return startURL(urlText_.toStdString()).has_value(); }
    //! Escape closes the sheet only while no crawl runs.
    bool closesOnEscape() const { return !progress().isRunning; }

    //! Texts.
    static QString title();
    static QString explanation();
    static QString placeholder();
    QString interruptedText() const;
    QString existingText() const;
    static QString userAgentText();
    QString progressText() const;
    QString currentURL() const { return QString::fromStdString(progress().currentURL); }
    QString summaryText() const { return QString::fromStdString(progress().lastSummary.value_or("")); }
    //! The last crawl stored nothing: its summary says why, under a warning sign.
    bool summaryIsFailure() const { return progress().lastFailed; }
    QString stopTitle() const;
    QString loadMoreTitle() const;
    QString startTitle() const;

    //! Button actions.
    void start();
    void resume();
    void loadMore();
    void stop();

    //! The saved queue's count at once, the store's pages of the host when its listing returns.
    void refreshHostInfo();

Q_SIGNALS:
    void changed();

private:
    void follow();

    WebCrawler& crawler_;
    KnowledgeBaseStore& store_;
    std::string projectId_;
    MainExecutor& main_;
    Executor& pool_;
    QString urlText_;
    FetchMode fetchMode_ = FetchMode::crawl;
    WebCrawler::Options options_;
    std::int64_t savedQueueCount_ = 0;
    std::int64_t existingPageCount_ = 0;
    bool wasRunning_ = false;
    Signal<>::Connection connection_ = 0;
    //! Cleared when the model goes, so listings that return later write nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
