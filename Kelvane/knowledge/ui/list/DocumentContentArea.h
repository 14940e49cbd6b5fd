// The document side of a store window's documents layout ("content-area"): the drop container
// around the list area, with the store's empty state over the list while there is nothing to
// list and the dashed drop outline while a drag hovers; then, while the info panel is shown,
// its resize handle and the panel at the shared panel width. Every drop onto the list area
// is decided here and handed to the document list's view-model.
#pragma once

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;

class QHBoxLayout;

namespace kelvane {

class DocumentCommands;
class DocumentKeyCommands;
class DocumentDropZone;
class DocumentKeyMonitor;

class KnowledgeBaseViewModel;
class FieldPrompts;
class FieldTableRefresh;

//! What a drop surface reads from a drag's data.
DropPayload dropPayload(const QMimeData* data, bool fromOwnProcess);

//! The store's empty state: the invitation to drop, the readable types and, where adding is
//! allowed, "New Folder" (at the top level) and "Add Website" (no address).
class DocumentEmptyState final : public QWidget {
    Q_OBJECT
public:
    DocumentEmptyState(DocumentListModel& list, QWidget* parent = nullptr);
    void follow();

private:
    DocumentListModel& list_;
    QWidget* buttons_;
    QLabel* symbol_;
    QLabel* title_;
    QWidget* types_;
};

//! The dashed accent outline over the list while a drag hovers; never takes clicks.
class DropOutline final : public QWidget {
    Q_OBJECT
public:
    explicit DropOutline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DocumentContentArea final : public QWidget {
    Q_OBJECT
public:
    DocumentContentArea(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);
    ~DocumentContentArea() override;

    DocumentListModel& list() { return *list_; }
    //! The drop zone above the list content.
    DocumentDropZone* dropZone() const { return dropZone_; }
    //! The layer the list content is shown in (the list, icons, columns).
    QWidget* listArea() const { return listArea_; }
    //! Replaces the list area's content (taken over).
    void setListContent(QWidget* content);

    //! Shows the empty state and the outline as the window's state now asks.
    void follow();
    //! Below this height of the files area the drop zone gives its room to the rows: the whole
    //! area takes drops all the same.
    static constexpr int roomForDropZone = 360;
    //! Adds or removes the info panel beside the list as the window's setting now says.
    void followInfoPanel();

    //! The keyboard of the documents area, listening while this area is shown.
    DocumentKeyMonitor& keyMonitor() const { return *keyMonitor_; }
    //! The document commands and the keyboard's operations of this area.
    DocumentCommands& commands() const { return *commands_; }
    DocumentKeyCommands& keyCommands() const { return *keyCommands_; }
    //! The files area: its clicks, Escape, Select All, arrows and focus.
    QWidget* filesArea() const { return container_; }

    //! Registers the "content-area" piece.
    static void registerPart();

    //! Keeps the field index and the field columns current while the area is on screen.
    FieldTableRefresh& fieldRefresh() const { return *fieldRefresh_; }
    //! The "Edit value" and "Rename Column" prompts.
    FieldPrompts& fieldPrompts() const { return *fieldPrompts_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    //! The field refresh listens while the area is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DocumentKeyMonitor* keyMonitor_;
    void setTargeted(bool targeted);
    //! The drop zone where adding is allowed, the store is not empty and the list keeps room.
    void followDropZone();

    KnowledgeBaseViewModel& window_;
    std::unique_ptr<DocumentListModel> list_;
    QHBoxLayout* row_ = nullptr;
    QPointer<QWidget> infoHandle_;
    QPointer<QWidget> infoBox_;
    std::unique_ptr<DocumentCommands> commands_;
    std::unique_ptr<DocumentKeyCommands> keyCommands_;
    DropTarget target_;
    QWidget* container_;
    QWidget* listArea_;
    QWidget* dropZoneBox_;
    DocumentDropZone* dropZone_;
    QWidget* listContent_ = nullptr;
    DocumentEmptyState* empty_;
    DropOutline* outline_;
    std::vector<ScopedConnection> watches_;
    // Last, so they go first: both use the list.
    std::unique_ptr<FieldTableRefresh> fieldRefresh_;
    std::unique_ptr<FieldPrompts> fieldPrompts_;
};

}  // namespace kelvane
