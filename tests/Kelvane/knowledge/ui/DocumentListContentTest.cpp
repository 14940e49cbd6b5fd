/*
 * Checks what a knowledge store window's document list decides to show: its main view, its rows,
 * and the chips, badges and status lines on them. Tests write documents and folders straight into
 * the store, refresh the manager so that it takes them in, and then open a window through
 * content(), which puts a list model and the content under test on top of it. Expectations are
 * read from plain values such as rows(), documentRow() and statusRows(), while user actions are
 * imitated by editing the window's state or calling the content's own methods. The view and the
 * manager are shared by the contents of one test, so the view mode and the status values set on
 * them reach more than one content.
 */
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/browser/WindowRules.h"
#include "Kelvane/knowledge/ui/DeliveryStatus.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

namespace kelvane::testing {
namespace {

using Role = DocumentListModel::ShareRole;
using Main = DocumentListContent::Main;
using Row = DocumentListContent::Row;
using namespace std::chrono_literals;

struct DocumentListContentTest : KnowledgeBaseFixture {
    // Both vectors hold pointers, so a reference returned by content() stays valid when a later
    // call makes the vector grow. The content at an index is built on the list model at the same
    // index.
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentListContent>> contents;

    // Creates two stores and makes the first one current. Tests rely on this selection, for
    // instance when an error set on the manager is credited to the current store.
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        project(storeB, "Beta", false);
        manager->selectProject(storeA);
        settleAll();
    }
    // Pending work is settled while the objects it may touch still exist. Contents go before the
    // list models they were built on, and both go before the base fixture takes down the rest.
    void TearDown() override {
        settleAll();
        contents.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Opens a document window for the store and returns a content that the fixture keeps alive.
    // Each call adds another one, so a test can compare several side by side. A role of nullopt
    // stands for the user's own store, as the folder row cases show.
    DocumentListContent& content(const std::string& projectId, std::optional<KBSmartSearch> smart = std::nullopt,
                                 std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId, KnowledgeBaseViewModel::Mode::documents, std::move(smart));
        lists.push_back(std::make_unique<DocumentListModel>(w));
        // The role is captured by copy because the hook is called long after this function has
        // returned.
        lists.back()->hooks().shareRole = [role] { return role; };
        contents.push_back(std::make_unique<DocumentListContent>(*lists.back()));
        return *contents.back();
    }
    // Needed after writing to the store directly: the manager has to reload, and settling lets the
    // work this starts finish before anything is asserted.
    void refresh() {
        manager->refresh();
        settleAll();
    }
    // The folder is made in the first store, whatever store the test looks at later. The id is
    // generated here rather than by the store, so it can be returned for building expected row
    // ids.
    std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    static const KBDocument& listed(DocumentListContent& c, const std::string& id) {
        for (const auto& d : c.list().window().scope().documents())
            if (d.id == id) return d;
        throw std::runtime_error("not listed: " + id);
    }
    // Reduces rows to their ids, so one comparison covers number, order and, through the id
    // prefix, the kind of each row.
    static std::vector<std::string> ids(const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.id);
        return out;
    }
};

// Fixes the order of precedence: a search that is not blank wins over a smart folder, and a smart
// folder wins over the view mode. The column header goes with the plain list and the smart folder
// only.
TEST_F(DocumentListContentTest, WhatTheListShows) {
    document(storeA, "a.pdf");
    folder("F");  // the smart folder lists nothing yet; its store is not empty all the same
    refresh();
    KBSmartSearch smart;
    smart.id = "S";
    smart.projectId = storeA;
    smart.query = "invoice";
    struct Case {
        const char* name;
        const char* mode;
        bool smart;
        std::string search;
        Main main;
        bool header;
    };
    // The two search cases mark the boundary: two spaces and a tab count as no search and leave
    // the list in place, while the single letter "x" is enough to switch to results. The last case
    // has all three inputs set, and the search decides.
    const Case cases[] = {
        {"gallery is the list", "gallery", false, "", Main::list, true},
        {"icons", "icons", false, "", Main::icons, false},
        {"columns", "columns", false, "", Main::columns, false},
        {"a smart folder in icon mode", "icons", true, "", Main::smartFolder, true},
        {"a blank search", "list", false, "  \t", Main::list, true},
        {"one letter searches", "list", false, "x", Main::search, false},
        {"a search inside a smart folder", "columns", true, "ab", Main::search, false},
    };
    for (const auto& c : cases) {
        // The mode is kept on the view that all contents of this test share, so each pass has to
        // set it again.
        view.setKbViewMode(c.mode);
        auto& list = content(storeA, c.smart ? std::optional<KBSmartSearch>(smart) : std::nullopt);
        list.list().window().state().updateSearch([&](auto& s) { s.searchQuery = c.search; });
        EXPECT_EQ(list.mainContent(), c.main) << c.name;
        EXPECT_EQ(list.showsColumnHeader(), c.header) << c.name;
    }
}

// The no-results message needs a query, a finished run, no hits and no error. The steps below
// change these conditions one after another on a single content.
TEST_F(DocumentListContentTest, NoHeaderForAnEmptyStoreAndNoResultsOnlyAfterASearch) {
    view.setKbViewMode("list");
    auto& list = content(storeA);
    // Nothing has been added to the store in this test, so list mode alone is not enough to bring
    // up the header.
    EXPECT_FALSE(list.showsColumnHeader());
    auto& state = list.list().window().state();
    state.updateSearch([](auto& s) {
        s.searchQuery = "x";
        s.isSearching = true;
    });
    // While a run is going, an empty hit list only means that nothing has arrived yet.
    EXPECT_FALSE(list.showsNoResults());
    state.updateSearch([](auto& s) { s.isSearching = false; });
    EXPECT_TRUE(list.showsNoResults());
    // Three hits in two documents, in the order b, a, b. Rows are made per document in the order
    // of first appearance, which gives b, then a, and 2 rows instead of 3.
    KBRetrievedChunk one, two, three;
    one.docId = "b";
    two.docId = "a";
    three.docId = "b";
    state.updateSearch([&](auto& s) { s.searchResults = {one, two, three}; });
    EXPECT_FALSE(list.showsNoResults());
    const auto rows = list.searchRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "doc:b");
    EXPECT_EQ(rows[1].id, "doc:a");
    // Neither document is listed: single-hit rows of the best hit only.
    EXPECT_TRUE(rows[0].search->single);
    // Document b was hit twice, so a row that gathered its hits would hold 2 here.
    EXPECT_EQ(rows[0].search->hits.size(), 1u);
    // The hits name ids that the store does not hold, so the row has no document part. Code that
    // reads it has to check for that first.
    EXPECT_FALSE(rows[0].document);

    // A failed run reads as its failure, not as an empty result, until the next run.
    state.updateSearch([](auto& s) {
        // With the results emptied, the query set and no run going, the state matches the
        // no-results case except for the error, so the error has to take precedence.
        s.searchResults.clear();
        s.searchError = "Model went away.";
    });
    EXPECT_FALSE(list.showsNoResults());
    EXPECT_EQ(list.searchFailure(), QStringLiteral("Search failed: Model went away."));
    // The error text is still in the state at this point. Starting a run is enough to hide it.
    state.updateSearch([](auto& s) { s.isSearching = true; });
    EXPECT_FALSE(list.searchFailure());
}

// Rows come in a fixed order: read-only, mail, archive, error, summary. All four manager values
// are set from the start, so whatever is absent below was held back by the window's state or role.
TEST_F(DocumentListContentTest, StatusRows) {
    using Kind = DocumentListContent::StatusRow::Kind;
    const auto kinds = [](const std::vector<DocumentListContent::StatusRow>& rows) {
        std::vector<Kind> out;
        for (const auto& r : rows) out.push_back(r.kind);
        return out;
    };
    manager->mailFetchStatus.set(std::string("Fetching mail"));
    manager->archiveStatus.set(std::string("Packing"));
    manager->lastError.set(std::string("Broken"));
    manager->lastIngestSummary.set(std::string("3 added"));
    // The view has not been made the active window yet, so the error and the summary are left out.
    // The mail and archive rows appear regardless, and the read role adds the row in front.
    auto& inactive = content(storeA, std::nullopt, Role::read);
    EXPECT_EQ(kinds(inactive.statusRows()), (std::vector<Kind>{Kind::readOnly, Kind::mail, Kind::archive}));
    // Registering the view and telling it that its window became key makes it the active one. The
    // assertion stops the test if that failed, since the rows expected next would then be missing
    // for an unrelated reason.
    MainViewState::registerState(view);
    view.windowBecameKey();
    settleAll();
    ASSERT_TRUE(view.isActiveWindow());
    auto& active = content(storeA);
    EXPECT_EQ(kinds(active.statusRows()), (std::vector<Kind>{Kind::mail, Kind::archive, Kind::error, Kind::summary}));
    // Indexing hides only the summary of the last import. The error stays, and the summary comes
    // back once indexing ends because its value is untouched.
    manager->isIndexing.set(true);
    EXPECT_EQ(kinds(active.statusRows()), (std::vector<Kind>{Kind::mail, Kind::archive, Kind::error}));
    manager->isIndexing.set(false);
    manager->mailFetchStatus.set(std::nullopt);
    manager->archiveStatus.set(std::nullopt);
    manager->lastError.set(std::nullopt);
    manager->lastIngestSummary.set(std::nullopt);
    // Registration goes through a static function and is not tied to this test's objects, so it is
    // undone before the fixture is taken down.
    MainViewState::unregisterState(view);
}

// The last error and the last import's summary belong to the store they came from: a new,
// empty store does not show another one's "Import finished".
TEST_F(DocumentListContentTest, StatusRowsOfAnotherStoreStayThere) {
    using Kind = DocumentListContent::StatusRow::Kind;
    const auto kinds = [](const std::vector<DocumentListContent::StatusRow>& rows) {
        std::vector<Kind> out;
        for (const auto& r : rows) out.push_back(r.kind);
        return out;
    };
    // The error's store is derived from the current store, so the expectations below hold only if
    // the first store is still selected.
    ASSERT_EQ(manager->currentProjectId(), storeA);
    manager->lastError.set(std::string("Broken"));
    EXPECT_EQ(manager->lastErrorProjectId, storeA);
    // The store of an error is recorded when lastError is set, and dropped when it is cleared. The
    // store of a summary is a separate field that has to be assigned alongside it.
    manager->lastIngestProjectId = storeA;
    manager->lastIngestSummary.set(std::string("Import finished: 3 added, 0 replaced, 0 unchanged and skipped."));
    MainViewState::registerState(view);
    view.windowBecameKey();
    settleAll();
    auto& other = content(storeB);
    EXPECT_EQ(kinds(other.statusRows()), std::vector<Kind>{});
    auto& own = content(storeA);
    EXPECT_EQ(kinds(own.statusRows()), (std::vector<Kind>{Kind::error, Kind::summary}));
    // A summary that counts failures is not shown as a plain success.
    manager->lastIngestFailures = 1;
    manager->lastIngestSummary.set(
        std::string("Import finished: 3 added, 0 replaced, 0 unchanged and skipped, 1 failed: \"x.pdf\"."));
    EXPECT_EQ(kinds(own.statusRows()), (std::vector<Kind>{Kind::error, Kind::warning}));
    // Only the count is reset, and the text still says that one file failed. The next check
    // nevertheless expects an ordinary summary, so the kind of row follows from the count and not
    // from the wording.
    manager->lastIngestFailures = 0;
    // The view across all stores is not limited to one store, so it shows the error and the
    // summary of the first one as well.
    auto& all = content(KnowledgeBaseViewModel::allProjectsID);
    EXPECT_EQ(kinds(all.statusRows()), (std::vector<Kind>{Kind::error, Kind::summary}));
    manager->lastError.set(std::nullopt);
    EXPECT_EQ(manager->lastErrorProjectId, std::nullopt);
    manager->lastIngestSummary.set(std::nullopt);
    MainViewState::unregisterState(view);
}

// Covers the order and nesting of list rows: folders first, then loose documents, then one group
// for each website host. It also covers how selecting a host replaces other selections.
TEST_F(DocumentListContentTest, FolderListAndHostGroups) {
    const auto f = folder("F");
    const auto inF = document(storeA, "inside.pdf");
    store.setDocumentFolder(inF, f);
    const auto top = document(storeA, "top.pdf");
    const auto secure = document(storeA, "s.md");
    // This page and the next differ in scheme, https and http, but share a host. They must fall
    // into one group with a count of 2.
    store.setDocumentSourceURL(secure, "https://example.com/s");
    const auto plain = document(storeA, "p.md");
    store.setDocumentSourceURL(plain, "http://example.com/p");
    refresh();
    view.setKbViewMode("list");
    auto& list = content(storeA);
    auto rows = list.rows();
    // The document inside the folder is absent because the folder starts collapsed, and the two
    // pages are represented by their group alone.
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"folder-" + f, "doc-" + top, "host-example.com"}));
    EXPECT_EQ(rows[2].hostCount, 2);
    EXPECT_FALSE(rows[2].hostExpanded);
    // Striping goes by position in the visible list, and the second row is a striped one.
    EXPECT_TRUE(rows[1].zebra);
    list.toggleHost("example.com");
    list.list().window().state().updateSelection([&](auto& s) { s.expandedFolders = {f}; });
    rows = list.rows();
    // Opening the host and the folder turns 3 rows into 6: the folder, its document, the loose
    // document, the host and its two pages. The host thereby moves from index 2 to index 3.
    EXPECT_EQ(ids(rows).size(), 6u);
    EXPECT_EQ(rows[1].id, "doc-" + inF);
    // One level of nesting is worth 18 units of indent.
    EXPECT_DOUBLE_EQ(rows[1].indent, 18);
    EXPECT_TRUE(rows[3].hostExpanded);

    // A document and a folder are selected beforehand, so that the checks after selectHost prove
    // it clears both rather than finding them empty anyway.
    list.list().window().state().updateSelection([&](auto& s) {
        s.selectedDocIds = {top};
        s.selectedFolderId = f;
    });
    list.selectHost("example.com");
    const auto& sel = list.list().window().state().selection();
    EXPECT_EQ(sel.selectedHost, std::optional<std::string>("example.com"));
    EXPECT_TRUE(sel.selectedDocIds.empty());
    EXPECT_FALSE(sel.selectedFolderId);
    EXPECT_TRUE(list.rows()[3].hostSelected);

    // A store bound to a folder lists its pages among the documents, without host groups.
    store.setProjectFolderBookmark(storeA, Data{1, 2, 3});
    refresh();
    // The same two pages formed a group earlier in this test, so binding the store to a folder is
    // what makes the group disappear.
    for (const auto& r : content(storeA).rows()) EXPECT_NE(r.kind, Row::Kind::host);
}

// Covers which mark wins when a document qualifies for several, and how deadlines and notes reach
// the row.
TEST_F(DocumentListContentTest, DocumentRowChipsAndIndicators) {
    const auto original = document(storeA, "original.pdf");
    const auto both = document(storeA, "both.pdf");
    store.setDocumentDuplicate(both, original);
    store.setDocumentMissing(both, std::chrono::system_clock::now());
    const auto plain = document(storeA, "plain.pdf");
    const auto noted = document(storeA, "noted.pdf");
    store.setNote(noted, storeA, "", "Call back", std::vector<float>{1.0f, 0.0f, 0.0f});
    const Date now = std::chrono::system_clock::now();
    KBDeadline reminder;
    reminder.docId = plain;
    reminder.kind = KBDeadline::Kind::reminder;
    // One second in the past is enough to be overdue, whereas the event a day ahead is not.
    reminder.date = now - 1s;
    store.setDeadline(reminder);
    KBDeadline event;
    event.docId = noted;
    event.kind = KBDeadline::Kind::event;
    event.date = now + 24h;
    store.setDeadline(event);
    refresh();
    auto& list = content(storeA);
    // Pins the content's clock to the moment the deadlines were computed from, so the overdue
    // result does not depend on how long the test takes.
    list.now = [now] { return now; };
    list.list().window().setListColumnsRaw("");

    // A copy of a listed document is altered in memory, since documentRow works from the value it
    // is given. It carries both marks at once, and the duplicate chip is expected to win.
    KBDocument dupMissing = listed(list, original);
    dupMissing.id = "dm";
    dupMissing.duplicateOf = original;
    dupMissing.missingSince = now;
    const auto row = list.documentRow(dupMissing);
    ASSERT_TRUE(row.chip);
    EXPECT_EQ(row.chip->kind, DocumentListContent::StatusChip::Kind::duplicate);
    EXPECT_EQ(row.chip->text, "Duplicate file");
    // The document only stores the id of its original. The tooltip shows the name, so the row has
    // to look it up among the known documents.
    EXPECT_TRUE(row.chip->help.contains("original.pdf"));
    EXPECT_DOUBLE_EQ(row.nameOpacity, 0.55);
    ASSERT_TRUE(row.detail);
    // With a chip on the row, the detail line carries no status text of its own.
    EXPECT_EQ(row.detail->status, DocumentListContent::DetailLine::Status::none);

    KBDocument missing = dupMissing;
    // Taking away the duplicate mark uncovers the missing chip that it had outranked.
    missing.duplicateOf.reset();
    const Date since = Date(std::chrono::sys_days(std::chrono::year(2030) / 3 / 10)) + 12h;
    missing.missingSince = since;
    const auto m = list.documentRow(missing);
    ASSERT_TRUE(m.chip);
    EXPECT_EQ(m.chip->kind, DocumentListContent::StatusChip::Kind::missing);
    // Removal comes 168 hours, or seven days, after the file went missing: gone on the 10th,
    // removed on the 17th. The expected date uses the same formatter, so the check does not depend
    // on the locale.
    EXPECT_TRUE(m.chip->help.contains(QString::fromStdString(KBBrowser::skeletonDate(since + 168h, "dMMMy"))))
        << m.chip->help.toStdString();

    const auto bell = list.documentRow(listed(list, plain));
    ASSERT_TRUE(bell.deadline);
    // The kind of deadline picks the symbol: a bell for a reminder, a calendar for an event.
    EXPECT_STREQ(bell.deadline->symbol, "bell");
    EXPECT_TRUE(bell.deadline->overdue);
    const auto cal = list.documentRow(listed(list, noted));
    ASSERT_TRUE(cal.deadline);
    EXPECT_STREQ(cal.deadline->symbol, "calendar");
    EXPECT_FALSE(cal.deadline->overdue);
    ASSERT_TRUE(cal.note);
    EXPECT_EQ(*cal.note, "Call back");

    // Jumping to the original makes it the only selected document and also asks the list to scroll
    // to it.
    list.showOriginal(original);
    EXPECT_EQ(list.list().window().state().selection().selectedDocIds, std::set<std::string>{original});
    EXPECT_EQ(list.list().window().state().selection().scrollToDocId, std::optional<std::string>(original));
}

// A document whose file went missing is listed wherever the window lists documents: dimmed,
// with the "Missing" chip whose tooltip gives the moment it went and the day it will be
// removed; a document whose file is there beside it shows neither.
TEST_F(DocumentListContentTest, AMissingDocumentIsListedDimmedWithItsChipInEveryList) {
    const auto present = document(storeA, "present.pdf");
    const auto gone = document(storeA, "gone.pdf");
    const auto page = document(storeA, "page.md");
    // A source address puts this document into a host group, so it appears only in lists where
    // that group is opened.
    store.setDocumentSourceURL(page, "https://example.com/p");
    const Date since = Date(std::chrono::sys_days(std::chrono::year(2030) / 3 / 3)) + 14h + 5min;
    store.setDocumentMissing(gone, since);
    store.setDocumentMissing(page, since);
    refresh();
    view.setKbViewMode("list");
    KBSmartSearch smart;
    smart.id = "S";
    smart.projectId = storeA;
    smart.query = "text";
    // Folder and host rows carry no document and are skipped. Keying by document id lets list rows
    // and search rows be checked in the same way, although their row ids differ.
    const auto documentRows = [](const std::vector<Row>& rows) {
        std::map<std::string, DocumentListContent::DocumentRow> out;
        for (const auto& r : rows)
            if (r.document) out.emplace(r.document->document->id, *r.document);
        return out;
    };
    // The rows are produced by a function, so each window is opened inside the loop, under the
    // trace that names it.
    struct List {
        const char* name;
        std::function<std::map<std::string, DocumentListContent::DocumentRow>()> rows;
        std::vector<std::string> missing;
    };
    // The first entry expects only the loose document because the host group stays closed there;
    // the next two open it and expect the page too. This local name hides the fixture's vector,
    // but content() still stores its models in the fixture.
    const std::vector<List> lists = {
        {"the store's list", [&] { return documentRows(content(storeA).rows()); }, {gone}},
        {"All Knowledge Stores",
         [&] {
             auto& list = content(KnowledgeBaseViewModel::allProjectsID);
             list.toggleHost("example.com");
             return documentRows(list.rows());
         },
         {gone, page}},
        {"a website's pages",
         [&] {
             auto& list = content(storeA);
             list.toggleHost("example.com");
             return documentRows(list.rows());
         },
         {gone, page}},
        {"a smart folder's hits",
         [&] {
             auto& list = content(storeA, smart);
             // The hits are put into the state directly, so the result does not depend on the
             // smart folder's query being run.
             list.list().window().state().updateSearch([&](auto& s) { s.smartScopeIds = {gone, present}; });
             return documentRows(list.rows());
         },
         {gone}},
        {"search results",
         [&] {
             auto& list = content(storeA);
             KBRetrievedChunk first, second;
             first.docId = gone;
             second.docId = present;
             list.list().window().state().updateSearch([&](auto& s) {
                 s.searchQuery = "text";
                 s.searchResults = {first, second};
             });
             return documentRows(list.searchRows());
         },
         {gone}},
    };
    const QString sinceText = QString::fromStdString(KBBrowser::skeletonDate(since, "dMMMjmm"));
    const QString removal = QString::fromStdString(KBBrowser::skeletonDate(since + 168h, "dMMMy"));
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const auto rows = list.rows();
        // The present document must be in the list as well. Without it, a list that dimmed
        // everything would go unnoticed.
        ASSERT_TRUE(rows.contains(present));
        EXPECT_FALSE(rows.at(present).chip);
        EXPECT_DOUBLE_EQ(rows.at(present).nameOpacity, 1.0);
        for (const auto& id : list.missing) {
            ASSERT_TRUE(rows.contains(id)) << id;
            const auto& row = rows.at(id);
            EXPECT_DOUBLE_EQ(row.nameOpacity, 0.55);
            ASSERT_TRUE(row.chip);
            EXPECT_EQ(row.chip->kind, DocumentListContent::StatusChip::Kind::missing);
            EXPECT_EQ(row.chip->text, "Missing");
            EXPECT_EQ(row.chip->help, QStringLiteral("missing since %1 – removed on %2").arg(sinceText, removal));
            // The detail line is optional across these lists, so it is examined only where there
            // is one. It must not repeat beside the chip that the file is missing.
            if (row.detail) {
                EXPECT_EQ(row.detail->status, DocumentListContent::DetailLine::Status::none);
            }
        }
    }
    // Nor does a missing file count as a duplicate to move away.
    store.setDocumentDuplicate(gone, present);
    refresh();
    EXPECT_TRUE(KBBrowser::duplicateDocs(content(storeA).list().window().scope().documents()).empty());
    // Three documents were stored and two are marked missing, which leaves 1 here, while the
    // windows above listed the missing ones too.
    EXPECT_EQ(manager->documents().size(), 1u) << "the manager's own list leaves missing files out";
}

// A badge needs a delivery addressed to this user, not yet read and sent from another device. The
// four deliveries below pass or fail these conditions one at a time.
TEST_F(DocumentListContentTest, AnUnreadDeliveryIsMarkedOnItsRowUntilRead) {
    const auto sent = document(storeA, "sent.pdf");
    const auto noted = document(storeA, "noted.pdf");
    const auto read = document(storeA, "read.pdf");
    const auto mine = document(storeA, "mine.pdf");
    refresh();
    // A signed-in sync state and deliveries to this user: one with a note, one without, one
    // read already, and one this device sent itself.
    const auto folder = home.path() / "cloud";
    // The user name in this state file has to equal the recipient in the deliveries. Both files
    // are written before the services that are given their paths are constructed.
    writeFile(folder / "cloudsync.json",
              R"({"zoneTokens":{},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[],)"
              R"("myUserRecordName":"_me"})");
    // The JSON is joined from raw text, so the arguments must not need escaping. The extra part
    // follows the last field directly and therefore has to bring its own leading comma.
    const auto entry = [&](const std::string& id, const std::string& doc, const std::string& device,
                           const std::string& extra) {
        return R"({"id":")" + id + R"(","projectId":")" + storeA + R"(","docId":")" + doc +
               R"(","documentName":"x.pdf","fromUser":"_friend","fromName":"Bo","fromDevice":")" + device +
               R"(","toUser":"_me","createdAt":"2030-03-10T12:00:00Z")" + extra + "}";
    };
    writeFile(folder / "deliveries.json", "[" + entry("1", sent, "other", "") + "," +
                                              entry("2", noted, "other", R"(,"message":"Please sign.")") + "," +
                                              entry("3", read, "other", R"(,"readAt":"2030-03-11T08:00:00Z")") + "," +
                                              entry("4", mine, "this-device", "") + "]");
    // Matches the sending device of the fourth delivery, which is what marks it as the user's own.
    settings.set(DeliveryStore::deviceIdKey, "this-device");
    CloudSyncService::Environment cloud;
    cloud.store = &store;
    cloud.stateFile = folder / "cloudsync.json";
    // The declaration order matters: the delivery store points to this service, and the status
    // refers to the store. Locals are destroyed in reverse, so each one outlives what depends on
    // it.
    CloudSyncService signedIn(std::move(cloud));
    DeliveryStore::Environment e;
    e.sync = &signedIn;
    e.settings = &settings;
    e.file = folder / "deliveries.json";
    DeliveryStore deliveryStore(std::move(e));
    DeliveryStoreStatus status(deliveryStore);
    // Installed before the window is opened below. The pointer leads to a local object, so it has
    // to be cleared before this test returns.
    deliveries = &status;

    auto& list = content(storeA);
    int changes = 0;
    QObject::connect(&list.list().window(), &KnowledgeBaseViewModel::servicesChanged, [&] { ++changes; });
    // Looks the document up and builds the row anew on each call, so a later call sees changes
    // made in between.
    const auto badge = [&](const std::string& id) { return list.documentRow(listed(list, id)).delivery; };
    ASSERT_TRUE(badge(sent));
    EXPECT_EQ(badge(sent)->text, "from Bo");
    // With no message to show, the tooltip falls back to the time of sending, which is noon in the
    // delivery's createdAt.
    EXPECT_EQ(badge(sent)->help.toStdString(),
              KBBrowser::skeletonDate(Date(std::chrono::sys_days(std::chrono::year(2030) / 3 / 10)) + 12h, "dMMMjmm"))
        << "without a message: when it was sent";
    ASSERT_TRUE(badge(noted));
    EXPECT_EQ(badge(noted)->help, "Please sign.");
    EXPECT_FALSE(badge(read)) << "read already";
    EXPECT_FALSE(badge(mine)) << "sent from this device";

    // Takes the document's id, not the delivery's. The other unread delivery has to keep its
    // badge, which is checked below.
    deliveryStore.markRead(sent);
    settleAll();
    // Only a lower bound is asked for, since several notifications for one change would be just as
    // acceptable.
    EXPECT_GE(changes, 1) << "the window hears of the change";
    EXPECT_FALSE(badge(sent));
    EXPECT_TRUE(badge(noted));
    // The status, the delivery store and the counter used by the signal handler are locals that
    // die before TearDown runs. Everything that could reach them is therefore released here, from
    // the contents down to the windows.
    deliveries = nullptr;
    contents.clear();
    lists.clear();
    windows.clear();
}

// No delivery status is installed here, so building a row has to cope with its absence and simply
// leave the badge out.
TEST_F(DocumentListContentTest, WithoutInstalledDeliveriesNoRowIsMarked) {
    const auto id = document(storeA, "a.pdf");
    refresh();
    auto& list = content(storeA);
    EXPECT_FALSE(list.documentRow(listed(list, id)).delivery);
}

TEST_F(DocumentListContentTest, DetailLineAndTags) {
    const auto indexed = document(storeA, "indexed.pdf");
    const auto bare = KnowledgeBaseStore::makeUUID();
    // Added directly to the store, without the helper used for the other document, so that there
    // is a document with nothing indexed.
    store.addDocument(bare, storeA, kelvane::testing::storedName("bare.pdf"), KBSourceType::document, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    const auto tag = store.createTag(kelvane::testing::tagName("paid"), std::nullopt);
    store.setTag(indexed, tag.id, true);
    refresh();
    auto& list = content(storeA);
    auto& w = list.list().window();
    using Status = DocumentListContent::DetailLine::Status;

    w.setListColumnsRaw("");
    auto row = list.documentRow(listed(list, indexed));
    ASSERT_TRUE(row.detail);
    EXPECT_EQ(row.detail->status, Status::sizeAndDate);
    EXPECT_TRUE(row.detail->statusText.contains(" · "));
    EXPECT_EQ(row.tags.size(), 1u);

    // Once size and tags have columns of their own, the row no longer repeats them: the detail
    // line and the tag list both go away.
    w.setListColumnsRaw("size,tags");
    row = list.documentRow(listed(list, indexed));
    EXPECT_FALSE(row.detail);
    EXPECT_TRUE(row.tags.empty());
    // A document that is not indexed keeps its detail line even with those columns on, because the
    // status appears nowhere else in the row.
    row = list.documentRow(listed(list, bare));
    ASSERT_TRUE(row.detail);
    EXPECT_EQ(row.detail->status, Status::notIndexed);
    // The manager's set is consulted each time a row is built, so no refresh is needed. Being
    // indexed right now takes precedence over not being indexed yet.
    manager->indexingDocIds.set({bare});
    EXPECT_EQ(list.documentRow(listed(list, bare)).detail->status, Status::indexing);
    manager->indexingDocIds.set({});
    // A file that could not be read is not a file without text: it says so, with the reason.
    manager->readingFailures.set({{bare, "The PDF could not be opened."}});
    // Nothing is indexed for this document either, so the recorded failure has to outrank the
    // general status.
    row = list.documentRow(listed(list, bare));
    EXPECT_EQ(row.detail->status, Status::readFailed);
    EXPECT_EQ(row.detail->statusText, QString("failed to read – The PDF could not be opened."));
    manager->readingFailures.set({});
}

// A reading that failed in an earlier run is kept in the database: the list says so with its
// reason when the program starts again, not that the file has no text.
TEST_F(DocumentListContentTest, AFailureKeptInTheDatabaseIsShownAfterARestart) {
    using Status = DocumentListContent::DetailLine::Status;
    const auto failed = KnowledgeBaseStore::makeUUID();
    const auto empty = KnowledgeBaseStore::makeUUID();
    for (const auto& [id, name] : {std::pair{failed, "broken.pdf"}, std::pair{empty, "empty.txt"}})
        store.addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // Written to the database alone, unlike the failure set on the manager in the test before, so
    // it can reach the row only through the refresh that follows.
    store.setReadFailure(failed, std::string("The PDF could not be opened."));
    refresh();
    auto& list = content(storeA);
    // With these columns on, a detail line appears only when there is a status to report, which
    // keeps size and date out of the expected text.
    list.list().window().setListColumnsRaw("size,tags");
    struct Case {
        std::string id;
        Status status;
        QString text;
    };
    // Neither document has indexed text, and the recorded failure is the only difference between
    // them. It alone decides which status is shown.
    for (const auto& c : std::vector<Case>{
             {failed, Status::readFailed, QString("failed to read \u2013 The PDF could not be opened.")},
             {empty, Status::notIndexed, QString("stored \u2013 not indexed")},
         }) {
        SCOPED_TRACE(c.id);
        const auto row = list.documentRow(listed(list, c.id));
        ASSERT_TRUE(row.detail);
        EXPECT_EQ(row.detail->status, c.status);
        EXPECT_EQ(row.detail->statusText, c.text);
    }
    // Read at last: the mark goes with the next refresh.
    store.setReadFailure(failed, std::nullopt);
    refresh();
    // The content opened before the refresh is used again, so an open window has to drop the old
    // failure. What remains is a document without indexed text.
    EXPECT_EQ(list.documentRow(listed(list, failed)).detail->status, Status::notIndexed);
}

TEST_F(DocumentListContentTest, TheAllStoresDetailLineNamesTheStores) {
    const auto a = document(storeA, "same.pdf");
    const auto b = document(storeB, "same.pdf");
    const auto lonely = document(storeB, "lonely.pdf");
    // The hash is set by SQL to make the two documents copies of each other across the stores. The
    // third keeps its own hash and serves as the single-store case.
    execSQL("UPDATE kb_documents SET content_hash = 'H' WHERE id IN ('" + a + "', '" + b + "')");
    refresh();
    auto& list = content(KnowledgeBaseViewModel::allProjectsID);
    KBDocument first;
    KBDocument alone;
    for (const auto& d : list.list().window().scope().documents()) {
        // Whichever of the two copies comes last in the scope is kept. The expectations hold for
        // either, since both stores have to be named in any case.
        if (d.id == a || d.id == b) first = d;
        if (d.id == lonely) alone = d;
    }
    auto copies = list.documentRow(first);
    ASSERT_TRUE(copies.detail);
    EXPECT_EQ(copies.detail->store, QString("2 knowledge stores ›"));
    EXPECT_TRUE(copies.detail->storeTooltip.contains("Alpha"));
    EXPECT_TRUE(copies.detail->storeTooltip.contains("Beta"));
    EXPECT_EQ(list.documentRow(alone).detail->store, QString("Beta ›"));

    // A second copy in one of the stores: still two stores, each named once.
    const auto again = document(storeB, "same copy.pdf");
    // There are now three copies, one in Alpha and two in Beta. Counting copies would give 3, but
    // counting distinct stores still gives 2.
    execSQL("UPDATE kb_documents SET content_hash = 'H' WHERE id = '" + again + "'");
    refresh();
    for (const auto& d : list.list().window().scope().documents())
        if (d.id == a) first = d;
    copies = list.documentRow(first);
    ASSERT_TRUE(copies.detail);
    EXPECT_EQ(copies.detail->store, QString("2 knowledge stores ›"));
    EXPECT_EQ(copies.detail->storeTooltip.count(QStringLiteral("Beta")), 1)
        << copies.detail->storeTooltip.toStdString();
}

// Covers which buttons a share role allows on a folder row, and which background wins when several
// apply.
TEST_F(DocumentListContentTest, FolderRows) {
    const auto f = folder("F");
    const auto g = folder("G");
    refresh();
    using Background = DocumentListContent::FolderRow::Background;
    struct Case {
        const char* name;
        std::optional<Role> role;
        bool hoverButtons;
        bool deleteButton;
    };
    // Without a role the store is the user's own and everything is allowed. The add role keeps the
    // hover buttons but loses deletion, full keeps both, and read has neither.
    const Case cases[] = {{"own", std::nullopt, true, true},
                          {"add", Role::add, true, false},
                          {"full", Role::full, true, true},
                          {"read", Role::read, false, false}};
    for (const auto& c : cases) {
        auto& list = content(storeA, std::nullopt, c.role);
        KBFolder folderF;
        for (const auto& x : list.list().window().scope().folders())
            if (x.id == f) folderF = x;
        list.folderHovered(f, true);
        const auto row = list.folderRow(folderF);
        EXPECT_EQ(row.hoverButtons, c.hoverButtons) << c.name;
        EXPECT_EQ(row.deleteButton, c.deleteButton) << c.name;
        EXPECT_EQ(row.background, Background::hovered) << c.name;
        // Entering G, then F's late leave: G stays hovered.
        list.folderHovered(g, true);
        list.folderHovered(f, false);
        // A leave event clears the hover only if its own row is still the hovered one. Otherwise
        // the late event from F would wipe out the hover that G had just received.
        EXPECT_EQ(list.list().window().state().selection().hoveredFolderRowId, std::optional<std::string>(g));
        list.selectFolder(folderF);
        list.list().window().state().updateSelection([&](auto& s) { s.hoveredDropFolderId = f; });
        // F is selected and a drop target at the same time, and the drop target wins. Clearing the
        // drop state below brings the selected background back.
        EXPECT_EQ(list.folderRow(folderF).background, Background::dropTarget) << c.name;
        list.list().window().state().updateSelection([&](auto& s) { s.hoveredDropFolderId.reset(); });
        EXPECT_EQ(list.folderRow(folderF).background, Background::selected) << c.name;
        EXPECT_EQ(list.folderRow(folderF).count, 0);
    }
}

}  // namespace
}  // namespace kelvane::testing
