// The Swedish content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight fields that every translated table leaves in English
// keep their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Marks where the document text begins. The naming prompt, the bank statement, enrollment and
// generic prompts and documentTextFallbackLabel take it from here, so a new wording reaches all
// five. The invoice prompt has its own heading, "Fakturatext:".
constexpr std::string_view documentTextLabel = "Dokumenttext:";

// Shared by the invoice and bank statement prompts so that both ask for the same number format. A
// JSON number needs a point as decimal mark and no grouping, while Swedish documents commonly
// print "1 234,56 kr"; that amount has to come back as 1234.56.
constexpr std::string_view amountRules =
    "Svara uteslutande med ett enda JSON-objekt i exakt den här strukturen. Använd null för värden som saknas. "
    "Alla belopp som tal med punkt som decimaltecken (t.ex. 1234.56), utan valutasymbol och utan "
    "tusentalsavgränsare.";

// Fills a default-constructed LanguageContent field by field and returns it by value. A field that
// is not assigned here silently keeps the value it was constructed with, so dropping an assignment
// still compiles and shows up only as text in the wrong language.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // Asks for one object with the keys date, type and details. The keys stay English while the
    // prose around them is Swedish. The nine sample types are spelled exactly like the display
    // names in defaultTagRules below, so renaming a type there means changing it here too. The
    // placeholder token comes last, directly under the heading. The string_view constants are
    // wrapped in std::string because operator+ does not join a string and a view.
    t.mainPrompt =
        std::string(
            "Analysera följande dokumenttext och ta fram information för att namnge filen.\n"
            "\n"
            "1. Datum (date): Ta reda på dokumentets viktigaste datum (t.ex. fakturadatum eller utfärdandedatum) och "
            "ange det så exakt som dokumentet tillåter: \"YYYY-MM-DD\" om dag, månad och år är kända, \"YYYY-MM\" om "
            "bara månad och år är kända, \"YYYY\" om bara året är känt. Om inget datum går att urskilja är date null.\n"
            "\n"
            "2. Dokumenttyp (type): Bestäm dokumentets typ så exakt som möjligt, t.ex. \"Faktura\", "
            "\"Försäkringsbrev\", \"Kontoutdrag\", \"Följesedel\", \"Offert\", \"Manual\", \"Avtal\", "
            "\"Betalningspåminnelse\", \"Uppsägning\".\n"
            "\n"
            "3. Detaljer (details): De viktigaste detaljerna, så att filnamnet genast visar vad dokumentet handlar om – "
            "det viktigaste först. Namnet får vara långt: hellre för många meningsfulla detaljer än för få, men inga "
            "utfyllnadsord. Skilj flera uppgifter åt med kommatecken. Ange till exempel:\n"
            "   - Faktura: företag/leverantör och totalbelopp med valuta\n"
            "   - Försäkringsbrev: försäkringsbolag, typ av försäkring, försäkringsnummer\n"
            "   - Kontoutdrag: bank eller kortföretag, nytt saldo med valuta\n"
            "   - Följesedel: företag/leverantör, order- eller följesedelsnummer\n"
            "   - Offert: företag/leverantör, offertens totalbelopp\n"
            "   - Avtal/Uppsägning/Betalningspåminnelse: avtalspart, avtals- eller kundnummer\n"
            "   - Övriga dokument: de viktigaste detaljerna som går att urskilja (företag, nummer, belopp osv.)\n"
            "Ange bara detaljer som faktiskt finns i dokumentet; utelämna helt enkelt uppgifter som saknas.\n"
            "\n"
            "Svara uteslutande i följande JSON-format, utan ytterligare förklaringar:\n"
            "{\"date\": \"YYYY-MM-DD\" eller \"YYYY-MM\" eller \"YYYY\" eller null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // The notes settle what the totals mean when an invoice has several VAT rates. With 100 net at
    // 10 % and 200 net at 20 %, "vatRates" gets two objects, while netAmount is 300, vatAmount 10
    // + 40 = 50 and grossAmount 350.
    const std::string svInvoice = prompt(
        std::string("Analysera följande faktura och extrahera alla fakturauppgifter.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Anmärkningar:\n"
        "- En faktura kan ha FLERA momssatser (t.ex. 10 % och 20 %). Ta upp varje momssats som förekommer som ett "
        "eget objekt i \"vatRates\". \"netAmount\", \"vatAmount\" och \"grossAmount\" är alltid summorna för alla "
        "momssatser.\n"
        "- \"ibans\": alla IBAN-nummer eller kontonummer som anges i dokumentet (det kan finnas flera).\n"
        "- \"emails\": alla e-postadresser som känns igen i dokumentet.\n"
        "- \"senderVatId\" är fakturautfärdarens momsregistreringsnummer, \"recipientVatId\" mottagarens.\n"
        "- \"reverseCharge\": true endast om omvänd betalningsskyldighet / övergången av skattskyldigheten "
        "uttryckligen nämns.\n"
        "- \"country\": som det anges i dokumentet (landsnamn eller ISO-kod).",
        "Fakturatext:");
    // The sign rule is appended to amountRules, which ends in a full stop, hence the leading
    // space. Debits printed as -250,00 are to be returned as 250.00, since the key already tells
    // the direction. The skeleton takes a Swedish phrase naming the accepted account identifiers,
    // and the notes are left empty.
    const std::string svBankStatement =
        prompt(std::string("Analysera följande kontoutdrag eller kreditkortsutdrag och extrahera nyckeltalen.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" och \"totalCredits\" alltid som positiva tal.",
               extractionSkeletons::bankStatement("IBAN, kontonummer eller kreditkortsnummer"), "", documentTextLabel);
    // Serves two document types, enrollment and schoolEnrollment, so the notes explain how the
    // fields apply to a school certificate as well as to a university one. It asks for no amounts,
    // so it spells out the JSON and null rules itself and adds a date format in place of
    // amountRules.
    const std::string svEnrollment = prompt(
        "Analysera följande registreringsintyg / skolintyg och extrahera uppgifterna om personen och om intyget.\n"
        "\n"
        "Svara uteslutande med ett enda JSON-objekt i exakt den här strukturen. Använd null för värden som saknas. "
        "Datum i formatet \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Anmärkningar:\n"
        "- \"studentId\": för skolintyg elevens nummer eller referensnummer, om ett sådant finns.\n"
        "- \"programType\": t.ex. heltid, deltid, kandidatprogram, skolgång.\n"
        "- \"degree\": t.ex. Bachelor of Science, gymnasieexamen, examen.\n"
        "- \"issuingAuthority\": universitet, högskola eller skola som har utfärdat dokumentet.",
        documentTextLabel);
    // Not attached to any rule in defaultTagRules; it reaches the table only through
    // extractionGeneric. It states the date and the number format in one sentence because the
    // document may hold either.
    const std::string svGeneric = prompt(
        "Analysera följande dokument och extrahera uppgifterna.\n"
        "\n"
        "Svara uteslutande med ett enda JSON-objekt i exakt den här strukturen. Använd null för värden som saknas. "
        "Datum i formatet \"YYYY-MM-DD\", belopp som tal med punkt som decimaltecken.",
        extractionSkeletons::generic, "", documentTextLabel);

    // Builds one rule from the four values that differ between the types; the empty fourth member
    // and the closing false are the same for all of them. The arguments fill TagRule by position,
    // so a change to its member order must be followed here. Keywords and prompt are taken by
    // value and moved on, which leaves the caller's strings intact.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are identical in the Swedish and Turkish tables and are not translated; only names
    // and keywords are. Four types carry an extraction prompt and the rest pass nullopt. "other"
    // has no keywords, so no word in a document can point to it.
    t.defaultTagRules = {
        type("invoice", "Faktura", {"faktura", "fakturor"}, svInvoice),
        type("deliveryNote", "Följesedel", {"följesedel", "packsedel", "leveransbesked"}, std::nullopt),
        type("bankStatement", "Kontoutdrag", {"kontoutdrag", "kontobesked", "kortutdrag"}, svBankStatement),
        type("insurancePolicy", "Försäkringsbrev", {"försäkringsbrev", "försäkring"}, std::nullopt),
        type("quote", "Offert", {"offert", "anbud", "kostnadsförslag"}, std::nullopt),
        type("contract", "Avtal", {"avtal", "kontrakt"}, std::nullopt),
        type("reminder", "Betalningspåminnelse", {"betalningspåminnelse", "inkassokrav", "kravbrev"}, std::nullopt),
        type("termination", "Uppsägning", {"uppsägning", "hävning", "annullering"}, std::nullopt),
        type("manual", "Manual", {"manual", "bruksanvisning", "instruktioner"}, std::nullopt),
        type("enrollment", "Registreringsintyg", {"registreringsintyg", "studieintyg", "inskrivning"}, svEnrollment),
        type("schoolEnrollment", "Skolintyg om närvaro", {"skolintyg", "närvarointyg"}, svEnrollment),
        type("other", "Övriga dokument", {}, std::nullopt),
    };
    // The same strings that the rules above received as copies. Editing one of the sv constants
    // therefore changes the rule and the table field together, whereas assigning a different text
    // here would let the two drift apart.
    t.extractionInvoice = svInvoice;
    t.extractionBankStatement = svBankStatement;
    t.extractionEnrollment = svEnrollment;
    t.extractionGeneric = svGeneric;

    t.analysisSystemMessage =
        "Du är en assistent för dokumentanalys. Svara uteslutande med ett enda JSON-objekt, utan ytterligare "
        "förklaringar.";
    t.draftRewriteSystem =
        "Du skriver om ett markerat avsnitt i ett dokument. Svara bara med det nya avsnittet - ingen förklaring, "
        "ingen rubrik, inga citattecken, och upprepa inte den omgivande texten.";
    // Worded as a follow-up to an answer that held more than the replacement: it refers to "your
    // last answer" and so makes sense only after a first attempt. It repeats the ban on
    // surrounding text and fixes where the answer starts and stops.
    t.draftRewriteStrictSuffix =
        "VIKTIGT: ditt senaste svar innehöll mer än ersättningen. Svara NU ENBART med ersättningen för det "
        "markerade avsnittet. Upprepa inte ett enda ord av texten före eller efter. Skriv ingen inledning. Börja "
        "direkt med ersättningens första ord och sluta efter dess sista.";
    // The names in double braces are markers for inserted values and are spelled the same in the
    // Turkish table. Translate the captions around them, but leave the markers as they are.
    t.draftRewriteUser =
        "Avsnitt: {{HEADING}}\n"
        "\n"
        "Viktiga fakta:\n"
        "{{FACTS}}\n"
        "\n"
        "Text före:\n"
        "{{BEFORE}}\n"
        "\n"
        "Markerat avsnitt:\n"
        "{{SELECTION}}\n"
        "\n"
        "Text efter:\n"
        "{{AFTER}}\n"
        "\n"
        "Instruktion: {{INSTRUCTION}}";
    // Fields the excerpts do not clearly answer are to be left out of the object, not returned as
    // null as in the extraction prompts. A missing key is thus a normal result.
    t.draftFactsSystem =
        "Du läser ut värden för namngivna fält ur utdrag från dokument. Svara ENDAST med ett enda JSON-objekt: "
        "fältnamnet som nyckel, värdet som sträng. Utelämna varje fält som utdragen inte tydligt besvarar. Hitta "
        "inte på något.";
    t.draftFactsUser =
        "Fält:\n"
        "{{FIELDS}}\n"
        "\n"
        "Utdrag ur dokumenten:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Du är en assistent för att namnge filer. Svara uteslutande med ett enda JSON-objekt, utan ytterligare "
        "förklaringar.";
    // The reply is an object with the single key "filename". The name is asked for without an
    // extension, and the samples show the underscore form.
    t.imageNamingInstruction =
        "Skapa ett passande, kort och koncist filnamn för den här bilden (2 till 5 ord, sammanfogade med "
        "understreck, INGEN filändelse), t.ex. \"Kvitto_Mataffär\" eller \"Semesterfoto_Strand\". Svara "
        "uteslutande i JSON-format: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Du är en noggrann assistent för att extrahera strukturerade data ur affärsdokument. Svara uteslutande med "
        "ett enda JSON-objekt, utan ytterligare förklaringar.";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // Ranks decoded codes above the OCR text, because a decoded code is exact while OCR may
    // misread a digit of an IBAN. The field order of the payment code is spelled out since its
    // content carries no captions.
    t.barcodeSectionIntro =
        "Dokumentet innehåller dessutom följande maskinellt avkodade streckkoder/QR-koder. Innehållet är exakt och "
        "mer tillförlitligt än OCR-texten – föredra det närhelst det innehåller relevanta uppgifter (en "
        "EPC/Giro-QR-kod innehåller till exempel BIC, mottagare, IBAN och belopp i den ordningen):";
    t.barcodePageLabel = "sida";

    // The sentence quoted for the case without an answer must stay identical, character for
    // character, to chatNoInfoAnswer below. The bracketed numbers, such as [1], refer to the
    // numbered excerpts.
    t.chatSystemMessage =
        "Du är en hjälpsam assistent som besvarar frågor om användarens personliga kunskapsbas. Svara ENDAST med "
        "fakta som ordagrant står i de numrerade utdragen nedan – hitta aldrig på siffror, namn eller fakta. Om "
        "utdragen inte innehåller svaret, svara exakt: ”Kunskapsbasen innehåller ingen information om detta.” "
        "Hänvisa till de utdrag du har använt med deras nummer, t.ex. [1]. Svara på samma språk som frågan ställs "
        "på.";
    t.chatContextIntro = "Utdrag ur kunskapsbasen:";
    t.chatHistoryIntro = "Samtalet hittills:";
    t.chatQuestionIntro = "Fråga:";
    t.chatAnswerInstruction = "Besvara frågan direkt – upprepa varken utdragen eller den här prompten.";
    t.chatImageDescribeSystemMessage =
        "Du beskriver foton noggrant för en efterföljande dokumentsökning. Fokusera på det som är objektivt "
        "synligt: föremål, deras skick, synliga skador eller fel, och läs av text, siffror eller felkoder exakt som "
        "de visas. Inga spekulationer utöver det synliga.";
    t.chatImageDescribeInstruction =
        "Beskriv det här fotot noggrant. Läs av synlig text, siffror eller felkoder exakt.";
    t.chatImageContextIntro = "Beskrivning av det bifogade fotot:";
    t.chatImageRecognizedTextLabel = "Text som känts igen i fotot (ordagrant, läst lokalt):";
    // %@ is the slot for the document's name and has to survive a rewording. The typographic
    // quotes around it need no escaping in the literal.
    t.chatAttachmentIntro = "Innehåll i det bifogade dokumentet ”%@”:";
    // Lifts the refusal rule of chatSystemMessage for attachments: an answer found in the
    // attachment counts even when the excerpts are silent. For a photo, figures come from the
    // recognized text, because a description may paraphrase or misstate them.
    t.chatAttachmentSystemNote =
        "Ett foto eller dokument är bifogat till det här meddelandet; innehållet finns nedan. Besvara frågor om "
        "bilagan direkt utifrån det innehållet. Utdragen ur kunskapsbasen är bara extra sammanhang, och svaret om "
        "att information saknas får inte användas när bilagan besvarar frågan. Finns det till ett foto både en "
        "beskrivning och igenkänd text, ta siffror, datum och id-nummer från den igenkända texten – den är läst "
        "ordagrant, beskrivningen är bara prosa. Återge en tabell som tabell och utelämna ingen rad. Stämmer en "
        "angiven summa inte med sina delar, säg vilken rad det gäller i stället för att i tysthet rätta den.";
    // %1$d occurs twice and names the same first argument both times, so with 3 the text asks for
    // 3 drafts and for an array of exactly 3 strings. A plain %d in each place would call for two
    // arguments.
    t.chatSupportSystemMessage =
        "Du skriver utkast till svar för kundtjänst. Du får ett inkommande kundmeddelande och numrerade utdrag ur "
        "företagets kunskapsbas. Skriv %1$d alternativa svarsutkast som en supportmedarbetare skulle kunna skicka, "
        "med olika angreppssätt (till exempel en direkt lösning kontra en förtydligande motfråga). Grunda varje "
        "faktapåstående på utdragen och hitta aldrig på fakta som de inte täcker. Skriv på kundens språk, klart att "
        "skicka, utan platshållare. Svara uteslutande som JSON i det här formatet, utan ytterligare förklaring: ett "
        "objekt med den enda nyckeln \"suggestions\", vars värde är en array med exakt %1$d strängar, en per "
        "utkast; varje sträng är den fullständiga, sändklara texten i det utkastet, aldrig en etikett eller "
        "platshållare.";
    // %@ stands at the very end so that the earlier drafts, however long, follow the instruction
    // that refers to them.
    t.chatSupportAnotherDraft =
        "Skriv exakt ett svarsutkast till. Det måste tydligt skilja sig i angreppssätt och formulering från de "
        "utkast som redan har skrivits – en annan vinkel, ingen omformulering. Utkast som redan har skrivits:\n"
        "%@";
    t.chatSupportMessageIntro = "Inkommande kundmeddelande:";
    t.chatBusinessContextIntro = "Verifierade uppgifter från det anslutna affärssystemet – dessa värden gäller:";
    // Repeats the sentence quoted in chatSystemMessage; change both together.
    t.chatNoInfoAnswer = "Kunskapsbasen innehåller ingen information om detta.";
    t.chatNoSourceListInstruction =
        "Lägg aldrig till en källförteckning i slutet av ditt svar – appen visar källorna själv.";
    // One of four templates, brief or detailed, each with and without references. The pairs share
    // their first sentence and differ in the closing one about sources.
    t.chatTemplateBriefWithSources =
        "Svara så kortfattat som möjligt – högst två till tre meningar. Hänvisa i texten till de utdrag du har "
        "använt med deras nummer, t.ex. [1].";
    t.chatTemplateBriefNoSources =
        "Svara så kortfattat som möjligt – högst två till tre meningar. Ta inte med källhänvisningar i texten.";
    t.chatTemplateDetailedWithSources =
        "Svara utförligt och välstrukturerat: först en kort sammanfattning, sedan de relevanta detaljerna ur "
        "utdragen. Hänvisa i texten till de utdrag du har använt med deras nummer, t.ex. [1].";
    t.chatTemplateDetailedNoSources =
        "Svara utförligt och välstrukturerat: först en kort sammanfattning, sedan de relevanta detaljerna ur "
        "utdragen. Ta inte med källhänvisningar i texten.";
    // Turns a follow-up into a question that can be searched without the conversation. After talk
    // of an invoice's net amount, "och brutto?" has to become a full question naming that invoice.
    // A question that already stands alone is to come back unchanged.
    t.chatRewriteSystemMessage =
        "Skriv om användarens följdfråga till en enda fullständig sökfråga som går att förstå på egen hand. Använd "
        "samtalet för att reda ut vad som syftas på (t.ex. ”och brutto?” eller ”har hon glasögon?”). Svara ENDAST "
        "med den omskrivna frågan, på frågans språk. Om frågan redan går att förstå på egen hand, upprepa den "
        "oförändrad.";
    // Takes precedence over both guessing and the no-information answer, but only when the
    // excerpts themselves offer several candidates.
    t.chatClarifyInstruction =
        "Om frågan är tvetydig och utdragen innehåller flera möjliga svar – till exempel flera modeller, versioner "
        "eller personer – ställ EN kort förtydligande fråga i stället för att gissa eller använda svaret om att "
        "information saknas.";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografi"};
    // Ends with a colon and a blank line, and the explanation starts with a blank line, so the
    // JSON form fits between the two without further separators.
    content.photo.header =
        "Beskriv det här fotot som strukturerade data. Svara med exakt ett JSON-objekt i den här formen:\n\n";
    // Explains the keys of the photo object in Swedish, while the key names themselves stay
    // English. Legible text that is absent is to be an empty string. Names of people are ruled out
    // even where one could be inferred.
    content.photo.explanation =
        "\n\n\"scene\": vad fotot visar, i en mening. \"setting\": inomhus eller utomhus och vilken sorts plats. "
        "\"people\": hur många personer som syns och vad du kan se av dem – kläder, ungefärlig åldersgrupp, vad de "
        "gör; aldrig ett namn. \"objects\" och \"animals\": de viktigaste sakerna på bilden. \"textInImage\": "
        "läsbar text på bilden, eller en tom sträng. \"colors\": de dominerande färgerna. \"lighting\": dagsljus, "
        "natt, blixt, motljus och så vidare. \"mood\": helhetsintrycket. \"keywords\": fem till tio nyckelord för "
        "sökning. Utelämna inget som du kan se; hitta inte på något som du inte kan se.";
    return content;
}

}  // namespace

// Builds the content on the first call and hands out the same pointer from then on. Initialization
// of a local static is thread-safe, and if build() throws, the next call tries again. The object
// is owned here and lives until the program ends, so callers must not delete it.
const LanguageContent* languageContent::sv() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
