// The payload of each synced kind of record: one JSON object per record whose keys are
// the field names (CloudCoding.h has the rules). A payload carries neither its own id nor
// its store's; the conversions back to database records take them as arguments.
// Enumerations travel as their raw text; converting back maps an exact raw value to its
// case and every other text to a fixed fallback. Plain values; any thread.
//
// json() throws CloudCodingError only for a value the coder cannot write; fromJSON()
// throws CloudCodingError for the first offending key, at any depth.
#pragma once

#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/cloud/CloudCoding.h"
#include "KelvaneCore/records/KBRecurrence.h"
#include "KelvaneCore/records/TodoRules.h"
#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

// ---- Documents, versions, deadlines ----

struct CloudDeadlinePayload {
    //! "event" or "reminder".
    std::string kind;
    Date date;
    std::int64_t leadDays = 0;
    std::optional<std::string> ekIdentifier;
    std::optional<std::string> calendarTitle;
    std::optional<KBRecurrence> recurrence;

    CloudDeadlinePayload(std::string kind, Date date, std::int64_t leadDays,
                         std::optional<std::string> ekIdentifier = std::nullopt,
                         std::optional<std::string> calendarTitle = std::nullopt,
                         std::optional<KBRecurrence> recurrence = std::nullopt);
    explicit CloudDeadlinePayload(const KBDeadline& deadline);
    //! Kind `reminder` only for exactly "reminder".
    KBDeadline deadline(const std::string& docId) const;

    //! Throws CloudCodingError for a recurrence that cannot be written (an amount that is no finite number).
    CloudJSON::Object json() const;
    static CloudDeadlinePayload fromJSON(const nlohmann::json& json, const std::string& path = {});
    bool operator==(const CloudDeadlinePayload&) const = default;
    std::size_t hashValue() const;
};

struct CloudDocumentPayload {
    std::string filename;
    std::string type;
    std::optional<std::string> kind;
    std::int64_t pageCount = 0;
    std::int64_t byteSize = 0;
    std::string status;
    std::string extractedText;
    std::optional<std::vector<std::string>> pageTexts;
    std::optional<std::string> contentHash;
    std::vector<std::string> tagIds;
    std::optional<std::string> note;
    std::optional<CloudDeadlinePayload> deadline;
    std::optional<std::string> creatorName;
    std::optional<std::string> sourceURL;
    std::optional<std::string> folderId;
    std::optional<std::string> summary;
    std::optional<std::vector<std::vector<std::string>>> autoAttributes;
    std::optional<std::map<std::string, std::string>> fieldValues;
    std::optional<std::int64_t> fileRevision;
    std::optional<std::string> activeVersionId;
    std::optional<std::vector<KBDocumentRow>> rows;
    std::optional<std::string> beleg;

    CloudJSON::Object json() const;
    static CloudDocumentPayload fromJSON(const nlohmann::json& json);
};

struct CloudVersionPayload {
    std::string docId;
    Date createdAt;
    std::int64_t byteSize = 0;
    std::optional<std::string> contentHash;
    std::optional<std::string> comment;
    std::optional<std::string> storedExt;
    //! Three states: absent is not false.
    std::optional<bool> isActive;

    CloudJSON::Object json() const;
    static CloudVersionPayload fromJSON(const nlohmann::json& json);
};

// ---- Chats ----

struct CloudSessionPayload {
    std::string title;
    Date createdAt;
    Date updatedAt;
    std::optional<std::string> smartSearchId;

    CloudJSON::Object json() const;
    static CloudSessionPayload fromJSON(const nlohmann::json& json);
};

struct CloudAttachmentPayload {
    std::string docId;
    std::string projectId;
    std::string name;

    CloudJSON::Object json() const;
    static CloudAttachmentPayload fromJSON(const nlohmann::json& json, const std::string& path = {});
};

struct CloudMessagePayload {
    std::string sessionId;
    //! Any text; not checked against the chat roles.
    std::string role;
    std::string text;
    std::vector<RAGSource> sources;
    Date createdAt;
    std::optional<std::string> device;
    std::optional<CloudAttachmentPayload> attachment;

    CloudJSON::Object json() const;
    static CloudMessagePayload fromJSON(const nlohmann::json& json);
};

// ---- Stores and folders ----

struct CloudProjectPayload {
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> colorHex;
    //! The store's own icon image (the store record's `customIconData`).
    std::optional<Data> customIcon;
    //! A raw value of VersionConflictChoice.
    std::optional<std::string> versionDefault;

    static CloudProjectPayload from(const KBProject& project);

    CloudJSON::Object json() const;
    static CloudProjectPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudProjectPayload&) const = default;
    std::size_t hashValue() const;
};

struct CloudFolderPayload {
    std::optional<std::string> parentId;
    std::string name;
    Date createdAt;
    std::optional<std::string> icon;
    std::optional<std::string> colorHex;
    std::vector<std::string> tagIds;
    std::optional<std::string> notes;

    static CloudFolderPayload from(const KBFolder& folder);
    KBFolder materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudFolderPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudFolderPayload&) const = default;
    std::size_t hashValue() const;
};

// ---- Smart searches and field definitions ----

struct CloudSmartSearchPayload {
    std::string name;
    std::string query;
    Date createdAt;
    std::optional<std::string> colorHex;

    static CloudSmartSearchPayload from(const KBSmartSearch& search);
    KBSmartSearch materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudSmartSearchPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudSmartSearchPayload&) const = default;
    std::size_t hashValue() const;
};

struct CloudFieldDefPayload {
    std::string name;
    //! The raw value of KBFieldType; read as any text.
    std::string type;
    std::int64_t position = 0;

    static CloudFieldDefPayload from(const KBFieldDef& field);
    //! An unknown type text gives `string`.
    KBFieldDef materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudFieldDefPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudFieldDefPayload&) const = default;
    std::size_t hashValue() const;
};

// ---- To-do lists and to-dos ----

struct CloudTodoListPayload {
    std::string name;
    std::int64_t position = 0;
    Date createdAt;

    static CloudTodoListPayload from(const KBTodoList& list);
    KBTodoList materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudTodoListPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudTodoListPayload&) const = default;
    std::size_t hashValue() const;
};

struct CloudTodoPayload {
    std::string listId;
    std::string title;
    std::optional<std::string> note;
    std::optional<Date> dueAt;
    bool done = false;
    std::optional<Date> doneAt;
    std::optional<std::string> doneBy;
    std::optional<Date> doneChangedAt;
    std::optional<std::string> assignedTo;
    //! Absent when the to-do has no tag; an empty list is a different value.
    std::optional<std::vector<std::string>> tagIds;
    std::int64_t position = 0;
    Date createdAt;
    Date modifiedAt;

    static CloudTodoPayload from(const KBTodo& todo);
    KBTodo materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudTodoPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudTodoPayload&) const = default;
    std::size_t hashValue() const;
};

// ---- Templates and drafts ----

struct CloudDocTemplatePayload {
    std::string name;
    std::string kind;
    std::string structure;
    //! The raw value of DraftTone; an unknown text materializes as `sachlich`.
    std::string tone;
    bool citeSources = false;
    std::vector<KBTemplateField> fields;
    std::int64_t position = 0;
    Date createdAt;
    Date modifiedAt;

    //! The checklist is not carried.
    static CloudDocTemplatePayload from(const KBDocTemplate& docTemplate);
    //! Comes back with an empty checklist.
    KBDocTemplate materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    //! A field whose "type" is no KBFieldType raw value fails the whole template.
    static CloudDocTemplatePayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudDocTemplatePayload&) const = default;
    std::size_t hashValue() const;
};

struct CloudDraftPayload {
    //! One section of the draft; the draft's id is not carried.
    struct Abschnitt {
        std::string id;
        std::int64_t order = 0;
        std::string heading;
        std::string text;
        std::vector<std::string> sourceIds;
        std::string origin;  // DraftOrigin raw value; fallback `erzeugt`
        std::string state;   // DraftSectionState raw value; fallback `leer`
        std::optional<std::string> lastGenerated;
        Date modifiedAt;

        static Abschnitt from(const KBDraftSection& section);
        KBDraftSection materialize(const std::string& draftId) const;
        CloudJSON::Object json() const;
        static Abschnitt fromJSON(const nlohmann::json& json, const std::string& path);
        bool operator==(const Abschnitt&) const = default;
        std::size_t hashValue() const;
    };
    //! One key-fact field of the draft; the draft's id is not carried.
    struct Feld {
        std::string id;
        std::int64_t order = 0;
        std::string name;
        std::string value;
        std::string type;  // KBFieldType raw value, read as any text; fallback `string`
        bool suggested = false;
        std::optional<std::string> sourceDocId;
        std::optional<std::string> hint;

        static Feld from(const KBDraftField& field);
        KBDraftField materialize(const std::string& draftId) const;
        CloudJSON::Object json() const;
        static Feld fromJSON(const nlohmann::json& json, const std::string& path);
        bool operator==(const Feld&) const = default;
        std::size_t hashValue() const;
    };

    std::string title;
    std::string kind;
    std::optional<std::string> templateDocId;
    std::optional<std::string> templateId;
    std::string task;
    std::string tone;  // DraftTone raw value; fallback `sachlich`
    bool citeSources = false;
    std::vector<std::string> pinnedDocIds;
    std::string status;  // "endgueltig" or "inArbeit"
    Date createdAt;
    Date modifiedAt;
    //! Ascending by `order`; equal orders keep the order given.
    std::vector<Abschnitt> sections;
    std::vector<Feld> fields;
    //! In the order given.
    std::vector<KBChecklistResult> checklist;

    //! Sections and fields are sorted stably by `order`, neither filtered nor checked.
    static CloudDraftPayload from(const KBDraft& draft, const std::vector<KBDraftSection>& sections,
                                  const std::vector<KBDraftField>& fields,
                                  const std::vector<KBChecklistResult>& checklist);
    //! The draft alone; sections and fields come back one by one through their own materialize().
    KBDraft materialize(const std::string& id, const std::string& projectId) const;

    CloudJSON::Object json() const;
    static CloudDraftPayload fromJSON(const nlohmann::json& json);
    bool operator==(const CloudDraftPayload&) const = default;
    std::size_t hashValue() const;
};

}  // namespace kelvane

#define KELVANE_CLOUD_HASH(T)                                                      \
    template <>                                                                    \
    struct std::hash<T> {                                                          \
        std::size_t operator()(const T& value) const { return value.hashValue(); } \
    };
KELVANE_CLOUD_HASH(kelvane::CloudDeadlinePayload)
KELVANE_CLOUD_HASH(kelvane::CloudProjectPayload)
KELVANE_CLOUD_HASH(kelvane::CloudFolderPayload)
KELVANE_CLOUD_HASH(kelvane::CloudSmartSearchPayload)
KELVANE_CLOUD_HASH(kelvane::CloudFieldDefPayload)
KELVANE_CLOUD_HASH(kelvane::CloudTodoListPayload)
KELVANE_CLOUD_HASH(kelvane::CloudTodoPayload)
KELVANE_CLOUD_HASH(kelvane::CloudDocTemplatePayload)
KELVANE_CLOUD_HASH(kelvane::CloudDraftPayload)
KELVANE_CLOUD_HASH(kelvane::CloudDraftPayload::Abschnitt)
KELVANE_CLOUD_HASH(kelvane::CloudDraftPayload::Feld)
#undef KELVANE_CLOUD_HASH
