// The new-tag sheet of the store window's "new-tag" slot: a name field, the ten palette
// swatches with a ring on the chosen one, Cancel and Create. Create and Return in the field
// hand the trimmed name and the colour to the caller once, then close.
#pragma once

#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class KnowledgeBaseParts;

class NewTagSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewTagSheet)

public:
    static constexpr int swatchSize = 20;
    static constexpr int fieldMinimumWidth = 260;

    explicit NewTagSheet(NewTagSheetModel::OnCreate onCreate, QWidget* parent = nullptr);
    //! The sheet for the window's document: the tag is made (or found) and assigned to it.
    static void registerSheet(KnowledgeBaseParts& parts);

    NewTagSheetModel& model() { return model_; }
    QLineEdit* nameField() const { return name_; }
    const QList<QToolButton*>& swatches() const { return swatches_; }
    QPushButton* createButton() const { return create_; }

private:
    void refresh();

    NewTagSheetModel model_;
    QLineEdit* name_;
    QLabel* refusal_;
    QList<QToolButton*> swatches_;
    QPushButton* create_;
};

}  // namespace kelvane
