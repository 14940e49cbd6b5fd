// The vocabulary of cloud records: the record type of every synced kind, the fields
// requested with a zone's changes, and the record names of document versions.
// Constants and pure functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct CloudSchema {
    //! Record types; plain texts wherever they are used.
    struct RecordType {
        static constexpr std::string_view project = "Project";
        static constexpr std::string_view document = "Document";
        static constexpr std::string_view tag = "Tag";
        static constexpr std::string_view chatSession = "ChatSession";
        static constexpr std::string_view chatMessage = "ChatMessage";
        static constexpr std::string_view delivery = "Delivery";
        static constexpr std::string_view folder = "Folder";
        static constexpr std::string_view fieldDef = "FieldDef";
        static constexpr std::string_view smartSearch = "SmartSearch";
        static constexpr std::string_view todoList = "TodoList";
        static constexpr std::string_view todo = "Todo";
        static constexpr std::string_view docTemplate = "DocTemplate";
        static constexpr std::string_view draft = "Draft";
        static constexpr std::string_view documentVersion = "DocumentVersion";
    };

    //! The fields fetched with the changes of a zone, in this order. The file asset
    //! "file" is not among them: it is fetched on its own when a file is needed.
    static constexpr std::array<std::string_view, 28> zoneChangeKeys = {
        "name",     "createdAt", "icon",       "colorHex",     "customIcon", "isVault",     "vaultKeys",
        "addedAt",  "payload",   "sealed",     "keepOnRevoke", "docId",      "projectId",   "documentName",
        "fromUser", "fromName",  "fromDevice", "toUser",       "message",    "messageLine", "readAt",
        "parentId", "tagIds",    "notes",      "type",         "position",   "query",       "versionDefault"};

    static constexpr std::string_view versionRecordPrefix = "v_";

    //! "v_" followed by the id, unchanged.
    static std::string versionRecordName(std::string_view versionId);
    //! The name without its first "v_" (case-sensitive); nothing for any other name.
    static std::optional<std::string> versionId(std::string_view recordName);
};

}  // namespace kelvane
