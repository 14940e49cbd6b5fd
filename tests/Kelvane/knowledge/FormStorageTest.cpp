// Keeping a form read in the chat as a document of a real store: the file name, the
// import, rows, kind, the header fields as custom field values with their definitions,
// the reports to cloud sync, and what a failure leaves behind.
#include "KelvaneCore/documents/Formularzeilen.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/KelvaneCore/documents/Gebiet.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/ReplyTable.h"

#include <algorithm>
#include <iostream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = CloudSyncService::PendingChange::Kind;

// `timegm` takes the fields as UTC, so the result matches the wall clock only under a UTC zone,
// which the test sets. `tm` counts years from 1900 and months from 0: March 2024 becomes 124 and
// 2.
Date localDate(int jahr, int monat, int tag, int hour, int minute) {
    std::tm t{};
    t.tm_year = jahr - 1900;
    t.tm_mon = monat - 1;
    t.tm_mday = tag;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(timegm(&t));
}

TEST(FormFileName, TypeAndTimeStampInTheLocale) {
    struct Fall {
        const char* name;
        const char* gebiet;
        std::optional<std::string> typ;
        std::string erwartet;
    };
    // A slash and each control character become one hyphen, so "A\nB\r\tC" gives "A-B--C". An
    // empty type and ".." fall back to "Form", while a colon stays. The literal with \x7F is split
    // in two because D is a hexadecimal digit and would otherwise be read as part of the escape.
    const Fall cases[] = {
        {"British English", "en_GB", std::string("Delivery note"), "Delivery note 01-03-2024, 14.05.jpg"},
        {"German", "de_DE", std::string("Lieferschein"), "Lieferschein 1.3.2024, 14.05.jpg"},
        {"no type", "en_GB", std::nullopt, "Form 01-03-2024, 14.05.jpg"},
        {"an empty type", "en_GB", std::string(), "Form 01-03-2024, 14.05.jpg"},
        {"a type with a slash", "en_GB", std::string("../x"), "..-x 01-03-2024, 14.05.jpg"},
        {"a type of two dots", "en_GB", std::string(".."), "Form 01-03-2024, 14.05.jpg"},
        {"a type with control characters", "en_GB",
         std::string("A\nB\r\tC\x7F"
                     "D"),
         "A-B--C-D 01-03-2024, 14.05.jpg"},
        {"a type with a colon", "en_GB", std::string("Note: red"), "Note: red 01-03-2024, 14.05.jpg"},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // Set for each case before the name is built. With UTC as the zone, 14:05 from `localDate`
        // shows up as 14.05 in the name.
        Gebiet gebiet(f.gebiet, "UTC");
        EXPECT_EQ(KnowledgeBaseManager::formFileName(f.typ, localDate(2024, 3, 1, 14, 5)), f.erwartet);
    }
}

// Files forms into a real store through the manager and reads the outcome back from there.
// Recognition is replaced by the text in `ocr`, and the project has sync enabled so that the
// reported changes can be checked too.
struct FormStorage : ManagerFixture {
    // Read at each recognition, so a test can give every import its own text.
    std::string ocr = "Delivery note A-1";

    void SetUp() override {
        ManagerFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        // The project is created and its sync switched on before the manager starts and selects
        // it.
        store.setProjectSyncEnabled(storeA, true);
        startManager();
        manager->selectProject(storeA);
        settle();
        KnowledgeBaseManager::IndexingServices indexing;
        indexing.recognizeText = [this](const Data&) { return ocr; };
        indexing.modelSupportsImages = [] { return false; };
        manager->useIndexingServices(indexing);
        // Drops what the set-up itself reported, so that the tests see only the changes caused by
        // filing a form.
        queued.clear();
    }

    // Draws the same picture each time. Tests rely on this twice: to compare a stored file with a
    // fresh `photo()`, and to file the same photo again.
    Data photo() {
        const auto bytes = pngBytes(renderedText({FixtureText{"Form"}}));
        return Data(bytes.begin(), bytes.end());
    }
    // `id` repeats `filed->docId` and is empty when nothing was filed. The two times enclose the
    // call, because the file name holds the time of filing, which the test cannot know exactly.
    struct Filed {
        std::optional<std::string> id;
        std::optional<KnowledgeBaseManager::FiledForm> filed;
        Date vorher, nachher;
    };
    // Waits for the manager's asynchronous filing and always files into `storeA`.
    Filed ablegen(const json& daten, const std::optional<std::string>& typ, const Data& bild) {
        Filed a;
        a.vorher = std::chrono::system_clock::now();
        a.filed = blocking([&] { return manager->formularAblegen(daten, bild, typ, storeA); });
        a.nachher = std::chrono::system_clock::now();
        if (a.filed) a.id = a.filed->docId;
        return a;
    }
    Filed ablegen(const json& daten, const std::optional<std::string>& typ = std::nullopt) {
        return ablegen(daten, typ, photo());
    }
    //! The name the form gets at the time of the call (a minute may turn meanwhile).
    ::testing::AssertionResult isNamed(const Filed& a, const std::optional<std::string>& typ) {
        // Reads `*a.id`, so the caller must have made sure that the form was filed.
        const auto name = dokument(*a.id).filename;
        for (Date t : {a.vorher, a.nachher})
            if (name == KnowledgeBaseManager::formFileName(typ, t)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name;
    }
    // An unknown id is reported as a test failure and gives an empty document, so the caller's
    // further checks still run.
    KBDocument dokument(const std::string& id) {
        for (const auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.id == id) return d;
        ADD_FAILURE() << "no document " << id;
        return {};
    }
    //! The document's field values by field name.
    std::map<std::string, std::string> werte(const std::string& id) {
        // The store keeps values by the id of their definition, so the names are looked up first.
        // A value whose definition is gone would show up under an empty name and fail the
        // comparison.
        std::map<std::string, std::string> names;
        for (const auto& d : store.listFieldDefs(storeA)) names[d.id] = d.name;
        std::map<std::string, std::string> out;
        // A copy that can be changed, because `[]` is used on it below: a document without values
        // gives an empty map instead of an error.
        auto alle = store.fieldValuesByDocument(storeA);
        for (const auto& [feld, wert] : alle[id]) out[names[feld]] = wert;
        return out;
    }
    std::vector<std::pair<std::string, std::int64_t>> definitions() {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& d : store.listFieldDefs(storeA)) out.emplace_back(d.name, d.position);
        // Sorted by position, so the tests do not depend on the order in which the store lists the
        // definitions.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }
    // Flushes the log first, so that entries still on their way are included. The prefix leaves
    // out the line "Form not stored again", which tests look for on their own.
    std::vector<std::string> zeilen(LogLevel level) {
        log.flush();
        std::vector<std::string> out;
        for (const auto& entry : log.entries())
            if (entry.level == level && entry.message.rfind("Form stored as", 0) == 0) out.push_back(entry.message);
        return out;
    }
};

TEST_F(FormStorage, ADeliveryNoteWithRowsKindAndFields) {
    // `rowsToCheck` and `notInOCR` are technical keys and must not become fields. What they say
    // about the sums is kept in the single field "Check", here as "1 line to check".
    const json daten = json::parse(R"({
        "supplier": "Depot | Hall 2", "date": "2024-03-01", "paid": true, "total": 15.5,
        "delivery": [
            {"article": "A-1", "quantity": 10, "checkFailed": true, "computedField": "quantity"},
            {"article": "A-2", "quantity": 5}
        ],
        "rowsToCheck": 1, "notInOCR": ["A-2"]
    })");
    const auto a = ablegen(daten, std::string("Delivery note"));
    ASSERT_TRUE(a.id.has_value());
    const std::string id = *a.id;
    EXPECT_TRUE(isNamed(a, std::string("Delivery note")));
    const KBDocument d = dokument(id);
    EXPECT_EQ(d.kind, "Delivery note");
    EXPECT_TRUE(fs::exists(files.storedFileURL(id, d.filename)));
    const Data bild = photo();
    // The photo has to be stored byte for byte, not encoded again.
    EXPECT_EQ(readFile(files.storedFileURL(id, d.filename)), std::string(bild.begin(), bild.end()));

    // The expected rows come from the same conversion of the read-out, so this checks that they
    // are stored completely and unchanged, not how they are built.
    EXPECT_EQ(store.rows(id), Formularzeilen::ausAuslesung(daten).zeilen);
    // Values are stored as text in their JSON form: `true` stays "true", although the chat message
    // shows "yes".
    EXPECT_EQ(werte(id), (std::map<std::string, std::string>{{"Check", "1 line to check"},
                                                             {"date", "2024-03-01"},
                                                             {"paid", "true"},
                                                             {"supplier", "Depot | Hall 2"},
                                                             {"total", "15.5"}}));
    for (const auto& def : store.listFieldDefs(storeA)) EXPECT_EQ(def.type, KBFieldType::string);
    // A store without definitions numbers the new ones from 0.
    EXPECT_EQ(definitions(), (std::vector<std::pair<std::string, std::int64_t>>{
                                 {"Check", 0}, {"date", 1}, {"paid", 2}, {"supplier", 3}, {"total", 4}}));

    // Both lists are sorted before they are compared, as the order of the reports does not matter.
    // Equal lists mean that each new definition was reported exactly once.
    std::vector<std::string> felder;
    for (const auto& p : pendingOf(Kind::fieldDef)) {
        EXPECT_FALSE(p.deleted);
        felder.push_back(p.recordName);
    }
    std::vector<std::string> ids;
    for (const auto& def : store.listFieldDefs(storeA)) ids.push_back(def.id);
    std::sort(felder.begin(), felder.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(felder, ids);
    // The document may be reported more than once while it is filed; the last report has to be for
    // this one.
    ASSERT_FALSE(pendingOf(Kind::document).empty());
    EXPECT_EQ(pendingOf(Kind::document).back().recordName, id);

    EXPECT_EQ(zeilen(LogLevel::success),
              std::vector<std::string>{"Form stored as \"" + d.filename + "\" with 2 rows."});
    EXPECT_TRUE(zeilen(LogLevel::warning).empty());
    EXPECT_FALSE(manager->lastError().has_value());
    EXPECT_TRUE(std::any_of(manager->documents().begin(), manager->documents().end(), [&](const KBDocument& x) {
        return x.id == id;
    })) << "the lists are refreshed";
}

// The header values are found by search as soon as the form is kept, without reading the
// document again; the photo's own text does not hold them.
TEST_F(FormStorage, TheHeaderValuesAreFoundBySearchAtOnce) {
    const auto a = ablegen(json::parse(R"({"supplier": "Quillmoor Depot", "reference": "ZX-4471"})"),
                           std::string("Delivery note"));
    ASSERT_TRUE(a.id.has_value());
    // The words differ from the stored values on purpose: "quillmoor" is in lower case, and "4471"
    // is only the part of "ZX-4471" after the hyphen.
    for (const char* word : {"quillmoor", "4471"}) {
        SCOPED_TRACE(word);
        const auto hits = store.keywordRanking(storeA, word, false);
        const auto chunks = store.allChunks(*a.id);
        // Any chunk of this document among the hits is enough; its place in the ranking does not
        // matter.
        EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [&](const auto& chunk) {
            return std::find(hits.begin(), hits.end(), chunk.chunkId) != hits.end();
        }));
    }
}

TEST_F(FormStorage, NoTypeNoRowsAndEmptyValues) {
    // `false` and 0 are values and are stored, while an empty text, null, a nested object and a
    // list of numbers give no field. `rowsMatch` is a technical key and shows up only as Check
    // "OK".
    const auto a = ablegen(json::parse(R"({"empty": "", "missing": null, "yes": true, "no": false, "n": 0,
                                           "nested": {"a": 1}, "list": [1, 2], "rowsMatch": true})"));
    ASSERT_TRUE(a.id.has_value());
    EXPECT_TRUE(isNamed(a, std::nullopt));
    EXPECT_EQ(dokument(*a.id).filename.rfind("Form ", 0), 0u);
    EXPECT_FALSE(dokument(*a.id).kind.has_value());
    EXPECT_TRUE(store.rows(*a.id).empty());
    EXPECT_EQ(werte(*a.id),
              (std::map<std::string, std::string>{{"Check", "OK"}, {"n", "0"}, {"no", "false"}, {"yes", "true"}}));
    EXPECT_EQ(zeilen(LogLevel::success),
              std::vector<std::string>{"Form stored as \"" + dokument(*a.id).filename + "\" with 0 rows."});
}

TEST_F(FormStorage, HeaderValuesThatAreNoValueAreNotStored) {
    // Check is "OK" here although the read-out says nothing about its rows.
    const auto a = ablegen(json::parse(R"({"supplier": "Depot", "total": "N/A", "date": "[date]",
                                           "note": "I'm sorry, but I can't read this part of the form."})"));
    ASSERT_TRUE(a.id.has_value());
    EXPECT_EQ(werte(*a.id), (std::map<std::string, std::string>{{"Check", "OK"}, {"supplier", "Depot"}}));
    // By name, `date` and `note` come before `supplier`, yet `supplier` gets position 1. Values
    // that are turned away therefore use up no number.
    EXPECT_EQ(definitions(), (std::vector<std::pair<std::string, std::int64_t>>{{"Check", 0}, {"supplier", 1}}))
        << "no definition is made for a value the judge turned away";
}

// The read-out's header values and row cells against the text the import read from the photo:
// a refusal, a hedge or a stand-in the form does not hold is stored nowhere, and leaves the other
// values; a value the form holds is stored whatever it looks like ("Remark: OK").
TEST_F(FormStorage, EachValueIsJudgedAgainstTheFormsText) {
    // Gives each picture its own text. The same photo filed again would keep its first read-out,
    // and every later value would be compared with the first one.
    int forms = 0;
    // The stored "vendor" value and the first row's "item" cell of a read-out holding `value` there.
    const auto filed = [&](const std::string& value, const std::string& text) -> std::pair<std::string, std::string> {
        // The import takes this as the text of the photo, and the judge then looks for the values
        // in it.
        ocr = text;
        const auto bytes = pngBytes(renderedText({FixtureText{"Form " + std::to_string(++forms)}}));
        // The value under test is placed both in the header and in the first row. "120" and
        // "Chair" are controls that must be stored whatever happens to their neighbours.
        const auto a = ablegen(
            json{{"vendor", value}, {"total", "120"}, {"rows", json::array({{{"item", value}}, {{"item", "Chair"}}})}},
            std::nullopt, Data(bytes.begin(), bytes.end()));
        // Not empty and not a real value, so a form that was not filed counts as a failure in both
        // loops below instead of passing for a value that was kept out.
        if (!a.id) return {"(not filed)", "(not filed)"};
        const auto values = werte(*a.id);
        EXPECT_EQ(values.count("total") ? values.at("total") : "", "120") << value;
        const auto rows = store.rows(*a.id);
        // A refused cell does not remove its row: both rows stay, and the first one merely lacks
        // "item". The size is checked again before `rows[1]` is read.
        EXPECT_EQ(rows.size(), 2u) << value;
        if (rows.size() == 2u) {
            EXPECT_EQ(rows[1].values.at("item"), "Chair") << value;
        }
        return {values.count("vendor") ? values.at("vendor") : "",
                rows.empty() || !rows[0].values.count("item") ? "" : rows[0].values.at("item")};
    };
    std::size_t keptOut = 0, kept = 0;
    for (const auto& bad : badReplies()) {
        const auto [vendor, item] = filed(bad.text, documentWithout(bad.language, bad.text));
        // Both places have to be empty. A reply that is stopped in the header but stored in a row
        // is a failure.
        if (vendor.empty() && item.empty())
            ++keptOut;
        else
            ADD_FAILURE() << "stored " << bad.language << " " << bad.kind << ": " << vendor << " / " << item;
    }
    for (const auto& real : realValues()) {
        const auto [vendor, item] = filed(real.value, real.document);
        // Both places must hold the value exactly, so a shortened or altered one counts as lost.
        if (vendor == real.value && item == real.value)
            ++kept;
        else
            ADD_FAILURE() << "lost " << real.language << ": " << real.value << " (" << vendor << " / " << item << ")";
    }
    // The counts are only for the reader of the test log; pass or fail is decided by the failures
    // reported above.
    std::cout << "form kept from the chat: bad kept out " << keptOut << "/" << badReplies().size() << ", real kept "
              << kept << "/" << realValues().size() << "\n";
}

TEST_F(FormStorage, DefinitionsAreFoundIgnoringCase) {
    // The existing definitions differ from the incoming names only in case. "total" and "Check"
    // must use F1 and F2, which keep their own spelling and position.
    store.upsertFieldDef({"F1", storeA, "Total", KBFieldType::number, 5});
    store.upsertFieldDef({"F2", storeA, "check", KBFieldType::string, 2});
    const auto a = ablegen(json::parse(R"({"total": "12", "Amount": "1", "amount": "2",
                                           "rows": [{"x": 1, "checkFailed": true}, {"x": 2, "checkFailed": true}]})"));
    ASSERT_TRUE(a.id.has_value());
    // Keys are visited in byte order, so "Amount" comes before "amount". The first creates the
    // definition and gives it its name, the second finds it and overwrites the value with "2".
    EXPECT_EQ(werte(*a.id),
              (std::map<std::string, std::string>{{"Amount", "2"}, {"Total", "12"}, {"check", "2 lines to check"}}))
        << "the later of two keys that differ in case wins";
    // A new definition is numbered after the highest existing position: 5 is taken, so Amount gets
    // 6, and the gaps below stay.
    EXPECT_EQ(definitions(),
              (std::vector<std::pair<std::string, std::int64_t>>{{"check", 2}, {"Total", 5}, {"Amount", 6}}));
    EXPECT_EQ(pendingOf(Kind::fieldDef).size(), 1u) << "only the new definition is reported";
}

TEST_F(FormStorage, AFailureAfterTheImportKeepsWhatWasWritten) {
    // `was` is the word the warning uses for the part that failed. `zeilenDa`, `artDa` and `werte`
    // tell what must still be in the store afterwards.
    struct Fall {
        const char* name;
        const char* trigger;
        std::optional<std::string> typ;
        std::string was;
        bool zeilenDa, artDa;
        std::map<std::string, std::string> werte;
    };
    // The cases show the order of writing: rows, then kind, then fields. Refused rows leave
    // nothing behind, a refused kind leaves the rows, and a refused value leaves both together
    // with the fields before it. The fields go in as Check, a, b, c, so "boom" in `b` is the
    // third, and `c` is never written.
    const Fall cases[] = {
        {"the third value",
         "CREATE TRIGGER refuse BEFORE INSERT ON kb_document_fields WHEN NEW.value = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'value refused'); END",
         std::string("Delivery note"),
         "fields",
         true,
         true,
         {{"Check", "OK"}, {"a", "1"}}},
        {"the rows",
         "CREATE TRIGGER refuse BEFORE INSERT ON kb_document_rows BEGIN SELECT RAISE(ABORT, 'rows refused'); END",
         std::string("Order"),
         "rows",
         false,
         false,
         {}},
        {"the kind",
         "CREATE TRIGGER refuse BEFORE UPDATE OF doc_kind ON kb_documents WHEN NEW.doc_kind = 'Refused kind' "
         "BEGIN SELECT RAISE(ABORT, 'kind refused'); END",
         std::string("Refused kind"),
         "kind",
         true,
         false,
         {}},
    };
    int n = 0;
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // The trigger makes the database refuse one particular write, and each message contains
        // "refused", which is looked for below.
        execSQL(f.trigger);
        log.clear();
        queued.clear();
        ocr = "Delivery note " + std::to_string(++n);  // each photo its own content
        const Data bild = [&] {
            const auto bytes = pngBytes(renderedText({FixtureText{"Form " + std::to_string(n)}}));
            return Data(bytes.begin(), bytes.end());
        }();
        const auto a = ablegen(json::parse(R"({"a": "1", "b": "boom", "c": "3", "rows": [{"x": 1}]})"), f.typ, bild);
        // Dropped right after the filing and before the first ASSERT, because the next case
        // creates a trigger of the same name.
        execSQL("DROP TRIGGER refuse");

        // The import had succeeded, so the caller still gets the document even though a later step
        // failed.
        ASSERT_TRUE(a.id.has_value());
        const std::string name = dokument(*a.id).filename;
        EXPECT_EQ(store.rows(*a.id).size(), f.zeilenDa ? 1u : 0u);
        EXPECT_EQ(dokument(*a.id).kind.has_value(), f.artDa);
        EXPECT_EQ(werte(*a.id), f.werte);
        ASSERT_TRUE(manager->lastError().has_value());
        EXPECT_NE(manager->lastError()->find("refused"), std::string::npos) << *manager->lastError();
        // The warning replaces the success line; it names the part that failed and carries the
        // same text as the manager's last error.
        EXPECT_EQ(zeilen(LogLevel::warning),
                  std::vector<std::string>{"Form stored as \"" + name + "\", but saving its " + f.was +
                                           " failed: " + *manager->lastError()});
        EXPECT_TRUE(zeilen(LogLevel::success).empty());
        // The document must reach sync in spite of the failure, otherwise other devices would not
        // learn of what was kept.
        ASSERT_FALSE(pendingOf(Kind::document).empty());
        EXPECT_EQ(pendingOf(Kind::document).back().recordName, *a.id);
        EXPECT_TRUE(std::any_of(manager->documents().begin(), manager->documents().end(),
                                [&](const KBDocument& x) { return x.id == *a.id; }));
    }
}

TEST_F(FormStorage, AFailingImportStoresNothing) {
    // Makes the import itself fail, before any rows, kind or fields are written.
    embeddingFails = true;
    const auto before = store.listDocuments(storeA, std::nullopt).size();
    const auto a = ablegen(json::parse(R"({"a": "1"})"), std::string("Delivery note"));
    EXPECT_FALSE(a.id.has_value());
    EXPECT_EQ(manager->lastError(), std::string(KBStoreError::sqlError("embedding failed").what()));
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), before);
    EXPECT_TRUE(store.listFieldDefs(storeA).empty());
    EXPECT_TRUE(zeilen(LogLevel::success).empty());
    // The warning is meant for a document that exists but is incomplete. Here there is none, so
    // the failure shows only in the last error.
    EXPECT_TRUE(zeilen(LogLevel::warning).empty());
}

// Saved a second time, the same photo is the document it became the first time: its rows,
// kind and values stay those of the first read-out, and nothing claims it was stored again.
// Another photo of the same type in the same minute is a document of its own.
TEST_F(FormStorage, TheSamePhotoSavedAgainKeepsTheFirstReadOut) {
    // Two failing rows give a Check value that none of the later read-outs except the same one
    // would produce, so an overwritten value would be noticed.
    const json first = json::parse(R"({"supplier": "Depot", "rows": [
        {"article": "A-1", "checkFailed": true}, {"article": "A-2", "checkFailed": true}]})");
    const auto a = ablegen(first, std::string("Delivery note"));
    ASSERT_TRUE(a.id.has_value());
    ASSERT_FALSE(a.filed->alreadyFiled);
    const KBDocument filed = dokument(*a.id);
    EXPECT_EQ(a.filed->filename, filed.filename);
    const auto rows = store.rows(*a.id);
    const auto values = werte(*a.id);
    // Makes sure that there is something to lose; comparing empty rows later would prove nothing.
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(values.at("Check"), "2 lines to check");

    struct Case {
        const char* name;
        json daten;
        std::optional<std::string> typ;
    };
    // Each case would change something if it were stored: the first the supplier and the rows, the
    // third the kind. The second is the plain repeat.
    const Case cases[] = {
        {"a read-out without rows", json::parse(R"({"supplier": "Elsewhere"})"), std::string("Delivery note")},
        {"the same read-out", first, std::string("Delivery note")},
        {"another type", json::parse(R"({"rows": []})"), std::string("Invoice")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the log lines and reports checked below stem from this
        // attempt alone.
        log.clear();
        queued.clear();
        // Uses the overload with the default photo, so the picture is the one already filed.
        const auto again = ablegen(c.daten, c.typ);
        ASSERT_TRUE(again.filed.has_value());
        EXPECT_EQ(again.filed->docId, *a.id);
        EXPECT_TRUE(again.filed->alreadyFiled);
        EXPECT_EQ(again.filed->filename, filed.filename);
        EXPECT_EQ(store.rows(*a.id), rows);
        EXPECT_EQ(werte(*a.id), values);
        EXPECT_EQ(dokument(*a.id).kind, "Delivery note");
        EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 1u);
        EXPECT_TRUE(zeilen(LogLevel::success).empty()) << "a save that stored nothing is told as one that did";
        // The entries are read directly here and not through `zeilen`, so the flush has to be done
        // by hand.
        log.flush();
        const auto entries = log.entries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.level == LogLevel::info &&
                   entry.message ==
                       "Form not stored again: its photo is already the document \"" + filed.filename + "\".";
        }));
        EXPECT_FALSE(manager->lastError().has_value());
        EXPECT_TRUE(pendingOf(Kind::fieldDef).empty());
    }

    // Another photo, of the same type and most likely the same minute: its own document.
    const auto bytes = pngBytes(renderedText({FixtureText{"Second form"}}));
    // The second form differs from the first in its picture and in its recognized text.
    ocr = "Delivery note B-2";
    const auto other = ablegen(json::parse(R"({"rows": [{"article": "B-2"}]})"), std::string("Delivery note"),
                               Data(bytes.begin(), bytes.end()));
    ASSERT_TRUE(other.filed.has_value());
    EXPECT_FALSE(other.filed->alreadyFiled);
    EXPECT_NE(other.filed->docId, *a.id);
    // The name is made of type and minute, so both forms may ask for the same one. The second must
    // still get a name of its own.
    EXPECT_NE(dokument(other.filed->docId).filename, filed.filename);
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 2u);
    EXPECT_EQ(store.rows(*a.id), rows) << "the first form's rows went to the second";
    EXPECT_EQ(store.rows(other.filed->docId).size(), 1u);
    const Data bild = photo();
    EXPECT_EQ(readFile(files.storedFileURL(*a.id, filed.filename)), std::string(bild.begin(), bild.end()))
        << "the first form's photo was replaced";
}

TEST_F(FormStorage, TypesThatAreNoFileNameStayInsideTheStore) {
    struct Fall {
        const char* name;
        std::string typ;
        // The expected start of the file name, with the blank that parts the type from the date.
        std::string anfang;
    };
    const Fall cases[] = {{"a path", "../x", "..-x "}, {"a line break", "A\nB", "A-B "}};
    int n = 0;
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // A different picture per case, or the second would be taken for the document filed by the
        // first.
        const auto bytes = pngBytes(renderedText({FixtureText{"Page " + std::to_string(++n)}}));
        const auto a = ablegen(json::object(), f.typ, Data(bytes.begin(), bytes.end()));
        ASSERT_TRUE(a.id.has_value());
        EXPECT_TRUE(isNamed(a, f.typ));
        const std::string name = dokument(*a.id).filename;
        EXPECT_EQ(name.rfind(f.anfang, 0), 0u) << name;
        EXPECT_EQ(name.find('\n'), std::string::npos);
        const fs::path gespeichert = files.storedFileURL(*a.id, name);
        EXPECT_TRUE(fs::exists(gespeichert)) << gespeichert;
        // The slash in the type must not lead to another directory: the file lies directly in the
        // document's shard directory.
        EXPECT_EQ(gespeichert.parent_path(), files.shardDirectory(*a.id));
        // Only the file name is changed. The kind keeps the type as it was given, with its slash
        // or line feed.
        EXPECT_EQ(dokument(*a.id).kind, f.typ);
    }
}

}  // namespace
}  // namespace kelvane::testing
