// A verb handed to the running program over its instance socket, as a user runs it in a
// second terminal: the work it started ends when that terminal's start goes away.
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {
namespace {

using J = nlohmann::json;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The running program asks the model server for the model's window before the answer; the
// start may leave while either hangs.
TEST(HandedOverVerb, AQuestionWhoseStartIsStoppedEndsItsModelRequest) {
    struct Case {
        std::string hanging;
        std::vector<FakeChatServer::Reply> before;
    };
    const Case cases[] = {
        {"the window query", {}},
        {"the answer", {FakeChatServer::json(200, R"({"model_info":{"llama.context_length":8192}})")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hanging);
        TempHome home;
        ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
        // The document goes in while no model is set; its own analysis once the model is set,
        // and any other request, is refused at once, so only the question's requests wait.
        ASSERT_TRUE(program.serve());
        const auto added = program.request(
            "POST", "/admin/documents",
            J{{"filename", "lease.txt"},
              {"mimeType", "text/plain"},
              {"data", base64("The lease of the Lindqvist mill ends in March, and the rent is paid each quarter.")}}
                .dump(),
            program.adminKey());
        ASSERT_EQ(added.status, 200) << added.body;

        FakeChatServer model;
        auto hanging = FakeChatServer::sse({"data: {}"});
        // Bounded, so a request that is never ended fails the test instead of hanging it.
        hanging.pauseBeforeEachPiece = std::chrono::seconds(40);
        const auto ofTheQuestion = [](const FakeChatServer::Request& request) {
            return request.head.starts_with("POST /api/show ") ||
                   (request.head.find("/chat/completions") != std::string::npos &&
                    request.body.find("When does the lease end?") != std::string::npos);
        };
        model.setReplyFor([&](const FakeChatServer::Request& request) -> std::optional<FakeChatServer::Reply> {
            if (ofTheQuestion(request)) return std::nullopt;
            return FakeChatServer::json(500, "{}");
        });
        model.queueReplies(c.before);
        model.setReply(hanging);
        const auto set = program.request(
            "PATCH", "/admin/settings",
            J{{"provider", "ollama"}, {"ollamaURL", model.base()}, {"ollamaModel", "served-model"}}.dump(),
            program.adminKey());
        ASSERT_EQ(set.status, 200) << set.body;

        const std::string binary = KELVANE_PROGRAM;
        std::vector<std::string> arguments{binary, "ask", "When does the lease end?"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        auto environment = childTestEnvironment({{"KELVANE_HOME", home.path().string()}});
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t asker = -1;
        ASSERT_EQ(posix_spawn(&asker, binary.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        const auto questionRequests = [&] {
            std::size_t count = 0;
            for (const auto& request : model.requests()) count += ofTheQuestion(request);
            return count;
        };
        ASSERT_TRUE(waitFor([&] { return questionRequests() >= c.before.size() + 1; }, std::chrono::seconds(30)))
            << "the question reached the model";
        ::kill(asker, SIGINT);
        int status = 0;
        ::waitpid(asker, &status, 0);
        EXPECT_TRUE(waitFor([&] { return model.repliesLeftEarly() == 1; }, std::chrono::seconds(20)))
            << "the model's request was ended with its start";

        // Asked again, the question is answered rather than queued behind the one that left.
        model.setReply(FakeChatServer::json(
            200, J{{"model", "served-model"},
                   {"choices",
                    {{{"message", {{"role", "assistant"}, {"content", "In March."}}}, {"finish_reason", "stop"}}}}}
                     .dump()));
        const auto again = program.run({"ask", "When does the lease end?"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, "In March.\n") << again.err;
        program.stop();
    }
}

}  // namespace
}  // namespace kelvane::testing
