// What the inspector's single-call controls are bound to, one row per control.
#include "Kelvane/knowledge/ui/panel/ColorSwatch.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/DocumentListColumns.h"
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/panel/PanelTagSections.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvane::testing {
namespace {

// Adds nothing to the shared fixture; the class exists so that its tests run under a name of their
// own.
class InspectorBindingsTest : public InfoPanelFixture {};

TEST_F(InspectorBindingsTest, EachControlCallsItsAction) {
    const auto a = document(storeA, "a.pdf");
    const auto named = document(storeA, "2024-03-05 - Invoice - ACME.pdf");
    const auto red = store.createTag(kelvane::testing::tagName("Red tag"), std::string("#DC2626"));
    store.createTag(kelvane::testing::tagName("Travel"), std::string("#16A34A"));
    // The document starts with exactly one tag, the red one. Travel is stored but not set on it,
    // so it is left over as something to suggest.
    store.setTag(a, red.id, true);
    refresh();
    auto& panel = infoPanel();
    // Looked up again on each call, because a selection or a refresh may replace the section and a
    // kept pointer could outlive it.
    const auto tags = [&] { return panel.findChild<PanelTagsSection*>("panel-tags"); };

    struct Row {
        const char* control;
        std::function<void()> check;
    };
    // The rows share one store and one panel and run in this order, so each selects its own
    // documents first. What a row saves stays for those after it: the tag Fresh remains on the
    // document.
    const Row rows[] = {
        {"kb-panel-tag-input: Return commits the typed tag",
         [&] {
             select({a});
             auto* input = tags()->findChild<QLineEdit*>("kb-panel-tag-input");
             QTest::keyClicks(input, "Fresh");
             QTest::keyClick(input, Qt::Key_Return);
             refresh();
             // Emptied once the tag is the document's.
             EXPECT_EQ(window().state().panel().panelTagInput, "");
             // Red tag plus Fresh.
             EXPECT_EQ(tags()->tags().size(), 2u);
         }},
        {"suggested tag: its label is the tag's chip",
         [&] {
             select({a});
             QTest::keyClicks(tags()->findChild<QLineEdit*>("kb-panel-tag-input"), "trav");
             const auto chips = tags()->findChild<QWidget*>("kb-panel-tag-suggestions")->findChildren<PanelTagChip*>();
             // The typed "trav" is lower case and incomplete, yet finds Travel, and nothing else
             // is offered.
             ASSERT_EQ(chips.size(), 1);
             EXPECT_EQ(chips[0]->text(), "Travel");
             EXPECT_EQ(chips[0]->textColor(), DocumentListColumns::tagChip(chips[0]->tag()).text);
             // Clears the typed text, which would otherwise still be in the panel's state for the
             // rows that follow.
             window().state().updatePanel([](auto& p) { p.panelTagInput.clear(); });
         }},
        {"colour entry: the swatch of its colour",
         [&] {
             select({a});
             // The menu is made without a parent, so the unique_ptr has to delete it.
             std::unique_ptr<QMenu> menu(tags()->makeMenu(red, nullptr));
             auto* teal = menu->findChild<QAction*>("kb-panel-tag-color-0");
             const QImage shown = teal->icon().pixmap(12, 12).toImage();
             // Compares the middle pixel of the 12 by 12 icon, away from the edges where smoothing
             // could change the colour.
             EXPECT_EQ(shown.pixelColor(6, 6).rgb(), colorSwatch(QStringLiteral("#0D9488")).pixelColor(6, 6).rgb());
             // The tag was created with #DC2626, and the entry of that colour carries the check
             // mark.
             EXPECT_TRUE(menu->findChild<QAction*>("kb-panel-tag-color-5")->property("checkMark").toBool());
         }},
        {"kb-panel-summary: every change schedules the save",
         [&] {
             select({a});
             auto* summary = panel.findChild<QPlainTextEdit*>("kb-panel-summary");
             ASSERT_TRUE(summary);
             summary->setPlainText("New summary");
             // Shows only that a save is pending; the loop after the rows lets it run.
             EXPECT_TRUE(panel.model().drafts().summary().waiting());
         }},
        {"Rename only the %1 others: the documents not named yet",
         [&] {
             std::vector<std::string> started;
             window().dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>& docs) {
                 for (const auto& d : docs) started.push_back(d.id);
             };
             select({a, named});
             // The current widget may hold the panel or be the panel itself. findChild looks at
             // descendants only, so the second case needs the cast.
             auto* multi = panel.current()->findChild<MultiSelectionPanel*>();
             if (!multi) multi = qobject_cast<MultiSelectionPanel*>(panel.current());
             ASSERT_TRUE(multi);
             multi->rename();
             // One of the two names already has the date form, which leaves a.pdf as the single
             // other.
             ASSERT_EQ(window().dialogs().kiUmbenennenOthers(), std::optional<int>(1));
             window().dialogs().kiUmbenennenOnlyOthers();
             EXPECT_EQ(started, std::vector<std::string>{a});
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        row.check();
    }
    // The scheduled summary save runs on the pool; the store must outlive it.
    for (int i = 0; i < 10000 && (panel.model().drafts().summary().waiting() || panel.model().runningSaves() > 0);
         ++i) {
        // Each round fires due timers, runs what was posted to the main executor and then gives
        // the pool a millisecond. The 10000 rounds bound the wait, so a save that hangs ends in
        // the check below.
        QCoreApplication::processEvents();
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(panel.model().runningSaves(), 0);
}

}  // namespace
}  // namespace kelvane::testing
