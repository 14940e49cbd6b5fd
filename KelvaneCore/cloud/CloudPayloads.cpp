#include "KelvaneCore/cloud/CloudPayloads.h"

#include <algorithm>

namespace kelvane {

using CloudJSON::Object;
using CloudJSON::Reader;
using Case = CloudCodingError::Case;

namespace {

// ---- Nested records with their own JSON form ----

Object templateFieldJSON(const KBTemplateField& field) {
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
    Reader r(json, path);
    KBTemplateField field;
    field.name = r.string("name");
    const auto type = kbFieldTypeFromRaw(r.string("type"));
    if (!type) r.fail(Case::dataCorrupted, "type");
    field.type = *type;
    field.hint = r.optionalString("hint");
    field.question = r.optionalString("question");
    field.defaultAnswer = r.optionalString("defaultAnswer");
    return field;
}

std::string_view outcomeRaw(KBChecklistResult::Outcome outcome) {
    switch (outcome) {
        case KBChecklistResult::Outcome::passed: return "passed";
        case KBChecklistResult::Outcome::failed: return "failed";
        case KBChecklistResult::Outcome::unknown: return "unknown";
    }
    return "unknown";
}

Object checklistResultJSON(const KBChecklistResult& result) {
    Object o = Object::object();
    o["id"] = result.id;
    o["text"] = result.text;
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
    const std::string outcome = r.string("outcome");
    if (outcome == "passed") {
        result.outcome = KBChecklistResult::Outcome::passed;
    } else if (outcome == "failed") {
        result.outcome = KBChecklistResult::Outcome::failed;
    } else if (outcome == "unknown") {
        result.outcome = KBChecklistResult::Outcome::unknown;
    } else {
        r.fail(Case::dataCorrupted, "outcome");
    }
    result.note = r.optionalString("note");
    result.mechanical = r.boolean("mechanical");
    result.checkedAt = r.date("checkedAt");
    return result;
}

void addTemplateField(CloudHasher& h, const KBTemplateField& f) {
    h.add(f.name).add(static_cast<int>(f.type)).add(f.hint).add(f.question).add(f.defaultAnswer);
}

void addChecklistResult(CloudHasher& h, const KBChecklistResult& c) {
    h.add(c.id).add(c.text).add(static_cast<int>(c.outcome)).add(c.note).add(c.mechanical).add(c.checkedAt);
}

Object sourcesJSON(const std::vector<RAGSource>& sources) {
    return Object::parse(RAGSource::encodeList(sources));
}

// The sources by their own rules; a broken element fails the whole message.
std::vector<RAGSource> sourcesFromJSON(const Reader& r, const char* key) {
    const auto& value = r.required(key);
    if (!value.is_array()) r.fail(Case::typeMismatch, key);
    try {
        return RAGSource::decodeList(value.dump());
    } catch (const std::exception&) {
        r.fail(Case::dataCorrupted, key);
    }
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

CloudDeadlinePayload::CloudDeadlinePayload(const KBDeadline& d)
    : CloudDeadlinePayload(d.kind == KBDeadline::Kind::reminder ? "reminder" : "event", d.date, d.leadDays,
                           d.ekIdentifier, d.calendarTitle, d.recurrence) {}

KBDeadline CloudDeadlinePayload::deadline(const std::string& docId) const {
    KBDeadline d;
    d.docId = docId;
    d.kind = kind == "reminder" ? KBDeadline::Kind::reminder : KBDeadline::Kind::event;
    d.date = date;
    d.leadDays = leadDays;
    d.ekIdentifier = ekIdentifier;
    d.calendarTitle = calendarTitle;
    d.recurrence = recurrence;
    return d;
}

Object CloudDeadlinePayload::json() const {
    Object o = Object::object();
    o["kind"] = kind;
    o["date"] = CloudJSON::date(date);
    o["leadDays"] = leadDays;
    CloudJSON::putOptional(o, "ekIdentifier", ekIdentifier);
    CloudJSON::putOptional(o, "calendarTitle", calendarTitle);
    if (recurrence) {
        const auto text = recurrence->jsonString();
        if (!text) throw CloudCodingError(Case::invalidValue, "recurrence");
        o["recurrence"] = Object::parse(*text);
    }
    return o;
}

CloudDeadlinePayload CloudDeadlinePayload::fromJSON(const nlohmann::json& json, const std::string& path) {
    Reader r(json, path);
    CloudDeadlinePayload p(r.string("kind"), r.date("date"), r.integer("leadDays"), r.optionalString("ekIdentifier"),
                           r.optionalString("calendarTitle"));
    if (const auto* value = r.optional("recurrence")) {
        if (!value->is_object()) r.fail(Case::typeMismatch, "recurrence");
        p.recurrence = KBRecurrence::fromJSONValue(*value);
        if (!p.recurrence) r.fail(Case::dataCorrupted, "recurrence");
    }
    return p;
}

std::size_t CloudDeadlinePayload::hashValue() const {
    return CloudHasher().add(kind).add(date).add(leadDays).add(ekIdentifier).add(calendarTitle).add(recurrence).value();
}

// ---- Documents ----

Object CloudDocumentPayload::json() const {
    Object o = Object::object();
    o["filename"] = filename;
    o["type"] = type;
    CloudJSON::putOptional(o, "kind", kind);
    o["pageCount"] = pageCount;
    o["byteSize"] = byteSize;
    o["status"] = status;
    o["extractedText"] = extractedText;
    CloudJSON::putOptional(o, "pageTexts", pageTexts, CloudJSON::strings);
    CloudJSON::putOptional(o, "contentHash", contentHash);
    o["tagIds"] = CloudJSON::strings(tagIds);
    CloudJSON::putOptional(o, "note", note);
    if (deadline) o["deadline"] = deadline->json();
    CloudJSON::putOptional(o, "creatorName", creatorName);
    CloudJSON::putOptional(o, "sourceURL", sourceURL);
    CloudJSON::putOptional(o, "folderId", folderId);
    CloudJSON::putOptional(o, "summary", summary);
    if (autoAttributes) {
        Object outer = Object::array();
        for (const auto& inner : *autoAttributes) outer.push_back(CloudJSON::strings(inner));
        o["autoAttributes"] = std::move(outer);
    }
    if (fieldValues) {
        Object map = Object::object();
        for (const auto& [k, v] : *fieldValues) map[k] = v;
        o["fieldValues"] = std::move(map);
    }
    CloudJSON::putOptional(o, "fileRevision", fileRevision, [](std::int64_t v) { return Object(v); });
    CloudJSON::putOptional(o, "activeVersionId", activeVersionId);
    if (rows) {
        Object array = Object::array();
        for (const auto& row : *rows) {
            // The row's own form, keys in field order.
            Object r = Object::object();
            Object values = Object::object();
            for (const auto& [k, v] : row.values) values[k] = v;
            r["values"] = std::move(values);
            r["checkFailed"] = row.checkFailed;
            CloudJSON::putOptional(r, "computedField", row.computedField);
            array.push_back(std::move(r));
        }
        o["rows"] = std::move(array);
    }
    CloudJSON::putOptional(o, "beleg", beleg);
    return o;
}

CloudDocumentPayload CloudDocumentPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudDocumentPayload p;
    p.filename = r.string("filename");
    p.type = r.string("type");
    p.kind = r.optionalString("kind");
    p.pageCount = r.integer("pageCount");
    p.byteSize = r.integer("byteSize");
    p.status = r.string("status");
    p.extractedText = r.string("extractedText");
    p.pageTexts = r.optionalStrings("pageTexts");
    p.contentHash = r.optionalString("contentHash");
    p.tagIds = r.strings("tagIds");
    p.note = r.optionalString("note");
    if (const auto* value = r.optional("deadline")) p.deadline = CloudDeadlinePayload::fromJSON(*value, "deadline");
    p.creatorName = r.optionalString("creatorName");
    p.sourceURL = r.optionalString("sourceURL");
    p.folderId = r.optionalString("folderId");
    p.summary = r.optionalString("summary");
    p.autoAttributes = r.optionalArray<std::vector<std::string>>(
        "autoAttributes", [](const nlohmann::json& inner, const std::string& path) {
            if (inner.is_null()) throw CloudCodingError(Case::valueNotFound, path);
            if (!inner.is_array()) throw CloudCodingError(Case::typeMismatch, path);
            std::vector<std::string> out;
            for (std::size_t i = 0; i < inner.size(); ++i)
                out.push_back(CloudJSON::stringElement(inner[i], path + "[" + std::to_string(i) + "]"));
            return out;
        });
    if (const auto* value = r.optional("fieldValues")) {
        if (!value->is_object()) r.fail(Case::typeMismatch, "fieldValues");
        std::map<std::string, std::string> map;
        for (const auto& [k, v] : value->items()) map[k] = CloudJSON::stringElement(v, "fieldValues." + k);
        p.fieldValues = std::move(map);
    }
    p.fileRevision = r.optionalInteger("fileRevision");
    p.activeVersionId = r.optionalString("activeVersionId");
    p.rows = r.optionalArray<KBDocumentRow>("rows", [](const nlohmann::json& element, const std::string& path) {
        if (element.is_null()) throw CloudCodingError(Case::valueNotFound, path);
        if (!element.is_object()) throw CloudCodingError(Case::typeMismatch, path);
        auto row = KBDocumentRow::fromJSON(element);
        if (!row) throw CloudCodingError(Case::dataCorrupted, path);
        return std::move(*row);
    });
    p.beleg = r.optionalString("beleg");
    return p;
}

// ---- Versions ----

Object CloudVersionPayload::json() const {
    Object o = Object::object();
    o["docId"] = docId;
    o["createdAt"] = CloudJSON::date(createdAt);
    o["byteSize"] = byteSize;
    CloudJSON::putOptional(o, "contentHash", contentHash);
    CloudJSON::putOptional(o, "comment", comment);
    CloudJSON::putOptional(o, "storedExt", storedExt);
    CloudJSON::putOptional(o, "isActive", isActive, [](bool v) { return Object(v); });
    return o;
}

CloudVersionPayload CloudVersionPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudVersionPayload p;
    p.docId = r.string("docId");
    p.createdAt = r.date("createdAt");
    p.byteSize = r.integer("byteSize");
    p.contentHash = r.optionalString("contentHash");
    p.comment = r.optionalString("comment");
    p.storedExt = r.optionalString("storedExt");
    p.isActive = r.optionalBoolean("isActive");
    return p;
}

// ---- Chats ----

Object CloudSessionPayload::json() const {
    Object o = Object::object();
    o["title"] = title;
    o["createdAt"] = CloudJSON::date(createdAt);
    o["updatedAt"] = CloudJSON::date(updatedAt);
    CloudJSON::putOptional(o, "smartSearchId", smartSearchId);
    return o;
}

CloudSessionPayload CloudSessionPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    return {r.string("title"), r.date("createdAt"), r.date("updatedAt"), r.optionalString("smartSearchId")};
}

Object CloudAttachmentPayload::json() const {
    Object o = Object::object();
    o["docId"] = docId;
    o["projectId"] = projectId;
    o["name"] = name;
    return o;
}

CloudAttachmentPayload CloudAttachmentPayload::fromJSON(const nlohmann::json& json, const std::string& path) {
    Reader r(json, path);
    return {r.string("docId"), r.string("projectId"), r.string("name")};
}

Object CloudMessagePayload::json() const {
    Object o = Object::object();
    o["sessionId"] = sessionId;
    o["role"] = role;
    o["text"] = text;
    o["sources"] = sourcesJSON(sources);
    o["createdAt"] = CloudJSON::date(createdAt);
    CloudJSON::putOptional(o, "device", device);
    if (attachment) o["attachment"] = attachment->json();
    return o;
}

CloudMessagePayload CloudMessagePayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudMessagePayload p;
    p.sessionId = r.string("sessionId");
    p.role = r.string("role");
    p.text = r.string("text");
    p.sources = sourcesFromJSON(r, "sources");
    p.createdAt = r.date("createdAt");
    p.device = r.optionalString("device");
    if (const auto* value = r.optional("attachment"))
        p.attachment = CloudAttachmentPayload::fromJSON(*value, "attachment");
    return p;
}

// ---- Stores and folders ----

CloudProjectPayload CloudProjectPayload::from(const KBProject& project) {
    return {project.name, project.icon, project.colorHex, project.customIconData, project.versionDefault};
}

Object CloudProjectPayload::json() const {
    Object o = Object::object();
    o["name"] = name;
    CloudJSON::putOptional(o, "icon", icon);
    CloudJSON::putOptional(o, "colorHex", colorHex);
    CloudJSON::putOptional(o, "customIcon", customIcon, CloudJSON::bytes);
    CloudJSON::putOptional(o, "versionDefault", versionDefault);
    return o;
}

CloudProjectPayload CloudProjectPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    return {r.string("name"), r.optionalString("icon"), r.optionalString("colorHex"), r.optionalBytes("customIcon"),
            r.optionalString("versionDefault")};
}

std::size_t CloudProjectPayload::hashValue() const {
    return CloudHasher().add(name).add(icon).add(colorHex).add(customIcon).add(versionDefault).value();
}

CloudFolderPayload CloudFolderPayload::from(const KBFolder& f) {
    return {f.parentId, f.name, f.createdAt, f.icon, f.colorHex, f.tagIds, f.notes};
}

KBFolder CloudFolderPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, parentId, name, createdAt, icon, colorHex, tagIds, notes};
}

Object CloudFolderPayload::json() const {
    Object o = Object::object();
    CloudJSON::putOptional(o, "parentId", parentId);
    o["name"] = name;
    o["createdAt"] = CloudJSON::date(createdAt);
    CloudJSON::putOptional(o, "icon", icon);
    CloudJSON::putOptional(o, "colorHex", colorHex);
    o["tagIds"] = CloudJSON::strings(tagIds);
    CloudJSON::putOptional(o, "notes", notes);
    return o;
}

CloudFolderPayload CloudFolderPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudFolderPayload p;
    p.parentId = r.optionalString("parentId");
    p.name = r.string("name");
    p.createdAt = r.date("createdAt");
    p.icon = r.optionalString("icon");
    p.colorHex = r.optionalString("colorHex");
    p.tagIds = r.strings("tagIds");
    p.notes = r.optionalString("notes");
    return p;
}

std::size_t CloudFolderPayload::hashValue() const {
    return CloudHasher().add(parentId).add(name).add(createdAt).add(icon).add(colorHex).add(tagIds).add(notes).value();
}

// ---- Smart searches and field definitions ----

CloudSmartSearchPayload CloudSmartSearchPayload::from(const KBSmartSearch& s) {
    return {s.name, s.query, s.createdAt, s.colorHex};
}

KBSmartSearch CloudSmartSearchPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, name, query, createdAt, colorHex};
}

Object CloudSmartSearchPayload::json() const {
    Object o = Object::object();
    o["name"] = name;
    o["query"] = query;
    o["createdAt"] = CloudJSON::date(createdAt);
    CloudJSON::putOptional(o, "colorHex", colorHex);
    return o;
}

CloudSmartSearchPayload CloudSmartSearchPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudSmartSearchPayload p;
    p.name = r.string("name");
    p.query = r.string("query");
    p.createdAt = r.date("createdAt");
    p.colorHex = r.optionalString("colorHex");
    return p;
}

std::size_t CloudSmartSearchPayload::hashValue() const {
    return CloudHasher().add(name).add(query).add(createdAt).add(colorHex).value();
}

CloudFieldDefPayload CloudFieldDefPayload::from(const KBFieldDef& f) {
    return {f.name, std::string(rawValue(f.type)), f.position};
}

KBFieldDef CloudFieldDefPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, name, kbFieldTypeFromRaw(type).value_or(KBFieldType::string), position};
}

Object CloudFieldDefPayload::json() const {
    Object o = Object::object();
    o["name"] = name;
    o["type"] = type;
    o["position"] = position;
    return o;
}

CloudFieldDefPayload CloudFieldDefPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudFieldDefPayload p;
    p.name = r.string("name");
    p.type = r.string("type");
    p.position = r.integer("position");
    return p;
}

std::size_t CloudFieldDefPayload::hashValue() const {
    return CloudHasher().add(name).add(type).add(position).value();
}

// ---- To-do lists and to-dos ----

CloudTodoListPayload CloudTodoListPayload::from(const KBTodoList& l) {
    return {l.name, l.position, l.createdAt};
}

KBTodoList CloudTodoListPayload::materialize(const std::string& id, const std::string& projectId) const {
    return {id, projectId, name, position, createdAt};
}

Object CloudTodoListPayload::json() const {
    Object o = Object::object();
    o["name"] = name;
    o["position"] = position;
    o["createdAt"] = CloudJSON::date(createdAt);
    return o;
}

CloudTodoListPayload CloudTodoListPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudTodoListPayload p;
    p.name = r.string("name");
    p.position = r.integer("position");
    p.createdAt = r.date("createdAt");
    return p;
}

std::size_t CloudTodoListPayload::hashValue() const {
    return CloudHasher().add(name).add(position).add(createdAt).value();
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
    if (!t.tagIds.empty()) p.tagIds = t.tagIds;
    p.position = t.position;
    p.createdAt = t.createdAt;
    p.modifiedAt = t.modifiedAt;
    return p;
}

KBTodo CloudTodoPayload::materialize(const std::string& id, const std::string& projectId) const {
    KBTodo t;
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
    t.tagIds = tagIds.value_or(std::vector<std::string>{});
    t.position = position;
    t.createdAt = createdAt;
    t.modifiedAt = modifiedAt;
    return t;
}

Object CloudTodoPayload::json() const {
    Object o = Object::object();
    o["listId"] = listId;
    o["title"] = title;
    CloudJSON::putOptional(o, "note", note);
    CloudJSON::putOptional(o, "dueAt", dueAt, CloudJSON::date);
    o["done"] = done;
    CloudJSON::putOptional(o, "doneAt", doneAt, CloudJSON::date);
    CloudJSON::putOptional(o, "doneBy", doneBy);
    CloudJSON::putOptional(o, "doneChangedAt", doneChangedAt, CloudJSON::date);
    CloudJSON::putOptional(o, "assignedTo", assignedTo);
    CloudJSON::putOptional(o, "tagIds", tagIds, CloudJSON::strings);
    o["position"] = position;
    o["createdAt"] = CloudJSON::date(createdAt);
    o["modifiedAt"] = CloudJSON::date(modifiedAt);
    return o;
}

CloudTodoPayload CloudTodoPayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudTodoPayload p;
    p.listId = r.string("listId");
    p.title = r.string("title");
    p.note = r.optionalString("note");
    p.dueAt = r.optionalDate("dueAt");
    p.done = r.boolean("done");
    p.doneAt = r.optionalDate("doneAt");
    p.doneBy = r.optionalString("doneBy");
    p.doneChangedAt = r.optionalDate("doneChangedAt");
    p.assignedTo = r.optionalString("assignedTo");
    p.tagIds = r.optionalStrings("tagIds");
    p.position = r.integer("position");
    p.createdAt = r.date("createdAt");
    p.modifiedAt = r.date("modifiedAt");
    return p;
}

std::size_t CloudTodoPayload::hashValue() const {
    return CloudHasher()
        .add(listId)
        .add(title)
        .add(note)
        .add(dueAt)
        .add(done)
        .add(doneAt)
        .add(doneBy)
        .add(doneChangedAt)
        .add(assignedTo)
        .add(tagIds)
        .add(position)
        .add(createdAt)
        .add(modifiedAt)
        .value();
}

// ---- Templates ----

CloudDocTemplatePayload CloudDocTemplatePayload::from(const KBDocTemplate& t) {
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
    o["name"] = name;
    o["kind"] = kind;
    o["structure"] = structure;
    o["tone"] = tone;
    o["citeSources"] = citeSources;
    Object array = Object::array();
    for (const auto& f : fields) array.push_back(templateFieldJSON(f));
    o["fields"] = std::move(array);
    o["position"] = position;
    o["createdAt"] = CloudJSON::date(createdAt);
    o["modifiedAt"] = CloudJSON::date(modifiedAt);
    return o;
}

CloudDocTemplatePayload CloudDocTemplatePayload::fromJSON(const nlohmann::json& json) {
    Reader r(json);
    CloudDocTemplatePayload p;
    p.name = r.string("name");
    p.kind = r.string("kind");
    p.structure = r.string("structure");
    p.tone = r.string("tone");
    p.citeSources = r.boolean("citeSources");
    p.fields = r.array<KBTemplateField>("fields", templateFieldFromJSON);
    p.position = r.integer("position");
    p.createdAt = r.date("createdAt");
    p.modifiedAt = r.date("modifiedAt");
    return p;
}

std::size_t CloudDocTemplatePayload::hashValue() const {
    CloudHasher h;
    h.add(name).add(kind).add(structure).add(tone).add(citeSources).add(fields.size());
    for (const auto& f : fields) addTemplateField(h, f);
    return h.add(position).add(createdAt).add(modifiedAt).value();
}

// ---- Drafts ----

CloudDraftPayload::Abschnitt CloudDraftPayload::Abschnitt::from(const KBDraftSection& s) {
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
    s.draftId = draftId;
    s.order = order;
    s.heading = heading;
    s.text = text;
    s.sourceIds = sourceIds;
    s.origin = draftOriginFromRaw(origin).value_or(DraftOrigin::erzeugt);
    s.state = draftSectionStateFromRaw(state).value_or(DraftSectionState::leer);
    s.lastGenerated = lastGenerated;
    s.modifiedAt = modifiedAt;
    return s;
}

Object CloudDraftPayload::Abschnitt::json() const {
    Object o = Object::object();
    o["id"] = id;
    o["order"] = order;
    o["heading"] = heading;
    o["text"] = text;
    o["sourceIds"] = CloudJSON::strings(sourceIds);
    o["origin"] = origin;
    o["state"] = state;
    CloudJSON::putOptional(o, "lastGenerated", lastGenerated);
    o["modifiedAt"] = CloudJSON::date(modifiedAt);
    return o;
}

CloudDraftPayload::Abschnitt CloudDraftPayload::Abschnitt::fromJSON(const nlohmann::json& json,
                                                                    const std::string& path) {
    Reader r(json, path);
    Abschnitt a;
    a.id = r.string("id");
    a.order = r.integer("order");
    a.heading = r.string("heading");
    a.text = r.string("text");
    a.sourceIds = r.strings("sourceIds");
    a.origin = r.string("origin");
    a.state = r.string("state");
    a.lastGenerated = r.optionalString("lastGenerated");
    a.modifiedAt = r.date("modifiedAt");
    return a;
}

std::size_t CloudDraftPayload::Abschnitt::hashValue() const {
    return CloudHasher()
        .add(id)
        .add(order)
        .add(heading)
        .add(text)
        .add(sourceIds)
        .add(origin)
        .add(state)
        .add(lastGenerated)
        .add(modifiedAt)
        .value();
}

CloudDraftPayload::Feld CloudDraftPayload::Feld::from(const KBDraftField& f) {
    return {f.id, f.order, f.name, f.value, std::string(rawValue(f.type)), f.suggested, f.sourceDocId, f.hint};
}

KBDraftField CloudDraftPayload::Feld::materialize(const std::string& draftId) const {
    KBDraftField f;
    f.id = id;
    f.draftId = draftId;
    f.order = order;
    f.name = name;
    f.value = value;
    f.type = kbFieldTypeFromRaw(type).value_or(KBFieldType::string);
    f.suggested = suggested;
    f.sourceDocId = sourceDocId;
    f.hint = hint;
    return f;
}

Object CloudDraftPayload::Feld::json() const {
    Object o = Object::object();
    o["id"] = id;
    o["order"] = order;
    o["name"] = name;
    o["value"] = value;
    o["type"] = type;
    o["suggested"] = suggested;
    CloudJSON::putOptional(o, "sourceDocId", sourceDocId);
    CloudJSON::putOptional(o, "hint", hint);
    return o;
}

CloudDraftPayload::Feld CloudDraftPayload::Feld::fromJSON(const nlohmann::json& json, const std::string& path) {
    Reader r(json, path);
    Feld f;
    f.id = r.string("id");
    f.order = r.integer("order");
    f.name = r.string("name");
    f.value = r.string("value");
    f.type = r.string("type");
    f.suggested = r.boolean("suggested");
    f.sourceDocId = r.optionalString("sourceDocId");
    f.hint = r.optionalString("hint");
    return f;
}

std::size_t CloudDraftPayload::Feld::hashValue() const {
    return CloudHasher()
        .add(id)
        .add(order)
        .add(name)
        .add(value)
        .add(type)
        .add(suggested)
        .add(sourceDocId)
        .add(hint)
        .value();
}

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
    p.status = draft.status == DraftStatus::endgueltig ? "endgueltig" : "inArbeit";
    p.createdAt = draft.createdAt;
    p.modifiedAt = draft.modifiedAt;
    auto sortedSections = sections;
    std::stable_sort(sortedSections.begin(), sortedSections.end(),
                     [](const KBDraftSection& a, const KBDraftSection& b) { return a.order < b.order; });
    for (const auto& s : sortedSections) p.sections.push_back(Abschnitt::from(s));
    auto sortedFields = fields;
    std::stable_sort(sortedFields.begin(), sortedFields.end(),
                     [](const KBDraftField& a, const KBDraftField& b) { return a.order < b.order; });
    for (const auto& f : sortedFields) p.fields.push_back(Feld::from(f));
    p.checklist = checklist;
    return p;
}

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
    d.status = status == "endgueltig" ? DraftStatus::endgueltig : DraftStatus::inArbeit;
    d.createdAt = createdAt;
    d.modifiedAt = modifiedAt;
    return d;
}

Object CloudDraftPayload::json() const {
    Object o = Object::object();
    o["title"] = title;
    o["kind"] = kind;
    CloudJSON::putOptional(o, "templateDocId", templateDocId);
    CloudJSON::putOptional(o, "templateId", templateId);
    o["task"] = task;
    o["tone"] = tone;
    o["citeSources"] = citeSources;
    o["pinnedDocIds"] = CloudJSON::strings(pinnedDocIds);
    o["status"] = status;
    o["createdAt"] = CloudJSON::date(createdAt);
    o["modifiedAt"] = CloudJSON::date(modifiedAt);
    Object sectionArray = Object::array();
    for (const auto& s : sections) sectionArray.push_back(s.json());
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
    p.title = r.string("title");
    p.kind = r.string("kind");
    p.templateDocId = r.optionalString("templateDocId");
    p.templateId = r.optionalString("templateId");
    p.task = r.string("task");
    p.tone = r.string("tone");
    p.citeSources = r.boolean("citeSources");
    p.pinnedDocIds = r.strings("pinnedDocIds");
    p.status = r.string("status");
    p.createdAt = r.date("createdAt");
    p.modifiedAt = r.date("modifiedAt");
    p.sections = r.array<Abschnitt>("sections", Abschnitt::fromJSON);
    p.fields = r.array<Feld>("fields", Feld::fromJSON);
    p.checklist = r.array<KBChecklistResult>("checklist", checklistResultFromJSON);
    return p;
}

std::size_t CloudDraftPayload::hashValue() const {
    CloudHasher h;
    h.add(title)
        .add(kind)
        .add(templateDocId)
        .add(templateId)
        .add(task)
        .add(tone)
        .add(citeSources)
        .add(pinnedDocIds)
        .add(status)
        .add(createdAt)
        .add(modifiedAt)
        .add(sections)
        .add(fields)
        .add(checklist.size());
    for (const auto& c : checklist) addChecklistResult(h, c);
    return h.value();
}

}  // namespace kelvane
