// A private settings suite, user log and debug log per test, and a model client that talks
// to a fake chat server on 127.0.0.1 (the Ollama provider).
#pragma once

#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "Kelvane/processing/ModelCalls.h"
#include "KelvaneCore/services/SandboxFolderAccess.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::testing {

// Lets a test run the processing code by hand against services of its own. A reply set on the fake
// server reaches the code through the client in modelServices, and makeProcessor puts the same
// services behind a real processor with a thread pool. What the processor posts to the main
// executor waits until the test drains it, which drainUntil does in a loop until a condition
// holds. Results are then read from the log lines, the recorded batches and the requests the
// server kept. A derived fixture calls SetUp here before its own setup and TearDown here after its
// own cleanup, because the latter deletes the folder.
class ProcessingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        settings.set(SettingsKeys::provider, std::string("ollama"));
        settings.set(SettingsKeys::ollamaURL, server.base());
        settings.set(SettingsKeys::ollamaModel, std::string("served-model"));
    }
    void TearDown() override {
        // Both logs are written out before the folder is deleted, since their files lie inside it.
        log.flush();
        debugLog.sync();
        std::filesystem::remove_all(folder);
    }

    //! An OpenAI-style reply whose message is `content`, with token counts when given.
    static FakeChatServer::Reply answer(const std::string& content, std::optional<int> tokensIn = std::nullopt,
                                        std::optional<int> tokensOut = std::nullopt) {
        // The doubled braces make "choices" an array with one object in it, which is the shape the
        // client reads.
        nlohmann::json body = {
            {"model", "served-model"},
            {"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}};
        // Without a count there is no "usage" key at all. With answer("x", 12) the body gets
        // {"prompt_tokens": 12} and no completion count.
        if (tokensIn || tokensOut) {
            body["usage"] = nlohmann::json::object();
            if (tokensIn) body["usage"]["prompt_tokens"] = *tokensIn;
            if (tokensOut) body["usage"]["completion_tokens"] = *tokensOut;
        }
        return FakeChatServer::json(200, body.dump());
    }
    //! The messages of the last request the server read.
    nlohmann::json lastMessages() {
        // Before the first request this is a null JSON value, over which a loop makes no pass.
        auto all = server.requests();
        return all.empty() ? nlohmann::json() : nlohmann::json::parse(all.back().body)["messages"];
    }
    std::string lastUserText() {
        // Returns the text of the first user message in the last request, or an empty string when
        // there is none.
        auto messages = lastMessages();
        for (const auto& message : messages)
            if (message["role"] == "user") {
                // Content is either a plain string or an array of parts; from an array, the first
                // part of type "text" is taken.
                const auto& content = message["content"];
                if (content.is_string()) return content.get<std::string>();
                for (const auto& part : content)
                    if (part.value("type", "") == "text") return part["text"].get<std::string>();
            }
        return {};
    }
    std::vector<std::string> logLines() {
        // Flushed first, so that entries still pending are among those read.
        log.flush();
        std::vector<std::string> lines;
        for (const auto& entry : log.entries()) lines.push_back(entry.message);
        return lines;
    }
    int countLogged(const std::string& line) {
        // Compares whole messages, so a line that merely contains the text does not count.
        auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    ModelCalls::Services modelServices() { return {settings, log, client}; }
    //! A processor on this test's main executor and a pool of its own; batch notifications
    //! are recorded.
    std::shared_ptr<LooseFileProcessor> makeProcessor() {
        // The callbacks hold a pointer to this fixture, so the processor must not outlive it. They
        // look up beforeMove and searchableCopyFailure when they run, so a test may set these
        // after making the processor; left empty, they are skipped or give 0.
        return std::make_shared<LooseFileProcessor>(
            LooseFileProcessor::Services{modelServices(), folderAccess, main, pool,
                                         [this](int processed, int unchanged, int failed) {
                                             batches.push_back({processed, failed});
                                             unchangedInBatches.push_back(unchanged);
                                         },
                                         [this](const std::filesystem::path& target) {
                                             if (beforeMove) beforeMove(target);
                                         },
                                         [this] { return searchableCopyFailure ? searchableCopyFailure() : 0; }});
    }
    //! Runs the main executor until `done` holds (at most 60 s of waiting for the pool).
    template <typename Done>
    bool drainUntil(Done done) {
        // Drains before testing the condition, so work the pool has just posted counts in the same
        // round. On a timeout it returns false, so callers must check the result.
        for (int i = 0; i < 60000; ++i) {
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Members are initialized in the order they are declared: the settings and logs need this
    // folder, and the client further down needs the server, settings and logs.
    std::filesystem::path folder = makeTempFolder("kelvane-processing");
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    FakeChatServer server;
    LogManager log{folder / "logs", "test.processing"};
    DebugLog debugLog{settings, folder / "debug.log"};
    UnavailableLocalModelClient local;
    UnavailableVideoFrameSampler sampler;
    SandboxFolderAccess folderAccess{settings, log};
    MainExecutor main;
    ThreadPool pool{2, "test processing pool"};
    // Processed and failed counts, one pair per batch notification; unchangedInBatches has the
    // matching entry at the same index.
    std::vector<std::pair<int, int>> batches;
    //! Beside each batch: its files left unchanged.
    std::vector<int> unchangedInBatches;
    std::function<void(const std::filesystem::path&)> beforeMove;
    std::function<int()> searchableCopyFailure;
    // The cloud hosts are the fake server as well, so a test that picks another provider still
    // reaches it.
    LLMClient client{LLMClient::Services{settings, log, debugLog, local, sampler, FoundationModelsClient::shared(),
                                         CloudHosts{server.base(), server.base(), server.base()}}};
};

}  // namespace kelvane::testing
