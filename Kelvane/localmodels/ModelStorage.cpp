/*
 * Answers questions about the model cache by reading folders, GGUF headers and the hub's replies,
 * and keeps no state between calls. A repository id is checked and turned into a folder first; the
 * snapshots and blobs below it then decide whether the download is complete. Completeness and file
 * choice share the same pattern lists, where a leading marker turns a plain list into an order of
 * preference. Failures come back as false, none or zero instead of exceptions, so a caller often
 * cannot tell an unreadable folder from a missing one.
 */
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/models/CuratedMLXModel.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "platform/http/HttpClient.h"

#include "gguf.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The allowed characters contain neither a slash nor a percent sign, so a valid part can stand in
// a folder name and in a URL path without escaping.
bool validPart(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    return std::all_of(part.begin(), part.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
}

// Projector files are told apart by the prefix "mmproj" alone. They never count as the model
// itself, neither for completeness nor in a preference list.
bool isProjectorName(const std::string& name) {
    return name.rfind("mmproj", 0) == 0;
}

// The entries come in no particular order, so callers that need a repeatable choice sort them.
// `ok` is false when the folder cannot be opened, which keeps that case apart from an empty
// folder.
std::vector<fs::path> listing(const fs::path& folder, bool& ok) {
    std::error_code error;
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, error);
    if (error) {
        ok = false;
        return entries;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            ok = false;
            return entries;
        }
        entries.push_back(it->path());
    }
    ok = true;
    return entries;
}

bool snapshotComplete(const fs::path& snapshot, const std::vector<std::string>& patterns) {
    bool ok = false;
    auto entries = listing(snapshot, ok);
    if (!ok) return false;
    std::vector<std::string> ggufNames;
    for (const auto& entry : entries) {
        std::error_code error;
        // is_regular_file follows links, so a snapshot entry that links to a blob counts only
        // while the blob exists.
        if (entry.extension() != ".gguf" || !fs::is_regular_file(entry, error)) continue;
        ggufNames.push_back(entry.filename().string());
    }
    // A preference list does not say which of its patterns was satisfied at download time, so here
    // one model file of any name is enough.
    if (patterns.empty() || patterns.front() == ModelStorage::preferenceMarker)
        return std::any_of(ggufNames.begin(), ggufNames.end(), [](const auto& n) { return !isProjectorName(n); });
    bool anyModel = false;
    // In a plain list every pattern needs a match of its own, and at least one match must be a
    // model. With "m.gguf" and "mmproj*.gguf", a snapshot holding only "m.gguf" is incomplete, and
    // so is one holding only the projector.
    for (const auto& pattern : patterns) {
        bool matched = false;
        for (const auto& name : ggufNames)
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
                matched = true;
                if (!isProjectorName(name)) anyModel = true;
            }
        if (!matched) return false;
    }
    return anyModel;
}

std::optional<ModelStorage::ModelConfigInfo> readHeader(const fs::path& model,
                                                        const std::optional<fs::path>& projector) {
    // no_alloc is true and no ggml context is requested, so the metadata is read without loading
    // the tensor data.
    gguf_init_params params{true, nullptr};
    gguf_context* context = gguf_init_from_file(model.c_str(), params);
    if (!context) return std::nullopt;
    ModelStorage::ModelConfigInfo info;
    for (std::int64_t i = 0; i < gguf_get_n_kv(context); ++i) {
        const std::string key = gguf_get_key(context, i);
        info.keys.push_back(key);
        if (key.find("vision") != std::string::npos || key.find("image") != std::string::npos) info.vision = true;
        // The type is checked first because gguf_get_val_str may only be called on a string value.
        if (key == "general.architecture" && gguf_get_kv_type(context, i) == GGUF_TYPE_STRING) {
            info.modelType = gguf_get_val_str(context, i);
            info.architectures.push_back(*info.modelType);
        }
    }
    // The strings were copied into info above, so nothing points into the context once it is
    // freed.
    gguf_free(context);
    if (projector) info.vision = true;
    std::sort(info.keys.begin(), info.keys.end());
    return info;
}

}  // namespace

// Splits at the first slash. A second one ends up in the right part, where validPart refuses it:
// "a/b/c" fails on "b/c".
bool ModelStorage::isValidRepoId(std::string_view id) {
    const auto slash = id.find('/');
    if (slash == std::string_view::npos) return false;
    return validPart(id.substr(0, slash)) && validPart(id.substr(slash + 1));
}

// Purely lexical, so neither path has to exist. For the root "/m", "/m/x" gives "x" and passes,
// "/m/../x" gives "../x" and fails, and the root itself gives "." and fails too.
bool ModelStorage::staysInside(const fs::path& root, const fs::path& path) {
    const fs::path base = root.lexically_normal();
    const fs::path target = path.lexically_normal();
    const fs::path relative = target.lexically_relative(base);
    if (relative.empty() || relative.is_absolute()) return false;
    return *relative.begin() != ".." && *relative.begin() != ".";
}

std::optional<fs::path> ModelStorage::repoFolder(std::string_view id, const fs::path& root) {
    if (!isValidRepoId(id)) return std::nullopt;
    const auto slash = id.find('/');
    // "owner/name" becomes "models--owner--name", the folder layout of the hub cache.
    const std::string folder = "models--" + std::string(id.substr(0, slash)) + "--" + std::string(id.substr(slash + 1));
    fs::path path = root / folder;
    if (!staysInside(root, path)) return std::nullopt;
    return path;
}

std::optional<fs::path> ModelStorage::repoFolder(std::string_view id) {
    return repoFolder(id, SharedModelCache::directory());
}

std::vector<std::string> ModelStorage::standardMuster() {
    return {std::string(preferenceMarker), "*Q4_K_M*.gguf", "*Q5_K_M*.gguf", "*Q8_0*.gguf", "*.gguf"};
}

std::vector<std::string> ModelStorage::embeddingMuster() {
    return {std::string(preferenceMarker), "*Q8_0*.gguf", "*F16*.gguf", "*Q4_K_M*.gguf", "*.gguf"};
}

// With the marker, the first pattern that takes anything ends the search. If a repository has no
// Q4_K_M file but two Q5_K_M parts and a Q8_0 file, standardMuster yields both Q5_K_M parts and
// nothing else.
std::vector<std::string> ModelStorage::chooseFiles(std::vector<std::string> names,
                                                   const std::vector<std::string>& patterns) {
    // Sorting makes the single file taken for "*.gguf" independent of the order of the listing.
    std::sort(names.begin(), names.end());
    std::vector<std::string> taken;
    if (patterns.empty() || patterns.front() != preferenceMarker) {
        for (const auto& name : names)
            if (patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
                    return fnmatch(p.c_str(), name.c_str(), 0) == 0;
                }))
                taken.push_back(name);
        return taken;
    }
    // Starts at 1 because entry 0 is the marker, not a pattern.
    for (std::size_t i = 1; i < patterns.size() && taken.empty(); ++i) {
        for (const auto& name : names) {
            const auto file = fs::path(name).filename().string();
            // The projector test needs the bare file name, while the pattern is matched against
            // the whole name, folders included.
            if (isProjectorName(file) || fnmatch(patterns[i].c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
            taken.push_back(name);
            // Any GGUF file at all: one file, not every quantisation of the repository.
            if (patterns[i] == "*.gguf") break;
        }
    }
    return taken;
}

// Needs one snapshot that satisfies the patterns and no unfinished blob. A single ".incomplete"
// blob makes the whole repository incomplete, whichever file it belongs to.
bool ModelStorage::isRepoComplete(const fs::path& repo, const std::vector<std::string>& patterns) {
    bool ok = false;
    auto snapshots = listing(repo / "snapshots", ok);
    if (!ok || snapshots.empty()) return false;
    if (!std::any_of(snapshots.begin(), snapshots.end(),
                     [&](const fs::path& s) { return snapshotComplete(s, patterns); }))
        return false;
    auto blobs = listing(repo / "blobs", ok);
    // Without a readable blobs folder there is no sign of an unfinished download, so the snapshot
    // check alone decides.
    if (!ok) return true;
    for (const auto& blob : blobs) {
        const std::string name = blob.filename().string();
        if (name.size() >= 11 && name.compare(name.size() - 11, 11, ".incomplete") == 0) return false;
    }
    return true;
}

std::optional<fs::path> ModelStorage::completeSnapshot(const fs::path& repo, const std::string& revision,
                                                       const std::vector<std::string>& patterns) {
    if (!isRepoComplete(repo, patterns)) return std::nullopt;
    std::string commit;
    if (std::ifstream ref(repo / "refs" / revision); ref) std::getline(ref, commit);
    // The commit is read from a file and becomes part of a path, so anything but a single plain
    // folder name is ignored.
    if (!commit.empty() && commit.find('/') == std::string::npos && commit != "." && commit != ".." &&
        snapshotComplete(repo / "snapshots" / commit, patterns))
        return repo / "snapshots" / commit;
    bool ok = false;
    auto snapshots = listing(repo / "snapshots", ok);
    // The fallback takes the first complete snapshot by name, which need not be the newest.
    std::sort(snapshots.begin(), snapshots.end());
    for (const auto& snapshot : snapshots)
        if (snapshotComplete(snapshot, patterns)) return snapshot;
    return std::nullopt;
}

bool ModelStorage::isDownloaded(std::string_view id, const std::vector<std::string>& patterns) {
    auto folder = repoFolder(id);
    return folder && isRepoComplete(*folder, patterns);
}

std::string ModelStorage::ModelConfigInfo::summary() const {
    std::string text = "model_type=" + modelType.value_or("—") + " architectures=";
    if (architectures.empty()) text += "—";
    for (std::size_t i = 0; i < architectures.size(); ++i) text += (i ? "," : "") + architectures[i];
    text += std::string(" vision=") + (vision ? "ja" : "nein") + " keys=";
    // At most 12 keys are written, the first in alphabetical order because readHeader sorted them.
    for (std::size_t i = 0; i < keys.size() && i < 12; ++i) text += (i ? "," : "") + keys[i];
    return text;
}

std::optional<ModelStorage::ModelConfigInfo> ModelStorage::configInfo(const fs::path& folder) {
    bool ok = false;
    auto entries = listing(folder, ok);
    if (!ok) return std::nullopt;
    // Sorting makes the first model file by name the one that is read, which for a model in
    // numbered parts is the first part.
    std::sort(entries.begin(), entries.end());
    std::optional<fs::path> model, projector;
    for (const auto& entry : entries) {
        if (entry.extension() != ".gguf") continue;
        if (isProjectorName(entry.filename().string())) {
            if (!projector) projector = entry;
        } else if (!model) {
            model = entry;
        }
    }
    if (!model) return std::nullopt;
    return readHeader(*model, projector);
}

std::optional<ModelStorage::ModelConfigInfo> ModelStorage::configInfo(const std::string& modelID) {
    auto repo = repoFolder(modelID);
    if (!repo) return std::nullopt;
    bool ok = false;
    auto snapshots = listing(*repo / "snapshots", ok);
    if (!ok) return std::nullopt;
    // Each snapshot is a path, so this calls the folder overload and not itself. Snapshots without
    // a readable model header are passed over.
    for (const auto& snapshot : snapshots)
        if (auto info = configInfo(snapshot)) return info;
    return std::nullopt;
}

// False also when the model is not in the catalogue, is no vision model or has no snapshot at all;
// a projector in any one snapshot is enough.
bool ModelStorage::visionFilesMissing(const std::string& modelID) {
    const auto* entry = CuratedMLXModel::find(modelID);
    if (!entry || !entry->isVision) return false;
    auto repo = repoFolder(modelID);
    if (!repo) return false;
    bool ok = false;
    auto snapshots = listing(*repo / "snapshots", ok);
    if (!ok || snapshots.empty()) return false;
    for (const auto& snapshot : snapshots) {
        auto files = listing(snapshot, ok);
        for (const auto& file : files)
            if (file.extension() == ".gguf" && isProjectorName(file.filename().string())) return false;
    }
    return true;
}

std::int64_t ModelStorage::bytesOnDisk(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    std::int64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // Skipping the entry alone would still descend into a hidden folder, so recursion is
            // switched off for it as well.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // Links are left out so that a blob is not counted again through the snapshot entry that
        // links to it.
        if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
        const auto size = it->file_size(error);
        if (!error) total += std::int64_t(size);
    }
    return total;
}

// An empty HF_ENDPOINT counts as unset. Trailing slashes are removed because callers append paths
// that begin with one.
std::string ModelStorage::hubEndpoint() {
    const char* endpoint = std::getenv("HF_ENDPOINT");
    std::string value = endpoint && *endpoint ? endpoint : "https://huggingface.co";
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

std::optional<std::int64_t> ModelStorage::treeSize(const std::string& body) {
    auto json = CoreJSON::readOutside(body);
    if (!json.is_array()) return std::nullopt;
    std::int64_t sum = 0;
    for (const auto& item : json) {
        // Unlike searchHits, one odd entry voids the whole result, since a sum without it could be
        // too small.
        if (!item.is_object()) return std::nullopt;
        auto type = item.find("type");
        if (type == item.end() || !type->is_string() || *type != "file") continue;
        auto lfs = item.find("lfs");
        if (lfs != item.end() && lfs->is_object()) {
            auto size = lfs->find("size");
            if (size != lfs->end() && size->is_number_integer()) {
                sum += size->get<std::int64_t>();
                // Keeps the two sizes of one file from being added together: with a size of 130
                // and an lfs size of 4000, the file counts as 4000.
                continue;
            }
        }
        auto size = item.find("size");
        if (size != item.end() && size->is_number_integer()) sum += size->get<std::int64_t>();
    }
    if (sum < 1) return std::nullopt;
    return sum;
}

std::optional<std::int64_t> ModelStorage::totalBytes(const std::string& modelID, const std::string& endpoint,
                                                     std::stop_token stop) {
    // Checked before the id goes into the URL, which is put together without escaping.
    if (!isValidRepoId(modelID)) return std::nullopt;
    try {
        platform::HttpRequest request;
        request.url =
            (endpoint.empty() ? hubEndpoint() : endpoint) + "/api/models/" + modelID + "/tree/main?recursive=1";
        auto response = platform::HttpClient::send(request, stop);
        if (response.status != 200) return std::nullopt;
        return treeSize(response.body);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kelvane
