/*
 * Shows a folder hierarchy as columns side by side and keeps their widgets across refreshes where
 * it can. refresh() reads the column path from the window's selection and has
 * ColumnsStack::setPath call column() for each depth; column() gathers the level and hands it to
 * ColumnRows as a Source, from which rows are made as they come near view. A click does not touch
 * the columns: it changes the window's state, and the next refresh() draws the result. Row
 * handlers hold ids and look the records up in maps that each refresh fills anew.
 */
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"

#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/knowledge/ui/list/ShownLook.h"
#include "Kelvane/knowledge/ui/list/StatusChipView.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MenuChoice.h"
#include "Kelvane/ui/ShownName.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvane {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A folder without a colour, or with a text QColor cannot parse, gets the accent colour at 80
// percent, so the result is a valid colour either way.
QColor folderTint(const KBFolder& folder) {
    QColor tint = folder.colorHex ? QColor(QString::fromStdString(*folder.colorHex)) : QColor();
    return tint.isValid() ? tint : withAlpha(Style::color(SemanticColor::accent), 0.8);
}

QLabel* rowText(const QString& text, const QColor& color, int pixelSize, QWidget* parent) {
    auto* label = new EllipsisLabel(QString(), parent);
    label->setFont(Style::font(pixelSize));
    label->setTextFormat(Qt::PlainText);
    // One line: a long name ends in "…" at the column's width rather than being wrapped or cut.
    label->setFullText(text);
    // With a minimum of 1 and the Ignored policy the text's own length puts no demand on the
    // layout. Otherwise a long name would push the count, chevron or chip beside it out of the
    // column.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Style::tint(label, color);
    return label;
}

}  // namespace

// ---- Handle ----

ColumnWidthHandle::ColumnWidthHandle(ColumnLayout& layout, int depth, QWidget* parent)
    : QWidget(parent), layout_(layout), depth_(depth) {
    setObjectName(QStringLiteral("kb-column-handle-%1").arg(depth));
    setFixedWidth(handleWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Qt shows the cursor while the pointer is over the handle and restores the previous one
    // when it leaves.
    setCursor(Qt::SizeHorCursor);
}

void ColumnWidthHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(width() / 2, 0, 1, height()), withAlpha(Style::color(SemanticColor::tertiaryLabel), 0.6));
}

// The press only notes where the drag would start. pressX_ being set is what tells the move and
// release handlers that the left button went down on this handle.
void ColumnWidthHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressX_ = event->globalPosition().x();
    dragging_ = false;
}

void ColumnWidthHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) return;
    const double dx = event->globalPosition().x() - *pressX_;
    // The threshold holds only until the drag has begun. After that even a distance of 0 is passed
    // on, so the pointer can bring the column back to the width it started from.
    if (!dragging_ && std::abs(dx) < 1) return;
    dragging_ = true;
    // The distance counts from the press, not from the last move: pressed at 500, the pointer at
    // 530 reports 30 and then at 545 reports 45, not 15.
    layout_.dragChanged(depth_, dx);
}

void ColumnWidthHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressX_) return;
    pressX_.reset();
    // A press and release without a drag ends here, so dragEnded() is called only after at least
    // one dragChanged().
    if (!dragging_) return;
    dragging_ = false;
    layout_.dragEnded();
}

// ---- Stack ----

ColumnsStack::ColumnsStack(ColumnLayout& layout, QWidget* parent) : QWidget(parent), layout_(layout) {
    setObjectName(QStringLiteral("kb-columns-stack"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A width change re-sizes the columns in place; nothing is rebuilt during a drag.
    connect(&layout_, &ColumnLayout::widthsChanged, this, &ColumnsStack::applyWidths);
}

// Brings the columns in line with the path in three steps: count the leading columns that can
// stay, drop those behind them, then run `level` for every depth. The kept columns go through
// `level` too, because their rows may have changed although the folder is the same. columns_,
// handles_ and shownFolders_ must stay equally long, as one index serves all three.
void ColumnsStack::setPath(const std::vector<std::string>& path, const Level& level) {
    // The store root comes first, so column 0 shows the root and column n shows path[n - 1].
    std::vector<std::optional<std::string>> wanted{std::nullopt};
    wanted.insert(wanted.end(), path.begin(), path.end());
    // The columns up to the first that shows another folder stay as they are, scrolled where
    // they were: a refresh (a click's selection, an import's pass) would otherwise throw a long
    // column back to its top, away from the row clicked, and cost a rebuild of every row.
    std::size_t same = 0;
    // With the columns root, A, B and the new path A, C, the root and A match and `same` is 2;
    // only the third column is dropped and made anew. Counting stops at the first difference, so a
    // folder that moved to another depth is not reused.
    while (same < columns_.size() && same < wanted.size() &&
           shownFolders_[same] == wanted[same].value_or(std::string()))
        ++same;
    for (std::size_t depth = same; depth < columns_.size(); ++depth) {
        row_->removeWidget(columns_[depth]);
        row_->removeWidget(handles_[depth]);
        Style::discard(columns_[depth]);
        Style::discard(handles_[depth]);
    }
    columns_.resize(same);
    handles_.resize(same);
    shownFolders_.resize(same);
    for (std::size_t depth = 0; depth < wanted.size(); ++depth) {
        QWidget* kept = depth < same ? columns_[depth] : nullptr;
        QWidget* content = level(wanted[depth], static_cast<int>(depth), kept);
        // The same pointer coming back means the column was updated in place; its layout position,
        // handle and scroll offset are left alone.
        if (content == kept) continue;
        content->setParent(this);
        // Only the content widget changes here. The folder and depth are those of the kept column,
        // so its handle and its shownFolders_ entry remain right.
        if (kept) {
            // A column that could not be brought up to date takes the kept one's place.
            Style::putInPlace(row_, kept, content);
            Style::discard(kept);
            columns_[depth] = content;
            continue;
        }
        columns_.push_back(content);
        shownFolders_.push_back(wanted[depth].value_or(std::string()));
        row_->addWidget(content);
        auto* handle = new ColumnWidthHandle(layout_, static_cast<int>(depth), this);
        handles_.push_back(handle);
        row_->addWidget(handle);
        // Shown at once, not a turn of the event loop later: a frame between would show no
        // columns.
        content->show();
        handle->show();
    }
    // New columns have no width of their own yet, and a kept one may have been replaced, so the
    // widths are set after all of them are in place.
    applyWidths();
}

void ColumnsStack::applyWidths() {
    for (std::size_t depth = 0; depth < columns_.size(); ++depth)
        columns_[depth]->setFixedWidth(static_cast<int>(std::lround(layout_.width(static_cast<int>(depth)))));
}

// ---- Rows ----

ColumnRows::ColumnRows(QWidget* parent) : QWidget(parent) {}

// Swaps in a new source while saving the widgets that still fit. A made row is matched by key and
// compared by look: same look, it only moves and takes its new background; another look, it is
// discarded and fill() makes it again if it is near view. The positions have to be rebuilt first,
// since the matching reads them.
void ColumnRows::setSource(Source source, const QString& emptyNote) {
    source_ = std::move(source);
    positions_.clear();
    // Keys have to be unique within a column: emplace keeps the first position of a repeated key,
    // and fill() would make a single row for both.
    for (std::size_t i = 0; i < source_.keys.size(); ++i) positions_.emplace(source_.keys[i], i);
    // A made row stays while it shows what it showed; a changed or gone one goes now.
    for (auto it = made_.begin(); it != made_.end();) {
        const auto at = positions_.find(it->first);
        // The QPointer is null when the row widget was destroyed elsewhere; the entry is then
        // dropped so that fill() can make the row again.
        if (!it->second.row || at == positions_.end() || source_.look(at->second) != it->second.look) {
            if (it->second.row) Style::discard(it->second.row);
            it = made_.erase(it);
            continue;
        }
        // When the keys dA, dB, dC become dB, dC, the row of dB goes from index 1 to 0. Both the
        // stored index and the geometry must follow, as fill() judges by the index whether a row
        // is still near view.
        it->second.index = at->second;
        it->second.row->setBackground(source_.background(at->second));
        place(at->second, it->second.row);
        ++it;
    }
    if (source_.keys.empty() && !note_) {
        auto* note = new QLabel(emptyNote, this);
        note->setObjectName(QStringLiteral("kb-column-empty"));
        note->setWordWrap(true);
        note->setContentsMargins(8, 8, 8, 8);
        note->setFont(Style::font(10));
        Style::tint(note, Style::color(SemanticColor::tertiaryLabel));
        note->move(margin, margin);
        // The note wraps, so its height depends on the width it gets. The lower bound of 1 covers
        // a widget narrower than its two margins.
        note->resize(std::max(1, width() - 2 * margin), note->heightForWidth(std::max(1, width() - 2 * margin)));
        note->show();
        note_ = note;
    } else if (!source_.keys.empty() && note_) {
        Style::discard(note_);
    }
    setMinimumHeight(contentHeight());
    fill();
}

// Gives null both for a key that was never made or has been let go and for a row whose widget is
// already destroyed.
ColumnRow* ColumnRows::madeRow(const std::string& key) const {
    const auto found = made_.find(key);
    return found == made_.end() ? nullptr : found->second.row.data();
}

std::optional<std::size_t> ColumnRows::indexOf(const std::string& key) const {
    const auto found = positions_.find(key);
    return found == positions_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

// Positions follow from the index alone, so a row that does not exist yet has a known place. With
// a row height of 24 the pitch is 25, and index 2 starts at 4 + 2 * 25 = 54.
QRect ColumnRows::rowRect(std::size_t index) const {
    const int pitch = std::max(rowHeight_, 1) + spacing;
    return QRect(margin, margin + static_cast<int>(index) * pitch, std::max(1, width() - 2 * margin),
                 std::max(rowHeight_, 1));
}

// The height counts every row, made or not, so that the scroll bar covers the whole list: 3 rows
// of 24 give 2 * 4 + 3 * 24 + 2 * 1 = 82. Without rows it leaves room for the note, if there is
// one.
int ColumnRows::contentHeight() const {
    const auto n = static_cast<int>(source_.keys.size());
    if (n == 0) return note_ ? note_->height() + 2 * margin : 0;
    return 2 * margin + n * std::max(rowHeight_, 1) + (n - 1) * spacing;
}

void ColumnRows::place(std::size_t index, ColumnRow* row) const {
    row->setGeometry(rowRect(index));
}

void ColumnRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (note_) {
        const int w = std::max(1, width() - 2 * margin);
        note_->resize(w, note_->heightForWidth(w));
    }
    // All made rows take the new width, including a held one outside the visible range; fill()
    // then makes those that a taller view uncovers.
    for (const auto& [key, made] : made_)
        if (made.row) place(made.index, made.row);
    fill();
}

void ColumnRows::moveEvent(QMoveEvent* event) {
    // The scroll area scrolls by moving this widget under its viewport.
    QWidget::moveEvent(event);
    fill();
}

// Works out which rows lie in or near the visible part, discards the made ones outside it and
// makes the missing ones inside it. It runs after a new source, a resize and each scroll movement,
// so it must be cheap when nothing changes: a row already made is skipped.
void ColumnRows::fill() {
    if (filling_ || source_.keys.empty()) return;
    // Changing the minimum height further down can resize this widget, and resizeEvent() calls
    // fill() again. The flag makes that nested call return before it alters made_ under the loops
    // of this one.
    filling_ = true;
    if (rowHeight_ == 0) {
        // The first row tells the height every row gets.
        ColumnRow* first = source_.make(0, this);
        rowHeight_ = std::max(first->sizeHint().height(), 1);
        made_[source_.keys[0]] = Made{0, source_.look(0), first};
        first->show();
    }
    // Scrolling down makes y() negative, so its opposite is the first visible pixel of the
    // content.
    const int top = -y();
    const int shown = parentWidget() ? parentWidget()->height() : height();
    const int pitch = rowHeight_ + spacing;
    const auto n = static_cast<long>(source_.keys.size());
    // With a pitch of 25, scrolled by 1000 in a view 400 high, the visible rows are 39 to 55; 30
    // more on each side give 9 to 85. The clamp keeps both ends inside the list, and n is at least
    // 1 because an empty source has returned above.
    const long from = std::clamp<long>((top - margin) / pitch - overscan, 0, n - 1);
    const long to = std::clamp<long>((top + shown - margin) / pitch + overscan, 0, n - 1);
    for (auto it = made_.begin(); it != made_.end();) {
        const auto i = static_cast<long>(it->second.index);
        // A row held down keeps its press wherever the column scrolled to.
        if (it->second.row && (i < from || i > to) && !it->second.row->property(heldDownProperty).toBool()) {
            Style::discard(it->second.row);
            it = made_.erase(it);
            continue;
        }
        ++it;
    }
    int tallest = rowHeight_;
    for (long i = from; i <= to; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::string& key = source_.keys[index];
        if (const auto found = made_.find(key); found != made_.end() && found->second.row) continue;
        ColumnRow* row = source_.make(index, this);
        tallest = std::max(tallest, row->sizeHint().height());
        // The look is stored as it was when the row was made; setSource() compares it with the
        // next source's to decide whether the widget may stay.
        made_[key] = Made{index, source_.look(index), row};
        place(index, row);
        row->show();
    }
    // The common height only grows, never shrinks. If one of the new rows is taller, the rows
    // already placed stand at the old pitch, so all are placed again and the total height is
    // renewed.
    if (tallest != rowHeight_) {
        rowHeight_ = tallest;
        for (const auto& [key, made] : made_)
            if (made.row) place(made.index, made.row);
        setMinimumHeight(contentHeight());
    }
    filling_ = false;
}

// ---- View ----

DocumentColumnView::DocumentColumnView(DocumentListContent& content, DocumentActions& actions, QWidget* parent,
                                       ColumnLayout* layout)
    : QWidget(parent), content_(content), actions_(actions) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("kb-columns-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Vertical scrolling belongs to each column's own scroll area; this outer one moves only
    // sideways when the columns are wider than the view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumHeight(380);
    // The stack is made without a parent because setWidget() below hands it to the scroll area,
    // which then owns it.
    stack_ = new ColumnsStack(layout ? *layout : ColumnLayout::shared());
    scroll_->setWidget(stack_);
    v->addWidget(scroll_);
}

// The documents are filtered and sorted as a whole before those of the parent are picked. An unset
// parent stands for the top level.
DocumentColumnView::Level DocumentColumnView::columnLevel(const std::optional<std::string>& parentId) const {
    auto& window = content_.list().window();
    const KBBrowser::SortSetting sort{window.sortKeyRaw(), window.sortAscending()};
    return {KBBrowser::childFolders(window.scope().folders(), parentId, sort),
            KBBrowser::documentsIn(content_.list().sorted(content_.list().filteredDocuments()), parentId,
                                   window.projectHasFolder())};
}

void DocumentColumnView::refresh() {
    // A row pressed and not yet let go would go with the press, and its click with it: the
    // columns are built anew once it is released.
    if (putOffWhileHeldDown(*stack_, *this, [this] { refresh(); })) return;
    // Both maps are emptied before setPath(), which calls column() for every depth and fills them
    // again. A folder or document that is no longer listed is therefore missing afterwards, and
    // handlers of a row still alive find nothing and do nothing.
    shownFolders_.clear();
    shownDocuments_.clear();
    stack_->setPath(content_.list().window().state().selection().columnPath,
                    [this](const std::optional<std::string>& parentId, int depth, QWidget* kept) {
                        return column(parentId, depth, kept);
                    });
}

// The look must hold everything folderRow() draws apart from the background, for a row with an
// unchanged look is not made again. The open state belongs in it because it changes the text and
// symbol colours, while a drop hover changes only the background.
std::string DocumentColumnView::folderLook(const KBFolder& folder, int depth) const {
    const auto& sel = content_.list().window().state().selection();
    // path[depth] is the folder opened out of the column at `depth`. The size is checked first,
    // since the last column has no such entry.
    const bool open =
        static_cast<int>(sel.columnPath.size()) > depth && sel.columnPath[static_cast<std::size_t>(depth)] == folder.id;
    std::string look =
        shownlook::ofFolder(folder, content_.list().window().dialogs().recursiveDocumentCount(folder.id));
    shownlook::add(look, open ? "open" : "closed");
    return look;
}

std::string DocumentColumnView::documentLook(const KBDocument& document, int) const {
    std::string look = shownlook::ofDocument(document, content_.statusMark(document));
    // Selection is part of the look, not just of the background, because the name and the chip are
    // drawn differently on the accent colour.
    shownlook::add(look, content_.list().window().state().isSelectedDocument(document.id) ? "selected" : "");
    return look;
}

QColor DocumentColumnView::folderBackground(const KBFolder& folder, int depth) const {
    const auto& sel = content_.list().window().state().selection();
    const bool open =
        static_cast<int>(sel.columnPath.size()) > depth && sel.columnPath[static_cast<std::size_t>(depth)] == folder.id;
    // Open wins over hovered, so an open folder stays in the accent colour while something is
    // dragged over it.
    if (open) return Style::color(SemanticColor::accent);
    if (sel.hoveredDropFolderId == folder.id) return withAlpha(folderTint(folder), 0.18);
    return Qt::transparent;
}

QColor DocumentColumnView::documentBackground(const KBDocument& document) const {
    return content_.list().window().state().isSelectedDocument(document.id) ? Style::color(SemanticColor::accent)
                                                                            : QColor(Qt::transparent);
}

std::optional<KBFolder> DocumentColumnView::shownFolder(const std::string& id) const {
    const auto found = shownFolders_.find(id);
    return found == shownFolders_.end() ? std::nullopt : std::optional<KBFolder>(found->second);
}

std::optional<KBDocument> DocumentColumnView::shownDocument(const std::string& id) const {
    const auto found = shownDocuments_.find(id);
    return found == shownDocuments_.end() ? std::nullopt : std::optional<KBDocument>(found->second);
}

// Searches the columns from left to right, and in each the folder key before the document key. It
// finds only rows that exist now; rowShown() is the way to one that is scrolled far off.
ColumnRow* DocumentColumnView::row(const std::string& id) const {
    for (auto* column : stack_->columns()) {
        auto* area = qobject_cast<QScrollArea*>(column);
        auto* rows = area ? qobject_cast<ColumnRows*>(area->widget()) : nullptr;
        if (!rows) continue;
        for (const char* kind : {"f", "d"})
            if (auto* made = rows->madeRow(kind + id)) return made;
    }
    return nullptr;
}

ColumnRow* DocumentColumnView::rowShown(const std::string& id, int depth) {
    const auto columns = stack_->columns();
    if (depth < 0 || static_cast<std::size_t>(depth) >= columns.size()) return nullptr;
    auto* area = qobject_cast<QScrollArea*>(columns[static_cast<std::size_t>(depth)]);
    auto* rows = area ? qobject_cast<ColumnRows*>(area->widget()) : nullptr;
    if (!rows) return nullptr;
    for (const char* kind : {"f", "d"}) {
        const std::string key = kind + id;
        const auto index = rows->indexOf(key);
        if (!index) continue;
        // rowRect() works for a row not yet made. Scrolling there moves the ColumnRows widget,
        // whose moveEvent() runs fill() and makes the row, so madeRow() has to be asked after
        // ensureVisible().
        const QRect at = rows->rowRect(*index);
        area->ensureVisible(at.center().x(), at.center().y(), 0, at.height());
        return rows->madeRow(key);
    }
    return nullptr;
}

// Updates the kept column, or builds one when `kept` is null or not of the expected kind, and
// gives its rows a new source. A kept column comes back as the same pointer, which tells setPath()
// to leave it in place.
QWidget* DocumentColumnView::column(const std::optional<std::string>& parentId, int depth, QWidget* kept) {
    auto* scroll = qobject_cast<QScrollArea*>(kept);
    auto* rows = scroll ? qobject_cast<ColumnRows*>(scroll->widget()) : nullptr;
    if (!rows) {
        scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("kb-column-%1").arg(depth));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        rows = new ColumnRows;
        scroll->setWidget(rows);
    }
    // The level is shared by the rows made now and those made later, as the column scrolls.
    const auto level = std::make_shared<const Level>(columnLevel(parentId));
    for (const auto& folder : level->folders) shownFolders_[folder.id] = folder;
    for (const auto& document : level->documents) shownDocuments_[document.id] = document;
    ColumnRows::Source source;
    source.keys.reserve(level->folders.size() + level->documents.size());
    // The prefix keeps a folder and a document with equal ids apart. The order here, folders then
    // documents, is the one the index arithmetic below relies on: with 2 folders, index 3 is
    // documents[1].
    for (const auto& folder : level->folders) source.keys.push_back("f" + folder.id);
    for (const auto& document : level->documents) source.keys.push_back("d" + document.id);
    const std::size_t folders = level->folders.size();
    source.look = [this, level, folders, depth](std::size_t i) {
        return i < folders ? folderLook(level->folders[i], depth) : documentLook(level->documents[i - folders], depth);
    };
    source.background = [this, level, folders, depth](std::size_t i) {
        return i < folders ? folderBackground(level->folders[i], depth)
                           : documentBackground(level->documents[i - folders]);
    };
    source.make = [this, level, folders, depth](std::size_t i, QWidget* parent) {
        return i < folders ? folderRow(level->folders[i], depth, parent)
                           : documentRow(level->documents[i - folders], depth, parent);
    };
    rows->setSource(std::move(source), tr("Empty folder – drop documents here."));
    return scroll;
}

ColumnRow* DocumentColumnView::folderRow(const KBFolder& folder, int depth, QWidget* parent) {
    auto& window = content_.list().window();
    const auto& sel = window.state().selection();
    // An open row lies on the accent colour, so its name, glyph, count and chevron switch to white
    // or accent instead of their usual colours.
    const bool open =
        static_cast<int>(sel.columnPath.size()) > depth && sel.columnPath[static_cast<std::size_t>(depth)] == folder.id;
    const QColor accent = Style::color(SemanticColor::accent);
    const QColor tint = folderTint(folder);
    auto* row = new ColumnRow(folderBackground(folder, depth), parent);
    row->setObjectName(QString::fromStdString("kb-column-row-" + folder.id));
    row->setProperty("open", open);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    auto* glyph =
        new FolderGlyph(folder.icon, open ? QColor(Qt::white) : tint, 15, open ? accent : QColor(Qt::white), row);
    auto* glyphBox = new QWidget(row);
    glyphBox->setFixedWidth(20);
    auto* gh = new QHBoxLayout(glyphBox);
    gh->setContentsMargins(0, 0, 0, 0);
    gh->addWidget(glyph, 0, Qt::AlignCenter);
    h->addWidget(glyphBox);
    auto* name =
        rowText(shownName(folder.name), open ? QColor(Qt::white) : Style::color(SemanticColor::label), 13, row);
    name->setObjectName(QStringLiteral("kb-column-name"));
    h->addWidget(name, 1);
    auto* count = new QLabel(QString::number(window.dialogs().recursiveDocumentCount(folder.id)), row);
    count->setObjectName(QStringLiteral("kb-column-count"));
    count->setFont(Style::font(10));
    Style::tint(count, open ? withAlpha(Qt::white, 0.8) : Style::color(SemanticColor::secondaryLabel));
    h->addWidget(count);
    auto* chevron = new QLabel(row);
    chevron->setPixmap(Symbols::pixmap(
        "chevron.right", open ? withAlpha(Qt::white, 0.8) : withAlpha(Style::color(SemanticColor::secondaryLabel), 0.5),
        9));
    h->addWidget(chevron);
    // Each act takes the folder as the last refresh shows it: a kept row outlives its record.
    connect(row, &ColumnRow::clicked, this, [this, id = folder.id, depth](Qt::KeyboardModifiers) {
        if (const auto shown = shownFolder(id)) openFolder(*shown, depth);
    });
    connect(row, &ColumnRow::menuRequested, this, [this, id = folder.id](QPoint at) {
        if (const auto shown = shownFolder(id)) folderMenu(*shown)->popup(at);
    });
    // Only the reference: such a folder is dropped inside the program alone.
    row->dragData = [this, id = folder.id]() -> DragOutData* {
        const auto shown = shownFolder(id);
        return shown ? DocumentDrags(content_.list()).folderData(*shown, false) : nullptr;
    };
    // Makes the row a drop target for this folder.
    FolderDrops::of(content_.list()).attach(row, folder.id, false);
    return row;
}

ColumnRow* DocumentColumnView::documentRow(const KBDocument& document, int depth, QWidget* parent) {
    auto& window = content_.list().window();
    const bool selected = window.state().isSelectedDocument(document.id);
    auto* row = new ColumnRow(documentBackground(document), parent);
    row->setObjectName(QString::fromStdString("kb-column-row-" + document.id));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    auto* icon = new DocumentFileIcon(row, iconSource);
    // The file revision is part of the icon's input along with the id and name.
    icon->setInput({document.id, document.filename, 16, false, KBBrowser::isEmailDoc(document), document.fileRevision});
    h->addWidget(icon);
    const auto mark = content_.statusMark(document);
    auto* name = rowText(shownName(document.filename),
                         withAlpha(selected ? QColor(Qt::white) : Style::color(SemanticColor::label), mark.nameOpacity),
                         13, row);
    name->setObjectName(QStringLiteral("kb-column-name"));
    h->addWidget(name, 1);
    if (mark.chip) {
        auto* chip = new StatusChipLabel(*mark.chip, row);
        chip->setOnAccent(selected);
        // Its text only where the name keeps room beside it: paddings, icon and spacing
        // take 36, the name at least 80.
        chip->followRoom(row, 36 + 80 + 6);
        if (!mark.chip->originalId.empty())
            connect(chip, &StatusChipLabel::clicked, this,
                    [this, id = mark.chip->originalId] { content_.showOriginal(id); });
        h->addWidget(chip);
    }
    const auto id = document.id;
    connect(row, &ColumnRow::clicked, this, [this, id, depth](Qt::KeyboardModifiers modifiers) {
        if (const auto shown = shownDocument(id)) clickDocument(*shown, depth, modifiers);
    });
    connect(row, &ColumnRow::doubleClicked, this, [this, id] {
        if (const auto shown = shownDocument(id)) content_.list().window().manager().openDocument(*shown);
    });
    connect(row, &ColumnRow::menuRequested, this, [this, id](QPoint at) {
        const auto shown = shownDocument(id);
        // documentMenu is set from outside and may be unset or return null; in both cases no menu
        // opens.
        if (!documentMenu || !shown) return;
        if (auto* menu = documentMenu(*shown)) menu->popup(at);
    });
    row->dragData = [this, id]() -> DragOutData* {
        const auto shown = shownDocument(id);
        return shown ? DocumentDrags(content_.list()).documentData(*shown) : nullptr;
    };
    return row;
}

// Cuts the path back to this column and appends the folder, which closes everything further right.
// In the path A, B, opening C at depth 1 leaves A and gives A, C. The document selection and its
// anchor are cleared so that the folder alone is selected.
void DocumentColumnView::openFolder(const KBFolder& folder, int depth) {
    // The keyboard focus stays where it is, unlike with a document click.
    content_.list().window().state().updateSelection([&](auto& s) {
        // The min keeps resize() from growing a path shorter than `depth`, which would fill it
        // with empty ids.
        s.columnPath.resize(std::min(s.columnPath.size(), static_cast<std::size_t>(depth)));
        s.columnPath.push_back(folder.id);
        s.selectedDocIds.clear();
        s.selectionAnchorId.reset();
        s.selectedFolderId = folder.id;
    });
}

// The path is cut before the click rule runs. A document clicked at depth 1 under the path A, B
// leaves A, so its own column stays and those to the right close.
void DocumentColumnView::clickDocument(const KBDocument& document, int depth, Qt::KeyboardModifiers modifiers) {
    content_.list().window().state().updateSelection(
        [&](auto& s) { s.columnPath.resize(std::min(s.columnPath.size(), static_cast<std::size_t>(depth))); });
    actions_.handleSelectClick(document, modifiers);
}

QMenu* DocumentColumnView::folderMenu(const KBFolder& folder) {
    auto& window = content_.list().window();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-column-folder-menu"));
    // The menu deletes itself once closed, so a caller that pops it up must not keep the pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto role = content_.list().myShareRole();
    // Someone who may only read gets the menu without entries. A caller still receives a valid
    // pointer, not null.
    if (role == DocumentListModel::ShareRole::read) return menu;
    onChosen(menu->addAction(tr("New Subfolder …")), this, [&window, id = folder.id] {
        window.state().updateDialogs([&](auto& d) {
            // The first field is the parent and the second the folder to edit; here the clicked
            // folder is the parent and there is nothing to edit, while the rename entry below
            // passes the folder itself with its own parent.
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{id, std::nullopt};
        });
    });
    onChosen(menu->addAction(tr("Rename / Appearance …")), this, [&window, folder] {
        window.state().updateDialogs([&](auto& d) {
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{folder.parentId, folder};
        });
    });
    // An unset role does not restrict deletion; a set one has to pass canDeleteAny(). The entry
    // only stores the folder in the dialog state, and nothing is deleted in this method.
    if (!role || CloudSyncService::canDeleteAny(*role)) {
        auto* remove = menu->addAction(tr("Delete folder and all contents …"));
        remove->setProperty("destructive", true);
        onChosen(remove, this,
                 [&window, folder] { window.state().updateDialogs([&](auto& d) { d.folderToDelete = folder; }); });
    }
    return menu;
}

}  // namespace kelvane
