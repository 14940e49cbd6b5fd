#include "KelvaneCore/services/LogManager.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/TextFolding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

// Control characters as visible escapes: a name or a reply carrying CR, LF or ESC cannot
// forge a line of the file or steer the terminal it is read in. C1 controls (U+0080 to
// U+009F, which some terminals take as escape sequences too) go the same way.
void appendEscaped(std::string& line, std::string_view message) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto escapeByte = [&](unsigned char value) {
        line += "\\x";
        line += hex[value >> 4];
        line += hex[value & 0x0F];
    };
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            escapeByte(c);
        } else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
            line += "\\u00";
            const auto low = static_cast<unsigned char>(message[++i]);
            line += hex[low >> 4];
            line += hex[low & 0x0F];
        } else {
            line += static_cast<char>(c);
        }
    }
}

}  // namespace

fs::path logFolder() {
    return platform::Paths::applicationSupport(CoreIdentity::displayName()) / CoreIdentity::displayName();
}

std::string_view rawValue(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "INFO";
        case LogLevel::success: return "OK";
        case LogLevel::warning: return "WARNING";
        case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

std::optional<LogLevel> logLevelFromRaw(std::string_view raw) {
    for (auto level : {LogLevel::info, LogLevel::success, LogLevel::warning, LogLevel::error})
        if (rawValue(level) == raw) return level;
    return std::nullopt;
}

LogEntry::LogEntry(Date date, LogLevel level, std::string message)
    : date(date), level(level), message(std::move(message)) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (std::size_t i = 0; i < id.size(); i += 8) {
        std::uint64_t bits = random();
        for (std::size_t b = 0; b < 8; ++b) id[i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);  // version 4
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);  // variant 1
}

LogManager& LogManager::shared() {
    static LogManager instance(logFolder(),
                               "com.oskadel." + textFolding::asciiLowercased(CoreIdentity::displayName()) + ".logfile");
    return instance;
}

LogManager::LogManager(const fs::path& folder, const std::string& queueLabel)
    : logFileURL_(folder / "app.log"), fileQueue_(queueLabel) {
    try {
        platform::Paths::createPrivateDirectories(folder);
    } catch (const std::exception&) {
        // a folder that cannot be made loses its lines, nothing more
    }
}

std::string LogManager::formatDate(Date date, bool milliseconds) {
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(date);
    if (seconds > date) seconds -= std::chrono::seconds(1);  // floor for times before 1970
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[40];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    std::string out(buffer, n);
    if (milliseconds) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date - seconds).count();
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms));
        out += fraction;
    }
    return out;
}

std::string LogManager::formatted(const LogEntry& entry) const {
    // Lines come in bursts within one second (the API server logs every request and
    // answer): the local time of the last second is kept per thread, since converting it
    // takes the C library's time-zone lock.
    struct LastSecond {
        std::chrono::system_clock::time_point second = std::chrono::system_clock::time_point::min();
        std::string text;
    };
    static thread_local LastSecond last;
    auto second = std::chrono::time_point_cast<std::chrono::seconds>(entry.date);
    if (second > entry.date) second -= std::chrono::seconds(1);
    if (second != last.second) {
        last.text = formatDate(entry.date);
        last.second = second;
    }
    std::string line;
    line.reserve(last.text.size() + entry.message.size() + 16);
    line += '[';
    line += last.text;
    line += "] [";
    line += rawValue(entry.level);
    line += "] ";
    appendEscaped(line, entry.message);
    return line;
}

void LogManager::log(const std::string& message, LogLevel level) {
    LogEntry entry(std::chrono::system_clock::now(), level, message);
    std::string line = formatted(entry) + "\n";
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        while (entries_.size() > keptEntries) entries_.pop_front();
    }
    entriesChanged.emit();
    bool post = false;
    {
        std::lock_guard lock(pendingMutex_);
        pendingLines_ += line;
        post = !writePosted_;
        writePosted_ = true;
    }
    if (post) fileQueue_.post([this] { writePending(); });
}

void LogManager::writePending() {
    std::string lines;
    {
        std::lock_guard lock(pendingMutex_);
        lines.swap(pendingLines_);
        writePosted_ = false;
    }
    rotateIfNeeded(logFileURL_, maximumLogBytes, keptGenerations);
    appendToFile(logFileURL_, lines);
}

void LogManager::flush() {
    fileQueue_.sync();
}

void LogManager::clear() {
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    entriesChanged.emit();
}

std::vector<LogEntry> LogManager::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

void LogManager::rotateIfNeeded(const fs::path& file, std::uint64_t maximumBytes, int keeping) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size <= maximumBytes) return;
    auto generation = [&](int n) { return fs::path(file.string() + "." + std::to_string(n)); };
    for (int n = keeping; n >= 1; --n) {
        if (n == keeping) {
            fs::remove(generation(n), ec);
        } else if (fs::exists(generation(n), ec)) {
            fs::remove(generation(n + 1), ec);
            fs::rename(generation(n), generation(n + 1), ec);
        }
    }
    fs::remove(generation(1), ec);
    fs::rename(file, generation(1), ec);
}

void appendToFile(const fs::path& file, const std::string& bytes) {
    // Without waiting, and only into a regular file: a pipe at the name would hold the
    // writer (and the flush at quit) until some program reads it.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return;
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Lines the disk had no room for go whole: a stump would have the next line glued to it.
    if (left > 0) (void)::ftruncate(fd, st.st_size);
    ::close(fd);
}

}  // namespace kelvane
