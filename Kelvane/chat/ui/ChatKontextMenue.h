// A chat message's context menu: pin or unpin it, take it out of the history or include it
// again, and condense the conversation so far. The handlers get the negated flags.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QMenu>

#include <functional>

namespace kelvane {

class ChatKontextMenue final : public QMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatKontextMenue)

public:
    ChatKontextMenue(const ChatMessage& message, bool beschaeftigt, std::function<void(bool)> anheften,
                     std::function<void(bool)> ausschliessen, std::function<void()> verdichten,
                     QWidget* parent = nullptr);
};

}  // namespace kelvane
