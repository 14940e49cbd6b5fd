// The tables of Hindi, Arabic, Vietnamese, Indonesian, Korean, Thai and Malay: their fixed
// names and labels, and everything a model relies on staying as in English (slots, line
// structure, JSON skeletons, the no-information sentence, the photo skeleton).
#include "content/defaults/ExtractionSkeletons.h"
#include "tests/content/defaults/TableTextFields.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/TagRulesStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// One row of literals per language, written out here and not read from the tables, so a changed
// table text fails a test until the row is changed too. The strings are compared byte for byte,
// punctuation included.
struct SpecTexts {
    AppLanguage language;
    // Entry i belongs to typeIds[i] and defaultTagRules[i], so a name added or moved here shifts
    // every comparison after it.
    std::vector<std::string> displayNames;  // the 12 types in list order
    // Must equal chatNoInfoAnswer, stand word for word inside chatSystemMessage and be recognised
    // by istKeineAuskunft.
    std::string noInfoAnswer;
    std::string documentTextLabel;
    // The invoice prompt ends in this label, while the other four prompts that carry the document
    // text end in documentTextLabel.
    std::string invoiceTextLabel;
    std::string pageLabel;
    std::string photoName;
    // Compared as a whole vector, so the order of the keywords counts as well as their wording.
    std::vector<std::string> photoKeywords;
};

// The invoice label uses another word (चालान) than the display name of the invoice type (इनवॉइस),
// so neither can be derived from the other.
const SpecTexts spec_hi{
    AppLanguage::hi,
    {"इनवॉइस", "डिलीवरी नोट", "बैंक स्टेटमेंट", "बीमा पॉलिसी", "कोटेशन", "अनुबंध", "भुगतान अनुस्मारक", "समाप्ति सूचना", "मैनुअल",
     "नामांकन प्रमाणपत्र", "स्कूल नामांकन पुष्टिकरण", "अन्य दस्तावेज़"},
    "नॉलेज बेस में इस बारे में कोई जानकारी नहीं है।",
    "दस्तावेज़ पाठ:",
    "चालान पाठ:",
    "पृष्ठ",
    "फ़ोटो",
    {"फ़ोटो", "तस्वीर"},
};
const SpecTexts spec_ar{
    AppLanguage::ar,
    {"فاتورة", "إشعار تسليم", "كشف حساب بنكي", "بوليصة تأمين", "عرض سعر", "عقد", "تذكير بالدفع", "إشعار إنهاء",
     "دليل استخدام", "شهادة تسجيل", "تأكيد القيد المدرسي", "مستندات أخرى"},
    "لا تحتوي قاعدة المعرفة على معلومات حول هذا الموضوع.",
    "نص المستند:",
    "نص الفاتورة:",
    "صفحة",
    "صورة",
    {"صورة", "صورة فوتوغرافية"},
};
// "Hợp đồng" (contract) lies inside two other names. "Hợp đồng bảo hiểm" stands before the
// contract type in the list and still finds its own type; "Thông báo chấm dứt hợp đồng" stands
// after it and is expected to resolve to the contract.
const SpecTexts spec_vi{
    AppLanguage::vi,
    {"Hóa đơn", "Phiếu giao hàng", "Sao kê ngân hàng", "Hợp đồng bảo hiểm", "Báo giá", "Hợp đồng", "Thông báo nhắc nợ",
     "Thông báo chấm dứt hợp đồng", "Hướng dẫn sử dụng", "Giấy chứng nhận nhập học", "Giấy xác nhận đang đi học",
     "Tài liệu khác"},
    "Cơ sở kiến thức không có thông tin về vấn đề này.",
    "Văn bản tài liệu:",
    "Văn bản hóa đơn:",
    "trang",
    "Ảnh",
    {"ảnh", "ảnh chụp"},
};
const SpecTexts spec_id{
    AppLanguage::id,
    {"Faktur", "Surat Jalan", "Rekening Koran", "Polis Asuransi", "Penawaran Harga", "Kontrak", "Pengingat Pembayaran",
     "Surat Pemutusan", "Manual", "Sertifikat Pendaftaran", "Konfirmasi Pendaftaran Sekolah", "Dokumen Lainnya"},
    "Basis pengetahuan tidak memiliki informasi mengenai hal ini.",
    "Teks dokumen:",
    "Teks faktur:",
    "halaman",
    "Foto",
    {"foto", "potret"},
};
const SpecTexts spec_ko{
    AppLanguage::ko,
    {"청구서", "납품서", "은행 명세서", "보험 증권", "견적서", "계약서", "납부 독촉장", "해지 통지서", "사용 설명서",
     "재학 증명서", "재학 확인서", "기타 문서"},
    "지식 베이스에 이에 대한 정보가 없습니다.",
    "문서 텍스트:",
    "청구서 텍스트:",
    "페이지",
    "사진",
    {"사진", "포토"},
};
// The no-information sentence ends without a full stop, and the contract name สัญญา closes the
// termination name, which DocumentTypes allows for.
const SpecTexts spec_th{
    AppLanguage::th,
    {"ใบแจ้งหนี้", "ใบส่งของ", "ใบแจ้งยอดบัญชีธนาคาร", "กรมธรรม์ประกันภัย", "ใบเสนอราคา", "สัญญา", "ใบเตือนชำระเงิน",
     "หนังสือบอกเลิกสัญญา", "คู่มือการใช้งาน", "หนังสือรับรองการลงทะเบียน", "หนังสือรับรองการเป็นนักเรียน", "เอกสารอื่นๆ"},
    "ฐานความรู้ไม่มีข้อมูลเกี่ยวกับเรื่องนี้",
    "ข้อความเอกสาร:",
    "ข้อความใบแจ้งหนี้:",
    "หน้า",
    "ภาพถ่าย",
    {"ภาพถ่าย", "รูปถ่าย"},
};
const SpecTexts spec_ms{
    AppLanguage::ms,
    {"Invois", "Nota Penghantaran", "Penyata Bank", "Polisi Insurans", "Sebut Harga", "Kontrak",
     "Peringatan Pembayaran", "Notis Penamatan", "Manual", "Sijil Pendaftaran", "Pengesahan Pendaftaran Sekolah",
     "Dokumen Lain"},
    "Pangkalan pengetahuan tidak mempunyai maklumat mengenai perkara ini.",
    "Teks dokumen:",
    "Teks invois:",
    "muka surat",
    "Foto",
    {"foto", "gambar"},
};
// Rows follow the type order of typeIds. The last row is empty because "other" carries no
// keywords.
const std::vector<std::vector<std::string>> arabicKeywords = {
    {"فاتورة", "فاتورة بيع", "إيصال دفع"},
    {"إشعار تسليم", "بوليصة شحن", "إذن تسليم"},
    {"كشف حساب بنكي", "كشف بطاقة ائتمان", "كشف حساب"},
    {"بوليصة", "تأمين", "بوليصة تأمين"},
    {"عرض سعر", "عرض أسعار", "تقدير تكلفة"},
    {"عقد", "اتفاقية", "اتفاق"},
    {"تذكير", "إنذار دفع", "إشعار تأخر سداد"},
    {"إنهاء", "إلغاء", "فسخ"},
    {"دليل", "تعليمات", "دليل الاستخدام"},
    {"تسجيل", "قيد", "شهادة تسجيل"},
    {"قيد مدرسي", "انتظام مدرسي"},
    {},
};

// The loops of all tests run over this list, so a new row above is checked only once its address
// is entered here.
const std::vector<const SpecTexts*> languages = {&spec_hi, &spec_ar, &spec_vi, &spec_id, &spec_ko, &spec_th, &spec_ms};

// The tests address types by position: 0 invoice, 2 bank statement, 9 enrollment, 10 school
// enrollment, 11 other. Reordering this list means changing those numbers and the displayNames of
// each row.
const std::vector<std::string> typeIds = {"invoice", "deliveryNote", "bankStatement",    "insurancePolicy",
                                          "quote",   "contract",     "reminder",         "termination",
                                          "manual",  "enrollment",   "schoolEnrollment", "other"};

using kelvane::testing::Fields;
using kelvane::testing::occurrences;
using kelvane::testing::textFields;

// Field names as textFields reports them. A field listed here must equal the English text, and any
// other field must differ from it. The transparent comparator lets count() take the name without
// first building a std::string.
const std::set<std::string, std::less<>> keptEnglish = {
    "draftWritingSystem",  "chatAnnotationLabel",    "chatSupportSchemaSystemMessage",
    "feldsatzPromptIntro", "feldsatzPromptFields",   "feldsatzPromptShape",
    "feldsatzPromptRules", "feldsatzVorschlagPrompt"};

// Placeholders and printf slots in order of appearance.
std::vector<std::string> slots(const std::string& text) {
    // Finds a name in capitals between double braces, or %@ and %d with an optional position such
    // as %1$@. "{{NAME}}: %2$@, %d" gives "{{NAME}}", "%2$@", "%d". The iterator refers to the
    // regex while it runs, so the regex has to outlive the loop; being static, it is also compiled
    // just once.
    static const std::regex pattern(R"(\{\{[A-Z]+\}\}|%(\d+\$)?[@d])");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    // Returned unsorted on purpose of the comparison: a translation that swaps "%@" and "%d"
    // yields a different vector and fails, although it holds the same slots.
    return found;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// hi, ar, id, th and ms keep the English "or" in the naming prompt and give three keywords per type.
bool keepsEnglishOr(AppLanguage language) {
    // Decides two separate expectations, the joining word in the answer line and the keyword count
    // per type. Vietnamese and Korean are the two languages here for which it is false.
    return language == AppLanguage::hi || language == AppLanguage::ar || language == AppLanguage::id ||
           language == AppLanguage::th || language == AppLanguage::ms;
}

TEST(TranslatedTablesC, FieldsKeepTheEnglishSlotsAndLines) {
    const auto& english = LocalizedDefaultsTable::en();
    for (const auto* spec : languages) {
        SCOPED_TRACE(std::string(spec->language.rawValue()));
        // A hard stop and not a skip: these seven languages are required to have a table of their
        // own, and the comparisons below make sense only against one.
        ASSERT_TRUE(LocalizedContent::hasOwnTable(spec->language));
        const auto table = LocalizedContent::table(spec->language);
        // The entries hold pointers to the texts, so the table stays in a named local for as long
        // as they are read.
        const auto ours = textFields(table);
        const auto theirs = textFields(english);
        // Index i has to mean the same field in both lists, which rests on textFields listing the
        // fields of any table in one fixed order.
        for (std::size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(std::string(ours[i].first));
            const std::string& text = *ours[i].second;
            const std::string& en = *theirs[i].second;
            EXPECT_FALSE(text.empty());
            if (keptEnglish.count(ours[i].first)) {
                EXPECT_EQ(text, en);
                continue;
            }
            EXPECT_NE(text, en);
            EXPECT_EQ(slots(text), slots(en));
            // Compares the number of line breaks, not their places: an English text with two
            // breaks needs a translation with two, wherever they fall.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(en.begin(), en.end(), '\n'));
        }
    }
}

TEST(TranslatedTablesC, PromptsEndInTheirLabelAndKeepTheSkeletons) {
    const std::string token(documentTextPlaceholderToken);
    // With an empty example the skeleton opens with {, a line break and "accountNumber": " (22
    // characters). Cutting these off leaves the part from the closing quote of the example
    // onwards, which is the same in every language.
    const std::string bankTail =
        extractionSkeletons::bankStatement("").substr(std::string("{\n  \"accountNumber\": \"").size());
    for (const auto* spec : languages) {
        SCOPED_TRACE(std::string(spec->language.rawValue()));
        const auto t = LocalizedContent::table(spec->language);
        EXPECT_EQ(t.documentTextFallbackLabel, spec->documentTextLabel);
        EXPECT_EQ(t.barcodePageLabel, spec->pageLabel);
        // For Indonesian this is a blank line, "Teks dokumen:", a line break and the token, with
        // nothing after it.
        const std::string ending = "\n\n" + spec->documentTextLabel + "\n" + token;
        // One occurrence, together with the endings checked below, means that the token stands at
        // the very end and nowhere else.
        for (const std::string* text : {&t.mainPrompt, &t.extractionInvoice, &t.extractionBankStatement,
                                        &t.extractionEnrollment, &t.extractionGeneric})
            EXPECT_EQ(occurrences(*text, token), 1u);
        EXPECT_TRUE(endsWith(t.mainPrompt, ending));
        EXPECT_TRUE(endsWith(t.extractionBankStatement, ending));
        EXPECT_TRUE(endsWith(t.extractionEnrollment, ending));
        EXPECT_TRUE(endsWith(t.extractionGeneric, ending));
        EXPECT_TRUE(endsWith(t.extractionInvoice, "\n\n" + spec->invoiceTextLabel + "\n" + token));

        EXPECT_EQ(occurrences(t.extractionInvoice, extractionSkeletons::invoice), 1u);
        EXPECT_EQ(occurrences(t.extractionEnrollment, extractionSkeletons::enrollment), 1u);
        EXPECT_EQ(occurrences(t.extractionGeneric, extractionSkeletons::generic), 1u);
        // Only the example of "accountNumber" is the language's own.
        const std::string bankHead = "\n\n{\n  \"accountNumber\": \"";
        // The leading blank line in bankHead makes sure that the skeleton itself is found and not
        // a mention of the key in running text.
        const auto start = t.extractionBankStatement.find(bankHead);
        // Fatal because start goes into the arithmetic below, where npos would wrap round to a
        // meaningless position.
        ASSERT_NE(start, std::string::npos);
        const auto tail = t.extractionBankStatement.find(bankTail, start);
        ASSERT_NE(tail, std::string::npos);
        // bankHead is 24 characters long, so with start at 100 the example begins at 124; a tail
        // at 150 then gives an example of 26 characters.
        const auto from = start + bankHead.size();
        const auto example = t.extractionBankStatement.substr(from, tail - from);
        EXPECT_FALSE(example.empty());
        // A quote inside the example would end the JSON string early and spoil the skeleton shown
        // to the model.
        EXPECT_EQ(example.find('"'), std::string::npos);
        EXPECT_NE(example, "IBAN, account number or credit card number");

        // The group catches the first joining word and \1 demands the same word at the other two
        // places, so a line that mixes "or" with a translated word does not match. The word may
        // hold no white space, and the object must fill a line of its own.
        const std::regex answerLine(
            R"(\n\{"date": "YYYY-MM-DD" (\S+) "YYYY-MM" \1 "YYYY" \1 null, "type": "…", "details": "…"\}\n)");
        // The match holds iterators into t.mainPrompt, which is why it is read while t is still in
        // scope.
        std::smatch match;
        ASSERT_TRUE(std::regex_search(t.mainPrompt, match, answerLine));
        if (keepsEnglishOr(spec->language))
            EXPECT_EQ(match[1].str(), "or");
        else
            EXPECT_NE(match[1].str(), "or");

        EXPECT_EQ(occurrences(t.imageNamingInstruction, "{\"filename\": \"...\"}"), 1u);
        EXPECT_EQ(occurrences(t.chatSupportSystemMessage, "\"suggestions\""), 1u);
        for (const std::string* text :
             {&t.chatSystemMessage, &t.chatTemplateBriefWithSources, &t.chatTemplateDetailedWithSources})
            EXPECT_NE(text->find("[1]"), std::string::npos);
        EXPECT_EQ(t.chatNoInfoAnswer, spec->noInfoAnswer);
        EXPECT_NE(t.chatSystemMessage.find(spec->noInfoAnswer), std::string::npos);
        // The sentence is wrapped in other text to show that it is recognised inside a longer
        // answer and not just when it stands alone.
        EXPECT_TRUE(LocalizedContent::istKeineAuskunft("… " + spec->noInfoAnswer + " …"));
    }
}

TEST(TranslatedTablesC, DocumentTypes) {
    for (const auto* spec : languages) {
        SCOPED_TRACE(std::string(spec->language.rawValue()));
        const auto t = LocalizedContent::table(spec->language);
        // Fatal because the positions 0 to 11 are read directly from here on.
        ASSERT_EQ(t.defaultTagRules.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const auto& rule = t.defaultTagRules[i];
            SCOPED_TRACE(rule.id);
            EXPECT_EQ(rule.id, typeIds[i]);
            EXPECT_EQ(rule.displayName, spec->displayNames[i]);
            EXPECT_TRUE(rule.tags.empty());
            EXPECT_FALSE(rule.isFallback);
            // A repeated keyword makes the set smaller than the list: "a", "b", "a" gives 2
            // against 3.
            std::set<std::string> distinct(rule.keywords.begin(), rule.keywords.end());
            EXPECT_EQ(distinct.size(), rule.keywords.size());
            for (const auto& keyword : rule.keywords) {
                EXPECT_FALSE(keyword.empty());
                // Looks at single bytes. The bytes of letters outside ASCII lie beyond A to Z in
                // UTF-8, so this judges plain Latin capitals alone.
                EXPECT_TRUE(std::none_of(keyword.begin(), keyword.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                    << keyword;
            }
            const std::size_t count = rule.keywords.size();
            if (rule.id == "other")
                EXPECT_EQ(count, 0u);
            else if (!keepsEnglishOr(spec->language))
                EXPECT_TRUE(count == 2 || count == 3) << count;
            else
                EXPECT_EQ(count, rule.id == "schoolEnrollment" ? 2u : 3u);
        }
        EXPECT_EQ(t.defaultTagRules[0].extractionPrompt, t.extractionInvoice);
        EXPECT_EQ(t.defaultTagRules[2].extractionPrompt, t.extractionBankStatement);
        EXPECT_EQ(t.defaultTagRules[9].extractionPrompt, t.extractionEnrollment);
        // Both enrollment types share one prompt, so it makes no difference to the extraction
        // which of the two a document is matched to.
        EXPECT_EQ(t.defaultTagRules[10].extractionPrompt, t.extractionEnrollment);
        for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 11}) EXPECT_FALSE(t.defaultTagRules[i].extractionPrompt);

        // Item 2 of the naming prompt gives nine of the display names as its examples, in this order.
        std::size_t at = 0;
        // The search position is carried from one name to the next, so the order is checked as
        // well as the presence. The quotes around the name keep "Hợp đồng" from being found within
        // "Hợp đồng bảo hiểm".
        for (std::size_t i : {0, 3, 2, 1, 4, 8, 5, 6, 7}) {
            at = t.mainPrompt.find("\"" + spec->displayNames[i] + "\"", at);
            ASSERT_NE(at, std::string::npos) << spec->displayNames[i];
        }
        // Each type's own name finds the type, but where an earlier type's keyword lies inside the name.
        for (std::size_t i = 0; i < 11; ++i) {
            std::string expected = typeIds[i];
            // In Arabic the enrollment keyword قيد lies inside المدرسي's neighbour القيد in the
            // school enrollment name, so the expected type becomes "enrollment", which comes first
            // in the list.
            const auto& earlier = t.defaultTagRules[9].keywords;
            if (expected == "schoolEnrollment" && std::any_of(earlier.begin(), earlier.end(), [&](const auto& k) {
                    return spec->displayNames[10].find(k) != std::string::npos;
                }))
                expected = "enrollment";  // both carry the same extraction prompt
            if (expected == "termination" && (spec->language == AppLanguage::vi || spec->language == AppLanguage::th))
                expected = "contract";  // the termination name holds the word for contract
            const auto rule = TagRulesStore::matchRule(spec->displayNames[i], t.defaultTagRules);
            // Fatal because the optional is dereferenced in the next line.
            ASSERT_TRUE(rule.has_value()) << spec->displayNames[i];
            EXPECT_EQ(rule->id, expected) << spec->displayNames[i];
        }
    }
}

TEST(TranslatedTablesC, GivenKeywords) {
    for (const auto* spec : languages) {
        const auto t = LocalizedContent::table(spec->language);
        if (spec->language == AppLanguage::ar) {
            // Whole lists are compared, so a changed order or an extra keyword fails too.
            for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(t.defaultTagRules[i].keywords, arabicKeywords[i]);
        }
        if (spec->language == AppLanguage::id || spec->language == AppLanguage::ms) {
            SCOPED_TRACE(std::string(spec->language.rawValue()));
            const auto& invoice = t.defaultTagRules[0].keywords;
            const auto& delivery = t.defaultTagRules[1].keywords;
            // The English terms are asked for beside the local ones, spelled in lower case,
            // because the search compares exactly.
            EXPECT_NE(std::find(invoice.begin(), invoice.end(), "invoice"), invoice.end());
            EXPECT_NE(std::find(delivery.begin(), delivery.end(), "packing slip"), delivery.end());
        }
    }
}

TEST(TranslatedTablesC, PhotoType) {
    const std::string skeleton(extractionSkeletons::photo);
    // Pins the skeleton's length in bytes. A deliberate change to the skeleton has to update this
    // number here and in checkPhotoType.
    ASSERT_EQ(skeleton.size(), 238u);
    // In the order in which the explanation has to name them, since the search below moves only
    // forwards.
    const std::vector<std::string> keys = {"scene",       "setting", "people",   "objects", "animals",
                                           "textInImage", "colors",  "lighting", "mood",    "keywords"};
    for (const auto* spec : languages) {
        SCOPED_TRACE(std::string(spec->language.rawValue()));
        EXPECT_EQ(PhotoTypeDefaults::displayName(spec->language), spec->photoName);
        EXPECT_EQ(PhotoTypeDefaults::keywords(spec->language), spec->photoKeywords);
        const std::string text = PhotoTypeDefaults::prompt(spec->language);
        EXPECT_NE(text, PhotoTypeDefaults::prompt(AppLanguage::en));
        EXPECT_EQ(occurrences(text, skeleton), 1u);
        EXPECT_EQ(text.find(documentTextPlaceholderToken), std::string::npos);
        const auto at = text.find(skeleton);
        ASSERT_NE(at, std::string::npos);
        // The prompt is taken apart as header, skeleton and explanation, and each outer part is
        // checked on its own.
        const std::string header = text.substr(0, at);
        const std::string explanation = text.substr(at + skeleton.size());
        EXPECT_TRUE(endsWith(header, "\n\n"));
        // The header ends in two line breaks and holds two in all, so its text is a single line.
        EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 2);
        // With its start limited to position 0, rfind can match nowhere else, which makes this a
        // test for the beginning. Exactly two breaks in all then leave the explanation as one
        // line.
        EXPECT_EQ(explanation.rfind("\n\n", 0), 0u);
        EXPECT_EQ(std::count(explanation.begin(), explanation.end(), '\n'), 2);
        std::size_t from = 0;
        for (const auto& key : keys) {
            from = explanation.find("\"" + key + "\"", from);
            ASSERT_NE(from, std::string::npos) << key;
        }
    }
}

}  // namespace
}  // namespace kelvane
