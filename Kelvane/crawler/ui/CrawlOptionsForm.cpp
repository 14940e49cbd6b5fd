/*
 * Edits one copy of the crawl options, options_, through a column of controls. Input from the user
 * runs through change(), or through commitSize() for the two byte limits; both write the copy
 * first and then emit edited(), so a listener that reads options() finds the new value. In the
 * other direction, setOptions() replaces the copy and display() fills the controls with their
 * signals blocked, so loading does not count as an edit. The constructor builds and connects the
 * controls first and fills them last.
 */
#include "Kelvane/crawler/ui/CrawlOptionsForm.h"
#include "Kelvane/ui/EditingEnds.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace kelvane {
namespace {

// The slider moves in milliseconds, fine enough to pass for continuous.
constexpr int pauseMinimum = 10;
constexpr int pauseMaximum = 10'000;

// Only the box is returned, since the caller connects nothing else. Box and text are children of
// parent and live as long as it does; column merely places them. The left margin of 22 indents the
// text beneath the box.
QCheckBox* optionToggle(const QString& title, const QString& explanation, const QString& identifier, QWidget* parent,
                        QVBoxLayout* column) {
    auto* box = new QCheckBox(title, parent);
    Style::identify(box, identifier);
    column->addWidget(box);
    auto* text = Style::label(explanation, 11, SemanticColor::secondaryLabel, parent);
    text->setWordWrap(true);
    text->setContentsMargins(22, 0, 0, 0);
    column->addWidget(text);
    return box;
}

}  // namespace

CrawlOptionsForm::CrawlOptionsForm(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    robots_ = new QCheckBox(QStringLiteral("Respect robots.txt"), this);
    layout->addWidget(robots_);
    auto* imagesColumn = new QVBoxLayout;
    imagesColumn->setSpacing(2);
    images_ = optionToggle(QStringLiteral("Also fetch images"),
                           QStringLiteral("Images on the pages are downloaded and read like a scan: text recognition, "
                                          "and a description of the content when the AI model can see images."),
                           QStringLiteral("crawler-images"), this, imagesColumn);
    layout->addLayout(imagesColumn);
    auto* boilerplateColumn = new QVBoxLayout;
    boilerplateColumn->setSpacing(2);
    boilerplate_ = optionToggle(
        QStringLiteral("Remove menu and footer"),
        QString::fromUtf8("Lines that appear on almost every page of the site carry nothing for the single page "
                          "\xE2\x80\x93 they would sit in every section and in the context of every question."),
        QStringLiteral("crawler-boilerplate"), this, boilerplateColumn);
    layout->addLayout(boilerplateColumn);
    layout->addSpacing(6);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Takes grid and the counter row by reference, so each call fills the next line: "Link depth"
    // lands in row 0, "Maximum documents" in row 1. It uses locals of the constructor and must not
    // be kept beyond it.
    auto addRow = [&](const QString& label, QWidget* control) {
        auto* text = new QLabel(label, this);
        text->setFont(Style::font(12));
        control->setFont(Style::font(12));
        grid->addWidget(text, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };
    auto spin = [this](int minimum, int maximum, int step) {
        auto* box = new QSpinBox(this);
        box->setRange(minimum, maximum);
        box->setSingleStep(step);
        return box;
    };
    depth_ = spin(0, 5, 1);
    addRow(QStringLiteral("Link depth"), depth_);
    documents_ = spin(1, 500, 10);
    addRow(QStringLiteral("Maximum documents"), documents_);
    auto* pauseRow = new QWidget(this);
    auto* pauseLayout = new QHBoxLayout(pauseRow);
    pauseLayout->setContentsMargins(0, 0, 0, 0);
    pause_ = new QSlider(Qt::Horizontal, pauseRow);
    pause_->setRange(pauseMinimum, pauseMaximum);
    pauseValue_ = new QLabel(pauseRow);
    pauseValue_->setObjectName(QStringLiteral("crawler-pause-value"));
    // The fixed width keeps the slider's length steady while the text changes, say from "990 ms"
    // to "10.0 s".
    pauseValue_->setFixedWidth(60);
    pauseValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = monospaceFont();
    digits.setPixelSize(12);
    pauseValue_->setFont(digits);
    pauseLayout->addWidget(pause_);
    pauseLayout->addWidget(pauseValue_);
    addRow(QStringLiteral("Pause between requests"), pauseRow);
    connections_ = spin(1, 10, 1);
    addRow(QStringLiteral("Simultaneous connections"), connections_);
    auto sizeField = [this] {
        auto* field = new QLineEdit(this);
        field->setFixedWidth(110);
        return field;
    };
    minBytes_ = sizeField();
    addRow(QStringLiteral("Minimum size (bytes)"), minBytes_);
    maxBytes_ = sizeField();
    addRow(QStringLiteral("Maximum size (bytes)"), maxBytes_);
    layout->addLayout(grid);

    // These handlers hand change() a single assignment to run on options_. They are connected
    // before the first display(), whose signal blockers keep that call from raising edited().
    connect(robots_, &QCheckBox::toggled, this, [this](bool on) { change([on](auto& o) { o.respectRobots = on; }); });
    connect(images_, &QCheckBox::toggled, this, [this](bool on) { change([on](auto& o) { o.fetchImages = on; }); });
    connect(boilerplate_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](auto& o) { o.stripRepeatedBlocks = on; }); });
    connect(depth_, &QSpinBox::valueChanged, this, [this](int v) { change([v](auto& o) { o.maxDepth = v; }); });
    connect(documents_, &QSpinBox::valueChanged, this, [this](int v) { change([v](auto& o) { o.maxDocuments = v; }); });
    connect(connections_, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](auto& o) { o.maxConnections = v; }); });
    // Dividing by 1000.0 keeps the fraction: slider position 250 is stored as 0.25 seconds, where
    // an integer division would give 0.
    connect(pause_, &QSlider::valueChanged, this,
            [this](int ms) { change([ms](auto& o) { o.delaySeconds = ms / 1000.0; }); });
    // editingFinished comes with Return or on leaving the field, so the digits typed on the way to
    // a number are not stored one by one.
    connect(minBytes_, &QLineEdit::editingFinished, this,
            [this] { commitSize(minBytes_, &WebCrawler::Options::minBytes); });
    connect(maxBytes_, &QLineEdit::editingFinished, this,
            [this] { commitSize(maxBytes_, &WebCrawler::Options::maxBytes); });
    display(options_);
}

// The pause is held in seconds, so the short form multiplies: 0.25 gives "250 ms", while 1.0 is no
// longer below the bound and gives "1.0 s".
QString CrawlOptionsForm::pauseText(double seconds) {
    // QString::number ignores every locale (the C library's follows the user's under Qt).
    if (seconds < 1.0) return QString::number(seconds * 1000, 'f', 0) + QStringLiteral(" ms");
    return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}

// Reads by the rules of the locale, group separators included, so text written by display() can be
// read back: under a German locale "1.048.576" gives 1048576. Blank text, letters or a number too
// large for 64 bits clear ok and give nullopt.
std::optional<std::int64_t> CrawlOptionsForm::sizeValue(const QString& text, const QLocale& locale) {
    bool ok = false;
    const qlonglong value = locale.toLongLong(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

void CrawlOptionsForm::setOptions(const WebCrawler::Options& options) {
    options_ = options;
    display(options_);
}

void CrawlOptionsForm::display(const WebCrawler::Options& o) {
    // The blockers last until the function returns. The two size fields need none, because
    // setText() does not emit editingFinished.
    const QSignalBlocker b1(robots_), b2(images_), b3(boilerplate_), b4(depth_), b5(documents_), b6(pause_),
        b7(connections_);
    robots_->setChecked(o.respectRobots);
    images_->setChecked(o.fetchImages);
    boilerplate_->setChecked(o.stripRepeatedBlocks);
    // setValue() clamps to the range set in the constructor while options_ keeps what it was
    // given: a maxDepth of 9 shows as 5 here.
    depth_->setValue(static_cast<int>(o.maxDepth));
    documents_->setValue(static_cast<int>(o.maxDocuments));
    connections_->setValue(static_cast<int>(o.maxConnections));
    // Rounds because the product may fall just short of a whole number: 289.9999 becomes 290,
    // where a bare cast would cut it to 289.
    pause_->setValue(static_cast<int>(std::lround(o.delaySeconds * 1000)));
    pauseValue_->setText(pauseText(o.delaySeconds));
    const QLocale locale;
    minBytes_->setText(locale.toString(static_cast<qlonglong>(o.minBytes)));
    maxBytes_->setText(locale.toString(static_cast<qlonglong>(o.maxBytes)));
}

// The pause text is refreshed after every edit, as this method cannot tell which field the edit
// touched.
void CrawlOptionsForm::change(const std::function<void(WebCrawler::Options&)>& edit) {
    edit(options_);
    pauseValue_->setText(pauseText(options_.delaySeconds));
    Q_EMIT edited();
}

void CrawlOptionsForm::commitSize(QLineEdit* field, std::int64_t WebCrawler::Options::*member) {
    const QLocale locale;
    if (auto value = sizeValue(field->text(), locale)) {
        options_.*member = *value;
        Q_EMIT edited();
    }
    // Runs for readable and unreadable text alike. "2000" comes back with the locale's grouping,
    // and "abc" is replaced by the value still held in the options.
    field->setText(locale.toString(static_cast<qlonglong>(options_.*member)));
}

CrawlOptionsForm::~CrawlOptionsForm() {
    // The child widgets are deleted by the QWidget base destructor, when options_ is already gone.
    // A line edit losing focus at that point could still emit editingFinished and reach
    // commitSize(), so this has to happen here, while the members exist.
    stopHearingLineEdits(this);
}

}  // namespace kelvane
