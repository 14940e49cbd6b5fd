/*
 * Drives the view-model of a knowledge store window against a real store and manager and reads
 * back what it put into its state, the settings and the window. A change written straight to the
 * store reaches the models through manager->refresh(), while values set on the manager, the scope
 * or the window state are observed directly. open() builds a model and settles it but does not
 * call shown(), so whatever hangs on showing starts when the test makes that call. Search time
 * passes through delay.advance(), and settleAll() has to run before results of the worker are
 * read. Models built on the stack instead of through open() are settled by the test itself before
 * they go out of scope.
 */
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/targets/WindowCoding.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;
using Content = KnowledgeBaseViewModel::DocumentsContent;
using namespace std::chrono_literals;

// Parsing is an exact comparison: a capital letter, a space before or after, or an empty text
// gives no tab rather than a nearby one. Other tests here rely on this, since a parked "Templates"
// must not open the templates tab.
TEST(SubTabTest, ParsesOnlyTheExactRawValues) {
    const std::pair<const char*, std::optional<SubTab>> cases[] = {
        {"templates", SubTab::templates}, {"qa", SubTab::qa},          {"icloud", SubTab::icloud},
        {"documents", SubTab::documents}, {"Templates", std::nullopt}, {"", std::nullopt},
        {"documents ", std::nullopt},     {" qa", std::nullopt},       {"QA", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(subTabFromRaw(raw), expected) << '"' << raw << '"';
    // Writing and reading must be inverse for the tabs listed. The raw text goes into a window's
    // saved target, so a tab whose text did not parse back would be lost when the session is
    // restored.
    for (SubTab t : {SubTab::documents, SubTab::qa, SubTab::statistics, SubTab::settings, SubTab::expert,
                     SubTab::requests, SubTab::commands, SubTab::icloud, SubTab::mail, SubTab::web, SubTab::templates})
        EXPECT_EQ(subTabFromRaw(subTabRaw(t)), t);
}

struct KnowledgeBaseViewModelTest : KnowledgeBaseFixture {};

// The accessors read the settings at the moment of the call, so a value written behind the
// window's back shows at once, without draining the executor.
TEST_F(KnowledgeBaseViewModelTest, EmptySettingsReadTheDefaultsAndAnUnknownSortKeyIsDateAdded) {
    auto& w = open(KnowledgeBaseViewModel::allProjectsID);
    EXPECT_EQ(w.sortKeyRaw(), "dateAdded");
    EXPECT_FALSE(w.sortAscending());
    EXPECT_EQ(w.iconSize(), 104);
    EXPECT_TRUE(w.showInfoPanel());
    EXPECT_EQ(w.listColumnsRaw(), "subfolder,added,chunks,size,kind");
    EXPECT_EQ(w.belegColumnsRaw(), "");
    EXPECT_EQ(w.sortBelegKey(), "");
    EXPECT_FALSE(w.webAktiv());
    EXPECT_EQ(w.webFreigabenJSON(), "");
    EXPECT_FALSE(w.webServerAn());
    EXPECT_EQ(w.webServerPort(), 8787);
    EXPECT_FALSE(w.webServerImNetz());
    // The unknown text stays in the settings and is replaced while reading: the window reports
    // dateAdded, and the next valid value, chunks, is taken as it is.
    settings.set("kbSortKey", "unknown");
    EXPECT_EQ(w.sortKeyRaw(), "dateAdded");
    settings.set("kbSortKey", "chunks");
    EXPECT_EQ(w.sortKeyRaw(), "chunks");
    // The port has no copy in the window; the setter writes through to the application-wide key.
    w.setWebServerPort(9000);
    EXPECT_EQ(settings.integerValue(SettingsKeys::apiServerPort), 9000);
}

TEST_F(KnowledgeBaseViewModelTest, HidingThePanelInOneWindowHidesItInAnother) {
    auto& first = open(KnowledgeBaseViewModel::allProjectsID);
    auto& second = open(storeA);
    // The spy sits on the window that did not make the change, since that is the one that has to
    // learn of it from outside.
    QSignalSpy spy(&second, &KnowledgeBaseViewModel::settingsChanged);
    first.setShowInfoPanel(false);
    // Lets work queued on the main executor run before the other window is asked. The signal is
    // checked for at least one emission, so several for one change are allowed.
    MainExecutor::shared().drain();
    EXPECT_FALSE(second.showInfoPanel());
    EXPECT_GE(spy.count(), 1);
}

// Covers the arguments a window can be opened with: the pseudo store of all projects, one store's
// documents with a smart search, and one store's tab row, which starts on qa with the info panel
// tab and nothing selected.
TEST_F(KnowledgeBaseViewModelTest, TheInputsOfTheThreeSelections) {
    project(storeA, "Alpha", true);
    KBSmartSearch smart;
    smart.id = "S1";
    smart.projectId = storeA;
    smart.query = "tag:Invoice";
    auto& all = open(KnowledgeBaseViewModel::allProjectsID);
    EXPECT_EQ(all.mode(), Mode::documents);
    EXPECT_EQ(all.projectId(), "all-projects");
    EXPECT_FALSE(all.smartSearch());
    auto& folder = open(storeA, Mode::documents, smart);
    EXPECT_EQ(folder.projectId(), storeA);
    ASSERT_TRUE(folder.smartSearch());
    EXPECT_EQ(folder.smartSearch()->id, "S1");
    auto& tabs = open(storeA, Mode::projectTabs);
    EXPECT_EQ(tabs.state().selection().subTab, SubTab::qa);
    EXPECT_EQ(tabs.state().panel().panelTab, "info");
    EXPECT_TRUE(tabs.state().selection().selectedDocIds.empty());
}

TEST_F(KnowledgeBaseViewModelTest, TheTabBarHasSevenEntriesOrEightWithTheMailExtension) {
    using T = SubTab;
    // Built directly, because open() has no parameter for the mail extension and leaves it off.
    KnowledgeBaseViewModel plain(services(&view, false), {storeA, Mode::projectTabs, std::nullopt});
    EXPECT_EQ(plain.pickerTabs(),
              (std::vector<T>{T::qa, T::templates, T::settings, T::web, T::commands, T::expert, T::statistics}));
    KnowledgeBaseViewModel mail(services(&view, true), {storeA, Mode::projectTabs, std::nullopt});
    // The order counts as well as the content: mail goes between commands and expert, and the
    // other seven keep their places.
    EXPECT_EQ(mail.pickerTabs(), (std::vector<T>{T::qa, T::templates, T::settings, T::web, T::commands, T::mail,
                                                 T::expert, T::statistics}));
    // Both models are locals of this test, so work they started has to end here, while they still
    // exist.
    settleAll();
}

TEST_F(KnowledgeBaseViewModelTest, AnotherStoresArgumentsStartOverTheSameOnesDoNot) {
    auto& w = open(storeA, Mode::projectTabs);
    w.selectTab(SubTab::web);
    // Tab, tags and dialog flag belong to three different parts of the state, so together they
    // show whether a change of arguments resets all three or leaves them alone.
    w.setSelectedTagIds({"t1"});
    w.state().updateDialogs([](auto& d) { d.showQASheet = true; });
    // Equal arguments must be a no-op; otherwise handing a window its own arguments again would
    // throw the user back to the first tab and close an open sheet.
    w.setArguments({storeA, Mode::projectTabs, std::nullopt});
    EXPECT_EQ(w.state().selection().subTab, SubTab::web);
    EXPECT_TRUE(w.state().dialogs().showQASheet);
    QSignalSpy spy(&w, &KnowledgeBaseViewModel::argumentsChanged);
    w.setArguments({storeB, Mode::projectTabs, std::nullopt});
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(w.projectId(), storeB);
    // Compares addresses: the window has to work on the manager's own scope object for the new
    // store, because a copy would miss later changes.
    EXPECT_EQ(&w.scope(), manager->scope(storeB).get());
    EXPECT_EQ(w.state().selection().subTab, SubTab::qa);
    EXPECT_TRUE(w.state().search().selectedTagIds.empty());
    EXPECT_FALSE(w.state().dialogs().showQASheet);
    settleAll();
}

TEST_F(KnowledgeBaseViewModelTest, DocumentsModeChoosesLiveBetweenLayoutNeedsFolderAndMissing) {
    auto& all = open(KnowledgeBaseViewModel::allProjectsID);
    EXPECT_EQ(all.documentsContent(), Content::filesLayout);
    // Without a folder bookmark the store asks for a folder even though it already holds a
    // document; the document alone does not bring up the files layout.
    project(storeA, "Alpha", false);
    document(storeA, "a.pdf");
    manager->refresh();
    settle();
    auto& a = open(storeA);
    EXPECT_EQ(a.documentsContent(), Content::needsFolder);
    // From here on the same window is kept open: giving the store a bookmark and then deleting the
    // store must move its content twice without a new model being made.
    QSignalSpy spy(&a, &KnowledgeBaseViewModel::contentChanged);
    store.setProjectFolderBookmark(storeA, Data{7});
    manager->refresh();
    settle();
    EXPECT_EQ(a.documentsContent(), Content::filesLayout);
    EXPECT_GE(spy.count(), 1);
    store.deleteProject(storeA);
    manager->refresh();
    settle();
    EXPECT_EQ(a.documentsContent(), Content::missingProject);
    // An id that never had a row ends in the same state as a store deleted under an open window.
    EXPECT_EQ(open("no-such-store").documentsContent(), Content::missingProject);
}

TEST_F(KnowledgeBaseViewModelTest, APendingTabIsTakenOverOnlyWhenItNamesATab) {
    auto& w = open(storeA, Mode::projectTabs);
    // A text that names no tab is neither applied nor thrown away: the window stays on qa and the
    // request is still parked after shown().
    view.setPendingSubTab(std::string("Templates"));
    w.shown();
    EXPECT_EQ(w.state().selection().subTab, SubTab::qa);
    EXPECT_EQ(view.pendingSubTab(), std::optional<std::string>("Templates"));
    // The window is already showing, so the valid request is taken at once and cleared. Clearing
    // matters, as a request left behind would be applied again.
    view.setPendingSubTab(std::string("templates"));
    EXPECT_EQ(w.state().selection().subTab, SubTab::templates);
    EXPECT_FALSE(view.pendingSubTab());
    w.selectTab(SubTab::web);
    // Setting the request to nothing is a change too, and it must not send the window back to some
    // default tab.
    view.setPendingSubTab(std::nullopt);
    EXPECT_EQ(w.state().selection().subTab, SubTab::web);
    settleAll();
}

// The tab a store's tab row shows goes into the window's target: a window restored from its
// session, and a view made anew for the same selection, show that tab again; another
// selection starts on the first tab, and a session written before the tab was kept still reads.
TEST_F(KnowledgeBaseViewModelTest, TheStoresTabIsKeptWithTheWindow) {
    // Windows outlive the views made on them.
    std::vector<std::unique_ptr<MainViewState>> others;
    // Holds pointers rather than models, so the references handed out below stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<KnowledgeBaseViewModel>> made;
    // Stands in for open(), which binds models to the fixture's own window, whereas this test
    // needs several windows.
    const auto tabs = [&](MainViewState& window, const std::string& projectId) -> KnowledgeBaseViewModel& {
        made.push_back(std::make_unique<KnowledgeBaseViewModel>(
            services(&window), KnowledgeBaseViewModel::Arguments{projectId, Mode::projectTabs, std::nullopt}));
        // The saved tab is read after showing, as a real window would do it.
        made.back()->shown();
        return *made.back();
    };
    // The selection must point at the store's tab row before a tab is chosen, because the window's
    // target carries a tab for that kind of selection and none for a store's documents, as the end
    // of the test shows.
    view.setSelection(ChatAreaSelection::project(storeA));
    tabs(view, storeA).selectTab(SubTab::web);
    const WindowTarget saved = view.currentTarget();
    EXPECT_EQ(saved.subTab, std::optional<std::string>("web"));
    // The target goes through its JSON form and back, so the test covers the session's format as
    // well as the value in memory.
    const nlohmann::json written = encodeTarget(saved);

    auto& restored = *others.emplace_back(std::make_unique<MainViewState>(settings, decodeTarget(written)));
    EXPECT_EQ(tabs(restored, storeA).state().selection().subTab, SubTab::web) << "restored from the session";
    EXPECT_EQ(tabs(view, storeA).state().selection().subTab, SubTab::web) << "made anew for the same store";

    // Removing the key imitates a session that has no tab; decoding must accept it and the window
    // then starts on qa.
    nlohmann::json older = written;
    older.erase("subTab");
    auto& olderWindow = *others.emplace_back(std::make_unique<MainViewState>(settings, decodeTarget(older)));
    EXPECT_EQ(tabs(olderWindow, storeA).state().selection().subTab, SubTab::qa) << "a session of before";

    view.setSelection(ChatAreaSelection::project(storeB));
    // Going to another store must not carry over the web tab. The starting tab qa is also written
    // to the target, although nobody chose it.
    auto& other = tabs(view, storeB);
    EXPECT_EQ(other.state().selection().subTab, SubTab::qa) << "another store";
    EXPECT_EQ(view.currentTarget().subTab, std::optional<std::string>("qa"));
    other.selectTab(SubTab::settings);
    EXPECT_EQ(view.currentTarget().subTab, std::optional<std::string>("settings"));
    view.setSelection(ChatAreaSelection::knowledgeBase(storeB));
    EXPECT_FALSE(view.currentTarget().subTab) << "the documents of a store have no tab row";
    settleAll();
}

TEST_F(KnowledgeBaseViewModelTest, TheSettingsFormFollowsThePromptStyleAndTheStaleIndex) {
    // Reduces the form to its section names, so that order and presence are compared in one step.
    auto names = [](const KnowledgeBaseViewModel& w) {
        std::vector<std::string> out;
        for (const auto& s : w.formSections()) out.push_back(s.name);
        return out;
    };
    auto& w = open(storeA, Mode::projectTabs);
    w.selectTab(SubTab::settings);
    QSignalSpy spy(&w, &KnowledgeBaseViewModel::formChanged);
    const std::vector<std::string> base{"projectFolderSection", "instructionsSection", "uebergeordneteSection",
                                        "analysisScopeSection", "belegfelderSection",  "apiLogSection"};
    // Both styles without an instruction must give the same base form; the search hint belongs to
    // the instruct style alone.
    for (const char* style : {"none", "e5"}) {
        settings.set(SettingsKeys::kbEmbeddingModel, "custom");
        settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
        settings.set(SettingsKeys::kbEmbeddingCustomPrompt, style);
        MainExecutor::shared().drain();
        // Checks the precondition first: if the three settings did not resolve to the intended
        // style, the comparison of sections would prove nothing.
        ASSERT_NE(KBEmbeddingModel::current(settings).promptStyle, KBEmbeddingModel::PromptStyle::instruct);
        EXPECT_EQ(names(w), base) << style;
    }
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    MainExecutor::shared().drain();
    ASSERT_EQ(KBEmbeddingModel::current(settings).promptStyle, KBEmbeddingModel::PromptStyle::instruct);
    EXPECT_GE(spy.count(), 1);
    auto withHint = base;
    // The hint goes to index 2, after the folder and instructions sections, which is why the
    // header is then read from formSections()[2].
    withHint.insert(withHint.begin() + 2, "searchHintSection");
    EXPECT_EQ(names(w), withHint);
    EXPECT_EQ(w.formSections()[2].header, "Search Hint");
    // The stale notice is appended at the end and taken away again as the manager's flag changes.
    // The form is computed on request, so no drain is needed in between.
    manager->indexIsStale.set(true);
    EXPECT_EQ(names(w).back(), "staleSection");
    manager->indexIsStale.set(false);
    EXPECT_EQ(names(w).back(), "apiLogSection");
    // The stale flag is off again, so the last section is the API log and this is its footer.
    const QString footer = w.formSections().back().footer;
    EXPECT_TRUE(footer.contains(QString::fromUtf8("“Requests without a knowledge store”")));
    EXPECT_TRUE(footer.contains(QString::fromUtf8("Settings › HTTP Interface")));
    w.selectTab(SubTab::qa);
    ASSERT_EQ(w.formSections().size(), 1u);
    EXPECT_EQ(w.formSections()[0].header, "Questions & Answers");
    // These tabs are not made of form sections, so the list must be empty rather than keep that of
    // the tab before.
    for (SubTab t : {SubTab::commands, SubTab::templates, SubTab::documents, SubTab::requests, SubTab::icloud}) {
        w.selectTab(t);
        EXPECT_TRUE(w.formSections().empty());
    }
}

// ---- Search ----

TEST_F(KnowledgeBaseViewModelTest, AShortOrBlankQueryClearsAndCancelsAPendingSearch) {
    auto& w = open(storeA);
    // The length is counted in characters after trimming: " x\t" leaves one, and "ä" is one
    // character although UTF-8 stores it in two bytes. None of these reaches the two characters a
    // search needs.
    for (const char* text : {"a", "  ", " \t", "", " x\t", "ä"}) {
        SCOPED_TRACE(text);
        search.asked.clear();
        // Each round starts with an old result and a search still waiting, so both the clearing
        // and the cancelling are seen for every text.
        w.state().updateSearch([](auto& s) { s.searchResults = {KBRetrievedChunk{}}; });
        w.setSearchQuery("pending");
        EXPECT_TRUE(w.state().search().isSearching);
        w.setSearchQuery(text);
        EXPECT_FALSE(w.state().search().isSearching);
        EXPECT_TRUE(w.state().search().searchResults.empty());
        // One second is well past the 200 ms delay; a timer that had not been cancelled would have
        // fired by now and asked for "pending".
        delay.advance(1s);
        EXPECT_TRUE(search.asked.empty());
    }
    // The shortest query that searches: four characters typed, two left after trimming, and the
    // trimmed text is what the search is asked for.
    w.setSearchQuery(" ab ");
    EXPECT_TRUE(w.state().search().isSearching);
    delay.advance(200ms);
    settleAll();
    ASSERT_EQ(search.asked.size(), 1u);
    EXPECT_EQ(search.asked[0].text, "ab");
    EXPECT_FALSE(w.state().search().isSearching);
}

TEST_F(KnowledgeBaseViewModelTest, KeystrokesCloserThanTheDelaySearchOnceForTheLastText) {
    // The hit is of a document the window lists: one of a document the store no longer holds is none.
    project(storeA, "Alpha", false);
    const std::string invoice = document(storeA, "Invoice.pdf", "invoice");
    manager->refresh();
    settleAll();
    auto& w = open(storeA);
    KBRetrievedChunk hit;
    hit.docId = invoice;
    // Canned hits replace the retrieval, so the result does not depend on an embedder or on
    // indexed chunks.
    search.hits = std::vector<KBRetrievedChunk>{hit};
    // Each keystroke restarts the delay. "in" at 0 ms would be due at 200, "inv" at 100 ms due at
    // 300, and "invo" at 200 ms is due at 400, the moment the last advance reaches, so one search
    // runs.
    w.setSearchQuery("in");
    delay.advance(100ms);
    w.setSearchQuery("inv");
    delay.advance(100ms);
    w.setSearchQuery("invo");
    delay.advance(200ms);
    settleAll();
    ASSERT_EQ(search.asked.size(), 1u);
    EXPECT_EQ(search.asked[0].text, "invo");
    ASSERT_EQ(w.state().search().searchResults.size(), 1u);
    search.asked.clear();
    // The opposite case: every text is left alone for the full 200 ms, so each is searched, three
    // in all.
    for (const char* text : {"ab", "abc", "abcd"}) {
        w.setSearchQuery(text);
        delay.advance(200ms);
        settleAll();
    }
    ASSERT_EQ(search.asked.size(), 3u);
    EXPECT_EQ(search.asked[2].text, "abcd");
}

TEST_F(KnowledgeBaseViewModelTest, ATagChangeSearchesAgainOnlyForANonBlankQuery) {
    auto& w = open(storeA);
    // Puts the blank query straight into the state, past setSearchQuery(), so the tag change is
    // the one thing that could start a search.
    w.state().updateSearch([](auto& s) { s.searchQuery = " \t "; });
    w.setSelectedTagIds({"t1"});
    delay.advance(1s);
    EXPECT_TRUE(search.asked.empty());
    EXPECT_FALSE(w.state().search().isSearching);
    w.setSearchQuery("  rent ");
    delay.advance(200ms);
    settleAll();
    search.asked.clear();
    // A tag change goes through the same delay as typing: the window counts as searching at once,
    // but the search is asked 200 ms later, again with the trimmed text.
    w.setSelectedTagIds({"t1", "t2"});
    EXPECT_TRUE(w.state().search().isSearching);
    delay.advance(200ms);
    settleAll();
    ASSERT_EQ(search.asked.size(), 1u);
    EXPECT_EQ(search.asked[0].text, "rent");
}

// ---- Lifecycle ----

TEST_F(KnowledgeBaseViewModelTest, TheSelfHealTaskLogsAndSelectsOnlyWhenAnotherOrNoStoreIsCurrent) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    // Counts occurrences in the whole debug log, so a task that ran twice is noticed and not just
    // one that did not run.
    auto count = [this](const std::string& text) {
        const std::string all = debugText();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    // No store current yet.
    ASSERT_FALSE(manager->currentProjectId());
    auto& a = open(storeA);
    a.shown();
    settleAll();
    // The escaped bytes are an en dash in UTF-8. The line names the store shown and the manager's
    // current one, with "nil" when there is none.
    EXPECT_EQ(count("self-heal \xE2\x80\x93 view " + storeA + ", manager nil"), 1u);
    EXPECT_EQ(manager->currentProjectId(), storeA);
    // Another store current.
    auto& b = open(storeB);
    b.shown();
    settleAll();
    EXPECT_EQ(count("self-heal \xE2\x80\x93 view " + storeB + ", manager " + storeA), 1u);
    EXPECT_EQ(manager->currentProjectId(), storeB);
    // This store current: nothing.
    b.hidden();
    // Hiding and showing runs the task again, but the stores now agree, so the count stays at the
    // one line from before.
    b.shown();
    settleAll();
    EXPECT_EQ(count("self-heal \xE2\x80\x93 view " + storeB), 1u);
}

TEST_F(KnowledgeBaseViewModelTest, TheSelectionTaskLoadsTheDrafts) {
    project(storeA, "Alpha", true);
    manager->setProjectCustomPrompt(storeA, "Be brief.");
    manager->setProjectSearchHint(storeA, "Invoices of 2024");
    settle();
    auto& w = open(storeA);
    w.shown();
    settleAll();
    EXPECT_EQ(w.state().settingsDrafts().instructionsDraft, "Be brief.");
    EXPECT_EQ(w.state().settingsDrafts().searchHintDraft, "Invoices of 2024");
    // A store the manager does not know must leave the drafts empty rather than fail.
    auto& missing = open("no-such-store");
    missing.shown();
    settleAll();
    EXPECT_EQ(missing.state().settingsDrafts().instructionsDraft, "");
}

TEST_F(KnowledgeBaseViewModelTest, ActivatingAWindowMakesItsStoreCurrentAndClosesAnIdlePreview) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    // Plain objects are enough for the windows, since the activation is matched by the object's
    // identity.
    QObject windowA, windowB;
    auto& a = open(storeA);
    auto& b = open(storeB);
    a.setHostWindow(&windowA);
    b.setHostWindow(&windowB);
    bool previewOpen = true;
    int closed = 0;
    b.previewVisible = [&] { return previewOpen; };
    b.closePreview = [&] { ++closed; };
    manager->selectProject(storeA);
    settleAll();
    // Another window's activation changes nothing here.
    b.windowActivated(&windowA);
    settleAll();
    EXPECT_EQ(manager->currentProjectId(), storeA);
    EXPECT_EQ(closed, 0);
    // A selected document keeps the preview open: the activation still makes the store current,
    // but closed stays at 0.
    b.state().updateSelection([](auto& s) { s.selectedDocIds = {"d1"}; });
    b.windowActivated(&windowB);
    settleAll();
    EXPECT_EQ(manager->currentProjectId(), storeB);
    EXPECT_EQ(closed, 0);
    b.state().updateSelection([](auto& s) { s.selectedDocIds.clear(); });
    // The log is compared as a whole, so any line written during the second activation makes the
    // test fail.
    const std::string before = debugText();
    b.windowActivated(&windowB);
    settleAll();
    EXPECT_EQ(closed, 1);
    // Already current: no second selection.
    EXPECT_EQ(debugText(), before);
}

TEST_F(KnowledgeBaseViewModelTest, StatisticsLoadWhenTheirTabShowsAndTheCountsChange) {
    project(storeA, "Alpha", true);
    const std::string first = document(storeA, "a.pdf");
    manager->refresh();
    settle();
    auto& w = open(storeA, Mode::projectTabs);
    w.shown();
    settleAll();
    // Every load ends in this signal, so its count is the number of loads. Showing the tab twice
    // gives two, with the visit to qa in between adding none.
    QSignalSpy loads(&w.state(), &KnowledgeBaseState::statisticsChanged);
    w.selectTab(SubTab::statistics);
    settleAll();
    w.selectTab(SubTab::qa);
    settleAll();
    w.selectTab(SubTab::statistics);
    settleAll();
    EXPECT_EQ(loads.count(), 2);
    ASSERT_TRUE(w.state().statistics().projectStats);
    EXPECT_EQ(w.state().statistics().projectStats->documents, 1);
    // A rename changes the list but not the number of documents, and reloading hangs on the
    // counts; adding b.pdf below does change them.
    store.renameDocument(first, kelvane::testing::storedName("renamed.pdf"));
    manager->refresh();
    settleAll();
    EXPECT_EQ(loads.count(), 2);
    document(storeA, "b.pdf");
    manager->refresh();
    settleAll();
    EXPECT_EQ(loads.count(), 3);
    EXPECT_EQ(w.state().statistics().projectStats->documents, 2);
}

TEST_F(KnowledgeBaseViewModelTest, StoredCopiesCountOnlyUnsealedFilesThatExist) {
    project(storeA, "Alpha", true);
    const std::string plain = document(storeA, "a.pdf");
    const std::string sealed = document(storeA, "b.pdf");
    const std::string gone = document(storeA, "c.pdf");
    // Records a stored name in the index and creates the directory for it, but writes the file
    // only when asked, so an entry without its file can be made.
    auto place = [&](const std::string& id, const std::string& name, std::size_t bytes, bool keep) {
        files.index().set(id, name);
        const auto dir = files.shardDirectory(id);
        std::filesystem::create_directories(dir);
        if (keep) std::ofstream(dir / name) << std::string(bytes, 'x');
    };
    // The sizes differ so that a wrong sum tells which file got in: the sealed one would give 511,
    // and the missing one has no bytes to add, leaving 11.
    place(plain, "a.pdf", 11, true);
    place(sealed, "b.pdf.enc", 500, true);
    place(gone, "c.pdf", 900, false);
    manager->refresh();
    settle();
    auto& w = open(storeA, Mode::projectTabs);
    w.shown();
    w.selectTab(SubTab::statistics);
    settleAll();
    EXPECT_EQ(w.state().statistics().storedCopiesBytes, 11);
}

TEST_F(KnowledgeBaseViewModelTest, StoredOriginalsFollowTheSourceFilesAndStoredNames) {
    project(storeA, "Alpha", true);
    const auto source = home.path() / "source.txt";
    std::ofstream(source) << "x";
    const std::string id = document(storeA, "source.txt");
    const std::string other = document(storeA, "other.txt");
    manager->refresh();
    settle();
    auto& w = open(storeA);
    w.shown();
    settleAll();
    // Edits a copy of the list and sets it back on the scope, which is how the window sees the
    // source path without an import.
    std::vector<KBDocument> documents = w.scope().documents();
    ASSERT_EQ(documents.size(), 2u);
    for (auto& d : documents)
        if (d.id == id) d.sourcePath = source.string();
    KBDocument pair;
    pair.id = "qa-1";
    pair.sourcePath = source.string();
    // The pair shares the document's source file and is found in the same way, so its id lands in
    // the same set.
    w.scope().qaPairs.set({pair});
    w.scope().documents.set(documents);
    settleAll();
    EXPECT_EQ(w.state().storedOriginals().storedDocIds, (std::set<std::string>{id, "qa-1"}));
    files.index().set(other, "other.txt");
    std::filesystem::remove(source);
    // The list itself is unchanged; setting it again makes the window look at the files anew. With
    // the source gone, the document and the pair drop out, and the other one comes in through its
    // stored name.
    w.scope().documents.set(documents);
    settleAll();
    EXPECT_EQ(w.state().storedOriginals().storedDocIds, (std::set<std::string>{other}));

    EXPECT_EQ(w.state().storedOriginals().storedDocIds, (std::set<std::string>{other}));
}

TEST_F(KnowledgeBaseViewModelTest, ASmartFolderIsEvaluatedAgainWhenDocumentsAreAddedOrRemoved) {
    project(storeA, "Alpha", true);
    KBSmartSearch smart;
    smart.id = "S1";
    smart.projectId = storeA;
    smart.query = "tag:Nothing";
    auto& w = open(storeA, Mode::documents, smart);
    w.shown();
    settleAll();
    const std::string before = w.smartFolderKey();
    // The key is made of the search's id, its query and the number of documents; a changed key
    // means the folder is evaluated again. That is why the rename below leaves it at 1.
    EXPECT_EQ(before, "S1|tag:Nothing|0");
    const std::string id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    EXPECT_EQ(w.smartFolderKey(), "S1|tag:Nothing|1");
    store.renameDocument(id, kelvane::testing::storedName("b.pdf"));
    manager->refresh();
    settleAll();
    EXPECT_EQ(w.smartFolderKey(), "S1|tag:Nothing|1");
    // Without a smart search the id and the query are empty, and the count remains.
    EXPECT_EQ(open(storeA).smartFolderKey(), "||1");
    EXPECT_EQ(w.statisticsKey(), storeA + "-qa-1-0");
}

TEST_F(KnowledgeBaseViewModelTest, InspectingADocumentOpensTheInspectorOnceAndClearsTheRequest) {
    std::vector<std::pair<std::string, std::string>> opened;
    auto s = services(&view);
    s.openWindow = [&](const std::string& scene, const SceneValue& value) {
        opened.emplace_back(scene, std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "");
    };
    KnowledgeBaseViewModel w(s, {storeA, Mode::documents, std::nullopt});
    KBDocument d;
    d.id = "d1";
    // The same document is asked for twice. Because the request is cleared each time, the second
    // one is again a change and opens the inspector again.
    for (int round = 0; round < 2; ++round) {
        w.state().updateSelection([&](auto& sel) { sel.inspectingDocument = d; });
        EXPECT_FALSE(w.state().selection().inspectingDocument);
    }
    w.openSettings();
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{
                          {"chunk-inspector", "d1"}, {"chunk-inspector", "d1"}, {"settings", ""}}));
    settleAll();
}

TEST_F(KnowledgeBaseViewModelTest, AParkedTagFilterWaitsForTheAllStoresViewInTheFrontWindow) {
    // Registers the fixture's window as the one in front. The registry outlives the test, so the
    // entry is taken out again at the end.
    MainViewState::registerState(view);
    manager->pendingTagFilter.set(std::string("tag-1"));
    auto& single = open(storeA);
    single.shown();
    EXPECT_EQ(manager->pendingTagFilter(), std::optional<std::string>("tag-1"));
    MainViewState other(settings);
    // Shows all stores, as the filter requires, but in a window that is not registered, so the
    // filter must stay parked for another.
    KnowledgeBaseViewModel behind(services(&other), {KnowledgeBaseViewModel::allProjectsID, Mode::documents, {}});
    behind.shown();
    EXPECT_EQ(manager->pendingTagFilter(), std::optional<std::string>("tag-1"));
    auto& all = open(KnowledgeBaseViewModel::allProjectsID);
    // Taking the tag filter over switches the deadline filter off; with both active the list would
    // be narrower than the request meant.
    all.state().updateSearch([](auto& s) { s.deadlineFilterActive = true; });
    all.shown();
    EXPECT_FALSE(manager->pendingTagFilter());
    EXPECT_EQ(all.state().search().selectedTagIds, std::set<std::string>{"tag-1"});
    EXPECT_FALSE(all.state().search().deadlineFilterActive);
    // The window is already showing, so a later request is taken at once and replaces the tag
    // instead of adding to it.
    manager->pendingTagFilter.set(std::string("tag-2"));
    EXPECT_EQ(all.state().search().selectedTagIds, std::set<std::string>{"tag-2"});
    behind.hidden();
    settleAll();
    MainViewState::unregisterState(view);
}

TEST_F(KnowledgeBaseViewModelTest, AParkedTabRequestIsTakenOverByItsStoresTabs) {
    MainViewState::registerState(view);
    auto& b = open(storeB, Mode::projectTabs);
    b.shown();
    // The request names another store than the tabs on show, so it waits instead of switching
    // them.
    manager->pendingProjectTab.set(KnowledgeBaseManager::ProjectTab{storeA, "expert"});
    EXPECT_TRUE(manager->pendingProjectTab());
    EXPECT_EQ(b.state().selection().subTab, SubTab::qa);
    auto& a = open(storeA, Mode::projectTabs);
    a.shown();
    EXPECT_EQ(a.state().selection().subTab, SubTab::expert);
    EXPECT_FALSE(manager->pendingProjectTab());
    // A name the request does not accept leads to the settings tab: "statistics" does so although
    // such a tab exists, and "Expert" because of its capital letter.
    for (const auto& [tab, expected] : {std::pair{"web", SubTab::web}, std::pair{"statistics", SubTab::settings},
                                        std::pair{"Expert", SubTab::settings}, std::pair{"expert", SubTab::expert}}) {
        // Going back to qa first keeps a tab left by the round before from passing as the result,
        // which matters as two rounds in a row expect settings.
        a.selectTab(SubTab::qa);
        manager->pendingProjectTab.set(KnowledgeBaseManager::ProjectTab{storeA, tab});
        EXPECT_EQ(a.state().selection().subTab, expected) << tab;
    }
    settleAll();
    MainViewState::unregisterState(view);
}

TEST_F(KnowledgeBaseViewModelTest, APreviewRequestOpensAPdfInThePreviewAndOtherFilesInTheInspector) {
    project(storeA, "Alpha", true);
    MainViewState::registerState(view);
    std::vector<std::string> inspected;
    auto s = services(&view);
    s.openWindow = [&](const std::string& scene, const SceneValue& value) {
        if (scene == "chunk-inspector") inspected.push_back(std::get<std::string>(value));
    };
    KnowledgeBaseViewModel w(s, {storeA, Mode::documents, std::nullopt});
    w.shown();
    settleAll();
    // The extension is in capitals on purpose: a PDF has to be recognised whatever the case of its
    // ending.
    const auto pdf = home.path() / "Lease.PDF";
    const auto word = home.path() / "Letter.docx";
    std::ofstream(pdf) << "%PDF";
    std::ofstream(word) << "x";
    auto doc = [](const std::string& id, const std::filesystem::path& path) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = path.filename().string();
        d.sourcePath = path.string();
        return d;
    };
    // A request before the document is in the list waits for it.
    notifications.post(AppNotifications::openDocumentPreview, std::string("pdf-1"));
    settleAll();
    EXPECT_EQ(w.state().selection().pendingPreviewDocId, std::optional<std::string>("pdf-1"));
    // The arrival of the list answers the waiting request. The third document ends in .pdf but has
    // no file on disk, so it later goes to the inspector like the Word file.
    w.scope().documents.set({doc("pdf-1", pdf), doc("word-1", word), doc("gone-1", home.path() / "gone.pdf")});
    settleAll();
    EXPECT_FALSE(w.state().selection().pendingPreviewDocId);
    ASSERT_TRUE(w.state().search().searchPreview);
    // The preview is held as std::any; asking for a type other than the stored one throws, which
    // fails the test.
    const auto& target =
        std::any_cast<const KnowledgeBaseRecords::SourcePreviewTarget&>(*w.state().search().searchPreview);
    EXPECT_EQ(target.url, pdf);
    EXPECT_EQ(target.title, "Lease.PDF");
    EXPECT_FALSE(target.page);
    EXPECT_EQ(target.docId, std::optional<std::string>("pdf-1"));
    for (const char* id : {"word-1", "gone-1"}) {
        notifications.post(AppNotifications::openDocumentPreview, std::string(id));
        settleAll();
    }
    EXPECT_EQ(inspected, (std::vector<std::string>{"word-1", "gone-1"}));
    EXPECT_EQ(w.state().selection().selectedDocIds, std::set<std::string>{"gone-1"}) << "and selected in the list";
    // A window behind the front one leaves the request to it.
    MainViewState other(settings);
    // Its window is not the registered one, so it ignores the request, while the front window
    // keeps it waiting because no document has that id.
    KnowledgeBaseViewModel behind(services(&other), {storeA, Mode::documents, std::nullopt});
    notifications.post(AppNotifications::openDocumentPreview, std::string("elsewhere"));
    settleAll();
    EXPECT_FALSE(behind.state().selection().pendingPreviewDocId);
    EXPECT_EQ(w.state().selection().pendingPreviewDocId, std::optional<std::string>("elsewhere"));
    MainViewState::unregisterState(view);
}

// ---- Window hooks ----

TEST_F(KnowledgeBaseViewModelTest, AFolderChainRunsFromTheTopAndEndsAtAMissingOrRepeatedFolder) {
    auto& w = open(storeA);
    // Beside a plain chain the set holds a folder whose parent is missing and two folders that are
    // each other's parent, which would make an unchecked climb endless.
    w.scope().folders.set({folder("top", std::nullopt), folder("mid", "top"), folder("leaf", "mid"),
                           folder("orphan", "gone"), folder("x", "y"), folder("y", "x")});
    // From x the climb goes to y and would return to x, which is already in the chain, so it stops
    // with y on top. A missing parent ends the chain at the folder itself, and an unknown id gives
    // an empty one.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"leaf", {"top", "mid", "leaf"}}, {"top", {"top"}}, {"orphan", {"orphan"}}, {"nothing", {}}, {"x", {"y", "x"}},
    };
    for (const auto& [id, chain] : cases) EXPECT_EQ(w.folderChain(id), chain) << id;
}

TEST_F(KnowledgeBaseViewModelTest, TheShownFolderIsReportedOnChangesOnly) {
    auto& w = open(storeA);
    // A path left from before makes a report visible: neither showing the window nor the arrival
    // of the folders may overwrite it.
    view.setFolderPath({"stale"});
    w.shown();
    settleAll();
    // Folders arrive after the store loaded; the scope is the manager's own.
    w.scope().folders.set({folder("top", std::nullopt), folder("sub", "top")});
    EXPECT_EQ(view.folderPath(), std::vector<std::string>{"stale"});
    w.state().updateSelection([](auto& s) { s.selectedFolderId = "top"; });
    EXPECT_EQ(view.folderPath(), std::vector<std::string>{"top"});
    // Naming one folder reports its whole chain from the top, not just the folder.
    w.state().updateSelection([](auto& s) { s.selectedFolderId = "sub"; });
    EXPECT_EQ(view.folderPath(), (std::vector<std::string>{"top", "sub"}));
    w.state().updateSelection([](auto& s) { s.selectedFolderId.reset(); });
    EXPECT_TRUE(view.folderPath().empty());
    // The view mode decides which part of the selection is the shown folder: the column path here,
    // the icon view's folder below, and the selected folder above.
    view.setKbViewMode("columns");
    w.state().updateSelection([](auto& s) { s.columnPath = {"top", "sub"}; });
    EXPECT_EQ(view.folderPath(), (std::vector<std::string>{"top", "sub"}));
    view.setKbViewMode("icons");
    w.state().updateSelection([](auto& s) { s.iconViewFolderId = "top"; });
    EXPECT_EQ(view.folderPath(), std::vector<std::string>{"top"});
    // Without a main window nothing is reported.
    auto& loose = open(storeA, Mode::documents, std::nullopt, false);
    loose.state().updateSelection([](auto& s) { s.selectedFolderId = "top"; });
    EXPECT_EQ(view.folderPath(), std::vector<std::string>{"top"});
}

TEST_F(KnowledgeBaseViewModelTest, APendingPathWaitsForItsFoldersAndOpensByViewMode) {
    struct Case {
        const char* mode;
        std::function<void(const KnowledgeBaseState::Selection&)> check;
    };
    const Case cases[] = {
        {"list",
         [](const auto& s) {
             // The list expands the target folder as well as the one above it, and selects the
             // last folder of the path.
             EXPECT_EQ(s.expandedFolders, (std::set<std::string>{"top", "sub"}));
             EXPECT_EQ(s.selectedFolderId, std::optional<std::string>("sub"));
         }},
        {"columns",
         [](const auto& s) {
             EXPECT_EQ(s.columnPath, (std::vector<std::string>{"top", "sub"}));
         }},
        {"icons", [](const auto& s) { EXPECT_EQ(s.iconViewFolderId, std::optional<std::string>("sub")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        view.setKbViewMode(c.mode);
        view.setPendingFolderPath(std::vector<std::string>{"top", "sub"});
        auto& w = open(storeA);
        // The scope is the manager's and is shared by the rounds, so the folders of the round
        // before have to go; otherwise the path would open at once.
        w.scope().folders.set({});
        w.shown();
        EXPECT_TRUE(view.pendingFolderPath());
        // One of two folders is not enough: the path opens as a whole or stays parked, so the
        // window does not stop halfway.
        w.scope().folders.set({folder("top", std::nullopt)});
        EXPECT_TRUE(view.pendingFolderPath());
        w.scope().folders.set({folder("top", std::nullopt), folder("sub", "top")});
        EXPECT_FALSE(view.pendingFolderPath());
        c.check(w.state().selection());
        EXPECT_EQ(view.folderPath(), (std::vector<std::string>{"top", "sub"}));
        // The model lives on in the fixture's list. Hidden, it should not compete with the next
        // round's window for the path parked there.
        w.hidden();
    }
    // A path naming a deleted folder stays pending.
    view.setPendingFolderPath(std::vector<std::string>{"top", "deleted"});
    auto& w = open(storeA);
    w.scope().folders.set({folder("top", std::nullopt)});
    w.shown();
    // The new folder makes the window try again; the path is still incomplete, so it is kept as it
    // was and not cut down to "top".
    w.scope().folders.set({folder("top", std::nullopt), folder("other", "top")});
    EXPECT_EQ(view.pendingFolderPath(), (std::optional<std::vector<std::string>>{{"top", "deleted"}}));
}

}  // namespace
}  // namespace kelvane::testing
