// A row of content supplied by the caller with a pencil and, given a delete action, a trash
// can at its trailing edge, both out of the layout unless the pointer is over the row.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QToolButton;

namespace kelvane {

class HoverActionRow final : public QWidget {
    Q_OBJECT
public:
    //! `id` prefixes the buttons' object names; without `onDelete` there is no trash can.
    HoverActionRow(const QString& id, QWidget* content, std::function<void()> onRename, std::function<void()> onDelete,
                   QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    QHBoxLayout* rowLayout() const { return layout_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool hovered_ = false;
    QHBoxLayout* layout_ = nullptr;
    QToolButton* rename_ = nullptr;
    QToolButton* delete_ = nullptr;
};

}  // namespace kelvane
