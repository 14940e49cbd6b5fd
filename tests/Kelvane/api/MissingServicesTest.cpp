// Every route that needs a service of the computer's (a mail program, a model, a calendar,
// text recognition) answers 503 with a sentence naming it when the service is missing, over a
// real socket. The routes come from the server's own list, which the description follows.
#include "tests/Kelvane/api/AdminFixture.h"

#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/api/ServiceRoutes.h"
#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/knowledge/DeadlineService.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <future>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;
using J = nlohmann::json;

//! A calendar the program may not write to.
class ClosedCalendar final : public DeadlineService {
public:
    std::string save(const KBDeadline&, const std::string&, const std::optional<std::string>&) override {
        // Stands for a calendar without permission. Both deadline routes get their missing service
        // from this exception, so their cases take nothing else away.
        throw DeadlineError(DeadlineError::Case::accessDenied);
    }
    void remove(const KBDeadline&) override {}
};

//! Puts an environment variable back as it was.
class EnvironmentValue {
public:
    // The old value is copied at once, because the pointer from getenv may no longer hold after
    // setenv. Only the pointer to the name is kept, so the name must outlive this object; the
    // callers pass literals.
    EnvironmentValue(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue() {
        // A variable that was not set before is removed again rather than left empty, as programs
        // may treat the two differently.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class MissingServicesTest : public AdminFixture {
protected:
    // A member and not a local of SetUp, because the manager is given its address and uses it
    // while requests run.
    ClosedCalendar calendar;
    // Stands in for PATH and TESSDATA_PREFIX: with nothing in the folder, neither a mail program
    // nor recognition data can be found through them.
    fs::path empty = makeTempFolder("kelvane-no-service");
    std::string doc;

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.deadlines = &calendar;
        manager->useDocumentServices(services);
        const std::string storeId = makeStore("Lease");
        // The document's id is part of the deadline routes' targets, so it must exist before the
        // cases are built.
        doc = addDocument(storeId, "lease.pdf", KBSourceType::document, "Rent is due monthly.");
        // The program's model: the local one, with no folder of models chosen.
        SettingsStore::standard().set(SettingsKeys::provider, std::string("localMLX"));
        LLMClient::installLocalClient([]() -> LocalModelClient& { return MLXClient::shared(); });
        CoreBridge::install();
    }
    void TearDown() override {
        // The base is torn down while the hooks are still in place; only then are the local client
        // and the core services taken back.
        AdminFixture::TearDown();
        LLMClient::installLocalClient({});
        CoreServices::reset();
        fs::remove_all(empty);
    }

    Response send(const std::string& method, const std::string& target, const std::string& body, bool admin) {
        std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + (admin ? adminKey : apiKey) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
        // The request runs on another thread while this one drains the main executor. A blocking
        // call here would hang as soon as the server waited for work on that executor.
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }
};

TEST_F(MissingServicesTest, EachRouteNamesTheServiceItMisses) {
    struct Case {
        std::string target;
        std::string body;
        bool admin = false;
        // Does nothing by default: the routes that need a model already miss it through SetUp.
        // Only the mail, embedding and text recognition cases remove something of their own.
        std::function<void()> takeAway = [] {};  // the service besides the calendar
    };
    // A readable picture, so the request to /ocr is not refused for its input before recognition
    // is tried.
    const std::string image = base64Encode(pngBytes(renderedText({{"Invoice 2024", 20, 70, 26}})));
    // Keeps the changed variable in force after takeAway has returned, until the answer is there.
    // The lambdas below refer to it, so it is declared before them.
    std::unique_ptr<EnvironmentValue> environment;
    // The keys must match the server's list exactly, with the method in lower case and the path
    // with its {id} placeholder; the target inside the case is the real path to call.
    const std::map<std::pair<std::string, std::string>, Case> cases = {
        {{"post", "/mail-draft"},
         {"/mail-draft", R"({"to":"anna@example.com","body":"yes"})", false,
          [&] { environment = std::make_unique<EnvironmentValue>("PATH", empty.string()); }}},
        {{"post", "/summarize"}, {"/summarize", R"({"text":"Please pay the rent by Friday."})"}},
        {{"post", "/translate"}, {"/translate", R"({"text":"Hallo Welt.","targetLanguage":"English"})"}},
        {{"post", "/ask"}, {"/ask", R"({"question":"When is the rent due?"})"}},
        {{"post", "/draft-reply"}, {"/draft-reply", R"({"message":"When is the rent due?"})"}},
        {{"post", "/prompt"}, {"/prompt", R"({"prompt":"Say yes."})"}},
        {{"post", "/v1/chat/completions"},
         {"/v1/chat/completions", R"({"model":"kelvane","messages":[{"role":"user","content":"Rent?"}]})"}},
        {{"post", "/v1/embeddings"},
         {"/v1/embeddings", R"({"input":"rent"})", false,
          [] { CoreServices::embeddingModelAvailable = [] { return false; }; }}},
        {{"post", "/ocr"},
         {"/ocr", R"({"data":")" + image + R"("})", false,
          [&] { environment = std::make_unique<EnvironmentValue>("TESSDATA_PREFIX", empty.string()); }}},
        {{"post", "/admin/documents/{id}/deadline"},
         {"/admin/documents/" + doc + "/deadline", R"({"kind":"event","date":"2027-01-05"})", true}},
        {{"put", "/admin/documents/{id}/deadline"},
         {"/admin/documents/" + doc + "/deadline", R"({"kind":"reminder","date":"2027-01-05"})", true}},
    };
    // Goes through the server's list and not through the cases, so a route added there without a
    // case fails the next check.
    for (const auto& route : serviceRoutes()) {
        const std::string method(route.method), path(route.path), service(route.service);
        auto it = cases.find({method, path});
        ASSERT_NE(it, cases.end()) << method << " " << path << " needs a case here";
        const Case& c = it->second;
        c.takeAway();
        std::string upper = method;
        // The cast matters because toupper is undefined for negative char values. The list says
        // "post", while the request line needs "POST".
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        auto response = send(upper, c.target, c.body, c.admin);
        // Everything is put back before the checks, so the next route misses only its own service.
        // The reset drops a replaced hook such as the one for embeddings, and the install brings
        // the program's hooks back.
        environment.reset();
        CoreServices::reset();
        CoreBridge::install();
        EXPECT_EQ(response.status, 503) << method << " " << path << ": " << response.body;
        const J body = J::parse(response.body, nullptr, false);
        // The /v1/ routes nest the sentence in an error object under "message"; the others hold it
        // directly in "error".
        const J& error = path.starts_with("/v1/") ? body["error"]["message"] : body["error"];
        ASSERT_TRUE(error.is_string()) << path << ": " << response.body;
        std::string sentence = error.get<std::string>();
        // Only the sentence is lowered, not the service name, so names in the server's list must
        // be in lower case to be found.
        for (auto& ch : sentence) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_THAT(sentence, ::testing::HasSubstr(service)) << method << " " << path;
        // The served description tells a client the same.
        const J described = J::parse(OpenAPIDocument::json())["paths"][path][method]["responses"]["503"];
        // The description is compared as it stands, so it must contain the service name in the
        // same case as the list.
        EXPECT_THAT(described.value("description", ""), ::testing::HasSubstr(service)) << method << " " << path;
    }
}

}  // namespace
}  // namespace kelvane
