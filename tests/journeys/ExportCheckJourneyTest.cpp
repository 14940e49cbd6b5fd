// "Check before export" as a user meets it: invoices read with the stand-in model against a
// field set whose issuer and reference are required, one of them without a reference. Its figures count
// the rows it lists, each under the status the row shows.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

std::string invoice(const std::string& issuer, const std::string& reference) {
    std::string text = "Invoice of " + issuer + " for the household.\nIssuer: " + issuer + "\n";
    if (!reference.empty()) text += "Reference: " + reference + "\n";
    return text;
}

// The figures the sheet shows: label → count.
std::map<QString, int> figures(QWidget* sheet) {
    std::map<QString, int> out;
    for (int nr = 0; nr < 10; ++nr) {
        auto* value = sheet->findChild<QLabel*>(QStringLiteral("beleg-pruefung-figure-value-") + QString::number(nr));
        auto* label = sheet->findChild<QLabel*>(QStringLiteral("beleg-pruefung-figure-label-") + QString::number(nr));
        if (!value || !label) break;
        out[label->text()] = value->text().toInt();
    }
    return out;
}

// The status each listed row shows: status → rows.
std::map<QString, int> rowStatuses(QAbstractItemView* list) {
    std::map<QString, int> out;
    if (!list || !list->model()) return out;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        ++out[list->model()->index(row, 0).data(Qt::UserRole + 1).toString()];
    return out;
}

TEST(Journeys, TheExportChecksFiguresCountTheRowsItLists) {
    Journey journey("export-check");
    journey.skipFirstRun();
    journey.onXServer();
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
        set.felder = {{"issuer", "Issuer", Feldsatzfeld::Art::text, "", true},
                      {"reference", "Reference", Feldsatzfeld::Art::text, "", true}};
        FeldsatzStore::speichern(set);
        FeldsatzStore::setzeZuordnung(set.id, projectId);

        journey.whenShown(QStringLiteral("kb-beleg-frage"),
                          [&journey](QWidget*) { journey.click(QStringLiteral("kb-beleg-frage-nur-jetzt")); });
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                auto* read = journey.visible(QStringLiteral("kb-beleg-lesen"));
                return read && shownText(read) == QStringLiteral("Read Fields (3)");
            },
            60000))
            << "the footer offers no reading of the three invoices";
        journey.click(QStringLiteral("kb-beleg-lesen"));
        const bool read = Journey::waitFor(
            [&] {
                return !journey.visible(QStringLiteral("kb-beleg-lesen")) &&
                       !journey.visible(QStringLiteral("kb-beleg-progress"));
            },
            60000);
        journey.picture("read");
        ASSERT_TRUE(read) << "the reading did not end";

        journey.choose(QStringLiteral("kb-beleg-export"), QStringLiteral("kb-beleg-export-pruefen"));
        auto* sheet = journey.find(QStringLiteral("beleg-pruefung"), 15000);
        ASSERT_TRUE(sheet) << "no check sheet";
        auto* list = sheet->findChild<QAbstractItemView*>(QStringLiteral("beleg-pruefung-list"));
        ASSERT_TRUE(list);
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
        std::map<QString, int> expected = {
            {QStringLiteral("ready"), 0}, {QStringLiteral("read again"), 0}, {QStringLiteral("no match"), 0}};
        for (const auto& [status, rows] : statuses)
            if (tileOf.count(status)) expected[tileOf.at(status)] += rows;
        EXPECT_EQ(figures(sheet), expected);
        journey.click(QStringLiteral("beleg-pruefung-schliessen"));
    });
}

}  // namespace
}  // namespace kelvane::journeys
