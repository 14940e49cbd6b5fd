/*
 * Sizes and places windows so that they lie within a screen's available area. Sizes are cut to
 * that area less an allowance for the title bar and borders, and positions are then clamped into
 * it. New windows, restored frames, sheets and popups each have their own entry point, differing
 * in what they are centred on or aligned to. Where no screen is known, sizes and positions are
 * left without these limits or the window is not placed at all.
 */
#include "Kelvane/ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

// A visible parent decides the screen, since a sheet not yet shown may still be assigned to
// another one. An empty rectangle means that there is no screen.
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
    // Returns false throughout, so the sheet still handles its own events. The cast holds because
    // centreOnParent installs this filter on widgets only.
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
            // std::clamp needs its lower bound not above its upper one; the inner max ensures that
            // for a sheet wider than the area, which then starts at the left edge.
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
    // Leaves a border on both sides and at the bottom, and the title bar on top.
    return {std::min(wanted.width(), free.width() - 2 * frame),
            std::min(wanted.height(), free.height() - titleBar - frame)};
}

QRect ScreenFit::restored(const QRectF& saved) {
    // Far beyond any screen, and whole numbers a frame can hold.
    const auto whole = [](double value) {
        // Converting a NaN or an out-of-range double to int is undefined, so non-finite values
        // become 0 and the rest are clamped first.
        return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1e7, 1e7)) : 0;
    };
    QRect frame(whole(saved.x()), whole(saved.y()), whole(saved.width()), whole(saved.height()));
    // Reachable while enough of its title bar lies on a screen to take hold of it.
    const QRect bar(frame.x(), frame.y(), frame.width(), titleBar);
    // A window narrower than 100 must show its whole width. One 800 wide at x = -650, on a screen
    // starting at 0, shows 150 and counts as reachable.
    const int hold = std::min(frame.width(), 100);
    QScreen* screen = nullptr;
    for (QScreen* each : QGuiApplication::screens())
        if (const QRect on = bar.intersected(each->availableGeometry()); !on.isEmpty() && on.width() >= hold) {
            screen = each;
            break;
        }
    const bool reachable = screen != nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return frame;
    const QRect free = screen->availableGeometry();
    // Shrunk before any centring, so that the centre is taken for the final size. A reachable
    // frame keeps its position.
    frame.setSize(frame.size().boundedTo(free.size()));
    if (!reachable) frame.moveCenter(free.center());
    return frame;
}

void ScreenFit::resize(QWidget& window, QSize wanted) {
    const QSize size = fitted(window, wanted);
    // The minimum is lowered first, because Qt would not resize the window below it.
    window.setMinimumSize(window.minimumSize().boundedTo(size));
    window.resize(size);
}

void ScreenFit::placeNew(QWidget& window) {
    // A window that was already given a position keeps it.
    if (window.testAttribute(Qt::WA_Moved) || !window.isWindow()) return;
    const QWidget* front = QApplication::activeWindow();
    if (front == &window) front = nullptr;
    QScreen* screen = front ? front->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    if (free.isEmpty()) return;
    window.ensurePolished();
    // A size its maker set stays; a window sized by its content fits the screen.
    QSize size = window.size();
    if (!window.testAttribute(Qt::WA_Resized)) {
        // A widget without a layout may report an invalid size hint of -1 × -1; the last step
        // lifts that to at least 1 × 1.
        const QSize wanted = window.sizeHint().expandedTo(window.minimumSize()).expandedTo(QSize(1, 1));
        size = QSize(std::min(wanted.width(), free.width() - 2 * frame),
                     std::min(wanted.height(), free.height() - titleBar - frame));
        window.setMinimumSize(window.minimumSize().boundedTo(size));
        window.resize(size);
    }
    // The frame as the window manager will draw it; a window's position is its frame's.
    QRect framed(QPoint(), QSize(size.width() + 2 * frame, size.height() + titleBar + frame));
    framed.moveCenter(front ? front->frameGeometry().center() : free.center());
    // Happens when the new frame is as large as the front window's; the shift keeps it from
    // covering that window exactly.
    if (front && framed.topLeft() == front->frameGeometry().topLeft()) framed.translate(titleBar, titleBar);
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919, a frame 800
    // wide may start at 1120 at most. A frame that is too wide starts at the left edge.
    framed.moveLeft(std::clamp(framed.left(), free.left(), std::max(free.left(), free.right() + 1 - framed.width())));
    framed.moveTop(std::clamp(framed.top(), free.top(), std::max(free.top(), free.bottom() + 1 - framed.height())));
    window.move(framed.topLeft());
}

void ScreenFit::centreOnParent(QWidget& sheet) {
    // The sheet is the filter's parent, so the filter is deleted with it.
    sheet.installEventFilter(new Centring(&sheet));
}

void ScreenFit::besideAnchor(QWidget& popup, const QWidget& anchor, Side side, Align align, int gap) {
    // Measured as shown: its style and whatever frame the window system gave it are known then.
    const QRect at(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QSize size = popup.isVisible() ? popup.frameGeometry().size() : popup.size();
    // With a gap of 4, an anchor at y = 100 that is 20 high and a popup 50 high, the popup starts
    // at 46 above or at 124 below.
    const int aboveTop = at.top() - gap - size.height();
    const int belowTop = at.bottom() + 1 + gap;
    QScreen* screen = anchor.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    int top = side == Side::above ? aboveTop : belowTop;
    int left = align == Align::centred ? at.center().x() - size.width() / 2 : at.left();
    if (!free.isEmpty()) {
        const bool roomAbove = aboveTop >= free.top();
        const bool roomBelow = belowTop + size.height() - 1 <= free.bottom();
        // Changes sides only when the other side has room. If neither has, the requested side
        // stays and the clamp below pushes the popup into the area, where it may cover the anchor.
        if (side == Side::above && !roomAbove && roomBelow) top = belowTop;
        if (side == Side::below && !roomBelow && roomAbove) top = aboveTop;
        left = std::clamp(left, free.left(), std::max(free.left(), free.right() + 1 - size.width()));
        top = std::clamp(top, free.top(), std::max(free.top(), free.bottom() + 1 - size.height()));
    }
    popup.move(left, top);
}

}  // namespace kelvane
