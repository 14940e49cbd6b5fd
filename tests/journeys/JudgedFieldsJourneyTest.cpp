// What a model answers about a document, read into its fields and named from them, as a user
// meets it: Read Fields keeps no refusal or stand-in the document does not hold ("Ismeretlen"
// named into a file, a Czech apology as the details), and the rename from the document fields
// keeps a name the document holds ("Kein Problem GmbH") however it reads; and the draft writer
// says a refusal rather than offering it as the new text.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* czechRefusal = "Omlouvám se, s tímto vám nemohu pomoci.";

std::optional<KBDocument> storedNamed(const std::string& start) {
    for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt))
        if (document.filename.rfind(start, 0) == 0) return document;
    return std::nullopt;
}

std::optional<Belegdatensatz> recordOf(const std::string& start) {
    const auto document = storedNamed(start);
    return document ? Belegdatensatz::aus(document->belegJSON) : std::nullopt;
}

TEST(Journeys, ReadFieldsStoreNoRefusalAndTheRenameFromThemKeepsANameTheDocumentHolds) {
    Journey journey("judged-fields");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    // A small model's answers: the German invoice's issuer as it stands on it, a Czech apology
    // as the details of the Czech one, and a Hungarian stand-in as the issuer of the Hungarian one.
    auto& model = journey.model();
    model.replyWith({"document analysis", "Kein Problem GmbH"},
                    R"({"date":"2024-03-05","type":"Invoice","details":"Kein Problem GmbH"})");
    model.replyWith({"document analysis", "Novák"},
                    std::string(R"({"date":"2024-03-05","type":"Faktura","details":")") + czechRefusal + "\"}");
    model.replyWith({"extracting structured data", "Kein Problem GmbH"},
                    R"({"issuer":{"name":"Kein Problem GmbH"},"total":"120,00 EUR"})");
    model.replyWith({"extracting structured data", "Novák"},
                    std::string(R"({"issuer":{"name":")") + czechRefusal + R"("},"total":"3 200 Kč"})");
    model.replyWith({"extracting structured data", "Budai"}, R"({"issuer":{"name":"Ismeretlen"},"total":"12 000 Ft"})");
    journey.run([&] {
        storeWithFiles(
            journey, journey.home() / "Invoices",
            {{"kein-problem.txt",
              "Rechnung Nr. 4711 der Kein Problem GmbH, Hauptstraße 5, Berlin. Betrag 120,00 EUR, "
              "Datum 2024-03-05."},
             {"faktura.txt", "Faktura č. 2024015, dodavatel Novák s.r.o., Brno. Celkem 3 200 Kč, datum 2024-03-05."},
             // Named so by a model before: the name's details are its stand-in for no issuer.
             {"2024-03-05 - Invoice - Ismeretlen.txt",
              "Számla, kiállító: Budai Kft., Budapest. Végösszeg 12 000 Ft, kelt 2024-03-05."}});
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(readFieldsFromTheFooter(journey, 3)) << "the footer offers no reading of the three invoices";
        ASSERT_TRUE(Journey::waitFor(
            [&] { return recordOf("kein-problem") && recordOf("faktura") && recordOf("2024-03-05 - Invoice"); }, 60000))
            << "the reading did not end";
        journey.picture("read");

        // No refusal and no stand-in the document does not hold is a stored type, details or field.
        for (const char* start : {"kein-problem", "faktura", "2024-03-05 - Invoice"}) {
            const auto record = recordOf(start);
            ASSERT_TRUE(record) << start;
            const std::string stored =
                record->dokumenttyp.value_or("") + " | " + record->details.value_or("") + " | " + record->felderJSON;
            EXPECT_EQ(stored.find("Ismeretlen"), std::string::npos) << start << ": " << stored;
            EXPECT_EQ(stored.find("Omlouvám"), std::string::npos) << start << ": " << stored;
        }
        EXPECT_EQ(recordOf("kein-problem")->details, "Kein Problem GmbH");

        // The rename from the document fields, one file after the other.
        const auto renamedTo = [&](const QString& from, const std::string& to) {
            if (!chooseFromRowMenu(journey, from, QStringLiteral("Rename 1 file from document fields"))) return false;
            return Journey::waitFor([&] { return storedNamed(to) && storedNamed(to)->filename == to; }, 20000);
        };
        EXPECT_TRUE(renamedTo(QStringLiteral("kein-problem.txt"), "2024-03-05 - Invoice - Kein Problem GmbH.txt"))
            << "the German invoice lost the name it holds";
        EXPECT_TRUE(renamedTo(QStringLiteral("faktura.txt"), "2024-03-05 - Faktura.txt"));
        EXPECT_TRUE(renamedTo(QStringLiteral("2024-03-05 - Invoice - Ismeretlen.txt"), "2024-03-05 - Invoice.txt"));
        for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt)) {
            EXPECT_EQ(document.filename.find("Ismeretlen"), std::string::npos) << document.filename;
            EXPECT_EQ(document.filename.find("Omlouvám"), std::string::npos) << document.filename;
            EXPECT_TRUE(fs::exists(journey.home() / "Invoices" / document.filename)) << document.filename;
        }
        journey.picture("renamed");
    });
}

TEST(Journeys, TheDraftWriterSaysARefusalAndOffersItNotAsTheNewSentence) {
    Journey journey("draft-refused");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    // A small model that answers the rewrite of a changed key fact with an apology in Czech.
    journey.model().replyWith({"Replace Acme with Bolt"}, czechRefusal);
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office",
                       {{"clients.txt", "Acme is our client for the roof repairs since 2021."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
        journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
        auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
        ASSERT_TRUE(editor) << "\"+ New Document\" opened no draft";
        auto* page = journey.find<QTextEdit>(QStringLiteral("draft-text"));
        ASSERT_TRUE(page);
        journey.click(page);
        journey.type(page, QStringLiteral("Acme writes to us. We answer Acme."));
        ASSERT_TRUE(Journey::waitFor([&] { return page->toPlainText().contains(QStringLiteral("answer Acme")); }, 5000))
            << page->toPlainText().toStdString();

        // A key fact "Client: Acme", then changed to Bolt: the draft offers to update the text.
        journey.click(QStringLiteral("draft-add-field"));
        QLineEdit* name = nullptr;
        QLineEdit* value = nullptr;
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                auto* row = editor->findChild<QWidget*>(QStringLiteral("draft-field-row"));
                name = row ? row->findChild<QLineEdit*>(QStringLiteral("draft-field-name")) : nullptr;
                value = row ? row->findChild<QLineEdit*>(QStringLiteral("draft-field-value")) : nullptr;
                return name && value && name->isVisible();
            },
            5000))
            << "Add field made no row";
        journey.click(name);
        journey.type(name, QStringLiteral("Client"));
        journey.click(value);
        journey.type(value, QStringLiteral("Acme"));
        journey.key(value, Qt::Key_Return);
        Journey::settle(300);
        value->selectAll();
        journey.type(value, QStringLiteral("Bolt"));
        journey.key(value, Qt::Key_Return);
        auto* update = journey.find(QStringLiteral("draft-follow-up-update"), 10000);
        ASSERT_TRUE(update) << "the changed key fact offered no update of the text";
        journey.picture("update-offered");
        journey.click(update);

        const auto said = [&] {
            auto* error = qobject_cast<QLabel*>(journey.visible(QStringLiteral("draft-error-text")));
            return error ? error->text() : QString();
        };
        EXPECT_TRUE(Journey::waitFor([&] { return !said().isEmpty(); }, 30000))
            << "the refusal was not said; the window offers "
            << (journey.visible(QStringLiteral("draft-apply")) ? "it as the new sentence" : "nothing");
        Journey::settle(500);
        journey.picture("refusal-said");
        EXPECT_FALSE(journey.visible(QStringLiteral("draft-apply"))) << "the refusal is offered as the new sentence";
        EXPECT_FALSE(said().contains(QStringLiteral("Omlouvám"))) << said().toStdString();
        EXPECT_EQ(page->toPlainText(), QStringLiteral("Acme writes to us. We answer Acme."));
    });
}

}  // namespace
}  // namespace kelvane::journeys
