/*
 * Turns a compiled-in table of template texts into complete template records. The public functions
 * hold no text of their own: the single ones pass a fixed table index to made(), and the list ones
 * pass a start and a count to range(), which calls made() once per index. Because those indexes
 * are plain numbers, the order of the rows in templateTexts() is a contract with the functions at
 * the end. The table is the only shared state and is constant once built, while ids, times and the
 * project id enter when a record is made.
 */
#include "KelvaneCore/drafts/BuiltInTemplates.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace kelvane {
namespace {

using Text = std::optional<std::string_view>;

// One question-like entry of a template as it stands in the table. Rows are filled by member
// order, and the last three members share one type, so two swapped texts would still compile and
// merely end up in the wrong place.
struct FieldText {
    // A view into a string literal, which lives as long as the program, so the table may keep it
    // without owning a copy.
    std::string_view name;
    KBFieldType type;
    // An absent hint stays absent in the finished record; it does not become an empty string. In
    // the Invoice row, "Amount" has the hint "e.g. 1,200 € net", while "Recipient" has none.
    Text hint;
    // Fields without a question are legal: "Invoice number" in the Invoice row has neither hint
    // nor question and is still copied into the record.
    Text question;
    // Rarely set: "800" for the word count of a blog post and "in 14 days" for the new deadline of
    // a payment reminder are the two cases in the table.
    Text defaultAnswer;
};

// One checklist entry before it gets its id; made() adds a new one each time, so an id from one
// call can't be used to find the same entry in the result of another.
struct ItemText {
    std::string_view text;
    // Set for just one entry, the heading question of the blog post, where it is "##". That
    // matches the marks which the structure lines of the same row use for their headings.
    Text mustContain;
};

// A whole table row. The members follow the order in which the rows are written, so a new member
// in the middle means editing each row below.
struct TemplateText {
    // Fills two neighbouring members of the record, since made() passes the same text twice.
    std::string_view name;
    DraftTone tone;
    bool citeSources;
    // Copied into the record as it is and not used for the lookup. It has to equal the row's
    // index, because made() selects by index while whoever reads the record sees this number.
    std::int64_t position;
    // Single lines without line feeds; made() joins them. Headings start with "## " and the lines
    // after them are guidance. A heading may have more than one such line, as "## Absence" in the
    // school note has two.
    std::vector<std::string_view> structure;
    std::vector<FieldText> fields;
    std::vector<ItemText> checklist;
};

// The texts are interface texts; the interface has no translation table yet, so the
// English keys are what the user sees.
std::string interfaceText(std::string_view key) {
    // Every text taken from the table passes through here and becomes an owned string, including
    // mustContain. A change here therefore also affects the "##" that a checklist entry carries.
    return std::string(key);
}

// Keeps "no text" apart from "empty text" on the way into the record. The inner call passes a
// plain string_view, which matches the other overload exactly, so this function does not call
// itself.
std::optional<std::string> interfaceText(Text key) {
    if (!key) return std::nullopt;
    return interfaceText(*key);
}

// Positions 0 to 9: invoice, quote, reminder, letter, blog post, then the household ones.
const std::vector<TemplateText>& templateTexts() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even when several threads arrive together. Later calls just read it, so no lock
    // is needed as long as it stays const. Rows may be appended freely, but inserting or
    // reordering them shifts the indexes used by the public functions.
    static const std::vector<TemplateText> texts = {
        {"Invoice",
         DraftTone::sachlich,
         false,
         0,
         {"## Sender and recipient", "Who is invoicing whom, with address.", "## Invoice number and date",
          "Number, invoice date, service period.", "## Items",
          "One line per item: description, quantity, unit price, total.", "## Total", "Net, VAT, gross.", "## Payment",
          "Payment term, account, reference."},
         {{"Recipient", KBFieldType::string, std::nullopt, "Who is the invoice for?", std::nullopt},
          {"Invoice date", KBFieldType::date, "e.g. today", "What invoice date?", std::nullopt},
          {"Amount", KBFieldType::currency, "e.g. 1,200 € net", "What amount is being invoiced?", std::nullopt},
          {"Invoice number", KBFieldType::number, std::nullopt, std::nullopt, std::nullopt},
          {"Service", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Does the invoice carry a number?", std::nullopt},
          {"Is a payment term named – a date or a number of days?", std::nullopt},
          {"Are net, VAT and gross given, and does the arithmetic work out?", std::nullopt},
          {"Is a bank account or payment route given?", std::nullopt},
          {"Is the service period named?", std::nullopt}}},
        {"Quote",
         DraftTone::professionell,
         false,
         1,
         {"## Subject", "What is being offered, in one sentence.", "## Scope", "What is included – and what is not.",
          "## Price", "Items with prices, net and gross.", "## Schedule", "When it starts, how long it takes.",
          "## Validity", "How long the quote stands, what happens next."},
         {{"Customer", KBFieldType::string, std::nullopt, "Who is the quote for?", std::nullopt},
          {"Service", KBFieldType::string, "e.g. website relaunch, 3 workshops", "What are you offering?",
           std::nullopt},
          {"Price", KBFieldType::currency, std::nullopt, "What price?", std::nullopt},
          {"Valid until", KBFieldType::date, std::nullopt, std::nullopt, std::nullopt}},
         {{"Is the price clearly stated, and is it visible whether it is net or gross?", std::nullopt},
          {"Is a validity date given?", std::nullopt},
          {"Is it visible what is NOT included?", std::nullopt},
          {"Is a delivery or start date named?", std::nullopt}}},
        {"Payment reminder",
         DraftTone::bestimmt,
         false,
         2,
         {"## Reference", "Which invoice, which date, which amount.", "## Status",
          "What was due when, and that it is still open.", "## Request",
          "New deadline, account, what happens after it passes.", "## Closing",
          "Friendly, no threats – and the note in case payment crossed in the mail."},
         {{"Recipient", KBFieldType::string, std::nullopt, "Who is being reminded?", std::nullopt},
          {"Invoice number", KBFieldType::string, std::nullopt, "Which invoice is open?", std::nullopt},
          {"Open amount", KBFieldType::currency, std::nullopt, "What amount is open?", std::nullopt},
          {"Due since", KBFieldType::date, std::nullopt, std::nullopt, std::nullopt},
          {"New deadline", KBFieldType::date, std::nullopt, std::nullopt, "in 14 days"}},
         {{"Is the original invoice named by number and date?", std::nullopt},
          {"Is the outstanding amount stated?", std::nullopt},
          {"Is a new deadline given as a concrete date?", std::nullopt},
          {"Does the tone stay factual, without threats?", std::nullopt}}},
        {"Letter",
         DraftTone::freundlich,
         false,
         3,
         {"## Subject", "One line saying what this is about.", "## Opening", "Salutation and the reason for writing.",
          "## Body", "The matter itself, one thought per paragraph.", "## Request", "What should happen, and by when.",
          "## Closing", "Sign-off and enclosures."},
         {{"Recipient", KBFieldType::string, std::nullopt, "Who is the letter for?", std::nullopt},
          {"Matter", KBFieldType::string, "e.g. objection to the electricity bill", "What is it about?", std::nullopt},
          {"Date", KBFieldType::date, std::nullopt, "What date?", std::nullopt},
          {"Enclosure", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Is there a subject line?", std::nullopt},
          {"Are salutation and closing present?", std::nullopt},
          {"Is the request or question stated clearly, in one sentence?", std::nullopt},
          {"If an enclosure is mentioned, is it named?", std::nullopt}}},
        {"Blog post",
         DraftTone::locker,
         true,
         4,
         {"## Headline", "Concrete, no teaser.", "## Lead", "Two or three sentences: what the reader gets out of it.",
          "## Body", "Two to four sections with their own subheadings.", "## Example",
          "One real example – it beats three explanations.", "## Closing", "What to do with it now."},
         {{"Topic", KBFieldType::string, std::nullopt, "What should the post be about?", std::nullopt},
          {"Audience", KBFieldType::string, "e.g. small business owners without an IT department",
           "Who are you writing for?", std::nullopt},
          {"Word count", KBFieldType::number, "e.g. 800", "About how many words?", "800"},
          {"Keywords", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Is there a heading?", "##"},
          {"Does the opening say what the piece is about, within the first three sentences?", std::nullopt},
          {"Is the text broken up by subheadings?", std::nullopt},
          {"Does the ending say what the reader should do or take away?", std::nullopt}}},
        {"Cancellation",
         DraftTone::sachlich,
         false,
         5,
         {"## Subject", "What is being cancelled, with contract or customer number.", "## Cancellation",
          "One sentence: the contract is cancelled, as of which date.", "## Date",
          "The date it should end – and the fallback \"at the next possible date\".", "## Confirmation",
          "Ask for written confirmation naming the end date.", "## Closing",
          "Sign-off, and what happens to direct debits."},
         {{"Contract", KBFieldType::string, "e.g. gym, electricity, insurance", "What is being cancelled?",
           std::nullopt},
          {"Contract number", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt},
          {"End date", KBFieldType::date, "leave empty for “at the next possible date”", "As of when should it end?",
           std::nullopt},
          {"Provider", KBFieldType::string, std::nullopt, "Who is the other party?", std::nullopt}},
         {{"Is an end date named – or “at the next possible date”?", std::nullopt},
          {"Is the contract or customer number given?", std::nullopt},
          {"Is a written confirmation asked for?", std::nullopt},
          {"Does it say what should happen to the direct debit?", std::nullopt}}},
        {"Objection",
         DraftTone::sachlich,
         true,
         6,
         {"## Subject", "Which decision or bill, with its reference and date.", "## Objection",
          "One sentence: objection is lodged, within the deadline.", "## Grounds",
          "What is wrong, point by point – facts, not annoyance.", "## Request", "What should happen instead.",
          "## Closing", "Ask for confirmation of receipt; name enclosures."},
         {{"Against what", KBFieldType::string, "e.g. heating bill 2025, rejected application",
           "What are you objecting to?", std::nullopt},
          {"Reference", KBFieldType::string, "file or invoice number", std::nullopt, std::nullopt},
          {"Deadline", KBFieldType::date, std::nullopt, "By when must the objection be in?", std::nullopt},
          {"Grounds", KBFieldType::string, std::nullopt, "What is wrong about it?", std::nullopt}},
         {{"Is the deadline named, and is it still met?", std::nullopt},
          {"Is the decision identified by reference and date?", std::nullopt},
          {"Is every ground a checkable fact, not an opinion?", std::nullopt},
          {"Does it say what should happen instead?", std::nullopt},
          {"Does the tone stay factual?", std::nullopt}}},
        {"Defect report",
         DraftTone::sachlich,
         false,
         7,
         {"## Subject", "Which flat, which defect.", "## The defect",
          "What exactly, in which room, since when – and what it prevents.", "## Request",
          "Repair, with a date by which it should be done.", "## Access", "When someone can come in.", "## Closing",
          "Sign-off; name photos as enclosures."},
         {{"Defect", KBFieldType::string, "e.g. heating stays cold in the bedroom", "What is broken?", std::nullopt},
          {"Since when", KBFieldType::date, std::nullopt, "Since when has it been like that?", std::nullopt},
          {"Repair by", KBFieldType::date, std::nullopt, "By when should it be fixed?", std::nullopt},
          {"Flat", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Is it said since when the defect has existed?", std::nullopt},
          {"Is the room or part of the flat named?", std::nullopt},
          {"Is a date for the repair given?", std::nullopt},
          {"Does it say when someone can be let in?", std::nullopt}}},
        {"Note for school",
         DraftTone::freundlich,
         false,
         8,
         {"## Addressee", "Class teacher and class.", "## Absence",
          "Who, on which day or days, and the reason in one short sentence.",
          "No medical detail – the school does not need it.", "## Missed work",
          "One sentence saying it will be made up.", "## Closing", "Sign-off with the parent's name."},
         {{"Child", KBFieldType::string, std::nullopt, "Who was absent?", std::nullopt},
          {"Day", KBFieldType::date, "or a range of days", "On which day or days?", std::nullopt},
          {"Reason", KBFieldType::string, "e.g. ill, family occasion", "What was the reason?", std::nullopt},
          {"Class", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Are the child's name and the class given?", std::nullopt},
          {"Is every missed day named?", std::nullopt},
          {"Does it stay short, with no medical detail?", std::nullopt}}},
        {"Application",
         DraftTone::sachlich,
         true,
         9,
         {"## Subject", "What is being applied for, with a reference number if there is one.", "## Application",
          "One sentence: what is applied for, from when.", "## Reason", "Why – the facts that matter for the decision.",
          "## Enclosures", "What is attached as evidence.", "## Closing", "Sign-off, and ask for written notice."},
         {{"Applying for", KBFieldType::string, "e.g. instalment plan, reduced rate, extension",
           "What are you applying for?", std::nullopt},
          {"Office", KBFieldType::string, std::nullopt, "Which office or company?", std::nullopt},
          {"From when", KBFieldType::date, std::nullopt, "From when should it apply?", std::nullopt},
          {"Reference", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt}},
         {{"Is the request in one clear sentence?", std::nullopt},
          {"Is it said from when it should apply?", std::nullopt},
          {"Is every enclosure named?", std::nullopt},
          {"Is a reference number given, if there is one?", std::nullopt}}},
    };
    // Returned by reference, which stays valid because the table lives until the program ends;
    // callers may hold on to a row while they build a record from it.
    return texts;
}

// Builds one complete record from the row at the given index. The project id is the only part that
// comes from the caller; everything else is taken from the row or generated here.
KBDocTemplate made(std::size_t index, const std::string& projectId) {
    // at() checks the index and throws std::out_of_range for anything past the last row, here from
    // 10 on, so a wrong number can't read beyond the table.
    const TemplateText& text = templateTexts().at(index);
    // Read once so that the two times at the end of the record are identical; two separate reads
    // could differ slightly and make a new template look as if it had been changed.
    const Date now = std::chrono::system_clock::now();
    std::string structure;
    // Line feeds go between the lines only. The test on i skips the first line, so "## Total" and
    // "Net, VAT, gross." become "## Total\nNet, VAT, gross." with nothing before or after.
    for (std::size_t i = 0; i < text.structure.size(); ++i) {
        if (i) structure += '\n';
        structure += interfaceText(text.structure[i]);
    }
    std::vector<KBTemplateField> fields;
    // The fields keep the order of the table. The braces fill KBTemplateField by position, so this
    // list has to follow the member order of that record.
    for (const FieldText& field : text.fields)
        fields.push_back({interfaceText(field.name), field.type, interfaceText(field.hint),
                          interfaceText(field.question), interfaceText(field.defaultAnswer)});
    std::vector<KBChecklistItem> checklist;
    // Each entry gets an id of its own, different from the template's id, so two records made from
    // the same row share no checklist ids.
    for (const ItemText& item : text.checklist)
        checklist.push_back(
            {KnowledgeBaseStore::makeUUID(), interfaceText(item.text), interfaceText(item.mustContain)});
    // Converted once and used twice below. It is const and passed without std::move, because
    // moving it into the first place would leave the second one without a reliable text.
    const std::string name = interfaceText(text.name);
    // The order of the values is the member order of KBDocTemplate. The structure, the fields and
    // the checklist are locals that nothing reads afterwards, so they can be moved out; text
    // refers to the shared table, so its values are copied.
    return {KnowledgeBaseStore::makeUUID(),
            projectId,
            name,
            name,
            std::move(structure),
            text.tone,
            text.citeSources,
            std::move(fields),
            std::move(checklist),
            text.position,
            now,
            now};
}

// Makes count records in table order, beginning at first: range(5, 5, id) yields the rows 5, 6, 7,
// 8 and 9. A count of 0 gives an empty list, and a range that runs past the table ends in the
// exception from made(). Each record reads the clock for itself, so times within one list may
// differ a little.
std::vector<KBDocTemplate> range(std::size_t first, std::size_t count, const std::string& projectId) {
    std::vector<KBDocTemplate> out;
    for (std::size_t i = first; i < first + count; ++i) out.push_back(made(i, projectId));
    return out;
}

}  // namespace

// Index 0 is the "Invoice" row. Here and in the functions below, the number has to move along
// whenever a row moves.
KBDocTemplate StarterTemplates::invoice(const std::string& projectId) {
    return made(0, projectId);
}
KBDocTemplate StarterTemplates::quote(const std::string& projectId) {
    return made(1, projectId);
}
// Yields the "Payment reminder" row, whose "New deadline" field is already filled with "in 14
// days".
KBDocTemplate StarterTemplates::reminder(const std::string& projectId) {
    return made(2, projectId);
}
KBDocTemplate StarterTemplates::letter(const std::string& projectId) {
    return made(3, projectId);
}
// The last starter row and the only one of those five that sets citeSources.
KBDocTemplate StarterTemplates::blogPost(const std::string& projectId) {
    return made(4, projectId);
}
// Covers the indexes 0 to 4. The count is written out, so a further starter row needs a new count
// here and a new start for the household range.
std::vector<KBDocTemplate> StarterTemplates::all(const std::string& projectId) {
    return range(0, 5, projectId);
}

// The household rows begin at index 5, directly after the starter ones; this one is
// "Cancellation".
KBDocTemplate HouseholdTemplates::kuendigung(const std::string& projectId) {
    return made(5, projectId);
}
// Yields "Objection", one of the two household rows with citeSources set; "Application" at index 9
// is the other.
KBDocTemplate HouseholdTemplates::widerspruch(const std::string& projectId) {
    return made(6, projectId);
}
// Row 7, "Defect report", which asks for two dates: since when the defect has existed and by when
// it should be repaired.
KBDocTemplate HouseholdTemplates::maengelanzeige(const std::string& projectId) {
    return made(7, projectId);
}
// Row 8, "Note for school", has three checklist entries, the fewest in the table.
KBDocTemplate HouseholdTemplates::schulentschuldigung(const std::string& projectId) {
    return made(8, projectId);
}
// Row 9, "Application", is the last one, so 10 is the first index that made() rejects.
KBDocTemplate HouseholdTemplates::antrag(const std::string& projectId) {
    return made(9, projectId);
}
// Starts at 5 and takes 5, which ends exactly at the last row; a larger count would throw instead
// of returning a shorter list.
std::vector<KBDocTemplate> HouseholdTemplates::alle(const std::string& projectId) {
    return range(5, 5, projectId);
}
// Spans the whole table, so its count has to equal the number of rows: a row appended without
// raising the 10 would be missing from this list.
std::vector<KBDocTemplate> HouseholdTemplates::angebot(const std::string& projectId) {
    return range(0, 10, projectId);
}

}  // namespace kelvane
