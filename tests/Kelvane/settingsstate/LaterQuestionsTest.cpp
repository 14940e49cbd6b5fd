/*
 * Drives LaterQuestions over a settings file in a temporary home and checks what pending() gives
 * back. Each LaterQuestions here is a temporary built over a SettingsStore, so whatever lasts from
 * one call to the next has to live in that store, under LaterQuestions::key. One test takes the
 * round trip through later, pending and answered; the other reads a stored value that is damaged.
 */
#include "Kelvane/settingsstate/LaterQuestions.h"

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Every kind of question that offers "Later": a "Later" is read back from the settings file by
// the next start (a store of its own over the same file), once per question, until answered.
TEST(LaterQuestions, EveryKindIsKeptForTheNextStartUntilAnswered) {
    for (const auto kind : LaterQuestions::kinds()) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempHome home;
        const auto file = home.path() / "settings.json";
        const LaterQuestion question{kind, "type-1"};
        const LaterQuestion other{kind, "type-2"};
        {
            SettingsStore settings(file, nullptr);
            LaterQuestions(settings).later(question);
            // Putting the same question off twice keeps it once: pending() below gives {question,
            // other}, in the order in which they were first put off.
            LaterQuestions(settings).later(question);
            LaterQuestions(settings).later(other);
        }
        // The first store is gone with the block above, so this one can know the questions only
        // from the file.
        SettingsStore next(file, nullptr);
        EXPECT_EQ(LaterQuestions(next).pending(), (std::vector<LaterQuestion>{question, other}));
        LaterQuestions(next).answered(question);
        EXPECT_EQ(LaterQuestions(next).pending(), (std::vector<LaterQuestion>{other}));
        LaterQuestions(next).answered(other);
        EXPECT_TRUE(LaterQuestions(next).pending().empty());
        EXPECT_FALSE(next.persisted(LaterQuestions::key)) << "an empty list leaves no key behind";
    }
}

TEST(LaterQuestions, EntriesThatCannotBeReadAreLeftOut) {
    TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    // Of these six entries only a and c survive, in their order; an unknown kind, a missing id, an
    // empty id and a bare number each cost no more than their own entry.
    settings.set(LaterQuestions::key,
                 nlohmann::json::parse(R"([{"kind": "documentType", "id": "a"}, {"kind": "unknown", "id": "b"},
                                            {"kind": "fieldSet"}, {"kind": "fieldSet", "id": ""}, 7,
                                            {"kind": "fieldSet", "id": "c"}])"));
    EXPECT_EQ(LaterQuestions(settings).pending(), (std::vector<LaterQuestion>{{LaterQuestion::Kind::documentType, "a"},
                                                                              {LaterQuestion::Kind::fieldSet, "c"}}));
    settings.set(LaterQuestions::key, "not a list");
    EXPECT_TRUE(LaterQuestions(settings).pending().empty());
}

}  // namespace
