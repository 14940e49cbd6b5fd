/*
 * Runs the search indexer against fakes held in memory. Indexing and the back-fill are posted to
 * an executor that keeps them until runAll, after which they read the fake store and hand items to
 * the fake index. Removals and the wipe reach the index directly, without a task. The fake index
 * answers its completions at once, so log lines can be checked as soon as a call or runAll
 * returns. Tests change the store, the index and the settings between calls to steer what happens.
 */
#include "KelvaneCore/services/SpotlightIndexer.h"

#include "KelvaneCore/services/CoreServices.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// A store of fixed content that counts every call.
class FakeStore : public SpotlightStore {
public:
    std::vector<Project> projects;
    std::vector<Document> documents;
    std::map<std::string, std::vector<ChunkPreview>> chunks;
    std::map<std::string, std::string> qaTexts;
    // The outer key is a project id and the inner one a document id; the notes below are laid out
    // the same way.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> tags;
    std::map<std::string, std::map<std::string, std::string>> notes;
    // Makes listProjects throw; the other calls still answer.
    bool failListing = false;
    // A count of zero shows that the indexer did not even look at the store.
    int calls = 0;

    // An unknown id gives nullopt rather than an error. A document may name a project that is not
    // in the list; its info is returned all the same, and the gap shows in project().
    std::optional<DocumentInfo> documentInfo(const std::string& id) override {
        ++calls;
        for (const auto& d : documents)
            if (d.id == id) return DocumentInfo{d.projectId, d.filename};
        return std::nullopt;
    }
    std::optional<Project> project(const std::string& id) override {
        ++calls;
        for (const auto& p : projects)
            if (p.id == id) return p;
        return std::nullopt;
    }
    std::vector<Document> listDocuments(const std::string& projectId) override {
        ++calls;
        std::vector<Document> out;
        for (const auto& d : documents)
            if (d.projectId == projectId) out.push_back(d);
        return out;
    }
    std::vector<ChunkPreview> chunkPreviews(const std::string& docId) override {
        ++calls;
        // The subscript adds an empty list for an id it does not know, so a document without
        // chunks simply has none.
        return chunks[docId];
    }
    std::optional<std::string> qaChunkText(const std::string& docId) override {
        ++calls;
        // Looked up with find, unlike the chunks, so that "no text" stays distinct from an empty
        // text.
        if (auto it = qaTexts.find(docId); it != qaTexts.end()) return it->second;
        return std::nullopt;
    }
    std::map<std::string, std::vector<std::string>> tagsByDocument(const std::string& projectId) override {
        ++calls;
        return tags[projectId];
    }
    std::map<std::string, std::string> notesByDocument(const std::string& projectId) override {
        ++calls;
        return notes[projectId];
    }
    std::vector<Project> listProjects() override {
        ++calls;
        // The call has been counted by now, so even a failed listing shows up in the counter.
        if (failListing) throw std::runtime_error("database is locked");
        return projects;
    }
};

// Records what it is given and calls each completion before returning, on the caller's thread.
// Recording comes first, so an item is kept even when the fake reports a failure.
class FakeIndex : public platform::SearchIndex {
public:
    std::vector<platform::SearchableItem> indexed;
    std::vector<std::string> deletedIds, deletedDomains;
    int wipes = 0;
    // Passed to the completions as the error text; nullopt means success.
    std::optional<std::string> failure;
    int calls() const { return static_cast<int>(indexed.size() + deletedIds.size() + deletedDomains.size()) + wipes; }
    void indexItems(const std::vector<platform::SearchableItem>& items, platform::SearchCompletion done) override {
        // Documents are expected one at a time, so a batch of several would fail the test here.
        EXPECT_EQ(items.size(), 1u);
        indexed.insert(indexed.end(), items.begin(), items.end());
        if (done) done(failure);
    }
    void deleteItems(const std::vector<std::string>& ids, platform::SearchCompletion done) override {
        deletedIds.insert(deletedIds.end(), ids.begin(), ids.end());
        if (done) done(failure);
    }
    void deleteDomains(const std::vector<std::string>& ids, platform::SearchCompletion done) override {
        deletedDomains.insert(deletedDomains.end(), ids.begin(), ids.end());
        if (done) done(failure);
    }
    void deleteAll(platform::SearchCompletion done) override {
        ++wipes;
        if (done) done(failure);
    }
};

// Holds tasks until the test runs them, so "no task started" can be seen.
class HeldExecutor : public Executor {
public:
    std::vector<Task> tasks;
    // Nothing runs at this point, so a test can count the waiting tasks before letting them go.
    void post(Task task) override { tasks.push_back(std::move(task)); }
    void runAll() {
        // The queue is taken out before any task runs. A task that posts another then adds to the
        // new queue and not to the vector being walked, and the newcomer waits for the next
        // runAll.
        auto pending = std::move(tasks);
        // A vector that was moved from is in a valid but unspecified state; clearing it makes it
        // empty for certain.
        tasks.clear();
        for (auto& task : pending) task();
    }
};

class SpotlightIndexerTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-spotlight");
    SettingsStore settings{folder / "settings.json", nullptr};
    FakeStore store;
    FakeIndex index;
    HeldExecutor executor;
    // Declared after the four objects it is built from, as members are initialised in declaration
    // order. It works on these same objects, so changes a test makes to them later take effect.
    SpotlightIndexer indexer{settings, store, index, executor};
    std::vector<std::string> lines;

    void SetUp() override {
        // The tag is checked here once, so the tests need to compare just the messages. The lambda
        // captures this fixture and has to be cleared in TearDown.
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            EXPECT_EQ(tag, "SPOTLIGHT");
            lines.push_back(message);
        };
        // The last member marks a vault, so "v1" is the project whose document must stay out of
        // the index. The name "S" comes back below in descriptions and keywords.
        store.projects = {{"p1", "S", false}, {"v1", "Vault", true}};
        store.documents = {
            {"d1", "p1", "report.final.pdf", "pdf", dateFromSeconds(1000)},
            {"q1", "p1", "Question.txt", "qa", dateFromSeconds(2000)},
            {"v-doc", "v1", "secret.pdf", "pdf", dateFromSeconds(3000)},
        };
    }
    void TearDown() override {
        CoreLog::sink = nullptr;
        fs::remove_all(folder);
    }
};

TEST_F(SpotlightIndexerTest, IdentifiersRoundTrip) {
    EXPECT_EQ(SpotlightIndexer::identifier("abc"), "doc:abc");
    EXPECT_EQ(SpotlightIndexer::documentId("doc:abc"), "abc");
    // The bare prefix is still well formed and gives an empty id, not nullopt.
    EXPECT_EQ(SpotlightIndexer::documentId("doc:"), "");
    EXPECT_EQ(SpotlightIndexer::documentId("DOC:abc"), std::nullopt);
    EXPECT_EQ(SpotlightIndexer::documentId("abc"), std::nullopt);
    // Shorter than the prefix, so the comparison must cope with a text that ends early.
    EXPECT_EQ(SpotlightIndexer::documentId("do"), std::nullopt);
}

TEST_F(SpotlightIndexerTest, DisabledIndexingTouchesNothingButRemovalsStillRun) {
    // Nothing is stored yet, so this is the default.
    EXPECT_TRUE(indexer.isEnabled());
    settings.set("spotlightEnabled", "no");  // not a Boolean: still on
    EXPECT_TRUE(indexer.isEnabled());

    indexer.setEnabled(false);
    EXPECT_EQ(settings.object("spotlightEnabled"), nlohmann::json(false));
    EXPECT_EQ(index.wipes, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"index wiped (switched off)"});

    indexer.indexDocument("d1");
    indexer.indexProject("p1");
    indexer.backfillIfNeeded();
    // Checked without calling runAll: while switched off, the work is refused before it is posted,
    // not inside the task.
    EXPECT_TRUE(executor.tasks.empty());
    EXPECT_EQ(store.calls, 0);
    EXPECT_TRUE(index.indexed.empty());

    // Removals go through while indexing is off and need nothing from the store, as the ids alone
    // are enough.
    indexer.remove("d1");
    indexer.removeProject("p1");
    EXPECT_EQ(index.deletedIds, std::vector<std::string>{"doc:d1"});
    EXPECT_EQ(index.deletedDomains, std::vector<std::string>{"p1"});
    EXPECT_EQ(store.calls, 0);

    index.failure = "no index";
    // Switching off a second time wipes again; the call is not skipped because the setting already
    // says off.
    indexer.setEnabled(false);
    EXPECT_EQ(lines.back(), "wipe failed: no index");
}

TEST_F(SpotlightIndexerTest, VaultAndUnknownDocumentsAreNeverIndexed) {
    for (std::string id : {"v-doc", "unknown"}) {
        indexer.indexDocument(id);
        executor.runAll();
    }
    // The document exists but its project does not, so the lookup succeeds for the first and fails
    // for the second.
    store.documents.push_back({"orphan", "gone", "x.pdf", "pdf", {}});
    indexer.indexDocument("orphan");
    indexer.indexProject("v1");  // only the back-fill skips vaults by listing; doIndex refuses them itself
    executor.runAll();
    EXPECT_TRUE(index.indexed.empty());
    // Refusing a document is silent: no log line is written for it.
    EXPECT_TRUE(lines.empty());
}

TEST_F(SpotlightIndexerTest, ItemOfADocument) {
    // Chunks with the negative indexes -3 and -1 stay out of the item's text; 0 and 1 are joined
    // by a line feed to "first\nsecond".
    store.chunks["d1"] = {
        {-3, std::nullopt, "meta", ""}, {-1, std::nullopt, "summary", ""}, {0, 1, "first", "H"}, {1, 2, "second", "H"}};
    store.tags["p1"] = {{"d1", {"B", "A"}}};
    // The empty note of "q1" adds nothing to its description, whereas "word" becomes a second line
    // below the project name.
    store.notes["p1"] = {{"d1", "word"}, {"q1", ""}};
    store.qaTexts["q1"] = "Q? A.";
    indexer.indexDocument("d1");
    indexer.indexDocument("q1");
    executor.runAll();
    ASSERT_EQ(index.indexed.size(), 2u);
    const auto& pdf = index.indexed[0];
    EXPECT_EQ(pdf.uniqueIdentifier, "doc:d1");
    EXPECT_EQ(pdf.domainIdentifier, "p1");
    EXPECT_EQ(pdf.contentType, "com.adobe.pdf");
    // Just the last extension is dropped for the title.
    EXPECT_EQ(pdf.title, "report.final");
    EXPECT_EQ(pdf.displayName, "report.final");
    EXPECT_EQ(pdf.contentDescription, "S\nword");
    EXPECT_EQ(pdf.textContent, "first\nsecond");
    // Tags keep the order of the store, and the project name follows them.
    EXPECT_EQ(pdf.keywords, (std::vector<std::string>{"B", "A", "S"}));
    EXPECT_EQ(pdf.contentCreationDate, dateFromSeconds(1000));
    // Tasks run in the order they were posted, so the second item belongs to "q1".
    const auto& qa = index.indexed[1];
    EXPECT_EQ(qa.contentType, "public.text");
    EXPECT_EQ(qa.contentDescription, "Question & answer · S");
    // This type takes its text from qaChunkText, and its description opens with a label before the
    // project name.
    EXPECT_EQ(qa.textContent, "Q? A.");
    EXPECT_EQ(qa.keywords, std::vector<std::string>{"S"});
}

TEST_F(SpotlightIndexerTest, TextIsCutAfterTwentyThousandCharacters) {
    std::string long_;
    // This letter takes two bytes in UTF-8, so the text is 25000 characters but 50000 bytes long.
    // Cutting after 20000 characters leaves 40000 bytes; a cut by bytes would leave 20000.
    for (int i = 0; i < 25000; ++i) long_ += "ä";
    store.chunks["d1"] = {{0, 1, long_, ""}};
    index.failure = "disk full";
    indexer.indexDocument("d1");
    executor.runAll();
    ASSERT_EQ(index.indexed.size(), 1u);
    EXPECT_EQ(index.indexed[0].textContent.size(), 40000u);
    EXPECT_EQ(lines, std::vector<std::string>{"index failed: disk full"});
}

TEST_F(SpotlightIndexerTest, SwitchingOnBackfillsEveryStoreButVaults) {
    indexer.setEnabled(true);
    // Switching on resets the mark, which is what allows a new back-fill; it turns true once the
    // task has run.
    EXPECT_EQ(settings.object("spotlight.backfilled"), nlohmann::json(false));
    ASSERT_EQ(executor.tasks.size(), 1u);
    executor.runAll();
    EXPECT_EQ(index.indexed.size(), 2u);
    for (const auto& item : index.indexed) EXPECT_NE(item.uniqueIdentifier, "doc:v-doc");
    EXPECT_EQ(settings.object("spotlight.backfilled"), nlohmann::json(true));
    // The count covers both projects, the vault included, although no document of the vault was
    // indexed.
    EXPECT_EQ(lines.back(), "backfill done (2 projects)");
    // With the mark set, a further call posts no task.
    indexer.backfillIfNeeded();
    EXPECT_TRUE(executor.tasks.empty());
}

TEST_F(SpotlightIndexerTest, AFailedListingStillMarksTheBackfill) {
    // The exception must not leave the task. The listing then counts as empty, and the mark is set
    // as after a success, so backfillIfNeeded would not try again by itself.
    store.failListing = true;
    indexer.backfillIfNeeded();
    executor.runAll();
    EXPECT_EQ(settings.object("spotlight.backfilled"), nlohmann::json(true));
    EXPECT_EQ(lines, std::vector<std::string>{"backfill done (0 projects)"});
}

TEST_F(SpotlightIndexerTest, NullIndexAcceptsEverything) {
    auto& null = platform::NullSearchIndex::shared();
    int done = 0;
    // A success adds 1 and an error 100, so a total of 2 proves that both completions ran and
    // neither reported an error. It is read right away, so they must have run before the calls
    // returned.
    null.indexItems({}, [&](const std::optional<std::string>& error) { done += error ? 100 : 1; });
    null.deleteAll([&](const std::optional<std::string>& error) { done += error ? 100 : 1; });
    EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace kelvane
