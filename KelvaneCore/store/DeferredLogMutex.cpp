#include "KelvaneCore/store/DeferredLogMutex.h"

#include "KelvaneCore/services/CoreServices.h"

namespace kelvane {

void DeferredLogMutex::unlock() {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.swap(pending_);
    mutex_.unlock();
    for (const auto& [tag, message] : lines) {
        try {
            CoreLog::write(tag, message);
        } catch (...) {
            // Called from lock_guard's destructor: a failing sink must not escape it.
        }
    }
}

}  // namespace kelvane
