// The send sheet of the store window's "send-document" slot: the document, the toggle of the
// user's own other devices and one per participant, the hint when there is no one, the message,
// the note that only a reference travels, the last failure, Cancel and Send.
#pragma once

#include "Kelvane/knowledge/ui/sheets/SendDocumentSheetModel.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QVBoxLayout;

namespace kelvane {

class KnowledgeBaseParts;

class SendDocumentSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SendDocumentSheet)

public:
    static constexpr int sheetWidth = 420;

    SendDocumentSheet(KBDocument document, CloudSyncService& sync, DeliveryStore& deliveries, LogManager& log,
                      QWidget* parent = nullptr);
    //! The sheet for the window's document, on the application's sync, deliveries and log.
    static void registerSheet(KnowledgeBaseParts& parts);

    SendDocumentSheetModel& model() { return model_; }
    QCheckBox* selfToggle() const { return self_; }
    const QList<QCheckBox*>& recipientToggles() const { return toggles_; }
    QLabel* noParticipantsHint() const { return hint_; }
    QLineEdit* messageField() const { return message_; }
    QLabel* errorLabel() const { return errorText_; }
    QPushButton* sendButton() const { return send_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SendDocumentSheetModel model_;
    QCheckBox* self_;
    QVBoxLayout* recipientsColumn_;
    QList<QCheckBox*> toggles_;
    bool togglesBuilt_ = false;
    QLabel* hint_;
    QLineEdit* message_;
    QWidget* errorRow_;
    QLabel* errorText_;
    QPushButton* send_;
};

}  // namespace kelvane
