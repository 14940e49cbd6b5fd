// The records of document drafts and templates: a draft with its sections, key facts
// and writing-assistant turns, and a template with its fields and checklist. Plain
// values; the stored text of every enumeration is its case name. Template fields,
// checklist items and checklist results have a JSON form because they are kept as
// JSON inside database columns: that form is part of the stored format.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

enum class DraftTone { sachlich, professionell, freundlich, locker, bestimmt };
enum class DraftOrigin { erzeugt, vorlage, bearbeitet, vonHand };
enum class DraftSectionState { leer, laeuft, fertig, uebernommen };
enum class DraftStatus { inArbeit, endgueltig };

std::string_view rawValue(DraftTone value);
std::string_view rawValue(DraftOrigin value);
std::string_view rawValue(DraftSectionState value);
std::string_view rawValue(DraftStatus value);
std::optional<DraftTone> draftToneFromRaw(std::string_view text);
std::optional<DraftOrigin> draftOriginFromRaw(std::string_view text);
std::optional<DraftSectionState> draftSectionStateFromRaw(std::string_view text);
std::optional<DraftStatus> draftStatusFromRaw(std::string_view text);
const std::vector<DraftTone>& draftToneAllCases();
const std::vector<DraftOrigin>& draftOriginAllCases();

struct KBDraft {
    std::string id;
    std::string projectId;
    std::string title;
    std::string kind;
    std::optional<std::string> templateDocId;
    std::optional<std::string> templateId;
    std::string task;
    DraftTone tone = DraftTone::sachlich;
    bool citeSources = false;
    std::vector<std::string> pinnedDocIds;
    DraftStatus status = DraftStatus::inArbeit;
    Date createdAt;
    Date modifiedAt;
    bool operator==(const KBDraft&) const = default;
};

struct KBDraftSection {
    std::string id;
    std::string draftId;
    std::int64_t order = 0;
    std::string heading;
    std::string text;
    std::vector<std::string> sourceIds;
    DraftOrigin origin = DraftOrigin::erzeugt;
    DraftSectionState state = DraftSectionState::fertig;
    std::optional<std::string> lastGenerated;
    Date modifiedAt;
    //! Model or template text that rests on no source and was not accepted.
    bool needsReview() const;
    bool operator==(const KBDraftSection&) const = default;
};

struct KBDraftField {
    std::string id;
    std::string draftId;
    std::int64_t order = 0;
    std::string name;
    std::string value;
    KBFieldType type = KBFieldType::string;
    bool suggested = false;
    std::optional<std::string> sourceDocId;
    std::optional<std::string> hint;
    //! A confirmed fact with a value that is not blank.
    bool countsForModel() const;
    bool operator==(const KBDraftField&) const = default;
};

struct KBDraftTurn {
    enum class Kind { frage, antwort, vorschlag };
    enum class Outcome { offen, uebernommen, verworfen, verschoben };
    std::string id;
    std::string draftId;
    std::int64_t order = 0;
    Kind kind = Kind::antwort;
    std::string text;
    std::vector<std::string> sourceNames;
    std::int64_t rangeLocation = 0;
    std::int64_t rangeLength = 0;
    std::string before;
    std::string after;
    Outcome outcome = Outcome::offen;
    Date createdAt;
    //! Questions and answers; proposals never reach the model's history.
    bool belongsInModelHistory() const { return kind != Kind::vorschlag; }
    bool operator==(const KBDraftTurn&) const = default;
};
std::string_view rawValue(KBDraftTurn::Kind value);
std::string_view rawValue(KBDraftTurn::Outcome value);
std::optional<KBDraftTurn::Kind> draftTurnKindFromRaw(std::string_view text);
std::optional<KBDraftTurn::Outcome> draftTurnOutcomeFromRaw(std::string_view text);

struct KBTemplateField {
    std::string name;
    KBFieldType type = KBFieldType::string;
    std::optional<std::string> hint;
    std::optional<std::string> question;
    std::optional<std::string> defaultAnswer;
    //! A field made from a bare name: type string, nothing else.
    static KBTemplateField named(std::string name) { return {std::move(name), KBFieldType::string, {}, {}, {}}; }
    bool asksAQuestion() const;
    bool operator==(const KBTemplateField&) const = default;
};

struct KBChecklistItem {
    std::string id;
    std::string text;
    std::optional<std::string> mustContain;
    bool isMechanical() const;
    bool operator==(const KBChecklistItem&) const = default;
};

struct KBChecklistResult {
    enum class Outcome { passed, failed, unknown };
    std::string id;
    std::string text;
    Outcome outcome = Outcome::unknown;
    std::optional<std::string> note;
    bool mechanical = false;
    Date checkedAt;
    bool operator==(const KBChecklistResult&) const = default;
};

struct KBDocTemplate {
    std::string id;
    std::string projectId;
    std::string name;
    std::string kind;
    std::string structure;
    DraftTone tone = DraftTone::sachlich;
    bool citeSources = false;
    std::vector<KBTemplateField> fields;
    std::vector<KBChecklistItem> checklist;
    std::int64_t position = 0;
    Date createdAt;
    Date modifiedAt;

    //! The names of `fields`, in order.
    std::vector<std::string> fieldNames() const;
    //! Rebuilds `fields` from names, keeping what the first field of each name carried.
    void setFieldNames(const std::vector<std::string>& names);
    //! The fields that ask a question, in order.
    std::vector<KBTemplateField> questions() const;
    //! `structure` trimmed; nothing when that leaves nothing.
    std::optional<std::string> structureInstruction() const;
    bool operator==(const KBDocTemplate&) const = default;
};

// JSON forms (compact; absent optionals are left out; decoding is strict and throws).
void to_json(nlohmann::json& j, const KBTemplateField& value);
void from_json(const nlohmann::json& j, KBTemplateField& value);
void to_json(nlohmann::json& j, const KBChecklistItem& value);
void from_json(const nlohmann::json& j, KBChecklistItem& value);
void to_json(nlohmann::json& j, const KBChecklistResult& value);
void from_json(const nlohmann::json& j, KBChecklistResult& value);

}  // namespace kelvane
