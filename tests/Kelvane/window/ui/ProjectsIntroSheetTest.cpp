// The introduction sheet: which entries the built-in plug-ins folder (a fixture folder here)
// gives, where they stand in the grid, Return, wrapping at a fixed width, and the chat area
// presenting it once.
#include "Kelvane/window/ui/ChatAreaView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/window/ui/ProjectsIntroSheet.h"
#include "Kelvane/ui/Symbols.h"
#include "platform/paths/BuiltInPlugins.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

namespace fs = std::filesystem;

// The plug-ins folder is set for the whole process, so TearDown() has to reset it; otherwise later
// tests would look into a temporary home that is gone.
struct IntroSheet : ::testing::Test {
    TempHome home;
    // Just a path: nothing is created until embed() runs, so a test without embedded plug-ins
    // meets a folder that does not exist.
    fs::path plugins = home.path() / "lib" / "kelvane" / "plugins";

    void SetUp() override { platform::BuiltInPlugins::setFolderForTesting(plugins); }
    void TearDown() override { platform::BuiltInPlugins::reset(); }
    // Adds one entry to the plug-ins folder, as a directory with "Contents" or as a one-byte file.
    // Calls add up within a test.
    void embed(const std::string& name, bool plainFile = false) {
        fs::create_directories(plugins);
        if (plainFile)
            std::ofstream(plugins / name) << "x";
        else
            fs::create_directories(plugins / name / "Contents");
    }
    //! The title of the cell at grid row and column, empty when the place is free.
    static QString cellTitle(ProjectsIntroSheet& sheet, int row, int column) {
        auto* grid = sheet.findChild<QGridLayout*>(QStringLiteral("projects-intro-grid"));
        auto* item = grid ? grid->itemAtPosition(row, column) : nullptr;
        return item && item->widget() ? item->widget()->accessibleName() : QString();
    }
};

TEST_F(IntroSheet, TheEntriesFollowTheEmbeddedExtensions) {
    const QStringList fixed{"Chat with your documents", "A folder on your computer", "Summary and keywords",
                            "Search by meaning", "Stays on this computer"};
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, bool>> embedded;  // name, as a plain file
        QStringList after;                                   // the entries after the five fixed ones
    };
    // The expected order is mail, browser, HTTP interface, with the last one present in each case.
    // Names must match exactly: "Postwing" lacks the ending and "tarnlow.appex" differs in its
    // first letter, so neither adds an entry.
    const std::vector<Case> cases{
        {"none", {}, {"HTTP interface"}},
        {"only the browser one", {{"Tarnlow.appex", false}}, {"Browser integration", "HTTP interface"}},
        {"only the mail one", {{"Postwing.appex", false}}, {"Email replies", "HTTP interface"}},
        {"both",
         {{"Postwing.appex", false}, {"Tarnlow.appex", false}},
         {"Email replies", "Browser integration", "HTTP interface"}},
        {"a plain file counts", {{"Postwing.appex", true}}, {"Email replies", "HTTP interface"}},
        {"other names do not", {{"Postwing", false}, {"tarnlow.appex", false}}, {"HTTP interface"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty place, since the folder is shared by the whole loop.
        fs::remove_all(plugins);
        for (const auto& [name, plain] : c.embedded) embed(name, plain);
        QStringList titles;
        for (const auto& f : ProjectsIntroSheet::features()) titles << f.title;
        EXPECT_EQ(titles, fixed + c.after) << c.name;
    }
    // States that there is no folder at all, unlike the first case, whose path merely leads
    // nowhere. Six are the five fixed entries and the HTTP interface.
    platform::BuiltInPlugins::setFolderForTesting(std::nullopt);
    EXPECT_EQ(ProjectsIntroSheet::features().size(), 6u) << "no plug-ins folder at all";
}

TEST_F(IntroSheet, EntriesAreNewEachTimeWithTheirSymbolsAndTints) {
    embed("Postwing.appex");
    embed("Tarnlow.appex");
    const auto a = ProjectsIntroSheet::features();
    const auto b = ProjectsIntroSheet::features();
    // Five fixed entries, two plug-ins and the HTTP interface make eight, as many as the table
    // below, so the loops stay within all three lists.
    ASSERT_EQ(a.size(), 8u);
    // The ids differ between two calls even though the contents are equal, so an id cannot be kept
    // to find the same entry later.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NE(a[i].id, b[i].id);
    const std::vector<std::pair<std::string, SemanticColor>> expected{
        {"bubble.left.and.bubble.right.fill", SemanticColor::oskadelMint},
        {"folder.fill", SemanticColor::systemBlue},
        {"wand.and.stars", SemanticColor::systemOrange},
        {"magnifyingglass", SemanticColor::systemPurple},
        {"lock.laptopcomputer", SemanticColor::systemGreen},
        {"envelope.fill", SemanticColor::systemTeal},
        {"safari.fill", SemanticColor::systemIndigo},
        {"network", SemanticColor::systemIndigo}};
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].icon, expected[i].first);
        EXPECT_EQ(a[i].tint, expected[i].second) << a[i].icon;
        // The symbol's name must also be known to the program's symbol table; a misspelt one would
        // have no code point.
        EXPECT_TRUE(Symbols::codePoint(a[i].icon).has_value()) << a[i].icon;
    }
}

// Entry i, counted from 0, stands in row i / 2 and column i % 2: the sixth (5) in row 2, column 1,
// the seventh (6) in row 3, column 0. A new sheet is built after each embed().
TEST_F(IntroSheet, TheGridFillsRowByRow) {
    {
        ProjectsIntroSheet sheet;
        EXPECT_EQ(cellTitle(sheet, 2, 1), "HTTP interface") << "six: third row, right";
        EXPECT_EQ(cellTitle(sheet, 3, 0), "");
    }
    embed("Tarnlow.appex");
    {
        ProjectsIntroSheet sheet;
        EXPECT_EQ(cellTitle(sheet, 2, 0), "Stays on this computer");
        EXPECT_EQ(cellTitle(sheet, 2, 1), "Browser integration");
        EXPECT_EQ(cellTitle(sheet, 3, 0), "HTTP interface") << "alone in row four";
        EXPECT_EQ(cellTitle(sheet, 3, 1), "");
    }
    // Added after the browser plug-in and yet shown before it: the places follow a fixed order,
    // not the order of arrival.
    embed("Postwing.appex");
    {
        ProjectsIntroSheet sheet;
        EXPECT_EQ(cellTitle(sheet, 2, 1), "Email replies");
        EXPECT_EQ(cellTitle(sheet, 3, 0), "Browser integration");
        EXPECT_EQ(cellTitle(sheet, 3, 1), "HTTP interface");
    }
}

TEST_F(IntroSheet, ReturnClosesAndTextsWrapAtAFixedWidth) {
    // The program's font, at which the lead needs three lines.
    const QFont before = QApplication::font();
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    // Set before the sheet is built, for the whole application. The guard below puts the old font
    // back even when an ASSERT leaves the test early.
    QApplication::setFont(font);
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{before};
    ProjectsIntroSheet sheet;
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), ProjectsIntroSheet::sheetWidth);
    EXPECT_TRUE(sheet.goButton()->isDefault());
    EXPECT_GE(sheet.goButton()->width(), 160);
    auto* lead = sheet.findChild<QLabel*>(QStringLiteral("projects-intro-lead"));
    ASSERT_NE(lead, nullptr);
    EXPECT_LE(lead->width(), 430);
    EXPECT_TRUE(lead->wordWrap());
    // The lead needs more than one line at 430 pixels: it wraps, it is not cut.
    EXPECT_GT(lead->height(), lead->fontMetrics().height() * 3 / 2);
    // Tall enough for all the lines its width requires. The check above rules out a single line:
    // with a line height of 15 the limit is 22, which one line misses and two lines, at 30, pass.
    EXPECT_GE(lead->height(), lead->heightForWidth(lead->width()));
    for (auto* subtitle : sheet.findChildren<QLabel*>(QStringLiteral("projects-intro-feature-subtitle"))) {
        EXPECT_TRUE(subtitle->wordWrap());
        EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << subtitle->text().toStdString();
    }
    // The key goes to the sheet, not to its button, so this also proves that Return reaches the
    // default button.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

struct IntroInArea : ChatAreaFixture {};

TEST_F(IntroInArea, TheAreaPresentsTheSheetTheFirstTimeOnly) {
    // Without a plug-ins folder the sheet does not depend on what is installed beside the test
    // program. The reset at the end undoes it, as this fixture is not the one that resets in
    // TearDown().
    platform::BuiltInPlugins::setFolderForTesting(std::nullopt);
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    const auto live = MainViewState::all();
    // Registered just when the list lacks it, so the view is not entered twice.
    if (std::find(live.begin(), live.end(), &view) == live.end()) MainViewState::registerState(view);
    auto with = services();
    // Switched on in this test's own copy of the services, from which both widgets are built.
    with.introductionSheet = true;
    // Each pass builds a new widget on the same settings and destroys it at the end, so what the
    // second pass knows of the first comes from what was stored, not from the widget.
    for (int pass = 0; pass < 2; ++pass) {
        auto widget = std::make_unique<ChatAreaView>(with, view);
        widget->show();
        settleArea();
        QApplication::processEvents();
        auto* sheet = qobject_cast<ProjectsIntroSheet*>(widget->presentedDialog());
        if (pass == 0) {
            ASSERT_NE(sheet, nullptr);
            // Checked before the button is clicked: the flag is set by showing the sheet, so a
            // user who never confirms it is not asked again.
            EXPECT_TRUE(settings.boolValue(ChatAreaViewModel::introShownKey)) << "written when it opens";
            sheet->goButton()->click();
            QApplication::processEvents();
            // Closing the sheet must also clear the model's wish to show it, or the area would
            // still count it as open.
            EXPECT_FALSE(widget->model().showProjectsIntro());
        } else {
            EXPECT_EQ(sheet, nullptr) << "another window, same user";
        }
    }
    platform::BuiltInPlugins::reset();
}

}  // namespace
