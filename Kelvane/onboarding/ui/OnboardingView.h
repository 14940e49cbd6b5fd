// The first-run assistant: a fixed 560 × 540 frame showing one of its three pages at a time
// (welcome, model, REST API and samples), without animation or page indicator. The widgets only
// show the view-model's state and forward intent.
#pragma once

#include "Kelvane/onboarding/ui/OnboardingViewModel.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QScrollArea;
class QToolButton;

namespace kelvane {

class ChoiceCard;

class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize frameSize{560, 540};

    explicit OnboardingView(OnboardingViewModel::Services services, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(OnboardingView)

    //! The content of the host's sheet: finishing accepts the sheet (the host then writes the
    //! flag and closes it); the sheet's own dismissal stays its rejection.
    static OnboardingView* inSheet(OnboardingViewModel::Services services, QDialog* sheet);

    OnboardingViewModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* welcomePage();
    QWidget* modelPage();
    QWidget* recommendedCard();
    QWidget* apiPage();
    void update();
    //! Scrolls the model page so that what the chosen card needs, down to its last control,
    //! is in view; once the page is laid out when it is not shown yet.
    void revealChoice();

    OnboardingViewModel* model_;
    QStackedWidget* pages_ = nullptr;
    // Model page.
    QWidget* cardFormA_ = nullptr;
    QLabel* cardFormAMark_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    ChoiceCard* cardFormB_ = nullptr;
    QToolButton* moreOptions_ = nullptr;
    QWidget* moreContent_ = nullptr;
    std::vector<std::pair<OnboardingViewModel::Category, ChoiceCard*>> cards_;
    QWidget* serverConfig_ = nullptr;
    QPushButton* ollamaSegment_ = nullptr;
    QPushButton* lmstudioSegment_ = nullptr;
    QLineEdit* serverURL_ = nullptr;
    QComboBox* serverModel_ = nullptr;
    //! What the chosen card needs (address, model, key, the settings hint), right under it.
    QWidget* needs_ = nullptr;
    QWidget* keyRow_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QLabel* keyNotKept_ = nullptr;
    QWidget* settingsHint_ = nullptr;
    QScrollArea* modelScroll_ = nullptr;
    std::optional<OnboardingViewModel::Category> revealedCategory_;
    bool revealPending_ = false;
    // Interface page.
    QCheckBox* apiToggle_ = nullptr;
    QWidget* apiDetails_ = nullptr;
    QLabel* portValue_ = nullptr;
    QLabel* keyValue_ = nullptr;
    QLabel* serverKeyNotKept_ = nullptr;
    QWidget* sampleOffer_ = nullptr;
    QCheckBox* samplesBox_ = nullptr;
    QWidget* sampleDetails_ = nullptr;
    QRadioButton* business_ = nullptr;
    QRadioButton* law_ = nullptr;
    QLabel* sampleDescription_ = nullptr;
};

}  // namespace kelvane
