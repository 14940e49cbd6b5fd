// The OpenAI-compatible surface under "/v1": the router, the model list (every store is a
// model, besides "kelvane" for all of them and "kelvane/none" for none), chat completions
// through the answer engine or the language model alone, plain or streamed, and the
// embedding vectors of the local embedding model.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/HTTPText.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/services/GivenName.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>
#include <set>
#include <chrono>
#include <cstring>

namespace kelvane {
namespace {

using nlohmann::json;

// The client that "kelvane/none" asks instead of LLMClient::shared(); null means the shared one.
// It is a bare pointer without ownership, so whoever sets it must keep the client alive while
// requests may use it. Atomic, because the answering tasks may read it on another thread than the
// one that sets it.
std::atomic<LLMClient*> modelClient{nullptr};

// Whole seconds since the epoch, the form in which "created" is sent; fractions are cut off, not
// rounded.
std::int64_t secondsOf(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

std::int64_t nowSeconds() {
    return secondsOf(std::chrono::system_clock::now());
}

// Compares by Unicode case folding rather than by ASCII letters, so "STRASSE" equals "straße".
// openAIProjectId uses it as its last and loosest match.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// One wording for both places that can miss a model: a chat completion and GET on a single model.
std::string modelNotFound(const std::string& model) {
    return "No model named \"" + model + "\". GET /v1/models lists the knowledge stores.";
}

// "chatcmpl-" and 32 lower-case hex digits of a random UUID.
std::string completionId() {
    // Sixteen random bytes with the two marks of a version 4 UUID set: the high half of byte 6
    // becomes 4 (0xAB turns into 0x4B), and the top two bits of byte 8 become 10 (0xFF turns into
    // 0xBF). Each byte then gives two digits, high half first, so the id is 9 + 32 = 41 characters
    // long.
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

// A value of the wrong type counts as missing: "stream": "true" is a text, so the caller's default
// applies and the answer is not streamed.
std::optional<bool> boolean(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// As with boolean, a wrong type counts as missing. An empty text is returned as it is, so callers
// for whom empty means missing test for that themselves.
std::optional<std::string> text(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// For refusals that concern the body as a whole. Where one parameter is at fault, the callers
// build the error body themselves so that it can name the parameter.
void badRequest(const APIServer::ConnectionPtr& connection, const std::string& message) {
    APIServer::sendJSON(connection, 400, "Bad Request",
                        APIServer::openAIErrorBody("invalid_request_error", {}, message));
}

void serverError(const APIServer::ConnectionPtr& connection, const std::string& message) {
    APIServer::sendJSON(connection, 500, "Internal Server Error",
                        APIServer::openAIErrorBody("server_error", {}, message));
}

// Why a parameter was turned down, in the parts openAIErrorBody takes. The code is "invalid_value"
// for a malformed value and "unsupported_parameter" for a proper one that cannot be honoured.
struct ParameterProblem {
    std::string param;
    std::string message;
    std::string code;
};

// The standard parameters this layer takes go to the model as its own request names them;
// what it cannot honour is refused with the parameter's name, never dropped silently.
// `localModel`: the answer comes from the local model, which takes no provider request body, so
// what only a model server can do with is refused there.
std::optional<ParameterProblem> takeParameters(const json& body, bool localModel, json& forModel, bool& jsonMode,
                                               bool& includeUsage) {
    // An explicit null counts as not given, so clients that send their unset options as null are
    // not refused.
    auto given = [&](const std::string& key) -> const json* {
        auto it = body.find(key);
        return it == body.end() || it->is_null() ? nullptr : &*it;
    };
    auto unsupported = [](const std::string& param, const std::string& message) {
        return ParameterProblem{param, message, "unsupported_parameter"};
    };
    auto invalid = [](const std::string& param, const std::string& message) {
        return ParameterProblem{param, message, "invalid_value"};
    };
    // An empty list asks for no tool and passes; any other value is refused, one of the wrong type
    // too.
    for (const std::string key : {"tools", "functions"})
        if (auto value = given(key); value && !(value->is_array() && value->empty()))
            return unsupported(key, "\"" + key + "\" is not supported: the answers are text, and no tool is called.");
    // "none" asks for just what happens here anyway, so it passes without being forwarded. The
    // same idea lets false through for "logprobs" and 0 for "top_logprobs" below.
    for (const std::string key : {"tool_choice", "function_call"})
        if (auto value = given(key); value && *value != "none")
            return unsupported(key, "\"" + key + "\" is not supported: the answers are text, and no tool is called.");
    if (auto value = given("logprobs"); value && *value != false)
        return unsupported("logprobs", "\"logprobs\" is not supported.");
    if (auto value = given("top_logprobs"); value && *value != 0)
        return unsupported("top_logprobs", "\"top_logprobs\" is not supported.");
    // Malformed and unsupported are told apart: 0 or "2" gives invalid_value, 3 gives
    // unsupported_parameter, and 1 passes without being forwarded.
    if (auto value = given("n")) {
        if (!value->is_number_integer() || value->get<std::int64_t>() < 1)
            return invalid("n", "\"n\" must be a whole number of at least 1.");
        if (*value != 1) return unsupported("n", "Only one choice is supported: \"n\" must be 1.");
    }
    // Both ends belong to the range. The type is tested first, because get<double>() throws on a
    // text or a list.
    auto inRange = [](const json& value, double low, double high) {
        return value.is_number() && value.get<double>() >= low && value.get<double>() <= high;
    };
    if (auto value = given("temperature")) {
        if (!inRange(*value, 0, 2)) return invalid("temperature", "\"temperature\" must be a number from 0 to 2.");
        forModel["temperature"] = *value;
    }
    if (auto value = given("top_p")) {
        if (!inRange(*value, 0, 1)) return invalid("top_p", "\"top_p\" must be a number from 0 to 1.");
        forModel["top_p"] = *value;
    }
    // Both names are accepted, also together, and each is forwarded under its own name.
    // takeLocalSampling decides which one counts for the local model.
    for (const std::string key : {"max_tokens", "max_completion_tokens"}) {
        if (auto value = given(key)) {
            if (!value->is_number_integer() || value->get<std::int64_t>() < 1)
                return invalid(key, "\"" + key + "\" must be a whole number of at least 1.");
            forModel[key] = *value;
        }
    }
    // No range is set here, so a negative seed passes; takeLocalSampling gives it its meaning for
    // the local model.
    if (auto value = given("seed")) {
        if (!value->is_number_integer()) return invalid("seed", "\"seed\" must be a whole number.");
        forModel["seed"] = *value;
    }
    if (auto value = given("stop")) {
        // An empty list fits as well, since all_of holds for no items.
        const bool fits = value->is_string() || (value->is_array() && value->size() <= 4 &&
                                                 std::all_of(value->begin(), value->end(),
                                                             [](const json& item) { return item.is_string(); }));
        if (!fits) return invalid("stop", "\"stop\" must be a text or a list of at most 4 texts.");
        forModel["stop"] = *value;
    }
    if (auto value = given("response_format")) {
        // A missing "type", or a value that is no object, leaves null here. Null equals none of
        // the three names and so ends in the refusal below.
        const json type = value->is_object() ? value->value("type", json()) : json();
        if (type == "json_object" || type == "json_schema") {
            // Makes answerChat test that the reply parses as JSON. A schema is forwarded with the
            // parameter, but the reply is not compared with it there.
            jsonMode = true;
            forModel["response_format"] = *value;
        } else if (type != "text") {
            return invalid("response_format",
                           "\"response_format\" must be an object whose \"type\" is text, json_object or json_schema.");
        }
    }
    for (const std::string key : {"presence_penalty", "frequency_penalty"}) {
        if (auto value = given(key)) {
            if (!inRange(*value, -2, 2)) return invalid(key, "\"" + key + "\" must be a number from -2 to 2.");
            forModel[key] = *value;
        }
    }
    if (auto value = given("parallel_tool_calls"); value && *value != false)
        return unsupported("parallel_tool_calls",
                           "\"parallel_tool_calls\" is not supported: the answers are text, and no tool is called.");
    if (auto value = given("modalities")) {
        // Two steps, so the code tells the client what is wrong: ["text", "video"] holds an
        // unknown entry and gives invalid_value, while ["text", "audio"] is well formed and gives
        // unsupported_parameter.
        const bool texts = value->is_array() && std::all_of(value->begin(), value->end(), [](const json& item) {
                               return item == "text" || item == "audio";
                           });
        if (!texts) return invalid("modalities", "\"modalities\" must be a list of \"text\" and \"audio\".");
        if (std::find(value->begin(), value->end(), json("audio")) != value->end())
            return unsupported("modalities", "\"modalities\" may hold only \"text\": the answers are text.");
    }
    for (const std::string key : {"audio", "prediction", "web_search_options"})
        if (given(key)) return unsupported(key, "\"" + key + "\" is not supported.");
    if (auto value = given("store"); value && *value != false)
        return unsupported("store", "\"store\" is not supported: completions are not kept for later retrieval.");
    if (auto value = given("logit_bias")) {
        bool fits = value->is_object();
        // `fits` is tested before the first step because key() throws on an iterator that does not
        // belong to an object. Token ids are plain digits, at most nine of them, which keeps them
        // below 1,000,000,000: "50256": -100 fits, "-1" and "12a" do not.
        for (auto it = value->begin(); fits && it != value->end(); ++it) {
            const std::string& token = it.key();
            fits = !token.empty() && token.size() <= 9 &&
                   std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                   inRange(it.value(), -100, 100);
        }
        // The form is judged before the support, so a malformed map gets the same invalid_value
        // whichever model answers.
        if (!fits) return invalid("logit_bias", "\"logit_bias\" must map token ids to numbers from -100 to 100.");
        if (localModel) return unsupported("logit_bias", "\"logit_bias\" is not supported by the local model.");
        forModel["logit_bias"] = *value;
    }
    // What a model server reads and the local model has no counterpart for.
    struct Choice {
        // `values` is what a model server may be sent; `local` is the part of it that the local
        // model lets pass. An empty `local` means the parameter is refused there whatever its
        // value.
        const char* key;
        std::vector<std::string> values;
        std::vector<std::string> local;
    };
    const Choice choices[] = {
        {"reasoning_effort", {"none", "minimal", "low", "medium", "high", "xhigh"}, {}},
        {"verbosity", {"low", "medium", "high"}, {}},
        {"service_tier", {"auto", "default", "flex", "scale", "priority"}, {"auto", "default"}},
    };
    // For "service_tier", "fast" is invalid everywhere, "flex" goes to a model server but is
    // refused for the local model, and "auto" is accepted by the local model without being
    // forwarded.
    for (const auto& choice : choices) {
        const std::string key = choice.key;
        auto value = given(key);
        if (!value) continue;
        auto among = [&](const std::vector<std::string>& list) {
            return value->is_string() && std::find(list.begin(), list.end(), value->get<std::string>()) != list.end();
        };
        if (!among(choice.values)) {
            std::string list;
            // Joins the allowed values for the message, giving "low, medium, high" for
            // "verbosity".
            for (const auto& v : choice.values) list += (list.empty() ? "" : ", ") + v;
            return invalid(key, "\"" + key + "\" must be one of " + list + ".");
        }
        if (localModel) {
            if (!among(choice.local)) return unsupported(key, "\"" + key + "\" is not supported by the local model.");
            continue;
        }
        forModel[key] = *value;
    }
    // Labels for the model server's own bookkeeping; they change nothing of an answer.
    for (const std::string key : {"user", "safety_identifier", "prompt_cache_key"}) {
        if (auto value = given(key)) {
            if (!value->is_string()) return invalid(key, "\"" + key + "\" must be a text.");
            // The type is checked for the local model too, but the label is then dropped: leaving
            // it out changes nothing of the answer, so it is no reason to refuse.
            if (!localModel) forModel[key] = *value;
        }
    }
    if (auto value = given("metadata")) {
        const bool fits = value->is_object() &&
                          std::all_of(value->begin(), value->end(), [](const json& item) { return item.is_string(); });
        if (!fits) return invalid("metadata", "\"metadata\" must be an object of texts.");
        if (!localModel) forModel["metadata"] = *value;
    }
    if (auto value = given("stream_options")) {
        // For a value that is no object, `usage` is only a placeholder; the object test comes
        // first in the condition below and keeps it from being read. A null "include_usage" passes
        // and counts as false.
        auto usage = value->is_object() ? value->find("include_usage") : value->end();
        if (!value->is_object() || (usage != value->end() && !usage->is_boolean() && !usage->is_null()))
            return invalid("stream_options",
                           "\"stream_options\" must be an object with a true or false \"include_usage\".");
        includeUsage = usage != value->end() && usage->is_boolean() && usage->get<bool>();
    }
    // Reached only when nothing was refused. An earlier return can leave forModel and the two
    // flags half filled, so a caller that gets a problem must not go on with them.
    return std::nullopt;
}

// The model's own counts; nothing when it gave none (an estimate is no usage).
std::optional<json> usageOf(std::optional<int> prompt, std::optional<int> completion) {
    // Half a pair is no usage either, since the total could not be given. Counts of 12 and 30 give
    // a total of 42.
    if (!prompt || !completion) return std::nullopt;
    return json{
        {"prompt_tokens", *prompt}, {"completion_tokens", *completion}, {"total_tokens", *prompt + *completion}};
}

// JSON mode promises content that JSON.parse takes: the model's text, trimmed, when it is JSON.
bool isJSONText(const std::string& text) {
    return !CoreJSON::readOutside(text).is_discarded();
}

// 429 has a type of its own; other codes below 500, such as 422, are the request's fault, and
// those from 500 up the server's.
const char* errorType(int status) {
    return status == 429 ? "rate_limit_error" : status < 500 ? "invalid_request_error" : "server_error";
}

// A failed model call: a busy model server (429, with its Retry-After) and data the model
// cannot take (422) are told apart from a fault (500). A stream that sent nothing yet is
// answered alike; one that did gets the error as its last event.
void sendModelFailure(const APIServer::ConnectionPtr& connection, OpenAIStreamWriter* writer,
                      const std::exception& error, const std::string& message) {
    // The status, reason and extra headers come from modelFailureOf; answerChat asks it as well
    // for the status it records, so the log and the client are given the same number.
    const auto failure = APIServer::modelFailureOf(error);
    const char* type = errorType(failure.status);
    std::optional<std::string_view> code;
    if (failure.status == 429) code = "rate_limit_exceeded";
    json body = APIServer::openAIErrorBody(type, code, message);
    // endUnstarted has to be asked before a plain answer goes out: when it returns false, the
    // response has begun and a status can no longer be sent on this connection.
    if (writer && !writer->endUnstarted())
        writer->fail(body);
    else
        APIServer::sendJSON(connection, failure.status, failure.reason, body, failure.headers);
}

// Everything the answering task carries from the request.
struct ChatJob {
    // The last question, the turns before it, the system text and an optional image, as
    // parseOpenAIMessages read them. answerChat moves the question out of it on the store road.
    OpenAIChatInput input;
    std::string model;
    // Settings for this request alone. handleChatCompletions also puts the checked standard
    // parameters into its extraParamsJSON, which is how they reach a model server.
    ZusatzparameterUebersteuerung override;
    bool stream = false;
    bool trace = false;
    bool appendSources = true;
    // Unset leaves the number to the answer engine; the road without a store does not use it.
    std::optional<int> topK;
    std::optional<std::string> session;
    std::optional<std::string> instructions;
    // The id and the time below are set once per request and go into the stream writer as well as
    // the plain reply, so the parts of one completion agree.
    std::string id;
    std::int64_t created = 0;
    std::optional<std::string> client;
    bool jsonMode = false;
    // Matters to streams alone: a plain reply carries its usage whenever the model gave both
    // counts.
    bool includeUsage = false;
    //! What the request sets of the sampling, for the local model, which reads it itself.
    std::optional<platform::llm::GenerateParameters> localSampling;
    // Handed over only together with localSampling. "stop" is therefore among the keys that set
    // localSampling, so a request with nothing but stop texts is honoured too.
    std::vector<std::string> localStop;
};

// The local model takes no provider request body: the sampling the client set goes to it on the
// request's context, over its own preset for the rest.
void takeLocalSampling(const json& forModel, ChatJob& job) {
    // Each key read below has to stand in this list. One that is missing would be ignored whenever
    // it is the only one the client sends.
    static const char* const sampling[] = {"temperature", "top_p", "max_tokens",       "max_completion_tokens",
                                           "seed",        "stop",  "presence_penalty", "frequency_penalty"};
    if (std::none_of(std::begin(sampling), std::end(sampling), [&](const char* key) { return forModel.contains(key); }))
        return;
    // Starts from the preset, so a request that sets only the temperature keeps the preset's other
    // values. Setting localSampling at all is what makes answerChat bind it.
    platform::llm::GenerateParameters p = MLXClient::jsonGenerateParameters;
    if (auto it = forModel.find("temperature"); it != forModel.end()) p.temperature = it->get<float>();
    if (auto it = forModel.find("top_p"); it != forModel.end()) p.topP = it->get<float>();
    // The later name wins: 100 for "max_tokens" and 200 for "max_completion_tokens" give 200. The
    // value is capped before the cast, so 5,000,000,000 becomes 2,147,483,647 instead of
    // overflowing the int.
    for (const char* key : {"max_tokens", "max_completion_tokens"})
        if (auto it = forModel.find(key); it != forModel.end())
            p.maxTokens = static_cast<int>(std::min<std::int64_t>(it->get<std::int64_t>(), INT32_MAX));
    // A negative seed asks for none, as llama.cpp's own server reads -1.
    if (auto it = forModel.find("seed"); it != forModel.end() && it->get<std::int64_t>() >= 0)
        p.seed = it->get<std::uint64_t>();
    if (auto it = forModel.find("presence_penalty"); it != forModel.end()) p.presencePenalty = it->get<float>();
    if (auto it = forModel.find("frequency_penalty"); it != forModel.end()) p.frequencyPenalty = it->get<float>();
    // takeParameters has let only a text or a list of texts through, so the reads below cannot
    // meet another type.
    if (auto it = forModel.find("stop"); it != forModel.end()) {
        if (it->is_string())
            job.localStop.push_back(it->get<std::string>());
        else
            for (const auto& text : *it) job.localStop.push_back(text.get<std::string>());
    }
    job.localSampling = p;
}

// The unstreamed reply: a single choice in the chat completion format, with "sources" beside it as
// an addition. It is built from the finished text, so the caller must already have removed
// reasoning or added a footer.
json plainReply(const ChatJob& job, const std::string& content, json sources,
                const std::optional<json>& trace = std::nullopt, const std::string& finishReason = "stop",
                const std::optional<json>& usage = std::nullopt) {
    json reply = {{"id", job.id},
                  {"object", "chat.completion"},
                  {"created", job.created},
                  {"model", job.model},
                  {"choices", json::array({{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", finishReason}}})},
                  {"sources", std::move(sources)}};
    // Trace and usage are left out when there is none, rather than sent as null.
    if (trace) reply["kelvane_trace"] = *trace;
    if (usage) reply["usage"] = *usage;
    return reply;
}

// The turns recorded under the request's session label, for messages that hold only the
// question; the same for every model, the one without a store too.
std::vector<RAGEngine::HistoryTurn> replayedSession(const ChatJob& job, const std::string& projectId) {
    // A client that sends its own earlier turns has them used instead; replaying the recorded ones
    // as well would give the model the same conversation twice.
    if (!job.session || !job.input.history.empty()) return {};
    const std::string label = trimmedEnds(*job.session, textends::asciiWhiteSpace);
    if (label.empty()) return {};
    auto turns = APIRequestLog::recordedHistory(projectId, label);
    // A session's first question finds nothing and is not logged. The count is halved because a
    // question and its answer are two turns: 6 turns are reported as 3.
    if (!turns.empty())
        APIRequestLog::environment().debugLog->append(
            "API SESSION",
            "/v1 session " + label + ": " + std::to_string(turns.size() / 2) + " recorded turns replayed");
    return turns;
}

// The job is the call's own: its question moves on to the answer engine rather than being copied.
void answerChat(APIServer& server, SettingsStore& settings, ChatJob& job, const APIServer::ConnectionPtr& connection) {
    RequestContext context;
    // The override is laid over the settings as they are now and bound to this request's context,
    // not written back, so it does not become the setting for other requests.
    if (!job.override.leer()) AppSettings::bind(context, job.override.angewendet(AppSettings::read(settings)));
    if (job.localSampling) MLXClient::bindSampling(context, *job.localSampling, job.localStop);

    // White space around the name is ignored here as in openAIProjectId, so both roads read the
    // model name alike.
    const bool direct = trimmedEnds(job.model, textends::asciiWhiteSpace) == "kelvane/none";
    // Stays the id for all projects when no store is asked, and both the log entry and the session
    // replay of "kelvane/none" use it.
    std::string projectId(RAGEngine::allProjectsID);
    if (!direct) {
        std::optional<std::string> resolved;
        try {
            resolved = APIServer::openAIProjectId(job.model);
        } catch (const std::exception& error) {
            serverError(connection, APIServer::errorText(error));
            return;
        }
        // An unknown model is answered before the log entry is begun, so there is no entry to
        // finish. After begin, each return below has to call finish first, whether directly or
        // through turnedAway.
        if (!resolved) {
            APIServer::sendJSON(
                connection, 404, "Not Found",
                APIServer::openAIErrorBody("invalid_request_error", "model_not_found", modelNotFound(job.model)));
            return;
        }
        projectId = *resolved;
    }

    std::optional<std::string> instructed;
    // For the log alone: the engine gets the question and the instructions as separate fields
    // further down.
    if (!direct && job.instructions) instructed = job.input.question + "\n\nInstructions: " + *job.instructions;
    // May refer to job.input.question itself. The store road moves that text away, so `question`
    // must not be read after the move.
    const std::string& question = instructed ? *instructed : job.input.question;
    auto entry =
        APIRequestLog::begin(projectId, "/v1/chat/completions", job.session, job.client, question, std::nullopt);
    // Set before any model is called, because the context carries the stop into the engine and the
    // language model.
    context.stop = server.rohAblegen(entry, connection);

    // Stays null for a plain reply, which is what the branches below test. It is shared because
    // the token callback keeps its own reference beside this one.
    std::shared_ptr<OpenAIStreamWriter> writer;
    TokenCallback onToken;
    if (job.stream) {
        // The head waits for the first text: a model that fails before it (busy, 429) is
        // answered with its status, which a client can act on, not with a 200 and an event.
        writer = std::make_shared<OpenAIStreamWriter>(connection, job.id, job.created, job.model);
        onToken = [writer](const std::string& piece) { writer->content(piece); };
    }
    // As sendModelFailure, but for failures whose status is known here. Once a stream has begun,
    // the client sees only the error event, and the status shows in the log entry alone.
    auto failWith = [&](int status, const char* reason, const char* type, const std::string& message) {
        json body = APIServer::openAIErrorBody(type, {}, message);
        if (writer && !writer->endUnstarted())
            writer->fail(body);
        else
            APIServer::sendJSON(connection, status, reason, body);
    };
    // A reply that is no answer (blank, only reasoning) is not answered as one: a stream has
    // sent its text by then and ends in the error event instead of a final chunk that calls it
    // whole. A refusal or a short "OK" is the model's answer, passed on as written. JSON
    // content is the caller's own format.
    auto turnedAway = [&](const std::string& text) {
        // JSON content has been through isJSONText before this is called.
        if (job.jsonMode) return false;
        try {
            // Only whether it throws matters; the text it returns is dropped, and the callers go
            // on with the reply as the model wrote it.
            ModelReply::freeAnswer(text);
            return false;
        } catch (const ModelReplyError& error) {
            failWith(502, "Bad Gateway", "server_error", error.what());
            APIRequestLog::finish(entry, 502, error.what(), std::nullopt, std::nullopt);
            return true;
        }
    };

    if (direct) {
        // replayedSession gives nothing when the client sent turns of its own, so the loop adds
        // either nothing or the whole recorded conversation, never a mixture.
        std::vector<OpenAIChatInput::Turn> history = job.input.history;
        for (const auto& turn : replayedSession(job, projectId))
            history.push_back({turn.role == ChatRole::assistant, turn.text});
        CoreChatResult result;
        try {
            // Loaded once, so the test for null and the call use the same pointer even if another
            // client is set in between.
            LLMClient* client = modelClient.load();
            result = (client ? *client : LLMClient::shared())
                         .chatDetailed(context, job.instructions, APIServer::directPrompt(history, question),
                                       job.input.imageData, job.input.imageMimeType, {}, std::nullopt, onToken);
        } catch (const std::exception& error) {
            const std::string message = APIServer::errorText(error);
            const int status = APIServer::modelFailureOf(error).status;
            APIRequestLog::finish(entry, status, message, std::nullopt, std::nullopt);
            sendModelFailure(connection, writer.get(), error, message);
            return;
        }
        // Comes before turnedAway, which lets anything pass in JSON mode. A stream may have sent
        // its text by now; failWith then ends it with the error event.
        if (job.jsonMode && !isJSONText(result.text)) {
            const std::string message = "The model did not return valid JSON.";
            APIRequestLog::finish(entry, 502, message, std::nullopt, std::nullopt);
            failWith(502, "Bad Gateway", "server_error", message);
            return;
        }
        if (turnedAway(result.text)) return;
        const std::string finishReason = OpenAIStreamWriter::finishReasonOf(result.stopReason);
        const auto usage = usageOf(result.tokensIn, result.tokensOut);
        if (writer)
            writer->finish(result.text, "", json::array(), std::nullopt, finishReason,
                           job.includeUsage ? std::optional<json>(usage.value_or(json())) : std::nullopt);
        else
            // The model's reasoning before its answer is no part of the answer, as on the
            // store road and on /prompt.
            APIServer::sendJSON(connection, 200, "OK",
                                plainReply(job, ModelReply::withoutReasoning(result.text), json::array(), std::nullopt,
                                           finishReason, usage));
        APIRequestLog::finish(entry, 200, result.text, std::nullopt, std::nullopt);
        return;
    }

    RAGEngine::AnswerRequest request;
    // `question` may be the very text that is moved here. The log entry was begun with it
    // beforehand, so nothing below needs it again.
    request.question = std::move(job.input.question);
    trimWhiteSpace(request.question);  // the log has its own; the engine's is trimmed where it lies
    request.projectId = projectId;
    request.readsEveryUnlockedVault = true;  // the owner asks; no answer is kept
    for (const auto& turn : job.input.history) {
        RAGEngine::HistoryTurn history;
        history.role = turn.isAssistant ? ChatRole::assistant : ChatRole::user;
        history.text = turn.text;
        request.history.push_back(std::move(history));
    }
    // Recorded turns stand in only when the client sent none. projectId belongs to the lookup, so
    // the same label under another store finds other turns.
    if (request.history.empty()) request.history = replayedSession(job, projectId);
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
            // Finding nothing is no fault of the call: the message goes out as the assistant's
            // text with status 200 and without sources, and is recorded as 200 too, so an ordinary
            // chat client shows it like an answer.
            case RAGError::Case::emptyKnowledgeBase:
            case RAGError::Case::nothingRelevant:
                // Content that is a sentence would break the JSON the client asked for.
                if (job.jsonMode) {
                    failWith(422, "Unprocessable Entity", "invalid_request_error", message);
                    APIRequestLog::finish(entry, 422, message, std::nullopt, std::nullopt);
                    return;
                }
                if (writer)
                    writer->finish(message, "", json::array(), std::nullopt);
                else
                    APIServer::sendJSON(connection, 200, "OK", plainReply(job, message, json::array()));
                APIRequestLog::finish(entry, 200, message, std::nullopt, std::nullopt);
                return;
            case RAGError::Case::indexStale:
            case RAGError::Case::imagesNotSupported:
            case RAGError::Case::vaultLocked:
            case RAGError::Case::vaultsLeftOut: {
                // Dereferenced without a test, so searchRefusal must return a value for each of
                // the four kinds above. A kind added to this group needs one there as well.
                const auto refusal = *APIServer::searchRefusal(error);
                failWith(refusal.status, refusal.reason.c_str(), "invalid_request_error", message);
                APIRequestLog::finish(entry, refusal.status, message, std::nullopt, std::nullopt);
                return;
            }
        }
    } catch (const std::exception& error) {
        const std::string message = APIServer::errorText(error);
        const int status = APIServer::modelFailureOf(error).status;
        sendModelFailure(connection, writer.get(), error, message);
        APIRequestLog::finish(entry, status, message, std::nullopt, std::nullopt);
        return;
    }
    if (job.jsonMode && !isJSONText(answer.text)) {
        const std::string message = "The model did not return valid JSON.";
        failWith(502, "Bad Gateway", "server_error", message);
        APIRequestLog::finish(entry, 502, message, std::nullopt, std::nullopt);
        return;
    }
    if (turnedAway(answer.text)) return;
    // In JSON mode the content is the model's JSON alone; the sources have their own field.
    const std::string footer = job.appendSources && !job.jsonMode ? APIServer::openAISourcesFooter(answer.sources) : "";
    // Built whether or not the footer is wanted, so "append_sources": false removes the list from
    // the text but not from the reply.
    json sources = APIServer::openAISourcesJSON(answer.sources);
    std::optional<json> trace = job.trace ? APIServer::traceObject(answer.trace) : std::nullopt;
    // The stop reason is known only through the trace, so it is read from there even when the
    // client did not ask to see the trace.
    const std::string finishReason =
        OpenAIStreamWriter::finishReasonOf(answer.trace ? answer.trace->model.stopReason : std::nullopt);
    std::optional<json> usage;
    // Estimated counts are kept back. A plain reply then has no usage, and a stream that asked for
    // it gets null.
    if (answer.trace && !answer.trace->model.tokensEstimated)
        usage = usageOf(answer.trace->model.tokensIn, answer.trace->model.tokensOut);
    // The stream is given the text and the footer separately, while the plain reply joins them
    // into one content.
    if (writer)
        writer->finish(answer.text, footer, sources, trace, finishReason,
                       job.includeUsage ? std::optional<json>(usage.value_or(json())) : std::nullopt);
    else
        APIServer::sendJSON(connection, 200, "OK",
                            plainReply(job, answer.text + footer, sources, trace, finishReason, usage));
    // Has to stay last: the answer is moved into the log here, and its text, sources and trace are
    // read by the lines above.
    APIRequestLog::finish(entry, std::move(answer));
}

}  // namespace

// Null goes back to LLMClient::shared(). Only the road without a store reads this client, and a
// call already running keeps the one it loaded.
void APIServer::useOpenAIModelClient(LLMClient* client) {
    modelClient.store(client);
}

// Oldest store first, because the first to claim a name keeps it. The stable sort leaves stores of
// the same age in the order listProjects gave them, the same sorting that openAIProjectId uses.
json APIServer::openAIModels() {
    auto projects = APIRequestLog::environment().store->listProjects();
    std::stable_sort(projects.begin(), projects.end(),
                     [](const KBProject& a, const KBProject& b) { return a.createdAt < b.createdAt; });
    const std::int64_t now = nowSeconds();
    // "kelvane" stands for all stores and so takes the date of the oldest one, or the current time
    // when there is none.
    std::int64_t earliest = now;
    for (std::size_t i = 0; i < projects.size(); ++i)
        earliest = i == 0 ? secondsOf(projects[i].createdAt) : std::min(earliest, secondsOf(projects[i].createdAt));
    auto model = [](const std::string& id, std::int64_t created) {
        return json{{"id", id}, {"object", "model"}, {"created", created}, {"owned_by", "kelvane"}};
    };
    json list = json::array({model("kelvane", earliest), model("kelvane/none", now)});
    // Every id names one model: a store whose name is taken (by "none" or by an older store of
    // the same name) is listed by its id, which reaches it as well.
    std::set<std::string> taken = {"kelvane", "kelvane/none"};
    for (const auto& project : projects) {
        std::string id = "kelvane/" + project.name;
        // Names with white space at their ends, or empty ones, are listed by id too, since
        // openAIProjectId trims the name it is given. With two stores called "Notes", the older is
        // "kelvane/Notes" and one with the id b2 becomes "kelvane/b2".
        if (!taken.insert(id).second || trimmedEnds(project.name, textends::asciiWhiteSpace) != project.name ||
            project.name.empty())
            id = "kelvane/" + project.id;
        // Claims an id used in place of a name as well, so a later store that is named like it
        // cannot appear under the same entry. For a name already claimed above this changes
        // nothing.
        taken.insert(id);
        list.push_back(model(id, secondsOf(project.createdAt)));
    }
    return list;
}

std::optional<std::string> APIServer::openAIProjectId(const std::string& model) {
    // The prefix is optional: "kelvane/Notes" and "Notes" reach the same store. An empty name
    // means all of them, and the 8 characters erased are the length of "kelvane/".
    std::string name = trimmedEnds(model, textends::asciiWhiteSpace);
    if (name.empty() || name == "kelvane") return std::string(RAGEngine::allProjectsID);
    if (name.starts_with("kelvane/")) name.erase(0, 8);
    auto projects = APIRequestLog::environment().store->listProjects();
    std::stable_sort(projects.begin(), projects.end(),
                     [](const KBProject& a, const KBProject& b) { return a.createdAt < b.createdAt; });
    // Three full passes instead of one, so that a match of a stricter kind wins over an older
    // store with a looser one: first the id, then the same name, then the name regardless of case.
    // Within a pass the oldest store wins.
    for (const auto& project : projects)
        if (project.id == name) return project.id;
    for (const auto& project : projects)
        if (givenname::sameName(project.name, name)) return project.id;
    for (const auto& project : projects)
        if (equalIgnoringCase(project.name, name)) return project.id;
    return std::nullopt;
}

// Chooses by path first and by method second, so a known path with the wrong method is refused as
// such and only an unknown path ends in the 404 at the bottom.
void APIServer::handleOpenAI(const std::string& method, const std::string& path, const Data& body,
                             const Headers& headers, ConnectionPtr connection) {
    if (path == "/v1/models" || path.starts_with("/v1/models/")) {
        if (method != "GET") {
            refuseMethod(connection, path, methodsOf(path));
            return;
        }
        // Unset means the whole list. "/v1/models/" with nothing after it sets an empty id, which
        // matches no model and gives a 404 rather than the list.
        std::optional<std::string> wanted;
        // An id that does not decode is no model's id (it is not the whole list either).
        if (path.starts_with("/v1/models/")) {
            // 11 is the length of "/v1/models/". Store models have a slash in their id, which a
            // client may send encoded: "kelvane%2FNotes" becomes "kelvane/Notes".
            const std::string sent(std::string_view(path).substr(11));
            wanted = http::percentDecoded(sent).value_or(sent);
        }
        // The connection and the id are captured by value, because the task can run after this
        // function has returned.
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
            // Compares with the listed ids exactly, unlike openAIProjectId: "kelvane/notes" is not
            // found here when the list says "kelvane/Notes", though a chat completion accepts it.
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
            refuseMethod(connection, path, methodsOf(path));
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

// Checks and collects all that the request sets before the task is queued, so a malformed one is
// refused at once. answerChat then works from the ChatJob alone and does not see the body again.
void APIServer::handleChatCompletions(const Data& body, const Headers& headers, ConnectionPtr connection) {
    const std::string unreadable = "Body must be JSON with \"messages\" ending in a user message.";
    auto parsed = CoreJSON::readOutside(body);
    std::optional<OpenAIChatInput> input;
    if (!parsed.is_discarded() && parsed.is_object() && !parsed.empty()) {
        auto messages = parsed.find("messages");
        // Counted before the messages are looked at one by one, so an overlong list gets its own
        // message instead of the general one about an unreadable body.
        if (messages != parsed.end() && messages->is_array())
            if (auto tooMany = tooManyItems("messages", messages->size())) {
                badRequest(connection, *tooMany);
                return;
            }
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
    // A missing, empty or wrongly typed model means all stores, as "kelvane" does.
    job.model = text(parsed, "model").value_or("");
    if (job.model.empty()) job.model = "kelvane";
    job.stream = boolean(parsed, "stream").value_or(false);
    job.trace = boolean(parsed, "trace").value_or(false);
    job.appendSources = boolean(parsed, "append_sources").value_or(true);
    if (auto k = parsed.find("top_k"); k != parsed.end() && k->is_number_integer()) job.topK = k->get<int>();
    // Only "session" replays earlier turns; the standard "user" names an end user to OpenAI,
    // and two clients sending the same one must not see each other's conversation.
    job.session = text(parsed, "session");
    try {
        job.override = ZusatzparameterUebersteuerung::aus(parsed);
    } catch (const ZusatzparameterUebersteuerung::Fehler& error) {
        sendJSON(connection, 400, "Bad Request",
                 openAIErrorBody("invalid_request_error", {}, error.beschreibung, error.param));
        return;
    }
    json forModel = json::object();
    // Needed before the parameters are read, since some are accepted for a model server and
    // refused for the local model.
    const bool localModel = AppSettings::read(settings_).provider == LLMProvider::localMLX;
    if (auto problem = takeParameters(parsed, localModel, forModel, job.jsonMode, job.includeUsage)) {
        sendJSON(connection, 400, "Bad Request",
                 openAIErrorBody("invalid_request_error", problem->code, problem->message, problem->param));
        return;
    }
    takeLocalSampling(forModel, job);
    if (!forModel.empty()) {
        // The standard parameters are laid over the override's own extra ones and win where both
        // name a key: {"temperature": 0.2, "x": 1} with a standard temperature of 0.9 gives
        // {"temperature": 0.9, "x": 1}. Extra parameters that are no JSON object are replaced by
        // an empty one.
        json merged = CoreJSON::readOutside(job.override.extraParamsJSON.value_or("{}"));
        if (!merged.is_object()) merged = json::object();
        for (auto it = forModel.begin(); it != forModel.end(); ++it) merged[it.key()] = it.value();
        job.override.extraParamsJSON = merged.dump();
    }
    // The text from the messages comes first and the "instructions" field second, with a blank
    // line between them. Without either, job.instructions stays unset, so no empty instruction is
    // passed on.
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

    // The job is moved into the task because this function returns before it is done. The lambda
    // is mutable since answerChat in turn moves the question out of the job.
    adminDetached(connection, [connection, job = std::move(job)](APIServer& server) mutable {
        answerChat(server, server.settings_, job, connection);
    });
}

void APIServer::handleEmbeddings(const Data& body, ConnectionPtr connection) {
    const std::string unreadable = "Body must be JSON with \"input\": a non-empty text or a list of non-empty texts.";
    auto parsed = CoreJSON::readOutside(body);
    if (parsed.is_discarded() || !parsed.is_object()) {
        badRequest(connection, unreadable);
        return;
    }
    // A missing "input" is passed as null, so that it ends in the same refusal as an unusable one.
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
    // A missing format, or any other than exactly "base64", gives plain lists of numbers.
    const bool base64 = text(parsed, "encoding_format") == "base64";
    // Only noted here: whether it fits is known once the first vector has been computed.
    std::optional<std::int64_t> dimensions;
    if (auto d = parsed.find("dimensions"); d != parsed.end() && d->is_number_integer())
        dimensions = d->get<std::int64_t>();
    // Texts are embedded as queries unless the client names one of the three words for stored
    // text. Case does not matter, so "Document" gives passage; an unknown word stays a query and
    // is not refused.
    KBEmbeddingKind kind = KBEmbeddingKind::query;
    if (auto type = text(parsed, "input_type")) {
        std::string lower = http::lowercased(*type);
        if (lower == "passage" || lower == "document" || lower == "search_document") kind = KBEmbeddingKind::passage;
    }

    adminDetached(connection, [connection, texts = std::move(*texts), model, base64, dimensions, kind](APIServer&) {
        // Asked inside the task and before embedding, so a missing model gets a 503 with its own
        // code rather than the 500 of a failed call.
        if (!CoreServices::isEmbeddingModelAvailable()) {
            sendJSON(connection, 503, "Service Unavailable",
                     openAIErrorBody("server_error", "model_not_available",
                                     "The embedding model is not downloaded yet. Download it in Settings \xE2\x80\xBA "
                                     "Embedding Model."));
            return;
        }
        std::vector<std::vector<float>> vectors;
        try {
            vectors = CoreServices::embed(texts, kind);
        } catch (const std::exception& error) {
            serverError(connection, errorText(error));
            return;
        }
        // Guards front(), which must not be called on an empty list.
        const std::int64_t dimension = vectors.empty() ? 0 : static_cast<std::int64_t>(vectors.front().size());
        // Asking for the length the model has anyway is fine: if its vectors hold 384 numbers, 384
        // passes and 256 is refused, since nothing here shortens them.
        if (dimensions && *dimensions != dimension) {
            badRequest(connection, "\"dimensions\" is not supported: this model returns " + std::to_string(dimension) +
                                       " dimensions.");
            return;
        }
        json data = json::array();
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            // The index ties a vector to its text by position in the list, counted from 0.
            json entry = {{"object", "embedding"}, {"index", i}};
            if (base64) {
                std::vector<std::uint8_t> bytes;
                bytes.reserve(vectors[i].size() * 4);
                // Writes each number as four bytes, lowest first, whatever the order of the
                // machine: 1.0 has the bits 0x3F800000 and becomes 00 00 80 3F. memcpy reads the
                // bits because reading a float through an integer pointer is undefined in C++.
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
        // The counts in "usage" are fixed zeros that keep the shape of the reply; the tokens of
        // the texts are not counted here. The model name is the one the client sent, or the
        // default.
        sendJSON(connection, 200, "OK",
                 {{"object", "list"},
                  {"data", std::move(data)},
                  {"model", model},
                  {"usage", {{"prompt_tokens", 0}, {"total_tokens", 0}}}});
    });
}

}  // namespace kelvane
