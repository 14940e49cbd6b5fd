/*
 * Turns the session's locale variables into an ordered list of BCP-47 identifiers. current()
 * gathers the raw names first and then passes them through bcp47(), whose empty result marks a
 * name to be dropped.
 */
#include "platform/ocr/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace kelvane::platform {

std::string PreferredLanguages::bcp47(const std::string& localeName) {
    // The codeset and modifier go first, so that "C.UTF-8" is cut to "C" and the next line drops
    // it too.
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "";
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::vector<std::string> PreferredLanguages::current() {
    std::vector<std::string> names;
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.empty()) break;
    }
    // LANGUAGE is honoured only with a real locale, as gettext does.
    std::string list = bcp47(locale).empty() ? "" : variable("LANGUAGE");
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // The locale itself comes last: LANGUAGE "de:en_GB" with LANG "de_DE.UTF-8" gives "de",
    // "en-GB", "de-DE".
    names.push_back(locale);

    std::vector<std::string> out;
    for (const std::string& name : names) {
        std::string language = bcp47(name);
        if (!language.empty() && std::find(out.begin(), out.end(), language) == out.end()) out.push_back(language);
    }
    return out;
}

}  // namespace kelvane::platform
