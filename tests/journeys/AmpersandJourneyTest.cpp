// A journey with names holding "&", which a button, a tick box or a menu entry would read as the
// mark of a keyboard shortcut and drop: a store "R&D" offered to other stores is named so on the
// other store's tick box, and a folder "Tax & VAT" so in a document's "Move to Folder" menu.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The text an entry or a tick box shows: "&&" reads "&", a lone "&" marks a shortcut.
QString shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

void openSettingsOf(Journey& journey, const QString& id) {
    journey.click(journey.find(QStringLiteral("sidebar-project-name-") + id));
    journey.click(QStringLiteral("kb-subtab-settings"));
}

TEST(Journeys, NamesWithAnAmpersandReadAsTypedOnTickBoxesAndMenuEntries) {
    Journey journey("ampersand-names");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path office = journey.home() / "Office";
        fs::create_directories(office);
        storeWithFiles(journey, journey.home() / "R&D", {{"memo.txt", "A memo about the lab's budget."}});
        if (::testing::Test::HasFatalFailure()) return;

        // A folder whose name holds "&", offered as a target of the document's menu.
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* folderName = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(folderName) << "New Folder opened no sheet";
        folderName->selectAll();
        journey.type(folderName, QStringLiteral("Tax & VAT"));
        journey.click(QStringLiteral("kb-folder-confirm"));
        ASSERT_TRUE(journey.findText(QStringLiteral("Tax & VAT"), 10000)) << "no row of the new folder";
        QAbstractItemView* list = documentList(journey);
        ASSERT_TRUE(list);
        QModelIndex memo;
        ASSERT_TRUE(Journey::waitFor([&] { return (memo = rowOf(list, QStringLiteral("memo.txt"))).isValid(); }));
        rightClickRow(journey, list, memo);
        ASSERT_TRUE(Journey::waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000))
            << "the row has no menu";
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QStringList targets;
        for (auto* action : menu->actions())
            if (action->menu() && shown(action->text()) == QStringLiteral("Move to Folder"))
                for (auto* target : action->menu()->actions()) targets << shown(target->text());
        journey.picture("document-menu");
        menu->close();
        EXPECT_TRUE(targets.contains(QStringLiteral("Tax & VAT")))
            << "Move to Folder offers: " << targets.join(QStringLiteral(" | ")).toStdString();

        // The store offers itself; the other store's tick box names it.
        const QString lab = storeId(QStringLiteral("R&D"));
        ASSERT_FALSE(lab.isEmpty());
        openSettingsOf(journey, lab);
        ASSERT_TRUE(journey.find<QCheckBox>(QStringLiteral("kb-can-be-parent"))) << "no offer to other stores";
        journey.click(QStringLiteral("kb-can-be-parent"));
        ASSERT_TRUE(Journey::waitFor([&] { return journey.visible(QStringLiteral("kb-parents-offer")); }))
            << "the store does not offer itself";

        journey.click(QStringLiteral("sidebar-new-project"));
        auto* nameField = journey.find<QLineEdit>(QStringLiteral("project-editor-name"));
        ASSERT_TRUE(nameField) << "the sidebar's New Knowledge Store opened no editor";
        nameField->selectAll();
        journey.type(nameField, QStringLiteral("Office"));
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, office](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(office.parent_path().string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, QString::fromStdString(office.filename().string()));
        });
        journey.click(QStringLiteral("project-editor-save"));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 20000)) << "the second store's page did not open";
        openSettingsOf(journey, storeId(QStringLiteral("Office")));
        ASSERT_TRUE(journey.find<QCheckBox>(QStringLiteral("kb-parent-") + lab))
            << "the other store offers no tick box for R&D";
        journey.picture("parent-stores");
        // Found again: the section is made anew as the store's figures arrive, the picture included.
        auto* tick = journey.find<QCheckBox>(QStringLiteral("kb-parent-") + lab);
        ASSERT_TRUE(tick) << "the tick box for R&D went away";
        EXPECT_EQ(shown(tick->text()).toStdString(), "R&D");
    });
}

}  // namespace
}  // namespace kelvane::journeys
