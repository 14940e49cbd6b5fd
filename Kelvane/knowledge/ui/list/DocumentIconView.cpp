/*
 * Shows one folder's subfolders and documents as tiles, of which just those near the visible part
 * exist as widgets. refresh() reads the window's state, rebuilds the header, and stores the
 * entries with their heights and positions. From these rowsFor() derives columns and row tops for
 * a width, and placeTiles() reuses, makes or drops tiles to match. Scrolling, resizing and showing
 * run placeTiles() alone, so a change in the data or the selection needs a refresh().
 * shownFolders_, shownDocuments_, heights_ and indexOf_ share one numbering, folders before
 * documents, and have to be replaced together.
 */
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"

#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/knowledge/ui/list/ShownLook.h"
#include "Kelvane/knowledge/ui/list/InlineRenameOverlay.h"
#include "Kelvane/knowledge/ui/list/StatusChipView.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MenuChoice.h"
#include "Kelvane/ui/ShownName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kelvane {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A colour string that QColor cannot parse gives an invalid colour and so ends at the accent, the
// same as a folder without a colour.
QColor folderTint(const KBFolder& folder) {
    QColor tint = folder.colorHex ? QColor(QString::fromStdString(*folder.colorHex)) : QColor();
    return tint.isValid() ? tint : withAlpha(Style::color(SemanticColor::accent), 0.8);
}

QLabel* symbolLabel(const char* symbol, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, Style::color(SemanticColor::tertiaryLabel), size));
    return label;
}

QPushButton* pathButton(const QString& title, bool current, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setFont(Style::font(11));
    Style::tint(button, Style::color(current ? SemanticColor::label : SemanticColor::secondaryLabel));
    return button;
}

//! `text` wrapped at `width` into at most two lines, the second ending in "…" where more
//! would follow.
QString twoLines(const QString& text, const QFont& font, int width) {
    // The layout is used for measuring alone and is never drawn. `font` and `width` must be those
    // of the label that shows the result, or the breaks found here will not match the label's.
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    int end = 0;
    // Stops after two lines, so `end` is how far two lines reach. If it reaches the end of the
    // text, the text is returned untouched and the label wraps it by itself.
    for (QTextLine line = layout.createLine(); line.isValid() && starts.size() < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (starts.size() < 2 || end >= text.size()) return text;
    const QString first = text.mid(starts[0], starts[1] - starts[0]).trimmed();
    // The whole remainder goes into the elision, not just what the second line held, since the "…"
    // appears only when the text given is too wide.
    const QString rest = QFontMetrics(font).elidedText(text.mid(starts[1]).trimmed(), Qt::ElideRight, width);
    return first + QLatin1Char('\n') + rest;
}

//! The name under a tile: at most two lines, centred.
QLabel* tileName(const QString& text, int width, QWidget* parent) {
    auto* name = new QLabel(twoLines(text, Style::font(12), width), parent);
    // Names come from users and files, so one that looks like markup must show as typed.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("kb-tile-name"));
    name->setFont(Style::font(12));
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setFixedWidth(width);
    // Caps the label at two lines, the most that nameLines() counts, so a tile does not outgrow
    // the height reckoned for it.
    name->setMaximumHeight(2 * name->fontMetrics().lineSpacing());
    return name;
}

QLabel* tileDetail(const QString& text, QWidget* parent) {
    auto* detail = new QLabel(text, parent);
    detail->setObjectName(QStringLiteral("kb-tile-detail"));
    detail->setFont(Style::font(10));
    detail->setAlignment(Qt::AlignHCenter);
    Style::tint(detail, Style::color(SemanticColor::secondaryLabel));
    return detail;
}

//! The tile's pieces from top to bottom: the picture in a row of its own, the name, the chip
//! when there is one, the detail.
void layTile(IconTile* tile, QWidget* picture, QLabel* name, QWidget* chip, QLabel* detail, double s) {
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(5);
    auto* pictureRow = new QWidget(tile);
    // The row's size depends on `s` alone, so a tile's height is the same with or without a
    // picture; tileHeight() relies on this and passes none. At 104 the row is 100 by 52.
    pictureRow->setFixedSize(static_cast<int>(std::lround(s - 4)), static_cast<int>(std::lround(0.5 * s)));
    auto* h = new QHBoxLayout(pictureRow);
    h->setContentsMargins(0, 0, 0, 0);
    if (picture) h->addWidget(picture, 0, Qt::AlignCenter);
    v->addWidget(pictureRow);
    v->addWidget(name);
    if (chip) v->addWidget(chip, 0, Qt::AlignHCenter);
    v->addWidget(detail);
}

//! How many lines a tile's name takes: what does not fit on one wraps, and at most two show.
int nameLines(const QString& name, const QFontMetricsF& metrics, double width) {
    // Must agree with what tileName() shows at the same font and width, because the row heights
    // are reckoned from this count before any tile exists. A line break in the name counts as two
    // lines even when both parts are short.
    return name.contains(QLatin1Char('\n')) || metrics.horizontalAdvance(name) > width ? 2 : 1;
}

// rowsFor(), tileRect() and placeTiles() all reckon with this gap; a different value in one of
// them would shift tiles against their columns.
constexpr int columnGap = 10;
constexpr int rowGap = 14;

}  // namespace

//! The tiles' parent: as high as the rows at its width, whichever tiles are made.
class IconGrid final : public QWidget {
public:
    // The tiles are placed by hand and the grid has no layout of its own, so the layout around it
    // learns the height for a width through this policy and the overrides below.
    IconGrid(DocumentIconView& view, QWidget* parent) : QWidget(parent), view_(view) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return view_.rowsFor(width).height; }
    QSize sizeHint() const override {
        const int s = static_cast<int>(std::lround(view_.size_));
        // Before the first layout the width is 0; the hint then assumes a grid as wide as one
        // tile, which gives a single column.
        return {s, view_.rowsFor(width() > 0 ? width() : s).height};
    }
    QSize minimumSizeHint() const override { return {static_cast<int>(std::lround(view_.size_)), 0}; }

protected:
    // The number of columns depends on the grid's own width, which can change without the view
    // being scrolled or shown again.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        view_.placeTiles();
    }

private:
    DocumentIconView& view_;
};

DocumentIconView::DocumentIconView(DocumentListContent& content, DocumentActions& actions, QWidget* parent)
    : QWidget(parent), content_(content), actions_(actions) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("kb-icon-header"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 6);
    h->setSpacing(4);
    auto* pathBox = new QWidget(header);
    path_ = new QHBoxLayout(pathBox);
    path_->setContentsMargins(0, 0, 0, 0);
    path_->setSpacing(4);
    h->addWidget(pathBox);
    h->addStretch(1);
    h->addWidget(symbolLabel("square.grid.3x3", 9, header));
    slider_ = new QSlider(Qt::Horizontal, header);
    slider_->setObjectName(QStringLiteral("kb-icon-size"));
    // Set before the signal is connected: raising the minimum to 72 moves the slider from its
    // initial 0 and emits valueChanged, which would otherwise overwrite the stored size while the
    // view is being built.
    slider_->setRange(72, 512);
    slider_->setFixedWidth(110);
    slider_->setToolTip(tr("Icon size"));
    // Every value is stored at once; the settings change re-lays the tiles out.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { content_.list().window().setIconSize(static_cast<double>(value)); });
    h->addWidget(slider_);
    h->addWidget(symbolLabel("square.grid.2x2", 12, header));
    v->addWidget(header);

    gridHost_ = new IconGrid(*this, this);
    gridHost_->setObjectName(QStringLiteral("kb-icon-grid"));
    v->addWidget(gridHost_);
    emptyNote_ = new QLabel(tr("Empty folder – drop documents here."), this);
    emptyNote_->setObjectName(QStringLiteral("kb-icon-empty"));
    emptyNote_->setAlignment(Qt::AlignHCenter);
    emptyNote_->setContentsMargins(0, 20, 0, 0);
    emptyNote_->setFont(Style::font(10));
    Style::tint(emptyNote_, Style::color(SemanticColor::tertiaryLabel));
    v->addWidget(emptyNote_);
    v->addStretch(1);
    // On the view, over the tile's name: a tile is made anew when what it shows changes. The
    // tile of the document being renamed is made wherever the view is scrolled to.
    rename_ = new InlineRenameOverlay(
        content_.list().window().state(), this, Style::font(12), 2, true,
        [this](const std::string& docId) -> std::optional<InlineRenameOverlay::Place> {
            // The tile is found by its object name, so the names given in folderTile() and
            // documentTile() must keep this form.
            const QString named = QString::fromStdString("kb-tile-" + docId);
            auto* tile = gridHost_->findChild<IconTile*>(named, Qt::FindDirectChildrenOnly);
            // Out of sight, or a field opened before the view was shown: its tile is made now.
            if (!tile && indexOf_.contains("d" + docId)) {
                // placeTiles() adds the document being renamed to the tiles it wants, so the
                // second search can succeed even when the tile lies far outside the visible part.
                placeTiles();
                tile = gridHost_->findChild<IconTile*>(named, Qt::FindDirectChildrenOnly);
            }
            auto* name = tile ? tile->findChild<QLabel*>(QStringLiteral("kb-tile-name")) : nullptr;
            const auto document = std::find_if(shownDocuments_.begin(), shownDocuments_.end(),
                                               [&](const KBDocument& d) { return d.id == docId; });
            // Without a tile or a record there is no place to offer, for example when the document
            // has left the shown folder.
            if (!name || document == shownDocuments_.end()) return std::nullopt;
            // One line high even if the name takes two, and in the view's coordinates, since the
            // field is a child of the view and not of the tile.
            const QRect line(name->mapTo(this, QPoint(0, 0)), QSize(name->width(), name->fontMetrics().height()));
            // The grid moves as the header above it changes; the tiles move within it.
            return InlineRenameOverlay::Place{*document, line, {gridHost_, tile, name}};
        });
}

std::optional<KBFolder> DocumentIconView::iconViewFolder() const {
    const auto& id = content_.list().window().state().selection().iconViewFolderId;
    if (!id) return std::nullopt;
    for (const auto& folder : content_.list().window().scope().folders())
        if (folder.id == *id) return folder;
    return std::nullopt;
}

std::vector<KBFolder> DocumentIconView::iconViewPath() const {
    const auto shown = iconViewFolder();
    if (!shown) return {};
    const auto& folders = content_.list().window().scope().folders();
    std::vector<KBFolder> path;
    // The chain holds ids alone, so each is looked up again for its record; an id without a folder
    // is left out of the path.
    for (const auto& id : KBBrowser::folderChain(shown->id, folders))
        for (const auto& folder : folders)
            if (folder.id == id) {
                path.push_back(folder);
                break;
            }
    return path;
}

// Changes only the window's state. The grid and the header show the new folder once refresh()
// runs.
void DocumentIconView::setShownFolder(const std::optional<std::string>& folderId) {
    content_.list().window().state().updateSelection([&](auto& s) { s.iconViewFolderId = folderId; });
}

// kept_ is ordered by key, which says nothing about the position on screen, hence the sort by
// index. A tile with index -1 belongs to an entry no longer shown and is left out.
std::vector<IconTile*> DocumentIconView::tiles() const {
    std::vector<std::pair<int, IconTile*>> made;
    for (const auto& [key, kept] : kept_)
        if (kept.index >= 0) made.emplace_back(kept.index, kept.tile);
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IconTile*> out;
    out.reserve(made.size());
    for (const auto& [index, tile] : made) out.push_back(tile);
    return out;
}

std::optional<QRect> DocumentIconView::tileRect(const std::string& id) const {
    // The prefixes keep folder and document ids apart in one map; should both have the same id,
    // the folder is found.
    auto at = indexOf_.find("f" + id);
    if (at == indexOf_.end()) at = indexOf_.find("d" + id);
    if (at == indexOf_.end()) return std::nullopt;
    const Rows& rows = rowsFor(gridHost_->width());
    // Entries fill the rows one after another: with 8 columns, entry 19 is in row 2, column 3.
    // With columns 116.25 wide its left edge is at 3 * 126.25 = 378.75, rounded to 379.
    const int row = at->second / rows.columns;
    const int column = at->second % rows.columns;
    const QPoint origin = gridHost_->mapTo(this, QPoint(0, 0));
    // The rectangle spans the full width of the column, while the tile itself may be narrower and
    // centred in it. The height is the reckoned one, so no widget is needed.
    return QRect(origin.x() + static_cast<int>(std::lround(column * (rows.columnWidth + columnGap))),
                 origin.y() + rows.tops[static_cast<std::size_t>(row)], static_cast<int>(rows.columnWidth),
                 heights_[static_cast<std::size_t>(at->second)]);
}

// Only the last width asked for is kept, and the result is a reference to that one cache. A call
// with another width overwrites it, so copy it if a layout may run while it is in use.
const DocumentIconView::Rows& DocumentIconView::rowsFor(int width) const {
    if (rows_.width == width) return rows_;
    rows_ = Rows{};
    rows_.width = width;
    const int minimum = static_cast<int>(std::lround(size_));
    // n columns need n sizes and n - 1 gaps, hence the gap added to the width: 1000 wide at size
    // 104 gives 1010 / 114 = 8.86, so 8 columns of (1000 - 70) / 8 = 116.25. A view narrower than
    // one tile still gets one column, which also keeps the divisions by the column count valid.
    rows_.columns = std::max(
        1, static_cast<int>(std::floor(static_cast<double>(width + columnGap) / std::max(1, minimum + columnGap))));
    // The spare width goes to the columns, not to the gaps.
    rows_.columnWidth = std::max(0.0, (width - (rows_.columns - 1.0) * columnGap) / rows_.columns);
    int y = 0;
    for (std::size_t start = 0; start < heights_.size(); start += static_cast<std::size_t>(rows_.columns)) {
        const auto end = std::min(heights_.size(), start + static_cast<std::size_t>(rows_.columns));
        rows_.tops.push_back(y);
        // A row is as high as its highest tile. Heights 140, 155 and 140 in two columns give tops
        // at 0 and 169 and, without the gap after the last row, a total height of 309.
        y += *std::max_element(heights_.begin() + static_cast<std::ptrdiff_t>(start),
                               heights_.begin() + static_cast<std::ptrdiff_t>(end)) +
             rowGap;
    }
    // With no entries y is 0, and taking off the gap would make the height negative.
    rows_.height = std::max(0, y - rowGap);
    return rows_;
}

// Builds one sample tile per shape and remembers its height, so a folder of thousands of documents
// measures just a handful. The result holds for the current `size_` alone.
int DocumentIconView::tileHeight(int lines, const std::optional<DocumentListContent::StatusChip>& chip) {
    // The line count is one digit, so the key is unambiguous: "2-" is two lines without a chip. A
    // chip counts by its kind; anything else that could change a tile's height would have to join
    // the key.
    const std::string key = std::to_string(lines) + (chip ? std::to_string(static_cast<int>(chip->kind)) : "-");
    if (const auto known = shapeHeights_.find(key); known != shapeHeights_.end()) return known->second;
    // A tile of that shape, never shown: its pieces are the real tiles' own.
    IconTile probe(Qt::transparent);
    const int width = static_cast<int>(std::lround(size_ - 4));
    auto* name = tileName(lines > 1 ? QStringLiteral("X\nX") : QStringLiteral("X"), width, &probe);
    StatusChipLabel* label = nullptr;
    if (chip) {
        label = new StatusChipLabel(*chip, &probe);
        label->setRoom(width);
    }
    // Goes through the same tileName() and layTile() as the real tiles, so that a change to the
    // pieces changes both. The detail is a single character because its length does not matter to
    // the height.
    layTile(&probe, nullptr, name, label, tileDetail(QStringLiteral("0"), &probe), size_);
    const int height = probe.sizeHint().height();
    shapeHeights_[key] = height;
    return height;
}

// Anything added to a folder's tile must be added here as well, or a kept tile goes on showing the
// old value. The count is included because documents may come or go deeper down without the
// folder's own record changing.
std::string DocumentIconView::folderLook(const KBFolder& folder, double s) const {
    std::string look =
        shownlook::ofFolder(folder, content_.list().window().dialogs().recursiveDocumentCount(folder.id));
    shownlook::add(look, std::to_string(s));
    return look;
}

// Name, file size and tile size are added here because the tile shows or scales with them. The
// selection is left out on purpose: placeTiles() sets the background on a kept tile without making
// it anew.
std::string DocumentIconView::documentLook(const KBDocument& document, double s) const {
    std::string look = shownlook::ofDocument(document, content_.statusMark(document));
    shownlook::add(look, content_.documentName(document).toStdString());
    shownlook::add(look, std::to_string(document.byteSize));
    shownlook::add(look, std::to_string(s));
    return look;
}

QColor DocumentIconView::folderBackground(const KBFolder& folder) const {
    const auto& sel = content_.list().window().state().selection();
    // A folder under a drag shows the drop colour even when it is also selected.
    if (sel.hoveredDropFolderId == folder.id) return withAlpha(folderTint(folder), 0.18);
    if (sel.selectedFolderId == folder.id) return withAlpha(Style::color(SemanticColor::accent), 0.18);
    return Qt::transparent;
}

QColor DocumentIconView::documentBackground(const KBDocument& document) const {
    return content_.list().window().state().isSelectedDocument(document.id)
               ? withAlpha(Style::color(SemanticColor::accent), 0.18)
               : QColor(Qt::transparent);
}

// Searches what the last refresh() stored, not the window's state. The record is returned as a
// copy, so an act that leads to another refresh() and replaces the lists does not pull it away
// from its caller.
std::optional<KBFolder> DocumentIconView::shownFolder(const std::string& id) const {
    for (const auto& folder : shownFolders_)
        if (folder.id == id) return folder;
    return std::nullopt;
}

std::optional<KBDocument> DocumentIconView::shownDocument(const std::string& id) const {
    for (const auto& document : shownDocuments_)
        if (document.id == id) return document;
    return std::nullopt;
}

// The caller places and shows the tile; here it is only built, as a child of the grid. It reads
// the selection for its background, so what it shows is as of this call.
IconTile* DocumentIconView::folderTile(const KBFolder& folder, double s) {
    auto& window = content_.list().window();
    const QColor tint = folderTint(folder);
    auto* tile = new IconTile(folderBackground(folder), gridHost_);
    tile->setObjectName(QString::fromStdString("kb-tile-" + folder.id));
    tile->setToolTip(shownName(folder.name));
    const int width = static_cast<int>(std::lround(s - 4));
    layTile(tile, new FolderGlyph(folder.icon, tint, 0.58 * s, Qt::white, tile),
            tileName(shownName(folder.name), width, tile), nullptr,
            tileDetail(QString::number(window.dialogs().recursiveDocumentCount(folder.id)), tile), s);
    // A kept tile outlives the record it was made from: each act takes the folder as it is now.
    const std::string id = folder.id;
    connect(tile, &IconTile::clicked, this, [this, id](Qt::KeyboardModifiers) {
        if (const auto shown = shownFolder(id)) content_.selectFolder(*shown);
    });
    connect(tile, &IconTile::doubleClicked, this, [this, id] { setShownFolder(id); });
    connect(tile, &IconTile::menuRequested, this, [this, id](QPoint at) {
        if (const auto shown = shownFolder(id)) folderMenu(*shown)->popup(at);
    });
    // Only the reference: such a folder is dropped inside the program alone; no spring-open.
    tile->dragData = [this, id]() -> DragOutData* {
        const auto shown = shownFolder(id);
        return shown ? DocumentDrags(content_.list()).folderData(*shown, false) : nullptr;
    };
    FolderDrops::of(content_.list()).attach(tile, folder.id, false);
    return tile;
}

IconTile* DocumentIconView::documentTile(const KBDocument& document, double s) {
    auto* tile = new IconTile(documentBackground(document), gridHost_);
    tile->setObjectName(QString::fromStdString("kb-tile-" + document.id));
    tile->setToolTip(shownName(document.filename));
    const int width = static_cast<int>(std::lround(s - 4));
    auto* icon = new DocumentFileIcon(tile, iconSource);
    icon->setInput(
        {document.id, document.filename, 0.5 * s, false, KBBrowser::isEmailDoc(document), document.fileRevision});
    const auto mark = content_.statusMark(document);
    auto* name = tileName(content_.documentName(document), width, tile);
    Style::tint(name, withAlpha(Style::color(SemanticColor::label), mark.nameOpacity));
    StatusChipLabel* chip = nullptr;
    if (mark.chip) {
        chip = new StatusChipLabel(*mark.chip, tile);
        chip->setRoom(width);
        // Only a chip that refers to an original can be clicked through to it. The id is taken by
        // value, since `mark` ends with this function.
        if (!mark.chip->originalId.empty())
            connect(chip, &StatusChipLabel::clicked, this,
                    [this, id = mark.chip->originalId] { content_.showOriginal(id); });
    }
    layTile(tile, icon, name, chip,
            tileDetail(QString::fromStdString(
                           KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(document.byteSize))),
                       tile),
            s);
    // A kept tile outlives the record it was made from: each act takes the document as it is now.
    const std::string id = document.id;
    connect(tile, &IconTile::clicked, this, [this, id](Qt::KeyboardModifiers modifiers) {
        if (const auto shown = shownDocument(id)) actions_.handleSelectClick(*shown, modifiers);
    });
    connect(tile, &IconTile::doubleClicked, this, [this, id] {
        if (const auto shown = shownDocument(id)) content_.list().window().manager().openDocument(*shown);
    });
    connect(tile, &IconTile::menuRequested, this, [this, id](QPoint at) {
        const auto shown = shownDocument(id);
        // The menu comes from outside and may be unset, or may give none for this document; the
        // click then does nothing.
        if (!shown || !documentMenu) return;
        if (auto* menu = documentMenu(*shown)) menu->popup(at);
    });
    tile->dragData = [this, id]() -> DragOutData* {
        const auto shown = shownDocument(id);
        return shown ? DocumentDrags(content_.list()).documentData(*shown) : nullptr;
    };
    return tile;
}

// Each call builds a new menu that deletes itself when closed, so callers must show it and not
// keep it. The entries hold copies of the folder or its id, because the record passed in may be
// gone by the time one is chosen.
QMenu* DocumentIconView::folderMenu(const KBFolder& folder) {
    auto& window = content_.list().window();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-icon-folder-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    onChosen(menu->addAction(tr("Open")), this, [this, id = folder.id] { setShownFolder(id); });
    // Without a role all entries are offered. A reader gets "Open" alone, and any other role gets
    // the appearance entry, with deletion only where canDeleteAny() allows it.
    const auto role = content_.list().myShareRole();
    if (role == DocumentListModel::ShareRole::read) return menu;
    onChosen(menu->addAction(tr("Rename / Appearance …")), this, [&window, folder] {
        window.state().updateDialogs([&](auto& d) {
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{folder.parentId, folder};
        });
    });
    if (!role || CloudSyncService::canDeleteAny(*role)) {
        auto* remove = menu->addAction(tr("Delete folder and all contents …"));
        remove->setProperty("destructive", true);
        onChosen(remove, this,
                 [&window, folder] { window.state().updateDialogs([&](auto& d) { d.folderToDelete = folder; }); });
    }
    return menu;
}

void DocumentIconView::refresh() {
    // A tile pressed and not yet let go would go with the press, and the click with it: the
    // tiles are built anew once it is released.
    if (putOffWhileHeldDown(*gridHost_, *this, [this] { refresh(); })) return;
    auto& window = content_.list().window();
    const auto& shownId = window.state().selection().iconViewFolderId;
    const double s = window.iconSize();

    // Header: the root entry, then the path down to the shown folder.
    while (auto* item = path_->takeAt(0)) {
        // Taking an item from a layout leaves its widget alive under its parent, so the widget and
        // the item are each disposed of.
        if (auto* w = item->widget()) Style::discard(w);
        delete item;
    }
    auto* root = pathButton(tr("Knowledge Store Files"), !shownId, this);
    root->setObjectName(QStringLiteral("kb-icon-root"));
    root->setIcon(Symbols::icon("house", Style::color(shownId ? SemanticColor::secondaryLabel : SemanticColor::label)));
    connect(root, &QPushButton::clicked, this, [this] { setShownFolder(std::nullopt); });
    path_->addWidget(root);
    for (const auto& folder : iconViewPath()) {
        path_->addWidget(symbolLabel("chevron.right", 9, this));
        auto* entry = pathButton(shownName(folder.name), shownId == folder.id, this);
        entry->setObjectName(QString::fromStdString("kb-icon-path-" + folder.id));
        connect(entry, &QPushButton::clicked, this, [this, id = folder.id] { setShownFolder(id); });
        path_->addWidget(entry);
    }
    {
        // Without the blocker the slider would store its own value back: a size of 104.4 would
        // become 104, and one outside 72 to 512 would be forced to the nearest end, merely by
        // showing it.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(s)));
    }

    // Grid: the subfolders, then the documents, each with the height of its shape; the tiles
    // are made as they come into sight.
    const KBBrowser::SortSetting sort{window.sortKeyRaw(), window.sortAscending()};
    // A folder that is gone shows nothing, as an empty one.
    const bool exists = !shownId || iconViewFolder();
    std::vector<KBFolder> folders;
    std::vector<KBDocument> documents;
    if (exists) {
        folders = KBBrowser::childFolders(window.scope().folders(), shownId, sort);
        // Filter and sort run over the list's documents first, and the shown folder's share is
        // picked from the result, so the grid follows the same filter and order as the list.
        documents = KBBrowser::documentsIn(content_.list().sorted(content_.list().filteredDocuments()), shownId,
                                           window.projectHasFolder());
    }
    if (s != size_) {
        size_ = s;
        // The remembered heights belong to the old size and have no size in their key.
        shapeHeights_.clear();
    }
    // Font and width must stay those tileName() is given in the tile makers, as the line counts
    // below stand in for labels that are not made yet.
    const QFontMetricsF metrics(Style::font(12));
    const double width = std::lround(s - 4);
    heights_.clear();
    heights_.reserve(folders.size() + documents.size());
    indexOf_.clear();
    indexOf_.reserve(folders.size() + documents.size());
    for (const auto& folder : folders) {
        // The position is taken before the height is appended, so both are the same number.
        // Folders go first; with 3 folders the first document gets 3.
        indexOf_.emplace("f" + folder.id, static_cast<int>(heights_.size()));
        heights_.push_back(tileHeight(nameLines(shownName(folder.name), metrics, width), std::nullopt));
    }
    for (const auto& document : documents) {
        indexOf_.emplace("d" + document.id, static_cast<int>(heights_.size()));
        heights_.push_back(
            tileHeight(nameLines(content_.documentName(document), metrics, width), content_.statusMark(document).chip));
    }
    emptyNote_->setVisible(folders.empty() && documents.empty());
    shownFolders_ = std::move(folders);
    shownDocuments_ = std::move(documents);
    // Marks the look and background of every kept tile as unchecked, so placeTiles() compares each
    // wanted one once more.
    ++generation_;
    // The heights may have changed at an unchanged width, which rowsFor() could not tell; no real
    // width is -1, so the next call reckons anew.
    rows_.width = -1;
    // The grid's height follows from the new heights, and the layout around it asks for it again
    // only when told.
    gridHost_->updateGeometry();
    // Shown with the view at once: a layout shows what it is given a turn of the event loop
    // later, and a frame painted between would show the header empty.
    for (int i = 0; i < path_->count(); ++i)
        if (auto* w = path_->itemAt(i)->widget()) w->show();
    // Runs after the lists, the heights and the generation are in place, and before the rename
    // field follows, which looks for its tile among those made here.
    placeTiles();
    rename_->follow();
}

void DocumentIconView::placeTiles() {
    // Showing a tile may come back here through the events it sends.
    if (placing_) return;
    placing_ = true;
    const auto nFolders = static_cast<int>(shownFolders_.size());
    const int count = entryCount();
    // A copy: a layout may ask the grid for its height at another width while tiles are made.
    const Rows rows = rowsFor(gridHost_->width());
    // What the scroll area shows of the view, and as much again above and below, so that a
    // scroll by a page finds its tiles made.
    int first = 0;
    int last = -1;
    // While the view is hidden the range stays empty, so no tile is wanted but that of a document
    // being renamed. showEvent() fills the grid later.
    if (isVisible() && count > 0) {
        QWidget* frame = parentWidget() ? parentWidget() : this;
        // The visible part in the grid's coordinates. Scrolled down by 900 with the grid 40 below
        // the view's top, a frame 600 high begins at 860; with a screen added on either side the
        // range runs from 260 to 2059.
        const QRect seen(gridHost_->mapFrom(frame, QPoint(0, 0)), frame->size());
        const int top = seen.top() - seen.height();
        const int bottom = seen.bottom() + seen.height();
        const auto rowAt = [&](int y) {
            // The last row that begins at or above y, or -1 above the first: with tops 0, 150 and
            // 300, y = 200 gives row 1. A y in the gap below a row still counts to that row.
            return static_cast<int>(std::upper_bound(rows.tops.begin(), rows.tops.end(), y) - rows.tops.begin()) - 1;
        };
        const int firstRow = std::max(0, rowAt(top));
        const int lastRow = rowAt(bottom);
        if (lastRow >= firstRow && bottom >= 0) {
            first = firstRow * rows.columns;
            // Whole rows are taken, and the last one may be short: with 8 columns, rows 2 to 5 are
            // entries 16 to 47, or up to 42 when there are 43 entries.
            last = std::min(count - 1, (lastRow + 1) * rows.columns - 1);
        }
    }
    std::vector<int> wanted;
    for (int i = first; i <= last; ++i) wanted.push_back(i);
    // The field over a name follows its tile, wherever the view is scrolled.
    if (const auto& renaming = content_.list().window().state().rename().inlineRenameDocId)
        if (const auto at = indexOf_.find("d" + *renaming);
            at != indexOf_.end() && (at->second < first || at->second > last))
            wanted.push_back(at->second);

    const Qt::LayoutDirection direction = layoutDirection();
    // All tiles move to `before`, and the loop takes out those it keeps. What remains afterwards
    // is no longer wanted, so a tile left in both maps would be discarded while in use.
    std::map<std::string, Kept> before = std::move(kept_);
    kept_.clear();
    for (const int i : wanted) {
        const bool isFolder = i < nFolders;
        // For a document this is just an empty folder; only `document` may be used then, and for a
        // folder that pointer is null.
        const auto& folder = isFolder ? shownFolders_[static_cast<std::size_t>(i)] : KBFolder{};
        const KBDocument* document = isFolder ? nullptr : &shownDocuments_[static_cast<std::size_t>(i - nFolders)];
        const std::string key = isFolder ? "f" + folder.id : "d" + document->id;
        Kept kept;
        // A tile already checked since the last refresh() is taken as it is, without building its
        // look again. This keeps scrolling cheap.
        if (auto old = before.find(key); old != before.end() && old->second.generation == generation_) {
            kept = std::move(old->second);
            before.erase(old);
        } else {
            // A tile whose look did not change is kept (its background follows the selection);
            // the others are made anew.
            std::string look = isFolder ? folderLook(folder, size_) : documentLook(*document, size_);
            const QColor background = isFolder ? folderBackground(folder) : documentBackground(*document);
            if (old != before.end() && old->second.look == look) {
                kept.tile = old->second.tile;
                // The background is not part of the look, so it is set here; otherwise a kept tile
                // would show the selection of an earlier refresh.
                kept.tile->setBackground(background);
                before.erase(old);
            } else {
                kept.tile = isFolder ? folderTile(folder, size_) : documentTile(*document, size_);
            }
            kept.look = std::move(look);
            kept.generation = generation_;
        }
        kept.index = i;
        IconTile* tile = kept.tile;
        const QSize hint = tile->sizeHint();
        const int row = i / rows.columns;
        const int column = i % rows.columns;
        // In a right-to-left layout the columns are mirrored: of 8, entry 0 goes to column 7. Only
        // the horizontal place changes; order and row stay.
        const int visual = direction == Qt::RightToLeft ? rows.columns - 1 - column : column;
        // Rounded down so that a tile never reaches beyond its column. A tile narrower than the
        // column is centred: a hint of 112 in 116.25 begins about 2 pixels in.
        const int width = std::min(hint.width(), static_cast<int>(std::floor(rows.columnWidth)));
        const double cellLeft = visual * (rows.columnWidth + columnGap);
        tile->setGeometry(static_cast<int>(std::lround(cellLeft + (rows.columnWidth - width) / 2.0)),
                          rows.tops[static_cast<std::size_t>(row)], width, hint.height());
        // The grid has no layout that would show a new tile, so it has to be shown by hand.
        if (tile->isHidden()) tile->show();
        kept_[key] = std::move(kept);
    }
    for (auto& [key, gone] : before) {
        // A tile pressed and not yet let go stays until its release; it is then dropped.
        if (gone.tile->property(heldDownProperty).toBool()) {
            // The held tile keeps its place on screen, and its index is brought up to date so that
            // tiles() lists it only if its entry is still shown. The next placeTiles() looks at it
            // again.
            const auto at = indexOf_.find(key);
            gone.index = at != indexOf_.end() ? at->second : -1;
            kept_[key] = std::move(gone);
            continue;
        }
        Style::discard(gone.tile);
    }
    placing_ = false;
}

bool DocumentIconView::event(QEvent* event) {
    // In a scroll area the view's parent is its viewport: a taller one shows more tiles.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
    // Follows the view to each new parent; the filter on the old one was removed just before,
    // while parentWidget() still gave it.
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

bool DocumentIconView::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event is passed on, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) placeTiles();
    return QWidget::eventFilter(watched, event);
}

void DocumentIconView::moveEvent(QMoveEvent* event) {
    // A scroll area scrolls by moving the view.
    QWidget::moveEvent(event);
    placeTiles();
}

void DocumentIconView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

void DocumentIconView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // By now isVisible() is true, so this is where the tiles that placeTiles() left out of a
    // hidden view are made.
    placeTiles();
}

}  // namespace kelvane
