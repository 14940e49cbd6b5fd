// The form-row export of a store on a real store: which documents and rows go in, in which
// order, the file's bytes, the dialogs it asks for and what a failed read or write shows.
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

namespace fs = std::filesystem;

// A row as the store keeps it: values by column name, the result of the check, and the name of a
// computed column. The last two decide the Check cell: false gives “OK”, true alone gives “check”,
// true with “Total” gives “Total computed”.
KBDocumentRow row(std::map<std::string, std::string> values, bool failed = false,
                  std::optional<std::string> computed = std::nullopt) {
    return KBDocumentRow{std::move(values), failed, std::move(computed)};
}

// Noon local time on a calendar day, far enough from midnight that the date written to the file
// stays the day asked for. std::tm counts years from 1900 and months from 0, so day(2026, 1, 5)
// sets 126, 0 and 5.
Date day(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Reads in binary mode so that the BOM and each CR and LF reach the comparison as written. A file
// that cannot be opened gives an empty string, which fails the comparison instead of throwing.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drives an export without real dialogs: notices and proposed file names are recorded, and the
// location dialog answers with the location field. A test fills the store, calls startExporting,
// sets location, calls exportRows and then looks at the records.
struct ChatAreaRowExport : ChatAreaFixture {
    std::vector<std::pair<QString, QString>> notices;
    std::vector<QString> proposals;
    // Read when the dialog is asked, not when it is installed, so a test may set it after
    // startExporting. Empty stands for a cancelled dialog.
    std::optional<fs::path> location;
    // Taken while the fixture is constructed, before a test body can change the locale.
    icu::Locale before = icu::Locale::getDefault();

    // ICU's default locale belongs to the whole process, so it is put back here; otherwise a test
    // that set de_DE would change the separator for the tests that run after it.
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before, status);
        ChatAreaFixture::TearDown();
    }
    void setLocale(const char* name) {
        // ICU calls do nothing when the status passed in already holds an error, so it has to
        // start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    void startExporting() {
        startArea();
        ChatAreaViewModel::Dialogs d;
        d.notice = [this](const QString& message, const QString& text) { notices.emplace_back(message, text); };
        d.askCsvLocation = [this](const QString& proposal) {
            proposals.push_back(proposal);
            return location;
        };
        area->setDialogs(std::move(d));
    }
    // Writes straight to the store. Without a kind the Type cell stays empty; with an empty row
    // list no rows are stored, which makes the document one the export has to leave out.
    std::string addDocument(const std::string& filename, Date addedAt, std::optional<std::string> kind,
                            std::vector<KBDocumentRow> rows) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(filename), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, addedAt);
        if (kind) store.setDocumentKind(id, typed(*kind));
        if (!rows.empty()) store.setRows(id, storeA, rows);
        return id;
    }
    // Renames a copy of the project, so the proposed file name follows the argument while the
    // stored name stays. The store must already exist, since the lookup is dereferenced unchecked.
    // Settling at the end lets tests check results at once.
    void exportRows(const std::string& name = "Invoices") {
        KBProject project = *store.project(storeA);
        project.name = name;
        area->zeilenExportieren(project);
        settleArea();
    }
};

TEST_F(ChatAreaRowExport, AStoreWithoutRowsShowsTheAlertAndNoDialog) {
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("plain.pdf", day(2026, 3, 1), std::nullopt, {});
    startExporting();
    exportRows();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "This project has no form rows yet.");
    EXPECT_EQ(notices[0].second, "Read a form in the chat and choose “Save as document” – its rows then appear here.");
    EXPECT_TRUE(proposals.empty());
}

// The names sort against the dates: “a newer” comes first by alphabet but was added later, so an
// export ordered by name would fail here.
TEST_F(ChatAreaRowExport, TheFileHoldsTheRowsOldestDocumentFirstWithBomAndCrLf) {
    setLocale("en_US");
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("b.older.pdf", day(2026, 1, 5), std::string("Invoice"),
                {row({{"Item", "Screws, 4 mm"}, {"Quantity", "12"}, {"Note", "say \"hi\""}}),
                 row({{"Item", "Nuts"}, {"Quantity", "3"}, {"apple", "c\rr"}}, true, std::string("Total"))});
    addDocument("a newer.txt", day(2026, 2, 7), std::nullopt, {row({{"Item", "Line\nbreak"}, {"Zone", "x; y"}}, true)});
    startExporting();
    // The test does not create the folder “out”, yet expects the file in it.
    location = home.path() / "out" / "rows.csv";
    exportRows("Shop/Archive");

    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], "Shop-Archive Rows.csv");
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(manager->lastError.get().has_value());
    // Identifier first, remark last, upper case before lower case among the rest; positions
    // restart per document; only separator, quote, LF and CR are quoted.
    EXPECT_EQ(readAll(*location),
              "\xEF\xBB\xBF"
              "Document,Date,Type,#,Item,Quantity,Zone,apple,Note,Check\r\n"
              "b.older,2026-01-05,Invoice,1,\"Screws, 4 mm\",12,,,\"say \"\"hi\"\"\",OK\r\n"
              "b.older,2026-01-05,Invoice,2,Nuts,3,,\"c\rr\",,Total computed\r\n"
              "a newer,2026-02-07,,1,\"Line\nbreak\",,x; y,,,check\r\n");
}

TEST_F(ChatAreaRowExport, ColumnNamesAreQuotedByTheSameRule) {
    setLocale("en_US");
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("r.pdf", day(2026, 1, 5), std::nullopt, {row({{"Price, net", "5"}})});
    startExporting();
    location = home.path() / "names.csv";
    exportRows();
    EXPECT_EQ(readAll(*location),
              "\xEF\xBB\xBF"
              "Document,Date,Type,#,\"Price, net\",Check\r\n"
              "r,2026-01-05,,1,5,OK\r\n");
}

// A locale with a decimal comma gets semicolons between cells, so 1,5 needs no quotes in de_DE; in
// en_US the comma separates cells and the same value is quoted. The area is started once, before
// either locale is set, so the locale has to be read at each export.
TEST_F(ChatAreaRowExport, TheLocalesDecimalSeparatorPicksTheCellSeparator) {
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("r.pdf", day(2026, 1, 5), std::nullopt, {row({{"Amount", "1,5"}})});
    startExporting();
    struct Case {
        const char* locale;
        std::string header;
        std::string line;
    };
    for (const Case& c :
         std::vector<Case>{{"de_DE", "Document;Date;Type;#;Amount;Check", "r;2026-01-05;;1;1,5;OK"},
                           {"en_US", "Document,Date,Type,#,Amount,Check", "r,2026-01-05,,1,\"1,5\",OK"}}) {
        setLocale(c.locale);
        // One file per locale, so the second pass cannot read what the first one wrote.
        location = home.path() / (std::string(c.locale) + ".csv");
        exportRows();
        EXPECT_EQ(readAll(*location), "\xEF\xBB\xBF" + c.header + "\r\n" + c.line + "\r\n") << c.locale;
    }
}

TEST_F(ChatAreaRowExport, ACancelledDialogWritesNothing) {
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("r.pdf", day(2026, 1, 5), std::nullopt, {row({{"Item", "x"}})});
    startExporting();
    location.reset();
    exportRows();
    // One proposal proves that the dialog was reached, so the missing file comes from the cancel
    // and not from an export that stopped earlier.
    EXPECT_EQ(proposals.size(), 1u);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(manager->lastError.get().has_value());
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        EXPECT_NE(entry.path().extension(), ".csv") << entry.path();
}

TEST_F(ChatAreaRowExport, AFailedReadIsReportedNotTakenForNoRows) {
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("r.pdf", day(2026, 1, 5), std::nullopt, {row({{"Item", "x"}})});
    startExporting();
    // Dropped after the area has started, so that the failure falls into the export's own read.
    execSQL("DROP TABLE kb_document_rows");
    exportRows();
    EXPECT_TRUE(notices.empty()) << "no claim that there are no rows";
    EXPECT_TRUE(proposals.empty()) << "no header-only file offered";
    ASSERT_TRUE(manager->lastError.get().has_value());
    EXPECT_FALSE(manager->lastError.get()->empty());
}

TEST_F(ChatAreaRowExport, AFailedWriteGoesToLastError) {
    store.createProject(storeA, kelvane::testing::storeName("Invoices"));
    addDocument("r.pdf", day(2026, 1, 5), std::nullopt, {row({{"Item", "x"}})});
    startExporting();
    // A plain file where the folder should be: no one can write below it.
    std::ofstream(home.path() / "not-a-folder") << "x";
    location = home.path() / "not-a-folder" / "rows.csv";
    exportRows();
    ASSERT_TRUE(manager->lastError.get().has_value());
    // The message names the file alone, without its folder.
    EXPECT_EQ(*manager->lastError.get(), "The file “rows.csv” could not be written.");
    EXPECT_TRUE(notices.empty());
}

TEST(ChatAreaRowDocuments, ListedDocumentsWithRowsOldestFirstKeepingTheListingOrderOfTies) {
    auto doc = [](std::string id, std::string filename, Date addedAt) {
        KBDocument d;
        d.id = std::move(id);
        d.filename = std::move(filename);
        d.addedAt = addedAt;
        return d;
    };
    const Date early = day(2026, 1, 1);
    const Date late = day(2026, 6, 1);
    // Listed newest first, as the store lists them.
    const std::vector<KBDocument> listed{doc("n", "new.pdf", late), doc("t1", "tie one.pdf", early),
                                         doc("x", "no rows.pdf", early), doc("t2", "tie two.pdf", early)};
    const std::map<std::string, std::vector<KBDocumentRow>> rows{{"n", {row({{"a", "1"}})}},
                                                                 {"t1", {row({{"a", "2"}})}},
                                                                 {"t2", {row({{"a", "3"}}), row({{"a", "4"}})}},
                                                                 {"gone", {row({{"a", "5"}})}}};
    const auto out = ChatAreaViewModel::rowDocuments(rows, listed);
    std::vector<std::string> names;
    for (const auto& d : out) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"tie one", "tie two", "new"}));
    EXPECT_EQ(out[1].zeilen.size(), 2u);
}

TEST(ChatAreaRowDocuments, RowsOfDocumentsNotListedLeaveTheHeaderAlone) {
    const std::map<std::string, std::vector<KBDocumentRow>> rows{{"gone", {row({{"Item", "x"}})}}};
    const auto documents = ChatAreaViewModel::rowDocuments(rows, {});
    EXPECT_TRUE(documents.empty());
    // The csv text carries no BOM, unlike the exported file. Without rows there are no value
    // columns, so Check directly follows #.
    EXPECT_EQ(Formularzeilen::csv(documents, "en_US", std::nullopt), "Document,Date,Type,#,Check\r\n");
}

TEST(ChatAreaRowDocuments, NamesLoseOnlyTheirLastExtension) {
    struct Case {
        std::string filename, name;
    };
    // A dot counts as the start of an extension only with text on both sides of it inside the last
    // path part: “.hidden”, “trailing.” and “dir.d/file” stay whole.
    for (const Case& c : std::vector<Case>{{"a.b.pdf", "a.b"},
                                           {"README", "README"},
                                           {"scan.PDF", "scan"},
                                           {".hidden", ".hidden"},
                                           {"dir.d/file", "dir.d/file"},
                                           {"trailing.", "trailing."}})
        EXPECT_EQ(ChatAreaViewModel::withoutExtension(c.filename), c.name) << c.filename;
}

TEST(ChatAreaRowDocuments, TheProposalReplacesSlashAndNul) {
    EXPECT_EQ(ChatAreaViewModel::rowsFileName("a/b"), "a-b Rows.csv");
    // The explicit length keeps the NUL and the b; built from the bare literal the string would
    // end after the a.
    EXPECT_EQ(ChatAreaViewModel::rowsFileName(std::string("a\0b", 3)), "a-b Rows.csv");
    EXPECT_EQ(ChatAreaViewModel::rowsFileName("Tax 2026"), "Tax 2026 Rows.csv");
}

}  // namespace
