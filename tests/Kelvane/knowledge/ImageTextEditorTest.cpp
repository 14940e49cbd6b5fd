// The image document's text editor on a real store: loading the file and the text,
// regeneration through the image text, saving through the re-indexing.
#include "Kelvane/knowledge/ImageTextEditorModel.h"
#include "tests/support/StoredNames.h"

#include "tests/Kelvane/knowledge/ImportFixture.h"

#include <algorithm>
#include <future>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs the editor model on a store that holds one image document with a stored file and an index
// text, while a scripted recognizer stands in for real text recognition. A test on this fixture
// builds its model through editor() or loaded(), acts on it and calls wait() before checking what
// the model's tasks brought about. Outcomes are read from the model, from the dismissal counter
// and from the text the manager holds for the document.
struct ImageTextEditorTest : ImportFixture {
    std::string docId;
    fs::path stored;  // the stored original
    int dismissed = 0;
    // Guards the script and the record inside the recognizer callback. The tests use both without
    // it, so they must fill the script before a regeneration and read the record only after
    // wait().
    std::mutex recognizerMutex;
    std::vector<std::string> recognized;  // what the recognizer gives, one per call
    // The bytes passed to the recognizer, one entry per call, so the size also tells how many runs
    // reached it.
    std::vector<Data> seen;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        docId = document(storeA, "Scan.png", "Serial 41 as first recognized");
        stored = files.storedFileURL(docId, "Scan.png");
        writeFile(stored, "image bytes");
        start();
        KnowledgeBaseManager::IndexingServices services;
        // With no image support, the recognizer is the only source in the regenerated text that
        // the tests expect.
        services.modelSupportsImages = [] { return false; };
        services.recognizeText = [this](const Data& image) {
            std::lock_guard lock(recognizerMutex);
            seen.push_back(image);
            // A used-up script gives an empty text, which the model must treat as nothing
            // recognized.
            if (recognized.empty()) return std::string();
            auto text = recognized.front();
            recognized.erase(recognized.begin());
            return text;
        };
        manager->useIndexingServices(services);
    }
    KBDocument doc(const std::optional<std::string>& sourcePath = std::nullopt) {
        // The row must exist, as the optional is dereferenced unchecked. The source path is
        // changed on this copy only, not in the store.
        KBDocument d = *row(docId);
        d.sourcePath = sourcePath;
        return d;
    }
    std::unique_ptr<ImageTextEditorModel> editor(const KBDocument& document) {
        ImageTextEditorModel::Environment env;
        env.manager = manager.get();
        env.settings = &settings;
        // Counts instead of setting a flag, so that a second dismissal shows. The callback holds
        // the fixture, which must outlive the model.
        env.dismiss = [this] { ++dismissed; };
        return std::make_unique<ImageTextEditorModel>(document, env);
    }
    void wait(const ImageTextEditorModel& model) {
        // Draining lets work queued for the main executor run on this thread; merely blocking here
        // could keep a task from ever ending. There is no time limit, so a task that hangs also
        // hangs the test.
        while (model.runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    std::unique_ptr<ImageTextEditorModel> loaded(const KBDocument& document) {
        auto model = editor(document);
        // A model counts as loading from its construction, before load() is called.
        EXPECT_TRUE(model->isLoading());
        model->load();
        wait(*model);
        EXPECT_FALSE(model->isLoading());
        return model;
    }
};

TEST_F(ImageTextEditorTest, LoadsTheImageFileAndTheIndexText) {
    const fs::path own = home.path() / "photos" / "Scan.png";
    writeFile(own, "own image");
    struct Case {
        std::string name;
        std::optional<std::string> sourcePath;
        std::optional<fs::path> file;
    };
    const std::vector<Case> cases = {
        {"its own file while it exists", own.string(), own},
        {"a stale source path falls back to the stored file", (home.path() / "gone" / "Scan.png").string(), stored},
        {"no source path: the stored file", std::nullopt, stored},
    };
    for (const auto& c : cases) {
        auto model = loaded(doc(c.sourcePath));
        EXPECT_EQ(model->fileURL(), c.file) << c.name;
        EXPECT_EQ(model->text(), "Serial 41 as first recognized") << c.name;
        EXPECT_EQ(model->title(), "Scan.png");
        EXPECT_TRUE(model->regenerateEnabled()) << c.name;
        EXPECT_TRUE(model->saveEnabled()) << c.name;
    }
}

TEST_F(ImageTextEditorTest, WithoutAnImageFileOnlyTheTextIsEdited) {
    // Both candidates are now gone: the stored file is removed and the source path names a file
    // that was never written.
    fs::remove(stored);
    auto model = loaded(doc((home.path() / "gone.png").string()));
    EXPECT_EQ(model->fileURL(), std::nullopt);
    EXPECT_FALSE(model->regenerateEnabled());
    model->regenerate();
    EXPECT_FALSE(model->isRegenerating());
    EXPECT_EQ(model->text(), "Serial 41 as first recognized");
    EXPECT_TRUE(model->saveEnabled());
}

TEST(ImageTextEditorText, SavedTextIsTrimmedAtBothEndsOnly) {
    // In the third case the outer line breaks and the two spaces after "Last line" go, while the
    // three line breaks inside stay. The last case has a no-break space in front and a Unicode
    // line separator behind, both of several bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \n\t\r\n", ""},
        {"\n\nFirst line\n\n\nLast line  \n\n", "First line\n\n\nLast line"},
        {"  indented\n  inner  ", "indented\n  inner"},
        {"\xC2\xA0No-break\xE2\x80\xA8", "No-break"},
    };
    for (const auto& [text, saved] : cases) EXPECT_EQ(ImageTextEditorModel::trimmedForSaving(text), saved) << text;
}

TEST_F(ImageTextEditorTest, BlankTextKeepsSaveDisabled) {
    auto model = editor(doc());
    EXPECT_FALSE(model->saveEnabled()) << "still loading";
    model->load();
    wait(*model);
    for (const std::string text : {"", " ", "\n\n \t\r\n", "\xC2\xA0\xE2\x80\xA8"}) {
        model->setText(text);
        EXPECT_FALSE(model->saveEnabled()) << "[" << text << "]";
    }
    // The last blank text of the loop is still set, so this calls save() past the disabled button.
    model->save();
    EXPECT_FALSE(model->isSaving()) << "a blank text is never saved";
    model->setText(" x ");
    EXPECT_TRUE(model->saveEnabled());
}

TEST_F(ImageTextEditorTest, SavesTheTrimmedTextAndCloses) {
    auto model = loaded(doc());
    model->setText("\n \n  Pump P-7, serial 42\n\n\nCheck valve replaced  \n\n");
    model->save();
    EXPECT_TRUE(model->isSaving());
    EXPECT_FALSE(model->saveEnabled());
    model->save();  // the button is off: no second save
    EXPECT_FALSE(model->regenerateEnabled());
    wait(*model);
    EXPECT_TRUE(model->isClosed());
    EXPECT_EQ(dismissed, 1);
    // Only the two ends are compared, which leaves open how many blank lines the re-indexed text
    // keeps between them.
    const auto saved = manager->documentText(docId);
    EXPECT_TRUE(saved.starts_with("Pump P-7, serial 42\n")) << saved;
    EXPECT_TRUE(saved.ends_with("\nCheck valve replaced")) << saved;
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Document store: \"Scan.png\" re-indexed with the edited text."),
              1);
}

TEST_F(ImageTextEditorTest, AFailingSaveStaysOpenWithTheError) {
    auto model = loaded(doc());
    model->setText("Corrected text");
    {
        std::lock_guard lock(mutex);
        embeddingFails = true;
    }
    model->save();
    wait(*model);
    EXPECT_FALSE(model->isClosed());
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(model->isSaving());
    EXPECT_TRUE(model->saveEnabled());
    EXPECT_EQ(model->text(), "Corrected text");
    EXPECT_EQ(manager->lastError(), std::string(KBStoreError::sqlError("embedding failed").what()));
    // The failed re-indexing must leave the earlier index text in place, while the correction
    // survives in the editor.
    EXPECT_EQ(manager->documentText(docId), "Serial 41 as first recognized");
}

TEST_F(ImageTextEditorTest, CancelDuringASaveClosesAndTheSaveStillLands) {
    auto model = loaded(doc());
    model->setText("Saved after closing");
    model->save();
    model->cancel();
    EXPECT_TRUE(model->isClosed());
    EXPECT_EQ(dismissed, 1);
    wait(*model);
    // The end of the save must not dismiss an editor that cancel() has already closed.
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(manager->documentText(docId), "Saved after closing");
}

TEST_F(ImageTextEditorTest, AFailedRegenerationKeepsTheEarlierText) {
    // Three runs use this script: the first gets "Serial 42", the second the empty text, and the
    // third finds the script used up.
    recognized = {"Serial 42", ""};
    auto model = loaded(doc());

    model->regenerate();
    EXPECT_TRUE(model->isRegenerating());
    EXPECT_FALSE(model->regenerateEnabled());
    model->regenerate();  // the button is off: no second run
    EXPECT_TRUE(model->saveEnabled()) << "the text stays editable and savable meanwhile";
    wait(*model);
    EXPECT_FALSE(model->isRegenerating());
    EXPECT_FALSE(model->regenerateFailed());
    EXPECT_EQ(model->text(), "Text recognized in the image (OCR):\nSerial 42");

    model->regenerate();
    wait(*model);
    EXPECT_TRUE(model->regenerateFailed());
    EXPECT_EQ(model->text(), "Text recognized in the image (OCR):\nSerial 42");
    EXPECT_EQ(ImageTextEditorModel::nothingRecognized, "Nothing recognized in the image.");

    // Starting again hides the note until that run ends.
    model->regenerate();
    EXPECT_FALSE(model->regenerateFailed());
    wait(*model);
    EXPECT_TRUE(model->regenerateFailed());
    // Four calls to regenerate() but three entries: the one made during a run never reached the
    // recognizer. Each entry holds the stored file's bytes.
    EXPECT_EQ(seen, (std::vector<Data>(3, Data{'i', 'm', 'a', 'g', 'e', ' ', 'b', 'y', 't', 'e', 's'})));
    EXPECT_EQ(manager->documentText(docId), "Serial 41 as first recognized") << "nothing stored until saved";
}

TEST_F(ImageTextEditorTest, AnUnreadableFileFailsTheRegeneration) {
    auto model = loaded(doc());
    ASSERT_EQ(model->fileURL(), stored);
    // Removed only after loading, so the model still has its file URL and the failure comes from
    // reading the file.
    fs::remove(stored);
    model->regenerate();
    wait(*model);
    EXPECT_TRUE(model->regenerateFailed());
    EXPECT_EQ(model->text(), "Serial 41 as first recognized");
    EXPECT_TRUE(seen.empty());
}

TEST_F(ImageTextEditorTest, HelpTextFollowsTheCurrentSettings) {
    auto model = loaded(doc());
    // Set after loading, so the help must be worked out at each call. It follows these settings
    // even though the fixture's modelSupportsImages answers false.
    settings.set(SettingsKeys::provider, "ollama");
    settings.set(SettingsKeys::sendImageToLLM, true);
    EXPECT_EQ(model->regenerateHelp(), ImageTextEditorModel::regenerateHelpWithImages);
    settings.set(SettingsKeys::sendImageToLLM, false);
    EXPECT_EQ(model->regenerateHelp(), ImageTextEditorModel::regenerateHelpWithoutImages);
    EXPECT_EQ(ImageTextEditorModel::regenerateHelpWithoutImages,
              "Runs text recognition again. The current AI model cannot see images, so no description is added.");
}

TEST_F(ImageTextEditorTest, TextArrivingAfterCancelChangesNothing) {
    auto model = editor(doc());
    model->load();
    // Cancelled before the main executor is drained, so the loaded text arrives at a closed
    // editor.
    model->cancel();
    wait(*model);
    EXPECT_EQ(dismissed, 1);
    // The late result is dropped whole: even the loading state stays as it was.
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->text(), "");
}

}  // namespace
}  // namespace kelvane::testing
