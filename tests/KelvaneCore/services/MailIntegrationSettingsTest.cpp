#include "KelvaneCore/services/MailIntegrationSettings.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

class MailIntegrationSettingsTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-mailsettings");
    SettingsStore standard{folder / "standard.json", nullptr};
    SettingsStore group{folder / "group.json", nullptr};
    MailIntegrationSettings::Registry registry{standard, &group};
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(MailIntegrationSettingsTest, DefaultsAreLoadedAndSavedEverywhere) {
    auto settings = registry.forProject("S");
    EXPECT_TRUE(settings->summarizeFirst());
    EXPECT_EQ(settings->senderProfile(), "");
    ASSERT_EQ(settings->prompts().size(), 6u);
    EXPECT_EQ(settings->prompts()[0].title, "Reply positively (formal)");
    EXPECT_EQ(settings->prompts()[5].prompt,
              "Suggest a short call or meeting to discuss the matter, offer two time windows.");
    EXPECT_EQ(settings->prompts()[0].id.size(), 36u);
    EXPECT_NE(settings->prompts()[0].id, settings->prompts()[1].id);

    EXPECT_EQ(standard.object("mailSummarizeFirst.S"), nlohmann::json(true));
    EXPECT_EQ(standard.object("mailSenderProfile.S"), nlohmann::json(""));
    ASSERT_TRUE(standard.object("mailReplyPrompts.S"));
    EXPECT_EQ(standard.object("mailReplyPrompts.S")->size(), 6u);
    EXPECT_EQ((*standard.object("mailReplyPrompts.S"))[0]["id"], settings->prompts()[0].id);
    EXPECT_EQ(group.object("mailSummarizeFirstByProject"), nlohmann::json({{"S", true}}));
    EXPECT_EQ(group.object("mailSenderProfileByProject"), nlohmann::json({{"S", ""}}));
    auto pairs = (*group.object("mailReplyPromptsByProject"))["S"];
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[2], nlohmann::json({"Decline politely",
                                        "Decline the request politely, give a short reason and, where possible, offer "
                                        "an alternative."}));
}

TEST_F(MailIntegrationSettingsTest, StoredValuesAndTheirFallbacks) {
    const std::string id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    struct Case {
        std::string name;
        nlohmann::json store, general;  // null: absent
        std::size_t prompts;
    };
    const std::vector<Case> cases = {
        {"empty array", nlohmann::json::array(), nullptr, 6},
        {"prompt without id", nlohmann::json::parse(R"([{"title":"A","prompt":"a"}])"), nullptr, 6},
        {"bad id", nlohmann::json::parse(R"([{"id":"nope","title":"A","prompt":"a"}])"), nullptr, 6},
        {"one prompt", nlohmann::json::array({{{"id", id}, {"title", "A"}, {"prompt", "a"}}}), nullptr, 1},
        {"bytes of the array", nlohmann::json::array({{{"id", id}, {"title", "A"}, {"prompt", "a"}}}).dump(), nullptr,
         1},
        {"broken store value hides the general one", "[not json",
         nlohmann::json::array({{{"id", id}, {"title", "G"}, {"prompt", "g"}}}), 6},
        {"general key when the store has none", nullptr,
         nlohmann::json::array(
             {{{"id", id}, {"title", "G"}, {"prompt", "g"}}, {{"id", id}, {"title", "H"}, {"prompt", "h"}}}),
         2},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string store = "P" + std::to_string(n++);
        standard.remove("mailReplyPrompts");
        if (!c.store.is_null()) standard.set("mailReplyPrompts." + store, c.store);
        if (!c.general.is_null()) standard.set("mailReplyPrompts", c.general);
        auto settings = registry.forProject(store);
        EXPECT_EQ(settings->prompts().size(), c.prompts) << c.name;
    }

    standard.set("mailSummarizeFirst", true);
    standard.set("mailSummarizeFirst.X", false);
    standard.set("mailSenderProfile", "General profile");
    EXPECT_FALSE(registry.forProject("X")->summarizeFirst());
    EXPECT_EQ(registry.forProject("X")->senderProfile(), "General profile");
    standard.set("mailSummarizeFirst.Y", "false");  // not a Boolean: the general key
    EXPECT_TRUE(registry.forProject("Y")->summarizeFirst());
}

TEST_F(MailIntegrationSettingsTest, OneObjectPerStoreUntilRemoved) {
    auto first = registry.forProject("S");
    auto other = registry.forProject("T");
    EXPECT_EQ(registry.forProject("S"), first);
    first->setSenderProfile("Anna, sales");
    first->setPrompts({MailReplyPrompt("A", "a"), MailReplyPrompt("B", "b")});
    EXPECT_EQ((*group.object("mailReplyPromptsByProject"))["S"], nlohmann::json::parse(R"([["A","a"],["B","b"]])"));
    EXPECT_EQ((*group.object("mailSenderProfileByProject"))["S"], "Anna, sales");

    registry.removeSettings("S");
    EXPECT_FALSE(standard.object("mailSummarizeFirst.S"));
    EXPECT_FALSE(standard.object("mailSenderProfile.S"));
    EXPECT_FALSE(standard.object("mailReplyPrompts.S"));
    for (const char* key : {"mailSummarizeFirstByProject", "mailSenderProfileByProject", "mailReplyPromptsByProject"}) {
        auto dictionary = *group.object(key);
        EXPECT_FALSE(dictionary.contains("S")) << key;
        EXPECT_TRUE(dictionary.contains("T")) << key;
    }
    auto again = registry.forProject("S");
    EXPECT_NE(again, first);
    EXPECT_EQ(again->senderProfile(), "");
    EXPECT_TRUE((*group.object("mailSenderProfileByProject")).contains("S"));
    again->setPrompts({MailReplyPrompt("A", "a")});
    again->resetToDefaults();
    EXPECT_EQ(again->prompts().size(), 6u);
}

TEST_F(MailIntegrationSettingsTest, ASharedDictionaryOfTheWrongTypeIsReplaced) {
    group.set("mailSummarizeFirstByProject", nlohmann::json({{"old", "yes"}}));
    group.set("mailSenderProfileByProject", nlohmann::json({{"old", "kept"}}));
    registry.forProject("S");
    EXPECT_EQ(group.object("mailSummarizeFirstByProject"), nlohmann::json({{"S", true}}));
    EXPECT_EQ(group.object("mailSenderProfileByProject"), nlohmann::json({{"old", "kept"}, {"S", ""}}));

    MailIntegrationSettings::Registry standardOnly(standard, nullptr);
    standardOnly.forProject("Z")->setSummarizeFirst(false);
    EXPECT_EQ(standard.object("mailSummarizeFirst.Z"), nlohmann::json(false));
    EXPECT_FALSE(group.object("mailSummarizeFirstByProject")->contains("Z"));
}

TEST_F(MailIntegrationSettingsTest, PromptJSONForm) {
    MailReplyPrompt prompt("0f8fad5b-d9cb-469f-a165-70867728950e", "T", "P");
    EXPECT_EQ(prompt.id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(MailReplyPrompt::fromJSON(prompt.toJSON()), prompt);
    EXPECT_FALSE(MailReplyPrompt::fromJSON(
        nlohmann::json::parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"T"})")));
    std::string fresh = MailReplyPrompt::newId();
    EXPECT_EQ(fresh[14], '4');
    EXPECT_EQ(fresh.find_first_of("abcdef"), std::string::npos);
}

}  // namespace
}  // namespace kelvane
