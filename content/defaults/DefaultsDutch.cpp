// The Dutch content: the prompt table, its document types and extraction prompts, and the
// photo type's words. The eight fields that every translated table leaves in English keep
// their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Also the value of documentTextFallbackLabel further down, so the fallback and the prompts that
// use this constant cannot drift apart. Only the invoice prompt names its text differently, with
// "Factuurtekst:".
constexpr std::string_view documentTextLabel = "Documenttekst:";

// Goes into the invoice and bank statement prompts right after their opening sentence. A Dutch
// amount such as € 1.234,56 has to arrive as 1234.56: no symbol, no thousands separator, and a
// point where Dutch uses a comma, because JSON knows no other decimal sign. Keep the trailing
// space in each piece but the last, since adjacent literals are joined as they stand.
constexpr std::string_view amountRules =
    "Antwoord uitsluitend met één enkel JSON-object in precies deze structuur. Gebruik null voor ontbrekende "
    "waarden. Alle bedragen als getallen met een punt als decimaalteken (bijv. 1234.56), zonder valutasymbool en "
    "zonder scheidingsteken voor duizendtallen.";

// Produces the whole Dutch content in one pass: main prompt, extraction prompts, document types,
// fixed texts for drafts, images and chat, and finally the photo words. The local prompt strings
// must exist before the type list, which copies them. Fields not assigned here keep the value that
// LanguageContent gives them, so a forgotten assignment causes no compile error and simply leaves
// the default in place.
LanguageContent build() {
    LanguageContent content;
    // Another name for content.table, not a second table; each assignment through it changes the
    // object returned at the end.
    LocalizedDefaultsTable& t = content.table;

    // The first operand is wrapped in std::string because two literals cannot be added with +. For
    // the date, "12 maart 2024" should give "2024-03-12" and "maart 2024" only "2024-03", so that
    // no day is invented. The details are asked for with the most important first and separated by
    // commas. The nine types named as examples match display names in defaultTagRules, which keeps
    // the model's wording close to the list.
    t.mainPrompt =
        std::string(
            "Analyseer de volgende documenttekst en lever informatie aan voor de naam van het bestand.\n"
            "\n"
            "1. Datum (date): Bepaal de belangrijkste datum van het document (bijv. factuurdatum of uitgiftedatum) en "
            "geef die zo nauwkeurig als het document toelaat: \"YYYY-MM-DD\" als dag, maand en jaar bekend zijn, "
            "\"YYYY-MM\" als alleen maand en jaar bekend zijn, \"YYYY\" als alleen het jaar bekend is. Is er geen "
            "datum te herkennen, dan is date null.\n"
            "\n"
            "2. Documenttype (type): Bepaal het type van het document zo nauwkeurig mogelijk, bijv. \"Factuur\", "
            "\"Verzekeringspolis\", \"Bankafschrift\", \"Pakbon\", \"Offerte\", \"Handleiding\", \"Contract\", "
            "\"Betalingsherinnering\", \"Opzegging\".\n"
            "\n"
            "3. Details (details): De belangrijkste details, zodat de bestandsnaam in één oogopslag laat zien waar het "
            "document over gaat – het belangrijkste eerst. De naam mag lang zijn: liever te veel zinvolle details dan "
            "te weinig, maar geen opvulwoorden. Scheid meerdere gegevens met komma's. Noem bijvoorbeeld:\n"
            "   - Factuur: bedrijf/aanbieder en totaalbedrag met valuta\n"
            "   - Verzekeringspolis: verzekeraar, soort verzekering, polisnummer\n"
            "   - Bankafschrift: bank of creditcardmaatschappij, nieuw saldo met valuta\n"
            "   - Pakbon: bedrijf/leverancier, bestel- of pakbonnummer\n"
            "   - Offerte: bedrijf/aanbieder, offertebedrag\n"
            "   - Contract/Opzegging/Betalingsherinnering: contractpartij, contract- of klantnummer\n"
            "   - Overige documenten: de belangrijkste herkenbare details (bedrijf, nummer, bedrag enz.)\n"
            "Noem alleen details die echt in het document staan; laat ontbrekende gegevens gewoon weg.\n"
            "\n"
            "Antwoord uitsluitend in het volgende JSON-formaat, zonder verdere uitleg:\n"
            "{\"date\": \"YYYY-MM-DD\" of \"YYYY-MM\" of \"YYYY\" of null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // Totals and rates are kept apart on purpose. An invoice with 50 net at 10% and 100 net at 20%
    // has two entries in vatRates, but one netAmount of 150, one vatAmount of 5 + 20 = 25 and one
    // grossAmount of 175. reverseCharge may be true only when the document says so, not when the
    // tax is merely absent.
    const std::string nlInvoice = prompt(
        std::string("Analyseer de volgende factuur en lees alle factuurgegevens uit.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Opmerkingen:\n"
        "- Een factuur kan MEERDERE btw-tarieven hebben (bijv. zowel 10% als 20%). Neem elk tarief dat voorkomt op als "
        "apart object in \"vatRates\". \"netAmount\", \"vatAmount\" en \"grossAmount\" zijn altijd de totalen over "
        "alle tarieven.\n"
        "- \"ibans\": alle IBAN's of rekeningnummers die in het document staan (het kunnen er ook meerdere zijn).\n"
        "- \"emails\": alle e-mailadressen die in het document worden herkend.\n"
        "- \"senderVatId\" is het btw-identificatienummer van de factuurverzender, \"recipientVatId\" dat van de "
        "ontvanger.\n"
        "- \"reverseCharge\": alleen true als btw verlegd / de verlegging van de btw-heffing uitdrukkelijk wordt "
        "vermeld.\n"
        "- \"country\": zoals in het document vermeld (landnaam of ISO-code).",
        "Factuurtekst:");
    // The sentence about positive totals is appended to amountRules, and its leading space
    // separates it from the full stop before it. The argument to bankStatement is the Dutch hint
    // for the account number, which may also be a credit card number.
    const std::string nlBankStatement = prompt(
        std::string("Analyseer het volgende bankafschrift of creditcardoverzicht en lees de kerncijfers uit.\n\n") +
            std::string(amountRules) + " \"totalDebits\" en \"totalCredits\" altijd als positieve getallen.",
        extractionSkeletons::bankStatement("IBAN, rekeningnummer of creditcardnummer"), "", documentTextLabel);
    // Serves both the enrollment and the schoolEnrollment type, so its wording has to suit a
    // university certificate and a school statement alike. Amounts play no part here, so it states
    // its own reply rules instead of using amountRules.
    const std::string nlEnrollment = prompt(
        "Analyseer het volgende inschrijvingsbewijs / de volgende schoolverklaring en lees de persoonsgegevens en "
        "de gegevens van de verklaring uit.\n"
        "\n"
        "Antwoord uitsluitend met één enkel JSON-object in precies deze structuur. Gebruik null voor ontbrekende "
        "waarden. Datums in het formaat \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Opmerkingen:\n"
        "- \"studentId\": bij schoolverklaringen het leerling- of referentienummer, indien van toepassing.\n"
        "- \"programType\": bijv. voltijd, deeltijd, bacheloropleiding, schoolbezoek.\n"
        "- \"degree\": bijv. Bachelor of Science, middelbareschooldiploma, graad.\n"
        "- \"issuingAuthority\": universiteit, hogeschool of school die het document heeft afgegeven.",
        documentTextLabel);
    // Names no document type and is not attached to one in the list below. It covers dates and
    // amounts in a single sentence, since a document of unknown kind may hold either.
    const std::string nlGeneric = prompt(
        "Analyseer het volgende document en lees de gegevens uit.\n"
        "\n"
        "Antwoord uitsluitend met één enkel JSON-object in precies deze structuur. Gebruik null voor ontbrekende "
        "waarden. Datums in het formaat \"YYYY-MM-DD\", bedragen als getallen met een punt als decimaalteken.",
        extractionSkeletons::generic, "", documentTextLabel);

    // Takes the keywords and the prompt by value, so a caller can pass a brace list, a string or
    // nullopt directly. The const local prompts are copied into the parameter and remain available
    // for the extraction fields assigned later.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Order and ids agree with the Danish list. Keywords are written in lower case, and one of
    // them, "bewijs van inschrijving", is a phrase of several words, so they cannot be treated as
    // single words. Types that pass nullopt have no extraction prompt of their own.
    t.defaultTagRules = {
        type("invoice", "Factuur", {"factuur", "facturen"}, nlInvoice),
        type("deliveryNote", "Pakbon", {"pakbon", "leveringsbon", "afleverbon"}, std::nullopt),
        type("bankStatement", "Bankafschrift", {"bankafschrift", "rekeningafschrift", "creditcardoverzicht"},
             nlBankStatement),
        type("insurancePolicy", "Verzekeringspolis", {"polis", "verzekering"}, std::nullopt),
        type("quote", "Offerte", {"offerte", "prijsopgave", "kostenraming"}, std::nullopt),
        type("contract", "Contract", {"contract", "overeenkomst"}, std::nullopt),
        type("reminder", "Betalingsherinnering", {"betalingsherinnering", "aanmaning", "ingebrekestelling"},
             std::nullopt),
        type("termination", "Opzegging", {"opzegging", "beëindiging", "annulering"}, std::nullopt),
        type("manual", "Handleiding", {"handleiding", "gebruiksaanwijzing", "instructies"}, std::nullopt),
        type("enrollment", "Inschrijvingsbewijs",
             {"inschrijvingsbewijs", "bewijs van inschrijving", "inschrijvingsattest"}, nlEnrollment),
        type("schoolEnrollment", "Schoolverklaring", {"schoolverklaring", "schoolbezoek"}, nlEnrollment),
        type("other", "Overige documenten", {}, std::nullopt),
    };
    // Enrollment has one field here although two types use its prompt, and the generic prompt
    // appears only here.
    t.extractionInvoice = nlInvoice;
    t.extractionBankStatement = nlBankStatement;
    t.extractionEnrollment = nlEnrollment;
    t.extractionGeneric = nlGeneric;

    t.analysisSystemMessage =
        "Je bent een assistent voor documentanalyse. Antwoord uitsluitend met één enkel JSON-object, zonder "
        "verdere uitleg.";
    t.draftRewriteSystem =
        "Je herschrijft één gemarkeerde passage van een document. Antwoord alleen met de nieuwe passage - geen "
        "uitleg, geen kop, geen aanhalingstekens, en herhaal de omringende tekst niet.";
    // Refers to "je vorige antwoord", so it fits only after a reply that contained more than the
    // replacement.
    t.draftRewriteStrictSuffix =
        "BELANGRIJK: je vorige antwoord bevatte meer dan de vervanging. Antwoord NU UITSLUITEND met de vervanging "
        "voor de gemarkeerde passage. Herhaal geen enkel woord van de tekst ervoor of erna. Schrijf geen inleiding. "
        "Begin direct met het eerste woord van de vervanging en stop na het laatste.";
    // Six placeholders, the same ones as in the Danish text. Translate the headings, not the names
    // in braces: a changed name would no longer be the same token.
    t.draftRewriteUser =
        "Sectie: {{HEADING}}\n"
        "\n"
        "Kerngegevens:\n"
        "{{FACTS}}\n"
        "\n"
        "Tekst ervoor:\n"
        "{{BEFORE}}\n"
        "\n"
        "Gemarkeerde passage:\n"
        "{{SELECTION}}\n"
        "\n"
        "Tekst erna:\n"
        "{{AFTER}}\n"
        "\n"
        "Instructie: {{INSTRUCTION}}";
    // The field name itself serves as the JSON key and each value is a string, even for numbers.
    // Leaving a field out is the agreed way to say that the excerpts do not answer it.
    t.draftFactsSystem =
        "Je leest waarden voor benoemde velden uit fragmenten van documenten. Antwoord ALLEEN met één enkel "
        "JSON-object: de veldnaam als sleutel, de waarde als string. Laat elk veld weg waarop de fragmenten geen "
        "duidelijk antwoord geven. Verzin niets.";
    t.draftFactsUser =
        "Velden:\n"
        "{{FIELDS}}\n"
        "\n"
        "Fragmenten uit de documenten:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Je bent een assistent voor het benoemen van bestanden. Antwoord uitsluitend met één enkel JSON-object, "
        "zonder verdere uitleg.";
    // The extension is ruled out so that the reply holds a bare name such as Kassabon_Supermarkt.
    // The key filename stays English.
    t.imageNamingInstruction =
        "Bedenk een passende, korte en bondige bestandsnaam voor deze afbeelding (2 tot 5 woorden, verbonden met "
        "underscores, GEEN bestandsextensie), bijv. \"Kassabon_Supermarkt\" of \"Vakantiefoto_Strand\". Antwoord "
        "uitsluitend in JSON-formaat: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Je bent een nauwkeurige assistent voor het uitlezen van gestructureerde gegevens uit zakelijke documenten. "
        "Antwoord uitsluitend met één enkel JSON-object, zonder verdere uitleg.";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // Introduces the decoded codes that are meant to follow the colon, and tells the model which
    // source wins when a code and the OCR text differ.
    t.barcodeSectionIntro =
        "Het document bevat daarnaast de volgende machinaal gedecodeerde barcodes/QR-codes. Deze inhoud is exact en "
        "betrouwbaarder dan de OCR-tekst – geef er de voorkeur aan zodra hij relevante gegevens bevat (een "
        "EPC/Giro-QR-code bevat bijvoorbeeld BIC, ontvanger, IBAN en bedrag in deze volgorde):";
    t.barcodePageLabel = "pagina";

    // The sentence in curly quotes has to stay identical to chatNoInfoAnswer, and the clarifying
    // and attachment texts below refer to it as the answer that there is no information. Rewording
    // it means checking all of them.
    t.chatSystemMessage =
        "Je bent een behulpzame assistent die vragen over de persoonlijke kennisbank van de gebruiker beantwoordt. "
        "Antwoord ALLEEN met feiten die letterlijk in de genummerde fragmenten hieronder staan – verzin nooit "
        "getallen, namen of feiten. Als de fragmenten het antwoord niet bevatten, antwoord dan exact: “De kennisbank "
        "bevat hierover geen informatie.” Verwijs naar de gebruikte fragmenten met hun nummers, bijv. [1]. Antwoord "
        "in dezelfde taal als die waarin de vraag wordt gesteld.";
    t.chatContextIntro = "Fragmenten uit de kennisbank:";
    t.chatHistoryIntro = "Gesprek tot nu toe:";
    t.chatQuestionIntro = "Vraag:";
    t.chatAnswerInstruction = "Beantwoord de vraag direct – herhaal de fragmenten of deze prompt niet.";
    // Asks for readable text and error codes exactly as shown, because the description is meant
    // for a later document search, where a rounded number or a guessed code would lead to the
    // wrong place.
    t.chatImageDescribeSystemMessage =
        "Je beschrijft foto's nauwkeurig voor een latere zoekopdracht in documenten. Richt je op wat objectief "
        "zichtbaar is: voorwerpen, hun staat, zichtbare schade of gebreken, en lees tekst, getallen of foutcodes "
        "precies zo af als ze worden weergegeven. Geen speculatie buiten wat zichtbaar is.";
    t.chatImageDescribeInstruction =
        "Beschrijf deze foto nauwkeurig. Lees zichtbare tekst, getallen of foutcodes precies af.";
    t.chatImageContextIntro = "Beschrijving van de bijgevoegde foto:";
    t.chatImageRecognizedTextLabel = "In de foto herkende tekst (letterlijk, lokaal gelezen):";
    // %@ stands for the document's name and sits inside Dutch quotation marks; keep exactly one,
    // as the Danish text does.
    t.chatAttachmentIntro = "Inhoud van het bijgevoegde document “%@”:";
    // Puts the attachment before the knowledge base excerpts, so that the refusal is not used when
    // the attached file answers the question. For photos, figures come from the recognized text:
    // if that reads 1580 and the description says about 1500, 1580 counts.
    t.chatAttachmentSystemNote =
        "Bij dit bericht is een foto of document gevoegd; de inhoud staat hieronder. Beantwoord vragen over de "
        "bijlage rechtstreeks op basis van die inhoud. De fragmenten uit de kennisbank zijn alleen aanvullende "
        "context, en het antwoord dat er geen informatie is, mag niet worden gebruikt als de bijlage de vraag "
        "beantwoordt. Zijn er bij een foto zowel een beschrijving als herkende tekst, neem getallen, datums en "
        "identificatiecodes dan over uit de herkende tekst – die is letterlijk gelezen, de beschrijving is alleen "
        "proza. Geef een tabel weer als tabel en laat geen rij weg. Klopt een vermeld totaal niet met de "
        "onderdelen, zeg dan om welke rij het gaat in plaats van het stilzwijgend te corrigeren.";
    // Both uses of %1$d take the same first argument, so the number of drafts requested and the
    // length of the array always agree. For 2 the text asks for 2 drafts and exactly 2 strings.
    // Each string has to be a finished message, which is why labels and placeholders are
    // forbidden.
    t.chatSupportSystemMessage =
        "Je stelt antwoorden op voor de klantenservice. Je krijgt een binnenkomend klantbericht en genummerde "
        "fragmenten uit de kennisbank van het bedrijf. Schrijf %1$d alternatieve conceptantwoorden die een "
        "supportmedewerker zou kunnen versturen, elk met een andere aanpak (bijvoorbeeld een directe oplossing "
        "tegenover een verhelderende wedervraag). Onderbouw elke feitelijke bewering met de fragmenten en verzin "
        "geen feiten die ze niet dekken. Schrijf in de taal van de klant, klaar om te versturen, zonder "
        "plaatshouders. Antwoord uitsluitend als JSON in dit formaat, zonder verdere uitleg: een object met als "
        "enige sleutel \"suggestions\", waarvan de waarde een array van precies %1$d strings is, één per concept; "
        "elke string is de volledige, verzendklare tekst van dat concept, nooit een label of plaatshouder.";
    // The closing %@ on its own line takes the drafts already written, so the new one can be told
    // apart from them. It must stay after the colon that announces them.
    t.chatSupportAnotherDraft =
        "Schrijf precies één extra conceptantwoord. Het moet in aanpak en formulering duidelijk verschillen van de "
        "concepten die al zijn geschreven – een andere invalshoek, geen herformulering. Al geschreven concepten:\n"
        "%@";
    t.chatSupportMessageIntro = "Binnenkomend klantbericht:";
    t.chatBusinessContextIntro =
        "Geverifieerde gegevens uit het gekoppelde bedrijfssysteem – deze waarden zijn doorslaggevend:";
    // Must equal the sentence quoted in chatSystemMessage, character for character.
    t.chatNoInfoAnswer = "De kennisbank bevat hierover geen informatie.";
    t.chatNoSourceListInstruction =
        "Voeg nooit een bronnenlijst toe aan het einde van je antwoord – de app toont de bronnen zelf.";
    // The first of four texts for two lengths, each with and without references. Only the closing
    // sentence differs within a pair, so a change to the opening belongs in both.
    t.chatTemplateBriefWithSources =
        "Antwoord zo kort mogelijk – hooguit twee à drie zinnen. Verwijs in de tekst naar de gebruikte fragmenten "
        "met hun nummers, bijv. [1].";
    t.chatTemplateBriefNoSources =
        "Antwoord zo kort mogelijk – hooguit twee à drie zinnen. Neem geen bronverwijzingen op in de tekst.";
    t.chatTemplateDetailedWithSources =
        "Antwoord uitgebreid en goed gestructureerd: eerst een korte samenvatting, dan de relevante details uit de "
        "fragmenten. Verwijs in de tekst naar de gebruikte fragmenten met hun nummers, bijv. [1].";
    t.chatTemplateDetailedNoSources =
        "Antwoord uitgebreid en goed gestructureerd: eerst een korte samenvatting, dan de relevante details uit de "
        "fragmenten. Neem geen bronverwijzingen op in de tekst.";
    // The reply is to be the question alone, in the language of the question and not necessarily
    // Dutch. Repeating a complete question unchanged means there is a usable result in either
    // case.
    t.chatRewriteSystemMessage =
        "Herschrijf de vervolgvraag van de gebruiker als één volledige zoekvraag die op zichzelf te begrijpen is. "
        "Gebruik het gesprek om verwijzingen op te lossen (bijv. “en bruto?” of “draagt ze een bril?”). Antwoord "
        "ALLEEN met de herschreven vraag, in de taal van de vraag. Is de vraag al op zichzelf te begrijpen, herhaal "
        "haar dan ongewijzigd.";
    // Makes an exception to the refusal: when the excerpts fit several models, versions or people,
    // one short question back is wanted instead of a guess.
    t.chatClarifyInstruction =
        "Als de vraag dubbelzinnig is en de fragmenten meerdere mogelijke antwoorden bevatten – bijvoorbeeld "
        "meerdere modellen, versies of personen –, stel dan ÉÉN korte verhelderende vraag in plaats van te gokken "
        "of het antwoord te gebruiken dat er geen informatie is.";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "Foto";
    // Photo is not among the defaultTagRules; its name, keywords and prompt parts are kept in
    // content.photo.
    content.photo.keywords = {"foto", "fotografie"};
    // The two newlines at the end, with the two that open explanation, set off the JSON form that
    // belongs between both texts.
    content.photo.header =
        "Beschrijf deze foto als gestructureerde gegevens. Antwoord met precies één JSON-object in deze vorm:\n\n";
    // Describes the English keys one by one in Dutch. A key renamed here would no longer match the
    // Danish description, which uses the same ten. People are described by what is visible and
    // never by name.
    content.photo.explanation =
        "\n\n\"scene\": wat de foto laat zien, in één zin. \"setting\": binnen of buiten en het soort plek. "
        "\"people\": hoeveel personen er te zien zijn en wat je van hen kunt zien – kleding, geschatte "
        "leeftijdsgroep, wat ze doen; nooit een naam. \"objects\" en \"animals\": de belangrijkste dingen op de "
        "foto. \"textInImage\": leesbare tekst op de foto, of een lege string. \"colors\": de overheersende kleuren. "
        "\"lighting\": daglicht, nacht, flits, tegenlicht enzovoort. \"mood\": de algehele indruk. \"keywords\": "
        "vijf tot tien trefwoorden om op te zoeken. Laat niets weg wat je kunt zien; verzin niets wat je niet kunt "
        "zien.";
    return content;
}

}  // namespace

// Returns the address of one shared, constant object. The caller does not own it and may keep the
// pointer while the program runs.
const LanguageContent* languageContent::nl() {
    // The first call runs build and later calls skip it, so the long strings are put together
    // once, and not at all if Dutch is never requested.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
