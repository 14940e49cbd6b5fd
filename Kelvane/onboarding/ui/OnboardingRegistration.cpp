/*
 * Supplies the onboarding view with the services it needs and puts a few plain functions in front
 * of the sample store runs. The registered factory fills the services from the program's shared
 * objects, while makeForScreen() builds the same view on the settings and models it is given and
 * drives its model to a requested state. registerView() also installs the parent-folder dialog, so
 * it has to come before a run that should ask for a folder.
 */
#include "Kelvane/onboarding/ui/OnboardingRegistration.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/folders/FolderChooser.h"
#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/onboarding/SampleProjects.h"
#include "Kelvane/onboarding/ui/OnboardingView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/ModelListService.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QDialog>

#include <thread>

namespace kelvane::OnboardingRegistration {

// The pointer is captured as it is and used whenever a run asks for a folder, so the chooser must
// outlive such runs. A null chooser counts as a cancelled dialog.
void registerView(FolderChooser* chooser) {
    SampleProjects::shared().chooseParent = [chooser]() -> std::optional<std::filesystem::path> {
        if (!chooser) return std::nullopt;
        // The dialog comes up over the main window, which comes to the front first.
        for (auto* window : SceneRegistry::shared().windows(QStringLiteral("main"))) {
            window->raise();
            window->activateWindow();
            break;
        }
        return SampleProjects::chooseParentFolder(*chooser);
    };
    ViewRegistry::shared().add(QStringLiteral("onboarding"), [](const ViewContext& context) -> QWidget* {
        OnboardingViewModel::Services services{
            .settings = SettingsStore::standard(),
            .models = LocalModelManager::shared(),
            .onComplete = {},
            .openSettings = [] { SceneRegistry::shared().open(QStringLiteral("settings")); },
            .applyServerSettings = [] { APIServer::shared().applyCurrentSettings(); },
            .generateAPIKey = [] { return APIServer::generateAPIKey(); },
            .storeIsFresh = [] { return SampleProjects::storeIsFresh(SampleProjects::shared().store); },
            .createSamples =
                [](DemoAudience audience) { SampleProjects::create(SampleProjects::shared(), std::nullopt, audience); },
            .listModels =
                [](const std::string& url, const std::optional<std::string>& key) {
                    return ModelListService::fetchModels(url, key, false);
                },
        };
        // In a dialog, inSheet() fills in onComplete so that finishing closes it; with another
        // parent onComplete stays empty.
        if (auto* sheet = qobject_cast<QDialog*>(context.parent))
            return OnboardingView::inSheet(std::move(services), sheet);
        return new OnboardingView(std::move(services), context.parent);
    });
}

void createSamplesNow(std::string_view audience) {
    const auto parsed = DemoAudience::fromRaw(audience);
    // A name that fromRaw() does not know falls back to the business audience.
    SampleProjects::createNow(SampleProjects::shared(), std::nullopt, parsed.value_or(DemoAudience::business));
}

bool offersMigration(const KBProject& project) {
    return SampleProjects::offersMigration(project);
}

QWidget* makeForScreen(SettingsStore& settings, LocalModelManager& models, const ScreenState& state) {
    OnboardingViewModel::Services services{
        .settings = settings,
        .models = models,
        .onComplete = {},
        .openSettings = {},
        .applyServerSettings = {},
        .generateAPIKey = [] { return std::string("kelvane-3f9a0c7d51e2b8a46d0f93c1e7b25a8d4c6f0e19b3a7d528"); },
        .storeIsFresh = [] { return true; },
        .createSamples = {},
    };
    auto* view = new OnboardingView(std::move(services));
    auto* model = view->model();
    // The sample offer is there before the screen is taken.
    model->shown();
    // The answer arrives through the main executor, which this loop has to serve itself because it
    // holds the calling thread. It ends only when the samples become available, so it depends on
    // storeIsFresh answering true above.
    while (!model->samplesAvailable()) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    // Pages are reached through the model's own steps, so page 2 runs both getStarted() and
    // continueWithoutModel().
    if (state.page >= 1) model->getStarted();
    if (state.moreOptions) {
        model->setShowMoreOptions(true);
        model->setCategory(OnboardingViewModel::Category::server);
    }
    if (state.page >= 2) model->continueWithoutModel();
    if (state.apiAndLaw) {
        model->setApiServerEnabled(true);
        model->setSampleAudience(DemoAudience::law);
    }
    return view;
}

}  // namespace kelvane::OnboardingRegistration
