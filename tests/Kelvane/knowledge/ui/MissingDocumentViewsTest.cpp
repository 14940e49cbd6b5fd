// A document whose file went missing, in every view of a store window that shows documents or
// counts them: the list, icon and column views show it dimmed with its chip, the one way the
// list decides; the panels and every folder's count leave it out, as the store's figures do.
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/list/StatusChipView.h"
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Kind = DocumentListContent::StatusChip::Kind;

// Puts a list view on the same window as the info panel, so one store change can be checked in the
// list, icon and column modes and in the panels. A test writes documents and folders to the store,
// calls refresh(), then switches modes with showMode() and compares what each view shows.
struct MissingDocumentViewsTest : InfoPanelFixture {
    std::unique_ptr<DocumentListView> list;

    void TearDown() override {
        settleAll();
        // The list is built on the panel's window, so it goes before the base class tears that
        // window down, and after settleAll() has run what was still queued.
        list.reset();
        InfoPanelFixture::TearDown();
    }
    //! The list of the panel's window, its icon and column views reading no files.
    DocumentListView& listView(InfoPanel& panel) {
        view.setKbViewMode("list");
        list = std::make_unique<DocumentListView>(panel.model().list());
        const DocumentSource nothing{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                                     [](const std::string&) { return std::string(); }};
        list->iconView()->iconSource = nothing;
        list->columnView()->iconSource = nothing;
        list->resize(900, 500);
        list->show();
        return *list;
    }
    // Several rounds are needed because a drained task can post a Qt event and an event can queue
    // another task; three passes let such a chain run out before the test reads widgets.
    void showMode(const char* mode) {
        view.setKbViewMode(mode);
        list->refresh();
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // Creates the folder in the store directly, without the window's dialogs, and returns its new
    // id. The window learns of it at the next refresh().
    std::string folderNamed(const std::string& name) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, std::nullopt, kelvane::testing::folderName(name), id,
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
};

// What one view shows of a document beside its name.
struct Shown {
    // Stays false when the view has no widget for the document, so a missing row is told apart
    // from a row with default values.
    bool found = false;
    // Fully opaque unless a name label says otherwise.
    double nameAlpha = 1;
    // Empty when no chip is shown, which is what a document in good order expects.
    std::optional<Kind> chip;
    QString chipText;
    QString chipHelp;
};

// Reads an icon tile or a column row, whichever is given: the two name labels have different
// object names, and a holder has one or the other. Dimming is taken from the alpha of the label's
// text colour. A null holder returns with found still false, which stops the test at its ASSERT.
Shown shownBy(QWidget* holder) {
    Shown out;
    if (!holder) return out;
    out.found = true;
    for (auto* label : holder->findChildren<QLabel*>())
        if (label->objectName() == "kb-tile-name" || label->objectName() == "kb-column-name")
            out.nameAlpha = label->palette().color(QPalette::WindowText).alphaF();
    if (auto* chip = holder->findChild<StatusChipLabel*>("kb-status-chip")) {
        out.chip = chip->chip().kind;
        out.chipText = chip->chip().text;
        out.chipHelp = chip->toolTip();
    }
    return out;
}

TEST_F(MissingDocumentViewsTest, EveryViewShowsAMissingDocumentDimmedWithItsChip) {
    const auto present = document(storeA, "present.pdf");
    const auto gone = document(storeA, "gone.pdf");
    const auto copy = document(storeA, "copy.pdf");
    // A fixed moment, 3 March 2030 at 14:05 UTC, so the expected help text does not depend on when
    // the test runs.
    const Date since = Date(std::chrono::sys_days(std::chrono::year(2030) / 3 / 3)) + 14h + 5min;
    store.setDocumentMissing(gone, since);
    // The copy points to the present document as its original; clicking its chip has to lead
    // there.
    store.setDocumentDuplicate(copy, present);
    refresh();
    auto& panel = infoPanel();
    auto& v = listView(panel);
    // Pairs a view mode with a way of reading one document in it, so all three views go through
    // the same expectations.
    struct View {
        const char* name;
        const char* mode;
        std::function<Shown(const std::string&)> shown;
    };
    const std::vector<View> views = {
        {"list", "list",
         [&](const std::string& id) {
             Shown out;
             // For the list the row's content is read, with its name opacity and chip, and not a
             // widget; the other two views are read from their labels through shownBy().
             const auto row = v.content().documentRow(*KBBrowser::documentsFor({id}, scope().documents()).begin());
             out.found = true;
             out.nameAlpha = row.nameOpacity;
             if (row.chip) {
                 out.chip = row.chip->kind;
                 out.chipText = row.chip->text;
                 out.chipHelp = row.chip->help;
             }
             return out;
         }},
        {"icons", "icons",
         [&](const std::string& id) {
             return shownBy(v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + id)));
         }},
        {"columns", "columns", [&](const std::string& id) { return shownBy(v.columnView()->row(id)); }},
    };
    // The removal date is 168 hours, that is seven days, after the loss: 3 March gives 10 March
    // 2030. Both dates go through skeletonDate, so the expectation follows the same locale as the
    // chip's help.
    const QString help = QStringLiteral("missing since %1 – removed on %2")
                             .arg(QString::fromStdString(KBBrowser::skeletonDate(since, "dMMMjmm")),
                                  QString::fromStdString(KBBrowser::skeletonDate(since + 168h, "dMMMy")));
    for (const auto& each : views) {
        SCOPED_TRACE(each.name);
        showMode(each.mode);
        const auto shownPresent = each.shown(present);
        ASSERT_TRUE(shownPresent.found);
        EXPECT_DOUBLE_EQ(shownPresent.nameAlpha, 1.0);
        EXPECT_FALSE(shownPresent.chip);

        const auto shownGone = each.shown(gone);
        ASSERT_TRUE(shownGone.found);
        // A QColor stores alpha as an integer, so 0.55 comes back slightly off and needs a
        // tolerance; 1.0 is kept exactly.
        EXPECT_NEAR(shownGone.nameAlpha, 0.55, 0.01);
        ASSERT_TRUE(shownGone.chip);
        EXPECT_EQ(*shownGone.chip, Kind::missing);
        EXPECT_EQ(shownGone.chipText, "Missing");
        EXPECT_EQ(shownGone.chipHelp, help);

        const auto shownCopy = each.shown(copy);
        ASSERT_TRUE(shownCopy.found);
        // A duplicate gets a chip but is not dimmed; only a missing document is.
        EXPECT_DOUBLE_EQ(shownCopy.nameAlpha, 1.0);
        ASSERT_TRUE(shownCopy.chip);
        EXPECT_EQ(*shownCopy.chip, Kind::duplicate);
    }
    // The duplicate's chip shows its original in the icon and column views too.
    for (const char* mode : {"icons", "columns"}) {
        SCOPED_TRACE(mode);
        showMode(mode);
        // Cleared before each click, or the selection left by the icon mode would let the column
        // mode pass without its click doing anything.
        panel.model().list().window().state().updateSelection([](auto& s) { s.selectedDocIds.clear(); });
        // The cast gives both branches of the conditional one type, QWidget*, as a tile and a
        // column row are different classes.
        QWidget* holder =
            std::string(mode) == "icons"
                ? static_cast<QWidget*>(v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + copy)))
                : v.columnView()->row(copy);
        ASSERT_TRUE(holder);
        auto* chip = holder->findChild<StatusChipLabel*>("kb-status-chip");
        ASSERT_TRUE(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        // The click selects the original alone, not the copy whose chip was clicked.
        EXPECT_EQ(panel.model().list().window().state().selection().selectedDocIds, std::set<std::string>{present});
    }
}

// Every count the window shows leaves a missing document out: the empty panel's line, the
// folder panel's, and the number beside a folder in the list, icon and column views.
TEST_F(MissingDocumentViewsTest, EveryCountLeavesAMissingDocumentOut) {
    // Two documents go into the folder and two stay outside, and one of each pair is missing. That
    // leaves 1 to be counted in the folder and 2 in the whole store, out of 4.
    const auto folder = folderNamed("Letters");
    const auto inside = document(storeA, "inside.pdf");
    const auto insideGone = document(storeA, "inside-gone.pdf");
    store.setDocumentFolder(inside, folder);
    store.setDocumentFolder(insideGone, folder);
    document(storeA, "top.pdf");
    const auto topGone = document(storeA, "top-gone.pdf");
    store.setDocumentMissing(insideGone, std::chrono::system_clock::now() - 1h);
    store.setDocumentMissing(topGone, std::chrono::system_clock::now() - 1h);
    // The store was written behind the window's back; without this the views would count the state
    // before.
    refresh();
    auto& panel = infoPanel();
    auto& v = listView(panel);
    struct Count {
        const char* name;
        std::function<QString()> shown;
        QString expected;
    };
    // Returns an empty string when the holder or the label is absent, so a view that shows nothing
    // fails the comparison and does not crash the test.
    const auto labelText = [](QWidget* holder, const char* name) {
        auto* label = holder ? holder->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    };
    // Each reader first brings about the selection or mode it needs, so the entries do not depend
    // on each other's order. The 20 in the first expectation is the size in bytes of the two
    // present files together.
    const std::vector<Count> counts = {
        {"the empty panel",
         [&] {
             select({});
             auto* empty = panel.findChild<EmptyPanel*>();
             return empty ? empty->countLine() : QString();
         },
         QStringLiteral("2 files · ") + QString::fromStdString(fileSizeText(20))},
        {"the folder panel",
         [&] {
             select({}, folder);
             auto* shown = panel.findChild<FolderPanel*>();
             // The text is copied before the selection is cleared, since the folder panel need not
             // outlive that change.
             const QString line = labelText(shown, "kb-panel-folder-counts");
             select({});
             return line;
         },
         QStringLiteral("1 file · 0 subfolders")},
        {"a folder row of the list",
         [&] {
             showMode("list");
             // The row content carries the count as a number; it is turned into text to share one
             // comparison with the labels.
             return QString::number(v.content().folderRow(*scope().folders().begin()).count);
         },
         QStringLiteral("1")},
        {"a folder tile",
         [&] {
             showMode("icons");
             return labelText(v.iconView()->findChild<IconTile*>(QString::fromStdString("kb-tile-" + folder)),
                              "kb-tile-detail");
         },
         QStringLiteral("1")},
        {"a folder row of the columns",
         [&] {
             showMode("columns");
             return labelText(v.columnView()->row(folder), "kb-column-count");
         },
         QStringLiteral("1")},
    };
    for (const auto& count : counts) {
        SCOPED_TRACE(count.name);
        EXPECT_EQ(count.shown(), count.expected);
    }
    // The list still shows them all.
    EXPECT_EQ(panel.model().list().filteredDocuments().size(), 4u);
    // Four documents are listed but two are counted, so leaving a document out of the figures does
    // not hide it.
    EXPECT_EQ(panel.model().list().window().dialogs().countedDocuments().size(), 2u);
}

}  // namespace
}  // namespace kelvane::testing
