// The "Knowledge Stores & Chat" area of a main window: the 240-pixel sidebar tree beside the
// detail column, the empty-library, nothing-selected and locked-vault states, and the
// alerts and sheets the view-model asks for. Registered as "chat-area".
#pragma once

#include "Kelvane/window/ui/ChatAreaViewModel.h"

#include <QPointer>
#include <QWidget>

class QDialog;
class QLineEdit;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace kelvane {

class ChatAreaView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 240;
    //! The sidebar's row roles beside Style::AccessibilityIdRole.
    static constexpr int SelectionRole = Qt::UserRole + 1;  // the tag as its JSON text
    static constexpr int SectionKeyRole = Qt::UserRole + 2;

    ChatAreaView(ChatAreaViewModel::Services services, MainViewState& state, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChatAreaView)

    ChatAreaViewModel& model() { return *model_; }
    QTreeView* sidebar() { return tree_; }
    QStandardItemModel* sidebarModel() { return rows_; }
    QWidget* detailWidget() { return detail_; }
    //! The alert or sheet on screen, if any.
    QDialog* presentedDialog() { return dialog_; }

    //! Builds the folder migration sheet's content; `onDone` runs when it is finished or
    //! postponed.
    using MigrationSheet =
        std::function<QWidget*(const std::vector<KBProject>& projects, std::function<void()> onDone, QWidget* parent)>;
    static void setMigrationSheet(MigrationSheet sheet);

    //! Registers the area's factory with the services the program has.
    static void registerView(std::function<ChatAreaViewModel::Services()> services);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildRows();
    void followSelection();
    void followDetail();
    void followDialogs();
    void followSidebarVisible();
    void showMenu(const QPoint& position);
    QWidget* makeDetail(const ChatAreaViewModel::Detail& detail);
    QWidget* makeEmptyLibrary();
    QWidget* makeNothingSelected();
    QWidget* makeLockedVault();
    void present(QDialog* dialog);
    void appendRows(QStandardItem* parent, const std::vector<ChatAreaViewModel::Row>& rows);
    //! The row widgets of the top-level rows from `from` on.
    void installRowWidgets(int from);

    ChatAreaViewModel* model_;
    QWidget* sidebarColumn_;
    QWidget* divider_;
    QTreeView* tree_;
    QStandardItemModel* rows_;
    QLineEdit* search_ = nullptr;
    QWidget* detailColumn_;
    QVBoxLayout* detailLayout_;
    QWidget* detail_ = nullptr;
    std::string detailPlace_;
    bool emptyLibrary_ = false;
    QPointer<QDialog> dialog_;
    bool rebuilding_ = false;
    std::vector<ChatAreaViewModel::Row> shownRows_;
    //! What the store headers were drawn from: the stores, the selection and each store's parents.
    struct HeaderSource {
        std::vector<KBProject> projects;
        std::optional<ChatAreaSelection> selection;
        std::vector<std::vector<std::string>> parents;
        bool operator==(const HeaderSource&) const = default;
    };
    HeaderSource shownHeaders_;
    HeaderSource headerSource() const;
};

}  // namespace kelvane
