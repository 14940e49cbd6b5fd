/*
 * Forwards to the platform's UUID generator and keeps no state.
 */
#include "KelvaneCore/extraction/WorkingFiles.h"

#include "platform/paths/NewUUID.h"

namespace kelvane {

std::string WorkingFiles::newUUID() {
    return platform::newUUID();
}

}  // namespace kelvane
