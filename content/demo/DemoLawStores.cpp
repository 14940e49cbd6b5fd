/*
 * Builds four demo law stores in German or English: one with the firm's basics and three cases
 * that name it as their parent. germanLaw and englishLaw supply the wording as a LawTexts record
 * with ten undated letters, and assemble adds folders, tags, field values and letter dates by
 * position. The order of the ten letters is therefore a contract between the texts and the tables.
 * Dates printed in the letters and dates stored on the documents both come from tage and the same
 * now, so they move together.
 */
#include <unicode/datefmt.h>

#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoCalendar.h"
#include "content/demo/DemoFormatter.h"

namespace kelvane::DemoContent {
namespace {

// What differs between the German and the English stores; the rest is shared below.
struct LawTexts {
    // Index 0 is the basics store, 1 to 3 are the cases. Entry 0 is also written into parentNames
    // of each case, so the link survives a rename here.
    std::array<std::string, 4> names;
    std::array<std::string, 4> subtitles;
    std::vector<DemoFolder> folders;
    // These names serve twice, as the declared fields of a case store and as the keys of the
    // documents' field values, so both have to be built from the same strings.
    std::array<std::string, 3> fieldNames;  // file number, court, amount in dispute
    std::string court;
    // Procedure, clause, fees, client, opposing side, court, deadline.
    std::array<std::string, 7> tags;
    // assemble reads this by index: 0 to 2 go to the basics store, 3 to 5 to the first case, 6 and
    // 7 to the second, 8 and 9 to the third. Two swapped letters would each get the other's
    // folder, tags, values and date.
    std::array<DemoDocument, 10> documents;  // B1 B2 B3 C1 C2 C3 D1 D2 E1 E2, without dates
};

// Days relative to now, in document order. Some must agree with the letter texts: the court order
// sits at -10 and prints its deadline at +18, which is the four weeks it grants. The dismissal
// sits at -9, so three weeks from receipt end at +12, the date in the meeting note. Change an
// offset and the texts that depend on it together.
constexpr std::array<int, 10> kLetterOffsets{-210, -180, -150, -42, -22, -10, -16, -6, -9, -7};

// Takes the record by value because it completes the documents in place. Dates and the deadline
// have to be set before the return statement, since the stores receive copies and a later change
// to texts would not reach them.
std::vector<DemoProject> assemble(LawTexts texts, Date now) {
    const std::string& fileNumber = texts.fieldNames[0];
    const std::string& courtField = texts.fieldNames[1];
    const std::string& amountField = texts.fieldNames[2];
    const auto& t = texts.tags;
    // Positions 4, 5, 7 and 8 carry the deadline tag t[6] beside the tag of the opposing side or
    // the court. The tag sets no date: of these four, only position 5 also gets a deadline record
    // below.
    const std::array<std::vector<std::string>, 10> tags{
        {{t[0]}, {t[1]}, {t[2]}, {t[3]}, {t[4], t[6]}, {t[5], t[6]}, {t[3]}, {t[4], t[6]}, {t[4], t[6]}, {t[3]}}};
    // The first three have no folder because the basics store declares none. The others use the
    // keys from akteOrdner and caseFolders, which are the same in both languages; any other key
    // would match no folder of the store.
    const std::array<std::optional<std::string>, 10> folders{std::nullopt, std::nullopt, std::nullopt, "mandant",
                                                             "gegenseite", "gericht",    "mandant",    "gegenseite",
                                                             "gegenseite", "mandant"};
    // Amounts are plain digits without separators, so one table serves both languages while the
    // letters print 38.400,00 € or €38,400.00. The figures follow the texts: 38400 is the unpaid
    // final invoice, and 14550 is three times the monthly salary of 4850. The file number also
    // begins the store's name, so change both together.
    const std::array<std::map<std::string, std::string>, 10> values{{
        {},
        {},
        {},
        {{fileNumber, "2026-118"}, {amountField, "38400"}},
        {{fileNumber, "2026-118"}},
        {{fileNumber, "2026-118"}, {courtField, texts.court}, {amountField, "38400"}},
        {{fileNumber, "2026-119"}, {amountField, "150000"}},
        {{fileNumber, "2026-119"}},
        {{fileNumber, "2026-120"}, {amountField, "14550"}},
        {{fileNumber, "2026-120"}},
    }};
    for (std::size_t i = 0; i < texts.documents.size(); ++i) {
        DemoDocument& document = texts.documents[i];
        document.folderKey = folders[i];
        document.tags = tags[i];
        document.fieldValues = values[i];
        document.letterDate = tage(now, kLetterOffsets[i]);
    }
    // Position 5 is the court order. The day must equal the D(18) printed in that letter in both
    // languages. The other dates in the ten letters exist as text only.
    texts.documents[5].deadline = DemoDeadline{.date = tage(now, 18), .isReminder = false, .leadDays = 5};

    const std::vector<DemoField> fields{{fileNumber, DemoFieldType::string},
                                        {courtField, DemoFieldType::string},
                                        {amountField, DemoFieldType::currency}};
    auto& docs = texts.documents;
    // Covers what the three cases share: folders, fields and the basics store as parent. It
    // captures by reference, which holds because it is called only inside this function, while
    // texts and fields are alive.
    const auto caseStore = [&](std::size_t index, std::string icon, std::string color,
                               std::vector<DemoDocument> documents) {
        return DemoProject{.name = texts.names[index],
                           .icon = std::move(icon),
                           .colorHex = std::move(color),
                           .audience = DemoAudience::law,
                           .subtitle = texts.subtitles[index],
                           .folders = texts.folders,
                           .fields = fields,
                           .smartFolders = {},
                           .documents = std::move(documents),
                           .newVersions = {},
                           .canBeParent = false,
                           .parentNames = {texts.names[0]}};
    };
    // The basics store comes first and is written out separately because it differs from the
    // cases: it may be a parent, has none itself, and declares no folders or fields. Its documents
    // carry no field values to match.
    return {
        DemoProject{.name = texts.names[0],
                    .icon = "building.2.fill",
                    .colorHex = "#6B7280",
                    .audience = DemoAudience::law,
                    .subtitle = texts.subtitles[0],
                    .folders = {},
                    .fields = {},
                    .smartFolders = {},
                    .documents = {docs[0], docs[1], docs[2]},
                    .newVersions = {},
                    .canBeParent = true,
                    .parentNames = {}},
        caseStore(1, "hammer.fill", "#EA580C", {docs[3], docs[4], docs[5]}),
        caseStore(2, "building.columns.fill", "#2563EB", {docs[6], docs[7]}),
        caseStore(3, "person.badge.shield.checkmark.fill", "#16A34A", {docs[8], docs[9]}),
    };
}

// Leaves folder, tags, field values and letter date at their defaults, because assemble sets them
// from the position. In both languages only the first letter, the sheet of deadlines, passes a
// second page.
DemoDocument letter(std::string filename, std::string sender, std::string title, std::vector<std::string> lines,
                    std::optional<std::vector<std::string>> secondPage = std::nullopt) {
    return DemoDocument{.filename = std::move(filename),
                        .sender = std::move(sender),
                        .title = std::move(title),
                        .lines = std::move(lines),
                        .secondPage = std::move(secondPage)};
}

}  // namespace

// Negative days go back: with now on 20 May, tage(now, -10) is 10 May. If the calendar gives no
// result, now itself comes back, so callers need no failure path but may receive an unshifted
// date.
Date tage(Date now, int days) {
    return DemoCalendar().addingDays(now, days).value_or(now);
}

// Each row holds key, visible name, icon and colour. The key is what assemble writes into
// folderKey, so it has to stay in step with the table there and with caseFolders.
std::vector<DemoFolder> akteOrdner() {
    return {{"mandant", "01 Mandant", "person.fill", "#0D9488"},
            {"gegenseite", "02 Gegenseite", "person.2.fill", "#8B5CF6"},
            {"gericht", "03 Gericht", "building.columns.fill", "#2563EB"}};
}

// The keys stay German under English names: assemble has one folder table for both languages, and
// a translated key such as "client" would not match it.
std::vector<DemoFolder> caseFolders() {
    return {{"mandant", "01 Client", "person.fill", "#0D9488"},
            {"gegenseite", "02 Opposing side", "person.2.fill", "#8B5CF6"},
            {"gericht", "03 Court", "building.columns.fill", "#2563EB"}};
}

std::vector<DemoProject> germanLaw(Date now) {
    // The pattern sets the output, so the style argument matters only if ICU rejects the pattern.
    // D reuses this one formatter for the dates it prints in the letters.
    const auto dates = formatter("de_DE", "dd.MM.yyyy", icu::DateFormat::kNone);
    // With now on 1 March 2027, D(18) gives 19.03.2027. It goes through tage as the stored dates
    // do, so a printed and a stored date with the same offset fall on the same day.
    const auto D = [&](int days) { return format(*dates, tage(now, days)); };
    const std::string firm = "Kanzlei Eibl & Wenzl";
    // Offsets in the letters are tied to the letter's own entry in kLetterOffsets. The Brandl Bau
    // letter at -22 demands payment by -8, two weeks later, and the hearing at +46 lies four weeks
    // after the reply deadline at +18.
    LawTexts texts{
        .names = {"Kanzlei-Grundlagen", "2026-118 Thalmann ./. Brandl Bau", "2026-119 Lanzinger Holding",
                  "2026-120 Korkmaz ./. Novatech"},
        .subtitles = {"Fristen, Textbausteine und Honorar – was jeder Fall mitliest",
                      "Baumängel am Dach – der Fall liest die Kanzlei-Grundlagen mit",
                      "Gesellschafterstreit – derselbe Aufbau, eigene Akte",
                      "Kündigungsschutzklage – mit der Drei-Wochen-Frist"},
        .folders = akteOrdner(),
        .fieldNames = {"Aktenzeichen", "Gericht", "Streitwert"},
        .court = "Landgericht Talheim",
        .tags = {"Verfahren", "Textbaustein", "Honorar", "Mandant", "Gegenseite", "Gericht", "Fristsache"},
        .documents = {
            letter("Fristenübersicht Zivilprozess.pdf", firm, "Fristenübersicht Zivilprozess (internes Merkblatt)",
                   {"Berufung: ein Monat ab Zustellung des vollständigen Urteils",
                    "Berufungsbegründung: zwei Monate ab Zustellung",
                    "Einspruch gegen Versäumnisurteil: zwei Wochen ab Zustellung",
                    "Widerspruch gegen Mahnbescheid: zwei Wochen ab Zustellung",
                    "Klageerwiderung: nach gerichtlicher Verfügung, meist zwei bis vier Wochen",
                    "Fristbeginn ist der Tag NACH der Zustellung.",
                    "Fällt das Ende auf einen Samstag, Sonntag oder Feiertag, endet die Frist am nächsten Werktag."},
                   std::vector<std::string>{"Was wir zusätzlich notieren",
                                            "Vorfrist: sieben Tage vor Ablauf, bei Berufungsbegründung vierzehn.",
                                            "Jede Frist wird am Eingangstag im Speicher eingetragen, nicht später.",
                                            "Der Fristenkalender gilt; dieses Blatt ist die Erinnerung dazu.",
                                            "Erfundenes Beispiel. Ersetzt keine Prüfung im Einzelfall."}),
            letter("Textbausteine Schriftsätze.pdf", firm, "Textbausteine für Schriftsätze",
                   {"Bestreiten: „Der Vortrag der Gegenseite wird mit Nichtwissen bestritten.“",
                    "Beweisantritt: „Beweis: Zeugnis des Herrn …, zu laden über die Kanzlei.“",
                    "Fristverlängerung: „Namens und in Vollmacht beantragen wir, die Frist um zwei Wochen zu "
                    "verlängern.“",
                    "Vergleichsbereitschaft: „Unsere Partei ist einer gütlichen Einigung gegenüber aufgeschlossen.“",
                    "Schluss: „Für Rückfragen stehen wir zur Verfügung.“"}),
            letter("Honorarübersicht.pdf", firm, "Honorar: Rahmen und Abrechnung",
                   {"Erstberatung Verbraucher: höchstens 190,00 € zuzüglich Umsatzsteuer",
                    "Stundensatz Partner: 320,00 €", "Stundensatz Associate: 210,00 €",
                    "Gerichtliche Verfahren: nach Gegenstandswert, Vorschuss bei Auftragserteilung",
                    "Auslagenpauschale: 20,00 € je Angelegenheit", "Abrechnung monatlich, Zahlungsziel vierzehn Tage"}),
            letter("Mandantenschreiben Thalmann.pdf", "Marisa Thalmann", "Schilderung der Mängel am Dach",
                   {"Das Dach wurde im Frühjahr neu eingedeckt.",
                    "Seit dem ersten starken Regen tropft es über dem Schlafzimmer.",
                    "Der Bauleiter war zweimal da und hat nichts gefunden.",
                    "Die Schlussrechnung über 38.400,00 € ist offen.",
                    "Ich möchte die Mängel beseitigt haben, notfalls mit Klage."}),
            letter("Schreiben Gegenseite Brandl Bau.pdf", "Rechtsanwälte Wimmer & Partner",
                   "Zurückweisung der Mängelrüge, Aktenzeichen 2026-118",
                   {"Wir zeigen die Vertretung der Brandl Bau GmbH an.", "Die behaupteten Mängel werden bestritten.",
                    "Die Undichtigkeit beruhe auf einer bauseits gestellten Dampfsperre.",
                    "Die Schlussrechnung ist zur Zahlung fällig.", "Zahlungsfrist: " + D(-8),
                    "Andernfalls werden wir Klage erheben."}),
            letter("Verfügung Landgericht.pdf", "Landgericht Talheim, 3. Zivilkammer",
                   "Verfügung – Klageerwiderung, Az. 3 O 412/26",
                   {"In dem Rechtsstreit Brandl Bau GmbH ./. Thalmann",
                    "wird der Beklagtenseite aufgegeben, binnen vier Wochen zu erwidern.", "Zustellung am: " + D(-10),
                    "Frist endet am: " + D(18), "Ein früher erster Termin wird für " + D(46) + " in Aussicht genommen.",
                    "Streitwert vorläufig: 38.400,00 €"}),
            letter("Gesellschafterbeschluss Entwurf.pdf", "Lanzinger Holding GmbH",
                   "Entwurf eines Gesellschafterbeschlusses",
                   {"Gegenstand: Abberufung des Geschäftsführers Herrn Haslauer", "Stammkapital: 250.000,00 €",
                    "Beteiligung Lanzinger: 60 %, Beteiligung Haslauer: 40 %",
                    "Der Beschluss soll in der Versammlung am " + D(12) + " gefasst werden.",
                    "Bitte prüfen, ob Herr Haslauer mitstimmen darf."}),
            letter("Schreiben Gegenseite Haslauer.pdf", "Kanzlei Dr. Zangerl",
                   "Widerspruch gegen die beabsichtigte Abberufung",
                   {"Wir vertreten Herrn Haslauer.", "Ein wichtiger Grund für die Abberufung liegt nicht vor.",
                    "Die Einladung zur Versammlung war nicht ordnungsgemäß.",
                    "Wir behalten uns eine Beschlussmängelklage vor.", "Stellungnahme erbeten bis: " + D(5)}),
            letter("Kündigung Novatech.pdf", "Novatech Systems GmbH", "Ordentliche Kündigung des Arbeitsverhältnisses",
                   {"Arbeitnehmerin: Frau Noelia Korkmaz", "Eintritt: 01.03.2019, Position: Teamleiterin Service",
                    "Kündigung zum: " + D(75), "Zugegangen am: " + D(-9),
                    "Grund: betriebsbedingt, Wegfall der Abteilung", "Bruttomonatsgehalt: 4.850,00 €"}),
            letter(
                "Notiz Erstgespräch Korkmaz.pdf", firm, "Notiz zum Erstgespräch",
                {"Die Abteilung besteht nach Auskunft der Mandantin weiter.",
                 "Zwei Kolleginnen mit kürzerer Betriebszugehörigkeit blieben.",
                 "Ein Betriebsrat besteht; eine Anhörung ist nicht bekannt.",
                 "Klagefrist: drei Wochen ab Zugang, also bis " + D(12), "Mandantin will vorrangig eine Abfindung."}),
        }};
    return assemble(std::move(texts), now);
}

// Uses the same offsets, amounts and file numbers as germanLaw, so a change to one of them belongs
// in both. The number of lines may differ: the sheet of deadlines has six on its first page here
// and seven in German, and no table depends on that.
std::vector<DemoProject> englishLaw(Date now) {
    const auto dates = formatter("en_US", "MMM d, yyyy", icu::DateFormat::kNone);
    const auto D = [&](int days) { return format(*dates, tage(now, days)); };
    const std::string firm = "Eibl & Wenzl LLP";
    // The seven tags repeat, in the same order, the English list that build uses for the library's
    // coloured tags. Renaming one in a single place would leave documents with a tag that the
    // library's list does not contain.
    LawTexts texts{
        .names = {"Firm Basics", "2026-118 Thalmann v. Brandl Construction", "2026-119 Lanzinger Holding",
                  "2026-120 Korkmaz v. Novatech"},
        .subtitles = {"Deadlines, standard clauses and fees – read by every matter",
                      "Roof defects – this matter also reads the firm basics",
                      "Shareholder dispute – same shape, its own file",
                      "Unfair dismissal – with the three-week deadline"},
        .folders = caseFolders(),
        .fieldNames = {"File number", "Court", "Amount in dispute"},
        .court = "Talheim District Court",
        .tags = {"Procedure", "Clause", "Fees", "Client", "Opposing side", "Court", "Deadline"},
        .documents = {
            letter(
                "Deadlines Civil Procedure.pdf", firm, "Civil procedure deadlines (internal note)",
                {"Appeal: one month from service of the full judgment", "Grounds of appeal: two months from service",
                 "Objection to a default judgment: two weeks from service",
                 "Defence: as ordered by the court, usually two to four weeks", "Time starts the day AFTER service.",
                 "If the last day is a Saturday, Sunday or holiday, it moves to the next working day."},
                std::vector<std::string>{"What we note in addition",
                                         "Advance reminder: seven days before expiry, fourteen for grounds of appeal.",
                                         "Every deadline is recorded on the day the letter arrives, not later.",
                                         "Invented example. It does not replace advice in an individual case."}),
            letter("Standard Clauses.pdf", firm, "Standard clauses for pleadings",
                   {"Denial: “The opposing account is denied for want of knowledge.”",
                    "Evidence: “Evidence: testimony of Mr …, to be summoned through this firm.”",
                    "Extension: “On behalf of our client we request an extension of two weeks.”",
                    "Settlement: “Our client is open to an amicable resolution.”"}),
            letter("Fee Overview.pdf", firm, "Fees: framework and billing",
                   {"Initial consumer advice: no more than €190.00 plus VAT", "Partner hourly rate: €320.00",
                    "Associate hourly rate: €210.00", "Court proceedings: by amount in dispute, advance on instruction",
                    "Disbursements flat rate: €20.00 per matter", "Billed monthly, payable within fourteen days"}),
            letter("Client Letter Thalmann.pdf", "Marisa Thalmann", "Description of the roof defects",
                   {"The roof was re-covered in spring.", "Since the first heavy rain it leaks above the bedroom.",
                    "The site manager came twice and found nothing.", "The final invoice of €38,400.00 is unpaid.",
                    "I want the defects fixed, in court if need be."}),
            letter("Opposing Counsel Brandl.pdf", "Wimmer & Partner",
                   "Rejection of the notice of defects, file 2026-118",
                   {"We act for Brandl Construction Ltd.", "The alleged defects are denied.",
                    "The leak is said to stem from a vapour barrier supplied by the client.",
                    "The final invoice is due for payment.", "Payment deadline: " + D(-8),
                    "Otherwise proceedings will be issued."}),
            letter("Court Order.pdf", "Talheim District Court, 3rd Civil Division",
                   "Order – defence due, case 3 O 412/26",
                   {"In the matter Brandl Construction Ltd v. Thalmann",
                    "the defendant is directed to file a defence within four weeks.", "Served on: " + D(-10),
                    "Deadline: " + D(18), "An early first hearing is contemplated for " + D(46) + ".",
                    "Provisional amount in dispute: €38,400.00"}),
            letter("Draft Shareholder Resolution.pdf", "Lanzinger Holding Ltd", "Draft shareholder resolution",
                   {"Subject: removal of Mr Haslauer as managing director", "Share capital: €250,000.00",
                    "Lanzinger holds 60 %, Haslauer holds 40 %.",
                    "The resolution is to be passed at the meeting on " + D(12) + ".",
                    "Please check whether Mr Haslauer may vote."}),
            letter("Opposing Counsel Haslauer.pdf", "Dr Zangerl & Co", "Objection to the intended removal",
                   {"We act for Mr Haslauer.", "There is no good cause for removal.",
                    "The notice of the meeting was not properly given.",
                    "We reserve the right to challenge the resolution.", "Response requested by: " + D(5)}),
            letter("Dismissal Novatech.pdf", "Novatech Systems Ltd", "Ordinary termination of employment",
                   {"Employee: Ms Noelia Korkmaz", "Start: 1 March 2019, position: service team lead",
                    "Termination effective: " + D(75), "Received on: " + D(-9),
                    "Reason: redundancy, the department is being closed", "Gross monthly salary: €4,850.00"}),
            letter("First Meeting Note Korkmaz.pdf", firm, "Note of the first meeting",
                   {"According to the client the department still exists.",
                    "Two colleagues with shorter service were kept on.",
                    "There is a works council; no consultation is known of.",
                    "Time limit to sue: three weeks from receipt, so by " + D(12),
                    "The client would prefer a settlement payment."}),
        }};
    return assemble(std::move(texts), now);
}

}  // namespace kelvane::DemoContent
