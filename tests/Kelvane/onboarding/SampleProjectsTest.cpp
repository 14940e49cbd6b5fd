// Where the sample stores' folders go and when the database counts as fresh, on a real
// store in a temporary home.
#include "Kelvane/folders/FolderChooser.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/onboarding/SampleProjects.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"
#include "platform/paths/Paths.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

struct ScriptedChooser final : FolderChooser {
    std::optional<fs::path> answer;
    std::vector<std::tuple<std::string, std::string, std::optional<fs::path>>> asked;
    std::optional<fs::path> chooseDirectory(const std::string& message, const std::string& prompt,
                                            const std::optional<fs::path>& startIn) override {
        asked.emplace_back(message, prompt, startIn);
        return answer;
    }
    WholeFolderAnswer confirmWholeFolder(const std::string&, const std::string&) override {
        return WholeFolderAnswer::useAnyway;
    }
};

// $HOME for the length of a test.
struct HomeVariable {
    std::string before;
    bool had;
    explicit HomeVariable(const std::string& value) : had(std::getenv("HOME") != nullptr) {
        if (had) before = std::getenv("HOME");
        ::setenv("HOME", value.c_str(), 1);
    }
    ~HomeVariable() {
        if (had)
            ::setenv("HOME", before.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
};

TEST(SampleProjectsTest, TheSuggestedParentIsTheDocumentsFolderOfHome) {
    TempHome home;
    // $HOME points elsewhere: the proposal follows it, not the user database.
    const fs::path elsewhere = home.path() / "elsewhere";
    HomeVariable variable(elsewhere.string());
    ASSERT_EQ(platform::Paths::userHome(), elsewhere);
    EXPECT_EQ(SampleProjects::suggestedParent(), elsewhere / "Documents");

    testing::writeFile(platform::Paths::configHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(SampleProjects::suggestedParent(), elsewhere / "Dokumente");
    EXPECT_FALSE(fs::exists(elsewhere)) << "nothing is created";
    // Without $HOME, the user database's home.
    ::unsetenv("HOME");
    const auto database = platform::Paths::userHome();
    ASSERT_TRUE(database.has_value());
    EXPECT_NE(*database, elsewhere);
    EXPECT_EQ(SampleProjects::suggestedParent(), *database / "Dokumente");
}

TEST(SampleProjectsTest, TheFolderDialogStartsThereAndHandsBackTheChoice) {
    TempHome home;
    ScriptedChooser chooser;
    chooser.answer = home.path() / "chosen";
    EXPECT_EQ(SampleProjects::chooseParentFolder(chooser), home.path() / "chosen");
    chooser.answer.reset();
    EXPECT_EQ(SampleProjects::chooseParentFolder(chooser), std::nullopt);
    ASSERT_EQ(chooser.asked.size(), 2u);
    const auto& [message, prompt, startIn] = chooser.asked[0];
    EXPECT_EQ(message,
              "Where should the examples go? Kelvane creates a folder “Kelvane Examples” with one subfolder per "
              "example – they stay visible in the file manager and can be deleted at any time.");
    EXPECT_EQ(prompt, "Create Here");
    EXPECT_EQ(startIn, SampleProjects::suggestedParent());
}

TEST(SampleProjectsTest, OnlyADocumentOrAPairMakesTheDatabaseUsed) {
    TempHome home;
    KnowledgeBaseStore store(home.path() / "kb");
    const std::string project = KnowledgeBaseStore::makeUUID();
    store.createProject(project, kelvane::testing::storeName("My First Project"));
    EXPECT_TRUE(SampleProjects::storeIsFresh(store)) << "an empty store does not count";

    store.addDocument(KnowledgeBaseStore::makeUUID(), project, kelvane::testing::storedName("Question.md"),
                      KBSourceType::qa, 10, "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    EXPECT_FALSE(SampleProjects::storeIsFresh(store)) << "one question-and-answer pair";

    sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite").exec("DROP TABLE kb_documents");
    EXPECT_TRUE(SampleProjects::storeIsFresh(store)) << "an unreadable database still gets the offer";
}

}  // namespace
}  // namespace kelvane
