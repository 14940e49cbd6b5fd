/*
 * Drives the rename sheet and the hover row with key presses, clicks and hover events, and checks
 * what reaches their callbacks. For the sheet, a small holder collects each name handed over, so a
 * test can tell a save from a refusal, and both from a dialog that closed without saving. For the
 * row, enter and leave events are sent by hand, and counters show which button acted. Widgets are
 * found by object name, so those names are part of what is checked.
 */
#include "Kelvane/window/ui/HoverActionRow.h"
#include "Kelvane/window/ui/NameEditorSheet.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kelvane;

namespace {

struct Sheet {
    // Declared before the sheet, so the list exists before the callback that fills it and is
    // destroyed after the sheet.
    std::vector<QString> saved;
    NameEditorSheet sheet;
    explicit Sheet(const QString& initial)
        : sheet(QStringLiteral("Rename Chat"), initial, [this](const QString& name) { saved.push_back(name); }) {
        sheet.show();
    }
    QLineEdit* field() { return sheet.findChild<QLineEdit*>(QStringLiteral("name-editor-field")); }
    QPushButton* save() { return sheet.findChild<QPushButton*>(QStringLiteral("name-editor-save")); }
    QPushButton* cancel() { return sheet.findChild<QPushButton*>(QStringLiteral("name-editor-cancel")); }
};

// Sends the event straight to the widget, so no real pointer is needed. sendEvent() returns after
// delivery, and the row's state can be checked on the next line.
void hover(QWidget* widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

}  // namespace

TEST(NameEditorSheet, TrimsWhiteSpaceAtTheEndsAndKeepsWhatIsBetween) {
    struct Case {
        QString typed;
        std::optional<QString> handedOver;  // none: Save disabled, Return leaves the sheet open
    };
    const Case cases[] = {
        {QStringLiteral(" \tBudget\u00A0"), QStringLiteral("Budget")},
        {QStringLiteral("\u2003Q3\u3000plan "), QStringLiteral("Q3\u3000plan")},
        // A line break inside a name is a control character the name rule refuses.
        {QStringLiteral("first\nsecond"), std::nullopt},
        {QStringLiteral("\nname"), QStringLiteral("name")},
        {QStringLiteral("\n\u2028\u200B"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(" \t\u00A0\u2009"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Sheet s(QStringLiteral("old"));
        s.field()->setText(c.typed);
        EXPECT_EQ(s.save()->isEnabled(), c.handedOver.has_value());
        // Return is pressed even where Save is disabled, to show that the keyboard gives no way
        // round the disabled button.
        QTest::keyClick(s.field(), Qt::Key_Return);
        if (c.handedOver) {
            // Exactly one: Return in the field must not save once for the field and again for the
            // default button.
            ASSERT_EQ(s.saved.size(), 1u);
            EXPECT_EQ(s.saved[0], *c.handedOver);
            EXPECT_FALSE(s.sheet.isVisible());
            EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(s.saved.empty());
            EXPECT_TRUE(s.sheet.isVisible());
        }
    }
}

TEST(NameEditorSheet, StartsWithTheInitialNameAndHandsItOverUnchanged) {
    Sheet s(QStringLiteral("Weekly notes"));
    EXPECT_EQ(s.field()->text(), QStringLiteral("Weekly notes"));
    EXPECT_EQ(s.field()->placeholderText(), QStringLiteral("Name"));
    EXPECT_GE(s.field()->minimumWidth(), 280);
    EXPECT_EQ(s.sheet.findChild<QLabel*>(QStringLiteral("name-editor-title"))->text(), QStringLiteral("Rename Chat"));
    EXPECT_TRUE(s.save()->isDefault());
    // An untouched name is still handed over; the sheet does not treat "nothing changed" as a
    // cancel.
    QTest::mouseClick(s.save(), Qt::LeftButton);
    EXPECT_EQ(s.saved, std::vector<QString>{QStringLiteral("Weekly notes")});
}

TEST(NameEditorSheet, CancelAndEscapeNeverSave) {
    for (bool escape : {false, true}) {
        Sheet s(QStringLiteral("Kept"));
        // The text is changed to another valid name first, so a save by mistake would leave a
        // trace in the list.
        s.field()->setText(QStringLiteral("Changed"));
        if (escape)
            QTest::keyClick(s.field(), Qt::Key_Escape);
        else
            QTest::mouseClick(s.cancel(), Qt::LeftButton);
        EXPECT_FALSE(s.sheet.isVisible());
        EXPECT_EQ(s.sheet.result(), QDialog::Rejected);
        EXPECT_TRUE(s.saved.empty());
    }
}

TEST(HoverActionRow, ShowsItsButtonsOnlyWhileHoveredAndOnlyTheGivenOnes) {
    for (bool withDelete : {true, false}) {
        SCOPED_TRACE(withDelete);
        int renamed = 0, deleted = 0;
        // Left empty in the second round. An empty function means the row builds no delete button
        // at all, rather than a hidden one.
        std::function<void()> onDelete;
        if (withDelete) onDelete = [&deleted] { ++deleted; };
        QWidget host;
        auto* content = new QLabel(QStringLiteral("A chat"));
        auto* row = new HoverActionRow(
            QStringLiteral("chat-1"), content, [&renamed] { ++renamed; }, onDelete, &host);
        host.resize(300, 30);
        // The host has no layout, so the row gets its size by hand.
        row->resize(300, 24);
        // The host must be shown before the checks: isVisible() is false for any child of a hidden
        // window, and the buttons would seem hidden for the wrong reason.
        host.show();
        auto* rename = row->findChild<QToolButton*>(QStringLiteral("chat-1-rename"));
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("chat-1-delete"));
        ASSERT_NE(rename, nullptr);
        EXPECT_EQ(remove != nullptr, withDelete);
        EXPECT_EQ(rename->toolTip(), QStringLiteral("Rename…"));
        EXPECT_FALSE(rename->isVisible());
        if (remove) {
            EXPECT_FALSE(remove->isVisible());
        }

        hover(row, true);
        EXPECT_TRUE(row->isHovered());
        EXPECT_TRUE(rename->isVisible());
        if (remove) {
            EXPECT_TRUE(remove->isVisible());
            EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete"));
            QTest::mouseClick(remove, Qt::LeftButton);
        }
        QTest::mouseClick(rename, Qt::LeftButton);
        EXPECT_EQ(renamed, 1);
        EXPECT_EQ(deleted, withDelete ? 1 : 0);

        hover(row, false);
        EXPECT_FALSE(rename->isVisible());
        if (remove) {
            EXPECT_FALSE(remove->isVisible());
        }
        // The label was created without a parent. The row adopts it, so it is destroyed along with
        // the row, which the host deletes.
        EXPECT_EQ(content->parentWidget(), row);
    }
}
