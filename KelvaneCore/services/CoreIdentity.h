// Which of the maker's two host applications runs the core, and the names that follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

enum class CoreApp { kelvane, pramwick };

std::string_view rawValue(CoreApp app);
//! "kelvane" or "pramwick"; any other text gives nothing.
std::optional<CoreApp> coreAppFromRaw(std::string_view raw);

struct CoreIdentity {
    static constexpr std::string_view pramwickBundlePrefix = "com.oskadel.pramwick";

    //! The running host, decided once per process from the bundle identifier: the build
    //! constant, or KELVANE_BUNDLE_ID from the environment when set.
    static CoreApp current();
    static std::string displayName();
    static std::string appGroupId();

    //! The bundle identifier this process runs under.
    static std::string bundleIdentifier();
    //! The decision rule itself: a case-sensitive prefix test.
    static CoreApp decide(std::string_view bundleIdentifier);
    static std::string displayName(CoreApp app);
    static std::string appGroupId(CoreApp app);
    //! The build's developer-team identifier, the prefix of group identifiers.
    static std::string_view teamIdentifier();
};

}  // namespace kelvane
