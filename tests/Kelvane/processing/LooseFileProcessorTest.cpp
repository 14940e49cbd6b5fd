/*
 * Drives LooseFileProcessor with real files and a scripted chat server, from expanding a selection
 * through the batch to the renamed, tagged and announced documents. enqueue hands files to a
 * worker whose results come back on the main executor, so tests drain that executor until the
 * worker is gone and then read the counters, the log and the inbox. The default reply gives the
 * type Invoice without date or details, which is why most files end as Invoice with their own
 * extension. Hooks on the move and on the searchable copy let tests stop, delay or fail a file at
 * a known point. A batch is reported when it finishes, not when it is stopped.
 */
#include "Kelvane/processing/LooseFileProcessor.h"

#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/TagRulesStore.h"
#include "platform/fs/FileTags.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/Kelvane/processing/ProcessingFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/UnwrittenPipe.h"

#include <sys/stat.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <future>
#include <thread>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using std::string;
using testing::FixturePage;
using testing::FixtureText;
using testing::readFile;
using testing::writeFile;

// A page with a real text layer, which can be read without recognition.
FixturePage textPage(const string& text) {
    return FixturePage{300, 120, 0, {FixtureText{text}}};
}
// A page whose words exist as pixels alone: it has no text items, so reading it takes recognition.
FixturePage scannedPage(const string& text) {
    FixturePage page{300, 120, 0, {}};
    page.image = testing::renderedText({FixtureText{text}});
    return page;
}

class LooseFileProcessorTest : public testing::ProcessingFixture {
protected:
    void SetUp() override {
        ProcessingFixture::SetUp();
        inbox = folder / "inbox";
        fs::create_directories(inbox);
        server.setReply(answer(R"({"date":null,"type":"Invoice","details":null})"));
        processor = makeProcessor();
        processor->documentProcessed.connect([this](const DocumentProcessed& d) { announced.push_back(d); });
        // Counts the signals, which runBatch uses to notice that its files have been taken.
        processor->changed.connect([this] { ++changes; });
    }
    void TearDown() override {
        // Nothing of the processor may still be running when the folder goes.
        drainUntil([this] { return !processor->hasWorker(); });
        processor.reset();
        ProcessingFixture::TearDown();
    }
    // Goes through a string built from both iterators, so the zero bytes of a PDF survive.
    void writePdf(const fs::path& file, const std::vector<FixturePage>& pages) {
        const auto bytes = testing::makePdf(pages);
        writeFile(file, string(bytes.begin(), bytes.end()));
    }
    //! Enqueues and waits until the files are queued and the batch has ended (finished or
    //! stopped).
    void runBatch(const std::vector<fs::path>& urls) {
        // Right after enqueue there may be no worker yet, and waiting for its absence alone would
        // end at once. A change since this count shows that the files were taken.
        const int before = changes;
        processor->enqueue(urls);
        // A failed ASSERT in a helper leaves the helper, not the test that called it.
        ASSERT_TRUE(drainUntil([&] { return changes > before && !processor->hasWorker(); }));
    }
    // Sorted, because a directory is listed in no particular order. Subfolders appear by their
    // name and are not entered.
    std::vector<string> folderNames(const fs::path& where) {
        std::vector<string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void saveRules(std::vector<TagRule> rules) { TagRulesStore(settings).save(rules); }

    fs::path inbox;
    std::shared_ptr<LooseFileProcessor> processor;
    // In the order of the announcements, so tests can match the entries with the files they
    // enqueued.
    std::vector<DocumentProcessed> announced;
    int changes = 0;
};

TEST_F(LooseFileProcessorTest, ExpandsSelectionsAndLogsFoldersOnlyWhenTheyAddFiles) {
    // Four of the files below count for the second selection: single.txt, b.pdf, c.md and d.png.
    // The hidden file, the sound file and the table are passed over.
    writeFile(inbox / "one" / "a.txt", "alpha");
    writeFile(inbox / "three" / "b.pdf", "");
    writeFile(inbox / "three" / "sub" / "c.md", "");
    writeFile(inbox / "three" / "d.png", "");
    writeFile(inbox / "three" / ".hidden.txt", "");
    writeFile(inbox / "three" / "song.mp3", "");
    writeFile(inbox / "three" / "data.csv", "");
    writeFile(inbox / "single.txt", "");
    // Points back at the folder that holds it, so a search that followed it would go round in
    // circles.
    fs::create_directory_symlink(inbox / "three", inbox / "three" / "sub" / "loop");
    fs::create_directory_symlink(inbox / "one", inbox / "link-to-one");

    const string folderLine4 = "Folder detected – 4 supported files found recursively.";
    const auto four = LooseFileProcessor::expandToSupportedFiles({inbox / "single.txt", inbox / "three"});
    EXPECT_EQ(four.size(), 4u);
    // The order of the selection is kept, and the single file was selected first.
    EXPECT_EQ(four.front(), inbox / "single.txt");
    // A link to a folder, selected itself, is searched; a missing item is left out.
    EXPECT_EQ(LooseFileProcessor::expandToSupportedFiles({inbox / "link-to-one", inbox / "gone.pdf"}),
              std::vector<fs::path>{inbox / "link-to-one" / "a.txt"});
    // The same file twice is queued twice.
    EXPECT_EQ(LooseFileProcessor::expandToSupportedFiles({inbox / "single.txt", inbox / "single.txt"}).size(), 2u);

    // One folder with one file in it: the selection does not grow, and no folder line is logged.
    processor->enqueue({inbox / "one"});
    ASSERT_TRUE(drainUntil([&] { return processor->totalCount() == 1 && !processor->hasWorker(); }));
    for (const auto& line : logLines()) EXPECT_EQ(line.rfind("Folder detected", 0), string::npos) << line;

    // Nothing of this selection is supported, so it leaves one log line and no files to count.
    processor->enqueue({inbox / "nothing-here.mp3"});
    processor->enqueue({inbox / "single.txt", inbox / "three"});
    // The earlier batch of one has ended, so the count starts again: 4, not 5. The folder line
    // names the same number, which includes the file selected by itself.
    ASSERT_TRUE(drainUntil([&] { return processor->totalCount() == 4 && !processor->hasWorker(); }));
    EXPECT_EQ(countLogged(folderLine4), 1);
    EXPECT_EQ(countLogged("No supported files (PDF/images) found in the selection."), 1);
    EXPECT_EQ(processor->totalCount(), 4);
}

TEST_F(LooseFileProcessorTest, StopAfterTheFileInWorkAndResumeTheSameBatch) {
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i) {
        files.push_back(inbox / ("file" + std::to_string(i) + ".txt"));
        writeFile(files.back(), "Text of file " + std::to_string(i));
    }
    // The third file's move is where the user presses stop.
    int moves = 0;
    // Runs within the work on a file, before its move, so the stop arrives while that file is not
    // yet finished.
    beforeMove = [&](const fs::path&) {
        if (++moves == 3) processor->stop();
    };
    runBatch(files);
    // The file during which the stop came is still completed; the two after it wait in the stopped
    // queue in their old order.
    EXPECT_EQ(processor->completedCount(), 3);
    EXPECT_EQ(processor->activeCount(), 0);
    EXPECT_EQ(processor->stoppedQueue(), (std::vector<fs::path>{files[3], files[4]}));
    EXPECT_TRUE(processor->wasStopped());
    EXPECT_EQ(countLogged("Processing stopped by user – 2 files still open. \"Resume\" continues."), 1);
    // A stopped batch is not reported as finished.
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(announced.size(), 3u);

    processor->resume();
    // Read without draining, so resume must put the files back to work before it returns.
    EXPECT_EQ(processor->activeCount(), 2);
    EXPECT_FALSE(processor->wasStopped());
    ASSERT_TRUE(drainUntil([&] { return !processor->hasWorker(); }));
    EXPECT_EQ(countLogged("Resuming – 2 files left."), 1);
    EXPECT_EQ(processor->completedCount(), 5);
    EXPECT_EQ(processor->totalCount(), 5);
    // One report for the whole batch, with the three files from before the stop and the two after
    // it.
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{5, 0}}));
    EXPECT_GT(changes, 0);

    // Resuming with nothing stopped does nothing.
    processor->resume();
    // The queue was used up by the first resume, so no worker starts and the line is not logged
    // again.
    EXPECT_FALSE(processor->hasWorker());
    EXPECT_EQ(countLogged("Resuming – 2 files left."), 1);
}

TEST_F(LooseFileProcessorTest, TheTrayActivityFollowsTheFilesInWork) {
    ProcessorActivity activity(processor);
    std::vector<int> seen;
    // Records the count at each signal, so the peak and the end can be checked after the batch.
    activity.changed.connect([&] { seen.push_back(activity.activeCount()); });
    writeFile(inbox / "a.txt", "first");
    writeFile(inbox / "b.txt", "second");
    runBatch({inbox / "a.txt", inbox / "b.txt"});
    ASSERT_FALSE(seen.empty());
    // A waiting file counts as well as the one being worked on, so both files show at once.
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 2);
    EXPECT_EQ(seen.back(), 0);
    // With the batch over, the activity has let go of the processor's progress by itself.
    EXPECT_FALSE(activity.isWatching());
}

TEST_F(LooseFileProcessorTest, StopReachesTheModelCallOfTheFileInWork) {
    writeFile(inbox / "a.txt", "first");
    writeFile(inbox / "b.txt", "second");
    // A reply that would take twenty seconds to arrive.
    auto slow = answer(R"({"type":"Invoice"})");
    // One piece for each character, so the reply trickles in and the call is still open when the
    // stop comes.
    for (char c : slow.body) slow.pieces.push_back(string(1, c));
    // Has to be computed before the body is cleared, or it would divide by zero. A body of 200
    // bytes would pause 100 ms before each piece.
    slow.pauseBeforeEachPiece = std::chrono::milliseconds(20000 / static_cast<int>(slow.body.size()));
    slow.body.clear();
    server.setReply(slow);
    processor->enqueue({inbox / "a.txt", inbox / "b.txt"});
    // Waits for the request to arrive, so that the stop meets a call in progress and not a file
    // that has yet to ask.
    ASSERT_TRUE(drainUntil([&] { return server.requests().size() == 1; }));
    processor->stop();
    ASSERT_TRUE(drainUntil([&] { return processor->wasStopped() && !processor->hasWorker(); }));
    // The call ended early, so the file failed instead of being named.
    EXPECT_EQ(processor->completedCount(), 1);
    EXPECT_EQ(processor->lastBatchFailed(), 1);
    // The file that was cut off does not go back into the queue; resuming would go on with b.txt.
    EXPECT_EQ(processor->stoppedQueue(), std::vector<fs::path>{inbox / "b.txt"});
    EXPECT_TRUE(fs::exists(inbox / "a.txt"));
}

TEST_F(LooseFileProcessorTest, StopDuringTheLastFileAndANewBatchAfterAStop) {
    writeFile(inbox / "a.txt", "first");
    writeFile(inbox / "b.txt", "second");
    // Stops during the one file of the batch, when nothing is left to wait in the queue.
    beforeMove = [&](const fs::path&) { processor->stop(); };
    runBatch({inbox / "a.txt"});
    // With no file open the line gives no number and does not offer to resume.
    EXPECT_EQ(countLogged("Processing stopped by user."), 1);
    EXPECT_TRUE(processor->stoppedQueue().empty());
    // The batch counts as stopped although its last file was finished, and so it is not reported
    // either.
    EXPECT_TRUE(processor->wasStopped());
    EXPECT_TRUE(batches.empty());
    processor->resume();
    EXPECT_FALSE(processor->hasWorker());

    // Taken away, or the next batch would be stopped in the same way.
    beforeMove = {};
    runBatch({inbox / "b.txt"});
    // A new batch clears the stopped state, and its counters do not include the file of the
    // stopped one.
    EXPECT_FALSE(processor->wasStopped());
    EXPECT_EQ(processor->totalCount(), 1);
    EXPECT_EQ(processor->completedCount(), 1);
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{1, 0}}));
}

// Each file of a batch is counted for what became of it: processed, read and left as it
// was (the reason in the log), or failed; none counts as another.
TEST_F(LooseFileProcessorTest, AFileLeftUnchangedIsCountedAsSuch) {
    // Three files for three ends: blank text is left unchanged, a file that is no RTF fails, and
    // the notes are renamed.
    writeFile(inbox / "empty.txt", " \n");
    writeFile(inbox / "fake.rtf", "not rtf at all");
    writeFile(inbox / "Notes.txt", "Meeting notes");
    runBatch({inbox / "empty.txt", inbox / "fake.rtf", inbox / "Notes.txt"});
    EXPECT_EQ(countLogged("The text file is empty – file left unchanged."), 1);
    EXPECT_EQ(processor->completedCount(), 3);
    EXPECT_EQ(processor->lastBatchFailed(), 1);
    EXPECT_EQ(processor->lastBatchUnchanged(), 1);
    // The pair holds processed and failed files. The unchanged one is reported beside it, so 1 + 1
    // + 1 makes the three completed.
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(unchangedInBatches, std::vector<int>{1});
    EXPECT_TRUE(fs::exists(inbox / "empty.txt"));
}

// The same file dropped again while it waits or is in work is processed once: a second run
// would find it renamed by the first and fail, or ask the model to name it again.
TEST_F(LooseFileProcessorTest, AFileDroppedTwiceIsProcessedOnce) {
    writeFile(inbox / "a.txt", "first");
    writeFile(inbox / "b.txt", "second");
    // In one drop, and the same path spelled another way.
    runBatch({inbox / "a.txt", inbox / "." / "a.txt", inbox / "b.txt"});
    // Three paths were dropped, but two of them lead to the same a.txt, so two files are queued.
    EXPECT_EQ(processor->totalCount(), 2);
    EXPECT_EQ(processor->lastBatchFailed(), 0);
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_EQ(countLogged("“a.txt” is queued already – taken once."), 1);

    // Dropped again while its first drop is in work: the move waits until the second drop
    // has been taken.
    writeFile(inbox / "c.txt", "third");
    // Both flags pass between the worker, which runs the hook, and the test thread, hence atomics.
    std::atomic<bool> inWork = false, droppedAgain = false;
    beforeMove = [&](const fs::path&) {
        inWork = true;
        while (!droppedAgain) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Frees the worker from its loop also when a failed ASSERT leaves the test early; otherwise
    // the teardown would wait for a worker that cannot end. Declared after the flags, so it is
    // destroyed before them.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{droppedAgain};
    announced.clear();
    processor->enqueue({inbox / "c.txt"});
    // From here on the worker holds c.txt, and the second drop is sure to come in the middle of
    // its work.
    ASSERT_TRUE(drainUntil([&] { return inWork.load(); }));
    processor->enqueue({inbox / "c.txt"});
    // The log line is the proof that the second drop was taken and judged; only then may the move
    // go on.
    ASSERT_TRUE(drainUntil([&] { return countLogged("“c.txt” is queued already – taken once.") == 1; }));
    droppedAgain = true;
    // The completed count is awaited as well, so the checks below see the end of this batch.
    ASSERT_TRUE(drainUntil([&] { return !processor->hasWorker() && processor->completedCount() == 1; }));
    EXPECT_EQ(processor->totalCount(), 1);
    EXPECT_EQ(processor->lastBatchFailed(), 0);
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(batches.back(), (std::pair<int, int>{1, 0}));
}

TEST_F(LooseFileProcessorTest, FailuresCountAndTheBatchGoesOn) {
    writeFile(inbox / "fake.rtf", "not rtf at all");
    // The content is no picture at all, and still the file counts as unchanged, not as failed.
    writeFile(inbox / "photo.png", "png");
    writeFile(inbox / "Notes.TXT", "Meeting notes");
    runBatch({inbox / "fake.rtf", inbox / "photo.png", inbox / "Notes.TXT"});
    EXPECT_EQ(countLogged("Error with fake.rtf: No text could be extracted."), 1);
    // A picture with neither text nor a copy for the model is left alone, not failed, and
    // not counted as processed either.
    EXPECT_EQ(countLogged("No text recognized in the image."), 1);
    EXPECT_EQ(processor->completedCount(), 3);
    EXPECT_EQ(processor->lastBatchFailed(), 1);
    EXPECT_EQ(processor->lastBatchUnchanged(), 1);
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(unchangedInBatches, std::vector<int>{1});
    EXPECT_TRUE(fs::exists(inbox / "photo.png"));
    // Notes.TXT was named by the model and got its extension in lower case.
    EXPECT_TRUE(fs::exists(inbox / "Invoice.txt"));
    EXPECT_TRUE(fs::exists(inbox / "fake.rtf"));

    // Types the worker meets without a reader, one file at a time as the worker runs them.
    writeFile(inbox / "x.qqq", "?");
    writeFile(inbox / "table.csv", "a,b");
    RequestContext context;
    EXPECT_EQ(processor->process(inbox / "x.qqq", context), LooseFileProcessor::Outcome::failed);
    EXPECT_EQ(processor->process(inbox / "table.csv", context), LooseFileProcessor::Outcome::failed);
    // An extension that says nothing about the type and a known type without a reader are told
    // apart in the log.
    EXPECT_EQ(countLogged("Unknown file type: x.qqq"), 1);
    EXPECT_EQ(countLogged("Unsupported file type (text/csv) – only PDF, images and text files are processed."), 1);
}

// Opening a pipe for reading blocks until somebody opens it for writing. The worker therefore has
// to find out what it is dealing with before it opens it, or one pipe would hold up the files
// behind it.
TEST_F(LooseFileProcessorTest, ANamedPipeIsLeftAloneAndTheFilesAfterItAreProcessed) {
    RequestContext context;
    for (const std::string name : {"pipe.txt", "pipe.pdf", "pipe.png", "pipe.docx"}) {
        SCOPED_TRACE(name);
        const fs::path pipe = inbox / name;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // On a thread of its own, so that a hang shows as a timeout here.
        auto processed = std::async(std::launch::async, [&] { return processor->process(pipe, context); });
        if (processed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A writer lets the reader go, so that the failure is told rather than the test hanging.
            const int out = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
            if (out >= 0) ::close(out);
            ADD_FAILURE() << "the worker waited for a writer of the pipe";
        }
        EXPECT_EQ(processed.get(), LooseFileProcessor::Outcome::failed);
        // The same sentence whatever the extension: the kind of the entry is checked before a
        // reader is chosen by name.
        EXPECT_EQ(countLogged("“" + name + "” is not a file but a folder, pipe, socket or device – left unchanged."),
                  1);
        // symlink_status examines the entry without opening it, so this check cannot block on the
        // pipe.
        EXPECT_TRUE(fs::exists(fs::symlink_status(pipe)));
    }
    // A folder that took a file's place after it was queued.
    fs::create_directories(inbox / "folder.txt");
    EXPECT_EQ(processor->process(inbox / "folder.txt", context), LooseFileProcessor::Outcome::failed);
    EXPECT_EQ(countLogged("“folder.txt” is not a file but a folder, pipe, socket or device – left unchanged."), 1);
    // An ordinary batch afterwards shows that the processor still works.
    writeFile(inbox / "Notes.txt", "Meeting notes");
    runBatch({inbox / "Notes.txt"});
    EXPECT_TRUE(fs::exists(inbox / "Invoice.txt"));
}

TEST_F(LooseFileProcessorTest, ADocumentPackageFolderIsReadFromItsPreview) {
    // A Pages document as a Mac saves it: a folder with its preview inside.
    const fs::path package = inbox / "Report.pages";
    fs::create_directories(package / "QuickLook");
    writePdf(package / "QuickLook" / "Preview.pdf", {textPage("Quarterly report of the heating costs")});
    // The folder itself is dropped, not its content, and has to pass as one document.
    runBatch({package});
    EXPECT_EQ(processor->lastBatchFailed(), 0);
    // A package is a folder too, so this shows that it is exempt from the rule for plain folders.
    EXPECT_EQ(countLogged("“Report.pages” is not a file but a folder, pipe, socket or device – left unchanged."), 0);
    const auto lines = logLines();
    // Compared by its beginning, since the line goes on with a figure that depends on the reading.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const string& line) { return line.starts_with("Text extracted from Report.pages ("); }),
              1);
    EXPECT_FALSE(server.requests().empty());
    // Named as one document, its inside kept whole.
    EXPECT_TRUE(fs::exists(inbox / "Invoice.pages" / "QuickLook" / "Preview.pdf"));
}

TEST_F(LooseFileProcessorTest, AFileGoneOrUnreadableSinceItWasQueuedFailsAndIsNotCalledEmpty) {
    RequestContext context;
    // Every reader the worker dispatches to: plain text, PDF, Office, RTF, mail, HTML and pictures.
    for (const string name :
         {"gone.txt", "gone.pdf", "gone.docx", "gone.xlsx", "gone.rtf", "gone.eml", "gone.html", "gone.png"}) {
        SCOPED_TRACE(name);
        // None of these files was ever written, which to the worker looks the same as one removed
        // while it waited.
        EXPECT_EQ(processor->process(inbox / name, context), LooseFileProcessor::Outcome::failed);
        // The readers have to pass the system's error on. A reader that took a missing file for
        // empty content would log one of the sentences excluded below.
        EXPECT_EQ(countLogged("Error with " + name + ": “" + name + "” could not be read: No such file or directory."),
                  1);
    }
    EXPECT_EQ(countLogged("The text file is empty – file left unchanged."), 0);
    EXPECT_EQ(countLogged("No readable text found in the document."), 0);
    EXPECT_EQ(countLogged("Error with gone.docx: No readable text found in the document."), 0);
    EXPECT_EQ(countLogged("Error with gone.docx: No text could be extracted."), 0);
    EXPECT_EQ(countLogged("No text recognized in the image."), 0);
    // Without content there is nothing to ask, so the failure must come before the model.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LooseFileProcessorTest, EmptyTextsLeaveTheFileAlone) {
    writeFile(inbox / "blank.txt", "   \n\n  \t");
    // Valid RTF whose body has no words, so it gets past the format check and fails for lack of
    // text.
    writeFile(inbox / "blank.rtf", "{\\rtf1  \\par }");
    // A Word file of one empty paragraph: its reader finds no text, as the RTF reader does.
    writeFile(inbox / "blank.docx",
              Zip::archiv({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                           {"word/document.xml",
                            "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body><w:p/></w:body></w:document>"}}));
    // One batch for the three, so the counts below cover them together.
    runBatch({inbox / "blank.txt", inbox / "blank.rtf", inbox / "blank.docx"});
    EXPECT_EQ(countLogged("The text file is empty – file left unchanged."), 1);
    // Each document that gave no text is named with the same sentence, whichever its reader.
    EXPECT_EQ(countLogged("Error with blank.rtf: No text could be extracted."), 1);
    EXPECT_EQ(countLogged("Error with blank.docx: No text could be extracted."), 1);
    EXPECT_EQ(countLogged("No readable text found in the document."), 0);
    // The old names are all there and nothing was added beside them.
    EXPECT_EQ(folderNames(inbox), (std::vector<string>{"blank.docx", "blank.rtf", "blank.txt"}));
    EXPECT_TRUE(announced.empty());
    // The empty text file was read and left as it was: neither processed nor failed.
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(unchangedInBatches, std::vector<int>{1});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LooseFileProcessorTest, PdfsWithATextLayerOfTenCharactersAreNotRecognisedAgain) {
    // Ten letters and nine letters lie on either side of the limit: ten are taken as a usable text
    // layer, nine start the recognition.
    writePdf(inbox / "ten.pdf", {textPage("ABCDEFGHIJ")});
    writePdf(inbox / "nine.pdf", {textPage("ABCDEFGHI")});
    // Run alone, so the missing recognition line can be put down to this file before the other one
    // runs.
    runBatch({inbox / "ten.pdf"});
    EXPECT_EQ(countLogged("PDF already contains searchable text (10 characters)."), 1);
    EXPECT_EQ(countLogged("No searchable text found – OCR started (Vision) …"), 0);
    runBatch({inbox / "nine.pdf"});
    EXPECT_EQ(countLogged("No searchable text found – OCR started (Vision) …"), 1);
}

TEST_F(LooseFileProcessorTest, AScanIsReplacedByItsSearchableCopyBeforeTheModelIsAsked) {
    writePdf(inbox / "scan.pdf", {scannedPage("Invoice 2024 Hardware")});
    // Keeps the inode of the scan, to tell later whether a new file took its place.
    struct stat before {};
    ASSERT_EQ(::stat((inbox / "scan.pdf").c_str(), &before), 0);
    std::vector<std::pair<fs::path, ino_t>> replaced;
    // A start value that differs from the expected 0, so the check also fails when the slot did
    // not run at all.
    std::size_t requestsAtReplacement = 99;
    // The signal carries the inode of the copy, by which a listener can know the new file again.
    processor->fileReplaced.connect([&](const fs::path& file, const ino_t& inode) {
        replaced.push_back({file, inode});
        requestsAtReplacement = server.requests().size();
    });
    runBatch({inbox / "scan.pdf"});
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].first, inbox / "scan.pdf");
    // A different inode: the copy was put in the scan's place, not written into the scan.
    EXPECT_NE(replaced[0].second, before.st_ino);
    // No request had been made when the copy was in place, so the scan is searchable even if the
    // naming fails later.
    EXPECT_EQ(requestsAtReplacement, 0u);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].renamed, inbox / "Invoice.pdf");
    struct stat after {};
    ASSERT_EQ(::stat((inbox / "Invoice.pdf").c_str(), &after), 0);
    // The rename keeps the inode, so the one announced with the replacement still fits the file
    // under its final name.
    EXPECT_EQ(after.st_ino, replaced[0].second);
    const string bytes = readFile(inbox / "Invoice.pdf");
    auto document = platform::PdfDocument::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(document);
    // The word was only a picture in the scan; finding it as page text shows that the recognition
    // is stored in the file.
    EXPECT_NE(document->pageText(0).value_or("").find("Hardware"), string::npos);
    // No working copy is left behind.
    EXPECT_EQ(folderNames(inbox), std::vector<string>{"Invoice.pdf"});
}

// A scan before or after a text page: the file is replaced by a copy whose scanned page is
// searchable, its text page as it was, and the model reads both pages.
TEST_F(LooseFileProcessorTest, AScanBesideATextPageIsMadeSearchable) {
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        // The page numbers swap with the order: with the scan first it is page 0 and the text page
        // 1.
        const int scan = scanFirst ? 0 : 1, text = 1 - scan;
        const fs::path file = inbox / (scanFirst ? "scan-first.pdf" : "text-first.pdf");
        const auto bytes = testing::textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst);
        writeFile(file, string(bytes.begin(), bytes.end()));
        std::vector<fs::path> replaced;
        // Kept so that the slot can be removed; it writes into a list that lives for one round.
        auto connection =
            processor->fileReplaced.connect([&](const fs::path& f, const ino_t&) { replaced.push_back(f); });
        const auto before = announced.size();
        runBatch({file});
        processor->fileReplaced.disconnect(connection);
        // Replaced once, although one of its pages had text from the start.
        EXPECT_EQ(replaced, std::vector<fs::path>{file});
        ASSERT_EQ(announced.size(), before + 1);
        const string saved = readFile(announced.back().renamed);
        auto document = platform::PdfDocument::open(std::vector<std::uint8_t>(saved.begin(), saved.end()));
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 2);
        EXPECT_NE(document->pageText(scan).value_or("").find("ZEBRAFISH ORDER 9931"), string::npos);
        // Compared whole apart from the blanks around it, so words recognised a second time on the
        // text page would show.
        EXPECT_EQ(trimmedWhiteSpace(document->pageText(text).value_or("")), "Invoice of the bakery");
        // The scanned page has to reach the model as well as the text page, whichever comes first.
        EXPECT_NE(lastUserText().find("ZEBRAFISH"), string::npos);
        EXPECT_NE(lastUserText().find("Invoice of the bakery"), string::npos);
        // Leaves the inbox empty for the next round.
        fs::remove(announced.back().renamed);
    }
}

TEST_F(LooseFileProcessorTest, AFailedWriteOfTheSearchableCopyLeavesTheScan) {
    writePdf(inbox / "scan.pdf", {scannedPage("Invoice 2024")});
    const string original = readFile(inbox / "scan.pdf");
    // Makes the writing of the copy fail as a full disk would.
    searchableCopyFailure = [] { return ENOSPC; };
    runBatch({inbox / "scan.pdf"});
    // Byte for byte the scan: a copy that could not be written must not have touched it.
    EXPECT_EQ(readFile(inbox / "scan.pdf"), original);
    EXPECT_EQ(folderNames(inbox), std::vector<string>{"scan.pdf"});
    EXPECT_EQ(processor->lastBatchFailed(), 1);
    // The file fails at the copy, before a name is asked for.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LooseFileProcessorTest, ABlankScanIsRecognisedAsEmptyAndNotAnnounced) {
    FixturePage blank{300, 120, 0, {}};
    // The picture of an empty text still makes the page a scan, so the recognition runs and finds
    // nothing.
    blank.image = testing::placed(testing::renderedText({FixtureText{""}}), 600, 240, 0, 0);
    writePdf(inbox / "blank.pdf", {blank});
    const string original = readFile(inbox / "blank.pdf");
    runBatch({inbox / "blank.pdf"});
    EXPECT_EQ(countLogged("OCR complete – searchable PDF saved (0 characters recognized)."), 1);
    EXPECT_EQ(countLogged("PDF contains no recognizable text – file left unchanged."), 1);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(folderNames(inbox), std::vector<string>{"blank.pdf"});
    // The file is called unchanged, but that refers to its name: the copy with its empty
    // recognition did replace the scan.
    EXPECT_NE(readFile(inbox / "blank.pdf"), original);
    // Neither processed nor failed, so the pair is 0 and 0 and the file appears in the unchanged
    // count alone.
    EXPECT_EQ(batches, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(unchangedInBatches, std::vector<int>{1});
}

TEST_F(LooseFileProcessorTest, RenamesBesideTakenNamesTagsAndAnnounces) {
    saveRules({TagRule{"invoice", "Invoice", {"invoice"}, {"Finance", "Paid"}, std::nullopt, false}});
    writePdf(inbox / "scan.pdf", {textPage("Invoice of the store")});
    writeFile(inbox / "Invoice.pdf", "one");
    writeFile(inbox / "Invoice (1).pdf", "two");
    writeFile(inbox / "Invoice.txt", "Invoice text");
    // An old tag, to see that the rule's tags take its place and are not added to it.
    platform::FileTags::write(inbox / "Invoice.txt", {"Old"});
    runBatch({inbox / "scan.pdf", inbox / "Invoice.txt"});
    ASSERT_EQ(announced.size(), 2u);
    // Both lower names are taken, so the scan gets (2), while the file that held no part in the
    // batch keep their content.
    EXPECT_EQ(announced[0], (DocumentProcessed{inbox / "scan.pdf", inbox / "Invoice (2).pdf", std::nullopt}));
    // The right name already: not moved, yet tagged and announced.
    EXPECT_EQ(announced[1], (DocumentProcessed{inbox / "Invoice.txt", inbox / "Invoice.txt", std::nullopt}));
    EXPECT_EQ(countLogged("Filename is already correct: Invoice.txt"), 1);
    EXPECT_EQ(platform::FileTags::read(inbox / "Invoice.txt"), (std::vector<string>{"Finance", "Paid"}));
    EXPECT_EQ(platform::FileTags::read(inbox / "Invoice (2).pdf"), (std::vector<string>{"Finance", "Paid"}));
    // Twice: for the renamed file and for the one that already had the right name.
    EXPECT_EQ(countLogged("File manager tags set (Invoice): Finance, Paid"), 2);
    EXPECT_EQ(readFile(inbox / "Invoice.pdf"), "one");
    EXPECT_EQ(readFile(inbox / "Invoice (1).pdf"), "two");
    // No sidecar format: no extraction, no sidecar.
    for (const auto& line : logLines()) EXPECT_EQ(line.find("Detail extraction"), string::npos) << line;
    // The two files that were in the way, the renamed scan and the text file: no sidecar beside
    // them.
    EXPECT_EQ(folderNames(inbox).size(), 4u);
}

TEST_F(LooseFileProcessorTest, AnEmptyTagListKeepsTheOldTagsAndASidecarIsAnnounced) {
    // The rule fits the type but lists no tags, which means leaving the file's tags alone, not
    // clearing them.
    saveRules({TagRule{"invoice", "Invoice", {"invoice"}, {}, std::nullopt, false}});
    settings.set(SettingsKeys::sidecarFormat, string("json"));
    writeFile(inbox / "note.md", "Invoice text");
    platform::FileTags::write(inbox / "note.md", {"Keep"});
    runBatch({inbox / "note.md"});
    // The tag was set under the old name and is found under the new one, so it travelled with the
    // file.
    EXPECT_EQ(platform::FileTags::read(inbox / "Invoice.md"), std::vector<string>{"Keep"});
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].sidecar, inbox / "Invoice.json");
    EXPECT_EQ(countLogged("Sidecar file saved: Invoice.json"), 1);
    const auto sidecar = nlohmann::json::parse(readFile(inbox / "Invoice.json"));
    // The sidecar names the document as it is after the rename, not as note.md.
    EXPECT_EQ(sidecar["filename"], "Invoice.md");
    EXPECT_EQ(sidecar["text"], "Invoice text");
}

// The sidecar's extraction holds what the judge let through of the model's fields: a refusal
// in a field leaves no extraction at all, a stand-in for a value is none, and real values
// and the checks' own entries stay.
TEST_F(LooseFileProcessorTest, ASidecarsExtractionHoldsOnlyJudgedValues) {
    // The rule brings its own instruction for reading fields, which is what leads to an extraction
    // in the sidecar.
    saveRules({TagRule{"invoice", "Invoice", {"invoice"}, {}, string("Read the invoice as JSON."), false}});
    settings.set(SettingsKeys::sidecarFormat, string("json"));
    // The reading asks the stand-in as the program's core does.
    CoreServices::chatHandler = [this](const std::optional<string>& system, const string& user,
                                       const std::optional<Data>& image, const string& mime, const TokenCallback&) {
        RequestContext fresh;
        return client.chatDetailed(RequestContext::boundOr(fresh), system, user, image, mime).text;
    };
    // A field without a real value becomes null while others remain; when none remains, the
    // extraction is left out. The last case adds two entries of its own: 100 + 60 - 10 = 150
    // agrees with the closing balance, so balancesMatch is true, and the difference is 50.
    const struct {
        string name;
        nlohmann::json fields;
        //! The sidecar's "extraction"; null: none.
        nlohmann::json extraction;
    } cases[] = {
        {"real values",
         {{"vendor", "Hansen Lighting"}, {"total", 120.5}},
         {{"vendor", "Hansen Lighting"}, {"total", 120.5}}},
        // A refusal in any words is no value, and leaves the reading's other fields.
        {"a refusal in Spanish",
         {{"vendor", "Lo siento, no puedo ayudar con eso."}, {"total", 120.5}},
         {{"vendor", nullptr}, {"total", 120.5}}},
        {"a refusal in German",
         {{"vendor", "Das kann ich leider nicht."}, {"total", 120.5}},
         {{"vendor", nullptr}, {"total", 120.5}}},
        {"only a refusal", {{"vendor", "Das kann ich leider nicht."}}, nullptr},
        {"a stand-in",
         {{"vendor", "Not specified in the document"}, {"total", 120.5}},
         {{"vendor", nullptr}, {"total", 120.5}}},
        {"only stand-ins", {{"vendor", "Not specified in the document"}, {"total", "N/A"}}, nullptr},
        {"a statement's check",
         {{"openingBalance", 100}, {"closingBalance", 150}, {"totalDebits", 10}, {"totalCredits", 60}},
         {{"openingBalance", 100},
          {"closingBalance", 150},
          {"totalDebits", 10},
          {"totalCredits", 60},
          {"difference", 50},
          {"balancesMatch", true}}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name first, then the reading of the fields.
        server.queueReplies({answer(R"({"date":null,"type":"Invoice","details":null})")});
        server.setReply(answer(c.fields.dump()));
        // A new name each round: note0.md, note1.md and so on.
        const string note = "note" + std::to_string(round++) + ".md";
        writeFile(inbox / note, "Invoice of Hansen Lighting, total 120.50, balances 100.00 150.00 10.00 60.00");
        announced.clear();
        runBatch({inbox / note});
        ASSERT_EQ(announced.size(), 1u);
        // Asserted, because the sidecar is opened through this value.
        ASSERT_TRUE(announced[0].sidecar);
        const auto sidecar = nlohmann::json::parse(readFile(*announced[0].sidecar));
        if (c.extraction.is_null()) {
            EXPECT_FALSE(sidecar.contains("extraction")) << sidecar.dump();
        } else {
            EXPECT_EQ(sidecar["extraction"], c.extraction);
        }
        // Both files go, so the next round finds the name Invoice free for its document and its
        // sidecar.
        fs::remove(*announced[0].sidecar);
        fs::remove(announced[0].renamed);
    }
    // The handler is static and captures this fixture, so it must not outlive the test.
    CoreServices::chatHandler = nullptr;
}

TEST_F(LooseFileProcessorTest, AFileProcessedAgainKeepsOneSidecarOfItsOwnName) {
    for (const string format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        announced.clear();
        settings.set(SettingsKeys::sidecarFormat, format);
        writeFile(inbox / "note.txt", "Invoice text");
        runBatch({inbox / "note.txt"});
        // Fresh content under the name the first run gave, as if the document had been edited and
        // dropped again.
        writeFile(inbox / "Invoice.txt", "Invoice text, read again");
        runBatch({inbox / "Invoice.txt"});
        ASSERT_EQ(announced.size(), 2u);
        // The earlier sidecar belongs to this very document, so it is overwritten and gets no
        // number.
        EXPECT_EQ(announced[1].sidecar, inbox / ("Invoice." + format));
        EXPECT_EQ(folderNames(inbox), (std::vector<string>{"Invoice." + format, "Invoice.txt"}));
        // The new words show that the sidecar was written again and not merely left in place.
        EXPECT_NE(readFile(inbox / ("Invoice." + format)).find("read again"), string::npos);

        // Another document's sidecar of that name stays; the new one goes beside it.
        writeFile(inbox / "other.md", "Invoice of another kind");
        // This document has another extension, so Invoice is free for it, but the sidecar of that
        // name speaks of Invoice.txt.
        runBatch({inbox / "other.md"});
        ASSERT_EQ(announced.size(), 3u);
        EXPECT_EQ(announced[2].sidecar, inbox / ("Invoice (1)." + format));
        EXPECT_NE(readFile(inbox / ("Invoice." + format)).find("read again"), string::npos);
    }
}

// A pipe under the name of the document's own sidecar is no earlier sidecar: the file is
// processed without waiting for a writer, and the pipe stays.
TEST_F(LooseFileProcessorTest, APipeUnderTheSidecarsNameIsLeftAlone) {
    RequestContext context;
    for (const string format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        fs::remove_all(inbox);
        fs::create_directories(inbox);
        settings.set(SettingsKeys::sidecarFormat, format);
        writeFile(inbox / "note.txt", "Invoice text");
        const fs::path pipe = inbox / ("Invoice." + format);
        // The work and the draining are passed separately: the main executor has to be served
        // while the file is processed, since its announcement is delivered there.
        EXPECT_TRUE(testing::endsWithoutAWriter(
            pipe, [&] { processor->process(inbox / "note.txt", context); }, [&] { main.drain(); }))
            << "the worker waited for a writer of the pipe";
        // The pipe takes up its name, so the sidecar goes to (1). That name sorts first because a
        // space comes before a point.
        EXPECT_EQ(folderNames(inbox),
                  (std::vector<string>{"Invoice (1)." + format, "Invoice." + format, "Invoice.txt"}));
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    }
}

TEST_F(LooseFileProcessorTest, ANameTakenJustBeforeTheMoveFailsTheFileAndReplacesNothing) {
    writeFile(inbox / "scan.txt", "Invoice text");
    // Takes the name between the choice and the move, as another program could.
    beforeMove = [](const fs::path& target) { writeFile(target, "arrived meanwhile"); };
    runBatch({inbox / "scan.txt"});
    EXPECT_EQ(readFile(inbox / "Invoice.txt"), "arrived meanwhile");
    // Both files keep their content: the newcomer under the wanted name, the scan under its old
    // one.
    EXPECT_EQ(readFile(inbox / "scan.txt"), "Invoice text");
    EXPECT_EQ(processor->lastBatchFailed(), 1);
    EXPECT_EQ(countLogged("Renaming failed (File exists) – requesting folder access …"), 1);
    // The error after the request for access is still the one of the move, and it is logged with
    // the file's name.
    EXPECT_EQ(countLogged("Error with scan.txt: “scan.txt” could not be renamed: File exists."), 1);
    EXPECT_TRUE(announced.empty());
}

// The watched inbox names a file from the model's reply: whatever the reply's type or details
// hold, the name it gets is one the rule keeps as it is, and two replies that differ leave two
// files, never one name twice in the folder (canonically equal spellings are one name there).
TEST_F(LooseFileProcessorTest, NamesFromTheModelsReplyPassTheRuleAndTwoStayTwo) {
    const string decomposed = "cafe\xCC\x81";
    // Each pair could fall together once its names are cleaned: 254 letters and four digits make
    // 258 bytes, so cutting to 255 would leave too little of the digits to count on. Some literals
    // are split in two because a hex escape takes in all hex digits that follow; \x7Fb would be
    // read as one number.
    const struct {
        string label;
        string first;
        string second;
    } pairs[] = {
        {"right-to-left override", "inv\xE2\x80\xAEtxt", "invtxt"},
        {"a tab", "a\tb", "a b"},
        {"a line break", "a\nb", "a b"},
        {"DEL",
         "a\x7F"
         "b",
         "a-b"},
        {"left-to-right isolate",
         "a\xE2\x81\xA6"
         "b",
         "ab"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a b"},
        {"a lone zero-width space", "\xE2\x80\x8B", "Document"},
        {"258 bytes", string(254, 'L') + "1234", string(254, 'L') + "5678"},
        {"a control and its escape's look",
         "a\x01"
         "b",
         "a%01b"},
        {"a backslash and its escape's look", "a\\b", "a%5Cb"},
        {"composed and decomposed", "caf\xC3\xA9", decomposed},
        {"a trailing point", "report.", "report"},
        {"a device name", "CON", "con"},
    };
    int round = 0;
    for (const auto& pair : pairs) {
        // Both fields can end up in the name, so each is tried with the same values.
        for (const string field : {"type", "details"}) {
            SCOPED_TRACE(pair.label + " as " + field);
            // A folder for each round, so names from earlier rounds cannot cause or hide a clash.
            const fs::path here = inbox / std::to_string(++round);
            fs::create_directories(here);
            std::vector<fs::path> files;
            std::vector<testing::FakeChatServer::Reply> replies;
            for (const string& given : {pair.first, pair.second}) {
                nlohmann::json reply = {{"date", nullptr}, {"type", "Invoice"}, {"details", nullptr}};
                // Replaces one field of an otherwise ordinary reply, so the odd value is the only
                // thing tested.
                reply[field] = given;
                replies.push_back(answer(reply.dump()));
                // The number is the size before the file is added: scan0.md, then scan1.md.
                files.push_back(here / ("scan" + std::to_string(files.size()) + ".md"));
                // Here the size already includes the file, so scan0.md holds "Invoice text 1"; the
                // checks below add 1 to the index for that reason.
                writeFile(files.back(), "Invoice text " + std::to_string(files.size()));
            }
            // Queued in the order of the files, so the first reply belongs to the first file.
            server.queueReplies(replies);
            announced.clear();
            runBatch(files);
            // A reply with nothing usable fails its file, which keeps its name and its words.
            EXPECT_EQ(announced.size() + std::size_t(processor->lastBatchFailed()), 2u);
            std::vector<string> names;
            for (const auto& done : announced) {
                const string name = done.renamed.filename().string();
                // The final name is put through the rule again and must come out as given: a name
                // that would still be altered was not finished.
                const auto verdict = givenname::judge(name, "filename", givenname::NameKind::document);
                EXPECT_EQ(verdict.outcome, givenname::Verdict::Outcome::asGiven) << givenname::shownForm(name);
                // Compared by the rule's own notion of equality, since two spellings can differ in
                // bytes and still be one name.
                for (const auto& other : names)
                    EXPECT_FALSE(givenname::sameName(other, name)) << givenname::shownForm(name) << " twice";
                names.push_back(name);
                // Found by the original path and not by position, because the first file may have
                // failed and left the second as the one entry.
                const std::size_t i = done.original == files[0] ? 0 : 1;
                // The words tell the two files apart, so a swapped or overwritten document would
                // show.
                EXPECT_EQ(readFile(done.renamed), "Invoice text " + std::to_string(i + 1));
            }
            for (std::size_t i = 0; i < files.size(); ++i) {
                // No announcement for this file, so it has to be where it was, with its own words.
                if (std::none_of(announced.begin(), announced.end(), [&](auto& d) { return d.original == files[i]; })) {
                    EXPECT_EQ(readFile(files[i]), "Invoice text " + std::to_string(i + 1));
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvane
