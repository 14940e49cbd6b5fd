// The page a PDF citation opens, on PDFs written for the test: the page where the excerpt's
// own text begins, below a heading that stands at the end of the page before.
#include "Kelvane/chat/ui/CitedPage.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

TEST(CitedPage, TheExcerptsTextBelowItsHeadingSaysThePage) {
    testing::TempHome home;
    // The section "4 Rent" begins at the foot of page 1; its text stands on page 2.
    const auto bytes = testing::makePdf({
        {400, 200, 0, {{"Lease agreement", 20, 40, 14}, {"4 Rent", 20, 180, 14}}},
        {400, 200, 0, {{"The monthly rent is 900 euros", 20, 40, 14}, {"due on the first day.", 20, 70, 14}}},
        {400, 200, 0, {{"5 Deposit", 20, 40, 14}, {"The monthly rent is 900 euros", 20, 70, 14}}},
    });
    const fs::path pdf = home.path() / "lease.pdf";
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string excerpt = "4 Rent\n\nThe monthly rent is 900 euros\ndue on the first day.";
    const std::string needle = CitedPage::needle(excerpt, std::string("4 Rent"));
    EXPECT_EQ(needle, "the monthly rent is 900 euros");
    struct Case {
        const char* what;
        fs::path file;
        std::optional<int> recorded;
        std::string needle;
        std::optional<int> opened;
    };
    const std::vector<Case> cases = {
        {"the section's first page holds only its heading", pdf, 1, needle, 2},
        {"found from the recorded page on, not before", pdf, 3, needle, 3},
        {"text the file does not hold keeps the recorded page", pdf, 1, "nothing like this", 1},
        {"an unreadable file keeps the recorded page", home.path() / "gone.pdf", 1, needle, 1},
        {"an excerpt without text keeps the recorded page", pdf, 1, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CitedPage::find(c.file, c.recorded, c.needle), c.opened);
    }
    // A path prefix and the heading line both stand above the text.
    EXPECT_EQ(CitedPage::needle("Lease \u203A 4 Rent\n\n4 Rent\nThe rent  is\n900 euros a month, paid early",
                                std::string("Lease \u203A 4 Rent")),
              "the rent is 900 euros a");
    EXPECT_EQ(CitedPage::needle("4 Rent", std::string("4 Rent")), "");
}

// A window cut from a long section: the words the cut may have split are left out, and the
// page is the one where the words begin, also when they run on to the next page.
TEST(CitedPage, AWindowCutFromASectionIsFoundWhereItBegins) {
    struct Needle {
        const char* excerpt;
        const char* words;
    };
    for (const auto& n : std::vector<Needle>{
             {"\u2026nthly rent is 900 euros, due on the first day", "rent is 900 euros, due on"},
             {"\u2026 rent is 900 euros, due on the first day", "rent is 900 euros, due on"},
             {"4 Rent\n\u2026", ""},
             {"\u2026 due on the fi\u2026", "due on the"},
             {"\u2026due on the \u2026", "on the"},
             {"4 Rent\nThe rent is due\u2026", "the rent is"},
         }) {
        SCOPED_TRACE(n.excerpt);
        EXPECT_EQ(CitedPage::needle(n.excerpt, std::string("4 Rent")), n.words);
    }
    testing::TempHome home;
    const auto bytes = testing::makePdf({
        {400, 200, 0, {{"Lease agreement between the parties", 20, 40, 12}, {"4 Rent The monthly", 20, 180, 12}}},
        {400, 200, 0, {{"rent is 900 euros, due on the first day.", 20, 40, 12}}},
        {400, 200, 0, {{"5 Deposit", 20, 40, 12}}},
    });
    const fs::path pdf = home.path() / "lease.pdf";
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    struct Case {
        const char* what;
        std::optional<int> from;
        std::string needle;
        std::optional<int> page;
    };
    for (const auto& c : std::vector<Case>{
             {"words on one later page", 1, "rent is 900 euros, due on", 2},
             {"words that run on to the next page", 1, "4 rent the monthly rent is", 1},
             {"the same, looked for from the next page", 2, "4 rent the monthly rent is", std::nullopt},
             {"words the file does not hold", 1, "the deposit is 1800 euros", std::nullopt},
             {"no words", 1, "", std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CitedPage::locate(pdf, c.from, c.needle), c.page);
    }
    EXPECT_EQ(CitedPage::locate(home.path() / "gone.pdf", 1, "rent is"), std::nullopt);
}

// Overlapping sections: the one an excerpt was cut from holds all of it, the one before only
// its first words.
TEST(CitedPage, TheSectionAnExcerptWasCutFrom) {
    const std::vector<KBChunkPreview> sections = {
        {0, std::nullopt, "Dear Anna, the heating was looked at. The boiler service technician comes", std::nullopt},
        {1, std::nullopt, "The boiler service technician comes on Thursday at nine in the morning.", std::nullopt},
        {2, 3, "Kind regards, Tom", std::string("Closing")},
    };
    struct Case {
        const char* what;
        std::optional<int> page;
        std::optional<std::string> heading;
        std::optional<std::string> excerpt;
        std::optional<std::size_t> found;
    };
    for (const auto& c : std::vector<Case>{
             {"the whole section", std::nullopt, std::nullopt,
              "The boiler service technician comes on Thursday at nine in the morning.", 1},
             {"a window cut from it", std::nullopt, std::nullopt,
              "\u2026oiler service technician comes on Thursday at ni\u2026", 1},
             {"its first words, its text changed since", std::nullopt, std::nullopt,
              "The boiler service technician comes on Friday.", 1},
             {"no excerpt: page and heading", 3, std::string("Closing"), std::nullopt, 2},
             {"text no section holds: page and heading", 3, std::string("Closing"), "Nothing like it at all here", 2},
             {"nothing matches", 7, std::nullopt, "Nothing like it at all here", std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CitedPage::section(sections, c.page, c.heading, c.excerpt), c.found);
    }
}

// The words of the sentences that carry a citation, and the page among the section's pages
// that holds them best; a page past the section's end is never chosen.
TEST(CitedPage, TheCitingSentenceChoosesAmongTheSectionsPages) {
    using Words = std::vector<std::string>;
    struct Sentence {
        const char* answer;
        std::size_t number;
        Words words;
    };
    for (const auto& c : std::vector<Sentence>{
             {"The rent is 900 euros [1]. The deposit is due [2].", 1, {"the", "rent", "is", "900", "euros"}},
             {"The rent is 900 euros [1]. The deposit is due [2].", 2, {"the", "deposit", "is", "due"}},
             {"Rent: \u20AC15,000.00 net. [1, 2]", 2, {"rent", "15", "000", "00", "net"}},
             {"First [1].\nSecond line [1]", 1, {"first", "second", "line"}},
             {"Nothing cites it [3].", 1, {}},
             {"A bracket [a] is no citation.", 1, {}},
         }) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(CitedPage::citingWords(c.answer, c.number), c.words);
    }
    testing::TempHome home;
    const auto bytes = testing::makePdf({
        {500, 200, 0, {{"Lease agreement between Ann and the Linden company", 20, 40, 12}}},
        {500, 200, 0, {{"The monthly rent is 900 euros", 20, 40, 12}}},
        {500, 200, 0, {{"The deposit is three monthly rents, end of lease", 20, 40, 12}}},
        {500, 200, 0, {{"Annex: the deposit account and the rent account", 20, 40, 12}}},
    });
    const fs::path pdf = home.path() / "lease.pdf";
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string section =
        "Lease agreement between Ann and the Linden company\nThe monthly rent is 900 euros\n"
        "The deposit is three monthly rents, end of lease";
    struct Case {
        const char* what;
        std::optional<int> recorded;
        std::string section;
        Words words;
        std::optional<int> page;
    };
    for (const auto& c : std::vector<Case>{
             {"a sentence on the section's last page", 1, section, {"deposit", "three", "rents"}, 3},
             {"a sentence on its middle page", 1, section, {"rent", "900", "euros"}, 2},
             {"words on every page weigh nothing", 1, section, {"the", "900"}, 2},
             {"the annex past the section's end is not chosen", 1, section, {"deposit", "account"}, 3},
             {"a section cut short at its end still ends there",
              1,
              section.substr(0, section.size() - 4) + "\u2026",
              {"account", "deposit"},
              3},
             {"words no page holds", 1, section, {"nothing", "written"}, std::nullopt},
             {"no words", 1, section, {}, std::nullopt},
             {"a section whose end is not found runs to the file's end", 2, "words the file lacks", {"account"}, 4},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CitedPage::bestPage(pdf, c.recorded, c.section, c.words), c.page);
    }
    EXPECT_EQ(CitedPage::bestPage(home.path() / "gone.pdf", 1, section, {"rent"}), std::nullopt);
}

}  // namespace
}  // namespace kelvane
