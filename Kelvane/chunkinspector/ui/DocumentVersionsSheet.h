// The sheet of one document's stored versions: per row the date, the "Active" badge, the size,
// the comment field, the preview, "Activate" and delete buttons; the confirmation before a
// deletion, the error line and "Done". Registered for the store window's "document-versions" slot.
#pragma once

#include "Kelvane/chunkinspector/ui/DocumentVersionsViewModel.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class KnowledgeBaseParts;

class DocumentVersionsSheet final : public QDialog {
    Q_OBJECT
public:
    DocumentVersionsSheet(DocumentVersionsViewModel::Services services, KBDocument document, QWidget* parent = nullptr);
    ~DocumentVersionsSheet() override;
    Q_DISABLE_COPY_MOVE(DocumentVersionsSheet)

    DocumentVersionsViewModel& model() { return *model_; }
    //! The confirmation while a deletion waits for it.
    QMessageBox* confirmation() const { return confirmation_; }

    static void registerSheet(KnowledgeBaseParts& parts);

protected:
    void done(int result) override;

private:
    struct Row {
        std::string versionId;
        QWidget* widget;
        QProgressBar* busy;
        QPushButton* activate;
        QToolButton* remove;
        QLineEdit* comment;
    };
    void rebuildRows();
    void showState();

    std::unique_ptr<DocumentVersionsViewModel> model_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<Row> rows_;
    QLabel* note_ = nullptr;
    QLabel* error_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    bool closed_ = false;
};

}  // namespace kelvane
