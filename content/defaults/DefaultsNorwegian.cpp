// The Norwegian (Bokmål) content: the prompt table, its document types and extraction
// prompts, and the photo type's words. The eight fields that every translated table leaves
// in English keep their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// One label serves the main prompt, the bank statement, enrollment and generic prompts and the
// fallback label, so a change here reaches all of them; the invoice prompt brings its own. It is
// wrapped in std::string wherever it is joined with +, which std::string does not offer for a
// string_view before C++26.
constexpr std::string_view documentTextLabel = "Dokumenttekst:";

// Shared by the invoice and bank statement prompts. The decimal point must be spelled out because
// Norwegian writes a comma: 1 234,56 on the page has to come back as 1234.56, which JSON can read
// as a number. The text ends without a space or newline, so a caller that adds a sentence must
// supply its own separator.
constexpr std::string_view amountRules =
    "Svar utelukkende med ett enkelt JSON-objekt i nøyaktig denne strukturen. Bruk null for manglende verdier. "
    "Alle beløp som tall med punktum som desimaltegn (f.eks. 1234.56), uten valutasymbol og uten "
    "tusenskilletegn.";

// Starts from a default-constructed object and overwrites the translated fields, so a field that
// is not assigned here silently keeps its default. The extraction prompts are built first as
// locals because the type rules and the table fields both copy from them.
LanguageContent build() {
    LanguageContent content;
    // This must stay a reference: with a copy, the assignments below would be lost when the
    // function returns content.
    LocalizedDefaultsTable& t = content.table;

    // The prose is Norwegian, but the keys date, type and details stay as they are, the same as in
    // the Polish table. A date is given only as precisely as the document allows: one that names
    // just March 2024 gives "2024-03", not an invented day. The nine type names quoted in step 2
    // equal the display names in defaultTagRules, so rename them together. The placeholder token
    // comes last, on the line after the label.
    t.mainPrompt =
        std::string(
            "Analyser følgende dokumenttekst og gi informasjon for å navngi filen.\n"
            "\n"
            "1. Dato (date): Finn dokumentets viktigste dato (f.eks. fakturadato eller utstedelsesdato) og oppgi den så "
            "nøyaktig som dokumentet tillater: \"YYYY-MM-DD\" hvis dag, måned og år er kjent, \"YYYY-MM\" hvis bare "
            "måned og år er kjent, \"YYYY\" hvis bare året er kjent. Hvis ingen dato kan gjenkjennes, er date null.\n"
            "\n"
            "2. Dokumenttype (type): Bestem dokumentets type så nøyaktig som mulig, f.eks. \"Faktura\", "
            "\"Forsikringspolise\", \"Kontoutskrift\", \"Følgeseddel\", \"Tilbud\", \"Bruksanvisning\", \"Kontrakt\", "
            "\"Purring\", \"Oppsigelse\".\n"
            "\n"
            "3. Detaljer (details): De viktigste detaljene, slik at filnavnet med én gang viser hva dokumentet handler "
            "om – det viktigste først. Navnet kan gjerne være langt: heller for mange meningsfulle detaljer enn for få, "
            "men ingen fyllord. Skill flere opplysninger med komma. Nevn for eksempel:\n"
            "   - Faktura: firma/leverandør og totalbeløp med valuta\n"
            "   - Forsikringspolise: forsikringsselskap, type forsikring, polisenummer\n"
            "   - Kontoutskrift: bank eller kortselskap, ny saldo med valuta\n"
            "   - Følgeseddel: firma/leverandør, ordre- eller følgeseddelnummer\n"
            "   - Tilbud: firma/tilbyder, tilbudets totalsum\n"
            "   - Kontrakt/Oppsigelse/Purring: avtalepart, kontrakt- eller kundenummer\n"
            "   - Andre dokumenter: de viktigste gjenkjennelige detaljene (firma, nummer, beløp osv.)\n"
            "Nevn bare detaljer som faktisk står i dokumentet; utelat ganske enkelt opplysninger som mangler.\n"
            "\n"
            "Svar utelukkende i følgende JSON-format, uten ytterligere forklaringer:\n"
            "{\"date\": \"YYYY-MM-DD\" eller \"YYYY-MM\" eller \"YYYY\" eller null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // Kept in a local because both the invoice rule and extractionInvoice need the same text. The
    // notes separate rates from totals: with 100 net at 10 % and 200 net at 20 %, "vatRates" gets
    // two objects, while "netAmount" is 300, "vatAmount" 50 and "grossAmount" 350. The quoted
    // names are JSON keys and must not be translated.
    const std::string nbInvoice = prompt(
        std::string("Analyser følgende faktura og hent ut alle fakturaopplysninger.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Merknader:\n"
        "- En faktura kan ha FLERE mva-satser (f.eks. 10 % og 20 %). Før opp hver sats som forekommer, som et eget "
        "objekt i \"vatRates\". \"netAmount\", \"vatAmount\" og \"grossAmount\" er alltid summene for alle satser.\n"
        "- \"ibans\": alle IBAN-er eller kontonumre som er oppgitt i dokumentet (det kan være flere).\n"
        "- \"emails\": alle e-postadresser som gjenkjennes i dokumentet.\n"
        "- \"senderVatId\" er fakturautstederens mva-nummer, \"recipientVatId\" mottakerens.\n"
        "- \"reverseCharge\": bare true hvis omvendt avgiftsplikt / overføring av avgiftsplikten er uttrykkelig "
        "nevnt.\n"
        "- \"country\": slik det er oppgitt i dokumentet (landnavn eller ISO-kode).",
        "Fakturatekst:");
    // The added sentence begins with a space because amountRules ends right after its full stop.
    // It fixes the sign: withdrawals of 500.00 are reported as "totalDebits" 500.00, not -500.00.
    // This skeleton comes from a call that takes translated wording; the other three take none.
    // The empty argument is the place where the invoice prompt passes its notes.
    const std::string nbBankStatement =
        prompt(std::string("Analyser følgende kontoutskrift eller kredittkortoppgave og hent ut nøkkeltallene.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" og \"totalCredits\" alltid som positive tall.",
               extractionSkeletons::bankStatement("IBAN, kontonummer eller kredittkortnummer"), "", documentTextLabel);
    // One prompt covers both university and school certificates, so two type rules share it; that
    // is why the notes explain "studentId" and "degree" for schools too. It asks for no amounts
    // and therefore repeats the JSON sentences from amountRules without the money rule. A change
    // to those sentences must be made here and in nbGeneric as well.
    const std::string nbEnrollment = prompt(
        "Analyser følgende studiebekreftelse / skolebekreftelse og hent ut opplysningene om personen og om "
        "bekreftelsen.\n"
        "\n"
        "Svar utelukkende med ett enkelt JSON-objekt i nøyaktig denne strukturen. Bruk null for manglende verdier. "
        "Datoer i formatet \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Merknader:\n"
        "- \"studentId\": for skolebekreftelser elev- eller referansenummeret, hvis det finnes.\n"
        "- \"programType\": f.eks. heltid, deltid, bachelorstudium, skolegang.\n"
        "- \"degree\": f.eks. Bachelor of Science, vitnemål fra videregående skole, grad.\n"
        "- \"issuingAuthority\": universitet, høyskole eller skole som har utstedt dokumentet.",
        documentTextLabel);
    // Goes only into extractionGeneric; no type rule refers to it. It has to state the date and
    // the number format itself, since it does not use amountRules.
    const std::string nbGeneric = prompt(
        "Analyser følgende dokument og hent ut opplysningene.\n"
        "\n"
        "Svar utelukkende med ett enkelt JSON-objekt i nøyaktig denne strukturen. Bruk null for manglende verdier. "
        "Datoer i formatet \"YYYY-MM-DD\", beløp som tall med punktum som desimaltegn.",
        extractionSkeletons::generic, "", documentTextLabel);

    // Fills in what the default types have in common, so each row below gives only an id, a name,
    // keywords and an optional prompt. The parameters are taken by value and moved on; passing a
    // const local such as nbInvoice copies it first, which leaves it intact for its later uses.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are positional and must follow the order TagRule expects. The empty braces
        // and the false are the same for every default type.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are language-neutral keys, identical in the Polish table, and must not be
    // translated; names and keywords are. std::nullopt marks a type without an extraction prompt
    // of its own. Both enrollment types carry the same prompt, and "other" has neither keywords
    // nor a prompt.
    t.defaultTagRules = {
        type("invoice", "Faktura", {"faktura", "regning"}, nbInvoice),
        type("deliveryNote", "Følgeseddel", {"følgeseddel", "pakkseddel"}, std::nullopt),
        type("bankStatement", "Kontoutskrift", {"kontoutskrift", "kredittkortoppgave"}, nbBankStatement),
        type("insurancePolicy", "Forsikringspolise", {"polise", "forsikring"}, std::nullopt),
        type("quote", "Tilbud", {"tilbud", "prisoverslag"}, std::nullopt),
        type("contract", "Kontrakt", {"kontrakt", "avtale"}, std::nullopt),
        type("reminder", "Purring", {"purring", "inkassovarsel", "betalingspåminnelse"}, std::nullopt),
        type("termination", "Oppsigelse", {"oppsigelse", "kansellering"}, std::nullopt),
        type("manual", "Bruksanvisning", {"bruksanvisning", "manual", "veiledning"}, std::nullopt),
        type("enrollment", "Studiebekreftelse", {"studiebekreftelse", "immatrikulering", "bekreftelse på studieplass"},
             nbEnrollment),
        type("schoolEnrollment", "Skolebekreftelse", {"skolebekreftelse", "skolegang"}, nbEnrollment),
        type("other", "Andre dokumenter", {}, std::nullopt),
    };
    // The first three fields repeat the text already copied into the rules. Edit the locals above
    // rather than these lines, or a rule and its field will differ.
    t.extractionInvoice = nbInvoice;
    t.extractionBankStatement = nbBankStatement;
    t.extractionEnrollment = nbEnrollment;
    t.extractionGeneric = nbGeneric;

    t.analysisSystemMessage =
        "Du er en assistent for dokumentanalyse. Svar utelukkende med ett enkelt JSON-objekt, uten ytterligere "
        "forklaringer.";
    // The bans on headings, quotation marks and surrounding text matter because draftRewriteUser
    // shows the model the text before and after the selection, which it could otherwise echo in
    // its reply.
    t.draftRewriteSystem =
        "Du omformulerer ett markert avsnitt i et dokument. Svar bare med det nye avsnittet - ingen forklaring, "
        "ingen overskrift, ingen anførselstegn, og ikke gjenta teksten rundt.";
    // The wording speaks of a previous answer that held too much, so it makes sense only on a
    // repeated attempt, not on the first request.
    t.draftRewriteStrictSuffix =
        "VIKTIG: det forrige svaret ditt inneholdt mer enn erstatningen. Svar NÅ BARE med erstatningen for det "
        "markerte avsnittet. Ikke gjenta ett eneste ord av teksten før eller etter. Ikke skriv noen innledning. "
        "Begynn direkte med det første ordet i erstatningen, og stopp etter det siste.";
    // The six names in double braces are placeholders and must survive translation letter for
    // letter; only the labels around them are Norwegian. The instruction comes last, after all the
    // context it applies to.
    t.draftRewriteUser =
        "Seksjon: {{HEADING}}\n"
        "\n"
        "Nøkkelopplysninger:\n"
        "{{FACTS}}\n"
        "\n"
        "Tekst før:\n"
        "{{BEFORE}}\n"
        "\n"
        "Markert avsnitt:\n"
        "{{SELECTION}}\n"
        "\n"
        "Tekst etter:\n"
        "{{AFTER}}\n"
        "\n"
        "Instruksjon: {{INSTRUCTION}}";
    // A field without a clear answer is left out of the object, unlike in the extraction prompts,
    // which ask for null. Values are strings even for numbers, so an amount of 1500 is asked for
    // as "1500".
    t.draftFactsSystem =
        "Du henter ut verdier for navngitte felt fra utdrag av dokumenter. Svar BARE med ett enkelt JSON-objekt: "
        "feltnavnet som nøkkel, verdien som streng. Utelat alle felt som utdragene ikke gir et klart svar på. Ikke "
        "dikt opp noe.";
    t.draftFactsUser =
        "Felt:\n"
        "{{FIELDS}}\n"
        "\n"
        "Utdrag fra dokumentene:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Du er en assistent for navngiving av filer. Svar utelukkende med ett enkelt JSON-objekt, uten ytterligere "
        "forklaringer.";
    // The name is requested without a file extension, and "filename" is the key that carries it.
    // Both examples show the wanted form: two words joined by an underscore.
    t.imageNamingInstruction =
        "Lag et passende, kort og presist filnavn for dette bildet (2 til 5 ord, forbundet med understreker, INGEN "
        "filendelse), f.eks. \"Kvittering_Dagligvare\" eller \"Feriebilde_Strand\". Svar utelukkende i JSON-format: "
        "{\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Du er en presis assistent for uthenting av strukturerte data fra forretningsdokumenter. Svar utelukkende "
        "med ett enkelt JSON-objekt, uten ytterligere forklaringer.";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // Ranks decoded codes above OCR text, which may contain misread characters. The order is
    // spelled out because an EPC payment code holds bare lines without field names, so position
    // alone tells the recipient from the IBAN. The text ends in a colon, ready for the decoded
    // contents.
    t.barcodeSectionIntro =
        "Dokumentet inneholder i tillegg følgende maskinelt dekodede strekkoder/QR-koder. Dette innholdet er "
        "nøyaktig og mer pålitelig enn OCR-teksten – foretrekk det når det inneholder relevante data (en "
        "EPC/Giro-QR-kode inneholder for eksempel BIC, mottaker, IBAN og beløp i denne rekkefølgen):";
    t.barcodePageLabel = "side";

    // The quoted refusal must match chatNoInfoAnswer character for character, so change both
    // together. The reply follows the language of the question, even though this prompt is
    // Norwegian.
    t.chatSystemMessage =
        "Du er en hjelpsom assistent som svarer på spørsmål om brukerens personlige kunnskapsbase. Svar BARE med "
        "fakta som står ordrett i de nummererte utdragene nedenfor – dikt aldri opp tall, navn eller fakta. Hvis "
        "utdragene ikke inneholder svaret, svar nøyaktig: «Kunnskapsbasen inneholder ingen informasjon om dette.» "
        "Vis til utdragene du har brukt, med numrene deres, f.eks. [1]. Svar på samme språk som spørsmålet stilles "
        "på.";
    t.chatContextIntro = "Utdrag fra kunnskapsbasen:";
    t.chatHistoryIntro = "Samtalen så langt:";
    t.chatQuestionIntro = "Spørsmål:";
    t.chatAnswerInstruction = "Svar direkte på spørsmålet – ikke gjenta utdragene eller denne prompten.";
    // The description feeds a later document search, so it has to be literal: an error code must
    // appear exactly as displayed, and a guess would become a false search term.
    t.chatImageDescribeSystemMessage =
        "Du beskriver bilder nøyaktig for et etterfølgende dokumentsøk. Konsentrer deg om det som er objektivt "
        "synlig: gjenstander, tilstanden deres, synlige skader eller feil, og les av tekst, tall eller feilkoder "
        "nøyaktig slik de vises. Ingen spekulasjoner utover det synlige.";
    t.chatImageDescribeInstruction =
        "Beskriv dette bildet nøyaktig. Les av synlig tekst, tall eller feilkoder helt nøyaktig.";
    t.chatImageContextIntro = "Beskrivelse av det vedlagte bildet:";
    t.chatImageRecognizedTextLabel = "Tekst gjenkjent i bildet (ordrett, lest lokalt):";
    t.chatAttachmentIntro = "Innholdet i det vedlagte dokumentet «%@»:";
    // Loosens the excerpts-only rule of chatSystemMessage. Without it, a question answered by the
    // attachment but not by the knowledge base could get the fixed refusal. For images it prefers
    // recognized text over the description for numbers, dates and ids. If rows of 100 and 200
    // stand above a total of 350, the model should point out the mismatch, not write 300.
    t.chatAttachmentSystemNote =
        "Denne meldingen har et bilde eller dokument vedlagt; innholdet står nedenfor. Svar på spørsmål om "
        "vedlegget direkte ut fra dette innholdet. Utdragene fra kunnskapsbasen er bare ekstra kontekst, og svaret "
        "om at det ikke finnes informasjon, skal ikke brukes når vedlegget besvarer spørsmålet. Foreligger det både "
        "en beskrivelse og gjenkjent tekst for et bilde, hent tall, datoer og ID-numre fra den gjenkjente teksten – "
        "den er lest ordrett, beskrivelsen er bare prosa. Gjengi en tabell som tabell, og utelat ingen rader. "
        "Stemmer ikke en oppgitt sum med delene sine, si hvilken rad det gjelder, i stedet for å rette den i det "
        "stille.";
    // %1$d is a numbered placeholder, so one argument fills both places: with 3, the text asks for
    // 3 drafts and an array of exactly 3 strings. Plain %d would need the count passed twice. The
    // key "suggestions" stays untranslated.
    t.chatSupportSystemMessage =
        "Du skriver svarutkast for kundestøtte. Du får en innkommende kundemelding og nummererte utdrag fra "
        "bedriftens kunnskapsbase. Skriv %1$d alternative svarutkast som en supportmedarbeider kunne sendt, med "
        "ulike tilnærminger (for eksempel en direkte løsning kontra et oppklarende motspørsmål). Begrunn hver "
        "faktapåstand med utdragene, og dikt aldri opp fakta som de ikke dekker. Skriv på kundens språk, klart til "
        "å sendes, uten plassholdere. Svar utelukkende som JSON i dette formatet, uten ytterligere forklaring: et "
        "objekt med den eneste nøkkelen \"suggestions\", der verdien er en array med nøyaktig %1$d strenger, én per "
        "utkast; hver streng er den fullstendige teksten i utkastet, klar til å sendes, aldri en etikett eller "
        "plassholder.";
    // Asks for a single extra draft. The earlier drafts take the place of %@ at the end, so that
    // the model can see what it must differ from.
    t.chatSupportAnotherDraft =
        "Skriv nøyaktig ett svarutkast til. Det må skille seg tydelig ut i tilnærming og ordlyd fra utkastene som "
        "allerede er skrevet – en annen vinkel, ikke en omformulering. Utkast som allerede er skrevet:\n"
        "%@";
    t.chatSupportMessageIntro = "Innkommende kundemelding:";
    t.chatBusinessContextIntro =
        "Verifiserte data fra det tilkoblede forretningssystemet – disse verdiene er bindende:";
    t.chatNoInfoAnswer = "Kunnskapsbasen inneholder ingen informasjon om dette.";
    // Forbids only a list at the end; numbered references such as [1] within the text remain
    // allowed.
    t.chatNoSourceListInstruction =
        "Legg aldri til en kildeliste på slutten av svaret ditt – appen viser kildene selv.";
    // First of four variants, brief or detailed, each with or without references. The versions
    // without sources must forbid references outright, because chatSystemMessage asks for them.
    t.chatTemplateBriefWithSources =
        "Svar så kort som mulig – høyst to til tre setninger. Vis i teksten til utdragene du har brukt, med "
        "numrene deres, f.eks. [1].";
    t.chatTemplateBriefNoSources =
        "Svar så kort som mulig – høyst to til tre setninger. Ikke ta med kildehenvisninger i teksten.";
    t.chatTemplateDetailedWithSources =
        "Svar utfyllende og godt strukturert: først et kort sammendrag, deretter de relevante detaljene fra "
        "utdragene. Vis i teksten til utdragene du har brukt, med numrene deres, f.eks. [1].";
    t.chatTemplateDetailedNoSources =
        "Svar utfyllende og godt strukturert: først et kort sammendrag, deretter de relevante detaljene fra "
        "utdragene. Ikke ta med kildehenvisninger i teksten.";
    // Makes a follow-up understandable without the conversation: after a question about an
    // invoice's net amount, "og brutto?" should become a full question about the gross amount of
    // that same invoice. A question that already stands alone is repeated, so the reply is a
    // question in either case.
    t.chatRewriteSystemMessage =
        "Skriv om brukerens oppfølgingsspørsmål til ett fullstendig søkespørsmål som kan forstås på egen hånd. Bruk "
        "samtalen til å løse opp henvisninger (f.eks. «og brutto?» eller «bruker hun briller?»). Svar BARE med det "
        "omskrevne spørsmålet, på spørsmålets språk. Hvis spørsmålet allerede kan forstås på egen hånd, gjenta det "
        "uendret.";
    // Gives ambiguity its own outcome, apart from guessing and from the refusal: if the excerpts
    // describe two models, the model asks which one is meant.
    t.chatClarifyInstruction =
        "Hvis spørsmålet er tvetydig og utdragene inneholder flere mulige svar – for eksempel flere modeller, "
        "versjoner eller personer – still ETT kort oppklarende spørsmål i stedet for å gjette eller bruke svaret om "
        "at det ikke finnes informasjon.";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografi"};
    // Ends with a blank line, and the explanation starts with one, so the JSON shape announced
    // here fits between the two.
    content.photo.header =
        "Beskriv dette bildet som strukturerte data. Svar med nøyaktig ett JSON-objekt i denne formen:\n\n";
    // The quoted names are keys and stay in English. Missing text in the image gives an empty
    // string here, not null as in the extraction prompts. People are described by appearance only
    // and never named.
    content.photo.explanation =
        "\n\n\"scene\": hva bildet viser, i én setning. \"setting\": innendørs eller utendørs og hva slags sted. "
        "\"people\": hvor mange personer som er synlige, og hva du kan se av dem – klær, omtrentlig aldersgruppe, "
        "hva de gjør; aldri et navn. \"objects\" og \"animals\": de viktigste tingene i bildet. \"textInImage\": "
        "lesbar tekst i bildet, eller en tom streng. \"colors\": de dominerende fargene. \"lighting\": dagslys, "
        "natt, blits, motlys og så videre. \"mood\": helhetsinntrykket. \"keywords\": fem til ti nøkkelord for søk. "
        "Utelat ingenting du kan se; ikke dikt opp noe du ikke kan se.";
    return content;
}

}  // namespace

// The table is built on the first call and kept until the program ends. Initialization of a local
// static is thread-safe, so concurrent first calls still build it once. The pointer is never null,
// is the same on each call and must not be deleted by the caller.
const LanguageContent* languageContent::nb() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
