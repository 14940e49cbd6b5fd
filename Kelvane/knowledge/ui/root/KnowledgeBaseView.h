// The store window as the main window's detail content ("knowledge-base"): the tab bar in store
// tabs mode, the documents layout or the state that replaces it, the tab forms, and the sheet
// slots. The arguments come as the container's properties "projectId", "mode" and
// "smartSearchId"; state and rules are KnowledgeBaseViewModel's.
#pragma once

#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QScrollArea;
class QVBoxLayout;

namespace kelvane {

class CustomCommandsModel;
class KnowledgeBaseAlerts;
class SheetSlot;

class KnowledgeBaseView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KnowledgeBaseView)
public:
    KnowledgeBaseView(KnowledgeBaseViewModel::Services services, KnowledgeBaseViewModel::Arguments arguments,
                      QWidget* parent = nullptr);
    ~KnowledgeBaseView() override;

    KnowledgeBaseViewModel& model() { return *model_; }
    //! The piece the content shows now ("kb-project-files", "needs-folder", "kb-missing-project",
    //! the form "kb-form", "kb-commands", "kb-templates").
    QWidget* content() const { return content_; }

    //! The sheet slot of a sheet name ("folder-name", "crawler", "beleg-pruefung" …).
    SheetSlot* sheetSlot(const QString& name) const;
    //! The names of every sheet slot, in the order they are wired.
    QStringList sheetNames() const;
    //! The window's alerts (confirmations, notices, the export's and the renaming's).
    KnowledgeBaseAlerts* alerts() const { return alerts_; }
    //! The alert shown while no template could be made from a document.
    QMessageBox* templateAlert() const { return templateAlert_; }

    //! Registers the "knowledge-base" content with the application's services.
    static void registerView();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void takeArguments();
    void rebuildTabBar();
    void followTab();
    void followContent();
    QWidget* makeContent();
    QWidget* makeFilesLayout();
    QWidget* makeMissingProject();
    QWidget* makeNeedsFolder();
    QWidget* makeForm();
    QWidget* makeCommands();
    QWidget* makeTemplates();
    std::string contentKey() const;
    void wireSheets();
    void followSheets();
    void paste();
    void followTemplateAlert();

    std::unique_ptr<KnowledgeBaseViewModel> model_;
    QVBoxLayout* layout_;
    QWidget* tabBar_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    QPointer<QWidget> content_;
    std::string contentKey_;
    std::unique_ptr<CustomCommandsModel> commands_;
    bool argumentsPending_ = false;
    std::vector<std::pair<QString, SheetSlot*>> sheets_;
    KnowledgeBaseAlerts* alerts_ = nullptr;
    QPointer<QMessageBox> templateAlert_;
};

}  // namespace kelvane
