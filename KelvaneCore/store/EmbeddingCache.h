// The in-memory cache of section vectors that dense retrieval scans, and the scan itself.
//
// Layout: one block per vector length. A block keeps its vectors in one contiguous
// array, interleaved in groups of 16 sections (component i of the 16 sections of a group
// lies side by side), so that the scan computes 16 dot products at once with plain
// vector loads. Each of the 16 sums still adds its products one by one in component
// order, so every similarity is bit-identical to the plain sequential loop.
//
// Invariants:
//  1. Every entry has an order number, unique and rising with each append; the cache
//     order of the entries is ascending order number, whatever slot an entry sits in
//     (removal moves the last slot of a block into the freed one).
//  2. firstSlot_ maps a chunk id to the entry of that id met first in cache order.
//  3. The unused lanes of a block's last group are zero.
//  4. docSlots_[d] holds exactly the locations of the entries of document index d.
//
// Not thread-safe: the owning store's actor lock guards it. Only denseScan reads it
// from several threads, and it returns before the cache may change again.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane {

class EmbeddingCache {
public:
    static constexpr std::size_t lanes = 16;

    //! Leaves new elements uninitialised: the scan writes every similarity, so zeroing
    //! them first would only cost a pass over the array per query.
    template <typename T>
    struct UninitialisedAllocator : std::allocator<T> {
        using value_type = T;
        template <typename U>
        struct rebind {
            using other = UninitialisedAllocator<U>;
        };
        UninitialisedAllocator() = default;
        template <typename U>
        UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            if constexpr (sizeof...(Args) == 0)
                ::new (static_cast<void*>(p)) U;
            else
                ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    //! Where an entry lives.
    struct Location {
        std::uint32_t block = 0;
        std::uint32_t slot = 0;
        bool operator==(const Location&) const = default;
    };

    //! The vectors of one length and the fields of their entries, one per slot.
    struct Block {
        std::size_t dim = 0;
        std::size_t count = 0;
        std::vector<float> values;  // groups × dim × lanes
        std::vector<std::int64_t> chunkIds;
        std::vector<std::uint64_t> orders;
        std::vector<std::uint32_t> projects;  // index into projectNames()
        std::vector<std::uint32_t> docs;      // index into docNames()
        std::vector<std::int64_t> seqs;
        std::vector<KBSearchPriority> priorities;

        float component(std::size_t slot, std::size_t i) const {
            return values[((slot / lanes) * dim + i) * lanes + slot % lanes];
        }
    };

    //! What one dense scan gives.
    struct DenseScan {
        //! The block of the query's length, or none when no entry has that length.
        std::optional<std::uint32_t> block;
        //! The similarity of every slot of that block (candidates or not).
        std::vector<float, UninitialisedAllocator<float>> similarity;
        //! The best candidate slots by similarity × factor, best first (ties: cache order).
        std::vector<std::uint32_t> ranking;
        //! The same ranking restricted to the primary store, when one was asked for.
        std::vector<std::uint32_t> primaryRanking;
    };

    //! How a scan ranks.
    struct ScanRequest {
        //! Allowed store indices (projectNames()); none = every store.
        const std::vector<bool>* allowedProjects = nullptr;
        //! Factor per raw priority value.
        std::array<double, 4> factors{1.0, 1.0, 1.0, 1.0};
        std::size_t rankingLength = 0;
        std::optional<std::uint32_t> primaryProject;
        std::size_t primaryLength = 0;
        //! Spread the scan over the shared thread pool when the block is large.
        bool parallel = true;
    };

    EmbeddingCache() = default;
    explicit EmbeddingCache(const std::vector<CachedEmbedding>& entries);

    void append(const CachedEmbedding& entry);
    //! Removes every entry of the chunk; the others keep their cache order. Returns how many.
    std::size_t remove(std::int64_t chunkId);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    //! The entries in cache order.
    std::vector<CachedEmbedding> entries() const;
    CachedEmbedding entry(Location at) const;

    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<std::string>& projectNames() const { return projectNames_; }
    const std::vector<std::string>& docNames() const { return docNames_; }
    std::optional<std::uint32_t> projectIndex(std::string_view projectId) const;
    //! The entry of the chunk met first in cache order.
    std::optional<Location> find(std::int64_t chunkId) const;
    std::uint64_t order(Location at) const { return blocks_[at.block].orders[at.slot]; }
    //! Where the entries of a document (index into docNames()) live, in no particular order.
    const std::vector<Location>& slotsOfDoc(std::uint32_t doc) const;

    //! Similarities of the block of the query's length, ranked (see DenseScan).
    DenseScan denseScan(const std::vector<float>& query, const ScanRequest& request) const;

    //! The plain sequential dot product the scan must agree with bit for bit.
    static float referenceDot(const float* a, const float* b, std::size_t n);

private:
    std::uint32_t intern(std::vector<std::string>& names, std::unordered_map<std::string, std::uint32_t>& index,
                         const std::string& name);

    std::vector<Block> blocks_;
    std::unordered_map<std::size_t, std::uint32_t> blockOfDim_;
    std::vector<std::string> projectNames_;
    std::unordered_map<std::string, std::uint32_t> projectIndex_;
    std::vector<std::string> docNames_;
    std::unordered_map<std::string, std::uint32_t> docIndex_;
    std::unordered_map<std::int64_t, Location> firstSlot_;
    std::vector<std::vector<Location>> docSlots_;
    std::uint64_t nextOrder_ = 0;
    std::size_t size_ = 0;
};

}  // namespace kelvane
