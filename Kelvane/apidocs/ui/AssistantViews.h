// The documentation assistant's column: one bubble per message (the user's own text plain and
// selectable at the trailing edge; an answer as prose, code boxes with their copy buttons and
// buttons of the pages it links to) and the panel around them with its header, greeting,
// suggestions, busy row and input. Answers are model output: prose goes through the
// documentation markup only (no HTML, links to http and https only). Widgets draw the
// view-model's state and forward intent to it.
#pragma once

#include "Kelvane/apidocs/APIDocumentationState.h"
#include "Kelvane/apidocs/AssistantText.h"

#include <QFrame>
#include <QPushButton>
#include <QTextEdit>

#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvane::apidocs {

class APIDocumentationViewModel;
class CodeTextView;
class DokuTextView;

//! The user's own words: plain text, selectable, as wide as the text up to the width offered,
//! wrapping at word boundaries or, for a long unbroken word, anywhere.
class PlainBubbleText final : public QTextEdit {
    Q_OBJECT
public:
    explicit PlainBubbleText(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

//! One message of the conversation. Holds no state: an answer is cut once, when built.
class AssistantBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int leadingFree = 40;

    AssistantBubble(APIDocumentationViewModel& model, AssistantMessage message, QWidget* parent = nullptr);
    const AssistantMessage& message() const { return message_; }
    //! The user's text, or none for an answer.
    PlainBubbleText* userText() const { return userText_; }
    //! The tinted shape: the user's bubble or the answer card.
    QFrame* shape() const { return shape_; }
    const std::vector<DokuTextView*>& prose() const { return prose_; }
    const std::vector<CodeTextView*>& codeViews() const { return codeViews_; }
    const std::vector<QPushButton*>& copyButtons() const { return copyButtons_; }
    const std::vector<QPushButton*>& pageButtons() const { return pageButtons_; }

private:
    void buildUser();
    void buildAnswer();

    APIDocumentationViewModel& model_;
    AssistantMessage message_;
    PlainBubbleText* userText_ = nullptr;
    QFrame* shape_ = nullptr;
    std::vector<DokuTextView*> prose_;
    std::vector<CodeTextView*> codeViews_;
    std::vector<QPushButton*> copyButtons_;
    std::vector<QPushButton*> pageButtons_;
};

//! A plain button whose label wraps, centred, on a lightly tinted rounded shape.
class SuggestionButton final : public QPushButton {
    Q_OBJECT
public:
    explicit SuggestionButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

//! The question field: grows from one to four lines, then scrolls. Return asks, Shift+Return
//! breaks the line; plain text only.
class AssistantInputField final : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 4;
    explicit AssistantInputField(QWidget* parent = nullptr);

Q_SIGNALS:
    //! Return, unguarded: the view-model refuses a blank question.
    void submitted();
    //! Command-Return reaching the field: the send button's action when it is enabled.
    void commandSubmitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void fitHeight();
};

class AssistantPanel final : public QWidget {
    Q_OBJECT
public:
    explicit AssistantPanel(APIDocumentationViewModel& model, QWidget* parent = nullptr);

    void refresh();
    QScrollArea* conversation() const { return scroll_; }
    const std::vector<AssistantBubble*>& bubbles() const { return bubbles_; }
    AssistantInputField* input() const { return input_; }

private:
    QWidget* buildHeader();
    QWidget* buildSuggestions();
    QWidget* buildInputArea();
    void syncBubbles();
    void sendInput();
    //! The last message's bottom edge at the bottom of the visible area.
    void scrollToLast();

    APIDocumentationViewModel& model_;
    QPushButton* newConversation_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* messages_ = nullptr;
    QLabel* greeting_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QWidget* suggestionBox_ = nullptr;
    std::vector<SuggestionButton*> suggestions_;
    QWidget* inputArea_ = nullptr;
    AssistantInputField* input_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* notice_ = nullptr;
    std::vector<AssistantBubble*> bubbles_;
    std::size_t shownCount_ = 0;
    bool syncing_ = false;
    bool followPending_ = false;
};

}  // namespace kelvane::apidocs
