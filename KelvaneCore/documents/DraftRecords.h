// The two draft queries the field suggestions read, behind a small interface that the
// knowledge store (or a test) implements. The records are the store's own.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <string>
#include <vector>

namespace kelvane {

//! The draft queries: drafts of a store, most recently modified first, and the fields of
//! one draft in ascending order. Both may throw on database errors.
class DraftSource {
public:
    virtual ~DraftSource() = default;
    virtual std::vector<KBDraft> listDrafts(const std::string& projectId) = 0;
    virtual std::vector<KBDraftField> listDraftFields(const std::string& draftId) = 0;
};

//! The queries answered by the knowledge-store database.
class StoreDraftSource final : public DraftSource {
public:
    explicit StoreDraftSource(KnowledgeBaseStore& store) : store_(store) {}
    std::vector<KBDraft> listDrafts(const std::string& projectId) override { return store_.listDrafts(projectId); }
    std::vector<KBDraftField> listDraftFields(const std::string& draftId) override {
        return store_.listDraftFields(draftId);
    }

private:
    KnowledgeBaseStore& store_;
};

}  // namespace kelvane
