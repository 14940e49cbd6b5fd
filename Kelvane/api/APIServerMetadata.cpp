// POST "/metadata": what a file carries about itself, without recognition or a model:
// the attributes, pages and text layer of a PDF, or the metadata blocks of a photo.
// Answered on the server's queue; it reads at most five pages.
#include "Kelvane/api/APIRequestBodies.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace kelvane {
namespace {

// Handed to refusalOfFileData as the wording for a JSON body that cannot be used. The escapes are
// the UTF-8 bytes of an en dash and an ellipsis.
constexpr std::string_view jsonFailure =
    "Body must be JSON with Base64 \"data\" (image or PDF) \xE2\x80\x93 or the file itself with Content-Type "
    "image/\xE2\x80\xA6 or application/pdf.";

// The JSON form of the request. "data" is still Base64 text here; handleMetadata decodes it, so a
// well-formed request can still hold bytes that cannot be used.
struct MetadataRequest {
    std::string data;
    std::optional<std::string> mimeType;
    std::optional<std::string> filename;

    // Types are checked strictly: "data" must be a text, and the two optional keys may be missing
    // or null, but a value of another type turns the whole body down. An empty "data" passes here
    // and is judged by refusalOfFileData.
    static std::optional<MetadataRequest> decode(const Data& body) {
        auto json = CoreJSON::readOutside(body);
        if (!json.is_object() || !json.contains("data") || !json["data"].is_string()) return std::nullopt;
        MetadataRequest request{json["data"].get<std::string>(), {}, {}};
        // Pairs each key with the field it fills, so both follow one rule: {"data": "...",
        // "filename": 7} gives nullopt, while "filename": null just leaves the name unset.
        for (auto [key, field] : {std::pair{"mimeType", &request.mimeType}, std::pair{"filename", &request.filename}}) {
            if (!json.contains(key) || json[key].is_null()) continue;
            if (!json[key].is_string()) return std::nullopt;
            *field = json[key].get<std::string>();
        }
        return request;
    }
};

// Writes a time in UTC, so 0 becomes 1970-01-01T00:00:00Z. gmtime_r fills the local tm; plain
// gmtime would share one static buffer between threads.
std::string isoDate(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The length is tested first because std::equal reads four bytes without looking for the end. The
// mark counts only at the very start of the file.
bool startsWithPDF(const Data& bytes) {
    static constexpr std::string_view magic = "%PDF";
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

// Builds the PDF half of the answer. Fields the document does not carry are left out rather than
// sent as null, and handleMetadata adds the type, size, name and time afterwards.
nlohmann::json APIServer::pdfMetadaten(const platform::PdfDocument& document) {
    nlohmann::json result = {{"kind", "pdf"},
                             {"pageCount", document.pageCount()},
                             {"encrypted", document.isEncrypted()},
                             {"locked", document.isLocked()}};
    const auto attributes = document.attributes();
    nlohmann::json taken = nlohmann::json::object();
    for (auto [key, value] : {std::pair{"title", &attributes.title}, std::pair{"author", &attributes.author},
                              std::pair{"subject", &attributes.subject}, std::pair{"keywords", &attributes.keywords},
                              std::pair{"creator", &attributes.creator}, std::pair{"producer", &attributes.producer}})
        if (*value && !(*value)->empty()) taken[key] = **value;
    if (attributes.creationDate) taken["creationDate"] = isoDate(*attributes.creationDate);
    if (attributes.modificationDate) taken["modificationDate"] = isoDate(*attributes.modificationDate);
    if (!taken.empty()) result["attributes"] = taken;
    // Page 0 is asked for only when there is one. The size is that of the first page alone,
    // rounded to whole points: 595.28 by 841.89 becomes 595 by 842.
    if (document.pageCount() > 0)
        if (auto box = document.mediaBox(0))
            result["pageSize"] = {{"width", static_cast<long long>(std::round(box->width))},
                                  {"height", static_cast<long long>(std::round(box->height))},
                                  {"unit", "pt"}};
    // Caps the pages whose text is read: 3 pages give 3, 200 give 5, and none gives 0, which
    // leaves hasTextLayer false.
    const int checked = std::min(document.pageCount(), 5);
    int withText = 0;
    for (int i = 0; i < checked; ++i)
        if (auto text = document.pageText(i); text && !trimmedWhiteSpace(*text).empty()) ++withText;
    // One page with more than white space is enough. The two counts below show how mixed the
    // document is, such as 2 of 5 for a partly scanned one.
    result["hasTextLayer"] = withText > 0;
    result["pagesWithTextOfFirst"] = {{"withText", withText}, {"checked", checked}};
    return result;
}

void APIServer::handleMetadata(const Query& query, const Data& body, const Headers& headers,
                               const ConnectionPtr& connection) {
    std::string contentType;
    if (auto it = headers.find("content-type"); it != headers.end()) contentType = it->second;
    // Cuts parameters and case away: "Application/PDF; name=x" becomes "application/pdf". Without
    // a semicolon find gives npos, and substr keeps the whole value.
    contentType =
        drafttext::lowercased(http::trimBlanks(std::string_view(contentType).substr(0, contentType.find(';'))));
    const auto project = queryValue(query, "project");

    // Both roads below fill these three, and what follows no longer depends on how the file
    // arrived.
    Data file;
    std::optional<std::string> mimeType, filename;
    if (contentType == "application/pdf" || contentType.starts_with("image/")) {
        if (body.empty()) {
            protokolliere(connection, "/metadata", "POST /metadata \xC2\xB7 " + contentType + " \xC2\xB7 0 Bytes",
                          headers, std::nullopt, project, std::nullopt);
            sendJSON(connection, 400, "Bad Request",
                     {{"error",
                       "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary "
                       "@photo.jpg."}});
            return;
        }
        file = body;
        mimeType = contentType;
        filename = queryValue(query, "filename");
    } else {
        // Any other content type, a missing one too, is read as JSON.
        auto request = MetadataRequest::decode(body);
        std::optional<Data> bytes;
        if (request) bytes = decodeLenientBase64(request->data);
        // Without a refusal, request and bytes must both hold a value: the lines after this block
        // dereference them untested.
        if (const auto refusal = refusalOfFileData(bytes, request ? request->data : "", jsonFailure)) {
            protokolliere(connection, "/metadata", protokollFrageUnlesbar(body, {"data"}), headers, std::nullopt,
                          project, std::nullopt);
            sendJSON(connection, 400, "Bad Request", {{"error", *refusal}});
            return;
        }
        file = std::move(*bytes);
        // Lower case, as on the raw road, because the tests for "pdf" and "image/" below compare
        // exactly.
        if (request->mimeType) mimeType = drafttext::lowercased(*request->mimeType);
        filename = request->filename;
    }

    const std::string name = filename.value_or("(unnamed)");
    LogManager::shared().log("API /metadata request received: " + name + ", " + std::to_string(file.size()) + " bytes.",
                             LogLevel::info);
    // Recorded before the file is opened, so a file that then proves unreadable is in the log as
    // well.
    protokolliere(connection, "/metadata", name + " \xC2\xB7 " + fileSizeText(file.size()), headers, std::nullopt,
                  project, Anhang{file, filename, mimeType});
    const auto start = std::chrono::steady_clock::now();

    nlohmann::json answer;
    // Either sign is enough: a PDF sent as image/jpeg is still recognised by its first bytes.
    if ((mimeType && mimeType->find("pdf") != std::string::npos) || startsWithPDF(file)) {
        auto document = platform::PdfDocument::open(file);
        if (!document) {
            sendJSON(connection, 400, "Bad Request", {{"error", "The PDF could not be read."}});
            return;
        }
        answer = pdfMetadaten(*document);
        answer["mimeType"] = "application/pdf";
    } else {
        answer = ImageMetadataReader::read(file);
        // Must come before "kind" and the other fields are added; with them in place the answer
        // would no longer be empty and a file without metadata would pass for a read one.
        if (!answer.is_object() || answer.empty()) {
            sendJSON(connection, 415, "Unsupported Media Type",
                     {{"error",
                       "Only images (JPEG, PNG, HEIC, TIFF \xE2\x80\xA6) and PDFs are supported \xE2\x80\x93 "
                       "or the file carries no readable metadata."}});
            return;
        }
        answer["kind"] = "image";
        // Only an image type is repeated to the client; a file sent as text/plain gets no
        // "mimeType" in its answer.
        if (mimeType && mimeType->starts_with("image/")) answer["mimeType"] = *mimeType;
        if (auto lines = ImageMetadataReader::summary(answer); !lines.empty()) answer["summary"] = lines;
    }
    answer["bytes"] = file.size();
    if (filename) answer["filename"] = *filename;
    answer["ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The success line is logged only when answerUnlessLeft reports true.
    if (capture::answerUnlessLeft(connection, answer))
        LogManager::shared().log("API /metadata response sent: " + name, LogLevel::success);
}

}  // namespace kelvane
