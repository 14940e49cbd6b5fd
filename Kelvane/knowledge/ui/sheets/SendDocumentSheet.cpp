/*
 * Builds the send dialog over a SendDocumentSheetModel, which holds the choices and performs the
 * send. After the first show a queued call loads the share; the refresh that follows a successful
 * load adds one checkbox for each recipient. Checkboxes and the message field write to the model,
 * while refresh brings back only the hint, the error and whether Send is enabled. The model's
 * close signal accepts the dialog.
 */
#include "Kelvane/knowledge/ui/sheets/SendDocumentSheet.h"
#include "Kelvane/knowledge/ui/sheets/SheetButtons.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/LogManager.h"
#include "Kelvane/ui/ShownName.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Creates the checkbox without connecting it; each caller wires toggled to the model setter it
// needs. The parent owns the box.
QCheckBox* toggle(const QString& text, const char* symbol, const QString& identifier, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::label), 14));
    box->setObjectName(identifier);
    return box;
}

}  // namespace

SendDocumentSheet::SendDocumentSheet(KBDocument document, CloudSyncService& sync, DeliveryStore& deliveries,
                                     LogManager& log, QWidget* parent)
    : QDialog(parent), model_(std::move(document), sync, deliveries, log) {
    setObjectName("send-document");
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(Style::sheetTitle(tr("Send Document"), "kb-send-title", this));

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    auto* fileIcon = new QLabel(this);
    fileIcon->setPixmap(Symbols::pixmap("doc", Style::color(SemanticColor::secondaryLabel), 13));
    fileRow->addWidget(fileIcon);
    // The name is read from the model, since the document parameter was moved into it.
    auto* fileName =
        Style::label(shownName(model_.document().filename), 13, SemanticColor::secondaryLabel, this, false);
    fileName->setObjectName("kb-send-filename");
    fileRow->addWidget(fileName, 1);
    column->addLayout(fileRow);
    column->addWidget(Style::divider(this));

    self_ = toggle(tr("My other devices"), "macbook.and.iphone", "kb-send-self", this);
    column->addWidget(self_);
    // Added while still empty to reserve the place: boxes built later appear between "My other
    // devices" and the hint, not at the end of the sheet.
    recipientsColumn_ = new QVBoxLayout;
    recipientsColumn_->setSpacing(12);
    column->addLayout(recipientsColumn_);
    hint_ = Style::label(
        tr("No participants yet \u2013 share the knowledge store through the cloud to send documents to other people."),
        11, SemanticColor::secondaryLabel, this);
    hint_->setObjectName("kb-send-no-participants");
    // The sheet's width is fixed: the notes need the lines they take at that width.
    const int textWidth = sheetWidth - 40;
    // textWidth is the sheet width less the 20px margins on both sides, so the 40 has to change
    // along with setContentsMargins. Without a minimum height a wrapped label can be squeezed
    // until its last lines are cut off.
    hint_->setMinimumHeight(hint_->heightForWidth(textWidth));
    column->addWidget(hint_);

    message_ = new QLineEdit(this);
    message_->setObjectName("kb-send-message");
    message_->setPlaceholderText(tr("Message (optional)"));
    column->addWidget(message_);
    auto* note = Style::label(tr("The recipient only gets a reference plus a push \u2013 the document itself reaches "
                                 "them via the knowledge store's normal cloud sync."),
                              11, SemanticColor::secondaryLabel, this);
    note->setObjectName("kb-send-note");
    note->setMinimumHeight(note->heightForWidth(textWidth));
    column->addWidget(note);

    // One container for icon and text, so that a single setVisible shows or hides the whole error.
    errorRow_ = new QWidget(this);
    errorRow_->setObjectName("kb-send-error");
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    auto* warning = new QLabel(errorRow_);
    warning->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", Style::color(SemanticColor::systemRed), 11));
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    errorText_ = Style::label(QString(), 11, SemanticColor::systemRed, errorRow_);
    errorText_->setObjectName("kb-send-error-text");
    errorLayout->addWidget(errorText_, 1);
    column->addWidget(errorRow_);

    const auto buttons = addSheetButtons(column, this, tr("Send"), "kb-send-cancel", "kb-send-confirm");
    auto* cancel = buttons.cancel;
    send_ = buttons.confirm;

    connect(self_, &QCheckBox::toggled, this, [this](bool on) { model_.setIncludeSelf(on); });
    // The text goes one way: refresh never writes the field, so typing is not disturbed by other
    // model changes.
    connect(message_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setMessage(text.toStdString()); });
    connect(send_, &QPushButton::clicked, this, [this] { model_.send(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &SendDocumentSheetModel::changed, this, &SendDocumentSheet::refresh);
    connect(&model_, &SendDocumentSheetModel::close, this, &QDialog::accept);
    // Runs before anything is loaded and sets the initial hint, error row and Send button; the
    // recipient boxes have to wait for the load.
    refresh();
}

void SendDocumentSheet::registerSheet(KnowledgeBaseParts& parts) {
    parts.addSheet(QStringLiteral("send-document"),
                   [](KnowledgeBaseViewModel&, const std::any& record, QWidget* parent) -> QDialog* {
                       // The sheet needs a KBDocument in the record; with anything else the
                       // pointer is null and no dialog is made.
                       const auto* document = std::any_cast<KBDocument>(&record);
                       if (!document) return nullptr;
                       // The services are the shared instances and not taken from the window,
                       // which is why the factory leaves its view model parameter unnamed.
                       return new SendDocumentSheet(*document, CloudSyncService::shared(), DeliveryStore::shared(),
                                                    LogManager::shared(), parent);
                   });
}

// Show events from the window system, such as restoring a minimised window, do not load again. The
// zero-delay timer runs load() from the event loop after this handler returns, and passing this as
// its context drops the call if the sheet is destroyed first.
void SendDocumentSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The share is read once the sheet is on screen.
    if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { model_.load(); });
}

void SendDocumentSheet::refresh() {
    // refresh runs on every changed signal, so the flag keeps the boxes from being added again.
    // With two recipients, the first refresh after loading builds two boxes and a later one, say
    // after ticking a box, skips this block. Testing loaded() first matters: setting the flag
    // during the constructor's refresh would leave the list empty for good.
    if (model_.loaded() && !togglesBuilt_) {
        togglesBuilt_ = true;
        for (const auto& recipient : model_.recipients()) {
            // The visible text is the display form, while the object name and the selection use
            // recipient.name.
            auto* box =
                toggle(recipient.display, "person",
                       QStringLiteral("kb-send-recipient-%1").arg(QString::fromStdString(recipient.name)), this);
            // The name is copied into the handler, which outlives the loop's reference to the
            // recipient.
            connect(box, &QCheckBox::toggled, this,
                    [this, name = recipient.name](bool on) { model_.setSelected(name, on); });
            recipientsColumn_->addWidget(box);
            toggles_.append(box);
        }
    }
    hint_->setVisible(model_.showsNoParticipants());
    errorRow_->setVisible(model_.errorText().has_value());
    // Without an error the text is cleared as well, so the hidden row keeps no old message.
    errorText_->setText(model_.errorText().value_or(QString()));
    // Checked again on each change, so the button follows the model's rule and the sheet needs no
    // rule of its own.
    send_->setEnabled(model_.canSend());
}

}  // namespace kelvane
