/*
 * Pins down how a package manifest is read from JSON text and written back. Most tests start from
 * one of two builders, minimal() for the least the reader accepts and full() for a richly filled
 * value, change one thing and compare the outcome. Reading goes through Manifest::fromJSON, which
 * either returns a value or throws a KBStoreError; writing goes through jsonString, and the two
 * have to undo each other. The remaining tests cover the helpers around the manifest: name
 * escaping, turning a template definition into a stored template, and ISO dates. The tests share
 * no state, so they can run in any order.
 */
#include "Kelvane/packages/Manifest.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace kelvane::ProjectArchive {
namespace {

using Json = nlohmann::json;

// Builds a new value on every call, so a test can erase or overwrite members without affecting
// another. Removing one of these members must make reading fail, so a new required member has to
// be added here too.
Json minimal() {
    return Json{{"app", "Kelvane"},
                {"format", 1},
                {"name", "Verträge"},
                {"hasCustomIcon", false},
                {"exportedAt", "2025-03-01T09:15:00Z"},
                {"qa", Json::array()},
                {"chats", Json::array()}};
}

TEST(Manifest, OnlyTheSevenRequiredMembersDecodeWithEveryOptionalAbsent) {
    Manifest m = Manifest::fromJSON(minimal().dump());
    Manifest expected;
    // Only four members are set because the other three required ones, the flag and the two lists,
    // equal their defaults in a fresh Manifest. Comparing whole values also proves that no
    // optional was filled in.
    expected.app = "Kelvane";
    expected.format = 1;
    expected.name = "Verträge";
    expected.exportedAt = "2025-03-01T09:15:00Z";
    EXPECT_EQ(m, expected);
}

TEST(Manifest, RequiredMembersMustBePresentWithTheirType) {
    struct Case {
        const char* label;
        // Receives a fresh minimal manifest and breaks exactly one thing in it, so the error can
        // only be about that member.
        std::function<void(Json&)> change;
        const char* named;  // the member the reader's error names
    };
    // The expected names include their quotes, which makes the match exact: "chats" with a closing
    // quote is not found in an error about "chats[0].messages[0].createdAt". Nested members are
    // named by their full path with list indexes.
    const std::vector<Case> cases = {
        {"no qa", [](Json& j) { j.erase("qa"); }, "\"qa\""},
        {"no chats", [](Json& j) { j.erase("chats"); }, "\"chats\""},
        {"null chats", [](Json& j) { j["chats"] = nullptr; }, "\"chats\""},
        {"format as text", [](Json& j) { j["format"] = "1"; }, "\"format\""},
        {"flag as number", [](Json& j) { j["hasCustomIcon"] = 1; }, "\"hasCustomIcon\""},
        {"no app", [](Json& j) { j.erase("app"); }, "\"app\""},
        {"message without date",
         [](Json& j) {
             // Json::array is spelled out because a plain brace list of string-led pairs would
             // become an object. Title, role and text are all present, so the date is the only
             // thing left to complain about.
             j["chats"] = Json::array({{{"title", "t"}, {"messages", {{{"role", "user"}, {"text", "x"}}}}}});
         },
         "\"chats[0].messages[0].createdAt\""},
        {"template without tone",
         [](Json& j) {
             j["docTemplates"] = Json::array({{{"name", "n"},
                                               {"kind", "k"},
                                               {"structure", "s"},
                                               {"citeSources", true},
                                               {"position", 0},
                                               {"fields", Json::array()}}});
         },
         "\"docTemplates[0].tone\""},
        {"optional of the wrong type",
         [](Json& j) {
             // An optional may be absent, but once present it must have its type: the text "3" is
             // not accepted as the number 3.
             j["settings"] = {{"topK", "3"}};
         },
         "\"settings.topK\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json j = minimal();
        c.change(j);
        try {
            Manifest::fromJSON(j.dump());
            // Reached only when no exception came. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // Text that breaks off and a valid document whose root is not an object end in the same error
    // type as a bad member.
    EXPECT_THROW(Manifest::fromJSON("{\"app\": "), KBStoreError);
    EXPECT_THROW(Manifest::fromJSON("[]"), KBStoreError);
}

// Whatever the JSON library finds wrong with the text, the caller sees the manifest's own
// sentence as a store error, never the library's exception.
TEST(Manifest, EveryJsonErrorOfTheTextIsTheManifestsOwnMessage) {
    // Left without its closing brace on purpose: each case appends its own "format" member and
    // decides how, or whether, the object is closed.
    const std::string head = R"({"app": "Kelvane", "name": "n", "hasCustomIcon": false, "exportedAt": "x",)"
                             R"( "qa": [], "chats": [], )";
    // The cases fail at different points in the library: 1e400 exceeds the largest double (about
    // 1.8e308), the bytes FF FE occur in no UTF-8 text, and the syntax case lacks its brace.
    // Nesting counts the root object too, so 128 arrays inside it make 129 levels.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"number past a double", head + R"("format": 1e400})"},
        {"negative number past a double", head + R"("format": 1, "settings": {"minSimilarity": -1e999}})"},
        {"syntax", head + R"("format": 1)"},
        {"invalid UTF-8", head + "\"format\": 1, \"icon\": \"\xff\xfe\"}"},
        {"deep nesting", head + "\"format\": 1, \"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "]"},
        {"valid, one level deeper than JSON is read",
         head + "\"format\": 1, \"x\": " + std::string(128, '[') + std::string(128, ']') + "}"},
        {"valid, 60,000 deep",
         head + "\"format\": 1, \"x\": " + std::string(60'000, '[') + std::string(60'000, ']') + "}"},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        try {
            Manifest::fromJSON(text);
            ADD_FAILURE() << "decoded";
        } catch (const KBStoreError& e) {
            // Compares the whole sentence rather than a part, so no detail from the library's own
            // message can slip into it.
            EXPECT_EQ(e.payload(), "The package manifest cannot be read: it is not valid JSON.");
        } catch (const std::exception& e) {
            // Catches whatever else is thrown, so that an escaping exception is reported with its
            // label and text instead of ending the test at the first bad case.
            ADD_FAILURE() << "escaped: " << e.what();
        }
    }
}

TEST(Manifest, NullOptionalsReadAsAbsentAndUnknownMembersAreIgnored) {
    Json j = minimal();
    for (const char* key : {"settings", "tags", "documentMeta", "folderPath", "documentsIncluded", "commands",
                            "docTemplates", "parentProjectNames", "canBeParent", "fieldDefs", "appVersion", "icon"})
        j[key] = nullptr;
    // A key the reader does not know must not make it fail, whatever its value.
    j["checklists"] = Json::array({{{"text", "x"}}});
    // Replaces the null from the loop with an entry that mixes the two rules one level down: a
    // known member set to null and an unknown one.
    j["documentMeta"] = Json::array({{{"file", "a.pdf"}, {"note", nullptr}, {"colour", "red"}}});
    Manifest m = Manifest::fromJSON(j.dump());
    EXPECT_FALSE(m.settings);
    EXPECT_FALSE(m.tags);
    EXPECT_FALSE(m.canBeParent);
    EXPECT_FALSE(m.fieldDefs);
    ASSERT_TRUE(m.documentMeta);
    ASSERT_EQ(m.documentMeta->size(), 1u);
    // Equality with an entry holding only the file name shows that neither the null note nor the
    // unknown colour left a trace.
    EXPECT_EQ(m.documentMeta->front(), (Manifest::DocMeta{"a.pdf", {}, {}, {}, {}, {}}));
}

// Fills the members most tests need, with nested lists and a few optionals left empty inside them.
// Folders, smart folders, the field set and drafts stay unset; the tests for those add them.
Manifest full() {
    Manifest m;
    m.app = "Kelvane";
    m.format = 1;
    m.appVersion = "1.4";
    m.platform = "linux";
    m.name = "Haus";
    m.icon = "house.fill";
    m.color = "#0D9488";
    m.hasCustomIcon = true;
    m.exportedAt = "2025-03-01T09:15:00Z";
    // The line break in the answer has to survive JSON escaping in the round trip.
    m.qa = {{"Wer?", "Ich\nA: du"}};
    m.chats = {{"Chat", {{"user", "Hallo", "2025-03-01T09:00:00Z"}, {"assistant", "Hi", "2025-03-01T09:00:01Z"}}}};
    // 0.25 is exact in binary, so comparing it after a trip through text needs no tolerance.
    m.settings = Manifest::Settings{"Sei knapp", 3, 400, 8, 0.25, "Rechnungen"};
    // The second tag has no colour, which lets the writing test check that an empty optional
    // inside a list is left out too.
    m.tags = {{{"Bank", "#FF0000"}, {"Haus", std::nullopt}}};
    m.documentMeta = {{{"a.pdf", {{"Bank"}}, "Notiz", "Rechnung", "Kurz", {{{"Betrag", "12 €"}}}}}};
    m.folderPath = "/home/u/Haus";
    m.documentsIncluded = true;
    m.commands = {{{"kurz", "Fasse zusammen"}}};
    m.docTemplates = {{{"Brief",
                        "letter",
                        "Anrede\nText",
                        "freundlich",
                        true,
                        2,
                        {{"Empfänger", "contact", "wer", std::nullopt, "Amt"}}}}};
    m.parentProjectNames = {{"Eltern"}};
    m.canBeParent = true;
    m.fieldDefs = {{{"Betrag", "currency", 0}}};
    return m;
}

// A name's bytes travel as JSON text and come back exactly, whatever they hold.
TEST(Manifest, EscapedNamesGiveBackTheirBytes) {
    // Valid UTF-8 stays as it is, each byte that is not part of it becomes a percent sign with two
    // uppercase hex digits, and the percent sign itself becomes %25. Without that last rule "%E9
    // already.txt" would come back with the byte E9 in place of its three characters. C3 at the
    // end is a lead byte with nothing after it, and C0 AF is an overlong form, so both of its
    // bytes are escaped.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"plain.txt", "plain.txt"},
        {"it's a \"quoted\" name.txt", "it's a \"quoted\" name.txt"},
        {"Verträge 2024.pdf", "Verträge 2024.pdf"},
        {"caf\xe9-latin1.txt", "caf%E9-latin1.txt"},
        {"r\xe8gle.txt", "r%E8gle.txt"},
        {"50% off.txt", "50%25 off.txt"},
        {"%E9 already.txt", "%25E9 already.txt"},
        {"cut \xc3", "cut %C3"},
        {"overlong \xc0\xaf", "overlong %C0%AF"},
    };
    for (const auto& [bytes, escaped] : rows) {
        EXPECT_EQ(escapedName(bytes), escaped) << escaped;
        EXPECT_EQ(unescapedName(escapedName(bytes)), bytes) << escaped;
    }
    // Two names that differ only in an invalid byte must stay different; a common replacement
    // character would merge them.
    EXPECT_NE(escapedName("r\xe8gle.txt"), escapedName("r\xe9gle.txt"));
    // Unescaping also has to accept text that was never escaped: "% s" is no percent sign with two
    // hex digits, so it is kept.
    EXPECT_EQ(unescapedName("100% sure"), "100% sure") << "a lone percent sign stays";
}

// The folder tree, smart folders and a document's own name and folder are optional keys of
// their own: written and read back, and a manifest without them reads as before.
TEST(Manifest, FoldersSmartFoldersAndPlacesAreOptionalKeys) {
    Manifest m = full();
    // The lone byte E9 is not valid UTF-8 and cannot stand in JSON text, so the name is escaped
    // before it enters the manifest.
    m.documentMeta->front().name = escapedName("caf\xe9.txt");
    m.documentMeta->front().folder = std::vector<std::string>{"a", "b"};
    // A path is a list of components, so "a" and "b" inside it are two entries. The second folder
    // has nothing but its path, to show that its four empty optionals are not written.
    m.folders = std::vector<Manifest::FolderDef>{
        {{"a"}, std::string("tray"), std::nullopt, std::string("n"), std::vector<std::string>{"Keep"}},
        {{"a", "b"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    m.smartFolders = std::vector<Manifest::SmartFolderDef>{{"Rules", "r\u00e8gle", std::string("#ABCDEF")}};
    const Json j = Json::parse(m.jsonString());
    // Json{"a", "b"} is an array, because its elements are plain strings and not pairs; the next
    // check relies on the same rule for the path inside its object.
    EXPECT_EQ(j.at("documentMeta")[0].at("folder"), (Json{"a", "b"}));
    EXPECT_EQ(j.at("folders")[1], (Json{{"path", {"a", "b"}}}));
    EXPECT_EQ(Manifest::fromJSON(m.jsonString()), m);
    const Manifest plain = Manifest::fromJSON(minimal().dump());
    EXPECT_FALSE(plain.folders);
    EXPECT_FALSE(plain.smartFolders);
}

TEST(Manifest, WritesPrettyPrintedWithSortedKeysAndReadsBackEqual) {
    const Manifest m = full();
    const std::string text = m.jsonString();
    EXPECT_EQ(Manifest::fromJSON(text), m);
    // The line break and two spaces before the key prove the indentation as well as the member.
    EXPECT_NE(text.find("\n  \"app\": \"Kelvane\""), std::string::npos) << text;
    // Sorted at the top level and inside nested objects.
    EXPECT_LT(text.find("\"app\""), text.find("\"appVersion\""));
    EXPECT_LT(text.find("\"canBeParent\""), text.find("\"chats\""));
    EXPECT_LT(text.find("\"analysisBudget\""), text.find("\"customPrompt\""));
    // Works as a check for omitted optionals because no text in full() contains these letters; a
    // test value that did would break it.
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(Manifest, AbsentOptionalsAreLeftOutAndTheTwoListsAlwaysWritten) {
    // Leaves both lists and the flag untouched. They must still be written, since the reader
    // rejects a manifest that lacks them.
    Manifest m;
    m.app = "Kelvane";
    m.format = 1;
    m.name = "Leer";
    m.exportedAt = "2025-03-01T09:15:00Z";
    const Json j = Json::parse(m.jsonString());
    for (const char* key : {"tags", "documentMeta", "commands", "docTemplates", "parentProjectNames", "fieldDefs",
                            "canBeParent", "folderPath", "settings", "appVersion"})
        EXPECT_FALSE(j.contains(key)) << key;
    EXPECT_EQ(j.at("qa"), Json::array());
    EXPECT_EQ(j.at("chats"), Json::array());
    EXPECT_EQ(j.at("hasCustomIcon"), false);
    m.canBeParent = true;
    EXPECT_EQ(Json::parse(m.jsonString()).at("canBeParent"), true);
}

// A document's read fields and the store's field set travel as objects under keys of their
// own; a value that is no object costs only itself, and a manifest without them reads as before.
TEST(Manifest, ReadFieldsAndTheFieldSetAreOptionalObjects) {
    Manifest m = full();
    // The member holds JSON as text, and the round trip below compares that text. It is therefore
    // compact with sorted keys, the form the library produces by default. The inner "felder" value
    // is itself a string with escaped quotes and has to stay a string.
    m.documentMeta->front().fields = R"({"docId":"D1","felder":"{\"grossAmount\":12}"})";
    m.fieldSet = R"({"id":"fahrzeug","name":"Vehicle"})";
    const Json j = Json::parse(m.jsonString());
    // Compares parsed values, so it holds however the surrounding manifest is indented, and it
    // fails if the fields were written as a quoted string.
    EXPECT_EQ(j.at("documentMeta")[0].at("fields"), Json::parse(*m.documentMeta->front().fields));
    EXPECT_EQ(j.at("fieldSet"), (Json{{"id", "fahrzeug"}, {"name", "Vehicle"}}));
    EXPECT_EQ(Manifest::fromJSON(m.jsonString()), m);

    Json odd = minimal();
    // Unlike a wrongly typed setting, which stops the whole read, a text or a list in these two
    // places only leaves that member empty.
    odd["fieldSet"] = "fahrzeug";
    odd["documentMeta"] = Json::array({{{"file", "a.pdf"}, {"fields", Json::array({1})}}});
    const Manifest read = Manifest::fromJSON(odd.dump());
    EXPECT_FALSE(read.fieldSet);
    ASSERT_TRUE(read.documentMeta);
    EXPECT_FALSE(read.documentMeta->front().fields);
    EXPECT_FALSE(Manifest::fromJSON(minimal().dump()).fieldSet);
}

// Drafts and a document's deadline travel like the read fields: optional objects under keys
// of their own, an entry that is no object skipped, and a manifest without them (an older
// package) reads as before.
TEST(Manifest, DraftsAndDeadlinesAreOptionalObjects) {
    Manifest m = full();
    m.documentMeta->front().deadline = R"({"date":"2027-02-15T10:00:00Z","kind":"reminder","leadDays":3})";
    // Each draft is one object kept as text. The order of the list is kept, as the check on the
    // second entry shows.
    m.drafts = {{R"({"sections":[],"title":"Reminder"})", R"({"title":"Note"})"}};
    const Json j = Json::parse(m.jsonString());
    EXPECT_EQ(j.at("documentMeta")[0].at("deadline").at("kind"), "reminder");
    ASSERT_EQ(j.at("drafts").size(), 2u);
    EXPECT_EQ(j.at("drafts")[1], (Json{{"title", "Note"}}));
    EXPECT_EQ(Manifest::fromJSON(m.jsonString()), m);

    Json odd = minimal();
    // Of four entries only the object survives; the number, the text and the empty list are
    // dropped without an error.
    odd["drafts"] = Json::array({{{"title", "Kept"}}, 3, "text", Json::array()});
    odd["documentMeta"] = Json::array({{{"file", "a.pdf"}, {"deadline", "tomorrow"}}});
    const Manifest read = Manifest::fromJSON(odd.dump());
    ASSERT_TRUE(read.drafts);
    EXPECT_EQ(*read.drafts, std::vector<std::string>{R"({"title":"Kept"})"});
    EXPECT_FALSE(read.documentMeta->front().deadline);
    // A value that is no list at all reads as no drafts, which differs from a list whose bad
    // entries are skipped one by one.
    odd["drafts"] = "none";
    EXPECT_FALSE(Manifest::fromJSON(odd.dump()).drafts);

    const Manifest older = Manifest::fromJSON(minimal().dump());
    EXPECT_FALSE(older.drafts);
    // Writing a manifest that was read without drafts must not add an empty key.
    EXPECT_FALSE(Json::parse(older.jsonString()).contains("drafts"));
}

TEST(Manifest, VorlageReadsToneAndFieldTypesWithTheirFallbacks) {
    // "formal" is not a tone the conversion knows, so it exercises the fallback to sachlich
    // checked below.
    Manifest::DocTemplateDef def{"Brief", "letter", "Anrede", "formal", true, 4, {}};
    // Uses each type's text as the field's name as well, so a failure shows which one it was.
    // "Number", "time" and the empty text fall back to string, while "location" and "currency" are
    // recognised.
    for (const char* type : {"Number", "time", "location", "currency", ""})
        def.fields.push_back({type, type, {}, {}, {}});
    def.fields.front().hint = "h";
    def.fields.front().question = "q?";
    def.fields.front().defaultAnswer = "d";
    const Date now = std::chrono::system_clock::now();
    // The moment is passed in, which allows the exact comparison of both dates below.
    const KBDocTemplate t = vorlage(def, "P1", now);
    EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId(t.id));
    // Hex letters in an id must be uppercase.
    for (char c : t.id) EXPECT_FALSE(c >= 'a' && c <= 'f') << t.id;
    // The same definition, project and moment still give a new id, so importing a template twice
    // does not produce a clash.
    EXPECT_NE(vorlage(def, "P1", now).id, t.id);
    EXPECT_EQ(t.projectId, "P1");
    EXPECT_EQ(t.name, "Brief");
    EXPECT_EQ(t.kind, "letter");
    EXPECT_EQ(t.structure, "Anrede");
    EXPECT_EQ(t.tone, DraftTone::sachlich);
    EXPECT_TRUE(t.citeSources);
    EXPECT_EQ(t.position, 4);
    EXPECT_TRUE(t.checklist.empty());
    EXPECT_EQ(t.createdAt, now);
    EXPECT_EQ(t.modifiedAt, now);
    const std::vector<KBFieldType> types = {KBFieldType::string, KBFieldType::string, KBFieldType::location,
                                            KBFieldType::currency, KBFieldType::string};
    // Stops the test on a mismatch, because the loop after it indexes both lists by the same
    // count.
    ASSERT_EQ(t.fields.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(t.fields[i].type, types[i]) << def.fields[i].type;
    EXPECT_EQ(t.fields[0], (KBTemplateField{"Number", KBFieldType::string, "h", "q?", "d"}));
    def.tone = "bestimmt";
    EXPECT_EQ(vorlage(def, "P1").tone, DraftTone::bestimmt);
}

TEST(Manifest, IsoDatesAreWrittenInWholeUtcSecondsAndReadWithZOrAnOffset) {
    using namespace std::chrono;
    const Date point = sys_days{2025y / March / 1} + 9h + 15min;
    // The fraction is cut off, not rounded: 987 ms past 09:15:00 would otherwise print as
    // 09:15:01.
    EXPECT_EQ(isoFormatter::string(point + 987ms), "2025-03-01T09:15:00Z");
    EXPECT_EQ(isoFormatter::string(sys_days{1999y / December / 31} + 23h + 59min + 59s), "1999-12-31T23:59:59Z");
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // An offset is subtracted to reach UTC: 10:15 at +01:00 and 04:15 at -0500 are both 09:15. A
    // fraction is kept on reading, so .5 adds 500 ms. The space separator, the absent zone, 30
    // February and trailing text each give no date. The year limits fit signed 64-bit nanoseconds
    // since 1970, which run from 1677-09-21 00:12:43 to 2262-04-11 23:47:16 UTC, so midnight on
    // 1677-09-21 is just too early.
    const std::vector<Case> cases = {
        {"2025-03-01T09:15:00Z", point},
        {"2025-03-01T10:15:00+01:00", point},
        {"2025-03-01T04:15:00-0500", point},
        {"2025-03-01T09:15:00.5Z", point + 500ms},
        {"2025-03-01 09:15:00Z", std::nullopt},
        {"2025-03-01T09:15:00", std::nullopt},
        {"2025-02-30T09:15:00Z", std::nullopt},
        {"2025-03-01T09:15:00Zjunk", std::nullopt},
        {"", std::nullopt},
        // Four-digit years a time point cannot hold are no date.
        {"2262-04-11T00:00:00Z", sys_days{2262y / April / 11}},
        {"2262-04-12T00:00:00Z", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"1677-09-22T00:00:00Z", sys_days{1677y / September / 22}},
        {"1677-09-21T00:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00+23:59", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(isoFormatter::date(c.text), c.date) << c.text;
}

}  // namespace
}  // namespace kelvane::ProjectArchive
