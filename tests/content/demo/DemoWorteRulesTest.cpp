// The rules every language table keeps beside English: placeholders, citation marks, characters,
// the language's number and time forms, the codes, names and conventions of the demo world.
// Each table joins the checks as soon as its selection slot hands it out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "content/demo/DemoWorte.h"

namespace kelvane {
namespace {

using Texts = std::map<std::string, std::string, std::less<>>;

// Keys the texts by field name, so the rule tables below can name a field as a string. A name that
// does not exist makes at() throw, which fails the test rather than skipping the rule.
Texts textsOf(const DemoWorte& table) {
    Texts texts;
    table.forEachField([&](std::string_view name, const std::string& text) { texts.emplace(name, text); });
    return texts;
}

// What the locale, number forms and conventions of one language prescribe.
struct Sprache {
    // The rows below fill these members by position, so a new member or a changed order has to be
    // carried through every row; two neighbouring strings that change places would still compile.
    std::string code;
    std::string gebiet;
    // Includes the closing blank or comma, as in "Talheim, le " or "Talheim den ", because the
    // whole text is compared.
    std::string pdfOrt;
    std::string startgeld;
    std::string netto15000;
    // Includes its blanks: ": " in most rows, " : " in French, and the full-width "：" with no
    // blank in Chinese and Japanese.
    std::string joiner;  // between a label and its value
    std::string ust3000;
    // A dot or an ordinary blank. The decimal mark is not a member, since figure() writes a comma
    // for all the languages.
    std::string group;  // thousands separator
    // True puts the sign and a blank in front, "€ 45,00"; false puts them behind, "45,00 €".
    bool euroFirst;
    // A colon in most rows, "h" in French (09h30) and a dot in Indonesian (09.30).
    std::string timeMark;  // between hours and minutes
    std::string age;
    // Eight o'clock with the words the language needs around it, such as "om 8:00 uur"; the hour
    // has no leading zero here, unlike in the schedule times.
    std::string eight;
    // The number depends on how a language counts storeys: Norwegian has "2. etasje" where Korean,
    // counting the ground floor as the first, has "3층".
    std::string floor;
    std::string second;
    std::string firm;
    std::string insurer;
    // With its blanks; Portuguese writes " x " where the other rows have a dash.
    std::string teams;  // between the two teams of a match
    // When false, the place names may be written in the language's own script, and the house
    // number is looked for in a looser way.
    bool latin;         // keeps every name in Latin letters
    bool semicolons;    // joins two clauses with a semicolon where English has a comma
};

// The rows stand in the order of DemoWorte::alleSprachen, less its first entry. The first test
// compares the two by position, so a new language goes in at the same place in both.
const std::vector<Sprache>& sprachen() {
    static const std::vector<Sprache> all{
        {"es", "es_ES", "Talheim, ", "45,00 €", "15.000,00 €", ": ", "IVA 20 %: 3.000,00 €", ".", false, ":", "sub-11",
         "8:00", "segunda planta", "2.º", "S.L.", "S.A.", " – ", true, true},
        {"fr", "fr_FR", "Talheim, le ", "45,00 €", "15 000,00 €", " : ", "TVA 20 % : 3 000,00 €", " ", false, "h",
         "U11", "8h00", "deuxième étage", "2e", "SARL", "SA", " – ", true, true},
        {"it", "it_IT", "Talheim, ", "45,00 €", "15.000,00 €", ": ", "IVA 20%: 3.000,00 €", ".", false, ":", "U11",
         "8:00", "secondo piano", "2ª", "S.r.l.", "S.p.A.", " – ", true, true},
        {"pt", "pt_BR", "Talheim, ", "€ 45,00", "€ 15.000,00", ": ", "IVA 20%: € 3.000,00", ".", true, ":", "sub-11",
         "8h", "2º andar", "2ª", "Ltda.", "S.A.", " x ", true, true},
        {"pl", "pl_PL", "Talheim, ", "45,00 €", "15 000,00 €", ": ", "VAT 20%: 3 000,00 €", " ", false, ":", "U11",
         "o 8:00", "drugie piętro", "2.", "Sp. z o.o.", "S.A.", " – ", true, true},
        {"nl", "nl_NL", "Talheim, ", "€ 45,00", "€ 15.000,00", ": ", "Btw 20%: € 3.000,00", ".", true, ":", "O11",
         "om 8:00 uur", "tweede verdieping", "2e", "B.V.", "N.V.", " – ", true, true},
        {"sv", "sv_SE", "Talheim den ", "45,00 €", "15 000,00 €", ": ", "Moms 20 %: 3 000,00 €", " ", false, ":", "U11",
         "kl. 8:00", "andra våningen", "2:a", "AB", "AB", " – ", true, true},
        {"da", "da_DK", "Talheim, den ", "45,00 €", "15.000,00 €", ": ", "Moms 20 %: 3.000,00 €", ".", false, ":",
         "U11", "kl. 8:00", "2. sal", "2.", "ApS", "A/S", " – ", true, true},
        {"nb", "nb_NO", "Talheim, ", "45,00 €", "15 000,00 €", ": ", "Mva. 20 %: 3 000,00 €", " ", false, ":", "G11",
         "kl. 8:00", "2. etasje", "2.", "AS", "AS", " – ", true, true},
        {"fi", "fi_FI", "Talheim ", "45,00 €", "15 000,00 €", ": ", "ALV 20 %: 3 000,00 €", " ", false, ":", "P11",
         "klo 8:00", "2. kerros", "2.", "Oy", "Oy", " – ", true, true},
        {"tr", "tr_TR", "Talheim, ", "45,00 €", "15.000,00 €", ": ", "KDV %20: 3.000,00 €", ".", false, ":", "U11",
         "8:00'de", "2. kat", "2.", "Ltd. Şti.", "A.Ş.", " – ", true, true},
        {"id", "id_ID", "Talheim, ", "€ 45,00", "€ 15.000,00", ": ", "PPN 20%: € 3.000,00", ".", true, ".", "U11",
         "pukul 8.00", "lantai 2", "ke-2", "PT", "PT", " – ", true, true},
        {"ms", "ms_MY", "Talheim, ", "€ 45,00", "€ 15.000,00", ": ", "Cukai 20%: € 3.000,00", ".", true, ":", "B11",
         "8:00", "tingkat 2", "ke-2", "Sdn. Bhd.", "Sdn. Bhd.", " – ", true, true},
        {"vi", "vi_VN", "Talheim, ngày ", "45,00 €", "15.000,00 €", ": ", "Thuế GTGT 20%: 3.000,00 €", ".", false, ":",
         "U11", "8:00", "tầng 3", "số 2", "Công ty", "Công ty", " – ", true, true},
        {"zh", "zh_CN", "塔尔海姆，", "45,00 €", "15.000,00 €", "：", "增值税 20%：3.000,00 €", ".", false, ":", "U11",
         "8:00", "三楼", "第 2 次", "有限公司", "股份公司", " – ", false, true},
        {"ja", "ja_JP", "タールハイム、", "45,00 €", "15.000,00 €", "：", "付加価値税 20%：3.000,00 €", ".", false, ":",
         "U11", "8:00", "3階", "第2回", "有限会社", "株式会社", " – ", false, false},
        {"ko", "ko_KR", "탈하임, ", "45,00 €", "15.000,00 €", ": ", "부가세 20%: 3.000,00 €", ".", false, ":", "U11",
         "8:00에", "3층", "2차", "유한회사", "주식회사", " – ", false, false},
        {"th", "th_TH", "ทาลไฮม์ ", "45,00 €", "15.000,00 €", ": ", "ภาษีมูลค่าเพิ่ม 20%: 3.000,00 €", ".", false, ":", "U11",
         "เวลา 8:00", "ชั้น 3", "ครั้งที่ 2", "จำกัด", "จำกัด", " – ", false, false},
        {"hi", "hi_IN", "टालहाइम, ", "45,00 €", "15.000,00 €", ": ", "वैट 20%: 3.000,00 €", ".", false, ":", "U11",
         "सुबह 8:00 बजे", "दूसरी मंज़िल", "दूसरी", "प्राइवेट लिमिटेड", "लिमिटेड", " – ", false, true},
        {"ar", "ar_AE", "تالهايم، ", "45,00 €", "15.000,00 €", ": ", "ضريبة القيمة المضافة 20%: 3.000,00 €", ".", false,
         ":", "تحت 11 سنة", "في الساعة 8:00", "الطابق الثاني", "الثاني", "ذ.م.م.", "شركة", " – ", false, true},
    };
    return all;
}

// The language tables written so far, each with its rules.
std::vector<std::pair<Sprache, DemoWorte>> present() {
    std::vector<std::pair<Sprache, DemoWorte>> tables;
    for (const Sprache& s : sprachen()) {
        // A code that has no table yet is passed over, so the loops over present() check only what
        // exists. The table is moved into the pair, which then owns it; the pointers taken to its
        // texts in the tests below hold as long as the list does.
        if (auto table = DemoWorte::worte(s.code)) tables.emplace_back(s, std::move(*table));
    }
    return tables;
}

// Counts hits that do not overlap: "%@/%@ " holds "%@" twice. The part must not be empty, because
// the search moves on by its length and would stay in place.
std::size_t countOf(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reduces a text to its citation numbers in order: one with "[1]" and later "[2]" gives "12".
// Comparing these strings catches a missing, doubled or swapped citation, while any other bracket
// is ignored.
std::string marks(std::string_view text) {
    std::string sequence;
    for (auto at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        if (text.substr(at, 3) == "[1]" || text.substr(at, 3) == "[2]") sequence += text[at + 1];
    }
    return sequence;
}

// A figure in the language's number form: `whole` grouped by threes (four digits too), then the
// decimals after a comma when there are any, then the euro sign where the language puts it.
std::string figure(const Sprache& s, std::string_view whole, std::string_view decimals, bool euro) {
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // Sets the separator where a multiple of three digits is left. For "14250" that is before
        // index 2, with three to go: "14.250". The i > 0 part keeps "750" from becoming ".750".
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += s.group;
        grouped += whole[i];
    }
    // Empty decimals leave the comma out too, so "120000" ends as "120.000 €" and not with a bare
    // comma.
    if (!decimals.empty()) grouped += "," + std::string(decimals);
    if (!euro) return grouped;
    return s.euroFirst ? "€ " + grouped : grouped + " €";
}

// Joins the digits as they are given. "09" and "30" become 09:30, 09h30 or 09.30, and the leading
// zero stays.
std::string time(const Sprache& s, std::string_view hours, std::string_view minutes) {
    return std::string(hours) + s.timeMark + std::string(minutes);
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.ends_with(end);
}

// Whether the `segment`-th part of a " · " joined frame line holds `number` after the street's
// name, as a number of its own (not the start of the part, no digit right before or after it).
bool houseNumberFollowsStreet(std::string_view line, std::string_view number, std::size_t segment) {
    // Skips as many separators as the part's index says. The separator's size is taken from the
    // text itself, because "·" is two bytes in UTF-8. A line with too few parts gives false.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < segment; ++i) {
        begin = line.find(" · ", begin);
        if (begin == std::string_view::npos) return false;
        begin += std::string_view(" · ").size();
    }
    // If no separator follows, find returns npos and the length becomes very large; substr then
    // simply takes the rest of the line.
    const std::string_view part = line.substr(begin, line.find(" · ", begin) - begin);
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    for (auto at = part.find(number); at != std::string_view::npos; at = part.find(number, at + 1)) {
        const std::size_t end = at + number.size();
        // Looking for "1" in "12" fails because a digit follows, so the sender's number cannot be
        // mistaken for the recipient's. A byte of a Han or Thai letter is no digit, so a number
        // written straight on to the street's name counts.
        if (at > 0 && !isDigit(part[at - 1]) && (end == part.size() || !isDigit(part[end]))) return true;
    }
    return false;
}

// The first-page lines that are sentences or items rather than a label and its value.
bool isPlainLine(std::string_view name) {
    for (std::string_view plain : {"zUnfallkosten", "zMieteFaellig", "zVerlaengertJaehrlich", "zFahrrad",
                                   "zVerlaengert1J3M", "zKartons", "zErsatznetzteil", "zSkonto"}) {
        if (name == plain) return true;
    }
    return false;
}

TEST(DemoWorteRules, EveryLanguageIsKnownToTheRules) {
    const auto& codes = DemoWorte::alleSprachen();
    // An ASSERT, since the loop below reads codes[i + 1] and may run only when the sizes fit. The
    // first of the known codes has no row, hence the minus one.
    ASSERT_EQ(sprachen().size(), codes.size() - 1);
    for (std::size_t i = 0; i < sprachen().size(); ++i) EXPECT_EQ(sprachen()[i].code, codes[i + 1]);
}

TEST(DemoWorteRules, PlaceholdersMarksAndFileNamesFollowEnglish) {
    // English is the yardstick: each translation must hold the same number of placeholders and the
    // same citations as the English field of that name.
    const Texts english = textsOf(DemoWorte::en());
    for (const auto& [s, table] : present()) {
        const Texts texts = textsOf(table);
        std::size_t files = 0;
        for (const auto& [name, text] : texts) {
            const std::string where = s.code + "." + name;
            // Only the number of placeholders is compared here. Their order may follow the
            // language's grammar, except in the two fields that CodesStayLetterForLetter pins.
            EXPECT_EQ(countOf(text, "%@"), countOf(english.at(name), "%@")) << where << ": " << text;
            EXPECT_EQ(marks(text), marks(english.at(name))) << where << ": " << text;
            // This one field has to be empty in each translated table; all the others must have a
            // text, so a translation that was left out is noticed.
            if (name == "kurzFormat") {
                EXPECT_EQ(text, "") << where;
            } else {
                EXPECT_FALSE(text.empty()) << where;
            }
            if (name.starts_with("datei")) {
                ++files;
                EXPECT_TRUE(endsWith(text, ".pdf")) << where << ": " << text;
            }
        }
        // Keeps the prefix rule honest: if the "datei" fields were renamed, the check for ".pdf"
        // would stop applying to them and only this count would tell.
        EXPECT_EQ(files, 19u) << s.code;
    }
}

TEST(DemoWorteRules, CharactersAreComposedVisibleAndAsciiDigits) {
    UErrorCode status = U_ZERO_ERROR;
    // NFC is the composed form, in which "é" is one code point rather than "e" with an accent
    // after it. The two look alike but differ in bytes, so the searches in these tests would miss
    // the other form.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Ranges with both ends included: no-break spaces, zero-width characters and direction marks,
    // the byte order mark, bidirectional controls, tab and line breaks, and the replacement
    // character. That last one also reveals broken UTF-8, because fromUTF8 puts it in place of
    // bytes it cannot read. French and Swedish thus group their thousands with an ordinary blank.
    const std::vector<std::pair<UChar32, UChar32>> forbidden{
        {0x00A0, 0x00A0}, {0x202F, 0x202F}, {0x200B, 0x200F}, {0x2060, 0x2060}, {0xFEFF, 0xFEFF}, {0x061C, 0x061C},
        {0x202A, 0x202E}, {0x2066, 0x2069}, {0x0009, 0x0009}, {0x000A, 0x000A}, {0x000D, 0x000D}, {0xFFFD, 0xFFFD},
    };
    for (const auto& [s, table] : present()) {
        // The binding s is captured by name as a new reference, because C++17 does not let a
        // lambda capture a structured binding through a plain [&].
        table.forEachField([&, &s = s](std::string_view name, const std::string& text) {
            const std::string where = s.code + "." + std::string(name);
            const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
            // ICU functions return at once when they are given a failed status. Without this
            // reset, one failure would spoil the answer for the texts that follow.
            status = U_ZERO_ERROR;
            EXPECT_TRUE(nfc->isNormalized(u, status)) << where << ": " << text;
            for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
                const UChar32 c = u.char32At(i);
                for (const auto& [low, high] : forbidden) {
                    EXPECT_FALSE(c >= low && c <= high) << where << " holds U+" << std::hex << c << ": " << text;
                }
                // Catches digits of other scripts, such as Arabic-Indic, Thai, Devanagari or
                // full-width ones. Number words like 三 are letters to Unicode and pass, so "三楼" is
                // allowed.
                if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
                    EXPECT_TRUE(c >= '0' && c <= '9') << where << " holds the digit U+" << std::hex << c;
                }
            }
        });
    }
}

TEST(DemoWorteRules, LocaleLetterFrameAndLabels) {
    for (const auto& [s, table] : present()) {
        const std::string& c = s.code;
        // From here on, whole texts are compared where the rule fixes every character, and only
        // their ends where the label before the amount is the translator's choice.
        EXPECT_EQ(table.gebiet, s.gebiet) << c;
        EXPECT_EQ(table.pdfOrt, s.pdfOrt) << c;
        EXPECT_EQ(table.zUst3000, s.ust3000) << c;
        EXPECT_TRUE(endsWith(table.zStartgeld, s.startgeld)) << c << ": " << table.zStartgeld;
        EXPECT_TRUE(endsWith(table.zNetto15000, s.netto15000)) << c << ": " << table.zNetto15000;
        // The number keeps its groups of four in each language; only the joiner changes, as in
        // "IBAN : AT48 …" in French.
        EXPECT_EQ(table.zIbanAT48, "IBAN" + s.joiner + "AT48 2011 1000 0012 3456") << c;
        EXPECT_EQ(table.zIbanAT61, "IBAN" + s.joiner + "AT61 1904 3002 3457 3201") << c;
        EXPECT_EQ(table.absQuellmar, DemoWorte::en().absQuellmar) << c;

        // The sender's line has two parts, street and town, and the recipient's has three, with
        // the name first. The house-number checks below count on these parts.
        EXPECT_EQ(countOf(table.pdfAbsenderAdresse, " · "), 1u) << c << ": " << table.pdfAbsenderAdresse;
        EXPECT_EQ(countOf(table.pdfEmpfaenger, " · "), 2u) << c << ": " << table.pdfEmpfaenger;
        EXPECT_TRUE(table.pdfEmpfaenger.starts_with("Alex ")) << c << ": " << table.pdfEmpfaenger;
        // French puts the number ahead of the street, so the sender's line begins with "1 " and
        // the recipient's "12" comes right after a separator.
        if (c == "fr") {
            EXPECT_TRUE(table.pdfAbsenderAdresse.starts_with("1 ")) << c << ": " << table.pdfAbsenderAdresse;
            EXPECT_NE(table.pdfEmpfaenger.find(" · 12 "), std::string::npos) << c << ": " << table.pdfEmpfaenger;
        } else if (s.latin) {
            // In the other Latin-script tables the number closes the street part, so it stands
            // between a blank and the next separator.
            EXPECT_NE(table.pdfAbsenderAdresse.find(" 1 · "), std::string::npos)
                << c << ": " << table.pdfAbsenderAdresse;
            EXPECT_NE(table.pdfEmpfaenger.find(" 12 · "), std::string::npos) << c << ": " << table.pdfEmpfaenger;
        } else {
            // Han and kana scripts write the house number on to the street, with its counter word.
            EXPECT_TRUE(houseNumberFollowsStreet(table.pdfAbsenderAdresse, "1", 0))
                << c << ": " << table.pdfAbsenderAdresse;
            // Part 1 is the street here, since part 0 is the name; in the sender's line the street
            // is part 0.
            EXPECT_TRUE(houseNumberFollowsStreet(table.pdfEmpfaenger, "12", 1)) << c << ": " << table.pdfEmpfaenger;
        }
        EXPECT_TRUE(table.pdfBedingungen.starts_with(" – ")) << c << ": " << table.pdfBedingungen;

        std::size_t labels = 0;
        table.forEachField([&, &s = s](std::string_view name, const std::string& text) {
            // Leaves the plain lines out, as a sentence has no label and need not contain a colon.
            if (!name.starts_with("z") || isPlainLine(name)) return;
            ++labels;
            const std::string where = c + "." + std::string(name) + ": " + text;
            const std::string colon = s.joiner == "：" ? "：" : ":";
            // Takes the first colon as the end of the label; later ones, for instance in a time of
            // day, are not looked at.
            const auto at = text.find(colon);
            // Inside the lambda an ASSERT ends only the call for this field, so the remaining
            // fields are still checked.
            ASSERT_NE(at, std::string::npos) << where;
            // The joiner must stand exactly here. For ": " the comparison starts at the colon; for
            // " : " it starts one character earlier. In "TVA 20 % : 3 000,00 €" the colon is at 9
            // and the three characters from 8 are compared. A colon at the very start is compared
            // from 0, so the position cannot drop below zero.
            EXPECT_EQ(text.compare(at == 0 ? 0 : at - (s.joiner.front() == ' '), s.joiner.size(), s.joiner), 0)
                << where;
            // Where the joiner has no blank in front, neither may the text, and a label must come
            // before the colon.
            if (s.joiner.front() != ' ') {
                EXPECT_TRUE(at > 0 && text[at - 1] != ' ') << where;
            }
            // The full-width colon already carries its own space, so a blank after it would leave
            // a gap: "チーム：%@" is right.
            if (s.joiner == "：") {
                EXPECT_NE(text[at + colon.size()], ' ') << where;
            }
        });
        // Pins how many fields went through the check. A new "z" field changes the number, and its
        // author must decide whether it is a label or belongs in isPlainLine.
        EXPECT_EQ(labels, 117u) << c;
    }
}

TEST(DemoWorteRules, FiguresInTheLanguagesNumberForm) {
    // One amount as bare digits, to be put into each language's form by figure(). Decimals may be
    // empty, and euro is false for plain measures such as a consumption or an area.
    struct Figure {
        const char* field;
        const char* whole;
        const char* decimals;
        bool euro;
    };
    // Many rows belong together: 11760 and 3240 make 15000, which is 14250 after the discount of
    // 750 and 18000 with the tax of 3000. Likewise 412,50 and 82,50 make 495,00, and 14812 less
    // 12900 leaves 1912. Changing one amount means changing its partners, here and in the tables.
    const std::vector<Figure> figures{
        {"zHardware", "11760", "00", true},
        {"zMontage", "3240", "00", true},
        {"zNetto15000", "15000", "00", true},
        {"zNettobetrag15000", "15000", "00", true},
        {"zNetto14250", "14250", "00", true},
        {"zUst3000", "3000", "00", true},
        {"zBrutto18000", "18000", "00", true},
        {"zNetto412", "412", "50", true},
        {"zUst82", "82", "50", true},
        {"zBrutto495", "495", "00", true},
        {"zFestgesetzt", "14812", "00", true},
        {"zVorauszahlungen", "12900", "00", true},
        {"zNachzahlung", "1912", "00", true},
        {"zEinkuenfte", "62400", "00", true},
        {"zPauschale340", "340", "00", true},
        {"zKaution", "2340", "00", true},
        {"zHauptmiete780", "780", "00", true},
        {"zHauptmiete812", "812", "00", true},
        {"zBetriebskosten", "165", "00", true},
        {"zPreis899", "899", "00", true},
        {"zPreis549", "549", "00", true},
        {"zBetrag84", "84", "20", true},
        {"zJahrespraemie214", "214", "80", true},
        {"zJahrespraemie148", "148", "20", true},
        {"zStartgeld", "45", "00", true},
        {"zLagerBeitrag", "180", "00", true},
        {"zInvaliditaet", "120000", "", true},
        {"zVersicherungssumme", "65000", "", true},
        {"zFahrrad", "1500", "", true},
        {"zSelbstbehalt", "150", "", true},
        {"zGrundpreis", "9", "80", true},
        {"zVerbrauch", "2418", "", false},
        {"zFlaecheGesamt", "74", "3", false},
        {"zWohnen", "28", "4", false},
        {"zDeckenhoehe", "2", "58", false},
        {"zArbeitspreis", "28", "4", false},
        {"p2Pack4", "20", "", true},
        {"chatFamilieA1", "45", "00", true},
        {"chatFamilieA2", "20", "", true},
        {"chatKundenA1", "14250", "00", true},
        {"chatKundenA1", "750", "00", true},
        {"chatKundenA2", "18000", "00", true},
        {"chatBuchhaltungA2", "340", "00", true},
        {"chatBuchhaltungA2", "4080", "00", true},
    };
    for (const auto& [s, table] : present()) {
        const Texts texts = textsOf(table);
        for (const Figure& f : figures) {
            const std::string expected = figure(s, f.whole, f.decimals, f.euro);
            // The amount may stand anywhere in the text. For "15000" with "00" the Dutch table
            // needs "€ 15.000,00" and the Polish one "15 000,00 €".
            EXPECT_NE(texts.at(f.field).find(expected), std::string::npos)
                << s.code << "." << f.field << " lacks \"" << expected << "\": " << texts.at(f.field);
        }
        // The minus goes in front of the finished figure, so it comes before the sign in the
        // euro-first languages: "-€ 750,00", elsewhere "-750,00 €".
        const std::string discount = "-" + figure(s, "750", "00", true);
        EXPECT_NE(table.zRabatt.find(discount), std::string::npos) << s.code << ": " << table.zRabatt;
    }
}

TEST(DemoWorteRules, CodesStayLetterForLetter) {
    // Pairs in a list rather than a map, because a field may hold several codes: zBezugABLS has an
    // order number and a delivery number. "%@" is part of the code here, as the tables are checked
    // before any year is filled in. The codes stay in ASCII for all scripts, street address
    // included.
    const std::vector<std::pair<const char*, const char*>> codes{
        {"zSerieNF", "NF-320-7741962"},
        {"chatWohnungA2", "NF-320-7741962"},
        {"zSerieWB", "WB-7214-330187"},
        {"zPoliceUF", "UF-204 773"},
        {"zPoliceHR", "HR-552 019"},
        {"zKundennummer300", "300 118 42"},
        {"zKundennummer88", "88 4102"},
        {"zSteuernummer", "93 271/4408"},
        {"zHardware", "T40"},
        {"zMenge", "T40"},
        {"zKartons", "T40"},
        {"chatKundenA1", "T40"},
        {"zGeraetKuehl", "Nordfrost KG 320"},
        {"zGeraetWasch", "Weissbach W 7214"},
        {"zRechnungSW", "SW-%@-0815"},
        {"titelBuero", "KB-%@-20714"},
        {"zVertragRV", "RV-%@-0448"},
        {"titelAuftrag", "AB-%@-0293"},
        {"zBezugAB", "AB-%@-0293"},
        {"zBezugABLS", "AB-%@-0293"},
        {"chatKundenA2", "AB-%@-0293"},
        {"titelLieferschein", "LS-%@-4711"},
        {"zBezugABLS", "LS-%@-4711"},
        {"titelAngebot", "%@-0117"},
        {"titelAngebotNeu", "%@-0117"},
        {"zBezugAngebot", "%@-0117"},
        {"dateiRechnung", "%@-0641"},
        {"titelRechnung", "%@-0641"},
        {"chatKundenA2", "%@-0641"},
        {"dateiLieferschein", "4711"},
        {"zMietobjekt", "Hauptstrasse 12"},
        {"zObjektOG", "Hauptstrasse 12"},
        {"dateiMietvertrag", "Hauptstrasse 12"},
        {"p2Schriftlich", "kuendigung@nordtel.example"},
        {"chatBuchhaltungA1", "kuendigung@nordtel.example"},
        {"p2Para9", "9"},
    };
    // Where two codes carry a placeholder each, the first stays first.
    const std::vector<std::tuple<const char*, const char*, const char*>> ordered{
        {"zBezugABLS", "AB-%@-0293", "LS-%@-4711"},
        {"chatKundenA2", "%@-0641", "AB-%@-0293"},
    };
    for (const auto& [s, table] : present()) {
        const Texts texts = textsOf(table);
        for (const auto& [field, code] : codes) {
            // Reads the raw template, so even a changed hyphen or blank inside a code is a
            // failure.
            EXPECT_NE(texts.at(field).find(code), std::string::npos)
                << s.code << "." << field << " lacks \"" << code << "\": " << texts.at(field);
        }
        for (const auto& [field, first, second] : ordered) {
            const std::string& text = texts.at(field);
            // Both codes are known to be present from the list above, so this compares two real
            // positions. Swapping them would also swap which of the two placeholders comes first.
            EXPECT_LT(text.find(first), text.find(second)) << s.code << "." << field << ": " << text;
        }
    }
}

TEST(DemoWorteRules, PersonsFirmsAndPlacesOfTheDemoWorld) {
    // These hold in all the tables, so the names stay in Latin letters even inside Japanese or
    // Arabic text. Often only the distinctive part is listed, such as "Pointner", which leaves the
    // words around it free to be translated.
    const std::vector<std::pair<const char*, const char*>> names{
        {"zSpieler", "Tamino Falkner"},
        {"zTeilnehmer", "Tamino Falkner"},
        {"chatFamilieF2", "Tamino"},
        {"zSchuelerin", "Greta Falkner"},
        {"zSchuelerinKlasse", "Greta Falkner"},
        {"dateiZeugnis", "Greta"},
        {"zAnsprech", "M. Pruckner"},
        {"zUebernommen", "H. Fessler"},
        {"absElektro", "Pointner"},
        {"absHausverwaltung", "Kastner"},
        {"absArchitekt", "Moosbrugger"},
        {"absKontor", "Kontor"},
        {"absNordtel", "Nordtel"},
        {"dateiAngebot", "Musterbau"},
        {"zKundeEinkauf", "Musterbau"},
        {"zKundeMusterbau", "Musterbau"},
        {"zKundeWerk2", "Musterbau"},
        {"dateiAuftrag", "Musterbau"},
        {"chatKundenF1", "Musterbau"},
        {"absVerein", "SV "},
    };
    // The town, the lake and the opponents stay in Latin letters in the Latin-script tables.
    const std::vector<std::pair<const char*, const char*>> places{
        {"pdfAbsenderAdresse", "Talheim"}, {"pdfEmpfaenger", "Talheim"}, {"absVerein", "Talheim"},
        {"zOrtSport", "Talheim"},          {"p2Spiel1", "Talheim"},      {"p2Spiel1", "Bergheim"},
        {"p2Spiel2", "Aufkirchen"},        {"p2Spiel3", "Seedorf"},      {"absJugendtreff", "Talheim"},
        {"absSchule", "Talheim"},          {"absStadtwerke", "Talheim"}, {"absFinanzamt", "Talheim"},
        {"chatFamilieA1", "Talheim"},      {"titelLager", "Seedorf"},    {"zLagerOrt", "Seedorf"},
        {"absVersicherung", "Alpina"},
    };
    for (const auto& [s, table] : present()) {
        const Texts texts = textsOf(table);
        for (const auto& [field, name] : names) {
            EXPECT_NE(texts.at(field).find(name), std::string::npos)
                << s.code << "." << field << " lacks \"" << name << "\": " << texts.at(field);
        }
        // The other scripts write the places in their own letters, as "タールハイム" for Talheim, so the
        // list below would not apply to them.
        if (!s.latin) continue;
        for (const auto& [field, place] : places) {
            EXPECT_NE(texts.at(field).find(place), std::string::npos)
                << s.code << "." << field << " lacks \"" << place << "\": " << texts.at(field);
        }
    }
}

TEST(DemoWorteRules, ConventionsOfTheLanguage) {
    for (const auto& [s, table] : present()) {
        const std::string& c = s.code;
        // Unlike the usual helper that returns a bool, this one records the failure itself, with
        // language and text, so its calls stand alone as checks.
        const auto has = [&](const std::string& text, const std::string& part) {
            EXPECT_NE(text.find(part), std::string::npos) << c << " lacks \"" << part << "\": " << text;
        };
        // The age group appears in three texts, which must agree on the language's one form, for
        // instance "sub-11" in Spanish.
        has(table.zTeam, s.age);
        has(table.titelTurnier, s.age);
        has(table.p2TurnierTitel, s.age);
        has(table.p2Pack5, s.eight);
        has(table.zObjektOG, s.floor);
        has(table.titelSchularbeit, s.second);
        // The firms share one legal form per language. The insurer is checked apart, since many
        // rows give it another one, such as "S.p.A." beside "S.r.l.".
        for (const std::string* firm : {&table.absElektro, &table.absStadtwerke, &table.absKontor, &table.absNordtel,
                                        &table.zKundeEinkauf, &table.zKundeMusterbau, &table.zKundeWerk2}) {
            has(*firm, s.firm);
        }
        has(table.absVersicherung, s.insurer);

        // Start times of the tournament day, built with the language's own mark between hours and
        // minutes.
        const std::vector<std::pair<const std::string*, std::string>> schedule{
            {&table.p2Spiel1, time(s, "09", "30")},
            {&table.p2Spiel2, time(s, "10", "45")},
            {&table.p2Spiel3, time(s, "12", "00")},
            {&table.p2Platzierung, time(s, "14", "30")},
        };
        for (const auto& [line, start] : schedule) {
            // The time is followed by exactly two blanks: the prefix asks for two, and the next
            // check rules out a third. This keeps the entries of the schedule aligned.
            EXPECT_TRUE(line->starts_with(start + "  ")) << c << ": " << *line;
            EXPECT_NE((*line)[start.size() + 2], ' ') << c << ": " << *line;
        }
        for (const std::string* match : {&table.p2Spiel1, &table.p2Spiel2, &table.p2Spiel3}) {
            // Exactly one separator between the two teams, so a dash with blanks may not be used
            // elsewhere in these lines.
            EXPECT_EQ(countOf(*match, s.teams), 1u) << c << ": " << *match;
        }
        // The placement line carries a second time besides its start at 14:30, and it must have
        // the same form.
        has(table.p2Platzierung, time(s, "16", "00"));

        has(table.zArbeitspreis, "kWh");
        // Japanese, Korean and Thai join these clauses in another way and are left out.
        if (s.semicolons) {
            // The semicolon in the language's script: Latin, full-width or Arabic.
            for (const std::string* joined : {&table.p2Pack4, &table.zVerlaengertJaehrlich, &table.zVerlaengert1J3M}) {
                // Three characters are accepted, because ";", "；" and "؛" are different code
                // points and a search for one does not find the others.
                const bool semicolon = joined->find(';') != std::string::npos ||
                                       joined->find("；") != std::string::npos ||
                                       joined->find("؛") != std::string::npos;
                EXPECT_TRUE(semicolon) << c << ": " << *joined;
            }
        }
    }
}

TEST(DemoWorteRules, ParticularsOfTheLanguages) {
    // Collects pointers to the eight chat questions, so they are valid only while that table
    // exists; the loops below use them at once.
    const auto questions = [](const DemoWorte& table) {
        return std::vector<const std::string*>{&table.chatFamilieF1,     &table.chatFamilieF2,    &table.chatWohnungF1,
                                               &table.chatWohnungF2,     &table.chatKundenF1,     &table.chatKundenF2,
                                               &table.chatBuchhaltungF1, &table.chatBuchhaltungF2};
    };
    for (const auto& [s, table] : present()) {
        const std::string& c = s.code;
        if (c == "es") {
            // The firm's name ends in a dot and the extension begins with one. The file name keeps
            // a single dot, "S.L.pdf", not "S.L..pdf".
            EXPECT_TRUE(endsWith(table.dateiAngebot, "S.L.pdf")) << table.dateiAngebot;
            table.forEachField([](std::string_view name, const std::string& text) {
                // Each closing question mark needs an opening one. Texts without questions pass
                // with zero on both sides.
                EXPECT_EQ(countOf(text, "¿"), countOf(text, "?")) << name << ": " << text;
            });
            for (const std::string* q : questions(table)) EXPECT_TRUE(q->starts_with("¿")) << *q;
        }
        if (c == "it") {
            EXPECT_TRUE(endsWith(table.dateiAngebot, "S.r.l.pdf")) << table.dateiAngebot;
        }
        if (c == "fr") {
            // French sets a blank before the question mark. It is an ordinary one, as the no-break
            // kinds are forbidden in the tables.
            for (const std::string* q : questions(table)) EXPECT_TRUE(endsWith(*q, " ?")) << *q;
            table.forEachField([](std::string_view name, const std::string& text) {
                // Applies the same spacing to every question mark, colon and semicolon in the
                // table. A time written "8:00" would fail here too, which fits the French "8h00".
                for (std::size_t at = text.find_first_of("?:;"); at != std::string::npos;
                     at = text.find_first_of("?:;", at + 1)) {
                    EXPECT_TRUE(at > 0 && text[at - 1] == ' ') << name << ": " << text;
                }
            });
        }
        if (c == "nb") {
            // Asks for the Norwegian "and" as a word of its own, with a blank on each side.
            EXPECT_NE(table.projKunden.find(" og "), std::string::npos) << table.projKunden;
        }
    }
}

}  // namespace
}  // namespace kelvane
