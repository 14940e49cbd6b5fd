/*
 * Supplies the table of curated embedding models, builds the user's own entry from the settings,
 * and answers questions about either: the text put before a query or passage, the folders
 * involved, and the keys that name a model. A lookup runs from current through named to custom or
 * the table, so an unknown stored name ends at the first curated model. Custom entries are plain
 * values read from the settings at the time of the call; one held across a settings change keeps
 * its old repository and style. The named accessors return references into one static table and
 * depend on its order.
 */
#include "Kelvane/localmodels/EmbeddingModels.h"

#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/llm/LlamaRuntime.h"

#include <cstdlib>

namespace kelvane {

namespace {

// Sets multilingual to true for every entry, the custom one included, so a model that is not
// multilingual would need a further parameter here.
KBEmbeddingModel make(std::string raw, std::string repo, std::string name, KBEmbeddingModel::PromptStyle style,
                      KBEmbeddingModel::SizeClass size, int ram, bool recommended, std::int64_t bytes,
                      std::string tagline, std::vector<std::string> patterns) {
    KBEmbeddingModel m;
    m.rawValue = std::move(raw);
    m.repoId = std::move(repo);
    m.name = std::move(name);
    m.promptStyle = style;
    m.sizeClass = size;
    m.minimumRAMGB = ram;
    m.multilingual = true;
    m.recommended = recommended;
    m.expectedWeightBytes = bytes;
    m.tagline = std::move(tagline);
    m.filePatterns = std::move(patterns);
    return m;
}

}  // namespace

using PS = KBEmbeddingModel::PromptStyle;
using SC = KBEmbeddingModel::SizeClass;

// GGUF repositories of the same models, from their makers or ggml-org where they offer
// one; the pattern picks the quantisation (full precision for the small ones).
const std::vector<KBEmbeddingModel>& KBEmbeddingModel::allCases() {
    // Built once, on first use; the language makes that initialisation safe across threads. The
    // accessors below pick entries by position (bgeM3() expects index 2), so inserting or
    // reordering means changing their indices too. The first string of each entry is what named()
    // compares with the stored setting: renaming one sends users who chose it back to the default.
    static const std::vector<KBEmbeddingModel> all = {
        make("multilingualE5Small", "ggml-org/multilingual-e5-small-Q8_0-GGUF", "Multilingual E5 Small", PS::e5,
             SC::small, 8, false, 471'000'000, "Fast and light – a good start for small knowledge stores.", {"*.gguf"}),
        make("qwen3Embedding0.6B", "Qwen/Qwen3-Embedding-0.6B-GGUF", "Qwen3 Embedding 0.6B (4-bit)", PS::instruct,
             SC::medium, 8, false, 335'000'000,
             "Small and modern; on German legal texts it ranked behind E5 Small in our measurement.", {"*Q8_0.gguf"}),
        make("bgeM3", "ggml-org/bge-m3-Q8_0-GGUF", "BGE-M3", PS::none, SC::large, 16, true, 2'270'000'000,
             "Best results in our German measurement – the recommendation.", {"*.gguf"}),
        make("qwen3Embedding4B", "Qwen/Qwen3-Embedding-4B-GGUF", "Qwen3 Embedding 4B (4-bit)", PS::instruct,
             SC::veryLarge, 32, false, 2'263'000'000,
             "For larger computers; on German text it measured slightly behind BGE-M3.", {"*Q4_K_M.gguf"}),
        make("qwen3Embedding8B", "Qwen/Qwen3-Embedding-8B-GGUF", "Qwen3 Embedding 8B (4-bit)", PS::instruct,
             SC::maximum, 64, false, 4'257'000'000,
             "The largest option; close to BGE-M3 on German text. Re-indexing takes correspondingly longer – how "
             "much depends on your computer and on how much is in the store.",
             {"*Q4_K_M.gguf"}),
    };
    return all;
}

const KBEmbeddingModel& KBEmbeddingModel::multilingualE5Small() {
    return allCases()[0];
}
const KBEmbeddingModel& KBEmbeddingModel::qwen3Embedding06B() {
    return allCases()[1];
}
const KBEmbeddingModel& KBEmbeddingModel::bgeM3() {
    return allCases()[2];
}
const KBEmbeddingModel& KBEmbeddingModel::qwen3Embedding4B() {
    return allCases()[3];
}
const KBEmbeddingModel& KBEmbeddingModel::qwen3Embedding8B() {
    return allCases()[4];
}

namespace {

// "/models/e5/" is the folder "/models/e5": one folder, one model key.
std::filesystem::path folderForm(const std::filesystem::path& path) {
    // Purely textual, so the folder need not exist and symbolic links stay unresolved. Normalising
    // "/models/x/../e5/" gives "/models/e5/", whose file name is empty; its parent path is
    // "/models/e5". The root "/" has no relative part and is left as it is.
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

// Only a leading "/" or "~/" makes the text a folder. A bare "~" or "~name/x" gives none, and
// custom() then treats the text as a repository name.
std::optional<std::filesystem::path> KBEmbeddingModel::customFolderPath(const std::string& text) {
    const std::string t = trimmedEnds(text, textends::asciiWhiteSpace);
    if (t.starts_with("/")) return folderForm(t);
    if (t.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // Without a home folder "~/" cannot be expanded. custom() then keeps the text as typed,
        // and localFolder() finds no leading slash in it.
        if (!home || !*home) return std::nullopt;
        return folderForm(std::filesystem::path(home) / t.substr(2));
    }
    return std::nullopt;
}

KBEmbeddingModel KBEmbeddingModel::custom(SettingsStore& settings) {
    const std::string stored =
        trimmedEnds(settings.string(SettingsKeys::kbEmbeddingCustomRepo).value_or(""), textends::asciiWhiteSpace);
    // A folder on this computer stands as its expanded path.
    const auto folder = customFolderPath(stored);
    // The expanded path takes the place of the repository id, and its leading slash is how
    // localFolder() later recognises a folder. With HOME=/home/a, "~/m/" becomes "/home/a/m".
    const std::string repo = folder ? folder->string() : stored;
    const std::string style = settings.string(SettingsKeys::kbEmbeddingCustomPrompt).value_or("");
    // An empty entry still yields a model, titled "Custom", whose empty repoId makes
    // isDownloaded() answer false. A style text other than "instruct" or "e5" counts as none. The
    // memory need and the expected weight are 0, since neither is known for a model the user
    // names.
    return make("custom", repo, repo.empty() ? "Custom" : repo,
                style == "instruct" ? PS::instruct : (style == "e5" ? PS::e5 : PS::none), SC::medium, 0, false, 0, "",
                ModelStorage::embeddingMuster());
}

std::optional<KBEmbeddingModel> KBEmbeddingModel::named(const std::string& raw, SettingsStore& settings) {
    // The custom entry is not part of the table, so it has to be handled before the search.
    if (raw == "custom") return custom(settings);
    for (const auto& m : allCases())
        if (m.rawValue == raw) return m;
    return std::nullopt;
}

KBEmbeddingModel KBEmbeddingModel::current(SettingsStore& settings) {
    // A setting that was never stored becomes "", which matches no raw value and so takes the same
    // way to the default as an unknown name.
    return named(settings.string(SettingsKeys::kbEmbeddingModel).value_or(""), settings)
        .value_or(multilingualE5Small());
}

std::string KBEmbeddingModel::prefix(KBEmbeddingKind kind, const std::optional<std::string>& instruction,
                                     SettingsStore& settings) const {
    switch (promptStyle) {
        case PS::none: return "";
        case PS::e5: return kind == KBEmbeddingKind::query ? "query: " : "passage: ";
        case PS::instruct: break;
    }
    // For instruct models only the query carries an instruction. Passage vectors therefore do not
    // depend on it, and another instruction does not call for a new index.
    if (kind == KBEmbeddingKind::passage) return "";
    // The caller's instruction goes first, then the override from the settings, then the built-in
    // text. An instruction of white space alone falls through to the next one.
    if (instruction) {
        const std::string text = trimmedEnds(*instruction, textends::asciiWhiteSpace);
        if (!text.empty()) return "Instruct: " + text + "\nQuery: ";
    }
    // The override is used whole, with no "Instruct: " or "Query: " added around it. A backslash
    // followed by n, two characters in the setting, becomes one line feed; a backslash before
    // anything else stays, and so does one at the very end.
    if (auto override = settings.string("kbEmbeddingInstructOverride"); override && !override->empty()) {
        std::string text;
        for (std::size_t i = 0; i < override->size(); ++i) {
            if ((*override)[i] == '\\' && i + 1 < override->size() && (*override)[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += (*override)[i];
            }
        }
        return text;
    }
    return std::string(defaultInstructPrefix);
}

std::optional<std::filesystem::path> KBEmbeddingModel::localFolder() const {
    // The raw value is checked as well as the slash, so a curated model never counts as a folder.
    if (rawValue != "custom" || !repoId.starts_with("/")) return std::nullopt;
    return std::filesystem::path(repoId);
}

bool KBEmbeddingModel::isDownloaded() const {
    if (repoId.empty()) return false;
    if (auto folder = localFolder()) {
        std::error_code error;
        // With the error code a folder that cannot be examined counts as not downloaded instead of
        // throwing.
        if (!std::filesystem::is_directory(*folder, error)) return false;
        // A file named like a model whose header does not read is none.
        const auto file = platform::llm::LlamaRuntime::modelFile(*folder);
        return file && !platform::llm::LlamaRuntime::unreadableModel(*file);
    }
    return ModelStorage::isDownloaded(repoId, filePatterns);
}

std::optional<std::filesystem::path> KBEmbeddingModel::blobsDirectory() const {
    return blobsDirectory(SharedModelCache::directory());
}

std::optional<std::filesystem::path> KBEmbeddingModel::blobsDirectory(const std::filesystem::path& cacheRoot) const {
    // Given the same cache root, this is where HubClient::download keeps its finished blobs and
    // its ".incomplete" part files. A repoId that repoFolder() turns down gives none.
    auto folder = ModelStorage::repoFolder(repoId, cacheRoot);
    if (!folder) return std::nullopt;
    return *folder / "blobs";
}

// EmbeddingService compares this key to decide whether its loaded model still fits. A change of
// prompt style alone, say from "custom|/models/e5|none" to "custom|/models/e5|e5", is therefore a
// different model and is loaded anew.
std::string KBEmbeddingModel::modelKey() const {
    return rawValue + "|" + repoId + "|" + styleRaw(promptStyle);
}

// For a curated model the repository and the style are left out, so changing either in the table
// does not by itself mark existing indexes as made by another model.
std::string KBEmbeddingModel::indexKey() const {
    return rawValue == "custom" ? modelKey() : rawValue;
}

std::optional<KBEmbeddingModel> KBEmbeddingModel::forIndexKey(const std::string& key, SettingsStore& settings) {
    // The custom model is tried first and by its full key. A key recorded under earlier custom
    // settings fails here, and named() then finds no raw value equal to it, so the result is none.
    if (auto model = custom(settings); model.indexKey() == key) return model;
    // named("custom") would return today's custom model, although the bare word does not say which
    // folder or style made the vectors.
    if (key == "custom") return std::nullopt;
    return named(key, settings);
}

std::optional<KBEmbeddingModel::SizeClass> KBEmbeddingModel::sizeClassFromRaw(int raw) {
    // The bounds follow the enumerators 0 to 4; a further size class needs the upper one raised,
    // or its number is refused.
    if (raw < 0 || raw > 4) return std::nullopt;
    return SizeClass(raw);
}

std::string KBEmbeddingModel::title(SizeClass sizeClass) {
    switch (sizeClass) {
        case SC::small: return "Small";
        case SC::medium: return "Medium";
        case SC::large: return "Large";
        case SC::veryLarge: return "Very large";
        case SC::maximum: return "Maximum";
    }
    return "Medium";
}

// Unlike custom(), which reads an unknown style as none, this reports an unknown text by returning
// no value.
std::optional<KBEmbeddingModel::PromptStyle> KBEmbeddingModel::promptStyleFromRaw(const std::string& raw) {
    if (raw == "none") return PS::none;
    if (raw == "e5") return PS::e5;
    if (raw == "instruct") return PS::instruct;
    return std::nullopt;
}

// These texts are part of modelKey() and so of the index key of a custom model. Renaming one would
// make keys already recorded for that style match no model.
std::string KBEmbeddingModel::styleRaw(PromptStyle style) {
    switch (style) {
        case PS::none: return "none";
        case PS::e5: return "e5";
        case PS::instruct: return "instruct";
    }
    return "none";
}

}  // namespace kelvane
