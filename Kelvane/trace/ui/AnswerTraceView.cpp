/*
 * Builds the answer-trace window and keeps its widgets in step with an AnswerTraceViewModel. User
 * input goes to the model first (setTab, setShowRerun, setFlowDrawerOpen), and the model's signals
 * then bring the widgets up to date, so a change from a link or the drawer takes the same path as
 * a click. Two stacks are nested: the outer one follows the load phase, the inner one holds the
 * single page of the shown tab. Pages are thrown away and rebuilt rather than updated, so whatever
 * changes what a page displays has to call dropPages() before showTab(). The highlighter maps keys
 * to elements of the current page and is cleared together with it.
 */
#include "Kelvane/trace/ui/AnswerTraceView.h"

#include "Kelvane/ui/CloseKeys.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/trace/AnswerTraceMarkdown.h"
#include "Kelvane/trace/AnswerTraceSummary.h"
#include "Kelvane/trace/TraceFlow.h"
#include "Kelvane/trace/ui/FlowHighlighter.h"
#include "Kelvane/trace/ui/RerunSheet.h"
#include "Kelvane/trace/ui/TraceComparisonView.h"
#include "Kelvane/trace/ui/TraceFlowDrawer.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MenuChoice.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "platform/desktop/Clipboard.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

using Tab = AnswerTraceViewModel::Tab;

QLabel* captionLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(Style::font(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// Wraps a page so that it scrolls vertically. The area takes ownership of the content through
// setWidget() and has no parent itself until showTab() adds it to the content stack.
QScrollArea* scrolling(QWidget* content, const QString& name) {
    auto* area = new QScrollArea;
    area->setObjectName(name);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // An always visible bar keeps the viewport's width constant; a bar that came and went would
    // rewrap the labels and change the page's height with it.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setWidget(content);
    return area;
}

// Formats a colour for a style sheet with its opacity as a percentage; the colour's own alpha is
// ignored. QColor(10, 20, 30) with 7 gives "rgba(10, 20, 30, 7%)": the last percent sign of the
// pattern is not followed by a digit, so arg() leaves it in place.
QString colorText(const QColor& color, int alphaPercent) {
    return QStringLiteral("rgba(%1, %2, %3, %4%)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alphaPercent);
}

}  // namespace

// The initialisers depend on the order of the member declarations: the model is built from
// services_, since the parameter has been moved from by then, and the highlighter from the model's
// flowHighlight(). The body creates the widgets first, then connects the model, then starts
// loading, because the slots use the widgets without checking them for null.
AnswerTraceView::AnswerTraceView(Services services, AnswerTraceTarget target, QWidget* parent)
    : QMainWindow(parent),
      services_(std::move(services)),
      model_(std::make_unique<AnswerTraceViewModel>(services_.model, std::move(target))),
      highlighter_(std::make_unique<FlowHighlighter>(model_->flowHighlight())) {
    setObjectName("answer-trace");
    setWindowTitle(tr("Answer Trace"));

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    mainStack_ = new QStackedWidget(central);
    mainStack_->setObjectName("trace-main");
    mainStack_->setMinimumSize(mainMinimumWidth, mainMinimumHeight);
    row->addWidget(mainStack_, 1);
    auto* line = new QFrame(central);
    line->setObjectName("trace-drawer-divider");
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("QFrame#trace-drawer-divider { background: %1; }")
                            .arg(Style::color(SemanticColor::tertiaryLabel).name()));
    line->hide();
    drawerDivider_ = line;
    row->addWidget(line);

    loadingPage_ = new QWidget(mainStack_);
    loadingPage_->setObjectName("trace-loading");
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    auto* spinner = new QProgressBar(loadingPage_);
    spinner->setObjectName("trace-progress");
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    mainStack_->addWidget(loadingPage_);

    failedPage_ = new ContentUnavailableView(tr("No trace for this answer"), "waveform.path.ecg",
                                             tr("Answers given before the trace existed have no record."), mainStack_);
    failedPage_->setObjectName("trace-failed");
    mainStack_->addWidget(failedPage_);

    loadedPage_ = new QWidget(mainStack_);
    loadedPage_->setObjectName("trace-loaded");
    auto* loadedLayout = new QVBoxLayout(loadedPage_);
    loadedLayout->setContentsMargins(0, 0, 0, 0);
    loadedLayout->setSpacing(0);
    buildHeader(loadedPage_, loadedLayout);
    loadedLayout->addWidget(Style::divider(loadedPage_));
    content_ = new QStackedWidget(loadedPage_);
    content_->setObjectName("trace-content");
    loadedLayout->addWidget(content_, 1);
    mainStack_->addWidget(loadedPage_);
    setCentralWidget(central);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName("trace-toolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // An expanding blank widget takes up the free width and so pushes the toggle to the far end of
    // the toolbar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    flowToggle_ =
        new QAction(Symbols::icon("list.number", Style::color(SemanticColor::label)), tr("How the Chat Works"), this);
    flowToggle_->setObjectName("trace-flow-toggle");
    flowToggle_->setToolTip(tr("How the Chat Works"));
    toolbar->addAction(flowToggle_);
    // The toolbar makes its own button for the action; it gets the same object name so that the
    // widget can be looked up too, not just the action.
    if (auto* button = toolbar->widgetForAction(flowToggle_)) button->setObjectName("trace-flow-toggle");
    addToolBar(Qt::TopToolBarArea, toolbar);
    // The action isn't checkable and holds no state: it flips the model's flag, and
    // flowDrawerOpenChanged then adds or removes the drawer.
    connect(flowToggle_, &QAction::triggered, this, [this] { model_->setFlowDrawerOpen(!model_->flowDrawerOpen()); });

    connect(model_.get(), &AnswerTraceViewModel::loadChanged, this, &AnswerTraceView::loadChanged);
    // The tab bar is refreshed as well because the tab can change without a click on it, for
    // instance through handleTraceLink().
    connect(model_.get(), &AnswerTraceViewModel::tabChanged, this, [this] {
        refreshTabs();
        showTab();
    });
    connect(model_.get(), &AnswerTraceViewModel::comparisonChanged, this, [this] {
        // A new result replaces the shown comparison, also when its tab is the shown one.
        dropPages();
        refreshTabs();
        showTab();
    });
    connect(model_.get(), &AnswerTraceViewModel::showRerunChanged, this, [this](bool show) {
        if (show) openRerun();
    });
    connect(model_.get(), &AnswerTraceViewModel::exportNoteChanged, this, &AnswerTraceView::refreshHeader);
    connect(model_.get(), &AnswerTraceViewModel::showExplanationsChanged, this, [this](bool on) {
        // Without the blocker, setChecked() would emit toggled and send the value straight back to
        // the model that just reported it.
        const QSignalBlocker block(explanations_);
        explanations_->setChecked(on);
        // Every row reads the switch when it is built.
        dropPages();
        showTab();
    });
    connect(model_.get(), &AnswerTraceViewModel::scrollRequested, this, &AnswerTraceView::scrollTo);
    connect(model_.get(), &AnswerTraceViewModel::flowDrawerOpenChanged, this, &AnswerTraceView::refreshDrawer);
    // Shows the page of the initial phase before load() is called; the connections above are
    // already in place, so a loadChanged emitted during load() isn't missed.
    showState();
    model_->load();
}

// The widgets go before the highlighter and the model they read.
AnswerTraceView::~AnswerTraceView() {
    // Members are destroyed before the QWidget base deletes its children, so left alone the pages
    // and the drawer would outlive highlighter_ and model_. Deleting the central widget here takes
    // both stacks, the header and the drawer with it while the two still exist.
    delete centralWidget();
    highlighter_.reset();
}

// The factory keeps its own copy of the services and hands a copy to each window it makes. A scene
// value that holds something other than an AnswerTraceTarget yields nullptr, not an empty window.
void AnswerTraceView::registerScene(SceneRegistry& scenes, Services services) {
    scenes.setContent("answer-trace", [services](const SceneValue& value) -> QWidget* {
        const auto* target = std::get_if<AnswerTraceTarget>(&value);
        if (!target) return nullptr;
        auto* window = new AnswerTraceView(services, *target);
        closeWithEscapeAndControlW(window);
        return window;
    });
}

// Builds the header once, with the question, summary and note still empty; loadChanged() and
// refreshHeader() fill them. It runs from the constructor after the model exists, since the
// explanations switch takes its first state from it.
void AnswerTraceView::buildHeader(QWidget* parent, QVBoxLayout* layout) {
    auto* header = new QWidget(parent);
    header->setObjectName("trace-header");
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(8);

    auto* title = new QHBoxLayout;
    title->setSpacing(0);
    question_ = new QLabel(header);
    question_->setObjectName("trace-question");
    question_->setFont(Style::font(Metrics::bodyFontSize, true));
    question_->setWordWrap(true);
    // The question is free text, so it is shown as typed: with automatic detection, a question
    // containing tags could be rendered as rich text.
    question_->setTextFormat(Qt::PlainText);
    question_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Limits the question to two lines plus two pixels: a line spacing of 17 gives 36. The font
    // has to be set before this, as the height is computed once from its metrics.
    question_->setMaximumHeight(question_->fontMetrics().lineSpacing() * 2 + 2);
    title->addWidget(question_, 1, Qt::AlignTop);
    title->addSpacing(12);
    rerun_ =
        new QPushButton(Symbols::icon("arrow.clockwise", Style::color(SemanticColor::label)), tr("Re-run …"), header);
    rerun_->setObjectName("trace-rerun");
    rerun_->setToolTip(
        tr("Answer the same question again with other retrieval settings or another model – nothing "
           "is stored; the result opens in the Compare tab."));
    // Shown once a trace is there; without its store there is nothing to ask again.
    rerun_->hide();
    // A click only raises the flag; openRerun() runs from showRerunChanged, so the sheet opens the
    // same way whoever sets the flag.
    connect(rerun_, &QPushButton::clicked, this, [this] { model_->setShowRerun(true); });
    title->addWidget(rerun_, 0, Qt::AlignTop);
    title->addSpacing(8);
    export_ = new QToolButton(header);
    export_->setObjectName("trace-export");
    export_->setText(tr("Export"));
    export_->setIcon(Symbols::icon("square.and.arrow.up", Style::color(SemanticColor::label)));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(export_);
    menu->setObjectName("trace-export-menu");
    auto* copy = menu->addAction(tr("Copy JSON"));
    copy->setObjectName("trace-copy-json");
    menu->addSeparator();
    auto* json = menu->addAction(tr("Export as JSON …"));
    json->setObjectName("trace-export-json");
    auto* markdown = menu->addAction(tr("Export as Markdown …"));
    markdown->setObjectName("trace-export-markdown");
    connect(copy, &QAction::triggered, this, &AnswerTraceView::copyJSON);
    onChosen(json, this, [this] { exportTrace(false); });
    onChosen(markdown, this, [this] { exportTrace(true); });
    export_->setMenu(menu);
    title->addWidget(export_, 0, Qt::AlignTop);
    rows->addLayout(title);

    summary_ = captionLabel(header, "trace-summary");
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(summary_);
    note_ = captionLabel(header, "trace-export-note");
    note_->hide();
    rows->addWidget(note_);

    auto* tabRow = new QHBoxLayout;
    tabs_ = new QTabBar(header);
    tabs_->setObjectName("trace-tabs");
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    // Six or seven short tabs always fit the window's width: show them whole, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The signal also fires when refreshTabs() adds, removes or selects tabs, and with -1 once the
    // bar is empty. Neither is a choice by the user, so neither may reach the model.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (updatingTabs_ || index < 0) return;
        model_->setTab(tabs_->tabData(index).toInt());
    });
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);
    explanations_ = new QCheckBox(tr("Explanations"), header);
    explanations_->setObjectName("trace-explanations-toggle");
    explanations_->setFont(Style::font(11));
    explanations_->setToolTip(tr("Show a short explanation under every value; off shows a ? button instead"));
    // Set before toggled is connected, so taking over the model's value doesn't write it back.
    explanations_->setChecked(model_->showExplanations());
    connect(explanations_, &QCheckBox::toggled, this, [this](bool on) { model_->setShowExplanations(on); });
    tabRow->addWidget(explanations_);
    rows->addLayout(tabRow);
    layout->addWidget(header);
}

// Runs for a failed load too: without a trace the header and tabs are left alone and just the
// outer page and the drawer are brought up to date. With one, the old page is dropped first,
// because showTab() would otherwise keep it whenever the shown tab is the same as before.
void AnswerTraceView::loadChanged() {
    if (const auto& trace = model_->trace()) {
        // The header shows two lines: a long question is laid out by its start only.
        const auto shown = ChatAnswerRules::shownText(trace->question);
        // The byte length is passed along, so the conversion doesn't depend on a terminating zero
        // after the shortened text.
        question_->setText(QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size())));
        dropPages();
        refreshHeader();
        refreshTabs();
        showTab();
    }
    showState();
    refreshDrawer();
}

// The drawer is there while the switch is on and a trace is loaded; a new one starts idle.
void AnswerTraceView::refreshDrawer() {
    // The trace is dereferenced below without a check, so this relies on drawerShown() being true
    // only while one is loaded. If the wanted state already matches the drawer, nothing happens,
    // which makes repeated calls harmless.
    const bool wanted = model_->drawerShown();
    if (wanted && !drawer_) {
        TraceFlowDrawer::Hooks hooks;
        hooks.onClose = [this] { model_->setFlowDrawerOpen(false); };
        hooks.openSettings = [this] {
            // The settings window's own drawer is switched on before the window is opened, so it
            // is already wanted when the window appears. Either service may be absent and is then
            // skipped.
            if (services_.settingsWindow) services_.settingsWindow->setFlowDrawerOpen(true);
            if (services_.openSettings) services_.openSettings();
        };
        hooks.openLink = [this](const QUrl& url) { handleTraceLink(url); };
        drawer_ = new TraceFlowDrawer(*model_->trace(), *model_, std::move(hooks), centralWidget());
        centralWidget()->layout()->addWidget(drawer_);
        drawerDivider_->show();
    } else if (!wanted && drawer_) {
        // Its own close button may be what got here: it goes once control is back in the
        // loop, and with the window if that goes first.
        drawer_->endWalkthrough();
        drawer_->hide();
        // Until the deferred delete runs, the old drawer may still exist beside a newly opened
        // one; without its name, a lookup by name can't find the outgoing one.
        drawer_->setObjectName(QString());
        centralWidget()->layout()->removeWidget(drawer_);
        drawer_->deleteLater();
        drawer_ = nullptr;
        drawerDivider_->hide();
    }
}

bool AnswerTraceView::handleTraceLink(const QUrl& url) {
    if (const auto target = TraceFlow::linkTarget(url.scheme().toStdString(), url.host().toStdString())) {
        // The tab comes first: changing it builds the page, and only then does the target's
        // element exist to be flashed. The flash goes to the model's flowHighlight(), the object
        // the highlighter was created with.
        model_->setTab(TraceFlow::tab(*target));
        model_->flowHighlight().flash(TraceFlow::rawValue(*target));
        return true;
    }
    // A web link handed to the browser still returns false, because the result says whether it was
    // a trace link, not whether something was opened.
    if ((url.scheme() == "http" || url.scheme() == "https") && services_.openInBrowser)
        services_.openInBrowser(url.toString().toStdString());
    return false;
}

// Maps the load phase to one of the three outer pages. All three are created in the constructor
// and stay alive, so switching never rebuilds them.
void AnswerTraceView::showState() {
    switch (model_->phase()) {
        case AnswerTraceViewModel::Phase::loading: mainStack_->setCurrentWidget(loadingPage_); break;
        case AnswerTraceViewModel::Phase::failed: mainStack_->setCurrentWidget(failedPage_); break;
        case AnswerTraceViewModel::Phase::loaded: mainStack_->setCurrentWidget(loadedPage_); break;
    }
}

void AnswerTraceView::openRerun() {
    // When a sheet is already up, or the trace or its project id is missing, the flag is put back
    // to false; left at true, it would claim a request that no dialog will ever finish.
    if (rerunSheet_ || !model_->trace() || !model_->projectId()) {
        model_->setShowRerun(false);
        return;
    }
    rerunSheet_ = new RerunSheet(new RerunSheetModel(*model_), this);
    // The sheet deletes itself on closing, and rerunSheet_, being a QPointer, then turns null by
    // itself. That is what lets the check above pass the next time.
    rerunSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(rerunSheet_, &QDialog::finished, this, [this] { model_->setShowRerun(false); });
    // open() returns at once and blocks input to this window only, so the flag is reset from
    // finished and not after this call.
    rerunSheet_->open();
}

// Also the slot for exportNoteChanged, so it may be called before a trace exists and then does
// nothing. Re-run appears with the first trace but stays disabled without a project id, the same
// condition openRerun() checks.
void AnswerTraceView::refreshHeader() {
    if (!model_->trace()) return;
    rerun_->show();
    rerun_->setEnabled(model_->projectId().has_value());
    summary_->setText(QString::fromStdString(AnswerTraceSummary::summaryLine(*model_->trace())));
    const auto& note = model_->exportNote();
    note_->setText(note ? QString::fromStdString(*note) : QString());
    note_->setVisible(note.has_value());
}

// Adjusts the existing tabs instead of clearing the bar. Going from seven labels to six removes
// index 6 and renames the rest in place; going back adds one tab at the end.
void AnswerTraceView::refreshTabs() {
    if (!model_->trace()) return;
    const auto hints = AnswerTraceHints::hints(*model_->trace());
    const QString hintsTitle = QString::fromStdString(AnswerTraceSummary::hintsTabTitle(hints));
    QStringList labels{tr("Request"), tr("Documents"), tr("Prompt"), tr("Model"), tr("Result"), hintsTitle};
    if (model_->comparison()) labels << tr("Compare");
    // Guards the whole block: adding the first tab or removing the current one changes the bar's
    // selection, and the currentChanged handler would otherwise pass that on to the model as a
    // click.
    updatingTabs_ = true;
    while (tabs_->count() > labels.size()) tabs_->removeTab(tabs_->count() - 1);
    for (int i = 0; i < labels.size(); ++i) {
        if (i < tabs_->count())
            tabs_->setTabText(i, labels[i]);
        else
            tabs_->addTab(labels[i]);
        // Index, tab data and the numeric value of Tab must agree, since the selection below is
        // set by enum value and a click is read back from the data. Reordering the labels or the
        // enum alone would open the wrong page.
        tabs_->setTabData(i, i);
    }
    tabs_->setCurrentIndex(static_cast<int>(model_->shownTab()));
    tabs_->updateGeometry();  // a seventh tab widens the bar
    updatingTabs_ = false;
}

void AnswerTraceView::dropPages() {
    // The marked elements belong to the pages about to go, so their keys are cleared first. The
    // loop ends only because Style::discard() takes the page out of the stack right away; a
    // delayed removal would keep it spinning.
    highlighter_->clear();
    while (content_->count() > 0) Style::discard(content_->widget(0));
    shownContent_ = nullptr;
}

// A tab is built each time it is shown, so its disclosure rows start collapsed again.
void AnswerTraceView::showTab() {
    if (!model_->trace()) return;
    const Tab tab = model_->shownTab();
    const QString name = QStringLiteral("trace-tab-%1").arg(static_cast<int>(tab));
    // The page's object name tells which tab is built. A request for the tab already on display
    // keeps the page with its scroll position and open rows; to force a rebuild, callers run
    // dropPages() first, which resets shownContent_.
    if (shownContent_ && shownContent_->objectName() == name) return;
    dropPages();
    QWidget* page = nullptr;
    switch (tab) {
        case Tab::request: page = buildRequestTab(); break;
        case Tab::documents: page = buildDocumentsTab(); break;
        case Tab::prompt: page = buildPromptTab(); break;
        case Tab::model: page = buildModelTab(); break;
        case Tab::result: page = buildResultTab(); break;
        case Tab::hints: page = scrolling(buildHintsTab(), name); break;
        case Tab::compare:
            page = new TraceComparisonView(
                TraceComparison{*model_->trace(), model_->answerText(), tr("This answer").toStdString()},
                *model_->comparison());
            break;
    }
    page->setObjectName(name);
    content_->addWidget(page);
    content_->setCurrentWidget(page);
    shownContent_ = page;
}

// Brings a marked element to the middle of the page. Unknown keys, elements outside the shown page
// and pages that aren't a scroll area themselves are ignored.
void AnswerTraceView::scrollTo(const QString& key) {
    QWidget* element = highlighter_->element(key.toStdString());
    if (!element || !shownContent_ || !shownContent_->isAncestorOf(element)) return;
    auto* area = qobject_cast<QScrollArea*>(shownContent_.data());
    if (!area || !area->widget()) return;
    const QPoint top = element->mapTo(area->widget(), QPoint(0, 0));
    // An element 40 high at y 900 in a viewport of 500 gives 900 + 20 - 250 = 670. Near the top
    // the result can be negative, such as 100 + 20 - 250 = -130; the scroll bar limits it to its
    // range, so the page just stays at the top.
    const int centre = top.y() + element->height() / 2 - area->viewport()->height() / 2;
    area->verticalScrollBar()->setValue(centre);
}

void AnswerTraceView::copyJSON() {
    if (!model_->trace()) return;
    if (services_.clipboard) {
        services_.clipboard->clear();
        services_.clipboard->setText(model_->trace()->jsonString(true));
    }
    model_->setExportNote(tr("JSON copied to the clipboard.").toStdString());
}

void AnswerTraceView::exportTrace(bool markdown) {
    if (!model_->trace()) return;
    FileChooser::SaveRequest request;
    request.nameFilter = markdown ? tr("Markdown (*.md)") : tr("JSON (*.json)");
    request.proposedName = markdown ? QStringLiteral("answer-trace.md") : QStringLiteral("answer-trace.json");
    const auto chosen = FileChooser::save(this, request);
    // A cancelled chooser leaves the previous note as it was.
    if (!chosen) return;
    // Fetched only after the chooser has returned, so no reference into the model is held while
    // the dialog is open.
    const AnswerTrace& trace = *model_->trace();
    const std::string content =
        markdown ? AnswerTraceMarkdown::markdown(trace, model_->answerText(), TraceValues::recorded(trace.createdAt))
                 : trace.jsonString(true);
    // write() returns a message on failure and nothing on success. The message goes into the same
    // note line that otherwise reports the finished export.
    if (const auto error = AnswerTraceMarkdown::write(*chosen, content)) {
        model_->setExportNote(*error);
        return;
    }
    // Only the file name is shown, not its folder: a file saved as /tmp/out/answer-trace.md is
    // reported as answer-trace.md.
    model_->setExportNote(PositionalFormat::format(tr("Exported to %@.").toStdString(), {chosen->filename().string()}));
}

QWidget* AnswerTraceView::buildHintsTab() {
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    // Computed from the trace again, just as refreshTabs() does for the tab's title, so title and
    // rows come from the same result.
    const auto hints = AnswerTraceHints::hints(*model_->trace());
    if (hints.empty()) {
        auto* empty = new QWidget(tab);
        empty->setObjectName("trace-hints-empty");
        auto* row = new QHBoxLayout(empty);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(empty);
        icon->setPixmap(Symbols::pixmap("checkmark.circle", Style::color(SemanticColor::secondaryLabel), 12));
        row->addWidget(icon);
        auto* text = captionLabel(empty, "trace-hints-empty-text");
        text->setFont(Style::font(12));
        text->setText(tr("Nothing stands out in this answer's numbers."));
        row->addWidget(text, 1);
        layout->addWidget(empty);
        // Both branches mark an element as "hints", so a link to this tab finds something to point
        // at whether or not there are hints. With hints it is a strip one pixel high above the
        // first row.
        highlighter_->mark(empty, "hints");
    } else {
        auto* marker = new QWidget(tab);
        marker->setObjectName("trace-hints-marker");
        marker->setFixedHeight(1);
        layout->addWidget(marker);
        highlighter_->mark(marker, "hints");
    }
    for (std::size_t i = 0; i < hints.size(); ++i) {
        const auto& hint = hints[i];
        const bool warning = hint.severity == AnswerTraceHints::Severity::warning;
        const QColor color = Style::color(warning ? SemanticColor::systemOrange : SemanticColor::accent);
        auto* row = new QFrame(tab);
        row->setObjectName(QStringLiteral("trace-hint-%1").arg(i));
        row->setProperty("severity", warning ? "warning" : "info");
        // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule
        // would give the icon and text labels inside the row a tinted, rounded background of their
        // own.
        row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                               .arg(row->objectName(), colorText(color, 7)));
        auto* columns = new QHBoxLayout(row);
        columns->setContentsMargins(10, 10, 10, 10);
        columns->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(Symbols::pixmap(warning ? "exclamationmark.triangle.fill" : "info.circle", color, 14));
        icon->setFixedWidth(18);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        columns->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto* text = new QLabel(QString::fromStdString(hint.text), row);
        text->setObjectName(QStringLiteral("trace-hint-text-%1").arg(i));
        text->setFont(Style::font(12));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(text);
        if (hint.action) {
            auto* button = new QPushButton(actionTitle(*hint.action), row);
            button->setObjectName(QStringLiteral("trace-hint-action-%1").arg(i));
            button->setFlat(true);
            button->setFont(Style::font(11));
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                    .arg(Style::color(SemanticColor::accent).name()));
            // Copied for the handler, because hints is local and gone by the time the button can
            // be clicked.
            const auto action = *hint.action;
            connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
            texts->addWidget(button, 0, Qt::AlignLeft);
        }
        columns->addLayout(texts, 1);
        layout->addWidget(row);
    }
    layout->addSpacing(4);
    layout->addWidget(Style::divider(tab));
    layout->addSpacing(4);
    auto* heading = new QLabel(tr("How each stage works"), tab);
    heading->setObjectName("trace-stages-heading");
    QFont font = Style::font(12);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(explanationsBlock(tab));
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // page.
    layout->addStretch(1);
    return tab;
}

QString AnswerTraceView::actionTitle(AnswerTraceHints::Action action) {
    switch (action) {
        case AnswerTraceHints::Action::projectExpert: return tr("Open the knowledge store's expert settings");
        case AnswerTraceHints::Action::projectSettings: return tr("Open the knowledge store's settings");
        case AnswerTraceHints::Action::appSettings: return tr("Open Settings");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new action lacks a title.
    return {};
}

// With a project id, projectExpert opens the "expert" tab and projectSettings the "settings" tab.
// Without one, both fall through to the application's settings, as appSettings does. If
// openProjectTab isn't set, a project action does nothing rather than falling back.
void AnswerTraceView::perform(AnswerTraceHints::Action action) {
    const auto& projectId = model_->projectId();
    const bool storePage = action != AnswerTraceHints::Action::appSettings;
    if (storePage && projectId) {
        if (services_.openProjectTab)
            services_.openProjectTab(*projectId,
                                     action == AnswerTraceHints::Action::projectExpert ? "expert" : "settings");
        return;
    }
    if (services_.openSettings) services_.openSettings();
}

}  // namespace kelvane
