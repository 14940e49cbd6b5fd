/*
 * Checks that a Binding makes a context the current one for its own scope and thread: bindings
 * nest, and the end of one brings back the one before it, or none.
 */
#include "KelvaneCore/services/RequestContext.h"

#include <thread>

#include <gtest/gtest.h>

namespace kelvane {

TEST(RequestContextBinding, NestsRestoresAndStaysOnItsThread) {
    EXPECT_EQ(RequestContext::bound(), nullptr);
    RequestContext outer;
    RequestContext inner;
    {
        RequestContext::Binding a(outer);
        EXPECT_EQ(RequestContext::bound(), &outer);
        {
            RequestContext::Binding b(inner);
            EXPECT_EQ(RequestContext::bound(), &inner);
            // Starts non-null, so the null found later must have been read on the other thread.
            RequestContext* seenElsewhere = &inner;
            std::thread([&] { seenElsewhere = RequestContext::bound(); }).join();
            EXPECT_EQ(seenElsewhere, nullptr);
        }
        EXPECT_EQ(RequestContext::bound(), &outer);
    }
    EXPECT_EQ(RequestContext::bound(), nullptr);
}

}  // namespace kelvane
