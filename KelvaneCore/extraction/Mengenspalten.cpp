/*
 * Classifies table column names by looking up their lower-cased form in word sets, and orders or
 * finds columns by that. The quantity sets are cut from space-separated texts and the other two
 * come from arrays; each is built on first use and only read afterwards. The rank function asks
 * the sets in a fixed order, the ordering sorts by rank and then by name, and the key search takes
 * whichever set its caller passes. A name must match a whole entry, not a part of one.
 */
#include "KelvaneCore/extraction/Mengenspalten.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

namespace kelvane {

namespace {

// Column names in the 22 content languages, lower case. The quantity sets are kept as
// one text each, so that adding a name is adding a word.
constexpr std::string_view kGesamt =
    "total gesamt summary sum quantity menge gesamtmenge stück anzahl cantidad cantidad_total suma "
    "importe_total quantité quantite quantité_totale quantite_totale quantità quantita "
    "quantità_totale quantita_totale totale quantidade quantidade_total ilość ilosc łącznie "
    "lacznie razem aantal totaal antal totalt summa i_alt määrä maara yhteensä yhteensa adet "
    "toplam miktar jumlah jumlah_total số_lượng so_luong tổng tong tổng_số tong_so 数量 "
    "总数 合计 总计 合計 総数 総計 수량 합계 총계 총수량 จำนวน "
    "รวม จำนวนรวม मात्रा कुल कुल_मात्रा "
    "الكمية الإجمالي المجموع الكمية_الإجمالية";

// Adjacent literals are joined without a gap, so each one but the last has to end in a space.
// Without it, "conformes" and "buono" would become the single entry "conformesbuono".
constexpr std::string_view kGut =
    "ok io good gut gutmenge i.o. bueno buenos buenas correcto conforme bon bons bonne conformes "
    "buono buoni bom dobre dobry sprawne goed goedgekeurd bra godkänd godkand godkända god "
    "godkendt godkjent hyvä hyva hyväksytty hyvaksytty iyi uygun baik lulus tốt tot đạt dat "
    "合格 良品 양품 합격 ดี ผ่าน अच्छा ठीक "
    "उत्तीर्ण جيد سليم مطابق";

// Since whole names are compared, "nok" here does not collide with "ok" among the good names.
constexpr std::string_view kSchlecht =
    "nok nio bad reject rejected schlecht ausschuss fehler n.i.o. defect defective malo malos "
    "defectuoso defectuosos rechazado rechazados mauvais défectueux defectueux rejeté rejete rebut "
    "cattivo difettoso difettosi scarto scartato mau ruim defeituoso defeituosos rejeitado złe zle "
    "wadliwe odrzucone slecht afgekeurd dålig dalig defekt kasserad underkänd underkand dårlig "
    "darlig kasseret avvist huono viallinen hylätty hylatty kötü kotu hatalı hatali kusurlu ret "
    "buruk cacat rusak ditolak xấu xau hỏng hong lỗi loi 不合格 不良 不良品 次品 "
    "불량 불합격 เสีย ไม่ผ่าน ชำรุด खराब "
    "दोषपूर्ण अस्वीकृत سيئ معيب مرفوض تالف";

// The array size must equal the number of entries. A larger one would compile and leave empty
// views at the end, which would put the empty name into the set.
constexpr std::array<std::string_view, 18> kKennungen = {
    "teilenummer", "part_number",         "partnumber", "artikel",       "article", "item",   "charge",
    "batch",       "batch_chargennummer", "lot",        "artikelnummer", "sku",     "código", "codigo",
    "code",        "référence",           "reference",  "referenz"};

constexpr std::array<std::string_view, 29> kBemerkungen = {
    "notiz",      "notes",     "note",          "bemerkung",  "bemerkungen", "comment", "comments",  "remarks",
    "remark",     "kommentar", "observaciones", "observação", "observacao",  "uwagi",   "opmerking", "anmärkning",
    "anmarkning", "huomautus", "açıklama",      "aciklama",   "catatan",     "ghi_chú", "ghi_chu",   "备注",
    "備考",       "비고",      "หมายเหตุ",       "टिप्पणी",     "ملاحظات"};

// Cuts at spaces, tabs and line feeds, and runs of them yield no empty entry. A name of several
// words therefore needs underscores in the lists: "i_alt" is one entry, "i alt" would be two.
Mengenspalten::Menge ausText(std::string_view text) {
    Mengenspalten::Menge menge;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
        if (j > i) menge.emplace(text.substr(i, j - i));
        i = j;
    }
    return menge;
}

template <std::size_t N>
Mengenspalten::Menge fromList(const std::array<std::string_view, N>& liste) {
    Mengenspalten::Menge menge;
    for (const auto wort : liste) menge.emplace(wort);
    return menge;
}

const Mengenspalten::Menge& kennungen() {
    static const Mengenspalten::Menge menge = fromList(kKennungen);
    return menge;
}

const Mengenspalten::Menge& bemerkungen() {
    static const Mengenspalten::Menge menge = fromList(kBemerkungen);
    return menge;
}

}  // namespace

const Mengenspalten::Menge& Mengenspalten::gesamt() {
    static const Menge menge = ausText(kGesamt);
    return menge;
}

const Mengenspalten::Menge& Mengenspalten::gut() {
    static const Menge menge = ausText(kGut);
    return menge;
}

const Mengenspalten::Menge& Mengenspalten::schlecht() {
    static const Menge menge = ausText(kSchlecht);
    return menge;
}

std::string Mengenspalten::lowercased(std::string_view name) {
    return textFolding::lowercased(name);
}

// The first set that contains the name decides, so a word added to two sets takes the rank asked
// first. "Charge" gives 0, "Menge" 1, "Ausschuss" 3, "Notiz" 5, and a name in no set gives 4.
int Mengenspalten::rang(std::string_view name) {
    const std::string small = lowercased(name);
    if (kennungen().contains(small)) return 0;
    if (gesamt().contains(small)) return 1;
    if (gut().contains(small)) return 2;
    if (schlecht().contains(small)) return 3;
    if (bemerkungen().contains(small)) return 5;  // remarks go after every other column
    return 4;
}

std::vector<std::string> Mengenspalten::ordered(std::vector<std::string> names) {
    struct Eintrag {
        int rang;
        std::string normal;
        std::string name;
    };
    std::vector<Eintrag> eintraege;
    eintraege.reserve(names.size());
    // Braced initialisers are evaluated from left to right, so the rank and the normalised form
    // are read before the name is moved away. Putting the move first would leave them an emptied
    // string.
    for (auto& name : names) eintraege.push_back({rang(name), textFolding::nfc(name), std::move(name)});
    std::stable_sort(eintraege.begin(), eintraege.end(), [](const Eintrag& a, const Eintrag& b) {
        if (a.rang != b.rang) return a.rang < b.rang;
        // Comparing the NFC form places an accented letter alike whether it is stored as one code
        // point or as two. Byte order of UTF-8 equals code point order. Notiz, Gut, Charge, Menge
        // thus come out as Charge, Menge, Gut, Notiz.
        return a.normal < b.normal;
    });
    std::vector<std::string> out;
    out.reserve(eintraege.size());
    for (auto& e : eintraege) out.push_back(std::move(e.name));
    return out;
}

// The order of the key list decides, not that of the set. The key is returned as it was written,
// so it can be used to look up the value in its row.
std::optional<std::string> Mengenspalten::schluessel(const std::vector<std::string>& keyList, const Menge& aus) {
    for (const auto& schluessel : keyList)
        if (aus.contains(lowercased(schluessel))) return schluessel;
    return std::nullopt;
}

std::optional<std::string> Mengenspalten::schluessel(const nlohmann::json& record, const Menge& aus) {
    // An array would otherwise offer its indices "0", "1" and so on as keys.
    if (!record.is_object()) return std::nullopt;
    for (const auto& [schluessel, wert] : record.items())
        if (aus.contains(lowercased(schluessel))) return schluessel;
    return std::nullopt;
}

}  // namespace kelvane
