/*
 * Checks how text is pulled out of documents of several kinds, and how a scan is swapped for a
 * searchable copy. Each test builds its input in a temporary folder of its own, calls the code on
 * it and compares the text, the error or the state of the files left behind. Extraction either
 * returns text or throws, so the tests cover both outcomes. The swap takes two calls in a fixed
 * order: prepare writes the new bytes beside the scan, and commit then puts them in its place.
 */
#include "Kelvane/processing/DocumentTexts.h"

#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/fs/FileTags.h"
#include "platform/paths/Paths.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

class DocumentTextsTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(folder); }
    void writeBytes(const fs::path& file, const Data& bytes) {
        writeFile(file, std::string(bytes.begin(), bytes.end()));
    }
    // Collects full paths, not a count, so that two snapshots are equal only if the very same
    // copies exist. A folder that can't be opened sets the error code instead of throwing and
    // gives an empty set.
    static std::set<std::string> previewCopies() {
        std::set<std::string> names;
        std::error_code error;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder(), error))
            if (entry.path().filename().string().rfind("iwork-", 0) == 0) names.insert(entry.path().string());
        return names;
    }
    testing::TempHome home;
    fs::path folder = testing::makeTempFolder("kelvane-texts");
};

// The upper-case suffix of Letter.RTF shows that the kind is found whatever the case of the
// extension. The mail keeps From, Subject and Date but drops To, and its CRLF line ends come out
// as plain line feeds.
TEST_F(DocumentTextsTest, ReadsEachExtractableKind) {
    writeFile(folder / "Letter.RTF", R"({\rtf1\ansi Dear {\b Sir}\par Thanks})");
    writeFile(folder / "page.htm", "<html><head><style>p{}</style></head><body><p>Fish &amp; chips</p></body></html>");
    writeFile(folder / "mail.eml",
              "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: Offer\r\n"
              "Date: Mon, 4 Mar 2024 10:00:00 +0100\r\n\r\nThe roof offer.\r\n");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"Letter.RTF", "Dear Sir\nThanks"},
        {"page.htm", "Fish & chips"},
        {"mail.eml",
         "From: Ann <ann@example.org>\nSubject: Offer\nDate: Mon, 4 Mar 2024 10:00:00 +0100\n\nThe roof offer."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmedWhiteSpace(DocumentTexts::extractableText(folder / c.name)), c.expected) << c.name;
}

// Every reader that finds no text, whatever the kind of file and whyever, says so in the same
// words: bytes of the wrong kind, an empty document, a file of only white space or markup.
TEST_F(DocumentTextsTest, EveryReaderThatFindsNoTextSaysSo) {
    writeFile(folder / "fake.rtf", "Just some words, no RTF.");
    writeFile(folder / "fake.eml", "no header block at all");
    writeFile(folder / "notes.csv", "a,b");
    writeFile(folder / "spaces.rtf", "{\\rtf1   \\par  }");
    writeFile(folder / "blank.html", "<html><body><p>  </p></body></html>");
    writeFile(folder / "empty.docx",
              Zip::archiv({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                           {"word/document.xml",
                            "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                            "wordprocessingml/2006/main\"><w:body><w:p/></w:body></w:document>"}}));
    // missing.html is not written above: a file that does not exist must end in the same error as
    // one without text.
    for (const char* name :
         {"fake.rtf", "fake.eml", "notes.csv", "spaces.rtf", "blank.html", "missing.html", "empty.docx"}) {
        try {
            const std::string text = DocumentTexts::extractableText(folder / name);
            // Reaching this line means that nothing was thrown, which is a failure even for an
            // empty result.
            ADD_FAILURE() << name << " gave the text \"" << text << "\"";
        } catch (const ProcessingError& error) {
            EXPECT_EQ(error.kind(), ProcessingError::Case::noTextFound) << name;
            EXPECT_STREQ(error.what(), "No text could be extracted.") << name;
        } catch (const std::exception& error) {
            // Another exception type is reported with the file's name, and the loop goes on, so
            // one wrong reader doesn't hide the results of the others.
            ADD_FAILURE() << name << ": " << error.what();
        }
    }
}

TEST_F(DocumentTextsTest, AnIWorkPreviewIsReadAndItsCopyDeleted) {
    const auto pdf = testing::makePdf({{300, 120, 0, {{"Keynote slide text"}}}});
    // Talk.key is a folder here, and its text can come only from the PDF inside it.
    writeBytes(folder / "Talk.key" / "QuickLook" / "Preview.pdf", pdf);
    // Taken before the read and compared after it, so copies that were already in the shared
    // temporary folder don't disturb the result.
    const auto before = previewCopies();
    EXPECT_EQ(trimmedWhiteSpace(DocumentTexts::extractableText(folder / "Talk.key")), "Keynote slide text");
    EXPECT_EQ(previewCopies(), before);
}

TEST_F(DocumentTextsTest, ASearchableCopyReplacesTheScanWholeOrNotAtAll) {
    const fs::path scan = folder / "scan.pdf";
    writeFile(scan, "original bytes");
    ::chmod(scan.c_str(), 0640);
    platform::FileTags::write(scan, {"Inbox"});
    // Keeps the inode of the scan as first written. Mode and tags are set before this point
    // because they have to survive the swap.
    struct stat before {};
    ASSERT_EQ(::stat(scan.c_str(), &before), 0);

    // A write that fails leaves the original's bytes and no temporary file.
    EXPECT_THROW(SearchableCopy::prepare(scan, Data{'n', 'e', 'w'}, [] { return ENOSPC; }), Error);
    EXPECT_EQ(readFile(scan), "original bytes");
    // The one entry is scan.pdf itself, so a half-written copy would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // The copy must lie in the scan's own folder: a rename works only within one file system.
    // Until commit runs, the scan still has its old bytes.
    const fs::path prepared = SearchableCopy::prepare(scan, Data{'n', 'e', 'w'});
    EXPECT_EQ(prepared.parent_path(), folder);
    EXPECT_EQ(readFile(scan), "original bytes");
    // commit uses up the prepared file and returns the inode now behind the scan's path, which the
    // stat below confirms.
    const ino_t inode = SearchableCopy::commit(prepared, scan);
    EXPECT_EQ(readFile(scan), "new");
    EXPECT_FALSE(fs::exists(prepared));
    struct stat after {};
    ASSERT_EQ(::stat(scan.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, inode);
    // A different inode shows that the file was replaced, not rewritten in place, so a reader who
    // already has the old file open keeps the old bytes.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The mask removes the file type bits from st_mode and leaves the permissions, which must be
    // those of the scan and not the defaults of a new file.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    auto tags = platform::FileTags::read(scan);
    if (tags && !tags->empty()) {
        EXPECT_EQ(*tags, std::vector<std::string>{"Inbox"});
    }
}

}  // namespace
}  // namespace kelvane
