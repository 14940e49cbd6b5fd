// The template editor's state on a real store: which template opens, when the working copy
// reaches the store, the structure proposal through a scripted model call, and the edits of
// the key facts and the checklist.
#include "Kelvane/drafts/ui/DocumentTemplatesSheetModel.h"

#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace kelvane::testing {
namespace {

using Options = DocumentTemplatesSheetModel::Options;

// Drives DocumentTemplatesSheetModel on a real DraftStore and compares two things: the working
// copy the model holds and the row the store has. The fixture replaces the chat call with a
// callback that records the prompt, waits at a gate and then replies or throws. `saved` puts a
// template in place, `sheet` opens a model on it and `stored` reads the row back. Saves, deletions
// and proposals finish asynchronously, so tests settle before they read the store. A test that
// looks at a running proposal shuts the gate first and must call `release` before settling, or the
// chat callback never returns.
struct SheetModelTest : DraftStoreFixture {
    // The scripted model: replies once `open` is set, with `reply` or by throwing `failure`.
    std::mutex mutex;
    std::condition_variable opened;
    // Open from the start, so a test that does not care about timing needs no call to release().
    bool open = true;
    std::string reply = "## Parties\nWho signs.";
    // When set, the chat callback throws this text, and the model is expected to show it unchanged
    // through fehler().
    std::optional<std::string> failure;
    // One entry for each chat call, added before the wait at the gate, so a call that is still
    // held is counted too.
    std::vector<std::string> users;

    void SetUp() override {
        DraftStoreFixture::SetUp();
        // Installed after the base SetUp, since `drafts` has to exist by then.
        drafts->useChat([this](RequestContext&, const std::optional<std::string>&, const std::string& user) {
            std::unique_lock lock(mutex);
            users.push_back(user);
            // With the predicate an open gate passes at once and a spurious wake-up goes back to
            // waiting. The wait gives up the mutex, which is what lets release() take it.
            opened.wait(lock, [this] { return open; });
            if (failure) throw std::runtime_error(*failure);
            CoreChatResult result;
            result.text = reply;
            return result;
        });
    }
    void release() {
        {
            // The flag changes under the mutex so that the change cannot fall between the
            // callback's check and its sleep, which would lose the wake-up. The inner scope ends
            // before the notification, so the woken thread does not run straight into a held lock.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }

    KBDocTemplate saved(const std::string& name, std::int64_t position, const std::string& projectId = storeA) {
        KBDocTemplate t = makeTemplate(projectId, name);
        t.position = position;
        // saveTemplate only queues the write; settling makes the row visible before a sheet opens.
        // The returned value is the test's own copy and does not follow later edits.
        drafts->saveTemplate(t);
        settle();
        return t;
    }
    std::optional<KBDocTemplate> stored(const std::string& id) {
        // Only storeA is searched, so a template saved to another project comes back as nullopt.
        // The result shows what was persisted, not what an editor still holds.
        for (const auto& t : store.listDocTemplates(storeA))
            if (t.id == id) return t;
        return std::nullopt;
    }
    std::unique_ptr<DocumentTemplatesSheetModel> sheet(Options options) {
        auto model = std::make_unique<DocumentTemplatesSheetModel>(*drafts, std::move(options));
        model->appear();
        settle();
        return model;
    }
    // The second member names a template and the fourth gives an id. The embedded form opens by
    // id; the standalone form gives neither and starts with no template chosen.
    Options embedded(const std::string& id) { return Options{storeA, std::nullopt, true, id, true}; }
    Options standalone() { return Options{storeA, std::nullopt, false, std::nullopt, false}; }
};

TEST_F(SheetModelTest, AppearanceOpensTheOneTemplateElseTheNamedOne) {
    const auto first = saved("Offer", 0);
    const auto twin = saved("Offer", 1);
    const auto other = saved("Letter", 2);
    struct Case {
        const char* what;
        std::optional<std::string> single;
        std::optional<std::string> name;
        std::optional<std::string> opened;
    };
    // An id that exists wins over the name: `other` opens although the name says "Offer". The name
    // counts only when the id is absent or unknown, it must match in case, and of the two
    // templates called "Offer" the one at position 0 is taken.
    for (const Case& c :
         {Case{"the one template", other.id, std::string("Offer"), other.id},
          Case{"unknown id falls back to the name", std::string("nope"), std::string("Offer"), first.id},
          Case{"unknown id, no name", std::string("nope"), std::nullopt, std::nullopt},
          Case{"name matches exactly", std::nullopt, std::string("offer"), std::nullopt},
          Case{"first of two by name", std::nullopt, std::string("Offer"), first.id}}) {
        auto model = sheet(Options{storeA, c.name, false, c.single, false});
        EXPECT_EQ(model->auswahl(), c.opened) << c.what;
        // Selection and working copy have to agree: either both carry the same id or both are
        // empty.
        EXPECT_EQ(model->entwurf() ? std::optional(model->entwurf()->id) : std::nullopt, c.opened) << c.what;
    }
    (void)twin;
}

TEST_F(SheetModelTest, EmbeddedBackStoresTheCopyBeforeGoingBack) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    model->setName("Offer 2");
    model->setStructure("## A");
    bool back = false;
    QObject::connect(model.get(), &DocumentTemplatesSheetModel::backRequested, model.get(), [&] {
        back = true;
        // The save was called first; it is on the store's queue by now.
        EXPECT_GT(drafts->runningTasks(), 0);
    });
    model->goBack();
    // Checked before settling, so the signal has to be sent within goBack() itself and does not
    // wait for the save to finish.
    EXPECT_TRUE(back);
    settle();
    EXPECT_EQ(stored(t.id)->name, "Offer 2");
    EXPECT_EQ(stored(t.id)->structure, "## A");
}

TEST_F(SheetModelTest, EmbeddedSheetStoresItsCopyWhenItGoes) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    model->setKind("Contract");
    // Destroying the model is what triggers the save here. The queued write then has to finish
    // without the model, so it must not depend on it.
    model.reset();
    settle();
    EXPECT_EQ(stored(t.id)->kind, "Contract");
}

TEST_F(SheetModelTest, StandaloneSelectionDropsEditsAndDoneStores) {
    const auto a = saved("A", 0);
    const auto b = saved("B", 1);
    auto model = sheet(standalone());
    model->setAuswahl(a.id);
    model->setName("A edited");
    // Choosing another template in the standalone form throws the edit away: the row of `a` still
    // reads "A" afterwards.
    model->setAuswahl(b.id);
    settle();
    EXPECT_EQ(stored(a.id)->name, "A");
    EXPECT_EQ(model->entwurf()->name, "B");
    model->setKind("Memo");
    bool closed = false;
    QObject::connect(model.get(), &DocumentTemplatesSheetModel::closeRequested, model.get(), [&] { closed = true; });
    // fertig() does both jobs, storing the open copy and asking the window to close.
    model->fertig();
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(stored(b.id)->kind, "Memo");
    // A standalone sheet that goes without "Done" stores nothing.
    model->setKind("Lost");
    model.reset();
    settle();
    EXPECT_EQ(stored(b.id)->kind, "Memo");
}

TEST_F(SheetModelTest, NewTemplateStoresTheOpenCopyFirstAndOpensAnEmptyOne) {
    const auto a = saved("A", 0);
    saved("B", 1);
    saved("C", 2);
    auto model = sheet(standalone());
    model->setAuswahl(a.id);
    model->setName("A edited");
    // Unlike a change of selection, creating a template stores the open copy first, so "A edited"
    // reaches the store.
    model->anlegen();
    settle();
    EXPECT_EQ(stored(a.id)->name, "A edited");
    ASSERT_TRUE(model->entwurf());
    const KBDocTemplate& neu = *model->entwurf();
    EXPECT_EQ(model->auswahl(), neu.id);
    EXPECT_EQ(neu.name, "New Template");
    // The three templates hold positions 0 to 2, so the new one goes to 3.
    EXPECT_EQ(neu.position, 3);
    EXPECT_EQ(neu.tone, DraftTone::sachlich);
    EXPECT_TRUE(neu.kind.empty() && neu.structure.empty() && neu.fields.empty() && neu.checklist.empty());
    EXPECT_FALSE(neu.citeSources);
    // The empty template is already a row in the store, before the user has typed anything into
    // it.
    EXPECT_TRUE(stored(neu.id).has_value());
}

TEST_F(SheetModelTest, TakingOverStartersPositionsThemAfterTheListed) {
    struct Case {
        const char* what;
        int existing;
        std::size_t taken;
        bool opensOne;
    };
    for (const Case& c : {Case{"all into an empty store", 0, 5, false}, Case{"one beside two", 2, 1, true}}) {
        SCOPED_TRACE(c.what);
        // Both cases share one store, so it is emptied first; otherwise the five starters of the
        // first case would count as existing in the second.
        for (const auto& t : store.listDocTemplates(storeA)) store.deleteDocTemplate(t.id);
        for (int i = 0; i < c.existing; ++i) saved("Own " + std::to_string(i), i);
        auto model = sheet(standalone());
        auto starters = StarterTemplates::all(storeA);
        starters.resize(c.taken);
        model->hinzufuegen(starters);
        settle();
        for (std::size_t i = 0; i < c.taken; ++i) {
            const auto t = stored(starters[i].id);
            ASSERT_TRUE(t);
            // Positions continue from the number of listed templates: five into an empty store get
            // 0 to 4, and one beside two gets 2.
            EXPECT_EQ(t->position, c.existing + static_cast<std::int64_t>(i));
            EXPECT_EQ(t->name, starters[i].name);
        }
        // A single starter is opened for editing at once, while taking several leaves the editor
        // closed.
        EXPECT_EQ(model->auswahl().has_value(), c.opensOne);
        if (c.opensOne) {
            EXPECT_EQ(model->entwurf()->id, starters[0].id);
        }
    }
}

TEST_F(SheetModelTest, DeletingAnotherTemplateClosesTheEditorOnceDone) {
    const auto a = saved("A", 0);
    const auto b = saved("B", 1);
    auto model = sheet(standalone());
    model->setAuswahl(a.id);
    model->requestDelete(b);
    model->cancelDelete();
    EXPECT_FALSE(model->zuLoeschen());
    settle();
    EXPECT_TRUE(stored(b.id));

    model->requestDelete(b);
    // The question is cleared immediately, but the deletion itself runs in the background. The
    // checks before settle() see the editor still open, those after it see it closed.
    model->confirmDelete();
    EXPECT_FALSE(model->zuLoeschen());
    EXPECT_TRUE(model->entwurf()) << "open until the deletion ended";
    settle();
    EXPECT_FALSE(stored(b.id));
    // The open template was `a`, which still exists; the editor closes because a deletion ended,
    // not because its own template is gone.
    EXPECT_FALSE(model->entwurf());
    EXPECT_FALSE(model->auswahl());
}

TEST_F(SheetModelTest, SuggestNeedsAVisibleNameAndOnlyOpensTheQuestions) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    // U+00A0 is a no-break space and U+200B a zero-width space. Neither is visible, so both must
    // count as blank, although a check for ASCII white space would let them through. " x " is
    // enough because one visible character remains.
    for (const auto& [name, enabled] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"  \t ", false}, {"\u00a0", false}, {"\u200b\n", false}, {" x ", true}}) {
        model->setName(name);
        EXPECT_EQ(model->canSuggest(), enabled) << "'" << name << "'";
    }
    // The loop ends with the name " x ", so a suggestion is allowed at this point. The empty
    // `users` shows that opening the questions does not call the model.
    model->fragen();
    EXPECT_TRUE(model->fragtVorVorschlag());
    EXPECT_FALSE(model->laeuft());
    EXPECT_TRUE(users.empty());
}

TEST_F(SheetModelTest, AnswersOutliveCancelAProposalAndAnotherTemplate) {
    const auto a = saved("A", 0);
    const auto b = saved("B", 1);
    auto model = sheet(standalone());
    model->setAuswahl(a.id);
    model->fragen();
    // The trailing space is deliberate: the answer has to come back, and reach the prompt, exactly
    // as typed.
    model->setZweck("roof offers ");
    model->setFuerWen("a customer");
    model->cancelAsking();
    EXPECT_FALSE(model->fragtVorVorschlag());
    // Asking again after a cancel must not reset the answers, since submitAsking() sends them
    // without their being entered a second time.
    model->fragen();
    model->submitAsking();
    settle();
    model->setAuswahl(b.id);
    EXPECT_EQ(model->zweck(), "roof offers ");
    EXPECT_EQ(model->fuerWen(), "a customer");
    EXPECT_EQ(model->umfang(), "");
    ASSERT_EQ(users.size(), 1u);
    // The expected prompt is built with the store's own structureRequest, so the test fixes which
    // values are passed and not how the prompt is worded. "Offer" and freundlich are not set in
    // this test; they have to match what makeTemplate fills in.
    EXPECT_EQ(users[0],
              DraftStore::structureRequest("A", "Offer", DraftTone::freundlich, "roof offers ", "a customer", "").user);
}

TEST_F(SheetModelTest, ProposalReplacesTheStructureWholeAndStoresIt) {
    auto t = makeTemplate(storeA, "Offer");
    t.structure = "## Old\nold line";
    // Fields and checklist are filled so the test can show that a proposal touches the structure
    // and nothing else.
    t.fields = {KBTemplateField::named("Amount")};
    t.checklist = {KBChecklistItem{"C1", "Terms?", std::nullopt}};
    drafts->saveTemplate(t);
    settle();
    auto model = sheet(embedded(t.id));
    // Shut before submitting; with an open gate the call could be over before laeuft() is checked.
    open = false;
    model->fragen();
    model->submitAsking();
    EXPECT_TRUE(model->laeuft());
    EXPECT_FALSE(model->fragtVorVorschlag());
    release();
    settle();
    EXPECT_FALSE(model->laeuft());
    // The reply takes the place of the old text: nothing of "## Old" remains and nothing is
    // appended. It is also in the store without goBack() or any other closing step.
    EXPECT_EQ(model->entwurf()->structure, reply);
    const auto back = stored(t.id);
    EXPECT_EQ(back->structure, reply);
    EXPECT_EQ(back->fields, t.fields);
    EXPECT_EQ(back->checklist, t.checklist);
    EXPECT_FALSE(model->fehler());
}

TEST_F(SheetModelTest, FailureKeepsTheStructureAndTheNextSuggestClearsIt) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    model->setStructure("## Mine");
    failure = "The model is not reachable.";
    // vorschlagen() starts the call directly, without passing through the questions.
    model->vorschlagen();
    settle();
    EXPECT_FALSE(model->laeuft());
    EXPECT_EQ(model->fehler(), failure);
    EXPECT_EQ(model->entwurf()->structure, "## Mine");
    // "## Mine" lives only in the working copy at this point. A failed proposal must not carry
    // that unsaved edit into the store as a side effect.
    EXPECT_EQ(stored(t.id)->structure, "") << "a failure stores nothing";

    open = false;
    failure.reset();
    // The gate is shut while the error is checked, so it is the start of the new attempt that
    // clears it and not its success.
    model->vorschlagen();
    EXPECT_FALSE(model->fehler());
    release();
    settle();
}

// What the user writes into the structure while the proposal is written stays: the late reply
// is dropped with a sentence instead of replacing it unseen.
TEST_F(SheetModelTest, AStructureEditedWhileTheProposalIsWrittenIsKept) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    model->setStructure("## Mine");
    open = false;
    model->vorschlagen();
    // The call started from "## Mine" and is still held at the gate. When the reply arrives the
    // structure no longer matches that text, which is what marks it as edited.
    model->setStructure("## Mine\ntyped while waiting");
    release();
    settle();
    EXPECT_FALSE(model->laeuft());
    EXPECT_EQ(model->entwurf()->structure, "## Mine\ntyped while waiting");
    EXPECT_EQ(model->fehler(),
              "The structure was changed while the proposal was written, so it was kept and the proposal dropped.");
}

TEST_F(SheetModelTest, LateReplyChangesNoOtherTemplate) {
    const auto a = saved("A", 0);
    const auto b = saved("B", 1);
    auto model = sheet(standalone());
    model->setAuswahl(a.id);
    open = false;
    model->vorschlagen();
    // The reply belongs to `a`, but `b` is open when it arrives. It is dropped for both: `b` must
    // not receive a foreign structure, and `a` is not changed behind the user's back. The running
    // state still has to end.
    model->setAuswahl(b.id);
    release();
    settle();
    EXPECT_FALSE(model->laeuft());
    EXPECT_EQ(model->entwurf()->structure, "");
    EXPECT_EQ(stored(a.id)->structure, "");
    EXPECT_EQ(stored(b.id)->structure, "");
}

TEST_F(SheetModelTest, FromThePlaceholders) {
    auto field = [](std::string name, KBFieldType type, std::optional<std::string> question) {
        KBTemplateField f = KBTemplateField::named(std::move(name));
        f.type = type;
        f.question = std::move(question);
        return f;
    };
    // Type and question differ from a field freshly made from the name, so the comparison can tell
    // a kept field from a recreated one.
    const KBTemplateField date = field("Date", KBFieldType::date, "When?");
    struct Case {
        const char* what;
        std::vector<KBTemplateField> before;
        std::string structure;
        std::vector<KBTemplateField> after;
    };
    // Marker names are trimmed, then compared without case among themselves: "{{Amount}}" and "{{
    // amount }}" give one field. Against the existing fields case does count, so "amount" is
    // replaced by a new "Amount". A name of 61 characters, one with a brace inside and a blank one
    // are no markers. A structure without a usable marker leaves the list alone instead of
    // emptying it.
    const std::vector<Case> cases{
        {"repeat ignoring case skipped",
         {},
         "{{Amount}} x {{ amount }} y {{Date}}",
         {KBTemplateField::named("Amount"), KBTemplateField::named("Date")}},
        {"existing kept whole, others gone",
         {date, KBTemplateField::named("Notes")},
         "{{Date}} {{Amount}}",
         {date, KBTemplateField::named("Amount")}},
        {"names match exactly", {KBTemplateField::named("amount")}, "{{Amount}}", {KBTemplateField::named("Amount")}},
        {"first of two namesakes", {date, field("Date", KBFieldType::string, std::nullopt)}, "{{Date}}", {date}},
        {"too long or braced is none, blanks give no name",
         {KBTemplateField::named("Keep")},
         "{{" + std::string(61, 'x') + "}} {{a{b}} {{   }}",
         {KBTemplateField::named("Keep")}},
        {"no markers leave the list", {KBTemplateField::named("Keep")}, "## Plain", {KBTemplateField::named("Keep")}},
    };
    for (const Case& c : cases) {
        auto t = makeTemplate(storeA, "T");
        t.fields = c.before;
        t.structure = c.structure;
        drafts->saveTemplate(t);
        settle();
        // Each round adds one more template called "T", so the sheet opens by id; by name it could
        // pick one from an earlier round.
        auto model = sheet(Options{storeA, std::nullopt, false, t.id, false});
        model->fillFromPlaceholders();
        EXPECT_EQ(model->entwurf()->fields, c.after) << c.what;
    }
}

TEST_F(SheetModelTest, KeyFactsAndChecksFollowTheOptionalTextRule) {
    const auto t = saved("Offer", 0);
    auto model = sheet(embedded(t.id));
    EXPECT_EQ(model->questionsAtStart(), 0);
    model->appendField();
    model->appendField();
    ASSERT_EQ(model->entwurf()->fields.size(), 2u);
    EXPECT_EQ(model->entwurf()->fields[1], KBTemplateField::named(""));

    model->setFrage(0, "   ");
    EXPECT_EQ(model->entwurf()->fields[0].question, "   ") << "spaces are stored as typed";
    EXPECT_EQ(model->questionsAtStart(), 0) << "but do not count as a question";
    model->setFrage(1, "Which amount?");
    EXPECT_EQ(model->questionsAtStart(), 1);
    model->setHinweis(1, "net");
    model->setVorgabe(1, "100");
    // An empty text removes the optional value instead of storing "". Only the truly empty string
    // does this: the three spaces set as a question above were kept.
    model->setHinweis(1, "");
    model->setVorgabe(1, "");
    EXPECT_FALSE(model->entwurf()->fields[1].hint);
    EXPECT_FALSE(model->entwurf()->fields[1].defaultAnswer);

    model->removeField(0);
    ASSERT_EQ(model->entwurf()->fields.size(), 1u);
    // Removing entry 0 moves the next one up, so the question typed at index 1 is now found at
    // index 0.
    EXPECT_EQ(model->entwurf()->fields[0].question, "Which amount?");

    model->addChecklistItem();
    model->addChecklistItem();
    // A reference into the working copy, so the checks further down see each edit without fetching
    // the list again. It holds only while the model keeps the same copy open.
    const auto& checks = model->entwurf()->checklist;
    ASSERT_EQ(checks.size(), 2u);
    // 36 characters is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(checks[0].id.size(), 36u);
    EXPECT_NE(checks[0].id, checks[1].id);
    EXPECT_EQ(checks[1].text, "");
    model->setMustContain(0, " ");
    EXPECT_EQ(checks[0].mustContain, " ");
    model->setMustContain(0, "");
    EXPECT_FALSE(checks[0].mustContain);
    // Index 5 lies beyond the two entries; the call has to be ignored and leave the list as it is.
    model->removeChecklistItem(5);
    EXPECT_EQ(checks.size(), 2u);
}

TEST_F(SheetModelTest, AnUnofferedTypeStaysUntilAnotherIsPicked) {
    auto t = makeTemplate(storeA, "Review");
    KBTemplateField stars = KBTemplateField::named("Rating");
    // The editor does not offer this type in its choice. Editing the name or the hint must
    // therefore not replace it with an offered one; only an explicit setFieldType() does.
    stars.type = KBFieldType::stars;
    t.fields = {stars};
    drafts->saveTemplate(t);
    settle();
    auto model = sheet(embedded(t.id));
    model->setFeldName(0, "Rating 2");
    model->setHinweis(0, "1-5");
    EXPECT_EQ(model->entwurf()->fields[0].type, KBFieldType::stars);
    model->setFieldType(0, KBFieldType::number);
    EXPECT_EQ(model->entwurf()->fields[0].type, KBFieldType::number);
}

}  // namespace
}  // namespace kelvane::testing
