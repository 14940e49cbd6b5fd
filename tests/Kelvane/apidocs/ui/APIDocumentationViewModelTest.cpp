/*
 * Checks the documentation window's view model on its own: which settings it reads and writes, how
 * it loads a store's entries, what its runners send and show, and how long its feedback lasts.
 * Most tests prepare settings and stores, create the model with make(), act on it and then drain
 * the fixture's executors until the state has caught up. Where the wire matters, a recording
 * server takes the place of the program's own by having its port written into the settings. Tests
 * about late results hold the fixture's gate and open it after the state has moved on.
 */
#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/ui/FileChooser.h"
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"
#include "tests/support/RoutedServer.h"

#include <regex>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;
using namespace std::chrono_literals;
using K = SettingsKeys;

namespace {

const std::string storeA = "00000000-0000-4000-8000-00000000000A";
const std::string storeB = "00000000-0000-4000-8000-00000000000B";

struct ViewModel : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    // Creation is left to each test, so settings the model reads while being built can be written
    // beforehand.
    void make() { model = std::make_unique<APIDocumentationViewModel>(services()); }
    // Held calls are let go and their results drained while the model still exists. It is then
    // dropped ahead of the base, whose members its services refer to.
    ~ViewModel() override {
        release();
        settle();
        model.reset();
    }
    std::string stored(std::string_view key) {
        const auto value = settings.persisted(key);
        return value && value->is_string() ? value->get<std::string>() : std::string("<none>");
    }
    //! The server answers on a free port with the given key.
    void runServer(RoutedServer& recorder) {
        // The model takes its address from this port setting, so its requests reach the recorder
        // while the program's own server stays off.
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
    }
};

TEST_F(ViewModel, SectionsReadAndWriteTheSettingEveryTime) {
    make();
    for (const auto section : Pages::allSections()) EXPECT_TRUE(model->bereichOffen(section));
    // Empty and repeated names in the list are tolerated when reading. The next write tidies them:
    // opening a section that was already open leaves "admin" here.
    settings.set("apiDocsCollapsedSections", ",admin,,admin,");
    EXPECT_FALSE(model->bereichOffen(Bereich::admin));
    EXPECT_TRUE(model->bereichOffen(Bereich::ai));
    model->setBereichOffen(Bereich::ai, true);
    EXPECT_EQ(stored("apiDocsCollapsedSections"), "admin");
    // "zeta" is no known section, yet it stays in the setting when "ai" is taken out.
    settings.set("apiDocsCollapsedSections", "zeta,ai");
    model->setSelection(Endpoint::ask);
    EXPECT_TRUE(model->bereichOffen(Bereich::ai)) << "selecting a page of a collapsed section opens it";
    EXPECT_EQ(stored("apiDocsCollapsedSections"), "zeta");
}

TEST_F(ViewModel, ShowingFillsKeysAndStartsOnlyAnEnabledStoppedServer) {
    make();
    model->appeared();
    settle();
    EXPECT_TRUE(model->state().selectedProjectId.empty());
    // Both forms end in 48 lower-case hex digits, that is 24 bytes; the prefix tells an admin key
    // from an ordinary one.
    const std::regex apiForm("kelvane-[0-9a-f]{48}");
    const std::regex adminForm("kelvane-admin-[0-9a-f]{48}");
    EXPECT_TRUE(std::regex_match(settings.secret(K::apiServerKey).value_or(""), apiForm));
    EXPECT_TRUE(std::regex_match(settings.secret(K::apiServerAdminKey).value_or(""), adminForm));
    EXPECT_FALSE(settings.persisted(K::apiServerKey)) << "keys stay out of the settings file";
    EXPECT_FALSE(settings.persisted(K::apiServerAdminKey));
    EXPECT_EQ(model->state().apiKey, settings.secret(K::apiServerKey));
    EXPECT_FALSE(server->isRunning()) << "a server switched off is not started";

    // Stores arriving later are not chosen.
    addStore(storeA, "Office");
    settle();
    EXPECT_TRUE(model->state().selectedProjectId.empty());
    EXPECT_EQ(model->state().selectedProjectName(), "Office");

    // Enabled but stopped: started once, on a port nobody uses.
    RoutedServer probe;
    const int port = probe.port();
    settings.set(K::apiServerPort, port + 0);
    settings.set(K::apiServerEnabled, true);
    int changes = 0;
    ScopedConnection counter(server->statusChanged, [&] { ++changes; });
    const std::string before = server->statusText();
    model->appeared();
    settle();
    // Asks for a changed status and not for a running server, so the test holds whatever comes of
    // the start attempt.
    EXPECT_NE(server->statusText(), before);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(model->state().selectedProjectId, storeA) << "the first store, since none was chosen";
}

// A secret store that refuses the generated keys: none is shown as made, the status row says
// why, and a store that takes them again clears the sentence.
TEST_F(ViewModel, KeysTheSecretStoreRefusesAreShownMissingWithTheReason) {
    // A directory where the secrets file belongs makes every write of a key fail, which stands for
    // a store that refuses them.
    const auto secrets = home.path() / "secrets.json";
    std::filesystem::create_directory(secrets);
    make();
    model->appeared();
    settle();
    EXPECT_EQ(model->state().keyNotKept, std::string(SettingsStore::secretNotKeptSentence));
    EXPECT_EQ(model->state().apiKey, "");
    EXPECT_EQ(model->state().adminKey, "");
    // Enabling the server tries the keys again, and the reason must survive that second refusal.
    model->enableServer();
    settle();
    EXPECT_EQ(model->state().keyNotKept, std::string(SettingsStore::secretNotKeptSentence));
    std::filesystem::remove(secrets);
    // With the directory gone the file can be written, so showing the window once more makes the
    // keys and clears the reason.
    model->appeared();
    settle();
    EXPECT_FALSE(model->state().keyNotKept);
    EXPECT_FALSE(model->state().apiKey.empty());
}

TEST_F(ViewModel, APageChangeClearsTheReplyAndKeepsTheDrafts) {
    make();
    model->setDraft("questionDraft", "why?");
    model->mutableState().responseText = "old";
    model->mutableState().copiedCardId = "ping";
    model->setSelection(Endpoint::ping);
    EXPECT_FALSE(model->state().responseText);
    EXPECT_EQ(model->state().questionDraft, "why?");
    // The copied mark belongs to its own timed reset, so a page change leaves it alone.
    EXPECT_EQ(model->state().copiedCardId, "ping");
    model->setSelection(Endpoint::ask);
    EXPECT_EQ(model->state().questionDraft, "why?");
    model->setDraft("draftSuggestions", "3");
    EXPECT_EQ(model->state().draftSuggestions, 3);
    // Text with a valid number at its start is refused as a whole, and the earlier 3 stays rather
    // than being parsed again from "3x".
    model->setDraft("draftSuggestions", "3x");
    EXPECT_EQ(model->state().draftSuggestions, 3) << "only a whole number";
}

TEST_F(ViewModel, StoreChoiceAndItsEntries) {
    make();
    model->appeared();
    settle();
    EXPECT_EQ(listings, 0) << "no store, no load";
    // "General" is the name shown when there is no store to take one from.
    EXPECT_EQ(model->state().selectedProjectName(), "General");

    addStore(storeA, "Office");
    addStore(storeB, "Office");
    addDocument("d-old", storeA, KBSourceType::document, 1);
    addDocument("d-mid", storeA, KBSourceType::document, 2);
    addDocument("d-new", storeA, KBSourceType::document, 3);
    addDocument("q-b", storeB, KBSourceType::qa, 1);
    model->setSelectedProjectId(storeA);
    ASSERT_TRUE(until([&] { return model->state().docsInProject.size() == 3; }));
    // The newest entry, added at minute 3, comes first, and the first entry becomes the choice for
    // deletion. An empty list gives an empty choice, as the questions of this store show.
    EXPECT_EQ(model->state().docsInProject.front().id, "d-new");
    EXPECT_TRUE(model->state().qaInProject.empty());
    EXPECT_EQ(model->state().deleteDocSelection, "d-new");
    EXPECT_EQ(model->state().deleteQASelection, "");

    model->setSelectedProjectId(storeB);
    EXPECT_EQ(model->state().selectedProjectName(), "Office");
    ASSERT_TRUE(until([&] { return model->state().qaInProject.size() == 1; }));
    EXPECT_TRUE(model->state().docsInProject.empty());
    EXPECT_EQ(model->state().deleteQASelection, "q-b");

    // A kept choice stays when still listed.
    model->setSelectedProjectId(storeA);
    ASSERT_TRUE(until([&] { return model->state().docsInProject.size() == 3; }));
    // A choice that is not the first entry, so a reload that fell back to the front of the list
    // would show up as "d-new".
    model->mutableState().deleteDocSelection = "d-mid";
    model->loadProjectEntries();
    settle();
    EXPECT_EQ(model->state().deleteDocSelection, "d-mid");
}

// The listing for the first store is stuck at the gate while the second store's arrives. Once let
// go, the old result must be recognised as belonging to a store no longer selected and be dropped.
TEST_F(ViewModel, AHeldLoadForTheOldStoreLeavesTheNewStoresLists) {
    make();
    addStore(storeA, "A");
    addStore(storeB, "B");
    addDocument("da", storeA, KBSourceType::document, 1);
    addDocument("db", storeB, KBSourceType::document, 1);
    hold(storeA);
    model->setSelectedProjectId(storeA);
    model->setSelectedProjectId(storeB);
    ASSERT_TRUE(until([&] { return model->state().docsInProject.size() == 1; }));
    EXPECT_EQ(model->state().docsInProject.front().id, "db");
    release();
    settle();
    // There is no state to wait for when nothing should change, so the late result gets two rounds
    // to arrive before the lists are compared again.
    settle();
    ASSERT_EQ(model->state().docsInProject.size(), 1u);
    EXPECT_EQ(model->state().docsInProject.front().id, "db");
    EXPECT_EQ(model->state().deleteDocSelection, "db");
}

TEST_F(ViewModel, HeaderModeAssistantAndEnableServer) {
    // The mode is compared exactly: "FileMaker" is kept as read but is not "filemaker", so the
    // mode counts as off.
    settings.set("apiDocsExampleMode", "FileMaker");
    make();
    EXPECT_EQ(model->state().exampleMode, "FileMaker");
    EXPECT_FALSE(model->state().fileMakerMode());
    std::vector<bool> shown;
    QObject::connect(model.get(), &APIDocumentationViewModel::assistantShownChanged,
                     [&](bool value) { shown.push_back(value); });
    model->setAssistantShown(false);
    EXPECT_EQ(shown, std::vector<bool>{false});
    EXPECT_FALSE(settings.boolValue("apiDocsAssistantShown"));

    EXPECT_TRUE(settings.setSecret(K::apiServerKey, "present"));
    // An empty key is treated like a missing one and replaced, while the one already present must
    // stay as it is.
    EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, ""));
    RoutedServer probe;
    settings.set(K::apiServerPort, probe.port() + 0);
    model->enableServer();
    settle();
    EXPECT_EQ(settings.secret(K::apiServerKey), "present");
    EXPECT_TRUE(settings.secret(K::apiServerAdminKey).value_or("").starts_with("kelvane-admin-"));
    EXPECT_TRUE(settings.boolValue(K::apiServerEnabled));
    EXPECT_TRUE(model->state().serverEnabled);
    EXPECT_EQ(model->state().adminKey, settings.secret(K::apiServerAdminKey));
}

// Picks the four headers under test from a raw request, in the order they were sent. The search
// begins at the first line break, which skips the request line: from "GET /ping HTTP/1.1", "Host:
// h" and "X-API-Key: k" it returns the last alone. Names are matched with their case.
std::vector<std::string> headerLines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t from = head.find("\r\n");
    while (from != std::string::npos) {
        const auto next = head.find("\r\n", from + 2);
        const auto line = head.substr(from + 2, next == std::string::npos ? std::string::npos : next - from - 2);
        if (line.starts_with("Authorization") || line.starts_with("X-API-Key") || line.starts_with("Content-Type") ||
            line.starts_with("Content-Length"))
            lines.push_back(line);
        from = next;
    }
    return lines;
}

TEST_F(ViewModel, RunnersSendBothKeyHeadersAndShowAnyReply) {
    RoutedServer recorder;
    recorder.route("/ping", RoutedServer::reply(200, "{\"status\":\"ok\",\"path\":\"/ping\"}"));
    recorder.route("/ask", RoutedServer::reply(401, "{\"error\":\"Unauthorized\"}"));
    recorder.route("/list", RoutedServer::reply(200, "[1, 2,  3]"));
    runServer(recorder);
    // With an empty key both key headers still go out, as "Authorization: Bearer " with its
    // trailing space and "X-API-Key:" with nothing after it.
    EXPECT_TRUE(settings.setSecret(K::apiServerKey, ""));
    make();

    model->runGET("/ping", model->state().apiKey);
    // The flag is up and the old reply gone as soon as runGET returns, before anything has been
    // drained.
    EXPECT_TRUE(model->state().isRunning);
    EXPECT_FALSE(model->state().responseText);
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    // An object is laid out with two spaces and its keys sorted, so "path" comes before "status"
    // although the server sent them the other way round.
    EXPECT_EQ(model->state().responseText, "{\n  \"path\": \"/ping\",\n  \"status\": \"ok\"\n}");
    ASSERT_EQ(recorder.requests().size(), 1u);
    EXPECT_TRUE(recorder.requests()[0].starts_with("GET /ping HTTP/1.1\r\n"));
    EXPECT_EQ(headerLines(recorder.requests()[0]),
              (std::vector<std::string>{"Authorization: Bearer ", "X-API-Key:", "Content-Type: application/json"}));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().timeout, std::chrono::milliseconds(300'000));

    model->runJSONPost("/ask", "k", nlohmann::json{{"question", "x"}});
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    // An error status is no failure of the run; the server's body is shown just like a successful
    // one.
    EXPECT_EQ(model->state().responseText, "{\n  \"error\": \"Unauthorized\"\n}");
    const std::string compact = nlohmann::json{{"question", "x"}}.dump();
    EXPECT_EQ(headerLines(recorder.requests()[1]),
              (std::vector<std::string>{"Authorization: Bearer k", "X-API-Key: k", "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(compact.size())}));
    EXPECT_EQ(sent.back().body, compact);

    model->runGET("/list", "k");
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    // An array is shown exactly as received, down to the double space before the 3.
    EXPECT_EQ(model->state().responseText, "[1, 2,  3]");

    // An unserialisable body goes out without one.
    model->runJSONPost("/ask", "k", nlohmann::json{{"bad", "\xff"}});
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    EXPECT_EQ(sent.back().body, "");
}

TEST_F(ViewModel, RunnerPathsAreEncodedOnce) {
    RoutedServer recorder;
    runServer(recorder);
    make();
    // The space is encoded by the runner itself. The next two calls bring parts that are already
    // encoded, and "%2F" must not turn into "%252F" on the way.
    model->runGET("/admin/documents?project=A B", "k");
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    model->runGET("/admin/documents/" + ExampleText::pathSegment("a/b") + "/tags", "k");
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    model->runGET("/admin/search?q=" + ExampleText::queryValue("x&y=100%"), "k");
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    EXPECT_EQ(recorder.targets(),
              (std::vector<std::string>{"/admin/documents?project=A%20B", "/admin/documents/a%2Fb/tags",
                                        "/admin/search?q=x%26y%3D100%25"}));
    EXPECT_EQ(model->state().responseText, "not found");
}

TEST_F(ViewModel, ATransportFailureAndALateReplyLand) {
    RoutedServer recorder;
    recorder.route("/ping", RoutedServer::reply(200, "{}"));
    runServer(recorder);
    make();
    // Keeps the request at the gate, so the page change below certainly happens before the reply.
    holdRequests = true;
    model->runGET("/ping", "k");
    model->setSelection(Endpoint::ask);
    EXPECT_TRUE(model->state().isRunning);
    release();
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    EXPECT_EQ(model->state().responseText, "{}") << "a reply after a page change still shows";

    // A server is opened just to learn a free port and then closed, so the next request finds
    // nobody listening there.
    auto closed = std::make_unique<RoutedServer>();
    settings.set(K::apiServerPort, closed->port());
    closed.reset();
    settle();
    model->runGET("/ping", "k");
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    ASSERT_TRUE(model->state().responseText);
    EXPECT_FALSE(model->state().responseText->empty()) << "the transport error's text";
    // Without a brace the text can't be a JSON object, so the failure is shown as a plain
    // sentence.
    EXPECT_EQ(model->state().responseText->find('{'), std::string::npos);
}

// A copied mark lasts 1500 ms on the fixture's clock. Card a is copied at 0 and b at 1000, so a's
// reset falls due at 1500 and finds b's id, which it leaves. The reset of b is due at 2500, hence
// the last steps to 2499 and then 2500.
TEST_F(ViewModel, CopyFeedbackWithADrivenClock) {
    make();
    DocCard a{"a", Method::get, "", "curl -H \"X: y\" http://h/x", FMScriptSnippet::Example{"steps", "<xml/>"}, {}};
    DocCard b = a;
    b.id = "b";

    model->copyExample(a);
    EXPECT_EQ(clipboard.text, CurlFormat::mehrzeilig(a.curl));
    EXPECT_TRUE(clipboard.data.empty()) << "curl mode writes only the laid-out text";
    advance(1000ms);
    model->copyExample(b);
    EXPECT_EQ(model->state().copiedCardId, "b");
    advance(500ms);
    EXPECT_EQ(model->state().copiedCardId, "b") << "A's reset leaves B";
    advance(999ms);
    EXPECT_EQ(model->state().copiedCardId, "b");
    advance(1ms);
    EXPECT_FALSE(model->state().copiedCardId);

    // One card twice: the first reset ends the feedback.
    model->copyExample(a);
    advance(1000ms);
    model->copyExample(a);
    // The first copy's reset is due now and compares card ids alone, so it clears the mark
    // although the second copy is just 500 ms old.
    advance(500ms);
    EXPECT_FALSE(model->state().copiedCardId);

    // Two cards of one id share it.
    DocCard twin = a;
    model->copyExample(twin);
    EXPECT_EQ(model->state().copiedCardId, a.id);
    // Lets the resets still outstanding run out, so none of them can clear a mark set by the
    // copies that follow.
    advance(1500ms);

    // FileMaker mode: three types and the text; a refused write still shows "Copied".
    model->setExampleMode("filemaker");
    model->copyExample(a);
    EXPECT_EQ(clipboard.text, "steps");
    EXPECT_EQ(clipboard.data.size(), 3u);
    EXPECT_EQ(clipboard.data.at("com.apple.ostype:XMSS"), "<xml/>");
    clipboard.refuse = true;
    model->copyExample(b);
    EXPECT_EQ(model->state().copiedCardId, "b");
}

TEST_F(ViewModel, OneParameterHelpAtATime) {
    make();
    model->toggleParameterHilfe("a");
    model->toggleParameterHilfe("b");
    EXPECT_EQ(model->state().parameterHilfe, "b") << "B opens while A closes";
    // A help window may report its closing after another has opened, so a dismissal counts only if
    // it names the one that is open.
    model->parameterHilfeDismissed("a");
    EXPECT_EQ(model->state().parameterHilfe, "b") << "a late dismissal of A leaves B";
    model->toggleParameterHilfe("b");
    EXPECT_FALSE(model->state().parameterHilfe) << "one button twice";
    model->toggleParameterHilfe("b");
    model->parameterHilfeDismissed("b");
    EXPECT_FALSE(model->state().parameterHilfe);
}

TEST_F(ViewModel, ThePingCardAndItsRun) {
    RoutedServer recorder;
    recorder.route("/ping", RoutedServer::reply(200, "{\"status\":\"ok\"}"));
    runServer(recorder);
    // The cards come from a registry, which has to be filled before the model is asked for them.
    registerBuiltInCards();
    make();
    model->setSelection(Endpoint::ping);
    auto cards = model->cards();
    ASSERT_EQ(cards.size(), 1u);
    const DocCard& card = cards[0];
    EXPECT_EQ(card.id, "ping");
    EXPECT_EQ(card.method, Method::get);
    EXPECT_EQ(card.curl, "curl http://localhost:" + std::to_string(recorder.port()) + "/ping");
    EXPECT_EQ(DocCards::exampleText(card, "curl"), card.curl);
    // The curl line for this page carries no key while the FileMaker steps do; as a GET has no
    // body, those steps have no $json either.
    EXPECT_NE(card.fm.displayText.find("Bearer key-1"), std::string::npos);
    EXPECT_EQ(card.fm.displayText.find("$json"), std::string::npos);
    ASSERT_EQ(card.controls.size(), 1u);
    EXPECT_EQ(card.controls[0].kind, ControlKind::runButton);
    EXPECT_FALSE(card.controls[0].enabled) << "the server is stopped";

    // Keys come from the context, so examples can name placeholders.
    ExampleContext placeholders = model->kontext();
    placeholders.apiKey = "<key>";
    EXPECT_NE(DocCards::build(Endpoint::ping, model->state(), placeholders)[0].fm.displayText.find("Bearer <key>"),
              std::string::npos);

    // trigger() runs the action although the button is disabled: the recorder answers on the port
    // while the program's own server is stopped.
    model->trigger(card.controls[0].actionId);
    ASSERT_TRUE(until([&] { return !model->state().isRunning; }));
    EXPECT_EQ(model->state().responseText, "{\n  \"status\": \"ok\"\n}");
    EXPECT_EQ(headerLines(recorder.requests().back())[0], "Authorization: Bearer key-1");
}

}  // namespace

namespace {

TEST_F(ViewModel, FileChoicesGoThroughTheChooser) {
    make();
    FileChooser::Script script;
    // The scripted answers are used up in order, one for each call: first the path, then a
    // cancelled dialog, which comes back as no value.
    script.answer({"/tmp/scan.pdf"}).cancel();
    EXPECT_EQ(model->chooseFile("Choose", {"PDF (*.pdf)"}), std::filesystem::path("/tmp/scan.pdf"));
    EXPECT_FALSE(model->chooseFile("Choose", {}));
}

}  // namespace
