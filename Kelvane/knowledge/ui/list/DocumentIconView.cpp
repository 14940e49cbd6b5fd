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
#include "Kelvane/ui/AdaptiveGrid.h"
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
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> starts;
    int end = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && starts.size() < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (starts.size() < 2 || end >= text.size()) return text;
    const QString first = text.mid(starts[0], starts[1] - starts[0]).trimmed();
    const QString rest = QFontMetrics(font).elidedText(text.mid(starts[1]).trimmed(), Qt::ElideRight, width);
    return first + QLatin1Char('\n') + rest;
}

//! The name under a tile: at most two lines, centred.
QLabel* tileName(const QString& text, int width, QWidget* parent) {
    auto* name = new QLabel(twoLines(text, Style::font(12), width), parent);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("kb-tile-name"));
    name->setFont(Style::font(12));
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setFixedWidth(width);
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

}  // namespace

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
    slider_->setRange(72, 512);
    slider_->setFixedWidth(110);
    slider_->setToolTip(tr("Icon size"));
    // Every value is stored at once; the settings change re-lays the tiles out.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { content_.list().window().setIconSize(static_cast<double>(value)); });
    h->addWidget(slider_);
    h->addWidget(symbolLabel("square.grid.2x2", 12, header));
    v->addWidget(header);

    gridHost_ = new QWidget(this);
    gridHost_->setObjectName(QStringLiteral("kb-icon-grid"));
    grid_ = new AdaptiveGrid(gridHost_, 104, 10, 14);
    v->addWidget(gridHost_);
    emptyNote_ = new QLabel(tr("Empty folder – drop documents here."), this);
    emptyNote_->setObjectName(QStringLiteral("kb-icon-empty"));
    emptyNote_->setAlignment(Qt::AlignHCenter);
    emptyNote_->setContentsMargins(0, 20, 0, 0);
    emptyNote_->setFont(Style::font(10));
    Style::tint(emptyNote_, Style::color(SemanticColor::tertiaryLabel));
    v->addWidget(emptyNote_);
    v->addStretch(1);
    // On the view, over the tile's name: a tile is made anew when what it shows changes.
    rename_ = new InlineRenameOverlay(
        content_.list().window().state(), this, Style::font(12), 2, true,
        [this](const std::string& docId) -> std::optional<InlineRenameOverlay::Place> {
            auto* tile =
                gridHost_->findChild<IconTile*>(QString::fromStdString("kb-tile-" + docId), Qt::FindDirectChildrenOnly);
            auto* name = tile ? tile->findChild<QLabel*>(QStringLiteral("kb-tile-name")) : nullptr;
            const auto document = std::find_if(shownDocuments_.begin(), shownDocuments_.end(),
                                               [&](const KBDocument& d) { return d.id == docId; });
            if (!name || document == shownDocuments_.end()) return std::nullopt;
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
    for (const auto& id : KBBrowser::folderChain(shown->id, folders))
        for (const auto& folder : folders)
            if (folder.id == id) {
                path.push_back(folder);
                break;
            }
    return path;
}

void DocumentIconView::setShownFolder(const std::optional<std::string>& folderId) {
    content_.list().window().state().updateSelection([&](auto& s) { s.iconViewFolderId = folderId; });
}

std::vector<IconTile*> DocumentIconView::tiles() const {
    std::vector<IconTile*> out;
    for (int i = 0; i < grid_->count(); ++i)
        if (auto* tile = qobject_cast<IconTile*>(grid_->itemAt(i)->widget())) out.push_back(tile);
    return out;
}

std::string DocumentIconView::folderLook(const KBFolder& folder, double s) const {
    std::string look =
        shownlook::ofFolder(folder, content_.list().window().dialogs().recursiveDocumentCount(folder.id));
    shownlook::add(look, std::to_string(s));
    return look;
}

std::string DocumentIconView::documentLook(const KBDocument& document, double s) const {
    std::string look = shownlook::ofDocument(document, content_.statusMark(document));
    shownlook::add(look, content_.documentName(document).toStdString());
    shownlook::add(look, std::to_string(document.byteSize));
    shownlook::add(look, std::to_string(s));
    return look;
}

QColor DocumentIconView::folderBackground(const KBFolder& folder) const {
    const auto& sel = content_.list().window().state().selection();
    if (sel.hoveredDropFolderId == folder.id) return withAlpha(folderTint(folder), 0.18);
    if (sel.selectedFolderId == folder.id) return withAlpha(Style::color(SemanticColor::accent), 0.18);
    return Qt::transparent;
}

QColor DocumentIconView::documentBackground(const KBDocument& document) const {
    return content_.list().window().state().isSelectedDocument(document.id)
               ? withAlpha(Style::color(SemanticColor::accent), 0.18)
               : QColor(Qt::transparent);
}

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

IconTile* DocumentIconView::folderTile(const KBFolder& folder, double s) {
    auto& window = content_.list().window();
    const QColor tint = folderTint(folder);
    auto* tile = new IconTile(folderBackground(folder), gridHost_);
    tile->setObjectName(QString::fromStdString("kb-tile-" + folder.id));
    tile->setToolTip(shownName(folder.name));
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(5);
    const int width = static_cast<int>(std::lround(s - 4));
    auto* glyph = new FolderGlyph(folder.icon, tint, 0.58 * s, Qt::white, tile);
    auto* glyphRow = new QWidget(tile);
    glyphRow->setFixedSize(width, static_cast<int>(std::lround(0.5 * s)));
    auto* gh = new QHBoxLayout(glyphRow);
    gh->setContentsMargins(0, 0, 0, 0);
    gh->addWidget(glyph, 0, Qt::AlignCenter);
    v->addWidget(glyphRow);
    v->addWidget(tileName(shownName(folder.name), width, tile));
    v->addWidget(tileDetail(QString::number(window.dialogs().recursiveDocumentCount(folder.id)), tile));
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
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(5);
    const int width = static_cast<int>(std::lround(s - 4));
    auto* icon = new DocumentFileIcon(tile, iconSource);
    icon->setInput(
        {document.id, document.filename, 0.5 * s, false, KBBrowser::isEmailDoc(document), document.fileRevision});
    auto* iconRow = new QWidget(tile);
    iconRow->setFixedSize(width, static_cast<int>(std::lround(0.5 * s)));
    auto* ih = new QHBoxLayout(iconRow);
    ih->setContentsMargins(0, 0, 0, 0);
    ih->addWidget(icon, 0, Qt::AlignCenter);
    v->addWidget(iconRow);
    const auto mark = content_.statusMark(document);
    auto* name = tileName(content_.documentName(document), width, tile);
    Style::tint(name, withAlpha(Style::color(SemanticColor::label), mark.nameOpacity));
    v->addWidget(name);
    if (mark.chip) {
        auto* chip = new StatusChipLabel(*mark.chip, tile);
        chip->setRoom(width);
        if (!mark.chip->originalId.empty())
            connect(chip, &StatusChipLabel::clicked, this,
                    [this, id = mark.chip->originalId] { content_.showOriginal(id); });
        v->addWidget(chip, 0, Qt::AlignHCenter);
    }
    v->addWidget(tileDetail(
        QString::fromStdString(KnowledgeBaseViewModel::sizeFormatter(static_cast<std::uint64_t>(document.byteSize))),
        tile));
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
        if (!shown || !documentMenu) return;
        if (auto* menu = documentMenu(*shown)) menu->popup(at);
    });
    tile->dragData = [this, id]() -> DragOutData* {
        const auto shown = shownDocument(id);
        return shown ? DocumentDrags(content_.list()).documentData(*shown) : nullptr;
    };
    return tile;
}

QMenu* DocumentIconView::folderMenu(const KBFolder& folder) {
    auto& window = content_.list().window();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-icon-folder-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    onChosen(menu->addAction(tr("Open")), this, [this, id = folder.id] { setShownFolder(id); });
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
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::lround(s)));
    }

    // Grid: the subfolders, then the documents. A tile whose look did not change is kept (its
    // background follows the selection); the others are made anew.
    // From the end: taking the first item moves all the others.
    while (auto* item = grid_->takeAt(grid_->count() - 1)) delete item;
    grid_->setMinimumColumnWidth(static_cast<int>(std::lround(s)));
    const KBBrowser::SortSetting sort{window.sortKeyRaw(), window.sortAscending()};
    // A folder that is gone shows nothing, as an empty one.
    const bool exists = !shownId || iconViewFolder();
    std::vector<KBFolder> folders;
    std::vector<KBDocument> documents;
    if (exists) {
        folders = KBBrowser::childFolders(window.scope().folders(), shownId, sort);
        documents = KBBrowser::documentsIn(content_.list().sorted(content_.list().filteredDocuments()), shownId,
                                           window.projectHasFolder());
    }
    std::map<std::string, Kept> before = std::move(kept_);
    kept_.clear();
    const auto place = [&](const std::string& key, std::string look, QColor background, const auto& make) {
        IconTile* tile = nullptr;
        if (auto old = before.find(key); old != before.end() && old->second.look == look) {
            tile = old->second.tile;
            tile->setBackground(background);
            before.erase(old);
        } else {
            tile = make();
        }
        grid_->addWidget(tile);
        kept_[key] = Kept{std::move(look), tile};
    };
    for (const auto& folder : folders)
        place("f" + folder.id, folderLook(folder, s), folderBackground(folder), [&] { return folderTile(folder, s); });
    for (const auto& document : documents)
        place("d" + document.id, documentLook(document, s), documentBackground(document),
              [&] { return documentTile(document, s); });
    for (auto& [key, gone] : before) Style::discard(gone.tile);
    // Shown with the view at once: a layout shows what it is given a turn of the event loop
    // later, and a frame painted between would show the grid empty. Each child shown lays its
    // visible parent out again: the grid is laid out once, after the last tile.
    grid_->setEnabled(false);
    for (QLayout* layout : {static_cast<QLayout*>(path_), static_cast<QLayout*>(grid_)})
        for (int i = 0; i < layout->count(); ++i)
            if (auto* w = layout->itemAt(i)->widget()) w->show();
    grid_->setEnabled(true);
    grid_->invalidate();
    grid_->activate();
    emptyNote_->setVisible(folders.empty() && documents.empty());
    shownFolders_ = std::move(folders);
    shownDocuments_ = std::move(documents);
    rename_->follow();
}

}  // namespace kelvane
