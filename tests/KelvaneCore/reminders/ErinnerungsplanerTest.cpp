/*
 * Checks how reminders become scheduled notifications, using a fake scheduler that records what it
 * is given. A run replaces the pending requests of earlier runs, told from foreign ones by their
 * identifiers, with the earliest reminders still to come, 60 at most. Permission is asked for only
 * if there is something to schedule, while the old requests go in either case. The result is the
 * number of requests really added.
 */
#include "KelvaneCore/reminders/Erinnerungsplaner.h"

#include "tests/KelvaneCore/records/RecordZone.h"

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::localDate;
using kelvane::testing::RecordZone;

namespace {

const TodoRules::Calendar berlin{"Europe/Berlin"};

// The identifier says "aufgabe" whatever art is passed, so a kuendigung made here differs only in
// its art field.
Erinnerung reminder(std::string id, Date day, Erinnerung::Art art = Erinnerung::Art::aufgabe) {
    return Erinnerung{"erinnerung-aufgabe-" + id, art, "Due today", std::nullopt, "Body of " + id, day, "store-1", id};
}

class ErinnerungsplanerTest : public ::testing::Test {
protected:
    RecordZone zone{"Europe/Berlin"};
    // Has to stay below zone: members are initialized in order, so the zone is set up before
    // localDate runs.
    const Date now = localDate(2025, 1, 1, 12);
    FakeNotificationScheduler scheduler;

    void addPending(const std::string& id) { scheduler.add(id, {}, now); }
};

}  // namespace

TEST_F(ErinnerungsplanerTest, SchedulesTheSixtyEarliest) {
    addPending("erinnerung-kuendigung-old");
    addPending("other-app-request");
    std::vector<Erinnerung> reminders;
    // Added latest first, so the right 60 come out only if they are sorted. The day numbers run
    // past 31 and are carried into later months: i = 75 asks for 76 January, which is 17 March.
    for (int i = 75; i >= 1; --i) reminders.push_back(reminder(std::to_string(i), localDate(2025, 1, 1 + i)));

    EXPECT_EQ(Erinnerungsplaner::plane(reminders, 540, now, berlin, scheduler), 60);
    EXPECT_EQ(scheduler.authorizationRequests, 1);
    // The 60 new ones plus the foreign one; the old kuendigung request is gone.
    ASSERT_EQ(scheduler.pending.size(), 61u);
    EXPECT_EQ(scheduler.pending[0].identifier, "other-app-request");  // not ours: untouched
    EXPECT_EQ(scheduler.pending[1].identifier, "erinnerung-aufgabe-1");
    EXPECT_EQ(scheduler.pending[1].fireAt, localDate(2025, 1, 2, 9));
    EXPECT_EQ(scheduler.pending[60].identifier, "erinnerung-aufgabe-60");
}

TEST_F(ErinnerungsplanerTest, ContentOfARequest) {
    auto e = reminder("7", localDate(2025, 2, 1), Erinnerung::Art::kuendigung);
    e.untertitel = "Gym \u00b7 Household";
    ASSERT_EQ(Erinnerungsplaner::plane({e}, 0, now, berlin, scheduler), 1);
    const auto& request = scheduler.pending.at(0);
    EXPECT_EQ(request.fireAt, localDate(2025, 2, 1));
    // The kind in the content comes from art and not from the identifier, which still says
    // "aufgabe" here.
    EXPECT_EQ(request.content,
              (NotificationContent{"Due today",
                                   "Gym \u00b7 Household",
                                   "Body of 7",
                                   true,
                                   "kuendigung",
                                   {{"art", "kuendigung"}, {"projectId", "store-1"}, {"bezug", "7"}}}));
}

TEST_F(ErinnerungsplanerTest, NothingToScheduleStillRemovesTheOldOnes) {
    addPending("erinnerung-aufgabe-old");
    addPending("erinnerung-kuendigung-old");
    // A reminder whose moment has passed is not to come.
    EXPECT_EQ(Erinnerungsplaner::plane({reminder("past", localDate(2025, 1, 1))}, 540, now, berlin, scheduler), 0);
    EXPECT_TRUE(scheduler.pending.empty());
    EXPECT_EQ(Erinnerungsplaner::plane({}, 540, now, berlin, scheduler), 0);
    // Neither run had anything to schedule, so permission was not asked for.
    EXPECT_EQ(scheduler.authorizationRequests, 0);
}

TEST_F(ErinnerungsplanerTest, RefusedPermissionSchedulesNothing) {
    addPending("erinnerung-aufgabe-old");
    scheduler.grantsAuthorization = false;
    EXPECT_EQ(Erinnerungsplaner::plane({reminder("1", localDate(2025, 1, 5))}, 540, now, berlin, scheduler), 0);
    EXPECT_EQ(scheduler.authorizationRequests, 1);
    // The old request is removed even though nothing may take its place.
    EXPECT_TRUE(scheduler.pending.empty());
}

TEST_F(ErinnerungsplanerTest, AFailingAdditionIsSkipped) {
    scheduler.failingIdentifiers = {"erinnerung-aufgabe-2"};
    // The failing second request neither stops the third nor counts: 2 of 3.
    EXPECT_EQ(Erinnerungsplaner::plane({reminder("1", localDate(2025, 1, 5)), reminder("2", localDate(2025, 1, 6)),
                                        reminder("3", localDate(2025, 1, 7))},
                                       540, now, berlin, scheduler),
              2);
    EXPECT_EQ(scheduler.pendingIdentifiers(),
              (std::vector<std::string>{"erinnerung-aufgabe-1", "erinnerung-aufgabe-3"}));
}
