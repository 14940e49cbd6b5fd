/*
 * Builds the row of column titles above the document list from the state held by
 * DocumentListColumns, and turns clicks, drags and drops on it into calls on that object. Cells
 * and handles know nothing of the columns: they report through callbacks that rebuild() sets.
 * Changes come back as signals and take one of two paths. A width change only resizes the existing
 * frames, while a change of columns, settings or field table replaces the whole row in a later
 * turn of the event loop.
 */
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/KeyedMenuItem.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/fields/FieldColumnMenu.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

using KBBrowser::ListColumn;

namespace {

QColor secondary() {
    return Style::color(SemanticColor::secondaryLabel);
}

//! A frame of a fixed width holding one cell, with margins left and right.
QWidget* frame(QWidget* cell, double width, double margin, Qt::Alignment alignment, QWidget* parent, int leading = 0) {
    // The fixed width counts the margins in: a width of 80 with margin 4 gives a frame of 88. Code
    // that resizes a frame later has to add the same margins.
    auto* box = new QWidget(parent);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(static_cast<int>(margin) + leading, 0, static_cast<int>(margin), 0);
    h->setSpacing(0);
    h->addWidget(cell, 0, alignment | Qt::AlignVCenter);
    box->setFixedWidth(static_cast<int>(std::lround(width + 2 * margin + leading)));
    return box;
}

//! A title as wide as its text asks, that ends in "…" where its column gives it less.
class HeaderTitle final : public QLabel {
public:
    // The base class is initialised before the member, so QLabel has its text before the string is
    // moved into title_.
    HeaderTitle(QString title, QWidget* parent) : QLabel(title, parent), title_(std::move(title)) {}
    const QString& title() const { return title_; }
    QSize sizeHint() const override {
        // Measured from title_ and not from the text on show. Otherwise a title once elided would
        // ask only for its shortened width and never grow back.
        return {fontMetrics().horizontalAdvance(title_) + 1, QLabel::sizeHint().height()};
    }
    // The layout may give it less than its text: it elides rather than being cut.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font changes how much text fits even where the size stays the same, so no resize
        // would follow to correct it.
        if (event->type() == QEvent::FontChange) elide();
    }

private:
    void elide() {
        const QString shown = fontMetrics().elidedText(title_, Qt::ElideRight, contentsRect().width());
        // Setting a label's text can start another layout and resize; leaving equal text alone
        // lets that come to rest.
        if (shown != text()) setText(shown);
    }
    QString title_;
};

}  // namespace

// ---- Handle ----

ColumnResizeHandle::ColumnResizeHandle(QWidget* parent) : QWidget(parent) {
    setFixedSize(9, 20);
    setCursor(Qt::SplitHCursor);
}

void ColumnResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor line = secondary();
    line.setAlphaF(0.25);
    // The line takes the middle pixel of the 9, with 4 free on either side as room to grab it, and
    // leaves 3 free above and below.
    p.fillRect(QRectF(4, 3, 1, 14), line);
}

void ColumnResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Kept in global coordinates because the handle moves along with the column it widens; a local
    // position would shift under the pointer.
    pressedAt_ = event->globalPosition().toPoint();
    dragging_ = false;
    event->accept();
}

void ColumnResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    // The distance counts from the press, not from the last move: pressed at 500, moves to 510 and
    // then 515 report 10 and then 15. A receiver that added these up would widen the column too
    // far.
    const int dx = event->globalPosition().toPoint().x() - pressedAt_->x();
    // In whole pixels this means no sideways movement yet. Once the drag runs, 0 is reported too,
    // so that a pointer brought back to its start restores the width.
    if (!dragging_ && std::abs(dx) < 1) return;
    dragging_ = true;
    if (onChanged) onChanged(dx);
    event->accept();
}

void ColumnResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressedAt_) return;
    pressedAt_.reset();
    // A press without movement ends silently, as there is no new width to finish.
    if (dragging_ && onEnded) onEnded();
    dragging_ = false;
    event->accept();
}

// ---- Cell ----

ListHeaderCell::ListHeaderCell(const QString& title, bool current, bool ascending, std::optional<ListColumn> column,
                               QWidget* parent)
    : QWidget(parent), current_(current), column_(column) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(3);
    auto* label = new HeaderTitle(title, this);
    title_ = label;
    QFont font = Style::font(11);
    font.setWeight(current ? QFont::DemiBold : QFont::Medium);
    title_->setFont(font);
    Style::tint(title_, secondary());
    // The title takes the stretch, so a chevron keeps its own size and the title is what shortens
    // in a narrow column.
    h->addWidget(title_, 1);
    if (current) {
        chevron_ = ascending ? "chevron.up" : "chevron.down";
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("kb-header-chevron"));
        mark->setPixmap(Symbols::pixmap(chevron_, secondary(), 8));
        h->addWidget(mark);
    }
    setCursor(Qt::ArrowCursor);
    // The name's cell is built without a column: it sorts, but is neither dragged nor a place to
    // drop on.
    if (column_) setAcceptDrops(true);
}

QString ListHeaderCell::title() const {
    // The cast holds because the constructor is the only place that sets title_, and it puts a
    // HeaderTitle there.
    return static_cast<HeaderTitle*>(title_)->title();
}

QString ListHeaderCell::shownTitle() const {
    return title_->text();
}

void ListHeaderCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->position().toPoint();
    dragged_ = false;
    event->accept();
}

void ListHeaderCell::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || dragged_ || !column_) return;
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragged_ = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The raw value is what the receiving cell's onDrop turns back into a column, so both ends
    // must use the same spelling.
    mime->setText(QString::fromUtf8(KBBrowser::rawValue(*column_).data(),
                                    static_cast<qsizetype>(KBBrowser::rawValue(*column_).size())));
    drag->setMimeData(mime);
    // Returns only when the drag is over, and other events may run meanwhile; nothing of the cell
    // is touched afterwards.
    drag->exec(Qt::MoveAction);
}

void ListHeaderCell::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the two resets below, which clear what it reads. Letting go outside the
    // cell cancels the click.
    const bool click = pressedAt_ && !dragged_ && rect().contains(event->position().toPoint());
    pressedAt_.reset();
    dragged_ = false;
    // A press that never passed the drag distance is a click.
    if (click && onClick) onClick();
}

void ListHeaderCell::dragEnterEvent(QDragEnterEvent* event) {
    // Any text is let in here; whether it names a column is decided only after the drop.
    if (column_ && event->mimeData()->hasText()) event->acceptProposedAction();
}

void ListHeaderCell::dropEvent(QDropEvent* event) {
    if (!column_ || !event->mimeData()->hasText()) return;
    event->acceptProposedAction();
    if (onDrop) onDrop(event->mimeData()->text());
}

// ---- Header ----

DocumentListHeader::DocumentListHeader(DocumentListColumns& columns, QWidget* parent)
    : QWidget(parent), columns_(columns) {
    setObjectName(QStringLiteral("kb-list-header"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto* rowBox = new QWidget(this);
    rowBox->setObjectName(QStringLiteral("kb-list-header-row"));
    row_ = new QHBoxLayout(rowBox);
    row_->setContentsMargins(4, 0, 4, 0);
    row_->setSpacing(0);
    v->addWidget(rowBox);
    v->addWidget(Style::divider(this));
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("kb-column-menu"));
    connect(menu_, &QMenu::aboutToShow, this, &DocumentListHeader::fillColumnMenu);
    // Applied directly and without a rebuild: this arrives while a handle is being dragged, and a
    // rebuild would replace the very handle that holds the mouse.
    connect(&ListColumnLayout::shared(), &ListColumnLayout::widthsChanged, this, &DocumentListHeader::applyWidths);
    connect(&columns_.window(), &KnowledgeBaseViewModel::settingsChanged, this, &DocumentListHeader::queueRebuild);
    connect(&columns_, &DocumentListColumns::changed, this, &DocumentListHeader::queueRebuild);
    // The field columns are computed after the window opens and again after readings: the rows
    // show them at once, so must the titles, or they stand over the wrong cells.
    connect(&columns_.window().state(), &KnowledgeBaseState::fieldTableChanged, this, [this] {
        if (!columns_.window().state().onlyReadingProgressChanged()) queueRebuild();
    });
    // belegHeaderCell cannot be set yet at this point, so field columns get plain titles. An owner
    // that sets it calls rebuild() again.
    rebuild();
}

void DocumentListHeader::queueRebuild() {
    // A drop or click that changes the columns runs inside a cell this replaces.
    if (rebuildQueued_) return;
    // Several signals in one turn lead to a single rebuild. The flag is cleared before rebuild()
    // runs, so a change signalled during it queues another. With this as context, the timer does
    // nothing once the header is gone.
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildQueued_ = false;
        rebuild();
    });
}

void DocumentListHeader::rebuild() {
    // takeAt hands over the item but not its widget, so each is disposed of separately. Spacing
    // and stretch items have no widget.
    while (auto* item = row_->takeAt(0)) {
        if (auto* w = item->widget()) {
            if (w == menuButton_) menuButton_ = nullptr;
            Style::discard(w);
        }
        delete item;
    }
    // These entries point at the frames just discarded; applyWidths() must not meet them.
    framed_.clear();
    auto* rowBox = row_->parentWidget();
    auto& window = columns_.window();
    const auto current = columns_.currentSortKey();
    const bool ascending = window.sortAscending();
    const auto sortCell = [&](const QString& title, KBBrowser::SortKey key, std::optional<ListColumn> column) {
        auto* cell = new ListHeaderCell(title, key == current, ascending, column, rowBox);
        // The prefix is ten characters long, and the naming of the resize handles below cuts off
        // exactly that many.
        cell->setObjectName(QStringLiteral("kb-header-") +
                            (column ? QString::fromUtf8(KBBrowser::rawValue(*column).data(),
                                                        static_cast<qsizetype>(KBBrowser::rawValue(*column).size()))
                                    : QStringLiteral("name")));
        // The key is copied, since the callback outlives this function; the lambda around it may
        // use references because it is called only in here.
        cell->onClick = [this, key] { columns_.headerSortToggle(key); };
        return cell;
    };
    const auto handle = [&](std::function<void(double)> changed, const QString& name) {
        auto* h = new ColumnResizeHandle(rowBox);
        h->setObjectName(name);
        h->onChanged = std::move(changed);
        h->onEnded = [this] { columns_.dragEnded(); };
        row_->addWidget(h);
    };

    // The name.
    auto* name = frame(sortCell(tr("Name"), KBBrowser::SortKey::name, std::nullopt), 0, 0, Qt::AlignLeft, rowBox, 60);
    // Replaces the width frame() set from its arguments, which was just the 60 of the left inset.
    // nameWidth() is the whole width, so its entry in framed_ adds no margins.
    name->setFixedWidth(static_cast<int>(std::lround(columns_.nameWidth())));
    framed_.emplace_back(name, [this] { return columns_.nameWidth(); });
    row_->addWidget(name);
    handle([this](double dx) { columns_.dragName(dx); }, QStringLiteral("kb-resize-name"));

    // The list columns.
    for (const ListColumn column : columns_.shownListColumns()) {
        auto* cell = sortCell(DocumentListColumns::title(column), KBBrowser::columnSortKey(column), column);
        cell->onDrop = [this, column](const QString& text) {
            const auto dragged = KBBrowser::listColumnFromRaw(text.toStdString());
            if (!dragged) return;  // text of another kind changes nothing
            // The move runs once the drop has returned.
            QTimer::singleShot(0, this,
                               [this, dragged = *dragged, column] { columns_.moveListColumn(dragged, column); });
        };
        const auto align =
            KBBrowser::columnAlignment(column) == KBBrowser::ColumnAlignment::trailing ? Qt::AlignRight : Qt::AlignLeft;
        auto* box = frame(cell, columns_.width(column), 4, align, rowBox);
        // The 8 stands for the margin of 4 on both sides, so a resize gives the same width as the
        // build: 80 becomes 88 either way.
        framed_.emplace_back(box, [this, column] { return columns_.width(column) + 8; });
        row_->addWidget(box);
        // The handle is named after its cell: "kb-header-" is stripped and the rest follows
        // "kb-resize-".
        handle([this, column](double dx) { columns_.dragColumn(column, dx); },
               QStringLiteral("kb-resize-") + box->findChild<ListHeaderCell*>()->objectName().mid(10));
    }

    // The field columns that fit.
    for (const auto& spalte : columns_.shownBelegColumns()) {
        // The hook may be unset or return null; either way a plain label with the column's title
        // stands in.
        QWidget* cell = belegHeaderCell ? belegHeaderCell(spalte, rowBox) : nullptr;
        if (!cell) {
            auto* label = new QLabel(QString::fromStdString(spalte.titel), rowBox);
            label->setFont(Style::font(11));
            Style::tint(label, secondary());
            cell = label;
        }
        auto* box = frame(cell, columns_.width(spalte), 4, spalte.numerisch ? Qt::AlignRight : Qt::AlignLeft, rowBox);
        // The column is captured by value, as the callbacks are used long after the loop's
        // reference has ended.
        framed_.emplace_back(box, [this, spalte] { return columns_.width(spalte) + 8; });
        row_->addWidget(box);
        handle([this, spalte](double dx) { columns_.dragField(spalte, dx); },
               QStringLiteral("kb-resize-beleg:") + QString::fromStdString(spalte.id));
    }

    // The column menu.
    menuButton_ = new QToolButton(rowBox);
    menuButton_->setObjectName(QStringLiteral("kb-column-menu-button"));
    menuButton_->setIcon(Symbols::icon("ellipsis.circle", secondary(), 12));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    QString tip = tr("Choose columns …");
    if (const auto left = columns_.titlesWithoutRoom(); !left.empty()) {
        QStringList titles(left.begin(), left.end());
        tip += QStringLiteral("\n") + tr("No room at this width for: %1").arg(titles.join(QStringLiteral(", ")));
    }
    menuButton_->setToolTip(tip);
    // The menu belongs to the header and not to the button, so it outlives the button at each
    // rebuild.
    menuButton_->setMenu(menu_);
    auto* menuBox = frame(menuButton_, 22, 0, Qt::AlignHCenter, rowBox);
    row_->addWidget(menuBox);
    // Over the room the rows keep at their end for a hovered row's buttons.
    row_->addSpacing(columns_.keepsActionsRoom() ? static_cast<int>(std::lround(columns_.extraActionsWidth())) : 0);
    // Takes up the spare width, which keeps the cells packed to the left in line with their
    // columns.
    row_->addStretch(1);
}

void DocumentListHeader::applyWidths() {
    // Each width is asked for anew and rounded as at the build, so an unchanged column does not
    // jump by a pixel.
    for (const auto& [box, width] : framed_) box->setFixedWidth(static_cast<int>(std::lround(width())));
}

void DocumentListHeader::fillColumnMenu() {
    menu_->clear();
    // The ticks follow the chosen columns, not the shown ones: a column left out for lack of room
    // stays ticked.
    const auto shown = columns_.listColumns();
    const std::function<void(ListColumn)> toggle = [this](ListColumn column) { columns_.toggleListColumn(column); };
    const std::function<KeyedMenuLabel(ListColumn)> label = [](ListColumn column) {
        return KeyedMenuLabel{DocumentListColumns::title(column), {}};
    };
    for (const ListColumn column : columns_.selectableListColumns()) {
        auto* action = keyedMenuItem(menu_, column, toggle, label);
        action->setObjectName(columnItemName(column));
        action->setCheckable(true);
        action->setChecked(std::find(shown.begin(), shown.end(), column) != shown.end());
    }
    if (belegColumnMenuItems) belegColumnMenuItems(menu_);
    // Comes last, when the list columns' and the field columns' entries are both in the menu.
    markColumnsWithoutRoom(menu_, columns_);
}

}  // namespace kelvane
