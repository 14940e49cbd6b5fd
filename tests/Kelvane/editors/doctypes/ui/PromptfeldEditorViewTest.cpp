// The prompt field editor's widgets offscreen on a host string: the two states, the rows'
// controls and widths, the "Move to Group" entries, focus moves applying drafts, and the
// JSON disclosure.
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorView.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"
#include "Kelvane/editors/doctypes/ui/PromptfeldRow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// A plain string without a signal, so whoever changes it has to tell the model to read again.
struct Host {
    QString prompt;
    int writes = 0;
};

// A real window around the editor. The members depend on their order: the view model's callbacks
// use the host, and the view needs both the view model and the window. The line edit and the view
// are children of the window, which deletes them.
struct EditorWindow {
    Host host;
    QWidget window;
    // A focus target outside the editor, for tests that leave a field without entering another
    // row.
    QLineEdit* other = new QLineEdit(&window);
    PromptfeldEditorViewModel vm;
    PromptfeldEditorView* view;

    explicit EditorWindow(QString prompt)
        : host{std::move(prompt)},
          vm([this] { return host.prompt; },
             [this](const QString& text) {
                 ++host.writes;
                 host.prompt = text;
                 // Reads the new text back at once, in place of the change signal that this host
                 // lacks.
                 vm.lesen();
             }),
          view(new PromptfeldEditorView(vm, &window)) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(view);
        column->addWidget(other);
        window.resize(700, 500);
        window.show();
        // A widget has the keyboard focus only in the active window, so the hasFocus() checks and
        // the focus changes depend on this.
        QApplication::setActiveWindow(&window);
        settle();
    }
    // One round is not enough where handling an event posts another: after an edit the rows are
    // rebuilt, and the model moves the focus on a later turn.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Searches the current rows on every call. Rows are rebuilt after a write, so tests fetch them
    // again instead of keeping a pointer across an edit.
    PromptfeldRow* row(const std::string& id) const {
        for (auto* z : view->zeilen())
            if (z->feld().id() == id) return z;
        ADD_FAILURE() << "no row " << id;
        return nullptr;
    }
    // Collects the entries of every submenu in the row's menu. A row without a submenu gives an
    // empty list, and so would one with an empty submenu.
    QStringList moveTargets(const std::string& id) const {
        QStringList out;
        for (auto* action : row(id)->popupMenu()->actions())
            if (action->menu())
                for (auto* entry : action->menu()->actions()) out.push_back(entry->text());
        return out;
    }
};

TEST(PromptfeldEditorViewTest, WithoutASkeletonOffersToCreateOne) {
    EditorWindow e("");
    EXPECT_EQ(e.view->titel()->text(), "FIELDS (0)");
    // isVisible() is true only if all parents are shown too, which is why the window is shown in
    // the constructor.
    EXPECT_TRUE(e.view->createButton()->isVisible());
    EXPECT_FALSE(e.view->addButton()->isVisible());
    EXPECT_FALSE(e.view->feldRahmen()->isVisible());
    EXPECT_TRUE(e.view->leerText()->text().startsWith("Insert a template"));
    QTest::mouseClick(e.view->createButton(), Qt::LeftButton);
    e.settle();
    EXPECT_EQ(e.view->titel()->text(), "FIELDS (1)");
    ASSERT_EQ(e.view->zeilen().size(), 1);
    EXPECT_EQ(e.view->zeilen().front()->nameFeld()->text(), "field1");
    EXPECT_TRUE(e.view->feldRahmen()->isVisible());
}

TEST(PromptfeldEditorViewTest, RowsShowTheirKindsAndControls) {
    // Nested five levels deep so that the name widths below reach their lower limit.
    EditorWindow e(R"({"g": {"t": "a hint", "n": 1, "deep": {"d3": {"d4": {"d5": 1}}}}, "l": [{"r": 1}]})");
    auto* g = e.row("g");
    EXPECT_EQ(g->artWahl()->count(), 7);
    EXPECT_EQ(g->artWahl()->currentText(), "Group");
    // The add button belongs to rows that can hold fields and the hint field to text rows; the
    // accessor returns null where a row has no such control.
    EXPECT_NE(g->addButton(), nullptr);
    EXPECT_EQ(g->hintField(), nullptr);
    auto* t = e.row("g\x1Ft");
    ASSERT_NE(t->hintField(), nullptr);
    EXPECT_EQ(t->hintField()->text(), "a hint");
    EXPECT_EQ(t->hintField()->placeholderText(), "Hint (optional)");
    EXPECT_EQ(t->addButton(), nullptr);
    EXPECT_EQ(e.row("g\x1Fn")->hintField(), nullptr) << "no hint but for text";
    EXPECT_EQ(e.row("l")->artWahl()->currentText(), "List of groups");

    // The same widths the view model computes, checked here on the real line edits: 16 less for
    // each level, but not below 110.
    const std::vector<std::pair<std::string, int>> widths = {{"g", 150},
                                                             {"g\x1F"
                                                              "deep",
                                                              134},
                                                             {"g\x1F"
                                                              "deep\x1F"
                                                              "d3",
                                                              118},
                                                             {"g\x1F"
                                                              "deep\x1F"
                                                              "d3\x1F"
                                                              "d4",
                                                              110},
                                                             {"g\x1F"
                                                              "deep\x1F"
                                                              "d3\x1F"
                                                              "d4\x1F"
                                                              "d5",
                                                              110}};
    for (const auto& [id, width] : widths) EXPECT_EQ(e.row(id)->nameFeld()->maximumWidth(), width) << id;
}

TEST(PromptfeldEditorViewTest, MoveToGroupEntries) {
    EditorWindow e(R"({"A": {"x": "…", "B": {"y": "…"}}, "C": [{"z": 0.0}], "d": "…"})");
    const QString tl = "Top level";
    // Submenu entries show the path joined with a single angle quote instead of the 0x1F used in
    // ids.
    const QString ab = QString::fromUtf8("A \xE2\x80\xBA B");
    // "Top level" comes first, and only for fields inside a group; "A" and "d" below are already
    // at the top and do not get it.
    EXPECT_EQ(e.moveTargets("A\x1F"
                            "B\x1Fy"),
              (QStringList{tl, "A", "C"}));
    EXPECT_EQ(e.moveTargets("A\x1Fx"), (QStringList{tl, ab, "C"}));
    EXPECT_EQ(e.moveTargets("A\x1F"
                            "B"),
              (QStringList{tl, "C"}));
    EXPECT_EQ(e.moveTargets("C\x1Fz"), (QStringList{tl, "A", ab}));
    EXPECT_EQ(e.moveTargets("A"), (QStringList{"C"}));
    EXPECT_EQ(e.moveTargets("d"), (QStringList{"A", ab, "C"}));

    EditorWindow single(R"({"g": {"x": 1}, "t": 1})");
    // The model has no target group for this field, yet the submenu exists because of the "Top
    // level" entry.
    EXPECT_EQ(single.moveTargets("g\x1Fx"), (QStringList{tl}));
    EXPECT_TRUE(single.moveTargets("g").isEmpty());
    bool hasSubmenu = false;
    // Checked on the actions themselves, because moveTargets() cannot tell a missing submenu from
    // an empty one.
    for (auto* action : single.row("g")->popupMenu()->actions()) hasSubmenu |= action->menu() != nullptr;
    EXPECT_FALSE(hasSubmenu) << "a top-level field with no other group gets no submenu";

    // A group named with "&": the entry would take it as the mark of a shortcut and drop it.
    EditorWindow amp(R"({"R&D": {"x": 1}, "t": 1})");
    // A doubled "&" is how Qt shows a single one; text() returns the doubled form.
    EXPECT_EQ(amp.moveTargets("t"), (QStringList{"R&&D"}));
}

TEST(PromptfeldEditorViewTest, ARenameOnFocusChangeWritesOnce) {
    EditorWindow e(R"({"a": "…", "b": "…"})");
    auto* a = e.row("a")->nameFeld();
    a->setFocus();
    e.settle();
    QTest::keyClicks(a, "x");
    EXPECT_EQ(e.host.writes, 0);
    // Moving the focus applies the draft of "a". That write replaces the rows, so the pointer to
    // the old name field is not used again.
    e.row("b")->nameFeld()->setFocus();
    e.settle();
    EXPECT_EQ(e.host.writes, 1);
    EXPECT_NE(e.host.prompt.indexOf("\"ax\""), -1) << e.host.prompt.toStdString();
    // The rebuilt rows keep the focus where the user put it.
    ASSERT_NE(e.row("b"), nullptr);
    EXPECT_TRUE(e.row("b")->nameFeld()->hasFocus());

    // Return, then leaving: one more write.
    auto* b = e.row("b")->nameFeld();
    QTest::keyClicks(b, "y");
    QTest::keyClick(b, Qt::Key_Return);
    e.settle();
    EXPECT_EQ(e.host.writes, 2);
    // Return has already applied the draft, so leaving the field must not write a second time.
    e.other->setFocus();
    e.settle();
    EXPECT_EQ(e.host.writes, 2);
}

TEST(PromptfeldEditorViewTest, AddFieldFocusesTheNewName) {
    EditorWindow e(R"({"field1": 1, "field3": 1})");
    QTest::mouseClick(e.view->addButton(), Qt::LeftButton);
    e.settle();
    ASSERT_EQ(e.view->zeilen().size(), 3);
    EXPECT_EQ(e.view->zeilen().front()->nameFeld()->text(), "field2");
    // Here the focus must arrive in the real line edit, not just in the model's state.
    EXPECT_TRUE(e.view->zeilen().front()->nameFeld()->hasFocus());
}

TEST(PromptfeldEditorViewTest, TheJSONDisclosureShowsTheWriterForm) {
    EditorWindow e("Answer: {\"a\": 1, \"b\": [\"x\"]} done");
    EXPECT_FALSE(e.view->jsonText()->isVisible());
    QTest::mouseClick(e.view->jsonButton(), Qt::LeftButton);
    e.settle();
    EXPECT_TRUE(e.view->jsonText()->isVisible());
    // The disclosure shows the spread form although the host still holds its one-line text;
    // opening it writes nothing.
    EXPECT_EQ(e.view->jsonText()->text(), "{\n  \"a\": 1,\n  \"b\": [\"x\"]\n}");
    EXPECT_EQ(e.host.writes, 0);

    // Removing the last field writes "{}" and shows the state without a skeleton.
    QTest::mouseClick(e.row("a")->removeButton(), Qt::LeftButton);
    e.settle();
    // The row is looked up after the first removal has been processed, so the click reaches the
    // current button.
    QTest::mouseClick(e.row("b")->removeButton(), Qt::LeftButton);
    e.settle();
    EXPECT_EQ(e.host.prompt, "Answer: {} done");
    EXPECT_TRUE(e.view->createButton()->isVisible());
    // "Answer:" and "done" are still there, so the prompt is not blank and the hint about the
    // unreadable structure appears, not the one about inserting a template.
    EXPECT_TRUE(e.view->leerText()->text().startsWith("The prompt contains no readable JSON"));
}

}  // namespace
