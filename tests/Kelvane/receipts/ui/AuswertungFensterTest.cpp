/*
 * Opens the evaluation window from a small synthetic data set and checks it from outside, through
 * widget object names, window geometry and the settings store. The window is reached through a
 * static accessor, so the tests and the fixture's teardown act on the same instance. The fixture
 * opens it, lets deferred deletions run and hands back the current window. Closing stores the
 * frame under windowFrame.Auswertung, and the next opening reads it, so size carries over between
 * openings unless a test removes that key.
 */
#include "Kelvane/receipts/ui/AuswertungAnsicht.h"
#include "Kelvane/receipts/ui/AuswertungFenster.h"
#include "Kelvane/ui/BelegDiagrammAnsicht.h"
#include "Kelvane/ui/BelegPivotAnsicht.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;
using Darstellung = AuswertungViewModel::Darstellung;

namespace {

// Deferred deletions are sent explicitly because processEvents alone leaves deleteLater requests
// pending when no event loop is running. Three rounds let deletions and events posted while
// handling one round be handled in the next.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

// All rows are identical, so the count is what varies: basis(3) gives three documents of 12 each.
// basis(0) still has both dimensions and the number column.
BelegDatenbasis basis(std::size_t zeilen) {
    BelegDatenbasis b;
    for (std::size_t i = 0; i < zeilen; ++i)
        b.zeilen.push_back({{"issuer.name", "Shop"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 12}});
    b.dimensionen = {{"issuer.name", "Issuer"}, {"invoiceDate", "Invoice Date", BelegDimension::Koernung::monat}};
    b.zahlenSpalten = {{"grossAmount", "Gross", true}};
    return b;
}

struct AuswertungFensterTest : ::testing::Test {
    TempHome home;
    // Declared after home because its path is taken from it; members are initialised in
    // declaration order.
    SettingsStore settings{home.path() / "settings.json", nullptr};

    // Members are destroyed after this body, so the window goes while the settings it was opened
    // with still exist. Deleting a null pointer does nothing, so a window need not be open here.
    ~AuswertungFensterTest() override {
        delete AuswertungFenster::fenster();
        settle();
    }
    QWidget* oeffnen(std::size_t zeilen, const QString& titel, Darstellung start) {
        AuswertungFenster::oeffnen(basis(zeilen), titel, start, settings);
        settle();
        return AuswertungFenster::fenster();
    }
    // The name must belong to an existing QLabel, because the result of findChild is dereferenced
    // directly.
    static QString text(QWidget* fenster, const char* name) { return fenster->findChild<QLabel*>(name)->text(); }
};

TEST_F(AuswertungFensterTest, ShowsTitleCountAndTheStartTab) {
    struct Fall {
        std::size_t zeilen;
        Darstellung start;
        const char* anzahl;
    };
    const Fall cases[] = {{0, Darstellung::pivot, "0 documents"}, {3, Darstellung::diagramm, "3 documents"}};
    for (const auto& f : cases) {
        if (QWidget* vorher = AuswertungFenster::fenster()) vorher->close();
        // Closing the previous window stored its frame, which the resize below had shrunk to 760 x
        // 420. Without this removal the second case would open at that size instead of 1100 x 680.
        settings.remove("windowFrame.Auswertung");
        QWidget* fenster = oeffnen(f.zeilen, "Receipts", f.start);
        ASSERT_NE(fenster, nullptr);
        EXPECT_TRUE(fenster->isVisible());
        EXPECT_EQ(fenster->windowTitle(), "Evaluation – Receipts");
        EXPECT_EQ(text(fenster, "auswertung-titel"), "Receipts");
        EXPECT_EQ(text(fenster, "auswertung-anzahl"), f.anzahl);
        EXPECT_NE(fenster->findChild<QWidget*>("auswertung-darstellung"), nullptr);
        const bool diagramm = f.start == Darstellung::diagramm;
        EXPECT_EQ(fenster->findChild<QToolButton*>("auswertung-darstellung:diagramm")->isChecked(), diagramm);
        EXPECT_EQ(fenster->findChild<QToolButton*>("auswertung-darstellung:pivot")->isChecked(), !diagramm);
        // Just the view of the checked tab exists; the other one is absent rather than hidden.
        EXPECT_EQ(fenster->findChild<BelegDiagrammAnsicht*>() != nullptr, diagramm);
        EXPECT_EQ(fenster->findChild<BelegPivotAnsicht*>() != nullptr, !diagramm);
        EXPECT_EQ(fenster->size(), QSize(1100, 680));
        EXPECT_EQ(fenster->minimumSize(), QSize(760, 420));
        fenster->resize(300, 200);
        EXPECT_EQ(fenster->size(), QSize(760, 420));
    }
}

TEST_F(AuswertungFensterTest, SwitchingReplacesTheOtherView) {
    QWidget* fenster = oeffnen(2, "Receipts", Darstellung::pivot);
    // QPointer turns null when the view is destroyed, which is how the test sees that switching
    // deletes it.
    QPointer<BelegPivotAnsicht> pivot = fenster->findChild<BelegPivotAnsicht*>();
    ASSERT_TRUE(pivot);
    pivot->model().setZeilenDims({});  // a choice that must not survive switching back
    fenster->findChild<QToolButton*>("auswertung-darstellung:diagramm")->click();
    settle();
    EXPECT_FALSE(pivot);
    auto* diagramm = fenster->findChild<BelegDiagrammAnsicht*>();
    ASSERT_NE(diagramm, nullptr);
    EXPECT_TRUE(diagramm->isVisible());
    EXPECT_TRUE(diagramm->model().eingerichtet());
    fenster->findChild<QToolButton*>("auswertung-darstellung:pivot")->click();
    settle();
    EXPECT_EQ(fenster->findChild<BelegDiagrammAnsicht*>(), nullptr);
    ASSERT_NE(fenster->findChild<BelegPivotAnsicht*>(), nullptr);
    // The emptied row dimensions belonged to the deleted view's model, so the new view starts from
    // its defaults again.
    EXPECT_FALSE(fenster->findChild<BelegPivotAnsicht*>()->model().zeilenDims().empty());
}

TEST_F(AuswertungFensterTest, ASecondOpeningClosesTheFirst) {
    QPointer<QWidget> first = oeffnen(1, "Store A", Darstellung::pivot);
    // Leaves the first window on the other tab before it is replaced.
    first->findChild<QToolButton*>("auswertung-darstellung:diagramm")->click();
    QWidget* secondDoc = oeffnen(4, "Store B", Darstellung::pivot);
    EXPECT_FALSE(first);
    EXPECT_NE(secondDoc, nullptr);
    EXPECT_EQ(secondDoc->windowTitle(), "Evaluation – Store B");

    // Closed by the user and opened again: a fresh window at the start tab.
    secondDoc->findChild<QToolButton*>("auswertung-darstellung:diagramm")->click();
    secondDoc->close();
    settle();
    EXPECT_FALSE(secondDoc->isVisible());
    EXPECT_EQ(AuswertungFenster::fenster(), secondDoc);  // kept until the next opening
    // Taken before the next opening, which destroys this window and would leave the raw pointer
    // dangling.
    QPointer<QWidget> old = secondDoc;
    QWidget* third = oeffnen(4, "Store B", Darstellung::pivot);
    EXPECT_FALSE(old);
    EXPECT_TRUE(third->findChild<QToolButton*>("auswertung-darstellung:pivot")->isChecked());
    EXPECT_NE(third->findChild<BelegPivotAnsicht*>(), nullptr);
}

TEST_F(AuswertungFensterTest, KeepsItsFrameInTheSettings) {
    QWidget* fenster = oeffnen(1, "Receipts", Darstellung::pivot);
    fenster->resize(900, 600);
    fenster->move(40, 50);
    fenster->close();
    // Read straight after close without settling, so the frame has to be written during the close
    // itself.
    const auto rahmen = settings.object("windowFrame.Auswertung");
    ASSERT_TRUE(rahmen);
    EXPECT_EQ(rahmen->at("width"), 900);
    EXPECT_EQ(rahmen->at("height"), 600);
    fenster = oeffnen(1, "Receipts", Darstellung::pivot);
    EXPECT_EQ(fenster->size(), QSize(900, 600));

    // A stored frame smaller than the minimum opens at the minimum.
    fenster->close();
    // Must follow the close, which writes the real frame and would otherwise overwrite these
    // values.
    settings.set("windowFrame.Auswertung", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 100}});
    fenster = oeffnen(1, "Receipts", Darstellung::pivot);
    EXPECT_EQ(fenster->size(), QSize(760, 420));
}

}  // namespace
