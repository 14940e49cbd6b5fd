// The description is built once from the tables below, and both texts are written from
// that one tree, so the JSON and the YAML form cannot drift apart.
#include "Kelvane/api/OpenAPIDocument.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/ServiceRoutes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

using J = nlohmann::ordered_json;

// Points at a schema by name, so a shape that many routes use is stated once. The name is not
// checked here. When it is reached from a JSON request body, describeBodyReading follows the
// pointer and throws if nothing is there; a name used in an answer alone goes out as written. A
// new name therefore needs its entry in schemas(), spelled the same way.
J schemaRef(std::string_view name) {
    return {{"$ref", "#/components/schemas/" + std::string(name)}};
}

// The name has to be a key of responses(). No step of the build follows these pointers, so a
// misspelt one shows only to a reader of the finished description. Several names come in pairs,
// such as Busy and OpenAIBusy, and buildDocument picks one of the two by the path; an entry
// renamed in responses() has to be renamed in that choice as well.
J responseRef(std::string_view name) {
    return {{"$ref", "#/components/responses/" + std::string(name)}};
}

// Used where two methods take the same body, as PATCH and PUT on a document type do.
// describeBodyReading follows the pointer and edits the shared schema in place, so what it changed
// for the first method is already there when it comes to the second.
J requestBodyRef(std::string_view name) {
    return {{"$ref", "#/components/requestBodies/" + std::string(name)}};
}

// Two results for the same name compare equal as JSON, and adminOperations relies on it: it looks
// for the reference to ProjectQuery among a route's parameters to tell that the route reads the
// content of one store. A route that spelled the same parameter out with queryParameter would not
// be recognised and would go without the answer for a locked vault.
J parameterRef(std::string_view name) {
    return {{"$ref", "#/components/parameters/" + std::string(name)}};
}

// The base of str, integer, number and boolean. An empty description is left out and not written
// as an empty text, so callers pass "" to mean none. J keeps keys in the order they are added, so
// "type" stands before "description" in both texts. The overload further down that takes a single
// J is a test of a finished schema, not a builder.
J typed(std::string_view type, std::string_view description) {
    J value = {{"type", type}};
    if (!description.empty()) value["description"] = description;
    return value;
}

// Besides real texts this describes form fields and several query values that stand for a switch
// or a number, because a form or a query string carries them as text. enumOf starts from it too,
// which is why its values are texts.
J str(std::string_view description = "") {
    return typed("string", description);
}
// Sets no bounds. A field that has them is built with ranged, or spelled out as a J with "minimum"
// and "maximum", as "max_tokens" is.
J integer(std::string_view description = "") {
    return typed("integer", description);
}
J number(std::string_view description = "") {
    return typed("number", description);
}
// Takes only true and false. A field that also takes 0 and 1 is built with flag, as "syncEnabled"
// and "copyDocuments" of ProjectPatch are.
J boolean(std::string_view description = "") {
    return typed("boolean", description);
}
// A switch that also takes 0 and 1 for false and true.
J flag() {
    // The result has no "type" at its top, so orNull cannot add null to it in place and puts it
    // into another anyOf. That happens to "syncEnabled" and "copyDocuments" of ProjectPatch when
    // describeBodyReading opens them: the description given here stays with the inner schema, and
    // the sentence on null goes to the outer one.
    return J{{"anyOf", J::array({boolean(), J{{"type", "integer"}, {"minimum", 0}, {"maximum", 1}}})},
             {"description", "true or false; 0 and 1 count as false and true."}};
}
// Sets no greatest length; limited adds it for the lists a route reads item by item. The items may
// be a reference, a simple type or another list: the page runs of UnreadPages are lists of lists
// of integers.
J arrayOf(J items, std::string_view description = "") {
    J value = {{"type", "array"}};
    if (!description.empty()) value["description"] = description;
    // Added after the description, so in both texts the list's own sentence stands before the
    // schema of its items, which can run over many lines.
    value["items"] = std::move(items);
    return value;
}
// The lists a route reads item by item are as long as the one limit the server holds them to.
constexpr std::size_t listLimit = APIServer::listItemLimit;
// Writes the constant that the server itself uses, so the figure in the description follows a
// change there. Two lists set "maxItems" by hand from the same constant because arrayOf does not
// build them: the history of DraftReplyRequest, which names no type, and that of WebAskRequest,
// which also takes null.
J limited(J list) {
    list["maxItems"] = listLimit;
    return list;
}
// For fixed texts. A single fixed value, or one that is a Boolean or a number, is written with
// "const" instead, as "webOff" is. An enum lists each value allowed, so a field that may also be
// null needs null in the list as well as in its type; orNull adds it in both places.
J enumOf(std::vector<std::string> values, std::string_view description = "") {
    J value = str(description);
    value["enum"] = values;
    return value;
}
J nullable(std::string_view type, std::string_view description) {
    J value = {{"type", {type, "null"}}};
    if (!description.empty()) value["description"] = description;
    return value;
}

// The vault stores a list over all stores could not read; the key is there only when some were.
J lockedProjectsList() {
    // Shared by the answers that go over all stores: the document list, the Q&A list, the search
    // and the figures. None of them puts "lockedProjects" among its required fields, because the
    // key is absent when no store was left out.
    return arrayOf(str("An id (UUID)."),
                   "The locked vault stores left out of the list, oldest first; only when some were.");
}

// A number of `type` ("integer" or "number") within a range, null too when `orNull`.
J ranged(std::string_view type, double low, double high, std::string_view description = "", bool orNull = false) {
    // The bounds do not get in the way of null, since "minimum" and "maximum" bear on numbers
    // only. "topK" of ProjectPatch comes out with the type ["integer", "null"], a minimum of 1 and
    // a maximum of 20: 20 and null pass, 0 and 21 do not.
    J value = orNull ? J{{"type", {type, "null"}}} : J{{"type", type}};
    if (!description.empty()) value["description"] = description;
    // Whole bounds are written whole ("2", not "2.0"), as a sentence names them.
    auto bound = [](double number) {
        // A bound that survives the cast to a 64-bit integer and back is whole and is written as
        // an integer: 2000.0 becomes 2000, while 0.5 would stay 0.5. The cast is defined only for
        // values that such an integer can hold, so larger bounds must not be passed here.
        return number == static_cast<double>(static_cast<std::int64_t>(number)) ? J(static_cast<std::int64_t>(number))
                                                                                : J(number);
    };
    value["minimum"] = bound(low);
    value["maximum"] = bound(high);
    return value;
}

// `schema`, or null.
J orNull(J schema) {
    // Adding null to the type is enough only when the type is a single name and nothing else pins
    // the value. A "const" does pin it: {"type": "integer", "const": 1} would refuse null even
    // with null in its type, so it takes the anyOf below. So does a schema without a type of its
    // own, such as a reference, and one whose type is already a list.
    if (schema.contains("type") && schema["type"].is_string() && !schema.contains("const")) {
        schema["type"] = J::array({schema["type"], "null"});
        // An enum names every value allowed, so null in the type alone would still be refused.
        // "verbosity" of a chat completion becomes the type ["string", "null"] with the values
        // "low", "medium", "high" and null.
        if (schema.contains("enum")) schema["enum"].push_back(nullptr);
        return schema;
    }
    // Keeps the schema whole as the first alternative, its description included, so the result has
    // no "description" at its top. For "n" of a chat completion the alternatives are {"type":
    // "integer", "const": 1} and {"type": "null"}.
    return J{{"anyOf", J::array({std::move(schema), J{{"type", "null"}}})}};
}

// A body field whose null is refused like any value of another type, not read as left out.
constexpr const char* refusesNullMark = "x-refuses-null";
// A message to describeBodyReading, which takes the mark out again and in return does not add null
// to the field. It looks for it only on the top-level fields of a JSON body outside "/v1/";
// anywhere else the mark would stay in the published texts. As the first visit removes it, it
// suits a schema that is the body of a single operation, as ProjectPatch is.
J refusingNull(J schema) {
    schema[refusesNullMark] = true;
    return schema;
}

// A body field whose value of another type the reading drops as the field left out, or
// leaves to its route to refuse with 422.
J withSentence(J schema, std::string_view sentence) {
    // Reads what is there so that the new sentence goes behind it: "A symbol name." is followed by
    // one space and the sentence, while a field without a description gets the sentence alone and
    // no leading space. value() throws on anything but an object, so the schema has to be one.
    const std::string said = schema.value("description", "");
    schema["description"] = said + (said.empty() ? "" : " ") + std::string(sentence);
    return schema;
}
// Tells how a value of another type is read; the schema's own type stays as strict as before. The
// wording is a constant of OpenAPIDocument, so each field that uses it says it in the same words.
// When the field may also be null by being left out, describeBodyReading puts its own sentence
// behind this one.
J otherTypeLeftOut(J schema) {
    return withSentence(std::move(schema), OpenAPIDocument::otherTypeReadsAsLeftOut);
}
// For fields that the route itself judges and answers with 422. A route whose body uses this has
// to list 422 among its answers, as PATCH on a store does: buildDocument adds that status by
// itself only to the routes that hand data to the model.
J judgedByRoute(J schema) {
    return withSentence(std::move(schema), OpenAPIDocument::otherValueRefusedByRoute);
}

// A schema that takes no object without one of its fields at least.
J atLeastOneField(J schema) {
    // A patch has no field that could be required, since each may be changed alone, and a schema
    // without a "required" list takes {}. This refuses the empty object. The rule counts keys
    // whatever their names are.
    schema["minProperties"] = 1;
    return schema;
}

using Properties = std::vector<std::pair<std::string, J>>;

// Properties come out in the order given. The names in "required" are not compared with them, so a
// misspelt one would demand a field that is described nowhere. With an empty list the key is left
// out, and then every field may be missing, which for a request body also means that
// describeBodyReading lets each typed field be null.
J object(std::string_view description, Properties properties, std::vector<std::string> required = {}) {
    J value = {{"type", "object"}};
    if (!description.empty()) value["description"] = description;
    if (!required.empty()) value["required"] = required;
    // Started as an object on purpose: a J that was never filled is null, and null is no valid
    // value for "properties".
    J props = J::object();
    // The list is this function's own copy, so the schemas can be moved out of it. A name given
    // twice would keep the later schema, at the place of the first.
    for (auto& [name, schema] : properties) props[name] = std::move(schema);
    value["properties"] = std::move(props);
    // The fields named are all there are; a field of an answer that is not named is a fault of
    // the description. Bodies of requests are opened to other keys when the document is built.
    value["additionalProperties"] = false;
    return value;
}

// An object whose fields are not a fixed set (a model's output, stored data of other versions).
J openObject(std::string_view description, Properties properties) {
    // Replaces the false that object has set with true. StoredSource is built this way: its
    // entries were written by chats that may know further fields, and a closed schema would call
    // such an answer wrong. describeBodyReading removes only a plain false, so an open object
    // passes through it unchanged.
    J value = object(description, std::move(properties));
    value["additionalProperties"] = true;
    return value;
}

// Any JSON object: one the model or the caller makes.
J freeObject(std::string_view description, bool orNull = false) {
    // Names no property and lets all in, so a checker accepts any content as long as it is an
    // object. With orNull the type is the pair "object" and "null", as for "audio" and
    // "function_call" of OpenAIMessage. A list or a text is still refused.
    J value = orNull ? J{{"type", {"object", "null"}}} : J{{"type", "object"}};
    if (!description.empty()) value["description"] = description;
    value["additionalProperties"] = true;
    return value;
}

// A list of texts, or one text of items separated by commas.
J textList(std::string_view description) {
    // The text form is one string with commas, for example "invoice, bill" beside ["invoice",
    // "bill"]. There is no null among the alternatives: where a new document type is created,
    // describeBodyReading adds it later as one more way to leave the field out. nullableTextList
    // is for the change of a type, where null clears the list.
    J value = {{"anyOf", {arrayOf(str()), str()}}};
    if (!description.empty()) value["description"] = description;
    return value;
}
J nullableTextList(std::string_view description) {
    // takesNull looks into the alternatives and finds the null here, so describeBodyReading
    // neither wraps the field again nor says that null reads as left out. That sentence would
    // contradict the field's own, which says that null clears the list.
    J value = {{"anyOf", {arrayOf(str()), str(), J{{"type", "null"}}}}};
    if (!description.empty()) value["description"] = description;
    return value;
}

// The value of "content": a map from media type to schema. The result can be given further media
// types, as fileBodies does. describeBodyReading looks for a body's schema under exactly this key,
// so a body listed under another media type alone would keep its closed schema.
J jsonContent(J schema) {
    return {{"application/json", {{"schema", std::move(schema)}}}};
}

// For the routes outside "/v1/", whose errors are one sentence in "error"; openAIErrorResponse is
// the counterpart there. The example is a whole body: "No document with this id." is shown as
// {"error": "No document with this id."}. Answers whose sentence varies pass no example and show
// only the schema.
J errorResponse(std::string_view description, std::string_view example = "") {
    J media = {{"schema", schemaRef("Error")}};
    if (!example.empty()) media["example"] = {{"error", example}};
    return {{"description", description}, {"content", {{"application/json", std::move(media)}}}};
}

// Takes a finished schema, so an answer can be described where it is used without a name in
// schemas(); ok is the short form for a named one. Errors with a body of their own shape also come
// through here, such as the 409 of a question in a chat, which carries ChatAskError.
J result(std::string_view description, J schema) {
    return {{"description", description}, {"content", jsonContent(std::move(schema))}};
}

// "required" speaks of the body as a whole, not of its fields. The one caller that passes false is
// the creation of a chat: none of its fields is required, and the body may be missing too.
J jsonBody(std::string_view schema, bool required = true) {
    return {{"required", required}, {"content", jsonContent(schemaRef(schema))}};
}

J queryParameter(std::string_view name, J schema, std::string_view description, bool required = false) {
    J value = {{"name", name}, {"in", "query"}, {"description", description}};
    // Written only when true, because OpenAPI reads a query parameter without the key as optional.
    if (required) value["required"] = true;
    value["schema"] = std::move(schema);
    return value;
}

// OpenAPI demands "required": true for a parameter in the path, so it is fixed here and not an
// argument. The name has to match the word in braces: "versionId" belongs to "{versionId}". The
// schema is plain text; the parameter "slug", which has a pattern, is therefore spelled out at its
// route.
J pathParameter(std::string_view name, std::string_view description) {
    return {{"name", name}, {"in", "path"}, {"required", true}, {"description", description}, {"schema", str()}};
}

// ---------------------------------------------------------------------------------------------

constexpr std::string_view infoDescription =
    "Kelvane keeps documents in knowledge stores, reads them into text (with text recognition for scans and "
    "photos), lets a language model work on them and answers questions with numbered citations. This API "
    "offers the same work to scripts and other programs on this computer, or on the local network when the "
    "app allows it.\n"
    "\n"
    "**Credentials.** The task routes and the OpenAI-compatible layer take the API key, either in "
    "`X-API-Key` or as `Authorization: Bearer <key>`. The `/admin/...` routes take the separate admin key in "
    "the same two headers; the two keys are never interchangeable. A shared store of the question page may "
    "be protected by a password, sent in `X-Web-Password`, or percent-encoded as UTF-8 in "
    "`X-Web-Password-Encoded` (as the page sends it, so that any Unicode password arrives whole). `/ping`, "
    "`/health`, the question page itself and "
    "this description need nothing.\n"
    "\n"
    "**Limits of every route.** A body over 100 MB is answered with 413, chunked transfer encoding with 501 "
    "and too many simultaneous requests with 503. A request whose `Host` names another server is answered "
    "with 421, and one from a page of another site (its `Origin`) with 403; the admin routes and the "
    "question page's question take JSON bodies only (else 415). On `/v1/...` each of these refusals, like "
    "every error there, is an OpenAI error object (`{\"error\":{\"message\",\"type\",\"param\",\"code\"}}`).\n"
    "\n"
    "**Bodies, queries and methods.** A JSON body is read against its schema below: a field or query "
    "parameter the description does not name is ignored (the request log keeps the body as sent), and a "
    "null in a field that may be left out is read as left out where the field says so; a value of another "
    "type (null included, where the schema does not take it), a number outside its `minimum` and "
    "`maximum` (on the admin routes 422), a list or object outside its `maxItems` or `minProperties` and a "
    "required field left out are answered with 400 and a sentence that names the field (on `/v1/...` also "
    "as `param`). A "
    "method a path does not take is answered with 405 and `Allow`; HEAD is answered wherever GET is. A "
    "head with two `Host` or `Origin` fields, white space before a colon, folded lines or line ends other "
    "than CR LF is answered with 400. A few places of the server are kept for the admin key, so the owner "
    "is answered however many other clients are waiting. A route whose service is missing (no mail program, "
    "no model set up, no calendar, no text-recognition data) answers 503 with a sentence that names it.\n"
    "\n"
    "**Without a language model** work `/ocr`, `/metadata`, `/clip`, `/mail-draft`, the admin routes except "
    "the chat question, and the health routes; everything else needs the configured model.\n"
    "\n"
    "The API reference in the app explains every route with examples; the Requests tab of a knowledge store "
    "shows the requests it recorded.";

// The order here is the order of the groups in the description. Each name has to equal, byte for
// byte, the tag that RouteTable gives its operations, the escaped dash included; an operation with
// a tag spelled otherwise would belong to a group without a description. The space after \x93
// matters to C++: a hex digit directly behind it, such as the "c" of "chats", would be read as
// part of the escape.
const std::vector<std::pair<std::string, std::string>> tagTable = {
    {"Health", "`/ping` and `/health`: is the server up; no key needed."},
    {"Documents",
     "`/process`, `/ocr`, `/metadata`, `/extract`, `/summarize` and `/translate` work on a file or text sent with "
     "the request; API key."},
    {"Knowledge store", "`/ask`, `/draft-reply` and `/prompt` answer from a knowledge store or the model; API key."},
    {"Desktop actions", "`/clip` stores a web clip and `/mail-draft` opens a draft in the mail program; API key."},
    {"OpenAI-compatible", "`/v1/models`, `/v1/chat/completions` and `/v1/embeddings` for OpenAI clients; API key."},
    {"Question page", "`/web/...`: the question page for colleagues; no key, a shared store may need its password."},
    {"Admin \xE2\x80\x93 projects",
     "`/admin/projects`, `/admin/folders`, `/admin/smart-searches` and `/admin/documenttypes`; admin key."},
    {"Admin \xE2\x80\x93 documents",
     "`/admin/documents`, `/admin/tags` and a document's tags, deadline, rows, note and versions; admin key."},
    {"Admin \xE2\x80\x93 chats & Q&A", "`/admin/chats`, `/admin/qa` and `/admin/search`; admin key."},
    {"Admin \xE2\x80\x93 settings & stats", "`/admin/settings` and `/admin/stats`; admin key."},
    {"Meta", "`/openapi.json`, `/openapi.yaml` and `/openapi.yml`: this description; no key needed."},
};

// Each key has two schemes because either of two headers may carry it, and security() offers them
// as alternatives by these names. ApiKeyHeader and AdminKeyHeader describe the same header, so
// only their names and sentences tell them apart. A scheme can name one header, so
// X-Web-Password-Encoded, the other way to send a store's password, is told in the description of
// WebPassword.
J securitySchemes() {
    // Starts with a space since it is put straight behind a finished sentence. It is copied into a
    // std::string at each use because a text and a string_view cannot be joined with "+".
    constexpr std::string_view either =
        " Either header may carry the key; when both are present, `X-API-Key` wins. A wrong or missing key is "
        "answered with 401.";
    return {
        {"ApiKeyHeader",
         {{"type", "apiKey"},
          {"in", "header"},
          {"name", "X-API-Key"},
          {"description", "The API key of the task routes and the OpenAI-compatible layer, never the admin key." +
                              std::string(either)}}},
        {"BearerKey",
         {{"type", "http"},
          {"scheme", "bearer"},
          {"description", "The API key as `Authorization: Bearer <key>`, never the admin key." + std::string(either)}}},
        {"AdminKeyHeader",
         {{"type", "apiKey"},
          {"in", "header"},
          {"name", "X-API-Key"},
          {"description",
           "The admin key of the `/admin/...` routes; the API key is not accepted there." + std::string(either)}}},
        {"AdminBearerKey",
         {{"type", "http"},
          {"scheme", "bearer"},
          {"description", "The admin key as `Authorization: Bearer <key>`; the API key is not accepted there." +
                              std::string(either)}}},
        {"WebPassword",
         {{"type", "apiKey"},
          {"in", "header"},
          {"name", "X-Web-Password"},
          {"description",
           "The password of a protected store of the question page, as it is when it is plain ASCII. Any password "
           "may instead be sent percent-encoded as its UTF-8 bytes in `X-Web-Password-Encoded` (JavaScript's "
           "`encodeURIComponent`), which the page itself does and which wins when both are present; a header "
           "carries no other bytes faithfully. It is needed only for protected stores, is "
           "compared against a salted PBKDF2-HMAC-SHA256 hash (older shares: a SHA-256 hash) and is not stored; a "
           "wrong or missing password is answered with 401, and repeated wrong passwords from one address are "
           "answered more slowly; a further guess from that address before its turn is answered with 429 and "
           "`Retry-After`, without a check."}}},
    };
}

// The keys are what parameterRef names, while the "name" inside is what a client sends. Several
// entries therefore share the name "id" and differ only in their sentence: the name has to match
// "{id}" in the path, and the sentence says whose id it is. ListLimit and ListOffset have a lower
// bound of 0 and no upper one, so a limit of 0 is a valid request.
J parameters() {
    return {
        {"ProjectQuery",
         queryParameter("project", str(), "A knowledge store by id or name; the default store when omitted.")},
        {"ProjectQueryRequired", queryParameter("project", str(), "A knowledge store by id or name.", true)},
        {"ListLimit", queryParameter("limit", J{{"type", "integer"}, {"minimum", 0}},
                                     "At most this many entries, newest first; all of them when omitted.")},
        {"ListOffset", queryParameter("offset", J{{"type", "integer"}, {"minimum", 0}, {"default", 0}},
                                      "Entries to pass over before the first one given.")},
        {"DocumentId", pathParameter("id", "The id of a document.")},
        {"FolderId", pathParameter("id", "The id of a folder.")},
        {"ChatId", pathParameter("id", "The id of a chat.")},
        {"ProjectPath", pathParameter("id", "A knowledge store by id or name.")},
        {"ProjectIdPath", pathParameter("id", "The id of a knowledge store.")},
        {"SmartSearchId", pathParameter("id", "The id of a smart search.")},
        {"DocumentTypeId", pathParameter("id", "The id of a document type.")},
        {"TagName", pathParameter("name", "The name of a tag.")},
        {"VersionId", pathParameter("versionId", "The id of a document version.")},
        {"WebLang", queryParameter("lang", str(),
                                   "The page's language: the first two letters of ar, de or en (any case). Other "
                                   "values are ignored in favour of Accept-Language, whose first language with "
                                   "texts (ar, de, en) is taken, else the app's language or en.")},
    };
}

// Builds an error as OpenAI's clients expect it, with all four members in the example. "param" is
// null there, and an empty code becomes null and not "". The entry for a failed model shows
// {"error": {"message": "The model could not answer.", "type": "server_error", "param": null,
// "code": null}}.
J openAIErrorResponse(std::string_view description, std::string_view type, std::string_view code,
                      std::string_view message) {
    // Both arms of the choice for "code" are made a J, because nullptr and a string_view have no
    // type in common. The example has to agree with the schema OpenAIError, which lists "message",
    // "type", "param" and "code" as required, so null members are written out and not dropped.
    J example = {
        {"error",
         {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code.empty() ? J(nullptr) : J(code)}}}};
    return {{"description", description},
            {"content", {{"application/json", {{"schema", schemaRef("OpenAIError")}, {"example", example}}}}}};
}

// Answers that more than one route gives, or that buildDocument adds by rule. Not all are errors:
// DeadlineSet, Versions, FolderTags and others are the success answers of routes that return the
// same thing, such as POST and PUT of a deadline. An entry without an example is one whose
// sentence depends on the case.
J responses() {
    // Not made with errorResponse, as the body holds "webOff": true beside the sentence. The mark
    // lets a client tell a page that is switched off from a server that is merely crowded, since
    // both are answered with 503.
    J webOff = {{"description", "The question page is switched off."},
                {"content", jsonContent(schemaRef("WebOffError"))}};
    // The 401 of a protected store differs from that of a wrong key: its body adds
    // "passwordRequired": true, and the schema WebPasswordError requires that field.
    J webPassword = {{"description", "The store is protected and the password is missing or wrong."},
                     {"content", jsonContent(schemaRef("WebPasswordError"))}};
    return {
        {"Unauthorized", errorResponse("The API key is missing or wrong.", "API key invalid or missing.")},
        {"AdminUnauthorized", errorResponse("The admin key is missing or wrong.", "Admin API key invalid or missing.")},
        {"PayloadTooLarge", errorResponse("The body is larger than 100 MB.", "Request too large (max. 100 MB).")},
        {"OpenAIPayloadTooLarge", openAIErrorResponse("The body is larger than 100 MB.", "invalid_request_error", "",
                                                      "Request too large (max. 100 MB).")},
        {"HeadTooLarge", errorResponse("The request's head is over 64 KB or 100 lines.",
                                       "Request header fields too large (max. 64 KB and 100 lines).")},
        {"OpenAIHeadTooLarge",
         openAIErrorResponse("The request's head is over 64 KB or 100 lines.", "invalid_request_error", "",
                             "Request header fields too large (max. 64 KB and 100 lines).")},
        {"Chunked",
         errorResponse("The body is sent in chunks; send it with a Content-Length.",
                       "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length.")},
        {"OpenAIChunked",
         openAIErrorResponse("The body is sent in chunks; send it with a Content-Length.", "server_error", "",
                             "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length.")},
        {"OpenAIBusy", openAIErrorResponse("Too many requests at once.", "server_error", "",
                                           "Too many requests at once. Please try again in a moment.")},
        {"Busy",
         errorResponse("Too many requests at once.", "Too many requests at once. Please try again in a moment.")},
        {"ServerError", errorResponse("The work failed; the message says why.")},
        {"NoProject", errorResponse("No store has this id or name.", "No knowledge store with this id or name.")},
        {"NoDocument", errorResponse("No document has this id.", "No document with this id.")},
        {"VaultLocked", errorResponse("The store is a vault and locked.", "This vault is locked.")},
        {"WebOff", webOff},
        {"WebPasswordRequired", webPassword},
        {"OpenAIUnauthorized", openAIErrorResponse("The API key is missing or wrong.", "invalid_request_error",
                                                   "invalid_api_key", "API key invalid or missing.")},
        {"OpenAIServerError",
         openAIErrorResponse("The model failed.", "server_error", "", "The model could not answer.")},
        {"OpenAIBadRequest", openAIErrorResponse("The body cannot be read.", "invalid_request_error", "",
                                                 "Body must be JSON with \"messages\".")},
        {"OpenAIModelNotFound", openAIErrorResponse("No model has this id.", "invalid_request_error", "model_not_found",
                                                    "No model with this id.")},
        {"OnlyGet", errorResponse("Only GET (and HEAD) are served here.", "Only GET is supported.")},
        {"BadRequest", errorResponse("The body cannot be read or lacks something; the message names it.")},
        {"Misdirected",
         errorResponse("The `Host` field names another server than this one: 127.0.0.1, localhost or, with network "
                       "access on, this computer's own name or address, with its port.",
                       "This server answers only requests addressed to it: 127.0.0.1, localhost or, with network "
                       "access on, this computer's own name or address, with its port.")},
        {"OpenAIMisdirected",
         openAIErrorResponse("The `Host` field names another server than this one: 127.0.0.1, localhost or, with "
                             "network access on, this computer's own name or address, with its port.",
                             "invalid_request_error", "",
                             "This server answers only requests addressed to it: 127.0.0.1, localhost or, with "
                             "network access on, this computer's own name or address, with its port.")},
        {"OpenAIForeignOrigin",
         openAIErrorResponse("The request comes from a page of another site (its `Origin`).", "invalid_request_error",
                             "", "Requests from pages of other sites are not answered.")},
        {"ForeignOrigin", errorResponse("The request comes from a page of another site (its `Origin`).",
                                        "Requests from pages of other sites are not answered.")},
        {"NotJSON", errorResponse("The body is not sent as JSON.",
                                  "This route takes JSON: send the body with \"Content-Type: application/json\".")},
        {"TooManyGuesses",
         {{"description",
           "Too many password attempts from this address: the guess was not checked. `Retry-After` and "
           "`retryAfter` give the seconds until the next one is."},
          {"headers", {{"Retry-After", {{"required", true}, {"schema", integer("Seconds.")}}}}},
          {"content", jsonContent(schemaRef("WebGuessesError"))}}},
        {"Unprocessable", errorResponse("A value is not allowed; the message names it.")},
        {"NoFolder", errorResponse("No folder has this id.")},
        {"NoChat", errorResponse("No chat has this id.")},
        {"NoSmartSearch", errorResponse("No smart search has this id.")},
        {"NoDocumentType", errorResponse("No document type has this id.")},
        {"NoDocumentOrVersion", errorResponse("No document or version has this id.")},
        {"WebNotShared", errorResponse("The store is not shared on the question page, or no store has this id or "
                                       "name.",
                                       "This knowledge store is not shared on the network.")},
        {"DeadlineBadRequest",
         errorResponse("The deadline body cannot be read.",
                       "Body must be JSON with \"kind\" (event|reminder) and an ISO-8601 \"date\".")},
        {"DeadlineSet", result("The deadline that is now set.", schemaRef("Deadline"))},
        {"Versions", result("The versions of the document.", schemaRef("VersionsResult"))},
        {"FolderTags", result("The tags of the folder.", schemaRef("FolderTagsResult"))},
        {"DocumentTypeChanged", result("The document type as it is now.", schemaRef("DocumentType"))},
        {"PinnedDocuments", result("The documents pinned to the chat.", schemaRef("PinnedDocuments"))},
        {"SettingsResult", result("The settings as they are now.", schemaRef("Settings"))},
    };
}

// Each of the two bodies is taken by two methods of one path: a deadline by POST and PUT, a
// document type by PATCH and PUT. Changing one here changes both methods. Other bodies are written
// at their route.
J requestBodies() {
    // Shown as a named example with its own summary. OpenAPI wants the body itself under "value",
    // so the fields of the deadline sit one level deeper than the summary.
    J reminder = {{"summary", "A reminder three days ahead"},
                  {"value", {{"kind", "reminder"}, {"date", "2026-09-10"}, {"leadDays", 3}}}};
    // Leaves "leadDays" out, which DeadlineRequest allows: it requires only "kind" and "date".
    J event = {{"summary", "A calendar event"}, {"value", {{"kind", "event"}, {"date", "2026-10-01T09:30:00Z"}}}};
    return {
        {"Deadline",
         {{"required", true},
          {"content",
           {{"application/json",
             {{"schema", schemaRef("DeadlineRequest")}, {"examples", {{"reminder", reminder}, {"event", event}}}}}}}}},
        {"DocumentTypePatch", {{"required", true}, {"content", jsonContent(schemaRef("DocumentTypeInput"))}}},
    };
}

// All the named shapes, for requests and answers alike. For requests this table is not the last
// word: they are written closed and strict on null here, and describeBodyReading later opens them
// to unknown keys and lets fields that may be left out be null. A schema used only in answers is
// published as it stands here.
J schemas() {
    // A plain reference, for fields that need no sentence of their own. "data" and the alias
    // "image" add one to the same shape further down.
    const J base64 = schemaRef("Base64");
    const J project = schemaRef("ProjectReference");
    // An allOf with a single entry takes over the shape of Base64 and still leaves room for a
    // description of this field. Since the result has no "type", a request in which "data" may be
    // left out gets its null through an anyOf around the whole.
    const J data = [&] {
        return J{
            {"allOf", J::array({base64})},
            {"description", "The file as Base64. `image` is accepted as an alias; `data` wins when both are sent."}};
    }();
    // Shared by the requests where the type may be left out. ProcessRequest has a text of its own
    // for "mimeType", because the field is required there and so has no default.
    const J mimeType =
        str("The file's MIME type. `imageMimeType` is accepted as an alias; `mimeType` wins. Default image/jpeg.");
    // The aliases are read as the records read them, so a body that sends them is no mistake.
    const J imageAlias = J{{"allOf", J::array({base64})}, {"description", "Alias of `data`; `data` wins."}};
    // The two aliases are listed as fields only where the body takes them so; ProcessRequest and
    // MetadataRequest mention them in a sentence instead.
    const J imageTypeAlias = str("Alias of `mimeType`; `mimeType` wins.");
    // The reply-draft body is read by hand: a number or Boolean is taken as its text, an
    // object or list as its JSON.
    const J anyText = J{{"description",
                         "A text; a number or Boolean is read as its text, an object or list as its "
                         "JSON."},
                        {"type", {"string", "number", "boolean", "object", "array"}}};
    // AskResult and DraftReplyResult both list "sources" as required, so the key is part of the
    // answer even when nothing was cited. Chat completions use ChatSource instead, which also has
    // the store's id.
    const J sources = arrayOf(schemaRef("Source"), "The cited documents, in the order of the answer.");
    // That the text is a UUID is said in words only. No "format" is set, so a checker takes any
    // text here.
    const J idString = str("An id (UUID).");
    // The format "date-time" means a full date with a time. DeadlineRequest has a plain text for
    // its "date" instead, as it also takes a day without a time.
    const J date = J{{"type", "string"}, {"format", "date-time"}};

    // The order here is the order in the published texts. An entry may refer to one further down,
    // since a reference is only a text until something follows it. Three habits run through the
    // table: "const" marks a field that is there only with that one value, nullable a field whose
    // null says something, and a field missing from "required" one that may be absent.
    std::vector<std::pair<std::string, J>> list = {
        {"Error", object("The error body of every route outside the OpenAI-compatible layer.",
                         {{"error", str("One complete sentence saying what went wrong.")}}, {"error"})},
        {"WebOffError",
         object("The question page is switched off.",
                {{"error", str()}, {"webOff", J{{"type", "boolean"}, {"const", true}}}}, {"error", "webOff"})},
        {"WebPasswordError", object("The store needs its password.",
                                    {{"error", str()}, {"passwordRequired", J{{"type", "boolean"}, {"const", true}}}},
                                    {"error", "passwordRequired"})},
        {"WebGuessesError",
         object("Too many password attempts from this address.",
                {{"error", str()}, {"retryAfter", integer("Seconds until the next guess is checked.")}},
                {"error", "retryAfter"})},
        {"OpenAIError",
         object("The error body of the OpenAI-compatible layer.",
                {{"error", object("",
                                  {{"message", str()},
                                   {"type", enumOf({"invalid_request_error", "rate_limit_error", "server_error"})},
                                   {"param", nullable("string", "The request's parameter the error is about.")},
                                   {"code", nullable("string", "")}},
                                  {"message", "type", "param", "code"})}},
                {"error"})},
        {"ProjectReference",
         J{{"type", "string"},
           {"description",
            "A knowledge store by id or name; when omitted, the default store. A value that names no store is "
            "answered with 404."}}},
        {"Base64", J{{"type", "string"},
                     {"contentEncoding", "base64"},
                     {"description", "Standard Base64; whitespace and line breaks are ignored."}}},
        {"Source", object("A cited document.",
                          {{"document", str("File name, or the question of a Q&A entry.")},
                           {"docId", str()},
                           {"page", integer("The page of the excerpt, when it has one.")},
                           {"type", enumOf({"document", "qa"})},
                           {"project", str("The store's name, when it is not the requested store.")}},
                          {"document", "docId"})},
        {"HistoryTurn", object("One earlier turn of a conversation.",
                               {{"role", enumOf({"user", "assistant"})}, {"text", str()}}, {"role", "text"})},
        {"UnreadPages",
         object("The pages the reading's budget left out, as runs of first and last page (1-based), when it left "
                "any out.",
                {{"text", arrayOf(arrayOf(integer()), "Pages whose text was not read or not recognised.")},
                 {"barcodes", arrayOf(arrayOf(integer()), "Pages not searched for barcodes.")}})},
        {"Barcode",
         object("A barcode found on a page.", {{"page", integer()}, {"type", str("The symbology.")}, {"text", str()}},
                {"page", "type", "text"})},
        {"ProcessRequest",
         object("A document to analyse.",
                {{"filename", str()},
                 {"mimeType", str("application/pdf or image/...; `imageMimeType` is accepted as an alias.")},
                 {"data", data},
                 {"extract", boolean("Extract the fields of the document type.")},
                 {"documentType", str()},
                 {"includeData", boolean("Return the processed PDF as Base64.")},
                 {"prompt", str()},
                 {"project", project}},
                {"mimeType", "data"})},
        {"ProcessResultPDF", object("The analysis of a PDF.",
                                    {{"text", str()},
                                     {"tags", arrayOf(str())},
                                     {"barcodes", arrayOf(schemaRef("Barcode"))},
                                     {"mimeType", J{{"const", "application/pdf"}}},
                                     {"bytes", integer("The size of the processed PDF.")},
                                     {"data", base64},
                                     {"filename", str()},
                                     {"documentType", str()},
                                     {"documentTypeUnknown", str("Why the documentType named matched no document type, when it did not.")},
                                     {"modelUnavailable", str("Why the model did not take part, when it did not.")},
                                     {"unreadPages", schemaRef("UnreadPages")},
                                     {"unreadReason", str("The budget that left pages unread, when one did.")},
                                     {"extraction", freeObject("The extracted fields, as the model gave them.")},
                                     {"extractionError", str("Why the fields could not be extracted, when not.")}},
                                    {"text", "barcodes", "mimeType", "bytes"})},
        {"ProcessResultImage",
         object("The analysis of an image.",
                {{"text", str()},
                 {"textOCR", str("The recognised text before the model refined it.")},
                 {"barcodes", arrayOf(schemaRef("Barcode"))},
                 {"filename", str()},
                 {"documentType", str()},
                 {"documentTypeUnknown", str("Why the documentType named matched no document type, when it did not.")},
                 {"description", str()},
                 {"descriptionShort", str()},
                 {"descriptionLong", str()},
                 {"textByPosition", str("The text laid out by its place on the image, for a form of rows.")},
                 {"tags", arrayOf(str())},
                 {"metadata", freeObject("What the image's metadata says.")},
                 {"numbersNotInOCR", arrayOf(str(), "Numbers the model read that the recognised text lacks.")},
                 {"visionUnavailable", str("Why the model did not see the image, when it did not.")},
                 {"extraction", freeObject("The extracted fields, as the model gave them.")},
                 {"extractionError", str("Why the fields could not be extracted, when not.")}},
                {"text", "textOCR", "barcodes"})},
        {"MetadataRequest",
         object("A file whose metadata is read.",
                {{"data", data}, {"mimeType", mimeType}, {"filename", str()}, {"project", project}}, {"data"})},
        {"MetadataResultImage", object("The metadata of an image.",
                                       {{"kind", J{{"const", "image"}}},
                                        {"mimeType", str()},
                                        {"summary", arrayOf(str(), "Camera, date, size and place, one per line.")},
                                        {"bytes", integer()},
                                        {"filename", str()},
                                        {"ms", integer()},
                                        {"pixelWidth", integer()},
                                        {"pixelHeight", integer()},
                                        {"exif", freeObject("The image's EXIF dictionary, when it has one.")},
                                        {"gps", freeObject("")},
                                        {"iptc", freeObject("")},
                                        {"tiff", freeObject("")},
                                        {"jfif", freeObject("")},
                                        {"png", freeObject("")},
                                        {"xmp", freeObject("")}},
                                       {"kind", "bytes", "ms"})},
        {"MetadataResultPDF",
         object("The metadata of a PDF.",
                {{"kind", J{{"const", "pdf"}}},
                 {"pageCount", integer()},
                 {"encrypted", boolean()},
                 {"locked", boolean()},
                 {"attributes", object("The document attributes that are set; dates in ISO 8601 (UTC).",
                                       {{"title", str()},
                                        {"author", str()},
                                        {"subject", str()},
                                        {"creator", str()},
                                        {"producer", str()},
                                        {"keywords", arrayOf(str())},
                                        {"creationDate", date},
                                        {"modificationDate", date}})},
                 {"pageSize", object("The first page's media box.",
                                     {{"width", integer()}, {"height", integer()}, {"unit", J{{"const", "pt"}}}})},
                 {"hasTextLayer", boolean()},
                 {"pagesWithTextOfFirst", object("Text found on the first pages (at most 5).",
                                                 {{"withText", integer()}, {"checked", integer()}})},
                 {"mimeType", J{{"const", "application/pdf"}}},
                 {"bytes", integer()},
                 {"filename", str()},
                 {"ms", integer()}},
                {"kind", "pageCount", "encrypted", "locked", "hasTextLayer", "pagesWithTextOfFirst", "mimeType",
                 "bytes", "ms"})},
        {"OCRRequest", object("An image or PDF whose text is recognised.",
                              {{"data", base64},
                               {"mimeType", str()},
                               {"filename", str()},
                               {"languages", arrayOf(str(), "Recognition languages, e.g. [\"en-US\", \"de-DE\"].")},
                               {"fast", boolean("Faster, less accurate recognition.")},
                               {"barcodes", boolean("Also look for barcodes.")}},
                              {"data"})},
        {"OCRResult",
         object("The recognised text.",
                {{"text", str("All pages, separated by a blank line.")},
                 {"pages",
                  arrayOf(object("", {{"page", integer()}, {"text", str()}, {"source", enumOf({"pdf", "vision"})}}))},
                 {"pageCount", integer()},
                 {"engine", str("The recognition engine.")},
                 {"languages", arrayOf(str())},
                 {"ms", integer()},
                 {"barcodes", arrayOf(object("A barcode found on a page.",
                                             {{"page", integer()}, {"symbology", str()}, {"text", str()}},
                                             {"page", "symbology", "text"}),
                                      "Only when barcodes were asked for.")},
                 {"unreadPages", schemaRef("UnreadPages")},
                 {"unreadReason", str("The budget that left pages unread, when one did.")}},
                {"text", "pages", "pageCount", "engine", "languages", "ms"})},
        {"ExtractRequest",
         object("Text or an image whose fields are extracted.",
                {{"text", str()},
                 {"prompt", str("An extraction prompt of your own; {{DOKUMENTTEXT}} marks where the text goes.")},
                 {"documentType", str()},
                 {"data", data},
                 {"mimeType", mimeType},
                 {"image", imageAlias},
                 {"imageMimeType", imageTypeAlias},
                 {"format", enumOf({"json", "csv"}, "csv answers with the file extraktion.csv.")}},
                {"text"})},
        {"ExtractResult",
         object("The extracted fields.",
                {{"extraction", freeObject("The extracted fields, as the model gave them.")},
                 {"documentType", str()},
                 {"documentTypeUnknown", str("Why the documentType named matched no document type, when it did not.")},
                 {"documentTypeSuggestion", object("A document type that would fit these fields.",
                                                   {{"fields", arrayOf(str())},
                                                    {"extractionPrompt", str()},
                                                    {"rowFields", arrayOf(str(), "The fields of its table rows.")}},
                                                   {"fields", "extractionPrompt"})}},
                {"extraction"})},
        {"SummarizeRequest", object("A text to summarise.", {{"text", str()}}, {"text"})},
        {"SummarizeResult", object("The summary.", {{"summary", str()}}, {"summary"})},
        {"TranslateRequest", [&] {
             // Built in a lambda because object can only require all of the fields it is told to,
             // and here one of three is enough. Its list of required fields stays empty, and the
             // condition is added to the finished object.
             J request = object("A text or a photo to translate: `text`, or the photo as `data` or `image`.",
                                {{"text", str()},
                                 {"data", data},
                                 {"mimeType", mimeType},
                                 {"image", imageAlias},
                                 {"imageMimeType", imageTypeAlias},
                                 {"targetLanguage", str("A language code such as \"de\" or a language name.")}});
             // At least one of the three has to be there, and several may be: {"text": "Hello"}
             // passes, as does a body with both "data" and "image", while {"targetLanguage": "de"}
             // alone does not. "text" is also what makes this differ from ExtractRequest, which
             // requires it outright.
             request["anyOf"] = J::array({J{{"required", {"text"}}}, J{{"required", {"data"}}}, J{{"required", {"image"}}}});
             return request;
         }()},
        {"TranslateResult",
         object("The translation.", {{"text", str()}, {"targetLanguage", str()}, {"sections", integer()}},
                {"text", "targetLanguage", "sections"})},
        {"AskRequest", object("A question to a knowledge store.",
                              {{"question", str()},
                               {"history", limited(arrayOf(schemaRef("HistoryTurn"), "Earlier turns, oldest first."))},
                               {"topK", integer()},
                               {"project", project},
                               {"data", data},
                               {"mimeType", mimeType},
                               {"image", imageAlias},
                               {"imageMimeType", imageTypeAlias},
                               {"tags", limited(arrayOf(str()))},
                               {"docIds", limited(arrayOf(str()))},
                               {"documents", limited(arrayOf(str(), "File names."))},
                               {"trace", boolean()},
                               {"session", str("A thread id of your own; its earlier answers are replayed.")}},
                              {"question"})},
        {"AnswerTrace", J{{"type", "object"},
                          {"description", "How the answer came about: the search, the excerpts and the model call."},
                          {"additionalProperties", true}}},
        {"AskResult", object("The answer.",
                             {{"answer", str("With numbered citations in square brackets.")},
                              {"sources", sources},
                              {"cutOff", J{{"const", true},
                                           {"description", "The model stopped the answer at its length limit or "
                                                           "its filter: the answer is not whole."}}},
                              {"refusal",
                               J{{"const", true}, {"description", "The model declined instead of answering."}}},
                              {"trace", schemaRef("AnswerTrace")},
                              {"unreadPages", schemaRef("UnreadPages")},
                              {"unreadReason", str("The budget that left pages of the attached PDF unread, when one did.")}},
                             {"answer", "sources"})},
        {"TextOrJSON", J{{"description", "A text, or any JSON value that is passed on as its text."},
                         {"oneOf", {str(), freeObject(""), J{{"type", "array"}}}}}},
        {"DraftReplyRequest",
         object("A customer message to draft replies to. The body is read by hand: a field of another type than "
                "its description names is read as told there, never refused.",
                {{"message", anyText},
                 {"session", J{{"description", "A thread id of your own; a value that is no text is left out."}}},
                 {"suggestions", J{{"description", "How many drafts, 1 to 3; 2 by default. A fraction is cut, "
                                                   "a Boolean counts 1 or 0; any other value is left out."}}},
                 {"project", J{{"description", "The store, by id or name; a number or Boolean is read as its text."}}},
                 {"instructions", anyText},
                 {"schema", J{{"description", "Ask for an answer in this JSON form as well; an object or list is "
                                              "read as its JSON."}}},
                 {"history", J{{"maxItems", listLimit},
                               {"description", "Earlier messages of the conversation, oldest first: a text is a "
                                               "message of the customer; an object has `role`, `text`, and `kind`, "
                                               "`date`, `channel` and `subject` when known (one without `text` is "
                                               "read as its JSON); other values, and a value that is no "
                                               "list, are left out."}}},
                 {"context", J{{"description", "Business context: a text, or an object or list read as its JSON; "
                                               "other values are left out."}}}},
                {"message"})},
        {"DraftReplyResult", object("The reply drafts.",
                                    {{"suggestions", arrayOf(str())},
                                     {"sources", sources},
                                     {"history", object("", {{"sent", integer()},
                                                             {"dropped", integer()},
                                                             {"budgetTokens", integer()},
                                                             {"windowTokens", integer()}})},
                                     {"contextClipped", boolean()},
                                     {"resultText", str()},
                                     {"result", freeObject("The answer in the JSON form asked for.", true)}},
                                    {"suggestions", "sources", "history", "contextClipped"})},
        {"PromptRequest", object("A free prompt, optionally with a file.",
                                 {{"prompt", str()},
                                  {"system", str()},
                                  {"data", data},
                                  {"mimeType", mimeType},
                                  {"image", imageAlias},
                                  {"imageMimeType", imageTypeAlias},
                                  {"project", project},
                                  {"session", str()},
                                  {"temperature", ranged("number", 0, 2)},
                                  {"frames", integer("Video frames, 16 by default.")},
                                  {"fps", number("Frames per second sampled from a video, 1 by default.")}},
                                 {"prompt"})},
        {"PromptResult",
         object("The model's answer.",
                {{"text", str("The answer exactly as the model gave it.")},
                 {"refusal", J{{"const", true}, {"description", "The model declined instead of answering."}}},
                 {"unreadPages", schemaRef("UnreadPages")},
                 {"unreadReason", str("The budget that left pages of the attached PDF unread, when one did.")}},
                {"text"})},
        {"ClipRequest", object("A web clip to store.",
                               {{"title", str()}, {"url", str()}, {"text", str()}, {"project", project}}, {"text"})},
        {"ClipResult",
         object("The stored clip.",
                {{"stored", boolean()},
                 {"docId", str()},
                 {"chunks", integer()},
                 {"outcome", enumOf({"added", "replaced", "versioned", "skippedIdentical", "skippedName"})}},
                {"stored", "docId", "chunks", "outcome"})},
        {"MailDraftRequest",
         object("A mail draft to open.", {{"to", str()}, {"subject", str()}, {"body", str()}}, {"body"})},
        {"PingResult", object("The server is up.",
                              {{"status", J{{"const", "ok"}}},
                               {"app", str()},
                               {"time", date},
                               {"version", str("Only with a valid API key.")},
                               {"build", str("Only with a valid API key.")}},
                              {"status", "app", "time"})},
        {"OpenAIModel",
         object("", {{"id", str()}, {"object", J{{"const", "model"}}}, {"created", integer()}, {"owned_by", str()}},
                {"id", "object", "created", "owned_by"})},
        {"OpenAIMessage",
         object("One message as the OpenAI clients send it, a replayed answer too. `name`, `refusal`, "
                "`annotations`, `audio`, `tool_calls`, `tool_call_id` and `function_call` are taken and not used; "
                "`tool` and `function` messages are taken and left out of the conversation, since no tool is "
                "called here.",
                {{"role", enumOf({"system", "developer", "user", "assistant", "tool", "function"})},
                 {"content", J{{"anyOf", {schemaRef("TextOrJSON"), J{{"type", "null"}}}}}},
                 {"name", str()},
                 {"refusal", nullable("string", "")},
                 {"annotations", arrayOf(freeObject(""))},
                 {"audio", freeObject("", true)},
                 {"tool_calls", arrayOf(freeObject(""))},
                 {"tool_call_id", str()},
                 {"function_call", freeObject("", true)}},
                {"role"})},
        {"ChatCompletionRequest",
         [] {
             // What the sentence below refuses is put into the schema as far as a schema can say
             // it. Parameters allowed with one value only have a "const": "n" is 1, "store" and
             // "parallel_tool_calls" are false, "top_logprobs" is 0. Those refused whatever they
             // hold, such as "tools", are named in the text alone, because this object is open and
             // a checker would let them pass as unknown keys.
             J request = object(
                 "A conversation is carried only by its `messages` (or by a `session` label of the caller's own, for "
                 "every model alike). Every OpenAI parameter reaches the model, is mapped for the local model, or "
                 "is refused with 400 naming it in `param`: `temperature`, `top_p`, `max_tokens`, "
                 "`max_completion_tokens`, `stop`, `seed`, `presence_penalty`, `frequency_penalty` and "
                 "`response_format` reach every model; `logit_bias`, `reasoning_effort`, `verbosity` and "
                 "`service_tier` a model server (the local model refuses them); `user`, `safety_identifier`, "
                 "`prompt_cache_key` and `metadata` are labels for a model server's own bookkeeping. `tools`, "
                 "`tool_choice`, `functions`, `function_call`, `parallel_tool_calls` true, `logprobs`, "
                 "`top_logprobs`, `n` other than 1, `modalities` with audio, `audio`, `prediction`, "
                 "`web_search_options` and `store` true are refused. Keys that are no OpenAI parameter and none "
                 "of this server's are ignored.",
                 {{"model", str()},
                  {"messages", limited(arrayOf(schemaRef("OpenAIMessage")))},
                  {"stream", boolean()},
                  {"stream_options", object("", {{"include_usage", boolean("A last chunk with `usage`.")}})},
                  {"temperature", J{{"type", "number"}, {"minimum", 0}, {"maximum", 2}}},
                  {"top_p", J{{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
                  {"max_tokens", J{{"type", "integer"}, {"minimum", 1}}},
                  {"max_completion_tokens", J{{"type", "integer"}, {"minimum", 1}}},
                  {"stop", J{{"anyOf", {str(), arrayOf(str())}}}},
                  {"seed", integer("The same seed gives the same answer where the model can; a negative one asks "
                                   "for none.")},
                  {"presence_penalty", J{{"type", "number"}, {"minimum", -2}, {"maximum", 2}}},
                  {"frequency_penalty", J{{"type", "number"}, {"minimum", -2}, {"maximum", 2}}},
                  {"logit_bias", J{{"type", "object"},
                                   {"description", "Token ids of the served model and a bias from -100 to 100."},
                                   {"propertyNames", {{"pattern", "^[0-9]{1,9}$"}}},
                                   {"additionalProperties", {{"type", "number"}, {"minimum", -100}, {"maximum", 100}}}}},
                  {"reasoning_effort", enumOf({"none", "minimal", "low", "medium", "high", "xhigh"})},
                  {"verbosity", enumOf({"low", "medium", "high"})},
                  {"service_tier", enumOf({"auto", "default", "flex", "scale", "priority"},
                                          "The local model takes only auto and default.")},
                  {"n", J{{"type", "integer"}, {"const", 1}}},
                  {"response_format",
                   object("`json_object` or `json_schema`: the content is exactly the model's JSON, the sources "
                          "are only in `sources`, and a question nothing matched is answered 422.",
                          {{"type", enumOf({"text", "json_object", "json_schema"})},
                           {"json_schema", freeObject("The schema the answer keeps to, passed to the model.")}})},
                  {"modalities", arrayOf(J{{"const", "text"}}, "Only text.")},
                  {"parallel_tool_calls", J{{"const", false}}},
                  {"logprobs", J{{"const", false}}},
                  {"top_logprobs", J{{"const", 0}}},
                  {"store", J{{"const", false}}},
                  {"session", str("Replays the turns recorded under this label when `messages` holds only the "
                                  "question, for every model.")},
                  {"user", str("Passed to a model server; it neither names nor replays a conversation.")},
                  {"safety_identifier", str("Passed to a model server.")},
                  {"prompt_cache_key", str("Passed to a model server.")},
                  {"metadata", J{{"type", "object"},
                                 {"description", "Passed to a model server."},
                                 {"additionalProperties", str()}}},
                  {"append_sources", boolean("false leaves the sources footer out of the content.")},
                  {"top_k", integer()},
                  {"trace", boolean()},
                  {"instructions", str()},
                  {"extra_params", freeObject("Parameters of the provider's own for this request.")},
                  {"provider_only", J{{"anyOf", {str(), arrayOf(str())}}}},
                  {"allow_fallbacks", boolean()}},
                 {"messages"});
             // Said outright, where object has set false. The body would be opened by
             // describeBodyReading in any case, but that step drops the key and does not set it to
             // true.
             request["additionalProperties"] = true;
             // Null where OpenAI's own description takes it, as its typed clients may send it.
             for (const char* name :
                  {"stream", "stream_options", "temperature", "top_p", "max_tokens", "max_completion_tokens", "stop",
                   "seed", "presence_penalty", "frequency_penalty", "logit_bias", "reasoning_effort", "verbosity",
                   "service_tier", "n", "modalities", "logprobs", "top_logprobs", "store", "metadata"})
                 request["properties"][name] = orNull(request["properties"][name]);
             // The parameters in the list above now take null. describeBodyReading adds no null
             // under "/v1/", so a parameter that is missing from the list refuses it in the
             // published schema, as "user" and "session" do. A new parameter has to be entered
             // there if OpenAI's clients may send it as null.
             return request;
         }()},
        {"ChatCompletion", object("", {{"id", str()},
                                       {"object", J{{"const", "chat.completion"}}},
                                       {"created", integer()},
                                       {"model", str()},
                                       {"choices", arrayOf(object("", {{"index", integer()},
                                                                       {"message", schemaRef("OpenAIMessage")},
                                                                       {"finish_reason", str()}},
                                                                  {"index", "message", "finish_reason"}))},
                                       {"usage", object("The model's own token counts; left out when it gave none.",
                                                        {{"prompt_tokens", integer()},
                                                         {"completion_tokens", integer()},
                                                         {"total_tokens", integer()}})},
                                       {"sources", arrayOf(schemaRef("ChatSource"))},
                                       {"kelvane_trace", schemaRef("AnswerTrace")},
                                       {"kelvane_queue", schemaRef("WebQueueNote")}},
                              {"id", "object", "created", "model", "choices", "sources"})},
        {"EmbeddingRequest",
         object("", {{"model", str("Echoed in the answer; the configured embedding model answers.")},
                     {"input", J{{"anyOf", {str(), arrayOf(str())}}, {"description", "At most 2048 texts."}}},
                     {"encoding_format", str("base64 (any case) gives the vectors as Base64.")},
                     {"dimensions", integer("Must be the model's own number of dimensions.")},
                     {"input_type", str("passage, document or search_document embeds passages; else queries.")},
                     {"user", str("Sent by OpenAI's clients; not used.")}},
                {"input"})},
        {"EmbeddingResponse",
         object("", {{"object", J{{"const", "list"}}},
                     {"data", arrayOf(object("", {{"object", J{{"const", "embedding"}}},
                                                  {"index", integer()},
                                                  {"embedding", J{{"description",
                                                                   "The numbers, or with "
                                                                   "`encoding_format` base64 "
                                                                   "their 32-bit floats in Base64."},
                                                                  {"anyOf", {arrayOf(number()), str()}}}}},
                                             {"object", "index", "embedding"}))},
                     {"model", str()},
                     {"usage", object("Not counted: always 0.", {{"prompt_tokens", integer()}, {"total_tokens", integer()}},
                                      {"prompt_tokens", "total_tokens"})}},
                {"object", "data", "model", "usage"})},
        {"WebProject", object("A store shared on the question page.",
                              {{"id", str("The store's id; what /web/ask takes as `project`.")},
                               {"name", str()},
                               {"slug", str("The word of the store's page address, /web/{slug}.")},
                               {"protected", boolean("Whether the store needs its password (X-Web-Password).")}},
                              {"id", "name", "slug", "protected"})},
        {"WebProjectList", object("The shared stores, in the order they were shared.",
                                  {{"projects", arrayOf(schemaRef("WebProject"))}}, {"projects"})},
        {"WebAskRequest",
         object("A question from the question page.",
                {{"project", str("The store's id (from /web/projects) or its exact name.")},
                 {"question", str("Not only blanks and line breaks.")},
                 {"session", nullable("string", "The conversation's id, kept by the page per store and tab.")},
                 {"history",
                  J{{"type", J::array({"array", "null"})},
                    {"maxItems", listLimit},
                    {"description", "Earlier turns, oldest first; the last 12 are used."},
                    {"items", object("", {{"role", str("assistant; any other value counts as user.")}, {"text", str()}},
                                     {"role", "text"})}}}},
                {"project", "question"})},
        {"WebAskEvent",
         object("The data of one event of a question-page answer: a chunk (the last one with `sources` and "
                "`finish_reason` stop), the queue note, a notice, or an error; then `[DONE]`.",
                {{"id", str()},
                 {"object", J{{"const", "chat.completion.chunk"}}},
                 {"created", integer()},
                 {"model", str("The store's name.")},
                 {"choices", arrayOf(object("", {{"index", integer()},
                                                 {"delta", object("", {{"role", str()}, {"content", str()}})},
                                                 {"finish_reason", nullable("string", "")}}))},
                 {"sources", arrayOf(schemaRef("Source"), "The documents the answer draws on, numbered from 1.")},
                 {"kelvane_queue", integer("How many other page answers are running (1 or more).")},
                 {"kelvane_notice",
                  enumOf({"nothingRelevant", "emptyStore"}, "The answer's text is a notice of this kind.")},
                 {"error", object("Why the answer stopped.",
                                  {{"message", str()},
                                   {"type", enumOf({"invalid_request_error", "server_error"})},
                                   {"param", nullable("string", "")},
                                   {"code", enumOf({"answer_failed", "store_not_ready", "stopped"})}},
                                  {"message", "type", "code"})}})},
        {"WebDocumentError",
         object("Why a document cannot be served.",
                {{"error", str()}, {"code", enumOf({"document_unknown", "file_missing"})}}, {"error"})},
        {"ProjectListEntry",
         object("", {{"id", idString}, {"name", str()}, {"createdAt", date}, {"customPrompt", str("When it has one.")}},
                {"id", "name", "createdAt"})},
        {"Project", object("", {{"id", idString},
                                {"name", str()},
                                {"createdAt", date},
                                {"copyDocuments", boolean()},
                                {"syncEnabled", boolean()},
                                {"apiLog", boolean()},
                                {"searchHint", nullable("string", "")},
                                {"neighborContextChars", nullable("integer", "")},
                                {"topK", nullable("integer", "")},
                                {"minSimilarity", nullable("number", "")},
                                {"isVault", boolean()},
                                {"hasCustomIcon", boolean()},
                                {"customPrompt", str("When it has one.")},
                                {"icon", str("When it has one.")},
                                {"colorHex", str("When it has one.")},
                                {"analysisBudget", integer("When it has one.")},
                                {"versionDefault", str("When it has one.")},
                                {"cloudOwner", str("The owner of a shared store, when known.")},
                                {"documents", nullable("integer", "Only in GET /admin/projects/{id}; null for a locked vault.")},
                                {"qaPairs", nullable("integer", "Only in GET /admin/projects/{id}; null for a locked vault.")},
                                {"chats", nullable("integer", "Only in GET /admin/projects/{id}; null for a locked vault.")},
                                {"folders", nullable("integer", "Only in GET /admin/projects/{id}; null for a locked vault.")},
                                {"locked", boolean("Only in GET /admin/projects/{id}: a vault whose database is closed, whose counts cannot be read.")},
                                {"vaultUnlocked", boolean("Only in GET /admin/projects/{id}.")}},
                        {"id", "name", "createdAt", "copyDocuments", "syncEnabled", "apiLog", "searchHint",
                         "neighborContextChars", "topK", "minSimilarity", "isVault", "hasCustomIcon"})},
        {"ProjectPatch", atLeastOneField(object("The fields to change; at least one.", {{"name", otherTypeLeftOut(str())},
                                                                        {"customPrompt", nullable("string", "")},
                                                                        {"searchHint", nullable("string", "")},
                                                                        {"topK", judgedByRoute(ranged("integer", 1, 20, "null for the app default.", true))},
                                                                        {"neighborContextChars", judgedByRoute(ranged("integer", 0, 2000, "null for the app default.", true))},
                                                                        {"minSimilarity", judgedByRoute(ranged("number", 0, 1, "null for the app default.", true))},
                                                                        {"apiLog", judgedByRoute(refusingNull(boolean()))},
                                                                        {"icon", nullable("string", "")},
                                                                        {"colorHex", nullable("string", "")},
                                                                        {"customIcon", nullable("string", "PNG as Base64; null removes it.")},
                                                                        {"syncEnabled", otherTypeLeftOut(flag())},
                                                                        {"copyDocuments", otherTypeLeftOut(flag())},
                                                                        {"analysisBudget", nullable("integer", "")},
                                                                        {"versionDefault", nullable("string", "replace or version.")},
                                                                        {"restChat", judgedByRoute(refusingNull(boolean("The older name of apiLog, read when apiLog is absent.")))}}))},
        {"DocumentListEntry", object("", {{"id", idString},
                                          {"filename", str()},
                                          {"sourceType", enumOf({"document", "qa"})},
                                          {"byteSize", integer()},
                                          {"addedAt", date},
                                          {"chunkCount", integer()},
                                          {"embeddingModel", str()},
                                          {"projectId", str()},
                                          {"project", str("The store's name.")}},
                                     {"id", "filename", "sourceType", "byteSize", "addedAt", "chunkCount",
                                      "embeddingModel", "projectId", "project"})},
        {"QAListEntry", object("", {{"id", idString},
                                    {"question", str()},
                                    {"answer", str("When its text could be read.")},
                                    {"sourceType", J{{"const", "qa"}}},
                                    {"byteSize", integer()},
                                    {"addedAt", date},
                                    {"chunkCount", integer()},
                                    {"embeddingModel", str()},
                                    {"projectId", str()},
                                    {"project", str("The store's name.")}},
                               {"id", "question", "sourceType", "byteSize", "addedAt", "chunkCount",
                                "embeddingModel", "projectId", "project"})},
        {"Document", object("", {{"id", idString},
                                 {"projectId", str()},
                                 {"filename", str()},
                                 {"sourceType", enumOf({"document", "qa"})},
                                 {"byteSize", integer()},
                                 {"addedAt", date},
                                 {"chunks", integer()},
                                 {"fileRevision", integer("Counts the changes of the document's file.")},
                                 {"folderId", str("When it lies in a folder.")},
                                 {"folderPath", str("The folder's names from the top, joined by /.")},
                                 {"summary", str()},
                                 {"contentHash", str()},
                                 {"sourceURL", str()},
                                 {"tags", arrayOf(str(), "Only in GET /admin/documents/{id}.")},
                                 {"attributes", J{{"type", "object"},
                                                  {"description", "The attributes read from the document."},
                                                  {"additionalProperties", str()}}},
                                 {"hasNote", boolean("Only in GET /admin/documents/{id}.")},
                                 {"note", str("Only in GET /admin/documents/{id}, when it has one.")},
                                 {"versions", integer("Only in GET /admin/documents/{id}: how many.")}},
                            {"id", "projectId", "filename", "sourceType", "byteSize", "addedAt", "chunks",
                             "fileRevision"})},
        {"AdminDocumentRequest", object("A document to import.",
                                        {{"filename", str()},
                                         {"mimeType", str()},
                                         {"data", base64},
                                         {"project", project},
                                         {"onDuplicateName", enumOf({"skip", "replace", "version"})}},
                                        {"filename", "mimeType", "data"})},
        {"AdminDocumentResult",
         object("", {{"id", idString},
                     {"chunks", integer()},
                     {"projectId", str()},
                     {"outcome", enumOf({"added", "replaced", "versioned", "skippedIdentical", "skippedName"})}},
                {"id", "chunks", "projectId", "outcome"})},
        {"Deadline", object("", {{"kind", enumOf({"event", "reminder"})}, {"date", date}, {"leadDays", integer()}},
                            {"kind", "date", "leadDays"})},
        {"FormRow", object("One row of a document's table fields.",
                           {{"values", J{{"type", "object"},
                                         {"description", "The row's cells by field name, as text."},
                                         {"additionalProperties", str()}}},
                            {"checkFailed", boolean("Whether the row failed its check (a sum that does not add up).")},
                            {"computedField", nullable("string", "The field the app computed, if any.")}},
                           {"values"})},
        {"DeadlineRequest", object("",
                                   {{"kind", enumOf({"event", "reminder"})},
                                    {"date", str("ISO 8601, e.g. 2026-09-10.")},
                                    {"leadDays", integer()}},
                                   {"kind", "date"})},
        {"Version", object("One stored version of a document's file.",
                           {{"id", idString},
                            {"docId", str()},
                            {"createdAt", date},
                            {"byteSize", integer()},
                            {"isActive", boolean("Whether this version is the document's current content.")},
                            {"extension", str("The stored file's extension, when it has one.")},
                            {"comment", str()},
                            {"contentHash", str("The SHA-256 of the content, when it was taken.")}},
                           {"id", "docId", "createdAt", "byteSize", "isActive"})},
        {"VersionsResult", object("", {{"versions", arrayOf(schemaRef("Version"), "Oldest first.")}, {"docId", str()}},
                                  {"versions", "docId"})},
        {"Tag", object("", {{"id", idString}, {"name", str()}, {"color", str("When it has one.")}}, {"id", "name"})},
        {"Folder", object("", {{"id", idString},
                               {"projectId", str()},
                               {"name", str()},
                               {"path", str("The names from the top, joined by /.")},
                               {"createdAt", date},
                               {"parentId", str("When it lies in another folder.")},
                               {"icon", str()},
                               {"colorHex", str()},
                               {"notes", str()},
                               {"tagIds", arrayOf(str())}},
                          {"id", "projectId", "name", "path", "createdAt"})},
        {"Chat", object("", {{"id", idString},
                             {"projectId", str()},
                             {"title", str()},
                             {"createdAt", date},
                             {"updatedAt", date},
                             {"smartSearchId", str("The smart search the chat is bound to, when it is.")}},
                        {"id", "projectId", "title", "createdAt", "updatedAt"})},
        {"ChatMessage", object("", {{"id", idString},
                                    {"role", enumOf({"user", "assistant"})},
                                    {"text", str()},
                                    {"createdAt", date},
                                    {"device", str("The device it was written on, when known.")},
                                    {"attachment", str("The attached file's name, when it has one.")},
                                    {"hasImage", J{{"const", true}, {"description", "Only when it carries an image."}}},
                                    {"cutOff", J{{"const", true},
                                                 {"description", "An answer the model stopped at its length limit "
                                                                 "or its filter: not whole."}}},
                                    {"sources", arrayOf(schemaRef("StoredSource"),
                                                        "The cited documents as the chat stored them, when it "
                                                        "did.")}},
                               {"id", "role", "text", "createdAt"})},
        {"StoredSource", openObject("A cited document as a chat stored it; chats written elsewhere may carry "
                                    "further fields.",
                                    {{"document", str()},
                                     {"docId", str()},
                                     {"page", integer()},
                                     {"type", str()},
                                     {"projectName", str()},
                                     {"projectId", str()},
                                     {"heading", str()}})},
        {"SmartSearch", object("", {{"id", idString},
                                    {"projectId", str()},
                                    {"name", str()},
                                    {"query", str()},
                                    {"createdAt", date},
                                    {"colorHex", str("When it has one.")}},
                               {"id", "projectId", "name", "query", "createdAt"})},
        {"DocumentType",
         object("", {{"id", str("Given at creation, or made from the display name.")},
                     {"displayName", str()},
                     {"keywords", arrayOf(str(), "Words that classify a document as this type.")},
                     {"tags", arrayOf(str(), "The tags a document of this type gets.")},
                     {"extractionPrompt", str("Empty when the type extracts nothing.")},
                     {"extracts", boolean("Whether the extraction prompt is not empty.")},
                     {"isFallback", boolean()}},
                {"id", "displayName", "keywords", "tags", "extractionPrompt", "extracts", "isFallback"})},
        {"DocumentTypeCreateRequest",
         object("A new document type.",
                {{"displayName", str("Not only blanks.")},
                 {"id", otherTypeLeftOut(str("Made from the display name when omitted."))},
                 {"keywords", otherTypeLeftOut(textList("The display name in lower case when none is given."))},
                 {"tags", otherTypeLeftOut(textList(""))},
                 {"extractionPrompt", otherTypeLeftOut(str())},
                 {"isFallback", otherTypeLeftOut(boolean())}},
                {"displayName"})},
        {"DocumentTypeInput",
         object("The fields to change; the id never changes.",
                {{"id", J{{"description", "Left as it is: the id never changes (a type read back may be sent "
                                          "whole)."}}},
                 {"displayName", otherTypeLeftOut(str("Not only blanks."))},
                 {"keywords", nullableTextList("Replaces the keywords; null clears them.")},
                 {"tags", nullableTextList("Replaces the tags; null clears them.")},
                 {"extractionPrompt", otherTypeLeftOut(nullable("string", "Replaces the prompt; \"\" or null clears it."))},
                 {"isFallback", otherTypeLeftOut(boolean())}})},
        {"SearchHit", object("", {{"docId", str()},
                                  {"filename", str()},
                                  {"project", str()},
                                  {"score", number()},
                                  {"keywordMatch", boolean()},
                                  {"seq", integer()},
                                  {"priority", enumOf({"high", "normal"})},
                                  {"excerpt", str()}},
                             {"docId", "filename", "project", "score", "keywordMatch", "seq", "priority", "excerpt"})},
        {"Settings", J{{"type", "object"},
                       {"description", "The settings the admin routes may read and change."},
                       {"additionalProperties", true}}},
        {"Stats",
         object("The figures of every open store together, and per store.",
                {{"documents", integer()},
                 {"qaPairs", integer()},
                 {"chunks", integer("Indexed excerpts.")},
                 {"textCharacters", integer()},
                 {"chats", integer()},
                 {"messages", integer()},
                 {"databaseBytes", integer()},
                 {"embeddingDimensions", integer()},
                 {"perProject", arrayOf(object("", {{"id", idString},
                                                    {"name", str()},
                                                    {"documents", nullable("integer", "null for a locked vault.")},
                                                    {"qaPairs", nullable("integer", "null for a locked vault.")},
                                                    {"chunks", nullable("integer", "null for a locked vault.")},
                                                    {"chats", nullable("integer", "null for a locked vault.")},
                                                    {"locked", J{{"const", true}, {"description", "Only for a locked vault."}}}},
                                               {"id", "name", "documents", "qaPairs", "chunks", "chats"}))},
                 {"lockedProjects", lockedProjectsList()}},
                {"documents", "qaPairs", "chunks", "textCharacters", "chats", "messages", "databaseBytes",
                 "embeddingDimensions", "perProject"})},
        {"ChatSource", object("A cited document of a chat answer.",
                              {{"document", str()},
                               {"docId", str()},
                               {"page", integer()},
                               {"type", enumOf({"document", "qa"})},
                               {"project", str()},
                               {"projectId", str()}},
                              {"document", "docId"})},
        {"OpenAIModelList",
         object("", {{"object", J{{"const", "list"}}}, {"data", arrayOf(schemaRef("OpenAIModel"))}}, {"object", "data"})},
        {"ChatCompletionChunk",
         object("One event of a streamed answer.",
                {{"id", str()},
                 {"object", J{{"const", "chat.completion.chunk"}}},
                 {"created", integer()},
                 {"model", str()},
                 {"choices", arrayOf(object("", {{"index", integer()},
                                                 {"delta", object("", {{"role", str()}, {"content", str()}})},
                                                 {"finish_reason", nullable("string", "")}}),
                                     "Empty in the last chunk that `stream_options.include_usage` asks for.")},
                 {"usage",
                  J{{"type", {"object", "null"}},
                    {"description", "Only in that last chunk: the model's counts, null when it gave none."},
                    {"properties",
                     {{"prompt_tokens", integer()}, {"completion_tokens", integer()}, {"total_tokens", integer()}}}}},
                 {"sources", arrayOf(schemaRef("ChatSource"))},
                 {"kelvane_trace", schemaRef("AnswerTrace")},
                 {"kelvane_queue", schemaRef("WebQueueNote")}})},
        {"WebQueueNote",
         object("The place of a request in the model's queue.", {{"position", integer()}, {"waiting", integer()}})},
        {"ProjectCreateRequest", object("", {{"name", str()}, {"customPrompt", str()}}, {"name"})},
        {"TagsRequest", object("", {{"tags", limited(arrayOf(str()))}}, {"tags"})},
        {"NoteRequest", object("", {{"text", str()}}, {"text"})},
        {"NoteResult", object("", {{"docId", idString}, {"note", str()}}, {"docId", "note"})},
        {"NoteReplaced", object("", {{"id", idString}, {"note", str()}}, {"id", "note"})},
        {"RowsBody",
         object("", {{"rows", limited(arrayOf(object("One row as it is stored; a cell that is no text is stored as its text.",
                                             {{"values", J{{"type", "object"},
                                                           {"description", "The row's cells by field name."},
                                                           {"additionalProperties", true}}},
                                              {"checkFailed", boolean()},
                                              {"computedField", J{{"description", "A text, else none."}}}})))}},
                {"rows"})},
        {"VersionAddRequest",
         object("The new content of the document.",
                {{"filename", otherTypeLeftOut(str("Only its extension is used, as written, for the new content; "
                                                   "the document keeps its name."))},
                 {"mimeType", J{{"description", "Not read: the content is taken as the extension says."}}},
                 {"data", base64}},
                {"data"})},
        {"FolderCreateRequest", object("",
                                       {{"name", str()},
                                        {"parentId", nullable("string", "Absent or null: a folder at the top.")},
                                        {"project", project},
                                        {"icon", otherTypeLeftOut(str("A symbol name."))},
                                        {"colorHex", otherTypeLeftOut(str("A colour such as #FFAA00."))}},
                                       {"name"})},
        {"FolderPatch", atLeastOneField(object("", {{"name", otherTypeLeftOut(str())},
                                    {"parentId", nullable("string", "")},
                                    {"icon", nullable("string", "")},
                                    {"colorHex", nullable("string", "")},
                                    {"notes", nullable("string", "")}}))},
        {"FolderTagsResult", object("", {{"folderId", str()}, {"tags", arrayOf(str())}}, {"folderId", "tags"})},
        {"ChatCreateRequest",
         object("", {{"title", J{{"description", "The title; a value that is no text, or only blanks, gives \"New Chat\"."}}},
                     {"project", project},
                     {"smartSearchId", str("A smart search of the store.")}})},
        {"ChatAskRequest",
         object("A question in a chat, answered as the chat window answers it.",
                {{"text", str("The question; not only blanks.")},
                 {"onBusy", otherTypeLeftOut(enumOf({"conflict", "queue"},
                                   "While another answer runs: answer 409 (conflict, the default) or wait for it "
                                   "(queue). Any letter case."))},
                 {"timeout", otherTypeLeftOut(number("Seconds to wait for the answer, 5 to 900; 180 by default."))},
                 {"docIds", limited(arrayOf(str(), "Documents to answer from, besides the chat's pinned ones."))}},
                {"text"})},
        {"ChatAskResult", object("", {{"chatId", str()},
                                      {"answer", schemaRef("ChatMessage")},
                                      {"question", schemaRef("ChatMessage")},
                                      {"cutOff", J{{"const", true},
                                                   {"description", "The model stopped the answer at its length "
                                                                   "limit or its filter: the answer is not whole."}}}},
                                 {"chatId", "answer"})},
        {"ChatAskError",
         object("Why the question got no answer; an answer that failed or was stopped is kept in the chat and "
                "sent along.",
                {{"error", str()},
                 {"busy", J{{"const", true}, {"description", "Another answer was running."}}},
                 {"stopped", J{{"const", true}, {"description", "The answer was stopped."}}},
                 {"cutOff",
                  J{{"const", true},
                    {"description", "The model broke the answer off; its text up to there is kept, marked."}}},
                 {"chatId", str()},
                 {"answer", schemaRef("ChatMessage")},
                 {"question", schemaRef("ChatMessage")}},
                {"error"})},
        {"PinnedDocuments", object("", {{"chatId", str()}, {"documents", arrayOf(str("A pinned document's id."))}},
                                   {"chatId", "documents"})},
        {"BusyError",
         object("The model is busy.", {{"error", str()}, {"queue", schemaRef("WebQueueNote")}}, {"error"})},
        {"QACreateRequest",
         object("", {{"question", str()}, {"answer", str()}, {"project", project}}, {"question", "answer"})},
        {"SmartSearchCreateRequest",
         object("",
                {{"name", str()}, {"query", str()}, {"project", project}, {"colorHex", otherTypeLeftOut(str("A colour such as #FF0000."))}},
                {"name", "query"})},
        {"SmartSearchPatch",
         atLeastOneField(
             object("", {{"name", otherTypeLeftOut(str())}, {"query", otherTypeLeftOut(str())}, {"colorHex", nullable("string", "null clears it.")}}))},
        {"SearchResult",
         object("", {{"query", str()},
                     {"priorities", boolean()},
                     {"hits", arrayOf(schemaRef("SearchHit"))},
                     {"more", boolean("Whether more excerpts match than `k` let in.")},
                     {"keywordOnly", J{{"const", true}, {"description", "Only when no vectors could be used."}}},
                     {"lockedProjects", lockedProjectsList()}},
                {"query", "priorities", "hits", "more"})},
        {"SettingsPatch", J{{"type", "object"},
                            {"description", "The settings to change; the names as in Settings."},
                            {"minProperties", 1},
                            {"additionalProperties", true}}},
    };
    // Started as an object, so that each assignment below adds a key to it.
    J all = J::object();
    // Assigning by name keeps the order of the list. A name that stood in it twice would end up
    // with the later schema at the earlier place, without any complaint.
    for (auto& [name, schema] : list) all[name] = std::move(schema);
    return all;
}

// ---------------------------------------------------------------------------------------------

enum class Access { none, webPassword, apiKey, adminKey };

// One method on one path, as the tables give it and before buildDocument turns it into JSON. The
// tables fill it by position, so a field added here has to go to the end with a default, or each
// row has to change. It holds what is special to the route; the answers that follow from the path
// or the kind of access are added later.
struct Operation {
    // In lower case, because it becomes the key under the path and OpenAPI writes its methods so.
    // adminOperations and buildDocument compare it with "get", and it is matched with the entries
    // of serviceRoutes().
    std::string method;
    // With its parameters in braces, as in "/admin/folders/{id}". The beginning also decides
    // things in buildDocument: "/v1/" selects OpenAI's error shape, and "/openapi." leaves out the
    // answers that do not concern the description itself.
    std::string path;
    // OpenAPI asks for a name that is unique in the whole document; tools that generate clients
    // use it for their functions. buildDocument also recognises the routes that hand data to the
    // model by it, so renaming one of those means changing its set too.
    std::string operationId;
    std::string tag;
    // Decides the "security" entry and with it several answers: a key brings a 401, the admin key
    // also a 415 for routes with a body and a 507 for methods other than GET, and anything but
    // none brings a 500.
    Access access;
    std::string summary;
    std::string description;
    J parameters = J();   // none when null
    J requestBody = J();  // none when null
    // Pairs of status and answer. buildDocument puts them into a map, which sorts them by status,
    // so their order here does not show. A status should stand here once, since the map keeps only
    // one entry for it.
    std::vector<std::pair<std::string, J>> responses;
    // Last and with a default, so a row can stop before it. Only POST "/", the old path of
    // "/process", sets it.
    bool deprecated = false;
};

// Gives the value of "security", a list of ways in of which any one is enough. The names have to
// be keys of securitySchemes(). The empty array behind each name is the list of scopes, which
// schemes of this kind do not have.
J security(Access access) {
    switch (access) {
        // An empty list says that nothing has to be sent. It is written out for open routes too,
        // so the absence of a key is stated and not left to be guessed.
        case Access::none: return J::array();
        // The empty object as first way means that a request without a password is also valid:
        // only a protected store asks for one. The result is [{}, {"WebPassword": []}].
        case Access::webPassword: return {J::object(), {{"WebPassword", J::array()}}};
        // Two objects with one name each, so either header will do. Both names in a single object
        // would mean that a request has to carry both headers.
        case Access::apiKey: return {{{"ApiKeyHeader", J::array()}}, {{"BearerKey", J::array()}}};
        case Access::adminKey: return {{{"AdminKeyHeader", J::array()}}, {{"AdminBearerKey", J::array()}}};
    }
    // None of the four kinds comes here; the return covers a value outside the enumeration, for
    // which the function would otherwise end without a result.
    return J::array();
}

// Adds each item with push_back, so it stays one element of an array. Braces handed to a J
// directly are read as an object when each element is a pair that starts with a text. A route
// without parameters passes J() and not an empty list here, since buildDocument leaves out only
// null.
J params(std::initializer_list<J> list) {
    J all = J::array();
    for (const auto& item : list) all.push_back(item);
    return all;
}

using Responses = std::vector<std::pair<std::string, J>>;

// Takes the name of a schema, while result takes the schema itself; handing over a wrong name is
// not noticed here. The status is not part of it and stands in the route's row.
J ok(std::string_view description, std::string_view schema) {
    return result(description, schemaRef(schema));
}

// For deletions that answer {"deleted": "..."} with a text. Two routes use the same key for
// another type and therefore describe their own answer: deleting a folder gives a list of ids, and
// removing a deadline gives a Boolean.
J deletedResult() {
    return result("Deleted.", object("", {{"deleted", str()}}, {"deleted"}));
}

// One body that may come in up to three ways: as JSON, as the bare file, or as a form. The media
// type the client sends chooses between them. A null formProperties means that no form is offered,
// as for the old path "/". Only the JSON way is reworked later by describeBodyReading.
J fileBodies(std::string_view jsonSchema, std::vector<std::string> fileTypes, J formProperties,
             std::vector<std::string> formRequired) {
    J content = jsonContent(schemaRef(jsonSchema));
    for (const auto& type : fileTypes) content[type] = {{"schema", {{"type", "string"}, {"format", "binary"}}}};
    // Tested for null, not for empty, to match the J() that a caller passes for "no form".
    if (!formProperties.is_null()) {
        J form = {{"type", "object"}};
        // An empty list is left out, since JSON Schema reads a missing "required" as none
        // required.
        if (!formRequired.empty()) form["required"] = formRequired;
        form["properties"] = std::move(formProperties);
        content["multipart/form-data"] = {{"schema", std::move(form)}};
    }
    return {{"required", true}, {"content", std::move(content)}};
}

// The admin routes share one shape: a path, a body or none and a result.
struct AdminRoute {
    // Five texts in a row, filled by position: method, path, operation id, tag, summary. Two of
    // them swapped would still compile and show only in the description. There is no field for
    // access or for a longer text, because adminOperations sets the one and makes the other from
    // the summary.
    std::string method, path, operationId, tag, summary;
    J parameters;
    J requestBody;
    Responses responses;
};

// Turns the short rows into operations, all behind the admin key. The summary also serves as the
// description with a full stop added, so rows write it without one: "List the folders" becomes
// "List the folders.". The answer 423 for a locked vault is added by rule where a route reads or
// changes a single document or reads one store's content, so a new row of that kind need not list
// it.
std::vector<Operation> adminOperations(const std::vector<AdminRoute>& routes) {
    std::vector<Operation> list;
    for (const auto& route : routes) {
        // A copy, because the rows are const and a 423 may be put in; it is moved into the
        // operation at the end.
        Responses responses = route.responses;
        // Every route on one document answers a locked vault's document as locked, and every
        // read of one store's content a locked vault.
        const bool oneDocument = route.path.starts_with("/admin/documents/{id}");
        // A read of one store's content is known by its parameters: a GET that takes "project" as
        // the shared query parameter, which holds for folders, smart searches, documents, chats,
        // Q&A entries and the search. The CSV of a store has the store in its path and is named on
        // its own. "/admin/projects/{id}" is not among them, as it answers for a locked vault too,
        // with null for the counts.
        const bool storeContent =
            route.method == "get" &&
            (route.path == "/admin/projects/{id}/rows.csv" ||
             (route.parameters.is_array() &&
              std::any_of(route.parameters.begin(), route.parameters.end(),
                          [](const J& parameter) { return parameter == parameterRef("ProjectQuery"); })));
        // A row that lists 423 itself keeps its own answer. Without this test such a row would
        // hold the status twice.
        const bool listed = std::any_of(responses.begin(), responses.end(),
                                        [](const auto& response) { return response.first == "423"; });
        // The path rule covers each method on a document, the storeContent rule GET only. A POST
        // that creates something in a store, such as a folder or a chat, therefore lists its 423
        // in its row.
        if ((oneDocument || storeContent) && !listed) {
            // Finds the first status above 423 so that the list stays in order. The codes all have
            // three digits, so comparing them as texts ranks them like numbers: with 200, 404 and
            // 500 the new one goes before 500, and with 200 and 404 it goes to the end.
            auto after = std::find_if(responses.begin(), responses.end(),
                                      [](const auto& response) { return response.first > "423"; });
            responses.insert(after, {"423", responseRef("VaultLocked")});
        }
        // Filled by position in the order of Operation; "deprecated" is not given and stays false.
        list.push_back(Operation{route.method, route.path, route.operationId, route.tag, Access::adminKey,
                                 route.summary, route.summary + ".", route.parameters, route.requestBody,
                                 std::move(responses)});
    }
    return list;
}

// The routes, one function a tag, in the order they are listed; what several tags use is
// named once here.
class RouteTable {
public:
    // The order of these calls is the order of the paths in the description, since buildDocument
    // adds them as they come and J keeps that order. A function for a new tag has to be called
    // here, or its routes are not described at all.
    std::vector<Operation> operations() const {
        std::vector<Operation> list;
        for (const auto& part :
             {healthRoutes(), documentRoutes(), storeRoutes(), actionRoutes(), openAIRoutes(), questionPageRoutes(),
              adminProjectRoutes(), adminDocumentRoutes(), adminChatRoutes(), adminSettingsRoutes(), metaRoutes()})
            list.insert(list.end(), part.begin(), part.end());
        return list;
    }

private:
    // These have to be the same texts as the names in tagTable. The routes of the question page
    // and of the description itself have tags of their own, although their number is small, so
    // that each path falls into a group.
    const std::string health = "Health", documents = "Documents", store = "Knowledge store",
                      actions = "Desktop actions", openAI = "OpenAI-compatible", web = "Question page",
                      projects = "Admin \xE2\x80\x93 projects", adminDocuments = "Admin \xE2\x80\x93 documents",
                      chats = "Admin \xE2\x80\x93 chats & Q&A", settings = "Admin \xE2\x80\x93 settings & stats",
                      meta = "Meta";
    // Used by the two form descriptions below. Members are initialised in the order they are
    // declared, so this has to stay above them; moved below, they would copy a value that is not
    // built yet. The same holds for processResult and processResponses.
    const J binary = {{"type", "string"}, {"format", "binary"}};
    // This and the next ones are references by name, not answers written out. A row that uses one
    // adds a pointer to the entry in responses(), and a changed sentence there reaches all rows at
    // once.
    const J noProject = responseRef("NoProject");
    const J badRequest = responseRef("BadRequest");
    const J unprocessable = responseRef("Unprocessable");
    const J serverError = responseRef("ServerError");
    const J noDocument = responseRef("NoDocument");
    const J vaultLocked = responseRef("VaultLocked");

    // A form carries text, so the switch "extract" is a text here, whereas ProcessRequest has a
    // Boolean. The file itself is the part "file", and fileBodies marks it as the only required
    // one.
    const J processForm = {{"file", binary},   {"filename", str()}, {"documentType", str()}, {"prompt", str()},
                           {"extract", str()}, {"data", str()},     {"project", str()}};
    // These stand in the query string when the body is the file itself and has no room for them.
    // Note that "data" means two things: here it is a switch for returning the processed PDF, in
    // the JSON body it is the document as Base64.
    J processQuery = params({
        queryParameter("filename", str(), "The file's name."),
        queryParameter("documentType", str(), "The document type to use."),
        queryParameter("prompt", str(), "An extraction prompt of your own."),
        queryParameter("extract", str(), "Extract the fields; false may also be written 0, no or off."),
        queryParameter("data", str(), "false leaves the processed PDF out of the answer and wins over includeData."),
        queryParameter("includeData", str(), "The same as data, read only when data is not given."),
        queryParameter("project", str(), "A knowledge store by id or name."),
    });
    // One route answers with either of two shapes. They can be told apart by their required
    // fields: the PDF answer has "mimeType" fixed to application/pdf, the image answer has
    // "textOCR" and no "mimeType".
    const J processResult = {
        {"description", "The analysis."},
        {"content", jsonContent({{"anyOf", {schemaRef("ProcessResultPDF"), schemaRef("ProcessResultImage")}}})}};
    // Shared by "/process" and its old path "/", so the two cannot differ in what they are said to
    // answer. The 401 and the answers about the model are missing here because buildDocument adds
    // them.
    const Responses processResponses = {{"200", processResult},
                                        {"400", badRequest},
                                        {"404", noProject},
                                        {"415", errorResponse("The file type is not taken.")},
                                        {"500", serverError}};

    // "frames", "fps" and "temperature" are texts, as in any form, while PromptRequest describes
    // them as numbers. The route marks both "file" and "prompt" as required in the form.
    const J promptForm = {{"file", binary}, {"prompt", str()},      {"system", str()},  {"frames", str()},
                          {"fps", str()},   {"temperature", str()}, {"project", str()}, {"session", str()}};

    // This member and the ones after it are named for what they mean, not for the word in the
    // path: docId is the parameter "id" of the document routes. It does not fit
    // "/admin/chats/{id}/documents/{docId}", where the document is the second parameter, so that
    // route spells its parameter out.
    const J docId = parameterRef("DocumentId");
    const J folderId = parameterRef("FolderId");
    const J chatId = parameterRef("ChatId");
    const J projectPath = parameterRef("ProjectPath");
    // Only the deletion of a store uses this one: it takes an id, while the other routes on a
    // single store also take its name and use projectPath.
    const J projectIdPath = parameterRef("ProjectIdPath");
    const J smartSearchId = parameterRef("SmartSearchId");
    const J documentTypeId = parameterRef("DocumentTypeId");
    const J tagName = parameterRef("TagName");
    // Always used together with docId, as the path needs both: "{id}" for the document and
    // "{versionId}" for the version.
    const J versionId = parameterRef("VersionId");
    // Using this in a GET row has a second effect: adminOperations takes it as the sign of a route
    // that reads one store's content and adds the 423 for a locked vault.
    const J projectQuery = parameterRef("ProjectQuery");
    // Built once and copied into the rows; the deletions with another body do not use it.
    const J deleted = deletedResult();
    //! A write refused while its store is turned into a vault or back.
    const J converting = errorResponse(
        "The knowledge store is being turned into a vault or back into a plain store; nothing was saved. Try "
        "again once that is done.");
    const J idString = str("An id (UUID).");
    // The answer to creating a store holds the id alone. Folders, smart searches and chats answer
    // with the whole new object and name its schema instead.
    const J createdId = result("Created.", object("", {{"id", idString}}, {"id"}));

    // OpenAPI has one operation for each method, so GET and POST on the same path are two rows
    // with an operation id each. The routes ask for no key, yet one makes a difference: "version"
    // and "build" in PingResult come only with a valid API key, which is why they are not among
    // its required fields.
    std::vector<Operation> healthRoutes() const {
        J noIcon = {{"description", "No icon."}};
        // Each [] creates the level it names, so this line builds the whole branch. The answer has
        // no body; a text of at most 0 characters under the icon's media type says so in the
        // schema.
        noIcon["content"]["image/x-icon"]["schema"] = {{"type", "string"}, {"maxLength", 0}};
        return {
            {"get",
             "/ping",
             "ping",
             health,
             Access::none,
             "Is the server up",
             "Answers with the status, the app and the time; with a valid API key also the version and build.",
             J(),
             J(),
             {{"200", ok("The server is up.", "PingResult")}}},
            {"post",
             "/ping",
             "pingPost",
             health,
             Access::none,
             "Is the server up (POST)",
             "The same as GET /ping, for clients that only send POST.",
             J(),
             J(),
             {{"200", ok("The server is up.", "PingResult")}}},
            {"get",
             "/health",
             "health",
             health,
             Access::none,
             "Health check",
             "The same answer as /ping.",
             J(),
             J(),
             {{"200", ok("The server is up.", "PingResult")}}},
            {"post",
             "/health",
             "healthPost",
             health,
             Access::none,
             "Health check (POST)",
             "The same as GET /health, for clients that only send POST.",
             J(),
             J(),
             {{"200", ok("The server is up.", "PingResult")}}},
            {"get",
             "/favicon.ico",
             "favicon",
             health,
             Access::none,
             "No icon",
             "Answers 204 without a body, so that a browser asking for the icon is not answered with an error.",
             J(),
             J(),
             {{"204", noIcon}}},
        };
    }

    // The analysis, extraction, summary and translation rows are known to buildDocument by their
    // operation ids and get 422, 429, 502 and 504 there. A status that a row lists itself stands:
    // "/translate" keeps its own 422 for a photo without text, and "/extract" its own 502 with the
    // model's raw reply. "/ocr" and "/metadata" work without a language model and are not in that
    // set.
    std::vector<Operation> documentRoutes() const {
        // POST "/" is "/process" under its old path. It shares the query parameters and the
        // answers, but offers no form and is marked deprecated. Both list the JSON body and the
        // bare file through fileBodies. No row lists 401, since buildDocument adds it for the API
        // key.
        return {
            {"post", "/process", "processDocument", documents, Access::apiKey, "Analyse a PDF or an image",
             "Reads the document into text, determines its type and, on request, extracts its fields.\n"
             "\n"
             "The body is JSON (ProcessRequest), the file itself (application/pdf or image/...) with the other values "
             "in the query string, or a multipart form with a part `file`.",
             processQuery, fileBodies("ProcessRequest", {"application/pdf", "image/*"}, processForm, {"file"}),
             processResponses},
            {"post", "/", "processDocumentRoot", documents, Access::apiKey, "Analyse a PDF or an image (old path)",
             "The same as POST /process, for older clients; JSON or the file itself.", processQuery,
             fileBodies("ProcessRequest", {"application/pdf", "image/*"}, J(), {}), processResponses, true},
            {"post",
             "/ocr",
             "ocr",
             documents,
             Access::apiKey,
             "Recognise text",
             "Reads the text of an image or a PDF: the text layer of a PDF page when it has one, else text "
             "recognition. Optionally also the barcodes.",
             J(),
             jsonBody("OCRRequest"),
             {{"200", ok("The recognised text.", "OCRResult")},
              {"400", badRequest},
              {"415", errorResponse("The file type is not taken.")},
              {"422", errorResponse("The image cannot be decoded or is too large to be read.")},
              {"500", serverError}}},
            {"post",
             "/metadata",
             "metadata",
             documents,
             Access::apiKey,
             "Read a file's metadata",
             "The attributes, page count and text layer of a PDF, or the camera, date and place of an image.\n"
             "\n"
             "The body is JSON (MetadataRequest), the file itself or a multipart form with a part `file`.",
             params({queryParameter("filename", str(), "The file's name."),
                     queryParameter("project", str(), "A knowledge store by id or name.")}),
             fileBodies("MetadataRequest", {"application/pdf", "image/*"}, J{{"file", binary}}, {"file"}),
             {{"200", result("The metadata.",
                             {{"oneOf", {schemaRef("MetadataResultPDF"), schemaRef("MetadataResultImage")}}})},
              {"400", badRequest},
              {"415", errorResponse("The file type is not taken.")}}},
            {"post",
             "/extract",
             "extractFields",
             documents,
             Access::apiKey,
             "Extract fields",
             "Extracts the fields of a text or an image with a prompt of your own or the prompt of a document type. "
             "The answer is JSON or, with \"format\": \"csv\", the file extraktion.csv.",
             J(),
             jsonBody("ExtractRequest"),
             {{"200",
               {{"description", "The extracted fields."},
                {"content",
                 {{"application/json", {{"schema", schemaRef("ExtractResult")}}}, {"text/csv", {{"schema", str()}}}}}}},
              {"400", badRequest},
              {"404", errorResponse("No document type has this name.")},
              {"500", serverError},
              {"502",
               result("The model's reply held no usable JSON (`raw`), or could not be read.",
                      object("", {{"error", str()}, {"raw", str("The model's reply as it came.")}}, {"error"}))}}},
            {"post",
             "/summarize",
             "summarize",
             documents,
             Access::apiKey,
             "Summarise a text",
             "Summarises the first 8,000 characters of the text with the configured model.",
             J(),
             jsonBody("SummarizeRequest"),
             {{"200", ok("The summary.", "SummarizeResult")}, {"400", badRequest}, {"500", serverError}}},
            {"post",
             "/translate",
             "translate",
             documents,
             Access::apiKey,
             "Translate a text or a photo",
             "Translates a text, or the text read from a photo, into the target language.",
             J(),
             jsonBody("TranslateRequest"),
             {{"200", ok("The translation.", "TranslateResult")},
              {"400", badRequest},
              {"422", errorResponse("The photo holds no readable text.")},
              {"500", serverError}}},
        };
    }

    // The 423 is written out for "/ask" and "/draft-reply" because the rule that adds it works
    // only on admin rows. Both also have a 422 of their own, for a store that cannot answer, and
    // it takes the place of the general one about a model that cannot take what was sent;
    // "/prompt" lists none and gets the general one.
    std::vector<Operation> storeRoutes() const {
        // "/prompt" takes its file in more ways than the others here. With a bare file the prompt
        // has to travel in the query string, but the parameter is not marked as required, because
        // a JSON body or a form carries the prompt itself. The sentence of the parameter says when
        // it is needed.
        return {
            {"post",
             "/ask",
             "ask",
             store,
             Access::apiKey,
             "Ask a knowledge store",
             "Answers a question from the documents of a store, with numbered citations and the cited sources.",
             J(),
             jsonBody("AskRequest"),
             {{"200", ok("The answer.", "AskResult")},
              {"400", badRequest},
              {"404", errorResponse("No store, tag or document with this name.")},
              {"422", errorResponse("The store cannot answer this question.")},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"post",
             "/draft-reply",
             "draftReply",
             store,
             Access::apiKey,
             "Draft replies to a message",
             "Drafts one to three replies to a customer message from the documents of a store.",
             J(),
             jsonBody("DraftReplyRequest"),
             {{"200", ok("The drafts.", "DraftReplyResult")},
              {"400", badRequest},
              {"404", noProject},
              {"422", errorResponse("The store cannot answer this message.")},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"post",
             "/prompt",
             "prompt",
             store,
             Access::apiKey,
             "Send a free prompt",
             "Passes a prompt, and optionally an image, a PDF or a video, to the configured model.\n"
             "\n"
             "The body is JSON (PromptRequest), the file itself (image/..., application/pdf or video/...) with the "
             "prompt in the query string, or a multipart form with the parts `file` and `prompt`.",
             params({queryParameter("prompt", str(), "The prompt; required with a file body."),
                     queryParameter("system", str(), "A system message."),
                     queryParameter("frames", integer(), "Video frames, 16 by default."),
                     queryParameter("fps", number(),
                                    "Frames per second of a video, 1 by default; a decimal comma is accepted."),
                     queryParameter("temperature", ranged("number", 0, 2), "A decimal comma is accepted."),
                     queryParameter("project", str(), "A knowledge store by id or name."),
                     queryParameter("session", str(), "A thread id of your own."),
                     queryParameter("filename", str(), "The file's name.")}),
             fileBodies("PromptRequest", {"image/*", "application/pdf", "video/*"}, promptForm, {"file", "prompt"}),
             {{"200", ok("The model's answer.", "PromptResult")},
              {"400", badRequest},
              {"404", noProject},
              {"500", serverError}}},
        };
    }

    // Neither route uses the language model, so buildDocument adds no model errors. The 507 of
    // "/clip" is listed by hand, as the general one goes only to admin writes although a clip is
    // written to disk too. "/mail-draft" has its own 500, about the mail program, which replaces
    // the general sentence.
    std::vector<Operation> actionRoutes() const {
        return {
            {"post",
             "/clip",
             "clip",
             actions,
             Access::apiKey,
             "Store a web clip",
             "Stores a text with its title and address as a Markdown document in a store and indexes it.",
             J(),
             jsonBody("ClipRequest"),
             {{"200", ok("The stored clip.", "ClipResult")},
              {"400", badRequest},
              {"404", noProject},
              {"409", errorResponse("The clip's name is held by another document, or the store is being turned "
                                    "into a vault or back; nothing was stored.")},
              {"423", vaultLocked},
              {"500", serverError},
              {"507", errorResponse("The disk is full; nothing was saved.")}}},
            {"post",
             "/mail-draft",
             "mailDraft",
             actions,
             Access::apiKey,
             "Open a mail draft",
             "Opens a new message with recipient, subject and text in the mail program.",
             J(),
             jsonBody("MailDraftRequest"),
             {{"200", result("The draft is open.", object("", {{"status", J{{"const", "draft opened"}}}}))},
              {"400", badRequest},
              {"500", errorResponse("The mail program did not take the draft; the sentence says why.")}}},
        };
    }

    // Each row lists its 401, because buildDocument leaves "/v1/" out when it adds the plain one;
    // a new row without it would show no answer for a wrong key. Errors have to use the OpenAI
    // entries or openAIErrorResponse, so that all answers here have OpenAI's shape. The general
    // ones added later are chosen by the same path prefix.
    std::vector<Operation> openAIRoutes() const {
        // A chat completion has two media types under one 200: JSON for a plain request and an
        // event stream when "stream" is true, where the schema describes a single event and not
        // the whole stream. Its 429 is written out in full because it has a Retry-After header,
        // for which openAIErrorResponse has no argument.
        return {
            {"get",
             "/v1/models",
             "listModels",
             openAI,
             Access::apiKey,
             "List the models",
             "The configured model.",
             J(),
             J(),
             {{"200", ok("The models: \"kelvane\" (every store), \"kelvane/none\" (the model alone) and one a store, "
                         "\"kelvane/\" and its name, or its id where the name is taken.",
                         "OpenAIModelList")},
              {"401", responseRef("OpenAIUnauthorized")},
              {"500", responseRef("OpenAIServerError")}}},
            {"get",
             "/v1/models/{id}",
             "getModel",
             openAI,
             Access::apiKey,
             "One model",
             "A model by its id.",
             params({pathParameter("id", "The model's id.")}),
             J(),
             {{"200", ok("The model.", "OpenAIModel")},
              {"401", responseRef("OpenAIUnauthorized")},
              {"404", responseRef("OpenAIModelNotFound")},
              {"500", responseRef("OpenAIServerError")}}},
            {"post",
             "/v1/chat/completions",
             "createChatCompletion",
             openAI,
             Access::apiKey,
             "Chat completion",
             "Answers from a store like /ask, in the form of the OpenAI chat API; with \"stream\": true as server-sent "
             "events. A stream's head goes out with its first text: a failure before it (the model busy, 429, or "
             "failing, 500) is answered with its status like a plain request, one after it is the stream's last "
             "event.",
             J(),
             jsonBody("ChatCompletionRequest"),
             {{"200",
               {{"description", "The answer."},
                {"content",
                 {{"application/json", {{"schema", schemaRef("ChatCompletion")}}},
                  {"text/event-stream", {{"schema", schemaRef("ChatCompletionChunk")}}}}}}},
              {"400", openAIErrorResponse(
                          "The body cannot be read, or a parameter cannot be honoured; `param` names it.",
                          "invalid_request_error", "unsupported_parameter", "\"n\" other than 1 is not supported.")},
              {"401", responseRef("OpenAIUnauthorized")},
              {"404", responseRef("OpenAIModelNotFound")},
              {"422", openAIErrorResponse("The store's index is stale, the model cannot see the image sent, or, in "
                                          "JSON mode, nothing in the store matched the question.",
                                          "invalid_request_error", "", "No excerpt matched the question.")},
              {"423", openAIErrorResponse("The store, or one it reads along with, is a vault and locked.",
                                          "invalid_request_error", "", "This vault is locked.")},
              {"429",
               {{"description",
                 "The model's server is busy; `Retry-After` is its own, when it gave one. A "
                 "streamed answer that sent no text yet is answered so too."},
                {"headers", {{"Retry-After", {{"schema", str("Seconds or an HTTP date.")}}}}},
                {"content",
                 {{"application/json",
                   {{"schema", schemaRef("OpenAIError")},
                    {"example",
                     {{"error",
                       {{"message", "The model server is limiting requests (HTTP 429): try again in 7 seconds."},
                        {"type", "rate_limit_error"},
                        {"param", nullptr},
                        {"code", "rate_limit_exceeded"}}}}}}}}}}},
              {"500", responseRef("OpenAIServerError")},
              {"502", openAIErrorResponse("In JSON mode, the model's reply is not JSON.", "server_error", "",
                                          "The model did not return valid JSON.")}}},
            {"post",
             "/v1/embeddings",
             "createEmbeddings",
             openAI,
             Access::apiKey,
             "Embeddings",
             "Vectors of texts with the configured embedding model.",
             J(),
             jsonBody("EmbeddingRequest"),
             {{"200", ok("The vectors.", "EmbeddingResponse")},
              {"400", responseRef("OpenAIBadRequest")},
              {"401", responseRef("OpenAIUnauthorized")},
              {"500", responseRef("OpenAIServerError")},
              {"503", openAIErrorResponse(
                          "The embedding model is not downloaded yet, or too many requests run at once.",
                          "server_error", "model_not_available", "The embedding model is not downloaded yet.")}}},
        };
    }

    // "/web/projects", "/web/ask", "/web/page" and "/web/file" would also fit the template
    // "/web/{slug}". OpenAPI matches fixed paths before templates, so they are no stores.
    // buildDocument adds a 405 to the template for the one case left: a fixed path asked with a
    // method it does not take. Routes without access get no general 500, so "/web/projects" lists
    // its own.
    std::vector<Operation> questionPageRoutes() const {
        const J page = {{"description", "The page."}, {"content", {{"text/html", {{"schema", str()}}}}}};
        const J webError = [] {
            return J{{"description", "The request cannot be served; the message says why."},
                     {"content", jsonContent(schemaRef("Error"))}};
        }();
        // Shared by the page image and the file, the two routes that need a document's id in
        // "doc".
        const J docMissing = errorResponse("`doc` is missing or empty.", "doc missing");
        // Not made with errorResponse, because the body may hold "code" beside the sentence, with
        // "document_unknown" or "file_missing". Error has no such field and is closed.
        const J documentNotServed = {{"description",
                                      "No document with this id, its file is missing, or its store "
                                      "is not shared."},
                                     {"content", jsonContent(schemaRef("WebDocumentError"))}};
        // A 503 listed by a route keeps the general one out, so this has to speak of the crowded
        // server as well as of the page that is switched off. The body is one of two shapes for
        // the same reason.
        const J pageOff = {{"description", "The question page is switched off, or too many requests are running."},
                           {"content", jsonContent(J{{"anyOf", {schemaRef("WebOffError"), schemaRef("Error")}}})}};
        // The pattern of a slug allows 1 to 48 characters: one letter or digit, then optionally up
        // to 46 more characters and a last letter or digit. A hyphen can therefore not stand at
        // either end: "my-store" and "a" pass, "-a" and "a-" do not. The routes that serve a
        // store's content have the access webPassword, which also lets requests without a password
        // through for stores that are not protected.
        return {
            {"get",
             "/web",
             "webPage",
             web,
             Access::none,
             "The question page",
             "The page for colleagues, as HTML; also at /web/ and /web/index.html. Served while the page is "
             "switched off too: its store list then tells it.",
             params({parameterRef("WebLang")}),
             J(),
             {{"200", page}}},
            {"get",
             "/web/{slug}",
             "webPageForStore",
             web,
             Access::none,
             "The question page of one store",
             "The page opened on the store shared under this slug (any valid slug gives the page; it selects the "
             "store when one has it).",
             params({{{"name", "slug"},
                      {"in", "path"},
                      {"required", true},
                      {"schema", J{{"type", "string"}, {"pattern", "^[a-z0-9]([a-z0-9-]{0,46}[a-z0-9])?$"}}}},
                     parameterRef("WebLang")}),
             J(),
             {{"200", page}, {"404", errorResponse("Not a valid slug: an unknown path.")}}},
            {"get",
             "/web/projects",
             "webProjects",
             web,
             Access::none,
             "The shared stores",
             "The stores shared on the question page.",
             J(),
             J(),
             {{"200", ok("The stores.", "WebProjectList")}, {"500", webError}, {"503", responseRef("WebOff")}}},
            {"post",
             "/web/ask",
             "webAsk",
             web,
             Access::webPassword,
             "Ask from the question page",
             "Answers a question from a shared store as a stream of server-sent events; a protected store needs "
             "its password. A store that is not shared, or does not exist, is 404 whatever other stores are "
             "shared. Every stream ends with `[DONE]`; an answer that fails carries an error event before it.",
             params({queryParameter("project", str(),
                                    "The store asked, by id or name. Named here, a store that is not shared "
                                    "(404) and a password that is missing or wrong (401, 429) are answered "
                                    "before the body is read; the body's `project` must then name the same "
                                    "store (else 400).")}),
             jsonBody("WebAskRequest"),
             {{"200",
               {{"description", "The answer, streamed."},
                {"content", {{"text/event-stream", {{"schema", schemaRef("WebAskEvent")}}}}}}},
              {"400", errorResponse("The body is no JSON with `project` and a non-empty `question`, or the store "
                                    "in the address and the one in the body differ.",
                                    "The store in the address and the body differ.")},
              {"401", responseRef("WebPasswordRequired")},
              {"404", responseRef("WebNotShared")},
              {"413", errorResponse("The question is longer than 4,000 characters, the conversation label "
                                    "(`session`) longer than 200, or the request with its conversation larger "
                                    "than 1 MB (refused before it is read).",
                                    "A question may be at most 4,000 characters.")},
              {"415", responseRef("NotJSON")},
              {"429", responseRef("TooManyGuesses")},
              {"503", pageOff}}},
            {"get",
             "/web/page",
             "webPageImage",
             web,
             Access::webPassword,
             "A page of a cited document",
             "One page of a cited document as an image: a PDF page as PNG 1,400 px wide, an image document as "
             "it is.",
             params({queryParameter("doc", str(), "The document's id.", true),
                     queryParameter("page", integer(), "The page, counting from 1; past the end the last.")}),
             J(),
             {{"200",
               {{"description", "The page image."},
                {"content", {{"image/png", {{"schema", binary}}}, {"image/*", {{"schema", binary}}}}}}},
              {"400", docMissing},
              {"401", responseRef("WebPasswordRequired")},
              {"404", documentNotServed},
              {"415", errorResponse("The document has no page image; download it instead.")},
              {"429", responseRef("TooManyGuesses")},
              {"503", responseRef("WebOff")}}},
            {"get",
             "/web/file",
             "webFile",
             web,
             Access::webPassword,
             "A cited document",
             "The file of a cited document, with a Content-Disposition header naming it.",
             params({queryParameter("doc", str(), "The document's id.", true)}),
             J(),
             {{"200",
               {{"description", "The file, in its own content type."},
                {"headers", {{"Content-Disposition", {{"schema", str()}}}}},
                {"content", {{"*/*", {{"schema", binary}}}}}}},
              {"400", docMissing},
              {"401", responseRef("WebPasswordRequired")},
              {"404", documentNotServed},
              {"429", responseRef("TooManyGuesses")},
              {"503", responseRef("WebOff")}}},
        };
    }

    // The lists of folders and of smart searches get their 423 by rule, because they take
    // projectQuery in a GET. The two POST rows beside them write it out, since the rule does not
    // reach them. What belongs to all admin routes, the 401, the 415 for a body and the 507 for
    // writes, is added in buildDocument and would be repetition here.
    std::vector<Operation> adminProjectRoutes() const {
        // Some rows differ on purpose from their neighbours. Deleting a store takes its id only,
        // and the 404 says that a name is not looked up. Deleting a folder answers with a list of
        // ids, as "recursive" may take several along, so it does not use the shared answer. A new
        // document type is answered with 201, while the other creations answer 200.
        return adminOperations({
            {"get",
             "/admin/projects",
             "adminListProjects",
             projects,
             "List the stores",
             J(),
             J(),
             {{"200", result("The stores.",
                             object("", {{"projects", arrayOf(schemaRef("ProjectListEntry"))}}, {"projects"}))}}},
            {"post",
             "/admin/projects",
             "adminCreateProject",
             projects,
             "Create a store",
             J(),
             jsonBody("ProjectCreateRequest"),
             {{"200", createdId}, {"400", badRequest}, {"500", serverError}}},
            {"get",
             "/admin/projects/{id}",
             "adminGetProject",
             projects,
             "One store",
             params({projectPath}),
             J(),
             {{"200", ok("The store.", "Project")}, {"404", noProject}}},
            {"patch",
             "/admin/projects/{id}",
             "adminUpdateProject",
             projects,
             "Change a store",
             params({projectPath}),
             jsonBody("ProjectPatch"),
             {{"200", ok("The store as it is now.", "Project")},
              {"400", badRequest},
              {"404", noProject},
              {"422", unprocessable},
              {"500", serverError}}},
            {"delete",
             "/admin/projects/{id}",
             "adminDeleteProject",
             projects,
             "Delete a store",
             params({projectIdPath}),
             J(),
             {{"200", deleted},
              {"404", errorResponse("No store has this id; a store's name is not looked up here.",
                                    "No knowledge store with this id; a store is deleted by its id, not its name.")},
              {"500", serverError}}},
            {"get",
             "/admin/folders",
             "adminListFolders",
             projects,
             "List the folders",
             params({projectQuery}),
             J(),
             {{"200",
               result("The folders.", object("", {{"folders", arrayOf(schemaRef("Folder"))}, {"projectId", str()}},
                                             {"folders", "projectId"}))},
              {"404", noProject}}},
            {"post",
             "/admin/folders",
             "adminCreateFolder",
             projects,
             "Create a folder",
             J(),
             jsonBody("FolderCreateRequest"),
             {{"200", ok("The folder.", "Folder")},
              {"400", badRequest},
              {"404", noProject},
              {"409", errorResponse("A folder of this name is already there, beside the new one; nothing changed.")},
              {"422", errorResponse("No folder with this id in the knowledge store.")},
              {"423", responseRef("VaultLocked")},
              {"500", errorResponse("The folder could not be stored or made on disk.")}}},
            {"patch",
             "/admin/folders/{id}",
             "adminUpdateFolder",
             projects,
             "Rename or move a folder",
             params({folderId}),
             jsonBody("FolderPatch"),
             {{"200", ok("The folder.", "Folder")},
              {"400", badRequest},
              {"404", responseRef("NoFolder")},
              {"409", errorResponse("A folder of the new name is already there, beside it; or in a store bound to "
                                    "a folder, the directory could not be renamed or moved (a directory of that "
                                    "name is there, or the disk refused); nothing changed.")},
              {"422", errorResponse("The new name or parent is not allowed; the message says why.")}}},
            {"delete",
             "/admin/folders/{id}",
             "adminDeleteFolder",
             projects,
             "Delete a folder",
             params({folderId, queryParameter("recursive", boolean(), "Also delete the folders inside.")}),
             J(),
             {{"200",
               result("Deleted.", object("", {{"deleted", arrayOf(str(),
                                                                  "The ids of the folders deleted: this "
                                                                  "one and, with `recursive`, those inside.")},
                                              {"deletedDocuments", integer("How many documents went with them.")}}))},
              {"404", responseRef("NoFolder")},
              {"409", errorResponse("The folder is not empty, or in a store bound to a folder its directory could "
                                    "not be changed; nothing changed.")}}},
            {"get",
             "/admin/folders/{id}/tags",
             "adminFolderTags",
             projects,
             "A folder's tags",
             params({folderId}),
             J(),
             {{"200", responseRef("FolderTags")}, {"404", responseRef("NoFolder")}}},
            {"post",
             "/admin/folders/{id}/tags",
             "adminAssignFolderTags",
             projects,
             "Give a folder tags",
             params({folderId}),
             jsonBody("TagsRequest"),
             {{"200", responseRef("FolderTags")}, {"400", badRequest}, {"404", responseRef("NoFolder")}}},
            {"delete",
             "/admin/folders/{id}/tags/{name}",
             "adminUnassignFolderTag",
             projects,
             "Take a tag off a folder",
             params({folderId, tagName}),
             J(),
             {{"200", responseRef("FolderTags")}, {"404", responseRef("NoFolder")}}},
            {"get",
             "/admin/smart-searches",
             "adminListSmartSearches",
             projects,
             "List the smart searches",
             params({projectQuery}),
             J(),
             {{"200", result("The smart searches.",
                             object("", {{"smartSearches", arrayOf(schemaRef("SmartSearch"))}, {"projectId", str()}},
                                    {"smartSearches", "projectId"}))},
              {"404", noProject}}},
            {"post",
             "/admin/smart-searches",
             "adminCreateSmartSearch",
             projects,
             "Create a smart search",
             J(),
             jsonBody("SmartSearchCreateRequest"),
             {{"200", ok("The smart search.", "SmartSearch")},
              {"400", badRequest},
              {"404", noProject},
              {"423", responseRef("VaultLocked")}}},
            {"patch",
             "/admin/smart-searches/{id}",
             "adminUpdateSmartSearch",
             projects,
             "Change a smart search",
             params({smartSearchId}),
             jsonBody("SmartSearchPatch"),
             {{"200", ok("The smart search.", "SmartSearch")},
              {"400", badRequest},
              {"404", responseRef("NoSmartSearch")},
              {"500", serverError}}},
            {"delete",
             "/admin/smart-searches/{id}",
             "adminDeleteSmartSearch",
             projects,
             "Delete a smart search",
             params({smartSearchId}),
             J(),
             {{"200", deleted}, {"404", responseRef("NoSmartSearch")}}},
            {"get",
             "/admin/documenttypes",
             "adminListDocumentTypes",
             projects,
             "List the document types",
             J(),
             J(),
             {{"200", result("The document types, in their stored order.",
                             object("", {{"documentTypes", arrayOf(schemaRef("DocumentType"))}}, {"documentTypes"}))}}},
            {"post",
             "/admin/documenttypes",
             "adminCreateDocumentType",
             projects,
             "Create a document type",
             J(),
             jsonBody("DocumentTypeCreateRequest"),
             {{"201", responseRef("DocumentTypeChanged")},
              {"400", badRequest},
              {"409", errorResponse("A document type has this id.")},
              {"500", serverError}}},
            {"get",
             "/admin/documenttypes/{id}",
             "adminGetDocumentType",
             projects,
             "One document type",
             params({documentTypeId}),
             J(),
             {{"200", ok("The document type.", "DocumentType")}, {"404", responseRef("NoDocumentType")}}},
            {"patch",
             "/admin/documenttypes/{id}",
             "adminUpdateDocumentType",
             projects,
             "Change a document type",
             params({documentTypeId}),
             requestBodyRef("DocumentTypePatch"),
             {{"200", responseRef("DocumentTypeChanged")},
              {"400", badRequest},
              {"404", responseRef("NoDocumentType")},
              {"500", serverError}}},
            {"put",
             "/admin/documenttypes/{id}",
             "adminPutDocumentType",
             projects,
             "Replace a document type",
             params({documentTypeId}),
             requestBodyRef("DocumentTypePatch"),
             {{"200", responseRef("DocumentTypeChanged")},
              {"400", badRequest},
              {"404", responseRef("NoDocumentType")},
              {"500", serverError}}},
            {"delete",
             "/admin/documenttypes/{id}",
             "adminDeleteDocumentType",
             projects,
             "Delete a document type",
             params({documentTypeId}),
             J(),
             {{"200", deleted}, {"404", responseRef("NoDocumentType")}, {"500", serverError}}},
        });
    }

    // Rows whose path starts with "/admin/documents/{id}" get the 423 by rule; those that list it
    // keep theirs. The import has no id in its path and therefore names it itself. The path of the
    // CSV is written out in adminOperations as well, so changing it here alone would take its 423
    // away.
    std::vector<Operation> adminDocumentRoutes() const {
        // Adding, activating and deleting a version all answer with the whole list of versions, so
        // they share one answer with the listing. The note is less even: PUT answers with "id" and
        // "note", the other methods with "docId" and "note", hence two schemas. The body for
        // renaming a document is written in its row and has no name; describeBodyReading reworks
        // it there just as it does a shared one.
        return adminOperations({
            {"get",
             "/admin/projects/{id}/rows.csv",
             "adminProjectRowsCSV",
             adminDocuments,
             "A store's rows as CSV",
             params({projectPath}),
             J(),
             {{"200",
               {{"description", "The rows of all documents."}, {"content", {{"text/csv", {{"schema", str()}}}}}}},
              {"404", noProject}}},
            {"get",
             "/admin/documents",
             "adminListDocuments",
             adminDocuments,
             "List the documents",
             params({projectQuery, parameterRef("ListLimit"), parameterRef("ListOffset")}),
             J(),
             {{"200", result("The documents.", object("", {{"documents", arrayOf(schemaRef("DocumentListEntry"))},
                                                           {"qa", arrayOf(schemaRef("QAListEntry"))},
                                                           {"lockedProjects", lockedProjectsList()}}))},
              {"400", badRequest},
              {"404", noProject}}},
            {"post",
             "/admin/documents",
             "adminAddDocument",
             adminDocuments,
             "Import a document",
             J(),
             jsonBody("AdminDocumentRequest"),
             {{"200", ok("The imported document.", "AdminDocumentResult")},
              {"400", badRequest},
              {"404", noProject},
              {"409", converting},
              {"422", errorResponse("The file is not what its name or type says, or cannot be read.")},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"get",
             "/admin/documents/{id}",
             "adminGetDocument",
             adminDocuments,
             "One document",
             params({docId}),
             J(),
             {{"200", ok("The document.", "Document")}, {"404", noDocument}}},
            {"patch",
             "/admin/documents/{id}",
             "adminUpdateDocument",
             adminDocuments,
             "Rename or move a document",
             params({docId}),
             {{"required", true},
              {"content", jsonContent(atLeastOneField(
                              object("", {{"filename", otherTypeLeftOut(str())},
                                          {"folderId", nullable("string", "")},
                                          {"project", J{{"description",
                                                         "Not taken: a document cannot move to another "
                                                         "store (422)."}}},
                                          {"projectId", J{{"description", "The same as `project`."}}}})))}},
             {{"200", ok("The document.", "Document")},
              {"400", badRequest},
              {"404", noDocument},
              {"409", errorResponse("Another document or file of that name is in the target folder; nothing was "
                                    "changed.")},
              {"422", errorResponse("The name is no file name, or no folder has the id; nothing was changed.")},
              {"500", serverError}}},
            {"delete",
             "/admin/documents/{id}",
             "adminDeleteDocument",
             adminDocuments,
             "Delete a document",
             params({docId}),
             J(),
             {{"200", deleted}, {"404", noDocument}, {"409", converting}}},
            {"get",
             "/admin/documents/{id}/content",
             "adminDocumentContent",
             adminDocuments,
             "A document's stored file",
             params({docId}),
             J(),
             {{"200",
               {{"description",
                 "The document's original, byte for byte: its stored file (a vault's opened in memory), or in "
                 "a store bound to a folder the folder's file; with its type and its name in "
                 "`Content-Disposition`."},
                {"headers",
                 {{"Content-Disposition", {{"required", true}, {"schema", str("attachment; filename=\"...\"")}}}}},
                {"content", {{"*/*", {{"schema", {{"type", "string"}, {"format", "binary"}}}}}}}}},
              {"404", errorResponse("No document has this id, or its original is missing.")},
              {"423", vaultLocked},
              {"500", errorResponse("Its original is there but could not be read.")}}},
            {"get",
             "/admin/documents/{id}/tags",
             "adminDocumentTags",
             adminDocuments,
             "A document's tags",
             params({docId}),
             J(),
             {{"200", result("The tags.", object("", {{"tags", arrayOf(str())}, {"document", str()}}))},
              {"404", noDocument},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"post",
             "/admin/documents/{id}/tags",
             "adminAssignDocumentTags",
             adminDocuments,
             "Give a document tags",
             params({docId}),
             jsonBody("TagsRequest"),
             {{"200", result("The tags.", object("", {{"tags", arrayOf(str())}}))},
              {"400", badRequest},
              {"404", noDocument},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"delete",
             "/admin/documents/{id}/tags/{name}",
             "adminUnassignDocumentTag",
             adminDocuments,
             "Take a tag off a document",
             params({docId, tagName}),
             J(),
             {{"200", result("Removed.", object("", {{"removed", str()}}))},
              {"404", errorResponse("No such document or tag.")},
              {"423", vaultLocked},
              {"500", serverError}}},
            {"get",
             "/admin/tags",
             "adminListTags",
             adminDocuments,
             "List the tags",
             J(),
             J(),
             {{"200", result("The tags.", object("", {{"tags", arrayOf(schemaRef("Tag"))}}))}}},
            {"delete",
             "/admin/tags/{name}",
             "adminDeleteTag",
             adminDocuments,
             "Delete a tag",
             params({tagName}),
             J(),
             {{"200", deleted}, {"404", errorResponse("No tag has this name.")}, {"500", serverError}}},
            {"get",
             "/admin/documents/{id}/deadline",
             "adminGetDeadline",
             adminDocuments,
             "A document's deadline",
             params({docId}),
             J(),
             {{"200", ok("The deadline.", "Deadline")}, {"404", errorResponse("The document has no deadline.")}}},
            {"post",
             "/admin/documents/{id}/deadline",
             "adminSetDeadline",
             adminDocuments,
             "Set a deadline",
             params({docId}),
             requestBodyRef("Deadline"),
             {{"200", responseRef("DeadlineSet")},
              {"400", responseRef("DeadlineBadRequest")},
              {"404", noDocument},
              {"500", serverError}}},
            {"put",
             "/admin/documents/{id}/deadline",
             "adminPutDeadline",
             adminDocuments,
             "Replace a deadline",
             params({docId}),
             requestBodyRef("Deadline"),
             {{"200", responseRef("DeadlineSet")},
              {"400", responseRef("DeadlineBadRequest")},
              {"404", noDocument},
              {"500", serverError}}},
            {"delete",
             "/admin/documents/{id}/deadline",
             "adminDeleteDeadline",
             adminDocuments,
             "Remove a deadline",
             params({docId}),
             J(),
             {{"200", result("Removed.", object("", {{"deleted", boolean()}}))},
              {"404", errorResponse("No document with this id, or the document has no deadline.")}}},
            {"get",
             "/admin/documents/{id}/rows",
             "adminGetRows",
             adminDocuments,
             "A document's rows",
             params({docId}),
             J(),
             {{"200", ok("The rows.", "RowsBody")}, {"404", noDocument}}},
            {"put",
             "/admin/documents/{id}/rows",
             "adminSetRows",
             adminDocuments,
             "Replace a document's rows",
             params({docId}),
             jsonBody("RowsBody"),
             {{"200", ok("The rows.", "RowsBody")}, {"400", badRequest}, {"404", noDocument}}},
            {"get",
             "/admin/documents/{id}/note",
             "adminGetNote",
             adminDocuments,
             "A document's note",
             params({docId}),
             J(),
             {{"200", ok("The note.", "NoteResult")}, {"404", noDocument}}},
            {"put",
             "/admin/documents/{id}/note",
             "adminPutNote",
             adminDocuments,
             "Replace a document's note",
             params({docId}),
             jsonBody("NoteRequest"),
             {{"200", ok("The note as stored: trimmed, and empty once blanks removed it.", "NoteReplaced")},
              {"400", badRequest},
              {"404", noDocument}}},
            {"post",
             "/admin/documents/{id}/note",
             "adminPostNote",
             adminDocuments,
             "Set a document's note, replacing the one it had",
             params({docId}),
             jsonBody("NoteRequest"),
             {{"200", ok("The note.", "NoteResult")}, {"400", badRequest}, {"404", noDocument}}},
            {"delete",
             "/admin/documents/{id}/note",
             "adminDeleteNote",
             adminDocuments,
             "Remove a document's note",
             params({docId}),
             J(),
             {{"200", ok("The note, now empty.", "NoteResult")}, {"404", noDocument}}},
            {"get",
             "/admin/documents/{id}/versions",
             "adminListVersions",
             adminDocuments,
             "A document's versions",
             params({docId}),
             J(),
             {{"200", responseRef("Versions")}, {"404", noDocument}}},
            {"post",
             "/admin/documents/{id}/versions",
             "adminAddVersion",
             adminDocuments,
             "Add a version",
             params({docId}),
             jsonBody("VersionAddRequest"),
             {{"200", responseRef("Versions")},
              {"400", badRequest},
              {"404", noDocument},
              {"422", errorResponse("The new content is not what its name says, or cannot be read.")},
              {"500", errorResponse("The content was not kept or not read; the sentence says which.")}}},
            {"post",
             "/admin/documents/{id}/versions/{versionId}/activate",
             "adminActivateVersion",
             adminDocuments,
             "Make a version the current one",
             params({docId, versionId}),
             J(),
             {{"200", responseRef("Versions")},
              {"404", responseRef("NoDocumentOrVersion")},
              {"500", errorResponse("The version was not activated; the one active before stays active.")}}},
            {"delete",
             "/admin/documents/{id}/versions/{versionId}",
             "adminDeleteVersion",
             adminDocuments,
             "Delete a version",
             params({docId, versionId}),
             J(),
             {{"200", responseRef("Versions")},
              {"404", responseRef("NoDocumentOrVersion")},
              {"422", errorResponse("The current version cannot be deleted.")},
              {"500", serverError}}},
        });
    }

    // The errors of a question in a chat carry ChatAskError, which can hold the stored question
    // and a partial answer, so that row lists nearly all its statuses itself. They keep the
    // general ones out, 500 and 503 included. The operation is not in the set of model routes
    // either, since that would describe its errors with the plain Error body.
    std::vector<Operation> adminChatRoutes() const {
        // A Q&A entry is deleted with a path parameter of its own, whose sentence says that a
        // document's id works too. Its path does not fall under the rule for documents, so its 423
        // is listed. The search gives the bounds of "k" in place, 1 to 20 with 5 as the default,
        // and takes its 423 from projectQuery.
        return adminOperations({
            {"get",
             "/admin/chats",
             "adminListChats",
             chats,
             "List the chats",
             params({projectQuery}),
             J(),
             {{"200", result("The chats, most recently changed first.",
                             object("", {{"projectId", str()}, {"chats", arrayOf(schemaRef("Chat"))}},
                                    {"projectId", "chats"}))},
              {"404", noProject}}},
            {"post",
             "/admin/chats",
             "adminCreateChat",
             chats,
             "Create a chat",
             J(),
             jsonBody("ChatCreateRequest", false),
             {{"200", ok("The chat.", "Chat")},
              {"400", badRequest},
              {"404", noProject},
              {"422", errorResponse("No smart folder with this id in the knowledge store.")},
              {"423", responseRef("VaultLocked")}}},
            {"patch",
             "/admin/chats/{id}",
             "adminRenameChat",
             chats,
             "Rename a chat",
             params({chatId}),
             {{"required", true}, {"content", jsonContent(object("", {{"title", str()}}, {"title"}))}},
             {{"200", ok("The chat.", "Chat")}, {"400", badRequest}, {"404", responseRef("NoChat")}}},
            {"delete",
             "/admin/chats/{id}",
             "adminDeleteChat",
             chats,
             "Delete a chat",
             params({chatId}),
             J(),
             {{"200", deleted}, {"404", responseRef("NoChat")}}},
            {"get",
             "/admin/chats/{id}/messages",
             "adminChatMessages",
             chats,
             "A chat's messages",
             params({chatId}),
             J(),
             {{"200", result("The messages, oldest first.",
                             object("", {{"chatId", str()}, {"messages", arrayOf(schemaRef("ChatMessage"))}},
                                    {"chatId", "messages"}))},
              {"404", responseRef("NoChat")}}},
            {"post",
             "/admin/chats/{id}/messages",
             "adminChatAsk",
             chats,
             "Ask in a chat",
             params({chatId}),
             jsonBody("ChatAskRequest"),
             {{"200", ok("The answer.", "ChatAskResult")},
              {"400", badRequest},
              {"404", responseRef("NoChat")},
              {"409", result("Another answer is running, the question was not stored, or the answer was stopped.",
                             schemaRef("ChatAskError"))},
              {"422", result("\"onBusy\" is neither \"conflict\" nor \"queue\", or the store cannot answer the "
                             "question (it is empty, or nothing matched); the sentence says which.",
                             schemaRef("ChatAskError"))},
              {"429", J{{"description", "The model's server is busy; `Retry-After` is its own, when it gave one."},
                        {"headers", {{"Retry-After", {{"schema", str("Seconds or an HTTP date.")}}}}},
                        {"content", jsonContent(schemaRef("ChatAskError"))}}},
              {"500",
               result("The answer failed or could not be stored; the sentence says why.", schemaRef("ChatAskError"))},
              {"502",
               result("The model broke the answer off (an error of its own, a dropped connection, a time-out; the "
                      "chat keeps the text up to there, marked as cut off), or its server refused the request or "
                      "failed.",
                      schemaRef("ChatAskError"))},
              {"503", result("No model to ask, or its server cannot be reached; the sentence names it.",
                             schemaRef("ChatAskError"))},
              {"504", errorResponse("The answer or the turn took longer than the timeout.")}}},
            {"get",
             "/admin/chats/{id}/documents",
             "adminChatDocuments",
             chats,
             "A chat's pinned documents",
             params({chatId}),
             J(),
             {{"200", responseRef("PinnedDocuments")}, {"404", responseRef("NoChat")}}},
            {"post",
             "/admin/chats/{id}/documents",
             "adminChatPinDocument",
             chats,
             "Pin a document to a chat",
             params({chatId}),
             {{"required", true},
              {"content",
               jsonContent(object("", {{"docId", str()}, {"documentId", str("Alias of `docId`.")}}, {"docId"}))}},
             {{"200", responseRef("PinnedDocuments")},
              {"400", badRequest},
              {"404", responseRef("NoChat")},
              {"422", errorResponse("The document belongs to another knowledge store than the chat.")}}},
            {"delete",
             "/admin/chats/{id}/documents/{docId}",
             "adminChatUnpinDocument",
             chats,
             "Unpin a document",
             params({chatId, {{"name", "docId"}, {"in", "path"}, {"required", true}, {"schema", str()}}}),
             J(),
             {{"200", responseRef("PinnedDocuments")}, {"404", responseRef("NoChat")}}},
            {"get",
             "/admin/qa",
             "adminListQA",
             chats,
             "List the Q&A entries",
             params({projectQuery, parameterRef("ListLimit"), parameterRef("ListOffset")}),
             J(),
             {{"200", result("The entries.", object("", {{"qa", arrayOf(schemaRef("QAListEntry"))},
                                                         {"lockedProjects", lockedProjectsList()}}))},
              {"400", badRequest},
              {"404", noProject}}},
            {"post",
             "/admin/qa",
             "adminAddQA",
             chats,
             "Add a Q&A entry",
             J(),
             jsonBody("QACreateRequest"),
             {{"200", result("Added.", object("", {{"id", idString}, {"projectId", str()}}))},
              {"400", badRequest},
              {"404", noProject},
              {"423", responseRef("VaultLocked")},
              {"500", serverError}}},
            {"delete",
             "/admin/qa/{id}",
             "adminDeleteQA",
             chats,
             "Delete a Q&A entry",
             params({pathParameter("id",
                                   "The id of a Q&A entry; a document's id deletes the document, as "
                                   "DELETE /admin/documents/{id} deletes either kind.")}),
             J(),
             {{"200", deleted},
              {"404", errorResponse("No Q&A entry or document has this id.")},
              {"409", converting},
              {"423", responseRef("VaultLocked")}}},
            {"get",
             "/admin/search",
             "adminSearch",
             chats,
             "Search a store",
             params({queryParameter("q", str(), "The search text.", true), projectQuery,
                     queryParameter("k", J{{"type", "integer"}, {"minimum", 1}, {"maximum", 20}, {"default", 5}},
                                    "How many hits."),
                     queryParameter("priorities", enumOf({"0", "1"}),
                                    "1 (the default) ranks prioritised excerpts first.")}),
             J(),
             {{"200", ok("The hits.", "SearchResult")},
              {"400", badRequest},
              {"404", noProject},
              {"422", errorResponse("The store was indexed with another embedding model.")}}},
        });
    }

    // The names of the settings are not listed: Settings and SettingsPatch are open objects, and
    // the patch only asks for at least one key. GET and PATCH share the answer, so a change is
    // answered with the settings as they are afterwards. None of the rows reads a single store, so
    // there is no 423; the figures of a locked vault are null.
    std::vector<Operation> adminSettingsRoutes() const {
        return adminOperations({
            {"get",
             "/admin/settings",
             "adminGetSettings",
             settings,
             "Read the settings",
             J(),
             J(),
             {{"200", responseRef("SettingsResult")}}},
            {"patch",
             "/admin/settings",
             "adminUpdateSettings",
             settings,
             "Change settings",
             J(),
             jsonBody("SettingsPatch"),
             {{"200", responseRef("SettingsResult")},
              {"400", badRequest},
              {"422", unprocessable},
              {"500", serverError}}},
            {"get",
             "/admin/stats",
             "adminStats",
             settings,
             "Figures",
             J(),
             J(),
             {{"200", ok("The figures.", "Stats")}}},
        });
    }

    // The three paths start with "/openapi.", and buildDocument tests for that: it leaves out the
    // 403 for pages of other sites, because the description may be read from any page. A further
    // form of the description would need the same beginning. The 405 is listed here, as no general
    // rule adds one.
    std::vector<Operation> metaRoutes() const {
        // Shared by the two spellings of the YAML path. The schema is a plain text, since the YAML
        // arrives as one document and not as a JSON value.
        const J yamlText = {{"description", "The description as YAML."},
                            {"content", {{"application/yaml", {{"schema", str()}}}}}};
        return {
            {"get",
             "/openapi.json",
             "openapiJSON",
             meta,
             Access::none,
             "This description as JSON",
             "The OpenAPI description of this server, as JSON.",
             J(),
             J(),
             {{"200",
               {{"description", "The description as JSON."},
                {"content", {{"application/json", {{"schema", freeObject("")}}}}}}},
              {"405", responseRef("OnlyGet")}}},
            {"get",
             "/openapi.yaml",
             "openapiYAML",
             meta,
             Access::none,
             "This description as YAML",
             "The OpenAPI description of this server, as YAML.",
             J(),
             J(),
             {{"200", yamlText}, {"405", responseRef("OnlyGet")}}},
            {"get",
             "/openapi.yml",
             "openapiYML",
             meta,
             Access::none,
             "This description as YAML",
             "The same as /openapi.yaml.",
             J(),
             J(),
             {{"200", yamlText}, {"405", responseRef("OnlyGet")}}},
        };
    }
};

// The table exists only during this call. The operations hold copies of its members, so nothing
// refers back to it afterwards.
std::vector<Operation> operations() {
    return RouteTable().operations();
}

// Whether `schema` takes null: its type names it, or one of its alternatives is null.
bool takesNull(const J& schema) {
    // Looks at the schema as it is written and does not follow a reference: {"$ref": ...} has
    // neither a type nor alternatives and gives false. That is why describeBodyReading asks twice,
    // once for the schema a reference leads to and once for the field itself.
    if (!schema.is_object()) return false;
    if (schema.contains("type")) {
        const J& type = schema["type"];
        // The type may be one name or a list of names: "null" and ["string", "null"] count,
        // "string" does not. A null in an enum is not looked for, and need not be, because orNull
        // puts it into the type as well.
        if (type == "null" || (type.is_array() && std::find(type.begin(), type.end(), J("null")) != type.end()))
            return true;
    }
    for (const char* alternatives : {"anyOf", "oneOf"})
        if (schema.contains(alternatives))
            for (const auto& alternative : schema[alternatives])
                if (takesNull(alternative)) return true;
    // Reached when neither the type nor one of the alternatives, at whatever depth, names null. An
    // allOf is not looked into: the fields built with one here take their shape from Base64, a
    // plain text.
    return false;
}

// Whether `schema` names any type at all; one that names none takes every value.
bool typed(const J& schema) {
    // True when one of seven keys narrows the value. A schema with only a description, such as
    // "title" of ChatCreateRequest, takes null like any other value already, so
    // describeBodyReading leaves it as it is. "maxItems" is not among the keys, which keeps the
    // history of DraftReplyRequest unchanged too.
    return schema.is_object() && (schema.contains("type") || schema.contains("$ref") || schema.contains("anyOf") ||
                                  schema.contains("oneOf") || schema.contains("allOf") || schema.contains("const") ||
                                  schema.contains("enum"));
}

// Bodies are read as their routes have always read them, and the description says so: a key
// that a body's schema does not name is ignored, at every level, and outside "/v1/" a null in
// a field that may be left out is read as left out. "/v1/" keeps OpenAI's own reading of null.
void describeBodyReading(J& document) {
    // Follows references until it meets a node without one, and returns a pointer into the
    // document itself. Changes made through it therefore reach the shared component and not a
    // copy. The "#" at the front is cut off, since json_pointer wants the rest:
    // "#/components/schemas/Error" is looked up as "/components/schemas/Error".
    auto resolve = [&](J* at) {
        // The limit of 32 steps ends a chain of references that leads back to itself; the node
        // reached by then is returned. at() throws when a pointer leads nowhere, so a misspelt
        // schema in a request body stops the build instead of being published.
        for (int depth = 0; depth < 32 && at->is_object() && at->contains("$ref"); ++depth)
            at = &document.at(J::json_pointer((*at)["$ref"].get<std::string>().substr(1)));
        return at;
    };
    // The addresses of the schemas already opened. Several bodies lead to the same component, and
    // a schema may refer back to itself; without this the walk could go in circles for ever.
    std::set<const J*> opened;
    // A std::function, because the lambda calls itself by this name, which a variable declared
    // with auto would not allow inside its own initialiser. It is captured by reference, as are
    // the document, resolve and the set.
    std::function<void(J&)> open = [&](J& at) {
        // From here on the target of a reference is changed, not the reference. A component used
        // by a body and by an answer, as RowsBody and OpenAIMessage are, is thereby opened for
        // both.
        J& schema = *resolve(&at);
        if (!schema.is_object() || !opened.insert(&schema).second) return;
        // Only a plain false is removed; true and a schema for the other keys stay. The erase
        // comes before the children are visited because ordered_json keeps an object's entries in
        // one row and moves those behind the erased one, which would make addresses already noted
        // in the set point to the wrong place.
        if (schema.contains("additionalProperties") && schema["additionalProperties"] == J(false))
            schema.erase("additionalProperties");
        if (schema.contains("properties"))
            for (auto& property : schema["properties"]) open(property);
        // These two may hold a schema or, for "additionalProperties", also true. The test for an
        // object lets only schemas through: the value schema of "metadata" in a chat completion is
        // visited, the true of a free object is not.
        for (const char* inner : {"items", "additionalProperties"})
            if (schema.contains(inner) && schema[inner].is_object()) open(schema[inner]);
        for (const char* alternatives : {"anyOf", "oneOf", "allOf"})
            if (schema.contains(alternatives))
                for (auto& alternative : schema[alternatives]) open(alternative);
    };
    for (auto path = document["paths"].begin(); path != document["paths"].end(); ++path)
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            if (!operation.value().contains("requestBody")) continue;
            // A body stands in its operation or is a reference into requestBodies, as for a
            // deadline; resolve gives the real one in both cases.
            J& body = *resolve(&operation.value()["requestBody"]);
            // Files and forms are listed under other media types and keep the schema from the
            // table. Where a route offers all three, only the JSON one is changed.
            if (!body.contains("content") || !body["content"].contains("application/json")) continue;
            J& schema = *resolve(&body["content"]["application/json"]["schema"]);
            // Opened before the test for "/v1/", since unknown keys are ignored there too. Only
            // the reading of null is left out for those paths.
            open(schema);
            // A body schema without properties, such as the one for changing settings, has no
            // fields to let be null.
            if (path.key().starts_with("/v1/") || !schema.contains("properties")) continue;
            std::set<std::string> required;
            // A schema without a "required" list yields the empty array given as default, and then
            // each of its fields may be left out. A required field must not gain null here: null
            // stands for "left out", and that is just what a required field cannot be.
            for (const auto& name : schema.value("required", J::array())) required.insert(name.get<std::string>());
            // Goes over the top-level fields only, unlike the opening above, which goes down to
            // all levels. The "role" and "text" of an earlier turn inside "history" keep their
            // schema, while "history" itself takes null. The mark from refusingNull is tested
            // first, so a marked field loses the mark and gains nothing.
            for (auto property = schema["properties"].begin(); property != schema["properties"].end(); ++property)
                if (property.value().contains(refusesNullMark))
                    property.value().erase(refusesNullMark);
                else if (!required.count(property.key()) && typed(property.value()) &&
                         !takesNull(*resolve(&property.value())) && !takesNull(property.value())) {
                    // Here the field itself is changed and not the component it refers to:
                    // "project" becomes a choice of its reference or null, and ProjectReference
                    // stays as it is for others. When a schema comes by a second time, as the
                    // document type body does for PATCH and PUT, its fields take null already and
                    // are passed over, so the sentence is not added twice.
                    J& field = property.value();
                    field = orNull(field);
                    // Read after null was added, because the place of the description depends on
                    // how that was done. With null in the type, the old description is still at
                    // this level and the sentence goes behind it. With an anyOf around the field,
                    // this level has none and gets the sentence alone, while the old text stays
                    // with the first alternative.
                    const std::string said = field.value("description", "");
                    field["description"] =
                        said + (said.empty() ? "" : " ") + std::string(OpenAPIDocument::nullReadsAsLeftOut);
                }
        }
}

// Puts the tree together from the tables: the head, the tags, the components, then one entry for
// each operation, and describeBodyReading as the last step. The keys appear in both texts in the
// order in which they are set here. Nothing in it depends on a request or a setting, so one build
// serves the whole run.
J buildDocument() {
    J document = J::object();
    // The schemas need this version: types given as a list with "null", "const" and
    // "contentEncoding" come from the JSON Schema that OpenAPI 3.1 takes over, and 3.0 knows them
    // in another form or not at all.
    document["openapi"] = "3.1.0";
    document["info"] = {{"title", "Kelvane API"},
                        {"version", "1.7.48"},
                        {"summary", "Local REST API of the Kelvane app for Linux."},
                        {"description", infoDescription},
                        {"contact", {{"name", "Oskadel"}}}};
    // "{{BASE}}" goes into both texts exactly as it stands here. The texts returned by json() and
    // yaml() thus still hold it, and the address has to be put in its place before a client can
    // use the server entry.
    document["servers"] = {{{"url", "{{BASE}}"}, {"description", "This computer (address inserted by the app)"}}};
    J tags = J::array();
    // The order of tagTable is kept, and it is the order in which viewers show the groups.
    for (const auto& [name, description] : tagTable) tags.push_back({{"name", name}, {"description", description}});
    document["tags"] = tags;
    // The group names are part of each reference: the four helpers write "#/components/" followed
    // by "schemas", "responses", "requestBodies" or "parameters". Renaming a group here means
    // changing its helper as well. The security schemes are named by security() without such a
    // path.
    document["components"] = {{"securitySchemes", securitySchemes()},
                              {"parameters", parameters()},
                              {"responses", responses()},
                              {"requestBodies", requestBodies()},
                              {"schemas", schemas()}};

    // Filled on its own and moved into the document when complete.
    J paths = J::object();
    // The list is a temporary that lives until the loop ends. Each operation is taken by reference
    // and not copied, as the rows carry whole schemas with them.
    for (auto& op : operations()) {
        J entry = J::object();
        // A list because OpenAPI allows several tags; each operation here has exactly one.
        entry["tags"] = J::array({op.tag});
        entry["operationId"] = op.operationId;
        entry["summary"] = op.summary;
        entry["description"] = op.description;
        // Left out when false, which is what a missing key means.
        if (op.deprecated) entry["deprecated"] = true;
        entry["security"] = security(op.access);
        // Null means that the route has none, and the key is left out; written as null it would
        // not be valid OpenAPI. The same goes for the body below.
        if (!op.parameters.is_null()) entry["parameters"] = op.parameters;
        if (!op.requestBody.is_null()) entry["requestBody"] = op.requestBody;
        // Every route can meet the server's own limits, and every keyed one a wrong key.
        std::map<std::string, J> byStatus(op.responses.begin(), op.responses.end());
        // emplace does nothing when the status is already there. This carries the whole part that
        // follows: an answer the route lists itself, with a more exact sentence or another body,
        // stands, and the general one only fills a gap. The general answers for one operation each
        // have a status of their own, so the order of the steps does not matter.
        if (op.access == Access::apiKey && !op.path.starts_with("/v1/"))
            byStatus.emplace("401", responseRef("Unauthorized"));
        // The admin routes name another entry, because their 401 speaks of the admin key and the
        // API key does not open them. Routes of the question page get neither; those that need a
        // store's password list their 401 themselves.
        if (op.access == Access::adminKey) byStatus.emplace("401", responseRef("AdminUnauthorized"));
        // What the reading refuses before any route: a head it cannot take, a body too large or
        // chunked. On "/v1/" in OpenAI's own error shape, as every answer there.
        const bool openAI = op.path.starts_with("/v1/");
        // The routes that hand the request's data to the model answer its refusals as such.
        static const std::set<std::string> modelRoutes = {
            "processDocument", "processDocumentRoot", "extractFields", "prompt",
            "summarize",       "translate",           "ask",           "draftReply"};
        // Matched by operation id, so a new route that hands data to the model has to be entered
        // in the set above. The chat completions and the question in an admin chat reach the model
        // as well but are not in it: their errors have bodies of another shape and stand in their
        // own rows.
        if (modelRoutes.count(op.operationId)) {
            // For routes without a 422 of their own, such as "/summarize" and "/prompt". "/ask",
            // "/draft-reply" and "/translate" list one with another meaning, and that one is kept.
            byStatus.emplace("422", errorResponse("The model cannot take what was sent (an image for a model "
                                                  "without image support); the message says so."));
            // Written out because errorResponse has no place for a header. Retry-After is not
            // marked as required: it is passed on only when the model's server gave one.
            byStatus.emplace("429", J{{"description",
                                       "The model's server is busy; `Retry-After` is its own, when "
                                       "it gave one."},
                                      {"headers", {{"Retry-After", {{"schema", str("Seconds or an HTTP date.")}}}}},
                                      {"content", jsonContent(schemaRef("Error"))}});
            // "/extract" has its own 502, whose body can also hold the model's raw reply, and
            // keeps it.
            byStatus.emplace("502", errorResponse("The model's server refused the request (its key, a model it "
                                                  "does not have) or failed, or its reply cannot be read; the "
                                                  "message says which."));
            byStatus.emplace("504", errorResponse("The model sent nothing for too long."));
        }
        // An admin write meets a full disk as the computer's state, not the request's fault.
        if (op.access == Access::adminKey && op.method != "get")
            byStatus.emplace("507", errorResponse("The disk is full; nothing was saved."));
        // Goes to each operation, GET routes without a body included, since a request whose head
        // cannot be read is refused before a route is chosen.
        byStatus.emplace("400", openAI ? responseRef("OpenAIBadRequest") : responseRef("BadRequest"));
        // From here on the names come in pairs, and both of each pair have to exist in
        // responses(). The choice depends on the path alone, so it also holds for errors that
        // arise before the route has looked at the request.
        byStatus.emplace("413", responseRef(openAI ? "OpenAIPayloadTooLarge" : "PayloadTooLarge"));
        byStatus.emplace("431", responseRef(openAI ? "OpenAIHeadTooLarge" : "HeadTooLarge"));
        byStatus.emplace("501", responseRef(openAI ? "OpenAIChunked" : "Chunked"));
        // The gate before any route: the Host names this server, a browser's page is one of
        // its own (the description is for any page), and an admin body is JSON.
        byStatus.emplace("421", responseRef(openAI ? "OpenAIMisdirected" : "Misdirected"));
        // The full stop in the prefix covers "/openapi.json", "/openapi.yaml" and "/openapi.yml",
        // and no path that merely starts with the same word. These three may be read by a page of
        // any site, so a 403 would describe an answer they do not give.
        if (!op.path.starts_with("/openapi."))
            byStatus.emplace("403", responseRef(openAI ? "OpenAIForeignOrigin" : "ForeignOrigin"));
        // Only where there is a body to check: a GET, or a POST without one such as the activation
        // of a version, has no content type to be refused. The question of the question page takes
        // JSON only as well and lists its 415 itself.
        if (op.access == Access::adminKey && !op.requestBody.is_null()) byStatus.emplace("415", responseRef("NotJSON"));
        // A route that needs a service of the computer's also answers 503 when it is missing.
        const auto needs = std::find_if(serviceRoutes().begin(), serviceRoutes().end(), [&](const ServiceRoute& r) {
            // Compares method and path letter by letter, so the entries of serviceRoutes() have to
            // be written as in the tables here: the method in lower case and the parameters in
            // braces under the same names.
            return r.method == op.method && r.path == op.path;
        });
        // The end is asked for by a new call, so serviceRoutes() has to hand out the same
        // container each time for the comparison to mean anything. A route that needs no service
        // can still be answered with 503 when the server is crowded.
        if (needs == serviceRoutes().end()) {
            byStatus.emplace("503", responseRef(openAI ? "OpenAIBusy" : "Busy"));
        } else {
            // The service's text lands in the middle of a sentence, between "or the" and "is
            // missing", so it has to read well there. One sentence names both causes because a
            // status can have only one entry.
            const std::string description = "Too many requests at once, or the " + std::string(needs->service) +
                                            " is missing; the message says which.";
            byStatus.emplace("503",
                             openAI ? openAIErrorResponse(description, "server_error", "",
                                                          "Too many requests at once. Please try again in a moment.")
                                    : errorResponse(description));
        }
        // The page's own paths under it ("/web/ask") take other methods.
        if (op.path == "/web/{slug}")
            byStatus.emplace("405",
                             J{{"description", "A path of the page's own that takes another method; `Allow` names it."},
                               {"headers", {{"Allow", {{"schema", str()}, {"required", true}}}}},
                               {"content", jsonContent(schemaRef("Error"))}});
        // A fault of this computer (a database or disk that fails) can meet any route but the
        // description itself.
        if (!op.path.starts_with("/openapi.") && op.access != Access::none)
            byStatus.emplace("500", openAI ? responseRef("OpenAIServerError") : responseRef("ServerError"));
        // The map has sorted the answers by status, and J keeps the order in which they are added,
        // so each route shows its codes ascending. The map is not used again, so the answers are
        // moved out of it.
        J answers = J::object();
        for (auto& [status, response] : byStatus) answers[status] = std::move(response);
        entry["responses"] = std::move(answers);
        // The first operation on a path creates the path's object, and later methods are added to
        // it: GET, PATCH and DELETE of a store end up under one key. A path keeps the place of its
        // first mention. The same method and path listed twice would leave only the later one.
        paths[op.path][op.method] = std::move(entry);
    }
    document["paths"] = std::move(paths);
    // Has to come last. It starts from the paths and follows references into the components, so
    // both have to be in the document already.
    describeBodyReading(document);
    return document;
}

// ---------------------------------------------------------------------------------------------
// YAML in block style. Strings are double-quoted with JSON's escapes, which YAML reads the
// same way; texts of several lines become literal block scalars; lists of plain values are
// written as flow sequences.

bool isPlainKey(const std::string& key) {
    // A key goes without quotes only if it starts with a letter or an underscore. The status "200"
    // does not, is written in quotes and so stays a text; bare, YAML would read it as a number.
    // The cast is needed because isalpha is not defined for negative values, which a plain char
    // may have.
    if (key.empty() || !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_')) return false;
    // Hyphens, slashes and the dollar sign are not allowed either, so "text/csv", "X-API-Key" and
    // "$ref" are quoted. This is stricter than YAML itself; quotes do no harm, while a key wrongly
    // left bare would change its meaning.
    for (char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    // Words that some YAML readers take as a Boolean or as null when they stand bare. The list is
    // in use: the parameter "n" of a chat completion is a property name and would turn into false
    // for such a reader.
    static const std::vector<std::string> reserved = {"true", "false", "null", "yes", "no", "on", "off", "y", "n"};
    std::string lower;
    lower += textFolding::asciiLowercased(key);
    // Compared in lower case, since YAML also knows these words as "No" or "NULL".
    return std::find(reserved.begin(), reserved.end(), lower) == reserved.end();
}

std::string yamlKey(const std::string& key) {
    // The dump of a text is a JSON string, which YAML reads as a double-quoted one with the same
    // escapes: the path /ping is written as "/ping" with its quotes.
    return isPlainKey(key) ? key : J(key).dump();
}

bool isScalar(const J& value) {
    // Null, Booleans, numbers and texts: what can stand on the line of its key, unless it is a
    // text that becomes a block.
    return !value.is_object() && !value.is_array();
}

bool fitsBlockScalar(const std::string& text) {
    // A text on one line is written in quotes. This test also makes sure that the text is not
    // empty, which front() and back() below need.
    if (text.find('\n') == std::string::npos) return false;
    // Each of the three would not survive the block form: a blank at the start would be counted as
    // indentation, and a line break at either end is lost or read in another way. Such a text is
    // written in quotes with escapes.
    if (text.front() == ' ' || text.front() == '\n' || text.back() == '\n') return false;
    // Read as unsigned, so that the bytes of characters beyond ASCII, which lie above 0x7f, pass
    // and are not taken for negative values. Other control characters, the tab among them, send
    // the text to the quoted form, where they can be escaped.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    return true;
}

// Declared ahead because writeMapping and writeValue call each other.
void writeValue(std::string& out, const J& value, int indent);

// Writes one value and ends the line; the cursor is behind "key: " or "- ". The indent matters
// only for a text written as a block: its lines have to stand deeper than the line that opened it,
// which is why callers pass their own indent plus 2. Numbers, Booleans and null come out as in
// JSON, which YAML reads the same way.
void writeScalar(std::string& out, const J& value, int indent) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (fitsBlockScalar(text)) {
            // The "|" keeps the line breaks as they are, and the "-" says that none follows the
            // last line. That fits, because fitsBlockScalar has refused texts that end with one.
            out += "|-\n";
            std::size_t start = 0;
            while (start <= text.size()) {
                auto end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                // An empty line gets no blanks, so none trail in the output. With an indent of 4,
                // the text "a\n\nb" is written as "a" behind four blanks, an empty line, and "b"
                // behind four blanks.
                if (end > start) out += std::string(indent, ' ') + text.substr(start, end - start);
                out += "\n";
                // After the last piece the end is the size of the text, so start goes one past it
                // and the loop stops.
                start = end + 1;
            }
            return;
        }
    }
    // For a text, dump adds the quotes and escapes, also for texts of several lines that did not
    // fit a block. It throws when a text is not valid UTF-8.
    out += value.dump() + "\n";
}

bool flowList(const J& value) {
    // A list of plain values fits on one line, such as the names in "required". One item with a
    // line break is enough to write the whole list item by item, so that this text can become a
    // block. An empty list passes, as there is no item to object to, and is written as [].
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const J& item) {
               return isScalar(item) &&
                      !(item.is_string() && item.get_ref<const std::string&>().find('\n') != std::string::npos);
           });
}

// Writes the entries of a mapping; the first line goes where the cursor is.
void writeMapping(std::string& out, const J& value, int indent, bool firstInline) {
    // Tells the first entry from the rest, which matters only when it has to follow something
    // already on the line.
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // An entry inside a list follows the dash directly. At an indent of 2 the list item puts "
        // - " and calls this with 4: the first key then stands in column 4 behind the dash, and
        // the next keys are moved there by four blanks, so they line up and form one mapping.
        if (!(first && firstInline)) out += std::string(indent, ' ');
        first = false;
        out += yamlKey(it.key()) + ":";
        const J& child = it.value();
        // Taken care of first, because an empty object written as a block would leave nothing
        // behind the key, and YAML would read the value as null. The {} of a free choice and the
        // empty "security" list of open routes are such values.
        if ((child.is_object() || child.is_array()) && child.empty()) {
            out += child.is_object() ? " {}\n" : " []\n";
        } else if (child.is_object()) {
            // An object goes onto the lines below its key, two columns deeper. The first entry
            // gets its indentation like the rest, since the cursor is at the start of a line.
            out += "\n";
            writeMapping(out, child, indent + 2, false);
        } else if (child.is_array() && !flowList(child)) {
            // Lists that do not fit one line also begin below the key. The items write their own
            // indentation, so the line has to be ended here first.
            out += "\n";
            writeValue(out, child, indent + 2);
        } else {
            // What is left stays on the key's line: plain values and lists in brackets. A text
            // written as a block puts only its "|-" here; the indent handed on is that of its
            // lines.
            out += " ";
            writeValue(out, child, indent + 2);
        }
    }
}

// Writes any value from the cursor on and ends with a line break. A list written item by item is
// the exception to the first half: it starts with its own blanks, so the caller has to be at the
// beginning of a line. The other forms expect to stand behind a key or a dash.
void writeValue(std::string& out, const J& value, int indent) {
    if (value.is_object()) {
        if (value.empty())
            out += "{}\n";
        else
            writeMapping(out, value, indent, true);
    } else if (value.is_array()) {
        // Tested again here, though writeMapping has done so, because lists inside lists come
        // directly to this function.
        if (flowList(value)) {
            out += "[";
            // dump puts quotes around each text, so a list of types reads ["string", "null"] and
            // the second stays a word; bare, it would be the value null.
            for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + value[i].dump();
            out += "]\n";
            return;
        }
        for (const auto& item : value) {
            // The dash and its blank take two columns. What belongs to the item therefore has an
            // indent larger by 2, for the further keys of an object as for the lines of a block of
            // text.
            out += std::string(indent, ' ') + "- ";
            // An empty object goes the other way and is written as {}. The ways in of the question
            // page contain one: "security" starts with "- {}".
            if (item.is_object() && !item.empty())
                writeMapping(out, item, indent + 2, true);
            else if (item.is_array() && !item.empty() && !flowList(item)) {
                // A list that is itself written item by item starts on the line below the dash,
                // two columns deeper. Lists of plain values stay behind the dash in brackets.
                out += "\n";
                writeValue(out, item, indent + 2);
            } else
                writeValue(out, item, indent + 2);
        }
    } else {
        // Reached by Booleans, numbers, null and texts; only here can a text become a block.
        writeScalar(out, value, indent);
    }
}

// Both forms of one tree, kept together so that neither can be there without the other or come
// from another build.
struct Texts {
    std::string json;
    std::string yaml;
};

// The only place that calls buildDocument. json() and yaml() both come here, so whichever is asked
// for first pays for building both, and later calls just return the reference.
const Texts& texts() {
    // A static inside a function is initialised once, even when several threads arrive together:
    // the others wait until it is done. If the build throws, for example over a reference in a
    // body that leads nowhere, the static counts as not made and the next call tries again.
    static const Texts built = [] {
        J document = buildDocument();
        Texts result;
        result.json = document.dump(2) + "\n";
        // Starts at column 0, where the flag for the first entry makes no difference, as there are
        // no blanks to leave out. Called directly and not through writeValue, since the document
        // is known to be an object.
        writeMapping(result.yaml, document, 0, true);
        return result;
    }();
    return built;
}

}  // namespace

// The view points into the static texts, which are not changed after they are built, so it stays
// valid as long as the program runs and callers need no copy. The text still contains the
// placeholder for the server's address.
std::string_view OpenAPIDocument::json() {
    return texts().json;
}

// Comes from the same build as json() and follows the same rules for its lifetime and for the
// address.
std::string_view OpenAPIDocument::yaml() {
    return texts().yaml;
}

}  // namespace kelvane
