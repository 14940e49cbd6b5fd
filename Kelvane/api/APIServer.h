// The local REST API: one server object that turns the server settings into a running
// or stopped listener, reads one HTTP/1.1 request per connection within fixed limits,
// checks the access key of the request's level, routes it and answers it.
//
// Threads: the listener, the read deadlines and every handler run on the server's serial
// queue ("com.oskadel.kelvane.apiserver", on an
// IoQueue of `ioThreads` threads). Reading a connection, the dispatcher up to the
// hand-over to a handler, and writing the answer run on that connection's I/O thread,
// several connections at once: "/ping", "/health", the description and refusals wait
// for no other connection's request. Handler work runs on ThreadPool::shared().
// Settings and status belong to the main executor. The two access keys are read from
// the secret store when the settings are applied and again when the settings' change
// signal names one, never per request; they are kept in memory only.
#pragma once

#include "platform/http/AddressPolicy.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/api/APIServerOpenAI.h"
#include "Kelvane/api/BodySchemas.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/processing/ImageAnalysisResult.h"
#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/TagRule.h"
#include "platform/net/Network.h"
#include "platform/paths/AtomicFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::platform {
class PdfDocument;
}

namespace kelvane {

class ChatStore;
class KnowledgeBaseManager;
class LLMClient;
class ProjectFolderWatcher;

class APIServer : public std::enable_shared_from_this<APIServer> {
public:
    using Connection = platform::net::Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    //! Header fields with lower-case names; a later field replaces an earlier one.
    using Headers = std::map<std::string, std::string>;
    using Query = std::map<std::string, std::string>;
    using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

    //! Requests whose head is whole and whose body is being read; "/ping" and "/health"
    //! never take a place, nor does a connection that has not sent its head.
    static constexpr int maximumOpenRequests = 16;
    //! Of those, the question page's requests ("POST /web/ask", open to anyone the page is
    //! shared with) take at most this many, so slow ones cannot hold every place.
    static constexpr int maximumQuestionPageRequests = 6;
    //! Of those, the most held by requests whose store and password the head did not settle
    //! (the store named only in the body, only protected shares): guessers there keep the
    //! rest free for requests that named their store and brought its password.
    static constexpr int maximumUncheckedQuestionPageRequests = 2;
    //! Of those, the most one address holds with requests naming a store shared without a
    //! password: slow bodies from one address never hold every place.
    static constexpr int maximumOpenStoreRequestsPerAddress = 2;
    //! Beyond those, places only requests with the admin key may take: however many API-key
    //! or anonymous clients hold the others, the owner is answered.
    static constexpr int reservedAdminPlaces = 4;
    static constexpr std::size_t receiveChunkBytes = 1'048'576;
    static constexpr std::uint64_t maximumRequestBytes = 104'857'600;
    //! The head (request line and header fields) on its own: bytes before the empty line.
    static constexpr std::size_t maximumHeadBytes = 65'536;
    static constexpr std::size_t maximumHeaderLines = 100;
    static constexpr int ioThreads = 4;
    //! Spacing of the key reads a refused key causes, and the age after which an accepted
    //! key has the copies read again.
    static constexpr std::chrono::milliseconds keyRereadSpacing{100};
    static constexpr std::chrono::milliseconds keyCopiesMaximumAge{1000};
    //! How long a refused key waits for its turn to read the keys before it is refused as is
    //! (a keyring that asks its user must not hold every connection).
    static constexpr std::chrono::milliseconds keyRereadWait{2000};
    //! A question of the question page, in characters, and the request that carries it with
    //! its history, in bytes; larger ones are refused (413) before their body is read.
    static constexpr std::size_t maximumWebQuestionChars = 4'000;
    static constexpr std::uint64_t maximumWebAskBytes = 1'048'576;
    //! The page's conversation label, kept in the request log, in characters.
    static constexpr std::size_t maximumWebSessionChars = 200;
    //! Bodies from this size on are decoded off the serial queue.
    static constexpr std::size_t bulkyBodyBytes = 262'144;
    static constexpr std::chrono::milliseconds defaultReadTimeout{30'000};
    //! How long a connection may be silent: before its head is whole, and between two
    //! receives of its body. Each connection also has `whole` for its entire request.
    struct ReadDeadlines {
        std::chrono::milliseconds head{5'000};
        std::chrono::milliseconds bodyRead{5'000};
        std::chrono::milliseconds whole{defaultReadTimeout};
    };
    static constexpr std::string_view queueLabel = "com.oskadel.kelvane.apiserver";

    //! Values that hold for this process only and win over the stored settings.
    struct RunOverrides {
        std::optional<bool> enabled;
        std::optional<std::int64_t> port;
    };

    //! The application's server (standard settings, mirrored into the group suite).
    //! Lives for the whole process.
    static APIServer& shared();
    //! The places taken by requests let in and still being read.
    int placesTaken() const { return openRequests_.load(); }
    //! Of those, the places taken by the question page's requests.
    int questionPagePlacesTaken() const { return questionPageRequests_.load(); }
    //! A server on its own settings; `group` (may be null) receives the mirror.
    //! `readTimeout` is how long a connection may take to deliver its request.
    //! Servers whose I/O threads are still running: a server let go inside one of its own
    //! callbacks joins them a moment later. Whoever must outlive them (a test's end) waits.
    static int runningQueues();
    static std::shared_ptr<APIServer> create(SettingsStore& settings, SettingsStore* group,
                                             std::chrono::milliseconds readTimeout = defaultReadTimeout);
    static std::shared_ptr<APIServer> create(SettingsStore& settings, SettingsStore* group, ReadDeadlines deadlines);
    ~APIServer();
    APIServer(const APIServer&) = delete;
    APIServer& operator=(const APIServer&) = delete;

    // ---- Settings, start and stop (main executor) ----

    //! Reads the settings, mirrors the flags and port into the group suite, stops the
    //! listener and starts it again when the settings allow.
    void applyCurrentSettings();
    //! While the server is on but has no API key, how often it looks whether keys appeared
    //! (`kelvane keys` in another process, a key stored by any route).
    static constexpr std::chrono::milliseconds keysWatchInterval{500};
    //! Cancels and drops the listener; status "Inactive". Logs "HTTP interface stopped."
    //! only when a listener existed and `silent` is false.
    void stop(bool silent);
    void setRunOverrides(RunOverrides overrides);

    bool isRunning() const;
    std::string statusText() const;
    //! Emitted on the main executor after statusText/isRunning changed.
    Signal<> statusChanged;

    //! Where the current listener is bound ("127.0.0.1" or "::"), for diagnostics.
    std::optional<std::string> listenerAddress() const;

    //! "kelvane-" + 48 lowercase hex digits from 24 secure random bytes.
    static std::string generateAPIKey();
    //! "kelvane-admin-" + 48 lowercase hex digits from 24 secure random bytes.
    static std::string generateAdminAPIKey();

    // ---- Reading requests ----

    //! Reads one request out of the bytes of a connection as they arrive: finds the end
    //! of the head, keeps the head within its bounds, reads its framing fields once,
    //! when its end is found, stops so that the head can be judged, and then collects
    //! the body or only counts it. Knows nothing of sockets.
    class RequestReader {
    public:
        //! `head`: the head is whole; nothing more is taken until `admit`.
        enum class State { reading, head, complete, refused };
        struct Refusal {
            int status = 0;
            std::string reason;
            std::string error;
            bool headMethod = false;  // the request line named HEAD: the answer carries no body
            bool openAI = false;      // the request line names a "/v1/" path: an OpenAI error object
        };

        //! Takes the next bytes; `finished` when the peer sends no more.
        State feed(const std::uint8_t* bytes, std::size_t count, bool finished);
        //! After `head`: go on reading the body, keeping it or only counting its bytes.
        //! Returns the state the bytes already received lead to.
        State admit(bool keepBody);
        //! Valid from `head` on: the head as UTF-8 text, and the declared body length.
        const std::string& head() const { return head_; }
        std::uint64_t bodyLength() const { return bodyLength_; }
        State state() const { return state_; }
        //! How many bytes the next receive should ask for (at least 1).
        std::size_t wanted() const;
        //! Valid once refused.
        const Refusal& refusal() const { return refusal_; }
        //! Valid once complete: the head as UTF-8 text and exactly the declared body.
        std::string takeHead() { return std::move(head_); }
        Data takeBody() { return std::move(body_); }
        //! How often the head was decoded and its fields read (at most once).
        int headReadings() const { return headReadings_; }
        //! Valid once complete: no byte followed the declared body.
        bool readExactly() const { return exact_; }

    private:
        State refuse(int status, std::string reason, std::string error);
        State readHead();
        State readBody();

        State state_ = State::reading;
        Refusal refusal_;
        Data buffer_;               // the head and what followed it, until the head is read
        std::size_t scanned_ = 0;   // bytes of buffer_ searched for the end of the head
        int matched_ = 0;           // bytes of CR LF CR LF matched at the end of them
        std::size_t lineEnds_ = 0;  // CR LF seen so far
        bool headRead_ = false;
        std::string head_;
        std::uint64_t bodyLength_ = 0;
        Data body_;
        bool keepBody_ = true;
        std::uint64_t bodyReceived_ = 0;  // body bytes so far, kept or not
        bool finished_ = false;           // the peer sends no more
        int headReadings_ = 0;
        bool exact_ = false;
    };

    struct ContentLength {
        enum class Kind { absent, length, invalid } kind = Kind::absent;
        std::uint64_t value = 0;
        bool operator==(const ContentLength&) const = default;
    };
    static bool hasTransferEncoding(std::string_view head);
    static ContentLength contentLength(std::string_view head);
    //! The remote address ("::1" read as "127.0.0.1", IPv6 zone cut), or none.
    static std::optional<std::string> fernadresse(const Connection& connection);
    //! "agent · address", the agent, or the address; none when neither is known.
    static std::optional<std::string> clientKennung(const Headers& headers, const Connection& connection);
    static std::optional<std::string> clientKennung(const Headers& headers, std::optional<std::string> remoteHost);

    // ---- Routing and access keys ----

    struct ParsedRequest {
        std::string method;
        std::string target;
        std::string path;
        Query query;
        Headers headers;
        Data body;
        //! Held by every copy of a request with a large body; when the last goes, the memory
        //! its work took is handed back to the system.
        std::shared_ptr<void> memoryBack;
        //! The key presented opened the path's level: settled on the head, once.
        bool keyAccepted = false;
    };
    //! Bodies from this size on have their memory handed back after their request.
    static constexpr std::size_t largeBodyBytes = 1024 * 1024;
    //! Method, target, path, query and header fields of a head; the body as given.
    static ParsedRequest parseRequest(std::string_view head, Data body);
    //! What becomes of a request once its head is whole.
    enum class Admission {
        answered,          //!< refused or answered; no byte of the body is read
        withoutBody,       //!< handed on at once; its route reads no body
        countBody,         //!< the body is read and counted, not kept, then answered
        readBody,          //!< let in: the body is read into memory, then handed on
        checkWebPassword,  //!< a question-page password to check (slowly) before the body
        checkKey,          //!< a key that needs the keys read again, checked off the I/O thread
    };
    //! Turns a multipart form into a file body plus query entries (no-op otherwise).
    static void unpackMultipart(ParsedRequest& request);

    struct AdminContext {
        std::map<std::string, std::string> params;
        Query query;
        Data body;
        ConnectionPtr connection;
    };
    struct AdminRoute {
        std::string method;
        std::vector<std::string> pattern;  //!< path segments; ":name" is a parameter
        std::function<void(APIServer& server, AdminContext context)> run;
    };
    struct AdminMatch {
        const AdminRoute* route = nullptr;
        std::map<std::string, std::string> params;
    };
    static const std::vector<AdminRoute>& adminRoutes();
    static const std::vector<AdminRoute>& rowRoutes();
    static std::optional<AdminMatch> matchAdminRoute(std::string_view method, std::string_view path);
    //! The same over given tables, scanned in order.
    static std::optional<AdminMatch> matchAdminRoute(std::string_view method, std::string_view path,
                                                     const std::vector<const std::vector<AdminRoute>*>& tables);
    //! The methods `path` takes, HEAD wherever GET is; none for a path no route serves.
    static std::vector<std::string> methodsOf(std::string_view path);
    //! 405 naming the methods the path takes in its `Allow` field.
    static void refuseMethod(const ConnectionPtr& connection, std::string_view path,
                             const std::vector<std::string>& allowed);
    //! Whether the presented key ("x-api-key", else "authorization" after its "Bearer" scheme, any case)
    //! equals `expected`; an empty expected key never matches. Constant time.
    static bool authorized(const Headers& headers, std::string_view expected);

    //! The first half of the dispatcher, on the head alone: the key of the path's level (or
    //! the question page's switch and password), so that a refused request is answered at
    //! once and its body never read. On the connection's I/O thread; returns at once.
    Admission admitHead(ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection);
    //! The second half, with the body: answers or hands the request to its handler.
    void dispatch(ParsedRequest request, ConnectionPtr connection);

    //! Every "/v1" request once the API key was accepted.
    void handleOpenAI(const std::string& method, const std::string& path, const Data& body, const Headers& headers,
                      ConnectionPtr connection);
    //! Every "/web" request, without a key check.
    void handleWeb(const std::string& method, const std::string& path, const Query& query, const Data& body,
                   const Headers& headers, ConnectionPtr connection);
    //! {"error": {"message", "type", "param": null, "code": code or null}}.
    //! `param` names the request's parameter the error is about.
    static nlohmann::json openAIErrorBody(std::string_view type, std::optional<std::string_view> code,
                                          std::string_view message,
                                          std::optional<std::string_view> param = std::nullopt);

    // ---- OpenAI-compatible routes (APIServerOpenAI*.cpp) ----

    //! "kelvane", "kelvane/none", then "kelvane/" + name per store (oldest first).
    //! Store errors pass on.
    static nlohmann::json openAIModels();
    //! The store a model name stands for: trimmed; empty or "kelvane" → every store; else
    //! without "kelvane/", by id, by name, by name ignoring case. None when nothing matches.
    static std::optional<std::string> openAIProjectId(const std::string& model);
    void handleChatCompletions(const Data& body, const Headers& headers, ConnectionPtr connection);
    void handleEmbeddings(const Data& body, ConnectionPtr connection);
    //! None when the conversation does not end in a user message with text or an image.
    static std::optional<OpenAIChatInput> parseOpenAIMessages(const nlohmann::json& messages);
    struct DataURL {
        Data data;
        std::string mimeType;
    };
    static std::optional<DataURL> decodeDataURL(std::string_view text);
    //! The text before the last sources footer this server wrote.
    static std::string stripSourcesFooter(const std::string& text);
    static std::string openAISourcesFooter(const std::vector<RAGSource>& sources);
    static nlohmann::json openAISourcesJSON(const std::vector<RAGSource>& sources);
    //! "User: …" / "Assistant: …" lines and the question; the question alone without history.
    static std::string directPrompt(const std::vector<OpenAIChatInput::Turn>& history, const std::string& question);
    //! The texts of "input", or none when it is not one non-blank text or a non-empty list of them.
    static std::optional<std::vector<std::string>> embeddingInputs(const nlohmann::json* input);
    static constexpr std::size_t maximumEmbeddingInputs = 2048;
    //! The client of the model calls without a store (default: the shared one).
    static void useOpenAIModelClient(LLMClient* client);

    // ---- Question page (APIServerWeb.cpp, WebChatSeite.cpp) ----

    //! True while "apiServerWebEnabled" is a true Boolean; otherwise answers 503 ("webOff").
    bool webAktivGeprueft(const std::string& path, const std::string& method, const Headers& headers,
                          const ConnectionPtr& connection);
    //! The store's share when it is shared, not a vault, and the password fits; otherwise
    //! answers 404 or 401 and gives none.
    //! `turnTaken`: the guess's turn was already taken on the head.
    std::optional<Webfreigabe> freigabeGeprueft(const std::string& projectId, const Headers& headers,
                                                const ConnectionPtr& connection, bool turnTaken = false);
    void handleWebAsk(const Data& body, const Headers& headers, ConnectionPtr connection);
    void handleWebDokument(bool seite, const Query& query, const Headers& headers, ConnectionPtr connection);
    //! The headers the page goes out with: no caching, and a content security policy that
    //! allows only the page's own inline script and style (by their hashes), its own
    //! requests and no framing.
    static ExtraHeaders webPageHeaders(std::string_view html);
    void seiteSenden(const std::optional<std::string>& slug, const Query& query, const Headers& headers,
                     const ConnectionPtr& connection);
    //! A PDF page 1,400 px wide as PNG (past the end: the last page), an image's own bytes,
    //! or none.
    static std::optional<Data> seitenbild(const Data& daten, std::int64_t seite);
    static std::string mimeTyp(const std::filesystem::path& file);
    //! What a document's original downloads as: its name, with the extension its type takes
    //! when the name has none, and its MIME type. The type is the name's extension's; without
    //! a known one, the stored file's (`storedFile`; a "pdf" only when the bytes are one), else
    //! what the bytes show: never a default type.
    struct Download {
        std::string name;
        std::string contentType;
    };
    static Download download(const std::string& filename, const std::filesystem::path& storedFile, const Data& bytes);
    //! Question-page answers between their stream's start and their recorded end.
    static std::int64_t laufendeWebAntworten();
    //! Ends every question-page answer still streaming with an error event and "[DONE]"
    //! (at the program's end), waiting at most `wait` for them to go out.
    static void endWebStreams(std::chrono::milliseconds wait);
    //! "/favicon.ico", asked for by browsers with every page view: 204.
    static void answerFavicon(const ConnectionPtr& connection);
    static constexpr std::size_t webHistoryTurns = 12;
    static constexpr int webPageWidth = 1400;
    //! Told how long each refused password's answer waits; it is then sent at once (tests;
    //! default: the answer is sent that much later).
    static void useWebPasswordWait(std::function<void(std::chrono::milliseconds)> wait);

    // ---- Responses (any thread; never wait, never throw) ----

    //! Sends `body` as compact JSON (text that is not UTF-8 with replacement characters) and closes.
    static void sendJSON(const ConnectionPtr& connection, int status, std::string_view reason,
                         const nlohmann::json& body, const ExtraHeaders& extraHeaders = {});
    //! Sends `body`, compact JSON text the caller wrote, as sendJSON sends a document; the
    //! head goes in front of it in its own buffer (room kept there saves a second copy).
    static void sendJSONText(const ConnectionPtr& connection, int status, std::string_view reason, Data body);
    //! A failure the manager answers by its sentence: a full disk is the computer's state
    //! (507, as an upload's is), anything else ours (500).
    static void sendFailure(const ConnectionPtr& connection, const std::string& sentence);
    //! A change the settings file did not take, the sentence beginning with `start`: a full
    //! disk is told as such (507), any other cause as the file not written (500).
    static void sendSettingsNotSaved(const ConnectionPtr& connection, std::string_view start);
    //! Sends bytes of any type with extra header lines and closes.
    static void sendRaw(const ConnectionPtr& connection, int status, std::string_view reason,
                        std::string_view contentType, const Data& body, const ExtraHeaders& extraHeaders);
    //! Sends a regular file's bytes as sendRaw sends a body, a piece at a time as the client
    //! takes them: a file of any size holds one piece in memory. A file that shrinks while it
    //! is sent ends the connection short of its length, so the client sees it cut, not whole.
    static void sendFile(const ConnectionPtr& connection, int status, std::string_view reason,
                         std::string_view contentType, platform::OpenedFile file, const ExtraHeaders& extraHeaders);
    //! Sends the file at `path`, opened as `file`, as the download of the document named
    //! `filename` (its name and type by `download`): a regular file a piece at a time, as
    //! sendFile sends it; another kind (a pipe) as what it gives at once, up to
    //! `platform::AtomicFile::maximumDocumentBytes`. False, with nothing sent, when it could
    //! not be read.
    static bool sendDocumentFile(const ConnectionPtr& connection, const std::string& filename,
                                 const std::filesystem::path& path, platform::OpenedFile file);
    //! The first `count` bytes of a regular file, or all of a shorter one (`download` looks
    //! at the first 8,192).
    static Data fileStart(const platform::OpenedFile& file, std::uint64_t count);
    //! Marks the request read from `connection` as a HEAD request: its answer keeps the
    //! status and headers (Content-Length included) and sends no body bytes.
    static void answerWithoutBody(const Connection& connection);
    //! The one log line of an answer; one whose client closed the connection before it is
    //! told as not sent. Gives the endpoint the line names ("?" without a kept request).
    static std::string antwortInsLog(const Connection& connection, int status, std::uint64_t bytes,
                                     std::optional<std::string> meldung);
    //! The line that an answer `antwortInsLog` named did not reach its client whole.
    static void logNotSent(const std::string& endpoint, const std::string& error);
    //! Whether the client of `connection` is still there to be answered: a route's own
    //! "response sent" line is written only then.
    static bool readerStillThere(const Connection& connection);
    //! The header lines every reply carries, each ending in CRLF: no browser may take a
    //! reply for another type than it names (a text file run as a script, JSON as a page).
    static std::string_view everyReplyHeaderLines();
    //! The bytes of a response as they go on the wire.
    static Data responseBytes(int status, std::string_view reason, std::string_view contentTypeLine,
                              const ExtraHeaders& extraHeaders, const Data& body);

    // ---- Request capture for the request log (any thread) ----

    //! A file sent with a request, stored beside its row.
    struct Anhang {
        Data data;
        std::optional<std::string> dateiname;
        std::optional<std::string> mimeType;
    };
    //! What is remembered of one request as it arrived.
    struct Rohanfrage {
        std::string kopf;  //!< method, target and header fields, credentials masked
        std::string text;
        std::string endpunkt;
        std::chrono::steady_clock::time_point start;
    };
    using EntryTask = std::shared_future<std::optional<APIRequestLog::Entry>>;
    //! The pending log job of one request; its fields change only under the job store's lock.
    struct Protokollauftrag {
        EntryTask eintrag;
        std::optional<std::string> kopfzeile;
        std::optional<std::string> prompt;
        std::optional<std::int64_t> tokensIn;
        std::optional<std::int64_t> tokensOut;
        std::stop_source stop;
    };
    //! What a handler keeps of a registered job: the open row to come, and the stop that
    //! the user's "stop" in the request log raises (bind it into the request's context).
    struct Logging {
        EntryTask eintrag;
        std::stop_token stop;
    };
    //! A capture store holding this many entries is emptied before the next one.
    static constexpr std::size_t captureBound = 257;
    static constexpr std::size_t maximumRawBodyBytes = 200'000;

    //! The log lines of requests (incoming, answered, refused) a second may have; past it they
    //! are counted, and the count is logged once the next second begins, so a flood of
    //! refused requests costs the log a line a second.
    static constexpr int requestLogLinesPerSecond = 200;
    static void logLimited(const std::string& line, LogLevel level);
    //! Remembers the head of the connection's request, with the body's kind and size only, and
    //! logs the incoming line. Runs before the key check, so it reads nothing of the body.
    static void rohMerken(const Connection& connection, const std::string& method, const std::string& target,
                          const Headers& headers, const Data& body);
    //! The same for a body not read yet, of the declared size.
    static void rohMerken(const Connection& connection, const std::string& method, const std::string& target,
                          const Headers& headers, std::uint64_t bodySize);
    //! Completes the remembered request with its body as the log shows it; only for a request
    //! whose key or password has been accepted.
    static void rememberRawBody(const Connection& connection, const Headers& headers, const Data& body);
    static std::string rohAnfrageText(const std::string& method, const std::string& target, const Headers& headers,
                                      const Data& body);
    static std::string rohRumpfText(const Data& body, std::string_view contentType);
    //! Long Base64-like strings replaced by a note, through arrays and objects.
    static nlohmann::json rohGekuerzt(const nlohmann::json& value);
    static std::string rohAntwortText(int status, std::string_view reason, std::string_view payload);
    //! The answer text of a log row.
    static std::string protokollText(const nlohmann::json& body, int status, std::string_view reason);
    //! Registers the connection's log job; its entry is worked out on the pool (store,
    //! recording decision, open row, raw request file, attachment). Its stop is requested
    //! by the user's stop in the request log and when the client closes the connection.
    Logging protokolliere(const ConnectionPtr& connection, const std::string& endpoint, const std::string& question,
                          const Headers& headers, const std::optional<std::string>& projectId,
                          const std::optional<std::string>& projectReference, const std::optional<Anhang>& anhang);
    static void protokollErgaenzung(const Connection& connection, const std::optional<std::string>& kopfzeile,
                                    const std::optional<std::string>& prompt);
    static void protokollErgaenzung(const Connection& connection,
                                    const std::optional<std::pair<std::int64_t, std::int64_t>>& tokens);
    static void protokollErgaenzung(const Connection& connection, const DocumentExtractor::Protokoll& protokoll);
    //! Links a handler-managed entry to the connection and stores its raw request text.
    //! Returns the stop of the request (an entry's or its own), also requested when the
    //! client closes the connection: nobody waits for the answer any more then.
    std::stop_token rohAblegen(const std::optional<APIRequestLog::Entry>& entry, const ConnectionPtr& connection);
    static void eintragAblegen(const APIRequestLog::Entry& entry, const Connection& connection,
                               const std::stop_source& stop);
    //! Raises `stop` once the client closes the connection; a recorded entry's reader leaving
    //! before the answer went out is told to the request log.
    void stopWhenClosed(const ConnectionPtr& connection, std::stop_source stop,
                        std::optional<std::string> entryId = std::nullopt);
    static std::optional<std::string> rohText(const Connection& connection);
    static void rohVergessen(const Connection& connection);
    static void rohVergessen(std::uint64_t connectionIdentity);
    //! The user stopped a recorded request: raises its stop and marks its row (499).
    static void anfrageAbbrechen(const std::string& entryId);
    //! The program ends: every request of this server still at work is stopped, and its
    //! failure answered 503 with `quittingText`, not dropped unanswered by the end of the
    //! process; a request that comes later is stopped at once. Final for this server.
    void stopForQuit();
    bool isQuitting() const { return quitting_.load(); }
    //! Whether a server of this process that stopped for the quit still lives: a stopped
    //! model call is then told as the quit's (the error rules know no server).
    static bool aServerIsQuitting();
    static constexpr const char* quittingText = "Kelvane is quitting; the request was not finished.";
    //! Answers handed to the network that have not gone out yet (the end waits for them).
    static int answersGoingOut();
    //! This server's requests whose reader is watched and whose answer has not been handed out yet.
    int requestsAtWork() const;
    //! The answer on `connection` is handed to the network: its request is at work no more.
    static void answerLeaves(const Connection& connection);
    //! Ids of the recorded requests of this process whose answer has not gone out yet.
    static std::set<std::string> openEntries();
    //! Request-log work (open rows, finished rows, stops) queued or running (shutdown, tests).
    static int runningLogWork();

    // ---- Question texts for the request log (any thread) ----

    static std::string protokollFrage(const std::string& text);
    static std::string protokollFrageKurz(const Data& body);
    static std::string protokollFrageUnlesbar(const Data& body, const std::vector<std::string>& erwartet);
    //! "1/true/yes/on" yes, "0/false/no/off" no (trimmed, any case), else none.
    static std::optional<bool> boolFlag(const std::optional<std::string>& value);

    // ---- Shared handler utilities (blocking; the request's own thread) ----

    class PDFTextFehler : public Error {
    public:
        enum class Case { unlesbar };
        PDFTextFehler() : Error("The PDF could not be read.") {}
        Case kind() const { return Case::unlesbar; }
    };
    struct DocumentLocation {
        std::string projectId;
        std::string filename;
    };
    static constexpr std::size_t maximumDocumentChars = 80'000;

    //! The id of the store named by id (first) or name (exact), the default store for an
    //! absent or empty reference, else none. Store errors are passed on.
    static std::optional<std::string> resolveProject(const std::optional<std::string>& reference);
    //! As resolveProject, for a route that reads or writes the store's content: a locked vault
    //! throws KBStoreError::vaultLocked() (423), since its empty lists would read as an empty store.
    static std::optional<std::string> resolveOpenProject(const std::optional<std::string>& reference);
    //! The vault stores whose database is closed, oldest first: a list over all stores cannot
    //! read them and names them as "lockedProjects". Store errors are passed on.
    static std::vector<std::string> lockedVaultIds();
    //! Adds "lockedProjects" with `locked` to a list's answer unless none was left out.
    static void nameLockedVaults(nlohmann::json& answer, const std::vector<std::string>& locked);
    //! For a document type a caller named ("documentType") that no type's keywords match: the
    //! sentence saying so, which its answer carries as "documentTypeUnknown"; the reading went
    //! on with the fallback type, or without a type. None for a type found or none named.
    static std::optional<std::string> unknownDocumentType(const std::optional<std::string>& named,
                                                          SettingsStore& settings);
    //! The document's store and file name, or none after a 404 or 423 answer was sent.
    static std::optional<DocumentLocation> requireDocument(const std::string& docId, const ConnectionPtr& connection);
    //! The answer for an id no open database knows: 423 when a sealed original of it says
    //! it is a locked vault's document, else 404 with `notFound`.
    static void sendNoDocument(const ConnectionPtr& connection, const std::string& docId,
                               std::string_view notFound = "No document with this id.");
    //! The page texts (recognised where a page has no text layer), joined by an empty line.
    //! Throws PDFTextFehler for bytes that are not a PDF.
    //! The text of an attached PDF, its pages read within `work`'s budget; the answer names
    //! the pages left unread (addUnread).
    static std::string pdfText(const Data& pdf, OCRService::PageWork& work);
    static std::optional<nlohmann::json> traceObject(const std::optional<AnswerTrace>& trace);
    static nlohmann::json barcodesJSON(const std::vector<BarcodeHit>& hits);
    //! Adds "unreadPages" (the runs of pages, 1-based, per kind of work) and "unreadReason"
    //! to `answer` when the reading's budget left pages out.
    static void addUnread(nlohmann::json& answer, const OCRService::PageWork::Unread& unread);
    //! The text field extraction works on; photos get their camera lines appended.
    static std::string extraktionsText(const ImageAnalysisResult& result);
    //! The prompt, then the document text (at most 80,000 characters).
    static std::string mitDokument(const std::string& prompt, const std::string& text);

    // ---- Admin frame (APIServerAdmin.cpp) ----

    //! The own routes of the first table, and the tables behind them in match order.
    static const std::vector<AdminRoute>& adminOwnRoutes();
    static const std::vector<AdminRoute>& adminDocumentRoutes();
    static const std::vector<AdminRoute>& adminFolderRoutes();
    static const std::vector<AdminRoute>& adminChatRoutes();
    static const std::vector<AdminRoute>& adminProjectSettingsRoutes();
    static const std::vector<AdminRoute>& adminDocumentTypeRoutes();
    //! A route record; `pattern` is written as one path and split at "/".
    static AdminRoute adminRoute(std::string method, std::string_view pattern,
                                 std::function<void(APIServer& server, AdminContext context)> run);
    //! Runs `body` on the pool with the server held weakly; a throw is answered 500 with
    //! its message. A server gone by then closes the connection without an answer.
    void adminTask(const ConnectionPtr& connection, std::function<void(APIServer& server)> body);
    //! The same at the pool without the 500 frame: `body` answers its own errors.
    void adminDetached(const ConnectionPtr& connection, std::function<void(APIServer& server)> body);
    //! A JSON object's members; an empty body reads as {}; anything else gives none.
    static std::optional<nlohmann::json> decodeJSONObject(const Data& body);
    //! The document or folder with exactly this id (any store); store errors pass on.
    static std::optional<KBDocument> document(const std::string& id);
    static std::optional<KBFolder> folder(const std::string& id);
    //! The verdict on a name given for `member`; a document's or folder's in a store bound to
    //! a folder on disk (`projectId`, when known) may not start with ".".
    static givenname::Verdict judgeName(std::string_view given, std::string_view member, givenname::NameKind kind,
                                        const std::optional<std::string>& projectId = std::nullopt);
    //! The same for one entry of the list `member`: a blank entry is named as one, since the
    //! list itself is not empty.
    static givenname::Verdict judgeListedName(std::string_view given, std::string_view member,
                                              givenname::NameKind kind);
    //! Answers a refused verdict with its status and sentence; false when it was not refused.
    static bool sendRefusal(const ConnectionPtr& connection, const givenname::Verdict& verdict);
    //! The most items one list of a request body may hold (a document's or a folder's tags,
    //! a document's rows, a question's lists, a chat's messages and history, the documents a
    //! chat's question is kept to): a longer one is refused with 400 before any of it is used.
    static constexpr std::size_t listItemLimit = 10'000;
    //! The sentence refusing a list of `count` items named `member`, when it is past the limit.
    static std::optional<std::string> tooManyItems(std::string_view member, std::size_t count);
    //! Answers 400 naming the member and the limit when `count` is past it.
    static bool sendTooManyItems(const ConnectionPtr& connection, std::string_view member, std::size_t count);
    //! One file as an attachment (plain and UTF-8 encoded name) and closes.
    static void sendData(const ConnectionPtr& connection, int status, std::string_view reason,
                         std::string_view contentType, const std::string& filename, const Data& payload);
    //! Moves the document into a folder of its store (none: the top level): its file into
    //! the folder's directory when the store is bound to one, the record, and the tags of
    //! the folder and its ancestors. Throws the disk's or the database's failure.
    static void moveDocument(const KBDocument& document, const std::optional<std::string>& toFolder,
                             const std::vector<KBFolder>& folders);
    //! The store object of the admin answers (four retrieval settings null when unset).
    static nlohmann::json projectJSON(const KBProject& project);
    //! The document object of the admin answers; "tags" only when a list is handed in.
    static nlohmann::json documentJSON(const KBDocument& document, const std::optional<std::vector<std::string>>& tags,
                                       const std::vector<KBFolder>& folders);
    //! The names of the folder and its ancestors, root first, joined by "/"; a stored
    //! cycle ends the walk.
    static std::string folderPath(const std::string& folderId, const std::vector<KBFolder>& folders);
    //! A date as admin answers write it: UTC, whole seconds, "Z".
    static std::string adminDate(Date date);
    //! The sentence of an error for a 500 answer.
    static std::string errorText(const std::exception& error);
    //! How a failed model call is answered: data the model cannot take is the request's fault
    //! (422), a reply that cannot be read the model's (502), a busy model server is 429 with
    //! its Retry-After; anything else 500.
    struct ModelFailure {
        int status = 500;
        std::string reason = "Internal Server Error";
        ExtraHeaders headers;
    };
    static ModelFailure modelFailureOf(const std::exception& error);
    //! Our own stop of a request (a model call cancelled), in any of its forms.
    static bool isCancellation(const std::exception& error);
    //! A file refused for what it is (unreadable, unpacking too large): a 4xx answer with
    //! the refusal's own sentence. None for every other error, a fault of the server.
    struct FileRefusal {
        int status = 0;
        std::string reason;
        std::string sentence;
    };
    static std::optional<FileRefusal> fileRefusal(const std::exception& error);
    //! A store that cannot be searched as asked (RAGError) is the request's: 423 "Locked" for
    //! a locked vault, as every route says it, else 422. None for any other error.
    static std::optional<FileRefusal> searchRefusal(const std::exception& error);
    //! Held while an upload is imported. When the last one of a batch ends, the database's
    //! write-ahead log is checkpointed and emptied, and the memory the files took is handed
    //! back to the system: the allocator keeps freed pages otherwise, and an idle server
    //! would stay at its peak.
    class ImportTurn {
    public:
        ImportTurn();
        ~ImportTurn();
        ImportTurn(const ImportTurn&) = delete;
        ImportTurn& operator=(const ImportTurn&) = delete;
        //! Imports running now.
        static int running();
    };
    //! The query parameter's value, none when the query does not carry it.
    static std::optional<std::string> queryValue(const Query& query, const std::string& name);
    //! 501 for an admin route whose handler is not part of this build.
    static void adminNotAvailable(const ConnectionPtr& connection, std::string_view endpoint);
    //! The manager the admin handlers work through (default: the shared one).
    static void useAdminManager(KnowledgeBaseManager* manager);
    static KnowledgeBaseManager& adminManager();

    // ---- Admin handlers: stores, documents, Q&A, tags, deadlines, search ----

    void adminListProjects(const ConnectionPtr& connection);
    void adminAddProject(const Data& body, const ConnectionPtr& connection);
    void adminUpdateProject(const std::string& id, const Data& body, const ConnectionPtr& connection);
    void adminDeleteProject(const std::string& id, const ConnectionPtr& connection);
    void adminSearch(const Query& query, const ConnectionPtr& connection);
    //! PUT on a note: replaces the note's text (main executor).
    void adminPutNote(const std::string& id, const Data& body, const ConnectionPtr& connection);
    //! With "limit" (and "offset") in `query` one page of the list, else all of it.
    void adminListDocuments(KBSourceType sourceType, const std::string& listKey,
                            const std::optional<std::string>& projectReference, const Query& query,
                            const ConnectionPtr& connection);
    void adminAddDocument(const Data& body, const ConnectionPtr& connection);
    //! Deletes the document or Q&A entry with `id`, whichever route asks; `notFound` is the
    //! route's sentence for an id that names neither.
    void adminDelete(const std::string& id, const ConnectionPtr& connection, std::string_view notFound);
    void adminDocumentTags(const std::string& docId, const ConnectionPtr& connection);
    void adminAssignTags(const std::string& docId, const Data& body, const ConnectionPtr& connection);
    void adminUnassignTag(const std::string& docId, const std::string& tagName, const ConnectionPtr& connection);
    void adminGetDeadline(const std::string& docId, const ConnectionPtr& connection);
    void adminSetDeadline(const std::string& docId, const Data& body, const ConnectionPtr& connection);
    void adminDeleteDeadline(const std::string& docId, const ConnectionPtr& connection);
    void adminAddQA(const Data& body, const ConnectionPtr& connection);
    void adminListTags(const ConnectionPtr& connection);
    void adminDeleteTag(const std::string& name, const ConnectionPtr& connection);

    // ---- Admin handlers: document detail, content and update ----

    void adminDocumentContent(const std::string& docId, const ConnectionPtr& connection);
    void adminDocumentDetail(const std::string& docId, const ConnectionPtr& connection);
    void adminUpdateDocument(const std::string& docId, const Data& body, const ConnectionPtr& connection);

    // ---- Admin handlers: folders ----

    void adminListFolders(const std::optional<std::string>& projectReference, const ConnectionPtr& connection);
    void adminCreateFolder(const Data& body, const ConnectionPtr& connection);
    void adminUpdateFolder(const std::string& id, const Data& body, const ConnectionPtr& connection);
    void adminDeleteFolder(const std::string& id, bool recursive, const ConnectionPtr& connection);
    void adminFolderTags(const std::string& id, const ConnectionPtr& connection);
    void adminAssignFolderTags(const std::string& id, const Data& body, const ConnectionPtr& connection);
    void adminUnassignFolderTag(const std::string& id, const std::string& tagName, const ConnectionPtr& connection);
    //! The folder object; "path" is worked out against `folders`.
    static nlohmann::json folderJSON(const KBFolder& folder, const std::vector<KBFolder>& folders);
    //! The folder and every folder below it, depth first in list order; a stored cycle is
    //! walked once.
    static std::vector<std::string> subtreeIds(const std::string& of, const std::vector<KBFolder>& in);
    //! Whether `ancestor` lies above `candidate`; a stored cycle ends the walk.
    static bool isDescendant(const std::string& candidate, const std::string& ancestor,
                             const std::vector<KBFolder>& in);
    //! A folder name as one directory level: "/" and NUL become "-", "." and ".." get a "-"
    //! in front.
    static std::string directoryName(const std::string& name);
    //! The watcher that knows the stores' bound folders (default: the shared one).
    static void useAdminFolderWatcher(ProjectFolderWatcher* watcher);

    // ---- Admin handlers: chats ----

    void adminListChats(const std::optional<std::string>& projectReference, const ConnectionPtr& connection);
    void adminCreateChat(const Data& body, const ConnectionPtr& connection);
    void adminChatMessages(const std::string& sessionId, const ConnectionPtr& connection);
    void adminChatAsk(const std::string& sessionId, const Data& body, const ConnectionPtr& connection);
    void adminChatDocuments(const std::string& sessionId, const ConnectionPtr& connection);
    void adminChatAddDocument(const std::string& sessionId, const Data& body, const ConnectionPtr& connection);
    void adminChatRemoveDocument(const std::string& sessionId, const std::string& docId,
                                 const ConnectionPtr& connection);
    void adminRenameChat(const std::string& sessionId, const Data& body, const ConnectionPtr& connection);
    void adminDeleteChat(const std::string& sessionId, const ConnectionPtr& connection);
    //! The chat with exactly this id in any open database, or none. Store errors pass on.
    static std::optional<ChatSession> session(const std::string& id);
    static nlohmann::json sessionJSON(const ChatSession& session);
    static nlohmann::json messageJSON(const ChatMessage& message);
    //! The chat store the chat routes tell of their changes (default: the shared one).
    static void useAdminChatStore(ChatStore* chat);
    //! The clock and the pause of the question route's polls (tests; default: the steady
    //! clock and a real sleep).
    struct ChatAskTiming {
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> sleep;
    };
    static void useChatAskTiming(ChatAskTiming timing);
    static constexpr std::chrono::milliseconds chatPollInterval{500};
    struct ChatReply {
        ChatReply(int status, std::string reason, nlohmann::json body, ExtraHeaders headers = {})
            : status(status), reason(std::move(reason)), body(std::move(body)), headers(std::move(headers)) {}
        int status = 200;
        std::string reason;
        nlohmann::json body;
        ExtraHeaders headers;
    };
    //! Hands the question to the chat store and polls for its answer until `deadline`;
    //! the reply to send in every case but a thrown store error.
    static ChatReply runChatSend(const ChatSession& session, std::string text,
                                 const std::optional<std::vector<std::string>>& requestedDocIds,
                                 std::chrono::steady_clock::time_point deadline);

    // ---- Admin handlers: store detail, notes, versions, smart searches, statistics ----

    void adminProjectDetail(const std::string& id, const ConnectionPtr& connection);
    void adminGetNote(const std::string& docId, const ConnectionPtr& connection);
    void adminSetNote(const std::string& docId, const Data& body, const ConnectionPtr& connection);
    static nlohmann::json versionJSON(const KBDocumentVersion& version);
    void adminListVersions(const std::string& docId, const ConnectionPtr& connection);
    void adminAddVersion(const std::string& docId, const Data& body, const ConnectionPtr& connection);
    void adminActivateVersion(const std::string& docId, const std::string& versionId, const ConnectionPtr& connection);
    void adminDeleteVersion(const std::string& docId, const std::string& versionId, const ConnectionPtr& connection);
    void adminListSmartSearches(const std::optional<std::string>& projectReference, const ConnectionPtr& connection);
    void adminCreateSmartSearch(const Data& body, const ConnectionPtr& connection);
    void adminUpdateSmartSearch(const std::string& id, const Data& body, const ConnectionPtr& connection);
    void adminDeleteSmartSearch(const std::string& id, const ConnectionPtr& connection);
    void adminStatistics(const ConnectionPtr& connection);

    // ---- Admin handlers: application settings (on the queue) ----

    void adminGetSettings(const ConnectionPtr& connection);
    void adminUpdateSettings(const Data& body, const ConnectionPtr& connection);

    // ---- Admin handlers: document types (on the queue) ----

    void adminListDocumentTypes(const ConnectionPtr& connection);
    void adminAddDocumentType(const Data& body, const ConnectionPtr& connection);
    void adminDocumentTypeDetail(const std::string& id, const ConnectionPtr& connection);
    void adminUpdateDocumentType(const std::string& id, const Data& body, const ConnectionPtr& connection);
    void adminDeleteDocumentType(const std::string& id, const ConnectionPtr& connection);

    // ---- Admin handlers: form rows ----

    void adminGetRows(const std::string& docId, const ConnectionPtr& connection);
    void adminSetRows(const std::string& docId, const Data& body, const ConnectionPtr& connection);
    void adminRowsCSV(const std::optional<std::string>& projectReference, const ConnectionPtr& connection);

    // ---- Admin objects of document types, settings and form rows ----

    //! The document-type object; every key always present.
    static nlohmann::json documentTypeJSON(const TagRule& rule);
    //! An id from a display name: lower case, umlauts spelled out, every run of other
    //! characters than letters and digits one "-", none at the ends; a new UUID when
    //! nothing is left.
    static std::string kennungAus(const std::string& displayName);
    //! An array of strings or one comma-separated string as trimmed, non-empty items;
    //! anything else (none included) gives an empty list.
    static std::vector<std::string> textliste(const nlohmann::json* value);
    //! The 21 writable settings at the top level and the 11 read-only ones under "readOnly".
    static nlohmann::json settingsJSON();
    //! {"values", "checkFailed", "computedField" (null when none)}.
    static nlohmann::json rowJSON(const KBDocumentRow& row);
    //! One row object of a replacement body; a missing or mistyped key never fails.
    static KBDocumentRow rowFromJSON(const nlohmann::json& object);

    //! Answers the task routes in place of the built-in handler (tests).
    using TaskHandler = std::function<void(APIServer& server, const ParsedRequest& request, ConnectionPtr connection)>;
    void useTaskHandler(TaskHandler handler);

    // Request bodies of the task and admin routes (APIRequestBodies.h).
    struct APIRequest;
    struct AskRequest;
    struct TranslateRequest;
    struct ExtractRequest;
    struct OCRRequest;
    struct PromptRequest;
    struct DraftReplyRequest;
    struct SummarizeRequest;
    struct MailDraftRequest;
    struct ClipRequest;
    struct AdminProjectRequest;
    struct AdminDocumentRequest;
    struct TagsRequest;
    struct DeadlineRequest;
    struct AdminQARequest;

private:
    struct RequestSlot;

    APIServer(SettingsStore& settings, SettingsStore* group, ReadDeadlines deadlines);

    void start(std::uint16_t port, bool allowNetworkAccess);
    void setStatus(std::string text, bool running);
    bool enabledSetting() const;
    std::int64_t portSetting() const;
    std::string apiKey() const;
    std::string adminKey() const;
    //! Read both keys, or one after its setting changed, from the secret store into
    //! memory (main executor). Requests only ever read the copies.
    void readKeys();
    void refreshKey(const std::string& settingsKey);
    //! Looks again after `keysWatchInterval` (main executor).
    void watchForKeys();
    //! Whether the request presents the API key (or the admin key). Another process may
    //! store new keys without any signal here but the secret store's change mark: a miss
    //! while the mark is as it was at the last read is refused as it is; else it reads both
    //! keys again before it is refused (unless a read begun after it came in answers it), and
    //! a hit that finds the copies old has them read again afterwards (when the mark moved),
    //! so a replaced key stops opening the server. One read at a time, `keyRereadSpacing`
    //! apart; keys are never logged.
    //! `arrived`: when the request's head came in; a read begun after it answers it.
    bool keyAccepted(const Headers& headers, bool admin, std::chrono::steady_clock::time_point arrived);
    //! The key's verdict when the copies tell it at once; none when it waits for a reread.
    std::optional<bool> keyAcceptedAtOnce(const Headers& headers, bool admin);
    //! What becomes of a keyed request once its key's verdict is known (401 when refused).
    Admission keyedAdmission(const ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection,
                             bool accepted);
    //! Reads both keys from the secret store into the copies; the caller holds
    //! `keysRereadTurn_`.
    void rereadKeys();
    //! Whether the secret store's mark is what it was before the copies were last read.
    bool keysUnchanged() const;

    void accept(ConnectionPtr connection);
    void receiveRequest(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot);
    //! Acts on the reader's state: reads on, judges the head, refuses or dispatches.
    void advance(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot, RequestReader::State state);
    void onHead(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot);
    void readBodyOf(ConnectionPtr connection, std::shared_ptr<RequestSlot> slot, bool unchecked = false,
                    bool perAddress = false);
    //! One of the places of requests in flight, or false when all are taken (or, for the
    //! question page, all of its share).
    bool takePlace(bool questionPage, bool unchecked = false, bool admin = false);
    //! One of an address's places for requests naming an open store, or false when it holds
    //! all of them; given back when its request is handed on or cut off.
    bool takeAddressPlace(const std::string& address);
    void giveAddressPlace(const std::string& address);
    void armDeadline(std::weak_ptr<RequestSlot> slot, ConnectionPtr connection, std::chrono::nanoseconds delay);
    //! A "/web" request on its head: what the page is off for, or does not have, is answered
    //! here and costs nothing more.
    Admission admitWeb(const ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection);
    //! "POST /web/ask" on its head: page switched on, some store shared, a password that
    //! can fit.
    Admission admitWebAsk(const ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection);
    //! On the pool, before the body: a store named in the head ("project" in the query) gets
    //! its own share and password check (404, 401, 429). What
    //! passes is read; a checked store is marked in the headers so the body need not repeat it.
    //! Without one, some shared store must be served; its body is read as `unchecked`.
    enum class WebAskHead { refused, checked, open, unchecked };
    WebAskHead webPasswordCanFit(ParsedRequest& request, const ConnectionPtr& connection);
    //! Logs the refused password and answers 401 after the throttle's wait.
    void refuseWebPassword(const ConnectionPtr& connection);
    //! Lets go of this server's password answers still waiting for their time: its queue waits
    //! for every connection, and an answer may wait half a minute.
    void dropLateAnswers();
    // ---- The request gate (APIServerGate.cpp) ----
    //! Judges a head before anything else: its Host must name this server, an Origin must
    //! be the server's own. False when it answered.
    bool gateHead(const ParsedRequest& request, const ConnectionPtr& connection);
    //! An admin request whose key was accepted: its body is JSON (or untyped). False when it answered.
    static bool adminBodyIsJSON(const ParsedRequest& request, std::uint64_t declaredBody,
                                const ConnectionPtr& connection);
    //! The sentence of a question-page field beyond its bound, or none.
    static std::optional<std::string> webAskTooLong(const std::string& question,
                                                    const std::optional<std::string>& session);
    //! "POST /web/ask" on its head, once the page is on: a JSON body within its bound.
    bool webAskGate(const ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection);
    static void refuseNonJSON(const ConnectionPtr& connection);
    //! Whether a Host value ("name", "name:port", "[v6]:port") names this server as it listens.
    bool namesThisServer(std::string_view host) const;
    //! A page password guess may be checked now for these keys; otherwise it answered 429.
    static bool guessMayBeChecked(const std::vector<std::string>& keys, const ConnectionPtr& connection);
    //! Whether the request goes to its handler off the serial queue: bodies this large are
    //! decoded on the pool, so the queue keeps taking new connections meanwhile.
    static bool bulky(const ParsedRequest& request) { return request.body.size() >= bulkyBodyBytes; }
    //! Routes after the key check: unpacks a multipart form, or answers 400 when its
    //! boundary is too long. False when it answered.
    static bool unpackMultipartOrRefuse(ParsedRequest& request, const ConnectionPtr& connection);
    //! A JSON body of a route the description gives a body schema: every field of its type and
    //! range, the required ones there; else 400 naming the field. False when it answered. A key
    //! the schema does not name is the route's to ignore; a null the schema reads as left out is
    //! dropped from `request`'s body here.
    //! Bodies that are no JSON object, or files, are left to the route's own reading.
    //! A task route records the refusal in its request log, as its own refusals.
    bool bodyFitsDescription(ParsedRequest& request, const ConnectionPtr& connection);
    //! `status` (400 or 422) with the problem's sentence (on "/v1" as OpenAI's error naming
    //! the field); false.
    bool refuseAsDescribed(const ParsedRequest& request, const ConnectionPtr& connection,
                           const BodySchemas::Problem& problem, int status);
    void answerPing(const ParsedRequest& request, const ConnectionPtr& connection);
    void answerOpenAPI(const ParsedRequest& request, const ConnectionPtr& connection);
    void handleTask(const ParsedRequest& request, ConnectionPtr connection);
    //! Runs the rest of a request that goes to a handler on the serial queue.
    void onQueue(std::function<void(APIServer& server)> work);
    //! The same on the pool, for a request whose body is too large to decode on the queue.
    void offQueue(std::function<void(APIServer& server)> work);
    // ---- Task endpoints (one file each) ----
    //! The part of an e-mail that "/summarize" hands to the model, in characters.
    static constexpr std::size_t maximumSummaryChars = 8'000;
    void handleMailDraft(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleSummarize(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleClip(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleAsk(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleTranslate(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleOCR(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleMetadata(const Query& query, const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleDraftReply(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handlePrompt(const Query& query, const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleExtract(const Data& body, const Headers& headers, const ConnectionPtr& connection);
    void handleProcess(const ParsedRequest& request, const ConnectionPtr& connection);
    //! The part of a text that "/extract" hands to the model with a custom prompt, in characters.
    static constexpr std::size_t maximumExtractChars = 10'000;
    //! "/prompt": frames taken from a video when the request names none, frames per second,
    //! and the count above which a request is warned of.
    static constexpr std::int64_t defaultVideoFrames = 16;
    static constexpr double defaultVideoFPS = 1.0;
    static constexpr std::int64_t manyVideoFrames = 64;
    //! The PDF part of a "/metadata" answer: pages, encryption, attributes, the first page's
    //! size and whether the first five pages carry text.
    static nlohmann::json pdfMetadaten(const platform::PdfDocument& document);
    //! The cited sources as "/ask" sends them: document, docId, and page and type when known.
    static nlohmann::json askSourcesJSON(const std::vector<RAGSource>& sources);
    //! The title with "/" and ":" as "-", cut to 120 characters, plus ".md".
    static std::string clipFilename(const std::string& title);

    SettingsStore& settings_;
    SettingsStore* group_;
    ReadDeadlines deadlines_;

    mutable std::mutex statusMutex_;
    bool isRunning_ = false;
    std::string statusText_ = "Inactive";
    RunOverrides overrides_;

    mutable std::mutex keysMutex_;
    std::string apiKey_, adminKey_;                                        // never logged
    std::uint64_t keysGeneration_ = 0;                                     // counts the stores of the copies
    std::chrono::steady_clock::time_point keysReadAt_{}, keysRereadAt_{};  // the last read's start
    std::optional<platform::SecretStore::ChangeMark> keysMark_;            // before the last read of both
    std::timed_mutex keysRereadTurn_;

    std::unique_ptr<platform::net::IoQueue> queue_;
    std::unique_ptr<platform::net::Listener> listener_;  // main executor only
    //! While listening: no request of ours (a crawl above all) connects to our own port.
    std::unique_ptr<platform::OwnPort> ownPort_;  // main executor only
    DelayedTask keysWatch_;                       // main executor only
    std::atomic<int> openRequests_{0};            // places taken (any thread)
    std::atomic<int> uncheckedQuestionPageRequests_{0};
    std::atomic<int> questionPageRequests_{0};     // of those, the question page's
    std::atomic<std::uint16_t> listeningPort_{0};  // for the Host check
    std::atomic<bool> networkAccess_{false};
    std::mutex addressPlacesMutex_;
    std::map<std::string, int> addressPlaces_;  // open-store question-page places per address
    TaskHandler taskHandler_;                   // set before the server starts
    std::atomic<bool> quitting_{false};         // stopForQuit was called (any thread)
    //! At the server's end: its requests are watched no more, and its quit is over.
    void forgetWatchedRequests();
};

}  // namespace kelvane
