// The program's command line as a user meets it in a terminal: what each use prints on which
// stream and with which status, with no program running for the data folder.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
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
        {{"serve", "--help"}, 0, Stream::out, usage},
        {{"ask", "-h"}, 0, Stream::out, usage},
        {{"--version"}, 0, Stream::out, "kelvane [0-9]+\\.[0-9]+\\.[0-9]+( \\(.+\\))?\n"},
        {{"-V"}, 0, Stream::out, "kelvane [0-9]+\\.[0-9]+\\.[0-9]+( \\(.+\\))?\n"},
        {{"bogus"}, 2, Stream::err, "kelvane: unknown verb “bogus”\n" + usage},
        {{"--bogus"}, 2, Stream::err, "kelvane: unknown option “--bogus”\n" + usage},
        {{docs + "/scan.pdf", "-x"}, 2, Stream::err, "kelvane: unknown option “-x”\n" + usage},
        {{"serve", "--bogus"}, 2, Stream::err, "kelvane: unknown argument “--bogus”\n" + usage},
        {{"status", "now"}, 2, Stream::err, "kelvane: unknown argument “now”\n" + usage},
        {{"keys", "again"}, 2, Stream::err, "kelvane: unknown argument “again”\n" + usage},
        {{docs + "/missing.pdf"}, 1, Stream::err, "The file “" + docs + "/missing\\.pdf” does not exist\\.\n"},
        {{"notes.txt"}, 1, Stream::err, "The file “notes\\.txt” does not exist\\.\n"},
        // What exists, and links, are for the running program.
        {{docs + "/scan.pdf"}, 1, Stream::err, notRunning},
        {{"kelvane://document/D1000000-0000-4000-8000-000000000001"}, 1, Stream::err, notRunning},
    };
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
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

// `status` names the provider and the model as the settings window and the status bar do,
// not by the value stored for them.
TEST(CommandLine, StatusNamesTheProviderAsTheWindowDoes) {
    struct Provider {
        nlohmann::json settings;
        std::string provider;
        std::string model;
    };
    const Provider providers[] = {
        {nlohmann::json::object(), "Local Model (on-device)", ""},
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
        if (!p.model.empty())
            EXPECT_NE(run.out.find("  model:         " + p.model + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("localMLX"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace kelvane::testing
