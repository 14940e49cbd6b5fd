// The language-model page: provider and its rows, extra parameters, the images and
// text-recognition switches, the context window and the connection test. The widgets
// show the page model's state and hand every edit to it.
#pragma once

#include "Kelvane/settings/ui/LanguageModelPageModel.h"
#include "Kelvane/settings/ui/ModelPickerSheet.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class SettingsWindowState;

class LanguageModelPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguageModelPage)

public:
    LanguageModelPage(SettingsViewState& view, SettingsWindowState& state, LanguageModelPageModel::Services services,
                      QWidget* parent = nullptr);
    ~LanguageModelPage() override;

    LanguageModelPageModel& model() { return model_; }
    //! The model sheet while it is open.
    ModelPickerSheet* modelSheet() const { return sheet_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(SettingsWindowState& state);
    void openModelSheet();

    LanguageModelPageModel model_;
    QComboBox* provider_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QWidget* localPicker_ = nullptr;
    QWidget* serverRow_ = nullptr;
    QLineEdit* serverURL_ = nullptr;
    QWidget* keyRow_ = nullptr;
    QLabel* keyLabel_ = nullptr;
    QLineEdit* apiKey_ = nullptr;
    QWidget* modelRow_ = nullptr;
    QLineEdit* modelName_ = nullptr;
    QToolButton* fetch_ = nullptr;
    QLabel* modelLoadError_ = nullptr;
    QLineEdit* contextWindow_ = nullptr;
    QLabel* contextWindowNote_ = nullptr;
    LLMProvider contextWindowNoteProvider_{};
    QLabel* providerFooter_ = nullptr;
    QWidget* extraSection_ = nullptr;
    QWidget* routingRows_ = nullptr;
    QLineEdit* providersOnly_ = nullptr;
    QCheckBox* fallbacks_ = nullptr;
    QPlainTextEdit* extraParams_ = nullptr;
    QWidget* extraErrorLine_ = nullptr;
    QLabel* extraError_ = nullptr;
    QLabel* previewTitle_ = nullptr;
    QLabel* preview_ = nullptr;
    QCheckBox* sendImages_ = nullptr;
    QWidget* imagesWarningLine_ = nullptr;
    QLabel* imagesWarning_ = nullptr;
    QLabel* imagesNote_ = nullptr;
    QCheckBox* refineOCR_ = nullptr;
    QWidget* needsSwitchLine_ = nullptr;
    QPushButton* test_ = nullptr;
    QWidget* pendingLine_ = nullptr;
    QLabel* testResult_ = nullptr;
    QPointer<ModelPickerSheet> sheet_;
};

}  // namespace kelvane
