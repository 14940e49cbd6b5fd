/*
 * Checks how a file name is put together from a date, a type and details, and how each part is
 * made fit for a file system. The values first pass through LLMDocumentInfo::judged, which can
 * drop a part, and buildFilename then joins what is left with " - " and adds the extension. Dates,
 * sanitizing, extensions and the byte limit are also tested on their own. A missing date is not an
 * error but leaves a line in the log, which the fixture counts.
 */
#include "Kelvane/processing/FileNames.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "tests/support/ReplyTable.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace kelvane {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// Compared with the whole log message, so a change to the wording, even to the dash, has to be
// made here too.
const char* const noDate = "No document date recognized – filename created without a date.";

class FileNamesTest : public ::testing::Test {
protected:
    // The log is still alive here, since members are destroyed after TearDown, so it is flushed
    // before the folder it was given is removed.
    void TearDown() override {
        log.flush();
        std::filesystem::remove_all(folder);
    }
    // Flushes first so that lines still waiting to be written are counted as well. Lines with the
    // same text at another level don't count.
    int noDateLines() {
        log.flush();
        int count = 0;
        for (const auto& entry : log.entries())
            if (entry.message == noDate && entry.level == LogLevel::info) ++count;
        return count;
    }
    // Must stay above log: members are built in the order they are declared, and log takes this
    // folder in its constructor.
    std::filesystem::path folder = testing::makeTempFolder("kelvane-names");
    LogManager log{folder, "test.names"};
};

TEST_F(FileNamesTest, BuildsNamesFromAnswersAndLogsWhenTheDateIsMissing) {
    const struct {
        optional<string> date, type, details;
        string extension, expected;
        bool logsNoDate;
    } cases[] = {
        {" 2024-03-07 ", "Invoice", "Hardware Store", "pdf", "2024-03-07 - Invoice - Hardware Store.pdf", false},
        {"2024-13", "Invoice", "Hardware Store", "pdf", "Invoice - Hardware Store.pdf", true},
        {"null", nullopt, nullopt, "txt", "Document.txt", true},
        {"2023", "Letter", "Tax office: notice 2/3", "pdf", "2023 - Letter - Tax office- notice 2-3.pdf", false},
        {"07.03.2024", "Contract", "Flat rental", "pdf", "Contract - Flat rental.pdf", true},
        {"2024-06", "Quote", "Roof  repair  offer...", "pdf", "2024-06 - Quote - Roof repair offer.pdf", false},
        {nullopt, "a/b", "   ", "docx", "a-b.docx", true},
        // The extension goes in as given, even empty.
        {"2024", "Note", nullopt, "", "2024 - Note.", false},
        // A model's NUL would cut the path; a leading point would hide the file.
        {"2024", string("In\0voice", 8), ".hidden", "pdf", "2024 - In-voice - hidden.pdf", false},
        {"2024", "...", nullopt, "pdf", "2024 - Document.pdf", false},
        {"2024", "Tab\there\x7f", nullopt, "pdf", "2024 - Tab here-.pdf", false},  // a tab is no part of a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The log grows over the whole loop, so each case is measured by the difference and not by
        // the total.
        const int before = noDateLines();
        EXPECT_EQ(FileNames::buildFilename(LLMDocumentInfo::judged(c.date, c.type, c.details, ReplyGround::none()),
                                           c.extension, &log),
                  c.expected);
        EXPECT_EQ(noDateLines() - before, c.logsNoDate ? 1 : 0);
    }
}

// A name from stored fields (a rename from the document table, a naming by the read fields):
// each part against the document's text, so that a refusal, a hedge or a stand-in as the type or
// the details is no part of the name, and a name the document holds stays in it.
TEST_F(FileNamesTest, ANameFromStoredFieldsKeepsWhatTheDocumentHolds) {
    std::size_t keptOut = 0, kept = 0;
    for (const auto& bad : testing::badReplies()) {
        const ReplyGround ground(testing::documentWithout(bad.language, bad.text));
        // The same bad text is tried once as the details and once as the type, each time beside a
        // good value. The good value must come through, so one bad field can't take its neighbour
        // with it.
        const auto asDetails = LLMDocumentInfo::judged("2024-03-05", "Invoice", bad.text, ground);
        const auto asType = LLMDocumentInfo::judged("2024-03-05", bad.text, "Velmar", ground);
        EXPECT_EQ(judgedText(asDetails.type), "Invoice") << bad.text;
        EXPECT_EQ(judgedText(asType.details), "Velmar") << bad.text;
        // Counts as kept out only if the text was refused in both places.
        if (!asDetails.details && !asType.type)
            ++keptOut;
        else
            ADD_FAILURE() << "named " << bad.language << " " << bad.kind << ": "
                          << FileNames::buildFilename(asDetails, "pdf", nullptr);
    }
    for (const auto& real : testing::realValues()) {
        // The ground here is the document that belongs to the value, and the value has to come
        // back unchanged, not merely be present.
        const auto info = LLMDocumentInfo::judged("2024-03-05", "Invoice", real.value, ReplyGround(real.document));
        if (judgedText(info.details) == real.value)
            ++kept;
        else
            ADD_FAILURE() << "lost " << real.language << ": " << real.value;
    }
    // Only a tally for the reader of the test output; the failures themselves are raised in the
    // loops above.
    std::cout << "name from stored fields: bad kept out " << keptOut << "/" << testing::badReplies().size()
              << ", real kept " << kept << "/" << testing::realValues().size() << "\n";
}

TEST_F(FileNamesTest, CutsLongNamesAtWholeCharacters) {
    // 23 characters of date, type and separators plus 200 of details: 200 kept, then ".pdf".
    const string details(250, 'x');
    const string name = FileNames::buildFilename(
        LLMDocumentInfo::judged("2024-03-07", "Invoice", details, ReplyGround::none()), "pdf", &log);
    EXPECT_EQ(name.size(), 204u);
    EXPECT_EQ(name, "2024-03-07 - Invoice - " + string(177, 'x') + ".pdf");

    // 150 CJK characters are 450 bytes: cut by characters, never inside one.
    string cjk;
    for (int i = 0; i < 150; ++i) cjk += "\xe6\x96\x87";  // 文
    // The type fills 150 characters, the separator 3, and the details get the 47 left of the 200.
    // With ".pdf" that makes 204. The first 450 bytes are therefore the whole type, at 3 bytes a
    // character.
    const string cjkName =
        FileNames::buildFilename(LLMDocumentInfo::judged(nullopt, cjk, cjk, ReplyGround::none()), "pdf", &log);
    EXPECT_EQ(graphemeCount(cjkName), 204u);
    EXPECT_EQ(cjkName.substr(0, 450), cjk);

    // A letter with a combining accent is one character.
    string accented;
    for (int i = 0; i < 201; ++i) accented += "e\xcc\x81";
    // The input has 201 characters of 3 bytes each, and 200 of them are 600 bytes. A cut that
    // counted code points would stop after 100 letters, at 300 bytes.
    EXPECT_EQ(FileNames::sanitizeFilename(accented, "F", 200).size(), 600u);
}

// The shapes are year, year-month and year-month-day, with months and days in two digits. White
// space around them is removed first. The day is checked against the calendar: 29 February passes
// in 2024, a leap year, and fails in 2023.
TEST_F(FileNamesTest, KeepsOnlyRealDatesOfTheThreeShapes) {
    const struct {
        optional<string> raw;
        optional<string> expected;
    } cases[] = {
        {" 2024 ", "2024"},
        {"2024-02", "2024-02"},
        {"2024-02-29", "2024-02-29"},
        {"\n2024-03-07\t", "2024-03-07"},
        {"2023-02-29", nullopt},
        {"2024-3-5", nullopt},
        {"24-03-07", nullopt},
        {"07.03.2024", nullopt},
        {"2024-03-07T10:00", nullopt},
        {"NULL", nullopt},
        {"Null", nullopt},
        {"2024-13-01", nullopt},
        {"2024-00", nullopt},
        {"2024-04-31", nullopt},
        {"", nullopt},
        {"   ", nullopt},
        {nullopt, nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNames::normalizedDate(c.raw), c.expected) << c.raw.value_or("<none>");
}

TEST_F(FileNamesTest, SanitizesNames) {
    // Refused characters are replaced one for one, so "a//b" gives two dashes, while a run of
    // white space shrinks to one space. "F" is the fallback when nothing usable is left. "Notes ."
    // keeps its space because only the last point goes, whereas ". x" loses both point and space
    // at the front. Some literals are split before "b", since "b" is a hex digit and would
    // otherwise be read as part of the escape.
    const struct {
        string name, expected;
    } cases[] = {
        {"a?b*c", "a-b-c"},
        {"...", "F"},
        {"Report\n\nSummary", "Report Summary"},
        {"a\r\nb", "a b"},
        {string(205, 'x') + " y", string(200, 'x')},
        {"Notes .", "Notes "},
        {"a//b", "a--b"},
        {"<>:\"|\\", "------"},
        {string("a\0b", 3), "a-b"},
        {"\x01\x1f\x7f", "---"},
        {"..profile", "profile"},
        {". x", "x"},
        {"\t  spaced  \t", "spaced"},
        {"\xe2\x80\xa8line\xc2\x85", "line"},
        // What the name rule refuses never reaches a file's name from a model's reply.
        {"inv\xE2\x80\xAEtxt", "inv-txt"},
        {"a\xE2\x81\xA6"
         "b",
         "a-b"},
        {"a\xC2\x9B"
         "b",
         "a-b"},
        {"a\xE2\x80\xA8"
         "b",
         "a b"},
        {"a\tb", "a b"},
        {"\xE2\x80\x8B", "F"},
        {" \xE2\x80\x8B \xEF\xBB\xBF", "F"},
        {"\xEF\xBB\xBFInvoice", "Invoice"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNames::sanitizeFilename(c.name, "F", 200), c.expected) << c.name;
}

// The type is matched without regard to case. An unknown or empty type gives "dat", so the caller
// always gets an extension for these.
TEST_F(FileNamesTest, ExtensionOfAMimeType) {
    const struct {
        string mimeType, expected;
    } cases[] = {
        {"image/jpeg", "jpg"},  {"image/jpg", "jpg"},       {"IMAGE/GIF", "gif"},       {"image/png", "png"},
        {"image/heic", "heic"}, {"application/pdf", "pdf"}, {"image/x-unknown", "dat"}, {"", "dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNames::fileExtension(c.mimeType), c.expected) << c.mimeType;
}

TEST_F(FileNamesTest, FittedNamesStayWithinTheFileSystemLimit) {
    // 200 characters of 3 bytes make 600 bytes, too long for the limit, so both rounds below have
    // to cut.
    string cjk;
    for (int i = 0; i < 200; ++i) cjk += "\xe6\x96\x87";
    for (std::optional<long long> counter : {std::optional<long long>{}, std::optional<long long>{12345}}) {
        const string name = FileNames::fittedName(cjk, counter, "pdf");
        EXPECT_LE(name.size(), FileNames::maximumNameBytes);
        // Cutting at whole characters of 3 bytes can leave at most 2 bytes unused. A shorter
        // result would mean that more was cut than needed.
        EXPECT_GT(name.size(), FileNames::maximumNameBytes - 3);
        EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
        EXPECT_TRUE(isValidUTF8(name));
        // The counter must survive the cut: room for it and for the extension is taken from the
        // name, or numbered names could become equal again.
        if (counter) {
            EXPECT_NE(name.find(" (12345).pdf"), string::npos);
        }
    }
    EXPECT_EQ(FileNames::fittedName("Invoice", 2, "pdf"), "Invoice (2).pdf");
    // An empty extension leaves no point at the end here, unlike buildFilename, which gives "2024
    // - Note." for one.
    EXPECT_EQ(FileNames::fittedName("Invoice", std::nullopt, ""), "Invoice");
}

}  // namespace
}  // namespace kelvane
