// A user whose environment is German: the window applies that locale to the C library, while
// everything the program writes or reads with it (a model server's "Retry-After" date, numbers
// in PDF text layers, spreadsheets and query strings) is in the one form of its format.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* germanStart = "KELVANE_JOURNEY_GERMAN_START";

void askWhileLimited() {
    Journey journey("german-environment");
    journey.skipFirstRun();
    // The journey's start reads the windows in English; the locale is the German one given.
    unsetenv("LC_ALL");
    setenv("LANG", "de_DE.UTF-8", 1);
    journey.run([&] {
        char written[16];
        std::snprintf(written, sizeof written, "%.1f", 1.5);
        EXPECT_STREQ(written, "1.5") << "the C library writes numbers in the user's form";
        EXPECT_EQ(std::strtod("0.7", nullptr), 0.7) << "the C library reads numbers in the user's form";

        storeWithFiles(journey, journey.home() / "Papers", {{"ferry.txt", "The ferry leaves at seven."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input);
        // The wait as an HTTP date, whose day and month names are English whatever the locale.
        journey.model().limitChats(1, 300, true);
        journey.type(input, QStringLiteral("When does the ferry leave?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return chatTexts(journey).contains(
                    QStringLiteral("The model server is limiting requests (HTTP 429): try again in 5 minutes."));
            },
            20000))
            << chatTexts(journey).toStdString();
        journey.picture("rate-limited-answer");
    });
}

TEST(Journeys, AGermanEnvironmentKeepsNumbersAndDatesInTheirFormats) {
    if (std::getenv(germanStart)) {
        askWhileLimited();
        return;
    }
    // The locale is made here, in a folder of the test's own, as a user adds one.
    std::string made = (fs::temp_directory_path() / "kelvane-locales-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(made.data()));
    const fs::path locales = made;
    struct Removed {
        fs::path folder;
        ~Removed() { fs::remove_all(folder); }
    } removed{locales};
    const fs::path german = locales / "de_DE.UTF-8";
    const std::string make = "localedef -i de_DE -f UTF-8 '" + german.string() + "' > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || !fs::exists(german)) GTEST_SKIP() << "no German locale could be made here";
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status =
        runAgain(self, {{germanStart, "1"}, {"LOCPATH", locales.string()}, {"LANG", "de_DE.UTF-8"}}, 180);
    EXPECT_EQ(status, 0) << "the start in a German environment failed (its output is above)";
}

}  // namespace
}  // namespace kelvane::journeys
