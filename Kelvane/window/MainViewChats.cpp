/*
 * Passes chat requests on to a MainViewState by setting its tab or selection. The state is looked
 * up anew at each call, but the function from chatShower stays with the one found when it was
 * made.
 */
#include "Kelvane/window/MainViewChats.h"

#include "Kelvane/windowstate/MainViewState.h"

namespace kelvane {

MainViewState& MainViewChats::state() const {
    return state_ ? *state_ : MainViewState::shared();
}

void MainViewChats::showChatTab() {
    state().setSelectedTab(MainViewState::Tab::chat);
}

std::optional<std::string> MainViewChats::shownChat() {
    const auto& selection = state().selection();
    // A selection of another kind counts as no chat.
    if (selection && selection->kind == ChatAreaSelection::Kind::chat) return selection->id;
    return std::nullopt;
}

std::function<void(const std::string&)> MainViewChats::chatShower() {
    // The window may close before the chat exists: it is held weakly.
    return [window = state().ref()](const std::string& sessionId) {
        if (auto* state = window.get()) state->setSelection(ChatAreaSelection::chat(sessionId));
    };
}

}  // namespace kelvane
