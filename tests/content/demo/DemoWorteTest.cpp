/*
 * Checks the demo word table DemoWorte together with two DemoContent helpers, filled and
 * lowercasedCode. The first tests pin the shape of the table and its English texts; the next
 * follow a language code on its way to a table, where case is ignored, a prefix decides and worte
 * returns an optional copy. The last test walks the list of codes and compares each chosen copy,
 * field by field, with the static table of that language. The tests share no state of their own,
 * but the Turkish one changes the process locale and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>
#include <vector>

#include "content/demo/DemoText.h"
#include "content/demo/DemoWorte.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane {
namespace {

TEST(DemoWorte, FieldListIsCompleteAndEnglishHasEveryText) {
    const auto& names = DemoWorte::fieldNames();
    EXPECT_EQ(names.size(), 259u);
    // The set drops repeats, so its size stays at 259 only if no name occurs twice.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 259u);
    // Pins the seven leading names in order. The walk below proves only that forEachField agrees
    // with the list, which would still hold if both were reordered alike.
    const std::vector<std::string_view> frame(names.begin(), names.begin() + 7);
    EXPECT_EQ(frame, (std::vector<std::string_view>{"gebiet", "kurzFormat", "pdfAbsenderAdresse", "pdfEmpfaenger",
                                                    "pdfOrt", "pdfGruss", "pdfBedingungen"}));
    std::size_t index = 0;
    DemoWorte::en().forEachField([&](std::string_view name, const std::string& text) {
        // A fatal assertion in a lambda leaves the lambda alone, not the test. The walk goes on,
        // each surplus field fails here again, and index stays put, so names[index] is not read
        // past the end.
        ASSERT_LT(index, names.size());
        EXPECT_EQ(name, names[index]);
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_EQ(text.find_first_of("\n\t"), std::string::npos) << name;
        ++index;
    });
    EXPECT_EQ(index, 259u);
    // The object must consist of 259 strings and nothing else. A string member added without an
    // entry in the walk would leave the counts above intact and fail here.
    EXPECT_EQ(sizeof(DemoWorte), 259 * sizeof(std::string));
}

TEST(DemoWorte, EnglishKeepsTheChosenNamesAlike) {
    const DemoWorte& en = DemoWorte::en();
    EXPECT_EQ(en.gebiet, "en_US");
    EXPECT_EQ(en.kurzFormat, "yyyy-MM-dd");
    // The raw "%@" belongs to the expected value: en() holds unfilled templates, and filling them
    // is a separate step.
    EXPECT_EQ(en.projBuchhaltung, "Bookkeeping %@");
    EXPECT_EQ(en.absQuellmar, "Falkner Technik");
    EXPECT_EQ(en.zSpieler, "Player: Tamino Falkner");
    EXPECT_EQ(en.zTeilnehmer, "Participant: Tamino Falkner");
    EXPECT_NE(en.chatFamilieF2.find("Tamino"), std::string::npos);
    EXPECT_NE(en.zSchuelerinKlasse.find("Greta Falkner"), std::string::npos);
    EXPECT_EQ(en.dateiZeugnis, "Report card Greta %@.pdf");
    EXPECT_NE(en.p2Schriftlich.find("kuendigung@nordtel.example."), std::string::npos);
    EXPECT_NE(en.chatBuchhaltungA1.find("kuendigung@nordtel.example in writing"), std::string::npos);
    EXPECT_EQ(en.zIbanAT48, "IBAN: AT48 2011 1000 0012 3456");
    EXPECT_EQ(en.zIbanAT61, "IBAN: AT61 1904 3002 3457 3201");
}

TEST(DemoWorte, FillingPlaceholders) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
        std::string expected;
    };
    // Values go in one after the other, each at the first "%@" found from the start of the text.
    // With {"%@", "b"}, "%@ x %@" first gets "%@" back in front, which "b" then replaces, giving
    // "b x %@". Spare placeholders stay, spare values are dropped, and a "%" without "@" is plain
    // text, so "%%@ %d" becomes "%v %d".
    const std::vector<Case> cases = {
        {"Camp: %@ to %@", {"a"}, "Camp: a to %@"},
        {"Camp: %@ to %@", {"a", "b", "c"}, "Camp: a to b"},
        {"VAT 20%: €3,000.00", {}, "VAT 20%: €3,000.00"},
        {"VAT 20%: €3,000.00", {"x"}, "VAT 20%: €3,000.00"},
        {"%@ x %@", {"%@", "b"}, "b x %@"},
        {"2% discount if paid by %@", {"2026-07-05"}, "2% discount if paid by 2026-07-05"},
        {"%%@ %d", {"v"}, "%v %d"},
    };
    for (const Case& c : cases) EXPECT_EQ(DemoContent::filled(c.text, c.values), c.expected) << c.text;
}

TEST(DemoWorte, SelectionByLowerCasedPrefix) {
    // Whatever follows the first two letters is ignored, so a region such as en-GB still gets the
    // en_US table.
    for (const char* code : {"en", "EN", "En", "ENGLISH", "eng", "en-GB", "en_GB", "En-us"}) {
        const auto table = DemoWorte::worte(code);
        ASSERT_TRUE(table) << code;
        EXPECT_EQ(table->gebiet, "en_US") << code;
        EXPECT_EQ(table->projFamilie, "Family") << code;
    }
    // The code is not trimmed, so a leading blank or dash already prevents a match. An empty code
    // gives none, not a default table.
    for (const char* code : {"de", "de-AT", "", " en", "-en", "ru", "he", "uk", "in", "iw", "x"}) {
        EXPECT_FALSE(DemoWorte::worte(code)) << '"' << code << '"';
    }
}

TEST(DemoWorte, LowerCasingIgnoresTheTurkishLocale) {
    const demotest::ScopedLocale icuLocale("tr_TR");
    const char* saved = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the storage that the returned
    // pointer refers to.
    const std::string savedLocale = saved ? saved : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(DemoContent::lowercasedCode("ID"), "id");
    EXPECT_EQ(DemoContent::lowercasedCode("ENGLISH"), "english");
    EXPECT_TRUE(DemoWorte::worte("EN"));
    std::setlocale(LC_ALL, savedLocale.c_str());
}

TEST(DemoWorte, AlleSprachenHasTheTwentyOneCodes) {
    const auto& codes = DemoWorte::alleSprachen();
    EXPECT_EQ(std::set<std::string_view>(codes.begin(), codes.end()).size(), 21u);
    EXPECT_EQ(codes.front(), "en");
    EXPECT_EQ(codes.back(), "ar");
    // German is missing from the list, matching worte("de"), which gives none.
    for (std::string_view code : codes) EXPECT_NE(code, "de");
}

TEST(DemoWorte, WorteHandsOutCopies) {
    auto copy = DemoWorte::worte("en");
    ASSERT_TRUE(copy);
    // Writes to the copy inside the optional. If worte shared the static table, the change would
    // show in both reads below.
    copy->projFamilie = "changed";
    EXPECT_EQ(DemoWorte::en().projFamilie, "Family");
    EXPECT_EQ(DemoWorte::worte("en")->projFamilie, "Family");
}

// The static table of a language, or none while its table is not written: each table joins the
// check below as soon as its accessor is declared.
#define KELVANE_WRITTEN_TABLE(code)              \
    template <typename T>                        \
    const T* written_##code() {                  \
        if constexpr (requires { T::code(); }) { \
            return &T::code();                   \
        } else {                                 \
            return nullptr;                      \
        }                                        \
    }
// The accessor is looked up through the parameter T so that a missing one makes the requires
// expression false. Naming DemoWorte directly outside a template would stop the compilation
// instead.
KELVANE_WRITTEN_TABLE(en)
KELVANE_WRITTEN_TABLE(es)
KELVANE_WRITTEN_TABLE(fr)
KELVANE_WRITTEN_TABLE(it)
KELVANE_WRITTEN_TABLE(pt)
KELVANE_WRITTEN_TABLE(pl)
KELVANE_WRITTEN_TABLE(nl)
KELVANE_WRITTEN_TABLE(sv)
KELVANE_WRITTEN_TABLE(da)
KELVANE_WRITTEN_TABLE(nb)
KELVANE_WRITTEN_TABLE(fi)
KELVANE_WRITTEN_TABLE(tr)
KELVANE_WRITTEN_TABLE(id)
KELVANE_WRITTEN_TABLE(ms)
KELVANE_WRITTEN_TABLE(vi)
KELVANE_WRITTEN_TABLE(zh)
KELVANE_WRITTEN_TABLE(ja)
KELVANE_WRITTEN_TABLE(ko)
KELVANE_WRITTEN_TABLE(th)
KELVANE_WRITTEN_TABLE(hi)
KELVANE_WRITTEN_TABLE(ar)
#undef KELVANE_WRITTEN_TABLE

TEST(DemoWorte, EveryCodeOfTheListGivesItsStaticTable) {
    // In selection order, as the list must hand them out.
    const std::vector<std::pair<std::string_view, const DemoWorte*>> tables{
        {"en", written_en<DemoWorte>()}, {"es", written_es<DemoWorte>()}, {"fr", written_fr<DemoWorte>()},
        {"it", written_it<DemoWorte>()}, {"pt", written_pt<DemoWorte>()}, {"pl", written_pl<DemoWorte>()},
        {"nl", written_nl<DemoWorte>()}, {"sv", written_sv<DemoWorte>()}, {"da", written_da<DemoWorte>()},
        {"nb", written_nb<DemoWorte>()}, {"fi", written_fi<DemoWorte>()}, {"tr", written_tr<DemoWorte>()},
        {"id", written_id<DemoWorte>()}, {"ms", written_ms<DemoWorte>()}, {"vi", written_vi<DemoWorte>()},
        {"zh", written_zh<DemoWorte>()}, {"ja", written_ja<DemoWorte>()}, {"ko", written_ko<DemoWorte>()},
        {"th", written_th<DemoWorte>()}, {"hi", written_hi<DemoWorte>()}, {"ar", written_ar<DemoWorte>()},
    };
    const auto& codes = DemoWorte::alleSprachen();
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(codes.size(), tables.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto& [code, table] = tables[i];
        EXPECT_EQ(codes[i], code);
        const auto chosen = DemoWorte::worte(code);
        // A null entry means that the accessor is not declared. The code then still stands in the
        // list, but worte has to give none for it.
        if (table == nullptr) {
            EXPECT_FALSE(chosen) << code << " has no table yet";
            continue;
        }
        ASSERT_TRUE(chosen) << code;
        std::vector<std::pair<std::string_view, std::string>> expected;
        table->forEachField([&](std::string_view name, const std::string& text) { expected.emplace_back(name, text); });
        std::size_t field = 0;
        chosen->forEachField([&](std::string_view name, const std::string& text) {
            ASSERT_LT(field, expected.size());
            EXPECT_EQ(name, expected[field].first);
            EXPECT_EQ(text, expected[field].second) << code << "." << name;
            ++field;
        });
        // Catches a walk that ended early; the comparisons above see only the fields that were
        // visited.
        EXPECT_EQ(field, DemoWorte::fieldCount) << code;
    }
}

}  // namespace
}  // namespace kelvane
