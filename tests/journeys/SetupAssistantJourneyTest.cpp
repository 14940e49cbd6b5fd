// The setup assistant opened again from the Help menu keeps the model that works: with LM
// Studio set up, Get Started shows the server's card marked and Continue keeps it; the window
// still answers with that model afterwards.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QAction>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace kelvane::journeys {
namespace {

// The model chip of the status line, as it names the model that answers.
QString statusModel(Journey& journey) {
    auto* chip = journey.visible(QStringLiteral("statusbar-model"));
    return chip ? chip->accessibleName() : QString();
}

TEST(Journeys, TheSetupAssistantOpenedAgainKeepsTheWorkingModel) {
    Journey journey("setup-assistant-again");
    journey.skipFirstRun();
    journey.run([&] {
        ASSERT_TRUE(journey.mainWindow());
        ASSERT_TRUE(Journey::waitFor([&] { return statusModel(journey).contains(QStringLiteral("LM Studio")); }))
            << "the status line names no model: " << statusModel(journey).toStdString();
        // Help ▸ Setup Assistant…, the menu bar's entry.
        auto* entry = journey.mainWindow()->findChild<QAction*>(QStringLiteral("setup-assistant"));
        ASSERT_TRUE(entry) << "the Help menu has no Setup Assistant entry";
        entry->trigger();
        journey.click(QStringLiteral("onboarding-get-started"));
        auto* server = journey.find(QStringLiteral("onboarding-choice-server"));
        ASSERT_TRUE(server) << "the model step shows no server card";
        journey.picture("model-step");
        EXPECT_EQ(server->accessibleDescription().toStdString(), "selected") << "the working server is not marked";
        auto* recommended = journey.visible(QStringLiteral("onboarding-model-download"));
        if (!recommended) recommended = journey.visible(QStringLiteral("onboarding-model-select"));
        ASSERT_TRUE(recommended) << "no card of the recommended model";
        EXPECT_NE(recommended->accessibleDescription().toStdString(), "selected") << "two cards are marked";

        // Continue with nothing chosen: the provider stays the one that works.
        journey.click(QStringLiteral("onboarding-continue"));
        ASSERT_TRUE(journey.find(QStringLiteral("onboarding-start-using")));
        EXPECT_EQ(SettingsStore::standard().string(SettingsKeys::provider).value_or(""), "lmstudio");
        // No sample stores this time: they would ask for a folder.
        if (auto* samples = qobject_cast<QCheckBox*>(journey.visible(QStringLiteral("onboarding-samples")));
            samples && samples->isChecked())
            journey.click(samples);
        journey.click(QStringLiteral("onboarding-start-using"));
        Journey::settle(500);
        journey.picture("after-the-assistant");
        const QString shown = statusModel(journey);
        EXPECT_FALSE(shown.contains(QStringLiteral("No model set up"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("LM Studio"))) << shown.toStdString();
    });
}

}  // namespace
}  // namespace kelvane::journeys
