// The HTTP interface page without its widgets: the server switch, port and two keys (each
// write of these and of network access hands over to the server once), the question
// page's block, the server's live status, the copy confirmation, the request-log retention
// and the keep-awake switch. Everything is read from the window's settings at each call.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class APIServer;
class SettingsViewState;

class HTTPInterfacePageModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        //! Publishes the status the page shows.
        APIServer& server;
        //! Hands the stored server settings to the server (its applyCurrentSettings()).
        std::function<void()> applyServerSettings;
        //! Takes or ends the keep-awake activity as the setting says.
        std::function<void()> applySleepSetting;
        //! The machine's IPv4 address on the network, if any.
        std::function<std::optional<std::string>()> networkAddress;
        //! Puts plain text on the clipboard; `secret` keeps history managers from keeping it.
        std::function<void(const QString& text, bool secret)> copy;
        //! Opens an http address in the browser.
        std::function<void(const QString& url)> openInBrowser;
        std::function<void()> openAPIDocumentation;
        //! The copy confirmation ends on this executor's clock.
        MainExecutor& main;
    };
    //! The application's server, keep-awake, clipboard, browser and "api-docs" scene.
    static Services standardServices();
    //! Plain text; a secret also carries the hint that keeps clipboard histories from it.
    static void copyToClipboard(const QString& text, bool secret);

    static constexpr std::string_view apiField = "api";
    static constexpr std::string_view adminField = "admin";
    static constexpr std::string_view webURLField = "weburl";
    static constexpr std::chrono::milliseconds copiedDuration{1500};

    HTTPInterfacePageModel(SettingsViewState& view, Services services, QObject* parent = nullptr);
    ~HTTPInterfacePageModel() override;
    Q_DISABLE_COPY_MOVE(HTTPInterfacePageModel)

    SettingsViewState& view() { return view_; }

    bool serverEnabled() const;
    void setServerEnabled(bool on);
    QString portText() const;
    //! A text that is no whole number writes nothing.
    void setPortText(const QString& text);
    QString apiKey() const;
    void setAPIKey(const QString& key);
    QString adminKey() const;
    void setAdminKey(const QString& key);
    static QString keyPrompt();

    //! An empty key gets a new one at once; any other text asks first.
    void generateAPIKey();
    void generateAdminAPIKey();
    //! The answer to the replace question: `replace` writes a new key, either way it closes.
    void answerReplaceAPIKey(bool replace);
    void answerReplaceAdminKey(bool replace);
    bool confirmingAPIKey() const;
    bool confirmingAdminKey() const;
    static QString replaceMessage();

    // The question page.
    bool webEnabled() const;
    void setWebEnabled(bool on);
    int sharedStoreCount() const;
    QString shareCountText() const;
    bool showsAddressRow() const;
    //! Worked out anew at each call.
    QString questionPageAddress() const;
    bool showsLoopbackOnlyLine() const;
    void openQuestionPage();

    bool allowNetworkAccess() const;
    void setAllowNetworkAccess(bool on);

    // The server's status.
    bool serverRunning() const;
    QString statusText() const;
    //! Switched on but not running for a reason (a taken port, no key, a bad port): an error.
    bool statusIsFailure() const;
    void openAPIDocumentation();

    // Copying.
    QString copyValue(std::string_view field) const;
    bool copyEnabled(std::string_view field) const;
    bool copied(std::string_view field) const;
    std::string copySymbol(std::string_view field) const;
    QString copyTooltip(std::string_view field) const;
    void copy(std::string_view field);

    // Request-log retention.
    QString retentionDaysText() const;
    QString retentionCountText() const;
    //! Written back within 0…365, also when already within. Text that is no whole number
    //! changes nothing and gives the sentence that says so; none once a number was taken.
    std::optional<QString> setRetentionDaysText(const QString& text);
    //! Written back within 100…100,000, also when already within; refused as the days are.
    std::optional<QString> setRetentionCountText(const QString& text);
    //! "“12abc” is not a whole number, so “<field>” keeps its value."
    static QString notAWholeNumber(const QString& text, const QString& field);
    static QString retentionDaysLabel();
    static QString retentionCountLabel();

    bool preventSleep() const;
    void setPreventSleep(bool on);

Q_SIGNALS:
    void changed();

private:
    //! Writes one of the five server settings; a new value hands over to the server.
    void setServerSetting(std::string_view key, const nlohmann::json& value);
    void generate(std::string_view key, bool admin);

    SettingsViewState& view_;
    Services services_;
    ScopedConnection statusConnection_;
};

}  // namespace kelvane
