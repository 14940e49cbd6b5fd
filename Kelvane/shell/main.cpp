// The kelvane program. Headless for now: it starts the core, reports where it keeps
// its files and runs the verbs that exist so far.
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Modellpuffer.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "platform/paths/Paths.h"
#include "platform/system/SystemInfo.h"

#include <iostream>
#include <string>

using namespace kelvane;

namespace {

int usage() {
    std::cerr << "usage: kelvane [status | repair-json TEXT]\n";
    return 2;
}

int status() {
    auto& settings = SettingsStore::standard();
    SettingsReaders::registerLaunchDefaults(settings);
    auto& log = LogManager::shared();
    log.log(CoreIdentity::displayName() + " started (headless).", LogLevel::info);
    std::uint64_t memory = platform::SystemInfo::physicalMemoryBytes();
    std::cout << CoreIdentity::displayName() << " (" << CoreIdentity::bundleIdentifier() << ")\n"
              << "  settings:      " << platform::Paths::settingsFolder().string() << "\n"
              << "  log:           " << log.logFileURL().string() << "\n"
              << "  provider:      " << rawValue(SettingsReaders::provider(settings)) << "\n"
              << "  excerpts:      " << SettingsReaders::kbTopK(settings) << "\n"
              << "  API port:      " << settings.integerValue("apiServerPort") << "\n"
              << "  model buffer:  " << Modellpuffer::grenzeMB(memory) << " MiB for "
              << memory / (1024 * 1024) << " MiB of memory\n";
    log.flush();
    return 0;
}

int repairJSON(const std::string& text) {
    try {
        auto value = CoreJSON::extractJSON<nlohmann::json>(text);
        std::cout << value.dump(2) << "\n";
        return 0;
    } catch (const Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    CoreLog::sink = [](const std::string& tag, const std::string& message) {
        std::cerr << "[" << tag << "] " << message << "\n";
    };
    std::string verb = argc > 1 ? argv[1] : "status";
    if (verb == "status") return status();
    if (verb == "repair-json" && argc > 2) return repairJSON(argv[2]);
    return usage();
}
