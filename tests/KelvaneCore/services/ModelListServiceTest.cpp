#include "KelvaneCore/services/ModelListService.h"

#include "KelvaneCore/services/LLMError.h"
#include "platform/http/HttpClient.h"
#include "tests/platform/http/LoopbackServer.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::LoopbackServer;

class ModelListServiceTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-models");
    LogManager log{folder, "test.logfile"};
    void TearDown() override {
        log.flush();  // its writes run on a queue of their own
        fs::remove_all(folder);
    }

    LLMError fetchError(const std::optional<std::string>& url, const std::optional<std::string>& key = std::nullopt) {
        try {
            ModelListService::fetchModels(url, key, false, log);
        } catch (const LLMError& error) {
            return error;
        }
        ADD_FAILURE() << "no LLMError";
        return LLMError::emptyResponse();
    }
};

TEST_F(ModelListServiceTest, AuthenticationHeadersPerProvider) {
    struct Case {
        std::optional<std::string> key;
        bool anthropic;
        std::string authorization, apiKey, version;
    };
    const std::vector<Case> cases = {
        {"sk-1", false, "Bearer sk-1", "<none>", "<none>"},
        {"sk-2", true, "<none>", "sk-2", "2023-06-01"},
        {"", false, "<none>", "<none>", "<none>"},
        {"", true, "<none>", "<none>", "<none>"},
        {std::nullopt, false, "<none>", "<none>", "<none>"},
        {" spaced ", false, "Bearer  spaced ", "<none>", "<none>"},  // the key is not trimmed
    };
    for (const auto& c : cases) {
        LoopbackServer server({200, "OK", R"({"data":[{"id":"m"}]})", {}});
        auto models = ModelListService::fetchModels(server.url("/v1/models"), c.key, c.anthropic, log);
        EXPECT_EQ(models, std::vector<std::string>{"m"});
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].rfind("GET /v1/models HTTP/1.1\r\n", 0), 0u);
        EXPECT_EQ(server.header(0, "Authorization"), c.authorization) << c.key.value_or("<absent>");
        EXPECT_EQ(server.header(0, "x-api-key"), c.apiKey);
        EXPECT_EQ(server.header(0, "anthropic-version"), c.version);
    }
    auto headers = ModelListService::authenticationHeaders(std::string("k"), true);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"x-api-key", "k"}));
}

TEST_F(ModelListServiceTest, NoURLSendsNothing) {
    LoopbackServer server({200, "OK", R"({"data":[]})", {}});
    EXPECT_EQ(fetchError(std::nullopt, "key").kind(), LLMError::Case::invalidURL);
    EXPECT_STREQ(fetchError(std::nullopt).what(), "The configured server URL is invalid. Please check Settings.");
    EXPECT_TRUE(server.requests().empty());
    log.flush();
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ModelListServiceTest, ErrorStatuses) {
    {
        LoopbackServer server({401, "Unauthorized", "{\"error\":\"bad key\"}", {}});
        auto error = fetchError(server.url("/v1/models"), "wrong");
        EXPECT_EQ(error.kind(), LLMError::Case::unauthorized);
        EXPECT_STREQ(error.what(), "Invalid API key (HTTP 401).");
    }
    {
        std::string body;
        for (int i = 0; i < 1000; ++i) body += static_cast<char>('a' + i % 26);
        LoopbackServer server({500, "Internal Server Error", body, {}});
        auto error = fetchError(server.url("/v1/models"));
        EXPECT_EQ(error.kind(), LLMError::Case::httpError);
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.payload(), body.substr(0, 300));
        EXPECT_EQ(std::string(error.what()), "Server error (HTTP 500): " + body.substr(0, 300));
    }
    {
        // 300 user-perceived characters, not bytes.
        std::string body;
        for (int i = 0; i < 400; ++i) body += "é";
        LoopbackServer server({503, "Unavailable", body, {}});
        auto error = fetchError(server.url("/v1/models"));
        EXPECT_EQ(error.payload().size(), 600u);
    }
    {
        LoopbackServer server({502, "Bad Gateway", std::string("\xff\xfe broken"), {}});
        auto error = fetchError(server.url("/v1/models"));
        EXPECT_EQ(error.payload(), "");
        EXPECT_STREQ(error.what(), "Server error (HTTP 502): ");
    }
}

TEST_F(ModelListServiceTest, UnreadableRepliesAreEmptyResponses) {
    for (std::string body : {R"({"data":[{"id":"a"},{"name":"b"}]})", R"({"models":[{"id":"a"}]})", "not json",
                             R"({"data":{"id":"a"}})", R"({"data":[{"id":7}]})", R"([])"}) {
        LoopbackServer server({200, "OK", body, {}});
        auto error = fetchError(server.url("/v1/models"));
        EXPECT_EQ(error.kind(), LLMError::Case::emptyResponse) << body;
        EXPECT_STREQ(error.what(), "Received an empty or unexpected response from the LLM.");
    }
}

TEST_F(ModelListServiceTest, SortsStablyIgnoringCaseAndLogs) {
    {
        LoopbackServer server({200, "OK", R"({"object":"list","data":[{"id":"b","x":1},{"id":"A"},{"id":"a"}]})", {}});
        auto models = ModelListService::fetchModels(server.url("/v1/models"), std::nullopt, false, log);
        EXPECT_EQ(models, (std::vector<std::string>{"A", "a", "b"}));
    }
    {
        LoopbackServer server({200, "OK", R"({"data":[{"id":"a"},{"id":"A"},{"id":"b"},{"id":"b"}]})", {}});
        auto models = ModelListService::fetchModels(server.url("/v1/models"), std::nullopt, false, log);
        EXPECT_EQ(models, (std::vector<std::string>{"a", "A", "b", "b"}));
    }
    {
        LoopbackServer server({200, "OK", R"({"data":[]})", {}});
        auto url = server.url("/api/v1/models");
        EXPECT_TRUE(ModelListService::fetchModels(url, "secret-key", false, log).empty());
        log.flush();
        auto entries = log.entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2].message, "Fetching available models: " + url);
        EXPECT_EQ(entries[entries.size() - 2].level, LogLevel::info);
        EXPECT_EQ(entries.back().message, "0 models found.");
        EXPECT_EQ(entries.back().level, LogLevel::success);
        for (const auto& entry : entries) EXPECT_EQ(entry.message.find("secret-key"), std::string::npos);
    }
}

TEST_F(ModelListServiceTest, TransportErrorsPassUnchanged) {
    // A bound socket that never listens: connecting is refused, and no other test
    // running at the same time can take the port meanwhile.
    const auto closed = kelvane::testing::openLoopbackSocket(0);
    const int port = closed.port;
    EXPECT_THROW(ModelListService::fetchModels("http://127.0.0.1:" + std::to_string(port) + "/v1/models", std::nullopt,
                                               false, log),
                 platform::HttpTransportError);
    ::close(closed.fd);
}

}  // namespace
}  // namespace kelvane
