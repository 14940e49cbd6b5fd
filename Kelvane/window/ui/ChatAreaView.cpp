/*
 * Shows the sidebar beside a detail page and turns the view-model's state into rows, pages and
 * dialogs. Signals of the model lead to the follow methods and rebuildRows, which read the model
 * again; clicks, drops and menus act on the model or the window state. rebuilding_ keeps the two
 * directions apart, so a selection set by code is not taken for the user's. shownRows_ mirrors the
 * item model by position, which installRowWidgets and showMenu depend on. followDialogs shows one
 * dialog at a time and relies on its end handler to clear the request.
 */
#include "Kelvane/window/ui/ChatAreaView.h"

#include "Kelvane/ui/ShownName.h"
#include "Kelvane/window/ui/ModalQueue.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/ProjectEditorSheet.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"
#include "Kelvane/targets/WindowCoding.h"
#include "Kelvane/window/ui/HoverActionRow.h"
#include "Kelvane/window/ui/NameEditorSheet.h"
#include "Kelvane/window/ui/ProjectHeaderRow.h"
#include "Kelvane/window/ui/ProjectsIntroSheet.h"
#include "Kelvane/window/ui/VaultSetupSheet.h"
#include "Kelvane/window/ui/VaultUnlockSheet.h"
#include "Kelvane/ui/QtClipboard.h"
#include "KelvaneCore/views/HexColor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <QUrl>
#include <QMimeData>
#include <QDropEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The sidebar's list. Taking the focus back with no current row (a store's header is
// selected, or the rows were just built anew, and a sheet closes) makes Qt put the first row,
// the overview, current: that is no choice of the user's, so it selects nothing.
class SidebarTree final : public QTreeView {
public:
    using QTreeView::QTreeView;
    // True only while focusInEvent runs. The currentChanged handler in ChatAreaView asks this and
    // then leaves the window's selection alone.
    bool takingFocus() const { return takingFocus_; }
    //! Files dropped on a store's row: its id and the files.
    std::function<void(const std::string& projectId, const std::vector<std::filesystem::path>& files)> onFilesDropped;

protected:
    // Files are taken only over a store's row; elsewhere the drop is refused, and the pointer says so.
    std::optional<std::string> storeAt(const QPoint& at) const {
        // Works from the selection stored on the row. A row without one gives no store, and
        // neither does a selection of another kind, such as a draft, or a tag that cannot be
        // decoded.
        const QModelIndex index = indexAt(at);
        if (!index.isValid()) return std::nullopt;
        const QString tag = index.data(ChatAreaView::SelectionRole).toString();
        if (tag.isEmpty()) return std::nullopt;
        try {
            const ChatAreaSelection selection = decodeSelection(nlohmann::json::parse(tag.toStdString()));
            if (selection.kind == ChatAreaSelection::Kind::project ||
                selection.kind == ChatAreaSelection::Kind::knowledgeBase)
                return selection.id;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // Drops the addresses that are not local files, so a drag of web links gives an empty list and
    // is refused by the handlers below. A mixed drag keeps just its files.
    static std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
        std::vector<std::filesystem::path> files;
        if (!data) return files;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
        return files;
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Accepted anywhere over the list, without asking for a row: Qt sends no move events after
        // a refused enter, and a drag that came in over a chat could then never reach a store.
        if (localFiles(event->mimeData()).empty()) return event->ignore();
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        // Asked again at each move, since the pointer may pass from a store's row to one that
        // takes no files.
        if (!storeAt(event->position().toPoint()) || localFiles(event->mimeData()).empty()) return event->ignore();
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const auto store = storeAt(event->position().toPoint());
        const auto files = localFiles(event->mimeData());
        // Row and files are checked once more because the drop carries its own position and data.
        // An unset callback refuses the drop as well, so the source is not told that its files
        // were taken.
        if (!store || files.empty() || !onFilesDropped) return event->ignore();
        event->acceptProposedAction();
        onFilesDropped(*store, files);
    }

    void focusInEvent(QFocusEvent* event) override {
        // Must be read before the base class runs, which may itself make a row current; afterwards
        // the two cases could not be told apart.
        const bool hadCurrent = currentIndex().isValid();
        takingFocus_ = true;
        QTreeView::focusInEvent(event);
        // Not even current: a click on the overview afterwards still selects it.
        if (!hadCurrent && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        takingFocus_ = false;
    }

private:
    bool takingFocus_ = false;
};

// One factory for the whole program, set through setMigrationSheet. While it is empty,
// followDialogs passes over the migration request and goes on to the next one.
ChatAreaView::MigrationSheet& migrationSheet() {
    static ChatAreaView::MigrationSheet sheet;
    return sheet;
}

// Picks the symbol's colour in steps: a readable hex tint wins; an unreadable one gives purple for
// the smart folder symbol and the accent colour for other symbols. Without a tint, accentTint
// decides between accent and label colour.
QColor tintOf(const ChatAreaViewModel::Row& row, const QPalette& palette) {
    if (row.tint) {
        if (auto c = colorFromHex(*row.tint)) return QColor::fromRgbF(c->red, c->green, c->blue, c->opacity);
        if (row.symbol == "folder.badge.gearshape") return QColor(175, 82, 222);  // purple
    }
    if (row.tint || row.accentTint) return Style::color(SemanticColor::accent, palette);
    return Style::color(SemanticColor::label, palette);
}

// The colour goes into the label's own palette, so it is fixed when the label is made. The parent
// owns the label.
QLabel* secondaryText(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, p));
    label->setPalette(p);
    return label;
}

// The model's titles are plain texts: names and templates a user typed may hold "&".
void fillMenu(QMenu* menu, const std::vector<ChatAreaViewModel::MenuEntry>& entries) {
    using Role = ChatAreaViewModel::MenuEntry::Role;
    // A submenu's entries go into a menu of their own, a section's into the same menu below its
    // heading; both recurse, so nesting may go to any depth.
    for (const auto& e : entries) {
        switch (e.role) {
            case Role::separator: menu->addSeparator(); break;
            case Role::submenu: {
                QMenu* sub = menu->addMenu(onControl(e.title));
                sub->setEnabled(e.enabled);
                fillMenu(sub, e.entries);
                break;
            }
            case Role::section:
                menu->addSection(onControl(e.title));
                fillMenu(menu, e.entries);
                break;
            default: {
                QAction* action = menu->addAction(onControl(e.title));
                action->setEnabled(e.enabled);
                // Only a checked entry becomes checkable; an unchecked one stays a plain action
                // and does not turn into a toggle when clicked.
                if (e.checked) {
                    action->setCheckable(true);
                    action->setChecked(true);
                }
                if (e.role == Role::destructive) action->setProperty("destructive", true);
                // Copied into the connection, because the entries may be gone when the action
                // fires: the header rows pass in a temporary list from storeActionsMenu. An entry
                // without an action still appears but does nothing.
                auto run = e.action;
                if (run) QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
                break;
            }
        }
    }
}

}  // namespace

// The services move into the model, which is a child of this view. Widgets and connections are set
// up first, then the dialogs; the first fill at the end is called by hand, because the signals
// report only later changes.
ChatAreaView::ChatAreaView(ChatAreaViewModel::Services services, MainViewState& state, QWidget* parent)
    : QWidget(parent), model_(new ChatAreaViewModel(std::move(services), state, this)) {
    setObjectName(QStringLiteral("chat-area"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebarColumn_ = new QWidget(this);
    sidebarColumn_->setObjectName(QStringLiteral("sidebar"));
    sidebarColumn_->setFixedWidth(sidebarWidth);
    auto* sideLayout = new QVBoxLayout(sidebarColumn_);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    // Kept under its own type as well, since tree_ does not offer onFilesDropped and takingFocus,
    // which are needed below.
    auto* tree = new SidebarTree(sidebarColumn_);
    tree_ = tree;
    tree_->setObjectName(QStringLiteral("sidebar-list"));
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setMouseTracking(true);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    tree_->setDropIndicatorShown(false);
    // A store's row takes files as its window does: they come into the store, whose
    // documents are shown with the import's summary.
    tree->onFilesDropped = [this](const std::string& projectId, const std::vector<std::filesystem::path>& files) {
        model_->state().setSelection(ChatAreaSelection::knowledgeBase(projectId));
        model_->importDropped(projectId, files);
    };
    rows_ = new QStandardItemModel(this);
    // Must come before the connection to selectionModel below: setModel gives the view a new
    // selection model, and a connection to the earlier one would never fire.
    tree_->setModel(rows_);
    sideLayout->addWidget(tree_);
    layout->addWidget(sidebarColumn_);
    divider_ = new QFrame(this);
    static_cast<QFrame*>(divider_)->setFrameShape(QFrame::VLine);
    divider_->setFixedWidth(1);
    layout->addWidget(divider_);

    detailColumn_ = new QWidget(this);
    detailColumn_->setObjectName(QStringLiteral("chat-area-detail"));
    detailLayout_ = new QVBoxLayout(detailColumn_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detailColumn_, 1);

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, tree](const QModelIndex& index) {
                // Three changes of the current row are not choices: those made while rows are
                // rebuilt or a selection is followed, those Qt makes on taking the focus, and the
                // change to no row at all.
                if (rebuilding_ || tree->takingFocus() || !index.isValid()) return;
                const QString tag = index.data(SelectionRole).toString();
                // Rows without a selection of their own carry no tag; becoming current must not
                // change what the detail shows. A tag that fails to decode is passed over in the
                // same way.
                if (tag.isEmpty()) return;
                try {
                    model_->state().setSelection(decodeSelection(nlohmann::json::parse(tag.toStdString())));
                } catch (const std::exception&) {
                }
            });
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Rebuilding expands rows from the model's own record; without the guard, each of those
        // calls would be written back as if the user had opened the section.
        if (!rebuilding_) model_->setExpanded(index.data(SectionKeyRole).toString().toStdString(), true);
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!rebuilding_) model_->setExpanded(index.data(SectionKeyRole).toString().toStdString(), false);
    });
    connect(tree_, &QTreeView::customContextMenuRequested, this, &ChatAreaView::showMenu);
    connect(model_, &ChatAreaViewModel::rowsChanged, this, &ChatAreaView::rebuildRows);
    connect(model_, &ChatAreaViewModel::selectionChanged, this, &ChatAreaView::followSelection);
    connect(model_, &ChatAreaViewModel::detailChanged, this, &ChatAreaView::followDetail);
    connect(model_, &ChatAreaViewModel::dialogsChanged, this, &ChatAreaView::followDialogs);
    connect(model_, &ChatAreaViewModel::samplesChanged, this, [this] {
        // The empty library page reads the state of the samples only when it is built, and its
        // place name stays the same. Clearing the place makes followDetail build the page anew.
        detailPlace_.clear();
        followDetail();
    });

    ChatAreaViewModel::Dialogs dialogs;
    // Runs modally and returns the answer directly, so the model can go on in the same call. The
    // box lives on the stack and is gone when the choice is returned.
    dialogs.askExportChoice = [this] {
        QMessageBox box(QMessageBox::NoIcon, tr("Export knowledge store"), tr("Export knowledge store"),
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("export-choice-alert"));
        box.setInformativeText(
            tr("With documents: the package carries the originals from the store's folder – complete, but as large "
               "as the documents. Settings and knowledge only: instructions, search hint, templates, Q&A pairs, "
               "chats, tags, notes and summaries – a few kilobytes; on import you point to a folder that already "
               "holds the documents."));
        auto* with = box.addButton(tr("With Documents"), QMessageBox::AcceptRole);
        auto* only = box.addButton(tr("Settings and Knowledge Only"), QMessageBox::ActionRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.exec();
        // The buttons are compared, not the result of exec, which says nothing dependable for
        // custom buttons. Cancel, Escape and closing the box match neither button and fall through
        // to cancel.
        if (box.clickedButton() == with) return ChatAreaViewModel::ExportChoice::withDocuments;
        if (box.clickedButton() == only) return ChatAreaViewModel::ExportChoice::settingsOnly;
        return ChatAreaViewModel::ExportChoice::cancel;
    };
    dialogs.askVaultChoice = [this] {
        QMessageBox box(QMessageBox::NoIcon, tr("Export vault"), tr("Export vault"), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("export-vault-alert"));
        box.setInformativeText(
            tr("Encrypted: the package stays AES-protected, the receiver needs this vault's "
               "password (or recovery code). Unencrypted: documents and chats travel in PLAINTEXT "
               "– anyone with the file can read them."));
        auto* encrypted = box.addButton(tr("Export Encrypted"), QMessageBox::AcceptRole);
        auto* plain = box.addButton(tr("Export Unencrypted"), QMessageBox::ActionRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.exec();
        // As with the export choice, anything but the two export buttons means cancel; in
        // particular, closing the box never leads to an unencrypted package.
        if (box.clickedButton() == encrypted) return ChatAreaViewModel::VaultChoice::encrypted;
        if (box.clickedButton() == plain) return ChatAreaViewModel::VaultChoice::unencrypted;
        return ChatAreaViewModel::VaultChoice::cancel;
    };
    dialogs.askSaveLocation = [this](const QString& proposal) -> std::optional<std::filesystem::path> {
        return FileChooser::save(
            this, {tr("Export Knowledge Store…"), tr("Kelvane knowledge store (*.kelvane)"), proposal, QString()});
    };
    dialogs.askImportFile = [this]() -> std::optional<std::filesystem::path> {
        const auto files = FileChooser::open(this, {tr("Import Knowledge Store…"),
                                                    false,
                                                    false,
                                                    {tr("Kelvane knowledge store (*.kelvane *.zip)")},
                                                    QString(),
                                                    {}});
        // An empty list means the chooser ended without a file. If there are several, only the
        // first is used.
        if (files.empty()) return std::nullopt;
        return files.front();
    };
    dialogs.alert = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kelvane"), QStringLiteral("Kelvane"), QMessageBox::Ok,
                        this);
        box.setInformativeText(text);
        box.exec();
    };
    dialogs.notice = [this](const QString& message, const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, message, message, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("chat-area-notice"));
        box.setInformativeText(text);
        box.exec();
    };
    dialogs.askCsvLocation = [this](const QString& proposal) -> std::optional<std::filesystem::path> {
        return FileChooser::save(this,
                                 {tr("Export Rows as CSV…"), tr("Comma-separated text (*.csv)"), proposal, QString()});
    };
    model_->setDialogs(std::move(dialogs));

    // Sets the widgets from the state as it is now. rebuildRows also ends in followSelection, so
    // the selected row is marked from the start.
    followSidebarVisible();
    rebuildRows();
    followDetail();
    connect(model_, &ChatAreaViewModel::sidebarVisibleChanged, this, &ChatAreaView::followSidebarVisible);
}

void ChatAreaView::registerView(std::function<ChatAreaViewModel::Services()> services) {
    // The factory is stored by value and called for each view made, so each view gets services of
    // its own. A context without a window state falls back to the shared one.
    ViewRegistry::shared().add(QStringLiteral("chat-area"), [services](const ViewContext& context) -> QWidget* {
        MainViewState& state = context.windowState ? *context.windowState : MainViewState::shared();
        return new ChatAreaView(services(), state, context.parent);
    });
}

void ChatAreaView::setMigrationSheet(MigrationSheet sheet) {
    migrationSheet() = std::move(sheet);
}

void ChatAreaView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window
    // returns; only a show caused by the program is reported to the model.
    if (!event->spontaneous()) model_->shown();
}

void ChatAreaView::keyPressEvent(QKeyEvent* event) {
    // Return is the locked vault's default action wherever the key lands unhandled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && detail_) {
        // The button is found by its object name, which makeLockedVault sets; the two names must
        // stay alike. Once another page replaces the locked one, the search finds nothing and the
        // key takes the normal way.
        if (auto* unlock = detail_->findChild<QPushButton*>(QStringLiteral("locked-vault-unlock"))) {
            unlock->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ChatAreaView::followSidebarVisible() {
    const bool visible = model_->state().sidebarVisible();
    // The divider follows the sidebar, or a lone line would remain at the left edge of the detail.
    sidebarColumn_->setVisible(visible);
    divider_->setVisible(visible);
}

// ---- Sidebar ----

void ChatAreaView::appendRows(QStandardItem* parent, const std::vector<ChatAreaViewModel::Row>& rows) {
    using Kind = ChatAreaViewModel::Row::Kind;
    // Builds the items depth first, one for each row and in the same order, so a row's path in the
    // model is also its path in shownRows_. Widgets come later, from installRowWidgets.
    for (const auto& row : rows) {
        auto* item = new QStandardItem(row.title);
        item->setData(row.accessibilityId, Style::AccessibilityIdRole);
        // rebuildRows looks this key up to restore the expansion, and showMenu to find the store;
        // an empty key means that the row is no section.
        item->setData(q(row.sectionKey), SectionKeyRole);
        item->setEditable(false);
        // Buttons and the search field draw their own symbol.
        const bool ownSymbol = row.kind == Kind::button || row.kind == Kind::searchField;
        if (!row.symbol.empty() && !ownSymbol) item->setIcon(Symbols::icon(row.symbol, tintOf(row, palette()), 14));
        if (!row.tooltip.isEmpty()) item->setToolTip(row.tooltip);
        QFont font = Style::font(13, row.bold);
        item->setFont(font);
        if (row.tag) {
            // The selection is kept as JSON text. followSelection finds the row by comparing this
            // text exactly, so both places must encode in the same way.
            item->setData(q(encodeSelection(*row.tag).dump()), SelectionRole);
        } else {
            // Enabled but not selectable: the row still shows normally and can hold children, but
            // clicking it selects nothing.
            item->setFlags(Qt::ItemIsEnabled);
        }
        if (row.kind == Kind::hint) {
            item->setFont(Style::font(11));
            item->setForeground(Style::color(SemanticColor::tertiaryLabel, palette()));
        }
        const bool isDraft = row.tag && row.tag->kind == ChatAreaSelection::Kind::draft;
        // The trailing text is joined to the title, so "Inbox" with "3" shows as "Inbox   3".
        // Drafts are left out because their widget shows it on a second line.
        if (!row.trailing.isEmpty() && !isDraft) item->setText(row.title + QStringLiteral("   ") + row.trailing);
        if (isDraft) {
            // Title and date, one above the other.
            item->setText(QString());
            // The widget laid over the row does not set the row's height by itself; without this
            // hint the two lines of a draft would be squeezed into one.
            item->setSizeHint(QSize(0, 32));
        }
        if (row.kind == Kind::searchField || row.kind == Kind::button || row.kind == Kind::storeSection || row.session)
            item->setText(QString());
        // The parent takes ownership of the item, so the children can be hung below it afterwards.
        parent->appendRow(item);
        if (!row.children.empty()) appendRows(item, row.children);
    }
}

void ChatAreaView::installRowWidgets(int from) {
    using Kind = ChatAreaViewModel::Row::Kind;
    // Walk the shown rows beside the model rows: same order.
    std::function<void(const QModelIndex&, const std::vector<ChatAreaViewModel::Row>&, int)> walk =
        [&](const QModelIndex& at, const std::vector<ChatAreaViewModel::Row>& rows, int start) {
            // The start applies to the top level only; children are walked from 0. With start 3,
            // rows 0 to 2 keep the widgets they have.
            for (int i = start; i < static_cast<int>(rows.size()); ++i) {
                const auto& row = rows[static_cast<std::size_t>(i)];
                // Uses the position in the full list, so the items must already be in the model,
                // and a partial run still addresses the right rows.
                const QModelIndex index = rows_->index(i, 0, at);
                QWidget* widget = nullptr;
                if (row.kind == Kind::button) {
                    auto* button = new QToolButton(tree_);
                    button->setAutoRaise(true);
                    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                    button->setText(row.title);
                    QFont f = Style::font(12);
                    f.setWeight(QFont::Medium);
                    button->setFont(f);
                    button->setIcon(
                        Symbols::icon(row.symbol, Style::color(SemanticColor::secondaryLabel, palette()), 12));
                    Style::identify(button, row.accessibilityId);
                    // Rows of the button kind are told apart by their accessibility id alone: any
                    // id other than this one gets the import action.
                    if (row.accessibilityId == QStringLiteral("sidebar-new-project")) {
                        connect(button, &QToolButton::clicked, this, [this] { model_->requestNewProject(); });
                    } else {
                        button->setEnabled(model_->canImport());
                        connect(button, &QToolButton::clicked, this, [this] { model_->importProject(); });
                    }
                    widget = button;
                } else if (row.kind == Kind::searchField) {
                    auto* box = new QWidget(tree_);
                    auto* h = new QHBoxLayout(box);
                    h->setContentsMargins(0, 2, 4, 2);
                    h->addWidget(secondaryText(QString(), 11, box));
                    auto* field = new QLineEdit(box);
                    field->setObjectName(row.accessibilityId);
                    field->setPlaceholderText(tr("Find knowledge store"));
                    field->setFrame(false);
                    field->setFont(Style::font(12));
                    // Set before textChanged is connected, so putting back the current search text
                    // does not send it to the model as new input.
                    field->setText(model_->speicherSuche());
                    field->addAction(
                        Symbols::icon("magnifyingglass", Style::color(SemanticColor::secondaryLabel, palette()), 11),
                        QLineEdit::LeadingPosition);
                    auto* clear = new QToolButton(box);
                    clear->setAutoRaise(true);
                    clear->setIcon(
                        Symbols::icon("xmark.circle.fill", Style::color(SemanticColor::secondaryLabel, palette()), 11));
                    Style::identifyIconOnly(clear, QStringLiteral("sidebar-project-search-clear"), tr("Clear"));
                    clear->setVisible(!model_->speicherSuche().isEmpty());
                    h->addWidget(field, 1);
                    h->addWidget(clear);
                    // Setting the search may make the model report new rows while the user is
                    // typing. rebuildRows then keeps the field when the rows down to it are
                    // unchanged, and the cursor stays in place.
                    connect(field, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
                        clear->setVisible(!text.isEmpty());
                        model_->setSpeicherSuche(text);
                    });
                    // Clearing the field emits textChanged, so the handler above hides this button
                    // and resets the model's search; nothing else is needed here.
                    connect(clear, &QToolButton::clicked, field, &QLineEdit::clear);
                    // rebuildRows reads this to tell whether there is a field worth keeping, and
                    // resets it before a full rebuild removes the widget.
                    search_ = field;
                    widget = box;
                } else if (row.kind == Kind::storeSection) {
                    // The section's key is taken as a store id. A section that stands for no
                    // visible store gives none here and gets a header without a click or menu
                    // action.
                    const auto project = [&]() -> std::optional<KBProject> {
                        for (const auto& p : model_->visibleProjects())
                            if (p.id == row.sectionKey) return p;
                        return std::nullopt;
                    }();
                    // Read once, while the header is built. That is why headerSource includes the
                    // selection: otherwise a changed selection would leave the old header in
                    // place.
                    const bool selected = model_->state().selection() == ChatAreaSelection::project(row.sectionKey);
                    KBProject shown = project.value_or(KBProject{});
                    // The header still needs something to show, so a bare project gets the
                    // section's key and the row's title.
                    if (!project) {
                        shown.id = row.sectionKey;
                        shown.name = row.title.toStdString();
                    }
                    std::function<void()> onSelect;
                    std::function<void(QMenu*)> menuItems;
                    if (project) {
                        // Keeps the id by value: project is local to this step, and the click
                        // comes long after it is gone.
                        onSelect = [this, id = project->id] {
                            model_->state().setSelection(ChatAreaSelection::project(id));
                        };
                        // The entries are asked for when the menu is filled, not now, so they
                        // reflect the model's state at that moment; the project itself is the copy
                        // taken here.
                        menuItems = [this, p = *project](QMenu* menu) { fillMenu(menu, model_->storeActionsMenu(p)); };
                    }
                    auto* header = new ProjectHeaderRow(
                        new ProjectHeaderRowModel(shown, selected, model_->parentNames(row.sectionKey),
                                                  model_->services().vault, model_->services().settings),
                        std::move(onSelect), std::move(menuItems), tree_);
                    widget = header;
                } else if (row.session) {
                    // Copied for the two actions below, because shownRows_ is replaced at the next
                    // rebuild while the callbacks must still know their chat.
                    const ChatSession session = *row.session;
                    // A long question is shortened with "…", never cut off at the sidebar's edge.
                    auto* label = new EllipsisLabel(row.title);
                    label->setFont(Style::font(13, row.bold));
                    // Leaves clicks to what lies beneath the label instead of swallowing them.
                    label->setAttribute(Qt::WA_TransparentForMouseEvents);
                    auto* hover = new HoverActionRow(
                        row.accessibilityId, label, [this, session] { model_->setSessionToRename(session); },
                        [this, session] { model_->setSessionToDelete(session); }, tree_);
                    // The row's own symbol shows through at the leading edge.
                    hover->rowLayout()->setContentsMargins(3, 0, 4, 0);
                    hover->setAttribute(Qt::WA_NoSystemBackground);
                    widget = hover;
                }
                // Drafts have no kind of row to themselves; they are recognized by their tag,
                // after the other cases have made no widget.
                if (!widget && row.tag && row.tag->kind == ChatAreaSelection::Kind::draft) {
                    auto* box = new QWidget(tree_);
                    box->setObjectName(row.accessibilityId + QStringLiteral("-label"));
                    // The whole box lets the mouse through, so a click or a right click reaches
                    // the row in the list, which selects the draft or opens its menu.
                    box->setAttribute(Qt::WA_TransparentForMouseEvents);
                    auto* v = new QVBoxLayout(box);
                    v->setContentsMargins(3, 1, 4, 1);
                    v->setSpacing(1);
                    auto* title = new EllipsisLabel(row.title, box);
                    title->setFont(Style::font(12));
                    v->addWidget(title);
                    v->addWidget(secondaryText(row.trailing, 10, box));
                    widget = box;
                }
                // The view takes ownership and deletes the widget with its row, so nothing may
                // keep a pointer to it past a rebuild; search_ is the one that has to be reset.
                if (widget) tree_->setIndexWidget(index, widget);
                if (!row.children.empty()) walk(index, row.children, 0);
            }
        };
    walk(QModelIndex(), shownRows_, from);
}

namespace {

// Compares the first count rows of both lists, and their children to the full depth. The lists may
// differ beyond count: with the search field at 2, count is 3 and the results below it do not
// matter.
bool sameRows(const std::vector<ChatAreaViewModel::Row>& a, const std::vector<ChatAreaViewModel::Row>& b,
              std::size_t count) {
    // A list shorter than count cannot match, and the loop below may then index both without
    // further checks.
    if (a.size() < count || b.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.kind != y.kind || x.title != y.title || x.accessibilityId != y.accessibilityId || x.bold != y.bold ||
            x.trailing != y.trailing || x.tint != y.tint || x.children.size() != y.children.size() ||
            !sameRows(x.children, y.children, x.children.size()))
            return false;
    }
    return true;
}

// Every shown part of the rows alike, down to the symbols and tooltips.
bool identicalRows(const std::vector<ChatAreaViewModel::Row>& a, const std::vector<ChatAreaViewModel::Row>& b) {
    // sameRows covers kind, title, id, weight, trailing text and tint; the loop adds the rest.
    // Equal lengths are checked first, since sameRows alone would accept a longer list.
    if (a.size() != b.size() || !sameRows(a, b, a.size())) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.symbol != y.symbol || x.accentTint != y.accentTint || x.indent != y.indent || x.tooltip != y.tooltip ||
            x.tag != y.tag || x.sectionKey != y.sectionKey || x.session.has_value() != y.session.has_value() ||
            !identicalRows(x.children, y.children))
            return false;
    }
    return true;
}

// Looks at the top level only, as rebuildRows keeps or removes whole top-level rows. The result is
// -1 when no field is shown.
int searchFieldAt(const std::vector<ChatAreaViewModel::Row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == ChatAreaViewModel::Row::Kind::searchField) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Collects what the store headers are built from but the rows do not hold: the projects, the
// selection and the parents' names. If one of them changes, rebuildRows must build new headers
// although the rows look the same.
ChatAreaView::HeaderSource ChatAreaView::headerSource() const {
    HeaderSource source{model_->visibleProjects(), model_->state().selection(), {}};
    // Kept in the order of the projects, so comparing two sources compares the parents of the same
    // store.
    for (const auto& p : source.projects) source.parents.push_back(model_->parentNames(p.id));
    return source;
}

void ChatAreaView::rebuildRows() {
    // The fresh rows are compared with the ones shown, and the outcome is one of three: nothing is
    // touched, only the rows below the search field are replaced, or the whole list is built anew.
    auto fresh = model_->sidebarRows();
    // A refresh that changes nothing shown (the manager refreshes often while it imports) keeps
    // the rows and their widgets: a store's actions menu stays open, its button under the pointer.
    HeaderSource headers = headerSource();
    if (!fresh.empty() && identicalRows(shownRows_, fresh) && headers == shownHeaders_) return;
    shownHeaders_ = std::move(headers);
    // Stays set while rows vanish, appear and expand, as each of these can make the tree report a
    // new current row or an opened section.
    rebuilding_ = true;
    // Typing in the search field changes only the rows below it: the field itself stays.
    const int at = searchFieldAt(fresh);
    // The field must exist, sit at the same position in both lists and have the same rows above
    // it. The count is at + 1, so the field's own row is compared too.
    const bool keepTop = search_ && at >= 0 && at == searchFieldAt(shownRows_) &&
                         sameRows(shownRows_, fresh, static_cast<std::size_t>(at) + 1);
    if (keepTop) {
        const int from = at + 1;
        // With the field at 2 and 10 rows, from is 3 and 7 rows go. Only the new rows from there
        // on are appended and given widgets.
        rows_->removeRows(from, rows_->rowCount() - from);
        shownRows_ = std::move(fresh);
        appendRows(rows_->invisibleRootItem(),
                   std::vector<ChatAreaViewModel::Row>(shownRows_.begin() + from, shownRows_.end()));
        installRowWidgets(from);
    } else {
        // Dropped before clear, which takes the field's widget away with its row;
        // installRowWidgets sets it again if the new rows have a field.
        search_ = nullptr;
        rows_->clear();
        shownRows_ = std::move(fresh);
        appendRows(rows_->invisibleRootItem(), shownRows_);
        installRowWidgets(0);
    }
    for (int i = 0; i < rows_->rowCount(); ++i) {
        const QModelIndex index = rows_->index(i, 0);
        const std::string key = index.data(SectionKeyRole).toString().toStdString();
        // New items start collapsed, so the state has to be put back from the model, which keeps
        // it by section key across rebuilds.
        if (!key.empty()) tree_->setExpanded(index, model_->isExpanded(key));
    }
    rebuilding_ = false;
    // The removed rows took the tree's selection with them. This marks the row again, or leaves
    // none marked if it is no longer shown.
    followSelection();
}

void ChatAreaView::followSelection() {
    // Marking a row makes the tree report a new current row; with the flag set, the handler does
    // not write that back to the window state.
    rebuilding_ = true;
    const auto& selection = model_->state().selection();
    const QString tag = selection ? q(encodeSelection(*selection).dump()) : QString();
    QModelIndex found;
    if (!tag.isEmpty()) {
        // Searches the nested rows too and stops at the first hit, so if a selection appears in
        // two places, one row is marked.
        const auto hits = rows_->match(rows_->index(0, 0), SelectionRole, tag, 1,
                                       Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
        if (!hits.isEmpty()) found = hits.first();
    }
    // A selected store or chat may have no row, for instance while the search hides it. Then the
    // marking is cleared, but the state keeps its selection and the detail stays.
    if (found.isValid())
        tree_->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    else
        tree_->selectionModel()->clearSelection();
    rebuilding_ = false;
}

void ChatAreaView::showMenu(const QPoint& position) {
    const QModelIndex index = tree_->indexAt(position);
    if (!index.isValid()) return;
    std::vector<ChatAreaViewModel::MenuEntry> entries;
    const std::string key = index.data(SectionKeyRole).toString().toStdString();
    // A store's section has its id as key and gets the store's menu. Rows without a key, and the
    // section for all projects, go by the row itself.
    if (!key.empty() && key != ChatAreaViewModel::allProjectsID) {
        for (const auto& p : model_->visibleProjects())
            if (p.id == key) entries = model_->storeContextMenu(p);
    } else {
        // Find the row behind the index through its path.
        std::vector<int> path;
        // Walks up from the clicked row and puts each position in front: the second child of the
        // third top-level row gives 2, 1, which leads to shownRows_[2].children[1].
        for (QModelIndex at = index; at.isValid(); at = at.parent()) path.insert(path.begin(), at.row());
        const std::vector<ChatAreaViewModel::Row>* level = &shownRows_;
        const ChatAreaViewModel::Row* row = nullptr;
        for (int r : path) {
            // Guards the walk against a path that the stored rows do not have; no menu is shown
            // then.
            if (r >= static_cast<int>(level->size())) return;
            row = &(*level)[static_cast<std::size_t>(r)];
            level = &row->children;
        }
        if (row) entries = model_->rowContextMenu(*row);
    }
    // An empty menu would open as a bare frame, so none is made.
    if (entries.empty()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("sidebar-context-menu"));
    fillMenu(&menu, entries);
    // The position is relative to the viewport, not to the tree. exec returns only when the menu
    // is closed, which is why the menu can live on the stack.
    menu.exec(tree_->viewport()->mapToGlobal(position));
}

// ---- Detail ----

QWidget* ChatAreaView::makeNothingSelected() {
    auto* box = new QWidget(detailColumn_);
    box->setObjectName(QStringLiteral("chat-area-nothing-selected"));
    auto* v = new QVBoxLayout(box);
    v->setSpacing(8);
    v->addStretch();
    auto* symbol = new QLabel(box);
    symbol->setPixmap(
        Symbols::icon("folder.badge.questionmark", Style::color(SemanticColor::secondaryLabel, palette()), 30)
            .pixmap(30, 30));
    symbol->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol);
    auto* text = secondaryText(tr("Select a knowledge store's document store or a chat from the sidebar."), 13, box);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    v->addStretch();
    return box;
}

QWidget* ChatAreaView::makeLockedVault() {
    auto* box = new QWidget(detailColumn_);
    box->setObjectName(QStringLiteral("chat-area-locked-vault"));
    auto* v = new QVBoxLayout(box);
    v->setSpacing(12);
    v->addStretch();
    auto* symbol = new QLabel(box);
    symbol->setPixmap(
        Symbols::icon("lock.fill", Style::color(SemanticColor::secondaryLabel, palette()), 34).pixmap(34, 34));
    symbol->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol);
    auto* text = new QLabel(tr("This vault is locked."), box);
    text->setFont(Style::font(13, true));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto* unlock = new QPushButton(tr("Unlock…"), box);
    unlock->setObjectName(QStringLiteral("locked-vault-unlock"));
    // Outside a dialog this only affects the button's look; it is keyPressEvent that makes Return
    // press it.
    unlock->setDefault(true);
    unlock->setAutoDefault(true);
    // The page stays for the next locked place: the vault is the one shown now.
    connect(unlock, &QPushButton::clicked, this, [this] {
        // Asks the model at the time of the click. If the detail has moved on from a locked vault
        // by then, the click does nothing.
        const auto shown = model_->detail();
        if (shown.kind == ChatAreaViewModel::Detail::Kind::lockedVault) model_->unlock(shown.projectId);
    });
    v->addWidget(unlock, 0, Qt::AlignHCenter);
    v->addStretch();
    return box;
}

QWidget* ChatAreaView::makeEmptyLibrary() {
    auto* box = new QWidget(detailColumn_);
    box->setObjectName(QStringLiteral("chat-area-empty-library"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(18);
    v->addStretch();
    auto* icon = new QLabel(box);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("kelvane")).pixmap(64, 64));
    icon->setFixedSize(64, 64);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("No knowledge stores yet"), box);
    title->setFont(Style::font(15, true));
    title->setAlignment(Qt::AlignCenter);
    auto* explanation =
        secondaryText(tr("A knowledge store keeps documents and chats together. Create one, import a knowledge store "
                         "file, or start with the sample knowledge stores."),
                      12, box);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setFixedWidth(420);
    // A wrapping label asks for less height than its lines need at this width. Measuring it at the
    // fixed 420 keeps the last lines from being cut off when the window is low.
    explanation->setMinimumHeight(explanation->heightForWidth(420));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(title);
    texts->addWidget(explanation, 0, Qt::AlignHCenter);
    v->addLayout(texts);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(10);
    auto* create = new QPushButton(Symbols::icon("plus.circle", Style::color(SemanticColor::accent), 14),
                                   tr("New Knowledge Store"), box);
    create->setObjectName(QStringLiteral("no-projects-new"));
    create->setDefault(true);
    create->setFixedWidth(260);
    connect(create, &QPushButton::clicked, this, [this] { model_->requestNewProject(); });
    auto* import = new QPushButton(Symbols::icon("square.and.arrow.down", Style::color(SemanticColor::label), 14),
                                   tr("Import Knowledge Store…"), box);
    import->setObjectName(QStringLiteral("no-projects-import"));
    import->setFixedWidth(260);
    import->setEnabled(model_->canImport());
    connect(import, &QPushButton::clicked, this, [this] { model_->importProject(); });
    actions->addWidget(create, 0, Qt::AlignHCenter);
    actions->addWidget(import, 0, Qt::AlignHCenter);
    // Decided when the page is built: either the progress row or the samples button, never both.
    // The samplesChanged handler rebuilds the page to switch between them.
    if (model_->isCreatingSamples()) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("no-projects-progress"));
        auto* h = new QHBoxLayout(row);
        h->setSpacing(8);
        auto* spinner = new QProgressBar(row);
        // A range from 0 to 0 makes the bar a busy indicator, since no measure of progress is at
        // hand.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        h->addWidget(spinner);
        h->addWidget(secondaryText(tr("Creating sample knowledge stores…"), 12, row));
        actions->addWidget(row, 0, Qt::AlignHCenter);
    } else {
        auto* samples = new QToolButton(box);
        samples->setObjectName(QStringLiteral("no-projects-samples"));
        samples->setText(tr("Add Sample Knowledge Stores"));
        samples->setIcon(Symbols::icon("sparkles", Style::color(SemanticColor::accent, palette()), 14));
        samples->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        samples->setAutoRaise(true);
        // The button has no action of its own; a click opens the menu at once, and the choice of
        // audience starts the creation.
        samples->setPopupMode(QToolButton::InstantPopup);
        samples->setEnabled(model_->canCreateSamples());
        auto* menu = new QMenu(samples);
        connect(menu->addAction(tr("Business")), &QAction::triggered, this,
                [this] { model_->legeBeispieleAn(DemoAudience::business); });
        connect(menu->addAction(tr("Law firm")), &QAction::triggered, this,
                [this] { model_->legeBeispieleAn(DemoAudience::law); });
        samples->setMenu(menu);
        actions->addWidget(samples, 0, Qt::AlignHCenter);
        auto* note = secondaryText(tr("Business: customers and orders, plus bookkeeping. Law firm: the firm basics and "
                                      "three matters that read them – that is what the chain symbol means."),
                                   11, box);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignCenter);
        note->setFixedWidth(320);
        note->setMinimumHeight(note->heightForWidth(320));
        actions->addWidget(note, 0, Qt::AlignHCenter);
    }
    v->addLayout(actions);
    v->addStretch();
    return box;
}

QWidget* ChatAreaView::makeDetail(const ChatAreaViewModel::Detail& d) {
    using Kind = ChatAreaViewModel::Detail::Kind;
    // Carries the parent and the window's state only. The ids of what to show are not in here;
    // followDetail sets them as properties after the view was made.
    ViewContext context{detailColumn_, &model_->state(), {}};
    switch (d.kind) {
        case Kind::nothingSelected: return makeNothingSelected();
        case Kind::lockedVault: return makeLockedVault();
        case Kind::dashboard: return ViewRegistry::shared().make(QStringLiteral("dashboard"), context);
        case Kind::projectTabs:
        // Tabs and documents share one view; it learns which of the two to show from the "mode"
        // property.
        case Kind::documents: return ViewRegistry::shared().make(QStringLiteral("knowledge-base"), context);
        case Kind::chat:
            // The view stays for the next chat: the store is the one of the chat shown now.
            context.openLink = [this](const QString& url) {
                // Returns false when the detail is no chat any more, so the caller can tell that
                // the link was not handled here. The captured kind is not enough, as the view
                // outlives a single chat.
                const auto shown = model_->detail();
                return shown.kind == Kind::chat && model_->handleLink(url.toStdString(), shown.projectId);
            };
            return ViewRegistry::shared().make(QStringLiteral("chat"), context);
        case Kind::draft: return ViewRegistry::shared().make(QStringLiteral("document-draft"), context);
        case Kind::requests: return ViewRegistry::shared().make(QStringLiteral("api-requests"), context);
    }
    // Reached only by a value outside the cases above; the page for no selection is then shown
    // instead of returning no widget.
    return makeNothingSelected();
}

void ChatAreaView::followDetail() {
    const bool empty = model_->showsEmptyLibrary();
    const auto d = model_->detail();
    // The place names the page, not its content: two details with the same place share one widget.
    // The empty library comes before the detail and has a name of its own.
    const std::string place = empty ? std::string("empty-library") : d.place;
    if (place != detailPlace_ || !detail_) {
        if (detail_) {
            // The new page takes the old one's spot, so the old one leaves the layout and is
            // hidden at once.
            detailLayout_->removeWidget(detail_);
            detail_->hide();
            // Deleted only when control is back in the event loop, because the change may have
            // been started by a button on this very page, whose click handler is still running.
            detail_->deleteLater();
        }
        detail_ = empty ? makeEmptyLibrary() : makeDetail(d);
        detailLayout_->addWidget(detail_);
        detailPlace_ = place;
    }
    // The empty library page takes no arguments, so no properties are set on it.
    if (empty) return;
    // The same place keeps its view and gets the new arguments.
    using Kind = ChatAreaViewModel::Detail::Kind;
    // Written on each call, for a view just made as well as for a kept one. Going from one chat to
    // the next in the same place changes only these values.
    detail_->setProperty("projectId", q(d.projectId));
    detail_->setProperty("sessionId", q(d.sessionId));
    detail_->setProperty("draftId", q(d.draftId));
    detail_->setProperty("mode", d.kind == Kind::projectTabs ? QStringLiteral("projectTabs")
                                 : d.kind == Kind::documents ? QStringLiteral("documents")
                                                             : QString());
    // Set to empty when there is no smart search; a kept view would otherwise go on showing the
    // former one.
    detail_->setProperty("smartSearchId", d.smartSearch ? q(d.smartSearch->id) : QString());
}

// ---- Dialogs ----

void ChatAreaView::present(QDialog* dialog) {
    // Remembered so that followDialogs can see a dialog that is open or still waiting in the queue
    // and does not put a second one over it.
    dialog_ = dialog;
    // The dialog deletes itself when it closes, so the handlers connected to its end must not keep
    // it for later use.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Start-up sheets (the migration, the introduction) wait for the assistant and the
    // crash-report question.
    ModalQueue::shared().present(dialog);
}

// The checks run in a fixed order, and the first open request wins: confirmations, then renaming
// and editing, then migration, vaults and the introduction. Each branch presents one dialog and
// returns; the others wait until the method runs again. An end handler must therefore clear its
// request or tell the model, or the same dialog would come up again.
void ChatAreaView::followDialogs() {
    // A dialog that finished is hidden before its handlers clear the field.
    if (dialog_ && (dialog_->isVisible() || ModalQueue::shared().waiting(dialog_))) return;
    // Builds a two-button question that runs one callback on its confirm button and the other on
    // any other ending. The button's object name is joined from two parts: "delete-chat-alert" and
    // "-delete" give "delete-chat-alert-delete".
    auto confirmation = [this](const QString& name, const QString& title, const QString& message,
                               const QString& confirmText, const QString& confirmName, std::function<void()> confirm,
                               std::function<void()> cancel) {
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
        box->setObjectName(name);
        box->setInformativeText(message);
        auto* del = box->addButton(confirmText, QMessageBox::DestructiveRole);
        del->setObjectName(name + confirmName);
        auto* no = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
        // Escape and the window's close button count as Cancel, so they end in the cancel callback
        // and clear the request.
        box->setEscapeButton(no);
        // Return keeps the chat: deleting takes a deliberate click.
        box->setDefaultButton(no);
        connect(box, &QMessageBox::finished, this, [box, del, confirm, cancel] {
            if (box->clickedButton() == del)
                confirm();
            else
                cancel();
        });
        present(box);
    };
    // The same question with a fixed Delete button. It holds confirmation by reference, which is
    // enough because it is used only within this call.
    auto alert = [&confirmation](const QString& name, const QString& title, const QString& message,
                                 std::function<void()> confirm, std::function<void()> cancel) {
        confirmation(name, title, message, tr("Delete"), QStringLiteral("-delete"), std::move(confirm),
                     std::move(cancel));
    };
    // Asked before the deletions. Confirming is left to the model; cancelling clears the request
    // here.
    if (model_->vaultToDecrypt()) {
        confirmation(
            QStringLiteral("decrypt-project-alert"), model_->decryptTitle(), ChatAreaViewModel::decryptMessage(),
            tr("Turn Back"), QStringLiteral("-confirm"), [this] { model_->confirmDecryptProject(); },
            [this] { model_->setVaultToDecrypt(std::nullopt); });
        return;
    }
    if (model_->sessionToDelete()) {
        alert(
            QStringLiteral("delete-chat-alert"), tr("Delete chat?"), model_->deleteChatMessage(),
            [this] { model_->confirmDeleteChat(); }, [this] { model_->setSessionToDelete(std::nullopt); });
        return;
    }
    if (model_->smartFolderToDelete()) {
        alert(
            QStringLiteral("delete-smart-folder-alert"), tr("Delete smart folder?"), model_->deleteSmartFolderMessage(),
            [this] { model_->confirmDeleteSmartFolder(); }, [this] { model_->setSmartFolderToDelete(std::nullopt); });
        return;
    }
    if (model_->projectToDelete()) {
        alert(
            QStringLiteral("delete-project-alert"), tr("Delete knowledge store?"),
            ChatAreaViewModel::loeschHinweis(model_->projectToDelete()), [this] { model_->confirmDeleteProject(); },
            [this] { model_->setProjectToDelete(std::nullopt); });
        return;
    }
    if (model_->sessionToRename()) {
        auto* sheet = new NameEditorSheet(
            tr("Rename Chat"), q(model_->sessionToRename()->title),
            [this](const QString& name) { model_->renameChat(name.toStdString()); }, this);
        sheet->setObjectName(QStringLiteral("rename-chat-sheet"));
        // Only a rejected sheet clears the request here; an accepted one has already called
        // renameChat with the new name.
        connect(sheet, &QDialog::rejected, this, [this] { model_->setSessionToRename(std::nullopt); });
        present(sheet);
        return;
    }
    if (model_->smartFolderToEdit()) {
        // finished comes after saving as well as after cancelling. The flag is shared by both
        // callbacks, which outlive this call, and tells them apart.
        auto saved = std::make_shared<bool>(false);
        auto* sheet = new SmartFolderEditSheet(
            *model_->smartFolderToEdit(), false,
            [this, saved](const std::string& name, const std::string& query, const std::optional<std::string>& color) {
                *saved = true;
                model_->saveSmartFolder(name, query, color);
            },
            model_->services().manager.tags, this);
        connect(sheet, &QDialog::finished, this, [this, saved] {
            if (!*saved) model_->setSmartFolderToEdit(std::nullopt);
        });
        present(sheet);
        return;
    }
    if (model_->projectToRename() || model_->showNewProjectSheet()) {
        // Fixed now, because the model's fields may have changed by the time the sheet ends. If
        // both requests are open, renaming goes first and the new store waits.
        const bool isNew = !model_->projectToRename();
        auto saved = std::make_shared<bool>(false);
        auto* sheet = new ProjectEditorSheet(
            model_->projectToRename(),
            [this, isNew, saved](const ProjectEditorModel::Result& r) {
                *saved = true;
                if (isNew)
                    model_->createProject(r.name, r.icon, r.colorHex, r.customIconData);
                else
                    model_->saveProject(r.name, r.icon, r.colorHex, r.customIconData);
            },
            this);
        sheet->setObjectName(isNew ? QStringLiteral("new-project-sheet") : QStringLiteral("edit-project-sheet"));
        // Clears the request that opened this sheet, and only when nothing was saved; after a save
        // the matter is left to createProject or saveProject.
        connect(sheet, &QDialog::finished, this, [this, isNew, saved] {
            if (*saved) return;
            if (isNew)
                model_->setShowNewProjectSheet(false);
            else
                model_->setProjectToRename(std::nullopt);
        });
        present(sheet);
        return;
    }
    if (model_->showMigration() && migrationSheet()) {
        auto* sheet = new QDialog(this);
        sheet->setObjectName(QStringLiteral("folder-migration-sheet"));
        auto* v = new QVBoxLayout(sheet);
        v->setContentsMargins(0, 0, 0, 0);
        // Many stores make the sheet taller than a small screen: it scrolls there.
        auto* scroll = new QScrollArea(sheet);
        scroll->setObjectName(QStringLiteral("folder-migration-scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content keeps the closing callback and may call it late; the guarded pointer turns
        // null when the sheet is deleted, and the call then does nothing.
        QPointer<QDialog> guard(sheet);
        QWidget* content = migrationSheet()(
            model_->projectsToMigrate(),
            [guard] {
                if (guard) guard->accept();
            },
            scroll);
        scroll->setWidget(content);
        v->addWidget(scroll);
        // Applies the style and its fonts now. Sizes asked for before that could be too small for
        // the text finally drawn.
        content->ensurePolished();
        QLayout* column = content->layout();
        // A fixed width is not in the layout's size hint, whose word-wrapped lines ask for less.
        const int width = std::max(content->sizeHint().width(), content->minimumWidth());
        // Wrapped lines make the height depend on the width, so the layout is asked for the height
        // at the width just chosen; without such a layout the plain size hint has to do.
        const int height =
            column && column->hasHeightForWidth() ? column->totalHeightForWidth(width) : content->sizeHint().height();
        QSize wanted(width, height);
        // If the screen cuts the height, a vertical scroll bar appears and would take its room
        // from the content. For content of 560 by 900 where 700 fits, a bar of 14 makes the wanted
        // width 574.
        if (ScreenFit::fitted(*sheet, wanted).height() < height)
            wanted.rwidth() += scroll->verticalScrollBar()->sizeHint().width();
        ScreenFit::resize(*sheet, wanted);
        // Horizontal scrolling is switched off, so a narrower sheet would hide part of the
        // content. The fitted width is used as the minimum, so that it never asks for more than
        // the screen gives.
        scroll->setMinimumWidth(ScreenFit::fitted(*sheet, wanted).width());
        // Runs however the sheet ends, through the content's callback or by closing the window.
        connect(sheet, &QDialog::finished, this, [this] { model_->migrationDone(); });
        present(sheet);
        return;
    }
    if (model_->vaultToUnlock()) {
        auto* sheet = new VaultUnlockSheet(*model_->vaultToUnlock(),
                                           {&model_->services().manager.store(), &model_->services().vault, {}}, this);
        // Told for success and for cancelling alike; the model has to find out which it was.
        connect(sheet, &QDialog::finished, this, [this] { model_->vaultUnlockEnded(); });
        present(sheet);
        return;
    }
    if (model_->vaultToSetUp()) {
        // The sheet gets only a pointer to the clipboard and is still open after this method
        // returns, so the object has to be static.
        static QtClipboard clipboard;
        auto* sheet = new VaultSetupSheet(*model_->vaultToSetUp(),
                                          {&model_->services().manager, &model_->services().vault, &clipboard}, this);
        connect(sheet, &QDialog::finished, this, [this] { model_->setVaultToSetUp(std::nullopt); });
        present(sheet);
        return;
    }
    // The last in line: the introduction shows only when none of the requests above is open.
    // Closing it in any way dismisses it.
    if (model_->showProjectsIntro()) {
        auto* sheet = new ProjectsIntroSheet(this);
        connect(sheet, &QDialog::finished, this, [this] { model_->dismissProjectsIntro(); });
        present(sheet);
        return;
    }
}

}  // namespace kelvane
