#include "Kelvane/chunkinspector/ChunkInspectorRules.h"

#include "KelvaneCore/services/TextUnits.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using namespace ChunkInspectorRules;

// A text of `count` characters in which no run repeats (rising numbers), so overlaps are exact.
std::string distinctText(std::size_t count, std::size_t salt) {
    std::string out;
    for (std::size_t i = salt * 100000; out.size() < count; ++i) out += std::to_string(i) + ";";
    return out.substr(0, count);
}

TEST(ChunkInspectorRules, CleanedTidiesLinesAndEnds) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\n\n\n\nb", "a\n\nb"},
        {"  a  \n \t \n\n b", "a  \n\n b"},
        {"a\r\nb", "a\n\nb"},
        {" \n\t\r\n \u2028\u00A0 ", ""},
        {"", ""},
        {"a\u2029b", "a\nb"},
        {"a\u0085\u0085\u0085b", "a\n\nb"},
        {"a\x0b"
         "b\x0c"
         "c",
         "a\nb\nc"},
        {"\u3000 text \u3000", "text"},
        {"x  \n  y", "x  \n  y"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleaned(c.in), c.out) << c.in;
}

TEST(ChunkInspectorRules, SharedBoundaryFindsTheLongestOverlap) {
    const std::string shared25 = distinctText(25, 1);
    const std::string shared20 = distinctText(20, 2);
    const std::string run1300 = distinctText(1300, 3);
    const struct {
        const char* name;
        std::string first;
        std::string second;
        std::size_t expected;
    } cases[] = {
        {"25 shared", distinctText(40, 4) + shared25, shared25 + distinctText(40, 5), 25},
        {"20 shared", distinctText(40, 4) + shared20, shared20 + distinctText(40, 5), 0},
        {"21 shared", distinctText(40, 4) + shared25.substr(4), shared25.substr(4) + distinctText(40, 5), 21},
        {"first under 21", "short text", "short text and more than twenty characters", 0},
        {"second under 21", distinctText(40, 6), "xyz", 0},
        {"1300 shared, no repeat", distinctText(10, 7) + run1300, run1300 + distinctText(10, 8), 0},
        {"nothing shared", distinctText(60, 9), distinctText(60, 10), 0},
        {"whole texts", shared25, shared25, 25},
    };
    for (const auto& c : cases) EXPECT_EQ(sharedBoundary(c.first, c.second), c.expected) << c.name;
}

TEST(ChunkInspectorRules, SharedBoundaryComparesCanonicalForms) {
    const std::string composed = "caf\u00E9 cr\u00E8me br\u00FBl\u00E9e for two";
    const std::string decomposed = "cafe\u0301 cre\u0300me bru\u0302le\u0301e for two";
    ASSERT_EQ(graphemeCount(composed), graphemeCount(decomposed));
    EXPECT_EQ(sharedBoundary("prefix " + composed, decomposed + " suffix"), graphemeCount(composed));
    EXPECT_EQ(graphemeCount(composed), 25u);
}

TEST(ChunkInspectorRules, SharedBoundaryIsRepeatedRunAtTheCap) {
    // A run that repeats itself matches at the cap even though the true overlap is longer.
    const std::string repeated(1500, 'x');
    EXPECT_EQ(sharedBoundary(repeated, repeated), 1200u);
}

TEST(ChunkInspectorRules, MarkedBytesCoverCharactersNotBytes) {
    const std::string text = "\u00E9a" + std::string("bcd") + "e\u0301";
    const auto marks = markedBytes(text, 2, 1);
    EXPECT_EQ(text.substr(0, marks.headEnd), "\u00E9a");
    EXPECT_EQ(text.substr(marks.tailStart), "e\u0301");
    const auto none = markedBytes(text, 0, 0);
    EXPECT_EQ(none.headEnd, 0u);
    EXPECT_EQ(none.tailStart, text.size());
    const auto all = markedBytes("abc", 10, 10);
    EXPECT_EQ(all.headEnd, 3u);
    EXPECT_EQ(all.tailStart, 0u);
}

TEST(ChunkInspectorRules, LabelsOfSectionsAndPriorities) {
    const struct {
        long long seq;
        const char* label;
    } sections[] = {{-1, "Additional knowledge"},
                    {-2, "Summary & attributes"},
                    {-3, "Annotations"},
                    {0, "1"},
                    {41, "42"},
                    {-4, "-4"},
                    {-17, "-17"}};
    for (const auto& c : sections) EXPECT_EQ(sectionLabel(c.seq), c.label) << c.seq;
    EXPECT_EQ(priorityLabel(KBSearchPriority::low), "low");
    EXPECT_EQ(priorityLabel(KBSearchPriority::normal), "normal");
    EXPECT_EQ(priorityLabel(KBSearchPriority::high), "high");
    EXPECT_EQ(priorityLabel(KBSearchPriority::veryHigh), "very high");
    EXPECT_EQ(factorText(1.5), "1.5");
    EXPECT_EQ(factorText(1.0), "1.0");
    EXPECT_EQ(factorText(1.25), "1.2");
}

TEST(ChunkInspectorRules, OrderPutsAnnotationsFirstThenAscendingSeq) {
    std::vector<KBChunkPreview> chunks;
    for (long long seq : {2, 0, -1, -3, 1, -2}) chunks.push_back({seq, std::nullopt, "t" + std::to_string(seq), {}});
    const auto sorted = ordered(chunks, "a.pdf");
    std::vector<long long> seqs;
    for (const auto& chunk : sorted) seqs.push_back(chunk.seq);
    EXPECT_EQ(seqs, (std::vector<long long>{-3, -2, -1, 0, 1, 2}));
}

TEST(ChunkInspectorRules, TotalCharactersCountsCleanedCharacters) {
    EXPECT_EQ(totalCharacters({}), 0u);
    EXPECT_EQ(totalCharacters({{0, std::nullopt, "  e\u0301\n\n\n\nx  ", {}}, {1, std::nullopt, "", {}}}), 4u);
}

TEST(ChunkInspectorRules, CardFactsOfBadgesPrioritiesAndShares) {
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    const std::string shared25 = distinctText(25, 11);
    std::vector<KBChunkPreview> chunks = {
        {-3, std::nullopt, "Notes of the reader\n\n\n\nthat are long enough " + shared25, std::nullopt},
        {0, 4, shared25 + " and then the first content section goes on", std::string("Intro > Scope")},
        {1, std::nullopt, "", std::string()},
    };
    auto annotations = cardFacts(chunks, 0, "a.pdf", settings);
    EXPECT_EQ(annotations.badge, "Annotations");
    EXPECT_TRUE(annotations.extraSection);
    EXPECT_EQ(annotations.priority, KBSearchPriority::high);
    EXPECT_TRUE(annotations.priorityStressed);
    EXPECT_EQ(factorText(annotations.factor), "1.5");
    EXPECT_EQ(annotations.span, (SharedSpan{0, 25}));
    EXPECT_EQ(annotations.cleanedText, "Notes of the reader\n\nthat are long enough " + shared25);

    auto first = cardFacts(chunks, 1, "a.pdf", settings);
    EXPECT_EQ(first.badge, "1");
    EXPECT_FALSE(first.extraSection);
    EXPECT_EQ(first.page, 4);
    EXPECT_EQ(first.headingPath, "Intro > Scope");
    EXPECT_EQ(first.priority, KBSearchPriority::normal);
    EXPECT_FALSE(first.priorityStressed);
    EXPECT_EQ(factorText(first.factor), "1.0");
    EXPECT_EQ(first.span, (SharedSpan{25, 0}));
    EXPECT_EQ(first.shared(), 25u);

    auto empty = cardFacts(chunks, 2, "a.pdf", settings);
    EXPECT_EQ(empty.characters, 0u);
    EXPECT_EQ(empty.shared(), 0u);
    EXPECT_FALSE(empty.headingPath);
    EXPECT_FALSE(empty.page);

    settings.set("kbPriorityFactor.normal", 1.3);
    EXPECT_EQ(factorText(cardFacts(chunks, 1, "a.pdf", settings).factor), "1.3");
    EXPECT_EQ(factorText(cardFacts(chunks, 2, "a.pdf", settings).factor), "1.3");
    EXPECT_EQ(factorText(cardFacts(chunks, 0, "a.pdf", settings).factor), "1.5");
}

TEST(ChunkInspectorRules, ShortSectionSharedWithBothNeighbours) {
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    const std::string middle = distinctText(30, 12);
    std::vector<KBChunkPreview> chunks = {{0, std::nullopt, distinctText(40, 13) + middle, {}},
                                          {1, std::nullopt, middle, {}},
                                          {2, std::nullopt, middle + distinctText(40, 14), {}}};
    const auto facts = cardFacts(chunks, 1, "a.pdf", settings);
    EXPECT_EQ(facts.span, (SharedSpan{30, 30}));
    EXPECT_EQ(facts.shared(), 60u);
    EXPECT_GT(facts.shared(), facts.characters);
    const auto marks = markedBytes(facts.cleanedText, facts.span.head, facts.span.tail);
    EXPECT_LT(marks.tailStart, marks.headEnd);
}

TEST(ChunkInspectorRules, ExtensionsAndMarkdown) {
    const struct {
        const char* filename;
        const char* ext;
        bool markdown;
    } cases[] = {
        {"A.MD", "md", true},
        {"b.Markdown", "markdown", true},
        {"c.mdx", "mdx", false},
        {"README", "", false},
        {"archive.tar.MP3", "mp3", false},
        {"trailing.", "", false},
        {"\u00C4.\u00C4", "\u00E4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowerExtension(c.filename), c.ext) << c.filename;
        EXPECT_EQ(isMarkdownExtension(lowerExtension(c.filename)), c.markdown) << c.filename;
    }
}

TEST(ChunkInspectorRules, OnlyWebAddressesAreOffered) {
    const struct {
        std::optional<std::string> url;
        bool offered;
    } cases[] = {
        {std::string("https://example.org/page"), true},
        {std::string("HTTP://Example.org"), true},
        {std::string("hTtPs://example.org/a?b=c"), true},
        {std::string("file:///etc/hosts"), false},
        {std::string("kelvane://document/x"), false},
        {std::string("mailto:someone@example.org"), false},
        {std::string("javascript:alert(1)"), false},
        {std::string("not a url"), false},
        {std::string("https://"), false},
        {std::string(""), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(webAddress(c.url).has_value(), c.offered) << c.url.value_or("(none)");
}

TEST(ChunkInspectorRules, ImageBlockTitlesAndDocuments) {
    EXPECT_EQ(imageBlockTitle("scan.png", "Receipt"), "Receipt  \u00B7  scan.png");
    EXPECT_EQ(imageBlockTitle("scan.png", ""), "scan.png");

    auto doc = [](std::string id, std::string project, std::string name) {
        KBDocument d;
        d.id = std::move(id);
        d.projectId = std::move(project);
        d.filename = std::move(name);
        return d;
    };
    const std::vector<KBDocument> documents = {doc("other", "p2", "scan.png"), doc("first", "p1", "scan.png"),
                                               doc("second", "p1", "scan.png"), doc("case", "p1", "Scan.png")};
    EXPECT_EQ(imageDocument(documents, "p1", "scan.png")->id, "first");
    EXPECT_EQ(imageDocument(documents, "p1", "Scan.png")->id, "case");
    EXPECT_FALSE(imageDocument(documents, "p3", "scan.png"));
    EXPECT_FALSE(imageDocument(documents, "p1", "SCAN.PNG"));
}

}  // namespace
}  // namespace kelvane
