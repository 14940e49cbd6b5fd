// The question page in a real browser: headless Chromium loads it in German and in Arabic,
// asks a question against the stub model and shows the streamed answer with its sources.
#include "Kelvane/api/WebChatSeite.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::filesystem::path folder(std::string(rest.substr(0, colon)));
        if (::access((folder / program).c_str(), X_OK) == 0) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

class QuestionPageBrowserTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        settings.set(SettingsKeys::apiServerWebEnabled, true);
    }

    //! Runs the page driver and returns what the page showed.
    J drive(const std::string& url, const std::string& screenshotName, const std::string& question,
            std::pair<int, int> size = {900, 700}) {
        const auto script = std::filesystem::path(KELVANE_SOURCE_DIR) / "tests/Kelvane/api/browser/question-page.mjs";
        std::filesystem::create_directories(KELVANE_SCREENS_DIR);
        const auto screenshot = std::filesystem::path(KELVANE_SCREENS_DIR) / screenshotName;
        const auto profile = home.path() / ("chromium-" + screenshotName);
        const auto output = home.path() / "driver.out";
        const int status =
            runNode({"--experimental-websocket", "--no-warnings", script.string(), url, profile.string(),
                     screenshot.string(), question, std::to_string(size.first), std::to_string(size.second)},
                    output);
        auto shown = J::parse(readFile(output), nullptr, false);
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !shown.is_object())
            return J{{"error", "driver failed: " + readFile(output)}};
        EXPECT_TRUE(std::filesystem::file_size(screenshot) > 0);
        return shown;
    }
};

TEST_F(QuestionPageBrowserTest, AsksInGermanAndArabic) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("Contracts");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{id, "contracts", std::nullopt}, id, ""));

    struct Case {
        std::string lang, dir, title, sourcesTitle, source;
    };
    const std::vector<Case> cases = {
        {"de", "ltr", "Den Dokumentenspeicher fragen", "Quellen \xE2\x80\x93 zum Ansehen oder Herunterladen klicken",
         "[1] lease.pdf \xC2\xB7 S. 3"},
        {"ar", "rtl", WebChatSeite::texte("ar").at("title"), WebChatSeite::texte("ar").at("sourcesTitle"),
         "[1] lease.pdf \xC2\xB7 \u0635. 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        replyStreamed({"Die Miete", " betr\xC3\xA4gt 900 Euro [1]."});
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/web/contracts?lang=" + c.lang;
        auto shown = drive(url, "question-page-" + c.lang + ".png", "Wie hoch ist die Miete?");
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        EXPECT_EQ(shown["lang"], c.lang);
        EXPECT_EQ(shown["dir"], c.dir);
        EXPECT_EQ(shown["direction"], c.dir);
        EXPECT_EQ(shown["title"], "Kelvane \xE2\x80\x93 " + c.title);
        EXPECT_EQ(shown["question"], "Wie hoch ist die Miete?");
        EXPECT_EQ(shown["answer"], "Die Miete betr\xC3\xA4gt 900 Euro [1].");
        EXPECT_EQ(shown["sourcesTitle"], c.sourcesTitle);
        EXPECT_EQ(shown["sources"], J({c.source}));
        EXPECT_FALSE(shown["answeredIn"].get<std::string>().empty());
    }
}

// The question row is as wide as its column (at most 820 px, centred), and the field takes all
// of it but the button, on a wide screen and on a phone.
TEST_F(QuestionPageBrowserTest, TheQuestionFieldIsAsWideAsItsColumn) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("My First Project");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{id, "first", std::nullopt}, id, ""));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/web/first?lang=en";
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1200, 900}, {390, 800}}) {
        SCOPED_TRACE(width);
        auto shown = drive(url, "question-page-" + std::to_string(width) + ".png", "", {width, height});
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        const auto& row = shown["row"];
        const double column = std::min(820.0, row["viewport"].get<double>());
        EXPECT_NEAR(row["form"].get<double>(), column, 1.0) << row.dump();
        EXPECT_NEAR(row["field"].get<double>() + row["gap"].get<double>() + row["send"].get<double>(),
                    row["formInner"].get<double>(), 1.0)
            << row.dump();
        EXPECT_EQ(row["placeholder"], "Question about \xE2\x80\x9CMy First Project\xE2\x80\x9D \xE2\x80\xA6");
    }
}

}  // namespace
}  // namespace kelvane
