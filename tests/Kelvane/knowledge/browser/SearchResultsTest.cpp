// The search's passes over documents, the groups of the result list and the highlighted
// excerpt, on records built directly.
#include "Kelvane/knowledge/browser/SearchResults.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

namespace kelvane::KBBrowser {
namespace {

// The store id is derived from the document's id, "a" giving "p-a", so a test can tell which store
// a hit must name. Without a chunk count the document has no sections, which the search by name
// requires.
KBDocument doc(const std::string& id, const std::string& filename, std::int64_t chunks = 0,
               KBSourceType type = KBSourceType::document) {
    KBDocument d;
    d.id = id;
    d.projectId = "p-" + id;
    d.filename = filename;
    d.chunkCount = chunks;
    d.sourceType = type;
    return d;
}

KBTag tag(const std::string& id, const std::string& name) {
    KBTag t;
    t.id = id;
    t.name = name;
    return t;
}

// The page stays unset by default, since a hit without a page is a case of its own for groupPages.
KBRetrievedChunk hit(std::int64_t id, const std::string& docId, std::optional<std::int64_t> page = std::nullopt,
                     KBSourceType type = KBSourceType::document, const std::string& text = {}) {
    KBRetrievedChunk h;
    h.chunkId = id;
    h.docId = docId;
    h.page = page;
    h.sourceType = type;
    h.text = text;
    return h;
}

// Reduces hits to their ids, so that one comparison checks both which hits came and in what order.
std::vector<std::int64_t> ids(const std::vector<KBRetrievedChunk>& hits) {
    std::vector<std::int64_t> out;
    for (const auto& h : hits) out.push_back(h.chunkId);
    return out;
}

// The first tag in the list whose folded name matches wins, even over a later one spelled exactly
// like the query: "Invoice" gives t1, not t3. One unknown name makes the whole result empty of a
// value, which differs from the empty set that no names at all give.
TEST(SearchResultsTest, TagNamesResolveIgnoringCaseAndDiacritics) {
    const std::vector<KBTag> tags{tag("t1", "invoice"), tag("t2", "Steuer"), tag("t3", "Invoice"),
                                  tag("t4", "Überweisung")};
    EXPECT_EQ(resolveTagNames({"Invoice"}, tags), (std::set<std::string>{"t1"}));
    EXPECT_EQ(resolveTagNames({"INVOICE", "steuer"}, tags), (std::set<std::string>{"t1", "t2"}));
    EXPECT_EQ(resolveTagNames({"uberweisung"}, tags), (std::set<std::string>{"t4"}));
    EXPECT_EQ(resolveTagNames({"invoice", "Nosuchtag"}, tags), std::nullopt);
    EXPECT_EQ(resolveTagNames({}, tags), (std::set<std::string>{}));
}

// Plain words ask for 60 excerpts. Any must, must-not, stem, phrase or tag term doubles that to
// 120, as filterExcerpts may drop hits for such terms afterwards.
TEST(SearchResultsTest, ExcerptsAskedForByKindOfTerm) {
    EXPECT_EQ(excerptsRequested(ParsedSearchQuery::parse("report")), 60);
    EXPECT_EQ(excerptsRequested(ParsedSearchQuery::parse("annual report 2023")), 60);
    for (const char* q : {"report -draft", "+report", "rep*", "\"a b\"", "report tag:x"})
        EXPECT_EQ(excerptsRequested(ParsedSearchQuery::parse(q)), 120) << q;
}

// These hits have no section of their own, so they get negative ids made from the document's index
// in the scope: -1000 minus the index for name hits, -1 minus the index for tag hits. Document e
// at index 4 is -1004 by name; d at index 3 is -4 by tag.
TEST(SearchResultsTest, PassesOverTheScopeDocuments) {
    // Each document but the first misses or varies one condition: b has sections, c lacks a word,
    // d is a Q&A pair, e differs in case and f in a diacritic.
    const std::vector<KBDocument> documents{
        doc("a", "Scan 2023.pdf"),      doc("b", "Scan 2023 notes.docx", 3),
        doc("c", "scan-2022.pdf"),      doc("d", "Q: scan 2023", 0, KBSourceType::qa),
        doc("e", "SCAN 2023 copy.pdf"), doc("f", "Scän 2023.pdf")};
    std::map<std::string, std::vector<KBTag>> tagsByDoc{{"a", {tag("t1", "x"), tag("t2", "y")}},
                                                        {"b", {tag("t1", "x")}},
                                                        {"d", {tag("t1", "x")}},
                                                        {"e", {tag("t2", "y")}}};
    std::map<std::string, KBDeadline> deadlines{{"a", KBDeadline{}}, {"d", KBDeadline{}}};
    SearchScope scope{documents, tagsByDoc, deadlines};

    // Name hits: documents without sections only, every word, case ignored, diacritics kept.
    EXPECT_EQ(ids(filenameOnlyResults("scan 2023", {}, {}, scope)), (std::vector<std::int64_t>{-1000, -1004}));
    // The query is trimmed, and with one word less c matches too.
    EXPECT_EQ(ids(filenameOnlyResults("  scan  ", {}, {}, scope)), (std::vector<std::int64_t>{-1000, -1002, -1004}));
    // A blank query finds nothing, although no word is left that could fail to match.
    EXPECT_TRUE(filenameOnlyResults("   ", {}, {}, scope).empty());
    // The third argument names documents to leave out.
    EXPECT_EQ(ids(filenameOnlyResults("scan 2023", {}, {"a"}, scope)), (std::vector<std::int64_t>{-1004}));
    EXPECT_EQ(ids(filenameOnlyResults("scan 2023", {"t2"}, {}, scope)), (std::vector<std::int64_t>{-1000, -1004}));
    // With several tags a document must carry all of them; only a has both.
    EXPECT_EQ(ids(filenameOnlyResults("scan 2023", {"t1", "t2"}, {}, scope)), (std::vector<std::int64_t>{-1000}));
    const auto named = filenameOnlyResults("scan 2023", {}, {}, scope);
    EXPECT_EQ(named[0].filename, "Scan 2023.pdf");
    // A name hit has no excerpt and no page. In the window of a single store it does not name the
    // store either.
    EXPECT_TRUE(named[0].text.empty());
    EXPECT_FALSE(named[0].page);
    EXPECT_FALSE(named[0].projectId);

    // Tag hits: every kind of document, sections or not.
    EXPECT_EQ(ids(tagOnlyResults({"t1"}, scope)), (std::vector<std::int64_t>{-1, -2, -4}));
    EXPECT_EQ(tagOnlyResults({"t1"}, scope)[2].sourceType, KBSourceType::qa);

    scope.deadlineFilterActive = true;
    // Only a and d have a deadline. The ids still count from the full list, so d stays -4 although
    // b is gone.
    EXPECT_EQ(ids(tagOnlyResults({"t1"}, scope)), (std::vector<std::int64_t>{-1, -4}));
    // Document d has a deadline too, but as a Q&A pair it is no name hit.
    EXPECT_EQ(ids(filenameOnlyResults("scan", {}, {}, scope)), (std::vector<std::int64_t>{-1000}));

    // The window over all stores names each hit's store.
    const std::vector<KBProject> projects{[] {
        KBProject p;
        p.id = "p-a";
        p.name = "Taxes";
        return p;
    }()};
    // Only the store of a is in the list, so the hit for e has a store id and no store name.
    SearchScope all{documents, tagsByDoc, deadlines, false, true, &projects};
    const auto allNamed = filenameOnlyResults("scan 2023", {}, {}, all);
    ASSERT_EQ(allNamed.size(), 2u);
    EXPECT_EQ(allNamed[0].projectId, "p-a");
    EXPECT_EQ(allNamed[0].projectName, "Taxes");
    EXPECT_EQ(allNamed[1].projectId, "p-e");
    EXPECT_FALSE(allNamed[1].projectName);
    EXPECT_EQ(tagOnlyResults({"t2"}, all)[0].projectName, "Taxes");
}

TEST(SearchResultsTest, ExcerptsFilteredByOperatorsTagsAndDeadline) {
    // Left empty on purpose of the check: the filter works from the hits' own document ids, the
    // tags and the deadlines.
    const std::vector<KBDocument> documents;
    std::map<std::string, std::vector<KBTag>> tagsByDoc{{"a", {tag("t1", "x")}}};
    std::map<std::string, KBDeadline> deadlines{{"b", KBDeadline{}}};
    SearchScope scope{documents, tagsByDoc, deadlines};
    const std::vector<KBRetrievedChunk> raw{hit(1, "a", {}, KBSourceType::document, "bank statement"),
                                            hit(2, "b", {}, KBSourceType::document, "bank loan"),
                                            hit(3, "c", {}, KBSourceType::document, "nothing")};
    // The first text has "bank" and no "loan", the second has both, the third has neither, so only
    // the first remains.
    const auto q = ParsedSearchQuery::parse("+bank -loan");
    EXPECT_EQ(ids(filterExcerpts(raw, q, {}, scope)), (std::vector<std::int64_t>{1}));
    // A plain word is not tested against the text, so here it is the tag alone that keeps the
    // first hit and drops the others.
    EXPECT_EQ(ids(filterExcerpts(raw, ParsedSearchQuery::parse("bank"), {"t1"}, scope)),
              (std::vector<std::int64_t>{1}));
    scope.deadlineFilterActive = true;
    EXPECT_EQ(ids(filterExcerpts(raw, ParsedSearchQuery::parse("bank"), {}, scope)), (std::vector<std::int64_t>{2}));
}

// Hits of a document are grouped by the document's id, hits of Q&A pairs by their chunk id. So 7
// and 8 form two groups although both belong to Q, and the second 7 joins the first one's group
// instead of being dropped.
TEST(SearchResultsTest, GroupsInTheOrderOfTheirFirstHit) {
    const auto groups = groupedSearchResults({hit(1, "A"), hit(2, "B"), hit(3, "A"), hit(7, "Q", {}, KBSourceType::qa),
                                              hit(8, "Q", {}, KBSourceType::qa), hit(-7, "R", {}, KBSourceType::qa),
                                              hit(7, "Q", {}, KBSourceType::qa)});
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].id, "doc:A");
    EXPECT_EQ(ids(groups[0].hits), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(groups[1].id, "doc:B");
    EXPECT_EQ(groups[2].id, "chunk:7");
    EXPECT_EQ(groups[2].hits.size(), 2u);
    EXPECT_EQ(groups[3].id, "chunk:8");
    EXPECT_EQ(groups[4].id, "chunk:-7");
    EXPECT_TRUE(groupedSearchResults({}).empty());
    // Pages come sorted and without repeats, and a hit without a page adds none: 3, 1, 3 and none
    // give 1, 3.
    EXPECT_EQ(groupPages({hit(1, "A", 3), hit(2, "A", 1), hit(3, "A", 3), hit(4, "A")}),
              (std::vector<std::int64_t>{1, 3}));
}

// Cuts the marked pieces out of the snippet. Marks count UTF-16 units while the text is UTF-8, so
// it has to be converted before the ranges can be applied.
std::vector<std::string> marked(const Snippet& s) {
    const auto u = icu::UnicodeString::fromUTF8(s.text);
    std::vector<std::string> out;
    for (const auto& m : s.marks) {
        std::string piece;
        // tempSubString refers to u's own characters instead of copying them, so u must outlive
        // its use.
        u.tempSubString(m.start, m.length).toUTF8String(piece);
        out.push_back(piece);
    }
    return out;
}

// The query is passed as typed. The marked pieces keep the spelling of the text, not that of the
// query.
TEST(SearchResultsTest, SnippetMarksTheTermsAndCutsAroundTheFirstMatch) {
    using V = std::vector<std::string>;
    EXPECT_EQ(marked(snippet("Die Über-Weisung, über alles", "uber")), (V{"Über", "über"}));
    // Must terms and stems are marked, must-not and tag terms are not. A stem marks only its own
    // letters, "inv" and not "invoice".
    EXPECT_EQ(marked(snippet("bank loan tax invoice inventory", "+bank -loan tag:tax inv*")),
              (V{"bank", "inv", "inv"}));
    // Unquoted words of two letters are not marked; the same letters in quotes are, as the next
    // check shows.
    EXPECT_TRUE(snippet("ab cd ab", "ab cd").marks.empty());
    EXPECT_EQ(marked(snippet("ab cd ab", "\"ab\"")), (V{"ab", "ab"}));
    EXPECT_EQ(snippet("one\ntwo\nthree", "").text, "one two three");

    const std::string ten = "0123456789";
    // The excerpt starts 60 characters before the first match. This one is at 10, so nothing is
    // cut in front and the mark stays at 10.
    auto early = snippet(ten + "target rest", "target");
    EXPECT_FALSE(early.ellipsis);
    EXPECT_EQ(early.text, ten + "target rest");
    EXPECT_EQ(early.marks, (std::vector<Snippet::Range>{{10, 6}}));

    std::string hundred;
    for (int i = 0; i < 10; ++i) hundred += ten;
    // The match is at 100, so the text starts at 40. The ellipsis takes one unit and 60 characters
    // follow, which puts the mark at 61.
    auto late = snippet(hundred + "target", "target");
    EXPECT_TRUE(late.ellipsis);
    EXPECT_EQ(late.text, "\u2026" + hundred.substr(40) + "target");
    EXPECT_EQ(late.marks, (std::vector<Snippet::Range>{{61, 6}}));

    std::string thousand;
    for (int i = 0; i < 100; ++i) thousand += ten;
    // Without a match the excerpt starts at the beginning. The ellipsis flag speaks of the front
    // only, so it stays false although the end is cut.
    auto none = snippet(thousand, "target");
    EXPECT_FALSE(none.ellipsis);
    // Without blanks there is no word to keep whole: cut where it is, and say so.
    EXPECT_EQ(none.text, thousand.substr(0, 240) + "\u2026");

    // Characters are user-perceived ones; the marks are UTF-16 ranges.
    std::string accents;
    // Each accented letter is one character but two UTF-16 units.
    for (int i = 0; i < 70; ++i) accents += "e\u0301";
    auto graphemes = snippet(accents + "Straße", "strasse");
    EXPECT_TRUE(graphemes.ellipsis);
    // The ellipsis takes three bytes in UTF-8, hence substr(0, 3).
    EXPECT_EQ(graphemes.text.substr(0, 3), "\u2026");
    EXPECT_EQ(marked(graphemes), (V{"Straße"}));
    // Of 70 letters the last 60 stay in front of the match: one unit for the ellipsis and 120 for
    // the letters.
    EXPECT_EQ(graphemes.marks[0].start, 1 + 60 * 2);
}

TEST(SearchResultsTest, ASnippetCutInsideAWordEndsAtTheWordsEdgeWithAnEllipsis) {
    // Words of seven letters and a blank: every cut at a multiple of 60 or 240 falls inside one.
    std::string words;
    for (int i = 0; i < 60; ++i) words += "abcdefg ";
    struct Case {
        const char* name;
        std::string text;
        const char* query;
    };
    // In the second text the match is at 101, so the front cut would fall at 41, on the second
    // letter of the word that starts at 40; it has to move to the edge of a word.
    const std::vector<Case> cases{
        {"cut at the end", words, ""},
        {"cut at both ends", words.substr(0, 101) + "target " + words, "target"},
    };
    for (const auto& c : cases) {
        const auto s = snippet(c.text, c.query);
        const auto u = icu::UnicodeString::fromUTF8(s.text);
        std::string body;
        // Takes off the ellipsis at the end and, if there is one, the one in front; each is a
        // single UTF-16 unit.
        u.tempSubStringBetween(s.ellipsis ? 1 : 0, u.length() - 1).toUTF8String(body);
        EXPECT_TRUE(s.trailingEllipsis) << c.name;
        EXPECT_EQ(s.text.substr(s.text.size() - 3), "\u2026") << c.name;
        // Whole words only: the text between the marks starts and ends with one.
        EXPECT_EQ(body.front(), s.ellipsis ? 'a' : c.text.front()) << c.name << ": " << body;
        EXPECT_EQ(body.back(), 'g') << c.name << ": " << body;
        // The body must be one unbroken piece of the source, so moving the cuts may not drop
        // anything in between.
        EXPECT_NE(c.text.find(body), std::string::npos) << c.name;
        // At most 240 characters of text plus an ellipsis on either side.
        EXPECT_LE(u.length(), 242) << c.name;
        // Converted to std::string because == on two C strings would compare addresses.
        if (std::string(c.query) == "target") {
            EXPECT_TRUE(s.ellipsis);
            ASSERT_EQ(marked(s), std::vector<std::string>{"target"});
        }
    }
    // A text that fits is shown whole, without either mark.
    const auto whole = snippet("the annual rent is due", "rent");
    EXPECT_EQ(whole.text, "the annual rent is due");
    EXPECT_FALSE(whole.trailingEllipsis);
}

TEST(SearchResultsTest, SnippetMarksWordsOfScriptsWithoutSpacesInTheOriginalText) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* query;
        V marks;
    };
    // A mark covers just the part the text shares with the query. In the Korean row the noun has a
    // different particle in the text, so only the noun is marked; in the Thai row the second place
    // has only the latter part of the query's word.
    const Case cases[] = {
        // The question's words, not its particles; the excerpt is the section's own text.
        {"見積番号 Q-0917 の見積合計金額は 45,000 円です。", "見積合計金額はいくらですか？", V{"見積", "見積合計金額"}},
        // Overlapping character pairs make one mark.
        {"東京タワーへ行きます", "東京タワー", V{"東京タワー"}},
        {"회의록은 내일까지 제출해야 합니다", "회의록을 제출", V{"회의록", "제출"}},
        {"การประชุมประจำเดือนจะจัดขึ้นที่ห้องประชุมใหญ่", "การประชุม", V{"การประชุม", "ประชุม"}},
    };
    for (const auto& c : cases) {
        const auto s = snippet(c.text, c.query);
        // The texts are short enough to be shown whole, so the snippet must equal the source
        // exactly.
        EXPECT_EQ(s.text, c.text) << c.query;
        EXPECT_EQ(marked(s), c.marks) << c.query;
    }
}

}  // namespace
}  // namespace kelvane::KBBrowser
