// What is on disk in the model-hub cache ("models--owner--name/{blobs,snapshots}" in the
// shared model folder): repository ids and their folders, completeness of a download
// (the selected GGUF files, and the projector of a vision model, with no blob still
// ".incomplete"), the model's metadata summary from its GGUF header, bytes on disk and
// the size of a repository from the hub's tree listing. Nothing here throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct ModelStorage {
    //! "owner/name", each part of [A-Za-z0-9._-], neither part "." or "..".
    static bool isValidRepoId(std::string_view id);
    //! The repository's cache folder below `root` (the shared model folder by default);
    //! none for an invalid id or a path that would leave the root.
    static std::optional<std::filesystem::path> repoFolder(std::string_view id);
    static std::optional<std::filesystem::path> repoFolder(std::string_view id, const std::filesystem::path& root);
    //! Whether `path` lies inside `root` (after normalising, without following links).
    static bool staysInside(const std::filesystem::path& root, const std::filesystem::path& path);

    //! Starts a pattern list that is an order of preference: the first pattern that matches
    //! a model file decides which files are fetched (case-insensitive).
    static constexpr std::string_view preferenceMarker = "<first-match>";
    //! A language model outside the catalogue: Q4_K_M, Q5_K_M, Q8_0, then any GGUF file.
    static std::vector<std::string> standardMuster();
    //! An embedding model outside the catalogue: Q8_0, F16, Q4_K_M, then any GGUF file.
    static std::vector<std::string> embeddingMuster();
    //! The names of a listing a pattern list takes: every match of a plain list; of a preference
    //! list the model files of the first pattern that matches one (of "any GGUF file" the first).
    static std::vector<std::string> chooseFiles(std::vector<std::string> names,
                                                const std::vector<std::string>& patterns);

    //! A snapshot holds, at its top level, a ".gguf" model file for every pattern (all
    //! patterns when given, any non-projector ".gguf" when not), and no blob is ".incomplete".
    static bool isRepoComplete(const std::filesystem::path& repoFolder, const std::vector<std::string>& patterns = {});
    //! The snapshot of `revision` when it is complete, else any complete snapshot.
    static std::optional<std::filesystem::path> completeSnapshot(const std::filesystem::path& repoFolder,
                                                                 const std::string& revision,
                                                                 const std::vector<std::string>& patterns = {});
    //! isRepoComplete of a repository id (false for an invalid id).
    static bool isDownloaded(std::string_view id, const std::vector<std::string>& patterns = {});

    struct ModelConfigInfo {
        std::optional<std::string> modelType;
        std::vector<std::string> architectures;
        bool vision = false;
        std::vector<std::string> keys;
        std::string summary() const;
        bool operator==(const ModelConfigInfo&) const = default;
    };
    //! From the GGUF header of the first snapshot's model file (a projector file beside it
    //! marks the model as a vision model).
    static std::optional<ModelConfigInfo> configInfo(const std::string& modelID);
    //! The same for a folder holding the files.
    static std::optional<ModelConfigInfo> configInfo(const std::filesystem::path& folder);
    //! A catalogue vision model on disk without its projector file.
    static bool visionFilesMissing(const std::string& modelID);
    //! Sizes of the regular files below the folder (links and hidden items not counted).
    static std::int64_t bytesOnDisk(const std::filesystem::path& folder);

    //! The hub's address: HF_ENDPOINT, else the public hub.
    static std::string hubEndpoint();
    //! The size of the whole repository at revision "main" from the hub's tree listing.
    //! `endpoint` empty: hubEndpoint(). A stop ends the request (none).
    static std::optional<std::int64_t> totalBytes(const std::string& modelID, const std::string& endpoint = {},
                                                  std::stop_token stop = {});
    //! The sum over a tree listing (files only; "lfs.size" before "size"); none below 1.
    static std::optional<std::int64_t> treeSize(const std::string& json);
};

}  // namespace kelvane
