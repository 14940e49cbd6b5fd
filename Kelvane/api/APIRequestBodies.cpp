/*
 * Turns JSON request bodies into typed records, and Base64 text into file bytes. Each decode hands
 * decodeWith a lambda that fills a fresh record through a Fields reader; a broken rule throws
 * BadBody, which decodeWith turns into an empty optional, so a caller gets a whole record or none.
 * File data stays Base64 text in the records: decodeLenientBase64 makes the bytes in a separate
 * step, refusalOfFileData judges that result, and sniffedImageType names a type from the first
 * bytes. Nothing is kept between calls.
 */
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/BodySchemas.h"
#include "KelvaneCore/services/CoreJSON.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace kelvane {
namespace {

// Carries no detail: decodeWith catches it and the caller learns only that the body failed.
struct BadBody {};

// Reads the keys of one JSON object under the strict rules of the request records.
class Fields {
public:
    // Keeps a reference, so the JSON object must outlive the reader. On a value that is no object
    // find would report each key as missing, which is why is_object is checked before a reader is
    // built.
    explicit Fields(const nlohmann::json& object) : object_(object) {}

    // Folds an absent key and an explicit null into nullptr: {"topK": null} reads like {}. The
    // pointer leads into the parsed tree and is valid only as long as that tree.
    const nlohmann::json* present(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    static std::string asString(const nlohmann::json& v) {
        if (!v.is_string()) throw BadBody{};
        return v.get<std::string>();
    }
    // BodySchemas::wholeNumber decides what counts as whole; an empty result from it fails the
    // body.
    static std::int64_t asInt(const nlohmann::json& v) {
        if (auto number = BodySchemas::wholeNumber(v)) return *number;
        throw BadBody{};
    }
    // is_number holds for integers and fractions alike, so a "temperature" of 1 reads as 1.0.
    static double asDouble(const nlohmann::json& v) {
        if (!v.is_number()) throw BadBody{};
        return v.get<double>();
    }
    static bool asBool(const nlohmann::json& v) {
        if (!v.is_boolean()) throw BadBody{};
        return v.get<bool>();
    }
    // One element that is no string fails the whole list. An empty array gives an empty vector,
    // which stays distinct from an absent key.
    static std::vector<std::string> asStrings(const nlohmann::json& v) {
        if (!v.is_array()) throw BadBody{};
        std::vector<std::string> out;
        for (const auto& element : v) out.push_back(asString(element));
        return out;
    }

    // An empty result means absent or null and nothing else: a wrong type throws out of `read`. T
    // must be spelled out by the caller because it cannot be deduced from the arguments.
    template <typename T, typename Read>
    std::optional<T> optional(const char* key, Read read) const {
        if (const auto* v = present(key)) return read(*v);
        return std::nullopt;
    }
    template <typename Read>
    auto required(const char* key, Read read) const {
        const auto* v = present(key);
        if (!v) throw BadBody{};
        return read(*v);
    }

    std::optional<std::string> string(const char* key) const { return optional<std::string>(key, asString); }
    std::string requiredString(const char* key) const { return required(key, asString); }
    std::optional<std::int64_t> integer(const char* key) const { return optional<std::int64_t>(key, asInt); }
    std::optional<double> number(const char* key) const { return optional<double>(key, asDouble); }
    std::optional<bool> boolean(const char* key) const { return optional<bool>(key, asBool); }
    std::optional<std::vector<std::string>> strings(const char* key) const {
        return optional<std::vector<std::string>>(key, asStrings);
    }

private:
    const nlohmann::json& object_;
};

// Exceptions serve only to leave `fill` early from any depth; they end here. Record must be
// default-constructible, and a record half filled when one is thrown is dropped.
template <typename Record, typename Fill>
std::optional<Record> decodeWith(const Data& body, Fill fill) {
    auto parsed = CoreJSON::readOutside(body);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    try {
        Record record;
        // The reader points into `parsed`, which lives until the function returns; the values are
        // copied into the record, so it does not depend on the tree afterwards.
        fill(Fields(parsed), record);
        return record;
    } catch (const BadBody&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        // A library error while reading counts as a bad body too, and does not travel on to the
        // caller.
        return std::nullopt;
    }
}

// Gives the six-bit value, so 'b' is 27, or -1 for anything else. '=' is also -1, so callers have
// to treat padding on their own.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Four characters make 24 bits, that is up to three bytes: "TWFu" gives "Man" and "TWE=" gives
// "Ma". Text with no usable character gives an engaged but empty result, not none;
// refusalOfFileData relies on that difference.
std::optional<Data> decodeLenientBase64(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
        if (base64Value(c) >= 0 || c == '=') kept += c;
    // What remains must be complete groups of four, padding only at the very end.
    if (kept.size() % 4 != 0) return std::nullopt;
    // Counts the run of '=' at the end; the size check stops the loop when the text is nothing but
    // '='.
    std::size_t padding = 0;
    while (padding < kept.size() && kept[kept.size() - 1 - padding] == '=') ++padding;
    // The first '=' must lie inside the final run. "TQ==" passes: two of padding, first at index
    // 2. "T=Q=" fails: one of padding, but the first is at index 1, before index 3. Without any
    // '=' find returns npos, which is never smaller.
    if (padding > 2 || kept.find('=') < kept.size() - padding) return std::nullopt;
    Data out;
    out.reserve(kept.size() / 4 * 3);
    for (std::size_t i = 0; i < kept.size(); i += 4) {
        std::uint32_t group = 0;
        int count = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding adds six zero bits so that the shifts below stay the same; `count` remembers
            // how many characters were real.
            int v = kept[i + k] == '=' ? 0 : base64Value(kept[i + k]);
            if (kept[i + k] != '=') ++count;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // At most two characters are padding, so the first byte is complete in each group. Three
        // real characters add a second byte, four a third; the casts keep the low eight bits.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (count > 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (count > 3) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

// The returned view is either a literal or `failureMessage` itself, so the caller's text must
// outlive it.
std::optional<std::string_view> refusalOfFileData(const std::optional<Data>& bytes, std::string_view data,
                                                  std::string_view failureMessage) {
    if (bytes && !bytes->empty()) return std::nullopt;
    // isspace is undefined for negative values, hence the cast. An empty `data` counts as blank,
    // since all_of is true on an empty range.
    const bool blank =
        std::all_of(data.begin(), data.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    // Blank alone decides between the two texts for empty bytes: "  " is an empty file, while
    // "***" also decodes to no bytes but gets `failureMessage`.
    if (bytes && blank) return "The file is empty: \"data\" holds no bytes.";
    return failureMessage;
}

std::optional<APIServer::APIRequest> APIServer::APIRequest::decode(const Data& body) {
    return decodeWith<APIRequest>(body, [](const Fields& f, APIRequest& r) {
        r.filename = f.string("filename");
        r.mimeType = f.requiredString("mimeType");
        r.data = f.requiredString("data");
        r.extract = f.boolean("extract");
        r.documentType = f.string("documentType");
        r.includeData = f.boolean("includeData");
        r.prompt = f.string("prompt");
        r.project = f.string("project");
    });
}

// Only presence and type are tested, so an empty "question" decodes as well.
std::optional<APIServer::AskRequest> APIServer::AskRequest::decode(const Data& body) {
    return decodeWith<AskRequest>(body, [](const Fields& f, AskRequest& r) {
        r.question = f.requiredString("question");
        // Each turn gets its own reader under the same rules: one turn without "role" or "text"
        // fails the whole body, not just that turn. The role is taken as any string.
        r.history = f.optional<std::vector<Turn>>("history", [](const nlohmann::json& v) {
            if (!v.is_array()) throw BadBody{};
            std::vector<Turn> turns;
            for (const auto& element : v) {
                if (!element.is_object()) throw BadBody{};
                Fields turn(element);
                turns.push_back({turn.requiredString("role"), turn.requiredString("text")});
            }
            return turns;
        });
        r.topK = f.integer("topK");
        r.project = f.string("project");
        r.image = f.string("image");
        r.imageMimeType = f.string("imageMimeType");
        r.data = f.string("data");
        r.mimeType = f.string("mimeType");
        r.tags = f.strings("tags");
        r.docIds = f.strings("docIds");
        r.documents = f.strings("documents");
        r.trace = f.boolean("trace");
        r.session = f.string("session");
    });
}

// No key is required: {} decodes to a record without values, and whether there is anything to
// translate is left to the caller.
std::optional<APIServer::TranslateRequest> APIServer::TranslateRequest::decode(const Data& body) {
    return decodeWith<TranslateRequest>(body, [](const Fields& f, TranslateRequest& r) {
        r.text = f.string("text");
        r.image = f.string("image");
        r.imageMimeType = f.string("imageMimeType");
        r.data = f.string("data");
        r.mimeType = f.string("mimeType");
        r.targetLanguage = f.string("targetLanguage");
    });
}

std::optional<APIServer::ExtractRequest> APIServer::ExtractRequest::decode(const Data& body) {
    return decodeWith<ExtractRequest>(body, [](const Fields& f, ExtractRequest& r) {
        r.text = f.requiredString("text");
        r.prompt = f.string("prompt");
        r.documentType = f.string("documentType");
        r.image = f.string("image");
        r.imageMimeType = f.string("imageMimeType");
        r.data = f.string("data");
        r.mimeType = f.string("mimeType");
        r.format = f.string("format");
    });
}

std::optional<APIServer::OCRRequest> APIServer::OCRRequest::decode(const Data& body) {
    return decodeWith<OCRRequest>(body, [](const Fields& f, OCRRequest& r) {
        r.data = f.requiredString("data");
        r.mimeType = f.string("mimeType");
        r.filename = f.string("filename");
        r.languages = f.strings("languages");
        r.fast = f.boolean("fast");
        r.barcodes = f.boolean("barcodes");
    });
}

// "frames" must be whole while "fps" may be a fraction such as 0.5. No range is tested, so
// negative numbers pass.
std::optional<APIServer::PromptRequest> APIServer::PromptRequest::decode(const Data& body) {
    return decodeWith<PromptRequest>(body, [](const Fields& f, PromptRequest& r) {
        r.prompt = f.requiredString("prompt");
        r.system = f.string("system");
        r.image = f.string("image");
        r.imageMimeType = f.string("imageMimeType");
        r.data = f.string("data");
        r.mimeType = f.string("mimeType");
        r.project = f.string("project");
        r.session = f.string("session");
        r.temperature = f.number("temperature");
        r.frames = f.integer("frames");
        r.fps = f.number("fps");
    });
}

std::optional<APIServer::SummarizeRequest> APIServer::SummarizeRequest::decode(const Data& body) {
    return decodeWith<SummarizeRequest>(
        body, [](const Fields& f, SummarizeRequest& r) { r.text = f.requiredString("text"); });
}

std::optional<APIServer::MailDraftRequest> APIServer::MailDraftRequest::decode(const Data& body) {
    return decodeWith<MailDraftRequest>(body, [](const Fields& f, MailDraftRequest& r) {
        r.to = f.string("to");
        r.subject = f.string("subject");
        r.body = f.requiredString("body");
    });
}

std::optional<APIServer::ClipRequest> APIServer::ClipRequest::decode(const Data& body) {
    return decodeWith<ClipRequest>(body, [](const Fields& f, ClipRequest& r) {
        r.title = f.string("title");
        r.url = f.string("url");
        r.text = f.requiredString("text");
        r.project = f.string("project");
    });
}

std::optional<APIServer::AdminProjectRequest> APIServer::AdminProjectRequest::decode(const Data& body) {
    return decodeWith<AdminProjectRequest>(body, [](const Fields& f, AdminProjectRequest& r) {
        r.name = f.requiredString("name");
        r.customPrompt = f.string("customPrompt");
    });
}

std::optional<APIServer::AdminDocumentRequest> APIServer::AdminDocumentRequest::decode(const Data& body) {
    return decodeWith<AdminDocumentRequest>(body, [](const Fields& f, AdminDocumentRequest& r) {
        r.filename = f.requiredString("filename");
        r.mimeType = f.requiredString("mimeType");
        r.data = f.requiredString("data");
        r.project = f.string("project");
        r.onDuplicateName = f.string("onDuplicateName");
    });
}

// An empty array passes; only a missing, null or mistyped "tags" fails.
std::optional<APIServer::TagsRequest> APIServer::TagsRequest::decode(const Data& body) {
    return decodeWith<TagsRequest>(
        body, [](const Fields& f, TagsRequest& r) { r.tags = f.required("tags", Fields::asStrings); });
}

// "kind" and "date" are taken as any string; neither the choice nor the date format is tested at
// this point.
std::optional<APIServer::DeadlineRequest> APIServer::DeadlineRequest::decode(const Data& body) {
    return decodeWith<DeadlineRequest>(body, [](const Fields& f, DeadlineRequest& r) {
        r.kind = f.requiredString("kind");
        r.date = f.requiredString("date");
        r.leadDays = f.integer("leadDays");
    });
}

std::optional<APIServer::AdminQARequest> APIServer::AdminQARequest::decode(const Data& body) {
    return decodeWith<AdminQARequest>(body, [](const Fields& f, AdminQARequest& r) {
        r.question = f.requiredString("question");
        r.answer = f.requiredString("answer");
        r.project = f.string("project");
    });
}

std::optional<std::string> sniffedImageType(const Data& bytes) {
    // The size test comes first, so a file shorter than the signature does not match and is not
    // read past its end. Both sides are compared as unsigned bytes because a signature char such
    // as \x89 may be negative.
    const auto begins = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                          [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
    };
    using namespace std::literals;
    if (begins("%PDF-")) return "application/pdf";
    if (begins("\x89PNG\r\n\x1a\n")) return "image/png";
    if (begins("\xFF\xD8\xFF")) return "image/jpeg";
    if (begins("GIF8")) return "image/gif";
    // The sv suffix keeps the zero byte: as plain literals these would end at it, leaving "II*"
    // and just "MM".
    if (begins("II*\0"sv) || begins("MM\0*"sv)) return "image/tiff";
    // RIFF is a container shared with other formats such as WAV. Its format name stands in bytes 8
    // to 11, after four bytes of length, so at least 12 bytes are needed.
    if (begins("RIFF") && bytes.size() >= 12 && std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP"))
        return "image/webp";
    return std::nullopt;
}

}  // namespace kelvane
