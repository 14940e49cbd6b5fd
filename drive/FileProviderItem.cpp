/*
 * Splits a prefixed identifier into its kind and id, and derives what the host asks about an item
 * from the fields its constructor stored. Flags, version, size, date and MIME type are worked out
 * anew on each call, so there is no derived state to keep in step.
 */
#include "drive/FileProviderItem.h"

#include "KelvaneCore/services/MIMETypes.h"

#include <utility>

namespace kelvane::drive {

std::optional<ItemKind> ItemKind::parse(std::string_view identifier) {
    static constexpr std::pair<std::string_view, Case> prefixes[] = {
        {"p_", Case::project}, {"f_", Case::folder}, {"d_", Case::document}, {"i_", Case::inbox}};
    // Only the prefix is cut off: "d_42" gives a document with id "42", "d_" a document with an
    // empty id, and "root" none.
    for (const auto& [prefix, kind] : prefixes)
        if (identifier.starts_with(prefix)) return ItemKind{kind, std::string(identifier.substr(prefix.size()))};
    return std::nullopt;
}

FileProviderItem::FileProviderItem(std::string identifier, std::string parent, std::string filename, bool isDirectory,
                                   std::int64_t size, std::optional<Date> created, std::optional<Date> modified,
                                   std::string revision, bool writable, std::optional<Data> tagData)
    : identifier_(std::move(identifier)),
      parent_(std::move(parent)),
      filename_(std::move(filename)),
      isDirectory_(isDirectory),
      size_(size),
      created_(created),
      modified_(modified),
      revision_(std::move(revision)),
      writable_(writable),
      tagData_(std::move(tagData)) {}

unsigned FileProviderItem::capabilities() const {
    // Tested before writable_, so a writable directory still gets no renaming or deleting.
    if (isDirectory_) return allowsReading | allowsWriting;
    if (writable_) return allowsReading | allowsWriting | allowsRenaming | allowsDeleting;
    return allowsReading;
}

ItemVersion FileProviderItem::itemVersion() const {
    // Name and parent are included so that a rename or move changes the metadata version even
    // while the revision stays the same.
    return {revision_, filename_ + "|" + parent_ + "|" + revision_};
}

std::optional<std::int64_t> FileProviderItem::documentSize() const {
    if (isDirectory_) return std::nullopt;
    return size_;
}

std::optional<Date> FileProviderItem::contentModificationDate() const {
    return modified_ ? modified_ : created_;
}

std::string FileProviderItem::contentType() const {
    if (isDirectory_) return "inode/directory";
    // The last dot counts: "a.tar.gz" is looked up as "gz".
    const size_t dot = filename_.rfind('.');
    if (dot != std::string::npos) {
        // The table compares without regard to ASCII case.
        if (auto type = MIMETypes::typeForExtension(std::string_view(filename_).substr(dot + 1))) return *type;
    }
    return "application/octet-stream";
}

}  // namespace kelvane::drive
