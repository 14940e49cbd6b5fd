/*
 * Builds a help popover and the button that opens it. A click goes through toggle, which closes a
 * visible popup or has open build a new one, since a popover deletes itself on closing. `popup_`
 * follows that deletion by going null, and offenChanged reports both ends.
 */
#include "Kelvane/ui/HilfeKnopf.h"

#include "Kelvane/ui/ScreenFit.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace kelvane {

QFrame* helpPopover(QWidget* owner, const QString& text, int textWidth, int padding, const QString& frameName,
                    const QString& textName) {
    auto* popover = new QFrame(owner, Qt::Popup);
    popover->setObjectName(frameName);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(padding, padding, padding, padding);
    auto* label = new QLabel(text, popover);
    label->setObjectName(textName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Style::font(12));
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setFixedWidth(textWidth);
    // A wrapped label's height depends on its width, so the height for the fixed width is pinned
    // here, before adjustSize measures the frame.
    label->setMinimumHeight(label->heightForWidth(textWidth));
    layout->addWidget(label);
    popover->adjustSize();
    return popover;
}

HilfeKnopf::HilfeKnopf(QString text, std::optional<QString> kennung, QWidget* parent)
    : QToolButton(parent), text_(std::move(text)) {
    setAutoRaise(true);
    setIcon(Symbols::icon("questionmark.circle", Style::color(SemanticColor::secondaryLabel, palette()), 11));
    Style::identifyIconOnly(this, kennung.value_or(QStringLiteral("hilfe")), tr("What is this?"));
    connect(this, &QToolButton::clicked, this, &HilfeKnopf::toggle);
}

HilfeKnopf::~HilfeKnopf() {
    // An open popup goes first, so its end reaches a whole button.
    if (popup_) {
        // Without this, deleting the popup would emit offenChanged(false) from a button already in
        // its destructor.
        disconnect(popup_, nullptr, this, nullptr);
        delete popup_;
    }
}

bool HilfeKnopf::offen() const {
    // A closed popup is hidden at once but may exist until its deferred deletion runs, so the
    // pointer alone does not tell.
    return popup_ && popup_->isVisible();
}

void HilfeKnopf::toggle() {
    if (offen()) {
        popup_->close();
        return;
    }
    open();
}

void HilfeKnopf::open() {
    auto* popup =
        helpPopover(this, text_, textWidth, padding, QStringLiteral("hilfe-popup"), QStringLiteral("hilfe-text"));
    // Tied to the popup's destruction, so a click outside, which never passes through toggle, is
    // reported as well.
    connect(popup, &QObject::destroyed, this, [this] { Q_EMIT offenChanged(false); });
    popup_ = popup;
    popup->show();
    // Above the button, centred on it: the popover's arrow sits on its bottom edge.
    ScreenFit::besideAnchor(*popup, *this, ScreenFit::Side::above);
    Q_EMIT offenChanged(true);
}

}  // namespace kelvane
