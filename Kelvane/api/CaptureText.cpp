/*
 * Measures, cuts and prints UTF-8 text and JSON, and keeps count of bookkeeping jobs given to the
 * shared thread pool. Lengths are in code points, found by skipping continuation bytes, so a cut
 * does not split a character of valid text. The job count is one atomic shared by the process: it
 * rises and falls with the life of a Counted object, and the server reads it at the end.
 */
#include "Kelvane/api/CaptureText.h"

#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <atomic>

namespace kelvane::capture {
namespace {

std::atomic<int> running{0};

bool isContinuation(char c) {
    // Continuation bytes look like 10xxxxxx: "é" is C3 A9, and only A9 matches. The cast keeps a
    // signed char from being widened as a negative number.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t charCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if (!isContinuation(c)) ++count;
    return count;
}

std::string firstChars(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (isContinuation(utf8[i])) continue;
        // Stops at the first byte of the next character: two characters of "aéb" are the three
        // bytes of "aé".
        if (seen == count) return std::string(utf8.substr(0, i));
        ++seen;
    }
    return std::string(utf8);
}

std::string lastChars(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = utf8.size(); i > 0; --i) {
        if (isContinuation(utf8[i - 1])) continue;
        if (++seen == count) return std::string(utf8.substr(i - 1));
    }
    return std::string(utf8);
}

std::optional<nlohmann::json> parsedContainer(const Data& bytes) {
    // Printing and shortening walk a value recursively: nothing deeper than the core allows.
    auto value = CoreJSON::readOutside(bytes);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

std::optional<std::string> prettyJSON(const nlohmann::json& value) {
    try {
        // dump throws when a string in the value is not valid UTF-8.
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace {

// The bytes indentation adds to `value` printed at `depth`, counted until they pass `limit`.
std::size_t indentBytes(const nlohmann::json& value, std::size_t depth, std::size_t limit) {
    if (!value.is_structured() || value.empty()) return 0;
    // A line break and the indent before the closing bracket; children add their own below. [1,2]
    // at depth 0 gives 1 + 3 + 3 = 7.
    std::size_t total = 2 * depth + 1;
    for (const auto& child : value) {
        total += 2 * (depth + 1) + 1 + indentBytes(child, depth + 1, limit);
        if (total > limit) break;
    }
    return total;
}

}  // namespace

std::optional<std::string> boundedJSON(const nlohmann::json& value, std::size_t limit) {
    // Indenting costs depth times the lines: a small, deep body would print a hundredfold.
    if (indentBytes(value, 0, limit) <= limit) return prettyJSON(value);
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string_view> utf8Prefix(std::string_view bytes, bool cut) {
    if (isValidUTF8(bytes)) return bytes;
    if (!cut) return std::nullopt;
    // A character has at most four bytes, so a cut leaves at most three of an unfinished one.
    for (std::size_t drop = 1; drop <= 3 && drop < bytes.size(); ++drop) {
        auto shorter = bytes.substr(0, bytes.size() - drop);
        if (isValidUTF8(shorter)) return shorter;
    }
    return std::nullopt;
}

bool isBase64Like(std::string_view text) {
    for (char c : text) {
        bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=' || c == '-' || c == '_' || c == '\n' || c == '\r';
        if (!fits) return false;
    }
    return true;
}

Counted::Counted() {
    ++running;
}
Counted::~Counted() {
    --running;
}

void postBookkeeping(std::function<void()> work) {
    // Counted before the job is queued, so waiting jobs are included; the count falls when the
    // last copy of the job is destroyed, even if the work throws.
    auto counted = std::make_shared<Counted>();
    ThreadPool::shared().post([counted, work = std::move(work)] { work(); });
}

}  // namespace kelvane::capture

int kelvane::APIServer::runningLogWork() {
    return capture::running.load();
}
