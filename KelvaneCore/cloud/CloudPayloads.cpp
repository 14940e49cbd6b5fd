/*
 * Converts records of the store to cloud payloads and back, and payloads to JSON and hashes. For
 * most payloads a constexpr tuple pairs JSON keys with members; writeFields, readFields and
 * hashFields walk it, and the member's type picks the put, read or hash overload. The usual path
 * out is from, then json; the way in is fromJSON, which throws CloudCodingError on bad input, then
 * materialize, to which the caller supplies the ids the payload does not carry. Templates and
 * drafts add their nested lists by hand around their tables. The order of a table fixes both the
 * JSON key order and the hash.
 */
#include "KelvaneCore/cloud/CloudPayloads.h"

#include <algorithm>
#include <tuple>

namespace kelvane {

using CloudJSON::Object;
using CloudJSON::Reader;
using Case = CloudCodingError::Case;

namespace {

// ---- Fields described once ----
//
// A payload names its fields once, in wire order, each as key and member; writing,
// reading and hashing walk that one list. How a field is written and read follows from
// its member's type; a record with a JSON form of its own (a deadline, a recurrence, a
// table row, an attachment) is one field like any other.

template <typename P, typename T>
struct Field {
    // The JSON key. Only the pointer is kept, so it has to outlive the table; the tables below
    // pass string literals.
    const char* key;
    // Its type T selects the put and read overloads, so changing a payload member's type also
    // changes its JSON form, or stops the build when no overload fits.
    T P::*member;
};

// Deduces P and T from the member pointer, so a table row needs only the key and the member. The
// rows differ in type, which is why a table is a tuple and not an array.
template <typename P, typename T>
constexpr Field<P, T> field(const char* key, T P::*member) {
    return {key, member};
}

// An ordered object appends a new key at its end, so the sequence of put calls becomes the key
// order of the payload.
void put(Object& o, const char* key, const std::string& value) {
    o[key] = value;
}
// Integer members are 64 bits wide. A plain int would convert equally well to this overload and to
// the bool one, and the call would be ambiguous.
void put(Object& o, const char* key, std::int64_t value) {
    o[key] = value;
}
void put(Object& o, const char* key, bool value) {
    o[key] = value;
}
void put(Object& o, const char* key, const Date& value) {
    o[key] = CloudJSON::date(value);
}
void put(Object& o, const char* key, const std::vector<std::string>& value) {
    o[key] = CloudJSON::strings(value);
}
// An empty optional adds no key at all, which the reader takes as absent. A present but empty
// string is still written as "".
void put(Object& o, const char* key, const std::optional<std::string>& value) {
    CloudJSON::putOptional(o, key, value);
}
void put(Object& o, const char* key, const std::optional<Date>& value) {
    CloudJSON::putOptional(o, key, value, CloudJSON::date);
}
void put(Object& o, const char* key, const std::optional<std::vector<std::string>>& value) {
    CloudJSON::putOptional(o, key, value, CloudJSON::strings);
}
void put(Object& o, const char* key, const std::optional<Data>& value) {
    CloudJSON::putOptional(o, key, value, CloudJSON::bytes);
}
// putOptional assigns whatever the converter returns, so the lambda wraps the plain number as a
// JSON value.
void put(Object& o, const char* key, const std::optional<std::int64_t>& value) {
    CloudJSON::putOptional(o, key, value, [](std::int64_t v) { return Object(v); });
}
void put(Object& o, const char* key, const std::optional<bool>& value) {
    CloudJSON::putOptional(o, key, value, [](bool v) { return Object(v); });
}
// Absent and empty stay apart: no value writes no key, while a present list without entries writes
// [].
void put(Object& o, const char* key, const std::optional<std::vector<std::vector<std::string>>>& value) {
    if (!value) return;
    Object outer = Object::array();
    for (const auto& inner : *value) outer.push_back(CloudJSON::strings(inner));
    o[key] = std::move(outer);
}
// std::map iterates in key order, so equal maps give the same JSON text however they were filled.
void put(Object& o, const char* key, const std::optional<std::map<std::string, std::string>>& value) {
    if (!value) return;
    Object map = Object::object();
    for (const auto& [k, v] : *value) map[k] = v;
    o[key] = std::move(map);
}
// Builds each row by hand as "values", "checkFailed" and, only when present, "computedField". An
// empty row list is still written as [], unlike an absent one.
void put(Object& o, const char* key, const std::optional<std::vector<KBDocumentRow>>& value) {
    if (!value) return;
    Object array = Object::array();
    for (const auto& row : *value) {
        // The row's own form, keys in field order.
        Object r = Object::object();
        // Stays an object when the row has no values, so the key is written as {}.
        Object values = Object::object();
        for (const auto& [k, v] : row.values) values[k] = v;
        r["values"] = std::move(values);
        r["checkFailed"] = row.checkFailed;
        CloudJSON::putOptional(r, "computedField", row.computedField);
        array.push_back(std::move(r));
    }
    o[key] = std::move(array);
}
// The recurrence supplies its own JSON text. That text is parsed again so that it nests as an
// object instead of landing in the payload as a quoted string, and the ordered type keeps its key
// order.
void put(Object& o, const char* key, const std::optional<KBRecurrence>& value) {
    if (!value) return;
    const auto text = value->jsonString();
    // A recurrence that yields no text fails the write under this field's key, so it is not
    // silently dropped from the payload.
    if (!text) throw CloudCodingError(Case::invalidValue, key);
    o[key] = Object::parse(*text);
}
// The list is not optional, so the key is written even when there are no sources, as the matching
// read requires it.
void put(Object& o, const char* key, const std::vector<RAGSource>& value) {
    o[key] = Object::parse(RAGSource::encodeList(value));
}
void put(Object& o, const char* key, const std::optional<CloudDeadlinePayload>& value) {
    if (value) o[key] = value->json();
}
void put(Object& o, const char* key, const std::optional<CloudAttachmentPayload>& value) {
    if (value) o[key] = value->json();
}

// The read overloads take the member by non-const reference, so its type must match exactly. A
// non-optional member makes its key required; an optional one accepts a missing or null key.
void read(const Reader& r, const char* key, std::string& value) {
    value = r.string(key);
}
void read(const Reader& r, const char* key, std::int64_t& value) {
    value = r.integer(key);
}
void read(const Reader& r, const char* key, bool& value) {
    value = r.boolean(key);
}
void read(const Reader& r, const char* key, Date& value) {
    value = r.date(key);
}
void read(const Reader& r, const char* key, std::vector<std::string>& value) {
    value = r.strings(key);
}
void read(const Reader& r, const char* key, std::optional<std::string>& value) {
    value = r.optionalString(key);
}
void read(const Reader& r, const char* key, std::optional<Date>& value) {
    value = r.optionalDate(key);
}
void read(const Reader& r, const char* key, std::optional<std::vector<std::string>>& value) {
    value = r.optionalStrings(key);
}
void read(const Reader& r, const char* key, std::optional<Data>& value) {
    value = r.optionalBytes(key);
}
void read(const Reader& r, const char* key, std::optional<std::int64_t>& value) {
    value = r.optionalInteger(key);
}
void read(const Reader& r, const char* key, std::optional<bool>& value) {
    value = r.optionalBoolean(key);
}
// Reads a list of string lists. The outer index arrives in path and the inner one is added here,
// so a number in the second list's first place is reported as key[1][0].
void read(const Reader& r, const char* key, std::optional<std::vector<std::vector<std::string>>>& value) {
    value = r.optionalArray<std::vector<std::string>>(key, [](const nlohmann::json& inner, const std::string& path) {
        if (inner.is_null()) throw CloudCodingError(Case::valueNotFound, path);
        if (!inner.is_array()) throw CloudCodingError(Case::typeMismatch, path);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < inner.size(); ++i)
            out.push_back(CloudJSON::stringElement(inner[i], path + "[" + std::to_string(i) + "]"));
        return out;
    });
}
// Clears the member first, so a value it held before does not survive when the key is absent.
void read(const Reader& r, const char* key, std::optional<std::map<std::string, std::string>>& value) {
    value.reset();
    const auto* json = r.optional(key);
    if (!json) return;
    if (!json->is_object()) r.fail(Case::typeMismatch, key);
    std::map<std::string, std::string> map;
    // Collects into a local map, so the member is filled only once each entry has proved to be a
    // string. A null or a number under k fails the payload with the path key.k.
    for (const auto& [k, v] : json->items()) map[k] = CloudJSON::stringElement(v, std::string(key) + "." + k);
    value = std::move(map);
}
// Three failures are kept apart: a null row is valueNotFound, a row that is no object is
// typeMismatch, and an object that KBDocumentRow rejects is dataCorrupted.
void read(const Reader& r, const char* key, std::optional<std::vector<KBDocumentRow>>& value) {
    value = r.optionalArray<KBDocumentRow>(key, [](const nlohmann::json& element, const std::string& path) {
        if (element.is_null()) throw CloudCodingError(Case::valueNotFound, path);
        if (!element.is_object()) throw CloudCodingError(Case::typeMismatch, path);
        auto row = KBDocumentRow::fromJSON(element);
        if (!row) throw CloudCodingError(Case::dataCorrupted, path);
        return std::move(*row);
    });
}
void read(const Reader& r, const char* key, std::optional<KBRecurrence>& value) {
    value.reset();
    const auto* json = r.optional(key);
    if (!json) return;
    if (!json->is_object()) r.fail(Case::typeMismatch, key);
    // The type is right at this point; an object from which KBRecurrence cannot build a rule gives
    // an empty result and is reported as corrupted on the next line.
    value = KBRecurrence::fromJSONValue(*json);
    if (!value) r.fail(Case::dataCorrupted, key);
}
// The sources by their own rules; a broken element fails the whole message.
void read(const Reader& r, const char* key, std::vector<RAGSource>& value) {
    const auto& json = r.required(key);
    if (!json.is_array()) r.fail(Case::typeMismatch, key);
    try {
        // decodeList takes text, so the array is dumped again for it. Its exceptions are turned
        // into a CloudCodingError that names this key, and the member is assigned only after
        // decoding succeeded.
        value = RAGSource::decodeList(json.dump());
    } catch (const std::exception&) {
        r.fail(Case::dataCorrupted, key);
    }
}
// A nested payload's errors name their keys below this one (`deadline.date`).
void read(const Reader& r, const char* key, std::optional<CloudDeadlinePayload>& value) {
    value.reset();
    // The key is handed on as the base path. An absent key skips the call and leaves the member
    // empty.
    if (const auto* json = r.optional(key)) value = CloudDeadlinePayload::fromJSON(*json, key);
}
void read(const Reader& r, const char* key, std::optional<CloudAttachmentPayload>& value) {
    value.reset();
    if (const auto* json = r.optional(key)) value = CloudAttachmentPayload::fromJSON(*json, key);
}

// Fields are written, read and hashed in the order listed.
template <typename P, typename Fields>
void writeFields(Object& o, const P& payload, const Fields& fields) {
    // The comma fold runs strictly left to right, which keeps the JSON keys in table order. The
    // put overloads must stay declared above this template, since argument-dependent lookup would
    // not find later ones in the unnamed namespace.
    std::apply([&](const auto&... f) { (put(o, f.key, payload.*f.member), ...); }, fields);
}

template <typename P, typename Fields>
void readFields(const Reader& r, P& payload, const Fields& fields) {
    // Reading stops at the first field that throws, so when several keys are bad, the one listed
    // first is reported. Fields read before it have already been assigned.
    std::apply([&](const auto&... f) { (read(r, f.key, payload.*f.member), ...); }, fields);
}

// Mixing depends on order, so moving a table row changes the hash values. The hasher is passed in
// and returned so that further parts can be added behind or between runs of fields.
template <typename P, typename Fields>
CloudHasher& hashFields(CloudHasher& h, const P& payload, const Fields& fields) {
    std::apply([&](const auto&... f) { (h.add(payload.*f.member), ...); }, fields);
    return h;
}

// A payload made of listed fields only.
template <typename P, typename Fields>
Object fieldsJSON(const P& payload, const Fields& fields) {
    Object o = Object::object();
    writeFields(o, payload, fields);
    return o;
}

// Needs a default-constructible payload. A throw while reading discards the half-filled one, so
// the caller gets either each listed field read or an exception.
template <typename P, typename Fields>
P fromFields(const Reader& r, const Fields& fields) {
    P payload;
    readFields(r, payload, fields);
    return payload;
}

template <typename P, typename Fields>
std::size_t fieldsHash(const P& payload, const Fields& fields) {
    CloudHasher h;
    return hashFields(h, payload, fields).value();
}

using Project = CloudProjectPayload;
// The strings are the contract with payloads already written. After renaming one, older payloads
// fail if the member is required, or lose the value without an error if it is optional.
constexpr std::tuple projectFields{field("name", &Project::name), field("icon", &Project::icon),
                                   field("colorHex", &Project::colorHex), field("customIcon", &Project::customIcon),
                                   field("versionDefault", &Project::versionDefault)};

using Folder = CloudFolderPayload;
// Holds neither the folder's own id nor its project's; materialize receives both. The parent is
// carried, as it is part of the folder's content.
constexpr std::tuple folderFields{field("parentId", &Folder::parentId),   field("name", &Folder::name),
                                  field("createdAt", &Folder::createdAt), field("icon", &Folder::icon),
                                  field("colorHex", &Folder::colorHex),   field("tagIds", &Folder::tagIds),
                                  field("notes", &Folder::notes)};

using SmartSearch = CloudSmartSearchPayload;
constexpr std::tuple smartSearchFields{field("name", &SmartSearch::name), field("query", &SmartSearch::query),
                                       field("createdAt", &SmartSearch::createdAt),
                                       field("colorHex", &SmartSearch::colorHex)};

using FieldDef = CloudFieldDefPayload;
// The type is carried as its raw text, so reading does not reject a name this program does not
// know; materialize decides what to make of it.
constexpr std::tuple fieldDefFields{field("name", &FieldDef::name), field("type", &FieldDef::type),
                                    field("position", &FieldDef::position)};

using TodoList = CloudTodoListPayload;
constexpr std::tuple todoListFields{field("name", &TodoList::name), field("position", &TodoList::position),
                                    field("createdAt", &TodoList::createdAt)};

using Todo = CloudTodoPayload;
// The hash covers the same fields as the JSON, so a to-do field added here is written, read and
// hashed together.
constexpr std::tuple todoFields{field("listId", &Todo::listId),
                                field("title", &Todo::title),
                                field("note", &Todo::note),
                                field("dueAt", &Todo::dueAt),
                                field("done", &Todo::done),
                                field("doneAt", &Todo::doneAt),
                                field("doneBy", &Todo::doneBy),
                                field("doneChangedAt", &Todo::doneChangedAt),
                                field("assignedTo", &Todo::assignedTo),
                                field("tagIds", &Todo::tagIds),
                                field("position", &Todo::position),
                                field("createdAt", &Todo::createdAt),
                                field("modifiedAt", &Todo::modifiedAt)};

using Deadline = CloudDeadlinePayload;
// The owning document's id is not listed: deadline receives it as an argument.
constexpr std::tuple deadlineFields{field("kind", &Deadline::kind),
                                    field("date", &Deadline::date),
                                    field("leadDays", &Deadline::leadDays),
                                    field("ekIdentifier", &Deadline::ekIdentifier),
                                    field("calendarTitle", &Deadline::calendarTitle),
                                    field("recurrence", &Deadline::recurrence)};

using Document = CloudDocumentPayload;
// Rows and the deadline are single entries like the plain fields; their put and read overloads
// deal with the nesting.
constexpr std::tuple documentFields{field("filename", &Document::filename),
                                    field("type", &Document::type),
                                    field("kind", &Document::kind),
                                    field("pageCount", &Document::pageCount),
                                    field("byteSize", &Document::byteSize),
                                    field("status", &Document::status),
                                    field("extractedText", &Document::extractedText),
                                    field("pageTexts", &Document::pageTexts),
                                    field("contentHash", &Document::contentHash),
                                    field("tagIds", &Document::tagIds),
                                    field("note", &Document::note),
                                    field("deadline", &Document::deadline),
                                    field("creatorName", &Document::creatorName),
                                    field("sourceURL", &Document::sourceURL),
                                    field("folderId", &Document::folderId),
                                    field("summary", &Document::summary),
                                    field("autoAttributes", &Document::autoAttributes),
                                    field("fieldValues", &Document::fieldValues),
                                    field("fileRevision", &Document::fileRevision),
                                    field("activeVersionId", &Document::activeVersionId),
                                    field("rows", &Document::rows),
                                    field("beleg", &Document::beleg)};

using Version = CloudVersionPayload;
// The version names its document by "docId"; its own id is not part of the payload.
constexpr std::tuple versionFields{field("docId", &Version::docId),       field("createdAt", &Version::createdAt),
                                   field("byteSize", &Version::byteSize), field("contentHash", &Version::contentHash),
                                   field("comment", &Version::comment),   field("storedExt", &Version::storedExt),
                                   field("isActive", &Version::isActive)};

using Session = CloudSessionPayload;
constexpr std::tuple sessionFields{field("title", &Session::title), field("createdAt", &Session::createdAt),
                                   field("updatedAt", &Session::updatedAt),
                                   field("smartSearchId", &Session::smartSearchId)};

using Attachment = CloudAttachmentPayload;
constexpr std::tuple attachmentFields{field("docId", &Attachment::docId), field("projectId", &Attachment::projectId),
                                      field("name", &Attachment::name)};

using Message = CloudMessagePayload;
// "sources" must be present even when the list is empty, because its member is a plain vector;
// "attachment" follows the optional rule.
constexpr std::tuple messageFields{field("sessionId", &Message::sessionId),
                                   field("role", &Message::role),
                                   field("text", &Message::text),
                                   field("sources", &Message::sources),
                                   field("createdAt", &Message::createdAt),
                                   field("device", &Message::device),
                                   field("attachment", &Message::attachment)};

// A template's fields stand between these two runs.
using DocTemplate = CloudDocTemplatePayload;
// The table is split in two because "fields" is written between "citeSources" and "position".
// json, fromJSON and hashValue each have to handle the three parts in that order.
constexpr std::tuple templateLeadingFields{
    field("name", &DocTemplate::name), field("kind", &DocTemplate::kind), field("structure", &DocTemplate::structure),
    field("tone", &DocTemplate::tone), field("citeSources", &DocTemplate::citeSources)};
constexpr std::tuple templateTrailingFields{field("position", &DocTemplate::position),
                                            field("createdAt", &DocTemplate::createdAt),
                                            field("modifiedAt", &DocTemplate::modifiedAt)};

using Section = CloudDraftPayload::Abschnitt;
// Unlike the top-level records, a section carries its own id, because it travels inside the
// draft's payload and has no separate place for it. The draft's id is supplied to materialize.
constexpr std::tuple sectionFields{field("id", &Section::id),
                                   field("order", &Section::order),
                                   field("heading", &Section::heading),
                                   field("text", &Section::text),
                                   field("sourceIds", &Section::sourceIds),
                                   field("origin", &Section::origin),
                                   field("state", &Section::state),
                                   field("lastGenerated", &Section::lastGenerated),
                                   field("modifiedAt", &Section::modifiedAt)};

using DraftField = CloudDraftPayload::Feld;
// "type" is raw text here too; an unknown one survives reading and is settled in materialize.
constexpr std::tuple draftFieldFields{field("id", &DraftField::id),
                                      field("order", &DraftField::order),
                                      field("name", &DraftField::name),
                                      field("value", &DraftField::value),
                                      field("type", &DraftField::type),
                                      field("suggested", &DraftField::suggested),
                                      field("sourceDocId", &DraftField::sourceDocId),
                                      field("hint", &DraftField::hint)};

// Sections, fields and the checklist follow these.
using Draft = CloudDraftPayload;
// Covers only the scalar part and the pinned ids. An addition to the three nested lists has to be
// made in json, fromJSON and hashValue by hand.
constexpr std::tuple draftFields{field("title", &Draft::title),
                                 field("kind", &Draft::kind),
                                 field("templateDocId", &Draft::templateDocId),
                                 field("templateId", &Draft::templateId),
                                 field("task", &Draft::task),
                                 field("tone", &Draft::tone),
                                 field("citeSources", &Draft::citeSources),
                                 field("pinnedDocIds", &Draft::pinnedDocIds),
                                 field("status", &Draft::status),
                                 field("createdAt", &Draft::createdAt),
                                 field("modifiedAt", &Draft::modifiedAt)};

// ---- Nested records with their own JSON form ----

Object templateFieldJSON(const KBTemplateField& field) {
    // The keys are set in the order in which addTemplateField hashes the members; an absent
    // optional leaves no key.
    Object o = Object::object();
    o["name"] = field.name;
    o["type"] = std::string(rawValue(field.type));
    CloudJSON::putOptional(o, "hint", field.hint);
    CloudJSON::putOptional(o, "question", field.question);
    CloudJSON::putOptional(o, "defaultAnswer", field.defaultAnswer);
    return o;
}

// "type" must be one of the field types' raw values.
KBTemplateField templateFieldFromJSON(const nlohmann::json& json, const std::string& path) {
    // The path arrives with the index in it, so a bad type in the first entry is reported as
    // "fields[0].type".
    Reader r(json, path);
    KBTemplateField field;
    field.name = r.string("name");
    const auto type = kbFieldTypeFromRaw(r.string("type"));
    // The payload stores this type as an enum and has no room for an unknown name, so one unknown
    // type fails the whole template. A field definition keeps the text and falls back later
    // instead.
    if (!type) r.fail(Case::dataCorrupted, "type");
    field.type = *type;
    field.hint = r.optionalString("hint");
    field.question = r.optionalString("question");
    field.defaultAnswer = r.optionalString("defaultAnswer");
    return field;
}

// These words have to match the comparisons in checklistResultFromJSON, or a result written here
// could not be read back.
std::string_view outcomeRaw(KBChecklistResult::Outcome outcome) {
    switch (outcome) {
        case KBChecklistResult::Outcome::passed: return "passed";
        case KBChecklistResult::Outcome::failed: return "failed";
        case KBChecklistResult::Outcome::unknown: return "unknown";
    }
    // Covers a value outside the enumerators, so a readable word is written in that case too.
    return "unknown";
}

Object checklistResultJSON(const KBChecklistResult& result) {
    Object o = Object::object();
    o["id"] = result.id;
    o["text"] = result.text;
    // The outcome goes out as a word, so the numbering of the enumerators does not matter to the
    // JSON.
    o["outcome"] = std::string(outcomeRaw(result.outcome));
    CloudJSON::putOptional(o, "note", result.note);
    o["mechanical"] = result.mechanical;
    o["checkedAt"] = CloudJSON::date(result.checkedAt);
    return o;
}

KBChecklistResult checklistResultFromJSON(const nlohmann::json& json, const std::string& path) {
    Reader r(json, path);
    KBChecklistResult result;
    result.id = r.string("id");
    result.text = r.string("text");
    // The text is compared exactly: "Passed" with a capital matches no branch and fails as
    // corrupted. "unknown" is a real outcome, not a default for other words.
    const std::string outcome = r.string("outcome");
    if (outcome == "passed") {
        result.outcome = KBChecklistResult::Outcome::passed;
    } else if (outcome == "failed") {
        result.outcome = KBChecklistResult::Outcome::failed;
    } else if (outcome == "unknown") {
        result.outcome = KBChecklistResult::Outcome::unknown;
    } else {
        // fail does not return, so the outcome is always set when the lines below run.
        r.fail(Case::dataCorrupted, "outcome");
    }
    result.note = r.optionalString("note");
    result.mechanical = r.boolean("mechanical");
    result.checkedAt = r.date("checkedAt");
    return result;
}

// Hashes the enum as a number. A member added to templateFieldJSON belongs here as well, or
// templates that differ only in it would hash alike.
void addTemplateField(CloudHasher& h, const KBTemplateField& f) {
    h.add(f.name).add(static_cast<int>(f.type)).add(f.hint).add(f.question).add(f.defaultAnswer);
}

// Follows checklistResultJSON member by member, with the outcome taken as its number and not as
// its word.
void addChecklistResult(CloudHasher& h, const KBChecklistResult& c) {
    h.add(c.id).add(c.text).add(static_cast<int>(c.outcome)).add(c.note).add(c.mechanical).add(c.checkedAt);
}

}  // namespace

// ---- Deadlines ----

CloudDeadlinePayload::CloudDeadlinePayload(std::string kind, Date date, std::int64_t leadDays,
                                           std::optional<std::string> ekIdentifier,
                                           std::optional<std::string> calendarTitle,
                                           std::optional<KBRecurrence> recurrence)
    : kind(std::move(kind)),
      date(date),
      leadDays(leadDays),
      ekIdentifier(std::move(ekIdentifier)),
      calendarTitle(std::move(calendarTitle)),
      recurrence(std::move(recurrence)) {}

// Maps the kind to its wire word and delegates the rest. The document id of d is dropped, since
// the payload sits inside its document.
CloudDeadlinePayload::CloudDeadlinePayload(const KBDeadline& d)
    : CloudDeadlinePayload(d.kind == KBDeadline::Kind::reminder ? "reminder" : "event", d.date, d.leadDays,
                           d.ekIdentifier, d.calendarTitle, d.recurrence) {}

KBDeadline CloudDeadlinePayload::deadline(const std::string& docId) const {
    KBDeadline d;
    d.docId = docId;
    // Only the exact word "reminder" gives a reminder; any other text becomes an event. The
    // payload itself keeps the text it read, so json writes it back unchanged.
    d.kind = kind == "reminder" ? KBDeadline::Kind::reminder : KBDeadline::Kind::event;
    d.date = date;
    d.leadDays = leadDays;
    d.ekIdentifier = ekIdentifier;
    d.calendarTitle = calendarTitle;
    d.recurrence = recurrence;
    return d;
}

Object CloudDeadlinePayload::json() const {
    return fieldsJSON(*this, deadlineFields);
}

CloudDeadlinePayload CloudDeadlinePayload::fromJSON(const nlohmann::json& json, const std::string& path) {
    // Starts from blank values that do not survive: the table names all six constructor arguments,
    // so each is overwritten or the read throws.
    CloudDeadlinePayload p({}, {}, 0);
    // The temporary Reader lives until the call ends, which is long enough because the members
    // receive values of their own.
    readFields(Reader(json, path), p, deadlineFields);
    return p;
}

std::size_t CloudDeadlinePayload::hashValue() const {
    return fieldsHash(*this, deadlineFields);
}

// ---- Documents ----

Object CloudDocumentPayload::json() const {
    return fieldsJSON(*this, documentFields);
}

// The Reader starts with an empty path, so errors name top-level keys directly, such as
// "filename", and nested ones as "deadline.date".
CloudDocumentPayload CloudDocumentPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudDocumentPayload>(Reader(json), documentFields);
}

// ---- Versions ----

Object CloudVersionPayload::json() const {
    return fieldsJSON(*this, versionFields);
}

CloudVersionPayload CloudVersionPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudVersionPayload>(Reader(json), versionFields);
}

// ---- Chats ----

Object CloudSessionPayload::json() const {
    return fieldsJSON(*this, sessionFields);
}

CloudSessionPayload CloudSessionPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudSessionPayload>(Reader(json), sessionFields);
}

Object CloudAttachmentPayload::json() const {
    return fieldsJSON(*this, attachmentFields);
}

// Takes a path because an attachment is read as part of a message: a missing document id is
// reported as "attachment.docId".
CloudAttachmentPayload CloudAttachmentPayload::fromJSON(const nlohmann::json& json, const std::string& path) {
    return fromFields<CloudAttachmentPayload>(Reader(json, path), attachmentFields);
}

Object CloudMessagePayload::json() const {
    return fieldsJSON(*this, messageFields);
}

CloudMessagePayload CloudMessagePayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudMessagePayload>(Reader(json), messageFields);
}

// ---- Stores and folders ----

CloudProjectPayload CloudProjectPayload::from(const KBProject& project) {
    // The values are matched by position, not by name. Two neighbours of the same type could be
    // swapped without a compile error, so a change to the member order has to be repeated here.
    return {project.name, project.icon, project.colorHex, project.customIconData, project.versionDefault};
}

Object CloudProjectPayload::json() const {
    return fieldsJSON(*this, projectFields);
}

CloudProjectPayload CloudProjectPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudProjectPayload>(Reader(json), projectFields);
}

std::size_t CloudProjectPayload::hashValue() const {
    return fieldsHash(*this, projectFields);
}

// Leaves out the folder's id and project id, so two folders with the same content in different
// projects give equal payloads and equal hashes.
CloudFolderPayload CloudFolderPayload::from(const KBFolder& f) {
    return {f.parentId, f.name, f.createdAt, f.icon, f.colorHex, f.tagIds, f.notes};
}

KBFolder CloudFolderPayload::materialize(const std::string& id, const std::string& projectId) const {
    // id and projectId are both strings and are matched by position, so the order here has to
    // follow KBFolder.
    return {id, projectId, parentId, name, createdAt, icon, colorHex, tagIds, notes};
}

Object CloudFolderPayload::json() const {
    return fieldsJSON(*this, folderFields);
}

CloudFolderPayload CloudFolderPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudFolderPayload>(Reader(json), folderFields);
}

std::size_t CloudFolderPayload::hashValue() const {
    return fieldsHash(*this, folderFields);
}

// ---- Smart searches and field definitions ----

CloudSmartSearchPayload CloudSmartSearchPayload::from(const KBSmartSearch& s) {
    return {s.name, s.query, s.createdAt, s.colorHex};
}

// Combines the ids given by the caller with the stored content; nothing is looked up or checked.
KBSmartSearch CloudSmartSearchPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, name, query, createdAt, colorHex};
}

Object CloudSmartSearchPayload::json() const {
    return fieldsJSON(*this, smartSearchFields);
}

CloudSmartSearchPayload CloudSmartSearchPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudSmartSearchPayload>(Reader(json), smartSearchFields);
}

// Runs over the same table as json, so what is written is also what is hashed.
std::size_t CloudSmartSearchPayload::hashValue() const {
    return fieldsHash(*this, smartSearchFields);
}

CloudFieldDefPayload CloudFieldDefPayload::from(const KBFieldDef& f) {
    // rawValue turns the enum into its wire text; the copy into a string gives the payload its own
    // storage.
    return {f.name, std::string(rawValue(f.type)), f.position};
}

KBFieldDef CloudFieldDefPayload::materialize(const std::string& id, const std::string& projectId) const {
    // A type name this program does not know becomes a string field, so the definition is kept and
    // not refused. The payload still holds the original name.
    return {id, projectId, name, kbFieldTypeFromRaw(type).value_or(KBFieldType::string), position};
}

Object CloudFieldDefPayload::json() const {
    return fieldsJSON(*this, fieldDefFields);
}

CloudFieldDefPayload CloudFieldDefPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudFieldDefPayload>(Reader(json), fieldDefFields);
}

std::size_t CloudFieldDefPayload::hashValue() const {
    return fieldsHash(*this, fieldDefFields);
}

// ---- To-do lists and to-dos ----

CloudTodoListPayload CloudTodoListPayload::from(const KBTodoList& l) {
    return {l.name, l.position, l.createdAt};
}

// The list's position and creation date come from the payload; only the two ids are the caller's.
KBTodoList CloudTodoListPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, name, position, createdAt};
}

Object CloudTodoListPayload::json() const {
    return fieldsJSON(*this, todoListFields);
}

CloudTodoListPayload CloudTodoListPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudTodoListPayload>(Reader(json), todoListFields);
}

std::size_t CloudTodoListPayload::hashValue() const {
    return fieldsHash(*this, todoListFields);
}

CloudTodoPayload CloudTodoPayload::from(const KBTodo& t) {
    CloudTodoPayload p;
    p.listId = t.listId;
    p.title = t.title;
    p.note = t.note;
    p.dueAt = t.dueAt;
    p.done = t.done;
    p.doneAt = t.doneAt;
    p.doneBy = t.doneBy;
    p.doneChangedAt = t.doneChangedAt;
    p.assignedTo = t.assignedTo;
    // An empty tag list stays absent, so no "tagIds" key is written. Assigning it regardless would
    // write [] and change both the JSON and the hash of untagged to-dos.
    if (!t.tagIds.empty()) p.tagIds = t.tagIds;
    p.position = t.position;
    p.createdAt = t.createdAt;
    p.modifiedAt = t.modifiedAt;
    return p;
}

KBTodo CloudTodoPayload::materialize(const std::string& id, const std::string& projectId) const {
    KBTodo t;
    // The payload has no id or project id; these two come from the caller, while the list id is
    // part of the content.
    t.id = id;
    t.listId = listId;
    t.projectId = projectId;
    t.title = title;
    t.note = note;
    t.dueAt = dueAt;
    t.done = done;
    t.doneAt = doneAt;
    t.doneChangedAt = doneChangedAt;
    t.doneBy = doneBy;
    t.assignedTo = assignedTo;
    // Undoes the shortcut in from: an absent list and [] both end as an empty vector.
    t.tagIds = tagIds.value_or(std::vector<std::string>{});
    t.position = position;
    t.createdAt = createdAt;
    t.modifiedAt = modifiedAt;
    return t;
}

Object CloudTodoPayload::json() const {
    return fieldsJSON(*this, todoFields);
}

CloudTodoPayload CloudTodoPayload::fromJSON(const nlohmann::json& json) {
    return fromFields<CloudTodoPayload>(Reader(json), todoFields);
}

std::size_t CloudTodoPayload::hashValue() const {
    return fieldsHash(*this, todoFields);
}

// ---- Templates ----

CloudDocTemplatePayload CloudDocTemplatePayload::from(const KBDocTemplate& t) {
    // Positional again: the nested fields stand between citeSources and position, as in the JSON.
    // They are copied with their enum types, while the tone becomes text.
    return {t.name,     t.kind,      t.structure, std::string(rawValue(t.tone)), t.citeSources, t.fields,
            t.position, t.createdAt, t.modifiedAt};
}

KBDocTemplate CloudDocTemplatePayload::materialize(const std::string& id, const std::string& projectId) const {
    KBDocTemplate t;
    t.id = id;
    t.projectId = projectId;
    t.name = name;
    t.kind = kind;
    t.structure = structure;
    // An unknown tone falls back to sachlich, so the template can still be used; reading accepted
    // the text without judging it.
    t.tone = draftToneFromRaw(tone).value_or(DraftTone::sachlich);
    t.citeSources = citeSources;
    t.fields = fields;
    t.position = position;
    t.createdAt = createdAt;
    t.modifiedAt = modifiedAt;
    return t;
}

Object CloudDocTemplatePayload::json() const {
    Object o = Object::object();
    // The three parts are appended in sequence, so "fields" lands between "citeSources" and
    // "position". Writing both tables first would move it to the end.
    writeFields(o, *this, templateLeadingFields);
    Object array = Object::array();
    for (const auto& f : fields) array.push_back(templateFieldJSON(f));
    o["fields"] = std::move(array);
    writeFields(o, *this, templateTrailingFields);
    return o;
}

CloudDocTemplatePayload CloudDocTemplatePayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudDocTemplatePayload p;
    readFields(r, p, templateLeadingFields);
    // The array is required: [] gives a template without fields, but a missing or null key fails
    // the payload.
    p.fields = r.array<KBTemplateField>("fields", templateFieldFromJSON);
    readFields(r, p, templateTrailingFields);
    return p;
}

std::size_t CloudDocTemplatePayload::hashValue() const {
    CloudHasher h;
    // The count goes in before the entries, the same scheme CloudHasher uses for vectors, so the
    // length of the list takes part in the hash.
    hashFields(h, *this, templateLeadingFields).add(fields.size());
    for (const auto& f : fields) addTemplateField(h, f);
    return hashFields(h, *this, templateTrailingFields).value();
}

// ---- Drafts ----

CloudDraftPayload::Abschnitt CloudDraftPayload::Abschnitt::from(const KBDraftSection& s) {
    // Origin and state go out as raw text. The draft id is left out, because the surrounding draft
    // implies it.
    return {s.id,
            s.order,
            s.heading,
            s.text,
            s.sourceIds,
            std::string(rawValue(s.origin)),
            std::string(rawValue(s.state)),
            s.lastGenerated,
            s.modifiedAt};
}

KBDraftSection CloudDraftPayload::Abschnitt::materialize(const std::string& draftId) const {
    KBDraftSection s;
    s.id = id;
    // The payload does not know its draft, so the caller has to pass the id of the draft it
    // belongs to.
    s.draftId = draftId;
    s.order = order;
    s.heading = heading;
    s.text = text;
    s.sourceIds = sourceIds;
    // Unknown words do not fail here: an unknown origin becomes erzeugt and, on the next line, an
    // unknown state becomes leer.
    s.origin = draftOriginFromRaw(origin).value_or(DraftOrigin::erzeugt);
    s.state = draftSectionStateFromRaw(state).value_or(DraftSectionState::leer);
    s.lastGenerated = lastGenerated;
    s.modifiedAt = modifiedAt;
    return s;
}

Object CloudDraftPayload::Abschnitt::json() const {
    return fieldsJSON(*this, sectionFields);
}

CloudDraftPayload::Abschnitt CloudDraftPayload::Abschnitt::fromJSON(const nlohmann::json& json,
                                                                    const std::string& path) {
    // The path carries the position in the list, so a bad order in the third section is reported
    // as "sections[2].order".
    return fromFields<Abschnitt>(Reader(json, path), sectionFields);
}

// Also covers the section's id and its dates, so two sections with the same text but different ids
// usually hash apart.
std::size_t CloudDraftPayload::Abschnitt::hashValue() const {
    return fieldsHash(*this, sectionFields);
}

CloudDraftPayload::Feld CloudDraftPayload::Feld::from(const KBDraftField& f) {
    // Eight values by position, in the same order as the table draftFieldFields lists them.
    return {f.id, f.order, f.name, f.value, std::string(rawValue(f.type)), f.suggested, f.sourceDocId, f.hint};
}

KBDraftField CloudDraftPayload::Feld::materialize(const std::string& draftId) const {
    KBDraftField f;
    f.id = id;
    f.draftId = draftId;
    f.order = order;
    f.name = name;
    f.value = value;
    // As with field definitions, an unknown type name becomes string, while the payload keeps the
    // name it read.
    f.type = kbFieldTypeFromRaw(type).value_or(KBFieldType::string);
    f.suggested = suggested;
    f.sourceDocId = sourceDocId;
    f.hint = hint;
    return f;
}

Object CloudDraftPayload::Feld::json() const {
    return fieldsJSON(*this, draftFieldFields);
}

CloudDraftPayload::Feld CloudDraftPayload::Feld::fromJSON(const nlohmann::json& json, const std::string& path) {
    return fromFields<Feld>(Reader(json, path), draftFieldFields);
}

std::size_t CloudDraftPayload::Feld::hashValue() const {
    return fieldsHash(*this, draftFieldFields);
}

// Joins a draft and its three lists, which arrive separately, into one payload. It does not check
// that the sections and fields belong to this draft.
CloudDraftPayload CloudDraftPayload::from(const KBDraft& draft, const std::vector<KBDraftSection>& sections,
                                          const std::vector<KBDraftField>& fields,
                                          const std::vector<KBChecklistResult>& checklist) {
    CloudDraftPayload p;
    p.title = draft.title;
    p.kind = draft.kind;
    p.templateDocId = draft.templateDocId;
    p.templateId = draft.templateId;
    p.task = draft.task;
    p.tone = std::string(rawValue(draft.tone));
    p.citeSources = draft.citeSources;
    p.pinnedDocIds = draft.pinnedDocIds;
    // There are two wire words; a status other than endgueltig is written as "inArbeit", which
    // mirrors the test in materialize.
    p.status = draft.status == DraftStatus::endgueltig ? "endgueltig" : "inArbeit";
    p.createdAt = draft.createdAt;
    p.modifiedAt = draft.modifiedAt;
    // Sorts a copy, as the caller's list is const. Without sorting, the same draft loaded in
    // another order would give different JSON and another hash.
    auto sortedSections = sections;
    // A stable sort keeps the incoming sequence for equal numbers: sections A, B, C with orders 2,
    // 1, 1 come out as B, C, A.
    std::stable_sort(sortedSections.begin(), sortedSections.end(),
                     [](const KBDraftSection& a, const KBDraftSection& b) { return a.order < b.order; });
    for (const auto& s : sortedSections) p.sections.push_back(Abschnitt::from(s));
    auto sortedFields = fields;
    std::stable_sort(sortedFields.begin(), sortedFields.end(),
                     [](const KBDraftField& a, const KBDraftField& b) { return a.order < b.order; });
    for (const auto& f : sortedFields) p.fields.push_back(Feld::from(f));
    // Checklist results have no order number, so they stay in the sequence given.
    p.checklist = checklist;
    return p;
}

// Returns the draft record alone. Sections and fields are turned into records by their own
// materialize with the same draft id, and the checklist is taken from the payload directly.
KBDraft CloudDraftPayload::materialize(const std::string& id, const std::string& projectId) const {
    KBDraft d;
    d.id = id;
    d.projectId = projectId;
    d.title = title;
    d.kind = kind;
    d.templateDocId = templateDocId;
    d.templateId = templateId;
    d.task = task;
    d.tone = draftToneFromRaw(tone).value_or(DraftTone::sachlich);
    d.citeSources = citeSources;
    d.pinnedDocIds = pinnedDocIds;
    // Only the exact word counts as final; other text gives inArbeit, so an unknown status leaves
    // the draft open.
    d.status = status == "endgueltig" ? DraftStatus::endgueltig : DraftStatus::inArbeit;
    d.createdAt = createdAt;
    d.modifiedAt = modifiedAt;
    return d;
}

Object CloudDraftPayload::json() const {
    Object o = Object::object();
    writeFields(o, *this, draftFields);
    Object sectionArray = Object::array();
    for (const auto& s : sections) sectionArray.push_back(s.json());
    // The three lists are written even when empty, as [], because fromJSON requires their keys.
    o["sections"] = std::move(sectionArray);
    Object fieldArray = Object::array();
    for (const auto& f : fields) fieldArray.push_back(f.json());
    o["fields"] = std::move(fieldArray);
    Object checklistArray = Object::array();
    for (const auto& c : checklist) checklistArray.push_back(checklistResultJSON(c));
    o["checklist"] = std::move(checklistArray);
    return o;
}

CloudDraftPayload CloudDraftPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudDraftPayload p;
    readFields(r, p, draftFields);
    // Elements are read in array order and not sorted again. One bad element in any of the three
    // lists fails the whole draft, with its index in the error path.
    p.sections = r.array<Abschnitt>("sections", Abschnitt::fromJSON);
    p.fields = r.array<Feld>("fields", Feld::fromJSON);
    p.checklist = r.array<KBChecklistResult>("checklist", checklistResultFromJSON);
    return p;
}

std::size_t CloudDraftPayload::hashValue() const {
    CloudHasher h;
    // Sections and fields go through the vector overload, which mixes the count and then each
    // element by std::hash. The checklist has its count added here and its entries by
    // addChecklistResult below.
    hashFields(h, *this, draftFields).add(sections).add(fields).add(checklist.size());
    for (const auto& c : checklist) addChecklistResult(h, c);
    return h.value();
}

}  // namespace kelvane
