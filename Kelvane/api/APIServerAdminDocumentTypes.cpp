// The document-type table; its handlers work and answer on the server's queue.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/AdminText.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/GivenName.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane {

// Serves the admin calls that list, show, add, change and delete document types, which are stored
// as TagRule entries. The route table passes the path id, body and connection to one handler per
// action, and PATCH and PUT share the same one. Handlers that read go through the store's load.
// Those that write put their lookup and change inside one update callback, which leaves its result
// in captured locals. They then answer in a fixed order: first a missing or duplicate id, then a
// failed save, and only after that the log line and the success reply.
const std::vector<APIServer::AdminRoute>& APIServer::adminDocumentTypeRoutes() {
    // Built once, on the first call, so the returned reference stays valid for the life of the
    // program. The handlers capture nothing and get their server as an argument, which lets one
    // table serve any instance.
    static const std::vector<AdminRoute> routes = {
        adminRoute("GET", "/admin/documenttypes",
                   [](APIServer& server, AdminContext context) { server.adminListDocumentTypes(context.connection); }),
        adminRoute("POST", "/admin/documenttypes",
                   [](APIServer& server, AdminContext context) {
                       server.adminAddDocumentType(context.body, context.connection);
                   }),
        adminRoute("GET", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDocumentTypeDetail(context.params["id"], context.connection);
                   }),
        adminRoute("PATCH", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocumentType(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("PUT", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminUpdateDocumentType(context.params["id"], context.body, context.connection);
                   }),
        adminRoute("DELETE", "/admin/documenttypes/:id",
                   [](APIServer& server, AdminContext context) {
                       server.adminDeleteDocumentType(context.params["id"], context.connection);
                   }),
    };
    return routes;
}

namespace {

// Each handler makes its own short-lived store over the shared settings object. The settings
// pointer is dereferenced here, so it must be set before a request arrives.
TagRulesStore rulesStore() {
    return TagRulesStore(*APIRequestLog::environment().settings);
}

// Fills the first "%@" only and leaves a format without one unchanged. The inserted value is not
// searched again, so a display name that itself contains "%@" comes out as typed.
std::string filled(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text would match forever and must not be passed.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void sendNoType(const APIServer::ConnectionPtr& connection) {
    APIServer::sendJSON(connection, 404, "Not Found", {{"error", "No document type with this id."}});
}

// The list in memory changed, the file did not: the change would be gone at the next start.
void sendNotSaved(const APIServer::ConnectionPtr& connection) {
    APIServer::sendSettingsNotSaved(connection, "The document types could not be saved: ");
}

}  // namespace

// The one reply shape for a type, shared by list, detail, add and update. A missing prompt is sent
// as an empty string, and "extracts" is derived from that, so a missing and an empty prompt look
// the same to the client.
nlohmann::json APIServer::documentTypeJSON(const TagRule& rule) {
    const std::string prompt = rule.extractionPrompt.value_or("");
    return {{"id", rule.id},
            {"displayName", rule.displayName},
            {"keywords", rule.keywords},
            {"tags", rule.tags},
            {"extractionPrompt", prompt},
            {"extracts", !prompt.empty()},
            {"isFallback", rule.isFallback}};
}

// Derives an id from the display name: letters and numbers stay, and each run of other characters
// becomes a single dash. For example, "Tax Return (2024)" gives "tax-return-2024".
std::string APIServer::kennungAus(const std::string& displayName) {
    std::string lower = admintext::lowercased(displayName);
    // Umlauts and sharp s are spelled out before the filter below, because they count as letters
    // there and would otherwise stay in the id.
    replaceAll(lower, "\xC3\xA4", "ae");
    replaceAll(lower, "\xC3\xB6", "oe");
    replaceAll(lower, "\xC3\xBC", "ue");
    replaceAll(lower, "\xC3\x9F", "ss");
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(lower);
    std::string id;
    bool dash = false;
    // Steps by code point and not by UTF-16 unit, so a character stored as a surrogate pair is
    // classified and copied whole.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        UChar32 c = text.char32At(i);
        if (u_isalpha(c) || (u_charType(c) == U_DECIMAL_DIGIT_NUMBER || u_charType(c) == U_LETTER_NUMBER ||
                             u_charType(c) == U_OTHER_NUMBER)) {
            // A dash is written only once another kept character follows, and never as the first
            // character. This is why the closing bracket in "(2024)" leaves no dash at the end.
            if (dash && !id.empty()) id += '-';
            dash = false;
            icu::UnicodeString(c).toUTF8String(id);
        } else {
            dash = true;
        }
    }
    // A name with no letter or number, such as "---", leaves nothing to build from and gets a
    // generated UUID instead.
    return id.empty() ? KnowledgeBaseStore::makeUUID() : id;
}

// Accepts either an array of strings or one comma-separated string, and trims the entries and
// drops empty ones: "Invoice, , Bill " gives "Invoice" and "Bill". A null pointer, JSON null or
// any other kind gives an empty list. Commas inside array items do not split them.
std::vector<std::string> APIServer::textliste(const nlohmann::json* value) {
    std::vector<std::string> out;
    if (!value) return out;
    if (value->is_array()) {
        // One item that is not a string empties the whole result, so a mixed array is never taken
        // over in part.
        for (const auto& item : *value)
            if (!item.is_string()) return {};
        for (const auto& item : *value)
            if (auto text = trimmedWhiteSpace(item.get<std::string>()); !text.empty()) out.push_back(text);
        return out;
    }
    if (value->is_string()) {
        const std::string all = value->get<std::string>();
        std::size_t start = 0;
        // The last piece has no comma after it and ends at the text's size, which moves start to
        // size + 1 and ends the loop. With a trailing comma start equals the size, where substr is
        // still valid and yields an empty piece that is dropped.
        while (start <= all.size()) {
            auto comma = all.find(',', start);
            if (comma == std::string::npos) comma = all.size();
            if (auto text = trimmedWhiteSpace(std::string_view(all).substr(start, comma - start)); !text.empty())
                out.push_back(text);
            start = comma + 1;
        }
    }
    return out;
}

void APIServer::adminListDocumentTypes(const ConnectionPtr& connection) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& rule : rulesStore().load()) list.push_back(documentTypeJSON(rule));
    sendJSON(connection, 200, "OK", {{"documentTypes", list}});
}

void APIServer::adminDocumentTypeDetail(const std::string& id, const ConnectionPtr& connection) {
    for (const auto& rule : rulesStore().load()) {
        if (rule.id != id) continue;
        sendJSON(connection, 200, "OK", documentTypeJSON(rule));
        return;
    }
    sendNoType(connection);
}

void APIServer::adminAddDocumentType(const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    std::optional<std::string> name;
    if (object) name = admintext::stringMember(*object, "displayName");
    if (name) name = givenname::accepted(*name);
    // A body that is no JSON object, a missing name and a name that is not accepted all end here.
    // Passing this check also proves that object holds a value, which the code below relies on
    // when it dereferences it.
    if (!name || name->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be JSON with \"displayName\"."}});
        return;
    }
    std::string id;
    // An id given by the client is only trimmed, not put into the form kennungAus produces. A
    // missing or blank one is derived from the name.
    if (auto given = admintext::stringMember(*object, "id")) id = trimmedWhiteSpace(*given);
    if (id.empty()) id = kennungAus(*name);
    TagRule rule;
    rule.id = id;
    rule.displayName = *name;
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = object->find(key);
        return it == object->end() ? nullptr : &*it;
    };
    rule.keywords = textliste(member("keywords"));
    // Without usable keywords the type gets its own lowercased name as the only one, so a new type
    // does not start with an empty list.
    if (rule.keywords.empty()) rule.keywords = {admintext::lowercased(*name)};
    rule.tags = textliste(member("tags"));
    if (auto prompt = admintext::stringMember(*object, "extractionPrompt"); prompt && !prompt->empty())
        rule.extractionPrompt = *prompt;
    // A value that is not a boolean is ignored and the default of TagRule stays.
    if (const auto* flag = member("isFallback"); flag && flag->is_boolean()) rule.isFallback = flag->get<bool>();
    // The id check and the append in one edit, so a type added meanwhile is seen.
    bool taken = false;
    bool saved = false;
    rulesStore().update(
        [&](std::vector<TagRule>& rules) {
            taken = std::any_of(rules.begin(), rules.end(), [&](const TagRule& r) { return r.id == id; });
            if (!taken) rules.push_back(rule);
        },
        &saved);
    // Checked before saved, because with a duplicate id nothing was added and the result of the
    // save says nothing about this request. Derived ids can collide too: "Tax Return" and
    // "Tax-Return" both give "tax-return".
    if (taken) {
        sendJSON(connection, 409, "Conflict",
                 {{"error", filled("A document type with the id \"%@\" already exists.", id)}});
        return;
    }
    if (!saved) return sendNotSaved(connection);
    LogManager::shared().log(filled("API: document type \"%@\" created.", rule.displayName), LogLevel::success);
    sendJSON(connection, 201, "Created", documentTypeJSON(rule));
}

void APIServer::adminUpdateDocumentType(const std::string& id, const Data& body, const ConnectionPtr& connection) {
    auto object = decodeJSONObject(body);
    if (!object) {
        sendJSON(connection, 400, "Bad Request", {{"error", "Body must be a JSON object."}});
        return;
    }
    // A value of the wrong kind is refused before the list is touched: a number given as the
    // keywords must not wipe them.
    using admintext::MemberKind;
    if (auto message = admintext::memberTypeRefusal(*object, {{"displayName", MemberKind::text},
                                                              {"keywords", MemberKind::textListOrNull},
                                                              {"tags", MemberKind::textListOrNull},
                                                              {"extractionPrompt", MemberKind::textOrNull},
                                                              {"isFallback", MemberKind::boolean}})) {
        sendJSON(connection, 400, "Bad Request", {{"error", *message}});
        return;
    }
    // Stays empty if no type has this id, and otherwise holds a copy of the finished rule for the
    // log and the reply, which are made after the edit has ended.
    std::optional<TagRule> changed;
    bool saved = false;
    rulesStore().update(
        [&](std::vector<TagRule>& rules) {
            auto rule = std::find_if(rules.begin(), rules.end(), [&](const TagRule& r) { return r.id == id; });
            if (rule == rules.end()) return;
            // Members missing from the body keep their stored value, for PUT as well as PATCH. A
            // name that is not accepted leaves the old one in place while the other members are
            // still applied.
            if (auto name = admintext::stringMember(*object, "displayName")) {
                if (auto text = givenname::accepted(*name)) rule->displayName = std::move(*text);
            }
            // Null or an empty list clears the keywords. Unlike on adding, the display name does
            // not step in for them.
            if (auto it = object->find("keywords"); it != object->end()) rule->keywords = textliste(&*it);
            if (auto it = object->find("tags"); it != object->end()) rule->tags = textliste(&*it);
            // An empty string and null both remove the prompt, so an empty prompt is not stored;
            // leaving the member out keeps the current one.
            if (auto it = object->find("extractionPrompt"); it != object->end()) {
                if (it->is_string())
                    rule->extractionPrompt = it->get<std::string>().empty()
                                                 ? std::nullopt
                                                 : std::optional<std::string>(it->get<std::string>());
                else if (it->is_null())
                    rule->extractionPrompt.reset();
            }
            if (auto it = object->find("isFallback"); it != object->end() && it->is_boolean())
                rule->isFallback = it->get<bool>();
            changed = *rule;
        },
        &saved);
    if (!changed) {
        sendNoType(connection);
        return;
    }
    if (!saved) return sendNotSaved(connection);
    LogManager::shared().log(filled("API: document type \"%@\" changed.", changed->displayName), LogLevel::info);
    sendJSON(connection, 200, "OK", documentTypeJSON(*changed));
}

void APIServer::adminDeleteDocumentType(const std::string& id, const ConnectionPtr& connection) {
    std::optional<std::string> name;
    bool saved = false;
    rulesStore().update(
        [&](std::vector<TagRule>& rules) {
            auto rule = std::find_if(rules.begin(), rules.end(), [&](const TagRule& r) { return r.id == id; });
            if (rule == rules.end()) return;
            // Copied before the erase, which invalidates the iterator. The copy also tells the
            // code below that the type was found.
            name = rule->displayName;
            rules.erase(rule);
        },
        &saved);
    if (!name) {
        sendNoType(connection);
        return;
    }
    if (!saved) return sendNotSaved(connection);
    LogManager::shared().log(filled("API: document type \"%@\" deleted.", *name), LogLevel::info);
    sendJSON(connection, 200, "OK", {{"deleted", id}});
}

}  // namespace kelvane
