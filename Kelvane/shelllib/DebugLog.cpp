/*
 * Writes troubleshooting entries to a log file in the background and formats model requests for
 * it. append() tests the switch on the calling thread, then queues a task that stamps the entry,
 * rotates the file if needed and writes. requestDescription() works from a ModelSettings snapshot,
 * so it reads no settings itself and its text is fixed before append() gets it.
 */
#include "Kelvane/shelllib/DebugLog.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "platform/paths/Paths.h"

namespace kelvane {

DebugLog::ModelSettings DebugLog::ModelSettings::current(SettingsStore& settings) {
    ModelSettings out;
    out.provider = fromCore(SettingsReaders::provider(settings));
    // A missing key becomes an empty string, so a model that was never set shows as an empty
    // "model: " value instead of failing.
    auto text = [&](std::string_view key) { return settings.string(key).value_or(""); };
    out.mlxModelID = text(SettingsKeys::mlxModelID);
    out.ollamaModel = text(SettingsKeys::ollamaModel);
    out.lmstudioModel = text(SettingsKeys::lmstudioModel);
    out.openrouterModel = text(SettingsKeys::openrouterModel);
    out.openaiModel = text(SettingsKeys::openaiModel);
    out.anthropicModel = text(SettingsKeys::anthropicModel);
    return out;
}

DebugLog::DebugLog(SettingsStore& settings, std::filesystem::path file)
    : settings_(settings), file_(std::move(file)), queue_("com.oskadel.kelvane.debuglog") {}

DebugLog& DebugLog::shared() {
    // The static is initialised once even when several threads arrive together, and the lambda's
    // result is built straight into it, without a move.
    static DebugLog log = [] {
        // The log folder is private (0700) whoever creates it first.
        try {
            platform::Paths::createPrivateDirectories(logFolder());
        } catch (const std::exception&) {
            // entries are lost until the folder exists
        }
        return DebugLog(SettingsStore::standard(), logFolder() / "debug.log");
    }();
    return log;
}

std::string DebugLog::entry(Date date, const std::string& tag, const std::string& text) {
    return "[" + LogManager::formatDate(date, true) + "] ===== " + tag + " =====\n" + text + "\n\n";
}

bool DebugLog::enabled() const {
    // Only a real Boolean true switches it on; the text "true" does not.
    auto enabled = settings_.object(SettingsKeys::debugLogEnabled);
    // The order matters: a missing value or one of another type stops the test before get<bool>()
    // runs.
    return enabled && enabled->is_boolean() && enabled->get<bool>();
}

void DebugLog::append(const std::string& tag, const std::string& text) {
    if (!enabled()) return;
    // Path, tag and text are captured as copies because the task runs after append() has returned,
    // when the caller's strings may be gone.
    queue_.post([file = file_, tag, text] {
        // The time the writer takes the entry, not the time of the call.
        std::string bytes = entry(std::chrono::system_clock::now(), tag, text);
        // Rotation runs before the write and is not told the new entry's size, so maximumBytes is
        // compared without it.
        LogManager::rotateIfNeeded(file, maximumBytes, keptGenerations);
        appendToFile(file, bytes);
    });
}

std::string DebugLog::requestDescription(const ModelSettings& settings, const std::optional<std::string>& system,
                                         const std::string& user, const std::optional<Data>& imageData,
                                         const std::string& imageMimeType) {
    std::string model;
    // Only the chosen provider's model is named. appleIntelligence has no model field in
    // ModelSettings, so its display name stands in.
    switch (settings.provider) {
        case LLMProvider::appleIntelligence: model = displayName(LLMProvider::appleIntelligence); break;
        case LLMProvider::localMLX: model = settings.mlxModelID; break;
        case LLMProvider::ollama: model = settings.ollamaModel; break;
        case LLMProvider::lmstudio: model = settings.lmstudioModel; break;
        case LLMProvider::openrouter: model = settings.openrouterModel; break;
        case LLMProvider::openai: model = settings.openaiModel; break;
        case LLMProvider::anthropic: model = settings.anthropicModel; break;
    }
    std::string out = "provider: " + std::string(rawValue(settings.provider)) + "\nmodel: " + model;
    // The image's bytes stay out of the log: 2048 bytes of PNG give "image: 2048 bytes
    // (image/png)".
    if (imageData) out += "\nimage: " + std::to_string(imageData->size()) + " bytes (" + imageMimeType + ")";
    // Absent and empty differ: a system text that is present but empty still gets its heading.
    if (system) out += "\n--- system ---\n" + *system;
    out += "\n--- user ---\n" + user;
    return out;
}

}  // namespace kelvane
