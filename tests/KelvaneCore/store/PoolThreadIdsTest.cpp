#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <gtest/gtest.h>

namespace kelvane {

// Under the leak checker: the crypto library's per-thread state of pool workers must be
// freed at exit, however late the library was first used.
TEST(PoolThreadIds, IdsMadeOnPoolThreads) {
    auto a = submit(ThreadPool::shared(), [] { return KnowledgeBaseStore::makeUUID(); }).get();
    auto b = submit(ThreadPool::shared(), [] { return KnowledgeBaseStore::makeUUID(); }).get();
    EXPECT_NE(a, b);
}

}  // namespace kelvane
