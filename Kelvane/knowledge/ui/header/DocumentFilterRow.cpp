/*
 * Shows the row of tag filters, the crawl progress and the view and sort menus, and asks before a
 * tag is deleted. Watched changes are merged by queueRebuild into one rebuild on the next turn of
 * the event loop, which discards the row's widgets and makes them anew from the window's state.
 * The menus are filled when they open, so they show the state of that moment. Chips and menu items
 * do not change themselves; they write to the view model or its state. Deleting takes the same
 * way: a chip or menu item puts the tag into the dialog state, followAlert opens the question, and
 * confirmDelete carries it out.
 */
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentFilters.h"
#include "Kelvane/knowledge/browser/DocumentOrder.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/ListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KeyedMenuItem.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace kelvane {

namespace {

// Shared by sizeHint and paintEvent, so the width asked for is measured in the font that is drawn.
QFont chipFont() {
    QFont font = Style::font(11);
    font.setWeight(QFont::Medium);
    return font;
}

//! The tag's colour; grey without one or with one that does not parse.
QColor chipColor(const KBTag& tag) {
    // Taken from the document list's tag chip, so a tag has the same colour in both places.
    return DocumentListColumns::tagChip(tag).text;
}

// Makes the button without its menu, which the caller must set: with InstantPopup a press opens
// the menu and does nothing else. The style sheet removes the small arrow Qt would draw over the
// icon.
QToolButton* menuButton(const char* symbol, const QString& tooltip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::label), 14));
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    button->setToolTip(tooltip);
    // Fixed in both directions, so the buttons keep their size and the row's spare room goes
    // elsewhere.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// ---- Chip ----

TagFilterChip::TagFilterChip(KBTag tag, QColor color, bool isSelected, std::function<void()> onToggle,
                             std::function<void()> onDelete, QWidget* parent)
    : QAbstractButton(parent),
      tag_(std::move(tag)),
      color_(color),
      isSelected_(isSelected),
      onDelete_(std::move(onDelete)) {
    // The chip's state is given once, here. A click only reports through the callback; the changed
    // look comes with the new chip that the next rebuild makes.
    setObjectName(QStringLiteral("kb-tag-chip-") + QString::fromStdString(tag_.id));
    setSelfDrawnText(*this, shownName(tag_.name, givenname::NameKind::tag));
    // The whole name, where the chip is squeezed and shows it shortened.
    setToolTip(text());
    setCursor(Qt::PointingHandCursor);
    // The toggle callback lives in the connection, while the delete callback is a member because
    // the context menu, built later, needs it. Either may be empty; then nothing happens.
    connect(this, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)] {
        if (onToggle) onToggle();
    });
}

// A selected chip is filled with the tag's colour at 0.9, an unselected one with a faint grey at
// 0.14 and shows its colour in the dot instead.
QColor TagFilterChip::background() const {
    QColor fill = isSelected_ ? color_ : Style::color(SemanticColor::secondaryLabel);
    fill.setAlphaF(isSelected_ ? 0.9 : 0.14);
    return fill;
}

QColor TagFilterChip::foreground() const {
    return isSelected_ ? QColor(Qt::white) : Style::color(SemanticColor::label);
}

// Must match the steps in paintEvent, or names would be shortened although there is room.
QSize TagFilterChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    // Only an unselected chip has the dot: 6 wide plus a gap of 4. The 14 added below is 7 of
    // padding on either side. A name 40 wide thus asks for 64 unselected and 54 selected.
    const double dot = isSelected_ ? 0 : 6 + 4;
    // Rounded up, since rounding down would leave the name a fraction too little room and end it
    // in an ellipsis.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + dot + 14)),
            static_cast<int>(std::ceil(metrics.height() + 5))};
}

void TagFilterChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inside the widget, so the smoothed edge is not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(background());
    // A radius of half the height makes both ends round at any height.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    double x = 7;
    if (showsDot()) {
        p.setBrush(color_);
        p.drawEllipse(QRectF(x, box.center().y() - 3, 6, 6));
        // Past the dot and its gap, the 10 that sizeHint counts. In the chip 64 wide, the text
        // starts at 17 and has 64 - 17 - 7 = 40 left, just the width of its name.
        x += 10;
    }
    p.setPen(foreground());
    p.setFont(chipFont());
    // Squeezed by its row, the name ends in "…" rather than being cut.
    const QRectF room(x, 0, width() - x - 7, height());
    p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(chipFont()).elidedText(text(), Qt::ElideRight, room.width()));
}

// Gives the caller a menu that is not yet shown. Its action only passes the wish on; the question
// and the deletion are up to the callback's receiver.
QMenu* TagFilterChip::makeContextMenu() {
    auto* menu = new QMenu(this);
    auto* remove = menu->addAction(tr("Delete tag everywhere \u2026"));
    remove->setObjectName(QStringLiteral("kb-tag-delete-everywhere"));
    connect(remove, &QAction::triggered, this, [this] {
        if (onDelete_) onDelete_();
    });
    return menu;
}

void TagFilterChip::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeContextMenu();
    // popup returns at once, so the menu has to outlive this call and frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Row ----

DocumentFilterRow::DocumentFilterRow(std::unique_ptr<DocumentListModel> list, QWidget* parent)
    : DocumentFilterRow(*list, parent) {
    // The other constructor has already run with a reference to the model. Moving the pointer does
    // not move the model, so list_ stays valid.
    ownList_ = std::move(list);
}

void DocumentFilterRow::registerPart() {
    KnowledgeBaseParts::shared().add(
        QStringLiteral("filter-row"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
            // A row made this way has a list model of its own and keeps it alive.
            return new DocumentFilterRow(std::make_unique<DocumentListModel>(window), parent);
        });
}

// Connects first, then builds once directly, so the row is complete when the constructor returns.
// The list model and its window must outlive the row.
DocumentFilterRow::DocumentFilterRow(DocumentListModel& list, QWidget* parent)
    : QWidget(parent), list_(list), window_(list.window()) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 4, 14, 4);
    row_->setSpacing(8);
    auto& state = window_.state();
    connect(&state, &KnowledgeBaseState::searchChanged, this, &DocumentFilterRow::queueRebuild);
    connect(&state, &KnowledgeBaseState::selectionChanged, this, &DocumentFilterRow::queueRebuild);
    // Not queued like the others: the question is a window of its own and not part of what rebuild
    // replaces.
    connect(&state, &KnowledgeBaseState::dialogsChanged, this, &DocumentFilterRow::followAlert);
    connect(&window_, &KnowledgeBaseViewModel::settingsChanged, this, &DocumentFilterRow::queueRebuild);
    connect(&window_, &KnowledgeBaseViewModel::contentChanged, this, &DocumentFilterRow::queueRebuild);
    connect(&window_, &KnowledgeBaseViewModel::crawlProgressChanged, this, &DocumentFilterRow::queueRebuild);
    const auto queue = [this] { queueRebuild(); };
    auto& manager = window_.manager();
    // These signals carry nothing the row needs beyond the fact of a change, as rebuild reads
    // everything again.
    for (auto* signal : {&manager.tagsByDoc.changed, &manager.deadlinesByDoc.changed, &manager.isIndexing.changed,
                         &manager.isDownloadingModel.changed, &manager.folders.changed, &manager.tags.changed,
                         &manager.projects.changed})
        watches_.emplace_back(*signal, queue);
    connect(&list_, &DocumentListModel::dataChanged, this, &DocumentFilterRow::queueRebuild);
    // The window may come without a main view state; then no change of view mode is heard, and
    // rebuild takes the list as the mode.
    if (auto* main = window_.windowState()) watches_.emplace_back(main->kbViewModeChanged, queue);
    rebuild();
    // A tag may already be waiting for the question when the row is made.
    followAlert();
}

DocumentFilterRow::~DocumentFilterRow() {
    // The question's parent is the window around the row, so it would not go away with the row.
    if (alert_) alert_->deleteLater();
}

// Lets one rebuild stand for a burst of changes; calls made while one is waiting return at once.
void DocumentFilterRow::queueRebuild() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a change during the rebuild, or a rebuild that is put off, can queue
        // the next one.
        queued_ = false;
        rebuild();
    });
}

std::vector<TagFilterChip*> DocumentFilterRow::chips() const {
    auto found = findChildren<TagFilterChip*>();
    std::vector<TagFilterChip*> out;
    for (auto* chip : found)
        if (!chip->property("kb-discarded").toBool()) out.push_back(chip);
    return out;
}

// For callers outside a rebuild: gathers the tags and deadlines itself and passes the answer to
// the overload, which rebuild calls with a value it already has.
bool DocumentFilterRow::hasContent() const {
    const auto& scope = window_.scope();
    return hasContent(
        KBBrowser::showsFilterRow(!KBBrowser::projectTags(scope.tagsByDoc()).empty(), !scope.deadlinesByDoc().empty()));
}

bool DocumentFilterRow::hasContent(bool tagRow) const {
    // The second half is the condition under which rebuild adds the view and sort buttons. The two
    // must stay alike, or the row would show empty or hide its buttons.
    return tagRow || (list_.canAddHere() && !list_.storeIsEmpty());
}

const char* DocumentFilterRow::viewModeSymbol(const std::string& raw) {
    // The gallery and unknown texts show the list.
    if (raw == "icons") return "square.grid.2x2";
    if (raw == "columns") return "rectangle.split.3x1";
    return "list.bullet";
}

// Returns the box for the caller to place. By the number of tags it holds either a chip for each
// tag or a menu button followed by selected chips, and where a filter can be cleared, a button for
// that.
QWidget* DocumentFilterRow::makeTagFilterRow(const std::vector<KBTag>& tags) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("kb-tag-filter-row"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* label = new QWidget(box);
    label->setObjectName(QStringLiteral("kb-filter-label"));
    auto* lh = new QHBoxLayout(label);
    lh->setContentsMargins(0, 0, 0, 0);
    lh->setSpacing(3);
    // 9.5 and 10.5 round to the next whole pixel size.
    auto* icon = new QLabel(label);
    icon->setPixmap(Symbols::pixmap("line.3.horizontal.decrease", secondary, 10));
    lh->addWidget(icon);
    auto* text = new QLabel(tr("Filter:"), label);
    QFont textFont = Style::font(11);
    textFont.setWeight(QFont::Medium);
    text->setFont(textFont);
    Style::tint(text, secondary);
    lh->addWidget(text);
    // The label keeps its own width: beside a few chips the row's room goes to the end.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    h->addWidget(label, 0, Qt::AlignTop);

    const auto& search = window_.state().search();
    // The tag is copied into both handlers: the list it comes from ends with the rebuild, the
    // clicks come later.
    const auto makeChip = [&](const KBTag& tag, QWidget* parent) {
        return new TagFilterChip(
            tag, chipColor(tag), search.selectedTagIds.contains(tag.id), [this, tag] { window_.toggleTagFilter(tag); },
            [this, tag] { window_.state().updateDialogs([&](auto& d) { d.tagToDelete = tag; }); }, parent);
    };
    // Chips that do not fit the row's width go on to a further line rather than past its edge.
    if (!KBBrowser::tagFilterUsesMenu(tags.size())) {
        auto* strip = new QWidget(box);
        strip->setObjectName(QStringLiteral("kb-tag-strip"));
        auto* flow = new FlowLayout(strip, 6);
        for (const auto& tag : tags) flow->addWidget(makeChip(tag, strip));
        h->addWidget(strip, 1);
    } else {
        auto* chosen = new QWidget(box);
        chosen->setObjectName(QStringLiteral("kb-tag-chosen"));
        auto* flow = new FlowLayout(chosen, 6);
        // The button flows in the same layout as the chips behind it, so they wrap together.
        // tagMenu_ is set in this branch only and stays null while all tags are shown as chips.
        tagMenu_ = new QToolButton(chosen);
        tagMenu_->setObjectName(QStringLiteral("kb-filter-menu"));
        tagMenu_->setText(tr("Filter"));
        tagMenu_->setAccessibleName(tr("Filter"));
        tagMenu_->setIcon(Symbols::icon("plus", Style::color(SemanticColor::label), 10));
        tagMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QFont menuFont = Style::font(11);
        menuFont.setWeight(QFont::Medium);
        tagMenu_->setFont(menuFont);
        // Bordered and small: a plain frame, not raised on hover only.
        tagMenu_->setAutoRaise(false);
        tagMenu_->setPopupMode(QToolButton::InstantPopup);
        tagMenu_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* menu = new QMenu(tagMenu_);
        // Filled at each opening, so the ticks match the selection of that moment.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillTagMenu(menu); });
        tagMenu_->setMenu(menu);
        flow->addWidget(tagMenu_);
        for (const auto& tag : KBBrowser::tagFilterChips(tags, search.selectedTagIds))
            flow->addWidget(makeChip(tag, chosen));
        h->addWidget(chosen, 1);
    }
    if (KBBrowser::showsClearTagFilter(search.selectedTagIds, search.deadlineFilterActive)) {
        auto* clear = new QToolButton(box);
        clear->setObjectName(QStringLiteral("kb-clear-tag-filter"));
        clear->setAutoRaise(true);
        clear->setIcon(Symbols::icon("xmark.circle.fill", secondary, 12));
        clear->setToolTip(tr("Clear Tag Filter"));
        // Resets the tags and the deadline filter together. Should both steps announce a change,
        // queueRebuild merges them into one rebuild.
        connect(clear, &QToolButton::clicked, this, [this] {
            window_.setSelectedTagIds({});
            window_.state().updateSearch([](auto& s) { s.deadlineFilterActive = false; });
        });
        h->addWidget(clear, 0, Qt::AlignTop);
    }
    return box;
}

// Offers every tag of the store with a tick at the selected ones, then clearing, then a submenu
// for deleting. It can run many times on the same menu, so it has to remove all of the earlier
// filling first.
void DocumentFilterRow::fillTagMenu(QMenu* menu) {
    menu->clear();
    // Submenus of an earlier filling are children the clearing leaves behind.
    for (auto* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The old submenu lives until the event loop deletes it; without its name, a search by
        // object name finds the new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    const auto& selected = window_.state().search().selectedTagIds;
    const auto tags = KBBrowser::projectTags(window_.scope().tagsByDoc());
    const QColor label = Style::color(SemanticColor::label);
    for (const auto& tag : tags) {
        const auto title = shownNameOnControl(tag.name, givenname::NameKind::tag);
        const bool on = selected.contains(tag.id);
        auto* action = on ? menu->addAction(Symbols::icon("checkmark", label, 12), title) : menu->addAction(title);
        action->setObjectName(QStringLiteral("kb-filter-tag-") + QString::fromStdString(tag.id));
        // Keeps the symbol's name on the action, since a finished icon does not tell what it
        // shows.
        action->setProperty("kb-symbol", on ? QStringLiteral("checkmark") : QString());
        connect(action, &QAction::triggered, this, [this, tag] { window_.toggleTagFilter(tag); });
    }
    if (!selected.empty()) {
        menu->addSeparator();
        auto* clear = menu->addAction(tr("Clear Tag Filter"));
        clear->setObjectName(QStringLiteral("kb-filter-clear"));
        // The deadline filter stays; the row's clear button resets both.
        connect(clear, &QAction::triggered, this, [this] { window_.setSelectedTagIds({}); });
    }
    menu->addSeparator();
    auto* remove = menu->addMenu(tr("Delete tag everywhere \u2026"));
    remove->setObjectName(QStringLiteral("kb-filter-delete-menu"));
    for (const auto& tag : tags) {
        // Destructive: a menu item has no red text on the desktop, so it is only marked.
        auto* action = remove->addAction(shownNameOnControl(tag.name, givenname::NameKind::tag));
        action->setObjectName(QStringLiteral("kb-filter-delete-") + QString::fromStdString(tag.id));
        action->setProperty("kb-destructive", true);
        // Deletes nothing yet: it names the tag in the dialog state, and followAlert asks.
        connect(action, &QAction::triggered, this,
                [this, tag] { window_.state().updateDialogs([&](auto& d) { d.tagToDelete = tag; }); });
    }
}

// Rebuilds the three entries at each opening; the current mode shows a tick in place of its own
// symbol.
void DocumentFilterRow::fillViewModeMenu(QMenu* menu) {
    menu->clear();
    const auto current = list_.viewMode();
    struct Entry {
        const char* title;
        const char* symbol;
        KBBrowser::ViewMode mode;
        const char* raw;
    };
    const Entry entries[] = {
        {QT_TR_NOOP("as List"), "list.bullet", KBBrowser::ViewMode::list, "list"},
        {QT_TR_NOOP("as Icons"), "square.grid.2x2", KBBrowser::ViewMode::icons, "icons"},
        {QT_TR_NOOP("as Columns"), "rectangle.split.3x1", KBBrowser::ViewMode::columns, "columns"}};
    for (const Entry& e : entries) {
        const char* symbol = current == e.mode ? "checkmark" : e.symbol;
        auto* action = menu->addAction(Symbols::icon(symbol, Style::color(SemanticColor::label), 14), tr(e.title));
        action->setObjectName(QStringLiteral("kb-view-") + QString::fromLatin1(e.raw));
        action->setProperty("kb-symbol", QString::fromLatin1(symbol));
        // Runs also for the current mode: it resets the view's position.
        connect(action, &QAction::triggered, this, [this, e] {
            // Without a main view state the mode cannot be stored, but the positions below are
            // reset all the same.
            if (auto* main = window_.windowState()) main->setKbViewMode(e.raw);
            if (e.mode == KBBrowser::ViewMode::icons)
                window_.state().updateSelection([](auto& s) { s.iconViewFolderId.reset(); });
            if (e.mode == KBBrowser::ViewMode::columns)
                window_.state().updateSelection([](auto& s) { s.columnPath.clear(); });
            // Queued here too, since without a main view state no change of mode would reach the
            // row.
            queueRebuild();
        });
    }
}

void DocumentFilterRow::fillSortMenu(QMenu* menu) {
    menu->clear();
    using KBBrowser::SortKey;
    const auto current = KBBrowser::currentSortKey(window_.sortKeyRaw());
    const bool ascending = window_.sortAscending();
    // Asks for the key at the time of the click. Choosing the current key again turns the
    // direction round, another key sets only the key: with names ascending, a click on the name
    // key gives descending.
    const std::function<void(SortKey)> choose = [this](SortKey key) {
        if (key == KBBrowser::currentSortKey(window_.sortKeyRaw()))
            window_.setSortAscending(!window_.sortAscending());
        else
            window_.setSortKeyRaw(std::string(KBBrowser::rawValue(key)));
    };
    // Only the current key has a chevron, up for ascending and down for descending; the others get
    // an empty one.
    const std::function<KeyedMenuLabel(SortKey)> label = [&](SortKey key) {
        const std::string_view chevron = ascending ? "chevron.up" : "chevron.down";
        return KeyedMenuLabel{DocumentListColumns::label(key), key == current ? chevron : std::string_view()};
    };
    for (const auto key : KBBrowser::allSortKeys) {
        if (key == SortKey::versions) continue;  // a key of the list's header only
        auto* action = keyedMenuItem(menu, key, choose, label);
        const auto raw = KBBrowser::rawValue(key);
        // The length is passed along because a string_view need not end in a null character.
        action->setObjectName(QStringLiteral("kb-sort-") +
                              QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
        if (key == current) action->setProperty("kb-current", true);
    }
    menu->addSeparator();
    // Names the direction in force, not the one a click leads to: at "Ascending" the click sorts
    // descending.
    auto* direction = menu->addAction(Symbols::icon("arrow.up.arrow.down", Style::color(SemanticColor::label), 12),
                                      ascending ? tr("Ascending") : tr("Descending"));
    direction->setObjectName(QStringLiteral("kb-sort-direction"));
    connect(direction, &QAction::triggered, this, [this] { window_.setSortAscending(!window_.sortAscending()); });
}

// Empties the row and fills it from left to right: tag filters, crawl progress, the gap, then the
// view and sort buttons. At the end it decides whether the row is seen at all.
void DocumentFilterRow::rebuild() {
    // Replacing a widget while it is held down would take it from under the user's press. The
    // rebuild is then put off and queued again.
    if (putOffWhileHeldDown(*this, *this, [this] { queueRebuild(); })) return;
    // takeAt hands the layout item over, so it is deleted here. Spacers and stretches are items
    // without a widget.
    while (auto* item = row_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->setProperty("kb-discarded", true);
            // Chips sit deeper, inside the strip or the menu's box, so the mark has to reach all
            // descendants for chips() to skip them.
            for (auto* child : w->findChildren<QWidget*>()) child->setProperty("kb-discarded", true);
            Style::discard(w);
        }
        delete item;
    }
    // They point to widgets just discarded; each is set again only if its button is built this
    // time.
    viewMode_ = sort_ = tagMenu_ = nullptr;
    // Once a rebuild: the store's tags are gathered from every document's.
    const auto& scope = window_.scope();
    const auto tags = KBBrowser::projectTags(scope.tagsByDoc());
    const bool tagRow = KBBrowser::showsFilterRow(!tags.empty(), !scope.deadlinesByDoc().empty());
    if (tagRow) row_->addWidget(makeTagFilterRow(tags), 1);
    // A function set in crawlProgress takes precedence over the window's own progress.
    const CrawlProgress crawl = crawlProgress ? crawlProgress() : window_.crawlProgress();
    if (crawl.isRunning) {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("kb-crawl-line"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto* busy = new QProgressBar(line);
        // Equal limits make a busy indicator, as a crawl's total is not known while pages are
        // still being queued.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(16, 8);
        h->addWidget(busy);
        auto* text =
            new QLabel(tr("Crawling \u2013 %1 indexed \u00B7 %2 queued").arg(crawl.indexed).arg(crawl.queued), line);
        text->setObjectName(QStringLiteral("kb-crawl-text"));
        text->setFont(Style::font(11));
        Style::tint(text, Style::color(SemanticColor::secondaryLabel));
        h->addWidget(text);
        row_->addWidget(line);
    }
    row_->addSpacing(8);
    // The tags take the room the menus leave; only without them does a stretch fill it.
    if (!tagRow) row_->addStretch(1);
    // With nothing in the store to view or sort, both buttons are left out.
    if (list_.canAddHere() && !list_.storeIsEmpty()) {
        const std::string raw = window_.windowState() ? window_.windowState()->kbViewMode() : std::string("list");
        viewMode_ = menuButton(viewModeSymbol(raw), tr("View"), QStringLiteral("kb-view-mode"), this);
        viewMode_->setProperty("kb-symbol", QString::fromLatin1(viewModeSymbol(raw)));
        auto* viewMenu = new QMenu(viewMode_);
        // Filled at opening; until then the menu is empty.
        connect(viewMenu, &QMenu::aboutToShow, this, [this, viewMenu] { fillViewModeMenu(viewMenu); });
        viewMode_->setMenu(viewMenu);
        row_->addWidget(viewMode_, 0, Qt::AlignTop);
        sort_ = menuButton("arrow.up.arrow.down", tr("Sort By"), QStringLiteral("kb-sort"), this);
        auto* sortMenu = new QMenu(sort_);
        connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] { fillSortMenu(sortMenu); });
        sort_->setMenu(sortMenu);
        row_->addWidget(sort_, 0, Qt::AlignTop);
    }
    // A running crawl shows the row even when it has neither tags nor buttons. hasContent does not
    // count the crawl, so it is added here.
    setVisible(hasContent(tagRow) || crawl.isRunning);
}

// Brings the question in line with the dialog state, which alone decides whether it is open. It
// runs at any change of the dialogs, so it must also do nothing when its own part has not changed.
void DocumentFilterRow::followAlert() {
    const auto& tag = window_.state().dialogs().tagToDelete;
    if (!tag) {
        if (alert_) {
            auto* old = alert_.data();
            // Emptied and disconnected before the closing, because close makes the box emit
            // finished, and its handler would treat this as the user's answer.
            alert_ = nullptr;
            old->disconnect(this);
            old->close();
            old->deleteLater();
        }
        return;
    }
    // Already asking: a change to some other dialog must not open a second box.
    if (alert_) return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, tr("Delete Tag"),
        tr("\"%1\" will be removed from all documents.").arg(shownName(tag->name, givenname::NameKind::tag)),
        QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("kb-delete-tag-alert"));
    auto* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("kb-delete-tag-confirm"));
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("kb-delete-tag-cancel"));
    // Enter cancels, so a tag is not deleted by a hasty key press.
    box->setDefaultButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // However the alert closes, the slot empties; only "Delete" deletes.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // Ignores a box that is no longer the current one.
        if (alert_ != box) return;
        // Emptied before the state is changed: the update calls followAlert again, which then
        // finds neither tag nor box and returns.
        alert_ = nullptr;
        box->deleteLater();
        // Runs before the tag is cleared below, as confirmDelete reads it from the state. Escape
        // and "Cancel" skip it.
        if (box->clickedButton() == remove) confirmDelete();
        window_.state().updateDialogs([](auto& d) { d.tagToDelete.reset(); });
    });
    alert_ = box;
    // open returns at once; the answer comes through finished.
    box->open();
}

// Carries the deletion out in three steps: takes the tag out of the filter, schedules its deletion
// and clears the request. Without a waiting tag only the clearing is left.
void DocumentFilterRow::confirmDelete() {
    // A copy, since the state's own value is cleared at the end while the tag is still needed.
    const auto tag = window_.state().dialogs().tagToDelete;
    if (tag) {
        auto ids = window_.state().search().selectedTagIds;
        // Otherwise the filter would go on asking for a tag no document has. With a and b
        // selected, deleting a leaves b.
        ids.erase(tag->id);
        window_.setSelectedTagIds(std::move(ids));
        auto& manager = window_.manager();
        // Put off to the next turn, after the question's handler has finished. The context is the
        // view model and not the row, so the deletion still happens if the row is gone by then;
        // the tag travels along as a copy.
        QTimer::singleShot(0, &window_, [&manager, tag = *tag] { manager.deleteTag(tag); });
    }
    window_.state().updateDialogs([](auto& d) { d.tagToDelete.reset(); });
}

}  // namespace kelvane
