// The store window's mail tab ("mailIntegrationSection"): the mail extension's introduction, its
// set-up steps behind a closed disclosure and the local server's state with "Turn On Now", then
// the store's own mail settings. Every keystroke writes through the shared settings object of
// the store; its rows are kept by id and updated in place, so typing keeps focus and cursor
// while another window of the same store follows live.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kelvane {

class APIServer;
class KnowledgeBaseViewModel;
class MailIntegrationSettings;
class SettingsStore;

//! The three editable sections on one store's settings object.
class MailProjectSettingsSections final : public QWidget {
    Q_OBJECT
public:
    MailProjectSettingsSections(std::shared_ptr<MailIntegrationSettings> settings, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MailProjectSettingsSections)

private:
    void follow();
    QWidget* makeRow(const std::string& id);

    std::shared_ptr<MailIntegrationSettings> settings_;
    QCheckBox* summarize_ = nullptr;
    QPlainTextEdit* profile_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::map<std::string, QWidget*> rowById_;
    ScopedConnection watch_;
};

class MailIntegrationSection final : public QWidget {
    Q_OBJECT
public:
    MailIntegrationSection(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MailIntegrationSection)

    //! Keeps a non-empty key, else stores a new one; switches the server on and applies.
    //! When the secret store refuses the new key, the server stays as it is and the sentence
    //! saying so is returned.
    static std::optional<std::string> turnOnServer(SettingsStore& settings, APIServer& server);
    //! Registers "mailIntegrationSection" with the window's parts.
    static void registerSection();

private:
    void followServer();

    KnowledgeBaseViewModel& window_;
    QLabel* stateSymbol_ = nullptr;
    QLabel* stateText_ = nullptr;
    QPushButton* turnOn_ = nullptr;
    std::optional<std::string> keyNotKept_;
    ScopedConnection serverWatch_;
};

}  // namespace kelvane
