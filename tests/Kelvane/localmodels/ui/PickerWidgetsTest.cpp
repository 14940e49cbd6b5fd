/*
 * Drives the picker sections and the token field as real Qt widgets: controls are found by object
 * name, clicked or typed into with QTest, and then widgets, settings and services are checked. An
 * action goes from the widget to the settings or the picker model, part of it through the worker
 * queue, and comes back through the main executor as changed or rebuilt widgets. A check therefore
 * has to drain, sync or wait before it looks, and a widget pointer may be stale after a rebuild. A
 * section is built on a picker model it does not own, so it has to be reset before that model is
 * destroyed.
 */
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/ui/EmbeddingModelPickerSection.h"
#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/Kelvane/localmodels/ui/PickerFixture.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kelvane::testing {
namespace {

// A fraction is cut, not rounded: 0.996 is 99.6 percent and reads "99 %", so "100 %" appears only
// when everything has arrived. With both byte counts unknown the inline text is the bare
// percentage.
TEST(PickerTextsTest, PercentagesAreCutTowardZero) {
    struct Case {
        double fraction;
        const char* text;
    };
    const Case cases[] = {{0, "0 %"}, {0.4237, "42 %"}, {0.996, "99 %"}, {1, "100 %"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(percentText(c.fraction), c.text);
        EXPECT_EQ(inlineProgressText(c.fraction, std::nullopt, std::nullopt), c.text);
    }
    // With both counts known, the byte text follows the percentage after a middle dot. The
    // expected tail comes from the manager's own function, so this pins how the parts are joined
    // and not how bytes are worded.
    EXPECT_EQ(inlineProgressText(0.4237, 400, 1000),
              QStringLiteral("42 % \u00B7 ") + QString::fromStdString(LocalModelManager::byteProgressText(400, 1000)));
}

// One store serves the whole catalogue, so a flag that is not overwritten would carry over from
// the entry before and show up where the two entries differ in isVision.
TEST(PickerTextsTest, ChoosingACuratedModelStoresItsImageFlagTwice) {
    const auto folder = makeTempFolder("kelvane-choose");
    SettingsStore settings{folder / "settings.json", nullptr};
    for (const auto& entry : CuratedMLXModel::all()) {
        SCOPED_TRACE(entry.id);
        chooseCuratedModel(entry, settings);
        EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), entry.id);
        EXPECT_EQ(settings.boolValue(SettingsKeys::mlxModelIsVision), entry.isVision);
        EXPECT_EQ(settings.boolValue(SettingsKeys::sendImageToLLM), entry.isVision);
    }
    std::filesystem::remove_all(folder);
}

// Adds the embedding section to the fixture's picker. Each test builds the section itself, which
// lets it arrange files and settings first.
class PickerWidgetsTest : public PickerFixture {
protected:
    // Finds a confirmation box by object name, or returns null when none is showing, so callers
    // assert on the result. Events run first because a click may only have queued the box. The
    // visibility test skips a box that was closed but not yet deleted.
    QMessageBox* openBox(const char* name) {
        QApplication::processEvents();
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->objectName() == name && box->isVisible())
                return box;
        // A box can also hang below the section in the widget tree. This dereferences the section,
        // so openBox may only be called once a test has built one.
        for (auto* box : section->findChildren<QMessageBox*>(name))
            if (box->isVisible()) return box;
        return nullptr;
    }
    std::unique_ptr<EmbeddingModelPickerSection> section;
    void TearDown() override {
        // The section goes first: the base teardown destroys the picker it was built on.
        section.reset();
        PickerFixture::TearDown();
    }
};

TEST_F(PickerWidgetsTest, EveryControlCarriesItsIdentifier) {
    // Creates hub/models--ggml-org--bge-m3-Q8_0-GGUF/snapshots/main/bge.gguf, which makes bgeM3
    // the one model that counts as downloaded.
    onDisk("ggml-org/bge-m3-Q8_0-GGUF", "bge.gguf");
    section = std::make_unique<EmbeddingModelPickerSection>(*picker);
    section->show();
    for (const auto& m : KBEmbeddingModel::allCases()) {
        const QString raw = QString::fromStdString(m.rawValue);
        EXPECT_TRUE(section->findChild<QWidget*>("embedding-model-" + raw)) << m.rawValue;
        // A row offers either download or delete, never both. Comparing the presence of each
        // button with the flag also catches a button that should be absent.
        const bool downloaded = m.rawValue == "bgeM3";
        EXPECT_EQ(section->findChild<QWidget*>("embedding-download-" + raw) != nullptr, !downloaded) << m.rawValue;
        EXPECT_EQ(section->findChild<QWidget*>("embedding-delete-" + raw) != nullptr, downloaded) << m.rawValue;
    }
    for (const char* name : {"embedding-source-curated", "embedding-source-custom", "huggingface-token"})
        EXPECT_TRUE(section->findChild<QWidget*>(name)) << name;
    // The source is changed in the store and not by a click, so this also shows that the section
    // follows the settings. The custom controls exist only after the drain has delivered the
    // change.
    settings.set(SettingsKeys::kbEmbeddingSource, "custom");
    MainExecutor::shared().drain();
    for (const char* name : {"kb-embedding-custom-repo", "kb-embedding-custom-prompt", "embedding-download-custom"})
        EXPECT_TRUE(section->findChild<QWidget*>(name)) << name;
}

TEST_F(PickerWidgetsTest, DownloadButtonOpensTheConfirmationAndCancelCallsNothing) {
    section = std::make_unique<EmbeddingModelPickerSection>(*picker);
    section->show();
    auto* download = section->findChild<QPushButton*>("embedding-download-bgeM3");
    ASSERT_TRUE(download);
    // The click only makes the model pending and asks; no preload may run before the box is
    // accepted.
    QTest::mouseClick(download, Qt::LeftButton);
    auto* box = openBox("model-download-confirm");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Download model \"ggml-org/bge-m3-Q8_0-GGUF\" from Hugging Face now?");
    auto* cancel = box->findChild<QPushButton*>("model-download-confirm-cancel");
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Both queues run before the checks below. Those expect that nothing happened, and without
    // this they would pass even if a download were still waiting to start.
    QApplication::processEvents();
    MainExecutor::shared().drain();
    EXPECT_FALSE(picker->pendingDownload());
    EXPECT_FALSE(downloads->downloadingKey());
    EXPECT_TRUE(preload.ids().empty());
}

TEST_F(PickerWidgetsTest, ConfirmingDownloadsThePendingModel) {
    section = std::make_unique<EmbeddingModelPickerSection>(*picker);
    section->show();
    // This is the model's own button, not its download button: choosing a model that is not on
    // disk leads to the same confirmation.
    QTest::mouseClick(section->findChild<QPushButton*>("embedding-model-qwen3Embedding4B"), Qt::LeftButton);
    auto* box = openBox("model-download-confirm");
    ASSERT_TRUE(box);
    QTest::mouseClick(box->findChild<QPushButton*>("model-download-confirm-accept"), Qt::LeftButton);
    // The download starts apart from the click, so the list of requested ids is only meaningful
    // once the preload has been entered.
    preload.waitForCall();
    EXPECT_EQ(preload.ids(), std::vector<std::string>{"Qwen/Qwen3-Embedding-4B-GGUF"});
    // 420,000,000 of 1,000,000,000 bytes is a fraction of 0.42, expected as "42 %" below.
    preload.report(420'000'000, 1'000'000'000);
    ASSERT_TRUE(drainUntil([&] { return section->findChild<ModelDownloadProgress*>() != nullptr; }));
    QApplication::processEvents();
    // Looked up only after the events have run, since they may replace the rows and with them the
    // progress widget found while waiting.
    auto* progress = section->findChild<ModelDownloadProgress*>();
    EXPECT_EQ(progress->percentShown(), "42 %");
    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    // Cancelling is a request that the running preload has to notice; the download is over only
    // once no key is reported any more.
    ASSERT_TRUE(drainUntil([&] { return !downloads->downloadingKey(); }));
}

TEST_F(PickerWidgetsTest, TheTokenFieldStoresTheTrimmedTokenAndClearingRemovesIt) {
    HuggingFaceTokenField field(settings);
    EXPECT_EQ(field.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.field()->objectName(), "huggingface-token");
    // The blanks around the token are typed on purpose: " hf_x " has to be stored as "hf_x".
    QTest::keyClicks(field.field(), " hf_x ");
    // Storing does not finish within the key press, so each edit is followed by this wait before
    // the token is read back through the shared cache, which SetUp activated on the same settings.
    field.waitUntilStored();
    EXPECT_EQ(SharedModelCache::hubToken(), "hf_x");
    field.field()->selectAll();
    QTest::keyClick(field.field(), Qt::Key_Delete);
    field.waitUntilStored();
    // An emptied field leaves no token at all, not an empty one.
    EXPECT_EQ(SharedModelCache::hubToken(), std::nullopt);
}

TEST_F(PickerWidgetsTest, TheTokenFieldShowsTheStoredToken) {
    EXPECT_TRUE(settings.setSecret(SettingsKeys::huggingFaceToken, "hf_stored"));
    HuggingFaceTokenField field(settings);
    // The stored token reaches the field some time after construction, so an immediate check could
    // still see it empty.
    ASSERT_TRUE(drainUntil([&] { return !field.field()->text().isEmpty(); }));
    EXPECT_EQ(field.field()->text(), "hf_stored");
}

// A token the secret store refuses is said to be unsaved under the field, until one is kept.
TEST_F(PickerWidgetsTest, TheTokenFieldSaysWhenTheSecretStoreRefusesTheToken) {
    HuggingFaceTokenField field(settings);
    field.show();
    auto* notKept = field.findChild<QLabel*>("huggingface-token-not-kept");
    ASSERT_TRUE(notKept);
    // The sentence is in the label from the start. Whether the token was kept is told by the
    // label's visibility alone, which is why the field has to be shown above.
    EXPECT_EQ(notKept->text().toStdString(), std::string(SettingsStore::secretNotKeptSentence));
    // A folder standing where the secrets file belongs makes writing that file fail.
    std::filesystem::create_directory(root / "secrets.json");
    QTest::keyClicks(field.field(), "hf_x");
    field.waitUntilStored();
    ASSERT_TRUE(drainUntil([&] { return notKept->isVisible(); }));
    std::filesystem::remove(root / "secrets.json");
    // Another key press triggers a new attempt with the whole text, so the token kept at the end
    // is "hf_xy" and not just the added letter.
    QTest::keyClicks(field.field(), "y");
    field.waitUntilStored();
    ASSERT_TRUE(drainUntil([&] { return !notKept->isVisible(); }));
    EXPECT_EQ(settings.secret(SettingsKeys::huggingFaceToken), "hf_xy");
}

TEST_F(PickerWidgetsTest, TheViewRegistryBuildsTheSection) {
    EmbeddingModelPickerSection::registerView();
    EXPECT_TRUE(ViewRegistry::shared().contains("embedding-model-picker"));
    // The registry is shared by the whole process, so the entry is taken out again to leave later
    // tests unaffected.
    ViewRegistry::shared().remove("embedding-model-picker");
}

}  // namespace
}  // namespace kelvane::testing

#include "Kelvane/localmodels/ui/LocalModelPickerSection.h"

namespace kelvane::testing {
namespace {

// Stacks the local model picker on the base fixture: the manager, then the picker model using it,
// then a section built by each test. The timer moves only when a test advances it, so delayed
// searches happen at a chosen moment.
class LocalPickerWidgetsTest : public PickerFixture {
protected:
    ManualDelayTimer timer;
    std::unique_ptr<LocalModelManager> manager;
    std::unique_ptr<LocalModelPickerModel> local;
    std::unique_ptr<LocalModelPickerSection> section;

    void SetUp() override {
        PickerFixture::SetUp();
        // The preload does nothing and the address is a loopback one, so this manager fetches no
        // model. It shares the fixture's hub folder.
        manager = std::make_unique<LocalModelManager>(LocalModelManager::Services{
            settings, log, [](const std::string&, const platform::llm::ProgressHandler&, std::stop_token) {}, [] {},
            [this] { return hub; }, "http://127.0.0.1:9", std::chrono::milliseconds(2)});
        local = std::make_unique<LocalModelPickerModel>(LocalModelPickerModel::Services{
            settings,
            *manager,
            timer,
            [](const std::string&, std::stop_token) { return std::vector<HFModelSearchResult>{}; },
            {},
            {},
            {},
            {},
            &worker,
            {}});
    }
    void TearDown() override {
        // Reverse order of construction: the section uses the picker model, that uses the manager,
        // and both of these use settings and services the base teardown takes down.
        section.reset();
        local.reset();
        manager.reset();
        PickerFixture::TearDown();
    }
};

TEST_F(LocalPickerWidgetsTest, EveryControlCarriesItsIdentifierAndTheTokenFieldHidesForTheLocalFolder) {
    section = std::make_unique<LocalModelPickerSection>(*local);
    section->show();
    for (const char* name :
         {"local-source-curated", "local-source-custom", "local-source-local", "capability-filter-verfassen",
          "capability-filter-bilder", "capability-filter-formulare", "capability-help-button-formulare",
          "local-model-search", "local-folder-choose", "huggingface-token"})
        EXPECT_TRUE(section->findChild<QWidget*>(name)) << name;
    for (const auto& entry : CuratedMLXModel::all())
        EXPECT_TRUE(section->findChild<QWidget*>(QString::fromStdString("local-download-" + entry.id))) << entry.id;
    auto* token = section->findChild<QWidget*>("huggingface-token");
    // isVisibleTo asks whether the widget would show along with the section, so the answer does
    // not depend on the window really being on screen.
    EXPECT_TRUE(token->isVisibleTo(section.get()));
    // The click writes the source to the settings, and the drain lets the section react. The token
    // field is hidden, not rebuilt, so the pointer taken above stays usable.
    QTest::mouseClick(section->findChild<QPushButton*>("local-source-local"), Qt::LeftButton);
    MainExecutor::shared().drain();
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelSource), "local");
    EXPECT_FALSE(token->isVisibleTo(section.get()));
}

TEST_F(LocalPickerWidgetsTest, TheHelpPopoverOpensAndASecondClickClosesItForGood) {
    section = std::make_unique<LocalModelPickerSection>(*local);
    section->show();
    auto* help = section->findChild<QToolButton*>("capability-help-button-formulare");
    ASSERT_TRUE(help);
    QTest::mouseClick(help, Qt::LeftButton);
    QApplication::processEvents();
    auto* popover = qobject_cast<CapabilityPopover*>(QApplication::activePopupWidget());
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->width(), 320);
    // The popover and the model's record of what is being explained must agree, both while it is
    // open and after it closes.
    EXPECT_EQ(local->erklaerungZu(), ModellEigenschaft::formulare);
    // A popup closes on a press outside it, and the same click on the button must not open it
    // again. The checks below want both the popup and the model's record gone.
    QTest::mouseClick(help, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_FALSE(local->erklaerungZu());
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST_F(PickerWidgetsTest, TheTokenFieldIsNeverTheFirstFocus) {
    section = std::make_unique<EmbeddingModelPickerSection>(*picker);
    auto* token = section->findChild<QWidget*>("huggingface-token");
    ASSERT_TRUE(token);
    // The first widget Tab reaches from the section is a source button, not the token field.
    QWidget* first = section->nextInFocusChain();
    while (first && !(first->focusPolicy() & Qt::TabFocus)) first = first->nextInFocusChain();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), "embedding-source-curated");
    // The field does accept Tab, so it is its place in the chain that keeps it from being first,
    // not a missing focus policy.
    EXPECT_TRUE(token->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// A model file whose header reads, of an architecture no runtime knows: it fails only on loading.
std::string unloadableModel() {
    // Turns the architecture name "bert" into "xert" in the bytes of a working model. The length
    // stays the same, so the rest of the header still reads. Searching from the key onward avoids
    // changing an earlier "bert"; if either text is missing, the bytes are returned unchanged and
    // the model would load.
    std::string bytes = readFile(tinyModelFile(tinyEncoder()));
    const auto key = bytes.find("general.architecture");
    const auto name = bytes.find("bert", key);
    if (key != std::string::npos && name != std::string::npos) bytes[name] = 'x';
    return bytes;
}

// A custom model taken into use is loaded by the real embedding service at once: the button
// reads "Active" only for a model that loaded, and a broken one says why under the picker.
TEST_F(PickerWidgetsTest, TheCustomModelReadsActiveOnlyOnceItLoaded) {
    // Static, so it is built once and outlives the service and the pickers that use it.
    static platform::llm::LlamaRuntime runtime(1);
    HubClient::Options options;
    options.cacheRoot = root / "hub-cache";
    options.endpoint = "http://127.0.0.1:9";
    HubClient hubClient(options);
    EmbeddingService service(EmbeddingService::Services{settings, runtime, hubClient});
    // Unlike the fixture's picker, this one also gets the load failure lookup, the preload and the
    // change notice. It is declared after the service, so it is destroyed before it.
    EmbeddingModelPickerModel loading(EmbeddingModelPickerModel::Services{
        settings,
        *downloads,
        indexing,
        [&service] { service.invalidateCache(); },
        [] { return false; },
        [](const std::string&) {},
        &worker,
        [&service](const std::string& key) { return service.loadFailure(key); },
        [&service](const KBEmbeddingModel& model) {
            // A failed load must not leave this callback as an exception: the picker learns of it
            // from loadFailure and the change notice instead.
            try {
                service.preload(model, {}, {});
            } catch (const std::exception&) {
            }
        },
        &service.loadFailuresChanged,
    });
    const auto folder = root / "models" / "encoder";
    writeFile(folder / "encoder-q8_0.gguf", unloadableModel());
    settings.set(SettingsKeys::kbEmbeddingSource, "custom");
    section = std::make_unique<EmbeddingModelPickerSection>(loading);
    section->show();
    // Rebuilt rows show once Qt's events run.
    const auto until = [](const std::function<bool()>& done) {
        // Both loops are needed: qWaitFor runs Qt's events between tries, and the drain delivers
        // what the worker posted to the main executor. It gives up after 20 seconds.
        return QTest::qWaitFor(
            [&] {
                MainExecutor::shared().drain();
                return done();
            },
            20000);
    };
    // The button as shown now; the rows it replaced go later.
    const auto useButton = [&]() -> QPushButton* {
        // During a rebuild old and new buttons share one name, so only a visible one counts. The
        // result can be null and goes stale with the next rebuild, so it is fetched anew each
        // time.
        for (auto* button : section->findChildren<QPushButton*>("embedding-use-custom"))
            if (button->isVisibleTo(section.get())) return button;
        return nullptr;
    };
    auto* error = section->findChild<QLabel*>("embedding-error");
    ASSERT_TRUE(error);
    auto* repo = section->findChild<QLineEdit*>("kb-embedding-custom-repo");
    ASSERT_TRUE(repo);
    // The repository field also takes the path of a model folder, which lets the test load a model
    // without a hub.
    QTest::keyClicks(repo, QString::fromStdString(folder.string()));
    ASSERT_TRUE(until([&] { return useButton() && useButton()->isEnabled(); }));
    EXPECT_EQ(useButton()->text(), "Use this model");

    // A file whose header reads but which no runtime loads: taken into use, it fails to load and says so.
    QTest::mouseClick(useButton(), Qt::LeftButton);
    // Waits for the load handed to the worker; the wait after it is for the result to reach the
    // widgets.
    worker.sync();
    ASSERT_TRUE(until([&] { return error->isVisibleTo(section.get()) && useButton(); }));
    // The choice is stored even though the load failed. Being chosen and being loaded are separate
    // states, and the button follows the second.
    EXPECT_EQ(loading.embeddingModel(), "custom");
    // One sentence: the reason is the file, not the runtime's sentence saying it could not be loaded.
    EXPECT_EQ(error->text().toStdString(), "The model in use could not be loaded: its file " +
                                               (folder / "encoder-q8_0.gguf").string() +
                                               " is not a model file that can be read.");
    EXPECT_EQ(useButton()->text(), "Use this model");
    // Another try stays offered.
    EXPECT_TRUE(useButton()->isEnabled());
    EXPECT_FALSE(service.cachedKey());

    // Once the folder holds a model, the next try loads it: "Active", nothing more to click.
    writeFile(folder / "encoder-q8_0.gguf", readFile(tinyModelFile(tinyEncoder())));
    // Same folder and same file name as before: the failure remembered for this model must not
    // keep a new attempt from reading the file.
    QTest::mouseClick(useButton(), Qt::LeftButton);
    worker.sync();
    ASSERT_TRUE(until([&] { return useButton() && useButton()->text() == "Active"; }));
    EXPECT_FALSE(useButton()->isEnabled());
    EXPECT_FALSE(error->isVisibleTo(section.get()));
    // The key is worked out from the settings again, so this shows that the loaded model is the
    // one the settings name.
    EXPECT_EQ(service.cachedKey(), KBEmbeddingModel::custom(settings).modelKey());
    section.reset();

    // Opened again after a start with that model in use and its file broken since: the picker
    // tries it at once and never calls it active.
    writeFile(folder / "encoder-q8_0.gguf", unloadableModel());
    // Drops the working model loaded above. Otherwise the service would still hold it, and the
    // broken file would not have to be read.
    service.invalidateCache();
    EmbeddingModelPickerModel reopened(EmbeddingModelPickerModel::Services{
        settings, *downloads, indexing, [&service] { service.invalidateCache(); }, [] { return false; },
        [](const std::string&) {}, &worker, [&service](const std::string& key) { return service.loadFailure(key); },
        [&service](const KBEmbeddingModel& model) {
            try {
                service.preload(model, {}, {});
            } catch (const std::exception&) {
            }
        },
        &service.loadFailuresChanged});
    section = std::make_unique<EmbeddingModelPickerSection>(reopened);
    section->show();
    // The earlier label went away with the first section, so the pointer is fetched again.
    error = section->findChild<QLabel*>("embedding-error");
    ASSERT_TRUE(error);
    // Nothing was clicked here: opening the picker has itself queued the load this waits for.
    worker.sync();
    ASSERT_TRUE(until([&] { return error->isVisibleTo(section.get()) && useButton(); }));
    EXPECT_EQ(useButton()->text(), "Use this model");
    EXPECT_TRUE(useButton()->isEnabled());
    // The picker is a local of this test and is gone before TearDown runs, so the section has to
    // be reset here.
    section.reset();
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// The custom search asks a stand-in hub whose list holds entries that are no model at all:
// they are left out and every good entry is still listed.
TEST_F(LocalPickerWidgetsTest, AnOddHubEntryLeavesTheOtherResultsListed) {
    // This hides the fixture's folder of the same name within the test. The answer holds five
    // entries: two objects, of which the second has no download count, and a number, a null and a
    // bare string.
    FakeHub hub;
    hub.route("/api/models?search=qwen&filter=gguf&sort=downloads&direction=-1&limit=60",
              {200, R"([{"id":"acme/qwen-one-GGUF","downloads":5}, 3, null, "acme/qwen-string-GGUF",
                        {"id":"acme/qwen-two-GGUF"}])"});
    // The search function is left empty and the fake hub's address is given last, so the picker
    // runs its own search against that hub.
    LocalModelPickerModel asking(
        LocalModelPickerModel::Services{settings, *manager, timer, {}, {}, {}, {}, {}, &worker, hub.base()});
    settings.set(SettingsKeys::mlxModelSource, "custom");
    section = std::make_unique<LocalModelPickerSection>(asking);
    section->show();
    auto* search = section->findChild<QLineEdit*>("local-model-search");
    ASSERT_TRUE(search);
    // The field starts with the model in use; typing replaces it.
    search->selectAll();
    QTest::keyClicks(search, "qwen");
    // Typing alone does not search. Advancing the timer by exactly the delay releases the search,
    // by which time the field holds the whole word the route expects.
    timer.advance(LocalModelPickerModel::searchDelay);
    ASSERT_TRUE(drainUntil([&] { return !asking.searchResults().empty(); }));
    QApplication::processEvents();
    for (const char* id : {"acme/qwen-one-GGUF", "acme/qwen-two-GGUF"})
        EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("local-search-result-") + id)) << id;
    // The string looks like a repository id, but an entry has to be an object to be listed.
    EXPECT_FALSE(section->findChild<QWidget*>("local-search-result-acme/qwen-string-GGUF"));
    EXPECT_FALSE(section->findChild<QWidget*>("local-model-list-empty"));
    section.reset();
}

}  // namespace
}  // namespace kelvane::testing
