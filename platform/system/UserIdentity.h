// Who is using this computer, as the system's user database and host name tell it.
#pragma once

#include <string>

namespace kelvane::platform {

struct UserIdentity {
    //! The full name of the user's account (the first field of its comment), trimmed;
    //! empty when the user database has none.
    static std::string fullUserName();
    //! The computer's host name; empty when the system gives none.
    static std::string hostName();
};

}  // namespace kelvane::platform
