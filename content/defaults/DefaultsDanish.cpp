// The Danish content: the prompt table, its document types and extraction prompts, and the
// photo type's words. The eight fields that every translated table leaves in English keep
// their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Labels the document text in mainPrompt and in the bank statement, enrollment and generic
// extraction prompts, and is stored as documentTextFallbackLabel too, so rewording it here changes
// all of them together. The invoice prompt has a label of its own. As a string_view it must be
// turned into a std::string before mainPrompt can join it with +.
constexpr std::string_view documentTextLabel = "Dokumenttekst:";

// Shared by the invoice and bank statement prompts so that both ask for amounts in one form.
// Danish writes 1.234,56 kr., but a JSON number has to read 1234.56, hence the demand for a point
// and no separator. The compiler joins the pieces without a gap, so the space that ends a piece
// matters: without it "Alle" and "beløb" would run together.
constexpr std::string_view amountRules =
    "Svar udelukkende med ét enkelt JSON-objekt i præcis denne struktur. Brug null for manglende værdier. Alle "
    "beløb som tal med punktum som decimaltegn (f.eks. 1234.56), uden valutasymbol og uden tusindtalsseparator.";

// Fills one LanguageContent and returns it by value. The extraction prompts are built first as
// local strings, because the tag rules and the extraction fields of the table both copy from them.
// JSON keys, type ids and placeholder tokens are identifiers, not prose, so they stay untranslated
// in the Danish text. The unnamed namespace keeps this build apart from the Dutch function of the
// same name.
LanguageContent build() {
    LanguageContent content;
    // A reference, so that assignments through t land in content itself. With a copy, content
    // would be returned without the table texts.
    LocalizedDefaultsTable& t = content.table;

    // Asks for three values under the fixed keys date, type and details. The date keeps only the
    // precision the document gives: "marts 2024" becomes "2024-03", a bare year stays "2024", and
    // no date at all gives null. The nine example types are spelled like the display names in
    // defaultTagRules below, so rename them in both places. The text ends with the label, a
    // newline and the placeholder token that marks where the document text belongs.
    t.mainPrompt =
        std::string(
            "Analysér følgende dokumenttekst, og giv oplysninger til navngivning af filen.\n"
            "\n"
            "1. Dato (date): Find dokumentets vigtigste dato (f.eks. fakturadato eller udstedelsesdato), og angiv den "
            "så præcist, som dokumentet tillader: \"YYYY-MM-DD\", hvis dag, måned og år er kendt, \"YYYY-MM\", hvis kun "
            "måned og år er kendt, \"YYYY\", hvis kun året er kendt. Kan der ikke genkendes nogen dato, er date null.\n"
            "\n"
            "2. Dokumenttype (type): Bestem dokumentets type så præcist som muligt, f.eks. \"Faktura\", "
            "\"Forsikringspolice\", \"Kontoudtog\", \"Følgeseddel\", \"Tilbud\", \"Manual\", \"Kontrakt\", \"Rykker\", "
            "\"Opsigelse\".\n"
            "\n"
            "3. Detaljer (details): De vigtigste detaljer, så filnavnet med det samme viser, hvad dokumentet handler om "
            "– det vigtigste først. Navnet må gerne være langt: hellere for mange meningsfulde detaljer end for få, men "
            "ingen fyldord. Adskil flere oplysninger med kommaer. Nævn for eksempel:\n"
            "   - Faktura: firma/udbyder og samlet beløb med valuta\n"
            "   - Forsikringspolice: forsikringsselskab, forsikringstype, policenummer\n"
            "   - Kontoudtog: bank eller kortselskab, ny saldo med valuta\n"
            "   - Følgeseddel: firma/leverandør, ordre- eller følgeseddelnummer\n"
            "   - Tilbud: firma/udbyder, tilbuddets samlede beløb\n"
            "   - Kontrakt/Opsigelse/Rykker: aftalepart, kontrakt- eller kundenummer\n"
            "   - Andre dokumenter: de vigtigste genkendelige detaljer (firma, nummer, beløb osv.)\n"
            "Nævn kun detaljer, der faktisk står i dokumentet; udelad blot manglende oplysninger.\n"
            "\n"
            "Svar udelukkende i følgende JSON-format, uden yderligere forklaringer:\n"
            "{\"date\": \"YYYY-MM-DD\" eller \"YYYY-MM\" eller \"YYYY\" eller null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // The notes settle what the structure alone leaves open. With two rates, 100 net at 10 % and
    // 200 net at 20 %, vatRates gets two objects, while netAmount is 300, vatAmount 10 + 40 = 50
    // and grossAmount 350.
    const std::string daInvoice = prompt(
        std::string("Analysér følgende faktura, og udtræk alle fakturaoplysninger.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Bemærkninger:\n"
        "- En faktura kan have FLERE momssatser (f.eks. 10 % og 20 %). Angiv hver sats, der forekommer, som sit eget "
        "objekt i \"vatRates\". \"netAmount\", \"vatAmount\" og \"grossAmount\" er altid totalerne for alle satser.\n"
        "- \"ibans\": alle IBAN'er eller kontonumre, der er angivet i dokumentet (der kan være flere).\n"
        "- \"emails\": alle e-mailadresser, der genkendes i dokumentet.\n"
        "- \"senderVatId\" er fakturaudstederens momsnummer, \"recipientVatId\" modtagerens.\n"
        "- \"reverseCharge\": kun true, hvis omvendt betalingspligt / overførsel af momspligten udtrykkeligt er "
        "nævnt.\n"
        "- \"country\": som angivet i dokumentet (landenavn eller ISO-kode).",
        "Fakturatekst:");
    // Adds a sign rule to the shared amount rules: a debit total printed as -250,00 is to come
    // back as 250, since the key already tells the direction. The skeleton is a call here because
    // its account number hint is itself translated. The empty argument means there are no notes.
    const std::string daBankStatement =
        prompt(std::string("Analysér følgende kontoudtog eller kreditkortopgørelse, og udtræk nøgletallene.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" og \"totalCredits\" altid som positive tal.",
               extractionSkeletons::bankStatement("IBAN, kontonummer eller kreditkortnummer"), "", documentTextLabel);
    // One prompt for two document types, enrollment and schoolEnrollment, which is why the notes
    // explain studentId and issuingAuthority for schools as well as universities. It does not use
    // amountRules but repeats the null rule and adds a date format.
    const std::string daEnrollment = prompt(
        "Analysér følgende indskrivningsbevis / skolebekræftelse, og udtræk oplysningerne om personen og om "
        "bekræftelsen.\n"
        "\n"
        "Svar udelukkende med ét enkelt JSON-objekt i præcis denne struktur. Brug null for manglende værdier. "
        "Datoer i formatet \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Bemærkninger:\n"
        "- \"studentId\": ved skolebekræftelser elev- eller referencenummeret, hvis det findes.\n"
        "- \"programType\": f.eks. fuldtid, deltid, bacheloruddannelse, skolegang.\n"
        "- \"degree\": f.eks. Bachelor of Science, studentereksamen, grad.\n"
        "- \"issuingAuthority\": universitet, professionshøjskole eller skole, der har udstedt dokumentet.",
        documentTextLabel);
    // Belongs to no tag rule; it is stored only in extractionGeneric below.
    const std::string daGeneric = prompt(
        "Analysér følgende dokument, og udtræk oplysningerne.\n"
        "\n"
        "Svar udelukkende med ét enkelt JSON-objekt i præcis denne struktur. Brug null for manglende værdier. "
        "Datoer i formatet \"YYYY-MM-DD\", beløb som tal med punktum som decimaltegn.",
        extractionSkeletons::generic, "", documentTextLabel);

    // Shortens the rule list to the four values that differ between types; the remaining two
    // members are the same for each rule. The values are positional, so a change to the member
    // order of TagRule has to be followed here. Keywords and extraction arrive by value and are
    // moved on, which spares a second copy.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are the same as in the Dutch table, and only names and keywords are translated, so a
    // changed id must be changed there too. Four of the twelve types carry an extraction prompt
    // and the others pass nullopt. The entry "other" has no keywords, so no word can point to it.
    t.defaultTagRules = {
        type("invoice", "Faktura", {"faktura", "fakturering"}, daInvoice),
        type("deliveryNote", "Følgeseddel", {"følgeseddel", "pakkeseddel", "leveringsseddel"}, std::nullopt),
        type("bankStatement", "Kontoudtog", {"kontoudtog", "kontooversigt", "kreditkortopgørelse"}, daBankStatement),
        type("insurancePolicy", "Forsikringspolice", {"police", "forsikring"}, std::nullopt),
        type("quote", "Tilbud", {"tilbud", "prisoverslag"}, std::nullopt),
        type("contract", "Kontrakt", {"kontrakt", "aftale"}, std::nullopt),
        type("reminder", "Rykker", {"rykker", "betalingspåmindelse", "inkassovarsel"}, std::nullopt),
        type("termination", "Opsigelse", {"opsigelse", "ophævelse", "annullering"}, std::nullopt),
        type("manual", "Manual", {"manual", "brugsanvisning", "vejledning"}, std::nullopt),
        type("enrollment", "Indskrivningsbevis", {"indskrivningsbevis", "studiebekræftelse", "optagelsesbevis"},
             daEnrollment),
        type("schoolEnrollment", "Skolebekræftelse", {"skolebekræftelse", "skolegang"}, daEnrollment),
        type("other", "Andre dokumenter", {}, std::nullopt),
    };
    // These repeat the prompts already copied into the rules above. Both come from the same local
    // strings, so an edit to a prompt reaches both places.
    t.extractionInvoice = daInvoice;
    t.extractionBankStatement = daBankStatement;
    t.extractionEnrollment = daEnrollment;
    t.extractionGeneric = daGeneric;

    t.analysisSystemMessage =
        "Du er en assistent til dokumentanalyse. Svar udelukkende med ét enkelt JSON-objekt, uden yderligere "
        "forklaringer.";
    t.draftRewriteSystem =
        "Du omskriver en markeret passage i et dokument. Svar kun med den nye passage - ingen forklaring, ingen "
        "overskrift, ingen anførselstegn, og gentag ikke den omgivende tekst.";
    // Speaks of a previous reply that held too much, so it makes sense only on a repeated attempt,
    // not on the first request.
    t.draftRewriteStrictSuffix =
        "VIGTIGT: dit seneste svar indeholdt mere end erstatningen. Svar NU KUN med erstatningen for den markerede "
        "passage. Gentag ikke et eneste ord fra teksten før eller efter den. Skriv ingen indledning. Begynd direkte "
        "med erstatningens første ord, og stop efter dets sidste.";
    // The names in double braces are placeholders and must keep their exact spelling; only the
    // words around them are Danish. The marked passage stands apart from the text before and after
    // it, which the system message forbids repeating.
    t.draftRewriteUser =
        "Afsnit: {{HEADING}}\n"
        "\n"
        "Nøgleoplysninger:\n"
        "{{FACTS}}\n"
        "\n"
        "Tekst før:\n"
        "{{BEFORE}}\n"
        "\n"
        "Markeret passage:\n"
        "{{SELECTION}}\n"
        "\n"
        "Tekst efter:\n"
        "{{AFTER}}\n"
        "\n"
        "Instruktion: {{INSTRUCTION}}";
    // Fields without a clear answer are to be left out, unlike in the extraction prompts, which
    // ask for null. A missing key is therefore a normal result.
    t.draftFactsSystem =
        "Du udtrækker værdier for navngivne felter fra uddrag af dokumenter. Svar KUN med ét enkelt JSON-objekt: "
        "feltnavnet som nøgle, værdien som streng. Udelad alle felter, som uddragene ikke klart besvarer. Find ikke "
        "på noget.";
    t.draftFactsUser =
        "Felter:\n"
        "{{FIELDS}}\n"
        "\n"
        "Uddrag fra dokumenterne:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Du er en assistent til navngivning af filer. Svar udelukkende med ét enkelt JSON-objekt, uden yderligere "
        "forklaringer.";
    t.imageNamingInstruction =
        "Lav et passende, kort og præcist filnavn til dette billede (2 til 5 ord, forbundet med understregninger, "
        "INGEN filendelse), f.eks. \"Kvittering_Supermarked\" eller \"Feriefoto_Strand\". Svar udelukkende i "
        "JSON-format: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Du er en præcis assistent til udtræk af strukturerede data fra forretningsdokumenter. Svar udelukkende med "
        "ét enkelt JSON-objekt, uden yderligere forklaringer.";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // Ends in a colon because the decoded codes are meant to follow. The preference over OCR
    // matters when the two disagree, for example over one misread digit in an IBAN.
    t.barcodeSectionIntro =
        "Dokumentet indeholder desuden følgende maskinelt afkodede stregkoder/QR-koder. Dette indhold er nøjagtigt "
        "og mere pålideligt end OCR-teksten – foretræk det, når det indeholder relevante data (en EPC/Giro-QR-kode "
        "indeholder for eksempel BIC, modtager, IBAN og beløb i denne rækkefølge):";
    t.barcodePageLabel = "side";

    // The quoted refusal must match chatNoInfoAnswer below word for word, full stop included,
    // since the model is told to answer with exactly that sentence.
    t.chatSystemMessage =
        "Du er en hjælpsom assistent, der besvarer spørgsmål om brugerens personlige videnbase. Svar KUN med "
        "fakta, der står ordret i de nummererede uddrag nedenfor – find aldrig på tal, navne eller fakta. Hvis "
        "uddragene ikke indeholder svaret, så svar præcis: »Videnbasen indeholder ingen oplysninger om dette.« "
        "Henvis til de uddrag, du har brugt, med deres numre, f.eks. [1]. Svar på det samme sprog, som spørgsmålet "
        "stilles på.";
    t.chatContextIntro = "Uddrag fra videnbasen:";
    t.chatHistoryIntro = "Samtalen indtil nu:";
    t.chatQuestionIntro = "Spørgsmål:";
    t.chatAnswerInstruction = "Besvar spørgsmålet direkte – gentag hverken uddragene eller denne prompt.";
    t.chatImageDescribeSystemMessage =
        "Du beskriver fotos præcist til en efterfølgende dokumentsøgning. Fokusér på det, der er objektivt synligt: "
        "genstande, deres tilstand, synlige skader eller fejl, og aflæs tekst, tal eller fejlkoder præcis, som de "
        "vises. Ingen spekulationer ud over det synlige.";
    t.chatImageDescribeInstruction = "Beskriv dette foto præcist. Aflæs synlig tekst, tal eller fejlkoder nøjagtigt.";
    t.chatImageContextIntro = "Beskrivelse af det vedhæftede foto:";
    t.chatImageRecognizedTextLabel = "Tekst genkendt i fotoet (ordret, læst lokalt):";
    t.chatAttachmentIntro = "Indhold af det vedhæftede dokument »%@«:";
    // Lifts the refusal demanded by chatSystemMessage when the attachment itself holds the answer.
    // It also ranks recognized text above the description for numbers. If rows of 10 and 20 stand
    // over a printed total of 40, the reply should point out the row concerned, not quietly write
    // 30.
    t.chatAttachmentSystemNote =
        "Denne besked har et foto eller dokument vedhæftet; indholdet står nedenfor. Besvar spørgsmål om den "
        "vedhæftede fil direkte ud fra dette indhold. Uddragene fra videnbasen er kun ekstra kontekst, og svaret "
        "om, at der ingen oplysninger er, må ikke bruges, når den vedhæftede fil besvarer spørgsmålet. Foreligger "
        "der til et foto både en beskrivelse og genkendt tekst, så tag tal, datoer og id-numre fra den genkendte "
        "tekst – den er læst ordret, beskrivelsen er kun prosa. Gengiv en tabel som tabel, og udelad ingen række. "
        "Passer en angivet total ikke med sine dele, så sig, hvilken række det drejer sig om, i stedet for at rette "
        "den i stilhed.";
    // %1$d is a positional specifier used twice, so one argument fills both places: with 3, the
    // text asks for 3 drafts and for an array of exactly 3 strings. A translation may move the
    // specifiers, but both must keep the index 1. The key suggestions stays English.
    t.chatSupportSystemMessage =
        "Du skriver udkast til svar til kundeservice. Du modtager en indgående kundebesked og nummererede uddrag fra "
        "virksomhedens videnbase. Skriv %1$d alternative svarudkast, som en supportmedarbejder kunne sende, med "
        "forskellige tilgange (for eksempel en direkte løsning over for et afklarende modspørgsmål). Underbyg hver "
        "faktuel påstand med uddragene, og find aldrig på fakta, som de ikke dækker. Skriv på kundens sprog, klar "
        "til afsendelse, uden pladsholdere. Svar udelukkende som JSON i dette format, uden yderligere forklaring: et "
        "objekt med den eneste nøgle \"suggestions\", hvis værdi er et array med præcis %1$d strenge, én pr. "
        "udkast; hver streng er den komplette tekst af udkastet, klar til afsendelse, aldrig en etiket eller "
        "pladsholder.";
    t.chatSupportAnotherDraft =
        "Skriv præcis ét yderligere svarudkast. Det skal tydeligt adskille sig i tilgang og formulering fra de "
        "udkast, der allerede er skrevet – en anden vinkel, ikke en omformulering. Udkast, der allerede er skrevet:\n"
        "%@";
    t.chatSupportMessageIntro = "Indgående kundebesked:";
    t.chatBusinessContextIntro = "Verificerede data fra det tilsluttede forretningssystem – disse værdier er bindende:";
    // The same sentence that chatSystemMessage quotes; change the two together.
    t.chatNoInfoAnswer = "Videnbasen indeholder ingen oplysninger om dette.";
    t.chatNoSourceListInstruction = "Tilføj aldrig en kildeliste i slutningen af dit svar – appen viser selv kilderne.";
    // Four texts cover brief or detailed, with or without sources. Both texts of a pair open with
    // the same sentence and differ only in the last one, so edit them in step. The variants
    // without sources run against the request for numbers like [1] in chatSystemMessage.
    t.chatTemplateBriefWithSources =
        "Svar så kort som muligt – højst to til tre sætninger. Henvis i teksten til de uddrag, du har brugt, med "
        "deres numre, f.eks. [1].";
    t.chatTemplateBriefNoSources =
        "Svar så kort som muligt – højst to til tre sætninger. Medtag ingen kildehenvisninger i teksten.";
    t.chatTemplateDetailedWithSources =
        "Svar udførligt og velstruktureret: først et kort resumé, derefter de relevante detaljer fra uddragene. "
        "Henvis i teksten til de uddrag, du har brugt, med deres numre, f.eks. [1].";
    t.chatTemplateDetailedNoSources =
        "Svar udførligt og velstruktureret: først et kort resumé, derefter de relevante detaljer fra uddragene. "
        "Medtag ingen kildehenvisninger i teksten.";
    // Turns a follow-up into a question that can be searched without the conversation: "og
    // brutto?" after a question about a net price has to name the price it means. A question that
    // is already complete should come back unchanged.
    t.chatRewriteSystemMessage =
        "Omskriv brugerens opfølgende spørgsmål til ét komplet søgespørgsmål, der kan forstås på egen hånd. Brug "
        "samtalen til at opløse henvisninger (f.eks. »og brutto?« eller »bruger hun briller?«). Svar KUN med det "
        "omskrevne spørgsmål, på spørgsmålets sprog. Hvis spørgsmålet allerede kan forstås på egen hånd, så gentag "
        "det uændret.";
    t.chatClarifyInstruction =
        "Hvis spørgsmålet er tvetydigt, og uddragene indeholder flere mulige svar – for eksempel flere modeller, "
        "versioner eller personer – så stil ÉT kort afklarende spørgsmål i stedet for at gætte eller bruge svaret "
        "om, at der ingen oplysninger er.";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografi"};
    // Ends with a blank line and explanation starts with one, which leaves room between them for
    // the JSON form that the header announces.
    content.photo.header =
        "Beskriv dette foto som strukturerede data. Svar med præcis ét JSON-objekt i denne form:\n\n";
    // The ten quoted keys stay English while their meaning is explained in Danish. Missing text in
    // the picture is an empty string, not null.
    content.photo.explanation =
        "\n\n\"scene\": hvad fotoet viser, i én sætning. \"setting\": indendørs eller udendørs og typen af sted. "
        "\"people\": hvor mange personer der er synlige, og hvad du kan se af dem – tøj, omtrentlig aldersgruppe, "
        "hvad de laver; aldrig et navn. \"objects\" og \"animals\": de vigtigste ting på billedet. \"textInImage\": "
        "læsbar tekst på billedet eller en tom streng. \"colors\": de dominerende farver. \"lighting\": dagslys, "
        "nat, blitz, modlys og så videre. \"mood\": det samlede indtryk. \"keywords\": fem til ti nøgleord til "
        "søgning. Udelad intet, du kan se; find ikke på noget, du ikke kan se.";
    return content;
}

}  // namespace

const LanguageContent* languageContent::da() {
    // Built on the first call and kept until the program ends. The language guarantees a single
    // initialization even when several threads arrive at once, so each call returns the same
    // non-null pointer, which the caller must not delete.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
