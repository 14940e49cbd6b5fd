// Windows and sheets on the screen they open on: no larger than its free area (with the title
// bar a window manager adds), and a sheet centred over the window it belongs to, also where no
// window manager places it.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace kelvane {

class ScreenFit {
public:
    //! The title bar and frame a window manager adds around a window, at most.
    static constexpr int titleBar = 30;
    static constexpr int frame = 4;

    //! `wanted`, made smaller where the free area of the screen `window` opens on (its
    //! parent's, or the primary one) is smaller.
    static QSize fitted(const QWidget& window, QSize wanted);
    //! Resizes to `wanted` as fitted, and lowers the minimum size to fit as well.
    static void resize(QWidget& window, QSize wanted);
    //! Once `sheet` shows, it stands centred over the window of its parent, inside the free
    //! area of the screen.
    static void centreOnParent(QWidget& sheet);

    //! A new window nobody placed yet: centred over the window in front (or the screen) with
    //! its title bar and frame on the screen, and, unless its maker gave it a size, no larger
    //! than the screen's free area. A window manager may otherwise put it where its foot is cut off.
    static void placeNew(QWidget& window);

    //! A window frame kept from an earlier run, as it can be shown now: no larger than the free
    //! area of its screen, and on the primary screen, centred, when its title bar would lie on
    //! no screen (one unplugged since, or a frame no screen ever had).
    static QRect restored(const QRectF& saved);

    //! Where a popover opens beside the control it belongs to.
    enum class Side { above, below };
    enum class Align { centred, leading };
    //! Moves `popup` to `side` of `anchor`, `gap` pixels away: on the other side when that one
    //! has room and this one has not, and always inside the free area of the anchor's screen, so
    //! a popover of a control at the screen's edge is never cut. Called once it shows, when its
    //! size and frame are final.
    static void besideAnchor(QWidget& popup, const QWidget& anchor, Side side, Align align = Align::centred,
                             int gap = 0);
};

}  // namespace kelvane
