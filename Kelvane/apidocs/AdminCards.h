// The cards of the administration pages: reference cards that document one "/admin/" route
// each, and the try-it cards of stores, documents and Q&A pairs with the bodies they send and
// the deletions they hand to the confirmation. Everything spliced into a curl text goes
// through `ExampleText` (JSON strings escaped, query values and ids encoded, the key by the
// double-quote rule); FileMaker examples carry the values as they are, since FileMaker
// encodes its own URL. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"
#include "Kelvane/apidocs/DocumentCards.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::apidocs {

struct AdminCards {
    //! A route's curl: "curl", "-X METHOD" unless GET, the URL in double quotes, the admin
    //! key header; with `json` the Content-Type line and the body in single quotes.
    static std::string referenceCurl(Method method, std::string_view path, const std::optional<std::string>& json,
                                     const ExampleContext& kontext);
    //! A card without controls that documents one route; its FileMaker example has no body.
    static DocCard referenceCard(std::string id, Method method, std::string_view path, std::string description,
                                 const std::optional<std::string>& json, const ExampleContext& kontext);
    //! The FileMaker request of an admin card: the admin key in "X-API-Key", "$result".
    static FMScriptSnippet::Example fileMaker(const ExampleContext& kontext, std::string_view path, Method method,
                                              std::optional<std::vector<FMScriptSnippet::JSONPair>> pairs = {});

    static std::vector<DocCard> projectsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> documentsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> tagsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> deadlinesCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> rowsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> notesCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> versionsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> foldersCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> chatsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> qaCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> smartFoldersCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> documentTypesCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> searchCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> settingsCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> statsCards(const APIDocumentationState& state, const ExampleContext& kontext);

    // What the try-its send.
    static nlohmann::json projectCreateBody(const APIDocumentationState& state);
    //! The store change's path (the id one encoded segment) and its compact body.
    static std::string projectPatchPath(const APIDocumentationState& state);
    static std::string projectPatchBody(const APIDocumentationState& state);
    //! The lists by store id, the id query-encoded.
    static std::string documentListPath(const APIDocumentationState& state);
    static std::string qaListPath(const APIDocumentationState& state);
    static nlohmann::json qaAddBody(const APIDocumentationState& state);
    //! The upload of a chosen file: the store as chosen now, no "onDuplicateName".
    static FileRequest addDocumentRequest(std::string_view projectId, std::string_view path, const std::string& base64);
    //! "application/pdf" for ".pdf" in any case, else "text/plain".
    static std::string addDocumentMimeType(std::string_view path);
    static std::vector<std::string> addDocumentFilters();

    // What the delete buttons hand to the confirmation; the id is one encoded segment.
    static PendingDeletion projectDeletion(const APIDocumentationState& state);
    static PendingDeletion documentDeletion(const APIDocumentationState& state);
    static PendingDeletion qaDeletion(const APIDocumentationState& state);
    //! The store deletion may be offered: a listed store is chosen and another one stays.
    static bool canDeleteProject(const APIDocumentationState& state);

    static constexpr std::string_view deleteProjectTitle = "Delete knowledge store?";
    static constexpr std::string_view removeEntryTitle = "Remove from document store?";
    static constexpr std::string_view moveToTrashTitle = "Move to Trash?";
    static std::string_view deletionTitle(const PendingDeletion& deletion) {
        return deletion.isProject ? deleteProjectTitle : deletion.toTrash ? moveToTrashTitle : removeEntryTitle;
    }
};

//! The administration pages' builders.
void registerAdminCards();

}  // namespace kelvane::apidocs
