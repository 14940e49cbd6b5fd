// The dispatcher: parses the head, checks the key of the path's access level, turns a
// multipart form into a file body and hands the request on. It runs on the connection's
// I/O thread, several at once, up to the hand-over to a handler: "/ping", "/health", the
// description and every refusal are answered there, since they read only the keys (behind
// their mutex) and the captures (behind theirs). Every request that reaches a handler
// goes on through the server's one serial queue, as before: some handlers read and write
// shared files there in turn, some answer there, and a handler that waits must not hold
// an I/O thread and the other connections on it. No body is looked at before its key was
// accepted.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/BodySchemas.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/Mehrteilig.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "Kelvane/websharing/WebfreigabeStore.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <thread>

namespace kelvane {
namespace {

constexpr std::string_view unknownEndpoint =
    "Unknown endpoint \xE2\x80\x93 the API documentation in the app lists the available paths.";

const std::vector<std::string_view> taskPaths = {"/process",    "/",        "/ask",       "/draft-reply",
                                                 "/mail-draft", "/prompt",  "/summarize", "/ocr",
                                                 "/translate",  "/extract", "/clip",      "/metadata"};

bool isArea(std::string_view path, std::string_view area) {
    return path == area || (path.size() > area.size() && path.starts_with(area) && path[area.size()] == '/');
}

std::string isoNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string presentedKey(const APIServer::Headers& headers) {
    if (auto it = headers.find("x-api-key"); it != headers.end()) return it->second;
    // The scheme is a word of any case; a value without it is no key (an empty one never fits).
    if (auto it = headers.find("authorization"); it != headers.end()) {
        std::string_view value = it->second;
        if (value.size() < 7 || http::lowercased(value.substr(0, 7)) != "bearer ") return "";
        return std::string(http::trimBlanks(value.substr(7)));
    }
    return "";
}

// The Host header ends up inside the served document, so only an address of the forms a
// client can reach us by is taken: a name or IPv4 address, or a bracketed IPv6 address,
// with an optional numeric port.
bool isHostAndPort(std::string_view value) {
    auto all = [](std::string_view text, auto allowed) {
        return std::all_of(text.begin(), text.end(), [&](char c) { return allowed(static_cast<unsigned char>(c)); });
    };
    std::string_view port;
    if (value.starts_with("[")) {
        auto close = value.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        if (!all(value.substr(1, close - 1), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
            return false;
        std::string_view rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
    } else {
        std::string_view host = value;
        if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
            host = value.substr(0, colon);
            port = value.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty() || !all(host, [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }))
            return false;
    }
    return port.size() <= 5 && all(port, [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool presentsKey(const APIServer::Headers& headers) {
    return headers.count("x-api-key") != 0 || headers.count("authorization") != 0;
}

}  // namespace

APIServer::ParsedRequest APIServer::parseRequest(std::string_view head, Data body) {
    ParsedRequest request;
    request.body = std::move(body);
    auto lines = http::splitKeepingEmpty(head, "\r\n");
    auto words = http::splitDroppingEmpty(lines.front(), ' ');
    request.method = words.size() > 0 ? std::string(words[0]) : "";
    request.target = words.size() > 1 ? std::string(words[1]) : "/";
    // The absolute form ("http://host:port/path") names the path after its authority, and
    // its authority stands in for the Host field.
    std::optional<std::string> authority;
    if (const std::string scheme = http::lowercased(request.target.substr(0, 8));
        scheme.starts_with("http://") || scheme.starts_with("https://")) {
        const std::size_t start = request.target.find("//") + 2;
        const std::size_t end = request.target.find_first_of("/?", start);
        authority = request.target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string rest = end == std::string::npos ? "" : request.target.substr(end);
        request.target = rest.starts_with("/") ? rest : "/" + rest;
    }

    std::string_view target = request.target;
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
        std::string_view rest = target.substr(question + 1);
        std::string_view queryText = rest.substr(0, rest.find('?'));
        for (auto pair : http::splitDroppingEmpty(queryText, '&')) {
            // "project=" is a value, empty; "a==b" is no pair.
            auto pieces = http::splitKeepingEmpty(pair, "=");
            if (pieces.size() != 2) continue;
            auto value = http::percentDecoded(pieces[1]);
            if (!value) continue;
            request.query[std::string(pieces[0])] = *value;
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        request.headers[http::lowercased(http::trimBlanks(lines[i].substr(0, colon)))] =
            std::string(http::trimBlanks(lines[i].substr(colon + 1)));
    }
    if (authority) request.headers["host"] = *authority;
    return request;
}

void APIServer::unpackMultipart(ParsedRequest& request) {
    auto contentType = request.headers.find("content-type");
    if (contentType == request.headers.end() ||
        !http::lowercased(contentType->second).starts_with("multipart/form-data"))
        return;
    auto parts = Mehrteilig::teile(request.body, contentType->second);
    if (!parts) return;
    auto isTextField = [](const Mehrteilig::Teil& part) {
        return !part.dateiname && (!part.contentType || part.contentType->empty() ||
                                   http::lowercased(*part.contentType).starts_with("text/"));
    };
    const Mehrteilig::Teil* file = nullptr;
    for (const auto& part : *parts) {
        if (isTextField(part)) {
            if (!request.query.count(part.name)) request.query[part.name] = part.text();
        } else if (!file) {
            file = &part;
        }
    }
    if (!file) {
        request.body.clear();
        return;
    }
    request.body = file->daten;
    request.headers["content-type"] = file->contentType ? *file->contentType : Mehrteilig::mimeTyp(file->dateiname);
    if (!request.query.count("filename") && file->dateiname) request.query["filename"] = *file->dateiname;
}

bool APIServer::authorized(const Headers& headers, std::string_view expected) {
    if (expected.empty()) return false;
    std::string presented = presentedKey(headers);
    // Digests of both sides have equal length, so the comparison takes the same time
    // however much of a guess is right.
    unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(presented.data()), presented.size(), a);
    SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b);
    return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

bool APIServer::keyAccepted(const Headers& headers, bool admin, std::chrono::steady_clock::time_point arrived) {
    if (!presentsKey(headers) || presentedKey(headers).empty()) return false;
    auto current = [&] { return admin ? adminKey() : apiKey(); };
    if (authorized(headers, current())) {
        bool old;
        {
            std::lock_guard lock(keysMutex_);
            old = arrived - keysReadAt_ >= keyCopiesMaximumAge;
        }
        // Read afterwards on the pool: a keyring that waits for its user must hold neither a
        // request whose key is right nor the queue every handler goes through.
        if (old) {
            std::weak_ptr<APIServer> weak = weak_from_this();
            ThreadPool::shared().post([weak] {
                auto server = weak.lock();
                if (!server) return;
                std::unique_lock turn(server->keysRereadTurn_, std::try_to_lock);
                if (!turn) return;
                bool stillOld;
                {
                    std::lock_guard lock(server->keysMutex_);
                    stillOld = std::chrono::steady_clock::now() - server->keysReadAt_ >= keyCopiesMaximumAge;
                }
                if (!stillOld) return;
                if (server->keysUnchanged()) {
                    std::lock_guard lock(server->keysMutex_);
                    server->keysReadAt_ = std::chrono::steady_clock::now();
                } else {
                    server->rereadKeys();
                }
            });
        }
        return true;
    }
    std::unique_lock turn(keysRereadTurn_, std::defer_lock);
    if (!turn.try_lock_for(keyRereadWait)) return false;
    std::chrono::steady_clock::time_point lastRead;
    {
        std::lock_guard lock(keysMutex_);
        lastRead = keysRereadAt_;
    }
    // A read that began after this request came in has seen every key stored before it: the
    // misses that waited for one read are all answered after it, each without a read of its own.
    if (lastRead < arrived && !keysUnchanged()) {
        // Spaced, so that guesses cannot keep the secret store busy.
        std::this_thread::sleep_until(lastRead + keyRereadSpacing);
        rereadKeys();
    }
    return authorized(headers, current());
}

std::optional<APIServer::AdminMatch> APIServer::matchAdminRoute(std::string_view method, std::string_view path) {
    return matchAdminRoute(method, path, {&adminRoutes(), &rowRoutes()});
}

std::optional<APIServer::AdminMatch> APIServer::matchAdminRoute(
    std::string_view method, std::string_view path, const std::vector<const std::vector<AdminRoute>*>& tables) {
    std::vector<std::string> pieces;
    for (auto piece : http::splitDroppingEmpty(path, '/'))
        pieces.push_back(http::percentDecoded(piece).value_or(std::string(piece)));
    for (const auto* table : tables) {
        for (const auto& route : *table) {
            if (route.method != method || route.pattern.size() != pieces.size()) continue;
            AdminMatch match{&route, {}};
            bool fits = true;
            for (std::size_t i = 0; i < pieces.size() && fits; ++i) {
                const std::string& segment = route.pattern[i];
                if (!segment.empty() && segment.front() == ':')
                    match.params[segment.substr(1)] = pieces[i];
                else
                    fits = segment == pieces[i];
            }
            if (fits) return match;
        }
    }
    return std::nullopt;
}

nlohmann::json APIServer::openAIErrorBody(std::string_view type, std::optional<std::string_view> code,
                                          std::string_view message, std::optional<std::string_view> param) {
    return {{"error",
             {{"message", message},
              {"type", type},
              {"param", param ? nlohmann::json(*param) : nlohmann::json(nullptr)},
              {"code", code ? nlohmann::json(*code) : nlohmann::json(nullptr)}}}};
}

bool APIServer::unpackMultipartOrRefuse(ParsedRequest& request, const ConnectionPtr& connection) {
    auto contentType = request.headers.find("content-type");
    if (contentType != request.headers.end() &&
        http::lowercased(contentType->second).starts_with("multipart/form-data")) {
        auto boundary = Mehrteilig::grenze(contentType->second);
        if (boundary && boundary->size() > Mehrteilig::maximumBoundaryLength) {
            constexpr std::string_view tooLong = "The multipart boundary is longer than 70 characters.";
            sendJSON(connection, 400, "Bad Request",
                     isArea(request.path, "/v1") ? openAIErrorBody("invalid_request_error", std::nullopt, tooLong)
                                                 : nlohmann::json{{"error", tooLong}});
            return false;
        }
    }
    unpackMultipart(request);
    return true;
}

std::vector<std::string> APIServer::methodsOf(std::string_view path) {
    const std::vector<std::string> get = {"GET", "HEAD"}, post = {"POST"};
    if (path == "/openapi.json" || path == "/openapi.yaml" || path == "/openapi.yml" || path == "/favicon.ico")
        return get;
    if (path == "/ping" || path == "/health") return {"GET", "HEAD", "POST"};
    if (isArea(path, "/admin")) {
        std::vector<std::string> methods;
        for (const auto* table : {&adminRoutes(), &rowRoutes()})
            for (const auto& route : *table)
                if (std::find(methods.begin(), methods.end(), route.method) == methods.end() &&
                    matchAdminRoute(route.method, path, {table}))
                    methods.push_back(route.method);
        if (std::find(methods.begin(), methods.end(), "GET") != methods.end()) methods.push_back("HEAD");
        std::sort(methods.begin(), methods.end());
        return methods;
    }
    if (isArea(path, "/web")) {
        if (path == "/web/ask") return post;
        if (path == "/web" || path == "/web/" || path == "/web/index.html" || path == "/web/projects" ||
            path == "/web/page" || path == "/web/file" ||
            (path.starts_with("/web/") && WebfreigabeStore::slugGueltig(path.substr(5))))
            return get;
        return {};
    }
    if (isArea(path, "/v1")) {
        if (path == "/v1/models" || path.starts_with("/v1/models/")) return get;
        if (path == "/v1/chat/completions" || path == "/v1/embeddings") return post;
        return {};
    }
    if (std::find(taskPaths.begin(), taskPaths.end(), path) != taskPaths.end()) return post;
    return {};
}

void APIServer::refuseMethod(const ConnectionPtr& connection, std::string_view path,
                             const std::vector<std::string>& allowed) {
    std::string list, words;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        list += (i == 0 ? "" : ", ") + allowed[i];
        words += (i == 0 ? "" : i + 1 == allowed.size() ? " and " : ", ") + allowed[i];
    }
    std::string message;
    if (allowed == std::vector<std::string>{"POST"})
        message = "Only POST is supported.";
    else if (allowed == std::vector<std::string>{"GET", "HEAD"})
        message = "Only GET is supported.";
    else
        message = "This path takes only " + words + ".";
    sendJSON(connection, 405, "Method Not Allowed",
             isArea(path, "/v1") ? openAIErrorBody("invalid_request_error", std::nullopt, message)
                                 : nlohmann::json{{"error", message}},
             {{"Allow", list}});
}

bool APIServer::bodyFitsDescription(ParsedRequest& request, const ConnectionPtr& connection) {
    if (request.body.empty()) return true;
    const auto type = request.headers.find("content-type");
    if (type != request.headers.end() && !http::isJSONType(type->second)) return true;
    const std::string_view bytes(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // Every body read as JSON is bounded here, before any route copies, prints or walks it,
    // free-form fields included; an untyped body is JSON when it opens as JSON.
    const auto opening = bytes.find_first_not_of(" \t\r\n");
    const bool readAsJSON = type != request.headers.end() ||
                            (opening != std::string_view::npos && (bytes[opening] == '{' || bytes[opening] == '['));
    if (readAsJSON && CoreJSON::nestsTooDeep(bytes)) {
        const std::string message =
            "The body nests deeper than " + std::to_string(CoreJSON::maxNesting) + " arrays and objects.";
        if (std::find(taskPaths.begin(), taskPaths.end(), request.path) != taskPaths.end())
            protokolliere(connection, request.path, "Unreadable: " + message, request.headers, std::nullopt,
                          std::nullopt, std::nullopt);
        sendJSON(connection, 400, "Bad Request",
                 isArea(request.path, "/v1") ? openAIErrorBody("invalid_request_error", std::nullopt, message)
                                             : nlohmann::json{{"error", message}});
        return false;
    }
    const auto& schemas = BodySchemas::served();
    if (!schemas.takesJSON(request.method, request.path)) return true;
    const auto body = CoreJSON::readOutside(request.body);
    if (body.is_discarded() && readAsJSON) {
        // JSON that only fails for a number too large to hold is told which field holds it.
        if (auto problem = BodySchemas::unreadableNumber(bytes))
            return refuseAsDescribed(request, connection, *problem, 400);
        return true;
    }
    if (!body.is_object()) return true;
    // A null or a value of another type is read as its field's description says before the
    // route reads the body, so every route reads it so; the request log keeps the body as sent.
    auto read = body;
    if (schemas.readAsDescribed(request.method, request.path, read)) {
        const std::string text = read.dump();
        request.body.assign(text.begin(), text.end());
    }
    const auto problem = schemas.check(request.method, request.path, read);
    // A field of the body itself left out, or a body with too few, is the route's own to
    // answer: its sentence says what the body must hold (a test holds every route to naming
    // the field).
    if (!problem || problem->field.empty() ||
        (problem->kind == BodySchemas::Problem::Kind::missing &&
         problem->field.find_first_of(".[") == std::string::npos))
        return true;
    // The admin routes answer a value they read but cannot take with 422, as they always have.
    const bool unprocessable =
        problem->kind == BodySchemas::Problem::Kind::outOfRange && isArea(request.path, "/admin");
    return refuseAsDescribed(request, connection, *problem, unprocessable ? 422 : 400);
}

bool APIServer::refuseAsDescribed(const ParsedRequest& request, const ConnectionPtr& connection,
                                  const BodySchemas::Problem& problem, int status) {
    if (std::find(taskPaths.begin(), taskPaths.end(), request.path) != taskPaths.end())
        protokolliere(connection, request.path, "Unreadable: " + problem.message, request.headers, std::nullopt,
                      std::nullopt, std::nullopt);
    sendJSON(connection, status, status == 422 ? "Unprocessable Entity" : "Bad Request",
             isArea(request.path, "/v1")
                 ? openAIErrorBody("invalid_request_error", std::nullopt, problem.message, problem.field)
                 : nlohmann::json{{"error", problem.message}});
    return false;
}

APIServer::Admission APIServer::admitHead(ParsedRequest& request, std::uint64_t declaredBody,
                                          const ConnectionPtr& connection) {
    // Only the head and the declared body size before the key check: a body is read for the
    // log once its request is let in.
    rohMerken(*connection, request.method, request.target, request.headers, declaredBody);
    if (request.method == "HEAD") answerWithoutBody(*connection);
    if (!gateHead(request, connection)) return Admission::answered;
    const std::string& path = request.path;
    // A method the path does not take is told which it does. Admin paths and "/v1" are told
    // after their key: only the key's holder learns their routes.
    if (const auto allowed = methodsOf(path); !allowed.empty()) {
        const bool takes = std::find(allowed.begin(), allowed.end(), request.method) != allowed.end();
        if (!takes && !isArea(path, "/admin") && !isArea(path, "/v1")) {
            refuseMethod(connection, path, allowed);
            return Admission::answered;
        }
        // HEAD is GET without the body (the connection already knows to leave it out).
        if (takes && request.method == "HEAD") request.method = "GET";
    }

    // Answered here whatever the body holds; it is counted, never kept.
    if (path == "/openapi.json" || path == "/openapi.yaml" || path == "/openapi.yml" || path == "/favicon.ico")
        return Admission::countBody;
    // The API key adds the version; one the copies do not know waits for the keys to be read
    // off this thread, as every other key does.
    if (path == "/ping" || path == "/health") {
        if (!presentsKey(request.headers)) return Admission::countBody;
        auto verdict = keyAcceptedAtOnce(request.headers, false);
        if (!verdict) return Admission::checkKey;
        request.keyAccepted = *verdict;
        return Admission::countBody;
    }
    if (isArea(path, "/admin")) {
        if (auto verdict = keyAcceptedAtOnce(request.headers, true))
            return keyedAdmission(request, declaredBody, connection, *verdict);
        return Admission::checkKey;
    }
    if (isArea(path, "/web")) return admitWeb(request, declaredBody, connection);
    if (!isArea(path, "/v1")) {
        if (std::find(taskPaths.begin(), taskPaths.end(), path) == taskPaths.end()) {
            sendJSON(connection, 404, "Not Found", {{"error", unknownEndpoint}});
            return Admission::answered;
        }
    }
    // A key that does not fit the copies while the keys may have changed is checked off this
    // thread: it waits for the keys to be read again, and must not hold every other
    // connection of the I/O thread meanwhile.
    if (auto verdict = keyAcceptedAtOnce(request.headers, false))
        return keyedAdmission(request, declaredBody, connection, *verdict);
    return Admission::checkKey;
}

std::optional<bool> APIServer::keyAcceptedAtOnce(const Headers& headers, bool admin) {
    if (!presentsKey(headers) || presentedKey(headers).empty()) return false;
    if (authorized(headers, admin ? adminKey() : apiKey()))
        return keyAccepted(headers, admin, std::chrono::steady_clock::now());
    // The other key is no guess, and a miss while the keys cannot have changed since they were
    // read needs no read: both are refused as they are.
    if (authorized(headers, admin ? apiKey() : adminKey()) || keysUnchanged()) return false;
    return std::nullopt;
}

APIServer::Admission APIServer::keyedAdmission(const ParsedRequest& request, std::uint64_t declaredBody,
                                               const ConnectionPtr& connection, bool accepted) {
    if (request.path == "/ping" || request.path == "/health") return Admission::countBody;
    if (isArea(request.path, "/admin")) {
        if (accepted)
            return adminBodyIsJSON(request, declaredBody, connection) ? Admission::readBody : Admission::answered;
        logLimited("API request rejected: admin API key invalid or missing.", LogLevel::warning);
        sendJSON(connection, 401, "Unauthorized", {{"error", "Admin API key invalid or missing."}});
        return Admission::answered;
    }
    if (accepted) return Admission::readBody;
    logLimited("API request rejected: API key invalid or missing.", LogLevel::warning);
    if (isArea(request.path, "/v1"))
        sendJSON(connection, 401, "Unauthorized",
                 openAIErrorBody("invalid_request_error", "invalid_api_key", "API key invalid or missing."));
    else
        sendJSON(connection, 401, "Unauthorized", {{"error", "API key invalid or missing."}});
    return Admission::answered;
}

void APIServer::dispatch(ParsedRequest request, ConnectionPtr connection) {
    const std::string& path = request.path;
    // A query parameter is read by the route that names it; one no route names is ignored.
    if (path == "/openapi.json" || path == "/openapi.yaml" || path == "/openapi.yml") {
        answerOpenAPI(request, connection);
        return;
    }
    if (path == "/ping" || path == "/health") {
        answerPing(request, connection);
        return;
    }
    if (path == "/favicon.ico") {
        answerFavicon(connection);
        return;
    }
    if (isArea(path, "/admin")) {
        // A large body (an upload) is decoded on the pool: on the queue it would hold the
        // hand-over of every new connection, "/health" included, for seconds.
        const bool large = bulky(request);
        auto work = [request = std::move(request), connection = std::move(connection)](APIServer& server) mutable {
            rememberRawBody(*connection, request.headers, request.body);
            auto match = matchAdminRoute(request.method, request.path);
            if (!unpackMultipartOrRefuse(request, connection)) return;
            if (match) {
                if (!server.bodyFitsDescription(request, connection)) return;
                match->route->run(server, AdminContext{std::move(match->params), std::move(request.query),
                                                       std::move(request.body), std::move(connection)});
            } else if (auto allowed = methodsOf(request.path); !allowed.empty()) {
                refuseMethod(connection, request.path, allowed);
            } else {
                sendJSON(connection, 404, "Not Found", {{"error", "Unknown admin endpoint."}});
            }
        };
        if (large)
            offQueue(std::move(work));
        else
            onQueue(std::move(work));
        return;
    }
    if (isArea(path, "/web")) {
        onQueue([request = std::move(request), connection = std::move(connection)](APIServer& server) mutable {
            if (!unpackMultipartOrRefuse(request, connection) || !server.bodyFitsDescription(request, connection))
                return;
            server.handleWeb(request.method, request.path, request.query, request.body, request.headers,
                             std::move(connection));
        });
        return;
    }
    if (isArea(path, "/v1")) {
        onQueue([request = std::move(request), connection = std::move(connection)](APIServer& server) mutable {
            rememberRawBody(*connection, request.headers, request.body);
            if (!unpackMultipartOrRefuse(request, connection) || !server.bodyFitsDescription(request, connection))
                return;
            server.handleOpenAI(request.method, request.path, request.body, request.headers, std::move(connection));
        });
        return;
    }
    onQueue([request = std::move(request), connection = std::move(connection)](APIServer& server) mutable {
        rememberRawBody(*connection, request.headers, request.body);
        if (!unpackMultipartOrRefuse(request, connection) || !server.bodyFitsDescription(request, connection)) return;
        server.handleTask(request, std::move(connection));
    });
}

void APIServer::onQueue(std::function<void(APIServer& server)> work) {
    // Held strongly, as the hand-over always did: the request is answered even when the
    // application lets go of the server meanwhile.
    queue_->dispatch([server = shared_from_this(), work = std::move(work)] { work(*server); });
}

void APIServer::offQueue(std::function<void(APIServer& server)> work) {
    // Held weakly, as the detached handlers do: the pool must not end up with the server's
    // last reference while the connection is still held (its queue waits for it).
    std::weak_ptr<APIServer> weak = weak_from_this();
    // Only admin bodies are decoded here: the owner's lane.
    ThreadPool::shared().postOwners([weak, work = std::move(work)]() mutable {
        auto server = weak.lock();
        auto run = std::move(work);  // declared after the server, so it goes first
        if (server) run(*server);
    });
}

void APIServer::answerPing(const ParsedRequest& request, const ConnectionPtr& connection) {
    nlohmann::json body = {{"status", "ok"}, {"app", CoreIdentity::displayName()}, {"time", isoNow()}};
    if (request.keyAccepted) {
        // The build's own values, as the command line and the About window tell them.
        const auto build = UpdaterService::Configuration::ofThisBuild();
        body["version"] = build.version;
        body["build"] = build.build;
    }
    sendJSON(connection, 200, "OK", body);
}

void APIServer::answerOpenAPI(const ParsedRequest& request, const ConnectionPtr& connection) {
    std::string base;
    if (auto host = request.headers.find("host"); host != request.headers.end() && isHostAndPort(host->second))
        base = "http://" + host->second;
    else
        base = "http://127.0.0.1:" + std::to_string(portSetting());
    bool json = request.path.ends_with(".json");
    std::string document(json ? OpenAPIDocument::json() : OpenAPIDocument::yaml());
    const std::string placeholder = "{{BASE}}";
    for (auto at = document.find(placeholder); at != std::string::npos;
         at = document.find(placeholder, at + base.size()))
        document.replace(at, placeholder.size(), base);
    sendRaw(connection, 200, "OK", json ? "application/json; charset=utf-8" : "application/yaml; charset=utf-8",
            Data(document.begin(), document.end()),
            {{"Cache-Control", "no-cache"},
             {"Access-Control-Allow-Origin", "*"},
             {"Content-Disposition",
              std::string("inline; filename=\"") + (json ? "openapi.json" : "openapi.yaml") + "\""}});
}

void APIServer::useTaskHandler(TaskHandler handler) {
    std::lock_guard lock(keysMutex_);
    taskHandler_ = std::move(handler);
}

void APIServer::handleTask(const ParsedRequest& request, ConnectionPtr connection) {
    TaskHandler handler;
    {
        std::lock_guard lock(keysMutex_);
        handler = taskHandler_;
    }
    if (handler) {
        handler(*this, request, std::move(connection));
        return;
    }
    const std::string& path = request.path;
    if (path == "/mail-draft") return handleMailDraft(request.body, request.headers, connection);
    if (path == "/summarize") return handleSummarize(request.body, request.headers, connection);
    if (path == "/clip") return handleClip(request.body, request.headers, connection);
    if (path == "/ask") return handleAsk(request.body, request.headers, connection);
    if (path == "/translate") return handleTranslate(request.body, request.headers, connection);
    if (path == "/ocr") return handleOCR(request.body, request.headers, connection);
    if (path == "/metadata") return handleMetadata(request.query, request.body, request.headers, connection);
    if (path == "/draft-reply") return handleDraftReply(request.body, request.headers, connection);
    if (path == "/prompt") return handlePrompt(request.query, request.body, request.headers, connection);
    if (path == "/extract") return handleExtract(request.body, request.headers, connection);
    handleProcess(request, connection);
}

}  // namespace kelvane
