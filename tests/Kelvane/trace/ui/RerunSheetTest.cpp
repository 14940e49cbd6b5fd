// The re-run sheet over a real store: its settings and provider rules, running, failing and
// closing during a run, and the widgets offscreen.
#include "Kelvane/trace/ui/RerunSheet.h"
#include "tests/Kelvane/trace/ui/RerunFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Tab = AnswerTraceViewModel::Tab;

// Drives RerunSheetModel and RerunSheet against a real store, with the worker and main executor
// run by hand. SetUp records request R1 in store A and opens a window on it. A test then builds a
// sheet model on that window, changes its settings, calls run() and inspects the running state.
// Only finish() lets the posted work and its delivery happen, so what a test checks between run()
// and finish() is the state during a run. The outcome is read from the window's comparison and
// tab, or from the model's error.
struct RerunSheetTest : RerunFixture {
    std::unique_ptr<AnswerTraceViewModel> traced;

    void SetUp() override {
        RerunFixture::SetUp();
        record("R1", storeA, "When is rent due?");
        traced = window("R1");
        // The tests dereference the trace, so a failed load has to stop here.
        ASSERT_TRUE(traced->trace() && traced->projectId());
    }
    RerunSheetModel* sheetModel() { return new RerunSheetModel(*traced); }
};

TEST_F(RerunSheetTest, SwitchingTheProviderBringsItsConfiguredModel) {
    auto* model = sheetModel();
    EXPECT_EQ(model->settings().provider, LLMProvider::ollama);
    // The start model comes from the stored settings; the recorded trace names "old-model".
    EXPECT_EQ(model->settings().model, "stored-model");
    struct Step {
        const char* name;
        std::function<void()> act;
        LLMProvider provider;
        std::string model;
    };
    // The steps share one model and build on each other, so their order matters: "typed-again"
    // survives the fourth step only because the provider was already lmstudio.
    const Step steps[] = {
        {"typed", [&] { model->setModel("typed-model"); }, LLMProvider::ollama, "typed-model"},
        {"another provider replaces what was typed", [&] { model->setProvider(LLMProvider::lmstudio); },
         LLMProvider::lmstudio, "lm-configured"},
        {"typed again", [&] { model->setModel("typed-again"); }, LLMProvider::lmstudio, "typed-again"},
        {"the same provider keeps it", [&] { model->setProvider(LLMProvider::lmstudio); }, LLMProvider::lmstudio,
         "typed-again"},
        {"back to the first restores its configured model", [&] { model->setProvider(LLMProvider::ollama); },
         LLMProvider::ollama, "stored-model"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(model->settings().provider, step.provider) << step.name;
        EXPECT_EQ(model->settings().model, step.model) << step.name;
    }
}

TEST_F(RerunSheetTest, ARunHandsItsComparisonToTheWindowAndAnotherReplacesIt) {
    auto* model = sheetModel();
    QSignalSpy finished(model, &RerunSheetModel::finished);
    // Differs from the recorded k of 4, so the 2 found in the new trace can only come from the
    // sheet.
    model->setTopK(2);
    model->run();
    EXPECT_TRUE(model->running());
    model->run();  // ignored while one runs
    // Nothing has run yet, so a second accepted run() would show as 2 here.
    EXPECT_EQ(worker.pending(), 1u);
    finish();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(finished.count(), 1);
    ASSERT_TRUE(traced->comparison());
    EXPECT_EQ(traced->tab(), static_cast<int>(Tab::compare));
    const AnswerTrace& fresh = traced->comparison()->trace;
    // The typed question, not the reworded one; no history, no filters.
    EXPECT_EQ(fresh.question, "When is rent due?");
    // The recorded trace holds "When is rent due? (reworded)", two history turns and one filter of
    // each kind; the checks from here on show that none of it is carried into the new run.
    EXPECT_EQ(fresh.retrievalQuestion, "When is rent due?");
    EXPECT_EQ(fresh.historyTurnsUsed, 0);
    EXPECT_EQ(fresh.tagFilterCount, 0);
    EXPECT_EQ(fresh.docFilterCount, 0);
    EXPECT_EQ(fresh.requestedK, 2);
    // The stub chat hook answers with the model of the settings bound during the call, so this
    // shows that the sheet's settings were bound for the run.
    EXPECT_EQ(fresh.model.model, "stored-model");

    // Leaves the compare tab, so that finding it selected again proves the second run switched to
    // it.
    traced->setTab(static_cast<int>(Tab::request));
    auto* second = sheetModel();
    second->setProvider(LLMProvider::lmstudio);
    second->run();
    finish();
    EXPECT_EQ(traced->comparison()->trace.model.model, "lm-configured");
    EXPECT_EQ(traced->tab(), static_cast<int>(Tab::compare));
    EXPECT_EQ(traced->comparison()->label, "Re-run \u00B7 " + second->settings().summary());
}

TEST_F(RerunSheetTest, AFailureKeepsTheSettingsAndTheNextRunHidesItUntilItsOutcome) {
    // The fixture's only document is in store A, so a run for a request in store B fails with the
    // empty knowledge base error.
    record("R2", storeB, "Anything in the empty store?");
    auto other = window("R2");
    auto* model = new RerunSheetModel(*other);
    // Moves one setting off its recorded 300, so a failure that reset the sheet to its start
    // values would not pass the comparison with the copy below.
    model->setNeighborChars(700);
    const RerunSettings before = model->settings();
    model->run();
    finish();
    EXPECT_FALSE(model->running());
    ASSERT_TRUE(model->error());
    EXPECT_EQ(*model->error(), RAGError::description(RAGError::Case::emptyKnowledgeBase));
    EXPECT_EQ(model->settings(), before);
    EXPECT_FALSE(other->comparison());

    // The old error goes as soon as the run starts, before the worker has done anything; the same
    // failure brings it back after finish().
    model->run();
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(model->running());
    finish();
    EXPECT_TRUE(model->error());
}

TEST_F(RerunSheetTest, UntouchedStartValuesBeyondTheControlsAreTheOnesUsed) {
    // Builds the request by hand because record() fixes the similarity at 0.3 and the neighbor
    // characters at 300.
    AnswerTrace wide = *traced->trace();
    wide.neighborChars = 3000;
    wide.minSimilarity = 0.95f;
    APIRequestRecord r;
    r.id = "R3";
    r.projectId = storeA;
    r.endpoint = "/ask";
    r.question = wide.question;
    r.status = 200;
    r.traceJSON = wide.jsonString(false);
    r.createdAt = std::chrono::system_clock::now();
    store->addAPIRequest(r);
    auto other = window("R3");
    auto* model = new RerunSheetModel(*other);
    RerunSheet sheet(model);
    sheet.show();
    EXPECT_EQ(model->settings().neighborChars, 3000);
    // The float 0.95f widens to about 0.949999988, which is not the double 0.95, so the expected
    // value has to take the same conversion.
    EXPECT_DOUBLE_EQ(model->settings().minSimilarity, static_cast<double>(0.95f));
    EXPECT_EQ(sheet.findChild<QLabel*>("trace-rerun-similarity-value")->text(), "0.95");
    // Another control moved: the two stay.
    sheet.findChild<QSpinBox*>("trace-rerun-k")->setValue(3);
    EXPECT_EQ(model->settings().topK, 3);
    EXPECT_EQ(model->settings().neighborChars, 3000);
    EXPECT_DOUBLE_EQ(model->settings().minSimilarity, static_cast<double>(0.95f));
    QTest::mouseClick(sheet.findChild<QPushButton*>("trace-rerun-run"), Qt::LeftButton);
    finish();
    ASSERT_TRUE(other->comparison());
    EXPECT_EQ(other->comparison()->trace.neighborChars, 3000);
    EXPECT_FLOAT_EQ(other->comparison()->trace.minSimilarity, 0.95f);
    // Moving the slider writes its step.
    auto* model2 = new RerunSheetModel(*other);
    RerunSheet second(model2);
    // Position 7 gives 0.35, which is 7 × 0.05; the start value of 0.95 is given up only once the
    // slider itself moves.
    second.findChild<QSlider*>("trace-rerun-similarity")->setValue(7);
    EXPECT_DOUBLE_EQ(model2->settings().minSimilarity, 0.35);
    EXPECT_EQ(second.findChild<QLabel*>("trace-rerun-similarity-value")->text(), "0.35");
}

TEST_F(RerunSheetTest, CancelDuringARunStillDeliversAndTheWindowGoingDropsIt) {
    {
        auto* model = sheetModel();
        auto sheet = std::make_unique<RerunSheet>(model);
        sheet->show();
        QTest::mouseClick(sheet->findChild<QPushButton*>("trace-rerun-run"), Qt::LeftButton);
        // The worker still holds the task, so these two checks see the sheet in the middle of its
        // run.
        EXPECT_FALSE(sheet->findChild<QPushButton*>("trace-rerun-run")->isEnabled());
        EXPECT_FALSE(sheet->findChild<QProgressBar*>("trace-rerun-progress")->isHidden());
        QTest::mouseClick(sheet->findChild<QPushButton*>("trace-rerun-cancel"), Qt::LeftButton);
        EXPECT_FALSE(sheet->isVisible());
        // Destroys the sheet before the work runs, so the comparison has to reach the window
        // without it.
        sheet.reset();
    }
    finish();
    ASSERT_TRUE(traced->comparison());
    EXPECT_EQ(traced->tab(), static_cast<int>(Tab::compare));

    // A window closed while its run goes on takes nothing.
    auto* model = sheetModel();
    model->run();
    // The task is still queued when its window is destroyed. finish() then runs it and drains the
    // main executor, and the test passes if that ends without a crash; the model is not touched
    // again.
    traced.reset();
    finish();
    SUCCEED();
}

TEST_F(RerunSheetTest, TheSheetsControlsOffscreen) {
    // Set before the sheet model is built, since that is when it takes its start provider.
    settings.set(SettingsKeys::provider, "appleIntelligence");
    auto* model = sheetModel();
    RerunSheet sheet(model);
    sheet.show();
    EXPECT_EQ(sheet.width(), RerunSheet::sheetWidth);
    EXPECT_EQ(model->settings().model, "Apple Intelligence");
    EXPECT_TRUE(sheet.findChild<QLineEdit*>("trace-rerun-model")->isHidden());
    auto* provider = sheet.findChild<QComboBox*>("trace-rerun-provider");
    // Also keeps the loop below from passing on an empty list.
    ASSERT_EQ(provider->count(), 6);
    EXPECT_EQ(provider->currentIndex(), -1);  // not offered on this system
    for (int i = 0; i < provider->count(); ++i)
        EXPECT_NE(provider->itemData(i).toInt(), static_cast<int>(LLMProvider::appleIntelligence));
    EXPECT_EQ(sheet.findChild<QLabel*>("trace-rerun-question")->text(), "When is rent due?");
    EXPECT_TRUE(sheet.findChild<QLabel*>("trace-rerun-error")->isHidden());
    EXPECT_TRUE(sheet.findChild<QProgressBar*>("trace-rerun-progress")->isHidden());
    EXPECT_TRUE(sheet.findChild<QPushButton*>("trace-rerun-run")->isDefault());

    // The entries carry the provider's number as item data, so the lookup does not depend on their
    // order or wording.
    provider->setCurrentIndex(provider->findData(static_cast<int>(LLMProvider::lmstudio)));
    EXPECT_EQ(model->settings().provider, LLMProvider::lmstudio);
    auto* field = sheet.findChild<QLineEdit*>("trace-rerun-model");
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(field->text(), "lm-configured");
    // Without this the keys would be added to the configured name, giving "lm-configuredother".
    field->clear();
    QTest::keyClicks(field, "other");
    EXPECT_EQ(model->settings().model, "other");
    sheet.findChild<QCheckBox*>("trace-rerun-companions")->setChecked(false);
    EXPECT_FALSE(model->settings().companions);
    sheet.findChild<QSpinBox*>("trace-rerun-neighbors")->setValue(500);
    EXPECT_EQ(model->settings().neighborChars, 500);
}

}  // namespace
}  // namespace kelvane::testing
