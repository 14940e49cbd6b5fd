/*
 * Builds small Office, OpenDocument and iWork files entry by entry and checks the text or preview
 * PDF taken out of them. A document is opened as a ZIP container, its XML parts are read by file
 * extension, and the pieces are joined into plain text within a budget tied to the unpacked size.
 * Refused documents end in one fixed sentence, whatever the cause, and previews are copied to a
 * private temporary folder where the caller must delete them. The last tests use files that unpack
 * to far more than they weigh, and measure how much was really unpacked.
 */
#include "KelvaneCore/extraction/OfficeTextExtractor.h"

#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/services/LogManager.h"
#include "tests/KelvaneCore/extraction/LargeOfficeFiles.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/Paths.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::readFile;
using kelvane::testing::TempHome;

struct ZipEntry {
    std::string name;
    std::string content;
    // When set, content holds the path the link points to.
    bool symlink = false;
};

// The assertions need a function that returns nothing, and a failed one leaves only this function:
// the caller goes on with whatever file is there. An existing archive of the same name is
// replaced, which the tests that reuse a name rely on.
void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& entry : entries) {
        // The final 0 leaves the buffer with the caller, and libzip does not copy it. The data is
        // read when the archive is closed, so the entries must live until then.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        ASSERT_NE(source, nullptr);
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << entry.name;
        if (entry.symlink) {
            // Unix file modes sit in the upper 16 bits of the external attributes. The link type
            // there is what turns an ordinary entry into a symbolic link.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// The namespace is only the letter w, not the real one, so elements are matched by their written
// prefix. One of the Word cases binds x to the same namespace and expects its text to be ignored.
const std::string wordHead = R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body>)";
const std::string wordTail = "</w:body></w:document>";
// Nothing is escaped here or in run, so tests can pass markup and entities such as &amp; through
// unchanged.
std::string para(const std::string& inner) {
    return "<w:p>" + inner + "</w:p>";
}
std::string run(const std::string& text) {
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}

class OfficeTextExtractorTest : public ::testing::Test {
protected:
    TempHome home;
    // Initialised from home, so it must stay declared after it.
    fs::path folder = home.path() / "docs";
    void SetUp() override { fs::create_directories(folder); }

    std::string textOf(const std::string& name, const std::vector<ZipEntry>& entries) {
        fs::path file = folder / name;
        writeZip(file, entries);
        return OfficeTextExtractor::extractText(file);
    }
    // Turns the outcome into a string, so a document that is wrongly accepted shows up as "no
    // error" in the comparison.
    std::string errorOf(const std::string& name, const std::vector<ZipEntry>& entries) {
        try {
            textOf(name, entries);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
};

const std::string noText = "No readable text found in the document.";

TEST_F(OfficeTextExtractorTest, WordDocuments) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;
    };
    // Each case is the body of one document. In the first, four empty paragraphs lie between A and
    // B, and only one empty line remains. The tab cases tell a w:tab inside a run, which is a
    // character, from one inside w:tabs, which merely defines a tab stop.
    const std::vector<Case> cases = {
        {"empty paragraphs shrink to one empty line",
         para(run("A")) + para("") + para("") + para("") + para("") + para(run("B")), "A\n\nB"},
        {"tab between runs and a break",
         para(run("left") + "<w:r><w:tab/></w:r>" + run("right") + "<w:br/>" + run("next")), "left\tright\nnext"},
        {"tab stops of the paragraph are no tabs",
         para(run("Title")) +
             para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"right\" w:pos=\"9000\"/></w:tabs>"
                  "</w:pPr>" +
                  run("Name") + "<w:r><w:tab/><w:t>Amount</w:t></w:r>"),
         "Title\nName\tAmount"},
        {"a tab in a run of a text box counts",
         para(run("Box:")) +
             para("<w:r><w:pict><w:txbxContent><w:p><w:pPr><w:tabs><w:tab w:pos=\"1\"/></w:tabs></w:pPr>"
                  "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p></w:txbxContent></w:pict></w:r>"),
         "Box:\na\tb"},
        {"entities resolved, split runs joined", para(run("Fish &amp; ") + run("Chips")), "Fish & Chips"},
        {"text outside w:t is not collected", para("<w:r><w:instrText>PAGE</w:instrText></w:r>" + run("kept")), "kept"},
        {"CDATA is not collected", para("<w:r><w:t><![CDATA[hidden]]>shown</w:t></w:r>"), "shown"},
        {"other prefixes do not match", para("<x:t xmlns:x=\"w\">other</x:t>" + run("ours")), "ours"},
    };
    // The extension is in capitals, so it has to be compared without regard to case.
    for (const auto& c : cases) {
        EXPECT_EQ(textOf("a.DOCX", {{"word/document.xml", wordHead + c.body + wordTail}}), c.expected) << c.what;
    }
    // A part that breaks off keeps what was read before the error.
    EXPECT_EQ(textOf("b.docx", {{"word/document.xml", wordHead + para(run("before")) + "<w:p><w:t>after</w:x>more"}}),
              "before\nafter");
}

TEST_F(OfficeTextExtractorTest, Workbooks) {
    // Five strings, indexes 0 to 4. The second is split into runs and carries a ruby reading; all
    // its t elements are joined into MultiRunruby.
    const std::string shared =
        R"(<sst><si><t>Name</t></si><si><r><t>Multi</t></r><r><t>Run</t></r><rPh><t>ruby</t></rPh></si>)"
        R"(<si><t>c</t></si><si><t>d</t></si><si><t>e</t></si></sst>)";
    // The second sheet's id has no relationship and the third leads to a sheet without cells, so
    // neither leaves a line or a gap in the text.
    const std::string workbook =
        R"(<workbook xmlns:r="r"><sheets><sheet name="Data" r:id="rId1"/>)"
        R"(<sheet name="Missing" r:id="rId9"/><sheet name="Abs" r:id="rId2"/></sheets></workbook>)";
    const std::string rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
                             R"(<Relationship Id="rId2" Target="/xl/worksheets/other.xml"/></Relationships>)";
    // One row holds the special cells: C1 names string 7, which does not exist, and falls back to
    // the raw value; the cell without a reference and the blank E1 are skipped; F1 carries its
    // text inline.
    const std::string sheet1 =
        R"(<worksheet><sheetData><row><c r="A1" t="s"><v>0</v></c><c r="B1"><v>42</v></c>)"
        R"(<c r="C1" t="s"><v>7</v></c><c r="D1" t="s"><v>1</v></c><c><v>no reference</v></c>)"
        R"(<c r="E1"><v>  </v></c><c r="F1" t="inlineStr"><is><t>inline</t></is></c></row></sheetData></worksheet>)";
    const std::string empty = R"(<worksheet><sheetData/></worksheet>)";
    std::string text = textOf("book.xlsx", {{"xl/sharedStrings.xml", shared},
                                            {"xl/workbook.xml", workbook},
                                            {"xl/_rels/workbook.xml.rels", rels},
                                            {"xl/worksheets/sheet1.xml", sheet1},
                                            {"xl/worksheets/other.xml", empty}});
    EXPECT_EQ(text, "Data!A1: Name\nData!B1: 42\nData!C1: 7\nData!D1: MultiRunruby\nData!F1: inline");

    // Without a workbook part the sheet folder is listed, in plain character order.
    auto cell = [](const std::string& v) {
        return "<worksheet><sheetData><row><c r=\"A1\"><v>" + v + "</v></c></row></sheetData></worksheet>";
    };
    text = textOf("listed.xlsx", {{"xl/worksheets/sheet1.xml", cell("one")},
                                  {"xl/worksheets/sheet2.xml", cell("two")},
                                  {"xl/worksheets/sheet10.xml", cell("ten")},
                                  {"xl/worksheets/_rels/sheet1.xml.rels", "<x/>"},
                                  {"xl/worksheets/deeper/sheet0.xml", cell("deep")}});
    // Character order puts sheet10 before sheet2, and the label counts positions, not file
    // numbers, so the text "ten" is under Sheet 2. The entries in _rels and in the deeper folder
    // are not sheets.
    EXPECT_EQ(text, "Sheet 1!A1: one\n\nSheet 2!A1: ten\n\nSheet 3!A1: two");
}

TEST_F(OfficeTextExtractorTest, Presentations) {
    auto slide = [](const std::string& t) {
        return "<p:sld><a:p><a:r><a:t>" + t + "</a:t></a:r></a:p><a:p><a:r><a:t>more " + t +
               "</a:t></a:r></a:p></p:sld>";
    };
    std::string text = textOf("deck.pptx", {{"ppt/slides/slide10.xml", slide("ten")},
                                            {"ppt/slides/slide2.xml", slide("two")},
                                            {"ppt/slides/slide3.xml", "<p:sld><a:p/></p:sld>"},
                                            {"ppt/slides/slide1.xml", slide("one")},
                                            {"ppt/slides/_rels/slide1.xml.rels", slide("rels")},
                                            {"ppt/slideLayouts/slide4.xml", slide("layout")}});
    // Slides are sorted by number, so slide10 follows slide2, unlike the listed sheets of a
    // workbook. Slide 3 has no text and leaves no empty block, and the _rels and layout parts are
    // not read.
    EXPECT_EQ(text, "one\nmore one\n\ntwo\nmore two\n\nten\nmore ten");
}

TEST_F(OfficeTextExtractorTest, OpenDocumentText) {
    // Covers the forms of the space element: a count of 3 gives three spaces, while no count or an
    // unreadable one gives one.
    const std::string content =
        R"(<office:document-content><office:body><office:text>)"
        R"(<text:h>Title</text:h><text:p>a<text:s text:c="3"/>b<text:s/>c<text:s text:c="x"/>d<text:tab/>e</text:p>)"
        R"(<text:p>line<text:line-break/>break <text:span>span</text:span></text:p>)"
        R"(<text:p>huge<text:s text:c="999999999999"/>end</text:p>)"
        R"(</office:text></office:body></office:document-content>)";
    std::string text = textOf("letter.odt", {{"content.xml", content}});
    EXPECT_TRUE(text.starts_with("Title\na   b c d\te\nline\nbreak span\nhuge")) << text.substr(0, 60);
    // A count in the file does not decide the memory used: the spaces run into the
    // document's budget and the text is cut there.
    EXPECT_LE(text.size(), content.size() * OfficeTextExtractor::maxTextPerUnpackedByte);
    EXPECT_FALSE(text.ends_with(" end"));
    // Spaces between paragraphs belong to no text.
    EXPECT_EQ(textOf("between.odt", {{"content.xml", R"(<d><text:p>A</text:p><text:s text:c="40"/><text:s/>)"
                                                     R"(<text:p>B</text:p></d>)"}}),
              "A\nB");
    // Any other extension is read as OpenDocument.
    EXPECT_EQ(textOf("sheet.ods", {{"content.xml", "<d><text:p>cell</text:p></d>"}}), "cell");
}

// Few bytes of XML can stand for a huge text (one shared string in every cell, thousands
// of spaces per element): each document's text stops at its budget, with one warning and
// without failing the document.
TEST_F(OfficeTextExtractorTest, OutputBudget) {
    // Every cell points at shared string 0, or holds a plain 0 if type is empty. The type is
    // pasted in as a raw attribute and needs its leading blank.
    auto sheetOf = [](int cells, const std::string& type) {
        std::string xml = "<worksheet><sheetData><row>";
        for (int i = 0; i < cells; ++i) xml += "<c r=\"A" + std::to_string(i + 1) + "\"" + type + "><v>0</v></c>";
        return xml + "</row></sheetData></worksheet>";
    };
    std::string spaces;
    for (int i = 0; i < 2000; ++i) spaces += R"(<text:s text:c="10000"/>w)";
    struct Case {
        const char* what;
        std::string file;
        std::vector<ZipEntry> entries;
        std::string start;  // what the text begins with
        bool cut;
    };
    // Written out in full, 2,000 cells of 100,000 bytes would make 200 MB per sheet from a file
    // that unpacks to a small part of that.
    const std::string longString(100'000, 'x');
    const std::vector<Case> cases = {
        {"one long shared string in every cell",
         "shared.xlsx",
         {{"xl/sharedStrings.xml", "<sst><si><t>" + longString + "</t></si></sst>"},
          {"xl/worksheets/sheet1.xml", sheetOf(2000, " t=\"s\"")},
          {"xl/worksheets/sheet2.xml", sheetOf(2000, " t=\"s\"")}},
         "Sheet 1!A1: " + longString + "\nSheet 1!A2: xxx",
         true},
        {"thousands of spaces per element",
         "spaces.odt",
         {{"content.xml", "<d><text:p>start" + spaces + "</text:p><text:p>end</text:p></d>"}},
         "start" + std::string(10000, ' ') + "w" + std::string(10000, ' ') + "w",
         true},
        {"a text within its budget is whole",
         "slides.pptx",
         {{"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>first</a:t></a:r></a:p></p:sld>"}},
         "first",
         false},
    };
    for (const auto& c : cases) {
        // The warnings counted below must come from this case alone.
        LogManager::shared().clear();
        const fs::path file = folder / c.file;
        writeZip(file, c.entries);
        std::uint64_t unpacked = 0;
        // The budget grows with the unpacked size of the entries, so the test adds it up itself
        // for the limit it checks.
        for (const auto& entry : c.entries) unpacked += entry.content.size();
        std::string text;
        ASSERT_NO_THROW(text = OfficeTextExtractor::extractText(file)) << c.what;
        EXPECT_TRUE(text.starts_with(c.start)) << c.what << ": " << text.substr(0, 40);
        EXPECT_LE(text.size(), unpacked * OfficeTextExtractor::maxTextPerUnpackedByte) << c.what;
        std::size_t warnings = 0;
        for (const auto& entry : LogManager::shared().entries()) {
            if (entry.level == LogLevel::warning && entry.message.find(c.file) != std::string::npos) ++warnings;
        }
        // Exactly one warning, although both sheets of the first case overrun: the budget belongs
        // to the document, not to the part.
        EXPECT_EQ(warnings, c.cut ? 1u : 0u) << c.what;
        if (!c.cut) {
            EXPECT_EQ(text, c.start) << c.what;
        }
    }

    // A cut never splits a character: 649 bytes allow 10,384 of text, which ends inside the
    // 192nd "ä" (10,001 bytes before them).
    std::string umlauts;
    for (int i = 0; i < 300; ++i) umlauts += "\u00e4";
    const std::string content = R"(<d><text:p>x<text:s text:c="10000"/>)" + umlauts + "</text:p></d>";
    // The expected cut below depends on this exact size, since each byte of XML adds 16 bytes of
    // budget. A change to the markup must fail here first.
    ASSERT_EQ(content.size(), 649u);
    std::string expected = "x" + std::string(10000, ' ');
    // After x and the spaces, 10,384 − 10,001 = 383 bytes are left. Each ä takes two, so 191 fill
    // 382 bytes and the odd byte stays unused.
    for (int i = 0; i < 191; ++i) expected += "\u00e4";
    EXPECT_EQ(textOf("umlauts.odt", {{"content.xml", content}}), expected);
}

TEST_F(OfficeTextExtractorTest, UnreadableDocuments) {
    const fs::path tmp = fs::temp_directory_path();
    // Counts what extraction could leave behind, in the system's temporary folder by name and in
    // the private one without a filter. The number is compared before and after a failed read.
    auto officeFolders = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(tmp))
            n += entry.path().filename().string().find("-Office-") != std::string::npos;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder())) (void)entry, ++n;
        return n;
    };
    const std::size_t before = officeFolders();

    fs::path notZip = folder / "plain.docx";
    kelvane::testing::writeFile(notZip, "This is not a ZIP container.");
    try {
        OfficeTextExtractor::extractText(notZip);
        ADD_FAILURE() << "no error";
    } catch (const KBStoreError& error) {
        EXPECT_EQ(error.kind(), KBStoreError::Case::refusedFile);
        EXPECT_EQ(error.payload(), "No readable text found in the document.");
        EXPECT_EQ(std::string(error.what()), noText);
    }
    EXPECT_EQ(officeFolders(), before);

    struct Case {
        const char* what;
        std::string file;
        std::vector<ZipEntry> entries;
    };
    // A valid main part goes into the cases with a bad entry, so the refusal can come only from
    // that entry: one such entry spoils the whole document, even if its text would never be read
    // from there.
    const std::string good = wordHead + para(run("text")) + wordTail;
    const std::vector<Case> cases = {
        {"missing main part", "a.docx", {{"word/other.xml", good}}},
        {"only white space", "b.docx", {{"word/document.xml", wordHead + para(run("  ")) + wordTail}}},
        {"parent-folder entry", "c.docx", {{"word/document.xml", good}, {"../evil.xml", "x"}}},
        {"nested parent-folder entry", "d.docx", {{"word/document.xml", good}, {"word/../../evil.xml", "x"}}},
        {"absolute entry", "e.docx", {{"word/document.xml", good}, {"/tmp/evil.xml", "x"}}},
        {"symbolic link entry", "f.docx", {{"word/document.xml", good}, {"word/link", "/etc/passwd", true}}},
        {"document type declaration",
         "g.docx",
         {{"word/document.xml", R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY x "boom">]>)" + wordHead +
                                    para(run("&x;")) + wordTail}}},
        {"external entity",
         "h.docx",
         {{"word/document.xml", R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd">]>)" +
                                    wordHead + para(run("&e;")) + wordTail}}},
        {"empty workbook", "i.xlsx", {{"xl/workbook.xml", "<workbook/>"}}},
    };
    // Every cause ends in the same sentence. The case's description is the only hint to which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.file, c.entries), noText) << c.what;
    // A name with two dots that is no parent folder is fine.
    EXPECT_EQ(textOf("j.docx", {{"word/document.xml", good}, {"word/a..b.xml", "x"}}), "text");
}

TEST_F(OfficeTextExtractorTest, SizeCap) {
    fs::path file = folder / "big.docx";
    // Two entries of 5,000 bytes declare 10,000 together, so a cap of 10,000 is just enough and
    // 9,999 is refused on opening, before anything is unpacked.
    writeZip(file, {{"word/document.xml", std::string(5000, ' ')}, {"word/more.xml", std::string(5000, ' ')}});
    EXPECT_TRUE(ZipContainer::open(file, 10'000));
    EXPECT_FALSE(ZipContainer::open(file, 9'999));
    auto container = ZipContainer::open(file, 10'000);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->readAll("word/document.xml"));
    EXPECT_TRUE(container->readAll("word/more.xml"));
    // Reading the same entry again still counts: the cap is on bytes actually unpacked.
    EXPECT_THROW(container->readAll("word/more.xml"), ZipContainer::SizeCapExceeded);
    // The declared size comes from the archive's directory and does not grow with repeated reads.
    EXPECT_EQ(container->declaredTotalSize(), 10'000u);

    // The entry count has a cap of its own; folders count as entries.
    writeZip(file, {{"word/", ""}, {"a.xml", "a"}, {"b.xml", "b"}});
    std::string refusal;
    // A refused archive gives no container and puts the reason into the last argument. Three
    // entries against a limit of three pass below, so this cap is inclusive too.
    EXPECT_FALSE(ZipContainer::open(file, 10'000, 2, refusal));
    EXPECT_EQ(refusal, "the archive has 3 entries, more than the 2 it may have");
    container = ZipContainer::open(file, 10'000, 3, refusal);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->readAll("b.xml"), "b");
    EXPECT_EQ(container->readAll("a.xml"), "a");
    // A folder counts towards the limit but has no content to read.
    EXPECT_FALSE(container->readAll("word/"));
    EXPECT_FALSE(container->contains("c.xml"));
}

TEST_F(OfficeTextExtractorTest, IWorkPreview) {
    const std::string pdf = "%PDF-1.4 preview bytes";
    // Checks a finished copy and deletes it: the caller owns the file. The process id in the name
    // tells copies of this process from others, and the permissions allow reading and writing by
    // the owner only.
    auto expectCopy = [&](const fs::path& copy) {
        EXPECT_EQ(copy.parent_path(), platform::Paths::privateTemporaryFolder());
        const std::string own = "iwork-" + std::to_string(::getpid()) + "-";
        EXPECT_TRUE(copy.filename().string().starts_with(own));
        EXPECT_EQ(copy.extension(), ".pdf");
        EXPECT_EQ(copy.filename().string().size(), own.size() + 36 + 4);
        EXPECT_EQ(readFile(copy), pdf);
        EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(copy);
    };
    fs::path single = folder / "Plan.pages";
    // The same document type comes in two shapes: a single ZIP file, as here, or a folder with the
    // preview inside it, as in the next block.
    writeZip(single, {{"Index/Document.iwa", "x"}, {"preview.pdf", pdf}});
    expectCopy(OfficeTextExtractor::embeddedPreviewPDF(single));

    fs::path package = folder / "Numbers.numbers";
    kelvane::testing::writeFile(package / "QuickLook" / "Preview.pdf", pdf);
    expectCopy(OfficeTextExtractor::embeddedPreviewPDF(package));

    auto errorOfPreview = [](const fs::path& document) -> std::string {
        try {
            OfficeTextExtractor::embeddedPreviewPDF(document);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    };
    const std::string noPreview = "This iWork document contains no preview – please export it as PDF and add that.";
    // Links inside a package are not followed, neither for the folder nor for the file.
    fs::path outside = folder / "outside";
    kelvane::testing::writeFile(outside / "Preview.pdf", pdf);
    fs::path linkedFolder = folder / "Linked.key";
    // The package itself is a real folder; only what lies inside it is a link. The target is a
    // valid PDF, so nothing but the link can be the reason for the refusal.
    fs::create_directories(linkedFolder);
    fs::create_directory_symlink(outside, linkedFolder / "QuickLook");
    EXPECT_EQ(errorOfPreview(linkedFolder), noPreview);
    fs::path linkedFile = folder / "LinkedFile.key";
    fs::create_directories(linkedFile);
    fs::create_symlink(outside / "Preview.pdf", linkedFile / "preview.pdf");
    EXPECT_EQ(errorOfPreview(linkedFile), noPreview);

    fs::path without = folder / "Empty.pages";
    writeZip(without, {{"Index/Document.iwa", "x"}});
    EXPECT_EQ(errorOfPreview(without), noPreview);
    EXPECT_EQ(errorOfPreview(folder / "nothing-here.key"), noPreview);
    // A file that is no ZIP gets the general sentence about unreadable text. A sound archive
    // without a preview, or a path where nothing exists, gets the one about the missing preview.
    kelvane::testing::writeFile(folder / "broken.pages", "not a zip");
    EXPECT_EQ(errorOfPreview(folder / "broken.pages"), noText);

    // What is no PDF is no preview, in an archive and in a folder; the next name is tried.
    fs::path notPDF = folder / "NotPDF.pages";
    // The QuickLook name is tried first and holds no PDF header, so the reader moves on to
    // preview.pdf instead of giving up.
    writeZip(notPDF, {{"QuickLook/Preview.pdf", std::string(4096, 'z')}, {"preview.pdf", pdf}});
    expectCopy(OfficeTextExtractor::embeddedPreviewPDF(notPDF));
    fs::path notPDFFolder = folder / "NotPDF.key";
    kelvane::testing::writeFile(notPDFFolder / "QuickLook" / "Preview.pdf", "<html>");
    EXPECT_EQ(errorOfPreview(notPDFFolder), noPreview);
    // The header may follow up to 1,023 bytes of anything; a short PDF is whole.
    fs::path late = folder / "Late.pages";
    // With 1,023 blanks in front, the header begins at the last position still accepted. The copy
    // keeps the blanks, so its content differs from the plain PDF and expectCopy cannot be used.
    writeZip(late, {{"preview.pdf", std::string(1023, ' ') + pdf}});
    const fs::path lateCopy = OfficeTextExtractor::embeddedPreviewPDF(late);
    EXPECT_EQ(readFile(lateCopy), std::string(1023, ' ') + pdf);
    fs::remove(lateCopy);
}

// Small files that unpack to hundreds of megabytes: their readers stop unpacking once they
// know enough (the preview is no PDF, the text budget is spent), so no such file costs more
// than its budget in memory or in work.
TEST_F(OfficeTextExtractorTest, FilesThatUnpackLarge) {
    using kelvane::testing::writeRepeatedZip;
    // Counts copies by their name prefix, so other files in the private folder do not matter.
    const auto copiesLeft = [] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
            n += entry.path().filename().string().starts_with("iwork-");
        return n;
    };
    const std::size_t copiesBefore = copiesLeft();
    const std::string noPreview = "This iWork document contains no preview – please export it as PDF and add that.";
    struct PreviewCase {
        const char* what;
        std::vector<kelvane::testing::RepeatedEntry> entries;
    };
    // The first preview fails because no PDF header appears. The second has one and passes that
    // test, so only the size limit can stop it, after part of it has been unpacked.
    const std::vector<PreviewCase> previews = {
        {"256 MiB of zeros", kelvane::testing::zeroPreviewPages(256)},
        {"a PDF header before more zeros than a preview may have",
         {{"QuickLook/Preview.pdf", "%PDF-1.4\n", std::string(1 << 20, '\0'),
           OfficeTextExtractor::maxPreviewBytes / (1 << 20), ""}}},
    };
    for (const auto& c : previews) {
        const fs::path file = folder / "Large.pages";
        writeRepeatedZip(file, c.entries);
        std::string error = "no error";
        try {
            // If a preview were wrongly accepted, its copy is deleted at once and the error stays
            // "no error", which fails the comparison below.
            fs::remove(OfficeTextExtractor::embeddedPreviewPDF(file));
        } catch (const std::exception& thrown) {
            error = thrown.what();
        }
        EXPECT_EQ(error, noPreview) << c.what;
        // A refused preview must not leave a partly written copy behind.
        EXPECT_EQ(copiesLeft(), copiesBefore) << c.what;
    }

    struct TextCase {
        const char* what;
        std::string extension;
        std::vector<kelvane::testing::RepeatedEntry> entries;
        // The readers are called directly with a container opened by the test. Its counters can
        // then be looked at afterwards, which extractText, taking only a path, does not allow.
        std::string (*read)(ZipContainer&);
        std::string start;
    };
    // Unbounded, the workbook would give a million times 10,000 bytes, about 10 GB of text.
    const std::vector<TextCase> texts = {
        {"a Word document of 256 MiB", "docx", kelvane::testing::largeWordDocument(256), &OfficeTextExtractor::docxText,
         "Lorem ipsum dolor sit amet"},
        {"a million cells naming one shared string of 10 KB", "xlsx",
         kelvane::testing::repeatedSharedStringWorkbook(1'000'000, 10'000), &OfficeTextExtractor::xlsxText,
         "Sheet 1!A1: xxxxxxxx"},
    };
    for (const auto& c : texts) {
        const fs::path file = folder / ("large." + c.extension);
        writeRepeatedZip(file, c.entries);
        auto container = ZipContainer::open(file);
        ASSERT_TRUE(container) << c.what;
        const std::string text = c.read(*container);
        EXPECT_TRUE(text.starts_with(c.start)) << c.what;
        EXPECT_LE(text.size(), OfficeTextExtractor::maxTextBytes) << c.what;
        // More than half the budget must be used. Otherwise a reader that stopped early for some
        // other reason would pass the limits around this line.
        EXPECT_GT(text.size(), OfficeTextExtractor::maxTextBytes / 2) << c.what;
        // Read up to the budget, and then no more than the piece in hand (XML markup around
        // the text counts too): far from the whole.
        EXPECT_LT(container->unpackedSize(), 2 * OfficeTextExtractor::maxTextBytes) << c.what;
        // Compared with the declared size as well, so the test also fails if the files become too
        // small to show that unpacking stopped early.
        EXPECT_LT(container->unpackedSize(), container->declaredTotalSize() / 2) << c.what;
    }
}

TEST_F(OfficeTextExtractorTest, UnpackingStopsWhenTheReaderHasEnough) {
    const fs::path file = folder / "pieces.zip";
    // 64 pieces of 65,536 bytes make one entry of 4 MiB.
    kelvane::testing::writeRepeatedZip(file, {{"data.bin", "", std::string(65536, 'a'), 64, ""}});
    auto container = ZipContainer::open(file);
    ASSERT_TRUE(container);
    std::uint64_t handed = 0;
    int pieces = 0;
    // The callback refuses more after the third piece. The result is still true, because it tells
    // whether the entry exists, not whether it was read to its end.
    EXPECT_TRUE(container->readWhile("data.bin", [&](std::string_view piece) {
        handed += piece.size();
        return ++pieces < 3;
    }));
    EXPECT_EQ(pieces, 3);
    // What counts as unpacked is exactly what was handed over; nothing is unpacked ahead.
    EXPECT_EQ(container->unpackedSize(), handed);
    EXPECT_LT(handed, 64u * 65536u);
    EXPECT_FALSE(container->readWhile("missing.bin", [](std::string_view) { return true; }));
    // Reading to the end still works afterwards.
    EXPECT_EQ(container->readAll("data.bin")->size(), 64u * 65536u);
}

}  // namespace
}  // namespace kelvane
