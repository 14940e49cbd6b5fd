// How code below the window shows a chat: the window's side implements it (MainViewChats), the
// chat store and the package import and export call it on the main executor, so neither reaches
// the window's state itself.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvane {

class ChatWindow {
public:
    virtual ~ChatWindow() = default;
    //! Brings the chat tab to the front.
    virtual void showChatTab() = 0;
    //! The chat the chat tab shows, if it shows one.
    virtual std::optional<std::string> shownChat() = 0;
    //! Shows a chat in the window in front now, also when called later; does nothing once that
    //! window has closed.
    virtual std::function<void(const std::string& sessionId)> chatShower() = 0;
};

//! Shows nothing: where no window was given.
class NoChatWindow final : public ChatWindow {
public:
    void showChatTab() override {}
    std::optional<std::string> shownChat() override { return std::nullopt; }
    std::function<void(const std::string&)> chatShower() override {
        return [](const std::string&) {};
    }
};

}  // namespace kelvane
