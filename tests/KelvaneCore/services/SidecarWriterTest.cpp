/*
 * Checks the JSON or CSV file that is written beside a document to hold its metadata. Tests start
 * from a payload with just a file name, add members, then compare the bytes from jsonBytes or
 * csvBytes, or call write and look at the path and the content on disk. The path comes from the
 * document's location and the content from the payload, so the two can be varied separately.
 * Failures arrive as SidecarError, whose code is an errno value in the write tests.
 */
#include "KelvaneCore/services/SidecarWriter.h"

#include "tests/support/TempHome.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using kelvane::testing::readFile;
using kelvane::testing::writeFile;

class SidecarWriterTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-sidecar");
    // Settings and log live apart from the documents, so a test can count the entries of the
    // document folder without meeting them.
    fs::path settingsFolder = kelvane::testing::makeTempFolder("kelvane-sidecar-settings");
    // No secret store is passed, as these tests store no secrets.
    SettingsStore settings{settingsFolder / "s.json", nullptr};
    LogManager log{settingsFolder, "test.logfile"};
    // Built from the two members above, so it has to be declared after them.
    SandboxFolderAccess access{settings, log};
    void TearDown() override {
        // The log writes its file on a queue of its own: done before its folder goes.
        log.flush();
        // One test takes the write permission away, and entries cannot be removed from such a
        // folder by an ordinary user. It is restored before remove_all, which throws on failure in
        // this form.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
        fs::remove_all(settingsFolder);
    }
    // Leaves the other members at their defaults, which gives the smallest payload a test can
    // start from.
    SidecarWriter::Payload named(std::string filename) {
        SidecarWriter::Payload payload;
        payload.filename = std::move(filename);
        return payload;
    }
};

TEST_F(SidecarWriterTest, FormatRawValues) {
    EXPECT_EQ(sidecarFormatFromRaw("json"), SidecarFormat::json);
    EXPECT_EQ(sidecarFormatFromRaw("csv"), SidecarFormat::csv);
    EXPECT_EQ(sidecarFormatFromRaw("none"), SidecarFormat::none);
    // Raw values are matched with their case; an unknown one gives no format instead of a default.
    EXPECT_FALSE(sidecarFormatFromRaw("JSON").has_value());
    EXPECT_EQ(rawValue(SidecarFormat::csv), "csv");
}

TEST_F(SidecarWriterTest, NeverOverwritesAndCountsUp) {
    fs::path document = folder / "report.final.pdf";
    writeFile(document, "%PDF");
    EXPECT_FALSE(SidecarWriter::write(named("report.final.pdf"), document, SidecarFormat::none, access));
    // The one entry is the document itself: the format "none" returns no path and writes nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    auto first = SidecarWriter::write(named("report.final.pdf"), document, SidecarFormat::json, access);
    // Just the last extension is replaced, so the dot inside "report.final" survives.
    EXPECT_EQ(*first, folder / "report.final.json");
    auto second = SidecarWriter::write(named("report.final.pdf"), document, SidecarFormat::json, access);
    EXPECT_EQ(*second, folder / "report.final (1).json");
    // The marker would be lost if the next write reused this name, which the path check alone
    // might not reveal.
    writeFile(folder / "report.final (1).json", "keep me");
    auto third = SidecarWriter::write(named("report.final.pdf"), document, SidecarFormat::json, access);
    EXPECT_EQ(*third, folder / "report.final (2).json");
    EXPECT_EQ(readFile(folder / "report.final (1).json"), "keep me");

    // A folder of the candidate's name counts as taken too.
    fs::create_directory(folder / "report.final.csv");
    // The payload's name "x" does not affect the path; that is built from the document's path.
    auto csv = SidecarWriter::write(named("x"), document, SidecarFormat::csv, access);
    EXPECT_EQ(*csv, folder / "report.final (1).csv");
}

TEST_F(SidecarWriterTest, JSONMembersOnlyWhenPresent) {
    EXPECT_EQ(nlohmann::json::parse(SidecarWriter::jsonBytes(named("a.pdf"))), nlohmann::json({{"filename", "a.pdf"}}));

    SidecarWriter::Payload full = named("scan.jpg");
    full.documentType = testing::typed("Invoice");
    full.tags = {"b", "a"};
    full.barcodes = {{2, "QR", "ABC"}};
    // "total" and "Vendor" differ in case on purpose: keys sort by byte value, and "V" comes
    // before "t". The nested object shows the same order one level down.
    full.extraction =
        JudgedFields::judge({{"total", 12.5}, {"Vendor", {{"z", 1}, {"a", "/x"}}}}, {}, ReplyGround::none());
    full.imageMetadata = {{"width", 640}};
    full.text = "hello";
    // The raw text is kept beside the parsed value because parsing would hide key order and
    // indentation.
    std::string bytes = SidecarWriter::jsonBytes(full);
    auto parsed = nlohmann::json::parse(bytes);
    EXPECT_EQ(parsed["barcodes"], nlohmann::json::parse(R"([{"page":2,"type":"QR","text":"ABC"}])"));
    // Sorting applies to object keys; the tags keep the order given, "b" before "a".
    EXPECT_EQ(parsed["tags"], nlohmann::json({"b", "a"}));
    EXPECT_EQ(parsed["extraction"]["Vendor"]["a"], "/x");
    // Pretty-printed with sorted keys at every level.
    EXPECT_LT(bytes.find("\"barcodes\""), bytes.find("\"documentType\""));
    EXPECT_LT(bytes.find("\"Vendor\""), bytes.find("\"total\""));
    EXPECT_LT(bytes.find("\"a\": \"/x\""), bytes.find("\"z\": 1"));
    EXPECT_NE(bytes.find("\n  \"filename\": \"scan.jpg\""), std::string::npos);

    // Values that are set but empty count as absent, so one JSON member and one CSV column remain.
    SidecarWriter::Payload empty = named("a.pdf");
    empty.documentType = testing::typed("");
    empty.text = "";
    empty.extraction = JudgedFields::judge(nlohmann::json::object(), {}, ReplyGround::none());
    EXPECT_EQ(nlohmann::json::parse(SidecarWriter::jsonBytes(empty)).size(), 1u);
    EXPECT_EQ(SidecarWriter::csvBytes(empty), "filename\r\na.pdf\r\n");

    // The byte FF cannot occur in valid UTF-8, so no JSON can be made from this name.
    SidecarWriter::Payload broken = named("\xff.pdf");
    EXPECT_THROW(SidecarWriter::jsonBytes(broken), SidecarError);
    EXPECT_THROW(SidecarWriter::write(broken, folder / "b.pdf", SidecarFormat::json, access), SidecarError);
    // The failed call leaves no empty or partial file under the name it would have used.
    EXPECT_FALSE(fs::exists(folder / "b.json"));
}

TEST_F(SidecarWriterTest, CSVQuotingAndCells) {
    struct Case {
        std::string field, written;
    };
    // A comma, a quote, a line feed or a carriage return puts the field in quotes, and inner
    // quotes are doubled: say "hi" becomes "say ""hi""". A semicolon needs none of this, and an
    // empty field stays empty.
    const std::vector<Case> quoting = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"", ""},
        {"semi;colon", "semi;colon"},
    };
    for (const auto& c : quoting) EXPECT_EQ(SidecarWriter::csvField(c.field), c.written) << c.field;

    struct Cell {
        nlohmann::json value;
        std::string cell;
    };
    // A whole number loses its fraction, so 3.0 is written as 3. An object becomes compact JSON
    // with sorted keys in a single cell.
    const std::vector<Cell> cells = {
        {nullptr, ""},    {"text", "text"}, {true, "true"},
        {false, "false"}, {3, "3"},         {3.0, "3"},
        {12.5, "12.5"},   {-2, "-2"},       {nlohmann::json::parse(R"({"b":1,"a":[1,2]})"), R"({"a":[1,2],"b":1})"},
    };
    for (const auto& c : cells) EXPECT_EQ(SidecarWriter::csvCell(c.value), c.cell) << c.value.dump();
}

TEST_F(SidecarWriterTest, CSVColumnsInOrder) {
    SidecarWriter::Payload payload = named("scan, 1.jpg");
    payload.documentType = testing::typed("Receipt");
    payload.tags = {"a", "b"};
    payload.extraction = JudgedFields::judge(
        {{"total", 3}, {"Vendor", "ACME \"best\""}, {"items", nlohmann::json::parse(R"({"n":2,"k":"v"})")}}, {},
        ReplyGround::none());
    // Barcodes share one cell in the order given, as "[type, page] text" joined by " | ".
    payload.barcodes = {{2, "QR", "ABC"}, {1, "EAN-13", "400"}};
    payload.imageMetadata = {{"width", 640}, {"Camera", "X"}};
    payload.text = "line1\nline2";
    // Extracted fields and image metadata become columns of their own, sorted within their group.
    // The object under "items" is first written as {"k":"v","n":2}, then quoted as a field, which
    // doubles its quotes. Rows end in CR LF, while the line feed inside the text stays as it is
    // within its quotes.
    std::string expected =
        "filename,documentType,tags,Vendor,items,total,barcodes,Camera,width,text\r\n"
        "\"scan, 1.jpg\",Receipt,\"a, b\",\"ACME \"\"best\"\"\",\"{\"\"k\"\":\"\"v\"\",\"\"n\"\":2}\",3,"
        "\"[QR, 2] ABC | [EAN-13, 1] 400\",X,640,\"line1\nline2\"\r\n";
    EXPECT_EQ(SidecarWriter::csvBytes(payload), expected);

    auto written = SidecarWriter::write(payload, folder / "scan, 1.jpg", SidecarFormat::csv, access);
    EXPECT_EQ(*written, folder / "scan, 1.csv");
    EXPECT_EQ(readFile(*written), expected);
}

TEST_F(SidecarWriterTest, AFolderThatRefusesTheWriteFails) {
    // Root is not held back by permission bits, so the write would succeed and the test would fail
    // for no reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // Read and search permission remain, so the folder can still be looked into; creating a file
    // there is what gets refused.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    try {
        SidecarWriter::write(named("a.pdf"), folder / "a.pdf", SidecarFormat::json, access);
        // Reached if no exception was thrown. Without it a successful write would let the test
        // pass.
        FAIL() << "written";
    } catch (const SidecarError& error) {
        EXPECT_EQ(error.kind(), SidecarError::Case::writeFailed);
        EXPECT_EQ(error.code(), EACCES);
    }
}

TEST_F(SidecarWriterTest, AMissingFolderFailsWithTheWriteError) {
    try {
        // The parent folder does not exist and is not created on the way; opening the file reports
        // ENOENT instead.
        SidecarWriter::write(named("a.pdf"), folder / "gone" / "a.pdf", SidecarFormat::csv, access);
        FAIL() << "written";
    } catch (const SidecarError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

}  // namespace
}  // namespace kelvane
