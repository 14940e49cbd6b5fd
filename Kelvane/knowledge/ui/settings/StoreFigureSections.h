// The Q&A tab's list of curated pairs (a trash button per pair, "Add Question & Answer …") and
// the Statistics tab's seven figure tiles of a store, as the sections "qaSection" and
// "statisticsSection" of the store window. Both only read the window's state and set its
// `pendingDelete` and `showQASheet`; the window deletes, adds and loads.
#pragma once

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

struct StoreFigures {
    struct Tile {
        QString value;
        QString label;
        std::string systemImage;
        bool operator==(const Tile&) const = default;
    };
    //! The seven tiles in their order. `locale` empty: the user's.
    static std::vector<Tile> tiles(const KnowledgeBaseStore::ProjectDetailStats& stats, std::int64_t storedCopiesBytes,
                                   const std::string& locale = {});
    //! ICU's short compact notation ("1.5M" in English).
    static QString compact(std::int64_t value, const std::string& locale = {});
    //! The locale's grouped integer ("1,234" in English).
    static QString grouped(std::int64_t value, const std::string& locale = {});

    //! Registers "qaSection" and "statisticsSection" with the window's parts.
    static void registerSections();
};

}  // namespace kelvane
