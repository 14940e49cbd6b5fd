// A named pipe no program writes into, as a user may leave one where files are read.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {

//! Makes a named pipe at `pipe` and runs `work` on it; whether `work` ended within a few
//! seconds. `meanwhile`, when given, is run again and again while waiting (such as a main
//! executor the work posts to). A reader still waiting then is let go by a writer opening and
//! closing the pipe, so the test fails rather than hangs.
inline bool endsWithoutAWriter(const std::filesystem::path& pipe, const std::function<void()>& work,
                               const std::function<void()>& meanwhile = {}) {
    if (::mkfifo(pipe.c_str(), 0600) != 0) return false;
    auto running = std::async(std::launch::async, work);
    const auto waited = [&](std::chrono::milliseconds step) {
        if (meanwhile) meanwhile();
        return running.wait_for(step) == std::future_status::ready;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) ended = waited(std::chrono::milliseconds(1));
    while (!waited(std::chrono::milliseconds(20))) {
        if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    }
    running.get();
    return ended;
}

}  // namespace kelvane::testing
