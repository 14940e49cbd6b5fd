// A journey through a store's settings tab, clicked through the window system: a tick box of a
// section that is built anew by its own click (the stores read along) stays where it was
// clicked, and the page does not scroll away under the pointer. As the store's figures arrive
// after the tab opens, the sections built anew show their content at once: no moment shows the
// page without them.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QCursor>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace kelvane::journeys
