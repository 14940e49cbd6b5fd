// The application-wide record of the last copy or cut in a store window, shared by every
// window and never stored. The system clipboard has no change count: a copy writes, beside the
// file URLs, one private entry naming this process and a serial raised per copy, and the
// clipboard's count is that serial while the entry is ours; anything another program copies
// afterwards removes it and so makes the record stale. No document data is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentClipboard {
public:
    static constexpr const char* mimeType = "application/x-kelvane-private-clipboard";

    struct Content {
        //! In the order the copy received them; empty when a folder was copied.
        std::vector<std::string> docIds;
        std::optional<std::string> folderId;
        std::string projectId;
        bool cut = false;
        std::uint64_t changeCount = 0;
    };

    //! The one record of the process; GUI thread only.
    static DocumentClipboard& shared();

    std::optional<Content> content;

    //! Replaces the system clipboard with the URLs (none: only the private entry) and gives
    //! the serial it wrote.
    std::uint64_t write(const std::vector<std::filesystem::path>& urls);
    //! The serial the clipboard holds while its entry is this process's; none otherwise.
    std::optional<std::uint64_t> changeCount() const;
    //! The local files the clipboard names, in order.
    std::vector<std::filesystem::path> fileURLs() const;

private:
    std::uint64_t serial_ = 0;
};

}  // namespace kelvane
