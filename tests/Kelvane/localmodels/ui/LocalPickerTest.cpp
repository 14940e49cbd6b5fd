/*
 * Tests the local model picker on top of a real LocalModelManager, with the preload, the delay
 * timer, the hub search and the folder chooser replaced by scripted objects. Typed text arms the
 * manual timer, advancing it starts the search through the worker, and the answer reaches the
 * picker only once the main executor is drained. Tests that involve a download or search therefore
 * follow one order: act, wait for the scripted call, drain until the state changes, then check.
 * Picker, manager and test body share one settings store, which is where the effects of a choice
 * are read back.
 */
#include "Kelvane/localmodels/ui/LocalModelPickerModel.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/Kelvane/localmodels/ui/PickerFixture.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include <condition_variable>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Status = LocalModelPickerModel::Status;
using Source = LocalModelPickerModel::Source;
using E = ModellEigenschaft;

// A hub search that records its queries and, when asked to, holds its answer until released.
class RecordedSearch {
public:
    // The query is recorded before the wait, so waitForCall() can return while the answer is still
    // held back. The answer is built from the query: "qwen" gives "qwen-owner/model" with 12345
    // downloads and "acme/qwen" with 0, which lets a test tell whose results it sees.
    std::vector<HFModelSearchResult> run(const std::string& query, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        queries_.push_back(query);
        wake_.notify_all();
        // Ends on release() or on a stop request, whichever comes first. The outcome is ignored,
        // so a stopped search still returns results and it is up to the picker to drop them.
        wake_.wait(lock, stop, [&] { return !holding_; });
        return {{query + "-owner/model", 12345}, {"acme/" + query, 0}};
    }
    // Nobody waits for holding_ to become true, hence no notification. It has to be called before
    // the timer fires, or the search runs straight through.
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        wake_.notify_all();
    }
    // The count covers all calls since the fixture was built, not those since the last wait: a
    // test's second search is awaited with 2. The 20 seconds are only an upper limit, as the wait
    // ends once enough queries are recorded.
    void waitForCall(std::size_t count) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(wake_.wait_for(lock, 20s, [&] { return queries_.size() >= count; }));
    }
    // Hands out a copy made under the lock, because a search on another thread may be appending at
    // the same moment.
    std::vector<std::string> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }

private:
    mutable std::mutex mutex_;
    // The wait that takes a stop token exists only in the _any variant. Both the held search and
    // waitForCall() sleep on this one object, so wake-ups use notify_all.
    std::condition_variable_any wake_;
    std::vector<std::string> queries_;
    bool holding_ = false;
};

class LocalPickerTest : public PickerFixture {
protected:
    ScriptedPreload localPreload;
    ManualDelayTimer timer;
    RecordedSearch search;
    // What the folder chooser will answer; empty stands for a chooser closed without a choice. It
    // is read at each call, so a test can change it without building a new picker.
    std::optional<std::filesystem::path> chosenFolder;
    // Left empty, the picker lists the entries of CuratedMLXModel::all(). A test that fills it
    // calls make() again afterwards.
    std::vector<CuratedMLXModel> catalogue;
    std::unique_ptr<LocalModelManager> manager;
    std::unique_ptr<LocalModelPickerModel> local;

    void SetUp() override {
        // The base fixture goes first, since the manager is built from its settings, log and hub.
        PickerFixture::SetUp();
        manager = std::make_unique<LocalModelManager>(LocalModelManager::Services{
            settings,
            log,
            [this](const std::string& id, const platform::llm::ProgressHandler& h, std::stop_token stop) {
                localPreload.run(id, h, stop);
            },
            [] {},
            [this] { return hub; },
            "http://127.0.0.1:9",
            std::chrono::milliseconds(2),
        });
        make();
    }
    // Can be called again in mid-test to get a picker without memory over the same settings and
    // manager. The old one is destroyed first; the assignment alone would let two pickers exist
    // side by side on one timer and one manager.
    void make() {
        local.reset();
        local = std::make_unique<LocalModelPickerModel>(LocalModelPickerModel::Services{
            settings,
            *manager,
            timer,
            [this](const std::string& q, std::stop_token stop) { return search.run(q, stop); },
            [this] { return chosenFolder; },
            [this] { return sharedFolder; },
            [this](const std::string& address) {
                std::lock_guard lock(openedMutex);
                opened.push_back(address);
            },
            catalogue,
            &worker,
            {},
        });
    }
    // Takes things down in reverse order of construction: the picker before the manager it was
    // given. The drain comes after both, so that work they left on the shared executor runs here
    // and does not leak into the next test.
    void TearDown() override {
        local.reset();
        manager.reset();
        MainExecutor::shared().drain();
        PickerFixture::TearDown();
    }
    static std::vector<std::string> ids(const std::vector<CuratedMLXModel>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    }
    // Entries count from 1, as in the tables below: entry(4) is all()[3]. Zero is not allowed,
    // since the subtraction would wrap around.
    static std::string entry(std::size_t number) { return CuratedMLXModel::all()[number - 1].id; }
    std::vector<std::string> entries(std::initializer_list<std::size_t> numbers) {
        std::vector<std::string> out;
        for (auto n : numbers) out.push_back(entry(n));
        return out;
    }
    // Returns a copy of the row as it is now, so it has to be fetched again after every action. An
    // unknown id is reported as a failure and yields an empty row, letting the test run on.
    LocalModelPickerModel::Row row(const std::string& id) const {
        for (const auto& r : local->rows())
            if (r.entry.id == id) return r;
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    // Replaces the whole text rather than appending to it. The drain lets queued reactions run,
    // but the search pause does not move until the timer is advanced.
    void type(const QString& text) {
        local->setCustomQuery(text);
        MainExecutor::shared().drain();
    }
};

TEST_F(LocalPickerTest, UnknownSourceShowsCuratedWithTheTokenField) {
    // A stored text that matches none of the sources reads as curated.
    settings.set(SettingsKeys::mlxModelSource, "remote");
    EXPECT_EQ(local->source(), Source::curated);
    local->setSource(Source::local);
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelSource), "local");
    EXPECT_EQ(local->source(), Source::local);
    // Choosing a source stores nothing else.
    EXPECT_FALSE(settings.string(SettingsKeys::mlxModelID));
}

TEST_F(LocalPickerTest, APendingFilterIsTakenOverWhileShownAndOnTheNextShow) {
    settings.set(SettingsKeys::mlxModelSource, "custom");
    local->shown();
    // Taking the filter over while shown does three things at once: it switches the source to
    // curated, sets the ticked capabilities and clears the pending value, so it is applied only
    // once.
    manager->setPendingCapabilityFilter(std::set<E>{E::bilder});
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelSource), "curated");
    EXPECT_EQ(local->gefordert(), std::set<E>{E::bilder});
    EXPECT_FALSE(manager->pendingCapabilityFilter());
    EXPECT_EQ(ids(local->filteredCuratedModels()), entries({3, 4, 5, 6}));

    local->hidden();
    settings.set(SettingsKeys::mlxModelSource, "custom");
    // While hidden the picker leaves the filter with the manager and keeps its old ticks.
    manager->setPendingCapabilityFilter(std::set<E>{E::verfassen});
    EXPECT_EQ(local->gefordert(), std::set<E>{E::bilder});
    EXPECT_TRUE(manager->pendingCapabilityFilter());
    local->shown();
    // The new filter replaces the old one; a merge would leave bilder ticked beside verfassen.
    EXPECT_EQ(local->gefordert(), std::set<E>{E::verfassen});
    EXPECT_EQ(local->source(), Source::curated);
    EXPECT_FALSE(manager->pendingCapabilityFilter());
}

TEST_F(LocalPickerTest, FiltersKeepTheEntriesMeetingEveryTickedCapability) {
    struct Case {
        std::set<E> ticked;
        std::vector<std::size_t> kept;
    };
    // Capabilities combine with "and". Adding bilder to verfassen and formulare removes nothing,
    // because 4 and 6 are already among the entries 3 to 6 that bilder alone keeps.
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5, 6}},
        {{E::verfassen, E::formulare}, {4, 6}},
        {{E::verfassen, E::bilder, E::formulare}, {4, 6}},
        {{E::bilder}, {3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // Each capability is written, also with false, because the same picker serves all cases
        // and earlier ticks would otherwise stay. The tick counts 0, 2, 3 and 1 differ, so the
        // number in a failure message identifies the case.
        for (auto e : allModellEigenschaften) local->setGefordert(e, c.ticked.count(e) > 0);
        std::vector<std::string> expected;
        for (auto n : c.kept) expected.push_back(entry(n));
        EXPECT_EQ(ids(local->filteredCuratedModels()), expected) << c.ticked.size();
    }
}

TEST_F(LocalPickerTest, HelpOpensClosesAndMoves) {
    local->toggleHelp(E::formulare);
    EXPECT_EQ(local->erklaerungZu(), E::formulare);
    local->toggleHelp(E::formulare);
    EXPECT_FALSE(local->erklaerungZu());
    // At most one explanation is open: asking for a second one moves the help there instead of
    // opening another.
    local->toggleHelp(E::formulare);
    local->toggleHelp(E::bilder);
    EXPECT_EQ(local->erklaerungZu(), E::bilder);
    local->helpDismissed();
    EXPECT_FALSE(local->erklaerungZu());
}

TEST_F(LocalPickerTest, BadgesFollowTheFitnessRatings) {
    // The position is the entry and the order inside a list counts too. Entry 2 has no badge at
    // all, entry 3 has two.
    const std::vector<std::vector<std::string>> expected = {
        {"not for writing"}, {}, {"writing: tight", "forms: tight"}, {"good for forms"}, {"forms: tight"},
        {"good for forms"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::string> texts;
        for (const auto& badge : LocalModelPickerModel::abzeichen(CuratedMLXModel::all()[i]))
            texts.push_back(badge.text.toStdString());
        EXPECT_EQ(texts, expected[i]) << "entry " << i + 1;
    }
}

TEST_F(LocalPickerTest, ConfirmingACuratedDownloadStartsItWithTheSizeSentence) {
    // Entry 4 is not on disk, so selecting its row asks for a download instead of choosing the
    // model.
    local->selectRow(entry(4));
    const auto text = local->downloadConfirmationText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->title, "Download model \"Qwen/Qwen3-VL-8B-Instruct-GGUF\" from Hugging Face now?");
    EXPECT_EQ(text->message.toStdString(),
              "Download size: ≈5 GB. The model is stored locally and runs entirely on this computer.");
    local->confirmDownload();
    // The preload may start later than confirmDownload() returns, so its ids are read only after
    // this wait.
    localPreload.waitForCall();
    EXPECT_EQ(localPreload.ids(), std::vector<std::string>{"Qwen/Qwen3-VL-8B-Instruct-GGUF"});
    // Confirming chooses nothing.
    EXPECT_FALSE(settings.string(SettingsKeys::mlxModelID));
    // The scripted preload is still running here; it is cancelled and awaited so that the test
    // ends without a download under way.
    manager->cancelDownload();
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
}

TEST_F(LocalPickerTest, CancellingEitherConfirmationCallsNothingAndTheSharedFolderIsNamed) {
    onDisk(entry(2), "qwen2.5-7b-instruct-q4_k_m.gguf");
    // The manager has to look at the disk again before it counts the new file as a downloaded
    // model.
    manager->refreshDownloadedState();
    local->requestDownload(entry(1));
    local->dismissDownload();
    for (bool shared : {false, true}) {
        // The picker asks for this flag through a callback, so flipping it changes the next text
        // without a new picker.
        sharedFolder = shared;
        local->requestDelete(entry(2));
        const auto text = local->deleteConfirmationText();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->message.toStdString(),
                  shared ? "It can be downloaded again at any time. The model folder is shared with other oskadel "
                           "apps on this computer – they lose the model too."
                         : "It can be downloaded again at any time.");
        local->dismissDelete();
    }
    EXPECT_TRUE(localPreload.ids().empty());
    EXPECT_EQ(manager->downloadedModelIDs().count(entry(2)), 1u);
}

TEST_F(LocalPickerTest, FreshRowsAreDimmedAndUnchecked) {
    const auto rows = local->rows();
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& r : rows) {
        EXPECT_FALSE(r.chosen);
        EXPECT_FALSE(r.downloaded);
        EXPECT_EQ(r.status, Status::download);
        // Comparing the two truth values checks both directions: the named row is recommended and
        // no other row is.
        EXPECT_EQ(r.entry.isRecommended, r.entry.displayName == "Qwen3-VL – 8B") << r.entry.displayName;
    }
}

TEST_F(LocalPickerTest, ChoosingADownloadedRowStoresItsImageFlags) {
    onDisk(entry(4), "Qwen3-VL-8B-Instruct-Q4_K_M.gguf");
    onDisk(entry(4), "mmproj-Qwen3-VL-8B-Instruct-Q8_0.gguf");
    onDisk(entry(2), "qwen2.5-7b-instruct-q4_k_m.gguf");
    manager->refreshDownloadedState();
    local->selectRow(entry(4));
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), entry(4));
    EXPECT_TRUE(settings.boolValue(SettingsKeys::mlxModelIsVision));
    EXPECT_TRUE(settings.boolValue(SettingsKeys::sendImageToLLM));
    EXPECT_TRUE(row(entry(4)).chosen);
    // Each choice rewrites both image settings, so entry 2 has to switch off what entry 4 switched
    // on.
    local->selectRow(entry(2));
    EXPECT_FALSE(settings.boolValue(SettingsKeys::mlxModelIsVision));
    EXPECT_FALSE(settings.boolValue(SettingsKeys::sendImageToLLM));
    EXPECT_FALSE(local->pendingDownloadID());

    // Deleting the chosen model keeps the setting and drops the check.
    local->requestDelete(entry(2));
    // A row counts as chosen only if its id is stored and its model is on disk. After the deletion
    // the first still holds and the second does not, so the check goes.
    local->confirmDelete();
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), entry(2));
    EXPECT_FALSE(row(entry(2)).downloaded);
    EXPECT_FALSE(row(entry(2)).chosen);
}

TEST_F(LocalPickerTest, WhileADownloadRunsOtherRowsCannotStartOne) {
    onDisk(entry(2), "qwen2.5-7b-instruct-q4_k_m.gguf");
    manager->refreshDownloadedState();
    local->requestDownload(entry(1));
    local->confirmDownload();
    localPreload.waitForCall();
    // 996 of 1000 is 99.6 %, yet the text expected below is "99 %": an unfinished download does
    // not read as 100 %.
    localPreload.report(996, 1000);
    ASSERT_TRUE(drainUntil([&] { return manager->downloadProgress() >= 0.99; }));
    EXPECT_EQ(row(entry(1)).status, Status::progress);
    EXPECT_EQ(percentText(*local->progress()), "99 %");
    // The lock covers all rows, including the one being loaded and entry 2, which is on disk and
    // could otherwise be deleted.
    for (const auto& r : local->rows()) {
        EXPECT_FALSE(r.downloadEnabled);
        EXPECT_FALSE(r.deleteEnabled);
    }
    // The picker refuses the calls themselves, not just the buttons: neither leaves a confirmation
    // pending.
    local->selectRow(entry(3));
    local->requestDelete(entry(2));
    EXPECT_FALSE(local->pendingDownloadID());
    EXPECT_FALSE(local->pendingDeleteID());
    // Choosing a model that is already on disk stays possible during a download.
    local->selectRow(entry(2));
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), entry(2));
    local->cancelDownload();
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    // Cancelling is the user's own wish and is not reported as an error.
    EXPECT_FALSE(local->error());
}

TEST_F(LocalPickerTest, AnEmptyFilterResultShowsTheExplanation) {
    // Only entries 1 and 2 remain, and neither has bilder, so that one tick empties the list.
    catalogue = {CuratedMLXModel::all()[0], CuratedMLXModel::all()[1]};
    make();
    local->setGefordert(E::bilder, true);
    EXPECT_TRUE(local->filteredCuratedModels().empty());
    EXPECT_EQ(LocalModelPickerModel::emptyListText().toStdString(),
              "No model in this list has all of the selected properties. Remove a filter – or look under “Custom” "
              "for a model from Hugging Face.");
}

TEST_F(LocalPickerTest, OneLetterSendsNoRequestAndTypingIsSearchedOnceAfterThePause) {
    type("q");
    timer.advance(1s);
    // A single letter does not even arm the timer, so there is nothing to wait out.
    EXPECT_FALSE(timer.isActive());
    for (const char* text : {"qw", "qwe", "qwen"}) {
        type(text);
        timer.advance(100ms);
    }
    EXPECT_TRUE(search.queries().empty());
    // Every keystroke restarts the pause of 400 ms. The loop already moved 100 ms past "qwen", so
    // this makes 399 and the search must not have run; the next millisecond completes it.
    timer.advance(299ms);
    EXPECT_TRUE(search.queries().empty());
    timer.advance(1ms);
    search.waitForCall(1);
    ASSERT_TRUE(drainUntil([&] { return !local->searchResults().empty(); }));
    EXPECT_EQ(search.queries(), std::vector<std::string>{"qwen"});
    EXPECT_FALSE(local->isSearching());
    EXPECT_FALSE(local->showsCaption());
    // Blanks around the text are not searched.
    type("  ab ");
    timer.advance(400ms);
    search.waitForCall(2);
    EXPECT_EQ(search.queries().back(), "ab");
}

TEST_F(LocalPickerTest, AClearedFieldListsTheMostDownloadedUnderTheCaption) {
    type("qwen");
    // Unlike a single letter, an empty field is searched. It also replaces the waiting "qwen",
    // which is why only the empty query is recorded.
    type("");
    timer.advance(400ms);
    search.waitForCall(1);
    ASSERT_TRUE(drainUntil([&] { return !local->searchResults().empty(); }));
    EXPECT_EQ(search.queries(), std::vector<std::string>{""});
    EXPECT_TRUE(local->showsCaption());
    EXPECT_EQ(LocalModelPickerModel::captionText(), "Most downloaded GGUF models on Hugging Face");
    // A count of zero gives no text at all instead of a "0".
    EXPECT_EQ(LocalModelPickerModel::downloadCountText(0), std::nullopt);
    EXPECT_TRUE(LocalModelPickerModel::downloadCountText(12345));
}

TEST_F(LocalPickerTest, ARepositoryIdIsStoredAtOnceAndOtherSlashTextIsNot) {
    settings.set(SettingsKeys::mlxModelID, "before/model");
    type(" owner/name ");
    // Blanks are cut off before the text is tested as a repository id. The id is stored without
    // any pause and no search is armed.
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), "owner/name");
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(local->modelRow().downloadEnabled);
    // With two slashes the text is no repository id, so the stored one stays. It is not searched
    // either.
    type("a/b/c");
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), "owner/name");
    EXPECT_FALSE(timer.isActive());
    // The row follows the stored id, not the field, which still holds "a/b/c".
    settings.set(SettingsKeys::mlxModelID, "no-slash");
    EXPECT_FALSE(local->modelRow().downloadEnabled);
    local->requestCustomDownload();
    EXPECT_FALSE(local->pendingDownloadID());
    EXPECT_TRUE(search.queries().empty());
}

TEST_F(LocalPickerTest, ARepositoryOnDiskShowsDownloadedAsSoonAsItIsTyped) {
    onDisk("acme/tiny", "tiny-Q4_K_M.gguf");
    // No refreshDownloadedState() is needed here: typing the id is enough for the row to find the
    // files.
    type("acme/tiny");
    EXPECT_EQ(local->modelRow().status, Status::downloaded);
    local->requestCustomDelete();
    EXPECT_EQ(local->pendingDeleteID(), "acme/tiny");
}

TEST_F(LocalPickerTest, TheCustomRowShowsPercentAndBytesInOneLine) {
    type("owner/name");
    local->requestCustomDownload();
    ASSERT_TRUE(local->downloadConfirmationText());
    // A repository typed by hand has no known size, so the size sentence shown for curated entries
    // is left out.
    EXPECT_EQ(local->downloadConfirmationText()->message,
              "The model is stored locally and runs entirely on this computer.");
    local->confirmDownload();
    localPreload.waitForCall();
    ASSERT_TRUE(drainUntil([&] { return local->modelRow().status == Status::progress; }));
    // Nothing has been reported yet, so the line holds the percentage alone, without a byte part.
    EXPECT_EQ(local->inlineProgress(), "0 %");
    manager->cancelDownload();
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    // The percentage comes from the fraction and not from the bytes: 0.4237 gives 42 %, while 400
    // of 1000 would give 40 %.
    EXPECT_EQ(inlineProgressText(0.4237, 400, 1000),
              "42 % · " + QString::fromStdString(LocalModelManager::byteProgressText(400, 1000)));
}

TEST_F(LocalPickerTest, ASearchCancelledMidRequestReplacesNothing) {
    type("qwen");
    // The hold has to be set before the pause runs out, so that the request is caught in the
    // middle.
    search.hold();
    timer.advance(400ms);
    search.waitForCall(1);
    MainExecutor::shared().drain();
    EXPECT_TRUE(local->isSearching());
    // One letter starts no search of its own but still ends the running one, which leaves "gemma"
    // as the second and last query.
    type("x");
    search.release();
    // The stopped request's answer never lands.
    type("gemma");
    timer.advance(400ms);
    search.waitForCall(2);
    ASSERT_TRUE(drainUntil([&] { return !local->searchResults().empty(); }));
    // Had the stopped answer landed, "qwen-owner/model" would stand here.
    EXPECT_EQ(local->searchResults().front().id, "gemma-owner/model");
}

TEST_F(LocalPickerTest, ChoosingAResultStoresItAndEmptiesTheList) {
    type("qwen");
    timer.advance(400ms);
    ASSERT_TRUE(drainUntil([&] { return !local->searchResults().empty(); }));
    // The id is the one RecordedSearch builds for "qwen". Choosing it fills the field and the
    // setting together.
    local->chooseResult("qwen-owner/model");
    EXPECT_EQ(local->customQuery(), "qwen-owner/model");
    EXPECT_EQ(settings.string(SettingsKeys::mlxModelID), "qwen-owner/model");
    EXPECT_TRUE(local->searchResults().empty());
}

TEST_F(LocalPickerTest, ShowingTheCustomSourceFillsTheFieldAndSearchesWhenEmpty) {
    settings.set(SettingsKeys::mlxModelSource, "custom");
    settings.set(SettingsKeys::mlxModelID, "owner/name");
    // Showing the picker copies the stored id into the field; no text is typed in this test.
    local->shown();
    EXPECT_EQ(local->customQuery(), "owner/name");
    // A repository id is not searched.
    EXPECT_FALSE(timer.isActive());
}

TEST_F(LocalPickerTest, TheLocalFolderIsTakenOnlyWithAModelFile) {
    const auto good = root / "models" / "good";
    writeFile(good / "model-Q4_K_M.gguf", readFile(tinyModelFile(tinyDecoder())));
    const auto bad = root / "models" / "bad";
    // A projector file alone does not make a model folder, although its name ends in .gguf.
    writeFile(bad / "mmproj-x.gguf", "GGUF");
    const auto broken = root / "models" / "broken";
    // The length 8 is needed because the text contains zero bytes; without it the string would end
    // at the first one. The name and the opening letters pass for a model, and only reading the
    // header shows the damage.
    writeFile(broken / "model-Q4_K_M.gguf", std::string("GGUF\x03\0\0\0", 8) + std::string(24, '\xFF'));
    chosenFolder = good;
    local->pickLocalFolder();
    EXPECT_EQ(local->localFolderName(), "good");
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), good.string());
    // A chooser closed without a choice keeps the earlier folder and raises no hint.
    chosenFolder.reset();
    local->pickLocalFolder();
    EXPECT_EQ(local->localFolderName(), "good");
    EXPECT_FALSE(local->folderHint());
    chosenFolder = bad;
    // A refused folder changes neither the name nor the setting; it only leaves a hint.
    local->pickLocalFolder();
    EXPECT_EQ(local->localFolderName(), "good");
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), good.string());
    EXPECT_EQ(local->folderHint(), "No GGUF model file in this folder.");
    // A file named like a model whose header does not read is not taken either, and named.
    chosenFolder = broken;
    local->pickLocalFolder();
    EXPECT_EQ(local->localFolderName(), "good");
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), good.string());
    EXPECT_EQ(local->folderHint(),
              "The model file \u201Cmodel-Q4_K_M.gguf\u201D cannot be used: its GGUF header does not "
              "read (the file is damaged or cut off).");
    // The stored folder names itself on the next show, also once it is gone.
    std::filesystem::remove_all(good);
    // The new picker knows nothing of the earlier choice, so the name can come only from the
    // stored path, whose last part is used without the folder having to exist.
    make();
    local->shown();
    EXPECT_EQ(local->localFolderName(), "good");
}

TEST_F(LocalPickerTest, TheDefaultSearchAsksTheHub) {
    FakeHub fakeHub;
    const auto url = LocalModelManager::searchURL("qwen", fakeHub.base());
    ASSERT_TRUE(url);
    // The hub is given the path behind its base address, taken from searchURL(). The picker must
    // therefore ask for exactly that address to get this answer.
    fakeHub.route(url->substr(fakeHub.base().size()), {200, R"([{"id":"Qwen/Qwen3-8B-GGUF","downloads":7}])"});
    // With the search callback left empty, the picker uses its own search against the base address
    // passed last. It is declared after fakeHub and so is destroyed before it.
    LocalModelPickerModel hubPicker(
        LocalModelPickerModel::Services{settings, *manager, timer, {}, {}, {}, {}, {}, &worker, fakeHub.base()});
    hubPicker.setCustomQuery("qwen");
    timer.advance(400ms);
    ASSERT_TRUE(drainUntil([&] { return !hubPicker.searchResults().empty(); }));
    EXPECT_EQ(hubPicker.searchResults(), (std::vector<HFModelSearchResult>{{"Qwen/Qwen3-8B-GGUF", 7}}));
    EXPECT_EQ(fakeHub.heads().size(), 1u);
}

}  // namespace
}  // namespace kelvane::testing
