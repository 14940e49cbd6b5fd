// Tells a view which window hosts it: each time the view is shown in a window (or moved into
// another one while shown), `onWindow` gets that window. Leaving a window reports nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kelvane {

class WindowAccessor final : public QObject {
    Q_OBJECT
public:
    using OnWindow = std::function<void(QWidget* window)>;

    //! Watches `view` and lives as long as it does.
    WindowAccessor(QWidget* view, OnWindow onWindow);
    Q_DISABLE_COPY_MOVE(WindowAccessor)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();
    QWidget* view_;
    OnWindow onWindow_;
    QPointer<QWidget> reported_;
};

}  // namespace kelvane
