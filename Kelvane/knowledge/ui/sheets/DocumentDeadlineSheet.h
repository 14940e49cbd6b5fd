// The deadline sheet of the store window's "document-deadline" slot: the title naming the
// file, the explanation, the kind, the day, the days of advance warning, and Remove (only for
// a document that has a deadline), Cancel and Save.
#pragma once

#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheetModel.h"

#include <QDialog>

class QButtonGroup;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kelvane {

class KnowledgeBaseParts;

class DocumentDeadlineSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentDeadlineSheet)

public:
    static constexpr int minimumWidth = 380;

    DocumentDeadlineSheet(KBDocument document, std::optional<KBDeadline> initial,
                          DocumentDeadlineSheetModel::Services services, QWidget* parent = nullptr);
    //! The sheet for the window's document, with its stored deadline.
    static void registerSheet(KnowledgeBaseParts& parts);

    DocumentDeadlineSheetModel& model() { return model_; }
    QDateEdit* dateField() const { return date_; }
    QSpinBox* leadDaysField() const { return leadDays_; }
    QPushButton* saveButton() const { return save_; }
    //! Only for a document with a deadline.
    QPushButton* removeButton() const { return remove_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    DocumentDeadlineSheetModel model_;
    QButtonGroup* kind_;
    QDateEdit* date_;
    QSpinBox* leadDays_;
    QLabel* leadLabel_;
    QPushButton* remove_ = nullptr;
    QPushButton* save_;
};

}  // namespace kelvane
