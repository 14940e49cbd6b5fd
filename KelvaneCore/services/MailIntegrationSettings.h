// Per-store settings of the maker's mail extension: summarise first, the sender profile
// and the reply buttons. Kept in the standard settings ("mailSummarizeFirst." + id …)
// and mirrored into the application group's settings as three dictionaries keyed by
// store id ("…ByProject"), where the extension reads them.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/Signal.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct MailReplyPrompt {
    //! Canonical UUID text, upper-case hexadecimal.
    std::string id;
    std::string title;
    std::string prompt;

    //! A new random id.
    MailReplyPrompt(std::string title, std::string prompt);
    MailReplyPrompt(std::string id, std::string title, std::string prompt);
    bool operator==(const MailReplyPrompt&) const = default;

    nlohmann::json toJSON() const;
    //! Needs "id" (a UUID), "title" and "prompt"; nothing otherwise.
    static std::optional<MailReplyPrompt> fromJSON(const nlohmann::json& object);
    static std::string newId();
};

class MailIntegrationSettings {
public:
    //! Holds the per-store objects (one per store id) and the two settings suites.
    class Registry {
    public:
        //! `group` may be null: only the standard settings are written then.
        Registry(SettingsStore& standard, SettingsStore* group);
        static Registry& shared();
        //! The cached object of the store, else a new one (loaded, then saved once).
        //! Shared because every view of the store edits the same object.
        std::shared_ptr<MailIntegrationSettings> forProject(const std::string& projectId);
        //! Deletes the store's settings everywhere and drops its object.
        void removeSettings(const std::string& projectId);

    private:
        friend class MailIntegrationSettings;
        SettingsStore& standard_;
        SettingsStore* group_;
        std::mutex mutex_;
        std::map<std::string, std::shared_ptr<MailIntegrationSettings>> instances_;
    };

    static std::shared_ptr<MailIntegrationSettings> forProject(const std::string& projectId) {
        return Registry::shared().forProject(projectId);
    }
    static void removeSettings(const std::string& projectId) { Registry::shared().removeSettings(projectId); }
    //! The six built-in buttons, with new ids on every call.
    static std::vector<MailReplyPrompt> defaultPrompts();

    const std::string& projectId() const { return projectId_; }
    bool summarizeFirst() const { return summarizeFirst_; }
    const std::string& senderProfile() const { return senderProfile_; }
    const std::vector<MailReplyPrompt>& prompts() const { return prompts_; }
    // Each setter stores the value, notifies, then saves all three values.
    void setSummarizeFirst(bool value);
    void setSenderProfile(std::string value);
    void setPrompts(std::vector<MailReplyPrompt> value);
    void resetToDefaults();

    //! Emitted after a value changed (main executor).
    Signal<> changed;

    MailIntegrationSettings(std::string projectId, SettingsStore& standard, SettingsStore* group);

private:
    void load();
    void save();
    std::string projectId_;
    SettingsStore& standard_;
    SettingsStore* group_;
    bool summarizeFirst_ = true;
    std::string senderProfile_;
    std::vector<MailReplyPrompt> prompts_;
};

}  // namespace kelvane
