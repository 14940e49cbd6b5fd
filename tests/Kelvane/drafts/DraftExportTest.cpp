// The draft export without a GUI: Markdown, the formatted value, Word read back by
// python-docx and by our own Office reader, RTF, HTML and the clipboard, file names, the
// formats and the atomic save.
#include "Kelvane/drafts/DraftExport.h"

#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Process.h"
#include "tests/support/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace kelvane {
namespace {

using testing::makeTempFolder;
using testing::readFile;
using testing::writeFile;

// Builds small drafts and checks what the exporter makes of them in each format. A title and its
// sections become a list of styled paragraphs through attributed(), and the RTF, HTML and plain
// text checks start from that form. Word files are written to a scratch folder and read back by a
// Python script, so they are judged by an independent reader. The PDF renderer is installed from
// outside and stays in force between calls, so the test that replaces it also clears it again.
KBDraftSection section(std::string heading, std::string text) {
    KBDraftSection s;
    s.heading = std::move(heading);
    s.text = std::move(text);
    return s;
}

// Removes the scratch folder in its destructor, so it also goes away when an ASSERT leaves the
// test early.
struct Folder {
    std::filesystem::path path = makeTempFolder("kelvane-draft-export");
    ~Folder() { std::filesystem::remove_all(path); }
};

// The raw value must match exactly, including case. "md" is the file extension of Markdown and not
// its raw value, so it is refused.
TEST(DraftExport, FormatsByRawValueWithTheirTypes) {
    EXPECT_EQ(DraftExport::formatFromRaw("docx"), DraftExport::Format::docx);
    EXPECT_EQ(DraftExport::formatFromRaw("pdf"), DraftExport::Format::pdf);
    EXPECT_EQ(DraftExport::formatFromRaw("markdown"), DraftExport::Format::markdown);
    EXPECT_EQ(DraftExport::formatFromRaw("md"), std::nullopt);
    EXPECT_EQ(DraftExport::formatFromRaw("PDF"), std::nullopt);
    EXPECT_EQ(DraftExport::contentType(DraftExport::Format::docx),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(DraftExport::contentType(DraftExport::Format::pdf), "application/pdf");
    EXPECT_EQ(DraftExport::contentType(DraftExport::Format::markdown), "text/markdown");
    EXPECT_EQ(DraftExport::fileExtension(DraftExport::Format::markdown), "md");
    EXPECT_EQ(DraftExport::nameFilter(DraftExport::Format::docx), "Word document (*.docx)");
}

TEST(DraftExport, MarkdownBlocks) {
    struct Case {
        std::string title;
        std::vector<KBDraftSection> sections;
        std::string markdown;
    };
    // Section text is trimmed at both ends, and text of nothing but white space leaves the heading
    // alone. An empty heading writes no "##" line, and a section with neither adds nothing. The
    // heading itself is not trimmed: " H " gives "##  H " with both spaces. A blank line inside
    // the text stays.
    for (const Case& c : {
             Case{"T", {}, "# T\n"},
             Case{"", {}, "# \n"},
             Case{"T", {section("H", " \n\t")}, "# T\n\n## H\n"},
             Case{"T", {section("", "  body \n")}, "# T\n\nbody\n"},
             Case{"T", {section("", ""), section(" H ", "a\n\nb")}, "# T\n\n##  H \n\na\n\nb\n"},
         })
        EXPECT_EQ(DraftExport::markdown(c.title, c.sections), c.markdown) << c.title;
}

TEST(DraftExport, FileNames) {
    struct Case {
        const char* title;
        const char* name;
    };
    // One dash stands for each forbidden or control character, so the nine in a row give nine
    // dashes. Trimming comes before replacing: "Report\r\n" ends as "Report", while a return in
    // the middle becomes a dash. A title with nothing left becomes "Document", also when it is a
    // lone zero-width space. Some literals are split after a \x escape because the next letter,
    // such as c or f, is a hex digit and would be read as part of it.
    for (const Case& c :
         {Case{"a//b", "a--b"}, Case{"?", "-"}, Case{"  ", "Document"}, Case{"", "Document"},
          Case{"\xE2\x80\x8B", "Document"}, Case{" Report: Q3 ", "Report- Q3"}, Case{R"(\:?%*|"<>)", "---------"},
          Case{"Report\rQ3", "Report-Q3"}, Case{"Report\r\n", "Report"},
          // The extension's point follows the name: dots at its end would make two.
          Case{"Offer for Smith.", "Offer for Smith"}, Case{"Wait...", "Wait"}, Case{"Offer . ", "Offer"},
          Case{"...", "Document"}, Case{"v1.2 offer", "v1.2 offer"},
          Case{"a\tb\x7F\xC2\x85"
               "c",
               "a-b--c"},
          Case{"\xE2\x80\xAE"
               "fdp.exe",
               "-fdp.exe"},
          Case{"line\xE2\x80\xA8"
               "break",
               "line-break"},
          Case{"Gr\xC3\xBC\xC3\x9F"
               "e an M\xC3\xBCller",
               "Gr\xC3\xBC\xC3\x9F"
               "e an M\xC3\xBCller"}})
        EXPECT_EQ(DraftExport::dateiname(c.title), c.name) << c.title;
}

TEST(DraftExport, FormattedTextHasOneParagraphPerLineInItsPiecesStyle) {
    // The second section is blank and must leave no trace. The third holds a byte that is not
    // valid UTF-8, which comes out as the replacement character.
    const auto text = DraftExport::attributed(
        "Offer", {section("Parties", "  **Miller**\n- item  "), section("", " "), section("", "bad \xFF byte")});
    using P = DraftExport::Paragraph;
    using W = DraftExport::Weight;
    // The numbers after the text are the size in points, then space before, space after and line
    // spacing, with the weight in between; the next one is the heading level, 1 for the title and
    // 2 for section headings. The item loses its "- " and carries the bullet as a separate marker.
    EXPECT_EQ(text.paragraphs, (std::vector<P>{{"Offer", 20, W::bold, 0, 12, 1, 1},
                                               {"Parties", 15, W::semibold, 14, 6, 1, 2},
                                               {"**Miller**", 12, W::regular, 0, 8, 1.15},
                                               {"item", 12, W::regular, 0, 8, 1.15, 0, P::List::bullet, "\u2022"},
                                               {"bad \xEF\xBF\xBD byte", 12, W::regular, 0, 8, 1.15}}));
    EXPECT_EQ(text.title, "Offer");
    // The text keeps its marks; what is shown reads them.
    EXPECT_EQ(text.plainText(), "Offer\nParties\nMiller\n\u2022 item\nbad \xEF\xBF\xBD byte\n");
    // An empty title is still an (empty) bold first line.
    EXPECT_EQ(DraftExport::attributed("", {}).paragraphs, (std::vector<P>{{"", 20, W::bold, 0, 12, 1, 1}}));
    // Blank lines separate paragraphs; they are no paragraphs of their own.
    EXPECT_EQ(DraftExport::attributed("T", {section("", "One.\n\n  \nTwo.")}).plainText(), "T\nOne.\nTwo.\n");
}

// A line's emphasis as the editor shows it; marks without a partner stay as typed.
TEST(DraftExport, InlineEmphasisBecomesRuns) {
    using R = DraftExport::Run;
    // The flags of a run after its text are bold, italic and code, in that order; those left out
    // are false.
    struct Case {
        const char* line;
        std::vector<R> runs;
    };
    // Code is settled first, so stars between backticks stay literal. Underscores inside a word
    // and stars with spaces around them mark nothing. Three stars give bold and italic together,
    // and a backslash makes a star plain and is itself dropped. An empty line gives no runs, not
    // one empty run.
    const Case cases[] = {
        {"plain", {{"plain"}}},
        {"Order **NG-55012** is **urgent**, *soon*",
         {{"Order "}, {"NG-55012", true}, {" is "}, {"urgent", true}, {", "}, {"soon", false, true}}},
        {"run `make build` now", {{"run "}, {"make build", false, false, true}, {" now"}}},
        {"`**not bold**`", {{"**not bold**", false, false, true}}},
        {"__both__ and _one_", {{"both", true}, {" and "}, {"one", false, true}}},
        {"***all***", {{"all", true, true}}},
        {"snake_case_name stays", {{"snake_case_name stays"}}},
        {"2 * 3 * 4", {{"2 * 3 * 4"}}},
        {"**open only", {{"**open only"}}},
        {"a `lone tick", {{"a `lone tick"}}},
        {"\\*literal\\*", {{"*literal*"}}},
        {"", {}},
    };
    // Neighbouring text of the same style has to come back as a single run, because the vectors
    // are compared whole.
    for (const auto& c : cases) EXPECT_EQ(DraftExport::runs(c.line), c.runs) << c.line;
}

// Reads the Word file with python-docx and writes what it saw as JSON.
const char* const readDocx = R"(import docx, json, sys
d = docx.Document(sys.argv[1])
out = []
for p in d.paragraphs:
    f = p.paragraph_format
    runs = [{"text": r.text, "bold": bool(r.bold), "italic": bool(r.italic),
             "size": r.font.size.pt if r.font.size else None, "font": r.font.name} for r in p.runs]
    out.append({"text": p.text, "style": p.style.name, "before": f.space_before.pt if f.space_before is not None else None,
                "after": f.space_after.pt if f.space_after is not None else None,
                "line": f.line_spacing, "runs": runs})
json.dump({"title": d.core_properties.title, "paragraphs": out}, open(sys.argv[2], "w"))
)";

TEST(DraftExport, WordOpensInPythonDocxWithTheFormatting) {
    // Needs /usr/bin/python3 with the python-docx package; without either the run fails and the
    // test stops at the ASSERT below.
    Folder folder;
    const auto file = folder.path / "draft.docx";
    const auto script = folder.path / "read.py";
    const auto seen = folder.path / "seen.json";
    writeFile(script, readDocx);
    // The input gathers the awkward cases: characters that XML must escape, a tab, a line break
    // and the control character \x01, which XML 1.0 cannot hold and which has to vanish. The
    // second section has a heading but no text.
    DraftExport::write("Offer Miller",
                       {section("Parties", "**x** and <&>\ttab\nsecond \x01line"), section("Price", "")},
                       DraftExport::Format::docx, file);
    const auto run = platform::Process::run("/usr/bin/python3", {script.string(), file.string(), seen.string()});
    // Stops here if the script failed, since seen.json may then be missing. The message gives the
    // start failure and the exit status.
    ASSERT_TRUE(run.succeeded()) << run.failure << " exit " << run.exitStatus;
    const auto document = nlohmann::json::parse(readFile(seen));
    EXPECT_EQ(document["title"], "Offer Miller");
    const auto& paragraphs = document["paragraphs"];
    // Title, heading, two text lines and the second heading make five; the empty text adds none.
    // The ASSERT also guards the indexing below.
    ASSERT_EQ(paragraphs.size(), 5u) << paragraphs.dump();

    struct Expected {
        std::string text;
        bool bold;
        double size, before, after, line;
    };
    const std::vector<Expected> expected{{"Offer Miller", true, 20, 0, 12, 1.0},
                                         {"Parties", true, 15, 14, 6, 1.0},
                                         {"x and <&>\ttab", false, 12, 0, 8, 1.15},
                                         {"second line", false, 12, 0, 8, 1.15},
                                         {"Price", true, 15, 14, 6, 1.0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& p = paragraphs[i];
        const auto& e = expected[i];
        EXPECT_EQ(p["text"], e.text) << i;
        // Spacing is stored in twentieths of a point, so 14 and 6 points come back exactly. Line
        // spacing is stored as a fraction of 240: 1.15 becomes 276 and is divided again on
        // reading, hence the small tolerance below.
        EXPECT_DOUBLE_EQ(p["before"].get<double>(), e.before) << i;
        EXPECT_DOUBLE_EQ(p["after"].get<double>(), e.after) << i;
        EXPECT_NEAR(p["line"].get<double>(), e.line, 1e-9) << i;
        // The third line's "**x**" is a bold run of its own.
        ASSERT_EQ(p["runs"].size(), i == 2 ? 2u : 1u) << i;
        // The first run of paragraph 2 is the bold "x", although the paragraph itself is regular.
        // Its second run holds the rest of the line.
        EXPECT_EQ(p["runs"][0]["bold"], e.bold || i == 2) << i;
        EXPECT_DOUBLE_EQ(p["runs"][0]["size"].get<double>(), e.size) << i;
        EXPECT_EQ(p["runs"][0]["font"], "DejaVu Sans") << i;
    }

    // The second reader is checked more loosely: each piece must occur somewhere, with the escaped
    // characters restored and the emphasis marks gone.
    const std::string read = OfficeTextExtractor::extractText(file);
    for (const char* piece : {"Offer Miller", "Parties", "x and <&>", "second line", "Price"})
        EXPECT_NE(read.find(piece), std::string::npos) << piece << " in " << read;
}

// Title and headings are Word's own heading styles, so its outline, navigation pane and
// tables of contents find them; blank lines of the text give no empty paragraphs.
TEST(DraftExport, WordHeadingsUseWordsHeadingStylesAndNoParagraphIsEmpty) {
    Folder folder;
    const auto file = folder.path / "reminder.docx";
    const auto script = folder.path / "read.py";
    const auto seen = folder.path / "seen.json";
    writeFile(script, readDocx);
    // There are blank lines both between and after the text lines. Neither kind may give a
    // paragraph, so the draft comes to exactly seven.
    DraftExport::write("Payment reminder",
                       {section("Reference", "Invoice 17 of 3 May.\n\nIt is still open.\n\n"),
                        section("Closing", "Kind regards,\n\nAnna")},
                       DraftExport::Format::docx, file);
    const auto run = platform::Process::run("/usr/bin/python3", {script.string(), file.string(), seen.string()});
    ASSERT_TRUE(run.succeeded()) << run.failure << " exit " << run.exitStatus;
    std::vector<std::pair<std::string, std::string>> got;
    const auto document = nlohmann::json::parse(readFile(seen));
    // Pairs each text with its style name and keeps empty paragraphs, so a stray one would show up
    // in the comparison.
    for (const auto& p : document["paragraphs"]) got.emplace_back(p["text"], p["style"]);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Payment reminder", "Heading 1"},
                                                                     {"Reference", "Heading 2"},
                                                                     {"Invoice 17 of 3 May.", "Normal"},
                                                                     {"It is still open.", "Normal"},
                                                                     {"Closing", "Heading 2"},
                                                                     {"Kind regards,", "Normal"},
                                                                     {"Anna", "Normal"}}));
}

// Bold, italic and code within a line come out as Word's own run properties, without marks.
TEST(DraftExport, WordCarriesEmphasisWithinALine) {
    Folder folder;
    const auto file = folder.path / "notice.docx";
    const auto script = folder.path / "read.py";
    const auto seen = folder.path / "seen.json";
    writeFile(script, readDocx);
    // The section has no heading, so its line follows the title directly and is paragraph 1 below.
    DraftExport::write("Notice", {section("", "Case **NG-55012** is *soon* due: `code`")}, DraftExport::Format::docx,
                       file);
    const auto run = platform::Process::run("/usr/bin/python3", {script.string(), file.string(), seen.string()});
    ASSERT_TRUE(run.succeeded()) << run.failure << " exit " << run.exitStatus;
    const auto document = nlohmann::json::parse(readFile(seen));
    EXPECT_EQ(document["title"], "Notice");
    const auto& line = document["paragraphs"][1];
    EXPECT_EQ(line["text"], "Case NG-55012 is soon due: code");
    // Code has no flag in what the script reports. It shows by its font alone, the monospaced one,
    // with bold and italic both false.
    std::vector<std::tuple<std::string, bool, bool, std::string>> runs;
    for (const auto& r : line["runs"]) runs.emplace_back(r["text"], r["bold"], r["italic"], r["font"]);
    EXPECT_EQ(runs, (std::vector<std::tuple<std::string, bool, bool, std::string>>{
                        {"Case ", false, false, "DejaVu Sans"},
                        {"NG-55012", true, false, "DejaVu Sans"},
                        {" is ", false, false, "DejaVu Sans"},
                        {"soon", false, true, "DejaVu Sans"},
                        {" due: ", false, false, "DejaVu Sans"},
                        {"code", false, false, "DejaVu Sans Mono"}}));
}

// Stands in for the system clipboard and logs the calls in order, so the sequence can be tested as
// well as the content. Data is logged under its own type name. Clearing drops what was there
// before but keeps the log.
struct RecordingClipboard final : platform::Clipboard {
    std::vector<std::string> calls;
    std::map<std::string, std::string> data;
    std::string text;
    void clear() override {
        calls.push_back("clear");
        data.clear();
        text.clear();
    }
    void declareTypes(const std::vector<std::string>&) override { calls.push_back("declare"); }
    bool setData(std::string_view bytes, const std::string& type) override {
        calls.push_back(type);
        data[type] = std::string(bytes);
        return true;
    }
    bool setText(const std::string& t) override {
        calls.push_back("text");
        text = t;
        return true;
    }
};

TEST(DraftExport, ClipboardGetsRtfHtmlAndPlainTextAfterClearing) {
    RecordingClipboard clipboard;
    // Stands for what an earlier copy left behind.
    clipboard.text = "old";
    DraftExport::copyToClipboard("T", {section("H", "body")}, clipboard);
    // Clearing and declaring come before any data, because a clear after a write would wipe it.
    // The rich forms follow, and plain text comes last.
    EXPECT_EQ(clipboard.calls, (std::vector<std::string>{"clear", "declare", "text/rtf", "text/html", "text"}));
    EXPECT_EQ(clipboard.text, "T\nH\nbody\n");
    const std::string& rtf = clipboard.data["text/rtf"];
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}{\\f1\\fmodern\\fcharset0 DejaVu Sans Mono;}}"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("{\\info{\\title T}}"), std::string::npos) << rtf;
    const std::string emphasis = DraftExport::rtf(DraftExport::attributed("T", {section("", "a **b** *c* `d`")}));
    // Emphasis is written as a group in braces, which ends the style at the closing brace. Code
    // switches to font 1, the monospaced entry of the font table above.
    EXPECT_NE(emphasis.find("\\fs24 a {\\b b} {\\i c} {\\f1 d}\\par"), std::string::npos) << emphasis;
    // RTF counts spacing in twentieths of a point and font sizes in half points: the title's 12
    // points after it become \sa240 and its 20 points \fs40. Single spacing is 240, so the body's
    // 1.15 becomes \sl276.
    EXPECT_NE(rtf.find("\\sb0\\sa240\\sl240\\slmult1\\fs40\\b T\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\sb280\\sa120\\sl240\\slmult1\\fs30\\b H\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\sb0\\sa160\\sl276\\slmult1\\fs24 body\\par"), std::string::npos) << rtf;
    EXPECT_NE(clipboard.data["text/html"].find(">body</p>"), std::string::npos);
}

TEST(DraftExport, RtfEscapesBracesBackslashesAndNonAscii) {
    struct Case {
        std::string text;
        std::string written;
    };
    for (const Case& c : {Case{"M\xC3\xBCller", "M\\u252?ller"}, Case{"{x}", "\\{x\\}"}, Case{"a\\b", "a\\\\b"},
                          Case{"a\tb", "a\\tab b"}, Case{"\xE2\x80\x93", "\\u8211?"},
                          Case{"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"}}) {
        // The text is passed as the title, so it is expected right after the "\b " that makes the
        // title bold.
        const std::string rtf = DraftExport::rtf(DraftExport::attributed(c.text, {}));
        EXPECT_NE(rtf.find("\\b " + c.written + "\\par"), std::string::npos) << rtf;
    }
}

TEST(DraftExport, HtmlEscapesAndCarriesTheStyle) {
    // The title has all four characters that need escaping, and it appears twice in the output: in
    // the first paragraph and in the title element.
    const std::string html = DraftExport::html(DraftExport::attributed("<T> & \"q\"", {section("", "x\n\ny")}));
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("font-family: 'DejaVu Sans'"), std::string::npos);
    EXPECT_NE(html.find("font-size: 20pt; font-weight: bold"), std::string::npos);
    EXPECT_NE(html.find("&lt;T&gt; &amp; &quot;q&quot;</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<title>&lt;T&gt; &amp; &quot;q&quot;</title>"), std::string::npos) << html;
    const std::string emphasis = DraftExport::html(DraftExport::attributed("T", {section("", "a **b** *c* `d`")}));
    // The closing </p> is part of the search, so nothing may follow the last run within the
    // paragraph.
    EXPECT_NE(emphasis.find(">a <strong>b</strong> <em>c</em> <code>d</code></p>"), std::string::npos) << emphasis;
    // The blank line between x and y separates them; it is no paragraph of its own.
    EXPECT_EQ(html.find("<br>"), std::string::npos) << html;
    // An empty title keeps its line.
    EXPECT_NE(DraftExport::html(DraftExport::attributed("", {})).find("white-space: pre-wrap\"><br></p>"),
              std::string::npos);
}

TEST(DraftExport, PdfWithoutARendererFailsAndAFailedSaveKeepsTheOldFile) {
    // An empty function means no renderer. The setting outlasts the call, so the test does not
    // rely on what ran before it.
    DraftExport::installPdfRenderer({});
    // Catches by hand because the message is checked too, which EXPECT_THROW alone does not do.
    try {
        DraftExport::data("T", {}, DraftExport::Format::pdf);
        ADD_FAILURE() << "a PDF without renderer";
    } catch (const DraftExportError& error) {
        EXPECT_STREQ(error.what(), "The PDF could not be written.");
    }
    Folder folder;
    const auto file = folder.path / "draft.pdf";
    // The file exists beforehand, so the check after both failed saves can tell an untouched file
    // from one emptied or replaced.
    writeFile(file, "old");
    EXPECT_THROW(DraftExport::write("T", {}, DraftExport::Format::pdf, file), DraftExportError);
    EXPECT_THROW(DraftExport::writePDF(DraftExport::attributed("T", {}), file), DraftExportError);
    EXPECT_EQ(readFile(file), "old");

    // A renderer may throw an exception of its own. Callers must still get a DraftExportError,
    // since EXPECT_THROW rejects other types.
    DraftExport::installPdfRenderer(
        [](const DraftExport::Formatted&) -> std::string { throw std::runtime_error("no page"); });
    EXPECT_THROW(DraftExport::data("T", {}, DraftExport::Format::pdf), DraftExportError);
    // Clears the throwing renderer so that it does not stay in place for later tests.
    DraftExport::installPdfRenderer({});

    // A folder where the file should be: the save fails, nothing is half written.
    const auto blocked = folder.path / "blocked.md";
    std::filesystem::create_directories(blocked);
    EXPECT_THROW(DraftExport::write("T", {}, DraftExport::Format::markdown, blocked), DraftExportError);
    // A save into the same folder still works after the failed one, and the file holds exactly the
    // Markdown text.
    DraftExport::write("T", {section("H", "b")}, DraftExport::Format::markdown, folder.path / "ok.md");
    EXPECT_EQ(readFile(folder.path / "ok.md"), "# T\n\n## H\n\nb\n");
}

}  // namespace
}  // namespace kelvane
