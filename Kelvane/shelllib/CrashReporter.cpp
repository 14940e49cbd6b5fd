/*
 * Turns spooled crash and hang records into queued JSON reports, uploads them and asks the user
 * for consent. Records move from the spool through deliverSpool() into the queue, which
 * uploadPending() empties as the server accepts them. The functions keep no state of their own:
 * the two folders and two settings, the consent and the mark that the question was answered, link
 * one run to the next. File names carry the time of storing, and trimQueue() depends on that to
 * find the oldest.
 */
#include "Kelvane/shelllib/CrashReporter.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/crash/CrashCapture.h"
#include "platform/http/HttpClient.h"
#include "platform/paths/NewUUID.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#ifndef KELVANE_CRASH_ENDPOINT
#define KELVANE_CRASH_ENDPOINT ""
#endif
#ifndef KELVANE_CRASH_KEY
#define KELVANE_CRASH_KEY ""
#endif

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// UTC with fixed-width fields, so comparing two of these texts as strings compares their times;
// deliverSpool() builds file names on this.
std::string internetDate(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Permissions are set even when the folder already exists, and regardless of the umask. Parent
// folders created on the way are not narrowed.
void makePrivate(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
}

// Shared by trimming and uploading so that both agree on what a report is; the comparison is
// case-sensitive, and other files in the queue are left alone.
bool isQueued(const fs::path& file) {
    return file.extension() == ".json";
}

}  // namespace

void CrashReporter::installCapture(const Folders& folders, const std::string& buildId) {
    // The folders are made before the handlers are installed, so the spool is in place when a
    // crash is recorded.
    makePrivate(folders.spool);
    makePrivate(folders.queue);
    platform::CrashCapture::install(folders.spool, buildId);
}

void CrashReporter::deliverSpool(const Folders& folders, SettingsStore& settings, const std::string& version,
                                 const std::string& build) {
    makePrivate(folders.queue);
    std::error_code error;
    // Paths are collected first and files removed afterwards, because the standard leaves open
    // whether a running directory iteration notices such changes.
    std::vector<fs::path> records;
    for (fs::directory_iterator it(folders.spool, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == platform::CrashCapture::recordExtension) records.push_back(it->path());
    std::sort(records.begin(), records.end());
    // Read once, so all records of this pass are treated alike. Without consent their contents are
    // not even read.
    bool consent = settings.boolValue(SettingsKeys::crashReportsEnabled);
    for (const auto& record : records) {
        if (consent) {
            std::ifstream in(record, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            auto now = std::chrono::system_clock::now();
            std::string received = internetDate(now);
            nlohmann::json report{
                {"app", "Kelvane-Linux"},
                {"version", version.empty() ? "?" : version},
                {"build", build.empty() ? "?" : build},
                {"os", platform::CrashCapture::osDescription()},
                {"locale", icu::Locale::getDefault().getName()},
                {"receivedAt", received},
                {"payload",
                 {{"kind",
                   record.filename().string().starts_with(platform::CrashCapture::hangPrefix) ? "hang" : "crash"},
                  {"record", text.str()}}},
            };
            // Colons become hyphens, "08:05:09" turning into "08-05-09", which keeps the names in
            // time order.
            std::string name = received;
            std::replace(name.begin(), name.end(), ':', '-');
            // The UUID separates reports stored within the same second; among those, the name
            // order says nothing about age.
            fs::path target = folders.queue / (name + "-" + platform::newUUID() + ".json");
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            // A record can hold bytes that are not valid UTF-8, on which dump() throws by default;
            // `replace` substitutes the Unicode replacement character instead.
            out << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out.close();
            ::chmod(target.c_str(), 0600);
        }
        fs::remove(record, error);
    }
    trimQueue(folders.queue);
}

void CrashReporter::trimQueue(const fs::path& queue) {
    std::error_code error;
    std::vector<fs::path> reports;
    for (fs::directory_iterator it(queue, error), end; !error && it != end; it.increment(error))
        if (isQueued(it->path())) reports.push_back(it->path());
    if (reports.size() <= keptReports) return;
    // The names begin with the time of storing, so their order is the age.
    std::sort(reports.begin(), reports.end());
    // With 53 reports, i takes 0, 1 and 2, deleting the three oldest. Adding keptReports on the
    // left avoids an unsigned subtraction that could wrap.
    for (std::size_t i = 0; i + keptReports < reports.size(); ++i) fs::remove(reports[i], error);
}

CrashReporter::Upload CrashReporter::Upload::ofThisBuild() {
    return {KELVANE_CRASH_ENDPOINT, KELVANE_CRASH_KEY};
}

std::vector<Future<void>> CrashReporter::uploadPending(const fs::path& queue, const Upload& upload, DebugLog& debugLog,
                                                       Executor& pool) {
    std::vector<Future<void>> sends;
    if (upload.endpoint.empty()) return sends;
    makePrivate(queue);
    std::error_code error;
    std::vector<fs::path> reports;
    for (fs::directory_iterator it(queue, error), end; !error && it != end; it.increment(error))
        if (isQueued(it->path())) reports.push_back(it->path());
    for (const auto& report : reports) {
        std::ifstream in(report, std::ios::binary);
        // An unreadable report is skipped and stays in the queue without holding up the others.
        if (!in) continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) continue;
        platform::HttpRequest request;
        request.method = "POST";
        request.url = upload.endpoint;
        request.headers = {{"Content-Type", "application/json"}, {"X-Kelvane-Key", upload.key}};
        request.body = bytes.str();
        // Reports are a few kilobytes: the limit holds for the whole exchange, too.
        request.timeout = upload.timeout;
        request.totalTimeout = upload.timeout;
        // The request and path are owned by the task, but debugLog is a reference and must outlive
        // every returned future.
        sends.push_back(submit(pool, [request = std::move(request), report, &debugLog] {
            try {
                auto response = platform::HttpClient::send(request);
                if (response.status < 200 || response.status > 299) return;
            } catch (const std::exception&) {
                return;  // stays queued for the next pass
            }
            std::error_code ignored;
            // Deleted only after a 2xx answer, so an interruption before this point means the
            // report is sent again, not lost.
            fs::remove(report, ignored);
            debugLog.append("CRASH", "uploaded " + report.filename().string());
        }));
    }
    return sends;
}

bool CrashReporter::launchFlag(const std::vector<std::string>& arguments, std::string_view name) {
    std::string option = "-" + std::string(name);
    // Stops one short of the end, so a trailing option without a value counts as false. The first
    // occurrence decides: "-name no -name YES" is false.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != option) continue;
        const std::string& value = arguments[i + 1];
        return value == "YES" || value == "yes" || value == "true" || value == "1";
    }
    return false;
}

bool CrashReporter::willAsk(const SettingsStore& settings, const std::vector<std::string>& arguments) {
    // Mirrors the early returns of askOnceIfNeeded() apart from the prompter; a change to one must
    // be made in the other.
    return !settings.contains(askedKey) && !settings.boolValue(SettingsKeys::crashReportsEnabled) &&
           !launchFlag(arguments, "screenshotMode");
}

void CrashReporter::askOnceIfNeeded(Question question) {
    auto& settings = question.settings;
    if (settings.contains(askedKey)) return;
    if (settings.boolValue(SettingsKeys::crashReportsEnabled)) {
        settings.set(askedKey, true);
        return;
    }
    // Returns without marking the question as answered, so a later ordinary run still asks.
    if (launchFlag(question.arguments, "screenshotMode")) return;
    if (!question.prompter) return;
    auto& main = question.main;
    // The task owns the question because it runs after this call has returned; the settings,
    // executor and debug log inside are references and must still exist then.
    main.postAfter(questionDelay, [question = std::move(question)] {
        bool send = question.prompter();
        question.settings.set(SettingsKeys::crashReportsEnabled, send);
        // Written after the prompter returns, so a run that ends with the question still open asks
        // again next time.
        question.settings.set(askedKey, true);
        question.debugLog.append("CRASH",
                                 std::string("first-launch question answered: ") + (send ? "send" : "don't send"));
        if (send && question.uploadPass) question.uploadPass();
    });
}

}  // namespace kelvane
