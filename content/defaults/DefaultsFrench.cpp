// The French content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults. The texts follow French
// typography: a space before colons and semicolons, and guillemets for quoted words.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// The invoice and bank statement prompts share this text, so a change here reaches both. It asks
// for a decimal point because French documents write amounts the other way: "1 234,56 €" has to
// come back as 1234.56 to be a valid JSON number. The text ends without a line break, which lets a
// prompt add a further sentence directly after it.
constexpr std::string_view amountRules =
    "Réponds exclusivement par un seul objet JSON ayant exactement cette structure. Utilise null pour les valeurs "
    "manquantes. Tous les montants sous forme de nombres avec un point comme séparateur décimal (p. ex. 1234.56), "
    "sans symbole monétaire et sans séparateur de milliers.";

// Fills the table in an order that matters: the extraction prompts have to be set before
// defaultTagRules, because the type rules take copies of them. A rule built earlier would hold
// whatever the field contained at that moment, and a later change to the field would not reach the
// rule.
LanguageContent build() {
    LanguageContent content;
    // Has to be a reference. With a plain copy, the assignments below would fill a local table and
    // the returned content would keep its defaults.
    LocalizedDefaultsTable& t = content.table;

    // The names in brackets after the headings, date, type and details, are the keys of the JSON
    // line near the end, so they stay untranslated and change together with it. The nine example
    // types are spelled exactly like the display names in defaultTagRules; rename them in both
    // places. The date keeps the precision of the document: "mars 2024" gives "2024-03", without
    // an invented day. The placeholder token comes last, after the line that announces the
    // document text. The std::string around the literal is what makes the + possible.
    t.mainPrompt =
        std::string(
            "Analyse le texte du document ci-dessous et fournis des informations pour nommer le fichier.\n"
            "\n"
            "1. Date (date) : Trouve la date la plus importante du document (p. ex. la date de facture ou d'émission) et "
            "indique-la aussi précisément que le document le permet : \"YYYY-MM-DD\" si le jour, le mois et l'année sont "
            "connus, \"YYYY-MM\" si seuls le mois et l'année sont connus, \"YYYY\" si seule l'année est connue. Si aucune "
            "date n'est reconnaissable, date vaut null.\n"
            "\n"
            "2. Type de document (type) : Détermine le type du document aussi précisément que possible, p. ex. "
            "« Facture », « Police d'Assurance », « Relevé Bancaire », « Bon de Livraison », « Devis », « Manuel », "
            "« Contrat », « Rappel de Paiement », « Avis de Résiliation ».\n"
            "\n"
            "3. Détails (details) : Les détails les plus importants, pour que le nom du fichier montre d'un coup d'œil de "
            "quoi traite le document – le plus important d'abord. Le nom peut être long : mieux vaut trop de détails "
            "pertinents que trop peu, mais sans mots de remplissage. Sépare plusieurs éléments par des virgules. "
            "Mentionne par exemple :\n"
            "   - Facture : entreprise/prestataire et montant total avec la devise\n"
            "   - Police d'Assurance : assureur, type d'assurance, numéro de police\n"
            "   - Relevé Bancaire : banque ou émetteur de la carte, nouveau solde avec la devise\n"
            "   - Bon de Livraison : entreprise/fournisseur, numéro de commande ou de bon de livraison\n"
            "   - Devis : entreprise/prestataire, montant total du devis\n"
            "   - Contrat/Avis de Résiliation/Rappel de Paiement : cocontractant, numéro de contrat ou de client\n"
            "   - Autres documents : les détails reconnaissables les plus importants (entreprise, numéro, montant, etc.)\n"
            "Ne mentionne que les détails réellement présents dans le document ; omets simplement ceux qui manquent.\n"
            "\n"
            "Réponds exclusivement au format JSON suivant, sans autres explications :\n"
            "{\"date\": \"YYYY-MM-DD\" ou \"YYYY-MM\" ou \"YYYY\" ou null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Texte du document :\n") +
        std::string(documentTextPlaceholderToken);

    // The arguments are the task with its rules, the JSON skeleton, the notes on single keys, and
    // the label for the document text. The notes keep rates and totals apart: with 100.00 net at
    // 10 % and 200.00 net at 20 %, "vatRates" gets two objects, while "netAmount" is 300.00,
    // "vatAmount" 50.00 and "grossAmount" 350.00. Quoted key names in the notes have to match
    // those in the skeleton, or the note explains a key the model never sees.
    t.extractionInvoice = prompt(
        std::string("Analyse la facture ci-dessous et extrais toutes les données de la facture.\n\n") +
            std::string(amountRules),
        extractionSkeletons::invoice,
        "Remarques :\n"
        "- Une facture peut comporter PLUSIEURS taux de TVA (p. ex. 10 et 20 %). Indique chaque taux présent comme un "
        "objet distinct dans \"vatRates\". \"netAmount\", \"vatAmount\" et \"grossAmount\" sont toujours les totaux "
        "sur l'ensemble des taux.\n"
        "- \"ibans\" : tous les IBAN ou numéros de compte indiqués dans le document (il peut y en avoir plusieurs).\n"
        "- \"emails\" : toutes les adresses e-mail reconnues dans le document.\n"
        "- \"senderVatId\" est le numéro de TVA intracommunautaire de l'émetteur de la facture, \"recipientVatId\" "
        "celui du destinataire.\n"
        "- \"reverseCharge\" : true uniquement si l'autoliquidation (reverse charge) est expressément mentionnée.\n"
        "- \"country\" : tel qu'indiqué dans le document (nom du pays ou code ISO).",
        "Texte de la facture :");
    // The skeleton is a function here because it carries a hint in the prompt's language, the
    // French words for the account or card number. The added sentence fixes the sign: debits
    // printed as -250,00 are to be returned as 250.00, since the key already says which direction
    // the money went. Its leading space separates it from the full stop that ends amountRules. The
    // notes are empty because the keys get no further explanation.
    t.extractionBankStatement = prompt(
        std::string("Analyse le relevé bancaire ou le relevé de carte de crédit ci-dessous et extrais les chiffres "
                    "clés.\n\n") +
            std::string(amountRules) + " \"totalDebits\" et \"totalCredits\" toujours sous forme de nombres positifs.",
        extractionSkeletons::bankStatement("IBAN, numéro de compte ou numéro de carte de crédit"), "",
        "Texte du document :");
    // Serves two types below, enrollment and schoolEnrollment, which is why the first sentence
    // names both kinds of certificate and the note on "studentId" covers school papers. It states
    // its own JSON rules instead of using amountRules: what needs fixing here is the date format,
    // not amounts.
    t.extractionEnrollment = prompt(
        "Analyse le certificat d'inscription / l'attestation de scolarité ci-dessous et extrais les informations sur "
        "la personne et sur l'attestation.\n"
        "\n"
        "Réponds exclusivement par un seul objet JSON ayant exactement cette structure. Utilise null pour les valeurs "
        "manquantes. Dates au format \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Remarques :\n"
        "- \"studentId\" : pour les attestations scolaires, le numéro d'élève ou de référence, le cas échéant.\n"
        "- \"programType\" : p. ex. temps plein, temps partiel, licence, scolarité.\n"
        "- \"degree\" : p. ex. Bachelor of Science, baccalauréat, diplôme.\n"
        "- \"issuingAuthority\" : université, école supérieure ou établissement scolaire qui a délivré le document.",
        "Texte du document :");
    // Covers dates and amounts in one sentence because it isn't tied to a kind of document. No
    // rule in defaultTagRules carries this prompt; even "other" has std::nullopt as its
    // extraction.
    t.extractionGeneric = prompt(
        "Analyse le document ci-dessous et extrais les informations.\n"
        "\n"
        "Réponds exclusivement par un seul objet JSON ayant exactement cette structure. Utilise null pour les valeurs "
        "manquantes. Dates au format \"YYYY-MM-DD\", montants sous forme de nombres avec un point comme séparateur "
        "décimal.",
        extractionSkeletons::generic, "", "Texte du document :");

    // Builds one rule from the four values that differ between the types. The id is a fixed key
    // and stays the same in any language; the name is the French text. std::nullopt means the type
    // has no extraction prompt of its own. Give the keywords in a single pair of braces: with a
    // second pair around two literals, C++ can take them as the start and end of one string.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are positional and must follow the order of TagRule's members. The empty
        // braces and the false are the same for each type in this table. The list and the prompt
        // arrive by value, so moving them on saves a second copy.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // "police" alone would also match the police; the insurance keywords say which one is meant.
    t.defaultTagRules = {
        type("invoice", "Facture", {"facture", "note d'honoraires"}, t.extractionInvoice),
        type("deliveryNote", "Bon de Livraison", {"bon de livraison", "bordereau de livraison"}, std::nullopt),
        type("bankStatement", "Relevé Bancaire", {"relevé bancaire", "relevé de compte", "relevé de carte"},
             t.extractionBankStatement),
        type("insurancePolicy", "Police d'Assurance", {"police d'assurance", "assurance"}, std::nullopt),
        type("quote", "Devis", {"devis", "offre de prix", "estimation"}, std::nullopt),
        type("contract", "Contrat", {"contrat", "convention"}, std::nullopt),
        type("reminder", "Rappel de Paiement", {"rappel de paiement", "relance", "mise en demeure"}, std::nullopt),
        type("termination", "Avis de Résiliation", {"résiliation", "annulation"}, std::nullopt),
        type("manual", "Manuel", {"manuel", "mode d'emploi", "notice"}, std::nullopt),
        type("enrollment", "Certificat d'Inscription",
             {"certificat d'inscription", "attestation d'inscription", "inscription universitaire"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Attestation de Scolarité", {"attestation de scolarité", "certificat de scolarité"},
             t.extractionEnrollment),
        type("other", "Autres Documents", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Tu es un assistant d'analyse de documents. Réponds exclusivement par un seul objet JSON, sans autres "
        "explications.";
    // The answer is meant to take the place of the marked passage, so a title, quotation marks or
    // repeated neighbouring text would end up in the document.
    t.draftRewriteSystem =
        "Tu réécris un passage marqué d'un document. Réponds uniquement avec le nouveau passage - sans explication, "
        "sans titre, sans guillemets, et ne répète pas le texte qui l'entoure.";
    // Makes sense only on a second attempt, as it tells the model that its last answer contained
    // more than the replacement. In a first request that statement would be untrue.
    t.draftRewriteStrictSuffix =
        "IMPORTANT : ta dernière réponse contenait plus que le texte de remplacement. Réponds MAINTENANT UNIQUEMENT "
        "avec le texte qui remplace le passage marqué. Ne répète pas un seul mot du texte qui le précède ou qui le "
        "suit. N'écris pas d'introduction. Commence directement par le premier mot du texte de remplacement et "
        "arrête-toi après le dernier.";
    // The names in double braces are placeholders and must not be translated or respaced. The
    // marked passage stands between the text before and after it, as in the document, and the
    // instruction comes last.
    t.draftRewriteUser =
        "Section : {{HEADING}}\n"
        "\n"
        "Faits essentiels :\n"
        "{{FACTS}}\n"
        "\n"
        "Texte avant :\n"
        "{{BEFORE}}\n"
        "\n"
        "Passage marqué :\n"
        "{{SELECTION}}\n"
        "\n"
        "Texte après :\n"
        "{{AFTER}}\n"
        "\n"
        "Consigne : {{INSTRUCTION}}";
    // Differs from the extraction prompts in two ways: a field without a clear answer is left out
    // instead of being null, and values are strings, so an amount comes back as "1234.56" with
    // quotes. Code that reads the reply has to expect missing keys.
    t.draftFactsSystem =
        "Tu extrais des valeurs pour des champs nommés à partir d'extraits de documents. Réponds UNIQUEMENT par un "
        "seul objet JSON : le nom du champ comme clé, la valeur comme chaîne. Omets tout champ auquel les extraits ne "
        "répondent pas clairement. N'invente rien.";
    t.draftFactsUser =
        "Champs :\n"
        "{{FIELDS}}\n"
        "\n"
        "Extraits des documents :\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Tu es un assistant chargé de nommer des fichiers. Réponds exclusivement par un seul objet JSON, sans autres "
        "explications.";
    // The two examples show the wanted form: words joined by underscores, no extension and no
    // accents, as in "Supermarche". The key "filename" is part of the reply format and stays in
    // English.
    t.imageNamingInstruction =
        "Crée un nom de fichier adapté, court et concis pour cette image (2 à 5 mots reliés par des tirets bas, SANS "
        "extension de fichier), p. ex. « Ticket_Supermarche » ou « Photo_Vacances_Plage ». Réponds exclusivement au "
        "format JSON : {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Tu es un assistant précis chargé d'extraire des données structurées de documents commerciaux. Réponds "
        "exclusivement par un seul objet JSON, sans autres explications.";
    // Same wording as the label passed to the bank statement, enrollment and generic prompts; the
    // invoice prompt has its own.
    t.documentTextFallbackLabel = "Texte du document :";
    // The order of the payment details is spelled out because an EPC code holds them as bare lines
    // without labels. Only the position tells the model which line is the BIC and which the IBAN.
    t.barcodeSectionIntro =
        "Le document contient en outre les codes-barres/codes QR suivants, décodés automatiquement. Ce contenu est "
        "exact et plus fiable que le texte OCR – privilégie-le chaque fois qu'il contient des données pertinentes (un "
        "code QR EPC/Giro, par exemple, contient le BIC, le bénéficiaire, l'IBAN et le montant, dans cet ordre) :";
    t.barcodePageLabel = "page";

    // The quoted sentence for a missing answer must stay identical to chatNoInfoAnswer below, down
    // to the full stop. The guillemets only mark the quotation and are not part of that constant.
    // The numbers the model cites, such as [1], are those of the numbered excerpts.
    t.chatSystemMessage =
        "Tu es un assistant serviable qui répond aux questions sur la base de connaissances personnelle de "
        "l'utilisateur. Réponds UNIQUEMENT avec des faits qui figurent littéralement dans les extraits numérotés "
        "ci-dessous – n'invente jamais de chiffres, de noms ni de faits. Si les extraits ne contiennent pas la "
        "réponse, réponds exactement : « La base de connaissances ne contient aucune information à ce sujet. » Cite "
        "les extraits utilisés par leur numéro, p. ex. [1]. Réponds dans la langue dans laquelle la question est "
        "posée.";
    t.chatContextIntro = "Extraits de la base de connaissances :";
    t.chatHistoryIntro = "Conversation jusqu'ici :";
    t.chatQuestionIntro = "Question :";
    t.chatAnswerInstruction = "Réponds directement à la question – ne répète ni les extraits ni ces instructions.";
    t.chatImageDescribeSystemMessage =
        "Tu décris des photos avec précision pour une recherche documentaire ultérieure. Concentre-toi sur ce qui est "
        "objectivement visible : les objets, leur état, les dommages ou défauts visibles, et lis tout texte, chiffre "
        "ou code d'erreur exactement tel qu'il s'affiche. Aucune spéculation au-delà du visible.";
    t.chatImageDescribeInstruction =
        "Décris cette photo avec précision. Lis exactement tout texte, chiffre ou code d'erreur visible.";
    t.chatImageContextIntro = "Description de la photo jointe :";
    t.chatImageRecognizedTextLabel = "Texte reconnu sur la photo (exact, lu sur l'appareil) :";
    // %@ is the slot for the name of the attached document and has to survive any rewording.
    t.chatAttachmentIntro = "Contenu du document joint « %@ » :";
    // Loosens chatSystemMessage, which admits facts from the excerpts alone: without this note, a
    // question about an attachment could end in the "no information" answer although the
    // attachment settles it. For photos it ranks the recognized text above the description, the
    // two parts introduced by the labels above. Totals are reported, not repaired: with items of
    // 40 and 50 and a printed total of 100, the answer keeps 100 and names the line that doesn't
    // add up.
    t.chatAttachmentSystemNote =
        "Une photo ou un document est joint à ce message ; son contenu figure ci-dessous. Réponds aux questions sur la "
        "pièce jointe directement à partir de ce contenu. Les extraits de la base de connaissances ne sont qu'un "
        "contexte supplémentaire, et la réponse d'absence d'information ne doit pas être utilisée lorsque la pièce "
        "jointe répond à la question. Si une photo est accompagnée à la fois d'une description et d'un texte reconnu, "
        "reprends les chiffres, les dates et les identifiants du texte reconnu – il est lu mot pour mot, alors que la "
        "description n'est que de la prose. Restitue un tableau sous forme de tableau et n'omets aucune ligne. Si un "
        "total indiqué ne correspond pas à ses composantes, indique de quelle ligne il s'agit au lieu de le corriger "
        "en silence.";
    // %1$d is a positional slot used twice, so a single number fills both places: with 3, the text
    // asks for 3 drafts and for an array of exactly 3 strings. Keep the 1$ in both, or the second
    // slot would look for another argument. The key "suggestions" belongs to the reply format and
    // is not translated.
    t.chatSupportSystemMessage =
        "Tu rédiges des réponses pour le service client. Tu reçois un message entrant d'un client et des extraits "
        "numérotés de la base de connaissances de l'entreprise. Écris %1$d brouillons de réponse différents qu'un "
        "agent du support pourrait envoyer, avec des approches distinctes (par exemple une solution directe ou une "
        "question de clarification). Appuie chaque affirmation sur les extraits et n'invente jamais de faits qu'ils "
        "ne couvrent pas. Écris dans la langue du client, prêt à envoyer, sans espaces réservés. Réponds "
        "exclusivement en JSON dans ce format, sans autres explications : un objet avec l'unique clé \"suggestions\", "
        "dont la valeur est un tableau d'exactement %1$d chaînes, une par brouillon ; chaque chaîne est le texte "
        "complet, prêt à envoyer, de ce brouillon, jamais une étiquette ni un espace réservé.";
    // The drafts written so far go into %@ at the very end, so the model can see what the new one
    // has to differ from.
    t.chatSupportAnotherDraft =
        "Écris exactement un brouillon de réponse supplémentaire. Il doit se distinguer nettement des brouillons déjà "
        "écrits par son approche et sa formulation – un autre angle, pas une reformulation. Brouillons déjà écrits :\n"
        "%@";
    t.chatSupportMessageIntro = "Message entrant du client :";
    t.chatBusinessContextIntro = "Données vérifiées issues du système de gestion connecté – ces valeurs font foi :";
    // Repeats the sentence quoted in chatSystemMessage. Change both together, otherwise the model
    // is told to give an answer that differs from this constant.
    t.chatNoInfoAnswer = "La base de connaissances ne contient aucune information à ce sujet.";
    // Rules out a list at the end of the answer, not the numbers such as [1] inside the text.
    t.chatNoSourceListInstruction =
        "N'ajoute jamais de liste de sources à la fin de ta réponse – l'application affiche elle-même les sources.";
    t.chatTemplateBriefWithSources =
        "Réponds de la façon la plus brève possible – deux à trois phrases au maximum. Cite dans le texte les extraits "
        "utilisés par leur numéro, p. ex. [1].";
    // The variants without sources withdraw the request for numbers that chatSystemMessage makes.
    // The length rule is the same as in the variant with sources, so edit the two as a pair.
    t.chatTemplateBriefNoSources =
        "Réponds de la façon la plus brève possible – deux à trois phrases au maximum. N'inclus pas de références aux "
        "sources dans le texte.";
    t.chatTemplateDetailedWithSources =
        "Réponds de manière détaillée et bien structurée : d'abord un bref résumé, puis les détails pertinents tirés "
        "des extraits. Cite dans le texte les extraits utilisés par leur numéro, p. ex. [1].";
    t.chatTemplateDetailedNoSources =
        "Réponds de manière détaillée et bien structurée : d'abord un bref résumé, puis les détails pertinents tirés "
        "des extraits. N'inclus pas de références aux sources dans le texte.";
    // Turns a follow-up into a question that can be searched without the conversation. After a
    // question about the net amount of an invoice, "et en brut ?" becomes a full question about
    // the gross amount of that same invoice. A question that is already complete is to come back
    // unchanged.
    t.chatRewriteSystemMessage =
        "Reformule la question de suivi de l'utilisateur en une seule question de recherche complète et "
        "compréhensible à elle seule. Utilise la conversation pour résoudre les références (p. ex. « et en brut ? » "
        "ou « porte-t-elle des lunettes ? »). Réponds UNIQUEMENT avec la question reformulée, dans la langue de la "
        "question. Si la question se comprend déjà à elle seule, répète-la telle quelle.";
    // Puts a question back to the user ahead of both guessing and the "no information" answer, but
    // only if the excerpts hold several possible answers, for example two models with different
    // values.
    t.chatClarifyInstruction =
        "Si la question est ambiguë et que les extraits contiennent plusieurs réponses possibles – par exemple "
        "plusieurs modèles, versions ou personnes –, pose UNE courte question de clarification au lieu de deviner ou "
        "d'utiliser la réponse d'absence d'information.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Photo";
    content.photo.keywords = {"photo", "photographie"};
    // Ends with a colon and a blank line, and the explanation opens with a blank line: the JSON
    // form the sentence announces belongs between the two.
    content.photo.header =
        "Décris cette photo sous forme de données structurées. Réponds avec exactement un objet JSON de cette forme "
        ":\n\n";
    // The quoted names are JSON keys and have to match the form shown before this text. An image
    // without readable text gives an empty string for "textInImage", unlike the document prompts,
    // which use null for missing values. The key "keywords" asks for search words about one
    // picture and has nothing to do with the type's own keywords set above.
    content.photo.explanation =
        "\n\n\"scene\" : ce que montre la photo, en une phrase. \"setting\" : intérieur ou extérieur, et le type de "
        "lieu. \"people\" : combien de personnes sont visibles et ce que l'on voit d'elles – vêtements, tranche d'âge "
        "approximative, ce qu'elles font ; jamais un nom. \"objects\" et \"animals\" : les éléments principaux de "
        "l'image. \"textInImage\" : le texte lisible dans l'image, ou une chaîne vide. \"colors\" : les couleurs "
        "dominantes. \"lighting\" : lumière du jour, nuit, flash, contre-jour, etc. \"mood\" : l'impression "
        "générale. \"keywords\" : cinq à dix mots-clés pour la recherche. N'omets rien de ce que tu vois ; n'invente "
        "rien de ce que tu ne vois pas.";
    return content;
}

}  // namespace

// Returns a pointer that is never null and stays valid until the program ends. The function keeps
// ownership, so callers must not delete it.
const LanguageContent* languageContent::fr() {
    // Built on the first call and reused afterwards; C++ guarantees that this happens once even if
    // several threads arrive together. Being local to the function, it also doesn't depend on the
    // order in which global objects in other source files are initialized.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
