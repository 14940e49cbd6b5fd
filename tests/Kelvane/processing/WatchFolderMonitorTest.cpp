// The watched inbox folder on real temporary folders: scans driven directly or by a fake
// clock on the test's main executor, the real inotify watch where events matter.
#include "Kelvane/processing/WatchFolderMonitor.h"

#include "Kelvane/processing/LooseFileProcessor.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SidecarWriter.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using testing::makeTempFolder;
using testing::readFile;
using testing::writeFile;

// Runs a WatchFolderMonitor over a real temporary inbox and compares what it queues, stores and
// logs with what is expected. The queue callback records names and contents and, unless endQueued
// is off, posts the end of the work to the main executor, so a drain is needed before files count
// as ended. The monitor and the executor share a clock that moves when a test adds to it. Settings
// and records outlive the monitor, so replacing it plays a program restart. Later fixtures add a
// target folder, and then a real processor in place of the recording callback.
class WatchFolderMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a monitor exists, so that its timers are measured on the test's clock from
        // the start.
        main.useClock([this] { return clock; });
        fs::create_directories(inbox);
    }
    void TearDown() override {
        // The monitor goes first, as it works on the log, the settings and the folder handled
        // below.
        monitor.reset();
        log.flush();
        std::error_code error;
        // A test that takes the inbox's permissions away may end early, and the folder could then
        // not be emptied. The error code keeps an inbox that a test has already deleted from
        // throwing here.
        fs::permissions(inbox, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(folder, error);
    }

    WatchFolderMonitor::Services services(bool events = false) {
        WatchFolderMonitor::Services s{settings, log, main,
                                       [this](const std::vector<fs::path>& files) {
                                           // Contents are read at the moment of queueing, so a
                                           // file handed over half written shows up as such even
                                           // if it is completed later.
                                           for (const auto& file : files) {
                                               queued.push_back(file.filename().string());
                                               contents.push_back(readFile(file));
                                           }
                                           // As a processor reports the end of their work.
                                           if (endQueued)
                                               main.post([this, files] {
                                                   // Runs on a later drain, when the test may already
                                                   // have destroyed the monitor.
                                                   if (monitor) monitor->processingEnded(files);
                                               });
                                       },
                                       [this](const std::string& line) { debug.push_back(line); }};
        // The same clock as the executor's, so the monitor's ages and its timers agree.
        s.now = [this] { return clock; };
        s.watchEvents = events;
        // The opposite of watchEvents: a monitor made for real events has rescanning turned off,
        // so a test of events cannot pass by way of it.
        s.rescan = events ? false : true;
        if (!identities.empty() || useIdentities)
            s.identity = [this](const fs::path& file) -> std::optional<FileIdentity> {
                // Looked up by file name alone. A name missing from the table has no identity,
                // even if the file exists on disk.
                auto it = identities.find(file.filename().string());
                if (it == identities.end()) return std::nullopt;
                return it->second;
            };
        return s;
    }
    WatchFolderMonitor& make(bool events = false) {
        // The new monitor is built before the old one is destroyed. A test that needs the old one
        // gone first, as at a program restart, resets it itself. References returned earlier
        // dangle after this.
        monitor = std::make_unique<WatchFolderMonitor>(services(events));
        return *monitor;
    }
    // Counts debug lines equal to the whole text; logged() does the same for the user log.
    int count(const std::string& line) const { return static_cast<int>(std::count(debug.begin(), debug.end(), line)); }
    std::vector<std::string> logLines() {
        log.flush();
        std::vector<std::string> lines;
        for (const auto& entry : log.entries()) lines.push_back(entry.message);
        return lines;
    }
    int logged(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> stored() {
        std::vector<std::string> result;
        // Reads the identities of handled files from the settings as text. Files that are queued
        // but not ended are not among them, which several tests rely on.
        auto value = settings.persisted(SettingsKeys::watchFolderHandledInodes);
        if (value)
            for (const auto& item : *value) result.push_back(item.get<std::string>());
        return result;
    }
    void advance(std::chrono::milliseconds by) {
        // The clock moves before the drain, so timers that fall due within the step run now.
        clock += by;
        main.drain();
    }
    //! The settle time passes: the stability timer's scan runs.
    void settle() { advance(WatchFolderMonitor::stabilityInterval); }

    // The folder must be declared before the inbox, settings and log, whose initializers use it.
    fs::path folder = makeTempFolder("kelvane-watch");
    fs::path inbox = folder / "Inbox";
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    LogManager log{folder / "logs", "test.watch"};
    MainExecutor main;
    MainExecutor::Clock::time_point clock{};
    std::vector<std::string> queued;
    //! What each queued file held when it was queued.
    std::vector<std::string> contents;
    std::vector<std::string> debug;
    // Made-up identities by file name, for cases the file system cannot be made to produce on
    // demand, such as a reused inode.
    std::map<std::string, FileIdentity> identities;
    // Asks for the identities table even while it is empty. It is read when the monitor is made,
    // so setting it afterwards has no effect on that monitor.
    bool useIdentities = false;
    //! Whether the work on queued files ends at once.
    bool endQueued = true;
    std::unique_ptr<WatchFolderMonitor> monitor;
};

TEST(FileIdentityTest, TextsAndMatching) {
    struct Case {
        std::string text;
        std::optional<FileIdentity> parsed;
    };
    // The text is an inode, optionally followed by a colon and a birth time of seconds and a
    // sub-second count. That count is a whole number: ".5" parses to 5, not to half a second, and
    // 1000000000 is refused. The largest 64-bit inode is accepted and one more is refused rather
    // than wrapped round.
    const std::vector<Case> cases = {
        {"42", FileIdentity{42, std::nullopt}},
        {"42:1700000000.5", FileIdentity{42, std::pair<std::int64_t, std::uint32_t>{1700000000, 5}}},
        {"18446744073709551615", FileIdentity{18446744073709551615ull, std::nullopt}},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"42x", std::nullopt},
        {"42:", std::nullopt},
        {"42:17", std::nullopt},
        {"42:17.1000000000", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileIdentity::parse(c.text), c.parsed) << c.text;
        // Whatever parses must give back the same text, because stored entries are compared and
        // kept in this form.
        if (c.parsed) {
            EXPECT_EQ(c.parsed->text(), c.text);
        }
    }
    // An identity without a birth time matches any with the same inode, in either direction. With
    // both times known they must be equal, so inode 42 born at 10 is not inode 42 born at 11.
    const FileIdentity plain{42, std::nullopt};
    const FileIdentity born{42, std::pair<std::int64_t, std::uint32_t>{10, 1}};
    const FileIdentity reborn{42, std::pair<std::int64_t, std::uint32_t>{11, 1}};
    EXPECT_TRUE(plain.matches(born));
    EXPECT_TRUE(born.matches(plain));
    EXPECT_TRUE(born.matches(born));
    EXPECT_FALSE(born.matches(reborn));
    EXPECT_FALSE(plain.matches(FileIdentity{43, std::nullopt}));
}

TEST(FileIdentityTest, ReadsTheEntryItselfNotItsLinkTarget) {
    const fs::path folder = makeTempFolder("kelvane-identity");
    writeFile(folder / "file.pdf", "x");
    fs::create_symlink(folder / "file.pdf", folder / "link.pdf");
    struct stat file {
    }, link{};
    // stat follows links and lstat does not, so the second call gives the link's own inode. Code
    // that followed the link would return the file's inode and fail the comparison.
    ASSERT_EQ(::stat((folder / "file.pdf").c_str(), &file), 0);
    ASSERT_EQ(::lstat((folder / "link.pdf").c_str(), &link), 0);
    EXPECT_EQ(FileIdentity::of(folder / "file.pdf")->inode, file.st_ino);
    EXPECT_EQ(FileIdentity::of(folder / "link.pdf")->inode, link.st_ino);
    EXPECT_FALSE(FileIdentity::of(folder / "missing.pdf"));
    fs::remove_all(folder);
}

TEST_F(WatchFolderMonitorTest, ListingRulesAndIgnoredLinesOncePerWatch) {
    // The mixed-case extensions show that types are told apart without regard to case: X.Json is a
    // sidecar and scan.PDF is supported.
    writeFile(inbox / ".DS_Store", "x");
    writeFile(inbox / "~$report.pdf", "x");
    writeFile(inbox / "X.Json", "{}");
    writeFile(inbox / "y.CSV", "a");
    fs::create_directories(inbox / "Sub");
    writeFile(inbox / "Sub" / "inner.pdf", "x");
    writeFile(inbox / "song.mp3", "x");
    writeFile(inbox / "noextension", "x");
    writeFile(inbox / "letter.docx", "x");
    writeFile(inbox / "reply.EML", "x");
    writeFile(inbox / "page.html", "x");
    writeFile(inbox / "scan.PDF", "x");
    writeFile(inbox / "photo.jpg", "x");
    writeFile(inbox / "note.txt", "x");

    auto listing = WatchFolderMonitor::supportedFiles(inbox);
    std::vector<std::string> supported;
    for (const auto& file : listing.supported) supported.push_back(file.filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(supported.begin(), supported.end());
    // Office, mail and web files as a drop on the window takes them.
    EXPECT_EQ(supported,
              (std::vector<std::string>{"letter.docx", "note.txt", "page.html", "photo.jpg", "reply.EML", "scan.PDF"}));
    std::map<std::string, std::string> ignored;
    // The map is compared as a whole, so .DS_Store turning up as ignored would fail too: hidden
    // files are passed over without a reason.
    for (const auto& entry : listing.ignored) ignored[entry.entry.filename().string()] = entry.reason;
    EXPECT_EQ(ignored, (std::map<std::string, std::string>{
                           {"~$report.pdf", "temporary Office lock file"},
                           {"X.Json", "sidecar format (.json/.csv)"},
                           {"y.CSV", "sidecar format (.json/.csv)"},
                           {"Sub", "subfolder – the watch is not recursive"},
                           {"song.mp3", "unsupported file type"},
                           {"noextension", "unsupported file type"},
                       }));
    // A folder that does not exist gives an empty listing and no exception.
    EXPECT_TRUE(WatchFolderMonitor::supportedFiles(folder / "missing").supported.empty());

    auto& watch = make();
    watch.selectFolder(inbox);
    // Scanned twice on purpose: the reason for an ignored entry is expected once per watch, not
    // once per scan.
    watch.scan();
    watch.scan();
    for (const auto& [name, reason] : ignored) EXPECT_EQ(count("ignoring \"" + name + "\": " + reason), 1) << name;
    for (const auto& line : debug) EXPECT_EQ(line.find(".DS_Store"), std::string::npos) << line;
    // A restart of the watch reports them again.
    watch.start();
    EXPECT_EQ(count("ignoring \"song.mp3\": unsupported file type"), 2);
}

TEST_F(WatchFolderMonitorTest, NewFilesQueueOnceStableAndChosenOnesNever) {
    // What lies in the folder when it is chosen counts as handled, so this file must not be queued
    // at any point below.
    writeFile(inbox / "present.pdf", "already here");
    auto& watch = make();
    watch.selectFolder(inbox);
    EXPECT_TRUE(settings.boolValue(SettingsKeys::watchFolderEnabled));
    EXPECT_TRUE(watch.isWatching());
    EXPECT_EQ(watch.folderDisplayPath(), inbox.string());
    EXPECT_EQ(logged("Watching folder \"Inbox\" – new files are processed automatically."), 1);

    writeFile(inbox / "later.pdf", "abc");
    writeFile(inbox / "empty.txt", "");
    writeFile(inbox / "growing.pdf", "1");
    watch.scan();
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(count("new file \"later.pdf\" (3 bytes) – waiting until it is fully written"), 1);
    // The file grows between scans. It had 1 byte when first seen and has 2 at 2500 ms, so its
    // wait starts again; it has 3 at 5000 ms and waits once more, and the scan at 7500 ms finds it
    // unchanged and queues it.
    writeFile(inbox / "growing.pdf", "12");
    // The stability timer's scan, 2.5 s later.
    advance(std::chrono::milliseconds(2499));
    EXPECT_TRUE(queued.empty());
    // The last millisecond completes the 2500 ms of the settle time, so the timer is tested on
    // both sides of its limit.
    advance(std::chrono::milliseconds(1));
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"empty.txt", "later.pdf"}));
    EXPECT_EQ(count("queueing \"later.pdf\" (3 bytes, stable)"), 1);
    EXPECT_EQ(count("queueing \"empty.txt\" (0 bytes, stable)"), 1);
    EXPECT_EQ(logged("Watched folder: 2 new files queued."), 1);
    writeFile(inbox / "growing.pdf", "123");
    advance(std::chrono::milliseconds(2500));
    // The line keeps the first size seen and is not repeated as the file grows, which the prefix
    // count below confirms.
    EXPECT_EQ(count("new file \"growing.pdf\" (1 bytes) – waiting until it is fully written"), 1);
    EXPECT_EQ(
        std::count_if(debug.begin(), debug.end(), [](const auto& l) { return l.rfind("new file \"growing", 0) == 0; }),
        1);
    advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(std::count(queued.begin(), queued.end(), "growing.pdf"), 1);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), "present.pdf"), 0);

    // Renamed in place, as the processor does: the inode is handled, one line per name.
    fs::rename(inbox / "later.pdf", inbox / "2024-01-01 Invoice.pdf");
    watch.scan();
    watch.scan();
    advance(std::chrono::seconds(30));
    EXPECT_EQ(count("skipping \"2024-01-01 Invoice.pdf\": already handled (same inode – e.g. the renamed result of a "
                    "processed file)"),
              1);
    // The three are empty.txt, later.pdf and growing.pdf.
    EXPECT_EQ(queued.size(), 3u);

    // Queued but its work not ended before a restart: not queued again while it waits,
    // queued again after the restart; the ended ones are not.
    endQueued = false;
    writeFile(inbox / "unprocessed.pdf", "xyz");
    watch.scan();
    advance(std::chrono::milliseconds(2500));
    ASSERT_EQ(queued.back(), "unprocessed.pdf");
    watch.scan();
    advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(count("skipping \"unprocessed.pdf\": queued, its processing has not ended"), 1);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), "unprocessed.pdf"), 1);
    // Reset before the next monitor is made, so that what the old one held in memory is gone and
    // the stored identities alone carry over.
    monitor.reset();
    auto& again = make();
    again.start();
    again.scan();
    advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(std::count(queued.begin(), queued.end(), "unprocessed.pdf"), 2);
    // Three from before, and unprocessed.pdf once in each run.
    EXPECT_EQ(queued.size(), 5u);
}

TEST_F(WatchFolderMonitorTest, EchoGuardHoldsForJustUnderTenMinutesAndOnlyForTheSameBytes) {
    struct Case {
        int wait;
        bool sameTime;
        bool queuedAgain;
    };
    // New content of the same size under the name (a writer appending by name after the
    // first part was taken) is no echo.
    for (const auto& c : std::vector<Case>{{599, true, false}, {600, true, true}, {5, false, true}}) {
        debug.clear();
        queued.clear();
        // A fresh folder and a new monitor for each case, so that no file remembered from the last
        // one affects the next.
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        auto& watch = make();
        watch.selectFolder(inbox);
        writeFile(inbox / "doc.pdf", "same size");
        watch.scan();
        settle();
        ASSERT_EQ(queued, std::vector<std::string>{"doc.pdf"});
        // A synchronising service puts the file back under its name, with its time: a new
        // inode (made while the old file still exists, so the number cannot be the old one).
        writeFile(inbox / ".doc.pdf.sync", c.sameTime ? "same size" : "more text");
        // With the same name, size and time, the inode is all that tells this file from the one
        // just queued. The other text also has 9 bytes, so there the modification time has to give
        // it away.
        if (c.sameTime) fs::last_write_time(inbox / ".doc.pdf.sync", fs::last_write_time(inbox / "doc.pdf"));
        fs::rename(inbox / ".doc.pdf.sync", inbox / "doc.pdf");
        // The clock moves without a drain, so the scan that follows is the first to see the
        // replacement, at exactly this age.
        clock += std::chrono::seconds(c.wait);
        watch.scan();
        settle();
        const std::string echo = "skipping \"doc.pdf\": sync echo (identical name and size just processed, new inode)";
        EXPECT_EQ(count(echo) > 0, !c.queuedAgain) << c.wait;
        // In the 599 s case, settle() carries the clock to 601.5 s and the file must still not be
        // queued: once taken for an echo, it does not become new when the ten minutes run out.
        EXPECT_EQ(queued.size(), c.queuedAgain ? 2u : 1u) << c.wait;
    }
}

TEST_F(WatchFolderMonitorTest, VanishedFilesAreForgottenOnlyWhenTheFolderCanBeListed) {
    writeFile(inbox / "a.pdf", "a");
    writeFile(inbox / "b.pdf", "b");
    auto& watch = make();
    watch.selectFolder(inbox);
    // Both files were there when the folder was chosen, so both are stored as handled.
    ASSERT_EQ(stored().size(), 2u);
    fs::remove(inbox / "a.pdf");
    watch.scan();
    EXPECT_EQ(count("forgot 1 handled file no longer in the folder"), 1);
    EXPECT_EQ(stored().size(), 1u);

    // Unreadable: nothing listed, nothing forgotten (where permissions hold this user back).
    fs::permissions(inbox, fs::perms::owner_all, fs::perm_options::remove);
    // Root can read the folder whatever its permission bits say, so this part runs only where the
    // removal really takes effect. An unreadable folder must not pass for an empty one, or b.pdf
    // would be forgotten and queued later.
    if (::access(inbox.c_str(), R_OK) != 0) {
        watch.scan();
        EXPECT_EQ(stored().size(), 1u);
    }
    fs::permissions(inbox, fs::perms::owner_all, fs::perm_options::add);
    // Empty and readable: all forgotten.
    fs::remove(inbox / "b.pdf");
    watch.scan();
    EXPECT_TRUE(stored().empty());
    // The second time is for b.pdf; forgetting the last file must work as well.
    EXPECT_EQ(count("forgot 1 handled file no longer in the folder"), 2);
}

TEST_F(WatchFolderMonitorTest, StartWithoutAFolderOrWithAGoneOne) {
    auto& watch = make();
    // With no folder ever chosen, start() does nothing and is silent: that is not an error.
    watch.start();
    EXPECT_FALSE(watch.isWatching());
    EXPECT_FALSE(watch.lastError());
    EXPECT_TRUE(logLines().empty());

    watch.selectFolder(folder / "nowhere");
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(watch.lastError(), "No such file or directory");
    // A choice that failed leaves no folder behind.
    EXPECT_FALSE(watch.hasChosenFolder());
    writeFile(folder / "plain.pdf", "x");
    watch.selectFolder(folder / "plain.pdf");
    EXPECT_EQ(watch.lastError(), "Not a directory");
    EXPECT_EQ(logLines().back(), "Watched folder: could not save access to \"plain.pdf\": Not a directory");

    watch.selectFolder(inbox);
    ASSERT_TRUE(watch.isWatching());
    EXPECT_FALSE(watch.lastError());
    fs::remove_all(inbox);
    // The folder was chosen properly and deleted afterwards. The start fails with a request to
    // choose again, but the old path is kept for display.
    watch.start();
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(watch.lastError(), "The watched folder is no longer accessible. Please choose it again.");
    EXPECT_EQ(logLines().back(), "Watched folder: saved folder is no longer accessible.");
    EXPECT_EQ(watch.folderDisplayPath(), inbox.string());
}

TEST_F(WatchFolderMonitorTest, ManyPresentFilesAreAllStored) {
    auto& watch = make();
    watch.selectFolder(inbox);
    constexpr int files = 20'001;
    // The files are created after the folder is chosen, so they pass through the queue and are
    // stored as their work ends, not as files already present.
    for (int i = 0; i < files; ++i) writeFile(inbox / ("f" + std::to_string(i) + ".txt"), "");
    watch.scan();
    settle();
    EXPECT_EQ(queued.size(), static_cast<std::size_t>(files));
    // A stored list cut off at some lower length would fail here, and the files dropped from it
    // would come back in the next scan.
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(files));
    // Nothing comes back once they are all handled.
    watch.scan();
    EXPECT_EQ(queued.size(), static_cast<std::size_t>(files));
}

TEST_F(WatchFolderMonitorTest, ReusedInodes) {
    using Birth = std::pair<std::int64_t, std::uint32_t>;
    struct Case {
        std::string name;
        std::vector<std::string> storedBefore;
        std::optional<Birth> firstBirth, secondBirth;
        bool eventBetween;
        bool queuedAgain;
    };
    // In each case second.pdf gets inode 42 after first.pdf has gone. A different birth time tells
    // the two apart. Without birth times, a removal event is what shows that the inode was given
    // up. A stored plain "42" matches any birth time, so the new file counts as handled.
    const std::vector<Case> cases = {
        {"new birth time", {}, Birth{10, 0}, Birth{11, 0}, false, true},
        {"same birth time", {}, Birth{10, 0}, Birth{10, 0}, false, false},
        {"no birth time, removal seen", {}, std::nullopt, std::nullopt, true, true},
        {"no birth time, no event", {}, std::nullopt, std::nullopt, false, false},
        {"stored plain inode", {"42"}, Birth{10, 0}, Birth{11, 0}, false, false},
    };
    useIdentities = true;
    for (const auto& c : cases) {
        queued.clear();
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        settings.set(SettingsKeys::watchFolderHandledInodes, c.storedBefore);
        identities.clear();
        writeFile(inbox / "first.pdf", "one");
        identities["first.pdf"] = FileIdentity{42, c.firstBirth};
        auto& watch = make();
        watch.selectFolder(inbox);
        // The plain entry stays plain: recording the present file keeps a matching one.
        if (!c.storedBefore.empty()) settings.set(SettingsKeys::watchFolderHandledInodes, c.storedBefore);
        watch.scan();
        fs::remove(inbox / "first.pdf");
        identities.erase("first.pdf");
        // Stands for the event a real watch would deliver. Without it, no scan ever sees the
        // folder between the removal and the new file.
        if (c.eventBetween) watch.entryRemoved("first.pdf");
        writeFile(inbox / "second.pdf", "two");
        identities["second.pdf"] = FileIdentity{42, c.secondBirth};
        watch.scan();
        settle();
        EXPECT_EQ(queued == std::vector<std::string>{"second.pdf"}, c.queuedAgain) << c.name;
    }
}

// The copy that replaces a file under its work may get the inode another file queued lately
// had and gave up: it is not that file changed, and is not queued again.
TEST_F(WatchFolderMonitorTest, ACopyOnTheFreedInodeOfAnotherQueuedFileIsNotTakenAgain) {
    using Birth = std::pair<std::int64_t, std::uint32_t>;
    // Set before the monitor is made, because the identities table is still empty then.
    useIdentities = true;
    auto& watch = make();
    watch.selectFolder(inbox);
    writeFile(inbox / "first.pdf", "image only");
    identities["first.pdf"] = FileIdentity{101, Birth{2, 0}};
    watch.scan();
    settle();
    ASSERT_EQ(queued, std::vector<std::string>{"first.pdf"});
    // Its searchable copy replaces it, and inode 101 is free.
    writeFile(inbox / "first.pdf", "with text");
    identities["first.pdf"] = FileIdentity{102, Birth{3, 0}};
    // Tells the monitor that its queued file now has inode 102, so the copy is not seen as a new
    // file.
    watch.fileReplaced(inbox / "first.pdf", 102);
    // From here on queued work stays open, so the second file is replaced while it is still being
    // processed.
    endQueued = false;
    writeFile(inbox / "second.pdf", "image only");
    identities["second.pdf"] = FileIdentity{103, Birth{4, 0}};
    watch.scan();
    settle();
    ASSERT_EQ(queued, (std::vector<std::string>{"first.pdf", "second.pdf"}));
    // The copy of the second, made while its work runs, gets the freed inode 101.
    writeFile(inbox / "second.pdf", "with text");
    identities["second.pdf"] = FileIdentity{101, Birth{5, 0}};
    // Inode 101 was queued shortly before as first.pdf, with birth time 2. Compared by inode
    // alone, the copy with birth time 5 would look like that file with changed content.
    watch.fileReplaced(inbox / "second.pdf", 101);
    watch.scan();
    settle();
    EXPECT_EQ(queued, (std::vector<std::string>{"first.pdf", "second.pdf"}));
}

TEST_F(WatchFolderMonitorTest, ReplacedFileStaysHandled) {
    auto& watch = make();
    watch.selectFolder(inbox);
    writeFile(inbox / "scan.pdf", "image only");
    watch.scan();
    settle();
    ASSERT_EQ(queued, std::vector<std::string>{"scan.pdf"});
    // The searchable copy replaces the file: a new inode under the same name.
    writeFile(inbox / "copy.tmp", "with text");
    // Both files exist until the rename, so the copy is sure to have another inode than the file
    // it replaces.
    fs::rename(inbox / "copy.tmp", inbox / "scan.pdf");
    watch.fileReplaced(inbox / "scan.pdf", FileIdentity::of(inbox / "scan.pdf")->inode);
    // A file elsewhere is none of the monitor's business.
    writeFile(folder / "elsewhere.pdf", "x");
    watch.fileReplaced(folder / "elsewhere.pdf", FileIdentity::of(folder / "elsewhere.pdf")->inode);
    watch.scan();
    settle();
    EXPECT_EQ(queued, std::vector<std::string>{"scan.pdf"});
    // One entry: the copy has taken the place of the old inode, and the file outside the folder
    // was not added.
    EXPECT_EQ(stored().size(), 1u);

    // Replaced while its work runs: the copy is handled once the work has ended.
    endQueued = false;
    writeFile(inbox / "second.pdf", "image only");
    watch.scan();
    settle();
    ASSERT_EQ(queued.back(), "second.pdf");
    writeFile(inbox / "copy.tmp", "with text");
    fs::rename(inbox / "copy.tmp", inbox / "second.pdf");
    const FileIdentity copy = *FileIdentity::of(inbox / "second.pdf");
    watch.fileReplaced(inbox / "second.pdf", copy.inode);
    watch.scan();
    settle();
    EXPECT_EQ(queued.size(), 2u);
    // The count still stands for scan.pdf alone. The copy of second.pdf is stored when its work
    // ends, so that a quit before then would let it be taken again.
    EXPECT_EQ(stored().size(), 1u);
    // The end is reported by path, yet what must be stored is the identity of the copy now under
    // that path.
    watch.processingEnded({inbox / "second.pdf"});
    const auto handled = stored();
    EXPECT_NE(std::find(handled.begin(), handled.end(), copy.text()), handled.end());
    monitor.reset();
    make().start();
    settle();
    EXPECT_EQ(queued.size(), 2u);
}

TEST_F(WatchFolderMonitorTest, RealWatchScansOnEventsOnly) {
    auto& watch = make(true);
    watch.selectFolder(inbox);
    ASSERT_TRUE(watch.isWatching());
    writeFile(folder / "outside.pdf", "copied in");
    fs::copy_file(folder / "outside.pdf", inbox / "copied.pdf");
    // Each event's scan; the first once the copy was left alone for the settle time queues it.
    for (int i = 0; i < 6000 && queued.empty(); ++i) {
        clock += std::chrono::milliseconds(5);
        main.drain();
        if (queued.empty()) {
            // Writing a hidden file causes an event, and so a scan, without adding a file that
            // could be queued.
            writeFile(inbox / ".touch", std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(queued, std::vector<std::string>{"copied.pdf"});

    watch.stop();
    writeFile(inbox / "after.pdf", "x");
    writeFile(inbox / ".touch", "x");
    // Real time for an event to arrive if the watch were still on; draining at once could miss it
    // and pass wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    main.drain();
    EXPECT_EQ(debug.end(), std::find_if(debug.begin(), debug.end(),
                                        [](const auto& line) { return line.find("after.pdf") != std::string::npos; }));
}

//! A shell running `script` with `arguments` as $1 …: another process writing the folder.
pid_t spawnShell(const std::string& script, const std::vector<std::string>& arguments) {
    // With "sh -c", the word after the script becomes $0. The extra "sh" fills that place, so the
    // arguments begin at $1.
    std::vector<std::string> all{"sh", "-c", script, "sh"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of "all", so they are collected after the last
    // insertion, which could move the strings. posix_spawn needs the null pointer at the end.
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // A failed start gives -1, which running() reports as not running.
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool running(pid_t& pid) {
    // WNOHANG asks without waiting. A child that has ended is reaped here and its pid set to -1,
    // so that nobody later waits for or kills a number the system may have given to another
    // process.
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    return pid > 0;
}

// Writers that pause longer than two scans apart, while the test's clock runs past the settle
// time at every step: only the file's last close lets it go.
TEST_F(WatchFolderMonitorTest, SlowWritersFilesAreQueuedOnlyOnceWritten) {
    // The shell keeps the file open on descriptor 3 through six pauses of 0.3 s, about 1.8 s in
    // all, and closes it at the end. In between the size stands still for many scans.
    const std::string writer =
        "exec 3>\"$1\"; printf 'first line\\n' >&3; i=1; while [ $i -le 6 ]; do sleep 0.3; "
        "printf 'piece %s\\n' $i >&3; i=$((i+1)); done; exec 3>&-";
    std::string whole = "first line\n";
    for (int i = 1; i <= 6; ++i) whole += "piece " + std::to_string(i) + "\n";
    // Once with many files open side by side and once with a single one.
    for (const int writers : {10, 1}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        queued.clear();
        contents.clear();
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        auto& watch = make(true);
        watch.selectFolder(inbox);
        std::vector<pid_t> children;
        for (int i = 0; i < writers; ++i)
            children.push_back(spawnShell(writer, {(inbox / ("note " + std::to_string(i) + ".txt")).string()}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const bool writing = std::count_if(children.begin(), children.end(), running) > 0;
            // Stops when the writers have ended and enough files are queued; waiting for the count
            // alone could end the loop while a file queued too early was still being written.
            if ((!writing && queued.size() >= static_cast<std::size_t>(writers)) ||
                std::chrono::steady_clock::now() > deadline)
                break;
            // Three seconds are more than the settle time, so a monitor that judged by an
            // unchanged size would queue the files between two pieces.
            clock += std::chrono::seconds(3);
            main.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After a timeout, children still alive are killed and waited for, so none writes into the
        // folder while it is being deleted.
        for (pid_t& child : children)
            if (running(child)) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
        EXPECT_EQ(queued.size(), static_cast<std::size_t>(writers));
        std::sort(queued.begin(), queued.end());
        // The list is sorted, so std::unique returns the end unless two neighbours are the same
        // name.
        EXPECT_EQ(std::unique(queued.begin(), queued.end()), queued.end()) << "each once";
        // The contents were taken at queueing time, so a file handed over early would lack its
        // last pieces and not be counted.
        EXPECT_EQ(std::count(contents.begin(), contents.end(), whole), writers);
    }
}

// The processor renames the first part in place; the writer appends the rest by name, which
// makes a new file of the same size under the old name: new content, queued too, once.
TEST_F(WatchFolderMonitorTest, TheRestAppendedByNameAfterTheFirstPartWasTakenIsTakenToo) {
    // The signal for the writer to go on lies outside the inbox, so that it causes no event there.
    const fs::path go = folder / "go";
    // Both parts have 9 bytes. With the same name and size as the file just queued, the second
    // could be mistaken for an echo of the first.
    const std::string writer =
        "printf 'part one\\n' > \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.05; done; printf 'part two\\n' >> \"$1\"";
    auto& watch = make(true);
    watch.selectFolder(inbox);
    pid_t child = spawnShell(writer, {(inbox / "note.txt").string(), go.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((running(child) || queued.size() < 2) && std::chrono::steady_clock::now() < deadline) {
        clock += std::chrono::seconds(3);
        main.drain();
        if (queued.size() == 1 && !fs::exists(go)) {
            // The rename must come before the signal. The other way round, the writer could still
            // append to the first file instead of creating a new one under the old name.
            fs::rename(inbox / "note.txt", inbox / "2027-01-02 Note.txt");
            writeFile(go, "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running(child)) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
    EXPECT_EQ(queued, (std::vector<std::string>{"note.txt", "note.txt"}));
    EXPECT_EQ(contents, (std::vector<std::string>{"part one\n", "part two\n"}));

    // Handled now, across a restart.
    monitor.reset();
    make(true).start();
    // Five steps of 3 s are well past the settle time, so a file wrongly seen as new would be
    // queued by now.
    for (int i = 0; i < 5; ++i) {
        clock += std::chrono::seconds(3);
        main.drain();
    }
    EXPECT_EQ(queued.size(), 2u);
}

// A file the processor has not read yet, or has read and renamed, gets more bytes after it
// was queued: what is there now is queued again, once it is written.
TEST_F(WatchFolderMonitorTest, AFileChangedAfterItWasQueuedIsQueuedAgain) {
    struct Case {
        const char* what;
        std::optional<std::string> renamedTo;
        bool appended;
        std::vector<std::string> queuedThen;
    };
    // The inode stays the same in all three cases. What decides is whether the content changed: a
    // rename alone is the processor's own doing, while appended bytes are taken again under
    // whatever name the file has by then.
    const std::vector<Case> cases = {
        {"appended before it was renamed", std::nullopt, true, {"note.txt", "note.txt"}},
        {"appended after it was renamed", "2027-01-02 Note.txt", true, {"note.txt", "2027-01-02 Note.txt"}},
        {"renamed only", "2027-01-02 Note.txt", false, {"note.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        queued.clear();
        contents.clear();
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        auto& watch = make();
        watch.selectFolder(inbox);
        writeFile(inbox / "note.txt", "part one\n");
        watch.scan();
        settle();
        ASSERT_EQ(queued, std::vector<std::string>{"note.txt"});
        fs::path file = inbox / "note.txt";
        if (c.renamedTo) {
            fs::rename(file, inbox / *c.renamedTo);
            file = inbox / *c.renamedTo;
        }
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before the scan.
        if (c.appended) std::ofstream(file, std::ios::app) << "part two\n";
        watch.scan();
        settle();
        watch.scan();
        EXPECT_EQ(queued, c.queuedThen);
        if (c.appended) {
            // The second queueing must deliver the whole file, not just what was added.
            EXPECT_EQ(contents.back(), "part one\npart two\n");
        }
    }
}

TEST_F(WatchFolderMonitorTest, ChoosingTheWatchedFolderAgainKeepsItsQueuedAndSettlingFilesNew) {
    writeFile(inbox / "present.pdf", "already here");
    auto& watch = make();
    watch.selectFolder(inbox);
    // Work on queued files stays open for the rest of the test, also after the restart.
    endQueued = false;
    writeFile(inbox / "queued.pdf", "abc");
    watch.scan();
    settle();
    ASSERT_EQ(queued, std::vector<std::string>{"queued.pdf"});
    writeFile(inbox / "settling.pdf", "1");
    watch.scan();
    ASSERT_EQ(count("new file \"settling.pdf\" (1 bytes) – waiting until it is fully written"), 1);

    // Choosing a folder marks the files in it as handled. Done again for the same folder, this
    // must leave out files that are queued or settling, or they would be lost at a restart.
    watch.selectFolder(inbox);
    settle();
    watch.scan();
    // The queued file is not queued twice, the settling one is taken once written, the one
    // there before stays handled.
    EXPECT_EQ(queued, (std::vector<std::string>{"queued.pdf", "settling.pdf"}));
    // This one is present.pdf.
    EXPECT_EQ(stored().size(), 1u);

    // Neither ended before a quit: both are taken again at the next start.
    monitor.reset();
    auto& again = make();
    again.start();
    settle();
    // The new start queues the files in directory order, which is not fixed. The first two entries
    // keep the order in which they were queued and are left out of the sort.
    std::sort(queued.begin() + 2, queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"queued.pdf", "settling.pdf", "queued.pdf", "settling.pdf"}));
}

// The target folder.

class TargetFolderTest : public WatchFolderMonitorTest {
protected:
    fs::path target = folder / "Done";
    void SetUp() override {
        // The base creates the inbox and sets the clock before the target is added.
        WatchFolderMonitorTest::SetUp();
        fs::create_directories(target);
    }
    void processed(const std::string& name, const std::optional<std::string>& sidecar, const fs::path& from) {
        // Plays the processor's part: it writes the finished file and sidecar, then reports them
        // to the monitor directly. A monitor must have been made before. The path given as the
        // original does not exist.
        writeFile(from / name, "processed " + name);
        std::optional<fs::path> side;
        if (sidecar) {
            writeFile(from / *sidecar, "{}");
            side = from / *sidecar;
        }
        monitor->documentProcessed(DocumentProcessed{from / ("queued-" + name), from / name, side});
    }
};

TEST_F(TargetFolderTest, FreeNamesForFileAndSidecar) {
    auto& watch = make();
    watch.selectOutputFolder(target);
    EXPECT_EQ(watch.outputFolderDisplayPath(), target.string());
    watch.selectFolder(inbox);
    // Invoice.pdf is taken, so the file becomes "Invoice 2.pdf". Its sidecar follows with "Invoice
    // 2.json", which is taken too, and ends as "Invoice 2 2.json". "Scan" shows that the number
    // also works without an extension.
    writeFile(target / "Invoice.pdf", "taken");
    writeFile(target / "Invoice 2.json", "taken");
    writeFile(target / "Scan", "taken");
    processed("Invoice.pdf", "Invoice.json", inbox);
    processed("Scan", std::nullopt, inbox);
    processed("Letter.pdf", "Letter.json", inbox);
    fs::remove(inbox / "Letter.json");
    processed("Note.txt", "Note.json", inbox);
    fs::remove(inbox / "Note.json");
    EXPECT_EQ(readFile(target / "Invoice 2.pdf"), "processed Invoice.pdf");
    EXPECT_EQ(readFile(target / "Invoice 2 2.json"), "{}");
    EXPECT_EQ(readFile(target / "Scan 2"), "processed Scan");
    EXPECT_TRUE(fs::exists(target / "Letter.pdf"));
    EXPECT_FALSE(fs::exists(inbox / "Invoice.pdf"));
    EXPECT_FALSE(fs::exists(inbox / "Invoice.json"));
    EXPECT_EQ(logged("Moved \"Invoice 2.pdf\" to \"" + target.string() + "\"."), 1);
    EXPECT_EQ(count("moved \"Invoice 2.pdf\" to target folder"), 1);
    // A free name comes back unchanged, here one that starts with a dot.
    EXPECT_EQ(WatchFolderMonitor::uniqueDestination(".profile", target), target / ".profile");
}

TEST_F(TargetFolderTest, ASidecarMovedBesideItsFileUnderAnotherNameNamesItsFile) {
    auto& watch = make();
    watch.selectOutputFolder(target);
    watch.selectFolder(inbox);
    struct Case {
        std::string name;
        SidecarFormat format;
        std::string moved;
    };
    // The first Invoice.pdf moves to "Invoice 2.pdf", so the next finds that taken as well and
    // becomes 3. The comma and the leading "=" are characters that need care in a CSV field, and
    // Letter.pdf keeps its name because it is free.
    const std::vector<Case> cases = {
        {"Invoice.pdf", SidecarFormat::json, "Invoice 2.pdf"},
        {"Invoice.pdf", SidecarFormat::csv, "Invoice 3.pdf"},
        {"Offer, final.pdf", SidecarFormat::csv, "Offer, final 2.pdf"},
        {"=Sum.pdf", SidecarFormat::csv, "=Sum 2.pdf"},
        {"Letter.pdf", SidecarFormat::json, "Letter.pdf"},
    };
    writeFile(target / "Invoice.pdf", "taken");
    writeFile(target / "Offer, final.pdf", "taken");
    writeFile(target / "=Sum.pdf", "taken");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " as " + std::string(rawValue(c.format)));
        writeFile(inbox / c.name, "processed " + c.name);
        SidecarWriter::Payload payload;
        payload.filename = c.name;
        payload.tags = {"Finance"};
        // Line breaks and quotes in the text show whether changing the name leaves the other
        // fields as they were.
        payload.text = "Line one,\r\n\"quoted\" line two";
        const auto sidecar = SidecarWriter::write(payload, inbox / c.name, c.format);
        ASSERT_TRUE(sidecar);
        monitor->documentProcessed(DocumentProcessed{inbox / ("queued-" + c.name), inbox / c.name, sidecar});
        ASSERT_EQ(readFile(target / c.moved), "processed " + c.name);
        // The expected bytes are what the writer produces for the new name, so the moved sidecar
        // must match a freshly written one in full.
        payload.filename = c.moved;
        const std::string expected =
            c.format == SidecarFormat::json ? SidecarWriter::jsonBytes(payload) : SidecarWriter::csvBytes(payload);
        // The sidecar takes the moved file's stem: "Invoice 2.pdf" goes with "Invoice 2.json".
        const fs::path moved = target / (fs::path(c.moved).stem().string() + "." + std::string(rawValue(c.format)));
        EXPECT_EQ(readFile(moved), expected);
    }
    // A sidecar of another program's making that names no such file is moved as it is.
    writeFile(inbox / "Invoice.pdf", "processed again");
    // The name inside is not that of the file it lies beside, so there is nothing to replace. The
    // pair gets number 4, since the plain name, 2 and 3 are taken.
    writeFile(inbox / "Invoice.json", "{\"filename\": \"Other.pdf\"}");
    monitor->documentProcessed(DocumentProcessed{inbox / "queued", inbox / "Invoice.pdf", inbox / "Invoice.json"});
    EXPECT_EQ(readFile(target / "Invoice 4.json"), "{\"filename\": \"Other.pdf\"}");
}

TEST_F(TargetFolderTest, TargetUnderHomeIsLoggedWithTilde) {
    const char* before = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer hold after setenv.
    const std::string home = before ? before : "";
    ::setenv("HOME", folder.c_str(), 1);
    auto& watch = make();
    watch.selectOutputFolder(target);
    watch.selectFolder(inbox);
    processed("Receipt.pdf", std::nullopt, inbox);
    // HOME is put back before the check, so that a failure cannot leave the changed value to the
    // tests that follow.
    if (before)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(logged("Moved \"Receipt.pdf\" to \"~/Done\"."), 1);
}

TEST_F(TargetFolderTest, NothingMovesOutsideTheRules) {
    struct Case {
        std::string name;
        std::optional<fs::path> target;
        bool fromInbox;
    };
    const std::vector<Case> cases = {
        {"no target", std::nullopt, true},
        {"target is the watched folder", inbox, true},
        {"dropped from another folder", target, false},
    };
    const fs::path other = folder / "Other";
    fs::create_directories(other);
    for (const auto& c : cases) {
        // The cases share one settings store, so a target chosen in an earlier case has to be
        // removed first.
        settings.remove(SettingsKeys::watchFolderOutputBookmark);
        auto& watch = make();
        if (c.target) watch.selectOutputFolder(*c.target);
        watch.selectFolder(inbox);
        // A document dropped from elsewhere is reported to the monitor too, but it stays where it
        // is even with a target set.
        const fs::path from = c.fromInbox ? inbox : other;
        processed("kept.pdf", "kept.json", from);
        EXPECT_TRUE(fs::exists(from / "kept.pdf")) << c.name;
        EXPECT_TRUE(fs::exists(from / "kept.json")) << c.name;
        EXPECT_FALSE(fs::exists(target / "kept.pdf")) << c.name;
    }
}

TEST_F(TargetFolderTest, ForgettingAndLosingTheTarget) {
    auto& watch = make();
    watch.selectFolder(inbox);
    watch.selectOutputFolder(target);
    EXPECT_EQ(watch.outputFolderDisplayPath(), target.string());
    watch.clearOutputFolder();
    EXPECT_FALSE(watch.outputFolderDisplayPath());
    EXPECT_TRUE(watch.isWatching());
    processed("stays.pdf", std::nullopt, inbox);
    EXPECT_TRUE(fs::exists(inbox / "stays.pdf"));

    watch.selectOutputFolder(target);
    fs::remove_all(target);
    // A lost target is no reason to stop: the watch runs, lastError stays empty, and the notice
    // comes before the line that reports the start.
    watch.start();
    EXPECT_TRUE(watch.isWatching());
    EXPECT_EQ(logLines().back(), "Watching folder \"Inbox\" – new files are processed automatically.");
    EXPECT_EQ(logged("The target folder is no longer accessible – processed files stay in the watched folder."), 1);
    EXPECT_FALSE(watch.lastError());
}

// Only where a private tmpfs can be mounted (root, or a user namespace that allows it).
TEST_F(TargetFolderTest, TargetOnAnotherFileSystem) {
    const fs::path mounted = folder / "mounted";
    fs::create_directories(mounted);
    if (::mount("kelvane-test", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no tmpfs mount here";
    // Unmounts when the test body is left, also on an early return, so that TearDown does not try
    // to delete a mounted folder.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mounted};
    auto& watch = make();
    watch.selectOutputFolder(mounted);
    watch.selectFolder(inbox);
    processed("Far.pdf", "Far.json", inbox);
    // A plain rename fails between two file systems, so the file has to be copied over and the
    // original removed.
    EXPECT_EQ(readFile(mounted / "Far.pdf"), "processed Far.pdf");
    EXPECT_EQ(readFile(mounted / "Far.json"), "{}");
    EXPECT_FALSE(fs::exists(inbox / "Far.pdf"));
    // Destroyed before the guard unmounts, in case the monitor still has something in use there.
    monitor.reset();
}

// The real processor behind the monitor, each program start a new pair on the same settings
// and folder: files still waiting when the program ends are processed at the next start,
// each once; files whose work ended, processed or failed, are not taken again.
class WatchedProcessingTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        // The base settings must point to the fake server before a processor is made.
        ProcessingFixture::SetUp();
        main.useClock([this] { return clock; });
        fs::create_directories(inbox);
        // A reply with a usable type alone, so text files are renamed and counted as processed.
        server.setReply(answer(R"({"date":null,"type":"Invoice","details":null})"));
    }
    void TearDown() override {
        // Waits for the pool's work first. Then the monitor goes before the processor it follows,
        // and the base comes last because it deletes the folder they use. Each test must have
        // called startProgram(), since the processor is used here without a check.
        drainUntil([this] { return !processor->hasWorker(); });
        monitor.reset();
        processor.reset();
        ProcessingFixture::TearDown();
    }
    //! A program start: what the last one had queued and not processed is gone with it.
    void startProgram() {
        // The old monitor is gone before its processor is replaced, so it cannot hear from one
        // that belongs to the next start.
        monitor.reset();
        processor = makeProcessor();
        WatchFolderMonitor::Services services{settings,
                                              log,
                                              main,
                                              [this](const std::vector<fs::path>& files) {
                                                  queuedFiles += static_cast<int>(files.size());
                                                  processor->enqueue(files);
                                              },
                                              {}};
        services.now = [this] { return clock; };
        services.watchEvents = false;
        // Neither events nor rescans, so scans happen when the test asks or when a settle timer
        // falls due.
        services.rescan = false;
        monitor = std::make_unique<WatchFolderMonitor>(std::move(services));
        monitor->follow(*processor);
    }
    //! A scan, and the one once the new files have settled.
    void scanAndSettle() {
        // The first scan notices new files; moving the clock by the settle time makes the timer's
        // scan due, and the drain runs it.
        monitor->scan();
        clock += WatchFolderMonitor::stabilityInterval;
        main.drain();
    }
    // The log belongs to the fixture and not to a program start, so this counts across all starts
    // of a test.
    int detected(const std::string& name) { return countLogged("File detected: " + name); }

    fs::path inbox = folder / "Inbox";
    MainExecutor::Clock::time_point clock{};
    std::shared_ptr<LooseFileProcessor> processor;
    std::unique_ptr<WatchFolderMonitor> monitor;
    int queuedFiles = 0;
};

TEST_F(WatchedProcessingTest, FilesWaitingAtTheEndAreProcessedAtTheNextStartAndEndedOnesNever) {
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt", "broken.pdf"};
    startProgram();
    monitor->selectFolder(inbox);
    for (const auto& name : names) writeFile(inbox / name, "Text of " + name);
    // Not a PDF: its work fails, and says why.
    writeFile(inbox / "broken.pdf", "no PDF at all");
    // The program ends while the first renamed file is moved: the rest still wait.
    bool ended = false;
    beforeMove = [&](const fs::path&) {
        // std::exchange returns the old value, so stop() is called for the first move and not
        // again, which also leaves the processor of the second start alone.
        if (!std::exchange(ended, true)) processor->stop();
    };
    scanAndSettle();
    ASSERT_EQ(queuedFiles, static_cast<int>(names.size()));
    ASSERT_TRUE(drainUntil([&] { return processor->wasStopped(); }));
    const auto waiting = processor->stoppedQueue();
    // If broken.pdf fails before the first move, two of the five have ended and three wait;
    // otherwise more do. The exact number depends on the order in which the files are taken.
    ASSERT_GE(waiting.size(), 3u);

    // While they wait, the scans leave them to the processor.
    scanAndSettle();
    // Unchanged: files still in the stopped processor's queue are not handed over a second time.
    EXPECT_EQ(queuedFiles, static_cast<int>(names.size()));

    queuedFiles = 0;
    startProgram();
    monitor->start();
    scanAndSettle();
    // The new start takes exactly the files that were waiting, neither the renamed one nor one
    // that had failed.
    EXPECT_EQ(queuedFiles, static_cast<int>(waiting.size()));
    ASSERT_TRUE(drainUntil([&] { return processor->completedCount() == queuedFiles && !processor->hasWorker(); }));
    // One detection per file over both starts shows that no file was left out and none was done
    // twice.
    for (const auto& name : names) EXPECT_EQ(detected(name), 1) << name;
    const auto lines = logLines();
    // The failure counts as an end of the work, so the broken file is not tried again at the
    // second start.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Error with broken.pdf: ", 0) == 0; }),
              1);

    // Everything has ended: a third start takes nothing.
    queuedFiles = 0;
    startProgram();
    monitor->start();
    scanAndSettle();
    EXPECT_EQ(queuedFiles, 0);
    EXPECT_FALSE(processor->hasWorker());
}

}  // namespace
}  // namespace kelvane
