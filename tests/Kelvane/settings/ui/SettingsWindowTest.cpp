/*
 * Drives the settings window and its pages as a user would, with clicks and keys sent to real
 * widgets, and compares what they show with what the store holds. The fixture below joins three
 * things: the window state, which outlives single windows and keeps the selected tab, drawer and
 * highlight; a registry of page factories; and a clock that moves only on request. Fetches run at
 * once on the inline worker, while their results wait in the main executor, so a test can act in
 * between and then call settle(). Windows and pages hold references into the fixture and are
 * declared after it, so they are destroyed before it.
 */
#include "Kelvane/chat/ContextLengthService.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/ui/LanguageModelPage.h"
#include "Kelvane/settings/ui/ModelPickerModel.h"
#include "Kelvane/settings/ui/ModelPickerSheet.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsSidebarModel.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "Kelvane/settings/ui/UpdatesPage.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "platform/paths/AtomicFile.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <map>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kelvane;
using namespace kelvane::testing;
using namespace std::chrono_literals;
using K = SettingsKeys;

namespace {

// Adds window state, pages and a hand-driven clock to the settings fixture. `now` stands still
// unless advance() moves it, so delays are exact and cost no real time.
struct WindowFixture : SettingsUiFixture {
    MainExecutor::Clock::time_point now{};
    std::unique_ptr<SettingsWindowState> state;
    SettingsPageRegistry pages;
    WindowFixture() {
        // Done before the state is made, so whatever the state schedules on `main` is timed by
        // this clock from the start.
        main.useClock([this] { return now; });
        state = std::make_unique<SettingsWindowState>(settings, main);
        // A tall search page whose top-k control lies far down.
        pages.add(SettingsTab::search, [](SettingsPageContext& context) -> QWidget* {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            auto* spacer = new QWidget(page);
            // With 2000 pixels above the label, its page has to scroll to show it; the 2000 below
            // leave enough room to bring it well into view.
            spacer->setFixedHeight(2000);
            column->addWidget(spacer);
            auto* slider = new QLabel("top-k", page);
            slider->setFixedHeight(40);
            column->addWidget(new SettingsHighlightFrame(SettingsHighlight::topK, context.state, slider, page));
            auto* below = new QWidget(page);
            below->setFixedHeight(2000);
            column->addWidget(below);
            return page;
        });
    }
    // The state goes first, while the page factories, the clock and the executor it was given
    // still exist.
    ~WindowFixture() { state.reset(); }
    // Hands out references and a pointer into the fixture; the language model's services are made
    // only when the window calls for them.
    SettingsWindow::Services windowServices() {
        SettingsWindow::Services s{settings, *state};
        s.languageModel = [this] { return services(); };
        s.pages = &pages;
        return s;
    }
    // The clock moves before the drain, so a task due exactly at the new time runs in this call.
    // Qt's events come last and carry out what those tasks asked of the widgets.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.drain();
        QCoreApplication::processEvents();
    }
};

// Finds a row by its accessibility id, independent of its title and position. Without a match the
// index is invalid, which callers check before clicking.
QModelIndex rowWithId(QListView* list, const QString& id) {
    auto* model = list->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        if (index.data(Style::AccessibilityIdRole).toString() == id) return index;
    }
    return {};
}

TEST(SettingsWindow, SidebarSectionsAndRows) {
    SettingsSidebarModel model;
    std::vector<int> counts;
    int headers = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r);
        if (index.data(SettingsSidebarModel::HeaderRole).toBool()) {
            ++headers;
            // Each header opens a new count that the rows after it add to, so the first row has to
            // be a header. The model as a whole comes to 3 headers and 5 + 4 + 4 = 13 pages, 16
            // rows.
            counts.push_back(0);
            EXPECT_FALSE(model.flags(index) & Qt::ItemIsSelectable);
        } else {
            ++counts.back();
            EXPECT_TRUE(model.flags(index) & Qt::ItemIsSelectable);
            EXPECT_TRUE(index.data(Style::AccessibilityIdRole).toString().startsWith("settings-page-"));
        }
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(counts, (std::vector<int>{5, 4, 4}));
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("General"));
    // The tab exists as a value but has no row in the sidebar, and a lookup for it gives an
    // invalid index.
    EXPECT_FALSE(model.indexOf(SettingsTab::integration).isValid());
}

TEST(SettingsWindow, ClickingARowShowsItsPageAndEmptySpaceKeepsIt) {
    WindowFixture f;
    SettingsWindow window(f.windowServices());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With no tab stored, the window opens on the language model page.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings \u2014 Language Model"));
    const QModelIndex search = rowWithId(window.sidebar(), "settings-page-search");
    ASSERT_TRUE(search.isValid());
    // An item view receives its mouse events on the viewport, and visualRect() is in the
    // viewport's coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {}, window.sidebar()->visualRect(search).center());
    EXPECT_EQ(f.state->selectedTab(), SettingsTab::search);
    ASSERT_TRUE(window.page(SettingsTab::search));
    EXPECT_EQ(window.pages()->currentWidget(), window.page(SettingsTab::search));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings \u2014 Search"));

    // Three pixels above the lower edge should lie below the last row. The assertion makes sure of
    // it, since a click on a row would prove nothing about empty space.
    const QPoint empty(10, window.sidebar()->viewport()->height() - 3);
    ASSERT_FALSE(window.sidebar()->indexAt(empty).isValid());
    QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {}, empty);
    const QModelIndex header = window.sidebar()->model()->index(0, 0);
    QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {}, window.sidebar()->visualRect(header).center());
    EXPECT_EQ(f.state->selectedTab(), SettingsTab::search);
    // The highlighted row must stay in step with the page: neither the empty space nor a header
    // may clear it.
    EXPECT_EQ(window.sidebar()->selectionModel()->selectedIndexes().value(0), search);
}

TEST(SettingsWindow, PagesWithoutContentShowTheNeutralView) {
    WindowFixture f;
    // This registry is shared by the whole process. The entry is needed only until the page has
    // been built, and is removed again so that later tests do not find it.
    ViewRegistry::shared().add("field-sets-page",
                               [](const ViewContext&) -> QWidget* { return new QLabel("the field sets"); });
    SettingsWindow window(f.windowServices());
    f.state->setSelectedTab(SettingsTab::fieldSets);
    auto* fieldSets = qobject_cast<QLabel*>(window.page(SettingsTab::fieldSets)->widget());
    ASSERT_TRUE(fieldSets);
    EXPECT_EQ(fieldSets->text(), QStringLiteral("the field sets"));
    ViewRegistry::shared().remove("field-sets-page");
    // Nothing is added for this tab here, yet selecting it still has to give a page with a label
    // and make it the current one.
    f.state->setSelectedTab(SettingsTab::api);
    EXPECT_TRUE(window.page(SettingsTab::api)->findChild<QLabel*>());
    EXPECT_EQ(window.pages()->currentWidget(), window.page(SettingsTab::api));
}

TEST(SettingsWindow, TheToggleOpensAndClosesTheDrawerAndTheMinimumWidthFollows) {
    WindowFixture f;
    SettingsWindow window(f.windowServices());
    EXPECT_EQ(window.width(), SettingsWindow::firstWidthWithDrawer);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.drawer()->isVisible());
    // The open drawer accounts for 1121 - 760 = 361 pixels of the minimum width. The limit must
    // follow each toggle, or the window could be made too narrow for the drawer or would stay
    // needlessly wide without it.
    EXPECT_EQ(window.minimumWidth(), 1121);
    EXPECT_EQ(window.minimumHeight(), 520);
    EXPECT_EQ(window.maximumSize(), QSize(1500, 1200));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* toggle = window.findChild<QAction*>("settings-flow-toggle");
    ASSERT_TRUE(toggle);
    toggle->trigger();
    EXPECT_FALSE(f.state->flowDrawerOpen());
    EXPECT_FALSE(window.drawer()->isVisible());
    EXPECT_EQ(window.minimumWidth(), 760);
    // The choice is written to the settings as well as held in the state, so it does not depend on
    // this window.
    EXPECT_EQ(f.settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(false));
    toggle->trigger();
    EXPECT_TRUE(window.drawer()->isVisible());
    EXPECT_EQ(window.minimumWidth(), 1121);
}

// The page changes at once and the scroll follows 80 ms later: still 0 after 79 ms, past 1500 one
// millisecond on. The highlight ends three seconds after the latest jump.
TEST(SettingsWindow, AJumpSwitchesThePageAndScrollsLater) {
    WindowFixture f;
    SettingsWindow window(f.windowServices());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    f.state->jump(SettingsHighlight::topK);
    EXPECT_EQ(window.pages()->currentWidget(), window.page(SettingsTab::search));
    QScrollBar* bar = window.page(SettingsTab::search)->verticalScrollBar();
    // Lets pending events run without moving the clock, to show that the scroll waits for its
    // delay and not merely for the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    f.advance(79ms);
    EXPECT_EQ(bar->value(), 0);
    f.advance(1ms);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 1500);
    // The same target again: no new scroll, only a fresh three seconds.
    bar->setValue(0);
    // Counted from the first jump, the clock now goes from 80 to 2080 ms, and the second jump
    // starts its three seconds there. At 2580 nothing has scrolled, at 3580 the first jump's end
    // has passed without effect, and at 5080 = 2080 + 3000 the highlight is gone.
    f.advance(2000ms);
    f.state->jump(SettingsHighlight::topK);
    f.advance(500ms);
    EXPECT_EQ(bar->value(), 0);
    f.advance(1000ms);  // past the first jump's three seconds
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::topK);
    f.advance(1500ms);
    EXPECT_FALSE(f.state->highlight());
}

TEST(SettingsWindow, ReopeningShowsTheLastPageWithFreshTransientState) {
    WindowFixture f;
    {
        // The window ends with this block while the state lives on in the fixture: the tab belongs
        // to the state, the test result to the window's view.
        SettingsWindow window(f.windowServices());
        window.show();
        f.state->setSelectedTab(SettingsTab::updates);
        window.view().update([](SettingsViewState::Transient& t) { t.testResult = "\u274c old"; });
        window.close();
    }
    SettingsWindow again(f.windowServices());
    EXPECT_EQ(again.pages()->currentWidget(), again.page(SettingsTab::updates));
    // A page is built when its tab is first shown. This window opened straight on the updates
    // page, so the language model page does not exist yet.
    EXPECT_FALSE(again.page(SettingsTab::languageModel));
    EXPECT_FALSE(again.view().transient().testResult);
}

// A change the settings file does not take (a full disk, or another failure) is told above the
// page in one sentence, whichever control made it, also one that writes past the window's own
// state; the control and the file keep what was stored, and the line goes with the next write
// that is saved.
TEST(SettingsWindow, AChangeTheFileDoesNotTakeIsToldAboveThePageAndChangesNothing) {
    struct Case {
        int error;
        const char* line;
    };
    for (const Case& c : {Case{ENOSPC, "The disk is full: your last change to the settings was not saved."},
                          Case{EIO, "The settings file could not be written: your last change was not saved."}}) {
        SCOPED_TRACE(c.line);
        WindowFixture f;
        // Stored while writing still works. It gives the file the content that has to survive the
        // refusal, and it makes sure there is a file to read for `before`.
        f.settings.set(K::provider, "ollama");
        f.settings.set(K::ollamaModel, "kept");
        const auto file = f.folder / "settings.json";
        SettingsWindow window(f.windowServices());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* images = window.findChild<QCheckBox*>("sendImageToLLM");
        auto* context = window.findChild<QLineEdit*>("settings-context-window");
        ASSERT_TRUE(images && context);
        // The box is usable because the provider is ollama; with a provider that takes no images a
        // click would do nothing and the test would say nothing about saving.
        ASSERT_TRUE(images->isEnabled());
        ASSERT_FALSE(images->isChecked());
        const std::string before = *platform::AtomicFile::read(file);
        // Runs what a click left in the shared executor and in Qt's queue, so the widgets are
        // looked at only after they have caught up with the store.
        const auto delivered = [] {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        };

        f.refusedWith = c.error;
        images->click();
        delivered();
        EXPECT_TRUE(window.notSaved()->isVisible());
        EXPECT_EQ(window.notSaved()->text(), QString::fromUtf8(c.line));
        // The click had ticked the box; after the refusal it has to be taken back to the stored
        // value.
        EXPECT_FALSE(images->isChecked()) << "the box shows what is not stored";
        EXPECT_FALSE(f.settings.persisted(K::sendImageToLLM));
        // Compared as whole text, so a partly written or emptied file would be noticed as well as
        // a changed value.
        EXPECT_EQ(*platform::AtomicFile::read(file), before);

        f.refusedWith = 0;
        // The box went back to unticked, so the same click again means "on". Had it stayed ticked,
        // this click would store false.
        images->click();
        delivered();
        EXPECT_FALSE(window.notSaved()->isVisible()) << "room again";
        EXPECT_EQ(f.settings.persisted(K::sendImageToLLM), nlohmann::json(true));

        // A field the page writes to the store itself.
        f.refusedWith = c.error;
        // Focus and selection come first so that the typed number replaces whatever the field
        // holds; Return then ends the editing, which is what makes the page write.
        context->setFocus();
        context->selectAll();
        QTest::keyClicks(context, "16384");
        QTest::keyClick(context, Qt::Key_Return);
        delivered();
        EXPECT_TRUE(window.notSaved()->isVisible());
        EXPECT_EQ(window.notSaved()->text(), QString::fromUtf8(c.line));
        EXPECT_FALSE(f.settings.persisted(ContextLengthService::overrideKey(LLMProvider::ollama)));
        f.refusedWith = 0;
        // Read from the disk and not from the store: the refused number must have cost neither the
        // model name set at the start nor the tick saved in between.
        const auto stored = nlohmann::json::parse(*platform::AtomicFile::read(file));
        EXPECT_EQ(stored.value("ollamaModel", ""), "kept");
        EXPECT_EQ(stored.value("sendImageToLLM", false), true);
    }
}

TEST(SettingsWindow, CloseHooksRunWhenTheWindowCloses) {
    WindowFixture f;
    int ran = 0;
    // A hook is registered by the page's factory, so the tab has to be selected before closing; a
    // page that was never built has none to run.
    f.pages.add(SettingsTab::prompt, [&ran](SettingsPageContext& context) -> QWidget* {
        context.onClose([&ran] { ++ran; });
        return new QWidget;
    });
    SettingsWindow window(f.windowServices());
    f.state->setSelectedTab(SettingsTab::prompt);
    window.show();
    window.close();
    // Checked while the window object still exists, so the count comes from close() and not from
    // the destructor.
    EXPECT_EQ(ran, 1);
}

// The filter ignores case and keeps spaces: "QWEN" finds "qwen2.5" and "Qwen-Max", and a single
// space finds only "my model". A click on a row picks it and closes the sheet, while Done and
// Return close it without a pick.
TEST(ModelPickerSheet, SearchPickAndDone) {
    std::vector<std::string> picked;
    auto make = [&picked] {
        return std::make_unique<ModelPickerSheet>(std::vector<std::string>{"Llama3", "my model", "qwen2.5", "Qwen-Max"},
                                                  "qwen2.5",
                                                  [&picked](const std::string& id) { picked.push_back(id); });
    };
    auto sheet = make();
    EXPECT_EQ(sheet->size(), QSize(420, 480));
    EXPECT_EQ(sheet->search()->placeholderText(), QStringLiteral("Search \u2026"));
    auto& model = sheet->model();
    EXPECT_TRUE(model.data(model.index(2), Qt::DecorationRole).isValid());  // "qwen2.5" is current
    EXPECT_FALSE(model.data(model.index(3), Qt::DecorationRole).isValid());
    QTest::keyClicks(sheet->search(), "QWEN");
    EXPECT_EQ(model.filtered(), (std::vector<std::string>{"qwen2.5", "Qwen-Max"}));
    // Typed keys are added to the text already there, so the field is emptied before the next
    // search.
    sheet->search()->clear();
    QTest::keyClicks(sheet->search(), " ");
    EXPECT_EQ(model.filtered(), (std::vector<std::string>{"my model"}));

    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    // Rows are those of the filtered list. The space is still in the search field, so row 0 is "my
    // model" and not "Llama3".
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                      sheet->list()->visualRect(model.index(0)).center());
    EXPECT_EQ(picked, (std::vector<std::string>{"my model"}));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());

    for (const char* how : {"Done", "Return"}) {
        SCOPED_TRACE(how);
        // The first sheet left a pick in the list, which the sheets made here share, so it is
        // emptied before each way of closing is tried.
        picked.clear();
        auto other = make();
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
        if (std::string(how) == "Done")
            other->done()->click();
        else
            QTest::keyClick(other->search(), Qt::Key_Return);
        EXPECT_FALSE(other->isVisible());
        EXPECT_TRUE(picked.empty());
    }
}

TEST(UpdatesPage, VersionLastCheckAndTheTranslationNote) {
    SettingsUiFixture f;
    MainExecutor main;
    InlineExecutor pool;
    // Two updaters that report the same version and share one folder, so the cases below differ by
    // setup, language and support address.
    UpdaterService notSetUp({"", "", "1.2", "34"}, {f.settings, f.log, main, pool, f.folder / "Updates"});
    UpdaterService setUp({"https://example.org/feed.xml", "AAAA", "1.2", "34"},
                         {f.settings, f.log, main, pool, f.folder / "Updates"});
    struct Case {
        const char* name;
        UpdaterService* updater;
        AppLanguage language;
        const char* support;
        bool enabled;
        std::optional<QString> note;
    };
    // The text stops before its full stop because the ending varies: a support address adds " at",
    // the address and a full stop; without one the full stop follows directly.
    const QString note = QStringLiteral(
        "This translation was created using AI tools and may contain inaccuracies. Native support is available in "
        "English and German");
    const Case cases[] = {
        {"not set up, English", &notSetUp, AppLanguage::en, "", false, std::nullopt},
        {"set up, German", &setUp, AppLanguage::de, "help@example.org", true, std::nullopt},
        {"French with an address", &setUp, AppLanguage::fr, "help@example.org", true,
         note + QStringLiteral(" at help@example.org.")},
        {"Japanese without one", &setUp, AppLanguage::ja, "", true, note + QStringLiteral(".")},
        {"no updater", nullptr, AppLanguage::en, "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.settings.set(K::supportEmailAddress, c.support);
        const AppLanguage language = c.language;
        // The language comes from a function handed to the page, so each case can choose one
        // without changing the application's own.
        UpdatesPage page(f.settings, c.updater, [language] { return language; });
        page.resize(700, 400);
        // A child of a hidden page never counts as visible, so without this the check on the
        // translation section would fail for French and Japanese.
        page.show();
        EXPECT_EQ(page.findChild<QLabel*>("update-last-checked")->text(), QStringLiteral("Never checked"));
        if (c.updater) {
            EXPECT_EQ(page.findChild<QLabel*>("update-version")->text(), QStringLiteral("Version 1.2 (34)"));
        }
        // The button needs an updater that is set up: it is off for the one that is not and also
        // when the page has no updater.
        EXPECT_EQ(page.findChild<QPushButton*>("settings-check-updates")->isEnabled(), c.enabled);
        auto* section = page.findChild<QWidget*>("translation-section");
        EXPECT_EQ(section->isVisible(), c.note.has_value());
        if (c.note) {
            EXPECT_EQ(page.findChild<QLabel*>("translation-note")->text(), *c.note);
        }
        // The note is the last section.
        auto* column = qobject_cast<QVBoxLayout*>(page.layout());
        // One more layout item follows the sections, so the last section is the last item but one:
        // with five items, index 3.
        EXPECT_EQ(column->itemAt(column->count() - 2)->widget(), section);
    }
}

// Follows one live page through several providers: rows appear and vanish with the provider in the
// view, with no settle() in between, so the page has to react within the call that changes the
// value.
TEST(LanguageModelPageWidget, RowsAndTheTestResult) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "appleIntelligence");
    SettingsWindowState state(f.settings, f.main);
    SettingsViewState view(f.settings);
    LanguageModelPage page(view, state, f.services());
    page.resize(800, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Gives false for a missing widget as well as for a hidden one, so the page is free either to
    // leave a row out or to hide it.
    auto visible = [&page](const char* name) {
        auto* w = page.findChild<QWidget*>(name);
        return w && w->isVisible();
    };
    EXPECT_TRUE(visible("on-device-status"));
    EXPECT_FALSE(visible("extra-parameters-section"));
    // The on-device provider switches off both image options and shows a warning; the boxes stay
    // on the page but cannot be ticked.
    EXPECT_FALSE(page.findChild<QCheckBox*>("sendImageToLLM")->isEnabled());
    EXPECT_FALSE(page.findChild<QCheckBox*>("settings-refine-ocr")->isEnabled());
    EXPECT_TRUE(visible("images-warning"));
    EXPECT_FALSE(visible("check-pending"));
    EXPECT_FALSE(visible("testResult"));

    struct Case {
        const char* provider;
        bool url;
        bool key;
    };
    // Address and key vary separately: lmstudio shows both, ollama only the address, openai only
    // the key. The model name and the extra parameters are there for all three.
    for (const Case& c : {Case{"lmstudio", true, true}, Case{"ollama", true, false}, Case{"openai", false, true}}) {
        SCOPED_TRACE(c.provider);
        view.setText(K::provider, c.provider);
        EXPECT_EQ(visible("server-url"), c.url);
        EXPECT_EQ(visible("apiKey"), c.key);
        EXPECT_TRUE(visible("model-name"));
        EXPECT_TRUE(visible("extra-parameters-section"));
        EXPECT_FALSE(visible("on-device-status"));
    }
    // Typing a model marks the test pending.
    auto* model = page.findChild<QLineEdit*>("model-name");
    // The loop ended on openai, whose default model is "gpt-5". The typed "x" is added to it, so
    // "gpt-5x" is stored under that provider's key, without Return being pressed.
    QTest::keyClicks(model, "x");
    EXPECT_EQ(f.settings.object(K::openaiModel), nlohmann::json("gpt-5x"));
    EXPECT_TRUE(visible("check-pending"));
    // A long result shows at most two lines.
    view.update([](SettingsViewState::Transient& t) {
        // Cleared so that the result stands by itself, without the pending notice the typing above
        // brought up.
        t.connectionCheckPending = false;
        t.testResult = "\u274c " + std::string(2000, 'w') + " end";
    });
    auto* result = page.findChild<QLabel*>("testResult");
    EXPECT_TRUE(result->isVisible());
    // The 2000 letters form one word with no place to break, the hardest text to keep to two
    // lines: a label that simply grew with its text would go past the limit.
    EXPECT_LE(result->height(), result->fontMetrics().lineSpacing() * 2);
    EXPECT_EQ(result->textInteractionFlags() & Qt::TextSelectableByMouse, Qt::TextSelectableByMouse);
    // An unusable text turns the editor's border red and shows the message.
    page.findChild<QWidget*>("extraParams")->setFocus();
    // The text is valid JSON but an array, not an object with named parameters. It therefore
    // counts as unusable and the error takes the preview's place.
    view.setText(K::openaiExtraParams, "[1]");
    EXPECT_TRUE(visible("extra-params-error"));
    EXPECT_FALSE(visible("extra-params-preview"));
}

}  // namespace

namespace {

// The form's rows stand in one line whatever the provider shows: labels at one left edge, fields
// at another, also where a label is wider than the others; a row a settings link can highlight
// sits where the others do.
TEST(LanguageModelPageWidget, EveryRowOfTheFormStandsInLineWithTheOthers) {
    // Two font sizes and five providers make ten pages. The size matters because it changes how
    // wide the labels are, and with them where the fields begin.
    for (const int pixels : {13, 17})
        for (const char* provider : {"lmstudio", "ollama", "openai", "openrouter", "anthropic"}) {
            SCOPED_TRACE(provider);
            SCOPED_TRACE(pixels);
            SettingsUiFixture f;
            f.settings.set(K::provider, std::string(provider));
            SettingsWindowState state(f.settings, f.main);
            SettingsViewState view(f.settings);
            QWidget window;
            QFont font = window.font();
            font.setPixelSize(pixels);
            // Set on the parent before the page is made, so the page is built and measured with
            // this font from the start.
            window.setFont(font);
            auto* page = new LanguageModelPage(view, state, f.services(), &window);
            window.resize(800, 1400);
            page->resize(800, 1400);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QApplication::processEvents();
            std::map<std::string, std::pair<int, int>> edges;  // field → label's and field's left edge
            for (const char* name : {"llm-source", "server-url", "apiKey", "model-name", "settings-context-window"}) {
                auto* field = page->findChild<QWidget*>(name);
                ASSERT_TRUE(field) << name;
                // Which rows are shown depends on the provider; a hidden field has no position
                // worth comparing.
                if (!field->isVisible()) continue;
                QLabel* label = nullptr;
                // The label is found through its buddy, the field it names. A visible field
                // without such a label therefore fails here, even if some text stands beside it.
                for (auto* each : page->findChildren<QLabel*>())
                    if (each->buddy() == field) label = each;
                ASSERT_TRUE(label) << name << " has no label";
                // Both positions are taken relative to the page. A field inside a frame has its
                // own parent, so its plain x() could not be compared with that of the other rows.
                edges[name] = {label->mapTo(page, QPoint(0, 0)).x(), field->mapTo(page, QPoint(0, 0)).x()};
            }
            // Guards against an empty comparison: with only one visible row the loop below would
            // pass whatever the layout was.
            ASSERT_GE(edges.size(), 3u);
            const auto first = edges.at("llm-source");
            for (const auto& [name, edge] : edges) {
                EXPECT_EQ(edge.first, first.first) << name << "'s label";
                EXPECT_EQ(edge.second, first.second) << name << "'s field";
            }
        }
}

// Once typing ends the context window's field shows what is in force: a text that gave no
// usable number leaves it empty under its prompt "automatic", never showing a number not used,
// and one line under it says why the typed value is not in force.
TEST(LanguageModelPageWidget, TheContextWindowShowsWhatIsInForceOnceTypingEnds) {
    SettingsUiFixture f;
    f.settings.set(K::provider, "ollama");
    SettingsWindowState state(f.settings, f.main);
    SettingsViewState view(f.settings);
    LanguageModelPage page(view, state, f.services());
    page.resize(800, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* field = page.findChild<QLineEdit*>("settings-context-window");
    ASSERT_TRUE(field);
    auto* note = page.findChild<QLabel*>("settings-context-window-note");
    ASSERT_TRUE(note);
    // The override is stored per provider, so the test asks for ollama's key, the provider set
    // above.
    const std::string key = ContextLengthService::overrideKey(LLMProvider::ollama);
    struct Case {
        const char* typed;
        const char* shown;
        std::optional<std::int64_t> stored;
        bool told;  // the line says the typed value is not in force
    };
    // Spaces inside a number and a word after it are accepted: "32 000" gives 32000, "4096 tokens"
    // gives 4096. The 20-digit number does not fit into 64 bits, "8k" is read neither as 8 nor as
    // 8000, and 0 is refused.
    for (const Case& c : {Case{"16384", "16384", 16384, false}, Case{"99999999999999999999", "", std::nullopt, true},
                          Case{"32 000", "32000", 32000, false}, Case{"8k", "", std::nullopt, true},
                          Case{"4096 tokens", "4096", 4096, false}, Case{"0", "", std::nullopt, true}}) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // The field must leave the text alone during typing; tidying "32 000" after each key would
        // move the cursor and spoil what follows.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "rewritten while typed";
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
        const auto stored = f.settings.persisted(key);
        // No stored value means automatic detection, so a refused text has to leave nothing
        // behind, not a 0 or the previous number.
        EXPECT_EQ(stored ? std::optional<std::int64_t>(stored->get<std::int64_t>()) : std::nullopt, c.stored);
        EXPECT_EQ(note->isVisible(), c.told);
        if (c.told) {
            // The note quotes the text as typed, because the field itself has been emptied by
            // then.
            EXPECT_EQ(note->text(), QString::fromUtf8("\u201c") + QString::fromUtf8(c.typed) +
                                        QString::fromUtf8("\u201d is no usable number of tokens, so the context "
                                                          "window is detected automatically."));
        }
    }
    EXPECT_EQ(field->placeholderText(), QStringLiteral("automatic"));
}

TEST(LanguageModelPageWidget, TheFetchedListOpensTheSheetAndAPickWritesTheModel) {
    SettingsUiFixture f;
    f.useServer("ollama");
    // The stub's names come unsorted, so the order expected in the sheet below has to be made on
    // this side.
    f.server.setReply(FakeChatServer::json(200, R"({"data":[{"id":"qwen2.5"},{"id":"Llama3"},{"id":"mistral"}]})"));
    SettingsWindowState state(f.settings, f.main);
    SettingsViewState view(f.settings);
    LanguageModelPage page(view, state, f.services());
    page.resize(800, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.findChild<QToolButton*>("fetchModels")->click();
    // The request itself ran inside the click, on the inline worker. Its result waits in the main
    // executor, and the sheet appears only once that is drained.
    f.settle();
    ModelPickerSheet* sheet = page.modelSheet();
    ASSERT_TRUE(sheet);
    // While the sheet is open the model name cannot be typed, so the field and the sheet never
    // compete for the same setting.
    EXPECT_FALSE(page.findChild<QLineEdit*>("model-name")->isEnabled());
    EXPECT_EQ(sheet->model().filtered(), (std::vector<std::string>{"Llama3", "mistral", "qwen2.5"}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Row 1 of the sorted list is "mistral", which was third in the reply; an unsorted sheet would
    // store "Llama3" here.
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                      sheet->list()->visualRect(sheet->model().index(1)).center());
    f.settle();
    EXPECT_EQ(f.settings.object(K::ollamaModel), nlohmann::json("mistral"));
    // The page gives up its sheet after the pick, so `sheet` must not be used from here on.
    EXPECT_FALSE(page.modelSheet());
    EXPECT_FALSE(view.transient().showModelSheet);
    EXPECT_TRUE(page.findChild<QLineEdit*>("model-name")->isEnabled());
    EXPECT_EQ(page.findChild<QLineEdit*>("model-name")->text(), QStringLiteral("mistral"));
}

// A fetch's outcome belongs to the server it asked: switching the source hides its failure,
// and a list that arrives after the switch opens no sheet for the other server.
TEST(LanguageModelPageWidget, AModelListOutcomeStaysWithTheProviderItWasFor) {
    SettingsUiFixture f;
    f.useServer("ollama");
    // The stub refuses the first fetch, which gives the page a failure to show and then to hide.
    f.server.setReply(FakeChatServer::json(401, "{}"));
    SettingsWindowState state(f.settings, f.main);
    SettingsViewState view(f.settings);
    LanguageModelPage page(view, state, f.services());
    page.resize(800, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* error = page.findChild<QLabel*>("modelLoadError");
    auto* source = page.findChild<QComboBox*>("llm-source");
    auto* fetch = page.findChild<QToolButton*>("fetchModels");
    ASSERT_TRUE(error && source && fetch);
    // Picks a source the way the menu does; what waits for the main thread is left waiting.
    auto choose = [&](const char* raw) {
        const int index = source->findData(QString::fromLatin1(raw));
        ASSERT_GE(index, 0) << raw;
        source->setCurrentIndex(index);
        // QComboBox emits activated() only for a choice made by the user; setCurrentIndex() alone
        // does not, so the signal is sent by hand to reach what the page does on a real choice.
        Q_EMIT source->activated(index);
    };

    fetch->click();
    f.settle();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Invalid API key (HTTP 401)."));
    // The failure belongs to ollama, so it has to disappear although nothing has been asked of
    // lmstudio.
    choose("lmstudio");
    f.settle();
    EXPECT_FALSE(error->isVisible());

    // The list comes in after the switch to another server.
    choose("ollama");
    // Finishes the switch back first, so that the only thing left waiting after the next click is
    // the outcome of that fetch.
    f.settle();
    f.server.setReply(FakeChatServer::json(200, R"({"data":[{"id":"qwen2.5"}]})"));
    const auto before = f.settings.object(K::lmstudioModel);
    // The list has already been received when click() returns, but it still waits in the main
    // executor. The switch comes before settle(), so the result arrives at a page that now shows
    // another provider.
    fetch->click();
    choose("lmstudio");
    f.settle();
    // The late list is dropped, but its arrival must still end the loading state; otherwise the
    // fetch button, checked below, would stay disabled.
    EXPECT_FALSE(view.transient().isLoadingModels);
    EXPECT_FALSE(page.modelSheet());
    EXPECT_FALSE(view.transient().showModelSheet);
    EXPECT_FALSE(error->isVisible());
    // The list held a model, but it was ollama's: the other provider's setting must be what it was
    // before the fetch.
    EXPECT_EQ(f.settings.object(K::lmstudioModel), before);
    EXPECT_TRUE(fetch->isEnabled());
}

}  // namespace

namespace {

// Opening the scene twice gives the same window; closing deletes it, and the next open builds
// another. The tab carries over through the fixture's state, the loading mark does not.
TEST(SettingsWindow, TheSceneKeepsOneWindowAndMakesANewOneAfterClosing) {
    WindowFixture f;
    SceneRegistry scenes;
    SettingsWindow::registerScene(scenes, f.windowServices());
    auto* first = qobject_cast<SettingsWindow*>(scenes.open("settings"));
    ASSERT_TRUE(first);
    EXPECT_EQ(scenes.open("settings"), first);
    EXPECT_EQ(scenes.windows("settings").size(), 1u);
    first->view().update([](SettingsViewState::Transient& t) { t.isLoadingModels = true; });
    f.state->setSelectedTab(SettingsTab::chat);
    // A QPointer turns null when its object is destroyed, so it can be tested after the deletion,
    // which `first` itself cannot.
    QPointer<QWidget> gone(first);
    first->close();
    // Closing leaves the deletion as a posted event that waits for an event loop. No loop runs
    // here, so this delivers such events by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone);
    auto* second = qobject_cast<SettingsWindow*>(scenes.open("settings"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pages()->currentWidget(), second->page(SettingsTab::chat));
    EXPECT_FALSE(second->view().transient().isLoadingModels);
    // The scene's window refers to the fixture's settings and state, so it is closed and deleted
    // here, before they go.
    second->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
