// The chat's state around sending: staged attachments and their private copies, the
// context estimate's key and quiet time, hints, focus documents, tags, dictation, the
// lifecycle and what the message list derives from the estimate and the answer state.
#include "tests/Kelvane/chat/ui/ChatViewFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include "KelvaneCore/extraction/OCRService.h"

#include "Kelvane/settingsstate/SettingsTab.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/Paths.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>

#include <sys/stat.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// The bytes of a small picture in `format` ("PNG", "TIFF"), as a file of that kind holds them.
std::string pictureBytes(const char* format) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty result means that Qt could not write this format, as when its image plugin is not
    // installed.
    if (!image.save(&buffer, format)) return {};
    return bytes.toStdString();
}

mode_t modeOf(const fs::path& p) {
    // Zeroed first, so a path that cannot be read gives mode 0, which matches none of the modes
    // expected below.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the nine permission bits and drops the file type, so the result compares with 0700 or
    // 0600.
    return st.st_mode & 0777;
}

// The session is made but not opened, so tests can prepare messages, settings or services that the
// chat finds when it opens.
struct ChatState : ChatViewFixture {
    std::string id;
    void SetUp() override {
        ChatViewFixture::SetUp();
        id = newSession();
    }
};

// ---- Attachments ----

TEST_F(ChatState, StagingChoosesByTheLowerCasedExtension) {
    struct Case {
        std::string name;
        enum { image, document, none } expected;
    };
    // "photo.JPG" and "notes.Md" pass just because the extension is lower-cased before the lookup.
    // A name without an extension, such as "README", is staged as nothing.
    const std::vector<Case> cases{
        {"photo.JPG", Case::image},   {"scan.webp", Case::image},  {"mail.eml", Case::document},
        {"notes.Md", Case::document}, {"mail.msg", Case::none},    {"scan.tif", Case::image},
        {"README", Case::none},       {"archive.zip", Case::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = ChatViewModel::stageAttachment(file(c.name, "bytes of " + c.name), staging);
        switch (c.expected) {
            case Case::image:
                ASSERT_TRUE(staged && std::holds_alternative<ChatViewModel::StagedImage>(*staged));
                // A photo is held as its bytes in memory, a document as the path of a copy on
                // disk.
                EXPECT_EQ(std::string(std::get<ChatViewModel::StagedImage>(*staged).bytes.begin(),
                                      std::get<ChatViewModel::StagedImage>(*staged).bytes.end()),
                          "bytes of " + c.name);
                break;
            case Case::document:
                ASSERT_TRUE(staged && std::holds_alternative<ChatViewModel::StagedDocument>(*staged));
                EXPECT_EQ(readFile(std::get<ChatViewModel::StagedDocument>(*staged).file), "bytes of " + c.name);
                break;
            case Case::none: EXPECT_FALSE(staged.has_value()); break;
        }
    }
    // Being a mail by name and being stageable are separate questions: the .msg above is refused
    // by staging yet counts as a mail file.
    EXPECT_TRUE(ChatViewModel::isMailFile("x.MSG"));
    // A supported extension is not enough: a file that is not there stages as nothing, without
    // throwing.
    EXPECT_FALSE(ChatViewModel::stageAttachment(home.path() / "missing.pdf", staging).has_value());
}

TEST_F(ChatState, EachStagedDocumentIsAPrivateCopyRemovedWithTheStagingFolder) {
    const auto source = file("report.pdf", "%PDF-1.4 tiny");
    const auto first = ChatViewModel::stageAttachment(source, staging);
    const auto second = ChatViewModel::stageAttachment(source, staging);
    ASSERT_TRUE(first && second);
    const auto a = std::get<ChatViewModel::StagedDocument>(*first).file;
    const auto b = std::get<ChatViewModel::StagedDocument>(*second).file;
    // Each copy keeps the name report.pdf, so each lies in a folder of its own below staging;
    // otherwise the second would overwrite the first.
    EXPECT_NE(a, b);
    for (const auto& copy : {a, b}) {
        EXPECT_EQ(copy.filename(), "report.pdf");
        EXPECT_EQ(copy.parent_path().parent_path(), staging);
        // Folder and copy are open to their owner alone: 0700 to enter, 0600 to read and write.
        EXPECT_EQ(modeOf(copy.parent_path()), 0700u);
        EXPECT_EQ(modeOf(copy), 0600u);
    }
    EXPECT_EQ(modeOf(staging), 0700u);
    ChatViewModel::removeStagedCopies(staging);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(staging));
    // The application's folder lies in the private temporary folder and goes at quit.
    EXPECT_EQ(ChatViewModel::stagingFolder().parent_path(), platform::Paths::privateTemporaryFolder());
    // Without a second argument the copy goes to the application's own staging folder, and
    // removeStagedCopies() without one clears that same folder.
    const auto own = ChatViewModel::stageAttachment(source);
    ASSERT_TRUE(own.has_value());
    const auto ownCopy = std::get<ChatViewModel::StagedDocument>(*own).file;
    EXPECT_EQ(ownCopy.parent_path().parent_path(), ChatViewModel::stagingFolder());
    EXPECT_EQ(modeOf(ownCopy), 0600u);
    ChatViewModel::removeStagedCopies();
    EXPECT_FALSE(fs::exists(ownCopy));
}

TEST_F(ChatState, DropsStageTheFirstFileAndApplyAfterTheDelay) {
    open(id);
    const auto photo = file("p.png", pictureBytes("PNG"));
    const auto doc = file("d.pdf", "pdf bytes");
    // An empty drop and an item without a path both give nothing to stage, so the drop is refused.
    EXPECT_FALSE(vm->handleDrop({}));
    EXPECT_FALSE(vm->handleDrop({std::nullopt}));

    // The item without a path is skipped, and the photo, being the first usable file, is taken
    // ahead of the PDF and the text file.
    EXPECT_TRUE(vm->handleDrop({std::nullopt, photo, doc, file("e.txt")}));
    // pump() finishes the staging but does not move the clock, so the photo still waits for
    // dropApplyDelay, checked below to the millisecond.
    pump();
    EXPECT_FALSE(vm->pendingImage().has_value());
    advance(ChatViewModel::dropApplyDelay - std::chrono::milliseconds(1));
    EXPECT_FALSE(vm->pendingImage().has_value());
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(vm->pendingImage().has_value());
    EXPECT_TRUE(vm->showsTableHint());

    // An unsupported file is refused and keeps the photo; a document replaces it.
    EXPECT_FALSE(vm->handleDrop({file("x.zip")}));
    advance(ChatViewModel::dropApplyDelay);
    EXPECT_TRUE(vm->pendingImage().has_value());
    // Photo and document exclude each other: applying the document removes the photo and with it
    // the hints that belong to a photo.
    EXPECT_TRUE(vm->handleDrop({doc}));
    advance(ChatViewModel::dropApplyDelay);
    EXPECT_FALSE(vm->pendingImage().has_value());
    ASSERT_TRUE(vm->pendingAttachment().has_value());
    EXPECT_FALSE(vm->showsTableHint());
    EXPECT_FALSE(vm->pendingImageNeedsVisionHint());
    vm->removeAttachment();
    EXPECT_FALSE(vm->pendingAttachment().has_value());
}

// Every dropped file is either attached or named in the notice with why it was not.
TEST_F(ChatState, EveryDroppedFileIsAttachedOrNamedWithWhyNot) {
    // Without a TIFF writer the scan rows would be written as empty files and fail for a reason
    // that has nothing to do with the chat.
    ASSERT_FALSE(pictureBytes("TIFF").empty()) << "no TIFF image plugin: install qt6-image-formats-plugins";
    struct Case {
        std::vector<std::string> dropped;  // file names; "missing" in a name: not written
        // Acceptance is decided from the name, before the file is read. So "broken.tiff" and
        // "missing.pdf" are accepted at the drop, and the notice tells later that they could not
        // be used.
        bool accepted;
        enum { none, image, document } attached;
        std::vector<std::string> named;  // what the notice must contain; empty: no notice
    };
    const std::vector<Case> cases{
        {{"mail.msg"}, false, Case::none, {"“mail.msg”", "cannot take"}},
        {{"archive.zip"}, false, Case::none, {"“archive.zip”", "cannot take"}},
        {{"README"}, false, Case::none, {"“README”"}},
        {{"a.msg", "b.zip"}, false, Case::none, {"“a.msg”, “b.zip”"}},
        {{"scan.tif"}, true, Case::image, {}},
        {{"scan.TIFF"}, true, Case::image, {}},
        {{"photo.png"}, true, Case::image, {}},
        {{"broken.tiff"}, true, Case::none, {"“broken.tiff”", "cannot be shown as a photo"}},
        {{"old.zip", "letter.pdf"}, true, Case::document, {"“old.zip”", "cannot take"}},
        {{"first.pdf", "second.txt"}, true, Case::document, {"“second.txt”", "stayed behind"}},
        {{"missing.pdf"}, true, Case::none, {"“missing.pdf”", "could not be read"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped.front());
        // Opened anew for each row, so no attachment or notice of the row before counts.
        open(id);
        std::vector<std::optional<fs::path>> items;
        for (const auto& name : c.dropped) {
            if (name.find("missing") != std::string::npos) {
                items.emplace_back(home.path() / "files" / name);
                continue;
            }
            const auto ext = fs::path(name).extension().string();
            // Just these two spellings get real TIFF bytes. ".tiff" falls through to plain text,
            // which is what makes "broken.tiff" broken.
            const bool tiff = ext == ".tif" || ext == ".TIFF";
            items.emplace_back(file(name, tiff            ? pictureBytes("TIFF")
                                          : ext == ".png" ? pictureBytes("PNG")
                                                          : "bytes of " + name));
        }
        EXPECT_EQ(vm->handleDrop(items), c.accepted);
        advance(ChatViewModel::dropApplyDelay);
        EXPECT_EQ(vm->pendingImage().has_value(), c.attached == Case::image);
        EXPECT_EQ(vm->pendingAttachment().has_value(), c.attached == Case::document);
        if (c.attached == Case::document) {
            // Of two usable files the first is attached; in the row with "old.zip" the refused
            // first file leaves the place to "letter.pdf".
            EXPECT_EQ(vm->pendingAttachment()->filename().string(),
                      c.dropped.back() == "second.txt" ? std::string("first.pdf") : c.dropped.back());
        }
        const QString notice = vm->attachmentNotice().value_or(QString());
        EXPECT_EQ(vm->attachmentNotice().has_value(), !c.named.empty()) << notice.toStdString();
        for (const auto& part : c.named)
            EXPECT_TRUE(notice.contains(QString::fromStdString(part))) << notice.toStdString();
    }
    // A file the chat takes afterwards clears the notice; so does a pick the chat refuses set it.
    vm->pickFile(file("later.txt"));
    pump();
    EXPECT_FALSE(vm->attachmentNotice().has_value());
    vm->pickFile(file("later.msg"));
    pump();
    ASSERT_TRUE(vm->attachmentNotice().has_value());
    EXPECT_TRUE(vm->attachmentNotice()->contains(QStringLiteral("“later.msg”")));
    EXPECT_TRUE(vm->pendingAttachment().has_value()) << "a refused file keeps the attachment";
}

TEST_F(ChatState, AMailWithoutTextAsksTheMailReplyQuestion) {
    open(id);
    vm->pickFile(file("letter.eml", "From: a@example.org\nSubject: Hi\n\nPlease answer."));
    // A picked file needs no drop delay, so a pump is enough to have it attached.
    pump();
    ASSERT_TRUE(vm->pendingAttachment().has_value());
    // The draft is empty; the attachment alone makes the message sendable, and the chat supplies
    // the question.
    EXPECT_TRUE(vm->canSend());
    vm->sendDraft();
    pump();
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_NE(requests.back().question, "");
    EXPECT_TRUE(requests.back().attachmentName.has_value());
    // The engine got the mail-reply question, not the summary one.
    EXPECT_NE(requests.back().question.find("mail"), std::string::npos) << requests.back().question;
}

// A PDF with more scanned pages than one reading renders: the chat says which pages it left
// unread, in the sentence the API's answers give, where it shows the attachment's status.
TEST_F(ChatState, AnAttachedPdfsPagesPastTheBudgetAreNamedInTheChat) {
    // Caps the pages rendered in one reading. Page 1 has text and needs no rendering; scans 2 and
    // 3 use up the budget of 2, which leaves page 4 for the notice.
    attachmentPages = 2;
    // A page of text, which is no rendering, then three scans, of which two are rendered.
    std::vector<FixturePage> pages = {{.texts = {{"Invoice of the bakery"}}}};
    for (int i = 0; i < 3; ++i) pages.push_back({.width = 24, .height = 16});
    const Bytes pdf = makePdf(pages);
    open(id);
    vm->pickFile(file("scans.pdf", std::string(pdf.begin(), pdf.end())));
    pump();
    ASSERT_TRUE(vm->pendingAttachment().has_value());
    vm->sendDraft();
    pump();
    ASSERT_EQ(requestCount(), 1u);
    // The text that was read still goes along; a spent budget does not hold back the question.
    EXPECT_NE(requests.back().attachmentText.value_or("").find("Invoice of the bakery"), std::string::npos);
    ASSERT_TRUE(vm->attachmentNotice().has_value()) << "the pages left unread are not said";
    EXPECT_EQ(vm->attachmentNotice()->toStdString(),
              "Left unread: text of pages 4. A document's pages are rendered at most 2 times for its text and as "
              "often for its barcodes.");

    // A file read whole says nothing of pages.
    attachmentPages.reset();
    // The same PDF once more with no cap set: the earlier notice must be gone, not just left
    // unrepeated.
    vm->pickFile(file("scans.pdf", std::string(pdf.begin(), pdf.end())));
    pump();
    vm->sendDraft();
    pump();
    ASSERT_EQ(requestCount(), 2u);
    EXPECT_FALSE(vm->attachmentNotice().has_value());
}

TEST_F(ChatState, VisionHintFollowsTheModelSettings) {
    open(id);
    vm->apply(ChatViewModel::StagedImage{Data{'x'}});
    struct Case {
        std::string provider;
        bool sendImages;
        bool hint;
    };
    // A photo the model will not receive brings up the hint. For "openai" the sending switch
    // decides; the table hint stays in all rows, as it does not depend on the model.
    const std::vector<Case> cases{
        {"appleIntelligence", false, true},
        {"openai", false, true},
        {"openai", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + (c.sendImages ? " sending images" : ""));
        settings.set(SettingsKeys::provider, c.provider);
        settings.set(SettingsKeys::sendImageToLLM, c.sendImages);
        pump();  // the change reaches the view-model
        EXPECT_EQ(vm->pendingImageNeedsVisionHint(), c.hint);
        EXPECT_TRUE(vm->showsTableHint());
    }
}

// ---- Context estimate ----

TEST_F(ChatState, EstimateKeyCountsMessagesMarksDraftAndModel) {
    // One of the twelve messages, the one at index 3, is pinned; the key counts it as 1000.
    for (int i = 0; i < 12; ++i) addMessage(id, i % 2 ? ChatRole::assistant : ChatRole::user, "m", i == 3);
    settings.set(SettingsKeys::provider, "localMLX");
    settings.set("mlxModelID", "M");
    open(id);
    vm->setDraft(std::string(50, 'x'));
    // The parts are session, message count, marks, draft length, provider and model. Marks are
    // 1000 for the pinned message and 10 more once one is excluded, hence 1010 below. The length
    // counts whole steps of 24 characters: 50 / 24 = 2, 23 / 24 = 0, 24 / 24 = 1.
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1000|2|localMLX|M");

    vm->setDraft(std::string(23, 'x'));
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1000|0|localMLX|M");
    vm->setDraft(std::string(24, 'x'));
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1000|1|localMLX|M");
    // Characters, not bytes.
    vm->setDraft("äöüäöüäöüäöüäöüäöüäöüäö");
    // Each of these letters takes two bytes in UTF-8: by bytes, 23 letters would come to 46 / 24 =
    // 1 step instead of 0.
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1000|0|localMLX|M");

    const auto list = vm->messages();
    chat->setExcluded(true, list[5].id, id);
    pump();
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1010|0|localMLX|M");
    settings.set(SettingsKeys::provider, "appleIntelligence");
    pump();
    EXPECT_EQ(vm->contextEstimateKey(), id + "|12|1010|0|appleIntelligence|Apple Intelligence");
}

TEST_F(ChatState, EstimateWaitsForQuietAndChangesWithinItGiveOne) {
    open(id);
    EXPECT_FALSE(vm->contextEstimate().has_value());
    // The quiet time is 250 ms: nothing after 249, one estimate at the next millisecond.
    advance(std::chrono::milliseconds(249));
    EXPECT_EQ(estimates, 0);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(estimates, 1);
    ASSERT_TRUE(vm->contextEstimate().has_value());
    EXPECT_EQ(vm->contextEstimate()->window.tokens, 8192);

    // Typing within one step of 24 characters starts nothing.
    vm->setDraft("short");
    estimate();
    EXPECT_EQ(estimates, 1);

    // The key goes from step 0 to 1 and, 100 ms later, to 2. The second change falls within the
    // quiet time of the first, so both together give one estimate.
    vm->setDraft(std::string(30, 'a'));
    advance(std::chrono::milliseconds(100));
    vm->setDraft(std::string(60, 'a'));
    estimate();
    EXPECT_EQ(estimates, 2);
    // Begins with the last part so that the pointer is set even if no part is called "question".
    const auto* question = &vm->contextEstimate()->parts.back();
    for (const auto& p : vm->contextEstimate()->parts)
        if (p.name == "question") question = &p;
    EXPECT_GT(question->tokens, 0);
}

TEST_F(ChatState, AStaleEstimateIsDroppedAndAllStoresPassNoInstructions) {
    std::vector<std::optional<std::string>> instructions;
    auto s = services();
    // Records the instructions handed over, then runs the real estimator, so the chat gets a
    // genuine result.
    s.estimate = [&](const AppSettings& a, const std::optional<std::string>& i, const std::vector<ChatMessage>& h,
                     const std::string& d) {
        instructions.push_back(i);
        return ContextEstimator::estimate(a, i, h, d);
    };
    store.setProjectCustomPrompt(storeA, "Answer in rhyme.");
    manager->refresh();
    pump();
    open(id, storeA, s);
    estimate();
    ASSERT_EQ(instructions.size(), 1u);
    EXPECT_EQ(instructions[0], std::optional<std::string>("Answer in rhyme."));

    const std::string all = newSession(std::string(RAGEngine::allProjectsID));
    auto s2 = services();
    s2.estimate = s.estimate;
    open(all, std::string(RAGEngine::allProjectsID), s2);
    estimate();
    ASSERT_EQ(instructions.size(), 2u);
    // The chat across all stores has no single store whose prompt could apply, so it passes none.
    EXPECT_FALSE(instructions[1].has_value());

    // Hidden during the quiet time: nothing is estimated.
    vm->setDraft(std::string(48, 'a'));
    vm->disappear();
    estimate();
    EXPECT_EQ(instructions.size(), 2u);
}

// ---- Message list ----

TEST_F(ChatState, ContextStartLineAndDimmingFollowTheIncludedTurns) {
    std::vector<ChatMessage> list;
    // Index 1 is pinned, so that a pinned turn can lie in the context apart from the others.
    for (int i = 0; i < 8; ++i)
        list.push_back(addMessage(id, i % 2 ? ChatRole::assistant : ChatRole::user, "turn", i == 1));
    open(id);
    EXPECT_FALSE(vm->contextStartIndex().has_value());
    for (const auto& m : vm->messages()) EXPECT_EQ(vm->opacity(m), 1.0);

    // Only the estimate's ids matter here; the rest of it is real.
    estimate();
    ASSERT_TRUE(vm->contextEstimate().has_value());
    // Swaps the included ids in a copy of the real estimate, so each row sets the context by hand.
    auto withIncluded = [&](std::set<std::string> ids) {
        auto e = *vm->contextEstimate();
        e.includedIds = std::move(ids);
        return e;
    };
    struct Case {
        std::string name;
        std::set<std::string> included;
        std::optional<std::size_t> start;
        std::vector<double> opacity;
    };
    std::set<std::string> everyId;
    for (const auto& m : list) everyId.insert(m.id);
    // The start is the first included turn that is not pinned: with 1 and 4 to 7 included it is 4,
    // and with the pinned one alone there is none. Turns left out fade to 0.55, also those between
    // a pinned turn and the start.
    const std::vector<Case> cases{
        {"all", everyId, 0, std::vector<double>(8, 1.0)},
        {"from the fifth",
         {list[1].id, list[4].id, list[5].id, list[6].id, list[7].id},
         4,
         {0.55, 1.0, 0.55, 0.55, 1.0, 1.0, 1.0, 1.0}},
        {"only pinned", {list[1].id}, std::nullopt, {0.55, 1.0, 0.55, 0.55, 0.55, 0.55, 0.55, 0.55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->setContextEstimate(withIncluded(c.included));
        EXPECT_EQ(vm->contextStartIndex(), c.start);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(vm->opacity(vm->messages()[i]), c.opacity[i]) << i;
            // A start at index 0 draws no line, since nothing above it was left out.
            EXPECT_EQ(vm->contextStartLineBefore(i), c.start && *c.start >= 1 && *c.start == i) << i;
        }
    }
    // Turning the marks off ends line and dimming at once, though the estimate is still there.
    settings.set(SettingsKeys::chatShowContextMarks, false);
    EXPECT_FALSE(vm->contextStartIndex().has_value());
    EXPECT_EQ(vm->opacity(vm->messages()[0]), 1.0);
}

TEST_F(ChatState, RunningAnswerStatusAndEmptyState) {
    open(id);
    EXPECT_TRUE(vm->showsEmptyState());
    EXPECT_EQ(vm->emptyStateSymbol(), "bubble.left.and.text.bubble.right");
    EXPECT_EQ(vm->emptyStateTitle().toStdString(), "Ask a question about your document store");
    EXPECT_EQ(vm->emptyStateSubtitle().toStdString(),
              "Answers are based solely on this knowledge store's documents and Q&A pairs.");
    // A store that reads a parent store says so.
    manager->parentIdsByProject.set({{storeA, {storeB}}});
    EXPECT_EQ(vm->emptyStateSubtitle().toStdString(),
              "Answers are based on this knowledge store's documents and Q&A pairs and on those of its parent "
              "stores: Beta.");
    manager->parentIdsByProject.set({});

    // Three gates stop the answer between its phases so the status text can be read in each:
    // before the search is over, before the first text, and before the end. The answer waits on
    // them, so each must be released for the test to finish.
    Latch searched, generate, finish;
    behaviour = [&](const RAGEngine::AnswerRequest& request) {
        searched.wait();
        // An empty piece says that the search is over and writing has begun, without any text to
        // show yet.
        request.onToken("");
        generate.wait();
        request.onToken("Hello");
        finish.wait();
        return answered("Hello world");
    };
    vm->setDraft("Hi");
    vm->sendDraft();
    drainUntil([&] { return requestCount() == 1; });
    // The request reaching the engine says nothing about the main side; this drain lets the chat's
    // new state arrive there.
    MainExecutor::shared().drain();
    EXPECT_FALSE(vm->showsEmptyState());
    EXPECT_TRUE(vm->isAnsweringHere());
    EXPECT_EQ(vm->busyStatusText().toStdString(), "Searching the document store …");
    // Loading the model outranks both phases, so it is tried while searching and again while
    // writing.
    loading.isLoadingModel = true;
    EXPECT_EQ(vm->busyStatusText().toStdString(), "Loading the AI model – first use after launch …");
    loading.isLoadingModel = false;
    searched.release();
    drainUntil([&] { return chat->isGenerating(); });
    EXPECT_EQ(vm->busyStatusText().toStdString(), "Formulating the answer …");
    loading.isLoadingModel = true;
    EXPECT_EQ(vm->busyStatusText().toStdString(), "Loading the AI model – first use after launch …");
    loading.isLoadingModel = false;
    EXPECT_FALSE(vm->streamingDisplay().has_value());
    generate.release();
    drainUntil([&] { return vm->streamingDisplay().has_value(); });
    EXPECT_EQ(vm->streamingDisplay()->toStdString(), "Hello \u258C");
    finish.release();
    pump();
    EXPECT_FALSE(vm->isAnsweringHere());
    EXPECT_EQ(vm->messages().size(), 2u);

    const std::string all = newSession(std::string(RAGEngine::allProjectsID));
    open(all, std::string(RAGEngine::allProjectsID));
    EXPECT_EQ(vm->emptyStateSymbol(), "square.stack.3d.up");
    EXPECT_EQ(vm->emptyStateTitle().toStdString(), "Chat across all your knowledge stores");
}

TEST_F(ChatState, StreamingScrollsAtMostOncePerThreeTenthsOfASecond) {
    open(id);
    std::vector<bool> scrolls;
    QObject::connect(vm.get(), &ChatViewModel::scrollRequested, [&](bool animated) { scrolls.push_back(animated); });
    // The clock goes on 50 ms from piece to piece, so twenty pieces cover about a second without
    // waiting.
    clockStep = std::chrono::milliseconds(50);
    behaviour = [&](const RAGEngine::AnswerRequest& request) {
        request.onToken("");
        for (int i = 0; i < 20; ++i) request.onToken("w ");
        return answered("done");
    };
    vm->setDraft("Stream please");
    vm->sendDraft();
    pump();
    // The start and the end of the answer (isAnswering and the new messages) scroll animated.
    int unanimated = 0, animated = 0;
    for (bool a : scrolls) (a ? animated : unanimated)++;
    EXPECT_GE(animated, 2);
    // 20 pieces 50 ms apart: the first scrolls at once, then one every seventh piece.
    EXPECT_EQ(unanimated, 3);
    // Each animated scroll is followed by a plain one 0.25 s later.
    advance(ChatViewModel::secondScrollDelay);
    int after = 0;
    for (bool a : scrolls) after += a ? 0 : 1;
    // `animated` was counted before the delay passed, so it is the number of plain scrolls that
    // had to be added.
    EXPECT_EQ(after, 3 + animated);
}

TEST_F(ChatState, CancelStopsTheRunningAnswer) {
    open(id);
    // Atomic, because the answer runs on another thread than the test that polls it.
    std::atomic<bool> entered{false};
    behaviour = [&](const RAGEngine::AnswerRequest&) -> RAGEngine::Answer {
        waitForBoundStop(entered);
        return answered("never");
    };
    vm->setDraft("Long one");
    vm->sendDraft();
    // Cancelling makes sense only once the answer is running; before that this would test a
    // request that had not begun.
    drainUntil([&] { return entered.load(); });
    vm->cancelAnswer();
    pump();
    EXPECT_FALSE(chat->isAnswering());
}

// ---- Hints ----

// Every store's chat cannot see into a locked vault: it says the vault is locked, not that
// the stores are empty, and says "empty" again once the vault is open and empty.
TEST_F(ChatState, AllStoresBehindALockedVaultAreToldAsLocked) {
    using Kind = ChatViewModel::HintKind;
    const SymmetricKey key(Data(32, 0x42));
    store.encryptProjectData(storeB, VaultKeyBundle{}, key);
    const std::string doc = document(storeB, "secret.pdf");
    // The document is written while the vault is open; closing it afterwards leaves a store whose
    // contents the chat cannot see.
    store.closeVaultDatabase(storeB);
    manager->refresh();
    pump();
    const std::string all(RAGEngine::allProjectsID);
    ChatViewModel& m = open(newSession(all), all);
    EXPECT_EQ(m.hint().kind, Kind::vaultLocked);
    EXPECT_EQ(m.hint().text.toStdString(), "This vault is locked.");

    store.openVaultDatabase(storeB, key);
    // With its one document deleted, the opened store is really empty, so the hint must change its
    // kind and not merely vanish.
    store.deleteDocument(doc);
    ChatViewModel& unlocked = open(newSession(all), all);
    EXPECT_EQ(unlocked.hint().kind, Kind::emptyStore);
}

// A store's name stands in the linked hint as it is written: marks, tags and brackets in it
// make no emphasis, tag or link of their own; the hint's one link is its own.
TEST_F(ChatState, AStoresNameInTheHintIsTextNotMarkdown) {
    const std::string storeC = "CCCCCCCC-CCCC-CCCC-CCCC-CCCCCCCCCCCC";
    // Emphasis, a tag, a link and code, whose marks Markdown would swallow if the name went in
    // unescaped.
    const std::string name = "Empty <b>*x*</b> [a](b) _y_ `z`";
    store.createProject(storeC, kelvane::testing::storeName(name));
    manager->refresh();
    pump();
    ChatViewModel& m = open(newSession(storeC), storeC);
    ASSERT_EQ(m.hint().kind, ChatViewModel::HintKind::emptyStoreLinked);
    QTextDocument shown;
    // Read back through Qt's Markdown reader, since what counts is what the user sees and can
    // click, not the escaped source.
    shown.setMarkdown(m.hint().text);
    EXPECT_NE(shown.toPlainText().toStdString().find("\"" + name + "\""), std::string::npos)
        << shown.toPlainText().toStdString();
    std::vector<std::string> links;
    // Link targets sit in the character format of the text's fragments, so every block is walked
    // fragment by fragment.
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.push_back(it.fragment().charFormat().anchorHref().toStdString());
    EXPECT_EQ(links, (std::vector<std::string>{"kelvane:kb"}));
}

TEST_F(ChatState, HintsInTheirOrder) {
    using Kind = ChatViewModel::HintKind;
    settings.set(SettingsKeys::provider, "appleIntelligence");
    auto vmOf = [&](const std::string& project) -> ChatViewModel& { return open(newSession(project), project); };
    // No documents: the linked hint with the store's name.
    EXPECT_EQ(vmOf(storeA).hint().kind, Kind::emptyStoreLinked);
    EXPECT_EQ(vm->hint().text.toStdString(),
              "The document store of knowledge store \"Alpha\" is empty – add documents via \"Document Store\" in the "
              "sidebar or click [here](kelvane:kb).");
    // A store the manager does not know has no name, so the quotes stay empty and nothing fails.
    EXPECT_EQ(vmOf("unknown-store").hint().text.toStdString(),
              "The document store of knowledge store \"\" is empty – add documents via \"Document Store\" in the "
              "sidebar or click [here](kelvane:kb).");
    EXPECT_EQ(vmOf(std::string(RAGEngine::allProjectsID)).hint().kind, Kind::emptyStore);

    document(storeA, "a.pdf");
    manager->refresh();
    pump();
    ChatViewModel& m = vmOf(storeA);
    EXPECT_EQ(m.hint().kind, Kind::smallContext);
    EXPECT_EQ(m.hint().text.toStdString(),
              "The on-device model has a small context window – answers use fewer excerpts from the knowledge store.");
    // From here on states are added without clearing the earlier ones, so each new hint shows that
    // it outranks the last: indexing over a stale index over a small context.
    manager->indexIsStale.set(true);
    EXPECT_EQ(m.hint().kind, Kind::staleIndex);
    // It sends the user to the settings page that holds "Re-index All Documents".
    const QString stale = m.hint().text;
    const QString arrow = QString::fromUtf8("Settings → ");
    ASSERT_TRUE(stale.contains(arrow)) << stale.toStdString();
    // Cuts out what follows the arrow, less the closing character, and compares it with the real
    // tab title, so renaming the tab without the hint is noticed.
    QString page = stale.mid(stale.indexOf(arrow) + arrow.size());
    page.chop(1);
    EXPECT_EQ(page.toStdString(), titleText(SettingsTab::embeddingModel));
    manager->isIndexing.set(true);
    progress.setIndexing(0.4567);
    EXPECT_EQ(m.hint().kind, Kind::indexing);
    EXPECT_EQ(m.hint().text.toStdString(),
              "Indexing in progress (45 %) – please wait, answers may be incomplete until it finishes.");
    manager->isIndexing.set(false);
    manager->indexIsStale.set(false);
    settings.set(SettingsKeys::provider, "openai");
    pump();
    EXPECT_EQ(m.hint().kind, Kind::none);
}

TEST_F(ChatState, NoEmptyStoreHintBeforeTheFirstCheck) {
    // Built by hand instead of through open(), so that the hint can be read before pump() lets the
    // first check come in. Saying "empty" that early would be a guess.
    vm = std::make_unique<ChatViewModel>(services(), id, storeA);
    vm->appear();
    EXPECT_EQ(vm->hint().kind, ChatViewModel::HintKind::none);
    pump();
    EXPECT_EQ(vm->hint().kind, ChatViewModel::HintKind::emptyStoreLinked);
}

TEST(ChatIndexingHint, PercentageIsTruncated) {
    struct Case {
        double fraction;
        int percent;
    };
    // Cut off, not rounded: 0.999 stays at 99, so 100 does not appear before the work is done.
    for (const auto& c : std::vector<Case>{{0, 0}, {0.999, 99}, {1, 100}, {0.4567, 45}}) {
        EXPECT_EQ(ChatViewModel::indexingHintText(c.fraction).toStdString(),
                  "Indexing in progress (" + std::to_string(c.percent) +
                      " %) – please wait, answers may be incomplete until it finishes.");
    }
}

// ---- Focus, tags, dictation, lifecycle ----

TEST_F(ChatState, QueuedFocusDocumentsOfThisStoreComeInOnce) {
    const std::string d1 = document(storeA, "one.pdf");
    const std::string d2 = document(storeB, "two.pdf");
    const std::string d3 = document(storeA, "three.pdf");
    manager->refresh();
    pump();
    chat->focusDocument(d1, "one.pdf", storeA);
    // This one belongs to storeB: the chat of storeA must leave it queued for a chat of its own
    // store.
    chat->focusDocument(d2, "two.pdf", storeB);
    pump();
    open(id);
    ASSERT_EQ(vm->focusDocs().size(), 1u);
    EXPECT_EQ(vm->focusDocs()[0].id, d1);
    ASSERT_EQ(chat->pendingFocusDocs().size(), 1u);
    EXPECT_EQ(chat->pendingFocusDocs()[0].projectId, storeB);

    chat->focusDocument(d1, "one.pdf", storeA);
    pump();
    EXPECT_EQ(vm->focusDocs().size(), 1u);
    // Two chips of one id leave together.
    chat->setPendingFocusDocs({{d3, "three.pdf", storeA}, {d3, "three (copy).pdf", storeA}});
    pump();
    // One pinned before plus the two queued entries, which share an id but both come in. Removal
    // goes by id and takes both, leaving 3 - 2 = 1.
    ASSERT_EQ(vm->focusDocs().size(), 3u);
    vm->removeFocusDoc(d3);
    EXPECT_EQ(vm->focusDocs().size(), 1u);
}

TEST_F(ChatState, AChatOfAnotherWindowTakesNoQueuedDocuments) {
    MainViewState other(settings);
    auto s = services();
    // The chat belongs to `other` while `view` is the current window, so the queued document is
    // left for the latter.
    s.windowState = &other;
    s.currentWindowState = [this] { return &view; };
    chat->focusDocument("d1", "one.pdf", storeA);
    pump();
    open(id, storeA, s);
    EXPECT_TRUE(vm->focusDocs().empty());
    EXPECT_EQ(chat->pendingFocusDocs().size(), 1u);
}

TEST_F(ChatState, TagsAreSortedAndTheFilterPrunedInAStoreChat) {
    const auto b = store.createTag(kelvane::testing::tagName("Bills"), std::nullopt);
    const auto a = store.createTag(kelvane::testing::tagName("archive"), std::nullopt);
    const auto c = store.createTag(kelvane::testing::tagName("Contracts"), std::nullopt);
    const std::string d1 = document(storeA, "one.pdf");
    const std::string d2 = document(storeA, "two.pdf");
    store.setTag(d1, b.id, true);
    store.setTag(d2, a.id, true);
    store.setTag(d2, c.id, true);
    manager->refresh();
    pump();
    open(id);
    ASSERT_EQ(vm->projectTags().size(), 3u);
    // Sorted without regard to case: by bytes "Bills" and "Contracts" would come before "archive".
    EXPECT_EQ(vm->projectTags()[0].name, "archive");
    EXPECT_EQ(vm->projectTags()[1].name, "Bills");
    EXPECT_EQ(vm->projectTags()[2].name, "Contracts");

    vm->toggleTag(c.id);
    vm->toggleTag(b.id);
    vm->toggleTag(b.id);
    EXPECT_EQ(vm->chatTagFilter(), std::set<std::string>({c.id}));
    ASSERT_TRUE(vm->chatTag(c.id).has_value());
    EXPECT_FALSE(vm->chatTag("gone").has_value());

    store.setTag(d2, c.id, false);
    store.createTag(kelvane::testing::tagName("New"), std::nullopt);  // the tag count changes the key
    manager->refresh();
    pump();
    EXPECT_TRUE(vm->chatTagFilter().empty());
    // The filter lost the tag that no document carries any more, and "New" is on none either,
    // which leaves "archive" and "Bills".
    EXPECT_EQ(vm->projectTags().size(), 2u);
}

// A tag taken off the last document of the store that carried it leaves the menu and the
// filter, though no count of tags or documents changed: else every question would find nothing.
TEST_F(ChatState, ATagTakenOffItsLastDocumentLeavesTheFilter) {
    const auto bills = store.createTag(kelvane::testing::tagName("Bills"), std::nullopt);
    const auto other = store.createTag(kelvane::testing::tagName("Other"), std::nullopt);
    const std::string d1 = document(storeA, "one.pdf");
    const std::string d2 = document(storeA, "two.pdf");
    store.setTag(d1, bills.id, true);
    manager->refresh();
    pump();
    open(id);
    // "Other" exists but is on no document yet, so the menu leaves it out.
    ASSERT_EQ(vm->projectTags().size(), 1u);
    vm->toggleTag(bills.id);
    ASSERT_EQ(vm->chatTagFilter(), std::set<std::string>({bills.id}));

    // The other tag goes on, this one comes off: the same numbers as before.
    store.setTag(d2, other.id, true);
    store.setTag(d1, bills.id, false);
    manager->refresh();
    pump();
    EXPECT_TRUE(vm->chatTagFilter().empty());
    ASSERT_EQ(vm->projectTags().size(), 1u);
    EXPECT_EQ(vm->projectTags()[0].id, other.id);
}

TEST_F(ChatState, AllStoresOfferTheManagersTagsAndNeverPrune) {
    store.createTag(kelvane::testing::tagName("Zeta"), std::nullopt);
    store.createTag(kelvane::testing::tagName("alpha"), std::nullopt);
    manager->refresh();
    pump();
    const std::string all = newSession(std::string(RAGEngine::allProjectsID));
    open(all, std::string(RAGEngine::allProjectsID));
    // Here the list is the manager's, in its order, including tags that no document carries.
    ASSERT_EQ(vm->projectTags().size(), manager->tags().size());
    for (std::size_t i = 0; i < manager->tags().size(); ++i) EXPECT_EQ(vm->projectTags()[i], manager->tags()[i]);
    // An id without a tag behind it is accepted, which shows below that a refresh prunes nothing
    // in this chat.
    vm->toggleTag("no-such-tag");
    document(storeA, "x.pdf");
    manager->refresh();
    pump();
    EXPECT_EQ(vm->chatTagFilter(), std::set<std::string>({"no-such-tag"}));
}

// Plays the speech recognizer by hand. Setting a field alone tells nobody; start(), stop() and
// hear() also emit `changed`, on which the chat reads the transcript.
struct FakeDictation final : ChatDictation {
    bool recognizer = true;
    bool recording = false;
    std::string text;
    std::optional<std::string> error;
    bool hasRecognizer() const override { return recognizer; }
    bool isRecording() const override { return recording; }
    std::string transcript() const override { return text; }
    std::optional<std::string> lastError() const override { return error; }
    void start() override {
        recording = true;
        text.clear();
        changed.emitNow();
    }
    void stop() override {
        recording = false;
        changed.emitNow();
    }
    void hear(std::string t, bool stillRecording = true) {
        text = std::move(t);
        recording = stillRecording;
        changed.emitNow();
    }
};

TEST_F(ChatState, DictationAppendsToTheTypedWords) {
    FakeDictation dictation;
    auto s = services();
    s.dictation = &dictation;
    open(id, storeA, s);
    EXPECT_TRUE(vm->showsDictation());
    vm->setDraft("two words");
    vm->toggleDictation();
    // The typed words are kept with a blank behind them, ready for the transcript to be joined on.
    EXPECT_EQ(vm->dictationBase(), "two words ");
    dictation.hear("a dictated");
    // A transcript is the whole of what was heard so far, so it replaces the former one behind the
    // base and is not added to it.
    dictation.hear("a dictated phrase");
    EXPECT_EQ(vm->draft(), "two words a dictated phrase");
    vm->toggleDictation();  // stops, keeps the base
    EXPECT_FALSE(dictation.recording);
    EXPECT_EQ(vm->dictationBase(), "two words ");
    // An empty transcript at the end must not wipe out the words already in the draft.
    dictation.hear("", false);
    EXPECT_EQ(vm->draft(), "two words a dictated phrase");

    vm->setDraft("");
    vm->toggleDictation();
    dictation.hear("alone");
    EXPECT_EQ(vm->draft(), "alone");

    dictation.recognizer = false;
    EXPECT_FALSE(vm->showsDictation());
    vm.reset();  // before the dictation it observes
}

TEST_F(ChatState, SwitchingSessionsMovesTheOnScreenCount) {
    open(id);
    EXPECT_EQ(chat->visibleSessions().count(id), 1u);
    const std::string next = newSession();
    vm->showSession(next, storeA);
    pump();
    EXPECT_EQ(chat->visibleSessions().count(id), 0u);
    // The count moves as a whole: the old session's entry goes and the new one stands at one view.
    EXPECT_EQ(chat->visibleSessions().at(next), 1);
    vm->disappear();
    EXPECT_EQ(chat->visibleSessions().count(next), 0u);
}

// A notice says why a file did not go with this chat's question: another chat shown in the
// same view does not show it, and it is there again when its chat comes back.
TEST_F(ChatState, ANoticeStaysInTheChatThatRaisedIt) {
    open(id);
    EXPECT_FALSE(vm->handleDrop({file("notes.zip")}));
    ASSERT_TRUE(vm->attachmentNotice().has_value());
    const QString raised = *vm->attachmentNotice();
    const std::string other = newSession();
    vm->showSession(other, storeA);
    pump();
    EXPECT_FALSE(vm->attachmentNotice().has_value()) << vm->attachmentNotice()->toStdString();
    vm->showSession(newSession(storeB), storeB);
    pump();
    EXPECT_FALSE(vm->attachmentNotice().has_value());
    // Staged in one chat, refused there, though the view shows another by then.
    vm->showSession(other, storeA);
    vm->pickFile(home.path() / "files" / "missing.pdf");
    // Switched before the pump, so the refusal comes in while `id` is on the screen. It must be
    // filed under `other`, where the file was picked.
    vm->showSession(id, storeA);
    pump();
    EXPECT_EQ(vm->attachmentNotice(), raised);
    vm->showSession(other, storeA);
    pump();
    ASSERT_TRUE(vm->attachmentNotice().has_value());
    EXPECT_TRUE(vm->attachmentNotice()->contains(QStringLiteral("“missing.pdf”")));
}

TEST_F(ChatState, AnotherStoresChatDropsThePinnedDocumentsAndFilters) {
    const std::string d1 = document(storeA, "one.pdf");
    manager->refresh();
    pump();
    chat->focusDocument(d1, "one.pdf", storeA);
    pump();
    open(id);
    vm->toggleTag("t1");
    // The draft belongs to the view and not to the store, so it is the one thing of the three that
    // survives the switch.
    vm->setDraft("kept");
    ASSERT_EQ(vm->focusDocs().size(), 1u);
    vm->showSession(newSession(storeB), storeB);
    pump();
    EXPECT_TRUE(vm->focusDocs().empty());
    EXPECT_TRUE(vm->chatTagFilter().empty());
    EXPECT_EQ(vm->draft(), "kept");
}

TEST_F(ChatState, DismissingTheDisclaimerHidesItInEveryChat) {
    open(id);
    // A second chat over the same services, not shown here: the dismissal has to reach it through
    // what the two share.
    ChatViewModel second(services(), newSession(), storeA);
    EXPECT_FALSE(vm->disclaimerDismissed());
    int seen = 0;
    QObject::connect(&second, &ChatViewModel::changed, [&] { ++seen; });
    vm->dismissDisclaimer();
    pump();
    EXPECT_TRUE(vm->disclaimerDismissed());
    EXPECT_TRUE(second.disclaimerDismissed());
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace kelvane::testing
