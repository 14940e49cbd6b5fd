// The clickable piece the icon view's tiles and the column view's rows share: a rounded
// background painted behind its content, a click (on press; on release for a tile that can be dragged), a double click,
// a context menu request and, when it is given drag data, a drag once the pointer has moved far enough.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace kelvane {

class DragOutData;

class ClickableTile : public QWidget {
    Q_OBJECT
public:
    ClickableTile(QColor background, double radius, QWidget* parent = nullptr);
    QColor background() const { return background_; }
    //! Repaints behind the same content (a selection that moved), keeping the tile.
    void setBackground(QColor background);
    //! Makes the data of a drag of this tile; unset: the tile is not dragged.
    std::function<DragOutData*()> dragData;

Q_SIGNALS:
    void clicked(Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void menuRequested(QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor background_;
    double radius_;
    std::optional<QPoint> pressAt_;
};

}  // namespace kelvane
