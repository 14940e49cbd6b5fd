// Where the system keeps its files on Linux. Every folder follows the XDG base
// directories; KELVANE_HOME, when set, moves all of them (config included) below one
// folder, which is how tests and the demo stay out of the user's home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

struct Paths {
    //! $XDG_CONFIG_HOME (or $KELVANE_HOME/config).
    static std::filesystem::path configHome();
    //! $XDG_DATA_HOME (or $KELVANE_HOME/data).
    static std::filesystem::path dataHome();
    //! $XDG_CACHE_HOME (or $KELVANE_HOME/cache).
    static std::filesystem::path cacheHome();

    //! The application's own "Application Support": dataHome()/<lower-case app name>.
    static std::filesystem::path applicationSupport(std::string_view displayName);
    //! The application's own caches: cacheHome()/<lower-case app name>.
    static std::filesystem::path caches(std::string_view displayName);
    //! The settings folder: configHome()/kelvane (one for both hosts' settings files).
    static std::filesystem::path settingsFolder();
    //! The container of an application group such as "group.com.oskadel.aimodels":
    //! dataHome()/oskadel-aimodels. Independent of the host, so both hosts share it.
    static std::filesystem::path groupContainer(std::string_view groupId);

    //! A 0700 folder for temporary plaintext: $XDG_RUNTIME_DIR/kelvane when usable,
    //! else a 0700 folder of our own below the cache home. Created on demand; throws
    //! std::filesystem::filesystem_error when it cannot be made private.
    static std::filesystem::path privateTemporaryFolder();
    //! Where privateTemporaryFolder() lies, without creating it.
    static std::filesystem::path runtimeFolder();
    //! A 0700 folder of our own on disk below the cache home, for large temporary work
    //! that holds no plaintext of a vault (a plain package being packed or unpacked): the
    //! runtime folder is usually a small part of memory. The same as
    //! privateTemporaryFolder() where that has no runtime folder to use. Created on
    //! demand; throws std::filesystem::filesystem_error when it cannot be made private.
    static std::filesystem::path privateWorkFolder();

    //! A folder the program keeps its own files in, and what it keeps there ("data",
    //! "settings", "caches", "temporary files").
    struct ProgramFolder {
        std::filesystem::path path;
        std::string holds;
    };
    //! The program's own folders for the host `displayName`: its data, the model container,
    //! its settings (and keys), its caches and the private folders of its temporary work.
    static std::vector<ProgramFolder> programFolders(std::string_view displayName);

    //! Checks programFolders() and makes the settings and data folders (0700 on every level
    //! it makes); the one sentence refusing them when a folder on their way is another
    //! account's or others may write to it (as ssh refuses such a folder; the account's private
    //! group aside, and a root-owned sticky folder such as /tmp only above the folder the
    //! user's variable or home names), when one of them (or, while it is not made yet, the
    //! folder it would be made in) cannot be written, when no home of the account's own can be
    //! found, or when KELVANE_HOME is not absolute. Every program calls it before it reads or writes any
    //! of them; without a home the folders above throw std::runtime_error, never falling back
    //! to a shared folder.
    [[nodiscard]] static std::optional<std::string> prepareFolders(std::string_view displayName);

    //! With KELVANE_HOME set, what the libraries below the program keep of their own (Qt's and
    //! GLib's runtime folder, caches such as fontconfig's) lies below it as well: XDG_CACHE_HOME
    //! becomes $KELVANE_HOME/cache, and XDG_RUNTIME_DIR, unless it names a private folder of the
    //! account, $KELVANE_HOME/runtime (0700). Without KELVANE_HOME nothing changes. Called once
    //! prepareFolders() took the folders, before any library or other thread runs.
    static void keepLibrariesInside();

    //! The user's home folder: $HOME when it is an absolute path, else the user database's
    //! entry; none without either.
    static std::optional<std::filesystem::path> userHome();
    //! One of the user's XDG folders, "DESKTOP", "DOCUMENTS" or "DOWNLOAD": the
    //! "XDG_<key>_DIR" line of "user-dirs.dirs" in configHome() ("$HOME" standing for
    //! userHome()), else that home + "Desktop", "Documents" or "Downloads";
    //! none without a home or for another key.
    static std::optional<std::filesystem::path> xdgUserDirectory(std::string_view key);
    //! The same for the home `home`.
    static std::optional<std::filesystem::path> xdgUserDirectory(std::string_view key,
                                                                 const std::filesystem::path& home);

    //! The user's documents folder: xdgUserDirectory("DOCUMENTS"), else "/Documents".
    static std::filesystem::path documentsFolder();

    //! Creates a folder (and parents) with mode 0700 on every level it creates.
    static void createPrivateDirectories(const std::filesystem::path& folder);

    //! This process's id, as the names of its working folders in the private folder carry it.
    static long processId();
    //! Whether a process of that id runs (also one of another user).
    static bool processRuns(long id);
};

}  // namespace kelvane::platform
