/*
 * Drives the embedding model picker through its public calls and checks what its rows, custom
 * entry, confirmations and stored settings then show. A request first fills a pending
 * confirmation, and dismissing or confirming empties it again. Downloads run into a scripted
 * preload that blocks on another thread, so a test starts one, may report progress and drain the
 * main executor until the picker has it, and then ends it by success, failure or cancel. Every
 * test that starts a download also ends it, because the preload returns only when released or
 * stopped. Files, settings, deletions, invalidations and opened links are observed through the
 * shared fixture.
 */
#include "tests/Kelvane/localmodels/ui/PickerFixture.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include <cstdlib>
#include <stdexcept>

namespace kelvane::testing {
namespace {

using Status = EmbeddingModelPickerModel::Status;
const std::string e5Repo = "ggml-org/multilingual-e5-small-Q8_0-GGUF";
const std::string bgeRepo = "ggml-org/bge-m3-Q8_0-GGUF";
const QString activeHelp = QString::fromUtf8("The active model cannot be deleted – select another one first.");

class EmbeddingPickerTest : public PickerFixture {};

// A model can be chosen without being active: the setting already names multilingualE5Small, yet
// no row is marked because nothing is on disk.
TEST_F(EmbeddingPickerTest, FreshInstallShowsTheCuratedListWithNoActiveRow) {
    EXPECT_EQ(picker->source(), "curated");
    EXPECT_FALSE(picker->showsCustom());
    EXPECT_EQ(picker->embeddingModel(), "multilingualE5Small");
    const auto rows = picker->rows();
    // ASSERT rather than EXPECT, since rows[0] is read further down and must exist.
    ASSERT_EQ(rows.size(), KBEmbeddingModel::allCases().size());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.model.rawValue);
        EXPECT_FALSE(r.active);
        EXPECT_EQ(r.status, Status::download);
        EXPECT_TRUE(r.downloadEnabled);
        EXPECT_EQ(r.selectHelp, "Download this model to use it");
    }
    EXPECT_EQ(rows[0].size, "471 MB");
    // An unknown stored source shows the list too.
    settings.set(SettingsKeys::kbEmbeddingSource, "elsewhere");
    EXPECT_FALSE(picker->showsCustom());
}

TEST_F(EmbeddingPickerTest, ConfirmationsNameTheRepositoryAndOnlyCatalogueModelsTheirSize) {
    // Selecting a row whose model is not on disk asks for a download instead of changing the
    // choice.
    picker->selectRow("multilingualE5Small");
    ASSERT_TRUE(picker->pendingDownload());
    auto text = picker->downloadConfirmationText();
    EXPECT_EQ(text->title.toStdString(), "Download model \"" + e5Repo + "\" from Hugging Face now?");
    EXPECT_EQ(text->message, "Download size: 471 MB. The model is stored locally and runs entirely on this computer.");
    picker->dismissDownload();
    EXPECT_FALSE(picker->pendingDownload());
    // Neither asking nor dismissing reaches the preload; a download starts only after the
    // confirmation is accepted.
    EXPECT_TRUE(preload.ids().empty());

    picker->setCustomRepo("acme/embed");
    picker->requestCustomDownload();
    text = picker->downloadConfirmationText();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->title, "Download model \"acme/embed\" from Hugging Face now?");
    // A typed repository has no catalogue entry to take a size from, so the message leaves out the
    // size sentence instead of showing an empty or zero one.
    EXPECT_EQ(text->message, "The model is stored locally and runs entirely on this computer.");
    startDownload();
    EXPECT_EQ(preload.ids(), std::vector<std::string>{"acme/embed"});
    EXPECT_FALSE(picker->pendingDownload());
    endDownload([&] { preload.succeed(); });
    // With nothing pending a confirmation only clears.
    picker->confirmDownload();
    picker->confirmDelete();
    EXPECT_EQ(preload.ids().size(), 1u);
    EXPECT_TRUE(deleted.empty());
}

// Covers both layers of the lock: the flags the rows show, and the request calls themselves, which
// must refuse even when called directly.
TEST_F(EmbeddingPickerTest, WhileADownloadRunsEveryDownloadAndDeleteIsDisabled) {
    onDisk(bgeRepo, "bge-m3-q8_0.gguf");
    picker->requestDownload("multilingualE5Small");
    startDownload();
    // Until the first report the row keeps its Download button, disabled.
    EXPECT_EQ(row("multilingualE5Small").status, Status::download);
    EXPECT_FALSE(row("multilingualE5Small").downloadEnabled);
    // 996 of 1000 million bytes is 99.6 percent. The text must read 99, so the percentage is cut
    // down, not rounded; rounding would show 100 while bytes are still missing.
    preload.report(996'000'000, 1'000'000'000);
    // The report arrives through the main executor, so the picker shows it only after a drain.
    // Waiting for the value itself avoids depending on how many drains that takes.
    ASSERT_TRUE(drainUntil([&] { return picker->progress() >= 0.996; }));
    EXPECT_EQ(row("multilingualE5Small").status, Status::progress);
    EXPECT_EQ(picker->percent(), "99 %");
    EXPECT_TRUE(picker->byteLine());
    for (const auto& r : picker->rows()) {
        SCOPED_TRACE(r.model.rawValue);
        EXPECT_FALSE(r.downloadEnabled);
        EXPECT_FALSE(r.deleteEnabled);
    }
    // Outside a download this call would open a confirmation, as the model is not on disk. Here it
    // must open none.
    picker->selectRow("qwen3Embedding4B");
    picker->requestDownload("qwen3Embedding4B");
    picker->requestDelete("bgeM3");
    EXPECT_FALSE(picker->pendingDownload());
    EXPECT_FALSE(picker->pendingDelete());
    // A downloaded model can still be chosen.
    picker->selectRow("bgeM3");
    EXPECT_EQ(picker->embeddingModel(), "bgeM3");
    // Cancelling requests the stop, which makes the scripted preload throw CancellationError. That
    // is the user's own choice and not a failure, so the error text stays empty.
    endDownload([&] { picker->cancelTask(); });
    EXPECT_FALSE(picker->error());
    // Still one call in all: the requests refused above did not queue a second download for later.
    EXPECT_EQ(preload.ids().size(), 1u);
}

TEST_F(EmbeddingPickerTest, TheActiveModelCannotBeDeleted) {
    onDisk(bgeRepo, "bge-m3-q8_0.gguf");
    onDisk("Qwen/Qwen3-Embedding-0.6B-GGUF", "qwen-Q8_0.gguf");
    settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
    const auto active = row("bgeM3");
    EXPECT_TRUE(active.active);
    EXPECT_EQ(active.status, Status::downloaded);
    EXPECT_FALSE(active.deleteEnabled);
    EXPECT_EQ(active.deleteHelp, activeHelp);
    // The counterpart: also on disk but not chosen, so its delete button works and its help texts
    // are the ordinary ones.
    const auto other = row("qwen3Embedding0.6B");
    EXPECT_FALSE(other.active);
    EXPECT_TRUE(other.deleteEnabled);
    EXPECT_EQ(other.deleteHelp, "Remove downloaded model from disk");
    EXPECT_EQ(other.selectHelp, "Select this model");
    // The request is refused as well as the button disabled, so a caller that ignores
    // deleteEnabled still gets no confirmation.
    picker->requestDelete("bgeM3");
    EXPECT_FALSE(picker->pendingDelete());
}

TEST_F(EmbeddingPickerTest, DeleteConfirmationWarnsAboutTheSharedFolder) {
    onDisk(bgeRepo, "bge-m3-q8_0.gguf");
    // Both rounds end in a dismissal, so `deleted` must still be empty after the loop; only the
    // confirmed request that follows it may remove anything.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        sharedFolder = shared;
        picker->requestDelete("bgeM3");
        const auto text = picker->deleteConfirmationText();
        ASSERT_TRUE(text);
        EXPECT_EQ(text->title.toStdString(), "Delete downloaded model \"" + bgeRepo + "\" from disk?");
        EXPECT_EQ(text->message.toStdString(),
                  shared ? "It can be downloaded again at any time. The model folder is shared with other oskadel "
                           "apps on this computer – they lose the model too."
                         : "It can be downloaded again at any time.");
        EXPECT_TRUE(text->destructive);
        picker->dismissDelete();
    }
    EXPECT_TRUE(deleted.empty());
    picker->requestDelete("bgeM3");
    picker->confirmDelete();
    EXPECT_EQ(deleted, std::vector<std::string>{bgeRepo});
}

// Indexing blocks changes of source and model, and new downloads or deletions, but a download
// already under way keeps its progress row and can still be cancelled.
TEST_F(EmbeddingPickerTest, IndexingLocksTheChoiceButNotTheRunningDownload) {
    onDisk(bgeRepo, "bge-m3-q8_0.gguf");
    picker->requestDownload("multilingualE5Small");
    startDownload();
    preload.report(420'000'000, 1'000'000'000);
    ASSERT_TRUE(drainUntil([&] { return picker->progress().has_value(); }));
    int changes = 0;
    // Connected after the progress has arrived, so the count starts from a settled state. There is
    // no drain between setIndexing and the check: the signal must come at once.
    QObject::connect(picker.get(), &EmbeddingModelPickerModel::changed, [&] { ++changes; });
    indexing.setIndexing(true);
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(picker->sourceEnabled());
    for (const auto& r : picker->rows()) {
        SCOPED_TRACE(r.model.rawValue);
        EXPECT_FALSE(r.selectEnabled);
        EXPECT_FALSE(r.downloadEnabled);
        EXPECT_FALSE(r.deleteEnabled);
    }
    EXPECT_EQ(row("multilingualE5Small").status, Status::progress);
    picker->setSource("custom");
    // bgeM3 is on disk and could normally be chosen even during a download, so it is the indexing
    // that holds this choice back.
    picker->selectRow("bgeM3");
    EXPECT_EQ(picker->source(), "curated");
    EXPECT_EQ(picker->embeddingModel(), "multilingualE5Small");
    endDownload([&] { picker->cancelTask(); });
}

TEST_F(EmbeddingPickerTest, ARefusedDownloadsTextStaysUntilTheNextOneStarts) {
    picker->requestDownload("multilingualE5Small");
    startDownload();
    endDownload([&] { preload.fail(std::make_exception_ptr(std::runtime_error("no such repository"))); });
    ASSERT_TRUE(picker->error());
    EXPECT_TRUE(picker->error()->startsWith("Download failed: "));
    // Switching the list there and back must not wipe the message, or the user could lose the
    // reason for the failure by looking at the other list.
    picker->setSource("custom");
    picker->setSource("curated");
    EXPECT_TRUE(picker->error());
    picker->requestDownload("bgeM3");
    // The preload counts its calls over the whole test, so the second download is call 2. Waiting
    // for 1 would be met by the failed download before this one has begun.
    startDownload(2);
    EXPECT_FALSE(picker->error());
    endDownload([&] { picker->cancelTask(); });
}

// The source only decides which list is shown; the model in use is stored under a key of its own
// and survives the round trip.
TEST_F(EmbeddingPickerTest, SwitchingTheSourceKeepsTheModelInUse) {
    settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
    picker->setSource("custom");
    EXPECT_TRUE(picker->showsCustom());
    picker->setSource("curated");
    EXPECT_EQ(picker->embeddingModel(), "bgeM3");
    EXPECT_EQ(settings.string(SettingsKeys::kbEmbeddingSource), "curated");
}

TEST_F(EmbeddingPickerTest, CustomTextIsARepositoryAFolderOrRefused) {
    using Kind = EmbeddingModelPickerModel::CustomKind;
    const QString repoHint = "Enter a repository as owner/name, or the path of a folder that holds a GGUF file.";
    struct Case {
        const char* text;
        Kind kind;
        bool downloadEnabled;
        bool hint;
    };
    // The form of the text decides the kind. One slash between two names makes a repository, with
    // outer blanks ignored; a second slash or a `..` part makes it invalid. A leading slash means
    // a folder even if none exists there, and that case gets a hint of its own. Empty text is not
    // a mistake, so it has no hint.
    const Case cases[] = {
        {"", Kind::empty, false, false},
        {"abc", Kind::invalid, false, true},
        {"a/b/c", Kind::invalid, false, true},
        {"../x", Kind::invalid, false, true},
        {"a/..", Kind::invalid, false, true},
        {" owner/name ", Kind::repository, true, false},
        {"/no/such/folder", Kind::folder, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        picker->setCustomRepo(c.text);
        const auto s = picker->customState();
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.downloadEnabled, c.downloadEnabled);
        EXPECT_EQ(s.hint.has_value(), c.hint);
        if (c.kind == Kind::invalid) {
            EXPECT_EQ(s.hint, repoHint);
        }
        // Asked in every case, including those with a disabled button, so the request has to apply
        // the same rule as the flag. The dismissal keeps one case's confirmation out of the next.
        picker->requestCustomDownload();
        EXPECT_EQ(picker->pendingDownload().has_value(), c.downloadEnabled);
        picker->dismissDownload();
    }
}

TEST_F(EmbeddingPickerTest, ACustomRepositoryOnDiskIsTakenIntoUse) {
    onDisk("acme/embed", "embed-Q4_K_M.gguf");
    picker->setSource("custom");
    picker->setCustomRepo("acme/embed");
    auto s = picker->customState();
    EXPECT_EQ(s.status, Status::downloaded);
    EXPECT_EQ(s.useText, "Use this model");
    EXPECT_TRUE(s.useEnabled);
    EXPECT_TRUE(s.deleteEnabled);
    // Being on disk is not enough to become active: the choice changes only with this call, after
    // which the same entry turns to "Active" and loses its delete button.
    picker->useCustomModel();
    EXPECT_EQ(picker->embeddingModel(), "custom");
    s = picker->customState();
    EXPECT_EQ(s.useText, "Active");
    EXPECT_FALSE(s.useEnabled);
    EXPECT_FALSE(s.deleteEnabled);
    // No curated row is marked while the custom model is in use.
    for (const auto& r : picker->rows()) EXPECT_FALSE(r.active);
}

TEST_F(EmbeddingPickerTest, RepositoryEditsInvalidateOnlyWithCustomInUsePromptEditsAlways) {
    struct Step {
        const char* inUse;
        bool repoEdit;
        int invalidations;
    };
    // The counts are running totals, not counts per step: 0, then 1 for the prompt edit with bgeM3
    // in use, then 2 and 3 with the custom model. The third step also switches the model setting,
    // and its total rises by just one, for the repository edit.
    const Step steps[] = {
        {"bgeM3", true, 0},
        {"bgeM3", false, 1},
        {"custom", true, 2},
        {"custom", false, 3},
    };
    int edit = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.inUse) + (step.repoEdit ? " repository" : " prompt"));
        settings.set(SettingsKeys::kbEmbeddingModel, step.inUse);
        // The number makes each text differ from the one stored before: model1 and model3 for the
        // repository, "e5" and then "instruct" for the prompt. A repeated text would count as no
        // edit.
        ++edit;
        if (step.repoEdit)
            picker->setCustomRepo(QStringLiteral("acme/model%1").arg(edit));
        else
            picker->setCustomPrompt(edit == 2 ? "e5" : "instruct");
        // Lets the worker finish what the edit queued, so that the count is neither read too early
        // nor spills into the next step.
        worker.sync();
        EXPECT_EQ(invalidations.load(), step.invalidations);
    }
    // An unchanged text changes nothing.
    picker->setCustomRepo(picker->customRepo());
    worker.sync();
    EXPECT_EQ(invalidations.load(), 3);
}

TEST_F(EmbeddingPickerTest, TypingClearsTheDownloadError) {
    picker->setCustomRepo("acme/missing");
    picker->requestCustomDownload();
    startDownload();
    endDownload([&] { preload.fail(std::make_exception_ptr(std::runtime_error("404"))); });
    ASSERT_TRUE(picker->error());
    // Unlike a switch of source, an edit makes the message obsolete, as it spoke of the text that
    // was there before.
    picker->setCustomRepo("acme/missing2");
    EXPECT_FALSE(picker->error());
}

TEST_F(EmbeddingPickerTest, EditingDuringThatRepositorysDownloadShowsADisabledDownload) {
    picker->setCustomRepo("acme/embed");
    picker->requestCustomDownload();
    startDownload();
    preload.report(420'000'000, 1'000'000'000);
    ASSERT_TRUE(drainUntil([&] { return picker->progress().has_value(); }));
    EXPECT_EQ(picker->customState().status, Status::progress);
    // The edit does not stop the download of acme/embed; it only parts the entry from it. The new
    // text therefore shows no progress, and its button is disabled because another download is
    // running.
    picker->setCustomRepo("acme/embed2");
    const auto s = picker->customState();
    EXPECT_FALSE(s.downloading);
    EXPECT_EQ(s.status, Status::download);
    EXPECT_FALSE(s.downloadEnabled);
    endDownload([&] { picker->cancelTask(); });
}

TEST_F(EmbeddingPickerTest, IndexingWithTheCustomModelInUseMakesTheEntryReadOnly) {
    picker->setCustomRepo("acme/embed");
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    indexing.setIndexing(true);
    EXPECT_TRUE(picker->customState().readOnly);
    // Read-only holds in the setters too: both edits are dropped, and the prompt keeps the "none"
    // it had before any edit.
    picker->setCustomRepo("acme/other");
    picker->setCustomPrompt("e5");
    EXPECT_EQ(picker->customRepo(), "acme/embed");
    EXPECT_EQ(picker->customPrompt(), "none");
    // With a curated model in use the entry stays editable during indexing.
    settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
    EXPECT_FALSE(picker->customState().readOnly);
    picker->setCustomRepo("acme/other");
    EXPECT_EQ(picker->customRepo(), "acme/other");
    // Editable does not mean downloadable: indexing still blocks new downloads, whichever model is
    // in use.
    EXPECT_FALSE(picker->customState().downloadEnabled);
}

TEST_F(EmbeddingPickerTest, AFolderWithAModelFileIsUsedWithoutDownloading) {
    const auto folder = root / "models" / "e5";
    // The bytes of a real, tiny model are needed because the header is read; a file with the right
    // name alone would be refused.
    writeFile(folder / "e5-q8_0.gguf", readFile(tinyModelFile(tinyEncoder())));
    picker->setCustomRepo(QString::fromStdString(folder.string()));
    const auto s = picker->customState();
    EXPECT_EQ(s.kind, EmbeddingModelPickerModel::CustomKind::folder);
    EXPECT_TRUE(s.folderFound);
    EXPECT_EQ(s.status, Status::downloaded);
    EXPECT_FALSE(s.deleteShown);
    EXPECT_FALSE(s.hint);
    EXPECT_TRUE(s.useEnabled);
    // Refused since the model is already there; a folder is used in place and has nothing to
    // fetch.
    picker->requestCustomDownload();
    EXPECT_FALSE(picker->pendingDownload());
    // Neither the manager downloads nor deletes the user's folder.
    downloads->download(s.model);
    EXPECT_FALSE(downloads->downloadingKey());
    downloads->deleteModel(s.model);
    EXPECT_TRUE(deleted.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "e5-q8_0.gguf"));
    picker->useCustomModel();
    EXPECT_EQ(picker->embeddingModel(), "custom");
}

// A file named like a model is checked when the folder is entered: one whose GGUF header does
// not read is named with the reason, never shown as found, and cannot be taken into use.
TEST_F(EmbeddingPickerTest, AModelFileWhoseHeaderDoesNotReadIsNamedWithTheReason) {
    const std::string model = readFile(tinyModelFile(tinyEncoder()));
    // The explicit length 8 keeps the zero bytes, at which a plain C string would end. The version
    // is the four little-endian bytes after the magic: in "GGUF and then" these are " and",
    // 0x646E6120, which is 1684955424. The 0xFF bytes fall on the counts that follow a valid
    // version. The half model still has a readable header, but less data than that header calls
    // for.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"", "it is too short to be a GGUF file"},
        {"GGUF", "it is too short to be a GGUF file"},
        {"PK\x03\x04 a zip archive, renamed", "it is not a GGUF file"},
        {std::string("GGUF\x09\0\0\0", 8) + std::string(64, '\0'), "its GGUF version 9 is not one this program reads"},
        {"GGUF and then nothing a model holds", "its GGUF version 1684955424 is not one this program reads"},
        {std::string("GGUF\x03\0\0\0", 8) + std::string(24, '\xFF'),
         "its GGUF header does not read (the file is damaged or cut off)"},
        {model.substr(0, model.size() / 2), "it is cut off: its header names "},
    };
    int n = 0;
    for (const auto& [bytes, reason] : files) {
        SCOPED_TRACE(reason);
        // A fresh folder per case changes the entered text each time, so every file is examined
        // anew.
        const auto folder = root / "models" / ("broken-" + std::to_string(++n));
        writeFile(folder / "e5-q8_0.gguf", bytes);
        picker->setCustomRepo(QString::fromStdString(folder.string()));
        const auto s = picker->customState();
        EXPECT_EQ(s.kind, EmbeddingModelPickerModel::CustomKind::folder);
        EXPECT_FALSE(s.folderFound);
        EXPECT_FALSE(s.useEnabled);
        ASSERT_TRUE(s.hint);
        // Compared by its start, because the message for the cut-off model goes on after "its
        // header names ".
        EXPECT_TRUE(s.hint->startsWith(
            QString::fromStdString("The model file \u201Ce5-q8_0.gguf\u201D cannot be used: " + reason)))
            << s.hint->toStdString();
        picker->useCustomModel();
        EXPECT_NE(picker->embeddingModel(), "custom");
    }
    // The same file made whole is found.
    const auto folder = root / "models" / "broken-1";
    // The loop ended on broken-7, so entering broken-1 again is a real change of text and has the
    // mended file checked.
    writeFile(folder / "e5-q8_0.gguf", model);
    picker->setCustomRepo(QString::fromStdString(folder.string()));
    EXPECT_TRUE(picker->customState().folderFound);
    EXPECT_FALSE(picker->customState().hint);
}

TEST_F(EmbeddingPickerTest, AFolderWithoutAModelFileShowsTheHint) {
    const auto projectorOnly = root / "models" / "projector";
    // Four bytes would earn the "too short" message if this file were taken for a model. The plain
    // hint shows that it is passed over by its name, just as if the folder were missing.
    writeFile(projectorOnly / "mmproj-x.gguf", "GGUF");
    for (const auto& folder : {projectorOnly, root / "models" / "missing"}) {
        SCOPED_TRACE(folder.string());
        picker->setCustomRepo(QString::fromStdString(folder.string()));
        const auto s = picker->customState();
        EXPECT_EQ(s.hint, "No GGUF model file in this folder.");
        EXPECT_FALSE(s.downloaded);
        EXPECT_FALSE(s.downloadEnabled);
        EXPECT_FALSE(s.useEnabled);
    }
}

TEST_F(EmbeddingPickerTest, AHomeRelativeFolderIsExpanded) {
    const char* home = std::getenv("HOME");
    // Stops here if HOME is unset, since building a path from a null pointer is undefined.
    ASSERT_TRUE(home);
    picker->setCustomRepo("~/m");
    const auto model = picker->customState().model;
    EXPECT_EQ(model.repoId, (std::filesystem::path(home) / "m").string());
    EXPECT_EQ(model.localFolder(), std::filesystem::path(home) / "m");
    // The setting keeps the text as typed; the home folder is filled in only when the model is
    // derived from it.
    EXPECT_EQ(settings.string(SettingsKeys::kbEmbeddingCustomRepo), "~/m");
}

TEST_F(EmbeddingPickerTest, TheRepositoryInUseCannotBeDeletedThroughTheOtherList) {
    onDisk(bgeRepo, "bge-m3-q8_0.gguf");
    onDisk(bgeRepo, "bge-m3-Q4_K_M.gguf");
    // The custom entry and the curated bgeM3 row now name the same repository. Deletions go by
    // repository, so deleting through either list would take away the files the other is using.
    picker->setCustomRepo(QString::fromStdString(bgeRepo));
    settings.set(SettingsKeys::kbEmbeddingModel, "bgeM3");
    auto s = picker->customState();
    ASSERT_TRUE(s.deleteShown);
    EXPECT_FALSE(s.deleteEnabled);
    EXPECT_EQ(s.deleteHelp, activeHelp);
    picker->requestCustomDelete();
    EXPECT_FALSE(picker->pendingDelete());

    // The same check the other way round: the curated row is no longer active, yet its delete
    // button stays locked because the custom entry uses its files.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    const auto bge = row("bgeM3");
    EXPECT_FALSE(bge.active);
    EXPECT_FALSE(bge.deleteEnabled);
    EXPECT_EQ(bge.deleteHelp, activeHelp);
    picker->requestDelete("bgeM3");
    EXPECT_FALSE(picker->pendingDelete());
}

TEST_F(EmbeddingPickerTest, TheHubLinkOpensOnlyRepositoryPages) {
    picker->openHubPage("bgeM3");
    picker->setCustomRepo("a/b/c");
    picker->openHubPage("custom");
    picker->setCustomRepo("/some/folder");
    picker->openHubPage("custom");
    picker->setCustomRepo("acme/embed");
    picker->openHubPage("custom");
    // Links are opened by way of the worker, so it must catch up before the list is read. Of the
    // four calls two leave a page, in call order; the malformed name and the folder leave none.
    worker.sync();
    std::lock_guard lock(openedMutex);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://huggingface.co/" + bgeRepo, "https://huggingface.co/acme/embed"}));
}

}  // namespace
}  // namespace kelvane::testing
