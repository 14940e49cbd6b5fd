// The OpenAI-compatible surface under "/v1": the router, the model list (every store is a
// model, besides "kelvane" for all of them and "kelvane/none" for none), chat completions
// through the answer engine or the language model alone, plain or streamed, and the
// embedding vectors of the local embedding model.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/HTTPText.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace kelvane {
namespace {

using nlohmann::json;

std::atomic<LLMClient*> modelClient{nullptr};

std::int64_t secondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

std::int64_t nowSeconds() {
    return secondsOf(std::chrono::system_clock::now());
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string modelNotFound(const std::string& model) {
    return "No model named \"" + model + "\". GET /v1/models lists the knowledge stores.";
}

// "chatcmpl-" and 32 lower-case hex digits of a random UUID.
std::string completionId() {
    auto bytes = VaultCrypto::randomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string id = "chatcmpl-";
    for (auto b : bytes) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 0x0F]);
    }
    return id;
}

std::optional<bool> boolean(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> text(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void badRequest(const APIServer::ConnectionPtr& connection, const std::string& message) {
    APIServer::sendJSON(connection, 400, "Bad Request",
                        APIServer::openAIErrorBody("invalid_request_error", {}, message));
}

void serverError(const APIServer::ConnectionPtr& connection, const std::string& message) {
    APIServer::sendJSON(connection, 500, "Internal Server Error",
                        APIServer::openAIErrorBody("server_error", {}, message));
}

// Everything the answering task carries from the request.
struct ChatJob {
    OpenAIChatInput input;
    std::string model;
    ZusatzparameterUebersteuerung override;
    bool stream = false;
    bool trace = false;
    bool appendSources = true;
    std::optional<int> topK;
    std::optional<std::string> session;
    std::optional<std::string> instructions;
    std::string id;
    std::int64_t created = 0;
    std::optional<std::string> client;
};

json plainReply(const ChatJob& job, const std::string& content, json sources,
                const std::optional<json>& trace = std::nullopt, const std::string& finishReason = "stop") {
    json reply = {{"id", job.id},
                  {"object", "chat.completion"},
                  {"created", job.created},
                  {"model", job.model},
                  {"choices", json::array({{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", finishReason}}})},
                  {"sources", std::move(sources)}};
    if (trace) reply["kelvane_trace"] = *trace;
    return reply;
}

void answerChat(SettingsStore& settings, const ChatJob& job, const APIServer::ConnectionPtr& connection) {
    RequestContext context;
    if (!job.override.leer()) AppSettings::bind(context, job.override.angewendet(AppSettings::read(settings)));

    const bool direct = trimmedEnds(job.model, textends::asciiWhiteSpace) == "kelvane/none";
    std::string projectId(RAGEngine::allProjectsID);
    if (!direct) {
        std::optional<std::string> resolved;
        try {
            resolved = APIServer::openAIProjectId(job.model);
        } catch (const std::exception& error) {
            serverError(connection, APIServer::errorText(error));
            return;
        }
        if (!resolved) {
            APIServer::sendJSON(
                connection, 404, "Not Found",
                APIServer::openAIErrorBody("invalid_request_error", "model_not_found", modelNotFound(job.model)));
            return;
        }
        projectId = *resolved;
    }

    std::string question = job.input.question;
    if (!direct && job.instructions) question += "\n\nInstructions: " + *job.instructions;
    auto entry =
        APIRequestLog::begin(projectId, "/v1/chat/completions", job.session, job.client, question, std::nullopt);
    context.stop = APIServer::rohAblegen(entry, connection);

    std::shared_ptr<OpenAIStreamWriter> writer;
    TokenCallback onToken;
    if (job.stream) {
        writer = std::make_shared<OpenAIStreamWriter>(connection, job.id, job.created, job.model);
        writer->start();
        onToken = [writer](const std::string& piece) { writer->content(piece); };
    }
    auto failWith = [&](int status, const char* reason, const char* type, const std::string& message) {
        json body = APIServer::openAIErrorBody(type, {}, message);
        if (writer)
            writer->fail(body);
        else
            APIServer::sendJSON(connection, status, reason, body);
    };

    if (direct) {
        CoreChatResult result;
        try {
            LLMClient* client = modelClient.load();
            result = (client ? *client : LLMClient::shared())
                         .chatDetailed(context, job.instructions, APIServer::directPrompt(job.input.history, question),
                                       job.input.imageData, job.input.imageMimeType, {}, std::nullopt, onToken);
        } catch (const std::exception& error) {
            const std::string message = APIServer::errorText(error);
            APIRequestLog::finish(entry, 500, message, std::nullopt, std::nullopt);
            failWith(500, "Internal Server Error", "server_error", message);
            return;
        }
        const std::string finishReason = OpenAIStreamWriter::finishReasonOf(result.stopReason);
        if (writer)
            writer->finish(result.text, "", json::array(), std::nullopt, finishReason);
        else
            APIServer::sendJSON(connection, 200, "OK",
                                plainReply(job, result.text, json::array(), std::nullopt, finishReason));
        APIRequestLog::finish(entry, 200, result.text, std::nullopt, std::nullopt);
        return;
    }

    RAGEngine::AnswerRequest request;
    request.question = job.input.question;
    request.projectId = projectId;
    for (const auto& turn : job.input.history) {
        RAGEngine::HistoryTurn history;
        history.role = turn.isAssistant ? ChatRole::assistant : ChatRole::user;
        history.text = turn.text;
        request.history.push_back(std::move(history));
    }
    if (request.history.empty() && job.session) {
        const std::string label = trimmedEnds(*job.session, textends::asciiWhiteSpace);
        if (!label.empty()) {
            request.history = APIRequestLog::recordedHistory(projectId, label);
            if (!request.history.empty())
                APIRequestLog::environment().debugLog->append(
                    "API SESSION", "/v1 session " + label + ": " + std::to_string(request.history.size() / 2) +
                                       " recorded turns replayed");
        }
    }
    request.topK = job.topK;
    request.imageData = job.input.imageData;
    request.imageMimeType = job.input.imageMimeType;
    request.extraInstructions = job.instructions;
    request.onToken = onToken;

    RAGEngine::Answer answer;
    try {
        auto env = APIRequestLog::environment();
        answer = RAGEngine::answer(request, RAGEngine::Environment{*env.store, settings, context});
    } catch (const RAGError& error) {
        const std::string message = error.what();
        switch (error.kind()) {
            case RAGError::Case::emptyKnowledgeBase:
            case RAGError::Case::nothingRelevant:
                if (writer)
                    writer->finish(message, "", json::array(), std::nullopt);
                else
                    APIServer::sendJSON(connection, 200, "OK", plainReply(job, message, json::array()));
                APIRequestLog::finish(entry, 200, message, std::nullopt, std::nullopt);
                return;
            case RAGError::Case::indexStale:
            case RAGError::Case::imagesNotSupported:
                failWith(422, "Unprocessable Entity", "invalid_request_error", message);
                APIRequestLog::finish(entry, 422, message, std::nullopt, std::nullopt);
                return;
        }
    } catch (const std::exception& error) {
        const std::string message = APIServer::errorText(error);
        failWith(500, "Internal Server Error", "server_error", message);
        APIRequestLog::finish(entry, 500, message, std::nullopt, std::nullopt);
        return;
    }
    const std::string footer = job.appendSources ? APIServer::openAISourcesFooter(answer.sources) : "";
    json sources = APIServer::openAISourcesJSON(answer.sources);
    std::optional<json> trace = job.trace ? APIServer::traceObject(answer.trace) : std::nullopt;
    const std::string finishReason =
        OpenAIStreamWriter::finishReasonOf(answer.trace ? answer.trace->model.stopReason : std::nullopt);
    if (writer)
        writer->finish(answer.text, footer, sources, trace, finishReason);
    else
        APIServer::sendJSON(connection, 200, "OK", plainReply(job, answer.text + footer, sources, trace, finishReason));
    APIRequestLog::finish(entry, answer);
}

}  // namespace

void APIServer::useOpenAIModelClient(LLMClient* client) {
    modelClient.store(client);
}

json APIServer::openAIModels() {
    auto projects = APIRequestLog::environment().store->listProjects();
    std::stable_sort(projects.begin(), projects.end(),
                     [](const KBProject& a, const KBProject& b) { return a.createdAt < b.createdAt; });
    const std::int64_t now = nowSeconds();
    std::int64_t earliest = now;
    for (std::size_t i = 0; i < projects.size(); ++i)
        earliest = i == 0 ? secondsOf(projects[i].createdAt) : std::min(earliest, secondsOf(projects[i].createdAt));
    auto model = [](const std::string& id, std::int64_t created) {
        return json{{"id", id}, {"object", "model"}, {"created", created}, {"owned_by", "kelvane"}};
    };
    json list = json::array({model("kelvane", earliest), model("kelvane/none", now)});
    for (const auto& project : projects) list.push_back(model("kelvane/" + project.name, secondsOf(project.createdAt)));
    return list;
}

std::optional<std::string> APIServer::openAIProjectId(const std::string& model) {
    std::string name = trimmedEnds(model, textends::asciiWhiteSpace);
    if (name.empty() || name == "kelvane") return std::string(RAGEngine::allProjectsID);
    if (name.starts_with("kelvane/")) name.erase(0, 8);
    auto projects = APIRequestLog::environment().store->listProjects();
    std::stable_sort(projects.begin(), projects.end(),
                     [](const KBProject& a, const KBProject& b) { return a.createdAt < b.createdAt; });
    for (const auto& project : projects)
        if (project.id == name) return project.id;
    for (const auto& project : projects)
        if (project.name == name) return project.id;
    for (const auto& project : projects)
        if (equalIgnoringCase(project.name, name)) return project.id;
    return std::nullopt;
}

void APIServer::handleOpenAI(const std::string& method, const std::string& path, const Data& body,
                             const Headers& headers, ConnectionPtr connection) {
    if (path == "/v1/models" || path.starts_with("/v1/models/")) {
        if (method != "GET") {
            sendJSON(connection, 405, "Method Not Allowed",
                     openAIErrorBody("invalid_request_error", {}, "Only GET is supported."));
            return;
        }
        std::optional<std::string> wanted;
        if (path.starts_with("/v1/models/")) wanted = http::percentDecoded(std::string_view(path).substr(11));
        adminDetached(connection, [connection, wanted](APIServer&) {
            json list;
            try {
                list = openAIModels();
            } catch (const std::exception& error) {
                serverError(connection, errorText(error));
                return;
            }
            if (!wanted) {
                sendJSON(connection, 200, "OK", {{"object", "list"}, {"data", list}});
                return;
            }
            for (const auto& model : list) {
                if (model["id"] == *wanted) {
                    sendJSON(connection, 200, "OK", model);
                    return;
                }
            }
            sendJSON(connection, 404, "Not Found",
                     openAIErrorBody("invalid_request_error", "model_not_found", modelNotFound(*wanted)));
        });
        return;
    }
    if (path == "/v1/chat/completions" || path == "/v1/embeddings") {
        if (method != "POST") {
            sendJSON(connection, 405, "Method Not Allowed",
                     openAIErrorBody("invalid_request_error", {}, "Only POST is supported."));
            return;
        }
        if (path == "/v1/embeddings")
            handleEmbeddings(body, std::move(connection));
        else
            handleChatCompletions(body, headers, std::move(connection));
        return;
    }
    sendJSON(connection, 404, "Not Found",
             openAIErrorBody("invalid_request_error", "unknown_url", "Unknown endpoint."));
}

void APIServer::handleChatCompletions(const Data& body, const Headers& headers, ConnectionPtr connection) {
    const std::string unreadable = "Body must be JSON with \"messages\" ending in a user message.";
    auto parsed = json::parse(body.begin(), body.end(), nullptr, false);
    std::optional<OpenAIChatInput> input;
    if (!parsed.is_discarded() && parsed.is_object() && !parsed.empty()) {
        auto messages = parsed.find("messages");
        if (messages != parsed.end() && messages->is_array() &&
            std::all_of(messages->begin(), messages->end(), [](const json& m) { return m.is_object(); }))
            input = parseOpenAIMessages(*messages);
    }
    if (!input) {
        badRequest(connection, unreadable);
        return;
    }
    ChatJob job;
    job.input = std::move(*input);
    job.model = text(parsed, "model").value_or("");
    if (job.model.empty()) job.model = "kelvane";
    job.stream = boolean(parsed, "stream").value_or(false);
    job.trace = boolean(parsed, "trace").value_or(false);
    job.appendSources = boolean(parsed, "append_sources").value_or(true);
    if (auto k = parsed.find("top_k"); k != parsed.end() && k->is_number_integer()) job.topK = k->get<int>();
    job.session = text(parsed, "session");
    if (!job.session) job.session = text(parsed, "user");
    try {
        job.override = ZusatzparameterUebersteuerung::aus(parsed);
    } catch (const ZusatzparameterUebersteuerung::Fehler& error) {
        badRequest(connection, error.beschreibung);
        return;
    }
    std::vector<std::string> parts;
    if (job.input.instructions && !job.input.instructions->empty()) parts.push_back(*job.input.instructions);
    if (auto extra = text(parsed, "instructions")) {
        std::string value = trimmedEnds(*extra, textends::asciiWhiteSpace);
        if (!value.empty()) parts.push_back(std::move(value));
    }
    if (!parts.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "\n\n" : "") + parts[i];
        job.instructions = std::move(joined);
    }
    job.id = completionId();
    job.created = nowSeconds();
    if (auto agent = headers.find("user-agent"); agent != headers.end()) job.client = agent->second;

    adminDetached(connection, [connection, job = std::move(job)](APIServer& server) {
        answerChat(server.settings_, job, connection);
    });
}

void APIServer::handleEmbeddings(const Data& body, ConnectionPtr connection) {
    const std::string unreadable = "Body must be JSON with \"input\": a non-empty text or a list of non-empty texts.";
    auto parsed = json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        badRequest(connection, unreadable);
        return;
    }
    auto input = parsed.find("input");
    auto texts = embeddingInputs(input == parsed.end() ? nullptr : &*input);
    if (!texts) {
        badRequest(connection, unreadable);
        return;
    }
    if (texts->size() > maximumEmbeddingInputs) {
        badRequest(connection, "At most " + std::to_string(maximumEmbeddingInputs) + " texts per request.");
        return;
    }
    std::string model = text(parsed, "model").value_or("");
    if (model.empty()) model = "kelvane-embedding";
    const bool base64 = text(parsed, "encoding_format") == "base64";
    std::optional<std::int64_t> dimensions;
    if (auto d = parsed.find("dimensions"); d != parsed.end() && d->is_number_integer())
        dimensions = d->get<std::int64_t>();
    KBEmbeddingKind kind = KBEmbeddingKind::query;
    if (auto type = text(parsed, "input_type")) {
        std::string lower = http::lowercased(*type);
        if (lower == "passage" || lower == "document" || lower == "search_document") kind = KBEmbeddingKind::passage;
    }

    adminDetached(connection, [connection, texts = std::move(*texts), model, base64, dimensions, kind](APIServer&) {
        if (!CoreServices::isEmbeddingModelAvailable()) {
            sendJSON(connection, 503, "Service Unavailable",
                     openAIErrorBody("server_error", "model_not_available",
                                     "The embedding model is not downloaded yet. Download it in Settings \xE2\x80\xBA "
                                     "Document Store."));
            return;
        }
        std::vector<std::vector<float>> vectors;
        try {
            vectors = CoreServices::embed(texts, kind);
        } catch (const std::exception& error) {
            serverError(connection, errorText(error));
            return;
        }
        const std::int64_t dimension = vectors.empty() ? 0 : static_cast<std::int64_t>(vectors.front().size());
        if (dimensions && *dimensions != dimension) {
            badRequest(connection, "\"dimensions\" is not supported: this model returns " + std::to_string(dimension) +
                                       " dimensions.");
            return;
        }
        json data = json::array();
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            json entry = {{"object", "embedding"}, {"index", i}};
            if (base64) {
                std::vector<std::uint8_t> bytes;
                bytes.reserve(vectors[i].size() * 4);
                for (float value : vectors[i]) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &value, 4);
                    for (int shift = 0; shift < 32; shift += 8)
                        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
                }
                entry["embedding"] = base64Encode(bytes);
            } else {
                entry["embedding"] = vectors[i];
            }
            data.push_back(std::move(entry));
        }
        sendJSON(connection, 200, "OK",
                 {{"object", "list"},
                  {"data", std::move(data)},
                  {"model", model},
                  {"usage", {{"prompt_tokens", 0}, {"total_tokens", 0}}}});
    });
}

}  // namespace kelvane
