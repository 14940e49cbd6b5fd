// The translated content tables against the English one: the fields that stay English,
// the slots, line structure, JSON skeletons, labels, document types, photo type and
// no-information sentence of every language. A translated language that is still served
// the English table is skipped with a note, so that it is covered as soon as it is filled.
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/ExtractionSkeletons.h"
#include "tests/content/defaults/TableTextFields.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "KelvaneCore/services/TextFolding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

using Strings = std::vector<std::string>;

// One row per language, in the order of AppLanguage::allCases(). The check functions below read it
// beside the language's table; a member that is nullptr or nullopt switches its exact comparison
// off or replaces it by a looser one.
struct Expectation {
    AppLanguage language;
    // Looked for in the table's answer field, in the system message and in the list of all
    // no-information sentences.
    const char* noInfoAnswer;
    //! Display names in type order (invoice … other).
    std::array<const char*, 12> displayNames;
    //! nullptr where the wording is not fixed (French: only its form is).
    const char* documentTextLabel;
    // Fixed for every language, French included, where the space before the colon belongs to the
    // label.
    const char* invoiceLabel;
    const char* pageLabel;
    const char* photoName;
    // Compared in order, both on its own and as part of the complete photo rule.
    Strings photoKeywords;
    //! The full keyword lists where they are fixed.
    std::optional<std::vector<Strings>> keywords = std::nullopt;
};

// clang-format off
const std::vector<Expectation> expectations = {
    {AppLanguage::en, "The document store contains no information on this.",
     {"Invoice", "Delivery Note", "Bank Statement", "Insurance Policy", "Quote", "Contract", "Payment Reminder",
      "Termination Notice", "Manual", "Enrollment Certificate", "School Enrollment Confirmation", "Other Documents"},
     "Document text:", "Invoice text:", "page", "Photo", {"photo", "photograph", "snapshot"}},
    {AppLanguage::de, "Dazu enthält die Wissensbasis keine Informationen.",
     {"Rechnung", "Lieferschein", "Kontoauszug", "Versicherungspolizze", "Angebot", "Vertrag", "Mahnung", "Kündigung",
      "Handbuch", "Immatrikulationsbescheinigung", "Schulbesuchsbestätigung", "Sonstige Dokumente"},
     "Dokumenttext:", "Rechnungstext:", "Seite", "Foto", {"foto", "fotografie", "schnappschuss"}},
    {AppLanguage::es, "La base de conocimientos no contiene información al respecto.",
     {"Factura", "Albarán de Entrega", "Extracto Bancario", "Póliza de Seguro", "Presupuesto", "Contrato",
      "Recordatorio de Pago", "Aviso de Cancelación", "Manual", "Certificado de Matrícula",
      "Certificado de Escolaridad", "Otros Documentos"},
     "Texto del documento:", "Texto de la factura:", "página", "Foto", {"foto", "fotografía"}},
    {AppLanguage::pt, "A base de conhecimento não contém informação sobre isto.",
     {"Fatura", "Guia de Remessa", "Extrato Bancário", "Apólice de Seguro", "Orçamento", "Contrato",
      "Aviso de Pagamento", "Aviso de Rescisão", "Manual", "Certificado de Matrícula",
      "Declaração de Frequência Escolar", "Outros Documentos"},
     "Texto do documento:", "Texto da fatura:", "página", "Foto", {"foto", "fotografia"}},
    {AppLanguage::tr, "Bilgi tabanında bu konuda bilgi bulunmuyor.",
     {"Fatura", "İrsaliye", "Hesap Ekstresi", "Sigorta Poliçesi", "Teklif", "Sözleşme", "Ödeme Hatırlatması",
      "Fesih Bildirimi", "Kullanım Kılavuzu", "Kayıt Belgesi", "Okul Devam Belgesi", "Diğer Belgeler"},
     "Belge metni:", "Fatura metni:", "sayfa", "Fotoğraf", {"fotoğraf", "foto"}},
    {AppLanguage::fr, "La base de connaissances ne contient aucune information à ce sujet.",
     {"Facture", "Bon de Livraison", "Relevé Bancaire", "Police d'Assurance", "Devis", "Contrat",
      "Rappel de Paiement", "Avis de Résiliation", "Manuel", "Certificat d'Inscription", "Attestation de Scolarité",
      "Autres Documents"},
     nullptr, "Texte de la facture :", "page", "Photo", {"photo", "photographie"}},
    {AppLanguage::it, "La base di conoscenza non contiene informazioni in merito.",
     {"Fattura", "Bolla di consegna", "Estratto conto", "Polizza assicurativa", "Preventivo", "Contratto",
      "Sollecito di pagamento", "Disdetta", "Manuale", "Certificato di iscrizione",
      "Attestato di frequenza scolastica", "Altri documenti"},
     "Testo del documento:", "Testo della fattura:", "pagina", "Foto", {"foto", "fotografia"}},
    {AppLanguage::pl, "Baza wiedzy nie zawiera informacji na ten temat.",
     {"Faktura", "Dokument dostawy", "Wyciąg bankowy", "Polisa ubezpieczeniowa", "Oferta", "Umowa",
      "Wezwanie do zapłaty", "Wypowiedzenie", "Instrukcja obsługi", "Zaświadczenie o wpisie",
      "Zaświadczenie o uczęszczaniu do szkoły", "Inne dokumenty"},
     "Tekst dokumentu:", "Tekst faktury:", "strona", "Zdjęcie", {"zdjęcie", "fotografia"}},
    {AppLanguage::nl, "De kennisbank bevat hierover geen informatie.",
     {"Factuur", "Pakbon", "Bankafschrift", "Verzekeringspolis", "Offerte", "Contract", "Betalingsherinnering",
      "Opzegging", "Handleiding", "Inschrijvingsbewijs", "Schoolverklaring", "Overige documenten"},
     "Documenttekst:", "Factuurtekst:", "pagina", "Foto", {"foto", "fotografie"}},
    {AppLanguage::sv, "Kunskapsbasen innehåller ingen information om detta.",
     {"Faktura", "Följesedel", "Kontoutdrag", "Försäkringsbrev", "Offert", "Avtal", "Betalningspåminnelse",
      "Uppsägning", "Manual", "Registreringsintyg", "Skolintyg om närvaro", "Övriga dokument"},
     "Dokumenttext:", "Fakturatext:", "sida", "Foto", {"foto", "fotografi"}},
    {AppLanguage::da, "Videnbasen indeholder ingen oplysninger om dette.",
     {"Faktura", "Følgeseddel", "Kontoudtog", "Forsikringspolice", "Tilbud", "Kontrakt", "Rykker", "Opsigelse",
      "Manual", "Indskrivningsbevis", "Skolebekræftelse", "Andre dokumenter"},
     "Dokumenttekst:", "Fakturatekst:", "side", "Foto", {"foto", "fotografi"}},
    {AppLanguage::nb, "Kunnskapsbasen inneholder ingen informasjon om dette.",
     {"Faktura", "Følgeseddel", "Kontoutskrift", "Forsikringspolise", "Tilbud", "Kontrakt", "Purring",
      "Oppsigelse", "Bruksanvisning", "Studiebekreftelse", "Skolebekreftelse", "Andre dokumenter"},
     "Dokumenttekst:", "Fakturatekst:", "side", "Foto", {"foto", "fotografi"},
     std::vector<Strings>{{"faktura", "regning"},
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
    {AppLanguage::fi, "Tietämyskanta ei sisällä tietoa tästä aiheesta.",
     {"Lasku", "Rahtikirja", "Tiliote", "Vakuutuskirja", "Tarjous", "Sopimus", "Maksumuistutus",
      "Irtisanomisilmoitus", "Käyttöohje", "Opiskelutodistus", "Koulun läsnäolotodistus", "Muut asiakirjat"},
     "Asiakirjateksti:", "Laskun teksti:", "sivu", "Valokuva", {"valokuva", "kuva"}},
    {AppLanguage::zh, "知识库中没有关于此内容的信息。",
     {"发票", "送货单", "银行对账单", "保险单", "报价单", "合同", "催款单", "解约通知", "使用手册", "入学证明",
      "在校证明", "其他文档"},
     "文档文本：", "发票文本：", "页", "照片", {"照片", "相片"}},
    {AppLanguage::ja, "ナレッジベースにはこれに関する情報がありません。",
     {"請求書", "納品書", "銀行明細書", "保険証券", "見積書", "契約書", "支払督促状", "解約通知書", "取扱説明書",
      "在学証明書", "通学証明書", "その他の書類"},
     "文書テキスト：", "請求書テキスト：", "ページ", "写真", {"写真", "フォト"},
     std::vector<Strings>{{"請求書", "インボイス"},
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
    {AppLanguage::hi, "नॉलेज बेस में इस बारे में कोई जानकारी नहीं है।",
     {"इनवॉइस", "डिलीवरी नोट", "बैंक स्टेटमेंट", "बीमा पॉलिसी", "कोटेशन", "अनुबंध", "भुगतान अनुस्मारक",
      "समाप्ति सूचना", "मैनुअल", "नामांकन प्रमाणपत्र", "स्कूल नामांकन पुष्टिकरण", "अन्य दस्तावेज़"},
     "दस्तावेज़ पाठ:", "चालान पाठ:", "पृष्ठ", "फ़ोटो", {"फ़ोटो", "तस्वीर"}},
    {AppLanguage::ar, "لا تحتوي قاعدة المعرفة على معلومات حول هذا الموضوع.",
     {"فاتورة", "إشعار تسليم", "كشف حساب بنكي", "بوليصة تأمين", "عرض سعر", "عقد", "تذكير بالدفع", "إشعار إنهاء",
      "دليل استخدام", "شهادة تسجيل", "تأكيد القيد المدرسي", "مستندات أخرى"},
     "نص المستند:", "نص الفاتورة:", "صفحة", "صورة", {"صورة", "صورة فوتوغرافية"},
     std::vector<Strings>{{"فاتورة", "فاتورة بيع", "إيصال دفع"},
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
                          {}}},
    {AppLanguage::vi, "Cơ sở kiến thức không có thông tin về vấn đề này.",
     {"Hóa đơn", "Phiếu giao hàng", "Sao kê ngân hàng", "Hợp đồng bảo hiểm", "Báo giá", "Hợp đồng",
      "Thông báo nhắc nợ", "Thông báo chấm dứt hợp đồng", "Hướng dẫn sử dụng", "Giấy chứng nhận nhập học",
      "Giấy xác nhận đang đi học", "Tài liệu khác"},
     "Văn bản tài liệu:", "Văn bản hóa đơn:", "trang", "Ảnh", {"ảnh", "ảnh chụp"}},
    {AppLanguage::id, "Basis pengetahuan tidak memiliki informasi mengenai hal ini.",
     {"Faktur", "Surat Jalan", "Rekening Koran", "Polis Asuransi", "Penawaran Harga", "Kontrak",
      "Pengingat Pembayaran", "Surat Pemutusan", "Manual", "Sertifikat Pendaftaran",
      "Konfirmasi Pendaftaran Sekolah", "Dokumen Lainnya"},
     "Teks dokumen:", "Teks faktur:", "halaman", "Foto", {"foto", "potret"}},
    {AppLanguage::ko, "지식 베이스에 이에 대한 정보가 없습니다.",
     {"청구서", "납품서", "은행 명세서", "보험 증권", "견적서", "계약서", "납부 독촉장", "해지 통지서", "사용 설명서",
      "재학 증명서", "재학 확인서", "기타 문서"},
     "문서 텍스트:", "청구서 텍스트:", "페이지", "사진", {"사진", "포토"}},
    {AppLanguage::th, "ฐานความรู้ไม่มีข้อมูลเกี่ยวกับเรื่องนี้",
     {"ใบแจ้งหนี้", "ใบส่งของ", "ใบแจ้งยอดบัญชีธนาคาร", "กรมธรรม์ประกันภัย", "ใบเสนอราคา", "สัญญา",
      "ใบเตือนชำระเงิน", "หนังสือบอกเลิกสัญญา", "คู่มือการใช้งาน", "หนังสือรับรองการลงทะเบียน",
      "หนังสือรับรองการเป็นนักเรียน", "เอกสารอื่นๆ"},
     "ข้อความเอกสาร:", "ข้อความใบแจ้งหนี้:", "หน้า", "ภาพถ่าย", {"ภาพถ่าย", "รูปถ่าย"}},
    {AppLanguage::ms, "Pangkalan pengetahuan tidak mempunyai maklumat mengenai perkara ini.",
     {"Invois", "Nota Penghantaran", "Penyata Bank", "Polisi Insurans", "Sebut Harga", "Kontrak",
      "Peringatan Pembayaran", "Notis Penamatan", "Manual", "Sijil Pendaftaran", "Pengesahan Pendaftaran Sekolah",
      "Dokumen Lain"},
     "Teks dokumen:", "Teks invois:", "muka surat", "Foto", {"foto", "gambar"}},
};
// clang-format on

const char* const typeIds[] = {"invoice", "deliveryNote", "bankStatement",    "insurancePolicy",
                               "quote",   "contract",     "reminder",         "termination",
                               "manual",  "enrollment",   "schoolEnrollment", "other"};

// The nine example types of the naming prompt, as indices into the type order.
const std::size_t exampleTypes[] = {0, 3, 2, 1, 4, 8, 5, 6, 7};

// These fields must equal the English text, while the others must differ from it. The views point
// to string literals, which live as long as the program.
const std::set<std::string_view> keptInEnglish = {
    "draftWritingSystem",  "chatAnnotationLabel",    "chatSupportSchemaSystemMessage",
    "feldsatzPromptIntro", "feldsatzPromptFields",   "feldsatzPromptShape",
    "feldsatzPromptRules", "feldsatzVorschlagPrompt"};

// Tells whether the language is one of the listed codes, for the rules that several languages
// share.
bool in(AppLanguage language, std::initializer_list<AppLanguage::Code> codes) {
    return std::find(codes.begin(), codes.end(), language.code()) != codes.end();
}

using kelvane::testing::Fields;
using kelvane::testing::occurrences;
using kelvane::testing::textFields;

bool endsWith(std::string_view text, std::string_view end) {
    // Without the size test first, the unsigned subtraction would wrap and substr would throw for
    // a text shorter than the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Gives the matches as a sorted list, so two texts compare equal when they hold the same slots
// equally often. "%2$@ %1$@" equals "%1$@ %2$@", as word order may change in translation, but a
// lost or doubled slot shows.
Strings matches(const std::string& text, const std::regex& pattern) {
    Strings found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    std::sort(found.begin(), found.end());
    return found;
}

// The slots as the formatter reads them, so that a translated "10 % e 20 %" that it
// would take for a slot is caught as well.
const std::regex printfSlot(R"(%([0-9]+\$)?[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|L|q|j|z|t)?[@sdiufFeEgG%])");
// Kept apart from printfSlot so that a failure tells which kind of slot went wrong.
const std::regex placeholder(R"(\{\{[A-Z]+\}\})");

// Splits at each line break and keeps empty lines: "a\n\nb" gives "a", "", "b". The result has at
// least one entry, even for an empty text, and a break at the end adds an empty last line.
// checkPrompts relies on this when it counts lines from the end.
Strings lines(std::string_view text) {
    Strings out;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Sentence ends: "." or "।" before white space or the end, and every "。".
std::size_t sentenceCount(std::string_view text) {
    // The full-width mark counts wherever it stands, because no space follows it in Chinese or
    // Japanese text.
    std::size_t count = occurrences(text, "。");
    for (std::string_view end : {std::string_view("."), std::string_view("।")}) {
        // Steps on by the length of the mark, as "।" takes several bytes in UTF-8.
        for (auto at = text.find(end); at != std::string_view::npos; at = text.find(end, at + end.size())) {
            auto next = at + end.size();
            // A point inside "1.5" is not followed by white space and does not count, and of the
            // three points in "a... b" only the last does. The end test has to come first, since
            // text[next] may not be read at the end of a view.
            if (next == text.size() || text[next] == ' ' || text[next] == '\n') ++count;
        }
    }
    return count;
}

// Returns a string of its own, so callers can pass a temporary, as checkPrompts does with the
// result of substr.
std::string trimmedText(std::string_view text) {
    return trimmedWhiteSpace(text);
}

// The quoted texts of a line, between the language's own quotation marks.
Strings quoted(const std::string& line, std::string_view open, std::string_view close) {
    // For „Rechnung“, „Angebot“ with the marks „ and “ this gives Rechnung and Angebot. The texts
    // are trimmed because French sets spaces inside its marks: « Facture » gives Facture.
    Strings found;
    std::size_t at = 0;
    while ((at = line.find(open, at)) != std::string::npos) {
        auto start = at + open.size();
        auto end = line.find(close, start);
        // An opening mark without a closing one ends the search, and what was found so far is
        // kept.
        if (end == std::string::npos) break;
        found.push_back(trimmedText(std::string_view(line).substr(start, end - start)));
        // Goes on behind the closing mark. With straight quotes both marks are the same character,
        // so going on at the mark itself would take it for the next opening one.
        at = end + close.size();
    }
    return found;
}

// Saves and restores the language variables that pick the current language.
class LanguageEnvironment {
public:
    // Clears all four variables, so that afterwards a test's own setenv alone decides the
    // language, whatever the machine running the tests has set.
    LanguageEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // Copied at once, because the pointer from getenv may become invalid when the
            // environment changes. A variable set to an empty text is kept apart from one that was
            // not set.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Runs as well when a failed ASSERT leaves the test early, so later tests find the environment
    // as it was.
    ~LanguageEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            // Entry i belongs to names[i]. A variable that was missing before is removed again
            // instead of being left behind empty.
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    // Filled in the order of names, with nullopt for a variable that was not set.
    std::vector<std::optional<std::string>> saved_;
};

// Compares one translated table with the English one field by field. It is called for
// machine-translated languages alone, since the demand that texts differ cannot hold for English
// itself. A failed ASSERT leaves this function but not the test, so the other languages are still
// checked.
void checkFieldsAgainstEnglish(const Expectation& e, const LocalizedDefaultsTable& table,
                               const LocalizedDefaultsTable& en) {
    const Fields fields = textFields(table);
    const Fields english = textFields(en);
    // Pins the number of fields. A text field added to textFields fails here until the number is
    // raised, which is a reminder to decide whether its name belongs in keptInEnglish.
    ASSERT_EQ(fields.size(), 48u);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto name = fields[i].first;
        const std::string& value = *fields[i].second;
        const std::string& englishValue = *english[i].second;
        SCOPED_TRACE(std::string(name));
        EXPECT_FALSE(value.empty());
        // Three cases: fields kept in English must be equal, the French page label is "page" just
        // as in English, and the rest must differ. Without the French exception that correct
        // translation would count as untranslated.
        if (keptInEnglish.contains(name))
            EXPECT_EQ(value, englishValue);
        else if (e.language == AppLanguage::fr && name == "barcodePageLabel")
            EXPECT_EQ(value, "page");
        else
            EXPECT_NE(value, englishValue);

        EXPECT_EQ(matches(value, placeholder), matches(englishValue, placeholder));
        // In "10 % e 20 %" the pattern reads "% e" as a slot, a space flag followed by the
        // conversion e. With no such slot in the English text the lists differ, and the
        // translation has to be worded another way.
        EXPECT_EQ(matches(value, printfSlot), matches(englishValue, printfSlot));
        const Strings translatedLines = lines(value);
        const Strings englishLines = lines(englishValue);
        // Fatal because the loop below reads both lists with the same index.
        ASSERT_EQ(translatedLines.size(), englishLines.size());
        for (std::size_t l = 0; l < englishLines.size(); ++l) {
            // Beyond the number of lines, blank lines and both kinds of list item have to stand at
            // the same places, so the paragraphs and lists keep the English layout.
            EXPECT_EQ(translatedLines[l].empty(), englishLines[l].empty()) << "line " << l;
            EXPECT_EQ(translatedLines[l].starts_with("   - "), englishLines[l].starts_with("   - ")) << "line " << l;
            EXPECT_EQ(translatedLines[l].starts_with("- "), englishLines[l].starts_with("- ")) << "line " << l;
        }
    }
}

// Checks the fixed frame of the prompts: labels, token, JSON skeletons and the examples of the
// naming prompt. Several steps read lines by their position, so the ASSERTs stop the function
// before a wrong position is used.
void checkPrompts(const Expectation& e, const LocalizedDefaultsTable& table) {
    const std::string token(documentTextPlaceholderToken);
    // Taken from the table and not from the row, so the endings below can be checked for French
    // too, where the row gives no label.
    const std::string label = table.documentTextFallbackLabel;
    if (e.documentTextLabel) {
        EXPECT_EQ(label, e.documentTextLabel);
    } else {
        // French: its own words, with the space before the colon.
        EXPECT_TRUE(endsWith(label, " :")) << label;
    }
    EXPECT_EQ(table.barcodePageLabel, e.pageLabel);
    for (const std::string* text : {&table.mainPrompt, &table.extractionInvoice, &table.extractionBankStatement,
                                    &table.extractionEnrollment, &table.extractionGeneric})
        EXPECT_EQ(occurrences(*text, token), 1u);
    // The German naming prompt has its own label ("Dokumententext:").
    if (e.language != AppLanguage::de) {
        // Asks for one line break before the label. The blank line above it is shown indirectly
        // further down, where the answer line is sought four lines from the end.
        EXPECT_TRUE(endsWith(table.mainPrompt, "\n" + label + "\n" + token));
    }
    // The label is a plain pointer, and two character pointers cannot be joined with +, hence the
    // std::string.
    EXPECT_TRUE(endsWith(table.extractionInvoice, "\n\n" + std::string(e.invoiceLabel) + "\n" + token));
    EXPECT_TRUE(endsWith(table.extractionBankStatement, "\n\n" + label + "\n" + token));
    EXPECT_TRUE(endsWith(table.extractionEnrollment, "\n\n" + label + "\n" + token));
    EXPECT_TRUE(endsWith(table.extractionGeneric, "\n\n" + label + "\n" + token));

    // The skeletons stand as a block of their own, byte for byte.
    for (auto [text, skeleton] : {std::pair{&table.extractionInvoice, extractionSkeletons::invoice},
                                  std::pair{&table.extractionEnrollment, extractionSkeletons::enrollment},
                                  std::pair{&table.extractionGeneric, extractionSkeletons::generic}}) {
        // The blank lines on both sides belong to the searched text, so a skeleton that runs into
        // a neighbouring sentence is not found.
        const std::string block = "\n\n" + std::string(skeleton) + "\n\n";
        // The first 20 characters are printed to tell which skeleton is missing.
        EXPECT_EQ(occurrences(*text, block), 1u) << skeleton.substr(0, 20);
    }
    // The bank statement skeleton differs only in the account-number example.
    const std::string bank = extractionSkeletons::bankStatement("\x01");
    // A control character stands in for the example and marks where the skeleton is to be cut.
    // This part then ends with the opening quote of the example.
    const std::string before = "\n\n" + bank.substr(0, bank.find('\x01'));
    // The +1 leaves out the marker, so this part begins with the closing quote of the example and
    // ends with the blank line behind the skeleton.
    const std::string after = bank.substr(bank.find('\x01') + 1) + "\n\n";
    const auto start = table.extractionBankStatement.find(before);
    ASSERT_NE(start, std::string::npos);
    // The search begins at the skeleton found above, so the end belongs to that skeleton and not
    // to an earlier text.
    const auto end = table.extractionBankStatement.find(after, start);
    ASSERT_NE(end, std::string::npos);
    // The example is what remains between the two parts: with start at 200, a first part of 24
    // characters and end at 260, it is 260 - 200 - 24 = 36 characters long.
    const std::string example =
        table.extractionBankStatement.substr(start + before.size(), end - start - before.size());
    EXPECT_FALSE(example.empty());
    // A quote would close the JSON string early, and a line break would tear the line apart.
    EXPECT_EQ(example.find_first_of("\"\n"), std::string::npos) << example;
    if (e.language == AppLanguage::en)
        EXPECT_EQ(example, "IBAN, account number or credit card number");
    else
        EXPECT_NE(example, "IBAN, account number or credit card number");

    // The answer line of the naming prompt: English keys and values, the joining word
    // translated except where the language keeps "or".
    const Strings mainLines = lines(table.mainPrompt);
    // Five lines are the least that the code below needs, as it reads the fourth line from the end
    // and the line with index 4.
    ASSERT_GE(mainLines.size(), 5u);
    // Counted from the end: the token is the last line, the label stands before it, then a blank
    // line, then the answer line.
    const std::string& json = mainLines[mainLines.size() - 4];
    const std::string head = "{\"date\": \"YYYY-MM-DD\"";
    const std::string tail = "null, \"type\": \"…\", \"details\": \"…\"}";
    // Checked before cutting, because the length computed in the next step is unsigned and takes
    // both parts for granted.
    ASSERT_TRUE(json.starts_with(head) && endsWith(json, tail)) << json;
    // In English this leaves a space, or, "YYYY-MM", or, "YYYY", or and a space, that is, the
    // three joining words around two date patterns.
    const std::string middle = json.substr(head.size(), json.size() - head.size() - tail.size());
    const auto month = middle.find("\"YYYY-MM\"");
    // The closing quote belongs to the search, so that the year is not found inside "YYYY-MM".
    const auto year = middle.find("\"YYYY\"");
    ASSERT_TRUE(month != std::string::npos && year != std::string::npos && month < year) << json;
    const std::string or1 = trimmedText(middle.substr(0, month));
    // 9 and 6 are the lengths of "YYYY-MM" and "YYYY" with their quotes. In English month is 4 and
    // year is 17, so the second piece starts at 13 and is 17 - 4 - 9 = 4 characters long: " or ",
    // trimmed to "or".
    const std::string or2 = trimmedText(middle.substr(month + 9, year - month - 9));
    const std::string or3 = trimmedText(middle.substr(year + 6));
    EXPECT_EQ(or1, or2);
    EXPECT_EQ(or1, or3);
    // Vietnamese and Korean are not in this list, although they belong to the same group of later
    // languages, and have a joining word of their own.
    const bool keepsOr = in(e.language, {AppLanguage::en, AppLanguage::hi, AppLanguage::ar, AppLanguage::id,
                                         AppLanguage::th, AppLanguage::ms});
    if (keepsOr)
        EXPECT_EQ(or1, "or");
    else
        EXPECT_NE(or1, "or");
    // Needed beside the comparison above, since a missing word also differs from "or" and would
    // pass there.
    EXPECT_FALSE(or1.empty());

    // Item 2 names the nine example types, in the language's quotation marks (double
    // quotes, straight or typographic, except in French and Japanese).
    std::vector<std::pair<std::string_view, std::string_view>> marks = {{"\"", "\""}, {"“", "”"}, {"„", "“"}};
    // Replaces the list instead of adding to it, so French and Japanese have to use their own
    // marks and straight quotes do not count.
    if (e.language == AppLanguage::fr) marks = {{"«", "»"}};
    if (e.language == AppLanguage::ja) marks = {{"「", "」"}};
    Strings examples;
    // In the order of exampleTypes, which differs from the type order: the insurance policy comes
    // second and the manual before the contract.
    for (std::size_t i : exampleTypes) examples.emplace_back(e.displayNames[i]);
    // The first pair of marks that yields anything is taken. The comparison below covers the whole
    // list, so a missing, additional or misplaced example fails, and so does a line that mixes two
    // kinds of marks.
    Strings named;
    for (const auto& [open, close] : marks)
        if (named = quoted(mainLines[4], open, close); !named.empty()) break;
    EXPECT_EQ(named, examples) << mainLines[4];

    EXPECT_EQ(occurrences(table.imageNamingInstruction, "{\"filename\": \"...\"}"), 1u);
    EXPECT_EQ(occurrences(table.chatSupportSystemMessage, "\"suggestions\""), 1u);
    // Exactly one "[1]" per text, so the pattern for citing a source is shown once and in the same
    // form in every language.
    for (const std::string* text :
         {&table.chatSystemMessage, &table.chatTemplateBriefWithSources, &table.chatTemplateDetailedWithSources})
        EXPECT_EQ(occurrences(*text, "[1]"), 1u);
    // English gives three instructions, every other table six. Thai ends its sentences
    // with a space rather than a mark, so there only the number of runs is bounded.
    if (e.language == AppLanguage::th) {
        // The number of runs is the number of spaces plus one, so six runs need at least five
        // spaces.
        EXPECT_GE(occurrences(table.chatAttachmentSystemNote, " ") + 1, 6u);
    } else {
        EXPECT_EQ(sentenceCount(table.chatAttachmentSystemNote), e.language == AppLanguage::en ? 3u : 6u)
            << table.chatAttachmentSystemNote;
    }
}

// Checks the document types of one table: identity and names by position, the form and number of
// the keywords, and which types carry an extraction prompt.
void checkDocumentTypes(const Expectation& e, const LocalizedDefaultsTable& table) {
    const auto& rules = table.defaultTagRules;
    // Fatal because the rules are read by fixed positions from 0 to 11 below.
    ASSERT_EQ(rules.size(), 12u);
    // These five languages give three keywords per type; the other machine-translated ones may
    // give two or three.
    const bool threePerType =
        in(e.language, {AppLanguage::hi, AppLanguage::ar, AppLanguage::id, AppLanguage::th, AppLanguage::ms});
    for (std::size_t i = 0; i < 12; ++i) {
        const TagRule& rule = rules[i];
        SCOPED_TRACE(typeIds[i]);
        EXPECT_EQ(rule.id, typeIds[i]);
        EXPECT_EQ(rule.displayName, e.displayNames[i]);
        EXPECT_TRUE(rule.tags.empty());
        EXPECT_FALSE(rule.isFallback);
        // Norwegian, Japanese and Arabic have fixed lists, which are compared in full and in
        // order. For the other languages the general rules below have to do.
        if (e.keywords) {
            EXPECT_EQ(rule.keywords, (*e.keywords)[i]);
        }
        for (const auto& keyword : rule.keywords) {
            EXPECT_FALSE(keyword.empty());
            // "DDT" is the one keyword allowed to keep its capitals, and it is exempt in Italian
            // alone.
            if (e.language == AppLanguage::it && keyword == "DDT") continue;
            // A keyword has to equal its own lower-case form, which also covers letters outside
            // ASCII that a check for A to Z would pass over.
            EXPECT_EQ(keyword, textFolding::lowercased(keyword));
        }
        // The number of keywords is laid down for machine-translated tables alone; the checks
        // above this line hold for every table.
        if (!e.language.isMachineTranslated()) continue;
        // "other" has no keywords. In the group with three per type, school enrollment has two, as
        // the Arabic lists show.
        if (i == 11)
            EXPECT_TRUE(rule.keywords.empty());
        else if (threePerType)
            EXPECT_EQ(rule.keywords.size(), i == 10 ? 2u : 3u);
        else
            EXPECT_TRUE(rule.keywords.size() == 2 || rule.keywords.size() == 3) << rule.keywords.size();
    }
    EXPECT_EQ(rules[0].extractionPrompt, table.extractionInvoice);
    EXPECT_EQ(rules[2].extractionPrompt, table.extractionBankStatement);
    EXPECT_EQ(rules[9].extractionPrompt, table.extractionEnrollment);
    // Both enrollment types must carry the same prompt. With the invoice and the bank statement
    // that makes four types with a prompt, and the next line covers the remaining eight.
    EXPECT_EQ(rules[10].extractionPrompt, rules[9].extractionPrompt);
    for (std::size_t i : {1, 3, 4, 5, 6, 7, 8, 11}) EXPECT_FALSE(rules[i].extractionPrompt) << typeIds[i];

    // Compares the whole keyword exactly, so "invoice" is not found in a longer keyword that
    // contains it.
    auto has = [&](std::size_t type, const char* keyword) {
        const auto& k = rules[type].keywords;
        return std::find(k.begin(), k.end(), keyword) != k.end();
    };
    if (in(e.language, {AppLanguage::id, AppLanguage::ms})) {
        EXPECT_TRUE(has(0, "invoice"));
        EXPECT_TRUE(has(1, "packing slip"));
    }
    // The counterpart of the exemption above: "DDT" is not just allowed among the delivery note
    // keywords but required.
    if (e.language == AppLanguage::it) {
        EXPECT_TRUE(has(1, "DDT"));
    }
}

// Takes no table, because the photo type comes from PhotoTypeDefaults and is not among the twelve
// rules of a table.
void checkPhotoType(const Expectation& e) {
    EXPECT_EQ(PhotoTypeDefaults::displayName(e.language), e.photoName);
    EXPECT_EQ(PhotoTypeDefaults::keywords(e.language), e.photoKeywords);
    const std::string prompt = PhotoTypeDefaults::prompt(e.language);
    // Compares the complete rule, so its fixed parts are covered as well: the id "photo", no tags
    // and no fallback flag.
    EXPECT_EQ(PhotoTypeDefaults::rule(e.language), (TagRule{"photo", e.photoName, e.photoKeywords, {}, prompt, false}));

    const std::string_view skeleton = extractionSkeletons::photo;
    // A length in bytes, also stated in the PhotoType test of the other test file, so both change
    // together with the skeleton.
    ASSERT_EQ(skeleton.size(), 238u);
    EXPECT_EQ(occurrences(prompt, skeleton), 1u);
    const auto at = prompt.find(skeleton);
    ASSERT_NE(at, std::string::npos);
    const std::string header = prompt.substr(0, at);
    const std::string explanation = prompt.substr(at + skeleton.size());
    EXPECT_TRUE(endsWith(header, "\n\n"));
    // Both line breaks are the ones at the end, so the header is one line of text.
    EXPECT_EQ(occurrences(header, "\n"), 2u);
    EXPECT_TRUE(explanation.starts_with("\n\n"));
    EXPECT_EQ(occurrences(explanation, "\n"), 2u);
    // An explanation made of nothing but its two line breaks would pass the two checks before it
    // and is caught here.
    EXPECT_NE(prompt.back(), '\n');
    EXPECT_EQ(prompt.find(documentTextPlaceholderToken), std::string::npos);
    if (e.language.isMachineTranslated()) {
        const std::string english = PhotoTypeDefaults::prompt(AppLanguage::en);
        // Header and explanation are compared separately, so a prompt with just one of them
        // translated still fails.
        EXPECT_NE(header, english.substr(0, english.find(skeleton)));
        EXPECT_NE(explanation, english.substr(english.find(skeleton) + skeleton.size()));
    }
    // Chinese has to close its header with the full-width colon and not the ASCII one.
    if (e.language == AppLanguage::zh) {
        EXPECT_TRUE(endsWith(header, "：\n\n"));
    }

    // The ten keys, in skeleton order, with the colon the language writes after them.
    std::optional<std::string> colon;
    if (in(e.language, {AppLanguage::en, AppLanguage::de, AppLanguage::es, AppLanguage::pt, AppLanguage::tr,
                        AppLanguage::it, AppLanguage::pl}))
        colon = ":";
    // The French colon includes the space before it, so `"scene" :` passes and `"scene":` does
    // not. A language for which no colon is set here or above is checked for the keys and their
    // order alone.
    if (e.language == AppLanguage::fr) colon = " :";
    if (e.language == AppLanguage::zh) colon = "：";
    std::size_t from = 0;
    for (const char* key : {"scene", "setting", "people", "objects", "animals", "textInImage", "colors", "lighting",
                            "mood", "keywords"}) {
        const std::string quotedKey = "\"" + std::string(key) + "\"";
        const auto found = explanation.find(quotedKey, from);
        ASSERT_NE(found, std::string::npos) << key;
        // Moves behind the closing quote, which serves two purposes: the colon is expected exactly
        // there, and the next key is sought from there on, which enforces the order.
        from = found + quotedKey.size();
        // "objects" has to be present and in its place like the other keys, but what follows it is
        // left open.
        if (colon && std::string_view(key) != "objects") {
            EXPECT_EQ(explanation.compare(from, colon->size(), *colon), 0) << key;
        }
    }
}

// Runs all checks for each language that has a table of its own, then tries the recognition of the
// no-information sentence under two current languages, and at the end reports which languages were
// left out.
TEST(TranslatedTablesTest, EveryLanguageAgainstEnglish) {
    // Together with the loop below, this proves that each language has exactly one row and that
    // the rows stand in the order of allCases(). A newly added language fails here until it gets
    // its row.
    ASSERT_EQ(expectations.size(), AppLanguage::count);
    for (std::size_t i = 0; i < AppLanguage::count; ++i)
        ASSERT_EQ(expectations[i].language, AppLanguage::allCases()[i]);

    const LocalizedDefaultsTable en = LocalizedContent::table(AppLanguage::en);
    const auto& sentences = LocalizedContent::alleKeineAuskunftSaetze();
    Strings skipped;
    for (const Expectation& e : expectations) {
        // Served the English table, such a language would fail nearly every comparison, so it is
        // noted and passed over before anything is checked.
        if (!LocalizedContent::hasOwnTable(e.language)) {
            skipped.emplace_back(e.language.rawValue());
            continue;
        }
        SCOPED_TRACE(std::string(e.language.rawValue()));
        const LocalizedDefaultsTable table = LocalizedContent::table(e.language);

        EXPECT_EQ(table.chatNoInfoAnswer, e.noInfoAnswer);
        EXPECT_NE(table.chatSystemMessage.find(e.noInfoAnswer), std::string::npos);
        // The sentence must also be in the collected list of all languages, which does not depend
        // on the current language.
        EXPECT_NE(std::find(sentences.begin(), sentences.end(), e.noInfoAnswer), sentences.end());
        EXPECT_TRUE(LocalizedContent::istKeineAuskunft(std::string("Leider: ") + e.noInfoAnswer + " …"));
        // A system message that still held the English sentence would give the model two wordings
        // for the same answer.
        if (e.language != AppLanguage::en) {
            EXPECT_EQ(table.chatSystemMessage.find(en.chatNoInfoAnswer), std::string::npos);
        }

        // A failed ASSERT in one of these functions ends that function alone, so the remaining
        // checks and languages still run and one run shows all failures.
        checkDocumentTypes(e, table);
        checkPrompts(e, table);
        checkPhotoType(e);
        if (e.language.isMachineTranslated()) checkFieldsAgainstEnglish(e, table, en);
    }

    // A no-information answer is recognised whatever the current language is.
    {
        // The inner block puts the saved variables back before the closing report and any later
        // test.
        LanguageEnvironment environment;
        setenv("LANGUAGE", "en", 1);
        // Makes sure the switch took effect. Otherwise the German sentence below might be tested
        // under a German environment and prove nothing.
        ASSERT_EQ(AppLanguage::current(), AppLanguage::en);
        EXPECT_TRUE(LocalizedContent::istKeineAuskunft("Dazu enthält die Wissensbasis keine Informationen."));
        // Thai is tried as a current language only once it has its own table, in keeping with the
        // skipping above.
        if (LocalizedContent::hasOwnTable(AppLanguage::th)) {
            setenv("LANGUAGE", "th", 1);
            ASSERT_EQ(AppLanguage::current(), AppLanguage::th);
            EXPECT_TRUE(LocalizedContent::istKeineAuskunft("The document store contains no information on this."));
        }
    }

    // Missing tables are reported and do not fail the test.
    if (!skipped.empty()) {
        std::string list;
        for (const auto& code : skipped) list += (list.empty() ? "" : ", ") + code;
        std::cout << "[   NOTE   ] no table of their own yet, not checked: " << list << std::endl;
        // Also stores the list in the GoogleTest report, where it can be read without searching
        // the console output.
        RecordProperty("languagesWithoutTable", list);
    }
}

}  // namespace
}  // namespace kelvane
