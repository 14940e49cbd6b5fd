// The model folder both of the maker's host applications share, so that a model one of
// them downloaded is not downloaded again by the other. The model group is the same for
// both hosts, so on Linux it is one host-independent folder
// ($XDG_DATA_HOME/oskadel-aimodels/huggingface/hub); HF_HUB_CACHE points there.
//
// The hub token goes to our own hub client through hubToken() only. It is never put
// into the environment: every child process would inherit it.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

struct SharedModelCache {
    static constexpr std::string_view appGroupID = "group.com.oskadel.aimodels";

    //! Caches of this host, then "huggingface/hub".
    static std::filesystem::path ownCacheDirectory();
    //! The model group's container, then "huggingface/hub".
    static std::optional<std::filesystem::path> sharedCacheDirectory();

    struct Folders {
        std::filesystem::path own;
        std::optional<std::filesystem::path> shared;
    };

    //! Reads the token, picks the folder, sets HF_HUB_CACHE and moves the own cache into
    //! the shared folder. Never fails. Call once at start-up on the main thread.
    static void activate();
    //! The same with given folders, settings and log (tests).
    static void activate(const Folders& folders, SettingsStore& settings, LogManager& log);

    //! Re-reads "huggingFaceToken" from the secret store, trimmed of white space and line
    //! breaks; empty means none. Call after the user changed the token.
    static void applyToken(SettingsStore& settings = SettingsStore::standard());
    //! The token for requests to the hub, or nothing.
    static std::optional<std::string> hubToken();
    //! The token rule on its own: trimmed, and nothing when that leaves it empty.
    static std::optional<std::string> usableToken(const std::optional<std::string>& stored);

    //! The model folder in use, and whether it is the shared one. Any thread. Before
    //! activation: the shared folder when it exists, else the own cache.
    static std::filesystem::path directory();
    static bool isShared();
    //! Back to the state before activation (tests).
    static void resetForTesting();
};

}  // namespace kelvane
