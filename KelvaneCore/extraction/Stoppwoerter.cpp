/*
 * Tells whether a word is too common to say anything about a document's subject, from word lists
 * kept per language. `listen` holds the lists as space-separated text, `woerter` splits one of
 * them, `alle` merges the words of all lists into one set, and `ist` looks a word up there. The
 * set no longer knows languages, so the German article "die" also matches the English verb. Lists
 * and set are built on first use and stay constant afterwards, so threads can share them without a
 * lock.
 */
#include "KelvaneCore/extraction/Stoppwoerter.h"

namespace kelvane {

// Each entry pairs a language code with one string. Adjacent literals join without a separator, so
// a line that continues on the next must end in a space: without it, "dies " and "diese" would
// become the single word "diesdiese". The returned reference stays valid until static objects are
// destroyed at program exit.
const std::vector<Stoppwoerter::Liste>& Stoppwoerter::listen() {
    // Frequent function words of each language, then the vocabulary of letters and
    // invoices (page, date, amount, total, invoice, salutations), which says nothing
    // about what a document is about. Lower case, split at single spaces.
    static const std::vector<Liste> listen = {
        {"de",
         "aber alle aller allem allen auch auf aus bei beim bis das dass dem den der des die dies "
         "diese dieser dieses durch ein eine einem einen einer eines für gegen haben hat ich ihr "
         "ihre ihren ihrer ist mit nach nicht noch nur oder ohne sich sie sind sowie und uns unser "
         "unsere vom von vor war werden wird wie wir zum zur über unter sehr seite datum betrag euro "
         "gesamt summe telefon email mail www http https rechnung dokument herr frau geehrte geehrter "
         "grüßen freundlichen freundliche mfg linz wien graz salzburg innsbruck klagenfurt "
         "österreich austria deutschland schweiz straße strasse gasse platz gmbh kann können muss "
         "müssen wurde wurden bitte danke gilt"},
        {"en",
         "the and for with from that this your you are our page total date amount invoice dear "
         "sincerely regards have has been were will would shall should could their there these those "
         "what when which while about after before into than then they them with your"},
        {"es",
         "de la que el en y a los se del las un por con no una su para es al lo como más o pero sus "
         "le página fecha importe total factura estimado estimada atentamente saludos"},
        {"fr",
         "le la les de des du un une et en à au aux pour par sur dans avec est que qui ne page date "
         "montant total facture madame monsieur cordialement salutations veuillez"},
        {"it",
         "il lo la i gli le di del della un una e in per con su da che non è sono al alla pagina "
         "data importo totale fattura gentile egregio cordiali saluti distinti"},
        {"pt",
         "o a os as de do da dos das um uma e em no na para por com que não se é ao pelo pela "
         "página data valor total fatura prezado prezada atenciosamente cumprimentos"},
        {"pl",
         "i w na z do nie się to jest że o a od po za dla jak przez oraz lub ale ten strona data "
         "kwota suma faktura szanowny szanowna pozdrawiam pozdrowieniami"},
        {"nl",
         "de het een en van in op te dat is voor met niet aan zijn er om bij of ook als door pagina "
         "datum bedrag totaal factuur geachte heer mevrouw vriendelijke groet groeten"},
        {"sv",
         "och i att det som en på är av för med till den inte har de om ett men vi ni sida datum "
         "belopp summa totalt faktura hej vänliga hälsningar"},
        {"da",
         "og i at det som en på er af for med til den ikke har de om et men vi jeg side dato beløb "
         "total faktura venlig hilsen"},
        {"nb",
         "og i å det som en på er av for med til den ikke har de om et men vi jeg side dato beløp "
         "sum totalt faktura vennlig hilsen"},
        {"fi",
         "ja on ei se että oli kun mutta tai joka myös hän ovat niin jos kanssa sekä sivu "
         "päivämäärä summa yhteensä lasku hyvä terveisin ystävällisin"},
        {"tr",
         "ve bir bu da de için ile çok gibi daha olan ama en her sayfa tarih tutar toplam fatura "
         "sayın saygılarımızla saygılar"},
        {"id",
         "dan yang di ke dari ini itu untuk dengan pada adalah dalam tidak akan atau juga oleh "
         "sebagai telah bisa halaman tanggal jumlah total faktur hormat kami"},
        {"ms",
         "dan di ke dari ini itu untuk dengan pada adalah dalam tidak akan atau juga oleh sebagai "
         "telah boleh kepada muka surat tarikh jumlah invois yang benar"},
        {"vi",
         "và của là có các cho với trong được không những một này đã để từ "
         "trang ngày số tiền tổng hóa đơn kính gửi trân trọng"},
        {"zh",
         "的 了 和 是 在 有 我 你 他 这 那 就 也 都 而 及 与 或 但 为 页面 "
         "日期 金额 合计 总计 发票 尊敬 此致 敬礼"},
        {"ja",
         "の に は を た が で て と し れ さ ある いる も する から な こと "
         "として ページ 日付 金額 合計 請求書 拝啓 敬具"},
        {"ko",
         "이 그 저 것 수 등 및 또는 그리고 하지만 에서 으로 에게 의 를 을 "
         "페이지 날짜 금액 합계 총액 청구서 귀하 드림"},
        {"th",
         "และ ที่ ของ ใน เป็น มี ได้ ไม่ จะ "
         "ให้ กับ ว่า นี้ การ แล้ว ก็ ไป มา "
         "ความ หรือ ซึ่ง อยู่ โดย จาก ถึง แต่ "
         "เพื่อ คือ นั้น หน้า วันที่ จำนวน "
         "รวม ใบแจ้งหนี้ เรียน "
         "ขอแสดงความนับถือ"},
        {"hi",
         "का के की है में और को से पर यह एक हैं "
         "था थे भी कि जो तो ने लिए या इस वह कर "
         "हो पृष्ठ दिनांक राशि कुल बिल "
         "आदरणीय सादर"},
        {"ar",
         "في من على إلى عن مع هذا هذه ذلك التي الذي أن إن كان "
         "قد لا ما هو هي و أو ثم كل بعد قبل صفحة تاريخ مبلغ "
         "المبلغ الإجمالي فاتورة السيد السيدة تحية"}};
    return listen;
}

// Built by a lambda so that the static can be const; concurrent first calls wait until the set is
// complete. A word that occurs in several lists, such as "total", is stored once.
const std::unordered_set<std::string>& Stoppwoerter::alle() {
    static const std::unordered_set<std::string> menge = [] {
        std::unordered_set<std::string> out;
        // `woerter` returns a temporary vector that lives as long as the inner loop, so its
        // strings can be moved into the set instead of copied.
        for (const auto& liste : listen())
            for (auto& wort : woerter(liste)) out.insert(std::move(wort));
        return out;
    }();
    return menge;
}

// The comparison is exact, byte for byte: "rechnung" is found, while "Rechnung" and "rechnungen"
// are not, so callers must pass lower-case words. An empty word gives false. The set's keys are
// `std::string`, hence the copy for the lookup.
bool Stoppwoerter::ist(std::string_view wort) {
    return alle().contains(std::string(wort));
}

// Keeps the list's order and its duplicates; removing those is left to the set in `alle`.
std::vector<std::string> Stoppwoerter::woerter(const Liste& liste) {
    std::vector<std::string> out;
    // A view that shrinks from the front, so only the words put into `out` are copied.
    std::string_view rest = liste.woerter;
    while (!rest.empty()) {
        const auto leer = rest.find(' ');
        // Without a further space `leer` is npos, and `substr` then takes everything left, which
        // is the last word.
        const std::string_view wort = rest.substr(0, leer);
        // Doubled, leading or trailing spaces give empty pieces; dropping them keeps the empty
        // string out of the set.
        if (!wort.empty()) out.emplace_back(wort);
        // With "ve bir bu", `leer` is 2 and "bir bu" remains. The npos case needs its own branch:
        // npos + 1 wraps to 0, which would leave `rest` unchanged and the loop endless.
        rest = leer == std::string_view::npos ? std::string_view{} : rest.substr(leer + 1);
    }
    return out;
}

}  // namespace kelvane
