// Comparison and merge of imported document types with the user's list: each incoming
// type is paired with an existing one by id or by name, classified, and merged so that
// new types are added, differing ones are overwritten only where the user chose it, ids
// of existing types stay stable and at most one fallback type remains.
#pragma once

#include "content/defaults/TagRule.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct DocumentTypeMerge {
    enum class Status { neu, gleich, abweichend };
    static std::string_view rawValue(Status status);

    struct Eintrag {
        TagRule eingehend;
        std::optional<TagRule> vorhanden;
        Status status = Status::neu;
        //! Names of the differing fields, in the order "displayName", "keywords", "tags",
        //! "extractionPrompt", "isFallback"; empty unless abweichend.
        std::vector<std::string> unterschiede;
        //! Lines are identified by the incoming type's id.
        const std::string& id() const { return eingehend.id; }
        bool operator==(const Eintrag&) const = default;
    };

    //! One line per incoming type, in the incoming order.
    static std::vector<Eintrag> vergleiche(const std::vector<TagRule>& eingehend,
                                           const std::vector<TagRule>& vorhanden);
    //! The first existing type with the same id, else the first whose name, trimmed and
    //! lower-cased, is the same.
    static std::optional<TagRule> partner(const TagRule& of, const std::vector<TagRule>& in);
    //! The fields that differ (ids are never compared).
    static std::vector<std::string> unterschiede(const TagRule& a, const TagRule& b);
    //! The existing list with new types appended and the chosen differing ones replaced
    //! in place (keeping the existing id); then at most one fallback.
    static std::vector<TagRule> anwenden(const std::vector<Eintrag>& eintraege, const std::vector<TagRule>& vorhanden,
                                         const std::set<std::string>& ueberschreiben);
};

}  // namespace kelvane
