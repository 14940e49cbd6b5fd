/*
 * Keeps the postponed questions as a JSON array of objects with a kind and an id under one
 * settings key. Both changing methods read the list through pending, alter that copy and store it
 * whole through write.
 */
#include "Kelvane/settingsstate/LaterQuestions.h"

#include <algorithm>
#include <optional>

namespace kelvane {

namespace {

// Every kind other than fieldSet is stored as "documentType", so a further kind needs its own name
// here and an entry in kinds() to be read back.
const char* kindName(LaterQuestion::Kind kind) {
    return kind == LaterQuestion::Kind::fieldSet ? "fieldSet" : "documentType";
}

std::optional<LaterQuestion::Kind> kindNamed(const std::string& name) {
    for (const auto kind : LaterQuestions::kinds())
        if (name == kindName(kind)) return kind;
    return std::nullopt;
}

}  // namespace

const std::vector<LaterQuestion::Kind>& LaterQuestions::kinds() {
    static const std::vector<LaterQuestion::Kind> all{LaterQuestion::Kind::documentType, LaterQuestion::Kind::fieldSet};
    return all;
}

// A missing key or a value that is not an array counts as an empty list. Entries with an unknown
// kind or an empty id are skipped, and of equal entries the first keeps its place.
std::vector<LaterQuestion> LaterQuestions::pending() const {
    std::vector<LaterQuestion> out;
    const auto stored = settings_.persisted(LaterQuestions::key);
    if (!stored || !stored->is_array()) return out;
    for (const auto& entry : *stored) {
        if (!entry.is_object()) continue;
        const auto kind = entry.find("kind");
        const auto id = entry.find("id");
        if (kind == entry.end() || id == entry.end() || !kind->is_string() || !id->is_string()) continue;
        const auto known = kindNamed(kind->get<std::string>());
        if (!known || id->get_ref<const std::string&>().empty()) continue;
        LaterQuestion question{*known, id->get<std::string>()};
        if (std::find(out.begin(), out.end(), question) == out.end()) out.push_back(std::move(question));
    }
    return out;
}

void LaterQuestions::later(const LaterQuestion& question) {
    auto questions = pending();
    if (std::find(questions.begin(), questions.end(), question) != questions.end()) return;
    questions.push_back(question);
    // Stores the filtered list, so entries that pending skipped vanish from the settings with this
    // write.
    write(questions);
}

void LaterQuestions::answered(const LaterQuestion& question) {
    auto questions = pending();
    const auto before = questions.size();
    std::erase(questions, question);
    // An unknown question causes no write.
    if (questions.size() != before) write(questions);
}

void LaterQuestions::write(const std::vector<LaterQuestion>& questions) {
    // An empty list is stored as no key at all, which pending reads the same way.
    if (questions.empty()) {
        settings_.remove(LaterQuestions::key);
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& question : questions) list.push_back({{"kind", kindName(question.kind)}, {"id", question.id}});
    settings_.set(LaterQuestions::key, std::move(list));
}

}  // namespace kelvane
