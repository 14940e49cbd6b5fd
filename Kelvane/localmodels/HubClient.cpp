/*
 * Fetches the files of a hub repository that fit the given patterns into a local cache and returns
 * the snapshot folder that links to them. The revision is first resolved to a commit and that
 * commit's files are listed; worker threads then stream each missing file into a part file, check
 * it and rename it to its blob name. Links and the revision's ref follow only once the workers
 * have ended without a failure. When the hub is out of reach, a complete snapshot on disk is
 * returned instead if there is one.
 */
#include "Kelvane/localmodels/HubClient.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/shelllib/DebugLog.h"

#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "platform/http/HttpClient.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The most kept of a file the hub lists without a size.
constexpr std::int64_t unlistedFileBound = std::int64_t(64) << 20;

bool safeToken(const std::string& text, bool allowSlash) {
    if (text.empty() || text.size() > 200) return false;
    return std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-' || (allowSlash && c == '/');
    });
}

// A file path from the hub's listing: relative, plain parts, nothing leading out.
bool safeFilePath(const std::string& path) {
    // The character test lets "a/../b" through, so the parts are looked at one by one. "a/" is
    // refused as well, because its last part is empty. front() needs a text that is not empty,
    // which safeToken has already made sure of.
    if (!safeToken(path, true) || path.front() == '/') return false;
    for (const auto& part : fs::path(path))
        if (part == ".." || part == "." || part.empty()) return false;
    return true;
}

// Slashes stay, so a path keeps its folders: "a b/c" becomes "a%20b/c". The loop variable is
// unsigned because a negative char would break both isalnum and the shift for bytes above 127.
std::string percentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct RemoteFile {
    std::string path;
    std::string blob;
    std::int64_t size = 0;
    //! Lower-case hex; large (LFS) files only, whose blob name is this hash.
    std::optional<std::string> sha256;
};

// Lower case only, because SHA256Stream::hex() writes lower case and the two are compared as text.
bool isSHA256(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
}

// Takes the data in file order through add(), then gives the digest once: hex() finalises the
// context, so it must come last and must not be called twice.
class SHA256Stream {
public:
    SHA256Stream() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw HubError::requestFailed("no SHA-256 digest available");
    }
    void add(const char* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &length);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 15];
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace

HubClient& HubClient::shared() {
    static HubClient client;
    return client;
}

// Blocks the caller until the workers have ended. An empty revision means "main", and an empty
// cache root, endpoint or token source falls back to the shared one.
fs::path HubClient::download(const std::string& id, const std::string& revisionIn,
                             const std::vector<std::string>& patterns, const platform::llm::ProgressHandler& progress,
                             std::stop_token stop) {
    const std::string revision = revisionIn.empty() ? "main" : revisionIn;
    const fs::path root = options_.cacheRoot.empty() ? SharedModelCache::directory() : options_.cacheRoot;
    auto repo = ModelStorage::repoFolder(id, root);
    // The revision later becomes a file name below refs, so a slash in it is refused: "refs/pr/1"
    // ends here.
    if (!repo || !safeToken(revision, false)) throw HubError::invalidRepositoryID(id);
    const std::string endpoint = options_.endpoint.empty() ? ModelStorage::hubEndpoint() : options_.endpoint;
    const auto token = options_.token ? options_.token() : SharedModelCache::hubToken();

    auto& reachability = HubReachability::shared();
    // A hub known to be out of reach is not asked again: what is on disk serves, the rest
    // fails at once. The user's own download tries all the same.
    if (!HubReachability::userDownload())
        if (auto failure = reachability.knownFailure(endpoint)) {
            if (auto snapshot = ModelStorage::completeSnapshot(*repo, revision, patterns)) return *snapshot;
            throw HubError::unreachable(failure->reason);
        }

    bool offline = false;
    auto get = [&](const std::string& url) {
        platform::HttpRequest request;
        request.url = url;
        if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
        try {
            auto response = platform::HttpClient::send(request, stop);
            // Recorded before the status is checked, because even an error status shows that the
            // hub can be reached.
            reachability.recordAnswer(endpoint);
            if (response.status != 200)
                throw HubError::requestFailed("HTTP status " + std::to_string(response.status) + " for " + id);
            return response;
        } catch (const platform::HttpTransportError& error) {
            // Looked at first, so that a cancelled request is never recorded as an unreachable
            // hub. The token is asked too, in case the stop shows up as some other transport
            // error.
            if (error.kind() == platform::HttpTransportError::Kind::cancelled || stop.stop_requested())
                throw HubError::cancelled();
            // Only a failed connection or a timeout marks the hub as out of reach; other transport
            // errors count against this one request.
            if (error.kind() == platform::HttpTransportError::Kind::cannotConnect ||
                error.kind() == platform::HttpTransportError::Kind::timedOut) {
                reachability.recordFailure(endpoint, error.what());
                offline = true;
                throw HubError::unreachable(error.what());
            }
            throw HubError::requestFailed(error.what());
        }
    };

    // The commit of the revision, then the files of that commit.
    const std::string base = endpoint + "/api/models/" + id;
    std::string revisionReply;
    try {
        revisionReply = get(base + "/revision/" + percentEncoded(revision)).body;
    } catch (const HubError&) {
        // The snapshot on disk steps in only for a hub out of reach. A status such as 404 is
        // passed on to the caller even if older files are there.
        if (offline)
            if (auto snapshot = ModelStorage::completeSnapshot(*repo, revision, patterns)) return *snapshot;
        throw;
    }
    auto info = CoreJSON::readOutside(revisionReply);
    if (!info.is_object() || !info.contains("sha") || !info["sha"].is_string())
        throw HubError::badReply("no commit for " + id);
    const std::string commit = info["sha"];
    if (!safeToken(commit, false)) throw HubError::badReply("commit id");
    // Listed by commit, not by revision: if a branch moves between the two requests, the files
    // still all belong to the commit found above.
    auto tree = CoreJSON::readOutside(get(base + "/tree/" + commit + "?recursive=1").body);
    if (!tree.is_array()) throw HubError::badReply("file listing of " + id);
    std::vector<std::string> names;
    for (const auto& item : tree)
        if (item.is_object() && item.value("type", "") == "file" && item.contains("path") && item["path"].is_string())
            names.push_back(item["path"]);
    const auto taken = ModelStorage::chooseFiles(names, patterns);
    if (!patterns.empty() && patterns.front() == ModelStorage::preferenceMarker)
        for (const auto& name : taken) DebugLog::write("DOWNLOAD", id + ": taking " + name);
    std::vector<RemoteFile> files;
    for (const auto& item : tree) {
        if (!item.is_object() || item.value("type", "") != "file" || !item.contains("path") ||
            !item["path"].is_string())
            continue;
        RemoteFile file;
        file.path = item["path"];
        // Files not chosen are skipped before their names are checked, so an odd name elsewhere in
        // the repository does not fail the download.
        if (!std::count(taken.begin(), taken.end(), file.path)) continue;
        if (!safeFilePath(file.path)) throw HubError::badReply("file name " + file.path);
        // For a large file the hash in the "lfs" object names the blob and the outer "oid" is
        // ignored. Only a name in SHA-256 form can be compared with a computed digest later.
        if (item.contains("lfs") && item["lfs"].is_object() && item["lfs"].value("oid", "") != "") {
            file.blob = item["lfs"]["oid"];
            file.size = item["lfs"].value("size", std::int64_t(0));
            if (isSHA256(file.blob)) file.sha256 = file.blob;
        } else {
            file.blob = item.value("oid", "");
            file.size = item.value("size", std::int64_t(0));
        }
        // The id becomes a file name inside the blobs folder, so an empty one or one with a slash
        // is refused.
        if (!safeToken(file.blob, false)) throw HubError::badReply("blob id of " + file.path);
        files.push_back(std::move(file));
    }
    if (files.empty()) throw HubError::noMatchingFiles(id);

    const fs::path blobs = *repo / "blobs";
    const fs::path snapshot = *repo / "snapshots" / commit;
    fs::create_directories(blobs);

    std::int64_t total = 0;
    // Counts files already on disk too, which is why a worker adds their size when it skips them.
    // With 400 MB to fetch and 100 MB cached, the report goes from 0 of 500 to 100 of 500 without
    // any transfer of the smaller file.
    for (const auto& f : files) total += f.size;
    std::atomic<std::int64_t> completed{0};
    std::mutex progressMutex;
    auto report = [&] {
        if (!progress) return;
        // The lock keeps calls of the handler from overlapping. As the counter only grows and is
        // read under the lock, the reported figures never go back.
        std::lock_guard lock(progressMutex);
        progress({completed.load(), total});
    };
    report();

    auto log = [&](const std::string& line) {
        if (options_.log)
            options_.log(line);
        else
            LogManager::shared().log(line, LogLevel::warning);
    };

    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    // A worker that fails has to stop the others but cannot request a stop on the caller's token,
    // hence a source of its own. The callback passes the caller's stop on, at once if it was
    // already requested.
    std::stop_source abort;
    std::stop_callback forward(stop, [&] { abort.request_stop(); });
    auto worker = [&] {
        for (;;) {
            // The atomic increment gives each index to exactly one worker; a worker that draws one
            // past the end is done.
            const std::size_t i = next++;
            if (i >= files.size() || abort.stop_requested()) return;
            const auto& file = files[i];
            const fs::path blob = blobs / file.blob;
            std::error_code error;
            if (fs::exists(blob, error)) {
                const auto onDisk = fs::file_size(blob, error);
                // A finished blob is accepted by its size, without being read again. A listed size
                // of 0 leaves nothing to compare, so the file is taken as it is.
                if (error || file.size <= 0 || std::int64_t(onDisk) == file.size) {
                    completed += file.size;
                    report();
                    continue;
                }
                log("The cached file " + file.path + " of " + id + " has " + std::to_string(onDisk) +
                    " bytes instead of " + std::to_string(file.size) + "; it is fetched again.");
                fs::remove(blob, error);
            }
            // Kept beside the blob so that the rename stays within one folder. The plain blob name
            // is given only to a file that has passed the checks below.
            const fs::path partial = blob.string() + ".incomplete";
            std::int64_t received = 0;
            try {
                if (const auto left = fs::file_size(partial, error); !error)
                    log("An unfinished download of " + file.path + " (" + std::to_string(left) +
                        " bytes) was discarded; the file is fetched from the start.");
                std::optional<SHA256Stream> hash;
                if (file.sha256) hash.emplace();
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                if (!out) throw HubError::requestFailed("cannot write " + partial.string());
                platform::HttpRequest request;
                request.url = endpoint + "/" + id + "/resolve/" + commit + "/" + percentEncoded(file.path);
                if (token) request.headers.push_back({"Authorization", "Bearer " + *token});
                request.timeout = std::chrono::seconds(60);
                request.onData = [&](const char* data, std::size_t size) {
                    // More than the hub lists is no file of it: nothing past that is written. A
                    // file listed without a size is one the hub keeps outside its large-file
                    // store (a configuration or a tokenizer, a few MB at most): it is bounded too.
                    const std::int64_t bound = file.size > 0 ? file.size : unlistedFileBound;
                    // Limits the write to what the bound still allows. With 1000 bytes listed, 900
                    // received and a chunk of 300, room is 100: those are written, hashed and
                    // counted, and then the exception is thrown.
                    const std::size_t room = std::size_t(std::min<std::int64_t>(std::int64_t(size), bound - received));
                    out.write(data, std::streamsize(room));
                    if (hash) hash->add(data, room);
                    received += std::int64_t(room);
                    completed += std::int64_t(room);
                    report();
                    if (room < size)
                        throw file.size > 0 ? HubError::damagedFile(file.path, false)
                                            : HubError::unlistedFileTooLarge(file.path, unlistedFileBound);
                    return bool(out) && !abort.stop_requested();
                };
                platform::HttpResponse response;
                try {
                    response = platform::HttpClient::send(request, abort.get_token());
                } catch (const platform::HttpTransportError& e) {
                    // After an abort the transport error is only its consequence, so it is turned
                    // into a cancellation.
                    if (abort.stop_requested()) throw HubError::cancelled();
                    throw HubError::requestFailed(e.what());
                }
                // Closing writes out what is still buffered, so a full disk may show only now;
                // that is why the stream is tested again after it.
                out.close();
                if (abort.stop_requested()) throw HubError::cancelled();
                if (response.status != 200)
                    throw HubError::requestFailed("HTTP status " + std::to_string(response.status) + " for " +
                                                  file.path);
                if (!out) throw HubError::requestFailed("cannot write " + partial.string());
                // Catches a transfer that ended early; one that is too long has already thrown in
                // onData.
                if (file.size > 0 && received != file.size) throw HubError::damagedFile(file.path, false);
                if (hash && hash->hex() != *file.sha256) throw HubError::damagedFile(file.path, true);
                // Last step after the status, write, size and digest checks, so a file that fails
                // one of them never gets the blob name.
                fs::rename(partial, blob);
            } catch (...) {
                fs::remove(partial, error);
                if (received > 0)
                    log("The part file of " + file.path + " (" + std::to_string(received) +
                        " bytes) was deleted; the next attempt fetches it from the start.");
                std::lock_guard lock(failureMutex);
                // Stored before the stop is requested. The other workers then end with a
                // cancellation, find a failure already set and leave it, so the caller gets the
                // real cause. It is kept as a pointer because an exception that leaves a
                // std::thread ends the program.
                if (!failure) failure = std::current_exception();
                abort.request_stop();
                return;
            }
        }
    };
    // A setting of 0 still gives one worker and 20 gives eight; with three files to fetch no more
    // than three threads start.
    const int workers = std::clamp(options_.maximumConcurrentDownloads, 1, 8);
    std::vector<std::thread> threads;
    for (int i = 0; i < std::min<int>(workers, int(files.size())); ++i) threads.emplace_back(worker);
    // The workers use local variables of this function by reference, so they must have ended
    // before it returns or throws. After the join failure can be read without its mutex.
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    // On a stop, workers may return at the top of their loop without recording a failure while
    // files are still outstanding. Without this check, links to blobs that were never fetched
    // would be created.
    if (stop.stop_requested()) throw HubError::cancelled();

    // Snapshot links point into the blobs, relative so the cache can move.
    for (const auto& file : files) {
        const fs::path link = snapshot / file.path;
        if (!ModelStorage::staysInside(snapshot, link)) throw HubError::badReply("file name " + file.path);
        fs::create_directories(link.parent_path());
        std::error_code error;
        // create_symlink fails if the name exists, so a link from an earlier download of the same
        // commit is removed first.
        fs::remove(link, error);
        // For a file at the top of the snapshot the link reads "../../blobs/" and the blob name;
        // each folder in its path adds one more "../".
        fs::create_symlink(fs::relative(blobs / file.blob, link.parent_path()), link);
    }
    fs::create_directories(*repo / "refs");
    // The ref maps the revision's name to its commit, so a download by commit id needs none. It is
    // written last, when the links of that commit are in place.
    if (revision != commit) std::ofstream(*repo / "refs" / revision, std::ios::trunc) << commit;
    return snapshot;
}

}  // namespace kelvane
