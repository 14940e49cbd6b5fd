// The files beside the request log's rows: the raw request and answer texts and the
// uploaded attachment, named by the row id, in "APIRequests" of the data folder. A vault
// store's files are sealed with its key (".enc"), so no plaintext of its requests lies on
// disk; while the vault is locked nothing of it is written.
#include "Kelvane/api/APIRequestLog.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace kelvane {
namespace fs = std::filesystem;
namespace {

constexpr mode_t fileMode = 0600;

// Where a row's bytes go: in clear, sealed with its vault key, or nowhere.
struct Target {
    bool write = true;
    std::optional<SymmetricKey> key;
};

Target targetFor(const APIRequestLog::Environment& env, const std::string& projectId) {
    if (projectId == RAGEngine::allProjectsID) return {};
    try {
        auto project = env.store->project(projectId);
        if (!project || !project->isVault) return {};
    } catch (const std::exception&) {
        // Whether the store is a vault cannot be told: nothing is written in clear.
        return {false, std::nullopt};
    }
    auto key = env.vaultKey(projectId);
    if (!key) return {false, std::nullopt};
    return {true, std::move(key)};
}

using requestlogfiles::rowIdOf;

// The log's own thread for its files: the files of trimmed rows go, and the folder is kept
// within its byte cap. Requests only hand work over; none waits for a disk here.
class FileSweeper {
public:
    static FileSweeper& shared() {
        static auto* instance = new FileSweeper;  // its thread runs until the process ends
        return *instance;
    }
    void remove(const fs::path& folder, std::vector<std::string> ids, std::uint64_t cap) {
        if (ids.empty()) return;
        std::lock_guard lock(mutex_);
        auto& work = folders_[folder];
        work.ids.insert(ids.begin(), ids.end());
        work.cap = cap;
        startLocked();
    }
    // A check of the cap every so many bytes or files written, not on every write.
    void wrote(const fs::path& folder, std::uint64_t bytes, std::uint64_t cap) {
        std::lock_guard lock(mutex_);
        auto& count = written_[folder];
        count.bytes += bytes;
        ++count.files;
        if (count.bytes < cap / 64 && count.files < 256) return;
        count = {};
        auto& work = folders_[folder];
        work.checkCap = true;
        work.cap = cap;
        startLocked();
    }
    void settle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return folders_.empty() && !busy_; });
    }

private:
    struct Work {
        std::set<std::string> ids;
        bool checkCap = false;
        std::uint64_t cap = 0;
    };
    struct Written {
        std::uint64_t bytes = 0;
        int files = 0;
    };
    void startLocked() {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_one();
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !folders_.empty(); });
            auto work = std::move(folders_);
            folders_.clear();
            busy_ = true;
            lock.unlock();
            for (const auto& [folder, each] : work) {
                try {
                    sweep(folder, each);
                } catch (...) {
                }
            }
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }
    static void sweep(const fs::path& folder, const Work& work) {
        struct File {
            fs::path path;
            std::uint64_t size;
            fs::file_time_type written;
        };
        std::vector<File> kept;
        std::uint64_t total = 0;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) return;
        for (const auto& item : it) {
            std::error_code ignored;
            if (!work.ids.empty() && work.ids.count(rowIdOf(item.path().filename().string()))) {
                fs::remove(item.path(), ignored);
                continue;
            }
            if (!work.checkCap) continue;
            const auto size = item.file_size(ignored);
            if (ignored) continue;
            kept.push_back({item.path(), size, item.last_write_time(ignored)});
            total += size;
        }
        if (!work.checkCap || total <= work.cap) return;
        std::sort(kept.begin(), kept.end(), [](const File& a, const File& b) { return a.written < b.written; });
        const std::uint64_t target = work.cap / 10 * 9;
        for (const auto& file : kept) {
            if (total <= target) break;
            std::error_code ignored;
            if (fs::remove(file.path, ignored)) total -= file.size;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::map<fs::path, Work> folders_;
    std::map<fs::path, Written> written_;
    bool busy_ = false;
    std::thread thread_;
};

std::uint64_t capOf(const APIRequestLog::Environment& env) {
    return env.folderByteCap ? env.folderByteCap : APIRequestLog::maximumFolderBytes;
}

// Writes `bytes` under `name` (".enc" added when sealed); false on failure.
bool writeFor(const APIRequestLog::Environment& env, const std::string& projectId, const std::string& name,
              std::string_view bytes, std::string* error, bool answer = false) {
    Target target = targetFor(env, projectId);
    if (!target.write) return true;
    // The raw answer goes where its row's answer goes: nowhere, when a vault may have given it.
    if (answer && !target.key && requestlogfiles::answerMayHoldVaultText(*env.store, projectId)) return true;
    fs::path file = env.store->dataFolder() / APIRequestLog::folderName / name;
    std::string contents(bytes);
    if (target.key) {
        try {
            Data sealed = VaultCrypto::seal(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), *target.key);
            contents.assign(sealed.begin(), sealed.end());
        } catch (const std::exception& e) {
            if (error) *error = e.what();
            return false;
        }
        file += std::string(APIRequestLog::sealedSuffix);
    }
    if (!platform::AtomicFile::write(file, contents, fileMode)) {
        if (error) *error = "The file could not be written.";
        return false;
    }
    FileSweeper::shared().wrote(file.parent_path(), contents.size(), capOf(env));
    return true;
}

bool isRawTextName(std::string_view name) {
    for (std::string_view suffix : {APIRequestLog::requestSuffix, APIRequestLog::responseSuffix}) {
        if (name.ends_with(suffix)) return true;
        std::string sealed = std::string(suffix) + std::string(APIRequestLog::sealedSuffix);
        if (name.ends_with(sealed)) return true;
    }
    return false;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    out = textFolding::asciiLowercased(out);
    return out;
}

// The extension of the file name's last component, when it is a plain one.
std::optional<std::string> nameExtension(const std::string& name) {
    std::string_view last = name;
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension = lowered(last.substr(dot + 1));
    if (extension.empty() || extension.size() > 10) return std::nullopt;
    for (char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return extension;
}

}  // namespace

fs::path APIRequestLog::folder() {
    return environment().store->dataFolder() / folderName;
}

void APIRequestLog::rohSpeichern(const std::string& text, const std::string& id, const std::string& projectId) {
    writeFor(environment(), projectId, id + std::string(requestSuffix), text, nullptr);
}

void APIRequestLog::rohAntwortSpeichern(const std::string& text, const std::string& id, const std::string& projectId) {
    writeFor(environment(), projectId, id + std::string(responseSuffix), text, nullptr, true);
}

void APIRequestLog::anhangSpeichern(const Data& data, const std::string& id, const std::string& projectId,
                                    const std::optional<std::string>& dateiname,
                                    const std::optional<std::string>& mimeType) {
    if (data.empty() || data.size() > maximumAttachmentBytes) return;
    auto env = environment();
    std::string error;
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!writeFor(env, projectId, id + "." + dateiendung(data, dateiname, mimeType), bytes, &error))
        env.debugLog->append("API-LOG", "attachment for " + id + " not stored: " + error);
}

std::string APIRequestLog::dateiendung(const Data& data, const std::optional<std::string>& dateiname,
                                       const std::optional<std::string>& mimeType) {
    if (dateiname) {
        if (auto extension = nameExtension(*dateiname)) return *extension;
    }
    if (mimeType) {
        if (auto extension = MIMETypes::preferredExtension(*mimeType)) return *extension;
    }
    auto begins = [&](std::initializer_list<std::uint8_t> prefix) {
        return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
    };
    if (begins({0x25, 0x50, 0x44, 0x46})) return "pdf";
    if (begins({0xFF, 0xD8})) return "jpg";
    if (begins({0x89, 0x50, 0x4E, 0x47})) return "png";
    if (begins({0x47, 0x49, 0x46})) return "gif";
    return "bin";
}

std::optional<fs::path> APIRequestLog::anhang(const std::string& id) {
    const std::string prefix = id + ".";
    std::error_code error;
    fs::directory_iterator it(folder(), error);
    if (error) return std::nullopt;
    for (const auto& item : it) {
        std::string name = item.path().filename().string();
        if (name.starts_with(prefix) && !isRawTextName(name)) return item.path();
    }
    return std::nullopt;
}

void APIRequestLog::anhangLoeschen(const std::string& id) {
    std::error_code ignored;
    if (auto file = anhang(id)) fs::remove(*file, ignored);
    const fs::path base = folder();
    for (std::string_view suffix : {requestSuffix, responseSuffix}) {
        fs::remove(base / (id + std::string(suffix)), ignored);
        fs::remove(base / (id + std::string(suffix) + std::string(sealedSuffix)), ignored);
    }
}

void APIRequestLog::removeFilesLater(std::vector<std::string> ids) {
    if (ids.empty()) return;
    auto env = environment();
    FileSweeper::shared().remove(env.store->dataFolder() / folderName, std::move(ids), capOf(env));
}

void APIRequestLog::settleFiles() {
    FileSweeper::shared().settle();
}

void APIRequestLog::anhaengeAufraeumen() {
    auto env = environment();
    std::vector<fs::path> files;
    {
        std::error_code error;
        fs::directory_iterator it(env.store->dataFolder() / folderName, error);
        if (error) return;
        for (const auto& item : it) files.push_back(item.path());
    }
    if (files.empty()) return;

    // The rows of a locked vault cannot be looked up, but they still exist.
    bool vaultLocked = false;
    try {
        for (const auto& project : env.store->listProjects())
            if (project.isVault && env.store->isVaultLocked(project.id)) vaultLocked = true;
    } catch (const std::exception&) {
        vaultLocked = true;
    }

    // One read of every row id, not a look-up per file: a folder of many thousand files is
    // gone through in moments, and the store's lock is held once.
    std::set<std::string> rows;
    try {
        for (auto& id : env.store->apiRequestIds()) rows.insert(std::move(id));
    } catch (const std::exception&) {
        return;
    }
    int removed = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (vaultLocked && name.ends_with(sealedSuffix)) continue;
        if (rows.count(rowIdOf(name))) continue;
        std::error_code ignored;
        fs::remove(file, ignored);
        ++removed;
    }
    if (removed >= 1)
        env.debugLog->append("API-LOG",
                             "removed " + counted(removed, "attachment", "attachments") + " without a request row");
}

}  // namespace kelvane
