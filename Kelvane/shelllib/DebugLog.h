// The application's troubleshooting record "debug.log" beside "app.log": tagged,
// timestamped entries of model requests, replies, errors and selected internal events.
// Written only while "debugLogEnabled" is a true Boolean. One serial writer keeps the
// entries in order; the caller only pays for scheduling. Prompts can carry private
// text, so the file is created 0600 (its folder is the log folder, 0700).
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LLMProvider.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

class DebugLog {
public:
    static constexpr std::uint64_t maximumBytes = 5'242'880;
    static constexpr int keptGenerations = 2;

    //! The model settings a request description names; filled from the settings until
    //! the model settings snapshot exists. Holds no keys or other secrets.
    struct ModelSettings {
        LLMProvider provider = LLMProvider::localMLX;
        std::string mlxModelID;
        std::string ollamaModel;
        std::string lmstudioModel;
        std::string openrouterModel;
        std::string openaiModel;
        std::string anthropicModel;
        static ModelSettings current(SettingsStore& settings = SettingsStore::standard());
    };

    //! A log writing `file` while `settings` has the switch on (tests; the shared one
    //! writes "debug.log" in the log folder with the standard settings).
    DebugLog(SettingsStore& settings, std::filesystem::path file);
    static DebugLog& shared();

    //! Schedules one entry; returns at once. Nothing at all happens while switched off.
    static void write(const std::string& tag, const std::string& text) { shared().append(tag, text); }
    void append(const std::string& tag, const std::string& text);
    //! Whether entries are written now: a caller may leave a costly text unmade otherwise.
    bool enabled() const;
    //! Waits for the entries scheduled so far (tests; the application never waits).
    void sync() { queue_.sync(); }
    const std::filesystem::path& file() const { return file_; }

    //! "[yyyy-MM-dd HH:mm:ss.SSS] ===== TAG =====\n" + text + "\n\n".
    static std::string entry(Date date, const std::string& tag, const std::string& text);
    //! The readable block of a model request: provider, model, image, system and user text.
    static std::string requestDescription(const ModelSettings& settings, const std::optional<std::string>& system,
                                          const std::string& user, const std::optional<Data>& imageData,
                                          const std::string& imageMimeType);

private:
    SettingsStore& settings_;
    std::filesystem::path file_;
    SerialQueue queue_;
};

}  // namespace kelvane
