// A document's name for a row a test writes straight into a store: through the rule, as a name
// found on disk is, so a test keeps the bytes it means and still cannot skip the rule.
#pragma once

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane::testing {

inline givenname::Name storedName(std::string_view name) {
    if (auto found = givenname::found(name, givenname::NameKind::document)) return *found;
    throw std::invalid_argument("no document's name: \"" + std::string(name) + "\"");
}

//! A store's, folder's, tag's or smart search's name for a row a test writes straight into a
//! store, through the rule for names found elsewhere.
inline givenname::Name checkedName(std::string_view name, givenname::NameKind kind) {
    if (auto found = givenname::found(name, kind)) return *found;
    throw std::invalid_argument("no name of this kind: \"" + std::string(name) + "\"");
}
inline givenname::Name storeName(std::string_view name) {
    return checkedName(name, givenname::NameKind::store);
}
inline givenname::Name folderName(std::string_view name) {
    return checkedName(name, givenname::NameKind::folder);
}
inline givenname::Name tagName(std::string_view name) {
    return checkedName(name, givenname::NameKind::tag);
}
inline void upsertSmartSearch(KnowledgeBaseStore& store, const KBSmartSearch& search) {
    store.upsertSmartSearch(search, checkedName(search.name, givenname::NameKind::smartFolder));
}
inline KnowledgeBaseStore::FolderWrite writeFolderChecked(KnowledgeBaseStore& store, const KBFolder& folder) {
    return store.writeFolderChecked(folder, folderName(folder.name));
}

//! A name no writer takes any longer ("  ", ".."), as an older store may still hold it: the row
//! is written under a placeholder and then given `name` by plain SQL on the store's file.
inline givenname::Name oldStoreName() {
    return storedName("placeholder of an old store's name");
}
inline void writeOldStoreName(KnowledgeBaseStore& store, const std::string& id, std::string_view name) {
    auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
    sql::Statement(db.get(), "UPDATE kb_documents SET filename = ? WHERE id = ?").bindAll(name, id).done();
}

//! The same for a store's name: a blank one, as a store an older version made may hold it.
inline void writeOldNameOfStore(KnowledgeBaseStore& store, const std::string& id, std::string_view name) {
    auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
    sql::Statement(db.get(), "UPDATE projects SET name = ? WHERE id = ?").bindAll(name, id).done();
}

}  // namespace kelvane::testing
