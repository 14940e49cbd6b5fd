// Options and the queue file of an unfinished crawl.
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace kelvane {
namespace {

using nlohmann::json;

// Writes each option under the key that decodeOptions looks up. Both lists must change together: a
// key missing here makes decodeOptions fail, and with it the whole saved crawl.
json encodeOptions(const WebCrawler::Options& o) {
    return json{{"respectRobots", o.respectRobots},
                {"maxDepth", o.maxDepth},
                {"maxDocuments", o.maxDocuments},
                {"delaySeconds", o.delaySeconds},
                {"maxConnections", o.maxConnections},
                {"minBytes", o.minBytes},
                {"maxBytes", o.maxBytes},
                {"fetchImages", o.fetchImages},
                {"minImageBytes", o.minImageBytes},
                {"stripRepeatedBlocks", o.stripRepeatedBlocks},
                {"existingMode", std::string(WebCrawler::rawValue(o.existingMode))}};
}

// Each reader fails (returns false) when the key is missing or holds another type.
bool readBool(const json& object, const char* key, bool& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

// Accepts only integers that fit in 64 signed bits; a value written as 3.0 is a float to nlohmann
// and is refused.
bool readInt(const json& object, const char* key, std::int64_t& out) {
    auto found = object.find(key);
    if (found == object.end()) return false;
    // Tested first because is_number_integer is also true for unsigned values, and a direct get to
    // a signed type would wrap a large one. So 9223372036854775807 is read, while
    // 9223372036854775808 returns false.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (!found->is_number_integer()) return false;
    out = found->get<std::int64_t>();
    return true;
}

// Takes integers as well as floats, so a delay stored as 1 is read as 1.0.
bool readNumber(const json& object, const char* key, double& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return false;
    out = found->get<double>();
    return true;
}

bool readString(const json& object, const char* key, std::string& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// Fills the options field by field and stops at the first bad one, so after a false return they
// may be half overwritten and must be dropped, as decode does. Ranges are not checked here; run
// clamps the options before a crawl uses them.
bool decodeOptions(const json& object, WebCrawler::Options& o) {
    if (!object.is_object()) return false;
    std::string mode;
    if (!readBool(object, "respectRobots", o.respectRobots) || !readInt(object, "maxDepth", o.maxDepth) ||
        !readInt(object, "maxDocuments", o.maxDocuments) || !readNumber(object, "delaySeconds", o.delaySeconds) ||
        !readInt(object, "maxConnections", o.maxConnections) || !readInt(object, "minBytes", o.minBytes) ||
        !readInt(object, "maxBytes", o.maxBytes) || !readBool(object, "fetchImages", o.fetchImages) ||
        !readInt(object, "minImageBytes", o.minImageBytes) ||
        !readBool(object, "stripRepeatedBlocks", o.stripRepeatedBlocks) || !readString(object, "existingMode", mode))
        return false;
    // An unknown mode name fails the whole decoding instead of falling back to a default mode.
    auto parsed = WebCrawler::existingMode(mode);
    if (!parsed) return false;
    o.existingMode = *parsed;
    return true;
}

}  // namespace

// These names are stored in the crawl files. Changing one here or in existingMode alone makes
// saved crawls with that mode undecodable.
std::string_view WebCrawler::rawValue(ExistingMode mode) {
    return mode == ExistingMode::addOnly ? "addOnly" : "refetch";
}

// The match is exact and case-sensitive: "addOnly" is found, "AddOnly" gives nullopt.
std::optional<WebCrawler::ExistingMode> WebCrawler::existingMode(std::string_view rawValue) {
    if (rawValue == "refetch") return ExistingMode::refetch;
    if (rawValue == "addOnly") return ExistingMode::addOnly;
    return std::nullopt;
}

// Returns a corrected copy and leaves the original alone; options not named here pass through as
// they are.
WebCrawler::Options WebCrawler::Options::clamped() const {
    Options out = *this;
    // The crawl loop takes this many entries per batch, so a 0 would take none and the queue would
    // never shrink. 0 becomes 1, and 50 becomes 10.
    out.maxConnections = std::clamp<std::int64_t>(maxConnections, 1, 10);
    // Checked for finiteness first, because NaN compares false with both bounds and would pass
    // through clamp unchanged. Infinity therefore becomes 0.5, not 10.
    out.delaySeconds = std::isfinite(delaySeconds) ? std::clamp(delaySeconds, 0.0, 10.0) : 0.5;
    out.maxBytes = std::min(maxBytes, maxBytesLimit);
    return out;
}

// Gives nullopt for a state JSON cannot hold. The two callers treat that differently: persist
// removes its file, rememberStart leaves the earlier one in place.
std::optional<std::string> WebCrawler::encode(const PersistedCrawl& state) {
    // JSON has no NaN or infinity; such a state cannot be written.
    if (!std::isfinite(state.options.delaySeconds)) return std::nullopt;
    json queue = json::array();
    // An array keeps the order of the queue, so a continued crawl starts with the entries that
    // were next.
    for (const auto& entry : state.queue) queue.push_back(json{{"url", entry.url}, {"depth", entry.depth}});
    json object{{"projectId", state.projectId}, {"host", state.host}, {"scheme", state.scheme},
                {"queue", std::move(queue)},    {"seen", state.seen}, {"options", encodeOptions(state.options)}};
    try {
        return object.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a string that is not UTF-8
    }
}

// All or nothing: one missing key, wrong type or malformed entry refuses the whole text, so a
// crawl never continues with part of its queue. An empty queue does decode; resume and lastStart
// check for that themselves.
std::optional<WebCrawler::PersistedCrawl> WebCrawler::decode(std::string_view text) {
    json object = CoreJSON::readOutside(text);
    // nlohmann marks a failed parse as discarded when it does not throw. Valid JSON of another
    // kind, such as [] or 5, is refused as well.
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    PersistedCrawl state;
    if (!readString(object, "projectId", state.projectId) || !readString(object, "host", state.host) ||
        !readString(object, "scheme", state.scheme))
        return std::nullopt;
    auto queue = object.find("queue");
    if (queue == object.end() || !queue->is_array()) return std::nullopt;
    for (const auto& item : *queue) {
        PersistedCrawl::Entry entry;
        if (!item.is_object() || !readString(item, "url", entry.url) || !readInt(item, "depth", entry.depth))
            return std::nullopt;
        state.queue.push_back(std::move(entry));
    }
    auto seen = object.find("seen");
    if (seen == object.end() || !seen->is_array()) return std::nullopt;
    for (const auto& item : *seen) {
        if (!item.is_string()) return std::nullopt;
        state.seen.push_back(item.get<std::string>());
    }
    auto options = object.find("options");
    if (options == object.end() || !decodeOptions(*options, state.options)) return std::nullopt;
    return state;
}

// Project "p1" and host "example.org" give CrawlQueues/p1_example.org.json. The folder is created
// on each call, for reads too; an error there is ignored and shows up when the file itself is read
// or written.
std::filesystem::path WebCrawler::stateFileURL(const std::string& projectId, const std::string& host) {
    std::filesystem::path folder = platform::Paths::applicationSupport("Kelvane") / "Kelvane" / "CrawlQueues";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string name = host;
    // A slash left in the host would be taken as a folder separator, so "a/b" becomes "a-b".
    std::replace(name.begin(), name.end(), '/', '-');
    return folder / (projectId + "_" + name + ".json");
}

// Uses the same file name as stateFileURL but another folder, so the start of a crawl outlives its
// queue file, which persist removes once nothing is left to fetch.
std::filesystem::path WebCrawler::startFileURL(const std::string& projectId, const std::string& host) {
    std::filesystem::path folder = platform::Paths::applicationSupport("Kelvane") / "Kelvane" / "CrawlStarts";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string name = host;
    std::replace(name.begin(), name.end(), '/', '-');
    return folder / (projectId + "_" + name + ".json");
}

// A start with an empty queue is not written, so it cannot replace a usable one remembered
// earlier. Mode 0600 limits the file to its owner.
void WebCrawler::rememberStart(const PersistedCrawl& start) {
    if (start.queue.empty()) return;
    if (auto bytes = encode(start))
        platform::AtomicFile::write(startFileURL(start.projectId, start.host), *bytes, 0600);
}

// A returned start has at least one queue entry; a file that is absent, undecodable or without
// entries gives nullopt.
std::optional<WebCrawler::PersistedCrawl> WebCrawler::lastStart(const std::string& projectId, const std::string& host) {
    auto bytes = platform::AtomicFile::read(startFileURL(projectId, host));
    if (!bytes) return std::nullopt;
    auto start = decode(*bytes);
    if (!start || start->queue.empty()) return std::nullopt;
    return start;
}

// Keeps the file only while there is work left: no state, an empty queue or a state that cannot be
// encoded removes it. The run calls this before each batch, with that batch's entries included,
// and again after the loop and after the page phase.
void WebCrawler::persist(const std::optional<PersistedCrawl>& state, const std::string& projectId,
                         const std::string& host) {
    // The path comes from the arguments, not from the state, because the file must also be found
    // when there is no state.
    std::filesystem::path file = stateFileURL(projectId, host);
    std::optional<std::string> bytes;
    if (state && !state->queue.empty()) bytes = encode(*state);
    if (!bytes) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    platform::AtomicFile::write(file, *bytes, 0600);  // a failed write leaves the old file
}

// Unlike lastStart, this may return a crawl with an empty queue. Its options are as stored, not
// yet clamped.
std::optional<WebCrawler::PersistedCrawl> WebCrawler::savedCrawl(const std::string& projectId,
                                                                 const std::string& host) {
    auto bytes = platform::AtomicFile::read(stateFileURL(projectId, host));
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

// Reads and decodes the whole file on each call. 0 stands for no file and an undecodable one as
// well as for an empty queue.
std::int64_t WebCrawler::savedQueueCount(const std::string& projectId, const std::string& host) {
    auto state = savedCrawl(projectId, host);
    return state ? static_cast<std::int64_t>(state->queue.size()) : 0;
}

}  // namespace kelvane
