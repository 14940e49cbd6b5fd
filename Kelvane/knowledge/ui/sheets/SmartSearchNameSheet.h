// The smart-folder name sheet of the store window's "save-search" slot: the purple smart-folder
// glyph beside the name field, Cancel and Save. A new name saves the window's current search
// as a smart folder; given a smart folder, the sheet renames it.
#pragma once

#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheetModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace kelvane {

class KnowledgeBaseParts;

class SmartSearchNameSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SmartSearchNameSheet)

public:
    static constexpr int sheetWidth = 340;

    SmartSearchNameSheet(std::string initialName, SmartSearchNameSheetModel::OnSave onSave, QWidget* parent = nullptr);
    //! The window's flag: the current search under the name; a smart-folder record: renamed.
    static void registerSheet(KnowledgeBaseParts& parts);

    SmartSearchNameSheetModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SmartSearchNameSheetModel model_;
    QLineEdit* name_;
    QLabel* refusal_;
    QPushButton* save_;
};

}  // namespace kelvane
