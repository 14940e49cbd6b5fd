/*
 * Drives a log view and a choice field through their public calls and reads back what the widgets
 * hold. The log tests pass whole entry lists to updateEntries, which gets each line's text from
 * the function given to the constructor, then look at the text, its formats and the scroll bar.
 * The choice field tests emit activated with a row number in place of a user's choice and collect
 * what the write callback receives. Row numbers count the empty titles too, so they shift whenever
 * the list gains a row.
 */
#include "Kelvane/ui/Auswahlfeld.h"
#include "Kelvane/ui/LogTextView.h"
#include "Kelvane/ui/Style.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// All entries carry the same default date, so two of them can differ only in level and message.
LogEntry entry(LogLevel level, std::string message) {
    return LogEntry(Date{}, level, std::move(message));
}

std::vector<LogEntry> entries(int count) {
    std::vector<LogEntry> list;
    for (int i = 0; i < count; ++i) list.push_back(entry(LogLevel::info, "line " + std::to_string(i)));
    return list;
}

TEST(LogTextViewTest, RebuildsOnlyWhenTheEntriesChange) {
    // The formatter counts its own calls, which makes a rebuild visible even where the resulting
    // text would be the same.
    int calls = 0;
    LogTextView view([&](const LogEntry& e) {
        ++calls;
        return e.message;
    });
    EXPECT_TRUE(view.isReadOnly());
    // The -1 tells "never updated" from "updated with an empty list", which gives 0.
    EXPECT_EQ(view.lastCount(), -1);
    view.updateEntries({});
    EXPECT_EQ(view.lastCount(), 0);  // the first update builds even an empty list
    const std::vector<LogEntry> ab = {entry(LogLevel::info, "a"), entry(LogLevel::info, "b")};
    view.updateEntries(ab);
    EXPECT_EQ(view.toPlainText(), "a\nb");
    EXPECT_EQ(calls, 2);
    view.updateEntries(ab);
    EXPECT_EQ(calls, 2);  // the same entries again change nothing
    // A full log drops its oldest entry for each new one: the count stays, the text follows.
    std::vector<LogEntry> full = entries(static_cast<int>(LogManager::keptEntries));
    view.updateEntries(full);
    // One entry out and one in leaves the size as it was, so a view comparing only counts would
    // miss this change.
    full.erase(full.begin());
    full.push_back(entry(LogLevel::error, "the newest"));
    view.updateEntries(full);
    EXPECT_TRUE(view.toPlainText().endsWith("the newest"));
    EXPECT_FALSE(view.toPlainText().startsWith("line 0\n"));
    calls = 0;
    view.updateEntries(full);
    EXPECT_EQ(calls, 0);
    view.updateEntries({});
    EXPECT_EQ(view.toPlainText(), "");
}

TEST(LogTextViewTest, ColoursLinesByLevelWithoutATrailingBreak) {
    LogTextView view([](const LogEntry& e) { return e.message; });
    view.updateEntries({entry(LogLevel::info, "i"), entry(LogLevel::warning, "w\nmore"), entry(LogLevel::error, "e"),
                        entry(LogLevel::success, "s")});
    EXPECT_EQ(view.toPlainText(), "i\nw\nmore\ne\ns");
    // Five colours for four entries: the warning holds a line break and so fills two blocks, both
    // of which must be orange.
    const std::vector<QColor> expected{Style::color(SemanticColor::label), Style::color(SemanticColor::systemOrange),
                                       Style::color(SemanticColor::systemOrange),
                                       Style::color(SemanticColor::systemRed),
                                       Style::color(SemanticColor::systemGreen)};
    std::size_t i = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next(), ++i) {
        ASSERT_LT(i, expected.size());
        SCOPED_TRACE(block.text().toStdString());
        const auto format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.foreground().color(), expected[i]);
        EXPECT_EQ(format.font().pixelSize(), LogTextView::fontSize);
        EXPECT_TRUE(QFontInfo(format.font()).fixedPitch()) << QFontInfo(format.font()).family().toStdString();
    }
    // The assertion in the loop catches a block too many, this one a block too few.
    EXPECT_EQ(i, expected.size());
}

TEST(LogTextViewTest, FollowsTheEndOnlyWhenTheReaderIsNearIt) {
    struct Case {
        const char* name;
        int upBy;  // px above the end before the update
        bool follows;
    };
    // The last two rows pin the limit: 23 px above the end still counts as near, 24 px no longer
    // does.
    const Case cases[] = {{"at the end", 0, true}, {"23 px up", 23, true}, {"24 px up", 24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogTextView view([](const LogEntry& e) { return e.message; });
        view.resize(300, 120);
        view.show();
        QApplication::processEvents();
        view.updateEntries(entries(60));
        QApplication::processEvents();
        QScrollBar* bar = view.verticalScrollBar();
        // The range must be well above 24 px, or moving up by that much would stop at the top.
        ASSERT_GT(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), bar->maximum());  // the first update follows
        bar->setValue(bar->maximum() - c.upBy);
        const int before = bar->value();
        // Twenty more lines move the maximum, so following the end and staying put give different
        // values.
        view.updateEntries(entries(80));
        // Scrolling waits until the update has returned.
        EXPECT_LE(bar->value(), before);
        QApplication::processEvents();
        if (c.follows)
            EXPECT_EQ(bar->value(), bar->maximum());
        else
            EXPECT_EQ(bar->value(), before);
    }
}

std::vector<std::string> titles(const Auswahlfeld& field) {
    return field.titel();
}

TEST(AuswahlfeldTest, ShowsTheEntriesAndWritesChoices) {
    std::vector<std::string> written;
    Auswahlfeld field({"A", "B", "C"}, "", "P", [&](const std::string& wert) { written.push_back(wert); });
    EXPECT_EQ(titles(field), (std::vector<std::string>{"P", "", "A", "B", "C"}));
    EXPECT_EQ(field.currentText(), "P");
    // Rows are 0 "P", 1 empty, 2 "A", 3 "B", 4 "C". Choosing the placeholder in row 0 writes an
    // empty value, not its title.
    Q_EMIT field.activated(3);  // B
    Q_EMIT field.activated(0);  // P
    EXPECT_EQ(written, (std::vector<std::string>{"B", ""}));

    // A value that is not among the choices gets a row of its own after the placeholder, so row 2
    // is now "X" and "A" has moved to row 4.
    field.setWert("X");
    EXPECT_EQ(titles(field), (std::vector<std::string>{"P", "", "X", "", "A", "B", "C"}));
    EXPECT_EQ(field.currentText(), "X");
    written.clear();
    Q_EMIT field.activated(2);
    EXPECT_EQ(written, (std::vector<std::string>{"X"}));
}

TEST(AuswahlfeldTest, APlaceholderChangedLaterIsWrittenAsText) {
    std::vector<std::string> written;
    Auswahlfeld field({"A"}, "", "P", [&](const std::string& wert) { written.push_back(wert); });
    // Only the placeholder changes here. Row 0 then shows "Q" and writes "Q", whereas the
    // placeholder from the constructor writes an empty value.
    field.aktualisiere({"A"}, "", "Q");
    EXPECT_EQ(titles(field), (std::vector<std::string>{"Q", "", "A"}));
    EXPECT_EQ(field.currentText(), "Q");
    Q_EMIT field.activated(0);
    EXPECT_EQ(written, (std::vector<std::string>{"Q"}));

    // A placeholder that is also a choice gets no extra row: "P" stays at row 1, is shown as
    // current for the empty value, and still writes an empty value when chosen.
    Auswahlfeld plain({"A", "P"}, "", "P", [&](const std::string& wert) { written.push_back(wert); });
    EXPECT_EQ(titles(plain), (std::vector<std::string>{"A", "P"}));
    EXPECT_EQ(plain.currentText(), "P");
    Q_EMIT plain.activated(1);
    EXPECT_EQ(written.back(), "");
}

}  // namespace
