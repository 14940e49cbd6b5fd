// What the download managers share: how a download ended badly (stopped by the user, so
// no error text, or failed), and the retirement of a stopped watch thread.
#pragma once

#include <exception>
#include <string>
#include <thread>

namespace kelvane {

//! The task's own cancellation, the hub client's or the HTTP client's.
bool isCancellationFailure(const std::exception_ptr& failure);
//! The error's sentence for the user.
std::string failureDescription(const std::exception_ptr& failure);
//! Asks the thread to stop and joins it on the shared pool, so the main executor never
//! waits for a request in flight. The thread must not touch its owner after the stop.
void retire(std::jthread& thread);

}  // namespace kelvane
