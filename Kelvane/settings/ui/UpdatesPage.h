// The Updates page: the automatic-check switch, the version with the last check and
// "Check Now", and the translation note for machine-translated languages.
#pragma once

#include "Kelvane/settings/ui/UpdatesPageModel.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kelvane {

class UpdatesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesPage)

public:
    UpdatesPage(SettingsStore& settings, UpdaterService* updater,
                std::function<AppLanguage()> language = &AppLanguage::current, QWidget* parent = nullptr);

    UpdatesPageModel& model() { return model_; }
    //! Reads the updater again, as every redraw of the page does.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    UpdatesPageModel model_;
    QCheckBox* automatic_;
    QLabel* version_;
    QLabel* lastChecked_;
    QPushButton* checkNow_;
    QWidget* noteSection_;
    QLabel* note_;
    // The service publishes only the switch: the rest is read again while the page shows.
    QTimer reread_;
};

}  // namespace kelvane
