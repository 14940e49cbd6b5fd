// What one settings window works with: the stored settings it binds, each read with this
// window's own default (the six access keys through the secret store, never the settings
// file), and the transient state that starts afresh with every window. Main thread only.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "content/defaults/DocumentTypeMerge.h"
#include "content/defaults/TagRule.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class SettingsStore;

class SettingsViewState final : public QObject {
    Q_OBJECT
public:
    //! The window's state that lives only while it is open.
    struct Transient {
        bool launchAtLogin = false;
        std::optional<std::string> copiedKeyField;
        bool confirmReplaceAPIKey = false;
        bool confirmReplaceAdminKey = false;
        bool isTesting = false;
        std::optional<std::string> testResult;
        bool connectionCheckPending = false;
        bool isLoadingModels = false;
        std::optional<std::string> modelLoadError;
        std::vector<std::string> availableModels;
        bool showModelSheet = false;
        bool showResetConfirmation = false;
        //! The stored document types, read when the window is made.
        std::vector<TagRule> tagRules;
        std::optional<std::string> typeHighlight;
        std::vector<DocumentTypeMerge::Eintrag> typeImportEntries;
        std::set<std::string> typeImportOverwrite;
        bool typeImportShowSheet = false;
        std::vector<DocumentTypeMerge::Eintrag> pendingDocumentTypeEntries;
    };

    //! The computed defaults and the document types are taken now.
    explicit SettingsViewState(SettingsStore& settings, QObject* parent = nullptr);
    ~SettingsViewState() override;
    Q_DISABLE_COPY_MOVE(SettingsViewState)

    SettingsStore& store() { return settings_; }

    //! The keys this window binds, each with its default.
    const std::map<std::string, nlohmann::json, std::less<>>& defaults() const { return defaults_; }
    //! The stored value, else this window's default (null for a key it does not bind).
    nlohmann::json value(std::string_view key) const;
    //! A text setting (a stored number reads as its digits, anything else as the default).
    std::string text(std::string_view key) const;
    //! A Boolean setting; a stored value of another type reads as the default.
    bool flag(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    //! Writes at once; an access key goes to the secret store. A write that does not last
    //! (the change would be gone at the next start) is logged as an error and told in
    //! `notSavedLine`; the settings stay as stored.
    void set(std::string_view key, nlohmann::json value);
    //! One sentence on the last change the settings file or the secret store did not take
    //! (this window's or another writer's), until a later write succeeds; empty when none.
    const QString& notSavedLine() const { return notSavedLine_; }
    void setText(std::string_view key, const std::string& text) { set(key, text); }
    void setFlag(std::string_view key, bool on) { set(key, on); }

    const Transient& transient() const { return transient_; }
    //! Changes the transient state and tells the window.
    void update(const std::function<void(Transient&)>& change);

Q_SIGNALS:
    //! A bound setting changed (written here or anywhere else).
    void settingChanged(const QString& key);
    void transientChanged();
    void notSavedLineChanged();

private:
    void storeChanged(const std::string& key);
    void showNotSaved(const QString& line);

    SettingsStore& settings_;
    std::map<std::string, nlohmann::json, std::less<>> defaults_;
    std::map<std::string, std::string, std::less<>> secrets_;
    Transient transient_;
    bool notSaved_ = false;
    QString notSavedLine_;
    ScopedConnection storeConnection_;
    ScopedConnection notSavedConnection_;
};

}  // namespace kelvane
