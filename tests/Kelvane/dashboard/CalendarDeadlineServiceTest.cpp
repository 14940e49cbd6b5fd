/*
 * Exercises CalendarDeadlineService through its save and remove calls against two kinds of store.
 * A FakeCalendarStore whose sources, refusals and access answers are set by hand covers the choice
 * of calendar and the access request. A VdirCalendarStore in a temp folder covers what ends up in
 * the .ics files and how an entry keeps its identifier, and another on a small tmpfs covers a full
 * disk. The identifier that save returns is the thread between steps: tests look the entry up with
 * it, pass it back in a later deadline to update or remove the entry, and compare log lines
 * collected on the way.
 */
#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using platform::Calendar;
using platform::CalendarEntityType;
using platform::CalendarSource;
using platform::FakeCalendarStore;

// The last number reappears in parentheses in the "created calendar" log line. iCloud and work
// share the value 2 here, so the expected choice between them cannot rest on that number alone.
const CalendarSource iCloud{"icloud", "iCloud", 2};
const CalendarSource work{"work", "Work CalDAV", 2};
const CalendarSource local{"local", "On My Mac", 0};
const CalendarSource exchange{"exchange", "Exchange", 1};

// Builds the deadline the tests share: 15 March 2027, 10:00 local time. The hour is deliberately
// not midnight in effect, since the reminder test expects the alarm at 0:00 and would prove
// nothing if the input already stood there.
KBDeadline deadline(KBDeadline::Kind kind, std::int64_t leadDays, std::optional<std::string> id = std::nullopt) {
    KBDeadline d;
    d.docId = "DOC-1";
    d.kind = kind;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so month 2 is March.
    tm.tm_year = 2027 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    // A negative value lets mktime work out whether daylight saving applies, so 10:00 stays 10:00
    // in whatever zone the test runs.
    tm.tm_isdst = -1;
    d.date = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    d.leadDays = leadDays;
    d.ekIdentifier = std::move(id);
    return d;
}

// Collects log output as "tag: text" strings in call order.
struct Logged {
    std::vector<std::string> lines;
    // The returned function holds a pointer to this object, so a Logged must stay in place and
    // outlive the service that got its sink. The tests declare it before the service, which is
    // therefore destroyed first.
    CalendarDeadlineService::LogLine sink() {
        return [this](const std::string& tag, const std::string& text) { lines.push_back(tag + ": " + text); };
    }
};

TEST(CalendarChoice, PicksTheApplicationsCalendarOrMakesOne) {
    // One row per step of the search for a calendar. Each row fills a fresh store, then a single
    // save has to land in the expected calendar and log exactly the expected lines, followed by
    // the save line.
    struct Case {
        const char* name;
        std::function<void(FakeCalendarStore&)> setUp;
        std::string expectedCalendarTitle;
        std::optional<std::string> expectedSource;  // source of the chosen calendar
        std::vector<std::string> expectedLog;
        bool created;
    };
    std::vector<Case> cases = {
        {"existing writable Kelvane is reused",
         [](FakeCalendarStore& s) {
             // The title, the source and the write flag all fit, so nothing is created and no
             // calendar line is logged.
             s.sourceList = {local};
             s.addCalendar(CalendarEntityType::event, {"", "Kelvane", local, true, ""});
         },
         "Kelvane",
         "local",
         {},
         false},
        {"foreign CalDAV, read-only and other-case calendars are passed over; iCloud first",
         [](FakeCalendarStore& s) {
             // iCloud stands last in the list yet is chosen, so the result shows a preference
             // rather than list order. Each of the three calendars below fails for one reason of
             // its own: its source, its write flag, or the case of its title.
             s.sourceList = {local, work, iCloud};
             s.addCalendar(CalendarEntityType::event, {"", "Kelvane", work, true, ""});
             s.addCalendar(CalendarEntityType::event, {"", "Kelvane", local, false, ""});
             s.addCalendar(CalendarEntityType::event, {"", "kelvane", local, true, ""});
         },
         "Kelvane",
         "icloud",
         {"DEADLINE CAL: created calendar in source \"iCloud\" (2)"},
         true},
        {"refusing sources are logged; default calendar's source before local",
         [](FakeCalendarStore& s) {
             // local is listed first but must not win. iCloud is tried and refuses, then the
             // source of the default calendar, exchange, takes the new calendar, giving two log
             // lines in that order.
             s.sourceList = {local, exchange, iCloud};
             s.refusingSources = {"icloud"};
             s.defaultCalendars[CalendarEntityType::event] =
                 s.addCalendar(CalendarEntityType::event, {"", "Home", exchange, true, ""});
         },
         "Kelvane",
         "exchange",
         {"DEADLINE CAL: source \"iCloud\" refused the calendar",
          "DEADLINE CAL: created calendar in source \"Exchange\" (1)"},
         true},
        {"a foreign CalDAV default is no candidate",
         [](FakeCalendarStore& s) {
             // The default calendar lies in work, which is passed over without being asked: no
             // refusal is logged for it, and the new calendar goes to local.
             s.sourceList = {work, local};
             s.defaultCalendars[CalendarEntityType::event] =
                 s.addCalendar(CalendarEntityType::event, {"", "Job", work, true, ""});
         },
         "Kelvane",
         "local",
         {"DEADLINE CAL: created calendar in source \"On My Mac\" (0)"},
         true},
        {"all refuse: the default calendar",
         [](FakeCalendarStore& s) {
             // With no source left to create in, the default calendar is used as it is. Its
             // source, work, rules it out as a place for a new calendar but not as this last
             // resort.
             s.sourceList = {local};
             s.refusingSources = {"local"};
             s.defaultCalendars[CalendarEntityType::event] =
                 s.addCalendar(CalendarEntityType::event, {"", "Job", work, true, ""});
         },
         "Job",
         "work",
         {"DEADLINE CAL: source \"On My Mac\" refused the calendar"},
         false},
        {"no sources, no default: the first writable calendar",
         [](FakeCalendarStore& s) {
             // The read-only calendar comes first, so picking simply the first entry would fail
             // this row.
             s.addCalendar(CalendarEntityType::event, {"", "Read only", work, false, ""});
             s.addCalendar(CalendarEntityType::event, {"", "Team", work, true, ""});
         },
         "Team",
         "work",
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCalendarStore store;
        c.setUp(store);
        // Taken after setUp so that calendars seeded by the row do not count as created ones.
        auto before = store.calendarList.size();
        Logged log;
        CalendarDeadlineService service(store, log.sink());
        auto id = service.save(deadline(KBDeadline::Kind::event, 0), "Plan", std::nullopt);
        auto item = store.item(id);
        ASSERT_TRUE(item);
        auto calendar = store.calendar(item->calendarIdentifier);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->title, c.expectedCalendarTitle);
        ASSERT_TRUE(calendar->source);
        EXPECT_EQ(calendar->source->identifier, c.expectedSource);
        EXPECT_EQ(store.calendarList.size(), before + (c.created ? 1 : 0));
        if (c.created) {
            EXPECT_EQ(calendar->color, "#0D8C87");
        }
        // Copied because the row is const. The save line comes last, after any lines about
        // choosing the calendar, and the whole vector is compared so an extra line fails too.
        auto expected = c.expectedLog;
        expected.push_back("DEADLINE SAVE: event \"Plan\" → calendar \"" + c.expectedCalendarTitle + "\" in \"" +
                           calendar->source->title + "\"");
        EXPECT_EQ(log.lines, expected);
    }
}

TEST(CalendarChoice, NoCalendarAtAllFails) {
    FakeCalendarStore store;
    CalendarDeadlineService service(store, [](const std::string&, const std::string&) {});
    try {
        service.save(deadline(KBDeadline::Kind::reminder, 0), "Plan", std::nullopt);
        FAIL();
    } catch (const DeadlineError& e) {
        EXPECT_EQ(e.kind(), DeadlineError::Case::notFound);
        EXPECT_STREQ(e.what(), "The calendar entry could not be created.");
    }
}

// Both ways of not getting access, a plain refusal and a failing request, must surface as the same
// accessDenied error. The writeOnly status matters: it is not enough for the service, which still
// has to ask.
TEST(CalendarAccess, DeniedOrFailedRequestWritesNothing) {
    for (bool requestFails : {false, true}) {
        FakeCalendarStore store;
        store.status = platform::CalendarAuthorization::writeOnly;
        store.grants = false;
        store.requestFails = requestFails;
        store.sourceList = {local};
        CalendarDeadlineService service(store, [](const std::string&, const std::string&) {});
        try {
            service.save(deadline(KBDeadline::Kind::event, 1), "Plan", "Store");
            FAIL();
        } catch (const DeadlineError& e) {
            EXPECT_EQ(e.kind(), DeadlineError::Case::accessDenied);
            EXPECT_STREQ(e.what(), "Calendar access was denied – allow it in the system settings.");
        }
        EXPECT_EQ(store.accessRequests, 1);
        EXPECT_TRUE(store.items.empty());
        // A source that could take a calendar is present, so an empty list shows that access is
        // settled before any calendar is made.
        EXPECT_TRUE(store.calendarList.empty());
        // Remove asks too, and swallows the refusal.
        EXPECT_NO_THROW(service.remove(deadline(KBDeadline::Kind::event, 1, "x")));
        EXPECT_EQ(store.accessRequests, 2);
        // Without an identifier there is nothing to remove, so the call ends before asking and the
        // count stays at 2.
        EXPECT_NO_THROW(service.remove(deadline(KBDeadline::Kind::event, 1)));
        EXPECT_EQ(store.accessRequests, 2);
    }
}

// Runs the service on real files. Members are built in the order written, which matters: store
// needs root, and service needs store and log. The destructor body runs while they still exist and
// deletes the parent, the temp folder that holds root.
struct VdirDeadlines : ::testing::Test {
    fs::path root = kelvane::testing::makeTempFolder("deadlines") / "calendars";
    platform::VdirCalendarStore store{root};
    Logged log;
    CalendarDeadlineService service{store, log.sink()};
    ~VdirDeadlines() override { fs::remove_all(root.parent_path()); }

    // Returns the entry's file with folded lines joined. iCalendar breaks long lines with a
    // newline and a space, so a search for a whole property could otherwise miss it. A missing
    // file records a failure and yields an empty text.
    std::string fileText(const std::string& id) {
        auto file = store.fileOf(id);
        EXPECT_TRUE(file) << id;
        std::string text = file ? kelvane::testing::readFile(*file) : "";
        // The CRLF form goes first; removing "\n " first would leave stray carriage returns inside
        // the joined lines.
        for (std::string fold : {"\r\n ", "\n "}) {
            for (auto at = text.find(fold); at != std::string::npos; at = text.find(fold)) text.erase(at, fold.size());
        }
        return text;
    }
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Searches below root as well, since entries lie in calendar folders. The iterator throws if
    // root does not exist, so call this after a save.
    std::size_t files() {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) n += e.path().extension() == ".ics";
        return n;
    }
};

TEST_F(VdirDeadlines, EventsAreAllDayWithRelativeAlarms) {
    auto none = service.save(deadline(KBDeadline::Kind::event, 0), "Plan", "Research");
    auto text = fileText(none);
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20270315"), std::string::npos) << text;
    // DTEND is exclusive for all-day events, so one day on the 15th ends on the 16th.
    EXPECT_NE(text.find("DTEND;VALUE=DATE:20270316"), std::string::npos);
    EXPECT_NE(text.find("URL:kelvane://document/DOC-1"), std::string::npos);
    EXPECT_NE(text.find("DESCRIPTION:Kelvane knowledge store \"Research\""), std::string::npos);
    // Zero lead days means no alarm for an event, unlike for a reminder.
    EXPECT_EQ(text.find("BEGIN:VALARM"), std::string::npos);
    EXPECT_NE(text.find("UID:" + none), std::string::npos);

    auto three = service.save(deadline(KBDeadline::Kind::event, 3), "Plan", std::nullopt);
    text = fileText(three);
    EXPECT_EQ(count(text, "BEGIN:VALARM"), 1u);
    EXPECT_NE(text.find("TRIGGER:-P3D"), std::string::npos) << text;
    EXPECT_NE(text.find("ACTION:DISPLAY"), std::string::npos);
    EXPECT_EQ(text.find("DESCRIPTION:Kelvane"), std::string::npos);
    auto item = store.item(three);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->alarms.size(), 1u);
    // Three days of 86,400 seconds each, negative because the alarm comes before the start.
    EXPECT_EQ(item->alarms[0].relativeOffsetSeconds, -259'200);
    // Both in the one calendar made for them.
    EXPECT_EQ(store.calendars(CalendarEntityType::event).size(), 1u);
    EXPECT_EQ(log.lines.front(), "DEADLINE CAL: created calendar in source \"Local\" (0)");
    EXPECT_EQ(log.lines.back(), "DEADLINE SAVE: event \"Plan\" → calendar \"Kelvane\" in \"Local\"");
}

TEST_F(VdirDeadlines, RemindersAlwaysHaveAnAbsoluteAlarm) {
    for (std::int64_t lead : {0, 2}) {
        SCOPED_TRACE(lead);
        auto d = deadline(KBDeadline::Kind::reminder, lead);
        auto id = service.save(d, "Plan", lead == 0 ? std::optional<std::string>("Research") : std::nullopt);
        auto text = fileText(id);
        EXPECT_NE(text.find("BEGIN:VTODO"), std::string::npos);
        EXPECT_NE(text.find("DUE;VALUE=DATE:20270315"), std::string::npos) << text;
        auto item = store.item(id);
        ASSERT_TRUE(item);
        ASSERT_EQ(item->alarms.size(), 1u);
        ASSERT_TRUE(item->alarms[0].absoluteDate);
        std::time_t at = std::chrono::system_clock::to_time_t(*item->alarms[0].absoluteDate);
        std::tm tm{};
        localtime_r(&at, &tm);
        // With a lead of 2 the alarm falls on the 13th; with 0 it falls on the 15th itself.
        EXPECT_EQ(tm.tm_mday, 15 - lead);
        // At the start of the deadline's day, not at the clock time the deadline carries.
        EXPECT_EQ(tm.tm_hour, 0);
        EXPECT_EQ(tm.tm_min, 0);
        // The link always closes the notes, and the store's name precedes it on its own line only
        // when one is given.
        EXPECT_EQ(item->notes, lead == 0 ? "Kelvane knowledge store \"Research\"\nkelvane://document/DOC-1"
                                         : "kelvane://document/DOC-1");
    }
    EXPECT_EQ(log.lines.back(), "DEADLINE SAVE: reminder \"Plan\" → list \"Kelvane\" in \"Local\"");
}

// Stands in for another program editing the file between two saves: properties the service sets
// are replaced, others survive.
TEST_F(VdirDeadlines, SavingAgainUpdatesTheOneFileAndKeepsAddedProperties) {
    auto id = service.save(deadline(KBDeadline::Kind::event, 3), "Old", "Research");
    auto file = *store.fileOf(id);
    auto text = kelvane::testing::readFile(file);
    auto at = text.find("END:VEVENT");
    text.insert(at, "LOCATION:Office\r\n");
    ASSERT_TRUE(platform::AtomicFile::write(file, text, 0600));

    auto changed = deadline(KBDeadline::Kind::event, 1, id);
    // 48 hours from 10:00 on the 15th lands on the 17th, even if a clock change shifts the hour.
    changed.date += std::chrono::hours(24 * 2);
    changed.docId = "DOC-2";
    EXPECT_EQ(service.save(changed, "New", std::nullopt), id);
    EXPECT_EQ(files(), 1u);
    text = fileText(id);
    EXPECT_NE(text.find("SUMMARY:New"), std::string::npos);
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20270317"), std::string::npos);
    EXPECT_NE(text.find("URL:kelvane://document/DOC-2"), std::string::npos);
    // Saving without a store name clears the description written by the first save.
    EXPECT_EQ(text.find("DESCRIPTION:Kelvane"), std::string::npos);
    EXPECT_NE(text.find("TRIGGER:-P1D"), std::string::npos);
    // The old three-day alarm is replaced, not joined by the new one.
    EXPECT_EQ(count(text, "BEGIN:VALARM"), 1u);
    EXPECT_EQ(count(text, "SUMMARY:"), 1u);
    EXPECT_NE(text.find("LOCATION:Office"), std::string::npos);
    EXPECT_EQ(store.fileOf(id)->parent_path(), file.parent_path());
}

// An entry switched between event and reminder, or removed from the calendar meanwhile, keeps
// its identifier; a foreign identifier gets a new entry.
TEST_F(VdirDeadlines, AnEntryKeepsItsIdentifierAcrossKindsForeignOnesMakeNewEntries) {
    auto event = service.save(deadline(KBDeadline::Kind::event, 0), "Plan", std::nullopt);
    auto reminder = service.save(deadline(KBDeadline::Kind::reminder, 0, event), "Plan", std::nullopt);
    EXPECT_EQ(reminder, event);
    EXPECT_EQ(files(), 1u);
    EXPECT_NE(fileText(reminder).find("BEGIN:VTODO"), std::string::npos);
    EXPECT_EQ(fileText(reminder).find("BEGIN:VEVENT"), std::string::npos);

    // Deletes the file behind the service's back; the next save has to recreate it under the same
    // identifier.
    fs::remove(*store.fileOf(reminder));
    auto again = service.save(deadline(KBDeadline::Kind::event, 0, event), "Plan", std::nullopt);
    EXPECT_EQ(again, event);
    auto foreign = service.save(deadline(KBDeadline::Kind::event, 0, "../x"), "Plan", std::nullopt);
    // The returned identifier can differ from the one passed in, so callers have to keep what save
    // returns.
    EXPECT_NE(foreign, "../x");
    EXPECT_EQ(files(), 2u);

    // Removing does nothing without an identifier, for a missing entry or the other kind.
    service.remove(deadline(KBDeadline::Kind::event, 0));
    service.remove(deadline(KBDeadline::Kind::event, 0, "missing"));
    // The entry was last saved as an event, so asking for a reminder with its identifier leaves it
    // alone.
    service.remove(deadline(KBDeadline::Kind::reminder, 0, again));
    service.remove(deadline(KBDeadline::Kind::reminder, 0, "../x"));
    EXPECT_EQ(files(), 2u);
    service.remove(deadline(KBDeadline::Kind::event, 0, again));
    EXPECT_FALSE(store.fileOf(again));
    EXPECT_EQ(files(), 1u);
}

// A small file system of the test's own, for a calendar folder whose disk fills.
const bool ownMountNamespace = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Makes every mount private, recursively. A new namespace may still share propagation with the
    // old one, and the tmpfs mounted later would then show up outside this process.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// A full disk is the reason the deadline did not reach the calendar: told as such, both when
// the calendar still has to be made and when its entry is written, never as a missing calendar.
TEST(VdirFullDisk, ADeadlineOnAFullDiskFailsForTheFullDisk) {
    if (!ownMountNamespace) GTEST_SKIP() << "a small file system needs root and a mount namespace of its own";
    const fs::path disk = kelvane::testing::makeTempFolder("deadlines-full");
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m"), 0);
    for (const bool calendarThere : {false, true}) {
        // The first pass uses a folder with no calendar yet, the second one where a save has
        // already made it, so the disk runs full at different steps.
        platform::VdirCalendarStore store{disk / (calendarThere ? "made" : "new")};
        Logged log;
        CalendarDeadlineService service{store, log.sink()};
        if (calendarThere) {
            ASSERT_NO_THROW(service.save(deadline(KBDeadline::Kind::event, 0), "First", "Store"));
        }
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        // Whole blocks fill most of the space quickly, then single bytes use up whatever is left,
        // until write reports an error.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
        try {
            service.save(deadline(KBDeadline::Kind::event, 0, "another"), "Second", "Store");
            ADD_FAILURE() << calendarThere << ": saved on a full disk";
        } catch (const platform::CalendarStoreError& error) {
            // The store's own error has to come through save unchanged in type. A DeadlineError
            // such as notFound would end in the handler below and fail the test.
            EXPECT_TRUE(error.isDiskFull()) << calendarThere << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << calendarThere << ": " << error.what();
        }
        // Frees the space again, because the second pass begins with a save that must succeed.
        fs::remove(disk / "filler");
    }
    ::umount2(disk.c_str(), MNT_DETACH);
    // The tmpfs is detached first, so this removes the folder it was mounted on.
    fs::remove_all(disk);
}

}  // namespace
}  // namespace kelvane
