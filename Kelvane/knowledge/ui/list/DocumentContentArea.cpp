/*
 * Builds the middle of a store window: the document list with its drop zone and optional footer,
 * an empty state and a drop outline laid over it, and an info panel at the side. What is visible
 * is not tracked step by step: changes in the window's state or the manager lead to follow(),
 * which works it out afresh. Drags are turned into a payload and given to target_, whose callbacks
 * pass files, web addresses and document references to the list model. Commands are created after
 * the list view that uses them and taken away from it before they are destroyed.
 */
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/list/DocumentDropZone.h"
#include "Kelvane/knowledge/ui/list/FolderDrops.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeyCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/knowledge/ui/list/WidthBoxes.h"
#include "Kelvane/knowledge/ui/list/FieldCellWidgets.h"
#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace kelvane {

// Without data the payload has no formats and carries only the origin flag. Of the formats just
// the names are recorded, except for a document reference, whose bytes are read as well.
DropPayload dropPayload(const QMimeData* data, bool fromOwnProcess) {
    DropPayload payload;
    payload.fromOwnProcess = fromOwnProcess;
    if (!data) return payload;
    const QString refType = QString::fromLatin1(drop::docRefMimeType.data(), drop::docRefMimeType.size());
    for (const QString& format : data->formats()) {
        payload.formats.push_back(format.toStdString());
        if (format == refType) payload.docRef = data->data(refType).toStdString();
    }
    // Our own drag's reference wins: asking for its URLs would write the copy made for
    // other programs.
    if (drop::isDocRefDrag(payload)) return payload;
    // The addresses stay percent-encoded: a space in a file name arrives as %20, so whoever turns
    // them into paths has to decode them.
    for (const QUrl& url : data->urls()) payload.urls.push_back(url.toEncoded().toStdString());
    return payload;
}

// ---- Empty state ----

DocumentEmptyState::DocumentEmptyState(DocumentListModel& list, QWidget* parent) : QWidget(parent), list_(list) {
    // All parts are built once here; follow() later changes only the symbol, the title and what is
    // visible.
    setObjectName(QStringLiteral("kb-empty-state"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(30, 30, 30, 30);
    v->setSpacing(16);
    // This stretch and the one at the end share the spare height, which keeps the column centred.
    v->addStretch(1);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("kb-empty-title"));
    title_->setFont(Style::font(15, true));
    title_->setAlignment(Qt::AlignCenter);
    v->addWidget(title_);
    // Both lines about file types sit in one widget, so a single call hides them together while
    // the store loads.
    types_ = new QWidget(this);
    auto* typesColumn = new QVBoxLayout(types_);
    typesColumn->setContentsMargins(0, 0, 0, 0);
    typesColumn->setSpacing(16);
    v->addWidget(types_);
    // The list of read types is shown as written, untranslated.
    auto* types = new QLabel(
        QStringLiteral(
            "PDF · Word · Excel · PowerPoint · Pages/Numbers · TXT/MD/CSV · HTML · RTF · E-Mail · JPG/PNG/HEIC"),
        types_);
    types->setFont(Style::font(11));
    Style::tint(types, secondary);
    types->setAlignment(Qt::AlignCenter);
    types->setWordWrap(true);
    typesColumn->addWidget(types);
    auto* others = new QLabel(tr("All other file types are stored without text indexing."), types_);
    others->setFont(Style::font(10));
    Style::tint(others, Style::color(SemanticColor::tertiaryLabel));
    others->setAlignment(Qt::AlignCenter);
    typesColumn->addWidget(others);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    auto* newFolder = new QPushButton(Symbols::icon("folder.badge.plus", secondary), tr("New Folder"), buttons_);
    newFolder->setObjectName(QStringLiteral("kb-empty-new-folder"));
    // Always the top level, whatever folder is selected.
    connect(newFolder, &QPushButton::clicked, this, [this] {
        list_.window().state().updateDialogs([](auto& d) {
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{std::nullopt, std::nullopt};
        });
    });
    row->addWidget(newFolder);
    auto* website = new QPushButton(Symbols::icon("globe", secondary), tr("Add Website"), buttons_);
    website->setObjectName(QStringLiteral("kb-empty-add-website"));
    connect(website, &QPushButton::clicked, this, [this] {
        list_.window().state().updateDialogs([](auto& d) {
            // The id is made on each click, so a second click gives a new target even though
            // nothing else in it differs.
            d.crawlTarget = KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), std::nullopt};
        });
    });
    row->addWidget(website);
    row->addStretch(1);
    v->addWidget(buttons_);
    v->addStretch(1);
    // Comes last because it uses the symbol, title, type and button widgets created above.
    follow();
}

// Safe to repeat at any time, as it sets everything from the model's present state. While loading,
// the buttons stay hidden even where adding is allowed.
void DocumentEmptyState::follow() {
    // A store still being read is not an empty one: it says so and invites nothing yet.
    const bool loading = list_.isLoading();
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    symbol_->setPixmap(Symbols::pixmap(loading ? "hourglass" : "square.and.arrow.down.on.square", secondary, 34));
    title_->setText(loading ? tr("Loading documents…") : tr("Drop documents here"));
    types_->setVisible(!loading);
    const bool canAdd = list_.canAddHere() && !loading;
    buttons_->setVisible(canAdd);
    // It takes clicks only where adding is allowed; otherwise drags and clicks reach the list.
    setAttribute(Qt::WA_TransparentForMouseEvents, !canAdd);
}

// ---- Drop outline ----

DropOutline::DropOutline(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kb-drop-outline"));
    // The outline lies on top of the whole list, so without this it would catch the clicks meant
    // for what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Style::color(SemanticColor::accent), 2);
    // Dashes of 7 points drawn and 7 left out, in units of the pen width.
    pen.setDashPattern({3.5, 3.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset 6 from the edges, stroked inside the shape.
    painter.drawRoundedRect(QRectF(rect()).adjusted(7, 7, -7, -7), 9, 9);
}

// ---- Info panel handle ----

namespace {

// The strip between the list and the info panel that is dragged to resize the panel. It changes no
// width itself: it reports the distance to the shared InfoPanelLayout, which the panel's box is
// built on too.
class InfoPanelHandle final : public QWidget {
public:
    explicit InfoPanelHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("kb-info-panel-handle"));
        // The whole strip takes the pointer, not only the line drawn in its middle.
        setFixedWidth(9);
        setCursor(Qt::SplitHCursor);
    }

protected:
    // The position is taken in screen coordinates because the strip moves along with the width it
    // changes; its own coordinates would shift under the pointer during the drag.
    void mousePressEvent(QMouseEvent* event) override {
        start_ = event->globalPosition().x();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const double dx = event->globalPosition().x() - start_;
        // Movement under one pixel does not start a drag, so a plain click changes nothing. Once
        // started, every distance is passed on, always measured from the press: pressed at 500,
        // moving to 480 reports -20, and going back to 500 reports 0.
        if (!dragging_ && std::abs(dx) < 1) return;
        dragging_ = true;
        InfoPanelLayout::shared().dragChanged(dx);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        // The end is reported only for a drag that began, so each dragEnded follows at least one
        // dragChanged.
        if (dragging_) InfoPanelLayout::shared().dragEnded();
        dragging_ = false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With the width of 9 the line stands at x = 4 and leaves 4 pixels to grab on either side.
        painter.fillRect(QRect(width() / 2, 0, 1, height()), Style::color(SemanticColor::tertiaryLabel));
    }

private:
    double start_ = 0;
    bool dragging_ = false;
};

}  // namespace

// ---- Content area ----

DocumentContentArea::DocumentContentArea(KnowledgeBaseViewModel& window, QWidget* parent)
    : QWidget(parent), window_(window), list_(std::make_unique<DocumentListModel>(window)) {
    setObjectName(QStringLiteral("content-area"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row_ = row;
    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("kb-drop-container"));
    container_->setAcceptDrops(false);  // the area itself takes the drops
    setAcceptDrops(true);
    // The list area, the empty state and the outline are children of the container without a
    // layout, since they overlap; resizeEvent gives them their size.
    listArea_ = new QWidget(container_);
    listArea_->setObjectName(QStringLiteral("kb-list-area"));
    auto* listLayout = new QVBoxLayout(listArea_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // The zone stands clear of the window's edges.
    dropZoneBox_ = new QWidget(listArea_);
    auto* zoneLayout = new QHBoxLayout(dropZoneBox_);
    zoneLayout->setContentsMargins(12, 10, 12, 6);
    dropZone_ = new DocumentDropZone(*list_, dropZoneBox_);
    zoneLayout->addWidget(dropZone_);
    listLayout->addWidget(dropZoneBox_);
    // Added after the drop zone but placed above it, as setListContent inserts at the top of the
    // layout.
    setListContent(new DocumentListView(*list_, listArea_));
    // The footer exists only where such a part has been registered, so the area also works without
    // the field table.
    if (KnowledgeBaseParts::shared().contains(QStringLiteral("field-footer")))
        listLayout->addWidget(KnowledgeBaseParts::shared().make(QStringLiteral("field-footer"), window_, listArea_));
    empty_ = new DocumentEmptyState(*list_, container_);
    outline_ = new DropOutline(container_);
    row->addWidget(container_, 1);
    followInfoPanel();
    // The toolbar's toggle shows and hides the panel of this window at once.
    connect(&window_, &KnowledgeBaseViewModel::settingsChanged, this, &DocumentContentArea::followInfoPanel);

    // A preview left open closes when the window becomes active without a selection.
    window_.previewVisible = [] { return PreviewController::shared().isVisible(); };
    // These two functions capture nothing of this area, so the window may keep them after the area
    // is gone.
    window_.closePreview = [] { PreviewController::shared().close(); };
    keyMonitor_ = new DocumentKeyMonitor(window_, *this);
    // Made after the list view, so the search for views below finds it, and before the key
    // commands, which keep a reference to it.
    commands_ = std::make_unique<DocumentCommands>(*list_);
    for (auto* view : findChildren<DocumentListView*>()) view->setRenameCommands(commands_.get());
    keyCommands_ = std::make_unique<DocumentKeyCommands>(*list_, *commands_, keyMonitor_->handler());
    keyCommands_->attachFilesArea(container_);

    // The target sorts out what kind of drop it is and calls one of these; the list model does the
    // work. The last one only switches the outline.
    target_.onDrop = [this](const std::vector<std::filesystem::path>& files) { list_->dropFiles(files); };
    target_.onWebURL = [this](const std::string& url) { list_->dropWebURL(url); };
    target_.onDocRef = [this](const std::string& text, bool copy) { list_->dropDocRef(text, copy); };
    target_.onTargeted = [this](bool targeted) { setTargeted(targeted); };

    auto& state = window_.state();
    connect(&state, &KnowledgeBaseState::selectionChanged, this, &DocumentContentArea::follow);
    connect(&state, &KnowledgeBaseState::searchChanged, this, &DocumentContentArea::follow);
    connect(&window_, &KnowledgeBaseViewModel::contentChanged, this, &DocumentContentArea::follow);
    auto& manager = window_.manager();
    // The scope is replaced with the window's arguments, so only the manager is watched
    // directly; a folder change reaches the scope within the same refresh, so it is read on
    // the next turn.
    watches_.emplace_back(manager.isDownloadingModel.changed, [this] { follow(); });
    // The timer has this area as its context, so a turn still pending when the area is destroyed
    // is dropped.
    watches_.emplace_back(manager.folders.changed,
                          [this] { QTimer::singleShot(0, this, &DocumentContentArea::follow); });
    follow();
    // The show and hide events use this object without a check, so it has to exist before the area
    // is first shown.
    fieldRefresh_ = std::make_unique<FieldTableRefresh>(*list_);
    fieldPrompts_ = std::make_unique<FieldPrompts>(list_->fieldEditing(), window_.state(), this);
}

// The child views are deleted by the QWidget base, after the members are gone. Left to the default
// order, the views would still hold a pointer to destroyed commands, so the links are cut by hand
// first.
DocumentContentArea::~DocumentContentArea() {
    // The rename fields reach the commands: they close first.
    for (auto* view : findChildren<DocumentListView*>()) view->setRenameCommands(nullptr);
    // The key operations go before the handler they were filled into.
    keyCommands_.reset();
    // Last of the three, because both the views and the key commands refer to it.
    commands_.reset();
}

// Called for any settings change, so it first compares the wish with whether the box exists and
// does nothing when they agree. Otherwise a second panel would be added on each change.
void DocumentContentArea::followInfoPanel() {
    const bool show = window_.showInfoPanel();
    if (show == (infoBox_ != nullptr)) return;
    if (!show) {
        // Deleted at once and not later: both leave the row immediately and their guarded pointers
        // become null, which is what the test above reads next time.
        delete infoHandle_.data();
        delete infoBox_.data();
        return;
    }
    // The handle goes into the row before the box, which puts it between the list and the panel.
    infoHandle_ = new InfoPanelHandle(this);
    row_->addWidget(infoHandle_);
    auto* panel = KnowledgeBaseParts::shared().make(QStringLiteral("info-panel"), window_, this);
    auto* box = new InfoPanelWidthBox(InfoPanelLayout::shared(), panel, this);
    box->setObjectName(QStringLiteral("kb-info-panel-box"));
    infoBox_ = box;
    row_->addWidget(box);
}

// The old content is deleted from the event loop, so it may be replaced from within one of its own
// handlers. The new one becomes a child of the list area, which then owns it; null leaves the
// place empty.
void DocumentContentArea::setListContent(QWidget* content) {
    if (listContent_) listContent_->deleteLater();
    listContent_ = content;
    if (content) {
        content->setParent(listArea_);
        // Above the field table's footer, when there is one.
        static_cast<QVBoxLayout*>(listArea_->layout())->insertWidget(0, content, 1);
    }
}

// Brings all parts in line with the present state and can be called as often as needed. The empty
// state appears for a store that is loading or empty, but not during a search, where an empty
// result says nothing about the store.
void DocumentContentArea::follow() {
    dropZone_->follow();
    const bool emptyShown =
        (list_->isLoading() || list_->storeIsEmpty()) && window_.state().search().searchQuery.empty();
    followDropZone();
    empty_->setVisible(emptyShown);
    empty_->follow();
    outline_->setVisible(window_.state().selection().isDropTargeted);
    // The order of the two raises matters: the empty state covers the list, and the outline must
    // lie above both to be seen during a drag.
    empty_->raise();
    outline_->raise();
}

// Kept apart from follow() because the answer also depends on the height, so resizeEvent needs it
// alone.
void DocumentContentArea::followDropZone() {
    const bool emptyShown =
        (list_->isLoading() || list_->storeIsEmpty()) && window_.state().search().searchQuery.empty();
    // The empty state invites the drop itself: a second zone under it would repeat it.
    const bool room = container_->height() - dropZoneBox_->sizeHint().height() >= roomForDropZone;
    // The zone yields to the list in a low window: the height left after it must reach
    // roomForDropZone, and exactly that much is enough. The size hint is used because a hidden box
    // has no current height to measure.
    dropZoneBox_->setVisible(list_->canAddHere() && !emptyShown && room);
}

void DocumentContentArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rectangle starts at the container's own origin, not at its place in this area, as all
    // three widgets are its children.
    const QRect all(QPoint(), container_->size());
    listArea_->setGeometry(all);
    empty_->setGeometry(all);
    outline_->setGeometry(all);
    followDropZone();
}

void DocumentContentArea::setTargeted(bool targeted) {
    // Drag events can repeat the same value; returning here spares the state an update and with it
    // another run of follow(). The flag is kept in the window's state, and the outline reads it
    // from there.
    if (window_.state().selection().isDropTargeted == targeted) return;
    window_.state().updateSelection([targeted](auto& s) { s.isDropTargeted = targeted; });
}

namespace {

// Anything that is not a move is shown as a copy, the action that leaves the source untouched.
Qt::DropAction toAction(DropOperation operation) {
    return operation == DropOperation::move ? Qt::MoveAction : Qt::CopyAction;
}

}  // namespace

void DocumentContentArea::dragEnterEvent(QDragEnterEvent* event) {
    // Qt gives a drag source only when the drag began in this application, so a null one marks a
    // drag from another program.
    const auto payload =
        dropPayload(event->mimeData(), FolderDrops::isOwnReference(event->mimeData(), event->source() != nullptr));
    const auto operation = target_.entered(payload, event->modifiers() & Qt::AltModifier);
    // The action is set by hand and then accepted; acceptProposedAction would put the proposed
    // action back in its place.
    event->setDropAction(toAction(operation));
    event->accept();
}

void DocumentContentArea::dragMoveEvent(QDragMoveEvent* event) {
    // Only the Alt key is passed on, as the target took the payload when the drag entered.
    // Pressing or releasing Alt during the drag therefore changes the action shown.
    event->setDropAction(toAction(target_.updated(event->modifiers() & Qt::AltModifier)));
    event->accept();
}

void DocumentContentArea::dragLeaveEvent(QDragLeaveEvent* event) {
    target_.exited();
    event->accept();
}

void DocumentContentArea::dropEvent(QDropEvent* event) {
    // The payload is built again from the drop's own data, and perform works on that.
    const auto payload =
        dropPayload(event->mimeData(), FolderDrops::isOwnReference(event->mimeData(), event->source() != nullptr));
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Where nothing may be added the drop shows as a target but is not taken: the other
    // program must not be told its files were copied.
    const bool taken = !list_->dropsRefused() && target_.perform(payload, alt);
    // Stands before the early return, so the target learns of the end after a refused drop too.
    target_.ended();
    if (!taken) {
        event->ignore();
        return;
    }
    // A move is reported only for a document reference dropped without Alt. Files and web
    // addresses count as copies with or without it, because a source that is told of a move may
    // remove its original.
    event->setDropAction(alt || !drop::isDocRefDrag(payload) ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

// Unlike hiding, showing is passed on in every case. Restoring a minimised window thus calls
// shown() again without a hidden() in between, and the refresh has to bear that.
void DocumentContentArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fieldRefresh_->shown();
}

void DocumentContentArea::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window is still the same showing.
    if (!event->spontaneous()) fieldRefresh_->hidden();
}

// Registers a factory under this name, so it has to run before a window asks for the part. The
// widget made belongs to the parent passed in.
void DocumentContentArea::registerPart() {
    KnowledgeBaseParts::shared().add(QStringLiteral("content-area"),
                                     [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
                                         return new DocumentContentArea(window, parent);
                                     });
}

}  // namespace kelvane
