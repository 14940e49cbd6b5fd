/*
 * Builds the processing tab as a column of header buttons, drop zone, progress row and log drawer,
 * and keeps it in step with its view model. The constructor creates the widgets once; clicks and
 * drops are passed to the model, and its changed signal runs refresh(), which reads the model's
 * state again and writes it into the widgets. The drop highlight is separate from that cycle: the
 * drag events set it directly. Desktop calls go to the global thread pool so that the interface
 * does not wait for them. makeShared() joins a new model to the application's shared services, and
 * registerView() offers the result under the name "processing".
 */
#include "Kelvane/processing/ui/ProcessingView.h"

#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/LogTextView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/desktop/Desktop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The symbol font has no glyphs for the tab's own symbol names; these are the nearest it has.

// Desktop calls block; they run off the main thread and their results are not examined.
void detached(std::function<void()> work) {
    // The work may still run after the view is gone, so callers capture paths and strings by value
    // and never `this`.
    QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace

ProcessingView::ProcessingView(ProcessingViewModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    // The view owns the model from here on and deletes it with its other children, so the model
    // has to be on the heap and must not be deleted elsewhere.
    model_->setParent(this);
    setObjectName(QStringLiteral("processing"));
    // Set on the whole view, not on the drop zone: a file can be dropped anywhere on the tab, and
    // the zone only shows the highlight.
    setAcceptDrops(true);
    // A default that can be replaced after construction: the click handler reads the member when
    // it runs, and an empty function makes the click do nothing. The same holds for revealFile.
    openFolder = [](const std::filesystem::path& folder) {
        detached([folder] { platform::Desktop::open(platform::Desktop::fileURI(folder)); });
    };
    revealFile = [](const std::filesystem::path& file) { detached([file] { platform::Desktop::reveal(file); }); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 4);
    header->setSpacing(10);
    header->addStretch(1);
    watchButton_ = new QToolButton(this);
    Style::identify(watchButton_, QStringLiteral("watch-folder-status"));
    watchButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    watchButton_->setIcon(QIcon(Symbols::pixmap("folder", Style::color(SemanticColor::label), 14)));
    watchButton_->setFont(Style::font(12, true));
    connect(watchButton_, &QToolButton::clicked, this, [this] {
        // The folder is asked for at the click, not remembered from the last refresh; with no
        // watched folder nothing opens.
        if (auto folder = model_->watchedFolder(); folder && openFolder) openFolder(*folder);
    });
    header->addWidget(watchButton_);
    logToggle_ = new QToolButton(this);
    Style::identify(logToggle_, QStringLiteral("processing-log-toggle"));
    logToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    logToggle_->setIcon(QIcon(Symbols::pixmap("text.alignleft", Style::color(SemanticColor::label), 14)));
    logToggle_->setFont(Style::font(12, true));
    connect(logToggle_, &QToolButton::clicked, this, [this] { model_->toggleLog(); });
    header->addSpacing(8);
    header->addWidget(logToggle_);
    column->addLayout(header);

    dropZone_ = new QWidget(this);
    // The style sheet in setDropHighlighted() selects by this name, so both must change together.
    // Selecting by name also keeps the border off the labels inside the zone.
    dropZone_->setObjectName(QStringLiteral("processing-drop-zone"));
    dropZone_->setMinimumHeight(140);
    // Lets a plain QWidget paint the background and border its style sheet gives it.
    dropZone_->setAttribute(Qt::WA_StyledBackground, true);
    auto* zone = new QVBoxLayout(dropZone_);
    zone->setSpacing(10);
    zone->addStretch(1);
    dropSymbol_ = new QLabel(dropZone_);
    dropSymbol_->setAlignment(Qt::AlignCenter);
    zone->addWidget(dropSymbol_);
    auto* title = new QLabel(tr("Drag files or folders here"), dropZone_);
    title->setFont(Style::font(16, true));
    title->setAlignment(Qt::AlignCenter);
    zone->addWidget(title);
    auto* kinds = new QLabel(tr("PDF · JPG · PNG · HEIC · GIF · TXT · MD — or open them with Kelvane"), dropZone_);
    kinds->setAlignment(Qt::AlignCenter);
    zone->addWidget(kinds);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(24, 10, 24, 0);
    lines->setSpacing(5);
    auto* renamed = new QLabel(
        tr("The documents are renamed according to your rules, and file manager tags are applied where configured."),
        dropZone_);
    renamed->setWordWrap(true);
    renamed->setAlignment(Qt::AlignCenter);
    lines->addWidget(renamed);
    hint_ = new QLabel(dropZone_);
    hint_->setObjectName(QStringLiteral("processing-sidecar-hint"));
    hint_->setTextFormat(Qt::MarkdownText);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    // With external links on, QLabel would open the link itself and not emit linkActivated, and
    // the model would never see the click.
    hint_->setOpenExternalLinks(false);
    connect(hint_, &QLabel::linkActivated, this, [this](const QString& link) { model_->openLink(QUrl(link)); });
    lines->addWidget(hint_);
    zone->addLayout(lines);
    zone->addStretch(1);
    auto* zoneBox = new QVBoxLayout;
    zoneBox->setContentsMargins(20, 16, 20, 0);
    zoneBox->addWidget(dropZone_);
    // The only item of the column with a positive stretch, so the zone takes the spare height when
    // the progress section or the drawer is hidden.
    column->addLayout(zoneBox, 1);

    progress_ = new QWidget(this);
    progress_->setObjectName(QStringLiteral("processing-progress"));
    auto* section = new QVBoxLayout(progress_);
    section->setContentsMargins(20, 14, 20, 16);
    section->setSpacing(6);
    auto* row = new QHBoxLayout;
    title_ = new QLabel(progress_);
    title_->setObjectName(QStringLiteral("processing-status"));
    title_->setFont(Style::font(12, true));
    row->addWidget(title_);
    row->addStretch(1);
    counter_ = new QLabel(progress_);
    counter_->setObjectName(QStringLiteral("processing-counter"));
    row->addWidget(counter_);
    stop_ = new QPushButton(progress_);
    stop_->setFlat(true);
    stop_->setIcon(QIcon(Symbols::pixmap("xmark.circle.fill", Style::color(SemanticColor::systemRed), 11)));
    Style::identifyIconOnly(stop_, QStringLiteral("processing-stop"), tr("Stop processing"));
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stopProcessing(); });
    row->addWidget(stop_);
    resume_ = new QPushButton(progress_);
    resume_->setObjectName(QStringLiteral("processing-resume"));
    resume_->setFlat(true);
    resume_->setIcon(QIcon(Symbols::pixmap("play.circle.fill", Style::color(SemanticColor::accent), 11)));
    connect(resume_, &QPushButton::clicked, this, [this] { model_->resumeProcessing(); });
    row->addWidget(resume_);
    section->addLayout(row);
    bar_ = new QProgressBar(progress_);
    bar_->setObjectName(QStringLiteral("processing-bar"));
    // The bar counts whole numbers, so a fraction from 0 to 1 is shown in thousandths; refresh()
    // scales by the same 1000.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    section->addWidget(bar_);
    column->addWidget(progress_);
    column->addStretch(0);

    drawer_ = new QWidget(this);
    drawer_->setObjectName(QStringLiteral("processing-log-drawer"));
    auto* drawer = new QVBoxLayout(drawer_);
    drawer->setContentsMargins(0, 0, 0, 14);
    drawer->setSpacing(0);
    drawer->addWidget(Style::divider(drawer_));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 6);
    auto* logTitle = new QLabel(tr("Log"), drawer_);
    logTitle->setFont(Style::font(12, true));
    bar->addWidget(logTitle);
    bar->addStretch(1);
    auto* show = new QPushButton(tr("Show Log File"), drawer_);
    show->setObjectName(QStringLiteral("processing-show-log-file"));
    show->setFlat(true);
    connect(show, &QPushButton::clicked, this, [this] {
        if (revealFile) revealFile(LogManager::shared().logFileURL());
    });
    bar->addWidget(show);
    auto* clear = new QPushButton(tr("Clear"), drawer_);
    clear->setObjectName(QStringLiteral("processing-clear-log"));
    clear->setFlat(true);
    connect(clear, &QPushButton::clicked, this, [this] { model_->clearLog(); });
    bar->addWidget(clear);
    drawer->addLayout(bar);
    log_ = new LogTextView([](const LogEntry& entry) { return LogManager::shared().formatted(entry); }, drawer_);
    log_->setObjectName(QStringLiteral("processing-log"));
    log_->setMinimumHeight(80);
    log_->setMaximumHeight(200);
    auto* logBox = new QVBoxLayout;
    logBox->setContentsMargins(16, 0, 16, 0);
    logBox->addWidget(log_);
    drawer->addLayout(logBox);
    column->addWidget(drawer_);

    connect(model_, &ProcessingViewModel::changed, this, &ProcessingView::refresh);
    // These two calls use the widgets created above, so they come last. Without them the zone
    // would have no symbol or border, and the labels would stay empty until the model's first
    // change.
    setDropHighlighted(false);
    refresh();
}

// Restyles the drop zone as a whole for either state, so repeated calls with the same value do no
// harm. Dragging shows a 2 px accent border over a stronger fill, otherwise a faint 1 px border.
void ProcessingView::setDropHighlighted(bool on) {
    dropHighlighted_ = on;
    const QColor fill = Style::color(SemanticColor::quaternaryFill);
    QColor border = on ? Style::color(SemanticColor::accent) : Style::color(SemanticColor::secondaryLabel);
    if (!on) border.setAlphaF(0.35f);
    QColor tinted = fill;
    // Replaces the opacity the fill colour came with; it does not multiply it.
    tinted.setAlphaF(on ? 0.35f : 0.18f);
    // HexArgb keeps the opacity, which the default colour name would drop: 0.35 becomes the
    // leading 59 in "#59rrggbb". The arguments fill the markers in order: fill, width, border.
    dropZone_->setStyleSheet(QStringLiteral("#processing-drop-zone { background: %1; border: %2px solid %3; "
                                            "border-radius: 16px; }")
                                 .arg(tinted.name(QColor::HexArgb))
                                 .arg(on ? 2 : 1)
                                 .arg(border.name(QColor::HexArgb)));
    dropSymbol_->setPixmap(on ? Symbols::pixmap("tray", Style::color(SemanticColor::accent), 34)
                              : Symbols::pixmap("arrow.down.doc", Style::color(SemanticColor::secondaryLabel), 34));
}

// Depends on nothing from an earlier call, so one call is enough after several changes of the
// model.
void ProcessingView::refresh() {
    watchButton_->setVisible(model_->showsWatchButton());
    watchButton_->setText(onControl(model_->watchButtonText()));
    watchButton_->setToolTip(model_->watchButtonToolTip());
    logToggle_->setText(tr("Log") + (model_->isLogVisible() ? QStringLiteral(" ▾") : QStringLiteral(" ▸")));
    logToggle_->setToolTip(model_->logToggleToolTip());
    hint_->setText(model_->sidecarHint());

    // Taken once, so that title, counter, bar, tint and button all describe the same moment.
    const auto progress = model_->progress();
    progress_->setVisible(progress.shown);
    title_->setText(progress.title);
    counter_->setText(progress.counter);
    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.4567 gives 457.2 and so 457,
    // and 1.0 gives 1000. QProgressBar ignores a value outside its range and would keep the old
    // one.
    bar_->setValue(static_cast<int>(progress.fraction * 1000 + 0.5));
    // Any tint other than green, orange or red falls through to the accent colour.
    const SemanticColor tint = progress.tint == ProcessingViewModel::Tint::green    ? SemanticColor::systemGreen
                               : progress.tint == ProcessingViewModel::Tint::orange ? SemanticColor::systemOrange
                               : progress.tint == ProcessingViewModel::Tint::red    ? SemanticColor::systemRed
                                                                                    : SemanticColor::accent;
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: %1; }").arg(Style::color(tint).name(QColor::HexArgb)));
    // Makes the tint readable from outside as a number; the style sheet above does not use it.
    bar_->setProperty("tint", static_cast<int>(progress.tint));
    // Stop and resume share one value, so at most one of them is visible, and neither for any
    // other value.
    stop_->setVisible(progress.button == ProcessingViewModel::Button::stop);
    resume_->setVisible(progress.button == ProcessingViewModel::Button::resume);
    resume_->setText(progress.buttonText);
    // Set only while the button is shown; a hidden button keeps its last tooltip.
    if (progress.button == ProcessingViewModel::Button::resume) resume_->setToolTip(progress.buttonToolTip);

    drawer_->setVisible(model_->isLogVisible());
    // A hidden log is not updated. The call that shows the drawer also fills it, so entries logged
    // in the meantime appear then.
    if (model_->isLogVisible()) log_->updateEntries(model_->logEntries());
}

void ProcessingView::dragEnterEvent(QDragEnterEvent* event) {
    // Refusing here leaves the highlight off, and Qt then delivers no drop for this drag.
    if (!ProcessingViewModel::acceptsDrag(*event->mimeData())) return event->ignore();
    event->acceptProposedAction();
    setDropHighlighted(true);
}

void ProcessingView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void ProcessingView::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the highlight must be removed here as well.
    setDropHighlighted(false);
    // The model decides again on the actual drop: a drag accepted on entry can still be refused,
    // and the drag source is told so.
    if (model_->drop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Each call makes a new model and view, but all of them work on the same processor, log, settings
// and watch monitor. The view belongs to `parent`, or to the caller when that is null.
ProcessingView* ProcessingView::makeShared(QWidget* parent) {
    auto processor = LooseFileProcessor::shared();
    // A reference to the shared object, so the lambda that captures it by reference does not
    // depend on this function's locals after it returns.
    auto& indicator = ModelLoadIndicator::shared();
    auto* model = new ProcessingViewModel(ProcessingViewModel::Services{
        SettingsStore::standard(), LogManager::shared(), WatchFolderMonitor::shared(),
        [processor] {
            // The values are matched by position and must follow the order of ProcessorCounts. The
            // queue size is cast because braces refuse a narrowing conversion.
            return ProcessorCounts{processor->activeCount(),
                                   processor->totalCount(),
                                   processor->completedCount(),
                                   processor->wasStopped(),
                                   static_cast<int>(processor->stoppedQueue().size()),
                                   processor->hasWorker(),
                                   processor->lastBatchFailed(),
                                   processor->lastBatchUnchanged()};
        },
        [&indicator] { return indicator.isLoadingModel.load(); },
        [processor](const std::vector<std::filesystem::path>& files) { processor->enqueue(files); },
        [processor] { processor->stop(); }, [processor] { processor->resume(); }, &processor->changed,
        &indicator.changed,
        // The hint's "sidecar" link shows the filing page of the settings window.
        &SettingsWindowState::shared(), [] { SceneRegistry::shared().open(QStringLiteral("settings")); },
        [](const QUrl& url) {
            // Converted before the work is handed over, so the pool thread has its own string and
            // does not touch `url`, which is only a reference.
            const std::string address = url.toString().toStdString();
            detached([address] { platform::Desktop::open(address); });
        }});
    return new ProcessingView(model, parent);
}

void ProcessingView::registerView() {
    // Stores a factory only: a view is built when the factory is called, with the parent from that
    // call's context.
    ViewRegistry::shared().add(QStringLiteral("processing"),
                               [](const ViewContext& context) -> QWidget* { return makeShared(context.parent); });
}

}  // namespace kelvane
