// The embedding cache's storage and its dense scan.
//
// The scan must give exactly the similarities of the plain loop
//     float s = 0; for (i) s += v[i] * q[i];
// so products are never fused into multiply-adds here, whatever the target.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

#include "KelvaneCore/store/EmbeddingCache.h"

#include "KelvaneCore/services/Executors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <functional>
#include <thread>

namespace kelvane {
namespace {

// 16 dot products per group: lane j sums the products of section j in component order.
// Two groups run side by side, so each step has several independent sums in flight;
// accumulators are explicit vector registers (a 64-byte vector type would be split and
// spilled by the compiler).
template <typename V>
inline void dotGroupsWith(const float* values, const float* query, std::size_t dim, std::size_t firstGroup,
                          std::size_t endGroup, float* out) {
    // Four-float vectors need 4 registers per group of 16 lanes, eight-float vectors need 2.
    constexpr std::size_t width = sizeof(V) / sizeof(float);
    constexpr std::size_t perGroup = EmbeddingCache::lanes / width;
    static_assert(EmbeddingCache::lanes % width == 0);
    std::size_t g = firstGroup;
    // Takes groups in pairs; with an odd number of groups the last one falls to the loop below.
    // For groups 0 to 5 the pairs start at 0 and 2, and group 4 is left over.
    for (; g + 1 < endGroup; g += 2) {
        const float* p = values + g * dim * EmbeddingCache::lanes;
        const float* r = p + dim * EmbeddingCache::lanes;
        V acc[2 * perGroup] = {};
        for (std::size_t i = 0; i < dim; ++i) {
            const float qi = query[i];
            for (std::size_t k = 0; k < perGroup; ++k) {
                V x, y;
                // Copying with memcpy puts no alignment demand on the float array, which is only
                // known to be aligned for float.
                std::memcpy(&x, p + i * EmbeddingCache::lanes + k * width, sizeof x);
                std::memcpy(&y, r + i * EmbeddingCache::lanes + k * width, sizeof y);
                acc[k] += x * qi;
                acc[perGroup + k] += y * qi;
            }
        }
        // Writes 32 sums at once, unused lanes included, so `out` must have room for `endGroup` ×
        // 16 floats. It is indexed from group 0, not from `firstGroup`, which lets several ranges
        // share one array.
        std::memcpy(out + g * EmbeddingCache::lanes, acc, sizeof acc);
    }
    for (; g < endGroup; ++g) {
        const float* p = values + g * dim * EmbeddingCache::lanes;
        V acc[perGroup] = {};
        for (std::size_t i = 0; i < dim; ++i)
            for (std::size_t k = 0; k < perGroup; ++k) {
                V x;
                std::memcpy(&x, p + i * EmbeddingCache::lanes + k * width, sizeof x);
                acc[k] += x * query[i];
            }
        std::memcpy(out + g * EmbeddingCache::lanes, acc, sizeof acc);
    }
}

using Lanes4 = float __attribute__((vector_size(16)));
#if defined(__x86_64__)
using Lanes8 = float __attribute__((vector_size(32)));
__attribute__((target("avx2"))) void dotGroupsAvx2(const float* values, const float* query, std::size_t dim,
                                                   std::size_t firstGroup, std::size_t endGroup, float* out) {
    dotGroupsWith<Lanes8>(values, query, dim, firstGroup, endGroup, out);
}
#endif

void dotGroups(const float* values, const float* query, std::size_t dim, std::size_t firstGroup, std::size_t endGroup,
               float* out) {
#if defined(__x86_64__)
    // The processor is asked once, on the first call. The AVX2 function must not be entered
    // without this check, since its instructions would fault on a processor that lacks them.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return dotGroupsAvx2(values, query, dim, firstGroup, endGroup, out);
#endif
    dotGroupsWith<Lanes4>(values, query, dim, firstGroup, endGroup, out);
}

// A scored slot. `order` settles ties, because slot numbers stop following cache order once a
// removal has moved an entry.
struct Ranked {
    double score;
    std::uint64_t order;
    std::uint32_t slot;
};

// Higher score first; equal scores in cache order.
bool better(const Ranked& a, const Ranked& b) {
    // Scores must not be NaN here: it compares unequal to everything and would break the strict
    // ordering that the sort and the heap rely on.
    if (a.score != b.score) return a.score > b.score;
    return a.order < b.order;
}

// Keeps the best `limit` entries offered; the heap's front is the worst kept.
class TopList {
public:
    // The reservation is capped so that a very large limit does not claim memory for entries that
    // may never be offered.
    explicit TopList(std::size_t limit) : limit_(limit) { items_.reserve(std::min<std::size_t>(limit, 4096)); }
    void offer(const Ranked& r) {
        if (limit_ == 0) return;
        if (items_.size() < limit_) {
            items_.push_back(r);
            // With `better` in the place of "less than", the standard heap puts the entry that
            // ranks last at the front.
            std::push_heap(items_.begin(), items_.end(), better);
        } else if (better(r, items_.front())) {
            // The worst entry goes to the back, is overwritten there, and the heap is restored.
            // With limit 2 and scores 0.9 and 0.5 kept, an offer of 0.7 replaces 0.5, while 0.4 is
            // turned away by the comparison above.
            std::pop_heap(items_.begin(), items_.end(), better);
            items_.back() = r;
            std::push_heap(items_.begin(), items_.end(), better);
        }
    }
    std::vector<Ranked>& items() { return items_; }

private:
    std::size_t limit_;
    std::vector<Ranked> items_;
};

// Takes the joined lists of all threads. An entry among the best `limit` overall is also among the
// best `limit` of the thread that scored it, so sorting and cutting the joined lists loses
// nothing.
std::vector<std::uint32_t> bestSlots(std::vector<Ranked> all, std::size_t limit) {
    std::sort(all.begin(), all.end(), better);
    if (all.size() > limit) all.resize(limit);
    std::vector<std::uint32_t> slots;
    slots.reserve(all.size());
    for (const auto& r : all) slots.push_back(r.slot);
    return slots;
}

// Components per piece of work (about 1 MB): small enough that threads which start late
// or are slowed by other work still share the scan evenly.
constexpr std::size_t componentsPerPiece = std::size_t{1} << 18;
// Below this many components a block is scanned on the calling thread alone.
constexpr std::size_t parallelThreshold = std::size_t{1} << 21;

}  // namespace

float EmbeddingCache::referenceDot(const float* a, const float* b, std::size_t n) {
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

EmbeddingCache::EmbeddingCache(const std::vector<CachedEmbedding>& entries) {
    for (const auto& e : entries) append(e);
}

// Gives a name its index, adding it on first sight. The candidate index is the size of `names`
// before the push, so the map and the vector stay in step. Names outlive the removal of their
// entries, which keeps the indices stored in the blocks valid.
std::uint32_t EmbeddingCache::intern(std::vector<std::string>& names,
                                     std::unordered_map<std::string, std::uint32_t>& index, const std::string& name) {
    auto [it, inserted] = index.try_emplace(name, static_cast<std::uint32_t>(names.size()));
    if (inserted) names.push_back(name);
    return it->second;
}

// Places the entry in the block of its vector length, creating that block when needed. Every
// per-slot array of the block must grow by one here, since all of them are indexed by the same
// slot.
void EmbeddingCache::append(const CachedEmbedding& entry) {
    const std::size_t dim = entry.vector.size();
    auto [it, inserted] = blockOfDim_.try_emplace(dim, static_cast<std::uint32_t>(blocks_.size()));
    if (inserted) {
        blocks_.emplace_back();
        blocks_.back().dim = dim;
    }
    Block& b = blocks_[it->second];
    const std::size_t slot = b.count;
    // A full last group calls for a new one, zero-filled so that its unused lanes are zero. With
    // dim 3, adding slot 16 grows `values` from 48 to 96 floats.
    if (slot % lanes == 0) b.values.resize(b.values.size() + dim * lanes, 0.0f);
    float* group = b.values.data() + (slot / lanes) * dim * lanes;
    // Consecutive components of one vector lie 16 floats apart. For dim 3 and slot 18 the group
    // starts at 48 and the lane is 2, so component 1 lands at 48 + 16 + 2 = 66, where
    // Block::component reads it.
    for (std::size_t i = 0; i < dim; ++i) group[i * lanes + slot % lanes] = entry.vector[i];
    b.chunkIds.push_back(entry.chunkId);
    b.orders.push_back(nextOrder_++);
    b.projects.push_back(intern(projectNames_, projectIndex_, entry.projectId));
    const std::uint32_t doc = intern(docNames_, docIndex_, entry.docId);
    b.docs.push_back(doc);
    if (docSlots_.size() <= doc) docSlots_.resize(doc + 1);
    docSlots_[doc].push_back({it->second, static_cast<std::uint32_t>(slot)});
    b.seqs.push_back(entry.seq);
    b.priorities.push_back(entry.priority);
    ++b.count;
    ++size_;
    // try_emplace leaves an existing location alone, so with a repeated chunk id the earliest
    // entry stays the first.
    firstSlot_.try_emplace(entry.chunkId, Location{it->second, static_cast<std::uint32_t>(slot)});
}

// Looks through every block, because entries sharing a chunk id may have vectors of different
// lengths. An emptied block stays in place, so the block numbers held in `blockOfDim_` and in
// locations remain right.
std::size_t EmbeddingCache::remove(std::int64_t chunkId) {
    if (!firstSlot_.count(chunkId)) return 0;
    std::size_t removed = 0;
    for (std::uint32_t bi = 0; bi < blocks_.size(); ++bi) {
        Block& b = blocks_[bi];
        for (std::size_t slot = 0; slot < b.count;) {
            if (b.chunkIds[slot] != chunkId) {
                ++slot;
                continue;
            }
            // The block's last slot moves into the freed one; cache order lives in `orders`.
            const std::size_t last = b.count - 1;
            const Location freed{bi, static_cast<std::uint32_t>(slot)}, moved{bi, static_cast<std::uint32_t>(last)};
            auto& ofDoc = docSlots_[b.docs[slot]];
            // Both document lists are updated before the columns change, while `docs[slot]` and
            // `docs[last]` still name the right documents. When the freed slot is the last one,
            // its location is already gone and nothing has to be redirected.
            ofDoc.erase(std::find(ofDoc.begin(), ofDoc.end(), freed));
            if (last != slot) *std::find(docSlots_[b.docs[last]].begin(), docSlots_[b.docs[last]].end(), moved) = freed;
            float* to = b.values.data() + (slot / lanes) * b.dim * lanes + slot % lanes;
            float* from = b.values.data() + (last / lanes) * b.dim * lanes + last % lanes;
            // Clearing the source keeps the unused lanes zero. It also works when both pointers
            // are equal: the value is copied onto itself and then zeroed.
            for (std::size_t i = 0; i < b.dim; ++i) {
                to[i * lanes] = from[i * lanes];
                from[i * lanes] = 0.0f;
            }
            if (last != slot) {
                b.chunkIds[slot] = b.chunkIds[last];
                b.orders[slot] = b.orders[last];
                b.projects[slot] = b.projects[last];
                b.docs[slot] = b.docs[last];
                b.seqs[slot] = b.seqs[last];
                b.priorities[slot] = b.priorities[last];
                // The moved entry may be the first of its own chunk, so its recorded location has
                // to follow it. If it is a later duplicate, the recorded location differs from
                // `moved` and stays.
                auto first = firstSlot_.find(b.chunkIds[slot]);
                if (first != firstSlot_.end() && first->second == moved) first->second = freed;
            }
            b.chunkIds.pop_back();
            b.orders.pop_back();
            b.projects.pop_back();
            b.docs.pop_back();
            b.seqs.pop_back();
            b.priorities.pop_back();
            // `slot` is not advanced after a removal, because the entry just moved in may belong
            // to the same chunk and must be checked as well.
            --b.count;
            // Drops the last group once it holds no entry: going from 17 entries to 16 leaves one
            // group.
            if (b.count % lanes == 0) b.values.resize((b.count / lanes) * b.dim * lanes);
            --size_;
            ++removed;
        }
    }
    firstSlot_.erase(chunkId);
    return removed;
}

// Rebuilds a record from the block's columns; `at` must be a current location, as neither index is
// checked. The vector is gathered lane by lane, so the result owns its own contiguous copy.
CachedEmbedding EmbeddingCache::entry(Location at) const {
    const Block& b = blocks_[at.block];
    CachedEmbedding e;
    e.chunkId = b.chunkIds[at.slot];
    e.projectId = projectNames_[b.projects[at.slot]];
    e.vector.resize(b.dim);
    for (std::size_t i = 0; i < b.dim; ++i) e.vector[i] = b.component(at.slot, i);
    e.docId = docNames_[b.docs[at.slot]];
    e.seq = b.seqs[at.slot];
    e.priority = b.priorities[at.slot];
    return e;
}

std::vector<CachedEmbedding> EmbeddingCache::entries() const {
    std::vector<std::pair<std::uint64_t, Location>> all;
    all.reserve(size_);
    for (std::uint32_t bi = 0; bi < blocks_.size(); ++bi)
        for (std::uint32_t slot = 0; slot < blocks_[bi].count; ++slot)
            all.emplace_back(blocks_[bi].orders[slot], Location{bi, slot});
    // Slots do not reflect cache order after removals, so the entries are sorted by their order
    // numbers, which are unique and leave no ties.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CachedEmbedding> out;
    out.reserve(all.size());
    for (const auto& [order, at] : all) out.push_back(entry(at));
    return out;
}

std::optional<std::uint32_t> EmbeddingCache::projectIndex(std::string_view projectId) const {
    auto it = projectIndex_.find(std::string(projectId));
    if (it == projectIndex_.end()) return std::nullopt;
    return it->second;
}

const std::vector<EmbeddingCache::Location>& EmbeddingCache::slotsOfDoc(std::uint32_t doc) const {
    // The empty list is static so that the returned reference outlives the call. A reference to a
    // real list holds only until the cache changes, since an append may reallocate the outer
    // vector.
    static const std::vector<Location> none;
    return doc < docSlots_.size() ? docSlots_[doc] : none;
}

std::optional<EmbeddingCache::Location> EmbeddingCache::find(std::int64_t chunkId) const {
    auto it = firstSlot_.find(chunkId);
    if (it == firstSlot_.end()) return std::nullopt;
    return it->second;
}

EmbeddingCache::DenseScan EmbeddingCache::denseScan(const std::vector<float>& query, const ScanRequest& request) const {
    DenseScan result;
    auto found = blockOfDim_.find(query.size());
    // A block whose entries were all removed is treated like a length that never occurred: `block`
    // stays unset and the lists stay empty.
    if (found == blockOfDim_.end() || blocks_[found->second].count == 0) return result;
    result.block = found->second;
    const Block& b = blocks_[found->second];
    // Rounded up to whole groups: 33 entries give 3 groups and room for 48 similarities, 15 of
    // them belonging to unused lanes.
    const std::size_t groups = (b.count + lanes - 1) / lanes;
    result.similarity.resize(groups * lanes);

    const bool parallel = request.parallel && b.count * b.dim >= parallelThreshold;
    // For 2048 vectors of length 1024 the product just reaches the threshold; a piece is 2^18 /
    // (1024 × 16) = 16 groups, and the 128 groups make 8 pieces. The division is reached only when
    // `parallel` is true, which a zero dimension rules out.
    const std::size_t piece = parallel ? std::max<std::size_t>(1, componentsPerPiece / (b.dim * lanes)) : groups;
    const std::size_t pieces = (groups + piece - 1) / piece;

    // One thread's best places over the pieces it ran.
    struct Local {
        TopList ranking, primary;
    };
    auto makeLocal = [&] {
        // Without a primary project its list gets limit 0 and keeps nothing.
        return Local{TopList(request.rankingLength), TopList(request.primaryProject ? request.primaryLength : 0)};
    };
    float* sims = result.similarity.data();
    auto runPiece = [&](std::size_t p, Local& local) {
        const std::size_t g0 = p * piece, g1 = std::min(groups, g0 + piece);
        // Pieces cover separate group ranges, so threads write to the shared similarity array
        // without a lock.
        dotGroups(b.values.data(), query.data(), b.dim, g0, g1, sims);
        // Stops at the real entries, so unused lanes of the last group are never ranked.
        const std::size_t end = std::min(b.count, g1 * lanes);
        for (std::size_t slot = g0 * lanes; slot < end; ++slot) {
            const std::uint32_t project = b.projects[slot];
            // A project index beyond the end of the list counts as not allowed. The similarity is
            // already computed at this point; the filter affects only the rankings.
            if (request.allowedProjects &&
                (project >= request.allowedProjects->size() || !(*request.allowedProjects)[project]))
                continue;
            // The raw priority value indexes an array of four factors, so it must lie between 0
            // and 3.
            double score = static_cast<double>(sims[slot]) * request.factors[b.priorities[slot].rawValue()];
            // NaN becomes the lowest score, which keeps the ordering valid and puts such entries
            // behind every finite score.
            if (std::isnan(score)) score = -std::numeric_limits<double>::infinity();
            const Ranked r{score, b.orders[slot], static_cast<std::uint32_t>(slot)};
            local.ranking.offer(r);
            if (request.primaryProject && project == *request.primaryProject) local.primary.offer(r);
        }
    };

    std::vector<Ranked> ranking, primary;
    auto merge = [&](Local& local) {
        ranking.insert(ranking.end(), local.ranking.items().begin(), local.ranking.items().end());
        primary.insert(primary.end(), local.primary.items().begin(), local.primary.items().end());
    };
    if (pieces == 1) {
        Local local = makeLocal();
        runPiece(0, local);
        merge(local);
    } else {
        // Pieces are claimed from a shared counter by pool workers and by this thread
        // alike, so the scan finishes even when every pool worker is busy elsewhere. Each
        // thread keeps its own best places and merges them once, after its last piece;
        // the pieces it ran count as done only then, so no thread touches this frame
        // after the wait below. Workers that arrive late find nothing left and touch only
        // the shared state.
        struct Shared {
            std::atomic<std::size_t> next{0};
            std::size_t total = 0;
            std::function<void(std::size_t, Local&)> run;
            std::function<Local()> make;
            std::function<void(Local&)> merge;
            std::mutex mutex;
            std::condition_variable finished;
            std::size_t done = 0;
        };
        auto shared = std::make_shared<Shared>();
        shared->total = pieces;
        // The stored functions still refer to local variables of this call by reference, which is
        // why the call has to wait for every piece before returning.
        shared->run = runPiece;
        shared->make = makeLocal;
        shared->merge = merge;
        auto work = [shared] {
            // The first piece is claimed before anything else is used, so a task that comes too
            // late returns without calling `make`, which may be cleared by then.
            std::size_t p = shared->next.fetch_add(1);
            if (p >= shared->total) return;
            Local local = shared->make();
            std::size_t ran = 0;
            for (; p < shared->total; p = shared->next.fetch_add(1), ++ran) shared->run(p, local);
            std::lock_guard lock(shared->mutex);
            shared->merge(local);
            // Merging and counting happen under one lock, so once the total is reached every
            // thread's results are in the joined lists.
            shared->done += ran;
            if (shared->done == shared->total) shared->finished.notify_all();
        };
        const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
        // The calling thread takes part too, so one helper fewer is posted: 8 pieces on 4 hardware
        // threads need 3.
        const std::size_t helpers = std::min(pieces, threads) - 1;
        for (std::size_t i = 0; i < helpers; ++i) ThreadPool::shared().post(work);
        work();
        std::unique_lock lock(shared->mutex);
        shared->finished.wait(lock, [&] { return shared->done == shared->total; });
        // No late worker can reach the scan's frame through these.
        shared->run = nullptr;
        shared->make = nullptr;
        shared->merge = nullptr;
    }

    result.ranking = bestSlots(std::move(ranking), request.rankingLength);
    result.primaryRanking = bestSlots(std::move(primary), request.primaryLength);
    // Cuts off the unused lanes only now, because the scan writes whole groups; afterwards there
    // is one similarity per entry.
    result.similarity.resize(b.count);
    return result;
}

}  // namespace kelvane
