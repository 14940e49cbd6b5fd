// The HTTP interface page: the introduction, then the local server's rows (switch, port,
// the two keys with copy and "Generate", the question page with its block, network access
// with its warning, the live status, the documentation button, the request-log retention
// and keep-awake).
#pragma once

#include "Kelvane/settings/ui/HTTPInterfacePageModel.h"

#include <QWidget>

#include <optional>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace kelvane {

class SettingsPageRegistry;

class HTTPInterfacePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HTTPInterfacePage)

public:
    HTTPInterfacePage(SettingsViewState& view, HTTPInterfacePageModel::Services services, QWidget* parent = nullptr);
    ~HTTPInterfacePage() override;

    //! Adds the page for its tab; each page gets its services from `services`.
    static void registerPage(SettingsPageRegistry& pages, std::function<HTTPInterfacePageModel::Services()> services =
                                                              &HTTPInterfacePageModel::standardServices);

    HTTPInterfacePageModel& model() { return model_; }
    void refresh();

private:
    QToolButton* copyButton(std::string_view field, QWidget* parent);
    QLineEdit* numberField(const QString& objectName, QWidget* parent);
    //! The sentence under the retention rows; hidden without one.
    void showRetentionRefusal(const std::optional<QString>& refusal);
    void showReplaceQuestion(bool admin);

    HTTPInterfacePageModel model_;
    QCheckBox* enabled_;
    QLineEdit* port_;
    QLineEdit* apiKey_;
    QLineEdit* adminKey_;
    QLabel* retentionRefusal_ = nullptr;
    QCheckBox* web_;
    QWidget* webBlock_;
    QLabel* shareCount_;
    QWidget* addressRow_;
    QLabel* address_;
    QLabel* loopbackLine_;
    QCheckBox* network_;
    QWidget* networkWarning_;
    QLabel* statusDot_;
    QLabel* status_;
    QLineEdit* days_;
    QLineEdit* count_;
    QCheckBox* preventSleep_;
    QLabel* sleepNote_;
    std::vector<std::pair<std::string, QToolButton*>> copyButtons_;
    QMessageBox* apiQuestion_ = nullptr;
    QMessageBox* adminQuestion_ = nullptr;
};

}  // namespace kelvane
