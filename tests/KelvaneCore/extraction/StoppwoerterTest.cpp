/*
 * Pins the stop word lists to known sizes and checks look-ups in them. The first test walks
 * Stoppwoerter::listen(), gets the words of each list from woerter and asks ist for each one, so
 * lists and look-up cannot drift apart. The second tries single words in several scripts.
 */
#include "KelvaneCore/extraction/Stoppwoerter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kelvane {
namespace {

TEST(StoppwoerterTest, OneListPerContentLanguage) {
    // Content language and the number of words of its list.
    const std::map<std::string, std::size_t> erwartet = {
        {"de", 113}, {"en", 46}, {"es", 36}, {"fr", 32}, {"it", 33}, {"pt", 34}, {"pl", 31}, {"nl", 33},
        {"sv", 30},  {"da", 28}, {"nb", 29}, {"fi", 25}, {"tr", 22}, {"id", 27}, {"ms", 27}, {"vi", 27},
        {"zh", 29},  {"ja", 27}, {"ko", 24}, {"th", 36}, {"hi", 32}, {"ar", 34},
    };
    std::map<std::string, std::size_t> found;
    // found keeps one entry per language, so a second list for the same language would replace the
    // first there; the sum still counts both.
    std::size_t summe = 0;
    for (const auto& liste : Stoppwoerter::listen()) {
        const auto woerter = Stoppwoerter::woerter(liste);
        EXPECT_FALSE(woerter.empty()) << liste.sprache;
        found[std::string(liste.sprache)] = woerter.size();
        summe += woerter.size();
        for (const auto& w : woerter) EXPECT_TRUE(Stoppwoerter::ist(w)) << w;
    }
    EXPECT_EQ(found, erwartet);
    EXPECT_EQ(summe, 755u);
}

TEST(StoppwoerterTest, Membership) {
    EXPECT_TRUE(Stoppwoerter::ist("und"));
    // Look-up is case-sensitive, so a word has to be in lower case before it is asked for.
    EXPECT_FALSE(Stoppwoerter::ist("Und"));
    EXPECT_TRUE(Stoppwoerter::ist("österreich"));
    EXPECT_TRUE(Stoppwoerter::ist("sincerely"));
    EXPECT_TRUE(Stoppwoerter::ist("\u8acb\u6c42\u66f8"));
    EXPECT_TRUE(Stoppwoerter::ist("ขอแสดงความนับถือ"));
    EXPECT_FALSE(Stoppwoerter::ist("springfield"));
    EXPECT_FALSE(Stoppwoerter::ist(""));
    // The English list names two words twice; the set holds them once.
    const auto en = Stoppwoerter::woerter(Stoppwoerter::listen()[1]);
    // woerter itself keeps the repeats: 46 entries, less 2, leave 44. Index 1 must remain the
    // English list.
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()).size(), 44u);
}

}  // namespace
}  // namespace kelvane
