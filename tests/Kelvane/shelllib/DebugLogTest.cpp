#include "Kelvane/shelllib/DebugLog.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <regex>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

class DebugLogTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-debuglog");
    fs::path file = folder / "debug.log";
    SettingsStore settings{folder / "settings.json", nullptr};
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(DebugLogTest, WritesOnlyWhileSwitchedOnWithATrueBoolean) {
    DebugLog log(settings, file);
    for (nlohmann::json value :
         {nlohmann::json(nullptr), nlohmann::json(false), nlohmann::json("true"), nlohmann::json(1)}) {
        if (value.is_null())
            settings.remove(SettingsKeys::debugLogEnabled);
        else
            settings.set(SettingsKeys::debugLogEnabled, value);
        log.append("REQUEST", "text");
        log.sync();
        EXPECT_FALSE(fs::exists(file)) << value.dump();
    }
    settings.set(SettingsKeys::debugLogEnabled, true);
    log.append("REQUEST", "first\nsecond line");
    log.append("RESPONSE", "");
    log.sync();
    std::string text = readFile(file);
    std::regex expected(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] ===== REQUEST =====\nfirst\nsecond line\n\n)"
                        R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] ===== RESPONSE =====\n\n\n$)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLogTest, EntryFormat) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    local.tm_isdst = -1;
    Date date = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(7);
    EXPECT_EQ(DebugLog::entry(date, "MEMORY", "MLX cache limit 1024 MB"),
              "[2026-03-04 09:05:03.007] ===== MEMORY =====\nMLX cache limit 1024 MB\n\n");
    EXPECT_EQ(DebugLog::entry(date, "ERROR", ""), "[2026-03-04 09:05:03.007] ===== ERROR =====\n\n\n");
}

TEST_F(DebugLogTest, RotatesOnlyPastTheLimit) {
    settings.set(SettingsKeys::debugLogEnabled, true);
    DebugLog log(settings, file);
    writeFile(file, std::string(5'242'880, 'x'));
    log.append("A", "kept");
    log.sync();
    EXPECT_FALSE(fs::exists(folder / "debug.log.1"));
    EXPECT_GT(fs::file_size(file), 5'242'880u);

    writeFile(file, std::string(5'242'881, 'y'));
    writeFile(folder / "debug.log.1", "older");
    writeFile(folder / "debug.log.2", "oldest");
    log.append("B", "new");
    log.sync();
    EXPECT_EQ(fs::file_size(folder / "debug.log.1"), 5'242'881u);
    EXPECT_EQ(readFile(folder / "debug.log.2"), "older");
    std::string fresh = readFile(file);
    EXPECT_EQ(fresh.substr(fresh.find(']')), "] ===== B =====\nnew\n\n");
}

TEST_F(DebugLogTest, RequestDescriptions) {
    DebugLog::ModelSettings local;
    local.mlxModelID = "org/model-4bit";
    EXPECT_EQ(DebugLog::requestDescription(local, std::nullopt, "Hello?", std::nullopt, "image/jpeg"),
              "provider: localMLX\nmodel: org/model-4bit\n--- user ---\nHello?");
    DebugLog::ModelSettings onDevice;
    onDevice.provider = LLMProvider::appleIntelligence;
    EXPECT_EQ(DebugLog::requestDescription(onDevice, std::nullopt, "Hello?", std::nullopt, "image/jpeg"),
              "provider: appleIntelligence\nmodel: On-device model\n--- user ---\nHello?");

    DebugLog::ModelSettings openai;
    openai.provider = LLMProvider::openai;
    openai.openaiModel = "gpt-4o";
    EXPECT_EQ(
        DebugLog::requestDescription(openai, "Be brief.", "Q", Data(2048, 0), "image/png"),
        "provider: openai\nmodel: gpt-4o\nimage: 2048 bytes (image/png)\n--- system ---\nBe brief.\n--- user ---\nQ");
    EXPECT_EQ(DebugLog::requestDescription(openai, "", "Q", Data{}, "image/jpeg"),
              "provider: openai\nmodel: gpt-4o\nimage: 0 bytes (image/jpeg)\n--- system ---\n\n--- user ---\nQ");

    DebugLog::ModelSettings ollama;
    ollama.provider = LLMProvider::ollama;
    EXPECT_EQ(DebugLog::requestDescription(ollama, std::nullopt, "", std::nullopt, ""),
              "provider: ollama\nmodel: \n--- user ---\n");

    // The snapshot reads model names, never keys.
    auto secrets = std::make_shared<platform::FileSecretStore>(folder / "secrets.json");
    SettingsStore withKeys(folder / "keys.json", secrets);
    withKeys.set(SettingsKeys::provider, "anthropic");
    withKeys.set(SettingsKeys::anthropicModel, "claude-x");
    EXPECT_TRUE(withKeys.setSecret(SettingsKeys::anthropicAPIKey, "sk-ant-secret"));
    auto current = DebugLog::ModelSettings::current(withKeys);
    std::string description = DebugLog::requestDescription(current, std::nullopt, "Q", std::nullopt, "");
    EXPECT_EQ(description, "provider: anthropic\nmodel: claude-x\n--- user ---\nQ");
    withKeys.set(SettingsKeys::provider, "Anthropic");
    EXPECT_EQ(DebugLog::ModelSettings::current(withKeys).provider, LLMProvider::localMLX);
}

}  // namespace
}  // namespace kelvane
