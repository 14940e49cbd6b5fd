// Internal pieces of the request capture shared by the capture and the answers: text
// measured in characters (code points), JSON as the log writes it, and the hand-over of a
// connection's bookkeeping to the answer that goes out on it.
#pragma once

#include "Kelvane/api/APIServer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::capture {

std::size_t charCount(std::string_view utf8);
std::string firstChars(std::string_view utf8, std::size_t count);
std::string lastChars(std::string_view utf8, std::size_t count);
//! A JSON object or array parsed from the bytes, or none.
std::optional<nlohmann::json> parsedContainer(const Data& bytes);
//! Indented with sorted keys, "/" not escaped; none when a text is not UTF-8.
std::optional<std::string> prettyJSON(const nlohmann::json& value);
//! Indented as prettyJSON while the indentation adds at most `limit` bytes, otherwise on one line.
std::optional<std::string> boundedJSON(const nlohmann::json& value, std::size_t limit);
//! The bytes as UTF-8; when `cut`, an incomplete sequence at the end is dropped.
std::optional<std::string_view> utf8Prefix(std::string_view bytes, bool cut);
//! Only letters, digits, "+", "/", "=", "-", "_", line feed and carriage return.
bool isBase64Like(std::string_view text);

//! A log job as the answer takes it out of the job store.
struct FinishingJob {
    APIServer::EntryTask eintrag;
    std::optional<std::string> kopfzeile;
    std::optional<std::string> prompt;
    std::optional<std::int64_t> tokensIn;
    std::optional<std::int64_t> tokensOut;
};
struct RunningEntry {
    std::string id;
    std::string projectId;
};

std::optional<FinishingJob> takeJob(const APIServer::Connection& connection);
//! The client of the connection closed it before its answer went out.
void noteReaderGone(std::uint64_t connectionIdentity);
//! Whether it did (once).
bool takeReaderGone(const APIServer::Connection& connection);
//! Whether it did, the mark kept for the answer's own line.
bool readerGone(const APIServer::Connection& connection);
//! Whether the client of `connection` has left; when it has, the request is answered as
//! stopped (recorded as the client's leaving), so a route starts no further work for it.
bool answeredAsLeft(const APIServer::ConnectionPtr& connection);
//! Answers 200 with `answer` unless the client has left (see `answeredAsLeft`): whether the
//! answer went out, so a route's own "response sent" line is written only then.
bool answerUnlessLeft(const APIServer::ConnectionPtr& connection, const nlohmann::json& answer);
//! The handler-managed entry carried by the connection, unlinked.
std::optional<RunningEntry> takeRunningEntry(const APIServer::Connection& connection);
//! Waits for the open row, stores the raw answer (when given) and finishes the row.
void finishRow(const FinishingJob& job, std::optional<std::string> rawAnswer, int status, std::string answerText);
//! Runs request-log work on the pool, counted until it has ended.
void postBookkeeping(std::function<void()> work);
//! Counts one piece of request-log work for as long as it lives.
class Counted {
public:
    Counted();
    ~Counted();
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

//! The endpoint and start of the connection's captured request.
std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> capturedEndpoint(
    const APIServer::Connection& connection);

}  // namespace kelvane::capture
