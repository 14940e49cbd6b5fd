// The setup assistant opened again from the Help menu keeps the model that works: with LM
// Studio set up, Get Started shows the server's card marked and Continue keeps it; the window
// still answers with that model afterwards.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/onboarding/ui/OnboardingViewModel.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "Kelvane/models/CuratedMLXModel.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kelvane::journeys {
namespace {

// The model chip of the status line, as it names the model that answers.
QString statusModel(Journey& journey) {
    auto* chip = journey.visible(QStringLiteral("statusbar-model"));
    return chip ? chip->accessibleName() : QString();
}

TEST(Journeys, TheSetupAssistantOpenedAgainStartsOverAndSkippingKeepsTheWorkingModel) {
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
        journey.picture("model-step");
        // A new assistant starts over on its marked card, whatever provider is stored.
        auto* recommended = journey.visible(QStringLiteral("onboarding-model-download"));
        if (!recommended) recommended = journey.visible(QStringLiteral("onboarding-model-select"));
        ASSERT_TRUE(recommended) << "no card of the recommended model";
        EXPECT_EQ(recommended->accessibleDescription().toStdString(), "selected");
        // "More options", which holds the server card, stays folded.
        auto* server = journey.visible(QStringLiteral("onboarding-choice-server"));
        EXPECT_FALSE(server && server->accessibleDescription() == QStringLiteral("selected"))
            << "the stored server is marked";

        // Continue without a model: the provider stays the one that works.
        journey.click(QStringLiteral("onboarding-skip-model"));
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

// A first run that keeps the local model the assistant shows marked, with nothing downloaded:
// what is stored, the chat's refusal and the setting all name that model, not another one.
TEST(Journeys, ContinuingWithTheMarkedLocalModelNamesThatModelWhereverItIsSaid) {
    Journey journey("setup-assistant-local-model");
    auto& settings = SettingsStore::standard();
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    const QString card = QString::fromStdString(OnboardingViewModel::recommendedModel().displayName);
    journey.run([&] {
        ASSERT_TRUE(journey.find(QStringLiteral("onboarding-sheet"), 15000)) << "no assistant on the first run";
        journey.click(QStringLiteral("onboarding-get-started"));
        auto* recommended = journey.find(QStringLiteral("onboarding-model-download"));
        ASSERT_TRUE(recommended) << "no card of the recommended model";
        EXPECT_EQ(recommended->accessibleDescription().toStdString(), "selected");
        journey.picture("model-step");
        journey.click(QStringLiteral("onboarding-continue"));
        ASSERT_TRUE(journey.find(QStringLiteral("onboarding-start-using")));
        if (auto* samples = qobject_cast<QCheckBox*>(journey.visible(QStringLiteral("onboarding-samples")));
            samples && samples->isChecked())
            journey.click(samples);
        journey.click(QStringLiteral("onboarding-start-using"));
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("onboarding-sheet")); }, 5000));
        EXPECT_EQ(settings.string(SettingsKeys::provider).value_or(""), "localMLX");
        EXPECT_EQ(settings.string(SettingsKeys::mlxModelID).value_or(""), OnboardingViewModel::recommendedModel().id)
            << "the card showed marked is not the model stored";

        // The chat says which model it lacks: the one the card showed.
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        storeWithFiles(journey, journey.home() / "Office", {{"lease.txt", "The deposit is 900 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        journey.type(input, QStringLiteral("What is the deposit?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return chatTexts(journey).contains(QStringLiteral("not on this computer")); }, 60000))
            << chatTexts(journey).toStdString();
        journey.picture("refusal");
        EXPECT_TRUE(chatTexts(journey).contains(card))
            << "the refusal names another model: " << chatTexts(journey).toStdString();
        EXPECT_TRUE(statusModel(journey).contains(QStringLiteral("No model set up")))
            << statusModel(journey).toStdString();
    });
}

// A local model already in the shared model folder (fetched by the maker's other program, say)
// is named by the status line from the first start on, as it is the model that answers.
TEST(Journeys, ALocalModelAlreadyInTheSharedModelFolderIsNamedFromTheStart) {
    Journey journey("local-model-already-there");
    auto& settings = SettingsStore::standard();
    settings.set(SettingsKeys::hasCompletedOnboarding, true);
    settings.set(CrashReporter::askedKey, true);
    settings.set(SettingsKeys::crashReportsEnabled, false);
    const CuratedMLXModel& model = CuratedMLXModel::defaultText();
    const auto repo =
        ModelStorage::repoFolder(model.id, journey.home() / "data" / "oskadel-aimodels" / "huggingface" / "hub");
    ASSERT_TRUE(repo);
    const std::filesystem::path snapshot = *repo / "snapshots" / "main";
    std::filesystem::create_directories(snapshot);
    const auto file = kelvane::testing::tinyModelFile(kelvane::testing::tinyDecoder());
    std::filesystem::copy_file(file, snapshot / "model-Q4_K_M.gguf");
    std::filesystem::copy_file(file, snapshot / "mmproj-model.gguf");
    journey.run([&] {
        ASSERT_TRUE(journey.mainWindow());
        EXPECT_TRUE(Journey::waitFor([&] {
            return statusModel(journey).contains(QString::fromStdString(model.displayName));
        })) << "the status line says: "
            << statusModel(journey).toStdString();
        journey.picture("status-line");
    });
}

// The sample stores' folder question on a home without a "Documents" folder opens the home
// folder, not the folder the program was started in; cancelling it makes no samples.
TEST(Journeys, TheSamplesFolderQuestionOpensAtHomeWhenThereIsNoDocumentsFolder) {
    Journey journey("samples-folder-without-documents");
    journey.skipFirstRun();
    // A home of the user's own, without "Documents".
    const std::filesystem::path home = journey.home() / "someone";
    std::filesystem::create_directories(home);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    journey.run([&] {
        ASSERT_TRUE(journey.mainWindow());
        ASSERT_NE(QDir::current().canonicalPath(), QDir(QString::fromStdString(home.string())).canonicalPath());
        auto* entry = journey.mainWindow()->findChild<QAction*>(QStringLiteral("setup-assistant"));
        ASSERT_TRUE(entry) << "the Help menu has no Setup Assistant entry";
        entry->trigger();
        journey.click(QStringLiteral("onboarding-get-started"));
        journey.click(QStringLiteral("onboarding-continue"));
        auto* samples = journey.find<QCheckBox>(QStringLiteral("onboarding-samples"));
        ASSERT_TRUE(samples) << "the assistant offers no samples";
        if (!samples->isChecked()) journey.click(samples);
        std::optional<QString> opened;
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, &opened](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            opened = QDir(chooser->directory()).canonicalPath();
            journey.picture("examples-folder");
            chooser->reject();
        });
        journey.click(QStringLiteral("onboarding-start-using"));
        ASSERT_TRUE(Journey::waitFor([&] { return opened.has_value(); }, 15000)) << "the samples asked for no folder";
        EXPECT_EQ(opened->toStdString(), QDir(QString::fromStdString(home.string())).canonicalPath().toStdString());
        EXPECT_FALSE(std::filesystem::exists(home / "Documents")) << "the question made the folder";
    });
    if (oldHome.empty())
        ::unsetenv("HOME");
    else
        ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace kelvane::journeys
