// The scrolling middle of the chat: the session's messages in store order as bubbles
// aligned by role, the line where the model's context window begins, dimmed turns
// outside it, the running answer and the empty state. Scrolls as the view-model asks.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QCache>
#include <QImage>
#include <QScrollArea>
#include <QTimer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class ChatAnswerActions;
class ChatViewModel;

//! Decoded message photos, process-wide. Bounded by the bytes it holds instead of being
//! evicted under memory pressure; entries may go whenever the bound needs room.
class ChatBubbleImageCache {
public:
    static constexpr qsizetype maxBytes = qsizetype(256) * 1024 * 1024;
    //! The cached image of the message, else its photo decoded and stored; none without a
    //! photo or when it does not decode (nothing is stored then). GUI thread.
    static std::optional<QImage> bubbleImage(const ChatMessage& message);
    static QCache<QString, QImage>& cache();
};

class ChatMessageList final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatMessageList)

public:
    ChatMessageList(ChatViewModel& model, ChatAnswerActions& actions, QWidget* parent = nullptr);
    void follow();
    //! At once, without animation (when the list is shown).
    void scrollToEnd();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeBubble(const ChatMessage& message);
    QWidget* makeStartLine();
    QWidget* makeEmptyState();
    void followBusy();

    ChatViewModel& model_;
    ChatAnswerActions& actions_;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* busy_ = nullptr;
    QLabel* busyStatus_ = nullptr;
    QWidget* busyStatusRow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* busyText_ = nullptr;
    //! What the rows show as a whole (the empty state, the answers' actions), then row by row.
    std::string head_;
    std::vector<std::string> rowKeys_;
    std::string sessionShown_;
    //! Running while a scroll to the end keeps the end as the rows settle, or while rows drawn
    //! anew keep the place the user reads at (`heldPlace_`).
    QTimer holdEnd_;
    std::optional<int> heldPlace_;
};

}  // namespace kelvane
