/*
 * Names the kind of letter a short text stands for by looking up keywords from one table covering
 * all languages at once. erkenne prepares the text in two spellings, lower-cased and folded, then
 * walks kinds, languages and keywords in nested loops and returns at the first hit. Each keyword
 * is normalised the same way as the spelling it is compared with, and a leading mark on it chooses
 * how strictly matches compares. The enum value serves as index into both kRaw and a language's
 * keyword lists, so these must keep the same order.
 */
#include "KelvaneCore/documents/Dokumentart.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace kelvane {

namespace {

// Position equals the Fall value: rawValue indexes with it and fromRawValue casts the index back.
// Reordering one side without the other would silently swap kinds.
constexpr std::array<std::string_view, 6> kRaw{"kuendigung", "mahnung", "angebot", "rechnung", "vertrag", "brief"};

struct Sprache {
    std::string_view code;
    // True for languages whose entries are compared with marks intact. Folding would turn
    // Vietnamese "thư" into "thu" and strip Hindi vowel signs or Japanese voicing marks, merging
    // different words.
    bool ohneFaltung;
    std::array<std::vector<std::string_view>, 6> woerter;  // by kind
};

// All entries in NFC; stems ("kündig", "umow") also match inside inflected forms.
const std::vector<Sprache>& tabelle() {
    static const std::vector<Sprache> t{
        {"de",
         false,
         {{{"kündig", "kuendig"},
           {"mahnung", "erinnerung"},
           {"angebot", "offert", "kostenvoranschlag"},
           {"rechnung"},
           {"vertrag", "vereinbarung"},
           {"~brief", "anschreiben"}}}},
        {"en",
         false,
         {{{"termination", "cancel"},
           {"reminder", "dunning"},
           {"offer", "quote", "quotation"},
           {"invoice"},
           {"contract", "agreement"},
           {"=letter", "=letters"}}}},
        {"es",
         false,
         {{{"rescisión", "cancelación", "=baja"},
           {"recordatorio", "reclamación de pago"},
           {"presupuesto", "cotización", "oferta"},
           {"factura"},
           {"contrato"},
           {"=carta", "=cartas"}}}},
        {"pt",
         false,
         {{{"rescisão", "cancelamento"},
           {"lembrete", "cobrança"},
           {"orçamento", "proposta", "cotação"},
           {"fatura"},
           {"contrato"},
           {"=carta", "=cartas"}}}},
        {"tr",
         false,
         {{{"fesih", "feshi", "iptal"},
           {"hatırlat", "hatirlat", "ihtar"},
           {"teklif"},
           {"fatura"},
           {"sözleşme"},
           {"mektup", "mektub"}}}},
        {"fr",
         false,
         {{{"résiliation", "résilier"},
           {"rappel", "relance", "mise en demeure"},
           {"=devis", "offre"},
           {"facture"},
           {"contrat"},
           {"lettre", "courrier"}}}},
        {"it",
         false,
         {{{"disdetta", "recesso"},
           {"sollecito"},
           {"preventivo", "offerta"},
           {"fattura"},
           {"contratto"},
           {"lettera"}}}},
        {"pl",
         false,
         {{{"wypowiedzeni"},
           {"przypomnieni", "upomnieni", "wezwanie do zapłaty"},
           {"ofert"},
           {"faktur"},
           {"umow"},
           {"^list", "pismo"}}}},
        {"nl",
         false,
         {{{"opzeg"},
           {"herinnering", "aanmaning"},
           {"offerte", "aanbieding"},
           {"factuur"},
           {"contract", "overeenkomst"},
           {"~brief"}}}},
        {"sv",
         false,
         {{{"uppsägning"}, {"påminnelse"}, {"offert", "anbud"}, {"faktura"}, {"avtal", "kontrakt"}, {"~brev"}}}},
        {"da",
         false,
         {{{"opsigelse"}, {"påmindelse", "rykker"}, {"tilbud"}, {"faktura"}, {"kontrakt", "aftale"}, {"~brev"}}}},
        {"nb",
         false,
         {{{"oppsigelse"}, {"påminnelse", "purring"}, {"tilbud"}, {"faktura"}, {"kontrakt", "avtale"}, {"~brev"}}}},
        {"fi",
         false,
         {{{"irtisano"}, {"muistutu"}, {"tarjous", "tarjouks"}, {"lasku"}, {"sopimus", "sopimuks"}, {"kirje"}}}},
        {"id",
         false,
         {{{"pengakhiran", "pemutusan", "pembatalan"},
           {"pengingat"},
           {"penawaran"},
           {"faktur", "tagihan"},
           {"kontrak", "perjanjian"},
           {"surat"}}}},
        {"ms",
         false,
         {{{"penamatan", "pembatalan"},
           {"peringatan"},
           {"sebut harga", "tawaran"},
           {"invois"},
           {"kontrak", "perjanjian"},
           {"surat"}}}},
        {"vi",
         true,
         {{{"chấm dứt", "=hủy", "=huỷ"}, {"=nhắc"}, {"báo giá"}, {"hóa đơn", "hoá đơn"}, {"hợp đồng"}, {"=thư"}}}},
        {"zh",
         true,
         {{{"解约", "解除", "终止", "退订"},
           {"催款", "付款提醒"},
           {"报价"},
           {"发票"},
           {"合同", "合约", "协议"},
           {"信函", "信件", "书信"}}}},
        {"ja",
         true,
         {{{"解約", "解除", "キャンセル"},
           {"催促", "督促"},
           {"見積"},
           {"請求書"},
           {"契約"},
           {"手紙", "レター", "書簡"}}}},
        {"ko", true, {{{"해지", "해약"}, {"독촉"}, {"견적"}, {"송장", "청구서"}, {"계약"}, {"편지", "서신", "서한"}}}},
        {"hi",
         true,
         {{{"रद्द", "समाप्ति"}, {"अनुस्मारक", "रिमाइंडर"}, {"कोटेशन"}, {"चालान", "इनवॉइस"}, {"अनुबंध", "संविदा"}, {"=पत्र"}}}},
        {"ar",
         true,
         {{{"إنهاء", "إلغاء", "فسخ"}, {"تذكير"}, {"عرض سعر", "عرض أسعار"}, {"فاتورة"}, {"عقد"}, {"خطاب", "رسالة"}}}},
        {"th", true, {{{"บอกเลิก", "ยกเลิก"}, {"เตือน"}, {"เสนอราคา"}, {"ใบแจ้งหนี้"}, {"สัญญา"}, {"จดหมาย"}}}},
    };
    return t;
}

// The word must already be normalised like the given Fassung. "=letter" therefore rejects
// "newsletter", whereas "~brief" accepts both "geschaftsbrief" and "briefkopf". A mark of 0 means
// a plain substring search over the whole text, spaces included.
bool matches(const std::string& wort, const Dokumentart::Fassung& fassung, char marke) {
    switch (marke) {
        case '=': return std::find(fassung.woerter.begin(), fassung.woerter.end(), wort) != fassung.woerter.end();
        case '^': return !fassung.woerter.empty() && fassung.woerter.front() == wort;
        case '~':
            return std::any_of(fassung.woerter.begin(), fassung.woerter.end(),
                               [&wort](const std::string& w) { return w.starts_with(wort) || w.ends_with(wort); });
        default: return fassung.text.find(wort) != std::string::npos;
    }
}

}  // namespace

const std::array<Dokumentart, 6>& Dokumentart::allCases() {
    static const std::array<Dokumentart, 6> cases{kuendigung, mahnung, angebot, rechnung, vertrag, brief};
    return cases;
}

// The comparison is exact, so "Brief" with a capital or an empty string yields nothing.
std::optional<Dokumentart> Dokumentart::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw) return Dokumentart(static_cast<Fall>(i));
    return std::nullopt;
}

std::string_view Dokumentart::rawValue() const {
    return kRaw[fall_];
}

// Decomposes first so that accents become separate marks that can be dropped, then folds case and
// recomposes. "Résiliation" becomes "resiliation" and "ß" becomes "ss". Recomposing matters for
// Hangul, which decomposition splits into single letters. If ICU reports an error, the result is
// only textTrim::small of the input.
std::string Dokumentart::folded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // One check covers both lookups, because ICU calls leave a failed status as it is.
    if (U_FAILURE(status)) return textTrim::small(text);
    const icu::UnicodeString decomposed = nfd->normalize(Muster::utf16(text), status);
    icu::UnicodeString withoutMarks;
    for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        UChar32 c = decomposed.char32At(i);
        // Only non-spacing marks go; spacing marks stay part of the text.
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        // Full-width ASCII forms and the ideographic space read as their ordinary forms.
        if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
        if (c == 0x3000) c = ' ';
        withoutMarks.append(c);
    }
    withoutMarks.foldCase();
    const icu::UnicodeString ergebnis = nfc->normalize(withoutMarks, status);
    if (U_FAILURE(status)) return textTrim::small(text);
    return Muster::utf8(ergebnis);
}

// Marks count as word characters, so a decomposed accent or a vowel sign does not cut a word in
// two. Runs of separators produce no empty words. The text is moved into the result only after the
// UTF-16 copy has been split.
Dokumentart::Fassung Dokumentart::Fassung::aus(std::string text) {
    Fassung fassung;
    const auto u = Muster::utf16(text);
    icu::UnicodeString wort;
    const auto abschliessen = [&] {
        if (!wort.isEmpty()) fassung.woerter.push_back(Muster::utf8(wort));
        wort.remove();
    };
    for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            wort.append(c);
        else
            abschliessen();
    }
    // The last word has no separator after it and would be lost without this call.
    abschliessen();
    fassung.text = std::move(text);
    return fassung;
}

std::optional<Dokumentart> Dokumentart::erkenne(std::string_view text) {
    const std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    const Fassung small = Fassung::aus(textTrim::small(trimmed));
    const Fassung folded = Fassung::aus(Dokumentart::folded(trimmed));
    // The kind is the outermost loop, so an earlier kind wins in whatever language it is found.
    // "Kündigung des Vertrags" gives kuendigung although "vertrag" is also in it, and "contract
    // reminder" gives mahnung.
    for (const Dokumentart art : allCases()) {
        for (const auto& sprache : tabelle()) {
            for (const std::string_view eintrag : sprache.woerter[art]) {
                char marke = 0;
                std::string_view rest = eintrag;
                // The mark is cut off before normalising, otherwise it would become part of the
                // word searched for.
                if (!rest.empty() && (rest[0] == '=' || rest[0] == '^' || rest[0] == '~')) {
                    marke = rest[0];
                    rest.remove_prefix(1);
                }
                const std::string wort = sprache.ohneFaltung ? textTrim::small(rest) : Dokumentart::folded(rest);
                // An empty word would be found in every text by the substring search.
                if (wort.empty()) continue;
                if (matches(wort, sprache.ohneFaltung ? small : folded, marke)) return art;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kelvane
