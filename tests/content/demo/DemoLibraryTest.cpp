/*
 * Pins exact texts, dates and numbers of the German and English demo libraries for fixed moments.
 * The tests build a library from a moment, pick a store by its index and a document by its file
 * name through the small helpers, and compare single lines or fields. The last two tests go
 * through library() and check how the language code and the audience set shape the result. Stores
 * are addressed by position, so reordering them breaks these tests even when their content stays
 * the same. A ScopedZone stands before the first local() because both building and writing dates
 * depend on the zone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoContent.h"
#include "content/demo/DemoDates.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;

// Returns a reference into the library, which therefore has to outlive the result. An index past
// the end throws from at() and fails the test at that point.
const DemoProject& store(const DemoLibrary& library, std::size_t index) {
    return library.projects.at(index);
}

// Returns the first document with this exact file name as a reference into the project. A missing
// name throws instead of returning null, so callers can read fields straight away, and
// EXPECT_NO_THROW around the call serves as a check that the file exists.
const DemoDocument& document(const DemoProject& project, std::string_view filename) {
    const auto found = std::find_if(project.documents.begin(), project.documents.end(),
                                    [&](const DemoDocument& d) { return d.filename == filename; });
    if (found == project.documents.end()) throw std::runtime_error("no document " + std::string(filename));
    return *found;
}

// Compares whole lines, so a line that merely contains the text does not count.
bool hasLine(const DemoDocument& d, std::string_view line) {
    return std::find(d.lines.begin(), d.lines.end(), line) != d.lines.end();
}

std::vector<std::string> tagNames(const DemoLibrary& library) {
    std::vector<std::string> names;
    for (const DemoTag& tag : library.tags) names.push_back(tag.name);
    return names;
}

std::vector<std::string> storeNames(const DemoLibrary& library) {
    std::vector<std::string> names;
    for (const DemoProject& p : library.projects) names.push_back(p.name);
    return names;
}

// The expected years follow from the moment in March 2026: the school year is 2025/2026, the tax
// assessment is for 2025, the maintenance contract dates from 2024 and the flat's papers from
// 2023. A change to the moment shifts them together.
TEST(DemoGermanLibrary, YearsAndNumbersIn2026) {
    const ScopedZone zone("Europe/Vienna");
    const DemoLibrary library = german(local(2026, 3, 10, 10));
    ASSERT_EQ(library.projects.size(), 8u);
    ASSERT_EQ(library.tags.size(), 14u);
    const DemoDocument& reportCard = document(store(library, 0), "Jahreszeugnis Greta 2026.pdf");
    EXPECT_EQ(reportCard.title, "Jahreszeugnis 2025/2026");
    EXPECT_FALSE(reportCard.deadline);
    EXPECT_TRUE(hasLine(document(store(library, 0), "Fußballturnier Anmeldung.pdf"), "Mannschaft: U11, Jahrgang 2016"));
    EXPECT_TRUE(hasLine(document(store(library, 2), "Auftragsbestätigung Musterbau.pdf"), "Liefertermin: KW 41"));
    EXPECT_EQ(store(library, 3).name, "Buchhaltung 2026");
    const DemoDocument& maintenanceFile = document(store(library, 3), "Rahmenvertrag Wartung.pdf");
    EXPECT_TRUE(hasLine(maintenanceFile, "Vertragsnummer: RV-2024-0448"));
    // The contract number stands both in the letter text and in the field Belegnummer, and the two
    // must agree.
    EXPECT_EQ(maintenanceFile.fieldValues.at("Belegnummer"), "RV-2024-0448");
    // Field amounts in the German library use a decimal comma and no thousands separator, as in
    // 18000,00 further down; the English ones use a point.
    EXPECT_EQ(maintenanceFile.fieldValues.at("Betrag"), "340,00");
    EXPECT_EQ(document(store(library, 3), "Steuerbescheid 2025.pdf").title, "Bescheid über die Einkommensteuer 2025");
    EXPECT_TRUE(
        hasLine(document(store(library, 1), "Stadtwerke Abrechnung 2026.pdf"), "Rechnungsnummer: SW-2026-0815"));
    EXPECT_EQ(document(store(library, 1), "Wohnungsplan Top 4.pdf").title, "Grundriss Top 4, Plan-Nr. 2023-04");
    EXPECT_EQ(document(store(library, 1), "Stromliefervertrag.pdf").letterDate, local(2025, 11, 20, 12));
    EXPECT_EQ(document(store(library, 1), "Garantie Kühlschrank.pdf").fieldValues.at("Kaufpreis"), "899,00");
    EXPECT_EQ(document(store(library, 2), "Ausgangsrechnung 2026-0641.pdf").fieldValues.at("Betrag"), "18000,00");
    EXPECT_EQ(document(store(library, 1), "Mietvertrag Hauptstraße 12.pdf").note,
              "Kaution wurde am 20.03.2023 überwiesen.");
    EXPECT_EQ(store(library, 4).name, "Kanzlei-Grundlagen");
}

TEST(DemoGermanLibrary, LeaseRevisionChangesOnlyTitleAndRent) {
    const ScopedZone zone("Europe/Vienna");
    const DemoLibrary library = german(local(2026, 3, 10, 10));
    const DemoProject& apartment = store(library, 1);
    const DemoDocument& lease = document(apartment, "Mietvertrag Hauptstraße 12.pdf");
    ASSERT_EQ(apartment.newVersions.size(), 1u);
    const DemoDocument& revision = apartment.newVersions[0];
    // The revision has to carry the file name of the lease, because that name is what ties a new
    // version to its document.
    EXPECT_EQ(revision.filename, lease.filename);
    EXPECT_EQ(revision.sender, lease.sender);
    EXPECT_EQ(revision.title, "Mietvertrag Wohnung Top 4 – Nachtrag Indexanpassung");
    ASSERT_EQ(revision.lines.size(), lease.lines.size());
    for (std::size_t i = 0; i < lease.lines.size(); ++i) {
        // Index 2 is the rent line. It is the one line that may differ: 780,00 € becomes 812,00 €
        // from 1 April 2026, while the others must match word for word.
        if (i == 2) {
            EXPECT_EQ(lease.lines[i], "Hauptmiete: 780,00 €");
            EXPECT_EQ(revision.lines[i], "Hauptmiete: 812,00 € (ab 01.04.2026)");
        } else {
            EXPECT_EQ(revision.lines[i], lease.lines[i]) << i;
        }
    }
    // Note, deadline and tags stay empty on the revision; they are not copied from the lease.
    EXPECT_FALSE(revision.note);
    EXPECT_FALSE(revision.deadline);
    EXPECT_TRUE(revision.tags.empty());
    EXPECT_EQ(revision.letterDate, local(2026, 3, 1, 12));
}

TEST(DemoGermanLibrary, MonthEndsAndTheCampWeek) {
    const ScopedZone zone("Europe/Vienna");
    {
        const DemoLibrary library = german(local(2026, 1, 31, 10));
        const DemoDocument& maintenanceFile = document(store(library, 3), "Rahmenvertrag Wartung.pdf");
        // Nineteen months before 31 January 2026 is June 2024, which has no 31st, so the day falls
        // back to the 30th. The time of day, 10:00, is kept.
        EXPECT_EQ(maintenanceFile.letterDate, local(2024, 6, 30, 10));
        EXPECT_EQ(maintenanceFile.lines.at(3), "Vertragsbeginn: 30.06.2024");
    }
    {
        // The camp lies 52 days ahead: from 7 May it starts on 28 June.
        const DemoLibrary library = german(local(2026, 5, 7, 10));
        // 24 days lead from 7 May to 31 May and 28 more to 28 June, 52 in all. The last day lies
        // six days later and so falls into July.
        EXPECT_EQ(document(store(library, 0), "Sommerlager Anmeldung.pdf").lines.at(1),
                  "Lager: 28.06.2026 bis 04.07.2026");
    }
}

TEST(DemoLawStores, DatesAndDeadline) {
    const ScopedZone zone("Europe/Vienna");
    // Late in the evening and in summer time, so that arithmetic in fixed hours would show up as a
    // changed time or day.
    const Date now = local(2026, 7, 1, 23, 10);
    for (const auto& stores : {germanLaw(now), englishLaw(now)}) {
        ASSERT_EQ(stores.size(), 4u);
        // 3 December lies 210 days before 1 July, on the other side of the change to winter time.
        // The clock still has to show 23:10; subtracting 210 times 24 hours would give 22:10.
        EXPECT_EQ(stores[0].documents.at(0).letterDate, local(2025, 12, 3, 23, 10));
        const DemoDocument& order = stores[1].documents.at(2);
        ASSERT_TRUE(order.deadline);
        // 18 days after 1 July, again at 23:10. The German and the English line checked below must
        // write this same day.
        EXPECT_EQ(order.deadline->date, local(2026, 7, 19, 23, 10));
        EXPECT_EQ(order.deadline->leadDays, 5);
        EXPECT_FALSE(order.deadline->isReminder);
        EXPECT_FALSE(order.deadline->payment);
        EXPECT_TRUE(stores[0].canBeParent);
        // The first store is the parent of the three others, and none of those may be a parent
        // itself.
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_FALSE(stores[i].canBeParent);
            EXPECT_EQ(stores[i].parentNames, std::vector<std::string>{stores[0].name});
        }
    }
    const auto german = germanLaw(now);
    EXPECT_EQ(german[1].documents.at(2).lines.at(3), "Frist endet am: 19.07.2026");
    // The German and the English letter are written separately and differ in length, 7 and 5 lines
    // against 6 and 4, so the counts are checked per language.
    EXPECT_EQ(german[0].documents.at(0).lines.size(), 7u);
    EXPECT_EQ(german[0].documents.at(0).secondPage->size(), 5u);
    const auto english = englishLaw(now);
    EXPECT_EQ(english[1].documents.at(2).lines.at(3), "Deadline: Jul 19, 2026");
    EXPECT_EQ(english[0].documents.at(0).lines.size(), 6u);
    EXPECT_EQ(english[0].documents.at(0).secondPage->size(), 4u);
    EXPECT_EQ(english[0].documents.at(1).lines.size(), 4u);
    EXPECT_EQ(english[1].documents.at(2).fieldValues.at("Court"), "Talheim District Court");
    EXPECT_EQ(akteOrdner().size(), 3u);
    EXPECT_EQ(caseFolders().at(1).name, "02 Opposing side");
}

TEST(DemoEnglishLibrary, YearsNumbersAndCitationsIn2026) {
    const ScopedZone zone("Europe/Vienna");
    const DemoLibrary library = aus(DemoWorte::en(), local(2026, 3, 10, 10));
    EXPECT_EQ(store(library, 3).name, "Bookkeeping 2026");
    EXPECT_TRUE(hasLine(document(store(library, 0), "Football tournament entry.pdf"), "Team: U11, born 2016"));
    EXPECT_EQ(document(store(library, 0), "Report card Greta 2026.pdf").title, "Annual report 2025/2026");
    EXPECT_EQ(document(store(library, 3), "Tax assessment 2025.pdf").fieldValues.at("Amount"), "1912.00");
    EXPECT_TRUE(hasLine(document(store(library, 2), "Order confirmation Musterbau.pdf"), "Delivery: week 41"));
    EXPECT_EQ(document(store(library, 1), "Fridge warranty.pdf").fieldValues.at("Price"), "899.00");
    const DemoChat& chat = *store(library, 2).chat;
    ASSERT_EQ(chat.turns.size(), 4u);
    // The fourth turn cites the invoice by its file name; the next line makes sure that a document
    // of exactly this name exists in the same store.
    EXPECT_EQ(chat.turns[3].citations, (std::vector<DemoCitation>{{"Invoice 2026-0641.pdf", 1}}));
    EXPECT_NO_THROW(document(store(library, 2), "Invoice 2026-0641.pdf"));
    // Seven general tags come first, so index 7 is the first tag of the law stores, the
    // counterpart of the German Verfahren.
    EXPECT_EQ(tagNames(library).at(7), "Procedure");
    EXPECT_EQ(store(library, 4).name, "Firm Basics");
}

TEST(DemoEnglishLibrary, ShortAndLongDates) {
    const ScopedZone zone("Europe/Vienna");
    // The class test lies 18 days ahead, the tournament 33.
    const DemoLibrary test = aus(DemoWorte::en(), local(2026, 6, 17, 10));
    // 17 June plus 18 days is 5 July. A day below ten shows the padding: the short date writes 05.
    EXPECT_EQ(document(store(test, 0), "School test notice.pdf").lines.at(3), "Date: 2026-07-05, 2nd period");
    const DemoLibrary tournament = aus(DemoWorte::en(), local(2026, 6, 2, 10));
    // 2 June plus 33 days is 5 July as well, and the long date writes the day without a leading
    // zero.
    EXPECT_NE(store(tournament, 0).chat->turns[1].text.find("on July 5, 2026 at"), std::string::npos);
}

TEST(DemoEnglishLibrary, VocabularyPlaceholdersDecide) {
    const ScopedZone zone("Europe/Vienna");
    // A copy, so the changes below do not reach the vocabulary that the other tests use.
    DemoWorte worte = DemoWorte::en();
    // The template has one slot, and the expected text shows that the start date fills it and the
    // end date is left out.
    worte.zLagerZeit = "Camp from %@";
    // With an empty short format the date comes out in the medium style of the locale, Jun 28,
    // 2026.
    worte.kurzFormat = "";
    const DemoLibrary library = aus(worte, local(2026, 5, 7, 10));
    EXPECT_EQ(document(store(library, 0), "Summer camp registration.pdf").lines.at(1), "Camp from Jun 28, 2026");
}

TEST(DemoAssembly, LanguageChoice) {
    const ScopedZone zone("Europe/Vienna");
    const Date now = local(2026, 3, 10, 10);
    const std::set<DemoAudience> family{DemoAudience::family};
    // German is chosen without regard to case, with a region after a hyphen or an underscore, and
    // also by the word Deutsch.
    for (const char* code : {"de", "DE", "Deutsch", "de-AT", "dE_ch"}) {
        EXPECT_EQ(library(code, family, now).projects.at(0).name, "Familie") << code;
    }
    const DemoLibrary english = library("en", {DemoAudience::family, DemoAudience::law}, now);
    EXPECT_EQ(english.projects.at(0).name, "Family");
    // Other codes, the empty one included, give the English library. The whole library is
    // compared, not just a name.
    for (const char* code : {"ru", "", "EN", "en-GB"}) {
        EXPECT_EQ(library(code, {DemoAudience::family, DemoAudience::law}, now), english) << code;
    }
}

TEST(DemoAssembly, AudiencesKeepStoresAndTheTagsTheirDocumentsUse) {
    const ScopedZone zone("Europe/Vienna");
    const Date now = local(2026, 3, 10, 10);
    struct Case {
        std::set<DemoAudience> audiences;
        std::vector<std::string> stores;
        std::vector<std::string> tags;
    };
    const std::vector<std::string> law{"Kanzlei-Grundlagen", "2026-118 Thalmann ./. Brandl Bau",
                                       "2026-119 Lanzinger Holding", "2026-120 Korkmaz ./. Novatech"};
    const std::vector<std::string> lawTags{"Verfahren",  "Textbaustein", "Honorar",   "Mandant",
                                           "Gegenseite", "Gericht",      "Fristsache"};
    std::vector<std::string> familyAndLaw{"Familie"};
    familyAndLaw.insert(familyAndLaw.end(), law.begin(), law.end());
    std::vector<std::string> familyAndLawTags{"Termin", "Versicherung"};
    familyAndLawTags.insert(familyAndLawTags.end(), lawTags.begin(), lawTags.end());
    std::vector<std::string> all{"Familie", "Wohnung", "Kunden & Aufträge", "Buchhaltung 2026"};
    all.insert(all.end(), law.begin(), law.end());
    std::vector<std::string> allTags{"Termin", "Versicherung", "Garantie", "Energie", "Angebot", "Rechnung", "Vertrag"};
    allTags.insert(allTags.end(), lawTags.begin(), lawTags.end());
    // Stores and tags keep the order of the full library, however the audiences are listed.
    // Versicherung is used by both family and home, so it shows up in either choice but once in
    // the full list. An empty choice gives no stores and no tags.
    const std::vector<Case> cases = {
        {{DemoAudience::family}, {"Familie"}, {"Termin", "Versicherung"}},
        {{DemoAudience::home}, {"Wohnung"}, {"Versicherung", "Garantie", "Energie"}},
        {{DemoAudience::business}, {"Kunden & Aufträge", "Buchhaltung 2026"}, {"Angebot", "Rechnung", "Vertrag"}},
        {{DemoAudience::law}, law, lawTags},
        {{DemoAudience::law, DemoAudience::family}, familyAndLaw, familyAndLawTags},
        {{DemoAudience::law, DemoAudience::home, DemoAudience::business, DemoAudience::family}, all, allTags},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        const DemoLibrary result = library("de", c.audiences, now);
        EXPECT_EQ(storeNames(result), c.stores);
        EXPECT_EQ(tagNames(result), c.tags);
    }
    EXPECT_EQ(
        tagNames(library("en", {DemoAudience::law}, now)),
        (std::vector<std::string>{"Procedure", "Clause", "Fees", "Client", "Opposing side", "Court", "Deadline"}));
    // projects() for one audience must return the same stores as library() narrowed to that
    // audience.
    EXPECT_EQ(projects(DemoAudience::home, "en", now), library("en", {DemoAudience::home}, now).projects);
}

}  // namespace
}  // namespace kelvane::DemoContent
