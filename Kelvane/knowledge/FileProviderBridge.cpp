/*
 * Turns a burst of change notices into one raised revision number on disk and a request to
 * re-enumerate. noteChanged() waits on the thread pool, then hops to the main executor, where
 * signalChange() writes the number and asks the manager. The notices share signalTask_, through
 * which a new one stops the wait of the one before it.
 */
#include "Kelvane/knowledge/FileProviderBridge.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <charconv>
#include <condition_variable>
#include <mutex>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

bool realSleep(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so wait_for answers false after a timeout and after a stop
    // alike; the token tells them apart.
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

FileProviderBridge& FileProviderBridge::shared() {
    // Never destroyed: a pending signal may still reach it while the process ends.
    static FileProviderBridge* bridge = new FileProviderBridge(
        Environment{KnowledgeBaseStore::dataDirectory() / "FileProvider" / "revision", nullptr, nullptr, nullptr});
    return *bridge;
}

FileProviderBridge::FileProviderBridge(Environment environment) : env_(std::move(environment)) {
    if (!env_.debugLog) env_.debugLog = &DebugLog::shared();
    if (!env_.sleep) env_.sleep = realSleep;
}

FileProviderBridge::~FileProviderBridge() {
    if (signalTask_) signalTask_->request_stop();
}

void FileProviderBridge::noteChanged() {
    if (!started_) return;
    // Each notice restarts the wait: notices at 0, 300 and 600 ms give one signal at about 1400
    // ms.
    if (signalTask_) signalTask_->request_stop();
    std::stop_source stop;
    // Copies of a stop_source share one state, so a stop requested through the member reaches the
    // copies in the lambdas.
    signalTask_ = stop;
    running_.started();
    ThreadPool::shared().post([this, stop] {
        bool slept = false;
        try {
            slept = env_.sleep(debounce, stop.get_token());
        } catch (...) {
            slept = false;
        }
        if (slept && !stop.stop_requested()) {
            MainExecutor::shared().post([this, stop] {
                // Asked again because a new notice may have come while this call waited in the
                // main executor's queue.
                if (!stop.stop_requested()) signalChange();
                running_.finished();
            });
            return;
        }
        running_.finished();
    });
}

std::optional<std::int64_t> FileProviderBridge::currentRevision(const fs::path& file) {
    auto text = platform::AtomicFile::read(file);
    if (!text) return std::nullopt;
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = text->find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text->find_last_not_of(blanks);
    std::string_view number(text->data() + first, last - first + 1);
    // from_chars takes a minus sign but no plus, so one plus is dropped: " +42\n" gives 42, while
    // "++42", "42a" and a number beyond 64 bits give none.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

void FileProviderBridge::signalChange() {
    // A missing or unreadable number counts as 0, so the first one written is 1.
    const std::int64_t next = currentRevision().value_or(0) + 1;
    const std::string text = std::to_string(next);
    // The folder belongs to the extension; the bridge never creates it.
    std::error_code ec;
    if (fs::is_directory(env_.revisionFile.parent_path(), ec))
        platform::AtomicFile::write(env_.revisionFile, text, 0644);

    FileProviderManager* manager = env_.managerFor ? env_.managerFor(domainIdentifier, domainDisplayName) : nullptr;
    if (!manager) {
        env_.debugLog->append("FILE PROVIDER", "signal: no manager for domain");
        return;
    }
    // The completion may run on another thread after this call has returned, so it captures the
    // log pointer and the text, not the bridge, and logs on the main executor.
    DebugLog* debugLog = env_.debugLog;
    manager->signalEnumerator(
        FileProviderManager::Container::rootContainer, [debugLog, text](const std::optional<std::string>& error) {
            const std::string line = "signal root rev " + text + ": " + error.value_or("ok");
            MainExecutor::shared().post([debugLog, line] { debugLog->append("FILE PROVIDER", line); });
        });
    manager->signalEnumerator(FileProviderManager::Container::workingSet, [](const std::optional<std::string>&) {});
}

}  // namespace kelvane
