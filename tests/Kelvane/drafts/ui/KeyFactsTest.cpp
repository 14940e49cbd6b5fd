// The draft editor's key facts under the offscreen platform on a real store: the rows and the
// bottom row, what each change stores, when a changed value offers a follow-up, the token
// estimate, and the suggestions from the store's documents through a stub search.
#include "Kelvane/drafts/ui/DraftFactsArea.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>

namespace kelvane::testing {
namespace {

using Suggestion = DraftEngine::FactSuggestion;

// Drives a DraftFactsArea and its view model on the fixture's store and checks the widgets, the
// view model's state and the stored facts against each other. A test stores a draft through
// draftWith, then shown opens it and connects the view model's changed signal to the area's
// follow. From there the input is either events on the widgets or direct calls on the view model.
// The suggestion search is a stub that returns `found`, so a test fills `found` before the search
// runs.
struct KeyFacts : EditorFixture {
    std::unique_ptr<VM> vm;
    std::unique_ptr<DraftFactsArea> area;
    std::vector<Suggestion> found;
    // Counts runs of the stub, so a refused second start can be told from a search that found
    // nothing.
    std::atomic<int> searches{0};
    // The facts handed to the latest search, overwritten by each run; read it after settleAll,
    // once the search has ended.
    std::vector<KBDraftField> searchedWith;

    void SetUp() override {
        EditorFixture::SetUp();
        // The hook has to be in place before shown opens a view model. The lambda captures the
        // fixture, so it returns `found` as it stands when the search runs, not as it stood during
        // SetUp.
        adjust = [this](VM::Services& s) {
            s.factFinder = [this](const std::vector<KBDraftField>& felder, const std::string&, const std::string&) {
                ++searches;
                searchedWith = felder;
                return found;
            };
        };
    }
    void TearDown() override {
        // The area is built on *vm, so it goes before the view model. CoreServices::contextWindow
        // is static and one test replaces it; the reset keeps that out of the next test.
        area.reset();
        vm.reset();
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    // Type, hint, source and the suggested flag keep their defaults, so a test sets just those it
    // needs. The draft id may be empty here, because draftWith fills it in.
    static KBDraftField fact(const std::string& draftId, const std::string& id, std::int64_t order,
                             const std::string& name, const std::string& value) {
        KBDraftField f;
        f.id = id;
        f.draftId = draftId;
        f.order = order;
        f.name = name;
        f.value = value;
        return f;
    }
    //! A draft with these facts and this text, opened.
    DocumentDraftTarget draftWith(const std::vector<KBDraftField>& facts, const std::string& text = {}) {
        const auto target = newDraft(storeA, "Offer 1");
        for (auto f : facts) {
            // The draft's id is known only after newDraft, so it is set here, on a copy that
            // leaves the caller's list alone.
            f.draftId = target.draftId;
            store.upsertDraftField(f);
        }
        if (!text.empty()) putSections(target.draftId, {section(target.draftId, 0, "", text)});
        return target;
    }
    // Before a second call in the same test, reset `area`: assigning `vm` destroys the old view
    // model, and the old area was built on it.
    DraftFactsArea& shown(const DocumentDraftTarget& target) {
        vm = opened(target);
        area = std::make_unique<DraftFactsArea>(*vm);
        // With the area as receiver, Qt drops the connection when either side is destroyed.
        QObject::connect(vm.get(), &VM::changed, area.get(), &DraftFactsArea::follow);
        area->resize(360, 400);
        area->show();
        QApplication::processEvents();
        return *area;
    }
    // Without a row the whole area is searched and the first match returned. A row number is the
    // position in findChildren's result, not the fact's stored order. A miss records a failure and
    // returns nullptr but does not end the test, so use this for widgets that must exist and
    // visible() where absence is a valid answer.
    template <typename T = QWidget>
    T* find(const char* name, int row = -1) {
        QWidget* root = area.get();
        if (row >= 0) {
            const auto rows = area->findChildren<QWidget*>(QStringLiteral("draft-field-row"));
            EXPECT_GT(rows.size(), row);
            if (rows.size() <= row) return nullptr;
            root = rows[row];
        }
        auto* w = root->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int rows() { return static_cast<int>(area->findChildren<QWidget*>(QStringLiteral("draft-field-row")).size()); }
    // A missing widget and a hidden one both give false. isVisibleTo asks whether the widget would
    // show once the area does, so the answer does not depend on the window itself being on screen.
    bool visible(const char* name) {
        auto* w = area->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(area.get());
    }
    // Settles first, so that writes still pending reach the store before it is read. If the id is
    // missing, the failure is recorded and a default fact returned, so the caller's comparisons
    // still run.
    KBDraftField storedFact(const DocumentDraftTarget& target, const std::string& id) {
        settleAll();
        for (const auto& f : store.listDraftFields(target.draftId))
            if (f.id == id) return f;
        ADD_FAILURE() << "no stored fact " << id;
        return {};
    }
    // Sent straight to the field, so the result does not hang on which window is active. The
    // reason matters: QLineEdit emits editingFinished for this one, but not when the focus is lost
    // to a popup or a window change.
    static void leave(QLineEdit* edit) {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(edit, &out);
    }
    //! The value as one paste over the whole old one.
    static void paste(QLineEdit* edit, const QString& text) {
        QApplication::clipboard()->setText(text);
        // Selecting everything first makes the paste replace the old value instead of inserting
        // into it.
        edit->selectAll();
        edit->paste();
    }
};

TEST_F(KeyFacts, WithoutFactsOnlyAddFieldThenTheSuggestButton) {
    const auto target = draftWith({});
    shown(target);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(visible("draft-add-field"));
    // With no facts there is nothing a search could fill, so neither the button nor the running
    // sign is shown.
    EXPECT_FALSE(visible("draft-suggest-facts"));
    EXPECT_FALSE(visible("draft-suggest-running"));

    find<QPushButton>("draft-add-field")->click();
    find<QPushButton>("draft-add-field")->click();
    ASSERT_EQ(rows(), 2);
    EXPECT_TRUE(visible("draft-suggest-facts"));
    EXPECT_TRUE(find<QPushButton>("draft-suggest-facts")->isEnabled());
    settleAll();
    auto stored = store.listDraftFields(target.draftId);
    ASSERT_EQ(stored.size(), 2u);
    // A new fact takes the next free order, 0 and then 1, and is stored at once with an empty
    // name. It is not marked as suggested, since the user added it.
    for (std::int64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stored[static_cast<std::size_t>(i)].order, i);
        EXPECT_EQ(stored[static_cast<std::size_t>(i)].type, KBFieldType::string);
        EXPECT_EQ(stored[static_cast<std::size_t>(i)].name, "");
        EXPECT_FALSE(stored[static_cast<std::size_t>(i)].suggested);
    }
}

TEST_F(KeyFacts, TheSuggestButtonGivesWayToASpinnerAndIsDisabledForABlockedModel) {
    const auto target = draftWith({fact("", "f1", 0, "Client", "")});
    shown(target);
    find<QPushButton>("draft-suggest-facts")->click();
    // Checked before settling: the click itself must set the running state and swap the button for
    // the spinner, or a second click could still reach the button.
    EXPECT_TRUE(vm->schlaegtVor());
    EXPECT_TRUE(visible("draft-suggest-running"));
    EXPECT_FALSE(visible("draft-suggest-facts"));
    settleAll();
    EXPECT_FALSE(vm->schlaegtVor());
    EXPECT_TRUE(visible("draft-suggest-facts"));
    // `found` was left empty, so the run ends with a notice and not with an error.
    EXPECT_EQ(vm->hinweis(), "Nothing found for the empty fields.");

    area.reset();
    // Replaced before the draft is reopened, so the new view model judges a window of 4096 tokens
    // and comes out as blocked. The button then stays in sight but cannot be clicked.
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"}); };
    shown(target);
    ASSERT_EQ(vm->eignung().kind, DraftEngine::ModelSuitability::Kind::blocked);
    EXPECT_TRUE(visible("draft-suggest-facts"));
    EXPECT_FALSE(find<QPushButton>("draft-suggest-facts")->isEnabled());
}

TEST_F(KeyFacts, PlaceholdersAndTheTypeMenu) {
    auto hinted = fact("", "f1", 0, "Due", "");
    hinted.hint = "e.g. 30 days";
    auto secret = fact("", "f2", 1, "PIN", "1234");
    secret.type = KBFieldType::password;
    auto amount = fact("", "f3", 2, "Amount", "");
    amount.type = KBFieldType::currency;
    const auto target = draftWith({hinted, secret, amount});
    shown(target);
    EXPECT_EQ(find<QLineEdit>("draft-field-value", 0)->placeholderText(), "e.g. 30 days");
    EXPECT_EQ(find<QLineEdit>("draft-field-value", 1)->placeholderText(), "Value");
    EXPECT_EQ(find<QLineEdit>("draft-field-name", 0)->placeholderText(), "Field");
    EXPECT_EQ(find<QToolButton>("draft-field-type", 1)->text(), "Text");
    EXPECT_EQ(find<QToolButton>("draft-field-type", 2)->text(), "Amount");
    std::vector<QString> offered;
    for (QAction* a : find<QToolButton>("draft-field-type", 1)->menu()->actions()) offered.push_back(a->text());
    EXPECT_EQ(offered, (std::vector<QString>{"Text", "Date", "Amount", "Number", "E-mail", "Phone", "Link"}));
    // The menu has no entry for a password, so the row shows "Text" for it. Showing the row must
    // not rewrite the type: the store still has password until the user picks an entry.
    EXPECT_EQ(storedFact(target, "f2").type, KBFieldType::password);
    // The first entry is "Text". The label reads the same before and after, so only the type in
    // the view model and the store shows that password became string.
    find<QToolButton>("draft-field-type", 1)->menu()->actions().front()->trigger();
    EXPECT_EQ(vm->felder()[1].type, KBFieldType::string);
    EXPECT_EQ(storedFact(target, "f2").type, KBFieldType::string);
    EXPECT_EQ(find<QToolButton>("draft-field-type", 1)->text(), "Text");
}

// In the settings column's ideal width the value field, not the name, gets the room: a value
// and its hint can be read whole, also beside a suggestion's source and buttons.
TEST_F(KeyFacts, TheValueFieldIsWideEnoughToReadInTheColumn) {
    auto a = fact("", "f1", 0, "Customer", "Hansen Tischlerei GmbH & Co. KG");
    a.suggested = true;
    a.sourceDocId = "d1";
    auto b = fact("", "f2", 1, "Amount", "");
    b.hint = "e.g. 12,500 EUR";
    const auto target = draftWith({a, b});
    // Gives the suggested fact in row 0 a source name to display, which together with its buttons
    // makes that row the tightest one.
    store.addDocument("d1", storeA, kelvane::testing::storedName("Offer Miller Roofing and Sons 2026.pdf"),
                      KBSourceType::document, 10, "m", std::nullopt, std::nullopt, dateFromSeconds(100));
    shown(target);
    area->resize(262, 400);  // the column's 290 less its padding
    settleAll();
    // The new width and the loaded source name reach the layout through events, so the geometry is
    // read only after these have run.
    QCoreApplication::processEvents();
    for (int row = 0; row < 2; ++row) {
        auto* value = find<QLineEdit>("draft-field-value", row);
        ASSERT_TRUE(value);
        EXPECT_GE(value->width(), 140) << row;
        const auto* name = find<QLineEdit>("draft-field-name", row);
        EXPECT_FALSE(name->geometry().intersects(value->geometry())) << row;
    }
    const auto* hinted = find<QLineEdit>("draft-field-value", 1);
    // The hint has to fit with 16 pixels to spare, or its end would be cut off.
    EXPECT_GE(hinted->width() - 16, hinted->fontMetrics().horizontalAdvance(hinted->placeholderText()));
}

TEST_F(KeyFacts, EveryKeystrokeIsStored) {
    const auto target = draftWith({fact("", "f1", 0, "Client", "")});
    shown(target);
    auto* name = find<QLineEdit>("draft-field-name", 0);
    // The caret stands behind the existing text, so "Client" becomes "Client!". The field is not
    // left before the store is read: storing does not wait for that.
    QTest::keyClicks(name, "!");
    EXPECT_EQ(storedFact(target, "f1").name, "Client!");
    auto* value = find<QLineEdit>("draft-field-value", 0);
    QTest::keyClicks(value, "Ac");
    EXPECT_EQ(storedFact(target, "f1").value, "Ac");
    // The same field still has the focus and the caret: the row was not rebuilt.
    EXPECT_EQ(find<QLineEdit>("draft-field-value", 0), value);
}

TEST_F(KeyFacts, APastedValueOffersAFollowUpOnReturn) {
    const auto target =
        draftWith({fact("", "f1", 0, "Client", " Acme Ltd ")}, "We thank Acme Ltd. Acme Ltd pays late.");
    shown(target);
    auto* value = find<QLineEdit>("draft-field-value", 0);
    paste(value, QStringLiteral("  Bolt Inc "));
    // The paste is stored but offers nothing yet; the offer waits until the edit is finished, here
    // by Return.
    EXPECT_FALSE(vm->nachziehen().has_value());
    // The store keeps the spaces as pasted. Only the offer below trims: " Acme Ltd " and "  Bolt
    // Inc " become "Acme Ltd" and "Bolt Inc", and the trimmed old value is found twice in the
    // text.
    EXPECT_EQ(storedFact(target, "f1").value, "  Bolt Inc ");
    QTest::keyClick(value, Qt::Key_Return);
    ASSERT_TRUE(vm->nachziehen().has_value());
    EXPECT_EQ(vm->nachziehen()->feldname, "Client");
    EXPECT_EQ(vm->nachziehen()->alt, "Acme Ltd");
    EXPECT_EQ(vm->nachziehen()->neu, "Bolt Inc");
    EXPECT_EQ(vm->nachziehen()->stellen, 2);
    // Finishing the edit moves the remembered value on to the new one, untrimmed, so the next
    // change is compared with it.
    EXPECT_EQ(vm->alteWerte().at("f1"), "  Bolt Inc ");
    vm->discardNachzug();
    EXPECT_FALSE(vm->nachziehen().has_value());
}

TEST_F(KeyFacts, TypingOverAValueOffersOnlyTheWholeChangeOnceTheFieldIsLeft) {
    const auto target = draftWith({fact("", "f1", 0, "Year", "2024")}, "Report for 2024.");
    shown(target);
    auto* value = find<QLineEdit>("draft-field-value", 0);
    value->selectAll();
    // The remembered value must stay "2024" through all four keys. If it moved with each key,
    // leaving the field would compare "202" with "2025" and miss the year in the text.
    for (const char* key : {"2", "0", "2", "5"}) {
        QTest::keyClicks(value, key);
        EXPECT_FALSE(vm->nachziehen().has_value()) << key;
        EXPECT_EQ(vm->alteWerte().at("f1"), "2024") << key;
    }
    EXPECT_EQ(storedFact(target, "f1").value, "2025");
    leave(value);
    ASSERT_TRUE(vm->nachziehen().has_value());
    EXPECT_EQ(vm->nachziehen()->alt, "2024");
    EXPECT_EQ(vm->nachziehen()->neu, "2025");
    EXPECT_EQ(vm->nachziehen()->stellen, 1);
}

TEST_F(KeyFacts, NoFollowUpWithoutARealChangeOfAConfirmedValueInTheText) {
    struct Case {
        const char* name;
        std::string old;
        std::string neu;
        bool suggested;
    };
    // The text holds "Acme" twice, so a change from "Acme" to "Bolt" would be offered for a
    // confirmed fact; in the fourth case only the suggested flag prevents it. The other cases lack
    // an old value, a new value, a difference after trimming, or a match in the text.
    const std::vector<Case> cases{
        {"empty old value", "", "Acme", false},
        {"blank new value", "Acme", "   ", false},
        {"surrounding spaces only", "Acme", "  Acme\n", false},
        {"suggested fact", "Acme", "Bolt", true},
        {"old value not in the text", "Zeta", "Bolt", false},
    };
    for (const auto& c : cases) {
        // All the cases write to one store, so each fact gets an id of its own.
        const std::string id = std::string("fact-") + c.name;
        auto f = fact("", id, 0, "Client", c.old);
        f.suggested = c.suggested;
        const auto target = draftWith({f}, "Acme pays. Acme Ltd.");
        area.reset();
        shown(target);
        ASSERT_EQ(vm->felder().size(), 1u) << c.name;
        auto changed = vm->felder().front();
        changed.value = c.neu;
        // Passing true marks the edit as still going on, which puts off the check.
        // valueEditFinished then runs it, as Return or leaving the field does in the widget.
        vm->changeField(changed, true);
        vm->valueEditFinished(id);
        EXPECT_FALSE(vm->nachziehen().has_value()) << c.name;
    }
}

TEST_F(KeyFacts, AnAnsweredChangeElsewhereIsCheckedAtOnce) {
    const auto target = draftWith({fact("", "f1", 0, "City", "Bern")}, "Meet in Bern.");
    shown(target);
    auto changed = vm->felder().front();
    changed.value = "Basel";
    // Without the second argument the change counts as finished, so the offer is there with no
    // call to valueEditFinished.
    vm->changeField(changed);
    ASSERT_TRUE(vm->nachziehen().has_value());
    EXPECT_EQ(vm->nachziehen()->alt, "Bern");
    // A later check replaces the pending offer.
    const std::string first = vm->nachziehen()->id;
    // The new text holds "Basel" twice and "Bern" not at all. The next check therefore finds 2
    // places only if it starts from "Basel", which shows that an unanswered offer does not hold
    // back the remembered value.
    vm->setText("Meet in Basel. Basel it is.");
    changed.value = "Genf";
    vm->changeField(changed);
    ASSERT_TRUE(vm->nachziehen().has_value());
    EXPECT_NE(vm->nachziehen()->id, first);
    EXPECT_EQ(vm->nachziehen()->alt, "Basel");
    EXPECT_EQ(vm->nachziehen()->stellen, 2);
}

TEST_F(KeyFacts, ConfirmKeepsValueAndSourceDiscardEmptiesBoth) {
    auto a = fact("", "f1", 0, "Client", "Acme");
    a.suggested = true;
    a.sourceDocId = "d1";
    // The copy keeps the suggested flag and the source, so both rows start out unconfirmed.
    auto b = a;
    b.id = "f2";
    b.order = 1;
    b.name = "City";
    b.value = "Bern";
    const auto target = draftWith({a, b});
    store.addDocument("d1", storeA, kelvane::testing::storedName("offer.pdf"), KBSourceType::document, 10, "m",
                      std::nullopt, std::nullopt, dateFromSeconds(100));
    found = {Suggestion{"f1", "Acme", std::string("d1"), std::nullopt}};
    shown(target);
    vm->vorschlagen();
    settleAll();
    EXPECT_EQ(find<QLabel>("draft-field-source", 0)->text(), "offer.pdf");
    EXPECT_EQ(find<QLineEdit>("draft-field-value", 0)->palette().color(QPalette::Text),
              Style::color(SemanticColor::systemOrange));

    // Confirming clears only the flag. The confirm button goes from this row, which leaves the one
    // in the row of f2.
    find<QToolButton>("draft-confirm-field", 0)->click();
    auto confirmed = storedFact(target, "f1");
    EXPECT_FALSE(confirmed.suggested);
    EXPECT_EQ(confirmed.value, "Acme");
    EXPECT_EQ(confirmed.sourceDocId, "d1");
    EXPECT_EQ(area->findChildren<QWidget*>(QStringLiteral("draft-confirm-field")).size(), 1);

    // Discarding empties the fact but does not remove it: f2 is still stored, with no value, no
    // source and no suggested flag.
    find<QToolButton>("draft-discard-field", 1)->click();
    auto discarded = storedFact(target, "f2");
    EXPECT_FALSE(discarded.suggested);
    EXPECT_EQ(discarded.value, "");
    EXPECT_EQ(discarded.sourceDocId, std::nullopt);
    EXPECT_TRUE(area->findChildren<QWidget*>(QStringLiteral("draft-confirm-field")).empty());
}

TEST_F(KeyFacts, RemovingAFactKeepsItsLastSeenValue) {
    const auto target = draftWith({fact("", "f1", 0, "Client", "Acme"), fact("", "f2", 1, "City", "Bern")});
    shown(target);
    find<QToolButton>("draft-remove-field", 0)->click();
    settleAll();
    ASSERT_EQ(vm->felder().size(), 1u);
    EXPECT_EQ(vm->felder().front().id, "f2");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(store.listDraftFields(target.draftId).size(), 1u);
    // The remembered value outlives the fact, which is already gone from both the view model and
    // the store.
    EXPECT_EQ(vm->alteWerte().count("f1"), 1u);
}

TEST_F(KeyFacts, TheEstimateShowsAbove400AndTurnsOrangeAbove800) {
    const auto target = draftWith({});
    shown(target);
    // Grows the guidance until the estimate is exactly `total`.
    auto reach = [&](int total) {
        std::string guidance;
        vm->setEckdaten(guidance);
        // Whole words take the estimate up to or past the total.
        while (vm->factTokens() < total) {
            guidance += "word ";
            vm->setEckdaten(guidance);
        }
        // If the words overshot, characters come off the end until the estimate is no longer above
        // the total. A step may jump over the exact number; the lambda then returns false and the
        // caller's ASSERT stops the test.
        while (vm->factTokens() > total && !guidance.empty()) {
            guidance.pop_back();
            // Keeps the shortened text from ending in a space: after "word w" loses its last
            // letter, "word " becomes "word".
            if (!guidance.empty() && guidance.back() == ' ') guidance.pop_back();
            vm->setEckdaten(guidance);
        }
        return vm->factTokens() == total;
    };
    struct Case {
        int total;
        bool shown;
        SemanticColor colour;
    };
    // Both limits belong to the lower side: 400 is still hidden and 800 still in the normal
    // colour, while 401 and 801 are the first values beyond them.
    for (const Case& c :
         {Case{400, false, SemanticColor::secondaryLabel}, Case{401, true, SemanticColor::secondaryLabel},
          Case{800, true, SemanticColor::secondaryLabel}, Case{801, true, SemanticColor::systemOrange}}) {
        ASSERT_TRUE(reach(c.total)) << c.total;
        EXPECT_EQ(visible("draft-facts-tokens"), c.shown) << c.total;
        if (!c.shown) continue;
        auto* label = find<QLabel>("draft-facts-tokens");
        EXPECT_EQ(label->text(), QStringLiteral("Key facts: about %1 of 800 tokens").arg(c.total));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Style::color(c.colour)) << c.total;
    }
}

TEST_F(KeyFacts, SuggestionsFillTheFactsThatStillExistAndCountAll) {
    const auto target = draftWith({fact("", "f1", 0, "Client", ""), fact("", "f2", 1, "City", "")});
    store.addDocument("d1", storeA, kelvane::testing::storedName("offer.pdf"), KBSourceType::document, 10, "m",
                      std::nullopt, std::nullopt, dateFromSeconds(100));
    store.addDocument("d2", storeA, kelvane::testing::storedName("gone.pdf"), KBSourceType::document, 10, "m",
                      std::nullopt, std::nullopt, dateFromSeconds(100));
    // The store's name "offer.pdf" wins over the "ignored.pdf" that came with the suggestion. The
    // draft has no fact f9, so that suggestion fills nothing, yet it counts towards the 3 in the
    // notice and its document d2 still gets a name.
    found = {Suggestion{"f1", "Acme", std::string("d1"), std::string("ignored.pdf")},
             Suggestion{"f2", "Bern", std::string("d1"), std::nullopt},
             Suggestion{"f9", "Lost", std::string("d2"), std::nullopt}};
    shown(target);
    vm->vorschlagen();
    // A second run while one is active does nothing.
    vm->vorschlagen();
    settleAll();
    EXPECT_EQ(searches.load(), 1);
    EXPECT_EQ(searchedWith.size(), 2u);
    EXPECT_EQ(vm->hinweis(), "3 suggestions – please confirm.");
    EXPECT_EQ(vm->quellennamen(), (std::map<std::string, std::string>{{"d1", "offer.pdf"}, {"d2", "gone.pdf"}}));
    ASSERT_EQ(vm->felder().size(), 2u);
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{{"f1", "Acme"}, {"f2", "Bern"}}) {
        const auto stored = storedFact(target, id);
        EXPECT_EQ(stored.value, value);
        EXPECT_TRUE(stored.suggested);
        EXPECT_EQ(stored.sourceDocId, "d1");
        // The filled-in value is also remembered, so a later edit is compared with the suggestion
        // and not with the empty field.
        EXPECT_EQ(vm->alteWerte().at(id), value);
    }
    EXPECT_FALSE(vm->schlaegtVor());
}

TEST_F(KeyFacts, SuggestionsWithoutSourcesLeaveTheNamesAndRunBesideAWritingRequest) {
    const auto target = draftWith({fact("", "f1", 0, "Client", "")});
    found = {Suggestion{"f1", "Acme", std::nullopt, std::nullopt}};
    shown(target);
    // Marks a writing request as running; the suggestion run must start all the same.
    vm->setLaeuft(true);
    vm->vorschlagen();
    EXPECT_TRUE(vm->schlaegtVor());
    settleAll();
    EXPECT_EQ(searches.load(), 1);
    EXPECT_TRUE(vm->quellennamen().empty());
    EXPECT_EQ(vm->hinweis(), "1 suggestion – please confirm.");
    EXPECT_EQ(vm->felder().front().value, "Acme");
}

TEST_F(KeyFacts, AFailedSearchIsTheErrorAndChangesNoFact) {
    const auto target = draftWith({fact("", "f1", 0, "Client", "")});
    // Replaces the stub from SetUp, and has to do so before shown opens the view model.
    adjust = [](VM::Services& s) {
        s.factFinder = [](const std::vector<KBDraftField>&, const std::string&,
                          const std::string&) -> std::vector<Suggestion> {
            throw std::runtime_error("The model is not reachable.");
        };
    };
    shown(target);
    vm->setFehler(std::string("old"));
    vm->vorschlagen();
    // Starting a run clears the old error at once, so the message found after settling can only
    // come from this run.
    EXPECT_FALSE(vm->fehler().has_value());
    settleAll();
    EXPECT_EQ(vm->fehler(), "The model is not reachable.");
    // The running state must end after a failure too, or the spinner would never give way to the
    // button.
    EXPECT_FALSE(vm->schlaegtVor());
    EXPECT_EQ(storedFact(target, "f1").value, "");
}

}  // namespace
}  // namespace kelvane::testing
