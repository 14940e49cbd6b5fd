// The Italian content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Shared by the invoice and bank statement prompts. It ends at the full stop with no trailing
// space, so text appended after it must bring its own separator. Being a string_view, it has to be
// wrapped in std::string before it can be joined with +.
constexpr std::string_view amountRules =
    "Rispondi esclusivamente con un unico oggetto JSON esattamente con questa struttura. Usa null per i valori "
    "mancanti. Tutti gli importi come numeri con il punto come separatore decimale (ad es. 1234.56), senza simbolo "
    "di valuta e senza separatore delle migliaia.";

// Fills a fresh LanguageContent through the reference t, so each assignment lands directly in the
// object that is returned. The order matters in one place: the extraction prompts are assigned
// before the tag rules, because the rules copy them. A field that is not assigned here keeps the
// value it got when content was constructed.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The placeholder token is appended last, so the document text follows the label "Testo del
    // documento:". The keys date, type and details stay in English because they are the JSON keys
    // of the requested answer. Partial dates keep only what is known: a document that says just
    // March 2024 gives "2024-03", and one without a date gives null rather than a guess. The nine
    // example types are spelled like the rule names further down, so change both together.
    t.mainPrompt =
        std::string(
            "Analizza il testo del documento riportato di seguito e fornisci le informazioni per assegnare un nome al "
            "file.\n"
            "\n"
            "1. Data (date): Individua la data più importante del documento (ad es. la data della fattura o di emissione) "
            "e indicala con la precisione che il documento consente: \"YYYY-MM-DD\" se sono noti giorno, mese e anno, "
            "\"YYYY-MM\" se sono noti solo mese e anno, \"YYYY\" se è noto solo l'anno. Se non è riconoscibile alcuna "
            "data, date è null.\n"
            "\n"
            "2. Tipo di documento (type): Determina il tipo di documento nel modo più preciso possibile, ad es. "
            "\"Fattura\", \"Polizza assicurativa\", \"Estratto conto\", \"Bolla di consegna\", \"Preventivo\", "
            "\"Manuale\", \"Contratto\", \"Sollecito di pagamento\", \"Disdetta\".\n"
            "\n"
            "3. Dettagli (details): I dettagli più importanti, in modo che il nome del file mostri a colpo d'occhio di che "
            "cosa tratta il documento – prima i più importanti. Il nome può essere lungo: meglio troppi dettagli "
            "significativi che troppo pochi, ma senza parole di riempimento. Separa più elementi con virgole. Indica ad "
            "esempio:\n"
            "   - Fattura: azienda/fornitore e importo totale con la valuta\n"
            "   - Polizza assicurativa: compagnia assicurativa, tipo di assicurazione, numero di polizza\n"
            "   - Estratto conto: banca o società emittente della carta, nuovo saldo con la valuta\n"
            "   - Bolla di consegna: azienda/fornitore, numero d'ordine o della bolla di consegna\n"
            "   - Preventivo: azienda/fornitore, importo totale del preventivo\n"
            "   - Contratto/Disdetta/Sollecito di pagamento: controparte contrattuale, numero di contratto o di cliente\n"
            "   - Altri documenti: i dettagli riconoscibili più importanti (azienda, numero, importo ecc.)\n"
            "Indica solo i dettagli effettivamente presenti nel documento; ometti semplicemente quelli mancanti.\n"
            "\n"
            "Rispondi esclusivamente nel seguente formato JSON, senza ulteriori spiegazioni:\n"
            "{\"date\": \"YYYY-MM-DD\" o \"YYYY-MM\" o \"YYYY\" o null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Testo del documento:\n") +
        std::string(documentTextPlaceholderToken);

    // The notes separate the per-rate entries from the totals. With 100.00 net at 10% and 200.00
    // net at 20%, "vatRates" gets two objects, while "netAmount" is 300.00, "vatAmount" is 10.00 +
    // 40.00 = 50.00 and "grossAmount" is 350.00. The quoted names are JSON keys and must not be
    // translated.
    t.extractionInvoice = prompt(
        std::string("Analizza la fattura riportata di seguito ed estrai tutti i dati della fattura.\n\n") +
            std::string(amountRules),
        extractionSkeletons::invoice,
        "Note:\n"
        "- Una fattura può avere PIÙ aliquote IVA (ad es. del 10 e del 20%). Riporta ogni aliquota presente come "
        "oggetto a sé in \"vatRates\". \"netAmount\", \"vatAmount\" e \"grossAmount\" sono sempre i totali su tutte "
        "le aliquote.\n"
        "- \"ibans\": tutti gli IBAN o numeri di conto indicati nel documento (possono essere più di uno).\n"
        "- \"emails\": tutti gli indirizzi e-mail riconosciuti nel documento.\n"
        "- \"senderVatId\" è la partita IVA dell'emittente della fattura, \"recipientVatId\" quella del "
        "destinatario.\n"
        "- \"reverseCharge\": true solo se l'inversione contabile (reverse charge) è espressamente menzionata.\n"
        "- \"country\": come indicato nel documento (nome del paese o codice ISO).",
        "Testo della fattura:");
    // The appended sentence starts with a space because amountRules ends directly at its full
    // stop. It makes the direction of a movement depend on the key and not on the sign: debits of
    // 250.00 are requested as 250.00, not -250.00. The skeleton is a function here, since it takes
    // the wording for the account number in the prompt's own language. The notes argument is
    // empty.
    t.extractionBankStatement = prompt(
        std::string("Analizza l'estratto conto o l'estratto della carta di credito riportato di seguito ed estrai i "
                    "dati principali.\n\n") +
            std::string(amountRules) + " \"totalDebits\" e \"totalCredits\" sempre come numeri positivi.",
        extractionSkeletons::bankStatement("IBAN, numero di conto o numero della carta di credito"), "",
        "Testo del documento:");
    // Writes out its own answer rules instead of using amountRules, because it needs a date format
    // and has no amounts. Two tag rules below share this text, so its wording has to suit both a
    // university enrolment and a school attendance certificate.
    t.extractionEnrollment = prompt(
        "Analizza il certificato di iscrizione / attestato di frequenza scolastica riportato di seguito ed estrai i "
        "dati della persona e quelli dell'attestazione.\n"
        "\n"
        "Rispondi esclusivamente con un unico oggetto JSON esattamente con questa struttura. Usa null per i valori "
        "mancanti. Date nel formato \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Note:\n"
        "- \"studentId\": per gli attestati scolastici, il numero di matricola o di riferimento, se presente.\n"
        "- \"programType\": ad es. tempo pieno, tempo parziale, corso di laurea triennale, frequenza scolastica.\n"
        "- \"degree\": ad es. Bachelor of Science, diploma di maturità, titolo di studio.\n"
        "- \"issuingAuthority\": università, istituto di istruzione superiore o scuola che ha rilasciato il "
        "documento.",
        "Testo del documento:");
    // Needs both a date and an amount rule, so it states a short form of each itself. A change to
    // amountRules does not reach this prompt. No tag rule below refers to it; rules without a
    // prompt of their own carry nullopt instead.
    t.extractionGeneric = prompt(
        "Analizza il documento riportato di seguito ed estrai i dati.\n"
        "\n"
        "Rispondi esclusivamente con un unico oggetto JSON esattamente con questa struttura. Usa null per i valori "
        "mancanti. Date nel formato \"YYYY-MM-DD\", importi come numeri con il punto come separatore decimale.",
        extractionSkeletons::generic, "", "Testo del documento:");

    // Keeps the rule table down to the four values that differ from rule to rule. The keywords and
    // the prompt are taken by value and then moved, so passing t.extractionInvoice copies it: the
    // field keeps its text and the rule owns a separate copy. Changing the field after the table
    // is built would not change the rule.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are positional, so they must follow the order TagRule expects. The empty
        // braces and the false are the same for every rule in this table.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // "DDT" (documento di trasporto) is how Italian delivery notes name themselves; matching
    // ignores case, so it stays in capitals as it is written.
    t.defaultTagRules = {
        type("invoice", "Fattura", {"fattura", "ricevuta"}, t.extractionInvoice),
        type("deliveryNote", "Bolla di consegna", {"bolla di consegna", "documento di trasporto", "DDT"}, std::nullopt),
        type("bankStatement", "Estratto conto", {"estratto conto", "estratto della carta"}, t.extractionBankStatement),
        type("insurancePolicy", "Polizza assicurativa", {"polizza", "assicurazione"}, std::nullopt),
        type("quote", "Preventivo", {"preventivo", "offerta", "stima dei costi"}, std::nullopt),
        type("contract", "Contratto", {"contratto", "accordo"}, std::nullopt),
        type("reminder", "Sollecito di pagamento", {"sollecito", "messa in mora", "avviso di pagamento"}, std::nullopt),
        type("termination", "Disdetta", {"disdetta", "recesso"}, std::nullopt),
        type("manual", "Manuale", {"manuale", "istruzioni", "guida"}, std::nullopt),
        type("enrollment", "Certificato di iscrizione", {"certificato di iscrizione", "immatricolazione", "iscrizione"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Attestato di frequenza scolastica",
             {"frequenza scolastica", "certificato di frequenza"}, t.extractionEnrollment),
        type("other", "Altri documenti", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Sei un assistente per l'analisi dei documenti. Rispondi esclusivamente con un unico oggetto JSON, senza "
        "ulteriori spiegazioni.";
    t.draftRewriteSystem =
        "Riscrivi un passaggio evidenziato di un documento. Rispondi solo con il nuovo passaggio - niente "
        "spiegazioni, niente titolo, niente virgolette, e non ripetere il testo circostante.";
    // This text tells the model that its previous answer contained too much, so it only makes
    // sense on a repeated attempt. It limits the output from both ends, from the first word of the
    // replacement to the last, because surrounding text can be repeated on either side.
    t.draftRewriteStrictSuffix =
        "IMPORTANTE: la tua ultima risposta conteneva più del testo sostitutivo. Rispondi ORA SOLTANTO con il testo "
        "che sostituisce il passaggio evidenziato. Non ripetere nemmeno una parola del testo che lo precede o lo "
        "segue. Non scrivere alcuna introduzione. Inizia direttamente con la prima parola del testo sostitutivo e "
        "fermati dopo l'ultima.";
    // The names in double braces are placeholders and must stay exactly as spelled, untranslated,
    // while the labels around them are free to change. The passage stands between the text before
    // and after it, so the model sees it in reading order, and the instruction comes last.
    t.draftRewriteUser =
        "Sezione: {{HEADING}}\n"
        "\n"
        "Dati essenziali:\n"
        "{{FACTS}}\n"
        "\n"
        "Testo precedente:\n"
        "{{BEFORE}}\n"
        "\n"
        "Passaggio evidenziato:\n"
        "{{SELECTION}}\n"
        "\n"
        "Testo successivo:\n"
        "{{AFTER}}\n"
        "\n"
        "Istruzione: {{INSTRUCTION}}";
    // The field name itself is the JSON key, so the answer can be matched to the requested fields.
    // An unclear field is to be left out entirely, which means a reader of the answer must expect
    // missing keys.
    t.draftFactsSystem =
        "Estrai i valori di campi con nome da estratti di documenti. Rispondi SOLO con un unico oggetto JSON: il nome "
        "del campo come chiave, il valore come stringa. Tralascia ogni campo a cui gli estratti non rispondono con "
        "chiarezza. Non inventare nulla.";
    t.draftFactsUser =
        "Campi:\n"
        "{{FIELDS}}\n"
        "\n"
        "Estratti dai documenti:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Sei un assistente per la denominazione dei file. Rispondi esclusivamente con un unico oggetto JSON, senza "
        "ulteriori spiegazioni.";
    // The answer is requested under the single key "filename", which stays in English. The
    // extension is excluded explicitly, so the name comes back as "Foto_Vacanze_Spiaggia" and not
    // with something like ".jpg" attached.
    t.imageNamingInstruction =
        "Crea un nome file adatto, breve e conciso per questa immagine (da 2 a 5 parole unite da trattini bassi, "
        "SENZA estensione), ad es. \"Scontrino_Supermercato\" o \"Foto_Vacanze_Spiaggia\". Rispondi esclusivamente "
        "in formato JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Sei un assistente preciso per l'estrazione di dati strutturati da documenti aziendali. Rispondi "
        "esclusivamente con un unico oggetto JSON, senza ulteriori spiegazioni.";
    t.documentTextFallbackLabel = "Testo del documento:";
    // Ranks the decoded codes above OCR text, so that a misread digit in an IBAN does not win over
    // the exact value. The order of the payment fields is spelled out because such a code holds
    // bare values without labels. The closing colon leads into the list of codes.
    t.barcodeSectionIntro =
        "Il documento contiene inoltre i seguenti codici a barre/codici QR decodificati automaticamente. Questo "
        "contenuto è esatto e più affidabile del testo OCR – preferiscilo ogni volta che contiene dati rilevanti (un "
        "codice QR EPC/Giro, per esempio, contiene BIC, beneficiario, IBAN e importo in quest'ordine):";
    t.barcodePageLabel = "pagina";

    // The quoted refusal sentence is the same text as chatNoInfoAnswer below, character for
    // character including the full stop. Change both together, otherwise the model is told to give
    // a different sentence from the one stored there.
    t.chatSystemMessage =
        "Sei un assistente disponibile che risponde a domande sulla base di conoscenza personale dell'utente. "
        "Rispondi SOLO con fatti che compaiono letteralmente negli estratti numerati qui sotto – non inventare mai "
        "numeri, nomi o fatti. Se gli estratti non contengono la risposta, rispondi esattamente: \"La base di "
        "conoscenza non contiene informazioni in merito.\" Cita gli estratti utilizzati con i loro numeri, ad es. "
        "[1]. Rispondi nella stessa lingua in cui è posta la domanda.";
    t.chatContextIntro = "Estratti dalla base di conoscenza:";
    t.chatHistoryIntro = "Conversazione finora:";
    t.chatQuestionIntro = "Domanda:";
    t.chatAnswerInstruction = "Rispondi direttamente alla domanda – non ripetere gli estratti né queste istruzioni.";
    t.chatImageDescribeSystemMessage =
        "Descrivi le foto con precisione per una successiva ricerca nei documenti. Concentrati su ciò che è "
        "oggettivamente visibile: oggetti, il loro stato, danni o difetti visibili, e leggi testi, numeri o codici "
        "di errore esattamente come vengono mostrati. Nessuna supposizione oltre ciò che è visibile.";
    t.chatImageDescribeInstruction =
        "Descrivi questa foto con precisione. Leggi esattamente testi, numeri o codici di errore visibili.";
    t.chatImageContextIntro = "Descrizione della foto allegata:";
    t.chatImageRecognizedTextLabel = "Testo riconosciuto nella foto (letterale, letto sul dispositivo):";
    // The %@ is a format placeholder inside the quotation marks and must survive any rewording.
    t.chatAttachmentIntro = "Contenuto del documento allegato \"%@\":";
    t.chatAttachmentSystemNote =
        "A questo messaggio è allegata una foto o un documento; il suo contenuto è riportato qui sotto. Rispondi alle "
        "domande sull'allegato direttamente in base a quel contenuto. Gli estratti della base di conoscenza sono solo "
        "un contesto aggiuntivo, e la risposta di assenza di informazioni non va usata quando l'allegato risponde "
        "alla domanda. Se una foto è accompagnata sia da una descrizione sia da testo riconosciuto, prendi numeri, "
        "date e codici identificativi dal testo riconosciuto – è letto parola per parola, mentre la descrizione è "
        "solo prosa. Riproduci una tabella come tabella e non tralasciare nessuna riga. Se un totale indicato non "
        "corrisponde alle sue parti, indica di quale riga si tratta invece di correggerlo in silenzio.";
    // %1$d is a positional placeholder, so one argument fills both places: a count of 3 asks for 3
    // drafts and for an array of exactly 3 strings. Both must keep the index 1. The answer format
    // is described in words, with the English key "suggestions" as the only fixed name.
    t.chatSupportSystemMessage =
        "Scrivi bozze di risposta per l'assistenza clienti. Ricevi un messaggio in arrivo da un cliente ed estratti "
        "numerati della base di conoscenza dell'azienda. Scrivi %1$d bozze di risposta alternative che un operatore "
        "dell'assistenza potrebbe inviare, con approcci diversi (ad esempio una soluzione diretta oppure una domanda "
        "di chiarimento). Basa ogni affermazione sugli estratti e non inventare mai fatti che essi non coprono. "
        "Scrivi nella lingua del cliente, in forma pronta per l'invio, senza segnaposto. Rispondi esclusivamente in "
        "JSON in questo formato, senza ulteriori spiegazioni: un oggetto con l'unica chiave \"suggestions\", il cui "
        "valore è un array di esattamente %1$d stringhe, una per bozza; ogni stringa è il testo completo e pronto per "
        "l'invio di quella bozza, mai un'etichetta o un segnaposto.";
    // The drafts written so far replace the %@ on the last line, so that the model can see what
    // the new one has to differ from.
    t.chatSupportAnotherDraft =
        "Scrivi esattamente un'altra bozza di risposta. Deve distinguersi chiaramente per approccio e formulazione "
        "dalle bozze già scritte – un'altra prospettiva, non una riformulazione. Bozze già scritte:\n"
        "%@";
    t.chatSupportMessageIntro = "Messaggio del cliente in arrivo:";
    t.chatBusinessContextIntro = "Dati verificati dal sistema gestionale collegato – questi valori fanno fede:";
    t.chatNoInfoAnswer = "La base di conoscenza non contiene informazioni in merito.";
    // This concerns only a list at the end of the answer. Whether numbers such as [1] appear
    // within the text is decided by the four templates that follow.
    t.chatNoSourceListInstruction =
        "Non aggiungere mai un elenco di fonti alla fine della risposta – l'app mostra le fonti da sé.";
    // The four templates combine two choices, brief or detailed and with or without sources. Both
    // texts of a length open with the same wording, so an edit to the length rule belongs in both.
    // The variants without sources must forbid references explicitly, because chatSystemMessage
    // asks for citations.
    t.chatTemplateBriefWithSources =
        "Rispondi nel modo più breve possibile – al massimo due o tre frasi. Cita nel testo gli estratti utilizzati "
        "con i loro numeri, ad es. [1].";
    t.chatTemplateBriefNoSources =
        "Rispondi nel modo più breve possibile – al massimo due o tre frasi. Non inserire riferimenti alle fonti nel "
        "testo.";
    t.chatTemplateDetailedWithSources =
        "Rispondi in modo dettagliato e ben strutturato: prima un breve riepilogo, poi i dettagli rilevanti tratti "
        "dagli estratti. Cita nel testo gli estratti utilizzati con i loro numeri, ad es. [1].";
    t.chatTemplateDetailedNoSources =
        "Rispondi in modo dettagliato e ben strutturato: prima un breve riepilogo, poi i dettagli rilevanti tratti "
        "dagli estratti. Non inserire riferimenti alle fonti nel testo.";
    // Turns a follow-up into a question that can be searched without the conversation. After a
    // question about the net price of an offer, "e al lordo?" should become a full question about
    // its gross price. A question that already stands alone comes back unchanged, so the step can
    // be applied to either kind.
    t.chatRewriteSystemMessage =
        "Riformula la domanda successiva dell'utente come un'unica domanda di ricerca completa e comprensibile da "
        "sola. Usa la conversazione per risolvere i riferimenti (ad es. \"e al lordo?\" o \"porta gli occhiali?\"). "
        "Rispondi SOLO con la domanda riformulata, nella lingua della domanda. Se la domanda è già comprensibile da "
        "sola, ripetila invariata.";
    // Gives ambiguity its own outcome: several possible answers lead to one short question back,
    // neither a guess nor the no-information sentence, which is meant for excerpts that hold no
    // answer.
    t.chatClarifyInstruction =
        "Se la domanda è ambigua e gli estratti contengono più risposte possibili – ad esempio più modelli, versioni "
        "o persone –, poni UNA breve domanda di chiarimento invece di tirare a indovinare o di usare la risposta di "
        "assenza di informazioni.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografia"};
    // Ends in a colon and a blank line, and the explanation below begins with a blank line, so the
    // JSON form it announces belongs between the two. The form itself is not set here.
    content.photo.header =
        "Descrivi questa foto come dati strutturati. Rispondi con esattamente un oggetto JSON in questa forma:\n\n";
    // The quoted names are the JSON keys and stay in English; only their descriptions are
    // translated. An image without readable text is to give an empty string for "textInImage", not
    // a missing key.
    content.photo.explanation =
        "\n\n\"scene\": ciò che mostra la foto, in una frase. \"setting\": interno o esterno e il tipo di luogo. "
        "\"people\": quante persone sono visibili e che cosa si vede di loro – abbigliamento, fascia d'età "
        "approssimativa, che cosa stanno facendo; mai un nome. \"objects\" e \"animals\": gli elementi principali "
        "dell'immagine. \"textInImage\": il testo leggibile nell'immagine, oppure una stringa vuota. \"colors\": i "
        "colori dominanti. \"lighting\": luce diurna, notte, flash, controluce e così via. \"mood\": l'impressione "
        "generale. \"keywords\": da cinque a dieci parole chiave per la ricerca. Non tralasciare nulla di ciò che "
        "puoi vedere; non inventare nulla di ciò che non puoi vedere.";
    return content;
}

}  // namespace

// The content is built on the first call and kept until the program ends. Initialization of a
// local static is thread-safe, so concurrent first calls still run build() once. The pointer is
// never null, is the same on each call and is not the caller's to delete.
const LanguageContent* languageContent::it() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
