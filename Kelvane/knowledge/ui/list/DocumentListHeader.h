// The header row above the document list: the name title, the visible list columns and field
// columns, each followed by a thin handle that drags its width, and the column menu. A title
// sorts when clicked and shows a chevron while it is the sort column; the list columns'
// titles drag onto one another to reorder them. Widths follow the shared ListColumnLayout
// while a drag runs and are stored when it ends.
#pragma once

#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/receipts/BelegBlatt.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace kelvane {

class DocumentListColumns;

//! The 9 × 20 handle right of a column: the drag's horizontal movement in global
//! coordinates since it began, and its end.
class ColumnResizeHandle final : public QWidget {
    Q_OBJECT
public:
    explicit ColumnResizeHandle(QWidget* parent = nullptr);
    std::function<void(double translation)> onChanged;
    std::function<void()> onEnded;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> pressedAt_;
    bool dragging_ = false;
};

//! A sortable title: a click sorts; a list column's title also drags its raw value as plain
//! text and takes drops of another column's.
class ListHeaderCell final : public QWidget {
    Q_OBJECT
public:
    ListHeaderCell(const QString& title, bool current, bool ascending, std::optional<KBBrowser::ListColumn> column,
                   QWidget* parent = nullptr);
    QString title() const;
    //! The title as it shows: whole where it fits, else ending in "…".
    QString shownTitle() const;
    bool isCurrent() const { return current_; }
    //! "chevron.up" or "chevron.down" on the current sort column, else empty.
    const char* chevron() const { return chevron_; }
    std::function<void()> onClick;
    //! A drop's text on a list column's cell.
    std::function<void(const QString& text)> onDrop;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QLabel* title_;
    bool current_;
    const char* chevron_ = "";
    std::optional<KBBrowser::ListColumn> column_;
    std::optional<QPoint> pressedAt_;
    bool dragged_ = false;
};

class DocumentListHeader final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentListHeader(DocumentListColumns& columns, QWidget* parent = nullptr);
    //! Builds the row afresh from the columns, the sort and the widths.
    void rebuild();
    //! The column menu's button and its menu (filled as it opens).
    QToolButton* columnMenuButton() const { return menuButton_; }
    QMenu* columnMenu() const { return menu_; }
    //! Fills the menu with its entries now (also as it opens).
    void fillColumnMenu();
    //! The field table's entries after the columns' (none until it adds them).
    std::function<void(QMenu* menu)> belegColumnMenuItems;
    //! The field table's header cell of a field column; unset: its title.
    std::function<QWidget*(const BelegBlatt::Spalte& spalte, QWidget* parent)> belegHeaderCell;

private:
    void applyWidths();
    void queueRebuild();

    DocumentListColumns& columns_;
    QHBoxLayout* row_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    //! The framed cells and the widths they take, refreshed when a width changes.
    std::vector<std::pair<QWidget*, std::function<double()>>> framed_;
    ScopedConnection settingsWatch_;
    bool rebuildQueued_ = false;
};

}  // namespace kelvane
