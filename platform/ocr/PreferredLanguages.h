// The user's preferred languages as the session states them: LANGUAGE (a colon-separated
// list), else LC_ALL, LC_MESSAGES, LANG. Locale names become BCP-47 ("de_DE.UTF-8" →
// "de-DE"); "C" and "POSIX" name no language.
#pragma once

#include <string>
#include <vector>

namespace kelvane::platform {

struct PreferredLanguages {
    //! Most preferred first, without duplicates. Read anew on every call.
    static std::vector<std::string> current();
    //! One locale name in BCP-47 form, or "" when it names no language.
    static std::string bcp47(const std::string& localeName);
};

}  // namespace kelvane::platform
