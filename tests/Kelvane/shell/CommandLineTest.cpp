// The program's command line as a user meets it in a terminal: what each use prints on which
// stream and with which status, with no program running for the data folder.
#include "tests/support/PeakMemory.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {
namespace {

enum class Stream { out, err };

struct Case {
    std::vector<std::string> arguments;
    int status;
    Stream stream;
    // The whole of that stream, as a regular expression; the other one stays empty.
    std::string text;
};

TEST(CommandLine, EachUseAnswersOnItsStreamWithItsStatus) {
    TempHome home;
    writeFile(home.path() / "docs" / "scan.pdf", "%PDF-1.4");
    const std::string docs = (home.path() / "docs").string();
    const std::string usage = "usage: kelvane \\[status [^]*LINK-OR-FILE…\\]\n[^]*";
    const std::string notRunning = "Kelvane is not running for this data folder; start it first\\.\n";
    const Case cases[] = {
        {{"--help"}, 0, Stream::out, usage},
        {{"-h"}, 0, Stream::out, usage},
        {{"help"}, 0, Stream::out, usage},
        {{"--version"}, 0, Stream::out, "kelvane [0-9]+\\.[0-9]+\\.[0-9]+( \\(.+\\))?\n"},
        {{"-V"}, 0, Stream::out, "kelvane [0-9]+\\.[0-9]+\\.[0-9]+( \\(.+\\))?\n"},
        {{"bogus"}, 2, Stream::err, "kelvane: unknown verb “bogus”\n" + usage},
        {{"--bogus"}, 2, Stream::err, "kelvane: unknown option “--bogus”\n" + usage},
        {{docs + "/scan.pdf", "-x"}, 2, Stream::err, "kelvane: unknown option “-x”\n" + usage},
        {{docs + "/missing.pdf"}, 1, Stream::err, "The file “" + docs + "/missing\\.pdf” does not exist\\.\n"},
        {{"notes.txt"}, 1, Stream::err, "The file “notes\\.txt” does not exist\\.\n"},
        // What exists, and links, are for the running program.
        {{docs + "/scan.pdf"}, 1, Stream::err, notRunning},
        {{"kelvane://document/D1000000-0000-4000-8000-000000000001"}, 1, Stream::err, notRunning},
        // Nothing opens another program's links.
        {{"https://example.org/a.pdf"},
         1,
         Stream::err,
         "Kelvane does not open the link “https://example\\.org/a\\.pdf”: it opens kelvane: links and files\\.\n"},
        {{docs + "/scan.pdf", "file://server/share/a.pdf"},
         1,
         Stream::err,
         "Kelvane does not open the link “file://server/share/a\\.pdf”: it opens kelvane: links and files\\.\n"},
    };
    // In a terminal without a display.
    ProgramUnderTest program(
        KELVANE_PROGRAM, home.path(),
        {{"KELVANE_HOME", home.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        const auto run = program.run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::string& shown = c.stream == Stream::out ? run.out : run.err;
        const std::string& other = c.stream == Stream::out ? run.err : run.out;
        EXPECT_TRUE(std::regex_match(shown, std::regex(c.text))) << shown;
        EXPECT_EQ(other, "");
    }
}

std::string appLog(const std::filesystem::path& home) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.path().filename() == "app.log") return readFile(entry.path());
    return {};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// As the desktop starts the program for a file opened with it (Exec=kelvane %U): with a
// display and none running, the window opens and takes the file; a later start hands its
// file to that window.
TEST(CommandLine, AStartWithAFileOpensTheWindowWhenNoneRuns) {
    TempHome home;
    writeFile(home.path() / "docs" / "scan.pdf", "%PDF-1.4");
    writeFile(home.path() / "docs" / "letter.pdf", "%PDF-1.4");
    const std::string docs = (home.path() / "docs").string();
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(),
                             {{"KELVANE_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_TRUE(program.start({"file://" + docs + "/scan.pdf"}));
    const auto waitFor = [&](const std::string& line, std::size_t count) {
        for (int i = 0; i < 3000 && occurrences(appLog(home.path()), line) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return occurrences(appLog(home.path()), line);
    };
    const std::string received = "1 file received via “Open with Kelvane”.";
    ASSERT_EQ(waitFor(received, 1), 1u) << appLog(home.path());
    EXPECT_EQ(waitFor("File detected: scan.pdf", 1), 1u) << appLog(home.path());

    const auto later = program.run({docs + "/letter.pdf"});
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(later.err, "");
    EXPECT_EQ(waitFor(received, 2), 2u) << appLog(home.path());
    EXPECT_EQ(waitFor("File detected: letter.pdf", 1), 1u) << appLog(home.path());
    program.stop();
}

// Each verb has its own usage for `--help`, `-h` and `help`; a wrong use says what is wrong
// with which option, then that usage, with status 2; a file that cannot be read is named.
TEST(CommandLine, EachVerbHasItsHelpAndSaysWhatIsWrong) {
    TempHome home;
    writeFile(home.path() / "docs" / "empty.pdf", "");
    const std::string docs = (home.path() / "docs").string();
    const std::string verbs[] = {"status", "keys",    "serve",      "repair-json",
                                 "ask",    "analyze", "list-types", "list-stores"};
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    for (const auto& verb : verbs) {
        const std::string usage = "usage: kelvane " + verb + "( [^\n]*)?\n(       [^\n]*\n)*";
        for (const std::string asked : {"--help", "-h", "help"}) {
            SCOPED_TRACE(verb + " " + asked);
            const auto run = program.run({verb, asked});
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(std::regex_match(run.out, std::regex(usage))) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
    auto usageOf = [](const std::string& verb) { return "usage: kelvane " + verb + "[^]*"; };
    const std::string notAPort = "is not a port number from 1024 to 65535\n";
    const Case cases[] = {
        {{"serve", "--port"}, 2, Stream::err, "kelvane: option “--port” needs a value\n" + usageOf("serve")},
        {{"serve", "--port", "abc"}, 2, Stream::err, "kelvane: option “--port”: “abc” " + notAPort + usageOf("serve")},
        {{"serve", "--port", "99999"},
         2,
         Stream::err,
         "kelvane: option “--port”: “99999” " + notAPort + usageOf("serve")},
        {{"serve", "--bogus"}, 2, Stream::err, "kelvane: unknown argument “--bogus”\n" + usageOf("serve")},
        {{"status", "now"}, 2, Stream::err, "kelvane: unknown argument “now”\n" + usageOf("status")},
        {{"keys", "again"}, 2, Stream::err, "kelvane: unknown argument “again”\n" + usageOf("keys")},
        {{"repair-json"}, 2, Stream::err, "kelvane: repair-json needs a TEXT\n" + usageOf("repair-json")},
        {{"ask"}, 2, Stream::err, "kelvane: ask needs a QUESTION\n" + usageOf("ask")},
        {{"ask", "--store"}, 2, Stream::err, "kelvane: option “--store” needs a value\n" + usageOf("ask")},
        {{"analyze"}, 2, Stream::err, "kelvane: analyze needs a FILE\n" + usageOf("analyze")},
        {{"analyze", "a.pdf", "--type"},
         2,
         Stream::err,
         "kelvane: option “--type” needs a value\n" + usageOf("analyze")},
        {{"analyze", "a.pdf", "--bogus"}, 2, Stream::err, "kelvane: unknown option “--bogus”\n" + usageOf("analyze")},
        {{"list-types", "all"}, 2, Stream::err, "kelvane: unknown argument “all”\n" + usageOf("list-types")},
        {{"list-stores", "all"}, 2, Stream::err, "kelvane: unknown argument “all”\n" + usageOf("list-stores")},
        {{"analyze", "/nonexist.pdf"}, 1, Stream::err, "The file “/nonexist\\.pdf” does not exist\\.\n"},
        {{"analyze", docs + "/empty.pdf"}, 1, Stream::err, "The file “" + docs + "/empty\\.pdf” is empty\\.\n"},
        {{"analyze", docs}, 1, Stream::err, "The file “" + docs + "” is a folder\\.\n"},
        // No keys yet: the refusal points to the verb that makes them.
        {{"serve", "--port", "2000"},
         1,
         Stream::err,
         "No API key set – server not started\\.\nRun “kelvane keys” to make the API key and the admin key\\.\n"},
    };
    for (const auto& c : cases) {
        std::string shownArguments;
        for (const auto& argument : c.arguments) shownArguments += argument + " ";
        SCOPED_TRACE(shownArguments);
        const auto run = program.run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::string& shown = c.stream == Stream::out ? run.out : run.err;
        const std::string& other = c.stream == Stream::out ? run.err : run.out;
        EXPECT_TRUE(std::regex_match(shown, std::regex(c.text))) << shown;
        EXPECT_EQ(other, "");
    }
}

// `kelvane analyze` reads its file whole, so one larger than a document may be is refused
// before any of it is read: a sparse 4 GB PDF or picture takes the program no memory.
TEST(CommandLine, AnalyzeRefusesAFileTooLargeToReadInBoundedMemory) {
    TempHome home;
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    // What the program takes to start and refuse any file at all (far more under the address
    // sanitizer); a file read whole would add its 4 GB.
    const std::filesystem::path missing = home.path() / "missing.pdf";
    const auto baseline = program.run({"analyze", missing.string()});
    ASSERT_GT(baseline.peakMemoryBytes, 0u);
    for (const char* name : {"huge.pdf", "huge.png"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = home.path() / name;
        makeSparseFile(file, 4ULL << 30);
        const auto run = program.run({"analyze", file.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "The file “" + file.string() +
                               "” is too large to read: 4.29 GB, more than the 250 MB a document may have.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_LT(run.peakMemoryBytes, baseline.peakMemoryBytes + (64u << 20));
        std::filesystem::remove(file);
    }
    // A device has no size of its own to tell: never the 2^64 - 1 a failed size look-up gives.
    const auto device = program.run({"analyze", "/dev/zero"});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.err, "The file “/dev/zero” is too large to read: more than the 250 MB a document may have.\n");
}

// `status` names the provider and the model as the settings window and the status bar do,
// not by the value stored for them.
TEST(CommandLine, StatusNamesTheProviderAsTheWindowDoes) {
    struct Provider {
        nlohmann::json settings;
        std::string provider;
        std::string model;
    };
    const Provider providers[] = {
        // Nothing is on disk in a fresh data folder: no model is named.
        {nlohmann::json::object(), "Local Model (on-device)",
         "No model set up – choose one in Settings › Language Model"},
        {{{"llmProvider", "lmstudio"}, {"lmstudioModel", "qwen2.5-7b"}}, "LM Studio (local)", "LM Studio · qwen2.5-7b"},
        {{{"llmProvider", "ollama"}, {"ollamaModel", "llama3"}}, "Ollama (local)", "Ollama · llama3"},
        {{{"llmProvider", "openai"}, {"openaiModel", "gpt-4o"}}, "OpenAI (Cloud)", "OpenAI · gpt-4o"},
    };
    for (const auto& p : providers) {
        SCOPED_TRACE(p.provider);
        TempHome home;
        writeFile(home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json", p.settings.dump());
        ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
        const auto run = program.run({"status"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("  provider:      " + p.provider + "\n"), std::string::npos) << run.out;
        if (!p.model.empty()) {
            EXPECT_NE(run.out.find("  model:         " + p.model + "\n"), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.out.find("localMLX"), std::string::npos) << run.out;
    }
}

// A program that serves with only its API key: the admin key `kelvane keys` then makes and
// prints opens the admin routes at once, without a restart.
TEST(CommandLine, KeysPrintsAnAdminKeyTheRunningProgramAccepts) {
    TempHome home;
    const std::string apiKey = "kelvane-0123456789abcdef";
    writeFile(home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
              nlohmann::json{{"apiServerKey", apiKey}}.dump());
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.launch());
    bool up = false;
    for (int i = 0; i < 3000 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        up = program.request("GET", "/health", {}, apiKey).status == 200;
    }
    ASSERT_TRUE(up);
    const auto run = program.run({"keys"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch printed;
    ASSERT_TRUE(std::regex_match(run.out, printed, std::regex("API key:   (\\S+)\nAdmin key: (\\S+)\n"))) << run.out;
    EXPECT_EQ(printed[1], apiKey);
    EXPECT_EQ(program.request("GET", "/admin/projects", {}, printed[2]).status, 200);
    program.stop();
}

// The version and build the command line prints are the ones the running server tells.
TEST(CommandLine, VersionIsTheOnePingTells) {
    TempHome home;
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    const auto printed = program.run({"--version"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    ASSERT_TRUE(program.serve());
    const auto ping = program.request("GET", "/ping", {}, program.apiKey());
    ASSERT_EQ(ping.status, 200) << ping.body;
    const auto told = nlohmann::json::parse(ping.body);
    const std::string build = told.value("build", "");
    EXPECT_EQ(printed.out, "kelvane " + told.value("version", "?") + (build.empty() ? "" : " (" + build + ")") + "\n");
    program.stop();
}

// A secret store that refuses new keys: `kelvane keys` prints none of them (the next start
// would not know them) and says why.
TEST(CommandLine, KeysTheSecretStoreRefusesAreNeverPrinted) {
    TempHome home;
    std::filesystem::create_directories(home.path() / "config" / "kelvane" / "secrets.json");
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    const auto run = program.run({"keys"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Which file and why first, then what it means for the keys.
    const auto keysFile = home.path() / "config" / "kelvane" / "secrets.json";
    EXPECT_EQ(run.err, "The keys file \u201C" + keysFile.string() +
                           "\u201D cannot be read (Is a directory); the program finds none of the keys it kept there "
                           "and leaves the file as it is.\n"
                           "The access key could not be saved: the secret store did not take it.\n");
}

}  // namespace
}  // namespace kelvane::testing
