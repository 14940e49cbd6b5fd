/*
 * Builds one search item per document from the knowledge store and hands it to the system index.
 * Index requests and the back-fill check the setting on the calling thread, then post a task to
 * the executor, and each route ends in doIndex, which reads the store and submits the item. Every
 * store read goes through attempt, so a throw becomes an empty result and does not escape the
 * task. Removals and the wipe go straight to the index without the executor or the setting. Two
 * stored settings steer this: whether indexing is on, and whether the back-fill was done.
 */
#include "KelvaneCore/services/SpotlightIndexer.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <filesystem>

namespace kelvane {
namespace {

constexpr const char* logTag = "SPOTLIGHT";
constexpr std::string_view backfilledKey = "spotlight.backfilled";
constexpr std::string_view prefix = "doc:";

// Turns a throw into an empty optional. For a store call that itself returns an optional the
// result is nested: the outer level is empty when the call threw, the inner one when the store had
// nothing, so callers have to test or flatten both.
template <typename F>
auto attempt(F call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

SpotlightIndexer::SpotlightIndexer(SettingsStore& settings, SpotlightStore& store, platform::SearchIndex& index,
                                   Executor& executor)
    : settings_(settings), store_(store), index_(index), executor_(executor) {}

std::string SpotlightIndexer::identifier(const std::string& documentId) {
    return std::string(prefix) + documentId;
}

std::optional<std::string> SpotlightIndexer::documentId(std::string_view identifier) {
    // On a text shorter than the prefix substr gives what there is, so "do" is merely unequal and
    // nothing throws. "doc:42" gives "42", and "doc:" gives an empty id, not nothing.
    if (identifier.substr(0, prefix.size()) != prefix) return std::nullopt;
    return std::string(identifier.substr(prefix.size()));
}

bool SpotlightIndexer::isEnabled() const {
    auto value = settings_.object(SettingsKeys::spotlightEnabled);
    if (!value || !value->is_boolean()) return true;
    return value->get<bool>();
}

void SpotlightIndexer::setEnabled(bool enabled) {
    settings_.set(SettingsKeys::spotlightEnabled, enabled);
    if (enabled) {
        // Switching off wiped the index, so an earlier back-fill no longer counts. Both settings
        // must be stored before the call below, which reads them and returns early if indexing is
        // off or the flag is still true.
        settings_.set(backfilledKey, false);
        backfillIfNeeded();
        return;
    }
    index_.deleteAll([](const std::optional<std::string>& error) {
        if (error)
            CoreLog::write(logTag, "wipe failed: " + *error);
        else
            CoreLog::write(logTag, "index wiped (switched off)");
    });
}

void SpotlightIndexer::backfillIfNeeded() {
    if (!isEnabled()) return;
    auto done = settings_.object(backfilledKey);
    if (done && done->is_boolean() && done->get<bool>()) return;
    // The task holds a bare pointer to this object, so the indexer has to outlive the tasks it
    // posts.
    executor_.post([this] {
        auto projects = attempt([&] { return store_.listProjects(); }).value_or(std::vector<SpotlightStore::Project>{});
        // Skipping vault stores here saves reading their document lists. doIndex checks again,
        // because indexDocument and indexProject reach it without this test.
        for (const auto& project : projects)
            if (!project.isVault) indexDocumentsOf(project.id);
        settings_.set(backfilledKey, true);
        CoreLog::write(logTag, "backfill done (" + std::to_string(projects.size()) + " projects)");
    });
}

void SpotlightIndexer::indexDocument(const std::string& documentId) {
    if (!isEnabled()) return;
    // The id is copied into the task, since the caller's string may be gone by the time it runs.
    executor_.post([this, documentId] { doIndex(documentId); });
}

void SpotlightIndexer::indexProject(const std::string& projectId) {
    if (!isEnabled()) return;
    executor_.post([this, projectId] { indexDocumentsOf(projectId); });
}

// Runs inside a task already posted, so it calls doIndex directly and the documents follow one
// another. A failed listing counts as an empty one.
void SpotlightIndexer::indexDocumentsOf(const std::string& projectId) {
    auto documents =
        attempt([&] { return store_.listDocuments(projectId); }).value_or(std::vector<SpotlightStore::Document>{});
    for (const auto& document : documents) doIndex(document.id);
}

void SpotlightIndexer::remove(const std::string& documentId) {
    // The identifier is built from the id alone, with no look-up, so this also works for a
    // document the store no longer holds.
    index_.deleteItems({identifier(documentId)}, {});
}

void SpotlightIndexer::removeProject(const std::string& projectId) {
    // The domain is the store id that doIndex puts on each item, so one call covers the whole
    // store.
    index_.deleteDomains({projectId}, {});
}

// Document, store and list entry must all be found, or nothing is submitted. Text, tags and note
// are optional: if reading one fails, the item goes in without it.
void SpotlightIndexer::doIndex(const std::string& documentId) {
    auto info = attempt([&] { return store_.documentInfo(documentId); });
    if (!info || !*info) return;
    auto project = attempt([&] { return store_.project((*info)->projectId); });
    if (!project || !*project) return;
    const SpotlightStore::Project& store = **project;
    if (store.isVault) return;  // vault documents never leave the vault
    // The document's source type and date are only in the list entry; DocumentInfo carries just
    // the store id and the file name.
    auto documents = attempt([&] { return store_.listDocuments(store.id); });
    if (!documents) return;
    const SpotlightStore::Document* document = nullptr;
    for (const auto& candidate : *documents)
        if (candidate.id == documentId) {
            document = &candidate;
            break;
        }
    if (!document) return;

    bool isQA = document->sourceType == "qa";
    std::string text;
    if (isQA) {
        // Flattens the nested optional: a throw and a missing text both end as an empty string.
        text = attempt([&] { return store_.qaChunkText(documentId); }).value_or(std::nullopt).value_or("");
    } else if (auto chunks = attempt([&] { return store_.chunkPreviews(documentId); })) {
        bool first = true;
        for (const auto& chunk : *chunks) {
            if (chunk.sequence < 0) continue;  // metadata entries, not document text
            // Separates the kept chunks only: sequences -1, 0 and 1 give the text of 0, a line
            // feed, then the text of 1. The flag, unlike a test for empty text, also keeps the
            // break after an empty first chunk.
            if (!first) text += "\n";
            text += chunk.text;
            first = false;
        }
    }
    std::vector<std::string> tags;
    if (auto byDocument = attempt([&] { return store_.tagsByDocument(store.id); }))
        if (auto it = byDocument->find(documentId); it != byDocument->end()) tags = it->second;
    std::string note;
    if (auto byDocument = attempt([&] { return store_.notesByDocument(store.id); }))
        if (auto it = byDocument->find(documentId); it != byDocument->end()) note = it->second;

    platform::SearchableItem item;
    item.uniqueIdentifier = identifier(documentId);
    item.domainIdentifier = store.id;
    item.contentType = isQA ? "public.text" : "com.adobe.pdf";
    // Only the last extension goes: "report.final.pdf" is titled "report.final".
    item.title = std::filesystem::path(document->filename).stem().string();
    item.displayName = item.title;
    item.contentDescription = isQA ? "Question & answer · " + store.name : store.name;
    if (!note.empty()) item.contentDescription += "\n" + note;
    item.textContent = prefixCharacters(text, maximumTextCharacters);
    item.keywords = std::move(tags);
    // Added after the tags, so tags "tax" and "2023" in store "Home" give the keywords "tax",
    // "2023", "Home".
    item.keywords.push_back(store.name);
    item.contentCreationDate = document->addedAt;
    index_.indexItems({item}, [](const std::optional<std::string>& error) {
        if (error) CoreLog::write(logTag, "index failed: " + *error);
    });
}

}  // namespace kelvane
