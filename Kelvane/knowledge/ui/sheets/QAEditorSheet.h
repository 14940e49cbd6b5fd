// The question-and-answer sheet of the store window's "qa-editor" slot: the question, the
// answer, Cancel and Save. Save hands both texts to the window, which stores the pair in
// the background, and closes at once.
#pragma once

#include "Kelvane/knowledge/ui/sheets/QAEditorSheetModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvane {

class KnowledgeBaseParts;

class QAEditorSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QAEditorSheet)

public:
    static constexpr int answerMinimumHeight = 140;

    explicit QAEditorSheet(QAEditorSheetModel::OnSave onSave, QWidget* parent = nullptr);
    //! The sheet for the window's store: a saved pair is added to it off the main thread.
    static void registerSheet(KnowledgeBaseParts& parts);

    QAEditorSheetModel& model() { return model_; }
    QLineEdit* questionField() const { return question_; }
    QPlainTextEdit* answerEditor() const { return answer_; }
    QPushButton* saveButton() const { return save_; }

private:
    void refresh();

    QAEditorSheetModel model_;
    QLineEdit* question_;
    QLabel* refusal_;
    QPlainTextEdit* answer_;
    QPushButton* save_;
};

}  // namespace kelvane
