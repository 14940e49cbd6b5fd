/*
 * These tests follow a search hit from its chunk to its weight: sequence number, file name and
 * text select a priority, the priority selects a built-in or stored factor, and the request
 * decides whether that factor applies. The fixture gives each test its own settings file under a
 * temporary home. The ranking switch is the one state shared between tests, because it is static.
 * A request's own override is compared with that switch in sequence and across threads.
 */
#include "KelvaneCore/searchpriority/KBSearchPriority.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kelvane;

namespace {

struct KBSearchPriorityTest : ::testing::Test {
    kelvane::testing::TempHome home;
    // Declared after home because its initialiser reads home.path(), and members are initialised
    // in declaration order. Swapping the two would read a directory object that does not exist
    // yet.
    SettingsStore settings{home.path() / "settings.json", nullptr};
    // The switch outlives the fixture and one test leaves it off. Without this line a later test
    // that expects 1.5 for a plain request would get 1.0.
    void TearDown() override { KBSearchPriority::setRankingEnabled(true); }
};

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

}  // namespace

TEST_F(KBSearchPriorityTest, FactorsAndOverrides) {
    std::vector<double> builtIn;
    // The expected list also fixes the order of allCases(): it runs upward from low (0.8) to
    // veryHigh (2.0).
    for (auto p : KBSearchPriority::allCases()) builtIn.push_back(p.factor(settings));
    EXPECT_EQ(builtIn, (std::vector<double>{0.8, 1.0, 1.5, 2.0}));

    KBSearchPriority veryHigh = KBSearchPriority::veryHigh;
    EXPECT_EQ(veryHigh.settingsKey(), "kbPriorityFactor.veryHigh");
    settings.set("kbPriorityFactor.veryHigh", 3);
    EXPECT_DOUBLE_EQ(veryHigh.factor(settings), 3.0);
    // A stored value that is not a number is ignored, not converted: the text "3" gives the
    // built-in 2.0 instead of 3.0, and true does not count as 1.
    settings.set("kbPriorityFactor.veryHigh", "3");
    EXPECT_DOUBLE_EQ(veryHigh.factor(settings), 2.0);
    settings.set("kbPriorityFactor.veryHigh", true);
    EXPECT_DOUBLE_EQ(veryHigh.factor(settings), 2.0);
    // Any number is used unchanged, without bounds.
    settings.set("kbPriorityFactor.low", -4.25);
    EXPECT_DOUBLE_EQ(KBSearchPriority(KBSearchPriority::low).factor(settings), -4.25);
}

TEST_F(KBSearchPriorityTest, EffectiveFactorFollowsTheRequest) {
    KBSearchPriority high = KBSearchPriority::high;
    RequestContext plain;
    RequestContext off;
    off.rankingOverride = false;
    RequestContext on;
    on.rankingOverride = true;
    EXPECT_DOUBLE_EQ(high.effectiveFactor(settings, plain), 1.5);
    EXPECT_DOUBLE_EQ(high.effectiveFactor(settings, off), 1.0);
    // A request that carries an override keeps it whatever the switch says, so "on" still gets
    // 1.5. A request without one follows the switch and drops to the neutral 1.0.
    KBSearchPriority::setRankingEnabled(false);
    EXPECT_DOUBLE_EQ(high.effectiveFactor(settings, on), 1.5);
    EXPECT_DOUBLE_EQ(high.effectiveFactor(settings, plain), 1.0);
}

TEST_F(KBSearchPriorityTest, OverrideDoesNotLeakIntoAConcurrentRequest) {
    KBSearchPriority high = KBSearchPriority::high;
    RequestContext off;
    off.rankingOverride = false;
    RequestContext plain;
    std::atomic<int> wrongOff{0}, wrongPlain{0};
    // Both threads use the same settings and the same priority; only their contexts differ. If an
    // override were kept in shared state, one loop would see the other's factor and its counter
    // would rise.
    std::thread a([&] {
        for (int i = 0; i < 2000; ++i)
            if (high.effectiveFactor(settings, off) != 1.0) ++wrongOff;
    });
    std::thread b([&] {
        for (int i = 0; i < 2000; ++i)
            if (high.effectiveFactor(settings, plain) != 1.5) ++wrongPlain;
    });
    a.join();
    b.join();
    EXPECT_EQ(wrongOff, 0);
    EXPECT_EQ(wrongPlain, 0);
    // Work handed to another thread carries its copy of the context along.
    RequestContext copied = off;
    double seen = 0;
    // The context is captured by value and the rest by reference. Joining before the check makes
    // the write to seen visible here.
    std::thread([&, copied] { seen = high.effectiveFactor(settings, copied); }).join();
    EXPECT_DOUBLE_EQ(seen, 1.0);
}

TEST_F(KBSearchPriorityTest, ClassesOfChunks) {
    using P = KBSearchPriority;
    EXPECT_EQ(P::priority(-3, "a.pdf", std::nullopt), P::high);
    // Of the sequence numbers tried, only -3 is raised by priority(). Image names and image blocks
    // do not lower it; that is left to draftPriority().
    for (long long seq : {-1LL, -2LL, 0LL, 5LL}) EXPECT_EQ(P::priority(seq, "a.pdf", std::nullopt), P::normal) << seq;
    EXPECT_EQ(P::priority(0, "Scan.JPG", std::string("[Image: x][/Image]")), P::normal);

    EXPECT_EQ(P::draftPriority(-1, "a.pdf", std::nullopt), P::veryHigh);
    EXPECT_EQ(P::draftPriority(-2, "a.pdf", std::nullopt), P::high);
    EXPECT_EQ(P::draftPriority(-3, "a.pdf", std::nullopt), P::high);
    EXPECT_EQ(P::draftPriority(-7, "a.pdf", std::nullopt), P::normal);
    // The extension is compared without regard to case, although the set of extensions holds
    // lower-case entries. Ordinary text does not save an image file from low.
    EXPECT_EQ(P::draftPriority(0, "Scan.JPG", std::string("text")), P::low);
    // Only the extension of the file itself counts, not one in a folder name.
    EXPECT_EQ(P::draftPriority(0, "folder.png/notes.txt", std::string("text")), P::normal);
    EXPECT_EQ(P::draftPriority(0, "a.pdf", std::nullopt), P::normal);
    EXPECT_EQ(P::draftPriority(0, "a.pdf", std::string()), P::normal);

    // 100 characters: a block of 70 is low, a block of exactly 60 is not.
    std::string block70 = "[Image: " + repeated('x', 70 - 16) + "[/Image]";
    std::string block60 = "[Image: " + repeated('x', 60 - 16) + "[/Image]";
    EXPECT_DOUBLE_EQ(P::imageBlockShare(block70 + repeated('a', 30)), 0.7);
    EXPECT_EQ(P::draftPriority(0, "a.pdf", block70 + repeated('a', 30)), P::low);
    EXPECT_EQ(P::draftPriority(0, "a.pdf", block60 + repeated('a', 40)), P::normal);
}

TEST_F(KBSearchPriorityTest, ImageBlockShare) {
    using P = KBSearchPriority;
    EXPECT_EQ(P::imageBlockShare(""), 0.0);
    EXPECT_EQ(P::imageBlockShare("no blocks [/Image]"), 0.0);
    // An unclosed block runs to the end of the text.
    EXPECT_DOUBLE_EQ(P::imageBlockShare("abcd[Image: xyzw"), 12.0 / 16.0);
    // Two blocks; the second search starts after the first end marker.
    std::string two = "[Image: a][/Image]--[Image: b][/Image]";
    // Each block has 8 + 1 + 1 + 8 = 18 characters, so two make 36, and the dashes between them
    // bring the text to 38.
    EXPECT_DOUBLE_EQ(P::imageBlockShare(two), 36.0 / 38.0);
    // Characters, not bytes: "ä" is one character.
    std::string umlaut = "\xc3\xa4\xc3\xa4[Image: ][/Image]";
    // The block has 17 characters and the two umlauts add 2. Counted in bytes the result would be
    // 17/21.
    EXPECT_DOUBLE_EQ(P::imageBlockShare(umlaut), 17.0 / 19.0);
}

TEST_F(KBSearchPriorityTest, RawValuesAndExtensions) {
    EXPECT_EQ(KBSearchPriority::fromRawValue(0), KBSearchPriority::low);
    EXPECT_EQ(KBSearchPriority::fromRawValue(3), KBSearchPriority::veryHigh);
    EXPECT_FALSE(KBSearchPriority::fromRawValue(4));
    EXPECT_FALSE(KBSearchPriority::fromRawValue(-1));
    EXPECT_LT(KBSearchPriority(KBSearchPriority::low), KBSearchPriority(KBSearchPriority::veryHigh));
    EXPECT_EQ(KBSearchPriority::imageExtensions().size(), 10u);
    EXPECT_TRUE(KBSearchPriority::imageExtensions().count("webp"));
    EXPECT_FALSE(KBSearchPriority::imageExtensions().count("JPG"));
}
