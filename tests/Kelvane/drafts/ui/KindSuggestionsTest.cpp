// The draft editor's kind suggestions under the offscreen platform on a real store: when the
// bar shows, taking all or one field, "No thanks", and that only the load for the current kind
// applies.
#include "Kelvane/drafts/ui/DraftFactsArea.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kelvane::testing {
namespace {

// Checks the bar of usual fields that a draft's kind brings up from the templates in the store.
// Templates and the draft's kind are stored first, then shown opens the view model and connects
// the area to it. The view model's artVorschlaege holds the names still on offer and the area
// draws them as chips; the tests read both, since names can remain on offer while the bar is gone.
struct KindSuggestions : EditorFixture {
    std::unique_ptr<VM> vm;
    std::unique_ptr<DraftFactsArea> area;

    void TearDown() override {
        // The area is built on *vm and must go first.
        area.reset();
        vm.reset();
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    //! A template of this kind with these field names (no questions).
    void templateOf(const std::string& kind, const std::vector<std::string>& names) {
        auto t = makeTemplate(storeA, kind + " template");
        t.kind = kind;
        for (const auto& name : names) t.fields.push_back(question(name, ""));
        // The helper question() builds fields that carry a question; dropping it leaves the plain
        // name.
        for (auto& f : t.fields) f.question.reset();
        savedTemplate(t);
    }
    DocumentDraftTarget draftOf(const std::string& kind) {
        const auto target = newDraft(storeA, "Draft");
        // Reads the stored record back and changes only its kind, so that the rest of what
        // newDraft wrote survives the upsert.
        auto record = storedDraft(target.draftId, target.projectId);
        record->kind = kind;
        store.upsertDraft(*record);
        return target;
    }
    DraftFactsArea& shown(const DocumentDraftTarget& target) {
        vm = opened(target);
        area = std::make_unique<DraftFactsArea>(*vm);
        QObject::connect(vm.get(), &VM::changed, area.get(), &DraftFactsArea::follow);
        area->resize(360, 500);
        area->show();
        QApplication::processEvents();
        return *area;
    }
    // Gives nullptr when there is no bar, which the tests use as the sign that it is gone. chips()
    // needs a bar to exist.
    QWidget* bar() { return area->findChild<QWidget*>(QStringLiteral("draft-kind-suggestions")); }
    std::vector<std::string> suggested() {
        std::vector<std::string> out;
        for (const auto& f : vm->artVorschlaege()) out.push_back(f.name);
        return out;
    }
    std::vector<QString> chips() {
        std::vector<QString> out;
        // Takes the accessible name and not the button's text, where a single & marks a shortcut
        // key and a literal one is written as &&.
        for (auto* chip : bar()->findChildren<QPushButton*>(QStringLiteral("draft-kind-chip")))
            out.push_back(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name));
        return out;
    }
    const std::vector<std::string> eight{"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"};
};

TEST_F(KindSuggestions, AnEmptyKindGetsNone) {
    // A template with a field exists, so the empty result comes from the draft's empty kind and
    // not from an empty store.
    templateOf("Newsletter", {"Issue"});
    shown(draftOf(""));
    EXPECT_TRUE(vm->artVorschlaege().empty());
    EXPECT_EQ(bar(), nullptr);
}

TEST_F(KindSuggestions, TakingAllMakesFactsInSuggestionOrderAndTheBarGoes) {
    templateOf("Newsletter", eight);
    const auto target = draftOf("Newsletter");
    shown(target);
    ASSERT_EQ(suggested(), eight);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->findChild<QLabel*>(QStringLiteral("draft-kind-suggestions-title"))->text(),
              "Usual details for “Newsletter”");
    auto* all = bar()->findChild<QPushButton*>(QStringLiteral("draft-kind-take-all"));
    EXPECT_EQ(all->text(), "Take all 8");
    EXPECT_EQ(chips().size(), 8u);
    all->click();
    settleAll();
    QApplication::processEvents();
    ASSERT_EQ(vm->felder().size(), 8u);
    auto stored = store.listDraftFields(target.draftId);
    ASSERT_EQ(stored.size(), 8u);
    // The template's order is kept: A1 is stored with order 0 and A8 with 7. Each new fact also
    // gets a remembered value, which later changes are compared with.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(stored[i].name, eight[i]);
        EXPECT_EQ(stored[i].order, static_cast<std::int64_t>(i));
        EXPECT_EQ(vm->alteWerte().count(stored[i].id), 1u);
    }
    EXPECT_TRUE(vm->artVorschlaege().empty());
    EXPECT_EQ(bar(), nullptr);
}

TEST_F(KindSuggestions, ChipsNameTheFieldsAsTyped) {
    templateOf("Lab memo", {"Terms & Conditions", "R&&D"});
    shown(draftOf("Lab memo"));
    // Put on a button unescaped, "Terms & Conditions" would lose its & to a shortcut and "R&&D"
    // would show just one.
    EXPECT_EQ(chips(), (std::vector<QString>{"Terms & Conditions", "R&&D"}));
}

TEST_F(KindSuggestions, OneChipHidesTheBarUntilThatFactIsRemoved) {
    templateOf("Newsletter", {"Issue", "Editor", "Date"});
    const auto target = draftOf("Newsletter");
    shown(target);
    ASSERT_EQ(chips(), (std::vector<QString>{"Issue", "Editor", "Date"}));
    QPushButton* editor = nullptr;
    for (auto* chip : bar()->findChildren<QPushButton*>(QStringLiteral("draft-kind-chip")))
        if (chip->text() == "Editor") editor = chip;
    ASSERT_NE(editor, nullptr);
    editor->click();
    settleAll();
    QApplication::processEvents();
    ASSERT_EQ(vm->felder().size(), 1u);
    EXPECT_EQ(vm->felder().front().name, "Editor");
    EXPECT_EQ(vm->felder().front().order, 0);
    // Two names are still on offer, but the draft now has a fact, and that alone takes the bar
    // away.
    EXPECT_EQ(suggested(), (std::vector<std::string>{"Issue", "Date"}));
    EXPECT_EQ(bar(), nullptr);

    // With the last fact removed the bar returns, but "Editor" stays off the list: a name once
    // taken is not offered again in this session.
    vm->removeField(vm->felder().front().id);
    settleAll();
    QApplication::processEvents();
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(chips(), (std::vector<QString>{"Issue", "Date"}));
}

TEST_F(KindSuggestions, ADefaultAnswerWithoutAQuestionArrivesSuggested) {
    auto t = makeTemplate(storeA, "Terms");
    t.kind = "Newsletter";
    // Built by hand, since this field needs a default answer and no question.
    KBTemplateField due;
    due.name = "Due";
    due.defaultAnswer = "30 days";
    t.fields = {due};
    savedTemplate(t);
    shown(draftOf("Newsletter"));
    ASSERT_EQ(suggested(), (std::vector<std::string>{"Due"}));
    bar()->findChild<QPushButton*>(QStringLiteral("draft-kind-take-all"))->click();
    settleAll();
    QApplication::processEvents();
    ASSERT_EQ(vm->felder().size(), 1u);
    // The template's answer is only a proposal: it arrives in orange with a confirm button, and
    // does not count for the model while it is unconfirmed.
    EXPECT_TRUE(vm->felder().front().suggested);
    EXPECT_EQ(vm->felder().front().value, "30 days");
    EXPECT_FALSE(vm->felder().front().countsForModel());
    auto* value = area->findChild<QLineEdit*>(QStringLiteral("draft-field-value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->palette().color(QPalette::Text), Style::color(SemanticColor::systemOrange));
    EXPECT_NE(area->findChild<QToolButton*>(QStringLiteral("draft-confirm-field")), nullptr);
}

TEST_F(KindSuggestions, NoThanksUntilTheKindChangesOrTheDraftReopens) {
    templateOf("Newsletter", {"Issue"});
    templateOf("Menu", {"Course"});
    const auto target = draftOf("Newsletter");
    shown(target);
    ASSERT_NE(bar(), nullptr);
    bar()->findChild<QPushButton*>(QStringLiteral("draft-kind-no-thanks"))->click();
    QApplication::processEvents();
    EXPECT_EQ(bar(), nullptr);
    settleAll();
    EXPECT_TRUE(vm->artVorschlaege().empty());

    // Reopening makes a new view model, and the refusal does not carry over to it, so "Issue" is
    // offered again.
    area.reset();
    shown(target);
    EXPECT_EQ(suggested(), (std::vector<std::string>{"Issue"}));
    bar()->findChild<QPushButton*>(QStringLiteral("draft-kind-no-thanks"))->click();
    // The refusal just given was for "Newsletter"; changing the kind loads the fields of "Menu"
    // and offers them.
    vm->setzeArt("Menu");
    settleAll();
    QApplication::processEvents();
    EXPECT_EQ(suggested(), (std::vector<std::string>{"Course"}));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->findChild<QLabel*>(QStringLiteral("draft-kind-suggestions-title"))->text(),
              "Usual details for “Menu”");
}

TEST_F(KindSuggestions, AKindChangeWithFactsSavesAndEmptiesThem) {
    templateOf("Newsletter", {"Issue"});
    templateOf("Menu", {"Course"});
    const auto target = draftOf("Newsletter");
    shown(target);
    // One fact is enough, even an empty one: the change to "Menu" then offers nothing although its
    // template has "Course".
    vm->newField();
    settleAll();
    vm->setzeArt("Menu");
    settleAll();
    EXPECT_TRUE(vm->artVorschlaege().empty());
    // The kind is saved with a delay, so the test clock has to move past it before settling can
    // bring the save to the store.
    clock.advance(VM::sicherungDelay);
    settleAll();
    EXPECT_EQ(storedDraft(target.draftId, target.projectId)->kind, "Menu");
}

TEST_F(KindSuggestions, OnlyTheLoadForTheCurrentKindApplies) {
    templateOf("Newsletter", {"Issue"});
    templateOf("Menu", {"Course"});
    templateOf("Poster", {"Headline"});
    const auto target = draftOf("");
    shown(target);
    // Opening the draft may have queued reads already, so the two loads are counted from here.
    const std::size_t before = reads.size();
    vm->setzeArt("Menu");
    vm->setzeArt("Poster");
    ASSERT_EQ(reads.size(), before + 2);
    // The second load first, then the first one.
    ASSERT_TRUE(reads.runOne(true));
    // Uses settle and not settleAll, so that the older load for "Menu" is still waiting when the
    // result for "Poster" is checked.
    settle();
    EXPECT_EQ(suggested(), (std::vector<std::string>{"Headline"}));
    // Now the load for "Menu" finishes last. Its "Course" must be dropped, because the kind has
    // since become "Poster".
    settleAll();
    EXPECT_EQ(suggested(), (std::vector<std::string>{"Headline"}));
}

}  // namespace
}  // namespace kelvane::testing
