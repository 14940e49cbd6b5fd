/*
 * Maps the window mode to and from its stored text, and takes new window ids from the platform.
 */
#include "Kelvane/targets/WindowTarget.h"

#include "platform/paths/NewUUID.h"

namespace kelvane {

std::string_view rawValue(MainTab tab) {
    return tab == MainTab::chat ? "chat" : "processing";
}

MainTab mainTabFromRaw(std::string_view raw) {
    return raw == "chat" ? MainTab::chat : MainTab::processing;
}

std::string makeWindowId() {
    return platform::newUUID();
}

}  // namespace kelvane
