/*
 * Turns an answer trace into JSON and back, picks the cited numbers out of a text and names the
 * kind of a chunk. Writing builds a JSON tree with one `toJSON` overload per record, checks it for
 * non-finite numbers and serializes it; reading parses the text and rebuilds the trace with one
 * reader per record. The key strings are the stored format, so a key changed in a writer must
 * change in its reader too, and texts already stored still hold the old one. A failure while the
 * tree is built or written gives "{}", whereas reading throws at the first key that does not fit.
 */
#include "KelvaneCore/answers/AnswerTrace.h"

#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <memory>

namespace kelvane {
namespace {

using nlohmann::json;
using namespace answerjson;

// `score` is a float and goes through `floatForJSON`, so that 0.1f is written as 0.1 and not as
// the long decimal of the widened value. `factor` is a double already and needs no such step.
json toJSON(const AnswerTrace::Hit& h) {
    json j = {{"rank", h.rank},
              {"chunkId", h.chunkId},
              {"docId", h.docId},
              {"filename", h.filename},
              {"seq", h.seq},
              {"kind", h.kind},
              {"score", floatForJSON(h.score)},
              {"priority", h.priority},
              {"factor", h.factor},
              {"companion", h.companion},
              {"keywordMatch", h.keywordMatch},
              {"filtered", h.filtered},
              {"chars", h.chars}};
    // Fields that may be absent are added one by one, because the braces above create their keys
    // whatever the values are.
    putOptional(j, "projectName", h.projectName);
    putOptional(j, "page", h.page);
    putOptional(j, "denseRank", h.denseRank);
    putOptional(j, "keywordRank", h.keywordRank);
    putOptional(j, "fusedScore", h.fusedScore);
    // Left out when false, so `readHit` has to take a missing key as false.
    if (h.keywordOnly) j["keywordOnly"] = true;
    return j;
}

// `chars` is stored as given and not counted from `text`. That matters in `jsonStringOf`, where
// this runs on a part whose text was moved out: `chars` still tells the length recorded before.
json toJSON(const AnswerTrace::PromptPart& p) {
    json j = {{"name", p.name}, {"chars", p.chars}, {"text", p.text}};
    putOptional(j, "tokens", p.tokens);
    return j;
}

// Unlike a prompt part, an excerpt may go without its text; the lengths and the window are then
// what is left to describe it.
json toJSON(const AnswerTrace::ExcerptInfo& e) {
    json j = {{"number", e.number},       {"filename", e.filename}, {"originalChars", e.originalChars},
              {"usedChars", e.usedChars}, {"trimmed", e.trimmed},   {"windowStart", e.windowStart},
              {"windowEnd", e.windowEnd}};
    putOptional(j, "page", e.page);
    putOptional(j, "text", e.text);
    return j;
}

json toJSON(const AnswerTrace::ModelCall& m) {
    json j = {{"provider", m.provider},
              {"streaming", m.streaming},
              {"totalMs", m.totalMs},
              {"tokensEstimated", m.tokensEstimated},
              {"rawText", m.rawText}};
    putOptional(j, "model", m.model);
    putOptional(j, "firstTokenMs", m.firstTokenMs);
    putOptional(j, "tokensIn", m.tokensIn);
    putOptional(j, "tokensOut", m.tokensOut);
    putOptional(j, "stopReason", m.stopReason);
    putOptional(j, "queueMs", m.queueMs);
    return j;
}

// `pinned` has three states: unset is not the same as false, and `readHistoryTurn` keeps them
// apart.
json toJSON(const AnswerTrace::HistoryTurn& t) {
    json j = {{"role", t.role}, {"chars", t.chars}, {"truncated", t.truncated}};
    putOptional(j, "tokens", t.tokens);
    putOptional(j, "pinned", t.pinned);
    putOptional(j, "text", t.text);
    return j;
}

json toJSON(const AnswerTrace::Citation& c) {
    json j = {{"number", c.number}, {"docId", c.docId}, {"filename", c.filename}, {"cited", c.cited}};
    putOptional(j, "page", c.page);
    putOptional(j, "heading", c.heading);
    return j;
}

// The `toJSON` overloads of the element types must stand above this template. They live in an
// unnamed namespace, so the call inside finds only those declared before it.
template <typename T>
json arrayOf(const std::vector<T>& items) {
    // Starts as an array and not as null, so that an empty vector is written as `[]`; `readArray`
    // refuses null.
    json a = json::array();
    for (const auto& item : items) a.push_back(toJSON(item));
    return a;
}

json toJSON(const AnswerTrace& t) {
    json j = json::object();
    j["version"] = t.version;
    // `isoDate` drops the fraction of a second, so a trace that is read back can differ from the
    // written one in `createdAt` and then compares unequal.
    j["createdAt"] = isoDate(t.createdAt);
    j["question"] = t.question;
    j["retrievalQuestion"] = t.retrievalQuestion;
    j["historyTurnsUsed"] = t.historyTurnsUsed;
    j["tagFilterCount"] = t.tagFilterCount;
    j["docFilterCount"] = t.docFilterCount;
    j["usedFullDocument"] = t.usedFullDocument;
    putOptional(j, "imageDescription", t.imageDescription);
    j["embeddingModel"] = t.embeddingModel;
    j["embedMs"] = t.embedMs;
    j["searchMs"] = t.searchMs;
    j["requestedK"] = t.requestedK;
    j["fetchedK"] = t.fetchedK;
    j["minSimilarity"] = floatForJSON(t.minSimilarity);
    j["neighborChars"] = t.neighborChars;
    putOptional(j, "rankingEnabled", t.rankingEnabled);
    putOptional(j, "companionsEnabled", t.companionsEnabled);
    j["hits"] = arrayOf(t.hits);
    j["filteredCount"] = t.filteredCount;
    j["companionCount"] = t.companionCount;
    // The order of the parts is kept, which `jsonStringOf` needs to put their texts back by index.
    j["promptParts"] = arrayOf(t.promptParts);
    j["excerpts"] = arrayOf(t.excerpts);
    j["contextBudgetChars"] = t.contextBudgetChars;
    j["promptChars"] = t.promptChars;
    putOptional(j, "promptTokens", t.promptTokens);
    j["promptTokensEstimated"] = t.promptTokensEstimated;
    putOptional(j, "contextWindowTokens", t.contextWindowTokens);
    putOptional(j, "contextWindowSource", t.contextWindowSource);
    j["historyTurns"] = arrayOf(t.historyTurns);
    putOptional(j, "answerReserveTokens", t.answerReserveTokens);
    putOptional(j, "historyBudgetTokens", t.historyBudgetTokens);
    putOptional(j, "historyAvailable", t.historyAvailable);
    putOptional(j, "historyDropped", t.historyDropped);
    j["model"] = toJSON(t.model);
    j["citations"] = arrayOf(t.citations);
    j["answerChars"] = t.answerChars;
    return j;
}

// Readers: required keys with `member`, optional ones with `optionalValue`.
int reqInt(const json& o, const char* k) {
    // `member` throws when the key is missing, `asInt` when the value is no integer or does not
    // fit an int. The key is passed to both so that either error can name it.
    return asInt(member(o, k), k);
}
bool reqBool(const json& o, const char* k) {
    return asBool(member(o, k), k);
}
std::string reqString(const json& o, const char* k) {
    return asString(member(o, k), k);
}
std::optional<int> optInt(const json& o, const char* k) {
    return optionalValue<int>(o, k, asInt);
}
std::optional<bool> optBool(const json& o, const char* k) {
    return optionalValue<bool>(o, k, asBool);
}
std::optional<std::string> optString(const json& o, const char* k) {
    return optionalValue<std::string>(o, k, asString);
}

// An empty array gives an empty vector, a missing key throws. The first element that is no object,
// or that `read` refuses, ends the whole read, and the items read so far are dropped.
template <typename T, typename Read>
std::vector<T> readArray(const json& o, const char* key, Read read) {
    std::vector<T> items;
    for (const auto& element : asArray(member(o, key), key)) items.push_back(read(asObject(element, key)));
    return items;
}

AnswerTrace::Hit readHit(const json& o) {
    AnswerTrace::Hit h;
    h.rank = reqInt(o, "rank");
    // Read with 64 bits, since `reqInt` would refuse an id above 2147483647.
    h.chunkId = asInt64(member(o, "chunkId"), "chunkId");
    h.docId = reqString(o, "docId");
    h.filename = reqString(o, "filename");
    h.projectName = optString(o, "projectName");
    h.page = optInt(o, "page");
    h.seq = reqInt(o, "seq");
    h.kind = reqString(o, "kind");
    h.score = asFloat(member(o, "score"), "score");
    h.denseRank = optInt(o, "denseRank");
    h.keywordRank = optInt(o, "keywordRank");
    h.fusedScore = optionalValue<double>(o, "fusedScore", asDouble);
    h.priority = reqString(o, "priority");
    // `asDouble` takes any JSON number, so a factor written as 1 reads as well as 1.0.
    h.factor = asDouble(member(o, "factor"), "factor");
    h.companion = reqBool(o, "companion");
    h.keywordMatch = reqBool(o, "keywordMatch");
    h.keywordOnly = optBool(o, "keywordOnly").value_or(false);
    h.filtered = reqBool(o, "filtered");
    h.chars = reqInt(o, "chars");
    return h;
}

AnswerTrace::PromptPart readPromptPart(const json& o) {
    AnswerTrace::PromptPart p;
    p.name = reqString(o, "name");
    p.chars = reqInt(o, "chars");
    p.tokens = optInt(o, "tokens");
    p.text = reqString(o, "text");
    return p;
}

// The lengths and window bounds are taken as stored; they are not compared with each other here.
AnswerTrace::ExcerptInfo readExcerpt(const json& o) {
    AnswerTrace::ExcerptInfo e;
    e.number = reqInt(o, "number");
    e.filename = reqString(o, "filename");
    e.page = optInt(o, "page");
    e.originalChars = reqInt(o, "originalChars");
    e.usedChars = reqInt(o, "usedChars");
    e.trimmed = reqBool(o, "trimmed");
    e.windowStart = reqInt(o, "windowStart");
    e.windowEnd = reqInt(o, "windowEnd");
    e.text = optString(o, "text");
    return e;
}

// The defaults of `ModelCall` do not stand in for missing keys: without `tokensEstimated`, for
// example, this throws and does not fall back to true.
AnswerTrace::ModelCall readModelCall(const json& o) {
    AnswerTrace::ModelCall m;
    m.provider = reqString(o, "provider");
    m.model = optString(o, "model");
    m.streaming = reqBool(o, "streaming");
    m.totalMs = reqInt(o, "totalMs");
    m.firstTokenMs = optInt(o, "firstTokenMs");
    m.tokensIn = optInt(o, "tokensIn");
    m.tokensOut = optInt(o, "tokensOut");
    m.tokensEstimated = reqBool(o, "tokensEstimated");
    m.stopReason = optString(o, "stopReason");
    m.rawText = reqString(o, "rawText");
    m.queueMs = optInt(o, "queueMs");
    return m;
}

AnswerTrace::HistoryTurn readHistoryTurn(const json& o) {
    AnswerTrace::HistoryTurn t;
    t.role = reqString(o, "role");
    t.chars = reqInt(o, "chars");
    t.tokens = optInt(o, "tokens");
    t.truncated = reqBool(o, "truncated");
    t.pinned = optBool(o, "pinned");
    t.text = optString(o, "text");
    return t;
}

AnswerTrace::Citation readCitation(const json& o) {
    AnswerTrace::Citation c;
    c.number = reqInt(o, "number");
    c.docId = reqString(o, "docId");
    c.filename = reqString(o, "filename");
    c.page = optInt(o, "page");
    c.cited = reqBool(o, "cited");
    c.heading = optString(o, "heading");
    return c;
}

// Decimal ASCII digits only, within 64 bits; anything else is no number.
std::optional<std::int64_t> readDecimal(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    std::int64_t value = 0;
    // `from_chars` takes the end as a pointer, so the view needs no terminator. It stops at the
    // first foreign character, so "12a" is caught by comparing `end`, while 9223372036854775808 is
    // out of range and sets `ec`.
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    // For a signed type `from_chars` accepts a leading minus, so "-5" gets this far and is turned
    // away here.
    if (piece.front() == '-' || piece.front() == '+') return std::nullopt;
    return value;
}

}  // namespace

// The tree and the finished text are in memory together, and the trace is left as it was. For a
// large trace that is no longer needed, `jsonStringOf` gets by with less.
std::string AnswerTrace::jsonString(bool pretty) const {
    try {
        // The replace handler used for the dump swaps invalid UTF-8 for U+FFFD. With the default
        // handler the dump would throw, and one bad byte in a file name would cost the whole
        // trace.
        json j = toJSON(*this);
        // The library would write such a number as null, which `asFloat` and `asDouble` refuse on
        // reading, so the check has to come before the dump.
        if (holdsNonFinite(j)) return "{}";  // JSON has no NaN or infinity
        // nlohmann's objects keep their keys sorted, which the pretty form asks for.
        return pretty ? j.dump(2, ' ', false, json::error_handler_t::replace)
                      : j.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        // Running out of memory ends here too. The result is valid JSON but not a readable trace:
        // `fromJSON` throws for it at the missing `version`.
        return "{}";
    }
}

// `toJSON` copies each string it is given, so the long ones are taken out first and moved into the
// finished tree afterwards. The caller's trace keeps its other fields, but the strings moved from
// must not be read again.
std::string AnswerTrace::jsonStringOf(AnswerTrace&& trace, bool pretty) {
    std::string question = std::move(trace.question);
    std::string retrieval = std::move(trace.retrievalQuestion);
    std::vector<std::string> parts;
    // An estimate: the fixed share is room for all that is not one of the long strings. Escapes
    // can make the text longer than this; the string then grows and the result is the same.
    std::size_t size = question.size() + retrieval.size() + 65536;
    for (auto& part : trace.promptParts) {
        size += part.text.size();
        // Entry i belongs to prompt part i, parts with an empty text included, so the texts can go
        // back by position.
        parts.push_back(std::move(part.text));
    }
    try {
        json j = toJSON(trace);
        if (holdsNonFinite(j)) return "{}";  // JSON has no NaN or infinity
        // Put back after the check for non-finite numbers, which misses nothing by it, as these
        // are strings.
        j["question"] = std::move(question);
        j["retrievalQuestion"] = std::move(retrieval);
        auto& written = j["promptParts"];
        for (std::size_t i = 0; i < parts.size(); ++i) written[i]["text"] = std::move(parts[i]);
        std::string text;
        // Reserved in one go, because a string that grows holds its old and its new buffer while
        // it copies.
        text.reserve(size);
        // `dump` works with this same class but starts from an empty string of its own; here the
        // reserved one is used. The class is in the library's `detail` namespace, so this is a
        // place to look at when the library is updated.
        nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                  json::error_handler_t::replace);
        // The arguments ask for indentation by 2 and for no ASCII escaping, which matches the
        // pretty form in `jsonString`. The tree stays whole until the text is done.
        if (pretty) {
            writer.dump(j, true, false, 2);
            return text;
        }
        // The compact form is written member by member, as the whole object writes it, and each
        // value, each prompt part on its own, goes once it is written: the text and the long
        // texts it is written from are not all held at once.
        auto write = [&](json& value) {
            // Setting the value to null frees its content but leaves its place in the container,
            // so the iterators and sizes used by the loops below stay valid.
            writer.dump(value, false, false, 0);
            value = nullptr;
        };
        text.push_back('{');
        for (auto member = j.begin(); member != j.end(); ++member) {
            if (member != j.begin()) text.push_back(',');
            // The key goes through the serializer as a string value, which gives it its quotes and
            // escapes.
            json name = member.key();
            write(name);
            text.push_back(':');
            if (member.key() == "promptParts" && member->is_array()) {
                text.push_back('[');
                for (std::size_t i = 0; i < member->size(); ++i) {
                    if (i > 0) text.push_back(',');
                    write((*member)[i]);
                }
                text.push_back(']');
            } else {
                write(*member);
            }
        }
        text.push_back('}');
        return text;
    } catch (...) {
        return "{}";
    }
}

// A failure leaves by exception, so a caller never gets a half-filled trace. Keys that are not
// looked up here are ignored.
AnswerTrace AnswerTrace::fromJSON(std::string_view text) {
    // `root` owns the tree and must live to the end of the function, because `o` and what `member`
    // returns are references into it.
    json root = parse(text);
    const json& o = asObject(root, "trace");
    AnswerTrace t;
    // Kept as read; no step below depends on it, so texts of each version are held to the same
    // keys.
    t.version = reqInt(o, "version");
    t.createdAt = asDate(member(o, "createdAt"), "createdAt");
    t.question = reqString(o, "question");
    t.retrievalQuestion = reqString(o, "retrievalQuestion");
    t.historyTurnsUsed = reqInt(o, "historyTurnsUsed");
    t.tagFilterCount = reqInt(o, "tagFilterCount");
    t.docFilterCount = reqInt(o, "docFilterCount");
    t.usedFullDocument = reqBool(o, "usedFullDocument");
    t.imageDescription = optString(o, "imageDescription");
    t.embeddingModel = reqString(o, "embeddingModel");
    t.embedMs = reqInt(o, "embedMs");
    t.searchMs = reqInt(o, "searchMs");
    t.requestedK = reqInt(o, "requestedK");
    t.fetchedK = reqInt(o, "fetchedK");
    t.minSimilarity = asFloat(member(o, "minSimilarity"), "minSimilarity");
    t.neighborChars = reqInt(o, "neighborChars");
    t.rankingEnabled = optBool(o, "rankingEnabled");
    t.companionsEnabled = optBool(o, "companionsEnabled");
    t.hits = readArray<Hit>(o, "hits", readHit);
    t.filteredCount = reqInt(o, "filteredCount");
    t.companionCount = reqInt(o, "companionCount");
    t.promptParts = readArray<PromptPart>(o, "promptParts", readPromptPart);
    t.excerpts = readArray<ExcerptInfo>(o, "excerpts", readExcerpt);
    t.contextBudgetChars = reqInt(o, "contextBudgetChars");
    t.promptChars = reqInt(o, "promptChars");
    t.promptTokens = optInt(o, "promptTokens");
    t.promptTokensEstimated = reqBool(o, "promptTokensEstimated");
    t.contextWindowTokens = optInt(o, "contextWindowTokens");
    t.contextWindowSource = optString(o, "contextWindowSource");
    t.historyTurns = readArray<HistoryTurn>(o, "historyTurns", readHistoryTurn);
    t.answerReserveTokens = optInt(o, "answerReserveTokens");
    t.historyBudgetTokens = optInt(o, "historyBudgetTokens");
    t.historyAvailable = optInt(o, "historyAvailable");
    t.historyDropped = optInt(o, "historyDropped");
    t.model = readModelCall(asObject(member(o, "model"), "model"));
    t.citations = readArray<Citation>(o, "citations", readCitation);
    t.answerChars = reqInt(o, "answerChars");
    return t;
}

// Looks up `excerpts` alone, so an object without the other keys will do, but the whole text must
// still be well-formed JSON.
std::vector<AnswerTrace::ExcerptInfo> AnswerTrace::excerptsOf(std::string_view text) {
    json root = parse(text);
    return readArray<ExcerptInfo>(asObject(root, "trace"), "excerpts", readExcerpt);
}

// "[2, 5] [2]" gives 2 and 5, each once. The numbers are not compared with a list of citations, so
// "[0]" gives 0. An ICU failure is not reported: the result is then what was found up to that
// point.
std::set<std::int64_t> AnswerTrace::citedNumbers(std::string_view text) {
    std::set<std::int64_t> numbers;
    // ICU's classes, as the platform's expression engine: \d is any Nd digit, \s any
    // white space including line breaks. Digits that do not read as ASCII are skipped.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode compileStatus = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"(\[(\d+(?:\s*,\s*\d+)*)\])"), 0, where, compileStatus));
        return U_SUCCESS(compileStatus) ? std::move(compiled) : nullptr;
    }();
    // The pattern is compiled once, on the first call. If that failed, later calls end here as
    // well and find nothing.
    if (!pattern) return numbers;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string and does not copy it, so `input` must stay a named
    // variable that outlives the matcher.
    auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return numbers;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::string inner;
        matcher->group(1, status).toUTF8String(inner);
        if (U_FAILURE(status)) break;
        std::size_t start = 0;
        // For "2, 5" the first comma is at 1, so the first piece is "2" and `start` becomes 2. The
        // second piece is " 5", which must be trimmed because `readDecimal` refuses a blank; with
        // no comma left the loop ends.
        while (start <= inner.size()) {
            auto comma = inner.find(',', start);
            auto piece =
                std::string_view(inner).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!piece.empty()) {
                // A piece that does not read is skipped alone; the other numbers in the same
                // brackets still count.
                if (auto value = readDecimal(trimmedEndsView(piece, textends::spacesAndTabs))) numbers.insert(*value);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return numbers;
}

// The three values of `seq` tested first decide alone, whatever the file name is. Any other value,
// other negative ones included, goes by the extension.
std::string AnswerTrace::kind(int seq, std::string_view filename) {
    if (seq == -3) return "annotation";
    if (seq == -1) return "note";
    if (seq == -2) return "summary";
    while (!filename.empty() && filename.back() == '/') filename.remove_suffix(1);
    // The dot is searched for in the last path component only, so "v1.2/readme" has no extension
    // instead of "2/readme".
    auto slash = filename.rfind('/');
    auto name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    // The last dot counts, also as the first character: "a.tar.gz" gives "gz" and ".png" gives
    // "png".
    auto dot = name.rfind('.');
    std::string extension;
    if (dot != std::string_view::npos) {
        // Only A to Z are lowered, without a locale, so "scan.PNG" is looked up as "png" on any
        // system.
        for (char c : name.substr(dot + 1))
            extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return KBSearchPriority::imageExtensions().count(extension) ? "image" : "content";
}

}  // namespace kelvane
