// What the Requests tab reads and writes beside the list, without Qt: the raw texts and the
// attachment of one recorded request (sealed files of a vault store opened with its key), the
// request's body size from its raw head, the JSON object of one request for the export and
// "Copy as JSON", the export file, saving an attachment, and clearing a store's log.
//
// Everything here blocks on files and the store; callers keep it off the GUI thread where the
// work can grow (the export, clearing).
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class KnowledgeBaseStore;

struct APIRequestsExport {
    //! The raw request (".request.txt") or answer (".response.txt") text of a request, plain
    //! or sealed with its store's vault key; none when missing, unreadable or not UTF-8.
    static std::optional<std::string> rohText(const APIRequestRecord& record, std::string_view suffix);
    //! The stored attachment's bytes-to-show: the plain file itself, or for a sealed one a
    //! 0600 copy opened into `privateFolder` (empty: the store's attachment copies, which go
    //! when its vault locks, StoredFiles::attachmentPreviewFolder). None when
    //! there is no attachment or a sealed one cannot be opened.
    static std::optional<std::filesystem::path> readableAttachment(const APIRequestRecord& record,
                                                                   const std::filesystem::path& privateFolder = {});
    //! The attachment's own name: its file name without the sealing suffix.
    static std::optional<std::string> anhangName(const std::string& id);
    //! The Content-Length of a raw request's head (lines up to the first empty one); none
    //! when absent or not a decimal 64-bit integer.
    static std::optional<std::int64_t> anfrageGroesse(std::string_view rawText);
    //! "2026-03-10T10:00:00Z".
    static std::string isoDate(Date date);
    //! The export object of one request, the raw texts, attachment name and trace included.
    static nlohmann::json alsJSON(const APIRequestRecord& record);
    //! Pretty, keys sorted, "/" written "\/" (the export file).
    static std::string exportText(const nlohmann::json& value);
    //! Pretty, keys sorted, slashes as they are ("Copy as JSON").
    static std::string copyText(const nlohmann::json& value);

    struct ExportResult {
        std::size_t written = 0;
        //! Set when the file could not be written.
        std::optional<std::string> error;
    };
    //! Reads each request again by id (a vanished or unreadable one is left out) and writes
    //! the array atomically to `target`, replacing it.
    static ExportResult exportieren(KnowledgeBaseStore& store, const std::vector<std::string>& ids,
                                    const std::filesystem::path& target);
    //! The note line after an export.
    static std::string exportNote(const ExportResult& result, const std::filesystem::path& target);

    //! Copies `attachment` to `target` through a temporary file beside it renamed over it, so
    //! an existing target survives a failed copy; the stored file itself as target is left as
    //! it is. The error's description on failure.
    static std::optional<std::string> anhangSichern(const std::filesystem::path& attachment,
                                                    const std::filesystem::path& target);
    //! The name the save panel proposes: the question up to " · " when that has an extension,
    //! else the attachment's own name.
    static std::string suggestedName(const APIRequestRecord& record, const std::string& attachmentName);

    //! Deletes the store's rows first and, only when that worked, the files of `loadedIds`.
    //! False when the rows could not be deleted (a locked vault): nothing is removed then.
    static bool clear(KnowledgeBaseStore& store, const std::string& projectId,
                      const std::vector<std::string>& loadedIds);
};

}  // namespace kelvane
