// The question page under "/web", without an API key: the page itself, the list of
// shared stores, answers streamed from one shared store, and the documents its answers
// cite. Every route but the page answers 503 while the page is switched off; a store is
// served only while it has a share, the request brings its password, and it is not a
// vault (a share made before the store became one must not hand out its documents).
#include "Kelvane/api/APIServer.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/api/WebChatSeite.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/image/ImageBands.h"
#include "platform/pdf/PdfDocument.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <vector>
#include <charconv>
#include <thread>

namespace kelvane {
namespace {

using nlohmann::json;

constexpr std::string_view unknownEndpoint =
    "Unknown endpoint \xE2\x80\x93 the API documentation in the app lists the available paths.";
const std::string notShared = "This knowledge store is not shared on the network.";
const std::string_view checkedStoreField = ":checked-store";
const std::string noFile = "The file of this document is not available on this computer.";

// A question names its store by id or name; the address word of its share is taken too,
// after both, since the page's address and the documentation's example use it.
std::optional<std::string> sharedStoreNamed(const std::optional<std::string>& reference,
                                            const std::vector<Webfreigabe>& shares) {
    std::optional<std::string> projectId;
    try {
        projectId = APIServer::resolveProject(reference);
    } catch (const std::exception&) {
    }
    if (projectId || !reference || reference->empty()) return projectId;
    if (auto share = WebfreigabeStore::eintragMitSlug(*reference, shares)) return share->projectId;
    return std::nullopt;
}

// A store's share as it is in effect now: none for a vault, locked or not, or for a store
// that cannot be read. Every check of the question page asks here.
std::optional<Webfreigabe> shareInEffect(const std::string& projectId, const std::vector<Webfreigabe>& shares) {
    try {
        if (auto project = APIRequestLog::environment().store->project(projectId))
            return WebfreigabeStore::inEffect(*project, shares);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::mutex counterMutex;
std::int64_t runningAnswers = 0;

std::mutex waitMutex;
std::function<void(std::chrono::milliseconds)> waitHook;

// Slowed-down password answers wait here, not on a pool thread: one thread sends each
// when its time has come. Beyond a bound of waiting answers a connection is dropped
// unanswered, so guessing cannot pile up threads or memory.
class LateAnswers {
public:
    static constexpr std::size_t bound = 64;
    static LateAnswers& shared() {
        static auto* instance = new LateAnswers;  // its thread runs until the process ends
        return *instance;
    }
    //! False when the bound is reached.
    bool later(const void* owner, std::chrono::milliseconds wait, std::function<void()> send) {
        std::lock_guard lock(mutex_);
        if (waiting_.size() >= bound) return false;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        waiting_.emplace(std::chrono::steady_clock::now() + wait, Waiting{owner, std::move(send)});
        wake_.notify_one();
        return true;
    }
    //! Forgets the answers of `owner`; their connections go with them, unanswered.
    void drop(const void* owner) {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->second.owner == owner) {
                    dropped.push_back(std::move(it->second.send));
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Let go of outside the lock: a connection's end calls into its queue.
        dropped.clear();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (waiting_.empty()) {
                wake_.wait(lock);
                continue;
            }
            // Look again after waiting: drop() may have taken the first answer meanwhile.
            const auto due = waiting_.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            auto first = waiting_.begin();
            auto send = std::move(first->second.send);
            waiting_.erase(first);
            lock.unlock();
            try {
                send();
            } catch (...) {
            }
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    struct Waiting {
        const void* owner;
        std::function<void()> send;
    };
    std::multimap<std::chrono::steady_clock::time_point, Waiting> waiting_;
    std::thread thread_;
};

void answerAfter(const void* owner, std::chrono::milliseconds length, const APIServer::ConnectionPtr& connection,
                 std::function<void()> send) {
    std::function<void(std::chrono::milliseconds)> hook;
    {
        std::lock_guard lock(waitMutex);
        hook = waitHook;
    }
    if (hook) hook(length);
    if (hook || length.count() <= 0) {
        send();
        return;
    }
    if (!LateAnswers::shared().later(owner, length, std::move(send))) connection->cancel();
}

// The page sends the password's UTF-8 bytes percent-encoded (a header carries no other bytes
// faithfully); a client of old sends an ASCII one as it is.
std::optional<std::string> presentedWebPassword(const APIServer::Headers& headers) {
    if (auto it = headers.find("x-web-password-encoded"); it != headers.end())
        return http::percentDecoded(it->second).value_or(std::string());
    if (auto plain = headers.find("x-web-password"); plain != headers.end()) return plain->second;
    return std::nullopt;
}

// Guesses are spaced per address, for all stores and for this one: one address's misses never
// hold back another's right password, and a success starts only its own address over.
std::vector<std::string> guessKeys(const std::string& address, const std::string& projectId) {
    return {"client:" + address, "store:" + projectId + " client:" + address};
}

std::string webId() {
    auto bytes = VaultCrypto::randomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string id = "web-";
    for (auto b : bytes) {
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 0x0F]);
    }
    return id;
}

struct WebAskRequest {
    std::string project;
    std::string question;
    std::optional<std::string> session;
    std::vector<std::pair<std::string, std::string>> history;  // role, text
};

std::optional<WebAskRequest> decodeAsk(const Data& body) {
    auto parsed = CoreJSON::readOutside(body);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    WebAskRequest request;
    auto project = parsed.find("project");
    auto question = parsed.find("question");
    if (project == parsed.end() || !project->is_string() || question == parsed.end() || !question->is_string())
        return std::nullopt;
    request.project = project->get<std::string>();
    request.question = question->get<std::string>();
    if (auto session = parsed.find("session"); session != parsed.end() && !session->is_null()) {
        if (!session->is_string()) return std::nullopt;
        request.session = session->get<std::string>();
    }
    if (auto history = parsed.find("history"); history != parsed.end() && !history->is_null()) {
        if (!history->is_array()) return std::nullopt;
        for (const auto& turn : *history) {
            if (!turn.is_object()) return std::nullopt;
            auto role = turn.find("role");
            auto text = turn.find("text");
            if (role == turn.end() || !role->is_string() || text == turn.end() || !text->is_string())
                return std::nullopt;
            request.history.emplace_back(role->get<std::string>(), text->get<std::string>());
        }
    }
    return request;
}

// The streams of page answers still open: at the program's end each gets an error event and
// "[DONE]", so that a colleague's page tells a cut-off answer from a finished one. While any
// is open, a watcher looks at the page's switch and the store's share a few times a second:
// switching the page off, unsharing the store or changing its password ends its answers.
struct OpenStream {
    std::weak_ptr<OpenAIStreamWriter> writer;
    std::string projectId;
    std::optional<std::string> passwortHash;
    SettingsStore* settings = nullptr;
    std::stop_source stop;
    std::shared_ptr<std::atomic<int>> endedFor;  // why the watcher ended it (0: it did not)
};
struct OpenStreams {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<const OpenAIStreamWriter*, OpenStream> writers;
    int sending = 0;  // error events on their way out
    std::thread watcher;
    std::condition_variable wake;
};
OpenStreams& openStreams() {
    static auto* streams = new OpenStreams;  // used until the process ends
    return *streams;
}

constexpr std::chrono::milliseconds watchInterval{200};
enum EndedFor { stillOpen = 0, pageOff = 1, unshared = 2, passwordChanged = 3 };

// Why an open answer may not go on, read from the settings as they are now.
int endedFor(const OpenStream& stream) {
    auto on = stream.settings->object(SettingsKeys::apiServerWebEnabled);
    if (!(on && on->is_boolean() && on->get<bool>())) return pageOff;
    auto share = shareInEffect(stream.projectId, WebfreigabeStore::alle(*stream.settings));
    if (!share) return unshared;
    auto normal = [](const std::optional<std::string>& hash) { return hash.value_or(std::string()); };
    if (normal(share->passwortHash) != normal(stream.passwortHash)) return passwordChanged;
    return stillOpen;
}

void watchStreams() {
    auto& streams = openStreams();
    std::unique_lock lock(streams.mutex);
    for (;;) {
        if (streams.writers.empty()) {
            streams.wake.wait(lock);
            continue;
        }
        streams.wake.wait_for(lock, watchInterval);
        std::vector<std::pair<std::shared_ptr<OpenAIStreamWriter>, int>> ending;
        for (auto it = streams.writers.begin(); it != streams.writers.end();) {
            int why = stillOpen;
            try {
                why = endedFor(it->second);
            } catch (const std::exception&) {
            }
            if (why == stillOpen) {
                ++it;
                continue;
            }
            it->second.endedFor->store(why);
            it->second.stop.request_stop();
            if (auto writer = it->second.writer.lock()) ending.emplace_back(std::move(writer), why);
            it = streams.writers.erase(it);
        }
        if (ending.empty()) continue;
        lock.unlock();
        for (const auto& [writer, why] : ending) {
            const char* code = why == pageOff ? "web_off" : why == unshared ? "not_shared" : "password_changed";
            const char* sentence =
                why == pageOff    ? "The question page has been switched off by whoever runs Kelvane on this computer."
                : why == unshared ? "This knowledge store is no longer shared."
                                  : "The password of this knowledge store has changed.";
            writer->fail(APIServer::openAIErrorBody("invalid_request_error", code, sentence));
        }
        lock.lock();
    }
}

struct StreamRegistration {
    StreamRegistration(const std::shared_ptr<OpenAIStreamWriter>& writer, OpenStream stream) : key(writer.get()) {
        auto& streams = openStreams();
        std::lock_guard lock(streams.mutex);
        stream.writer = writer;
        streams.writers.emplace(key, std::move(stream));
        if (!streams.watcher.joinable()) streams.watcher = std::thread(watchStreams);
        streams.wake.notify_one();
    }
    ~StreamRegistration() {
        std::lock_guard lock(openStreams().mutex);
        openStreams().writers.erase(key);
    }
    const OpenAIStreamWriter* key;
};

// What a colleague's page is told when an answer fails: a sentence without the owner's
// details (addresses, settings); the owner's log and request record keep those. The page
// shows a sentence of its own language for the code.
constexpr std::string_view webAnswerFailed = "The answer could not be completed on this computer.";
constexpr std::string_view webStoreNotReady = "This knowledge store cannot answer questions at the moment.";
constexpr std::string_view webStopped = "The computer stopped before the answer was complete.";

void failWebAnswer(OpenAIStreamWriter& writer, std::string_view type, std::string_view code,
                   const std::string& detail) {
    LogManager::shared().log("Question page: the answer failed: " + detail, LogLevel::error);
    writer.fail(APIServer::openAIErrorBody(type, code, code == "store_not_ready" ? webStoreNotReady : webAnswerFailed));
}

// The sentence a colleague gets when nothing matched or the store is empty: no hint at the
// owner's settings.
std::string webNotice(RAGError::Case kind) {
    return kind == RAGError::Case::emptyKnowledgeBase
               ? "This knowledge store holds no documents yet."
               : "No excerpt matched the question closely enough \xE2\x80\x93 the documents may not cover it.";
}

}  // namespace

void APIServer::dropLateAnswers() {
    LateAnswers::shared().drop(this);
}

void APIServer::useWebPasswordWait(std::function<void(std::chrono::milliseconds)> wait) {
    std::lock_guard lock(waitMutex);
    waitHook = std::move(wait);
}

std::int64_t APIServer::laufendeWebAntworten() {
    std::lock_guard lock(counterMutex);
    return runningAnswers;
}

std::string APIServer::mimeTyp(const std::filesystem::path& file) {
    std::string extension = http::lowercased(file.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    if (extension == "pdf") return "application/pdf";
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    if (extension == "heic") return "image/heic";
    if (extension == "txt" || extension == "md") return "text/plain; charset=utf-8";
    if (extension == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    if (extension == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (extension == "eml") return "message/rfc822";
    return "application/octet-stream";
}

APIServer::Download APIServer::download(const std::string& filename, const std::filesystem::path& storedFile,
                                        const Data& bytes) {
    const std::string extension = importfiles::lowerExtension(std::filesystem::path(filename));
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 8192));
    std::string name = filename;
    std::filesystem::path stored = storedFile;
    if (stored.extension() == ".enc") stored = stored.stem();
    // New content of another type than the name says is stored under its own type, and
    // opens as that.
    if (const std::string own = importfiles::lowerExtension(stored); !extension.empty() && !own.empty())
        if (auto type = MIMETypes::typeForExtension(own); type && type != MIMETypes::typeForExtension(extension)) {
            if (type->starts_with("text/") && type->find("charset") == std::string::npos) *type += "; charset=utf-8";
            return {KnowledgeBaseManager::readingName(filename, own), *type};
        }
    auto type = MIMETypes::typeForExtension(extension);
    if (!type) {
        // A stored copy of a name without extension is kept as ".pdf" whatever it holds.
        std::string shown = importfiles::lowerExtension(stored);
        if (shown == "pdf" && !head.starts_with("%PDF-")) shown.clear();
        type = MIMETypes::typeForExtension(shown);
        // Only a name without extension is sniffed: an extension no type knows is a download.
        if (!type && extension.empty()) {
            shown = importfiles::shownExtension(head);
            type = MIMETypes::typeForExtension(shown);
        }
        // Opens as what it is.
        if (extension.empty() && type) name = givenname::shortened(filename + "." + shown);
    }
    if (!type) return {name, "application/octet-stream"};
    if (type->starts_with("text/") && type->find("charset") == std::string::npos) *type += "; charset=utf-8";
    return {name, *type};
}

void APIServer::handleWeb(const std::string& method, const std::string& path, const Query& query, const Data& body,
                          const Headers& headers, ConnectionPtr connection) {
    const std::string rest = path.starts_with("/web/") ? path.substr(5) : "";
    if (method == "GET" && (path == "/web" || path == "/web/" || path == "/web/index.html")) {
        seiteSenden(std::nullopt, query, headers, connection);
        return;
    }
    if (method == "GET" && path == "/web/projects") {
        if (!webAktivGeprueft(path, method, headers, connection)) return;
        protokolliere(connection, "/web/projects", "GET /web/projects", headers, std::nullopt, std::nullopt,
                      std::nullopt);
        adminDetached(connection, [connection](APIServer& server) {
            try {
                auto shares = WebfreigabeStore::alle(server.settings_);
                auto projects = APIRequestLog::environment().store->listProjects();
                json list = json::array();
                for (const auto& listed : shares) {
                    auto project = std::find_if(projects.begin(), projects.end(),
                                                [&](const KBProject& p) { return p.id == listed.projectId; });
                    if (project == projects.end()) continue;
                    const auto share = WebfreigabeStore::inEffect(*project, shares);
                    if (!share) continue;
                    list.push_back({{"id", project->id},
                                    {"name", givenname::shownForm(project->name, givenname::NameKind::store)},
                                    {"slug", share->effectiveSlug()},
                                    {"protected", share->passwortHash && !share->passwortHash->empty()}});
                }
                sendJSON(connection, 200, "OK", {{"projects", list}});
            } catch (const std::exception& error) {
                sendJSON(connection, 500, "Internal Server Error", {{"error", errorText(error)}});
            }
        });
        return;
    }
    if (method == "POST" && path == "/web/ask") {
        if (!webAktivGeprueft(path, method, headers, connection)) return;
        handleWebAsk(body, headers, std::move(connection));
        return;
    }
    if (method == "GET" && (path == "/web/page" || path == "/web/file")) {
        if (!webAktivGeprueft(path, method, headers, connection)) return;
        handleWebDokument(path == "/web/page", query, headers, std::move(connection));
        return;
    }
    if (method == "GET" && WebfreigabeStore::slugGueltig(rest)) {
        seiteSenden(rest, query, headers, connection);
        return;
    }
    sendJSON(connection, 404, "Not Found", {{"error", unknownEndpoint}});
}

APIServer::Admission APIServer::admitWeb(const ParsedRequest& request, std::uint64_t declaredBody,
                                         const ConnectionPtr& connection) {
    const std::string& method = request.method;
    const std::string& path = request.path;
    if (method == "POST" && path == "/web/ask") return admitWebAsk(request, declaredBody, connection);
    // The page itself is served while the page is off; the rest is refused right here, on
    // the head, as is every path the page does not have.
    if (method == "GET" && (path == "/web" || path == "/web/" || path == "/web/index.html"))
        return Admission::withoutBody;
    if (method == "GET" && (path == "/web/projects" || path == "/web/page" || path == "/web/file"))
        return webAktivGeprueft(path, method, request.headers, connection) ? Admission::withoutBody
                                                                           : Admission::answered;
    if (method == "GET" && path.starts_with("/web/") && WebfreigabeStore::slugGueltig(path.substr(5)))
        return Admission::withoutBody;
    sendJSON(connection, 404, "Not Found", {{"error", unknownEndpoint}});
    return Admission::answered;
}

bool APIServer::webAktivGeprueft(const std::string& path, const std::string& method, const Headers& headers,
                                 const ConnectionPtr& connection) {
    auto value = settings_.object(SettingsKeys::apiServerWebEnabled);
    if (value && value->is_boolean() && value->get<bool>()) return true;
    // Refused on its head: no row, no file, no task (anonymous traffic must cost nothing).
    (void)path;
    (void)method;
    (void)headers;
    sendJSON(connection, 503, "Service Unavailable",
             {{"error", "The question page has been switched off by whoever runs Kelvane on this computer."},
              {"webOff", true}});
    return false;
}

std::optional<Webfreigabe> APIServer::freigabeGeprueft(const std::string& projectId, const Headers& headers,
                                                       const ConnectionPtr& connection, bool turnTaken) {
    const std::optional<Webfreigabe> share = shareInEffect(projectId, WebfreigabeStore::alle(settings_));
    if (!share) {
        sendJSON(connection, 404, "Not Found", {{"error", notShared}});
        return std::nullopt;
    }
    const std::optional<std::string> password = presentedWebPassword(headers);
    const std::string address = fernadresse(*connection).value_or("?");
    const std::vector<std::string> guess = guessKeys(address, projectId);
    const bool protectedShare = share->passwortHash && !share->passwortHash->empty();
    if (protectedShare && password && !password->empty() && !turnTaken && !guessMayBeChecked(guess, connection))
        return std::nullopt;
    if (WebfreigabeStore::passwortPasst(password, share->passwortHash)) {
        if (protectedShare) {
            PasswordThrottle::shared().success(address);
            PasswordGuesses::shared().succeeded(guess);
        }
        return share;
    }
    if (protectedShare && password && !password->empty()) PasswordGuesses::shared().checked(guess);
    refuseWebPassword(connection);
    return std::nullopt;
}

void APIServer::refuseWebPassword(const ConnectionPtr& connection) {
    logLimited("Question page: password for the knowledge store missing or wrong.", LogLevel::warning);
    // Guessing from one address gets slower with every further miss.
    const std::string address = fernadresse(*connection).value_or("?");
    answerAfter(this, PasswordThrottle::shared().failure(address), connection, [connection] {
        sendJSON(connection, 401, "Unauthorized",
                 {{"error", "This knowledge store needs a password."}, {"passwordRequired", true}});
    });
}

// What can be told before the body (which names the store) is read: the page is off, no
// store is shared, or every share has a password and the request brings none that fits
// any of them. Only what passes here is read; the store's own check follows.
APIServer::Admission APIServer::admitWebAsk(const ParsedRequest& request, std::uint64_t declaredBody,
                                            const ConnectionPtr& connection) {
    if (!webAktivGeprueft(request.path, request.method, request.headers, connection)) return Admission::answered;
    if (!webAskGate(request, declaredBody, connection)) return Admission::answered;
    const auto shares = WebfreigabeStore::alle(settings_);
    if (shares.empty()) {
        sendJSON(connection, 404, "Not Found", {{"error", notShared}});
        return Admission::answered;
    }
    // A store named in the head is decided before the body, open or not. What the share list
    // and the guess spacing tell is answered here, on the head: only a password to work out
    // or a store to look at goes to the pool.
    // An empty one names the default store, which the body's reading resolves.
    if (auto named = request.query.find("project"); named != request.query.end() && !named->second.empty()) {
        auto share = WebfreigabeStore::eintrag(named->second, shares);
        if (!share) share = WebfreigabeStore::eintragMitSlug(named->second, shares);
        if (share) share = shareInEffect(share->projectId, shares);
        if (!share) {
            sendJSON(connection, 404, "Not Found", {{"error", notShared}});
            return Admission::answered;
        }
        if (share->passwortHash && !share->passwortHash->empty()) {
            auto password = presentedWebPassword(request.headers);
            if (!password || password->empty()) {
                refuseWebPassword(connection);
                return Admission::answered;
            }
            if (!guessMayBeChecked(guessKeys(fernadresse(*connection).value_or("?"), share->projectId), connection))
                return Admission::answered;
        }
    }
    // A request whose head settles nothing takes one of the few unchecked places, whatever
    // the shares are.
    return Admission::checkWebPassword;
}

APIServer::WebAskHead APIServer::webPasswordCanFit(ParsedRequest& request, const ConnectionPtr& connection) {
    if (auto named = request.query.find("project"); named != request.query.end()) {
        auto projectId = sharedStoreNamed(named->second, WebfreigabeStore::alle(settings_));
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", notShared}});
            return WebAskHead::refused;
        }
        // Its turn among the guesses was taken on the head.
        auto share = freigabeGeprueft(*projectId, request.headers, connection, true);
        if (!share) return WebAskHead::refused;
        // No field from the wire has a colon in its name: the parser splits there.
        request.headers[std::string(checkedStoreField)] = *projectId;
        // Anyone may name an open store: its places are counted per address.
        return share->passwortHash && !share->passwortHash->empty() ? WebAskHead::checked : WebAskHead::open;
    }
    // Which store is asked is in the body: a store that is not shared is 404 whatever its
    // neighbours' passwords are, so only whether some store can be served is told here.
    const auto shares = WebfreigabeStore::alle(settings_);
    for (const auto& share : shares) {
        // Only a share in effect counts (as in the store's own check).
        if (shareInEffect(share.projectId, shares)) return WebAskHead::unchecked;
    }
    sendJSON(connection, 404, "Not Found", {{"error", notShared}});
    return WebAskHead::refused;
}

void APIServer::handleWebAsk(const Data& body, const Headers& headers, ConnectionPtr connection) {
    auto request = decodeAsk(body);
    // Blank as a name is blank: a no-break or zero-width space asks nothing either.
    if (!request || givenname::isBlank(request->question)) {
        sendJSON(connection, 400, "Bad Request",
                 {{"error", "Body must be JSON with \"project\" and a non-empty \"question\"."}});
        return;
    }
    if (auto tooLong = webAskTooLong(request->question, request->session)) {
        sendJSON(connection, 413, "Payload Too Large", {{"error", *tooLong}});
        return;
    }
    if (sendTooManyItems(connection, "history", request->history.size())) return;
    adminDetached(connection, [connection, headers, body, request = std::move(*request)](APIServer& server) {
        auto projectId = sharedStoreNamed(request.project, WebfreigabeStore::alle(server.settings_));
        if (!projectId) {
            sendJSON(connection, 404, "Not Found", {{"error", notShared}});
            return;
        }
        // The head's store was checked before the body was read; another one is checked now.
        auto checked = headers.find(std::string(checkedStoreField));
        if (checked != headers.end() && checked->second != *projectId) {
            sendJSON(connection, 400, "Bad Request", {{"error", "The store in the address and the body differ."}});
            return;
        }
        if (checked == headers.end() && !server.freigabeGeprueft(*projectId, headers, connection)) return;
        rememberRawBody(*connection, headers, body);
        auto env = APIRequestLog::environment();
        std::string model = *projectId;
        try {
            if (auto project = env.store->project(*projectId)) model = project->name;
        } catch (const std::exception&) {
        }
        auto entry = APIRequestLog::begin(*projectId, "/web/ask", request.session, clientKennung(headers, *connection),
                                          request.question, std::nullopt);
        RequestContext context;
        // Stopped when the reader leaves, and when the page's switch or the store's share ends it.
        std::stop_source ended;
        std::stop_callback relay(server.rohAblegen(entry, connection), [ended]() mutable { ended.request_stop(); });
        context.stop = ended.get_token();
        std::optional<std::string> sharedHash;
        try {
            if (auto share = shareInEffect(*projectId, WebfreigabeStore::alle(server.settings_)))
                sharedHash = share->passwortHash;
        } catch (const std::exception&) {
        }
        auto endedFor = std::make_shared<std::atomic<int>>(0);

        std::int64_t others = 0;
        {
            std::lock_guard lock(counterMutex);
            others = runningAnswers++;
        }
        auto writer = std::make_shared<OpenAIStreamWriter>(
            connection, webId(),
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count(),
            model);
        StreamRegistration registration(writer,
                                        OpenStream{{}, *projectId, sharedHash, &server.settings_, ended, endedFor});
        writer->start();
        if (others >= 1) writer->event({{"kelvane_queue", others}});

        RAGEngine::AnswerRequest ask;
        ask.question = request.question;
        ask.projectId = *projectId;
        const std::size_t first =
            request.history.size() > webHistoryTurns ? request.history.size() - webHistoryTurns : 0;
        for (std::size_t i = first; i < request.history.size(); ++i) {
            RAGEngine::HistoryTurn turn;
            turn.role = request.history[i].first == "assistant" ? ChatRole::assistant : ChatRole::user;
            turn.text = request.history[i].second;
            ask.history.push_back(std::move(turn));
        }
        ask.onToken = [writer](const std::string& piece) { writer->content(piece); };
        // The watcher has told the page why; the row says it was cut off.
        const auto cutOff = [&]() -> bool {
            if (endedFor->load() == 0) return false;
            APIRequestLog::finish(entry, 503, "The answer was ended: the question page or the store's share changed.",
                                  std::nullopt, std::nullopt);
            return true;
        };
        try {
            auto answer = RAGEngine::answer(ask, RAGEngine::Environment{*env.store, server.settings_, context});
            if (cutOff()) {
                std::lock_guard lock(counterMutex);
                --runningAnswers;
                return;
            }
            // The page marks an answer the model cut off at its length limit.
            writer->finish(
                answer.text, "", openAISourcesJSON(answer.sources), std::nullopt,
                OpenAIStreamWriter::finishReasonOf(answer.trace ? answer.trace->model.stopReason : std::nullopt));
            APIRequestLog::finish(entry, std::move(answer));
        } catch (const RAGError& error) {
            const std::string message = error.what();
            if (cutOff()) {
                std::lock_guard lock(counterMutex);
                --runningAnswers;
                return;
            }
            // A visitor hears of no vault: a store whose documents are all in one is empty to them.
            const RAGError::Case kind =
                error.kind() == RAGError::Case::vaultsLeftOut ? RAGError::Case::emptyKnowledgeBase : error.kind();
            if (kind == RAGError::Case::emptyKnowledgeBase || kind == RAGError::Case::nothingRelevant) {
                // The page puts its own sentence for the notice in place of the text.
                writer->event({{"kelvane_notice",
                                kind == RAGError::Case::emptyKnowledgeBase ? "emptyStore" : "nothingRelevant"}});
                writer->finish(webNotice(kind), "", json::array(), std::nullopt);
                APIRequestLog::finish(entry, 200, message, std::nullopt, std::nullopt);
            } else {
                failWebAnswer(*writer, "invalid_request_error", "store_not_ready", message);
                APIRequestLog::finish(entry, 422, message, std::nullopt, std::nullopt);
            }
        } catch (const std::exception& error) {
            const std::string message = errorText(error);
            if (cutOff()) {
                std::lock_guard lock(counterMutex);
                --runningAnswers;
                return;
            }
            failWebAnswer(*writer, "server_error", "answer_failed", message);
            APIRequestLog::finish(entry, 500, message, std::nullopt, std::nullopt);
        }
        std::lock_guard lock(counterMutex);
        --runningAnswers;
    });
}

void APIServer::endWebStreams(std::chrono::milliseconds wait) {
    auto& streams = openStreams();
    std::vector<std::shared_ptr<OpenAIStreamWriter>> open;
    {
        std::lock_guard lock(streams.mutex);
        for (const auto& [key, stream] : streams.writers)
            if (auto alive = stream.writer.lock()) open.push_back(std::move(alive));
        streams.sending += static_cast<int>(open.size());
    }
    for (const auto& writer : open) {
        writer->fail(openAIErrorBody("server_error", "stopped", webStopped), [] {
            auto& s = openStreams();
            {
                std::lock_guard lock(s.mutex);
                --s.sending;
            }
            s.ended.notify_all();
        });
    }
    std::unique_lock lock(streams.mutex);
    streams.ended.wait_for(lock, wait, [&] { return streams.sending <= 0; });
}

void APIServer::answerFavicon(const ConnectionPtr& connection) {
    // Browsers ask for it with every page view; the page has no icon of its own.
    sendRaw(connection, 204, "No Content", "image/x-icon", Data(), {{"Cache-Control", "max-age=86400"}});
}

void APIServer::handleWebDokument(bool seite, const Query& query, const Headers& headers, ConnectionPtr connection) {
    const std::string path = seite ? "/web/page" : "/web/file";
    auto doc = queryValue(query, "doc");
    if (!doc || doc->empty()) {
        sendJSON(connection, 400, "Bad Request", {{"error", "doc missing"}});
        return;
    }
    adminDetached(connection, [connection, seite, path, docId = *doc, query, headers](APIServer& server) {
        // One document looked up, not every store's list: anyone may ask for any id.
        std::optional<KBDocument> document;
        try {
            document = APIServer::document(docId);
        } catch (const std::exception&) {
        }
        if (!document) {
            // A sealed original without a row: a document of a locked vault, never served here.
            auto env = APIRequestLog::environment();
            bool sealed = false;
            try {
                sealed = env.files && env.files->storedFile(docId, true).has_value();
            } catch (const std::exception&) {
            }
            if (sealed)
                sendJSON(connection, 404, "Not Found", {{"error", notShared}});
            else
                sendJSON(connection, 404, "Not Found",
                         {{"error", "No document with this id."}, {"code", "document_unknown"}});
            return;
        }
        if (!server.freigabeGeprueft(document->projectId, headers, connection)) return;
        // Recorded once it is served to someone the share lets in; refusals leave no row.
        server.protokolliere(connection, path, "GET " + path + " \xC2\xB7 " + docId, headers, std::nullopt,
                             std::nullopt, std::nullopt);
        std::optional<std::filesystem::path> file;
        try {
            file = adminManager().fileURL(docId);
        } catch (const std::exception&) {
        }
        // What the name holds is told once it is opened.
        std::optional<platform::OpenedFile> opened;
        if (file) opened = platform::OpenedFile::open(*file);
        const auto missing = [&] {
            sendJSON(connection, 404, "Not Found", {{"error", noFile}, {"code", "file_missing"}});
        };
        if (!opened) return missing();
        if (!seite) {
            // Sent as the client takes it: a file of any size costs one piece of memory.
            if (!sendDocumentFile(connection, document->filename, *file, std::move(*opened))) missing();
            return;
        }
        std::int64_t page = 1;
        if (auto text = queryValue(query, "page")) {
            std::string_view digits = *text;
            if (digits.starts_with('+')) digits.remove_prefix(1);
            std::int64_t value = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) page = value;
        }
        if (page < 1) page = 1;
        // A page is drawn from the whole file in memory: one past the bound for documents
        // read whole cannot be shown as a page, only downloaded.
        Data bytes;
        std::optional<Data> image;
        if (!opened->regular()) {
            auto read = platform::AtomicFile::readBytes(*file, platform::AtomicFile::maximumDocumentBytes);
            if (!read) return missing();
            bytes = std::move(*read);
            image = seitenbild(bytes, page);
        } else if (opened->size() <= platform::AtomicFile::maximumDocumentBytes) {
            bytes = fileStart(*opened, opened->size());
            image = seitenbild(bytes, page);
        }
        if (!image) {
            sendJSON(connection, 415, "Unsupported Media Type",
                     {{"error", "This document cannot be shown as a page image \xE2\x80\x93 download it instead."}});
            return;
        }
        const std::string type = *image == bytes ? mimeTyp(*file) : "image/png";
        sendRaw(connection, 200, "OK", type, *image, {{"Cache-Control", "private, max-age=600"}});
    });
}

std::optional<Data> APIServer::seitenbild(const Data& daten, std::int64_t seite) {
    if (auto pdf = platform::PdfDocument::open(daten)) {
        const int count = pdf->pageCount();
        if (count < 1) return std::nullopt;
        const int index = static_cast<int>(std::min<std::int64_t>(count, std::max<std::int64_t>(seite, 1))) - 1;
        auto box = pdf->mediaBox(index);
        if (!box) return std::nullopt;
        const double width = box->width <= 1.0 ? 1.0 : box->width;
        auto image = pdf->renderColor(index, webPageWidth / width);
        if (!image) return std::nullopt;
        return platform::ImageBands::pngFromRGB(image->rgb, image->width, image->height);
    }
    if (platform::ImageBands::size(daten)) return daten;
    return std::nullopt;
}

void APIServer::seiteSenden(const std::optional<std::string>& slug, const Query& query, const Headers& headers,
                            const ConnectionPtr& connection) {
    protokolliere(connection, "/web", "GET /web" + (slug ? "/" + *slug : std::string()), headers, std::nullopt,
                  std::nullopt, std::nullopt);
    std::optional<std::string> accept;
    if (auto it = headers.find("accept-language"); it != headers.end()) accept = it->second;
    const std::string html = WebChatSeite::html(WebChatSeite::sprache(queryValue(query, "lang"), accept), slug);
    sendRaw(connection, 200, "OK", "text/html; charset=utf-8", Data(html.begin(), html.end()), webPageHeaders(html));
}

}  // namespace kelvane
