// The program on a computer without a language model and without a way to the model hub
// (a name that does not resolve, and a port that refuses at once), as a user meets it:
// documents go in keyword-only, and every way of asking says in one sentence that the model
// is not here and where to choose one.
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <string>

namespace kelvane::testing {
namespace {

using J = nlohmann::json;

const std::string notHere =
    "The language model “Gemma 4 – E4B” is not on this computer and the model hub cannot be reached. Choose or "
    "download a model in Settings › Language Model, or set an OpenAI-compatible server.";

std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

J parsed(const std::string& body) {
    return J::parse(body, nullptr, false);
}

TEST(OfflineProgram, EveryWayOfAskingSaysTheModelIsNotOnThisComputer) {
    const LoopbackSocket refusing = openLoopbackSocket(0);
    for (const std::string& endpoint :
         {std::string("http://kelvane-hub.invalid"), "http://127.0.0.1:" + std::to_string(refusing.port)}) {
        SCOPED_TRACE(endpoint);
        TempHome home;
        ProgramUnderTest program(KELVANE_PROGRAM, home.path(),
                                 {{"KELVANE_HOME", home.path().string()}, {"HF_ENDPOINT", endpoint}});
        ASSERT_TRUE(program.serve());

        // In without a model: found by its words.
        const auto added = program.request(
            "POST", "/admin/documents",
            J{{"filename", "lease.txt"},
              {"mimeType", "text/plain"},
              {"data", base64("The lease of the Lindqvist mill ends in March, and the rent is paid each quarter.")}}
                .dump(),
            program.adminKey());
        ASSERT_EQ(added.status, 200) << added.body;
        const std::string projectId = parsed(added.body).value("projectId", "");
        const auto search = program.request("GET", "/admin/search?q=Lindqvist", {}, program.adminKey());
        ASSERT_EQ(search.status, 200) << search.body;
        EXPECT_EQ(parsed(search.body)["hits"].size(), 1u) << search.body;

        const auto ask =
            program.request("POST", "/ask", J{{"question", "When does the lease end?"}}.dump(), program.apiKey());
        EXPECT_EQ(parsed(ask.body).value("error", ""), notHere) << ask.body;

        const auto completion = program.request(
            "POST", "/v1/chat/completions",
            J{{"model", "kelvane"}, {"messages", {{{"role", "user"}, {"content", "When does the lease end?"}}}}}.dump(),
            program.apiKey());
        EXPECT_EQ(parsed(completion.body)["error"].value("message", ""), notHere) << completion.body;

        // The question page, switched on for the store.
        program.stop();
        const auto settingsFile = home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json";
        J settings = parsed(readFile(settingsFile));
        settings["apiServerWebEnabled"] = true;
        settings["apiServerWebSharedProjects"] = J::array({{{"projectId", projectId}, {"slug", "lease"}}});
        writeFile(settingsFile, settings.dump());
        ASSERT_TRUE(program.serve());
        const auto page = program.request("POST", "/web/ask",
                                          J{{"project", projectId}, {"question", "When does the lease end?"}}.dump());
        // A colleague gets the page's own sentence (by its code), not the owner's hint.
        EXPECT_NE(page.body.find("\"answer_failed\""), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find(notHere), std::string::npos) << page.body;
        EXPECT_NE(page.body.find("[DONE]"), std::string::npos) << page.body;
        program.stop();

        // On the command line: the sentence alone on standard error.
        const auto asked = program.run({"ask", "When does the lease end?"});
        EXPECT_EQ(asked.status, 1);
        EXPECT_EQ(asked.err, notHere + "\n");
        EXPECT_EQ(asked.out, "");
    }
    ::close(refusing.fd);
}

}  // namespace
}  // namespace kelvane::testing
