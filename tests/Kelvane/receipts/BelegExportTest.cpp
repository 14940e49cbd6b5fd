// Running a field-table export with a scripted target: names of the spreadsheet and of the
// copies, the folder of copies, the file formats, the clipboard and the success line.
#include "Kelvane/receipts/BelegExportAusfuehren.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/LogManager.h"
#include "platform/desktop/Clipboard.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <map>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using BelegExport::Form;

// Stands in for the user who is asked where to save. It answers with a folder set by the test and
// records the questions, so a test can check both the proposed name and that nothing was asked.
struct Ziel final : BelegExport::ExportZiel {
    // Empty means the user cancelled; both questions then return no place.
    std::optional<fs::path> antwort;
    std::vector<std::string> proposed;
    // Counts both kinds of question together, so zero proves that no dialog of either kind would
    // have appeared.
    int gefragt = 0;
    std::optional<fs::path> folder() override {
        ++gefragt;
        return antwort;
    }
    std::optional<fs::path> speichern(const std::string& name, Form) override {
        ++gefragt;
        proposed.push_back(name);
        // Accepts the proposed name unchanged, so the file lands at antwort / name.
        return antwort ? std::optional<fs::path>(*antwort / name) : std::nullopt;
    }
};

// Writes down the calls in their order. A test comparing the whole list also notices a call that
// shouldn't have happened, such as other types being declared.
struct Zwischenablage final : platform::Clipboard {
    std::vector<std::string> calls;
    void clear() override { calls.push_back("clear"); }
    void declareTypes(const std::vector<std::string>&) override { calls.push_back("types"); }
    bool setData(std::string_view, const std::string&) override {
        calls.push_back("data");
        return true;
    }
    bool setText(const std::string& text) override {
        // The text is stored with the call, so one comparison covers both the order and the
        // content.
        calls.push_back("text:" + text);
        return true;
    }
};

// The export target and the ICU default locale belong to the whole process, so the fixture sets
// both before each test and puts them back afterwards.
struct BelegExportTest : ::testing::Test {
    TempHome home;
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.log"};
    std::shared_ptr<Ziel> ziel = std::make_shared<Ziel>();
    fs::path aus = home.path() / "out";
    // Kept apart from the output folder, so a listing of that folder shows only what the export or
    // the test put there.
    fs::path quellen = home.path() / "src";
    std::map<std::string, fs::path> files;  // by document id
    // Answers with no path for a document it doesn't know, which the export counts as missing.
    // Tests pass its address to ask for copies and a null pointer to go without them.
    BelegExport::DateiFuer dateiFuer = [this](const KBDocument& d) -> std::optional<fs::path> {
        const auto it = files.find(d.id);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    std::vector<BelegBlatt::Spalte> spalten{{"net", "Net", true, false}};

    // Read while the fixture is constructed, before SetUp changes the default; later it would only
    // save "en_US".
    icu::Locale vorher = icu::Locale::getDefault();

    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        // Fixes the number format for the tests, and with it the comma as the CSV separator.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        fs::create_directories(aus);
        ziel->antwort = aus;
        BelegExport::installTarget(ziel);
    }
    void TearDown() override {
        // Takes the target out again, so a test that follows in the same process doesn't ask this
        // one's.
        BelegExport::installTarget(nullptr);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher, status);
    }

    BelegBlatt::Zeile zeile(const std::string& name, bool withFile = true) {
        BelegBlatt::Zeile z;
        // The number is the count of files so far, which keeps rows of the same name apart:
        // "doc-3-README" and "doc-4-README". A row without a file doesn't raise it, so two such
        // rows in sequence need different names.
        z.id = "doc-" + std::to_string(files.size()) + "-" + name;
        z.dokument.id = z.id;
        z.dokument.filename = name;
        z.werte["net"] = 12.5;
        if (withFile) {
            const fs::path q = quellen / z.id;
            // The content names the document, so a copy can be traced back to its row even after
            // it was renamed.
            writeFile(q, "content of " + name);
            files[z.id] = q;
        }
        return z;
    }
    std::vector<std::string> zeilen() {
        std::vector<std::string> out;
        for (const auto& e : log.entries()) out.push_back(e.message);
        return out;
    }
    // A directory is listed in no fixed order, so the names are sorted. The order is by bytes,
    // with capitals before small letters.
    std::vector<std::string> inhalt(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The slash in "2025/Q1" can't be part of a file name and becomes "-" there, while the workbook
// compared with it is made from the title as given.
TEST_F(BelegExportTest, TheTitleGivesTheFileNameAndTheSheetNameStaysUnchanged) {
    // A workbook's entries carry the time they were written, to two seconds: the file written is
    // the one made just before it or the one made just after.
    const auto before = BelegExport::xlsx({}, spalten, "Travel costs 2025/Q1");
    const auto r = BelegExport::ausfuehren(Form::excel, {}, spalten, "Travel costs 2025/Q1", nullptr, log, nullptr);
    const auto after = BelegExport::xlsx({}, spalten, "Travel costs 2025/Q1");
    ASSERT_TRUE(r);
    EXPECT_EQ(ziel->proposed, std::vector<std::string>{"Travel costs 2025-Q1.xlsx"});
    EXPECT_EQ(r->url, aus / "Travel costs 2025-Q1.xlsx");
    // No file lookup was passed, so there is no folder of copies to report.
    EXPECT_FALSE(r->dateienOrdner);
    const auto written = readFile(r->url);
    EXPECT_TRUE(written == before || written == after);
    EXPECT_EQ(zeilen(), std::vector<std::string>{"Document table saved: Travel costs 2025-Q1.xlsx (0 rows)."});
}

// "Report" and "Report (2)" are taken, so the spreadsheet becomes "Report (3)". The folder of that
// name already exists and is used as it is, with the file in it left alone.
TEST_F(BelegExportTest, CopiesGetUniqueNamesBesideTheFirstFreeSpreadsheetName) {
    writeFile(aus / "Report.xlsx", "old");
    writeFile(aus / "Report (2).xlsx", "old");
    fs::create_directories(aus / "Report (3) \u2013 Files");
    writeFile(aus / "Report (3) \u2013 Files" / "other.txt", "kept");
    // Twelve rows, two of them without a file.
    const std::vector<BelegBlatt::Zeile> rows = {
        zeile("Scan.pdf"),  zeile("scan.PDF"),  zeile("SCAN.pdf"),        zeile("README"),
        zeile("README"),    zeile("../x.pdf"),  zeile("a/b.pdf"),         zeile(".."),
        zeile("more0.pdf"), zeile("more1.pdf"), zeile("none.pdf", false), zeile("gone.pdf", false)};

    const auto r = BelegExport::ausfuehren(Form::excel, rows, spalten, "Report", &dateiFuer, log, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, aus / "Report (3).xlsx");
    const fs::path copies = aus / "Report (3) \u2013 Files";
    EXPECT_EQ(r->dateienOrdner, copies);
    EXPECT_EQ(r->kopiert, 10);
    EXPECT_EQ(r->fehlend, 2);
    // Names are compared without regard to case, so the three scans get no number, (2) and (3),
    // each in its own spelling. A slash becomes "-", as in "..-x.pdf", and ".." can't be a file
    // name at all, so that row's id takes its place.
    const std::vector<std::string> erwartet = {"..-x.pdf",  "README",   "README (2)",  "SCAN (3).pdf",
                                               "Scan.pdf",  "a-b.pdf",  "more0.pdf",   "more1.pdf",
                                               "other.txt", rows[7].id, "scan (2).PDF"};
    auto sortiert = erwartet;
    std::sort(sortiert.begin(), sortiert.end());
    EXPECT_EQ(inhalt(copies), sortiert);
    EXPECT_EQ(readFile(copies / "other.txt"), "kept");
    // Shows that the second name really went to the second row and that the files weren't mixed
    // up.
    EXPECT_EQ(readFile(copies / "scan (2).PDF"), "content of scan.PDF");
    EXPECT_EQ(inhalt(aus), (std::vector<std::string>{"Report (2).xlsx", "Report (3) \u2013 Files", "Report (3).xlsx",
                                                     "Report.xlsx"}));
    EXPECT_EQ(zeilen(),
              std::vector<std::string>{"Document table saved: Report (3).xlsx (12 rows). 10 files copied, 2 missing."});
    // These are the places the names "../x.pdf" and "a/b.pdf" would lead to if they were joined to
    // the output folder as paths.
    EXPECT_FALSE(fs::exists(home.path() / "x.pdf"));
    EXPECT_FALSE(fs::exists(aus / "a"));
}

// Row 0 already lies at its target and stays there. Row 1 would come first for "Scan.pdf", but
// that is the file of row 2, so it gets "Scan (2).pdf" and row 2 keeps its own.
TEST_F(BelegExportTest, AReusedFolderOfCopiesNeverLosesADocumentsOwnFile) {
    // A folder of copies left from an earlier export, whose files became documents of the
    // store (its folder is the bound one): one is the file of the row that copies onto it,
    // the other the file of a later row under a name an earlier row takes first.
    const fs::path copies = aus / "Report \u2013 Files";
    fs::create_directories(copies);
    std::vector<BelegBlatt::Zeile> rows = {zeile("Own.pdf"), zeile("Scan.pdf"), zeile("Scan.pdf")};
    writeFile(copies / "Own.pdf", "own file");
    // Points the row away from the source made by zeile() to the file in the folder of copies.
    files[rows[0].id] = copies / "Own.pdf";
    writeFile(copies / "Scan.pdf", "later row's file");
    files[rows[2].id] = copies / "Scan.pdf";

    const auto r = BelegExport::ausfuehren(Form::csv, rows, spalten, "Report", &dateiFuer, log, nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dateienOrdner, copies);
    // Files that were already in place count as copied too, so all three rows are in the sum.
    EXPECT_EQ(r->kopiert, 3);
    EXPECT_EQ(r->fehlend, 0);
    EXPECT_EQ(readFile(copies / "Own.pdf"), "own file");
    EXPECT_EQ(readFile(copies / "Scan.pdf"), "later row's file");
    EXPECT_EQ(readFile(copies / "Scan (2).pdf"), "content of Scan.pdf");
    // Set only after the export, to build the expected text. The path is relative to the
    // spreadsheet's folder and names the copy as it was finally called.
    rows[0].werte["_file"] = "Report \u2013 Files/Own.pdf";
    rows[1].werte["_file"] = "Report \u2013 Files/Scan (2).pdf";
    rows[2].werte["_file"] = "Report \u2013 Files/Scan.pdf";
    // The file begins with the UTF-8 byte order mark, which csvText leaves out, so it is put in
    // front here.
    EXPECT_EQ(readFile(r->url), "\xEF\xBB\xBF" + BelegExport::csvText(rows, spalten, ","));
}

TEST_F(BelegExportTest, TheFileColumnNamesTheCopyBesideTheSpreadsheet) {
    std::vector<BelegBlatt::Zeile> rows = {zeile("Scan.pdf"), zeile("none.pdf", false)};
    const auto r = BelegExport::ausfuehren(Form::csv, rows, spalten, "Report", &dateiFuer, log, nullptr);
    ASSERT_TRUE(r);
    // Only the first row gets a path; the row without a file keeps its entry unset in the expected
    // text.
    rows[0].werte["_file"] = "Report \u2013 Files/Scan.pdf";
    EXPECT_EQ(readFile(r->url), "\xEF\xBB\xBF" + BelegExport::csvText(rows, spalten, ","));
}

TEST_F(BelegExportTest, ADanglingLinkTakesItsName) {
    // The link's target doesn't exist, and a check that follows links would call the name free.
    // Writing there could then create a file at the far end of the link.
    fs::create_symlink(home.path() / "nowhere", aus / "Report.csv");
    EXPECT_EQ(BelegExport::freierName(aus, "Report", ".csv"), aus / "Report (2).csv");
}

TEST_F(BelegExportTest, NoRowsGiveAFileAndAnEmptyFolder) {
    // An empty table with a file lookup still makes the folder of copies, and the success line
    // states both zeros.
    const auto r = BelegExport::ausfuehren(Form::csv, {}, spalten, "Report", &dateiFuer, log, nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(fs::exists(r->url));
    EXPECT_TRUE(inhalt(*r->dateienOrdner).empty());
    EXPECT_EQ(zeilen(),
              std::vector<std::string>{"Document table saved: Report.csv (0 rows). 0 files copied, 0 missing."});
}

TEST_F(BelegExportTest, TheCSVSeparatorFollowsTheLocalesDecimalSeparator) {
    // German numbers use a decimal comma, so the comma can't separate the fields there and a
    // semicolon does.
    const struct {
        const char* locale;
        const char* trenner;
    } cases[] = {{"de_DE", ";"}, {"en_US", ","}};
    const std::vector<BelegBlatt::Zeile> rows = {zeile("a.pdf")};
    for (const auto& f : cases) {
        SCOPED_TRACE(f.locale);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(f.locale), status);
        // The locale's name serves as the title, which gives each pass its own file.
        const auto r = BelegExport::ausfuehren(Form::csv, rows, spalten, f.locale, nullptr, log, nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(readFile(r->url), "\xEF\xBB\xBF" + BelegExport::csvText(rows, spalten, f.trenner));
        // Exactly 0644 is expected: the owner writes, the others read. A file left with the
        // owner-only rights usual for temporary files would fail here.
        EXPECT_EQ(fs::status(r->url).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
}

TEST_F(BelegExportTest, TheClipboardGetsTabSeparatedTextOnly) {
    Zwischenablage filing;
    const std::vector<BelegBlatt::Zeile> rows = {zeile("a.pdf")};
    // The clipboard form returns no result even when it succeeds. The file lookup is passed on
    // purpose: no copies may be made from it.
    EXPECT_FALSE(BelegExport::ausfuehren(Form::zwischenablage, rows, spalten, "T", &dateiFuer, log, &filing));
    EXPECT_EQ(filing.calls, (std::vector<std::string>{"clear", "text:" + BelegExport::csvText(rows, spalten, "\t")}));
    EXPECT_EQ(ziel->gefragt, 0);
    EXPECT_TRUE(inhalt(aus).empty());
    EXPECT_TRUE(zeilen().empty());
}

TEST_F(BelegExportTest, CancellingDoesNothing) {
    ziel->antwort.reset();
    // Goes through the export once without and once with copies. Each way has to ask exactly one
    // question and give up on its empty answer, which makes two in all.
    for (const BelegExport::DateiFuer* mit : std::vector<const BelegExport::DateiFuer*>{nullptr, &dateiFuer}) {
        EXPECT_FALSE(BelegExport::ausfuehren(Form::excel, {zeile("a.pdf")}, spalten, "R", mit, log, nullptr));
    }
    EXPECT_EQ(ziel->gefragt, 2);
    EXPECT_TRUE(inhalt(aus).empty());
    EXPECT_TRUE(zeilen().empty());
}

TEST_F(BelegExportTest, AFolderOfCopiesThatCannotBeMadeFailsBeforeAnyWrite) {
    // A plain file bearing the folder's name keeps the folder from being created. The folder has
    // to come before the spreadsheet, or the failed export would leave a table behind.
    writeFile(aus / "Report \u2013 Files", "a file in the way");
    EXPECT_THROW(BelegExport::ausfuehren(Form::csv, {zeile("a.pdf")}, spalten, "Report", &dateiFuer, log, nullptr),
                 Error);
    EXPECT_FALSE(fs::exists(aus / "Report.csv"));
    EXPECT_TRUE(zeilen().empty());
}

TEST_F(BelegExportTest, AnUnwritableTargetFailsAndKeepsTheCopies) {
    // A folder where the spreadsheet should go cannot be replaced by a file.
    struct Blocked final : BelegExport::ExportZiel {
        fs::path place;
        std::optional<fs::path> folder() override { return place; }
        // Ignores the proposed name and always answers with the place that can't be written.
        std::optional<fs::path> speichern(const std::string&, Form) override { return place / "taken"; }
    };
    auto blocked = std::make_shared<Blocked>();
    blocked->place = aus;
    BelegExport::installTarget(blocked);
    // The inner folder serves as proof afterwards that the failed save neither replaced nor
    // emptied what was there.
    fs::create_directories(aus / "taken" / "inside");
    try {
        BelegExport::ausfuehren(Form::csv, {zeile("a.pdf")}, spalten, "R", nullptr, log, nullptr);
        // Reached only if nothing was thrown. The error is caught by hand because its text is
        // checked too.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // Tests for the beginning only, since the reason after the colon can differ between
        // systems.
        EXPECT_EQ(std::string(e.what()).rfind("Could not save \u201ctaken\u201d: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(zeilen().empty());
    EXPECT_TRUE(fs::is_directory(aus / "taken" / "inside"));
}

}  // namespace
}  // namespace kelvane::testing
