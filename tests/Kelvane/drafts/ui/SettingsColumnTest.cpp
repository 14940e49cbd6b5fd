// The draft editor's settings column under the offscreen platform on a real store: the
// Document section's rows and what each change saves, the further guidance, and when the
// Status section shows with which notice.
#include "Kelvane/drafts/ui/DraftSettingsColumn.h"

#include "Kelvane/ui/Auswahlfeld.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Holds the view-model and the column under test on top of EditorFixture's store. The column is
// built on a reference to *vm, so vm has to outlive it; declaring vm first also gives that order
// when the members are destroyed.
struct SettingsColumn : EditorFixture {
    std::unique_ptr<VM> vm;
    std::unique_ptr<DraftSettingsColumn> column;

    // The column goes first because it refers to the view-model. The CoreServices hooks are
    // static, so without the reset a model set up in one test would still answer in the next. The
    // base's own teardown comes last, once nothing here uses its store any more.
    void TearDown() override {
        column.reset();
        vm.reset();
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    // Sets both hooks, the context window and the answer settings. With the two together the
    // status test expects Kind::ok; with neither it expects Kind::warning.
    static void suitableModel() {
        CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{32768, "test"}); };
        CoreServices::settings = [] { return CoreAnswerSettings{CoreLLMProvider::openai}; };
    }
    //! A draft with these settings stored in its record.
    DocumentDraftTarget draftWith(const std::string& kind, bool cite = false, DraftTone tone = DraftTone::sachlich,
                                  const std::optional<KBDocTemplate>& docTemplate = std::nullopt) {
        // The draft is created first, then read back, changed and written again, so fields not
        // named here keep what newDraft gave them. This has to happen before shown(), which opens
        // the draft from the store.
        const auto target = newDraft(storeA, "Letter 1", docTemplate);
        auto record = storedDraft(target.draftId, target.projectId);
        EXPECT_TRUE(record.has_value());
        record->kind = kind;
        record->citeSources = cite;
        record->tone = tone;
        store.upsertDraft(*record);
        return target;
    }
    // Opens the draft and shows a column for it. A caller that already has a column must reset it
    // first, because the assignment to vm destroys the old view-model while the old column would
    // still refer to it.
    DraftSettingsColumn& shown(const DocumentDraftTarget& target) {
        vm = opened(target);
        column = std::make_unique<DraftSettingsColumn>(*vm);
        // This connection carries changes of the view-model into the widgets. Without it a setter
        // called on vm would leave the rows at their old values.
        QObject::connect(vm.get(), &VM::changed, column.get(), &DraftSettingsColumn::follow);
        column->resize(300, 800);
        column->show();
        QApplication::processEvents();
        return *column;
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        // Looks the widget up by its object name. A missing one is reported under that name and
        // returned as null, and the test goes on.
        auto* w = column->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    //! Picks a title of a pop-up field as a click would.
    static void pick(Auswahlfeld& field, const QString& title) {
        // findText gives -1 for a title that is not offered. The assertion then leaves pick alone,
        // not the calling test.
        const int index = field.findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        field.setCurrentIndex(index);
        // The signal is sent by hand after the index is set, so whatever reacts to it finds the
        // picked title already current.
        Q_EMIT field.activated(index);
    }
    // Saving is delayed, so the clock is moved on by the full delay and the pending work settled
    // before the store is read. A draft that is not there comes back as a default KBDraft.
    KBDraft saved(const DocumentDraftTarget& target) {
        clock.advance(VM::sicherungDelay);
        settleAll();
        return storedDraft(target.draftId, target.projectId).value_or(KBDraft{});
    }
    // Asks whether the widget would show if the column did, so the answer depends on what the
    // column hides and not on the window's own state.
    bool visible(const char* name) { return find(name)->isVisibleTo(column.get()); }
};

TEST_F(SettingsColumn, WithoutATemplateTheDocumentSectionHasThreeItems) {
    shown(draftWith(""));
    EXPECT_FALSE(visible("draft-template-row"));
    EXPECT_TRUE(visible("draft-kind"));
    EXPECT_TRUE(visible("draft-tone"));
    EXPECT_TRUE(visible("draft-cite-sources"));
    EXPECT_EQ(find<Auswahlfeld>("draft-kind")->currentText(), "Not specified");
    EXPECT_EQ(find<Auswahlfeld>("draft-tone")->currentText(), "Plain");
    // Filling the rows from the record must not count as a change, or merely opening a draft would
    // write it again.
    EXPECT_FALSE(vm->sicherungPending());
}

TEST_F(SettingsColumn, ATemplateIsNamed) {
    auto t = savedTemplate(makeTemplate(storeA, "Offer"));
    shown(draftWith("Quote", false, DraftTone::sachlich, t));
    EXPECT_TRUE(visible("draft-template-row"));
    EXPECT_EQ(find<QLabel>("draft-template-line")->text(), "From the template “Offer”");
}

TEST_F(SettingsColumn, KindRowOffersTheUsualKindsAndAStoredForeignOne) {
    const std::vector<std::string> usual{"Contract",  "Quote",    "Comparison of quotes",
                                         "Invoice",   "Reminder", "Letter",
                                         "E-mail",    "Report",   "Minutes",
                                         "Blog post", "Recipe",   "Poem"};
    // Compares whole vectors, so the order and the number of the suggestions are fixed along with
    // their names.
    EXPECT_EQ(VM::artvorschlaege(), usual);
    shown(draftWith("Haiku"));
    auto* kind = find<Auswahlfeld>("draft-kind");
    // "Haiku" is not among the suggestions but is still shown as the current kind. The usual
    // titles and "Not specified" stay on offer beside it.
    EXPECT_EQ(kind->currentText(), "Haiku");
    const auto titles = kind->titel();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Poem"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Not specified"), titles.end());
    EXPECT_FALSE(vm->sicherungPending());
}

TEST_F(SettingsColumn, NotSpecifiedEmptiesTheKindAndSavesIt) {
    const auto target = draftWith("Invoice");
    shown(target);
    EXPECT_EQ(find<Auswahlfeld>("draft-kind")->currentText(), "Invoice");
    pick(*find<Auswahlfeld>("draft-kind"), "Not specified");
    // "Not specified" is the title of the empty kind. The record gets an empty string, not the
    // title.
    EXPECT_EQ(vm->art(), "");
    EXPECT_TRUE(vm->sicherungPending());
    EXPECT_EQ(saved(target).kind, "");
    // A second pick on the same column, after the first save is through, has to start a new save.
    pick(*find<Auswahlfeld>("draft-kind"), "Minutes");
    EXPECT_EQ(saved(target).kind, "Minutes");
}

TEST_F(SettingsColumn, ChangesMadeElsewhereAreSavedButNotTheValuesFirstShown) {
    const auto target = draftWith("Letter", true);
    shown(target);
    EXPECT_TRUE(find<QCheckBox>("draft-cite-sources")->isChecked());
    EXPECT_FALSE(vm->sicherungPending());
    vm->setZitieren(false);
    // The box is already off right after the setter, with no event processing between: changed and
    // follow run as direct calls within setZitieren.
    EXPECT_FALSE(find<QCheckBox>("draft-cite-sources")->isChecked());
    EXPECT_TRUE(vm->sicherungPending());
    EXPECT_FALSE(saved(target).citeSources);
    vm->setArt("Report");
    EXPECT_EQ(find<Auswahlfeld>("draft-kind")->currentText(), "Report");
    EXPECT_EQ(saved(target).kind, "Report");
    // The box was turned off through the view-model above, so this click turns it on again and
    // goes the other way, from widget to view-model to store.
    find<QCheckBox>("draft-cite-sources")->click();
    EXPECT_TRUE(vm->zitieren());
    EXPECT_TRUE(saved(target).citeSources);
}

TEST_F(SettingsColumn, ToneTakesTheFirstToneOfThePickedNameOnly) {
    const auto target = draftWith("");
    shown(target);
    const std::vector<std::pair<std::string, DraftTone>> names{
        {"Plain", DraftTone::sachlich},      {"Professional", DraftTone::professionell},
        {"Friendly", DraftTone::freundlich}, {"Casual", DraftTone::locker},
        {"Firm", DraftTone::bestimmt},
    };
    std::vector<std::string> offered;
    for (const auto& [name, tone] : names) offered.push_back(name);
    // Built from the same table as the picks below, so the field must offer these five names in
    // this order.
    EXPECT_EQ(find<Auswahlfeld>("draft-tone")->titel(), offered);
    for (const auto& [name, tone] : names) {
        pick(*find<Auswahlfeld>("draft-tone"), QString::fromStdString(name));
        EXPECT_EQ(vm->ton(), tone) << name;
        EXPECT_EQ(saved(target).tone, tone) << name;
    }
    // An empty name, one in the wrong letter case and an unknown one are all ignored. The tone
    // stays at bestimmt from the last round of the loop above, and nothing is pending because
    // saved() has already flushed that round.
    for (const char* other : {"", "firm", "Loud"}) {
        vm->chooseTon(other);
        EXPECT_EQ(vm->ton(), DraftTone::bestimmt) << other;
        EXPECT_FALSE(vm->sicherungPending()) << other;
    }
}

TEST_F(SettingsColumn, GuidancePlaceholderOnlyWhileEmptyAndEveryChangeSaved) {
    const auto target = draftWith("");
    shown(target);
    auto* editor = find<QPlainTextEdit>("draft-facts");
    EXPECT_EQ(editor->height(), 58);
    EXPECT_TRUE(visible("draft-facts-placeholder"));
    editor->setFocus();
    QTest::keyClicks(editor, "  ");
    EXPECT_EQ(vm->eckdaten(), "  ");
    // Two spaces hide the placeholder: it depends on the text being empty, not on it being blank.
    // They are saved as typed, without trimming.
    EXPECT_FALSE(visible("draft-facts-placeholder"));
    EXPECT_EQ(saved(target).task, "  ");
    editor->setPlainText(QStringLiteral("\n\nabout 600 words\n\nformal\n"));
    EXPECT_EQ(saved(target).task, "\n\nabout 600 words\n\nformal\n");
    // The stored text keeps its outer line breaks, but the block for the prompt drops them. The
    // blank line between "about 600 words" and "formal" stays.
    EXPECT_EQ(vm->vorgabenBlock(),
              "Additional guidance for this document – follow it word for word:\nabout 600 words\n\nformal");

    // Opens the same draft with a new view-model, so the text checked below can come from the
    // store alone. The column is reset before vm because it refers to it.
    column.reset();
    vm.reset();
    shown(target);
    EXPECT_EQ(find<QPlainTextEdit>("draft-facts")->toPlainText(), "\n\nabout 600 words\n\nformal\n");
    EXPECT_FALSE(visible("draft-facts-placeholder"));
    EXPECT_FALSE(vm->sicherungPending());
}

TEST_F(SettingsColumn, StatusShowsOnlyWithSomethingToReport) {
    using Kind = DraftEngine::ModelSuitability::Kind;
    KBChecklistResult result;
    result.id = "c1";
    result.text = "Names the deadline";
    result.outcome = KBChecklistResult::Outcome::passed;
    struct Case {
        const char* name;
        Kind model;
        bool results;
        bool status;
        // Without a value the notice row must be hidden; with one it must show exactly this text.
        std::optional<QString> notice;
    };
    const std::vector<Case> cases{
        {"suitable, no results", Kind::ok, false, false, std::nullopt},
        {"suitable, results", Kind::ok, true, true, std::nullopt},
        {"doubtful, no results", Kind::warning, false, true, "The selected model may struggle with this"},
        {"unsuitable, results", Kind::blocked, true, true, "Model not suitable for writing"},
    };
    for (const auto& c : cases) {
        // Hooks from the round before would otherwise remain. The doubtful case relies on this, as
        // it sets none and gets its warning from their absence.
        CoreServices::reset();
        if (c.model == Kind::ok) suitableModel();
        if (c.model == Kind::blocked)
            CoreServices::contextWindow = [] {
                // A window of 4096 is enough for Kind::blocked, even with no settings hook; the
                // suitable model has 32768.
                return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"});
            };
        const auto target = draftWith("");
        // Stored before shown(), so the view-model finds the results when it opens the draft.
        if (c.results) store.setChecklistResults({result}, target.draftId, target.projectId);
        column.reset();
        shown(target);
        // Ends the whole test on a mismatch, since the checks below mean nothing for a case whose
        // model was judged differently.
        ASSERT_EQ(vm->eignung().kind, c.model) << c.name;
        EXPECT_EQ(vm->hatEtwasZuMelden(), c.status) << c.name;
        EXPECT_EQ(visible("draft-section-status"), c.status) << c.name;
        // The section and its notice are separate: a suitable model with checklist results shows
        // the section but no notice.
        EXPECT_EQ(visible("draft-status-notice"), c.notice.has_value()) << c.name;
        if (c.notice) {
            EXPECT_EQ(find<QLabel>("draft-status-text")->text(), *c.notice) << c.name;
        }
    }
}

TEST(SettingsColumnRow, ControlWidthLeavesRoomForTheLabel) {
    // The pairs fit the available width less 132, with a floor of 40: 300 gives 168, 172 just
    // reaches 40, and 100 would give -32 and so stays at 40.
    const std::vector<std::pair<int, int>> widths{{300, 168}, {172, 40}, {100, 40}, {0, 40}};
    for (const auto& [available, control] : widths)
        EXPECT_EQ(DraftSettingsColumn::controlWidth(available), control) << available;
}

}  // namespace
}  // namespace kelvane::testing
