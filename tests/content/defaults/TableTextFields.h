// The text fields of a prompt table in field order, and small text counts, shared by the
// content tests.
#pragma once

#include "content/defaults/LocalizedDefaultsTable.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::testing {

using Fields = std::vector<std::pair<std::string_view, const std::string*>>;

// Every text field of a table, in field order (the 48 besides defaultTagRules).
inline Fields textFields(const LocalizedDefaultsTable& t) {
// Builds the name and the address from the same token, so a field's label in a failure message
// can't drift from the string it points to. It relies on the parameter being called t, and the
// #undef below keeps the short macro name out of every file that includes this header.
#define F(name) \
    { #name, &t.name }
    // The pointers borrow from t, so the table must outlive the returned list. The order matters
    // too: tests walk two tables side by side and compare entry i with entry i.
    return {F(mainPrompt),
            F(extractionInvoice),
            F(extractionBankStatement),
            F(extractionEnrollment),
            F(extractionGeneric),
            F(analysisSystemMessage),
            F(draftRewriteSystem),
            F(draftRewriteStrictSuffix),
            F(draftRewriteUser),
            F(draftFactsSystem),
            F(draftFactsUser),
            F(imageNamingSystemMessage),
            F(imageNamingInstruction),
            F(extractionSystemMessage),
            F(documentTextFallbackLabel),
            F(barcodeSectionIntro),
            F(barcodePageLabel),
            F(chatSystemMessage),
            F(draftWritingSystem),
            F(chatContextIntro),
            F(chatAnnotationLabel),
            F(chatHistoryIntro),
            F(chatQuestionIntro),
            F(chatAnswerInstruction),
            F(chatImageDescribeSystemMessage),
            F(chatImageDescribeInstruction),
            F(chatImageContextIntro),
            F(chatImageRecognizedTextLabel),
            F(chatAttachmentIntro),
            F(chatAttachmentSystemNote),
            F(chatSupportSystemMessage),
            F(chatSupportSchemaSystemMessage),
            F(chatSupportAnotherDraft),
            F(chatSupportMessageIntro),
            F(chatBusinessContextIntro),
            F(chatNoInfoAnswer),
            F(chatNoSourceListInstruction),
            F(chatTemplateBriefWithSources),
            F(chatTemplateBriefNoSources),
            F(chatTemplateDetailedWithSources),
            F(chatTemplateDetailedNoSources),
            F(chatRewriteSystemMessage),
            F(chatClarifyInstruction),
            F(feldsatzPromptIntro),
            F(feldsatzPromptFields),
            F(feldsatzPromptShape),
            F(feldsatzPromptRules),
            F(feldsatzVorschlagPrompt)};
#undef F
}

// Counts matches that don't overlap, byte by byte. The part must not be empty, because the search
// moves on by its length.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // Each search starts behind the last match: "aa" in "aaaa" is found at 0 and at 2, and the
    // search from 4 finds nothing, so the count is 2.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace kelvane::testing
