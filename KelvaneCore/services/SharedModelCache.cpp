/*
 * Keeps one process-wide choice of model folder and hub token behind a mutex, and at start-up
 * brings the models of this host's own cache into the shared folder. Activation loads the token,
 * then tries to create the shared folder; without one, the own cache is chosen and nothing is
 * moved. Otherwise the choice and HF_HUB_CACHE are set first and the entries are moved afterwards,
 * one by one. Readers get copies of the state, and a folder can be asked for even before
 * activation.
 */
#include "KelvaneCore/services/SharedModelCache.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/Plural.h"

#include <unicode/uchar.h>

#include <cstdlib>
#include <mutex>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

constexpr const char* logTag = "Model cache";

// The mutex guards all the other fields. `directory` and `isShared` describe one choice, so both
// are set under the same lock.
struct State {
    std::mutex mutex;
    std::optional<fs::path> directory;  // nothing: the own cache, worked out on demand
    bool isShared = false;
    std::optional<std::string> token;
};

State& state() {
    static State s;
    return s;
}

bool isSpaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x85;
}

// A folder that cannot be opened counts as not empty, so the clean-up in moveOwnCache leaves it
// alone.
bool isEmptyFolder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec && it == fs::directory_iterator();
}

// Moves one entry; across file systems it is copied beside the target and renamed into place.
void moveEntry(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (ec != std::errc::cross_device_link) return;
    ec.clear();
    // The staging name lies in the target's own folder, so the last step is a rename within one
    // file system and the target never shows up half copied: "models--a" is built as
    // ".models--a.moving". Leftovers of an interrupted move are removed first.
    fs::path staging = to.parent_path() / ("." + to.filename().string() + ".moving");
    fs::remove_all(staging, ec);
    ec.clear();
    // Links stay links: a hub cache links its snapshots to the stored blobs, and following them
    // would copy the same data twice.
    fs::copy(from, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::rename(staging, to, ec);
    if (ec) {
        // A separate error code, so that the clean-up does not overwrite the cause the caller
        // logs. The source is still complete here.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return;
    }
    fs::remove_all(from, ec);
}

void moveOwnCache(const fs::path& own, const fs::path& shared, LogManager& log) {
    if (own.lexically_normal() == shared.lexically_normal()) return;
    std::error_code ec;
    fs::directory_iterator it(own, ec);
    if (ec) return;
    // The names are collected before anything moves, because renaming entries out of a folder
    // while iterating it may skip some.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    int moved = 0;
    for (const auto& entry : entries) {
        fs::path target = shared / entry.filename();
        std::error_code exists;
        // An entry already in the shared folder wins and the own one stays where it is. The link
        // itself is examined, so a dangling link also counts as taken, as does a target whose
        // status cannot be read.
        if (fs::symlink_status(target, exists).type() != fs::file_type::not_found) continue;
        std::error_code moveError;
        moveEntry(entry, target, moveError);
        if (moveError) {
            CoreLog::write(logTag, entry.filename().string() + " could not be moved: " + moveError.message());
        } else {
            ++moved;
        }
    }
    if (moved == 0) return;
    std::error_code ignored;
    if (isEmptyFolder(own)) {
        fs::remove(own, ignored);
        if (isEmptyFolder(own.parent_path())) fs::remove(own.parent_path(), ignored);
    }
    CoreLog::write(logTag, "Moved " + counted(moved, "model folder", "model folders") + " to " + shared.string());
    log.log(
        "Downloaded models moved to the shared model folder – other oskadel apps can use them from there without "
        "downloading again.",
        LogLevel::info);
}

}  // namespace

fs::path SharedModelCache::ownCacheDirectory() {
    return platform::Paths::caches(CoreIdentity::displayName()) / "huggingface" / "hub";
}

std::optional<fs::path> SharedModelCache::sharedCacheDirectory() {
    return platform::Paths::groupContainer(appGroupID) / "huggingface" / "hub";
}

std::optional<std::string> SharedModelCache::usableToken(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    std::string token = trimmedEnds(*stored, isSpaceOrNewline);
    if (token.empty()) return std::nullopt;
    return token;
}

void SharedModelCache::applyToken(SettingsStore& settings) {
    // The secret is read before the lock is taken, so readers of the state do not wait for the
    // secret store.
    auto token = usableToken(settings.secret(SettingsKeys::huggingFaceToken));
    std::lock_guard lock(state().mutex);
    state().token = std::move(token);
}

std::optional<std::string> SharedModelCache::hubToken() {
    std::lock_guard lock(state().mutex);
    return state().token;
}

fs::path SharedModelCache::directory() {
    {
        std::lock_guard lock(state().mutex);
        if (state().directory) return *state().directory;
    }
    // Not chosen yet (a verb that starts nothing, the window before its start-up ran): the
    // models are in the shared folder once there is one, as the choice will find them.
    std::error_code error;
    if (auto shared = sharedCacheDirectory(); shared && fs::is_directory(*shared, error)) return *shared;
    return ownCacheDirectory();
}

bool SharedModelCache::isShared() {
    std::lock_guard lock(state().mutex);
    return state().isShared;
}

// Only the state in memory is reset; HF_HUB_CACHE and entries already moved stay as they are.
void SharedModelCache::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().directory.reset();
    state().isShared = false;
    state().token.reset();
}

void SharedModelCache::activate() {
    activate(Folders{ownCacheDirectory(), sharedCacheDirectory()}, SettingsStore::standard(), LogManager::shared());
}

void SharedModelCache::activate(const Folders& folders, SettingsStore& settings, LogManager& log) {
    applyToken(settings);
    // The fallback leaves HF_HUB_CACHE untouched.
    auto useOwn = [&] {
        std::lock_guard lock(state().mutex);
        state().directory = folders.own;
        state().isShared = false;
    };
    if (!folders.shared) {
        useOwn();
        CoreLog::write(logTag, "App Group container unavailable – using " + folders.own.string());
        return;
    }
    std::error_code ec;
    fs::create_directories(*folders.shared, ec);
    if (ec) {
        useOwn();
        CoreLog::write(logTag,
                       "Shared folder could not be created (" + ec.message() + ") – using " + folders.own.string());
        return;
    }
    {
        std::lock_guard lock(state().mutex);
        state().directory = *folders.shared;
        state().isShared = true;
    }
    ::setenv("HF_HUB_CACHE", folders.shared->c_str(), 1);
    moveOwnCache(folders.own, *folders.shared, log);
}

}  // namespace kelvane
