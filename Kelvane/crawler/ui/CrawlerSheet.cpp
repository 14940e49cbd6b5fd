/*
 * Shows the crawl dialog as a view of a CrawlerSheetModel that it owns. Input goes to the model
 * through its setters and through start(), stop(), resume() and loadMore(); the model's changed
 * signal brings follow(), which sets texts, visibility and enabled states from the model in one
 * pass. The options form is the exception: it is filled once and afterwards only reports edits. As
 * rows come and go, follow() ends by fitting the options area to the screen or moving the sheet
 * back onto it. registerSheet() supplies the factory that builds model and dialog together.
 */
#include "Kelvane/crawler/ui/CrawlerSheet.h"

#include "Kelvane/crawler/ui/CrawlOptionsForm.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {
namespace {

// Hands back two things: the widget, which the caller can hide or disable as a whole, and through
// the reference its layout, to be filled with the row's controls.
QWidget* row(QWidget* parent, int spacing, QHBoxLayout*& layout) {
    auto* widget = new QWidget(parent);
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// Shortened in the middle to the label's width.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // The full text is kept apart from the shown one, because every shortening has to start from
    // it; text already cut could not grow back in a wider label. The tooltip carries the uncut
    // text.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        updateText();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    // The width is held to at least 1, so a label that has not been laid out yet does not ask for
    // a zero width.
    void updateText() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1))); }
    QString full_;
};

}  // namespace

// The model is moved into model_ before the body runs, since the body already reads its URL text
// and options. Rows are built regardless of state; the follow() at the end decides which of them
// show.
CrawlerSheet::CrawlerSheet(std::unique_ptr<CrawlerSheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("crawler"));
    setWindowTitle(CrawlerSheetModel::title());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // The layout now dictates the dialog's size from its size hint: hiding a row shrinks the
    // sheet, and the user cannot resize it. fitToScreen() relies on this when it changes only the
    // height of the options area.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = Style::label(CrawlerSheetModel::title(), 15, SemanticColor::label, this, false);
    title->setFont(Style::font(15, true));
    layout->addWidget(title);
    auto* explanation = Style::label(CrawlerSheetModel::explanation(), 11, SemanticColor::secondaryLabel, this);
    explanation->setWordWrap(true);
    // The 40 is the left and right margin of 20 each, so the wrapped text fills the sheet exactly
    // and gives the layout a definite width to work from.
    explanation->setFixedWidth(sheetWidth - 40);
    layout->addWidget(explanation);

    url_ = new QLineEdit(this);
    url_->setPlaceholderText(CrawlerSheetModel::placeholder());
    Style::identify(url_, QStringLiteral("crawler-url"));
    url_->setText(model_->urlText());
    layout->addWidget(url_);
    // textEdited reports only the user's typing, unlike textChanged, so the setText() in follow()
    // is not sent back to the model.
    connect(url_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setUrlText(text); });
    connect(url_, &QLineEdit::returnPressed, this, [this] { model_->start(); });

    QHBoxLayout* modeLayout = nullptr;
    mode_ = row(this, 12, modeLayout);
    Style::identify(mode_, QStringLiteral("crawler-mode"));
    singlePage_ = new QRadioButton(QStringLiteral("Only this page"), mode_);
    crawl_ = new QRadioButton(QStringLiteral("Follow links (crawl)"), mode_);
    auto* modes = new QButtonGroup(mode_);
    modes->addButton(singlePage_);
    modes->addButton(crawl_);
    modeLayout->addWidget(singlePage_);
    modeLayout->addWidget(crawl_);
    modeLayout->addStretch();
    layout->addWidget(mode_);
    // A switch between the two buttons emits toggled twice, with false for the one left and true
    // for the one chosen. Only the true one is passed on, so the model gets one mode per switch.
    connect(singlePage_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_->setFetchMode(CrawlerSheetModel::FetchMode::singlePage);
    });
    connect(crawl_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model_->setFetchMode(CrawlerSheetModel::FetchMode::crawl);
    });

    QHBoxLayout* interruptedLayout = nullptr;
    interrupted_ = row(this, 8, interruptedLayout);
    auto* pauseIcon = new QLabel(interrupted_);
    pauseIcon->setPixmap(Symbols::pixmap("pause.circle", Style::color(SemanticColor::secondaryLabel), 12));
    interruptedText_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, interrupted_, false);
    auto* resume = new QPushButton(QStringLiteral("Continue Crawl"), interrupted_);
    Style::identify(resume, QStringLiteral("crawler-resume"));
    // Push buttons in a QDialog are auto-default and would take over Return when focused. Turning
    // that off here, and for Stop and Close below, leaves Return to the button that follow() makes
    // the default.
    resume->setAutoDefault(false);
    interruptedLayout->addWidget(pauseIcon);
    interruptedLayout->addWidget(interruptedText_);
    interruptedLayout->addStretch();
    interruptedLayout->addWidget(resume);
    layout->addWidget(interrupted_);
    connect(resume, &QPushButton::clicked, this, [this] { model_->resume(); });

    // The label over its two choices, so the row stays within the sheet's width.
    existing_ = new QWidget(this);
    auto* existingColumn = new QVBoxLayout(existing_);
    existingColumn->setContentsMargins(0, 0, 0, 0);
    existingColumn->setSpacing(4);
    existingText_ = new QLabel(existing_);
    existingColumn->addWidget(existingText_);
    QHBoxLayout* existingLayout = nullptr;
    existingColumn->addWidget(row(existing_, 12, existingLayout));
    refetch_ = new QRadioButton(QStringLiteral("Re-fetch existing pages"), existing_);
    addOnly_ = new QRadioButton(QStringLiteral("Only add new URLs"), existing_);
    for (QWidget* w :
         {static_cast<QWidget*>(existingText_), static_cast<QWidget*>(refetch_), static_cast<QWidget*>(addOnly_)})
        w->setFont(Style::font(12));
    auto* existingModes = new QButtonGroup(existing_);
    existingModes->addButton(refetch_);
    existingModes->addButton(addOnly_);
    existingLayout->addWidget(refetch_);
    existingLayout->addWidget(addOnly_);
    existingLayout->addStretch();
    layout->addWidget(existing_);
    // Copies the whole options, changes one field and puts them back, so the values set through
    // the form survive a change of mode.
    auto setMode = [this](WebCrawler::ExistingMode mode) {
        auto options = model_->options();
        options.existingMode = mode;
        model_->setOptions(options);
    };
    // setMode is captured by value because the handler outlives the constructor, where the
    // original is a local.
    connect(refetch_, &QRadioButton::toggled, this, [setMode](bool on) {
        if (on) setMode(WebCrawler::ExistingMode::refetch);
    });
    connect(addOnly_, &QRadioButton::toggled, this, [setMode](bool on) {
        if (on) setMode(WebCrawler::ExistingMode::addOnly);
    });

    optionsGroup_ = new QWidget(this);
    auto* groupLayout = new QVBoxLayout(optionsGroup_);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(8);
    optionsToggle_ = new QToolButton(optionsGroup_);
    optionsToggle_->setObjectName(QStringLiteral("crawler-options"));
    optionsToggle_->setText(QStringLiteral("Options"));
    optionsToggle_->setCheckable(true);
    optionsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    optionsToggle_->setArrowType(Qt::RightArrow);
    optionsToggle_->setAutoRaise(true);
    // The options scroll when the screen has no room for them, so the buttons stay on it.
    formScroll_ = new QScrollArea(optionsGroup_);
    formScroll_->setObjectName(QStringLiteral("crawler-options-scroll"));
    formScroll_->setFrameShape(QFrame::NoFrame);
    formScroll_->setWidgetResizable(true);
    formScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_ = new CrawlOptionsForm(formScroll_);
    // The form gets its values only here; follow() does not refill it. The handler for edited is
    // connected further down, after this first filling.
    form_->setOptions(model_->options());
    formScroll_->setWidget(form_);
    formScroll_->setVisible(false);
    groupLayout->addWidget(optionsToggle_);
    groupLayout->addWidget(formScroll_);
    layout->addWidget(optionsGroup_);
    connect(optionsToggle_, &QToolButton::toggled, this, [this](bool on) { setOptionsShown(on); });
    connect(form_, &CrawlOptionsForm::edited, this, [this] {
        auto options = form_->options();
        // The form has no control for existingMode, so its copy still holds the mode from
        // construction. If the sheet opened with refetch and the user chose addOnly, moving the
        // pause slider would bring refetch back without this line.
        options.existingMode = model_->options().existingMode;
        model_->setOptions(options);
    });
    userAgent_ = Style::label(CrawlerSheetModel::userAgentText(), 10, SemanticColor::tertiaryLabel, this, false);
    layout->addWidget(userAgent_);

    progress_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    QHBoxLayout* countsLayout = nullptr;
    auto* counts = row(progress_, 8, countsLayout);
    auto* busy = new QProgressBar(counts);
    // Equal bounds turn the bar into a busy indicator without a percentage.
    busy->setRange(0, 0);
    busy->setFixedWidth(60);
    busy->setTextVisible(false);
    progressText_ = new QLabel(counts);
    progressText_->setObjectName(QStringLiteral("crawler-progress"));
    QFont digits = monospaceFont();
    digits.setPixelSize(11);
    progressText_->setFont(digits);
    countsLayout->addWidget(busy);
    countsLayout->addWidget(progressText_);
    countsLayout->addStretch();
    progressLayout->addWidget(counts);
    auto* current = new ElidedLabel(progress_);
    current->setObjectName(QStringLiteral("crawler-current-url"));
    current->setFont(Style::font(11));
    Style::tint(current, Style::color(SemanticColor::secondaryLabel));
    // The sheet takes its size from the layout, so without a fixed width a long URL could widen
    // it. The fixed width also gives the elision its limit.
    current->setFixedWidth(sheetWidth - 40);
    // follow() casts currentURL_ back to ElidedLabel without a check, so no other kind of label
    // may be stored here.
    currentURL_ = current;
    progressLayout->addWidget(current);
    layout->addWidget(progress_);

    QHBoxLayout* summaryLayout = nullptr;
    summary_ = row(this, 4, summaryLayout);
    auto* check = new QLabel(summary_);
    check->setObjectName(QStringLiteral("crawler-summary-icon"));
    summaryIcon_ = check;
    summaryText_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, summary_);
    summaryText_->setObjectName(QStringLiteral("crawler-summary"));
    summaryText_->setWordWrap(true);
    summaryLayout->addWidget(check, 0, Qt::AlignTop);
    summaryLayout->addWidget(summaryText_, 1);
    layout->addWidget(summary_);

    QHBoxLayout* buttons = nullptr;
    auto* buttonRow = row(this, 8, buttons);
    buttons->addStretch();
    stop_ = new QPushButton(buttonRow);
    Style::identify(stop_, QStringLiteral("crawler-stop"));
    stop_->setAutoDefault(false);
    close_ = new QPushButton(QStringLiteral("Close"), buttonRow);
    close_->setAutoDefault(false);
    loadMore_ = new QPushButton(buttonRow);
    Style::identify(loadMore_, QStringLiteral("crawler-load-more"));
    start_ = new QPushButton(buttonRow);
    Style::identify(start_, QStringLiteral("crawler-start"));
    for (auto* b : {stop_, close_, loadMore_, start_}) buttons->addWidget(b);
    layout->addWidget(buttonRow);
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
    // Although the pointer names QDialog::reject, the call is virtual and lands in
    // CrawlerSheet::reject(), which may refuse to close.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(loadMore_, &QPushButton::clicked, this, [this] { model_->loadMore(); });
    connect(start_, &QPushButton::clicked, this, [this] { model_->start(); });

    // The window's menu does not reach a window-modal sheet: its quit key is handed on to
    // the window's own Quit command.
    auto* quit = new QAction(this);
    quit->setObjectName(QStringLiteral("crawler-quit"));
    quit->setShortcut(KeyMap::shortcut({KeyMap::Modifier::command}, Qt::Key_Q));
    addAction(quit);
    connect(quit, &QAction::triggered, this, [this] {
        // The search by object name covers everything below the owner window. This sheet's own
        // action is called "crawler-quit", so it cannot be found in place of the window's. Without
        // a parent, or when the window has no such action, the application quits directly.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (auto* command = owner ? owner->findChild<QAction*>(QStringLiteral("quit")) : nullptr)
            command->trigger();
        else
            QApplication::quit();
    });

    connect(model_.get(), &CrawlerSheetModel::changed, this, &CrawlerSheet::follow);
    // The widgets have no state of their own yet: neither mode button is checked and each row is
    // still unhidden. This first pass brings them in line with the model before the sheet is
    // shown.
    follow();
}

// model_ is destroyed with the members, ahead of the child widgets, which the QWidget base deletes
// afterwards. No widget may therefore call into the model from its own destruction.
CrawlerSheet::~CrawlerSheet() = default;

void CrawlerSheet::setOptionsShown(bool shown) {
    // setChecked() emits toggled, which calls this method again with the same value. That inner
    // call finds the button already in step, so the nesting stops after one level.
    if (optionsToggle_->isChecked() != shown) optionsToggle_->setChecked(shown);
    optionsToggle_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    formScroll_->setVisible(shown);
    fitToScreen();
}

// Gives the options area its full height if the screen allows, else what the other rows leave
// over. With 800 pixels of room, a margin of 20, a frame of 30, other rows of 430 and a form of
// 400, 800 - 40 - 30 - 430 leaves 300, and the form scrolls within that.
void CrawlerSheet::fitToScreen() {
    const int wanted = form_->sizeHint().height();
    int height = wanted;
    // isVisibleTo() asks whether the area would show once the sheet does, so it also works before
    // the sheet is on screen, when isVisible() would be false.
    if (const QScreen* shown = screen(); shown && formScroll_->isVisibleTo(this)) {
        const QRect room = shown->availableGeometry();
        // The area is first set to its full height, so that taking wanted off the layout's hint
        // leaves exactly the height of everything else.
        formScroll_->setFixedHeight(wanted);
        const int rest = layout()->sizeHint().height() - wanted;
        const int frame = std::max(0, frameGeometry().height() - geometry().height());
        // std::clamp needs its lower bound to be no greater than the upper one, so the form's
        // height hint must not fall below minimumOptionsHeight.
        height = std::clamp(room.height() - 2 * screenMargin - frame - rest, minimumOptionsHeight, wanted);
    }
    formScroll_->setFixedHeight(height);
    // Applies the new height at once; otherwise keepOnScreen() would measure the frame at its old
    // size.
    layout()->activate();
    keepOnScreen();
}

void CrawlerSheet::keepOnScreen() {
    const QScreen* shown = screen();
    if (!shown || !isVisible()) return;
    const QRect room = shown->availableGeometry().adjusted(0, screenMargin, 0, -screenMargin);
    const QRect frame = frameGeometry();
    int top = frame.top();
    // Moves up by the overhang only: a frame bottom at 849 against a limit of 779 lifts the sheet
    // by 70. The max() that follows wins when the sheet is taller than the room, so its title bar
    // stays in reach.
    if (frame.bottom() > room.bottom()) top -= frame.bottom() - room.bottom();
    top = std::max(top, room.top());
    if (top != frame.top()) move(frame.left(), top);
}

void CrawlerSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window frame and the final screen are known only once the sheet is shown, so the fitting
    // done from the constructor is repeated here.
    fitToScreen();
}

// Escape, the Close button and the window's own close control all pass through here, as QDialog
// answers a close event with reject().
void CrawlerSheet::reject() {
    // While a crawl runs there is neither a close button nor Escape.
    if (!model_->closesOnEscape()) return;
    QDialog::reject();
}

void CrawlerSheet::follow() {
    const CrawlerSheetModel& m = *model_;
    const bool enabled = m.inputsEnabled();
    // Compares first, because setText() moves the cursor to the end. While the user types in the
    // middle of the URL, the model already holds the same text and the field is left alone.
    if (url_->text() != m.urlText()) url_->setText(m.urlText());
    url_->setEnabled(enabled);
    mode_->setEnabled(enabled);
    // Checking a button sends the same mode back to the model through toggled. Should that
    // announce another change, the next pass finds the button already checked and emits nothing,
    // so it cannot go round endlessly.
    const bool single = m.fetchMode() == CrawlerSheetModel::FetchMode::singlePage;
    (single ? singlePage_ : crawl_)->setChecked(true);
    interrupted_->setVisible(m.showsInterruptedRow());
    interruptedText_->setText(m.interruptedText());
    existing_->setVisible(m.showsExistingChoice());
    existing_->setEnabled(enabled);
    existingText_->setText(m.existingText());
    (m.options().existingMode == WebCrawler::ExistingMode::addOnly ? addOnly_ : refetch_)->setChecked(true);
    optionsGroup_->setVisible(m.showsOptions());
    optionsGroup_->setEnabled(enabled);
    userAgent_->setVisible(m.showsOptions());
    progress_->setVisible(m.showsProgress());
    progressText_->setText(m.progressText());
    static_cast<ElidedLabel*>(currentURL_)->setFullText(m.currentURL());
    summary_->setVisible(m.showsSummary());
    summaryText_->setText(m.summaryText());
    const bool failed = m.summaryIsFailure();
    // Draws the icon anew only when the outcome flips, or on the first pass, when there is no
    // pixmap yet. The "failed" property remembers which icon is in place.
    if (summaryIcon_->property("failed") != QVariant(failed) || summaryIcon_->pixmap().isNull()) {
        summaryIcon_->setProperty("failed", failed);
        summaryIcon_->setPixmap(
            failed ? Symbols::pixmap("exclamationmark.circle", Style::color(SemanticColor::systemRed), 12)
                   : Symbols::pixmap("checkmark.circle", Style::color(SemanticColor::secondaryLabel), 12));
    }
    stop_->setVisible(m.showsStop());
    stop_->setText(m.stopTitle());
    stop_->setEnabled(m.stopEnabled());
    close_->setVisible(m.showsClose());
    loadMore_->setVisible(m.showsLoadMore());
    loadMore_->setText(m.loadMoreTitle());
    // Return goes to whichever of Load More and Start is showing. If both show, Start gets it,
    // since its setDefault() runs last.
    loadMore_->setDefault(m.showsLoadMore());
    start_->setVisible(m.showsStart());
    start_->setText(m.startTitle());
    start_->setEnabled(m.startEnabled());
    start_->setDefault(m.showsStart());
    // Rows come and go with the state: the open options take what room is left.
    if (formScroll_->isVisibleTo(this))
        fitToScreen();
    else
        keepOnScreen();
}

void CrawlerSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("crawler"),
                   [](KnowledgeBaseViewModel& window, const std::any& record, QWidget* parent) -> QDialog* {
                       std::optional<std::string> url;
                       // The pointer form of any_cast yields null for a record of another type, or
                       // an empty one, instead of throwing; url then stays unset and the sheet
                       // opens without a given target.
                       if (auto* target = std::any_cast<KnowledgeBaseRecords::CrawlTarget>(&record)) url = target->url;
                       // The project id is read as the sheet opens, and each opening builds a
                       // fresh model, so nothing in the model itself carries over from a sheet
                       // closed before.
                       auto model = std::make_unique<CrawlerSheetModel>(CrawlerSheetModel::Services{
                           WebCrawler::shared(), KnowledgeBaseStore::shared(), window.projectId(), url,
                           MainExecutor::shared(), ThreadPool::shared()});
                       return new CrawlerSheet(std::move(model), parent);
                   });
}

}  // namespace kelvane
