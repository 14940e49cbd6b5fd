/*
 * Runs VdirCalendarStore on a real folder tree and compares what it returns with the files found
 * on disk. The fixture gives each test a root and a store of its own; a test first creates a
 * calendar, because the identifier it gets back names both the folder and the calendar an item is
 * saved to. Some tests send an item through save and read it back, others put files into the
 * folders by hand to see what the reading side accepts. The last one lowers a limit of the whole
 * process and has to restore it before it checks anything.
 */
#include "platform/calendar/CalendarStore.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, so root has to stay above store, which
// is built from it. The calendars folder lies one level below the temporary folder; the destructor
// therefore removes the parent, which also takes anything that was written beside the root.
struct VdirStoreTest : ::testing::Test {
    fs::path root = kelvane::testing::makeTempFolder("vdir") / "calendars";
    VdirCalendarStore store{root};
    ~VdirStoreTest() override { fs::remove_all(root.parent_path()); }

    // The identifier stays unset, so save has to choose one, and the tests work with the
    // identifier it returns.
    CalendarItem event(const std::string& calendar, const std::string& title) {
        CalendarItem item;
        item.calendarIdentifier = calendar;
        item.title = title;
        item.date = std::chrono::system_clock::now();
        return item;
    }
};

TEST_F(VdirStoreTest, CalendarsAreCollectionFoldersWithMetadata) {
    // Nothing has created the calendars folder at this point, so an absent tree has to read as an
    // empty list, not as an error.
    EXPECT_TRUE(store.calendars(CalendarEntityType::event).empty());
    ASSERT_EQ(store.sources().size(), 1u);
    EXPECT_EQ(store.sources()[0].title, "Local");
    EXPECT_EQ(store.sources()[0].type, 0);
    auto made = store.createCalendar(CalendarEntityType::event, "Kelvane", "#0D8C87", store.sources()[0]);
    // The metadata are plain files of one line, and the closing newline is part of what is
    // compared.
    EXPECT_EQ(kelvane::testing::readFile(root / "events" / made.identifier / "displayname"), "Kelvane\n");
    EXPECT_EQ(kelvane::testing::readFile(root / "events" / made.identifier / "color"), "#0D8C87\n");
    auto events = store.calendars(CalendarEntityType::event);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Kelvane");
    EXPECT_TRUE(events[0].allowsContentModifications);
    // Events and reminders are listed apart: the calendar made above must not turn up among the
    // reminder lists.
    EXPECT_TRUE(store.calendars(CalendarEntityType::reminder).empty());
    // A source that is not the store's own "Local" one of type 0 is refused, not quietly replaced
    // by the local one.
    EXPECT_THROW(store.createCalendar(CalendarEntityType::event, "x", "#000000", {"caldav", "Work", 2}),
                 CalendarStoreError);
}

TEST_F(VdirStoreTest, TextIsEscapedAndLosesControlCharacters) {
    auto calendar = store.createCalendar(CalendarEntityType::event, "Kelvane", "#0D8C87", store.sources()[0]);
    // The title holds each character that iCalendar text escapes except the backslash, two control
    // characters, and enough x to push the SUMMARY line past the 75 octets at which such lines are
    // folded.
    auto id = store.save(event(calendar.identifier, std::string("a;b,c\nd\x01\x1b") + std::string(100, 'x')));
    auto file = store.fileOf(id);
    ASSERT_TRUE(file);
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    // The mask drops the file type bits from the mode, which leaves the permissions: readable and
    // writable by the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto text = kelvane::testing::readFile(*file);
    // Folding may cut the summary anywhere, so the text is unfolded before the search. The longer
    // pattern goes first: taking "\n " out of "\r\n " would leave a stray "\r" in the middle of
    // the title.
    for (std::string fold : {"\r\n ", "\n "}) {
        for (auto at = text.find(fold); at != std::string::npos; at = text.find(fold)) text.erase(at, fold.size());
    }
    EXPECT_NE(text.find("SUMMARY:a\\;b\\,c\\nd"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    auto read = store.item(id);
    ASSERT_TRUE(read);
    // Reading undoes both the folding and the escapes. The line break survives as a real one,
    // while \x01 and \x1b are gone for good because they were dropped on writing.
    EXPECT_EQ(read->title, "a;b,c\nd" + std::string(100, 'x'));
}

TEST_F(VdirStoreTest, OnlyPlainIdentifiersNameFiles) {
    auto calendar = store.createCalendar(CalendarEntityType::event, "Kelvane", "#0D8C87", store.sources()[0]);
    // Both files exist and are named by identifiers in the list below. Joined to the events
    // folder, "../x" and "../../calendars/x" would each lead to this x.ics, so a store that merely
    // appended ".ics" could read or delete it.
    kelvane::testing::writeFile(root / "x.ics", "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    kelvane::testing::writeFile(root / "events" / calendar.identifier / ".hidden.ics",
                                "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    for (std::string id : {"../x", "../../calendars/x", ".hidden", "a/b", ""}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(store.item(id));
        auto item = event(calendar.identifier, "t");
        item.identifier = id;
        auto made = store.save(item);
        // A refused identifier does not make save fail: the item is stored under a fresh one, and
        // the caller has to go on with the returned value.
        EXPECT_NE(made, id);
        EXPECT_TRUE(store.fileOf(made));
        // Removing such an identifier does nothing and does not throw; the two checks after the
        // loop show that neither file was touched.
        EXPECT_NO_THROW(store.remove(id));
    }
    EXPECT_TRUE(fs::exists(root / "x.ics"));
    EXPECT_TRUE(fs::exists(root / "events" / calendar.identifier / ".hidden.ics"));
}

// Calendar files come from anywhere: a date the clock cannot hold or fields no calendar
// has make the item unreadable (an alarm of that kind is left out), never a wrapped date.
TEST_F(VdirStoreTest, DatesOutsideTheClockOrTheCalendarAreRefused) {
    auto calendar = store.createCalendar(CalendarEntityType::event, "Kelvane", "#0D8C87", store.sources()[0]);
    // Writes the file past the store, so that only reading is tested. The dtstart argument begins
    // with its own separator, which lets a case add a parameter: ";VALUE=DATE:20240501" becomes
    // "DTSTART;VALUE=DATE:20240501". The file is named after the UID, and the tests look it up by
    // that name.
    auto file = [&](const std::string& id, const std::string& dtstart, const std::string& alarm = "") {
        const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//y//EN\r\nBEGIN:VEVENT\r\nUID:" + id +
                                 "\r\nSUMMARY:S\r\nDTSTART" + dtstart + "\r\n" + alarm +
                                 "END:VEVENT\r\nEND:VCALENDAR\r\n";
        ASSERT_TRUE(AtomicFile::write(root / "events" / calendar.identifier / (id + ".ics"), text, 0600));
    };
    struct Case {
        const char* id;
        std::string dtstart;
        bool readable;
    };
    // A clock that counts nanoseconds in 64 bits ends in April 2262, so 2254 is readable while
    // 2263, 2264 and 9999 are not. The other refused rows have a month 50, a 31st of April and an
    // hour 30, which a lenient conversion would roll over into some later date.
    const std::vector<Case> cases = {
        {"late", ":22540101T000000Z", true},      {"after2262", ":22630101T000000Z", false},
        {"year9999", ":99991231T235959Z", false}, {"day", ";VALUE=DATE:22640101", false},
        {"month50", ":20245001T000000Z", false},  {"april31", ":20240431T120000Z", false},
        {"hour30", ":20240101T300000Z", false},   {"plain", ";VALUE=DATE:20240501", true},
    };
    for (const auto& c : cases) {
        file(c.id, c.dtstart);
        EXPECT_EQ(store.item(c.id).has_value(), c.readable) << c.id;
    }
    auto late = store.item("late");
    ASSERT_TRUE(late);
    // From 1970 to 2254 there are 284 years with 69 leap days: 284 * 365 + 69 = 103,729 days,
    // times 86,400 gives 8,962,185,600 seconds. A wrapped value would fail here even though the
    // item was readable.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(late->date.time_since_epoch()).count(), 8'962'185'600);

    file("alarms", ":20240101T120000Z",
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:23000101T000000Z\r\nEND:VALARM\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n");
    auto alarms = store.item("alarms");
    ASSERT_TRUE(alarms);
    // The alarm in the year 2300 is dropped alone; the item and its second alarm stay. -PT15M is
    // 15 * 60 = 900 seconds before the start, hence the negative offset.
    ASSERT_EQ(alarms->alarms.size(), 1u);
    EXPECT_EQ(alarms->alarms[0].relativeOffsetSeconds, -900);
}

TEST_F(VdirStoreTest, ReadOnlyFolderIsNotWritable) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    auto calendar = store.createCalendar(CalendarEntityType::reminder, "Kelvane", "#0D8C87", store.sources()[0]);
    // Without the owner's write bit the folder can still be listed and entered, so the list is
    // found but reported as not modifiable.
    fs::permissions(root / "reminders" / calendar.identifier, fs::perms::owner_read | fs::perms::owner_exec);
    auto lists = store.calendars(CalendarEntityType::reminder);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0].allowsContentModifications);
    // The write bit has to come back before the fixture's destructor runs, since files cannot be
    // deleted from a folder that is not writable.
    fs::permissions(root / "reminders" / calendar.identifier, fs::perms::owner_all);
}

// A write the file system refuses (here: beyond the largest file the process may write, as a
// full disk refuses it) says why.
TEST_F(VdirStoreTest, ARefusedWriteSaysWhy) {
    auto calendar = store.createCalendar(CalendarEntityType::event, "Kelvane", "#0D8C87", store.sources()[0]);
    // A title of 65,536 characters makes the entry far larger than the 4,096 bytes allowed below.
    auto item = event(calendar.identifier, std::string(64 * 1024, 'x'));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which is
    // the error the store has to report.
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays as it was, because a process without
    // privileges could not raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and compared only after the limit and the signal handler are restored,
    // so that a failing check does not report, or leave the test, under the small limit. An empty
    // string would mean that save did not throw.
    std::string error;
    try {
        store.save(item);
    } catch (const CalendarStoreError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signal);
    EXPECT_EQ(error, std::string("The calendar entry could not be written: ") + std::strerror(EFBIG) + ".");
    // Nothing half-written is left beside the calendar's own files.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "events" / calendar.identifier))
        names.insert(entry.path().filename().string());
    // Only the calendar's two metadata files remain, so neither an entry nor a temporary file
    // survived. A set is used because a directory is listed in no fixed order.
    EXPECT_EQ(names, (std::set<std::string>{"color", "displayname"}));
}

}  // namespace
}  // namespace kelvane::platform
