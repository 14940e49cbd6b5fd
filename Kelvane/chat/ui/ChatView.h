// The view of one chat session in the main window's detail area, registered as "chat": the
// disclaimer, the message list, the hint line, the focus, tag and attachment chips, the
// notices and the input row. Takes its session from the "sessionId" and "projectId"
// properties the detail area sets; counts the session as on screen while it is shown.
#pragma once

#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "Kelvane/chat/ui/ChatViewModel.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QShortcut;
class QHBoxLayout;
class QVBoxLayout;

namespace kelvane {

class ChatInputRow;
class ChatMessageList;
class SourceMailView;
class IndexingHintText;

class ChatView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatView)

public:
    using ServicesFactory = std::function<ChatViewModel::Services(MainViewState* windowState)>;
    //! Registers "chat" with the application's services and clears staged copies left over
    //! from an earlier run; `openDocument` shows a source document in its store. Also
    //! registers the source sheets.
    static void registerView(std::function<void(const std::string& docId)> openDocument = {});
    //! What the answers of every chat view do with documents, links, mail and traces.
    static ChatAnswerActions::Hooks& answerHooks();

    //! `openLink`: the host's answer to a link in a hint (true: handled); other links go to the browser.
    ChatView(ServicesFactory services, MainViewState* windowState, std::function<bool(const QString&)> openLink,
             QWidget* parent = nullptr);
    ~ChatView() override;

    //! Shows a session (also what the "sessionId" and "projectId" properties do).
    void showSession(const std::string& sessionId, const std::string& projectId);
    ChatViewModel* model() const { return model_.get(); }
    ChatAnswerActions* answers() const { return answers_.get(); }
    bool isDropTargeted() const { return dropTargeted_; }
    //! A link activated in the hint line.
    void activateLink(const QString& url);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void follow();
    void followHint();
    void followChips();
    void followAttachment();
    void adoptProperties();
    void setDropTargeted(bool targeted);
    void presentPreview();
    void showMail(const SourcePreviewTarget& target);
    void closeMail();
    void fitMail();
    void presentInspection();
    void presentTypvorschlag();

    ServicesFactory services_;
    MainViewState* windowState_;
    std::function<bool(const QString&)> openLink_;
    std::unique_ptr<ChatViewModel> model_;
    std::unique_ptr<ChatAnswerActions> answers_;
    bool dropTargeted_ = false;
    bool adoptQueued_ = false;

    QVBoxLayout* layout_ = nullptr;
    QWidget* dropBorder_ = nullptr;
    QShortcut* stopShortcut_ = nullptr;
    QWidget* disclaimer_ = nullptr;
    ChatMessageList* list_ = nullptr;
    QHBoxLayout* conversationRow_ = nullptr;
    QWidget* mailDivider_ = nullptr;
    SourceMailView* mail_ = nullptr;
    QWidget* hintRow_ = nullptr;
    QLabel* hintIcon_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* indexingRow_ = nullptr;
    QWidget* focusChips_ = nullptr;
    QWidget* tagChips_ = nullptr;
    QWidget* attachmentChip_ = nullptr;
    QLabel* attachmentNotice_ = nullptr;
    QLabel* dictationError_ = nullptr;
    QLabel* busyElsewhere_ = nullptr;
    ChatInputRow* input_ = nullptr;
    std::string chipsSignature_;
    std::string attachmentSignature_;
};

}  // namespace kelvane
