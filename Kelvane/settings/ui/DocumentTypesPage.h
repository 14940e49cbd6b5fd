// The Document Types page: the header, one table of the user's types (name with its hint,
// keyword and tag pills, whether an extraction is set, edit and delete), the button bar
// with add, export and import, and the sheets and question the page opens: the editor,
// the import decision and whether to read documents of a changed type again.
#pragma once

#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"
#include "Kelvane/settings/ui/DocumentTypesPageModel.h"
#include "Kelvane/ui/Style.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

class QScrollArea;
class QVBoxLayout;

class QLabel;

namespace kelvane {

class SettingsPageRegistry;

//! One row of the table: clicks anywhere, a double click edits, lit while highlighted.
class DocumentTypeRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double highlightOpacity = 0.15;
    using QWidget::QWidget;
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }

Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
};

class DocumentTypesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentTypesPage)

public:
    static constexpr int columnSpacing = 16;
    static constexpr int rowPadding = 8;

    DocumentTypesPage(SettingsViewState& view, DocumentTypesPageModel::Services services, QWidget* parent = nullptr);
    ~DocumentTypesPage() override;
    //! The page on the shared log, knowledge stores and executors.
    static void registerPage(SettingsPageRegistry& pages);

    DocumentTypesPageModel& model() { return model_; }
    QScrollArea* table() const { return scroll_; }
    DocumentTypeRow* row(const std::string& id) const;
    //! The open sheets and question, while they are open.
    DocumentTypeEditorSheet* editor() const { return editor_; }
    DocumentTypeImportSheet* importSheet() const { return importSheet_; }
    QMessageBox* question() const { return question_; }
    //! Why the last import took nothing; hidden when it did.
    QLabel* importProblem() const { return importProblem_; }

    void addRule();
    void edit(const TagRule& rule);
    void exportDocumentTypes();
    void importDocumentTypes();

private:
    void rebuild();
    QWidget* makeRow(const TagRule& rule, QWidget* parent);
    QWidget* statischePlaettchen(const std::vector<std::string>& values, SemanticColor tint, QWidget* parent);
    QWidget* extractionStatus(const TagRule& rule, QWidget* parent);
    QWidget* nameCell(const TagRule& rule, QWidget* parent);
    void openEditor(DocumentTypeEditTarget target);
    void showImportSheet();
    void showQuestion();
    void highlightChanged();
    void scrollTo(const QString& id);

    DocumentTypesPageModel model_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QVBoxLayout* rows_;
    QLabel* importProblem_;
    std::map<std::string, DocumentTypeRow*> rowById_;
    QPointer<DocumentTypeEditorSheet> editor_;
    QPointer<DocumentTypeImportSheet> importSheet_;
    QPointer<QMessageBox> question_;
};

}  // namespace kelvane
