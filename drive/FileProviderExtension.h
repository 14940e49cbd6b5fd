// The drive's principal object: looks up single items by identifier and applies the rules
// by which stores and documents are shown in the file manager. Keeps nothing between calls:
// every answer reads the database and the inbox files anew.
#pragma once

#include "drive/BridgeWriter.h"
#include "drive/FileProviderEnumerator.h"
#include "drive/FileProviderItem.h"
#include "drive/FileProviderStore.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvane::drive {

//! The errors the drive reports to its host; the host maps them to its own codes.
//! A failed inbox or request write is reported, so no change the user made is lost silently.
//! `invalidName`: a name the name rule would refuse or change (blank, control or bidi
//! characters, too long, trailing points …): the drive creates no name the program would not.
enum class DriveError { noSuchItem, featureUnsupported, inboxWriteFailed, requestWriteFailed, invalidName };

//! Which fields of an item a change carries.
enum ChangedField : unsigned {
    changedContents = 1,
    changedFilename = 2,
    changedParent = 4,
};

//! The item may exist already: match it, create nothing.
inline constexpr unsigned mayAlreadyExist = 1;

//! The stored file to read (never a copy) and the item it belongs to.
struct FetchedContents {
    std::filesystem::path source;
    FileProviderItem item;
};

//! What a change answers: an item or none, and an error or none.
struct ChangeResult {
    std::optional<FileProviderItem> item;
    std::optional<DriveError> error;
};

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

    //! A new enumerator for any identifier; never fails.
    FileProviderEnumerator enumerator(std::string_view container) const;

    //! A document's stored original or an inbox entry's ".bin"; noSuchItem for anything else.
    std::variant<FetchedContents, DriveError> fetchContents(std::string_view identifier) const;

    //! A new inbox entry in the template's store or folder, from `contents`.
    ChangeResult createItem(const FileProviderItem& itemTemplate, const std::optional<std::filesystem::path>& contents,
                            unsigned options) const;
    //! The item of that name already in the store or folder (a store under the root).
    std::optional<FileProviderItem> matchExisting(const FileProviderItem& itemTemplate,
                                                  const std::optional<std::string>& projectId,
                                                  const std::optional<std::string>& folderId) const;
    //! `item` as the file manager now has it; `changedFields` tells which of its fields are new.
    ChangeResult modifyItem(const FileProviderItem& item, unsigned changedFields,
                            const std::optional<std::filesystem::path>& contents) const;
    std::optional<DriveError> deleteItem(std::string_view identifier) const;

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
    //! The offered document, when its store is neither missing nor a vault.
    std::optional<FileProviderStore::Document> servedDocument(const std::string& id) const;
    //! The store and folder that a parent identifier stands for.
    std::pair<std::optional<std::string>, std::optional<std::string>> storeAndFolder(std::string_view parent) const;

    BridgeWriter bridge_;
};

}  // namespace kelvane::drive
