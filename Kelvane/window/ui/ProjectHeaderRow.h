// A store's header row in the sidebar: icon, name, the vault, share and parent badges and
// the actions menu, which shows only while the row is hovered but always keeps its place.
// A click anywhere outside the menu runs `onSelect` when one is given.
#pragma once

#include "Kelvane/window/ui/ProjectHeaderRowModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QToolButton;

namespace kelvane {

class EllipsisLabel;

class ProjectIconView;

class ProjectHeaderRow final : public QWidget {
    Q_OBJECT
public:
    //! Takes the model; `menuItems` fills the actions menu each time it opens.
    ProjectHeaderRow(ProjectHeaderRowModel* model, std::function<void()> onSelect,
                     std::function<void(QMenu*)> menuItems, QWidget* parent = nullptr);

    ProjectHeaderRowModel& model() const { return *model_; }
    bool isHovered() const { return hovered_; }
    QToolButton* actionsButton() const { return actions_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void redraw();

    ProjectHeaderRowModel* model_;
    std::function<void()> onSelect_;
    bool hovered_ = false;
    bool pressed_ = false;
    ProjectIconView* icon_ = nullptr;
    EllipsisLabel* name_ = nullptr;
    QLabel* vault_ = nullptr;
    QLabel* share_ = nullptr;
    QLabel* parentLink_ = nullptr;
    QToolButton* actions_ = nullptr;
};

}  // namespace kelvane
