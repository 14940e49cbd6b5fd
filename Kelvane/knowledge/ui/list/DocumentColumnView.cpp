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

void ColumnWidthHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressX_ = event->globalPosition().x();
    dragging_ = false;
}

void ColumnWidthHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) return;
    const double dx = event->globalPosition().x() - *pressX_;
    if (!dragging_ && std::abs(dx) < 1) return;
    dragging_ = true;
    layout_.dragChanged(depth_, dx);
}

void ColumnWidthHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressX_) return;
    pressX_.reset();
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

void ColumnsStack::setPath(const std::vector<std::string>& path, const Level& level) {
    // Where each folder's column was scrolled to: a refresh (a click's selection, an import's
    // pass) would otherwise throw a long column back to its top, away from the row clicked.
    std::map<std::string, int> scrolled;
    for (std::size_t depth = 0; depth < columns_.size() && depth < shownFolders_.size(); ++depth)
        if (auto* area = qobject_cast<QScrollArea*>(columns_[depth]))
            scrolled[std::to_string(depth) + ":" + shownFolders_[depth]] = area->verticalScrollBar()->value();
    while (auto* item = row_->takeAt(0)) {
        if (auto* w = item->widget()) Style::discard(w);
        delete item;
    }
    columns_.clear();
    handles_.clear();
    shownFolders_.clear();
    const auto add = [&](const std::optional<std::string>& parentId, int depth) {
        QWidget* content = level(parentId, depth);
        content->setParent(this);
        columns_.push_back(content);
        shownFolders_.push_back(parentId.value_or(std::string()));
        row_->addWidget(content);
        auto* handle = new ColumnWidthHandle(layout_, depth, this);
        handles_.push_back(handle);
        row_->addWidget(handle);
        // Shown at once, not a turn of the event loop later: a frame between would show no
        // columns.
        content->show();
        handle->show();
    };
    add(std::nullopt, 0);
    for (std::size_t i = 0; i < path.size(); ++i) add(path[i], static_cast<int>(i) + 1);
    applyWidths();
    if (scrolled.empty()) return;
    // Laid out now, so the columns know how far they can scroll before they are put back.
    row_->activate();
    for (std::size_t depth = 0; depth < columns_.size(); ++depth) {
        const auto kept = scrolled.find(std::to_string(depth) + ":" + shownFolders_[depth]);
        auto* area = qobject_cast<QScrollArea*>(columns_[depth]);
        if (kept == scrolled.end() || !area) continue;
        if (QWidget* rows = area->widget()) {
            if (rows->layout()) rows->layout()->activate();
            rows->resize(area->viewport()->width(), std::max(rows->sizeHint().height(), area->viewport()->height()));
        }
        area->verticalScrollBar()->setValue(kept->second);
    }
}

void ColumnsStack::applyWidths() {
    for (std::size_t depth = 0; depth < columns_.size(); ++depth)
        columns_[depth]->setFixedWidth(static_cast<int>(std::lround(layout_.width(static_cast<int>(depth)))));
}

// ---- Rows ----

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
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumHeight(380);
    stack_ = new ColumnsStack(layout ? *layout : ColumnLayout::shared());
    scroll_->setWidget(stack_);
    v->addWidget(scroll_);
}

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
    before_ = std::move(kept_);
    kept_.clear();
    shownFolders_.clear();
    shownDocuments_.clear();
    stack_->setPath(content_.list().window().state().selection().columnPath,
                    [this](const std::optional<std::string>& parentId, int depth) { return column(parentId, depth); });
    // The rows not kept go with the columns they stood in.
    before_.clear();
}

std::string DocumentColumnView::folderLook(const KBFolder& folder, int depth) const {
    const auto& sel = content_.list().window().state().selection();
    const bool open =
        static_cast<int>(sel.columnPath.size()) > depth && sel.columnPath[static_cast<std::size_t>(depth)] == folder.id;
    std::string look =
        shownlook::ofFolder(folder, content_.list().window().dialogs().recursiveDocumentCount(folder.id));
    shownlook::add(look, open ? "open" : "closed");
    return look;
}

std::string DocumentColumnView::documentLook(const KBDocument& document, int) const {
    std::string look = shownlook::ofDocument(document, content_.statusMark(document));
    shownlook::add(look, content_.list().window().state().isSelectedDocument(document.id) ? "selected" : "");
    return look;
}

QColor DocumentColumnView::folderBackground(const KBFolder& folder, int depth) const {
    const auto& sel = content_.list().window().state().selection();
    const bool open =
        static_cast<int>(sel.columnPath.size()) > depth && sel.columnPath[static_cast<std::size_t>(depth)] == folder.id;
    if (open) return Style::color(SemanticColor::accent);
    if (sel.hoveredDropFolderId == folder.id) return withAlpha(folderTint(folder), 0.18);
    return Qt::transparent;
}

QColor DocumentColumnView::documentBackground(const KBDocument& document) const {
    return content_.list().window().state().isSelectedDocument(document.id) ? Style::color(SemanticColor::accent)
                                                                            : QColor(Qt::transparent);
}

ColumnRow* DocumentColumnView::keptOrMade(const std::string& key, std::string look, QColor background, QWidget* parent,
                                          const std::function<ColumnRow*()>& make) {
    ColumnRow* row = nullptr;
    if (auto old = before_.find(key); old != before_.end() && old->second.row && old->second.look == look) {
        row = old->second.row;
        row->setParent(parent);
        row->setBackground(background);
        row->show();
        before_.erase(old);
    } else {
        row = make();
    }
    kept_[key] = Kept{std::move(look), row};
    return row;
}

std::optional<KBFolder> DocumentColumnView::shownFolder(const std::string& id) const {
    const auto found = shownFolders_.find(id);
    return found == shownFolders_.end() ? std::nullopt : std::optional<KBFolder>(found->second);
}

std::optional<KBDocument> DocumentColumnView::shownDocument(const std::string& id) const {
    const auto found = shownDocuments_.find(id);
    return found == shownDocuments_.end() ? std::nullopt : std::optional<KBDocument>(found->second);
}

ColumnRow* DocumentColumnView::row(const std::string& id) const {
    return stack_->findChild<ColumnRow*>(QString::fromStdString("kb-column-row-" + id));
}

QWidget* DocumentColumnView::column(const std::optional<std::string>& parentId, int depth) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("kb-column-%1").arg(depth));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rows = new QWidget;
    auto* v = new QVBoxLayout(rows);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(1);
    const Level level = columnLevel(parentId);
    // A row whose look did not change is kept (its background follows); the others are made anew.
    const std::string at = std::to_string(depth) + ":" + parentId.value_or("") + ":";
    for (const auto& folder : level.folders) {
        shownFolders_[folder.id] = folder;
        v->addWidget(keptOrMade(at + "f" + folder.id, folderLook(folder, depth), folderBackground(folder, depth), rows,
                                [&] { return folderRow(folder, depth, rows); }));
    }
    for (const auto& document : level.documents) {
        shownDocuments_[document.id] = document;
        v->addWidget(keptOrMade(at + "d" + document.id, documentLook(document, depth), documentBackground(document),
                                rows, [&] { return documentRow(document, depth, rows); }));
    }
    if (level.empty()) {
        auto* note = new QLabel(tr("Empty folder – drop documents here."), rows);
        note->setObjectName(QStringLiteral("kb-column-empty"));
        note->setWordWrap(true);
        note->setContentsMargins(8, 8, 8, 8);
        note->setFont(Style::font(10));
        Style::tint(note, Style::color(SemanticColor::tertiaryLabel));
        v->addWidget(note);
    }
    v->addStretch(1);
    scroll->setWidget(rows);
    return scroll;
}

ColumnRow* DocumentColumnView::folderRow(const KBFolder& folder, int depth, QWidget* parent) {
    auto& window = content_.list().window();
    const auto& sel = window.state().selection();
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
        if (!documentMenu || !shown) return;
        if (auto* menu = documentMenu(*shown)) menu->popup(at);
    });
    row->dragData = [this, id]() -> DragOutData* {
        const auto shown = shownDocument(id);
        return shown ? DocumentDrags(content_.list()).documentData(*shown) : nullptr;
    };
    return row;
}

void DocumentColumnView::openFolder(const KBFolder& folder, int depth) {
    // The keyboard focus stays where it is, unlike with a document click.
    content_.list().window().state().updateSelection([&](auto& s) {
        s.columnPath.resize(std::min(s.columnPath.size(), static_cast<std::size_t>(depth)));
        s.columnPath.push_back(folder.id);
        s.selectedDocIds.clear();
        s.selectionAnchorId.reset();
        s.selectedFolderId = folder.id;
    });
}

void DocumentColumnView::clickDocument(const KBDocument& document, int depth, Qt::KeyboardModifiers modifiers) {
    content_.list().window().state().updateSelection(
        [&](auto& s) { s.columnPath.resize(std::min(s.columnPath.size(), static_cast<std::size_t>(depth))); });
    actions_.handleSelectClick(document, modifiers);
}

QMenu* DocumentColumnView::folderMenu(const KBFolder& folder) {
    auto& window = content_.list().window();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kb-column-folder-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto role = content_.list().myShareRole();
    if (role == DocumentListModel::ShareRole::read) return menu;
    onChosen(menu->addAction(tr("New Subfolder …")), this, [&window, id = folder.id] {
        window.state().updateDialogs([&](auto& d) {
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{id, std::nullopt};
        });
    });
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

}  // namespace kelvane
