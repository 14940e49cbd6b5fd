// The draft engine: stateless operations for writing documents with a language model.
// This half cuts Markdown into sections, derives templates from documents, fills
// placeholders, tells clarifying questions from text and judges the configured model.
// The fitness verdicts go by the model id alone, so the model pickers can label models
// that are not downloaded yet.
#pragma once

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "content/defaults/AppLanguage.h"
#include "KelvaneCore/store/KBDraftRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

struct DraftEngine {
    class DraftError : public Error {
    public:
        enum class Case { modelNotSuitable, emptySelection, emptyAnswer };
        static DraftError modelNotSuitable(std::string reason) {
            return DraftError(Case::modelNotSuitable, std::move(reason),
                              "The selected AI model cannot write documents.");
        }
        static DraftError emptySelection() { return DraftError(Case::emptySelection, "", "Select a passage first."); }
        static DraftError emptyAnswer() { return DraftError(Case::emptyAnswer, "", "The model returned nothing."); }
        Case kind() const { return case_; }
        //! The suitability reason code of modelNotSuitable; empty otherwise.
        const std::string& reason() const { return reason_; }
        bool operator==(const DraftError& other) const { return case_ == other.case_ && reason_ == other.reason_; }

    private:
        DraftError(Case c, std::string reason, std::string sentence)
            : Error(std::move(sentence)), case_(c), reason_(std::move(reason)) {}
        Case case_;
        std::string reason_;
    };

    enum class WritingFitness { tooSmall, borderline, suitable, unknown };
    enum class ReadingFitness { textOnly, borderline, suitable, unknown };

    struct Askback {
        static constexpr std::string_view marker = "RUECKFRAGE:";
        //! The model's clarifying question, or nothing when the answer is document text.
        static std::optional<std::string> question(std::string_view answer);
    };

    static constexpr std::int64_t minimumContextWindow = 8192;
    static constexpr std::int64_t comfortableContextWindow = 16384;
    static constexpr std::int64_t factHitsPerField = 3;
    static constexpr std::int64_t answerTokens = 1024;
    static constexpr std::int64_t rewriteContextChars = 500;

    struct ModelSuitability {
        enum class Kind { warning, blocked, ok };
        Kind kind = Kind::ok;
        //! "contextTooSmall", "modelTooSmall", "contextUnknown", "contextTight",
        //! "modelBorderline" or "modelUnknown"; empty for ok.
        std::string reason;
        std::optional<std::int64_t> tokens;
        bool allowsWriting() const { return kind != Kind::blocked; }
        static ModelSuitability ok() { return {}; }
        bool operator==(const ModelSuitability&) const = default;
    };

    static std::vector<KBDraftSection> sections(std::string_view markdown, const std::string& draftId,
                                                const std::vector<std::string>& sourceIds, DraftOrigin origin);
    //! "## heading" lines, each followed by its lead sentence when there is one.
    static std::string templateStructure(std::string_view document, std::int64_t maxSections,
                                         std::int64_t maxLeadLength);
    //! Outline and placeholders of a document; unnamed, it is named after the file.
    static KBDocTemplate templateFromDocument(std::string_view document, const std::string& filename,
                                              const std::string& projectId, const std::optional<std::string>& name);
    //! Placeholders of confirmed facts replaced by their values, in any letter case.
    static std::string filled(std::string_view text, const std::vector<KBDraftField>& fields);
    static ModelSuitability suitability(CoreLLMProvider provider, const std::optional<std::string>& localModelId,
                                        std::optional<std::int64_t> contextWindow);
    //! Case-insensitive substring tests on the id; nothing or "" is unknown. Pure.
    static WritingFitness writingFitness(const std::optional<std::string>& localModelId);
    //! A model that takes no images is textOnly whatever its id. Pure.
    static ReadingFitness readingFitness(const std::optional<std::string>& localModelId, bool seesImages);
    //! Tokens left for document excerpts, at least 0.
    static std::int64_t excerptBudget(std::int64_t contextWindow);
    static std::optional<std::string> headingText(std::string_view line);
    static std::optional<std::string> firstSentence(std::string_view text, std::int64_t maxLength);
    //! The replacement for a marked passage of the section, asked of the model through
    //! the chat hook; a much too long answer gets a second, stricter try. Blocking.
    static std::string rewrite(const KBDraftSection& section, std::string_view selection, std::string_view instruction,
                               std::string_view facts, const std::optional<CoreAnswerSettings>& settings,
                               const std::optional<std::string>& localModelId,
                               std::optional<std::int64_t> contextWindow, AppLanguage language);
    //! The answer without code fence, a short lead-in line or one pair of enclosing quotes.
    static std::string cleanedRewrite(std::string_view answer);
    //! Length of the longest suffix of `ende` that is a prefix of `anfang`, in characters.
    static std::int64_t ueberlapp(std::string_view ende, std::string_view anfang);
    //! The answer without context it repeated from before or after the passage.
    static std::string ohneUmgebung(std::string_view antwort, std::string_view davor, std::string_view danach,
                                    std::int64_t mindestUeberlapp);
    //! Whether the answer's length is plausible for a replacement of the passage.
    static bool wirktWieErsatz(std::string_view antwort, std::string_view markierung);
    struct FactSuggestion {
        std::string fieldId;
        std::string value;
        std::optional<std::string> sourceDocId;
        std::optional<std::string> sourceName;
        bool operator==(const FactSuggestion&) const = default;
    };
    //! A range of the editor's text in UTF-16 code units.
    struct TextRange {
        std::int64_t location = 0;
        std::int64_t length = 0;
        bool operator==(const TextRange&) const = default;
    };
    struct FactOccurrence {
        TextRange range;
        std::string sentence;
        TextRange sentenceRange;
        bool operator==(const FactOccurrence&) const = default;
    };

    //! Values for the empty facts from the store's excerpts, one model call; in field order.
    //! Blocking; `environment` reaches the store for the retrievals.
    static std::vector<FactSuggestion> suggestFacts(const std::vector<KBDraftField>& fields,
                                                    const std::string& projectId, const std::string& kind,
                                                    AppLanguage language, const RAGEngine::Environment& environment);
    //! Where the value stands as a whole word, in any letter case, with its sentence.
    static std::vector<FactOccurrence> occurrences(std::string_view value, std::string_view text);
    static TextRange sentenceRange(TextRange around, std::string_view text);
    //! Text unchanged, numbers in shortest decimal form, true "1" and false "0"; else nothing.
    static std::optional<std::string> stringValue(const nlohmann::json& value);
};

}  // namespace kelvane
