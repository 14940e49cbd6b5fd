// The ranking details of one retrieved excerpt, as an answer's trace stores them.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace kelvane {

struct KBRankingInfo {
    int seq = 0;
    std::optional<int> denseRank;
    std::optional<int> keywordRank;
    std::optional<double> fusedScore;
    int priority = 0;
    double factor = 1.0;
    bool companion = false;
    //! Found by keyword alone: the section has no vector (stored without an embedding model).
    bool keywordOnly = false;

    bool operator==(const KBRankingInfo&) const = default;
};

// Absent optionals are left out of the JSON, never written as null.
inline void to_json(nlohmann::json& j, const KBRankingInfo& r) {
    j = nlohmann::json{{"seq", r.seq}};
    if (r.denseRank) j["denseRank"] = *r.denseRank;
    if (r.keywordRank) j["keywordRank"] = *r.keywordRank;
    if (r.fusedScore) j["fusedScore"] = *r.fusedScore;
    j["priority"] = r.priority;
    j["factor"] = r.factor;
    j["companion"] = r.companion;
    if (r.keywordOnly) j["keywordOnly"] = true;
}

inline void from_json(const nlohmann::json& j, KBRankingInfo& r) {
    auto optionalInt = [&](const char* key) -> std::optional<int> {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return std::nullopt;
        return it->get<int>();
    };
    j.at("seq").get_to(r.seq);
    r.denseRank = optionalInt("denseRank");
    r.keywordRank = optionalInt("keywordRank");
    auto fused = j.find("fusedScore");
    r.fusedScore = (fused == j.end() || fused->is_null()) ? std::nullopt : std::optional<double>(fused->get<double>());
    j.at("priority").get_to(r.priority);
    j.at("factor").get_to(r.factor);
    j.at("companion").get_to(r.companion);
    auto keywordOnly = j.find("keywordOnly");
    r.keywordOnly = keywordOnly != j.end() && keywordOnly->is_boolean() && keywordOnly->get<bool>();
}

}  // namespace kelvane
