/*
 * Turns drafts and deadlines into compact JSON text for a package and rebuilds them from such
 * text. The writers store enum values as raw strings and dates through isoFormatter. The readers
 * parse without exceptions, check the type behind every key they use and replace unusable values
 * with defaults, so little can reject a whole object: a draft needs a title, a deadline a known
 * kind and a readable date. Ids are not carried; the readers make new ones or take the owner's id
 * from the caller.
 */
#include "Kelvane/packages/PackageRecords.h"

#include "Kelvane/packages/Manifest.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace kelvane::ProjectArchive {

namespace {

using Json = nlohmann::json;

// Indent -1 puts everything on one line. The replace handler turns invalid UTF-8 into the
// replacement character; the default handler would throw, and one broken byte in a stored text
// would end the export.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A missing key and a value of another type look the same to the caller: both {} and {"title": 5}
// give nothing for "title".
std::optional<std::string> text(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The fallback covers a missing or non-string value only; an empty string in the object is
// returned as it is.
std::string textOr(const Json& o, const char* key, std::string fallback = {}) {
    return text(o, key).value_or(std::move(fallback));
}

// Only a JSON true counts; 1 and "true" both read as false.
bool flag(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

// A number written with a fraction is no integer to the library, so 3.0 gives nothing, just like
// "3".
std::optional<std::int64_t> whole(const Json& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// The fallback applies both to a missing text and to one that isoFormatter cannot read.
Date dateOr(const Json& o, const char* key, Date fallback) {
    if (const auto t = text(o, key))
        if (const auto d = isoFormatter::date(*t)) return *d;
    return fallback;
}

}  // namespace

std::string draftJSON(const CarriedDraft& carried) {
    const KBDraft& d = carried.draft;
    Json sections = Json::array();
    for (const auto& s : carried.sections) {
        // The order number is not written. The array position stands for it, so the sections must
        // already be in order here; the same holds for the facts.
        Json o{{"heading", s.heading},
               {"text", s.text},
               {"origin", std::string(rawValue(s.origin))},
               {"state", std::string(rawValue(s.state))}};
        if (s.lastGenerated) o["lastGenerated"] = *s.lastGenerated;
        sections.push_back(std::move(o));
    }
    Json facts = Json::array();
    for (const auto& f : carried.facts) {
        Json o{
            {"name", f.name}, {"value", f.value}, {"type", std::string(rawValue(f.type))}, {"suggested", f.suggested}};
        if (f.hint) o["hint"] = *f.hint;
        facts.push_back(std::move(o));
    }
    Json o{{"title", d.title},
           {"kind", d.kind},
           {"task", d.task},
           {"tone", std::string(rawValue(d.tone))},
           {"citeSources", d.citeSources},
           {"status", std::string(rawValue(d.status))},
           {"createdAt", isoFormatter::string(d.createdAt)},
           {"modifiedAt", isoFormatter::string(d.modifiedAt)},
           {"sections", std::move(sections)},
           {"facts", std::move(facts)}};
    // Optional values are left out when unset, not written as null.
    if (carried.templateName) o["template"] = *carried.templateName;
    return compact(o);
}

std::optional<CarriedDraft> draftFromJSON(const std::string& json, const std::string& projectId) {
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next check catches syntax errors too.
    const Json o = Json::parse(json, nullptr, false);
    if (!o.is_object() || !text(o, "title")) return std::nullopt;
    const Date now = std::chrono::system_clock::now();
    CarriedDraft out;
    KBDraft& d = out.draft;
    // The id has to exist before the loops below, which write it into each section and fact as
    // draftId.
    d.id = KnowledgeBaseStore::makeUUID();
    d.projectId = projectId;
    d.title = *text(o, "title");
    d.kind = textOr(o, "kind");
    d.task = textOr(o, "task");
    // A tone that is missing or not recognised does not reject the draft; status, origin, state
    // and fact type are handled the same way.
    d.tone = draftToneFromRaw(textOr(o, "tone")).value_or(DraftTone::sachlich);
    d.citeSources = flag(o, "citeSources");
    d.status = draftStatusFromRaw(textOr(o, "status")).value_or(DraftStatus::inArbeit);
    d.createdAt = dateOr(o, "createdAt", now);
    // Read after createdAt, which is its fallback: with neither date in the text, both get the
    // same `now`.
    d.modifiedAt = dateOr(o, "modifiedAt", d.createdAt);
    out.templateName = text(o, "template");
    std::int64_t order = 0;
    if (const auto it = o.find("sections"); it != o.end() && it->is_array())
        for (const auto& s : *it) {
            if (!s.is_object()) continue;
            KBDraftSection section;
            section.id = KnowledgeBaseStore::makeUUID();
            section.draftId = d.id;
            // Counted only for accepted entries, so skipped ones leave no gap: object, 7, object
            // gives orders 0 and 1.
            section.order = order++;
            section.heading = textOr(s, "heading");
            section.text = textOr(s, "text");
            section.origin = draftOriginFromRaw(textOr(s, "origin")).value_or(DraftOrigin::vonHand);
            section.state = draftSectionStateFromRaw(textOr(s, "state")).value_or(DraftSectionState::fertig);
            // A section left running when it was packed is not running here.
            if (section.state == DraftSectionState::laeuft) section.state = DraftSectionState::fertig;
            section.lastGenerated = text(s, "lastGenerated");
            // A section's own modification date is not in the text, so it takes the draft's.
            section.modifiedAt = d.modifiedAt;
            out.sections.push_back(std::move(section));
        }
    // Facts are numbered on their own, again from 0.
    order = 0;
    if (const auto it = o.find("facts"); it != o.end() && it->is_array())
        for (const auto& f : *it) {
            // A fact without a name is dropped alone; the rest of the draft still loads.
            if (!f.is_object() || !text(f, "name")) continue;
            KBDraftField fact;
            fact.id = KnowledgeBaseStore::makeUUID();
            fact.draftId = d.id;
            fact.order = order++;
            fact.name = *text(f, "name");
            fact.value = textOr(f, "value");
            fact.type = kbFieldTypeFromRaw(textOr(f, "type")).value_or(KBFieldType::string);
            fact.suggested = flag(f, "suggested");
            fact.hint = text(f, "hint");
            out.facts.push_back(std::move(fact));
        }
    return out;
}

std::string deadlineJSON(const KBDeadline& deadline) {
    Json o{{"kind", std::string(rawValue(deadline.kind))},
           {"date", isoFormatter::string(deadline.date)},
           {"leadDays", deadline.leadDays}};
    if (deadline.recurrence)
        if (const auto r = deadline.recurrence->jsonString()) {
            // The stored recurrence is already JSON text. Parsing it nests it as an object instead
            // of an escaped string, which deadlineFromJSON would ignore.
            Json value = Json::parse(*r, nullptr, false);
            if (value.is_object()) o["recurrence"] = std::move(value);
        }
    return compact(o);
}

std::optional<KBDeadline> deadlineFromJSON(const std::string& json, const std::string& docId) {
    const Json o = Json::parse(json, nullptr, false);
    if (!o.is_object()) return std::nullopt;
    const auto kind = kbDeadlineKindFromRaw(textOr(o, "kind"));
    const auto date = text(o, "date") ? isoFormatter::date(*text(o, "date")) : std::nullopt;
    if (!kind || !date) return std::nullopt;
    KBDeadline d;
    d.docId = docId;
    d.kind = *kind;
    d.date = *date;
    // A missing or non-integer value means 0 days and does not reject the deadline.
    d.leadDays = whole(o, "leadDays").value_or(0);
    if (const auto it = o.find("recurrence"); it != o.end() && it->is_object())
        d.recurrence = KBRecurrence::fromJSONValue(*it);
    return d;
}

}  // namespace kelvane::ProjectArchive
