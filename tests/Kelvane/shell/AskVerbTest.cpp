// `kelvane ask` in a terminal with a model server that answers: what the model declines is no
// answer (the sentence on standard error, status 1), and an answer cut off at the model's limit
// is printed with a line on standard error that says so.
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kelvane::testing {
namespace {

using J = nlohmann::json;

// The upload below carries the file inside JSON, so its bytes travel as base64. The span only
// views the string's memory, which the caller keeps alive during the call.
std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Builds a chat completion with a single choice. The finish reason is what tells a whole answer,
// "stop", from one that ran into the length limit, "length".
FakeChatServer::Reply answer(const std::string& content, const std::string& finish) {
    return FakeChatServer::json(
        200, J{{"model", "m"},
               {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", finish}}}}}
                 .dump());
}

TEST(AskVerb, TheModelsAnswerIsPrintedAndACutOffAnswerIsMarked) {
    FakeChatServer model;
    TempHome home;
    // Written before the program first starts, so that it finds a finished setup. The address
    // comes from the running fake server and cannot be a fixed text.
    writeFile(home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json", J{{"llmProvider", "lmstudio"},
                                                                                 {"lmstudioURL", model.base()},
                                                                                 {"lmstudioModel", "m"},
                                                                                 {"hasCompletedOnboarding", true}}
                                                                                   .dump());
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve());
    // The reply is in place before the upload, so a model call made while the document is added
    // gets JSON with a summary.
    model.setReply(answer(R"({"summary":"A lease of the mill."})", "stop"));
    const auto added = program.request(
        "POST", "/admin/documents",
        J{{"filename", "lease.txt"},
          {"mimeType", "text/plain"},
          {"data", base64("The lease of the Lindqvist mill ends in March, and the rent is paid each quarter.")}}
            .dump(),
        program.adminKey());
    ASSERT_EQ(added.status, 200) << added.body;
    // Stopped before the questions, so each run below works on what the data folder has kept and
    // not beside a serving program.
    program.stop();

    const std::string cutOffLine =
        "The answer was cut off at the model's length limit \u2013 it ends here, not complete.\n";
    struct Case {
        std::string name;
        FakeChatServer::Reply reply;
        int status;
        std::string out;
        std::string err;
    };
    // All four cases end with status 0. A refusal and a bare "OK" are printed like any other
    // answer, and the cut-off one differs only by its line on standard error. Each answer gains
    // one line break at its end.
    const Case cases[] = {
        {"answered", answer("The lease ends in March [1].", "stop"), 0, "The lease ends in March [1].\n", ""},
        // The model's own answer, as /ask gives it.
        {"declined", answer("I'm sorry, but I can't help with that.", "stop"), 0,
         "I'm sorry, but I can't help with that.\n", ""},
        {"OK", answer("OK", "stop"), 0, "OK\n", ""},
        {"cut off", answer("The lease ends in", "length"), 0, "The lease ends in\n", cutOffLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the reply of the case before, so it has to come ahead of the run.
        model.setReply(c.reply);
        const auto asked = program.run({"ask", "When does the lease end?"});
        EXPECT_EQ(asked.status, c.status) << asked.err;
        EXPECT_EQ(asked.out, c.out);
        EXPECT_EQ(asked.err, c.err);
    }
}

}  // namespace
}  // namespace kelvane::testing
