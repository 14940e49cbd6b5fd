// The Portuguese (European) content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Builds the Portuguese prompts, labels, document types and photo words and hands them out through
// one pointer. build() starts from a default-constructed LanguageContent, overwrites fields
// through a reference to its table, sets the photo words and returns the whole by value to pt(),
// which keeps it in a function-local static. The extraction prompts have to be assigned before the
// tag rules, because the rules take copies of them. amountRules is shared by the invoice and bank
// statement prompts: an amount printed as "1.234,56 €" is to come back as the JSON number 1234.56,
// and a missing one as null.
constexpr std::string_view amountRules =
    "Responde exclusivamente com um único objeto JSON exatamente com esta estrutura. Usa null para valores em "
    "falta. Todos os montantes como números com ponto como separador decimal (p. ex., 1234.56), sem símbolo de "
    "moeda e sem separador de milhares.";

// The unnamed namespace gives build() and amountRules internal linkage, so another language's
// source can use the same two names without a clash at link time.
LanguageContent build() {
    // Each field that is not assigned below keeps its default. Dropping an assignment by accident
    // therefore still compiles and leaves that one text untranslated.
    LanguageContent content;
    // This must stay a reference: with a plain copy, the assignments would fill a local table and
    // the returned content would still hold the defaults.
    LocalizedDefaultsTable& t = content.table;

    // The placeholder token is appended from its shared constant rather than typed into the
    // literal, and it comes last, on its own line after the label. The JSON keys date, type and
    // details stay in English while their values are Portuguese. Precision follows the document:
    // one that says only "março de 2024" should give "2024-03", and one without a date gives an
    // unquoted null. The nine sample types are spelled like the names in defaultTagRules below, so
    // rename them in both places.
    t.mainPrompt =
        std::string(
            "Analisa o seguinte texto do documento e fornece informações para dar nome ao ficheiro.\n"
            "\n"
            "1. Data (date): Encontra a data mais importante do documento (p. ex., a data da fatura ou de emissão) e "
            "indica-a com a precisão que o documento permitir: \"YYYY-MM-DD\" se o dia, o mês e o ano forem conhecidos, "
            "\"YYYY-MM\" se apenas o mês e o ano forem conhecidos, \"YYYY\" se apenas o ano for conhecido. Se não for "
            "possível reconhecer nenhuma data, date é null.\n"
            "\n"
            "2. Tipo de documento (type): Determina o tipo do documento com a maior precisão possível, p. ex., "
            "\"Fatura\", \"Apólice de Seguro\", \"Extrato Bancário\", \"Guia de Remessa\", \"Orçamento\", \"Manual\", "
            "\"Contrato\", \"Aviso de Pagamento\", \"Aviso de Rescisão\".\n"
            "\n"
            "3. Detalhes (details): Os detalhes mais importantes, para que o nome do ficheiro mostre de relance do que "
            "trata o documento – o mais importante primeiro. O nome pode ser longo: mais vale detalhes relevantes a mais "
            "do que a menos, mas sem palavras de enchimento. Separa vários dados com vírgulas. Menciona, por exemplo:\n"
            "   - Fatura: empresa/fornecedor e montante total com a moeda\n"
            "   - Apólice de Seguro: seguradora, tipo de seguro, número da apólice\n"
            "   - Extrato Bancário: banco ou emissor do cartão, novo saldo com a moeda\n"
            "   - Guia de Remessa: empresa/fornecedor, número da encomenda ou da guia de remessa\n"
            "   - Orçamento: empresa/fornecedor, valor total do orçamento\n"
            "   - Contrato/Aviso de Rescisão/Aviso de Pagamento: outra parte do contrato, número de contrato ou de "
            "cliente\n"
            "   - Outros documentos: os detalhes reconhecíveis mais importantes (empresa, número, montante, etc.)\n"
            "Menciona apenas os detalhes que constem realmente do documento; os que faltarem, omite-os simplesmente.\n"
            "\n"
            "Responde exclusivamente no seguinte formato JSON, sem mais explicações:\n"
            "{\"date\": \"YYYY-MM-DD\" ou \"YYYY-MM\" ou \"YYYY\" ou null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Texto do documento:\n") +
        std::string(documentTextPlaceholderToken);

    // amountRules is a string_view, which has no operator+ with std::string, hence the explicit
    // conversion. The notes keep the JSON keys in English, as they name keys of the answer.
    // Example for the VAT note: 100.00 net at 10% and 200.00 net at 20% give two objects in
    // "vatRates", while "netAmount" is 300.00, "vatAmount" 50.00 and "grossAmount" 350.00.
    t.extractionInvoice = prompt(
        std::string("Analisa a seguinte fatura e extrai todos os dados da fatura.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Notas:\n"
        "- Uma fatura pode ter VÁRIAS taxas de IVA (p. ex., de 10 e 20%). Indica cada taxa que ocorra como um objeto "
        "próprio em \"vatRates\". \"netAmount\", \"vatAmount\" e \"grossAmount\" são sempre os totais de todas as "
        "taxas.\n"
        "- \"ibans\": todos os IBAN ou números de conta indicados no documento (pode haver vários).\n"
        "- \"emails\": todos os endereços de e-mail reconhecidos no documento.\n"
        "- \"senderVatId\" é o número de identificação para efeitos de IVA do emitente da fatura, \"recipientVatId\" "
        "o do destinatário.\n"
        "- \"reverseCharge\": true apenas se a autoliquidação (reverse charge) for mencionada expressamente.\n"
        "- \"country\": tal como indicado no documento (nome do país ou código ISO).",
        "Texto da fatura:");
    // The sentence added to amountRules starts with a space because amountRules ends directly on
    // its full stop. It fixes the sign: debits printed as -250,00 are reported as 250.00, so the
    // key and not the sign tells the direction. This skeleton is a function that receives the
    // Portuguese wording for the account number, unlike the other three, which are passed as they
    // are.
    t.extractionBankStatement =
        prompt(std::string("Analisa o seguinte extrato bancário ou extrato de cartão de crédito e extrai os valores "
                           "principais.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" e \"totalCredits\" sempre como números positivos.",
               extractionSkeletons::bankStatement("IBAN, número de conta ou número do cartão de crédito"), "",
               "Texto do documento:");
    // This text spells out its own null rule instead of using amountRules, since it asks for dates
    // and not for amounts. It is worded for both university and school certificates because two
    // tag rules below, "enrollment" and "schoolEnrollment", carry it.
    t.extractionEnrollment = prompt(
        "Analisa o seguinte certificado de matrícula / declaração de frequência escolar e extrai os dados pessoais e "
        "os dados da declaração.\n"
        "\n"
        "Responde exclusivamente com um único objeto JSON exatamente com esta estrutura. Usa null para valores em "
        "falta. Datas no formato \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Notas:\n"
        "- \"studentId\": nas declarações escolares, o número de aluno ou de referência, se existir.\n"
        "- \"programType\": p. ex., tempo integral, tempo parcial, licenciatura, frequência escolar.\n"
        "- \"degree\": p. ex., Bachelor of Science, ensino secundário, grau académico.\n"
        "- \"issuingAuthority\": universidade, instituto politécnico ou escola que emitiu o documento.",
        "Texto do documento:");
    // None of the tag rules below carries this prompt. It states the date format and the decimal
    // point rule together, because the kind of document, and so the kind of value, is not known in
    // advance.
    t.extractionGeneric = prompt(
        "Analisa o seguinte documento e extrai os dados.\n"
        "\n"
        "Responde exclusivamente com um único objeto JSON exatamente com esta estrutura. Usa null para valores em "
        "falta. Datas no formato \"YYYY-MM-DD\", montantes como números com ponto como separador decimal.",
        extractionSkeletons::generic, "", "Texto do documento:");

    // The id is a fixed English key, the same for a given type in the Spanish table, while name
    // and keywords are translated; change the latter freely but not the id. An extraction of
    // std::nullopt means that the type brings no extraction prompt of its own. The "other" type
    // has neither keywords nor a prompt.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // TagRule is filled by position, so this order has to follow its declaration. The moves
        // empty only the lambda's own by-value parameters; the table's fields stay intact, which
        // matters because t.extractionEnrollment is passed twice below.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // "factura" is the spelling before the orthographic reform, still common in older documents.
    t.defaultTagRules = {
        type("invoice", "Fatura", {"fatura", "factura", "recibo"}, t.extractionInvoice),
        type("deliveryNote", "Guia de Remessa", {"guia de remessa", "guia de transporte"}, std::nullopt),
        type("bankStatement", "Extrato Bancário", {"extrato bancário", "extrato de conta", "extrato do cartão"},
             t.extractionBankStatement),
        type("insurancePolicy", "Apólice de Seguro", {"apólice", "seguro"}, std::nullopt),
        type("quote", "Orçamento", {"orçamento", "proposta", "cotação"}, std::nullopt),
        type("contract", "Contrato", {"contrato", "acordo"}, std::nullopt),
        type("reminder", "Aviso de Pagamento", {"aviso de pagamento", "lembrete de pagamento", "pagamento em atraso"},
             std::nullopt),
        type("termination", "Aviso de Rescisão", {"rescisão", "cancelamento", "denúncia"}, std::nullopt),
        type("manual", "Manual", {"manual", "instruções", "guia do utilizador"}, std::nullopt),
        type("enrollment", "Certificado de Matrícula", {"matrícula", "certificado de matrícula", "inscrição"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Declaração de Frequência Escolar", {"frequência escolar", "declaração de frequência"},
             t.extractionEnrollment),
        type("other", "Outros Documentos", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "És um assistente de análise de documentos. Responde exclusivamente com um único objeto JSON, sem mais "
        "explicações.";
    t.draftRewriteSystem =
        "Reescreves uma passagem marcada de um documento. Responde apenas com a nova passagem - sem explicações, sem "
        "título, sem aspas e sem repetir o texto à volta.";
    // The wording refers to a previous answer that contained too much, so it makes sense only on a
    // repeated request. On a first attempt it would describe an answer that does not exist.
    t.draftRewriteStrictSuffix =
        "IMPORTANTE: a tua última resposta continha mais do que o texto de substituição. Responde AGORA APENAS com o "
        "texto que substitui a passagem marcada. Não repitas uma única palavra do texto anterior ou posterior. Não "
        "escrevas nenhuma introdução. Começa diretamente pela primeira palavra do texto de substituição e para depois "
        "da última.";
    // The six names in double braces are slots, not text, and are spelled the same in the Spanish
    // table; translate only the labels around them. The marked passage stands between the text
    // before and after it, in document order, so that the model sees where its replacement has to
    // fit.
    t.draftRewriteUser =
        "Secção: {{HEADING}}\n"
        "\n"
        "Dados principais:\n"
        "{{FACTS}}\n"
        "\n"
        "Texto anterior:\n"
        "{{BEFORE}}\n"
        "\n"
        "Passagem marcada:\n"
        "{{SELECTION}}\n"
        "\n"
        "Texto seguinte:\n"
        "{{AFTER}}\n"
        "\n"
        "Instrução: {{INSTRUCTION}}";
    // Unlike the extraction prompts, which want null for a missing value, this one wants the key
    // left out. Values are strings throughout, so an amount comes back as "1234.56" in quotes. A
    // reader of the answer has to cope with absent keys.
    t.draftFactsSystem =
        "Extrais valores para campos com nome a partir de excertos de documentos. Responde APENAS com um único objeto "
        "JSON: o nome do campo como chave e o valor como string. Omite todos os campos a que os excertos não "
        "respondam com clareza. Não inventes nada.";
    t.draftFactsUser =
        "Campos:\n"
        "{{FIELDS}}\n"
        "\n"
        "Excertos dos documentos:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "És um assistente para dar nome a ficheiros. Responde exclusivamente com um único objeto JSON, sem mais "
        "explicações.";
    // A fitting answer is {"filename": "Recibo_Supermercado"}: two to five words, joined by
    // underscores, without an extension. The sample "Ferias" drops its accent, which keeps both
    // sample names plain ASCII.
    t.imageNamingInstruction =
        "Cria um nome de ficheiro adequado, curto e conciso para esta imagem (2 a 5 palavras unidas por sublinhados, "
        "SEM extensão de ficheiro), p. ex., \"Recibo_Supermercado\" ou \"Foto_Ferias_Praia\". Responde "
        "exclusivamente em formato JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "És um assistente preciso para extrair dados estruturados de documentos comerciais. Responde exclusivamente "
        "com um único objeto JSON, sem mais explicações.";
    t.documentTextFallbackLabel = "Texto do documento:";
    // The order of BIC, beneficiary, IBAN and amount is spelled out because an EPC payment code
    // holds these values as bare lines without labels; position alone tells them apart. Keep the
    // order when rewording. The text ends with a colon because the decoded codes are to follow it.
    t.barcodeSectionIntro =
        "O documento contém ainda os seguintes códigos de barras/códigos QR descodificados automaticamente. Este "
        "conteúdo é exato e mais fiável do que o texto OCR – dá-lhe preferência sempre que contenha dados relevantes "
        "(um código QR EPC/Giro, por exemplo, contém o BIC, o beneficiário, o IBAN e o montante, por esta ordem):";
    t.barcodePageLabel = "página";

    // The quoted refusal has to stay identical to chatNoInfoAnswer below, down to the full stop.
    // If one is reworded alone, the model is told to give a sentence that no longer equals the
    // stored one. The bracketed numbers refer to the numbering of the excerpts.
    t.chatSystemMessage =
        "És um assistente prestável que responde a perguntas sobre a base de conhecimento pessoal do utilizador. "
        "Responde APENAS com factos que constem literalmente dos excertos numerados abaixo – nunca inventes números, "
        "nomes ou factos. Se os excertos não contiverem a resposta, responde exatamente: \"A base de conhecimento não "
        "contém informação sobre isto.\" Indica os excertos que usaste pelos respetivos números, p. ex., [1]. "
        "Responde na mesma língua em que a pergunta é feita.";
    t.chatContextIntro = "Excertos da base de conhecimento:";
    t.chatHistoryIntro = "Conversa até agora:";
    t.chatQuestionIntro = "Pergunta:";
    t.chatAnswerInstruction = "Responde diretamente à pergunta – não repitas os excertos nem estas instruções.";
    t.chatImageDescribeSystemMessage =
        "Descreves fotografias com precisão para uma pesquisa de documentos posterior. Concentra-te no que é "
        "objetivamente visível: objetos, o seu estado, danos ou defeitos visíveis, e lê qualquer texto, número ou "
        "código de erro exatamente como é apresentado. Nada de especulações para além do que é visível.";
    t.chatImageDescribeInstruction =
        "Descreve esta fotografia com precisão. Lê exatamente qualquer texto, número ou código de erro visível.";
    t.chatImageContextIntro = "Descrição da fotografia anexada:";
    t.chatImageRecognizedTextLabel = "Texto reconhecido na fotografia (literal, lido no dispositivo):";
    // The %@ is the single slot of this label and must survive any rewording; the escaped
    // quotation marks around it belong to the visible text.
    t.chatAttachmentIntro = "Conteúdo do documento anexado \"%@\":";
    // This note takes precedence over two habits the other texts create: relying on the excerpts
    // alone and giving the no-information answer. For photos it ranks recognized text above the
    // description. Its last rule concerns sums: with parts of 40 and 50 and a printed total of
    // 100, the model should name the line that does not fit and leave the figures as printed.
    t.chatAttachmentSystemNote =
        "Esta mensagem tem uma fotografia ou um documento em anexo; o seu conteúdo vem incluído abaixo. Responde às "
        "perguntas sobre o anexo diretamente a partir desse conteúdo. Os excertos da base de conhecimento são apenas "
        "contexto adicional, e a resposta de ausência de informação não deve ser usada quando o anexo responde à "
        "pergunta. Se uma fotografia vier com uma descrição e com texto reconhecido, retira os números, as datas e os "
        "identificadores do texto reconhecido – foi lido palavra a palavra, ao passo que a descrição é apenas prosa. "
        "Reproduz uma tabela como tabela e não omitas nenhuma linha. Se um total indicado não corresponder às suas "
        "parcelas, diz qual é a linha em vez de o corrigir em silêncio.";
    // Both %1$d refer to the same first argument, so a count of 3 asks for three drafts and for an
    // array of exactly 3 strings. Plain %d in both places would need a second argument. The
    // expected answer is one object whose "suggestions" array holds the finished drafts
    // themselves.
    t.chatSupportSystemMessage =
        "Rediges respostas para o apoio ao cliente. Recebes uma mensagem de um cliente e excertos numerados da base de "
        "conhecimento da empresa. Escreve %1$d rascunhos de resposta alternativos que um agente de apoio poderia "
        "enviar, com abordagens diferentes (por exemplo, uma solução direta ou uma pergunta de esclarecimento). "
        "Fundamenta cada afirmação nos excertos e nunca inventes factos que eles não cubram. Escreve na língua do "
        "cliente, pronto a enviar, sem marcadores de posição. Responde exclusivamente em JSON neste formato, sem mais "
        "explicações: um objeto com a única chave \"suggestions\", cujo valor é um array de exatamente %1$d strings, "
        "uma por rascunho; cada string é o texto completo e pronto a enviar desse rascunho, nunca um rótulo ou "
        "marcador de posição.";
    // The %@ stands on a line of its own, so that several earlier drafts can be inserted there as
    // a block.
    t.chatSupportAnotherDraft =
        "Escreve exatamente mais um rascunho de resposta. Tem de se distinguir claramente dos rascunhos já escritos "
        "na abordagem e na redação – outro ângulo, não uma reformulação. Rascunhos já escritos:\n"
        "%@";
    t.chatSupportMessageIntro = "Mensagem recebida do cliente:";
    t.chatBusinessContextIntro = "Dados verificados do sistema de gestão ligado – estes valores são vinculativos:";
    // Must match the sentence quoted in chatSystemMessage character for character.
    t.chatNoInfoAnswer = "A base de conhecimento não contém informação sobre isto.";
    // This forbids only a list at the end of the answer. References such as [1] within the text
    // remain allowed, so it can be combined with the templates that ask for them.
    t.chatNoSourceListInstruction =
        "Nunca acrescentes uma lista de fontes no fim da tua resposta – a aplicação mostra as fontes por si.";
    t.chatTemplateBriefWithSources =
        "Responde da forma mais breve possível – duas a três frases, no máximo. Indica no texto os excertos usados "
        "pelos respetivos números, p. ex., [1].";
    // chatSystemMessage asks for excerpt numbers, so this variant has to forbid them outright;
    // merely not mentioning them would leave that request in force.
    t.chatTemplateBriefNoSources =
        "Responde da forma mais breve possível – duas a três frases, no máximo. Não incluas referências às fontes no "
        "texto.";
    t.chatTemplateDetailedWithSources =
        "Responde de forma pormenorizada e bem estruturada: primeiro um breve resumo, depois os detalhes relevantes "
        "dos excertos. Indica no texto os excertos usados pelos respetivos números, p. ex., [1].";
    t.chatTemplateDetailedNoSources =
        "Responde de forma pormenorizada e bem estruturada: primeiro um breve resumo, depois os detalhes relevantes "
        "dos excertos. Não incluas referências às fontes no texto.";
    // After talk about one invoice, "e o valor bruto?" should become a full question that names
    // that invoice, since the bare fragment offers a search almost nothing to match. A question
    // that already stands alone is to come back unchanged.
    t.chatRewriteSystemMessage =
        "Reformula a pergunta de seguimento do utilizador como uma única pergunta de pesquisa completa e compreensível "
        "por si só. Usa a conversa para resolver as referências (p. ex., \"e o valor bruto?\" ou \"ela usa "
        "óculos?\"). Responde APENAS com a pergunta reformulada, na língua da pergunta. Se a pergunta já for "
        "compreensível por si só, repete-a sem alterações.";
    // Limits the model to one question back, and only when the excerpts themselves offer several
    // answers. It also rules out the no-information answer in that case.
    t.chatClarifyInstruction =
        "Se a pergunta for ambígua e os excertos contiverem várias respostas possíveis – por exemplo, vários modelos, "
        "versões ou pessoas –, faz UMA breve pergunta de esclarecimento em vez de adivinhar ou de usar a resposta de "
        "ausência de informação.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "fotografia"};
    // The header ends with a blank line and the explanation begins with one, so whatever is placed
    // between the two stands as a paragraph of its own.
    content.photo.header =
        "Descreve esta fotografia como dados estruturados. Responde com exatamente um objeto JSON nesta forma:\n\n";
    // The quoted names are JSON keys and stay in English. Missing text in the picture is to be an
    // empty string here, not null as in the extraction prompts. The "keywords" key is filled by
    // the model for each photo and is separate from content.photo.keywords above.
    content.photo.explanation =
        "\n\n\"scene\": o que a fotografia mostra, numa frase. \"setting\": interior ou exterior e o tipo de local. "
        "\"people\": quantas pessoas são visíveis e o que se vê delas – roupa, faixa etária aproximada, o que estão a "
        "fazer; nunca um nome. \"objects\" e \"animals\": as coisas principais da imagem. \"textInImage\": o texto "
        "legível na imagem, ou uma string vazia. \"colors\": as cores dominantes. \"lighting\": luz do dia, noite, "
        "flash, contraluz, etc. \"mood\": a impressão geral. \"keywords\": cinco a dez palavras-chave para a "
        "pesquisa. Não omitas nada do que consegues ver; não inventes nada do que não consegues ver.";
    return content;
}

}  // namespace

// The static is built on the first call, and C++ guarantees that this happens once even when
// several threads arrive together. The result is never null, belongs to this function and must not
// be deleted; each call returns the same address.
const LanguageContent* languageContent::pt() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
