// The embedding models the application can use: five curated ones (as GGUF repositories
// of the same models) and one the user names, which is the current one, the prefix put in
// front of queries and passages, and whether a model is completely in the model folder.
#pragma once

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct KBEmbeddingModel {
    enum class SizeClass { small = 0, medium = 1, large = 2, veryLarge = 3, maximum = 4 };
    enum class PromptStyle { none, e5, instruct };

    std::string rawValue;
    std::string repoId;
    std::string name;
    PromptStyle promptStyle = PromptStyle::none;
    SizeClass sizeClass = SizeClass::medium;
    int minimumRAMGB = 0;
    bool multilingual = true;
    bool recommended = false;
    std::int64_t expectedWeightBytes = 0;
    std::string tagline;
    //! Which GGUF files of the repository to fetch (the quantisation).
    std::vector<std::string> filePatterns;

    bool operator==(const KBEmbeddingModel&) const = default;
    const std::string& id() const { return rawValue; }

    static const std::vector<KBEmbeddingModel>& allCases();
    static const KBEmbeddingModel& multilingualE5Small();
    static const KBEmbeddingModel& qwen3Embedding06B();
    static const KBEmbeddingModel& bgeM3();
    static const KBEmbeddingModel& qwen3Embedding4B();
    static const KBEmbeddingModel& qwen3Embedding8B();
    //! Built afresh from the settings on every call.
    static KBEmbeddingModel custom(SettingsStore& settings = SettingsStore::standard());
    static std::optional<KBEmbeddingModel> named(const std::string& raw,
                                                 SettingsStore& settings = SettingsStore::standard());
    static KBEmbeddingModel current(SettingsStore& settings = SettingsStore::standard());

    std::string prefix(KBEmbeddingKind kind, const std::optional<std::string>& instruction,
                       SettingsStore& settings = SettingsStore::standard()) const;
    //! For the custom model: a folder of GGUF files on this computer, or a hub repository.
    bool isDownloaded() const;
    //! The folder the custom model is read from (none for a hub repository).
    std::optional<std::filesystem::path> localFolder() const;
    //! The folder a custom entry names ("/…", or "~/…" below $HOME), none for anything else.
    static std::optional<std::filesystem::path> customFolderPath(const std::string& text);
    std::optional<std::filesystem::path> blobsDirectory() const;
    //! The same below another cache root.
    std::optional<std::filesystem::path> blobsDirectory(const std::filesystem::path& cacheRoot) const;
    //! rawValue "|" repoId "|" prompt style.
    std::string modelKey() const;
    //! What an index records for the vectors this model makes: a curated model's raw value; for
    //! the custom model its key, since "custom" alone names no model once its folder or prompt
    //! style changes.
    std::string indexKey() const;
    //! The model whose vectors an index key names, read from the settings now; none when no
    //! model of today makes them (a custom model changed since).
    static std::optional<KBEmbeddingModel> forIndexKey(const std::string& key,
                                                       SettingsStore& settings = SettingsStore::standard());

    static std::optional<SizeClass> sizeClassFromRaw(int raw);
    static std::string title(SizeClass sizeClass);
    static std::optional<PromptStyle> promptStyleFromRaw(const std::string& raw);
    static std::string styleRaw(PromptStyle style);
    static constexpr std::string_view defaultInstructPrefix =
        "Instruct: Given a search query, retrieve relevant passages that answer the query\nQuery: ";
};

}  // namespace kelvane
