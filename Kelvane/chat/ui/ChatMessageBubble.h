// One message of the chat list: its context marks, photo and attachment, the text bubble
// (the user's words plain with the device they came from, the answer's text, table and code
// blocks), and the row with the cited sources and the actions an answer offers; the context
// menu of the whole bubble pins, excludes, condenses and shows the trace.
#pragma once

#include "Kelvane/chat/ui/AnswerBlockViews.h"
#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QPushButton>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace kelvane {

//! One numbered source under an answer.
class SourceChip final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceChip)

public:
    //! `messageId`: the answer it is a source of, whose excerpt a click opens at.
    SourceChip(ChatAnswerActions& actions, RAGSource source, int number, std::string messageId = {},
               QWidget* parent = nullptr);
    int number() const { return number_; }
    ChatAnswerActions::ChipKind kind() const { return kind_; }
    QString label() const;
    //! The fill of the capsule: the store's colour at 0.14 or the secondary colour at 0.15.
    QColor fill() const { return fill_; }
    bool hasStoreIcon() const { return hasIcon_; }

private:
    RAGSource source_;
    int number_;
    ChatAnswerActions::ChipKind kind_;
    QColor fill_;
    bool hasIcon_ = false;
    QLabel* label_ = nullptr;
};

//! The chips of an answer: the cited sources, or all of them folded when nothing is cited.
QWidget* makeSourceChips(ChatAnswerActions& actions, const std::vector<RAGSource>& sources,
                         const std::string& answerText, QWidget* parent, const std::string& messageId = {});

class ChatMessageBubble final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatMessageBubble)

public:
    ChatMessageBubble(ChatAnswerActions& actions, ChatMessage message, AfterHook after = {}, QWidget* parent = nullptr);
    const ChatMessage& message() const { return message_; }
    //! The context menu as the bubble opens it (the caller owns it).
    QMenu* makeMenu(QWidget* parent);

private:
    QWidget* makeText();
    //! Under a shortened text: its length and a button copying all of it.
    QWidget* makeShortenedLine(std::size_t characters, QWidget* parent);
    QWidget* makeRow();

    ChatAnswerActions& actions_;
    ChatMessage message_;
    AfterHook after_;
};

}  // namespace kelvane
