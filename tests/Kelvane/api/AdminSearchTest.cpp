// Retrieval search through the admin route: parameters, hits and the keyword-only case.
#include "KelvaneCore/services/CoreServices.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <memory>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Runs the admin search route against small hand-made indexes and checks limits, hit fields,
// keyword-only answers and the refusal of an index made with another model. The embedder and the
// model check are static hooks on CoreServices: SetUp installs an embedder, some tests replace it,
// and TearDown resets both. Most indexes are written directly by chunked(); the last two tests
// also go through the manager, which has indexing services of its own that must be set to agree
// with the hooks.
class AdminSearchTest : public AdminFixture {
protected:
    std::string projectId;
    void SetUp() override {
        AdminFixture::SetUp();
        // Returns one vector per text, and the same one for each, so similarity cannot tell
        // sections apart. Its three dimensions match the vectors that chunked() stores.
        CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                        const std::optional<std::string>&) {
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
        };
        projectId = makeStore("Default");
    }
    void TearDown() override {
        // The hooks are static and would otherwise stay in place for the next test.
        CoreServices::reset();
        AdminFixture::TearDown();
    }
    // Writes a document and its sections straight into the store and returns the new id, so no
    // indexing is involved. An empty model name stands for an import without a model: the sections
    // then get empty vectors and can be found by their words alone.
    std::string chunked(const std::string& project, const std::string& filename,
                        const std::vector<std::pair<std::int64_t, std::string>>& chunks, const std::string& model) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 10, model,
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        std::vector<KnowledgeBaseStore::ChunkInput> inputs;
        for (const auto& [seq, text] : chunks)
            inputs.push_back(
                {seq, std::nullopt, text, model.empty() ? std::vector<float>{} : std::vector<float>{1, 0, 0}});
        store.insertChunks(id, project, inputs, {});
        return id;
    }
};

TEST_F(AdminSearchTest, ParametersAndHits) {
    // More matches than the highest limit of 20, so a list of 20 shows the cap and not a lack of
    // documents.
    for (int i = 0; i < 25; ++i)
        chunked(projectId, "doc" + std::to_string(i) + ".txt", {{0, "invoice number " + std::to_string(i)}},
                "test-model");
    // An encoded space and line break are trimmed to nothing, which counts as a missing q.
    auto response = admin("GET", "/admin/search?q=%20%0A");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json(response)["error"], "q missing");
    EXPECT_EQ(admin("GET", "/admin/search").status, 400);

    // Values below 1 are raised to 1 and 100 is cut to 20. "abc", "7x" and "%207", a space before
    // the 7, are not taken as numbers and give the default of 5. "%2B7" is "+7" and gives 7; the
    // plus is encoded because a bare one in a query can be read as a space.
    const std::vector<std::pair<std::string, std::size_t>> ks = {{"0", 1},  {"-4", 1},   {"100", 20}, {"abc", 5},
                                                                 {"7x", 5}, {"%2B7", 7}, {"%207", 5}};
    for (const auto& [k, most] : ks) {
        auto hits = json(admin("GET", "/admin/search?q=invoice&k=" + k))["hits"];
        EXPECT_LE(hits.size(), most) << k;
        EXPECT_GE(hits.size(), 1u) << k;
        // The upper bound alone would prove little here: the default of 5 hits also satisfies "at
        // most 7" and "at most 20".
        if (k == "%2B7" || k == "100") {
            EXPECT_EQ(hits.size(), most) << k;
        }
    }
    // A list that stops at "k" says that more matched.
    for (const auto& [k, most] : std::vector<std::pair<std::string, std::size_t>>{{"2", 2}, {"20", 20}, {"", 5}}) {
        // An empty k leaves the parameter out altogether, which tests the default of 5.
        auto answer = json(admin("GET", "/admin/search?q=invoice" + (k.empty() ? "" : "&k=" + k)));
        EXPECT_EQ(answer["hits"].size(), most) << k;
        // All 25 documents match, so even the longest list of 20 leaves some out.
        EXPECT_EQ(answer["more"], true) << k;
    }
    auto answer = json(admin("GET", "/admin/search?q=%20invoice%20&priorities=0"));
    EXPECT_EQ(answer["query"], "invoice");
    EXPECT_EQ(answer["priorities"], false);
    EXPECT_FALSE(answer.contains("keywordOnly"));
    // The word "false" does not switch priorities off as "0" does.
    EXPECT_EQ(json(admin("GET", "/admin/search?q=invoice&priorities=false"))["priorities"], true);
    const auto& hit = answer["hits"][0];
    // Pins the number of fields in a hit, so adding or dropping one has to be matched here.
    EXPECT_EQ(hit.size(), 8u);
    EXPECT_EQ(hit["project"], "Default");
    EXPECT_EQ(hit["seq"], 0);
    EXPECT_EQ(hit["priority"], "normal");
    // Store names are compared with their case: "default" does not find "Default".
    EXPECT_EQ(admin("GET", "/admin/search?q=invoice&project=default").status, 404);
}

TEST_F(AdminSearchTest, AnnotationsAndExcerpts) {
    std::string accented;
    // Each pair takes three bytes, one for the letter and two for the accent, but is seen as one
    // character.
    for (int i = 0; i < 130; ++i) accented += "e\xCC\x81";  // e with a combining acute
    // The section numbered -3 is expected to come back with priority "high", where section 0 in
    // the test above is "normal".
    chunked(projectId, "notes.pdf", {{-3, "highlighted remark"}, {1, "zebra " + accented}}, "test-model");
    auto hits = json(admin("GET", "/admin/search?q=remark&project=Default"))["hits"];
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]["seq"], -3);
    EXPECT_EQ(hits[0]["priority"], "high");
    auto zebra = json(admin("GET", "/admin/search?q=zebra"));
    for (const auto& hit : zebra["hits"]) {
        // The remark shares the vector of the zebra section and may be listed too, so it is passed
        // over.
        if (hit["seq"] != 1) continue;
        const std::string excerpt = hit["excerpt"];
        // The excerpt ends after 120 visible characters: 6 for "zebra " and 114 accented letters,
        // which makes 6 + 342 = 348 bytes. Counting bytes or code points to 120 would cut it much
        // shorter.
        EXPECT_EQ(excerpt, ("zebra " + accented).substr(0, 6 + 114 * 3));
    }
}

TEST_F(AdminSearchTest, EachHitNamesItsOwnSection) {
    // Two sections of one document with the same text: each hit is its own, not the
    // first section that reads alike.
    chunked(projectId, "repeated.txt", {{0, "quarterly report"}, {1, "unrelated words"}, {2, "quarterly report"}},
            "test-model");
    // A k of 20 leaves room for all three sections, so none is missing merely because of the
    // limit.
    auto hits = json(admin("GET", "/admin/search?q=quarterly&k=20"))["hits"];
    std::vector<std::int64_t> seqs;
    // "unrelated words" may be listed as well, having the same vector, so only the repeated text
    // is collected.
    for (const auto& hit : hits)
        if (hit["excerpt"] == "quarterly report") seqs.push_back(hit["seq"]);
    // The order is left open, but the same section listed twice, as 0 and 0, would fail.
    EXPECT_THAT(seqs, ::testing::UnorderedElementsAre(0, 2));
}

TEST_F(AdminSearchTest, KeywordOnlyWhenNoModelIsAvailable) {
    // The throwing embedder stays for the whole test; what changes the outcome is the hook below,
    // which says whether a model is there. With none the search falls back to words, with one the
    // same error becomes a 500.
    CoreServices::embedHandler = [](const std::vector<std::string>&, KBEmbeddingKind,
                                    const std::optional<std::string>&) -> std::vector<std::vector<float>> {
        throw std::runtime_error("The embedding model is not downloaded.");
    };
    CoreServices::embeddingModelAvailable = [] { return false; };
    chunked(projectId, "offline.txt", {{0, "keyword only text"}}, "");
    auto response = admin("GET", "/admin/search?q=keyword");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["keywordOnly"], true);
    EXPECT_EQ(json(response)["hits"].size(), 1u);
    EXPECT_EQ(json(response)["more"], false) << "every match is listed";

    // A store embedded with a model that is no longer on disk is still found by its words.
    const std::string embedded = makeStore("Embedded");
    // Unlike the first store's section, this one has a vector and a model name.
    chunked(embedded, "dense.txt", {{0, "keyword dense"}}, "test-model");
    response = admin("GET", "/admin/search?q=keyword");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["keywordOnly"], true);
    // One hit from each store, since a request without "project" searches them all.
    EXPECT_EQ(json(response)["hits"].size(), 2u);
    EXPECT_EQ(json(admin("GET", "/admin/search?q=keyword&project=Embedded"))["keywordOnly"], true);

    // With the model on disk a failing embedder is a failure.
    CoreServices::embeddingModelAvailable = [] { return true; };
    response = admin("GET", "/admin/search?q=keyword&project=Default");
    EXPECT_EQ(response.status, 500);
    // The embedder's own message reaches the caller unchanged.
    EXPECT_EQ(json(response)["error"], "The embedding model is not downloaded.");
}

// An index made with another model than today's is refused as the answers refuse it: its
// vectors and the question's are not comparable, whether the question is embedded or not.
TEST_F(AdminSearchTest, AnIndexOfAnotherModelIsRefusedAsTheAnswersRefuseIt) {
    chunked(projectId, "dense.txt", {{0, "invoice dense"}}, "test-model");
    const std::string ask = R"({"question":"invoice?","project":"Default"})";
    // An empty "recorded" means that the index has no model noted at all, which is accepted; a
    // different name is refused whether or not the model is on disk.
    struct Case {
        const char* name;
        std::optional<std::string> recorded;
        bool modelOnDisk;
        int status;
    };
    const Case cases[] = {
        {"no model recorded", std::nullopt, true, 200},
        {"today's model", "test-model", true, 200},
        {"another model", "other-model", true, 422},
        {"another model, searched by words", "other-model", false, 422},
    };
    // Taken from the shared error description, so the search and /ask are held to the same
    // wording.
    const std::string stale(RAGError::description(RAGError::Case::indexStale));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each round, so that the case without a recorded model really starts without
        // one.
        execSQL("DELETE FROM kb_meta WHERE key = 'embedding_model'");
        if (c.recorded) store.setIndexedEmbeddingModel(*c.recorded);
        CoreServices::embeddingModelAvailable = [&] { return c.modelOnDisk; };
        // The refusal must hold for a search over all stores as well as for one limited to a
        // store.
        for (const std::string target : {"/admin/search?q=invoice", "/admin/search?q=invoice&project=Default"}) {
            auto response = admin("GET", target);
            EXPECT_EQ(response.status, c.status) << target << ": " << response.body;
            if (c.status == 422) {
                EXPECT_EQ(json(response)["error"], stale) << target;
            }
        }
        if (c.status == 422) {
            // The answer depends on work queued for the main executor, which this thread has to
            // run. The request is therefore sent from a second thread; a blocking call here would
            // keep that work waiting.
            auto future = std::async(std::launch::async, [&] {
                return roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
                                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(ask.size()) + "\r\n\r\n" + ask);
            });
            // Waits a millisecond at a time and runs the queued work in between, until the answer
            // is in.
            while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                MainExecutor::shared().drain();
            auto answered = future.get();
            EXPECT_EQ(answered.status, 422) << answered.body;
            EXPECT_EQ(json(answered)["error"], stale);
        }
    }
}

// Imported without a model: a text file, then a file that gives no text at all. The
// text-less row names the configured model; the store stays searchable by keyword.
TEST_F(AdminSearchTest, AFileWithoutTextLeavesTheStoreSearchable) {
    // Any attempt to embed fails, so a 200 below shows that the search did without vectors.
    CoreServices::embedHandler = [](const std::vector<std::string>&, KBEmbeddingKind,
                                    const std::optional<std::string>&) -> std::vector<std::vector<float>> {
        throw std::runtime_error("The model hub cannot be reached.");
    };
    CoreServices::embeddingModelAvailable = [] { return false; };
    // The manager asks its own services, not the CoreServices hook, so both have to report that no
    // model is there.
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return false; };
    manager->useIndexingServices(services);

    // Sent through the import route instead of chunked(), so the rows are those that a real import
    // leaves behind.
    auto response = admin("POST", "/admin/documents",
                          R"({"project":"Default","filename":"note.txt","mimeType":"text/plain",)"
                          R"("data":"QSBub3RlIHdpdGggYSBrZXl3b3JkIGluIGl0Lg=="})");
    ASSERT_EQ(response.status, 200) << response.body;
    response = admin("GET", "/admin/search?q=keyword&project=Default");
    ASSERT_EQ(response.status, 200) << response.body;
    ASSERT_EQ(json(response)["hits"].size(), 1u) << response.body;

    response =
        admin("POST", "/admin/documents",
              R"({"project":"Default","filename":"blob.bin","mimeType":"application/octet-stream","data":"AAECAwQ="})");
    // A refusal of the request would be tolerated here, a server failure would not; the next check
    // requires the document's row in either case.
    ASSERT_LT(response.status, 500) << response.body;
    ASSERT_EQ(store.listDocuments(projectId, std::nullopt).size(), 2u);
    // Asked for the one store and for all stores, since the row without text must not turn either
    // search away from keywords.
    for (const std::string target : {"/admin/search?q=keyword&project=Default", "/admin/search?q=keyword"}) {
        response = admin("GET", target);
        ASSERT_EQ(response.status, 200) << target << ": " << response.body;
        EXPECT_EQ(json(response)["keywordOnly"], true) << target;
        ASSERT_EQ(json(response)["hits"].size(), 1u) << target;
        EXPECT_EQ(json(response)["hits"][0]["filename"], "note.txt") << target;
    }
}

// Offline, a note and a question-answer pair are stored for keyword search at once and
// embedded once a model is there; a note that cannot be stored is answered as a failure.
TEST_F(AdminSearchTest, NotesAndPairsSavedWithoutAModelAreFoundAndEmbeddedLater) {
    CoreServices::embeddingModelAvailable = [] { return false; };
    // Shared with the manager's services, which outlive this body until the tear-down.
    auto available = std::make_shared<std::atomic<bool>>(false);
    // Read by the embed service at each call, so the test can make the model fail later without
    // installing new services.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [available] { return available->load(); };
    services.embed = [failing](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        if (*failing) throw std::runtime_error("the model could not be loaded");
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{0.0f, 1.0f, 0.0f});
    };
    manager->useIndexingServices(services);
    // Stored without a vector, so the later embedding has a document section to fill besides the
    // note and the pair.
    const std::string doc = chunked(projectId, "lease.txt", {{0, "The lease text."}}, "");
    const std::string path = "/admin/documents/" + doc + "/note";

    auto response = admin("POST", path, R"({"text":"  zanzibarnote remember this  "})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["note"], "zanzibarnote remember this");
    EXPECT_EQ(json(admin("GET", path))["note"], "zanzibarnote remember this");
    // PUT on the same path replaces the note that POST stored, with the same form of answer.
    response = admin("PUT", path, R"({"text":"zanzibarput kept too"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["note"], "zanzibarput kept too");
    response = admin("POST", "/admin/qa", R"({"question":"zanzibarqa when?","answer":"In May.","project":"Default"})");
    ASSERT_EQ(response.status, 200) << response.body;
    const std::string entry = json(response)["id"];

    // Each made-up word occurs in one place only, so a single hit shows what was found. A note is
    // reported under the document it belongs to, a pair under the id its creation returned.
    for (const auto& [word, hit] : {std::pair{"zanzibarput", doc}, std::pair{"zanzibarqa", entry}}) {
        response = admin("GET", std::string("/admin/search?q=") + word);
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(json(response)["keywordOnly"], true);
        ASSERT_EQ(json(response)["hits"].size(), 1u) << word << ": " << response.body;
        EXPECT_EQ(json(response)["hits"][0]["docId"], hit) << word;
    }
    // As long as nothing has a vector, no model may be recorded for the index.
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);

    // The model arrives: what was stored without vectors gets them.
    *available = true;
    // The manager's flag and this hook are separate, so both must change for the model to count as
    // present.
    CoreServices::embeddingModelAvailable = [] { return true; };
    manager->embedMissingSections();
    settle();
    // A dimension above 0 means the section now has a vector.
    for (const auto& section : store.allChunksForReindex()) EXPECT_GT(section.embeddingDim, 0) << section.text;
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");

    // A model that fails: the note is not stored, and the answer says so.
    *failing = true;
    // With a model present, a failing embedder must refuse the note instead of storing it for
    // keyword search as before.
    response = admin("POST", path, R"({"text":"another note"})");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_EQ(json(response)["error"], "The note could not be saved: the model could not be loaded.");
    // The failed POST must leave the note from the earlier PUT in place.
    EXPECT_EQ(json(admin("GET", path))["note"], "zanzibarput kept too");
    response = admin("PUT", path, R"({"text":"another note"})");
    EXPECT_EQ(response.status, 500) << response.body;
    response = admin("POST", "/admin/qa", R"({"question":"Other?","answer":"No.","project":"Default"})");
    EXPECT_EQ(response.status, 500) << response.body;
    // The pair route passes the model's message on as it is, while the note route puts its own
    // words in front and ends with a full stop.
    EXPECT_EQ(json(response)["error"], "the model could not be loaded");
}

}  // namespace
}  // namespace kelvane
