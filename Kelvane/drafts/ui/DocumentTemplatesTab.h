// The templates tab of a knowledge store: a head, the table of the store's templates with
// their structure hint, kind, key facts and opening questions, the starter templates it does
// not have yet, and a footer with "New Template". Editing happens in place: the template
// editor takes the table's place until its back action. State and rules are
// DocumentTemplatesTabModel's.
#pragma once

#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"
#include "Kelvane/drafts/ui/DocumentTemplatesTabModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

namespace kelvane {

class DocumentTemplatesTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentTemplatesTab)
public:
    //! Column widths of the table, 16 apart.
    static constexpr int columnWidths[5] = {200, 120, 300, 220, 60};
    static constexpr int columnSpacing = 16;

    DocumentTemplatesTab(DraftStore& drafts, std::string projectId, std::optional<std::string> frischName,
                         QWidget* parent = nullptr);
    ~DocumentTemplatesTab() override;

    DocumentTemplatesTabModel& model() { return model_; }
    //! The editor while a template is being edited.
    DocumentTemplatesSheet* editor() const { return editor_; }
    QMessageBox* confirmation() const { return confirmation_; }

    //! Registers the layout piece "document-templates". The container it is made in carries
    //! the store id in its property "projectId" and, optionally, the name of a template just
    //! made in "neueVorlage".
    static void registerView();

private:
    void rebuildTable();
    void followEditing();
    void showConfirmation();
    QWidget* proposalBlock(QWidget* parent, bool hasTemplates);
    QWidget* row(const KBDocTemplate& vorlage, QWidget* parent);

    DocumentTemplatesTabModel model_;
    QStackedWidget* faces_;
    QWidget* table_;
    QVBoxLayout* tableContent_;
    QPointer<DocumentTemplatesSheet> editor_;
    QMessageBox* confirmation_ = nullptr;
};

}  // namespace kelvane
