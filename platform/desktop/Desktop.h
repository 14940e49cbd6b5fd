// Hand-offs to the user's desktop: the mail program (xdg-email) and the default
// application for a file or link (xdg-open). Blocking; callers run them off the main thread.
#pragma once

#include "platform/desktop/Process.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::platform {

struct Desktop {
    //! The argument list given to xdg-email: "--utf8", "--subject" S, "--body" B and, with
    //! an address, the mailto URI built from it (see mailtoURI).
    static std::vector<std::string> emailArguments(const std::optional<std::string>& address,
                                                   const std::string& subject, const std::string& body);
    //! "mailto:" + the address with every character outside letters, digits and
    //! "@._+-" percent-encoded, so that xdg-email cannot read "?attach=…" or an option in it.
    static std::string mailtoURI(const std::string& address);
    //! The bytes one argument of a program's command line may hold, its NUL included.
    static constexpr std::size_t maximumArgumentBytes = 131'072;
    //! Whether xdg-email can hand the message on: it writes address, subject and body
    //! percent-encoded into one mailto URI (every byte but letters, digits and "@.-\/" as
    //! "%XX", a line break as "%0D%0A"), which is one argument of the mail program.
    static bool emailFitsOnACommandLine(const std::optional<std::string>& address, const std::string& subject,
                                        const std::string& body);
    //! Opens a new message in the user's mail program; waits for xdg-email to return.
    static ProcessResult composeEmail(const std::optional<std::string>& address, const std::string& subject,
                                      const std::string& body);
    //! Opens an absolute path or a URL with its default application. A target beginning
    //! with "-" is refused (xdg-open would read it as an option).
    static ProcessResult open(const std::string& target);

    //! "file://" and the absolute path percent-encoded (everything but letters, digits and
    //! "/._-~"), so the URI holds no quote or blank.
    static std::string fileURI(const std::filesystem::path& file);
    //! The arguments given to dbus-send for FileManager1.ShowItems of one file.
    static std::vector<std::string> showItemsArguments(const std::filesystem::path& file);
    //! Selects the file in a file manager window (org.freedesktop.FileManager1.ShowItems);
    //! without that service, opens the folder that holds it.
    static ProcessResult reveal(const std::filesystem::path& file);

    //! The home trash of the freedesktop trash specification: $XDG_DATA_HOME/Trash, else
    //! ~/.local/share/Trash.
    static std::filesystem::path homeTrash();
    //! Moves a file or folder into the trash (the home trash when it lies on the same
    //! file system, else "$topdir/.Trash-$uid" of its mount point), with its ".trashinfo"
    //! written first. Nothing on success, else the sentence saying why not.
    static std::optional<std::string> moveToTrash(const std::filesystem::path& file,
                                                  const std::optional<std::filesystem::path>& trash = std::nullopt);
};

}  // namespace kelvane::platform
