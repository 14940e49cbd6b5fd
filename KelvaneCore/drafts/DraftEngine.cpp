/*
 * Holds the rules for turning Markdown and model answers into draft data, and for judging whether
 * a model fits the work. sections() cuts a text at the lines that headingText() recognises;
 * templateStructure() reduces those sections to headings with a lead from firstSentence(), and
 * templateFromDocument() wraps the outcome in a template record. suitability() combines the
 * context window with the rating from writingFitness(). The functions share constants but no
 * changeable state, so they can be called in any order.
 */
#include "KelvaneCore/drafts/DraftEngine.h"

#include "KelvaneCore/drafts/DraftFacts.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

namespace kelvane {
namespace {

// A case-sensitive substring search; the needles are lower case, so callers lower the model id
// first.
template <std::size_t N>
bool containsAny(const std::string& text, const std::array<std::string_view, N>& needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

constexpr std::array<std::string_view, 2> writingBorderline = {"qwen2-vl-2b", "qwen3-vl-4b"};
constexpr std::array<std::string_view, 5> writingSuitable = {"qwen2.5-7b", "qwen2.5-vl-7b", "qwen3-vl-8b",
                                                             "gemma-4-e4b", "gemma-4-12b"};
// Reading is rated apart from writing: "gemma-4-e4b" is suitable for writing but borderline here.
constexpr std::array<std::string_view, 3> readingSuitable = {"gemma-4-12b", "qwen3-vl-8b", "qwen2.5-vl-7b"};
constexpr std::array<std::string_view, 3> readingBorderline = {"gemma-4-e4b", "qwen3-vl-4b", "qwen2-vl-2b"};

// Trims from both ends every code point of `set` (ASCII and UTF-8 sequences).
std::string trimmedOf(std::string_view text, std::initializer_list<std::string_view> set) {
    // Repeats until a pass removes nothing, since one mark can hide another: "**`Hi`**" loses its
    // stars in two passes and the backticks in a third. No piece may be empty, or the loop would
    // not end.
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (std::string_view piece : set) {
            if (text.starts_with(piece)) {
                text.remove_prefix(piece.size());
                changed = true;
            }
            if (!text.empty() && text.ends_with(piece)) {
                text.remove_suffix(piece.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

constexpr std::string_view lowQuote = "\xE2\x80\x9E";   // „
constexpr std::string_view highQuote = "\xE2\x80\x9C";  // “

}  // namespace

std::optional<std::string> DraftEngine::Askback::question(std::string_view answer) {
    const std::string trimmed = trimmedOf(trimmedWhiteSpace(answer), {"`", "*", "_", " ", lowQuote, highQuote, "\""});
    auto matches = drafttext::findAllIgnoringCase(trimmed, marker);
    if (matches.empty()) return std::nullopt;
    const auto& match = matches.front();
    // The marker counts only near the start, with at most 7 characters before it; further in, the
    // answer is taken as ordinary text.
    if (drafttext::length(std::string_view(trimmed).substr(0, match.begin)) > 7) return std::nullopt;
    std::string rest =
        trimmedOf(trimmedWhiteSpace(std::string_view(trimmed).substr(match.end)), {"`", lowQuote, highQuote, "\""});
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::optional<std::string> DraftEngine::headingText(std::string_view line) {
    const std::string trimmed = drafttext::trimmedSpacesAndTabs(line);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed[0] == '#') {
        // A line of nothing but marks makes the search return npos; min() turns that into the
        // line's length, so "###" gives an empty heading and is rejected.
        const std::size_t afterMarks = std::min(trimmed.find_first_not_of('#'), trimmed.size());
        std::string heading = drafttext::trimmedSpacesAndTabs(std::string_view(trimmed).substr(afterMarks));
        if (heading.empty()) return std::nullopt;
        return heading;
    }
    // More than 4 characters means there is something between the stars, and it keeps the size - 4
    // below from wrapping around for "***".
    if (trimmed.starts_with("**") && trimmed.ends_with("**") && drafttext::length(trimmed) > 4) {
        std::string_view inner = std::string_view(trimmed).substr(2, trimmed.size() - 4);
        // Rejects lines such as "**a** and **b**", which begin and end in bold but are not bold as
        // a whole.
        if (inner.find("**") != std::string_view::npos) return std::nullopt;
        return drafttext::trimmedSpacesAndTabs(inner);
    }
    return std::nullopt;
}

std::vector<KBDraftSection> DraftEngine::sections(std::string_view markdown, const std::string& draftId,
                                                  const std::vector<std::string>& sourceIds, DraftOrigin origin) {
    std::vector<KBDraftSection> out;
    std::string heading;
    std::vector<std::string> body;
    const Date now = std::chrono::system_clock::now();
    // Emits the section gathered so far. A heading without text and text without a heading are
    // both kept; if both are missing, nothing is added. The running number is the current length
    // of the list, so it has no gaps.
    auto close = [&] {
        std::string text = trimmedWhiteSpace(drafttext::joined(body, "\n"));
        if (!text.empty() || !heading.empty())
            out.push_back({KnowledgeBaseStore::makeUUID(), draftId, static_cast<std::int64_t>(out.size()), heading,
                           text, sourceIds, origin, DraftSectionState::fertig, text, now});
        body.clear();
    };
    if (trimmedWhiteSpace(markdown).empty()) return out;
    for (std::string_view line : drafttext::linesAtEveryBreak(markdown)) {
        if (auto next = headingText(line)) {
            // Has to run before the heading is replaced, because the collected body belongs to the
            // old one. "Intro", "## A", "x" gives a section "Intro" without heading and a section
            // "A" with "x".
            close();
            heading = std::move(*next);
        } else {
            body.emplace_back(line);
        }
    }
    // The last section has no following heading to trigger it.
    close();
    return out;
}

std::optional<std::string> DraftEngine::firstSentence(std::string_view text, std::int64_t maxLength) {
    const std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    // The stop characters are ASCII, so the cut can't fall inside a UTF-8 sequence, and the mark
    // itself stays in the sentence.
    const std::size_t stop = trimmed.find_first_of(".!?\n");
    std::string sentence =
        trimmedWhiteSpace(std::string_view(trimmed).substr(0, stop == std::string::npos ? trimmed.size() : stop + 1));
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(maxLength, 0));
    auto chars = drafttext::characters(sentence);
    // Counts characters, not bytes; the pointer difference turns the character position into a
    // byte offset. The ellipsis comes on top of the limit: "Hello world" with a limit of 5 gives
    // "Hello…".
    if (chars.size() > limit) {
        std::string cut = limit == 0
                              ? std::string()
                              : sentence.substr(0, static_cast<std::size_t>(chars[limit].data() - sentence.data()));
        sentence = drafttext::trimmedSpacesAndTabs(cut) + "\xE2\x80\xA6";
    }
    if (sentence.empty()) return std::nullopt;
    return sentence;
}

std::string DraftEngine::templateStructure(std::string_view document, std::int64_t maxSections,
                                           std::int64_t maxLeadLength) {
    // The id is a mere filler, as only heading and text of these sections are used and the records
    // are then dropped.
    auto all = sections(document, "vorlage", {}, DraftOrigin::erzeugt);
    // The limit applies before sections without a heading are skipped, so an introduction above
    // the first heading uses up one of the places.
    const std::size_t count = std::min(all.size(), static_cast<std::size_t>(std::max<std::int64_t>(maxSections, 0)));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string heading = trimmedWhiteSpace(all[i].heading);
        if (heading.empty()) continue;
        lines.push_back("## " + heading);
        if (auto lead = firstSentence(all[i].text, maxLeadLength)) lines.push_back(std::move(*lead));
    }
    return drafttext::joined(lines, "\n");
}

KBDocTemplate DraftEngine::templateFromDocument(std::string_view document, const std::string& filename,
                                                const std::string& projectId, const std::optional<std::string>& name) {
    std::vector<KBTemplateField> fields;
    for (auto& placeholder : DraftFacts::placeholders(std::string(document)))
        fields.push_back(KBTemplateField::named(std::move(placeholder)));
    // A given name wins even when it is empty; otherwise the file name loses its last extension,
    // so "report.v2.md" becomes "report.v2".
    const std::string templateName = name ? *name : std::filesystem::path(filename).replace_extension().string();
    const Date now = std::chrono::system_clock::now();
    return {KnowledgeBaseStore::makeUUID(),
            projectId,
            templateName,
            "",
            templateStructure(document, 20, 180),
            DraftTone::sachlich,
            false,
            std::move(fields),
            {},
            0,
            now,
            now};
}

std::string DraftEngine::filled(std::string_view text, const std::vector<KBDraftField>& fields) {
    std::string out(text);
    for (const KBDraftField& field : fields) {
        // Suggested and blank values leave their placeholder standing, so it stays visible that
        // something is still to be filled in.
        if (field.suggested) continue;
        const std::string value = trimmedWhiteSpace(field.value);
        if (value.empty()) continue;
        // Fields are applied one after the other to the growing result, so a placeholder inside an
        // inserted value can be replaced by a later field.
        out = drafttext::replacingIgnoringCase(out, "{{" + field.name + "}}", value);
    }
    return out;
}

DraftEngine::ModelSuitability DraftEngine::suitability(CoreLLMProvider provider,
                                                       const std::optional<std::string>& localModelId,
                                                       std::optional<std::int64_t> contextWindow) {
    using K = ModelSuitability::Kind;
    const bool local = provider == CoreLLMProvider::localMLX;
    const WritingFitness fitness = writingFitness(localModelId);
    // The first match wins, so both blocking reasons come before the warnings. A missing window
    // size doesn't block; it leads to "contextUnknown" below unless the local model is too small.
    if (contextWindow && *contextWindow < minimumContextWindow) return {K::blocked, "contextTooSmall", contextWindow};
    if (local && fitness == WritingFitness::tooSmall) return {K::blocked, "modelTooSmall", contextWindow};
    if (!contextWindow) return {K::warning, "contextUnknown", std::nullopt};
    if (*contextWindow < comfortableContextWindow) return {K::warning, "contextTight", contextWindow};
    if (local && fitness == WritingFitness::borderline) return {K::warning, "modelBorderline", contextWindow};
    if (local && fitness == WritingFitness::unknown) return {K::warning, "modelUnknown", contextWindow};
    return ModelSuitability::ok();
}

std::int64_t DraftEngine::excerptBudget(std::int64_t contextWindow) {
    // The comparison keeps the result from going negative: a window of 8192 leaves 5068, one of
    // 3124 or less leaves 0.
    return contextWindow < 3124 ? 0 : contextWindow - 3124;
}

std::optional<std::string> DraftEngine::stringValue(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Booleans become "1" or "0", not "true" or "false"; null, arrays and objects fall through to
    // no value at the end.
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) {
        // nlohmann writes the shortest form that reads back; drop a bare ".0" of whole numbers.
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        std::string text = value.dump();
        // 3.0 is written as "3", while 2.5 stays "2.5".
        if (text.ends_with(".0")) text.resize(text.size() - 2);
        return text;
    }
    return std::nullopt;
}

DraftEngine::WritingFitness DraftEngine::writingFitness(const std::optional<std::string>& localModelId) {
    // The ids are hub repository names (ASCII); the order of the tests matters.
    std::string id = textFolding::asciiLowercased(localModelId.value_or(""));
    // No id, or an empty one, is unknown rather than too small, so suitability() warns instead of
    // blocking.
    if (id.empty()) return WritingFitness::unknown;
    if (id.find("gemma-3-1b") != std::string::npos) return WritingFitness::tooSmall;
    if (containsAny(id, writingBorderline)) return WritingFitness::borderline;
    if (containsAny(id, writingSuitable)) return WritingFitness::suitable;
    return WritingFitness::unknown;
}

DraftEngine::ReadingFitness DraftEngine::readingFitness(const std::optional<std::string>& localModelId,
                                                        bool seesImages) {
    // Decided before the id is looked at, so even a listed model counts as text only when it gets
    // no images.
    if (!seesImages) return ReadingFitness::textOnly;
    std::string id = textFolding::asciiLowercased(localModelId.value_or(""));
    if (id.empty()) return ReadingFitness::unknown;
    if (containsAny(id, readingSuitable)) return ReadingFitness::suitable;
    if (containsAny(id, readingBorderline)) return ReadingFitness::borderline;
    return ReadingFitness::unknown;
}

}  // namespace kelvane
