/*
 * Checks the built-in texts of the app in English and German: prompts, chat messages, document
 * types and the sentences that say nothing was found. LocalizedContent::table() supplies one table
 * per language, textFields() lays its texts out as name and value pairs, and the tests check that
 * fields are filled, slots are in place and fixed wording is kept. Further tests run the templates
 * through PositionalFormat and PromptText, so a template and the code that fills it are checked
 * together. Changing a text in a table often means changing a number or a phrase here as well.
 */
#include "KelvaneCore/services/PositionalFormat.h"
#include "tests/content/defaults/TableTextFields.h"
#include "KelvaneCore/services/TextUnits.h"
#include "content/defaults/ExtractionPromptDefaults.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/PromptText.h"
#include "KelvaneCore/services/TextFolding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

using kelvane::testing::Fields;
using kelvane::testing::occurrences;
using kelvane::testing::textFields;

// The sizes are compared first because the subtraction is unsigned: with a text shorter than the
// ending it would wrap round and substr would throw.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The two languages with expected texts in these tests; the loops below run over them.
const AppLanguage builtIn[] = {AppLanguage::en, AppLanguage::de};

// Besides true placeholders, the rows hold fixed markers that must read the same in both
// languages, such as "RUECKFRAGE: ", "[1]" and the JSON keys. A translator must leave these alone.
TEST(LocalizedContentTest, EveryTableIsCompleteWithItsPlaceholders) {
    // The rows below spell the token out, so this ties them to the constant used in the code.
    EXPECT_EQ(documentTextPlaceholderToken, "{{DOKUMENTTEXT}}");
    // The slots each field must carry, exactly this many times.
    const std::vector<std::tuple<const char*, const char*, std::size_t>> slots = {
        {"mainPrompt", "{{DOKUMENTTEXT}}", 1},
        {"extractionInvoice", "{{DOKUMENTTEXT}}", 1},
        {"extractionBankStatement", "{{DOKUMENTTEXT}}", 1},
        {"extractionEnrollment", "{{DOKUMENTTEXT}}", 1},
        {"extractionGeneric", "{{DOKUMENTTEXT}}", 1},
        {"draftRewriteUser", "{{HEADING}}", 1},
        {"draftRewriteUser", "{{FACTS}}", 1},
        {"draftRewriteUser", "{{BEFORE}}", 1},
        {"draftRewriteUser", "{{SELECTION}}", 1},
        {"draftRewriteUser", "{{AFTER}}", 1},
        {"draftRewriteUser", "{{INSTRUCTION}}", 1},
        {"draftFactsUser", "{{FIELDS}}", 1},
        {"draftFactsUser", "{{EXCERPTS}}", 1},
        {"chatAttachmentIntro", "%@", 1},
        {"chatSupportSystemMessage", "%1$d", 2},
        {"chatSupportSchemaSystemMessage", "%@", 1},
        {"chatSupportAnotherDraft", "%@", 1},
        {"feldsatzPromptIntro", "%@", 1},
        {"feldsatzVorschlagPrompt", "%1$@", 1},
        {"feldsatzVorschlagPrompt", "%2$d", 1},
        {"feldsatzVorschlagPrompt", "%3$@", 1},
        {"feldsatzVorschlagPrompt", "%4$@", 1},
        {"draftWritingSystem", "RUECKFRAGE: ", 1},
        {"imageNamingInstruction", "{\"filename\": \"...\"}", 1},
        {"chatSupportSystemMessage", "\"suggestions\"", 1},
        {"chatSystemMessage", "[1]", 1},
        {"chatTemplateBriefWithSources", "[1]", 1},
        {"chatTemplateDetailedWithSources", "[1]", 1},
    };
    for (AppLanguage language : builtIn) {
        const LocalizedDefaultsTable table = LocalizedContent::table(language);
        const Fields fields = textFields(table);
        // A field added to textFields() needs this number raised, and ASSERT stops before the
        // loops if it does not fit.
        ASSERT_EQ(fields.size(), 48u);
        for (const auto& [name, value] : fields) {
            EXPECT_FALSE(value->empty()) << language.rawValue() << "." << name;
            const std::string_view field(name);
            // The five prompts that take the document's text. In any other field the token must
            // occur zero times, so one pasted there by mistake is found too.
            const bool takesDocumentText = field == "mainPrompt" || field == "extractionInvoice" ||
                                           field == "extractionBankStatement" || field == "extractionEnrollment" ||
                                           field == "extractionGeneric";
            EXPECT_EQ(occurrences(*value, documentTextPlaceholderToken), takesDocumentText ? 1u : 0u)
                << language.rawValue() << "." << name;
        }
        for (const auto& [field, slot, count] : slots) {
            // The name goes through an init-capture because a structured binding could not be
            // captured by its own name before C++20.
            auto it = std::find_if(fields.begin(), fields.end(),
                                   [&name = field](const auto& f) { return std::string_view(f.first) == name; });
            // ASSERT comes before the iterator is dereferenced, so a misspelt field name ends the
            // test instead of reading past the end.
            ASSERT_NE(it, fields.end());
            EXPECT_EQ(occurrences(*it->second, slot), count) << language.rawValue() << "." << field << " " << slot;
        }
        // The token must come last, after a line break, so that no instruction follows the
        // document's text. The search result is used without a check because these five names were
        // already found through the slots above.
        for (const char* prompt : {"mainPrompt", "extractionInvoice", "extractionBankStatement", "extractionEnrollment",
                                   "extractionGeneric"}) {
            auto it = std::find_if(fields.begin(), fields.end(),
                                   [&](const auto& f) { return std::string_view(f.first) == prompt; });
            EXPECT_TRUE(endsWith(*it->second, "\n{{DOKUMENTTEXT}}")) << language.rawValue() << "." << prompt;
        }
        for (const char* key : {"\"date\"", "\"type\"", "\"details\""})
            EXPECT_EQ(occurrences(table.mainPrompt, key), 1u) << language.rawValue() << " " << key;
        // The system message must quote the answer word for word, since istKeineAuskunft() looks
        // for that exact sentence; a different wording in the message would lead to answers it
        // does not recognise.
        EXPECT_TRUE(table.chatSystemMessage.find(table.chatNoInfoAnswer) != std::string::npos) << language.rawValue();
    }
}

TEST(LocalizedContentTest, EnglishAndGermanSpecifics) {
    const auto en = LocalizedContent::table(AppLanguage::en);
    const auto de = LocalizedContent::table(AppLanguage::de);
    EXPECT_EQ(en.chatNoInfoAnswer, "The document store contains no information on this.");
    EXPECT_EQ(de.chatNoInfoAnswer, "Dazu enthält die Wissensbasis keine Informationen.");
    EXPECT_NE(en.chatSystemMessage.find("reply exactly: \"The document store contains no information on this.\""),
              std::string::npos);
    // The German sentence opens with a low typographic quote but closes with a straight one, and
    // the comparison includes both.
    EXPECT_NE(de.chatSystemMessage.find("„Dazu enthält die Wissensbasis keine Informationen.\""), std::string::npos);
    // The German main prompt says "Dokumententext:" while the generic extraction prompt and the
    // fallback label say "Dokumenttext:". The two spellings are separate expectations.
    EXPECT_TRUE(endsWith(de.mainPrompt, "\nDokumententext:\n{{DOKUMENTTEXT}}"));
    EXPECT_TRUE(endsWith(en.mainPrompt, "\nDocument text:\n{{DOKUMENTTEXT}}"));
    EXPECT_TRUE(endsWith(en.extractionInvoice, "\nInvoice text:\n{{DOKUMENTTEXT}}"));
    EXPECT_TRUE(endsWith(de.extractionInvoice, "\nRechnungstext:\n{{DOKUMENTTEXT}}"));
    EXPECT_TRUE(endsWith(de.extractionGeneric, "\nDokumenttext:\n{{DOKUMENTTEXT}}"));
    EXPECT_EQ(de.documentTextFallbackLabel, "Dokumenttext:");
    EXPECT_EQ(de.chatAttachmentIntro, "Inhalt des angehängten Dokuments „%@“:");
    EXPECT_EQ(en.chatAttachmentIntro, "Content of the attached document \"%@\":");
    EXPECT_NE(de.imageNamingInstruction.find("\"Quittung_Supermarkt\""), std::string::npos);
    EXPECT_NE(de.feldsatzVorschlagPrompt.find("Zwischen 5 und 14 Felder"), std::string::npos);
    EXPECT_NE(de.imageNamingInstruction.find("2 bis 5 Wörter"), std::string::npos);
    EXPECT_NE(de.draftWritingSystem.find("RUECKFRAGE: <deine eine Frage>"), std::string::npos);
    for (const char* example : {"\"Rechnung\"", "\"Versicherungspolizze\"", "\"Kontoauszug\"", "\"Lieferschein\"",
                                "\"Angebot\"", "\"Handbuch\"", "\"Vertrag\"", "\"Mahnung\"", "\"Kündigung\""})
        EXPECT_NE(de.mainPrompt.find(example), std::string::npos) << example;

    // The prompts whose text the tables give in full keep their exact lengths.
    const std::vector<std::pair<const std::string*, std::size_t>> lengths = {
        {&en.extractionInvoice, 1500},       {&en.extractionBankStatement, 639}, {&en.extractionEnrollment, 946},
        {&en.extractionGeneric, 337},        {&de.extractionInvoice, 1564},      {&de.extractionBankStatement, 657},
        {&de.extractionEnrollment, 963},     {&de.extractionGeneric, 365},       {&en.feldsatzPromptIntro, 351},
        {&en.feldsatzPromptRules, 345},      {&en.feldsatzVorschlagPrompt, 823}, {&en.chatSystemMessage, 434},
        {&en.chatSupportSystemMessage, 725},
    };
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(graphemeCount(*lengths[i].first), lengths[i].second) << "entry " << i;

    // The German table translates every field; no text is left in English by accident.
    const Fields enFields = textFields(en);
    const Fields deFields = textFields(de);
    // Fields are paired by position, which relies on textFields() giving the same order for each
    // table. A field whose text is meant to be equal in both languages would fail here.
    for (std::size_t i = 0; i < enFields.size(); ++i)
        EXPECT_NE(*enFields[i].second, *deFields[i].second) << enFields[i].first;
}

TEST(LocalizedContentTest, DefaultsAreEnglishAndCopiesAreIndependent) {
    // A table built with no values starts with English in the four fields compared here, but with
    // an empty main prompt, so a new language has to supply that one itself.
    LocalizedDefaultsTable partial;
    const auto& en = LocalizedDefaultsTable::en();
    EXPECT_EQ(partial.draftRewriteStrictSuffix, en.draftRewriteStrictSuffix);
    EXPECT_EQ(partial.chatSystemMessage, en.chatSystemMessage);
    EXPECT_EQ(partial.feldsatzVorschlagPrompt, en.feldsatzVorschlagPrompt);
    EXPECT_EQ(partial.draftWritingSystem, en.draftWritingSystem);
    EXPECT_TRUE(partial.mainPrompt.empty());

    // The copy is changed and the table fetched again: the sentence and the 12 types must be as
    // before, so callers may edit what they get.
    auto copy = LocalizedContent::table(AppLanguage::de);
    copy.chatNoInfoAnswer = "changed";
    copy.defaultTagRules.clear();
    EXPECT_EQ(LocalizedContent::table(AppLanguage::de).chatNoInfoAnswer,
              "Dazu enthält die Wissensbasis keine Informationen.");
    EXPECT_EQ(LocalizedContent::table(AppLanguage::de).defaultTagRules.size(), 12u);

    // Languages without their own table yet are served English.
    for (AppLanguage language : AppLanguage::allCases()) {
        // A language that gets its own table drops out of this check by itself, with no list to
        // update.
        if (LocalizedContent::hasOwnTable(language)) continue;
        EXPECT_EQ(LocalizedContent::table(language).mainPrompt, en.mainPrompt) << language.rawValue();
        EXPECT_EQ(LocalizedContent::table(language).defaultTagRules, en.defaultTagRules) << language.rawValue();
    }
}

TEST(LocalizedContentTest, FormattingTheTemplates) {
    for (AppLanguage language : builtIn) {
        const auto table = LocalizedContent::table(language);
        // Both %1$d slots take the same argument, so "3" appears twice. The count also means that
        // the template may contain no other digit 3.
        std::string support = PositionalFormat::format(table.chatSupportSystemMessage, {std::int64_t{3}});
        EXPECT_EQ(occurrences(support, "3"), 2u) << language.rawValue();
        // A percent sign left over would mean a slot without an argument, so the templates cannot
        // use a literal one either.
        EXPECT_EQ(support.find('%'), std::string::npos);

        // The arguments are matched by number: 1 and 3 and 4 are strings for %@, 2 is an integer
        // for %d. Their order in this list must follow those numbers, not the order in which a
        // language mentions them.
        std::string proposal = PositionalFormat::format(
            table.feldsatzVorschlagPrompt,
            {std::string("Arztrechnungen"), std::int64_t{4}, std::string("Deutsch"), std::string("[1] Auszug")});
        EXPECT_EQ(proposal.find('%'), std::string::npos);
        // The spaces around 4 make sure that the number stands as a word of its own.
        for (const char* part : {"Arztrechnungen", " 4 ", "Deutsch", "[1] Auszug"})
            EXPECT_NE(proposal.find(part), std::string::npos) << language.rawValue() << " " << part;
        // The excerpt in slot 4 must end the prompt, on a new line.
        EXPECT_TRUE(endsWith(proposal, "\n[1] Auszug"));
    }
}

TEST(LocalizedContentTest, DocumentTextPlaceholder) {
    const auto en = LocalizedContent::table(AppLanguage::en);
    // The template has the token, so the text goes in its place and "Label:" is not used; the
    // label in front is the template's own.
    std::string filled = PromptText::withDocumentText(en.extractionGeneric, "Text {{DOKUMENTTEXT}} inside", "Label:");
    EXPECT_TRUE(endsWith(filled, "Document text:\nText {{DOKUMENTTEXT}} inside"));
    EXPECT_EQ(occurrences(filled, "{{DOKUMENTTEXT}}"), 1u);  // the document's own text is not replaced again
    // Without a token the text is appended after a blank line, the label and a line break, so a
    // prompt that lacks the token still gets the document.
    EXPECT_EQ(PromptText::withDocumentText("Read this.", "Body", "Document text:"),
              "Read this.\n\nDocument text:\nBody");
    // The whole result is compared, so the template may hold nothing beyond the two headings and
    // their slots.
    EXPECT_EQ(PromptText::replacing(en.draftFactsUser, {{"{{FIELDS}}", "a, b"}, {"{{EXCERPTS}}", "[1] x"}}),
              "Fields:\na, b\n\nExcerpts from the documents:\n[1] x");
}

TEST(LocalizedContentTest, BuiltInDocumentTypes) {
    // The order matters as well as the names, because the prompt checks below pick the types by
    // index.
    const char* ids[] = {"invoice", "deliveryNote", "bankStatement",    "insurancePolicy",
                         "quote",   "contract",     "reminder",         "termination",
                         "manual",  "enrollment",   "schoolEnrollment", "other"};
    for (AppLanguage language : builtIn) {
        const auto table = LocalizedContent::table(language);
        ASSERT_EQ(table.defaultTagRules.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const TagRule& rule = table.defaultTagRules[i];
            EXPECT_EQ(rule.id, ids[i]);
            EXPECT_TRUE(rule.tags.empty());
            EXPECT_FALSE(rule.isFallback);
            EXPECT_FALSE(rule.displayName.empty());
            // A keyword must equal its own lower-case form, so a capitalised German noun in the
            // list fails here.
            for (const auto& keyword : rule.keywords) EXPECT_EQ(keyword, textFolding::lowercased(keyword)) << keyword;
        }
        const auto& r = table.defaultTagRules;
        // The prompt is optional, so a type without one fails this comparison rather than passing
        // as empty. Types 9 and 10, enrollment and schoolEnrollment, share one prompt.
        EXPECT_EQ(r[0].extractionPrompt, table.extractionInvoice);
        EXPECT_EQ(r[2].extractionPrompt, table.extractionBankStatement);
        EXPECT_EQ(r[9].extractionPrompt, table.extractionEnrollment);
        EXPECT_EQ(r[10].extractionPrompt, table.extractionEnrollment);
        // These eight types carry no prompt of their own; together with 0, 2, 9 and 10 that covers
        // all twelve.
        for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 11}) EXPECT_FALSE(r[i].extractionPrompt) << ids[i];
        EXPECT_TRUE(r[11].keywords.empty());

        // The helper functions must return the same texts as the table, so that a prompt has one
        // source.
        EXPECT_EQ(ExtractionPromptDefaults::invoice(language), table.extractionInvoice);
        EXPECT_EQ(ExtractionPromptDefaults::bankStatement(language), table.extractionBankStatement);
        EXPECT_EQ(ExtractionPromptDefaults::enrollment(language), table.extractionEnrollment);
        EXPECT_EQ(ExtractionPromptDefaults::genericTemplate(language), table.extractionGeneric);
        EXPECT_EQ(ExtractionPromptDefaults::photo(language), PhotoTypeDefaults::prompt(language));
    }
    // The skeletons are the same bytes in both languages except the account-number example.
    const auto en = LocalizedContent::table(AppLanguage::en);
    const auto de = LocalizedContent::table(AppLanguage::de);
    // Cuts out the JSON example, from the line with the opening brace up to, but without, the
    // closing one. The end is a brace at the start of a line, so indented braces inside do not
    // stop it: "Text\n{\n  \"a\": 1\n}\nMore" gives "\n{\n  \"a\": 1".
    auto skeleton = [](const std::string& prompt) {
        auto start = prompt.find("\n{\n");
        auto end = prompt.find("\n}", start);
        return prompt.substr(start, end - start);
    };
    EXPECT_EQ(skeleton(en.extractionInvoice), skeleton(de.extractionInvoice));
    EXPECT_EQ(skeleton(en.extractionEnrollment), skeleton(de.extractionEnrollment));
    EXPECT_EQ(skeleton(en.extractionGeneric), skeleton(de.extractionGeneric));
    // The bank statement skeletons are not compared, because the German one has a German example
    // text in it.
    EXPECT_NE(skeleton(de.extractionBankStatement).find("\"IBAN, Kontonummer oder Kreditkartennummer\""),
              std::string::npos);
}

TEST(LocalizedContentTest, PhotoType) {
    const TagRule en = PhotoTypeDefaults::rule(AppLanguage::en);
    // The values follow the field order of TagRule: id, name, keywords, tags, prompt, fallback.
    // The empty braces are the tags.
    EXPECT_EQ(en, (TagRule{"photo",
                           "Photo",
                           {"photo", "photograph", "snapshot"},
                           {},
                           PhotoTypeDefaults::prompt(AppLanguage::en),
                           false}));
    EXPECT_EQ(PhotoTypeDefaults::displayName(AppLanguage::de), "Foto");
    EXPECT_EQ(PhotoTypeDefaults::keywords(AppLanguage::de),
              (std::vector<std::string>{"foto", "fotografie", "schnappschuss"}));

    const std::string english = PhotoTypeDefaults::prompt(AppLanguage::en);
    EXPECT_TRUE(english.starts_with("Describe this photo as structured data."));
    EXPECT_TRUE(endsWith(english, "invent nothing you cannot."));
    const std::string skeletonStart = "{\n  \"scene\": \"…\",";
    const std::string skeletonEnd = "\"keywords\": [\"…\"]\n}";
    for (AppLanguage language : builtIn) {
        const std::string prompt = PhotoTypeDefaults::prompt(language);
        auto start = prompt.find(skeletonStart);
        auto end = prompt.find(skeletonEnd);
        // Both positions must be valid before the arithmetic below, since npos would give
        // meaningless lengths and offsets.
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        // Counts bytes from the opening brace through the closing one. Each "…" takes three bytes
        // in UTF-8, so this is not the number of visible characters. The same 238 in both
        // languages means that a skeleton edited in one must be edited in the other.
        EXPECT_EQ(end + skeletonEnd.size() - start, 238u) << language.rawValue();
        // The two bytes on either side are line breaks, so a blank line sets the skeleton off from
        // the text around it.
        EXPECT_EQ(prompt.substr(start - 2, 2), "\n\n");
        EXPECT_EQ(prompt.substr(end + skeletonEnd.size(), 2), "\n\n");
        EXPECT_EQ(occurrences(prompt, skeletonStart), 1u);
        // Unlike the extraction prompts, this one has no place for a document's text, and it does
        // not end in a line break.
        EXPECT_EQ(prompt.find("{{DOKUMENTTEXT}}"), std::string::npos);
        EXPECT_NE(prompt.back(), '\n');
    }
}

TEST(LocalizedContentTest, NoInformationAnswers) {
    const auto& sentences = LocalizedContent::alleKeineAuskunftSaetze();
    // At least two, so that further languages can add their sentences; English and German keep the
    // first two places.
    ASSERT_GE(sentences.size(), 2u);
    EXPECT_EQ(sentences[0], "The document store contains no information on this.");
    EXPECT_EQ(sentences[1], "Dazu enthält die Wissensbasis keine Informationen.");

    struct Case {
        std::string text;
        bool expected;
    };
    // The sentence may stand anywhere in the answer, with text before and after it, but must match
    // exactly: a small first letter or a missing full stop is enough to fail. The "a" with a
    // combining U+0308 looks like "ä" but is another byte sequence, so it does not match either.
    const std::vector<Case> cases = {
        {"The document store contains no information on this.", true},
        {"Sorry. The document store contains no information on this. Try another store.", true},
        {"  \nThe document store contains no information on this.\n ", true},
        {"Dazu enthält die Wissensbasis keine Informationen.", true},
        {"the document store contains no information on this.", false},
        {"The document store contains no information on this", false},
        {"Dazu entha\u0308lt die Wissensbasis keine Informationen.", false},
        {"", false},
        {"The invoice total is 12.50 EUR [1].", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalizedContent::istKeineAuskunft(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kelvane
