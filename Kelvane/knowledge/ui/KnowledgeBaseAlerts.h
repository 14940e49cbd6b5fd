// The store window's alerts as window-modal message boxes, each shown while its piece of state
// is set: the removal confirmations, the drop notice, the folder deletion,
// the export's success and failure and the renaming question. A button runs its answer; any
// other closing clears the state. Also registers the window's own sheets in its parts: the new
// smart folder, the search preview and the image text.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseViewModel;

class KnowledgeBaseAlerts final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KnowledgeBaseAlerts)
public:
    KnowledgeBaseAlerts(KnowledgeBaseViewModel& window, QWidget* host);
    ~KnowledgeBaseAlerts() override;

    //! The alert shown now under this name ("kb-delete-alert", "kb-delete-many-alert",
    //! "kb-drop-notice", "kb-folder-delete-alert", "kb-export-saved",
    //! "kb-export-failed", "kb-rename-question"); null while it is not shown.
    QMessageBox* alert(const QString& name) const;
    //! Shows and hides the alerts as the state says.
    void follow();

    //! Registers "smart-folder-new", "search-preview" and "image-document-editor".
    static void registerSheets();

private:
    struct Slot {
        QString name;
        std::function<std::optional<std::string>()> identity;
        std::function<void(QMessageBox&)> fill;
        //! The pressed button's objectName, or empty for any other closing.
        std::function<void(const QString& pressed)> answer;
        QPointer<QMessageBox> box;
        std::optional<std::string> shown;
    };
    void add(QString name, std::function<std::optional<std::string>()> identity, std::function<void(QMessageBox&)> fill,
             std::function<void(const QString&)> answer);
    void follow(Slot& slot);
    void showFailure(const QString& description);

    KnowledgeBaseViewModel& window_;
    QWidget* host_;
    std::vector<std::unique_ptr<Slot>> slots_;
    QPointer<QMessageBox> failure_;
};

}  // namespace kelvane
