#include "Kelvane/ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kelvane {

namespace {

QRect freeArea(const QWidget& window) {
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    QScreen* screen = parent && parent->isVisible() ? parent->screen() : window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Moves the sheet over its parent window's centre when it shows: its size is final by then.
class Centring final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* sheet = static_cast<QWidget*>(watched);
        const QWidget* parent = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
        const QRect free = freeArea(*sheet);
        const QRect over = parent && parent->isVisible() ? parent->geometry() : free;
        if (over.isEmpty()) return false;
        QRect placed(QPoint(), sheet->size());
        placed.moveCenter(over.center());
        if (!free.isEmpty()) {
            placed.moveLeft(
                std::clamp(placed.left(), free.left(), std::max(free.left(), free.right() - placed.width())));
            placed.moveTop(std::clamp(placed.top(), free.top() + ScreenFit::titleBar,
                                      std::max(free.top() + ScreenFit::titleBar, free.bottom() - placed.height())));
        }
        sheet->move(placed.topLeft());
        return false;
    }
};

}  // namespace

QSize ScreenFit::fitted(const QWidget& window, QSize wanted) {
    const QRect free = freeArea(window);
    if (free.isEmpty()) return wanted;
    return {std::min(wanted.width(), free.width() - 2 * frame),
            std::min(wanted.height(), free.height() - titleBar - frame)};
}

void ScreenFit::resize(QWidget& window, QSize wanted) {
    const QSize size = fitted(window, wanted);
    window.setMinimumSize(window.minimumSize().boundedTo(size));
    window.resize(size);
}

void ScreenFit::centreOnParent(QWidget& sheet) {
    sheet.installEventFilter(new Centring(&sheet));
}

}  // namespace kelvane
