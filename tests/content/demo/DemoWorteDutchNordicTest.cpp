/*
 * Checks the Dutch, Swedish, Danish, Norwegian and Finnish text tables at three levels: the code
 * that selects a table, the wording inside it, and the letters and libraries made from it. Wording
 * is tested on the raw templates, where %@ marks the place of a value filled in later. The later
 * tests draw PDFs and read their text back or count unknown glyphs. Those tests set the default
 * time zone first, because local() builds its moments in that zone.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "content/demo/DemoContent.h"
#include "content/demo/DemoPdf.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane {
namespace {

using demotest::local;
using demotest::ScopedZone;

// Pairs each field name with a copy of its text in the order forEachField visits them. Comparing
// two such lists therefore checks names, order and wording at once, and a mismatch shows the field
// concerned.
std::vector<std::pair<std::string, std::string>> fieldsOf(const DemoWorte& table) {
    std::vector<std::pair<std::string, std::string>> fields;
    table.forEachField([&](std::string_view name, const std::string& text) { fields.emplace_back(name, text); });
    return fields;
}

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Counts matches that do not overlap, since the search resumes behind the last one: "aa" is found
// twice in "aaaa". The part must not be empty, or the search would stay at the same position and
// never end.
int countOf(std::string_view text, std::string_view part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(DemoWorteDutchNordic, CodesChooseTheirTable) {
    struct Case {
        const char* code;
        const DemoWorte& table;
        const char* gebiet;
    };
    // Case does not matter, and a region may follow after a hyphen or an underscore. The codes no
    // and nn share the table of nb. The row "fil" also expects the Finnish table, so a longer code
    // that starts with fi is enough.
    const std::vector<Case> cases = {
        {"nl", DemoWorte::nl(), "nl_NL"},    {"NL", DemoWorte::nl(), "nl_NL"},    {"nl-BE", DemoWorte::nl(), "nl_NL"},
        {"nl_NL", DemoWorte::nl(), "nl_NL"}, {"sv", DemoWorte::sv(), "sv_SE"},    {"sv-FI", DemoWorte::sv(), "sv_SE"},
        {"SV_se", DemoWorte::sv(), "sv_SE"}, {"da", DemoWorte::da(), "da_DK"},    {"da-DK", DemoWorte::da(), "da_DK"},
        {"nb", DemoWorte::nb(), "nb_NO"},    {"no", DemoWorte::nb(), "nb_NO"},    {"nn", DemoWorte::nb(), "nb_NO"},
        {"nb-NO", DemoWorte::nb(), "nb_NO"}, {"no_NO", DemoWorte::nb(), "nb_NO"}, {"nn-NO", DemoWorte::nb(), "nb_NO"},
        {"NO", DemoWorte::nb(), "nb_NO"},    {"fi", DemoWorte::fi(), "fi_FI"},    {"fi-FI", DemoWorte::fi(), "fi_FI"},
        {"fil", DemoWorte::fi(), "fi_FI"},
    };
    for (const Case& c : cases) {
        const auto chosen = DemoWorte::worte(c.code);
        // The fatal check comes first because the lines below dereference the optional.
        ASSERT_TRUE(chosen) << c.code;
        EXPECT_EQ(chosen->gebiet, c.gebiet) << c.code;
        // The copy holds every text of the static table.
        EXPECT_EQ(fieldsOf(*chosen), fieldsOf(c.table)) << c.code;
    }
    // Country codes and single letters name no language of these tables.
    for (const char* code : {"n", "s", "d", "f", "se", "dk", "fl"}) EXPECT_FALSE(DemoWorte::worte(code)) << code;
}

TEST(DemoWorteDutchNordic, DatesInRunningText) {
    const DemoWorte& sv = DemoWorte::sv();
    const DemoWorte& da = DemoWorte::da();
    const DemoWorte& nb = DemoWorte::nb();
    // Swedish and Danish put "den" before every date of a sentence; Norwegian before none.
    struct Sentence {
        // A pointer to member names the field without a table, so one row serves both the Swedish
        // and the Danish text.
        const std::string DemoWorte::*field;
        int dates;
    };
    const std::vector<Sentence> sentences = {
        {&DemoWorte::chatFamilieA1, 2}, {&DemoWorte::chatWohnungA1, 2},     {&DemoWorte::chatKundenA1, 1},
        {&DemoWorte::chatKundenA2, 1},  {&DemoWorte::chatBuchhaltungA1, 2}, {&DemoWorte::notizKaution, 1},
    };
    std::size_t dates = 0;
    for (const Sentence& s : sentences) {
        dates += static_cast<std::size_t>(s.dates);
        EXPECT_EQ(countOf(sv.*s.field, "den %@"), s.dates) << sv.*s.field;
        EXPECT_EQ(countOf(da.*s.field, "den %@"), s.dates) << da.*s.field;
    }
    // The rows add up to 2 + 2 + 1 + 1 + 2 + 1 = 9. A row added or dropped has to be matched here.
    EXPECT_EQ(dates, 9u);
    // Swedish date labels and the discount line take the date bare; Danish ones on a day say "den".
    for (const std::string* label :
         {&sv.zAusgestellt, &sv.zBestaetigtAm, &sv.zGeliefertAm, &sv.zFaelligAm, &sv.zSkonto}) {
        // This looks for the letters anywhere, so a label with "den" inside a longer word would
        // fail as well.
        EXPECT_FALSE(has(*label, "den")) << *label;
    }
    EXPECT_EQ(da.zAusgestellt, "Udstedt den: %@");
    for (const std::string* label : {&da.zBestaetigtAm, &da.zGeliefertAm, &da.zFaelligAm}) {
        EXPECT_TRUE(label->ends_with(" den: %@")) << *label;
    }
    EXPECT_TRUE(has(da.zSkonto, "den %@")) << da.zSkonto;
    // The day is written out in the text here, so the search has no placeholder.
    EXPECT_TRUE(has(da.zMieteFaellig, "den 1.")) << da.zMieteFaellig;
    // Walks the whole table instead of a list of fields, so a text added to the walk later is
    // covered without a change here.
    nb.forEachField([](std::string_view name, const std::string& text) {
        EXPECT_FALSE(has(text, "den %@")) << name << ": " << text;
    });
}

TEST(DemoWorteDutchNordic, ParticularsOfEachTable) {
    const DemoWorte& en = DemoWorte::en();
    const DemoWorte& nl = DemoWorte::nl();
    const DemoWorte& sv = DemoWorte::sv();
    const DemoWorte& da = DemoWorte::da();
    const DemoWorte& nb = DemoWorte::nb();
    const DemoWorte& fi = DemoWorte::fi();

    // Rows that are the same word in the language.
    for (const std::string DemoWorte::*field : {&DemoWorte::tagVertrag, &DemoWorte::ordSchule, &DemoWorte::ordSport,
                                                &DemoWorte::ordAuftraege, &DemoWorte::pdfOrt}) {
        EXPECT_EQ(nl.*field, en.*field);
    }
    EXPECT_EQ(sv.ordSport, en.ordSport);
    EXPECT_EQ(sv.zBeginn, en.zBeginn);
    EXPECT_EQ(da.ordSport, en.ordSport);
    EXPECT_EQ(da.zBeginn, en.zBeginn);
    EXPECT_EQ(da.zBezugAB, en.zBezugAB);
    EXPECT_EQ(nb.pdfOrt, en.pdfOrt);
    EXPECT_EQ(nb.zBeginn, en.zBeginn);

    // The number sign of each language.
    EXPECT_TRUE(has(nl.titelAngebot, "nr. %@")) << nl.titelAngebot;
    EXPECT_TRUE(has(nl.titelPlan, "nr. %@")) << nl.titelPlan;
    // Keeping the placeholder in the search tells the signs apart: "nr. %@" does not contain "nr
    // %@", and neither does "nro %@".
    EXPECT_TRUE(has(sv.titelAngebot, "nr %@")) << sv.titelAngebot;
    EXPECT_TRUE(has(sv.titelPlan, "nr %@")) << sv.titelPlan;
    EXPECT_TRUE(has(fi.titelAngebot, "nro %@")) << fi.titelAngebot;
    EXPECT_TRUE(has(fi.titelPlan, "nro %@")) << fi.titelPlan;

    // Swedish genitive and times; Danish "pr." and the insurer's solidus.
    EXPECT_TRUE(has(sv.zOrtSport, "Talheims ")) << sv.zOrtSport;
    EXPECT_TRUE(has(sv.p2Platzierung, "kl. 16:00")) << sv.p2Platzierung;
    EXPECT_TRUE(has(da.zGrundpreis, "pr. ")) << da.zGrundpreis;
    EXPECT_TRUE(has(da.zArbeitspreis, "pr. kWh")) << da.zArbeitspreis;
    EXPECT_TRUE(da.absVersicherung.ends_with(" A/S")) << da.absVersicherung;
    for (const std::string* firm : {&da.absElektro, &da.absStadtwerke, &da.absKontor, &da.absNordtel}) {
        EXPECT_TRUE(firm->ends_with(" ApS")) << *firm;
    }
    EXPECT_EQ(nb.projKunden, "Kunder og ordrer");

    // Finnish ranges, postpositions, times and endings.
    EXPECT_EQ(fi.pdfOrt, "Talheim ");
    EXPECT_TRUE(has(fi.zLagerZeit, "%@ – %@")) << fi.zLagerZeit;
    EXPECT_TRUE(has(fi.zKartons, "1–6")) << fi.zKartons;
    for (const std::string* until :
         {&fi.zGarantieBis, &fi.zGueltigBis, &fi.zLaufzeitBis, &fi.chatWohnungA1, &fi.chatKundenA1}) {
        // The word has to come after the placeholder, unlike a preposition, so the date cannot
        // simply be appended to these texts.
        EXPECT_TRUE(has(*until, "%@ asti")) << *until;
    }
    EXPECT_TRUE(has(fi.zHauptmiete812, "(%@ alkaen)")) << fi.zHauptmiete812;
    EXPECT_TRUE(has(fi.p2Platzierung, "klo 16:00")) << fi.p2Platzierung;
    EXPECT_TRUE(has(fi.zOrtSport, "Talheimin ")) << fi.zOrtSport;
    EXPECT_TRUE(has(fi.zLagerOrt, "Seedorfjärven ")) << fi.zLagerOrt;
    EXPECT_EQ(fi.zZahlbarBis, fi.zFaelligAm);
}

// One page's text as Poppler reads it.
std::string pageText(const DemoContent::DemoPdf& drawn, int page) {
    // Bytes that do not open and a page without text both give an empty string, so the caller's
    // search for a text fails instead of the helper. Pages count from 0.
    auto document = platform::PdfDocument::open(drawn.bytes);
    if (!document) return {};
    return document->pageText(page).value_or("");
}

TEST(DemoWorteDutchNordic, LetterFrameAndItsDate) {
    // Has to stand before the call of local(), which reads the default zone when it builds the
    // letter date.
    const ScopedZone zone("Europe/Vienna");
    struct Case {
        const char* code;
        const char* placeAndDate;
    };
    // The forms differ in the comma, in "den" and in the dot after the day, so each is spelled out
    // in full.
    const std::vector<Case> cases = {
        {"nl", "Talheim, 7 maart 2026"}, {"sv", "Talheim den 7 mars 2026"},     {"da", "Talheim, den 7. marts 2026"},
        {"nb", "Talheim, 7. mars 2026"}, {"fi", "Talheim 7. maaliskuuta 2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const DemoWorte table = *DemoWorte::worte(c.code);
        DemoDocument document;
        document.filename = table.dateiKuehlschrank;
        document.sender = table.absElektro;
        document.title = table.titelBelegGarantie;
        document.lines = {table.zSerieNF, table.zPreis899};
        document.secondPage = std::vector<std::string>{table.p2GarantieTitel, table.p2Garantie1};
        // The month is given from 1, so 3 is March. Noon keeps the moment well away from a change
        // of day.
        document.letterDate = local(2026, 3, 7, 12);
        // Only the code is passed, not the table. The address, recipient and closing checked below
        // are not set in the document, so the drawing has to supply them in the right language.
        const DemoContent::DemoPdf drawn = DemoContent::drawPdf(document, c.code);
        ASSERT_FALSE(drawn.bytes.empty());
        EXPECT_EQ(drawn.unknownGlyphs, 0);
        const std::string first = pageText(drawn, 0);
        EXPECT_TRUE(has(first, c.placeAndDate)) << first;
        EXPECT_TRUE(has(first, table.pdfAbsenderAdresse)) << first;
        EXPECT_TRUE(has(first, table.pdfEmpfaenger)) << first;
        EXPECT_TRUE(has(first, table.pdfGruss)) << first;
        const std::string second = pageText(drawn, 1);
        // The sender is followed directly by the fixed text, so any blank or dash between them
        // must be part of pdfBedingungen.
        EXPECT_TRUE(has(second, table.absElektro + table.pdfBedingungen)) << second;
    }
}

TEST(DemoWorteDutchNordic, LibrariesDrawEveryGlyphAndNoIsoDates) {
    const ScopedZone zone("Europe/Vienna");
    const std::regex isoDate(R"(\d{4}-\d{2}-\d{2})");
    // Asks for every audience, so that no project is left out for want of a matching one.
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    for (const char* code : {"nl", "sv", "da", "nb", "fi"}) {
        const DemoLibrary library = DemoContent::library(code, audiences, local(2026, 3, 10, 10));
        std::size_t documents = 0;
        for (const DemoProject& store : library.projects) {
            // Works on a copy, so the new versions can be appended and go through the same checks
            // without changing the library.
            std::vector<DemoDocument> all = store.documents;
            all.insert(all.end(), store.newVersions.begin(), store.newVersions.end());
            for (const DemoDocument& document : all) {
                SCOPED_TRACE(std::string(code) + ": " + document.filename);
                ++documents;
                // The search for ISO dates covers the lines, the second page and the note. File
                // name, title and sender are not searched here.
                std::vector<std::string> texts = document.lines;
                if (document.secondPage)
                    texts.insert(texts.end(), document.secondPage->begin(), document.secondPage->end());
                if (document.note) texts.push_back(*document.note);
                for (const std::string& text : texts) EXPECT_FALSE(std::regex_search(text, isoDate)) << text;
                const DemoContent::DemoPdf drawn = DemoContent::drawPdf(document, code);
                EXPECT_FALSE(drawn.bytes.empty());
                EXPECT_EQ(drawn.unknownGlyphs, 0);
            }
            if (store.chat) {
                for (const DemoTurn& turn : store.chat->turns) {
                    EXPECT_FALSE(std::regex_search(turn.text, isoDate)) << code << ": " << turn.text;
                }
            }
        }
        // Guards the loops above: a library without documents would pass them with nothing
        // checked.
        EXPECT_GT(documents, 20u) << code;
    }
}

}  // namespace
}  // namespace kelvane
