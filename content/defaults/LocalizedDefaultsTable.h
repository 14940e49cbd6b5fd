// The built-in texts that the system hands to a language model, and the labels that frame
// the parts of a prompt, for one content language. One table per language; callers take
// a copy through LocalizedContent::table and use the fields they need.
//
// Slots: names in double braces ("{{DOKUMENTTEXT}}", "{{FIELDS}}" …) are replaced as plain
// text (PromptText); printf-style slots ("%@", "%1$d" …) are filled with PositionalFormat.
#pragma once

#include "content/defaults/TagRule.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! Where a prompt takes the document text.
inline constexpr std::string_view documentTextPlaceholderToken = "{{DOKUMENTTEXT}}";

//! The English texts that the fields with a default carry when a table leaves them out.
namespace englishDefaults {
extern const std::string_view draftRewriteStrictSuffix;
extern const std::string_view chatSystemMessage;
extern const std::string_view draftWritingSystem;
extern const std::string_view chatContextIntro;
extern const std::string_view chatAnnotationLabel;
extern const std::string_view chatHistoryIntro;
extern const std::string_view chatQuestionIntro;
extern const std::string_view chatAnswerInstruction;
extern const std::string_view chatImageDescribeSystemMessage;
extern const std::string_view chatImageDescribeInstruction;
extern const std::string_view chatImageContextIntro;
extern const std::string_view chatImageRecognizedTextLabel;
extern const std::string_view chatAttachmentIntro;
extern const std::string_view chatAttachmentSystemNote;
extern const std::string_view chatSupportSystemMessage;
extern const std::string_view chatSupportSchemaSystemMessage;
extern const std::string_view chatSupportAnotherDraft;
extern const std::string_view chatSupportMessageIntro;
extern const std::string_view chatBusinessContextIntro;
extern const std::string_view chatNoInfoAnswer;
extern const std::string_view chatNoSourceListInstruction;
extern const std::string_view chatTemplateBriefWithSources;
extern const std::string_view chatTemplateBriefNoSources;
extern const std::string_view chatTemplateDetailedWithSources;
extern const std::string_view chatTemplateDetailedNoSources;
extern const std::string_view chatRewriteSystemMessage;
extern const std::string_view chatClarifyInstruction;
extern const std::string_view feldsatzPromptIntro;
extern const std::string_view feldsatzPromptFields;
extern const std::string_view feldsatzPromptShape;
extern const std::string_view feldsatzPromptRules;
extern const std::string_view feldsatzVorschlagPrompt;
}  // namespace englishDefaults

struct LocalizedDefaultsTable {
    // 1–18 except 9: every table supplies them.
    std::string mainPrompt;                //!< "{{DOKUMENTTEXT}}"; JSON "date", "type", "details"
    std::vector<TagRule> defaultTagRules;  //!< the 12 built-in document types
    std::string extractionInvoice;         //!< "{{DOKUMENTTEXT}}"
    std::string extractionBankStatement;   //!< "{{DOKUMENTTEXT}}"
    std::string extractionEnrollment;      //!< "{{DOKUMENTTEXT}}"
    std::string extractionGeneric;         //!< "{{DOKUMENTTEXT}}"
    std::string analysisSystemMessage;
    std::string draftRewriteSystem;
    std::string draftRewriteStrictSuffix{englishDefaults::draftRewriteStrictSuffix};
    std::string draftRewriteUser;  //!< "{{HEADING}}", "{{FACTS}}", "{{BEFORE}}", "{{SELECTION}}", "{{AFTER}}",
                                   //!< "{{INSTRUCTION}}"
    std::string draftFactsSystem;
    std::string draftFactsUser;  //!< "{{FIELDS}}", "{{EXCERPTS}}"
    std::string imageNamingSystemMessage;
    std::string imageNamingInstruction;  //!< JSON {"filename": "..."}
    std::string extractionSystemMessage;
    std::string documentTextFallbackLabel;
    std::string barcodeSectionIntro;
    std::string barcodePageLabel;
    // 19–49: English unless the table supplies its own.
    std::string chatSystemMessage{englishDefaults::chatSystemMessage};
    std::string draftWritingSystem{englishDefaults::draftWritingSystem};  //!< ask-back marker "RUECKFRAGE: "
    std::string chatContextIntro{englishDefaults::chatContextIntro};
    std::string chatAnnotationLabel{englishDefaults::chatAnnotationLabel};
    std::string chatHistoryIntro{englishDefaults::chatHistoryIntro};
    std::string chatQuestionIntro{englishDefaults::chatQuestionIntro};
    std::string chatAnswerInstruction{englishDefaults::chatAnswerInstruction};
    std::string chatImageDescribeSystemMessage{englishDefaults::chatImageDescribeSystemMessage};
    std::string chatImageDescribeInstruction{englishDefaults::chatImageDescribeInstruction};
    std::string chatImageContextIntro{englishDefaults::chatImageContextIntro};
    std::string chatImageRecognizedTextLabel{englishDefaults::chatImageRecognizedTextLabel};
    std::string chatAttachmentIntro{englishDefaults::chatAttachmentIntro};  //!< "%@" = attachment name
    std::string chatAttachmentSystemNote{englishDefaults::chatAttachmentSystemNote};
    std::string chatSupportSystemMessage{englishDefaults::chatSupportSystemMessage};              //!< "%1$d" twice
    std::string chatSupportSchemaSystemMessage{englishDefaults::chatSupportSchemaSystemMessage};  //!< "%@" = schema
    std::string chatSupportAnotherDraft{englishDefaults::chatSupportAnotherDraft};  //!< "%@" = drafts so far
    std::string chatSupportMessageIntro{englishDefaults::chatSupportMessageIntro};
    std::string chatBusinessContextIntro{englishDefaults::chatBusinessContextIntro};
    std::string chatNoInfoAnswer{englishDefaults::chatNoInfoAnswer};
    std::string chatNoSourceListInstruction{englishDefaults::chatNoSourceListInstruction};
    std::string chatTemplateBriefWithSources{englishDefaults::chatTemplateBriefWithSources};
    std::string chatTemplateBriefNoSources{englishDefaults::chatTemplateBriefNoSources};
    std::string chatTemplateDetailedWithSources{englishDefaults::chatTemplateDetailedWithSources};
    std::string chatTemplateDetailedNoSources{englishDefaults::chatTemplateDetailedNoSources};
    std::string chatRewriteSystemMessage{englishDefaults::chatRewriteSystemMessage};
    std::string chatClarifyInstruction{englishDefaults::chatClarifyInstruction};
    std::string feldsatzPromptIntro{englishDefaults::feldsatzPromptIntro};  //!< "%@" = topic
    std::string feldsatzPromptFields{englishDefaults::feldsatzPromptFields};
    std::string feldsatzPromptShape{englishDefaults::feldsatzPromptShape};
    std::string feldsatzPromptRules{englishDefaults::feldsatzPromptRules};
    //! "%1$@" topic, "%2$d" sample count, "%3$@" language name, "%4$@" excerpts
    std::string feldsatzVorschlagPrompt{englishDefaults::feldsatzVorschlagPrompt};

    //! The built-in tables, built once on first use; read-only.
    static const LocalizedDefaultsTable& en();
    static const LocalizedDefaultsTable& de();
};

}  // namespace kelvane
