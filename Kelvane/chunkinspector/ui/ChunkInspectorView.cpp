/*
 * Builds the window that shows a document's sections and keeps it in step with its view model. The
 * widgets are made once in the constructor; after that the model's changed signal runs showState,
 * which copies the state over and rebuilds the costly parts only when they differ from the
 * remembered shown values. Clicks in the header call the model instead of changing widgets
 * directly. Section cards are made lazily by fillVisibleCards, which runs after a rebuild, on
 * scrolling and on resizing. The cards refer to the model, so the destructor has to remove the
 * widgets first. The register functions let the scene registry create the window from a document
 * id or a cited target.
 */
#include "Kelvane/chunkinspector/ui/ChunkInspectorView.h"

#include "Kelvane/chunkinspector/ui/ChunkInspectorParts.h"
#include "Kelvane/chunkinspector/ui/ChunkSectionCard.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/MarkdownPreviewView.h"
#include "Kelvane/ui/MediaPlayerView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A count pill: symbol and text in the caption font on a capsule of the secondary colour; the
// text label carries `identifier`.
QLabel* pill(const QString& identifier, const std::string& symbol, QWidget* parent, QHBoxLayout* row) {
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* capsule = new QWidget(parent);
    // The style rule below selects by this name, so the background and rounded corners apply to
    // the capsule and not to the labels inside it.
    capsule->setObjectName(identifier + QStringLiteral("-box"));
    capsule->setAttribute(Qt::WA_StyledBackground, true);
    capsule->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 9px; }")
                               .arg(capsule->objectName(), Style::css(ChunkInspectorLook::withAlpha(secondary, 0.12))));
    auto* layout = new QHBoxLayout(capsule);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(4);
    auto* icon = new QLabel(capsule);
    icon->setPixmap(Symbols::pixmap(symbol, secondary, 11));
    layout->addWidget(icon);
    auto* label = new QLabel(capsule);
    label->setObjectName(identifier);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(11));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Style::css(secondary)));
    layout->addWidget(label);
    row->addWidget(capsule);
    // Only the text label is returned, because showState changes nothing else in the pill. The
    // capsule itself belongs to the parent widget.
    return label;
}

QPushButton* linkButton(const std::string& symbol, const QString& title, const QString& identifier, QWidget* parent) {
    const QColor accent = Style::color(SemanticColor::accent);
    auto* button = new QPushButton(Symbols::icon(symbol, accent, 11), title, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setFont(Style::font(11));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }").arg(accent.name()));
    return button;
}

}  // namespace

// Makes the model and passes it to the constructor that takes one, so a document id and a cited
// target share the same widget setup.
ChunkInspectorView::ChunkInspectorView(ChunkInspectorViewModel::Services services, std::string docId,
                                       std::optional<DocumentSource> icons, QWidget* parent)
    : ChunkInspectorView(std::make_unique<ChunkInspectorViewModel>(std::move(services), std::move(docId)),
                         std::move(icons), parent) {}

ChunkInspectorView::ChunkInspectorView(ChunkInspectorViewModel::Services services, SectionsTarget cited,
                                       std::optional<DocumentSource> icons, QWidget* parent)
    : ChunkInspectorView(std::make_unique<ChunkInspectorViewModel>(std::move(services), std::move(cited)),
                         std::move(icons), parent) {}

// The order matters: showState touches the header, player slot, stack and card list, so all of
// them must exist before it first runs.
ChunkInspectorView::ChunkInspectorView(std::unique_ptr<ChunkInspectorViewModel> model,
                                       std::optional<DocumentSource> icons, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), icons_(std::move(icons)) {
    setObjectName("chunk-inspector");
    setWindowTitle(tr("Sections"));
    setMinimumSize(520, 420);
    resize(820, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    layout->addWidget(Style::divider(this));

    playerSlot_ = new QWidget(this);
    playerSlot_->setObjectName("kb-player-slot");
    auto* playerLayout = new QVBoxLayout(playerSlot_);
    playerLayout->setContentsMargins(16, 10, 16, 0);
    // The slot takes no room in the layout until showState puts a player into it.
    playerSlot_->setVisible(false);
    layout->addWidget(playerSlot_);

    content_ = new QStackedWidget(this);
    content_->setObjectName("kb-content");
    empty_ = new ContentUnavailableView(
        tr("No sections"), "text.alignleft",
        tr("This document has no index entries – it is stored, but invisible to search and chat."), content_);
    empty_->setObjectName("kb-empty");
    content_->addWidget(empty_);

    scroll_ = new QScrollArea(content_);
    scroll_->setObjectName("kb-sections");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cards_ = new QWidget;
    cards_->setObjectName("kb-section-list");
    // The list paints its own darker background from the palette set below, which makes the cards
    // stand out from it.
    cards_->setAutoFillBackground(true);
    QPalette under = cards_->palette();
    under.setColor(QPalette::Window, ChunkInspectorLook::underPageColor(palette()));
    cards_->setPalette(under);
    cardLayout_ = new QVBoxLayout(cards_);
    cardLayout_->setContentsMargins(16, 16, 16, 16);
    cardLayout_->setSpacing(14);
    // This stretch stays the last item of the layout. It keeps a few cards at the top of a tall
    // window, and both inserting and clearing cards count on it being there.
    cardLayout_->addStretch(1);
    scroll_->setWidget(cards_);
    content_->addWidget(scroll_);
    layout->addWidget(content_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillVisibleCards(); });

    // Connected before load(), so a change reported during loading is not missed. The direct
    // showState call gives the widgets a defined state before that.
    connect(model_.get(), &ChunkInspectorViewModel::changed, this, &ChunkInspectorView::showState);
    showState();
    model_->load();
}

// The widgets go before the model their cards read.
ChunkInspectorView::~ChunkInspectorView() {
    // Deleting the cards can move the scroll bar, and its signal would call fillVisibleCards on
    // widgets that are half gone.
    scroll_->verticalScrollBar()->disconnect(this);
    // Left to the QWidget base destructor, the children would be deleted only after the members,
    // model_ included. Direct children are enough, since each one deletes its own; a recursive
    // list would hold pointers already deleted by their parents.
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

// Creates all header rows up front, including those a document may not need. showState later hides
// or shows the tag, link, legend and tab rows as wholes, which is why each is a widget of its own
// and not a bare layout.
void ChunkInspectorView::buildHeader(QVBoxLayout* layout) {
    auto* header = new QWidget(this);
    header->setObjectName("kb-header");
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(8);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const QColor accent = Style::color(SemanticColor::accent);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    // Eliding in the middle keeps both the start of the name and its ending readable.
    name_ = new ElidedLabel(Qt::ElideMiddle, header);
    name_->setObjectName("kb-name");
    name_->setFont(Style::font(Metrics::bodyFontSize, true));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->addWidget(name_, 1);
    sectionsPill_ = pill("kb-sections-pill", "square.stack.3d.up", header, title);
    charactersPill_ = pill("kb-characters-pill", "textformat", header, title);
    rows->addLayout(title);

    tagRow_ = new QWidget(header);
    tagRow_->setObjectName("kb-tag-row");
    auto* tags = new QHBoxLayout(tagRow_);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(6);
    auto* tagSymbol = new QLabel(tagRow_);
    tagSymbol->setPixmap(Symbols::pixmap("tag", secondary, 11));
    tags->addWidget(tagSymbol);
    // The chips get their own container, so showState can empty it without touching the symbol and
    // the note beside it.
    tagChips_ = new QWidget(tagRow_);
    auto* chips = new QHBoxLayout(tagChips_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    tags->addWidget(tagChips_);
    auto* tagNote = Style::label(tr("Tags narrow the search to tagged documents – they are not searched as text."), 11,
                                 SemanticColor::secondaryLabel, tagRow_);
    tagNote->setObjectName("kb-tag-note");
    tags->addWidget(tagNote, 1);
    rows->addWidget(tagRow_);

    linkRow_ = new QWidget(header);
    linkRow_->setObjectName("kb-link-row");
    auto* link = new QHBoxLayout(linkRow_);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(10);
    link_ = new ElidedLabel(Qt::ElideMiddle, linkRow_);
    link_->setObjectName("kb-link");
    link_->setFont(Style::font(11));
    link_->setCursor(Qt::PointingHandCursor);
    link_->setStyleSheet(QStringLiteral("color: %1; text-decoration: underline;").arg(accent.name()));
    link->addWidget(link_, 1);
    auto* open = linkButton("safari", tr("Open URL in Browser"), "kb-open-url", linkRow_);
    link->addWidget(open);
    busy_ = new QProgressBar(linkRow_);
    busy_->setObjectName("kb-recrawl-busy");
    // A range of 0 to 0 makes Qt show a moving busy indicator, as no progress value is known.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    link->addWidget(busy_);
    recrawl_ = linkButton("arrow.clockwise", tr("Re-crawl This URL"), "kb-recrawl-url", linkRow_);
    link->addWidget(recrawl_);
    recrawlInfo_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, linkRow_, false);
    recrawlInfo_->setObjectName("kb-recrawl-info");
    link->addWidget(recrawlInfo_);
    rows->addWidget(linkRow_);
    // The address is read from the model at the time of the click, not captured here, so the link
    // follows later changes. Without an address the click does nothing.
    auto openLink = [this] {
        if (auto address = model_->linkAddress()) model_->openInBrowser(*address);
    };
    connect(open, &QPushButton::clicked, this, openLink);
    connect(recrawl_, &QPushButton::clicked, this, [this] {
        if (auto address = model_->linkAddress()) model_->recrawl(*address);
    });
    // A QLabel has no clicked signal, so the mouse release is caught in eventFilter, which runs
    // the same function as the button through linkOpener_.
    link_->installEventFilter(this);
    linkOpener_ = openLink;

    legend_ = new QWidget(header);
    legend_->setObjectName("kb-legend");
    auto* legend = new QHBoxLayout(legend_);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(7);
    auto* swatch = new QLabel(legend_);
    swatch->setFixedSize(20, 11);
    swatch->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(Style::css(ChunkInspectorLook::markColor())));
    legend->addWidget(swatch);
    auto* legendText = Style::label(tr("Coloured text is shared with the neighbouring section – on purpose, so no "
                                       "sentence is cut in half at the boundary."),
                                    11, SemanticColor::secondaryLabel, legend_);
    legend->addWidget(legendText, 1);
    rows->addWidget(legend_);

    tabs_ = new QWidget(header);
    tabs_->setObjectName("kb-md-tab");
    tabs_->setFixedWidth(220);
    auto* segments = new QHBoxLayout(tabs_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    tabGroup_ = new QButtonGroup(tabs_);
    tabGroup_->setExclusive(true);
    const QString names[] = {tr("Text"), tr("Preview")};
    const char* ids[] = {"kb-md-tab-text", "kb-md-tab-preview"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(tabs_);
        button->setObjectName(ids[i]);
        button->setText(names[i]);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The loop index becomes the button id: 0 for the text and 1 for the preview. The same
        // number goes to setPreviewTab and comes back from previewTab, so the order of the two
        // arrays must match the model's numbering.
        tabGroup_->addButton(button, i);
        segments->addWidget(button);
    }
    // idClicked reports clicks only. When showState checks a button from code, nothing is sent
    // back to the model, so the two cannot call each other in a loop.
    connect(tabGroup_, &QButtonGroup::idClicked, this, [this](int id) { model_->setPreviewTab(id); });
    rows->addWidget(tabs_);
    layout->addWidget(header);
}

bool ChunkInspectorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease && linkOpener_) linkOpener_();
    // The event is passed on after the link opens, so the label still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

// Runs after every change signal, whatever changed, so it must be cheap and repeatable. Plain
// texts and visibility are simply set again; chips, player, preview and cards are compared with
// what is already shown.
void ChunkInspectorView::showState() {
    const auto& m = *model_;
    name_->setFullText(shownName(m.name()));
    sectionsPill_->setText(counted(static_cast<qlonglong>(m.chunks().size()), tr("section"), tr("sections")));
    charactersPill_->setText(counted(static_cast<qlonglong>(m.totalCharacters()), tr("character"), tr("characters")));

    std::vector<std::string> tagIds;
    // The separator keeps id and name apart in the comparison. Without it, id "a" with name "bc"
    // would equal id "ab" with name "c", and the chips would not be refreshed.
    for (const auto& tag : m.tags()) tagIds.push_back(tag.id + '\x1f' + tag.name);
    if (tagIds != shownTags_) {
        shownTags_ = tagIds;
        auto* chips = tagChips_->layout();
        // takeAt hands the layout item to the caller, which must delete it. The widget is not
        // owned by the item and is discarded separately.
        while (auto* item = chips->takeAt(0)) {
            if (item->widget()) Style::discard(item->widget());
            delete item;
        }
        const QColor accent = Style::color(SemanticColor::accent);
        for (const auto& tag : m.tags()) {
            auto* chip = new QLabel(shownName(tag.name, givenname::NameKind::tag), tagChips_);
            chip->setObjectName("kb-tag-chip");
            chip->setTextFormat(Qt::PlainText);
            chip->setFont(Style::font(11));
            chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 1px 7px;")
                                    .arg(Style::css(ChunkInspectorLook::withAlpha(accent, 0.12))));
            chips->addWidget(chip);
        }
    }
    tagRow_->setVisible(!m.tags().empty());

    const auto address = m.linkAddress();
    linkRow_->setVisible(address.has_value());
    if (address) {
        link_->setFullText(qs(*address));
        link_->setToolTip(qs(*address));
    }
    // The busy bar and the re-crawl button take turns in the row, so a second crawl cannot be
    // started from here while one is running.
    busy_->setVisible(m.isRecrawling());
    recrawl_->setVisible(!m.isRecrawling());
    recrawlInfo_->setVisible(m.recrawlInfo().has_value());
    recrawlInfo_->setText(qs(m.recrawlInfo().value_or("")));

    legend_->setVisible(m.showsLegend());
    tabs_->setVisible(m.markdownSource().has_value());
    // button() returns null for an id the group does not know; the checked tab then stays as it
    // was.
    if (auto* button = tabGroup_->button(m.previewTab())) button->setChecked(true);

    const std::string media = m.mediaURL() ? m.mediaURL()->string() : std::string();
    // The player is replaced only when the media path changes. Otherwise any unrelated change,
    // such as a new tag, would interrupt playback.
    if (media != shownMedia_) {
        shownMedia_ = media;
        if (player_) Style::discard(player_);
        // Cleared even when no new player follows, because the visibility of the slot below
        // depends on this pointer.
        player_ = nullptr;
        if (!media.empty()) {
            player_ = new MediaPlayerView(qs(media), playerSlot_);
            player_->setObjectName("kb-player");
            playerSlot_->layout()->addWidget(player_);
        }
        playerSlot_->setVisible(player_ != nullptr);
    }

    // The preview takes precedence over the empty page, so a document without sections can still
    // show its Markdown. showsMarkdownPreview() must be true only when there is a source, as it is
    // dereferenced without a further test.
    if (m.showsMarkdownPreview()) {
        // The rendered preview stays in the stack while the text tab is shown, so switching back
        // reuses it unless the source has changed.
        if (!preview_ || shownMarkdown_ != *m.markdownSource()) {
            if (preview_) {
                // Taken out of the stack before it is discarded, so the old page no longer counts
                // among the pages.
                content_->removeWidget(preview_);
                Style::discard(preview_);
            }
            shownMarkdown_ = *m.markdownSource();
            auto* frame = new QWidget(content_);
            frame->setObjectName("kb-markdown");
            auto* padded = new QVBoxLayout(frame);
            padded->setContentsMargins(16, 16, 16, 16);
            padded->addWidget(new MarkdownPreviewView(shownMarkdown_, frame));
            preview_ = frame;
            content_->addWidget(preview_);
        }
        content_->setCurrentWidget(preview_);
    } else if (m.chunks().empty()) {
        content_->setCurrentWidget(empty_);
    } else {
        content_->setCurrentWidget(scroll_);
    }
    // Compared by content, so a change elsewhere in the model keeps the existing cards and the
    // scroll position.
    if (m.chunks() != shownChunks_) rebuildCards();
}

void ChunkInspectorView::rebuildCards() {
    // fillVisibleCards takes the number of sections from this copy, so it has to be updated first.
    shownChunks_ = model_->chunks();
    // Stops at one item, the trailing stretch, which must survive for the next cards to be
    // inserted before it.
    while (cardLayout_->count() > 1) {
        auto* item = cardLayout_->takeAt(0);
        if (item->widget()) Style::discard(item->widget());
        delete item;
    }
    // Must be reset before the scroll bar moves: setValue can call fillVisibleCards at once, and a
    // stale count would make it look up layout items that were just removed.
    builtCards_ = 0;
    scroll_->verticalScrollBar()->setValue(0);
    // Needed in addition to the line above, since a scroll bar already at 0 sends no signal.
    fillVisibleCards();
}

int ChunkInspectorView::builtCards() const {
    return static_cast<int>(builtCards_);
}

// Adds cards from the top until their summed height reaches the wanted depth, and never removes
// any. The first builtCards_ items of the layout are the cards of the first builtCards_ sections,
// in order; the indexing below depends on that.
void ChunkInspectorView::fillVisibleCards() {
    // The lower limits give usable numbers while the viewport is still tiny or not laid out yet.
    // The 32 taken from the width is the left and right margin of the card list, 16 each.
    const int viewport = std::max(scroll_->viewport()->height(), 200);
    const int width = std::max(scroll_->viewport()->width() - 32, 200);
    // One screen ahead of what is visible, so scrolling finds the next cards made.
    const int wanted = scroll_->verticalScrollBar()->value() + 2 * viewport;
    // Heights are calculated instead of read from the widgets, because a card that was just
    // inserted has not been laid out yet.
    auto heightOf = [width](QWidget* card) {
        return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    };
    // Starts with the top margin of 16, and each card adds the spacing of 14. With a viewport of
    // 600 at scroll position 0, 1200 is wanted; cards 286 high add 300 each, so the sum goes 316,
    // 616, 916, 1216 and four cards are made.
    int filled = 16;
    // Cards already made are measured again on each call, since a new width wraps their text
    // differently.
    for (int i = 0; i < static_cast<int>(builtCards_); ++i)
        if (auto* card = cardLayout_->itemAt(i)->widget()) filled += heightOf(card) + 14;
    while (builtCards_ < shownChunks_.size() && filled < wanted) {
        auto* card = new ChunkSectionCard(*model_, builtCards_, icons_, cards_);
        // The number of cards made so far is also the index of the stretch, so the new card lands
        // right before it and the order of sections is kept.
        cardLayout_->insertWidget(static_cast<int>(builtCards_), card);
        filled += heightOf(card) + 14;
        ++builtCards_;
    }
}

void ChunkInspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A taller window shows more of the list without any scrolling, so no scroll signal can be
    // relied on to make the missing cards.
    fillVisibleCards();
}

// Registers how a window is made from a scene value. A cited target is tried first, then a
// document id; any other value, or an empty services maker, gives no widget.
void ChunkInspectorView::registerScene(SceneRegistry& scenes, ServicesMaker services) {
    // The maker is captured by value because the registry keeps this function after registerScene
    // has returned. It is called once for each window, so every view gets its own set of services.
    scenes.setContent("chunk-inspector", [services](const SceneValue& value) -> QWidget* {
        if (!services) return nullptr;
        if (const auto* cited = std::get_if<SectionsTarget>(&value)) return new ChunkInspectorView(services(), *cited);
        const auto* docId = std::get_if<std::string>(&value);
        if (!docId) return nullptr;
        return new ChunkInspectorView(services(), *docId);
    });
}

// Registers the scene with the application's shared stores and replaces the two callbacks that
// lead out of the window.
void ChunkInspectorView::registerShared() {
    registerScene(SceneRegistry::shared(), [] {
        auto services = ChunkInspectorViewModel::Services::shared(
            KnowledgeBaseStore::shared(), SettingsStore::standard(), KnowledgeBaseManager::shared());
        // The desktop's opener may block on its bus; only web addresses get here.
        services.openInBrowser = [](const std::string& url) {
            // The address is copied into the task, because the reference passed in may be gone by
            // the time the pool runs it.
            ThreadPool::shared().post([url] { platform::Desktop::open(url); });
        };
        services.openInspector = [](const std::string& docId) {
            // Uses the scene name registered above, so the other document is opened through the
            // same function, this time by its id.
            SceneRegistry::shared().open(QStringLiteral("chunk-inspector"), docId);
        };
        return services;
    });
}

}  // namespace kelvane
