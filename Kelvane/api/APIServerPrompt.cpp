// POST "/prompt": a free prompt straight to the configured model, with one optional
// attachment: an image as an image, a PDF as text after the prompt, a video as still
// frames. A named store only decides whose request log records it. The local model's
// sampling follows the request's temperature or, without one, the prompt.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/models/Videobilder.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kelvane {
namespace {

constexpr std::string_view queryPromptMissing =
    "With a file as body, \"prompt\" has to be in the query string, e.g. /prompt?prompt=Describe+the+video "
    "\xE2\x80\x93 or send a form (multipart/form-data) with a \"prompt\" part.";
constexpr std::string_view bodyEmpty =
    "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary @clip.mp4.";
constexpr std::string_view temperatureRange = "\"temperature\" must be a number between 0 and 2.";
constexpr std::string_view framesRange = "\"frames\" must be a whole number of at least 1.";
constexpr std::string_view fpsRange = "\"fps\" must be a number greater than 0.";

//! The content type without parameters, trimmed of spaces and tabs, in lower case.
std::string bareContentType(const APIServer::Headers& headers) {
    auto it = headers.find("content-type");
    if (it == headers.end()) return "";
    std::string_view type = it->second;
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    return textFolding::asciiLowercased(std::string(type));
}

//! A decimal number of the query string, "0,7" read as 0.7; none when it does not read.
std::optional<double> queryNumber(const APIServer::Query& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end() || it->second.empty()) return std::nullopt;
    std::string text = it->second;
    std::replace(text.begin(), text.end(), ',', '.');
    if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

//! A whole number of the query string with an optional sign; none when it does not read.
std::optional<std::int64_t> queryWholeNumber(const APIServer::Query& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    std::string_view text = it->second;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> queryText(const APIServer::Query& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

bool startsWithPDF(const Data& bytes) {
    static constexpr std::string_view magic = "%PDF";
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

void APIServer::handlePrompt(const Query& query, const Data& body, const Headers& headers,
                             const ConnectionPtr& connection) {
    const std::string contentType = bareContentType(headers);
    const bool fileForm =
        contentType == "application/pdf" || contentType.starts_with("image/") || contentType.starts_with("video/");
    PromptRequest request;
    std::optional<Data> file;
    if (fileForm) {
        auto prompt = queryText(query, "prompt");
        if (!prompt || trimmedWhiteSpace(*prompt).empty()) {
            sendJSON(connection, 400, "Bad Request", {{"error", queryPromptMissing}});
            return;
        }
        if (body.empty()) {
            sendJSON(connection, 400, "Bad Request", {{"error", bodyEmpty}});
            return;
        }
        request.prompt = trimmedWhiteSpace(*prompt);
        request.system = queryText(query, "system");
        request.project = queryText(query, "project");
        request.session = queryText(query, "session");
        request.temperature = queryNumber(query, "temperature");
        request.frames = queryWholeNumber(query, "frames");
        request.fps = queryNumber(query, "fps");
        request.mimeType = contentType;
        file = body;
    } else {
        auto decoded = PromptRequest::decode(body);
        if (!decoded || trimmedWhiteSpace(decoded->prompt).empty()) {
            sendJSON(connection, 400, "Bad Request", {{"error", PromptRequest::failureMessage}});
            return;
        }
        request = std::move(*decoded);
    }
    if (request.temperature && !(*request.temperature >= 0 && *request.temperature <= 2)) {
        sendJSON(connection, 400, "Bad Request", {{"error", temperatureRange}});
        return;
    }
    if (request.frames && *request.frames < 1) {
        sendJSON(connection, 400, "Bad Request", {{"error", framesRange}});
        return;
    }
    if (request.fps && !(*request.fps > 0)) {
        sendJSON(connection, 400, "Bad Request", {{"error", fpsRange}});
        return;
    }

    adminDetached(connection, [connection, headers, filename = queryText(query, "filename"),
                               request = std::move(request), file = std::move(file)](APIServer& server) {
        // The row is finished after the answer went out: count the work until then.
        capture::Counted bookkeeping;
        auto env = APIRequestLog::environment();
        // A store that cannot be found only means the request is not recorded under it.
        std::string storeId(RAGEngine::allProjectsID);
        if (request.project)
            if (auto reference = trimmedWhiteSpace(*request.project); !reference.empty()) {
                try {
                    if (auto found = resolveProject(reference)) storeId = *found;
                } catch (const std::exception&) {
                }
            }
        std::optional<std::string> session;
        if (request.session)
            if (auto trimmed = trimmedWhiteSpace(*request.session); !trimmed.empty()) session = trimmed;
        std::optional<std::string> system;
        if (request.system && !request.system->empty()) system = request.system;
        auto entry = APIRequestLog::begin(storeId, "/prompt", session, clientKennung(headers, *connection),
                                          request.prompt, system);
        RequestContext context;
        context.stop = server.rohAblegen(entry, connection);

        std::optional<Data> attachment = file ? file : imageDataOf(request);
        OCRService::PageWork attachmentWork;
        if (attachment && attachment->empty()) attachment.reset();
        const std::string type = imageTypeOf(request, attachment);
        if (entry && attachment)
            APIRequestLog::anhangSpeichern(*attachment, entry->id, entry->projectId, filename, type);

        try {
            std::string user = request.prompt;
            std::optional<VideoAnhang> video;
            const std::string lowerType = textFolding::asciiLowercased(type);
            if (attachment && (lowerType.find("pdf") != std::string::npos || startsWithPDF(*attachment))) {
                user = mitDokument(request.prompt, pdfText(*attachment, attachmentWork));
                attachment.reset();
            } else if (attachment && lowerType.starts_with("video/")) {
                const std::int64_t frames = request.frames.value_or(defaultVideoFrames);
                video = VideoAnhang{std::move(*attachment), type,
                                    static_cast<int>(std::min<std::int64_t>(frames, INT32_MAX)),
                                    request.fps.value_or(defaultVideoFPS)};
                attachment.reset();
                if (request.frames && *request.frames > manyVideoFrames)
                    LogManager::shared().log("/prompt: " + std::to_string(*request.frames) +
                                                 " video frames requested \xE2\x80\x93 accepted; memory and time "
                                                 "grow with every frame.",
                                             LogLevel::warning);
            }

            // Only the local model reads the preset; it lives on this request's context.
            auto wahl =
                MLXClient::samplingFreierPrompt(system.value_or("") + " " + request.prompt, request.temperature);
            LogManager::shared().log("IMAGE DIAGNOSIS: /prompt Sampling: " + wahl.grund, LogLevel::info);
            env.debugLog->append("IMAGE DIAGNOSIS", "/prompt Sampling: " + wahl.grund);
            MLXClient::bindSampling(context, wahl.parameter);

            auto result = LLMClient::shared().chatDetailed(context, system, user, attachment, type, {}, video);
            // A cut-off reply, a blank one or only reasoning is no answer; any other goes out as
            // the model wrote it ("OK" answers a prompt too), white space and all, without its
            // reasoning, a refusal marked as one.
            const auto answer = ModelReply::freeAnswer(result);
            nlohmann::json body = {{"text", ModelReply::withoutReasoning(result.text)}};
            if (answer.refusal) body["refusal"] = true;
            // An attached PDF's pages past its budget were not read: the answer says which.
            addUnread(body, attachmentWork.unread());
            sendJSON(connection, 200, "OK", body);
            APIRequestLog::finish(entry, result);
        } catch (const std::exception& error) {
            const std::string message = errorText(error);
            const auto failure = modelFailureOf(error);
            sendJSON(connection, failure.status, failure.reason, {{"error", message}}, failure.headers);
            if (entry) APIRequestLog::finish(entry, failure.status, message, std::nullopt, std::nullopt);
        }
    });
}

}  // namespace kelvane
