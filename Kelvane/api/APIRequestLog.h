// The API request log: one row per recorded request of the local API, opened when the
// request starts, finished with its answer or error, or marked as stopped by the user;
// the raw request and answer texts and the uploaded attachment as files beside the
// database ("APIRequests"); the replay of a client session; and the daily retention.
//
// A namespace of static operations that block their caller (worker threads): every
// database call goes through the store's own lock, notifications are delivered on the
// main executor. Files of a vault store's request are sealed with its vault key and
// carry ".enc"; without the key they are not written.
#pragma once

#include "Kelvane/knowledge/RequestLogFiles.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class ChatStore;
class DebugLog;
class KnowledgeBaseStore;
class NotificationCenter;
class SettingsStore;
class StoredFiles;

class APIRequestLog {
public:
    static constexpr std::string_view requestLoggedNotification = "com.oskadel.kelvane.apiRequestLogged";
    static constexpr std::string_view folderName = requestlogfiles::folderName;
    static constexpr std::string_view requestSuffix = ".request.txt";
    static constexpr std::string_view responseSuffix = ".response.txt";
    static constexpr std::string_view sealedSuffix = requestlogfiles::sealedSuffix;
    static constexpr std::uint64_t maximumAttachmentBytes = 26'214'400;
    //! The folder's files together; past it the oldest files go until it holds 90 % of it.
    static constexpr std::uint64_t maximumFolderBytes = 512ull * 1024 * 1024;
    static constexpr std::int64_t stoppedStatus = 499;
    //! The answer of a row whose client closed the connection before its answer was complete.
    static constexpr std::string_view readerLeftText = "The client closed the connection before the answer.";
    static constexpr int historyRequests = 40;
    static constexpr std::int64_t defaultRetentionDays = 30;
    static constexpr std::int64_t defaultRetentionCount = 5000;
    static constexpr std::chrono::seconds firstMaintenanceDelay{8};
    static constexpr std::chrono::seconds maintenanceInterval{86'400};
    static constexpr std::string_view restChatPrefix = "rest-chat-";

    //! The handle of a request being recorded.
    struct Entry {
        std::string id;
        std::string projectId;
        std::string endpoint;
        std::optional<std::string> session;
        std::optional<std::string> client;
        std::string question;
        std::optional<std::string> system;
        Date started;
        //! Whether its open row was written: a row gone by the finish was then cleared (or
        //! pruned) meanwhile and is not made anew.
        bool opened = false;
        bool operator==(const Entry&) const = default;
    };

    //! What the log works with. Fields left empty mean the application's own (the shared
    //! store, the standard settings, the shared debug log and notification centre, the
    //! vault session's keys, the system clock, a real sleep, the shared chat store).
    struct Environment {
        KnowledgeBaseStore* store = nullptr;
        SettingsStore* settings = nullptr;
        DebugLog* debugLog = nullptr;
        NotificationCenter* notifications = nullptr;
        //! The data key of an unlocked vault store, else none.
        std::function<std::optional<SymmetricKey>(const std::string& projectId)> vaultKey;
        std::function<Date()> now;
        //! Sleeps on the steady clock; false when `stop` ended the sleep early.
        std::function<bool(std::chrono::steady_clock::duration, std::stop_token stop)> sleep;
        //! Removes the chat sessions whose id begins with "rest-chat-" (default: the shared
        //! chat store's, on the main executor).
        std::function<void()> removeRestChats;
        //! The stored originals the server's handlers look at (default: the shared area).
        StoredFiles* files = nullptr;
        //! The bytes the folder may hold (0: `maximumFolderBytes`).
        std::uint64_t folderByteCap = 0;
    };
    //! Replaces the environment (tests; the application keeps the default).
    static void useEnvironment(Environment environment);
    //! The current environment with every empty field filled in.
    static Environment environment();

    // ---- Recording ----

    //! Whether the request is recorded; when it is, writes its open row and returns the entry.
    static std::optional<Entry> begin(const std::string& projectId, const std::string& endpoint,
                                      const std::optional<std::string>& session,
                                      const std::optional<std::string>& client, const std::string& question,
                                      const std::optional<std::string>& system);
    //! A new entry with a fresh id started now (nothing written).
    static Entry makeEntry(const std::string& projectId, const std::string& endpoint,
                           const std::optional<std::string>& session, const std::optional<std::string>& client,
                           const std::string& question, const std::optional<std::string>& system);
    //! Whether a request for the store is recorded: "all-projects" by the all-stores
    //! switch, every other store by its own switch (a missing store is not recorded).
    static bool isRecorded(const std::string& projectId);
    //! Writes the open row (status 0) and posts; a failure goes to the debug log only.
    //! Whether the row was written.
    static bool schreibeOffen(const Entry& entry);
    //! Finishes with an answer of the answer engine, taken: its trace goes once the row's text of
    //! it is made, before the row is written.
    static void finish(const std::optional<Entry>& entry, RAGEngine::Answer answer);
    //! Finishes with a text and the sources it used.
    static void finish(const std::optional<Entry>& entry, const std::string& text,
                       const std::vector<RAGSource>& sources);
    //! Finishes with a plain model result.
    static void finish(const std::optional<Entry>& entry, const CoreChatResult& result);
    //! Finishes with a status: the message itself for 200, else the error text. A row
    //! stopped by the user stays stopped unless `status` is 499. See `readerLeft`.
    static void finish(const std::optional<Entry>& entry, int status, const std::string& message,
                       std::optional<std::int64_t> tokensIn, std::optional<std::int64_t> tokensOut);
    //! Marks a stored row as stopped by the user (499); nothing when there is no row.
    static void markiereAbgebrochen(const std::string& id);
    //! The client of a running request closed its connection before the answer went out: a
    //! failure its finish reports then that `isLeavingsFailure` is recorded as 499 with
    //! `readerLeftText`, since the failure is the stop of work nobody waited for, no fault.
    static void readerLeft(const std::string& id);
    //! Whether a failure that met a client already gone is that leaving: work stopped so
    //! fails with 500. A model's own failure at that moment (502, 504, 429 …) is what happened.
    static bool isLeavingsFailure(int status) { return status == 500; }
    //! The turns of the newest 40 answered requests of a session, oldest first.
    static std::vector<RAGEngine::HistoryTurn> recordedHistory(const std::string& projectId,
                                                               const std::string& session);

    //! "provider · model" of the configured answer model ("ollama" alone without a model).
    static std::string modellbezeichnung();
    //! "Error <status>: <message>".
    static std::string errorText(std::int64_t status, const std::string& message);
    //! One draft as it is; several as "**Draft n**" blocks separated by an empty line.
    static std::string draftsText(const std::vector<std::string>& drafts);
    //! "apiLogAllStoresEnabled": on unless a Boolean false is stored.
    static bool allStoresEnabled();

    // ---- Files beside the rows ----

    //! The folder "APIRequests" in the store's data folder.
    static std::filesystem::path folder();
    //! The raw request text of a row; failures are ignored.
    static void rohSpeichern(const std::string& text, const std::string& id, const std::string& projectId);
    //! The raw answer text of a row; failures are ignored.
    static void rohAntwortSpeichern(const std::string& text, const std::string& id, const std::string& projectId);
    //! The attachment of a row (1 … 26,214,400 bytes); a failure goes to the debug log.
    static void anhangSpeichern(const Data& data, const std::string& id, const std::string& projectId,
                                const std::optional<std::string>& dateiname,
                                const std::optional<std::string>& mimeType);
    //! The extension of an attachment, without dot: from the name, the MIME type, the
    //! first bytes, else "bin".
    static std::string dateiendung(const Data& data, const std::optional<std::string>& dateiname,
                                   const std::optional<std::string>& mimeType);
    //! The attachment file of a row (sealed or plain), or none.
    static std::optional<std::filesystem::path> anhang(const std::string& id);
    //! Removes the files of a row; failures are ignored.
    static void anhangLoeschen(const std::string& id);
    //! Removes every file whose row no longer exists; sealed files are kept while any
    //! vault store is locked, since its rows cannot be looked up then.
    static void anhaengeAufraeumen();
    //! Hands the files of rows the store trimmed to the log's own thread, which removes them
    //! (and keeps the folder within its cap) off the request's path and the store's lock.
    static void removeFilesLater(std::vector<std::string> ids);
    //! Waits until that thread has nothing left to do (tests, shutdown).
    static void settleFiles();

    // ---- Retention ----

    //! "apiLogRetentionDays" (30 when unset or not an integer).
    static std::int64_t retentionDays();
    //! "apiLogRetentionCount" (5000 when unset or not an integer).
    static std::int64_t retentionCount();
    //! Starts the maintenance loop (first run 8 s later, then 86,400 s after each run
    //! ended), ending a previous loop at its next check.
    static void startMaintenance();
    //! Ends the loop and waits for it (shutdown, tests).
    static void stopMaintenance();
    //! One maintenance run.
    static void prune();
};

}  // namespace kelvane
