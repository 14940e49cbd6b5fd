// The document side of a store window's documents layout ("content-area"): the drop container
// around the list area, with the store's empty state over the list while there is nothing to
// list and the dashed drop outline while a drag hovers; then, while the info panel is shown,
// its resize handle and the panel at the shared panel width. Every drop onto the list area
// is decided here and handed to the document list's view-model.
#pragma once

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <memory>
#include <vector>

class QMimeData;
class QPushButton;

namespace kelvane {

class DocumentDropZone;
class DocumentKeyMonitor;

class KnowledgeBaseViewModel;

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

    //! The keyboard of the documents area, listening while this area is shown.
    DocumentKeyMonitor& keyMonitor() const { return *keyMonitor_; }

    //! Registers the "content-area" piece.
    static void registerPart();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DocumentKeyMonitor* keyMonitor_;
    void setTargeted(bool targeted);

    KnowledgeBaseViewModel& window_;
    std::unique_ptr<DocumentListModel> list_;
    DropTarget target_;
    QWidget* container_;
    QWidget* listArea_;
    QWidget* dropZoneBox_;
    DocumentDropZone* dropZone_;
    QWidget* listContent_ = nullptr;
    DocumentEmptyState* empty_;
    DropOutline* outline_;
    std::vector<ScopedConnection> watches_;
};

}  // namespace kelvane
