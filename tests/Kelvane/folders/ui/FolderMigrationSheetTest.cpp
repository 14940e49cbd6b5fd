// The folder migration sheet offscreen: rows and dividers, a row going from offered to
// running to done, the index-only box and the footer button.
#include "Kelvane/folders/ui/FolderMigrationSheet.h"
#include "Kelvane/ui/ProjectIconView.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Posting stores the task and runs nothing, so a test can look at the sheet between a click and
// the work that click started. Nothing moves on until run() is called.
struct QueuePool final : Executor {
    std::deque<Task> tasks;
    void post(Task task) override { tasks.push_back(std::move(task)); }
    void run() {
        while (!tasks.empty()) {
            // The task is moved out and popped before it is called, so a task that posts another
            // can grow the deque without touching the one being run. The loop then picks up the
            // new one in the same call.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

// Answers the folder question without a dialog. An empty folder stands for a cancelled dialog,
// which is also the state a test starts in unless it sets one.
struct OneFolder final : FolderChooser {
    std::optional<fs::path> folder;
    std::optional<fs::path> chooseDirectory(const std::string&, const std::string&,
                                            const std::optional<fs::path>&) override {
        return folder;
    }
    WholeFolderAnswer confirmWholeFolder(const std::string&, const std::string&) override {
        return WholeFolderAnswer::useAnyway;
    }
};

KBProject project(const std::string& id, const std::string& name) {
    KBProject p;
    p.id = id;
    p.name = name;
    return p;
}

KBDocument document(const std::string& name) {
    KBDocument d;
    d.id = name;
    d.filename = name;
    return d;
}

struct SheetTest : ::testing::Test {
    QueuePool pool;
    OneFolder chooser;
    StoreFolderWatcher::MigrationResult answer;
    std::vector<std::string> deleted;
    int closed = 0;

    // The environment's functions hold this fixture by pointer, so a model has to go before the
    // fixture does. The migration returns a copy of answer as it is when the pool runs it, so a
    // test may set answer after making the model but before finish().
    std::unique_ptr<FolderMigrationModel> model(const std::vector<KBProject>& projects) {
        // The main executor is shared by the whole process. Draining it first keeps work left
        // there by an earlier test from running in the middle of this one.
        MainExecutor::shared().drain();
        FolderMigrationModel::Environment env{.main = MainExecutor::shared(), .pool = pool, .chooser = &chooser};
        env.migrate = [this](const std::string&, const fs::path&) { return std::optional(answer); };
        env.deleteDocument = [this](const std::string& id) { deleted.push_back(id); };
        env.suggestedParent = fs::path("/home/someone/Documents");
        return std::make_unique<FolderMigrationModel>(projects, env, [this] { ++closed; });
    }
    // The pool goes first, so whatever its work hands to the main executor is handled in the same
    // call. The other way round, a result could stay queued.
    void finish() {
        pool.run();
        MainExecutor::shared().drain();
    }
};

TEST_F(SheetTest, RowsAndDividers) {
    struct Case {
        std::vector<KBProject> projects;
        int dividers;
    };
    // Dividers stand between rows, not around them: one store gives 0 and three stores give 2.
    const std::vector<Case> cases = {
        {{project("a", "Invoices")}, 0},
        {{project("a", "Invoices"), project("b", "Letters"), project("c", "Taxes")}, 2},
    };
    for (const auto& c : cases) {
        auto m = model(c.projects);
        FolderMigrationSheet sheet(*m);
        EXPECT_EQ(sheet.width(), 620);
        EXPECT_EQ(static_cast<int>(sheet.findChildren<QFrame*>("migration-divider").size()), c.dividers);
        EXPECT_EQ(sheet.findChildren<QPushButton*>("migration-choose").size(), c.projects.size());
        auto* close = sheet.findChild<QPushButton*>("migration-close");
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isDefault());
        EXPECT_EQ(close->text(), "Later");
        EXPECT_TRUE(sheet.findChild<QWidget*>("migration-row-a")->isVisibleTo(&sheet));
        const auto details = sheet.findChildren<QLabel*>("migration-detail");
        ASSERT_FALSE(details.empty());
        // The full path shows in the tooltip, whatever the label has room for: the suggested
        // parent, then a Kelvane folder, then the store's name.
        EXPECT_EQ(details.front()->toolTip(), "/home/someone/Documents/Kelvane/Invoices");
    }
}

// A long folder path is shortened to the room its row leaves beside the button, never cut there.
TEST_F(SheetTest, ALongPathFitsItsRow) {
    auto m = model({project("a", std::string(120, 'L'))});
    FolderMigrationSheet sheet(*m);
    // The label has its real width only after the sheet is shown and the layout events have run.
    // Measured earlier, the comparison of text and width would say nothing.
    sheet.show();
    QApplication::processEvents();
    auto* detail = sheet.findChild<QLabel*>("migration-detail");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->text().contains(QChar(0x2026))) << detail->text().toStdString();
    EXPECT_LE(detail->fontMetrics().horizontalAdvance(detail->text()), detail->width()) << detail->text().toStdString();
}

// A store name that looks like markup is shown as typed, in the row and in its folder's path.
TEST_F(SheetTest, AStoresNameIsShownAsTyped) {
    const std::string name = "Bob's \"Store\" & <b>x</b>";
    auto m = model({project("a", name)});
    FolderMigrationSheet sheet(*m);
    for (const char* label : {"migration-name", "migration-detail"}) {
        SCOPED_TRACE(label);
        auto* shown = sheet.findChild<QLabel*>(label);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().contains(QStringLiteral("<b>x</b>"))) << shown->text().toStdString();
        EXPECT_EQ(shown->textFormat(), Qt::PlainText) << "the name's tags are drawn as formatting";
    }
}

// Each row draws its store's own icon as the sidebar does: its symbol in its colour.
TEST_F(SheetTest, EachRowShowsItsStoresOwnIcon) {
    KBProject red = project("a", "Invoices");
    red.icon = "doc.text";
    red.colorHex = "#FF3B30";
    KBProject plain = project("b", "Letters");
    auto m = model({red, plain});
    FolderMigrationSheet sheet(*m);
    // The expected symbol and colour come from an icon view built from the same store, so the
    // sheet is held to what that view shows and not to fixed values. The second store sets neither
    // icon nor colour and covers the defaults.
    for (const auto& p : {red, plain}) {
        SCOPED_TRACE(p.name);
        auto* row = sheet.findChild<QWidget*>(QString::fromStdString("migration-row-" + p.id));
        ASSERT_NE(row, nullptr);
        auto* icon = row->findChild<ProjectIconView*>("migration-icon");
        ASSERT_NE(icon, nullptr);
        ProjectIconView expected(p, 16);
        EXPECT_EQ(icon->symbolName(), expected.symbolName());
        EXPECT_EQ(icon->symbolColor(), expected.symbolColor());
    }
}

TEST_F(SheetTest, ARowGoesFromOfferedToRunningToDone) {
    auto m = model({project("a", "Invoices"), project("b", "Letters")});
    FolderMigrationSheet sheet(*m);
    // Folder and answer are set before the click, as the click asks the chooser at once. The
    // answer moves no file and names one document that has no stored file.
    chooser.folder = fs::path("/somewhere/Invoices");
    answer.moved = 0;
    answer.indexOnly = {document("scan.pdf")};
    sheet.findChildren<QPushButton*>("migration-choose").front()->click();
    QApplication::processEvents();
    // The migration still waits in the pool here. The first row has swapped its button for the
    // progress bar, so the one button left is the second store's, and it is disabled while the
    // first store runs.
    EXPECT_NE(sheet.findChild<QProgressBar*>("migration-running"), nullptr);
    const auto buttons = sheet.findChildren<QPushButton*>("migration-choose");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_FALSE(buttons.front()->isEnabled());

    finish();
    QApplication::processEvents();
    EXPECT_EQ(sheet.findChild<QProgressBar*>("migration-running"), nullptr);
    EXPECT_NE(sheet.findChild<QLabel*>("migration-done"), nullptr);
    EXPECT_TRUE(sheet.findChildren<QPushButton*>("migration-choose").front()->isEnabled());
    EXPECT_EQ(sheet.findChildren<QLabel*>("migration-detail").front()->text(), "0 files moved");
    auto* count = sheet.findChild<QLabel*>("migration-index-only-count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "1 document has no stored file and cannot move.");
    // The second store is still on offer, so the footer keeps saying Later. It turns to Done
    // further down, once both stores are through.
    EXPECT_EQ(sheet.findChild<QPushButton*>("migration-close")->text(), "Later");

    // The click takes the box away at once, while the deletion waits in the pool. That is why
    // deleted is still empty before finish() and holds the document afterwards.
    sheet.findChild<QPushButton*>("migration-remove")->click();
    QApplication::processEvents();
    EXPECT_EQ(sheet.findChild<QLabel*>("migration-index-only-count"), nullptr);
    EXPECT_TRUE(deleted.empty());  // the box goes first
    finish();
    EXPECT_EQ(deleted, std::vector<std::string>{"scan.pdf"});

    // The first row no longer has this button, so the lookup by name finds the second store's.
    sheet.findChild<QPushButton*>("migration-choose")->click();
    finish();
    QApplication::processEvents();
    EXPECT_EQ(sheet.findChild<QPushButton*>("migration-close")->text(), "Done");
    sheet.findChild<QPushButton*>("migration-close")->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(SheetTest, ACancelledDialogKeepsTheButton) {
    auto m = model({project("a", "Invoices")});
    FolderMigrationSheet sheet(*m);
    // No folder was set, so the chooser returns nothing, as after Cancel. No task may reach the
    // pool then, and the button has to stay usable for another try.
    sheet.findChild<QPushButton*>("migration-choose")->click();
    QApplication::processEvents();
    EXPECT_TRUE(pool.tasks.empty());
    ASSERT_NE(sheet.findChild<QPushButton*>("migration-choose"), nullptr);
    EXPECT_TRUE(sheet.findChild<QPushButton*>("migration-choose")->isEnabled());
}

}  // namespace
}  // namespace kelvane
