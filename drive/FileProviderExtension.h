// The drive's principal object: looks up single items by identifier and applies the rules
// by which stores and documents are shown in the file manager. Keeps nothing between calls:
// every answer reads the database and the inbox files anew.
#pragma once

#include "drive/BridgeWriter.h"
#include "drive/FileProviderItem.h"
#include "drive/FileProviderStore.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvane::drive {

//! The errors the drive reports to its host; the host maps them to its own codes.
enum class DriveError { noSuchItem, featureUnsupported, inboxWriteFailed };

//! A store, folder or document name as shown: "/" becomes ":", an empty name "Unbenannt".
std::string presentableName(std::string_view name);

class FileProviderExtension {
public:
    //! Over the shared data folder.
    FileProviderExtension();
    //! Over `dataDirectory` (none: no data folder).
    explicit FileProviderExtension(std::optional<std::filesystem::path> dataDirectory);

    const FileProviderStore store;

    void invalidate() {}

    //! The item of one identifier, or noSuchItem.
    std::variant<FileProviderItem, DriveError> item(std::string_view identifier) const;
    std::optional<FileProviderItem> resolveItem(std::string_view identifier) const;

    //! Store id → display name: later namesakes (ignoring case) get " (2)", " (3)" …
    std::map<std::string, std::string> projectDisplayNames() const;
    FileProviderItem projectItem(const FileProviderStore::Project& project, const std::string& displayName) const;
    FileProviderItem documentItem(const FileProviderStore::Document& document,
                                  const std::optional<std::string>& displayName) const;
    //! The name shown: a stored e-mail message carries its ".eml" or ".msg".
    std::string finderName(const FileProviderStore::Document& document) const;
    //! The inverse of finderName for a rename in the file manager.
    std::string storeName(const std::string& finderName, const FileProviderStore::Document& document) const;

    //! The file manager's label index 1 … 7 for a colour text "#RRGGBB", or none.
    static std::optional<int> finderColorIndex(std::string_view colorHex);
    //! The tag bytes of the colour's label (a binary property list of one string), or none.
    static std::optional<Data> finderTagData(const std::optional<std::string>& colorHex);

private:
    BridgeWriter bridge_;
};

}  // namespace kelvane::drive
