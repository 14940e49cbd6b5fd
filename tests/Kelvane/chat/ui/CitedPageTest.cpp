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

}  // namespace
}  // namespace kelvane
