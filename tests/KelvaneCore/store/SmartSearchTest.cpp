// Smart searches and the scoring smart-folder scope on real database files.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeC = "C0000000-0000-4000-8000-000000000003";
// Created only in the test that encrypts it; the other two stores exist in every test.
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

using N = SmartQueryNode;

// Every test gets a fresh folder with two empty, unencrypted stores. Documents come in through the
// store, while most fields, notes, annotations and summaries are written by raw SQL, so a test
// decides exactly where a word occurs.
struct SmartSearchTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeC, kelvane::testing::storeName("C"));
    }
    // Creates a document without any sections. The file name is searched as well and earns points,
    // so a caller has to choose it with the query in mind.
    void add(const std::string& id, const std::string& filename, const std::string& project = storeA,
             KBSourceType type = KBSourceType::document) {
        store->addDocument(id, project, kelvane::testing::storedName(filename), type, 1, "m", std::nullopt,
                           std::nullopt, dateFromSeconds(1));
    }
    void sql(const std::string& text) { ASSERT_EQ(RawDb(file()).exec(text), 0) << text; }
    // Drops the order of the hits; tests that care about it call smartScope themselves. A document
    // missing from the map is no hit at all, which is different from a hit with score 0.
    std::map<std::string, double> scores(const N& query, const std::optional<std::string>& project = storeA) {
        std::map<std::string, double> out;
        for (const auto& hit : store->smartScope(query, project)) out[hit.docId] = hit.score;
        return out;
    }
};

// Places "zeta" in one source per document, so each score shows what that source is worth. "all"
// has it in six sources at once, and some documents carry it where it must not count.
TEST_F(SmartSearchTest, PointsPerSource) {
    add("field", "field.pdf");
    add("pw", "pw.pdf");
    add("pw2", "pw2.pdf");
    add("attrValue", "attrValue.pdf");
    add("attrName", "attrName.pdf");
    add("annotation", "annotation.pdf");
    add("struck", "struck.pdf");
    add("note", "note.pdf");
    add("summary", "summary.pdf");
    add("zeta file.pdf", "Zeta file.pdf");
    add("all", "all zeta.pdf");
    add("keyword", "keyword.pdf");
    add("annotationSection", "annotationSection.pdf");
    // Has the word in its name and in its text, yet is not expected as a hit: question-and-answer
    // entries are not returned.
    add("qa", "qa zeta.pdf", storeA, KBSourceType::qa);
    sql("INSERT INTO kb_project_fields (id, project_id, name, type, position) VALUES ('f1', '" + storeA +
        "', 'Text', 'string', 0), ('secret', '" + storeA + "', 'Kennwort', 'password', 1)");
    // "ZÉTA-Wert" has to match "zeta", so case and accents are ignored. pw has the word only in a
    // password field and gets nothing; pw2 has it in both fields and gets the 16 points of the
    // text field alone.
    sql("INSERT INTO kb_document_fields (doc_id, field_id, value) VALUES ('field', 'f1', 'ZÉTA-Wert'), "
        "('pw', 'secret', 'zeta'), ('pw2', 'secret', 'zeta'), ('pw2', 'f1', 'auch zeta'), ('all', 'f1', 'zeta')");
    // An attribute earns the same 8 points whether the word stands in its value, as here, or in
    // its name, as in the next statement.
    sql("UPDATE kb_documents SET auto_attrs = '[[\"Art\",\"zeta\"]]' WHERE id IN ('attrValue', 'all')");
    sql("UPDATE kb_documents SET auto_attrs = '[[\"Zeta\",\"x\"]]' WHERE id = 'attrName'");
    // The note of an annotation counts like its text. The struck-out one does not count, so
    // "struck" is missing from the expected scores.
    sql("INSERT INTO document_annotations (id, doc_id, kind, page, text, note, rect, updated_at) VALUES "
        "('n1', 'annotation', 'highlight', 1, 'text', 'zeta note', NULL, 0), "
        "('n2', 'struck', 'strikeout', 1, 'zeta', NULL, NULL, 0), ('n3', 'all', 'underline', 1, 'zeta', NULL, NULL, "
        "0)");
    sql("INSERT INTO document_notes (doc_id, text, updated_at) VALUES ('note', 'eine Zeta-Notiz', 0), ('all', 'zeta', "
        "0)");
    sql("UPDATE kb_documents SET summary = 'über zeta' WHERE id IN ('summary', 'all')");
    // The word occurs in the section text only, so this document can be found through the keyword
    // index alone.
    store->insertChunks("keyword", storeA, chunks({"nur zeta hier"}), {});
    store->insertChunks("qa", storeA, chunks({"zeta"}), {});
    // A section with seq -3 holds annotation text. Its match in the keyword index brings no hit of
    // its own; annotations score through their rows.
    store->insertChunks("annotationSection", storeA, chunks({"zeta"}, -3), {});

    // "all" adds up its sources: field 16, attribute 8, annotation 5, note 4, summary 3 and file
    // name 3 make 39.
    const std::map<std::string, double> expected{{"field", 16},   {"pw2", 16},          {"attrValue", 8},
                                                 {"attrName", 8}, {"annotation", 5},    {"note", 4},
                                                 {"summary", 3},  {"zeta file.pdf", 3}, {"all", 39}};
    auto got = scores(N::term("zeta"));
    // The keyword share is normalised by the best match of the database, here the
    // question-and-answer entry, which itself is no candidate.
    ASSERT_EQ(got.count("keyword"), 1u);
    EXPECT_GE(got["keyword"], 0.4);
    EXPECT_LT(got["keyword"], 2.0);
    // The keyword share depends on the whole index and is checked as a range above. Without it the
    // remaining scores are whole numbers and can be compared exactly.
    got.erase("keyword");
    EXPECT_EQ(got, expected);
    auto hits = store->smartScope(N::term("zeta"), storeA);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().docId, "all");

    // One letter: text tests only, no keyword share ("keyword" matches only by index).
    auto single = scores(N::term("z"));
    EXPECT_EQ(single.count("keyword"), 0u);
    EXPECT_EQ(single.at("zeta file.pdf"), 3);

    // A word only in a section text scores within 0.4 … 2.0; a phrase likewise.
    auto phrase = scores(N::phrase("nur zeta"));
    EXPECT_EQ(phrase, (std::map<std::string, double>{{"keyword", 2.0}}));  // the only match: full share
}

// The documents are named so that "zeta" and "akte" each match one file name, and so that sorting
// by name differs from sorting by id.
TEST_F(SmartSearchTest, OperatorsTagsAndOrder) {
    add("d1", "Brief 10.pdf");
    add("d2", "Brief 2.pdf");
    add("d3", "brief 3.pdf");
    add("d4", "Akte.pdf");
    add("match", "zeta.pdf");
    add("qa", "Aaa.pdf", storeA, KBSourceType::qa);
    add("other", "Anderswo.pdf", storeC);

    // A query made of a negation alone has nothing to award points for: it returns every remaining
    // candidate with score 0. The question-and-answer entry and the document of storeC stay out.
    auto notOnly = store->smartScope(N::negation(N::term("zeta")), storeA);
    std::vector<std::string> order;
    for (const auto& hit : notOnly) {
        order.push_back(hit.docId);
        EXPECT_EQ(hit.score, 0);
    }
    // With equal scores the file name decides, ignoring case and reading digits as numbers: 2, 3,
    // 10. A plain text comparison would put "Brief 10.pdf" before "Brief 2.pdf".
    EXPECT_EQ(order, (std::vector<std::string>{"d4", "d2", "d3", "d1"}));

    KBTag tag = store->createTag(kelvane::testing::tagName("Wichtig"), std::nullopt);
    store->setTag("match", tag.id, true);
    store->setTag("d4", tag.id, true);
    // The tag is found although its name was created with a capital letter, and it is worth 6
    // points.
    EXPECT_EQ(scores(N::tag("wichtig")), (std::map<std::string, double>{{"d4", 6}, {"match", 6}}));
    // Terms side by side must both match: 6 for the tag and 3 for the file name make 9. d4 has the
    // tag but not the word, so it drops out.
    EXPECT_EQ(scores(*SmartQueryParser::parse("#Wichtig zeta")), (std::map<std::string, double>{{"match", 9}}));
    EXPECT_EQ(scores(*SmartQueryParser::parse("zeta OR akte")),
              (std::map<std::string, double>{{"match", 3}, {"d4", 3}}));
    // All stores: the other store's document is a candidate too.
    EXPECT_EQ(scores(N::term("anderswo"), std::nullopt), (std::map<std::string, double>{{"other", 3}}));
}

// Quotes, stars, column filters and words such as NEAR have a meaning in an FTS5 MATCH expression.
// Handed over as typed, unbalanced ones would be syntax errors, so the search must treat them as
// plain text, within one store and across all.
TEST_F(SmartSearchTest, QueryTextNeverReachesTheKeywordSyntax) {
    add("d1", "d1.pdf");
    store->insertChunks("d1", storeA, chunks({"ein NEAR text mit zeta"}), {});
    for (const N& node : {N::phrase("zeta\" OR NEAR(a b) * ^text:x"), N::phrase("\"\""), N::phrase("*"),
                          N::term("AND OR NOT* ^col:x {a} -b"), N::term("\"*"), N::term("zeta\" OR \"")}) {
        EXPECT_NO_THROW(store->smartScope(node, storeA));
        EXPECT_NO_THROW(store->smartScope(node, std::nullopt));
    }
    // The parser has to return a tree even for unbalanced quotes and brackets; that tree is then
    // searched like any other.
    auto parsed = SmartQueryParser::parse("\"zeta OR\" ) ( NEAR(");
    ASSERT_TRUE(parsed);
    EXPECT_NO_THROW(store->smartScope(*parsed, storeA));
}

TEST_F(SmartSearchTest, PasswordValuesNeverScoreEvenWithoutReadableDefinitions) {
    // The value searched for below appears neither in the id nor in the file name, so any hit
    // would have to come from the password.
    add("pw", "pw.pdf");
    sql("INSERT INTO kb_project_fields (id, project_id, name, type, position) VALUES ('secret', '" + storeA +
        "', 'PIN', 'password', 0)");
    sql("INSERT INTO kb_document_fields (doc_id, field_id, value) VALUES ('pw', 'secret', '4711geheim')");
    EXPECT_TRUE(store->smartScope(N::term("4711geheim"), storeA).empty());
    // Not through a fields section that still carries the value either.
    store->insertChunks("pw", storeA, chunks({"PIN: 4711geheim"}, -2), {});
    EXPECT_TRUE(store->smartScope(N::term("4711geheim"), storeA).empty());
    EXPECT_TRUE(store->smartScope(N::phrase("4711geheim"), std::nullopt).empty());
    // Definitions that cannot be read: no field value of that store is tested at all.
    sql("ALTER TABLE kb_project_fields RENAME TO kb_project_fields_gone");
    EXPECT_TRUE(store->smartScope(N::term("4711geheim"), storeA).empty());
}

// Covers the rows of smart searches in the main database first, then the same calls with an
// encrypted store that is open and finally locked.
TEST_F(SmartSearchTest, SmartSearchRowsAndVaults) {
    KBSmartSearch s{"s1", storeA, "beta", "#x", dateFromSeconds(10), std::nullopt};
    kelvane::testing::upsertSmartSearch(*store, s);
    kelvane::testing::upsertSmartSearch(*store, {"s2", storeA, "Alpha", "y", dateFromSeconds(20), std::string("#fff")});
    kelvane::testing::upsertSmartSearch(
        *store, {"s1", storeC, "Beta", "#z", dateFromSeconds(99), std::nullopt});  // keeps store, time
    auto list = store->listSmartSearches(storeA);
    ASSERT_EQ(list.size(), 2u);
    // Sorted by name: "Alpha" comes first although it was written later and carries the later
    // time.
    EXPECT_EQ(list[0].name, "Alpha");
    // The second write under "s1" changed name and query, but the row keeps storeA and the time 10
    // instead of 99.
    EXPECT_EQ(list[1], (KBSmartSearch{"s1", storeA, "Beta", "#z", dateFromSeconds(10), std::nullopt}));

    store->createSession("chat", storeA, "Chat", std::string("s1"));
    store->deleteSmartSearch("s1");
    // Deleting a smart search clears the reference in the chat session; the session itself
    // remains.
    EXPECT_EQ(store->session("chat")->smartSearchId, std::nullopt);
    EXPECT_EQ(store->listSmartSearches(storeA).size(), 1u);

    store->createProject(vaultB, kelvane::testing::storeName("B"));
    add("b1", "b zeta.pdf", vaultB);
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    // Written after the encryption, so the row belongs to the vault. The overall list must join it
    // with the rows of the main database and sort both as one.
    kelvane::testing::upsertSmartSearch(*store, {"v1", vaultB, "Ameise", "q", dateFromSeconds(1), std::nullopt});
    auto all = store->listAllSmartSearches();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "s2");  // "Alpha" before the vault's "Ameise"
    EXPECT_EQ(all[1].id, "v1");
    EXPECT_EQ(scores(N::term("zeta"), vaultB).size(), 1u);
    // Taking the key away locks the vault. Reads then come back empty, while a write throws, so
    // that the caller learns that nothing was stored.
    store->setVaultKey(std::nullopt, vaultB);
    EXPECT_TRUE(store->smartScope(N::term("zeta"), vaultB).empty());
    EXPECT_TRUE(store->listSmartSearches(vaultB).empty());
    EXPECT_THROW(kelvane::testing::upsertSmartSearch(*store, {"v2", vaultB, "n", "q", {}, {}}), KBStoreError);
}

}  // namespace
}  // namespace kelvane::testing
