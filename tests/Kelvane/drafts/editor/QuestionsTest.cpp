// The template's opening questions: which are asked, the default answer, the ready answers
// (dates, the earlier value and its successor) and that they belong to their question only.
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Fokus = DocumentDraftViewModel::Fokusziel;

// 12:00 UTC on a day of 2026.
Date noon(int month, int day) {
    using namespace std::chrono;
    // Midday in UTC, the zone the fixture sets, so the formatted day is the one passed in, with
    // twelve hours to spare on either side.
    return sys_days{year{2026} / month / day} + 12h;
}

struct Questions : EditorFixture {
    void SetUp() override {
        EditorFixture::SetUp();
        // The expected dates, such as "Feb 10, 2026", depend on ICU's default locale and time
        // zone, so both are fixed here instead of being taken from the machine. adoptDefault()
        // takes ownership of the zone, so it is not deleted.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    Date today = noon(2, 10);

    //! A draft of a template with these fields, opened with `today` as the date.
    std::unique_ptr<VM> openWith(const std::vector<KBTemplateField>& fields, std::string title = "Draft") {
        auto t = makeTemplate(storeA, "Form " + title);
        t.fields = fields;
        savedTemplate(t);
        const auto target = newDraft(storeA, title, t);
        // The clock reads today whenever it is called, so a test picks its date by assigning the
        // member before it calls openWith().
        adjust = [this](VM::Services& s) { s.now = [this] { return today; }; };
        return opened(target);
    }
    //! Another draft of the store with one key fact.
    void earlier(const std::string& name, const std::string& value, bool suggested = false,
                 KBFieldType type = KBFieldType::string) {
        const auto target = newDraft(storeA, "Earlier " + name + value);
        KBDraftField f;
        // A new id for each call, so two facts with the same name are stored side by side instead
        // of one replacing the other.
        f.id = KnowledgeBaseStore::makeUUID();
        f.draftId = target.draftId;
        f.name = name;
        f.value = value;
        f.type = type;
        f.suggested = suggested;
        store.upsertDraftField(f);
    }
    std::string storedValue(const VM& vm, const std::string& name) {
        for (const auto& f : store.listDraftFields(vm.target().draftId))
            if (f.name == name) return f.value;
        // Tells a missing fact from one stored with an empty value, which is what a skipped
        // question is expected to leave.
        return "<none>";
    }
};

// A field is asked when its question has text and its value is blank. C has no real question, A
// and D are filled, and B holds only white space, which counts as empty; that leaves B, E and F.
TEST_F(Questions, OnlyRealQuestionsOfEmptyFactsAreAsked) {
    auto t = makeTemplate(storeA, "Five");
    t.fields = {question("A", "First?"),  question("B", "Second?"), question("C", "   "),
                question("D", "Fourth?"), question("E", "Fifth?"),  question("F", "Sixth?")};
    savedTemplate(t);
    const auto target = newDraft(storeA, "Five", t);
    // Opened once and dropped again. The values are then changed in the store, so the second
    // opening has to work from what is stored.
    opened(target).reset();
    // Two facts have values, one only spaces.
    for (auto f : store.listDraftFields(target.draftId)) {
        if (f.name == "A" || f.name == "D") f.value = "given";
        if (f.name == "B") f.value = "  \n ";
        store.upsertDraftField(f);
    }
    auto vm = opened(target);
    std::vector<std::string> asked;
    for (const auto& q : vm->fragen()) asked.push_back(q.name);
    EXPECT_EQ(asked, (std::vector<std::string>{"B", "E", "F"}));
    // The total is five although the template has six fields, because C's blank question is not
    // counted.
    EXPECT_EQ(vm->questionCounter().toStdString(), "3 of 5");
    EXPECT_EQ(vm->questionHint().toStdString(), "Your answer");
    EXPECT_EQ(vm->fokus(), Fokus::frageantwort);
}

// A default is offered trimmed and is stored only when it is sent back as the answer. Skipping
// with an empty or blank answer stores nothing of it: "kept out" does not reach the draft.
TEST_F(Questions, DefaultAnswerReturnSkipAndBlankAnswers) {
    auto vm = openWith({question("Terms", "Payment terms?", KBFieldType::string, "  net 30  "),
                        question("Skipped", "Skip me?", KBFieldType::string, "kept out"),
                        question("Blank", "Only spaces?"), question("Last", "Last one?")});
    EXPECT_EQ(vm->frageAntwort(), "net 30");
    vm->beantworte(vm->frageAntwort());
    settleAll();
    EXPECT_EQ(storedValue(*vm, "Terms"), "net 30");
    EXPECT_EQ(vm->frageAntwort(), "kept out");
    vm->beantworte("");
    vm->beantworte("   ");
    settleAll();
    EXPECT_EQ(storedValue(*vm, "Skipped"), "");
    EXPECT_EQ(storedValue(*vm, "Blank"), "");
    ASSERT_EQ(vm->fragen().size(), 1u);
    EXPECT_EQ(vm->fokus(), Fokus::frageantwort);
    vm->beantworte(" done ");
    settleAll();
    EXPECT_EQ(storedValue(*vm, "Last"), "done");
    EXPECT_TRUE(vm->fragen().empty());
    // The focus moves on to the instruction once the last question has been answered.
    EXPECT_EQ(vm->fokus(), Fokus::anweisung);
    for (const auto& f : vm->felder())
        if (f.name == "Last") {
            EXPECT_FALSE(f.suggested);
            // An answer counts as confirmed, and the remembered old value is already the trimmed
            // one that was stored.
            EXPECT_EQ(vm->alteWerte().at(f.id), "done");
        }
}

TEST_F(Questions, SkipAllHidesTheAreaAndKeepsTheFocus) {
    auto vm = openWith({question("A", "One?"), question("B", "Two?")});
    vm->skipAllQuestions();
    EXPECT_TRUE(vm->fragen().empty());
    EXPECT_EQ(vm->frageAntwort(), "");
    // Unlike answering the last question, skipping them all leaves the focus where it was. Both
    // facts stay in the store.
    EXPECT_EQ(vm->fokus(), Fokus::frageantwort);
    EXPECT_EQ(store.listDraftFields(vm->target().draftId).size(), 2u);
}

// The order is today, the month's last day, then the earlier value, without repeats. On Feb 28 the
// first two are the same date and appear once; "Apr 30, 2026" as the earlier value merges with the
// month's end. An earlier value that is no date is offered as it stands.
TEST_F(Questions, ADateFactOffersTodayTheMonthsLastDayAndTheEarlierValue) {
    struct Case {
        Date today;
        std::optional<std::string> earlier;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases{
        {noon(2, 10), std::nullopt, {"Feb 10, 2026", "Feb 28, 2026"}},
        {noon(2, 28), std::nullopt, {"Feb 28, 2026"}},
        {noon(12, 31), "Jan 5, 2026", {"Dec 31, 2026", "Jan 5, 2026"}},
        {noon(4, 3), "Apr 30, 2026", {"Apr 3, 2026", "Apr 30, 2026"}},
        {noon(4, 3), "next week", {"Apr 3, 2026", "Apr 30, 2026", "next week"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // All cases share one store, so each uses its own fact name. Otherwise the earlier value
        // of one case would turn up among the offers of the next.
        const std::string name = "Due " + std::to_string(++n);
        if (c.earlier) earlier(name, *c.earlier, false, KBFieldType::date);
        today = c.today;
        auto vm = openWith({question(name, "When?", KBFieldType::date)}, name);
        EXPECT_EQ(vm->vorbelegungen(), c.offered) << name;
        EXPECT_LE(vm->vorbelegungen().size(), 4u);
    }
}

TEST_F(Questions, ANumberFactOffersTheEarlierValueAndItsSuccessor) {
    earlier("Invoice", "R-17", false, KBFieldType::number);
    auto vm = openWith({question("Invoice", "Number?", KBFieldType::number)});
    // The successor is the bare number; the prefix "R-" is not carried over.
    EXPECT_EQ(vm->vorbelegungen(), (std::vector<std::string>{"R-17", "18"}));
}

TEST(DraftQuestionSuccessor, DigitsReadAsOneDecimalPlusOne) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"R-17", "18"},
        {"2026/04", "202605"},
        {"41", "42"},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic one, two
        {"7\xC2\xBD", std::nullopt},         // a fraction is a number character too
        {"1234567890123456789012345", std::nullopt},
        {"9223372036854775806", "9223372036854775807"},
        {"9223372036854775807", std::nullopt},
    };
    // The ASCII digits are joined into one number, ignoring what stands between them: "2026/04" is
    // read as 202604 and gives 202605. Zero, or no digits at all, has no successor. The result
    // must fit a signed 64-bit integer, so 9223372036854775807 can be reached but not passed.
    for (const auto& [value, next] : cases) EXPECT_EQ(DocumentDraftViewModel::successor(value), next) << value;
}

// "Old Corp" is stored first and the unsuitable facts after it, so they must be passed over rather
// than taken as the latest value. Names are compared exactly, including case and trailing spaces.
TEST_F(Questions, TheEarlierValueComesOnlyFromConfirmedFactsOfThatExactName) {
    earlier("Client", "Old Corp");
    earlier("Client", "Suggested Inc", true);
    earlier("Client", "   ");
    earlier("client", "Lower case");
    earlier("Client ", "Trailing space");
    auto vm = openWith({question("Client", "Who?")});
    EXPECT_EQ(vm->vorbelegungen(), (std::vector<std::string>{"Old Corp"}));
}

TEST_F(Questions, LateReadyAnswersOfAnAnsweredQuestionNeverShowUnderTheNext) {
    earlier("Second", "from two");
    earlier("Third", "from three");
    auto vm = openWith({question("First", "1?"), question("Second", "2?", KBFieldType::string, "default two"),
                        question("Third", "3?")});
    vm->beantworte("one");
    EXPECT_EQ(vm->frageAntwort(), "default two");
    // Answered without settling in between, so the reads for the second and the third question are
    // both still waiting.
    vm->beantworte("two");
    // The third question's read returns first, the second's after it.
    settle();
    // Runs the newer of the waiting reads; the assertion makes sure there was one to run.
    ASSERT_TRUE(reads.runOne(true));
    settle();
    EXPECT_EQ(vm->vorbelegungen(), (std::vector<std::string>{"from three"}));
    settleAll();
    // By now the second question's read has returned as well, and its "from two" must not replace
    // the answers of the question on show.
    EXPECT_EQ(vm->vorbelegungen(), (std::vector<std::string>{"from three"}));
    EXPECT_EQ(vm->frageAntwort(), "");
    ASSERT_EQ(vm->fragen().size(), 1u);
    // The third question has no default, so this sends an empty answer and skips it. If "default
    // two" had been left in the field, it would be stored here under the wrong fact.
    vm->beantworte(vm->frageAntwort());
    settleAll();
    EXPECT_EQ(storedValue(*vm, "Third"), "");
    EXPECT_EQ(storedValue(*vm, "Second"), "two");
}

}  // namespace
}  // namespace kelvane::testing
