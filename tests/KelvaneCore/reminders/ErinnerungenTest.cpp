/*
 * Checks how to-dos and contract deadlines become reminders, and which of those are to be planned.
 * One step turns records into reminders that carry a day without a time, and leaves out what is
 * done, undated or past. A later step adds the minutes of the day, which come from the settings,
 * and picks the next reminders up to a limit. The current time and the calendar are passed in, so
 * the tests decide what today is and in which zone.
 */
#include "KelvaneCore/reminders/Erinnerungen.h"

#include "tests/KelvaneCore/records/RecordZone.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::localDate;
using kelvane::testing::RecordZone;

namespace {

const TodoRules::Calendar berlin{"Europe/Berlin"};

// listId and projectId match the one list the to-do test passes in; that test overwrites listId to
// get a to-do whose list cannot be found.
KBTodo todo(std::string id, std::optional<Date> due, bool done = false) {
    KBTodo t;
    t.id = id;
    t.listId = "list-1";
    t.projectId = "store-1";
    t.title = "Title of " + id;
    t.dueAt = due;
    t.done = done;
    return t;
}

KBDeadline deadline(std::string docId, std::optional<KBRecurrence> recurrence,
                    std::optional<std::string> calendarTitle = std::nullopt) {
    KBDeadline d;
    d.docId = docId;
    d.recurrence = recurrence;
    d.calendarTitle = calendarTitle;
    return d;
}

// Notice to the end of 2025 with 90 days: the last day to cancel is 2 October 2025.
KBRecurrence termEnd(Date end) {
    return KBRecurrence(KBRhythm::monthly, 1, localDate(2024, 1, 1), end, std::nullopt, 9.99, std::string("EUR"),
                        std::nullopt, 90, KBNoticeTarget::termEnd);
}

class ErinnerungenTest : public ::testing::Test {
protected:
    // Dates from localDate are Berlin time here, and the expected texts write dates the US way, as
    // in Nov 30, 2025.
    RecordZone zone{"Europe/Berlin", "en_US"};
};

}  // namespace

TEST_F(ErinnerungenTest, MinutesOfTheDay) {
    kelvane::testing::TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    struct Case {
        // Empty means that the key is missing from the settings, not that it holds a JSON null.
        std::optional<nlohmann::json> stored;
        int minutes;
    };
    // Valid minutes run from 0 to 1439, the last minute of a day; 1440, -5 and a missing value
    // fall back to 540, which is 09:00. A number stored as text is accepted.
    for (const auto& c :
         {Case{1439, 1439}, Case{1440, 540}, Case{-5, 540}, Case{std::nullopt, 540}, Case{0, 0}, Case{"600", 600}}) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "missing");
        // The cases share one store, so the missing case has to remove the -5 that the case before
        // it wrote.
        if (c.stored)
            settings.set("erinnerungsMinuten", *c.stored);
        else
            settings.remove("erinnerungsMinuten");
        EXPECT_EQ(Erinnerungen::minuten(settings), c.minutes);
    }
}

TEST_F(ErinnerungenTest, RemindersOfToDos) {
    const Date now = localDate(2025, 5, 10, 8);
    const std::vector<KBTodoList> lists{{"list-1", "store-1", "Shopping", 0, now}};
    auto dueYesterday = todo("a", localDate(2025, 5, 9, 23, 59));
    // Due at midnight, eight hours before now, yet kept: only the days are compared, so the to-do
    // of 23:59 the evening before is the one that drops out.
    auto dueToday = todo("b", localDate(2025, 5, 10, 0, 0));
    auto dueLater = todo("c", localDate(2025, 6, 1, 17, 45));
    dueLater.listId = "missing";
    auto done = todo("d", localDate(2025, 6, 1), true);
    auto undated = todo("e", std::nullopt);

    auto reminders =
        Erinnerungen::aus({dueYesterday, dueToday, dueLater, done, undated}, lists, "Household", false, now, berlin);
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(reminders[0],
              (Erinnerung{"erinnerung-aufgabe-b", Erinnerung::Art::aufgabe, "Due today", "Shopping \u00b7 Household",
                          "Title of b", localDate(2025, 5, 10), "store-1", "b"}));
    EXPECT_EQ(reminders[1].untertitel, "Household");  // no list: the project alone, no separator
    // The due time of 17:45 is cut off: tag holds the first instant of the day.
    EXPECT_EQ(reminders[1].tag, localDate(2025, 6, 1));

    // Neither a list nor a project name: no subtitle at all.
    reminders = Erinnerungen::aus({dueLater}, lists, "", false, now, berlin);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].untertitel, std::nullopt);

    // A vault store shows neither the title nor the list's or the store's name: the
    // notification may come while the vault is locked.
    reminders = Erinnerungen::aus({dueToday, dueLater}, lists, "Household", true, now, berlin);
    ASSERT_EQ(reminders.size(), 2u);
    for (const auto& reminder : reminders) {
        EXPECT_EQ(reminder.titel, "Due today");
        EXPECT_EQ(reminder.text, "Open to-do in a vault");
        EXPECT_EQ(reminder.untertitel, std::nullopt);
    }
    // In a vault the identifier still carries the to-do's id; only the title, text and subtitle
    // are made neutral.
    EXPECT_EQ(reminders[0].kennung, "erinnerung-aufgabe-b");

    // The day is that of the calendar's zone: 23:30 in Berlin is already the next day in Tokyo.
    reminders = Erinnerungen::aus({todo("f", localDate(2025, 5, 20, 23, 30))}, lists, "", false, now,
                                  TodoRules::Calendar{"Asia/Tokyo"});
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].tag, localDate(2025, 5, 20, 17));  // 00:00 on 21 May in Tokyo
}

TEST_F(ErinnerungenTest, RemindersOfDeadlines) {
    const Date now = localDate(2025, 9, 1, 10);
    std::map<std::string, KBDeadline> deadlines{
        {"doc-a", deadline("doc-a", termEnd(localDate(2025, 12, 31)), "Gym")},
        {"doc-b", deadline("doc-b", termEnd(localDate(2025, 11, 30)))},
        {"doc-c", deadline("doc-c", std::nullopt)},
        {"doc-d", deadline("doc-d", termEnd(localDate(2025, 10, 1)))},  // last day 3 July: passed
    };
    // doc-b has no file name here, so its subtitle falls back to the document id.
    const std::map<std::string, std::string> files{{"doc-a", "Gym contract.v2.pdf"}};

    auto reminders = Erinnerungen::aus(deadlines, files, "store-1", "Household", false, now, berlin);
    // doc-c has no recurrence and the last day of doc-d is over. That of doc-b is today, which
    // still counts at 10:00.
    ASSERT_EQ(reminders.size(), 2u);
    // Earliest day first: 30 November minus 90 days is 1 September.
    EXPECT_EQ(reminders[0],
              (Erinnerung{"erinnerung-kuendigung-doc-b", Erinnerung::Art::kuendigung, "Last day to cancel",
                          "doc-b \u00b7 Household", "Otherwise it continues until Nov 30, 2025", localDate(2025, 9, 1),
                          "store-1", "doc-b"}));
    // Only the last extension is cut off, so ".v2" stays. Outside a vault the file name is used
    // even though doc-a has the calendar title "Gym".
    EXPECT_EQ(reminders[1].untertitel, "Gym contract.v2 \u00b7 Household");
    EXPECT_EQ(reminders[1].text, "Otherwise it continues until Dec 31, 2025");
    EXPECT_EQ(reminders[1].tag, localDate(2025, 10, 2));

    // A vault store names a deadline only by its calendar title, without the store.
    reminders = Erinnerungen::aus(deadlines, files, "store-1", "Household", true, now, berlin);
    // doc-b has no calendar title and gets no reminder at all, rather than one that shows its id.
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].bezug, "doc-a");
    EXPECT_EQ(reminders[0].untertitel, "Gym");
    // An empty title counts as none, so doc-a drops out as well.
    deadlines["doc-a"].calendarTitle = "";
    EXPECT_TRUE(Erinnerungen::aus(deadlines, files, "store-1", "Household", true, now, berlin).empty());
}

TEST_F(ErinnerungenTest, MomentAndSelection) {
    auto reminder = [](std::string id, Date day) {
        return Erinnerung{id, Erinnerung::Art::aufgabe, "Due today", std::nullopt, id, day, "store-1", id};
    };
    const Date today = localDate(2025, 5, 10);
    EXPECT_EQ(Erinnerungen::ausloesung(reminder("a", today), 540, berlin), localDate(2025, 5, 10, 9));
    EXPECT_EQ(Erinnerungen::ausloesung(reminder("a", today), 0, berlin), today);
    // Minutes are added as time: on the day the clocks go forward 09:00 comes an hour late.
    EXPECT_EQ(Erinnerungen::ausloesung(reminder("a", localDate(2025, 3, 30)), 540, berlin), localDate(2025, 3, 30, 10));

    // Out of order, and with one id on three entries: the result has to be sorted by day and hold
    // "dup" once, on its earliest day, the 11th and not the 20th.
    const std::vector<Erinnerung> all{
        reminder("late", localDate(2025, 5, 12)), reminder("today", today),
        reminder("dup", localDate(2025, 5, 11)),  reminder("dup", localDate(2025, 5, 20)),
        reminder("same", localDate(2025, 5, 11)), reminder("dup", localDate(2025, 5, 11))};
    // The day goes along with the id, since the id alone would not tell which "dup" was kept.
    auto ids = [](const std::vector<Erinnerung>& list) {
        std::vector<std::pair<std::string, Date>> out;
        for (const auto& e : list) out.emplace_back(e.kennung, e.tag);
        return out;
    };
    // Today's 09:00 is still to come at 08:59, not at 09:00.
    EXPECT_EQ(ids(Erinnerungen::zuPlanen(all, 540, localDate(2025, 5, 10, 8, 59), 10, berlin)),
              (std::vector<std::pair<std::string, Date>>{{"today", today},
                                                         {"dup", localDate(2025, 5, 11)},
                                                         {"same", localDate(2025, 5, 11)},
                                                         {"late", localDate(2025, 5, 12)}}));
    // With today's reminder gone, the limit of 2 keeps the two of 11 May and cuts off the one of
    // 12 May.
    EXPECT_EQ(
        ids(Erinnerungen::zuPlanen(all, 540, localDate(2025, 5, 10, 9), 2, berlin)),
        (std::vector<std::pair<std::string, Date>>{{"dup", localDate(2025, 5, 11)}, {"same", localDate(2025, 5, 11)}}));
    // A limit of 0 gives nothing, although at midnight even today's 09:00 is still to come.
    EXPECT_TRUE(Erinnerungen::zuPlanen(all, 540, today, 0, berlin).empty());
    EXPECT_EQ(Erinnerung::Art::fromRawValue("kuendigung"), Erinnerung::Art::kuendigung);
    // Raw values are matched with their case, so a capital letter gives no value.
    EXPECT_EQ(Erinnerung::Art::fromRawValue("Aufgabe"), std::nullopt);
}
