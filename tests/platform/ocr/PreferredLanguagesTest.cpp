/*
 * Checks how locale names become language tags and which environment variables decide the user's
 * languages. The process's own environment is changed, so the fixture clears the four variables
 * before and after each test.
 */
#include "platform/ocr/PreferredLanguages.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane::platform {
namespace {

class PreferredLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    }
    // Values set by a test must not reach the tests that run after it in the same process.
    void TearDown() override { SetUp(); }
};

TEST_F(PreferredLanguagesTest, LocaleNamesBecomeBcp47) {
    EXPECT_EQ(PreferredLanguages::bcp47("de_DE.UTF-8"), "de-DE");
    EXPECT_EQ(PreferredLanguages::bcp47("sr_RS@latin"), "sr-RS");
    EXPECT_EQ(PreferredLanguages::bcp47("fr"), "fr");
    // C and POSIX name no language, so the result is empty.
    EXPECT_EQ(PreferredLanguages::bcp47("C.UTF-8"), "");
    EXPECT_EQ(PreferredLanguages::bcp47("POSIX"), "");
}

TEST_F(PreferredLanguagesTest, ReadsTheSessionsVariablesInOrder) {
    EXPECT_TRUE(PreferredLanguages::current().empty());
    setenv("LANG", "en_GB.UTF-8", 1);
    EXPECT_EQ(PreferredLanguages::current(), (std::vector<std::string>{"en-GB"}));
    setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
    setenv("LANGUAGE", "fr_CA:de_AT:pt", 1);
    // LANGUAGE is a colon-separated list in order of preference and wins over LC_MESSAGES and
    // LANG.
    EXPECT_EQ(PreferredLanguages::current(), (std::vector<std::string>{"fr-CA", "de-AT", "pt"}));
    setenv("LC_ALL", "C", 1);  // the C locale switches LANGUAGE off
    EXPECT_TRUE(PreferredLanguages::current().empty());
}

}  // namespace
}  // namespace kelvane::platform
