// Key facts of a draft: the placeholder names of a text, the fact records of a new
// draft, a type guessed from a name, and the block of confirmed facts for model prompts.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

struct DraftFacts {
    //! Estimated tokens the fact block should stay within; promptBlock never shortens.
    static constexpr int tokenLimit = 800;

    //! Distinct "{{name}}" names in order of first occurrence; case-insensitive duplicates dropped.
    static std::vector<std::string> placeholders(const std::string& text);
    //! One fact per template field; a default answer becomes a suggested value.
    static std::vector<KBDraftField> fields(const std::vector<KBTemplateField>& templateFields,
                                            const std::string& draftId, std::int64_t startingAt);
    //! One empty fact per name, typed from the name.
    static std::vector<KBDraftField> fields(const std::vector<std::string>& names, const std::string& draftId,
                                            std::int64_t startingAt);
    static KBFieldType guessedType(const std::string& name);
    //! "name: value" lines of the facts that count for the model, by order.
    static std::string promptBlock(const std::vector<KBDraftField>& fields);
    static int estimatedTokens(const std::vector<KBDraftField>& fields);
};

}  // namespace kelvane
