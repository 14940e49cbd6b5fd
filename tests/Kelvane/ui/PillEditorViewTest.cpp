// The pill editor on real widgets with a host list: commits on Return, at an ASCII comma
// and on focus loss, one copy per entry, removal of every equal entry, a bound draft.
#include "Kelvane/ui/Pill.h"
#include "Kelvane/ui/PillEditorView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvane;

// Stands in for the owner of the list and the draft: the editor reads them through getters, writes
// through the setters and hears of changes through the signals. A Q_OBJECT class defined in a
// source file needs the .moc include at the end of that file.
class PillHost : public QObject {
    Q_OBJECT
public:
    QStringList items;
    QString draft;
    // Counts every write, even of an equal list, so a test can tell "left alone" from "written
    // back unchanged".
    int writes = 0;
    void setItems(const QStringList& neu) {
        ++writes;
        // Assigned before the signal, since a listener reads the list through the getter while the
        // signal runs.
        items = neu;
        Q_EMIT itemsChanged();
    }
    void setDraft(const QString& neu) {
        // The order matters here too: a draft with a comma makes the editor commit and empty the
        // draft during the signal. Assigning afterwards would bring the old text back.
        draft = neu;
        Q_EMIT draftChanged();
    }
Q_SIGNALS:
    void itemsChanged();
    void draftChanged();
};

namespace {

// A window with the editor and a second field to move the focus to. The host is declared before
// the window and so destroyed after it, which keeps the view's callbacks valid for as long as the
// view lives.
struct Editor {
    PillHost host;
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    PillEditorView* view = nullptr;

    explicit Editor(QStringList start = {}, bool bindDraft = false) {
        host.items = std::move(start);
        view = new PillEditorView([this] { return host.items; }, [this](const QStringList& l) { host.setItems(l); },
                                  "+ Keyword", Qt::gray, &window);
        view->itemsChangeWith(&host, &PillHost::itemsChanged);
        if (bindDraft) {
            view->bindDraft([this] { return host.draft; }, [this](const QString& t) { host.setDraft(t); });
            view->draftChangesWith(&host, &PillHost::draftChanged);
        }
        auto* column = new QVBoxLayout(&window);
        column->addWidget(view);
        column->addWidget(other);
        window.resize(400, 200);
        window.show();
        // Focus works only in an active window; without this the hasFocus checks and the commit on
        // focus loss would depend on the window system.
        QApplication::setActiveWindow(&window);
        view->field()->setFocus();
    }
    // Key by key, as typed; QTest's own key clicks know only ASCII.
    void type(const QString& text) {
        for (const QChar c : text) {
            // A line edit inserts the event's text, so an unknown key code is enough for any
            // character.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(view->field(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(view->field(), &release);
        }
    }
    void enter() { QTest::keyClick(view->field(), Qt::Key_Return); }
    // Reads the pills themselves, so a list that changed without the view following it shows up as
    // a difference from host.items.
    QStringList shown() const {
        QStringList out;
        for (Pill* pill : view->pills()) out.push_back(pill->text());
        return out;
    }
};

TEST(PillEditorViewTest, ReturnCommitsThePiecesAndEmptiesTheField) {
    Editor e;
    e.type("a, b");
    // The comma committed "a" at once; Return commits "b".
    EXPECT_EQ(e.host.items, (QStringList{"a"}));
    // The space after the comma stays in the field while typing and is trimmed only when the piece
    // is committed.
    EXPECT_EQ(e.view->field()->text(), " b");
    e.enter();
    EXPECT_EQ(e.host.items, (QStringList{"a", "b"}));
    EXPECT_EQ(e.view->field()->text(), "");
    EXPECT_EQ(e.shown(), (QStringList{"a", "b"}));
    EXPECT_TRUE(e.view->field()->hasFocus()) << "the editor never moves the focus";
}

TEST(PillEditorViewTest, OnlyTheAsciiCommaCommitsWhileTyping) {
    Editor e;
    e.type("x,");
    EXPECT_EQ(e.host.items, (QStringList{"x"}));
    EXPECT_EQ(e.view->field()->text(), "");

    e.type(QString::fromUtf8("y\xEF\xBC\x8C"));
    EXPECT_EQ(e.host.items, (QStringList{"x"})) << "a fullwidth comma waits";
    // On a commit the fullwidth comma does separate: the entry becomes "y" without it.
    e.other->setFocus();
    EXPECT_EQ(e.host.items, (QStringList{"x", "y"})) << "focus loss commits";
    EXPECT_EQ(e.view->field()->text(), "");
}

// Pieces already in the list are dropped, and if nothing new is left the host is not written to,
// yet the field is emptied. In "a; a" the semicolon does not commit while typing, so both pieces
// arrive together and give one entry in one write.
TEST(PillEditorViewTest, OneCopyPerEntry) {
    struct Case {
        const char* titel;
        QStringList start;
        QString typed;
        QStringList items;
        int writes;
    };
    const std::vector<Case> cases = {
        {"existing entry", {"a"}, "a", {"a"}, 0},
        {"twice in one draft", {}, "a; a", {"a"}, 1},
        {"letter case counts", {"a"}, "A", {"a", "A"}, 1},
        {"separators and spaces only", {"a"}, QString::fromUtf8(" ; \xEF\xBC\x9B  "), {"a"}, 0},
        {"composed and decomposed",
         {QString::fromUtf8("\xC3\xA9")},
         QString::fromUtf8("e\xCC\x81"),
         {QString::fromUtf8("\xC3\xA9")},
         0},
    };
    for (const auto& c : cases) {
        Editor e(c.start);
        e.type(c.typed);
        e.enter();
        EXPECT_EQ(e.host.items, c.items) << c.titel;
        EXPECT_EQ(e.host.writes, c.writes) << c.titel;
        EXPECT_EQ(e.view->field()->text(), "") << c.titel;
    }
}

// The field loses focus twice while empty, and neither time may reach setItems, not even with an
// equal list.
TEST(PillEditorViewTest, LeavingAnEmptyFieldChangesNothing) {
    Editor e({"a"}, true);
    e.other->setFocus();
    e.view->field()->setFocus();
    e.other->setFocus();
    EXPECT_EQ(e.host.writes, 0);
    EXPECT_EQ(e.host.items, (QStringList{"a"}));
}

// Equality is exact: removing the first "a" takes the third entry with it but leaves "A".
TEST(PillEditorViewTest, RemovingAPillRemovesEveryEqualEntry) {
    Editor e({"a", "b", "a", "A"});
    ASSERT_EQ(e.view->pills().size(), 4);
    auto* remove = e.view->pills().front()->removeButton();
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(e.host.items, (QStringList{"b", "A"}));
    // The host's list changes within the click; the pills are compared after the pending events
    // have run.
    QApplication::processEvents();
    EXPECT_EQ(e.shown(), (QStringList{"b", "A"}));
    EXPECT_TRUE(e.view->field()->hasFocus());
}

TEST(PillEditorViewTest, ABoundDraftLivesWithTheHost) {
    // Made without a draft so the host's text can be set first; binding then meets a comma that is
    // already there.
    Editor e({}, false);
    // A draft already holding a comma when first shown is not committed.
    e.host.draft = "p, q";
    e.view->bindDraft([&] { return e.host.draft; }, [&](const QString& t) { e.host.setDraft(t); });
    e.view->draftChangesWith(&e.host, &PillHost::draftChanged);
    EXPECT_EQ(e.view->field()->text(), "p, q");
    EXPECT_TRUE(e.host.items.isEmpty());

    // A change without a comma only replaces the field's text.
    e.host.setDraft("r");
    EXPECT_EQ(e.view->field()->text(), "r");
    EXPECT_TRUE(e.host.items.isEmpty());
    e.type("s");
    // Typing goes back to the host as well, added to the "r" it had set.
    EXPECT_EQ(e.host.draft, "rs");
    e.host.setDraft("t, u");
    EXPECT_EQ(e.host.items, (QStringList{"t", "u"})) << "a host's change with a comma commits too";
    EXPECT_EQ(e.host.draft, "");
    EXPECT_EQ(e.view->field()->text(), "");
}

// The action decides about the button: without one no tool button is created at all, not merely a
// hidden one.
TEST(PillTest, ButtonOnlyWithARemoveAction) {
    Pill plain("Rechnung", Qt::red);
    EXPECT_EQ(plain.removeButton(), nullptr);
    EXPECT_EQ(plain.findChildren<QToolButton*>().size(), 0);
    EXPECT_EQ(plain.findChild<QLabel*>("pill-text")->text(), "Rechnung");

    int removed = 0;
    // The text looks like markup on purpose; as plain text its tags are shown as typed, not turned
    // into bold.
    Pill removable("<b>x</b>", Qt::red, [&] { ++removed; });
    ASSERT_NE(removable.removeButton(), nullptr);
    EXPECT_EQ(removable.findChild<QLabel*>("pill-text")->textFormat(), Qt::PlainText);
    QTest::mouseClick(removable.removeButton(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
}

}  // namespace

#include "PillEditorViewTest.moc"
