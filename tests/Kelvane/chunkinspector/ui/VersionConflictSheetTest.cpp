// The conflict question and its drop sheet offscreen, bound to a pending drop the test holds:
// the toggle, the comparison lines, the answers and apply-to-all, a fresh question per
// conflict, cancelling and an index outside the list.
#include "Kelvane/chunkinspector/ui/VersionConflictSheet.h"
#include "KelvaneCore/services/FileSizeText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace kelvane {
namespace {

using Choice = VersionConflictChoice;

// Plays the owner of a pending drop, so the sheet can be checked without a window or a store.
// drop() builds the conflicts and binds the sheet to callbacks over the held value. A pressed
// button calls back into the fixture, the rules change the value, and follow() makes the sheet
// read it again. An import is collected once the questions are settled, and the sheet then has no
// content. Widgets have to be looked up again after each answer, because every conflict gets new
// content.
struct VersionConflictSheetTest : ::testing::Test {
    std::optional<PendingVersionConflictDrop> pending;
    std::vector<VersionConflictImport> imports;
    std::unique_ptr<VersionConflictDropSheet> sheet;

    void drop(std::vector<std::string> names) {
        PendingVersionConflictDrop d;
        d.id = "drop";
        d.urls = {"/tmp/drop/a"};
        d.projectId = "p1";
        // The existing file has 2500 bytes and a date, the new one 1200 bytes and no date, so both
        // forms of a comparison line appear.
        for (auto& name : names) d.conflicts.push_back({name, 2500, dateFromSeconds(1e9), 1200, std::nullopt});
        pending = d;
        VersionConflictDropSheet::Binding binding;
        binding.pending = [this] { return pending; };
        binding.resolve = [this](Choice choice, bool all) {
            // The rules change pending in place, either moving on to the next conflict or clearing
            // it, and return an import only when no question is left.
            if (auto import = VersionConflictRules::resolveConflict(pending, choice, all)) imports.push_back(*import);
            // The sheet reads its state through the binding and is not told of changes, so whoever
            // changes pending has to call follow().
            sheet->follow();
        };
        binding.cancel = [this] {
            pending.reset();
            sheet->follow();
        };
        // The answer callbacks use this pointer, which is set only here; they run on a button
        // press and so after the assignment.
        sheet = std::make_unique<VersionConflictDropSheet>(std::move(binding));
        sheet->show();
    }
    // Gives null when the sheet has no content, so a lookup after the last answer does not crash.
    template <typename T = QWidget>
    T* in(const char* name) {
        return sheet->content() ? sheet->content()->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }
    void press(const char* name) { QTest::mouseClick(in<QPushButton>(name), Qt::LeftButton); }
};

TEST_F(VersionConflictSheetTest, OneConflictHasNoToggleAndSkipImportsAtOnce) {
    drop({"a.pdf"});
    ASSERT_NE(sheet->content(), nullptr);
    EXPECT_EQ(sheet->content()->width(), 520);
    EXPECT_EQ(in<QLabel>("kb-conflict-title")->text(), "\u201Ca.pdf\u201D already exists");
    // With one conflict the toggle is not built at all, as it would change nothing.
    EXPECT_EQ(in("kb-conflict-apply-all"), nullptr);
    EXPECT_TRUE(in<QPushButton>("kb-conflict-version")->isDefault());
    press("kb-conflict-skip");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].choices, (std::map<std::string, Choice>{{"a.pdf", Choice::skip}}));
    EXPECT_FALSE(pending);
    EXPECT_EQ(sheet->content(), nullptr);
}

TEST_F(VersionConflictSheetTest, ReplaceForAllImportsEveryConflict) {
    drop({"a.pdf", "b.pdf", "c.pdf"});
    EXPECT_EQ(in<QCheckBox>("kb-conflict-apply-all")->text(), "Apply to all 3 conflicts");
    in<QCheckBox>("kb-conflict-apply-all")->setChecked(true);
    press("kb-conflict-replace");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].choices,
              (std::map<std::string, Choice>{
                  {"a.pdf", Choice::replace}, {"b.pdf", Choice::replace}, {"c.pdf", Choice::replace}}));
}

TEST_F(VersionConflictSheetTest, EachConflictGetsAFreshQuestion) {
    drop({"a.pdf", "b.pdf", "c.pdf"});
    press("kb-conflict-skip");
    EXPECT_TRUE(imports.empty());
    ASSERT_NE(sheet->content(), nullptr);
    EXPECT_EQ(sheet->content()->conflict().filename, "b.pdf");
    auto* toggle = in<QCheckBox>("kb-conflict-apply-all");
    // The tick belongs to one question. Carried over, it would apply the next answer to conflicts
    // the user has not seen.
    EXPECT_FALSE(toggle->isChecked());
    // Three conflicts less the answered one: the current question counts as open too.
    EXPECT_EQ(toggle->text(), "Apply to all 2 conflicts");
    toggle->setChecked(true);
    press("kb-conflict-version");
    ASSERT_EQ(imports.size(), 1u);
    // Apply-to-all reaches forward only: "b.pdf" and "c.pdf" take the answer, while "a.pdf" keeps
    // its earlier skip.
    EXPECT_EQ(imports[0].choices,
              (std::map<std::string, Choice>{
                  {"a.pdf", Choice::skip}, {"b.pdf", Choice::version}, {"c.pdf", Choice::version}}));
}

TEST_F(VersionConflictSheetTest, TheToggleCountsOpenConflicts) {
    drop({"a", "b", "c", "d", "e"});
    press("kb-conflict-skip");
    press("kb-conflict-skip");
    // Five conflicts less two answered leaves three, the current one included.
    EXPECT_EQ(in<QCheckBox>("kb-conflict-apply-all")->text(), "Apply to all 3 conflicts");
}

TEST_F(VersionConflictSheetTest, ComparisonLinesWithAndWithoutDate) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // The date text follows ICU's default locale, which is shared by the whole process, so it is
    // pinned here and put back at the end for the other tests.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    drop({"a.pdf"});
    // The expected lines come from the same helpers the sheet's texts are compared with, so this
    // checks which value stands in which line and not the formatting itself.
    EXPECT_EQ(in<QLabel>("kb-conflict-new")->text().toStdString(), fileSizeText(1200));
    EXPECT_EQ(in<QLabel>("kb-conflict-existing")->text().toStdString(),
              VersionConflictRules::versionDateText(dateFromSeconds(1e9)) + " \u00B7 " + fileSizeText(2500));
    icu::Locale::setDefault(previous, status);
}

TEST_F(VersionConflictSheetTest, CancelImportAfterTwoOfFourImportsNothing) {
    drop({"a", "b", "c", "d"});
    press("kb-conflict-skip");
    press("kb-conflict-replace");
    press("kb-conflict-cancel");
    EXPECT_FALSE(pending);
    // The two answers already given are dropped with the rest: cancelling covers the whole drop,
    // not just the open question.
    EXPECT_TRUE(imports.empty());
    EXPECT_EQ(sheet->content(), nullptr);
}

TEST_F(VersionConflictSheetTest, EscapeCancelsWithoutClosingTheSheetItself) {
    drop({"a", "b"});
    // A plain QDialog hides itself on Escape. Here the key has to go through the cancel callback,
    // and closing stays with the owner of the sheet.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(pending);
    EXPECT_TRUE(imports.empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(VersionConflictSheetTest, TwoConflictsOfOneNameKeepTheLaterAnswer) {
    drop({"same.pdf", "same.pdf"});
    press("kb-conflict-skip");
    ASSERT_NE(sheet->content(), nullptr);
    press("kb-conflict-version");
    ASSERT_EQ(imports.size(), 1u);
    // Answers are kept by file name, so the second "same.pdf" overwrites the skip of the first and
    // one entry remains.
    EXPECT_EQ(imports[0].choices, (std::map<std::string, Choice>{{"same.pdf", Choice::version}}));
}

TEST_F(VersionConflictSheetTest, AnIndexOutsideTheListShowsNoContent) {
    drop({"a", "b"});
    // With two conflicts the valid indices are 0 and 1. The sheet has to check the range before it
    // reads the list.
    pending->index = 7;
    sheet->follow();
    EXPECT_EQ(sheet->content(), nullptr);
}

}  // namespace
}  // namespace kelvane
