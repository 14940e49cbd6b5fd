// The JSON of every payload kind by one rule set, the conversions to and from the
// database records, and equality where a payload has it.
#include "KelvaneCore/cloud/CloudPayloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kelvane {
namespace {

// 978307200 is the Unix time of 1 January 2001 UTC, so the argument is the same number the payload
// JSON carries for a date. at(0) is that midnight, and at(1.5) belongs to a "createdAt" of 1.5.
// Fractions are kept.
Date at(double secondsSince2001) {
    return dateFromSeconds(978307200.0 + secondsSince2001);
}

// What a payload type makes of a JSON text: its JSON written again, or nothing when it does not decode.
template <typename Payload>
std::optional<std::string> rewritten(const std::string& json) {
    // Parsing, decoding and writing all sit inside the try, so a CloudCodingError from any of the
    // three counts as "does not decode". Another exception type would leave the function and fail
    // the test that called it.
    try {
        return CloudJSON::text(Payload::fromJSON(CloudJSON::parse(json)).json());
    } catch (const CloudCodingError&) {
        // An empty optional cannot be mistaken for a payload that was written as empty text, so a
        // case that expects a refusal fails if the payload decodes after all.
        return std::nullopt;
    }
}

// Holds exactly the seven keys a document needs, with the slash unescaped as JSON allows. The
// closing brace must stay the last character, because withDocument cuts it off to append more
// keys.
const std::string minimalDocument =
    R"({"filename":"a/b.pdf","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[]})";
// Differs from minimalDocument in the slash alone: reading accepts "/" and writing gives "\/". A
// text that is to come back unchanged must therefore hold the escaped form already.
const std::string minimalDocumentOut =
    R"({"filename":"a\/b.pdf","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[]})";

// Drops the final brace, adds a comma and the extra members, then closes the object again. With
// "note":null the text ends in "tagIds":[],"note":null}. The extra text must hold at least one
// member, since an empty one would leave a comma before the brace.
std::string withDocument(const std::string& extra) {
    return minimalDocument.substr(0, minimalDocument.size() - 1) + "," + extra + "}";
}

// Each case decodes a text and writes it again, so one comparison covers both directions. The
// output shows which keys survive, in which order and in which number form; a refused text gives
// no output at all.
TEST(CloudPayloads, JSONByOneRuleSet) {
    struct Case {
        const char* what;
        // Each payload type has its own instantiation of rewritten. They share one signature, so
        // this type lets a single table hold cases for all payload kinds.
        std::function<std::optional<std::string>(const std::string&)> kind;
        std::string in;
        std::optional<std::string> out;  // nothing: decoding fails
    };
    // These short names are pointers to the instantiations of rewritten, one for each payload
    // type, so that a table row can pick its type with a single word.
    const auto document = rewritten<CloudDocumentPayload>;
    const auto version = rewritten<CloudVersionPayload>;
    const auto session = rewritten<CloudSessionPayload>;
    const auto message = rewritten<CloudMessagePayload>;
    const auto project = rewritten<CloudProjectPayload>;
    const auto folder = rewritten<CloudFolderPayload>;
    const auto search = rewritten<CloudSmartSearchPayload>;
    const auto field = rewritten<CloudFieldDefPayload>;
    const auto list = rewritten<CloudTodoListPayload>;
    const auto todo = rewritten<CloudTodoPayload>;
    const auto docTemplate = rewritten<CloudDocTemplatePayload>;
    const auto draft = rewritten<CloudDraftPayload>;
    // Keys stand in the order the payload writes them and nothing needs escaping, so the same text
    // serves as input and as expected output.
    const std::string message0 = R"({"sessionId":"s","role":"user","text":"Hi","sources":[],"createdAt":5})";
    // Has the six required keys in written order. An open to-do without note, due date or tags
    // must come back without any added key, not even an empty tagIds.
    const std::string todo0 = R"({"listId":"l","title":"Pay","done":false,"position":0,"createdAt":1,"modifiedAt":2})";
    // Sections, fields and checklist come last and in this order on purpose: two cases below
    // search for "sections":[] or "checklist":[] and cut the text there. The cut for sections
    // loses all three lists, so that case supplies them again; the cut for the checklist replaces
    // just the final one. Renaming or moving these keys breaks both cases.
    const std::string draft0 =
        R"({"title":"T","kind":"Brief","task":"x","tone":"locker","citeSources":true,"pinnedDocIds":["d1"],)"
        R"("status":"inArbeit","createdAt":1,"modifiedAt":2,"sections":[],"fields":[],"checklist":[]})";
    // The rules behind the rows: a null optional key reads like a missing one and is not written,
    // unknown keys are dropped, and a required key that is missing or null refuses the whole
    // payload. An empty list or empty text is a value and stays, as pageTexts and customIcon show.
    // Output order belongs to the payload and not to the input: pageTexts is appended last here
    // but is written before tagIds.
    const std::vector<Case> cases = {
        // Documents: 7 required keys, "/" written as "\/".
        {"document, minimal", document, minimalDocument, minimalDocumentOut},
        {"document, null note and an unknown key", document, withDocument(R"("note":null,"later":{"x":1})"),
         minimalDocumentOut},
        {"document without tagIds", document,
         R"({"filename":"a","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t"})", std::nullopt},
        {"document with a null filename", document,
         R"({"filename":null,"type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[]})",
         std::nullopt},
        {"document, fractional page count", document,
         R"({"filename":"a","type":"pdf","pageCount":1.5,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[]})",
         std::nullopt},
        {"document, empty page texts stay", document, withDocument(R"("pageTexts":[])"),
         R"({"filename":"a\/b.pdf","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","pageTexts":[],"tagIds":[]})"},
        {"document, a tag id that is no text", document,
         R"({"filename":"a","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[1]})",
         std::nullopt},
        {"document, deadline without leadDays", document, withDocument(R"("deadline":{"kind":"event","date":3})"),
         std::nullopt},
        {"document, deadline and rows", document,
         withDocument(
             R"("deadline":{"kind":"reminder","date":3.5,"leadDays":2},"rows":[{"values":{"a":"1"},"checkFailed":false}])"),
         R"({"filename":"a\/b.pdf","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[],"deadline":{"kind":"reminder","date":3.5,"leadDays":2},"rows":[{"values":{"a":"1"},"checkFailed":false}]})"},
        {"document, a row without checkFailed", document, withDocument(R"("rows":[{"values":{}}])"), std::nullopt},
        // Versions: isActive has three states.
        {"version, inactive", version, R"({"docId":"d","createdAt":0.5,"byteSize":3,"isActive":false})",
         R"({"docId":"d","createdAt":0.5,"byteSize":3,"isActive":false})"},
        {"version, no isActive", version, R"({"docId":"d","createdAt":0.5,"byteSize":3})",
         R"({"docId":"d","createdAt":0.5,"byteSize":3})"},
        {"version, date as text", version, R"({"docId":"d","createdAt":"2024","byteSize":3})", std::nullopt},
        // Chats.
        {"session, minimal", session, R"({"title":"T","createdAt":1,"updatedAt":2,"smartSearchId":null})",
         R"({"title":"T","createdAt":1,"updatedAt":2})"},
        {"session without updatedAt", session, R"({"title":"T","createdAt":1})", std::nullopt},
        // Dates the clock holds (up to 2262) decode; later ones are refused, not overflowed.
        {"session in 2254", session, R"({"title":"T","createdAt":8000000000,"updatedAt":2})",
         R"({"title":"T","createdAt":8000000000,"updatedAt":2})"},
        {"session in 2264", session, R"({"title":"T","createdAt":8300000000,"updatedAt":2})", std::nullopt},
        {"session at the old bound", session, R"({"title":"T","createdAt":1,"updatedAt":9000000000})", std::nullopt},
        {"session before 1677", session, R"({"title":"T","createdAt":-1.1e10,"updatedAt":2})", std::nullopt},
        {"message, minimal", message, message0, message0},
        {"message, any role and a null attachment", message,
         R"({"sessionId":"s","role":"robot","text":"Hi","sources":[],"createdAt":5,"attachment":null})",
         R"({"sessionId":"s","role":"robot","text":"Hi","sources":[],"createdAt":5})"},
        {"message without sources", message, R"({"sessionId":"s","role":"user","text":"Hi","createdAt":5})",
         std::nullopt},
        {"message, attachment without projectId", message,
         R"({"sessionId":"s","role":"user","text":"Hi","sources":[],"createdAt":5,"attachment":{"docId":"d","name":"n"}})",
         std::nullopt},
        {"message, a source without docId", message,
         R"({"sessionId":"s","role":"user","text":"Hi","sources":[{"document":"a.pdf"}],"createdAt":5})", std::nullopt},
        {"message, sources and attachment", message,
         R"({"sessionId":"s","role":"assistant","text":"A","sources":[{"document":"a.pdf","page":2,"docId":"d"}],"createdAt":5,"device":"Mac","attachment":{"docId":"d","projectId":"p","name":"n"}})",
         R"({"sessionId":"s","role":"assistant","text":"A","sources":[{"document":"a.pdf","page":2,"docId":"d"}],"createdAt":5,"device":"Mac","attachment":{"docId":"d","projectId":"p","name":"n"}})"},
        // Stores and folders.
        {"store, name only", project, R"({"name":"S","icon":null})", R"({"name":"S"})"},
        {"store, empty custom icon", project, R"({"name":"S","customIcon":""})", R"({"name":"S","customIcon":""})"},
        {"store, custom icon", project, R"({"name":"S","customIcon":"AAEC"})", R"({"name":"S","customIcon":"AAEC"})"},
        {"store, bad Base64", project, R"({"name":"S","customIcon":"!!"})", std::nullopt},
        {"store without name", project, R"({"icon":"star"})", std::nullopt},
        {"folder, top level", folder, R"({"parentId":null,"name":"F","createdAt":1,"tagIds":[]})",
         R"({"name":"F","createdAt":1,"tagIds":[]})"},
        {"folder without createdAt", folder, R"({"name":"F","tagIds":[]})", std::nullopt},
        {"folder without tagIds", folder, R"({"name":"F","createdAt":1})", std::nullopt},
        // Smart searches and field definitions.
        {"smart search, empty query", search, R"({"name":"N","query":"","createdAt":1,"colorHex":null})",
         R"({"name":"N","query":"","createdAt":1})"},
        {"smart search without query", search, R"({"name":"N","createdAt":1})", std::nullopt},
        {"field, negative position", field, R"({"name":"Amount","type":"Currency","position":-3})",
         R"({"name":"Amount","type":"Currency","position":-3})"},
        {"field, fractional position", field, R"({"name":"Amount","type":"currency","position":1.5})", std::nullopt},
        {"field, position as text", field, R"({"name":"Amount","type":"currency","position":"1"})", std::nullopt},
        // To-dos.
        {"to-do list", list, R"({"name":"L","position":2,"createdAt":1})",
         R"({"name":"L","position":2,"createdAt":1})"},
        {"to-do, open with the six required keys", todo, todo0, todo0},
        {"to-do without modifiedAt", todo, R"({"listId":"l","title":"Pay","done":false,"position":0,"createdAt":1})",
         std::nullopt},
        {"to-do without listId", todo, R"({"title":"Pay","done":false,"position":0,"createdAt":1,"modifiedAt":2})",
         std::nullopt},
        {"to-do, done as text", todo,
         R"({"listId":"l","title":"Pay","done":"yes","position":0,"createdAt":1,"modifiedAt":2})", std::nullopt},
        // Templates and drafts.
        {"template, a field of an unknown type", docTemplate,
         R"({"name":"N","kind":"K","structure":"S","tone":"x","citeSources":false,"fields":[{"name":"f","type":"text"}],"position":0,"createdAt":1,"modifiedAt":2})",
         std::nullopt},
        {"template, fields by their own rules", docTemplate,
         R"({"name":"N","kind":"K","structure":"S","tone":"x","citeSources":false,"fields":[{"name":"f","type":"date","hint":null}],"position":0,"createdAt":1,"modifiedAt":2})",
         R"({"name":"N","kind":"K","structure":"S","tone":"x","citeSources":false,"fields":[{"name":"f","type":"date"}],"position":0,"createdAt":1,"modifiedAt":2})"},
        {"draft, minimal", draft, draft0, draft0},
        {"draft, a section without heading", draft,
         draft0.substr(0, draft0.find(R"("sections":[])")) +
             R"("sections":[{"id":"s","order":1,"text":"t","sourceIds":[],"origin":"o","state":"s","modifiedAt":1}],"fields":[],"checklist":[]})",
         std::nullopt},
        {"draft, a checklist result of an unknown outcome", draft,
         draft0.substr(0, draft0.find(R"("checklist":[])")) +
             R"("checklist":[{"id":"c","text":"t","outcome":"maybe","mechanical":true,"checkedAt":1}]})",
         std::nullopt},
    };
    // The comparison is on exact text, so key order, spacing, escaping and number form all count.
    // Every row fails at this same line, which is why the name of the case is added to the
    // message.
    for (const auto& c : cases) EXPECT_EQ(c.kind(c.in), c.out) << c.what;
}

// Every field set: each key is written where it always stood, and read back to the same text.
TEST(CloudPayloads, EveryFieldKeepsItsKeyAndPlace) {
    // There is one text instead of an input and an output, since each row must reproduce itself. A
    // new row has to be in the form the writer gives: keys in written order, no spaces, slashes
    // escaped and no null members.
    struct Case {
        const char* what;
        std::function<std::optional<std::string>(const std::string&)> kind;
        std::string json;
    };
    // Neighbouring raw strings join without anything between them, so the comma between two
    // members has to stand inside one of the pieces. A new payload key needs an entry here at the
    // place where it is written, because a key that is left out of the text is not checked by this
    // table.
    const std::vector<Case> cases = {
        {"deadline", rewritten<CloudDeadlinePayload>,
         R"({"kind":"reminder","date":3.5,"leadDays":2,"ekIdentifier":"ek","calendarTitle":"Cal",)"
         R"("recurrence":{"rhythm":"monthly","every":1,"startDate":0,"noticeTarget":"anytime"}})"},
        {"document", rewritten<CloudDocumentPayload>,
         R"({"filename":"a.pdf","type":"pdf","kind":"invoice","pageCount":2,"byteSize":3,"status":"ok",)"
         R"("extractedText":"t","pageTexts":["p1","p2"],"contentHash":"h","tagIds":["t1"],"note":"n",)"
         R"("deadline":{"kind":"event","date":4,"leadDays":1},"creatorName":"Ann","sourceURL":"https:\/\/x.org",)"
         R"("folderId":"f","summary":"s","autoAttributes":[["a","b"],[]],"fieldValues":{"a":"1","b":"2"},)"
         R"("fileRevision":7,"activeVersionId":"v","rows":[{"values":{"x":"1"},"checkFailed":true,"computedField":"c"}],)"
         R"("beleg":"b"})"},
        {"version", rewritten<CloudVersionPayload>,
         R"({"docId":"d","createdAt":0.5,"byteSize":3,"contentHash":"h","comment":"c","storedExt":"pdf","isActive":true})"},
        {"session", rewritten<CloudSessionPayload>, R"({"title":"T","createdAt":1,"updatedAt":2,"smartSearchId":"q"})"},
        {"message", rewritten<CloudMessagePayload>,
         R"({"sessionId":"s","role":"assistant","text":"A","sources":[{"document":"a.pdf","page":2,"docId":"d"}],)"
         R"("createdAt":5,"device":"Mac","attachment":{"docId":"d","projectId":"p","name":"n"}})"},
        {"store", rewritten<CloudProjectPayload>,
         R"({"name":"S","icon":"star","colorHex":"#112233","customIcon":"AAEC","versionDefault":"skip"})"},
        {"folder", rewritten<CloudFolderPayload>,
         R"({"parentId":"p","name":"F","createdAt":1.5,"icon":"folder","colorHex":"#000000","tagIds":["a","b"],"notes":"n"})"},
        {"smart search", rewritten<CloudSmartSearchPayload>,
         R"({"name":"N","query":"tag:a","createdAt":2,"colorHex":"#ffffff"})"},
        {"field definition", rewritten<CloudFieldDefPayload>, R"({"name":"Amount","type":"currency","position":4})"},
        {"to-do list", rewritten<CloudTodoListPayload>, R"({"name":"L","position":-2,"createdAt":1})"},
        {"to-do", rewritten<CloudTodoPayload>,
         R"({"listId":"l","title":"Pay","note":"n","dueAt":3,"done":true,"doneAt":4,"doneBy":"Ann","doneChangedAt":5,)"
         R"("assignedTo":"Bob","tagIds":["t"],"position":1,"createdAt":1,"modifiedAt":2})"},
        {"template", rewritten<CloudDocTemplatePayload>,
         R"({"name":"N","kind":"K","structure":"S","tone":"x","citeSources":true,)"
         R"("fields":[{"name":"f","type":"date","hint":"h","question":"q","defaultAnswer":"a"}],)"
         R"("position":3,"createdAt":1,"modifiedAt":2})"},
        {"draft", rewritten<CloudDraftPayload>,
         R"({"title":"T","kind":"Brief","templateDocId":"td","templateId":"ti","task":"x","tone":"locker",)"
         R"("citeSources":true,"pinnedDocIds":["d1"],"status":"endgueltig","createdAt":1,"modifiedAt":2,)"
         R"("sections":[{"id":"s","order":1,"heading":"H","text":"t","sourceIds":["d1"],"origin":"o","state":"s",)"
         R"("lastGenerated":"g","modifiedAt":1}],)"
         R"("fields":[{"id":"f","order":2,"name":"n","value":"v","type":"string","suggested":true,"sourceDocId":"d1",)"
         R"("hint":"h"}],)"
         R"("checklist":[{"id":"c","text":"t","outcome":"passed","note":"n","mechanical":true,"checkedAt":1}]})"},
    };
    // Input and expected text are the same member. A key that the reader ignores or the writer
    // forgets makes the result shorter than the input and fails the row.
    for (const auto& c : cases) EXPECT_EQ(c.kind(c.json), c.json) << c.what;
}

// What a payload type reports for a JSON text it cannot decode: the case and the key.
template <typename Payload>
std::optional<std::pair<CloudCodingError::Case, std::string>> failure(const std::string& json) {
    // The decoded payload is thrown away, as the exception alone matters here. Nothing is written
    // back, so a failure reported from this function comes from reading.
    try {
        Payload::fromJSON(CloudJSON::parse(json));
    } catch (const CloudCodingError& e) {
        // Kind and key travel together so that a single comparison checks both. A right key with
        // the wrong kind of error fails as well.
        return std::pair{e.kind(), e.key()};
    }
    // Reached when the text decodes. The empty optional equals no expected pair, so a case whose
    // text is accepted by mistake fails.
    return std::nullopt;
}

// The key is a path: members are joined by dots and list positions are counted from 0 in brackets.
// In [["a"],["b",1]] the number is the second entry of the second list, which gives
// autoAttributes[1][1]. When several keys are missing, the one that comes first in the payload's
// order is named, so a text without filename and tagIds reports filename.
TEST(CloudPayloads, DecodingNamesTheFirstOffendingKey) {
    using enum CloudCodingError::Case;
    struct Case {
        const char* what;
        std::function<std::optional<std::pair<CloudCodingError::Case, std::string>>(const std::string&)> kind;
        std::string json;
        // The using enum line brings in the enumerators and not the type itself. The rows can
        // therefore say keyNotFound, while the type is still spelled out here.
        CloudCodingError::Case expected;
        std::string key;
    };
    const auto document = failure<CloudDocumentPayload>;
    // Nested parts differ in how deep the path goes. A deadline or attachment reports its own
    // inner key, as in deadline.leadDays. A broken row or recurrence object is reported as a
    // whole, with dataCorrupted at rows[0] or recurrence, and the inner key does not appear. If
    // the part is no object at all, the kind is typeMismatch at that same path.
    const std::vector<Case> cases = {
        {"document without filename and tagIds", document,
         R"({"type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t"})", keyNotFound, "filename"},
        {"document, deadline without leadDays", document, withDocument(R"("deadline":{"kind":"event","date":3})"),
         keyNotFound, "deadline.leadDays"},
        {"document, deadline as text", document, withDocument(R"("deadline":"soon")"), typeMismatch, "deadline"},
        {"document, a field value that is no text", document, withDocument(R"("fieldValues":{"a":"1","b":2})"),
         typeMismatch, "fieldValues.b"},
        {"document, field values as a list", document, withDocument(R"("fieldValues":["a"])"), typeMismatch,
         "fieldValues"},
        {"document, an attribute that is no text", document, withDocument(R"("autoAttributes":[["a"],["b",1]])"),
         typeMismatch, "autoAttributes[1][1]"},
        {"document, a null attribute list", document, withDocument(R"("autoAttributes":[null])"), valueNotFound,
         "autoAttributes[0]"},
        {"document, a broken row", document, withDocument(R"("rows":[{"values":{}}])"), dataCorrupted, "rows[0]"},
        {"document, a row that is no object", document, withDocument(R"("rows":[1])"), typeMismatch, "rows[0]"},
        {"document, revision as text", document, withDocument(R"("fileRevision":"7")"), typeMismatch, "fileRevision"},
        {"deadline without kind and leadDays", failure<CloudDeadlinePayload>, R"({"date":3})", keyNotFound, "kind"},
        {"deadline, recurrence as text", failure<CloudDeadlinePayload>,
         R"({"kind":"event","date":3,"leadDays":0,"recurrence":"monthly"})", typeMismatch, "recurrence"},
        {"deadline, recurrence without rhythm", failure<CloudDeadlinePayload>,
         R"({"kind":"event","date":3,"leadDays":0,"recurrence":{"every":1}})", dataCorrupted, "recurrence"},
        {"version, isActive as text", failure<CloudVersionPayload>,
         R"({"docId":"d","createdAt":0.5,"byteSize":3,"isActive":"yes"})", typeMismatch, "isActive"},
        {"session without title", failure<CloudSessionPayload>, R"({"createdAt":1,"updatedAt":2})", keyNotFound,
         "title"},
        {"message, sources as an object", failure<CloudMessagePayload>,
         R"({"sessionId":"s","role":"user","text":"Hi","sources":{},"createdAt":5})", typeMismatch, "sources"},
        {"message, attachment without projectId", failure<CloudMessagePayload>,
         R"({"sessionId":"s","role":"user","text":"Hi","sources":[],"createdAt":5,"attachment":{"docId":"d","name":"n"}})",
         keyNotFound, "attachment.projectId"},
    };
    // An optional compares directly with a plain pair and is unequal when it is empty, so no
    // separate check for "did throw" is needed.
    for (const auto& c : cases) EXPECT_EQ(c.kind(c.json), std::pair(c.expected, c.key)) << c.what;
}

// Payloads hold neither their own id nor the project id, so materialize takes both from the
// caller. Each block builds a record, converts it and expects an equal record back, then feeds in
// unknown texts to pin down the fallback values.
TEST(CloudPayloads, RecordsComeBackFromTheirPayloads) {
    // Mixes set and unset optionals: colorHex is left empty and must come back empty, not as empty
    // text. The fractional creation time would show a conversion that rounds to whole seconds.
    const KBFolder folder{"F1",         "P1",         std::string("F0"),   "Invoices", at(1.5), std::string("folder"),
                          std::nullopt, {"t2", "t1"}, std::string("Notes")};
    EXPECT_EQ(CloudFolderPayload::from(folder).materialize("F1", "P1"), folder);
    const KBSmartSearch search{"S1", "P1", "Open", "tag:open", at(2), std::string("#00ff00")};
    EXPECT_EQ(CloudSmartSearchPayload::from(search).materialize("S1", "P1"), search);
    const KBFieldDef field{"D1", "P1", "Amount", KBFieldType::currency, 4};
    // The payload keeps the type as text and not as an enum value. That is what lets a payload
    // carry a type name that this code does not know.
    EXPECT_EQ(CloudFieldDefPayload::from(field).type, "currency");
    EXPECT_EQ(CloudFieldDefPayload::from(field).materialize("D1", "P1"), field);
    // Names are matched with upper and lower case told apart, so "Currency" counts as unknown and
    // becomes string. The additional parentheses in the check are needed because braces do not
    // shield commas from the macro.
    for (const std::string unknown : {"Currency", "", "text"})
        EXPECT_EQ((CloudFieldDefPayload{"Amount", unknown, 4}.materialize("D1", "P1").type), KBFieldType::string);
    const KBTodoList list{"L1", "P1", "Errands", 1, at(3)};
    EXPECT_EQ(CloudTodoListPayload::from(list).materialize("L1", "P1"), list);

    // Sets just some of the optional fields, so the round trip also shows that due date, note and
    // assignee stay unset when they were never given.
    KBTodo todo;
    todo.id = "T1";
    todo.listId = "L1";
    todo.projectId = "P1";
    todo.title = "Pay";
    todo.done = true;
    todo.doneAt = at(9);
    todo.doneBy = "me";
    todo.tagIds = {"b", "a"};
    todo.createdAt = at(1);
    todo.modifiedAt = at(9.75);
    EXPECT_EQ(CloudTodoPayload::from(todo).materialize("T1", "P1"), todo);
    // An empty tag list in the record becomes a missing key in the payload, and a missing key
    // becomes an empty list again. The record loses nothing, although the payload has one state
    // more than the record.
    todo.tagIds.clear();
    const CloudTodoPayload untagged = CloudTodoPayload::from(todo);
    EXPECT_FALSE(untagged.tagIds.has_value()) << "no tags travel as no key";
    EXPECT_EQ(untagged.materialize("T1", "P1"), todo);
    // This payload holds a list with no entries where the other holds no list. The two are unequal
    // as payloads yet give the same record, so converting to a record and back does not preserve
    // that difference.
    CloudTodoPayload emptyTags = untagged;
    emptyTags.tagIds = std::vector<std::string>{};
    EXPECT_NE(emptyTags, untagged);
    EXPECT_TRUE(emptyTags.materialize("T1", "P1").tagIds.empty());

    // The document id is the one part of a deadline that the payload does not hold; it is handed
    // back in through deadline("D1").
    KBDeadline deadline;
    deadline.docId = "D1";
    deadline.kind = KBDeadline::Kind::reminder;
    deadline.date = at(100);
    deadline.leadDays = 7;
    // Some of the recurrence's optional values are set and some left out, so both states have to
    // survive the conversion and, further down, the trip through JSON text.
    deadline.recurrence = KBRecurrence(KBRhythm::yearly, 1, at(0), std::nullopt, std::int64_t(12), 9.5,
                                       std::string("EUR"), std::nullopt, std::int64_t(30), KBNoticeTarget::termEnd);
    const CloudDeadlinePayload deadlinePayload(deadline);
    EXPECT_EQ(deadlinePayload.kind, "reminder");
    EXPECT_EQ(deadlinePayload.deadline("D1"), deadline);
    // Compares payloads and not texts, which shows that date and nested recurrence are equal after
    // being written and read, and not merely printed alike.
    EXPECT_EQ(CloudDeadlinePayload::fromJSON(CloudJSON::parse(CloudJSON::text(deadlinePayload.json()))),
              deadlinePayload);
    // Just the exact text "reminder" gives a reminder; these four, including the capitalised one,
    // become events. The payload itself accepts any text, and the choice is made when the record
    // is built.
    for (const std::string kind : {"event", "", "Reminder", "later"})
        EXPECT_EQ(CloudDeadlinePayload(kind, at(1), 0).deadline("D1").kind, KBDeadline::Kind::event) << kind;

    // The template gets a checklist on purpose, although the payload does not carry one, so that
    // the comparison below can show what is lost.
    KBDocTemplate docTemplate;
    docTemplate.id = "V1";
    docTemplate.projectId = "P1";
    docTemplate.name = "Letter";
    docTemplate.tone = DraftTone::freundlich;
    docTemplate.fields = {{"Date", KBFieldType::date, std::string("hint"), std::nullopt, std::nullopt}};
    docTemplate.checklist = {{"c1", "Signed", std::nullopt}};
    docTemplate.createdAt = at(1);
    docTemplate.modifiedAt = at(2);
    // A template that went through its payload comes back with an empty checklist. Comparing with
    // the original would fail, so the expected record is a copy with the list cleared. Code that
    // needs the checklist has to take it from somewhere other than this payload.
    KBDocTemplate withoutChecklist = docTemplate;
    withoutChecklist.checklist.clear();
    EXPECT_EQ(CloudDocTemplatePayload::from(docTemplate).materialize("V1", "P1"), withoutChecklist);
    // A tone that is not recognised falls back to sachlich instead of failing. The capital letter
    // is enough to make it unknown.
    CloudDocTemplatePayload unknownTone = CloudDocTemplatePayload::from(docTemplate);
    unknownTone.tone = "Freundlich";
    EXPECT_EQ(unknownTone.materialize("V1", "P1").tone, DraftTone::sachlich);

    KBDraft draft;
    draft.id = "R1";
    draft.projectId = "P1";
    draft.title = "Reply";
    draft.templateId = "V1";
    draft.tone = DraftTone::bestimmt;
    draft.status = DraftStatus::endgueltig;
    draft.pinnedDocIds = {"d2", "d1"};
    draft.createdAt = at(1);
    draft.modifiedAt = at(2);
    // The section is given a foreign draft id to show that from does not filter by it and that the
    // payload does not keep it.
    KBDraftSection section;
    section.id = "s1";
    section.draftId = "other draft";
    section.order = 2;
    section.origin = DraftOrigin::vonHand;
    section.state = DraftSectionState::uebernommen;
    section.lastGenerated = "old";
    section.modifiedAt = at(3);
    KBDraftField draftField{"f1",        "R1", 1, "Amount", "12", KBFieldType::currency, true, std::string("d1"),
                            std::nullopt};
    // The draft record does not contain its parts, so they are passed next to it. On the way back
    // materialize gives the bare draft, and each section and field has to be materialized by
    // itself with the draft id.
    const auto payload = CloudDraftPayload::from(draft, {section}, {draftField}, {});
    EXPECT_EQ(payload.status, "endgueltig");
    EXPECT_EQ(payload.materialize("R1", "P1"), draft);
    KBDraftSection mine = section;
    mine.draftId = "R1";
    EXPECT_EQ(payload.sections.at(0).materialize("R1"), mine) << "the draft id comes from the caller";
    EXPECT_EQ(payload.fields.at(0).materialize("R1"), draftField);

    // Puts unknown texts into a valid payload. Each falls back separately when its record is
    // built: status to inArbeit, tone to sachlich, origin to erzeugt, state to leer and field type
    // to string. The payload keeps the unknown text.
    CloudDraftPayload odd = payload;
    odd.status = "Endgueltig";
    odd.tone = "";
    odd.sections[0].origin = "x";
    odd.sections[0].state = "x";
    odd.fields[0].type = "text";
    EXPECT_EQ(odd.materialize("R1", "P1").status, DraftStatus::inArbeit);
    EXPECT_EQ(odd.materialize("R1", "P1").tone, DraftTone::sachlich);
    EXPECT_EQ(odd.sections[0].materialize("R1").origin, DraftOrigin::erzeugt);
    EXPECT_EQ(odd.sections[0].materialize("R1").state, DraftSectionState::leer);
    EXPECT_EQ(odd.fields[0].materialize("R1").type, KBFieldType::string);
    // The same draft field decodes from JSON with a type no field has.
    const auto decoded = CloudDraftPayload::fromJSON(CloudJSON::parse(CloudJSON::text(odd.json())));
    // Unlike a template field, where an unknown type refuses the whole template, a draft field
    // with type "text" decodes and stays as it was sent. The fallback to string comes later, in
    // materialize.
    EXPECT_EQ(decoded, odd);
    EXPECT_EQ(decoded.fields.at(0).materialize("R1").type, KBFieldType::string);

    // An icon with no bytes is set here, which differs from having no icon. The payload shows it
    // as an empty customIcon, and syncEnabled does not appear in the JSON, so that setting does
    // not travel with the store.
    KBProject store;
    store.id = "P1";
    store.name = "Alpha";
    store.customIconData = Data{};
    store.syncEnabled = true;
    const auto storePayload = CloudProjectPayload::from(store);
    EXPECT_EQ(CloudJSON::text(storePayload.json()), R"({"name":"Alpha","customIcon":""})");
    CloudProjectPayload nameOnly;
    nameOnly.name = "Alpha";
    EXPECT_NE(storePayload, nameOnly) << "an empty icon is not no icon";
}

// Sections and fields are ordered by their order value when the payload is made, and entries with
// equal values keep the sequence in which they were passed. Without that second rule, the same
// draft could be written as different texts.
TEST(CloudPayloads, DraftPartsAreSortedStablyAndChecklistsKeptAsGiven) {
    KBDraft draft;
    auto section = [](std::string id, std::int64_t order) {
        KBDraftSection s;
        s.id = std::move(id);
        s.order = order;
        return s;
    };
    auto field = [](std::string id, std::int64_t order) {
        KBDraftField f;
        f.id = std::move(id);
        f.order = order;
        return f;
    };
    // The ids run from z to a and the times from 1 to 2, so sorting by id would change the list
    // and fail the comparison below.
    const std::vector<KBChecklistResult> checklist = {
        {"z", "Z", KBChecklistResult::Outcome::failed, std::nullopt, false, at(1)},
        {"a", "A", KBChecklistResult::Outcome::passed, std::string("n"), true, at(2)}};
    // The input orders are 3, 1, 2, 2 for c, a, b1, b2, which gives a, b1, b2, c. For the fields,
    // x and x2 share order 1 and stay in that sequence ahead of y with 2.
    const auto payload =
        CloudDraftPayload::from(draft, {section("c", 3), section("a", 1), section("b1", 2), section("b2", 2)},
                                {field("y", 2), field("x", 1), field("x2", 1)}, checklist);
    std::vector<std::string> sections, fields;
    for (const auto& s : payload.sections) sections.push_back(s.id);
    for (const auto& f : payload.fields) fields.push_back(f.id);
    EXPECT_EQ(sections, (std::vector<std::string>{"a", "b1", "b2", "c"}));
    EXPECT_EQ(fields, (std::vector<std::string>{"x", "x2", "y"}));
    EXPECT_EQ(payload.checklist, checklist);
    // The draft has no template ids, so neither key may occur anywhere in the text. Searching the
    // text would also find a key written with null.
    const std::string json = CloudJSON::text(payload.json());
    EXPECT_EQ(json.find("templateDocId"), std::string::npos);
    EXPECT_EQ(json.find("templateId"), std::string::npos);
    // The lists are already sorted in the payload, so reading them back must give the same
    // sequence for the two to be equal.
    EXPECT_EQ(CloudDraftPayload::fromJSON(CloudJSON::parse(json)), payload);
}

// Values that differ in one field must be unequal, and equal values must have the same hash, as
// unordered containers rely on both. A field added to a payload has to be added to its equality
// and hash as well.
TEST(CloudPayloads, EqualityAndHashCoverEveryField) {
    const CloudDeadlinePayload plain("event", at(1), 2);
    CloudDeadlinePayload recurring = plain;
    recurring.recurrence = KBRecurrence(KBRhythm::monthly, 1, at(0), std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, KBNoticeTarget::anytime);
    EXPECT_NE(plain, recurring);
    EXPECT_EQ(plain, CloudDeadlinePayload("event", at(1), 2));
    // The second value is built separately, so the equal hash has to come from the contents and
    // not from the object.
    EXPECT_EQ(std::hash<CloudDeadlinePayload>{}(plain),
              std::hash<CloudDeadlinePayload>{}(CloudDeadlinePayload("event", at(1), 2)));

    // The hash mixes the fields in their wire order.
    const CloudDeadlinePayload full("reminder", at(3.5), 2, std::string("ek"), std::string("Cal"),
                                    recurring.recurrence);
    // Rebuilds the hash field by field, unset optionals included in the general scheme. Adding a
    // field, leaving one out or changing the sequence in the hash function requires the same
    // change here.
    EXPECT_EQ(std::hash<CloudDeadlinePayload>{}(full), CloudHasher()
                                                           .add(full.kind)
                                                           .add(full.date)
                                                           .add(full.leadDays)
                                                           .add(full.ekIdentifier)
                                                           .add(full.calendarTitle)
                                                           .add(full.recurrence)
                                                           .value());
    EXPECT_NE(std::hash<CloudDeadlinePayload>{}(full), std::hash<CloudDeadlinePayload>{}(plain));

    // Tag ids are compared as a sequence: the same two tags in another order make a different
    // folder payload.
    const CloudFolderPayload folder{std::nullopt, "F", at(1), std::nullopt, std::nullopt, {"a", "b"}, std::nullopt};
    CloudFolderPayload reordered = folder;
    reordered.tagIds = {"b", "a"};
    EXPECT_NE(folder, reordered);
    // Types are compared as plain text, so two spellings differ even where both could be
    // materialized. The round brackets around the braces keep the macro from splitting the
    // argument at the commas.
    EXPECT_NE(CloudFieldDefPayload({"N", "currency", 1}), CloudFieldDefPayload({"N", "Currency", 1}));
    EXPECT_NE(CloudProjectPayload({"S", std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
              CloudProjectPayload({"S", std::nullopt, std::nullopt, std::nullopt, std::string("skip")}));

    // Three insertions leave two entries: the second copy of folder is recognised as a duplicate,
    // while the reordered one stays separate.
    std::unordered_set<CloudFolderPayload> folders{folder, reordered, folder};
    EXPECT_EQ(folders.size(), 2u);
}

}  // namespace
}  // namespace kelvane
