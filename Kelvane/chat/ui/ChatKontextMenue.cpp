/*
 * Builds the three actions from the message's state at construction and passes each click to a
 * handler given by the caller. Nothing is changed here: the handlers do the work.
 */
#include "Kelvane/chat/ui/ChatKontextMenue.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

namespace kelvane {

ChatKontextMenue::ChatKontextMenue(const ChatMessage& message, bool beschaeftigt, std::function<void(bool)> anheften,
                                   std::function<void(bool)> ausschliessen, std::function<void()> verdichten,
                                   QWidget* parent)
    : QMenu(parent) {
    setObjectName(QStringLiteral("chat-context-menu"));
    const QColor tint = Style::color(SemanticColor::label);
    // Kept as a copy, so label, icon and the value sent agree even if the message changes while
    // the menu is open. With pinned true, the entry reads "Unpin" and the handler gets false.
    const bool pinned = message.pinned;
    auto* pin = addAction(Symbols::icon(pinned ? "pin.slash" : "pin", tint),
                          pinned ? tr("Unpin from the context") : tr("Pin to the context"));
    pin->setObjectName(QStringLiteral("chat-context-pin"));
    connect(pin, &QAction::triggered, this, [anheften, pinned] {
        // Calling an empty std::function throws, so a missing handler makes the click do nothing.
        if (anheften) anheften(!pinned);
    });
    const bool excluded = message.excludedFromContext;
    auto* exclude = addAction(Symbols::icon(excluded ? "eye" : "eye.slash", tint),
                              excluded ? tr("Include in the context again") : tr("Take out of the context"));
    exclude->setObjectName(QStringLiteral("chat-context-exclude"));
    connect(exclude, &QAction::triggered, this, [ausschliessen, excluded] {
        if (ausschliessen) ausschliessen(!excluded);
    });
    addSeparator();
    auto* condense = addAction(Symbols::icon("arrow.down.right.and.arrow.up.left", tint),
                               tr("Condense the conversation so far (/compact)"));
    condense->setObjectName(QStringLiteral("chat-context-condense"));
    // Only condensing is barred while busy.
    condense->setEnabled(!beschaeftigt);
    connect(condense, &QAction::triggered, this, [verdichten] {
        if (verdichten) verdichten();
    });
}

}  // namespace kelvane
