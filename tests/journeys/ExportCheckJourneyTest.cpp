// "Check before export" as a user meets it: invoices read with the stand-in model against a
// field set whose issuer and reference are required, one of them without a reference. Its figures count
// the rows it lists, each under the status the row shows.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// An empty reference leaves the whole "Reference:" line out instead of writing a label without a
// value. invoice("Garage Berg", "R-17") gives three lines, invoice("Florist Blum", "") only two,
// so there is no reference to be read off the second.
std::string invoice(const std::string& issuer, const std::string& reference) {
    std::string text = "Invoice of " + issuer + " for the household.\nIssuer: " + issuer + "\n";
    if (!reference.empty()) text += "Reference: " + reference + "\n";
    return text;
}

// The figures the sheet shows: label → count.
std::map<QString, int> figures(QWidget* sheet) {
    // Figures are looked up by consecutive numbers from 0, and the first number lacking its value
    // or its label ends the walk. A gap in the numbering would therefore hide the figures behind
    // it, and a figure numbered 10 or higher is not read.
    std::map<QString, int> out;
    for (int nr = 0; nr < 10; ++nr) {
        auto* value = sheet->findChild<QLabel*>(QStringLiteral("beleg-pruefung-figure-value-") + QString::number(nr));
        auto* label = sheet->findChild<QLabel*>(QStringLiteral("beleg-pruefung-figure-label-") + QString::number(nr));
        if (!value || !label) break;
        // toInt gives 0 for a text that is no number, so a figure showing words would pass for a
        // zero here.
        out[label->text()] = value->text().toInt();
    }
    return out;
}

// The status each listed row shows: status → rows.
std::map<QString, int> rowStatuses(QAbstractItemView* list) {
    // Without a list or a model the map stays empty, so a comparison with expected counts fails as
    // an ordinary expectation instead of crashing on a null pointer.
    std::map<QString, int> out;
    if (!list || !list->model()) return out;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        ++out[list->model()->index(row, 0).data(Qt::UserRole + 1).toString()];
    return out;
}

// Goes from three text files to the check sheet and compares two accounts of the same rows: what
// each listed row says of itself and what the figures add up to. The order is fixed: the field set
// has to be in place before the fields are read, and the reading has to end before the check
// opens.
TEST(Journeys, TheExportChecksFiguresCountTheRowsItLists) {
    Journey journey("export-check");
    journey.skipFirstRun();
    journey.onXServer();
    // A fatal assertion inside a helper leaves only that helper, so the test has to ask for
    // failures itself before it goes on. The same holds after storeWithFiles below, where the
    // return leaves the lambda.
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Receipts",
                       {{"garage.txt", invoice("Garage Berg", "R-17")},
                        {"bakery.txt", invoice("Bakery Korn", "R-18")},
                        {"florist.txt", invoice("Florist Blum", "")}});
        if (::testing::Test::HasFatalFailure()) return;
        const auto documents = KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt);
        ASSERT_FALSE(documents.empty());
        const std::string projectId = documents.front().projectId;

        // The store reads with a field set whose issuer and reference are required.
        Feldsatz set;
        set.id = "journey-invoices";
        set.name = "Invoices";
        set.zweck = "Invoices of the household";
        // The field labels are the words that stand before the colons in the invoice texts. The
        // closing true marks a field as required, which is what sets the florist's row apart from
        // the other two.
        set.felder = {{"issuer", "Issuer", Feldsatzfeld::Art::text, "", true},
                      {"reference", "Reference", Feldsatzfeld::Art::text, "", true}};
        // The set is saved before it is assigned, because the assignment names it by its id alone.
        FeldsatzStore::speichern(set);
        FeldsatzStore::setzeZuordnung(set.id, projectId);

        ASSERT_TRUE(readFieldsFromTheFooter(journey, 3)) << "the footer offers no reading of the three invoices";
        const bool read = Journey::waitFor(
            [&] {
                // Both have to be gone: a missing button alone could also mean that the reading is
                // still under way and shows its progress.
                return !journey.visible(QStringLiteral("kb-beleg-lesen")) &&
                       !journey.visible(QStringLiteral("kb-beleg-progress"));
            },
            60000);
        // The picture comes before the assertion, so a reading that did not end leaves one too.
        journey.picture("read");
        ASSERT_TRUE(read) << "the reading did not end";

        journey.choose(QStringLiteral("kb-beleg-export"), QStringLiteral("kb-beleg-export-pruefen"));
        auto* sheet = journey.find(QStringLiteral("beleg-pruefung"), 15000);
        ASSERT_TRUE(sheet) << "no check sheet";
        auto* list = sheet->findChild<QAbstractItemView*>(QStringLiteral("beleg-pruefung-list"));
        ASSERT_TRUE(list);
        // The sheet can be there before its rows are, so the model and its row count are asked
        // again until all three have arrived.
        ASSERT_TRUE(Journey::waitFor([&] { return list->model() && list->model()->rowCount() == 3; }, 10000))
            << "the sheet does not list the three invoices";
        journey.picture("check");

        const auto statuses = rowStatuses(list);
        EXPECT_EQ(statuses, (std::map<QString, int>{{QStringLiteral("Ready"), 2},
                                                    {QStringLiteral("Required field missing"), 1}}));
        // Each row counted under what it shows, no row under "ready" that does not say so.
        const std::map<QString, QString> tileOf = {
            {QStringLiteral("Ready"), QStringLiteral("ready")},
            {QStringLiteral("Required field missing"), QStringLiteral("required field missing")}};
        // The maps are compared whole, so the figures shown even at zero have to be entered here.
        // "required field missing" is not among them and gets in only through a row with that
        // status. With two ready rows and one incomplete one the result is ready 2, read again 0,
        // no match 0, required field missing 1.
        std::map<QString, int> expected = {
            {QStringLiteral("ready"), 0}, {QStringLiteral("read again"), 0}, {QStringLiteral("no match"), 0}};
        for (const auto& [status, rows] : statuses)
            if (tileOf.count(status)) expected[tileOf.at(status)] += rows;
        EXPECT_EQ(figures(sheet), expected);
        journey.click(QStringLiteral("beleg-pruefung-schliessen"));
    });
}

// Invoices read against a field set with a number field, one of them with an amount that is
// no number: "Save as CSV…" checks first, the check counts all three into the export, and the
// file written from there holds the three rows it counted, not none.
TEST(Journeys, AnExportContinuedFromTheCheckWritesTheRowsItCounted) {
    Journey journey("export-check-continue");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        // The amount is passed as text, so "twelve" reaches the invoice as readily as "120.50".
        const auto invoiceWithAmount = [](const std::string& issuer, const std::string& amount) {
            return "Invoice of " + issuer + " for the household.\nIssuer: " + issuer + "\nAmount: " + amount + "\n";
        };
        storeWithFiles(journey, journey.home() / "Receipts",
                       {{"garage.txt", invoiceWithAmount("Garage Berg", "120.50")},
                        {"bakery.txt", invoiceWithAmount("Bakery Korn", "8.20")},
                        {"florist.txt", invoiceWithAmount("Florist Blum", "twelve")}});
        if (::testing::Test::HasFatalFailure()) return;
        const auto documents = KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt);
        ASSERT_FALSE(documents.empty());
        const std::string projectId = documents.front().projectId;

        Feldsatz set;
        set.id = "journey-amounts";
        set.name = "Amounts";
        set.zweck = "Invoices of the household";
        // The amount is a number field but not a required one, so the florist's row stands out by
        // its value and not by a gap.
        set.felder = {{"issuer", "Issuer", Feldsatzfeld::Art::text, "", true},
                      {"amount", "Amount", Feldsatzfeld::Art::zahl, "", false}};
        FeldsatzStore::speichern(set);
        FeldsatzStore::setzeZuordnung(set.id, projectId);

        ASSERT_TRUE(readFieldsFromTheFooter(journey, 3)) << "the footer offers no reading of the three invoices";
        const bool read = Journey::waitFor(
            [&] {
                return !journey.visible(QStringLiteral("kb-beleg-lesen")) &&
                       !journey.visible(QStringLiteral("kb-beleg-progress"));
            },
            60000);
        ASSERT_TRUE(read) << "the reading did not end";

        // The amount that is no number asks for a look before the file.
        journey.choose(QStringLiteral("kb-beleg-export"), QStringLiteral("kb-beleg-export-csv"));
        auto* sheet = journey.find(QStringLiteral("beleg-pruefung"), 15000);
        ASSERT_TRUE(sheet) << "no check sheet";
        auto* footer = sheet->findChild<QLabel*>(QStringLiteral("beleg-pruefung-footer"));
        ASSERT_TRUE(footer);
        // The florist's invoice counts as well: an amount that is no number does not take its row
        // out of the export.
        ASSERT_TRUE(Journey::waitFor(
            [&] { return footer->text() == QStringLiteral("3 of 3 documents go into the export."); }, 10000))
            << footer->text().toStdString();
        journey.picture("check");
        journey.click(QStringLiteral("beleg-pruefung-weiter"));

        auto* columns = journey.find(QStringLiteral("beleg-export-spalten"), 15000);
        ASSERT_TRUE(columns) << "no column sheet after the check";
        auto* counter = columns->findChild<QLabel*>(QStringLiteral("beleg-export-counter"));
        ASSERT_TRUE(counter);
        journey.picture("columns");
        EXPECT_TRUE(counter->text().endsWith(QStringLiteral("3 rows"))) << counter->text().toStdString();

        const fs::path csv = journey.home() / "Receipts export.csv";
        // The answer is registered before the click that brings up the file dialog, so that it is
        // ready when the dialog appears. The path is copied into the handler, while the journey is
        // only referred to.
        journey.whenShown(QStringLiteral("file-chooser"), [&journey, csv](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            // The folder is set on the dialog first and given a moment to take effect; then the
            // bare file name is enough as the answer.
            chooser->setDirectory(QString::fromStdString(csv.parent_path().string()));
            Journey::settle(200);
            answerFileDialog(journey, dialog, QString::fromStdString(csv.filename().string()));
        });
        journey.click(QStringLiteral("beleg-export-confirm"));
        auto* saved = journey.find(QStringLiteral("kb-export-saved"), 15000);
        journey.picture("saved");
        ASSERT_TRUE(saved) << "the export said nothing";
        journey.click(QStringLiteral("kb-alert-ok"));

        // The file holds a title row, the three invoices and their totals.
        std::ifstream in(csv, std::ios::binary);
        ASSERT_TRUE(in) << "no file at " << csv;
        std::stringstream whole;
        whole << in.rdbuf();
        std::vector<std::string> lines;
        std::istringstream split(whole.str());
        for (std::string line; std::getline(split, line);)
            if (!line.empty() && line != "\r") lines.push_back(line);
        // One title row, three invoices and one totals row make five. As a fatal assertion it also
        // guards the access to the last line further down.
        ASSERT_EQ(lines.size(), 5u) << whole.str();
        std::vector<std::string> files;
        // Skips the title and the totals: with five lines, i runs from 1 to 3. The file name is
        // the text before the first comma, which works because none of the three names contains
        // one. Sorting afterwards makes the order of the rows in the file irrelevant.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) files.push_back(lines[i].substr(0, lines[i].find(',')));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"bakery.txt", "florist.txt", "garage.txt"})) << whole.str();
        // rfind from position 0 can match only at the very start, so this asks whether the last
        // line begins with "Totals".
        EXPECT_EQ(lines.back().rfind("Totals", 0), 0u) << whole.str();
    });
}

}  // namespace
}  // namespace kelvane::journeys
