// A journey through a store's settings tab, clicked through the window system: a tick box of a
// section that is built anew by its own click (the stores read along) stays where it was
// clicked, and the page does not scroll away under the pointer. As the store's figures arrive
// after the tab opens, the sections built anew show their content at once: no moment shows the
// page without them. And a store whose database refuses a change: the setting says so under
// its control in the store's settings and in its Requests tab, which go on showing what is
// stored.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/support/ProgramUnderTest.h"

#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QCursor>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

void openSettingsOf(Journey& journey, const QString& id) {
    journey.click(journey.find(QStringLiteral("sidebar-project-name-") + id));
    journey.click(QStringLiteral("kb-subtab-settings"));
}

// The widget named `name` once the page has stopped moving it (the folder's figures arrive a
// moment after the tab opens and push what is below them down): a user aims at what stands still.
QWidget* standingStill(Journey& journey, const QString& name) {
    QPoint seen(-1, -1);
    QWidget* found = nullptr;
    Journey::waitFor(
        [&] {
            QWidget* now = journey.visible(name);
            const QPoint at = now ? now->mapToGlobal(QPoint(0, 0)) : QPoint(-1, -1);
            if (now && at == seen) return (found = now) != nullptr;
            seen = at;
            Journey::settle(300);
            return false;
        },
        20000);
    if (!found) ADD_FAILURE() << name.toStdString() << " never stands still";
    return found;
}

TEST(Journeys, TickingAStoreToReadAlongKeepsThePageWhereItWas) {
    Journey journey("settings-tick-stays");
    journey.onXServer();
    journey.skipFirstRun();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path office = journey.home() / "Office";
        fs::create_directories(office);
        storeWithFiles(journey, journey.home() / "Rules", {{"rules.txt", "The house rules for every case."}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString rules = storeId(QStringLiteral("Rules"));
        ASSERT_FALSE(rules.isEmpty());
        openSettingsOf(journey, rules);
        journey.picture("rules-settings");
        journey.click(standingStill(journey, QStringLiteral("kb-can-be-parent")));
        journey.picture("offered");
        ASSERT_TRUE(Journey::waitFor([&] { return journey.visible(QStringLiteral("kb-parents-offer")); }))
            << "the store does not offer itself";

        journey.click(QStringLiteral("sidebar-new-project"));
        auto* nameField = journey.find<QLineEdit>(QStringLiteral("project-editor-name"));
        ASSERT_TRUE(nameField) << "the sidebar's New Knowledge Store opened no editor";
        nameField->selectAll();
        journey.type(nameField, QStringLiteral("Office"));
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, office](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(office.parent_path().string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, QString::fromStdString(office.filename().string()));
        });
        journey.click(QStringLiteral("project-editor-save"));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 20000)) << "the second store's page did not open";
        openSettingsOf(journey, storeId(QStringLiteral("Office")));

        const QString name = QStringLiteral("kb-parent-") + rules;
        QWidget* tick = standingStill(journey, name);
        ASSERT_TRUE(tick) << "no tick box for the store that offers itself";
        journey.click(tick);
        // The section is built anew once the choice is stored: the new tick box shows it.
        QCheckBox* ticked = nullptr;
        ASSERT_TRUE(Journey::waitFor([&] {
            return (ticked = qobject_cast<QCheckBox*>(journey.visible(name))) && ticked->isChecked();
        })) << "the tick did not take";
        Journey::settle(300);
        journey.picture("ticked");
        ticked = qobject_cast<QCheckBox*>(journey.visible(name));
        ASSERT_TRUE(ticked);
        const QPoint at = ticked->mapToGlobal(QPoint(0, 0));
        const QPoint pointer = QCursor::pos();
        EXPECT_TRUE(ticked->rect().contains(ticked->mapFromGlobal(pointer)))
            << "the tick box moved away from the pointer: its top left is at " << at.x() << "," << at.y()
            << ", the pointer at " << pointer.x() << "," << pointer.y();
    });
}

TEST(Journeys, TheStoreSettingsShowTheirSectionsAtEveryMomentAsTheFiguresArrive) {
    Journey journey("settings-sections-stay");
    journey.onXServer();
    journey.skipFirstRun();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Rules", {{"rules.txt", "The house rules for every case."}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString rules = storeId(QStringLiteral("Rules"));
        ASSERT_FALSE(rules.isEmpty());
        openSettingsOf(journey, rules);
        ASSERT_TRUE(journey.find(QStringLiteral("kb-folder-header"))) << "the settings show no folder section";
        // Every turn of the event loop for a while, as the page is painted: a turn without the
        // section is a frame in which the page is shorter and what is below it moves up and back.
        QElapsedTimer clock;
        clock.start();
        QStringList gone;
        // Watched until the folder's figures have arrived, and a while beyond.
        const auto figuresShown = [&] { return journey.visible(QStringLiteral("kb-folder-indexed")) != nullptr; };
        while ((clock.elapsed() < 3000 || !figuresShown()) && clock.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto* name : {"kb-folder-header", "kb-api-log"})
                if (!journey.visible(QString::fromLatin1(name)))
                    gone << QStringLiteral("%1 at %2 ms").arg(QString::fromLatin1(name)).arg(clock.elapsed());
        }
        ASSERT_TRUE(figuresShown()) << "the folder's figures never arrived";
        EXPECT_TRUE(gone.isEmpty()) << "sections missing for a moment: "
                                    << gone.join(QStringLiteral(", ")).toStdString();
        journey.picture("settings");
    });
}

// The text under a control that tells of its failed write; empty while there is none.
QString sentenceUnder(Journey& journey, const QString& name) {
    auto* label = qobject_cast<QLabel*>(journey.visible(name));
    return label ? label->text() : QString();
}

// A port of the loopback no one listens on, from the journeys' own range.
// A question to the store `store` through the local API, as another program asks it: its
// request is recorded in the store's Requests tab. Curl's exit code.
int askThroughTheAPI(std::uint16_t port, const std::string& key, const QString& store) {
    const QStringList curl{QStringLiteral("--silent"),
                           QStringLiteral("--max-time"),
                           QStringLiteral("60"),
                           QStringLiteral("-o"),
                           QStringLiteral("/dev/null"),
                           QStringLiteral("-H"),
                           QStringLiteral("x-api-key: ") + QString::fromStdString(key),
                           QStringLiteral("-H"),
                           QStringLiteral("Content-Type: application/json"),
                           QStringLiteral("--data"),
                           QStringLiteral(R"({"question":"What are the house rules?","project":"%1"})").arg(store),
                           QStringLiteral("http://127.0.0.1:%1/ask").arg(port)};
    // The server starts with the window; until it listens curl finds nobody there.
    return curlOnceListening(curl);
}

TEST(Journeys, ASettingTheDatabaseRefusesSaysSoUnderItsControlWhichShowsWhatIsStored) {
    Journey journey("settings-refused");
    journey.onXServer();
    journey.skipFirstRun();
    const std::uint16_t port = kelvane::testing::freePort();
    ASSERT_NE(port, 0) << "no free port";
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::apiServerEnabled, true);
    settings.set(SettingsKeys::apiServerPort, static_cast<int>(port));
    const std::string key = APIServer::generateAPIKey();
    ASSERT_TRUE(settings.setSecret(SettingsKeys::apiServerKey, key));
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Rules";
        fs::create_directories(folder);
        createStore(journey, QStringLiteral("Rules"), folder);
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Rules"));
        ASSERT_FALSE(id.isEmpty());
        // A question through the API gives the store its Requests tab.
        ASSERT_EQ(askThroughTheAPI(port, key, QStringLiteral("Rules")), 0) << "the API did not answer";
        openSettingsOf(journey, id);
        // The store's database takes no change of a store's record from now on, as a full disk.
        auto database = sql::Db::open(KnowledgeBaseStore::shared().dataFolder() / "KnowledgeBase.sqlite");
        const std::string refuse =
            "CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        database.exec(refuse);

        const struct {
            const char* box;
            const char* sentence;
        } ticks[] = {
            {"kb-api-log", "The recording of API requests could not be switched: "},
            {"kb-can-be-parent", "Whether other knowledge stores may read this one could not be saved: "},
        };
        std::map<std::string, bool> stored;
        for (const auto& tick : ticks) {
            SCOPED_TRACE(tick.box);
            const QString name = QString::fromLatin1(tick.box);
            auto* box = qobject_cast<QCheckBox*>(standingStill(journey, name));
            ASSERT_TRUE(box);
            stored[tick.box] = box->isChecked();
            journey.click(box);
            const QString error = name + QStringLiteral("-error-text");
            EXPECT_TRUE(Journey::waitFor([&] { return !sentenceUnder(journey, error).isEmpty(); }, 10000))
                << "the refused change says nothing";
            const QString sentence = sentenceUnder(journey, error);
            EXPECT_TRUE(sentence.startsWith(QString::fromLatin1(tick.sentence))) << sentence.toStdString();
            EXPECT_TRUE(sentence.contains(QStringLiteral("refused"))) << sentence.toStdString();
            box = qobject_cast<QCheckBox*>(journey.visible(name));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->isChecked(), stored[tick.box]) << "the tick box shows a value that is not stored";
            journey.picture(std::string("refused-") + tick.box);
        }
        // A typed text stays in its field with the sentence under it.
        auto* instructions = journey.find<QPlainTextEdit>(QStringLiteral("kb-instructions"));
        ASSERT_TRUE(instructions);
        journey.click(instructions);
        journey.type(instructions, QStringLiteral("About law"));
        const QString instructionsError = QStringLiteral("kb-instructions-error-text");
        EXPECT_TRUE(Journey::waitFor([&] { return !sentenceUnder(journey, instructionsError).isEmpty(); }, 10000))
            << "the refused instructions say nothing";
        EXPECT_TRUE(sentenceUnder(journey, instructionsError)
                        .startsWith(QStringLiteral("The instructions could not be saved: ")))
            << sentenceUnder(journey, instructionsError).toStdString();
        instructions = journey.find<QPlainTextEdit>(QStringLiteral("kb-instructions"));
        ASSERT_TRUE(instructions);
        EXPECT_EQ(instructions->toPlainText(), QStringLiteral("About law")) << "the typed text is lost";
        journey.picture("refused-instructions");

        // Away to Document Processing and back, the page built anew: the refused text is still the
        // draft, its reason under it.
        journey.click(QStringLiteral("mode-processing"));
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-instructions")); }, 10000));
        journey.click(QStringLiteral("mode-knowledge"));
        openSettingsOf(journey, id);
        instructions = journey.find<QPlainTextEdit>(QStringLiteral("kb-instructions"));
        ASSERT_TRUE(instructions);
        EXPECT_EQ(instructions->toPlainText(), QStringLiteral("About law")) << "the refused text went with the page";
        EXPECT_TRUE(Journey::waitFor([&] { return !sentenceUnder(journey, instructionsError).isEmpty(); }, 10000))
            << "the kept draft says nothing of its refusal";
        journey.picture("refused-instructions-kept");

        // The database takes changes again: the next one is saved, and the sentence goes.
        database.exec("DROP TRIGGER refuse;");
        for (const auto& tick : ticks) {
            SCOPED_TRACE(tick.box);
            const QString name = QString::fromLatin1(tick.box);
            journey.click(standingStill(journey, name));
            EXPECT_TRUE(Journey::waitFor(
                [&] {
                    auto* box = qobject_cast<QCheckBox*>(journey.visible(name));
                    return box && box->isChecked() != stored[tick.box] &&
                           sentenceUnder(journey, name + QStringLiteral("-error-text")).isEmpty();
                },
                10000))
                << "the change was not taken, or its sentence stayed";
        }
        instructions = journey.find<QPlainTextEdit>(QStringLiteral("kb-instructions"));
        ASSERT_TRUE(instructions);
        journey.click(instructions);
        journey.key(instructions, Qt::Key_End, Qt::ControlModifier);
        journey.type(instructions, QStringLiteral("."));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const auto record = KnowledgeBaseStore::shared().project(id.toStdString());
                return record && record->customPrompt == std::optional<std::string>("About law.") &&
                       sentenceUnder(journey, instructionsError).isEmpty();
            },
            10000))
            << "the instructions were not saved, or their sentence stayed";
        journey.picture("saved");

        // The Requests tab's switch, refused the same way (its row counts the one request).
        database.exec(refuse);
        ASSERT_TRUE(Journey::waitFor(
            [&] { return clickStoreRow(journey, QStringLiteral("Rules"), QStringLiteral("Requests   1")); }, 20000))
            << "the store has no Requests row";
        auto* recording = journey.find<QLabel>(QStringLiteral("api-requests-recording"));
        ASSERT_TRUE(recording);
        EXPECT_EQ(recording->text().toStdString(), "Recording off") << "the tab does not show what the settings stored";
        const QString requestsError = QStringLiteral("api-requests-recording-error-text");
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            journey.click(QStringLiteral("api-requests-toggle"));
            EXPECT_TRUE(Journey::waitFor([&] { return !sentenceUnder(journey, requestsError).isEmpty(); }, 10000))
                << "the Requests tab's refused switch says nothing";
            const QString sentence = sentenceUnder(journey, requestsError);
            EXPECT_TRUE(sentence.startsWith(QStringLiteral("The recording of API requests could not be switched: ")) &&
                        sentence.contains(QStringLiteral("refused")))
                << sentence.toStdString();
            Journey::settle(300);
            EXPECT_EQ(recording->text().toStdString(), "Recording off") << "the tab shows a switch that is not stored";
        }
        journey.picture("refused-requests");

        database.exec("DROP TRIGGER refuse;");
        journey.click(QStringLiteral("api-requests-toggle"));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return recording->text() == QStringLiteral("Recording on") &&
                       sentenceUnder(journey, requestsError).isEmpty();
            },
            10000))
            << "the Requests tab's switch was not taken, or its sentence stayed";
        journey.picture("switched-requests");
        openSettingsOf(journey, id);
        auto* logged = qobject_cast<QCheckBox*>(standingStill(journey, QStringLiteral("kb-api-log")));
        ASSERT_TRUE(logged);
        EXPECT_TRUE(logged->isChecked()) << "the settings do not show the switch of the Requests tab";
    });
}

}  // namespace
}  // namespace kelvane::journeys
