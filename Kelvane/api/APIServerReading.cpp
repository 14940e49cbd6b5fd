// Reading one request per connection: the places of requests in flight, the read
// deadlines, the size limits, the head terminator and the Content-Length rules.
// Acceptance and the deadlines run on the server's queue; the bytes of each connection
// are read, its head judged and its request dispatched up to its handler on the
// connection's own I/O thread. A connection takes a place only once its head is whole and
// let in, so clients that never finish a head cannot turn others away; they only lose
// their connection when the head deadline passes.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/system/SystemInfo.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace kelvane {

// One exists per connection being read. Held by the pending receive (or the password
// check) only; when it goes (request handed over, connection failed) its place, if it took
// one, is given back, and the deadline goes on the queue.
struct APIServer::RequestSlot {
    std::weak_ptr<APIServer> server;
    std::unique_ptr<platform::net::Timer> deadline;  // queue only
    RequestReader reader;                            // the connection's I/O thread only
    ParsedRequest request;                           // from the head on
    std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now();
    std::atomic<bool> headDone{false};
    std::atomic<std::int64_t> lastProgress{0};  // steady clock, of the last body bytes
    bool counted = false;
    bool questionPage = false;  // its place is one of the question page's share
    bool unchecked = false;     // and one of those its head did not settle
    bool settled = false;       // answered or handed on: the capture of its head is the answer's to drop
    std::string addressPlace;   // the address whose open-store place it holds, if any
    std::uint64_t identity = 0;

    void progressed() { lastProgress = std::chrono::steady_clock::now().time_since_epoch().count(); }
    //! Goes on reading a head let in, its body kept or only counted; a client that waits to
    //! be told (Expect: 100-continue) is told first.
    static void admitBody(APIServer& server, ConnectionPtr connection, std::shared_ptr<RequestSlot> slot,
                          bool keepBody);
    //! Goes on with a head whose key's verdict is known: refused, counted or read.
    static void keyed(APIServer& server, ConnectionPtr connection, std::shared_ptr<RequestSlot> slot, bool accepted);

    ~RequestSlot() {
        // Cut off after its head (deadline, receive error): no answer will drop the capture.
        if (headDone && !settled) rohVergessen(identity);
        auto s = server.lock();
        if (!s) return;
        if (counted) --s->openRequests_;
        if (questionPage) --s->questionPageRequests_;
        if (unchecked) --s->uncheckedQuestionPageRequests_;
        if (!addressPlace.empty()) s->giveAddressPlace(addressPlace);
        s->queue_->dispatch(
            [deadline = std::shared_ptr<platform::net::Timer>(std::move(deadline))]() mutable { deadline.reset(); });
    }
};

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

// Keys that did not fit the copies wait here, on a thread of their own, for the keys to be
// read again: the misses queued before one read are all answered after it, and no I/O thread
// waits meanwhile. Past the bound a miss is refused as it is.
class KeyChecks {
public:
    static constexpr std::size_t bound = 1024;
    static KeyChecks& shared() {
        static auto* instance = new KeyChecks;  // its thread runs until the process ends
        return *instance;
    }
    bool post(std::function<void()> check) {
        std::lock_guard lock(mutex_);
        if (waiting_.size() >= bound) return false;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        waiting_.push_back(std::move(check));
        wake_.notify_one();
        return true;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !waiting_.empty(); });
            auto check = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            try {
                check();
            } catch (...) {
            }
            check = nullptr;  // what it held goes before the lock is taken again
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    std::thread thread_;
};

// Header fields as the two head readers see them: name lower-cased, value untrimmed.
template <typename F>
void forEachField(std::string_view head, F visit) {
    auto lines = http::splitKeepingEmpty(head, "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        if (name.empty() || value.empty()) continue;
        visit(http::lowercased(http::trimBlanks(name)), value);
    }
}

// A head RFC 9110 and 9112 have a server refuse, with the status they name.
struct HeadFault {
    int status = 400;
    const char* reason = "Bad Request";
    std::string sentence;
};

bool isTokenCharacter(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenCharacter(c); });
}

// The request line is method SP target SP HTTP/1.x; a version of another major number is one
// this server does not speak (an HTTP/2 preface among them), CONNECT asks for a proxy.
std::optional<HeadFault> requestLineFault(std::string_view line) {
    const HeadFault malformed{400, "Bad Request",
                              "The request line must be a method, a target and HTTP/1.1, separated by single spaces."};
    const auto first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return malformed;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1 || second + 1 == line.size()) return malformed;
    if (line.find(' ', second + 1) != std::string_view::npos) return malformed;
    const std::string_view method = line.substr(0, first), version = line.substr(second + 1);
    if (!isToken(method) || line.find_first_of("\t\r") != std::string_view::npos) return malformed;
    if (!version.starts_with("HTTP/") || version.size() < 6 || version[5] < '0' || version[5] > '9') return malformed;
    const std::string_view number = version.substr(5);
    const bool majorMinor = number.size() == 3 && number[1] == '.' && number[2] >= '0' && number[2] <= '9';
    if (number[0] != '1' &&
        (majorMinor || std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return HeadFault{505, "HTTP Version Not Supported", "This server speaks HTTP/1.1 only."};
    if (!majorMinor) return malformed;
    if (method == "CONNECT")
        return HeadFault{501, "Not Implemented", "CONNECT is not supported: this server is no proxy."};
    return std::nullopt;
}

// Every field line is a token, a colon and its value: no folding over lines, no white space
// before the colon, no lone CR; and a field the server must read as one value (whose key,
// length or origin it is) comes once, since a server cannot know which of two the client meant.
std::optional<HeadFault> headFault(std::string_view head) {
    auto lines = http::splitKeepingEmpty(head, "\r\n");
    if (lines.empty()) return HeadFault{400, "Bad Request", "The request has no request line."};
    if (auto fault = requestLineFault(lines[0])) return fault;
    static const std::vector<std::pair<std::string_view, std::string_view>> single = {
        {"host", "Host"},
        {"origin", "Origin"},
        {"authorization", "Authorization"},
        {"x-api-key", "X-API-Key"},
        {"content-length", "Content-Length"}};
    std::vector<int> seen(single.size(), 0);
    auto bad = [](std::string sentence) { return HeadFault{400, "Bad Request", std::move(sentence)}; };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.starts_with(" ") || line.starts_with("\t")) return bad("Header fields must not be folded over lines.");
        if (line.find('\r') != std::string_view::npos) return bad("A header field must not hold a lone CR.");
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return bad("Every header field line must be a name, a colon and its value.");
        if (line[colon - 1] == ' ' || line[colon - 1] == '\t')
            return bad("A header field name must be followed by its colon without white space.");
        if (!isToken(line.substr(0, colon))) return bad("A header field name must not hold white space or separators.");
        const std::string name = http::lowercased(line.substr(0, colon));
        for (std::size_t k = 0; k < single.size(); ++k)
            if (name == single[k].first && ++seen[k] > 1)
                return bad("A request may carry only one " + std::string(single[k].second) + " field.");
    }
    return std::nullopt;
}

}  // namespace

bool APIServer::hasTransferEncoding(std::string_view head) {
    bool found = false;
    forEachField(head,
                 [&](const std::string& name, std::string_view) { found = found || name == "transfer-encoding"; });
    return found;
}

APIServer::ContentLength APIServer::contentLength(std::string_view head) {
    ContentLength result;
    forEachField(head, [&](const std::string& name, std::string_view rawValue) {
        if (name != "content-length" || result.kind == ContentLength::Kind::invalid) return;
        std::string_view value = http::trimBlanks(rawValue);
        std::uint64_t number = 0;
        bool valid = !value.empty();
        constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        for (char c : value) {
            if (c < '0' || c > '9' || number > (limit - static_cast<std::uint64_t>(c - '0')) / 10) {
                valid = false;
                break;
            }
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!valid || (result.kind == ContentLength::Kind::length && result.value != number)) {
            result = {ContentLength::Kind::invalid, 0};
            return;
        }
        result = {ContentLength::Kind::length, number};
    });
    return result;
}

std::optional<std::string> APIServer::fernadresse(const Connection& connection) {
    auto host = connection.remoteHost();
    if (!host) return std::nullopt;
    std::string text = host->substr(0, host->find('%'));
    if (text == "::1") text = "127.0.0.1";
    return text;
}

std::optional<std::string> APIServer::clientKennung(const Headers& headers, const Connection& connection) {
    return clientKennung(headers, connection.remoteHost());
}

std::optional<std::string> APIServer::clientKennung(const Headers& headers, std::optional<std::string> remoteHost) {
    std::optional<std::string> agent;
    if (auto it = headers.find("user-agent"); it != headers.end()) agent = std::string(http::trimBlanks(it->second));
    std::optional<std::string> address;
    if (remoteHost) {
        std::string text = remoteHost->substr(0, remoteHost->find('%'));
        if (text.starts_with("::ffff:")) text = text.substr(7);
        if (text == "::1") text = "127.0.0.1";
        if (!text.empty()) address = text;
    }
    if (agent && !agent->empty()) return address ? *agent + " \xC2\xB7 " + *address : *agent;
    return address;
}

void APIServer::accept(ConnectionPtr connection) {
    auto slot = std::make_shared<RequestSlot>();
    slot->server = weak_from_this();
    armDeadline(slot, connection, std::min(deadlines_.head, deadlines_.whole));
    receiveRequest(std::move(connection), std::move(slot));
}

bool APIServer::takePlace(bool questionPage, bool unchecked, bool admin) {
    if (unchecked) {
        int taken = uncheckedQuestionPageRequests_.load();
        do {
            if (taken >= maximumUncheckedQuestionPageRequests) return false;
        } while (!uncheckedQuestionPageRequests_.compare_exchange_weak(taken, taken + 1));
    }
    const auto giveBack = [&] {
        if (unchecked) --uncheckedQuestionPageRequests_;
    };
    if (questionPage) {
        int taken = questionPageRequests_.load();
        do {
            if (taken >= maximumQuestionPageRequests) {
                giveBack();
                return false;
            }
        } while (!questionPageRequests_.compare_exchange_weak(taken, taken + 1));
    }
    const int bound = admin ? maximumOpenRequests + reservedAdminPlaces : maximumOpenRequests;
    int taken = openRequests_.load();
    do {
        if (taken >= bound) {
            if (questionPage) --questionPageRequests_;
            giveBack();
            return false;
        }
    } while (!openRequests_.compare_exchange_weak(taken, taken + 1));
    return true;
}

// One timer per connection, on the queue. When it fires it works out the deadline that
// holds now (the head's from acceptance, else the last body bytes' and the whole
// request's) and either closes the connection or waits for the rest.
void APIServer::armDeadline(std::weak_ptr<RequestSlot> weakSlot, ConnectionPtr connection,
                            std::chrono::nanoseconds delay) {
    auto slot = weakSlot.lock();
    if (!slot) return;
    std::weak_ptr<APIServer> weakServer = weak_from_this();
    slot->deadline =
        std::make_unique<platform::net::Timer>(*queue_, *connection, delay, [weakServer, weakSlot, connection] {
            auto server = weakServer.lock();
            auto slot = weakSlot.lock();
            if (!server || !slot) return;
            using clock = std::chrono::steady_clock;
            const auto& limits = server->deadlines_;
            clock::time_point until = slot->accepted + limits.whole;
            if (!slot->headDone) {
                until = std::min(until, slot->accepted + limits.head);
            } else {
                clock::time_point last{clock::duration(slot->lastProgress.load())};
                until = std::min(until, last + limits.bodyRead);
            }
            const auto now = clock::now();
            if (now >= until) {
                connection->cancel();
                return;
            }
            server->armDeadline(weakSlot, connection, until - now);
        });
}

// The completions run on the connection's own I/O thread, not on the queue, and so does
// the dispatch of the complete request: handing every request to the one serial queue
// made a "/health" wait in turn behind all the others. The dispatcher hands a request
// to the queue only when it goes to a handler; the slot's release goes there too.
void APIServer::receiveRequest(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot) {
    std::weak_ptr<APIServer> weak = weak_from_this();
    std::size_t wanted = slot->reader.wanted();
    auto received = [weak, connection, slot = std::move(slot)](platform::net::Bytes bytes, bool complete,
                                                               std::optional<std::string> error) mutable {
        auto server = weak.lock();
        if (!server || error) {
            connection->cancel();
            return;
        }
        if (slot->headDone) slot->progressed();
        auto state = slot->reader.feed(bytes.data(), bytes.size(), complete);
        server->advance(std::move(connection), std::move(slot), state);
    };
    connection->receive(wanted, std::move(received));
}

void APIServer::advance(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot, RequestReader::State state) {
    switch (state) {
        case RequestReader::State::reading: receiveRequest(std::move(connection), std::move(slot)); return;
        case RequestReader::State::head: onHead(std::move(connection), std::move(slot)); return;
        case RequestReader::State::refused: {
            slot->settled = true;
            const auto& refusal = slot->reader.refusal();
            if (refusal.headMethod) answerWithoutBody(*connection);
            sendJSON(connection, refusal.status, refusal.reason,
                     refusal.openAI ? openAIErrorBody(refusal.status >= 500 ? "server_error" : "invalid_request_error",
                                                      std::nullopt, refusal.error)
                                    : nlohmann::json{{"error", refusal.error}});
            return;
        }
        case RequestReader::State::complete: break;
    }
    // One request per connection: a client that sent exactly one has nothing more to send.
    if (slot->reader.readExactly()) connection->expectNothingMore();
    slot->settled = true;
    ParsedRequest request = std::move(slot->request);
    request.body = slot->reader.takeBody();
    // What a large body is parsed into (JSON nested a million deep takes hundreds of MB) goes
    // back to the heap in small pieces the allocator keeps for the process: an idle server
    // would stay that large. Trimming takes a while, so not on an I/O thread.
    if (request.body.size() >= largeBodyBytes)
        request.memoryBack = std::shared_ptr<void>(
            nullptr, [](void*) { ThreadPool::shared().post([] { platform::SystemInfo::returnFreedMemory(); }); });
    dispatch(std::move(request), std::move(connection));
}

void APIServer::onHead(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot) {
    slot->progressed();
    slot->identity = connection->identity();
    slot->headDone = true;
    slot->request = parseRequest(slot->reader.head(), {});
    switch (admitHead(slot->request, slot->reader.bodyLength(), connection)) {
        case Admission::answered: slot->settled = true; return;
        case Admission::withoutBody:
            slot->settled = true;
            dispatch(std::move(slot->request), std::move(connection));
            return;
        case Admission::countBody: RequestSlot::admitBody(*this, std::move(connection), std::move(slot), false); return;
        case Admission::readBody: readBodyOf(std::move(connection), std::move(slot)); return;
        case Admission::checkKey: {
            slot->lastProgress = std::numeric_limits<std::int64_t>::max() / 2;
            std::weak_ptr<APIServer> weak = weak_from_this();
            // Taken now, not when the check's turn comes: a read begun since answers it.
            const auto arrived = std::chrono::steady_clock::now();
            auto check = [weak, held = connection, reading = slot, arrived]() mutable {
                auto server = weak.lock();
                auto connection = std::move(held);
                auto slot = std::move(reading);
                if (!server) {
                    connection->cancel();
                    return;
                }
                const std::string& path = slot->request.path;
                const bool admin = path == "/admin" || path.starts_with("/admin/");
                const bool accepted = server->keyAccepted(slot->request.headers, admin, arrived);
                RequestSlot::keyed(*server, std::move(connection), std::move(slot), accepted);
            };
            if (KeyChecks::shared().post(check)) return;
            // Too many waiting: refused as the copies tell it.
            RequestSlot::keyed(*this, std::move(connection), std::move(slot), false);
            return;
        }
        case Admission::checkWebPassword: {
            // The password's hash takes a while to work out: not on an I/O thread. While the
            // pool has it, the client is not the one who is late.
            slot->lastProgress = std::numeric_limits<std::int64_t>::max() / 2;
            std::weak_ptr<APIServer> weak = weak_from_this();
            ThreadPool::shared().post([weak, held = std::move(connection), reading = std::move(slot)]() mutable {
                auto server = weak.lock();
                // Declared after the server, so they go first: this may be the server's last
                // owner, and its queue waits for every connection to be let go.
                auto connection = std::move(held);
                auto slot = std::move(reading);
                if (!server) {
                    connection->cancel();
                    return;
                }
                const auto head = server->webPasswordCanFit(slot->request, connection);
                if (head == WebAskHead::refused) {
                    slot->settled = true;
                    return;
                }
                slot->progressed();
                server->readBodyOf(std::move(connection), std::move(slot), head == WebAskHead::unchecked,
                                   head == WebAskHead::open);
            });
            return;
        }
    }
}

void APIServer::readBodyOf(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot, bool unchecked,
                           bool perAddress) {
    const bool questionPage = slot->request.method == "POST" && slot->request.path == "/web/ask";
    if (perAddress) {
        const std::string address = fernadresse(*connection).value_or("?");
        if (!takeAddressPlace(address)) {
            slot->settled = true;
            sendJSON(connection, 503, "Service Unavailable",
                     {{"error", "Too many requests at once. Please try again in a moment."}});
            return;
        }
        slot->addressPlace = address;
    }
    // An admin request gets this far only with the admin key (it is refused on its head otherwise).
    const bool admin = slot->request.path == "/admin" || slot->request.path.starts_with("/admin/");
    if (!takePlace(questionPage, unchecked, admin)) {
        slot->settled = true;
        const std::string busy = "Too many requests at once. Please try again in a moment.";
        sendJSON(connection, 503, "Service Unavailable",
                 slot->request.path.starts_with("/v1/") ? openAIErrorBody("server_error", std::nullopt, busy)
                                                        : nlohmann::json{{"error", busy}});
        return;
    }
    slot->counted = true;
    slot->questionPage = questionPage;
    slot->unchecked = unchecked;
    RequestSlot::admitBody(*this, std::move(connection), std::move(slot), true);
}

namespace {

// An HTTP/1.1 client that sends "Expect: 100-continue" (curl does for bodies over 1 MiB) waits
// for the interim answer before its body, a second when none comes. HTTP/1.0 has no such answer.
bool waitsToBeTold(const APIServer::ParsedRequest& request, std::string_view head) {
    auto expect = request.headers.find("expect");
    if (expect == request.headers.end() || http::lowercased(expect->second) != "100-continue") return false;
    return !head.substr(0, head.find("\r\n")).ends_with(" HTTP/1.0");
}

}  // namespace

void APIServer::RequestSlot::keyed(APIServer& server, ConnectionPtr connection, std::shared_ptr<RequestSlot> slot,
                                   bool accepted) {
    slot->request.keyAccepted = accepted;
    switch (server.keyedAdmission(slot->request, slot->reader.bodyLength(), connection, accepted)) {
        case Admission::answered: slot->settled = true; return;
        case Admission::countBody:
            slot->progressed();
            admitBody(server, std::move(connection), std::move(slot), false);
            return;
        default:
            slot->progressed();
            server.readBodyOf(std::move(connection), std::move(slot));
            return;
    }
}

void APIServer::RequestSlot::admitBody(APIServer& server, ConnectionPtr connection, std::shared_ptr<RequestSlot> slot,
                                       bool keepBody) {
    auto state = slot->reader.admit(keepBody);
    if (state != RequestReader::State::reading || !waitsToBeTold(slot->request, slot->reader.head())) {
        server.advance(std::move(connection), std::move(slot), state);
        return;
    }
    // The body is read once the interim answer went out, so the final one cannot overtake it.
    constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
    std::weak_ptr<APIServer> weak = server.weak_from_this();
    auto sent = [weak, connection, slot = std::move(slot)](std::optional<std::string> error) mutable {
        auto owner = weak.lock();
        if (!owner || error) {
            connection->cancel();
            return;
        }
        owner->receiveRequest(std::move(connection), std::move(slot));
    };
    connection->send(platform::net::Bytes(goOn.begin(), goOn.end()), std::move(sent));
}

APIServer::RequestReader::State APIServer::RequestReader::refuse(int status, std::string reason, std::string error) {
    constexpr std::string_view head = "HEAD ";
    const bool headMethod = (buffer_.size() >= head.size() && std::equal(head.begin(), head.end(), buffer_.begin())) ||
                            head_.starts_with(head);
    // OpenAI clients read only their own error shape, also for a refusal before any route.
    const std::string_view start = head_.empty() ? std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                                                                    std::min<std::size_t>(buffer_.size(), 4096))
                                                 : std::string_view(head_);
    const auto space = start.find(' ');
    const bool openAI = space != std::string_view::npos && start.substr(space + 1).starts_with("/v1/");
    refusal_ = {status, std::move(reason), std::move(error), headMethod, openAI};
    Data().swap(buffer_);
    Data().swap(body_);
    return state_ = State::refused;
}

std::size_t APIServer::RequestReader::wanted() const {
    // The head never needs more than its bound; a body no more than what is missing.
    if (!headRead_) return maximumHeadBytes + headEnd.size();
    auto missing = bodyLength_ > bodyReceived_ ? bodyLength_ - bodyReceived_ : 0;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(missing, 1, receiveChunkBytes));
}

APIServer::RequestReader::State APIServer::RequestReader::feed(const std::uint8_t* bytes, std::size_t count,
                                                               bool finished) {
    if (state_ != State::reading) return state_;
    finished_ = finished_ || finished;
    if (headRead_) {
        if (keepBody_) body_.insert(body_.end(), bytes, bytes + count);
        bodyReceived_ += count;
        return readBody();
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    if (buffer_.size() > maximumRequestBytes)
        return refuse(413, "Payload Too Large", "Request too large (max. 100 MB).");
    if (readHead() != State::reading) return state_;
    if (!headRead_) {
        if (finished_) return refuse(400, "Bad Request", "Incomplete request.");
        return state_;
    }
    return state_ = State::head;
}

APIServer::RequestReader::State APIServer::RequestReader::admit(bool keepBody) {
    if (state_ != State::head) return state_;
    state_ = State::reading;
    keepBody_ = keepBody;
    bodyReceived_ = body_.size();
    if (!keepBody_) Data().swap(body_);
    // Room for the declared body at once (its length is bounded by now): growing by doubling
    // held the old buffer beside one up to twice the body while it moved.
    if (keepBody_) body_.reserve(static_cast<std::size_t>(bodyLength_));
    return readBody();
}

APIServer::RequestReader::State APIServer::RequestReader::readBody() {
    if (scanned_ + bodyReceived_ > maximumRequestBytes)
        return refuse(413, "Payload Too Large", "Request too large (max. 100 MB).");
    if (bodyReceived_ < bodyLength_) {
        if (finished_) return refuse(400, "Bad Request", "Incomplete request.");
        return state_;
    }
    exact_ = bodyReceived_ == bodyLength_;
    if (keepBody_) body_.resize(static_cast<std::size_t>(bodyLength_));  // bytes beyond the body are ignored
    return state_ = State::complete;
}

// Walks only the bytes not yet searched, matching CR LF CR LF across receives and
// counting line ends, so the head is bounded before its end arrives.
APIServer::RequestReader::State APIServer::RequestReader::readHead() {
    static constexpr const char* tooLarge = "Request header fields too large (max. 64 KB and 100 lines).";
    static constexpr const char* tooLargeReason = "Request Header Fields Too Large";
    std::size_t end = std::min(buffer_.size(), maximumHeadBytes + headEnd.size());
    std::size_t i = scanned_;
    for (; i < end && matched_ < 4; ++i) {
        std::uint8_t c = buffer_[i];
        if (c == '\r') {
            matched_ = matched_ == 2 ? 3 : 1;
        } else if (c == '\n' && (matched_ == 1 || matched_ == 3)) {
            ++matched_;
            ++lineEnds_;
            // Every line end but the last two closes one header line.
            if (matched_ == 2 && lineEnds_ - 1 > maximumHeaderLines) return refuse(431, tooLargeReason, tooLarge);
        } else if (c == '\n') {
            // Told at once: waiting for a CR LF CR LF that never comes is only silence.
            return refuse(400, "Bad Request", "Lines of the request head must end in CR LF.");
        } else {
            matched_ = 0;
        }
    }
    scanned_ = i;
    if (matched_ < 4) {
        if (scanned_ >= maximumHeadBytes + headEnd.size()) return refuse(431, tooLargeReason, tooLarge);
        return state_;
    }
    std::size_t headLength = scanned_ - headEnd.size();
    ++headReadings_;
    head_ = http::utf8Lossy(std::string_view(reinterpret_cast<const char*>(buffer_.data()), headLength));
    if (auto fault = headFault(head_)) return refuse(fault->status, fault->reason, std::move(fault->sentence));
    if (hasTransferEncoding(head_))
        return refuse(501, "Not Implemented",
                      "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length.");
    auto declared = contentLength(head_);
    if (declared.kind == ContentLength::Kind::invalid) return refuse(400, "Bad Request", "Invalid Content-Length.");
    if (declared.kind == ContentLength::Kind::length && declared.value > maximumRequestBytes)
        return refuse(413, "Payload Too Large", "Request too large (max. 100 MB).");
    bodyLength_ = declared.kind == ContentLength::Kind::length ? declared.value : 0;
    headRead_ = true;
    // What came after the head is the start of the body.
    body_.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(scanned_), buffer_.end());
    Data().swap(buffer_);
    return state_;
}

}  // namespace kelvane
