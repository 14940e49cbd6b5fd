// The one way media files are opened: local files only, in the usual containers, so
// that playlists and formats that read further files or URLs are refused.
#pragma once

#include <filesystem>

struct AVFormatContext;

namespace kelvane::platform {

//! The opened file (close with avformat_close_input), or nullptr when it is refused or unreadable.
AVFormatContext* openLocalMedia(const std::filesystem::path& file);

}  // namespace kelvane::platform
