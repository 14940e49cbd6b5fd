// The two ways an answer leaves the server. Both write one complete HTTP/1.1 response
// in one send and then close: one request per connection. Both write the answer's line
// into the activity log, forget the kept raw request and hand a recorded request's row
// to a finishing task before the bytes go out; nothing here waits for the database.
// The answer to a HEAD request keeps its status and headers and leaves the body bytes out.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <unordered_set>

namespace kelvane {
namespace {

// Connections whose request was HEAD, by identity (unique in the process). An entry
// goes with the answer.
struct HeadRequests {
    std::mutex mutex;
    std::unordered_set<std::uint64_t> identities;
    std::atomic<std::size_t> count{0};  // most answers need not take the lock

    static HeadRequests& shared() {
        static auto* instance = new HeadRequests;
        return *instance;
    }
    bool take(const APIServer::Connection& connection) {
        if (count.load() == 0) return false;
        std::lock_guard lock(mutex);
        if (identities.erase(connection.identity()) == 0) return false;
        --count;
        return true;
    }
};

std::atomic<int> goingOut{0};

void sendAndClose(const APIServer::ConnectionPtr& connection, Data bytes, std::size_t bodyBytes, std::string endpoint) {
    if (HeadRequests::shared().take(*connection)) bytes.resize(bytes.size() - bodyBytes);
    APIServer::answerLeaves(*connection);
    ++goingOut;
    connection->send(std::move(bytes), [connection, endpoint = std::move(endpoint)](std::optional<std::string> error) {
        --goingOut;
        if (error) APIServer::logNotSent(endpoint, *error);
        connection->finish();
    });
}

void appendText(Data& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

namespace {

// The status line and headers of a response whose body has `bodySize` bytes.
Data responseHead(int status, std::string_view reason, std::string_view contentTypeLine,
                  const APIServer::ExtraHeaders& extraHeaders, std::size_t bodySize) {
    Data out;
    appendText(out, "HTTP/1.1 " + std::to_string(status) + " ");
    appendText(out, reason);
    appendText(out, "\r\nContent-Type: ");
    appendText(out, contentTypeLine);
    appendText(out, "\r\n");
    appendText(out, APIServer::everyReplyHeaderLines());
    for (const auto& [name, value] : extraHeaders) {
        appendText(out, name);
        appendText(out, ": ");
        appendText(out, value);
        appendText(out, "\r\n");
    }
    appendText(out, "Content-Length: " + std::to_string(bodySize) + "\r\nConnection: close\r\n\r\n");
    return out;
}

}  // namespace

int APIServer::answersGoingOut() {
    return goingOut.load();
}

Data APIServer::responseBytes(int status, std::string_view reason, std::string_view contentTypeLine,
                              const ExtraHeaders& extraHeaders, const Data& body) {
    Data out = responseHead(status, reason, contentTypeLine, extraHeaders, body.size());
    out.reserve(out.size() + body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void APIServer::sendJSON(const ConnectionPtr& connection, int status, std::string_view reason,
                         const nlohmann::json& body, const ExtraHeaders& extraHeaders) {
    // Text that is not UTF-8 (a file name from disk) goes out with replacement characters:
    // one such name must not cost the whole answer.
    std::string payload;
    try {
        payload = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& error) {
        status = 500;
        reason = "Internal Server Error";
        payload = nlohmann::json{{"error", std::string("The answer could not be written: ") + error.what()}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // The raw answer text (parsed and pretty-printed again) only for a request that is recorded.
    if (auto job = capture::takeJob(*connection)) {
        std::string raw = rohAntwortText(status, reason, payload);
        std::string answer = protokollText(body, status, reason);
        if (job->kopfzeile && status == 200) answer = *job->kopfzeile + "\n\n" + answer;
        capture::postBookkeeping([job = std::move(*job), raw = std::move(raw), status, answer = std::move(answer)] {
            capture::finishRow(job, raw, status, answer);
        });
    } else if (auto running = capture::takeRunningEntry(*connection)) {
        APIRequestLog::rohAntwortSpeichern(rohAntwortText(status, reason, payload), running->id, running->projectId);
    }
    std::optional<std::string> message;
    if (body.is_object()) {
        if (auto it = body.find("error"); it != body.end()) {
            if (it->is_string()) {
                message = it->get<std::string>();
            } else if (it->is_object()) {
                if (auto m = it->find("message"); m != it->end() && m->is_string()) message = m->get<std::string>();
            }
        }
    }
    std::string endpoint = antwortInsLog(*connection, status, payload.size(), message);
    rohVergessen(*connection);
    Data bytes(payload.begin(), payload.end());
    sendAndClose(connection, responseBytes(status, reason, "application/json; charset=utf-8", extraHeaders, bytes),
                 bytes.size(), std::move(endpoint));
}

void APIServer::sendJSONText(const ConnectionPtr& connection, int status, std::string_view reason, Data body) {
    if (auto job = capture::takeJob(*connection)) {
        const std::string payload(body.begin(), body.end());
        const auto parsed = CoreJSON::readOutside(payload);
        std::string answer = protokollText(parsed, status, reason);
        if (job->kopfzeile && status == 200) answer = *job->kopfzeile + "\n\n" + answer;
        capture::postBookkeeping([job = std::move(*job), raw = rohAntwortText(status, reason, payload), status,
                                  answer = std::move(answer)] { capture::finishRow(job, raw, status, answer); });
    } else if (auto running = capture::takeRunningEntry(*connection)) {
        APIRequestLog::rohAntwortSpeichern(rohAntwortText(status, reason, std::string(body.begin(), body.end())),
                                           running->id, running->projectId);
    }
    std::string endpoint = antwortInsLog(*connection, status, body.size(), std::nullopt);
    rohVergessen(*connection);
    // In the body's own buffer: a large answer is not copied into a second one.
    const std::size_t bodyBytes = body.size();
    const Data head = responseHead(status, reason, "application/json; charset=utf-8", {}, bodyBytes);
    body.insert(body.begin(), head.begin(), head.end());
    sendAndClose(connection, std::move(body), bodyBytes, std::move(endpoint));
}

void APIServer::sendRaw(const ConnectionPtr& connection, int status, std::string_view reason,
                        std::string_view contentType, const Data& body, const ExtraHeaders& extraHeaders) {
    if (auto job = capture::takeJob(*connection)) {
        std::string answer = std::to_string(status) + " " + std::string(reason) + " \xC2\xB7 " +
                             std::string(contentType) + " \xC2\xB7 " + std::to_string(body.size()) + " Bytes";
        job->prompt.reset();
        job->tokensIn.reset();
        job->tokensOut.reset();
        capture::postBookkeeping([job = std::move(*job), status, answer = std::move(answer)] {
            capture::finishRow(job, std::nullopt, status, answer);
        });
    }
    std::string endpoint = antwortInsLog(*connection, status, body.size(), std::string(reason));
    rohVergessen(*connection);
    sendAndClose(connection, responseBytes(status, reason, contentType, extraHeaders, body), body.size(),
                 std::move(endpoint));
}

namespace {

// The bytes of one send while a file goes out.
constexpr std::size_t filePieceBytes = 1'048'576;

struct FileSending {
    APIServer::ConnectionPtr connection;
    platform::OpenedFile file;
    std::uint64_t sent = 0;
    std::string endpoint;
};

void sendNextPiece(const std::shared_ptr<FileSending>& sending) {
    const std::uint64_t left = sending->file.size() - sending->sent;
    if (left == 0) {
        sending->connection->finish();
        return;
    }
    Data piece(static_cast<std::size_t>(std::min<std::uint64_t>(left, filePieceBytes)));
    const auto n = sending->file.readAt(sending->sent, reinterpret_cast<char*>(piece.data()), piece.size());
    if (!n || *n == 0) {
        // Shorter than its length said, or unreadable now: cut, so it is not taken as whole.
        APIServer::logLimited("API: a file being sent could not be read to its end; the answer was cut off.",
                              LogLevel::error);
        sending->connection->cancel();
        return;
    }
    piece.resize(*n);
    sending->sent += *n;
    sending->connection->send(std::move(piece), [sending](std::optional<std::string> error) {
        if (!error) return sendNextPiece(sending);
        APIServer::logNotSent(sending->endpoint, *error);
        sending->connection->cancel();
    });
}

}  // namespace

void APIServer::sendFile(const ConnectionPtr& connection, int status, std::string_view reason,
                         std::string_view contentType, platform::OpenedFile file, const ExtraHeaders& extraHeaders) {
    const std::uint64_t size = file.size();
    if (auto job = capture::takeJob(*connection)) {
        std::string answer = std::to_string(status) + " " + std::string(reason) + " \xC2\xB7 " +
                             std::string(contentType) + " \xC2\xB7 " + std::to_string(size) + " Bytes";
        job->prompt.reset();
        job->tokensIn.reset();
        job->tokensOut.reset();
        capture::postBookkeeping([job = std::move(*job), status, answer = std::move(answer)] {
            capture::finishRow(job, std::nullopt, status, answer);
        });
    }
    std::string endpoint = antwortInsLog(*connection, status, size, std::string(reason));
    rohVergessen(*connection);
    Data head = responseHead(status, reason, contentType, extraHeaders, static_cast<std::size_t>(size));
    answerLeaves(*connection);
    if (HeadRequests::shared().take(*connection)) {
        connection->send(std::move(head), [connection](std::optional<std::string>) { connection->finish(); });
        return;
    }
    auto sending = std::make_shared<FileSending>(FileSending{connection, std::move(file), 0, std::move(endpoint)});
    connection->send(std::move(head), [sending](std::optional<std::string> error) {
        if (!error) return sendNextPiece(sending);
        APIServer::logNotSent(sending->endpoint, *error);
        sending->connection->cancel();
    });
}

bool APIServer::sendDocumentFile(const ConnectionPtr& connection, const std::string& filename,
                                 const std::filesystem::path& path, platform::OpenedFile file) {
    if (!file.regular()) {
        // Read as the rule for outside files reads one: a pipe no program writes into is empty.
        auto bytes = platform::AtomicFile::readBytes(path, platform::AtomicFile::maximumDocumentBytes);
        if (!bytes) return false;
        const auto out = download(filename, path, *bytes);
        sendData(connection, 200, "OK", out.contentType, out.name, *bytes);
        return true;
    }
    const auto out = download(filename, path, fileStart(file, 8192));
    sendFile(connection, 200, "OK", out.contentType, std::move(file),
             {{"Content-Disposition", givenname::attachmentDisposition(out.name)}});
    return true;
}

Data APIServer::fileStart(const platform::OpenedFile& file, std::uint64_t count) {
    Data head(static_cast<std::size_t>(std::min(file.size(), count)));
    std::size_t taken = 0;
    while (taken < head.size()) {
        const auto n = file.readAt(taken, reinterpret_cast<char*>(head.data()) + taken, head.size() - taken);
        if (!n || *n == 0) break;
        taken += *n;
    }
    head.resize(taken);
    return head;
}

void APIServer::answerWithoutBody(const Connection& connection) {
    auto& heads = HeadRequests::shared();
    std::lock_guard lock(heads.mutex);
    if (heads.identities.insert(connection.identity()).second) ++heads.count;
}

void APIServer::logNotSent(const std::string& endpoint, const std::string& error) {
    // Said after the line that named the answer, which was written as it left.
    logLimited("API \xE2\x86\x92 " + endpoint + ": the answer was not sent whole: " + error + ".", LogLevel::warning);
}

bool APIServer::readerStillThere(const Connection& connection) {
    return !capture::readerGone(connection);
}

std::string APIServer::antwortInsLog(const Connection& connection, int status, std::uint64_t bytes,
                                     std::optional<std::string> meldung) {
    // Without a kept raw request for the connection there is no start time and no
    // endpoint to name.
    std::string duration = "\xE2\x80\x93";
    std::string endpoint = "?";
    if (auto captured = capture::capturedEndpoint(connection)) {
        endpoint = captured->first;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - captured->second).count();
        char text[32];
        // Not printf: the decimal point must not follow the locale.
        auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
        duration = (error == std::errc() ? std::string(text, end) : std::string("0.0")) + " s";
    }
    // A failure that met a client already gone is its leaving, no fault of the server; any
    // other answer to it is one nobody receives.
    const bool readerGone = capture::takeReaderGone(connection);
    if (readerGone && APIRequestLog::isLeavingsFailure(status)) {
        status = static_cast<int>(APIRequestLog::stoppedStatus);
        meldung = std::string(APIRequestLog::readerLeftText);
    }
    const bool notSent = readerGone && status != static_cast<int>(APIRequestLog::stoppedStatus);
    std::string line = "API \xE2\x86\x92 " + endpoint + " HTTP " + std::to_string(status) +
                       (notSent ? " not sent" : "") + " \xC2\xB7 " + duration + " \xC2\xB7 " + fileSizeText(bytes);
    if (notSent)
        line += ": " + std::string(APIRequestLog::readerLeftText);
    else if (meldung && !meldung->empty() && status >= 400)
        line += ": " + *meldung;
    LogLevel level = status > 499 ? LogLevel::error : status > 399 || notSent ? LogLevel::warning : LogLevel::success;
    logLimited(line, level);
    return endpoint;
}

}  // namespace kelvane
