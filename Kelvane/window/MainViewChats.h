// The chats of a main window for the code below it: one given window state, or the one in front
// (MainViewState::shared()) at each call.
#pragma once

#include "Kelvane/targets/ChatWindow.h"

namespace kelvane {

class MainViewState;

class MainViewChats final : public ChatWindow {
public:
    //! None: the window in front at each call.
    explicit MainViewChats(MainViewState* state = nullptr) : state_(state) {}

    void showChatTab() override;
    std::optional<std::string> shownChat() override;
    std::function<void(const std::string& sessionId)> chatShower() override;

private:
    MainViewState& state() const;
    MainViewState* state_;
};

}  // namespace kelvane
