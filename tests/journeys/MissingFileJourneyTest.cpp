// A journey through a file that another program deletes from a store's folder: its row stays,
// dimmed, with the "Missing" chip that says since when it is missing and when it will be
// removed, in the list, icon and column views alike; the panel's count leaves it out; "Remove
// Missing" says how many entries it removes and removes that one alone.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDate>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// What the row showing `name` says beside its name and below it, as a screen reader hears it.
QString rowSays(Journey& journey, const QString& name) {
    const QModelIndex index = rowOf(documentList(journey), name);
    return index.isValid() ? index.data(Qt::AccessibleDescriptionRole).toString() : QString();
}

std::string idNamed(const std::string& name) {
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document))
        if (d.filename == name) return d.id;
    return {};
}

// The tooltip of the status chip on a tile or row, and whether its name is dimmed.
struct Mark {
    QString chipTip;
    bool dimmed = false;
};
Mark markOf(QWidget* holder) {
    Mark mark;
    if (!holder) return mark;
    if (auto* chip = holder->findChild<QWidget*>(QStringLiteral("kb-status-chip"))) mark.chipTip = chip->toolTip();
    for (auto* label : holder->findChildren<QLabel*>())
        if (label->objectName() == QStringLiteral("kb-tile-name") ||
            label->objectName() == QStringLiteral("kb-column-name"))
            mark.dimmed = label->palette().color(QPalette::WindowText).alphaF() < 0.9;
    return mark;
}

int storedNamed(const std::string& name) {
    int n = 0;
    for (const auto& d : KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document))
        n += d.filename == name;
    return n;
}

TEST(Journeys, AFileDeletedFromTheStoresFolderShowsAsMissingUntilRemoveMissingRemovesIt) {
    Journey journey("missing-file");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Household";
        storeWithFiles(journey, folder,
                       {{"boiler.txt", "The boiler service is due in October."},
                        {"lease.txt", "The lease of the flat runs until March."}});
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "lease.txt"); }, 20000))
            << "the import put no file into the store's folder";

        // Another program deletes the file.
        ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), {QString::fromStdString((folder / "lease.txt").string())}),
                  0);
        const QDate removal = QDate::currentDate().addDays(7);
        EXPECT_TRUE(Journey::waitFor(
            [&] { return rowSays(journey, QStringLiteral("lease.txt")).startsWith(QStringLiteral("Missing: ")); },
            30000))
            << "the row says: " << rowSays(journey, QStringLiteral("lease.txt")).toStdString();
        const QString said = rowSays(journey, QStringLiteral("lease.txt"));
        EXPECT_TRUE(said.contains(QStringLiteral("missing since "))) << said.toStdString();
        const auto removedOn = said.indexOf(QStringLiteral(" – removed on "));
        ASSERT_GE(removedOn, 0) << said.toStdString();
        EXPECT_TRUE(namesDay(said.mid(removedOn), removal)) << said.toStdString();
        EXPECT_FALSE(rowSays(journey, QStringLiteral("boiler.txt")).contains(QStringLiteral("Missing")));
        auto* remove = journey.find<QAbstractButton>(QStringLiteral("kb-remove-missing"), 10000);
        ASSERT_TRUE(remove) << "the header offers no Remove Missing";
        EXPECT_TRUE(Journey::waitFor([&] { return remove->text() == QStringLiteral("Remove Missing (1)"); }, 10000))
            << remove->text().toStdString();
        journey.picture("missing-row");

        // The panel counts the file that is there; the missing one is only listed.
        auto* count = journey.find<QLabel>(QStringLiteral("kb-panel-placeholder-count"), 10000);
        ASSERT_TRUE(count) << "the empty panel shows no count";
        EXPECT_TRUE(Journey::waitFor([&] { return count->text().startsWith(QStringLiteral("1 file · ")); }, 10000))
            << count->text().toStdString();

        // The icon and the column views mark it as the list does.
        const std::string gone = idNamed("lease.txt");
        const std::string there = idNamed("boiler.txt");
        ASSERT_FALSE(gone.empty());
        struct View {
            const char* entry;
            const char* holder;
            const char* picture;
        };
        for (const View view : {View{"kb-view-icons", "kb-tile-", "missing-tile"},
                                View{"kb-view-columns", "kb-column-row-", "missing-column-row"}}) {
            SCOPED_TRACE(view.entry);
            journey.choose(QStringLiteral("kb-view-mode"), QString::fromLatin1(view.entry));
            QWidget* holder = journey.find(QString::fromLatin1(view.holder) + QString::fromStdString(gone), 10000);
            ASSERT_TRUE(holder) << "the view shows no " << view.holder << " for the missing file";
            const Mark mark = markOf(holder);
            EXPECT_TRUE(mark.chipTip.startsWith(QStringLiteral("missing since "))) << mark.chipTip.toStdString();
            EXPECT_TRUE(namesDay(mark.chipTip.mid(mark.chipTip.indexOf(QStringLiteral(" – removed on "))), removal))
                << mark.chipTip.toStdString();
            EXPECT_TRUE(mark.dimmed) << "the missing file's name is not dimmed";
            const Mark present = markOf(journey.find(QString::fromLatin1(view.holder) + QString::fromStdString(there)));
            EXPECT_TRUE(present.chipTip.isEmpty());
            EXPECT_FALSE(present.dimmed);
            journey.picture(view.picture);
        }
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-list"));
        remove = journey.find<QAbstractButton>(QStringLiteral("kb-remove-missing"), 10000);
        ASSERT_TRUE(remove);

        journey.click(remove);
        auto* run = journey.find<QAbstractButton>(QStringLiteral("aufraeumen-ausfuehren"), 10000);
        ASSERT_TRUE(run) << "Remove Missing opened no sheet";
        EXPECT_EQ(run->text(), QStringLiteral("Remove 1 entry"));
        EXPECT_TRUE(journey.findText(QStringLiteral("lease.txt"), 3000)) << "the sheet does not name the file";
        journey.picture("remove-missing");
        journey.click(run);

        EXPECT_TRUE(Journey::waitFor([&] { return storedNamed("lease.txt") == 0; }, 20000))
            << "the missing entry is still stored";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return !rowOf(documentList(journey), QStringLiteral("lease.txt")).isValid(); }, 10000))
            << "the missing row is still listed";
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-remove-missing")); }, 10000))
            << "Remove Missing is still offered";
        EXPECT_EQ(storedNamed("boiler.txt"), 1) << "the file that is there went too";
        EXPECT_TRUE(rowOf(documentList(journey), QStringLiteral("boiler.txt")).isValid());
        journey.picture("missing-removed");
    });
}

// The header's count is that of the entries missing now: one removed by hand leaves
// "Remove Missing (1)" at once, not the count of the folder's last pass.
TEST(Journeys, RemoveMissingCountsTheEntriesMissingNow) {
    Journey journey("missing-count");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Household";
        storeWithFiles(journey, folder,
                       {{"boiler.txt", "The boiler service is due in October."},
                        {"lease.txt", "The lease of the flat runs until March."},
                        {"meter.txt", "The meter was read in January."}});
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(Journey::waitFor(
            [&] { return fs::exists(folder / "lease.txt") && fs::exists(folder / "meter.txt"); }, 20000))
            << "the import put no files into the store's folder";

        // Another program deletes two of them.
        for (const char* name : {"lease.txt", "meter.txt"})
            ASSERT_EQ(QProcess::execute(QStringLiteral("rm"), {QString::fromStdString((folder / name).string())}), 0);
        // The header is built anew as the store changes: its button is looked up each time.
        const auto headerSays = [&](const QString& text) {
            auto* shown = qobject_cast<QAbstractButton*>(journey.visible(QStringLiteral("kb-remove-missing")));
            return shown && shown->text() == text;
        };
        ASSERT_TRUE(Journey::waitFor([&] { return headerSays(QStringLiteral("Remove Missing (2)")); }, 30000))
            << "the header does not offer Remove Missing (2)";
        journey.picture("two-missing");

        // One of them removed by hand, from its row's menu: a missing entry goes without a
        // question.
        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("lease.txt"), QStringLiteral("Remove …")));
        ASSERT_TRUE(Journey::waitFor([&] { return storedNamed("lease.txt") == 0; }, 20000))
            << "the missing entry is still stored";
        EXPECT_TRUE(Journey::waitFor([&] { return headerSays(QStringLiteral("Remove Missing (1)")); }, 10000))
            << "the header still counts the entry removed by hand";
        EXPECT_EQ(storedNamed("meter.txt"), 1);
        journey.picture("one-missing");
    });
}

}  // namespace
}  // namespace kelvane::journeys
