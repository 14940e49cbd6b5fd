// The German content: the prompt table with all 49 fields in German, its document types
// (keywords with English words and both spellings of umlauts) and extraction prompts, and
// the photo type's words.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Shared by the invoice and bank statement prompts, so both ask for the same number format. The
// text ends at its full stop with no space or line break, so whatever is appended has to bring its
// own separator, as the bank statement sentence does with its leading space. Being a string_view,
// it needs the explicit std::string conversion before + can join it to other text.
constexpr std::string_view amountRules =
    "Antworte ausschließlich mit einem einzigen JSON-Objekt in genau dieser Struktur. Verwende null für fehlende "
    "Werte. Alle Beträge als Zahlen mit einem Punkt als Dezimaltrennzeichen (z. B. 1234.56), ohne Währungszeichen und "
    "ohne Tausendertrennzeichen.";

// Order matters in one place: the extraction prompts have to be assigned before defaultTagRules,
// because the rules copy their text out of the table. If the list were built first, its rules
// would carry whatever those fields hold by default instead of the German prompts. The other field
// assignments don't read each other and can change places.
LanguageContent build() {
    LanguageContent content;
    // An alias into content, so each assignment through t lands in the object that is returned.
    // The photo words lie outside the table and are written through content itself.
    LocalizedDefaultsTable& t = content.table;

    // The placeholder token is appended last, so the document text follows the instructions. The
    // nine sample types are spelled exactly like the rule names in defaultTagRules below; rename a
    // type in both places. The keys date, type and details stay English inside the German text.
    // Precision follows the document: a letter showing only March 2024 should give "2024-03", one
    // showing only the year "2024", and one without a date null.
    t.mainPrompt =
        std::string(
            "Analysiere den folgenden Dokumenttext und liefere Informationen für die Benennung der Datei.\n"
            "\n"
            "1. Datum (date): Ermittle das wichtigste Datum des Dokuments (z. B. Rechnungs- oder Ausstellungsdatum) und "
            "gib es so genau an, wie es das Dokument erlaubt: \"YYYY-MM-DD\", wenn Tag, Monat und Jahr bekannt sind, "
            "\"YYYY-MM\", wenn nur Monat und Jahr bekannt sind, \"YYYY\", wenn nur das Jahr bekannt ist. Ist kein Datum "
            "erkennbar, ist date null.\n"
            "\n"
            "2. Dokumenttyp (type): Bestimme den Typ des Dokuments so genau wie möglich, z. B. \"Rechnung\", "
            "\"Versicherungspolizze\", \"Kontoauszug\", \"Lieferschein\", \"Angebot\", \"Handbuch\", \"Vertrag\", "
            "\"Mahnung\", \"Kündigung\".\n"
            "\n"
            "3. Details (details): Die wichtigsten Details, damit der Dateiname auf einen Blick zeigt, worum es im "
            "Dokument geht – das Wichtigste zuerst. Der Name darf lang sein: lieber zu viele aussagekräftige Details als "
            "zu wenige, aber keine Füllwörter. Mehrere Angaben durch Kommas trennen. Nenne zum Beispiel:\n"
            "   - Rechnung: Firma/Anbieter und Gesamtbetrag mit Währung\n"
            "   - Versicherungspolizze: Versicherer, Art der Versicherung, Polizzennummer\n"
            "   - Kontoauszug: Bank oder Kartenunternehmen, neuer Saldo mit Währung\n"
            "   - Lieferschein: Firma/Lieferant, Bestell- oder Lieferscheinnummer\n"
            "   - Angebot: Firma/Anbieter, Angebotssumme\n"
            "   - Vertrag/Kündigung/Mahnung: Vertragspartner, Vertrags- oder Kundennummer\n"
            "   - Sonstige Dokumente: die wichtigsten erkennbaren Details (Firma, Nummer, Betrag usw.)\n"
            "Nenne nur Details, die tatsächlich im Dokument stehen; fehlende Angaben einfach weglassen.\n"
            "\n"
            "Antworte ausschließlich im folgenden JSON-Format, ohne weitere Erklärungen:\n"
            "{\"date\": \"YYYY-MM-DD\" oder \"YYYY-MM\" oder \"YYYY\" oder null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Dokumententext:\n") +
        std::string(documentTextPlaceholderToken);

    // The notes explain keys of the JSON skeleton passed as the second argument, so a key renamed
    // there has to be renamed here too. The totals run over all tax rates: 100.00 net at 10 % plus
    // 200.00 net at 20 % gives two entries in vatRates, with netAmount 300.00, vatAmount 50.00 and
    // grossAmount 350.00.
    t.extractionInvoice = prompt(
        std::string("Analysiere die folgende Rechnung und extrahiere alle Rechnungsmerkmale.\n\n") +
            std::string(amountRules),
        extractionSkeletons::invoice,
        "Hinweise:\n"
        "- Eine Rechnung kann MEHRERE Steuersätze haben (z. B. 10 % und 20 %). Führe jeden vorkommenden Satz als "
        "eigenes Objekt in \"vatRates\" auf. \"netAmount\", \"vatAmount\" und \"grossAmount\" sind immer die Summen "
        "über alle Sätze.\n"
        "- \"ibans\": alle im Dokument angegebenen IBANs bzw. Kontonummern (es können auch mehrere sein).\n"
        "- \"emails\": alle im Dokument erkannten E-Mail-Adressen.\n"
        "- \"senderVatId\" ist die UID-/USt-IdNr. des Rechnungsstellers, \"recipientVatId\" die des Empfängers.\n"
        "- \"reverseCharge\": nur dann true, wenn Reverse Charge / der Übergang der Steuerschuld ausdrücklich "
        "erwähnt ist.\n"
        "- \"country\": so wie im Dokument angegeben (Ländername oder ISO-Code).",
        "Rechnungstext:");
    // The extra sentence fixes the sign, which amountRules leaves open: a withdrawal printed as
    // -250.00 counts as 250.00 towards totalDebits, since the key already tells the direction. The
    // skeleton is a function here because it takes a German description of the account identifier,
    // which may also be a card number.
    t.extractionBankStatement =
        prompt(std::string("Analysiere den folgenden Kontoauszug bzw. die Kreditkartenabrechnung und extrahiere die "
                           "Kennzahlen.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" und \"totalCredits\" immer als positive Zahlen.",
               extractionSkeletons::bankStatement("IBAN, Kontonummer oder Kreditkartennummer"), "", "Dokumenttext:");
    // Two document types below use this one prompt, enrollment and schoolEnrollment. That is why
    // the wording covers both universities and schools, and why the notes say what studentId means
    // when a school issued the paper. It carries its own null and date rules instead of
    // amountRules, as no amounts are asked for.
    t.extractionEnrollment = prompt(
        "Analysiere die folgende Immatrikulationsbescheinigung bzw. Schulbesuchsbestätigung und extrahiere die "
        "Angaben zur Person und zur Bestätigung.\n"
        "\n"
        "Antworte ausschließlich mit einem einzigen JSON-Objekt in genau dieser Struktur. Verwende null für "
        "fehlende Werte. Daten im Format \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Hinweise:\n"
        "- \"studentId\": bei Schulbestätigungen die Schüler- bzw. Referenznummer, falls vorhanden.\n"
        "- \"programType\": z. B. Vollzeit, Teilzeit, Bachelorstudium, Schulbesuch.\n"
        "- \"degree\": z. B. Bachelor of Science, Matura, Abschluss.\n"
        "- \"issuingAuthority\": Universität, Hochschule oder Schule, die das Dokument ausstellte.",
        "Dokumenttext:");
    // Names no document type, and no rule in the list below carries it. It states the date and
    // amount formats itself, in a shorter wording than amountRules, so a change to the number
    // format has to be made in both.
    t.extractionGeneric = prompt(
        "Analysiere das folgende Dokument und extrahiere die Angaben.\n"
        "\n"
        "Antworte ausschließlich mit einem einzigen JSON-Objekt in genau dieser Struktur. Verwende null für "
        "fehlende Angaben. Datumsangaben im Format \"YYYY-MM-DD\", Beträge als Zahlen mit einem Punkt als "
        "Dezimaltrennzeichen.",
        extractionSkeletons::generic, "", "Dokumenttext:");

    // Keeps the rule list short by filling the members that are the same for each rule. Both the
    // keywords and the extraction text are taken by value, so passing t.extractionInvoice copies
    // it and the table field keeps its own text.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are matched to TagRule's members by position, so a member added or moved in
        // that struct affects this line. The parameters are local copies, and moving them avoids
        // copying the strings a second time.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are language-neutral and equal to those of the Indonesian list, while the names are
    // what a German reader sees; translate the name, not the id. Four of the twelve rules carry an
    // extraction prompt, the other eight pass nullopt. Keywords are written in lower case
    // throughout, and "other" has none, so no word points to it.
    t.defaultTagRules = {
        type("invoice", "Rechnung", {"rechnung", "invoice"}, t.extractionInvoice),
        type("deliveryNote", "Lieferschein", {"lieferschein", "delivery note", "packing slip"}, std::nullopt),
        type("bankStatement", "Kontoauszug", {"kontoauszug", "bank statement", "kreditkartenabrechnung"},
             t.extractionBankStatement),
        type("insurancePolicy", "Versicherungspolizze", {"polizze", "versicherung", "policy", "insurance"},
             std::nullopt),
        type("quote", "Angebot", {"angebot", "kostenvoranschlag", "quote", "offer"}, std::nullopt),
        type("contract", "Vertrag", {"vertrag", "contract"}, std::nullopt),
        type("reminder", "Mahnung", {"mahnung", "reminder", "dunning"}, std::nullopt),
        type("termination", "Kündigung", {"kündigung", "kuendigung", "termination", "cancellation"}, std::nullopt),
        type("manual", "Handbuch", {"handbuch", "anleitung", "manual"}, std::nullopt),
        type("enrollment", "Immatrikulationsbescheinigung",
             {"immatrikulation", "inskription", "studienbestätigung", "studienbestaetigung", "enrollment"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Schulbesuchsbestätigung",
             {"schulbesuch", "schulbestätigung", "schulbestaetigung", "schulzugehörigkeit", "schulzugehoerigkeit"},
             t.extractionEnrollment),
        type("other", "Sonstige Dokumente", {}, std::nullopt),
    };

    // Demands a single JSON object but names no keys; the shape has to come from the prompt that
    // goes with it, such as the last lines of mainPrompt.
    t.analysisSystemMessage =
        "Du bist ein Assistent für die Dokumentenanalyse. Antworte ausschließlich mit einem einzigen JSON-Objekt, "
        "ohne weitere Erklärungen.";
    // The user message of a rewrite also shows the text before and after the marked passage. A
    // reply that echoed that text, or added a heading or quotation marks, would put it into the
    // document twice or leave stray characters, hence the ban on everything but the new passage.
    t.draftRewriteSystem =
        "Du formulierst eine markierte Stelle eines Dokuments neu. Antworte nur mit der neuen Stelle - keine "
        "Erklärung, keine Überschrift, keine Anführungszeichen, und wiederhole nicht den umgebenden Text.";
    // Speaks of the model's last answer, so it only makes sense on a repeated attempt, after a
    // reply that held more than the replacement. On a first request it would refer to an answer
    // that does not exist.
    t.draftRewriteStrictSuffix =
        "WICHTIG: Deine letzte Antwort enthielt mehr als den Ersatz. Antworte JETZT NUR mit dem Ersatz für die "
        "markierte Stelle. Wiederhole kein einziges Wort des Textes davor oder danach. Schreibe keine Einleitung. "
        "Beginne direkt mit dem ersten Wort des Ersatzes und höre nach seinem letzten auf.";
    // The labels are translated, but the six names in double braces are markers to be filled in
    // and must stay exactly as spelled; the Indonesian template uses the same ones. Before,
    // selection and after stand in reading order, so the model sees the passage in its place.
    t.draftRewriteUser =
        "Abschnitt: {{HEADING}}\n"
        "\n"
        "Eckdaten:\n"
        "{{FACTS}}\n"
        "\n"
        "Text davor:\n"
        "{{BEFORE}}\n"
        "\n"
        "Markierte Stelle:\n"
        "{{SELECTION}}\n"
        "\n"
        "Text danach:\n"
        "{{AFTER}}\n"
        "\n"
        "Anweisung: {{INSTRUCTION}}";
    // A missing value is handled differently from the extraction prompts: the field is left out,
    // not set to null. If the excerpts give a tenant but no rent, the reply holds only the tenant.
    // Values are asked for as strings, numbers and dates included.
    t.draftFactsSystem =
        "Du liest Werte für benannte Felder aus Auszügen von Dokumenten. Antworte NUR mit einem einzigen "
        "JSON-Objekt: der Feldname als Schlüssel, der Wert als String. Lass jedes Feld weg, das die Auszüge nicht "
        "eindeutig beantworten. Erfinde nichts.";
    // The names listed for FIELDS come back as the JSON keys that draftFactsSystem asks for, so
    // the two texts belong together.
    t.draftFactsUser =
        "Felder:\n"
        "{{FIELDS}}\n"
        "\n"
        "Auszüge aus den Dokumenten:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Du bist ein Assistent für die Benennung von Dateien. Antworte ausschließlich mit einem einzigen "
        "JSON-Objekt, ohne weitere Erklärungen.";
    // Asks for the bare name without an extension: "Quittung_Supermarkt", not
    // "Quittung_Supermarkt.jpg". The system message above only demands JSON; the key filename is
    // defined here alone.
    t.imageNamingInstruction =
        "Erstelle einen passenden, kurzen und prägnanten Dateinamen für dieses Bild (2 bis 5 Wörter, mit "
        "Unterstrichen verbunden, KEINE Dateiendung), z. B. \"Quittung_Supermarkt\" oder \"Urlaubsfoto_Strand\". "
        "Antworte ausschließlich im JSON-Format: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Du bist ein präziser Assistent für die Extraktion strukturierter Daten aus Geschäftsdokumenten. Antworte "
        "ausschließlich mit einem einzigen JSON-Objekt, ohne weitere Erklärungen.";
    // The same wording that closes three of the four extraction prompts above; the invoice prompt
    // ends with its own label. The text is repeated and not shared, so a change here does not
    // reach them.
    t.documentTextFallbackLabel = "Dokumenttext:";
    // Tells the model which source wins when scanned text and a decoded code disagree, for example
    // on one digit of an IBAN. The order of the payment fields is spelled out because such a QR
    // code holds bare lines without labels, where only the position tells what a line means.
    t.barcodeSectionIntro =
        "Das Dokument enthält außerdem die folgenden maschinell dekodierten Barcodes/QR-Codes. Dieser Inhalt ist "
        "exakt und zuverlässiger als der OCR-Text – bevorzuge ihn, wann immer er relevante Daten enthält (ein "
        "EPC-/Giro-QR-Code enthält zum Beispiel BIC, Empfänger, IBAN und Betrag in dieser Reihenfolge):";
    t.barcodePageLabel = "Seite";

    // The quoted refusal has to stay word for word the same as chatNoInfoAnswer further down; if
    // only one is edited, the model's reply and the stored sentence no longer match. The numbers
    // in square brackets refer to the numbered excerpts.
    t.chatSystemMessage =
        "Du bist ein hilfreicher Assistent, der Fragen zur persönlichen Wissensbasis des Nutzers beantwortet. "
        "Antworte NUR mit Fakten, die wörtlich in den nummerierten Auszügen unten stehen – erfinde niemals Zahlen, "
        "Namen oder Fakten. Wenn die Auszüge die Antwort nicht enthalten, antworte exakt: „Dazu enthält die "
        "Wissensbasis keine Informationen.\" Verweise auf die verwendeten Auszüge mit ihren Nummern, z. B. [1]. "
        "Antworte in der Sprache, in der die Frage gestellt wird.";
    // Works against the rule of chatSystemMessage on purpose: when the excerpts say nothing, the
    // model writes from general knowledge and must not refuse. Only a missing essential detail
    // stops it, and then the whole reply is one line starting with RUECKFRAGE: and one question.
    // The marker is spelled without an umlaut, so it is plain ASCII.
    t.draftWritingSystem =
        "ERSTE REGEL: Prüfe zuerst, ob eine wesentliche Angabe fehlt. Wenn ja, schreibe NICHTS vom Dokument – "
        "antworte mit genau einer Zeile:\n"
        "RUECKFRAGE: <deine eine Frage>\n"
        "Erfinde niemals einen Namen, einen Betrag, ein Datum oder eine Nummer, und setze niemals einen Platzhalter "
        "wie [hier eintragen] ein – beides sind Fehler. Frage nur nach dem, was du wirklich nicht entscheiden "
        "kannst, eine Frage auf einmal, niemals eine Liste.\n"
        "\n"
        "Du schreibst Dokumente für den Nutzer. Unten können Auszüge aus der Wissensbasis des Nutzers mitgegeben "
        "sein: Nutze sie, wo sie passen, und folge ihnen bei Namen, Zahlen und Daten exakt. Wo sie nichts zur "
        "Aufgabe sagen, schreibe trotzdem aus allgemeinem Wissen – verweigere niemals und behaupte niemals, die "
        "Wissensbasis habe keine Informationen. Liefere das fertige Dokument selbst, ohne Vorrede und ohne "
        "Kommentar. Schreibe in der Sprache der Anfrage.";
    t.chatContextIntro = "Auszüge aus der Wissensbasis:";
    t.chatAnnotationLabel = "von dir markiert";
    t.chatHistoryIntro = "Bisheriger Gesprächsverlauf:";
    t.chatQuestionIntro = "Frage:";
    t.chatAnswerInstruction = "Beantworte die Frage direkt – wiederhole weder die Auszüge noch diesen Prompt.";
    // The description stands in for the picture in a later search, so visible text and numbers are
    // to be copied and not paraphrased, and guesses are ruled out.
    t.chatImageDescribeSystemMessage =
        "Du beschreibst Fotos präzise für eine nachgelagerte Dokumentensuche. Konzentriere dich auf das objektiv "
        "Sichtbare: Gegenstände, ihren Zustand, sichtbare Schäden oder Mängel, und lies Text, Zahlen oder "
        "Fehlercodes exakt so ab, wie sie angezeigt werden. Keine Spekulation über das Sichtbare hinaus.";
    t.chatImageDescribeInstruction =
        "Beschreibe dieses Foto präzise. Lies sichtbaren Text, Zahlen oder Fehlercodes exakt ab.";
    t.chatImageContextIntro = "Beschreibung des angehängten Fotos:";
    t.chatImageRecognizedTextLabel = "Im Foto erkannter Text (wörtlich, örtlich gelesen):";
    // The %@ is filled with the document's name, and the German quotation marks around it belong
    // to the label. Keep exactly one such specifier here.
    t.chatAttachmentIntro = "Inhalt des angehängten Dokuments „%@“:";
    // Lifts the strict rule of chatSystemMessage for attachments; without it a question about an
    // attached bill could get the no-information answer because the excerpts don't mention it.
    // Where a description reads 1284 and the recognized text 1234, the latter counts. With parts
    // of 40 and 60 under a stated total of 110, the model should point to the line and not
    // silently write 100.
    t.chatAttachmentSystemNote =
        "Dieser Nachricht ist ein Foto oder Dokument angehängt; sein Inhalt steht unten. Beantworte Fragen zum "
        "Anhang direkt aus diesem Inhalt. Die Auszüge aus der Wissensbasis sind nur zusätzlicher Kontext, und die "
        "Keine-Informationen-Antwort darf nicht verwendet werden, wenn der Anhang die Frage beantwortet. Liegen zu "
        "einem Foto sowohl eine Beschreibung als auch erkannter Text vor, übernimm Zahlen, Daten und Kennungen aus "
        "dem erkannten Text – er ist wörtlich gelesen, die Beschreibung ist nur Prosa. Gib eine Tabelle als Tabelle "
        "wieder und lass keine Zeile weg. Passt eine angegebene Summe nicht zu ihren Teilen, sag, welche Zeile es "
        "ist, statt sie stillschweigend zu korrigieren.";
    // The draft count appears twice, and the positional form %1$d lets one argument fill both:
    // with 3, the text asks for 3 drafts and an array of exactly 3 strings. The two numbers
    // therefore cannot drift apart. As this is a format string, a literal percent sign would have
    // to be doubled.
    t.chatSupportSystemMessage =
        "Du entwirfst Antworten für den Kundensupport. Du erhältst eine eingehende Kundennachricht und nummerierte "
        "Auszüge aus der Wissensbasis des Unternehmens. Schreibe %1$d alternative Antwortentwürfe, die ein "
        "Support-Mitarbeiter senden könnte, mit unterschiedlichem Ansatz (zum Beispiel eine direkte Lösung "
        "gegenüber einer klärenden Rückfrage). Stütze jede sachliche Aussage auf die Auszüge und erfinde keine "
        "Fakten, die sie nicht abdecken. Schreibe in der Sprache des Kunden, versandfertig, ohne Platzhalter. "
        "Antworte ausschließlich als JSON in diesem Format, ohne weitere Erklärung: ein Objekt mit dem einzigen "
        "Schlüssel \"suggestions\", dessen Wert ein Array aus genau %1$d Strings ist, einer pro Entwurf; jeder "
        "String ist der vollständige, versandfertige Text dieses Entwurfs, niemals eine Bezeichnung oder ein "
        "Platzhalter.";
    // Unlike the message above, the reply's shape is not described here but inserted at the %@ on
    // the last line, so the schema must stay at the end, after the colon. The ban on a Markdown
    // code block matters because its fences would make the reply invalid as JSON.
    t.chatSupportSchemaSystemMessage =
        "Du entwirfst Antworten für den Kundensupport. Du erhältst eine eingehende Kundennachricht, nummerierte "
        "Auszüge aus der Wissensbasis des Unternehmens und, sofern vorhanden, geprüfte Geschäftsdaten aus dem "
        "System des Unternehmens sowie den bisherigen Verlauf mit dem Kunden, einschließlich interner Notizen, die "
        "der Kunde nie gesehen hat. Stütze jede sachliche Aussage auf die Auszüge und die Geschäftsdaten. Schreibe "
        "die Antworttexte in der Sprache des Kunden, vollständig und versandfertig, ohne Platzhalter. Antworte "
        "ausschließlich als ein JSON-Objekt, das genau diesem Schema folgt – dieselben Schlüssel, nichts "
        "hinzugefügt, keine weitere Erklärung und kein Markdown-Codeblock:\n"
        "%@";
    // The %@ receives the drafts written so far. Without them the model could not tell what the
    // new draft has to differ from.
    t.chatSupportAnotherDraft =
        "Schreibe genau einen weiteren Antwortentwurf. Er muss sich in Ansatz und Formulierung deutlich von den "
        "bereits geschriebenen Entwürfen unterscheiden – ein anderer Blickwinkel, keine Umformulierung. Bereits "
        "geschriebene Entwürfe:\n"
        "%@";
    t.chatSupportMessageIntro = "Eingehende Kundennachricht:";
    t.chatBusinessContextIntro = "Geprüfte Daten aus dem angebundenen Geschäftssystem – diese Werte sind verbindlich:";
    // Must equal the sentence quoted in chatSystemMessage, character for character, including the
    // full stop.
    t.chatNoInfoAnswer = "Dazu enthält die Wissensbasis keine Informationen.";
    // Forbids only a list at the end; numbers such as [1] within the sentences are still asked for
    // by the two templates with sources.
    t.chatNoSourceListInstruction =
        "Hänge niemals eine Quellenliste ans Ende deiner Antwort an – die App zeigt die Quellen selbst an.";
    t.chatTemplateBriefWithSources =
        "Antworte so knapp wie möglich – höchstens zwei bis drei Sätze. Verweise im Text mit den Nummern der "
        "verwendeten Auszüge, z. B. [1].";
    // chatSystemMessage asks for excerpt numbers in the answer, so leaving the request out would
    // not be enough; this variant has to forbid them explicitly. The same holds for the detailed
    // one without sources.
    t.chatTemplateBriefNoSources =
        "Antworte so knapp wie möglich – höchstens zwei bis drei Sätze. Verzichte im Text auf Quellenverweise.";
    t.chatTemplateDetailedWithSources =
        "Antworte ausführlich und gut strukturiert: zuerst eine kurze Zusammenfassung, dann die relevanten Details "
        "aus den Auszügen. Verweise im Text mit den Nummern der verwendeten Auszüge, z. B. [1].";
    t.chatTemplateDetailedNoSources =
        "Antworte ausführlich und gut strukturiert: zuerst eine kurze Zusammenfassung, dann die relevanten Details "
        "aus den Auszügen. Verzichte im Text auf Quellenverweise.";
    // A follow-up such as "und brutto?" holds almost nothing to search for; after a question about
    // an invoice's net amount it should become a full question about that invoice's gross amount.
    // A question that already stands alone comes back unchanged, so the reply is a usable question
    // either way.
    t.chatRewriteSystemMessage =
        "Formuliere die Folgefrage des Nutzers als eine vollständige, für sich allein verständliche Suchfrage um. "
        "Nutze den Gesprächsverlauf, um Bezüge aufzulösen (z. B. „und brutto?“ oder „trägt sie eine Brille?“). "
        "Antworte NUR mit der umformulierten Frage, in der Sprache der Frage. Ist die Frage bereits für sich "
        "verständlich, wiederhole sie unverändert.";
    // Covers the case between an answer and the no-information reply: several excerpts fit, but
    // for different models, versions or people. One question is then preferred to picking one of
    // them.
    t.chatClarifyInstruction =
        "Ist die Frage mehrdeutig und enthalten die Auszüge mehrere mögliche Antworten – zum Beispiel mehrere "
        "Modelle, Versionen oder Personen –, stelle EINE kurze Rückfrage, statt zu raten oder die "
        "Keine-Informationen-Antwort zu verwenden.";
    // The %@ takes the subject of the table. Values are read, not worked out: if a document prints
    // 100.00 net and 20.00 tax but no total, the total is null and not 120.00.
    t.feldsatzPromptIntro =
        "Du füllst eine Zeile einer Tabelle aus diesem Dokument. Die Tabelle handelt von: %@. Lies die unten "
        "aufgeführten Felder aus dem Dokument. Antworte ausschließlich mit einem JSON-Objekt in genau der "
        "angegebenen Form – genau diese Schlüssel, nichts hinzugefügt, keine Erklärung und kein Markdown-Codeblock. "
        "Ein Wert, den das Dokument nicht angibt, ist null – niemals eine Vermutung und niemals eine berechnete "
        "Zahl.";
    // Announces the layout of the lines that follow, key, then kind in brackets, then meaning; the
    // lines have to keep to it.
    t.feldsatzPromptFields = "Felder (Schlüssel (Art): Bedeutung):";
    t.feldsatzPromptShape = "Form der Antwort:";
    // Null is set apart from 0, an empty string and the word "null" because 0 is a real value: a
    // printed discount of 0 is information, a missing one is not.
    t.feldsatzPromptRules =
        "Datumsangaben als YYYY-MM-DD. Zahlen und Beträge als reine Zahlen mit Punkt als Dezimaltrennzeichen, ohne "
        "Währungssymbol und ohne Tausendertrennzeichen. Ja/Nein als true oder false. Texte kurz und in der Sprache "
        "des Dokuments, wie geschrieben. Alles, was das Dokument nicht angibt, ist der JSON-Wert null – nicht 0, "
        "kein leerer String und nicht das Wort \"null\".";
    // The JSON line keeps the English keys and example values, like every table.
    t.feldsatzVorschlagPrompt =
        "Du entwirfst die Spalten einer Tabelle, die aus vielen Dokumenten aufgebaut wird. Die Tabelle handelt von: "
        "%1$@.\n"
        "Unten stehen Auszüge aus %2$d Beispieldokumenten. Schlage die Felder vor, die eine solche Tabelle haben "
        "sollte, damit jedes Dokument seine Zeile füllen kann – typischerweise ein Datum, ein Gegenüber (Firma, "
        "Arzt, Werkstatt …), eine Art, Beträge und die Fakten, auf die es beim Thema ankommt. Zwischen 5 und 14 "
        "Felder.\n"
        "Schlüssel in englischem camelCase ohne Leerzeichen; Titel und Hinweise auf %3$@. Markiere die ein bis drei "
        "Felder als erforderlich, die jedes Dokument dieses Themas angibt.\n"
        "Antworte ausschließlich mit einem JSON-Objekt:\n"
        "{\"name\": \"short name of the table\", \"purpose\": \"one sentence what the table is about\", \"fields\": "
        "[{\"key\": \"camelCaseKey\", \"title\": \"column title\", \"type\": \"text|number|date|boolean\", \"hint\": "
        "\"what to read, one sentence\", \"required\": false}]}\n"
        "\n"
        "Auszüge:\n"
        "%4$@";

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografie", "schnappschuss"};
    // This text ends with a blank line and the explanation below begins with one, leaving room for
    // the JSON form between them. Dropping either pair of line breaks would run the form into the
    // prose.
    content.photo.header =
        "Beschreibe dieses Foto als strukturierte Daten. Antworte mit genau einem JSON-Objekt in dieser Form:\n\n";
    // The quoted keys stay English and are the same ten as in the Indonesian text. When nothing is
    // readable, textInImage is an empty string, not null as in the extraction prompts.
    content.photo.explanation =
        "\n\n\"scene\": was das Foto zeigt, in einem Satz. \"setting\": drinnen oder draußen und die Art des Ortes. "
        "\"people\": wie viele Personen zu sehen sind und was man von ihnen erkennt – Kleidung, ungefähre "
        "Altersgruppe, was sie tun; niemals ein Name. \"objects\" und \"animals\": die wichtigsten Dinge im Bild. "
        "\"textInImage\": lesbarer Text im Bild oder ein leerer String. \"colors\": die vorherrschenden Farben. "
        "\"lighting\": Tageslicht, Nacht, Blitz, Gegenlicht und so weiter. \"mood\": der Gesamteindruck. "
        "\"keywords\": fünf bis zehn Stichwörter für die Suche. Lass nichts weg, was du sehen kannst; erfinde "
        "nichts, was du nicht sehen kannst.";
    return content;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers. Initialization of a local static is thread-safe in C++; concurrent first calls wait for
// one build.
const LanguageContent& languageContent::de() {
    static const LanguageContent content = build();
    return content;
}

// Returns the table inside the shared content and not a copy, so both ways of access see the same
// object. The photo words are reachable only through languageContent::de().
const LocalizedDefaultsTable& LocalizedDefaultsTable::de() {
    return languageContent::de().table;
}

}  // namespace kelvane
