// The questions that offer "Later", in one list: a "Later" is kept in the settings and the
// question is asked again at the next start, until it is answered or nothing is left to ask.
// Its members: reading a document type's documents again after its fields changed, and
// reading a field set's documents again. (The offer of a folder for stores without one asks
// again by itself: it is made at every start while such a store is left.)
#pragma once

#include "KelvaneCore/services/SettingsStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct LaterQuestion {
    enum class Kind { documentType, fieldSet };
    Kind kind = Kind::documentType;
    //! The document type's or the field set's id.
    std::string id;
    bool operator==(const LaterQuestion&) const = default;
};

class LaterQuestions {
public:
    //! The settings key of the list.
    static constexpr std::string_view key = "laterQuestions";

    //! Every kind of question that offers "Later".
    static const std::vector<LaterQuestion::Kind>& kinds();

    explicit LaterQuestions(SettingsStore& settings) : settings_(settings) {}
    //! The questions answered with "Later", oldest first; entries that cannot be read are left out.
    std::vector<LaterQuestion> pending() const;
    //! Kept to be asked again (once per question).
    void later(const LaterQuestion& question);
    //! Answered, or nothing left to ask: not asked again.
    void answered(const LaterQuestion& question);

private:
    void write(const std::vector<LaterQuestion>& questions);
    SettingsStore& settings_;
};

}  // namespace kelvane
