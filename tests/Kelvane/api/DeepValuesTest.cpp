// Deep and wide JSON values in every field a body may carry, free-form fields included: a
// value nested past the limit is refused before any route copies, prints or walks it, one at
// the limit is taken, and the server lives on whatever was sent.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "Kelvane/api/OpenAPIDocument.h"
#include "KelvaneCore/services/CoreJSON.h"

#include <gmock/gmock.h>

namespace kelvane::testing {
namespace {

using J = nlohmann::json;

// An array nested `depth` deep around one number: "[[[0]]]" is 3.
std::string nestedArrays(std::size_t depth) {
    return std::string(depth, '[') + "0" + std::string(depth, ']');
}

// Objects nested `depth` deep: {"a":{"a":0}} is 2.
std::string nestedObjects(std::size_t depth) {
    std::string out;
    out.reserve(depth * 6 + 1);
    for (std::size_t i = 0; i < depth; ++i) out += "{\"a\":";
    out += "0";
    out.append(depth, '}');
    return out;
}

const std::string tooDeep =
    "The body nests deeper than " + std::to_string(CoreJSON::maxNesting) + " arrays and objects.";

class DeepValuesTest : public OpenAIFixture {
protected:
    Response post(const std::string& method, const std::string& target, const std::string& body) {
        const bool adminArea = target.starts_with("/admin");
        std::string text = method + " " + target + " HTTP/1.1\r\n" +
                           (adminArea ? "X-API-Key: " + adminKey : "Authorization: Bearer " + apiKey) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }

    static std::string messageOf(const Response& response) {
        const auto body = json(response);
        if (!body.is_object() || !body.contains("error")) return {};
        const auto& error = body["error"];
        if (error.is_string()) return error.get<std::string>();
        if (error.is_object() && error.contains("message") && error["message"].is_string())
            return error["message"].get<std::string>();
        return {};
    }

    void expectAlive(const std::string& what) {
        auto ping = request("GET", "/ping");
        ASSERT_EQ(ping.status, 200) << "the server is gone after " << what;
    }
};

// The fields of the issue's routes that take any JSON, at depths the stack cannot walk, past
// the limit and at it; arrays and objects alike.
TEST_F(DeepValuesTest, FreeFormFieldsAreBoundedBeforeAnyRoute) {
    const std::string id = storeWithDocument("Deep", "lease.pdf");
    const std::string docId = addDocument(id, "rows.pdf");
    replyPlain("Fine.");
    const std::string user = R"({"role":"user","content":"Hi"})";
    struct Route {
        std::string name, method, target;
        std::function<std::string(const std::string& value)> body;
    };
    const std::vector<Route> routes = {
        {"extra_params", "POST", "/v1/chat/completions",
         [&](const std::string& v) {
             return R"({"model":"kelvane/none","messages":[)" + user + R"(],"extra_params":{"x":)" + v + "}}";
         }},
        {"streamed extra_params", "POST", "/v1/chat/completions",
         [&](const std::string& v) {
             return R"({"model":"kelvane/none","stream":true,"messages":[)" + user + R"(],"extra_params":{"x":)" + v +
                    "}}";
         }},
        {"response_format schema", "POST", "/v1/chat/completions",
         [&](const std::string& v) {
             return R"({"model":"kelvane/none","messages":[)" + user +
                    R"(],"response_format":{"type":"json_schema","json_schema":{"name":"s","schema":{"x":)" + v +
                    "}}}}";
         }},
        {"draft-reply message", "POST", "/draft-reply",
         [&](const std::string& v) { return R"({"project":"Deep","message":)" + v + "}"; }},
        {"draft-reply context", "POST", "/draft-reply",
         [&](const std::string& v) { return R"({"project":"Deep","message":"m","context":)" + v + "}"; }},
        {"draft-reply instructions", "POST", "/draft-reply",
         [&](const std::string& v) { return R"({"project":"Deep","message":"m","instructions":)" + v + "}"; }},
        {"draft-reply schema", "POST", "/draft-reply",
         [&](const std::string& v) { return R"({"project":"Deep","message":"m","schema":)" + v + "}"; }},
        {"draft-reply project", "POST", "/draft-reply",
         [&](const std::string& v) { return R"({"message":"m","project":)" + v + "}"; }},
        {"row values", "PUT", "/admin/documents/" + docId + "/rows",
         [&](const std::string& v) { return R"({"rows":[{"values":{"a":)" + v + "}}]}"; }},
    };
    struct Depth {
        std::size_t levels;
        bool refused;
    };
    // The value sits one level inside the body (two for the schema and the rows).
    const std::vector<Depth> depths = {
        {100'000, true}, {60'000, true}, {CoreJSON::maxNesting, true}, {CoreJSON::maxNesting - 6, false}, {8, false}};
    for (const auto& route : routes) {
        for (const auto& depth : depths) {
            for (const bool objects : {false, true}) {
                const std::string value = objects ? nestedObjects(depth.levels) : nestedArrays(depth.levels);
                const std::string what =
                    route.name + " at " + std::to_string(depth.levels) + (objects ? " objects" : " arrays");
                auto response = post(route.method, route.target, route.body(value));
                ASSERT_NE(response.status, 0) << what << ": no answer";
                if (depth.refused) {
                    EXPECT_EQ(response.status, 400) << what;
                    EXPECT_EQ(messageOf(response), tooDeep) << what;
                } else {
                    EXPECT_NE(messageOf(response), tooDeep) << what;
                }
            }
        }
        expectAlive(route.name);
    }
    // Wide values are no deeper: taken as they are.
    std::string wide = "[";
    for (int i = 0; i < 100'000; ++i) wide += i == 0 ? "[0]" : ",[0]";
    wide += "]";
    auto response = post("POST", "/v1/chat/completions", routes[0].body(wide));
    EXPECT_NE(messageOf(response), tooDeep);
    expectAlive("a wide value");
}

// Every operation that takes a JSON body, with a deep value in each of its fields: whatever
// the field's schema, the answer is the one refusal and the server lives on, so a new
// route's free-form field is bounded without a word of its own.
TEST_F(DeepValuesTest, EveryFieldOfEveryOperationIsBounded) {
    const J document = J::parse(OpenAPIDocument::json());
    auto resolved = [&](J schema) {
        for (int i = 0; i < 8 && schema.is_object() && schema.contains("$ref"); ++i) {
            std::string ref = schema["$ref"].get<std::string>();
            schema = document.at(J::json_pointer(ref.substr(1)));
        }
        return schema;
    };
    const std::string deep = nestedArrays(60'000);
    int sent = 0;
    for (const auto& [path, operations] : document["paths"].items()) {
        if (path.starts_with("/web")) continue;  // refused on its head without a share
        for (const auto& [method, operation] : operations.items()) {
            if (!operation.is_object() || !operation.contains("requestBody")) continue;
            const J content = operation["requestBody"].value("content", J::object());
            if (!content.contains("application/json")) continue;
            const J schema = resolved(content["application/json"].value("schema", J::object()));
            std::vector<std::string> fields;
            const J properties = schema.value("properties", J::object());
            for (const auto& [field, ignored] : properties.items()) fields.push_back(field);
            if (fields.empty()) fields.push_back("value");
            std::string target = path;
            for (auto open = target.find('{'); open != std::string::npos; open = target.find('{')) {
                target.replace(open, target.find('}', open) - open + 1, "X");
            }
            std::string upper = method;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (const auto& field : fields) {
                auto response = post(upper, target, "{" + J(field).dump() + ":" + deep + "}");
                const std::string what = upper + " " + target + " " + field;
                ASSERT_NE(response.status, 0) << what << ": no answer";
                EXPECT_EQ(response.status, 400) << what;
                EXPECT_EQ(messageOf(response), tooDeep) << what;
                ++sent;
            }
        }
    }
    EXPECT_GT(sent, 40);
    expectAlive("every operation");
}

}  // namespace
}  // namespace kelvane::testing
