/*
 * Shows the recorded API requests as a filterable table with a toolbar above and a detail panel
 * below. The view model holds the state: controls and selection write into it, its changed signal
 * runs follow, and follow copies the state back into the widgets. It then refreshes the table, the
 * selection and the detail panel in that order, since each step builds on the one before. A flag
 * marks changes the code makes to the table itself, so that they are not taken for the user's
 * selection. Loading starts when the view is first shown, and column widths are worked out again
 * whenever the table's width or its visible rows change.
 */
#include "Kelvane/api/ui/APIRequestsView.h"
#include "Kelvane/ui/LatinDigits.h"

#include "KelvaneCore/services/Executors.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/ui/WirdErzeugtBalken.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/Plural.h"
#include "platform/desktop/Desktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <vector>

namespace kelvane {
namespace {

// The request or group id sits on the cells of each column, so a click can be resolved from
// whichever cell it hits.
constexpr int idRole = Qt::UserRole + 1;
// Set only on the trace cell of a request row. Elsewhere the data is missing and reads as false,
// so a click on a group's trace cell does nothing.
constexpr int traceRole = Qt::UserRole + 2;

// True stands for a request that was stopped (status 499), false for one whose answer never
// arrived (status 1).
QIcon stoppedIcon(bool stopped) {
    return Symbols::icon(stopped ? "stop.circle" : "questionmark.circle", Style::color(SemanticColor::secondaryLabel),
                         13);
}

QIcon traceIcon(bool hasTrace) {
    return Symbols::icon(hasTrace ? "waveform.path.ecg" : "waveform.path.ecg.rectangle",
                         Style::color(SemanticColor::secondaryLabel), 13);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QDateTime localTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// The locale's short time with seconds added when it has none.
QString timeWithSeconds(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP". A format that already has
    // seconds is left alone, as a second pair would be added otherwise.
    if (!format.contains(QLatin1String("ss"))) format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return format;
}

// A row with children is a session group and gets a date with the month's name and a time without
// seconds. A single request gets the locale's short date and a time with seconds, which helps to
// tell apart requests that follow closely.
QString timeText(const APIRequestsViewModel::Row& row) {
    const QLocale locale;
    const QDateTime time = localTime(row.time);
    if (row.children)
        return latinDigits(
            locale.toString(time, QStringLiteral("d MMM yyyy ") + locale.timeFormat(QLocale::ShortFormat)));
    return latinDigits(locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(time.time(), timeWithSeconds(locale)));
}

QPixmap dotPixmap(const QColor& color) {
    // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2 it has
    // 18x18 pixels while the circle is still drawn as 9x9. Without the ratio the dot would look
    // blurred on a dense screen. With no application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(9, 9) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 9, 9));
    return pixmap;
}

// The order is shared with the header labels and with the array of cell texts in fillTable, so all
// three have to change together. The last entry is not a column but their number, 12.
enum Column { time, thread, endpoint, model, question, answer, duration, tokens, cost, hits, status, trace, count };

}  // namespace

// Takes ownership of the model. Empty hooks are filled with defaults, the widgets are built, the
// signals are connected, and a last call to follow brings everything to the model's present state,
// which before loading means the spinner page.
APIRequestsView::APIRequestsView(std::unique_ptr<APIRequestsViewModel> model, Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("api-requests"));
    // Each hook is defaulted on its own, so a caller can replace one action and keep the standard
    // behaviour of the rest.
    if (!hooks_.openTrace)
        hooks_.openTrace = [](const std::string& id) {
            AnswerTraceTarget target;
            target.requestId = id;
            SceneRegistry::shared().open(QStringLiteral("answer-trace"), target);
        };
    if (!hooks_.stop) hooks_.stop = [](const std::string& id) { APIServer::anfrageAbbrechen(id); };
    // xdg-open returns only once the program for the type has the file: off the GUI thread.
    if (!hooks_.openFile)
        hooks_.openFile = [](const std::string& path) {
            ThreadPool::shared().post([path] { platform::Desktop::open(path); });
        };
    if (!hooks_.copy) hooks_.copy = [](const std::string& text) { QGuiApplication::clipboard()->setText(q(text)); };

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The toolbar has to exist before follow runs, because follow writes to its labels and
    // controls without testing for null.
    v->addWidget(makeToolbar());
    v->addWidget(Style::divider(this));

    auto* area = new QWidget(this);
    // Holds three pages, of which one is visible: the spinner, the empty notice and the splitter
    // with table and details. follow chooses between them.
    content_ = new QStackedLayout(area);
    spinnerPage_ = new QWidget(area);
    auto* s = new QVBoxLayout(spinnerPage_);
    auto* spinner = new QProgressBar(spinnerPage_);
    spinner->setObjectName(QStringLiteral("api-requests-loading"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    s->addStretch();
    s->addWidget(spinner, 0, Qt::AlignCenter);
    s->addStretch();
    content_->addWidget(spinnerPage_);
    emptyPage_ = new QWidget(area);
    // The layout starts empty; follow later fetches it through the page and puts the notice in it.
    new QVBoxLayout(emptyPage_);
    content_->addWidget(emptyPage_);

    splitter_ = new QSplitter(Qt::Vertical, area);
    splitter_->setObjectName(QStringLiteral("api-requests-split"));
    splitter_->setChildrenCollapsible(false);
    table_ = new QTreeView(splitter_);
    Style::identify(table_, QStringLiteral("api-requests-table"));
    table_->setMinimumHeight(160);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the tree measure one row and use its height for the rest, which keeps large logs quick
    // to lay out and scroll.
    table_->setUniformRowHeights(true);
    table_->setAlternatingRowColors(true);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_ = new QStandardItemModel(0, Column::count, table_);
    items_->setHorizontalHeaderLabels({tr("Time"), tr("Session / client"), tr("Endpoint"), tr("Model"), tr("Question"),
                                       tr("Answer"), tr("Duration"), tr("Tokens sent/received"), tr("Cost"), tr("Hits"),
                                       tr("Status"), tr("Trace")});
    // The whole titles; fitColumns shortens a shown one that its column cannot hold.
    for (int c = 0; c < Column::count; ++c)
        items_->setHeaderData(c, Qt::Horizontal, items_->headerData(c, Qt::Horizontal), Qt::ToolTipRole);
    table_->setModel(items_);
    // Narrow enough for a column of one figure or one symbol.
    table_->header()->setMinimumSectionSize(20);
    // fitColumns sets the width of each column itself; a last section that stretched on its own
    // would work against it.
    table_->header()->setStretchLastSection(false);
    // The columns follow the table's width (fitColumns) and what the rows hold.
    table_->viewport()->installEventFilter(this);
    // Opening or closing a group changes which rows are visible, and with them the widest cell of
    // a column.
    connect(table_, &QTreeView::expanded, this, &APIRequestsView::fitColumns);
    connect(table_, &QTreeView::collapsed, this, &APIRequestsView::fitColumns);
    splitter_->addWidget(table_);
    detailHolder_ = new QWidget(splitter_);
    detailHolder_->setObjectName(QStringLiteral("api-requests-detail-holder"));
    detailHolder_->setMinimumHeight(120);
    detailHolder_->setAutoFillBackground(true);
    {
        QPalette palette = detailHolder_->palette();
        QColor base = palette.color(QPalette::Base);
        // Half-transparent base colour, so the details stand apart from the table in light and
        // dark palettes alike.
        base.setAlphaF(0.5f);
        palette.setColor(QPalette::Window, base);
        detailHolder_->setPalette(palette);
    }
    auto* holderLayout = new QVBoxLayout(detailHolder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    splitter_->addWidget(detailHolder_);
    // When the window grows, the table takes the added height and the details keep theirs.
    splitter_->setStretchFactor(0, 1);
    splitter_->setSizes({400, 220});
    // Stays hidden until followDetail has a record to show.
    detailHolder_->hide();
    content_->addWidget(splitter_);
    v->addWidget(area, 1);

    // Connected after setModel, which gives the table a new selection model; a connection made
    // earlier would hang on the old one. While filling_ is set the change comes from this class
    // and must not reach the model: clearing the rows for a refill would otherwise erase the
    // selection kept there.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (filling_) return;
        model_->setSelection(tableSelection());
    });
    // The trace cell acts as a button for a request with a stored trace.
    connect(table_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == Column::trace && index.data(traceRole).toBool())
            hooks_.openTrace(index.data(idRole).toString().toStdString());
    });
    // The id is taken from column 0 of the clicked row, and openTrace does nothing if the model
    // finds no trace for it.
    connect(table_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        openTrace({index.siblingAtColumn(0).data(idRole).toString().toStdString()});
    });
    connect(table_, &QWidget::customContextMenuRequested, this, &APIRequestsView::showRowMenu);
    connect(model_.get(), &APIRequestsViewModel::changed, this, &APIRequestsView::follow);
    // The view filters its own events in order to notice a change of its "projectId" property.
    installEventFilter(this);
    follow();
}

APIRequestsView::~APIRequestsView() = default;

// Creates the controls and connects them to the model but leaves most of them without text or
// state; follow supplies that. No handler here changes another control directly: each one sets the
// model and lets the changed signal bring the result back.
QWidget* APIRequestsView::makeToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("api-requests-toolbar"));
    auto* v = new QVBoxLayout(bar);
    v->setContentsMargins(16, 10, 16, 10);
    v->setSpacing(8);

    auto* recording = new QHBoxLayout;
    recording->setSpacing(8);
    dot_ = new QLabel(bar);
    dot_->setObjectName(QStringLiteral("api-requests-recording-dot"));
    dot_->setFixedSize(9, 9);
    recording->addWidget(dot_);
    stateLabel_ = new QLabel(bar);
    stateLabel_->setObjectName(QStringLiteral("api-requests-recording"));
    QFont callout = Style::font(12);
    callout.setWeight(QFont::Medium);
    stateLabel_->setFont(callout);
    recording->addWidget(stateLabel_);
    hint_ = Style::label(QString(), 10, SemanticColor::secondaryLabel, bar);
    hint_->setObjectName(QStringLiteral("api-requests-recording-hint"));
    // Caps the hint at two lines of its font plus two pixels, so a long text cannot push the
    // toolbar apart.
    hint_->setMaximumHeight(QFontMetrics(hint_->font()).lineSpacing() * 2 + 2);
    recording->addWidget(hint_, 1);
    toggle_ = new QPushButton(bar);
    Style::identify(toggle_, QStringLiteral("api-requests-toggle"));
    connect(toggle_, &QPushButton::clicked, this, [this] { model_->aufzeichnungUmschalten(); });
    recording->addWidget(toggle_);
    v->addLayout(recording);
    recordingError_ = new QWidget(bar);
    recordingError_->setObjectName(QStringLiteral("api-requests-recording-error"));
    {
        const QColor orange = Style::color(SemanticColor::systemOrange, bar->palette());
        auto* h = new QHBoxLayout(recordingError_);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto* icon = new QLabel(recordingError_);
        icon->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", orange, 12));
        h->addWidget(icon);
        recordingErrorText_ = Style::label(QString(), 12, SemanticColor::systemOrange, recordingError_);
        recordingErrorText_->setObjectName(QStringLiteral("api-requests-recording-error-text"));
        // The failure text comes from outside the interface's own strings, so it is shown
        // literally and not scanned for markup.
        recordingErrorText_->setTextFormat(Qt::PlainText);
        h->addWidget(recordingErrorText_, 1);
    }
    recordingError_->hide();
    v->addWidget(recordingError_);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    search_ = new QLineEdit(bar);
    Style::identify(search_, QStringLiteral("api-requests-search"));
    search_->setPlaceholderText(tr("Search question, answer, session, client"));
    search_->setMaximumWidth(320);
    // Enough for the start of its placeholder and a word typed into it.
    search_->setMinimumWidth(150);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setSearch(text.toStdString()); });
    filters->addWidget(search_, 1);
    endpoint_ = new QComboBox(bar);
    Style::identify(endpoint_, QStringLiteral("api-requests-endpoint"));
    // The stored value, not the shown title, is what the filter uses. Titles can therefore be
    // translated freely; the values "all" and "document" get their wording here.
    for (const auto& [title, value] : endpointOptions) {
        QString shown = title;
        if (value == "all") shown = tr("All endpoints");
        if (value == "document") shown = tr("Document processing");
        endpoint_->addItem(shown, q(value));
    }
    endpoint_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected after the items are in. Adding the first item moves the current index from -1 to
    // 0, which would otherwise already set a filter in the model.
    connect(endpoint_, &QComboBox::currentIndexChanged, this,
            [this](int index) { model_->setEndpoint(endpoint_->itemData(index).toString().toStdString()); });
    filters->addWidget(endpoint_);
    period_ = new QComboBox(bar);
    Style::identify(period_, QStringLiteral("api-requests-period"));
    for (auto period : APIRequestsRules::periods())
        period_->addItem(q(APIRequestsRules::title(period)), static_cast<int>(period));
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected only after filling, for the same reason as the endpoint box. The item data carries
    // the period as an int and is cast back here.
    connect(period_, &QComboBox::currentIndexChanged, this, [this](int index) {
        model_->setPeriod(static_cast<APIRequestsRules::Period>(period_->itemData(index).toInt()));
    });
    filters->addWidget(period_);
    errorsOnly_ = new QCheckBox(tr("Errors only"), bar);
    Style::identify(errorsOnly_, QStringLiteral("api-requests-errors-only"));
    // Also fires when follow sets the box, but only if its state really changes, and then with the
    // value the model already holds.
    connect(errorsOnly_, &QCheckBox::toggled, this, [this](bool on) { model_->setErrorsOnly(on); });
    filters->addWidget(errorsOnly_);
    threads_ = new QCheckBox(tr("Threads"), bar);
    Style::identify(threads_, QStringLiteral("api-requests-threads"));
    threads_->setToolTip(tr("Group requests by the session the client sent"));
    connect(threads_, &QCheckBox::toggled, this, [this](bool on) { model_->setGroupBySession(on); });
    filters->addWidget(threads_);
    filters->addStretch();
    v->addLayout(filters);
    // The counts and the buttons on a line of their own: in one line with the filters they
    // do not fit the detail area of the default window.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(10);
    count_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, bar, false);
    count_->setObjectName(QStringLiteral("api-requests-count"));
    summary->addWidget(count_);
    running_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, bar, false);
    running_->setObjectName(QStringLiteral("api-requests-running"));
    summary->addWidget(running_);
    errors_ = new QToolButton(bar);
    Style::identify(errors_, QStringLiteral("api-requests-errors"));
    errors_->setAutoRaise(true);
    errors_->setFont(Style::font(11));
    errors_->setToolTip(tr("Show only the errors"));
    Style::tint(errors_, Style::color(SemanticColor::systemRed));
    // Works as a switch: the first click limits the table to errors, the next lifts the limit
    // again.
    connect(errors_, &QToolButton::clicked, this, [this] { model_->setErrorsOnly(!model_->errorsOnly()); });
    summary->addWidget(errors_);
    summary->addStretch();
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    trace_ = new QPushButton(Symbols::icon("waveform.path.ecg", secondary, 14), tr("Trace"), bar);
    Style::identify(trace_, QStringLiteral("api-requests-open-trace"));
    trace_->setToolTip(tr("Open the answer trace of the selected request (or double-click the row)"));
    // Uses the selection held by the model, not the table's, so it does not depend on the two
    // having been synchronised.
    connect(trace_, &QPushButton::clicked, this, [this] { openTrace(model_->selection()); });
    summary->addWidget(trace_);
    export_ = new QPushButton(Symbols::icon("square.and.arrow.up", secondary, 14), tr("Export JSON …"), bar);
    Style::identify(export_, QStringLiteral("api-requests-export"));
    connect(export_, &QPushButton::clicked, this, &APIRequestsView::exportJSON);
    summary->addWidget(export_);
    clear_ = new QPushButton(Symbols::icon("trash", Style::color(SemanticColor::systemRed), 14), tr("Clear …"), bar);
    Style::identify(clear_, QStringLiteral("api-requests-clear"));
    connect(clear_, &QPushButton::clicked, this, &APIRequestsView::askToClear);
    summary->addWidget(clear_);
    v->addLayout(summary);

    note_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, bar);
    note_->setObjectName(QStringLiteral("api-requests-note"));
    v->addWidget(note_);
    return bar;
}

// The records are loaded when the view first becomes visible, so a view that is created but never
// shown costs no load. Showing it again later does not reload.
void APIRequestsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadedOnce_) return;
    // Set before the reload, so that another show event during it cannot start a second one.
    loadedOnce_ = true;
    model_->reload();
}

// Watches two objects: the table's viewport for resizing, which refits the columns, and the view
// itself for its project. Both events are only observed, and the base class decides what is passed
// on.
bool APIRequestsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
    // The event type is tested before the cast, which is valid for this type alone.
    if (watched == this && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "projectId") {
        const std::string id = property("projectId").toString().toStdString();
        // An empty or removed property is ignored, and the view stays with its present project.
        if (!id.empty()) model_->setProjectId(id);
    }
    return QWidget::eventFilter(watched, event);
}

// Runs once from the constructor and then on each change of the model. Writing to a control can
// emit its signal and call a model setter, but with the value just read from the model. The table
// comes last because the selection and the details depend on it or on the selection.
void APIRequestsView::follow() {
    const bool on = model_->aufzeichnung();
    dot_->setPixmap(dotPixmap(Style::color(on ? SemanticColor::systemGreen : SemanticColor::systemRed)));
    stateLabel_->setText(on ? tr("Recording on") : tr("Recording off"));
    hint_->setText(q(model_->aufzeichnungsHinweis()));
    toggle_->setText(on ? tr("Turn off") : tr("Turn on"));
    // A null pointer means that there is no failure, and the warning row disappears.
    const std::string* failure = model_->recordingFailure();
    recordingError_->setVisible(failure != nullptr);
    recordingErrorText_->setText(failure ? q(*failure) : QString());

    const auto filtered = model_->filtered();
    // Written only when it differs. Setting the same text would still move the cursor to the end
    // and disturb someone editing in the middle of a search word.
    if (search_->text().toStdString() != model_->search()) search_->setText(q(model_->search()));
    // Matches by stored value. If no item carries the model's endpoint, the box keeps its current
    // entry.
    for (int i = 0; i < endpoint_->count(); ++i)
        if (endpoint_->itemData(i).toString().toStdString() == model_->endpoint()) endpoint_->setCurrentIndex(i);
    for (int i = 0; i < period_->count(); ++i)
        if (period_->itemData(i).toInt() == static_cast<int>(model_->period())) period_->setCurrentIndex(i);
    errorsOnly_->setChecked(model_->errorsOnly());
    threads_->setChecked(model_->groupBySession());
    // One filtering per change: the counters and the rows all read it.
    std::size_t runningCount = 0;
    std::size_t errorCount = 0;
    for (const auto& r : filtered) {
        // Status 0 means that the answer is still being written, so it counts as running.
        if (r.status == 0) ++runningCount;
        if (APIRequestsRules::isError(r.status)) ++errorCount;
    }
    const auto all = static_cast<long long>(model_->records().size());
    // The noun follows the total, not the filtered number, so "1 of 12 requests" keeps the plural.
    count_->setText(takesSingular(all) ? tr("%1 of %2 request").arg(filtered.size()).arg(all)
                                       : tr("%1 of %2 requests").arg(filtered.size()).arg(all));
    running_->setVisible(runningCount > 0);
    running_->setText(tr("%1 running").arg(runningCount));
    errors_->setVisible(errorCount > 0);
    errors_->setText(takesSingular(static_cast<long long>(errorCount)) ? tr("%1 error").arg(errorCount)
                                                                       : tr("%1 errors").arg(errorCount));
    trace_->setEnabled(model_->selectedHasTrace());
    // Export depends on what passes the filters, clearing on whether there is any record at all.
    // With a search that finds nothing, export is off while clearing stays possible.
    export_->setEnabled(!filtered.empty());
    clear_->setEnabled(!model_->records().empty());
    note_->setVisible(model_->exportNote().has_value());
    note_->setText(q(model_->exportNote().value_or("")));

    // The choice looks at the records, not at the filtered ones. Before loading ends the spinner
    // shows; a loaded but empty log shows the notice; a log whose records are all filtered out
    // still shows the table, just without rows.
    if (!model_->loaded()) {
        content_->setCurrentWidget(spinnerPage_);
    } else if (model_->records().empty()) {
        const QString description =
            on ? tr("Requests appear here with their answer, timing and trace as soon as one arrives.")
               : tr("Recording is off \u2013 turn it on above to see new requests here.");
        // emptyState_ holds nothing but the widget made below, so the cast is valid, and a null
        // pointer stays null. The notice is rebuilt only when its text changes, that is when
        // recording is switched on or off.
        auto* current = static_cast<ContentUnavailableView*>(emptyState_);
        if (!current || current->description() != description) {
            if (emptyState_) Style::discard(emptyState_);
            emptyState_ = new ContentUnavailableView(tr("No recorded requests"), "network", description, emptyPage_);
            emptyState_->setObjectName(QStringLiteral("api-requests-empty"));
            emptyPage_->layout()->addWidget(emptyState_);
        }
        content_->setCurrentWidget(emptyPage_);
    } else {
        content_->setCurrentWidget(splitter_);
    }
    // The rows must be in place before syncSelection looks for the selected ids among them.
    fillTable(filtered);
    syncSelection();
    followDetail();
}

// Rebuilds the table from scratch when the rows differ from those shown last, and carries the
// expanded groups over by id. It runs in two passes: first all items are added to the model, then
// running rows receive their widgets, which need an index that is already part of the model.
void APIRequestsView::fillTable(const std::vector<APIRequestRecord>& filtered) {
    auto rows = APIRequestsRules::rows(filtered, model_->groupBySession(), model_->locale());
    // Unchanged rows are left as they are. A rebuild would restart the busy bars and replace a
    // stop button that the user may be about to press.
    if (rows == shownRows_ && items_->rowCount() == static_cast<int>(rows.size())) return;
    filling_ = true;
    // Collected before the rows are removed, since the view forgets which ones were expanded along
    // with them. Only top-level rows can have children, so only they are asked.
    std::set<std::string> expanded;
    for (int r = 0; r < items_->rowCount(); ++r) {
        const QModelIndex index = items_->index(r, 0);
        if (table_->isExpanded(index)) expanded.insert(index.data(idRole).toString().toStdString());
    }
    items_->removeRows(0, items_->rowCount());
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    // Pairs an item's index with the row it came from. The pointer leads into rows or into a row's
    // children, so neither may be changed until the second pass is done.
    struct Pending {
        QModelIndex index;
        const APIRequestsViewModel::Row* row;
    };
    std::vector<Pending> pending;
    // Makes one item per column. The items have no owner until appendRow hands them to the model.
    auto makeItems = [&](const APIRequestsViewModel::Row& row) {
        QList<QStandardItem*> cells;
        // In the order of Column. Status and trace start empty because they get an icon, a number
        // or a widget further down.
        const QString texts[Column::count] = {timeText(row),   q(row.thread), q(row.endpoint), q(row.model),
                                              q(row.question), q(row.answer), q(row.duration), q(row.tokens),
                                              q(row.cost),     q(row.hits),   QString(),       QString()};
        for (int c = 0; c < Column::count; ++c) {
            auto* item = new QStandardItem(texts[c]);
            item->setData(q(row.id), idRole);
            item->setData(q(row.id), Style::AccessibilityIdRole);
            item->setEditable(false);
            cells.append(item);
        }
        if (row.children) cells[Column::time]->setForeground(secondary);
        // Groups carry no trace of their own, so their cell gets neither icon nor role.
        if (!row.children && row.record) {
            const bool hasTrace = row.record->hasTrace;
            auto* traceCell = cells[Column::trace];
            traceCell->setIcon(traceIcon(hasTrace));
            traceCell->setToolTip(hasTrace ? tr("Open the answer trace")
                                           : tr("No trace \u2013 the request ended before a prompt was built."));
            traceCell->setData(QStringLiteral("api-request-trace"), Style::AccessibilityIdRole);
            traceCell->setData(hasTrace, traceRole);
        }
        // The progress bar is laid over this cell later; text left beneath it could show through.
        if (row.status == 0 && !row.children) cells[Column::answer]->setText(QString());
        // These two codes get an icon and a tooltip instead of a number: 499 for a request that
        // was stopped, 1 for one without an answer because the app was quit. For 499 the tooltip
        // further separates a client that closed the connection from a stop by the user.
        if (row.status && (*row.status == 499 || *row.status == 1)) {
            // Icons and tooltips as item data: thousands of rows would not bear a widget each.
            const bool stopped = *row.status == 499;
            cells[Column::status]->setIcon(stoppedIcon(stopped));
            cells[Column::status]->setToolTip(!stopped ? tr("No answer arrived \u2013 the app was quit.")
                                              : row.record && APIRequestsRules::leftByClient(*row.record)
                                                  ? tr("The client closed the connection before the answer.")
                                                  : tr("Stopped by the user."));
        } else if (row.status && *row.status == 0) {
            // The running row's spinner and stop button are its cell's widget.
        } else if (row.status) {
            cells[Column::status]->setText(QString::number(*row.status));
            cells[Column::status]->setForeground(
                Style::color(*row.status == 200 ? SemanticColor::systemGreen : SemanticColor::systemRed));
        }
        return cells;
    };
    for (const auto& row : rows) {
        auto cells = makeItems(row);
        // Has to happen before the index is read on the next line: an item outside a model has no
        // valid index.
        items_->appendRow(cells);
        pending.push_back({cells[0]->index(), &row});
        if (row.children) {
            for (const auto& child : *row.children) {
                auto childCells = makeItems(child);
                // In a tree model the children hang on the item in column 0; attached to another
                // column they would not appear beneath the row.
                cells[0]->appendRow(childCells);
                pending.push_back({childCells[0]->index(), &child});
            }
        }
    }
    for (const auto& [index, row] : pending) {
        const QModelIndex statusIndex = index.siblingAtColumn(Column::status);
        // The click handler below outlives this loop, so it captures this copy of the id rather
        // than the row pointer.
        const std::string id = row->id;
        // Only a running single request gets widgets. There are few of these at a time, so their
        // cost stays small even in a long log.
        if (row->status && *row->status == 0 && !row->children) {
            // The table takes ownership of an index widget and deletes it when its row is removed,
            // so a refill needs no cleanup of its own.
            table_->setIndexWidget(index.siblingAtColumn(Column::answer), new WirdErzeugtBalken);
            auto* cell = new QWidget;
            cell->setToolTip(tr("The answer is still being written."));
            auto* h = new QHBoxLayout(cell);
            h->setContentsMargins(2, 0, 2, 0);
            h->setSpacing(4);
            auto* spinner = new QProgressBar(cell);
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(16, 8);
            h->addWidget(spinner);
            auto* stop = new QToolButton(cell);
            stop->setAutoRaise(true);
            stop->setIcon(Symbols::icon("stop.circle", secondary, 13));
            Style::identifyIconOnly(stop, q("api-requests-stop-" + id), tr("Stop this answer"));
            connect(stop, &QToolButton::clicked, this, [this, id] { hooks_.stop(id); });
            h->addWidget(stop);
            h->addStretch();
            table_->setIndexWidget(statusIndex, cell);
        }
    }
    // Groups are found again by id, not by position, because new requests may have moved them. A
    // group that was not there before stays collapsed.
    for (int r = 0; r < items_->rowCount(); ++r) {
        const QModelIndex index = items_->index(r, 0);
        if (expanded.count(index.data(idRole).toString().toStdString())) table_->expand(index);
    }
    // Becomes the reference for the comparison at the next call. The pending pointers are no
    // longer used from here on.
    shownRows_ = std::move(rows);
    filling_ = false;
    fitColumns();
}

// The question and the answer take the room the table has; every other column is as wide as
// its widest cell, then as its title where the question and the answer keep a good part of a
// line. Where the table is narrower than
// that, the widest of those columns give way first, down to a common width, before the
// question and the answer go under their least width; only then does the table scroll sideways.
void APIRequestsView::fitColumns() {
    const int available = table_->viewport()->width();
    // Before the first layout the viewport has no width. The resize event that follows calls this
    // again.
    if (available <= 0) return;
    QHeaderView* header = table_->header();
    constexpr int textLeast = 90, padding = 2;
    const auto stretches = [](int c) { return c == Column::question || c == Column::answer; };
    // Three measures for each column: the width its cells need, the width that also shows its
    // title, and the floor it may be cut to. A title measure is never below the cell measure.
    int cells[Column::count], titles[Column::count], least[Column::count];
    // Measured whole: a title shortened at the last fit is shown whole again first.
    for (int c = 0; c < Column::count; ++c) {
        const QVariant whole = items_->headerData(c, Qt::Horizontal, Qt::ToolTipRole);
        // Compared first, so a header that is already whole causes no needless update.
        if (items_->headerData(c, Qt::Horizontal) != whole) items_->setHeaderData(c, Qt::Horizontal, whole);
    }
    for (int c = 0; c < Column::count; ++c) {
        // Through the base class, where the tree view's own measure is public.
        cells[c] = std::max(static_cast<const QAbstractItemView*>(table_)->sizeHintForColumn(c) + padding,
                            header->minimumSectionSize());
        // The larger of the two, so a later test of the width against titles covers both the cells
        // and the title.
        titles[c] = std::max(cells[c], header->sectionSizeHint(c));
        // The question and the answer have a floor of 90 pixels, the others the header's minimum
        // of 20.
        least[c] = stretches(c) ? textLeast : header->minimumSectionSize();
    }
    // The running row's spinner and stop button keep their room.
    least[Column::status] = cells[Column::status];
    int widths[Column::count];
    // A column a few pixels wider than the common width keeps its cells whole: cutting it
    // would save next to nothing and cost letters.
    constexpr int nearlyWhole = 12;
    const auto compactAt = [&](int most) {
        // Stores the widths for a given common width as well as returning their sum, without the
        // question and the answer. With a common width of 100, a column needing 110 keeps 110, as
        // it is within the 12 pixels of tolerance, and one needing 150 is cut to 100. The widths
        // in force are those of the latest call.
        int sum = 0;
        for (int c = 0; c < Column::count; ++c)
            if (!stretches(c)) sum += widths[c] = cells[c] <= most + nearlyWhole ? cells[c] : std::max(least[c], most);
        return sum;
    };
    // What remains for the other columns once the question and the answer have their least width:
    // of 1000 pixels, 820.
    const int budget = available - 2 * textLeast;
    // At the widest cell's measure no column is shortened, so the search below is needed only if
    // that does not fit.
    int most = *std::max_element(std::begin(cells), std::end(cells));
    if (compactAt(most) > budget) {
        int low = header->minimumSectionSize(), high = most;
        // Finds the largest common width whose sum still fits, which works because the sum never
        // falls as the common width grows. The middle is rounded up so that the range shrinks each
        // time: from 4 and 5 it tries 5, whereas rounding down would try 4 for ever. If not even
        // the minimum fits, the minimum is kept and the table becomes wider than its viewport.
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (compactAt(middle) <= budget)
                low = middle;
            else
                high = middle - 1;
        }
        most = low;
    }
    // Calls compactAt once more on purpose: the search may have ended on a trial that was too
    // wide, and this sets the widths for the final value.
    int rest = available - compactAt(most);
    // What the common width leaves of the short columns' room goes to those it shortens.
    for (int c = 0; c < Column::count && rest > 2 * textLeast; ++c)
        if (!stretches(c) && widths[c] < cells[c]) {
            // One pass from left to right gives a shortened column at most one pixel, and it ends
            // once just the 180 pixels for the two text columns remain.
            ++widths[c];
            --rest;
        }
    // Room beyond what the texts need whole, or beyond a good part of a line of each where they
    // are long, goes to the short columns' titles first, the titles that lack least first, so
    // that as many as can show whole.
    constexpr int textRoomy = 140;
    // Each text column claims what its cells need, but no more than 140 here. With 500 left, a
    // question needing 300 and an answer needing 100, the titles may use 500 - 140 - 100 = 260. A
    // negative result leaves the titles as they are.
    int spare = rest - std::min(cells[Column::question], textRoomy) - std::min(cells[Column::answer], textRoomy);
    std::vector<int> byLack;
    // Columns whose cells were cut are left out: they would need the room for their content before
    // their title.
    for (int c = 0; c < Column::count; ++c)
        if (!stretches(c) && widths[c] == cells[c] && titles[c] > widths[c]) byLack.push_back(c);
    // Columns that lack the same amount keep their order from left to right. If titles lack 5, 12
    // and 30 pixels and 20 are spare, the first two become whole and the third gains 3.
    std::stable_sort(byLack.begin(), byLack.end(),
                     [&](int a, int b) { return titles[a] - widths[a] < titles[b] - widths[b]; });
    for (const int c : byLack) {
        if (spare <= 0) break;
        const int grow = std::min(spare, titles[c] - widths[c]);
        widths[c] += grow;
        rest -= grow;
        spare -= grow;
    }
    // The question and the answer share the rest; one that needs less leaves the other more.
    rest = std::max(rest, 2 * textLeast);
    // Starts from equal halves. With 600 to share and an answer needing 120, the question gets
    // 480. With a question needing 150 and an answer needing 400, the question gets 150 and the
    // answer 450. If both need less than half, the first branch applies and the surplus goes to
    // the question.
    int question = rest / 2;
    if (cells[Column::answer] < rest - question)
        question = rest - std::max(cells[Column::answer], textLeast);
    else if (cells[Column::question] < question)
        question = std::max(cells[Column::question], textLeast);
    widths[Column::question] = question;
    // Taken as the remainder, so both widths add up to the shared room exactly, also when an odd
    // number was halved.
    widths[Column::answer] = rest - question;
    // A title its column cannot hold ends in "…" (the header itself would cut it off); the
    // tooltip keeps it whole.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    for (int c = 0; c < Column::count; ++c) {
        header->resizeSection(c, widths[c]);
        // Titles were put back whole at the start, so a column that is wide enough needs nothing
        // further.
        if (widths[c] >= titles[c]) continue;
        const QString whole = items_->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
        // Only the displayed text is shortened. The width left for it excludes the header's
        // margins and is held at 0 or more for very narrow columns.
        items_->setHeaderData(
            c, Qt::Horizontal,
            header->fontMetrics().elidedText(whole, Qt::ElideRight, std::max(0, widths[c] - margins)));
    }
}

// Reads the ids from column 0 of the fully selected rows, group rows included. As a set it can be
// compared directly with the model's selection, whatever the order of selecting.
std::set<std::string> APIRequestsView::tableSelection() const {
    std::set<std::string> ids;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        ids.insert(index.data(idRole).toString().toStdString());
    return ids;
}

// Carries the selection from the model to the table, the opposite way to the selectionChanged
// handler. Ids that the filters currently hide are not marked, yet they stay selected in the model
// because filling_ blocks the way back.
void APIRequestsView::syncSelection() {
    // Ends here in the usual case where the user's own click caused the change, so the table's
    // selection is not touched again.
    if (tableSelection() == model_->selection()) return;
    filling_ = true;
    // The selection stays by id.
    QItemSelection selection;
    const auto& selected = model_->selection();
    // Visits the children of groups too. It is a std::function because the lambda has to call
    // itself by name.
    std::function<void(const QModelIndex&)> mark = [&](const QModelIndex& parent) {
        for (int r = 0; r < items_->rowCount(parent); ++r) {
            const QModelIndex index = items_->index(r, 0, parent);
            // Marks the row from its first to its last column; a partly selected row would be
            // missing from selectedRows and so from tableSelection.
            if (selected.count(index.data(idRole).toString().toStdString()))
                selection.select(index, index.siblingAtColumn(Column::count - 1));
            mark(index);
        }
    };
    mark({});
    // Clearing and selecting in one step avoids a moment in which nothing is selected.
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    filling_ = false;
}

// Replaces the detail panel when the chosen record differs in content, not just in id, so a
// request that finishes while selected is shown with its answer. An unchanged record keeps the
// panel together with its scroll position.
void APIRequestsView::followDetail() {
    auto record = model_->gewaehlt();
    // The second test makes sure that a panel exists exactly when there is a record, also on the
    // first call, when both records are still empty.
    if (record == shownRecord_ && (detail_ != nullptr) == record.has_value()) return;
    shownRecord_ = record;
    if (detail_) {
        Style::discard(detail_);
        detail_ = nullptr;
    }
    detailHolder_->setVisible(record.has_value());
    if (!record) return;
    // The panel receives this view's hooks, already filled with their defaults, so opening and
    // copying behave the same in both.
    APIRequestDetailPanel::Hooks hooks{hooks_.openFile, hooks_.copy, hooks_.privateFolder};
    detail_ = new APIRequestDetailPanel(*model_, *record, hooks, detailHolder_);
    detailHolder_->layout()->addWidget(detail_);
}

// Asks for a target and leaves the writing to the model. A cancelled dialog changes nothing.
void APIRequestsView::exportJSON() {
    FileChooser::SaveRequest request;
    request.title = tr("Export JSON …");
    request.nameFilter = QStringLiteral("JSON (*.json)");
    request.proposedName = QStringLiteral("api-requests.json");
    auto target = FileChooser::save(this, request);
    if (!target) return;
    model_->exportJSON(*target);
}

// Opens the question without blocking: the function returns at once, and the deletion happens in
// the finished handler. The model's confirm flag is set for as long as the dialog is open.
void APIRequestsView::askToClear() {
    model_->setConfirmClear(true);
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Delete all recorded requests of this knowledge store?"),
                        tr("Delete all recorded requests of this knowledge store?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("api-requests-clear-dialog"));
    box->setInformativeText(tr("Export them first if you want to keep the traces. This cannot be undone."));
    auto* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("api-requests-clear-delete"));
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("api-requests-clear-cancel"));
    // The Enter key therefore cancels; deleting takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    clearDialog_ = box;
    // Runs for each way of closing the dialog, and only a click on "Delete" counts as consent. The
    // box deletes itself after closing, so clearDialog_ is reset here and does not keep a dangling
    // pointer. Pointer and flag are cleared before clearAll, whose changes may already update the
    // view.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const bool confirmed = box->clickedButton() == remove;
        clearDialog_ = nullptr;
        model_->setConfirmClear(false);
        if (confirmed) model_->clearAll();
    });
    box->open();
}

// The model decides which record the ids stand for; without one nothing opens.
void APIRequestsView::openTrace(const std::set<std::string>& ids) {
    if (auto record = model_->traceRecord(ids)) hooks_.openTrace(record->id);
}

// The menu acts on the selected rows and falls back to the row under the pointer only when nothing
// is selected. If the model finds no record with a trace among them, no menu appears at all.
void APIRequestsView::showRowMenu(const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    if (!index.isValid()) return;
    std::set<std::string> ids;
    for (const QModelIndex& selected : table_->selectionModel()->selectedRows())
        ids.insert(selected.data(idRole).toString().toStdString());
    if (ids.empty()) ids.insert(index.siblingAtColumn(0).data(idRole).toString().toStdString());
    auto record = model_->traceRecord(ids);
    if (!record) return;
    QMenu menu(this);
    // Copied before the menu opens, because events are still processed while it is shown and the
    // table may be refilled meanwhile.
    const std::string id = record->id;
    menu.addAction(tr("Open the answer trace"), this, [this, id] { hooks_.openTrace(id); });
    // The position arrives in viewport coordinates, so it is converted through the viewport; the
    // table widget itself would be off by the height of the header.
    menu.exec(table_->viewport()->mapToGlobal(at));
}

// Registers a factory under the view's name, so an instance is created only when one is asked for.
// The project comes from the parent's "projectId" property, and a missing or empty one selects all
// projects. The empty hooks make the constructor use its defaults.
void APIRequestsView::registerView() {
    ViewRegistry::shared().add(QStringLiteral("api-requests"), [](const ViewContext& context) -> QWidget* {
        std::string projectId;
        if (context.parent) projectId = context.parent->property("projectId").toString().toStdString();
        if (projectId.empty()) projectId = std::string(RAGEngine::allProjectsID);
        return new APIRequestsView(std::make_unique<APIRequestsViewModel>(projectId), {}, context.parent);
    });
}

}  // namespace kelvane
