// The JSON bodies of the API: the check against the served description's schema of one
// operation (the first byte picks it), then every route's own decoder on the same bytes.
// Besides not crashing: a problem names its field and says what is wrong.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/BodySchemas.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "tests/fuzz/SeedCorpus.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using J = nlohmann::json;

struct Operation {
    std::string method;
    std::string path;  // parameters filled in
    J schema;          // references resolved at the top only
};

const J& document() {
    static const J served = J::parse(kelvane::OpenAPIDocument::json());
    return served;
}

const J& resolved(const J& schema) {
    if (schema.is_object() && schema.contains("$ref") && schema["$ref"].is_string()) {
        const std::string ref = schema["$ref"];
        if (ref.starts_with("#")) return resolved(document().at(J::json_pointer(ref.substr(1))));
    }
    return schema;
}

std::string filled(const std::string& path) {
    std::string out;
    bool inside = false;
    for (char c : path) {
        if (c == '{')
            inside = true, out += "x";
        else if (c == '}')
            inside = false;
        else if (!inside)
            out += c;
    }
    return out;
}

// Every operation of the served description that takes a JSON body.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = [] {
        std::vector<Operation> found;
        for (const auto& [path, item] : document()["paths"].items()) {
            for (const auto& [method, operation] : item.items()) {
                if (!operation.is_object() || !operation.contains("requestBody")) continue;
                const J& body = resolved(operation["requestBody"]);
                if (!body.contains("content") || !body["content"].contains("application/json")) continue;
                const J& media = body["content"]["application/json"];
                if (!media.contains("schema")) continue;
                std::string upper;
                for (char c : method) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                found.push_back({upper, filled(path), resolved(media["schema"])});
            }
        }
        if (found.empty()) std::abort();
        return found;
    }();
    return all;
}

// A value of the schema with its required fields (and, one level down, theirs) filled in.
J example(const J& raw, int depth) {
    const J& schema = resolved(raw);
    if (schema.contains("example")) return schema["example"];
    if (schema.contains("enum") && schema["enum"].is_array() && !schema["enum"].empty()) return schema["enum"][0];
    for (const char* list : {"oneOf", "anyOf", "allOf"})
        if (schema.contains(list) && schema[list].is_array() && !schema[list].empty())
            return example(schema[list][0], depth);
    const std::string type = schema.contains("type") && schema["type"].is_string() ? schema["type"] : "object";
    if (type == "string") return "text";
    if (type == "integer") return 1;
    if (type == "number") return 0.5;
    if (type == "boolean") return true;
    if (type == "array")
        return depth > 2 || !schema.contains("items") ? J::array() : J::array({example(schema["items"], depth + 1)});
    J object = J::object();
    if (depth > 2 || !schema.contains("properties")) return object;
    for (const auto& [name, property] : schema["properties"].items()) object[name] = example(property, depth + 1);
    return object;
}

std::vector<kelvane::fuzz::Seed> seeds() {
    std::vector<kelvane::fuzz::Seed> out;
    const auto& all = operations();
    for (std::size_t i = 0; i < all.size() && i < 256; ++i) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(i)};
        const std::string body = example(all[i].schema, 0).dump();
        bytes.insert(bytes.end(), body.begin(), body.end());
        out.emplace_back("operation-" + std::to_string(i), std::move(bytes));
    }
    return out;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_bodies: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::APIServer;
    if (size == 0) return 0;
    const auto& operation = operations()[data[0] % operations().size()];
    const kelvane::Data body(data + 1, data + size);

    const auto& schemas = kelvane::BodySchemas::served();
    check(schemas.takesJSON(operation.method, operation.path), "an operation of the description takes no JSON");
    // As the server reads a body: through the one bounded reader of outside JSON.
    const J value = kelvane::CoreJSON::readOutside(body);
    if (value.is_object()) {
        if (const auto problem = schemas.check(operation.method, operation.path, value))
            check(!problem->message.empty(), "a problem without its sentence");
    }
    if (value.is_discarded()) {
        const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
        if (!kelvane::CoreJSON::nestsTooDeep(text))
            if (const auto problem = kelvane::BodySchemas::unreadableNumber(text))
                check(!problem->message.empty(), "a number problem without its sentence");
    }

    (void)APIServer::APIRequest::decode(body);
    (void)APIServer::AskRequest::decode(body);
    (void)APIServer::TranslateRequest::decode(body);
    (void)APIServer::ExtractRequest::decode(body);
    (void)APIServer::OCRRequest::decode(body);
    (void)APIServer::PromptRequest::decode(body);
    if (const auto reply = APIServer::DraftReplyRequest::parse(body)) (void)reply->logQuestion(std::nullopt);
    (void)APIServer::DraftReplyRequest::context(body);
    (void)APIServer::SummarizeRequest::decode(body);
    (void)APIServer::MailDraftRequest::decode(body);
    (void)APIServer::ClipRequest::decode(body);
    (void)APIServer::AdminProjectRequest::decode(body);
    (void)APIServer::AdminDocumentRequest::decode(body);
    (void)APIServer::TagsRequest::decode(body);
    (void)APIServer::DeadlineRequest::decode(body);
    (void)APIServer::AdminQARequest::decode(body);
    (void)kelvane::decodeLenientBase64(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    return 0;
}
