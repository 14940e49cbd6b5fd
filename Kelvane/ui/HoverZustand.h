// A wrapper that builds its content from whether the pointer is over it, so a view can look
// different on hover without keeping that state itself. It starts as not hovered.
#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kelvane {

class HoverZustand final : public QWidget {
    Q_OBJECT
public:
    //! Builds the content for a hover state, as a child of the given parent.
    using Inhalt = std::function<QWidget*(bool darueber, QWidget* parent)>;

    explicit HoverZustand(Inhalt inhalt, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(HoverZustand)

    bool darueber() const { return darueber_; }
    QWidget* content() const { return content_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    Inhalt inhalt_;
    bool darueber_ = false;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

}  // namespace kelvane
