// The program's wiring of the first-run assistant and the sample stores, kept apart from the
// demo records so that the window's own code can call it.
#pragma once

#include <string_view>

class QWidget;

namespace kelvane {

class FolderChooser;
class LocalModelManager;
class SettingsStore;
struct KBProject;

namespace OnboardingRegistration {

//! Registers the "onboarding" view on the shared settings, model manager and REST API server;
//! `chooser` asks for the sample stores' parent folder (GUI thread).
void registerView(FolderChooser* chooser);

//! Creates the sample stores of an audience ("business" or "law"), asking for the parent
//! folder; returns when the run has ended, at once while another runs. Blocks; worker.
void createSamplesNow(std::string_view audience);

//! Whether the folder migration may offer a store: not one the sample stores' runs made.
bool offersMigration(const KBProject& project);

//! How the screens show the assistant.
struct ScreenState {
    //! 0 welcome, 1 model, 2 REST API and samples.
    int page = 0;
    //! "More options" unfolded with the server choice.
    bool moreOptions = false;
    //! The REST API on (with a fixed key) and the law-firm offer.
    bool apiAndLaw = false;
};
//! The assistant on these settings and models in that state, the sample offer already there
//! (serves the main executor until the database answered); the caller shows it.
QWidget* makeForScreen(SettingsStore& settings, LocalModelManager& models, const ScreenState& state);

}  // namespace OnboardingRegistration

}  // namespace kelvane
