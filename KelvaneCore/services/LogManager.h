// The user-visible activity log: short status lines that views show and that are
// appended to "app.log" on a serial writer queue, rotated past 5 MiB with 2 older
// generations kept. Logging never blocks the caller and never fails.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/Signal.h"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

enum class LogLevel { info, success, warning, error };

//! "INFO", "OK", "WARNING", "ERROR": also the label written into the file.
std::string_view rawValue(LogLevel level);
std::optional<LogLevel> logLevelFromRaw(std::string_view raw);

struct LogEntry {
    std::array<std::uint8_t, 16> id{};  // random UUID
    Date date;
    LogLevel level = LogLevel::info;
    std::string message;

    LogEntry(Date date, LogLevel level, std::string message);
    bool operator==(const LogEntry&) const = default;
};

class LogManager {
public:
    static constexpr std::uint64_t maximumLogBytes = 5'242'880;
    static constexpr int keptGenerations = 2;
    static constexpr std::size_t keptEntries = 1000;

    //! The application's log in its log folder (Application Support/<display name>).
    static LogManager& shared();
    //! A log writing "app.log" into `folder` (tests, and the shared instance).
    LogManager(const std::filesystem::path& folder, const std::string& queueLabel);

    //! Records the entry in memory and queues the file write. Any thread.
    void log(const std::string& message, LogLevel level);
    //! Waits until every write queued so far is on disk. Not from the writer queue.
    void flush();
    //! Empties the in-memory list; the file is untouched.
    void clear();
    //! "[yyyy-MM-dd HH:mm:ss] [LEVEL] message", without the line feed; the message's control
    //! characters escaped ("\\n", "\\r", "\\t", "\\x1B", "\\u009B"), so one entry is one line.
    std::string formatted(const LogEntry& entry) const;
    //! The newest entries, oldest first.
    std::vector<LogEntry> entries() const;
    const std::filesystem::path& logFileURL() const { return logFileURL_; }

    //! Emitted on the main executor after the list changed.
    Signal<> entriesChanged;

    //! Moves P to P.1 (P.1 to P.2 …, dropping generation `keeping`) when P is larger
    //! than `maximumBytes`. A file of exactly the limit stays. Errors are ignored.
    static void rotateIfNeeded(const std::filesystem::path& file, std::uint64_t maximumBytes, int keeping);

    //! The local time as "yyyy-MM-dd HH:mm:ss" (or with ".SSS" milliseconds).
    static std::string formatDate(Date date, bool milliseconds = false);

private:
    std::filesystem::path logFileURL_;
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    // Lines not yet in the file. One write takes all of them, so a burst of lines (the API
    // server logs every answer) costs one wake-up and one open of the file, not one each.
    // Declared before the queue: its last task still writes them.
    std::mutex pendingMutex_;
    std::string pendingLines_;
    bool writePosted_ = false;
    void writePending();
    SerialQueue fileQueue_;
};

//! The per-application folder of "app.log" and "debug.log".
std::filesystem::path logFolder();

//! Appends lines to a file (creating it 0600 when missing); errors are ignored. The file
//! keeps whole lines only: what a full disk cut off is taken back to the last line's end.
void appendToFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace kelvane
