// The short, fixed catalogue of recommended local models, and the capabilities by which
// the model picker narrows it. Local models are GGUF files run by llama.cpp: each entry
// names a hub repository of GGUF files and the file patterns of the quantisation to
// fetch (plus the vision projector for models that read images).
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

enum class ModellEigenschaft { verfassen, bilder, formulare };

inline constexpr std::array<ModellEigenschaft, 3> allModellEigenschaften = {
    ModellEigenschaft::verfassen, ModellEigenschaft::bilder, ModellEigenschaft::formulare};

std::string_view rawValue(ModellEigenschaft capability);
//! Only the three raw values, compared exactly.
std::optional<ModellEigenschaft> modellEigenschaftFromRaw(std::string_view raw);
std::string titel(ModellEigenschaft capability);
std::string erklaerung(ModellEigenschaft capability);

struct CuratedMLXModel {
    //! Hub repository id ("owner/name"); also the key the manager and picker use.
    std::string id;
    std::string displayName;
    std::string sizeDescription;
    bool isVision = false;
    bool isRecommended = false;
    std::string tagline;
    //! Which files of the repository to fetch ("*Q4_K_M.gguf", the projector of a
    //! vision model); read by the downloader.
    std::vector<std::string> filePatterns;

    bool operator==(const CuratedMLXModel&) const = default;
    auto operator<=>(const CuratedMLXModel&) const = default;

    //! The catalogue in display order.
    static const std::vector<CuratedMLXModel>& all();
    static const CuratedMLXModel& kleinstes();
    static const CuratedMLXModel& gemma4E4B();
    //! The default of the local model id wherever it is read (equals gemma4E4B).
    static const CuratedMLXModel& defaultText();
    //! The entry with exactly this id.
    static const CuratedMLXModel* find(std::string_view id);

    //! The model's page on the hub.
    std::string huggingFaceURL() const;
    bool hat(ModellEigenschaft capability) const;
    //! Every required capability holds (the empty set always does).
    bool satisfies(const std::set<ModellEigenschaft>& required) const;
};

}  // namespace kelvane
