// Sockets on 127.0.0.1 with a port the kernel picks, for the fake servers of the tests.
#pragma once

#include <cstdint>

namespace kelvane::testing {

struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

//! A bound socket; listening with `backlog` when it is above 0, else bound only (so
//! connecting to it is refused and no other process can take the port meanwhile).
//! Throws std::runtime_error when the socket cannot be made.
LoopbackSocket openLoopbackSocket(int backlog);

}  // namespace kelvane::testing
