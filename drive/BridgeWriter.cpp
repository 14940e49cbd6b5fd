/*
 * Exchanges work through files in two directories: requests, and an inbox of new documents. A
 * request is one JSON file that may name a payload file beside it; an inbox entry is a pair,
 * id.json for the description and id.bin for the contents. When either is created, the JSON is
 * written last, because the inbox listing goes by the JSON files and a request names its payload.
 * The writer keeps just the paths and asks for the directory on each call. Failures come back as
 * false, an empty optional or an empty list.
 */
#include "drive/BridgeWriter.h"

#include "KelvaneCore/services/JSONText.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/NewUUID.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

namespace kelvane::drive {

namespace fs = std::filesystem;
using ordered = nlohmann::ordered_json;

namespace {

// Read and write for the owner alone; used for the JSON files and for the temporary files of an
// update.
constexpr mode_t fileMode = 0600;

std::optional<std::string> encoded(const ordered& object) {
    try {
        return JSONText::escapeSlashes(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

std::optional<nlohmann::json> parsedObject(std::string_view text) {
    // The false turns parse exceptions off, so bad text arrives as a discarded value. Valid JSON
    // that is not an object, such as an array, is refused as well.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A missing key, a null and a value of another type all fail, and out is then left as it was.
bool required(const nlohmann::json& object, const char* key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Absent and null both count as success and leave out untouched; a value that is present but not a
// string makes the whole record invalid.
bool optional(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// One engine per thread, so no lock is needed. The reference must not be handed to another thread.
std::mt19937_64& randomEngine() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        // Two 32-bit draws fill the upper and lower half of the 64-bit seed.
        return (std::uint64_t(device()) << 32) ^ device();
    }()};
    return engine;
}

// Fills from the right and keeps the leading zeros: 0x2F with count 4 gives "002F". Digits beyond
// count are dropped.
std::string hexDigits(std::uint64_t value, int count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(static_cast<size_t>(count), '0');
    for (int i = count - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 0xF];
    return out;
}

// Milliseconds since the epoch, a dash and a UUID. The UUID keeps names apart that are made within
// the same millisecond.
std::string stem() {
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    char time[64];
    std::snprintf(time, sizeof time, "%.0f", milliseconds);
    return std::string(time) + "-" + BridgeWriter::newUUID();
}

// Without copy options an existing target is an error, so this does not overwrite a file.
bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    return fs::copy_file(from, to, error) && !error;
}

// Gives none for any failure of stat, not just for a missing file.
std::optional<struct stat> fileStatus(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return info;
}

// Copies into a file of our own, made exclusively, so concurrent updates never share one;
// a failed copy removes it again.
bool copyIntoNewFile(const fs::path& from, const fs::path& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode);
    // Returns without unlinking: a file that already has this name belongs to someone else.
    if (out < 0) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // When the source cannot be opened, the loop is skipped and the cleanup below removes the
    // empty target.
    bool ok = in >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero bytes means the end of the source and success; a negative count is a read
            // error.
            ok = got == 0;
            break;
        }
        // A write may take less than it was given: of 65536 bytes, 40000 may go first and the
        // other 25536 on the next round. A result of 0 counts as failure, which keeps the loop
        // from spinning.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            ok = put > 0;
            if (ok) done += put;
        }
    }
    if (in >= 0) ::close(in);
    // A delayed write error may show up only on close, so its result counts too.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

std::optional<std::string> BridgeRequest::json() const {
    // The ordered type writes the keys in the order they are set here; unset fields are left out,
    // not written as null.
    ordered object;
    object["action"] = action;
    object["docId"] = docId;
    if (name) object["name"] = *name;
    if (contentFile) object["contentFile"] = *contentFile;
    return encoded(object);
}

// The reverse of json(). The check of object comes first because the later ones dereference it;
// unknown keys are ignored.
std::optional<BridgeRequest> BridgeRequest::fromJSON(std::string_view text) {
    const auto object = parsedObject(text);
    BridgeRequest request;
    if (!object || !required(*object, "action", request.action) || !required(*object, "docId", request.docId) ||
        !optional(*object, "name", request.name) || !optional(*object, "contentFile", request.contentFile))
        return std::nullopt;
    return request;
}

std::optional<std::string> BridgeInboxEntry::json() const {
    ordered object;
    object["projectId"] = projectId;
    if (folderId) object["folderId"] = *folderId;
    object["filename"] = filename;
    return encoded(object);
}

// projectId and filename are required; a null folderId reads the same as a missing one.
std::optional<BridgeInboxEntry> BridgeInboxEntry::fromJSON(std::string_view text) {
    const auto object = parsedObject(text);
    BridgeInboxEntry entry;
    if (!object || !required(*object, "projectId", entry.projectId) || !optional(*object, "folderId", entry.folderId) ||
        !required(*object, "filename", entry.filename))
        return std::nullopt;
    return entry;
}

BridgeWriter::BridgeWriter(FileProviderStore paths) : paths_(std::move(paths)) {}

// Accepts 36 characters with dashes at 8, 13, 18 and 23 and upper-case hex digits elsewhere; lower
// case is refused. Ids become file names, so this check also keeps separators and dots out of the
// paths built from them.
bool BridgeWriter::isInboxId(std::string_view id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string BridgeWriter::newUUID() {
    return platform::newUUID();
}

// The id is checked before a path is built from it. A bad id, an unreadable file and an invalid
// record all give none.
std::optional<BridgeInboxEntry> BridgeWriter::readInboxEntry(const fs::path& inboxDirectory, const std::string& id) {
    if (!isInboxId(id)) return std::nullopt;
    const auto text = platform::AtomicFile::read(inboxDirectory / (id + ".json"));
    if (!text) return std::nullopt;
    return BridgeInboxEntry::fromJSON(*text);
}

bool BridgeWriter::writeRequest(const BridgeRequest& request, const std::optional<fs::path>& payload) const {
    const auto folder = paths_.requestsDirectory();
    if (!folder) return false;
    std::error_code error;
    // An error here is not checked on its own; if the directory is missing, the writes that follow
    // fail and report it.
    fs::create_directories(*folder, error);
    const std::string name = stem();
    BridgeRequest copy = request;
    if (payload) {
        const std::string payloadName = "payload-" + name + ".bin";
        if (!copyFile(*payload, *folder / payloadName)) return false;
        // Set on the copy, so the caller's request stays unchanged. Without a payload, a
        // contentFile given by the caller is passed on as it is.
        copy.contentFile = payloadName;
    }
    const auto json = copy.json();
    if (!json) return false;
    return platform::AtomicFile::write(*folder / ("request-" + name + ".json"), *json, fileMode);
}

std::vector<InboxListing> BridgeWriter::inboxEntries(const std::string& projectId,
                                                     const std::optional<std::string>& folderId) const {
    const auto folder = paths_.inboxDirectory();
    if (!folder) return {};
    std::vector<InboxListing> out;
    std::error_code error;
    // The error-code forms keep the iteration from throwing; a failure part-way ends the loop with
    // the entries found so far.
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".json")) continue;
        const std::string id = name.substr(0, name.size() - 5);
        auto entry = readInboxEntry(*folder, id);
        // The optionals are compared as a whole: without a folderId, just the entries that have
        // none are listed, not those of all folders.
        if (!entry || entry->projectId != projectId || entry->folderId != folderId) continue;
        const auto bin = fileStatus(*folder / (id + ".bin"));
        // An entry whose .bin cannot be read by stat is still listed, with size 0.
        out.push_back({id, std::move(*entry), bin ? std::int64_t(bin->st_size) : 0});
    }
    // Directory order is unspecified, so sorting by id makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const InboxListing& a, const InboxListing& b) { return a.id < b.id; });
    return out;
}

// Builds a text from the size and modification time of the contents: 1200 bytes changed at second
// 1700000000.4 give "pending-1200-1700000000". Renaming an entry leaves it unchanged, as that
// touches the JSON alone. A bad id or missing contents give plain "pending".
std::string BridgeWriter::inboxRevision(const std::string& id) const {
    const auto folder = paths_.inboxDirectory();
    if (!folder || !isInboxId(id)) return "pending";
    const auto bin = fileStatus(*folder / (id + ".bin"));
    if (!bin) return "pending";
    const double seconds = double(bin->st_mtim.tv_sec) + double(bin->st_mtim.tv_nsec) / 1e9;
    char time[64];
    std::snprintf(time, sizeof time, "%.0f", seconds);
    return "pending-" + std::to_string(std::int64_t(bin->st_size)) + "-" + time;
}

std::optional<std::string> BridgeWriter::writeInboxEntry(const BridgeInboxEntry& entry,
                                                         const fs::path& contents) const {
    const auto folder = paths_.inboxDirectory();
    if (!folder) return std::nullopt;
    std::error_code error;
    fs::create_directories(*folder, error);
    // A name JSON cannot carry (not UTF-8) is refused before any byte is written.
    const auto json = entry.json();
    if (!json) return std::nullopt;
    const std::string id = newUUID();
    // The contents go first, so an entry that appears in a listing already has them. If the JSON
    // then fails, the contents are removed again.
    if (!copyFile(contents, *folder / (id + ".bin"))) return std::nullopt;
    if (!platform::AtomicFile::write(*folder / (id + ".json"), *json, fileMode)) {
        ::unlink((*folder / (id + ".bin")).c_str());
        return std::nullopt;
    }
    return id;
}

// An unset argument leaves that part of the entry alone. The entry must exist and be readable,
// even when just the contents change.
bool BridgeWriter::updateInboxEntry(const std::string& id, const std::optional<fs::path>& contents,
                                    const std::optional<std::string>& filename) const {
    const auto folder = paths_.inboxDirectory();
    if (!folder) return false;
    auto entry = readInboxEntry(*folder, id);
    if (!entry) return false;
    // The new name is checked before the contents change: an update happens whole or not at all.
    std::optional<std::string> renamed;
    // An unchanged name leaves renamed unset, and the JSON is not rewritten.
    if (filename && *filename != entry->filename) {
        entry->filename = *filename;
        renamed = entry->json();
        if (!renamed) return false;
    }
    if (contents) {
        // Made in the inbox itself so that the rename stays on one file system and replaces the
        // old contents in one step. The .tmp ending keeps it out of inboxEntries, which looks for
        // .json.
        const fs::path temporary = *folder / (id + "." + hexDigits(randomEngine()(), 16) + ".tmp");
        if (!copyIntoNewFile(*contents, temporary)) return false;
        if (::rename(temporary.c_str(), (*folder / (id + ".bin")).c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (renamed && !platform::AtomicFile::write(*folder / (id + ".json"), *renamed, fileMode)) return false;
    return true;
}

void BridgeWriter::removeInboxEntry(const std::string& id) const {
    const auto folder = paths_.inboxDirectory();
    if (!folder || !isInboxId(id)) return;
    std::error_code error;
    // The JSON goes first, so the entry leaves the listing before its contents vanish. A file that
    // is already gone is no error, and other errors are not reported.
    fs::remove(*folder / (id + ".json"), error);
    fs::remove(*folder / (id + ".bin"), error);
}

}  // namespace kelvane::drive
