/*
 * Runs the knowledge-base settings pages against a KnowledgeBaseManager on a test store and checks
 * what the widgets show, what they write and how the manager reacts. Data that must exist from the
 * beginning is seeded before start(), which builds the manager; the page is made after that and
 * its widgets are looked up by object name. Clicks and writes through the view end up in the one
 * settings object that the manager reads too, and tests call settle() before checking results that
 * arrive later. A gate shared by the embedder and the tests keeps an indexing run in progress
 * while its widgets are examined. The stores page gets recorders in place of its window and tab
 * actions.
 */
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/settings/ui/EmbeddingModelPage.h"
#include "Kelvane/settings/ui/KnowledgeBaseSettingsSections.h"
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"
#include "Kelvane/targets/WindowTarget.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <condition_variable>

namespace kelvane::testing {
namespace {

using K = SettingsKeys;
using Part = KnowledgeBaseSettingsModel::Part;

//! The manager on the test's store, its embedding model read from "kbEmbeddingModel" as the
//! application's is, and an embedder that waits while the test holds its gate.
struct KnowledgeSettings : ManagerFixture {
    // Guards gateClosed, which the test's thread writes and the embedder reads. The embedder has
    // to run on another thread while the gate is closed, because the thread that opens the gate is
    // the test's own.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool gateClosed = false;
    std::unique_ptr<SettingsViewState> view;
    std::unique_ptr<SettingsWindowState> state;
    //! The manager names the model as the program's does, the custom one by its folder too.
    bool programsModelId = false;

    void SetUp() override {
        ManagerFixture::SetUp();
        // Both objects get the same settings that start() hands to the manager, so a value written
        // through the view is the one the manager's model lookup reads.
        view = std::make_unique<SettingsViewState>(settings);
        state = std::make_unique<SettingsWindowState>(settings);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT with the gate closed can leave an embedder waiting.
        // Opening the gate first lets that call return before the base fixture tears down. After
        // other tests the gate is already open and this changes nothing.
        openGate();
        ManagerFixture::TearDown();
        state.reset();
        view.reset();
    }

    // Kept out of SetUp() so that a test can first fill the store and the settings and set
    // programsModelId, which is read once here. The collaborators point into the fixture and the
    // lambdas capture it, so the manager must not outlive it.
    void start() {
        KnowledgeBaseManager::Collaborators c;
        c.settings = &settings;
        c.group = &group;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        c.chat = chat.get();
        c.files = &files;
        c.bridge = &bridge;
        c.vault = vault.get();
        // Gives one vector per text, the same for each: three texts yield three copies of {1, 0,
        // 0}. Results therefore say nothing about similarity, only that embedding took place.
        c.embed = [this](const std::vector<std::string>& texts) {
            std::unique_lock lock(gateMutex);
            // The predicate is tested before sleeping and after each wake-up, so an open gate
            // costs no wait and a spurious wake-up does not let the embedder through.
            gateChanged.wait(lock, [this] { return !gateClosed; });
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
        };
        // With programsModelId set, the collaborator is left as it comes and the manager names the
        // model itself.
        if (!programsModelId)
            c.embeddingModel = [this] {
                // Looked up on each call, so a later write to the setting is seen without a new
                // manager. A missing or non-string value counts as multilingualE5Small, which is
                // why tests that store no model record that name to have a matching index.
                auto stored = settings.object(K::kbEmbeddingModel);
                return stored && stored->is_string() ? stored->get<std::string>() : std::string("multilingualE5Small");
            };
        manager = std::make_unique<KnowledgeBaseManager>(store, c);
        settle();
    }
    // Dereferences the manager, so start() must have run.
    KnowledgeBaseSettingsModel::Services services() { return {*manager, KBFortschritt::shared()}; }
    void closeGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = true;
    }
    void openGate() {
        {
            // The flag changes under the mutex, so an embedder between its test of the flag and
            // its sleep cannot miss the notification. The lock is dropped before notifying so that
            // the woken thread can take it at once.
            std::lock_guard lock(gateMutex);
            gateClosed = false;
        }
        gateChanged.notify_all();
    }
    //! Serves the main executor until the manager reports indexing.
    void waitForIndexing() {
        // Gives up after five seconds without reporting a failure, so callers assert isIndexing()
        // afterwards. Close the gate before starting the run: otherwise it could begin and end
        // between two looks at the manager.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!manager->isIndexing() && std::chrono::steady_clock::now() < deadline) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
};

// isVisibleTo() asks whether the widget would be visible if the root were, so this works on pages
// that are never shown. A missing widget is recorded as a failure, which keeps a misspelled name
// from passing where false is expected.
bool shown(QWidget& root, const char* name) {
    auto* widget = root.findChild<QWidget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget && widget->isVisibleTo(&root);
}

// The current and the stale form each hold a button named kb-reindex, so the search starts at the
// form and not at the page. Null means that the form or the button is missing.
QPushButton* button(QWidget& root, const char* parentName, const char* name) {
    auto* parent = root.findChild<QWidget*>(QString::fromUtf8(parentName));
    return parent ? parent->findChild<QPushButton*>(QString::fromUtf8(name)) : nullptr;
}

TEST_F(KnowledgeSettings, AFreshInstallShowsTheCurrentIndexForm) {
    start();
    KnowledgeBaseSettingsSections sections(*view, *state, Part::embedding, services());
    sections.show();
    settle();
    EXPECT_TRUE(shown(sections, "kb-index-current"));
    EXPECT_FALSE(shown(sections, "kb-index-stale"));
    EXPECT_FALSE(shown(sections, "kb-indexing-row"));
    EXPECT_TRUE(button(sections, "kb-index-current", "kb-reindex")->isEnabled());
}

TEST_F(KnowledgeSettings, AnotherModelMakesTheIndexStaleAfterTheCheck) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    store.setIndexedEmbeddingModel("multilingualE5Small");
    start();
    ASSERT_FALSE(manager->indexIsStale());

    // Showing the page checks nothing: a recorded model changed behind the manager's back
    // stays unnoticed.
    store.setIndexedEmbeddingModel("multilingualE5Base");
    KnowledgeBaseSettingsSections sections(*view, *state, Part::embedding, services());
    sections.show();
    settle();
    // The record now says multilingualE5Base while multilingualE5Small is in use, so any check
    // made by the page would have turned this true.
    EXPECT_FALSE(manager->indexIsStale());
    // Nor does a change that keeps the value.
    view->setText(K::kbEmbeddingModel, "multilingualE5Small");
    // The setting was absent until now and the value written equals the fallback in start(), so
    // the model in use is the same although a value has been stored.
    settle();
    EXPECT_FALSE(manager->indexIsStale());
    // Restores the matching record. With multilingualE5Base left in place, the return to
    // multilingualE5Small further down would still be stale.
    store.setIndexedEmbeddingModel("multilingualE5Small");

    view->setText(K::kbEmbeddingModel, "multilingualE5Large");
    settle();
    EXPECT_TRUE(manager->indexIsStale());
    EXPECT_TRUE(shown(sections, "kb-index-stale"));
    EXPECT_FALSE(shown(sections, "kb-index-current"));

    view->setText(K::kbEmbeddingModel, "multilingualE5Small");
    settle();
    EXPECT_FALSE(manager->indexIsStale());
    EXPECT_TRUE(shown(sections, "kb-index-current"));
}

// The custom model stays "custom" when its folder or prompt style is changed: the index made
// with the one before is stale all the same.
TEST_F(KnowledgeSettings, AnotherFolderOrPromptOfTheCustomModelMakesTheIndexStale) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    settings.set(K::kbEmbeddingModel, "custom");
    settings.set(K::kbEmbeddingCustomRepo, "/models/e5");
    settings.set(K::kbEmbeddingCustomPrompt, "e5");
    // The lookup in start() would answer "custom" for every step below and hide the changes of
    // folder and prompt. The flag must be set before start() to count.
    programsModelId = true;
    start();
    // Records whatever name the manager forms for the present folder and prompt, so the test does
    // not depend on its format. The explicit refresh then compares the two.
    store.setIndexedEmbeddingModel(manager->currentEmbeddingModel());
    manager->refreshStaleness();
    settle();
    ASSERT_FALSE(manager->indexIsStale());
    KnowledgeBaseSettingsSections sections(*view, *state, Part::embedding, services());
    sections.show();
    settle();
    // Each key is changed and put back before the next one, so only one part differs from the
    // record at a time: "/models/bge" is stale, "/models/e5" matches again without a re-index.
    const struct {
        std::string_view key;
        std::string value;
        bool stale;
    } steps[] = {
        {K::kbEmbeddingCustomRepo, "/models/bge", true},
        {K::kbEmbeddingCustomRepo, "/models/e5", false},
        {K::kbEmbeddingCustomPrompt, "none", true},
        {K::kbEmbeddingCustomPrompt, "e5", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " = " + step.value);
        view->setText(step.key, step.value);
        settle();
        EXPECT_EQ(manager->indexIsStale(), step.stale);
        EXPECT_EQ(shown(sections, "kb-index-stale"), step.stale);
    }
}

TEST_F(KnowledgeSettings, WhileIndexingTheRowShowsAndTheButtonsWait) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    store.setIndexedEmbeddingModel("multilingualE5Small");
    start();
    view->setText(K::kbEmbeddingModel, "multilingualE5Large");
    KnowledgeBaseSettingsSections sections(*view, *state, Part::embedding, services());
    sections.show();
    // The model was changed before the page existed, so the check is requested directly here.
    manager->refreshStaleness();
    settle();
    ASSERT_TRUE(shown(sections, "kb-index-stale"));

    // Closed before the click, so the run cannot finish before the row and the buttons have been
    // examined.
    closeGate();
    button(sections, "kb-index-stale", "kb-reindex")->click();
    waitForIndexing();
    ASSERT_TRUE(manager->isIndexing());
    EXPECT_TRUE(shown(sections, "kb-indexing-row"));
    EXPECT_FALSE(button(sections, "kb-index-stale", "kb-reindex")->isEnabled());
    // This button sits in the form that is hidden at the moment; being enabled is independent of
    // being visible, so it is checked as well.
    EXPECT_FALSE(button(sections, "kb-index-current", "kb-reindex")->isEnabled());
    EXPECT_FALSE(sections.findChild<QPushButton*>("kb-rebuild-chunks")->isEnabled());
    openGate();
    settle();
    EXPECT_FALSE(manager->isIndexing());
    EXPECT_FALSE(shown(sections, "kb-indexing-row"));
    EXPECT_FALSE(manager->indexIsStale()) << "a finished re-index records the model";
    EXPECT_TRUE(shown(sections, "kb-index-current"));
    // The next step needs this too: click() does nothing on a disabled button.
    EXPECT_TRUE(sections.findChild<QPushButton*>("kb-rebuild-chunks")->isEnabled());

    closeGate();
    sections.findChild<QPushButton*>("kb-rebuild-chunks")->click();
    waitForIndexing();
    ASSERT_TRUE(manager->isIndexing());
    // Cancelling does not open the gate. An embedder held there returns only after openGate(),
    // which therefore comes before settle().
    sections.findChild<QPushButton*>("kb-cancel-indexing")->click();
    openGate();
    settle();
    EXPECT_FALSE(manager->isIndexing());
}

TEST_F(KnowledgeSettings, TheStaleFormCarriesNoIndexHighlight) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    // Differs from the fallback multilingualE5Small, so the index is stale as soon as start()
    // returns, with no refresh requested.
    store.setIndexedEmbeddingModel("multilingualE5Base");
    start();
    ASSERT_TRUE(manager->indexIsStale());
    KnowledgeBaseSettingsSections sections(*view, *state, Part::embedding, services());
    // The frame may exist inside the hidden form; it just must not be visible. A page without such
    // a frame passes as well.
    for (auto* frame : sections.findChildren<SettingsHighlightFrame*>()) {
        if (frame->target() == SettingsHighlight::index) {
            EXPECT_FALSE(frame->isVisibleTo(&sections));
        }
    }
}

TEST_F(KnowledgeSettings, TheIntegrationPartDrawsNothing) {
    start();
    KnowledgeBaseSettingsSections sections(*view, *state, Part::integration, services());
    EXPECT_TRUE(sections.findChildren<QWidget*>().isEmpty());
}

TEST_F(KnowledgeSettings, TheSearchPartShowsAndRestoresTheDefaults) {
    start();
    struct Case {
        const char* name;
        // An empty optional removes the key, which is a different case from a stored 0.
        std::optional<nlohmann::json> topK, similarity, budget;
        // Can differ from the number beside it: a stored 50 puts the slider at 20 while the label
        // still reads "50".
        int slider;
        const char* number;
        const char* similarityText;
        // The first covers all three settings, the second only the similarity. A budget of 8000
        // thus enables the first and leaves the second disabled.
        bool restoreEnabled, similarityDefaultEnabled;
        // A stored budget that is not among the choices, such as 8000, selects nothing, which
        // QComboBox reports as -1. The stored value -1 is a choice of its own, at index 6.
        int budgetIndex;
    };
    // Zero means different things here: a top-k of 0 is shown as the default 6, while a similarity
    // of 0 is a real value shown as "0.00". Closeness to the default is not judged by the label:
    // 0.3004 and 0.302 both read "0.30", yet only 0.302 enables the buttons.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, 6, "6", "0.30", false, false, 0},
        {"top-k 0", 0, {}, {}, 6, "6", "0.30", false, false, 0},
        {"top-k 50", 50, {}, {}, 20, "50", "0.30", true, false, 0},
        {"similarity 0.3004", {}, 0.3004, {}, 6, "6", "0.30", false, false, 0},
        {"similarity 0.302", {}, 0.302, {}, 6, "6", "0.30", true, true, 0},
        {"similarity 0", {}, 0.0, {}, 6, "6", "0.00", true, true, 0},
        {"budget 8000", {}, {}, 8000, 6, "6", "0.30", true, false, -1},
        {"budget whole", {}, {}, -1, 6, "6", "0.30", true, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets or removes all three keys, so nothing carries over from the row before.
        for (auto [key, value] : {std::pair{K::kbTopK, c.topK}, std::pair{K::kbMinSimilarity, c.similarity},
                                  std::pair{K::kbAnalysisBudget, c.budget}}) {
            if (value)
                settings.set(key, *value);
            else
                settings.remove(key);
        }
        // Read without show() or settle(): the constructor alone must fill the controls.
        KnowledgeBaseSettingsSections sections(*view, *state, Part::search, services());
        EXPECT_EQ(sections.findChild<QSlider*>("kb-topk-slider")->value(), c.slider);
        EXPECT_EQ(sections.findChild<QLabel*>("kb-topk-value")->text(), c.number);
        EXPECT_EQ(sections.findChild<QLabel*>("kb-minsim-value")->text(), c.similarityText);
        EXPECT_EQ(sections.findChild<QPushButton*>("kb-search-restore-defaults")->isEnabled(), c.restoreEnabled);
        EXPECT_EQ(sections.findChild<QPushButton*>("kb-minsim-default")->isEnabled(), c.similarityDefaultEnabled);
        EXPECT_EQ(sections.findChild<QComboBox*>("kb-analysis-budget")->currentIndex(), c.budgetIndex);
    }

    settings.set(K::kbTopK, 50);
    settings.set(K::kbMinSimilarity, 0.5);
    settings.set(K::kbAnalysisBudget, 8000);
    KnowledgeBaseSettingsSections sections(*view, *state, Part::search, services());
    settle();
    std::vector<std::string> written;
    // Connected after the values are seeded and the page has settled, so the list holds only the
    // writes of the click, in order and with any repeats.
    ScopedConnection order(settings.changed, [&](const std::string& key) { written.push_back(key); });
    sections.findChild<QPushButton*>("kb-search-restore-defaults")->click();
    settle();
    EXPECT_EQ(written, (std::vector<std::string>{"kbTopK", "kbMinSimilarity", "kbAnalysisBudget"}));
    EXPECT_EQ(settings.object(K::kbTopK), nlohmann::json(6)) << "6, not 0";
    EXPECT_EQ(settings.object(K::kbMinSimilarity), nlohmann::json(0.3));
    EXPECT_EQ(settings.object(K::kbAnalysisBudget), nlohmann::json(0));
    EXPECT_FALSE(sections.findChild<QPushButton*>("kb-search-restore-defaults")->isEnabled());
}

TEST_F(KnowledgeSettings, TheSearchControlsWriteWhatTheyShow) {
    start();
    KnowledgeBaseSettingsSections sections(*view, *state, Part::search, services());
    sections.findChild<QSlider*>("kb-topk-slider")->setValue(12);
    EXPECT_EQ(settings.object(K::kbTopK), nlohmann::json(12));
    EXPECT_EQ(sections.findChild<QLabel*>("kb-topk-value")->text(), "12");
    sections.findChild<QSlider*>("kb-minsim-slider")->setValue(45);
    // Slider steps are hundredths, so 45 becomes 0.45. The comparison allows for rounding in that
    // conversion, whereas the default button must store exactly 0.3.
    EXPECT_DOUBLE_EQ(settings.object(K::kbMinSimilarity)->get<double>(), 0.45);
    EXPECT_EQ(sections.findChild<QLabel*>("kb-minsim-value")->text(), "0.45");
    sections.findChild<QPushButton*>("kb-minsim-default")->click();
    EXPECT_EQ(settings.object(K::kbMinSimilarity), nlohmann::json(0.3));
    auto* budget = sections.findChild<QComboBox*>("kb-analysis-budget");
    ASSERT_EQ(budget->count(), 7);
    EXPECT_EQ(budget->itemText(0), "Automatic \u2013 matched to the AI model");
    EXPECT_EQ(budget->itemText(6), "Entire document \u2013 no capping");
    // Emits the signal that a user's choice sends, without moving the current index. The handler
    // has to use the index it is given: 3 stands for 12000.
    budget->activated(3);
    EXPECT_EQ(settings.object(K::kbAnalysisBudget), nlohmann::json(12000));
}

TEST_F(KnowledgeSettings, TheSearchPageIsRegistered) {
    start();
    SettingsPageRegistry pages;
    KnowledgeBaseSettingsSections::registerSearchPage(pages, [this] { return services(); });
    SettingsPageContext context{*view, *state, nullptr, [](std::function<void()>) {}};
    std::unique_ptr<QWidget> page(pages.make(SettingsTab::search, context));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<QSlider*>("kb-topk-slider"), nullptr);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST_F(KnowledgeSettings, TheEmbeddingModelPageHostsTheEmbeddingPart) {
    start();
    SettingsPageRegistry pages;
    EmbeddingModelPage::registerPage(pages, [this] { return services(); });
    SettingsPageContext context{*view, *state, nullptr, [](std::function<void()>) {}};
    std::unique_ptr<QWidget> page(pages.make(SettingsTab::embeddingModel, context));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<QWidget*>("kb-index-current"), nullptr);
    EXPECT_NE(page->findChild<QPushButton*>("kb-rebuild-chunks"), nullptr);
    bool pickerSlot = false;
    for (auto* frame : page->findChildren<SettingsHighlightFrame*>())
        pickerSlot = pickerSlot || frame->target() == SettingsHighlight::embeddingModel;
    EXPECT_TRUE(pickerSlot);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// Records what the page asks for. Opening a window also sets mainOpen, so the next click finds a
// main window open, as it would after a real opening.
struct StoresPageFixture : KnowledgeSettings {
    bool mainOpen = false;
    std::vector<WindowTarget> opened;
    std::vector<std::pair<std::string, std::string>> tabs;

    KnowledgeStoresPage::Services storesServices() {
        return {*manager, [this] { return mainOpen; },
                [this](const WindowTarget& target) {
                    opened.push_back(target);
                    mainOpen = true;
                },
                [this](const std::string& id, const std::string& tab) { tabs.emplace_back(id, tab); }};
    }
};

TEST_F(StoresPageFixture, WithoutStoresThePageSaysSo) {
    start();
    KnowledgeStoresPage page(*state, storesServices());
    EXPECT_TRUE(shown(page, "stores-empty"));
    EXPECT_EQ(page.findChild<QLabel*>("stores-empty")->text(), "No knowledge stores yet.");
    // Button names end in a store's id, so the prefix is tested to catch a button for any store.
    for (auto* button : page.findChildren<QPushButton*>())
        EXPECT_FALSE(button->objectName().startsWith("settings-store-open-")) << button->objectName().toStdString();
    bool target = false;
    for (auto* frame : page.findChildren<SettingsHighlightFrame*>())
        target = target || frame->target() == SettingsHighlight::storesList;
    EXPECT_TRUE(target) << "the empty list is still the highlight target";
}

TEST_F(StoresPageFixture, OpeningAStoreOpensAMainWindowOnlyWhenNoneIsOpen) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    start();
    KnowledgeStoresPage page(*state, storesServices());
    EXPECT_FALSE(shown(page, "stores-empty"));
    auto* openA = page.findChild<QPushButton*>(QString::fromStdString("settings-store-open-" + storeA));
    auto* openB = page.findChild<QPushButton*>(QString::fromStdString("settings-store-open-" + storeB));
    ASSERT_TRUE(openA && openB);

    openB->click();
    ASSERT_EQ(opened.size(), 1u);
    const WindowTarget& target = opened.front();
    EXPECT_FALSE(target.id.empty());
    EXPECT_EQ(target.selection, ChatAreaSelection::project(storeB));
    EXPECT_EQ(target.tab, MainTab::chat);
    // The new window is told only its id, selection and tab; everything else is left unset.
    EXPECT_FALSE(target.scopeProjectId || target.folderPath || target.viewMode || target.collapsedSections ||
                 target.sidebarVisible);
    // The store's own tab is requested by a separate call, made both when a window has just been
    // opened and when one was open already.
    EXPECT_EQ(tabs, (std::vector<std::pair<std::string, std::string>>{{storeB, "settings"}}));

    openA->click();
    EXPECT_EQ(opened.size(), 1u) << "a main window is open: no second one";
    EXPECT_EQ(tabs.back(), std::make_pair(storeA, std::string("settings")));
}

TEST_F(StoresPageFixture, TheListFollowsTheStoresAndShortensLongNamesInTheMiddle) {
    start();
    KnowledgeStoresPage page(*state, storesServices());
    const std::string name = "Beginning of a very long knowledge store name that cannot fit in the row End";
    // Created through the manager after the page was built, so the row can appear only if the page
    // follows the manager's changes.
    auto id = manager->createProject(name);
    settle();
    ASSERT_TRUE(id);
    EXPECT_FALSE(shown(page, "stores-empty"));
    EXPECT_NE(page.findChild<QPushButton*>(QString::fromStdString("settings-store-open-" + *id)), nullptr)
        << "a store created elsewhere shows at once";
    auto* label = page.findChild<MiddleElidedLabel*>(QString::fromStdString("settings-store-name-" + *id));
    ASSERT_NE(label, nullptr);
    label->resize(160, label->height());
    const QString shownText = label->text();
    EXPECT_TRUE(shownText.startsWith("Beg")) << shownText.toStdString();
    EXPECT_TRUE(shownText.endsWith("End")) << shownText.toStdString();
    // The name is plain ASCII, so its byte count equals its length in QString characters and the
    // two sizes can be compared.
    EXPECT_LT(shownText.size(), static_cast<int>(name.size()));
    EXPECT_EQ(label->fullText(), QString::fromStdString(name));
}

}  // namespace
}  // namespace kelvane::testing
