// The keyword rankings of stores that share one database (not part of the store's interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace kelvane {

//! For each store (in the given order) its best `limit` chunk ids by bm25, from one pass
//! over the keyword index of `db`; sections of missing documents are left out.
std::vector<std::vector<std::int64_t>> keywordRankingsOn(sqlite3* db, const std::vector<std::string>& projectIds,
                                                         const std::string& query, bool prefixMatching,
                                                         std::size_t limit);

}  // namespace kelvane
