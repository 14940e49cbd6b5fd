// Reads every byte of every file below some folders and names the files that hold a given
// text: the check that nothing readable of a vault stayed on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvane::testing {

//! The regular files below `roots` (links not followed) whose bytes contain `needle`.
inline std::vector<std::filesystem::path> filesContaining(const std::vector<std::filesystem::path>& roots,
                                                          const std::string& needle) {
    namespace fs = std::filesystem;
    std::vector<fs::path> found;
    for (const auto& root : roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) continue;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.find(needle) != std::string::npos) found.push_back(it->path());
        }
    }
    return found;
}

}  // namespace kelvane::testing
