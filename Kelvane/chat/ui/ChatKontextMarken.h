// The small row under a chat message that tells how it takes part in the history sent to
// the model: a condensed summary, pinned, or left out.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace kelvane {

class ChatKontextMarken final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatKontextMarken)

public:
    struct Marke {
        QString text;
        std::string symbol;
    };
    static bool hatMarken(const ChatMessage& message);
    //! The labels in their order (summary, pinned, not in the context).
    static std::vector<Marke> marks(const ChatMessage& message);
    //! Orange for a message left out, else the accent colour.
    static bool warns(const ChatMessage& message) { return message.excludedFromContext; }

    explicit ChatKontextMarken(const ChatMessage& message, QWidget* parent = nullptr);
};

}  // namespace kelvane
