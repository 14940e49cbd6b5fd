/*
 * Toggles a popover from a small button. popover_ is the sole state: a QPointer that turns null
 * when the popover is destroyed, so shown() needs no separate flag.
 */
#include "Kelvane/trace/ui/TraceHelpDot.h"

#include "Kelvane/ui/HilfeKnopf.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QFrame>

namespace kelvane {

TraceHelpDot::TraceHelpDot(QString text, QWidget* parent) : QToolButton(parent), text_(std::move(text)) {
    setObjectName("trace-help");
    setAutoRaise(true);
    setIcon(Symbols::icon("questionmark.circle", Style::color(SemanticColor::secondaryLabel, palette()), 11));
    setIconSize(QSize(11, 11));
    setToolTip(tr("Explain"));
    setAccessibleName(tr("Explain"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, [this] { setShown(!shown()); });
}

TraceHelpDot::~TraceHelpDot() {
    if (popover_) {
        // Disconnected before the delete, or the destroyed handler would emit shownChanged from a
        // button already in its destructor.
        disconnect(popover_, nullptr, this, nullptr);
        delete popover_;
    }
}

bool TraceHelpDot::shown() const {
    return popover_ && popover_->isVisible();
}

void TraceHelpDot::setShown(bool show) {
    // Past this check a request to hide implies a visible popover, so popover_ can't be null in
    // the close branch.
    if (show == shown()) return;
    if (show)
        open();
    else
        popover_->close();
}

void TraceHelpDot::open() {
    auto* popover = helpPopover(this, text_, textWidth, padding, QStringLiteral("trace-help-popover"),
                                QStringLiteral("trace-help-text"));
    // The closed state is announced when the popover is destroyed, not when it is merely hidden.
    connect(popover, &QObject::destroyed, this, [this] { Q_EMIT shownChanged(false); });
    popover_ = popover;
    popover->show();
    // Hanging from the button's bottom edge, centred on it.
    ScreenFit::besideAnchor(*popover, *this, ScreenFit::Side::below);
    Q_EMIT shownChanged(true);
}

}  // namespace kelvane
