/*
 * Drives the memo sheet first through its view model and then through the real dialog, with a fake
 * capture that plays two seconds of a tone in place of a microphone. A test toggles recording,
 * waits until the fake has played its samples, and then adds, cancels or closes. Takes are files
 * below the fixture's root, so a test notes the file's path while the recorder still has it and
 * checks later whether file and folder are gone. Imported documents and transcribed names are read
 * after settle().
 */
#include "Kelvane/audio/ui/RecordAudioSheet.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::storeA;

// A 330 Hz sine at 44100 samples a second. The peak of 6000 stays well inside the int16 range, so
// the cast cannot overflow.
std::vector<std::int16_t> tone(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330.0 * double(i) / 44100.0));
    return samples;
}

class RecordAudioSheetTest : public testing::ImportFixture {
public:
    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        // Notes each file name and returns a fixed text, so a test can prove that the take was
        // read as audio and still gets text to cut into chunks.
        transcriber = [this](const fs::path& file) {
            transcribed.push_back(file.filename().string());
            return std::string("A spoken memo about the quarterly figures.");
        };
        start();
        KnowledgeBaseManager::BatchServices services;
        // The remaining batch steps do nothing, so an import needs no model, sends no notification
        // and never really waits.
        services.loadEmbeddingModel = [] {};
        services.analyzeDocument = [](const std::string&, const std::string&) {};
        services.suggestTags = [](const KBDocument&) {};
        services.notifyImport = [](const std::string&) {};
        services.sleep = [](std::chrono::milliseconds, std::stop_token) {};
        manager->useBatchServices(services);
    }

    std::unique_ptr<RecordAudioSheetViewModel> model() {
        auto fake = std::make_unique<platform::FakeAudioCapture>(tone(2 * 44100));
        // The pointer must be taken before the fake moves into the model. It does not own the
        // fake: it is valid as long as the newest model lives, and each call of model() points it
        // at another fake.
        capture = fake.get();
        return std::make_unique<RecordAudioSheetViewModel>(
            RecordAudioSheetViewModel::Services{*manager, storeA, std::move(fake), MainExecutor::shared(), root});
    }
    std::vector<KBDocument> documents() { return store.listDocuments(storeA, KBSourceType::document); }
    std::vector<fs::path> takes() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root, ec)) out.push_back(entry.path());
        return out;
    }

    // home comes from the base class, so it exists before this initialiser runs.
    fs::path root = home.path() / "private" / "voice-memos";
    platform::FakeAudioCapture* capture = nullptr;
    std::vector<std::string> transcribed;
};

TEST_F(RecordAudioSheetTest, TextsAndEnablingFollowTheTake) {
    auto m = model();
    EXPECT_EQ(RecordAudioSheetViewModel::title(), "Record Audio");
    EXPECT_EQ(m->elapsedText(), "0:00");
    EXPECT_EQ(m->toggleSymbol(), "record.circle");
    EXPECT_FALSE(m->canAdd());
    EXPECT_EQ(m->error(), std::nullopt);
    EXPECT_EQ(m->caption(),
              "The memo is stored as an audio file in the knowledge store and transcribed on this computer, so you can "
              "ask about it right away. Nothing leaves this computer.");
    // The spy is attached before the toggle, or the signal sent at the start would be missed.
    QSignalSpy changed(m.get(), &RecordAudioSheetViewModel::changed);
    m->toggle();
    EXPECT_TRUE(m->isRecording());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(m->toggleSymbol(), "stop.circle.fill");
    EXPECT_EQ(m->caption(), "Recording … stop, then add it to the knowledge store.");
    // Adding is allowed during a recording because add() stops the take itself.
    EXPECT_TRUE(m->canAdd());
    // Stopping earlier could cut the take short. All 88200 samples at 44100 a second make the 0:02
    // expected below.
    capture->waitUntilPlayed();
    m->toggle();
    EXPECT_EQ(m->elapsedText(), "0:02");
    EXPECT_TRUE(m->canAdd());

    capture->setNoInput(true);
    // This toggle tries to start a second recording and fails for want of input; the finished take
    // must survive that.
    m->toggle();
    EXPECT_EQ(m->error(), "No microphone found.");
    EXPECT_TRUE(m->canAdd()) << "the first take can still be added";
}

TEST_F(RecordAudioSheetTest, AddWhileRecordingStopsAndImportsInOneStepAndTheTakeGoesAfterwards) {
    auto m = model();
    QSignalSpy closing(m.get(), &RecordAudioSheetViewModel::closeRequested);
    m->toggle();
    capture->waitUntilPlayed();
    // Read before add(), since the take is deleted once it has been imported.
    const fs::path file = *m->recorder().fileURL();
    m->add();
    // The request to close comes within add(), before settle() has run the import to its end.
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(m->isRecording());
    settle();
    const auto docs = documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].filename, file.filename().string());
    EXPECT_EQ(transcribed, std::vector<std::string>{file.filename().string()}) << "read as audio";
    EXPECT_GE(docs[0].chunkCount, 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(RecordAudioSheetTest, CancelOrClosingDeleteTheTakeAsTheirCaseRequires) {
    struct Case {
        std::string name;
        bool stopFirst;
        std::function<void(RecordAudioSheetViewModel&)> close;
        bool takeStays;
    };
    // A stopped take survives closed() alone. cancel() deletes it in either state, and closed()
    // deletes one that is still running.
    const std::vector<Case> cases{
        {"cancel after a stopped take", true, [](auto& m) { m.cancel(); }, false},
        {"cancel while recording", false, [](auto& m) { m.cancel(); }, false},
        {"closed while recording", false, [](auto& m) { m.closed(); }, false},
        {"closed after a stopped take", true, [](auto& m) { m.closed(); }, true},
    };
    for (const Case& c : cases) {
        auto m = model();
        m->toggle();
        capture->waitUntilPlayed();
        if (c.stopFirst) m->toggle();
        const fs::path file = *m->recorder().fileURL();
        c.close(*m);
        // The model is destroyed before the checks, so they also cover what its destructor does to
        // the file.
        m.reset();
        EXPECT_EQ(fs::exists(file), c.takeStays) << c.name;
        EXPECT_EQ(fs::exists(file.parent_path()), c.takeStays) << c.name;
        settle();
        EXPECT_TRUE(documents().empty()) << c.name;
        AudioMemoRecorder::removeLeftovers(root);
    }
}

TEST_F(RecordAudioSheetTest, TheSheetNamesItsControlsAndReturnAddsTheTake) {
    // The sheet has no parent and the test deletes it by hand, because result and model are still
    // read after the dialog has finished.
    auto* sheet = new RecordAudioSheet(model());
    sheet->show();
    auto* toggle = sheet->findChild<QToolButton*>(QStringLiteral("kb-record-toggle"));
    auto* add = sheet->findChild<QPushButton*>(QStringLiteral("kb-record-save"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(add);
    EXPECT_EQ(sheet->width(), RecordAudioSheet::sheetWidth);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(add->isDefault());
    EXPECT_FALSE(toggle->accessibleName().isEmpty());
    auto* error = sheet->findChild<QLabel*>(QStringLiteral("kb-record-error"));
    ASSERT_TRUE(error);
    // isVisibleTo() asks about the label relative to the sheet, so the answer does not depend on
    // whether the window is really on screen.
    EXPECT_FALSE(error->isVisibleTo(sheet));

    toggle->click();
    EXPECT_TRUE(sheet->model().isRecording());
    EXPECT_TRUE(add->isEnabled());
    capture->waitUntilPlayed();
    const fs::path file = *sheet->model().recorder().fileURL();
    QSignalSpy finished(sheet, &QDialog::finished);
    // Return presses the dialog's default button, which is the add button checked above.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->model().isRecording());
    // The sheet goes before settle(), so the import has to finish without it.
    delete sheet;
    settle();
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_FALSE(fs::exists(file.parent_path()));

    // The error shows below the toggle; Escape closes a recording sheet and deletes its take.
    auto* second = new RecordAudioSheet(model());
    second->show();
    // capture now belongs to the second sheet's model, because model() has replaced the pointer.
    capture->setNoInput(true);
    second->findChild<QToolButton*>(QStringLiteral("kb-record-toggle"))->click();
    auto* shownError = second->findChild<QLabel*>(QStringLiteral("kb-record-error"));
    EXPECT_TRUE(shownError->isVisibleTo(second));
    EXPECT_EQ(shownError->text(), "No microphone found.");
    // With input back, the same sheet must be able to record after its failed start.
    capture->setNoInput(false);
    second->findChild<QToolButton*>(QStringLiteral("kb-record-toggle"))->click();
    ASSERT_TRUE(second->model().isRecording());
    const fs::path running = *second->model().recorder().fileURL();
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(second->model().isRecording());
    EXPECT_FALSE(fs::exists(running.parent_path()));
    delete second;
    settle();
    // Still the one document from the first sheet; the take ended by Escape was not imported.
    EXPECT_EQ(documents().size(), 1u);
}

}  // namespace
}  // namespace kelvane
