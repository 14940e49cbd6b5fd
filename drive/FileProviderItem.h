// Every item the drive shows is named "<kind prefix><id>"; the platform's own containers
// carry no prefix. An item is built whole and never changes.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::drive {

//! The identifiers of the platform's containers.
inline constexpr std::string_view rootContainer = "root";
inline constexpr std::string_view workingSetContainer = "working-set";
inline constexpr std::string_view trashContainer = "trash";

struct ItemKind {
    enum class Case { project, folder, document, inbox };
    Case kind;
    //! The text after the prefix; may be empty.
    std::string id;
    bool operator==(const ItemKind&) const = default;

    //! "p_", "f_", "d_", "i_" tested in that order, case-sensitively; none for anything else.
    static std::optional<ItemKind> parse(std::string_view identifier);
};

//! The platform's item capability flags.
enum Capability : unsigned {
    allowsReading = 1,
    allowsWriting = 2,
    allowsReparenting = 4,
    allowsRenaming = 8,
    allowsTrashing = 16,
    allowsDeleting = 32,
};

struct ItemVersion {
    std::string content;
    std::string metadata;
    bool operator==(const ItemVersion&) const = default;
};

class FileProviderItem {
public:
    FileProviderItem(std::string identifier, std::string parent, std::string filename, bool isDirectory,
                     std::int64_t size, std::optional<Date> created, std::optional<Date> modified, std::string revision,
                     bool writable, std::optional<Data> tagData);

    const std::string& itemIdentifier() const { return identifier_; }
    const std::string& parentItemIdentifier() const { return parent_; }
    const std::string& filename() const { return filename_; }
    bool isDirectory() const { return isDirectory_; }
    std::int64_t size() const { return size_; }
    const std::string& revision() const { return revision_; }
    bool writable() const { return writable_; }
    const std::optional<Data>& tagData() const { return tagData_; }

    //! Directories 3 (list and add), writable files 43, other files 1.
    unsigned capabilities() const;
    //! Content: the revision; metadata: "filename|parent|revision". Both as bytes.
    ItemVersion itemVersion() const;
    //! None for a directory.
    std::optional<std::int64_t> documentSize() const;
    std::optional<Date> creationDate() const { return created_; }
    //! The modification date, else the creation date.
    std::optional<Date> contentModificationDate() const;
    //! "inode/directory", the MIME type of the lower-cased last extension, else
    //! "application/octet-stream".
    std::string contentType() const;

private:
    std::string identifier_;
    std::string parent_;
    std::string filename_;
    bool isDirectory_;
    std::int64_t size_;
    std::optional<Date> created_;
    std::optional<Date> modified_;
    std::string revision_;
    bool writable_;
    std::optional<Data> tagData_;
};

}  // namespace kelvane::drive
