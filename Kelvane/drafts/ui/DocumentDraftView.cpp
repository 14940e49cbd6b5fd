/*
 * Shows one draft as a header, notice bars and three panes side by side: settings, page and
 * conversation. start creates the view-model, build makes the widgets and follow copies the
 * model's state into them, in that order; follow then runs again at every changed signal. Input
 * takes the opposite way, as the widgets' handlers call the model. Since follow runs so often, it
 * compares editable text before writing it and keeps flags for what was already shown. The
 * children refer to the model, so the destructor removes them before it.
 */
#include "Kelvane/drafts/ui/DocumentDraftView.h"

#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/drafts/ui/DraftDocumentPage.h"
#include "Kelvane/drafts/ui/DraftHistoryPage.h"
#include "Kelvane/drafts/ui/DraftSettingsColumn.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/MenuChoice.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int captionSize = 11;
// The widths the side panes get when there is room for them; fitPanes goes below these before the
// page drops under its least width.
constexpr int historyIdeal = 360;
constexpr int settingsIdeal = 290;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* symbolLabel(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, tint, size));
    return label;
}

// The style sheet takes the colour from the palette's link role. A caller can replace the sheet to
// get another colour, as the "Skip all" button does.
QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Style::font(captionSize));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
    return button;
}

}  // namespace

// Opens the target at once. If the environment lacks the draft store or the settings, start
// returns early and model_ stays empty, which is why the event handlers test it.
DocumentDraftView::DocumentDraftView(const Environment& environment, DocumentDraftTarget target, bool eingebettet,
                                     QWidget* parent)
    : QWidget(parent), environment_(environment) {
    start(std::move(target), eingebettet);
}

// Makes an empty shell without a model. It waits for the properties draftId and projectId, which
// `event` picks up to call start; until then only the outer layout exists.
DocumentDraftView::DocumentDraftView(const Environment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    setObjectName(QStringLiteral("document-draft"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
}

// The order matters: dialogs first, then the focus, then the child widgets, and the view-model
// last. model_ is a member and so would outlive this body, but the base class deletes child
// widgets later still, after the members are gone.
DocumentDraftView::~DocumentDraftView() {
    // The dialogs belong to this widget; they must not report into a view-model that is gone.
    if (exportFrage_) exportFrage_->disconnect(this);
    if (filingQuestion_) filingQuestion_->disconnect(this);
    // Closing a dialog hands the focus back to the editor's fields, whose handlers reach the
    // view-model: close it while the view-model is still there.
    if (nachzugQuestion_) {
        // Disconnected before it is deleted, so its finished handler cannot answer the offer on
        // the user's behalf.
        nachzugQuestion_->disconnect(this);
        delete nachzugQuestion_.data();
    }
    // Likewise the focus: taken away now, not while the widget base is torn down.
    if (QWidget* fokus = QApplication::focusWidget(); fokus && isAncestorOf(fokus)) fokus->clearFocus();
    // The pages hold on to the view-model. They go now, while it still exists: the base class
    // would delete them after it, and closing the window first moves the focus out of the
    // instruction field, which the input area reports to the model.
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // A model request still running finishes in the view-model, which stores its answer in the
    // draft and then goes: closing the editor or choosing another item does not lose the answer.
    if (model_ && model_->laeuft()) {
        // release ends this view's ownership, and from here the view-model deletes itself at the
        // first changed signal that finds it idle. It is its own connection context, so the
        // connection goes with it, and deleteLater is used because the call comes from within its
        // own signal.
        DocumentDraftViewModel* running = model_.release();
        QObject::connect(running, &DocumentDraftViewModel::changed, running, [running] {
            if (!running->laeuft()) running->deleteLater();
        });
    }
}

// Takes effect once: with a model present, or without the store or the settings, the call does
// nothing. A view therefore stays with its first draft.
void DocumentDraftView::start(DocumentDraftTarget target, bool eingebettet) {
    if (model_ || !environment_.drafts || !environment_.settings) return;
    setObjectName(QStringLiteral("document-draft"));
    // A copy, so filling the gaps below leaves environment_ as it was. Services the caller
    // supplied are kept; only a missing clipboard or file chooser is replaced by this view's own.
    auto services = environment_.services;
    if (!services.clipboard) services.clipboard = &clipboard_;
    if (!services.targetChoice)
        services.targetChoice = [this](const QString& nameFilter, const QString& proposedName) {
            FileChooser::SaveRequest request;
            request.nameFilter = nameFilter;
            request.proposedName = proposedName;
            return FileChooser::save(this, request);
        };
    model_ = std::make_unique<DocumentDraftViewModel>(*environment_.drafts, *environment_.settings, std::move(target),
                                                      eingebettet, std::move(services));
    // Only a window of its own gets a minimum size; an embedded view has to fit into the space its
    // host gives it.
    if (!eingebettet) setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    build();
    // Connected after build, because follow uses the widgets made there. The direct call below it
    // fills them for the first time without waiting for a change.
    connect(model_.get(), &DocumentDraftViewModel::changed, this, &DocumentDraftView::follow);
    follow();
    // When start is triggered by properties, the view may already be on screen and its first
    // showEvent past. Loading then happens here; otherwise showEvent does it, and shownOnce_ keeps
    // it to one time.
    if (isVisible() && !shownOnce_) {
        shownOnce_ = true;
        model_->laden();
    }
}

bool DocumentDraftView::event(QEvent* event) {
    if (event->type() == QEvent::DynamicPropertyChange && !model_) {
        const auto name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        // The two properties arrive one at a time and in either order. The first finds the other
        // still empty and does nothing; the second starts the view. Once a model exists, later
        // changes to them are ignored.
        if (name == "draftId" || name == "projectId") {
            const QString draftId = property("draftId").toString();
            const QString projectId = property("projectId").toString();
            if (!draftId.isEmpty() && !projectId.isEmpty())
                start(DocumentDraftTarget{draftId.toStdString(), projectId.toStdString()}, true);
        }
    }
    return QWidget::event(event);
}

void DocumentDraftView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loading waits for the first showing. Hiding and showing the view again does not load a
    // second time, nor does a view without a model use up its one chance.
    if (model_ && !shownOnce_) {
        shownOnce_ = true;
        model_->laden();
    }
}

void DocumentDraftView::closeEvent(QCloseEvent* event) {
    // A new document closed as it was opened leaves no empty draft behind in the sidebar.
    if (model_ && !model_->eingebettet()) model_->discardUntouched();
    QWidget::closeEvent(event);
}

void DocumentDraftView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Runs whenever the view disappears, also when another item takes its place. For a window
    // being closed it comes after closeEvent, so discardUntouched has had its turn by then.
    if (model_) model_->sichern(true);
}

// ---- Frame ----

void DocumentDraftView::build() {
    // The constructor without a target has already made the layout; the one with a target leaves
    // it to this place. A widget can have only one layout.
    if (!root_) {
        root_ = new QVBoxLayout(this);
        root_->setContentsMargins(0, 0, 0, 0);
        root_->setSpacing(0);
    }
    root_->addWidget(buildHeader());
    root_->addWidget(Style::divider(this));
    unsaved_ = new QLabel(this);
    unsaved_->setObjectName(QStringLiteral("draft-unsaved"));
    unsaved_->setWordWrap(true);
    unsaved_->setContentsMargins(20, 6, 20, 6);
    Style::tint(unsaved_, Style::color(SemanticColor::systemRed));
    unsaved_->hide();
    root_->addWidget(unsaved_);
    root_->addWidget(buildModelBars());

    work_ = new QSplitter(Qt::Horizontal, this);
    work_->setObjectName(QStringLiteral("draft-work-area"));
    // Keeps the user from dragging a pane down to nothing, so whether a side pane shows is decided
    // in fitPanes alone.
    work_->setChildrenCollapsible(false);
    // The panes' least widths do not reach up to the window: where they do not fit, a pane
    // gives way (`fitPanes`) instead of pushing the editor wider than the main window's detail.
    work_->setMinimumWidth(pageLeastWidth);
    settingsPane_ = new DraftSettingsColumn(*model_, work_);
    settingsPane_->setMaximumWidth(380);
    // The three panes' least widths together fit a window of 940 (the program's default
    // width): squeezed below them, the splitter would lay the conversation over the page.
    page_ = new DraftDocumentPage(*model_, buildQuestionArea(), work_);
    page_->setMinimumWidth(pageLeastWidth);
    history_ = new DraftHistoryPage(*model_, work_);
    history_->setMinimumWidth(historyLeastWidth);
    work_->addWidget(settingsPane_);
    work_->addWidget(page_);
    work_->addWidget(history_);
    // Only the page grows when the window does; the side panes keep their widths.
    work_->setStretchFactor(0, 0);
    work_->setStretchFactor(1, 1);
    work_->setStretchFactor(2, 0);
    // Starting proportions only: the splitter scales them to the width it really has.
    work_->setSizes({settingsIdeal, 620, historyIdeal});
    history_->setVisible(false);
    root_->addWidget(work_, 1);
    missing_ = Style::label(tr("This draft no longer exists."), 13, SemanticColor::secondaryLabel, this);
    missing_->setObjectName(QStringLiteral("draft-missing"));
    missing_->setAlignment(Qt::AlignCenter);
    missing_->setVisible(false);
    // Shares the place of the work area with the same stretch. follow hides one when it shows the
    // other.
    root_->addWidget(missing_, 1);

    // Files dropped anywhere on the work area; the children take none of their own.
    work_->setAcceptDrops(true);
    work_->installEventFilter(this);
    // Kept out of the layout because it lies on top of the splitter; its geometry is therefore set
    // by hand, in eventFilter and in follow.
    dropFrame_ = new QFrame(this);
    dropFrame_->setObjectName(QStringLiteral("draft-drop-frame"));
    // The frame appears in the middle of a drag, right under the pointer. It must not become the
    // widget that is hit there.
    dropFrame_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor accent = Style::color(SemanticColor::accent);
    dropFrame_->setStyleSheet(QStringLiteral("#draft-drop-frame { background: transparent; border: 2px dashed "
                                             "rgb(%1,%2,%3); border-radius: 8px; }")
                                  .arg(accent.red())
                                  .arg(accent.green())
                                  .arg(accent.blue()));
    dropFrame_->hide();
}

// The result tells the drop handler whether to accept: false without a model, otherwise whatever
// the model says about the URLs.
bool DocumentDraftView::nimmAn(const QMimeData& data) {
    return model_ && model_->nimmAn(data.urls());
}

// Serves two watched objects: the answer field, for its focus, and the splitter, for drags and
// geometry. Everything else, and every event not used up here, goes on to the base class.
bool DocumentDraftView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == antwort_ && model_) {
        // The model's focus target follows where the user puts the focus.
        if (event->type() == QEvent::FocusIn) {
            // Set before the model is told, so that a follow started by setFokus finds the request
            // already met and does not ask for the focus again.
            answerFocusTaken_ = true;
            model_->setFokus(DocumentDraftViewModel::Fokusziel::frageantwort);
        } else if (event->type() == QEvent::FocusOut &&
                   model_->fokus() == DocumentDraftViewModel::Fokusziel::frageantwort) {
            model_->setFokus(std::nullopt);
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != work_ || !model_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            const auto urls = drag->mimeData()->urls();
            // One local file among the URLs is enough. A dragged web link has none and is refused,
            // and returning true ends the matter so the splitter does not judge it again.
            const bool datei = std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
            if (!datei) {
                drag->ignore();
                return true;
            }
            drag->acceptProposedAction();
            // Makes the model report a drop target, which follow turns into the dashed frame.
            model_->setAnhangZiel(true);
            return true;
        }
        // Moves need no second look at the data, since it was checked when the drag entered.
        case QEvent::DragMove: static_cast<QDragMoveEvent*>(event)->acceptProposedAction(); return true;
        case QEvent::DragLeave: model_->setAnhangZiel(false); return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // A drop is not followed by a leave event, so the mark has to be taken back here as
            // well.
            model_->setAnhangZiel(false);
            if (nimmAn(*drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        case QEvent::Resize:
        // Keeps the overlay on the splitter. The event is not consumed, because the splitter still
        // has to lay out its panes.
        case QEvent::Move: dropFrame_->setGeometry(work_->geometry()); break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* DocumentDraftView::buildHeader() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("draft-header"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    toggle_ = new QToolButton(bar);
    toggle_->setAutoRaise(true);
    toggle_->setIcon(Symbols::icon("sidebar.left", Style::color(SemanticColor::secondaryLabel), 16));
    Style::identifyIconOnly(toggle_, QStringLiteral("draft-toggle-settings"), tr("Show settings"));
    connect(toggle_, &QToolButton::clicked, this, [this] { toggleSettings(); });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);

    title_ = new QLineEdit(bar);
    title_->setObjectName(QStringLiteral("draft-title"));
    title_->setAccessibleName(tr("Title"));
    title_->setPlaceholderText(tr("Title"));
    title_->setFrame(false);
    QFont titleFont = Style::font(17);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setMinimumWidth(200);
    // textEdited fires for typing only, not for setText, so a title written by follow does not
    // come back to the model as an edit.
    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setTitel(text.toStdString()); });
    connect(title_, &QLineEdit::returnPressed, this, [this] { model_->sichern(false); });
    row->addWidget(title_, 1);

    notice_ = new QLabel(bar);
    notice_->setObjectName(QStringLiteral("draft-notice"));
    notice_->setFont(Style::font(captionSize));
    QPalette secondary = notice_->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    notice_->setPalette(secondary);
    // The notice keeps the width its text asks for, and the title, which has the stretch, takes
    // the rest of the row.
    notice_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(notice_);

    check_ = new QPushButton(tr("Check document"), bar);
    check_->setObjectName(QStringLiteral("draft-check-document"));
    check_->setIcon(Symbols::icon("checklist", Style::color(SemanticColor::label), 14));
    connect(check_, &QPushButton::clicked, this, [this] { model_->pruefeJetzt(model_->checklistItems()); });
    row->addWidget(check_);
    checking_ = new QProgressBar(bar);
    checking_->setObjectName(QStringLiteral("draft-check-running"));
    // An empty range turns the bar into a busy indicator without a percentage. follow shows it in
    // place of the button while a check runs.
    checking_->setRange(0, 0);
    checking_->setTextVisible(false);
    checking_->setFixedWidth(60);
    checking_->setVisible(false);
    row->addWidget(checking_);

    export_ = new QToolButton(bar);
    export_->setObjectName(QStringLiteral("draft-export"));
    export_->setText(tr("Export"));
    export_->setIcon(Symbols::icon("square.and.arrow.up", Style::color(SemanticColor::label), 14));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    export_->setAutoRaise(true);
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(export_);
    menu->setObjectName(QStringLiteral("draft-export-menu"));
    // Generic in the action, so that each entry can pass its own lambda. The object name
    // identifies the entry independently of its translated text.
    auto add = [&](const QString& text, const QString& name, auto action) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        // The exports open a file chooser: after the menu's click.
        onChosen(a, this, action);
        return a;
    };
    add(tr("Copy as Formatted Text"), QStringLiteral("draft-copy"), [this] { model_->copyToClipboard(); });
    menu->addSeparator();
    add(tr("Export as Word (.docx)…"), QStringLiteral("draft-export-docx"),
        [this] { model_->frageDannExportiere(DraftExport::Format::docx); });
    add(tr("Export as PDF…"), QStringLiteral("draft-export-pdf"),
        [this] { model_->frageDannExportiere(DraftExport::Format::pdf); });
    add(tr("Export as Markdown…"), QStringLiteral("draft-export-markdown"),
        [this] { model_->frageDannExportiere(DraftExport::Format::markdown); });
    menu->addSeparator();
    add(tr("File in the Document Store…"), QStringLiteral("draft-file-away"),
        [this] { model_->setFragtVorAblage(true); });
    export_->setMenu(menu);
    row->addWidget(export_);
    return bar;
}

// Builds one bar for a model that cannot be used and one for a doubtful model. Both start hidden;
// follow shows at most one of them, as the suitability has a single kind, and supplies the text.
QWidget* DocumentDraftView::buildModelBars() {
    auto* bars = new QWidget(this);
    auto* column = new QVBoxLayout(bars);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QColor orange = Style::color(SemanticColor::systemOrange);
    blocked_ = new QWidget(bars);
    blocked_->setObjectName(QStringLiteral("draft-model-blocked"));
    // Without this a child widget does not paint its palette's window colour, and the tint set
    // below would not show.
    blocked_->setAutoFillBackground(true);
    QPalette tinted = blocked_->palette();
    QColor background = orange;
    background.setAlphaF(0.10);
    tinted.setColor(QPalette::Window, background);
    blocked_->setPalette(tinted);
    auto* row = new QHBoxLayout(blocked_);
    row->setContentsMargins(20, 7, 20, 7);
    row->setSpacing(8);
    row->addWidget(symbolLabel("exclamationmark.octagon", orange, captionSize + 1, blocked_));
    blockedText_ = new QLabel(blocked_);
    blockedText_->setFont(Style::font(captionSize));
    blockedText_->setWordWrap(true);
    QPalette orangeText = blockedText_->palette();
    orangeText.setColor(QPalette::WindowText, orange);
    blockedText_->setPalette(orangeText);
    row->addWidget(blockedText_, 1);
    auto* choose = linkButton(tr("Choose a Model…"), blocked_);
    choose->setObjectName(QStringLiteral("draft-choose-model"));
    connect(choose, &QPushButton::clicked, this, [this] { model_->showSettings(); });
    row->addWidget(choose);
    row->addStretch(1);
    column->addWidget(blocked_);

    const QColor grey = Style::color(SemanticColor::secondaryLabel);
    warning_ = new QWidget(bars);
    warning_->setObjectName(QStringLiteral("draft-model-warning"));
    warning_->setAutoFillBackground(true);
    QPalette greyed = warning_->palette();
    QColor greyBackground = grey;
    greyBackground.setAlphaF(0.08);
    greyed.setColor(QPalette::Window, greyBackground);
    warning_->setPalette(greyed);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(20, 6, 20, 6);
    warningRow->setSpacing(6);
    warningRow->addWidget(symbolLabel("exclamationmark.triangle", grey, captionSize + 1, warning_));
    warningText_ = new QLabel(warning_);
    warningText_->setFont(Style::font(captionSize));
    warningText_->setWordWrap(true);
    QPalette greyText = warningText_->palette();
    greyText.setColor(QPalette::WindowText, grey);
    warningText_->setPalette(greyText);
    warningRow->addWidget(warningText_, 1);
    column->addWidget(warning_);
    blocked_->setVisible(false);
    warning_->setVisible(false);
    return bars;
}

QWidget* DocumentDraftView::buildQuestionArea() {
    frageBereich_ = new QWidget(this);
    frageBereich_->setObjectName(QStringLiteral("draft-question-area"));
    // Makes a plain widget paint the background and border that its style sheet describes.
    frageBereich_->setAttribute(Qt::WA_StyledBackground);
    QColor accent = Style::color(SemanticColor::accent);
    // Copied before the accent is made translucent, so fill and border share a colour but differ
    // in strength. The sheet takes alpha from 0 to 255: 0.06 gives about 15 and 0.25 about 64.
    QColor fill = accent;
    fill.setAlphaF(0.06);
    accent.setAlphaF(0.25);
    frageBereich_->setStyleSheet(
        QStringLiteral("#draft-question-area { background: rgba(%1,%2,%3,%4); border: 1px solid rgba(%5,%6,%7,%8); "
                       "border-radius: 8px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha())
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue())
            .arg(accent.alpha()));
    auto* column = new QVBoxLayout(frageBereich_);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbolLabel("bubble.left.fill", Style::color(SemanticColor::accent), 10, frageBereich_));
    frageText_ = new QLabel(frageBereich_);
    frageText_->setObjectName(QStringLiteral("draft-question-text"));
    QFont medium = Style::font(12);
    medium.setWeight(QFont::Medium);
    frageText_->setFont(medium);
    frageText_->setWordWrap(true);
    header->addWidget(frageText_, 1);
    questionCounter_ = new QLabel(frageBereich_);
    questionCounter_->setObjectName(QStringLiteral("draft-question-counter"));
    questionCounter_->setFont(Style::font(10));
    QPalette secondary = questionCounter_->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    questionCounter_->setPalette(secondary);
    header->addWidget(questionCounter_);
    column->addLayout(header);

    // A widget of its own around the buttons, so the whole row can be hidden without leaving a gap
    // when a question has no ready answers.
    answersRow_ = new QWidget(frageBereich_);
    answersRow_->setObjectName(QStringLiteral("draft-question-ready-answers"));
    answers_ = new QHBoxLayout(answersRow_);
    answers_->setContentsMargins(0, 0, 0, 0);
    answers_->setSpacing(6);
    // This stretch stays the last item for good. followQuestions puts the buttons in front of it
    // and, when it clears the row, stops at one remaining item.
    answers_->addStretch(1);
    column->addWidget(answersRow_);

    auto* answerRow = new QHBoxLayout;
    answerRow->setSpacing(8);
    antwort_ = new QLineEdit(frageBereich_);
    antwort_->setObjectName(QStringLiteral("draft-question-answer"));
    antwort_->setAccessibleName(tr("Answer"));
    antwort_->setFont(Style::font(captionSize));
    // Files dragged over it go to the editor's drop handler.
    antwort_->setAcceptDrops(false);
    connect(antwort_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setFrageAntwort(text.toStdString()); });
    // Sends what the field shows at that moment. With an empty field this is the same call as
    // "Skip" makes, so Return on nothing skips the question.
    connect(antwort_, &QLineEdit::returnPressed, this, [this] { model_->beantworte(antwort_->text().toStdString()); });
    // Lets eventFilter report to the model when the field gains or loses the focus.
    antwort_->installEventFilter(this);
    answerRow->addWidget(antwort_, 1);
    auto* skip = linkButton(tr("Skip"), frageBereich_);
    skip->setObjectName(QStringLiteral("draft-question-skip"));
    connect(skip, &QPushButton::clicked, this, [this] { model_->beantworte(std::string()); });
    answerRow->addWidget(skip);
    auto* skipAll = linkButton(tr("Skip all"), frageBereich_);
    skipAll->setObjectName(QStringLiteral("draft-question-skip-all"));
    skipAll->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(mid); }"));
    connect(skipAll, &QPushButton::clicked, this, [this] { model_->skipAllQuestions(); });
    answerRow->addWidget(skipAll);
    column->addLayout(answerRow);
    frageBereich_->setVisible(false);
    return frageBereich_;
}

// ---- Following the state ----

void DocumentDraftView::follow() {
    // Runs at every change of the model, even a single keystroke, so each step must leave things
    // alone that are already right.
    const auto& m = *model_;
    if (m.draftGone()) {
        work_->setVisible(false);
        missing_->setVisible(true);
        for (QWidget* control : std::initializer_list<QWidget*>{title_, check_, export_, toggle_})
            if (control) control->setEnabled(false);
    }
    // Writing the same text again would move the caret and drop the field's undo steps while the
    // user is typing. The comparison lets only titles from elsewhere through.
    if (title_->text().toStdString() != m.titelText()) {
        title_->setText(q(m.titelText()));
        // A long title set from outside shows from its start, not its end.
        if (!title_->hasFocus()) title_->setCursorPosition(0);
    }
    notice_->setText(m.hinweis() ? q(*m.hinweis()) : QString());
    notice_->setVisible(m.hinweis().has_value());
    const auto unsaved = m.unsavedLine();
    unsaved_->setText(unsaved.value_or(QString()));
    unsaved_->setVisible(unsaved.has_value());
    check_->setVisible(!m.pruefungLaeuft());
    checking_->setVisible(m.pruefungLaeuft());
    check_->setEnabled(m.kannPruefen());
    check_->setToolTip(m.checkHelp());

    using Kind = DraftEngine::ModelSuitability::Kind;
    const auto& eignung = m.eignung();
    blocked_->setVisible(eignung.kind == Kind::blocked);
    warning_->setVisible(eignung.kind == Kind::warning);
    // Fetched once for both bars; the bar that is not shown gets an empty text, so no outdated
    // reason stays in it.
    const QString grund = DocumentDraftViewModel::grundtext(eignung.reason, eignung.tokens);
    blockedText_->setText(eignung.kind == Kind::blocked ? grund : QString());
    warningText_->setText(eignung.kind == Kind::warning ? grund : QString());

    const bool verlauf = m.zeigeVerlauf();
    // True only in the pass where the conversation first appears, not in later ones while it stays
    // open. historyShown_ holds the last state for that comparison.
    const bool begun = verlauf && !historyShown_;
    historyShown_ = verlauf;
    // A conversation just begun is what the writer looks at next.
    if (begun) settingsBeforeConversation_ = false;
    // Must come before the animation, because in a narrow window it decides whether the
    // conversation is visible at all. It also reads the two flags set just above.
    fitPanes();
    if (begun && isVisible() && history_->isVisible()) {
        // In from the trailing edge with a fade.
        auto* fade = new QGraphicsOpacityEffect(history_);
        // The widget owns its effect; setting it to null when the animation ends deletes it and
        // returns to normal painting.
        history_->setGraphicsEffect(fade);
        auto* group = new QParallelAnimationGroup(history_);
        auto* opacity = new QPropertyAnimation(fade, "opacity", group);
        opacity->setDuration(200);
        opacity->setStartValue(0.0);
        opacity->setEndValue(1.0);
        auto* width = new QPropertyAnimation(history_, "maximumWidth", group);
        width->setDuration(200);
        // The pane opens by raising its maximum width from the least to the ideal one. When done
        // the limit is lifted altogether, as otherwise the user could not drag the pane wider than
        // 360.
        width->setStartValue(history_->minimumWidth());
        width->setEndValue(historyIdeal);
        group->addAnimation(opacity);
        group->addAnimation(width);
        connect(group, &QParallelAnimationGroup::finished, history_, [this] {
            history_->setMaximumWidth(QWIDGETSIZE_MAX);
            history_->setGraphicsEffect(nullptr);
        });
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
    dropFrame_->setGeometry(work_->geometry());
    dropFrame_->setVisible(m.anhangZiel());
    if (m.anhangZiel()) dropFrame_->raise();
    followQuestions();
    settingsPane_->follow();
    page_->follow();
    history_->follow();
    followDialogs();
}

void DocumentDraftView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Before start there are no panes to arrange.
    if (model_) fitPanes();
}

namespace {

// The width set by hand and the one the contents need can differ; the pane must satisfy the
// larger. A pane without a set minimum is measured by its contents.
int leastWidth(const QWidget* pane) {
    return std::max(pane->minimumWidth(), pane->minimumSizeHint().width());
}

}  // namespace

// Asks whether both side panes are wanted but do not fit beside the page. It goes by the wishes,
// not by what is visible, so hiding one does not change the answer. If the panes needed, say, 250,
// 350 and 300 with two handles of 5, a width of 900 would be squeezed and 910 would not.
bool DocumentDraftView::squeezed() const {
    return model_->zeigeEinstellungen() && historyShown_ &&
           width() < leastWidth(settingsPane_) + pageLeastWidth + leastWidth(history_) + 2 * work_->handleWidth();
}

// Decides which side panes show and shares out the width. When tight, exactly one of them appears
// and settingsBeforeConversation_ says which; otherwise both follow their own wish. The model's
// setting is not changed, so the hidden pane returns once there is room.
void DocumentDraftView::fitPanes() {
    const bool tight = squeezed();
    const bool showSettings = model_->zeigeEinstellungen() && (!tight || settingsBeforeConversation_);
    const bool showConversation = historyShown_ && (!tight || !settingsBeforeConversation_);
    toggle_->setToolTip(showSettings ? tr("Hide settings") : tr("Show settings"));
    toggle_->setAccessibleName(toggle_->toolTip());
    // With nothing appearing or disappearing, the widths the user dragged are kept and only the
    // page's need is looked at. isVisibleTo also gives the right answer while the window itself is
    // not yet shown.
    if (settingsPane_->isVisibleTo(this) == showSettings && history_->isVisibleTo(this) == showConversation) {
        givePageRoom();
        return;
    }
    settingsPane_->setVisible(showSettings);
    history_->setVisible(showConversation);
    // A pane that came or went: the page keeps what the others leave, the others their ideal
    // widths as far as the page keeps its least (the conversation gives way first).
    const int room =
        width() - (showSettings ? work_->handleWidth() : 0) - (showConversation ? work_->handleWidth() : 0);
    const int spare = room - pageLeastWidth;
    int side = showSettings ? settingsIdeal : 0;
    int conversationWidth = 0;
    // The conversation gets what is left once page and settings have theirs. If the page's least
    // were 400 in a room of 990, 590 would be spare: settings take 290, the conversation 300
    // instead of 360, and the page keeps 400. Neither side pane goes below its own least.
    if (showConversation) conversationWidth = std::max(leastWidth(history_), std::min(spare - side, historyIdeal));
    if (showSettings) side = std::max(leastWidth(settingsPane_), std::min(spare - conversationWidth, settingsIdeal));
    work_->setSizes({side, std::max(room - side - conversationWidth, pageLeastWidth), conversationWidth});
    givePageRoom();
}

void DocumentDraftView::givePageRoom() {
    // A page narrower than a line of a letter leaves a few words a line: the conversation
    // beside it gives way to its least width first (the settings column needs its own).
    QList<int> sizes = work_->sizes();
    // A roomy page needs nothing, and the size check ensures that the indices below exist.
    if (sizes.size() != 3 || sizes[1] >= pageRoomyWidth) return;
    for (const int pane : {2}) {
        QWidget* beside = work_->widget(pane);
        if (!beside->isVisibleTo(this) || sizes[pane] <= 0) continue;
        // Gives no more than the page lacks and no more than the conversation can spare. A page 80
        // short beside a conversation 60 above its least gains 60; the total stays the same.
        const int give = std::min(pageRoomyWidth - sizes[1], sizes[pane] - leastWidth(beside));
        if (give <= 0) continue;
        sizes[pane] -= give;
        sizes[1] += give;
    }
    // Skipped when nothing changed, so the splitter is not laid out again at every call.
    if (sizes != work_->sizes()) work_->setSizes(sizes);
}

void DocumentDraftView::toggleSettings() {
    // Only true while the settings are switched on but compete with the conversation. The click
    // then swaps the two panes and leaves the model's setting untouched.
    if (squeezed()) {
        // Not both fit: the one asked for takes the place; the kept setting still says
        // "beside the page where there is room".
        settingsBeforeConversation_ = !settingsBeforeConversation_;
        fitPanes();
        return;
    }
    // Switching the settings on gives them precedence first, so that in a narrow window they
    // appear in place of the conversation instead of staying hidden after the click.
    if (!model_->zeigeEinstellungen()) settingsBeforeConversation_ = true;
    model_->toggleSettings();
}

// Brings the question area up to date with the first open question. The focus request is handled
// in the same pass, guarded by answerFocusTaken_.
void DocumentDraftView::followQuestions() {
    const auto& m = *model_;
    frageBereich_->setVisible(!m.fragen().empty());
    const bool focusAsked = m.fokus() == DocumentDraftViewModel::Fokusziel::frageantwort;
    // Once the model no longer asks for this field, the flag is reset, so the next request can
    // move the focus again.
    if (!focusAsked) answerFocusTaken_ = false;
    // front below needs at least one question. The area is already hidden at this point, so its
    // old contents do not matter.
    if (m.fragen().empty()) return;
    const auto& frage = m.fragen().front();
    frageText_->setText(q(frage.question.value_or(std::string())));
    questionCounter_->setText(m.questionCounter());
    antwort_->setPlaceholderText(m.questionHint());
    if (antwort_->text().toStdString() != m.frageAntwort()) antwort_->setText(q(m.frageAntwort()));
    // Once per request (the questions appearing, the user going back to them): every later
    // update, a keystroke in the title among them, leaves the focus where the user put it.
    if (focusAsked && !answerFocusTaken_ && isVisible()) {
        // Set before setFocus, because that call leads through eventFilter to the model and
        // possibly back here.
        answerFocusTaken_ = true;
        if (!antwort_->hasFocus()) antwort_->setFocus();
    }
    // The buttons are rebuilt only when the list differs from the one shown; otherwise every
    // update would replace them.
    if (shownAnswers_ != m.vorbelegungen()) {
        shownAnswers_ = m.vorbelegungen();
        while (answers_->count() > 1) {
            QLayoutItem* item = answers_->takeAt(0);
            delete item->widget();
            delete item;
        }
        int index = 0;
        for (const auto& text : shownAnswers_) {
            auto* button = new QPushButton(onControl(q(text)), answersRow_);
            button->setObjectName(QStringLiteral("draft-question-ready-%1").arg(index));
            button->setFont(Style::font(captionSize));
            // The text is captured by value, since shownAnswers_ is overwritten with the next
            // question. The answer sent is the original text, not the label that went through
            // onControl.
            connect(button, &QPushButton::clicked, this, [this, text] { model_->beantworte(text); });
            answers_->insertWidget(index++, button);
        }
    }
    answersRow_->setVisible(!shownAnswers_.empty());
}

// Opens the dialogs the model asks for. Each is kept in a member that also serves as a guard:
// follow runs again while a dialog is up and must not open a second one.
void DocumentDraftView::followDialogs() {
    const auto& m = *model_;
    if (m.fragtVorExport() && !exportFrage_) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Some sections are still unchecked"),
                                    tr("Some sections are still unchecked"), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("draft-export-question"));
        box->setInformativeText(
            tr("The document still contains text the model wrote freely. Check it before you "
               "pass it on."));
        QPushButton* anyway = box->addButton(tr("Export anyway"), QMessageBox::AcceptRole);
        anyway->setObjectName(QStringLiteral("draft-export-anyway"));
        box->addButton(tr("Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("draft-export-cancel"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this,
                [this, box, anyway] { model_->exportConfirmed(box->clickedButton() == anyway); });
        exportFrage_ = box;
        // open returns at once, unlike exec, so follow can finish; the answer arrives later
        // through finished.
        box->open();
    }
    if (m.fragtVorAblage() && !filingQuestion_) {
        auto* box = new QMessageBox(QMessageBox::Question, tr("File this document in the store?"),
                                    tr("File this document in the store?"), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("draft-file-question"));
        box->setInformativeText(
            tr("From then on it is a document like any other: readable, searchable, quotable in "
               "chat. The draft stays – you can keep working on it and file it again."));
        QPushButton* word = box->addButton(tr("File as Word (.docx)"), QMessageBox::AcceptRole);
        word->setObjectName(QStringLiteral("draft-file-docx"));
        QPushButton* pdf = box->addButton(tr("File as PDF"), QMessageBox::AcceptRole);
        pdf->setObjectName(QStringLiteral("draft-file-pdf"));
        box->addButton(tr("Cancel"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("draft-file-cancel"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this, box, word, pdf] {
            const QAbstractButton* clicked = box->clickedButton();
            // Stays empty unless one of the two filing buttons was clicked, so cancelling reaches
            // the model as "no format".
            std::optional<DraftExport::Format> format;
            if (clicked == word) format = DraftExport::Format::docx;
            if (clicked == pdf) format = DraftExport::Format::pdf;
            model_->filingConfirmed(format);
        });
        filingQuestion_ = box;
        box->open();
    }
    // One dialog per offer; a newer offer replaces the one shown.
    const auto& nachzug = m.nachziehen();
    if (nachzugQuestion_ && (!nachzug || nachzug->id != nachzugId_)) {
        QMessageBox* alt = nachzugQuestion_;
        // The member is cleared and the old box disconnected before it closes. Otherwise its
        // finished handler would run discardNachzug and throw away the newer offer that has just
        // arrived.
        nachzugQuestion_ = nullptr;
        alt->disconnect(this);
        alt->close();
    }
    if (nachzug && !nachzugQuestion_) {
        // A copy, because the dialog outlasts this call and the model may hold another offer by
        // then. The handler acts on exactly the offer the user was shown.
        const DocumentDraftViewModel::Nachzug angebot = *nachzug;
        nachzugId_ = angebot.id;
        auto* box = new QMessageBox(QMessageBox::Question, tr("Update this in the document?"),
                                    tr("Update this in the document?"), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("draft-follow-up"));
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(DocumentDraftViewModel::nachzugText(angebot));
        QPushButton* update = box->addButton(DocumentDraftViewModel::nachzugButton(angebot), QMessageBox::AcceptRole);
        update->setObjectName(QStringLiteral("draft-follow-up-update"));
        box->addButton(tr("Leave as is"), QMessageBox::RejectRole)
            ->setObjectName(QStringLiteral("draft-follow-up-leave"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this, box, update, angebot] {
            // Cleared before the model is called, so that a follow triggered by the answer can
            // open the dialog for the next offer.
            nachzugQuestion_ = nullptr;
            if (box->clickedButton() == update)
                model_->nachziehenStarten(angebot);
            else
                model_->discardNachzug();
        });
        nachzugQuestion_ = box;
        box->open();
    }
}

// ---- Registration ----

void DocumentDraftView::registerViews(Environment environment) {
    SceneRegistry::shared().setContent(
        QStringLiteral("document-draft"), [environment](const SceneValue& value) -> QWidget* {
            const auto* target = std::get_if<DocumentDraftTarget>(&value);
            // A scene value of another type yields no window.
            if (!target) return nullptr;
            auto* view = new DocumentDraftView(environment, *target, false);
            // The window is named after the draft once it has a title.
            const auto name = [view] {
                const auto& title = view->model()->titelText();
                view->setWindowTitle(title.empty() ? tr("Document in progress") : QString::fromStdString(title));
            };
            name();
            // The view is the connection's context, so the title is no longer updated once the
            // view is gone.
            connect(view->model(), &DocumentDraftViewModel::changed, view, name);
            // The window is created without a parent, so it has to delete itself when closed.
            view->setAttribute(Qt::WA_DeleteOnClose);
            return view;
        });
    ViewRegistry::shared().add(QStringLiteral("document-draft"), [environment](const ViewContext& context) -> QWidget* {
        // No target is known yet, hence the constructor that waits for the properties. The parent
        // from the context owns the view.
        return new DocumentDraftView(environment, context.parent);
    });
}

}  // namespace kelvane
