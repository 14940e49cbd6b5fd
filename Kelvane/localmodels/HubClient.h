// Snapshot downloads from the model hub into its cache layout in the shared model folder:
// "models--owner--name/blobs/<etag>" (".incomplete" while being written),
// "snapshots/<commit>/<file>" as links into the blobs and "refs/<revision>". Files are
// restricted to name patterns; at most 8 download at once; progress in bytes; a stop
// cancels and removes the partial blobs, leaving what was cached before. The hub token
// goes only into the Authorization header.
//
// Every file is checked while it streams, before it is moved into place: against the
// SHA-256 the hub lists for large files, else against the listed size. A cached blob of
// the wrong size is fetched again.
//
// A hub that cannot be reached is remembered (HubReachability): while it is, a model whose
// snapshot is complete on disk is taken from there and any other fails at once. Partial blobs are never resumed: one
// left by an earlier run is discarded and fetched from the start, and the log says so.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "platform/llm/LocalRuntime.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvane {

class HubError : public Error {
public:
    enum class Case {
        invalidRepositoryID,
        cancelled,
        requestFailed,
        unreachable,
        badReply,
        noMatchingFiles,
        damagedFile
    };
    static HubError invalidRepositoryID(const std::string& id) {
        return HubError(Case::invalidRepositoryID, "Invalid repository ID: " + id);
    }
    static HubError cancelled() { return HubError(Case::cancelled, "The download was cancelled."); }
    static HubError requestFailed(const std::string& what) {
        return HubError(Case::requestFailed, "The model hub request failed: " + what);
    }
    //! No way to the hub: the name did not resolve, the connection failed or timed out.
    static HubError unreachable(const std::string& what) {
        return HubError(Case::unreachable, "The model hub cannot be reached: " + what);
    }
    static HubError badReply(const std::string& what) {
        return HubError(Case::badReply, "The model hub sent an unusable reply: " + what);
    }
    static HubError noMatchingFiles(const std::string& id) {
        return HubError(Case::noMatchingFiles, "The repository " + id + " has no files of the wanted kind.");
    }
    static HubError damagedFile(const std::string& file, bool checksum) {
        return HubError(Case::damagedFile, "The downloaded file " + file + " does not match the " +
                                               (checksum ? "checksum" : "size") +
                                               " the model hub lists, so it was not kept.");
    }
    static HubError unlistedFileTooLarge(const std::string& file, std::int64_t bound) {
        return HubError(Case::damagedFile, "The file " + file +
                                               ", which the model hub lists without a size, grew past " +
                                               std::to_string(bound >> 20) + " MB, so it was not kept.");
    }
    Case kind() const { return case_; }

private:
    HubError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

class HubClient final : public platform::llm::Downloader {
public:
    struct Options {
        //! Base address; empty: HF_ENDPOINT, else the public hub.
        std::string endpoint;
        //! Cache root; empty: the shared model folder.
        std::filesystem::path cacheRoot;
        //! The access token; unset: SharedModelCache::hubToken().
        std::function<std::optional<std::string>()> token;
        int maximumConcurrentDownloads = 8;
        //! Where lines about discarded and fetched-again files go; unset: the user log.
        std::function<void(const std::string&)> log;
    };
    HubClient() = default;
    explicit HubClient(Options options) : options_(std::move(options)) {}
    static HubClient& shared();

    std::filesystem::path download(const std::string& id, const std::string& revision,
                                   const std::vector<std::string>& patterns,
                                   const platform::llm::ProgressHandler& progress, std::stop_token stop) override;

private:
    Options options_;
};

}  // namespace kelvane
