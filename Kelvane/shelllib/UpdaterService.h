// Update checks: an RSS feed over https names the newest version with its download
// address, length and Ed25519 signature. A newer version is downloaded under a temporary
// name and kept only when its length and signature check out; nothing is opened, run or
// installed. The feed address and the public key are values of the build; without both
// the build is not set up for updates.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kelvane {

class UpdaterService {
public:
    static constexpr std::string_view automaticChecksKey = "updateAutomaticChecks";
    static constexpr std::chrono::hours checkInterval{24};

    struct Configuration {
        std::string feedURL;
        //! The Ed25519 public key, Base64 of its 32 bytes.
        std::string publicKey;
        std::string version;
        std::string build;
        //! The values this build was made with.
        static Configuration ofThisBuild();
    };
    struct Services {
        SettingsStore& settings;
        LogManager& log;
        MainExecutor& main;
        Executor& pool;
        //! Where downloaded updates are kept.
        std::filesystem::path downloads;
        //! The body of a GET; throws when there is none. Default: https only.
        std::function<std::string(const std::string& url)> fetch{};
    };
    enum class Outcome { notSetUp, upToDate, downloaded, rejected, failed };
    struct Result {
        Outcome outcome;
        std::string message;
        std::optional<std::filesystem::path> file{};
    };

    //! Starts the daily check when the stored choice is on.
    UpdaterService(Configuration configuration, Services services);
    ~UpdaterService();
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;

    bool istEingerichtet() const;
    //! "<version> (<build>)", or the version alone without a build number; "?" for a missing version.
    std::string fassung() const;
    bool automatisch() const;
    //! Stores the choice and starts or ends the daily check.
    void setAutomatisch(bool on);
    std::optional<Date> letztePruefung() const;
    //! Set up and no check running.
    bool kannPruefen() const;
    //! Starts a check on the pool; its result goes to the log.
    void jetztPruefen();
    //! The check itself. Blocks.
    Result check();
    //! -1, 0 or 1 as `a` is older than, equal to or newer than `b` ("1.10" is newer than "1.9").
    static int compareVersions(const std::string& a, const std::string& b);

private:
    void scheduleAutomaticCheck();

    Configuration configuration_;
    Services s_;
    mutable std::mutex mutex_;
    std::optional<Date> lastCheck_;
    std::atomic<bool> checking_{false};
    DelayedTask automatic_;
};

}  // namespace kelvane
