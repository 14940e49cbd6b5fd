// The records through which the system sees the knowledge-store database: value
// snapshots of table rows. Changing a record stores nothing until it is handed back to
// a store operation. Equality is over all fields, except KBDocument (see below).
//
// The enumerations keep their case names as stored text; that text is part of the
// database format and is never translated. Making a case from text is exact and
// case-sensitive; row readers fall back to the first case (an annotation of unknown
// kind is skipped instead).
#pragma once

#include "KelvaneCore/chatrecords/KBRankingInfo.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/chatrecords/ChatRole.h"
#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "KelvaneCore/records/KBRecurrence.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

// ---- Enumerations and their stored text ----

enum class KBSourceType { document, qa };
std::string_view rawValue(KBSourceType value);
std::optional<KBSourceType> kbSourceTypeFromRaw(std::string_view text);
//! Row reader: unknown text reads as `document`.
KBSourceType kbSourceTypeFromStored(std::string_view text);

enum class KBFieldType { string, number, date, currency, url, stars, contact, email, phone, password, location };
std::string_view rawValue(KBFieldType value);
std::optional<KBFieldType> kbFieldTypeFromRaw(std::string_view text);
//! Row reader: unknown text (for example written by a newer version) reads as `string`.
KBFieldType kbFieldTypeFromStored(std::string_view text);
//! The eleven cases in declaration order.
const std::vector<KBFieldType>& kbFieldTypeAllCases();
//! The display name ("Text", "Number" …; "URL" is never translated).
std::string displayName(KBFieldType value);
//! JSON form: the stored text as a string; decoding an unknown text throws.
void to_json(nlohmann::json& j, KBFieldType value);
void from_json(const nlohmann::json& j, KBFieldType& value);

enum class KBAnnotationKind { highlight, underline, strikeout };
std::string_view rawValue(KBAnnotationKind value);
std::optional<KBAnnotationKind> kbAnnotationKindFromRaw(std::string_view text);
const std::vector<KBAnnotationKind>& kbAnnotationKindAllCases();
//! Struck-out text never feeds retrieval.
bool feedsRetrieval(KBAnnotationKind value);

std::string_view rawValue(ChatRole value);
std::optional<ChatRole> chatRoleFromRaw(std::string_view text);
//! Row reader: any text other than "assistant" reads as `user`.
ChatRole chatRoleFromStored(std::string_view text);

// ---- Stores, documents and folders ----

struct KBProject {
    std::string id;
    std::string name;
    Date createdAt;
    std::optional<std::string> customPrompt;
    bool copyDocuments = true;
    std::optional<std::string> icon;
    std::optional<std::string> colorHex;
    std::optional<Data> customIconData;
    bool syncEnabled = false;
    bool isVault = false;
    std::optional<std::string> cloudOwnerName;
    std::optional<std::int64_t> analysisBudget;
    std::optional<std::string> versionDefault;
    bool vaultBiometricsEnabled = false;
    std::optional<std::int64_t> vaultAutoLockMinutes;
    std::optional<std::string> shareInfoJSON;
    bool apiLogEnabled = true;
    bool canBeParent = false;
    bool archived = false;
    std::optional<std::int64_t> neighborContextChars;
    std::optional<std::int64_t> topK;
    std::optional<Data> folderBookmark;
    std::optional<std::string> searchHint;
    std::optional<double> minSimilarity;
    bool operator==(const KBProject&) const = default;
};

//! One analysis attribute of a document.
struct KBAttribute {
    std::string name;
    std::string value;
    bool operator==(const KBAttribute&) const = default;
};

struct KBDocument {
    std::string id;
    std::string projectId;
    std::string filename;
    KBSourceType sourceType = KBSourceType::document;
    std::int64_t byteSize = 0;
    Date addedAt;
    std::string embeddingModel;
    std::int64_t chunkCount = 0;
    std::optional<std::string> contentHash;
    std::optional<std::string> sourceURL;
    std::optional<std::string> folderId;
    std::optional<std::string> summary;
    std::vector<KBAttribute> autoAttributes;
    std::int64_t fileRevision = 0;
    std::optional<std::string> storedName;
    std::optional<std::string> storedExt;
    std::optional<std::string> docType;
    std::optional<std::string> kind;
    std::optional<std::string> sourcePath;
    std::optional<std::int64_t> inode;
    std::optional<Date> missingSince;
    std::optional<std::string> duplicateOf;
    std::optional<std::int64_t> pageCount;
    std::optional<std::string> extractedFieldsJSON;
    std::int64_t fieldsVersion = 0;
    std::optional<std::string> status;
    std::optional<std::string> creatorName;
    bool suggestionDismissed = false;
    std::optional<std::string> belegJSON;
    //! Registered and not yet read to its end (a run killed meanwhile): not the same
    //! document as another of its bytes, and read again at start.
    bool indexPending = false;

    //! Compares 17 of the 30 fields: the ones a list view shows or depends on. Store,
    //! kind, times, model, hash, revision, stored extension, source path, inode,
    //! missing mark, duplicate, fields version and the reading mark take no part.
    bool operator==(const KBDocument& other) const;
};

//! What setDocumentDetails writes.
struct KBDocumentDetails {
    std::optional<std::string> docType;
    std::optional<std::string> kind;
    std::optional<std::int64_t> pageCount;
    std::optional<std::string> extractedText;
    std::optional<std::vector<std::string>> pageTexts;
    std::optional<std::string> extractedFieldsJSON;
    std::int64_t fieldsVersion = 0;
    std::optional<std::string> creatorName;
    bool operator==(const KBDocumentDetails&) const = default;
};

//! What documentText returns.
struct KBDocumentText {
    std::string text;
    std::optional<std::vector<std::string>> pageTexts;
    bool operator==(const KBDocumentText&) const = default;
};

struct KBDocumentVersion {
    std::string id;
    std::string docId;
    Date createdAt;
    std::int64_t byteSize = 0;
    std::optional<std::string> contentHash;
    std::optional<std::string> storedName;
    std::optional<std::string> storedExt;
    std::optional<std::string> comment;
    bool isActive = false;
    bool operator==(const KBDocumentVersion&) const = default;

    //! The version that becomes active when `deleted` goes: the latest one made before it,
    //! else the newest remaining one; none when it was the only one.
    static std::optional<KBDocumentVersion> successorOnDelete(const KBDocumentVersion& deleted,
                                                              const std::vector<KBDocumentVersion>& in);
};

struct KBFolder {
    std::string id;
    std::string projectId;
    std::optional<std::string> parentId;
    std::string name;
    Date createdAt;
    std::optional<std::string> icon;
    std::optional<std::string> colorHex;
    std::vector<std::string> tagIds;
    std::optional<std::string> notes;
    bool operator==(const KBFolder&) const = default;

    //! The id, then every folder below it in pre-order (siblings in list order). A stored
    //! parent cycle is walked once.
    static std::vector<std::string> subtree(const std::string& of, const std::vector<KBFolder>& in);
    //! The tags of the folder and of every folder above it; none for the top level.
    static std::set<std::string> inheritedTagIds(const std::optional<std::string>& folderId,
                                                 const std::vector<KBFolder>& in);
};

//! What a folder operation touched.
struct KBFolderChange {
    std::vector<std::string> folderIds;
    std::vector<std::string> documentIds;
    bool operator==(const KBFolderChange&) const = default;
};

//! The answer to an imported file that has the name of a document but other content.
enum class VersionConflictChoice { skip, replace, version };
inline constexpr VersionConflictChoice allVersionConflictChoices[] = {
    VersionConflictChoice::skip, VersionConflictChoice::replace, VersionConflictChoice::version};
std::string_view rawValue(VersionConflictChoice value);
std::optional<VersionConflictChoice> versionConflictChoiceFromRaw(std::string_view text);

struct KBTag {
    std::string id;
    std::string name;
    std::optional<std::string> colorHex;
    bool operator==(const KBTag&) const = default;
};

struct KBSmartSearch {
    std::string id;
    std::string projectId;
    std::string name;
    std::string query;
    Date createdAt;
    std::optional<std::string> colorHex;
    bool operator==(const KBSmartSearch&) const = default;
};

struct KBFieldDef {
    std::string id;
    std::string projectId;
    std::string name;
    KBFieldType type = KBFieldType::string;
    std::int64_t position = 0;
    bool operator==(const KBFieldDef&) const = default;
};

//! The one deadline of a document, identified by its document.
struct KBDeadline {
    enum class Kind { event, reminder };
    std::string docId;
    Kind kind = Kind::event;
    Date date;
    std::int64_t leadDays = 0;
    std::optional<std::string> ekIdentifier;
    std::optional<std::string> calendarTitle;
    std::optional<KBRecurrence> recurrence;
    bool operator==(const KBDeadline&) const = default;
};
std::string_view rawValue(KBDeadline::Kind value);
std::optional<KBDeadline::Kind> kbDeadlineKindFromRaw(std::string_view text);
//! Row reader: unknown text reads as `event`.
KBDeadline::Kind kbDeadlineKindFromStored(std::string_view text);

// ---- Retrieval hits, annotations, chats, quick commands, request log ----

struct KBRetrievedChunk {
    std::int64_t chunkId = 0;
    std::string docId;
    std::string filename;
    KBSourceType sourceType = KBSourceType::document;
    std::optional<std::int64_t> page;
    std::string text;
    float score = 0;
    std::optional<std::string> projectName;
    std::optional<std::string> projectId;
    bool keywordMatch = false;
    std::optional<KBRankingInfo> ranking;
    std::optional<std::string> headingPath;
    bool operator==(const KBRetrievedChunk&) const = default;
};

struct KBDocumentAnnotation {
    std::string id;
    std::string docId;
    KBAnnotationKind kind = KBAnnotationKind::highlight;
    std::int64_t page = 0;
    std::string text;
    std::optional<std::string> note;
    std::optional<std::string> rect;
    bool operator==(const KBDocumentAnnotation&) const = default;
};

struct ChatSession {
    std::string id;
    std::string projectId;
    std::string title;
    Date createdAt;
    Date updatedAt;
    std::optional<std::string> smartSearchId;
    bool operator==(const ChatSession&) const = default;
};

struct ChatMessage {
    std::string id;
    std::string sessionId;
    ChatRole role = ChatRole::user;
    std::string text;
    std::optional<std::string> sourcesJSON;
    Date createdAt;
    std::optional<std::string> device;
    std::optional<Data> imageData;
    std::optional<std::string> attachmentName;
    std::optional<std::string> contextJSON;
    std::optional<std::string> attachmentText;
    std::optional<std::string> attachmentDocId;
    std::optional<std::string> attachmentProjectId;
    std::optional<std::string> traceJSON;
    bool pinned = false;
    bool excludedFromContext = false;
    std::optional<std::string> kind;
    bool operator==(const ChatMessage&) const = default;
};

struct KBCustomCommand {
    std::string id;
    std::optional<std::string> projectId;
    std::string name;
    std::string prompt;
    Date createdAt;
    bool operator==(const KBCustomCommand&) const = default;

    //! The form a quick command's name is stored and compared in: trimmed, lower-cased,
    //! one leading "/" dropped, then only letters, numbers, "-" and "_" kept.
    static std::string normalizedName(std::string_view name);
};

struct APIRequestRecord {
    std::string id;
    std::string projectId;
    std::optional<std::string> session;
    std::optional<std::string> client;
    std::string endpoint;
    std::string question;
    std::optional<std::string> system;
    std::optional<std::string> answer;
    std::int64_t status = 0;
    std::int64_t durationMs = 0;
    std::optional<std::int64_t> queueMs;
    std::optional<std::int64_t> tokensIn;
    std::optional<std::int64_t> tokensOut;
    std::optional<std::int64_t> hits;
    std::optional<std::string> traceJSON;
    std::optional<std::string> model;
    std::optional<double> costUSD;
    Date createdAt;
    //! Whether a trace is stored; set by the reads (lists leave `traceJSON` out).
    bool hasTrace = false;
    bool operator==(const APIRequestRecord&) const = default;
};

//! One entry of the in-memory cache of chunk vectors.
struct CachedEmbedding {
    std::int64_t chunkId = 0;
    std::string projectId;
    std::vector<float> vector;
    std::string docId;
    std::int64_t seq = 0;
    KBSearchPriority priority = KBSearchPriority::normal;
    bool operator==(const CachedEmbedding&) const = default;
};

}  // namespace kelvane
