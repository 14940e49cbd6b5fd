/*
 * Checks what a document's buttons and menu entries set off once the hooks are installed on a
 * list: a failed fetch, a chat focus, an opened address, a shown file and a template made from the
 * document's text. The fixture opens a window, wraps it in a list model and an actions object, and
 * installs hooks whose services write into plain vectors that the tests read back. Fetching and
 * template making finish later, so a test chooses first, settles the queued work and then reads
 * the window's state or the shared view state.
 */
#include "Kelvane/knowledge/ui/list/DocumentActionHooks.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace kelvane::testing {
namespace {

using Entry = DocumentActions::Entry;
using Mode = KnowledgeBaseViewModel::Mode;

const std::string longText =
    "# Offer\n\nDear customer, thank you for your request.\n\n## Prices\n\nAll prices without tax.\n";

// The sync member hides the one of the same name in ManagerFixture. The draft store works with
// this one, while the fetch test names ManagerFixture::sync to reach the other.
struct DocumentActionHooksTest : KnowledgeBaseFixture {
    CloudSyncService sync{store};
    std::unique_ptr<DraftStore> drafts;
    std::map<std::string, std::string> texts;  // document id → its text
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentActions>> actions;
    std::vector<KBDocument> focused;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        DraftStore::Collaborators with;
        with.sync = &sync;
        // The draft store takes a document's text from the map, so a test decides by id how much
        // text there is. An id that is not in the map has no text.
        with.documentText = [this](const KBDocument& d) {
            auto it = texts.find(d.id);
            return it == texts.end() ? std::string() : it->second;
        };
        drafts = std::make_unique<DraftStore>(store, with);
        settleAll();
    }
    // Queued work is settled while its targets still exist. Then the actions go before the list
    // models they were built on, and the draft store before the base fixture's own teardown.
    void TearDown() override {
        settleAll();
        actions.clear();
        lists.clear();
        drafts.reset();
        KnowledgeBaseFixture::TearDown();
    }
    // Adds a new list and new actions on each call and keeps the earlier ones. A reference
    // returned before stays valid when the vectors grow, because the objects sit behind
    // unique_ptr. With withDrafts false the drafts service stays an empty function.
    DocumentActions& on(Mode mode, bool withDrafts = true) {
        auto& w = open(storeA, mode);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        actions.push_back(std::make_unique<DocumentActions>(*lists.back()));
        DocumentActionServices services;
        if (withDrafts) services.drafts = [this]() -> DraftStore& { return *drafts; };
        services.focusChat = [this](const KBDocument& d) { focused.push_back(d); };
        services.openAddress = [this](const std::string& url) { opened.push_back(url); };
        services.reveal = [this](const KBDocument& d) { revealed.push_back(d.id); };
        installDocumentActionHooks(*actions.back(), w, services);
        return *actions.back();
    }
    KnowledgeBaseViewModel& window() { return lists.back()->window(); }
    // Results arrive on the main executor, so it is drained inside the loop while tasks run, and
    // once more at the end for what was posted just before the counts reached zero.
    void settleDrafts() {
        while (drafts->runningTasks() > 0 || sync.runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }
    static KBDocument doc(const std::string& id, const std::string& filename) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = filename;
        return d;
    }
    // The result points into the given vector and is good only while that vector lives; it is
    // nullptr when no entry has the kind.
    static const Entry* entry(const std::vector<Entry>& entries, Entry::Kind kind) {
        for (const auto& e : entries)
            if (e.kind == kind) return &e;
        return nullptr;
    }
};

TEST_F(DocumentActionHooksTest, AFailedLoadOfAnOriginalReportsTheSyncServicesSentence) {
    auto& a = on(Mode::documents);
    const auto d = doc("abc", "a.pdf");
    std::string expected;
    try {
        // Calling the service directly with the same ids yields the sentence to expect, so its
        // wording is not repeated here. The check below for an empty text catches a call that did
        // not throw.
        ManagerFixture::sync.fetchOriginal(d.id, d.projectId);
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    a.press(d, DocumentActions::Button::Kind::fetch);
    // Read before settling: the id counts as being fetched from the press on, not from when the
    // queued work is done.
    EXPECT_EQ(window().state().storedOriginals().fetchingDocIds, (std::set<std::string>{"abc"}));
    settleAll();
    ASSERT_TRUE(manager->lastError());
    EXPECT_EQ(*manager->lastError(), expected);
    const auto& originals = window().state().storedOriginals();
    EXPECT_TRUE(originals.fetchingDocIds.empty());
    EXPECT_TRUE(originals.storedDocIds.empty());
}

TEST_F(DocumentActionHooksTest, AskingPutsTheDocumentInFocusForAChat) {
    auto& a = on(Mode::documents);
    const auto d = doc("abc", "Offer.pdf");
    const auto items = a.docContextMenuItems(d);
    const Entry* ask = entry(items, Entry::Kind::ask);
    ASSERT_TRUE(ask);
    a.choose(d, *ask);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].id, "abc");
    EXPECT_EQ(focused[0].filename, "Offer.pdf");
    EXPECT_EQ(focused[0].projectId, storeA);
}

TEST_F(DocumentActionHooksTest, WebAddressesOpenAndFilesShowOnTheDesktop) {
    auto& a = on(Mode::documents);
    auto page = doc("p", "page.html");
    page.sourceURL = "https://example.org/a";
    const auto items = a.docContextMenuItems(page);
    ASSERT_TRUE(entry(items, Entry::Kind::openURL));
    a.choose(page, *entry(items, Entry::Kind::openURL));
    a.choose(page, *entry(items, Entry::Kind::reveal));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});
    EXPECT_EQ(revealed, std::vector<std::string>{"p"});
}

TEST_F(DocumentActionHooksTest, TheTemplateEntryIsEnabledOnlyWithTheDraftStore) {
    // The vector is a temporary that lives to the end of the full expression, so the entry's
    // pointer may be used within it.
    EXPECT_TRUE(
        entry(on(Mode::documents).docContextMenuItems(doc("abc", "a.pdf")), Entry::Kind::useAsTemplate)->enabled);
    EXPECT_FALSE(entry(on(Mode::documents, false).docContextMenuItems(doc("abc", "a.pdf")), Entry::Kind::useAsTemplate)
                     ->enabled);
}

TEST_F(DocumentActionHooksTest, ATemplateFromADocumentOpensTheTemplatesOrSaysTheTextIsTooShort) {
    texts["short"] = "Too short.";
    texts["long"] = longText;
    struct Case {
        const char* name;
        Mode mode;
        std::string docId;
        bool made;
    };
    const Case cases[] = {
        {"too little text", Mode::projectTabs, "short", false},
        {"in the store's tabs", Mode::projectTabs, "long", true},
        {"inside the main window", Mode::documents, "long", true},
    };
    for (const auto& c : cases) {
        // The view state is shared by the cases, so a tab or selection left by one would otherwise
        // count for the next.
        view.setPendingSubTab(std::nullopt);
        view.setSelection(std::nullopt);
        auto& a = on(c.mode);
        const auto d = doc(c.docId, c.docId + ".pdf");
        a.choose(d, *entry(a.docContextMenuItems(d), Entry::Kind::useAsTemplate));
        settleDrafts();
        const auto& state = window().state();
        EXPECT_EQ(state.dialogs().vorlageFehlgeschlagen, !c.made) << c.name;
        EXPECT_EQ(state.dialogs().neueVorlage.has_value(), c.made) << c.name;
        // A made template shows in one of two places. In projectTabs the window switches its own
        // sub tab; in documents mode the shared view state gets the pending sub tab and the
        // project instead. The short text leaves both flags false.
        const bool tabs = c.made && c.mode == Mode::projectTabs;
        const bool main = c.made && c.mode == Mode::documents;
        EXPECT_EQ(state.selection().subTab == SubTab::templates, tabs) << c.name;
        EXPECT_EQ(view.pendingSubTab() == std::optional<std::string>("templates"), main) << c.name;
        EXPECT_EQ(view.selection() == std::optional(ChatAreaSelection::project(storeA)), main) << c.name;
    }
    drafts->reload(storeA);
    settleDrafts();
    // Three cases ran and two of them had enough text, hence two templates.
    EXPECT_EQ(drafts->templatesByProject().at(storeA).size(), 2u);
}

// The window goes while the template may still be in the making, and settleDrafts() then finishes
// that work with no window left. Getting through it is the check, so no state is compared. After
// the clear, a refers to a destroyed object and must not be used.
TEST_F(DocumentActionHooksTest, AWindowClosedBeforeTheTemplateIsMadeIsLeftAlone) {
    texts["long"] = longText;
    auto& a = on(Mode::projectTabs);
    const auto d = doc("long", "long.pdf");
    a.choose(d, *entry(a.docContextMenuItems(d), Entry::Kind::useAsTemplate));
    actions.clear();
    lists.clear();
    windows.clear();
    settleDrafts();
    SUCCEED();
}

}  // namespace
}  // namespace kelvane::testing
