// Puts the documents of the knowledge stores into the desktop's system search, one item
// per document ("doc:" + id, domain = store id), and takes them out again. Documents of
// vault stores are never indexed. The application switches indexing off at every
// launch; while it is off, the index operations touch neither the store nor the index,
// but removals and the wipe still reach the index.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/search/SearchIndex.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! What the indexer reads from the knowledge-store database. Calls may throw; a throw
//! counts as a failed call.
class SpotlightStore {
public:
    struct DocumentInfo {
        std::string projectId;
        std::string filename;
    };
    struct Project {
        std::string id;
        std::string name;
        bool isVault = false;
    };
    struct Document {
        std::string id;
        std::string projectId;
        std::string filename;
        //! KBDocument.sourceType raw value ("qa" for a question-and-answer entry).
        std::string sourceType;
        Date addedAt;
    };
    struct ChunkPreview {
        int sequence = 0;
        std::optional<int> page;
        std::string text;
        std::string headingPath;
    };

    virtual ~SpotlightStore() = default;
    virtual std::optional<DocumentInfo> documentInfo(const std::string& id) = 0;
    virtual std::optional<Project> project(const std::string& id) = 0;
    virtual std::vector<Document> listDocuments(const std::string& projectId) = 0;
    //! In sequence order.
    virtual std::vector<ChunkPreview> chunkPreviews(const std::string& docId) = 0;
    virtual std::optional<std::string> qaChunkText(const std::string& docId) = 0;
    //! Tag names by document id, in the store's order.
    virtual std::map<std::string, std::vector<std::string>> tagsByDocument(const std::string& projectId) = 0;
    virtual std::map<std::string, std::string> notesByDocument(const std::string& projectId) = 0;
    virtual std::vector<Project> listProjects() = 0;
};

class SpotlightIndexer {
public:
    static constexpr std::size_t maximumTextCharacters = 20'000;

    //! Work is started on `executor` (one task per request, documents one after another).
    SpotlightIndexer(SettingsStore& settings, SpotlightStore& store, platform::SearchIndex& index, Executor& executor);

    //! "spotlightEnabled": absent, or not a Boolean, counts as on.
    bool isEnabled() const;
    //! Off: stores false, then wipes every item. On: stores true, resets the back-fill
    //! flag and back-fills.
    void setEnabled(bool enabled);
    void backfillIfNeeded();
    void indexDocument(const std::string& documentId);
    void indexProject(const std::string& projectId);
    //! Reach the index whether indexing is on or off; failures are ignored.
    void remove(const std::string& documentId);
    void removeProject(const std::string& projectId);

    static std::string identifier(const std::string& documentId);
    //! The rest after "doc:" (case-sensitive prefix), else nothing.
    static std::optional<std::string> documentId(std::string_view identifier);

    //! Builds and submits the item of one document (blocking; runs on the executor).
    void doIndex(const std::string& documentId);

private:
    void indexDocumentsOf(const std::string& projectId);
    SettingsStore& settings_;
    SpotlightStore& store_;
    platform::SearchIndex& index_;
    Executor& executor_;
};

}  // namespace kelvane
