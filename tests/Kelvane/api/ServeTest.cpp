// The headless host as a user runs it: `kelvane keys`, then `kelvane serve` until
// SIGTERM.
#include "tests/Kelvane/api/RawClient.h"
#include "tests/Kelvane/api/ServeProcess.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempHome.h"
#include "tests/support/BadModelReplies.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/pdf/PdfDocument.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;

TEST(Serve, KeysThenServeUntilSIGTERM) {
    TempHome home;
    auto keysOut = home.path() / "keys.txt";
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, keysOut)), 0);
    std::string keys = readFile(keysOut);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(keys, match,
                                  std::regex("API key: +(kelvane-[0-9a-f]{48})\nAdmin key: +"
                                             "kelvane-admin-[0-9a-f]{48}\n")))
        << keys;
    std::string apiKey = match[1];
    // Asking again shows the same keys.
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, keysOut)), 0);
    EXPECT_EQ(readFile(keysOut), keys);

    // A window session stored by an earlier run with the window, and preview copies a
    // vault left: the headless quit keeps the one and removes the others.
    auto settingsFile = home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json";
    auto stored = std::filesystem::exists(settingsFile) ? nlohmann::json::parse(readFile(settingsFile))
                                                        : nlohmann::json::object();
    stored["mainWindowSession.v1"] = R"([{"target":{"id":"W1"}}])";
    writeFile(settingsFile, stored.dump());
    auto previews = home.path() / "runtime" / "kelvane-private";
    writeFile(previews / "Kelvane-VaultPreview" / "contract.pdf", "plain");
    writeFile(previews / "Kelvane-VersionPreview" / "v1" / "contract.pdf", "plain");

    const auto served = serveProgram(home.path() / "serve.txt", apiKey);
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;
    const std::uint16_t port = served->port;
    const Response health = roundTrip(port, "GET /health HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\n\r\n");
    EXPECT_EQ(health.status, 200);
    EXPECT_NE(health.body.find("\"version\""), std::string::npos) << health.body;

    // While it runs, later starts find it through its socket; once it has ended, the
    // socket is gone.
    const auto sockets = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            if (entry.path().extension() == ".sock") found.push_back(entry.path());
        return found;
    };
    for (int i = 0; i < 1500 && sockets().empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sockets().size(), 1u);
    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0);
    EXPECT_TRUE(sockets().empty()) << sockets().front();
    EXPECT_EQ(readFile(home.path() / "serve.txt"),
              "Running at http://localhost:" + std::to_string(port) + "/process\n");
    RawClient after(port);
    EXPECT_FALSE(after.connected());

    // The launch wrote its lines, and the held quit its line last, flushed before the exit.
    std::optional<std::filesystem::path> appLog;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "app.log") appLog = entry.path();
    ASSERT_TRUE(appLog);
    std::string logText = readFile(*appLog);
    EXPECT_NE(logText.find("Kelvane started. Log file: " + appLog->string()), std::string::npos) << logText;
    EXPECT_NE(logText.find("Documents removed from the desktop search – Kelvane no longer offers desktop search."),
              std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile)).value("mainWindowSession.v1", ""),
              R"([{"target":{"id":"W1"}}])");
    EXPECT_FALSE(std::filesystem::exists(previews / "Kelvane-VaultPreview"));
    EXPECT_FALSE(std::filesystem::exists(previews / "Kelvane-VersionPreview"));
    std::string lastLine = logText.substr(logText.rfind('\n', logText.size() - 2) + 1);
    // No model is on disk here, so none is loaded.
    EXPECT_NE(lastLine.find("Quitting – no local model loaded."), std::string::npos) << lastLine;

    // The database was opened, and the checkpoint on the way out left its -wal empty.
    std::optional<std::filesystem::path> database;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "KnowledgeBase.sqlite") database = entry.path();
    ASSERT_TRUE(database) << "no database below " << home.path();
    auto wal = std::filesystem::path(database->string() + "-wal");
    if (std::filesystem::exists(wal)) {
        EXPECT_EQ(std::filesystem::file_size(wal), 0u);
    }
}

// Runs the program to its end with standard output and error in files.
struct Run {
    int status = -1;
    std::string out, err;
};
Run runProgram(std::vector<std::string> args, const std::filesystem::path& folder, const std::string& cwd = "/") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto out = folder / "run-out.txt", err = folder / "run-err.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    std::string program = KELVANE_PROGRAM;
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    Run run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) run.status = exitStatus(pid);
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

std::filesystem::path findFile(const std::filesystem::path& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

// What the launch leaves for later: a document an import registered and stored, but that the
// program was killed before it read, is read by the next `serve`; a document in Chinese script
// is read again once, with the current chunking, and the database remembers that it was.
TEST(Serve, TheLaunchReadsWhatAKilledRunLeftAndRereadsNonLatinDocumentsOnce) {
    TempHome home;
    const std::string project = "A0000000-0000-4000-8000-000000000001";
    const std::string unread = "D0000000-0000-4000-8000-000000000001";
    const std::string chinese = "D0000000-0000-4000-8000-000000000002";
    // The store and the stored files of this test's own data folder: the shared ones may
    // have been opened for another folder by an earlier test of this program.
    KnowledgeBaseStore store;
    StoredFiles files(
        StoredFiles::Environment{KnowledgeBaseStore::dataDirectory() / std::string(StoredFiles::folderName), &store,
                                 nullptr, nullptr, std::nullopt});
    {
        // A first run imports and is killed: the rows and the stored copies are there, the
        // sections of the first document are not.
        store.createProject(project, kelvane::testing::storeName("Household"));
        const std::string text = "The boiler was serviced on the third of March; the next service is due in spring.";
        // Registered before its reading, as an import does.
        store.addDocument(unread, project, kelvane::testing::storedName("boiler.txt"), KBSourceType::document,
                          std::int64_t(text.size()), "", "h1", std::nullopt, std::chrono::system_clock::now(), true);
        writeFile(files.storedFileURL(unread, "boiler.txt"), text);
        const std::string reread = "家用锅炉的保养记录。三月三日完成了保养，下次保养在春天。";
        store.addDocument(chinese, project, kelvane::testing::storedName("guolu.txt"), KBSourceType::document,
                          std::int64_t(reread.size()), "", "h2", std::nullopt, std::chrono::system_clock::now());
        writeFile(files.storedFileURL(chinese, "guolu.txt"), reread);
        // Long enough for the analysis to be asked about it, so the launch counts it.
        std::string earlier;
        for (int i = 0; i < 11; ++i) earlier += "旧的分段：锅炉。";
        store.insertChunks(chinese, project, {{0, std::nullopt, earlier, {}}}, {std::nullopt});
        ASSERT_FALSE(store.istNeuEinlesenErledigt());
    }

    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    // The analysis after the reading asks for the default model, which is not on disk: the
    // model hub is a closed local port, so nothing goes out or waits.
    const char* hub = std::getenv("HF_ENDPOINT");
    const std::optional<std::string> previousHub = hub ? std::optional<std::string>(hub) : std::nullopt;
    ::setenv("HF_ENDPOINT", ("http://127.0.0.1:" + std::to_string(freePort())).c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    const auto served = serveProgram(home.path() / "serve.txt", keyIn(home.path() / "keys.txt", "API key"));
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;
    auto chunksOf = [&](const std::string& id) {
        for (const auto& document : store.listDocuments(project, std::nullopt))
            if (document.id == id) return document.chunkCount;
        return std::int64_t(-1);
    };
    auto chineseText = [&] {
        std::string text;
        for (const auto& chunk : store.allChunks(chinese)) text += chunk.text;
        return text;
    };
    std::optional<std::chrono::steady_clock::duration> read, reread;
    // The re-reading follows the reading; on a loaded machine it can take well over a minute.
    while (std::chrono::steady_clock::now() - started < 150s && !(read && reread)) {
        std::this_thread::sleep_for(250ms);
        if (!read && chunksOf(unread) > 0) read = std::chrono::steady_clock::now() - started;
        if (!reread && store.istNeuEinlesenErledigt()) reread = std::chrono::steady_clock::now() - started;
    }
    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0);
    if (previousHub)
        ::setenv("HF_ENDPOINT", previousHub->c_str(), 1);
    else
        ::unsetenv("HF_ENDPOINT");
    ASSERT_TRUE(read) << "the unread document has no sections";
    EXPECT_LT(*read, 30s);
    EXPECT_GE(*read, 8s);
    ASSERT_TRUE(reread) << "the re-reading left no marker";
    EXPECT_NE(chineseText().find("家用锅炉的保养记录"), std::string::npos) << chineseText();
    EXPECT_EQ(chineseText().find("旧的分段"), std::string::npos);
    std::string logText = readFile(findFile(home.path(), "app.log"));
    EXPECT_NE(logText.find("Resuming after restart: 1 document to index, 1 to analyse."), std::string::npos) << logText;
}

TEST(Serve, OneProgramPerDataFolderTakesWhatLaterStartsHandOver) {
    TempHome home;
    std::filesystem::create_directories(home.path() / "elsewhere");
    for (const char* name : {"a.PDF", "b.pdf", "c.pdf", "x.KELVANE", "a.pdf"})
        writeFile(home.path() / "elsewhere" / name, "");
    const auto noPrimary = [&] {
        // Without a display; with one, the start would open the window itself.
        ScopedEnvironment display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", ""), platform("QT_QPA_PLATFORM", "");
        return runProgram({"a.pdf"}, home.path(), (home.path() / "elsewhere").string());
    }();
    EXPECT_EQ(noPrimary.status, 1);
    EXPECT_EQ(noPrimary.err, "Kelvane is not running for this data folder; start it first.\n");

    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    const auto served = serveProgram(home.path() / "serve.txt", keyIn(home.path() / "keys.txt", "API key"));
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;

    auto second = runProgram({"serve", "--port", std::to_string(freePort())}, home.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Kelvane is already running for this data folder.\n");
    auto empty = runProgram({}, home.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Kelvane is running without a window for this data folder.\n");
    auto files = runProgram({"a.PDF", "b.pdf", "c.pdf"}, home.path(), (home.path() / "elsewhere").string());
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.err, "");
    // Without a window a package is not imported, and the start that handed it over says so.
    auto package = runProgram({"x.KELVANE"}, home.path(), (home.path() / "elsewhere").string());
    EXPECT_EQ(package.status, 1);
    EXPECT_EQ(package.err,
              "“x.KELVANE” was not imported: importing a knowledge-store package needs the program's window.\n");
    // Another program's link never reaches it.
    auto link = runProgram({"https://example.org/y.pdf"}, home.path());
    EXPECT_EQ(link.status, 1);
    EXPECT_EQ(link.err,
              "Kelvane does not open the link “https://example.org/y.pdf”: it opens kelvane: links and files.\n");

    {
        // Another data folder has a program of its own.
        TempHome other;
        ScopedEnvironment display("DISPLAY", ""), wayland("WAYLAND_DISPLAY", ""), platform("QT_QPA_PLATFORM", "");
        auto alone = runProgram({"a.pdf"}, other.path(), (home.path() / "elsewhere").string());
        EXPECT_EQ(alone.status, 1);
    }

    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0);
    std::string logText = readFile(findFile(home.path(), "app.log"));
    EXPECT_NE(logText.find("“x.KELVANE” was not imported: importing a knowledge-store package needs the program's "
                           "window."),
              std::string::npos)
        << logText;
    EXPECT_NE(logText.find("3 files received via “Open with Kelvane”."), std::string::npos);
    // The private folder with the lock and socket is the user's alone.
    std::filesystem::path lock;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("instance-") && name.ends_with(".lock")) lock = entry.path();
    }
    ASSERT_FALSE(lock.empty());
    EXPECT_EQ(std::filesystem::status(lock.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(Serve, TheStoreVerbsAnswerHereOrInsideTheRunningProgram) {
    TempHome home;
    FakeChatServer model;
    model.setReply(FakeChatServer::json(
        200, nlohmann::json{{"choices",
                             {{{"message", {{"role", "assistant"}, {"content", "The stub's answer."}}},
                               {"finish_reason", "stop"}}}}}
                 .dump()));
    writeFile(
        home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
        nlohmann::json{{"llmProvider", "lmstudio"}, {"lmstudioURL", model.base()}, {"lmstudioModel", "stub"}}.dump());

    // Checked before any store is looked up: nothing is created.
    auto empty = runProgram({"ask", "  ", "\t"}, home.path());
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "The question is empty.\n");
    auto none = runProgram({"list-stores"}, home.path());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    auto unknown = runProgram({"ask", "--store", "Nope", "what?"}, home.path());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "No knowledge store with this id or name.\n");
    EXPECT_EQ(runProgram({"ask", "--store"}, home.path()).status, 2);
    EXPECT_EQ(runProgram({"list-stores", "extra"}, home.path()).status, 2);

    // Without a store the default one is made.
    runProgram({"ask", "anything?"}, home.path());
    EXPECT_EQ(runProgram({"list-stores"}, home.path()).out, "My First Project\n");

    // A store named like another store's id: the id wins.
    const std::string first = "A1000000-0000-4000-8000-000000000001", second = "B2000000-0000-4000-8000-000000000002";
    {
        KnowledgeBaseStore store;
        store.createProject(first, kelvane::testing::storeName("Matter Lindqvist"));
        store.createProject(second, kelvane::testing::storeName(first));
        store.addDocument("D1000000-0000-4000-8000-000000000001", first, kelvane::testing::storedName("lease.pdf"),
                          KBSourceType::document, 10, "", std::nullopt, std::nullopt, Date{});
        store.insertChunks("D1000000-0000-4000-8000-000000000001", first,
                           {{0, std::nullopt, "The lease of the Lindqvist mill ends in March.", {}}}, {});
    }
    EXPECT_EQ(runProgram({"list-stores"}, home.path()).out, "My First Project\nMatter Lindqvist\n" + first + "\n");
    // Two stores of one name: each is told with the id that picks it.
    const std::string twin = "C3000000-0000-4000-8000-000000000003";
    KnowledgeBaseStore().createProject(twin, kelvane::testing::storeName("Matter Lindqvist"));
    EXPECT_EQ(runProgram({"list-stores"}, home.path()).out,
              "My First Project\nMatter Lindqvist (" + first + ")\n" + first + "\nMatter Lindqvist (" + twin + ")\n");
    // Their name picks neither: the question would go to whichever is listed first.
    auto shared = runProgram({"ask", "--store", "Matter Lindqvist", "When does the lease end?"}, home.path());
    EXPECT_EQ(shared.status, 1);
    EXPECT_EQ(shared.err,
              "More than one knowledge store is named \u201CMatter Lindqvist\u201D: name the one meant by its id "
              "(kelvane list-stores shows them).\n");
    auto answered = runProgram({"ask", "--store", first, "When", "does", "the", "lease", "end?"}, home.path());
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, "The stub's answer.\n");
    ASSERT_FALSE(model.requests().empty());
    EXPECT_NE(model.requests().back().body.find("Lindqvist mill"), std::string::npos);
    EXPECT_NE(model.requests().back().body.find("When does the lease end?"), std::string::npos);

    auto types = runProgram({"list-types"}, home.path());
    EXPECT_EQ(types.status, 0);
    EXPECT_EQ(types.out.find("Other"), std::string::npos) << types.out;
    EXPECT_NE(types.out.find("Invoice\n"), std::string::npos);

    // With a program running for the folder, the verb runs inside it and its log says so.
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    const auto served = serveProgram(home.path() / "serve.txt", keyIn(home.path() / "keys.txt", "API key"));
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;
    std::size_t before = model.requests().size();
    auto insideShared = runProgram({"ask", "--store", "Matter Lindqvist", "When does the lease end?"}, home.path());
    EXPECT_EQ(insideShared.status, 1) << insideShared.out;
    auto inside = runProgram({"ask", "--store", first, "When does the lease end?"}, home.path());
    EXPECT_EQ(inside.out, "The stub's answer.\n") << inside.err;
    // The question was asked once; the program's own start may ask the model other things.
    const auto requests = model.requests();
    EXPECT_EQ(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const auto& r) { return r.body.find("When does the lease end?") != std::string::npos; }),
              1);
    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0);
    std::string logText = readFile(findFile(home.path(), "app.log"));
    auto quit = logText.find("Quitting – no local model loaded.");
    auto answeredInside = logText.rfind("Shortcut answered a question.");
    EXPECT_TRUE(quit != std::string::npos && answeredInside != std::string::npos && answeredInside < quit);
}

// TERM while every worker holds a question of a hundred times the keyword query's words, waiting on a
// model that takes the connection and never answers: the server quits cleanly, its clients are
// answered, and the quit is not held until its grace runs out.
TEST(Serve, TermEndsTheServerWhileTheLargestQuestionsWaitOnASilentModel) {
    TempHome home;
    const LoopbackSocket silent = openLoopbackSocket(64);  // listens, never accepts
    writeFile(home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
              nlohmann::json{{"llmProvider", "lmstudio"},
                             {"lmstudioURL", "http://127.0.0.1:" + std::to_string(silent.port)},
                             {"lmstudioModel", "stub"}}
                  .dump());
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    const std::string apiKey = keyIn(home.path() / "keys.txt", "API key");
    ASSERT_FALSE(apiKey.empty()) << readFile(home.path() / "keys.txt");
    {
        KnowledgeBaseStore store;
        const std::string id = "A1000000-0000-4000-8000-000000000001";
        store.createProject(id, kelvane::testing::storeName("Mill"));
        store.addDocument("D1000000-0000-4000-8000-000000000001", id, kelvane::testing::storedName("lease.txt"),
                          KBSourceType::document, 10, "", std::nullopt, std::nullopt, Date{});
        store.insertChunks("D1000000-0000-4000-8000-000000000001", id,
                           {{0, std::nullopt, "The lease of the Lindqvist mill ends in March.", {}}}, {});
    }
    const auto served = serveProgram(home.path() / "serve.txt", apiKey);
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;
    const std::uint16_t port = served->port;

    std::string question = "When does the lease of the mill end?";
    for (std::size_t i = 0; i < 100 * KnowledgeBaseStore::queryWordLimit; ++i) question += " w" + std::to_string(i);
    const std::string body = nlohmann::json{{"question", question}}.dump();
    const std::string request = "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    std::vector<int> statuses(8, 0);
    std::vector<std::thread> clients;
    for (auto& status : statuses) clients.emplace_back([&] { status = roundTrip(port, request).status; });
    // Long enough for the keyword step of every question; they then wait on the model.
    std::this_thread::sleep_for(2s);
    const auto termed = std::chrono::steady_clock::now();
    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0) << "a clean quit, not the watchdog's end";
    EXPECT_LT(std::chrono::steady_clock::now() - termed, 5s) << "the quit's grace ran out";
    for (auto& client : clients) client.join();
    for (const int status : statuses) EXPECT_EQ(status, 503) << "answered, as a quitting server answers";
    ::close(silent.fd);
}

TEST(Serve, AnalyzeReadsTheFileFromTheCallersFolderHereOrInsideTheRunningProgram) {
    TempHome home;
    writeFile(home.path() / "docs" / "scan.pdf", "%PDF-1.4");
    writeFile(home.path() / "docs" / "empty.pdf", "");
    writeFile(home.path() / "docs" / "notes.txt", "notes");
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"docs/scan.pdf", "The PDF could not be opened.\n"},
        {"docs/empty.pdf", "The file \u201Cdocs/empty.pdf\u201D is empty.\n"},
        {"docs/notes.txt",
         "Only PDF and image files are supported. For other files, send their text to the API's POST /extract, or "
         "import them into a knowledge store.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto run = runProgram({"analyze", c.file}, home.path(), home.path().string());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.error);
    }
    EXPECT_EQ(runProgram({"analyze"}, home.path()).status, 2);

    // Inside the running program the relative name still means the caller's folder.
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    const auto served = serveProgram(home.path() / "serve.txt", keyIn(home.path() / "keys.txt", "API key"));
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    const pid_t server = served->pid;
    auto inside = runProgram({"analyze", "docs/scan.pdf"}, home.path(), home.path().string());
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.err, "The PDF could not be opened.\n");
    ::kill(server, SIGTERM);
    EXPECT_EQ(exitStatus(server), 0);
    EXPECT_NE(readFile(findFile(home.path(), "app.log")).find("Shortcut: analyzing scan.pdf \u2026"),
              std::string::npos);
}

// `kelvane analyze` of a scan before or after a text page prints both pages' text, and the
// searchable PDF it includes has the scan's words in its text layer.
TEST(Serve, AnalyzeReadsAScanBesideATextPage) {
    TempHome home;
    FakeChatServer model;
    writeFile(
        home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
        nlohmann::json{{"llmProvider", "lmstudio"}, {"lmstudioURL", model.base()}, {"lmstudioModel", "stub"}}.dump());
    model.setReply(FakeChatServer::json(
        200,
        nlohmann::json{
            {"choices",
             {{{"message",
                {{"role", "assistant"}, {"content", R"({"date":"2024-03-01","type":"Invoice","details":"Bakery"})"}}},
               {"finish_reason", "stop"}}}}}
            .dump()));
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        const int scan = scanFirst ? 0 : 1;
        const auto pdf = textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst);
        writeFile(home.path() / "docs" / "mixed.pdf", std::string(pdf.begin(), pdf.end()));
        auto run = runProgram({"analyze", "docs/mixed.pdf", "--no-extract", "--include-data"}, home.path(),
                              home.path().string());
        ASSERT_EQ(run.status, 0) << run.err;
        const auto result = nlohmann::json::parse(run.out);
        const std::string text = result["text"];
        EXPECT_NE(text.find("ZEBRAFISH ORDER 9931"), std::string::npos) << text;
        EXPECT_NE(text.find("Invoice of the bakery"), std::string::npos) << text;
        const auto searchable = base64Decode(result["data"].get<std::string>());
        ASSERT_TRUE(searchable);
        auto document = platform::PdfDocument::open(*searchable);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 2);
        EXPECT_NE(document->pageText(scan).value_or("").find("ZEBRAFISH ORDER 9931"), std::string::npos);
    }
}

// `kelvane analyze` with a model that refuses or answers placeholders, in several languages:
// no name or type is proposed and the status says the reply was not used; a date in words is
// dropped, not a failure.
TEST(Serve, AnalyzeExitsNonZeroForAReplyItDidNotUse) {
    TempHome home;
    const auto pdf = testing::makePdf({testing::FixturePage{
        600, 60, 0, {testing::FixtureText{"Invoice 2024-03-05 from Hansen Lighting, total 120.00 EUR"}}}});
    writeFile(home.path() / "docs" / "in-d-none.pdf", std::string(pdf.begin(), pdf.end()));
    FakeChatServer model;
    writeFile(
        home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
        nlohmann::json{{"llmProvider", "lmstudio"}, {"lmstudioURL", model.base()}, {"lmstudioModel", "stub"}}.dump());
    const auto reply = [&](const nlohmann::json& info) {
        model.setReply(
            FakeChatServer::json(200, nlohmann::json{{"choices",
                                                      {{{"message", {{"role", "assistant"}, {"content", info.dump()}}},
                                                        {"finish_reason", "stop"}}}}}
                                          .dump()));
    };
    for (const auto& bad : testing::badReplyValues()) {
        if (bad.name.find("English") == std::string::npos && bad.name.find("German") == std::string::npos &&
            bad.name.find("French") == std::string::npos && bad.name.find("Russian") == std::string::npos &&
            bad.name != "bracketed OK" && bad.name != "N/A")
            continue;
        SCOPED_TRACE(bad.name);
        reply({{"date", bad.value}, {"type", bad.value}, {"details", bad.value}});
        auto run = runProgram({"analyze", "docs/in-d-none.pdf", "--no-extract"}, home.path(), home.path().string());
        EXPECT_EQ(run.status, 1) << run.out;
        const std::string expected =
            bad.refusal ? ModelReplyError::refusal().what() : ModelReplyError::noValue().what();
        // Its one line first: a sanitizer tree adds its own report after it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), expected + "\n") << run.err;
        const auto result = nlohmann::json::parse(run.out);
        EXPECT_FALSE(result.contains("filename"));
        EXPECT_FALSE(result.contains("documentType"));
        EXPECT_EQ(result["modelUnavailable"], expected);
    }
    // Replies that were no answer at all: the status says so as well.
    const std::vector<std::pair<std::string, FakeChatServer::Reply>> unused = {
        {"empty",
         FakeChatServer::json(
             200, nlohmann::json{{"choices",
                                  {{{"message", {{"role", "assistant"}, {"content", ""}}}, {"finish_reason", "stop"}}}}}
                      .dump())},
        {"500", FakeChatServer::json(500, R"({"error":{"message":"model crashed"}})")},
        {"429", FakeChatServer::json(429, R"({"error":{"message":"slow down"}})")},
        {"not JSON", FakeChatServer::json(200, "<html>gateway</html>")},
    };
    for (const auto& [name, answer] : unused) {
        SCOPED_TRACE(name);
        model.setReply(answer);
        auto run = runProgram({"analyze", "docs/in-d-none.pdf", "--no-extract"}, home.path(), home.path().string());
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const auto result = nlohmann::json::parse(run.out);
        EXPECT_FALSE(result.contains("filename"));
        EXPECT_TRUE(result.contains("modelUnavailable"));
    }
    reply({{"date", "March 2024"}, {"type", "Invoice"}, {"details", "Hansen Lighting"}});
    auto named = runProgram({"analyze", "docs/in-d-none.pdf", "--no-extract"}, home.path(), home.path().string());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(nlohmann::json::parse(named.out)["filename"], "Invoice - Hansen Lighting.pdf");
}

// A port found free can be taken by another process before the server binds it: the tests'
// start goes on to another port instead of waiting on one where nothing of ours answers.
TEST(Serve, AStartWhosePortWasTakenMeanwhileGoesToAnother) {
    TempHome home;
    ASSERT_EQ(exitStatus(spawnProgram({"keys"}, home.path() / "keys.txt")), 0);
    const std::string key = keyIn(home.path() / "keys.txt", "API key");
    const LoopbackSocket taken = openLoopbackSocket(0);
    const auto served = serveOnAFreePort(
        [&](std::uint16_t port) {
            return spawnProgram({"serve", "--port", std::to_string(port)}, home.path() / "serve.txt");
        },
        [&](std::uint16_t port) {
            return roundTrip(port, "GET /health HTTP/1.1\r\nX-API-Key: " + key + "\r\n\r\n").status == 200;
        },
        taken.port);
    ::close(taken.fd);
    ASSERT_TRUE(served) << readFile(home.path() / "serve.txt");
    EXPECT_NE(served->port, taken.port);
    ::kill(served->pid, SIGTERM);
    EXPECT_EQ(exitStatus(served->pid), 0);
}

TEST(Serve, RefusedStartExitsWithTheReason) {
    TempHome home;
    // No key was ever generated: the server refuses to start.
    pid_t server = spawnProgram({"serve", "--port", "2000"}, home.path() / "serve.txt");
    EXPECT_EQ(exitStatus(server), 1);
}

}  // namespace
}  // namespace kelvane
