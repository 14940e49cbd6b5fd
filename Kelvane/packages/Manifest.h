// The manifest of a store package ("manifest.json"), its JSON form, and the small values
// every package operation shares: the magic of the encrypted form, the package type and
// the one date format of package texts.
//
// Writing: pretty-printed, keys sorted at every level, absent optionals left out (never
// null). Reading: every required member with its type, a missing or null optional as
// absent, unknown members ignored. A failure is KBStoreError::sqlError naming the member.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::ProjectArchive {

struct Manifest {
    struct Settings {
        std::optional<std::string> customPrompt;
        std::optional<std::int64_t> analysisBudget;
        std::optional<std::int64_t> neighborContextChars;
        std::optional<std::int64_t> topK;
        std::optional<double> minSimilarity;
        std::optional<std::string> searchHint;
        bool operator==(const Settings&) const = default;
    };
    struct QAPair {
        std::string question;
        std::string answer;
        bool operator==(const QAPair&) const = default;
    };
    struct Message {
        //! "assistant" for the model's answers, "user" for everything else.
        std::string role;
        std::string text;
        std::string createdAt;
        bool operator==(const Message&) const = default;
    };
    struct Chat {
        std::string title;
        std::vector<Message> messages;
        bool operator==(const Chat&) const = default;
    };
    struct TagDef {
        std::string name;
        std::optional<std::string> color;
        bool operator==(const TagDef&) const = default;
    };
    struct Attribute {
        std::string name;
        std::string value;
        bool operator==(const Attribute&) const = default;
    };
    struct DocMeta {
        //! The file's name inside "documents" (or the stored name when files stay out).
        std::string file;
        std::optional<std::vector<std::string>> tags;
        std::optional<std::string> note;
        std::optional<std::string> kind;
        std::optional<std::string> summary;
        std::optional<std::vector<Attribute>> attributes;
        //! The document's read field record (its stored JSON text), written as a JSON object
        //! under "fields". Readers before it ignore the key; one that is no object is skipped.
        std::optional<std::string> fields = std::nullopt;
        //! The document's deadline (its JSON text, see PackageRecords.h), written as a JSON
        //! object under "deadline"; readers before it ignore the key; one that is no object is skipped.
        std::optional<std::string> deadline = std::nullopt;
        //! The document's own name, as `escapedName` writes it; `file` may be a cleaned or
        //! numbered form of it. Readers before it ignore the key.
        std::optional<std::string> name = std::nullopt;
        //! The names of the folders the document lies in, outermost first, each as `escapedName`
        //! writes it; absent at the store's top level. Readers before it ignore the key.
        std::optional<std::vector<std::string>> folder = std::nullopt;
        //! One version of the document, newest first; the active one is the document's file.
        struct Version {
            //! The earlier version's file inside "versions"; none for the active one, or when
            //! its file stayed out (not found, or sealed in a vault).
            std::optional<std::string> file;
            std::string createdAt;
            std::optional<std::string> comment;
            bool active = false;
            std::int64_t byteSize = 0;
            std::optional<std::string> contentHash;
            std::optional<std::string> ext;
            bool operator==(const Version&) const = default;
        };
        //! Readers before it ignore the key and the "versions" folder.
        std::optional<std::vector<Version>> versions = std::nullopt;
        bool operator==(const DocMeta&) const = default;
    };
    //! One folder of the store, empty ones too, with what the user gave it.
    struct FolderDef {
        //! Its names from the outermost folder down, each as `escapedName` writes it.
        std::vector<std::string> path;
        std::optional<std::string> icon;
        std::optional<std::string> color;
        std::optional<std::string> notes;
        //! Tag names; their colours are in the manifest's `tags`.
        std::optional<std::vector<std::string>> tags;
        bool operator==(const FolderDef&) const = default;
    };
    struct SmartFolderDef {
        std::string name;
        std::string query;
        std::optional<std::string> color;
        bool operator==(const SmartFolderDef&) const = default;
    };
    struct Command {
        std::string name;
        std::string prompt;
        bool operator==(const Command&) const = default;
    };
    struct DocTemplateDef {
        struct FieldDef {
            std::string name;
            std::string type;
            std::optional<std::string> hint;
            std::optional<std::string> question;
            std::optional<std::string> defaultAnswer;
            bool operator==(const FieldDef&) const = default;
        };
        std::string name;
        std::string kind;
        std::string structure;
        std::string tone;
        bool citeSources = false;
        std::int64_t position = 0;
        std::vector<FieldDef> fields;
        bool operator==(const DocTemplateDef&) const = default;
    };
    struct FieldDefinition {
        std::string name;
        std::string type;
        std::int64_t position = 0;
        bool operator==(const FieldDefinition&) const = default;
    };

    std::string app;
    std::int64_t format = 0;
    std::optional<std::string> appVersion;
    std::optional<std::string> platform;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    bool hasCustomIcon = false;
    std::string exportedAt;
    std::vector<QAPair> qa;
    std::vector<Chat> chats;
    std::optional<Settings> settings;
    std::optional<std::vector<TagDef>> tags;
    std::optional<std::vector<DocMeta>> documentMeta;
    std::optional<std::string> folderPath;
    std::optional<bool> documentsIncluded;
    std::optional<std::vector<Command>> commands;
    std::optional<std::vector<DocTemplateDef>> docTemplates;
    std::optional<std::vector<std::string>> parentProjectNames;
    std::optional<bool> canBeParent;
    std::optional<std::vector<FieldDefinition>> fieldDefs;
    //! The field set the store is read with (its JSON text), written as a JSON object under
    //! "fieldSet"; so the set can be taken over where it is not known. An optional key of our
    //! own beside the others; one that is no object is skipped.
    std::optional<std::string> fieldSet = std::nullopt;
    //! The store's drafts (each its JSON text, see PackageRecords.h), written as a list of JSON
    //! objects under "drafts"; an optional key of our own like "fieldSet": readers before it
    //! ignore it, and an entry that is no object is skipped.
    std::optional<std::vector<std::string>> drafts = std::nullopt;
    //! The store's folder tree under "folders" and its smart folders under "smartFolders":
    //! optional keys of our own; readers before them take the documents in flat.
    std::optional<std::vector<FolderDef>> folders = std::nullopt;
    std::optional<std::vector<SmartFolderDef>> smartFolders = std::nullopt;

    bool operator==(const Manifest&) const = default;

    //! Pretty-printed UTF-8 JSON with sorted keys.
    std::string jsonString() const;
    //! Throws KBStoreError::sqlError with the reader's reason.
    static Manifest fromJSON(std::string_view json);
};

//! A name's bytes as JSON text that gives them back exactly: "%" becomes "%25" and every byte
//! that is not part of well-formed UTF-8 becomes "%" and two upper-case hex digits.
std::string escapedName(std::string_view bytes);
//! The bytes `escapedName` was given; a "%" not followed by two hex digits stays as it is.
std::string unescapedName(std::string_view text);

//! The application this version writes and accepts.
inline constexpr std::string_view appName = "Kelvane";
//! The format this version writes; every lower one is read too.
inline constexpr std::int64_t currentFormat = 1;

//! The first 8 bytes of an encrypted package.
inline constexpr std::string_view encryptedMagic = "KELVENC1";

//! The package file type.
struct ContentType {
    std::string_view identifier;
    std::string_view fileExtension;
    //! The shared-mime-info type the installation registers.
    std::string_view mimeType;
    //! "*.kelvane", for file dialogs.
    std::string_view glob;
};
inline constexpr ContentType contentType{"com.oskadel.kelvane.archive", "kelvane", "application/x-kelvane-archive",
                                         "*.kelvane"};

//! Package dates: "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds.
struct isoFormatter {
    static std::string string(Date date);
    //! The internet date-time with "Z" or a "+hh:mm" offset, optional fractional seconds;
    //! nothing for any other text.
    static std::optional<Date> date(std::string_view text);
};

//! The field type named exactly so, else `string`.
KBFieldType fieldType(std::string_view name);
//! A new template of the store made from a package's template: new id, tone read (else
//! `sachlich`), field types read, empty checklist, now as both times.
KBDocTemplate vorlage(const Manifest::DocTemplateDef& def, const std::string& projectId, Date now);
KBDocTemplate vorlage(const Manifest::DocTemplateDef& def, const std::string& projectId);

}  // namespace kelvane::ProjectArchive
