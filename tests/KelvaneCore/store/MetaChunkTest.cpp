// The metadata section: what it keeps of summary, attributes and field values.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Checks which attribute values count as empty, and how a document's summary, attributes and field
// values are put together into one metadata text. The second test builds the text from a document
// holding both kept and dropped entries and compares it as a whole, so order and line breaks count
// as well.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

TEST(MetaChunk, EmptyAttributeMarkers) {
    struct Case {
        std::string value;
        bool empty;
    };
    // Blanks around the value and letter case do not matter, but the whole value has to be a
    // marker: "unknown sender" and "n/a." stay. The Swedish word must also match when its ä is
    // written as a plus U+0308.
    const std::vector<Case> cases = {
        {"  N/A \n", true},
        {"-", true},
        {"–", true},
        {"   ", true},
        {"", true},
        {"Unknown", true},
        {"nicht angegeben", true},
        {"okänd", true},
        {"oka\u0308nd", true},
        {"없음", true},
        {"7", false},
        {"Haus", false},
        {"unknown sender", false},
        {"n/a.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KnowledgeBaseStore::isEmptyAttributeValue(c.value), c.empty) << c.value;
}

TEST(MetaChunk, TextKeepsSummaryAttributesAndFieldsButNoPasswords) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    f.store->createProject(storeB, kelvane::testing::storeName("B"));
    f.store->addDocument("d1", storeA, kelvane::testing::storedName("letter.pdf"), KBSourceType::document, 1, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(10));
    f.store->addDocument("bare", storeA, kelvane::testing::storedName("bare.pdf"), KBSourceType::document, 1, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(11));
    // Date and Ref hold markers and drop out. An attribute without a name stays and gives the line
    // ": anonymous".
    f.store->setDocumentAnalysis(
        "d1", storeA, typed(std::string("Line one\nline two")),
        typed(std::vector<KBAttribute>{
            {"Sender", "Acme"}, {"Date", " n/a "}, {"Code", "7"}, {"", "anonymous"}, {"Ref", "–"}}));
    f.store->upsertFieldDef({"f-amount", storeA, "Amount", KBFieldType::currency, 0});
    f.store->upsertFieldDef({"f-pin", storeA, "PIN", KBFieldType::password, 1});
    f.store->upsertFieldDef({"f-space", storeA, "Space", KBFieldType::string, 2});
    // This field never gets a value, so it adds no line, not even its name.
    f.store->upsertFieldDef({"f-none", storeA, "None", KBFieldType::string, 3});
    f.store->setFieldValue("d1", storeA, "f-amount", typed("N/A"));
    f.store->setFieldValue("d1", storeA, "f-pin", typed("hunter2"));
    // The blank is kept as it is: the text ends in "Space:" and two spaces, the separator and the
    // value.
    f.store->setFieldValue("d1", storeA, "f-space", typed(" "));

    auto meta = f.store->metaChunkText("d1", storeA);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->filename, "letter.pdf");
    // Field values are not tested against the markers; attribute values are.
    EXPECT_EQ(meta->text, "Line one\nline two\nSender: Acme\nCode: 7\n: anonymous\nAmount: N/A\nSpace:  ");
    EXPECT_EQ(meta->text.find("hunter2"), std::string::npos);

    // A document with nothing to tell still gives a result with its filename and an empty text; no
    // result means that the store does not hold the document.
    EXPECT_EQ(f.store->metaChunkText("bare", storeA), (KnowledgeBaseStore::MetaChunk{"bare.pdf", ""}));
    EXPECT_FALSE(f.store->metaChunkText("d1", storeB));
    EXPECT_FALSE(f.store->metaChunkText("gone", storeA));
}

}  // namespace
}  // namespace kelvane::testing
