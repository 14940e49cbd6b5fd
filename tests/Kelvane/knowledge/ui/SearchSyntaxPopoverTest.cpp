// The search syntax popover: the query its six fields compose, Apply and the popup offscreen.
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/browser/SearchQuery.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Field = SearchSyntaxModel::Field;

// The base SetUp runs first because the project is added to a store that the base fixture
// provides. Tests then call open(storeA) and work on the window state it returns, either through a
// bare SearchSyntaxModel or through the real popup.
struct SearchSyntaxPopoverTest : KnowledgeBaseFixture {
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "S", false);
    }
};

TEST_F(SearchSyntaxPopoverTest, BuiltQueryComposesTheFieldsInTheFixedOrder) {
    auto& w = open(storeA);
    // Each row gives the fields to fill and the exact query expected. The last row fills the
    // fields in the reverse of the output order, so it passes only if the model orders the parts
    // itself: plain words, must, must not, prefix, phrase, tag. A tag gets quotes when it contains
    // a space, while the single word t stays bare.
    const struct {
        const char* name;
        std::vector<std::pair<Field, QString>> fields;
        std::string expected;
    } cases[] = {
        {"all empty", {}, ""},
        {"only white space", {{Field::allWords, " \n\t"}, {Field::phrase, "   "}, {Field::tagName, " "}}, ""},
        {"two must words", {{Field::must, "tax  vat"}}, "+tax +vat"},
        {"a tag of two words stays one tag", {{Field::tagName, " Tax  Office "}}, "tag:\"Tax  Office\""},
        {"a marked word gets a second marker", {{Field::must, "+x"}}, "++x"},
        {"phrase trimmed, inner spacing kept", {{Field::phrase, "  annual  report \t"}}, "\"annual  report\""},
        {"words split at line breaks", {{Field::allWords, "a\nb"}}, "a b"},
        {"all six, filled in any order",
         {{Field::tagName, "t"},
          {Field::phrase, "p q"},
          {Field::prefix, "rech"},
          {Field::mustNot, "draft"},
          {Field::must, "tax"},
          {Field::allWords, "hello world"}},
         "hello world +tax -draft rech* \"p q\" tag:t"},
    };
    for (const auto& c : cases) {
        // A fresh model for each row keeps text from an earlier row out of the next query.
        SearchSyntaxModel m(w);
        for (const auto& [field, text] : c.fields) m.setText(field, text);
        EXPECT_EQ(m.builtQuery(), c.expected) << c.name;
        // Apply depends on the composed query, not on the raw fields, so fields holding only white
        // space leave it disabled.
        EXPECT_EQ(m.canApply(), !c.expected.empty()) << c.name;
    }
}

// Round trip: what the model composes is read back by the search parser, so the quoting on one
// side has to match the parsing on the other. The names cover a space, parentheses and a letter
// outside ASCII.
TEST_F(SearchSyntaxPopoverTest, TheTagFieldReachesTheSearchAsOneTag) {
    auto& w = open(storeA);
    for (const QString& name :
         {QStringLiteral("Tax return"), QStringLiteral("Steuer (2026)"), QStringLiteral("Büro")}) {
        SearchSyntaxModel m(w);
        m.setText(Field::tagName, name);
        m.setText(Field::allWords, QStringLiteral("report"));
        const auto parsed = ParsedSearchQuery::parse(m.builtQuery());
        // Comparing the whole vector also catches a tag split in two. The next two checks catch a
        // piece of the name that leaks into the words, or a quoted tag that is read as a phrase.
        EXPECT_EQ(parsed.tags, std::vector<std::string>{name.toStdString()}) << name.toStdString();
        EXPECT_EQ(parsed.words, std::vector<std::string>{"report"}) << name.toStdString();
        EXPECT_TRUE(parsed.phrases.empty()) << name.toStdString();
    }
}

TEST_F(SearchSyntaxPopoverTest, ApplyReplacesTheSearchTextAndCloses) {
    auto& w = open(storeA);
    w.setSearchQuery("old words");
    // The flag is raised by hand because no popup exists here. If it is false at the end, apply()
    // cleared it.
    w.state().updateSearch([](auto& s) { s.showSearchHelp = true; });
    SearchSyntaxModel m(w);
    m.apply();  // empty: nothing
    EXPECT_EQ(w.state().search().searchQuery, "old words");
    EXPECT_TRUE(w.state().search().showSearchHelp);
    // The plain words field adds no marker and strips none, so a typed -draft reaches the search
    // unchanged.
    m.setText(Field::allWords, "-draft");
    m.apply();
    EXPECT_EQ(w.state().search().searchQuery, "-draft");
    EXPECT_FALSE(w.state().search().showSearchHelp);
}

TEST_F(SearchSyntaxPopoverTest, PopupStartsEmptyFollowsTypingAndAppliesOnReturn) {
    auto& w = open(storeA);
    w.setSearchQuery("earlier");
    w.state().updateSearch([](auto& s) { s.showSearchHelp = true; });
    QWidget owner;
    owner.show();
    // The QPointer becomes null when the popup is destroyed, which the last check relies on. The
    // owner is still alive at that point, so the popup cannot have gone merely because its parent
    // was deleted.
    QPointer<SearchSyntaxPopover> popover = new SearchSyntaxPopover(w, &owner);
    popover->showBelow(&owner);
    EXPECT_EQ(popover->width(), SearchSyntaxPopover::popoverWidth);
    auto* apply = popover->findChild<QPushButton*>("apply");
    auto* preview = popover->findChild<QLabel*>("preview");
    auto* must = popover->findChild<QLineEdit*>("must");
    ASSERT_TRUE(apply && preview && must);
    for (auto* edit : popover->findChildren<QLineEdit*>()) EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(apply->isDefault());
    EXPECT_TRUE(preview->isHidden());
    // Return with nothing composed must not overwrite the earlier search with an empty one.
    QTest::keyClick(must, Qt::Key_Return);
    EXPECT_EQ(w.state().search().searchQuery, "earlier");

    // Simulated key presses go through the line edit's own input handling and emit textEdited,
    // which setText would not do.
    QTest::keyClicks(must, "tax");
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(preview->isHidden());
    EXPECT_EQ(preview->text(), QString("+tax"));
    QTest::keyClick(must, Qt::Key_Return);
    EXPECT_EQ(w.state().search().searchQuery, "+tax");
    EXPECT_FALSE(w.state().search().showSearchHelp);
    // Deferred deletes normally wait for an event loop, and this test runs none, so they are
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
}

TEST_F(SearchSyntaxPopoverTest, ClosingOtherwiseKeepsTheSearchText) {
    auto& w = open(storeA);
    w.setSearchQuery("keep");
    w.state().updateSearch([](auto& s) { s.showSearchHelp = true; });
    QWidget owner;
    owner.show();
    auto* popover = new SearchSyntaxPopover(w, &owner);
    popover->showBelow(&owner);
    // The typed word makes a query that could be applied, so the check below proves that closing
    // discards it. Closing still has to clear the flag, just as Apply does.
    QTest::keyClicks(popover->findChild<QLineEdit*>("allWords"), "other");
    popover->close();
    EXPECT_EQ(w.state().search().searchQuery, "keep");
    EXPECT_FALSE(w.state().search().showSearchHelp);
}

}  // namespace
}  // namespace kelvane::testing
