/*
 * Builds the settings window around a shared window state and keeps the two in step. A choice in
 * the page list or a press of the toolbar button writes to that state, and its signals come back
 * to showTab and drawerChanged, which update the widgets. makePage creates a page on the first
 * visit, and built_ keeps it for later ones. The constructor connects the signals first and then
 * calls the same two methods once to take over the present values. Size limits and scrolling to a
 * highlight wait until the window has been shown.
 */
#include "Kelvane/settings/ui/SettingsWindow.h"

#include "Kelvane/ui/CloseKeys.h"

#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/settings/ui/LanguageModelPage.h"
#include "Kelvane/settings/ui/PromptPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsSidebarModel.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/settings/ui/UpdatesPage.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kelvane {

SettingsWindow::SettingsWindow(Services services, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      view_(std::make_unique<SettingsViewState>(services_.settings)) {
    setObjectName("settings");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // makePage calls through this pointer without a check, so it has to be set before the first
    // showTab below.
    if (!services_.pages) services_.pages = &SettingsPageRegistry::shared();
    SettingsWindowState& state = services_.state;

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, central);
    split->setObjectName("settings-split");
    // Dragging the handle cannot fold either side down to nothing; the list also stays between 200
    // and 260 pixels wide.
    split->setChildrenCollapsible(false);
    sidebarModel_ = new SettingsSidebarModel(this);
    sidebar_ = new QListView(split);
    sidebar_->setObjectName("settings-sidebar");
    sidebar_->setModel(sidebarModel_);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    sidebar_->setFrameShape(QFrame::NoFrame);
    // Rows and section headers keep a little air from the window's edge.
    sidebar_->setStyleSheet(
        QStringLiteral("QListView#settings-sidebar { padding: 6px 6px; background: palette(base); }"));
    sidebar_->setAccessibleName(tr("Settings pages"));
    auto* detail = new QWidget(split);
    detail->setObjectName("settings-detail-column");
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Above every page: a change the settings did not keep is told wherever it was made.
    notSaved_ = Style::label({}, 12, SemanticColor::systemRed, detail);
    notSaved_->setObjectName("settings-not-saved");
    notSaved_->setWordWrap(true);
    notSaved_->setContentsMargins(16, 8, 16, 8);
    notSaved_->hide();
    column->addWidget(notSaved_);
    stack_ = new QStackedWidget(detail);
    stack_->setObjectName("settings-detail");
    column->addWidget(stack_, 1);
    split->addWidget(sidebar_);
    split->addWidget(detail);
    // Stretch 0 against 1 gives the width gained by resizing to the page, not to the list.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // At the first width of 1080 this gives the list 220 pixels and the page the other 860.
    split->setSizes({sidebarFirst, firstWidth - sidebarFirst});
    row->addWidget(split, 1);

    auto* divider = Style::divider(central);
    divider->setObjectName("settings-drawer-divider");
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    drawerDivider_ = divider;
    row->addWidget(drawerDivider_);
    drawer_ = new ChatFlowDrawer(state, services_.drawerHooks, central);
    drawer_->setFixedWidth(ChatFlowDrawer::drawerWidth);
    row->addWidget(drawer_);
    setCentralWidget(central);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("settings-toolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    flowToggle_ =
        new QAction(Symbols::icon("list.number", Style::color(SemanticColor::label)), tr("How the Chat Works"), this);
    flowToggle_->setObjectName("settings-flow-toggle");
    flowToggle_->setToolTip(tr("How the Chat Works"));
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(flowToggle_);
    // The toolbar makes its own button for the action, so the name is set on that widget as well
    // to let a search for child widgets find it.
    if (auto* button = toolbar->widgetForAction(flowToggle_)) button->setObjectName("settings-flow-toggle");
    addToolBar(Qt::TopToolBarArea, toolbar);
    // Listens to triggered, not toggled: drawerChanged calls setChecked, which can emit toggled
    // but not triggered, so the answer from the state does not flip the drawer again. The captured
    // reference stays good after the constructor because it names the shared state object, not a
    // local.
    connect(flowToggle_, &QAction::triggered, this, [&state] { state.setFlowDrawerOpen(!state.flowDrawerOpen()); });

    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SettingsWindow::sidebarSelectionChanged);
    tabConnection_ = ScopedConnection(state.selectedTabChanged, [this](SettingsTab tab) { showTab(tab); });
    drawerConnection_ = ScopedConnection(state.flowDrawerOpenChanged, [this](bool) { drawerChanged(); });
    highlightConnection_ = ScopedConnection(state.highlightChanged, [this] { highlightChanged(); });
    // A highlight already set when the window is built counts as seen, so only a later change
    // scrolls to it.
    observedHighlight_ = state.highlight();

    connect(view_.get(), &SettingsViewState::notSavedLineChanged, this, [this] {
        notSaved_->setText(view_->notSavedLine());
        notSaved_->setVisible(!view_->notSavedLine().isEmpty());
    });

    // Selecting the row here already reaches sidebarSelectionChanged, which finds the state on the
    // same tab and writes nothing back.
    showTab(state.selectedTab());
    drawerChanged();
    resize(state.flowDrawerOpen() ? firstWidthWithDrawer : firstWidth, firstHeight);
}

// Members are destroyed before the QWidget base deletes its children. Left to that order, the
// pages would still exist after view_, to which they were given a reference.
SettingsWindow::~SettingsWindow() {
    // The pages go before the state they read.
    delete centralWidget();
}

void SettingsWindow::registerScene(SceneRegistry& scenes, Services services) {
    // The copy of services held here still refers to the caller's settings and state, so both must
    // live as long as the scene can make windows. Each call makes a new window.
    scenes.setContent("settings", [services](const SceneValue&) -> QWidget* {
        auto* window = new SettingsWindow(services);
        closeWithEscapeAndControlW(window);
        return window;
    });
}

// Only looks a page up and never builds one: the result is null until showTab has shown that tab.
QScrollArea* SettingsWindow::page(SettingsTab tab) const {
    auto found = built_.find(tab);
    return found == built_.end() ? nullptr : found->second;
}

void SettingsWindow::onClose(std::function<void()> hook) {
    closeHooks_.push_back(std::move(hook));
}

// shownOnce_ is set before anything else can rely on it and stays true. Until then drawerChanged
// leaves the size limits alone and highlightChanged starts no scroll.
void SettingsWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shownOnce_ = true;
    applySizeLimits();
}

// The hooks run in the order they were added and before the placeholder check, so a prompt that a
// hook stores is covered by that check.
void SettingsWindow::closeEvent(QCloseEvent* event) {
    for (auto& hook : closeHooks_) hook();
    // Whether or not the Prompt page was opened: the stored prompt may lack it either way.
    PromptPage::ensurePromptContainsPlaceholder(*view_);
    QMainWindow::closeEvent(event);
}

// Shows the page for a tab, building it on the first call and reusing the same scroll area later,
// so a page keeps its widgets and scroll position while the window lives.
void SettingsWindow::showTab(SettingsTab tab) {
    QScrollArea* area = page(tab);
    if (!area) {
        area = new QScrollArea(stack_);
        area->setObjectName(QStringLiteral("settings-scroll-") + QString::fromUtf8(rawValue(tab).data()));
        // Lets the page follow the width of the viewport instead of staying at its own size hint.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidget(makePage(tab));
        stack_->addWidget(area);
        built_[tab] = area;
    }
    stack_->setCurrentWidget(area);
    const QModelIndex index = sidebarModel_->indexOf(tab);
    // A tab without a row in the list gives an invalid index and leaves the selection as it is. A
    // row that is already current is not selected again.
    if (index.isValid() && sidebar_->currentIndex() != index)
        sidebar_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    setWindowTitle(tr("Settings \u2014 %1").arg(SettingsSidebarModel::title(tab)));
}

QWidget* SettingsWindow::makePage(SettingsTab tab) {
    // The context lends the page the view state and the window state, and lets it add a close hook
    // without knowing the window. The hook function holds a plain pointer to this window, so it
    // must not be called after the window is gone.
    SettingsPageContext context{*view_, services_.state, nullptr,
                                [this](std::function<void()> hook) { onClose(std::move(hook)); }};
    QWidget* content = nullptr;
    switch (tab) {
        case SettingsTab::updates:
            content = new UpdatesPage(services_.settings, services_.updater, services_.language);
            break;
        case SettingsTab::languageModel:
            // The services are asked for here, when the page is first built, not when the window
            // opens.
            content = new LanguageModelPage(*view_, services_.state, services_.languageModel());
            break;
        case SettingsTab::fieldSets:
            content = ViewRegistry::shared().make(QStringLiteral("field-sets-page"), ViewContext{});
            break;
        case SettingsTab::integration: {
            content = new QWidget;
            new QFormLayout(content);
            break;
        }
        // The registry may return null for a tab; the fallback below then supplies the content, so
        // the naming step has a widget to work on.
        default: content = services_.pages->make(tab, context); break;
    }
    // A page nobody provides yet shows the neutral view.
    if (!content) content = ViewRegistry().make(QStringLiteral("settings-page-content"), ViewContext{});
    content->setObjectName(QStringLiteral("settings-content-") + QString::fromUtf8(rawValue(tab).data()));
    return content;
}

// Qt enlarges a window that is below a new minimum but does not shrink it when the minimum falls.
// A window 900 wide grows to 1121 when the drawer opens, and keeps 1121 after it closes although
// 760 would then be allowed.
void SettingsWindow::applySizeLimits() {
    const bool open = services_.state.flowDrawerOpen();
    setMinimumSize(open ? smallestWidthWithDrawer : smallestWidth, smallestHeight);
    setMaximumSize(largestWidth, largestHeight);
}

// Brings the drawer, its divider and the button in line with the state, whoever changed it.
void SettingsWindow::drawerChanged() {
    const bool open = services_.state.flowDrawerOpen();
    drawer_->setVisible(open);
    drawerDivider_->setVisible(open);
    // Must come before setChecked, which has no effect on an action that is not checkable.
    flowToggle_->setCheckable(true);
    flowToggle_->setChecked(open);
    if (shownOnce_) applySizeLimits();
}

// Turns a selected row into a tab in the state; the page itself changes when the state's signal
// calls showTab. A row for which the model gives no tab is treated like an empty selection.
void SettingsWindow::sidebarSelectionChanged() {
    const QModelIndexList selected = sidebar_->selectionModel()->selectedIndexes();
    std::optional<SettingsTab> tab = selected.isEmpty() ? std::nullopt : sidebarModel_->tab(selected.front());
    if (!tab) {
        // Nothing can clear the page: empty space or a header keeps the one shown.
        const QModelIndex current = sidebarModel_->indexOf(services_.state.selectedTab());
        // Without the blocker, restoring the row would call this method again. It also silences
        // the view's own connection to the selection model, so the repaint has to be requested by
        // hand afterwards.
        QSignalBlocker block(sidebar_->selectionModel());
        sidebar_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        sidebar_->viewport()->update();
        return;
    }
    if (*tab != services_.state.selectedTab()) services_.state.setSelectedTab(*tab);
}

// Acts on a change of value only. Setting topK twice in a row scrolls once, but topK, then none,
// then topK scrolls twice, because the empty value is remembered too.
void SettingsWindow::highlightChanged() {
    const auto highlight = services_.state.highlight();
    if (highlight == observedHighlight_) return;
    observedHighlight_ = highlight;
    if (!highlight || !shownOnce_) return;
    const SettingsHighlight target = *highlight;
    // The window may be closed and deleted during the delay; the QPointer is then null and the
    // call does nothing.
    QPointer<SettingsWindow> self(this);
    services_.state.executor().postAfter(scrollDelay, [self, target] {
        if (self) self->scrollTo(target);
    });
}

// Searches the page that is current when the delay ends. If it holds no frame for the target, the
// scroll position stays as it is.
void SettingsWindow::scrollTo(SettingsHighlight target) {
    auto* area = qobject_cast<QScrollArea*>(stack_->currentWidget());
    if (!area || !area->widget()) return;
    for (auto* frame : area->widget()->findChildren<SettingsHighlightFrame*>()) {
        if (frame->target() != target) continue;
        const int centre = frame->mapTo(area->widget(), QPoint(0, frame->height() / 2)).y();
        // Puts the frame's middle at half the viewport height. A frame at y 900 and 40 high has
        // its middle at 920; with a viewport of 600 the value is 620. The scroll bar limits the
        // value to its range, so a middle at 100 gives -200 and ends at 0.
        area->verticalScrollBar()->setValue(centre - area->viewport()->height() / 2);
        return;
    }
}

}  // namespace kelvane
