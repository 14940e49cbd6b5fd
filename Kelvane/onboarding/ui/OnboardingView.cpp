/*
 * Builds the three-page assistant from widgets and keeps it in step with an OnboardingViewModel
 * that holds the state. Control runs in a circle: a click or an edit calls the model, the model
 * emits changed, and update() writes the state back into the widgets. The page builders create the
 * widgets once; afterwards these are shown, hidden, filled or moved, but not rebuilt. To keep the
 * circle from feeding itself, inputs are connected to signals that fire on user action alone, or
 * are compared with the model before being set.
 */
#include "Kelvane/onboarding/ui/OnboardingView.h"

#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

using Category = OnboardingViewModel::Category;

namespace {

// alpha runs from 0 (invisible) to 1 (opaque). The colour comes by value, so the caller's own
// stays unchanged.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The symbol is drawn once, in the colour the parent's palette has at this moment, so parent must
// not be null. The fixed width gives symbols of different shapes the same column, which lines up
// the texts beside them.
QLabel* symbolLabel(std::string_view symbol, SemanticColor color, int size, int width, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, Style::color(color, parent->palette()), size));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton* prominent(const QString& text, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    Style::identify(button, identifier);
    // Inside a dialog the default button is the one that Enter presses.
    button->setDefault(true);
    button->setMinimumHeight(30);
    button->setFont(Style::font(14));
    return button;
}

//! A rounded panel in the secondary colour at 6 %.
class Panel final : public QWidget {
public:
    Panel(int radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    // The colour is looked up at each paint, so the panel follows a palette change without keeping
    // a colour of its own.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Style::color(SemanticColor::secondaryLabel, palette()), 0.06));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    int radius_;
};

}  // namespace

//! A selectable card: the whole face is the button; the accent tint and border mark the choice.
class ChoiceCard final : public QAbstractButton {
public:
    // The card takes ownership of header, which must not be null and may arrive without a parent.
    // An empty symbol leaves the leading column out, for headers that bring their own. A click
    // does not select the card by itself: it only emits clicked, and the tint changes when the
    // owner calls setSelected().
    ChoiceCard(std::string_view symbol, QWidget* header, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        if (!symbol.empty()) row->addWidget(symbolLabel(symbol, SemanticColor::accent, 20, 28, this));
        header->setParent(this);
        // Presses on the header's texts go through to the button, so the whole face reacts as one.
        header->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(header, 1);
        mark_ = new QLabel(this);
        mark_->setObjectName(QStringLiteral("mark"));
        row->addWidget(mark_);
        // This has to follow the creation of mark_, which setSelected() draws into.
        setSelected(false);
    }
    // Without a parent the box belongs to nobody until a ChoiceCard or a layout's widget takes it
    // in, so the result must be handed on.
    static QWidget* texts(const QString& title, const QString& subtitle, QWidget* parent = nullptr) {
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* heading = new QLabel(title, box);
        QFont font = Style::font(13);
        font.setWeight(QFont::Medium);
        heading->setFont(font);
        column->addWidget(heading);
        column->addWidget(Style::label(subtitle, 11, SemanticColor::secondaryLabel, box));
        return box;
    }
    // Three things change together: the mark's picture, the accessible description for screen
    // readers, and the tint and border, which paintEvent() reads from selected_. The mark's
    // "symbol" property records the name of the symbol shown, which the pixmap alone could not
    // tell.
    void setSelected(bool selected) {
        selected_ = selected;
        const char* symbol = selected ? "checkmark.circle.fill" : "circle";
        mark_->setProperty("symbol", QString::fromLatin1(symbol));
        mark_->setPixmap(Symbols::pixmap(
            symbol, Style::color(selected ? SemanticColor::accent : SemanticColor::secondaryLabel, palette()), 16));
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        QWidget::update();
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Style::color(SemanticColor::accent, palette());
        // A pen is centred on its path, so the shape is set in by half the 1.5 border. On a card
        // 300 wide the path runs from 0.75 to 299.25 and the stroke reaches exactly 0 and 300;
        // without the inset its outer half would be cut off.
        const QRectF shape = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setBrush(selected_ ? withAlpha(accent, 0.1)
                             : withAlpha(Style::color(SemanticColor::secondaryLabel, palette()), 0.06));
        p.setPen(selected_ ? QPen(accent, 1.5) : QPen(Qt::NoPen));
        p.drawRoundedRect(shape, 10, 10);
    }

private:
    QLabel* mark_;
    bool selected_ = false;
};

// The model is made in the initializer list because the page builders connect to it and read its
// texts. It is a child of the view and goes with it. The closing update() gives the widgets their
// first state, since building them does not.
OnboardingView::OnboardingView(OnboardingViewModel::Services services, QWidget* parent)
    : QWidget(parent), model_(new OnboardingViewModel(std::move(services), this)) {
    setObjectName(QStringLiteral("onboarding"));
    setFixedSize(frameSize);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("onboarding-pages"));
    // The order of these three calls fixes the page indexes 0, 1 and 2, which update() takes
    // straight from the model's step.
    pages_->addWidget(welcomePage());
    pages_->addWidget(modelPage());
    pages_->addWidget(apiPage());
    outer->addWidget(pages_);
    connect(model_, &OnboardingViewModel::changed, this, &OnboardingView::update);
    update();
}

// Whatever onComplete the caller had set is replaced. The dialog is held through a QPointer, which
// turns null when the dialog is destroyed, so a late completion does nothing instead of reaching a
// dead object.
OnboardingView* OnboardingView::inSheet(OnboardingViewModel::Services services, QDialog* sheet) {
    QPointer<QDialog> host = sheet;
    services.onComplete = [host] {
        if (host) host->accept();
    };
    return new OnboardingView(std::move(services), sheet);
}

// The model is told at every show, not just the first. A reveal that was asked for while the view
// was hidden is caught up here, one turn of the event loop later, when the view is on screen.
void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->shown();
    if (revealPending_) QTimer::singleShot(0, this, &OnboardingView::revealChoice);
}

// Scrolls the fields of the chosen card into view. While the view is hidden, positions mean
// little, so the request is only noted in revealPending_ and showEvent() repeats it. If the choice
// was folded away in the meantime, needs_ is hidden within the scroll area and there is nothing to
// reveal.
void OnboardingView::revealChoice() {
    revealPending_ = !isVisible();
    if (revealPending_ || !needs_->isVisibleTo(modelScroll_)) return;
    // The rows under the card were just shown: their places are known once laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The vertical margin of 8 keeps the fields off the edge of the viewport.
    modelScroll_->ensureWidgetVisible(needs_, 0, 8);
}

QWidget* OnboardingView::welcomePage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("onboarding-welcome"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("onboarding-icon"));
    const QIcon programIcon = QApplication::windowIcon();
    QPixmap picture(72, 72);
    picture.fill(Qt::transparent);
    // Without a program icon the page keeps an empty square of the same size.
    if (!programIcon.isNull()) picture = programIcon.pixmap(72, 72);
    icon->setPixmap(picture);
    icon->setFixedSize(72, 72);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("Welcome to Kelvane"), page);
    title->setFont(Style::font(22, true));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* line = Style::label(tr("Drop documents in \u2013 the app takes care of the rest."), 13,
                              SemanticColor::secondaryLabel, page);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);

    auto* box = new Panel(12, page);
    box->setObjectName(QStringLiteral("onboarding-how-it-works"));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(14);
    const struct {
        const char* symbol;
        QString title;
        QString text;
    } steps[] = {
        {"doc.badge.arrow.up", tr("1. Drop files"),
         tr("Drag PDFs or images onto the window, or open them with Kelvane.")},
        {"sparkles", tr("2. AI reads them"),
         tr("The document type, key details and any barcodes are recognized automatically.")},
        {"checkmark.seal", tr("3. Files are organized"),
         tr("Each file is renamed meaningfully and tagged for the file manager \u2013 ready to file away.")},
    };
    // The labels keep their own copies of the texts, so the local array may end with this
    // function.
    for (const auto& s : steps) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(symbolLabel(s.symbol, SemanticColor::accent, 22, 30, box), 0, Qt::AlignTop);
        row->addWidget(ChoiceCard::texts(s.title, s.text, box), 1);
        rows->addLayout(row);
    }
    column->addWidget(box);
    column->addStretch(1);
    auto* start = prominent(tr("Get Started"), QStringLiteral("onboarding-get-started"), page);
    connect(start, &QPushButton::clicked, model_, &OnboardingViewModel::getStarted);
    column->addWidget(start, 0, Qt::AlignHCenter);
    return page;
}

// Builds two forms of one card, stacked in a holder: a panel with the download button and
// progress, and a plain choice card for selecting the model. update() shows exactly one of them.
// The model's detail text is read here, once for each form, and update() does not renew it.
QWidget* OnboardingView::recommendedCard() {
    // A widget can sit in only one parent, so the shared heading is a function called once for
    // each form instead of a single widget. A null parent is allowed: the choice card takes the
    // box over.
    auto header = [this](QWidget* parent) {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(symbolLabel("wand.and.stars", SemanticColor::accent, 20, 28, box));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        auto* title = new QLabel(tr("Advanced image & document analysis"), box);
        QFont font = Style::font(13);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        top->addWidget(title);
        top->addWidget(new RecommendedBadge(RecommendedBadge::cardPadding, box));
        top->addStretch(1);
        texts->addLayout(top);
        auto* detail = Style::label(model_->cardDetail(), 11, SemanticColor::secondaryLabel, box);
        detail->setObjectName(QStringLiteral("onboarding-model-detail"));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        return box;
    };
    auto* holder = new QWidget(this);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* formA = new Panel(10, holder);
    formA->setObjectName(QStringLiteral("onboarding-model-download"));
    auto* column = new QVBoxLayout(formA);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The download form marks the choice as the choice cards do.
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(header(formA), 1);
    cardFormAMark_ = new QLabel(formA);
    cardFormAMark_->setObjectName(QStringLiteral("mark"));
    top->addWidget(cardFormAMark_, 0, Qt::AlignTop);
    column->addLayout(top);
    progressRow_ = new QWidget(formA);
    progressRow_->setObjectName(QStringLiteral("onboarding-model-progress"));
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar(progressRow_);
    // The bar counts in thousandths, so a fraction such as 0.375 becomes 375 and the bar moves
    // more smoothly than in whole percent.
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(6);
    progress->addWidget(progressBar_, 1);
    progressLabel_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, progressRow_, false);
    progressLabel_->setObjectName(QStringLiteral("onboarding-model-percent"));
    // Digits of equal width keep the label from jittering as the number counts up.
    QFont digits = monospaceFont(progressLabel_->font());
    progressLabel_->setFont(digits);
    progress->addWidget(progressLabel_);
    column->addWidget(progressRow_);
    downloadButton_ =
        new QPushButton(Symbols::icon("arrow.down.circle", Style::color(SemanticColor::label, palette()), 14),
                        model_->downloadButtonText(), formA);
    downloadButton_->setObjectName(QStringLiteral("onboarding-model-download-button"));
    connect(downloadButton_, &QPushButton::clicked, model_, &OnboardingViewModel::downloadRecommended);
    column->addWidget(downloadButton_, 0, Qt::AlignLeft);
    cardFormA_ = formA;
    stack->addWidget(formA);

    // The symbol is left empty because the heading already carries one; the card would otherwise
    // show two.
    cardFormB_ = new ChoiceCard({}, header(nullptr), holder);
    cardFormB_->setObjectName(QStringLiteral("onboarding-model-select"));
    connect(cardFormB_, &QAbstractButton::clicked, model_, &OnboardingViewModel::selectRecommended);
    stack->addWidget(cardFormB_);
    return holder;
}

QWidget* OnboardingView::modelPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("onboarding-model"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* heading = new QLabel(tr("Choose your AI"), page);
    heading->setFont(Style::font(22, true));
    column->addWidget(heading);
    column->addWidget(Style::label(tr("Local models run entirely on this computer \u2014 nothing leaves it."), 13,
                                   SemanticColor::secondaryLabel, page));
    // What the choices need can be taller than the fixed frame: the middle scrolls.
    auto* scroll = new QScrollArea(page);
    modelScroll_ = scroll;
    scroll->setObjectName(QStringLiteral("onboarding-model-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so its texts wrap to it. That is what lets the
    // horizontal scroll bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* middle = new QVBoxLayout(body);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(16);
    middle->addWidget(recommendedCard());

    moreOptions_ = new QToolButton(body);
    moreOptions_->setObjectName(QStringLiteral("onboarding-more-options"));
    moreOptions_->setText(tr("More options (Ollama, LM Studio, OpenRouter, OpenAI, Anthropic)"));
    moreOptions_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moreOptions_->setAutoRaise(true);
    moreOptions_->setCheckable(true);
    // toggled also fires when update() calls setChecked(), so this connection can lead back into
    // the model. update() therefore sets the button only when it differs from the model, which
    // ends the circle.
    connect(moreOptions_, &QToolButton::toggled, model_, &OnboardingViewModel::setShowMoreOptions);
    middle->addWidget(moreOptions_, 0, Qt::AlignLeft);

    moreContent_ = new QWidget(body);
    moreContent_->setObjectName(QStringLiteral("onboarding-more-content"));
    auto* more = new QVBoxLayout(moreContent_);
    more->setContentsMargins(0, 8, 0, 0);
    more->setSpacing(10);
    const struct {
        Category category;
        QString title;
        QString subtitle;
        const char* symbol;
        const char* name;
    } choices[] = {
        {Category::server, tr("Ollama or LM Studio"), tr("Use a local server you already have running"), "server.rack",
         "server"},
        {Category::openrouter, tr("OpenRouter"), tr("Cloud-based, requires an API key"), "cloud", "openrouter"},
        {Category::openai, QStringLiteral("OpenAI"), tr("Cloud-based, requires an API key"), "cloud", "openai"},
        {Category::anthropic, QStringLiteral("Anthropic"), tr("Cloud-based, requires an API key"), "cloud",
         "anthropic"},
    };
    for (const auto& c : choices) {
        // The texts are made without a parent, and the card's constructor adopts them.
        auto* card = new ChoiceCard(c.symbol, ChoiceCard::texts(c.title, c.subtitle), moreContent_);
        card->setObjectName(QStringLiteral("onboarding-choice-") + QString::fromLatin1(c.name));
        card->setAccessibleName(c.title);
        // The category is copied for the lambda, because c refers to an array that is gone by the
        // time a card is clicked.
        const Category category = c.category;
        connect(card, &QAbstractButton::clicked, model_, [this, category] { model_->setCategory(category); });
        more->addWidget(card);
        // The pairs let update() find the card of the model's category, both to mark it and to
        // place needs_ below it.
        cards_.emplace_back(category, card);
    }

    // One set of fields serves all the choices. It is added after the last card at first, and
    // update() moves it below the chosen one and shows just the parts that choice needs.
    needs_ = new QWidget(moreContent_);
    needs_->setObjectName(QStringLiteral("onboarding-choice-needs"));
    auto* needs = new QVBoxLayout(needs_);
    // Set in under the card it belongs to.
    needs->setContentsMargins(12, 0, 0, 4);
    needs->setSpacing(8);

    serverConfig_ = new QWidget(needs_);
    serverConfig_->setObjectName(QStringLiteral("onboarding-server-config"));
    auto* server = new QGridLayout(serverConfig_);
    server->setContentsMargins(0, 0, 0, 0);
    server->setHorizontalSpacing(8);
    server->setVerticalSpacing(8);
    server->setColumnStretch(1, 1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A button group is exclusive by default, so pressing one segment releases the other and one
    // of them stays down once a choice is set.
    auto* group = new QButtonGroup(serverConfig_);
    ollamaSegment_ = new QPushButton(tr("Ollama"), serverConfig_);
    ollamaSegment_->setObjectName(QStringLiteral("onboarding-server-ollama"));
    lmstudioSegment_ = new QPushButton(tr("LM Studio"), serverConfig_);
    lmstudioSegment_->setObjectName(QStringLiteral("onboarding-server-lmstudio"));
    for (auto* segment : {ollamaSegment_, lmstudioSegment_}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    connect(ollamaSegment_, &QPushButton::clicked, model_, [this] { model_->setUseOllama(true); });
    connect(lmstudioSegment_, &QPushButton::clicked, model_, [this] { model_->setUseOllama(false); });
    server->addWidget(new QLabel(tr("Server"), serverConfig_), 0, 0);
    server->addLayout(segments, 0, 1);
    serverURL_ = new QLineEdit(serverConfig_);
    serverURL_->setObjectName(QStringLiteral("onboarding-server-url"));
    serverURL_->setAccessibleName(tr("Server URL"));
    // textEdited fires for the user's typing but not for setText(), so update() can write the
    // model's address into the field without it coming back as an edit.
    connect(serverURL_, &QLineEdit::textEdited, model_, &OnboardingViewModel::setServerURL);
    server->addWidget(new QLabel(tr("Server URL"), serverConfig_), 1, 0);
    server->addWidget(serverURL_, 1, 1);
    serverModel_ = new QComboBox(serverConfig_);
    serverModel_->setObjectName(QStringLiteral("onboarding-server-model"));
    serverModel_->setAccessibleName(tr("Model"));
    // The list only suggests names: a model the server does not list can be typed. NoInsert keeps
    // a typed name out of the list when Enter is pressed, so the entries stay those the model
    // offered, which update() compares against.
    serverModel_->setEditable(true);
    serverModel_->setInsertPolicy(QComboBox::NoInsert);
    // The box would otherwise grow with the longest model name; now its width is based on 12
    // characters, and the stretching column gives it the rest.
    serverModel_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    serverModel_->setMinimumContentsLength(12);
    // A name can arrive in two ways, so there are two connections: typing reaches the line edit,
    // and picking from the list emits activated. Both fire for the user only, so filling the box
    // from update() does not call the model.
    connect(serverModel_->lineEdit(), &QLineEdit::textEdited, model_, &OnboardingViewModel::setServerModel);
    connect(serverModel_, &QComboBox::activated, model_,
            [this](int index) { model_->setServerModel(serverModel_->itemText(index)); });
    server->addWidget(new QLabel(tr("Model"), serverConfig_), 2, 0);
    server->addWidget(serverModel_, 2, 1);
    needs->addWidget(serverConfig_);

    keyRow_ = new QWidget(needs_);
    auto* keyLayout = new QHBoxLayout(keyRow_);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->addWidget(new QLabel(tr("API Key"), keyRow_));
    keyField_ = new QLineEdit(keyRow_);
    keyField_->setObjectName(QStringLiteral("onboarding-api-key"));
    keyField_->setAccessibleName(tr("API Key"));
    keyField_->setEchoMode(QLineEdit::Password);
    // Each keystroke hands the whole text to the model, so no separate confirmation of the key is
    // needed here.
    connect(keyField_, &QLineEdit::textEdited, model_, &OnboardingViewModel::setAPIKey);
    keyLayout->addWidget(keyField_, 1);
    needs->addWidget(keyRow_);
    // This line and its counterpart on the interface page start empty. update() fills in the
    // model's reason and shows them only when there is one.
    keyNotKept_ = Style::label({}, 11, SemanticColor::systemRed, needs_);
    keyNotKept_->setObjectName(QStringLiteral("onboarding-api-key-not-kept"));
    needs->addWidget(keyNotKept_);

    settingsHint_ = new QWidget(needs_);
    auto* hint = new QVBoxLayout(settingsHint_);
    hint->setContentsMargins(0, 2, 0, 0);
    hint->setSpacing(6);
    hint->addWidget(Style::label(tr("Model name and further options can be configured in Settings."), 11,
                                 SemanticColor::secondaryLabel, settingsHint_));
    auto* open = new QToolButton(settingsHint_);
    open->setObjectName(QStringLiteral("onboarding-open-settings"));
    open->setText(tr("Finish and Open Settings\u2026"));
    open->setAutoRaise(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setFont(Style::font(11));
    Style::tint(open, Style::color(SemanticColor::accent, palette()));
    connect(open, &QToolButton::clicked, model_, &OnboardingViewModel::finishAndOpenSettings);
    hint->addWidget(open, 0, Qt::AlignLeft);
    needs->addWidget(settingsHint_);
    more->addWidget(needs_);
    middle->addWidget(moreContent_);

    middle->addWidget(Style::label(tr("No model needed for text recognition, barcodes and file metadata (API: /ocr, "
                                      "/metadata). You can choose a model later in Settings."),
                                   11, SemanticColor::secondaryLabel, body));
    middle->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    auto* back = new QPushButton(tr("Back"), page);
    back->setObjectName(QStringLiteral("onboarding-model-back"));
    connect(back, &QPushButton::clicked, model_, &OnboardingViewModel::backToWelcome);
    buttons->addWidget(back);
    buttons->addStretch(1);
    auto* skip = new QPushButton(tr("Continue without a model"), page);
    Style::identify(skip, QStringLiteral("onboarding-skip-model"));
    connect(skip, &QPushButton::clicked, model_, &OnboardingViewModel::continueWithoutModel);
    buttons->addWidget(skip);
    auto* next = prominent(tr("Continue"), QStringLiteral("onboarding-continue"), page);
    connect(next, &QPushButton::clicked, model_, &OnboardingViewModel::continueWithModel);
    buttons->addWidget(next);
    column->addLayout(buttons);
    return page;
}

QWidget* OnboardingView::apiPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("onboarding-api"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* symbol = symbolLabel("network", SemanticColor::accent, 40, 48, page);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(tr("Local REST API for Other Apps"), page);
    heading->setFont(Style::font(22, true));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = Style::label(tr("Kelvane can also process documents sent by other applications on this computer "
                                 "\u2013 for example FileMaker, via a simple local HTTP call. Purely optional, and off "
                                 "by default."),
                              13, SemanticColor::secondaryLabel, page);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(440);
    // The height of wrapped text depends on its width. Fixing the width at 440 first and then
    // asking for the height at that width reserves enough room for all lines, so the column cannot
    // squeeze the text.
    text->setMinimumHeight(text->heightForWidth(440));
    column->addWidget(text, 0, Qt::AlignHCenter);

    auto* panel = new Panel(10, page);
    panel->setObjectName(QStringLiteral("onboarding-api-panel"));
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(14, 14, 14, 14);
    inner->setSpacing(12);
    apiToggle_ = new QCheckBox(tr("Enable REST API"), panel);
    apiToggle_->setObjectName(QStringLiteral("onboarding-api-enabled"));
    // clicked carries the new state as its argument and is not emitted by setChecked(), so the
    // slot gets the user's choice and update() can set the box freely.
    connect(apiToggle_, &QCheckBox::clicked, model_, &OnboardingViewModel::setApiServerEnabled);
    inner->addWidget(apiToggle_);
    serverKeyNotKept_ = Style::label({}, 11, SemanticColor::systemRed, panel);
    serverKeyNotKept_->setObjectName(QStringLiteral("onboarding-api-server-key-not-kept"));
    inner->addWidget(serverKeyNotKept_);
    apiDetails_ = new QWidget(panel);
    auto* details = new QVBoxLayout(apiDetails_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(Style::label(tr("Port"), 13, SemanticColor::secondaryLabel, apiDetails_, false));
    portRow->addStretch(1);
    portValue_ = new QLabel(apiDetails_);
    portValue_->setObjectName(QStringLiteral("onboarding-api-port"));
    QFont mono = monospaceFont();
    mono.setPixelSize(13);
    portValue_->setFont(mono);
    portRow->addWidget(portValue_);
    details->addLayout(portRow);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(Style::label(tr("API Key"), 13, SemanticColor::secondaryLabel, apiDetails_, false), 0,
                      Qt::AlignTop);
    keyRow->addStretch(1);
    keyValue_ = new QLabel(apiDetails_);
    keyValue_->setObjectName(QStringLiteral("onboarding-api-key-value"));
    QFont monoCaption = mono;
    monoCaption.setPixelSize(11);
    keyValue_->setFont(monoCaption);
    // The key is shown character by character as it is, even if part of it looked like markup, and
    // can be selected with the mouse for copying.
    keyValue_->setTextFormat(Qt::PlainText);
    keyValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keyRow->addWidget(keyValue_, 0, Qt::AlignTop);
    details->addLayout(keyRow);
    details->addWidget(Style::label(tr("More options and example calls are available anytime in Settings \u2192 "
                                       "HTTP Interface."),
                                    11, SemanticColor::secondaryLabel, apiDetails_));
    inner->addWidget(apiDetails_);
    column->addWidget(panel);

    // The whole offer sits in one widget so that update() can take it away in one step while
    // samples are not available.
    sampleOffer_ = new QWidget(page);
    auto* offer = new QVBoxLayout(sampleOffer_);
    offer->setContentsMargins(0, 0, 0, 0);
    offer->setSpacing(6);
    samplesBox_ = new QCheckBox(tr("Add sample knowledge stores"), sampleOffer_);
    Style::identify(samplesBox_, QStringLiteral("onboarding-samples"));
    connect(samplesBox_, &QCheckBox::clicked, model_, &OnboardingViewModel::setCreateSamples);
    offer->addWidget(samplesBox_);
    sampleDetails_ = new QWidget(sampleOffer_);
    auto* sample = new QVBoxLayout(sampleDetails_);
    sample->setContentsMargins(20, 0, 0, 0);
    sample->setSpacing(4);
    // Radio buttons exclude each other among siblings of the same parent. A container of their own
    // ties these two together and keeps out any others added to the page later.
    auto* audience = new QWidget(sampleDetails_);
    Style::identify(audience, QStringLiteral("onboarding-sample-audience"));
    auto* radios = new QHBoxLayout(audience);
    radios->setContentsMargins(0, 0, 0, 0);
    business_ = new QRadioButton(tr("Business"), audience);
    business_->setObjectName(QStringLiteral("onboarding-sample-business"));
    law_ = new QRadioButton(tr("Law firm"), audience);
    law_->setObjectName(QStringLiteral("onboarding-sample-law"));
    radios->addWidget(business_);
    radios->addWidget(law_);
    radios->addStretch(1);
    connect(business_, &QRadioButton::clicked, model_, [this] { model_->setSampleAudience(DemoAudience::business); });
    connect(law_, &QRadioButton::clicked, model_, [this] { model_->setSampleAudience(DemoAudience::law); });
    sample->addWidget(audience);
    sampleDescription_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, sampleDetails_);
    sampleDescription_->setObjectName(QStringLiteral("onboarding-sample-description"));
    sample->addWidget(sampleDescription_);
    sample->addWidget(Style::label(tr("Delete them any time."), 11, SemanticColor::tertiaryLabel, sampleDetails_));
    offer->addWidget(sampleDetails_);
    column->addWidget(sampleOffer_);

    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    auto* back = new QPushButton(tr("Back"), page);
    back->setObjectName(QStringLiteral("onboarding-api-back"));
    connect(back, &QPushButton::clicked, model_, &OnboardingViewModel::backToModel);
    buttons->addWidget(back);
    buttons->addStretch(1);
    auto* start = prominent(tr("Start Using Kelvane"), QStringLiteral("onboarding-start-using"), page);
    connect(start, &QPushButton::clicked, model_, &OnboardingViewModel::startUsing);
    buttons->addWidget(start);
    column->addLayout(buttons);
    return page;
}

// Copies the model's state into the widgets of all three pages, including the hidden ones, so a
// page is already right when it comes up. It runs once from the constructor and again at every
// changed signal, so it must stay repeatable and must not call the model's setters. It hides
// QWidget::update(), so a plain update() in this class means this method and not a repaint.
void OnboardingView::update() {
    const auto* m = model_;
    // The numeric value of the step is the page index, so the steps and the order in which the
    // constructor adds the pages must change together.
    pages_->setCurrentIndex(static_cast<int>(m->step()));

    // The card.
    const bool formB = m->cardForm() == OnboardingViewModel::CardForm::select;
    cardFormA_->setVisible(!formB);
    cardFormB_->setVisible(formB);
    cardFormB_->setSelected(m->cardSelected());
    {
        const bool selected = m->cardSelected();
        const char* symbol = selected ? "checkmark.circle.fill" : "circle";
        cardFormAMark_->setProperty("symbol", QString::fromLatin1(symbol));
        cardFormAMark_->setPixmap(Symbols::pixmap(
            symbol, Style::color(selected ? SemanticColor::accent : SemanticColor::secondaryLabel, palette()), 16));
        cardFormA_->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    }
    // One optional text decides the whole row: present, the progress replaces the button; absent,
    // the button comes back. progress() is read only when the text is there, so the model must
    // provide both together.
    const auto text = m->progressText();
    progressRow_->setVisible(text.has_value());
    downloadButton_->setVisible(!text);
    downloadButton_->setEnabled(m->downloadEnabled());
    if (text) {
        progressBar_->setValue(static_cast<int>(*m->progress() * 1000));
        progressLabel_->setText(*text);
    }

    // More options.
    if (moreOptions_->isChecked() != m->showMoreOptions()) moreOptions_->setChecked(m->showMoreOptions());
    moreOptions_->setArrowType(m->showMoreOptions() ? Qt::DownArrow : Qt::RightArrow);
    moreContent_->setVisible(m->showMoreOptions());
    for (auto& [category, card] : cards_) card->setSelected(m->category() == category);
    // What the choice needs stands right under its card.
    auto* more = static_cast<QVBoxLayout*>(moreContent_->layout());
    ChoiceCard* chosen = nullptr;
    for (auto& [category, card] : cards_)
        if (m->category() == category) chosen = card;
    // Moves the fields only when they are not already below the chosen card, so an ordinary
    // refresh leaves the layout alone. With the fields at index 1 under the first card, choosing
    // the third card, now at index 3, means 1 is not 4. Removing the fields shifts that card to 2,
    // and they go in at 3. The index must therefore be read again after the removal.
    if (chosen && more->indexOf(needs_) != more->indexOf(chosen) + 1) {
        more->removeWidget(needs_);
        more->insertWidget(more->indexOf(chosen) + 1, needs_);
    }
    needs_->setVisible(chosen != nullptr);
    serverConfig_->setVisible(m->showsServerConfig());
    // An exclusive group refuses to release its pressed button directly. When the model switches
    // to LM Studio, the first call has no effect, and checking the second segment then releases
    // the first; switching back works through the first call alone. Setting both covers either
    // direction.
    ollamaSegment_->setChecked(m->useOllama());
    lmstudioSegment_->setChecked(!m->useOllama());
    serverURL_->setPlaceholderText(m->serverPlaceholder());
    // Only a differing text is set, so typing keeps its cursor.
    if (const QString url = m->serverURL(); serverURL_->text() != url) serverURL_->setText(url);
    if (m->showsServerConfig()) {
        // The list is rebuilt only when the offered names changed, because clearing it on every
        // refresh would disturb an open list and the typed text.
        QStringList offered;
        for (int i = 0; i < serverModel_->count(); ++i) offered << serverModel_->itemText(i);
        const QString name = m->serverModel();
        if (offered != m->serverModels()) {
            serverModel_->clear();
            serverModel_->addItems(m->serverModels());
            // Adding items to an empty box makes the first one current and puts its name into the
            // field, so the model's own name is written back afterwards.
            serverModel_->setEditText(name);
        }
        if (serverModel_->currentText() != name) serverModel_->setEditText(name);
    }
    keyRow_->setVisible(m->showsKeyField());
    if (m->showsKeyField()) {
        keyField_->setPlaceholderText(m->apiKeyPlaceholder());
        // A key the secret store refused stays as typed, with the reason below it.
        const QString key = m->apiKey();
        if (!m->keyNotKept() && keyField_->text() != key) keyField_->setText(key);
    }
    keyNotKept_->setVisible(m->showsKeyField() && m->keyNotKept());
    keyNotKept_->setText(m->keyNotKept().value_or(QString()));
    // The link appears only along with fields it can refer to, never alone under a card.
    settingsHint_->setVisible(m->showsSettingsHint() && (m->showsServerConfig() || m->showsKeyField()));
    // A newly chosen card's address, key and settings link open below it, often below the
    // page's fold: they are brought into view.
    const std::optional<OnboardingViewModel::Category> shownCategory =
        chosen && m->showMoreOptions() ? std::optional(m->category()) : std::nullopt;
    // The last revealed category is remembered so that later refreshes, such as those while
    // typing, do not scroll the page again. Folding the options makes the value empty, so
    // unfolding them with the same choice reveals it once more. The reveal waits for the event
    // loop, after this method has finished showing and moving widgets.
    if (shownCategory != revealedCategory_) {
        revealedCategory_ = shownCategory;
        if (shownCategory) QTimer::singleShot(0, this, &OnboardingView::revealChoice);
    }

    // Interface page.
    apiToggle_->setChecked(m->apiServerEnabled());
    apiDetails_->setVisible(m->apiServerEnabled());
    serverKeyNotKept_->setVisible(m->serverKeyNotKept().has_value());
    serverKeyNotKept_->setText(m->serverKeyNotKept().value_or(QString()));
    // While the interface is off, the details are hidden and the labels keep their last texts, so
    // the port and key are not asked for.
    if (m->apiServerEnabled()) {
        portValue_->setText(m->portText());
        keyValue_->setText(m->apiServerKey());
    }
    sampleOffer_->setVisible(m->samplesAvailable());
    samplesBox_->setChecked(m->createSamples());
    sampleDetails_->setVisible(m->createSamples());
    // As with the server segments, the button that gets checked releases its sibling, so setting
    // both from the model leaves exactly the chosen audience marked.
    business_->setChecked(m->sampleAudience() == DemoAudience::business);
    law_->setChecked(m->sampleAudience() == DemoAudience::law);
    sampleDescription_->setText(m->sampleDescription());
}

}  // namespace kelvane
