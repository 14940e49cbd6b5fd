// The description is the contract: every answer any test of this program gets from the server, to
// a request that is one of the described operations, must have a described status, content type
// and body. The check sits in the raw client all these tests send through.
#include "Kelvane/api/OpenAPIDocument.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/api/DescriptionCheck.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

[[maybe_unused]] const bool installed = [] {
    checkEveryReplyWith([](const std::string& request, const Response& response) {
        static const nlohmann::json document = nlohmann::json::parse(OpenAPIDocument::json());
        static const Schemas schemas(document);
        for (const auto& problem : contractProblems(document, schemas, request, response))
            ADD_FAILURE() << "answer not as described: " << problem;
    });
    return true;
}();

// The check itself: answers as the server once gave them, which the description does not give, are
// named; answers as described pass.
TEST(ContractCheck, NamesWhatTheDescriptionDoesNotGive) {
    const nlohmann::json document = nlohmann::json::parse(OpenAPIDocument::json());
    const Schemas schemas(document);
    const std::map<std::string, std::string> asJSON = {{"content-type", "application/json"}};
    struct Case {
        std::string method, path;
        int status;
        std::map<std::string, std::string> headers;
        std::string body;
        bool described;
    };
    const std::vector<Case> cases = {
        {"post", "/prompt", 200, asJSON, R"({"text":"Mara Lindqvist."})", true},
        {"post", "/prompt", 200, asJSON, R"({"answer":"Mara Lindqvist."})", false},
        {"post", "/prompt", 200, asJSON, R"({"text":"Mara Lindqvist.","answer":"Mara Lindqvist."})", false},
        {"post", "/prompt", 200, asJSON, R"({"text":5})", false},
        {"post", "/prompt", 200, asJSON, "Mara Lindqvist.", false},
        {"post", "/prompt", 200, {{"content-type", "text/plain"}}, "Mara Lindqvist.", false},
        {"delete", "/admin/folders/{id}", 200, asJSON, R"({"deleted":["F1"],"deletedDocuments":2})", true},
        {"delete", "/admin/folders/{id}", 200, asJSON, R"({"deleted":"F1","deletedDocuments":2})", false},
        {"post", "/v1/embeddings", 503, asJSON,
         R"({"error":{"message":"Busy.","type":"server_error","param":null,"code":"busy"}})", true},
        {"post", "/v1/embeddings", 503, asJSON, R"({"error":"Too many requests run at once."})", false},
        {"get", "/admin/projects", 418, asJSON, R"({"error":"No."})", false},
        {"get", "/v1/models", 200, asJSON,
         R"({"object":"list","data":[{"id":"kelvane","object":"model","created":1,"owned_by":"kelvane"}]})", true},
        {"get", "/v1/models", 200, asJSON,
         R"({"object":"list","data":[{"id":"kelvane","object":"model","created":1,"owned_by":"kelvane","x":1}]})",
         false},
        {"get",
         "/admin/documents/{id}/content",
         200,
         {{"content-type", "application/pdf"}, {"content-disposition", "attachment; filename=\"a.pdf\""}},
         "%PDF-",
         true},
        {"get", "/admin/documents/{id}/content", 200, {{"content-type", "application/pdf"}}, "%PDF-", false},
    };
    for (const auto& c : cases) {
        Response response;
        response.status = c.status;
        response.headers = c.headers;
        response.body = c.body;
        const auto problems = undescribed(document, schemas, c.method, c.path, response);
        EXPECT_EQ(problems.empty(), c.described) << c.method << " " << c.path << " " << c.status << " " << c.body
                                                 << ": " << (problems.empty() ? "" : problems.front());
    }
}

class ClientMistakesTest : public AdminFixture {};

// A client generated from the description creates a document type as the server reads it.
TEST_F(ClientMistakesTest, AGeneratedDocumentTypeIsCreated) {
    const auto document = nlohmann::json::parse(OpenAPIDocument::json());
    const auto body = generatedBody(document, "post", "/admin/documenttypes", "Lease Contract");
    auto response = admin("POST", "/admin/documenttypes", body.dump());
    ASSERT_EQ(response.status, 201) << body.dump() << ": " << response.body;
    EXPECT_EQ(json(response)["displayName"], "Lease Contract");
    EXPECT_EQ(json(response)["id"], "lease-contract");
}

// A client's mistake is a 4xx with a sentence, never a failed save: names of nothing but white
// space or control characters, ids of the wrong kind, and model ids that decode to nothing.
TEST_F(ClientMistakesTest, AreAnsweredAsTheClientsMistakes) {
    const std::string projectId = makeStore("Flat 4B");
    const std::string qa = *manager->addQA("Who is the tenant?", "Mara Lindqvist.", projectId);
    settle();
    const std::string folder = nlohmann::json::parse(
        admin("POST", "/admin/folders", nlohmann::json({{"name", "Lease"}, {"project", projectId}}).dump()).body)["id"];
    struct Case {
        std::string method, target, body;
        int status;
    };
    std::vector<Case> cases;
    for (const std::string name : {"\r\n", "\n", "\u00a0", "\u3000", " \t ", "\u0007"}) {
        cases.push_back({"POST", "/admin/projects", R"({"name":")" + name + R"("})", 400});
        cases.push_back({"POST", "/admin/qa", R"({"question":")" + name + R"(","answer":"Yes."})", 400});
        cases.push_back({"POST", "/admin/qa", R"({"question":"Why?","answer":")" + name + R"("})", 400});
    }
    const std::string pdf = R"({"data":"JVBERi0xLjQK","filename":"v.pdf"})";
    for (const auto& id : {qa, folder}) {
        cases.push_back({"POST", "/admin/documents/" + id + "/versions", pdf, 404});
        cases.push_back({"PUT", "/admin/documents/" + id + "/rows", R"({"rows":[{"values":{"a":"1"}}]})", 404});
        cases.push_back(
            {"PUT", "/admin/documents/" + id + "/deadline", R"({"kind":"reminder","date":"2026-09-10"})", 404});
        cases.push_back(
            {"POST", "/admin/documents/" + id + "/deadline", R"({"kind":"event","date":"2026-09-10"})", 404});
    }
    for (const auto& c : cases) {
        auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << response.body;
        auto body = json(response);
        EXPECT_TRUE(body.is_object() && body["error"].is_string() && body["error"].get<std::string>().ends_with("."))
            << response.body;
    }
    EXPECT_TRUE(store.rows(qa).empty());
    EXPECT_FALSE(store.deadline(qa));
    EXPECT_EQ(store.listProjects().size(), 1u);

    // Answers the description did not list before: each is checked against it on the way in.
    const std::vector<Case> listed = {
        {"GET", "/admin/smart-searches?project=Nobody", "", 404},
        {"POST", "/admin/smart-searches", R"({"name":"Open","query":"rent","project":"Nobody"})", 404},
        {"GET", "/admin/chats?project=Nobody", "", 404},
        {"POST", "/admin/chats", "[1]", 400},
        {"DELETE", "/admin/folders/" + folder, "", 200},
    };
    for (const auto& c : listed)
        EXPECT_EQ(admin(c.method, c.target, c.body).status, c.status) << c.method << " " << c.target;
    const std::string chunked =
        "POST /admin/qa HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    EXPECT_EQ(roundTrip(port, chunked).status, 501);

    // A model id that does not decode, or decodes to no text, names no model: not the whole list.
    for (const std::string id : {"%", "%FF%FE", "%ZZ"}) {
        auto response = roundTrip(port, "GET /v1/models/" + id + " HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\n\r\n");
        EXPECT_EQ(response.status, 404) << id << ": " << response.body;
        EXPECT_EQ(json(response)["error"]["code"], "model_not_found") << id;
    }
}

}  // namespace
}  // namespace kelvane::testing
