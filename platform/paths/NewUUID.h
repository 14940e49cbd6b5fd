// A new random version-4 UUID, the one form every identifier the program makes takes:
// "8-4-4-4-12" hex digits, A-F upper case.
#pragma once

#include <string>

namespace kelvane::platform {

// Throws std::system_error when the kernel gives no random bytes.
std::string newUUID();

}  // namespace kelvane::platform
