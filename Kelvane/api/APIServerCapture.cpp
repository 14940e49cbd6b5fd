// Request capture for the request log: what arrived on each connection, the pending log
// job of a request, the handler-managed entries, and the user's stop. Each store sits
// behind its own mutex, held only for the map operation itself and never together with
// another. Keys are connection identities, which are never reused in the process, so a
// capture, job or link of a finished connection can never apply to a later one.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/Mehrteilig.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace kelvane {
namespace {

// Follows a request from its arrival to the end of its log row. rohMerken keeps its head under the
// connection's identity; then protokolliere queues a pool job that makes the row, or rohAblegen
// links a row the handler made itself. takeJob or takeRunningEntry removes that link when the
// answer goes out, so the row is finished once. Meanwhile a pending read on the connection notices
// a client that leaves, and a stop source per request lets that, the user or the program's end
// stop the work. The shared state lies in process-wide maps with one mutex each.
template <typename Key, typename Value>
struct Guarded {
    std::mutex mutex;
    std::map<Key, Value> map;
};

// Allocated once and not destroyed, so a pool job or network callback still running while the
// program ends finds the map and its mutex alive. The other stores here are made the same way.
Guarded<std::uint64_t, APIServer::Rohanfrage>& rohAnfragen() {
    static auto* store = new Guarded<std::uint64_t, APIServer::Rohanfrage>;
    return *store;
}

// Holds one job per connection. A job's presence also says that the answer is still to go out,
// which is what protokolliere tests when the reader leaves.
Guarded<std::uint64_t, std::shared_ptr<APIServer::Protokollauftrag>>& protokollauftraege() {
    static auto* store = new Guarded<std::uint64_t, std::shared_ptr<APIServer::Protokollauftrag>>;
    return *store;
}

// A handler-managed entry: the connection that carries it and the store of its row.
struct ManagedEntry {
    std::uint64_t connection = 0;
    std::string projectId;
};
// Holds the entries that handlers made themselves, by entry id; those made by protokolliere are
// reached through their job instead.
Guarded<std::string, ManagedEntry>& laufendeEintraege() {
    static auto* store = new Guarded<std::string, ManagedEntry>;
    return *store;
}

// The stop of every recorded request whose answer has not gone out, by entry id.
Guarded<std::string, std::stop_source>& stopSources() {
    static auto* store = new Guarded<std::string, std::stop_source>;
    return *store;
}

// At the bound the whole map is emptied. Running requests keep their own copies of the stop
// source, but from then on anfrageAbbrechen finds no source for them and stopRegistered answers
// false.
void registerStop(const std::string& id, const std::stop_source& stop) {
    auto& s = stopSources();
    std::lock_guard lock(s.mutex);
    if (s.map.size() >= APIServer::captureBound) s.map.clear();
    s.map[id] = stop;
}

// Connections whose client left before the answer, by identity (unique in the process).
Guarded<std::uint64_t, bool>& connectionsLeft() {
    static auto* store = new Guarded<std::uint64_t, bool>;
    return *store;
}

// Two stop sources are equal when they share one stop state, so the same id registered again with
// another source does not count as this request.
bool stopRegistered(const std::string& id, const std::stop_source& stop) {
    auto& s = stopSources();
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(id);
    return it != s.map.end() && it->second == stop;
}

// From here on the entry is no longer listed by openEntries and counts as answered for
// stopRegistered. An id that is not there is passed over.
void dropStop(const std::string& id) {
    auto& s = stopSources();
    std::lock_guard lock(s.mutex);
    s.map.erase(id);
}

std::string trimmedWhitespace(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The scheme word (if any), "…" and the last 4 characters of a longer credential.
std::string maskedCredential(std::string_view value) {
    // "Bearer abcdefghijkl" becomes "Bearer …ijkl". A credential of exactly 8 characters shows the
    // ellipsis alone, one of 9 its last 4 characters.
    std::string out;
    std::string_view credential = value;
    // A blank in first place has no scheme word before it, so such a value is treated as
    // credential from end to end.
    if (auto blank = value.find(' '); blank != std::string_view::npos && blank > 0) {
        out = std::string(value.substr(0, blank)) + " ";
        credential = http::trimBlanks(value.substr(blank + 1));
    }
    out += "\xE2\x80\xA6";
    // A short credential would be half given away by its tail.
    if (capture::charCount(credential) > 8) out += capture::lastChars(credential, 4);
    return out;
}

std::string bodyLogText(const APIServer::Headers& headers, std::uint64_t bodySize) {
    if (bodySize == 0) return "no body";
    std::string media = "?";
    if (auto it = headers.find("content-type"); it != headers.end()) {
        // The loop ends after its first piece: "application/json; charset=utf-8" is shown as
        // "application/json". A header of nothing but semicolons gives no piece and leaves the
        // question mark.
        for (auto piece : http::splitDroppingEmpty(it->second, ';')) {
            media = std::string(http::trimBlanks(piece));
            break;
        }
        if (media.empty()) media = "?";
    }
    return media + " " + fileSizeText(bodySize);
}

// The heads kept for the log are built here, so another header that carries a secret must be
// masked in this loop, before the text reaches a store or a row.
std::string requestHeadText(const std::string& method, const std::string& target, const APIServer::Headers& headers) {
    std::string text = method + " " + target + " HTTP/1.1";
    for (const auto& [name, value] : headers) {
        std::string shown = value;
        // Lowered for the comparison alone; the head shows the name as it came.
        const std::string lower = http::lowercased(name);
        if (lower == "authorization" || lower == "x-api-key")
            shown = maskedCredential(value);
        else if (lower == "x-web-password" || lower == "x-web-password-encoded")
            shown = "\xE2\x80\xA6";
        text += "\n" + name + ": " + shown;
    }
    return text;
}

std::string contentTypeOf(const APIServer::Headers& headers) {
    if (auto it = headers.find("content-type"); it != headers.end()) return it->second;
    return {};
}

// What a request whose key has not been checked yet shows of its body: its kind and size.
std::string unreadBodyText(const APIServer::Headers& headers, std::uint64_t bodySize) {
    if (bodySize == 0) return "<no body>";
    return "<" + bodyLogText(headers, bodySize) + ">";
}

// A body text for the log, cut after the raw limit with the body's whole size behind it.
std::string cutToRawLimit(std::string text, std::size_t bodySize) {
    // The length tested is that of the log text, while the size reported is the body's. A large
    // JSON body that rohGekuerzt has shortened can therefore fit and go out without the note.
    if (text.size() <= APIServer::maximumRawBodyBytes) return text;
    auto prefix = capture::utf8Prefix(std::string_view(text).substr(0, APIServer::maximumRawBodyBytes), true);
    std::string out = prefix ? std::string(*prefix) : std::string();
    return out + "\n\xE2\x80\xA6 (" + fileSizeText(bodySize) + " total)";
}

}  // namespace

// Passes on just the size: the content stays out of the capture until rememberRawBody puts it in.
void APIServer::rohMerken(const Connection& connection, const std::string& method, const std::string& target,
                          const Headers& headers, const Data& body) {
    rohMerken(connection, method, target, headers, static_cast<std::uint64_t>(body.size()));
}

void APIServer::rohMerken(const Connection& connection, const std::string& method, const std::string& target,
                          const Headers& headers, std::uint64_t bodySize) {
    Rohanfrage capture;
    // Kept apart from the whole text because rememberRawBody builds the text anew from it once the
    // body may be shown.
    capture.kopf = requestHeadText(method, target, headers);
    capture.text = capture.kopf + "\n\n" + unreadBodyText(headers, bodySize);
    // The endpoint is the target without its query: "/ask?x=1" is kept as "/ask". A target with no
    // pieces at all is kept as it is.
    auto pieces = http::splitDroppingEmpty(target, '?');
    capture.endpunkt = pieces.empty() ? target : std::string(pieces.front());
    capture.start = std::chrono::steady_clock::now();
    {
        auto& store = rohAnfragen();
        std::lock_guard lock(store.mutex);
        // At the bound the captures are dropped together. rohText and rememberRawBody then find
        // nothing for requests still running and go on without the raw text.
        if (store.map.size() >= captureBound) store.map.clear();
        store.map[connection.identity()] = std::move(capture);
    }

    std::vector<std::string> client;
    if (auto agent = headers.find("user-agent"); agent != headers.end()) client.push_back(agent->second);
    if (auto address = fernadresse(connection)) client.push_back(*address);
    std::string clientText = client.empty() ? "?" : client.front();
    if (client.size() > 1) clientText += " \xC2\xB7 " + client[1];
    logLimited("API \xE2\x86\x90 " + method + " " + target + " \xC2\xB7 " + clientText + " \xC2\xB7 " +
                   bodyLogText(headers, bodySize),
               LogLevel::info);
}

// The counters are static, so one limit holds for the whole process, over servers and levels.
// Lines past the limit are counted instead of written, and the first line of a later window
// reports them: five lines too many appear as one warning with the number 5. Until another line
// comes the count waits.
void APIServer::logLimited(const std::string& line, LogLevel level) {
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point window{};
    static int written = 0;
    static std::int64_t leftOut = 0;
    // Taken under the lock and logged after it, so the log manager is not called while other
    // requests wait for this mutex.
    std::int64_t summary = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (now - window >= std::chrono::seconds(1)) {
            window = now;
            written = 0;
            summary = leftOut;
            leftOut = 0;
        }
        if (written >= requestLogLinesPerSecond) {
            ++leftOut;
            return;
        }
        ++written;
    }
    if (summary > 0)
        LogManager::shared().log(
            "API: " + std::to_string(summary) + " request lines left out of the log (too many requests in one second).",
            LogLevel::warning);
    LogManager::shared().log(line, level);
}

void APIServer::rememberRawBody(const Connection& connection, const Headers& headers, const Data& body) {
    if (body.empty()) return;
    // Made before the lock is taken, since parsing and printing a large body under it would hold
    // up the other connections.
    std::string bodyText = rohRumpfText(body, contentTypeOf(headers));
    auto& store = rohAnfragen();
    std::lock_guard lock(store.mutex);
    auto it = store.map.find(connection.identity());
    // The capture may have been forgotten or cleared at the bound; then there is no head to build
    // on, and no new capture is made.
    if (it == store.map.end()) return;
    it->second.text = it->second.kopf + "\n\n" + std::move(bodyText);
}

std::string APIServer::rohAnfrageText(const std::string& method, const std::string& target, const Headers& headers,
                                      const Data& body) {
    return requestHeadText(method, target, headers) + "\n\n" + rohRumpfText(body, contentTypeOf(headers));
}

// Tries the most telling form first: a multipart summary, then a JSON container whatever type the
// header claims, then text by its declared type, and last a line with kind and size. A step that
// yields nothing falls through to the next, so a multipart body without a summary still gets its
// line.
std::string APIServer::rohRumpfText(const Data& body, std::string_view contentType) {
    if (body.empty()) return "<no body>";
    if (http::lowercased(contentType).starts_with("multipart/form-data")) {
        if (auto summary = Mehrteilig::protokollText(body, contentType)) return cutToRawLimit(*summary, body.size());
    }
    if (auto json = capture::parsedContainer(body)) {
        // rohGekuerzt runs before the limit is applied, so a long Base64 field shrinks to one line
        // instead of using up the room of the fields after it.
        if (auto text = capture::boundedJSON(rohGekuerzt(*json), maximumRawBodyBytes))
            return cutToRawLimit(std::move(*text), body.size());
    }
    // Without a semicolon find gives npos, and substr then takes the whole header value.
    std::string media = http::lowercased(http::trimBlanks(contentType.substr(0, contentType.find(';'))));
    if (media.starts_with("text/") || media.find("json") != std::string::npos ||
        media.find("xml") != std::string::npos || media.find("x-www-form-urlencoded") != std::string::npos) {
        // The view ends at the raw limit, so a large text is not decoded whole. The flag tells
        // utf8Prefix whether the view was cut; if it returns nothing, the body is described by
        // kind and size below.
        std::string_view bytes(reinterpret_cast<const char*>(body.data()),
                               std::min<std::size_t>(body.size(), maximumRawBodyBytes));
        if (auto text = capture::utf8Prefix(bytes, body.size() > maximumRawBodyBytes)) {
            std::string out(*text);
            if (body.size() > maximumRawBodyBytes) out += "\n\xE2\x80\xA6 (" + fileSizeText(body.size()) + " total)";
            return out;
        }
    }
    return "<" + (media.empty() ? std::string("binary") : media) + ", " + fileSizeText(body.size()) +
           " \xE2\x80\x93 see attachment>";
}

// Rebuilds objects and arrays level by level and leaves the given value untouched, so strings are
// shortened at whatever depth they stand.
nlohmann::json APIServer::rohGekuerzt(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = rohGekuerzt(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) out.push_back(rohGekuerzt(item));
        return out;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // The length test keeps short ids and tokens that merely look like Base64 readable. Four
        // Base64 characters hold three bytes, so 4000 characters are shown as the size of 3000
        // bytes.
        if (text.size() > 1000 && capture::isBase64Like(text))
            return "<Base64, " + std::to_string(text.size()) + " chars \xE2\x89\x88 " +
                   fileSizeText(text.size() * 3 / 4) + " \xE2\x80\x93 see attachment>";
        // Only the start of a text longer than the raw limit can show before the capture's cut:
        // the rest is not copied and printed first. Kept a little past the limit, at a
        // character's start, so that the cut falls inside the text as it did.
        if (text.size() > maximumRawBodyBytes + 4) {
            // A byte whose top two bits are 10 continues a UTF-8 character. If the end falls on
            // the second byte of a three-byte character, it moves two bytes on and keeps that
            // character whole.
            std::size_t end = maximumRawBodyBytes + 4;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            return text.substr(0, end);
        }
    }
    return value;
}

// Writes a head with fixed header lines. Content-Length counts the payload as given, while a JSON
// payload is printed with indentation below, so the text shown can be longer than that number.
std::string APIServer::rohAntwortText(int status, std::string_view reason, std::string_view payload) {
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
        "\nContent-Type: application/json; charset=utf-8\nContent-Length: " + std::to_string(payload.size()) +
        "\nConnection: close\n\n";
    Data bytes(payload.begin(), payload.end());
    if (auto json = capture::parsedContainer(bytes)) {
        if (auto pretty = capture::prettyJSON(*json)) return text + *pretty;
    }
    return text + http::utf8Lossy(payload);
}

// Any status but 200 is logged as its error sentence, or as the reason when the body has none. For
// 200 the body itself is shown without its "data" field, and the reason stands in when the body is
// no object or cannot be printed.
std::string APIServer::protokollText(const nlohmann::json& body, int status, std::string_view reason) {
    if (status != 200) {
        if (body.is_object()) {
            if (auto it = body.find("error"); it != body.end() && it->is_string()) return it->get<std::string>();
        }
        return std::string(reason);
    }
    if (!body.is_object()) return std::string(reason);
    nlohmann::json shown = nlohmann::json::object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key() == "data") continue;
        if (it->is_string() && capture::charCount(it->get_ref<const std::string&>()) > 4000)
            shown[it.key()] = capture::firstChars(it->get_ref<const std::string&>(), 4000) + " \xE2\x80\xA6";
        else
            shown[it.key()] = *it;
    }
    // The cut at 4000 characters reaches top-level strings alone. The second cut bounds the whole,
    // which nested lists or several long strings, six of 4000 for instance, can still take past
    // 20,000.
    auto text = capture::prettyJSON(shown);
    if (!text) return std::string(reason);
    if (capture::charCount(*text) > 20'000) return capture::firstChars(*text, 20'000) + " \xE2\x80\xA6";
    return *text;
}

namespace {

// What the leaving of a request's reader is told to: whether its answer is still to go out,
// and what marks its row.
struct Leaving {
    // Asked at the moment the reader leaves: a connection that closes after its answer has ended
    // normally, and its row must not be marked.
    std::function<bool()> unanswered;
    std::function<void()> markRow;
};

// The stop of every request whose reader is watched, by connection, for the program's end;
// the server that took the request stops it.
struct Watched {
    // Compared as an address and not followed, so an entry does no harm by its pointer alone;
    // forgetWatchedRequests removes a server's entries.
    const APIServer* owner = nullptr;
    // Weak, so that being watched does not keep a closed connection alive.
    std::weak_ptr<APIServer::Connection> connection;
    std::stop_source stop;
};
Guarded<std::uint64_t, Watched>& watchedRequests() {
    static auto* store = new Guarded<std::uint64_t, Watched>;
    return *store;
}
// Living servers that stopped for the quit.
std::atomic<int> quittingServers{0};

void watchLeaving(const APIServer::ConnectionPtr& connection, std::stop_source stop,
                  std::shared_ptr<const Leaving> leaving);

// Registers the request before it looks at isQuitting, while stopForQuit sets its flag before it
// reads the map. Whichever thread comes first, at least one of them stops the request; with either
// pair swapped, one begun at that moment could run on.
void startWatching(const APIServer& owner, const APIServer::ConnectionPtr& connection, std::stop_source stop,
                   std::shared_ptr<const Leaving> leaving) {
    {
        auto& store = watchedRequests();
        std::lock_guard lock(store.mutex);
        // answerLeaves removes the requests that were answered. Those whose connection vanished
        // without an answer are swept here, which keeps the map from growing with them.
        std::erase_if(store.map, [](const auto& item) { return item.second.connection.expired(); });
        store.map[connection->identity()] = Watched{&owner, connection, stop};
    }
    // Begun while its server ends: stopped at once, as the others were.
    if (owner.isQuitting()) stop.request_stop();
    watchLeaving(connection, std::move(stop), std::move(leaving));
}

void watchLeaving(const APIServer::ConnectionPtr& connection, std::stop_source stop,
                  std::shared_ptr<const Leaving> leaving) {
    // The whole request is in, so whatever comes now is the reader leaving: its end (or a
    // broken connection) stops the answer nobody waits for any more.
    std::weak_ptr<APIServer::Connection> weak = connection;
    // The callback belongs to the connection's own pending read, so a strong pointer in it could
    // keep the connection alive through itself. The identity is copied because the connection may
    // be gone when the callback runs.
    connection->receive(4096, [weak, stop, leaving = std::move(leaving), identity = connection->identity()](
                                  platform::net::Bytes, bool ended, std::optional<std::string> error) mutable {
        if (ended || error) {
            // Before the answer went out and not stopped by the user.
            if (!stop.stop_requested() && leaving->unanswered()) {
                // Noted before the stop is requested: the stopped work can answer from another
                // thread at once, and answeredAsLeft looks for this mark.
                capture::noteReaderGone(identity);
                leaving->markRow();
            }
            // Needs no test for an earlier stop, since a second request on the same stop state has
            // no effect.
            stop.request_stop();
            return;
        }
        // One receive reports one event, so after stray bytes the read has to be set up again or a
        // later leaving would go unnoticed. A request already stopped is not watched further.
        if (auto still = weak.lock(); still && !stop.stop_requested()) watchLeaving(still, stop, std::move(leaving));
    });
}

}  // namespace

APIServer::Logging APIServer::protokolliere(const ConnectionPtr& connection, const std::string& endpoint,
                                            const std::string& question, const Headers& headers,
                                            const std::optional<std::string>& projectId,
                                            const std::optional<std::string>& projectReference,
                                            const std::optional<Anhang>& anhang) {
    // Client and raw text are read now, on the caller's thread: by the time the pool runs the
    // work, the capture may be forgotten and the connection closed.
    std::optional<std::string> client = clientKennung(headers, *connection);
    std::optional<std::string> raw = rohText(*connection);
    auto job = std::make_shared<Protokollauftrag>();
    std::stop_source stop = job->stop;
    // A copying lambda captures just what its body names, so the line in the work that mentions
    // this pointer is what keeps it held. Without that line the count would end with this method
    // instead of with the row's making.
    auto counted = std::make_shared<capture::Counted>();
    auto work = [=]() -> std::optional<APIRequestLog::Entry> {
        (void)counted;
        // A given id wins over a reference. A reference that is blank or fails to resolve does not
        // lose the row: it is filed under the id for all stores.
        std::optional<std::string> store = projectId;
        if (!store && projectReference) {
            std::string reference = trimmedWhitespace(*projectReference);
            if (!reference.empty()) {
                try {
                    store = resolveProject(reference);
                } catch (const std::exception&) {
                }
            }
        }
        const std::string storeId = store.value_or(std::string(RAGEngine::allProjectsID));
        // A store that is not recorded yields an empty result, which finishRow and the reader's
        // mark pass over.
        if (!APIRequestLog::isRecorded(storeId)) return std::nullopt;
        auto entry = APIRequestLog::makeEntry(storeId, endpoint, std::nullopt, client, question, std::nullopt);
        // Registered before the row is written as open, so whoever sees the row and stops it by
        // its id finds the source.
        registerStop(entry.id, stop);
        entry.opened = APIRequestLog::schreibeOffen(entry);
        if (raw) APIRequestLog::rohSpeichern(*raw, entry.id, entry.projectId);
        if (anhang)
            APIRequestLog::anhangSpeichern(anhang->data, entry.id, entry.projectId, anhang->dateiname,
                                           anhang->mimeType);
        return entry;
    };
    // Shared because several sides wait for the same row: the caller through Logging, the mark of
    // a leaving reader, and finishRow.
    job->eintrag = submit(ThreadPool::shared(), std::move(work)).share();
    Logging registered{job->eintrag, stop.get_token()};
    {
        auto& store = protokollauftraege();
        std::lock_guard lock(store.mutex);
        store.map[connection->identity()] = job;
    }
    // Every answer of a logged route is one nobody waits for once its reader has gone: a model
    // still answering for a client that gave up would hold the model for nobody.
    auto leaving = std::make_shared<Leaving>();
    // Weak, so the watch does not keep a finished job alive. An expired pointer locks to null,
    // which equals no stored job, and so reads as answered.
    const std::weak_ptr<Protokollauftrag> weakJob = job;
    const std::uint64_t identity = connection->identity();
    // The job is taken from its connection when the answer goes out.
    leaving->unanswered = [weakJob, identity] {
        auto& store = protokollauftraege();
        std::lock_guard lock(store.mutex);
        auto it = store.map.find(identity);
        return it != store.map.end() && it->second == weakJob.lock();
    };
    leaving->markRow = [entry = job->eintrag] {
        // The row is made on the pool; the mark waits for it there, never on the network.
        ThreadPool::shared().post([entry] {
            try {
                if (auto made = entry.get()) APIRequestLog::readerLeft(made->id);
            } catch (const std::exception&) {
            }
        });
    };
    // Comes after the job is in the map: a reader who left before that would be taken for one
    // already answered, and the row would stay unmarked.
    startWatching(*this, connection, stop, std::move(leaving));
    return registered;
}

// Adds to the pending job and does nothing once takeJob has removed it, so details must be handed
// in before the answer is sent. A missing value leaves an earlier one in place.
void APIServer::protokollErgaenzung(const Connection& connection, const std::optional<std::string>& kopfzeile,
                                    const std::optional<std::string>& prompt) {
    auto& store = protokollauftraege();
    std::lock_guard lock(store.mutex);
    auto it = store.map.find(connection.identity());
    if (it == store.map.end()) return;
    if (kopfzeile) it->second->kopfzeile = kopfzeile;
    if (prompt) it->second->prompt = prompt;
}

void APIServer::protokollErgaenzung(const Connection& connection,
                                    const std::optional<std::pair<std::int64_t, std::int64_t>>& tokens) {
    // No counts leave earlier ones standing, while new counts replace them and are not added up.
    if (!tokens) return;
    auto& store = protokollauftraege();
    std::lock_guard lock(store.mutex);
    auto it = store.map.find(connection.identity());
    if (it == store.map.end()) return;
    it->second->tokensIn = tokens->first;
    it->second->tokensOut = tokens->second;
}

// Builds one line such as "Document type: Invoice · predefined extraction prompt" and passes it to
// the overload above, which takes the lock. A system text is put before the prompt with a blank
// line between them.
void APIServer::protokollErgaenzung(const Connection& connection, const DocumentExtractor::Protokoll& protokoll) {
    std::string head = protokoll.dokumenttyp ? "Document type: " + *protokoll.dokumenttyp : "Form (no document type)";
    std::string label;
    std::optional<std::string> prompt;
    if (protokoll.prompt) {
        label = protokoll.vordefiniert ? "predefined extraction prompt" : "general prompt (no document type)";
        prompt = protokoll.system ? *protokoll.system + "\n\n" + *protokoll.prompt : *protokoll.prompt;
    } else {
        label = "no extraction prompt \xE2\x80\x93 naming only";
    }
    protokollErgaenzung(connection, head + " \xC2\xB7 " + label, prompt);
}

// Without an entry the reader is still watched, so leaving stops the work; there is just no row to
// link or mark.
std::stop_token APIServer::rohAblegen(const std::optional<APIRequestLog::Entry>& entry,
                                      const ConnectionPtr& connection) {
    std::stop_source stop;
    // Has to run before the watch starts, because stopWhenClosed asks whether this same source is
    // registered, and it is eintragAblegen that registers it.
    if (entry) eintragAblegen(*entry, *connection, stop);
    stopWhenClosed(connection, stop, entry ? std::optional(entry->id) : std::nullopt);
    return stop.get_token();
}

void APIServer::eintragAblegen(const APIRequestLog::Entry& entry, const Connection& connection,
                               const std::stop_source& stop) {
    {
        auto& store = laufendeEintraege();
        std::lock_guard lock(store.mutex);
        if (store.map.size() >= captureBound) store.map.clear();
        store.map[entry.id] = {connection.identity(), entry.projectId};
    }
    registerStop(entry.id, stop);
    // The capture may already be forgotten or cleared at the bound. The entry then goes on without
    // its raw text, and the debug log says so.
    if (auto raw = rohText(connection))
        APIRequestLog::rohSpeichern(*raw, entry.id, entry.projectId);
    else
        APIRequestLog::environment().debugLog->append(
            "API-LOG", "raw request for " + entry.id + " (" + entry.endpoint + ") already gone");
}

// Without an entry id there is nothing to tell an answered request from an open one, so a leaving
// then counts as before the answer.
void APIServer::stopWhenClosed(const ConnectionPtr& connection, std::stop_source stop,
                               std::optional<std::string> entryId) {
    auto leaving = std::make_shared<Leaving>();
    // An entry's answer is still to go out while its stop is registered.
    leaving->unanswered = [entryId, stop] { return !entryId || stopRegistered(*entryId, stop); };
    leaving->markRow = [entryId] {
        if (entryId) APIRequestLog::readerLeft(*entryId);
    };
    startWatching(*this, connection, std::move(stop), std::move(leaving));
}

std::optional<std::string> APIServer::rohText(const Connection& connection) {
    auto& store = rohAnfragen();
    std::lock_guard lock(store.mutex);
    auto it = store.map.find(connection.identity());
    if (it == store.map.end()) return std::nullopt;
    return it->second.text;
}

void APIServer::rohVergessen(const Connection& connection) {
    rohVergessen(connection.identity());
}

void APIServer::rohVergessen(std::uint64_t connectionIdentity) {
    auto& store = rohAnfragen();
    std::lock_guard lock(store.mutex);
    store.map.erase(connectionIdentity);
}

std::set<std::string> APIServer::openEntries() {
    auto& s = stopSources();
    std::lock_guard lock(s.mutex);
    std::set<std::string> ids;
    for (const auto& [id, stop] : s.map) ids.insert(id);
    return ids;
}

void APIServer::stopForQuit() {
    // The exchange lets a server be counted once however often it is told to stop;
    // forgetWatchedRequests uses the same trick to take back no more than was counted.
    if (!quitting_.exchange(true)) ++quittingServers;
    std::vector<std::stop_source> stops;
    {
        auto& store = watchedRequests();
        std::lock_guard lock(store.mutex);
        for (const auto& [identity, watched] : store.map)
            if (watched.owner == this && !watched.connection.expired()) stops.push_back(watched.stop);
    }
    // request_stop runs the registered stop callbacks on this very thread. Under the store's mutex
    // one that came back to this store would block forever, so the sources are copied out first.
    for (auto& stop : stops) stop.request_stop();
}

bool APIServer::aServerIsQuitting() {
    return quittingServers.load() > 0;
}

// Connections already gone can stay in the map until the next sweep, so they are left out of the
// count here.
int APIServer::requestsAtWork() const {
    auto& store = watchedRequests();
    std::lock_guard lock(store.mutex);
    return static_cast<int>(std::count_if(store.map.begin(), store.map.end(), [this](const auto& item) {
        return item.second.owner == this && !item.second.connection.expired();
    }));
}

void APIServer::forgetWatchedRequests() {
    {
        // A later server made at the same address must not take these for its own.
        auto& store = watchedRequests();
        std::lock_guard lock(store.mutex);
        std::erase_if(store.map, [this](const auto& item) { return item.second.owner == this; });
    }
    if (quitting_.exchange(false)) --quittingServers;
}

// Takes the request out of requestsAtWork and out of reach of stopForQuit. The pending read on the
// connection is not touched by this.
void APIServer::answerLeaves(const Connection& connection) {
    auto& store = watchedRequests();
    std::lock_guard lock(store.mutex);
    store.map.erase(connection.identity());
}

void APIServer::anfrageAbbrechen(const std::string& entryId) {
    // A copy shares the stop state of the registered source, so stopping it after the lock is
    // released still reaches the request.
    std::optional<std::stop_source> stop;
    {
        auto& s = stopSources();
        std::lock_guard lock(s.mutex);
        if (auto it = s.map.find(entryId); it != s.map.end()) stop = it->second;
    }
    if (stop) stop->request_stop();
    LogManager::shared().log("API request " + capture::firstChars(entryId, 8) + " stopped by the user.",
                             LogLevel::warning);
    // Posted as bookkeeping, so the caller does not wait for the row to be marked.
    capture::postBookkeeping([entryId] { APIRequestLog::markiereAbgebrochen(entryId); });
}

// ---- Used by the answers (APIServerResponses.cpp) ----

namespace capture {

// Looks up and removes the job under one lock, so of two answers on a connection only the first
// gets it. From then on the reader's leaving no longer counts as before the answer.
std::optional<FinishingJob> takeJob(const APIServer::Connection& connection) {
    std::shared_ptr<APIServer::Protokollauftrag> job;
    FinishingJob out;
    {
        auto& store = protokollauftraege();
        std::lock_guard lock(store.mutex);
        auto it = store.map.find(connection.identity());
        if (it == store.map.end()) return std::nullopt;
        job = std::move(it->second);
        store.map.erase(it);
        // protokollErgaenzung writes these fields under the same mutex, so they are copied before
        // it is released.
        out.eintrag = job->eintrag;
        out.kopfzeile = job->kopfzeile;
        out.prompt = job->prompt;
        out.tokensIn = job->tokensIn;
        out.tokensOut = job->tokensOut;
    }
    return out;
}

void noteReaderGone(std::uint64_t connectionIdentity) {
    auto& store = connectionsLeft();
    std::lock_guard lock(store.mutex);
    if (store.map.size() >= APIServer::captureBound) store.map.clear();
    store.map[connectionIdentity] = true;
}

// Reads the mark and removes it in one step. readerGone leaves it in place, so after
// answeredAsLeft has asked, the mark is still there when sendJSON is called.
bool takeReaderGone(const APIServer::Connection& connection) {
    auto& store = connectionsLeft();
    std::lock_guard lock(store.mutex);
    return store.map.erase(connection.identity()) > 0;
}

bool readerGone(const APIServer::Connection& connection) {
    auto& store = connectionsLeft();
    std::lock_guard lock(store.mutex);
    return store.map.count(connection.identity()) > 0;
}

// True means the failure has been sent, so the caller must return without another answer.
bool answeredAsLeft(const APIServer::ConnectionPtr& connection) {
    if (!readerGone(*connection)) return false;
    // The failure a stopped model call answers with: recorded and logged as the leaving.
    APIServer::sendJSON(connection, 500, "Internal Server Error",
                        {{"error", std::string(APIRequestLog::readerLeftText)}});
    return true;
}

// False means the reader had left and the failure went out in place of the answer; either way the
// request has been answered on return.
bool answerUnlessLeft(const APIServer::ConnectionPtr& connection, const nlohmann::json& answer) {
    if (answeredAsLeft(connection)) return false;
    APIServer::sendJSON(connection, 200, "OK", answer);
    return true;
}

std::optional<RunningEntry> takeRunningEntry(const APIServer::Connection& connection) {
    std::optional<RunningEntry> found;
    {
        auto& store = laufendeEintraege();
        std::lock_guard lock(store.mutex);
        // The map is keyed by entry id, so the connection has to be searched for. The loop must
        // end after the erase, which invalidates the iterator.
        for (auto it = store.map.begin(); it != store.map.end(); ++it) {
            if (it->second.connection != connection.identity()) continue;
            found = RunningEntry{it->first, it->second.projectId};
            store.map.erase(it);
            break;
        }
    }
    // Done after the first lock is released, as two stores are not locked together. Once the stop
    // is dropped, a connection that closes is not marked as a reader who left early.
    if (found) dropStop(found->id);
    return found;
}

void finishRow(const FinishingJob& job, std::optional<std::string> rawAnswer, int status, std::string answerText) {
    std::optional<APIRequestLog::Entry> entry;
    try {
        // Blocks until the pool job has made the row and throws again what that job threw. With no
        // row made there is nothing to finish, and the method returns quietly.
        entry = job.eintrag.get();
    } catch (const std::exception&) {
        return;
    }
    if (!entry) return;
    // Dropped before the row is finished, so the request stops counting as open and a late stop
    // finds no source.
    dropStop(entry->id);
    if (rawAnswer) APIRequestLog::rohAntwortSpeichern(*rawAnswer, entry->id, entry->projectId);
    if (job.prompt) entry->system = job.prompt;
    APIRequestLog::finish(entry, status, answerText, job.tokensIn, job.tokensOut);
}

// Looks without removing, and returns nothing once the capture was forgotten or cleared at the
// bound.
std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> capturedEndpoint(
    const APIServer::Connection& connection) {
    auto& store = rohAnfragen();
    std::lock_guard lock(store.mutex);
    auto it = store.map.find(connection.identity());
    if (it == store.map.end()) return std::nullopt;
    return std::make_pair(it->second.endpunkt, it->second.start);
}

}  // namespace capture
}  // namespace kelvane
