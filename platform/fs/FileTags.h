// The tags a file manager keeps on a file: the extended attribute "user.xdg.tags", the tag
// names separated by commas (the freedesktop convention the KDE and GNOME file managers
// share). Names only; colours are not kept there.
#pragma once

#include "platform/errors/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

class FileTagsError : public Error {
public:
    enum class Case { unsupported, commaInName, notWritten };
    static FileTagsError unsupported() {
        return FileTagsError(Case::unsupported, "The file system does not keep tags for this file.");
    }
    static FileTagsError commaInName() {
        return FileTagsError(Case::commaInName, "A tag name cannot contain a comma.");
    }
    static FileTagsError notWritten() {
        return FileTagsError(Case::notWritten, "The file's tags could not be written.");
    }
    Case kind() const { return case_; }

private:
    FileTagsError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

struct FileTags {
    static constexpr const char* attributeName = "user.xdg.tags";

    //! The file's tag names in stored order, each trimmed of spaces and tabs; empty pieces and
    //! pieces that are no UTF-8 are left out. An empty list when the file has no tags; nothing
    //! when they cannot be read (no such file, no access, a file system without user
    //! attributes). Follows symbolic links. Thread-safe.
    static std::optional<std::vector<std::string>> read(const std::filesystem::path& file);

    //! Replaces the file's tags with `names` (trimmed; empty ones left out); no names removes
    //! the attribute (nothing to do on a file system without user attributes). Throws
    //! FileTagsError (a name with a comma, which the stored form cannot hold; a file system
    //! without user attributes; any other failure), leaving the tags as they were.
    static void write(const std::filesystem::path& file, const std::vector<std::string>& names);

    FileTags() = delete;
};

}  // namespace kelvane::platform
