#include "KelvaneCore/services/LogManager.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

class LogManagerTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-log");
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(LogManagerTest, LinesHaveTheExactFormat) {
    LogManager log(folder, "com.oskadel.kelvane.logfile");
    log.log("Import finished", LogLevel::success);
    log.log("two\nlines", LogLevel::warning);
    log.log("a", LogLevel::info);
    log.log("b", LogLevel::error);
    log.flush();
    std::string text = readFile(folder / "app.log");
    std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[(OK|INFO|WARNING|ERROR)\] )");
    auto lines = std::vector<std::string>{};
    std::regex expected(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[OK\] Import finished\n)"
                        R"(\[[-0-9 :]{19}\] \[WARNING\] two\\nlines\n)"
                        R"(\[[-0-9 :]{19}\] \[INFO\] a\n)"
                        R"(\[[-0-9 :]{19}\] \[ERROR\] b\n$)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(log.formatted(entries[1]).substr(22), "[WARNING] two\\nlines");
    // The list keeps the message as it was given; only the line is escaped.
    EXPECT_EQ(entries[1].message, "two\nlines");
}

// A file name or a reply carrying control characters cannot forge a line of the file or
// steer the terminal it is read in; printable text, UTF-8 included, stays as it came.
TEST_F(LogManagerTest, ControlCharactersAreEscapedInTheLine) {
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"a\nb", "a\\nb"},
        {"a\r\n[2026-01-01 00:00:00] [OK] forged", "a\\r\\n[2026-01-01 00:00:00] [OK] forged"},
        {"red \x1B[31mtext\x1B[0m", "red \\x1B[31mtext\\x1B[0m"},
        {"tab\tbell\a nul" + std::string(1, '\0') + " del\x7F", "tab\\tbell\\x07 nul\\x00 del\\x7F"},
        {"csi \xC2\x9B"
         "31m",
         "csi \\u009B31m"},
        {"caf\xC3\xA9 \xF0\x9F\x93\x84 \xC2\xA0nbsp \\ back", "caf\xC3\xA9 \xF0\x9F\x93\x84 \xC2\xA0nbsp \\ back"},
    };
    LogManager log(folder, "com.oskadel.kelvane.logfile");
    for (const auto& c : cases) log.log(c.message, LogLevel::info);
    log.flush();
    const std::string text = readFile(folder / "app.log");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_EQ(lines.size(), std::size(cases)) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(29), cases[i].written) << i;
        EXPECT_EQ(lines[i].find('\r'), std::string::npos) << i;
        EXPECT_EQ(lines[i].find('\x1B'), std::string::npos) << i;
    }
}

// Lines written within one second share the text of its local time; every line still
// carries the second it was written in, also when the clock goes back or lies before 1970.
TEST_F(LogManagerTest, EachLineCarriesTheSecondItWasWrittenIn) {
    LogManager log(folder, "com.oskadel.kelvane.logfile");
    using namespace std::chrono_literals;
    const Date second = std::chrono::system_clock::from_time_t(1'767'225'600);  // a whole second
    const std::vector<std::pair<const char*, Date>> dates = {
        {"start of a second", second},
        {"later in the same second", second + 999ms},
        {"the next second", second + 1s},
        {"the clock set back", second - 1s},
        {"back to the first second", second + 500ms},
        {"an hour later", second + 1h},
        {"the epoch", Date{}},
        {"before 1970, just under a second", Date{} - 1ms},
        {"before 1970, a whole second", Date{} - 1s},
    };
    for (const auto& [name, date] : dates) {
        LogEntry entry(date, LogLevel::warning, "m");
        EXPECT_EQ(log.formatted(entry), "[" + LogManager::formatDate(date) + "] [WARNING] m") << name;
    }
}

TEST_F(LogManagerTest, KeepsTheNewestThousandEntriesInOrder) {
    LogManager log(folder, "test.logfile");
    for (int i = 1; i <= 1500; ++i) log.log(std::to_string(i), LogLevel::info);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().message, "501");
    EXPECT_EQ(entries.back().message, "1500");
    for (std::size_t i = 1; i < entries.size(); ++i) ASSERT_NE(entries[i].id, entries[i - 1].id);
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    log.flush();
    EXPECT_FALSE(readFile(folder / "app.log").empty());  // clearing leaves the file
}

TEST_F(LogManagerTest, RotatesOnlyPastTheLimit) {
    const fs::path file = folder / "app.log";
    writeFile(file, std::string(LogManager::maximumLogBytes, 'x'));
    writeFile(folder / "app.log.1", "gen1");
    writeFile(folder / "app.log.2", "gen2");
    LogManager log(folder, "test.logfile");
    log.log("appended", LogLevel::info);
    log.flush();
    EXPECT_GT(fs::file_size(file), LogManager::maximumLogBytes);  // exactly the limit: appended to
    EXPECT_EQ(readFile(folder / "app.log.1"), "gen1");

    log.log("rotates first", LogLevel::info);
    log.flush();
    EXPECT_NE(readFile(file).find("rotates first"), std::string::npos);
    EXPECT_EQ(readFile(file).find("xxx"), std::string::npos);
    EXPECT_GT(fs::file_size(folder / "app.log.1"), LogManager::maximumLogBytes);
    EXPECT_EQ(readFile(folder / "app.log.2"), "gen1");  // the oldest generation was dropped
    EXPECT_FALSE(fs::exists(folder / "app.log.3"));
}

TEST_F(LogManagerTest, RotationWithoutFirstGeneration) {
    const fs::path file = folder / "debug.log";
    writeFile(file, std::string(11, 'x'));
    writeFile(folder / "debug.log.2", "old");
    LogManager::rotateIfNeeded(file, 10, 2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(readFile(folder / "debug.log.1"), std::string(11, 'x'));
    EXPECT_FALSE(fs::exists(folder / "debug.log.2"));
    LogManager::rotateIfNeeded(folder / "missing.log", 10, 2);  // nothing to do, no error
}

// A pipe put where a log file belongs neither holds the writer (no program reads it, or
// one that never does) nor is written into: only a regular file takes the lines.
TEST_F(LogManagerTest, ALogIsWrittenOnlyIntoARegularFile) {
    for (const bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "a pipe someone holds open" : "a pipe no one reads");
        const fs::path pipe = folder / "app.log";
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const int reader = withReader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        {
            LogManager log(folder, "com.oskadel.kelvane.logfile");
            // More than a pipe holds, so a writer that took the pipe would wait for its reader.
            for (int i = 0; i < 2000; ++i) log.log("line " + std::to_string(i) + std::string(100, 'x'), LogLevel::info);
            log.flush();
        }
        appendToFile(pipe, std::string(1 << 20, 'y'));
        EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
        if (reader >= 0) {
            char byte;
            EXPECT_NE(::read(reader, &byte, 1), 1) << "the log was written into the pipe";
            ::close(reader);
        }
    }
}

// A small file system of the test's own needs root and a mount namespace of the program's own.
const bool ownMountNamespace = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// The disk fills while lines are written: the file keeps whole lines only, and the first line
// once there is room again starts on a line of its own.
TEST_F(LogManagerTest, AFullDiskLeavesNoLineCutInHalf) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    const fs::path small = folder / "small";
    fs::create_directories(small);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0) << "tmpfs cannot be mounted";
    {
        LogManager log(small, "com.oskadel.kelvane.logfile");
        log.log("Before the disk filled", LogLevel::info);
        log.flush();
        const int fd = ::open((small / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
        for (int i = 0; i < 200; ++i) log.log("Line " + std::to_string(i) + " " + std::string(60, 'y'), LogLevel::info);
        log.flush();
        const std::regex whole(
            R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[INFO\] (Before the disk filled|Line \d+ y{60}|After there was room))");
        const auto lines = [&] {
            const std::string text = readFile(small / "app.log");
            EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends inside a line";
            std::vector<std::string> out;
            std::size_t at = 0;
            for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
                out.push_back(text.substr(at, end - at));
            if (at < text.size()) out.push_back(text.substr(at));
            return out;
        };
        const auto full = lines();
        ASSERT_GE(full.size(), 2u) << "some lines fit before the disk was full";
        ASSERT_LT(full.size(), 201u) << "the disk was full before every line was in";
        for (const auto& line : full) EXPECT_TRUE(std::regex_match(line, whole)) << line;
        fs::remove(small / "filler");
        log.log("After there was room", LogLevel::info);
        log.flush();
        const auto after = lines();
        for (const auto& line : after) EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(after.back().ends_with("] [INFO] After there was room")) << after.back();
    }
    ::umount2(small.c_str(), MNT_DETACH);
}

// A line the full disk cut off midway is not left in the file: the next line, once there is
// room, would be glued to its stump.
TEST_F(LogManagerTest, ALineTheDiskHadNoRoomForIsLeftOutWhole) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0);
    LogManager log(folder, "com.oskadel.kelvane.logfile");
    log.log("before", LogLevel::info);
    log.flush();
    const std::string before = readFile(folder / "app.log");
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    log.log(std::string(6000, 'y'), LogLevel::warning);
    log.flush();
    EXPECT_EQ(readFile(folder / "app.log"), before);

    fs::remove(folder / "filler");
    log.log("after", LogLevel::info);
    log.flush();
    const std::string text = readFile(folder / "app.log");
    ASSERT_EQ(text.rfind(before, 0), 0u);
    EXPECT_EQ(text.substr(before.size()).rfind("[", 0), 0u) << text.substr(before.size());
    EXPECT_NE(text.find("] [INFO] after\n"), std::string::npos);
    ::umount2(folder.c_str(), MNT_DETACH);
}

TEST(LogLevelTest, RawValues) {
    EXPECT_EQ(rawValue(LogLevel::success), "OK");
    EXPECT_EQ(logLevelFromRaw("WARNING"), LogLevel::warning);
    EXPECT_FALSE(logLevelFromRaw("ok"));
}

}  // namespace
}  // namespace kelvane
