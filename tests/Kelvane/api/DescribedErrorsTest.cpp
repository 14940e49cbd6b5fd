// The refusals of every route against the served description: each operation is sent what the
// gate before all routes refuses (a foreign Host, a foreign page's Origin, no key, a head or
// body too large, a chunked body or an unreadable length, a body that is not JSON), and the
// routes' own limits are met; every reply's status, content type, headers and body must be
// what the description gives for that operation.
#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "tests/Kelvane/api/DescriptionCheck.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

#include <regex>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

class DescribedErrorsTest : public OpenAIFixture {
protected:
    void SetUp() override {
        OpenAIFixture::SetUp();
        // Guesses of tests before this one, from the same address, are not this test's.
        PasswordThrottle::shared().forget();
        PasswordGuesses::shared().forget();
        APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
        settings.set(SettingsKeys::apiServerWebEnabled, true);
    }
    void TearDown() override {
        APIServer::useWebPasswordWait({});
        PasswordThrottle::shared().forget();
        PasswordGuesses::shared().forget();
        OpenAIFixture::TearDown();
    }
    //! `headers` as sent; a Content-Length for `body` unless they name one.
    Response send(const std::string& method, const std::string& target, const std::string& headers,
                  const std::string& body = "") {
        const bool sized = http::lowercased(headers).find("content-length:") != std::string::npos;
        std::string text = method + " " + target + " HTTP/1.1\r\n" + headers +
                           (sized ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    }
    void share(const std::string& projectId, const std::string& slug, std::optional<std::string> hash = {}) {
        auto text = settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("");
        settings.set(SettingsKeys::apiServerWebSharedProjects,
                     WebfreigabeStore::gesetzt(Webfreigabe{projectId, slug, std::move(hash)}, projectId, text));
    }
};

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the gate before every route refuses, sent to every operation the description lists; on
// "/v1/" each refusal is an OpenAI error object, as its clients read every error there.
TEST_F(DescribedErrorsTest, EveryRouteRefusesAtItsGateAsDescribed) {
    const J document = J::parse(OpenAPIDocument::json());
    const Schemas schemas(document);
    const std::string own = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    std::size_t operations = 0;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        // Any value where the path has a parameter: the gate answers before the route looks.
        const std::string target = std::regex_replace(path.key(), std::regex(R"(\{[^}]+\})"), "x1");
        for (auto op = path.value().begin(); op != path.value().end(); ++op) {
            ++operations;
            const std::string method = upper(op.key());
            const J& security = op.value()["security"];
            const std::string scheme = security.empty() || security[0].empty() ? "" : security[0].begin().key();
            const std::string key = scheme == "ApiKeyHeader"     ? "X-API-Key: " + apiKey + "\r\n"
                                    : scheme == "AdminKeyHeader" ? "X-API-Key: " + adminKey + "\r\n"
                                                                 : "";
            struct Case {
                std::string what, headers, body;
                int status;
            };
            std::vector<Case> cases = {
                {"a foreign Host", "Host: kelvane.example.com\r\n" + key, "", 421},
            };
            if (!path.key().starts_with("/openapi."))
                cases.push_back({"a foreign page", own + "Origin: http://kelvane.example.com\r\n" + key, "", 403});
            if (!key.empty()) cases.push_back({"no key", own, "", 401});
            if (method != "GET")
                cases.push_back({"a body too large", own + key + json + "Content-Length: 200000000\r\n", "", 413});
            // What the reading refuses before any route looks, with a key or without.
            cases.push_back({"a chunked body", own + key + "Transfer-Encoding: chunked\r\n", "", 501});
            cases.push_back({"a Content-Length that is no number", own + key + "Content-Length: 12x\r\n", "", 400});
            cases.push_back(
                {"a head over 64 KB", own + key + "X-Filler: " + std::string(70000, 'f') + "\r\n", "", 431});
            if (path.key().starts_with("/v1/") && method == "POST") {
                cases.push_back({"a body that cannot be read", own + key + json, "{\"model\":", 400});
                cases.push_back(
                    {"a multipart boundary over 70 characters",
                     own + key + "Content-Type: multipart/form-data; boundary=" + std::string(71, 'b') + "\r\n", "",
                     400});
            }
            if ((scheme == "AdminKeyHeader" && op.value().contains("requestBody")) || path.key() == "/web/ask")
                cases.push_back(
                    {"a body that is no JSON", own + key + "Content-Type: text/plain\r\n", R"({"name":"x"})", 415});
            for (const auto& c : cases) {
                SCOPED_TRACE(method + " " + path.key() + " with " + c.what);
                auto response = send(method, target, c.headers, c.body);
                EXPECT_EQ(response.status, c.status) << response.body.substr(0, 300);
                EXPECT_EQ(response.headers["x-content-type-options"], "nosniff");
                EXPECT_EQ(undescribed(document, schemas, op.key(), path.key(), response), std::vector<std::string>());
            }
        }
    }
    EXPECT_GT(operations, 0u);
}

// The routes' own limits and refusals, as a colleague's page or a client meets them.
TEST_F(DescribedErrorsTest, TheRoutesOwnRefusalsAreDescribed) {
    const J document = J::parse(OpenAPIDocument::json());
    const Schemas schemas(document);
    const std::string open = storeWithDocument("Contracts");
    const std::string other = storeWithDocument("Offers");
    const std::string locked = storeWithDocument("Payroll");
    share(open, "contracts");
    share(other, "offers");
    share(locked, "payroll", WebfreigabeStore::hash("pw"));
    const std::string lockedDoc = addDocument(locked, "salaries.pdf");
    const auto ask = [](const std::string& project, const std::string& question, const std::string& session = "s1",
                        std::size_t historyBytes = 0) {
        J body = {{"project", project}, {"question", question}, {"session", session}};
        if (historyBytes) body["history"] = {{{"role", "user"}, {"text", std::string(historyBytes, 'a')}}};
        return body.dump();
    };
    const std::string json = "Content-Type: application/json\r\n";
    const std::string wrong = "X-Web-Password: not it\r\n";
    const std::string key = "X-API-Key: " + apiKey + "\r\n";
    struct Case {
        std::string what, method, path, target, headers, body;
        int status;
    };
    // In order: after the wrong passwords the guesses from this address wait their turn.
    const std::vector<Case> cases = {
        {"the address and the body name different stores", "post", "/web/ask", "/web/ask?project=" + open, json,
         ask(other, "Rent?"), 400},
        {"the address names no shared store", "post", "/web/ask", "/web/ask?project=nothing", json,
         ask("nothing", "Rent?"), 404},
        {"a question of 4,001 characters", "post", "/web/ask", "/web/ask?project=" + open, json,
         ask(open, std::string(4001, 'q')), 413},
        {"a conversation label of 201 characters", "post", "/web/ask", "/web/ask?project=" + open, json,
         ask(open, "Rent?", std::string(201, 's')), 413},
        {"a request over 1 MB", "post", "/web/ask", "/web/ask?project=" + open, json, ask(open, "Rent?", "s1", 1100000),
         413},
        {"a wrong password", "post", "/web/ask", "/web/ask?project=" + locked, json + wrong, ask(locked, "Pay?"), 401},
        {"a page with a wrong password at once", "get", "/web/page", "/web/page?doc=" + lockedDoc, wrong, "", 429},
        {"a file with a wrong password at once", "get", "/web/file", "/web/file?doc=" + lockedDoc, wrong, "", 429},
        {"an image that cannot be decoded", "post", "/ocr", "/ocr", key + json,
         J({{"data", "bm90IGFuIGltYWdlIGF0IGFsbA=="}, {"mimeType", "image/png"}}).dump(), 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto response = send(upper(c.method), c.target, c.headers, c.body);
        // The first misses are answered at once and each one spaces the next further, so that
        // however slowly the machine sends them, a later one has to wait.
        for (int miss = 0; c.status == 429 && response.status == 401 && miss < 40; ++miss) {
            EXPECT_EQ(undescribed(document, schemas, c.method, c.path, response), std::vector<std::string>());
            response = send(upper(c.method), c.target, c.headers, c.body);
        }
        EXPECT_EQ(response.status, c.status) << response.body.substr(0, 300);
        EXPECT_EQ(undescribed(document, schemas, c.method, c.path, response), std::vector<std::string>());
    }

    // The store can be named in the address, as the page does.
    const J parameters = document["paths"]["/web/ask"]["post"].value("parameters", J::array());
    EXPECT_TRUE(std::any_of(parameters.begin(), parameters.end(), [](const J& parameter) {
        return parameter["name"] == "project" && parameter["in"] == "query";
    })) << parameters.dump();
}

}  // namespace
}  // namespace kelvane
