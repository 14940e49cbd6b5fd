// The Japanese, Korean, Thai, Hindi and Arabic tables: how codes reach them, what their scripts
// ask of the texts, and the libraries and PDFs written from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include "KelvaneCore/extraction/OCRService.h"
#include "content/demo/DemoBuilders.h"
#include "content/demo/DemoContent.h"
#include "content/demo/DemoPdf.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/content/demo/DemoTestSupport.h"
#include "tests/support/LeakCheck.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;

// Flattens one table into pairs of field name and text, in the order forEachField visits them. The
// Japanese and Hindi tests walk their table and the English one by the same index, so the pairs
// must keep that order: sorting or filtering them here would set a text beside the wrong English
// one.
std::vector<std::pair<std::string, std::string>> fieldsOf(const DemoWorte& table) {
    std::vector<std::pair<std::string, std::string>> fields;
    table.forEachField([&](std::string_view name, const std::string& text) { fields.emplace_back(name, text); });
    return fields;
}

// Drops the field names but keeps the order, so two tables compare equal only when their texts
// agree place by place.
std::vector<std::string> textsOf(const DemoWorte& table) {
    std::vector<std::string> texts;
    for (auto& [name, text] : fieldsOf(table)) texts.push_back(text);
    return texts;
}

// Splits UTF-8 into Unicode code points, because std::string counts bytes: 週 is three bytes there
// but one entry here. moveIndex32 steps over both halves of a surrogate pair, so a character
// outside the basic plane is one entry as well. An empty text gives an empty list.
std::vector<UChar32> codePoints(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    std::vector<UChar32> points;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) points.push_back(u.char32At(i));
    return points;
}

// The way back from codePoints. A text that was filtered or reversed by code point stays valid
// UTF-8 this way; reversing the bytes themselves would tear letters of several bytes apart.
std::string utf8(const std::vector<UChar32>& points) {
    icu::UnicodeString u;
    for (UChar32 c : points) u.append(c);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// A plain byte search, with no case folding and no normalizing. It works for these scripts because
// a complete UTF-8 character cannot match from the middle of another one.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Ties a language code to the function that hands out its table. With a function pointer in the
// row, the table is asked for only when a test calls it.
struct Table {
    const char* code;
    const DemoWorte& (*table)();
    const char* bookkeeping;  // the bookkeeping store's name in 2026
};

// Built on the first call and shared by reference afterwards. A row added here joins the loops
// over tables() in this file, and its last column is projBuchhaltung with the year filled in: "経理
// %@" becomes "経理 2026".
const std::vector<Table>& tables() {
    static const std::vector<Table> all{{"ja", &DemoWorte::ja, "経理 2026"},
                                        {"ko", &DemoWorte::ko, "회계 2026"},
                                        {"th", &DemoWorte::th, "บัญชี 2026"},
                                        {"hi", &DemoWorte::hi, "लेखा 2026"},
                                        {"ar", &DemoWorte::ar, "المحاسبة 2026"}};
    return all;
}

TEST(DemoWorteJaKoThHiAr, CodesReachTheirTables) {
    // The spellings vary three things at once: upper and lower case, hyphen or underscore, and
    // with or without a region. "ja", "JA", "ja-JP" and "ja_JP" must all end at the same table.
    const std::vector<std::pair<const char*, const DemoWorte& (*)()>> cases{
        {"ja", &DemoWorte::ja},    {"JA", &DemoWorte::ja},    {"ja-JP", &DemoWorte::ja}, {"ja_JP", &DemoWorte::ja},
        {"ko", &DemoWorte::ko},    {"ko-KR", &DemoWorte::ko}, {"KO_kr", &DemoWorte::ko}, {"th", &DemoWorte::th},
        {"th-TH", &DemoWorte::th}, {"hi", &DemoWorte::hi},    {"hi-IN", &DemoWorte::hi}, {"HI", &DemoWorte::hi},
        {"ar", &DemoWorte::ar},    {"ar-EG", &DemoWorte::ar}, {"ar_AE", &DemoWorte::ar}, {"AR-sa", &DemoWorte::ar},
    };
    for (const auto& [code, table] : cases) {
        const auto chosen = DemoWorte::worte(code);
        // The result may be empty, so this has to be an ASSERT: the next line dereferences it.
        ASSERT_TRUE(chosen) << code;
        // Compares all the texts rather than one sample field, so a selection that mixes up two
        // tables shows at once, with the code that caused it.
        EXPECT_EQ(textsOf(*chosen), textsOf(table())) << code;
    }
    // Old and neighbouring codes that only look alike choose nothing.
    for (const char* code : {"in", "iw", "he", "jv", "kk", "tl", "am"}) EXPECT_FALSE(DemoWorte::worte(code)) << code;
    // Collects one project name per table. If two codes led to the same table, the set would hold
    // fewer entries than there are rows, and the size check after the loop would fail.
    std::set<std::string> distinct;
    for (const Table& t : tables()) {
        // The locale has to start with the language's own code: "ja_JP" cut to two letters is
        // "ja".
        EXPECT_EQ(t.table().gebiet.substr(0, 2), t.code);
        distinct.insert(t.table().projFamilie);
    }
    EXPECT_EQ(distinct.size(), tables().size());
}

// Tags and folder names are separate fields, yet four of these languages use one word for both.
// The test pins that equality, so changing the tag alone or the folder alone fails here.
TEST(DemoWorteJaKoThHiAr, TextsSharedWhereTheLanguageUsesOneWord) {
    for (const Table& t : tables()) {
        const DemoWorte& w = t.table();
        SCOPED_TRACE(t.code);
        // Wrapped in a string_view because code is a const char*; a bare == against a literal
        // would compare addresses, not letters.
        if (std::string_view(t.code) == "ar") {
            // Arabic puts the plural and the article on the folder names.
            EXPECT_NE(w.tagGarantie, w.smartGarantien);
            EXPECT_NE(w.tagAngebot, w.ordAngebote);
            // The two words differ only by the article at the front of the folder name, which is
            // why equality cannot be asked of Arabic.
            EXPECT_EQ(w.tagEnergie, "طاقة");
            EXPECT_EQ(w.ordEnergie, "الطاقة");
        } else {
            EXPECT_EQ(w.tagGarantie, w.smartGarantien);
            EXPECT_EQ(w.tagAngebot, w.ordAngebote);
        }
    }
    // Different fields of one table may share a word too: Japanese has one text for the start of a
    // tenancy and of a contract, and Korean one for the two due-date labels checked next.
    EXPECT_EQ(DemoWorte::ja().zMietbeginn, DemoWorte::ja().zVertragsbeginn);
    EXPECT_EQ(DemoWorte::ko().zZahlbarBis, DemoWorte::ko().zFaelligAm);
}

// The Han, hiragana or katakana letter right beside a placeholder, if there is one.
bool placeholderTouchesKana(const std::string& text) {
    // Neighbours have to be looked up as code points: the byte beside "%@" would be only a
    // fragment of a kanji or kana.
    const std::vector<UChar32> points = codePoints(text);
    // Punctuation is not counted as Japanese here. The full-width colon belongs to the script
    // "Common", so "チーム：%@" passes, while "第%@週" without blanks would be reported.
    const auto japanese = [](UChar32 c) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
    };
    // Written as i + 1 < size() so that an empty text ends the loop at once; size() - 1 would wrap
    // round to a huge number.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i] != '%' || points[i + 1] != '@') continue;
        if (i > 0 && japanese(points[i - 1])) return true;
        // The character after the placeholder is two places on, since "%@" itself takes up two. A
        // placeholder at the very end has no such neighbour and passes.
        if (i + 2 < points.size() && japanese(points[i + 2])) return true;
    }
    return false;
}

// First pins single texts whose form is easy to lose in an edit, such as blanks around a
// placeholder, the wave dash in ranges and the full-width colon, then runs general rules over all
// the fields.
TEST(DemoWorteJaKoThHiAr, JapaneseTypography) {
    const DemoWorte& ja = DemoWorte::ja();
    EXPECT_EQ(ja.projBuchhaltung, "経理 %@");
    EXPECT_TRUE(ja.titelStrom.starts_with("%@ ")) << ja.titelStrom;
    EXPECT_TRUE(ja.titelSteuer.starts_with("%@ ")) << ja.titelSteuer;
    EXPECT_TRUE(ja.titelZeugnis.starts_with("%@/%@ ")) << ja.titelZeugnis;
    EXPECT_TRUE(ja.zTeam.starts_with("チーム：%@ ")) << ja.zTeam;
    EXPECT_TRUE(ja.zSkonto.starts_with("%@ ")) << ja.zSkonto;
    EXPECT_EQ(ja.zLagerZeit, "キャンプ：%@ 〜 %@");
    EXPECT_TRUE(has(ja.zKartons, "1〜6")) << ja.zKartons;
    EXPECT_TRUE(has(ja.zLieferwoche, "第 %@ 週")) << ja.zLieferwoche;
    EXPECT_TRUE(ja.p2Para9.starts_with("第9条")) << ja.p2Para9;
    EXPECT_TRUE(has(ja.zHardware, "端末 T40 × 24")) << ja.zHardware;
    EXPECT_TRUE(has(ja.p2Treffpunkt, "1時間前")) << ja.p2Treffpunkt;
    EXPECT_TRUE(has(ja.zMieteFaellig, "毎月1日")) << ja.zMieteFaellig;
    // A school grade must be exactly one character after the colon.
    for (const std::string* grade : {&ja.zDeutsch, &ja.zMathe, &ja.zEnglisch, &ja.zBiologie, &ja.zBetragen}) {
        const auto colon = grade->find("：");
        ASSERT_NE(colon, std::string::npos) << *grade;
        // find gives a byte position and "：" is three bytes long, so its whole size is added
        // before cutting. The rest is counted in code points, because a single kanji would
        // otherwise count as three.
        EXPECT_EQ(codePoints(grade->substr(colon + std::string("：").size())).size(), 1u) << *grade;
    }
    // Both lists come from the same forEachField, so index i names the same field in each.
    const auto english = fieldsOf(DemoWorte::en());
    const auto japanese = fieldsOf(ja);
    for (std::size_t i = 0; i < japanese.size(); ++i) {
        const auto& [name, text] = japanese[i];
        // absQuellmar keeps its English text in all the tables, and kurzFormat has to be empty in
        // them, so neither can meet the rules below.
        if (name == "absQuellmar" || name == "kurzFormat") continue;
        EXPECT_FALSE(placeholderTouchesKana(text)) << name << ": " << text;
        // Only the sender of the quote keeps the English text.
        EXPECT_NE(text, english[i].second) << name;
        // Full-width punctuation only: no ASCII comma, colon between words, or question mark.
        EXPECT_FALSE(has(text, ", ") || has(text, "?") || has(text, "(")) << name << ": " << text;
    }
}

// A Korean particle is written on to the word before it. The texts therefore need "%@까지" with no
// blank, also after a currency sign as in "1.500 €까지".
TEST(DemoWorteJaKoThHiAr, KoreanParticlesAndCounters) {
    const DemoWorte& ko = DemoWorte::ko();
    EXPECT_EQ(ko.projBuchhaltung, "회계 %@");
    EXPECT_TRUE(ko.titelStrom.starts_with("%@")) << ko.titelStrom;
    EXPECT_TRUE(ko.titelSteuer.starts_with("%@")) << ko.titelSteuer;
    EXPECT_TRUE(ko.titelZeugnis.starts_with("%@/%@ ")) << ko.titelZeugnis;
    EXPECT_TRUE(ko.zTeam.starts_with("팀: %@")) << ko.zTeam;
    EXPECT_TRUE(ko.zSkonto.starts_with("%@까지")) << ko.zSkonto;
    EXPECT_TRUE(has(ko.zLaufzeitBis, "%@까지")) << ko.zLaufzeitBis;
    EXPECT_TRUE(has(ko.zFahrrad, "1.500 €까지")) << ko.zFahrrad;
    EXPECT_EQ(ko.zLagerZeit, "캠프: %@ ~ %@");
    EXPECT_TRUE(has(ko.zKartons, "1~6")) << ko.zKartons;
    EXPECT_TRUE(has(ko.zLieferwoche, "%@주차")) << ko.zLieferwoche;
    EXPECT_TRUE(has(ko.zPruefungstag, "2교시")) << ko.zPruefungstag;
    EXPECT_TRUE(ko.p2Para9.starts_with("제9조")) << ko.p2Para9;
    EXPECT_TRUE(has(ko.p2Treffpunkt, "한 시간")) << ko.p2Treffpunkt;
    EXPECT_TRUE(has(ko.zNetto15000, "합계 (세전): ")) << ko.zNetto15000;
    EXPECT_EQ(ko.zDeutsch, "독일어: 우");
    EXPECT_EQ(ko.zEnglisch, "영어: 수");
    EXPECT_EQ(ko.zMathe, "수학: 양");
    // The same rule for the whole table: a blank between a placeholder or the euro sign and its
    // particle fails, whichever field it stands in.
    for (const auto& [name, text] : fieldsOf(ko)) {
        EXPECT_FALSE(has(text, "%@ 까지") || has(text, "%@ 에") || has(text, "€ 까지")) << name << ": " << text;
    }
}

TEST(DemoWorteJaKoThHiAr, ThaiEndsNoSentenceWithAFullStop) {
    const DemoWorte& th = DemoWorte::th();
    // Matches a comma that has something other than an ASCII digit on one side. "45,00" passes, as
    // both neighbours are digits; "a, b" fails. The regex works on bytes, and the bytes of a Thai
    // letter are never ASCII digits, so a comma beside Thai text is found too.
    const std::regex listComma(R"([^0-9],|,[^0-9])");
    for (const auto& [name, text] : fieldsOf(th)) {
        if (name == "kurzFormat") continue;
        // File names pass as well, since they end with "pdf" and not with the dot.
        EXPECT_FALSE(text.ends_with(".")) << name << ": " << text;
        // The comma stands only as the decimal mark.
        EXPECT_FALSE(std::regex_search(text, listComma)) << name << ": " << text;
        // A chat answer's sentence ends with its citation, and the next follows after a blank.
        EXPECT_FALSE(has(text, "]. ") || has(text, "].")) << name << ": " << text;
    }
    // The age group and the year of birth are set apart by a blank alone, in keeping with the
    // comma rule above.
    EXPECT_EQ(th.zTeam, "ทีม: U11 เกิดปี %@");
    EXPECT_TRUE(th.p2Para9.starts_with("ข้อ 9")) << th.p2Para9;
    EXPECT_TRUE(has(th.zLieferwoche, "สัปดาห์ที่ %@")) << th.zLieferwoche;
    EXPECT_TRUE(has(th.zMieteFaellig, "วันที่ 1")) << th.zMieteFaellig;
    EXPECT_TRUE(has(th.zHardware, "T40 × 24")) << th.zHardware;
    // Figures that English writes as words stay words.
    EXPECT_TRUE(has(th.p2Treffpunkt, "หนึ่งชั่วโมง")) << th.p2Treffpunkt;
    EXPECT_TRUE(has(th.p2Pack3, "เจ็ดวัน")) << th.p2Pack3;
    EXPECT_TRUE(has(th.chatBuchhaltungA1, "สามเดือน")) << th.chatBuchhaltungA1;
    // After a citation the next sentence starts behind one blank, with no full stop between them.
    EXPECT_TRUE(has(th.chatFamilieA1, "[1] ค่าสมัคร")) << th.chatFamilieA1;
}

TEST(DemoWorteJaKoThHiAr, HindiDandaAndPostpositions) {
    const DemoWorte& hi = DemoWorte::hi();
    const auto english = fieldsOf(DemoWorte::en());
    const auto hindi = fieldsOf(hi);
    for (std::size_t i = 0; i < hindi.size(); ++i) {
        const auto& [name, text] = hindi[i];
        // The English text decides which fields are sentences: where it closes with a full stop,
        // the Hindi one must close with the danda "।". File names are left out, because a dot in
        // them is no punctuation.
        if (english[i].second.ends_with(".") && !name.starts_with("datei")) {
            EXPECT_TRUE(text.ends_with("।")) << name << ": " << text;
        }
        // Questions keep the ordinary question mark in Hindi, so only the full stop changes its
        // form.
        if (english[i].second.ends_with("?")) {
            EXPECT_TRUE(text.ends_with("?")) << name << ": " << text;
        }
        // The danda also closes a sentence inside an answer, after its citation.
        EXPECT_FALSE(has(text, "]. ")) << name << ": " << text;
    }
    EXPECT_TRUE(has(hi.chatFamilieA1, "[1]। ")) << hi.chatFamilieA1;
    // Postpositions such as "तक" (until) follow their noun, so the date placeholder comes first:
    // "%@ तक". A translation that keeps the English order, with the preposition ahead of the date,
    // fails in this group.
    EXPECT_TRUE(hi.zSkonto.starts_with("%@ तक")) << hi.zSkonto;
    EXPECT_EQ(hi.zSkonto, "%@ तक भुगतान पर 2% छूट");
    EXPECT_EQ(hi.zGueltigBis, "मान्य: %@ तक");
    EXPECT_TRUE(hi.zGarantieBis.ends_with("%@ तक")) << hi.zGarantieBis;
    EXPECT_TRUE(hi.zLaufzeitBis.ends_with("%@ तक")) << hi.zLaufzeitBis;
    EXPECT_EQ(hi.zLagerZeit, "शिविर: %@ से %@ तक");
    EXPECT_TRUE(has(hi.zHauptmiete812, "(%@ से)")) << hi.zHauptmiete812;
    EXPECT_TRUE(has(hi.notizKaution, "%@ को")) << hi.notizKaution;
    EXPECT_TRUE(has(hi.p2Platzierung, "16:00 बजे")) << hi.p2Platzierung;
    EXPECT_TRUE(has(hi.zMieteFaellig, "1 तारीख़")) << hi.zMieteFaellig;
    EXPECT_TRUE(has(hi.zPruefungstag, "दूसरा")) << hi.zPruefungstag;
}

TEST(DemoWorteJaKoThHiAr, ArabicPunctuationAndCountsInWords) {
    const DemoWorte& ar = DemoWorte::ar();
    const std::regex asciiDigit("[0-9]");
    // The insured persons are counted in words. The regex sees only 0 to 9, so the loop below adds
    // u_isdigit, which also knows the decimal digits of other scripts, such as the Arabic-Indic
    // ones.
    EXPECT_FALSE(std::regex_search(ar.zVersichert, asciiDigit)) << ar.zVersichert;
    for (UChar32 c : codePoints(ar.zVersichert)) EXPECT_FALSE(u_isdigit(c)) << ar.zVersichert;
    EXPECT_TRUE(ar.zVersichert.ends_with("بالغان، طفلان")) << ar.zVersichert;
    // Amounts keep ASCII digits, the dot for thousands and the decimal comma, even inside
    // right-to-left text.
    EXPECT_EQ(ar.zUst3000, "ضريبة القيمة المضافة 20%: 3.000,00 €");
    EXPECT_TRUE(ar.zGarantie5.ends_with("سنتان")) << ar.zGarantie5;
    for (const std::string* inWords : {&ar.zGarantie2, &ar.zKuendigungsfrist1M, &ar.zVerlaengert1J3M}) {
        EXPECT_FALSE(has(*inWords, "1") || has(*inWords, "2 ")) << *inWords;
    }
    EXPECT_FALSE(std::regex_search(ar.zVerlaengertJaehrlich, asciiDigit)) << ar.zVerlaengertJaehrlich;
    EXPECT_TRUE(has(ar.chatFamilieA2, "بـ 20 €")) << ar.chatFamilieA2;
    EXPECT_EQ(ar.absVersicherung, "شركة ألبينا للتأمين");
    EXPECT_FALSE(has(ar.zArbeitspreis, "kWh") || has(ar.zArbeitspreis, "ct")) << ar.zArbeitspreis;
    EXPECT_TRUE(has(ar.p2TurnierTitel, "المجموعة B")) << ar.p2TurnierTitel;

    // The ASCII comma is allowed only between two digits, as the decimal mark in "3.000,00".
    // Between words Arabic has its own comma, "،".
    const std::regex asciiComma(R"([^0-9],|,[^0-9])");
    std::size_t arabicCommas = 0;
    for (const auto& [name, text] : fieldsOf(ar)) {
        // Logical order and nothing else: the bidirectional algorithm lays the line out.
        for (UChar32 c : codePoints(text)) {
            // These three are the invisible direction marks (left-to-right, right-to-left and
            // Arabic letter mark). They cannot be seen in an editor, so this check is what notices
            // one pasted in with a text.
            EXPECT_TRUE(c != 0x200E && c != 0x200F && c != 0x061C) << name << ": " << text;
            if (c == 0x060C) ++arabicCommas;
        }
        EXPECT_FALSE(std::regex_search(text, asciiComma)) << name << ": " << text;
        EXPECT_FALSE(has(text, "?") || has(text, ";")) << name << ": " << text;
    }
    // Proves that the Arabic comma is really in use. Without it, a table with no commas at all
    // would pass the check above.
    EXPECT_GT(arabicCommas, 0u);
    for (const std::string* question :
         {&ar.chatFamilieF1, &ar.chatFamilieF2, &ar.chatWohnungF1, &ar.chatWohnungF2, &ar.chatKundenF1,
          &ar.chatKundenF2, &ar.chatBuchhaltungF1, &ar.chatBuchhaltungF2, &ar.chatFamilieTitel}) {
        // The Arabic question mark "؟" is a character of its own, and the loop above has already
        // ruled out the ASCII one. The chat title stands in the list because it is worded as a
        // question too.
        EXPECT_TRUE(question->ends_with("؟")) << *question;
    }
}

// Every text the library shows: names, lines, notes and chat turns.
std::vector<std::string> shownTexts(const DemoLibrary& library) {
    std::vector<std::string> texts;
    for (const DemoProject& p : library.projects) {
        texts.push_back(p.name);
        // Walks both lists through pointers, so the current documents and their later versions go
        // through the same steps without being copied.
        for (const auto* documents : {&p.documents, &p.newVersions}) {
            for (const DemoDocument& d : *documents) {
                texts.push_back(d.filename);
                texts.push_back(d.title);
                texts.insert(texts.end(), d.lines.begin(), d.lines.end());
                if (d.secondPage) texts.insert(texts.end(), d.secondPage->begin(), d.secondPage->end());
                if (d.note) texts.push_back(*d.note);
            }
        }
        if (p.chat) {
            for (const DemoTurn& turn : p.chat->turns) texts.push_back(turn.text);
        }
    }
    return texts;
}

// Looks through the current documents only, not newVersions, and returns the first match. The
// reference points into the library, which must outlive it. An unknown name throws, so a renamed
// file fails the test with its name in the message.
const DemoDocument& documentNamed(const DemoLibrary& library, std::string_view filename) {
    for (const DemoProject& p : library.projects) {
        for (const DemoDocument& d : p.documents) {
            if (d.filename == filename) return d;
        }
    }
    throw std::runtime_error("no document " + std::string(filename));
}

TEST(DemoWorteJaKoThHiAr, LibrariesWriteDatesInTheLocale) {
    // Stands before the first local() call, so that the dates and the library built from them use
    // the same time zone wherever the test runs.
    const ScopedZone zone("Europe/Vienna");
    // Finds a raw date like 2026-03-10. A number such as 2026-0641 does not match, since the
    // pattern needs a second hyphen right after two digits.
    const std::regex isoDate(R"(\b\d{4}-\d{2}-\d{2}\b)");
    for (const Table& t : tables()) {
        // A leap day, an ordinary day and half an hour before the year ends: moments at which
        // adding days crosses a month or a year in different ways.
        for (const Date now : {local(2024, 2, 29, 12), local(2026, 3, 10, 10), local(2026, 12, 31, 23, 30)}) {
            for (const std::string& text : shownTexts(aus(t.table(), now))) {
                EXPECT_FALSE(std::regex_search(text, isoDate)) << t.code << ": " << text;
            }
        }
        EXPECT_EQ(aus(t.table(), local(2026, 3, 10, 10)).projects.at(3).name, t.bookkeeping) << t.code;
    }
    // The class test lies 18 days ahead; Thai dates keep the Gregorian year.
    const Date test = local(2026, 6, 17, 10);
    // Kept in a variable because thaiDay refers into it. The one-line checks below can use a
    // temporary, since the comparison ends before the temporary does.
    const DemoLibrary thai = aus(DemoWorte::th(), test);
    const std::string& thaiDay = documentNamed(thai, "แจ้งกำหนดสอบ.pdf").lines.at(3);
    EXPECT_TRUE(has(thaiDay, "2026")) << thaiDay;
    // The Buddhist calendar runs 543 years ahead, so 2026 would be written 2569 if the Thai
    // locale's usual calendar were used.
    EXPECT_FALSE(has(thaiDay, "2569")) << thaiDay;
    EXPECT_EQ(thaiDay, "วันที่: 5 ก.ค. 2026 คาบที่ 2");
    EXPECT_EQ(documentNamed(aus(DemoWorte::ja(), test), "定期テストのお知らせ.pdf").lines.at(3),
              "日時：2026/07/05 2時限目");
    EXPECT_EQ(documentNamed(aus(DemoWorte::ko(), test), "시험 안내.pdf").lines.at(3), "일시: 2026. 7. 5., 2교시");
    EXPECT_EQ(documentNamed(aus(DemoWorte::hi(), test), "कक्षा परीक्षा सूचना.pdf").lines.at(3),
              "तिथि: 5 जुल॰ 2026, दूसरा पीरियड");
    const DemoLibrary arabic = aus(DemoWorte::ar(), test);
    const std::string& arabicDay = documentNamed(arabic, "إشعار الاختبار الصفي.pdf").lines.at(3);
    // Only the two ends of the Arabic line are pinned, the day with its leading zero and the year;
    // what stands between them is left open.
    EXPECT_TRUE(arabicDay.starts_with("الموعد: 05")) << arabicDay;
    EXPECT_TRUE(arabicDay.ends_with("2026، الحصة الثانية")) << arabicDay;
}

// The text without its blanks, so that words the text layer splits or joins still compare.
std::string withoutBlanks(const std::string& text) {
    std::vector<UChar32> kept;
    for (UChar32 c : codePoints(text)) {
        // Goes by the Unicode White_Space property, so line breaks and wide blanks are dropped as
        // well as the ordinary space.
        if (!u_isUWhiteSpace(c)) kept.push_back(c);
    }
    return utf8(kept);
}

// Compares a line and the title as sorted letters, so their order does not count but their number
// does: one letter more or fewer fails. The title must come without blanks, because only the lines
// are stripped here.
bool hasLineWithLettersOf(const std::string& text, const std::string& title) {
    std::vector<UChar32> wanted = codePoints(title);
    std::sort(wanted.begin(), wanted.end());
    std::size_t begin = 0;
    while (begin <= text.size()) {
        // find gives npos on the last line, and min turns that into the end of the text. For
        // "ab\ncd" the ends are 2 and 5; begin then becomes 6, past the size, and the loop stops.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        std::vector<UChar32> letters = codePoints(withoutBlanks(text.substr(begin, end - begin)));
        std::sort(letters.begin(), letters.end());
        if (letters == wanted) return true;
        begin = end + 1;
    }
    return false;
}

// cairo 1.16 loses a few hundred bytes each time it finishes a PDF that embeds an OpenType-CFF
// face (the Noto CJK faces of the Japanese and Korean letters); those drawings are kept out of
// the leak check. Thai, Hindi and Arabic draw through the same code with the check on.
DemoPdf drawnPdf(const DemoDocument& document, std::string_view code) {
    if (code == "ja" || code == "ko") {
        // Needs its name: as a local object it lasts until drawPdf has returned, while an unnamed
        // one would be gone before the drawing begins.
        kelvane::testing::LeakCheckOff cairoCffLoss;
        return drawPdf(document, code);
    }
    return drawPdf(document, code);
}

TEST(DemoWorteJaKoThHiAr, EveryDocumentDrawsWithKnownGlyphsAndATextLayer) {
    const ScopedZone zone("Europe/Vienna");
    // All audiences are chosen together, so the library holds the projects of each of them and one
    // run covers their documents.
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    for (const Table& t : tables()) {
        std::size_t documents = 0;
        for (const DemoProject& store : library(t.code, audiences, local(2026, 3, 10, 10)).projects) {
            for (const auto* list : {&store.documents, &store.newVersions}) {
                for (const DemoDocument& document : *list) {
                    SCOPED_TRACE(std::string(t.code) + ": " + document.filename);
                    ++documents;
                    const DemoPdf drawn = drawnPdf(document, t.code);
                    EXPECT_EQ(drawn.unknownGlyphs, 0);
                    auto opened = platform::PdfDocument::open(drawn.bytes);
                    // Must stop the test, since the opened document is dereferenced next.
                    ASSERT_TRUE(opened);
                    const auto pages = OCRService::pageTexts(*opened, {"eng"}, true);
                    // Two pages when the document has a second page, otherwise one. An ASSERT
                    // again, because pages.front() below needs at least one page.
                    ASSERT_EQ(pages.size(), document.secondPage ? 2u : 1u);
                    for (const OCRService::PageText& page : pages) {
                        // The text has to come from the PDF's own layer. Text recognized from the
                        // image would also be text, but would prove nothing about the layer.
                        EXPECT_EQ(page.source, OCRService::TextSource::pdf);
                    }
                    // Right-to-left text may come back from the text layer in either direction.
                    const std::string layer = withoutBlanks(pages.front().text);
                    const std::string title = withoutBlanks(document.title);
                    // Reversed by code point after the blanks are gone, to match a right-to-left
                    // line that comes back in visual order.
                    std::vector<UChar32> reversed = codePoints(title);
                    std::reverse(reversed.begin(), reversed.end());
                    bool found = has(layer, title);
                    // The looser comparisons are tried for Arabic alone; in the other four
                    // languages the title must be in the layer letter for letter.
                    if (!found && std::string_view(t.code) == "ar") {
                        // Poppler gives back a right-to-left line in visual order where figures
                        // stand in it, and the lam-alef ligature's two letters swapped: the
                        // title's letters are then all on one line of the layer.
                        found = has(layer, utf8(reversed)) || hasLineWithLettersOf(pages.front().text, title);
                    }
                    EXPECT_TRUE(found) << document.title << "\n" << pages.front().text;
                }
            }
        }
        // Guards against an empty run: with no documents the loops above would check nothing and
        // still pass.
        EXPECT_GT(documents, 20u) << t.code;
    }
}

}  // namespace
}  // namespace kelvane::DemoContent
