/*
 * Builds the voice memo dialog and keeps its widgets in step with the view model. Clicks go
 * straight to the model; its `changed` signal runs follow(), which rereads the whole state and
 * repaints. The model also asks for the close: closeRequested runs accept(), and the dialog's
 * `finished` then reports back through the model's closed(). registerSheet() hooks the dialog into
 * the store window, with a new model and a new capture for each opening.
 */
#include "Kelvane/audio/ui/RecordAudioSheet.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

RecordAudioSheet::RecordAudioSheet(std::unique_ptr<RecordAudioSheetViewModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("record-audio"));
    setWindowTitle(RecordAudioSheetViewModel::title());
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = Style::label(RecordAudioSheetViewModel::title(), 15, SemanticColor::label, this, false);
    title->setFont(Style::font(15, true));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("kb-record-elapsed"));
    QFont digits = monospaceFont();
    digits.setPixelSize(40);
    elapsed_->setFont(digits);
    elapsed_->setAlignment(Qt::AlignCenter);
    layout->addWidget(elapsed_);

    toggle_ = new QToolButton(this);
    toggle_->setAutoRaise(true);
    toggle_->setIconSize(QSize(56, 56));
    // Tab reaches the toggle, but a mouse click does not move the focus to it.
    toggle_->setFocusPolicy(Qt::TabFocus);
    pulse_ = new QGraphicsOpacityEffect(toggle_);
    pulse_->setOpacity(1.0);
    toggle_->setGraphicsEffect(pulse_);
    // Animates the effect's "opacity" property, not the button itself. One round lasts 900 ms:
    // opacity 1.0 at the start, 0.45 at 450 ms, 1.0 again at 900 ms. Equal end values let the
    // endless loop repeat without a jump.
    pulsing_ = new QPropertyAnimation(pulse_, "opacity", this);
    pulsing_->setDuration(900);
    pulsing_->setKeyValueAt(0.0, 1.0);
    pulsing_->setKeyValueAt(0.5, 0.45);
    pulsing_->setKeyValueAt(1.0, 1.0);
    pulsing_->setLoopCount(-1);
    layout->addWidget(toggle_, 0, Qt::AlignHCenter);
    connect(toggle_, &QToolButton::clicked, this, [this] { model_->toggle(); });

    // Icon and text share one parent widget so that follow() can hide both at once; the stretches
    // on either side keep them centred.
    errorRow_ = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    errorIcon_ = new QLabel(errorRow_);
    errorIcon_->setPixmap(Symbols::pixmap("mic.slash", Style::color(SemanticColor::systemRed), 12));
    error_ = Style::label(QString(), 11, SemanticColor::systemRed, errorRow_, false);
    error_->setObjectName(QStringLiteral("kb-record-error"));
    errorLayout->addStretch();
    errorLayout->addWidget(errorIcon_);
    errorLayout->addWidget(error_);
    errorLayout->addStretch();
    layout->addWidget(errorRow_);

    caption_ = Style::label(QString(), 11, SemanticColor::secondaryLabel, this);
    caption_->setObjectName(QStringLiteral("kb-record-caption"));
    caption_->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption_);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(RecordAudioSheetViewModel::cancelTitle(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("kb-record-cancel"));
    // Buttons in a dialog are auto-default, and a focused one would take Enter. With this off,
    // Enter stays with the add button.
    cancel->setAutoDefault(false);
    add_ = buttons->addButton(RecordAudioSheetViewModel::addTitle(), QDialogButtonBox::AcceptRole);
    Style::identify(add_, QStringLiteral("kb-record-save"));
    add_->setDefault(true);
    layout->addWidget(buttons);
    // The buttons act through the model; it asks for the close itself.
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(add_, &QPushButton::clicked, this, [this] { model_->add(); });
    // Cancelling ends in accept() as well, so the dialog's result code does not tell "Cancel" from
    // "Add"; the model has done the work of either before it asks for the close.
    connect(model_.get(), &RecordAudioSheetViewModel::closeRequested, this, &QDialog::accept);
    connect(model_.get(), &RecordAudioSheetViewModel::changed, this, &RecordAudioSheet::follow);
    // Escape, the window's close button or the window going away.
    connect(this, &QDialog::finished, this, [this] { model_->closed(); });
    // Nothing has been signalled yet, so the first texts, icon and enabled state have to be
    // fetched here.
    follow();
}

RecordAudioSheet::~RecordAudioSheet() = default;

// Sets everything from the model's current state without remembering the previous one, so it may
// run at any time and any number of times.
void RecordAudioSheet::follow() {
    const bool recording = model_->isRecording();
    elapsed_->setText(model_->elapsedText());
    Style::tint(elapsed_, Style::color(recording ? SemanticColor::label : SemanticColor::secondaryLabel));
    toggle_->setIcon(Symbols::icon(model_->toggleSymbol(), Style::color(SemanticColor::systemRed), 56));
    Style::identifyIconOnly(toggle_, QStringLiteral("kb-record-toggle"), model_->toggleName());
    if (recording && pulsing_->state() != QAbstractAnimation::Running) pulsing_->start();
    if (!recording) {
        // Stopping leaves the opacity wherever the round was, for example 0.45 at its middle, so
        // it is put back to full by hand.
        pulsing_->stop();
        pulse_->setOpacity(1.0);
    }
    const auto error = model_->error();
    errorRow_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    caption_->setText(model_->caption());
    add_->setEnabled(model_->canAdd());
}

void RecordAudioSheet::registerSheet(KnowledgeBaseParts& parts) {
    AudioMemoRecorder::removeLeftovers();
    parts.addSheet(QStringLiteral("record-audio"),
                   [](KnowledgeBaseViewModel& window, const std::any&, QWidget* parent) -> QDialog* {
                       // The model goes into the sheet, which owns it; the sheet itself belongs to
                       // `parent` in the Qt way.
                       auto model = std::make_unique<RecordAudioSheetViewModel>(RecordAudioSheetViewModel::Services{
                           window.manager(), window.projectId(), platform::AudioCapture::makeSystem("Voice memo"),
                           MainExecutor::shared()});
                       return new RecordAudioSheet(std::move(model), parent);
                   });
}

}  // namespace kelvane
