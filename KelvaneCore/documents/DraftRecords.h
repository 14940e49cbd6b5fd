// The fields of drafts and document templates that the field suggestions read, and the
// two draft queries they need, behind a small interface that the knowledge store (or a
// test) implements. Only the members read here; the draft store owns the full records.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! A key-fact field of a template or a suggestion.
struct KBTemplateField {
    std::string name;
    KBFieldType type = KBFieldType::string;
    std::optional<std::string> hint;
    std::optional<std::string> question;
    std::optional<std::string> defaultAnswer;
    bool operator==(const KBTemplateField&) const = default;
};

//! A document template of a store: its kind and its fields in stored order.
struct KBDocTemplate {
    std::string kind;
    std::vector<KBTemplateField> fields;
};

//! A document draft: its id and kind.
struct KBDraft {
    std::string id;
    std::string kind;
};

//! A key-fact field of a draft.
struct KBDraftField {
    std::int64_t order = 0;
    std::string name;
    KBFieldType type = KBFieldType::string;
};

//! The draft queries: drafts of a store, most recently modified first, and the fields of
//! one draft in ascending order. Both may throw on database errors.
class DraftSource {
public:
    virtual ~DraftSource() = default;
    virtual std::vector<KBDraft> listDrafts(const std::string& projectId) = 0;
    virtual std::vector<KBDraftField> listDraftFields(const std::string& draftId) = 0;
};

}  // namespace kelvane
