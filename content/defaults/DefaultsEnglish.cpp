// The English content: the prompt table, its document types and extraction prompts, and
// the photo type's words. Its texts are also the defaults of every table field that a
// translated table leaves out, so they are constants that exist before any table.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {

namespace englishDefaults {

// constinit makes the compiler reject an initializer that would have to run at start-up, so these
// views can be read while other static objects are still being built. Each view points at a string
// literal, which lives as long as the program. This text speaks of "your last answer", so it only
// makes sense on a repeat attempt, after a reply that held more than the replacement.
constinit const std::string_view draftRewriteStrictSuffix =
    "IMPORTANT: your last answer contained more than the replacement. Answer NOW with the replacement for the "
    "marked passage ALONE. Do not repeat a single word of the text before or after it. Do not write an "
    "introduction. Start directly with the first word of the replacement and stop after its last.";

// The sentence demanded for an unanswered question is written out here and again in
// chatNoInfoAnswer. The two must stay identical character for character, including the full stop,
// or a reply that obeys this prompt no longer equals the constant.
constinit const std::string_view chatSystemMessage =
    "You are a helpful assistant that answers questions about the user's personal document store. Answer ONLY "
    "with facts that literally appear in the numbered excerpts below – never invent numbers, names or facts. If the "
    "excerpts do not contain the answer, reply exactly: \"The document store contains no information on this.\" "
    "Reference the excerpts you used by their numbers, e.g. [1]. Answer in the same language the question is "
    "asked in.";

// The reply takes one of two forms: the finished document, or a single line starting with
// RUECKFRAGE: that holds one question. The marker is part of the reply format and not prose, so it
// must not be reworded or translated along with the rest. The check comes first in the prompt
// because a document already begun could no longer be replaced by that one line.
constinit const std::string_view draftWritingSystem =
    "FIRST RULE: check first whether an essential detail is missing. If one is, write NOTHING of the document – "
    "answer with exactly one line:\n"
    "RUECKFRAGE: <your one question>\n"
    "Never invent a name, an amount, a date or a number, and never insert a placeholder like [enter here] – both "
    "are mistakes. Ask only about what you truly cannot decide, one question at a time, never a list.\n"
    "\n"
    "You write documents for the user. Excerpts from the user's document store may be provided below: use them where "
    "they fit and follow them exactly for names, numbers and dates. Where they say nothing about the task, write "
    "from general knowledge anyway – never refuse and never state that the document store has no information. "
    "Deliver the finished document itself, with no preamble and no commentary. Write in the language of the request.";

constinit const std::string_view chatContextIntro = "Document store excerpts:";
constinit const std::string_view chatAnnotationLabel = "marked by you";
constinit const std::string_view chatHistoryIntro = "Conversation so far:";
constinit const std::string_view chatQuestionIntro = "Question:";
constinit const std::string_view chatAnswerInstruction =
    "Answer the question directly – do not repeat the excerpts or this prompt.";
// Codes have to be copied exactly because the description serves a document search: a display
// showing E04 is found under E04, not under "an error code".
constinit const std::string_view chatImageDescribeSystemMessage =
    "You describe photos precisely for a downstream document search. Focus on what is objectively visible: "
    "objects, their condition, visible damage or defects, and read any text, numbers or error codes exactly as "
    "displayed. No speculation beyond the visible.";
constinit const std::string_view chatImageDescribeInstruction =
    "Describe this photo precisely. Read any visible text, numbers or error codes exactly.";
constinit const std::string_view chatImageContextIntro = "Description of the attached photo:";
// The label tells the model that this text was read and not described, so it can be given more
// weight than the prose under chatImageContextIntro when the two differ.
constinit const std::string_view chatImageRecognizedTextLabel = "Text recognized in the photo (exact, read locally):";
// The %@ stands between quotation marks, so a document called report.pdf gives: Content of the
// attached document "report.pdf":. Standard printf has no %@ conversion, so the text needs a
// formatter that knows it.
constinit const std::string_view chatAttachmentIntro = "Content of the attached document \"%@\":";
// chatSystemMessage allows only facts from the numbered excerpts, and an attachment is not one of
// them. Without this exception the model could give the no-information reply although the
// attachment holds the answer.
constinit const std::string_view chatAttachmentSystemNote =
    "This message has a photo or document attached; its content is included below. Answer questions about the "
    "attachment directly from that content. The knowledge-base excerpts are only additional context, and the "
    "no-information reply must not be used when the attachment answers the question.";

// %1$d is positional, so one argument fills both places: with 3, the prompt asks for 3 drafts and
// for an array of exactly 3 strings. Plain %d would take a second argument for the second place.
// The key "suggestions" is part of the reply format and must keep its spelling.
constinit const std::string_view chatSupportSystemMessage =
    "You draft replies for customer support. You receive an incoming customer message and numbered excerpts "
    "from the company's document store. Write %1$d alternative reply drafts that a support agent could send, "
    "differing in approach (for example a direct solution versus a clarifying question). Ground every factual claim in "
    "the excerpts and never invent facts they do not cover. Write in the customer's language, ready to send, "
    "without any placeholders. Respond exclusively as JSON in this format, with no further explanation: an object "
    "with the single key \"suggestions\", whose value is an array of exactly %1$d strings, one per draft; each "
    "string is the complete, ready-to-send text of that draft, never a label or placeholder.";

// The %@ comes last because the schema follows the sentence that announces it. The prompt mentions
// internal notes the customer never saw so that the model treats them as background when it writes
// a text meant for that customer.
constinit const std::string_view chatSupportSchemaSystemMessage =
    "You draft replies for customer support. You receive an incoming customer message, numbered excerpts from "
    "the company's document store and, where present, verified business data from the company's system and the "
    "earlier thread with the customer, including internal notes that the customer never saw. Ground every "
    "factual claim in the excerpts and the business data. Write the reply texts in the customer's language, "
    "complete and ready to send, without placeholders. "
    "Respond exclusively as one JSON object that follows exactly this schema – the same keys, nothing added, no "
    "further explanation and no Markdown fence:\n"
    "%@";

// This asks for one draft at a time. The earlier drafts fill the %@ at the end, since the model
// can only differ from texts it has been shown.
constinit const std::string_view chatSupportAnotherDraft =
    "Write exactly one further reply draft. It must differ clearly in approach and wording from the drafts "
    "already written – a different angle, not a rephrasing. Drafts already written:\n"
    "%@";
constinit const std::string_view chatSupportMessageIntro = "Incoming customer message:";
constinit const std::string_view chatBusinessContextIntro =
    "Verified data from the connected business system – these values are authoritative:";
constinit const std::string_view chatNoInfoAnswer = "The document store contains no information on this.";
// This forbids only a closing list. Inline numbers such as [1] remain allowed, so it does not
// conflict with the two templates that ask for them.
constinit const std::string_view chatNoSourceListInstruction =
    "Never append a list of sources at the end of your answer – the app displays the sources itself.";

// Four templates cover two independent choices, brief or detailed and with or without sources. The
// wording about length is the same within each pair, so a change to one text belongs in its
// partner too.
constinit const std::string_view chatTemplateBriefWithSources =
    "Answer as briefly as possible – two to three sentences at most. Reference the excerpts you used inline with "
    "their numbers, e.g. [1].";
// The ban on references has to be spelled out, because chatSystemMessage asks for excerpt numbers.
// Merely leaving the request out here would not cancel that instruction.
constinit const std::string_view chatTemplateBriefNoSources =
    "Answer as briefly as possible – two to three sentences at most. Do not include source references in the "
    "text.";
constinit const std::string_view chatTemplateDetailedWithSources =
    "Answer in detail and well-structured: first a short summary, then the relevant details from the excerpts. "
    "Reference the excerpts you used inline with their numbers, e.g. [1].";
constinit const std::string_view chatTemplateDetailedNoSources =
    "Answer in detail and well-structured: first a short summary, then the relevant details from the excerpts. "
    "Do not include source references in the text.";

// A follow-up alone gives a search too little to go on. After "What is the net total of the March
// invoice?", the question "and gross?" should become "What is the gross total of the March
// invoice?". A self-contained question is repeated unchanged, so the reply is a usable search
// question in both cases.
constinit const std::string_view chatRewriteSystemMessage =
    "Rewrite the user's follow-up question as one complete, self-contained search question. Use the conversation "
    "to resolve references (e.g. \"and gross?\" or \"does she wear glasses?\"). Reply with ONLY the rewritten "
    "question, in the language of the question. If the question is already self-contained, repeat it unchanged.";

// This narrows the fixed no-information reply: several possible answers are not the same as no
// answer, so the model asks back once instead.
constinit const std::string_view chatClarifyInstruction =
    "If the question is ambiguous and the excerpts contain several possible answers – for example several "
    "models, versions or people – ask ONE short clarifying question instead of guessing or using the "
    "no-information reply.";

// The %@ takes the topic of the table. Every key must come back even when its value is unknown, so
// a gap shows up as null and not as a missing key. Computed numbers are ruled out so that a cell
// holds only what the document states.
constinit const std::string_view feldsatzPromptIntro =
    "You fill one row of a table from this document. The table is about: %@. Read the fields listed below from "
    "the document. Respond exclusively with one JSON object in exactly the shape given – exactly these keys, "
    "nothing added, no explanation and no Markdown fence. A value the document does not state is null – never a "
    "guess and never a computed number.";
// The words in brackets are the legend for the field lines that follow, for example "total
// (number): amount to pay". Lines written in another pattern would no longer match it.
constinit const std::string_view feldsatzPromptFields = "Fields (key (kind): meaning):";
constinit const std::string_view feldsatzPromptShape = "Shape of the answer:";
// The rules cover the four kinds that feldsatzVorschlagPrompt offers: date, number, boolean and
// text. An amount printed as 1.234,56 € is to come back as 1234.56. The explicit null keeps an
// unknown amount apart from a real 0, and an unknown text apart from an empty one.
constinit const std::string_view feldsatzPromptRules =
    "Dates as YYYY-MM-DD. Numbers and amounts as plain numbers with a period as decimal separator, without "
    "currency symbol and without thousands separator. Yes/no as true or false. Texts short and in the "
    "document's language, as written. Anything the document does not state is the JSON value null – not 0, not "
    "an empty string and not the word \"null\".";

// The four arguments are positional: topic, number of sample documents, language for titles and
// hints, and the excerpts. A translation may reorder them, but the numbers and their d or @ must
// stay. The braces are literal JSON, so a brace-based formatter such as std::format cannot process
// this text. The choices "text|number|date|boolean" are alternatives, of which the model picks one
// per field.
constinit const std::string_view feldsatzVorschlagPrompt =
    "You design the columns of a table that is built from many documents. The table is about: %1$@.\n"
    "Below are excerpts from %2$d sample documents. Propose the fields such a table should have so that every "
    "document can fill its row – typically a date, a counterpart (company, doctor, workshop …), a kind, amounts "
    "and the facts that matter for the topic. Between 5 and 14 fields.\n"
    "Keys in English camelCase without spaces; titles and hints in %3$@. Mark as required the one to three "
    "fields that every document of this topic states.\n"
    "Respond exclusively with one JSON object:\n"
    "{\"name\": \"short name of the table\", \"purpose\": \"one sentence what the table is about\", \"fields\": "
    "[{\"key\": \"camelCaseKey\", \"title\": \"column title\", \"type\": \"text|number|date|boolean\", \"hint\": "
    "\"what to read, one sentence\", \"required\": false}]}\n"
    "\n"
    "Excerpts:\n"
    "%4$@";

}  // namespace englishDefaults

namespace {

using languageContent::prompt;

// The invoice and bank statement prompts share these rules. The text ends without a space or line
// break, so whatever is appended must bring its own separator. It is wrapped in std::string where
// it is joined, because the + operator of std::string accepts no string_view before C++26.
constexpr std::string_view amountRules =
    "Respond exclusively with a single JSON object in exactly this structure. Use null for missing values. All "
    "amounts as numbers with a period as the decimal separator (e.g. 1234.56), without currency symbol and "
    "without thousands separator.";

// t refers to the table inside content, so each assignment through it lands in the object that is
// returned. The order matters in one place: the extraction prompts must be set before
// defaultTagRules, which copies three of them.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The type examples are spelled exactly like the display names in defaultTagRules below, so a
    // renamed type should be changed in both places. The date keeps the precision of the document:
    // "March 2024" gives "2024-03", not an invented first of the month. The placeholder token
    // comes last, on a line of its own below the label, so the instructions come before the
    // document text.
    t.mainPrompt =
        std::string(
            "Analyze the following document text and provide information for naming the file.\n"
            "\n"
            "1. Date (date): Find the most important date of the document (e.g. invoice date or issue date) and give it "
            "as precisely as the document allows: \"YYYY-MM-DD\" if day, month and year are known, \"YYYY-MM\" if only "
            "month and year are known, \"YYYY\" if only the year is known. If no date is recognizable, date is null.\n"
            "\n"
            "2. Document type (type): Determine the type of the document as precisely as possible, e.g. \"Invoice\", "
            "\"Insurance Policy\", \"Bank Statement\", \"Delivery Note\", \"Quote\", \"Manual\", \"Contract\", "
            "\"Payment Reminder\", \"Termination Notice\".\n"
            "\n"
            "3. Details (details): The most important details, so that the file name shows at a glance what the "
            "document is about – the most important first. The name may be long: rather too many meaningful details "
            "than too few, but no filler words. Separate several items with commas. Mention for example:\n"
            "   - Invoice: company/provider and total amount with currency\n"
            "   - Insurance Policy: insurer, type of insurance, policy number\n"
            "   - Bank Statement: bank or card company, new balance with currency\n"
            "   - Delivery Note: company/supplier, order or delivery note number\n"
            "   - Quote: company/provider, quote total\n"
            "   - Contract/Termination Notice/Payment Reminder: contract partner, contract or customer number\n"
            "   - Other documents: the most important recognizable details (company, number, amount, etc.)\n"
            "Only mention details actually present in the document; simply omit missing details.\n"
            "\n"
            "Respond exclusively in the following JSON format, without further explanations:\n"
            "{\"date\": \"YYYY-MM-DD\" or \"YYYY-MM\" or \"YYYY\" or null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Document text:\n") +
        std::string(documentTextPlaceholderToken);

    // The arguments are the task with its rules, the JSON skeleton, notes on single keys, and the
    // label for the text. The totals run across all rates: 100.00 at 10% and 200.00 at 20% give
    // two objects in "vatRates", with netAmount 300.00, vatAmount 50.00 and grossAmount 350.00.
    // The percent signs here are plain text, so this prompt must not go through a printf-style
    // formatter.
    t.extractionInvoice = prompt(
        std::string("Analyze the following invoice and extract all invoice details.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Notes:\n"
        "- An invoice can have MULTIPLE VAT rates (e.g. 10% and 20%). List every rate that occurs as its own object "
        "in \"vatRates\". \"netAmount\", \"vatAmount\" and \"grossAmount\" are always the totals across all rates.\n"
        "- \"ibans\": all IBANs or account numbers stated in the document (there can be several).\n"
        "- \"emails\": all email addresses recognized in the document.\n"
        "- \"senderVatId\" is the VAT ID of the invoice issuer, \"recipientVatId\" that of the recipient.\n"
        "- \"reverseCharge\": true only if reverse charge / the shift of tax liability is explicitly mentioned.\n"
        "- \"country\": as stated in the document (country name or ISO code).",
        "Invoice text:");
    // The added sentence begins with a space because amountRules ends directly after its full
    // stop. It fixes the sign: debits printed as -250.00 are reported as 250.00, since the key
    // already tells the direction. The skeleton is a function here because its account description
    // is worded in the prompt's language.
    t.extractionBankStatement = prompt(
        std::string("Analyze the following bank statement or credit card statement and extract the key figures.\n\n") +
            std::string(amountRules) + " \"totalDebits\" and \"totalCredits\" always as positive numbers.",
        extractionSkeletons::bankStatement("IBAN, account number or credit card number"), "", "Document text:");
    // This prompt states its own rules, since it asks for dates and not for amounts. Two document
    // types use it, enrollment and schoolEnrollment, which is why the notes speak of universities
    // and schools alike.
    t.extractionEnrollment = prompt(
        "Analyze the following certificate of enrollment / school attendance confirmation and extract the personal "
        "and confirmation details.\n"
        "\n"
        "Respond exclusively with a single JSON object in exactly this structure. Use null for missing values. "
        "Dates in \"YYYY-MM-DD\" format.",
        extractionSkeletons::enrollment,
        "Notes:\n"
        "- \"studentId\": for school confirmations, the student or reference number if applicable.\n"
        "- \"programType\": e.g. full-time, part-time, bachelor's program, school attendance.\n"
        "- \"degree\": e.g. Bachelor of Science, high school diploma, degree.\n"
        "- \"issuingAuthority\": university, college or school that issued the document.",
        "Document text:");
    // The subject is unknown here, so the prompt fixes the format of both dates and amounts. None
    // of the rules in defaultTagRules carries it.
    t.extractionGeneric = prompt(
        "Analyze the following document and extract the details.\n"
        "\n"
        "Respond exclusively with a single JSON object in exactly this structure. Use null for missing values. "
        "Dates in \"YYYY-MM-DD\" format, amounts as numbers with a period as the decimal separator.",
        extractionSkeletons::generic, "", "Document text:");

    // The parameters are taken by value and moved into the rule, so each rule owns its strings. A
    // later change to t.extractionInvoice would not reach the rule built from it.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The braces fill the rule by position, so the sequence must follow the declaration of
        // TagRule. For each type built here the fourth value starts empty and the last one is
        // false.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are language-neutral and recur unchanged in the Finnish table, while names and
    // keywords are translated. A text with "school enrollment" also contains "enrollment", the
    // keyword of the type before it, but both types carry the same extraction prompt. "other" has
    // no keywords, so no keyword can lead to it.
    t.defaultTagRules = {
        type("invoice", "Invoice", {"invoice", "bill"}, t.extractionInvoice),
        type("deliveryNote", "Delivery Note", {"delivery note", "packing slip"}, std::nullopt),
        type("bankStatement", "Bank Statement", {"bank statement", "credit card statement"}, t.extractionBankStatement),
        type("insurancePolicy", "Insurance Policy", {"policy", "insurance"}, std::nullopt),
        type("quote", "Quote", {"quote", "estimate", "offer"}, std::nullopt),
        type("contract", "Contract", {"contract", "agreement"}, std::nullopt),
        type("reminder", "Payment Reminder", {"reminder", "dunning", "overdue notice"}, std::nullopt),
        type("termination", "Termination Notice", {"termination", "cancellation"}, std::nullopt),
        type("manual", "Manual", {"manual", "instructions", "guide"}, std::nullopt),
        type("enrollment", "Enrollment Certificate", {"enrollment", "matriculation", "certificate of enrollment"},
             t.extractionEnrollment),
        type("schoolEnrollment", "School Enrollment Confirmation", {"school enrollment", "school attendance"},
             t.extractionEnrollment),
        type("other", "Other Documents", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "You are an assistant for document analysis. Respond exclusively with a single JSON object, without "
        "further explanations.";
    t.draftRewriteSystem =
        "You rewrite one marked passage of a document. Answer with the new passage only - no explanation, no "
        "heading, no quotation marks, and do not repeat the surrounding text.";
    // The names in double braces are placeholders and must keep their exact spelling. Being named,
    // they can stand in any order, unlike the plain %@ in the chat texts. The surrounding text is
    // given as context only, which is why draftRewriteSystem forbids repeating it.
    t.draftRewriteUser =
        "Section: {{HEADING}}\n"
        "\n"
        "Key facts:\n"
        "{{FACTS}}\n"
        "\n"
        "Text before:\n"
        "{{BEFORE}}\n"
        "\n"
        "Marked passage:\n"
        "{{SELECTION}}\n"
        "\n"
        "Text after:\n"
        "{{AFTER}}\n"
        "\n"
        "Instruction: {{INSTRUCTION}}";
    // An unanswered field is left out altogether, whereas the extraction prompts ask for null.
    // Values come as strings whatever their kind, so an amount arrives as "1234.56" and not as a
    // number.
    t.draftFactsSystem =
        "You extract values for named fields from excerpts of documents. Reply ONLY with a single JSON object: the "
        "field name as key, the value as a string. Leave out every field the excerpts do not clearly answer. "
        "Invent nothing.";
    t.draftFactsUser =
        "Fields:\n"
        "{{FIELDS}}\n"
        "\n"
        "Excerpts from the documents:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "You are an assistant for naming files. Respond exclusively with a single JSON object, without further "
        "explanations.";
    // The key "filename" is to hold a bare name. "Receipt_Supermarket" is two words joined by one
    // underscore, the lower end of the range, and has no extension.
    t.imageNamingInstruction =
        "Create a suitable, short and concise filename for this image (2 to 5 words, joined with underscores, NO "
        "file extension), e.g. \"Receipt_Supermarket\" or \"Vacation_Photo_Beach\". Respond exclusively in JSON "
        "format: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "You are a precise assistant for extracting structured data from business documents. Respond exclusively "
        "with a single JSON object, without further explanations.";
    // These are the same words as the label passed to the bank statement, enrollment and generic
    // prompts, while the invoice prompt has its own label.
    t.documentTextFallbackLabel = "Document text:";
    // OCR can confuse similar characters, such as 0 and O in an IBAN, while a decoded code gives
    // them exactly. The order of the payment fields is spelled out because such a code lists its
    // values without names.
    t.barcodeSectionIntro =
        "The document also contains the following machine-decoded barcodes/QR codes. This content is exact and "
        "more reliable than the OCR text – prefer it whenever it contains relevant data (an EPC/Giro QR code, for "
        "example, contains BIC, recipient, IBAN and amount in this order):";
    t.barcodePageLabel = "page";
    // Fields 19 to 49 keep their defaults, which are the English texts above.

    content.photo.displayName = "Photo";
    content.photo.keywords = {"photo", "photograph", "snapshot"};
    // The header ends with an empty line and the explanation starts with one, so the JSON form
    // belongs between them and stands apart from the prose on both sides.
    content.photo.header =
        "Describe this photo as structured data. Answer with exactly one JSON object in this form:\n\n";
    // The quoted words are JSON keys and must match the form placed before this text. An image
    // without text gives an empty string for "textInImage", so the key is still present.
    content.photo.explanation =
        "\n\n\"scene\": what the photo shows, in one sentence. \"setting\": indoors or outdoors and the kind of "
        "place. \"people\": how many people are visible and what you can see of them – clothing, approximate age "
        "group, what they are doing; never a name. \"objects\" and \"animals\": the main things in the picture. "
        "\"textInImage\": readable text in the picture, or an empty string. \"colors\": the dominant colors. "
        "\"lighting\": daylight, night, flash, backlight and so on. \"mood\": the overall impression. "
        "\"keywords\": five to ten keywords for searching. Leave out nothing you can see; invent nothing you "
        "cannot.";
    return content;
}

}  // namespace

// The content is built on the first call and kept until the program ends. Initialization of a
// local static is thread-safe, so concurrent first callers wait for one build() and then share the
// same object.
const LanguageContent& languageContent::en() {
    static const LanguageContent content = build();
    return content;
}

// This returns a reference into the static content, not a copy, so it stays valid as long as that
// object. A field default that called this function would re-enter the initialization while
// build() is still running, which is undefined behaviour; defaults must therefore come from the
// constants in englishDefaults.
const LocalizedDefaultsTable& LocalizedDefaultsTable::en() {
    return languageContent::en().table;
}

}  // namespace kelvane
