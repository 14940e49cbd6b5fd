/*
 * Converts a package manifest to JSON text and back, together with the name escaping, time stamps
 * and template records that go with it. Writing walks the struct through the toJson overloads and
 * leaves unset optionals out. Reading refuses text that nests too deep, parses it, then lets one
 * reader per type pull its keys, passing a path along so that an error names the exact spot, such
 * as "chats[0].messages[2].role". The two directions mirror each other by key name, so a key
 * changed in a toJson must change in its reader too. The name and date helpers keep no state and
 * can be called in any order.
 */
#include "Kelvane/packages/Manifest.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/time/TimePoint.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvane::ProjectArchive {

namespace {

using Json = nlohmann::json;

// ---- Writing ----

template <typename T>
void putOptional(Json& o, const char* key, const std::optional<T>& value) {
    // An unset value writes no key at all, not a null. The reader treats both alike, so the
    // distinction between unset and set to an empty string or list survives a round trip.
    if (value) o[key] = *value;
}

// A record kept as JSON text, written as the object it is; text that is no object stays out.
void putObject(Json& o, const char* key, const std::optional<std::string>& text) {
    if (!text) return;
    // With exceptions switched off, bad text gives a discarded value instead of a throw. That
    // value is no object, so a broken record drops out and the rest of the manifest is still
    // written.
    Json value = Json::parse(*text, nullptr, false);
    if (value.is_object()) o[key] = std::move(value);
}

Json toJson(const Manifest::Settings& s) {
    Json o = Json::object();
    putOptional(o, "customPrompt", s.customPrompt);
    putOptional(o, "analysisBudget", s.analysisBudget);
    putOptional(o, "neighborContextChars", s.neighborContextChars);
    putOptional(o, "topK", s.topK);
    putOptional(o, "minSimilarity", s.minSimilarity);
    putOptional(o, "searchHint", s.searchHint);
    return o;
}

Json toJson(const Manifest::QAPair& p) {
    // nlohmann turns an initializer list into an object when each element is a pair that starts
    // with a string; otherwise it becomes an array. A new entry here has to keep the key and value
    // form.
    return Json{{"question", p.question}, {"answer", p.answer}};
}

Json toJson(const Manifest::Message& m) {
    return Json{{"role", m.role}, {"text", m.text}, {"createdAt", m.createdAt}};
}

Json toJson(const Manifest::Chat& c) {
    Json messages = Json::array();
    for (const auto& m : c.messages) messages.push_back(toJson(m));
    return Json{{"title", c.title}, {"messages", std::move(messages)}};
}

Json toJson(const Manifest::TagDef& t) {
    Json o{{"name", t.name}};
    putOptional(o, "color", t.color);
    return o;
}

Json toJson(const Manifest::Attribute& a) {
    return Json{{"name", a.name}, {"value", a.value}};
}

Json toJson(const Manifest::DocMeta::Version& v) {
    // The creation time, the active flag and the size are written unconditionally because
    // readVersion requires them. The other four may be missing, the file name included, so a
    // version can be listed without a file.
    Json o{{"createdAt", v.createdAt}, {"active", v.active}, {"byteSize", v.byteSize}};
    putOptional(o, "file", v.file);
    putOptional(o, "comment", v.comment);
    putOptional(o, "contentHash", v.contentHash);
    putOptional(o, "ext", v.ext);
    return o;
}

Json toJson(const Manifest::DocMeta& d) {
    Json o{{"file", d.file}};
    putOptional(o, "tags", d.tags);
    putOptional(o, "note", d.note);
    putOptional(o, "kind", d.kind);
    putOptional(o, "summary", d.summary);
    // Builds the same shape as putList, which is declared further down: unset attributes write no
    // key, while a set but empty list writes [].
    if (d.attributes) {
        Json list = Json::array();
        for (const auto& a : *d.attributes) list.push_back(toJson(a));
        o["attributes"] = std::move(list);
    }
    putObject(o, "fields", d.fields);
    putObject(o, "deadline", d.deadline);
    putOptional(o, "name", d.name);
    putOptional(o, "folder", d.folder);
    if (d.versions) {
        Json list = Json::array();
        for (const auto& v : *d.versions) list.push_back(toJson(v));
        o["versions"] = std::move(list);
    }
    return o;
}

Json toJson(const Manifest::FolderDef& f) {
    Json o{{"path", f.path}};
    putOptional(o, "icon", f.icon);
    putOptional(o, "color", f.color);
    putOptional(o, "notes", f.notes);
    putOptional(o, "tags", f.tags);
    return o;
}

Json toJson(const Manifest::SmartFolderDef& f) {
    Json o{{"name", f.name}, {"query", f.query}};
    putOptional(o, "color", f.color);
    return o;
}

Json toJson(const Manifest::Command& c) {
    return Json{{"name", c.name}, {"prompt", c.prompt}};
}

Json toJson(const Manifest::DocTemplateDef::FieldDef& f) {
    Json o{{"name", f.name}, {"type", f.type}};
    putOptional(o, "hint", f.hint);
    putOptional(o, "question", f.question);
    putOptional(o, "defaultAnswer", f.defaultAnswer);
    return o;
}

Json toJson(const Manifest::DocTemplateDef& t) {
    // The fields list is written even when empty, because readTemplate requires the key and would
    // refuse the whole manifest without it.
    Json fields = Json::array();
    for (const auto& f : t.fields) fields.push_back(toJson(f));
    return Json{{"name", t.name},
                {"kind", t.kind},
                {"structure", t.structure},
                {"tone", t.tone},
                {"citeSources", t.citeSources},
                {"position", t.position},
                {"fields", std::move(fields)}};
}

Json toJson(const Manifest::FieldDefinition& f) {
    return Json{{"name", f.name}, {"type", f.type}, {"position", f.position}};
}

// Has to stay below the toJson overloads it is used with. They live in an unnamed namespace, which
// argument-dependent lookup does not reach, so the call in the loop finds just those declared
// above this point.
template <typename T>
void putList(Json& o, const char* key, const std::optional<std::vector<T>>& list) {
    if (!list) return;
    Json array = Json::array();
    for (const auto& item : *list) array.push_back(toJson(item));
    o[key] = std::move(array);
}

// ---- Reading ----

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    // One error type for the strict readers, with the path in quotes, for example: "qa[3].answer"
    // is missing. Because the function does not return, callers can go on using the checked value,
    // and asInt can end without a return.
    throw KBStoreError::sqlError("The package manifest cannot be read: \"" + path + "\" " + problem + ".");
}

std::string member(const std::string& path, const char* key) {
    // An empty path stands for the root, so its keys appear bare as "name" and not as ".name".
    // Below it the parts are joined, as in "settings.topK".
    return path.empty() ? std::string(key) : path + "." + key;
}

const Json* find(const Json& o, const char* key) {
    // An explicit null counts as absent, so a required key set to null is reported as missing and
    // an optional one stays unset. The pointer returned points into the parsed document and is
    // valid only while that document lives and is not changed.
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& o, const std::string& path, const char* key) {
    const Json* value = find(o, key);
    // Only presence is tested here. The type check follows in the as... function that receives the
    // value, so a missing key and a wrong type give different messages.
    if (!value) fail(member(path, key), "is missing");
    return *value;
}

std::string asString(const Json& v, const std::string& path) {
    if (!v.is_string()) fail(path, "is not a text");
    return v.get<std::string>();
}

bool asBool(const Json& v, const std::string& path) {
    if (!v.is_boolean()) fail(path, "is not true or false");
    return v.get<bool>();
}

std::int64_t asInt(const Json& v, const std::string& path) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        // A whole number written with a fraction ("1.0") still names that integer.
        double d = v.get<double>();
        // The limits lie just inside the 64-bit range (2^63 is about 9.223e18), which keeps the
        // cast defined. So 3.0 is read as 3, while 3.5 and 1e19 fall through to the error. The
        // finite test comes first, as infinity equals its own truncation.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
    }
    fail(path, "is not an integer");
}

double asDouble(const Json& v, const std::string& path) {
    // Whole numbers are accepted as well, so a value written as 1 is read as 1.0.
    if (!v.is_number()) fail(path, "is not a number");
    return v.get<double>();
}

const Json& asObject(const Json& v, const std::string& path) {
    if (!v.is_object()) fail(path, "is not an object");
    return v;
}

const Json& asArray(const Json& v, const std::string& path) {
    if (!v.is_array()) fail(path, "is not a list");
    return v;
}

std::string reqString(const Json& o, const std::string& path, const char* key) {
    return asString(required(o, path, key), member(path, key));
}
bool reqBool(const Json& o, const std::string& path, const char* key) {
    return asBool(required(o, path, key), member(path, key));
}
std::int64_t reqInt(const Json& o, const std::string& path, const char* key) {
    return asInt(required(o, path, key), member(path, key));
}
// Optional means that the key may be absent or null, not that its type is free: a number where a
// text belongs still fails the whole manifest. optInt, optBool and optList follow the same rule;
// optObject and optObjects are the lenient ones.
std::optional<std::string> optString(const Json& o, const std::string& path, const char* key) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return asString(*v, member(path, key));
}
std::optional<std::int64_t> optInt(const Json& o, const std::string& path, const char* key) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return asInt(*v, member(path, key));
}
std::optional<bool> optBool(const Json& o, const std::string& path, const char* key) {
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return asBool(*v, member(path, key));
}

// An optional object kept as its compact JSON text; anything else counts as absent, so a
// record a later version writes differently costs only itself.
std::optional<std::string> optObject(const Json& o, const char* key) {
    const Json* v = find(o, key);
    if (!v || !v->is_object()) return std::nullopt;
    // The record is serialised anew, so its text has sorted keys and no extra whitespace. It
    // matches the source in content, not byte for byte, and should not be compared or hashed
    // against the original text.
    return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An optional list of objects, each kept as its JSON text; what is no list counts as absent
// and an entry that is no object is skipped.
std::optional<std::vector<std::string>> optObjects(const Json& o, const char* key) {
    // An empty list gives a set, empty vector, and so does a list in which no entry is an object.
    // Skipped entries leave no gap, so positions in the result can differ from those in the JSON.
    const Json* v = find(o, key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *v)
        if (item.is_object()) out.push_back(item.dump(-1, ' ', false, Json::error_handler_t::replace));
    return out;
}

template <typename F>
auto readList(const Json& array, const std::string& path, F&& readOne) {
    // The call inside decltype is never run; it only names the element type. That is why the list
    // check can come after it and still precede the first real read.
    std::vector<decltype(readOne(array, path))> out;
    asArray(array, path);
    for (std::size_t i = 0; i < array.size(); ++i) {
        // The index becomes part of the path, so a fault in the third entry of documentMeta is
        // reported under "documentMeta[2]". One bad entry throws and ends the whole read; nothing
        // is skipped here.
        std::string itemPath = path + "[" + std::to_string(i) + "]";
        out.push_back(readOne(array[i], itemPath));
    }
    return out;
}

template <typename F>
auto reqList(const Json& o, const std::string& path, const char* key, F&& readOne) {
    return readList(required(o, path, key), member(path, key), readOne);
}

template <typename F>
auto optList(const Json& o, const std::string& path, const char* key, F&& readOne)
    -> std::optional<decltype(readList(o, path, readOne))> {
    // Absent or null gives an unset result, while [] gives a set, empty vector. In the return type
    // above, o and path serve only to name the type and are not read as a list.
    const Json* v = find(o, key);
    if (!v) return std::nullopt;
    return readList(*v, member(path, key), readOne);
}

Manifest::QAPair readQA(const Json& v, const std::string& p) {
    // This check has to come first. nlohmann's find on a value that is no object simply finds
    // nothing, so without it a stray text or number would be reported as a missing key instead of
    // a wrong type. The other object readers start the same way.
    asObject(v, p);
    // The values are matched to the struct by position, so their order must follow its members;
    // two texts swapped here would still compile. A braced list is evaluated from left to right,
    // so the first faulty key in this order is the one reported.
    return {reqString(v, p, "question"), reqString(v, p, "answer")};
}

Manifest::Message readMessage(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "role"), reqString(v, p, "text"), reqString(v, p, "createdAt")};
}

Manifest::Chat readChat(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::Chat c;
    c.title = reqString(v, p, "title");
    c.messages = reqList(v, p, "messages", readMessage);
    return c;
}

Manifest::TagDef readTag(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), optString(v, p, "color")};
}

Manifest::Attribute readAttribute(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), reqString(v, p, "value")};
}

std::string readText(const Json& v, const std::string& p) {
    // Element reader for plain text lists such as tags or folder names. An entry of another type
    // fails the manifest under its indexed path, for example "documentMeta[0].tags[1]".
    return asString(v, p);
}

Manifest::DocMeta::Version readVersion(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::DocMeta::Version out;
    out.file = optString(v, p, "file");
    out.createdAt = reqString(v, p, "createdAt");
    out.comment = optString(v, p, "comment");
    out.active = reqBool(v, p, "active");
    out.byteSize = reqInt(v, p, "byteSize");
    out.contentHash = optString(v, p, "contentHash");
    out.ext = optString(v, p, "ext");
    return out;
}

Manifest::DocMeta readDocMeta(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::DocMeta d;
    // The package file name is the only required key of this record. The two lenient reads further
    // down, fields and deadline, can lose their own record without failing the manifest, while a
    // wrong type in one of the other keys throws.
    d.file = reqString(v, p, "file");
    d.tags = optList(v, p, "tags", readText);
    d.note = optString(v, p, "note");
    d.kind = optString(v, p, "kind");
    d.summary = optString(v, p, "summary");
    d.attributes = optList(v, p, "attributes", readAttribute);
    d.fields = optObject(v, "fields");
    d.deadline = optObject(v, "deadline");
    d.name = optString(v, p, "name");
    d.folder = optList(v, p, "folder", readText);
    d.versions = optList(v, p, "versions", readVersion);
    return d;
}

Manifest::FolderDef readFolder(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::FolderDef f;
    // The path is a list of names and not one joined string, so a name may itself contain a
    // separator. The key is required, but an empty list is accepted here.
    f.path = reqList(v, p, "path", readText);
    f.icon = optString(v, p, "icon");
    f.color = optString(v, p, "color");
    f.notes = optString(v, p, "notes");
    f.tags = optList(v, p, "tags", readText);
    return f;
}

Manifest::SmartFolderDef readSmartFolder(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), reqString(v, p, "query"), optString(v, p, "color")};
}

Manifest::Command readCommand(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), reqString(v, p, "prompt")};
}

Manifest::DocTemplateDef::FieldDef readTemplateField(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), reqString(v, p, "type"), optString(v, p, "hint"), optString(v, p, "question"),
            optString(v, p, "defaultAnswer")};
}

Manifest::DocTemplateDef readTemplate(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::DocTemplateDef t;
    t.name = reqString(v, p, "name");
    t.kind = reqString(v, p, "kind");
    t.structure = reqString(v, p, "structure");
    t.tone = reqString(v, p, "tone");
    t.citeSources = reqBool(v, p, "citeSources");
    t.position = reqInt(v, p, "position");
    t.fields = reqList(v, p, "fields", readTemplateField);
    return t;
}

Manifest::FieldDefinition readFieldDefinition(const Json& v, const std::string& p) {
    asObject(v, p);
    return {reqString(v, p, "name"), reqString(v, p, "type"), reqInt(v, p, "position")};
}

Manifest::Settings readSettings(const Json& v, const std::string& p) {
    asObject(v, p);
    Manifest::Settings s;
    s.customPrompt = optString(v, p, "customPrompt");
    s.analysisBudget = optInt(v, p, "analysisBudget");
    s.neighborContextChars = optInt(v, p, "neighborContextChars");
    s.topK = optInt(v, p, "topK");
    // Read by hand because there is no optional reader for doubles. As with the others, absent or
    // null leaves it unset and a wrong type throws.
    if (const Json* m = find(v, "minSimilarity")) s.minSimilarity = asDouble(*m, member(p, "minSimilarity"));
    s.searchHint = optString(v, p, "searchHint");
    return s;
}

}  // namespace

std::string Manifest::jsonString() const {
    Json o = Json::object();  // nlohmann's object keeps its keys sorted at every level
    o["app"] = app;
    o["format"] = format;
    putOptional(o, "appVersion", appVersion);
    putOptional(o, "platform", platform);
    o["name"] = name;
    putOptional(o, "icon", icon);
    putOptional(o, "color", color);
    o["hasCustomIcon"] = hasCustomIcon;
    o["exportedAt"] = exportedAt;
    // The qa and chats lists are written even when empty, since fromJSON requires both keys. The
    // lists that go through putList are left out when unset, which the reader accepts.
    Json qaList = Json::array();
    for (const auto& p : qa) qaList.push_back(toJson(p));
    o["qa"] = std::move(qaList);
    Json chatList = Json::array();
    for (const auto& c : chats) chatList.push_back(toJson(c));
    o["chats"] = std::move(chatList);
    if (settings) o["settings"] = toJson(*settings);
    putList(o, "tags", tags);
    putList(o, "documentMeta", documentMeta);
    putOptional(o, "folderPath", folderPath);
    putOptional(o, "documentsIncluded", documentsIncluded);
    putList(o, "commands", commands);
    putList(o, "docTemplates", docTemplates);
    putOptional(o, "parentProjectNames", parentProjectNames);
    putOptional(o, "canBeParent", canBeParent);
    putList(o, "fieldDefs", fieldDefs);
    putObject(o, "fieldSet", fieldSet);
    putList(o, "folders", folders);
    putList(o, "smartFolders", smartFolders);
    if (drafts) {
        Json list = Json::array();
        // A draft whose text does not parse to an object is dropped, so the written list can be
        // shorter than drafts. If none is left, the key still appears with an empty list.
        for (const auto& text : *drafts)
            if (Json value = Json::parse(text, nullptr, false); value.is_object()) list.push_back(std::move(value));
        o["drafts"] = std::move(list);
    }
    // Names from other systems may hold invalid UTF-8; it is replaced instead of failing.
    return o.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {
// Declared ahead because fromJSON calls it before its definition. Both blocks reopen the same
// unnamed namespace of this translation unit, so they name one function.
Manifest manifestFrom(const Json& root);
}  // namespace

Manifest Manifest::fromJSON(std::string_view json) {
    // Its records are copied and written out again, which recurses once per level: one
    // nested deeper than JSON is read is no JSON.
    if (CoreJSON::nestsTooDeep(json))
        throw KBStoreError::sqlError("The package manifest cannot be read: it is not valid JSON.");
    Json root;
    try {
        root = Json::parse(json.begin(), json.end());
    } catch (const Json::exception&) {
        // Also a number past the range of a double ("1e400", out_of_range), not only a
        // syntax error: the manifest's own message, never the library's.
        throw KBStoreError::sqlError("The package manifest cannot be read: it is not valid JSON.");
    }
    // The root needs its own check because manifestFrom does not make one: a root such as [] would
    // otherwise be reported as a missing "app".
    if (!root.is_object()) throw KBStoreError::sqlError("The package manifest cannot be read: it is not an object.");
    try {
        // The handler below takes only the library's exceptions. An error raised by fail passes
        // through it, so its message with the path reaches the caller.
        return manifestFrom(root);
    } catch (const Json::exception&) {
        throw KBStoreError::sqlError("The package manifest cannot be read: it is not valid JSON.");
    }
}

namespace {

Manifest manifestFrom(const Json& root) {
    // The empty path marks the root for member(). The readers look keys up by name and do not walk
    // the object, so unknown keys are ignored, and app and format are stored as read without being
    // compared with a value here.
    const std::string p;
    Manifest m;
    m.app = reqString(root, p, "app");
    m.format = reqInt(root, p, "format");
    m.appVersion = optString(root, p, "appVersion");
    m.platform = optString(root, p, "platform");
    m.name = reqString(root, p, "name");
    m.icon = optString(root, p, "icon");
    m.color = optString(root, p, "color");
    m.hasCustomIcon = reqBool(root, p, "hasCustomIcon");
    m.exportedAt = reqString(root, p, "exportedAt");
    m.qa = reqList(root, p, "qa", readQA);
    m.chats = reqList(root, p, "chats", readChat);
    if (const Json* s = find(root, "settings")) m.settings = readSettings(*s, "settings");
    m.tags = optList(root, p, "tags", readTag);
    m.documentMeta = optList(root, p, "documentMeta", readDocMeta);
    m.folderPath = optString(root, p, "folderPath");
    m.documentsIncluded = optBool(root, p, "documentsIncluded");
    m.commands = optList(root, p, "commands", readCommand);
    m.docTemplates = optList(root, p, "docTemplates", readTemplate);
    m.parentProjectNames = optList(root, p, "parentProjectNames", readText);
    m.canBeParent = optBool(root, p, "canBeParent");
    m.fieldDefs = optList(root, p, "fieldDefs", readFieldDefinition);
    m.fieldSet = optObject(root, "fieldSet");
    m.drafts = optObjects(root, "drafts");
    m.folders = optList(root, p, "folders", readFolder);
    m.smartFolders = optList(root, p, "smartFolders", readSmartFolder);
    return m;
}

}  // namespace

// ---- Names ----

std::string escapedName(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    const auto escape = [&](unsigned char c) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The percent sign is escaped although it is valid text, since it introduces the escapes.
        // A name that really contains "%41" becomes "%2541" and is read back unchanged, not as
        // "A".
        if (c == '%') {
            escape(c);
            ++i;
            continue;
        }
        // Expected sequence length, taken from the lead byte alone. A continuation byte with no
        // lead before it (0x80 to 0xBF) gives 0 and is escaped.
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        // The length test comes before substr, which would otherwise quietly return a shorter
        // piece for a sequence cut off at the end. Valid sequences are copied whole, so "ü" stays
        // readable.
        if (length > 1 && i + length <= bytes.size() && isValidUTF8(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else if (length == 1) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // Only this one byte is escaped and the scan resumes at the next, so a broken sequence
            // does not swallow the text after it: the bytes E2 28 A1 become "%E2(%A1".
            escape(c);
            ++i;
        }
    }
    return out;
}

std::string unescapedName(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Anything that is not a percent sign followed by two hex digits is kept as it stands, so
        // "100% sure" and a trailing "%4" pass unchanged. Lower-case digits are accepted although
        // escapedName writes upper-case ones.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // Together with the loop's own step this moves past all three characters. The decoded
            // byte is not looked at again, so "%2541" gives "%41" and stops there.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- Dates ----

std::string isoFormatter::string(Date date) {
    // Rounding down, not toward zero, keeps times before 1970 right: half a second before the
    // epoch becomes 1969-12-31T23:59:59Z, and the time of day below is never negative. Fractions
    // of a second are lost in the text.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss<std::chrono::seconds> time{seconds - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer;
}

std::optional<Date> isoFormatter::date(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&](std::size_t count) -> std::optional<int> {
        // The position moves only when all the digits are there. Signs and spaces are refused, and
        // as the calls ask for two or four digits, the value cannot overflow.
        if (i + count > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < count; ++k) {
            char c = text[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        i += count;
        return value;
    };
    auto expect = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    auto year = digits(4);
    if (!year || !expect('-')) return std::nullopt;
    auto month = digits(2);
    if (!month || !expect('-')) return std::nullopt;
    auto day = digits(2);
    if (!day || !expect('T')) return std::nullopt;
    auto hour = digits(2);
    if (!hour || !expect(':')) return std::nullopt;
    auto minute = digits(2);
    if (!minute || !expect(':')) return std::nullopt;
    auto second = digits(2);
    if (!second) return std::nullopt;
    double fraction = 0;
    if (expect('.')) {
        std::size_t start = i;
        double scale = 0.1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Each digit adds its place value, so ".25" gives 2 × 0.1 + 5 × 0.01 = 0.25. A point
            // with no digit after it is refused below.
            fraction += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    int offsetMinutes = 0;
    // Nothing is left to do here: expect has consumed the Z and the offset stays 0. Text with
    // neither Z nor an offset is refused, so a local time is never taken for UTC.
    if (expect('Z')) {
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        int sign = text[i] == '+' ? 1 : -1;
        ++i;
        auto oh = digits(2);
        if (!oh) return std::nullopt;
        // The result is ignored on purpose of the grammar: the colon may be absent, so "+02:00"
        // and "+0200" mean the same.
        expect(':');
        auto om = digits(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offsetMinutes = sign * (*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                          std::chrono::day{static_cast<unsigned>(*day)}};
    // The calendar check refuses dates such as 30 February. Second 60 is let through for leap
    // seconds and rolls over in the sum, so 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    // The offset is subtracted because it tells how far local time is ahead of UTC: 14:00 at
    // +02:00 is 12:00 UTC, and 14:00 at -05:30 is 19:30 UTC.
    auto point = std::chrono::sys_days{ymd} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
                 std::chrono::seconds{*second} - std::chrono::minutes{offsetMinutes};
    // A year of four digits reaches past what a time point holds (about 1677 to 2262). The
    // whole seconds and the fraction (below one) are converted apart: both ends must fit.
    const double whole = static_cast<double>(point.time_since_epoch().count());
    if (!platform::representableTime(whole) || !platform::representableTime(whole + 1.0)) return std::nullopt;
    return std::chrono::time_point_cast<Date::duration>(point) +
           std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(fraction));
}

// ---- Templates ----

KBFieldType fieldType(std::string_view name) {
    // An unknown type name does not fail the import; the field becomes a plain string field.
    return kbFieldTypeFromRaw(name).value_or(KBFieldType::string);
}

KBDocTemplate vorlage(const Manifest::DocTemplateDef& def, const std::string& projectId, Date now) {
    KBDocTemplate t;
    // A new id is made on each call, so converting the same definition twice yields two separate
    // templates. The definition itself carries no id.
    t.id = KnowledgeBaseStore::makeUUID();
    t.projectId = projectId;
    t.name = def.name;
    t.kind = def.kind;
    t.structure = def.structure;
    // An unknown tone falls back to this one instead of failing, as fieldType does for field
    // types.
    t.tone = draftToneFromRaw(def.tone).value_or(DraftTone::sachlich);
    t.citeSources = def.citeSources;
    t.position = def.position;
    for (const auto& f : def.fields)
        t.fields.push_back({f.name, fieldType(f.type), f.hint, f.question, f.defaultAnswer});
    // Both stamps take the same passed-in time, so a new template has equal creation and
    // modification times, and templates converted with one now share it.
    t.createdAt = now;
    t.modifiedAt = now;
    return t;
}

KBDocTemplate vorlage(const Manifest::DocTemplateDef& def, const std::string& projectId) {
    return vorlage(def, projectId, std::chrono::system_clock::now());
}

}  // namespace kelvane::ProjectArchive
