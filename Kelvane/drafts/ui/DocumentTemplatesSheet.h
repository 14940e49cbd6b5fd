// The template editor: a header, in standalone mode the store's template list with its
// starter offer, the two editor columns (structure; key facts and checklist) on the working
// copy, and "Done". Embedded (the templates tab) it edits one template and has a back
// action. Its state and rules are DocumentTemplatesSheetModel's; the widgets show it and
// forward what the user does.
#pragma once

#include "Kelvane/drafts/ui/DocumentTemplatesSheetModel.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

class AufbauEditor;

class DocumentTemplatesSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentTemplatesSheet)
public:
    using Options = DocumentTemplatesSheetModel::Options;

    DocumentTemplatesSheet(DraftStore& drafts, Options options, QWidget* parent = nullptr);
    ~DocumentTemplatesSheet() override;

    DocumentTemplatesSheetModel& model() { return *model_; }
    //! The questionnaire, while it is shown.
    QDialog* questionnaire() const { return questions_; }
    QMessageBox* confirmation() const { return confirmation_; }
    //! The window-modal question before a template is deleted, opened at once; `answered`
    //! gets true for "Delete" and false for any other way out.
    static QMessageBox* openDeleteConfirmation(QWidget* parent, std::function<void(bool confirmed)> answered);

Q_SIGNALS:
    //! "All templates" was pressed (after the copy was stored).
    void zurueck();
    //! "Done" was pressed (standalone; after the copy was stored).
    void fertig();

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildEditor();
    QWidget* buildStructureColumn();
    QWidget* buildKeyFactsColumn();
    void rebuildRows();
    void rebuildList();
    void refresh();
    void showQuestionnaire();
    void showConfirmation();

    DocumentTemplatesSheetModel* model_;
    QLabel* copyName_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* starters_ = nullptr;
    QStackedWidget* editorStack_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* kind_ = nullptr;
    QComboBox* tone_ = nullptr;
    QCheckBox* cite_ = nullptr;
    QPushButton* suggest_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    AufbauEditor* structure_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QVBoxLayout* fieldRows_ = nullptr;
    QVBoxLayout* checkRows_ = nullptr;
    QLabel* questionCount_ = nullptr;
    std::vector<QLabel*> questionMarks_;
    std::vector<QLabel*> defaultMarks_;
    std::vector<QLabel*> checkMarks_;
    QDialog* questions_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
};

}  // namespace kelvane
