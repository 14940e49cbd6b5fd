// The question page in a real browser: headless Chromium loads it in German and in Arabic,
// asks a question against the stub model and shows the streamed answer with its sources.
#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/api/WebChatSeite.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "platform/pdf/PdfCanvas.h"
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

    //! Runs one scenario of the checks driver; `act` is called when the driver signals that
    //! the test should act on the server (with the signal's name).
    J scenario(const std::string& name, const std::string& url, const std::string& extra = "",
               const std::function<void(const std::string&)>& act = {}, std::pair<int, int> size = {900, 700}) {
        const auto script =
            std::filesystem::path(KELVANE_SOURCE_DIR) / "tests/Kelvane/api/browser/question-page-checks.mjs";
        std::filesystem::create_directories(KELVANE_SCREENS_DIR);
        const auto screenshot = std::filesystem::path(KELVANE_SCREENS_DIR) / ("question-page-" + name + ".png");
        const auto profile = home.path() / ("chromium-" + name + "-" + std::to_string(++runs));
        const auto output = home.path() / "checks.out";
        const std::filesystem::path ready = profile.string() + ".ready", go = profile.string() + ".go";
        const int status =
            runNode({"--experimental-websocket", "--no-warnings", script.string(), url, profile.string(),
                     screenshot.string(), name, std::to_string(size.first), std::to_string(size.second), extra},
                    output, [&] {
                        if (!std::filesystem::exists(ready) || std::filesystem::exists(go)) return;
                        if (act) act(readFile(ready));
                        writeFile(go, "go");
                    });
        auto shown = J::parse(readFile(output), nullptr, false);
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !shown.is_object())
            return J{{"error", "driver failed: " + readFile(output)}};
        return shown;
    }
    std::string page(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    void share(const std::string& projectId, const std::string& slug, std::optional<std::string> hash = {}) {
        auto text = settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("");
        settings.set(SettingsKeys::apiServerWebSharedProjects,
                     WebfreigabeStore::gesetzt(Webfreigabe{projectId, slug, std::move(hash)}, projectId, text));
    }
    int runs = 0;
};

// A store that is no longer shared is 404 even when only a protected store remains: the page
// says so in its language instead of asking for a password the store never had.
TEST_F(QuestionPageBrowserTest, AStoreNoLongerSharedIsNotAPasswordQuestion) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string open = storeWithDocument("Contracts");
    const std::string locked = storeWithDocument("Payroll");
    share(open, "contracts");
    share(locked, "payroll", WebfreigabeStore::hash("pw"));
    auto shown = scenario("notShared", page("/web/contracts?lang=de"), "", [&](const std::string&) {
        settings.set(
            SettingsKeys::apiServerWebSharedProjects,
            WebfreigabeStore::gesetzt(Webfreigabe{locked, "payroll", WebfreigabeStore::hash("pw")}, locked, ""));
    });
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    EXPECT_EQ(shown["gate"], false);
    EXPECT_EQ(shown["answer"]["text"], WebChatSeite::texte("de").at("notShared"));
    EXPECT_EQ(shown["answer"]["error"], true);
    // The list is asked for again: only the protected store is left, nothing is picked, and
    // picking it asks for its password.
    EXPECT_EQ(shown["picker"], J({{"options", {locked}}, {"picked", -1}, {"field", false}}));
    EXPECT_EQ(shown["gateAfterPick"], true);
}

// Any password the store's window takes opens the page: letters beyond Latin-1, a euro sign
// and Arabic arrive as their UTF-8 bytes; a wrong one is still refused.
TEST_F(QuestionPageBrowserTest, UnicodePasswordsOpenThePage) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string open = storeWithDocument("Contracts");
    const std::string locked = storeWithDocument("Payroll");
    share(open, "contracts");
    const std::vector<std::string> passwords = {
        "Gr\xC3\xBC\xC3\x9F"
        "e 2026",
        "\xE2\x82\xACuro-2026", "\xD9\x83\xD9\x84\xD9\x85\xD8\xA9 \xD8\xA7\xD9\x84\xD8\xB3\xD8\xB1"};
    for (const auto& password : passwords) {
        share(locked, "payroll", WebfreigabeStore::hash(password));
        PasswordGuesses::shared().forget();
        auto shown =
            scenario("unicodePassword", page("/web/payroll?lang=de"), J::array({password, "Gruesse 2026"}).dump());
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        ASSERT_EQ(shown["results"].size(), 2u) << shown.dump();
        EXPECT_EQ(shown["results"][0]["answered"], true) << shown.dump();
        EXPECT_EQ(shown["results"][0]["error"], "") << shown.dump();
        EXPECT_EQ(shown["results"][1]["answered"], false) << shown.dump();
        EXPECT_EQ(shown["results"][1]["error"], WebChatSeite::texte("de").at("pwWrong")) << shown.dump();
    }
}

// Arrow keys move through the picker past protected stores without a password dialog; each
// says it needs its password. Enter asks for the store moved to; after Cancel it stays picked
// and still says so, in the page's language.
TEST_F(QuestionPageBrowserTest, TheArrowKeysPassProtectedStoresWithoutAsking) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string open = storeWithDocument("Contracts");
    const std::string payroll = storeWithDocument("Payroll");
    const std::string staff = storeWithDocument("Staff");
    share(open, "contracts");
    share(payroll, "payroll", WebfreigabeStore::hash("pw"));
    share(staff, "staff", WebfreigabeStore::hash("other"));
    const std::string needs = WebChatSeite::texte("de").at("needsPassword");
    auto shown = scenario("arrows", page("/web/contracts?lang=de"));
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    EXPECT_EQ(shown["passed"],
              J::array({{{"store", payroll}, {"path", "/web/payroll"}, {"gate", false}, {"note", needs}},
                        {{"store", staff}, {"path", "/web/staff"}, {"gate", false}, {"note", needs}}}));
    EXPECT_EQ(shown["gatesWhileMoving"], 0);
    EXPECT_EQ(shown["gatesAfterEnter"], 1);
    EXPECT_EQ(shown["title"], "Passwort f\xC3\xBCr \xE2\x80\x9EStaff\xE2\x80\x9C");
    EXPECT_EQ(shown["afterCancel"], J({{"store", staff}, {"note", needs}, {"focusOnPicker", true}, {"messages", 0}}));
}

// The password dialog is a real dialog: it keeps the focus, names its field, and can be left
// with Esc or Cancel, back to the picker; a reload then does not ask again at once. Its hint
// says where the password is kept.
TEST_F(QuestionPageBrowserTest, ThePasswordDialogCanBeLeft) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string open = storeWithDocument("Contracts");
    const std::string locked = storeWithDocument("Payroll");
    share(open, "contracts");
    share(locked, "payroll", WebfreigabeStore::hash("pw"));
    auto shown = scenario("gate", page("/web/payroll?lang=en"), locked);
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    EXPECT_EQ(shown["hint"], WebChatSeite::texte("en").at("pwHint"));
    EXPECT_THAT(shown["hint"].get<std::string>(), ::testing::HasSubstr("only while this page is open"));
    EXPECT_EQ(shown["cancel"], "Cancel");
    EXPECT_EQ(shown["passwordName"], "Password");
    EXPECT_EQ(shown["focusOnPassword"], true);
    EXPECT_EQ(shown["role"], true);
    EXPECT_EQ(shown["focusKept"], true);
    EXPECT_EQ(shown["afterEscape"], J({{"focusOnPicker", true}, {"path", "/web/"}, {"pickerEnabled", true}}));
    EXPECT_EQ(shown["stillSelected"], true);
    EXPECT_EQ(shown["afterCancel"], true);
    EXPECT_EQ(shown["afterReload"], J({{"gate", false}, {"store", open}}));
}

// An answer that does not come to its end says so and keeps what arrived: the program ending
// mid-answer, a stream that stops without "[DONE]", a connection that breaks.
TEST_F(QuestionPageBrowserTest, ACutOffAnswerSaysSoAndKeepsItsText) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    const std::string cutOff = WebChatSeite::texte("de").at("cutOff");

    FakeChatServer::Reply slow =
        FakeChatServer::sse({"data: " + piece("Die Miete"), "data: " + piece(" betr\xC3\xA4gt"),
                             "data: " + piece(" 900 Euro."), "data: [DONE]"});
    slow.pauseBeforeEachPiece = std::chrono::milliseconds(1500);
    model.setReply(slow);
    auto stopped = scenario("stopped", page("/web/contracts?lang=de"), "",
                            [](const std::string&) { APIServer::endWebStreams(std::chrono::seconds(5)); });
    ASSERT_FALSE(stopped.contains("error")) << stopped.dump();
    EXPECT_THAT(stopped["answer"]["text"].get<std::string>(), ::testing::StartsWith("Die Miete"));
    EXPECT_EQ(stopped["answer"]["problem"], cutOff);
    EXPECT_EQ(stopped["answer"]["time"], false);

    for (const std::string how : {"", "broken"}) {
        SCOPED_TRACE(how);
        auto shown = scenario("noDone", page("/web/contracts?lang=de"), how);
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        EXPECT_EQ(shown["answer"]["text"], "Die Miete betr\xC3\xA4gt");
        EXPECT_EQ(shown["answer"]["problem"], cutOff);
        EXPECT_EQ(shown["answer"]["time"], false);
        EXPECT_THAT(shown["answer"]["live"].get<std::string>(), ::testing::HasSubstr(cutOff));
    }

    // The model stopped at its length limit: the text stays, with the line that says so.
    model.setReply(
        FakeChatServer::sse({"data: " + piece("Die Miete"), "data: " + piece(" betr\xC3\xA4gt"),
                             R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})", "data: [DONE]"}));
    auto limited = scenario("answer", page("/web/contracts?lang=de"));
    ASSERT_FALSE(limited.contains("error")) << limited.dump();
    EXPECT_EQ(limited["answer"]["text"], "Die Miete betr\xC3\xA4gt");
    EXPECT_EQ(limited["answer"]["problem"], WebChatSeite::texte("de").at("lengthLimit"));
    EXPECT_EQ(limited["answer"]["error"], false);
    EXPECT_EQ(limited["answer"]["time"], false);
}

// Stop during an answer, and a new conversation begun mid-answer, end the answer: the
// stand-in model sees its stream closed, the text so far stays with a line that it was
// stopped, and the new conversation starts empty and ready.
TEST_F(QuestionPageBrowserTest, StopAndANewConversationEndTheAnswer) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    const auto de = WebChatSeite::texte("de");
    for (const std::string how : {"stopButton", "newChatMidAnswer"}) {
        SCOPED_TRACE(how);
        std::vector<std::string> lines;
        for (int i = 0; i < 40; ++i) lines.push_back("data: " + piece(i ? " weiter" : "Die Miete"));
        lines.push_back("data: [DONE]");
        FakeChatServer::Reply slow = FakeChatServer::sse(lines);
        slow.pauseBeforeEachPiece = std::chrono::milliseconds(250);
        model.setReply(slow);
        const int before = model.repliesLeftEarly();
        auto shown = scenario(how, page("/web/contracts?lang=de"));
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        const auto left = std::chrono::steady_clock::now();
        EXPECT_EQ(shown["stopBefore"], false);
        EXPECT_EQ(shown["stopDuring"], true);
        EXPECT_EQ(shown["stopName"], de.at("stop"));
        EXPECT_EQ(shown["stopAfter"], false);
        EXPECT_EQ(shown["answering"], false);
        if (how == "stopButton") {
            EXPECT_THAT(shown["answer"]["text"].get<std::string>(), ::testing::StartsWith("Die Miete"));
            EXPECT_EQ(shown["answer"]["problem"], de.at("stopped"));
        } else {
            EXPECT_EQ(shown["messages"], 0);
        }
        EXPECT_TRUE(eventually([&] { return model.repliesLeftEarly() > before; }));
        EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(1500));
    }
}

// Failures reach a colleague as sentences of the page's language, without addresses or the
// transport's words, and what was streamed stays; the viewer says what happened.
TEST_F(QuestionPageBrowserTest, ErrorsAreSentencesInThePagesLanguage) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    const auto de = WebChatSeite::texte("de");

    // The model's connection breaks after the first words.
    FakeChatServer::Reply broken = FakeChatServer::sse({"data: " + piece("Die Miete")});
    broken.headers.push_back({"Content-Length", "100000"});
    model.setReply(broken);
    auto partial = scenario("answer", page("/web/contracts?lang=de"));
    ASSERT_FALSE(partial.contains("error")) << partial.dump();
    EXPECT_EQ(partial["answer"]["text"], "Die Miete");
    EXPECT_EQ(partial["answer"]["problem"], de.at("failed"));

    // The model cannot be reached at all.
    settings.set(SettingsKeys::ollamaURL, "http://127.0.0.1:1");
    auto unreachable = scenario("answer", page("/web/contracts"), "", {}, {900, 700});
    ASSERT_FALSE(unreachable.contains("error")) << unreachable.dump();
    EXPECT_EQ(unreachable["answer"]["text"], WebChatSeite::texte("en").at("failed"));
    EXPECT_EQ(unreachable["answer"]["error"], true);
    for (const auto* shownPage : {&partial, &unreachable})
        for (const std::string word : {"127.0.0.1", "port", "transfer closed", "Settings"})
            EXPECT_THAT((*shownPage)["answer"]["page"].get<std::string>(), ::testing::Not(::testing::HasSubstr(word)));

    // Too many password attempts: said as such, with the wait, not as a busy computer.
    auto tooMany = scenario(
        "refused", page("/web/contracts?lang=de"),
        R"({"status":429,"body":{"error":"Too many password attempts for the question page","retryAfter":7}})");
    ASSERT_FALSE(tooMany.contains("error")) << tooMany.dump();
    EXPECT_EQ(tooMany["answer"]["text"],
              "Zu viele Passwortversuche \xE2\x80\x93 bitte versuchen Sie es in 7 s noch einmal.");
    EXPECT_EQ(tooMany["answer"]["error"], true);

    // Nothing in the store: the page's own sentence, not the owner's hint.
    const std::string empty = makeStore("Empty");
    share(empty, "empty");
    auto nothing = scenario("answer", page("/web/empty?lang=de"));
    ASSERT_FALSE(nothing.contains("error")) << nothing.dump();
    EXPECT_EQ(nothing["answer"]["text"], de.at("emptyStore"));

    // A cited file that is gone, at phone width: the viewer and the download say so, and the
    // viewer keeps the focus and its Close button inside.
    const std::string gone = addDocument(id, "gone.pdf");
    auto viewer = scenario("viewer", page("/web/contracts?lang=de"), gone, {}, {320, 640});
    ASSERT_FALSE(viewer.contains("error")) << viewer.dump();
    EXPECT_EQ(viewer["viewer"], de.at("fileMissing"));
    EXPECT_EQ(viewer["download"], de.at("fileMissing"));
    EXPECT_EQ(viewer["focusKept"], true);
    EXPECT_EQ(viewer["closeInside"], true) << viewer["box"].dump();
}

// The page in German: seconds with a decimal comma, and only the sources the answer cites.
TEST_F(QuestionPageBrowserTest, GermanSecondsAndOnlyCitedSources) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const std::string id = storeWithDocument("Contracts");
    addDocument(id, "annex.pdf", 5);
    share(id, "contracts");
    replyStreamed({"Die Miete betr\xC3\xA4gt 900 Euro [1]."});
    auto shown = scenario("answer", page("/web/contracts"), "", {}, {900, 700});
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    EXPECT_EQ(shown["answer"]["sources"].size(), 1u) << shown["answer"].dump();
    // Accept-Language is the browser's (English); the German page is asked for by "lang".
    auto german = scenario("answer", page("/web/contracts?lang=de"));
    ASSERT_FALSE(german.contains("error")) << german.dump();
    EXPECT_THAT(german["answer"]["timeText"].get<std::string>(),
                ::testing::MatchesRegex("Beantwortet in [0-9]+(,[0-9])? s"));
}

// axe-core finds nothing of any impact on the page before a question, while an answer streams
// (announced as busy), with the answer, in the viewer and in the password dialog, in light
// and in dark mode.
TEST_F(QuestionPageBrowserTest, PassesTheAccessibilityCheck) {
    if (!onPath("chromium")) GTEST_SKIP() << "Chromium is missing: scripts/setup installs it";
    const auto axe = std::filesystem::path(KELVANE_SOURCE_DIR) / ".deps/axe-core/axe.min.js";
    if (!std::filesystem::exists(axe)) GTEST_SKIP() << "axe-core is missing: scripts/setup fetches it";
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    platform::PdfCanvas canvas(595.0, 842.0);
    canvas.beginPage();
    canvas.textLine("Lease", 72, 720, false, 12, {});
    canvas.beginPage();
    canvas.textLine("Rent", 72, 720, false, 12, {});
    canvas.beginPage();
    canvas.textLine("The rent is 900 euros.", 72, 720, false, 12, {});
    const auto pdf = canvas.finish();
    for (const auto& document : store.listDocuments(id, std::nullopt))
        writeFile(files.storedFileURL(document.id, document.filename), std::string(pdf.begin(), pdf.end()));
    for (const std::string language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        FakeChatServer::Reply slow =
            FakeChatServer::sse({"data: " + piece("Die Miete"), "data: " + piece(" betr\xC3\xA4gt"),
                                 "data: " + piece(" 900 Euro [1]."), "data: [DONE]"});
        slow.pauseBeforeEachPiece = std::chrono::milliseconds(800);
        model.setReply(slow);
        auto shown = scenario("axe", page("/web/contracts?lang=" + language), axe.string());
        ASSERT_FALSE(shown.contains("error")) << shown.dump();
        for (auto it = shown["findings"].begin(); it != shown["findings"].end(); ++it)
            EXPECT_EQ(it.value(), J::array()) << it.key() << ": " << it.value().dump(2);
        EXPECT_EQ(shown["findings"].size(), 8u);
        EXPECT_EQ(shown["busy"], J({{"thread", "true"}, {"live", WebChatSeite::texte(language).at("answering")}}));
        EXPECT_EQ(shown["busyAfter"], "false");
    }
}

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
