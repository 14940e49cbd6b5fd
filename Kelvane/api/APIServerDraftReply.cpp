// POST "/draft-reply": reply drafts for one customer message, grounded in a store, with
// the earlier thread, business data, style rules and optionally a JSON shape to fill in
// place of drafts. The body is read by hand, so its text values may be any JSON value.
#include "Kelvane/api/APIRequestBodies.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <cmath>
#include <set>
#include <limits>

namespace kelvane {
namespace {

// Reads a loosely typed JSON body into a DraftReplyRequest, turns that into an engine call and
// sends the drafts back with their sources. Parsing is lenient: wrongly typed optional members are
// turned to text or dropped, while a body without a usable message is refused. handleDraftReply
// checks the request first, then hands it to a detached task that resolves the store, opens the
// log entry, calls RAGEngine::draftReplies and builds the answer. The log entry must be opened
// before the message is moved into the engine call, because its question is built from that
// message. Once the entry exists, both the success path and the catch block finish it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // The pointer reaches into the object, so it is good only while that object lives unchanged. A
    // key holding JSON null still gives a non-null pointer; callers test the type themselves.
    return it == object.end() ? nullptr : &*it;
}

// The replace handler swaps invalid UTF-8 for the replacement character; the default handler would
// throw and lose the whole request over one bad byte.
std::string prettySorted(const nlohmann::json& value) {
    // nlohmann keeps object keys sorted; pretty-printing is all that is left to ask for.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A missing key and an explicit null both come back as nullopt, so callers cannot tell them apart.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    return APIServer::DraftReplyRequest::alsText(member(object, key));
}

// Expects a string or an object; parse filters out other elements. A bare string is a customer
// turn with no kind, date, channel or subject.
APIServer::DraftReplyRequest::Turn turnFrom(const nlohmann::json& element) {
    APIServer::DraftReplyRequest::Turn turn;
    if (element.is_string()) {
        turn.role = "customer";
        turn.text = element.get<std::string>();
        return turn;
    }
    const nlohmann::json* role = member(element, "role");
    turn.role = role && role->is_string() ? role->get<std::string>() : "customer";
    auto text = textMember(element, "text");
    // An object without a text member is kept whole as its own JSON, so {"body": "Hi"} still
    // reaches the model as content.
    turn.text = text ? *text : prettySorted(element);
    turn.kind = textMember(element, "kind");
    turn.date = textMember(element, "date");
    turn.channel = textMember(element, "channel");
    turn.subject = textMember(element, "subject");
    return turn;
}

// Folds free-form role names into the engine's two chat roles, ignoring case. What the two roles
// cannot express goes into kind: "Note" with kind "email" becomes an assistant turn of kind
// "memo", and "Summary" one of kind "summary". Unknown roles count as the user's side, like
// "customer".
RAGEngine::HistoryTurn engineTurn(const APIServer::DraftReplyRequest::Turn& turn) {
    RAGEngine::HistoryTurn out;
    const std::string role = drafttext::lowercased(turn.role);
    // Set before the role is examined, so the memo and summary branches can overwrite the caller's
    // kind while the others keep it.
    out.kind = turn.kind;
    if (role == "memo" || role == "note" || role == "internal") {
        out.role = ChatRole::assistant;
        out.kind = "memo";
    } else if (role == "summary" || role == "description") {
        out.role = ChatRole::assistant;
        out.kind = role;
    } else if (role == "agent" || role == "assistant") {
        out.role = ChatRole::assistant;
    } else {
        out.role = ChatRole::user;
    }
    out.text = turn.text;
    out.date = turn.date;
    out.channel = turn.channel;
    out.subject = turn.subject;
    return out;
}

// No count means two drafts. The clamp keeps the narrowing cast in range: 5000000000 becomes the
// largest int instead of wrapping. Zero and negative counts pass through unchanged.
int draftCount(std::optional<std::int64_t> wanted) {
    if (!wanted) return 2;
    return static_cast<int>(
        std::clamp<std::int64_t>(*wanted, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<std::string> APIServer::DraftReplyRequest::alsText(const nlohmann::json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
    // Must stand before the is_number test, which is also true for floats and would write 42.0
    // with its fraction.
    if (value->is_number_float()) {
        // Whole numbers read as the number object writes them: 42, not 42.0.
        double number = value->get<double>();
        // The bound keeps the cast to a 64-bit integer in range and the value exact; 1e15 and
        // above fall through to dump.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return std::to_string(static_cast<std::int64_t>(number));
        return value->dump();
    }
    if (value->is_number()) return value->dump();
    if (value->is_object() || value->is_array()) return prettySorted(*value);
    return std::nullopt;
}

namespace {

// Stricter than alsText: numbers and booleans give no context rather than a text such as "1".
std::optional<std::string> contextOf(const nlohmann::json& json) {
    const nlohmann::json* value = member(json, "context");
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_object() || value->is_array()) return prettySorted(*value);
    return std::nullopt;
}

}  // namespace

std::optional<APIServer::DraftReplyRequest> APIServer::DraftReplyRequest::parse(const Data& body) {
    auto json = CoreJSON::readOutside(body);
    if (!json.is_object()) return std::nullopt;
    DraftReplyRequest request;
    // A text message is moved out of the parsed body: a long one is held once.
    if (auto it = json.find("message"); it != json.end() && it->is_string()) {
        request.message = std::move(it->get_ref<std::string&>());
    } else {
        // Reached when message is missing or not a string. A number such as 42 is accepted as
        // "42"; missing or null fails the whole parse.
        auto message = textMember(json, "message");
        if (!message) return std::nullopt;
        request.message = std::move(*message);
    }
    request.businessContext = contextOf(json);
    if (auto* session = member(json, "session"); session && session->is_string())
        request.session = session->get<std::string>();
    // A count of another type, such as the string "3", is ignored and leaves the default to
    // draftCount.
    if (auto* count = member(json, "suggestions"); count && (count->is_number() || count->is_boolean())) {
        if (count->is_boolean()) {
            request.suggestions = count->get<bool>() ? 1 : 0;
        } else if (count->is_number_float()) {
            // Fractions are cut toward zero, so 2.9 asks for 2 and -2.7 for -2. The limits of
            // 9.0e18 lie inside the 64-bit range; the integer maximum itself would round up as a
            // double and overflow the cast.
            double number = std::trunc(count->get<double>());
            if (std::isfinite(number))
                request.suggestions = static_cast<std::int64_t>(std::clamp(number, -9.0e18, 9.0e18));
        } else if (count->is_number_unsigned()) {
            request.suggestions = static_cast<std::int64_t>(
                std::min<std::uint64_t>(count->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
        } else {
            request.suggestions = count->get<std::int64_t>();
        }
    }
    request.project = textMember(json, "project");
    request.instructions = textMember(json, "instructions");
    request.schema = textMember(json, "schema");
    if (auto* history = member(json, "history"); history && history->is_array()) {
        // An empty array gives an empty history, not an absent one. Elements that are neither text
        // nor object are skipped, so they do not count toward the item limit either.
        request.history.emplace();
        for (const auto& element : *history)
            if (element.is_string() || element.is_object()) request.history->push_back(turnFrom(element));
    }
    return request;
}

// Parses the body again for its context alone; handleDraftReply uses the context parse has already
// read.
std::optional<std::string> APIServer::DraftReplyRequest::context(const Data& body) {
    auto json = CoreJSON::readOutside(body);
    if (!json.is_object()) return std::nullopt;
    return contextOf(json);
}

// The context is a parameter because handleDraftReply has moved it out of the request by then.
// Blank instructions and schema add no section: "Hi" with instructions " short " logs as "Hi", an
// empty line, then "Instructions: short".
std::string APIServer::DraftReplyRequest::logQuestion(const std::optional<std::string>& businessContext) const {
    std::string question = message;
    if (instructions)
        if (auto trimmed = trimmedWhiteSpace(*instructions); !trimmed.empty())
            question += "\n\nInstructions: " + trimmed;
    if (schema)
        if (auto trimmed = trimmedWhiteSpace(*schema); !trimmed.empty()) question += "\n\nSchema: " + trimmed;
    if (businessContext && !businessContext->empty()) question += "\n\nContext: " + *businessContext;
    return question;
}

void APIServer::handleDraftReply(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = DraftReplyRequest::parse(body);
    if (!request || trimmedWhiteSpace(request->message).empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", DraftReplyRequest::failureMessage}});
        return;
    }
    if (sendTooManyItems(connection, "history", request->history ? request->history->size() : 0)) return;
    // The body was parsed once: its context came with the rest.
    auto businessContext = std::move(request->businessContext);
    // The task owns its request and context, so it does not depend on the handler's locals. It is
    // mutable because the message is later moved out of the captured request.
    adminDetached(connection, [connection, headers, businessContext = std::move(businessContext),
                               request = std::move(*request)](APIServer& server) mutable {
        // The row is finished after the answer went out: count the work until then.
        capture::Counted bookkeeping;
        auto env = APIRequestLog::environment();
        KnowledgeBaseStore& store = *env.store;
        // Declared outside the try so the catch block can finish it; it stays empty if the failure
        // comes before begin.
        std::optional<APIRequestLog::Entry> entry;
        try {
            auto projectId = resolveProject(request.project);
            if (!projectId) {
                sendJSON(connection, 404, "Not Found", {{"error", "No knowledge store with this id or name."}});
                return;
            }
            RAGEngine::ReplyRequest call;
            call.projectId = *projectId;
            call.readsEveryUnlockedVault = true;  // the owner asks, as at /ask; no answer is kept
            if (request.history)
                for (const auto& turn : *request.history) call.history.push_back(engineTurn(turn));
            call.count = draftCount(request.suggestions);
            call.extraInstructions = request.instructions;
            call.businessContext = businessContext;
            call.schema = request.schema;

            std::optional<std::string> session;
            // A blank session label is logged as no session.
            if (request.session)
                if (auto trimmed = trimmedWhiteSpace(*request.session); !trimmed.empty()) session = trimmed;
            entry = APIRequestLog::begin(*projectId, "/draft-reply", session, clientKennung(headers, *connection),
                                         request.logQuestion(businessContext), std::nullopt);
            // The message moves on to the engine once the log has its own line of it.
            call.message = std::move(request.message);
            trimWhiteSpace(call.message);  // where it lies, not in a copy
            RequestContext context;
            context.stop = server.rohAblegen(entry, connection);

            auto drafts = RAGEngine::draftReplies(call, RAGEngine::Environment{store, *env.settings, context});

            std::map<std::string, std::string> names;
            try {
                for (const auto& project : store.listProjects()) names[project.id] = project.name;
            } catch (const std::exception&) {
                // Names are a nicety: without them a source shows its store's id and the drafts
                // still go out.
                names.clear();
            }
            // A store the requested one reads along is named with its sources; only a source of a
            // store outside that scope is worth a warning.
            std::set<std::string> readAlong;
            try {
                // Uses the same vault flag as the engine call, so the scope compared here matches
                // the one requested there. If the lookup fails, the empty set makes every source
                // from another store log a warning.
                const auto scope = RAGEngine::searchScope(store, *projectId, call.readsEveryUnlockedVault);
                readAlong.insert(scope.stores.begin(), scope.stores.end());
            } catch (const std::exception&) {
                readAlong.clear();
            }
            nlohmann::json sources = nlohmann::json::array();
            for (const auto& source : drafts.sources) {
                nlohmann::json object = {{"document", source.document}, {"docId", source.docId}};
                if (source.page) object["page"] = *source.page;
                if (source.type) object["type"] = *source.type;
                // Sources of the requested store, or with no store id, carry no "project" key.
                if (source.projectId && *source.projectId != *projectId) {
                    auto name = names.find(*source.projectId);
                    const std::string shown = name == names.end() ? *source.projectId : name->second;
                    object["project"] = shown;
                    if (!readAlong.count(*source.projectId))
                        LogManager::shared().log("API /draft-reply: source \xE2\x80\x9C" + source.document +
                                                     "\xE2\x80\x9D belongs to another knowledge store (" + shown +
                                                     ") \xE2\x80\x93 not the requested one.",
                                                 LogLevel::warning);
                }
                sources.push_back(std::move(object));
            }
            nlohmann::json history = {{"sent", drafts.historySent}, {"dropped", drafts.historyDropped}};
            if (drafts.historyBudgetTokens) history["budgetTokens"] = *drafts.historyBudgetTokens;
            if (drafts.contextWindowTokens) history["windowTokens"] = *drafts.contextWindowTokens;
            nlohmann::json answer = {{"suggestions", drafts.suggestions},
                                     {"sources", std::move(sources)},
                                     {"history", std::move(history)},
                                     {"contextClipped", drafts.contextClipped}};
            // resultText keeps the model's raw words. A reply that is not a JSON object, even a
            // valid array, gives a null result, so the caller can tell a failed fill from a
            // request that produced no result at all.
            if (drafts.result) {
                answer["resultText"] = *drafts.result;
                auto parsed = CoreJSON::readOutside(*drafts.result);
                if (parsed.is_object()) {
                    answer["result"] = std::move(parsed);
                } else {
                    answer["result"] = nullptr;
                    LogManager::shared().log(
                        "API /draft-reply: the model did not answer with valid JSON for the requested schema.",
                        LogLevel::warning);
                }
            }
            sendJSON(connection, 200, "OK", answer);
            APIRequestLog::finish(entry, APIRequestLog::draftsText(drafts.suggestions), drafts.sources);
        } catch (const std::exception& error) {
            // A store not ready is the request's fault; a model's failure is answered as at every model route.
            auto failure = modelFailureOf(error);
            // A search refusal takes precedence over the model failure mapping and sends no extra
            // headers.
            if (auto refusal = searchRefusal(error)) failure = {refusal->status, refusal->reason, {}};
            const int status = failure.status;
            const std::string message = errorText(error);
            sendJSON(connection, status, failure.reason, {{"error", message}}, failure.headers);
            if (entry) APIRequestLog::finish(entry, status, message, std::nullopt, std::nullopt);
        }
    });
}

}  // namespace kelvane
