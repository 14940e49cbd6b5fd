// The served description: both forms read back by independent parsers to the same tree,
// its inventory of routes and components, references that resolve, and how it is served.
#include "Kelvane/api/OpenAPIDocument.h"
#include "tests/Kelvane/api/ServerFixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <tuple>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::ordered_json;

// ---- yaml-cpp's document tree as JSON, resolving plain scalars by the YAML 1.2 core schema.

J scalarValue(const YAML::Node& node) {
    const std::string& text = node.Scalar();
    // Quoted and block scalars carry the tag "!": always strings. Plain ones carry "?".
    if (node.Tag() != "?") return text;
    // The tag test above has to come first: a quoted "null", "true" or "" is a string and never
    // gets this far, while the same text unquoted turns into null or a boolean.
    if (text == "null" || text == "~" || text.empty()) return nullptr;
    if (text == "true") return true;
    if (text == "false") return false;
    // The patterns are static, so they are compiled on the first call and not again for every
    // scalar.
    static const std::regex integer("[-+]?[0-9]+");
    static const std::regex decimal(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
    // regex_match wants the whole text to fit, so an unquoted 1.7.48 stays a string: the decimal
    // pattern takes 1.7 and .48 is left over. Integers are tried first because the decimal pattern
    // also accepts 200, which would then become a floating-point value. An integer beyond 64 bits
    // makes stoll throw, which fails the test.
    if (std::regex_match(text, integer)) return std::stoll(text);
    if (std::regex_match(text, decimal)) return std::stod(text);
    return text;
}

// Converts a node and, by recursion, all that lies below it. Objects are ordered_json, so map keys
// stay in the order in which the YAML text has them, which the comparison with the JSON form
// relies on.
J toJSON(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null: return nullptr;
        case YAML::NodeType::Scalar: return scalarValue(node);
        case YAML::NodeType::Sequence: {
            J list = J::array();
            for (const auto& item : node) list.push_back(toJSON(item));
            return list;
        }
        case YAML::NodeType::Map: {
            J map = J::object();
            for (const auto& pair : node) {
                J key = toJSON(pair.first);
                // Keys go through the same scalar rules as values, so an unquoted response code
                // 200: becomes the number 200 and is rejected here, while "200": passes. In JSON a
                // key is always a string, so the YAML has to quote such keys to give the same
                // tree.
                if (!key.is_string()) throw std::runtime_error("a key that is no string: " + key.dump());
                // Checked before the assignment below, which would otherwise replace the first
                // value without a word and hide the duplicate.
                if (map.contains(key.get<std::string>()))
                    throw std::runtime_error("a key twice: " + key.get<std::string>());
                map[key.get<std::string>()] = toJSON(pair.second);
            }
            return map;
        }
        default: throw std::runtime_error("an undefined node");
    }
}

// Parses a whole YAML text into the JSON tree. Syntax errors are rethrown as runtime_error with a
// readable position; either kind of exception, from the parser or from toJSON, ends the calling
// test as failed.
J parseYAML(std::string_view text) {
    YAML::Node root;
    try {
        // The copy is needed because YAML::Load takes a std::string or a null-terminated pointer,
        // and a string_view is neither.
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& error) {
        throw std::runtime_error("YAML does not parse: " + error.msg + " in line " +
                                 std::to_string(error.mark.line + 1));
    }
    return toJSON(root);
}

// Returns the keys in document order, not sorted, so callers can check order with ElementsAre. The
// value has to be an object or null; null gives an empty list.
std::vector<std::string> keysOf(const J& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Walks the tree depth first and appends to refs without clearing it or dropping duplicates, so a
// target used ten times is in the list ten times.
void collectRefs(const J& value, std::vector<std::string>& refs) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Only a string counts as a reference. A schema property that happens to be called
            // "$ref" has an object as its value; it is not collected but is still searched by the
            // call below.
            if (it.key() == "$ref" && it.value().is_string()) refs.push_back(it.value().get<std::string>());
            collectRefs(it.value(), refs);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) collectRefs(item, refs);
    }
}

TEST(OpenAPIDocument, JSONAndYAMLGiveTheSameTree) {
    J fromJSON = J::parse(OpenAPIDocument::json());
    J fromYAML = parseYAML(OpenAPIDocument::yaml());
    // ordered_json compares objects key for key in order, so this checks the order too.
    EXPECT_EQ(fromJSON, fromYAML);
    // This looks at the raw text, since indentation and line breaks are gone after parsing. The
    // expected opening is exactly 24 characters: 2 for the brace and its newline, 22 for the
    // indented version line with its newline.
    EXPECT_EQ(OpenAPIDocument::json().substr(0, 24), "{\n  \"openapi\": \"3.1.0\",\n");
    EXPECT_THAT(keysOf(fromJSON), ::testing::ElementsAre("openapi", "info", "servers", "tags", "components", "paths"));
    // Long texts are block scalars, short lists flow sequences.
    EXPECT_NE(OpenAPIDocument::yaml().find("  description: |-\n"), std::string::npos);
    // Both style checks search the raw text, because block and flow notation give the same tree
    // once parsed.
    EXPECT_NE(OpenAPIDocument::yaml().find("required: [\"error\"]"), std::string::npos);
}

// Compares the description with a hand-written table in both directions: first every row is looked
// up in the document, then every operation in the document is looked for among the rows. Adding an
// operation means a new row, a higher count for its access group, higher totals and, for a new
// path, a higher path count.
TEST(OpenAPIDocument, InventoryAndOperations) {
    J document = J::parse(OpenAPIDocument::json());
    EXPECT_EQ(document["info"]["title"], "Kelvane API");
    EXPECT_EQ(document["info"]["version"], "1.7.48");
    // The braces build an object with one member, so a further contact field would fail the
    // comparison as well.
    EXPECT_EQ(document["info"]["contact"], J({{"name", "Oskadel"}}));
    // The raw string needs the delimiter x because its text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early. The placeholder is expected
    // here, in the document as it is stored; the serving test below expects a real address in its
    // place.
    EXPECT_EQ(document["servers"],
              J::parse(R"x([{"url":"{{BASE}}","description":"This computer (address inserted by the app)"}])x"));
    std::vector<std::string> tags;
    for (const auto& tag : document["tags"]) tags.push_back(tag["name"]);
    // The escaped bytes are the UTF-8 form of an en dash. The space after them also ends the last
    // hex escape, which would otherwise take in any hex digit that followed.
    EXPECT_THAT(
        tags, ::testing::ElementsAre("Health", "Documents", "Knowledge store", "Desktop actions", "OpenAI-compatible",
                                     "Question page", "Admin \xE2\x80\x93 projects", "Admin \xE2\x80\x93 documents",
                                     "Admin \xE2\x80\x93 chats & Q&A", "Admin \xE2\x80\x93 settings & stats", "Meta"));
    // A const reference into the document, not a copy. Subscripting a const JSON object requires
    // that the key exists, so the key list is checked first. Ordered objects keep their members in
    // a vector, so adding a key to the document while this reference is in use could leave it
    // dangling.
    const J& components = document["components"];
    EXPECT_THAT(keysOf(components),
                ::testing::ElementsAre("securitySchemes", "parameters", "responses", "requestBodies", "schemas"));
    EXPECT_THAT(keysOf(components["securitySchemes"]),
                ::testing::ElementsAre("ApiKeyHeader", "BearerKey", "AdminKeyHeader", "AdminBearerKey", "WebPassword"));
    EXPECT_EQ(components["securitySchemes"]["WebPassword"]["name"], "X-Web-Password");
    // The page sends every password percent-encoded; a client reading the description must find that header.
    EXPECT_THAT(components["securitySchemes"]["WebPassword"]["description"].get<std::string>(),
                ::testing::HasSubstr("`X-Web-Password-Encoded`"));
    EXPECT_THAT(document["info"]["description"].get<std::string>(), ::testing::HasSubstr("`X-Web-Password-Encoded`"));
    EXPECT_EQ(components["parameters"].size(), 14u);
    EXPECT_EQ(components["responses"].size(), 42u);
    EXPECT_THAT(keysOf(components["requestBodies"]), ::testing::ElementsAre("Deadline", "DocumentTypePatch"));
    EXPECT_EQ(components["schemas"].size(), 98u);

    // Method, path and operationId of every operation, by the credentials it needs.
    using Row = std::tuple<std::string, std::string, std::string>;
    // The group names are also the keys of securityOf and expectedCount, where at() throws for a
    // name it does not have. The order of rows within a group does not matter, as each is looked
    // up by path and method.
    const std::map<std::string, std::vector<Row>> byAccess = {
        {"none",
         {{"get", "/ping", "ping"},
          {"post", "/ping", "pingPost"},
          {"get", "/health", "health"},
          {"post", "/health", "healthPost"},
          {"get", "/favicon.ico", "favicon"},
          {"get", "/web", "webPage"},
          {"get", "/web/{slug}", "webPageForStore"},
          {"get", "/web/projects", "webProjects"},
          {"get", "/openapi.json", "openapiJSON"},
          {"get", "/openapi.yaml", "openapiYAML"},
          {"get", "/openapi.yml", "openapiYML"}}},
        {"password",
         {{"post", "/web/ask", "webAsk"}, {"get", "/web/page", "webPageImage"}, {"get", "/web/file", "webFile"}}},
        {"api",
         {{"post", "/process", "processDocument"},
          {"post", "/", "processDocumentRoot"},
          {"post", "/ocr", "ocr"},
          {"post", "/metadata", "metadata"},
          {"post", "/extract", "extractFields"},
          {"post", "/summarize", "summarize"},
          {"post", "/translate", "translate"},
          {"post", "/ask", "ask"},
          {"post", "/draft-reply", "draftReply"},
          {"post", "/prompt", "prompt"},
          {"post", "/clip", "clip"},
          {"post", "/mail-draft", "mailDraft"},
          {"get", "/v1/models", "listModels"},
          {"get", "/v1/models/{id}", "getModel"},
          {"post", "/v1/chat/completions", "createChatCompletion"},
          {"post", "/v1/embeddings", "createEmbeddings"}}},
        {"admin",
         {{"get", "/admin/projects", "adminListProjects"},
          {"post", "/admin/projects", "adminCreateProject"},
          {"get", "/admin/projects/{id}", "adminGetProject"},
          {"patch", "/admin/projects/{id}", "adminUpdateProject"},
          {"delete", "/admin/projects/{id}", "adminDeleteProject"},
          {"get", "/admin/folders", "adminListFolders"},
          {"post", "/admin/folders", "adminCreateFolder"},
          {"patch", "/admin/folders/{id}", "adminUpdateFolder"},
          {"delete", "/admin/folders/{id}", "adminDeleteFolder"},
          {"get", "/admin/folders/{id}/tags", "adminFolderTags"},
          {"post", "/admin/folders/{id}/tags", "adminAssignFolderTags"},
          {"delete", "/admin/folders/{id}/tags/{name}", "adminUnassignFolderTag"},
          {"get", "/admin/smart-searches", "adminListSmartSearches"},
          {"post", "/admin/smart-searches", "adminCreateSmartSearch"},
          {"patch", "/admin/smart-searches/{id}", "adminUpdateSmartSearch"},
          {"delete", "/admin/smart-searches/{id}", "adminDeleteSmartSearch"},
          {"get", "/admin/documenttypes", "adminListDocumentTypes"},
          {"post", "/admin/documenttypes", "adminCreateDocumentType"},
          {"get", "/admin/documenttypes/{id}", "adminGetDocumentType"},
          {"patch", "/admin/documenttypes/{id}", "adminUpdateDocumentType"},
          {"put", "/admin/documenttypes/{id}", "adminPutDocumentType"},
          {"delete", "/admin/documenttypes/{id}", "adminDeleteDocumentType"},
          {"get", "/admin/projects/{id}/rows.csv", "adminProjectRowsCSV"},
          {"get", "/admin/documents", "adminListDocuments"},
          {"post", "/admin/documents", "adminAddDocument"},
          {"get", "/admin/documents/{id}", "adminGetDocument"},
          {"patch", "/admin/documents/{id}", "adminUpdateDocument"},
          {"delete", "/admin/documents/{id}", "adminDeleteDocument"},
          {"get", "/admin/documents/{id}/content", "adminDocumentContent"},
          {"get", "/admin/documents/{id}/tags", "adminDocumentTags"},
          {"post", "/admin/documents/{id}/tags", "adminAssignDocumentTags"},
          {"delete", "/admin/documents/{id}/tags/{name}", "adminUnassignDocumentTag"},
          {"get", "/admin/tags", "adminListTags"},
          {"delete", "/admin/tags/{name}", "adminDeleteTag"},
          {"get", "/admin/documents/{id}/deadline", "adminGetDeadline"},
          {"post", "/admin/documents/{id}/deadline", "adminSetDeadline"},
          {"put", "/admin/documents/{id}/deadline", "adminPutDeadline"},
          {"delete", "/admin/documents/{id}/deadline", "adminDeleteDeadline"},
          {"get", "/admin/documents/{id}/rows", "adminGetRows"},
          {"put", "/admin/documents/{id}/rows", "adminSetRows"},
          {"get", "/admin/documents/{id}/note", "adminGetNote"},
          {"put", "/admin/documents/{id}/note", "adminPutNote"},
          {"post", "/admin/documents/{id}/note", "adminPostNote"},
          {"delete", "/admin/documents/{id}/note", "adminDeleteNote"},
          {"get", "/admin/documents/{id}/versions", "adminListVersions"},
          {"post", "/admin/documents/{id}/versions", "adminAddVersion"},
          {"post", "/admin/documents/{id}/versions/{versionId}/activate", "adminActivateVersion"},
          {"delete", "/admin/documents/{id}/versions/{versionId}", "adminDeleteVersion"},
          {"get", "/admin/chats", "adminListChats"},
          {"post", "/admin/chats", "adminCreateChat"},
          {"patch", "/admin/chats/{id}", "adminRenameChat"},
          {"delete", "/admin/chats/{id}", "adminDeleteChat"},
          {"get", "/admin/chats/{id}/messages", "adminChatMessages"},
          {"post", "/admin/chats/{id}/messages", "adminChatAsk"},
          {"get", "/admin/chats/{id}/documents", "adminChatDocuments"},
          {"post", "/admin/chats/{id}/documents", "adminChatPinDocument"},
          {"delete", "/admin/chats/{id}/documents/{docId}", "adminChatUnpinDocument"},
          {"get", "/admin/qa", "adminListQA"},
          {"post", "/admin/qa", "adminAddQA"},
          {"delete", "/admin/qa/{id}", "adminDeleteQA"},
          {"get", "/admin/search", "adminSearch"},
          {"get", "/admin/settings", "adminGetSettings"},
          {"patch", "/admin/settings", "adminUpdateSettings"},
          {"get", "/admin/stats", "adminStats"}}},
    };
    // In OpenAPI the entries of a security list are alternatives, and one of them is enough. The
    // empty object in the "password" list therefore makes the password optional, while the empty
    // list of "none" states that no credentials apply. Lists are compared in order, so swapping
    // the header and bearer entries would fail.
    const std::map<std::string, J> securityOf = {
        {"none", J::array()},
        {"password", J::parse(R"([{}, {"WebPassword": []}])")},
        {"api", J::parse(R"([{"ApiKeyHeader": []}, {"BearerKey": []}])")},
        {"admin", J::parse(R"([{"AdminKeyHeader": []}, {"AdminBearerKey": []}])")},
    };
    // These counts guard the table itself against a lost or doubled row. They add up to the total
    // used below: 11 + 3 + 16 + 64 = 94.
    const std::map<std::string, std::size_t> expectedCount = {
        {"none", 11}, {"password", 3}, {"api", 16}, {"admin", 64}};

    std::set<std::string> listed;
    for (const auto& [access, rows] : byAccess) {
        EXPECT_EQ(rows.size(), expectedCount.at(access)) << access;
        for (const auto& [method, path, operationId] : rows) {
            // ASSERT and not EXPECT: on a missing path the lookups that follow would insert null
            // entries into this non-const document and then report misleading failures.
            ASSERT_TRUE(document["paths"].contains(path)) << path;
            ASSERT_TRUE(document["paths"][path].contains(method)) << method << " " << path;
            const J& operation = document["paths"][path][method];
            EXPECT_EQ(operation["operationId"], operationId) << method << " " << path;
            EXPECT_EQ(operation["security"], securityOf.at(access)) << operationId;
            EXPECT_EQ(operation["tags"].size(), 1u) << operationId;
            listed.insert(operationId);
        }
    }
    // A set drops duplicates, so 94 entries from 94 rows show that no operationId is listed twice.
    EXPECT_EQ(listed.size(), 94u);

    // The reverse direction finds operations that are in the document but not in the table. The
    // plain counter runs beside the set because a repeated operationId would raise the counter but
    // not the set.
    std::set<std::string> ids;
    std::size_t operations = 0;
    const std::vector<std::string> order = {"tags",     "operationId", "summary",     "description", "deprecated",
                                            "security", "parameters",  "requestBody", "responses"};
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path) {
        // Every key below a path is taken for a method. Shared entries at path level, such as a
        // parameters list, would break this loop, since a list cannot be subscripted with
        // "operationId".
        for (auto op = path.value().begin(); op != path.value().end(); ++op) {
            ++operations;
            ids.insert(op.value()["operationId"].get<std::string>());
            // The keys keep their fixed order, whichever of them an operation has.
            std::vector<std::string> keys = keysOf(op.value()), expected;
            // Filters the fixed order down to the keys present. An operation with tags,
            // operationId, security and responses expects just those four in that order. A key
            // that is not in the order list never gets into expected, so it fails the comparison
            // too.
            for (const auto& key : order)
                if (op.value().contains(key)) expected.push_back(key);
            EXPECT_EQ(keys, expected) << op.value()["operationId"];
            // The flag has to be there for the root path and absent everywhere else, so this
            // checks both directions at once.
            EXPECT_EQ(op.value().contains("deprecated"), path.key() == "/") << path.key();
        }
    }
    // There are fewer paths than operations because methods share a path: /admin/projects/{id}
    // alone carries get, patch and delete.
    EXPECT_EQ(document["paths"].size(), 62u);
    EXPECT_EQ(operations, 94u);
    EXPECT_EQ(ids, listed);

    // The root path and /process differ in what they accept: only the latter describes a multipart
    // upload.
    EXPECT_TRUE(document["paths"]["/process"]["post"]["requestBody"]["content"].contains("multipart/form-data"));
    EXPECT_FALSE(document["paths"]["/"]["post"]["requestBody"]["content"].contains("multipart/form-data"));
    EXPECT_TRUE(document["paths"]["/extract"]["post"]["responses"]["200"]["content"].contains("text/csv"));
    // Searched as text, so it does not matter where in the document the names stand. The quotes
    // are part of the pattern and keep a longer name from matching.
    const std::string text(OpenAPIDocument::json());
    EXPECT_NE(text.find("\"kelvane_trace\""), std::string::npos);
    EXPECT_NE(text.find("\"kelvane_queue\""), std::string::npos);
    EXPECT_EQ(text.find("Mac ("), std::string::npos);
}

// The codes a client reads in the description are the ones the handlers send, failures included.
TEST(OpenAPIDocument, ResponseCodesOfChangingRoutes) {
    const J document = J::parse(std::string(OpenAPIDocument::json()));
    // Whole sets are compared, so a code too many fails just like a missing one. A code from
    // gateCodes must not appear in these rows: it is filtered out of the described set, and the
    // row could then never match.
    const std::vector<std::tuple<std::string, std::string, std::set<std::string>>> cases = {
        {"post", "/admin/documenttypes", {"201", "409", "500"}},
        {"delete", "/admin/documents/{id}/versions/{versionId}", {"200", "404", "422", "423", "500"}},
        {"post", "/admin/documents/{id}/versions", {"200", "404", "422", "423", "500"}},
        {"post", "/admin/documents/{id}/versions/{versionId}/activate", {"200", "404", "423", "500"}},
        {"post", "/admin/chats/{id}/messages", {"200", "404", "409", "422", "429", "500", "502", "504"}},
        {"post", "/admin/documents", {"200", "404", "409", "422", "423", "500"}},
        {"post", "/admin/folders", {"200", "404", "409", "422", "423", "500"}},
        {"post", "/admin/documents/{id}/tags", {"200", "404", "423", "500"}},
        {"delete", "/admin/documents/{id}/tags/{name}", {"200", "404", "423", "500"}},
        {"delete", "/admin/tags/{name}", {"200", "404", "500"}},
        {"patch", "/admin/projects/{id}", {"200", "404", "422", "500"}},
        {"patch", "/admin/smart-searches/{id}", {"200", "404", "500"}},
    };
    // Every admin route may answer these (400 for a request that cannot be read at all, 507 for
    // a write that meets a full disk); the table lists each route's own.
    const std::set<std::string> gateCodes = {"400", "401", "403", "413", "415", "421", "431", "501", "503", "507"};
    for (const auto& [method, path, codes] : cases) {
        std::set<std::string> described;
        // With responses 200, 401, 404 and 500, for example, 401 is dropped as a gate code and
        // {200, 404, 500} is left to compare with the row.
        for (auto it = document["paths"][path][method]["responses"].begin();
             it != document["paths"][path][method]["responses"].end(); ++it)
            if (!gateCodes.count(it.key())) described.insert(it.key());
        EXPECT_EQ(described, codes) << method << " " << path;
    }
}

// POST and PUT on a note replace the note a document had: a description that promised adding
// to it would have a client lose the earlier text.
TEST(OpenAPIDocument, TheNoteRoutesSayTheyReplaceTheNote) {
    const J document = J::parse(std::string(OpenAPIDocument::json()));
    for (const std::string method : {"post", "put"}) {
        // A missing summary yields an empty string, which the first check below then reports as a
        // failure.
        const std::string summary = document["paths"]["/admin/documents/{id}/note"][method].value("summary", "");
        // Leaving out the first and last letters lets the search match "Replace" as well as
        // "replaces" or "replacing".
        EXPECT_NE(summary.find("eplac"), std::string::npos) << method << ": " << summary;
        EXPECT_EQ(summary.find("Add to"), std::string::npos) << method << ": " << summary;
    }
}

TEST(OpenAPIDocument, EveryReferenceResolves) {
    J document = J::parse(OpenAPIDocument::json());
    std::vector<std::string> refs;
    collectRefs(document, refs);
    // Without a lower bound the loop below would pass on an empty list, for instance if the walk
    // stopped finding references.
    EXPECT_GT(refs.size(), 100u);
    std::set<std::string> used;
    for (const auto& ref : refs) {
        // Only references within the document are allowed. This must stop the test, because
        // building a JSON pointer from text that does not start with a slash throws.
        ASSERT_TRUE(ref.starts_with("#/")) << ref;
        // Dropping the leading # turns the reference into a JSON pointer: "#/components/schemas/X"
        // becomes "/components/schemas/X". contains() answers false for a target that is not
        // there, so all unresolved references get reported, not just the first.
        EXPECT_TRUE(document.contains(J::json_pointer(ref.substr(1)))) << ref;
        used.insert(ref);
    }
    // Every named response is used by some operation.
    for (auto it = document["components"]["responses"].begin(); it != document["components"]["responses"].end(); ++it)
        EXPECT_TRUE(used.count("#/components/responses/" + it.key())) << it.key();
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class OpenAPIServeTest : public ServerFixture {};

TEST_F(OpenAPIServeTest, BaseAddressFromAHostHeaderOnlyWhenItIsOne) {
    startServer();
    const std::string p = std::to_string(port);
    // The address expected when a request names no host: loopback with the port of the running
    // server.
    const std::string fallback = "http://127.0.0.1:" + p;
    struct Case {
        std::string host;      // "" sends none
        std::string expected;  // "" when the request is refused, as every one not addressed to this server is
    };
    const std::vector<Case> cases = {
        {"", fallback},
        {"localhost:" + p, "http://localhost:" + p},
        {"[::1]:" + p, "http://[::1]:" + p},
        {"127.0.0.1", ""},
        {"192.168.1.20:" + p, ""},
        {"evil\"host:" + p, ""},
        {"localhost:80a", ""},
        {"localhost:", ""},
        {"a b:1", ""},
        {"[::1", ""},
        {"localhost/x", ""},
    };
    for (const auto& c : cases) {
        for (const std::string path : {"/openapi.json", "/openapi.yaml"}) {
            std::string request = "GET " + path + " HTTP/1.1\r\n";
            // An empty host leaves the header line out altogether, which is not the same as
            // sending an empty Host header.
            if (!c.host.empty()) request += "Host: " + c.host + "\r\n";
            auto response = roundTrip(port, request + "\r\n");
            if (c.expected.empty()) {
                EXPECT_EQ(response.status, 421) << c.host;
                // A refused request has no description in its body, so the checks below must not
                // try to parse it.
                continue;
            }
            ASSERT_EQ(response.status, 200) << c.host;
            // The whole body is searched, so the placeholder may not survive in any other part of
            // the description either.
            EXPECT_EQ(response.body.find("{{BASE}}"), std::string::npos);
            J tree = path.ends_with(".json") ? J::parse(response.body) : parseYAML(response.body);
            EXPECT_EQ(tree["servers"][0]["url"], c.expected) << c.host << " " << path;
        }
    }
}

TEST_F(OpenAPIServeTest, MethodsAndForms) {
    startServer();
    auto get = roundTrip(port, "GET /openapi.yaml HTTP/1.1\r\n\r\n");
    auto yml = roundTrip(port, "GET /openapi.yml HTTP/1.1\r\n\r\n");
    EXPECT_EQ(get.body, yml.body);
    EXPECT_EQ(yml.headers["content-disposition"], "inline; filename=\"openapi.yaml\"");
    // Neither request sends a Host header, so both forms get the same fallback address. With
    // different hosts the trees would differ in their servers entry.
    EXPECT_EQ(J::parse(roundTrip(port, "GET /openapi.json HTTP/1.1\r\n\r\n").body), parseYAML(yml.body));

    auto head = roundTrip(port, "HEAD /openapi.json HTTP/1.1\r\n\r\n");
    auto full = roundTrip(port, "GET /openapi.json HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // All headers are compared, so HEAD has to announce the same as GET although it sends no body.
    // A header whose value changes from one response to the next would break this check.
    EXPECT_EQ(head.headers, full.headers);

    for (const std::string method : {"POST", "PUT", "DELETE"}) {
        // The explicit zero length tells the server that no body follows, so it has nothing more
        // to wait for before it answers.
        auto refused = roundTrip(port, method + " /openapi.json HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(refused.status, 405) << method;
        EXPECT_EQ(J::parse(refused.body), J({{"error", "Only GET is supported."}}));
    }
}

}  // namespace
}  // namespace kelvane
