// The bottom of the chat: the context bar and the command bar above one row of controls
// (tag filter, dictation, attach, the growing text field, send, or stop while an answer runs). Shows the view-model's
// state and forwards what the user does; Return sends, Shift+Return breaks the line.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QPushButton;
class QToolButton;
class QMenu;

namespace kelvane {

class ChatBefehlsleiste;
class ChatViewModel;
class ContextBarView;

//! The multi-line field: 1 to 5 lines high, Return submits.
class ChatInputField final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatInputField)

public:
    static constexpr int maxLines = 5;
    explicit ChatInputField(QWidget* parent = nullptr);
    //! The height for the current text, between one and five lines.
    int wantedHeight() const;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    //! Dragged files are the chat's attachments, not text: the field leaves them to the chat.
    bool canInsertFromMimeData(const QMimeData* source) const override;
};

class ChatInputRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatInputRow)

public:
    //! The file dialog of the attach button; none when cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;
    static void setFileChooser(FileChooser chooser);
    //! The attach dialog's name filter: the photo and document extensions the chat stages.
    static QString chooserFilter();

    ChatInputRow(ChatViewModel& model, QWidget* parent = nullptr);
    void follow();
    ChatInputField* field() const { return field_; }

private:
    void rebuildTagMenu();
    void growField();

    ChatViewModel& model_;
    ContextBarView* contextBar_ = nullptr;
    QWidget* contextBarBox_ = nullptr;
    ChatBefehlsleiste* commandBar_ = nullptr;
    QWidget* commandBarBox_ = nullptr;
    QToolButton* tags_ = nullptr;
    QMenu* tagMenu_ = nullptr;
    QToolButton* dictate_ = nullptr;
    QToolButton* attach_ = nullptr;
    ChatInputField* field_ = nullptr;
    QToolButton* send_ = nullptr;
    //! In Send's place while an answer runs: cancels the search, then stops the streaming.
    QPushButton* stop_ = nullptr;
    bool following_ = false;
};

}  // namespace kelvane
