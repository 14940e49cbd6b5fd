// Tags on real database files: case-insensitive creation, links beside the documents,
// the vault mirror, deletion in every open database.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

struct TagsTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(vaultB, kelvane::testing::storeName("B"));
        add("a1", storeA);
        add("a2", storeA);
        add("b1", vaultB);
        store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    }
    void add(const std::string& id, const std::string& project) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 10, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(100));
    }
    std::filesystem::path vaultFile() const { return folder / "vaults" / (vaultB + ".sqlite"); }
    static std::vector<std::string> names(const std::vector<KBTag>& tags) {
        std::vector<std::string> out;
        for (const auto& t : tags) out.push_back(t.name);
        return out;
    }
};

TEST_F(TagsTest, CreateIgnoresLetterCaseAndReturnsTheExistingTag) {
    KBTag first = store->createTag(kelvane::testing::tagName("Rechnung"), std::string("#ff0000"));
    EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId(first.id));
    KBTag again = store->createTag(kelvane::testing::tagName("RECHNUNG"), std::string("#00ff00"));
    EXPECT_EQ(again, first);
    // A name reaches the store only as the rule keeps it, trimmed: the same tag.
    KBTag spaced = store->createTag(kelvane::testing::tagName(" Rechnung"), std::nullopt);
    EXPECT_EQ(spaced.id, first.id);
    EXPECT_EQ(store->listTags().size(), 1u);
}

// A tag is found by its compared form, kept beside its name: whoever renames it, this store or
// a connection that knows nothing of that form, it is found by its new name only; one call with
// two spellings of a new tag makes it once.
TEST_F(TagsTest, ATagIsFoundByItsNameThroughEveryRename) {
    const KBTag cafe = store->createTag(kelvane::testing::tagName("Caf\xc3\xa9"), std::nullopt);
    EXPECT_EQ(store->tagNamed("CAFE\xcc\x81").value_or(KBTag{}).id, cafe.id);
    {
        RawDb raw(file());
        ASSERT_EQ(raw.exec("UPDATE tags SET name = 'Bistro' WHERE id = '" + cafe.id + "'"), SQLITE_OK);
    }
    EXPECT_FALSE(store->tagNamed("caf\xc3\xa9"));
    EXPECT_EQ(store->tagNamed("BISTRO").value_or(KBTag{}).id, cafe.id);
    EXPECT_EQ(store->createTag(kelvane::testing::tagName("bistro"), std::nullopt).id, cafe.id);
    const auto made = store->createAndAssignTags(
        "a1",
        {kelvane::testing::tagName("Neu"), kelvane::testing::tagName("NEU"), kelvane::testing::tagName("Bistro")});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].id, made[1].id);
    EXPECT_EQ(made[2].id, cafe.id);
    EXPECT_EQ(store->listTags().size(), 2u);
}

TEST_F(TagsTest, LinksSortingAndLookups) {
    KBTag b = store->createTag(kelvane::testing::tagName("beta"), std::nullopt);
    KBTag a = store->createTag(kelvane::testing::tagName("Alpha"), std::nullopt);
    store->setTag("a1", b.id, true);
    store->setTag("a1", a.id, true);
    store->setTag("a1", a.id, true);  // twice: one link
    store->setTag("a2", b.id, true);
    store->setTag("a2", a.id, false);  // no such link: nothing happens
    auto map = store->tagsByDocument(storeA);
    EXPECT_EQ(names(map["a1"]), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(map.size(), 2u);
    for (const char* id : {"a1", "a2", "b1", "nowhere"})
        EXPECT_EQ(store->tagsOfDocument(id), map[id]) << id << ": one document read alone as in the whole store";
    EXPECT_EQ(store->documentIds({a.id, b.id}, storeA), (std::set<std::string>{"a1", "a2"}));
    EXPECT_TRUE(store->documentIds({}, storeA).empty());
    EXPECT_THROW(store->setTag("nowhere", a.id, true), KBStoreError);  // foreign key in main
}

TEST_F(TagsTest, AssigningInAVaultWritesTheMirrorAndDeleteClearsEveryDatabase) {
    KBTag tag = store->createTag(kelvane::testing::tagName("Geheim"), std::string("#123456"));
    store->setTag("b1", tag.id, true);
    store->setTag("a1", tag.id, true);
    {
        RawDb vault(vaultFile(), testVaultKey);
        EXPECT_EQ(vault.rows("SELECT id, name, color FROM tags"), tag.id + "|Geheim|#123456");
        EXPECT_EQ(vault.rows("SELECT doc_id FROM document_tags"), "b1");
    }
    EXPECT_EQ(RawDb(file()).rows("SELECT doc_id FROM document_tags"), "a1");
    EXPECT_EQ(names(store->tagsByDocument(vaultB)["b1"]), (std::vector<std::string>{"Geheim"}));
    EXPECT_EQ(names(store->tagsOfDocument("b1")), (std::vector<std::string>{"Geheim"}));
    EXPECT_EQ(store->tagsByDocument(std::nullopt).size(), 2u);

    store->deleteTag(tag.id);
    EXPECT_TRUE(store->tagsByDocument(std::nullopt).empty());
    RawDb vault(vaultFile(), testVaultKey);
    EXPECT_EQ(vault.rows("SELECT count(*) FROM tags"), "0");
    EXPECT_EQ(vault.rows("SELECT count(*) FROM document_tags"), "0");
}

TEST_F(TagsTest, AMirrorNameClashIsResolvedBySynchronising) {
    KBTag old = store->createTag(kelvane::testing::tagName("Steuer"), std::nullopt);
    store->setTag("b1", old.id, true);
    // Main renames the old tag and gives its name to a new one; the vault mirror still
    // carries the old name under the old id.
    RawDb(file()).exec("UPDATE tags SET name = 'Steuer alt' WHERE id = '" + old.id + "'");
    RawDb(file()).exec("INSERT INTO tags (id, name) VALUES ('NEW', 'Steuer')");
    store->setTag("b1", "NEW", true);
    EXPECT_EQ(names(store->tagsByDocument(vaultB)["b1"]), (std::vector<std::string>{"Steuer", "Steuer alt"}));
    EXPECT_EQ(names(store->tagsOfDocument("b1")), (std::vector<std::string>{"Steuer", "Steuer alt"}));
}

// A link the database beside the document refuses (as a full disk does) after the tag was
// made: nothing of the write stays, a tag there before stays, and with room it is whole.
TEST_F(TagsTest, ATagIsMadeAndGivenWholeOrNotAtAll) {
    const KBTag known = store->createTag(kelvane::testing::tagName("Known"), std::nullopt);
    struct Case {
        const char* docId;
        std::filesystem::path linksFile;
        std::string key;
    };
    for (const auto& c : {Case{"a1", file(), ""}, Case{"b1", vaultFile(), testVaultKey}}) {
        SCOPED_TRACE(c.docId);
        const auto refuse = [&](bool on) {
            RawDb(c.linksFile, c.key)
                .exec(on ? "CREATE TRIGGER full BEFORE INSERT ON document_tags BEGIN "
                           "SELECT RAISE(ABORT, 'database or disk is full'); END"
                         : "DROP TRIGGER full");
        };
        refuse(true);
        EXPECT_THROW(store->createAndAssignTags(c.docId, {kelvane::testing::tagName("Fresh")}, std::string("#ff0000")),
                     KBStoreError);
        EXPECT_THROW(store->createAndAssignTags(c.docId, {kelvane::testing::tagName("known")}), KBStoreError);
        EXPECT_EQ(names(store->listTags()), std::vector<std::string>{"Known"});
        EXPECT_TRUE(store->tagsOfDocument(c.docId).empty());
        refuse(false);
        const auto tags =
            store->createAndAssignTags(c.docId, {kelvane::testing::tagName("Fresh")}, std::string("#ff0000"));
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].colorHex, std::optional<std::string>("#ff0000"));
        EXPECT_EQ(store->tagsOfDocument(c.docId), tags);
        store->deleteTag(tags[0].id);
    }
    EXPECT_EQ(store->listTags(), std::vector<KBTag>{known});
}

TEST_F(TagsTest, ALockedVaultReadsNothing) {
    KBTag tag = store->createTag(kelvane::testing::tagName("x"), std::nullopt);
    store->setTag("b1", tag.id, true);
    store->setVaultKey(std::nullopt, vaultB);
    EXPECT_TRUE(store->tagsByDocument(vaultB).empty());
    EXPECT_TRUE(store->tagsOfDocument("b1").empty());
    EXPECT_TRUE(store->documentIds({tag.id}, vaultB).empty());
    EXPECT_TRUE(store->tagsByDocument(std::nullopt).empty());
}

}  // namespace
}  // namespace kelvane::testing
