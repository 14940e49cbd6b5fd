/*
 * Covers the rules around writing a draft with a language model: judging a model by its id, its
 * context window and its image support, and recognising when an answer is really a question back.
 * It also covers turning Markdown into sections, outlines and templates, and filling placeholders
 * with facts. The checks are mostly tables of input and expected result. In several of them the
 * order of the rules decides, since an input can meet more than one.
 */
#include "KelvaneCore/drafts/DraftEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace kelvane {
namespace {

using W = DraftEngine::WritingFitness;
using R = DraftEngine::ReadingFitness;

TEST(DraftEngineFitness, WritingFitnessByIdInOrder) {
    struct Case {
        std::optional<std::string> id;
        W expected;
    };
    // Names are found anywhere in the id and regardless of case. An id that matches no known
    // pattern is unknown rather than unsuitable, even when its name suggests a large model, as in
    // the last row.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, W::unknown},
             {"", W::unknown},
             {"ggml-org/Gemma-3-1B-it-GGUF", W::tooSmall},
             {"Qwen/Qwen3-VL-4B-Instruct-GGUF", W::borderline},
             {"x/qwen2-vl-2b", W::borderline},
             {"Qwen/Qwen2.5-7B-Instruct-GGUF", W::suitable},
             {"Qwen/Qwen3-VL-8B-Instruct-GGUF", W::suitable},
             {"ggml-org/gemma-4-E4B-it-GGUF", W::suitable},
             {"ggml-org/gemma-4-12B-it-GGUF", W::suitable},
             // The too-small test runs first, even when a suitable name is also in the id.
             {"gemma-3-1b-and-qwen2.5-7b", W::tooSmall},
             {"meta-llama/llama-3.3-70b-instruct", W::unknown},
         })
        EXPECT_EQ(DraftEngine::writingFitness(c.id), c.expected) << c.id.value_or("<none>");
}

TEST(DraftEngineFitness, ReadingFitnessNeedsImagesThenGoesById) {
    // Missing image support settles the result before the id is looked at, even for a model that
    // would otherwise be suitable.
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-8B-Instruct-GGUF", false), R::textOnly);
    EXPECT_EQ(DraftEngine::readingFitness(std::nullopt, false), R::textOnly);
    EXPECT_EQ(DraftEngine::readingFitness(std::nullopt, true), R::unknown);
    EXPECT_EQ(DraftEngine::readingFitness("", true), R::unknown);
    EXPECT_EQ(DraftEngine::readingFitness("ggml-org/GEMMA-4-12B-it-GGUF", true), R::suitable);
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-8B-Instruct-GGUF", true), R::suitable);
    EXPECT_EQ(DraftEngine::readingFitness("x/qwen2.5-vl-7b", true), R::suitable);
    // Reading is judged more strictly than writing: this id is suitable for writing but borderline
    // here.
    EXPECT_EQ(DraftEngine::readingFitness("ggml-org/gemma-4-E4B-it-GGUF", true), R::borderline);
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-4B-Instruct-GGUF", true), R::borderline);
    EXPECT_EQ(DraftEngine::readingFitness("x/qwen2-vl-2b", true), R::borderline);
    // The same id is suitable for writing. For reading it matches no known pattern, although image
    // support is reported.
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen2.5-7B-Instruct-GGUF", true), R::unknown);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST(DraftEngineAskback, QuestionFromTheAnswer) {
    struct Case {
        std::string answer;
        std::optional<std::string> expected;
    };
    // The marker is found regardless of case, and straight and typographic quotes around the
    // question are removed. When nothing but quotes or white space follows the marker, there is no
    // question. Text before the marker is not always accepted: "Frage: " passes while "Eine Frage
    // " does not.
    for (const auto& c : std::vector<Case>{
             {"RUECKFRAGE: Who is the recipient?", "Who is the recipient?"},
             {"  rueckfrage:  Which date? \n", "Which date?"},
             {"**RUECKFRAGE: \xE2\x80\x9EWhich amount?\xE2\x80\x9C**", "Which amount?"},
             // Only the ends of the whole answer lose their emphasis marks.
             {"**RUECKFRAGE:** Which?", "** Which?"},
             {"\"RUECKFRAGE: \"Which one?\"\"", "Which one?"},
             {"Frage: RUECKFRAGE: x", "x"},
             {"Eine Frage RUECKFRAGE: x", std::nullopt},
             {"RUECKFRAGE:", std::nullopt},
             {"RUECKFRAGE:  \xE2\x80\x9C\xE2\x80\x9C ", std::nullopt},
             {"Dear Sir, the invoice follows.", std::nullopt},
         })
        EXPECT_EQ(DraftEngine::Askback::question(c.answer), c.expected) << c.answer;
}

TEST(DraftEngineStructure, HeadingText) {
    struct Case {
        std::string line;
        std::optional<std::string> expected;
    };
    // No space is needed after the hash marks. A bold line counts as a heading when a single pair
    // of marks encloses the whole line, so "**A** and **B**" is ordinary text. Marks with nothing
    // between or after them give no heading.
    for (const auto& c : std::vector<Case>{
             {"#word", "word"},
             {"  ### Three  ", "Three"},
             {"###", std::nullopt},
             {"**A**", "A"},
             {"** A **", "A"},
             {"**A** and **B**", std::nullopt},
             {"****", std::nullopt},
             {"plain", std::nullopt},
             {"   ", std::nullopt},
         })
        EXPECT_EQ(DraftEngine::headingText(c.line), c.expected) << c.line;
}

TEST(DraftEngineStructure, SectionsFromMarkdown) {
    // Text before the first heading forms a section with an empty heading, and a heading without
    // text still gives a section. The heading level is not kept, so # and ## are treated alike.
    auto sections = DraftEngine::sections("First line\n# A\n## B\nLast line", "d", {"s1"}, DraftOrigin::vorlage);
    ASSERT_EQ(sections.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", "First line"}, {"A", ""}, {"B", "Last line"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sections[i].heading, expected[i].first);
        EXPECT_EQ(sections[i].text, expected[i].second);
        EXPECT_EQ(sections[i].order, static_cast<std::int64_t>(i));
        // A new section starts with its text recorded as the last generated one too.
        EXPECT_EQ(sections[i].lastGenerated, expected[i].second);
        EXPECT_EQ(sections[i].draftId, "d");
        EXPECT_EQ(sections[i].sourceIds, std::vector<std::string>{"s1"});
        EXPECT_EQ(sections[i].origin, DraftOrigin::vorlage);
        EXPECT_EQ(sections[i].state, DraftSectionState::fertig);
    }
    EXPECT_TRUE(DraftEngine::sections(" \n\t\n", "d", {}, DraftOrigin::erzeugt).empty());
    // Blank lines at the edges of a body are removed, while those between paragraphs stay.
    auto body = DraftEngine::sections("## H\n\none\n\ntwo\n\n", "d", {}, DraftOrigin::erzeugt);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].text, "one\n\ntwo");
    // Line endings are normalised to a plain line feed, so no carriage return ends up in the
    // section text.
    auto windows = DraftEngine::sections("## H\r\none\r\ntwo\r\n", "d", {}, DraftOrigin::erzeugt);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].text, "one\ntwo");
}

TEST(DraftEngineStructure, FirstSentenceAndOutline) {
    EXPECT_EQ(DraftEngine::firstSentence("  One. Two.", 180), "One.");
    EXPECT_EQ(DraftEngine::firstSentence("Why? Because", 180), "Why?");
    EXPECT_EQ(DraftEngine::firstSentence("line one\nline two", 180), "line one");
    EXPECT_EQ(DraftEngine::firstSentence("no end", 180), "no end");
    EXPECT_EQ(DraftEngine::firstSentence(" \n ", 180), std::nullopt);
    // The sentence is longer than the limit of 180. The cut leaves 179 letters and a space, and
    // the space is dropped before the ellipsis is added.
    std::string lead = std::string(179, 'a') + " " + std::string(120, 'b') + ".";
    EXPECT_EQ(DraftEngine::firstSentence(lead, 180), std::string(179, 'a') + "\xE2\x80\xA6");
    // The ellipsis comes on top of the limit: 180 letters are kept and then the mark follows.
    EXPECT_EQ(DraftEngine::firstSentence(std::string(300, 'x'), 180), std::string(180, 'x') + "\xE2\x80\xA6");

    // Gives 21 sections: the introduction and the headings H1 to H20.
    std::string document = "Intro without heading.\n";
    for (int i = 1; i < 20; ++i) document += "## H" + std::to_string(i) + "\nLead " + std::to_string(i) + ". More.\n";
    document += "## H20\nLast.\n";
    std::string outline = DraftEngine::templateStructure(document, 20, 180);
    EXPECT_TRUE(outline.starts_with("## H1\nLead 1.\n## H2\nLead 2."));
    // The introduction uses one of the 20 places but is not written out because it has no heading.
    // That leaves H1 to H19 with two hash marks each, and H20 is cut off.
    EXPECT_EQ(std::count(outline.begin(), outline.end(), '#'), 2 * 19);
    EXPECT_EQ(outline.find("H20"), std::string::npos);
    EXPECT_EQ(DraftEngine::templateStructure("## A\n## B\ntext", 5, 180), "## A\n## B\ntext");
}

TEST(DraftEngineStructure, TemplateFromDocument) {
    auto made = DraftEngine::templateFromDocument("# Offer\nDear {{Name}}, on {{Date}}. {{name}}", "Offer.v2.docx", "p",
                                                  std::nullopt);
    // Just the last extension is removed, so the dot within the name stays.
    EXPECT_EQ(made.name, "Offer.v2");
    EXPECT_EQ(made.kind, "");
    EXPECT_EQ(made.projectId, "p");
    // The heading is written with two hash marks whatever its level was. The second {{name}} is
    // missing because the outline takes just the first sentence of the body.
    EXPECT_EQ(made.structure, "## Offer\nDear {{Name}}, on {{Date}}.");
    // Placeholders that differ in case count as one field, under the spelling that came first.
    EXPECT_EQ(made.fields,
              (std::vector<KBTemplateField>{KBTemplateField::named("Name"), KBTemplateField::named("Date")}));
    EXPECT_TRUE(made.checklist.empty());
    // An empty name that was passed in is kept. The file name is used when no name is given at
    // all.
    EXPECT_EQ(DraftEngine::templateFromDocument("x", "a.txt", "p", std::string()).name, "");
}

TEST(DraftEngineStructure, FilledReplacesConfirmedFactsOnly) {
    // Fact 2 is still flagged as a suggestion and fact 3 is blank, so their placeholders stay
    // visible in the text. Fact 4 contains characters that a regular expression replacement would
    // treat as group references; they must arrive unchanged.
    std::vector<KBDraftField> fields = {
        {"1", "d", 0, "Name", " Anna ", KBFieldType::string, false, {}, {}},
        {"2", "d", 1, "Date", "tomorrow", KBFieldType::date, true, {}, {}},
        {"3", "d", 2, "City", "  ", KBFieldType::string, false, {}, {}},
        {"4", "d", 3, "Price", "$1\\0", KBFieldType::currency, false, {}, {}},
    };
    // Letter case doesn't matter for the match and the value is trimmed, but a placeholder with
    // spaces inside the braces is not recognised.
    EXPECT_EQ(DraftEngine::filled("{{Name}}, {{NAME}}, {{Date}}, {{City}}, {{price}}, {{ Name }}", fields),
              "Anna, Anna, {{Date}}, {{City}}, $1\\0, {{ Name }}");
}

TEST(DraftEngineSuitability, TheSevenSteps) {
    using K = DraftEngine::ModelSuitability::Kind;
    using S = DraftEngine::ModelSuitability;
    struct Case {
        CoreLLMProvider provider;
        std::optional<std::string> id;
        std::optional<std::int64_t> window;
        S expected;
    };
    // A window that is too small comes first, then a local model that is too small, even when the
    // window is unknown. A tight window wins over a borderline model: 10000 gives contextTight for
    // the same id that gives modelBorderline at 32768. For the openai and ollama rows the model
    // size has no effect, so gemma-3-1b is merely warned about its 8192 window there. The lower
    // edge lies between 8191, which is blocked, and 8192.
    for (const auto& c : std::vector<Case>{
             {CoreLLMProvider::openai, std::nullopt, 16384, S::ok()},
             {CoreLLMProvider::openai, std::nullopt, 8191, {K::blocked, "contextTooSmall", 8191}},
             {CoreLLMProvider::openai, std::nullopt, std::nullopt, {K::warning, "contextUnknown", std::nullopt}},
             {CoreLLMProvider::ollama, "gemma-3-1b", 8192, {K::warning, "contextTight", 8192}},
             {CoreLLMProvider::localMLX, "x/gemma-3-1b-it", std::nullopt, {K::blocked, "modelTooSmall", std::nullopt}},
             {CoreLLMProvider::localMLX, "x/gemma-3-1b-it", 4000, {K::blocked, "contextTooSmall", 4000}},
             {CoreLLMProvider::localMLX, "x/gemma-3-1b-it", 32768, {K::blocked, "modelTooSmall", 32768}},
             {CoreLLMProvider::localMLX, "x/qwen3-vl-4b", 32768, {K::warning, "modelBorderline", 32768}},
             {CoreLLMProvider::localMLX, "x/other", 32768, {K::warning, "modelUnknown", 32768}},
             {CoreLLMProvider::localMLX, "x/qwen3-vl-4b", 10000, {K::warning, "contextTight", 10000}},
             {CoreLLMProvider::localMLX, "x/Qwen2.5-7B", 32768, S::ok()},
         }) {
        auto verdict = DraftEngine::suitability(c.provider, c.id, c.window);
        EXPECT_EQ(verdict, c.expected) << c.id.value_or("<none>") << " " << c.window.value_or(-1);
        // A warning still permits writing; blocked is the one kind that doesn't.
        EXPECT_EQ(verdict.allowsWriting(), c.expected.kind != K::blocked);
    }
}

TEST(DraftEngineStructure, ExcerptBudgetAndStringValue) {
    // The budget stops at 0 instead of going negative when the window is too small for anything
    // beside the excerpts.
    EXPECT_EQ(DraftEngine::excerptBudget(3000), 0);
    EXPECT_EQ(DraftEngine::excerptBudget(-5), 0);
    EXPECT_EQ(DraftEngine::excerptBudget(8192), 5068);
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json("text")), "text");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(42)), "42");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(-7)), "-7");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(3.5)), "3.5");
    // Numbers are written in their shortest form, without the digits of the binary approximation.
    // A whole number loses its fraction, so 42.0 becomes 42 below.
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(0.1)), "0.1");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json::parse("42.0")), "42");
    // Booleans become 1 and 0, not words. Null, arrays and objects have no text form and give no
    // value, which callers can tell apart from an empty string.
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(true)), "1");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(false)), "0");
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json(nullptr)), std::nullopt);
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json::array({1})), std::nullopt);
    EXPECT_EQ(DraftEngine::stringValue(nlohmann::json::object()), std::nullopt);
}

}  // namespace
}  // namespace kelvane
