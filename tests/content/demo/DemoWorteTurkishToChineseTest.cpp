// The Turkish, Indonesian, Malay, Vietnamese and Chinese tables: how codes reach them, what is
// particular to each, and that their libraries and PDFs come out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "KelvaneCore/extraction/OCRService.h"
#include "content/demo/DemoContent.h"
#include "content/demo/DemoPdf.h"
#include "content/demo/DemoText.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/content/demo/DemoTestSupport.h"
#include "tests/support/LeakCheck.h"

namespace kelvane {
namespace {

using demotest::local;
using demotest::ScopedZone;

// Any code other than the first four gets the Chinese table, so callers must pass one of the five
// codes. A mistyped code would be compared with Chinese, not reported as unknown.
const DemoWorte& staticTable(std::string_view code) {
    if (code == "tr") return DemoWorte::tr();
    if (code == "id") return DemoWorte::id();
    if (code == "ms") return DemoWorte::ms();
    if (code == "vi") return DemoWorte::vi();
    return DemoWorte::zh();
}

// Every field of `table` equals the static table of `code`.
void expectTableOf(const std::optional<DemoWorte>& table, std::string_view code, std::string_view asked) {
    // Guards the dereference below. The fatal assertion leaves just this helper, so the calling
    // test goes on with its next code; `asked` is the spelling under test and tells in the message
    // which one failed.
    ASSERT_TRUE(table) << asked;
    // forEachField walks one table at a time, so the texts of the first are gathered here and
    // matched by position during the walk over the second.
    std::vector<std::string> texts;
    table->forEachField([&](std::string_view, const std::string& text) { texts.push_back(text); });
    std::size_t i = 0;
    staticTable(code).forEachField([&](std::string_view name, const std::string& text) {
        ASSERT_LT(i, texts.size());
        // The increment inside the macro is sound because EXPECT_EQ evaluates each argument once.
        EXPECT_EQ(texts[i++], text) << asked << " " << name;
    });
    EXPECT_EQ(i, 259u);
}

// Removes the four ASCII blanks byte by byte. In UTF-8 these bytes never occur inside a longer
// character, so Turkish, Vietnamese and Chinese letters stay whole; wider blanks such as the
// ideographic space are kept.
std::string withoutBlanks(std::string_view text) {
    std::string kept;
    for (char c : text) {
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') kept += c;
    }
    return kept;
}

TEST(DemoWorteTurkishToChinese, CodesReachTheirTables) {
    // Regions and scripts do not matter: zh-Hant, zh-TW and zh_HK get the same table as zh-Hans.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"tr", "tr"},      {"TR", "tr"},      {"tr-TR", "tr"}, {"tr_CY", "tr"}, {"id", "id"},    {"id-ID", "id"},
        {"ms", "ms"},      {"ms_MY", "ms"},   {"ms-SG", "ms"}, {"vi", "vi"},    {"VI-vn", "vi"}, {"zh", "zh"},
        {"zh-Hans", "zh"}, {"zh-Hant", "zh"}, {"zh-TW", "zh"}, {"zh_HK", "zh"}, {"ZH-CN", "zh"}, {"zh-Hans-CN", "zh"},
    };
    for (const auto& [code, table] : cases) expectTableOf(DemoWorte::worte(code), table, code);
    // Old codes of Indonesian ("in") and Hebrew ("iw") name no table of their own.
    for (const char* code : {"in", "iw", "t", "z", "vn", "my"}) EXPECT_FALSE(DemoWorte::worte(code)) << code;
}

TEST(DemoWorteTurkishToChinese, UpperCaseIndonesianUnderATurkishProcessLocale) {
    const demotest::ScopedLocale icuLocale("tr_TR");
    const char* saved = std::setlocale(LC_ALL, nullptr);
    // The name must be copied before the next setlocale call, which may overwrite it; the last
    // line of the test needs it to restore the process for later tests.
    const std::string savedLocale = saved ? saved : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    expectTableOf(DemoWorte::worte("ID"), "id", "ID");
    expectTableOf(DemoWorte::worte("ID-id"), "id", "ID-id");
    expectTableOf(DemoWorte::worte("TR"), "tr", "TR");
    std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(DemoWorteTurkishToChinese, TurkishPercentSignsAndOrdinals) {
    const DemoWorte& tr = DemoWorte::tr();
    // Only "%@" is a placeholder: the Turkish percent before its figure stays.
    EXPECT_EQ(DemoContent::filled(tr.zUst3000, {"2026"}), "KDV %20: 3.000,00 €");
    // The value "2026" has no place to go here and is dropped, so the output equals the template.
    EXPECT_EQ(DemoContent::filled(tr.zUst82, {"2026"}), "KDV %20: 82,50 €");
    EXPECT_TRUE(tr.zLieferwoche.ends_with("%@. hafta")) << tr.zLieferwoche;
    EXPECT_EQ(DemoContent::filled(tr.zLieferwoche, {"41"}), "Teslimat: 41. hafta");
    EXPECT_TRUE(tr.zSkonto.starts_with("%@ ")) << tr.zSkonto;
    // Shows both kinds of percent sign in one text: "%@" takes the date at the front, while "%2"
    // is left alone.
    EXPECT_EQ(DemoContent::filled(tr.zSkonto, {"5.07.2026"}), "5.07.2026 tarihine kadar ödemede %2 indirim");
    EXPECT_TRUE(tr.zTeam.ends_with("%@ doğumlular")) << tr.zTeam;
    EXPECT_NE(tr.zHauptmiete812.find("(%@ itibarıyla)"), std::string::npos) << tr.zHauptmiete812;
    EXPECT_TRUE(tr.dateiAngebot.ends_with("Musterbau Ltd.pdf")) << tr.dateiAngebot;
    EXPECT_NE(tr.chatFamilieA2.find(';'), std::string::npos) << tr.chatFamilieA2;
    for (const std::string* dated : {&tr.notizKaution, &tr.chatFamilieA1, &tr.chatWohnungA1, &tr.chatKundenA1,
                                     &tr.chatKundenA2, &tr.chatBuchhaltungA1}) {
        // The search stops at "tarihin" so that several case endings match, such as "tarihinde"
        // and "tarihine". The ending hangs on this noun and not on the date, so it is right for
        // whatever date is filled in.
        EXPECT_NE(dated->find("%@ tarihin"), std::string::npos) << *dated;
    }
}

TEST(DemoWorteTurkishToChinese, IndonesianFirmsTimesAndSharedWords) {
    const DemoWorte& id = DemoWorte::id();
    // The tag and the smart folder carry the same word, as do the quote tag and the quotes folder
    // below. The library test that follows relies on these words.
    EXPECT_EQ(id.tagGarantie, "Garansi");
    EXPECT_EQ(id.smartGarantien, "Garansi");
    EXPECT_EQ(id.tagAngebot, "Penawaran");
    EXPECT_EQ(id.ordAngebote, "Penawaran");
    // Times are written with a dot, 09.30 and not 09:30, and two blanks separate the time from the
    // rest of the line.
    EXPECT_TRUE(id.p2Spiel1.starts_with("09.30  ")) << id.p2Spiel1;
    EXPECT_NE(id.p2Platzierung.find("pukul 16.00"), std::string::npos) << id.p2Platzierung;
    EXPECT_NE(id.p2Pack5.find("pukul 8.00"), std::string::npos) << id.p2Pack5;
    EXPECT_TRUE(id.zLieferwoche.ends_with("minggu ke-%@")) << id.zLieferwoche;
    EXPECT_NE(id.zMieteFaellig.find("tanggal 1"), std::string::npos) << id.zMieteFaellig;
    // "PT" stands before the firm's name, in the quote's file name too.
    const std::vector<std::pair<const std::string*, const char*>> firms{
        {&id.dateiAngebot, "PT Musterbau"},
        {&id.zKundeEinkauf, "PT Musterbau"},
        {&id.zKundeMusterbau, "PT Musterbau"},
        {&id.zKundeWerk2, "PT Musterbau"},
        {&id.absElektro, "PT "},
        {&id.absVersicherung, "PT "},
        {&id.absStadtwerke, "PT "},
        {&id.absKontor, "PT "},
        {&id.absNordtel, "PT "},
    };
    // A plain search, because file names and customer lines may have words before the firm. The
    // second check keeps out the spelling with a full stop.
    for (const auto& [text, part] : firms) {
        EXPECT_NE(text->find(part), std::string::npos) << *text;
        EXPECT_EQ(text->find("PT."), std::string::npos) << *text;
    }
    // The sender names are the firm alone, so here "PT " has to be the very beginning, blank
    // included.
    for (const std::string* firm :
         {&id.absElektro, &id.absVersicherung, &id.absStadtwerke, &id.absKontor, &id.absNordtel}) {
        EXPECT_TRUE(firm->starts_with("PT ")) << *firm;
    }
}

TEST(DemoWorteTurkishToChinese, IndonesianHomeStoreKeepsTagAndSmartFolderOfOneName) {
    // Set before the library is built, so that local() and the dates derived from it use the same
    // zone.
    const ScopedZone zone("Asia/Jakarta");
    const DemoLibrary library = DemoContent::library("id", {DemoAudience::home}, local(2026, 3, 10, 10));
    const auto tag =
        std::find_if(library.tags.begin(), library.tags.end(), [](const DemoTag& t) { return t.name == "Garansi"; });
    // Not fatal, because the iterator is not dereferenced later. The store and the smart folder
    // found below are dereferenced, so their checks are.
    EXPECT_NE(tag, library.tags.end());
    const auto home = std::find_if(library.projects.begin(), library.projects.end(),
                                   [](const DemoProject& p) { return p.name == "Rumah"; });
    ASSERT_NE(home, library.projects.end());
    const auto smart = std::find_if(home->smartFolders.begin(), home->smartFolders.end(),
                                    [](const DemoSmartFolder& s) { return s.name == "Garansi"; });
    ASSERT_NE(smart, home->smartFolders.end());
    // A smart folder finds its documents by "#" and the tag's name. If the two words drifted apart
    // in translation, the folder would no longer name an existing tag.
    EXPECT_EQ(smart->query, "#Garansi");
    std::size_t tagged = 0;
    for (const DemoDocument& document : home->documents) {
        // Counts occurrences, not documents, so a tag entered twice on one document would also
        // break the total of two.
        tagged += std::count(document.tags.begin(), document.tags.end(), "Garansi");
    }
    EXPECT_EQ(tagged, 2u);  // the fridge and the washing machine

    // The quote's tag and the customers' folder share one word as well.
    const DemoLibrary business = DemoContent::library("id", {DemoAudience::business}, local(2026, 3, 10, 10));
    const auto customers = std::find_if(business.projects.begin(), business.projects.end(),
                                        [](const DemoProject& p) { return p.name == "Pelanggan & pesanan"; });
    ASSERT_NE(customers, business.projects.end());
    // The folder bears the bare word and the smart folder queries it with "#". Both must exist
    // side by side in one store despite the shared name.
    EXPECT_TRUE(std::any_of(customers->folders.begin(), customers->folders.end(),
                            [](const DemoFolder& f) { return f.name == "Penawaran"; }));
    EXPECT_TRUE(std::any_of(customers->smartFolders.begin(), customers->smartFolders.end(),
                            [](const DemoSmartFolder& s) { return s.query == "#Penawaran"; }));
}

TEST(DemoWorteTurkishToChinese, MalayAndVietnameseParticulars) {
    const DemoWorte& ms = DemoWorte::ms();
    EXPECT_TRUE(ms.dateiAngebot.ends_with("Musterbau Sdn Bhd.pdf")) << ms.dateiAngebot;
    EXPECT_NE(ms.zMieteFaellig.find("1 hb"), std::string::npos) << ms.zMieteFaellig;
    EXPECT_NE(ms.p2Treffpunkt.find("satu jam"), std::string::npos) << ms.p2Treffpunkt;
    EXPECT_NE(ms.zTeam.find("B11"), std::string::npos) << ms.zTeam;

    const DemoWorte& vi = DemoWorte::vi();
    // The blank at the end is part of the text; comparing for equality notices when it gets lost.
    EXPECT_EQ(vi.pdfOrt, "Talheim, ngày ");
    EXPECT_NE(vi.zObjektOG.find("tầng 3"), std::string::npos) << vi.zObjektOG;
    EXPECT_NE(vi.titelSchularbeit.find("số 2"), std::string::npos) << vi.titelSchularbeit;
    EXPECT_NE(vi.zPruefungstag.find("tiết 2"), std::string::npos) << vi.zPruefungstag;
    EXPECT_NE(vi.zMieteFaellig.find("ngày 1"), std::string::npos) << vi.zMieteFaellig;
    // The quote's file name is checked along with the senders, hence a search anywhere in the text
    // and not a test of its beginning.
    for (const std::string* firm :
         {&vi.absElektro, &vi.absVersicherung, &vi.absStadtwerke, &vi.absKontor, &vi.absNordtel, &vi.dateiAngebot}) {
        EXPECT_NE(firm->find("Công ty "), std::string::npos) << *firm;
    }
}

TEST(DemoWorteTurkishToChinese, ChinesePunctuationPlaceholdersAndNumbers) {
    const DemoWorte& zh = DemoWorte::zh();
    EXPECT_EQ(zh.projBuchhaltung, "%@ 年账务");
    // Two placeholders take two values in order: {"2025", "2026"} gives "2025/2026 学年成绩单". With a
    // single value the second "%@" would stay visible.
    EXPECT_EQ(zh.titelZeugnis, "%@/%@ 学年成绩单");
    EXPECT_TRUE(zh.titelStrom.starts_with("%@ ")) << zh.titelStrom;
    EXPECT_TRUE(zh.titelSteuer.starts_with("%@ ")) << zh.titelSteuer;
    EXPECT_TRUE(zh.zSkonto.starts_with("%@ ")) << zh.zSkonto;
    EXPECT_TRUE(zh.zTeam.ends_with("%@ 年出生")) << zh.zTeam;
    EXPECT_TRUE(zh.zLieferwoche.ends_with("第 %@ 周")) << zh.zLieferwoche;
    // The date has to come before the verb. A missing "%@" fails as well, because find then
    // returns npos, the largest possible value.
    EXPECT_TRUE(zh.notizKaution.find("%@") < zh.notizKaution.find("转账")) << zh.notizKaution;
    EXPECT_TRUE(zh.p2Para9.starts_with("第 9 条")) << zh.p2Para9;
    EXPECT_NE(zh.zObjektOG.find("三楼"), std::string::npos) << zh.zObjektOG;
    EXPECT_NE(zh.zOrtSport.find("2 号场地"), std::string::npos) << zh.zOrtSport;
    EXPECT_NE(zh.zMieteFaellig.find("每月 1 日"), std::string::npos) << zh.zMieteFaellig;
    EXPECT_NE(zh.p2Pack3.find("七天"), std::string::npos) << zh.p2Pack3;
    EXPECT_EQ(zh.zArbeitspreis, "电价：每 kWh 28,4 分");
    EXPECT_EQ(zh.pdfAbsenderAdresse.find("示例路1号"), 0u) << zh.pdfAbsenderAdresse;
    // Looks for small letters on purpose: an abbreviation in capitals, such as the "SV" of the
    // club, would not prove that the name itself stayed in Latin script.
    for (const std::string* latin : {&zh.zSpieler, &zh.zAnsprech, &zh.zUebernommen, &zh.absElektro, &zh.absKontor,
                                     &zh.absNordtel, &zh.zKundeMusterbau}) {
        EXPECT_NE(latin->find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << *latin;
    }
    EXPECT_TRUE(zh.absVerein.starts_with("SV 塔尔海姆")) << zh.absVerein;
    // The reverse of the check above: match lines may not contain a single ASCII letter, so team
    // names have to be written in Chinese throughout.
    for (const std::string* match : {&zh.p2Spiel1, &zh.p2Spiel2, &zh.p2Spiel3}) {
        EXPECT_EQ(match->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos)
            << *match;
    }
    // A citation stands after a blank and before the full-width full stop; no ASCII sentence
    // punctuation anywhere.
    for (const std::string* answer :
         {&zh.chatFamilieA1, &zh.chatFamilieA2, &zh.chatWohnungA1, &zh.chatWohnungA2, &zh.chatKundenA1,
          &zh.chatKundenA2, &zh.chatBuchhaltungA1, &zh.chatBuchhaltungA2}) {
        // Visits each "[" of the answer. A citation is three bytes long, as in "[1]", so at + 3 is
        // the first byte behind it. The full stop "。" takes several bytes in UTF-8, hence the
        // length taken from the string. Since each citation needs its own full stop, "[1][2]"
        // would fail.
        for (auto at = answer->find('['); at != std::string::npos; at = answer->find('[', at + 1)) {
            EXPECT_EQ(answer->compare(at - 1, 1, " "), 0) << *answer;
            EXPECT_EQ(answer->compare(at + 3, std::string("。").size(), "。"), 0) << *answer;
        }
        // Covers what the loop cannot: an answer without any citation would pass the loop
        // untouched, but fails here.
        EXPECT_TRUE(answer->ends_with("]。")) << *answer;
    }
    // The comma is the decimal mark only; the other ASCII sentence signs do not occur.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    zh.forEachField([&](std::string_view name, const std::string& text) {
        // A comma needs a digit on both sides, so "28,4" passes and "a, b" does not. The bounds
        // are tested before the neighbours are read, which makes a comma at either end fail
        // cleanly. The full-width comma contains no ASCII byte and is not found.
        for (auto at = text.find(','); at != std::string::npos; at = text.find(',', at + 1)) {
            EXPECT_TRUE(at > 0 && isDigit(text[at - 1]) && at + 1 < text.size() && isDigit(text[at + 1]))
                << name << ": " << text;
        }
        EXPECT_EQ(text.find_first_of(";?!"), std::string::npos) << name << ": " << text;
        // Only a colon followed by a blank is refused, so a time such as 10:30 remains possible.
        EXPECT_EQ(text.find(": "), std::string::npos) << name << ": " << text;
    });
}

TEST(DemoWorteTurkishToChinese, ChineseBookkeepingStoreBeginsWithTheYear) {
    const ScopedZone zone("Asia/Shanghai");
    const DemoLibrary library = DemoContent::library("zh", {DemoAudience::business}, local(2026, 3, 10, 10));
    // The name is the template "%@ 年账务" filled with the year of the given date, so March 2026
    // yields "2026 年账务".
    EXPECT_TRUE(std::any_of(library.projects.begin(), library.projects.end(),
                            [](const DemoProject& p) { return p.name == "2026 年账务"; }));
}

// Short dates come in the medium style of the table's locale, never year-month-day with dashes.
TEST(DemoWorteTurkishToChinese, NoShortDateIsWrittenYearFirstWithDashes) {
    const ScopedZone zone("Europe/Vienna");
    // Matches anywhere in a text, for example in "bis 2026-03-10". A school year such as 2025/2026
    // has no dashes and passes.
    const std::regex yearFirst("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    for (const std::string code : {"tr", "id", "ms", "vi", "zh"}) {
        // The last day of January and the last half hour of a year, in local time: dates counted
        // forward from here cross the end of a month or a year.
        for (const Date now : {local(2025, 1, 31, 10), local(2026, 12, 31, 23, 30)}) {
            std::vector<std::string> texts;
            // The loop binds to a data member of the temporary library, which keeps the whole
            // library alive until the loop ends. A function returning a reference in its place
            // could leave the loop with a dangling one.
            for (const DemoProject& store : DemoContent::library(code, audiences, now).projects) {
                // Iterates over pointers so that both lists run through the same code without
                // being copied.
                for (const auto* documents : {&store.documents, &store.newVersions}) {
                    for (const DemoDocument& document : *documents) {
                        texts.push_back(document.title);
                        texts.insert(texts.end(), document.lines.begin(), document.lines.end());
                        if (document.note) texts.push_back(*document.note);
                    }
                }
                if (store.chat) {
                    for (const DemoTurn& turn : store.chat->turns) texts.push_back(turn.text);
                }
            }
            // Without a minimum, an empty or nearly empty library would pass the checks below
            // unnoticed.
            ASSERT_GT(texts.size(), 100u) << code;
            for (const std::string& text : texts) {
                EXPECT_FALSE(std::regex_search(text, yearFirst)) << code << ": " << text;
                // A leftover "%@" means that a template was given fewer values than it has
                // placeholders, or was not filled at all.
                EXPECT_EQ(text.find("%@"), std::string::npos) << code << ": " << text;
            }
        }
    }
}

// Every document and new version of the library of `code`, for every audience.
std::vector<DemoDocument> everyDocument(std::string_view code, Date now) {
    // Gathers copies, so the result outlives the library built in the loop. Within a store the
    // documents come first, then their new versions.
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    std::vector<DemoDocument> documents;
    for (const DemoProject& store : DemoContent::library(code, audiences, now).projects) {
        documents.insert(documents.end(), store.documents.begin(), store.documents.end());
        documents.insert(documents.end(), store.newVersions.begin(), store.newVersions.end());
    }
    return documents;
}

// cairo 1.16 loses 768 bytes each time it finishes a PDF that embeds an OpenType-CFF face (the
// Noto CJK faces of the Chinese letters); those drawings are kept out of the leak check. The other
// languages draw through the same code with the check on.
DemoContent::DemoPdf drawnPdf(const DemoDocument& document, std::string_view code) {
    if (code == "zh") {
        // Must be a named object: it lasts until the block ends, and the PDF is drawn before that.
        // An unnamed temporary would be gone before the drawing began.
        kelvane::testing::LeakCheckOff cairoCffLoss;
        return DemoContent::drawPdf(document, code);
    }
    return DemoContent::drawPdf(document, code);
}

TEST(DemoWorteTurkishToChinese, EveryDocumentDrawsWithKnownGlyphsAndReadsBack) {
    const ScopedZone zone("Europe/Vienna");
    // Typed as std::string and not left as a character pointer, because the trace below joins it
    // to a literal with "+".
    for (const std::string code : {"tr", "id", "ms", "vi", "zh"}) {
        const std::vector<DemoDocument> documents = everyDocument(code, local(2026, 3, 10, 10));
        ASSERT_GT(documents.size(), 20u);
        for (const DemoDocument& document : documents) {
            // Names language and file in each failure of this round, since the messages below do
            // not mention them all.
            SCOPED_TRACE(code + ": " + document.filename);
            const DemoContent::DemoPdf drawn = drawnPdf(document, code);
            // A letter that no font can supply would still give a valid PDF, so this count is what
            // reveals it.
            EXPECT_EQ(drawn.unknownGlyphs, 0);
            auto opened = platform::PdfDocument::open(drawn.bytes);
            ASSERT_TRUE(opened);
            const auto pages = OCRService::pageTexts(*opened, {"eng"}, true);
            // The page count follows from whether the document has a second page. The check is
            // fatal because pages[0] is read below.
            ASSERT_EQ(pages.size(), document.secondPage ? 2u : 1u);
            // Each page must report the PDF itself as the source of its text, so the "eng" passed
            // above does not get in the way of the other languages.
            for (const OCRService::PageText& page : pages) EXPECT_EQ(page.source, OCRService::TextSource::pdf);
            // Blanks are removed on both sides because a title may be wrapped or spaced
            // differently on the page: "a b" read back with a line break in the middle is "ab"
            // either way.
            EXPECT_NE(withoutBlanks(pages[0].text).find(withoutBlanks(document.title)), std::string::npos)
                << document.title << " in " << pages[0].text;
        }
    }
}

}  // namespace
}  // namespace kelvane
