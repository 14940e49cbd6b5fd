/*
 * Builds a container's listing afresh from the store and the inbox, and finds changes by comparing
 * it with the snapshot saved for that container. Both enumerate methods call items() and then
 * saveSnapshot(), so each run sets the baseline for the next enumerateChanges(). Names and item
 * fields come from the FileProviderExtension, which is held by reference and must outlive the
 * enumerator. The snapshot file is the one state carried between calls, keyed by the container's
 * name.
 */
#include "drive/FileProviderEnumerator.h"

#include "drive/BridgeWriter.h"
#include "drive/FileProviderExtension.h"
#include "drive/ProviderLog.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/Plural.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <set>
#include <unordered_map>

namespace kelvane::drive {

namespace fs = std::filesystem;

namespace {

// Read and write for the owner, nothing for group or others.
constexpr mode_t snapshotMode = 0600;

// Turns three bytes into four characters and pads the last group with "=": "Ma" gives "TWE=" and
// "M" gives "TQ==".
std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed; a byte from 0x80 up would
        // otherwise spread its sign over the higher bits.
        const unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8 |
                           unsigned(std::uint8_t(bytes[i + 2]));
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(std::uint8_t(bytes[i + 1])) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += rest == 2 ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The root locale makes the result the same for every user language; Turkish rules, for one, would
// lower "I" to a dotless letter and split names that count as equal here.
std::string lowerCased(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

//! Identifier → stamp; empty for a file that is missing or not an object of strings.
std::map<std::string, std::string> readSnapshot(const std::optional<fs::path>& file) {
    // Each early return yields an empty map, which enumerateChanges takes as "nothing listed
    // before": every present item is then reported as updated and none as deleted.
    if (!file) return {};
    const auto text = platform::AtomicFile::read(*file);
    if (!text) return {};
    const auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [key, stamp] : value.items()) {
        // One stamp of the wrong type discards the whole snapshot, so a half-read file cannot pass
        // for a complete one.
        if (!stamp.is_string()) return {};
        out[key] = stamp.get<std::string>();
    }
    return out;
}

}  // namespace

FileProviderEnumerator::FileProviderEnumerator(std::string container, const FileProviderExtension& extension)
    : container_(std::move(container)), ext_(extension), store_(extension.store) {}

// "|" is not in the Base64 alphabet, so the two halves cannot run into each other, and the stamp
// stays plain ASCII in the JSON whatever bytes the versions hold.
std::string FileProviderEnumerator::snapshotStamp(const FileProviderItem& item) {
    const ItemVersion version = item.itemVersion();
    return base64(version.metadata) + "|" + base64(version.content);
}

std::string FileProviderEnumerator::numberedName(const std::string& name, int count) {
    const size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(count) + ")";
    // A dot at the very start or end does not count as the start of an extension. With count 2,
    // "plan.pdf" gives "plan (2).pdf", "a.tar.gz" gives "a.tar (2).gz", ".env" gives ".env (2)"
    // and "notes." gives "notes. (2)".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::vector<FileProviderItem> FileProviderEnumerator::items(const std::string& container) const {
    std::vector<FileProviderItem> out;
    // The working set is the sum of the other listings: the root, then each project's top level
    // followed by its folders. store_.folders() is walked flat, so no descent through subfolders
    // is needed, and none of the inner calls asks for the working set again.
    if (container == workingSetContainer) {
        out = items(std::string(rootContainer));
        for (const auto& project : store_.projects()) {
            auto inStore = items("p_" + project.id);
            out.insert(out.end(), std::make_move_iterator(inStore.begin()), std::make_move_iterator(inStore.end()));
            for (const auto& folder : store_.folders(project.id)) {
                auto inFolder = items("f_" + folder.id);
                out.insert(out.end(), std::make_move_iterator(inFolder.begin()),
                           std::make_move_iterator(inFolder.end()));
            }
        }
        return out;
    }
    if (container == rootContainer) {
        const auto names = ext_.projectDisplayNames();
        for (const auto& project : store_.projects()) {
            const auto name = names.find(project.id);
            out.push_back(
                ext_.projectItem(project, name != names.end() ? name->second : presentableName(project.name)));
        }
        return out;
    }
    const auto kind = ItemKind::parse(container);
    if (!kind) return out;
    std::string projectId;
    std::optional<std::string> current;
    if (kind->kind == ItemKind::Case::project) {
        projectId = kind->id;
    } else if (kind->kind == ItemKind::Case::folder) {
        const auto folder = store_.folder(kind->id);
        if (!folder) return out;
        projectId = folder->projectId;
        current = folder->id;
    } else {
        return out;
    }
    // A folder can be found while its project is not; such a folder lists nothing.
    if (!store_.project(projectId)) return out;
    // A folder whose parent chain does not reach the store is in no listing; so are the
    // folders below it and what they hold.
    const auto folders = store_.folders(projectId);
    if (current) {
        std::map<std::string, std::optional<std::string>> parents;
        for (const auto& folder : folders) parents[folder.id] = folder.parentId;
        std::set<std::string> seen;
        std::optional<std::string> at = current;
        // Climbs from the folder to the top level, where the parent is unset. An unknown parent or
        // a second visit ends the climb with an empty listing; with A under B and B under A, the
        // repeated A stops the loop.
        while (at) {
            const auto up = parents.find(*at);
            if (up == parents.end() || !seen.insert(*at).second) return out;
            at = up->second;
        }
    }
    for (const auto& folder : folders) {
        // Both sides are optionals: at the top level current is unset and matches the folders
        // without a parent.
        if (folder.parentId != current) continue;
        out.emplace_back("f_" + folder.id, container, presentableName(folder.name), true, 0, folder.createdAt,
                         std::nullopt, "0", true, std::nullopt);
    }
    std::unordered_map<std::string, int> counts;
    for (const auto& document : store_.documents(projectId)) {
        if (document.folderId != current) continue;
        const std::string name = ext_.finderName(document);
        // Counted by lower-cased name within this one container, in the store's order: "Plan.pdf"
        // followed by "plan.pdf" is listed as "Plan.pdf" and "plan (2).pdf".
        const int count = ++counts[lowerCased(name)];
        out.push_back(ext_.documentItem(document, count >= 2 ? numberedName(name, count) : name));
    }
    const BridgeWriter bridge(store_);
    const auto now = std::chrono::system_clock::now();
    // Files still waiting in the inbox are listed beside the documents, under the file name of
    // their record and outside the counting above.
    for (const auto& entry : bridge.inboxEntries(projectId, current)) {
        out.emplace_back("i_" + entry.id, container, entry.entry.filename, false, entry.size, now, std::nullopt,
                         bridge.inboxRevision(entry.id), true, std::nullopt);
    }
    return out;
}

std::optional<fs::path> FileProviderEnumerator::snapshotURL() const {
    const auto& data = store_.dataDirectory();
    if (!data) return std::nullopt;
    const fs::path folder = *data / "FileProvider" / "snapshots";
    std::error_code error;
    // The error_code overload does not throw, and the code is not looked at; the path is returned
    // even when the folder could not be made.
    fs::create_directories(folder, error);
    std::string name = container_;
    // A "/" in the container would make a subfolder of the path: "a/b" becomes "a_b.json".
    for (char& c : name)
        if (c == '/') c = '_';
    return folder / (name + ".json");
}

void FileProviderEnumerator::saveSnapshot(const std::vector<FileProviderItem>& items) const {
    const auto file = snapshotURL();
    if (!file) return;
    // Starts as an object, since a default json value would write an empty listing as "null"
    // instead of "{}".
    nlohmann::json object = nlohmann::json::object();
    for (const auto& item : items) object[item.itemIdentifier()] = snapshotStamp(item);
    std::string text;
    try {
        // dump() throws on text that is not valid UTF-8. The return below leaves the previous
        // snapshot in place.
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a name that is not UTF-8
    }
    platform::AtomicFile::write(*file, text, snapshotMode);
}

void FileProviderEnumerator::enumerateItems(EnumerationObserver& observer) const {
    const auto listing = items(container_);
    fpLog(LogLevel::info,
          "enumerate " + container_ + ": " + counted(static_cast<long long>(listing.size()), "item", "items"));
    saveSnapshot(listing);
    observer.didEnumerateItems(listing);
    observer.finishEnumerating();
}

void FileProviderEnumerator::enumerateChanges(ChangeObserver& observer, const std::string&) const {
    const auto listing = items(container_);
    // The old snapshot has to be read before saveSnapshot below replaces it, or the comparison
    // would find no changes.
    const auto snapshot = readSnapshot(snapshotURL());
    std::set<std::string> present;
    std::vector<FileProviderItem> updated;
    for (const auto& item : listing) {
        present.insert(item.itemIdentifier());
        const auto before = snapshot.find(item.itemIdentifier());
        // New to the container, or known with another stamp.
        if (before == snapshot.end() || before->second != snapshotStamp(item)) updated.push_back(item);
    }
    std::vector<std::string> deleted;
    // What the snapshot names and the listing lacks is gone from this container, whether it was
    // removed or now lies elsewhere.
    for (const auto& [identifier, stamp] : snapshot)
        if (!present.contains(identifier)) deleted.push_back(identifier);
    fpLog(LogLevel::info, "changes " + container_ + ": " + std::to_string(updated.size()) + " updated, " +
                              std::to_string(deleted.size()) + " deleted");
    if (!updated.empty()) observer.didUpdateItems(updated);
    if (!deleted.empty()) observer.didDeleteItems(deleted);
    saveSnapshot(listing);
    // The whole difference went out in at most two calls, hence false for more to come.
    observer.finishEnumeratingChanges(currentSyncAnchor(), false);
}

std::string FileProviderEnumerator::currentSyncAnchor() const {
    return std::to_string(store_.currentRevision());
}

}  // namespace kelvane::drive
