// The store's drafts and the documents' deadlines as a package carries them: each one JSON
// object, kept as its text in the manifest ("drafts" of the manifest, "deadline" of a
// document's entry in "documentMeta").
//
// A draft: "title", "kind", "task", "tone", "citeSources", "status", "createdAt",
// "modifiedAt", optionally "template" (the name of its template among the package's
// templates), "sections" (each "heading", "text", "origin", "state", optionally
// "lastGenerated") and "facts" (each "name", "value", "type", "suggested", optionally
// "hint"). Its assistant turns, checklist results and the documents it is pinned to or
// whose passages its sections cite stay behind: they name records of this computer.
//
// A deadline: "kind" ("event" or "reminder"), "date", "leadDays" and optionally
// "recurrence" (the recurrence's stored JSON form). Its calendar entry stays behind; the
// import makes one anew.
//
// Dates in the manifest's one format. Reading is lenient like the manifest's optional keys:
// an object that lacks what is needed gives nothing, unknown keys are ignored.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane::ProjectArchive {

struct CarriedDraft {
    KBDraft draft;
    std::vector<KBDraftSection> sections;
    std::vector<KBDraftField> facts;
    //! The name of the template it was made from.
    std::optional<std::string> templateName;
};

std::string draftJSON(const CarriedDraft& draft);
//! New ids throughout, in the store `projectId`; nothing for an object that is no draft.
std::optional<CarriedDraft> draftFromJSON(const std::string& json, const std::string& projectId);

std::string deadlineJSON(const KBDeadline& deadline);
//! For the document `docId`, without a calendar entry; nothing for an object that is no deadline.
std::optional<KBDeadline> deadlineFromJSON(const std::string& json, const std::string& docId);

}  // namespace kelvane::ProjectArchive
