// Record rules: equality, error texts, stored enumeration texts and list text forms.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

// Checks the rules that records follow without opening a database: which fields count for
// equality, how texts map to enumerations, and how lists turn into column text and back. Document
// equality skips the content hash, the revision and the missing date, but a changed folder or a
// different attribute order makes two documents unequal. Reading stored text is lenient and falls
// back to a default, while the raw and JSON readers reject what they do not know.
TEST(RecordsTest, DocumentEqualityIgnoresBookkeepingFields) {
    KBDocument a;
    a.id = "d";
    a.projectId = "p";
    a.filename = "f.pdf";
    a.autoAttributes = {{"a", "1"}, {"b", "2"}};
    KBDocument b = a;
    b.contentHash = "h";
    b.fileRevision = 3;
    b.missingSince = Date{};
    EXPECT_EQ(a, b);
    b.folderId = "folder";
    EXPECT_NE(a, b);
    KBDocument c = a;
    c.autoAttributes = {{"b", "2"}, {"a", "1"}};
    EXPECT_NE(a, c);
}

TEST(RecordsTest, StoreErrorTexts) {
    // An empty detail still yields the full prefix, including its trailing space.
    EXPECT_STREQ(KBStoreError::sqlError("").what(), "Document store error: ");
    EXPECT_STREQ(KBStoreError::openFailed("unknown").what(), "Could not open document store: unknown");
    EXPECT_STREQ(KBStoreError::rowNotFound("knowledge store X").what(),
                 "Nothing was saved: knowledge store X no longer exists in the document store.");
    EXPECT_STREQ(KBStoreError::noReadableText().what(), "No readable text found in the document.");
    EXPECT_STREQ(KBStoreError::vaultLocked().what(), "Document store error: This vault is locked.");
}

TEST(RecordsTest, StoredEnumerationTextsAndFallbacks) {
    // Matching is case-sensitive: \"QA\" is not \"qa\" and so falls back to document. The
    // FromStored functions always yield a value here, while the FromRaw ones return nullopt for
    // unknown text.
    EXPECT_EQ(kbSourceTypeFromStored("QA"), KBSourceType::document);
    EXPECT_EQ(kbSourceTypeFromStored(""), KBSourceType::document);
    EXPECT_EQ(kbSourceTypeFromStored("qa"), KBSourceType::qa);
    EXPECT_EQ(kbFieldTypeFromRaw("Text"), std::nullopt);
    EXPECT_EQ(kbFieldTypeFromRaw("url"), KBFieldType::url);
    EXPECT_EQ(displayName(KBFieldType::url), "URL");
    EXPECT_EQ(kbFieldTypeFromStored("hologram"), KBFieldType::string);
    EXPECT_EQ(kbAnnotationKindFromRaw("Highlight"), std::nullopt);
    EXPECT_FALSE(feedsRetrieval(KBAnnotationKind::strikeout));
    EXPECT_TRUE(feedsRetrieval(KBAnnotationKind::underline));
    EXPECT_EQ(chatRoleFromStored("system"), ChatRole::user);
    EXPECT_EQ(kbDeadlineKindFromStored("alarm"), KBDeadline::Kind::event);
    // Each case must survive the trip to text and back, both directly and through JSON, or a
    // stored field would change its type when read.
    for (auto type : kbFieldTypeAllCases()) {
        EXPECT_EQ(kbFieldTypeFromRaw(rawValue(type)), type);
        EXPECT_EQ(nlohmann::json(type).get<KBFieldType>(), type);
    }
    EXPECT_EQ(kbFieldTypeAllCases().size(), 11u);
    EXPECT_THROW(nlohmann::json("Text").get<KBFieldType>(), std::exception);
    for (auto kind : kbAnnotationKindAllCases()) EXPECT_EQ(kbAnnotationKindFromRaw(rawValue(kind)), kind);
    EXPECT_EQ(chatRoleFromRaw(rawValue(ChatRole::assistant)), ChatRole::assistant);
}

TEST(RecordsTest, NewRecordsHaveTheirDefaults) {
    KBProject p;
    EXPECT_TRUE(p.copyDocuments && p.apiLogEnabled);
    EXPECT_FALSE(p.syncEnabled || p.isVault || p.vaultBiometricsEnabled || p.canBeParent || p.archived);
    ChatMessage m;
    // The attachment fields are optionals, so in this expression they count as true as soon as
    // they hold a value, even an empty one.
    EXPECT_FALSE(m.pinned || m.excludedFromContext || m.attachmentName || m.attachmentDocId);
}

TEST(RecordsTest, QuickCommandNames) {
    // Slashes, spaces and other punctuation are dropped, digits, hyphen and underscore stay, and
    // lower-casing also covers Ä. A name made only of dropped characters ends up empty.
    EXPECT_EQ(KBCustomCommand::normalizedName("  /Zusammen Fassung-2_Ä! "), "zusammenfassung-2_ä");
    EXPECT_EQ(KBCustomCommand::normalizedName("//x"), "x");
    EXPECT_EQ(KBCustomCommand::normalizedName("?!."), "");
}

TEST(RecordsTest, AttributeAndIdListTextForms) {
    EXPECT_EQ(KnowledgeBaseStore::encodeAttributes({}), std::nullopt);
    EXPECT_EQ(KnowledgeBaseStore::encodeAttributes({{"Sender", "Bank"}}), "[[\"Sender\",\"Bank\"]]");
    // Only entries of exactly two strings are kept: the three-part entry is skipped without
    // discarding the valid pair before it.
    EXPECT_EQ(KnowledgeBaseStore::decodeAttributes(std::string("[[\"a\",\"b\"],[\"a\",\"b\",\"c\"]]")),
              (std::vector<KBAttribute>{{"a", "b"}}));
    EXPECT_TRUE(KnowledgeBaseStore::decodeAttributes(std::string("not json")).empty());
    EXPECT_TRUE(KnowledgeBaseStore::decodeAttributes(std::nullopt).empty());
    // The newline is the separator and empty parts are dropped in both directions, so joining
    // \"a\", \"\" and \"b\" gives two ids and not three.
    EXPECT_EQ(KnowledgeBaseStore::splitIds("a\n\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(KnowledgeBaseStore::splitIds("").empty());
    EXPECT_EQ(KnowledgeBaseStore::joinIds({"a", "", "b"}), "a\nb");
}

}  // namespace
}  // namespace kelvane
