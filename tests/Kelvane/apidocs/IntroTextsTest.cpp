/*
 * Checks the introductory texts of the documentation pages, first by rules of form that hold
 * across pages and then by exact wording where a sentence states a fact. The raw text is cut at
 * blank lines by paragraphs(), and where the rendered result matters it goes through utf16() into
 * DocMarkup, which yields lines, bullets and styled runs. Most tests walk over all pages, so a
 * newly added page is covered at once and must meet the same rules. The last test compares the
 * registered table with the source texts and is the one that needs registration first.
 */
#include "Kelvane/apidocs/DocCards.h"
#include "Kelvane/apidocs/DocMarkup.h"
#include "Kelvane/apidocs/IntroTexts.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace kelvane::apidocs;

namespace {

// DocMarkup works on UTF-16, while the texts are UTF-8. The buffer belongs to the local ICU
// string, so its code units are copied into the result before that string goes away. The length is
// passed along because the buffer need not end in a null.
std::u16string utf16(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    return {reinterpret_cast<const char16_t*>(unicode.getBuffer()), static_cast<std::size_t>(unicode.length())};
}

// Cuts at each blank line from left to right, so n separators give n + 1 parts and a text without
// any comes back whole. Nothing is dropped or trimmed: an empty text gives one empty part, and
// three line breaks in a row leave the third at the front of the next part. The form checks below
// rely on seeing such leftovers.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    // The rest after the last separator, which the loop never pushes itself.
    parts.push_back(text.substr(start));
    return parts;
}

bool isAdmin(Endpoint page) {
    return Pages::bereich(page) == Bereich::admin;
}

// Guards the raw form of the texts: stray breaks or spaces at paragraph edges would survive the
// split and show up here.
TEST(IntroTexts, EveryPageHasATextOfWholeParagraphsWithoutLinks) {
    for (auto page : Pages::allEndpoints()) {
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        const auto text = IntroTexts::introText(page);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
        for (const auto& paragraph : paragraphs(text)) {
            EXPECT_FALSE(paragraph.empty());
            EXPECT_NE(paragraph.front(), '\n');
            EXPECT_NE(paragraph.front(), ' ');
            EXPECT_NE(paragraph.back(), ' ');
        }
        // Links are looked for in the parsed runs and not in the raw text, so whatever DocMarkup
        // recognises as a link counts, however it is written.
        for (const auto& paragraph : DocMarkup::splitParagraphs(utf16(text)))
            for (const auto& line : paragraph)
                for (const auto& run : DocMarkup::formatiert(line.text).runs) EXPECT_TRUE(run.style.link.empty());
        // A plain, case-sensitive search for parts of words: a capitalised word such as Machine
        // would fail on Mac as well.
        for (const char* foreign : {"Mac", "Apple", "Shortcuts app", "iPhone", "ImageIO", "Finder"})
            EXPECT_EQ(text.find(foreign), std::string::npos) << foreign;
    }
}

// Paragraphs open with a bold phrase from a fixed list, except on the pages listed as plain and in
// the second paragraph of admin pages. A new phrase has to be added to the list before a text can
// use it.
TEST(IntroTexts, LeadInsAreTheKnownPhrases) {
    // The phrases are compared as raw markup between the asterisks. Punctuation therefore counts
    // when it stands inside the bold part, as in the first two entries, and the backticks around
    // project belong to the entry.
    const std::set<std::string> known = {
        "What it does.",
        "Admin key.",
        "Request",
        "Response",
        "Response for PDFs",
        "Response for images",
        "Note",
        "History",
        "Schema",
        "Routes",
        "Examples",
        "File as raw body",
        "Form upload",
        "Prompt for images",
        "Photos",
        "Without a model",
        "PDF instead of image",
        "Sampling",
        "Video",
        "File as raw body or form upload",
        "Recipes",
        "`project`",
    };
    // These pages are prose without lead-ins.
    const std::set<Endpoint> plain = {Endpoint::workflow, Endpoint::openAI, Endpoint::shortcuts};
    for (auto page : Pages::allEndpoints()) {
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        const auto parts = paragraphs(IntroTexts::introText(page));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& paragraph = parts[i];
            // The second admin paragraph is the plain topic sentence, which the admin test below
            // checks. The first one still goes through the checks here.
            if (isAdmin(page) && i == 1) continue;
            if (plain.contains(page)) {
                // Searching backwards from position 0 can only match at the very start, so the
                // result is 0 exactly when the paragraph begins with the asterisks.
                EXPECT_NE(paragraph.rfind("**", 0), 0u) << paragraph;
                continue;
            }
            ASSERT_EQ(paragraph.rfind("**", 0), 0u) << paragraph;
            // Starts behind the opening asterisks, which would otherwise be found again. For a
            // paragraph starting with **Note** the closing pair is at 6, the phrase is the 4
            // characters from position 2, and the character after the bold part is at 8.
            const auto end = paragraph.find("**", 2);
            ASSERT_NE(end, std::string::npos);
            EXPECT_TRUE(known.contains(paragraph.substr(2, end - 2))) << paragraph.substr(2, end - 2);
            // The lead-in is followed by its text on the same line, or by list items.
            ASSERT_GT(paragraph.size(), end + 2);
            // Reads the character just behind the closing asterisks; the size check before it
            // keeps that index inside the paragraph.
            EXPECT_TRUE(paragraph[end + 2] == ' ' || paragraph[end + 2] == '\n');
        }
    }
}

// Admin pages consist of exactly two paragraphs: a shared one about the key and one sentence of
// their own.
TEST(IntroTexts, AdminPagesShareTheirFirstParagraphAndDifferInTheSecond) {
    std::set<std::string> topics;
    for (auto page : Pages::pages(Bereich::admin)) {
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        const auto parts = paragraphs(IntroTexts::introText(page));
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], IntroTexts::adminParagraph());
        EXPECT_EQ(parts[1].back(), '.');
        // A single line break is not a separator for paragraphs(), so it would go unnoticed
        // without this check.
        EXPECT_EQ(parts[1].find('\n'), std::string::npos);
        topics.insert(parts[1]);
    }
    // The set keeps equal sentences once, so two pages with the same topic would lower the count.
    // Adding an admin page means raising this number.
    EXPECT_EQ(topics.size(), 15u);
    EXPECT_EQ(IntroTexts::adminParagraph(),
              "**Admin key.** These routes change real data and use the second key in the `X-API-Key` header. "
              "**Run** sends a card's call to the running application and changes its data; a card without it "
              "only shows the call. `<id>` stands for the id from the list calls.");
    EXPECT_EQ(paragraphs(IntroTexts::introText(Endpoint::adminDeadlines))[1],
              "Deadlines: one date per document \u2013 an event, or a reminder with advance notice.");
    EXPECT_EQ(paragraphs(IntroTexts::introText(Endpoint::adminDocumentTypes))[1],
              "Document types with their extraction prompt \u2013 the form definitions behind `/process` and "
              "`/extract`.");
}

// Whole paragraphs are compared, so a copy that differs by one character counts as absent.
TEST(IntroTexts, ThePdfParagraphStandsOnAskAndPromptOnly) {
    for (auto page : Pages::allEndpoints()) {
        SCOPED_TRACE(std::string(Pages::rawValue(page)));
        const auto parts = paragraphs(IntroTexts::introText(page));
        const auto count = std::count(parts.begin(), parts.end(), std::string(IntroTexts::pdfInsteadOfImage()));
        // The comparison binds more tightly than the choice: the expected count is 1 when the page
        // is ask or prompt, otherwise 0.
        EXPECT_EQ(count, page == Endpoint::ask || page == Endpoint::prompt ? 1 : 0);
    }
    // The position is fixed too: last on the ask page, and fifth of the eight paragraphs on the
    // prompt page.
    EXPECT_EQ(paragraphs(IntroTexts::introText(Endpoint::ask)).back(), IntroTexts::pdfInsteadOfImage());
    EXPECT_EQ(paragraphs(IntroTexts::introText(Endpoint::prompt))[4], IntroTexts::pdfInsteadOfImage());
}

// Looks at the parsed lines, since a bullet is a property that DocMarkup assigns while splitting.
// The text of a bullet is expected without its list mark.
TEST(IntroTexts, ThePromptExamplesRenderAsFiveBullets) {
    const auto splitParagraphs = DocMarkup::splitParagraphs(utf16(IntroTexts::introText(Endpoint::prompt)));
    std::vector<DocMarkup::Zeile> bullets;
    for (const auto& paragraph : splitParagraphs)
        for (const auto& line : paragraph)
            if (line.bullet) bullets.push_back(line);
    ASSERT_EQ(bullets.size(), 5u);
    EXPECT_EQ(bullets.front().text, u"A photo to text.");
    // The other way round, no other page may produce a bullet, not even through a line that
    // happens to look like a list item.
    for (const auto& page : Pages::allEndpoints()) {
        if (page == Endpoint::prompt) continue;
        for (const auto& paragraph : DocMarkup::splitParagraphs(utf16(IntroTexts::introText(page))))
            for (const auto& line : paragraph) EXPECT_FALSE(line.bullet) << Pages::rawValue(page);
    }
}

// Fixes the number of paragraphs for the pages named here; admin pages are missing because their
// count of two is checked above.
TEST(IntroTexts, GroupCountsFollowThePages) {
    struct Case {
        Endpoint page;
        std::size_t paragraphs;
    };
    // Counted by blank lines only, so list items joined by single line breaks belong to the
    // paragraph they follow.
    for (const auto& c : std::vector<Case>{
             {Endpoint::recipes, 1},
             {Endpoint::ping, 2},
             {Endpoint::process, 11},
             {Endpoint::ocr, 4},
             {Endpoint::metadata, 5},
             {Endpoint::extract, 4},
             {Endpoint::ask, 6},
             {Endpoint::draftReply, 6},
             {Endpoint::prompt, 8},
             {Endpoint::summarize, 3},
             {Endpoint::translate, 3},
             {Endpoint::workflow, 1},
             {Endpoint::openAI, 3},
             {Endpoint::clip, 3},
             {Endpoint::mailDraft, 3},
             {Endpoint::shortcuts, 1},
             {Endpoint::web, 3},
             {Endpoint::openapi, 3},
         })
        EXPECT_EQ(paragraphs(IntroTexts::introText(c.page)).size(), c.paragraphs) << Pages::rawValue(c.page);
}

// Each entry is a piece of text that must appear unbroken on its page; the words around it may
// change freely. Pages appear several times when several of their statements matter.
TEST(IntroTexts, SentencesThatStateRulesAreExactAndSpeakOfThisSystem) {
    struct Case {
        Endpoint page;
        std::string_view sentence;
    };
    // The option names of the command line are separate entries, so their order and the words
    // between them are left open.
    for (const auto& c : std::vector<Case>{
             {Endpoint::recipes,
              "All paths need the API key from Settings \u203a HTTP Interface in the `Authorization: Bearer \u2026` or "
              "`X-API-Key` header; `<key>` stands for it below."},
             {Endpoint::ping, "`/health` answers the same."},
             {Endpoint::process, "(none set up, the local model not available, server down)"},
             {Endpoint::process, "It does not change the analysis."},
             {Endpoint::process, "with a PDF the field is ignored."},
             {Endpoint::ocr, "with the text recognition on this computer (Tesseract); no AI model is involved."},
             {Endpoint::metadata, "with the key names that `/metadata` returns (`exif.DateTimeOriginal`"},
             {Endpoint::ask, "The client owns the conversation: with `history` (even empty) exactly that is used."},
             {Endpoint::draftReply, "`context` comes first and is only shortened when it alone exceeds the window."},
             {Endpoint::prompt, "Sound is not analyzed. Cloud providers receive the frames as a series of images."},
             {Endpoint::translate,
              "Without it: into the app language, or into English when the text already is in the app language."},
             {Endpoint::workflow,
              "Kelvane stays stateless \u2013 every request carries its full context, so parallel requests never "
              "mix."},
             {Endpoint::openAI, "Base URL: http://localhost:<port>/v1, API key: the key of this page."},
             {Endpoint::openAI, "Protected fields such as model, messages and stream are refused with HTTP 400."},
             {Endpoint::clip, "`stored`, `docId`, `chunks` and `outcome`."},
             {Endpoint::mailDraft,
              "**What it does.** Opens a reply draft in your mail program on this computer. "
              "Nothing is sent."},
             {Endpoint::shortcuts, "`kelvane analyze` takes a PDF or an image"},
             {Endpoint::shortcuts, "`--prompt`"},
             {Endpoint::shortcuts, "`--type`"},
             {Endpoint::shortcuts, "`--no-extract`"},
             {Endpoint::shortcuts, "`--include-data`"},
             {Endpoint::shortcuts, "prints the same JSON as `/process`; `kelvane ask` takes a question"},
             {Endpoint::shortcuts, "`--store`"},
             {Endpoint::shortcuts,
              "They run inside an open Kelvane or on their own. The HTTP server does not have to be on."},
             {Endpoint::web,
              "For other computers and phones the option \u201cAllow access from other devices on "
              "the network\u201d must be on."},
             {Endpoint::openapi, "Routes behind the admin key are marked as such."},
         })
        EXPECT_NE(IntroTexts::introText(c.page).find(c.sentence), std::string::npos)
            << Pages::rawValue(c.page) << ": " << c.sentence;
    EXPECT_EQ(IntroTexts::introText(Endpoint::mailDraft).find("extension"), std::string::npos);
}

// Calls registration before the first lookup, because the table is expected to hold the texts only
// from then on. The tests above read IntroTexts directly and do not depend on it, so the order of
// the tests does not matter to them.
TEST(IntroTexts, TheWindowTableHoldsThemOnceRegistered) {
    registerBuiltInCards();
    for (auto page : Pages::allEndpoints()) EXPECT_EQ(DocCards::introText(page), IntroTexts::introText(page));
}

}  // namespace
