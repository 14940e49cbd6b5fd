// The note sheet of the store window's "document-note" slot: the title naming the file, the
// explanation, the note editor and Cancel and Save. Save hands the text to the manager, which
// stores and indexes it, and closes; Cancel closes and writes nothing.
#pragma once

#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheetModel.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kelvane {

class KnowledgeBaseParts;

class DocumentNoteSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentNoteSheet)

public:
    static constexpr int editorMinimumWidth = 420;
    static constexpr int editorMinimumHeight = 180;

    DocumentNoteSheet(KBDocument document, std::string initialText, DocumentNoteSheetModel::Save save,
                      QWidget* parent = nullptr);
    //! The sheet for the window's document, starting from its stored note.
    static void registerSheet(KnowledgeBaseParts& parts);

    DocumentNoteSheetModel& model() { return model_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    DocumentNoteSheetModel model_;
    QPlainTextEdit* editor_;
    QPushButton* save_;
};

}  // namespace kelvane
