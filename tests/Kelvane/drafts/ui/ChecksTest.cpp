// The draft editor's checklist checks under the offscreen platform on a real store: running a
// check through the chat hook, what is stored and logged, the check area's look and contents,
// and the instruction that fixes the flagged points.
#include "Kelvane/drafts/ui/DraftCheckArea.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LogManager.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace kelvane::testing {
namespace {

using Outcome = KBChecklistResult::Outcome;

// Each test prepares a draft with draftWith, opens it with shown and then reads the area through
// find, text and border. The chat hook stands in for the model: it records what it was asked and
// answers with whatever reply gives.
struct Checks : EditorFixture {
    std::unique_ptr<LogManager> log;
    std::unique_ptr<VM> vm;
    std::unique_ptr<QWidget> holder;
    DraftCheckArea* area = nullptr;
    std::mutex mutex;
    // One entry for each call to the model, so an empty list proves that a check was done without
    // it. The mutex above guards it.
    std::vector<std::string> users;
    // A test may replace this before it runs a check. It may also throw, to play a model that
    // fails.
    std::function<std::string()> reply = [] { return std::string(R"({"results":[]})"); };

    void SetUp() override {
        EditorFixture::SetUp();
        log = std::make_unique<LogManager>(home.path() / "log", "test.log");
        // The services get a bare pointer, so the log has to outlive every view model made with
        // them.
        adjust = [this](VM::Services& s) { s.log = log.get(); };
        CoreServices::chatHandler = [this](const std::optional<std::string>&, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            {
                // The lock covers only the list and is released before reply runs, so a reply that
                // throws or takes long does not hold it.
                std::lock_guard lock(mutex);
                users.push_back(user);
            }
            return reply();
        };
    }
    // The order matters. The area inside holder refers to the view model, so it goes first; the
    // view model goes before the log it was given. Resetting the core services drops the chat
    // hook, which captures this fixture.
    void TearDown() override {
        holder.reset();
        vm.reset();
        CoreServices::reset();
        log->flush();
        EditorFixture::TearDown();
    }
    // With mustContain the point is decided by looking for that string in the text; without it the
    // model is asked.
    static KBChecklistItem point(const std::string& id, const std::string& text,
                                 std::optional<std::string> mustContain = std::nullopt) {
        return KBChecklistItem{id, text, std::move(mustContain)};
    }
    static KBChecklistResult result(const std::string& id, const std::string& text, Outcome outcome,
                                    std::optional<std::string> note = std::nullopt, bool mechanical = false) {
        return KBChecklistResult{id, text, outcome, std::move(note), mechanical, std::chrono::system_clock::now()};
    }
    // A template is made only when there are points to check, and a section only when there is
    // text. Text made of blanks alone is still stored.
    DocumentDraftTarget draftWith(const std::string& text, const std::vector<KBChecklistItem>& checklist = {}) {
        std::optional<KBDocTemplate> t;
        if (!checklist.empty()) {
            auto made = makeTemplate(storeA, "Offer");
            made.checklist = checklist;
            t = savedTemplate(made);
        }
        const auto target = newDraft(storeA, "Offer 1", t);
        if (!text.empty()) putSections(target.draftId, {section(target.draftId, 0, "", text)});
        return target;
    }
    // May be called again within a test to open a draft afresh. The old holder is dropped before
    // vm is replaced, because the old area still refers to the old view model.
    DraftCheckArea& shown(const DocumentDraftTarget& target) {
        holder.reset();
        vm = opened(target);
        holder = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(holder.get());
        // The holder owns the area. The member area is only a pointer to it and is valid until the
        // holder is reset.
        area = new DraftCheckArea(*vm, holder.get());
        column->addWidget(area);
        // The area redraws when the view model reports a change, which is why the helpers run the
        // event loop before they look.
        QObject::connect(vm.get(), &VM::changed, area, &DraftCheckArea::follow);
        holder->resize(300, 400);
        holder->show();
        QApplication::processEvents();
        return *area;
    }
    // Gives null for a widget that is hidden as well as for one that does not exist. Visibility is
    // taken relative to the area, so it does not depend on the area itself being shown.
    template <typename T = QWidget>
    T* find(const char* name) {
        QApplication::processEvents();
        auto* w = area->findChild<T*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(area) ? w : nullptr;
    }
    QString text(const char* name) {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Reads the colour back from the style sheet by its red, green and blue values, whatever the
    // opacity. A sheet without orange is reported as green.
    QColor border() {
        const QString sheet = area->styleSheet();
        return sheet.contains(QStringLiteral("rgba(%1,%2,%3")
                                  .arg(Style::color(SemanticColor::systemOrange).red())
                                  .arg(Style::color(SemanticColor::systemOrange).green())
                                  .arg(Style::color(SemanticColor::systemOrange).blue()))
                   ? Style::color(SemanticColor::systemOrange)
                   : Style::color(SemanticColor::systemGreen);
    }
    // Runs a whole check: start it, let the background work finish, then let the area follow.
    // Tests that look at the running state make these calls one by one.
    void check() {
        vm->pruefeJetzt(vm->checklistItems());
        settleAll();
        QApplication::processEvents();
    }
};

TEST_F(Checks, WithoutATemplateOnlyTheBasicsAreChecked) {
    const auto target = draftWith("Dear reader, all is well.");
    shown(target);
    EXPECT_FALSE(area->isVisible());
    vm->pruefeJetzt(vm->checklistItems());
    EXPECT_TRUE(vm->pruefungLaeuft());
    settleAll();
    QApplication::processEvents();
    EXPECT_FALSE(vm->pruefungLaeuft());
    // With no template points there is nothing to ask the model. The single finding comes from the
    // built-in look for unfilled placeholders.
    EXPECT_TRUE(users.empty());
    ASSERT_EQ(vm->befunde().size(), 1u);
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(text("draft-checklist-title"), "Check log – all clear");
    EXPECT_EQ(border(), Style::color(SemanticColor::systemGreen));
    EXPECT_NE(find("draft-checklist-basics"), nullptr);
    EXPECT_NE(find("draft-check-mechanical"), nullptr);
    EXPECT_EQ(find("draft-fix-checks"), nullptr);
    EXPECT_NE(find("draft-check-again"), nullptr);
    const auto stored = store.checklistResults(target.draftId, target.projectId);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, vm->befunde().front().id);
    EXPECT_EQ(stored.front().outcome, Outcome::passed);
}

TEST_F(Checks, AnUnknownPointIsFlaggedAndAskedToBeCheckedByHand) {
    const auto target =
        draftWith("The price is 100 EUR. {{Client}} signs.",
                  {point("p1", "Names the price", "EUR"), point("p2", "Polite tone"), point("p3", "Has a deadline")});
    // The model's numbers count only the points it was asked about. "Names the price" is settled
    // by finding "EUR" in the text, so 1 is the polite tone and 2 is the deadline. An entry
    // without "ok" makes its point unknown.
    reply = [] { return std::string(R"({"results":[{"n":1,"ok":false,"note":"rude"},{"n":2}]})"); };
    shown(target);
    check();
    ASSERT_EQ(users.size(), 1u);
    // Three template points and the built-in placeholder check make four. Three are flagged: the
    // rude tone, the unknown deadline and the unfilled {{Client}}.
    ASSERT_EQ(vm->befunde().size(), 4u);
    EXPECT_EQ(vm->beanstandet(), 3);
    EXPECT_EQ(text("draft-checklist-title"), "Check log (3 notes)");
    EXPECT_EQ(border(), Style::color(SemanticColor::systemOrange));
    EXPECT_EQ(find("draft-checklist-basics"), nullptr);
    auto* fix = find<QPushButton>("draft-fix-checks");
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->text(), "Fix 3 points");
    EXPECT_TRUE(fix->isEnabled());
    // The passed point has a row as well; only the instruction below leaves it out.
    EXPECT_EQ(area->findChildren<QWidget*>(QStringLiteral("draft-check-row")).size(), 4);

    fix->click();
    settleAll();
    ASSERT_FALSE(vm->verlauf().empty());
    const std::string sent = vm->verlauf().front().text;
    // A note follows its point in round brackets. An unknown point has no note and gets the
    // square-bracket request instead, so that it is not treated as a known mistake.
    EXPECT_EQ(sent,
              "Fix the following points in the document. Change only what is needed for them, and leave the rest of "
              "the text as it is:\n– Polite tone (rude)\n– Has a deadline [could not be judged – check it "
              "yourself]\n– No unfilled placeholders left (Still in the text: {{Client}})");
}

TEST_F(Checks, FixIsDisabledWhileARequestRunsOrForABlockedModel) {
    const auto target = draftWith("Text.");
    // Stored before the draft is opened, the result gives the area something to fix without a
    // check being run.
    store.setChecklistResults({result("p1", "Signed", Outcome::failed)}, target.draftId, target.projectId);
    shown(target);
    ASSERT_NE(find<QPushButton>("draft-fix-checks"), nullptr);
    // Sets the running state by hand, with no request behind it.
    vm->setLaeuft(true);
    QApplication::processEvents();
    EXPECT_FALSE(find<QPushButton>("draft-fix-checks")->isEnabled());
    vm->setLaeuft(false);
    EXPECT_TRUE(find<QPushButton>("draft-fix-checks")->isEnabled());

    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"}); };
    // The draft is opened again so that the suitability is judged with the 4096 window.
    shown(target);
    ASSERT_EQ(vm->eignung().kind, DraftEngine::ModelSuitability::Kind::blocked);
    EXPECT_FALSE(find<QPushButton>("draft-fix-checks")->isEnabled());
}

TEST_F(Checks, ABlankDraftStoresAnEmptyListAndTheAreaGoes) {
    const auto target = draftWith("   ");
    store.setChecklistResults({result("p1", "Signed", Outcome::failed)}, target.draftId, target.projectId);
    shown(target);
    EXPECT_TRUE(area->isVisible());
    // A text of blanks counts as empty, so the check yields no findings at all, not even the
    // built-in one. The empty list replaces the stored result, and an area without results hides.
    check();
    EXPECT_TRUE(vm->befunde().empty());
    EXPECT_TRUE(store.checklistResults(target.draftId, target.projectId).empty());
    EXPECT_FALSE(area->isVisible());
}

TEST_F(Checks, TheTimeLineShowsTheFirstResultsTimeWithoutADate) {
    const auto target = draftWith("Text.");
    // Days ago, at 14:05 local time.
    std::tm local{};
    // The C calendar structure counts years from 1900 and months from 0. A daylight saving flag of
    // -1 lets mktime work out which time applies on that day.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 3;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_isdst = -1;
    auto first = result("p1", "Signed", Outcome::passed);
    first.checkedAt = std::chrono::system_clock::from_time_t(std::mktime(&local));
    auto second = result("p2", "Dated", Outcome::passed);
    // Three hours later is 17:05, so the comparison with checkTime at the end holds only if the
    // line takes the first result's time.
    second.checkedAt = first.checkedAt + std::chrono::hours(3);
    store.setChecklistResults({first, second}, target.draftId, target.projectId);
    shown(target);
    const QString line = text("draft-checklist-time");
    EXPECT_TRUE(line.startsWith("Checked ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(" – the text may have changed since.")) << line.toStdString();
    // The minutes read 05 whether the hour is written as 14 or as 2, so the test does not depend
    // on the clock format.
    EXPECT_TRUE(line.contains("05")) << line.toStdString();
    EXPECT_FALSE(line.contains("2026")) << line.toStdString();
    EXPECT_FALSE(line.contains("Jan")) << line.toStdString();
    EXPECT_EQ(line, VM::checkTime(first.checkedAt));
}

TEST_F(Checks, AFailingModelGivesUnknownPointsAndAnErrorInTheLog) {
    const auto target = draftWith("The offer.", {point("p1", "Polite tone")});
    // The return type has to be written out: a lambda that only throws would be deduced as
    // returning void and would not fit reply.
    reply = []() -> std::string { throw std::runtime_error("connection refused"); };
    shown(target);
    check();
    ASSERT_EQ(vm->befunde().size(), 2u);
    EXPECT_EQ(vm->befunde().front().outcome, Outcome::unknown);
    // Unknown counts as flagged. The second finding, the built-in one, passes because the text has
    // no placeholder.
    EXPECT_EQ(vm->beanstandet(), 1);
    bool error = false;
    for (const auto& e : log->entries()) error = error || (e.level == LogLevel::error);
    EXPECT_TRUE(error);
}

TEST_F(Checks, AFailedWriteIsIgnored) {
    const auto target = draftWith("The offer.");
    shown(target);
    // Without the draft's row the write has nowhere to go.
    store.deleteDraft(target.draftId);
    check();
    // The result could not be stored, yet it stays in the view model and on screen, and the
    // running state ends as usual.
    ASSERT_EQ(vm->befunde().size(), 1u);
    EXPECT_EQ(vm->befunde().front().id, "_platzhalter");
    EXPECT_FALSE(vm->pruefungLaeuft());
    EXPECT_TRUE(area->isVisible());
}

TEST_F(Checks, WhileACheckRunsTheOldResultsStayAndCheckAgainIsHidden) {
    const auto target = draftWith("Text.");
    store.setChecklistResults({result("p1", "Signed", Outcome::failed)}, target.draftId, target.projectId);
    shown(target);
    ASSERT_NE(find("draft-check-again"), nullptr);
    find<QPushButton>("draft-check-again")->click();
    // Only the event loop runs here, without settleAll, so the check is seen while it is still
    // under way.
    QApplication::processEvents();
    EXPECT_TRUE(vm->pruefungLaeuft());
    EXPECT_EQ(find("draft-check-again"), nullptr);
    EXPECT_EQ(text("draft-checklist-title"), "Check log (1 note)");
    settleAll();
    QApplication::processEvents();
    EXPECT_NE(find("draft-check-again"), nullptr);
    // The stored point "Signed" belongs to no template of this draft, so the new run drops it and
    // leaves only the passed built-in finding.
    EXPECT_EQ(text("draft-checklist-title"), "Check log – all clear");
}

}  // namespace
}  // namespace kelvane::testing
