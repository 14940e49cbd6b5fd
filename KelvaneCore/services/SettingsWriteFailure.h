// Why this thread's last write of a settings file failed, for callers that tell the user
// the cause (a full disk) rather than only that the file was not written.
#pragma once

namespace kelvane {

//! The error number of this thread's last failed settings write; 0 after one that succeeded.
int lastSettingsWriteError() noexcept;

//! Whether that failure was for want of room (a full disk or a used-up quota).
bool lastSettingsWriteFoundDiskFull() noexcept;

}  // namespace kelvane
