// The command bar above the chat input: a warning line (a command that needs a photo came
// without one) and the slash-command suggestions in their groups. Picking one hands its
// name back; the bar keeps no state of its own.
#pragma once

// moc cannot read the concepts of this header.
#ifndef Q_MOC_RUN
#include "KelvaneCore/answers/ChatBefehle.h"
#endif

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace kelvane {

class ChatBefehlsleiste final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatBefehlsleiste)

public:
    using Wahl = std::function<void(const std::string& name)>;

    explicit ChatBefehlsleiste(Wahl wahl, QWidget* parent = nullptr);
    //! Rebuilds the bar; with neither a warning nor a group it is empty.
    void show(const std::vector<ChatBefehle::Gruppe>& gruppen, const std::optional<QString>& hinweis);
    bool isEmpty() const { return gruppen_.empty() && !hinweis_; }

private:
    Wahl wahl_;
    std::vector<ChatBefehle::Gruppe> gruppen_;
    std::optional<QString> hinweis_;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace kelvane
