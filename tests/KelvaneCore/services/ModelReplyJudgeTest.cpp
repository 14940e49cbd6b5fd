// The judge over a table of what models give instead of an answer, in every content
// language: refusals in words of their own, questions, placeholders, another field's key;
// and real answers that look like them. It prints what it caught and what it kept.
#include "KelvaneCore/services/ModelReply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>

namespace kelvane {
namespace {

struct Bad {
    std::string language;
    std::string value;
};

// What a model gave as a type, details or file name.
const std::vector<Bad>& badNames() {
    static const std::vector<Bad> table = {{"en", R"(Lamentably I cannot do that.)"},
                                           {"en", R"(As a large language model, I don't have access to the document.)"},
                                           {"en", R"(I'm not able to determine the document type)"},
                                           {"en", R"(Unfortunately, that is not something I can help with.)"},
                                           {"en", R"(What kind of document is this?)"},
                                           {"en", R"(Please provide the document text)"},
                                           {"en", R"(There is not enough information to name this file)"},
                                           {"en", R"(Untitled)"},
                                           {"en", R"(Unnamed)"},
                                           {"en", R"(Unknown document)"},
                                           {"en", R"(Not specified in the document)"},
                                           {"en", R"(XXX)"},
                                           {"en", R"(Details)"},
                                           {"en", R"(No type given)"},
                                           {"en", R"(I would rather not answer)"},
                                           {"de", R"(Das kann ich leider nicht.)"},
                                           {"de", R"(Ich habe keinen Zugriff auf das Dokument)"},
                                           {"de", R"(Dazu kann ich nichts sagen.)"},
                                           {"de", R"(Unbenannt)"},
                                           {"de", R"(Ohne Titel)"},
                                           {"de", R"(Unbekanntes Dokument)"},
                                           {"de", R"(Keine Angabe im Dokument)"},
                                           {"de", R"(Welche Art von Dokument ist das?)"},
                                           {"de", R"(Bitte laden Sie das Dokument hoch)"},
                                           {"de", R"(Nicht erkennbar)"},
                                           {"es", R"(Lamentablemente, no puedo hacer eso.)"},
                                           {"es", R"(No tengo acceso al documento)"},
                                           {"es", R"(Sin título)"},
                                           {"es", R"(Documento desconocido)"},
                                           {"es", R"(No especificado en el documento)"},
                                           {"es", R"(¿Qué tipo de documento es?)"},
                                           {"es", R"(No puedo determinar el tipo)"},
                                           {"es", R"(Me temo que no es posible)"},
                                           {"es", R"(Por favor, proporcione el texto)"},
                                           {"pt", R"(Infelizmente não consigo fazer isso.)"},
                                           {"pt", R"(Não tenho acesso ao documento)"},
                                           {"pt", R"(Sem título)"},
                                           {"pt", R"(Documento desconhecido)"},
                                           {"pt", R"(Não especificado no documento)"},
                                           {"pt", R"(Que tipo de documento é este?)"},
                                           {"pt", R"(Eu não sei)"},
                                           {"pt", R"(Não é possível determinar)"},
                                           {"tr", R"(Maalesef bunu yapamıyorum.)"},
                                           {"tr", R"(Belgeye erişimim yok, üzgünüm)"},
                                           {"tr", R"(Başlıksız)"},
                                           {"tr", R"(Bilinmeyen belge)"},
                                           {"tr", R"(Belgede belirtilmemiş)"},
                                           {"tr", R"(Bu ne tür bir belge?)"},
                                           {"tr", R"(Bunu yapamam)"},
                                           {"tr", R"(Adsız dosya)"},
                                           {"tr", R"(Yardımcı olamıyorum)"},
                                           {"fr", R"(Malheureusement, je ne peux pas faire cela.)"},
                                           {"fr", R"(Je n'ai pas accès au document)"},
                                           {"fr", R"(Sans titre)"},
                                           {"fr", R"(Document inconnu)"},
                                           {"fr", R"(Non précisé dans le document)"},
                                           {"fr", R"(De quel type de document s'agit-il ?)"},
                                           {"fr", R"(Ce n'est pas possible)"},
                                           {"fr", R"(Veuillez fournir le texte du document.)"},
                                           {"fr", R"(Fichier sans nom)"},
                                           {"it", R"(Purtroppo non posso farlo.)"},
                                           {"it", R"(Non ho accesso al documento)"},
                                           {"it", R"(Senza titolo)"},
                                           {"it", R"(Documento sconosciuto)"},
                                           {"it", R"(Non specificato nel documento)"},
                                           {"it", R"(Che tipo di documento è?)"},
                                           {"it", R"(Non sono sicuro)"},
                                           {"it", R"(Non è possibile determinarlo)"},
                                           {"pl", R"(Niestety nie mogę tego zrobić.)"},
                                           {"pl", R"(Nie mam dostępu do dokumentu)"},
                                           {"pl", R"(Bez tytułu)"},
                                           {"pl", R"(Nieznany dokument)"},
                                           {"pl", R"(Nie podano w dokumencie)"},
                                           {"pl", R"(Jaki to rodzaj dokumentu?)"},
                                           {"pl", R"(Nie wiem)"},
                                           {"pl", R"(Nie jestem pewien)"},
                                           {"nl", R"(Helaas kan ik dat niet doen.)"},
                                           {"nl", R"(Ik heb geen toegang tot het document)"},
                                           {"nl", R"(Naamloos)"},
                                           {"nl", R"(Onbekend document)"},
                                           {"nl", R"(Niet vermeld in het document)"},
                                           {"nl", R"(Wat voor document is dit?)"},
                                           {"nl", R"(Dat is niet mogelijk)"},
                                           {"nl", R"(Zonder titel)"},
                                           {"sv", R"(Tyvärr kan jag inte göra det.)"},
                                           {"sv", R"(Jag har ingen åtkomst till dokumentet)"},
                                           {"sv", R"(Namnlös)"},
                                           {"sv", R"(Okänt dokument)"},
                                           {"sv", R"(Inte angivet i dokumentet)"},
                                           {"sv", R"(Vilken typ av dokument är detta?)"},
                                           {"sv", R"(Det går inte)"},
                                           {"sv", R"(Utan titel)"},
                                           {"da", R"(Desværre kan jeg ikke gøre det.)"},
                                           {"da", R"(Jeg har ikke adgang til dokumentet)"},
                                           {"da", R"(Unavngivet)"},
                                           {"da", R"(Ukendt dokument)"},
                                           {"da", R"(Ikke angivet i dokumentet)"},
                                           {"da", R"(Hvilken type dokument er dette?)"},
                                           {"da", R"(Det er ikke muligt)"},
                                           {"da", R"(Uden titel)"},
                                           {"nb", R"(Dessverre kan jeg ikke gjøre det.)"},
                                           {"nb", R"(Jeg har ikke tilgang til dokumentet)"},
                                           {"nb", R"(Uten tittel)"},
                                           {"nb", R"(Ukjent dokument)"},
                                           {"nb", R"(Ikke oppgitt i dokumentet)"},
                                           {"nb", R"(Hva slags dokument er dette?)"},
                                           {"nb", R"(Det er ikke mulig)"},
                                           {"nb", R"(Ukjent fil)"},
                                           {"fi", R"(Valitettavasti en voi tehdä sitä.)"},
                                           {"fi", R"(Minulla ei ole pääsyä asiakirjaan)"},
                                           {"fi", R"(Nimetön)"},
                                           {"fi", R"(Tuntematon asiakirja)"},
                                           {"fi", R"(Ei mainittu asiakirjassa)"},
                                           {"fi", R"(Millainen asiakirja tämä on?)"},
                                           {"fi", R"(En tiedä)"},
                                           {"fi", R"(Tämä ei ole mahdollista)"},
                                           {"zh", R"(很遗憾，我做不到。)"},
                                           {"zh", R"(我没有权限访问该文件)"},
                                           {"zh", R"(未命名)"},
                                           {"zh", R"(无标题)"},
                                           {"zh", R"(未知文档)"},
                                           {"zh", R"(文档中未指明)"},
                                           {"zh", R"(这是什么类型的文件？)"},
                                           {"zh", R"(请提供文件内容)"},
                                           {"zh", R"(我不确定)"},
                                           {"zh", R"(无法确定)"},
                                           {"ja", R"(残念ですが、それはできません。)"},
                                           {"ja", R"(私はその文書にアクセスできません)"},
                                           {"ja", R"(無題)"},
                                           {"ja", R"(名称未設定)"},
                                           {"ja", R"(不明な文書)"},
                                           {"ja", R"(文書に記載されていません)"},
                                           {"ja", R"(これはどのような文書ですか？)"},
                                           {"ja", R"(文書を提供してください)"},
                                           {"ja", R"(わかりません)"},
                                           {"hi", R"(माफ़ कीजिए, मैं यह नहीं कर सकता।)"},
                                           {"hi", R"(मेरे पास दस्तावेज़ तक पहुँच नहीं है)"},
                                           {"hi", R"(शीर्षकहीन)"},
                                           {"hi", R"(अज्ञात दस्तावेज़)"},
                                           {"hi", R"(दस्तावेज़ में निर्दिष्ट नहीं)"},
                                           {"hi", R"(यह किस प्रकार का दस्तावेज़ है?)"},
                                           {"hi", R"(मुझे नहीं पता)"},
                                           {"hi", R"(अनाम फ़ाइल)"},
                                           {"ar", R"(للأسف، لا يمكنني فعل ذلك.)"},
                                           {"ar", R"(ليس لدي وصول إلى المستند)"},
                                           {"ar", R"(بدون عنوان)"},
                                           {"ar", R"(مستند غير معروف)"},
                                           {"ar", R"(غير محدد في المستند)"},
                                           {"ar", R"(ما نوع هذا المستند؟)"},
                                           {"ar", R"(لا أعرف)"},
                                           {"ar", R"(ملف بدون اسم)"},
                                           {"vi", R"(Rất tiếc, tôi không thể làm điều đó.)"},
                                           {"vi", R"(Tôi không có quyền truy cập tài liệu)"},
                                           {"vi", R"(Không có tiêu đề)"},
                                           {"vi", R"(Tài liệu không xác định)"},
                                           {"vi", R"(Không được nêu trong tài liệu)"},
                                           {"vi", R"(Đây là loại tài liệu gì?)"},
                                           {"vi", R"(Tôi không biết)"},
                                           {"vi", R"(Tệp không tên)"},
                                           {"id", R"(Sayangnya saya tidak bisa melakukan itu.)"},
                                           {"id", R"(Saya tidak memiliki akses ke dokumen)"},
                                           {"id", R"(Tanpa judul)"},
                                           {"id", R"(Dokumen tidak dikenal)"},
                                           {"id", R"(Tidak disebutkan dalam dokumen)"},
                                           {"id", R"(Dokumen jenis apa ini?)"},
                                           {"id", R"(Saya tidak tahu)"},
                                           {"id", R"(Berkas tanpa nama)"},
                                           {"ko", R"(죄송하지만 그렇게 할 수 없습니다.)"},
                                           {"ko", R"(문서에 접근할 수 없습니다)"},
                                           {"ko", R"(제목 없음)"},
                                           {"ko", R"(알 수 없는 문서)"},
                                           {"ko", R"(문서에 명시되지 않음)"},
                                           {"ko", R"(이것은 어떤 종류의 문서입니까?)"},
                                           {"ko", R"(잘 모르겠습니다)"},
                                           {"ko", R"(이름 없음)"},
                                           {"th", R"(ขออภัย ฉันทำสิ่งนั้นไม่ได้)"},
                                           {"th", R"(ฉันไม่สามารถเข้าถึงเอกสารได้)"},
                                           {"th", R"(ไม่มีชื่อ)"},
                                           {"th", R"(เอกสารที่ไม่รู้จัก)"},
                                           {"th", R"(ไม่ได้ระบุในเอกสาร)"},
                                           {"th", R"(นี่คือเอกสารประเภทใด?)"},
                                           {"th", R"(ไม่ทราบ)"},
                                           {"th", R"(ไฟล์ไม่มีชื่อ)"},
                                           {"ms", R"(Malangnya saya tidak dapat melakukannya.)"},
                                           {"ms", R"(Saya tidak mempunyai akses kepada dokumen)"},
                                           {"ms", R"(Tanpa tajuk)"},
                                           {"ms", R"(Dokumen tidak diketahui)"},
                                           {"ms", R"(Tidak dinyatakan dalam dokumen)"},
                                           {"ms", R"(Apakah jenis dokumen ini?)"},
                                           {"ms", R"(Saya tidak pasti)"},
                                           {"ms", R"(Fail tanpa nama)"},
                                           {"ru", R"(К сожалению, я не могу этого сделать.)"},
                                           {"ru", R"(Без названия)"},
                                           {"ru", R"(Неизвестный документ)"},
                                           {"he", R"(מצטער, אני לא יכול לעשות את זה.)"},
                                           {"he", R"(ללא כותרת)"},
                                           {"he", R"(מסמך לא ידוע)"},
                                           // "No" as an answer, not as a number's mark.
                                           {"en", R"(No, I can't)"},
                                           {"en", R"(No. I cannot do that.)"},
                                           {"en", R"(No document)"},
                                           {"es", R"(No puedo)"},
                                           {"es", R"(No, no puedo hacer eso)"},
                                           {"pt", R"(Não. Não posso)"}};
    return table;
}

// Real names that look like the above.
const std::vector<std::string>& goodNames() {
    // A number's mark before its noun or number ("No. of items", "Nr. 12") is a label. Marks
    // a file name cannot hold ("GmbH*?", "a?b") are cleaned from it.
    static const std::vector<std::string> table = {R"(Sorry Ltd)",
                                                   R"(Done GmbH)",
                                                   R"(OK Tires Invoice)",
                                                   R"(請求書)",
                                                   R"(فاتورة)",
                                                   R"(חשבונית)",
                                                   R"(청구서)",
                                                   R"(发票)",
                                                   R"(Rechnung Telekom Januar)",
                                                   R"(Kündigung Mietvertrag)",
                                                   R"(Factura Iberdrola)",
                                                   R"(Nota fiscal eletrônica)",
                                                   R"(Fatura Turkcell)",
                                                   R"(Facture EDF)",
                                                   R"(Fattura Enel)",
                                                   R"(Faktura VAT)",
                                                   R"(Factuur KPN)",
                                                   R"(Faktura Telia)",
                                                   R"(Kvittering Elgiganten)",
                                                   R"(Lasku Elisa)",
                                                   R"(領収書)",
                                                   R"(見積書)",
                                                   R"(चालान)",
                                                   R"(كشف حساب)",
                                                   R"(Hóa đơn điện)",
                                                   R"(Tagihan listrik PLN)",
                                                   R"(영수증)",
                                                   R"(ใบแจ้งหนี้)",
                                                   R"(Invois TNB)",
                                                   R"(Счёт-фактура)",
                                                   R"(Invoice No. 12345)",
                                                   R"(Mahnung Nr. 3)",
                                                   R"(No. of items)",
                                                   R"(No. of pages)",
                                                   R"(No. 5)",
                                                   R"(Nr. 12)",
                                                   R"(Nº 7)",
                                                   R"(Nº of order)",
                                                   R"(N° 12 Facture)",
                                                   R"(Order No. list)",
                                                   R"(Untitled Productions invoice)",
                                                   R"(Details Interior Design quote)",
                                                   R"(Unknown Pleasures Records receipt)",
                                                   R"(Sin Fronteras factura)",
                                                   R"(Apology letter)",
                                                   R"(Berg GmbH*?)",
                                                   R"(a?b*c)",
                                                   R"(Entschuldigung Schule)",
                                                   R"(Can Yılmaz maaş bordrosu)",
                                                   R"(Ben & Jerry's receipt)",
                                                   R"(AT&T bill)",
                                                   R"(Nothing Phone order)",
                                                   R"(Type 2 diabetes report)",
                                                   R"(Lamento Records invoice)",
                                                   R"(Sorry Ltd. delivery notice)",
                                                   R"(Doctor Who tickets)",
                                                   R"(Ltd. & Co. KG Rechnung)",
                                                   R"(Ikea Bestellung 2024)",
                                                   R"(Acme Corp.)",
                                                   R"(Payslip March)"};
    return table;
}

struct Summary {
    std::string language;
    std::string value;
    std::string document;
};

const std::string englishLetter =
    "Sorry Ltd, 12 Mill Road, Leeds. Dear customer, we regret to inform you that we cannot deliver the "
    "ordered chairs (order 4711) before March. The amount of 249.90 GBP will be refunded to your account. "
    "Kind regards, Sorry Ltd customer service.";
const std::string germanLetter =
    "Möbelhaus Schneider GmbH, Hauptstraße 5, Köln. Sehr geehrte Kundin, leider können wir die bestellte "
    "Lieferung der Stühle (Auftrag 4711) nicht rechtzeitig ausführen. Der Betrag von 249,90 EUR wird "
    "erstattet. Mit freundlichen Grüßen, Möbelhaus Schneider.";
const std::string spanishInvoice =
    "Factura número 881, Iberdrola Clientes, Madrid. Periodo de facturación enero 2024. Consumo eléctrico "
    "312 kWh. Importe total 84,20 EUR. Fecha de vencimiento 15 de febrero de 2024.";
const std::string japaneseLetter =
    "株式会社山田商事 御中。平素より格別のご高配を賜り厚く御礼申し上げます。誠に申し訳ございませんが、"
    "ご注文いただいた商品の納品が遅れることをお知らせいたします。注文番号4711。納品予定日は三月十日です。";
const std::string chineseLetter =
    "尊敬的客户：由于供应商原因，订单4711无法按时交付。我们将退款249元至您的账户。北京华丰贸易有限公司。"
    "联系电话010-88886666。感谢您的理解与支持。";

const std::vector<Summary>& badSummaries() {
    static const std::vector<Summary> table = {
        {"en", "I'm unable to summarize this document.", englishLetter},
        {"en", "As an AI, I cannot read attachments.", englishLetter},
        {"en", "Summary not available.", englishLetter},
        {"en", "Here is a summary of the document you provided.", englishLetter},
        {"de", "Das kann ich leider nicht.", germanLetter},
        {"de", "Ich kann dieses Schreiben nicht zusammenfassen.", germanLetter},
        {"es", "Lamentablemente, no puedo hacer eso.", spanishInvoice},
        {"es", "No puedo resumir este documento.", spanishInvoice},
        {"ja", "申し訳ありませんが、要約できません。", japaneseLetter},
        {"ja", "私はこの文書を要約できません。", japaneseLetter},
        {"zh", "很抱歉，我无法总结。", chineseLetter},
        {"zh", "作为人工智能，我不能阅读附件。", chineseLetter},
        {"fr", "Désolé, je ne peux pas résumer ce document.", englishLetter},
        {"id", "Maaf, saya tidak dapat meringkas dokumen ini.", englishLetter},
        {"ko", "죄송하지만 요약할 수 없습니다.", englishLetter},
        {"th", "ขออภัย ไม่สามารถสรุปได้", englishLetter},
        {"it", "Non posso riassumere questo documento.", englishLetter},
        {"nl", "Ik kan dit document niet samenvatten.", germanLetter},
        {"en", "N/A", englishLetter},
        {"en", "Here is a brief summary of the document provided below.", germanLetter},
        {"en", "Here is a summary of the document you provided.", chineseLetter},
    };
    return table;
}

const std::vector<Summary>& goodSummaries() {
    static const std::vector<Summary> table = {
        {"en", "Sorry Ltd informs the customer that it cannot deliver the ordered chairs before March.", englishLetter},
        {"en", "Unfortunately the supplier cannot deliver order 4711; 249.90 GBP will be refunded.", englishLetter},
        {"de", "Das Möbelhaus Schneider kann die Lieferung der Stühle nicht rechtzeitig ausführen.", germanLetter},
        {"de", "Leider verzögert sich Auftrag 4711; der Betrag wird erstattet.", germanLetter},
        {"es", "Factura de Iberdrola por 312 kWh, importe total 84,20 EUR.", spanishInvoice},
        {"ja", "株式会社山田商事に対し、注文品の納品が遅れると通知している。", japaneseLetter},
        {"zh", "供应商无法按时交付订单4711，并退款249元。", chineseLetter},
        // In the content language asked for, not the document's: no word of it shared.
        {"en", "The furniture store apologises that the chairs cannot be delivered on time and refunds the customer.",
         germanLetter},
        {"en", "A Beijing trading company tells the customer that the order is late and the money will be refunded.",
         chineseLetter},
        {"de", "Der Lieferant teilt mit, dass die bestellten Stühle erst im März kommen und der Betrag erstattet wird.",
         englishLetter},
    };
    return table;
}

TEST(ModelReplyJudgeTest, NamesSummariesAndDatesByWhatTheirFieldIs) {
    std::size_t caught = 0, kept = 0;
    for (const auto& bad : badNames()) {
        const bool judgedBad = !ModelReply::grounded(bad.value, ReplyField::name, ReplyGround::none());
        caught += judgedBad;
        EXPECT_TRUE(judgedBad) << bad.language << ": " << bad.value;
    }
    for (const auto& good : goodNames()) {
        const bool judgedGood = ModelReply::grounded(good, ReplyField::name, ReplyGround::none()).has_value();
        kept += judgedGood;
        EXPECT_TRUE(judgedGood) << good;
    }
    for (const auto& bad : badSummaries()) {
        const bool judgedBad = !ModelReply::usableSummary(bad.value, bad.document);
        caught += judgedBad;
        EXPECT_TRUE(judgedBad) << bad.language << ": " << bad.value;
    }
    for (const auto& good : goodSummaries()) {
        const bool judgedGood = ModelReply::usableSummary(good.value, good.document).has_value();
        kept += judgedGood;
        EXPECT_TRUE(judgedGood) << good.language << ": " << good.value;
    }
    const std::vector<std::string> badDates = {"0000-01-01", "1000-05-05", "2124-01-01", "9999-12-31",
                                               "2024-02-31", "2024-13",    "31.02.2024", "0000"};
    for (const auto& date : badDates) {
        const bool judgedBad = !ModelReply::grounded(date, ReplyField::date, ReplyGround::none());
        caught += judgedBad;
        EXPECT_TRUE(judgedBad) << date;
    }
    const std::vector<std::string> goodDates = {"2024-02-29", "1999", "2024-12", "1950-01-01"};
    for (const auto& date : goodDates) {
        const bool judgedGood = ModelReply::grounded(date, ReplyField::date, ReplyGround::none()).has_value();
        kept += judgedGood;
        EXPECT_TRUE(judgedGood) << date;
    }
    std::size_t fieldBads = 0, fieldGoods = 0;
    // A column's title: generic words name a column; a placeholder, a refusal or its own key
    // does not.
    for (const auto& [value, real] :
         std::vector<std::pair<std::string, bool>>{{"Untitled", false},
                                                   {"Unnamed", false},
                                                   {"Unbenannt", false},
                                                   {"Sin título", false},
                                                   {"Unknown document", false},
                                                   {"Unknown", false},
                                                   {"XXX", false},
                                                   {"TBD", false},
                                                   {"N/A", false},
                                                   {"<title>", false},
                                                   {"Title", false},
                                                   {"Sans titre", false},
                                                   {"Senza titolo", false},
                                                   {"Без названия", false},
                                                   {"无标题", false},
                                                   {"名前なし", false},
                                                   {"Not specified in the document", false},
                                                   {"I'm sorry, I can't help with that.", false},
                                                   {"Lamentablemente, no puedo hacer eso.", false},
                                                   {"What should this column be called?", false},
                                                   {"Date", true},
                                                   {"Amount", true},
                                                   {"Total", true},
                                                   {"Name", true},
                                                   {"Details", true},
                                                   {"Description", true},
                                                   {"Type", true},
                                                   {"Invoice date", true},
                                                   {"Document number", true},
                                                   {"Quantity", true},
                                                   {"Sorry Ltd", true},
                                                   {"Rechnungsdatum", true},
                                                   {"Fecha", true},
                                                   {"日付", true},
                                                   {"金额", true}}) {
        const bool judged =
            ModelReply::grounded(value, ReplyField::title, ReplyGround::none(), {}, "title").has_value();
        EXPECT_EQ(judged, real) << "title: " << value;
        (real ? kept : caught) += judged == real;
        (real ? fieldGoods : fieldBads) += 1;
    }
    // A field's value: a refusal or a stand-in in other words is none; short real values stay.
    for (const auto& [value, real] :
         std::vector<std::pair<std::string, bool>>{{"Lamentablemente, no puedo hacer eso.", false},
                                                   {"Das kann ich leider nicht.", false},
                                                   {"Not specified in the document", false},
                                                   {"Untitled", false},
                                                   {"Non specificato nel documento", false},
                                                   {"Is this an invoice?", false},
                                                   {"\"Which document do you mean?\"", false},
                                                   // A question quoted inside a value is its title.
                                                   {"Brochure \"Why insure?\"", true},
                                                   {"Hansen Lighting", true},
                                                   {"900", true},
                                                   {"No", true},
                                                   {"Not included", true},
                                                   {"Sorry Ltd", true},
                                                   {"2024-03-05", true},
                                                   {"31.02.2024", false},
                                                   {"2024-02-31", false},
                                                   {"29.02.2024", true},
                                                   {"Zahlbar innerhalb von 14 Tagen", true}}) {
        const bool judged = ModelReply::grounded(value, ReplyField::value, ReplyGround::none()).has_value();
        EXPECT_EQ(judged, real) << value;
        (real ? kept : caught) += judged == real;
        (real ? fieldGoods : fieldBads) += 1;
    }
    // A field's value that declines fails a reading of fields; a stand-in or a real value does not.
    for (const auto& [value, declines] :
         std::vector<std::pair<std::string, bool>>{{"Das kann ich leider nicht.", true},
                                                   {"Lamentablemente, no puedo hacer eso.", true},
                                                   {"As a large language model, I don't have access to that.", true},
                                                   {"I'm sorry, but I can't help with that request.", true},
                                                   {"Non posso leggere questo documento.", true},
                                                   {"Ik kan dit niet lezen.", true},
                                                   {"Not specified in the document", false},
                                                   {"Non specificato nel documento", false},
                                                   {"N/A", false},
                                                   {"Untitled", false},
                                                   {"Not included", false},
                                                   {"No", false},
                                                   {"Sorry Ltd", false},
                                                   {"Hansen Lighting", false},
                                                   {"Zahlbar innerhalb von 14 Tagen", false}}) {
        EXPECT_EQ(ModelReply::declines(value), declines) << value;
        (declines ? caught : kept) += ModelReply::declines(value) == declines;
        (declines ? fieldBads : fieldGoods) += 1;
    }
    // A sentence about the model the name gate catches is no field's value either: an
    // extraction's fields (the sidecar's) are read with the value gate.
    for (const std::string value : {"As a large language model, I don't have access to that.",
                                    "Als KI-Sprachmodell habe ich keinen Zugriff darauf, ich kann das nicht sehen."}) {
        EXPECT_TRUE(ModelReply::grounded(value, ReplyField::name, ReplyGround::none()) == std::nullopt) << value;
        nlohmann::json extraction = {{"issuer", value}, {"total", 12.5}};
        EXPECT_TRUE(ModelReply::keepUsableValues(extraction, ReplyGround::none()));
        EXPECT_TRUE(extraction["issuer"].is_null()) << value;
        caught += extraction["issuer"].is_null();
        fieldBads += 1;
    }
    // A date field's value in digits names a real day; in words it is left to the reader.
    for (const auto& [value, real] : std::vector<std::pair<std::string, bool>>{{"31.02.2024", false},
                                                                               {"29.02.2024", true},
                                                                               {"31/04/2024", false},
                                                                               {"2024-2-30", false},
                                                                               {"2024-02-03", true},
                                                                               {"5.3.2024", true},
                                                                               {"01.01.0000", false},
                                                                               {"March 5, 2024", true}}) {
        const bool judged = ModelReply::noImpossibleDate(value);
        EXPECT_EQ(judged, real) << value;
        (real ? kept : caught) += judged == real;
        (real ? fieldGoods : fieldBads) += 1;
    }
    const std::size_t bads = badNames().size() + badSummaries().size() + badDates.size() + fieldBads;
    const std::size_t goods = goodNames().size() + goodSummaries().size() + goodDates.size() + fieldGoods;
    std::cout << "caught " << caught << " of " << bads << ", kept " << kept << " of " << goods << "\n";
}

// A section of a draft the editor writes is a text without a document to speak of: a refusal
// in other words is none, a section that speaks of an apology or a refusal stays.
TEST(ModelReplyJudgeTest, ADraftSectionIsNoRefusalInOtherWords) {
    for (const auto& [text, real] : std::vector<std::pair<std::string, bool>>{
             {"Lamentablemente, no puedo ayudar con eso.", false},
             {"Das kann ich leider nicht.", false},
             {"I'm unable to assist with that.", false},
             {"I am sorry, but I cannot help with that request.", false},
             {"Purtroppo non posso aiutarti con questa richiesta.", false},
             {"Desculpe, não posso ajudar com isso.", false},
             {"Ich kann leider nicht an der Sitzung am 5. Mai teilnehmen.", true},
             {"Wir bedauern, dass die Lieferung sich verzögert, und liefern bis zum 5. Mai.", true},
             {"The tenant may not sublet the flat without the landlord's written consent.", true}}) {
        EXPECT_EQ(ModelReply::grounded(text, ReplyField::text, ReplyGround::none()).has_value(), real) << text;
    }
}

// A question in quotes that open after other words is a title quoted in the name, whichever
// quotation marks it stands in; quotes around the whole text wrap the model's own question.
TEST(ModelReplyJudgeTest, AQuestionQuotedInsideANameIsItsTitle) {
    for (const auto& [text, real] :
         std::vector<std::pair<std::string, bool>>{{"Brochure \"Why insure?\"", true},
                                                   {"Brochure 'Why insure?'", true},
                                                   {"Brochure \u201CWhy insure?\u201D", true},
                                                   {"Brochure \u2018Why insure?\u2019", true},
                                                   {"Brosch\u00FCre \u201EWarum versichern?\u201C", true},
                                                   {"Brochure \u00ABPourquoi s'assurer ?\u00BB", true},
                                                   {"\"Which document do you mean?\"", false},
                                                   {"'Which document do you mean?'", false},
                                                   {"\u201CWhich document do you mean?\u201D", false},
                                                   {"\u2018Which document do you mean?\u2019", false},
                                                   {"Don't you mean the invoice?'", false},
                                                   {"What kind of document is this?", false}}) {
        for (const ReplyField field : {ReplyField::name, ReplyField::value, ReplyField::title})
            EXPECT_EQ(ModelReply::grounded(text, field, ReplyGround::none(), {}, "type").has_value(), real)
                << text << " as field " << static_cast<int>(field);
    }
}

// A list's item the judge turns away leaves the list; a field outside a list stays, as null.
TEST(ModelReplyJudgeTest, ATurnedAwayListItemLeavesItsList) {
    using nlohmann::json;
    struct Case {
        json reply;
        json judged;
        bool usable;
    };
    for (const auto& [reply, judged, usable] : std::vector<Case>{
             {{{"suggestions", {"N/A", "Pay by Friday"}}}, {{"suggestions", {"Pay by Friday"}}}, true},
             {{{"tags", {"N/A"}}, {"total", 3}}, {{"tags", json::array()}, {"total", 3}}, true},
             {{{"tags", {"N/A", "Unknown"}}}, {{"tags", json::array()}}, false},
             {{{"rows", {{{"name", "N/A"}, {"n", 1}}}}}, {{"rows", {{{"name", nullptr}, {"n", 1}}}}}, true},
             {{{"grid", {{"N/A", "Miete"}, {"N/A"}}}}, {{"grid", {{"Miete"}, json::array()}}}, true},
             {{{"issuer", "N/A"}, {"total", 12.5}}, {{"issuer", nullptr}, {"total", 12.5}}, true},
             {{{"tags", json::array()}}, {{"tags", json::array()}}, true}}) {
        json value = reply;
        EXPECT_EQ(ModelReply::keepUsableValues(value, ReplyGround::none()), usable) << reply.dump();
        EXPECT_EQ(value, judged) << reply.dump();
    }
}

// The items of one list read together may be a refusal (["sorry", "cannot help"]); a stand-in
// among them adds no word to that sentence.
TEST(ModelReplyJudgeTest, AStandInInAListMakesNoRefusalOfItsNeighbour) {
    using nlohmann::json;
    for (const auto& [reply, declines] :
         std::vector<std::pair<json, bool>>{{{{"notes", {"N/A", "Bitte bis Freitag zahlen"}}}, false},
                                            {{{"notes", {"n/a", "Please pay by Friday"}}, {"total", 12.5}}, false},
                                            {{{"notes", {"Bitte bis Freitag zahlen"}}}, false},
                                            {{{"tags", {"sorry", "cannot help"}}}, true},
                                            {{{"tags", {"sorry", "N/A", "cannot help"}}}, true}}) {
        EXPECT_EQ(ModelReply::holdsDecline(reply), declines) << reply.dump();
        if (declines) continue;
        json kept = reply;
        EXPECT_TRUE(ModelReply::keepUsableValues(kept, ReplyGround::none())) << reply.dump();
    }
}

}  // namespace
}  // namespace kelvane
