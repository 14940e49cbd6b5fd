// Starting the program when the user logs in: an XDG autostart entry "kelvane.desktop" in
// the autostart folder of the configuration home (so KELVANE_HOME keeps tests out of the
// session). We only ever remove an entry that carries our own marker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::platform {

struct Autostart {
    //! configHome()/autostart/kelvane.desktop.
    static std::filesystem::path entryFile();
    //! The running program's absolute path (/proc/self/exe).
    static std::filesystem::path runningProgram();

    //! The entry parses as a desktop entry and is neither Hidden=true nor
    //! X-GNOME-Autostart-enabled=false.
    static bool isEnabled(const std::filesystem::path& entry = entryFile());
    //! Writes the entry for `program` atomically, creating the folder. Nothing on success,
    //! else the sentence saying why not.
    static std::optional<std::string> enable(const std::filesystem::path& entry = entryFile(),
                                             const std::filesystem::path& program = runningProgram());
    //! Removes the entry when it is ours; a missing entry is no failure.
    static std::optional<std::string> disable(const std::filesystem::path& entry = entryFile());

    //! The entry's text for `program`.
    static std::string entryText(const std::filesystem::path& program);
    //! `program` as the one argument of an Exec key, quoted and escaped by the Desktop
    //! Entry rules (including the string escapes of the file itself).
    static std::string execValue(const std::string& program);
};

}  // namespace kelvane::platform
