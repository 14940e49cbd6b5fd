// The store window's search run on a real store: the wait, the tag and file-name passes, the
// number of excerpts asked for, the filters, the log line and the failure path, with an
// embedder of the test's own and the search delay moved by hand.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/services/CoreServices.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/header/DocumentSearchRow.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeyCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/ui/BusyIndicator.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include "Kelvane/sync/CloudSyncService.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// The tests share one path: put documents in the store, open a window with window(), and let run()
// set a query, move the delay and settle the work; the outcome is read from the window's state. On
// `search`, `embed` supplies the query's vector, `asked` records each retrieval, and `hits`, once
// set, is returned in place of what the real store finds.
struct SearchRunTest : KnowledgeBaseFixture {
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // A static hook shared by all callers. It is set for each test here, and the tests about a
        // missing model replace it afterwards.
        CoreServices::embeddingModelAvailable = [] { return true; };
        // Each query gets the same vector, so a difference in ranking has to come from the words.
        search.embed = [](const std::string&) { return std::vector<float>{1.0f, 0.0f, 0.0f}; };
        project(storeA, "Alpha", true);
    }
    //! A document without sections.
    std::string bare(const std::string& projectId, const std::string& filename) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        // Stored without any text, the document can give no excerpt; it is found by its file name
        // or its tags.
        store.addDocument(id, projectId, kelvane::testing::storedName(filename), KBSourceType::document, 10,
                          "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        return id;
    }
    KnowledgeBaseViewModel& window(const std::string& projectId = storeA) {
        // Documents are added to the store behind the manager's back. The refresh brings them into
        // its lists before the window opens, so tests create their documents first and call
        // window() last.
        manager->refresh();
        settleAll();
        return open(projectId);
    }
    // Returns a reference into the window's state, which the next run changes. Tests that look at
    // a result after another run keep a copy.
    const std::vector<KBRetrievedChunk>& run(KnowledgeBaseViewModel& w, const std::string& text) {
        w.setSearchQuery(text);
        // Setting the query only starts the wait. The test moves the delay by the 200 ms itself,
        // so no real time passes and nothing is retrieved before this line.
        delay.advance(200ms);
        settleAll();
        return w.state().search().searchResults;
    }
    //! The position of a document in the window's scope.
    static std::int64_t position(KnowledgeBaseViewModel& w, const std::string& docId) {
        // Counted from 0 in the order of the scope. Hits that have no excerpt get a negative chunk
        // id made from this number, and the tests work out the expected ids with it.
        const auto& docs = w.scope().documents();
        for (std::size_t i = 0; i < docs.size(); ++i)
            if (docs[i].id == docId) return static_cast<std::int64_t>(i);
        return -1;
    }
    std::size_t searchLines() {
        // The log keeps growing during a test, so the count is of use as a comparison of before
        // and after.
        const auto text = debugText();
        std::size_t n = 0;
        for (auto at = text.find("KB SEARCH"); at != std::string::npos; at = text.find("KB SEARCH", at + 1)) ++n;
        return n;
    }
};

TEST_F(SearchRunTest, AWordInAScriptWithoutSpacesFindsTheDocumentHoldingIt) {
    const auto fridge = document(storeA, "保証書.pdf", "この冷蔵庫の保証期間は購入日から二年間です。");
    const auto rent = document(storeA, "契約書.pdf", "家賃は毎月二十五日までに銀行口座へ振り込んでください。");
    const auto minutes = document(storeA, "회의.pdf", "회의록은 내일 오후 다섯 시까지 제출해야 합니다.");
    const auto thai = document(storeA, "ประกัน.pdf", "ตู้เย็นรุ่นนี้มีการรับประกันสองปี");
    auto& w = window();
    // The second query is a whole question that the text does not hold as such, just pieces like
    // 家賃は and 振り込. The third ends in 을 where the text has 회의록은. To come first, both documents must
    // be matched on parts of a run of letters.
    const struct {
        const char* text;
        std::string doc;
    } cases[] = {{"冷蔵庫", fridge}, {"家賃はいつ振り込みますか？", rent}, {"회의록을", minutes}, {"รับประกัน", thai}};
    for (const auto& c : cases) {
        const auto& results = run(w, c.text);
        ASSERT_FALSE(results.empty()) << c.text;
        // Every section has the same vector: the keyword ranking puts the document first.
        EXPECT_EQ(results.front().docId, c.doc) << c.text;
    }
}

TEST_F(SearchRunTest, ExcerptsAskedForByKindOfTermAndTheQueryVectorPassed) {
    const auto report = document(storeA, "Report.pdf", "The annual report of 2023.");
    auto& w = window();
    // Plain words ask for 60 excerpts, as many as the list keeps. A term with "-", "+" or "*" asks
    // for 120, because a filter then goes over the hits and may drop many of them.
    const struct {
        const char* text;
        int k;
    } cases[] = {{"report", 60}, {"annual report", 60}, {"report -draft", 120}, {"+report", 120}, {"rep*", 120}};
    for (const auto& c : cases) {
        // The record grows with each retrieval; emptied here, its size of 1 speaks for this query
        // alone.
        search.asked.clear();
        const auto& results = run(w, c.text);
        ASSERT_EQ(search.asked.size(), 1u) << c.text;
        EXPECT_EQ(search.asked[0].k, c.k) << c.text;
        EXPECT_EQ(search.asked[0].projectId, storeA);
        EXPECT_EQ(search.asked[0].vector, (std::vector<float>{1.0f, 0.0f, 0.0f}));
        ASSERT_FALSE(results.empty()) << c.text;
        EXPECT_EQ(results[0].docId, report);
        EXPECT_FALSE(w.state().search().isSearching);
    }
    // Left over from the last case, "rep*": the star is taken off before the text goes to the
    // retrieval.
    EXPECT_EQ(search.asked[0].text, "rep");
    // The log names the retrieval text, which leaves out the excluded words.
    EXPECT_NE(debugText().find("report: 1 hits, 1 after filters, 0 by name"), std::string::npos);
    // The one document holds "annual", so its hit is retrieved for "report" and then filtered out.
    EXPECT_TRUE(run(w, "report -annual").empty());
}

TEST_F(SearchRunTest, TagQueriesListTaggedDocumentsOrEndEmpty) {
    const auto first = document(storeA, "One.pdf", "report one");
    const auto second = bare(storeA, "Two.pdf");
    document(storeA, "Three.pdf", "report three");
    const auto tag = store.createTag(kelvane::testing::tagName("invoice"), std::nullopt);
    store.setTag(first, tag.id, true);
    store.setTag(second, tag.id, true);
    auto& w = window();
    // Taken before the tag queries, to show later that they added no line to the log.
    const auto lines = searchLines();

    // Both the prefix and the tag's name are matched without regard to case. The second document
    // has no sections and is listed all the same, since a query of tags alone does not go through
    // excerpts.
    const auto tagged = run(w, "TAG:Invoice");
    ASSERT_EQ(tagged.size(), 2u);
    // The ids are -(1 + position): positions 0 and 2 give -1 and -3. The 1 keeps the first
    // document from getting 0, which could be the id of a real excerpt.
    std::vector<std::int64_t> expected{-(1 + position(w, first)), -(1 + position(w, second))};
    // Sorted downwards, -1 comes before -3, which is the order of the documents in the window.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    EXPECT_EQ((std::vector<std::int64_t>{tagged[0].chunkId, tagged[1].chunkId}), expected);
    EXPECT_TRUE(tagged[0].text.empty());
    EXPECT_FALSE(tagged[0].projectId);

    // An unknown tag ends the query with nothing, although "report" by itself would match two
    // documents.
    EXPECT_TRUE(run(w, "tag:Nosuchtag report").empty());
    // An excluded word alone names nothing to look for.
    EXPECT_TRUE(run(w, "-draft").empty());
    EXPECT_TRUE(search.asked.empty());
    EXPECT_EQ(searchLines(), lines);

    // With words, the tag filters the excerpts.
    const auto filtered = run(w, "report tag:invoice");
    // One hit remains: "Three.pdf" has the word but not the tag, and "Two.pdf" has the tag but no
    // text that could hold the word.
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].docId, first);
}

TEST_F(SearchRunTest, SixtyExcerptsThenEveryFileNameHitAndTheLogCountsAll) {
    const auto sectioned = document(storeA, "Scan 2023 sectioned.pdf", "unrelated words");
    const auto scan = bare(storeA, "Scan 2023.pdf");
    const auto other = bare(storeA, "scan of 2023.pdf");
    auto& w = window();
    std::vector<KBRetrievedChunk> canned;
    // 70 excerpts of one document, ten more than the list keeps, with the ids 100 to 169.
    for (int i = 0; i < 70; ++i) {
        KBRetrievedChunk h;
        h.chunkId = 100 + i;
        h.docId = sectioned;
        h.text = "scan 2023 excerpt";
        canned.push_back(h);
    }
    search.hits = canned;
    const auto results = run(w, "scan 2023");
    // The first 60 excerpts and the two documents found by name make 62. The cut is for excerpts
    // only; the name hits come after it. The last excerpt kept is therefore number 100 + 59 = 159.
    ASSERT_EQ(results.size(), 62u);
    EXPECT_EQ(results[59].chunkId, 159);
    // The name hits in the order of the scope's documents.
    const bool scanFirst = position(w, scan) < position(w, other);
    EXPECT_EQ(results[60].docId, scanFirst ? scan : other);
    EXPECT_EQ(results[61].docId, scanFirst ? other : scan);
    // Name hits count down from -1000: position 2 gives -1002. Hits from a tag query use -(1 +
    // position), and excerpts have ids from 0 up.
    EXPECT_EQ(results[60].chunkId, -(1000 + position(w, results[60].docId)));
    // The log's numbers are those before the cut: 70 excerpts passed the filters although 60 are
    // listed.
    EXPECT_NE(debugText().find("scan 2023: 70 hits, 70 after filters, 2 by name"), std::string::npos);

    // From the real store: the sectioned document comes as an excerpt, never by name.
    search.hits.reset();
    for (const auto& h : run(w, "scan 2023")) {
        if (h.docId == sectioned) {
            // The sign tells the two kinds apart: an id of 0 or more is an excerpt, a negative one
            // a hit by name. The document's name holds both words, so it would qualify by name if
            // it were not found by its text.
            EXPECT_GE(h.chunkId, 0);
        }
    }
}

TEST_F(SearchRunTest, ACutListSaysMoreMayMatchAndSelectAllTakesWhatItShows) {
    // 130 is more than either query below asks for, 60 and 120, so both lists are cut.
    for (int i = 0; i < 130; ++i) document(storeA, "Invoice " + std::to_string(i) + ".pdf", "invoice for the month");
    auto& w = window();
    DocumentListModel list(w, &worker);
    DocumentListContent content(list);
    // The order of these objects matters: the key commands are handed the list, the commands, the
    // monitor's handler and the preview, so they are made last and destroyed first.
    DocumentCommands commands(list, &worker);
    QWidget area;
    PreviewController preview;
    DocumentKeyMonitor monitor(w, area, &preview);
    DocumentKeyCommands keys(list, commands, monitor.handler(), &preview);
    for (const char* query : {"invoice", "+invoice"}) {
        SCOPED_TRACE(query);
        const auto& results = run(w, query);
        // Several excerpts of one document make one row. The notice and Select All count these
        // rows, so the expected number is taken after grouping.
        const auto shown = KBBrowser::groupedSearchResults(results).size();
        ASSERT_GT(shown, 0u);
        EXPECT_LT(shown, 130u);
        EXPECT_TRUE(w.state().search().moreMatches);
        EXPECT_EQ(content.moreMatches(),
                  QStringLiteral("Only the best %1 matches are listed; more may match. Add words to narrow the search.")
                      .arg(shown));
        // Select All takes the listed documents, which the count then names.
        keys.selectAll();
        EXPECT_EQ(w.state().selection().selectedDocIds.size(), shown);
    }
    // Fewer excerpts than asked for: every match is listed, without the notice.
    const auto& documents = w.scope().documents();
    // Three excerpts where 60 were asked for: the retrieval had no more to give, so the list is
    // complete.
    std::vector<KBRetrievedChunk> few(3);
    for (std::size_t i = 0; i < few.size(); ++i) {
        few[i].chunkId = static_cast<std::int64_t>(i);
        few[i].docId = documents[i].id;
        few[i].text = "invoice";
    }
    search.hits = few;
    EXPECT_EQ(run(w, "invoice").size(), 3u);
    EXPECT_FALSE(w.state().search().moreMatches);
    EXPECT_FALSE(content.moreMatches());
    keys.selectAll();
    EXPECT_EQ(w.state().selection().selectedDocIds.size(), 3u);
    // More excerpts than the list keeps pass the filters: cut too. Each of a listed document:
    // one of a document the store no longer holds is no hit.
    std::vector<KBRetrievedChunk> canned(61);
    for (std::size_t i = 0; i < canned.size(); ++i) {
        canned[i].chunkId = static_cast<std::int64_t>(i);
        canned[i].docId = documents[i].id;
        canned[i].text = "invoice";
    }
    search.hits = canned;
    EXPECT_EQ(run(w, "+invoice").size(), 60u);
    EXPECT_TRUE(w.state().search().moreMatches);
    // A cleared query clears the notice with its list.
    run(w, "i");
    // The 61 excerpts are still set and would raise the notice again if "i" were searched for. A
    // single letter does not get that far and ends like an empty query.
    EXPECT_FALSE(w.state().search().moreMatches);
    EXPECT_FALSE(content.moreMatches());
}

TEST_F(SearchRunTest, ASmartFolderKeepsItsOwnExcerptsAndNamesButNotItsTagQueries) {
    const auto inside = document(storeA, "Lease mill.pdf", "rent invoice");
    const auto outside = document(storeA, "Lease barn.pdf", "pasture");
    const auto tag = store.createTag(kelvane::testing::tagName("contract"), std::nullopt);
    store.setTag(inside, tag.id, true);
    store.setTag(outside, tag.id, true);
    manager->refresh();
    settleAll();
    KBSmartSearch smart;
    smart.id = "S";
    smart.projectId = storeA;
    smart.query = "invoice";
    auto& w = open(storeA, KnowledgeBaseViewModel::Mode::documents, smart);
    settleAll();
    // The folder's own task fills its documents; here they are set as it would.
    w.state().updateSearch([&](auto& s) { s.smartScopeIds = {inside}; });

    std::vector<KBRetrievedChunk> canned;
    for (const auto& id : {inside, outside}) {
        KBRetrievedChunk h;
        // The size is read before the push, so the mill's excerpt gets the id 1 and the barn's the
        // id 2.
        h.chunkId = static_cast<std::int64_t>(canned.size()) + 1;
        h.docId = id;
        h.text = "lease";
        canned.push_back(h);
    }
    search.hits = canned;
    // The barn's excerpt and its name hit both lie outside the folder.
    const auto results = run(w, "lease");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].docId, inside);
    // The id 1 shows that the document is listed through its excerpt and not through its name,
    // which also holds "Lease".
    EXPECT_EQ(results[0].chunkId, 1);

    // A query of tags alone lists the store's tagged documents.
    EXPECT_EQ(run(w, "tag:contract").size(), 2u);
}

// A smart folder edited while it is shown lists what its new query finds at once, without
// being selected again.
TEST_F(SearchRunTest, ASmartFolderEditedWhileShownTakesItsNewQueryAtOnce) {
    const auto red = document(storeA, "Red.pdf", "one");
    const auto both = document(storeA, "Both.pdf", "two");
    const auto redTag = store.createTag(kelvane::testing::tagName("red"), std::nullopt);
    const auto blueTag = store.createTag(kelvane::testing::tagName("blue"), std::nullopt);
    store.setTag(red, redTag.id, true);
    store.setTag(both, redTag.id, true);
    store.setTag(both, blueTag.id, true);
    KBSmartSearch smart;
    smart.id = KnowledgeBaseStore::makeUUID();
    smart.projectId = storeA;
    smart.name = "Colours";
    smart.query = "tag:red AND tag:blue";
    kelvane::testing::upsertSmartSearch(store, smart);
    manager->refresh();
    settleAll();
    auto& w = open(storeA, KnowledgeBaseViewModel::Mode::documents, smart);
    // shown() starts the folder's own task, which works out the documents of its query; the list
    // of ids below depends on it.
    w.shown();
    settleAll();
    // "Red.pdf" has just one of the two tags, so AND leaves the other document.
    EXPECT_EQ(w.state().search().smartScopeIds, std::vector<std::string>{both});

    smart.query = "tag:red OR tag:blue";
    // The edit goes through the manager under the same id, and the window is told nothing
    // directly. It has to notice by itself that the folder it shows has changed.
    manager->updateSmartSearch(smart);
    settleAll();
    auto ids = w.state().search().smartScopeIds;
    // The order is not what is tested, and the ids are made anew on each run, so both sides are
    // sorted before they are compared.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected{red, both};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}

TEST_F(SearchRunTest, TheAllStoresWindowNamesTheStoreOfFileNameHits) {
    bare(storeA, "Scan 2023.pdf");
    auto& w = window(KnowledgeBaseViewModel::allProjectsID);
    const auto results = run(w, "scan 2023");
    ASSERT_EQ(results.size(), 1u);
    // A window over all stores cannot imply where a hit belongs, so the hit carries the store's id
    // and name itself.
    EXPECT_EQ(results[0].projectId, storeA);
    EXPECT_EQ(results[0].projectName, "Alpha");
    // The retrieval is asked once with the id for all stores, not once for each store.
    EXPECT_EQ(search.asked.at(0).projectId, KnowledgeBaseViewModel::allProjectsID);
}

TEST_F(SearchRunTest, FailuresShowTheirSentenceUntilTheNextRun) {
    document(storeA, "Report.pdf", "The annual report.");
    auto& w = window();
    search.embed = [](const std::string&) -> std::vector<float> { throw std::runtime_error("Model went away."); };
    // An old hit is put in place first. Without it the empty list below would say nothing about
    // whether a failure clears the results.
    w.state().updateSearch([](auto& s) { s.searchResults = {KBRetrievedChunk{}}; });
    EXPECT_TRUE(run(w, "report").empty());
    EXPECT_FALSE(w.state().search().isSearching);
    // The exception's text becomes the sentence as it stands; the log line names the query with
    // it.
    EXPECT_EQ(w.state().search().searchError, "Model went away.");
    EXPECT_NE(debugText().find("FAILED for report: Model went away."), std::string::npos);
    search.embed = nullptr;
    // With the fixture's `embed` taken away, the query's text goes to this handler. It answers
    // without failing but gives no vector for the one text, which has to count as an error with a
    // sentence of its own.
    CoreServices::embedHandler = [](const std::vector<std::string>&, KBEmbeddingKind,
                                    const std::optional<std::string>&) { return std::vector<std::vector<float>>{}; };
    EXPECT_TRUE(run(w, "annual").empty());
    EXPECT_EQ(w.state().search().searchError, "The embedding service returned no vector.");
    w.setSearchQuery("annual report");
    // The delay has not been moved since the new query, so the old sentence goes with the
    // keystroke and not with the next answer.
    EXPECT_FALSE(w.state().search().searchError);
}

TEST_F(SearchRunTest, ARunOvertakenDuringRetrievalWritesNothing) {
    document(storeA, "Report.pdf", "The annual report.");
    auto& w = window();
    w.setSearchQuery("report");
    delay.advance(200ms);
    // The retrieval is on its way when the next keystroke comes.
    w.setSearchQuery("reports");
    // Settling lets the answer for "report" arrive. The wait for "reports" is not moved, so
    // nothing else can fill the list.
    settleAll();
    EXPECT_TRUE(w.state().search().searchResults.empty());
    // The flag belongs to the newer run by now. If the overtaken one reset it, the spinner would
    // stop while a search is still due.
    EXPECT_TRUE(w.state().search().isSearching);
    // The same once more for a failure: "reports" gets under way, "annual" overtakes it, and the
    // exception must neither show its sentence nor end the search.
    search.embed = [](const std::string&) -> std::vector<float> { throw std::runtime_error("late"); };
    delay.advance(200ms);
    w.setSearchQuery("annual");
    settleAll();
    EXPECT_FALSE(w.state().search().searchError);
    EXPECT_TRUE(w.state().search().isSearching);
}

TEST_F(SearchRunTest, WithoutAnyEmbeddingModelTheSearchGoesByKeywords) {
    const auto report = document(storeA, "Report.pdf", "The annual report.");
    // Removes the record of which model the index was built with, so that no model is known from
    // the store either; the next line says that none is installed.
    execSQL("DELETE FROM kb_meta WHERE key = 'embedding_model'");
    CoreServices::embeddingModelAvailable = [] { return false; };
    // The fixture's `embed` would still supply a vector, so it has to go for the search to be
    // without one.
    search.embed = nullptr;
    auto& w = window();
    const auto results = run(w, "annual");
    ASSERT_EQ(search.asked.size(), 1u);
    // An empty vector is how the retrieval is told to go by words alone.
    EXPECT_TRUE(search.asked[0].vector.empty());
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].docId, report);
    // Having no model is an ordinary case here and must not be reported as a failed search.
    EXPECT_FALSE(w.state().search().searchError);
}

// Vectors of another model's index and the question's can't be compared: the window searches
// such an index by its words, and today's model's index by vectors as well.
TEST_F(SearchRunTest, AnIndexOfAnotherModelIsSearchedByItsWords) {
    const auto report = document(storeA, "Report.pdf", "The annual report.");
    search.embed = nullptr;
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        // One vector for each text, as the caller expects; an empty answer would be an error.
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
    };
    CoreServices::embeddingModelId = [] { return std::string("test-model"); };
    auto& w = window();
    // The current model is "test-model" in both rounds; only the model recorded for the index
    // changes. Equal names allow a search by vectors, different ones leave the words.
    for (const auto& [recorded, byVectors] : {std::pair{"test-model", true}, std::pair{"another-model", false}}) {
        SCOPED_TRACE(recorded);
        store.setIndexedEmbeddingModel(recorded);
        search.asked.clear();
        // Both rounds search for the same word, so the query is emptied in between to make
        // "annual" a new one again.
        w.setSearchQuery("");
        const auto results = run(w, "annual");
        ASSERT_EQ(search.asked.size(), 1u);
        EXPECT_EQ(search.asked[0].vector.empty(), !byVectors);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results[0].docId, report);
        EXPECT_FALSE(w.state().search().searchError);
    }
}

TEST_F(SearchRunTest, AVaultWindowLogsTheQueryLengthOnly) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // The store is made as an ordinary one and turned into a vault directly in the database,
    // before the window opens and reads it.
    execSQL("UPDATE projects SET is_vault = 1 WHERE id = '" + storeV + "'");
    auto& w = window(storeV);
    // An empty list is not the same as no list: it makes the retrieval answer with no hits, while
    // an unset value would let the real store answer.
    search.hits = std::vector<KBRetrievedChunk>{};
    run(w, "secret words");
    const auto log = debugText();
    EXPECT_EQ(log.find("secret"), std::string::npos);
    // "secret words" has 6 + 1 + 5 = 12 characters. The length takes the place of the words, and
    // the line above searches the whole log for them, not just this entry.
    EXPECT_NE(log.find("12 characters: 0 hits"), std::string::npos);
}

TEST_F(SearchRunTest, OpeningAHitShowsItsPreviewOrTheInspector) {
    using Target = KnowledgeBaseRecords::SourcePreviewTarget;
    const auto stored = [&](const std::string& name) {
        const auto id = document(storeA, name, "text of " + name);
        const auto file = files.storedFileURL(id, name);
        // Every file gets the same first bytes, the Word document too. What opens below therefore
        // depends on the name, not on the content.
        writeFile(file, "%PDF-1.4");
        // extension() includes the dot and substr(1) takes it off, so ".pdf" is registered as
        // "pdf".
        files.registerStoredFile(file.filename().string(), file.extension().string().substr(1), id);
        files.sync();
        return id;
    };
    const auto pdf = stored("Scan.pdf");
    const auto upper = stored("X.PDF");
    const auto word = stored("Letter.docx");
    manager->refresh();
    settleAll();
    // The inspector opens through the window's hook.
    std::vector<std::string> inspected;
    auto services = this->services(&view);
    services.openWindow = [&](const std::string& scene, const SceneValue& value) {
        if (scene == "chunk-inspector") inspected.push_back(std::get<std::string>(value));
    };
    // The hook is part of the services a window is given when it is made, so this one is built by
    // hand instead of through window().
    windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
        services, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt}));
    settleAll();
    auto& w = *windows.back();
    const auto open = [&](const std::string& docId, const std::string& filename, std::optional<std::int64_t> page,
                          KBSourceType type = KBSourceType::document) {
        // Emptied before each hit, as is the list of inspected documents, so that a preview left
        // from the last call cannot pass for the answer to this one.
        w.state().updateSearch([](auto& s) { s.searchPreview.reset(); });
        inspected.clear();
        KBRetrievedChunk hit;
        hit.docId = docId;
        hit.filename = filename;
        hit.page = page;
        hit.sourceType = type;
        w.openSearchResult(hit);
        settleAll();
        const auto& preview = w.state().search().searchPreview;
        // The state holds the preview as std::any. The cast throws if another type was stored, and
        // no value means that no preview was opened.
        return preview ? std::optional<Target>(std::any_cast<Target>(*preview)) : std::nullopt;
    };

    // The id is that of a stored PDF and a page is given, yet the source type decides first: a Q&A
    // hit shows its question, which is kept in the file name.
    auto qa = open(pdf, "What is scanned?", 2, KBSourceType::qa);
    ASSERT_TRUE(qa);
    EXPECT_EQ(qa->kind, Target::Kind::qa);
    EXPECT_EQ(qa->question, "What is scanned?");
    EXPECT_EQ(qa->docId, pdf);

    auto atPage = open(pdf, "Scan.pdf", 4);
    ASSERT_TRUE(atPage);
    EXPECT_EQ(atPage->kind, Target::Kind::pdf);
    EXPECT_EQ(atPage->page, 4);
    EXPECT_EQ(atPage->title, "Scan.pdf");
    EXPECT_EQ(atPage->docId, pdf);
    auto byName = open(pdf, "Scan.pdf", std::nullopt);
    ASSERT_TRUE(byName);
    // A hit without a page, such as one found by name, still opens the file and leaves the page
    // unset.
    EXPECT_FALSE(byName->page);
    auto capitals = open(upper, "X.PDF", 1);
    ASSERT_TRUE(capitals);
    EXPECT_EQ(capitals->kind, Target::Kind::pdf);

    EXPECT_TRUE(inspected.empty());

    // The file is stored and has a page, but a Word document has no preview here, so the inspector
    // is opened with the document's id.
    EXPECT_FALSE(open(word, "Letter.docx", 1));
    EXPECT_EQ(inspected, (std::vector<std::string>{word}));

    // A hit whose document is not in the window's list opens neither a preview nor the inspector.
    EXPECT_FALSE(open("not-listed", "Gone.docx", 1));
    EXPECT_TRUE(inspected.empty());
}

// A document or Q&A entry deleted leaves the hit list at once, however it went (in this window,
// another or over the API), and a search that ran before the deletion brings it back no more.
TEST_F(SearchRunTest, ADeletedDocumentLeavesTheHitList) {
    const struct {
        const char* name;
        KBSourceType kind;
        bool searchAgainAfter;
    } rows[] = {
        {"a document deleted after the search", KBSourceType::document, false},
        {"a Q&A entry deleted after the search", KBSourceType::qa, false},
        {"a document deleted while the search's answer was on its way", KBSourceType::document, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto kept = document(storeA, "Kept.pdf", "The boiler service report for the cellar.");
        std::string gone;
        if (row.kind == KBSourceType::document) {
            gone = document(storeA, "Gone.pdf", "The boiler service report for the attic.");
        } else {
            gone = KnowledgeBaseStore::makeUUID();
            // A Q&A entry is stored with its question as the name and the answer as its one
            // section. The section has the vector that `embed` gives for each query.
            store.addDocument(gone, storeA, kelvane::testing::storedName("When is the boiler service report due?"),
                              KBSourceType::qa, 10, "test-model", std::nullopt, std::nullopt,
                              std::chrono::system_clock::now());
            store.insertChunks(gone, storeA,
                               {{0, std::nullopt, "The boiler service report is due in May.", {1.0f, 0.0f, 0.0f}}}, {});
        }
        auto& w = window();
        // A set of document ids, since one document may give several excerpts and their order does
        // not matter here. It is read anew at each call, as the hits change in between.
        const auto ids = [&] {
            std::set<std::string> out;
            for (const auto& hit : w.state().search().searchResults) out.insert(hit.docId);
            return out;
        };
        if (row.searchAgainAfter) {
            // Asked before the deletion, answered after it.
            w.setSearchQuery("boiler report");
            delay.advance(200ms);
            // The delay has run out, so the search is under way, but its answer is delivered only
            // by the settleAll() below. The deletion falls in between, and the late answer must
            // not bring the document back.
            ASSERT_EQ(blocking([&] { return manager->loescheDokumentNow(gone, true); }), std::nullopt);
            settleAll();
        } else {
            run(w, "boiler report");
            // Both documents have to be listed first, or the check after the deletion would prove
            // nothing.
            ASSERT_EQ(ids(), (std::set<std::string>{kept, gone}));
            ASSERT_EQ(blocking([&] { return manager->loescheDokumentNow(gone, true); }), std::nullopt);
            settleAll();
        }
        EXPECT_EQ(ids(), std::set<std::string>{kept});
        // Deletes the last hit as well, which covers a list that becomes empty and leaves the next
        // row without a second "Kept.pdf".
        ASSERT_EQ(blocking([&] { return manager->loescheDokumentNow(kept, true); }), std::nullopt);
        settleAll();
        EXPECT_TRUE(ids().empty());
        // Closes this row's window, so that the next row starts with a window and a state of its
        // own.
        windows.clear();
    }
}

TEST_F(SearchRunTest, AFailedFetchReportsItsSentenceAndLeavesTheStoredSetAlone) {
    const auto id = document(storeA, "a.pdf");
    auto& w = window();
    KBDocument d = w.scope().documents().front();
    std::string expected;
    try {
        // The same fetch is made directly to learn the sentence it fails with, so the wording is
        // not repeated here. The assertion below makes sure that it did fail.
        sync.fetchOriginal(d.id, d.projectId);
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    // An id that the fetch has nothing to do with marks the set: if the failure rewrote or emptied
    // it, "other" would be gone.
    w.state().updateStoredOriginals([](auto& s) { s.storedDocIds = {"other"}; });
    w.fetchOriginal(d);
    // The document counts as being fetched from the call on, before any work is settled; it has to
    // leave the set after a failure too, or it would seem to load forever.
    EXPECT_EQ(w.state().storedOriginals().fetchingDocIds, (std::set<std::string>{id}));
    settleAll();
    EXPECT_EQ(manager->lastError(), expected);
    EXPECT_TRUE(w.state().storedOriginals().fetchingDocIds.empty());
    EXPECT_EQ(w.state().storedOriginals().storedDocIds, (std::set<std::string>{"other"}));
}

TEST_F(SearchRunTest, TheSearchRowTypesShowsTheSpinnerAndOpensTheSyntaxHelp) {
    auto& w = window();
    DocumentSearchRow row(w);
    row.show();
    EXPECT_EQ(row.field()->objectName(), "kb-search");
    EXPECT_EQ(row.field()->placeholderText(), QStringLiteral("Search term \u2026"));
    EXPECT_EQ(row.field()->font().pixelSize(), 13);
    EXPECT_EQ(row.helpButton()->objectName(), "kb-search-help");
    EXPECT_EQ(row.helpButton()->toolTip(), "Search syntax");
    EXPECT_FALSE(row.spinner()->isVisible());
    QTest::keyClicks(row.field(), "report");
    EXPECT_EQ(w.state().search().searchQuery, "report");
    // Typing alone sets the flag. The delay has not moved yet, so the spinner already covers the
    // wait and not just the retrieval.
    EXPECT_TRUE(w.state().search().isSearching);
    EXPECT_TRUE(row.spinner()->isVisible());
    delay.advance(200ms);
    settleAll();
    EXPECT_FALSE(row.spinner()->isVisible());

    row.helpButton()->click();
    EXPECT_TRUE(w.state().search().showSearchHelp);
    // The popover is opened by way of the state: the click sets the flag, and the row answers it
    // with the popover.
    ASSERT_TRUE(row.popover());
    EXPECT_EQ(row.popover()->width(), SearchSyntaxPopover::popoverWidth);
    row.popover()->close();
    // Closing the popover has to find its way back into the state. The events are run first so
    // that the row can take note of it; with the flag still set, the help would count as open.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.state().search().showSearchHelp);

    w.setSearchQuery("other");
    // The other direction: a query set from outside the row appears in its field.
    EXPECT_EQ(row.field()->text(), "other");
}

}  // namespace
}  // namespace kelvane::testing
