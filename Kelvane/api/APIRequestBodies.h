// The JSON bodies of the task routes and of five admin routes. Decoding is strict and
// the same for every record: the top level must be an object; keys are exact; a
// required key that is missing or null fails; a present value of the wrong JSON type
// fails, optional or not; unknown keys are ignored; nothing is trimmed.
#pragma once

#include "Kelvane/api/APIServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! Standard Base64 that skips every character outside the alphabet; none when what
//! remains cannot be decoded.
std::optional<Data> decodeLenientBase64(std::string_view text);

//! Why `bytes`, decoded from the Base64 text `data`, cannot be taken as a file, or none when
//! they can: a "data" of nothing but white space is an empty file and told so; anything else
//! that gives no bytes is the body's fault (`failureMessage`).
std::optional<std::string_view> refusalOfFileData(const std::optional<Data>& bytes, std::string_view data,
                                                  std::string_view failureMessage);

struct APIServer::APIRequest {
    static constexpr std::string_view failureMessage =
        "Body must be JSON with \"mimeType\" and Base64 \"data\" \xE2\x80\x93 or the file itself with Content-Type "
        "application/pdf or image/\xE2\x80\xA6.";
    std::optional<std::string> filename;
    std::string mimeType;
    std::string data;
    std::optional<bool> extract;
    std::optional<std::string> documentType;
    std::optional<bool> includeData;
    std::optional<std::string> prompt;
    std::optional<std::string> project;
    static std::optional<APIRequest> decode(const Data& body);
};

struct APIServer::AskRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"question\".";
    struct Turn {
        std::string role;  //!< "assistant" marks the model's answer; anything else is the user
        std::string text;
    };
    std::string question;
    std::optional<std::vector<Turn>> history;
    std::optional<std::int64_t> topK;
    std::optional<std::string> project;
    std::optional<std::string> image;
    std::optional<std::string> imageMimeType;
    std::optional<std::string> data;
    std::optional<std::string> mimeType;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::string>> docIds;
    std::optional<std::vector<std::string>> documents;
    std::optional<bool> trace;
    std::optional<std::string> session;
    static std::optional<AskRequest> decode(const Data& body);
};

struct APIServer::TranslateRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with \"text\" or \"image\".";
    std::optional<std::string> text;
    std::optional<std::string> image;
    std::optional<std::string> imageMimeType;
    std::optional<std::string> data;
    std::optional<std::string> mimeType;
    std::optional<std::string> targetLanguage;
    static std::optional<TranslateRequest> decode(const Data& body);
};

struct APIServer::ExtractRequest {
    static constexpr std::string_view failureMessage =
        "Body must be JSON with \"text\" or \"image\"; \"prompt\" and \"documentType\" are optional.";
    std::string text;
    std::optional<std::string> prompt;
    std::optional<std::string> documentType;
    std::optional<std::string> image;
    std::optional<std::string> imageMimeType;
    std::optional<std::string> data;
    std::optional<std::string> mimeType;
    std::optional<std::string> format;
    static std::optional<ExtractRequest> decode(const Data& body);
};

struct APIServer::OCRRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with Base64 \"data\" (image or PDF).";
    std::string data;
    std::optional<std::string> mimeType;
    std::optional<std::string> filename;
    std::optional<std::vector<std::string>> languages;
    std::optional<bool> fast;
    std::optional<bool> barcodes;
    static std::optional<OCRRequest> decode(const Data& body);
};

struct APIServer::PromptRequest {
    static constexpr std::string_view failureMessage =
        "Body must be JSON with a non-empty \"prompt\" \xE2\x80\x93 or the file itself with Content-Type image/"
        "\xE2\x80\xA6, application/pdf or video/\xE2\x80\xA6 and ?prompt= in the query string.";
    std::string prompt;
    std::optional<std::string> system;
    std::optional<std::string> image;
    std::optional<std::string> imageMimeType;
    std::optional<std::string> data;
    std::optional<std::string> mimeType;
    std::optional<std::string> project;
    std::optional<std::string> session;
    std::optional<double> temperature;
    std::optional<std::int64_t> frames;
    std::optional<double> fps;
    static std::optional<PromptRequest> decode(const Data& body);
};

//! The body of "/draft-reply", read by hand: its text values may be any JSON value.
struct APIServer::DraftReplyRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"message\".";
    struct Turn {
        std::string role;
        std::string text;
        std::optional<std::string> kind;
        std::optional<std::string> date;
        std::optional<std::string> channel;
        std::optional<std::string> subject;
    };
    std::string message;
    std::optional<std::string> session;
    std::optional<std::vector<Turn>> history;
    std::optional<std::int64_t> suggestions;
    std::optional<std::string> instructions;
    std::optional<std::string> project;
    std::optional<std::string> schema;
    //! "context" as `context` reads it, from the same parse.
    std::optional<std::string> businessContext;
    //! None when the body is no JSON object or "message" renders absent.
    static std::optional<DraftReplyRequest> parse(const Data& body);
    //! A string as it is, a number or Boolean as text (true "1"), an object or array as
    //! pretty-printed JSON with sorted keys; null and absent give none.
    static std::optional<std::string> alsText(const nlohmann::json* value);
    //! "context": a string as it is, an object or array as pretty-printed JSON; else none.
    static std::optional<std::string> context(const Data& body);
    //! The message with the instructions, schema and context lines of the request log.
    std::string logQuestion(const std::optional<std::string>& businessContext) const;
};

struct APIServer::SummarizeRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"text\".";
    std::string text;
    static std::optional<SummarizeRequest> decode(const Data& body);
};

struct APIServer::MailDraftRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"body\".";
    std::optional<std::string> to;
    std::optional<std::string> subject;
    std::string body;
    static std::optional<MailDraftRequest> decode(const Data& body);
};

struct APIServer::ClipRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"text\".";
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::string text;
    std::optional<std::string> project;
    static std::optional<ClipRequest> decode(const Data& body);
};

struct APIServer::AdminProjectRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with \"name\".";
    std::string name;
    std::optional<std::string> customPrompt;
    static std::optional<AdminProjectRequest> decode(const Data& body);
};

struct APIServer::AdminDocumentRequest {
    static constexpr std::string_view failureMessage =
        "Body must be JSON with \"filename\", \"mimeType\" and Base64 \"data\".";
    std::string filename;
    std::string mimeType;
    std::string data;
    std::optional<std::string> project;
    std::optional<std::string> onDuplicateName;
    static std::optional<AdminDocumentRequest> decode(const Data& body);
};

struct APIServer::TagsRequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with a non-empty \"tags\" array.";
    std::vector<std::string> tags;
    static std::optional<TagsRequest> decode(const Data& body);
};

struct APIServer::DeadlineRequest {
    static constexpr std::string_view failureMessage =
        "Body must be JSON with \"kind\" (event|reminder) and an ISO-8601 \"date\".";
    std::string kind;
    std::string date;
    std::optional<std::int64_t> leadDays;
    static std::optional<DeadlineRequest> decode(const Data& body);
};

struct APIServer::AdminQARequest {
    static constexpr std::string_view failureMessage = "Body must be JSON with \"question\" and \"answer\".";
    std::string question;
    std::string answer;
    std::optional<std::string> project;
    static std::optional<AdminQARequest> decode(const Data& body);
};

//! The file of a record with both `data` and `image`: `data` wins, then `image`.
template <typename Record>
std::optional<Data> imageDataOf(const Record& record) {
    if (record.data) return decodeLenientBase64(*record.data);
    if (record.image) return decodeLenientBase64(*record.image);
    return std::nullopt;
}

//! The type of a picture or PDF its first bytes name, or none.
std::optional<std::string> sniffedImageType(const Data& bytes);

//! Its type: `mimeType`, then `imageMimeType`, then what the file's bytes say, then "image/jpeg".
template <typename Record>
std::string imageTypeOf(const Record& record, const std::optional<Data>& bytes) {
    if (record.mimeType) return *record.mimeType;
    if (record.imageMimeType) return *record.imageMimeType;
    // A client that names no type may send any picture: a PNG is no JPEG to the model nor the log.
    if (bytes)
        if (auto sniffed = sniffedImageType(*bytes)) return *sniffed;
    return "image/jpeg";
}

}  // namespace kelvane
