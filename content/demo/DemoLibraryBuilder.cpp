/*
 * Assembles a complete demo library from one record of texts and one moment: tags, four everyday
 * projects and the law stores. build creates a single Writer, which works out dates, deadlines and
 * formatters once, and passes it read-only to the four project functions, so a letter, its stored
 * date and the chat that quotes it agree on the day. aus and german are the ways in; they differ
 * in the text record and one flag. That flag decides the decimal sign, the names of the law tags
 * and which law stores are appended.
 */
#include <algorithm>

#include <unicode/datefmt.h>

#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoCalendar.h"
#include "content/demo/DemoDates.h"
#include "content/demo/DemoFormatter.h"
#include "content/demo/DemoGermanTexts.h"
#include "content/demo/DemoText.h"

namespace kelvane::DemoContent {
namespace {

// Working state for one library. It keeps a reference to the text record, so the record has to
// outlive it; build holds the Writer as a local, which limits that to the call. The unique_ptr
// members make it non-copyable, hence the const references in the project functions.
struct Writer {
    const DemoWorte& w;
    Date now;
    // Has to stay above f: members are initialised in declaration order, and f is built from d.
    Dates d;
    Fristen f;
    // Writes the dates in document lines and notes; longFormat writes those in the chat answers.
    std::unique_ptr<icu::DateFormat> shortFormat;
    std::unique_ptr<icu::DateFormat> longFormat;

    bool decimalComma;

    // An empty kurzFormat means the record brings no pattern of its own, and the locale's medium
    // style is used. Otherwise the pattern decides, and kNone matters only if ICU rejects it.
    Writer(const DemoWorte& worte, Date moment, bool comma)
        : w(worte),
          now(moment),
          d(moment),
          f(d, moment),
          shortFormat(worte.kurzFormat.empty()
                          ? formatter(worte.gebiet, std::nullopt, icu::DateFormat::kMedium)
                          : formatter(worte.gebiet, std::string_view(worte.kurzFormat), icu::DateFormat::kNone)),
          longFormat(formatter(worte.gebiet, std::nullopt, icu::DateFormat::kLong)),
          decimalComma(comma) {}

    std::string kurz(Date date) const { return format(*shortFormat, date); }
    std::string lang(Date date) const { return format(*longFormat, date); }
    // Counts from d.year: with 2026, jahr(-1) gives 2025 and jahr(-10) gives 2016. Titles,
    // filenames and document numbers take their year from here, so they change together.
    std::string jahr(int offset = 0) const { return std::to_string(d.year + offset); }
    static std::string mit(const std::string& text, const std::vector<std::string>& values) {
        return filled(text, values);
    }
    //! A field value's amount: German writes a decimal comma, every other language a point.
    std::string betrag(std::string amount) const {
        // Each point is replaced, so the input has to be a plain number without grouping: 15000.00
        // becomes 15000,00, but 15.000.00 would become 15,000,00.
        if (decimalComma) std::replace(amount.begin(), amount.end(), '.', ',');
        return amount;
    }
    // Takes a positive count where tage takes a signed one: daysBeforeNow(6) is the same day as
    // tage(now, -6). Without a calendar result, now is used.
    Date daysBeforeNow(int days) const { return DemoCalendar().addingDays(now, -days).value_or(now); }
    // Steps by calendar months, not by a number of days: from July 2027, 19 months back is
    // December 2025.
    Date monthsBeforeNow(int months) const { return DemoCalendar().addingMonths(now, -months).value_or(now); }
};

// The report card and the accident policy use one field of d for both the printed date and the
// letter date, so the two cannot drift apart. The other three documents are dated a few days
// before now. Deadlines come ready-made from x.f; a date changed only in a text line would no
// longer match them.
DemoProject familie(const Writer& x) {
    const DemoWorte& w = x.w;
    const Dates& d = x.d;
    // Six days on, because the first day counts too: a camp from 5 July ends on 11 July and lasts
    // seven days. Without a calendar result it ends on the day it starts.
    const Date campEnd = DemoCalendar().addingDays(d.camp, 6).value_or(d.camp);
    // The document and the chat source both use this string, so the answer names exactly the file
    // that exists. The same goes for camp below.
    const std::string tournamentFile = w.dateiTurnier;
    const std::string camp = w.dateiLager;
    // The smart folder's second entry is "#" plus a tag name from the same field as the documents'
    // tags, so the two match in every language. In the chat, turns marked true are questions
    // without sources, and turns marked false are answers that name a file and a number. The
    // second answer gives 2 for the camp file, which is a document with a second page.
    return DemoProject{
        .name = w.projFamilie,
        .icon = "figure.2.and.child.holdinghands",
        .colorHex = "#0EA5E9",
        .audience = DemoAudience::family,
        .subtitle = w.projFamilieSub,
        .folders = {{"school", w.ordSchule, "graduationcap.fill", "#6366F1"},
                    {"sport", w.ordSport, "sportscourt.fill", "#16A34A"},
                    {"leisure", w.ordFreizeit, "tent.fill", "#EA580C"}},
        .fields = {},
        .smartFolders = {{w.smartFamilie, "#" + w.tagTermin, "#0EA5E9"}},
        .documents =
            {
                {.filename = w.dateiSchularbeit,
                 .sender = w.absSchule,
                 .title = w.titelSchularbeit,
                 .lines = {w.zKlasse, w.zSchuelerin, w.zFach, x.mit(w.zPruefungstag, {x.kurz(d.schoolTest)}), w.zStoff,
                           w.zHilfsmittel, x.mit(w.zRueckgabe, {x.kurz(d.schoolReply)})},
                 .folderKey = "school",
                 .tags = {w.tagTermin},
                 .letterDate = x.daysBeforeNow(6)},
                {.filename = x.mit(w.dateiZeugnis, {x.jahr()}),
                 .sender = w.absSchule,
                 .title = x.mit(w.titelZeugnis, {x.jahr(-1), x.jahr()}),
                 .lines = {w.zSchuelerinKlasse, w.zDeutsch, w.zMathe, w.zEnglisch, w.zBiologie, w.zBetragen,
                           x.mit(w.zAusgestellt, {x.kurz(d.reportCard)})},
                 .folderKey = "school",
                 .tags = {},
                 .letterDate = d.reportCard},
                {.filename = tournamentFile,
                 .sender = w.absVerein,
                 .title = w.titelTurnier,
                 .lines = {x.mit(w.zTeam, {x.jahr(-10)}), w.zSpieler, x.mit(w.zTurniertag, {x.kurz(d.tournament)}),
                           w.zOrtSport, w.zStartgeld, x.mit(w.zAnmeldeschluss, {x.kurz(d.tournamentDeadline)}),
                           w.zAnsprech},
                 .secondPage = std::vector<std::string>{w.p2TurnierTitel, w.p2Spiel1, w.p2Spiel2, w.p2Spiel3,
                                                        w.p2Platzierung, w.p2Treffpunkt, w.p2Jause},
                 .folderKey = "sport",
                 .tags = {w.tagTermin},
                 .letterDate = x.daysBeforeNow(3),
                 .deadline = x.f.tournament},
                {.filename = camp,
                 .sender = w.absJugendtreff,
                 .title = w.titelLager,
                 .lines = {w.zTeilnehmer, x.mit(w.zLagerZeit, {x.kurz(d.camp), x.kurz(campEnd)}), w.zLagerOrt,
                           w.zLagerBeitrag, x.mit(w.zAnmeldenBis, {x.kurz(d.campDeadline)}), w.zBetreuung},
                 .secondPage =
                     std::vector<std::string>{w.p2PackTitel, w.p2Pack1, w.p2Pack2, w.p2Pack3, w.p2Pack4, w.p2Pack5},
                 .folderKey = "leisure",
                 .tags = {w.tagTermin},
                 .letterDate = x.daysBeforeNow(8),
                 .deadline = x.f.camp},
                {.filename = w.dateiUnfall,
                 .sender = w.absVersicherung,
                 .title = w.titelUnfall,
                 .lines = {w.zPoliceUF, w.zVersichert, w.zInvaliditaet, w.zUnfallkosten, w.zJahrespraemie214,
                           x.mit(w.zBeginn, {x.kurz(d.accidentStart)}),
                           x.mit(w.zNaechsteZahlung, {x.kurz(d.accidentDue)}), w.zVerlaengertJaehrlich},
                 .tags = {w.tagVersicherung},
                 .letterDate = d.accidentStart,
                 .deadline = x.f.accident},
            },
        .newVersions = {},
        .chat = DemoChat{.title = w.chatFamilieTitel,
                         .turns = {{true, w.chatFamilieF1, {}},
                                   {false,
                                    x.mit(w.chatFamilieA1, {x.lang(d.tournament), x.lang(d.tournamentDeadline)}),
                                    {{tournamentFile, 1}}},
                                   {true, w.chatFamilieF2, {}},
                                   {false, w.chatFamilieA2, {{camp, 2}}}}},
        .canBeParent = false,
        .parentNames = {},
    };
}

// Receipts for the two appliances are dated on the day of purchase they print, and the guarantee
// end comes from d as well. The electricity bill mixes two years: with d.year 2026 its filename
// gets 2026 and its title 2025.
DemoProject apartment(const Writer& x) {
    const DemoWorte& w = x.w;
    const Dates& d = x.d;
    // A set calendar date, not a distance from now: with d.year 2026 it is 20 November 2025,
    // whatever the month of now.
    const Date powerLetter = DemoCalendar().fixed(d.year - 1, 11, 20).value_or(std::chrono::system_clock::now());
    // The letter about the new rent is dated a month before the rent applies: an index date of 1
    // April gives a letter of 1 March. The text prints d.rentIndex, not this date.
    const Date indexLetter = DemoCalendar().addingMonths(d.rentIndex, -1).value_or(d.rentIndex);
    // Also the source of both chat answers. The first gives 1, where the purchase and guarantee
    // dates are printed, and the second gives 2, the page with the guarantee terms.
    const std::string fridge = w.dateiKuehlschrank;
    // The entry in newVersions takes its filename from the same field as the lease among the
    // documents, so both keep one name; it has no folder, tags or deadline. The keys in
    // fieldValues have to be names declared in fields. Serial numbers go in unchanged, while
    // prices pass through betrag for the decimal sign.
    return DemoProject{
        .name = w.projWohnung,
        .icon = "house.fill",
        .colorHex = "#16A34A",
        .audience = DemoAudience::home,
        .subtitle = w.projWohnungSub,
        .folders = {{"appliances", w.ordGeraete, "refrigerator.fill", "#0891B2"},
                    {"energy", w.ordEnergie, "bolt.fill", "#CA8A04"},
                    {"plans", w.ordPlaene, "ruler.fill", "#7C3AED"}},
        .fields = {{w.feldSeriennummer, DemoFieldType::string}, {w.feldKaufpreis, DemoFieldType::currency}},
        .smartFolders = {{w.smartGarantien, "#" + w.tagGarantie, "#0891B2"}},
        .documents =
            {
                {.filename = w.dateiHausrat,
                 .sender = w.absVersicherung,
                 .title = w.titelHausrat,
                 .lines = {w.zPoliceHR, w.zVersicherungssumme, w.zSelbstbehalt, w.zFahrrad, w.zJahrespraemie148,
                           x.mit(w.zBeginn, {x.kurz(d.contentsStart)}), x.mit(w.zVertragsende, {x.kurz(d.contentsEnd)}),
                           w.zVerlaengert1J3M},
                 .tags = {w.tagVersicherung},
                 .letterDate = d.contentsStart,
                 .deadline = x.f.contents},
                {.filename = w.dateiPlan,
                 .sender = w.absArchitekt,
                 .title = x.mit(w.titelPlan, {x.jahr(-3)}),
                 .lines = {w.zObjektOG, w.zFlaecheGesamt, w.zWohnen, w.zSchlafen, w.zKinderzimmer, w.zBad,
                           w.zAbstellraum, w.zBalkon, w.zDeckenhoehe, x.mit(w.zPlanstand, {x.kurz(d.floorPlan)})},
                 .folderKey = "plans",
                 .tags = {},
                 .letterDate = d.floorPlan},
                {.filename = fridge,
                 .sender = w.absElektro,
                 .title = w.titelBelegGarantie,
                 .lines = {w.zGeraetKuehl, w.zSerieNF, x.mit(w.zKaufdatum, {x.kurz(d.fridgeBought)}), w.zPreis899,
                           w.zGarantie5, x.mit(w.zGarantieBis, {x.kurz(d.fridgeWarranty)})},
                 .secondPage = std::vector<std::string>{w.p2GarantieTitel, w.p2Garantie1, w.p2Garantie2, w.p2Garantie3,
                                                        w.p2Garantie4},
                 .folderKey = "appliances",
                 .tags = {w.tagGarantie},
                 .fieldValues = {{w.feldSeriennummer, "NF-320-7741962"}, {w.feldKaufpreis, x.betrag("899.00")}},
                 .letterDate = d.fridgeBought,
                 .deadline = x.f.fridge},
                {.filename = w.dateiWaschmaschine,
                 .sender = w.absElektro,
                 .title = w.titelBelegGarantie,
                 .lines = {w.zGeraetWasch, w.zSerieWB, x.mit(w.zKaufdatum, {x.kurz(d.washerBought)}), w.zPreis549,
                           w.zGarantie2, x.mit(w.zGarantieBis, {x.kurz(d.washerWarranty)})},
                 .folderKey = "appliances",
                 .tags = {w.tagGarantie},
                 .fieldValues = {{w.feldSeriennummer, "WB-7214-330187"}, {w.feldKaufpreis, x.betrag("549.00")}},
                 .letterDate = d.washerBought,
                 .deadline = x.f.washer},
                {.filename = x.mit(w.dateiStrom, {x.jahr()}),
                 .sender = w.absStadtwerke,
                 .title = x.mit(w.titelStrom, {x.jahr(-1)}),
                 .lines = {w.zKundennummer300, x.mit(w.zRechnungSW, {x.jahr()}), w.zVerbrauch, w.zBetrag84,
                           x.mit(w.zZahlbarBis, {x.kurz(d.utilityDue)}), w.zIbanAT48},
                 .folderKey = "energy",
                 .tags = {w.tagEnergie},
                 .letterDate = x.daysBeforeNow(3),
                 .deadline = x.f.utility},
                {.filename = w.dateiStromvertrag,
                 .sender = w.absStadtwerke,
                 .title = w.titelStromvertrag,
                 .lines = {w.zKundennummer300, w.zArbeitspreis, w.zGrundpreis,
                           x.mit(w.zVertragslaufzeit, {x.kurz(d.powerEnd)}), w.zKuendigungsfrist1M},
                 .folderKey = "energy",
                 .tags = {w.tagEnergie},
                 .letterDate = powerLetter,
                 .deadline = x.f.power},
                {.filename = w.dateiMietvertrag,
                 .sender = w.absHausverwaltung,
                 .title = w.titelMietvertrag,
                 .lines = {w.zMietobjekt, w.zWohnflaeche, w.zHauptmiete780, w.zBetriebskosten,
                           x.mit(w.zMietbeginn, {x.kurz(d.leaseStart)}), w.zKaution, w.zMieteFaellig,
                           w.zKuendigungsfrist3M},
                 .tags = {},
                 .note = x.mit(w.notizKaution, {x.kurz(d.depositPaid)}),
                 .letterDate = d.depositPaid,
                 .deadline = x.f.lease},
            },
        .newVersions = {{.filename = w.dateiMietvertrag,
                         .sender = w.absHausverwaltung,
                         .title = w.titelMietvertragIndex,
                         .lines = {w.zMietobjekt, w.zWohnflaeche, x.mit(w.zHauptmiete812, {x.kurz(d.rentIndex)}),
                                   w.zBetriebskosten, x.mit(w.zMietbeginn, {x.kurz(d.leaseStart)}), w.zKaution,
                                   w.zMieteFaellig, w.zKuendigungsfrist3M},
                         .tags = {},
                         .letterDate = indexLetter}},
        .chat = DemoChat{.title = w.chatWohnungTitel,
                         .turns = {{true, w.chatWohnungF1, {}},
                                   {false,
                                    x.mit(w.chatWohnungA1, {x.lang(d.fridgeWarranty), x.lang(d.fridgeBought)}),
                                    {{fridge, 1}}},
                                   {true, w.chatWohnungF2, {}},
                                   {false, w.chatWohnungA2, {{fridge, 2}}}}},
        .canBeParent = false,
        .parentNames = {},
    };
}

// Quote, order, delivery note and invoice take the year from jahr() in number, title and reference
// lines, so the references still fit when the year changes. The amount field holds 15000.00 for
// quote and order and 18000.00 for the invoice, which lists a further 3000 between net and gross.
// A change to one amount has to be carried through the others and the texts.
DemoProject customers(const Writer& x) {
    const DemoWorte& w = x.w;
    const Dates& d = x.d;
    const std::string angebot = w.dateiAngebot;
    // The year is filled in once, and document and chat source share the result; the unfilled text
    // would not match the document's name.
    const std::string rechnung = x.mit(w.dateiRechnung, {x.jahr()});
    // Gives a week from 38 to 44 that depends on the year alone: 2026 % 7 is 3, so the week is 41,
    // and 2027 gives 42.
    const std::string deliveryWeek = std::to_string(d.year % 7 + 38);
    // The revised quote in newVersions keeps the filename of the first one, and both print
    // d.quoteValid, so the first chat answer holds for either version. The delivery note has a
    // number but no amount: a document need not fill each declared field.
    return DemoProject{
        .name = w.projKunden,
        .icon = "briefcase.fill",
        .colorHex = "#6366F1",
        .audience = DemoAudience::business,
        .subtitle = w.projKundenSub,
        .folders = {{"quotes", w.ordAngebote, "doc.text.fill", "#6366F1"},
                    {"orders", w.ordAuftraege, "shippingbox.fill", "#0891B2"}},
        .fields = {{w.feldBelegnummer, DemoFieldType::string}, {w.feldBetrag, DemoFieldType::currency}},
        .smartFolders = {{w.smartOffeneAngebote, "#" + w.tagAngebot, "#6366F1"}},
        .documents =
            {
                {.filename = angebot,
                 .sender = w.absQuellmar,
                 .title = x.mit(w.titelAngebot, {x.jahr()}),
                 .lines = {w.zKundeEinkauf, w.zLeistungUmstellung, w.zHardware, w.zMontage, w.zNetto15000,
                           x.mit(w.zGueltigBis, {x.kurz(d.quoteValid)}), w.zZahlungsziel14},
                 .folderKey = "quotes",
                 .tags = {w.tagAngebot},
                 .fieldValues = {{w.feldBelegnummer, x.jahr() + "-0117"}, {w.feldBetrag, x.betrag("15000.00")}},
                 .letterDate = x.daysBeforeNow(11),
                 .deadline = x.f.quote},
                {.filename = w.dateiAuftrag,
                 .sender = w.absQuellmar,
                 .title = x.mit(w.titelAuftrag, {x.jahr()}),
                 .lines = {w.zKundeMusterbau, x.mit(w.zBezugAngebot, {x.jahr()}), w.zMenge, w.zAuftragswert,
                           x.mit(w.zBestaetigtAm, {x.kurz(d.orderConfirmed)}), x.mit(w.zLieferwoche, {deliveryWeek})},
                 .folderKey = "orders",
                 .tags = {},
                 .fieldValues = {{w.feldBelegnummer, "AB-" + x.jahr() + "-0293"}, {w.feldBetrag, x.betrag("15000.00")}},
                 .letterDate = d.orderConfirmed},
                {.filename = w.dateiLieferschein,
                 .sender = w.absQuellmar,
                 .title = x.mit(w.titelLieferschein, {x.jahr()}),
                 .lines = {w.zKundeWerk2, x.mit(w.zBezugAB, {x.jahr()}), w.zKartons, w.zErsatznetzteil,
                           x.mit(w.zGeliefertAm, {x.kurz(d.delivered)}), w.zUebernommen},
                 .folderKey = "orders",
                 .tags = {},
                 .fieldValues = {{w.feldBelegnummer, "LS-" + x.jahr() + "-4711"}},
                 .letterDate = d.delivered},
                {.filename = rechnung,
                 .sender = w.absQuellmar,
                 .title = x.mit(w.titelRechnung, {x.jahr()}),
                 .lines = {w.zKundeMusterbau, x.mit(w.zBezugABLS, {x.jahr(), x.jahr()}), w.zNettobetrag15000,
                           w.zUst3000, w.zBrutto18000, x.mit(w.zZahlbarBis, {x.kurz(d.invoiceDue)}), w.zIbanAT61},
                 .folderKey = "orders",
                 .tags = {w.tagRechnung},
                 .fieldValues = {{w.feldBelegnummer, x.jahr() + "-0641"}, {w.feldBetrag, x.betrag("18000.00")}},
                 .letterDate = x.daysBeforeNow(3),
                 .deadline = x.f.invoice},
            },
        .newVersions = {{.filename = angebot,
                         .sender = w.absQuellmar,
                         .title = x.mit(w.titelAngebotNeu, {x.jahr()}),
                         .lines = {w.zKundeEinkauf, w.zLeistungUmstellung, w.zHardware, w.zMontage, w.zRabatt,
                                   w.zNetto14250, x.mit(w.zGueltigBis, {x.kurz(d.quoteValid)}), w.zZahlungsziel14},
                         .tags = {},
                         .letterDate = d.quoteRevised}},
        .chat =
            DemoChat{
                .title = w.chatKundenTitel,
                .turns = {{true, w.chatKundenF1, {}},
                          {false, x.mit(w.chatKundenA1, {x.lang(d.quoteValid)}), {{angebot, 1}}},
                          {true, w.chatKundenF2, {}},
                          {false, x.mit(w.chatKundenA2, {x.jahr(), x.jahr(), x.lang(d.invoiceDue)}), {{rechnung, 1}}}}},
        .canBeParent = false,
        .parentNames = {},
    };
}

// The supplier invoice and the tax assessment carry tagRechnung, the tag named by the smart
// folder; the maintenance contract carries tagVertrag instead. The assessment concerns the year
// before, so its filename and title take jahr(-1), while the project's name takes the current
// year.
DemoProject buchhaltung(const Writer& x) {
    const DemoWorte& w = x.w;
    const Dates& d = x.d;
    const std::string maintenanceFile = w.dateiWartung;
    // Printed as the start of the contract. The document's letter date repeats the same call and
    // gets the same day because x.now does not change; alter both counts together.
    const Date contractStart = x.monthsBeforeNow(19);
    // Of the two dates in the first chat answer, the document lines print only the end of the
    // contract. The day to cancel by comes from d.maintenanceCancelBy and has to agree with the
    // notice period on the second page, which is why that answer cites 2.
    return DemoProject{
        .name = x.mit(w.projBuchhaltung, {x.jahr()}),
        .icon = "eurosign.circle.fill",
        .colorHex = "#CA8A04",
        .audience = DemoAudience::business,
        .subtitle = w.projBuchhaltungSub,
        .folders = {{"suppliers", w.ordLieferanten, "tray.full.fill", "#CA8A04"}},
        .fields = {{w.feldBelegnummer, DemoFieldType::string}, {w.feldBetrag, DemoFieldType::currency}},
        .smartFolders = {{w.smartZuZahlen, "#" + w.tagRechnung, "#DC2626"}},
        .documents =
            {
                {.filename = w.dateiBuero,
                 .sender = w.absKontor,
                 .title = x.mit(w.titelBuero, {x.jahr()}),
                 .lines = {w.zKundennummer88, w.zLieferungPapier, w.zNetto412, w.zUst82, w.zBrutto495,
                           x.mit(w.zZahlbarBis, {x.kurz(d.supplierDue)}),
                           x.mit(w.zSkonto, {x.kurz(d.supplierDiscount)})},
                 .folderKey = "suppliers",
                 .tags = {w.tagRechnung},
                 .fieldValues = {{w.feldBelegnummer, "KB-" + x.jahr() + "-20714"}, {w.feldBetrag, x.betrag("495.00")}},
                 .letterDate = x.daysBeforeNow(5),
                 .deadline = x.f.supplier},
                {.filename = maintenanceFile,
                 .sender = w.absNordtel,
                 .title = w.titelWartung,
                 .lines = {x.mit(w.zVertragRV, {x.jahr(-2)}), w.zLeistungServer, w.zPauschale340,
                           x.mit(w.zVertragsbeginn, {x.kurz(contractStart)}),
                           x.mit(w.zLaufzeitBis, {x.kurz(d.maintenanceEnd)})},
                 .secondPage = std::vector<std::string>{w.p2Para9, w.p2Verlaengerung12, w.p2Frist3M, w.p2Schriftlich,
                                                        w.p2Preisanpassung},
                 .tags = {w.tagVertrag},
                 .fieldValues = {{w.feldBelegnummer, "RV-" + x.jahr(-2) + "-0448"}, {w.feldBetrag, x.betrag("340.00")}},
                 .letterDate = x.monthsBeforeNow(19),
                 .deadline = x.f.maintenance},
                {.filename = x.mit(w.dateiSteuer, {x.jahr(-1)}),
                 .sender = w.absFinanzamt,
                 .title = x.mit(w.titelSteuer, {x.jahr(-1)}),
                 .lines = {w.zSteuernummer, w.zEinkuenfte, w.zFestgesetzt, w.zVorauszahlungen, w.zNachzahlung,
                           x.mit(w.zBescheiddatum, {x.kurz(d.taxAssessment)}), x.mit(w.zFaelligAm, {x.kurz(d.taxDue)})},
                 .tags = {w.tagRechnung},
                 .fieldValues = {{w.feldBelegnummer, "93 271/4408"}, {w.feldBetrag, x.betrag("1912.00")}},
                 .letterDate = d.taxAssessment,
                 .deadline = x.f.tax},
            },
        .newVersions = {},
        .chat =
            DemoChat{.title = w.chatBuchhaltungTitel,
                     .turns = {{true, w.chatBuchhaltungF1, {}},
                               {false,
                                x.mit(w.chatBuchhaltungA1, {x.lang(d.maintenanceEnd), x.lang(d.maintenanceCancelBy)}),
                                {{maintenanceFile, 2}}},
                               {true, w.chatBuchhaltungF2, {}},
                               {false, w.chatBuchhaltungA2, {{maintenanceFile, 2}, {maintenanceFile, 1}}}}},
        .canBeParent = false,
        .parentNames = {},
    };
}

DemoLibrary build(const DemoWorte& worte, Date now, bool isGerman) {
    const Writer x(worte, now, isGerman);
    // Has to repeat the tags of germanLaw and englishLaw word for word, because the law documents
    // carry those names and the list below gives each its colour. Languages other than German get
    // the English names, like their law stores.
    const std::array<std::string, 7> law =
        isGerman
            ? std::array<std::string, 7>{"Verfahren",  "Textbaustein", "Honorar",   "Mandant",
                                         "Gegenseite", "Gericht",      "Fristsache"}
            : std::array<std::string, 7>{"Procedure", "Clause", "Fees", "Client", "Opposing side", "Court", "Deadline"};
    // Lists each tag the documents use: seven from the text record, then the seven law tags by
    // position. A new tag on a document needs a row here to get a colour.
    DemoLibrary library{
        .tags = {{worte.tagTermin, "#0EA5E9"},
                 {worte.tagVersicherung, "#2563EB"},
                 {worte.tagGarantie, "#0891B2"},
                 {worte.tagEnergie, "#CA8A04"},
                 {worte.tagAngebot, "#6366F1"},
                 {worte.tagRechnung, "#DC2626"},
                 {worte.tagVertrag, "#7C3AED"},
                 {law[0], "#2563EB"},
                 {law[1], "#CA8A04"},
                 {law[2], "#16A34A"},
                 {law[3], "#0D9488"},
                 {law[4], "#8B5CF6"},
                 {law[5], "#6366F1"},
                 {law[6], "#DC2626"}},
        .projects = {familie(x), apartment(x), customers(x), buchhaltung(x)},
    };
    // The temporary vector lives until the loop ends, and the non-const reference lets each store
    // be moved out instead of copied. Order is kept, so the firm basics come before the three
    // cases that name them as parent.
    for (DemoProject& store : isGerman ? germanLaw(now) : englishLaw(now)) library.projects.push_back(std::move(store));
    return library;
}

}  // namespace

// Passing false gives each language served here decimal points and the English law stores beside
// its own project texts.
DemoLibrary aus(const DemoWorte& worte, Date now) {
    return build(worte, now, false);
}

// Record and flag belong together: German texts with false would come with English law stores and
// decimal points.
DemoLibrary german(Date now) {
    return build(germanTexts(), now, true);
}

}  // namespace kelvane::DemoContent
