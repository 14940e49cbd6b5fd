// How the server reads what a client sends, over real sockets on 127.0.0.1: bodies against the
// served description, the rules of HTTP/1.1 for a head, the methods a path takes, and the
// places kept for the admin key.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/api/DescriptionCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace kelvane::testing {
namespace {

using J = nlohmann::json;
using namespace std::chrono_literals;

//! The sentence of an error answer, in either shape.
std::string errorText(const Response& response) {
    const auto body = J::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("error")) return "<no error>";
    if (body["error"].is_string()) return body["error"];
    if (body["error"].is_object() && body["error"]["message"].is_string()) return body["error"]["message"];
    return "<no error>";
}

class RequestReadingTest : public AdminFixture {
protected:
    Response send(const std::string& method, const std::string& target, const std::string& key,
                  const std::string& body) {
        const std::string request =
            method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-API-Key: " + key +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(1ms) != std::future_status::ready) MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }
};

J resolved(const J& document, J schema) {
    while (schema.is_object() && schema.contains("$ref"))
        schema = document.at(J::json_pointer(schema["$ref"].get<std::string>().substr(1)));
    if (schema.contains("allOf") && schema["allOf"].size() == 1) return resolved(document, schema["allOf"][0]);
    return schema;
}

//! The JSON types a schema takes, through its alternatives; empty when it names none.
std::vector<std::string> typesOf(const J& document, const J& schema) {
    const J s = resolved(document, schema);
    std::vector<std::string> types;
    if (s.contains("type")) {
        if (s["type"].is_string()) types.push_back(s["type"]);
        if (s["type"].is_array())
            for (const auto& type : s["type"]) types.push_back(type);
    }
    for (const char* alternatives : {"anyOf", "oneOf"})
        if (s.contains(alternatives))
            for (const auto& alternative : s[alternatives]) {
                auto more = typesOf(document, alternative);
                if (more.empty()) return {};  // an alternative of any type
                types.insert(types.end(), more.begin(), more.end());
            }
    return types;
}

//! Whether the description of a body field says how a value of another type is read: left
//! out, as null, or by its route, which refuses it with 422.
bool describedAs(const J& document, const J& schema, std::string_view sentence) {
    // Also in an alternative: a field that takes null besides is one made around it.
    return schema.dump().find(sentence) != std::string::npos ||
           resolved(document, schema).dump().find(sentence) != std::string::npos;
}
bool readsOtherTypes(const J& document, const J& schema) {
    for (auto sentence : {OpenAPIDocument::otherTypeReadsAsLeftOut, OpenAPIDocument::otherValueRefusedByRoute})
        if (describedAs(document, schema, sentence)) return true;
    return false;
}

//! A value of none of `types`, or null when every kind fits.
J valueOfAnotherType(const std::vector<std::string>& types) {
    auto takes = [&](const char* type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    if (!takes("string")) return "12";
    if (!takes("integer") && !takes("number")) return 12;
    if (!takes("boolean")) return true;
    if (!takes("array")) return J::array({1});
    if (!takes("object")) return J::object();
    return nullptr;
}

//! Whether `schema` takes null, through its alternatives; true when it names no type at all.
bool takesNull(const J& document, const J& schema) {
    const auto types = typesOf(document, schema);
    return types.empty() || std::find(types.begin(), types.end(), "null") != types.end();
}

// Every operation with a JSON body, read against its schema in the description the server
// serves: a field of another type (where its description does not say how one is read), a
// required field left out and, in an object closed to other fields, a field it does not name
// are each a 400 whose sentence names the field.
TEST_F(RequestReadingTest, EveryOperationRefusesBodiesItsSchemaDoesNotTake) {
    const std::string shared = makeStore("Shared");
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "shared", std::nullopt}, shared, ""));
    // Path ids name a document that exists: some routes look theirs up before the body.
    const std::string doc = addDocument(shared, "lease.txt");
    const J document = J::parse(OpenAPIDocument::json());
    struct Case {
        std::string method, target, key, body, field;
        int status = 400;
    };
    std::vector<Case> cases;
    int operations = 0;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            if (!operation.value().contains("requestBody")) continue;
            const J body = resolved(document, operation.value()["requestBody"]);
            if (!body["content"].contains("application/json")) continue;
            ++operations;
            const J schema = resolved(document, body["content"]["application/json"]["schema"]);
            std::string method = operation.key();
            for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string target = path.key();
            for (auto open = target.find('{'); open != std::string::npos; open = target.find('{'))
                target.replace(open, target.find('}', open) - open + 1, doc);
            if (target == "/web/ask") target += "?project=" + shared;
            const std::string key = path.key().starts_with("/admin") ? adminKey : apiKey;
            const J valid = generatedBody(document, operation.key(), path.key(), "Lindqvist");
            if (schema.value("additionalProperties", J(true)) == J(false)) {
                J unknown = valid;
                unknown["projectIdentifier"] = "Office";
                cases.push_back({method, target, key, unknown.dump(), "projectIdentifier"});
            }
            const J properties = schema.value("properties", J::object());
            for (auto property = properties.begin(); property != properties.end(); ++property) {
                const auto types = typesOf(document, property.value());
                const J wrong = valueOfAnotherType(types);
                if (types.empty() || wrong.is_null()) continue;  // a value of any type
                J typed = valid;
                typed[property.key()] = wrong;
                // Refused by its route with 422, which names the store's log switch by its
                // name also where it came under the older one; null too, where it takes none.
                if (describedAs(document, property.value(), OpenAPIDocument::otherValueRefusedByRoute)) {
                    const std::string named = property.key() == "restChat" ? "apiLog" : property.key();
                    cases.push_back({method, target, key, typed.dump(), named, 422});
                    if (!takesNull(document, property.value())) {
                        typed[property.key()] = nullptr;
                        cases.push_back({method, target, key, typed.dump(), named, 422});
                    }
                    continue;
                }
                if (readsOtherTypes(document, property.value())) continue;
                cases.push_back({method, target, key, typed.dump(), property.key()});
            }
            for (const auto& name : schema.value("required", J::array())) {
                J missing = valid;
                missing.erase(name.get<std::string>());
                cases.push_back({method, target, key, missing.dump(), name});
            }
        }
    }
    EXPECT_GE(operations, 40);
    for (const auto& c : cases) {
        const auto response = send(c.method, c.target, c.key, c.body);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << response.body;
        EXPECT_NE(errorText(response).find("\"" + c.field + "\""), std::string::npos)
            << c.method << " " << c.target << " " << c.body << ": " << response.body;
    }
}

//! The upper-case method and a target of `path` with every parameter filled with `id`.
std::pair<std::string, std::string> requestOf(const std::string& method, const std::string& path,
                                              const std::string& id) {
    std::string upper = method, target = path == "/web/{slug}" ? "/web/shared" : path;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto open = target.find('{'); open != std::string::npos; open = target.find('{'))
        target.replace(open, target.find('}', open) - open + 1, id);
    return {upper, target};
}

// Every operation of the served description, its nulls read against it: a null where a
// field's schema takes none (a field that must be there, or OpenAI's own), and a number too
// large to read are each a 400 whose sentence names the field.
TEST_F(RequestReadingTest, EveryOperationReadsItsNullsAgainstTheDescription) {
    const std::string shared = makeStore("Shared");
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "shared", std::nullopt}, shared, ""));
    const std::string doc = addDocument(shared, "lease.txt");
    const J document = J::parse(OpenAPIDocument::json());
    struct Case {
        std::string method, target, key, body, field;
    };
    std::vector<Case> cases;
    int operations = 0;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            ++operations;
            const auto [method, target] = requestOf(operation.key(), path.key(), doc);
            const std::string key = path.key().starts_with("/admin") ? adminKey : apiKey;
            J schema;
            J valid = J::object();
            if (operation.value().contains("requestBody")) {
                const J body = resolved(document, operation.value()["requestBody"]);
                if (body["content"].contains("application/json")) {
                    schema = resolved(document, body["content"]["application/json"]["schema"]);
                    valid = generatedBody(document, operation.key(), path.key(), "Lindqvist");
                }
            }
            if (!schema.is_object()) continue;
            std::string bodyTarget = target;
            if (path.key() == "/web/ask") bodyTarget += "?project=" + shared;
            const J properties = schema.value("properties", J::object());
            for (auto property = properties.begin(); property != properties.end(); ++property) {
                J changed = valid;
                // Its route reads its null (and answers 422 where it takes none).
                if (describedAs(document, property.value(), OpenAPIDocument::otherValueRefusedByRoute)) continue;
                if (!takesNull(document, property.value())) {
                    changed[property.key()] = nullptr;
                    cases.push_back({method, bodyTarget, key, changed.dump(), property.key()});
                }
                const auto types = typesOf(document, property.value());
                if (std::find(types.begin(), types.end(), "integer") != types.end() ||
                    std::find(types.begin(), types.end(), "number") != types.end()) {
                    changed[property.key()] = "a number too large";
                    std::string text = changed.dump();
                    text.replace(text.find("\"a number too large\""), 20, "1e400");
                    cases.push_back({method, bodyTarget, key, text, property.key()});
                }
            }
        }
    }
    EXPECT_GE(operations, 90);
    for (const auto& c : cases) {
        const auto response = send(c.method, c.target, c.key, c.body);
        EXPECT_EQ(response.status, 400) << c.method << " " << c.target << " " << c.body << ": " << response.body;
        EXPECT_NE(errorText(response).find("\"" + c.field + "\""), std::string::npos)
            << c.method << " " << c.target << " " << c.body << ": " << response.body;
    }
}

//! `text` with every "Lindqvist" followed by digits written without them.
std::string withoutCounter(const std::string& text) {
    return std::regex_replace(text, std::regex("Lindqvist[0-9]+"), "Lindqvist");
}

// Every operation, asked once as a client generated from the description asks and once with
// what a client may add: a key its body does not name ("model", as a workflow tool adds it), a
// null in a field it may leave out, a query parameter it does not name. Each is answered as the
// same request without it is; a key or parameter is read only by the route that names it.
TEST_F(RequestReadingTest, KeysNullsAndParametersARouteDoesNotReadChangeNoAnswer) {
    const std::string shared = makeStore("Shared");
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "shared", std::nullopt}, shared, ""));
    const std::string doc = addDocument(shared, "lease.txt");
    const J document = J::parse(OpenAPIDocument::json());
    int counter = 0;
    // Each request gets names of its own, so that one made before does not stand in its way.
    auto validBody = [&](const std::string& method, const std::string& path) {
        const std::string text = "Lindqvist" + std::to_string(++counter);
        J body = generatedBody(document, method, path, text);
        // A change that names nothing is refused for that: it names one field, as a client's does.
        const J schema =
            resolved(document,
                     resolved(document,
                              document["paths"][path][method]["requestBody"])["content"]["application/json"]["schema"]);
        // (A schema made of others has no properties of its own.)
        const J properties = schema.contains("properties") ? schema["properties"] : J::object();
        if (body.empty() && (method == "patch" || method == "put"))
            for (auto property = properties.begin(); property != properties.end(); ++property)
                if (typesOf(document, property.value()) == std::vector<std::string>{"string", "null"} ||
                    typesOf(document, property.value()) == std::vector<std::string>{"string"}) {
                    body[property.key()] = text;
                    break;
                }
        for (auto field = body.begin(); field != body.end(); ++field) {
            if (field.key() == "data") field.value() = "aGVsbG8=";
            if (field.key() == "mimeType") field.value() = "text/plain";
            if (field.key() == "filename") field.value() = text + ".txt";
            if (field.key() == "date") field.value() = "2026-09-10";
            if (field.key() == "docId") field.value() = doc;
        }
        return body;
    };
    struct Case {
        std::string method, path, target, what;
        std::function<J(J)> change;
        std::string extraQuery;
        std::string leftOut;  // the field the request without the change leaves out
    };
    std::vector<Case> cases;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            const auto [method, target] = requestOf(operation.key(), path.key(), doc);
            J schema;
            if (operation.value().contains("requestBody")) {
                const J body = resolved(document, operation.value()["requestBody"]);
                if (body["content"].contains("application/json"))
                    schema = resolved(document, body["content"]["application/json"]["schema"]);
            }
            // A second delete, of what the first deleted, is answered otherwise.
            if (schema.is_null()) {
                if (method == "GET")
                    cases.push_back({operation.key(), path.key(), target, "a query parameter it does not name", nullptr,
                                     "projet=" + shared, ""});
                continue;
            }
            std::string bodyTarget = target;
            if (path.key() == "/web/ask") bodyTarget += "?project=" + shared;
            const std::string unknown = path.key().starts_with("/v1/") ? "workflow_step" : "model";
            // A body of settings names a setting with every key; one no table lists is refused.
            if (schema.contains("properties"))
                cases.push_back({operation.key(), path.key(), bodyTarget, "the key \"" + unknown + "\"",
                                 [unknown](J body) {
                                     body[unknown] = "gpt-4o";
                                     return body;
                                 },
                                 "", ""});
            cases.push_back({operation.key(), path.key(), bodyTarget, "a query parameter it does not name", nullptr,
                             "projet=" + shared, ""});
            std::set<std::string> required;
            for (const auto& name : schema.value("required", J::array())) required.insert(name);
            const J properties = schema.value("properties", J::object());
            for (auto property = properties.begin(); property != properties.end(); ++property) {
                // A null that means something of its own ("null for the app default", "null
                // removes it") is its route's to read, and OpenAI's fields keep OpenAI's reading;
                // every other null of a field that may be left out is read as left out, but for
                // the store's request log switch, which refuses it as it refuses a number.
                const bool readAsLeftOut =
                    property.value().value("description", "").ends_with("Null is read as left out.");
                if (required.count(property.key()) || path.key().starts_with("/v1/") ||
                    (takesNull(document, property.value()) && !readAsLeftOut) ||
                    (path.key() == "/admin/projects/{id}" &&
                     (property.key() == "apiLog" || property.key() == "restChat")))
                    continue;
                const std::string name = property.key();
                cases.push_back({operation.key(), path.key(), bodyTarget, "\"" + name + "\": null",
                                 [name](J body) {
                                     body[name] = nullptr;
                                     return body;
                                 },
                                 "", name});
            }
            // A value of another type where the field's description reads it as left out.
            for (auto property = properties.begin(); property != properties.end(); ++property) {
                if (!describedAs(document, property.value(), OpenAPIDocument::otherTypeReadsAsLeftOut)) continue;
                const std::string name = property.key();
                const J wrong = valueOfAnotherType(typesOf(document, property.value()));
                cases.push_back({operation.key(), path.key(), bodyTarget, "\"" + name + "\": " + wrong.dump(),
                                 [name, wrong](J body) {
                                     body[name] = wrong;
                                     return body;
                                 },
                                 "", name});
            }
        }
    }
    EXPECT_GE(cases.size(), 150u);
    auto withQuery = [](const std::string& target, const std::string& query) {
        if (query.empty()) return target;
        return target + (target.find('?') == std::string::npos ? "?" : "&") + query;
    };
    for (const auto& c : cases) {
        const std::string key = c.path.starts_with("/admin") ? adminKey : apiKey;
        const bool withBody = c.method != "get";
        J plain = withBody ? validBody(c.method, c.path) : J();
        if (!c.leftOut.empty()) plain.erase(c.leftOut);
        // A body sent with members is no empty body, whatever its members hold: one its route
        // does not read stands for the field left out.
        if (!c.leftOut.empty() && plain.empty()) plain["model"] = "gpt-4o";
        const auto expected = send(requestOf(c.method, "", "").first, c.target, key, withBody ? plain.dump() : "");
        const J changed =
            withBody ? (c.change ? c.change(validBody(c.method, c.path)) : validBody(c.method, c.path)) : J();
        const auto answered = send(requestOf(c.method, "", "").first, withQuery(c.target, c.extraQuery), key,
                                   withBody ? changed.dump() : "");
        const std::string request = requestOf(c.method, "", "").first + " " + c.target + " with " + c.what;
        EXPECT_EQ(answered.status, expected.status)
            << request << ": " << answered.body << "\nwithout: " << expected.body;
        if (expected.status >= 400) {
            EXPECT_EQ(withoutCounter(errorText(answered)), withoutCounter(errorText(expected))) << request;
        }
    }
}

// The server and its description agree on which bodies are too thin: a body that must hold a
// field (`required`, `minProperties` or alternatives that each require one) is refused when
// empty, and one the description lets be empty is taken.
TEST_F(RequestReadingTest, EmptyBodiesAreRefusedExactlyWhereTheDescriptionSays) {
    const std::string shared = makeStore("Shared");
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{shared, "shared", std::nullopt}, shared, ""));
    const std::string doc = addDocument(shared, "lease.txt");
    const J document = J::parse(OpenAPIDocument::json());
    int checked = 0;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            // Changes only: an empty body to another route may well run it.
            if (operation.key() != "patch" && path.key() != "/translate") continue;
            if (!operation.value().contains("requestBody")) continue;
            const J body = resolved(document, operation.value()["requestBody"]);
            if (!body["content"].contains("application/json")) continue;
            const J schema = resolved(document, body["content"]["application/json"]["schema"]);
            const bool needsAField = !schema.value("required", J::array()).empty() ||
                                     schema.value("minProperties", 0) > 0 || schema.contains("anyOf");
            const auto [method, target] = requestOf(operation.key(), path.key(), doc);
            const auto response = send(method, target, path.key().starts_with("/admin") ? adminKey : apiKey, "{}");
            ++checked;
            if (needsAField)
                EXPECT_EQ(response.status, 400) << method << " " << target << ": " << response.body;
            else
                EXPECT_NE(response.status, 400) << method << " " << target << " is refused empty, yet its "
                                                << "description lets it be: " << response.body;
        }
    }
    EXPECT_GE(checked, 7);
}

// Every route the server serves is described: each entry of the admin route tables, and
// every method the server says a described path takes (HEAD aside, which is GET).
TEST_F(RequestReadingTest, EveryServedRouteIsDescribed) {
    const J document = J::parse(OpenAPIDocument::json());
    // Paths compared with their parameters unnamed: the tables and the description name them
    // apart.
    auto unnamed = [](const std::string& path) { return std::regex_replace(path, std::regex("\\{[^}]*\\}"), "{}"); };
    std::set<std::pair<std::string, std::string>> operations;
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path)
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation)
            operations.emplace(requestOf(operation.key(), "", "").first, unnamed(path.key()));
    auto described = [&](const std::string& method, const std::string& path) {
        return operations.count({method, unnamed(path)}) != 0;
    };
    int routes = 0;
    for (const auto* table : {&APIServer::adminRoutes(), &APIServer::rowRoutes()})
        for (const auto& route : *table) {
            std::string path;
            for (const auto& segment : route.pattern) path += "/" + (segment.starts_with(":") ? "{}" : segment);
            ++routes;
            EXPECT_TRUE(described(route.method, path)) << route.method << " " << path;
        }
    EXPECT_GE(routes, 50);
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        const std::string served = requestOf("get", path.key(), "F00D").second;
        for (const auto& method : APIServer::methodsOf(served == "/web/F00D" ? "/web/shared" : served))
            if (method != "HEAD") {
                EXPECT_TRUE(described(method, path.key())) << method << " " << path.key();
            }
    }
    for (const char* path : {"/", "/ping", "/health", "/favicon.ico", "/openapi.json", "/web", "/web/projects"})
        for (const auto& method : APIServer::methodsOf(path))
            if (method != "HEAD") {
                EXPECT_TRUE(described(method, path)) << method << " " << path;
            }
}

// Bodies as the issue's clients sent them: nothing is done with them.
TEST_F(RequestReadingTest, MistakenBodiesChangeNothing) {
    const std::string office = makeStore("Office");
    const std::string other = makeStore("Other");
    struct Case {
        std::string method, target, key, body, error;
    };
    const std::vector<Case> cases = {
        {"POST", "/admin/folders", adminKey, R"({"name":"Lease","project":7})", "\"project\" must be a text."},
        {"POST", "/v1/chat/completions", apiKey, R"({"model":12345,"messages":[{"role":"user","content":"Hi"}]})",
         "\"model\" must be a text."},
        {"POST", "/v1/chat/completions", apiKey, R"({"stream":"true","messages":[{"role":"user","content":"Hi"}]})",
         "\"stream\" must be true, false or null."},
        {"POST", "/ask", apiKey, R"({"question":"Who?","history":[{"role":"user","txt":"Hi"}]})",
         "The required field \"history[0].text\" is missing."},
        {"POST", "/admin/documents/F00D/versions", adminKey, R"({"filename":"v.pdf","data":7})",
         "\"data\" must be a text."},
    };
    for (const auto& c : cases) {
        const auto response = send(c.method, c.target, c.key, c.body);
        EXPECT_EQ(response.status, 400) << c.target << " " << c.body << ": " << response.body;
        if (!c.error.empty()) {
            EXPECT_EQ(errorText(response), c.error) << c.target;
        }
    }
    EXPECT_TRUE(store.listDocuments(office, std::nullopt).empty());
    EXPECT_TRUE(store.listDocuments(other, std::nullopt).empty());
    EXPECT_EQ(store.project(office)->name, "Office");
    // The OpenAI error names the field as its parameter.
    const auto openAI = J::parse(
        send("POST", "/v1/chat/completions", apiKey, R"({"model":1,"messages":[{"role":"user","content":"Hi"}]})")
            .body);
    EXPECT_EQ(openAI["error"]["param"], "model");
    EXPECT_EQ(openAI["error"]["type"], "invalid_request_error");
    // A key the body does not name is not read: the store is the one "project" names.
    auto keyed = send("POST", "/admin/documents", adminKey,
                      R"({"filename":"a.txt","mimeType":"text/plain","data":"aGk=","project":")" + other +
                          R"(","projectId":")" + office + R"("})");
    EXPECT_EQ(keyed.status, 200) << keyed.body;
    EXPECT_TRUE(store.listDocuments(office, std::nullopt).empty());
    EXPECT_EQ(store.listDocuments(other, std::nullopt).size(), 1u);
    // A change of only keys it does not name changes nothing.
    EXPECT_EQ(send("PATCH", "/admin/projects/" + office, adminKey, R"({"nmae":"X"})").status, 200);
    EXPECT_EQ(store.project(office)->name, "Office");
    // A null of a field that may be left out is read as left out. The aliases are read.
    auto nulled =
        send("POST", "/prompt", apiKey, R"({"prompt":"Hi","system":null,"image":"aGk=","imageMimeType":"x"})");
    auto without = send("POST", "/prompt", apiKey, R"({"prompt":"Hi","image":"aGk=","imageMimeType":"x"})");
    EXPECT_EQ(nulled.status, without.status) << nulled.body;
    EXPECT_EQ(errorText(nulled), errorText(without));
    auto asked = send("POST", "/prompt", apiKey, R"({"prompt":"   ","image":"aGk=","imageMimeType":"x"})");
    EXPECT_EQ(asked.status, 400);
    EXPECT_EQ(errorText(asked), std::string(APIServer::PromptRequest::failureMessage));
}

// HTTP/1.1 as a server must read it: a head it cannot read one way only is refused at once.
TEST_F(RequestReadingTest, HeadsAreReadAsHTTPOneOneHasIt) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string request;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"GET /ping HTTP/1.1\r\nHost: evil.example\r\nHost: " + host + "\r\n\r\n", 400,
         "A request may carry only one Host field."},
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n\r\n", 400,
         "A request may carry only one Host field."},
        {"GET /admin/projects HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://evil.example\r\nOrigin: http://" + host +
             "\r\nX-API-Key: " + adminKey + "\r\n\r\n",
         400, "A request may carry only one Origin field."},
        {"GET /admin/projects HTTP/1.1\r\nX-API-Key : " + adminKey + "\r\n\r\n", 400,
         "A header field name must be followed by its colon without white space."},
        {"GET /admin/projects HTTP/1.1\r\nX-API-Key:\r\n " + adminKey + "\r\n\r\n", 400,
         "Header fields must not be folded over lines."},
        {"GET /ping HTTP/1.1\nHost: " + host + "\n\n", 400, "Lines of the request head must end in CR LF."},
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\n\r\n", 400, "Lines of the request head must end in CR LF."},
        // The absolute form is read as its path; its authority is the host it names.
        {"GET http://" + host + "/ping HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 200, ""},
        {"GET http://" + host + "/admin/documents?limit=1 HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n", 200, ""},
        {"GET http://evil.example/ping HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 421, ""},
        // A chunked body is still not taken.
        {"POST /admin/qa HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501,
         ""},
        // Field lines: a name, a colon, a value; nothing else is read as a field.
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\r\nNoColonHere\r\n\r\n", 400,
         "Every header field line must be a name, a colon and its value."},
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\r\n: value\r\n\r\n", 400,
         "Every header field line must be a name, a colon and its value."},
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\r\nX Y: z\r\n\r\n", 400,
         "A header field name must not hold white space or separators."},
        {"GET /ping HTTP/1.1\r\nHost: " + host + "\r\nX-Note: a\rb\r\n\r\n", 400,
         "A header field must not hold a lone CR."},
        // The request line: method SP target SP HTTP/1.x.
        {"GET /ping HTTP/2.0\r\nHost: " + host + "\r\n\r\n", 505, "This server speaks HTTP/1.1 only."},
        {"GET /ping HTTP/3\r\nHost: " + host + "\r\n\r\n", 505, "This server speaks HTTP/1.1 only."},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505, "This server speaks HTTP/1.1 only."},
        {"GET /ping FOO/1.1\r\nHost: " + host + "\r\n\r\n", 400,
         "The request line must be a method, a target and HTTP/1.1, separated by single spaces."},
        {"GET /ping\r\nHost: " + host + "\r\n\r\n", 400,
         "The request line must be a method, a target and HTTP/1.1, separated by single spaces."},
        {"GET /ping HTTP/1.1 more\r\nHost: " + host + "\r\n\r\n", 400,
         "The request line must be a method, a target and HTTP/1.1, separated by single spaces."},
        {"GET  /ping HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 400,
         "The request line must be a method, a target and HTTP/1.1, separated by single spaces."},
        {"CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 501,
         "CONNECT is not supported: this server is no proxy."},
        {"GET /ping HTTP/1.0\r\nHost: " + host + "\r\n\r\n", 200, ""},
        // A key, a length or an origin given twice: which one the client meant cannot be known.
        {"GET /admin/projects HTTP/1.1\r\nX-API-Key: wrong\r\nX-API-Key: " + adminKey + "\r\n\r\n", 400,
         "A request may carry only one X-API-Key field."},
        {"GET /admin/projects HTTP/1.1\r\nAuthorization: Bearer wrong\r\nAuthorization: Bearer " + adminKey +
             "\r\n\r\n",
         400, "A request may carry only one Authorization field."},
        {"POST /ping HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 400,
         "A request may carry only one Content-Length field."},
        // The Host names this server with its port.
        {"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 421, ""},
    };
    for (const auto& c : cases) {
        // Answered at once: well before the head's deadline of five seconds.
        RawClient client(port);
        client.send(c.request);
        auto future = std::async(std::launch::async, [&] { return parseResponse(client.readAll(2s)); });
        while (future.wait_for(1ms) != std::future_status::ready) MainExecutor::shared().drain();
        const auto response = future.get();
        EXPECT_EQ(response.status, c.status) << c.request << ": " << response.raw;
        if (!c.error.empty()) {
            EXPECT_EQ(errorText(response), c.error) << c.request;
        }
    }
}

// A method a path does not take is told which it does; HEAD is served wherever GET is.
TEST_F(RequestReadingTest, MethodsAPathDoesNotTakeAreAnsweredWithAllow) {
    struct Case {
        std::string method, target, key;
        int status;
        std::string allow;
    };
    const std::vector<Case> cases = {
        {"PUT", "/admin/projects", adminKey, 405, "GET, HEAD, POST"},
        {"DELETE", "/admin/documents/F00D/tags", adminKey, 405, "GET, HEAD, POST"},
        {"GET", "/ask", apiKey, 405, "POST"},
        {"OPTIONS", "/process", "", 405, "POST"},
        {"POST", "/openapi.json", "", 405, "GET, HEAD"},
        {"DELETE", "/ping", "", 405, "GET, HEAD, POST"},
        {"TRACE", "/ping", "", 405, "GET, HEAD, POST"},
        {"POST", "/v1/models", apiKey, 405, "GET, HEAD"},
        {"GET", "/v1/chat/completions", apiKey, 405, "POST"},
        {"GET", "/web/ask", "", 405, "POST"},
        {"HEAD", "/v1/models", apiKey, 200, ""},
        {"HEAD", "/admin/projects", adminKey, 200, ""},
        {"HEAD", "/openapi.yaml", "", 200, ""},
        {"HEAD", "/health", "", 200, ""},
        {"HEAD", "/web", "", 200, ""},
        // A path no route serves stays unknown, whatever the method.
        {"PUT", "/admin/nothing", adminKey, 404, ""},
        {"PUT", "/nothing", apiKey, 404, ""},
    };
    for (const auto& c : cases) {
        const std::string request = c.method + " " + c.target + " HTTP/1.1\r\n" +
                                    (c.key.empty() ? "" : "X-API-Key: " + c.key + "\r\n") + "\r\n";
        auto future = std::async(std::launch::async, [&] { return roundTrip(port, request); });
        while (future.wait_for(1ms) != std::future_status::ready) MainExecutor::shared().drain();
        const auto response = future.get();
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target << ": " << response.raw;
        if (c.status == 405) {
            EXPECT_EQ(response.headers.count("allow") ? response.headers.at("allow") : "<none>", c.allow)
                << c.method << " " << c.target;
        }
        if (c.method == "HEAD") {
            EXPECT_TRUE(response.body.empty()) << c.target;
            EXPECT_NE(response.headers.count("content-length"), 0u) << c.target;
        }
    }
}

// However many API-key clients hold the places with slow bodies, the owner's admin requests
// are answered.
TEST_F(RequestReadingTest, TheAdminKeyIsAnsweredWhileAPIKeyClientsHoldEveryOtherPlace) {
    const std::string slow = "POST /process HTTP/1.1\r\nX-API-Key: " + apiKey +
                             "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < APIServer::maximumOpenRequests; ++i) {
        holders.push_back(std::make_unique<RawClient>(port));
        holders.back()->send(slow);
    }
    // A byte now and then keeps each body within its deadline.
    std::jthread trickler([&](std::stop_token stop) {
        for (int sent = 1; !stop.stop_requested() && sent < 90; ++sent) {
            for (auto& client : holders) client->send(" ");
            for (int i = 0; i < 25 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
        }
    });
    for (int wait = 0; wait < 1000 && server->placesTaken() < APIServer::maximumOpenRequests; ++wait)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->placesTaken(), APIServer::maximumOpenRequests);
    // One more API-key request finds no place.
    int refused = 0;
    for (int attempt = 0; attempt < 50 && refused != 503; ++attempt) {
        refused = roundTrip(port, slow).status;
        if (refused != 503) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(refused, 503);
    // The owner's requests are answered, one after another and several at once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send("GET", "/admin/projects", adminKey, "").status, 200);
    std::vector<std::unique_ptr<RawClient>> owners;
    const std::string ownerRequest = "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n";
    for (int i = 0; i < APIServer::reservedAdminPlaces; ++i) {
        owners.push_back(std::make_unique<RawClient>(port));
        owners.back()->send(ownerRequest);
    }
    for (auto& owner : owners) {
        auto future = std::async(std::launch::async, [&] { return parseResponse(owner->readAll(5s)); });
        while (future.wait_for(1ms) != std::future_status::ready) MainExecutor::shared().drain();
        EXPECT_EQ(future.get().status, 200);
    }
    trickler.request_stop();
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

class KeysTakeEffectTest : public ServerFixture {
protected:
    bool runsWithin(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!server->isRunning() && std::chrono::steady_clock::now() < deadline) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(5ms);
        }
        return server->isRunning();
    }
};

// The server is on but has no key; keys made while it runs start it, whether this program
// stores them or another one does (`kelvane keys`), without a restart.
TEST_F(KeysTakeEffectTest, KeysMadeWhileTheProgramRunsStartTheServer) {
    for (const bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "this program");
        port = freePort();
        configure(true, port, "");
        EXPECT_EQ(applyAndSettle(), "No API key set \xE2\x80\x93 server not started.");
        if (otherProgram) {
            secrets->tellChanges();
            // Another program's settings on the same files.
            SettingsStore theirs(home.path() / "settings.json",
                                 std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json"));
            EXPECT_TRUE(theirs.setSecret(SettingsKeys::apiServerKey, apiKey));
        } else {
            EXPECT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, apiKey));
        }
        ASSERT_TRUE(runsWithin(10s)) << server->statusText();
        auto answer = roundTrip(port, "GET /health HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\n\r\n");
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(J::parse(answer.body).contains("version")) << answer.body;
        server->stop(true);
    }
}

}  // namespace
}  // namespace kelvane::testing
