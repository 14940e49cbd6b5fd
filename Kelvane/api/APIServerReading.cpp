// Reading one request per connection: the concurrency limit, the read deadline, the
// size limit, the head terminator and the Content-Length rules. Everything here runs
// on the server's queue.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/HTTPText.h"

#include <algorithm>
#include <limits>

namespace kelvane {

// One exists per connection being read. Held only by the pending receive; when it goes
// (request handed over, connection failed) the count of connections being read drops
// and the read deadline goes with it.
struct APIServer::RequestSlot {
    std::weak_ptr<APIServer> server;
    std::unique_ptr<platform::net::Timer> deadline;
    std::size_t scanned = 0;  // bytes already searched for the end of the head

    ~RequestSlot() {
        deadline.reset();
        if (auto s = server.lock()) --s->openRequests_;
    }
};

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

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
    if (openRequests_ > maximumOpenRequests - 1) {
        sendJSON(connection, 503, "Service Unavailable",
                 {{"error", "Too many requests at once. Please try again in a moment."}});
        return;
    }
    ++openRequests_;
    auto slot = std::make_shared<RequestSlot>();
    slot->server = weak_from_this();
    std::weak_ptr<RequestSlot> weakSlot = slot;
    slot->deadline = std::make_unique<platform::net::Timer>(*queue_, readTimeout_, [weakSlot, connection] {
        if (weakSlot.lock()) connection->cancel();
    });
    receiveRequest(std::move(connection), Data(), std::move(slot));
}

void APIServer::receiveRequest(ConnectionPtr connection, Data buffer, std::shared_ptr<RequestSlot> slot) {
    std::weak_ptr<APIServer> weak = weak_from_this();
    auto received = [weak, connection, buffer = std::move(buffer), slot = std::move(slot)](
                        platform::net::Bytes bytes, bool complete, std::optional<std::string> error) mutable {
        auto server = weak.lock();
        if (!server) {
            connection->cancel();
            return;
        }
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        if (error) {
            connection->cancel();
            return;
        }
        if (buffer.size() > maximumRequestBytes) {
            sendJSON(connection, 413, "Payload Too Large", {{"error", "Request too large (max. 100 MB)."}});
            return;
        }
        // Searching on from just before the new bytes finds the same first terminator
        // as searching from the start, without rescanning a long buffer on every receive.
        std::size_t from = slot->scanned >= 3 ? slot->scanned - 3 : 0;
        auto it = std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(), headEnd.begin(),
                              headEnd.end(), [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        if (it == buffer.end()) {
            slot->scanned = buffer.size();
            if (complete) {
                sendJSON(connection, 400, "Bad Request", {{"error", "Incomplete request."}});
            } else {
                server->receiveRequest(connection, std::move(buffer), std::move(slot));
            }
            return;
        }
        auto headLength = static_cast<std::size_t>(it - buffer.begin());
        std::string head = http::utf8Lossy(std::string_view(reinterpret_cast<const char*>(buffer.data()), headLength));
        if (hasTransferEncoding(head)) {
            sendJSON(
                connection, 501, "Not Implemented",
                {{"error", "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length."}});
            return;
        }
        auto declared = contentLength(head);
        if (declared.kind == ContentLength::Kind::invalid) {
            sendJSON(connection, 400, "Bad Request", {{"error", "Invalid Content-Length."}});
            return;
        }
        if (declared.kind == ContentLength::Kind::length && declared.value > maximumRequestBytes) {
            sendJSON(connection, 413, "Payload Too Large", {{"error", "Request too large (max. 100 MB)."}});
            return;
        }
        std::size_t length = declared.kind == ContentLength::Kind::length ? declared.value : 0;
        std::size_t bodyStart = headLength + headEnd.size();
        if (buffer.size() - bodyStart < length) {
            if (complete) {
                sendJSON(connection, 400, "Bad Request", {{"error", "Incomplete request."}});
            } else {
                server->receiveRequest(connection, std::move(buffer), std::move(slot));
            }
            return;
        }
        Data body(buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                  buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart + length));
        Data().swap(buffer);
        server->handleRequest(std::move(head), std::move(body), connection);
    };
    connection->receive(receiveChunkBytes, std::move(received));
}

}  // namespace kelvane
