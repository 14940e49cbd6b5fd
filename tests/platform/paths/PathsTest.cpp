/*
 * Checks where the program's folders lie, which of them it refuses before use, and how whole
 * files, prefixes and streams are written and read. Folder cases first set the variables that
 * steer Paths, through TempHome or Environment, then call Paths and compare paths, modes or the
 * refusal sentence. Those variables belong to the whole process, so the cases run one after
 * another. One refusal test runs only as root, because it gives folders to another account, and
 * the other only as an ordinary account. The file tests put threads behind pipes and read errno
 * directly after the call it belongs to.
 */
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include "tests/support/TempHome.h"
#include "tests/support/UnwrittenPipe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

// The mask drops the file type and the set-id and sticky bits, so a result compares directly with
// a value such as 0700. The struct starts zeroed, so a path that cannot be looked up does not pass
// for a private folder by chance.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(PathsTest, KelvaneHomeMovesEveryFolder) {
    kelvane::testing::TempHome home;
    EXPECT_EQ(Paths::configHome(), home.path() / "config");
    EXPECT_EQ(Paths::settingsFolder(), home.path() / "config" / "kelvane");
    // The host's name becomes a lower-case folder name: "Kelvane" gives data/kelvane.
    EXPECT_EQ(Paths::applicationSupport("Kelvane"), home.path() / "data" / "kelvane");
    EXPECT_EQ(Paths::caches("Pramwick"), home.path() / "cache" / "pramwick");
    // Whatever stands before "group." falls away, then "group.com." does too, and the remaining
    // dot turns into a hyphen: "oskadel.aimodels" becomes "oskadel-aimodels". An id with and one
    // without the leading part therefore give the same form.
    EXPECT_EQ(Paths::groupContainer("ABCDE12345.group.com.oskadel.aimodels"),
              home.path() / "data" / "oskadel-aimodels");
    EXPECT_EQ(Paths::groupContainer("group.com.oskadel.kelvane"), home.path() / "data" / "oskadel-kelvane");
}

TEST(PathsTest, XdgUserDirectories) {
    kelvane::testing::TempHome home;
    // Passed in as the home to expand against. It need not exist, since only paths are compared,
    // while user-dirs.dirs itself is read from the TempHome's config folder.
    const fs::path user = "/home/someone";
    struct Case {
        std::string name;
        std::string dirs;  // "user-dirs.dirs"; none written when empty
        std::string key;
        std::optional<fs::path> expected;
    };
    // Without a usable line for the key, the three known keys fall back to their English folder
    // names and any other key gives nothing. With the line XDG_DESKTOP_DIR="$HOME/Schreibtisch"
    // the answer is /home/someone/Schreibtisch. The same line without quotes counts as no line.
    const std::vector<Case> cases = {
        {"no file, desktop", "", "DESKTOP", user / "Desktop"},
        {"no file, documents", "", "DOCUMENTS", user / "Documents"},
        {"no file, downloads", "", "DOWNLOAD", user / "Downloads"},
        {"other key", "", "MUSIC", std::nullopt},
        {"home expanded", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "DESKTOP", user / "Schreibtisch"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "DOCUMENTS", fs::path("/data/docs")},
        {"whole home", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "DOWNLOAD", user},
        {"unquoted ignored", "XDG_DESKTOP_DIR=$HOME/Elsewhere\n", "DESKTOP", user / "Desktop"},
        {"other lines only", "XDG_MUSIC_DIR=\"$HOME/M\"\n", "DOCUMENTS", user / "Documents"},
    };
    for (const auto& c : cases) {
        // Removed before each row, so a row with empty dirs really has no file and does not read
        // the one the previous row wrote.
        fs::remove(Paths::configHome() / "user-dirs.dirs");
        if (!c.dirs.empty()) kelvane::testing::writeFile(Paths::configHome() / "user-dirs.dirs", c.dirs);
        EXPECT_EQ(Paths::xdgUserDirectory(c.key, user), c.expected) << c.name;
    }
    // With an empty home there is nothing to put the default "Desktop" below, so the answer is
    // nothing and not a relative path.
    EXPECT_EQ(Paths::xdgUserDirectory("DESKTOP", fs::path()), std::nullopt);
}

TEST(PathsTest, PrivateTemporaryFolderIs0700) {
    kelvane::testing::TempHome home;
    auto folder = Paths::privateTemporaryFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    ::chmod(folder.c_str(), 0755);  // a widened folder is narrowed again
    // The second call has two duties: it returns the same folder again and sets its mode back from
    // 0755 to 0700.
    EXPECT_EQ(Paths::privateTemporaryFolder(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

// The variables that decide the folders, set for one case and put back after it.
class Environment {
public:
    // Only these names are saved, set and restored. A key outside this list in the map given to
    // the constructor has no effect.
    static constexpr const char* names[] = {"HOME",          "KELVANE_HOME",   "XDG_CONFIG_HOME",
                                            "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
    // A name that is missing from the map, or mapped to nullopt, is unset, so nothing from the
    // environment of the test run reaches a case. An empty string is set as an empty value, which
    // is not the same as unset: the rows "HOME unset" and "HOME empty" depend on the difference.
    explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const char* name : names) {
            // Copied into a string before the variable is changed, because the pointer from getenv
            // may no longer hold the old value after setenv or unsetenv.
            if (const char* old = std::getenv(name)) saved_[name] = old;
            const auto given = values.find(name);
            if (given != values.end() && given->second)
                ::setenv(name, given->second->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    // A variable that was not set before has no entry in saved_ and is unset again, not left
    // behind as an empty one.
    ~Environment() {
        for (const char* name : names) {
            if (auto it = saved_.find(name); it != saved_.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    // The old values of those names that were set at construction; a missing key means the
    // variable was unset.
    std::map<std::string, std::string> saved_;
};

// Reads the account database and not HOME, which makes it the expected home whenever HOME is
// unset, empty or relative. It is empty if the account has no entry.
fs::path accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path();
}

// Looks for the three default folders that a HOME of /tmp would lead to. The result is compared
// with the one taken before the cases, so folders that were already there do not fail the test.
// The error_code form keeps a failed lookup from throwing.
bool existsInTmp() {
    std::error_code error;
    return fs::exists("/tmp/.config/kelvane", error) || fs::exists("/tmp/.local/share/kelvane", error) ||
           fs::exists("/tmp/.cache/kelvane", error);
}

// Where the settings, keys and data go for each setup a user has, and which folders are
// refused: never a shared one, none another account owns or others may write to.
TEST(PathsTest, FoldersOfTheAccountsOwnOrARefusal) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another account's folder needs root";
    const fs::path base = kelvane::testing::makeTempFolder("kelvane-paths");
    const bool inTmpBefore = existsInTmp();
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The chmod is needed because create_directories leaves the mode to the umask. It reaches only
    // the last level: folder("data-open/.local/share/kelvane", 0777) opens kelvane and leaves
    // .local and share as they were made. On a folder that exists already it just sets the mode
    // again.
    const auto folder = [&](const std::string& name, mode_t mode) {
        const fs::path made = base / name;
        fs::create_directories(made);
        ::chmod(made.c_str(), mode);
        return made;
    };
    // ASSERT_EQ returns from the function it stands in, here the lambda, which must therefore
    // return nothing. A failed chown is recorded and the case goes on.
    const auto theirs = [&](const fs::path& made) {
        ASSERT_EQ(::chown(made.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };
    using Variables = std::map<std::string, std::optional<std::string>>;
    struct Case {
        std::string name;
        // Makes the folders of its case and returns the variables. It runs when the loop reaches
        // the case, not when the table is built.
        std::function<Variables()> setUp;
        // The settings folder taken (empty: refused), or the refusal's pattern.
        std::function<fs::path()> settings;
        // A regular expression that must match the whole sentence, which is why the closing full
        // stops are escaped.
        std::string refusal;
        // The program that starts. It decides the name at the head of the refusal and which data
        // folder is looked at.
        std::string host = "Kelvane";
    };
    // Shared by several rows; each of them calls folder("home", 0700) first, so none depends on an
    // earlier row having made it.
    const fs::path home = base / "home";
    const std::vector<Case> cases = {
        {"HOME unset", [] { return Variables{}; }, [] { return accountHome() / ".config" / "kelvane"; }, ""},
        {"HOME empty",
         [] {
             return Variables{{"HOME", ""}};
         },
         [] { return accountHome() / ".config" / "kelvane"; }, ""},
        {"HOME relative",
         [] {
             return Variables{{"HOME", "relative/home"}};
         },
         [] { return accountHome() / ".config" / "kelvane"; }, ""},
        {"HOME of the account's own",
         [&] {
             folder("home", 0700);
             return Variables{{"HOME", home.string()}};
         },
         [&] { return home / ".config" / "kelvane"; }, ""},
        {"existing folders 0755 of the account's own are kept",
         [&] {
             // folder() sets the mode of the last level only, so the two levels above it are set
             // by hand. The mode of this folder is checked again after the loop.
             folder("open/.config/kelvane", 0755);
             ::chmod((base / "open").c_str(), 0755);
             ::chmod((base / "open/.config").c_str(), 0755);
             return Variables{{"HOME", (base / "open").string()}};
         },
         [&] { return base / "open" / ".config" / "kelvane"; }, ""},
        {"group-writable by the account's own group",
         [&] {
             // The folder has the group of the process that made it, so group write access is
             // accepted. The row "group-writable by another group" has the same 0770 and is
             // refused for its group alone.
             folder("grouped", 0770);
             return Variables{{"HOME", (base / "grouped").string()}};
         },
         [&] { return base / "grouped" / ".config" / "kelvane"; }, ""},
        {"HOME a folder everyone may write to",
         [&] {
             return Variables{{"HOME", folder("shared", 0777).string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "shared").string() +
             "” because other accounts can write to it\\."},
        {"HOME is /tmp",
         [] {
             return Variables{{"HOME", "/tmp"}};
         },
         {},
         "Kelvane does not use the folder “/tmp” because other accounts can write to it\\."},
        {"HOME another account's",
         [&] {
             const fs::path made = folder("theirs", 0755);
             theirs(made);
             return Variables{{"HOME", made.string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "theirs").string() + "” because another account owns it\\."},
        {"group-writable by another group",
         [&] {
             const fs::path made = folder("other-group", 0770);
             // Only the group changes hands. The owner stays the running account, so the refusal
             // cannot come from ownership.
             EXPECT_EQ(::chown(made.c_str(), ::geteuid(), nobody->pw_gid), 0);
             return Variables{{"HOME", made.string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "other-group").string() +
             "” because other accounts can write to it\\."},
        {"settings folder made beforehand by another account, 0777",
         [&] {
             // The home itself is in order; the fault lies two levels down. The settings folder is
             // both foreign and open to everyone, so either reason is right and the pattern leaves
             // it open.
             folder("planted", 0700);
             const fs::path settings = folder("planted/.config/kelvane", 0777);
             theirs(settings);
             return Variables{{"HOME", (base / "planted").string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "planted/.config/kelvane").string() + "” because .*\\."},
        {"data folder writable by others",
         [&] {
             folder("data-open", 0700);
             folder("data-open/.local/share/kelvane", 0777);
             return Variables{{"HOME", (base / "data-open").string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "data-open/.local/share/kelvane").string() +
             "” because other accounts can write to it\\."},
        {"XDG_CONFIG_HOME relative is ignored",
         [&] {
             // A relative XDG_CONFIG_HOME counts as unset and the default below HOME is used,
             // whereas a relative KELVANE_HOME further down is refused.
             folder("home", 0700);
             return Variables{{"HOME", home.string()}, {"XDG_CONFIG_HOME", "config"}};
         },
         [&] { return home / ".config" / "kelvane"; }, ""},
        {"XDG_CONFIG_HOME absolute is followed",
         [&] {
             folder("home", 0700);
             return Variables{{"HOME", home.string()}, {"XDG_CONFIG_HOME", folder("xdg-config", 0700).string()}};
         },
         [&] { return base / "xdg-config" / "kelvane"; }, ""},
        {"XDG_DATA_HOME another account's",
         [&] {
             folder("home", 0700);
             // Nothing named kelvane exists below this folder yet, so the refusal names xdg-data
             // itself.
             const fs::path made = folder("xdg-data", 0700);
             theirs(made);
             return Variables{{"HOME", home.string()}, {"XDG_DATA_HOME", made.string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "xdg-data").string() + "” because another account owns it\\."},
        {"runtime folder another account's",
         [&] {
             folder("home", 0700);
             folder("runtime", 0700);
             // The runtime folder belongs to the running account and only the kelvane folder
             // inside it does not, so the refusal names the inner one.
             theirs(folder("runtime/kelvane", 0700));
             return Variables{{"HOME", home.string()}, {"XDG_RUNTIME_DIR", (base / "runtime").string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "runtime/kelvane").string() +
             "” because another account owns it\\."},
        {"the other host's data folder another account's",
         [&] {
             folder("hosted", 0700);
             // Only this host's own data folder is foreign. With Pramwick as host the refusal
             // starts with that name and names the pramwick folder.
             theirs(folder("hosted/.local/share/pramwick", 0700));
             return Variables{{"HOME", (base / "hosted").string()}};
         },
         {},
         "Pramwick does not use the folder “" + (base / "hosted/.local/share/pramwick").string() +
             "” because another account owns it\\.",
         "Pramwick"},
        {"KELVANE_HOME relative",
         [] {
             return Variables{{"KELVANE_HOME", "kelvane-home"}};
         },
         {},
         "Kelvane does not use KELVANE_HOME “kelvane-home” because it is not an absolute path\\."},
        {"KELVANE_HOME of the account's own below /tmp",
         [&] {
             return Variables{{"KELVANE_HOME", folder("moved", 0700).string()}};
         },
         [&] { return base / "moved" / "config" / "kelvane"; }, ""},
        {"KELVANE_HOME with a trailing slash below /tmp",
         [&] {
             // The slash neither causes a refusal nor shows in the settings path.
             return Variables{{"KELVANE_HOME", folder("slashed", 0700).string() + "/"}};
         },
         [&] { return base / "slashed" / "config" / "kelvane"; }, ""},
        {"KELVANE_HOME everyone may write to",
         [&] {
             return Variables{{"KELVANE_HOME", folder("moved-open", 0777).string()}};
         },
         {},
         "Kelvane does not use the folder “" + (base / "moved-open").string() +
             "” because other accounts can write to it\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setUp runs as the argument, so the folders exist before the variables change. The object
        // lives for one turn of the loop and restores the environment at its end, also on the
        // continue below.
        Environment environment(c.setUp());
        // (The temporary folder may lie below that home: only its own settings folder counts.)
        if (c.settings && c.settings() == accountHome() / ".config" / "kelvane") {
            // The account's real home: only where it points, nothing made there.
            EXPECT_EQ(Paths::settingsFolder(), c.settings());
            EXPECT_EQ(Paths::applicationSupport("Kelvane"), accountHome() / ".local/share/kelvane");
            continue;
        }
        // Gives nothing when the folders can be used, otherwise the sentence to show.
        const auto refused = Paths::prepareFolders(c.host);
        if (c.settings) {
            EXPECT_EQ(refused, std::nullopt);
            EXPECT_EQ(Paths::settingsFolder(), c.settings());
            // Success means that the folders were made, not merely that their paths are known.
            EXPECT_TRUE(fs::is_directory(Paths::settingsFolder()));
            EXPECT_TRUE(fs::is_directory(Paths::applicationSupport("Kelvane")));
        } else {
            // Must be an ASSERT, because the next line dereferences the refusal.
            ASSERT_TRUE(refused.has_value());
            EXPECT_TRUE(std::regex_match(*refused, std::regex(c.refusal))) << *refused;
        }
        // Checked after accepted and refused cases alike: no case, not even HOME=/tmp, may leave
        // settings, data or caches in the shared folder.
        EXPECT_EQ(existsInTmp(), inTmpBefore);
    }
    // What the program makes itself is the account's only: 0700 on every level it made.
    {
        Environment environment({{"HOME", (base / "fresh").string()}});
        folder("fresh", 0700);
        ASSERT_EQ(Paths::prepareFolders("Kelvane"), std::nullopt);
        for (const fs::path& made : {base / "fresh/.config", base / "fresh/.config/kelvane", base / "fresh/.local",
                                     base / "fresh/.local/share", base / "fresh/.local/share/kelvane"})
            EXPECT_EQ(modeOf(made), 0700u) << made;
        // The counterpart: a folder that was there before prepareFolders ran keeps its 0755 and is
        // not narrowed.
        EXPECT_EQ(modeOf(base / "open/.config/kelvane"), 0755u);
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// A folder of the program's it cannot write to is refused at the start with its name and why,
// whichever it is; one not made yet counts by the folder it would be made in. Root writes
// whatever the permissions say, so an ordinary account runs it.
TEST(PathsTest, AFolderThatCannotBeWrittenIsRefusedWithItsName) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path base = kelvane::testing::makeTempFolder("kelvane-read-only");
    struct Case {
        const char* name;
        fs::path readOnly;  // below KELVANE_HOME, made 0500
        // The words the refusal uses for what the folder holds.
        std::string holds;
    };
    // In the first two rows the read-only folder is the program's own. In the last two it is the
    // parent in which that folder would have to be made, and the refusal names this parent.
    const std::vector<Case> cases = {
        {"the data folder", "data/kelvane", "data"},
        {"the settings folder", "config/kelvane", "settings"},
        {"the caches not made yet", "cache", "caches"},
        {"the temporary folders not made yet", "runtime", "temporary files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = base / c.name;
        // Everything is made and writable at first, so the one folder narrowed below is the only
        // possible cause of a refusal. cache and runtime stay empty on purpose.
        fs::create_directories(home / "config" / "kelvane");
        fs::create_directories(home / "data" / "kelvane");
        fs::create_directories(home / "cache");
        fs::create_directories(home / "runtime");
        // Sets the modes whatever the umask was, so that no folder is refused for being writable
        // by other accounts before the write check matters.
        for (const fs::path& made : {home, home / "config", home / "config/kelvane", home / "data",
                                     home / "data/kelvane", home / "cache", home / "runtime"})
            ::chmod(made.c_str(), 0700);
        const fs::path readOnly = home / c.readOnly;
        ::chmod(readOnly.c_str(), 0500);
        Environment environment({{"KELVANE_HOME", home.string()}});
        const auto refused = Paths::prepareFolders("Kelvane");
        ASSERT_TRUE(refused.has_value());
        // For the first row this reads: Kelvane cannot write to the folder “…/data/kelvane”, where
        // it keeps its data: Permission denied.
        EXPECT_EQ(*refused, "Kelvane cannot write to the folder \u201C" + readOnly.string() +
                                "\u201D, where it keeps its " + c.holds + ": Permission denied.");
        ::chmod(readOnly.c_str(), 0700);
        // The same call succeeds once the mode is back, so a refusal is not remembered. The
        // restored mode also lets the clean-up below delete what lies inside.
        EXPECT_EQ(Paths::prepareFolders("Kelvane"), std::nullopt) << "writable again";
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

TEST(AtomicFileTest, ReplacesWholeFilesWithTheGivenMode) {
    kelvane::testing::TempHome home;
    auto file = home.path() / "a" / "b" / "file.json";
    // Neither "a" nor "b" exists yet, so the write has to make both; the mode of the inner one is
    // checked below.
    ASSERT_TRUE(AtomicFile::write(file, "one", 0600));
    ASSERT_TRUE(AtomicFile::write(file, "two", 0600));
    EXPECT_EQ(AtomicFile::read(file), "two");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
    EXPECT_FALSE(AtomicFile::read(home.path() / "missing"));
}

// Another part of the program removes empty folders of ours (the launch's clean-up of stored
// files empties shard folders while writes go on): a folder removed just after the write made
// it is made again, and the write lands.
TEST(AtomicFileTest, AFolderRemovedJustAfterItWasMadeIsMadeAgainForTheWrite) {
    kelvane::testing::TempHome home;
    const fs::path folder = home.path() / "shard";
    // The two threads move in step: the main thread sets round to i and does not go on until
    // tidiedIn is i as well. The tidier thus acts once in each round.
    std::atomic<int> round = 0;
    // Starts at -1, so round 0 does not count as done already.
    std::atomic<int> tidiedIn = -1;
    std::atomic<bool> done = false;
    // Once per round, the folder goes the moment it is there and empty.
    std::thread tidier([&] {
        while (!done) {
            const int now = round;
            if (tidiedIn == now) continue;
            // A successful rmdir hit the gap between making the folder and writing into it.
            // ENOTEMPTY or EEXIST means a file was there first and the chance has passed. After
            // another error, such as the folder not being there yet, the loop tries again in the
            // same round.
            if (::rmdir(folder.c_str()) == 0 || errno == ENOTEMPTY || errno == EEXIST) tidiedIn = now;
        }
    });
    int refused = 0;
    for (int i = 0; i < 400; ++i) {
        round = i;
        if (!AtomicFile::write(folder / "original.pdf", "bytes", 0600)) ++refused;
        std::error_code ignored;
        // Empties the folder, so a tidier that has not had its turn can still remove it and end
        // the wait below.
        fs::remove(folder / "original.pdf", ignored);
        while (tidiedIn != i) std::this_thread::yield();
    }
    // Set before the join, since the tidier's loop ends only on this flag.
    done = true;
    tidier.join();
    EXPECT_EQ(refused, 0);
}

// A stream tells no size: it is refused once its bound is passed, with no more of it taken
// than one byte past the bound, and one within its bound is read whole.
TEST(AtomicFileTest, AStreamIsReadNoFurtherThanOneBytePastItsBound) {
    constexpr std::uint64_t limit = 100'000;
    struct Case {
        const char* what;
        std::size_t sent;
        bool refused;
    } cases[] = {
        {"within the bound", limit, false},
        {"one byte past it", limit + 1, true},
        {"far past it", 3 * limit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Writing needs its own thread: a pipe holds only a limited amount, and a write of 300,000
        // bytes would block until somebody reads. The descriptor is captured by value and closed
        // by the thread, which gives the readers their end of stream.
        std::thread writer([&, out = ends[1]] {
            const std::string bytes(c.sent, 'x');
            for (std::size_t put = 0; put < bytes.size();) {
                const ssize_t n = ::write(out, bytes.data() + put, bytes.size() - put);
                if (n <= 0) break;
                put += std::size_t(n);
            }
            ::close(out);
        });
        // The name under /proc/self/fd lets a function that takes a path open the pipe. ends[0]
        // stays open meanwhile, so the writer still has a reader after this call has stopped
        // early.
        const auto read = AtomicFile::read("/proc/self/fd/" + std::to_string(ends[0]), limit);
        // Taken at once, because the calls below may change errno.
        const int cause = errno;
        // What the reader left is still in the pipe.
        std::size_t left = 0;
        char buffer[65536];
        // Counts the rest and at the same time lets the writer finish, so it must come before the
        // join.
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) left += std::size_t(n);
        writer.join();
        ::close(ends[0]);
        if (c.refused) {
            EXPECT_FALSE(read);
            EXPECT_EQ(cause, EFBIG);
            // For the last row: 300,000 bytes sent and 199,999 left make 100,001 taken, the one
            // extra byte being what shows that the bound is passed.
            EXPECT_EQ(c.sent - left, limit + 1) << "bytes taken from the stream";
        } else {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->size(), c.sent);
            EXPECT_EQ(left, 0u);
        }
    }
}

// The start of a file, of any length and kind, without waiting for a pipe's writer.
TEST(AtomicFileTest, APrefixIsTheFilesFirstBytesOrAllOfAShorterOne) {
    kelvane::testing::TempHome home;
    const std::string bytes = "0123456789";
    const auto file = home.path() / "digits";
    ASSERT_TRUE(AtomicFile::write(file, bytes, 0600));
    // A count of 0 gives an empty string, not a failure, and a count beyond the 10 bytes gives all
    // of them.
    const struct {
        std::uint64_t count;
        std::string expected;
    } cases[] = {{0, ""}, {4, "0123"}, {10, bytes}, {11, bytes}, {1'000'000, bytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(AtomicFile::readPrefix(file, c.count), c.expected);
    }
    EXPECT_EQ(AtomicFile::readPrefix(home.path() / "missing", 4), std::nullopt);
    // A folder opens but has no bytes to read, and gives nothing, just as a missing file does.
    EXPECT_EQ(AtomicFile::readPrefix(home.path(), 4), std::nullopt);

    // A stream longer than the count is taken no further.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([out = ends[1]] {
        const std::string sent(200'000, 'x');
        for (std::size_t put = 0; put < sent.size();) {
            const ssize_t n = ::write(out, sent.data() + put, sent.size() - put);
            if (n <= 0) break;
            put += std::size_t(n);
        }
        ::close(out);
    });
    // 70,000 is more than a single default Linux pipe buffer of 65,536 bytes, so the prefix has to
    // be gathered over several reads.
    const auto head = AtomicFile::readPrefix("/proc/self/fd/" + std::to_string(ends[0]), 70'000);
    std::size_t left = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) left += std::size_t(n);
    writer.join();
    ::close(ends[0]);
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, std::string(70'000, 'x'));
    // 200,000 sent less 70,000 taken. Unlike the bounded read above, a prefix does not take one
    // byte more, as being longer is no error here.
    EXPECT_EQ(left, 130'000u);

    std::optional<std::string> fromPipe;
    const auto pipe = home.path() / "camera";
    EXPECT_TRUE(kelvane::testing::endsWithoutAWriter(pipe, [&] { fromPipe = AtomicFile::readPrefix(pipe, 8192); }))
        << "the read waits for a writer";
    // fromPipe began as nullopt, so an empty string shows that the read ended with a result.
    EXPECT_EQ(fromPipe, "");
}

TEST(AtomicFileTest, APipeNoProgramWritesIntoReadsAsEmptyAtOnce) {
    kelvane::testing::TempHome home;
    const auto pipe = home.path() / "camera.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Runs in its own thread so that the wait can have a time limit. The future waits for that
    // thread in get() and in its destructor, so a read that hangs must be released before either.
    auto reading = std::async(std::launch::async, [&] { return AtomicFile::readBytes(pipe, 1'000'000); });
    const bool ended = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
        // Lets the waiting reader go, so the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // An EXPECT and not an ASSERT, so that the test goes on to collect the reader's result.
    EXPECT_TRUE(ended) << "the read waits for a writer";
    const auto bytes = reading.get();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
}

// What an opened file is and how large is told by the file opened, never by a look at its
// name before: a pipe opens at once and is no regular file, nor is a folder; a regular file
// is read at any place, and whole only within the bound given.
TEST(AtomicFileTest, AnOpenedFileIsToldByItself) {
    kelvane::testing::TempHome home;
    const auto file = home.path() / "letter.txt";
    ASSERT_TRUE(AtomicFile::write(file, "Dear Ms Berg,", 0600));
    auto opened = OpenedFile::open(file);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->regular());
    EXPECT_EQ(opened->size(), 13u);
    char middle[4];
    // Offset 5 skips "Dear ", and four bytes from there are "Ms B". The buffer has no closing
    // zero, so the string is built with its length.
    EXPECT_EQ(opened->readAt(5, middle, sizeof middle), 4u);
    EXPECT_EQ(std::string(middle, 4), "Ms B");
    // Reading at the very end gives 0 bytes, which is not an error.
    EXPECT_EQ(opened->readAt(13, middle, sizeof middle), 0u);
    // A bound equal to the size is enough; one byte less is refused below.
    EXPECT_EQ(opened->whole(13), "Dear Ms Berg,");
    // Cleared so that the EFBIG checked below can only come from the call to whole.
    errno = 0;
    EXPECT_EQ(opened->whole(12), std::nullopt);
    EXPECT_EQ(errno, EFBIG);
    // Grown after the opening: taken to its end, the bound checked again.
    {
        std::ofstream more(file, std::ios::app);
        more << " thank you";
    }
    EXPECT_EQ(opened->whole(100), "Dear Ms Berg, thank you");
    // The file now has 23 bytes. The bound that sufficed before is refused, so whole does not rely
    // on the 13 bytes found at the opening.
    EXPECT_EQ(opened->whole(13), std::nullopt);

    auto folder = OpenedFile::open(home.path());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->regular());
    EXPECT_EQ(folder->whole(100), std::nullopt);
    EXPECT_FALSE(OpenedFile::open(home.path() / "missing").has_value());

    // Three states: nullopt means the pipe did not open, false that it opened and is no regular
    // file. The check below accepts only false.
    std::optional<bool> regular;
    EXPECT_TRUE(kelvane::testing::endsWithoutAWriter(home.path() / "camera", [&] {
        if (auto pipe = OpenedFile::open(home.path() / "camera")) regular = pipe->regular();
    })) << "the opening waits for a writer";
    EXPECT_EQ(regular, false);
}

}  // namespace
}  // namespace kelvane::platform
