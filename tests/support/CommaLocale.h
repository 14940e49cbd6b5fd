// A locale whose numbers have a decimal comma, for tests of what must not follow it: one the
// system has, else German made once for this process by localedef into a folder of its own
// (LOCPATH), as a user adds one. Before any thread starts: it may set LOCPATH.
#pragma once

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelvane::testing {

//! The locale's name, or none where neither is there nor can be made.
inline const char* decimalCommaLocale() {
    struct Made {
        std::string folder;
        ~Made() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static Made made;
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        const std::string before = std::setlocale(LC_NUMERIC, nullptr);
        const auto works = [&](const char* name) {
            const bool taken = std::setlocale(LC_NUMERIC, name) != nullptr;
            std::setlocale(LC_NUMERIC, before.c_str());
            return taken;
        };
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (works(name)) return std::string(name);
        std::string folder = (std::filesystem::temp_directory_path() / "kelvane-locales-XXXXXX").string();
        if (!mkdtemp(folder.data())) return std::nullopt;
        made.folder = folder;
        const std::string make = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' > /dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return std::nullopt;
        setenv("LOCPATH", folder.c_str(), 1);
        if (works("de_DE.UTF-8")) return std::string("de_DE.UTF-8");
        return std::nullopt;
    }();
    return found ? found->c_str() : nullptr;
}

}  // namespace kelvane::testing
