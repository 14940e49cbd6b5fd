/*
 * Builds the small widgets of the model pickers, plus the token field and confirmation box that
 * carry their behaviour. The builder functions return children of the given parent, so Qt's parent
 * ownership frees them. The download row only shows what show() hands it and passes a click on
 * cancel on as a signal; stopping the download is the receiver's work. The token field reads and
 * writes its secret on one serial queue of its own, so the initial load comes before any save and
 * saves keep the typing order. openConfirmation() returns at once and reports the answer through
 * its two callbacks.
 */
#include "Kelvane/localmodels/ui/PickerWidgets.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

// A widget's palette is returned by reference to const, so the colour goes into a copy that must
// be set again to take effect. Later changes of the semantic colour do not reach the label, since
// the colour is resolved here once.
QLabel* pickerLabel(const QString& text, QWidget* parent, int pixelSize, SemanticColor color, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setFont(Style::font(pixelSize, bold));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, Style::color(color));
    l->setPalette(palette);
    return l;
}

QLabel* symbolLabel(const char* symbol, SemanticColor color, QWidget* parent, int size) {
    auto* l = new QLabel(parent);
    l->setPixmap(Symbols::pixmap(symbol, Style::color(color), size));
    return l;
}

QPushButton* downloadButton(const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(Symbols::icon("arrow.down.circle", Style::color(SemanticColor::label), 14),
                                   QCoreApplication::translate("ModelPicker", "Download"), parent);
    Style::identify(button, identifier);
    return button;
}

// A Plain frame draws its line in the palette's WindowText colour, which is why that text role is
// the one set here; another frame shadow would take its colours from other roles.
QFrame* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::quaternaryFill));
    line->setPalette(palette);
    return line;
}

QToolButton* makeIconButton(QWidget* parent, const char* symbol, const QString& identifier, const QString& help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel), 16));
    Style::identifyIconOnly(button, identifier, help);
    return button;
}

ModelDownloadProgress::ModelDownloadProgress(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    bar_ = new QProgressBar(this);
    // A thousand steps let the bar move by a tenth of a percent, finer than the whole percentages
    // in the label beside it.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(70);
    bar_->setObjectName(QStringLiteral("download-progress-bar"));
    layout->addWidget(bar_);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    percent_ = new QLabel(this);
    bytes_ = new QLabel(this);
    for (auto* label : {percent_, bytes_}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
        label->setPalette(palette);
        column->addWidget(label);
    }
    percent_->setFont(Style::font(11));
    bytes_->setFont(Style::font(10));
    percent_->setObjectName(QStringLiteral("download-percent"));
    bytes_->setObjectName(QStringLiteral("download-bytes"));
    layout->addLayout(column);
    cancel_ = makeIconButton(this, "xmark.circle", QStringLiteral("download-cancel"), tr("Cancel"));
    // Connects signal to signal: the row keeps its state on a click and stays visible until its
    // owner reacts.
    connect(cancel_, &QToolButton::clicked, this, &ModelDownloadProgress::cancelRequested);
    layout->addWidget(cancel_);
}

// Sets bar and texts together, so 0.4267 gives the bar 426 and the label "42 %". This overload
// hides QWidget::show() for callers holding this type; they make the row visible with
// setVisible(true).
void ModelDownloadProgress::show(double fraction, const std::optional<QString>& byteLine) {
    // QProgressBar ignores a value outside its range and would stay at the old position, so the
    // fraction is clamped first.
    bar_->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    percent_->setText(percentText(fraction));
    // Without byte counts the line is hidden, not just emptied: a hidden label takes no room in
    // the column, and the percentage moves to the middle.
    bytes_->setVisible(byteLine.has_value());
    bytes_->setText(byteLine.value_or(QString()));
}

QString ModelDownloadProgress::percentShown() const {
    return percent_->text();
}

RecommendedBadge::RecommendedBadge(QMargins padding, QWidget* parent) : QLabel(tr("Recommended"), parent) {
    QFont font = Style::font(10, true);
    setFont(font);
    const QColor accent = Style::color(SemanticColor::accent);
    // Half of text height plus vertical padding gives round ends: a 12 px font height with
    // pickerPadding makes (12 + 1 + 1) / 2 = 7. The font must be set before this line, because
    // fontMetrics() measures the current one.
    const int radius = (fontMetrics().height() + padding.top() + padding.bottom()) / 2;
    setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; padding: %3px %4px %5px "
                                 "%6px; }")
                      .arg(accent.name())
                      .arg(radius)
                      .arg(padding.top())
                      .arg(padding.right())
                      .arg(padding.bottom())
                      .arg(padding.left()));
    // The radius fits one height only, so a layout must not stretch the badge.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

HuggingFaceTokenField::HuggingFaceTokenField(SettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      queue_(std::make_unique<SerialQueue>("com.oskadel.kelvane.hubtoken")),
      // On the field's own queue, which it empties when it goes: the read never outlives the
      // settings it reads.
      load_(*queue_),
      save_(*queue_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* title = new QLabel(tr("Hugging Face token (optional)"), this);
    layout->addWidget(title);
    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("hf_\u2026"));
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    field_->setFont(mono);
    // Never the first focus: the sections put it after their source buttons in the focus chain,
    // so a stray key on opening cannot change the token; it stays reachable with Tab.
    Style::identify(field_, QStringLiteral("huggingface-token"));
    field_->setAccessibleName(title->text());
    title->setBuddy(field_);
    layout->addWidget(field_);
    auto* caption = new QLabel(tr("Only needed for models that require a Hugging Face account. The token stays on this "
                                  "computer and is sent only to huggingface.co."),
                               this);
    caption->setWordWrap(true);
    caption->setFont(Style::font(11));
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    caption->setPalette(palette);
    layout->addWidget(caption);
    // The sentence comes as data and length, so the length is passed along instead of relying on a
    // terminating zero.
    notKept_ = pickerLabel(QString::fromUtf8(SettingsStore::secretNotKeptSentence.data(),
                                             static_cast<int>(SettingsStore::secretNotKeptSentence.size())),
                           this, 11, SemanticColor::systemRed);
    notKept_->setWordWrap(true);
    notKept_->setObjectName(QStringLiteral("huggingface-token-not-kept"));
    notKept_->hide();
    layout->addWidget(notKept_);
    // textEdited fires for the user's input but not for setText(), so filling in the loaded token
    // neither marks the field as edited nor stores the token again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edited_ = true;
        store(text);
    });
    // The secret store may block (a session bus): read it off the GUI thread.
    load_.run(
        "token", [&settings] { return settings.secret(SettingsKeys::huggingFaceToken).value_or(""); },
        [this](const std::string& stored) {
            // The user may type before a slow secret store answers; the late result must not
            // overwrite that newer text.
            if (!edited_) field_->setText(QString::fromStdString(stored));
        });
}

// Runs before the members are destroyed, so queued work that holds a reference to the settings is
// finished while queue and tasks still exist.
HuggingFaceTokenField::~HuggingFaceTokenField() {
    queue_->sync();
}

// The work gets the text as its own copy and touches no widget; only the result handler does. An
// emptied field goes the same way, as an empty token.
void HuggingFaceTokenField::store(const QString& text) {
    save_.run(
        "token",
        [&settings = settings_, value = text.toStdString()] {
            const bool kept = settings.setSecret(SettingsKeys::huggingFaceToken, value);
            // Must follow setSecret(), so that the cache is given the token after the change. It
            // runs even when the store did not keep the token.
            SharedModelCache::applyToken(settings);
            return kept;
        },
        [this](bool kept) { notKept_->setVisible(!kept); });
}

void HuggingFaceTokenField::waitUntilStored() {
    queue_->sync();
}

// The box deletes itself on closing, so the returned pointer is good only until then. Either
// callback may be empty.
QMessageBox* openConfirmation(QWidget* parent, const QString& name, const PickerConfirmation& text,
                              std::function<void()> confirmed, std::function<void()> dismissed) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(text.destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setText(text.title);
    box->setInformativeText(text.message);
    auto* confirm =
        box->addButton(text.confirmButton, text.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(name + QStringLiteral("-accept"));
    auto* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(name + QStringLiteral("-cancel"));
    // Enter triggers the default button: for a destructive question that is Cancel, so a hasty key
    // press deletes nothing.
    box->setDefaultButton(qobject_cast<QPushButton*>(text.destructive ? cancel : confirm));
    box->setEscapeButton(cancel);
    // The result code is ignored, as it is not a reliable answer for custom buttons; the clicked
    // button is compared instead. Escape counts as Cancel and therefore ends in `dismissed`.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, confirmed = std::move(confirmed), dismissed = std::move(dismissed)](int) {
                         if (box->clickedButton() == confirm) {
                             if (confirmed) confirmed();
                         } else if (dismissed) {
                             dismissed();
                         }
                     });
    box->open();
    return box;
}

}  // namespace kelvane
