// How a model download ended badly: stopped by the user (no error text) or failed.
#pragma once

#include <exception>
#include <string>

namespace kelvane {

//! The task's own cancellation, the hub client's or the HTTP client's.
bool isCancellationFailure(const std::exception_ptr& failure);
//! The error's sentence for the user.
std::string failureDescription(const std::exception_ptr& failure);

}  // namespace kelvane
