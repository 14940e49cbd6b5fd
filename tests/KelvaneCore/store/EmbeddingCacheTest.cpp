// The embedding cache's scan against a brute-force reference on random data: the same
// similarities bit for bit, and partial rankings equal to the head of a full sort.
#include "KelvaneCore/store/EmbeddingCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace kelvane::testing {
namespace {

// Both lists hold slot numbers within a single block. An entry of the primary project can appear
// in both.
struct Reference {
    std::vector<std::uint32_t> ranking, primary;
};

// The sum runs strictly from left to right in float. The tests compare bits, and float addition
// depends on order and precision, so regrouping the terms or summing in double would break them.
// The second vector must be at least as long as the first.
float plainDot(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// Full sort of every candidate of the query's block; ties in cache order.
Reference bruteForce(const EmbeddingCache& cache, const std::vector<float>& query,
                     const EmbeddingCache::ScanRequest& request, std::uint32_t block) {
    const auto& b = cache.blocks()[block];
    struct Item {
        double score;
        std::uint64_t order;
        std::uint32_t slot;
    };
    std::vector<Item> all;
    for (std::uint32_t slot = 0; slot < b.count; ++slot) {
        // A null pointer means no filter. Otherwise the flags are indexed by the cache's project
        // index, not by name.
        if (request.allowedProjects && !(*request.allowedProjects)[b.projects[slot]]) continue;
        std::vector<float> v(b.dim);
        for (std::size_t i = 0; i < b.dim; ++i) v[i] = b.component(slot, i);
        // The float similarity is multiplied by a factor looked up by the entry's raw priority
        // value, and the product is kept as a double for sorting.
        all.push_back({plainDot(v, query) * request.factors[b.priorities[slot].rawValue()], b.orders[slot], slot});
    }
    // Ties go by the stored order and not by the slot, because removals can move an entry to
    // another slot.
    std::sort(all.begin(), all.end(),
              [](const Item& x, const Item& y) { return x.score != y.score ? x.score > y.score : x.order < y.order; });
    Reference ref;
    for (const auto& item : all) {
        // The loop goes on after the ranking is full. A primary project entry far below the cut
        // can therefore still enter the primary list, which has its own length.
        if (ref.ranking.size() < request.rankingLength) ref.ranking.push_back(item.slot);
        if (request.primaryProject && b.projects[item.slot] == *request.primaryProject &&
            ref.primary.size() < request.primaryLength)
            ref.primary.push_back(item.slot);
    }
    return ref;
}

std::vector<float> randomVector(std::mt19937& random, std::size_t dim) {
    std::normal_distribution<float> normal;
    std::vector<float> v(dim);
    for (auto& x : v) x = normal(random);
    return v;
}

TEST(EmbeddingCacheTest, ScanEqualsTheBruteForceReference) {
    // 6000 × 384 components (of 7000 sections) is past the threshold where the scan is spread over threads.
    for (std::size_t count : {37u, 7000u}) {
        // The fixed seed makes the data the same from run to run, so a failure can be reproduced.
        std::mt19937 random(static_cast<unsigned>(count));
        EmbeddingCache cache;
        const std::vector<std::string> stores{"s0", "s1", "s2"};
        std::vector<CachedEmbedding> expected;
        for (std::size_t i = 0; i < count; ++i) {
            // Where i is divisible by 7 the vector has 40 components, otherwise 384, which gives
            // 1000 and 6000 entries for a count of 7000. Five consecutive entries share a
            // document, with sequence numbers from -1 to 3, while the store changes from one entry
            // to the next.
            CachedEmbedding e{static_cast<std::int64_t>(i + 1),
                              stores[i % 3],
                              randomVector(random, i % 7 ? 384 : 40),
                              "doc" + std::to_string(i / 5),
                              static_cast<std::int64_t>(i % 5) - 1,
                              i % 11 == 0 ? KBSearchPriority::high : KBSearchPriority::normal};
            cache.append(e);
            expected.push_back(std::move(e));
        }
        // Removing moves slots around; cache order and contents must not change otherwise.
        for (std::int64_t id : {std::int64_t{3}, std::int64_t{10}, static_cast<std::int64_t>(count)}) {
            // The ids are i + 1, so 3, 10 and the last one belong to i = 2, 9 and count - 1. All
            // of them have 384 components and so come from the block scanned below.
            EXPECT_EQ(cache.remove(id), 1u);
            expected.erase(
                std::remove_if(expected.begin(), expected.end(), [&](const auto& e) { return e.chunkId == id; }),
                expected.end());
        }
        EXPECT_EQ(cache.entries(), expected);
        EXPECT_EQ(cache.remove(3), 0u);
        // Every slot is listed under its document, and nothing else is.
        std::vector<std::vector<EmbeddingCache::Location>> byDoc(cache.docNames().size());
        // Walking blocks and slots upwards yields lists already sorted by block and slot. The
        // cache's own list is sorted before comparing, so its order is not part of the check.
        for (std::uint32_t bi = 0; bi < cache.blocks().size(); ++bi)
            for (std::uint32_t slot = 0; slot < cache.blocks()[bi].count; ++slot)
                byDoc[cache.blocks()[bi].docs[slot]].push_back({bi, slot});
        auto key = [](const EmbeddingCache::Location& l) { return std::pair(l.block, l.slot); };
        for (std::uint32_t doc = 0; doc < byDoc.size(); ++doc) {
            auto listed = cache.slotsOfDoc(doc);
            std::sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
            EXPECT_EQ(listed, byDoc[doc]) << cache.docNames()[doc];
        }

        const auto query = randomVector(random, 384);
        // The request holds a pointer to this vector, so it must outlive the scans. One project
        // index is switched off to make the filter matter.
        std::vector<bool> allowed{true, false, true};
        EmbeddingCache::ScanRequest request;
        request.allowedProjects = &allowed;
        request.factors = {0.8, 1.0, 1.5, 2.0};
        // For a count of 37 the scanned block has 28 entries left, fewer than 200, so all allowed
        // ones are ranked. For 7000 it has 5997, and the ranking is a real cut.
        request.rankingLength = 200;
        request.primaryProject = cache.projectIndex("s2");
        request.primaryLength = 6;
        for (bool parallel : {true, false}) {
            request.parallel = parallel;
            const auto scan = cache.denseScan(query, request);
            ASSERT_TRUE(scan.block);
            const auto& b = cache.blocks()[*scan.block];
            ASSERT_EQ(scan.similarity.size(), b.count);
            // Similarities are filled in for the whole block, including entries of projects that
            // the filter keeps out of the rankings.
            for (std::uint32_t slot = 0; slot < b.count; ++slot) {
                std::vector<float> v(b.dim);
                for (std::size_t i = 0; i < b.dim; ++i) v[i] = b.component(slot, i);
                const float want = plainDot(v, query);
                // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
                ASSERT_EQ(std::memcmp(&scan.similarity[slot], &want, sizeof want), 0) << slot;
                ASSERT_EQ(EmbeddingCache::referenceDot(v.data(), query.data(), v.size()), want);
            }
            const auto ref = bruteForce(cache, query, request, *scan.block);
            EXPECT_EQ(scan.ranking, ref.ranking);
            EXPECT_EQ(scan.primaryRanking, ref.primary);
            EXPECT_EQ(scan.ranking.size(), std::min<std::size_t>(200, ref.ranking.size()));
        }
        // No entry has 7 components, so the scan reports no block instead of failing.
        EXPECT_FALSE(cache.denseScan(randomVector(random, 7), request).block);
    }
}

// Id 5 is stored twice under different stores. Lookup returns the first, removal deletes both, and
// entry 6 then sits in slot 0 with its own vector, so the id index and the data must move
// together.
TEST(EmbeddingCacheTest, FindKeepsTheFirstEntryOfAnId) {
    EmbeddingCache cache;
    cache.append({5, "a", {1, 2}, "d", 0, KBSearchPriority::normal});
    cache.append({6, "a", {3, 4}, "d", 1, KBSearchPriority::normal});
    cache.append({5, "b", {5, 6}, "e", 0, KBSearchPriority::normal});
    EXPECT_EQ(cache.find(5), (EmbeddingCache::Location{0, 0}));
    EXPECT_EQ(cache.remove(5), 2u);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(6), (EmbeddingCache::Location{0, 0}));
    EXPECT_EQ(cache.entry(*cache.find(6)).vector, (std::vector<float>{3, 4}));
}

}  // namespace
}  // namespace kelvane::testing
