// The state of one store's folder binding as the store window shows it. It lives here, below the
// folder watcher that fills it, so the window's rules can read it without the watcher.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>

namespace kelvane {

struct FolderBindingStatus {
    std::optional<std::string> path;
    bool isScanning = false;
    int indexed = 0;
    int missing = 0;
    int downloading = 0;
    std::optional<std::string> lastError;
    //! The error says the folder could not be saved or used, so choosing it again helps.
    bool lastErrorIsAccess = false;
    std::optional<Date> lastScan;
    bool operator==(const FolderBindingStatus&) const = default;
};

}  // namespace kelvane
