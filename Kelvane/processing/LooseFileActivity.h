// What the menu-bar extra shows of loose-file work: whether the watched folder is watched,
// its path, and how many files are being processed. This base answers that nothing is
// watched or running; ProcessorActivity gives the processor's count (the watched-folder
// monitor comes later).
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <optional>
#include <string>

namespace kelvane {

class LooseFileActivity {
public:
    virtual ~LooseFileActivity() = default;

    virtual bool isWatching() const { return false; }
    //! The watched folder's path; none while no folder is chosen or known.
    virtual std::optional<std::string> folderDisplayPath() const { return std::nullopt; }
    //! Whether a folder to watch has been chosen.
    virtual bool hasChosenFolder() const { return false; }
    virtual void startWatching() {}
    virtual void stopWatching() {}
    //! Files being processed now.
    virtual int activeCount() const { return 0; }

    //! After any of the values above changed, on the main executor.
    Signal<> changed;
};

}  // namespace kelvane
