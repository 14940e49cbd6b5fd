#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/list/StatusChipView.h"

#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/inspector/SelectionPanels.h"
#include "Kelvane/knowledge/ui/list/ArchiveProgress.h"
#include "Kelvane/knowledge/ui/list/DocumentActionHooks.h"
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "Kelvane/knowledge/ui/list/FieldCellWidgets.h"
#include "Kelvane/knowledge/ui/fields/FieldColumnMenu.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"
#include "Kelvane/knowledge/ui/list/InlineRenameOverlay.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/BusyIndicator.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MenuChoice.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/system/SystemInfo.h"
#include "Kelvane/ui/ShownName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QToolButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QTextLayout>
#include <QHash>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>

namespace kelvane {

using Row = DocumentListContent::Row;

// ---- Model ----

void FlatListModel::setRows(std::vector<Row> rows, Completion complete) {
    beginResetModel();
    // The old rows are freed in a turn of their own: a long list takes about as long to free
    // as to make, and the window answers in between.
    retired_ = std::move(rows_);
    rows_ = std::move(rows);
    complete_ = std::move(complete);
    completed_.clear();
    endResetModel();
    if (!retired_.empty()) QTimer::singleShot(0, this, [this] { std::vector<Row>().swap(retired_); });
}

const std::vector<Row>& FlatListModel::rows() const {
    if (complete_)
        for (auto& row : rows_)
            if (row.pending) complete_(row);
    return rows_;
}

const Row& FlatListModel::row(std::size_t index) const {
    Row& row = rows_[index];
    if (!row.pending || !complete_) return row;
    complete_(row);
    completed_.push_back(index);
    // The oldest completed row goes back to its outline; the one asked for now stays whole.
    while (completed_.size() > wholeRows) {
        const std::size_t oldest = completed_.front();
        completed_.pop_front();
        if (oldest != index) DocumentListContent::outline(rows_[oldest]);
    }
    return row;
}

void FlatListModel::restyle(const std::function<void(std::vector<Row>&)>& change) {
    change(rows_);
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
}

int FlatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FlatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = role == Qt::AccessibleDescriptionRole ? this->row(static_cast<std::size_t>(index.row()))
                                                           : rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (row.kind) {
            case Row::Kind::folder: return shownName(row.folder->folder.name);
            case Row::Kind::document: return shownName(row.document->document->filename);
            case Row::Kind::emptyFolder: return QObject::tr("Empty folder – drop documents here.");
            case Row::Kind::host: return QString::fromStdString(row.host);
            case Row::Kind::searchHit: return row.search->title;
        }
    }
    if (role == Qt::UserRole) return QString::fromStdString(row.id);
    // The row's chip with its tooltip and the second line, as painted, for screen readers.
    if (role == Qt::AccessibleDescriptionRole && row.kind == Row::Kind::document) {
        QStringList said;
        if (const auto& chip = row.document->chip) said << chip->text + QStringLiteral(": ") + chip->help;
        if (row.document->detail && !row.document->detail->statusText.isEmpty())
            said << row.document->detail->statusText;
        if (!said.isEmpty()) return said.join(QStringLiteral("; "));
    }
    return {};
}

std::optional<int> FlatListModel::rowOfDocument(const std::string& docId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].document && rows_[i].document->document->id == docId) return static_cast<int>(i);
    return std::nullopt;
}

// ---- Delegate ----

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QFont chipTextFont() {
    return StatusChips::font();
}

double chipWidth(const QString& text, const char* symbol) {
    return StatusChips::width(text, symbol);
}

//! Where a chip at `at` stands and the text it shows, shortened with "…" where it would pass
//! `right`; none where not even a shortened one fits.
std::optional<std::pair<QRectF, QString>> placeChip(QPointF at, QString text, const char* symbol, double right) {
    const double symbolWidth = symbol ? 14 : 0;
    if (at.x() + chipWidth(text, symbol) > right) {
        const double room = right - at.x() - 14 - symbolWidth;
        if (room < 24) return std::nullopt;
        text = QFontMetricsF(chipTextFont()).elidedText(text, Qt::ElideRight, room);
    }
    return std::pair{QRectF(at.x(), at.y() - 9, chipWidth(text, symbol), 18), text};
}

//! What a row's tag chips and delivery badge take after its name: whole, or compact the first
//! one shortened as far as a chip may be.
template <typename DocumentRow>
double trailingChipsWidth(const DocumentRow& d, bool compact) {
    double width = 0;
    for (const auto& tag : d.tags) width += chipWidth(shownName(tag.name, givenname::NameKind::tag), nullptr) + 5;
    if (d.delivery) width += chipWidth(d.delivery->text, nullptr) + 5;
    return compact ? std::min(width, 14.0 + 24 + 5) : width;
}

void paintChip(QPainter* p, const QRectF& chip, const QString& text, const QColor& color, const char* symbol) {
    StatusChips::paint(p, chip, text, color, symbol);
}

//! A chip at `at`, its text shortened with "…" where it would pass `right`; left out where not
//! even a shortened one fits.
void drawChip(QPainter* p, QPointF& at, const QString& text, const QColor& color, const char* symbol = nullptr,
              double right = std::numeric_limits<double>::max()) {
    const auto placed = placeChip(at, text, symbol, right);
    if (!placed) {
        at.setX(right);
        return;
    }
    paintChip(p, placed->first, placed->second, color, symbol);
    at.setX(placed->first.right() + 5);
}

//! A bar-less scroll area as tall as the header it holds, moved sideways by the list's own bar.
class HeaderStrip final : public QScrollArea {
public:
    explicit HeaderStrip(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {QScrollArea::sizeHint().width(), widget() ? widget()->sizeHint().height() : 0};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    //! As wide as the rows' viewport, so both reach their ends at the same offset: gives up on
    //! the right what the rows' vertical bar takes from theirs.
    void matchRows(int rowsBarWidth) { setViewportMargins(0, 0, std::max(0, rowsBarWidth), 0); }
};

//! The cells right of the name, each in its column's place under the header; a row whose
//! buttons stand over its last cells leaves out those from `coveredFrom` on.
void paintCells(QPainter* p, const Row& row, const QRect& all,
                double coveredFrom = std::numeric_limits<double>::max()) {
    using Cell = DocumentListColumns::RowCell;
    double x = all.left() + row.cellsLeft;
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const QFont font = Style::font(12);
    for (const Cell& cell : row.cells) {
        if (cell.kind == Cell::Kind::spacer || cell.kind == Cell::Kind::blank) {
            x += cell.span();
            continue;
        }
        const QRectF box(x + 4, all.top(), cell.width, all.height());
        x += cell.span();
        if (box.right() > coveredFrom) continue;
        p->save();
        p->setClipRect(box);
        p->setFont(font);
        const QColor tone = cell.tone == Cell::Tone::orange    ? Style::color(SemanticColor::systemOrange)
                            : cell.tone == Cell::Tone::primary ? Style::color(SemanticColor::label)
                                                               : secondary;
        p->setPen(tone);
        const Qt::Alignment align =
            Qt::AlignVCenter |
            (cell.alignment == KBBrowser::ColumnAlignment::trailing ? Qt::AlignRight : Qt::AlignLeft);
        if (cell.kind == Cell::Kind::text || cell.kind == Cell::Kind::field) {
            const QFontMetricsF metrics(font);
            const QString& text = !cell.shortText.isEmpty() && metrics.horizontalAdvance(cell.text) > box.width()
                                      ? cell.shortText
                                      : cell.text;
            const QString shown =
                metrics.elidedText(text, cell.elideStart ? Qt::ElideLeft : Qt::ElideRight, box.width());
            p->drawText(box, align, shown);
        } else {
            QFont chipFont = font;
            chipFont.setPixelSize(11);
            chipFont.setWeight(QFont::Medium);
            const QFontMetricsF metrics(chipFont);
            double at = box.left();
            QString more = cell.more;
            for (std::size_t i = 0; i < cell.chips.size(); ++i) {
                const auto& tag = cell.chips[i];
                const auto colors = DocumentListColumns::tagChip(tag);
                QString name = shownName(tag.name, givenname::NameKind::tag);
                // A chip is never cut at the column's edge: the first one shortens its name with
                // "…", the ones after it that no longer fit are counted instead.
                if (at + metrics.horizontalAdvance(name) + 14 > box.right()) {
                    if (i > 0) {
                        const int hidden = static_cast<int>(cell.chips.size() - i) +
                                           (cell.more.isEmpty() ? 0 : cell.more.mid(1).toInt());
                        more = QStringLiteral("+%1").arg(hidden);
                        break;
                    }
                    name = metrics.elidedText(name, Qt::ElideRight, std::max(0.0, box.right() - at - 14));
                }
                const QRectF chip(at, box.center().y() - metrics.height() / 2 - 2.5,
                                  metrics.horizontalAdvance(name) + 14, metrics.height() + 5);
                p->setPen(Qt::NoPen);
                p->setBrush(colors.fill);
                p->drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
                p->setPen(colors.text);
                p->setFont(chipFont);
                p->drawText(chip, Qt::AlignCenter, name);
                at = chip.right() + 3;
            }
            if (!more.isEmpty()) {
                p->setFont(font);
                p->setPen(tone);
                p->drawText(QRectF(at, box.top(), box.right() - at, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                            more);
            }
        }
        p->restore();
    }
}

// The search result rows: padding 3/6, a 24 px icon, the title line, up to two excerpt lines
// and the page chips.
constexpr double searchPadV = 3;
constexpr double searchPadH = 6;
constexpr double searchLineGap = 3;

QFont searchTitleFont() {
    QFont f = Style::font(13);
    f.setWeight(QFont::Medium);
    return f;
}

QFont chipFont() {
    QFont f = Style::font(11);
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

//! The excerpt laid out in at most two lines, its marks in bold.
struct ExcerptLayout {
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;
    double height = 0;
    qsizetype shownEnd = 0;  // the text the lines hold, from its start
};

ExcerptLayout layoutLines(const QString& text, const KBBrowser::Snippet& snippet, double width) {
    ExcerptLayout out;
    const QFont font = Style::font(11);
    out.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& mark : snippet.marks) {
        if (mark.start >= text.size()) continue;
        QTextLayout::FormatRange range;
        range.start = mark.start;
        range.length = std::min<int>(mark.length, static_cast<int>(text.size()) - mark.start);
        range.format.setFontWeight(QFont::Bold);
        range.format.setForeground(Style::color(SemanticColor::label));
        formats.push_back(range);
    }
    out.layout->setFormats(formats);
    out.layout->beginLayout();
    double y = 0;
    while (out.lines < 2) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(10.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        out.shownEnd = line.textStart() + line.textLength();
        ++out.lines;
    }
    out.layout->endLayout();
    out.height = out.lines == 0 ? QFontMetricsF(font).height() : y;
    return out;
}

ExcerptLayout layoutExcerpt(const KBBrowser::Snippet& snippet, double width) {
    QString text = QString::fromStdString(snippet.text);
    ExcerptLayout out = layoutLines(text, snippet, width);
    // More than two lines hold: the second ends after a whole word, in "…".
    for (int round = 0; round < 16 && out.shownEnd < text.size(); ++round) {
        qsizetype cut = text.lastIndexOf(u' ', std::max<qsizetype>(0, out.shownEnd - 2));
        if (cut <= 0) cut = std::max<qsizetype>(1, out.shownEnd - 2);
        text = text.left(cut).trimmed() + QChar(0x2026);
        out = layoutLines(text, snippet, width);
    }
    return out;
}

double searchTextLeft(const QRectF& box) {
    return box.left() + searchPadH + 24 + 8;
}

double searchTextWidth(const Row& row, const QRectF& box) {
    // Document rows keep room for the action buttons on the right.
    const double buttons = row.document ? 150 : 0;
    return std::max(60.0, box.right() - searchPadH - buttons - searchTextLeft(box));
}

double titleHeight() {
    return QFontMetricsF(searchTitleFont()).height();
}

double searchRowHeight(const Row& row, const QRectF& box) {
    const auto& s = *row.search;
    double h = searchPadV + titleHeight();
    if (s.excerpt) h += (s.single ? 2 : searchLineGap) + layoutExcerpt(*s.excerpt, searchTextWidth(row, box)).height;
    if (!s.chips.empty() || !s.more.isEmpty()) h += searchLineGap + 18;
    return std::max(h + searchPadV, 32.0);
}

}  // namespace

std::vector<QRect> DocumentRowDelegate::pageChipRects(const Row& row, const QRect& rect) {
    std::vector<QRect> out;
    if (!row.search || row.search->chips.empty()) return out;
    const QRectF box(rect.left() + row.indent, rect.top(), row.width, rect.height());
    const auto& s = *row.search;
    double y = box.top() + searchPadV + titleHeight();
    if (s.excerpt) y += searchLineGap + layoutExcerpt(*s.excerpt, searchTextWidth(row, box)).height;
    y += searchLineGap;
    double x = searchTextLeft(box);
    const QFontMetricsF metrics(chipFont());
    for (auto page : s.chips) {
        const QString text = QObject::tr("p. %1").arg(page);
        const double w = metrics.horizontalAdvance(text) + 12;
        out.emplace_back(QRectF(x, y, w, 18).toAlignedRect());
        x += w + 4;
    }
    return out;
}

QStringList DocumentRowDelegate::excerptLines(const KBBrowser::Snippet& snippet, double width) {
    const auto laid = layoutExcerpt(snippet, width);
    QStringList out;
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        out << laid.layout->text().mid(line.textStart(), line.textLength());
    }
    return out;
}

QRect DocumentRowDelegate::chevronRect(const Row& row, const QRect& rect) {
    return QRect(rect.left() + static_cast<int>(row.indent), rect.center().y() - 8, 16, 16);
}

QRect DocumentRowDelegate::nameRect(const Row& row, const QRect& rect) {
    const int left = rect.left() + static_cast<int>(row.indent) + 18 + 4 + 36;
    const int right = row.cells.empty() ? rect.left() + static_cast<int>(row.indent + row.width - row.actions) - 8
                                        : rect.left() + static_cast<int>(row.cellsLeft) - 4;
    // The baseline stands 5 below the middle, or 3 above it over a detail line.
    const QFontMetrics metrics(Style::font(13));
    const int baseline = rect.center().y() + (row.document && row.document->detail ? -3 : 5);
    return QRect(left, baseline - metrics.ascent(), std::max(0, right - left), metrics.height());
}

DocumentRowDelegate::NameLine DocumentRowDelegate::nameLine(const Row& row, const QRect& rect) {
    NameLine out;
    if (row.kind != Row::Kind::document || !row.document) return out;
    const auto& d = *row.document;
    const QRectF box(rect.left() + row.indent, rect.top() + 1, row.width, rect.height() - 2);
    const double x = nameRect(row, rect).left();
    const double nameY = d.detail ? box.center().y() - 3 : box.center().y() + 5;
    out.at = QPointF(x, nameY);
    // The name ends in "…" where it would run into the cells, or into the buttons' room.
    out.right = row.cells.empty() ? box.right() - row.actions : rect.left() + row.cellsLeft - 4;
    const QFontMetricsF nameMetrics(Style::font(13));
    const QFontMetricsF dateMetrics(Style::font(10));
    const QString fullName = shownName(d.document->filename);
    const double room = out.right - x;
    const double nameNeeds = nameMetrics.horizontalAdvance(fullName);
    const double noteRoom = d.note ? 17 : 0;
    // Compact, a chip with a symbol shows the symbol alone; one whose text still fits beside
    // the whole name shows its text alone, which says more than the symbol.
    bool chipTextAlone = false;
    const auto chipText = [&](bool compact) {
        return compact && d.chip->symbol && !chipTextAlone ? QString() : d.chip->text;
    };
    const auto chipSymbol = [&](bool compact) { return compact && chipTextAlone ? nullptr : d.chip->symbol; };
    // The tag chips keep their room too: a longer name would push them out of the row.
    const auto after = [&](bool compact) {
        double width = noteRoom + trailingChipsWidth(d, compact);
        if (d.chip) width += chipWidth(chipText(compact), chipSymbol(compact)) + 5;
        if (d.deadline) width += compact ? 20 : 20 + dateMetrics.horizontalAdvance(d.deadline->text);
        return width;
    };
    // Where the name and all that follows it do not fit, the chip and the deadline keep their
    // symbols alone (the deadline's date is its tooltip), so that the name keeps more than a
    // few letters.
    const bool compact = nameNeeds + after(false) > room && room - after(false) < std::min(nameNeeds, room * 0.6);
    if (compact && d.chip && d.chip->symbol) {
        chipTextAlone = true;  // measured so; kept where the name then shows whole
        chipTextAlone = nameNeeds + after(true) <= room;
    }
    out.chipSymbol = !chipTextAlone;
    out.deadlineText = !compact;
    // At the narrowest the indicators, which a click opens, keep their places before the
    // name keeps more than its first letter; the info panel names the document whole.
    const double following = after(compact);
    const double least = following > 0 ? 14 : 40;
    out.name = nameMetrics.elidedText(fullName, Qt::ElideRight, std::max(least, room - following));
    QPointF at(x + nameMetrics.horizontalAdvance(out.name) + 5, nameY - 4);
    if (d.chip) {
        if (const auto placed = placeChip(at, chipText(compact), chipSymbol(compact), out.right)) {
            out.chip = placed->first;
            out.chipText = placed->second;
            at.setX(placed->first.right() + 5);
        } else {
            at.setX(out.right);
        }
    }
    // The symbols stand from 10 above the baseline; the date's text sits on it.
    const double top = nameY - 12;
    if (d.note) {
        out.note = QRectF(at.x(), top, 14, 16);
        at.setX(at.x() + 17);
    }
    if (d.deadline) {
        const double text = out.deadlineText ? dateMetrics.horizontalAdvance(d.deadline->text) : 0;
        out.deadline = QRectF(at.x(), top, 15 + text, 16);
        at.setX(at.x() + 20 + text);
    }
    // What the cells cover is not drawn, so it is no button either.
    if (out.note && out.note->right() > out.right) out.note.reset();
    if (out.deadline && out.deadline->left() + 14 > out.right) out.deadline.reset();
    out.after = at.x();
    return out;
}

DocumentRowDelegate::Indicators DocumentRowDelegate::indicatorRects(const Row& row, const QRect& rect) {
    const NameLine line = nameLine(row, rect);
    Indicators out;
    if (line.note) out.note = line.note->toAlignedRect();
    if (line.deadline) out.deadline = line.deadline->toAlignedRect();
    return out;
}

QRect DocumentRowDelegate::trashRect(const Row& row, const QRect& rect) {
    return QRect(rect.left() + static_cast<int>(row.indent + row.width) - 26, rect.center().y() - 8, 16, 16);
}

const DocumentListColumns::RowCell* DocumentRowDelegate::cellAt(const Row& row, const QRect& rect, int x) {
    double left = rect.left() + row.cellsLeft;
    for (const auto& cell : row.cells) {
        const double right = left + cell.span();
        if (x >= left && x < right) return cell.kind == DocumentListColumns::RowCell::Kind::spacer ? nullptr : &cell;
        left = right;
    }
    return nullptr;
}

bool DocumentRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event && index.isValid()) {
        const auto* model = static_cast<const FlatListModel*>(index.model());
        const Row& row = model->row(static_cast<std::size_t>(index.row()));
        for (const auto& chip : pageChipRects(row, option.rect))
            if (chip.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), tr("Open this page"), view);
                return true;
            }
        if (row.search && row.document && !row.search->single) {
            QToolTip::showText(event->globalPos(), shownName(row.document->document->filename), view);
            return true;
        }
        if (row.document && row.document->chip)
            if (const auto chip = nameLine(row, option.rect).chip; chip && chip->contains(event->pos())) {
                QToolTip::showText(event->globalPos(), row.document->chip->help, view);
                return true;
            }
        const auto indicators = indicatorRects(row, option.rect);
        if (indicators.note && indicators.note->contains(event->pos())) {
            QToolTip::showText(event->globalPos(), *row.document->note, view);
            return true;
        }
        if (indicators.deadline && indicators.deadline->contains(event->pos())) {
            QToolTip::showText(event->globalPos(), row.document->deadline->text, view);
            return true;
        }
        if (const auto* cell = cellAt(row, option.rect, event->pos().x()); cell && !cell->tooltip.isEmpty()) {
            QToolTip::showText(event->globalPos(), cell->tooltip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const FlatListModel*>(index.model());
    // Asked for every row as the list lays out: the outline knows the height.
    const Row& row = model->outline(static_cast<std::size_t>(index.row()));
    const int width = static_cast<int>(row.indent + row.width);
    switch (row.kind) {
        case Row::Kind::folder: return {width, 36};
        case Row::Kind::emptyFolder: return {width, 22};
        case Row::Kind::host: return {width, 30};
        case Row::Kind::document: return {width, row.document->detail ? 42 : 36};
        case Row::Kind::searchHit:
            return {width, static_cast<int>(std::ceil(searchRowHeight(row, QRectF(0, 0, row.width, 0))))};
    }
    return {width, 36};
}

void DocumentRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const FlatListModel*>(index.model());
    const Row& row = model->row(static_cast<std::size_t>(index.row()));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect all = option.rect;
    const QRectF box(all.left() + row.indent, all.top() + 1, row.width, all.height() - 2);
    const QColor text = Style::color(SemanticColor::label);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const QColor accent = Style::color(SemanticColor::accent);
    if (row.zebra) {
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(text, 0.035));
        p->drawRoundedRect(QRectF(all), 6, 6);
    }
    double x = box.left();
    const double mid = box.center().y();
    if (row.kind == Row::Kind::emptyFolder) {
        p->setPen(Style::color(SemanticColor::tertiaryLabel));
        p->setFont(Style::font(11));
        p->drawText(QRectF(x + 22, box.top(), box.width(), box.height()), Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
        return;
    }
    if (row.kind == Row::Kind::host) {
        if (row.hostSelected) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(accent, 0.18));
            p->drawRoundedRect(box, 6, 6);
        }
        p->drawPixmap(chevronRect(row, all).adjusted(3, 3, -3, -3),
                      Symbols::pixmap(row.hostExpanded ? "chevron.down" : "chevron.right", secondary, 10));
        p->drawPixmap(QPointF(x + 20, mid - 8), Symbols::pixmap("globe", accent, 16));
        p->setPen(text);
        p->setFont(Style::font(13, true));
        p->drawText(QRectF(x + 42, box.top(), box.width() - 42, box.height()), Qt::AlignVCenter,
                    QString::fromStdString(row.host) + QStringLiteral("  ") + QString::number(row.hostCount));
        p->drawPixmap(trashRect(row, all), Symbols::pixmap("trash", secondary, 16));
        p->restore();
        return;
    }
    if (row.kind == Row::Kind::folder) {
        const auto& f = *row.folder;
        QColor tint = f.folder.colorHex ? QColor(QString::fromStdString(*f.folder.colorHex)) : QColor();
        if (!tint.isValid()) tint = withAlpha(accent, 0.8);
        QColor background = Qt::transparent;
        switch (f.background) {
            case DocumentListContent::FolderRow::Background::dropTarget: background = withAlpha(tint, 0.18); break;
            case DocumentListContent::FolderRow::Background::selected: background = withAlpha(accent, 0.18); break;
            case DocumentListContent::FolderRow::Background::hovered: background = withAlpha(text, 0.04); break;
            case DocumentListContent::FolderRow::Background::none: break;
        }
        const QRectF rowBox = box.adjusted(18, 0, 0, 0);
        p->setPen(Qt::NoPen);
        p->setBrush(background);
        p->drawRoundedRect(rowBox, 6, 6);
        p->drawPixmap(chevronRect(row, all).adjusted(3, 3, -3, -3),
                      Symbols::pixmap(row.expanded ? "chevron.down" : "chevron.right", secondary, 10));
        x = rowBox.left() + 4;
        if (!row.cells.empty()) p->setClipRect(QRectF(all.left(), all.top(), row.cellsLeft - 4, all.height()));
        const char* glyph = f.glyph == KBBrowser::FolderGlyphKind::website  ? "globe"
                            : f.glyph == KBBrowser::FolderGlyphKind::images ? "photo.on.rectangle.angled"
                                                                            : "folder.fill";
        const QColor glyphColor = f.glyph == KBBrowser::FolderGlyphKind::plain ? tint : withAlpha(accent, 0.85);
        p->drawPixmap(QPointF(x + 3, mid - 12), Symbols::pixmap(glyph, glyphColor, 24));
        x += 36;
        QFont name = Style::font(13);
        name.setWeight(QFont::Medium);
        p->setFont(name);
        p->setPen(text);
        // The name ends in "…" where it would run into the cells (its count still beside it).
        const double nameRight = row.cells.empty() ? rowBox.right() - row.actions : row.cellsLeft - 4;
        const QString title = QFontMetricsF(name).elidedText(shownName(f.folder.name), Qt::ElideRight,
                                                             std::max(20.0, nameRight - x - 30));
        p->drawText(QPointF(x, mid + 5), title);
        x += QFontMetricsF(name).horizontalAdvance(title) + 6;
        if (f.count >= 1) {
            p->setFont(Style::font(11));
            p->setPen(secondary);
            p->drawText(QPointF(x, mid + 4), QString::number(f.count));
            x += 24;
        }
        // The chips stand after the name unless the tags column shows them.
        const bool tagsColumn = std::any_of(row.cells.begin(), row.cells.end(), [](const auto& cell) {
            return cell.column == KBBrowser::ListColumn::tags;
        });
        if (!tagsColumn) {
            QPointF at(x, mid);
            for (const auto& tag : f.tags) {
                QColor c(QString::fromStdString(tag.colorHex.value_or("")));
                drawChip(p, at, shownName(tag.name, givenname::NameKind::tag), c.isValid() ? c : QColor(Qt::gray),
                         nullptr, nameRight);
            }
        }
        p->setClipping(false);
        paintCells(p, row, all);
        p->restore();
        return;
    }
    if (row.kind == Row::Kind::searchHit) {
        const auto& s = *row.search;
        const QRectF rowBox(box.left(), all.top(), row.width, all.height());
        if (row.document && !s.single && row.document->selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(accent, 0.18));
            p->drawRoundedRect(rowBox, 6, 6);
        }
        const double left = searchTextLeft(rowBox);
        const double width = searchTextWidth(row, rowBox);
        double y = rowBox.top() + searchPadV;
        const QRect iconRect(static_cast<int>(rowBox.left() + searchPadH), static_cast<int>(y), 24, 24);
        if (s.qa) {
            p->drawPixmap(iconRect.adjusted(2, 2, -2, -2), Symbols::pixmap("questionmark.bubble", secondary, 20));
        } else {
            const bool email = row.document && row.document->isEmail;
            DocumentFileIcon::typeIcon(email ? std::string("mail.eml") : s.first.filename).paint(p, iconRect);
        }
        // The title line: store, file name, then the folder path or the page.
        double x = left;
        const double baseline = y + QFontMetricsF(searchTitleFont()).ascent();
        const QFont caption = Style::font(11);
        p->setFont(caption);
        p->setPen(secondary);
        if (!s.storePrefix.isEmpty()) {
            p->drawText(QPointF(x, baseline), s.storePrefix);
            x += QFontMetricsF(caption).horizontalAdvance(s.storePrefix) + 6;
        }
        p->setFont(searchTitleFont());
        p->setPen(text);
        const QString title =
            QFontMetricsF(searchTitleFont()).elidedText(s.title, Qt::ElideMiddle, std::max(20.0, left + width - x));
        p->drawText(QPointF(x, baseline), title);
        x += QFontMetricsF(searchTitleFont()).horizontalAdvance(title) + 6;
        const QString after = s.single ? s.page : s.folderPath;
        if (!after.isEmpty() && x < left + width) {
            p->setFont(caption);
            p->setPen(secondary);
            p->drawText(QPointF(x, baseline),
                        QFontMetricsF(caption).elidedText(after, Qt::ElideLeft, left + width - x));
        }
        y += titleHeight();
        if (s.excerpt) {
            y += s.single ? 2 : searchLineGap;
            auto excerpt = layoutExcerpt(*s.excerpt, width);
            p->setPen(secondary);
            for (int i = 0; i < excerpt.lines; ++i) excerpt.layout->lineAt(i).draw(p, QPointF(left, y));
            y += excerpt.height;
        }
        const auto chips = pageChipRects(row, all);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const QRectF chip(chips[i]);
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(accent, 0.14));
            p->drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
            p->setPen(accent);
            p->setFont(chipFont());
            p->drawText(chip, Qt::AlignCenter, tr("p. %1").arg(s.chips[i]));
        }
        if (!s.more.isEmpty()) {
            const double at = chips.empty() ? left : chips.back().right() + 6;
            const double top = chips.empty() ? y + searchLineGap : chips.back().top();
            p->setFont(caption);
            p->setPen(secondary);
            p->drawText(QRectF(at, top, 60, 18), Qt::AlignVCenter | Qt::AlignLeft, s.more);
        }
        p->restore();
        return;
    }
    // A document row, selected across its cells as a folder row is; its name part ends where
    // the cells begin.
    const auto& d = *row.document;
    const QRectF rowBox = box.adjusted(18, 0, 0, 0);
    if (d.selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(accent, 0.18));
        p->drawRoundedRect(rowBox, 6, 6);
    }
    if (!row.cells.empty()) p->setClipRect(QRectF(all.left(), all.top(), row.cellsLeft - 4, all.height()));
    // Nor into the room kept for the row's buttons.
    if (row.cells.empty() && row.actions > 0)
        p->setClipRect(QRectF(all.left(), all.top(), rowBox.right() - row.actions - all.left(), all.height()));
    x = rowBox.left() + 4;
    const QRect iconRect(static_cast<int>(x), static_cast<int>(mid - 15), 30, 30);
    DocumentFileIcon::typeIcon(d.isEmail ? std::string("mail.eml") : d.document->filename).paint(p, iconRect);
    const NameLine line = nameLine(row, all);
    x = line.at.x();
    const double nameRight = line.right;
    p->setOpacity(d.nameOpacity);
    p->setFont(Style::font(13));
    p->setPen(text);
    p->drawText(line.at, line.name);
    p->setOpacity(1);
    if (d.chip && line.chip) {
        paintChip(p, *line.chip, line.chipText, StatusChips::color(d.chip->kind),
                  line.chipSymbol ? d.chip->symbol : nullptr);
    }
    if (line.note)
        p->drawPixmap(line.note->topLeft() + QPointF(0, 2),
                      Symbols::pixmap("note.text", Style::color(SemanticColor::systemOrange), 12));
    if (line.deadline) {
        const QColor c = d.deadline->overdue ? Style::color(SemanticColor::systemRed) : accent;
        p->drawPixmap(line.deadline->topLeft() + QPointF(0, 2), Symbols::pixmap(d.deadline->symbol, c, 12));
        if (line.deadlineText) {
            p->setPen(c);
            p->setFont(Style::font(10));
            p->drawText(line.deadline->topLeft() + QPointF(15, 12), d.deadline->text);
        }
    }
    QPointF at(line.after, line.at.y() - 4);
    for (const auto& tag : d.tags) {
        QColor c(QString::fromStdString(tag.colorHex.value_or("")));
        drawChip(p, at, shownName(tag.name, givenname::NameKind::tag), c.isValid() ? c : QColor(Qt::gray), nullptr,
                 nameRight);
    }
    if (d.delivery) drawChip(p, at, d.delivery->text, accent, nullptr, nameRight);
    if (d.detail) {
        p->setFont(Style::font(11));
        p->setPen(d.detail->status == DocumentListContent::DetailLine::Status::readFailed
                      ? Style::color(SemanticColor::systemRed)
                      : secondary);
        QString line = d.detail->store;
        if (!d.detail->statusText.isEmpty()) {
            if (!line.isEmpty()) line += QStringLiteral(" ");
            line += d.detail->statusText;
        }
        // A long reason ends in "…" where the row's cells begin; the list's description holds it whole.
        line = QFontMetricsF(p->font()).elidedText(line, Qt::ElideRight, std::max(40.0, nameRight - x - 8));
        p->drawText(QPointF(x, mid + 13), line);
    }
    p->setClipping(false);
    paintCells(p, row, all,
               covered_ && covered_->first == index.row() ? covered_->second : std::numeric_limits<double>::max());
    p->restore();
}

// ---- View ----

namespace {

//! The capsule of a hovered row's buttons at its widest (open or fetch, tags, image text,
//! sections, remove), with its inset from the row's end.
double rowActionsWidth() {
    QWidget capsule;
    auto* h = new QHBoxLayout(&capsule);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    for (int i = 0; i < 5; ++i) {
        auto* tool = new QToolButton(&capsule);
        tool->setAutoRaise(true);
        tool->setIcon(Symbols::icon("trash", Style::color(SemanticColor::secondaryLabel), 14));
        h->addWidget(tool);
    }
    return capsule.sizeHint().width() + 4;
}

constexpr double elidedLeast = 48;
constexpr double elidedTightest = 28;

//! Widths of texts in one font, kept between refreshes: cells repeat the same dates, sizes
//! and kinds many times over. A bounded few, not one per document.
class TextWidths {
public:
    double of(const QFont& font, const QString& text) {
        if (!metrics_ || font_ != font) {
            font_ = font;
            metrics_.emplace(font);
            widths_.clear();
        }
        if (const auto found = widths_.constFind(text); found != widths_.constEnd()) return *found;
        if (widths_.size() > 4096) widths_.clear();
        const double width = metrics_->horizontalAdvance(text);
        widths_.insert(text, width);
        return width;
    }

private:
    QFont font_;
    std::optional<QFontMetricsF> metrics_;
    QHash<QString, double> widths_;
};

TextWidths& cellWidths() {
    static TextWidths widths;
    return widths;
}

//! A text's width as the sum of its characters' advances: what shaping and kerning change
//! stays within a few pixels, so a long list finds its widest names by this and measures only
//! those.
class CharacterWidths {
public:
    explicit CharacterWidths(const QFont& font) : metrics_(font) { ascii_.fill(-1); }
    double of(const QString& text) {
        double width = 0;
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            double* slot = code < ascii_.size() ? &ascii_[code] : &other_.try_emplace(code, -1).first->second;
            if (*slot < 0) *slot = metrics_.horizontalAdvance(c);
            width += *slot;
        }
        return width;
    }
    const QFontMetricsF& metrics() const { return metrics_; }

private:
    QFontMetricsF metrics_;
    std::array<double, 128> ascii_;
    std::unordered_map<char16_t, double> other_;
};

CharacterWidths& nameCharacters() {
    static CharacterWidths widths(Style::font(13));
    return widths;
}

//! How far a sum of advances may stray from the measured width.
constexpr double estimateSlack = 6;

//! What a document's name line needs whole without its indent: its icon and name, and the
//! status chip, note and deadline after the name (as `nameLine` places them); second, the same
//! with the chip and the deadline as their symbols alone, as a narrow row shows them. The
//! name's own width comes in `name`.
std::pair<double, double> nameNeed(const DocumentListContent::DocumentRow& d, double name) {
    static const QFontMetricsF dateMetrics(Style::font(10));
    double need = 18 + 4 + 36 + name;
    if (d.note) need += 17;
    double compact = need + trailingChipsWidth(d, true);
    need += trailingChipsWidth(d, false);
    if (d.chip) {
        need += 5 + chipWidth(d.chip->text, d.chip->symbol);
        compact += 5 + chipWidth(d.chip->symbol ? QString() : d.chip->text, d.chip->symbol);
    }
    if (d.deadline) {
        need += 20 + dateMetrics.horizontalAdvance(d.deadline->text);
        compact += 20;
    }
    return {need, compact};
}

//! The fonts the cells and titles are measured in.
struct CellFonts {
    QFont face = Style::font(12);
    QFontMetricsF cell{face};
    QFontMetricsF chip{chipFace()};
    QFontMetricsF title{titleFace()};
    static QFont chipFace() {
        QFont chip = Style::font(12);
        chip.setPixelSize(11);
        chip.setWeight(QFont::Medium);
        return chip;
    }
    // The title in the weight of the sort column, with its chevron.
    static QFont titleFace() {
        QFont title = Style::font(11);
        title.setWeight(QFont::DemiBold);
        return title;
    }
};

//! What a list column's title needs, before any cell.
DocumentListColumns::ContentWidth titleNeed(KBBrowser::ListColumn column, const CellFonts& fonts) {
    DocumentListColumns::ContentWidth need;
    const QString text = DocumentListColumns::title(column);
    need.whole = fonts.title.horizontalAdvance(text) + 11;
    // Short, a title keeps two letters; the sort column's chevron takes some of them.
    need.least = std::min(need.whole, fonts.title.horizontalAdvance(text.left(2) + QStringLiteral("\u2026")));
    need.empty = true;
    need.tightest = need.least;
    need.titled = need.whole;
    return need;
}

//! What one cell needs as it is painted: whole, least and tightest; and whether it shows nothing.
std::array<double, 3> cellNeed(KBBrowser::ListColumn column, const DocumentListColumns::RowCell& cell,
                               const CellFonts& fonts, bool& blank) {
    using Cell = DocumentListColumns::RowCell;
    using KBBrowser::ListColumn;
    double whole = 0;
    double least = 0;
    if (cell.kind == Cell::Kind::tags) {
        for (const auto& tag : cell.chips)
            whole += fonts.chip.horizontalAdvance(shownName(tag.name, givenname::NameKind::tag)) + 14 + 3;
        if (!cell.more.isEmpty()) whole += fonts.cell.horizontalAdvance(cell.more);
        blank = cell.chips.empty();
    } else {
        whole = cellWidths().of(fonts.face, cell.text);
        least = cell.shortText.isEmpty() ? whole : cellWidths().of(fonts.face, cell.shortText);
        // An orange dash says a document has no sections yet.
        blank = cell.tone != Cell::Tone::orange && (cell.text.isEmpty() || cell.text == QStringLiteral("\u2013"));
    }
    // Names, kinds and paths end in "…" (tags count the chips left out): short, they keep
    // about six letters, at the tightest about three.
    const bool elides = cell.kind == Cell::Kind::tags || column == ListColumn::kind ||
                        column == ListColumn::subfolder || column == ListColumn::project;
    const double tightest = std::ceil(elides ? std::min(whole, elidedTightest) : least);
    if (elides) least = std::min(whole, elidedLeast);
    return {std::ceil(whole), std::ceil(least), tightest};
}

void addCellNeed(DocumentListColumns::ContentWidth& need, const std::array<double, 3>& cell, bool blank) {
    need.whole = std::max(need.whole, cell[0]);
    need.least = std::max(need.least, cell[1]);
    need.titled = std::max(need.titled, cell[1]);
    need.tightest = std::max(need.tightest, cell[2]);
    need.empty = need.empty && blank;
}

}  // namespace

DocumentListView::DocumentListView(DocumentListModel& list, QWidget* parent)
    : QWidget(parent), list_(list), content_(list), actions_(list) {
    setObjectName(QStringLiteral("kb-document-list"));
    installDocumentActionHooks(actions_, list.window(), DocumentActionServices::application());
    memoryBack_ = new QTimer(this);
    memoryBack_->setSingleShot(true);
    memoryBack_->setInterval(2000);
    // Trimming walks the whole heap: not on the main thread.
    connect(memoryBack_, &QTimer::timeout, this,
            [] { ThreadPool::shared().post([] { platform::SystemInfo::returnFreedMemory(); }); });
    // A window that goes away (back to the overview, say) leaves its rows and lists to the
    // allocator as well: they go back once it has been gone as long, whatever shows then.
    connect(this, &QObject::destroyed, qApp, [] {
        QTimer::singleShot(2000, qApp,
                           [] { ThreadPool::shared().post([] { platform::SystemInfo::returnFreedMemory(); }); });
    });
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(3);
    auto* status = new QWidget(this);
    statusBox_ = new QVBoxLayout(status);
    statusBox_->setContentsMargins(0, 0, 0, 0);
    statusBox_->setSpacing(3);
    v->addWidget(status);
    header_ = new DocumentListHeader(list.columns(), this);
    header_->belegColumnMenuItems = [&list](QMenu* menu) { addBelegColumnMenuItems(menu, list.window()); };
    header_->belegHeaderCell = [&list](const BelegBlatt::Spalte& spalte, QWidget* parent) {
        return belegHeaderCell(list.fieldEditing(), spalte, parent);
    };
    header_->rebuild();
    // The header scrolls sideways with the rows when the columns are wider than the list.
    headerScroll_ = new HeaderStrip(this);
    headerScroll_->setWidget(header_);
    v->addWidget(headerScroll_);
    noResults_ = new QLabel(this);
    noResults_->setObjectName(QStringLiteral("kb-no-results"));
    noResults_->setText(tr("No results"));
    Style::tint(noResults_, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(noResults_);
    searchFailure_ = new QLabel(this);
    searchFailure_->setObjectName(QStringLiteral("kb-search-failed"));
    searchFailure_->setWordWrap(true);
    Style::tint(searchFailure_, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(searchFailure_);
    moreMatches_ = new QLabel(this);
    moreMatches_->setObjectName(QStringLiteral("kb-search-more"));
    moreMatches_->setWordWrap(true);
    Style::tint(moreMatches_, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(moreMatches_);
    noSmartMatches_ = new QLabel(tr("No documents match this smart folder's search."), this);
    noSmartMatches_->setObjectName(QStringLiteral("kb-no-smart-matches"));
    noSmartMatches_->setAlignment(Qt::AlignHCenter);
    noSmartMatches_->setContentsMargins(0, 20, 0, 0);
    Style::tint(noSmartMatches_, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(noSmartMatches_);
    iconScroll_ = new QScrollArea(this);
    iconScroll_->setObjectName(QStringLiteral("kb-icon-scroll"));
    iconScroll_->setFrameShape(QFrame::NoFrame);
    iconScroll_->setWidgetResizable(true);
    iconScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    iconView_ = new DocumentIconView(content_, actions_);
    iconView_->documentMenu = [this](const KBDocument& document) { return documentMenu(document); };
    iconView_->setObjectName(QStringLiteral("kb-icon-view"));
    iconScroll_->setWidget(iconView_);
    v->addWidget(iconScroll_, 1);
    columnView_ = new DocumentColumnView(content_, actions_, this);
    columnView_->documentMenu = [this](const KBDocument& document) { return documentMenu(document); };
    columnView_->setObjectName(QStringLiteral("kb-column-view"));
    v->addWidget(columnView_, 1);
    view_ = new QListView(this);
    view_->setObjectName(QStringLiteral("kb-flat-list"));
    view_->setModel(&model_);
    delegate_ = new DocumentRowDelegate(view_);
    view_->setItemDelegate(delegate_);
    view_->setUniformItemSizes(false);
    view_->setSpacing(0);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->viewport()->installEventFilter(this);
    list.columns().setActionsWidth(rowActionsWidth());
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->setAcceptDrops(true);
    v->addWidget(view_, 1);
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, headerScroll_->horizontalScrollBar(),
            &QScrollBar::setValue);
    // The strip scrolls itself to a header cell that takes the focus (Tab): the rows follow it,
    // and where they cannot go as far, the strip comes back to them.
    connect(headerScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        auto* rows = view_->horizontalScrollBar();
        rows->setValue(value);
        if (rows->value() != value) headerScroll_->horizontalScrollBar()->setValue(rows->value());
    });
    // The rename field lives on the viewport, over the row's name; rows are only painted.
    rename_ = new InlineRenameOverlay(
        list_.window().state(), view_->viewport(), Style::font(13), 1, false,
        [this](const std::string& docId) -> std::optional<InlineRenameOverlay::Place> {
            const auto at = model_.rowOfDocument(docId);
            if (!at) return std::nullopt;
            const Row& row = model_.row(static_cast<std::size_t>(*at));
            return InlineRenameOverlay::Place{
                row.document->document, DocumentRowDelegate::nameRect(row, view_->visualRect(model_.index(*at))), {}};
        });
    for (auto* bar : {view_->verticalScrollBar(), view_->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, rename_, &InlineRenameOverlay::follow);

    const auto queue = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    };
    auto& window = list_.window();
    auto& state = window.state();
    // A click in a large list restyles its rows rather than making them all anew.
    connect(&state, &KnowledgeBaseState::selectionChanged, this, [this] {
        if (refreshQueued_ || selectionQueued_) return;
        selectionQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            selectionQueued_ = false;
            if (!refreshQueued_) followSelection();
        });
    });
    connect(&state, &KnowledgeBaseState::searchChanged, this, queue);
    connect(&state, &KnowledgeBaseState::storedOriginalsChanged, this, queue);
    connect(&state, &KnowledgeBaseState::dialogsChanged, this, &DocumentListView::followHostAlert);
    connect(&window, &KnowledgeBaseViewModel::contentChanged, this, queue);
    connect(&window, &KnowledgeBaseViewModel::settingsChanged, this, queue);
    // Recomputed field columns (at start, after a reading) change the cells, as the header does.
    connect(&state, &KnowledgeBaseState::fieldTableChanged, this, [this, queue, &state] {
        if (state.onlyReadingProgressChanged()) return;
        // Field values show in field columns only.
        if (!list_.columns().belegColumns().empty()) ++needsGeneration_;
        queue();
    });
    // The unread deliveries marked on the rows.
    connect(&window, &KnowledgeBaseViewModel::servicesChanged, this, [this, queue] {
        ++needsGeneration_;
        queue();
    });
    connect(&content_, &DocumentListContent::changed, this, queue);
    // The view menu's choice: the list, icon or column view.
    if (auto* main = window.windowState()) watches_.emplace_back(main->kbViewModeChanged, queue);
    // Rows follow the widths and the columns as the header does.
    connect(&ListColumnLayout::shared(), &ListColumnLayout::widthsChanged, this, queue);
    connect(&list.columns(), &DocumentListColumns::changed, this, queue);
    auto& manager = window.manager();
    for (auto* signal : {&manager.isIndexing.changed, &manager.isDownloadingModel.changed, &manager.folders.changed,
                         &manager.tags.changed, &manager.lastError.changed, &manager.lastIngestSummary.changed,
                         &manager.mailFetchStatus.changed, &manager.archiveStatus.changed,
                         &manager.indexingDocIds.changed, &manager.tagsByDoc.changed, &manager.readingFailures.changed})
        watches_.emplace_back(*signal, queue);
    // Tag names change what the chips and cells show outside the documents' revision.
    for (auto* signal : {&manager.tags.changed, &manager.tagsByDoc.changed})
        watches_.emplace_back(*signal, [this] { ++needsGeneration_; });
    refresh();
}

void DocumentListView::followSelection() {
    const auto& selection = list_.window().state().selection();
    const auto main = content_.mainContent();
    const bool listed = main == DocumentListContent::Main::list || main == DocumentListContent::Main::smartFolder ||
                        main == DocumentListContent::Main::search;
    // Opened or closed folders change which rows there are; the other views build their own.
    if (!listed || !builtExpanded_ || *builtExpanded_ != selection.expandedFolders) {
        refresh();
        return;
    }
    model_.restyle([this](std::vector<Row>& rows) { content_.restyle(rows); });
    placeOverlay();
    rename_->follow();
    if (const auto target = selection.scrollToDocId) {
        if (auto at = model_.rowOfDocument(*target))
            view_->scrollTo(model_.index(*at), QAbstractItemView::PositionAtCenter);
        list_.window().state().updateSelection([](auto& s) { s.scrollToDocId.reset(); });
    }
}

void DocumentListView::refresh() {
    builtExpanded_ = list_.window().state().selection().expandedFolders;
    // Status rows.
    while (auto* item = statusBox_->takeAt(0)) {
        // Out of the window at once: deleted only once the event loop it was shown from runs
        // again (a modal sheet runs its own), an old line would be drawn under the new ones.
        if (auto* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const auto& s : content_.statusRows()) {
        using Kind = DocumentListContent::StatusRow::Kind;
        const QColor color = s.kind == Kind::error     ? Style::color(SemanticColor::systemRed)
                             : s.kind == Kind::warning ? Style::color(SemanticColor::systemOrange)
                                                       : Style::color(SemanticColor::secondaryLabel);
        auto* label = new QLabel(this);
        static const char* const names[] = {"read-only", "mail", "archive", "error", "summary", "summary"};
        label->setObjectName(QStringLiteral("kb-status-") + QString::fromLatin1(names[static_cast<int>(s.kind)]));
        label->setText(s.text);
        label->setFont(Style::font(11));
        // Read whole at any width: it wraps rather than being cut.
        label->setWordWrap(true);
        Style::tint(label, color);
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(s.kind == Kind::archive ? 8 : 4);
        if (s.kind == Kind::archive) h->addWidget(new ArchiveProgress(KBFortschritt::shared(), row));
        auto* symbol = new QLabel(row);
        symbol->setPixmap(Symbols::pixmap(s.symbol, color, 12));
        h->addWidget(symbol);
        h->addWidget(label, 1);
        statusBox_->addWidget(row);
        // Shown with the list at once, not a turn of the event loop after the old line went.
        row->show();
    }
    headerScroll_->setVisible(content_.showsColumnHeader());
    const auto main = content_.mainContent();
    const bool listed = main == DocumentListContent::Main::list || main == DocumentListContent::Main::smartFolder ||
                        main == DocumentListContent::Main::search;
    // Only the shown view holds the rename field; the column view renames in its sheet.
    rename_->setActive(listed);
    iconView_->inlineRename().setActive(main == DocumentListContent::Main::icons);
    noResults_->setVisible(main == DocumentListContent::Main::search && content_.showsNoResults());
    const auto failure = main == DocumentListContent::Main::search ? content_.searchFailure() : std::nullopt;
    searchFailure_->setText(failure.value_or(QString()));
    searchFailure_->setVisible(failure.has_value());
    const auto more = main == DocumentListContent::Main::search ? content_.moreMatches() : std::nullopt;
    moreMatches_->setText(more.value_or(QString()));
    moreMatches_->setVisible(more.has_value());
    noSmartMatches_->setVisible(main == DocumentListContent::Main::smartFolder && content_.showsNoSmartMatches());
    iconScroll_->setVisible(main == DocumentListContent::Main::icons);
    if (main == DocumentListContent::Main::icons) iconView_->refresh();
    columnView_->setVisible(main == DocumentListContent::Main::columns);
    if (main == DocumentListContent::Main::columns) columnView_->refresh();
    view_->setVisible(listed);
    std::vector<Row> rows;
    if (main == DocumentListContent::Main::search) {
        rows = content_.searchRows();
    } else if (listed) {
        rows = content_.rowOutlines();
        // The columns fit their content into the list's width; a change comes back here once.
        // A large list is fitted in the next turn, so that making its rows is a turn of its own.
        if (content_.showsColumnHeader()) {
            if (rows.size() >= largeList)
                queueFit();
            else
                fitColumns(rows);
        }
    }
    const bool large = rows.size() >= largeList || model_.rowCount() >= static_cast<int>(largeList);
    if (listed && main != DocumentListContent::Main::search)
        model_.setRows(std::move(rows), [this](Row& row) { content_.complete(row); });
    else
        model_.setRows(std::move(rows));
    ++rowsShown_;
    // A large list leaves its old rows, copies and texts to the allocator, which keeps them
    // for the process: once the window has been quiet a while they go back to the system.
    if (large) memoryBack_->start();
    placeOverlay();
    rename_->follow();
    // A field left open as the view turned to columns has no place to show: leaving it commits.
    if (main == DocumentListContent::Main::columns && renameCommands_ &&
        list_.window().state().rename().inlineRenameDocId)
        renameCommands_->commitInlineRename();
    // The scroll request is honoured once, then cleared.
    if (const auto target = list_.window().state().selection().scrollToDocId) {
        if (auto at = model_.rowOfDocument(*target))
            view_->scrollTo(model_.index(*at), QAbstractItemView::PositionAtCenter);
        list_.window().state().updateSelection([](auto& s) { s.scrollToDocId.reset(); });
    }
}

void DocumentListView::queueFit() {
    if (measureQueued_) return;
    measureQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        measureQueued_ = false;
        if (content_.showsColumnHeader() && content_.mainContent() != DocumentListContent::Main::search)
            fitColumns(model_.outlines());
    });
}

void DocumentListView::fitColumns(const std::vector<Row>& rows) {
    using KBBrowser::ListColumn;
    auto& columns = list_.columns();
    const auto listed = columns.listColumns();
    const auto fields = columns.belegColumns();
    const auto shown = columns.shownListColumns();
    NeedsKey key{list_.dataRevision(), needsGeneration_, listed, {}, false};
    for (const auto& spalte : fields) key.fields.push_back(spalte.id);
    key.tagsShown = std::find(shown.begin(), shown.end(), ListColumn::tags) != shown.end();
    if (needsKey_ != key) {
        needs_.clear();
        needOf_.clear();
        needByPlace_.clear();
        widthsShown_ = false;
        needsKey_ = std::move(key);
    }
    const CellFonts fonts;
    // The documents not measured since the last change, each once however often it is listed;
    // a long list measures a slice a turn, so that the window answers meanwhile.
    // Each row's needs looked up once: the passes below read them through these.
    // The shown rows' lookups are kept for the turns that measure the rest of them.
    const bool shownRows = &rows == &model_.outlines();
    if (!shownRows || needOfRows_ != rowsShown_ || needOf_.size() != rows.size()) {
        needOf_.assign(rows.size(), nullptr);
        // Room for every row at once: growing by rehashing, entry after entry, costs a large list more.
        needs_.reserve(rows.size());
        if (needsFrom_ != content_.outlinedFrom()) {
            needsFrom_ = content_.outlinedFrom();
            needByPlace_.clear();
        }
        if (needsFrom_) needByPlace_.resize(needsFrom_->size(), nullptr);
        const std::less<const KBDocument*> before;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == Row::Kind::document && rows[i].document) {
                const KBDocument* document = &*rows[i].document->document;
                // A row's document in the list kept above is found by its place there.
                if (needsFrom_ && !needsFrom_->empty() && !before(document, needsFrom_->data()) &&
                    before(document, needsFrom_->data() + needsFrom_->size())) {
                    DocumentNeed*& need = needByPlace_[static_cast<std::size_t>(document - needsFrom_->data())];
                    if (!need) need = &needs_[document->id];
                    needOf_[i] = need;
                } else {
                    needOf_[i] = &needs_[document->id];
                }
            }
        needOfRows_ = shownRows ? rowsShown_ : 0;
    }
    const std::vector<DocumentNeed*>& needOf = needOf_;
    std::vector<const KBDocument*> missing;
    std::vector<DocumentNeed*> missingNeeds;
    bool more = false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (DocumentNeed* need = needOf[i]) {
            if (need->ready) continue;
            if (missing.size() == measuredPerTurn) {
                more = true;
                break;
            }
            need->ready = true;
            missing.push_back(&*rows[i].document->document);
            missingNeeds.push_back(need);
        }
    const auto measure = [&](const DocumentListContent::DocumentRow& d) {
        DocumentNeed& need = needs_[d.document->id];
        const double estimate = nameCharacters().of(shownName(d.document->filename));
        std::tie(need.name, need.compactName) = nameNeed(d, estimate);
        need.nameWidth = estimate;
        need.cells.reserve(listed.size());
        need.blank.reserve(listed.size());
        need.fields.reserve(fields.size());
        for (const ListColumn column : listed) {
            bool blank = true;
            need.cells.push_back(cellNeed(column, columns.listCell(column, d.document), fonts, blank));
            need.blank.push_back(blank);
        }
        for (const auto& spalte : fields)
            need.fields.push_back(fonts.cell.horizontalAdvance(columns.fieldText(spalte, d.document)));
    };
    QElapsedTimer spent;
    spent.start();
    constexpr std::size_t slice = 100;
    std::size_t measured = 0;
    while (measured < missing.size()) {
        const std::size_t end = std::min(missing.size(), measured + slice);
        content_.forNameParts({missing.begin() + measured, missing.begin() + end}, measure);
        measured = end;
        if (spent.elapsed() >= measureBudgetMs) break;
    }
    // What the budget left is measured next turn.
    for (std::size_t i = measured; i < missing.size(); ++i) missingNeeds[i]->ready = false;
    if (measured < missing.size()) more = true;
    if (more) {
        queueFit();
        // What was measured widens the columns at once; the rest follows when all is measured.
        if (widthsShown_) return;
    }
    widthsShown_ = true;
    // The widest names by their estimates, then those that may be the widest measured.
    const auto nameExtent = [&](bool compact) {
        double estimated = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const DocumentNeed* need = needOf[i]; need && need->ready)
                estimated = std::max(estimated, rows[i].indent + (compact ? need->compactName : need->name));
        double widest = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (needOf[i] && needOf[i]->ready) {
                const Row& row = rows[i];
                DocumentNeed& need = *needOf[i];
                if (row.indent + (compact ? need.compactName : need.name) < estimated - 2 * estimateSlack) continue;
                if (!need.measured) {
                    const double measured =
                        nameCharacters().metrics().horizontalAdvance(shownName(row.document->document->filename));
                    need.name += measured - need.nameWidth;
                    need.compactName += measured - need.nameWidth;
                    need.nameWidth = measured;
                    need.measured = true;
                }
                widest = std::max(widest, std::ceil(row.indent + (compact ? need.compactName : need.name) + 4));
            }
        return widest;
    };
    const double widest = nameExtent(false);
    const double compactWidest = nameExtent(true);
    std::vector<DocumentListColumns::ContentWidth> content;
    for (const ListColumn column : listed) content.push_back(titleNeed(column, fonts));
    std::vector<double> fieldWidths;
    for (const auto& spalte : fields)
        fieldWidths.push_back(fonts.title.horizontalAdvance(QString::fromStdString(spalte.titel)) + 11);
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const Row& row = rows[at];
        if (const DocumentNeed* needAt = needOf[at]) {
            const DocumentNeed& need = *needAt;
            if (!need.ready) continue;
            for (std::size_t i = 0; i < content.size(); ++i) addCellNeed(content[i], need.cells[i], need.blank[i]);
            for (std::size_t i = 0; i < fieldWidths.size(); ++i)
                fieldWidths[i] = std::max(fieldWidths[i], need.fields[i]);
        } else if (row.folder) {
            // Every listed column's cells, also of those the list leaves out at its width.
            for (std::size_t i = 0; i < content.size(); ++i) {
                bool blank = true;
                const auto cell = cellNeed(listed[i], columns.listCell(listed[i], row.folder->folder), fonts, blank);
                addCellNeed(content[i], cell, blank);
            }
        }
    }
    std::map<ListColumn, DocumentListColumns::ContentWidth> contentWidths;
    for (std::size_t i = 0; i < content.size(); ++i) contentWidths[listed[i]] = content[i];
    std::map<std::string, DocumentListColumns::ContentWidth> fieldContentWidths;
    for (std::size_t i = 0; i < fields.size(); ++i) fieldContentWidths[fields[i].id].whole = std::ceil(fieldWidths[i]);
    columns.setNameNeed(widest, compactWidest);
    columns.setContentWidths(contentWidths);
    columns.setFieldContentWidths(fieldContentWidths);
}

void DocumentListView::setRenameCommands(DocumentCommands* commands) {
    renameCommands_ = commands;
    rename_->setCommands(commands);
    iconView_->inlineRename().setCommands(commands);
    // "Rename … from document fields" shows for documents with a field record, while there are
    // commands to run it.
    auto& hooks = actions_.hooks();
    if (!commands) {
        hooks.hasFieldRecord = {};
        hooks.renameFromFields = {};
        return;
    }
    hooks.hasFieldRecord = [&window = list_.window()](const std::string& docId) {
        const auto* index = window.belegIndex();
        return index && index->saetze().count(docId) > 0;
    };
    hooks.renameFromFields = [guard = QPointer<DocumentCommands>(commands)](const std::vector<KBDocument>& documents) {
        if (guard) guard->belegUmbenennenLautFeldern(documents);
    };
}

void DocumentListView::hoverRow(std::optional<int> row) {
    if (row == hoveredRow_) return;
    hoveredRow_ = row;
    placeOverlay();
}

void DocumentListView::placeOverlay() {
    if (delegate_->covered()) {
        delegate_->setCovered(std::nullopt);
        view_->viewport()->update();
    }
    if (overlay_) {
        // The tag menu open from the row's buttons keeps them until it closes; then they follow.
        if (overlayMenuOpen_) {
            overlayAfterMenu_ = true;
            return;
        }
        overlay_->hide();
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    // The hovered document row, else the first whose original is being loaded.
    std::optional<int> at;
    const std::size_t count = model_.size();
    if (hoveredRow_ && *hoveredRow_ < static_cast<int>(count) && model_.outline(*hoveredRow_).document)
        at = hoveredRow_;
    // By the window's state, which outlined rows do not carry yet.
    const auto& fetching = list_.window().state().storedOriginals().fetchingDocIds;
    for (std::size_t i = 0; !at && !fetching.empty() && i < count; ++i) {
        const Row& row = model_.outline(i);
        if (row.document && fetching.contains(row.document->document->id)) at = static_cast<int>(i);
    }
    if (!at) return;
    const KBDocument document = model_.outline(static_cast<std::size_t>(*at)).document->document;
    overlay_ = new QWidget(view_->viewport());
    overlay_->setObjectName(QStringLiteral("kb-row-actions"));
    // A capsule over the row's trailing cells.
    overlay_->setAttribute(Qt::WA_StyledBackground);
    overlay_->setStyleSheet(QStringLiteral("#kb-row-actions { background: palette(window); border-radius: 12px; }"));
    auto* h = new QHBoxLayout(overlay_);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    for (const auto& button : actions_.docActionButtons(document)) {
        if (button.kind == DocumentActions::Button::Kind::fetching) {
            auto* busy = new BusyIndicator(14, overlay_);
            busy->setObjectName(QStringLiteral("kb-fetching"));
            h->addWidget(busy);
            continue;
        }
        auto* tool = new QToolButton(overlay_);
        tool->setObjectName(button.objectName);
        tool->setAutoRaise(true);
        tool->setToolTip(button.help);
        tool->setIcon(Symbols::icon(button.symbol, secondary, 14));
        if (button.kind == DocumentActions::Button::Kind::tags) {
            auto* menu = new QMenu(tool);
            connect(menu, &QMenu::aboutToHide, this, [this] {
                overlayMenuOpen_ = false;
                if (!overlayAfterMenu_) return;
                overlayAfterMenu_ = false;
                // After the chosen item has run.
                QTimer::singleShot(0, this, &DocumentListView::placeOverlay);
            });
            connect(menu, &QMenu::aboutToShow, tool, [this, menu, document] {
                overlayMenuOpen_ = true;
                menu->clear();
                const auto items = list_.tagMenuItems(document);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (!items[i].tag && i > 0) menu->addSeparator();
                    auto* action = menu->addAction(onControl(items[i].title));
                    action->setCheckable(items[i].tag.has_value());
                    action->setChecked(items[i].checked);
                    connect(action, &QAction::triggered, this,
                            [this, document, item = items[i]] { list_.chooseTagMenuItem(document, item); });
                }
            });
            tool->setMenu(menu);
            tool->setPopupMode(QToolButton::InstantPopup);
        } else {
            connect(tool, &QToolButton::clicked, this,
                    [this, document, kind = button.kind] { actions_.press(document, kind); });
        }
        h->addWidget(tool);
    }
    overlay_->adjustSize();
    const QRect r = view_->visualRect(model_.index(*at));
    const auto& row = model_.outline(static_cast<std::size_t>(*at));
    // In the room the row keeps at its end: over no name, chip or cell, whose clicks stay theirs.
    const int right = r.left() + static_cast<int>(row.indent + row.width) - 4;
    overlay_->move(right - overlay_->width(), r.center().y() - overlay_->height() / 2);
    overlay_->show();
    // A list too narrow for that room: the row leaves out the cells under its buttons.
    if (!list_.columns().keepsActionsRoom()) {
        delegate_->setCovered(std::pair(*at, static_cast<double>(overlay_->x())));
        view_->viewport()->update();
    }
}

QMenu* DocumentListView::contextMenu(int index) {
    if (index < 0 || index >= static_cast<int>(model_.size())) return nullptr;
    const auto& row = model_.row(static_cast<std::size_t>(index));
    if (row.folder) return folderContextMenu(list_, row.folder->folder, this, folderMenuHooks);
    if (!row.document) return nullptr;
    return documentMenu(row.document->document);
}

DragOutData* DocumentListView::dragData(int index) const {
    if (index < 0 || index >= static_cast<int>(model_.size())) return nullptr;
    const auto& row = model_.row(static_cast<std::size_t>(index));
    if (row.folder) return drags_.folderData(row.folder->folder, true);
    if (row.document) return drags_.documentData(row.document->document);
    return nullptr;
}

namespace {

// A drag event sent through the application goes to the drag's current target, which is this
// list's viewport while a real drag (from another program) hovers it: the store would never see
// it, and the viewport's filter would forward it again without end. The store gets it directly.
void deliverToStore(QWidget* store, QEvent* event) {
    static_cast<QObject*>(store)->event(event);
}

}  // namespace

QWidget* DocumentListView::storeDropTarget() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->acceptDrops()) return w;
    return nullptr;
}

bool DocumentListView::dragEvent(QEvent* event) {
    auto& drops = FolderDrops::of(list_);
    auto* store = storeDropTarget();
    const auto leaveStore = [&] {
        if (!storeHasDrag_) return;
        storeHasDrag_ = false;
        if (!store) return;
        QDragLeaveEvent leave;
        deliverToStore(store, &leave);
    };
    const auto leaveFolder = [&] {
        if (dropFolder_) drops.hover(*dropFolder_, false, true);
        dropFolder_.reset();
    };
    if (event->type() == QEvent::DragLeave) {
        leaveFolder();
        leaveStore();
        event->accept();
        return true;
    }
    auto* e = static_cast<QDropEvent*>(event);
    const QModelIndex index = view_->indexAt(e->position().toPoint());
    const Row* row = index.isValid() ? &model_.row(static_cast<std::size_t>(index.row())) : nullptr;
    const bool own = e->source() != nullptr;
    if (row && row->kind == Row::Kind::folder && drops.accepts(e->mimeData(), own)) {
        // Over a folder row the row takes the drag; the store behind it lets go.
        leaveStore();
        const auto& id = row->folder->folder.id;
        if (dropFolder_ != id) {
            leaveFolder();
            dropFolder_ = id;
            drops.hover(id, true, true);
        }
        const bool alt = e->modifiers() & Qt::AltModifier;
        const bool reference = FolderDrops::isOwnReference(e->mimeData(), own);
        if (event->type() == QEvent::Drop) {
            dropFolder_.reset();
            if (!drops.handleFolderDrop(e->mimeData(), own, id, alt)) {
                e->ignore();
                return true;
            }
        }
        e->setDropAction(reference && !alt ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
        return true;
    }
    leaveFolder();
    if (!store) {
        e->ignore();
        return true;
    }
    // Elsewhere the drag belongs to the store behind the list.
    const QPointF at = store->mapFromGlobal(view_->viewport()->mapToGlobal(e->position()));
    if (!storeHasDrag_ && event->type() != QEvent::Drop) {
        QDragEnterEvent enter(at.toPoint(), e->possibleActions(), e->mimeData(), e->buttons(), e->modifiers());
        deliverToStore(store, &enter);
        storeHasDrag_ = true;
        e->setDropAction(enter.dropAction());
        e->setAccepted(enter.isAccepted());
        return true;
    }
    if (event->type() == QEvent::Drop) {
        storeHasDrag_ = false;
        QDropEvent dropped(at, e->possibleActions(), e->mimeData(), e->buttons(), e->modifiers());
        deliverToStore(store, &dropped);
        e->setDropAction(dropped.dropAction());
        e->setAccepted(dropped.isAccepted());
        return true;
    }
    QDragMoveEvent moved(at.toPoint(), e->possibleActions(), e->mimeData(), e->buttons(), e->modifiers());
    deliverToStore(store, &moved);
    e->setDropAction(moved.dropAction());
    e->setAccepted(moved.isAccepted());
    return true;
}

QMenu* DocumentListView::documentMenu(const KBDocument& document) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-document-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : actions_.docContextMenuItems(document)) {
        using K = DocumentActions::Entry::Kind;
        if (entry.kind == K::divider) {
            menu->addSeparator();
            continue;
        }
        if (entry.kind == K::moveToFolder || entry.kind == K::tags) {
            auto* sub = menu->addMenu(entry.title);
            if (entry.kind == K::moveToFolder) {
                for (std::size_t i = 0; i < entry.moveTargets.size(); ++i) {
                    if (i == 1) sub->addSeparator();
                    connect(sub->addAction(onControl(entry.moveTargets[i].title)), &QAction::triggered, this,
                            [this, document, entry, target = entry.moveTargets[i]] {
                                actions_.choose(document, entry, target);
                            });
                }
            } else {
                const auto items = list_.tagMenuItems(document);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    if (!items[i].tag && i > 0) sub->addSeparator();
                    auto* action = sub->addAction(onControl(items[i].title));
                    action->setCheckable(items[i].tag.has_value());
                    action->setChecked(items[i].checked);
                    connect(action, &QAction::triggered, this,
                            [this, document, item = items[i]] { list_.chooseTagMenuItem(document, item); });
                }
            }
            continue;
        }
        auto* action = menu->addAction(entry.title);
        action->setShortcut(entry.shortcut);
        action->setEnabled(entry.enabled);
        if (entry.symbol) action->setIcon(Symbols::icon(entry.symbol, Style::color(SemanticColor::secondaryLabel)));
        onChosen(action, this, [this, document, entry] { actions_.choose(document, entry); });
    }
    return menu;
}

QMenu* DocumentListView::hostMenu(const std::string& host) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-host-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString address = QString::fromStdString(inspector::websiteAddress(host, list_.window().scope().documents()));
    onChosen(menu->addAction(tr("Open Website in Browser")), this, [this, address] {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) return;  // an address that does not parse opens nothing
        if (openURL)
            openURL(url);
        else
            QDesktopServices::openUrl(url);
    });
    onChosen(menu->addAction(tr("Fetch Again …")), this, [this, address] {
        list_.window().state().updateDialogs([&](auto& d) {
            d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), address.toStdString()};
        });
    });
    return menu;
}

void DocumentListView::followHostAlert() {
    const auto& host = list_.window().state().dialogs().hostToDelete;
    if (!host) {
        if (hostAlert_) hostAlert_->close();
        return;
    }
    if (hostAlert_) return;
    auto* alert = new QMessageBox(
        QMessageBox::Warning, tr("Remove website?"),
        tr("All crawled pages of \"%1\" will be removed from the document store.").arg(QString::fromStdString(*host)),
        QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("kb-remove-website-alert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    auto* remove = alert->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("kb-remove-website"));
    alert->addButton(tr("Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("kb-remove-website-cancel"));
    connect(alert, &QMessageBox::finished, this, [this, alert, remove] {
        const auto pending = list_.window().state().dialogs().hostToDelete;
        if (alert->clickedButton() == remove && pending) list_.removeCrawledHost(*pending);
        // Dismissed by any means: the request is gone.
        list_.window().state().updateDialogs([](auto& d) { d.hostToDelete.reset(); });
    });
    hostAlert_ = alert;
    alert->open();
}

void DocumentListView::clickIndicator(int index, Indicator which) {
    if (index < 0 || index >= static_cast<int>(model_.size())) return;
    const Row& row = model_.row(static_cast<std::size_t>(index));
    if (row.kind != Row::Kind::document || !row.document) return;
    const KBDocument document = row.document->document;
    list_.window().state().updateDialogs([&](auto& d) {
        if (which == Indicator::note)
            d.noteDocToEdit = document;
        else
            d.deadlineDocToEdit = document;
    });
}

void DocumentListView::clickRow(int index, bool onChevron, Qt::KeyboardModifiers modifiers, bool onTrash) {
    if (index < 0 || index >= static_cast<int>(model_.size())) return;
    const Row row = model_.row(static_cast<std::size_t>(index));
    switch (row.kind) {
        case Row::Kind::folder:
            if (onChevron)
                content_.toggleFolder(row.folder->folder.id);
            else
                content_.selectFolder(row.folder->folder);
            break;
        case Row::Kind::host:
            if (onTrash)
                list_.window().state().updateDialogs([&](auto& d) { d.hostToDelete = row.host; });
            else if (onChevron)
                content_.toggleHost(row.host);
            else
                content_.selectHost(row.host);
            break;
        case Row::Kind::document: {
            const auto& d = *row.document;
            if (d.chip && d.chip->kind == DocumentListContent::StatusChip::Kind::duplicate && onChevron) {
                content_.showOriginal(d.chip->originalId);
                break;
            }
            actions_.handleSelectClick(d.document, modifiers);
            break;
        }
        case Row::Kind::emptyFolder: break;
        case Row::Kind::searchHit:
            // A single hit only opens; a document row selects.
            if (row.search->single)
                list_.window().openSearchResult(row.search->first);
            else if (row.document)
                actions_.handleSelectClick(row.document->document, modifiers);
            break;
    }
}

void DocumentListView::clickPageChip(int index, std::int64_t page) {
    if (index < 0 || index >= static_cast<int>(model_.size())) return;
    const Row& row = model_.row(static_cast<std::size_t>(index));
    if (!row.search) return;
    if (auto hit = DocumentListContent::hitOnPage(*row.search, page)) list_.window().openSearchResult(*hit);
}

void DocumentListView::doubleClickRow(int index) {
    if (index < 0 || index >= static_cast<int>(model_.size())) return;
    const Row& row = model_.row(static_cast<std::size_t>(index));
    if (row.kind == Row::Kind::document) list_.window().manager().openDocument(row.document->document);
    if (row.kind == Row::Kind::searchHit && !row.search->single) list_.window().openSearchResult(row.search->first);
}

std::optional<std::pair<KBDocument, BelegBlatt::Spalte>> DocumentListView::fieldCellAt(const QModelIndex& index,
                                                                                       const QPoint& at) const {
    if (!index.isValid()) return std::nullopt;
    const Row& row = model_.row(static_cast<std::size_t>(index.row()));
    if (!row.document) return std::nullopt;
    const auto* cell = DocumentRowDelegate::cellAt(row, view_->visualRect(index), at.x());
    if (!cell || cell->kind != DocumentListColumns::RowCell::Kind::field || !cell->field) return std::nullopt;
    return std::pair(KBDocument(row.document->document), *cell->field);
}

bool DocumentListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport()) return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    // The rows' vertical bar takes width from their viewport; the header strip gives up as much.
    // (Measured on the rows alone: the strip's own width may not be laid out yet.)
    if (type == QEvent::Resize) {
        static_cast<HeaderStrip*>(headerScroll_)->matchRows(view_->width() - view_->viewport()->width());
        // The columns fit the rows' width: the name gives way before anything scrolls sideways.
        list_.columns().setAvailableWidth(view_->viewport()->width());
    }
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop)
        return dragEvent(event);
    if (type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) pressAt_ = mouse->position().toPoint();
    }
    if (type == QEvent::MouseMove && pressAt_ && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if ((mouse->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            const QModelIndex index = view_->indexAt(*pressAt_);
            pressAt_.reset();
            if (auto* data = index.isValid() ? dragData(index.row()) : nullptr) {
                DocumentDrags::exec(view_->viewport(), data);
                return true;
            }
        }
    }
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        if (!index.isValid()) return false;
        if (type == QEvent::MouseButtonDblClick) {
            if (const auto field = fieldCellAt(index, mouse->position().toPoint())) {
                list_.fieldEditing().beginEdit(field->first, field->second);
                return true;
            }
            doubleClickRow(index.row());
            return true;
        }
        const Row& row = model_.row(static_cast<std::size_t>(index.row()));
        if (row.search) {
            const auto chips = DocumentRowDelegate::pageChipRects(row, view_->visualRect(index));
            for (std::size_t i = 0; i < chips.size(); ++i)
                if (chips[i].contains(mouse->position().toPoint())) {
                    clickPageChip(index.row(), row.search->chips[i]);
                    return true;
                }
        }
        const auto indicators = DocumentRowDelegate::indicatorRects(row, view_->visualRect(index));
        if (indicators.note && indicators.note->contains(mouse->position().toPoint())) {
            clickIndicator(index.row(), Indicator::note);
            return true;
        }
        if (indicators.deadline && indicators.deadline->contains(mouse->position().toPoint())) {
            clickIndicator(index.row(), Indicator::deadline);
            return true;
        }
        const bool chevron =
            DocumentRowDelegate::chevronRect(row, view_->visualRect(index)).contains(mouse->position().toPoint());
        const bool trash =
            row.kind == Row::Kind::host &&
            DocumentRowDelegate::trashRect(row, view_->visualRect(index)).contains(mouse->position().toPoint());
        clickRow(index.row(), chevron, mouse->modifiers(), trash);
        return true;
    }
    if (type == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        const auto& hovered = list_.window().state().selection().hoveredFolderRowId;
        const Row* row = index.isValid() ? &model_.row(static_cast<std::size_t>(index.row())) : nullptr;
        // Too narrow for their room, the buttons would stand over the row's last cells: a field
        // cell pointed at there keeps them away, so that its double click edits it.
        const QPoint at = mouse->position().toPoint();
        const QRect rect = index.isValid() ? view_->visualRect(index) : QRect();
        const bool onCoveredField =
            row && !list_.columns().keepsActionsRoom() && fieldCellAt(index, at) &&
            at.x() >= rect.left() + row->indent + row->width - 4 - list_.columns().actionsWidth();
        hoverRow(index.isValid() && !onCoveredField ? std::optional<int>(index.row()) : std::nullopt);
        if (row && row->kind == Row::Kind::folder) {
            if (hovered != row->folder->folder.id) content_.folderHovered(row->folder->folder.id, true);
        } else if (hovered) {
            content_.folderHovered(*hovered, false);
        }
    }
    if (type == QEvent::Resize) {
        if (overlay_) placeOverlay();
        rename_->follow();
    }
    if (type == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = view_->indexAt(menuEvent->pos());
        if (index.isValid()) {
            const Row& row = model_.row(static_cast<std::size_t>(index.row()));
            const auto field = fieldCellAt(index, menuEvent->pos());
            QMenu* menu = field ? belegCellMenu(list_.fieldEditing(), field->first, field->second, this)
                          : row.kind == Row::Kind::host ? hostMenu(row.host)
                                                        : contextMenu(index.row());
            if (menu) menu->popup(menuEvent->globalPos());
        }
        return true;
    }
    if (type == QEvent::Leave) {
        hoverRow(std::nullopt);
        if (const auto hovered = list_.window().state().selection().hoveredFolderRowId)
            content_.folderHovered(*hovered, false);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvane
