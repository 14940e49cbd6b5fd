/*
 * Runs the field set proposal against a scripted chat handler and checks both ends: the prompt
 * built from the sample texts and the field set read out of the reply. The fixture installs the
 * handler, each test sets antwort before calling vorschlag, and gefragt and calls then show what
 * was asked and how often. Failures come in three types, namely the proposal's own Fehler,
 * ModelReplyError for a refusal and CoreServiceError when no handler is set.
 */
#include "KelvaneCore/documents/Feldsatzvorschlag.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/support/ReplyTable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>

namespace kelvane {
namespace {

class FeldsatzvorschlagTest : public ::testing::Test {
protected:
    int calls = 0;
    std::string gefragt;
    std::string antwort;
    void SetUp() override {
        CoreServices::reset();
        // The handler is held in static state and captures this, so TearDown has to drop it before
        // the fixture goes away.
        CoreServices::chatHandler = [this](const auto&, const std::string& user, const auto&, const auto&,
                                           const auto&) {
            ++calls;
            gefragt = user;
            return antwort;
        };
    }
    void TearDown() override { CoreServices::reset(); }
    Feldsatz vorschlag(const std::vector<std::string>& texte, const std::string& zweck = "Receipts") {
        return Feldsatzvorschlag::vorschlagen(zweck, texte, AppLanguage::en, LocalizedDefaultsTable::en());
    }
    // Turns the expected exception into its case. Other exception types pass through and fail the
    // test. The value returned at the end only satisfies the signature: ADD_FAILURE has already
    // failed the test, even where unlesbar was expected.
    Feldsatzvorschlag::Fehler::Case fehler(const std::vector<std::string>& texte) {
        try {
            vorschlag(texte);
        } catch (const Feldsatzvorschlag::Fehler& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no error";
        return Feldsatzvorschlag::Fehler::Case::unlesbar;
    }
};

// Over 40 characters even when trimmed, so it counts as a usable sample. The blanks and the
// newline around it show that the excerpt is trimmed.
std::string lang(int i) {
    return "  document number " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
}

TEST_F(FeldsatzvorschlagTest, ExcerptsOfTheLongTexts) {
    // The JSON sits between prose and a code fence and must still be found. The second column has
    // no key, so it gets invoiceDate from its title and collides with the first. " date" with its
    // leading blank is not a known type and falls back to text. The number 1 counts as required,
    // but the string "true" does not.
    antwort = R"(Here: ```json {"name":"Belege","purpose":" Costs ","fields":[
        {"key":"invoiceDate","title":"Date\n","type":"Number","hint":"  when \n","required":1},
        {"title":"Invoice date","type":"currency"},
        {"key":"","title":"Skipped"},
        {"key":"amount","type":" date","required":"true"},
        {"key":"flag","type":"boolean","required":0}]} ``` done)";
    std::vector<std::string> texte;
    // Texts 4, 8 and 12 have exactly 40 characters and are dropped. Nine remain and are numbered
    // without gaps, so document 11 appears as [9].
    for (int i = 1; i <= 12; ++i) texte.push_back(i % 4 == 0 ? std::string(40, 'k') : lang(i));
    const Feldsatz s = vorschlag(texte);
    EXPECT_NE(gefragt.find("excerpts from 9 sample documents"), std::string::npos);
    EXPECT_NE(gefragt.find("[9]\ndocument number 11"), std::string::npos);
    EXPECT_EQ(gefragt.find("[10]"), std::string::npos);
    EXPECT_NE(gefragt.find("[1]\ndocument number 1 "), std::string::npos);

    EXPECT_EQ(s.name, "Belege");
    EXPECT_EQ(s.zweck, "Costs");
    EXPECT_FALSE(s.eingebaut);
    EXPECT_EQ(s.id.size(), 36u);
    ASSERT_EQ(s.felder.size(), 3u);  // the derived duplicate and the empty key are skipped
    // The type is matched without regard to case and the hint is trimmed, but the title keeps its
    // newline.
    EXPECT_EQ(s.felder[0], (Feldsatzfeld{"invoiceDate", "Date\n", Feldsatzfeld::Art::zahl, "when", true}));
    EXPECT_EQ(s.felder[1], (Feldsatzfeld{"amount", "", Feldsatzfeld::Art::text, "", false}));
    EXPECT_EQ(s.felder[2].art, Feldsatzfeld::Art::janein);
}

// A column's title and hint are what the judge lets through; a stand-in is none, and the
// column keeps its key.
TEST_F(FeldsatzvorschlagTest, TitlesAndHintsAreJudged) {
    // Title and hint are judged separately: "Date" stays although its hint "Unknown" goes. "Sorry
    // Ltd" shows that an apologetic word alone does not condemn a title.
    const struct {
        const char* title;
        const char* hint;
        std::string shownTitle;
        std::string shownHint;
        std::string key = "column";
    } cases[] = {
        {"Invoice date", "The date printed at the top", "Invoice date", "The date printed at the top"},
        {"N/A", "Not specified in the document", "", ""},
        {"Date", "Unknown", "Date", ""},
        {"Sorry Ltd", "TBD", "Sorry Ltd", ""},
        {"<title>", "{hint}", "", ""},
        {"Untitled", "", "", ""},
        {"Unknown document", "", "", ""},
        {"Sin título", "", "", ""},
        {"Total", "", "Total", ""},
        // A generic word is a column's key as well as its title.
        {"Date", "", "Date", "", "date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        antwort = nlohmann::json({{"fields", {{{"key", c.key}, {"title", c.title}, {"hint", c.hint}}}}}).dump();
        const Feldsatz s = vorschlag({lang(1)});
        ASSERT_EQ(s.felder.size(), 1u);
        EXPECT_EQ(s.felder[0].schluessel, c.key);
        EXPECT_EQ(s.felder[0].titel, c.shownTitle);
        EXPECT_EQ(s.felder[0].hinweis, c.shownHint);
    }
}

// Each title by itself, against the excerpts the model read: a refusal, a hedge or a stand-in as
// one column's title leaves the other columns, and a title the documents hold is kept whatever
// it looks like. A reply of only declined columns is the model's refusal.
TEST_F(FeldsatzvorschlagTest, EachTitleIsJudgedByItselfAgainstTheExcerpts) {
    // The titles shown for a reply of a "vendor" column titled `title` beside a "total" one.
    const auto titles = [&](const std::string& title, const std::string& document) {
        antwort = nlohmann::json{{"name", "Receipts"},
                                 {"fields", nlohmann::json::array({{{"key", "vendor"}, {"title", title}},
                                                                   {{"key", "total"}, {"title", "Total"}}})}}
                      .dump();
        std::map<std::string, std::string> shown;
        try {
            for (const auto& feld : vorschlag({document + " Kept with the other papers of the year."}).felder)
                shown[feld.schluessel] = feld.titel;
        } catch (const std::exception&) {
            // Nothing proposed.
        }
        return shown;
    };
    std::size_t keptOut = 0, kept = 0;
    for (const auto& bad : kelvane::testing::badReplies()) {
        const auto shown = titles(bad.text, kelvane::testing::documentWithout(bad.language, bad.text));
        EXPECT_EQ(shown.count("total") ? shown.at("total") : "", "Total") << "the other column went with " << bad.text;
        // The vendor column has to be there with an empty title. A missing column is a failure
        // too, since judging a title must not cost the column.
        if (shown.count("vendor") && shown.at("vendor").empty())
            ++keptOut;
        else
            ADD_FAILURE() << "shown " << bad.language << " " << bad.kind << ": " << bad.text;
    }
    for (const auto& real : kelvane::testing::realValues()) {
        const auto shown = titles(real.value, real.document);
        if (shown.count("vendor") && shown.at("vendor") == real.value)
            ++kept;
        else
            ADD_FAILURE() << "lost " << real.language << ": " << real.value;
    }
    std::cout << "field set proposal: bad kept out " << keptOut << "/" << kelvane::testing::badReplies().size()
              << ", real kept " << kept << "/" << kelvane::testing::realValues().size() << "\n";

    // Here the refusal stands in the key and no other column is left, which gives ModelReplyError
    // and not the unlesbar case of an unusable reply.
    antwort = R"({"fields":[{"key":"Omlouvám se, s tímto vám nemohu pomoci."}]})";
    EXPECT_THROW(vorschlag({lang(1)}), ModelReplyError);
}

TEST_F(FeldsatzvorschlagTest, LimitsAndDefaults) {
    antwort = R"({"fields":[{"key":"a"}]})";
    // All 15 texts are long enough, yet the prompt stops at [10]. Most of them are identical, so
    // repeats are not merged. The first is cut from 5000 to 1500 characters, and the one with 41
    // is just long enough to be kept.
    std::vector<std::string> texte(15, lang(0));
    texte[0] = std::string(5000, 'y');
    texte[1] = std::string(41, 'z');
    const Feldsatz s = vorschlag(texte, "   ");
    EXPECT_NE(gefragt.find("about: documents of one kind."), std::string::npos);
    EXPECT_NE(gefragt.find("[1]\n" + std::string(1500, 'y') + "\n\n[2]\n" + std::string(41, 'z') + "\n\n"),
              std::string::npos);
    EXPECT_NE(gefragt.find("[10]"), std::string::npos);
    EXPECT_EQ(gefragt.find("[11]"), std::string::npos);
    EXPECT_EQ(s.name, "New Field Set");
    // The blank purpose is replaced by a general phrase in the prompt only; that phrase does not
    // end up in the field set.
    EXPECT_EQ(s.zweck, "");
}

TEST_F(FeldsatzvorschlagTest, Failures) {
    EXPECT_EQ(fehler({"short", "", std::string(40, 'a')}), Feldsatzvorschlag::Fehler::Case::keineTexte);
    // With no usable text the model is not asked at all.
    EXPECT_EQ(calls, 0);
    // A cut-off reply is not salvaged, although its first column is complete, and one element that
    // is not an object spoils the whole list. A key of "-" leaves no usable column.
    for (const char* broken :
         {R"({"name":"x","fields":[{"key":"a"},{"key":"b")", "no json", R"({"fields":[]})", R"({"fields":{"key":"a"}})",
          R"({"fields":[{"key":"a"},"b"]})", R"({"fields":[{"key":"-"}]})"}) {
        antwort = broken;
        EXPECT_EQ(fehler({lang(1)}), Feldsatzvorschlag::Fehler::Case::unlesbar) << broken;
    }
    // This has to stay last, because the reset removes the handler that the cases above rely on.
    CoreServices::reset();
    EXPECT_THROW(vorschlag({lang(1)}), CoreServiceError);
}

}  // namespace
}  // namespace kelvane
