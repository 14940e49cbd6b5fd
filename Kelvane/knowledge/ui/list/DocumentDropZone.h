// The drop zone at the top of a single store's documents ("kb-drop-zone"): a dashed panel that
// invites files, imported into the store's top level, and takes a web address to the crawl
// sheet. It reads no reference of our own drags: those go to the folders and the list. Shown
// only where documents may be added.
#pragma once

#include <QWidget>

class QLabel;

namespace kelvane {

class DocumentListModel;

class DocumentDropZone final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentDropZone(DocumentListModel& list, QWidget* parent = nullptr);
    //! Shown while documents may be added here.
    void follow();
    bool isTargeted() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    DocumentListModel& list_;
    QLabel* symbol_;
};

}  // namespace kelvane
