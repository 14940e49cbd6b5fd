// The quick-command editor of one scope: heading and explanation, the examples still
// missing, one card per command (name, instruction, delete), the built-in commands, and the
// store's sentence while a write fails. Shows its model and forwards every edit to it.
#pragma once

#include "Kelvane/chat/ui/CustomCommandsModel.h"

#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace kelvane {

class CustomCommandsEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomCommandsEditor)

public:
    //! Loads at once.
    explicit CustomCommandsEditor(CustomCommandsModel& model, QWidget* parent = nullptr);
    ~CustomCommandsEditor() override;

    CustomCommandsModel& model() { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Card {
        QWidget* widget;
        QLineEdit* name;
        QPlainTextEdit* prompt;
    };
    void refresh();
    void refreshExamples();
    Card makeCard(const KBCustomCommand& command);

    CustomCommandsModel& model_;
    QLabel* empty_;
    QLabel* error_;
    QWidget* examples_;
    QVBoxLayout* exampleRows_;
    QVBoxLayout* cards_;
    std::map<std::string, Card> shown_;
    std::map<QObject*, std::string> promptIds_;
};

}  // namespace kelvane
