// The journeys end as the program's own quit ends it: at once, without the teardown of the
// shared pools, whose work may still wait for a loop that has ended (a folder pass importing
// what it just found, say).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(result);
}
