// The translated tables of Dutch, Swedish, Danish, Norwegian, Finnish, Chinese and Japanese:
// their slots, line structure, JSON skeletons, fixed names and labels. A broken slot or
// skeleton would silently break extraction in that language, so each is compared with the
// English table rather than with a copy of the expected text.
#include "KelvaneCore/services/PositionalFormat.h"
#include "tests/content/defaults/TableTextFields.h"
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "KelvaneCore/services/TextFolding.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// One language's expected wording. The entries of names follow the order of the table's default
// types, so index i means the same type in both. The photo type has its own two fields because the
// default types don't contain it.
struct Expected {
    AppLanguage language;
    const char* noInfo;
    // Used twice: as the table's own label field and as the line before the text slot in four of
    // the extraction prompts. The invoice prompt has its own label.
    const char* documentLabel;
    const char* invoiceLabel;
    const char* pageLabel;
    std::array<const char*, 12> names;
    const char* photoName;
    std::vector<std::string> photoKeywords;
    //! Where the keywords are fixed word for word, all twelve lists; otherwise empty.
    std::vector<std::vector<std::string>> keywords;
};

// Built once on first use and shared by the tests. The values are positional and must follow the
// field order of Expected. A new language needs only a new entry here, as each test loops over the
// list.
const std::vector<Expected>& expectations() {
    static const std::vector<Expected> all = {
        {AppLanguage::nl,
         "De kennisbank bevat hierover geen informatie.",
         "Documenttekst:",
         "Factuurtekst:",
         "pagina",
         {"Factuur", "Pakbon", "Bankafschrift", "Verzekeringspolis", "Offerte", "Contract", "Betalingsherinnering",
          "Opzegging", "Handleiding", "Inschrijvingsbewijs", "Schoolverklaring", "Overige documenten"},
         "Foto",
         {"foto", "fotografie"},
         {}},
        {AppLanguage::sv,
         "Kunskapsbasen innehåller ingen information om detta.",
         "Dokumenttext:",
         "Fakturatext:",
         "sida",
         {"Faktura", "Följesedel", "Kontoutdrag", "Försäkringsbrev", "Offert", "Avtal", "Betalningspåminnelse",
          "Uppsägning", "Manual", "Registreringsintyg", "Skolintyg om närvaro", "Övriga dokument"},
         "Foto",
         {"foto", "fotografi"},
         {}},
        {AppLanguage::da,
         "Videnbasen indeholder ingen oplysninger om dette.",
         "Dokumenttekst:",
         "Fakturatekst:",
         "side",
         {"Faktura", "Følgeseddel", "Kontoudtog", "Forsikringspolice", "Tilbud", "Kontrakt", "Rykker", "Opsigelse",
          "Manual", "Indskrivningsbevis", "Skolebekræftelse", "Andre dokumenter"},
         "Foto",
         {"foto", "fotografi"},
         {}},
        {AppLanguage::nb,
         "Kunnskapsbasen inneholder ingen informasjon om dette.",
         "Dokumenttekst:",
         "Fakturatekst:",
         "side",
         {"Faktura", "Følgeseddel", "Kontoutskrift", "Forsikringspolise", "Tilbud", "Kontrakt", "Purring", "Oppsigelse",
          "Bruksanvisning", "Studiebekreftelse", "Skolebekreftelse", "Andre dokumenter"},
         "Foto",
         {"foto", "fotografi"},
         {{"faktura", "regning"},
          {"følgeseddel", "pakkseddel"},
          {"kontoutskrift", "kredittkortoppgave"},
          {"polise", "forsikring"},
          {"tilbud", "prisoverslag"},
          {"kontrakt", "avtale"},
          {"purring", "inkassovarsel", "betalingspåminnelse"},
          {"oppsigelse", "kansellering"},
          {"bruksanvisning", "manual", "veiledning"},
          {"studiebekreftelse", "immatrikulering", "bekreftelse på studieplass"},
          {"skolebekreftelse", "skolegang"},
          {}}},
        {AppLanguage::fi,
         "Tietämyskanta ei sisällä tietoa tästä aiheesta.",
         "Asiakirjateksti:",
         "Laskun teksti:",
         "sivu",
         {"Lasku", "Rahtikirja", "Tiliote", "Vakuutuskirja", "Tarjous", "Sopimus", "Maksumuistutus",
          "Irtisanomisilmoitus", "Käyttöohje", "Opiskelutodistus", "Koulun läsnäolotodistus", "Muut asiakirjat"},
         "Valokuva",
         {"valokuva", "kuva"},
         {}},
        {AppLanguage::zh,
         "知识库中没有关于此内容的信息。",
         "文档文本：",
         "发票文本：",
         "页",
         {"发票", "送货单", "银行对账单", "保险单", "报价单", "合同", "催款单", "解约通知", "使用手册", "入学证明",
          "在校证明", "其他文档"},
         "照片",
         {"照片", "相片"},
         {}},
        {AppLanguage::ja,
         "ナレッジベースにはこれに関する情報がありません。",
         "文書テキスト：",
         "請求書テキスト：",
         "ページ",
         {"請求書", "納品書", "銀行明細書", "保険証券", "見積書", "契約書", "支払督促状", "解約通知書", "取扱説明書",
          "在学証明書", "通学証明書", "その他の書類"},
         "写真",
         {"写真", "フォト"},
         {{"請求書", "インボイス"},
          {"納品書", "出荷伝票"},
          {"銀行明細書", "クレジットカード明細書"},
          {"保険証券", "保険"},
          {"見積書", "見積", "御見積"},
          {"契約書", "契約"},
          {"督促状", "催促状", "延滞通知"},
          {"解約通知", "解約", "解除通知"},
          {"取扱説明書", "マニュアル", "ガイド"},
          {"在学証明", "入学証明", "在学証明書"},
          {"通学証明", "就学証明"},
          {}}},
    };
    return all;
}

using kelvane::testing::Fields;
using kelvane::testing::occurrences;
using kelvane::testing::textFields;

// The size is compared first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Which lines are empty, line by line: equal patterns mean the same line breaks at the same places.
std::vector<bool> emptyLines(std::string_view text) {
    // One entry per line, so the length gives the number of lines too. "a\n\nb" gives false, true,
    // false. A line break at the very end adds a last true, and an empty text gives a single true.
    std::vector<bool> pattern;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        // The last line has no line break, so its end is the end of the text. A line is empty when
        // it ends where it starts.
        pattern.push_back((end == std::string_view::npos ? text.size() : end) == start);
        if (end == std::string_view::npos) return pattern;
        start = end + 1;
    }
}

// The lines from "{" to "}" of an extraction prompt.
std::string skeleton(const std::string& prompt) {
    // Both braces must stand at the start of a line. An indented closing brace of a nested object
    // has spaces after the line break and doesn't end the search too early.
    auto start = prompt.find("\n{\n");
    auto end = prompt.find("\n}", start);
    // A prompt without such a block gives an empty string, which fails the comparison instead of
    // throwing.
    if (start == std::string::npos || end == std::string::npos) return {};
    // Leaves out the line break before "{" and keeps the closing "}". For "x\n{\n  \"a\"\n}\nz"
    // start is 1 and end is 9, so 9 characters are taken from position 2, up to and including the
    // brace.
    return prompt.substr(start + 1, end + 2 - start - 1);
}

// Names the fields that must equal the English text in these languages. Any other field must
// differ from it, so a field missing from this list fails if left untranslated, and a listed field
// fails once translated.
bool staysEnglish(std::string_view field) {
    for (const char* name :
         {"draftWritingSystem", "chatAnnotationLabel", "chatSupportSchemaSystemMessage", "feldsatzPromptIntro",
          "feldsatzPromptFields", "feldsatzPromptShape", "feldsatzPromptRules", "feldsatzVorschlagPrompt"})
        if (field == name) return true;
    return false;
}

TEST(TranslatedTablesBTest, SlotsLinesAndEnglishFields) {
    const LocalizedDefaultsTable& en = LocalizedDefaultsTable::en();
    const Fields enFields = textFields(en);
    // Field, slot and the exact count. The comparison with English further down would accept a
    // slot missing from both tables, so the slots that matter are fixed here as numbers too.
    const std::vector<std::tuple<const char*, const char*, std::size_t>> slots = {
        {"draftRewriteUser", "{{HEADING}}", 1},
        {"draftRewriteUser", "{{FACTS}}", 1},
        {"draftRewriteUser", "{{BEFORE}}", 1},
        {"draftRewriteUser", "{{SELECTION}}", 1},
        {"draftRewriteUser", "{{AFTER}}", 1},
        {"draftRewriteUser", "{{INSTRUCTION}}", 1},
        {"draftFactsUser", "{{FIELDS}}", 1},
        {"draftFactsUser", "{{EXCERPTS}}", 1},
        {"chatAttachmentIntro", "%@", 1},
        {"chatSupportAnotherDraft", "%@", 1},
        {"chatSupportSystemMessage", "%1$d", 2},
        {"imageNamingInstruction", "{\"filename\": \"...\"}", 1},
        {"chatSupportSystemMessage", "\"suggestions\"", 1},
        {"chatSystemMessage", "[1]", 1},
        {"chatTemplateBriefWithSources", "[1]", 1},
        {"chatTemplateDetailedWithSources", "[1]", 1},
    };
    for (const Expected& expected : expectations()) {
        const AppLanguage language = expected.language;
        SCOPED_TRACE(std::string(language.rawValue()));
        // An assertion of this kind ends the whole test, so the remaining languages are not
        // checked once one fails here.
        ASSERT_TRUE(LocalizedContent::hasOwnTable(language));
        // The pointers in fields lead into this local table, so it has to live as long as they are
        // used.
        const LocalizedDefaultsTable table = LocalizedContent::table(language);
        const Fields fields = textFields(table);
        // Both lists come from textFields, so index i is the same field in both and no lookup by
        // name is needed.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string_view name = fields[i].first;
            const std::string& value = *fields[i].second;
            const std::string& english = *enFields[i].second;
            if (staysEnglish(name))
                EXPECT_EQ(value, english) << name;
            else
                EXPECT_NE(value, english) << name;
            // Comparing the pattern of empty lines finds a paragraph that was merged, split or
            // dropped without needing the translated wording.
            EXPECT_EQ(emptyLines(value), emptyLines(english)) << name;
            for (std::string_view slot : {"{{", "}}", "%"})
                EXPECT_EQ(occurrences(value, slot), occurrences(english, slot)) << name << " " << slot;
        }
        for (const auto& [field, slot, count] : slots) {
            for (const auto& [name, value] : fields)
                if (std::string_view(name) == field) {
                    EXPECT_EQ(occurrences(*value, slot), count) << field << " " << slot;
                }
        }

        // The prompt must end with the slot itself, with no line break behind it. For Dutch the
        // ending is an empty line, "Documenttekst:" and then {{DOKUMENTTEXT}}.
        const std::string label = std::string("\n\n") + expected.documentLabel + "\n{{DOKUMENTTEXT}}";
        EXPECT_EQ(table.documentTextFallbackLabel, expected.documentLabel);
        EXPECT_EQ(table.barcodePageLabel, expected.pageLabel);
        EXPECT_TRUE(endsWith(table.mainPrompt, label));
        EXPECT_TRUE(endsWith(table.extractionBankStatement, label));
        EXPECT_TRUE(endsWith(table.extractionEnrollment, label));
        EXPECT_TRUE(endsWith(table.extractionGeneric, label));
        EXPECT_TRUE(
            endsWith(table.extractionInvoice, std::string("\n\n") + expected.invoiceLabel + "\n{{DOKUMENTTEXT}}"));
        // The ending is already checked, so a count of 1 means that the slot occurs nowhere else.
        // A second one would put the document text into the prompt twice.
        for (const std::string* prompt : {&table.mainPrompt, &table.extractionInvoice, &table.extractionBankStatement,
                                          &table.extractionEnrollment, &table.extractionGeneric})
            EXPECT_EQ(occurrences(*prompt, "{{DOKUMENTTEXT}}"), 1u);

        // The block is compared as a whole, so spaces and key order inside it count as well.
        EXPECT_EQ(skeleton(table.extractionInvoice), extractionSkeletons::invoice);
        EXPECT_EQ(skeleton(table.extractionEnrollment), extractionSkeletons::enrollment);
        EXPECT_EQ(skeleton(table.extractionGeneric), extractionSkeletons::generic);
        // Only the account-number example may differ, and it must still be one quoted value.
        const std::string bank = skeleton(table.extractionBankStatement);
        const std::string englishBank = skeleton(en.extractionBankStatement);
        // Has to stop here: in an empty string the search below finds nothing, and substr with
        // that position throws.
        ASSERT_FALSE(bank.empty());
        // The first quote, comma and line break close the value of the first key. From there on
        // the text must equal the English one, so only the account number before it is free to
        // differ.
        EXPECT_EQ(bank.substr(bank.find("\",\n")), englishBank.substr(englishBank.find("\",\n")));
        EXPECT_TRUE(bank.starts_with("{\n  \"accountNumber\": \""));
        // The example account number has to be adapted to the language, not copied from the
        // English prompt.
        EXPECT_NE(bank, englishBank);

        EXPECT_EQ(table.chatNoInfoAnswer, expected.noInfo);
        // The system message has to quote the answer word for word, because the model's reply is
        // later recognised by that sentence. The next check shows that white space around it does
        // no harm.
        EXPECT_NE(table.chatSystemMessage.find(table.chatNoInfoAnswer), std::string::npos);
        EXPECT_TRUE(LocalizedContent::istKeineAuskunft(std::string("  ") + expected.noInfo + "\n"));

        // The JSON answer line keeps its English keys and alternatives.
        for (const char* key : {"{\"date\": \"YYYY-MM-DD\" ", "\"type\": \"…\", \"details\": \"…\"}"})
            EXPECT_EQ(occurrences(table.mainPrompt, key), 1u) << key;
        // A count of 1 over the whole prompt means that the keys stand in the answer line only and
        // are not quoted again in the text around it.
        for (const char* key : {"\"date\"", "\"type\"", "\"details\""})
            EXPECT_EQ(occurrences(table.mainPrompt, key), 1u) << key;

        // Both %1$d slots take the same single argument. Two sevens in the result show that both
        // were filled and that the text has no other 7, and no percent sign may be left over.
        const std::string support = PositionalFormat::format(table.chatSupportSystemMessage, {std::int64_t{7}});
        EXPECT_EQ(occurrences(support, "7"), 2u);
        EXPECT_EQ(support.find('%'), std::string::npos);
    }
}

TEST(TranslatedTablesBTest, DocumentTypes) {
    // The order is the index used for the rest of this test: the expected names, the keyword lists
    // and the fixed numbers below all refer to it.
    const char* ids[] = {"invoice", "deliveryNote", "bankStatement",    "insurancePolicy",
                         "quote",   "contract",     "reminder",         "termination",
                         "manual",  "enrollment",   "schoolEnrollment", "other"};
    for (const Expected& expected : expectations()) {
        const AppLanguage language = expected.language;
        SCOPED_TRACE(std::string(language.rawValue()));
        const LocalizedDefaultsTable table = LocalizedContent::table(language);
        const auto& rules = table.defaultTagRules;
        // Must stop on a wrong size, as the loop and the fixed indexes below go up to 11.
        ASSERT_EQ(rules.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(rules[i].id, ids[i]);
            EXPECT_EQ(rules[i].displayName, expected.names[i]);
            EXPECT_TRUE(rules[i].tags.empty());
            // No built-in type is a fallback, not even "other", so a text without a keyword hit
            // stays without a type.
            EXPECT_FALSE(rules[i].isFallback);
            // Index 11 is "other", which has no keywords and so can't be matched by text.
            if (i == 11) {
                EXPECT_TRUE(rules[i].keywords.empty());
            } else {
                EXPECT_GE(rules[i].keywords.size(), 2u) << ids[i];
                EXPECT_LE(rules[i].keywords.size(), 3u) << ids[i];
            }
            for (const auto& keyword : rules[i].keywords) {
                EXPECT_FALSE(keyword.empty());
                // Keywords are kept in lower case, using the same Unicode lower-casing as the code
                // and not just ASCII, which matters for words such as "følgeseddel".
                EXPECT_EQ(keyword, textFolding::lowercased(keyword));
            }
        }
        // Only Norwegian and Japanese list their keywords here. For the others the rules on
        // number, case and empty words above must do.
        if (!expected.keywords.empty()) {
            ASSERT_EQ(expected.keywords.size(), 12u);
            for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rules[i].keywords, expected.keywords[i]) << ids[i];
        }
        EXPECT_EQ(rules[0].extractionPrompt, table.extractionInvoice);
        EXPECT_EQ(rules[2].extractionPrompt, table.extractionBankStatement);
        EXPECT_EQ(rules[9].extractionPrompt, table.extractionEnrollment);
        // The school enrollment type shares the prompt of the enrollment type. Types 0, 2, 9 and
        // 10 have a prompt, and the others have none.
        EXPECT_EQ(rules[10].extractionPrompt, table.extractionEnrollment);
        for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 11}) EXPECT_FALSE(rules[i].extractionPrompt) << ids[i];

        // Item 2 of the naming prompt quotes the display names of nine types, in this order.
        const std::string open = language == AppLanguage::ja ? "「" : "\"";
        const std::string close = language == AppLanguage::ja ? "」" : "\"";
        const auto item = table.mainPrompt.find("\n2. ");
        ASSERT_NE(item, std::string::npos);
        // Takes the line from its "2" up to the next line break. Without a further line break the
        // length is larger than the text, and substr cuts it at the end.
        const std::string line = table.mainPrompt.substr(item + 1, table.mainPrompt.find('\n', item + 1) - item - 1);
        std::size_t at = 0;
        // The order is invoice, insurance policy, bank statement, delivery note, quote, manual,
        // contract, reminder, termination. The types 9 to 11 are not quoted.
        for (std::size_t index : {0, 3, 2, 1, 4, 8, 5, 6, 7}) {
            const std::string quoted = open + expected.names[index] + close;
            // Each search starts behind the name found before, so a name in the wrong place counts
            // as missing. Searching with the quotes makes sure that the whole name is meant, not a
            // part of a longer one.
            at = line.find(quoted, at);
            ASSERT_NE(at, std::string::npos) << quoted;
            at += quoted.size();
        }
    }
}

TEST(TranslatedTablesBTest, PhotoType) {
    const std::string_view skeletonText = extractionSkeletons::photo;
    // Fixes the length of the shared skeleton in bytes. The prompts are compared with this same
    // constant, so an accidental change to it would otherwise go unnoticed here.
    ASSERT_EQ(skeletonText.size(), 238u);
    for (const Expected& expected : expectations()) {
        const AppLanguage language = expected.language;
        SCOPED_TRACE(std::string(language.rawValue()));
        const TagRule rule = PhotoTypeDefaults::rule(language);
        EXPECT_EQ(rule.id, "photo");
        EXPECT_EQ(rule.displayName, expected.photoName);
        EXPECT_EQ(rule.keywords, expected.photoKeywords);
        EXPECT_NE(rule.displayName, PhotoTypeDefaults::displayName(AppLanguage::en));

        const std::string prompt = PhotoTypeDefaults::prompt(language);
        // The photo skeleton is looked up as a whole and must occur exactly once, unchanged in any
        // language.
        EXPECT_EQ(occurrences(prompt, skeletonText), 1u);
        const auto at = prompt.find(skeletonText);
        ASSERT_NE(at, std::string::npos);
        // An empty line before and after sets the skeleton apart from the translated text around
        // it.
        EXPECT_EQ(prompt.substr(at - 2, 2), "\n\n");
        EXPECT_EQ(prompt.substr(at + skeletonText.size(), 2), "\n\n");
        EXPECT_EQ(occurrences(prompt, "\n"), occurrences(PhotoTypeDefaults::prompt(AppLanguage::en), "\n"));
        // The photo prompt has no slot for document text, unlike the extraction prompts of the
        // tables.
        EXPECT_EQ(prompt.find("{{DOKUMENTTEXT}}"), std::string::npos);
        EXPECT_NE(prompt.back(), '\n');

        // Only the part behind the skeleton is searched, so the counts below refer to the
        // explanations of the keys and not to the skeleton.
        const std::string explanation = prompt.substr(at + skeletonText.size());
        // Chinese writes the full-width colon after a key, while Japanese has the plain one here,
        // although its labels use the full-width form.
        const std::string colon = language == AppLanguage::zh ? "：" : ":";
        for (const char* key : {"scene", "setting", "people", "textInImage", "colors", "lighting", "mood", "keywords"})
            EXPECT_EQ(occurrences(explanation, std::string("\"") + key + "\"" + colon), 1u) << key;
        // For these two keys only the quoted name is required, whatever follows it.
        for (const char* key : {"objects", "animals"})
            EXPECT_EQ(occurrences(explanation, std::string("\"") + key + "\""), 1u);
        if (language == AppLanguage::zh) {
            // In Chinese the sentence that leads to the skeleton must end with the full-width
            // colon as well.
            EXPECT_TRUE(endsWith(prompt.substr(0, at), "：\n\n"));
        }
    }
}

}  // namespace
}  // namespace kelvane
