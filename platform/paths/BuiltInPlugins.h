// The program's built-in plug-ins folder: <prefix>/lib/kelvane/plugins beside the program
// <prefix>/bin/kelvane. Optional extensions of the same maker are looked for there; none
// ships for Linux, so the test usually finds nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvane::platform {

struct BuiltInPlugins {
    //! The folder for the running program (from /proc/self/exe), or the one a test set;
    //! none when the program's path cannot be read.
    static std::optional<std::filesystem::path> folder();
    //! The folder for a program at `executable`: two levels up, then "lib/kelvane/plugins".
    static std::filesystem::path folderFor(const std::filesystem::path& executable);
    //! Whether anything (a plain file counts) named `name` exists in folder().
    static bool embedded(std::string_view name);

    //! Tests: use `folder` (none: the program has no plug-ins folder) until reset().
    static void setFolderForTesting(std::optional<std::filesystem::path> folder);
    static void reset();
};

}  // namespace kelvane::platform
