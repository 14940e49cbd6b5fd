#include "Kelvane/chat/ui/CustomCommandsEditor.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/chat/ui/CustomCommandsModel.h"
#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/answers/ChatBefehle.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

// A real store on a fresh folder; the store work and the delays run when the test drains.
struct Fixture {
    TempHome home;
    std::unique_ptr<KnowledgeBaseStore> store = std::make_unique<KnowledgeBaseStore>(home.path() / "db");
    MainExecutor executor;
    MainExecutor::Clock::time_point now{};
    NotificationCenter notifications;
    std::vector<std::optional<std::string>> posted;

    Fixture() {
        executor.useClock([this] { return now; });
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(vaultB, kelvane::testing::storeName("B"));
        store->encryptProjectData(vaultB, VaultKeyBundle{}, kelvane::testing::testKey());
        notifications.observe(customCommandsChanged, [this](const auto& object) { posted.push_back(object); });
    }
    std::unique_ptr<CustomCommandsModel> model(std::optional<std::string> projectId) {
        return std::make_unique<CustomCommandsModel>(std::move(projectId), true, *store, notifications, executor,
                                                     executor);
    }
    void drain() {
        // The notification centre delivers on the shared main executor.
        for (int i = 0; i < 4; ++i) {
            executor.drain();
            MainExecutor::shared().drain();
        }
    }
    void advance(std::chrono::milliseconds by) {
        now += by;
        drain();
    }
    std::vector<std::string> stored(const std::optional<std::string>& projectId) {
        std::vector<std::string> names;
        for (const auto& c : store->listCustomCommands(projectId))
            if (c.projectId == projectId) names.push_back(c.name + ":" + c.prompt);
        return names;
    }
};

std::vector<std::string> names(const CustomCommandsModel& model) {
    std::vector<std::string> result;
    for (const auto& c : model.commands()) result.push_back(c.name);
    return result;
}

TEST(CustomCommandsModelTest, EachEditorShowsOnlyItsOwnScope) {
    Fixture f;
    f.store->saveCustomCommand({"g1", std::nullopt, "global", "p", {}});
    f.store->saveCustomCommand({"a1", storeA, "own", "p", {}});
    auto global = f.model(std::nullopt);
    auto own = f.model(storeA);
    EXPECT_FALSE(global->loaded());
    EXPECT_TRUE(global->missingExamples().empty());  // not before the first load
    global->load();
    own->load();
    f.drain();
    EXPECT_TRUE(global->loaded());
    EXPECT_EQ(names(*global), std::vector<std::string>{"global"});
    EXPECT_EQ(names(*own), std::vector<std::string>{"own"});
    EXPECT_EQ(global->missingExamples().size(), 3u);
    EXPECT_EQ(global->ueberschrift(), "Quick commands (all knowledge stores)");
    EXPECT_EQ(own->ueberschrift(), "Quick commands of this knowledge store");
    EXPECT_TRUE(own->erklaerung().endsWith("/compact condenses the conversation."));
    CustomCommandsModel plain(std::nullopt, false, *f.store, f.notifications, f.executor, f.executor);
    EXPECT_EQ(plain.ueberschrift(), "Quick Commands");
    EXPECT_TRUE(plain.erklaerung().endsWith("the instruction itself is the question."));
}

TEST(CustomCommandsModelTest, DefaultNames) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        const char* next;
    };
    const Case cases[] = {
        {"none", {}, "befehl"},
        {"befehl", {"befehl"}, "befehl2"},
        {"befehl and befehl2", {"befehl", "befehl2"}, "befehl3"},
        {"only befehl2", {"befehl2"}, "befehl"},
        {"a gap", {"befehl", "befehl3"}, "befehl2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        int i = 0;
        for (const auto& name : c.present)
            f.store->saveCustomCommand({"c" + std::to_string(i++), storeA, name, "", {}});
        auto model = f.model(storeA);
        model->load();
        f.drain();
        EXPECT_EQ(model->uniqueName("befehl"), c.next);
    }
}

TEST(CustomCommandsModelTest, AddingTwiceSavesBefehlAndBefehl2AndNotifies) {
    Fixture f;
    auto model = f.model(storeA);
    model->load();
    f.drain();
    model->add();
    model->add();
    EXPECT_EQ(names(*model), (std::vector<std::string>{"befehl", "befehl2"}));  // shown before the store is written
    f.drain();
    EXPECT_EQ(f.stored(storeA), (std::vector<std::string>{"befehl:", "befehl2:"}));
    EXPECT_EQ(f.posted, (std::vector<std::optional<std::string>>{storeA, storeA}));
    EXPECT_EQ(model->commands()[0].id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(model->commands()[0].id).toUpper().toStdString(), model->commands()[0].id);
}

TEST(CustomCommandsModelTest, ReturnNormalisesTheName) {
    struct Case {
        const char* typed;
        const char* saved;
    };
    const Case cases[] = {{"/My Cmd!", "mycmd"}, {"", "befehl2"}, {"!!!", "befehl2"}, {"translate", "translate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Fixture f;
        f.store->saveCustomCommand({"other", storeA, "befehl", "", {}});
        auto model = f.model(storeA);
        model->load();
        f.drain();
        model->add();  // befehl2
        f.drain();
        const std::string id = model->commands()[1].id;
        model->setName(id, c.typed);
        model->submit(id);
        EXPECT_EQ(model->commands()[1].name, c.saved);
        f.advance(std::chrono::milliseconds(600));
        EXPECT_EQ(f.stored(storeA), (std::vector<std::string>{"befehl:", std::string(c.saved) + ":"}));
    }
}

TEST(CustomCommandsModelTest, KeystrokesUnderThePauseWriteOnceWithTheFinalText) {
    Fixture f;
    auto model = f.model(std::nullopt);
    model->load();
    f.drain();
    model->add();
    f.drain();
    f.posted.clear();
    const std::string id = model->commands()[0].id;
    for (const char* text : {"S", "Su", "Sum"}) {
        model->setPrompt(id, text);
        f.advance(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(f.posted.empty());
    EXPECT_EQ(f.stored(std::nullopt), std::vector<std::string>{"befehl:"});
    f.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(f.stored(std::nullopt), std::vector<std::string>{"befehl:Sum"});
    EXPECT_EQ(f.posted, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(CustomCommandsModelTest, DeletingWithinThePauseWritesNothingBack) {
    Fixture f;
    auto model = f.model(storeA);
    model->load();
    f.drain();
    model->add();
    f.drain();
    const std::string id = model->commands()[0].id;
    model->setPrompt(id, "edited");
    f.advance(std::chrono::milliseconds(300));
    model->remove(id);
    f.advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(f.stored(storeA).empty());
    EXPECT_TRUE(model->commands().empty());
}

// What was typed in the pause is kept when the editor closes within it, and when the program
// quits within it: the held quit ends the process without waiting for the pause.
TEST(CustomCommandsModelTest, TextTypedInThePauseIsStoredWhenTheEditorClosesOrTheProgramQuits) {
    Fixture f;
    auto model = f.model(storeA);
    model->load();
    f.drain();
    model->add();
    f.drain();
    const std::string id = model->commands()[0].id;
    model->setPrompt(id, "closed early");
    f.advance(std::chrono::milliseconds(300));
    model.reset();
    f.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(f.stored(storeA), std::vector<std::string>{"befehl:closed early"});

    model = f.model(storeA);
    model->load();
    f.drain();
    model->setPrompt(id, "quit early");
    f.advance(std::chrono::milliseconds(100));
    SavesAtQuit::saveAll();
    f.drain();
    EXPECT_FALSE(SavesAtQuit::anyBusy());
    EXPECT_EQ(f.stored(storeA), std::vector<std::string>{"befehl:quit early"});
    // Deleted in the pause and closed: nothing comes back.
    model->setPrompt(id, "gone");
    model->remove(id);
    model.reset();
    f.advance(std::chrono::milliseconds(700));
    EXPECT_TRUE(f.stored(storeA).empty());
}

// The shared pool's workers may finish writes in any order; this worker runs the tasks it
// holds last first, the order that loses the user's latest write.
struct LastFirst final : Executor {
    std::vector<Task> held;
    void post(Task task) override { held.push_back(std::move(task)); }
    void run() {
        while (!held.empty()) {
            Task task = std::move(held.back());
            held.pop_back();
            task();
        }
    }
};

TEST(CustomCommandsModelTest, WritesLandInTheOrderTheUserMadeThemOnAnyWorker) {
    struct Case {
        const char* what;
        std::function<void(CustomCommandsModel&, const std::string& id)> edit;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"deleted right after it was added", [](CustomCommandsModel& m, const std::string& id) { m.remove(id); }, {}},
        {"named twice with Return",
         [](CustomCommandsModel& m, const std::string& id) {
             m.setName(id, "first");
             m.submit(id);
             m.setName(id, "second");
             m.submit(id);
         },
         {"second:"}},
        {"deleted right after Return",
         [](CustomCommandsModel& m, const std::string& id) {
             m.setPrompt(id, "kept?");
             m.submit(id);
             m.remove(id);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        LastFirst worker;
        auto model = std::make_unique<CustomCommandsModel>(storeA, true, *f.store, f.notifications, worker, f.executor);
        model->load();
        worker.run();
        f.drain();
        model->add();
        c.edit(*model, model->commands().front().id);
        worker.run();
        f.drain();
        EXPECT_EQ(f.stored(storeA), c.stored);
        // The pause's save, where one is due, writes the same.
        f.advance(std::chrono::milliseconds(600));
        worker.run();
        f.drain();
        EXPECT_EQ(f.stored(storeA), c.stored);
    }
}

TEST(CustomCommandsModelTest, ExamplesDisappearWhenAddedAndComeBackWhenDeleted) {
    Fixture f;
    auto model = f.model(storeA);
    model->load();
    f.drain();
    model->addExample("summary");
    ASSERT_EQ(model->commands().size(), 1u);
    EXPECT_EQ(model->commands()[0].prompt,
              "Summarize the relevant documents in five bullet points. Name the source for each point.");
    auto missing = model->missingExamples();
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].name, "deadlines");
    model->remove(model->commands()[0].id);
    EXPECT_EQ(model->missingExamples().size(), 3u);
}

TEST(CustomCommandsModelTest, AFailedWriteKeepsTheTextAndShowsTheStoresSentence) {
    Fixture f;
    auto model = f.model(vaultB);
    model->load();
    f.drain();
    f.store->setVaultKey(std::nullopt, vaultB);
    model->add();
    f.drain();
    ASSERT_TRUE(model->writeError());
    EXPECT_EQ(*model->writeError(), "This vault is locked.");
    EXPECT_EQ(names(*model), std::vector<std::string>{"befehl"});
    EXPECT_EQ(f.posted, (std::vector<std::optional<std::string>>{vaultB}));  // still posted

    f.store->setVaultKey(kelvane::testing::testKey(), vaultB);
    model->setPrompt(model->commands()[0].id, "again");
    f.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(model->writeError());
    EXPECT_EQ(f.stored(vaultB), std::vector<std::string>{"befehl:again"});
}

TEST(CustomCommandsEditorTest, ShowsTheScopeAndForwardsEdits) {
    Fixture f;
    auto model = f.model(storeA);
    CustomCommandsEditor editor(*model);
    editor.show();
    EXPECT_TRUE(editor.findChild<QLabel*>("commands-empty")->isHidden());  // not before the load
    EXPECT_TRUE(editor.findChild<QWidget*>("commands-examples")->isHidden());
    f.drain();
    EXPECT_FALSE(editor.findChild<QLabel*>("commands-empty")->isHidden());
    EXPECT_EQ(editor.findChild<QLabel*>("commands-empty")->text(), "No quick commands yet.");
    for (const char* name : {"summary", "deadlines", "reply"})
        EXPECT_NE(editor.findChild<QPushButton*>(QString("commands-example-") + name), nullptr) << name;

    editor.findChild<QPushButton*>("commands-example-summary")->click();
    f.drain();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.findChild<QPushButton*>("commands-example-summary"), nullptr);
    EXPECT_TRUE(editor.findChild<QLabel*>("commands-empty")->isHidden());

    editor.findChild<QPushButton*>("commands-add")->click();
    f.drain();
    const QString id = QString::fromStdString(model->commands()[1].id);
    auto* name = editor.findChild<QLineEdit*>("commands-name-" + id);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "befehl");
    name->selectAll();
    QTest::keyClicks(name, "/My Cmd!");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(name->text(), "mycmd");
    auto* prompt = editor.findChild<QPlainTextEdit*>("commands-prompt-" + id);
    QTest::keyClicks(prompt, "Do it");
    QTest::keyClick(prompt, Qt::Key_Return);  // saves at once, no new line
    f.drain();
    EXPECT_EQ(prompt->toPlainText(), "Do it");
    f.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(f.stored(storeA).front(), "mycmd:Do it");  // the store lists by name

    editor.findChild<QToolButton*>("commands-delete-" + id)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(editor.findChild<QLineEdit*>("commands-name-" + id), nullptr);
    f.drain();
    EXPECT_EQ(f.stored(storeA).size(), 1u);
}

TEST(CustomCommandsEditorTest, ALockedVaultShowsItsSentence) {
    Fixture f;
    auto model = f.model(vaultB);
    CustomCommandsEditor editor(*model);
    f.drain();
    f.store->setVaultKey(std::nullopt, vaultB);
    editor.findChild<QPushButton*>("commands-add")->click();
    f.drain();
    auto* error = editor.findChild<QLabel*>("commands-error");
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), "This vault is locked.");
}

}  // namespace
