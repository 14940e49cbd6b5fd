// Every CSV the program writes, read back as a spreadsheet reads it: no cell may start a
// formula (also after a leading TAB or CR), and no cell may split its row.
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/receipts/export/BelegExport.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/SidecarWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvane {
namespace {

// The cells of a CSV text as RFC 4180 reads them.
std::vector<std::vector<std::string>> readCSV(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == separator) {
            rows.back().push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.back().push_back(std::move(cell));
            cell.clear();
            rows.emplace_back();
        } else {
            cell += c;
        }
    }
    if (!cell.empty() || !rows.back().empty()) rows.back().push_back(std::move(cell));
    if (rows.back().empty()) rows.pop_back();
    if (!rows.empty() && rows.front().size() >= 1 && rows.front()[0].rfind("\xEF\xBB\xBF", 0) == 0)
        rows.front()[0].erase(0, 3);
    return rows;
}

struct Writer {
    const char* name;
    char separator;
    // The CSV text holding `value` once in a text cell, with a cell after it.
    std::function<std::string(const std::string&)> write;
    // The row and column `value` is read back from.
    std::size_t row, column;
};

TEST(CSVWritersTest, NoCellStartsAFormulaOrSplitsItsRow) {
    const std::vector<Writer> writers = {
        {"sidecar", ',',
         [](const std::string& value) {
             SidecarWriter::Payload payload;
             payload.filename = "a.pdf";
             // The writer's guard is what is tried here, so the cells come in as the program's own.
             JudgedFields fields = JudgedFields::judge(nlohmann::json::object(), {}, ReplyGround::none());
             fields.addOwnWords("a", value);
             fields.addOwnWords("b", "=1+1");
             payload.extraction = fields;
             return SidecarWriter::csvBytes(payload);
         },
         1, 1},
        {"extraction", ',',
         [](const std::string& value) {
             auto fields = JudgedFields::none();
             fields.addOwnWords("a", value);
             fields.addOwnWords("b", "=1+1");
             return DocumentExtractor::csv(fields);
         },
         1, 0},
        {"form rows", ',',
         [](const std::string& value) {
             KBDocumentRow row;
             row.values = {{"a", value}, {"b", "=1+1"}};
             return Formularzeilen::csv({{"doc.pdf", Date{}, std::nullopt, {row}}}, "en_US", std::nullopt);
         },
         1, 4},
        {"receipt export", ',',
         [](const std::string& value) {
             KBDocument d;
             d.id = d.filename = "a.pdf";
             const std::vector<BelegBlatt::Zeile> rows = {
                 {"a.pdf", d, std::nullopt, {{"a", value}, {"b", "=1+1"}}, std::nullopt}};
             return BelegExport::csvText(rows, {{"a", "A", false}, {"b", "B", false}}, ",");
         },
         1, 1},
    };
    struct Case {
        std::string value;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"=1+1", "'=1+1"},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"a\rb", "a\rb"},
        {"a\nb", "a\nb"},
        {"a,b", "a,b"},
        {"plain", "plain"},
    };
    for (const auto& writer : writers)
        for (const auto& c : cases) {
            const auto rows = readCSV(writer.write(c.value), writer.separator);
            ASSERT_GT(rows.size(), writer.row) << writer.name << ": " << c.value;
            ASSERT_GT(rows[writer.row].size(), writer.column + 1) << writer.name << ": " << c.value;
            EXPECT_EQ(rows[writer.row][writer.column], c.read) << writer.name << ": " << c.value;
            // The next cell stays a cell of this row, guarded.
            EXPECT_EQ(rows[writer.row][writer.column + 1], "'=1+1") << writer.name << ": " << c.value;
            EXPECT_EQ(rows.size(), writer.row + 1) << writer.name << ": " << c.value;
        }
}

}  // namespace
}  // namespace kelvane
