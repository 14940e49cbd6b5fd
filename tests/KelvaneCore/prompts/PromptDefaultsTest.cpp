/*
 * Checks that the default prompt follows the language set in the environment at each call. Every
 * block sets up its own environment object, whose destructor restores the variables before the
 * next block starts.
 */
#include "KelvaneCore/prompts/PromptDefaults.h"

#include "content/defaults/LocalizedContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelvane {
namespace {

// Sets the language variables for one test and restores them afterwards.
class LanguageEnvironment {
public:
    explicit LanguageEnvironment(const char* lang) {
        // The other three are cleared too, since they would take precedence over LANG.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // Copies the value, because the pointer from getenv may not survive the change to the
            // environment that follows. An unset variable is kept apart from an empty one, so that
            // it is unset again later.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        if (lang) ::setenv("LANG", lang, 1);
    }
    ~LanguageEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PromptDefaultsTest, PlaceholderAndMainPromptOfTheCurrentLanguage) {
    EXPECT_EQ(PromptDefaults::documentTextPlaceholder(), "{{DOKUMENTTEXT}}");
    {
        LanguageEnvironment german("de_DE.UTF-8");
        EXPECT_EQ(PromptDefaults::defaultPDFPromptTemplate(), LocalizedContent::table(AppLanguage::de).mainPrompt);
    }
    {
        // Read afresh: a change of language shows at the next call.
        LanguageEnvironment english("en_GB.UTF-8");
        std::string prompt = PromptDefaults::defaultPDFPromptTemplate();
        EXPECT_EQ(prompt, LocalizedContent::table(AppLanguage::en).mainPrompt);
        EXPECT_NE(prompt.find("{{DOKUMENTTEXT}}"), std::string::npos);
        EXPECT_NE(prompt, LocalizedContent::table(AppLanguage::de).mainPrompt);
    }
    {
        // With none of the variables set, English is the fallback.
        LanguageEnvironment none(nullptr);
        EXPECT_EQ(PromptDefaults::defaultPDFPromptTemplate(), LocalizedContent::table(AppLanguage::en).mainPrompt);
    }
}

}  // namespace
}  // namespace kelvane
