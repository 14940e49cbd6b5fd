// Key-fact fields offered for a draft of a given kind that has none yet: fields that the
// store's drafts of that kind have in common, then the fields of its templates of that
// kind, then built-in starter fields of the recognised kind of letter; at most eight.
// Reads through the draft source, never writes; keeps no state.
#pragma once

#include "KelvaneCore/documents/DraftRecords.h"

#include <string_view>
#include <vector>

namespace kelvane {

struct FieldSuggestions {
    static constexpr std::size_t maximum = 8;

    //! The suggestions; empty for a blank kind (nothing is read). Never throws.
    static std::vector<KBTemplateField> fuer(std::string_view art, const std::string& projectId, DraftSource& store,
                                             const std::vector<KBDocTemplate>& vorlagen);
    //! The starter fields of the kind of letter the text names; empty when none.
    static std::vector<KBTemplateField> starthilfe(std::string_view art);

private:
    static std::vector<KBTemplateField> gelernt(const std::string& art, const std::string& projectId,
                                                DraftSource& store);
    static std::vector<KBTemplateField> ausVorlagen(const std::string& art, const std::vector<KBDocTemplate>& vorlagen);
};

}  // namespace kelvane
