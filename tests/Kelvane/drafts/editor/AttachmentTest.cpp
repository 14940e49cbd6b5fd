// A file dropped on the editor becomes the assistant's attachment: only the first local file
// of a drop is read (the others are named), with the chat's own reader on real files; the indicator stays 0.4 s on
// the editor's clock; an unreadable file keeps the earlier attachment; of several drops read
// at once only the newest applies.
#include "Kelvane/chat/ChatStore.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <fstream>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Follows a dropped file from nimmAn() to the attachment shown in the editor. nimmAn() posts the
// read to the held executor, readAll() runs it with the chat's reader and serves the main
// executor, and the result shows once the hand clock has moved 400 ms. A test therefore goes
// through these three steps in this order, and can stop between them to look at the indicator. The
// files are real ones in a folder below the fixture's home.
struct Attachments : EditorFixture {
    std::filesystem::path folder;

    void SetUp() override {
        EditorFixture::SetUp();
        folder = home.path() / "dropped";
        std::filesystem::create_directories(folder);
        // Has to be set before an editor is created, since services() applies it at that moment
        // and not later.
        adjust = [](VM::Services& s) {
            s.attachmentReader = [](const std::filesystem::path& file) {
                return ChatStore::extractAttachmentText(file);
            };
        };
    }
    QUrl file(const std::string& name, const std::string& content) {
        const auto path = folder / name;
        // Binary mode keeps line breaks as given, so the text can be compared exactly. The
        // temporary stream closes at the end of the statement, which puts the content on disk
        // before the URL is used.
        std::ofstream(path, std::ios::binary) << content;
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }
    //! Runs the held reads, then the main executor; the clock stays.
    void readAll() {
        while (reads.runOne()) settle();
        // Serves the main executor even when no read was held and the loop body never ran.
        settle();
    }
    // Counts headings in the whole debug log. Earlier attachments leave entries too, so the tests
    // compare with a count taken before the step they check.
    int entwurfEntries() {
        const std::string log = debugText();
        int n = 0;
        for (auto at = log.find("===== ENTWURF ====="); at != std::string::npos;
             at = log.find("===== ENTWURF =====", at + 1))
            ++n;
        return n;
    }
};

TEST_F(Attachments, OnlyTheFirstLocalFileOfADropIsRead) {
    auto vm = opened(newDraft(storeA, "Letter"));
    // A web address in front of the files is passed over: the first local file is read, and the
    // notice does not name the address among those left behind.
    const QUrl web("https://example.com/a.txt");
    EXPECT_TRUE(
        vm->nimmAn({web, file("first.txt", "First file"), file("second.txt", "Second"), file("third.txt", "Third")}));
    // The indicator is on from the moment of the drop, before the read has run.
    EXPECT_TRUE(vm->anhangLaeuft());
    // One read for three files: the others are never opened.
    EXPECT_EQ(reads.size(), 1u);
    readAll();
    clock.advance(400ms);
    ASSERT_TRUE(vm->anhang());
    EXPECT_EQ(vm->anhang()->name, "first.txt");
    EXPECT_EQ(vm->anhang()->text, "First file");
    EXPECT_FALSE(vm->anhangLaeuft());
    // The files left out are named, not dropped without a word.
    EXPECT_EQ(vm->fehler(), "One file is attached at a time, so “second.txt”, “third.txt” stayed behind.");

    // A single file says nothing more.
    ASSERT_TRUE(vm->nimmAn({file("only.txt", "Only")}));
    readAll();
    clock.advance(400ms);
    EXPECT_EQ(vm->anhang()->name, "only.txt");
    // Accepting a new drop also takes away the notice about the files left behind earlier.
    EXPECT_FALSE(vm->fehler());
}

TEST_F(Attachments, ADropWithoutAFileIsRefusedAndChangesNothing) {
    auto vm = opened(newDraft(storeA, "Letter"));
    ASSERT_TRUE(vm->nimmAn({file("kept.txt", "Kept")}));
    readAll();
    clock.advance(400ms);
    ASSERT_TRUE(vm->anhang());
    // An error already on screen shows that a refused drop leaves the error line alone, neither
    // clearing it nor adding a message.
    vm->setFehler(std::string("Earlier error."));
    // No URL at all, a web address, and a list in which neither the mail address nor the empty URL
    // is a local file.
    const std::vector<QList<QUrl>> refused{
        {},
        {QUrl("https://example.com/notes.txt")},
        {QUrl("mailto:someone@example.com"), QUrl()},
    };
    for (const auto& urls : refused) {
        EXPECT_FALSE(vm->nimmAn(urls));
        EXPECT_FALSE(vm->anhangLaeuft());
        // The refusal comes at once: nothing was posted, so there is no read to run and no clock
        // to move.
        EXPECT_EQ(reads.size(), 0u);
        EXPECT_EQ(vm->anhang()->name, "kept.txt");
        EXPECT_EQ(vm->fehler(), "Earlier error.");
    }
}

TEST_F(Attachments, UnreadableFilesSayItAndKeepTheEarlierAttachment) {
    auto vm = opened(newDraft(storeA, "Letter"));
    ASSERT_TRUE(vm->nimmAn({file("good.txt", "Good text")}));
    readAll();
    clock.advance(400ms);
    // Kept to compare the whole attachment later, not just its name.
    const auto before = vm->anhang();
    ASSERT_TRUE(before);
    const int entries = entwurfEntries();
    const struct {
        std::string name;
        std::string content;
    } cases[] = {{"empty.txt", ""}, {"blank.txt", " \n\t\n "}};
    // An empty file and one with nothing but white space get the same message as a missing one.
    // The name in it is that of the new file, while the attachment is still the earlier one.
    for (const auto& c : cases) {
        ASSERT_TRUE(vm->nimmAn({file(c.name, c.content)}));
        readAll();
        clock.advance(400ms);
        EXPECT_FALSE(vm->anhangLaeuft());
        EXPECT_EQ(vm->fehler(), "No readable text in “" + c.name + "”.");
        EXPECT_EQ(vm->anhang(), before);
    }
    // A file that is gone reads as no text.
    ASSERT_TRUE(vm->nimmAn({QUrl::fromLocalFile(QString::fromStdString((folder / "gone.txt").string()))}));
    readAll();
    clock.advance(400ms);
    EXPECT_EQ(vm->fehler(), "No readable text in “gone.txt”.");
    EXPECT_EQ(vm->anhang(), before);
    // The count was taken after the good file, so equality means that none of the three failed
    // files wrote an entry.
    EXPECT_EQ(entwurfEntries(), entries);
}

TEST_F(Attachments, AGoodFileReplacesTheAttachmentClearsTheErrorAndIsLoggedOnce) {
    auto vm = opened(newDraft(storeA, "Letter"));
    ASSERT_TRUE(vm->nimmAn({file("old.txt", "Old")}));
    readAll();
    clock.advance(400ms);
    // Put there to see a successful read clear it.
    vm->setFehler(std::string("The model did not answer."));
    const int entries = entwurfEntries();

    // Untrimmed, with a character made of two code points and one of several.
    const std::string text = "  Gru\u0308ße 👍🏽\n";
    ASSERT_TRUE(vm->nimmAn({file("new.txt", text)}));
    readAll();
    clock.advance(400ms);
    ASSERT_TRUE(vm->anhang());
    EXPECT_EQ(vm->anhang()->name, "new.txt");
    // The text is attached as it stands in the file, with the blanks in front and the line break
    // at the end.
    EXPECT_EQ(vm->anhang()->text, text);
    // Counted as seen on screen: two blanks, five letters, a blank, the emoji and the line break
    // make 10. The "ü" written as two code points and the emoji with its skin tone count once
    // each; by code points it would be 12.
    EXPECT_EQ(vm->anhang()->chars, 10u);
    EXPECT_FALSE(vm->fehler());
    EXPECT_EQ(entwurfEntries(), entries + 1);
    EXPECT_NE(debugText().find("Anhang: new.txt, 10 Zeichen"), std::string::npos);
}

TEST_F(Attachments, TheIndicatorStaysAFewTenthsAfterTheReadAndAfterAnItemWithoutFile) {
    auto vm = opened(newDraft(storeA, "Letter"));
    // Counts as a local file but has no path, so the drop is accepted although there is nothing to
    // read.
    const QUrl withoutPath("file:");
    ASSERT_TRUE(withoutPath.isLocalFile());
    const struct {
        QUrl url;
        bool attached;
    } cases[] = {{file("ready.txt", "Ready"), true}, {withoutPath, false}};
    for (const auto& c : cases) {
        // Without this the second round would start with the attachment of the first and
        // has_value() would say nothing about its own drop.
        vm->removeAttachment();
        ASSERT_TRUE(vm->nimmAn({c.url}));
        readAll();
        EXPECT_TRUE(vm->anhangLaeuft());
        // One millisecond short of the limit: the read is done, yet the indicator is still on and
        // the attachment not visible. Both change together at 400 ms.
        clock.advance(399ms);
        EXPECT_TRUE(vm->anhangLaeuft());
        EXPECT_FALSE(vm->anhang());
        clock.advance(1ms);
        EXPECT_FALSE(vm->anhangLaeuft());
        EXPECT_EQ(vm->anhang().has_value(), c.attached);
        EXPECT_FALSE(vm->fehler()) << "an item without a file says nothing";
    }
}

TEST_F(Attachments, OfTwoDropsReadAtOnceOnlyTheNewerApplies) {
    // Both orders matter. If the older read ends first, its result must not appear; if it ends
    // last, it must not replace the newer file.
    for (const bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "the newer read ends first" : "the older, slower read ends last");
        auto vm = opened(newDraft(storeA, "Letter"));
        ASSERT_TRUE(vm->nimmAn({file("older.txt", "Older")}));
        ASSERT_TRUE(vm->nimmAn({file("newer.txt", "Newer")}));
        // The second drop does not withdraw the first read; both are held and both will run.
        ASSERT_EQ(reads.size(), 2u);
        // One read ends; then the other, the older one last when it is the slower.
        reads.runOne(newerFirst);
        // Serves the main executor for the one read just run, while the other is still held.
        settle();
        clock.advance(400ms);
        if (newerFirst) {
            ASSERT_TRUE(vm->anhang());
            EXPECT_EQ(vm->anhang()->name, "newer.txt");
            EXPECT_FALSE(vm->anhangLaeuft());
        } else {
            EXPECT_FALSE(vm->anhang()) << "the older drop's result is void";
            // The older result must not switch the indicator off either, since the indicator
            // belongs to the newest drop.
            EXPECT_TRUE(vm->anhangLaeuft()) << "the newer file is still being read";
        }
        // Runs the read that is left: the newer file in the first round, the outdated one in the
        // second. Either way the newer file has to be attached at the end.
        readAll();
        clock.advance(400ms);
        ASSERT_TRUE(vm->anhang());
        EXPECT_EQ(vm->anhang()->name, "newer.txt");
        EXPECT_FALSE(vm->anhangLaeuft());
    }
}

TEST_F(Attachments, RemovingAndTheHoverFlag) {
    auto vm = opened(newDraft(storeA, "Letter"));
    ASSERT_TRUE(vm->nimmAn({file("a.txt", "A")}));
    readAll();
    clock.advance(400ms);
    ASSERT_TRUE(vm->anhang());
    vm->removeAttachment();
    EXPECT_FALSE(vm->anhang());
    // The flag follows the setter with no file attached and no read under way.
    vm->setAnhangZiel(true);
    EXPECT_TRUE(vm->anhangZiel());
    vm->setAnhangZiel(false);
    EXPECT_FALSE(vm->anhangZiel());
}

}  // namespace
}  // namespace kelvane::testing
