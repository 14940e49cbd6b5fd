// The Prompt page: the analysis prompt of loose-file processing, edited in place and stored
// at every keystroke, with a reset to the built-in prompt of the content language current
// when "Reset" is pressed. The placeholder is repaired only when the whole window closes,
// so the prompt the user is typing is never changed under their hands.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPlainTextEdit;

namespace kelvane {

class SettingsPageRegistry;
class SettingsViewState;

class PromptPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PromptPage)

public:
    explicit PromptPage(SettingsViewState& view, QWidget* parent = nullptr);
    static void registerPage(SettingsPageRegistry& pages);

    //! Appends two line breaks, "Document text:", a line break and the placeholder to the
    //! stored prompt unless it holds the exact placeholder somewhere.
    static void ensurePromptContainsPlaceholder(SettingsViewState& view);
    //! The open reset question, if any.
    QMessageBox* resetQuestion() const { return question_; }
    void refresh();

private:
    void askReset();

    SettingsViewState& view_;
    QPlainTextEdit* editor_;
    QPointer<QMessageBox> question_;
};

}  // namespace kelvane
