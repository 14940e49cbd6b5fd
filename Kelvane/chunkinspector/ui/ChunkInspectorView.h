// The chunk inspector window, the "chunk-inspector" scene: the header with the name, counts,
// tags, the link row with re-crawl, the legend and the Markdown switch; below the divider the
// player, then the Markdown preview, the empty state or the section cards, each card made
// when it scrolls into view.
#pragma once

#include "Kelvane/chunkinspector/ui/ChunkInspectorViewModel.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

class ContentUnavailableView;
class ElidedLabel;
class SceneRegistry;

class ChunkInspectorView final : public QWidget {
    Q_OBJECT
public:
    //! Services for each window, made when it opens.
    using ServicesMaker = std::function<ChunkInspectorViewModel::Services()>;

    //! `icons` unset: the image documents' icons read through the shared manager.
    ChunkInspectorView(ChunkInspectorViewModel::Services services, std::string docId,
                       std::optional<DocumentSource> icons = std::nullopt, QWidget* parent = nullptr);
    //! The sections of a cited document, its cited section on the page the citation opens.
    ChunkInspectorView(ChunkInspectorViewModel::Services services, SectionsTarget cited,
                       std::optional<DocumentSource> icons = std::nullopt, QWidget* parent = nullptr);
    ~ChunkInspectorView() override;
    Q_DISABLE_COPY_MOVE(ChunkInspectorView)

    ChunkInspectorViewModel& model() { return *model_; }
    //! How many cards are made so far.
    int builtCards() const;
    //! Makes cards until the list is filled below the visible part (tests, screens).
    void fillVisibleCards();

    static void registerScene(SceneRegistry& scenes, ServicesMaker services);
    //! The scene on the shared store, settings, manager and crawler; addresses open in the
    //! desktop's browser, image documents in the shared registry's windows.
    static void registerShared();

    QSize sizeHint() const override { return {820, 700}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChunkInspectorView(std::unique_ptr<ChunkInspectorViewModel> model, std::optional<DocumentSource> icons,
                       QWidget* parent);
    void buildHeader(QVBoxLayout* layout);
    void showState();
    void rebuildCards();

    std::unique_ptr<ChunkInspectorViewModel> model_;
    std::optional<DocumentSource> icons_;
    ElidedLabel* name_ = nullptr;
    QLabel* sectionsPill_ = nullptr;
    QLabel* charactersPill_ = nullptr;
    QWidget* tagRow_ = nullptr;
    QWidget* tagChips_ = nullptr;
    QWidget* linkRow_ = nullptr;
    ElidedLabel* link_ = nullptr;
    QPushButton* recrawl_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* recrawlInfo_ = nullptr;
    QWidget* legend_ = nullptr;
    QWidget* tabs_ = nullptr;
    QButtonGroup* tabGroup_ = nullptr;
    QWidget* playerSlot_ = nullptr;
    QWidget* player_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* preview_ = nullptr;
    ContentUnavailableView* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    std::function<void()> linkOpener_;
    std::size_t builtCards_ = 0;
    std::string shownMarkdown_;
    std::string shownMedia_;
    std::vector<std::string> shownTags_;
    std::vector<KBChunkPreview> shownChunks_;
};

}  // namespace kelvane
