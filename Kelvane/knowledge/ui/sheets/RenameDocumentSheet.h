// The rename sheet of the store window's "rename-document" slot: the name field with the
// model's suggestion button (a spinner while it runs), the note on the kept extension, the
// message of a failed suggestion, Cancel and Save. Return in the field saves whatever it holds.
#pragma once

#include "Kelvane/knowledge/ui/sheets/RenameDocumentSheetModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;

namespace kelvane {

class KnowledgeBaseParts;

class RenameDocumentSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameDocumentSheet)

public:
    static constexpr int sheetWidth = 460;

    RenameDocumentSheet(KBDocument document, KnowledgeBaseManager& manager, Executor& worker,
                        QWidget* parent = nullptr);
    static void registerSheet(KnowledgeBaseParts& parts);

    RenameDocumentSheetModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    QToolButton* suggestButton() const { return suggest_; }
    QWidget* spinner() const { return spinner_; }
    QLabel* errorLabel() const { return errorText_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    RenameDocumentSheetModel model_;
    QLineEdit* name_;
    QToolButton* suggest_;
    QWidget* spinner_;
    QWidget* errorRow_;
    QLabel* errorText_;
    QPushButton* save_;
};

}  // namespace kelvane
