// A local model client on the scripted runtime and a fake clock, with its own settings,
// user log and debug log in a temporary folder.
#pragma once

#include "Kelvane/localmodels/MLXClient.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/llm/FakeRuntime.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kelvane::testing {

// Throws for any id, so a test that reaches for a model outside the fake runtime fails with that
// id in the message.
class NoDownloads final : public platform::llm::Downloader {
public:
    std::filesystem::path download(const std::string& id, const std::string&, const std::vector<std::string>&,
                                   const platform::llm::ProgressHandler&, std::stop_token) override {
        throw std::runtime_error("no downloads here: " + id);
    }
};

// Members are declared in the order they are needed: the client comes after the services it is
// built from and after errorLines, which its callback fills.
class LocalFixture : public ::testing::Test {
protected:
    std::filesystem::path folder = makeTempFolder("kelvane-localmodels");
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    LogManager log{folder / "log", "test.log"};
    DebugLog debug{settings, folder / "debug.log"};
    platform::llm::FakeClock clock;
    platform::llm::FakeRuntime runtime{clock};
    NoDownloads downloads;
    UnavailableVideoFrameSampler video;
    std::vector<std::string> errorLines;
    MLXClient client{MLXClient::Services{
        settings, log, debug, runtime, downloads, video, clock, {}, [this](const std::string& line) {
            errorLines.push_back(line);
        }}};

    static constexpr const char* modelID = "test/fake";
    static constexpr const char* letters = "abcdefghijklmnopqrstuvwxyz {}\":,.!";

    platform::llm::FakeModel model;

    // Prepares the settings and the model but does not register it. A test can still change
    // `model` and then calls install() before it asks anything.
    void SetUp() override {
        settings.set(SettingsKeys::mlxModelSource, "custom");
        settings.set(SettingsKeys::mlxModelID, modelID);
        settings.set("debugLogEnabled", true);
        model.vocabulary = platform::llm::FakeModel::characters(letters, {"<end>", "<|im_end|>", "<image_soft_token>"});
        // id() searches the vocabulary, so the vocabulary has to be filled in first; otherwise
        // this line throws.
        model.eosTokenIds = {id("<end>")};
        model.contextLength = 32768;
    }
    // Both logs write into the folder, so their pending lines are written out before it is
    // removed.
    void TearDown() override {
        log.flush();
        debug.sync();
        std::filesystem::remove_all(folder);
    }

    // A token's id is its index in the vocabulary. An unknown piece throws, where the end position
    // would otherwise pass for an id.
    int id(const std::string& piece) const {
        auto it = std::find(model.vocabulary.begin(), model.vocabulary.end(), piece);
        if (it == model.vocabulary.end()) throw std::runtime_error("no piece " + piece);
        return int(it - model.vocabulary.begin());
    }
    // Goes character by character, so a special piece such as "<end>" cannot be written this way:
    // "<" is not among the letters and id() throws. Use id() for those.
    std::vector<int> ids(const std::string& text) const {
        std::vector<int> out;
        for (char c : text) out.push_back(id(std::string(1, c)));
        return out;
    }
    //! Letters without any repeating tail.
    std::string randomText(std::size_t n, unsigned seed = 3) const {
        std::mt19937 random(seed);
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += char('a' + random() % 26);
        return text;
    }
    // Registers the model under the id that SetUp() put into the settings; that shared id is how
    // the client finds it.
    void install() { runtime.add(modelID, model); }

    // The prompt texts are fixed, so tests vary just the context, the token callback and the
    // image. The image type is passed as PNG even when there is no image.
    CoreChatResult ask(RequestContext& context, const TokenCallback& onToken = {},
                       const std::optional<Data>& image = std::nullopt) {
        return client.chatDetailed(context, std::string("system"), "question", image, "image/png", {}, std::nullopt,
                                   onToken);
    }
    // Looks for a part of a message in the user log, not in the debug log, and flushes first so
    // that recent lines are found.
    bool logged(const std::string& part) {
        log.flush();
        for (const auto& entry : log.entries())
            if (entry.message.find(part) != std::string::npos) return true;
        return false;
    }
    // Time on the fake clock since its epoch, so a test measures simulated waiting and not real
    // time. The cast is needed because now() is called here from a const method.
    double virtualSeconds() const {
        return platform::llm::RuntimeClock::seconds(
            const_cast<platform::llm::FakeClock&>(clock).now().time_since_epoch());
    }
};

}  // namespace kelvane::testing
