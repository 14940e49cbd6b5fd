/*
 * Takes new files that appear in one chosen folder, waits until they stop changing and nobody
 * holds them open for writing, and hands them to the loose-file processor. Events, a periodic
 * timer and a settle timer all lead to scan on the main executor, which compares the listing with
 * pending files, files in work and a handled set kept in the settings. Files are recognised by
 * inode and birth time, so a rename in place does not make them new. The processor's signals come
 * back here to mark files handled, follow replaced inodes and move results with their sidecars to
 * an optional target folder.
 */
#include "Kelvane/processing/WatchFolderMonitor.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/processing/LooseFileProcessor.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SidecarWriter.h"
#include "platform/fs/MoveNoReplace.h"
#include "platform/fsevents/FolderEvents.h"
#include "KelvaneCore/services/Plural.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

constexpr const char* noLongerAccessible = "The watched folder is no longer accessible. Please choose it again.";

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

std::string lower(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// Reads plain decimal digits and nothing else: a sign, a space, trailing characters, an empty text
// or a value beyond 64 bits gives none, so a damaged entry is rejected as a whole and not read in
// part.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A folder path as stored: absolute and without a trailing separator.
fs::path normalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) absolute = folder;
    absolute = absolute.lexically_normal();
    // A normalised "/a/b/" still ends in its separator and has no file name; its parent path is
    // "/a/b". The root is left alone. Folders are compared with == elsewhere, so both spellings
    // must come out the same.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    return absolute;
}

std::string lastComponent(const fs::path& folder) {
    return normalFolder(folder).filename().string();
}

// A folder's "bookmark": its path, which must name a folder; else the system's sentence.
std::optional<std::string> bookmarkError(const fs::path& folder) {
    // stat follows links, so a link to a folder is accepted as a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::generic_category().message(errno);
    if (!S_ISDIR(st.st_mode)) return std::generic_category().message(ENOTDIR);
    return std::nullopt;
}

// Resolving one: the path is an existing folder that we may list.
std::optional<fs::path> resolveBookmark(SettingsStore& settings, std::string_view key) {
    // Nothing stored, an empty path and a folder that cannot be opened all come back as none.
    // Callers that must tell "not chosen" from "not accessible" look at the stored value first.
    auto stored = settings.string(key);
    if (!stored || stored->empty()) return std::nullopt;
    const fs::path folder = normalFolder(*stored);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    ::closedir(dir);
    return folder;
}

// Tells an empty folder from an unreadable one, which supportedFiles reports alike as an empty
// listing.
bool canList(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

std::string withTilde(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return path;
    std::string prefix = normalFolder(home).string();
    if (path == prefix) return "~";
    // The separator after the prefix is required: with a home of /home/u, "/home/u/x" becomes
    // "~/x" while "/home/u2/x" stays as it is.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/')
        return "~" + path.substr(prefix.size());
    return path;
}

}  // namespace

// Size and modification time in nanoseconds serve as the mark of a file's content; two equal marks
// mean "not written since". A file that cannot be read gives a default mark and leaves `key`
// untouched. Links are followed here, whereas FileIdentity::of describes the link itself.
WatchFolderMonitor::Written WatchFolderMonitor::writtenOf(const fs::path& file, platform::FileKey* key) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    if (key) *key = {st.st_dev, st.st_ino};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Identities.

std::optional<FileIdentity> FileIdentity::parse(const std::string& text) {
    // "12" is an inode alone, "12:34.5" is inode 12 born at second 34 and nanosecond 5, and
    // "12:34" is rejected. Without a colon, substr(0, npos) takes the whole text.
    const auto colon = text.find(':');
    FileIdentity identity;
    auto inode = parseNumber(std::string_view(text).substr(0, colon));
    if (!inode) return std::nullopt;
    identity.inode = *inode;
    if (colon == std::string::npos) return identity;
    const std::string_view birth = std::string_view(text).substr(colon + 1);
    const auto point = birth.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    auto seconds = parseNumber(birth.substr(0, point));
    auto nanoseconds = parseNumber(birth.substr(point + 1));
    if (!seconds || !nanoseconds || *nanoseconds >= 1'000'000'000 || *seconds > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    identity.birth = std::pair{static_cast<std::int64_t>(*seconds), static_cast<std::uint32_t>(*nanoseconds)};
    return identity;
}

// The counterpart of parse. The nanoseconds are a plain integer after the point, not a decimal
// fraction: 5 ns is written ".5" and read back as 5.
std::string FileIdentity::text() const {
    std::string result = std::to_string(inode);
    if (birth) result += ":" + std::to_string(birth->first) + "." + std::to_string(birth->second);
    return result;
}

// Birth times decide only when both sides have one; otherwise the inode alone counts. An entry
// stored without a birth time therefore still matches its file, at the price of not noticing a
// reused inode, which scan handles through removed names.
bool FileIdentity::matches(const FileIdentity& other) const {
    if (inode != other.inode) return false;
    return !birth || !other.birth || *birth == *other.birth;
}

std::optional<FileIdentity> FileIdentity::of(const fs::path& entry) {
    struct statx st {};
    if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    if (!(st.stx_mask & STATX_INO)) return std::nullopt;
    FileIdentity identity;
    identity.inode = st.stx_ino;
    // Not every file system reports a birth time. One before 1970 is dropped too, because the
    // stored form is read back as unsigned numbers.
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec >= 0)
        identity.birth = std::pair{static_cast<std::int64_t>(st.stx_btime.tv_sec), st.stx_btime.tv_nsec};
    return identity;
}

// The monitor.

WatchFolderMonitor::WatchFolderMonitor(Services services) : services_(std::move(services)) {}

// The positions used below are those in which follow stored its connections; the two must change
// together.
WatchFolderMonitor::~WatchFolderMonitor() {
    stabilityTimer_.cancel();
    rescanTimer_.cancel();
    events_.reset();
    if (processor_) {
        processor_->documentProcessed.disconnect(connections_.at(0));
        processor_->fileReplaced.disconnect(connections_.at(1));
        processor_->changed.disconnect(connections_.at(2));
        processor_->fileFinished.disconnect(connections_.at(3));
    }
}

WatchFolderMonitor& WatchFolderMonitor::shared() {
    static WatchFolderMonitor* monitor = [] {
        auto processor = LooseFileProcessor::shared();
        // Made once and not deleted, so its destructor does not run at exit. The callbacks hold
        // the processor's shared pointer, which keeps alive the object that follow remembers by
        // plain pointer.
        auto* made = new WatchFolderMonitor(
            Services{SettingsStore::standard(),
                     LogManager::shared(),
                     MainExecutor::shared(),
                     [processor](const std::vector<fs::path>& files) { processor->enqueue(files); },
                     [](const std::string& line) { DebugLog::write("WATCH", line); },
                     {},
                     {},
                     true,
                     true,
                     [processor] { return processor->activeCount(); }});
        made->follow(*processor);
        return made;
    }();
    return *monitor;
}

// Keeps a plain pointer, so the processor must outlive the monitor. Each handler checks the
// `alive` token before it touches `this`, and the order of the connections is the one the
// destructor relies on.
void WatchFolderMonitor::follow(LooseFileProcessor& processor) {
    processor_ = &processor;
    std::weak_ptr<int> alive = alive_;
    // The processor emits on the main executor; the handlers run there.
    connections_.push_back(processor.documentProcessed.connect([this, alive](const DocumentProcessed& processed) {
        if (alive.lock()) documentProcessed(processed);
    }));
    connections_.push_back(processor.fileReplaced.connect([this, alive](const fs::path& file, const ino_t& inode) {
        if (alive.lock()) fileReplaced(file, inode);
    }));
    connections_.push_back(processor.changed.connect([this, alive] {
        if (alive.lock()) changedNow();
    }));
    // Comes for failed and unchanged files as well as processed ones, so those are recorded as
    // handled too and are not tried again at each scan.
    connections_.push_back(processor.fileFinished.connect([this, alive](const fs::path& file) {
        if (alive.lock()) processingEnded({file});
    }));
}

bool WatchFolderMonitor::hasChosenFolder() const {
    auto stored = services_.settings.persisted(SettingsKeys::watchFolderBookmark);
    return stored && stored->is_string() && !stored->get<std::string>().empty();
}

std::optional<FileIdentity> WatchFolderMonitor::identityOf(const fs::path& entry) const {
    return services_.identity ? services_.identity(entry) : FileIdentity::of(entry);
}

// Settling and the echo guard both measure by this clock, so a replaced clock governs them
// together.
WatchFolderMonitor::Clock::time_point WatchFolderMonitor::now() const {
    return services_.now ? services_.now() : Clock::now();
}

void WatchFolderMonitor::debug(const std::string& line) const {
    if (services_.debug) services_.debug(line);
}

void WatchFolderMonitor::changedNow() {
    changed.emitNow();
}

// Read from the settings at each call; no copy is kept in memory, so whoever changes the set must
// save it. Entries that are no text or do not parse are skipped, and a later entry for the same
// inode replaces an earlier one.
WatchFolderMonitor::HandledSet WatchFolderMonitor::handled() const {
    HandledSet set;
    auto stored = services_.settings.persisted(SettingsKeys::watchFolderHandledInodes);
    if (!stored || !stored->is_array()) return set;
    for (const auto& item : *stored) {
        if (!item.is_string()) continue;
        if (auto identity = FileIdentity::parse(item.get<std::string>())) set[identity->inode] = *identity;
    }
    return set;
}

void WatchFolderMonitor::saveHandled(const HandledSet& set) {
    // Written whole: dropping entries of files still present would have them processed again.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [inode, identity] : set) list.push_back(identity.text());
    services_.settings.set(SettingsKeys::watchFolderHandledInodes, std::move(list));
}

// The inode finds the entry, and the birth time then rejects a new file that was given a freed
// inode.
bool WatchFolderMonitor::isHandled(const HandledSet& set, const FileIdentity& identity) {
    auto it = set.find(identity.inode);
    return it != set.end() && it->second.matches(identity);
}

// Lists one level of the folder, splitting entries into files to take and entries passed over with
// a reason for the debug log. A folder that cannot be opened gives an empty listing.
WatchFolderMonitor::Listing WatchFolderMonitor::supportedFiles(const fs::path& folder) {
    Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return listing;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden entries, "." and ".." are dropped without a reason being recorded.
        if (name.empty() || name[0] == '.') continue;
        const fs::path path = folder / name;
        if (name.rfind("~$", 0) == 0) {
            listing.ignored.push_back({path, "temporary Office lock file"});
            continue;
        }
        // The extension comes with its point, which substr(1) removes. The empty case is tested
        // first because substr(1) of an empty string throws.
        const std::string extension =
            lower(path.extension().string().empty() ? "" : path.extension().string().substr(1));
        // Sidecars are written beside their documents; taken as input, the results of one file
        // would be queued as new files.
        if (extension == "json" || extension == "csv") {
            listing.ignored.push_back({path, "sidecar format (.json/.csv)"});
            continue;
        }
        // Tested before the file kind, so a directory is passed over whatever its extension. A
        // link to a folder counts as a folder here.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            listing.ignored.push_back({path, "subfolder – the watch is not recursive"});
            continue;
        }
        // The same kinds a drop on the window takes, Office and mail files among them.
        if (extension.empty() || !LooseFileProcessor::isSupported(path)) {
            listing.ignored.push_back({path, "unsupported file type"});
            continue;
        }
        listing.supported.push_back(path);
    }
    ::closedir(dir);
    return listing;
}

// Makes the files already in the folder handled, so that only later arrivals are processed, and
// then starts the watch. If the folder cannot be used, the earlier choice stays in the settings
// but its watch has been stopped.
void WatchFolderMonitor::selectFolder(const fs::path& chosen) {
    const fs::path folder = normalFolder(chosen);
    // Chosen again, the folder's files already taken up as new (queued or still being
    // written) stay new: marked handled, one waiting at a quit would never be processed.
    std::set<std::uint64_t> takenUp;
    if (folder_ && *folder_ == folder) {
        for (const auto& [inode, work] : inWork_) takenUp.insert(inode);
        for (const auto& [inode, pendingFile] : pending_) takenUp.insert(inode);
    }
    // Must follow the collection above, since it clears folder_ and pending_.
    stop();
    if (auto error = bookmarkError(folder)) {
        lastError_ = *error;
        services_.log.log(PositionalFormat::format("Watched folder: could not save access to \"%@\": %@",
                                                   {lastComponent(folder), *error}),
                          LogLevel::error);
        changedNow();
        return;
    }
    services_.settings.set(SettingsKeys::watchFolderBookmark, folder.string());
    services_.settings.set(SettingsKeys::watchFolderEnabled, true);
    // Entries are added to the stored set; those of a folder chosen before are dropped by the
    // first scan, which does not find them here.
    HandledSet set = handled();
    for (const auto& file : supportedFiles(folder).supported)
        if (auto identity = identityOf(file); identity && !takenUp.contains(identity->inode))
            set[identity->inode] = *identity;
    saveHandled(set);
    start();
}

// Begins from a stopped state, so it also serves as a restart after a setting changed. Having no
// folder chosen is no error; a chosen folder that cannot be opened or watched sets lastError_ and
// leaves the watch off.
void WatchFolderMonitor::start() {
    stop();
    lastError_.reset();
    if (!hasChosenFolder()) {
        changedNow();
        return;
    }
    auto folder = resolveBookmark(services_.settings, SettingsKeys::watchFolderBookmark);
    if (!folder) {
        lastError_ = noLongerAccessible;
        services_.log.log("Watched folder: saved folder is no longer accessible.", LogLevel::warning);
        changedNow();
        return;
    }
    // The callbacks do little: one notes a removed name under the mutex, the other posts a scan to
    // the main executor. No latency is asked for, because scan does its own waiting for files to
    // settle.
    if (services_.watchEvents) {
        platform::FolderEvents::Options options;
        options.latency = std::chrono::milliseconds(0);
        options.entryRemoved = [this](const std::string&, const std::string& name) { entryRemoved(name); };
        events_ = std::make_unique<platform::FolderEvents>([this](const std::string&) { postScan(); }, options);
        if (events_->watchFolder("inbox", *folder) == platform::FolderEvents::Watch::failed) {
            events_.reset();
            lastError_ = noLongerAccessible;
            changedNow();
            return;
        }
    }
    // Set only after the watch is in place. A file that arrives before the first scan is then
    // listed by it, and one that arrives later raises an event.
    folder_ = *folder;
    folderDisplayPath_ = folder->string();
    isWatching_ = true;
    if (services_.rescan) armRescan();
    resolveOutputFolder();
    services_.log.log(PositionalFormat::format("Watching folder \"%@\" – new files are processed automatically.",
                                               {lastComponent(*folder)}),
                      LogLevel::info);
    changedNow();
    // Also finds files that arrived while nothing was watching: they are missing from the handled
    // set and so count as new.
    scan();
}

// Clears what belongs to the watch but keeps inWork_ and recentlyEnqueued_: the processor goes on
// with files it already has, and their ends must still be recorded. Listeners are told only if a
// watch was running.
void WatchFolderMonitor::stop() {
    stabilityTimer_.cancel();
    stabilityTimer_ = {};
    rescanTimer_.cancel();
    rescanTimer_ = {};
    pending_.clear();
    reportedIgnored_.clear();
    lastSeen_.clear();
    // Waits for a delivery in progress; none runs afterwards.
    events_.reset();
    {
        // Done after the events are gone, so no late delivery can add a name of the old folder.
        std::lock_guard lock(removedMutex_);
        removed_.clear();
    }
    folder_.reset();
    output_.reset();
    const bool was = isWatching_;
    isWatching_ = false;
    if (was) changedNow();
}

// Arms the next round before scanning, so the scans repeat until stop cancels the timer or folder_
// is unset. They find changes for which no event came.
void WatchFolderMonitor::armRescan() {
    std::weak_ptr<int> alive = alive_;
    rescanTimer_ = services_.main.postAfter(rescanInterval, [this, alive] {
        if (!alive.lock() || !folder_) return;
        armRescan();
        scan();
    });
}

// Merges a burst: ten events before the main executor gets to run lead to one scan. The flag is
// cleared before the scan begins, so an event during it posts another.
void WatchFolderMonitor::postScan() {
    if (scanPosted_.exchange(true)) return;
    std::weak_ptr<int> alive = alive_;
    services_.main.post([this, alive] {
        if (!alive.lock()) return;
        scanPosted_ = false;
        scan();
    });
}

// Only notes the name; the sets it affects belong to the main executor, and the next scan applies
// it there.
void WatchFolderMonitor::entryRemoved(const std::string& name) {
    std::lock_guard lock(removedMutex_);
    removed_.push_back(name);
}

// One pass over the folder. It applies removals, prunes the handled set, sorts each file into
// known, echo, still settling or settled, checks the settled ones for writers, queues those that
// pass and sets a timer for the rest. Without a folder it does nothing, so a scan posted before a
// stop is harmless.
void WatchFolderMonitor::scan() {
    if (!folder_) return;
    const fs::path folder = *folder_;
    HandledSet set = handled();
    // Kept for comparison at the end, so the settings are written only when the set has changed.
    const HandledSet asRead = set;
    std::vector<fs::path> ready;
    const Clock::time_point current = now();

    // A freed inode is given to the next new file at once: where no birth time tells the
    // two apart, a name that went away takes its inode out of the handled set.
    std::vector<std::string> removed;
    {
        std::lock_guard lock(removedMutex_);
        removed.swap(removed_);
    }
    for (const auto& name : removed) {
        auto seen = lastSeen_.find(name);
        if (seen == lastSeen_.end()) continue;
        // With a birth time, matches already tells the old file from the new one and nothing needs
        // forgetting.
        if (!seen->second.birth) {
            auto it = set.find(seen->second.inode);
            if (it != set.end() && !it->second.birth) set.erase(it);
            auto work = inWork_.find(seen->second.inode);
            if (work != inWork_.end() && !work->second.identity.birth) inWork_.erase(work);
        }
        lastSeen_.erase(seen);
    }

    // After this interval a file of the same name and mark under a new inode is no longer taken
    // for an echo, and a handled file is no longer checked for changes.
    std::erase_if(recentlyEnqueued_, [&](const auto& entry) { return current - entry.second.at >= echoGuardInterval; });

    const Listing listing = supportedFiles(folder);
    // Runs parallel to listing.supported, one slot per file, with none where the identity could
    // not be read; the loop below pairs them by index.
    std::vector<std::optional<FileIdentity>> identities;
    std::map<std::uint64_t, FileIdentity> present;
    for (const auto& file : listing.supported) {
        identities.push_back(identityOf(file));
        if (identities.back()) present[identities.back()->inode] = *identities.back();
    }

    // Pruning needs a listing that can be believed. An unreadable folder also looks empty, and
    // forgetting its handled files then would have them all processed again once it came back.
    if (!listing.supported.empty() || !listing.ignored.empty() || canList(folder)) {
        std::size_t before = set.size();
        std::erase_if(set, [&](const auto& entry) {
            auto it = present.find(entry.first);
            // An inode that is present with another birth time is a different file, so its entry
            // goes as well.
            return it == present.end() || !entry.second.matches(it->second);
        });
        if (set.size() < before)
            debug("forgot " + counted(static_cast<long long>(before - set.size()), "handled file", "handled files") +
                  " no longer in the folder");
    }

    for (const auto& ignored : listing.ignored) {
        const std::string name = ignored.entry.filename().string();
        // Reported once per name until the watch stops; scans repeat often and would fill the log.
        if (reportedIgnored_.insert(name).second) debug("ignoring " + quoted(name) + ": " + ignored.reason);
    }

    lastSeen_.clear();
    std::map<std::uint64_t, Pending> newPending;
    // Settled files in listing order, with the device and inode their writers would hold.
    std::vector<std::tuple<fs::path, FileIdentity, Pending, platform::FileKey>> settled;
    for (std::size_t index = 0; index < listing.supported.size(); ++index) {
        const fs::path& file = listing.supported[index];
        const std::string name = file.filename().string();
        const auto& identity = identities[index];
        if (!identity) continue;
        lastSeen_[name] = *identity;
        Written written;
        platform::FileKey key{};
        // Called only where the mark is needed, so a file handled long ago costs no further stat.
        const auto readWritten = [&] { written = writtenOf(file, &key); };
        const auto work = inWork_.find(identity->inode);
        // The inode alone is not enough: it may have been freed and given to another file while
        // the earlier work was still listed.
        const bool inWork = work != inWork_.end() && work->second.identity.matches(*identity);
        if (inWork || isHandled(set, *identity)) {
            // Queued lately, under this name or the one it had: changed since, it is taken again.
            const auto taken = std::find_if(recentlyEnqueued_.begin(), recentlyEnqueued_.end(), [&](const auto& entry) {
                return entry.second.identity.matches(*identity);
            });
            if (taken != recentlyEnqueued_.end()) readWritten();
            if (taken == recentlyEnqueued_.end() || taken->second.written == written) {
                if (reportedIgnored_.insert(name).second)
                    debug("skipping " + quoted(name) +
                          (inWork ? ": queued, its processing has not ended"
                                  : ": already handled (same inode – e.g. the renamed result of a processed file)"));
                continue;
            }
            // Falls through to the settling below, so the new content must come to rest like any
            // new file. Without its inWork_ entry, the end of the earlier run cannot mark that
            // content handled while it settles.
            set.erase(identity->inode);
            if (inWork) inWork_.erase(work);
            recentlyEnqueued_.erase(taken);
            reportedIgnored_.erase(name);
            debug("taking " + quoted(name) + " again: changed since it was queued");
        } else {
            readWritten();
        }
        // Only the very bytes queued before count as an echo: new content under the name is new.
        if (auto echo = recentlyEnqueued_.find(name);
            echo != recentlyEnqueued_.end() && echo->second.written == written) {
            // The copy stands for the file queued under its name, which may not have ended yet.
            if (auto original = inWork_.find(echo->second.identity.inode); original != inWork_.end())
                inWork_[identity->inode] = {*identity, original->second.file};
            else
                set[identity->inode] = *identity;
            // For example, a file queued as inode 7 is put back by a sync client as inode 9 with
            // the same name, size and time. While 7 is in work, 9 joins it under the same queued
            // path and both are recorded at its end; afterwards 9 is recorded at once.
            debug("skipping " + quoted(name) + ": sync echo (identical name and size just processed, new inode)");
            continue;
        }
        auto seen = pending_.find(identity->inode);
        // An unchanged mark keeps its first time in `since`, so the wait adds up over several
        // scans. A changed mark falls to the end of the loop and starts the wait anew.
        if (seen != pending_.end() && seen->second.written == written) {
            if (current - seen->second.since >= stabilityInterval)
                settled.emplace_back(file, *identity, seen->second, key);
            else
                newPending[identity->inode] = seen->second;
            continue;
        }
        if (seen == pending_.end())
            debug("new file " + quoted(name) + " (" + std::to_string(written.size) +
                  " bytes) – waiting until it is fully written");
        newPending[identity->inode] = {written, current};
    }

    std::set<platform::FileKey> keys;
    for (const auto& candidate : settled) keys.insert(std::get<3>(candidate));
    // Asked once for all settled files together, and not at all when there are none.
    const auto held = keys.empty() ? std::set<platform::FileKey>{} : platform::filesOpenForWriting(keys);
    for (auto& [file, identity, pendingFile, key] : settled) {
        const std::string name = file.filename().string();
        if (held.contains(key)) {
            // Its settle time starts again once the writer lets go.
            if (!pendingFile.heldReported) debug("waiting for " + quoted(name) + ": still open for writing");
            // The last value records that the wait was reported, so a file held open for long is
            // logged once as long as its mark stays the same.
            newPending[identity.inode] = {pendingFile.written, current, true};
            continue;
        }
        // Read again after the check: a writer that closed the file during it may have written last.
        if (const Written now = writtenOf(file); now != pendingFile.written) {
            newPending[identity.inode] = {now, current};
            continue;
        }
        // Handled once its work has ended: a file still waiting at a quit is taken again.
        inWork_[identity.inode] = {identity, file};
        // Stored under the name for the echo test and with the identity for the change test, which
        // must still find the file after it is renamed.
        recentlyEnqueued_[name] = {pendingFile.written, identity, current};
        ready.push_back(file);
        debug("queueing " + quoted(name) + " (" + std::to_string(pendingFile.written.size) + " bytes, stable)");
    }
    // Replaced as a whole: files that vanished, were queued or turned out to be known drop out by
    // not having been carried over.
    pending_ = std::move(newPending);

    if (set != asRead) saveHandled(set);
    if (!ready.empty()) {
        services_.log.log(
            "Watched folder: " + counted(static_cast<long long>(ready.size()), "new file", "new files") + " queued.",
            LogLevel::info);
        // Comes after the bookkeeping, so an end reported by the processor finds its inWork_
        // entry.
        if (services_.enqueue) services_.enqueue(ready);
    }
    if (!pending_.empty()) {
        // The next scan when the first pending file may have settled.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(stabilityInterval);
        // Takes the shortest remaining time: with files first seen 300 ms and 800 ms ago, it is
        // the interval less 800 ms. Rounding up matters, since a timer firing a fraction early
        // would find the file not yet settled.
        for (const auto& [inode, pendingFile] : pending_)
            wait = std::min(
                wait, std::chrono::ceil<std::chrono::milliseconds>(pendingFile.since + stabilityInterval - current));
        wait = std::max(wait, std::chrono::milliseconds(1));
        stabilityTimer_.cancel();
        std::weak_ptr<int> alive = alive_;
        // Replaces the timer cancelled above, so one settle scan at most is waiting however many
        // scans events cause.
        stabilityTimer_ = services_.main.postAfter(wait, [this, alive] {
            if (alive.lock()) scan();
        });
    }
}

// Carries a file's state over to the inode of its searchable copy. It runs in the same
// main-executor step as the replacement, so no scan can see the new inode first and take the copy
// for a new file. A name the last scan did not see is left alone.
void WatchFolderMonitor::fileReplaced(const fs::path& file, ino_t inode) {
    if (!folder_ || normalFolder(file.parent_path()) != *folder_) return;
    const std::string name = file.filename().string();
    auto seen = lastSeen_.find(name);
    if (seen == lastSeen_.end()) return;
    FileIdentity replacement{static_cast<std::uint64_t>(inode), std::nullopt};
    // The birth time is added only if the path still shows the announced inode; otherwise the
    // inode stands alone.
    if (auto read = identityOf(file); read && read->inode == replacement.inode) replacement = *read;
    // Replaced during its work: the copy is what ends.
    if (auto work = inWork_.find(seen->second.inode);
        work != inWork_.end() && work->second.identity.matches(seen->second)) {
        // Copied out before the erase, which invalidates `work`. The path stays the one the file
        // was queued under, because processingEnded searches by it.
        InWork moved{replacement, work->second.file};
        inWork_.erase(work);
        inWork_[replacement.inode] = std::move(moved);
        seen->second = replacement;
        return;
    }
    HandledSet set = handled();
    // A file neither in work nor handled is still new, and its copy must stay new too.
    if (!isHandled(set, seen->second)) return;
    set[replacement.inode] = replacement;
    lastSeen_[name] = replacement;
    saveHandled(set);
}

// Turns entries in work into handled ones by the path they were queued under, not by inode. The
// whole map is searched because an echo shares the path of its original. Files the processor got
// from elsewhere match nothing, and then nothing is saved.
void WatchFolderMonitor::processingEnded(const std::vector<fs::path>& files) {
    const std::set<fs::path> ended(files.begin(), files.end());
    HandledSet set = handled();
    bool recorded = false;
    for (auto it = inWork_.begin(); it != inWork_.end();) {
        if (!ended.contains(it->second.file)) {
            ++it;
            continue;
        }
        set[it->first] = it->second.identity;
        it = inWork_.erase(it);
        recorded = true;
    }
    if (recorded) saveHandled(set);
}

// The target folder.

void WatchFolderMonitor::selectOutputFolder(const fs::path& chosen) {
    const fs::path folder = normalFolder(chosen);
    if (auto error = bookmarkError(folder)) {
        lastError_ = *error;
        changedNow();
        return;
    }
    services_.settings.set(SettingsKeys::watchFolderOutputBookmark, folder.string());
    // A running watch is restarted to take up the new target. That clears pending_, so files still
    // settling begin their wait again, while those in work are kept.
    if (isWatching_) {
        start();
    } else {
        outputFolderDisplayPath_ = folder.string();
        changedNow();
    }
}

void WatchFolderMonitor::clearOutputFolder() {
    // Removed before the restart, because start reads the setting again.
    services_.settings.remove(SettingsKeys::watchFolderOutputBookmark);
    outputFolderDisplayPath_.reset();
    if (isWatching_)
        start();
    else
        changedNow();
}

// A target that cannot be opened is only a warning: output_ stays unset, the watch runs on and
// results are left where they are.
void WatchFolderMonitor::resolveOutputFolder() {
    auto stored = services_.settings.persisted(SettingsKeys::watchFolderOutputBookmark);
    if (!stored || !stored->is_string() || stored->get<std::string>().empty()) return;
    auto folder = resolveBookmark(services_.settings, SettingsKeys::watchFolderOutputBookmark);
    if (!folder) {
        services_.log.log("The target folder is no longer accessible – processed files stay in the watched folder.",
                          LogLevel::warning);
        return;
    }
    output_ = *folder;
    outputFolderDisplayPath_ = folder->string();
}

// Counts up from 2 until a name is free: "a.pdf", "a 2.pdf", "a 3.pdf", or "notes 2" without an
// extension. The status is that of the link itself, so a dangling link also occupies its name. The
// name is not reserved, which is why callers move without replacing.
fs::path WatchFolderMonitor::uniqueDestination(const std::string& name, const fs::path& folder) {
    const fs::path asPath(name);
    const std::string extension = asPath.has_extension() ? asPath.extension().string().substr(1) : "";
    const std::string base = extension.empty() ? name : asPath.stem().string();
    fs::path candidate = folder / name;
    for (int number = 2;; ++number) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(candidate, error))) return candidate;
        candidate = folder / (base + " " + std::to_string(number) + (extension.empty() ? "" : "." + extension));
    }
}

// Moves a finished document out of the watched folder. The processor also handles files dropped
// from other places, so the folder the file was queued from decides whether it concerns this
// watch.
void WatchFolderMonitor::documentProcessed(const DocumentProcessed& processed) {
    if (!folder_ || !output_) return;
    if (normalFolder(processed.original.parent_path()) != *folder_) return;
    // With the same folder as target, the document would find its own name taken and be renamed to
    // "x 2.pdf".
    if (*output_ == *folder_) return;
    const fs::path destination = uniqueDestination(processed.renamed.filename().string(), *output_);
    // On failure the document keeps its new name in the watched folder and its sidecar is not
    // touched, so the pair stays together.
    if (const int error = platform::moveNoReplace(processed.renamed, destination)) {
        services_.log.log(
            PositionalFormat::format("Could not move \"%1$@\" to the target folder: %2$@",
                                     {processed.renamed.filename().string(), std::generic_category().message(error)}),
            LogLevel::warning);
        return;
    }
    if (processed.sidecar) {
        std::error_code error;
        if (fs::exists(fs::symlink_status(*processed.sidecar, error))) {
            // Follows the name the document received: "Invoice 2.pdf" brings "Invoice 2.json",
            // even if "Invoice.json" is free. If that name is taken, the sidecar gets a number of
            // its own.
            const std::string sidecarName = destination.stem().string() + processed.sidecar->extension().string();
            const fs::path sidecar = uniqueDestination(sidecarName, *output_);
            // The sidecar names the file it belongs to, under the name it now has.
            if (platform::moveNoReplace(*processed.sidecar, sidecar) == 0 &&
                destination.filename() != processed.renamed.filename())
                SidecarWriter::renameDocument(sidecar, processed.renamed.filename().string(),
                                              destination.filename().string());
        }
    }
    services_.log.log(PositionalFormat::format("Moved \"%1$@\" to \"%2$@\".",
                                               {destination.filename().string(), withTilde(output_->string())}),
                      LogLevel::success);
    debug("moved " + quoted(destination.filename().string()) + " to target folder");
}

}  // namespace kelvane
