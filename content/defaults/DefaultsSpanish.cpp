// The Spanish content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Fills a LanguageContent with the Spanish prompts, labels, document types and photo words and
// serves it as one shared, constant object. es() triggers build() on its first call and afterwards
// only returns the address of the stored result. Inside build() the table is written through a
// reference, and the order matters at one point: the tag rules copy three extraction prompts, so
// those have to be set beforehand. amountRules goes into the invoice and bank statement prompts
// and settles the number format, so that "1.234,56 €" on paper becomes 1234.56 in the JSON.
constexpr std::string_view amountRules =
    "Responde exclusivamente con un único objeto JSON con exactamente esta estructura. Usa null para los valores "
    "que falten. Todos los importes como números con punto como separador decimal (p. ej., 1234.56), sin símbolo de "
    "moneda y sin separador de miles.";

// Returns by value, and the reference t must not outlive the call, since it points into the local
// object. es() is the only caller, so the string building happens once per run.
LanguageContent build() {
    // Starts with the defaults in place, which is why fields left out below still hold usable
    // text. The compiler does not report a field that was forgotten.
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // Wrapping the literal in std::string makes the + possible, because the token is converted to
    // a std::string as well and joined at run time. Nothing may follow the token, as the document
    // text is introduced by the line before it. The date rule gives "2023" when only the year is
    // known and null without quotes when there is no date. The sample types repeat nine names of
    // defaultTagRules below; keep the spellings equal.
    t.mainPrompt =
        std::string(
            "Analiza el siguiente texto del documento y proporciona información para nombrar el archivo.\n"
            "\n"
            "1. Fecha (date): Busca la fecha más importante del documento (p. ej., la fecha de la factura o de emisión) "
            "e indícala con la precisión que permita el documento: \"YYYY-MM-DD\" si se conocen el día, el mes y el año, "
            "\"YYYY-MM\" si solo se conocen el mes y el año, \"YYYY\" si solo se conoce el año. Si no se reconoce ninguna "
            "fecha, date es null.\n"
            "\n"
            "2. Tipo de documento (type): Determina el tipo de documento con la mayor precisión posible, p. ej., "
            "\"Factura\", \"Póliza de Seguro\", \"Extracto Bancario\", \"Albarán de Entrega\", \"Presupuesto\", "
            "\"Manual\", \"Contrato\", \"Recordatorio de Pago\", \"Aviso de Cancelación\".\n"
            "\n"
            "3. Detalles (details): Los detalles más importantes, para que el nombre del archivo muestre de un vistazo de "
            "qué trata el documento – lo más importante primero. El nombre puede ser largo: mejor demasiados detalles "
            "significativos que demasiado pocos, pero sin palabras de relleno. Separa varios datos con comas. Menciona, "
            "por ejemplo:\n"
            "   - Factura: empresa/proveedor e importe total con la moneda\n"
            "   - Póliza de Seguro: aseguradora, tipo de seguro, número de póliza\n"
            "   - Extracto Bancario: banco o emisor de la tarjeta, nuevo saldo con la moneda\n"
            "   - Albarán de Entrega: empresa/proveedor, número de pedido o de albarán\n"
            "   - Presupuesto: empresa/proveedor, importe total del presupuesto\n"
            "   - Contrato/Aviso de Cancelación/Recordatorio de Pago: parte contratante, número de contrato o de cliente\n"
            "   - Otros documentos: los detalles reconocibles más importantes (empresa, número, importe, etc.)\n"
            "Menciona solo los detalles que figuren realmente en el documento; omite sin más los que falten.\n"
            "\n"
            "Responde exclusivamente en el siguiente formato JSON, sin más explicaciones:\n"
            "{\"date\": \"YYYY-MM-DD\" o \"YYYY-MM\" o \"YYYY\" o null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Texto del documento:\n") +
        std::string(documentTextPlaceholderToken);

    // The intro ends with a blank line before amountRules, which separates the task from the
    // format rules. The notes settle cases the field names leave open. With 50.00 net at 10 % and
    // 100.00 net at 20 %, "vatRates" gets two objects, and the totals are 150.00 net, 25.00 VAT
    // and 175.00 gross. "reverseCharge" needs an explicit mention, so a missing VAT line alone is
    // not enough for true.
    t.extractionInvoice = prompt(
        std::string("Analiza la siguiente factura y extrae todos sus datos.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Notas:\n"
        "- Una factura puede tener VARIOS tipos de IVA (p. ej., 10 % y 20 %). Incluye cada tipo que aparezca como un "
        "objeto propio en \"vatRates\". \"netAmount\", \"vatAmount\" y \"grossAmount\" son siempre los totales de "
        "todos los tipos.\n"
        "- \"ibans\": todos los IBAN o números de cuenta que figuren en el documento (puede haber varios).\n"
        "- \"emails\": todas las direcciones de correo electrónico reconocidas en el documento.\n"
        "- \"senderVatId\" es el NIF-IVA del emisor de la factura; \"recipientVatId\", el del destinatario.\n"
        "- \"reverseCharge\": true solo si se menciona expresamente la inversión del sujeto pasivo (reverse "
        "charge).\n"
        "- \"country\": tal como figure en el documento (nombre del país o código ISO).",
        "Texto de la factura:");
    // Both totals are requested as positive numbers, so 80,00 printed with a minus sign under
    // debits becomes 80.00. Code that computes a balance from them has to subtract the debits
    // itself. The leading space in the added sentence keeps it apart from the end of amountRules.
    t.extractionBankStatement = prompt(
        std::string("Analiza el siguiente extracto bancario o extracto de tarjeta de crédito y extrae las cifras "
                    "clave.\n\n") +
            std::string(amountRules) + " \"totalDebits\" y \"totalCredits\" siempre como números positivos.",
        extractionSkeletons::bankStatement("IBAN, número de cuenta o número de tarjeta de crédito"), "",
        "Texto del documento:");
    // Universities and schools share this prompt, and for that reason the notes explain what
    // "studentId" and "issuingAuthority" mean for a school. amountRules is left out because it
    // speaks of amounts; the null rule it contains is therefore repeated here.
    t.extractionEnrollment = prompt(
        "Analiza el siguiente certificado de matrícula / certificado de escolaridad y extrae los datos personales y "
        "los de la certificación.\n"
        "\n"
        "Responde exclusivamente con un único objeto JSON con exactamente esta estructura. Usa null para los valores "
        "que falten. Fechas en formato \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Notas:\n"
        "- \"studentId\": en los certificados escolares, el número de alumno o de referencia, si lo hay.\n"
        "- \"programType\": p. ej., tiempo completo, tiempo parcial, grado, escolarización.\n"
        "- \"degree\": p. ej., Bachelor of Science, bachillerato, título.\n"
        "- \"issuingAuthority\": universidad, escuela superior o centro escolar que expidió el documento.",
        "Texto del documento:");
    // Both the date and the number format are given here, since this text is not tied to one type
    // of document. It stays out of the tag rules: the types with std::nullopt do not refer to it.
    t.extractionGeneric = prompt(
        "Analiza el siguiente documento y extrae sus datos.\n"
        "\n"
        "Responde exclusivamente con un único objeto JSON con exactamente esta estructura. Usa null para los valores "
        "que falten. Fechas en formato \"YYYY-MM-DD\", importes como números con punto como separador decimal.",
        extractionSkeletons::generic, "", "Texto del documento:");

    // Strings and lists are taken by value, so each rule owns its texts. A later change to
    // t.extractionInvoice would not reach the rule built from it.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The empty braces and the closing false are the same for each default type. Arguments are
        // matched by position, so a new member in the middle of TagRule has to be added here too.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // This must come after the extraction prompts, because the three distinct prompts used here
    // are copied at this moment; set earlier, the rules would hold whatever the fields contained
    // before. Ids and their order equal those of the Portuguese table, and only names and keywords
    // differ. "enrollment" and "schoolEnrollment" get separate copies of one prompt, so a change
    // to one rule's text leaves the other alone.
    t.defaultTagRules = {
        type("invoice", "Factura", {"factura", "recibo"}, t.extractionInvoice),
        type("deliveryNote", "Albarán de Entrega", {"albarán", "nota de entrega"}, std::nullopt),
        type("bankStatement", "Extracto Bancario", {"extracto bancario", "extracto de cuenta", "extracto de tarjeta"},
             t.extractionBankStatement),
        type("insurancePolicy", "Póliza de Seguro", {"póliza", "seguro"}, std::nullopt),
        type("quote", "Presupuesto", {"presupuesto", "cotización", "oferta"}, std::nullopt),
        type("contract", "Contrato", {"contrato", "convenio"}, std::nullopt),
        type("reminder", "Recordatorio de Pago", {"recordatorio de pago", "requerimiento de pago", "aviso de impago"},
             std::nullopt),
        type("termination", "Aviso de Cancelación", {"rescisión", "cancelación"}, std::nullopt),
        type("manual", "Manual", {"manual", "instrucciones", "guía"}, std::nullopt),
        type("enrollment", "Certificado de Matrícula", {"matrícula", "certificado de matrícula"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Certificado de Escolaridad", {"certificado de escolaridad", "escolarización"},
             t.extractionEnrollment),
        type("other", "Otros Documentos", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Eres un asistente de análisis de documentos. Responde exclusivamente con un único objeto JSON, sin más "
        "explicaciones.";
    // The answer is to be the bare passage, because a title, quotation marks or repeated
    // surroundings would end up in the document if the answer were inserted as it is.
    t.draftRewriteSystem =
        "Reescribes un pasaje marcado de un documento. Responde solo con el nuevo pasaje - sin explicaciones, sin "
        "título, sin comillas y sin repetir el texto que lo rodea.";
    // Sharpens the rule of draftRewriteSystem for a further attempt after an answer that was too
    // long. It names both ends of the output, first word and last word, because introductions and
    // trailing text are the two ways to exceed the passage.
    t.draftRewriteStrictSuffix =
        "IMPORTANTE: tu última respuesta contenía más que el texto de sustitución. Responde AHORA ÚNICAMENTE con el "
        "texto que sustituye al pasaje marcado. No repitas ni una sola palabra del texto anterior o posterior. No "
        "escribas ninguna introducción. Empieza directamente con la primera palabra del texto de sustitución y "
        "detente después de la última.";
    // Headings are Spanish, but the tokens in double braces stay exactly as they are. A translated
    // or misspelled token would no longer match its name and could remain in the prompt as literal
    // text.
    t.draftRewriteUser =
        "Sección: {{HEADING}}\n"
        "\n"
        "Datos clave:\n"
        "{{FACTS}}\n"
        "\n"
        "Texto anterior:\n"
        "{{BEFORE}}\n"
        "\n"
        "Pasaje marcado:\n"
        "{{SELECTION}}\n"
        "\n"
        "Texto posterior:\n"
        "{{AFTER}}\n"
        "\n"
        "Instrucción: {{INSTRUCTION}}";
    // Leaving out a field is the only way to say "unknown" here; null and guesses are not offered.
    // For two requested fields of which the excerpts answer one, the object has a single key, and
    // its value is a string even if it is a number.
    t.draftFactsSystem =
        "Extraes valores para campos con nombre a partir de fragmentos de documentos. Responde SOLO con un único "
        "objeto JSON: el nombre del campo como clave y el valor como cadena. Omite todo campo que los fragmentos no "
        "respondan con claridad. No inventes nada.";
    // The field names inserted at {{FIELDS}} come back as the JSON keys, as draftFactsSystem
    // demands, so their spelling decides whether an answer can be assigned.
    t.draftFactsUser =
        "Campos:\n"
        "{{FIELDS}}\n"
        "\n"
        "Fragmentos de los documentos:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Eres un asistente para nombrar archivos. Responde exclusivamente con un único objeto JSON, sin más "
        "explicaciones.";
    // The extension is excluded because the model sees a picture and not its file format.
    // "Foto_Vacaciones_Playa" shows the pattern: three words, underscores, no spaces.
    t.imageNamingInstruction =
        "Crea un nombre de archivo adecuado, breve y conciso para esta imagen (de 2 a 5 palabras unidas con guiones "
        "bajos, SIN extensión de archivo), p. ej., \"Recibo_Supermercado\" o \"Foto_Vacaciones_Playa\". Responde "
        "exclusivamente en formato JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Eres un asistente preciso para extraer datos estructurados de documentos comerciales. Responde "
        "exclusivamente con un único objeto JSON, sin más explicaciones.";
    // The same wording as the label that ends the statement, enrollment and generic prompts; the
    // invoice prompt has its own.
    t.documentTextFallbackLabel = "Texto del documento:";
    // Decoded codes are ranked above OCR text because a barcode is read with error checking, while
    // OCR can confuse similar characters, such as 0 and O in an IBAN. The sequence from BIC to
    // amount tells the model how to read values that carry no labels.
    t.barcodeSectionIntro =
        "El documento contiene además los siguientes códigos de barras/códigos QR descodificados automáticamente. "
        "Este contenido es exacto y más fiable que el texto OCR – dale preferencia siempre que contenga datos "
        "relevantes (un código QR EPC/Giro, por ejemplo, contiene el BIC, el beneficiario, el IBAN y el importe en "
        "este orden):";
    t.barcodePageLabel = "página";

    // The guillemets only mark the sentence to be used and are not part of it. What stands between
    // them, full stop included, has to equal chatNoInfoAnswer below. The answer follows the
    // language of the question, not that of this prompt.
    t.chatSystemMessage =
        "Eres un asistente útil que responde a preguntas sobre la base de conocimientos personal del usuario. "
        "Responde ÚNICAMENTE con hechos que aparezcan literalmente en los fragmentos numerados de abajo – nunca "
        "inventes cifras, nombres ni hechos. Si los fragmentos no contienen la respuesta, responde exactamente: «La "
        "base de conocimientos no contiene información al respecto.» Cita los fragmentos que utilices con sus "
        "números, p. ej., [1]. Responde en el mismo idioma en que se formula la pregunta.";
    t.chatContextIntro = "Fragmentos de la base de conocimientos:";
    t.chatHistoryIntro = "Conversación hasta ahora:";
    t.chatQuestionIntro = "Pregunta:";
    t.chatAnswerInstruction = "Responde directamente a la pregunta – no repitas los fragmentos ni estas instrucciones.";
    // The description is meant for a later search, so an invented detail would produce false hits.
    // That is why the text limits the model to what can be seen and wants numbers and error codes
    // copied exactly.
    t.chatImageDescribeSystemMessage =
        "Describes fotos con precisión para una búsqueda de documentos posterior. Céntrate en lo que se ve "
        "objetivamente: objetos, su estado, daños o defectos visibles, y lee cualquier texto, número o código de "
        "error exactamente como aparece. Nada de especulaciones más allá de lo visible.";
    t.chatImageDescribeInstruction =
        "Describe esta foto con precisión. Lee exactamente cualquier texto, número o código de error visible.";
    t.chatImageContextIntro = "Descripción de la foto adjunta:";
    t.chatImageRecognizedTextLabel = "Texto reconocido en la foto (literal, leído en el dispositivo):";
    // Keep exactly one %@ here; it stands for the inserted name, and the guillemets frame it in
    // the finished label.
    t.chatAttachmentIntro = "Contenido del documento adjunto «%@»:";
    // Without this note the instruction to answer only from the excerpts could make the model
    // refuse a question that the attachment answers. Figures, dates and identifiers are to come
    // from the recognized text, as a description may paraphrase them. If rows of 30 and 45 stand
    // above a total of 80, the model points to the row instead of silently writing 75.
    t.chatAttachmentSystemNote =
        "Este mensaje lleva adjunta una foto o un documento; su contenido figura a continuación. Responde a las "
        "preguntas sobre el adjunto directamente a partir de ese contenido. Los fragmentos de la base de "
        "conocimientos son solo contexto adicional, y la respuesta de falta de información no debe usarse cuando el "
        "adjunto responde a la pregunta. Si una foto trae tanto una descripción como texto reconocido, toma las "
        "cifras, las fechas y los identificadores del texto reconocido – se ha leído literalmente, mientras que la "
        "descripción es solo prosa. Reproduce una tabla como tabla y no omitas ninguna fila. Si un total indicado no "
        "cuadra con sus partes, di de qué fila se trata en lugar de corregirlo sin avisar.";
    // The number of drafts appears twice, as %1$d each time, so one argument fills both and the
    // two figures cannot diverge. With 2, the model is asked for {"suggestions": [first draft,
    // second draft]}. The closing words rule out labels because a short name in place of the full
    // text would satisfy the JSON shape alone.
    t.chatSupportSystemMessage =
        "Redactas respuestas para la atención al cliente. Recibes un mensaje entrante de un cliente y fragmentos "
        "numerados de la base de conocimientos de la empresa. Escribe %1$d borradores de respuesta alternativos que "
        "un agente de soporte podría enviar, con enfoques distintos (por ejemplo, una solución directa frente a una "
        "pregunta aclaratoria). Basa cada afirmación en los fragmentos y nunca inventes hechos que estos no "
        "cubran. Escribe en el idioma del cliente, listo para enviar, sin marcadores de posición. Responde "
        "exclusivamente en JSON con este formato, sin más explicaciones: un objeto con la única clave "
        "\"suggestions\", cuyo valor es un array de exactamente %1$d cadenas, una por borrador; cada cadena es el "
        "texto completo y listo para enviar de ese borrador, nunca una etiqueta ni un marcador de posición.";
    // Asks for one draft at a time and shows the existing ones at %@, since the model can only
    // avoid repeating what it sees.
    t.chatSupportAnotherDraft =
        "Escribe exactamente un borrador de respuesta más. Debe diferenciarse claramente en enfoque y redacción de "
        "los borradores ya escritos – otro ángulo, no una simple reformulación. Borradores ya escritos:\n"
        "%@";
    t.chatSupportMessageIntro = "Mensaje entrante del cliente:";
    t.chatBusinessContextIntro =
        "Datos verificados del sistema de gestión conectado – estos valores son determinantes:";
    // Kept as a separate field, but its text is bound to the quotation in chatSystemMessage; edit
    // both together.
    t.chatNoInfoAnswer = "La base de conocimientos no contiene información al respecto.";
    t.chatNoSourceListInstruction =
        "Nunca añadas una lista de fuentes al final de tu respuesta – la aplicación muestra las fuentes por sí "
        "misma.";
    // The four templates combine two lengths with two citation modes, and the wording about
    // citations is the same within each mode. A change to the citation rule therefore has to be
    // made in the brief and the detailed version.
    t.chatTemplateBriefWithSources =
        "Responde de la forma más breve posible – dos o tres frases como máximo. Cita en el texto los fragmentos "
        "utilizados con sus números, p. ej., [1].";
    t.chatTemplateBriefNoSources =
        "Responde de la forma más breve posible – dos o tres frases como máximo. No incluyas referencias a las "
        "fuentes en el texto.";
    t.chatTemplateDetailedWithSources =
        "Responde de forma detallada y bien estructurada: primero un breve resumen y después los detalles relevantes "
        "de los fragmentos. Cita en el texto los fragmentos utilizados con sus números, p. ej., [1].";
    // Forbids references in the text although chatSystemMessage requests them, so the two texts
    // disagree on purpose of the mode, and the explicit ban is what switches the numbers off.
    t.chatTemplateDetailedNoSources =
        "Responde de forma detallada y bien estructurada: primero un breve resumen y después los detalles relevantes "
        "de los fragmentos. No incluyas referencias a las fuentes en el texto.";
    // The samples show the two cases to resolve: «¿y el importe bruto?» lacks its subject, and
    // «¿lleva gafas?» does not say who is meant. Both need the conversation. The output is to be
    // the question alone, without an answer to it.
    t.chatRewriteSystemMessage =
        "Reformula la pregunta de seguimiento del usuario como una única pregunta de búsqueda completa y comprensible "
        "por sí sola. Usa la conversación para resolver las referencias (p. ej., «¿y el importe bruto?» o «¿lleva "
        "gafas?»). Responde SOLO con la pregunta reformulada, en el idioma de la pregunta. Si la pregunta ya se "
        "entiende por sí sola, repítela sin cambios.";
    // Applies when the question is ambiguous and the excerpts also hold several candidates; one
    // clear match needs no question back.
    t.chatClarifyInstruction =
        "Si la pregunta es ambigua y los fragmentos contienen varias respuestas posibles – por ejemplo, varios "
        "modelos, versiones o personas –, haz UNA breve pregunta aclaratoria en lugar de adivinar o de usar la "
        "respuesta de falta de información.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografía"};
    // Ends with an empty line, and the explanation starts with one, which leaves room for the JSON
    // form announced by the last words.
    content.photo.header =
        "Describe esta foto como datos estructurados. Responde con exactamente un objeto JSON con esta forma:\n\n";
    // Explains the keys in Spanish without translating them. "people" asks for visible traits and
    // rules out names, and a picture without legible text should give an empty string in
    // "textInImage".
    content.photo.explanation =
        "\n\n\"scene\": lo que muestra la foto, en una frase. \"setting\": interior o exterior y el tipo de lugar. "
        "\"people\": cuántas personas se ven y qué se aprecia de ellas – ropa, franja de edad aproximada, qué están "
        "haciendo; nunca un nombre. \"objects\" y \"animals\": las cosas principales de la imagen. \"textInImage\": "
        "el texto legible de la imagen, o una cadena vacía. \"colors\": los colores dominantes. \"lighting\": luz "
        "diurna, noche, flash, contraluz, etc. \"mood\": la impresión general. \"keywords\": de cinco a diez "
        "palabras clave para la búsqueda. No omitas nada de lo que puedas ver; no inventes nada de lo que no puedas "
        "ver.";
    return content;
}

}  // namespace

// The qualified name ties this definition to the declaration in languageContent, so a changed
// signature fails to compile. The pointer stays valid for the run of the program up to static
// destruction, and the const content can be read from several threads without locking.
const LanguageContent* languageContent::es() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
