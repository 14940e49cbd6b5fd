/*
 * Runs conflict answers through resolveConflict and checks both sides of the result: the import
 * handed back and the optional drop passed in, which the call advances and empties. A table test
 * covers whole question rounds, where only the last answer yields an import; separate tests cover
 * a half-answered drop, no drop at all and an index past the end. The last two tests check the
 * date and size texts under a fixed locale, which is process-wide state and is therefore put back
 * at their end.
 */
#include "Kelvane/chunkinspector/VersionConflictRules.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace kelvane {
namespace {

using VersionConflictRules::resolveConflict;
using Choice = VersionConflictChoice;

// The names and their order are all that differs between drops; sizes and dates are the same for
// each conflict. The ids and paths are fixed values, so the first test can check that they reach
// the import unchanged.
PendingVersionConflictDrop dropOf(std::vector<std::string> names) {
    PendingVersionConflictDrop drop;
    drop.id = "drop-1";
    drop.urls = {"/tmp/in/a", "/tmp/in/folder"};
    drop.projectId = "p1";
    drop.folderId = "f1";
    drop.extraTagIds = {"t1"};
    for (auto& name : names) drop.conflicts.push_back({name, 10, Date{}, 20, std::nullopt});
    return drop;
}

struct Answer {
    Choice choice;
    bool applyToAll;
};

TEST(VersionConflictRules, AnswersAdvanceAndFinishTheDrop) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::vector<Answer> answers;
        // Expected choices are keyed by file name, so two conflicts of one name share an entry and
        // the later answer overwrites the earlier one.
        std::map<std::string, Choice> imported;
    } cases[] = {
        {"one conflict, skip", {"a.pdf"}, {{Choice::skip, false}}, {{"a.pdf", Choice::skip}}},
        {"three, replace for all",
         {"a.pdf", "b.pdf", "c.pdf"},
         {{Choice::replace, true}},
         {{"a.pdf", Choice::replace}, {"b.pdf", Choice::replace}, {"c.pdf", Choice::replace}}},
        {"skip, then version for all",
         {"a.pdf", "b.pdf", "c.pdf"},
         {{Choice::skip, false}, {Choice::version, true}},
         {{"a.pdf", Choice::skip}, {"b.pdf", Choice::version}, {"c.pdf", Choice::version}}},
        {"same name twice keeps the later answer",
         {"a.pdf", "a.pdf"},
         {{Choice::skip, false}, {Choice::replace, false}},
         {{"a.pdf", Choice::replace}}},
    };
    for (const auto& c : cases) {
        std::optional<PendingVersionConflictDrop> pending = dropOf(c.files);
        std::optional<VersionConflictImport> import;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            import = resolveConflict(pending, c.answers[i].choice, c.answers[i].applyToAll);
            // Before the last answer the drop must stay open, as the next call works on it. In
            // "skip, then version for all" the first answer settles a.pdf only and the second
            // settles both b.pdf and c.pdf.
            if (i + 1 < c.answers.size()) {
                ASSERT_FALSE(import) << c.name;
                ASSERT_TRUE(pending) << c.name;
            }
        }
        ASSERT_TRUE(import) << c.name;
        EXPECT_FALSE(pending) << c.name;
        EXPECT_EQ(import->choices, c.imported) << c.name;
        EXPECT_EQ(import->urls, (std::vector<std::filesystem::path>{"/tmp/in/a", "/tmp/in/folder"}));
        EXPECT_EQ(import->projectId, "p1");
        EXPECT_EQ(import->folderId, std::optional<std::string>("f1"));
        EXPECT_EQ(import->extraTagIds, std::vector<std::string>{"t1"});
    }
}

TEST(VersionConflictRules, OpenConflictsStayPending) {
    std::optional<PendingVersionConflictDrop> pending = dropOf({"a", "b", "c", "d", "e"});
    EXPECT_FALSE(resolveConflict(pending, Choice::skip, false));
    EXPECT_FALSE(resolveConflict(pending, Choice::version, false));
    ASSERT_TRUE(pending);
    // Two single answers move the index from 0 to 2, which leaves 5 - 2 = 3 conflicts with "c" as
    // the current one.
    EXPECT_EQ(pending->index, 2u);
    EXPECT_EQ(pending->remaining(), 3u);
    EXPECT_EQ(pending->current()->filename, "c");
    EXPECT_EQ(pending->choices, (std::map<std::string, Choice>{{"a", Choice::skip}, {"b", Choice::version}}));
}

TEST(VersionConflictRules, WithoutDropNothingHappens) {
    std::optional<PendingVersionConflictDrop> pending;
    EXPECT_FALSE(resolveConflict(pending, Choice::skip, true));
    EXPECT_FALSE(pending);
}

TEST(VersionConflictRules, IndexOutOfRangeFinishesWithTheAnswersSoFar) {
    std::optional<PendingVersionConflictDrop> pending = dropOf({"a", "b"});
    // Index 5 lies past the two conflicts. An unsigned 2 - 5 would wrap to a huge number, so
    // remaining() has to give 0 here.
    pending->index = 5;
    pending->choices = {{"a", Choice::replace}};
    EXPECT_EQ(pending->current(), nullptr);
    EXPECT_EQ(pending->remaining(), 0u);
    // The skip has no conflict to settle: "b" gets no entry and "a" keeps its earlier replace.
    const auto import = resolveConflict(pending, Choice::skip, false);
    ASSERT_TRUE(import);
    EXPECT_FALSE(pending);
    EXPECT_EQ(import->choices, (std::map<std::string, Choice>{{"a", Choice::replace}}));
}

TEST(VersionConflictRules, DescribeShowsDateAndSize) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(VersionConflictRules::describe(std::nullopt, 1200), "1 KB");
    const std::string withDate = VersionConflictRules::describe(dateFromSeconds(1e9), 1200);
    const std::string dateText = VersionConflictRules::versionDateText(dateFromSeconds(1e9));
    EXPECT_FALSE(dateText.empty());
    EXPECT_EQ(withDate, dateText + " \u00B7 1 KB");
    // 1e9 seconds is 9 September 2001 in every time zone, so month and year can be checked without
    // fixing the zone.
    EXPECT_NE(dateText.find("2001"), std::string::npos);
    EXPECT_NE(dateText.find("Sep"), std::string::npos);
    icu::Locale::setDefault(previous, status);
}

TEST(VersionConflictRules, TwoVersionsInOneMinuteAreToldApartBySeconds) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // 1e9 s is 01:46:40; 10 s later is the same minute, an hour later is not.
    const auto texts = VersionConflictRules::versionDateTexts(
        {dateFromSeconds(1e9), dateFromSeconds(1e9 + 10), dateFromSeconds(1e9 + 3600)});
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0], texts[1]) << "versions of one minute must differ";
    EXPECT_NE(texts[0].find(":40"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(":50"), std::string::npos) << texts[1];
    // The third time shares its minute with no other, so its text equals the one made for it
    // alone.
    EXPECT_EQ(texts[2], VersionConflictRules::versionDateText(dateFromSeconds(1e9 + 3600))) << "alone in its minute";
    icu::Locale::setDefault(previous, status);
}

}  // namespace
}  // namespace kelvane
