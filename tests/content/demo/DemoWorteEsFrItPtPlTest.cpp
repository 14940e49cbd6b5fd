// The Spanish, French, Italian, Portuguese and Polish tables: how codes reach them, and the
// libraries and PDFs written from them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "KelvaneCore/extraction/OCRService.h"
#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoContent.h"
#include "content/demo/DemoPdf.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;

// Drops the field names and keeps the visiting order, so two tables are compared text by text at
// the same position.
std::vector<std::string> textsOf(const DemoWorte& table) {
    std::vector<std::string> texts;
    table.forEachField([&](std::string_view, const std::string& text) { texts.push_back(text); });
    return texts;
}

// Holds the function and not the table, so a table is first fetched when a test calls it.
struct Table {
    const char* code;
    const DemoWorte& (*table)();
};

const std::vector<Table>& tables() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the callers.
    static const std::vector<Table> all{{"es", &DemoWorte::es},
                                        {"fr", &DemoWorte::fr},
                                        {"it", &DemoWorte::it},
                                        {"pt", &DemoWorte::pt},
                                        {"pl", &DemoWorte::pl}};
    return all;
}

TEST(DemoWorteEsFrItPtPl, CodesReachTheirTables) {
    // The region does not change the table, even when it is a number as in es-419: Brazilian and
    // European Portuguese get the same texts.
    const std::vector<std::pair<const char*, const DemoWorte& (*)()>> cases{
        {"es", &DemoWorte::es},    {"ES", &DemoWorte::es},    {"es-419", &DemoWorte::es}, {"es-MX", &DemoWorte::es},
        {"es_ES", &DemoWorte::es}, {"fr", &DemoWorte::fr},    {"fr-CA", &DemoWorte::fr},  {"FR_be", &DemoWorte::fr},
        {"it", &DemoWorte::it},    {"it-CH", &DemoWorte::it}, {"pt", &DemoWorte::pt},     {"pt-PT", &DemoWorte::pt},
        {"pt-BR", &DemoWorte::pt}, {"PT_br", &DemoWorte::pt}, {"pl", &DemoWorte::pl},     {"pl-PL", &DemoWorte::pl},
    };
    for (const auto& [code, table] : cases) {
        const auto chosen = DemoWorte::worte(code);
        ASSERT_TRUE(chosen) << code;
        EXPECT_EQ(textsOf(*chosen), textsOf(table())) << code;
    }
    std::set<std::string> distinct;
    for (const Table& t : tables()) {
        // The region field has to start with the language code, so "pt" needs a value that begins
        // with pt.
        EXPECT_EQ(t.table().gebiet.substr(0, 2), t.code);
        distinct.insert(t.table().projFamilie);
    }
    // One project name per table goes into the set. If two codes led to the same table, the set
    // would be smaller than the list.
    EXPECT_EQ(distinct.size(), tables().size());
}

TEST(DemoWorteEsFrItPtPl, TablesShareTextsOnlyWhereTheLanguageDoes) {
    const DemoWorte& pt = DemoWorte::pt();
    EXPECT_EQ(pt.zMietbeginn, pt.zVertragsbeginn);
    EXPECT_EQ(pt.zZahlbarBis, pt.zFaelligAm);
    const DemoWorte& pl = DemoWorte::pl();
    EXPECT_EQ(pl.zZahlbarBis, pl.zFaelligAm);
    EXPECT_EQ(pl.ordSport, DemoWorte::en().ordSport);
    EXPECT_EQ(DemoWorte::it().ordSport, DemoWorte::en().ordSport);
    EXPECT_EQ(DemoWorte::fr().ordSport, DemoWorte::en().ordSport);
    EXPECT_EQ(DemoWorte::fr().ordPlaene, DemoWorte::en().ordPlaene);
    EXPECT_NE(pl.titelPlan.find("rys. nr %@"), std::string::npos) << pl.titelPlan;
    EXPECT_NE(DemoWorte::it().p2Verlaengerung12.find("di 12 mesi in 12 mesi"), std::string::npos);
    EXPECT_NE(DemoWorte::fr().zMieteFaellig.find("1er"), std::string::npos);
    EXPECT_NE(DemoWorte::pt().zMieteFaellig.find("dia 1º"), std::string::npos);
    // The blanks on both sides make the digit stand alone, so a 1 inside a longer number does not
    // count.
    EXPECT_NE(DemoWorte::es().zMieteFaellig.find(" 1 "), std::string::npos);
    EXPECT_NE(DemoWorte::pt().p2Pack5.find(" 8h "), std::string::npos);
}

// Every text the library shows: names, lines, notes and chat turns.
std::vector<std::string> shownTexts(const DemoLibrary& library) {
    // Collects copies, so the result stays usable after the library is gone. Senders are not among
    // the texts.
    std::vector<std::string> texts;
    for (const DemoProject& p : library.projects) {
        texts.push_back(p.name);
        // Looping over pointers to the two lists lets one body handle both without copying them.
        for (const auto* documents : {&p.documents, &p.newVersions}) {
            for (const DemoDocument& d : *documents) {
                texts.push_back(d.filename);
                texts.push_back(d.title);
                texts.insert(texts.end(), d.lines.begin(), d.lines.end());
                if (d.secondPage) texts.insert(texts.end(), d.secondPage->begin(), d.secondPage->end());
                if (d.note) texts.push_back(*d.note);
            }
        }
        if (p.chat) {
            for (const DemoTurn& turn : p.chat->turns) texts.push_back(turn.text);
        }
    }
    return texts;
}

// Returns a reference into the library, which must outlive its use. A temporary library is fine
// within a single expression, as in the checks below. New versions are not searched, the first
// match wins, and an unknown name throws instead of returning a null.
const DemoDocument& documentNamed(const DemoLibrary& library, std::string_view filename) {
    for (const DemoProject& p : library.projects) {
        for (const DemoDocument& d : p.documents) {
            if (d.filename == filename) return d;
        }
    }
    throw std::runtime_error("no document " + std::string(filename));
}

TEST(DemoWorteEsFrItPtPl, LibrariesWriteDatesInTheLocale) {
    const ScopedZone zone("Europe/Vienna");
    const std::regex isoDate(R"(\b\d{4}-\d{2}-\d{2}\b)");
    for (const Table& t : tables()) {
        // A leap day, an ordinary day and the last half hour of a year: dates counted from these
        // moments cross the ends of months and years.
        for (const Date now : {local(2024, 2, 29, 12), local(2026, 3, 10, 10), local(2026, 12, 31, 23, 30)}) {
            for (const std::string& text : shownTexts(aus(t.table(), now))) {
                EXPECT_FALSE(std::regex_search(text, isoDate)) << t.code << ": " << text;
            }
        }
    }
    // The account book project is expected to carry the year of this moment in its name.
    const Date now = local(2026, 3, 10, 10);
    const DemoLibrary spanish = aus(DemoWorte::es(), now);
    EXPECT_EQ(spanish.projects.at(3).name, "Contabilidad 2026");
    EXPECT_EQ(aus(DemoWorte::fr(), now).projects.at(3).name, "Comptabilité 2026");
    EXPECT_EQ(aus(DemoWorte::pl(), now).projects.at(3).name, "Księgowość 2026");

    // The class test lies 18 days ahead: the medium style of each locale, the Brazilian one for
    // Portuguese while the amounts stay in euros.
    const Date test = local(2026, 6, 17, 10);
    // From 17 June, 13 days lead to 30 June and 5 more to 5 July, which is the date expected in
    // each language.
    EXPECT_EQ(documentNamed(aus(DemoWorte::es(), test), "Aviso de examen.pdf").lines.at(3),
              "Fecha: 5 jul 2026, 2.ª hora");
    // Kept in a variable because two of its documents are read.
    const DemoLibrary portuguese = aus(DemoWorte::pt(), test);
    EXPECT_EQ(documentNamed(portuguese, "Aviso de prova.pdf").lines.at(3), "Data: 5 de jul. de 2026, 2ª aula");
    EXPECT_EQ(documentNamed(portuguese, "Inscrição torneio de futebol.pdf").lines.at(4), "Taxa de inscrição: € 45,00");
    EXPECT_EQ(documentNamed(aus(DemoWorte::fr(), test), "Avis de contrôle.pdf").lines.at(3),
              "Date : 5 juil. 2026, 2e heure");
}

TEST(DemoWorteEsFrItPtPl, EveryDocumentDrawsWithKnownGlyphsAndATextLayer) {
    const ScopedZone zone("Europe/Vienna");
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    for (const Table& t : tables()) {
        std::size_t documents = 0;
        for (const DemoProject& store : library(t.code, audiences, local(2026, 3, 10, 10)).projects) {
            for (const auto* list : {&store.documents, &store.newVersions}) {
                for (const DemoDocument& document : *list) {
                    SCOPED_TRACE(std::string(t.code) + ": " + document.filename);
                    ++documents;
                    const DemoPdf drawn = drawPdf(document, t.code);
                    EXPECT_EQ(drawn.unknownGlyphs, 0);
                    auto opened = platform::PdfDocument::open(drawn.bytes);
                    // A fatal check, since the next line dereferences the document. A failure ends
                    // the whole test, so the remaining tables are not tried.
                    ASSERT_TRUE(opened);
                    const auto pages = OCRService::pageTexts(*opened, {"eng"}, true);
                    // The count is exact: text that ran over onto a further page would fail here
                    // as well as a missing second page.
                    ASSERT_EQ(pages.size(), document.secondPage ? 2u : 1u);
                    for (const OCRService::PageText& page : pages) {
                        // Each page's text has to come from the PDF itself and not from character
                        // recognition.
                        EXPECT_EQ(page.source, OCRService::TextSource::pdf);
                    }
                }
            }
        }
        // Without this, an empty library would pass, because the checks sit inside the loops.
        EXPECT_GT(documents, 20u) << t.code;
    }
}

}  // namespace
}  // namespace kelvane::DemoContent
