// Whether the first-run assistant is shown. It starts shown until onboarding was completed
// once; the Setup Assistant command shows it again. Main-executor only.
#pragma once

#include "KelvaneCore/services/Signal.h"

namespace kelvane {

class SettingsStore;

class OnboardingPresenter {
public:
    explicit OnboardingPresenter(SettingsStore& settings);
    OnboardingPresenter(const OnboardingPresenter&) = delete;
    OnboardingPresenter& operator=(const OnboardingPresenter&) = delete;

    //! The application's one presenter, on the standard settings.
    static OnboardingPresenter& shared();

    bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);

    Signal<bool> isPresentedChanged;

private:
    bool isPresented_;
};

}  // namespace kelvane
