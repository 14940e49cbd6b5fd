/*
 * Keeps one flag, derived from the settings at construction, and announces each call of
 * setPresented through a signal.
 */
#include "Kelvane/window/OnboardingPresenter.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

OnboardingPresenter::OnboardingPresenter(SettingsStore& settings)
    : isPresented_(!settings.boolValue(SettingsKeys::hasCompletedOnboarding)) {}

OnboardingPresenter& OnboardingPresenter::shared() {
    static OnboardingPresenter presenter(SettingsStore::standard());
    return presenter;
}

void OnboardingPresenter::setPresented(bool presented) {
    // Stored before the emit, so a listener asking isPresented gets the new value.
    isPresented_ = presented;
    isPresentedChanged.emitNow(presented);
}

}  // namespace kelvane
