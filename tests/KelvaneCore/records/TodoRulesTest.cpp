/*
 * Pins down how to-dos are ordered for display, when one counts as overdue, and how two versions
 * of the same to-do are merged. Most times are one fixed instant shifted by hours, so no result
 * depends on the real clock. The overdue rule also gets the current time and a zone, which lets a
 * test put the same instants on different calendar days.
 */
#include "KelvaneCore/records/TodoRules.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

const Date base = dateFromSeconds(1'700'000'000);  // 2023-11-14 22:13:20 UTC

Date at(double hoursFromBase) {
    return dateFromSeconds(secondsSince1970(base) + hoursFromBase * 3600);
}

KBTodo todo(std::string id, std::int64_t position = 0, std::optional<Date> due = std::nullopt,
            std::string title = "t") {
    KBTodo t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.position = position;
    t.dueAt = due;
    t.createdAt = t.modifiedAt = base;
    return t;
}

std::vector<std::string> ids(const std::vector<KBTodo>& todos) {
    std::vector<std::string> out;
    for (const auto& t : todos) out.push_back(t.id);
    return out;
}

TEST(TodoRulesTest, DisplayOrder) {
    // Position -5 would put the done ones first if position ruled alone; they still come last, the
    // most recently done first.
    auto doneHourAgo = todo("doneHour", -5);
    doneHourAgo.done = true;
    doneHourAgo.doneAt = at(-1);
    auto doneYesterday = todo("doneYesterday", -5);
    doneYesterday.done = true;
    doneYesterday.doneAt = at(-24);
    // Has no doneAt, so modifiedAt stands in: two hours ago falls between one hour and a day ago.
    auto doneByModified = todo("doneModified", -5);
    doneByModified.done = true;
    doneByModified.modifiedAt = at(-2);

    std::vector<KBTodo> input{doneYesterday,
                              todo("noDue", 1),
                              doneByModified,
                              todo("nextWeek", 1, at(24 * 7)),
                              todo("pos0", 0, at(24 * 30)),
                              doneHourAgo,
                              todo("tomorrow", 1, at(24)),
                              todo("B", 2, std::nullopt, "B"),
                              todo("a", 2, std::nullopt, "a"),
                              todo("x1", 3, std::nullopt, "Gleich"),
                              todo("x2", 3, std::nullopt, "gleich")};
    // Open ones go by position, then by due date with undated last, then by title regardless of
    // case. So pos0, due in 30 days, comes before tomorrow at position 1, and "a" comes before
    // "B".
    EXPECT_EQ(ids(TodoRules::sorted(input)),
              (std::vector<std::string>{"pos0", "tomorrow", "nextWeek", "noDue", "a", "B", "x1", "x2", "doneHour",
                                        "doneModified", "doneYesterday"}));
    EXPECT_EQ(TodoRules::openCount(input), 8u);
}

TEST(TodoRulesTest, OverdueByCalendarDayOfTheZone) {
    const TodoRules::Calendar utc{"UTC"};
    const Date now = dateFromSeconds(1'700'000'000 + 3600 * 5);               // 2023-11-15 03:13:20 UTC
    const Date yesterday2359 = dateFromSeconds(1'699'999'200 + 3540 + 3600);  // 2023-11-14 23:59 UTC
    const Date today0000 = dateFromSeconds(1'700'006'400);                    // 2023-11-15 00:00 UTC
    EXPECT_TRUE(TodoRules::isOverdue(todo("a", 0, yesterday2359), now, utc));
    // Midnight is over three hours before now but on the same UTC day: days are compared, not
    // instants.
    EXPECT_FALSE(TodoRules::isOverdue(todo("a", 0, today0000), now, utc));
    auto done = todo("a", 0, yesterday2359);
    done.done = true;
    EXPECT_FALSE(TodoRules::isOverdue(done, now, utc));
    EXPECT_FALSE(TodoRules::isOverdue(todo("a"), now, utc));
    // In New York both instants fall on 14 November: not overdue there.
    EXPECT_FALSE(TodoRules::isOverdue(todo("a", 0, yesterday2359), now, {"America/New_York"}));
}

TEST(TodoRulesTest, MergeKeepsTheMoreRecentDoneState) {
    auto local = todo("m");
    local.title = "local title";
    // Local is newer as a whole (2 h against 1 h), but its done state changed earlier (0 h against
    // 1 h). The merge has to take the title from one side and the done fields from the other.
    local.modifiedAt = at(2);
    local.doneChangedAt = at(0);
    auto remote = todo("m");
    remote.title = "remote title";
    remote.modifiedAt = at(1);
    remote.done = true;
    remote.doneAt = at(1);
    remote.doneBy = "Ada";
    remote.doneChangedAt = at(1);
    auto merged = TodoRules::merge(local, remote);
    EXPECT_EQ(merged.title, "local title");
    EXPECT_TRUE(merged.done);
    EXPECT_EQ(merged.doneAt, at(1));
    EXPECT_EQ(merged.doneBy, "Ada");
    EXPECT_EQ(merged.doneChangedAt, at(1));

    // Neither has a change time: a done older version wins only over an open newer one.
    auto open = todo("m");
    open.modifiedAt = at(3);
    auto oldDone = todo("m");
    oldDone.done = true;
    oldDone.doneAt = at(0);
    oldDone.doneBy = "Bo";
    auto tie = TodoRules::merge(open, oldDone);
    EXPECT_TRUE(tie.done);
    EXPECT_EQ(tie.doneBy, "Bo");
    // The done state comes from the older side, but its unknown change time stays unset.
    EXPECT_EQ(tie.doneChangedAt, std::nullopt);
    EXPECT_EQ(tie.modifiedAt, at(3));

    // Equal modification times keep local outside the done state.
    auto l = todo("m", 0, std::nullopt, "L");
    auto r = todo("m", 9, std::nullopt, "R");
    EXPECT_EQ(TodoRules::merge(l, r).title, "L");
    // Only versions with the same id can be merged; different ids throw instead of mixing two
    // to-dos.
    EXPECT_THROW(TodoRules::merge(todo("x"), todo("y")), std::logic_error);
}

}  // namespace
