/*
 * Drives the proposal view model through its whole life: the sample choice, the start, the text
 * collection, the model call and the result. Work is split over two hand-run executors, so a test
 * calls starten(), then worker.runAll(), then main.runAll(), and can check the state between any
 * two steps. A scripted chat handler plays the model and records what it was asked, while accepted
 * proposals land in received. Success, failure and cancellation are told apart by four signs: the
 * close signal, fehler(), the log lines and received.
 */
#include "Kelvane/knowledge/ui/FeldsatzVorschlagViewModel.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "tests/Kelvane/knowledge/ui/models/ManualExecutor.h"
#include "tests/support/TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::ManualExecutor;
using kelvane::testing::TempHome;

namespace {

// Ids count up from zero, d0, d1, d2, so a test can tell from them which documents were read and
// in which order.
std::vector<KBDocument> dokumente(std::size_t n) {
    std::vector<KBDocument> out;
    for (std::size_t i = 0; i < n; ++i) {
        KBDocument d;
        d.id = "d" + std::to_string(i);
        d.filename = d.id + ".pdf";
        out.push_back(d);
    }
    return out;
}

// Sixty characters are enough for a text to be used in a proposal, while the five of "short" are
// not.
const std::string longText(60, 'x');
// A usable answer; its name and its two fields come back in the log line as “Car” with 2 fields.
const std::string antwort =
    R"({"name":"Car","purpose":"my car","fields":[{"key":"datum","title":"Date","type":"date"},{"key":"betrag","title":"Amount","type":"number"}]})";

struct VorschlagTest : ::testing::Test {
    TempHome home;
    LogManager log{home.path() / "logs", "kelvane.test.vorschlag"};
    // Two separate queues keep the background half and the delivery half apart. Nothing posted to
    // either one runs until a test calls runAll(), and then it runs on the test's own thread.
    ManualExecutor worker;
    ManualExecutor main;
    std::vector<std::string> gefragt;
    std::vector<bool> confidential;
    std::vector<Feldsatz> received;

    // The chat handler is static and captures this fixture, so it is reset before and after each
    // test; a handler left behind would point to a destroyed fixture.
    void SetUp() override { CoreServices::reset(); }
    void TearDown() override { CoreServices::reset(); }

    // Installs the model's side of the conversation. The prompt is recorded before was() runs, so
    // gefragt also counts a call that is cancelled while it is being answered.
    void answersWith(std::function<std::string()> was) {
        CoreServices::chatHandler = [this, was](const std::optional<std::string>&, const std::string& user,
                                                const std::optional<Data>&, const std::string&, const TokenCallback&) {
            gefragt.push_back(user);
            // The context has to be read here, during the call, because it is bound around the
            // request. A missing context is recorded as not confidential.
            RequestContext* context = RequestContext::bound();
            confidential.push_back(context && context->confidential);
            return was();
        };
    }

    // Builds a view model over n generated documents with the purpose "Garage". It gets plain
    // pointers to the fixture's log and executors, so it must not outlive the test body.
    std::unique_ptr<FeldsatzVorschlagViewModel> make(std::size_t n, std::function<std::string(const KBDocument&)> text,
                                                     bool vault = false) {
        FeldsatzVorschlagViewModel::Options o;
        o.confidential = vault;
        o.log = &log;
        o.worker = &worker;
        o.main = &main;
        return std::make_unique<FeldsatzVorschlagViewModel>(
            "Garage", dokumente(n), std::move(text), [this](const Feldsatz& f) { received.push_back(f); }, o);
    }
    // Joins level and message, as in "OK Field set proposed …". Callers run log.flush() first so
    // that pending entries are included.
    std::vector<std::string> zeilen() {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) out.push_back(std::string(rawValue(e.level)) + " " + e.message);
        return out;
    }
};

TEST(ProposalSampleTest, TakesAllUpToTenElseTenSpreadPositions) {
    using P = std::vector<std::size_t>;
    EXPECT_EQ(FeldsatzVorschlagViewModel::samplePositions(0), P{});
    EXPECT_EQ(FeldsatzVorschlagViewModel::samplePositions(10), (P{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // With more than ten documents, position i is i * n / 10 rounded down. For 11 the last one is
    // 9 * 11 / 10 = 9, so the eleventh document is left out; for 25 the second is 25 / 10 = 2 and
    // the last is 225 / 10 = 22.
    EXPECT_EQ(FeldsatzVorschlagViewModel::samplePositions(11), (P{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(FeldsatzVorschlagViewModel::samplePositions(25), (P{0, 2, 5, 7, 10, 12, 15, 17, 20, 22}));
}

TEST_F(VorschlagTest, ExplanationNamesSampleDocumentsAndExcerptLength) {
    // The text function can stay empty because this test never starts a proposal.
    auto vm = make(37, {});
    EXPECT_EQ(vm->zweck(), QStringLiteral("Garage"));
    EXPECT_TRUE(vm->erklaerung().startsWith(
        QStringLiteral("The model reads excerpts of 10 of the 37 documents in this knowledge store (up to 1500 "
                       "characters each)")));
    EXPECT_FALSE(make(0, {})->canStart());
}

TEST_F(VorschlagTest, SuccessLogsTheSampleSizeClosesAndHandsTheProposalOver) {
    answersWith([] { return antwort; });
    std::vector<std::string> read;
    // Three of the four texts are too short to be used; the line still counts four.
    auto vm = make(4, [&](const KBDocument& d) {
        read.push_back(d.id);
        return d.id == "d2" ? longText : std::string("short");
    });
    QSignalSpy schliessen(vm.get(), &FeldsatzVorschlagViewModel::closeRequested);
    // Starting merely queues the work: the running state is visible at once, and a second start is
    // blocked before any document has been read.
    vm->starten();
    EXPECT_TRUE(vm->laeuft());
    EXPECT_FALSE(vm->canStart());
    worker.runAll();
    // The worker has finished here, yet nothing has been handed over; the result waits in the main
    // queue.
    EXPECT_TRUE(received.empty());
    main.runAll();
    EXPECT_EQ(read, (std::vector<std::string>{"d0", "d1", "d2", "d3"}));
    EXPECT_FALSE(vm->laeuft());
    EXPECT_EQ(schliessen.count(), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "Car");
    log.flush();
    // The count is the size of the sample, 4, and not the single text (d2) that was long enough to
    // use.
    EXPECT_EQ(zeilen(), std::vector<std::string>{"OK Field set proposed from 4 documents: “Car” with 2 fields."});
    // One entry also proves that the model was asked exactly once.
    EXPECT_EQ(confidential, std::vector<bool>{false});
}

TEST_F(VorschlagTest, AnEmptiedPurposeIsStillSent) {
    answersWith([] { return antwort; });
    auto vm = make(1, [](const KBDocument&) { return longText; });
    // An empty purpose does not block the start; the prompt then carries a general wording in its
    // place.
    vm->setZweck(QString());
    vm->starten();
    worker.runAll();
    main.runAll();
    ASSERT_EQ(gefragt.size(), 1u);
    EXPECT_NE(gefragt[0].find("documents of one kind"), std::string::npos);
}

TEST_F(VorschlagTest, AVaultStoresExcerptsGoWithAConfidentialRequest) {
    answersWith([] { return antwort; });
    auto vm = make(
        2, [](const KBDocument&) { return longText; }, true);
    vm->starten();
    worker.runAll();
    main.runAll();
    // The confidential option must reach the request context that is bound during the call, since
    // that is where the chat handler looks it up.
    EXPECT_EQ(confidential, std::vector<bool>{true});
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(VorschlagTest, AnErrorStaysInTheSheetAndASecondAttemptClearsItFirst) {
    int attempt = 0;
    answersWith([&]() -> std::string {
        // The first reply contains no JSON and fails to parse; the second is usable, so the same
        // view model sees a failure followed by a success.
        if (++attempt == 1) return "no list here";
        return antwort;
    });
    auto vm = make(3, [](const KBDocument&) { return longText; });
    QSignalSpy schliessen(vm.get(), &FeldsatzVorschlagViewModel::closeRequested);
    vm->starten();
    worker.runAll();
    main.runAll();
    EXPECT_FALSE(vm->laeuft());
    EXPECT_EQ(vm->fehler(), QStringLiteral("The model did not answer with a usable field list."));
    EXPECT_TRUE(vm->canStart());
    // No close request after a failure: the sheet has to stay open to show the error and offer
    // another start.
    EXPECT_EQ(schliessen.count(), 0);
    log.flush();
    EXPECT_EQ(zeilen(), std::vector<std::string>{
                            "WARNING Field set proposal failed: The model did not answer with a usable field list."});

    vm->starten();
    // Checked before the worker runs, so it is the start itself that clears the old error and not
    // the later success.
    EXPECT_FALSE(vm->fehler());
    worker.runAll();
    main.runAll();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(VorschlagTest, NoReadableTextIsShownAsTheError) {
    answersWith([] { return antwort; });
    auto vm = make(3, [](const KBDocument&) { return std::string(); });
    vm->starten();
    worker.runAll();
    main.runAll();
    EXPECT_EQ(vm->fehler(), QStringLiteral("No readable documents for a proposal."));
    // When no text is left the run ends before the model call, so an empty prompt is never sent.
    EXPECT_TRUE(gefragt.empty());
}

TEST_F(VorschlagTest, CancelDuringTheModelCallClosesAtOnceAndTheLateResultDoesNothing) {
    // Both pointers are filled in after the handler is installed. That works because the handler
    // first runs inside worker.runAll(), when they are set.
    FeldsatzVorschlagViewModel* offen = nullptr;
    QSignalSpy* schliessen = nullptr;
    answersWith([&] {
        // The user cancels while the model is asked.
        offen->cancel();
        // The close signal has already been sent when cancel() returns, without waiting for the
        // model or the main queue.
        EXPECT_EQ(schliessen->count(), 1);
        return antwort;
    });
    auto vm = make(2, [](const KBDocument&) { return longText; });
    offen = vm.get();
    QSignalSpy spy(vm.get(), &FeldsatzVorschlagViewModel::closeRequested);
    schliessen = &spy;
    vm->starten();
    worker.runAll();
    main.runAll();
    // The handler still returned a usable answer. It must cause no second close, no proposal, no
    // error and no log line.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(vm->fehler());
    log.flush();
    EXPECT_TRUE(zeilen().empty());
}

TEST_F(VorschlagTest, CancelWhileTextsAreCollectedNeverAsksTheModel) {
    answersWith([] { return antwort; });
    FeldsatzVorschlagViewModel* offen = nullptr;
    int read = 0;
    auto vm = make(5, [&](const KBDocument&) {
        if (++read == 2) offen->cancel();
        return longText;
    });
    offen = vm.get();
    vm->starten();
    worker.runAll();
    main.runAll();
    // Cancelling in the second of five reads stops the loop: the text in hand is finished, and the
    // third document is not opened.
    EXPECT_EQ(read, 2);
    EXPECT_TRUE(gefragt.empty());
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(vm->fehler());
}

}  // namespace
