/*
 * Derives the host application from a bundle identifier, and the display name and group identifier
 * from that host. The overloads without an argument use the decision cached for the process; those
 * taking a CoreApp answer for either host.
 */
#include "KelvaneCore/services/CoreIdentity.h"

#include <cstdlib>

#ifndef KELVANE_BUNDLE_IDENTIFIER
#define KELVANE_BUNDLE_IDENTIFIER "com.oskadel.kelvane"
#endif
#ifndef KELVANE_TEAM_IDENTIFIER
#define KELVANE_TEAM_IDENTIFIER "OSKADEL001"
#endif

namespace kelvane {

std::string_view rawValue(CoreApp app) {
    return app == CoreApp::pramwick ? "pramwick" : "kelvane";
}

std::optional<CoreApp> coreAppFromRaw(std::string_view raw) {
    if (raw == "kelvane") return CoreApp::kelvane;
    if (raw == "pramwick") return CoreApp::pramwick;
    return std::nullopt;
}

std::string CoreIdentity::bundleIdentifier() {
    // A variable that is set but empty still wins over the build constant, and decide then gives
    // kelvane.
    if (const char* overridden = std::getenv("KELVANE_BUNDLE_ID")) return overridden;
    return KELVANE_BUNDLE_IDENTIFIER;
}

CoreApp CoreIdentity::decide(std::string_view bundleIdentifier) {
    // substr clamps to the length, so a shorter identifier simply fails to match;
    // "com.oskadel.pramwick.helper" matches.
    return bundleIdentifier.substr(0, pramwickBundlePrefix.size()) == pramwickBundlePrefix ? CoreApp::pramwick
                                                                                           : CoreApp::kelvane;
}

CoreApp CoreIdentity::current() {
    // Initialized on the first call, thread-safely; a later change of the environment shows in
    // bundleIdentifier() but not here.
    static const CoreApp app = decide(bundleIdentifier());
    return app;
}

std::string CoreIdentity::displayName(CoreApp app) {
    return app == CoreApp::pramwick ? "Pramwick" : "Kelvane";
}

std::string CoreIdentity::appGroupId(CoreApp app) {
    return std::string(teamIdentifier()) +
           (app == CoreApp::pramwick ? ".group.com.oskadel.pramwick" : ".group.com.oskadel.kelvane");
}

std::string CoreIdentity::displayName() {
    return displayName(current());
}
std::string CoreIdentity::appGroupId() {
    return appGroupId(current());
}
std::string_view CoreIdentity::teamIdentifier() {
    return KELVANE_TEAM_IDENTIFIER;
}

}  // namespace kelvane
