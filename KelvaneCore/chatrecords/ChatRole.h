// Who spoke a chat message or a conversation turn.
#pragma once

namespace kelvane {

enum class ChatRole { user, assistant };

}  // namespace kelvane
