// The reader seam and the per-store lists of the field tables, against a real settings file.
#include "KelvaneCore/receipts/Belegdaten.h"

#include "content/defaults/TagRulesStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

Belegdatensatz satz(std::optional<std::string> feldsatz) {
    Belegdatensatz s;
    s.docId = "d";
    s.projectId = "p";
    s.filename = "a.pdf";
    s.felderJSON = "{}";
    s.feldsatz = std::move(feldsatz);
    return s;
}

// The id also serves as the display name. A missing prompt and an empty one are separate inputs,
// hence the optional.
TagRule typ(std::string id, std::vector<std::string> keywords, std::optional<std::string> prompt,
            bool fallback = false) {
    TagRule r;
    r.id = id;
    r.displayName = id;
    r.keywords = std::move(keywords);
    r.extractionPrompt = std::move(prompt);
    r.isFallback = fallback;
    return r;
}

class BelegdatenTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    // The reader is installed through a static function and would outlive the fixture, so an empty
    // one is put back for the next test.
    void TearDown() override { Belegdaten::installReader({}); }
};

// Each row stores a list, switches "p" on or off and compares what is left. Switching on takes out
// each "p" and appends one: p, a, p becomes a, p. Switching off only takes them out and leaves a.
TEST_F(BelegdatenTest, SwitchListsMoveTheIdToTheEndOnceOrDropEveryOccurrence) {
    using Setter = void (*)(bool, const std::string&, SettingsStore&);
    struct Fall {
        std::string_view key;
        Setter setter;
        nlohmann::json vorher;
        bool an;
        std::vector<std::string> nachher;
    };
    // A null start value stands for a key that is not stored. A stored string instead of a list
    // reads as empty, and entries that are not strings are lost on writing: a, 3, p without p
    // becomes just a.
    const std::vector<Fall> cases = {
        {Belegdaten::autoProjectsKey, Belegdaten::setzeAutomatisch, nullptr, true, {"p"}},
        {Belegdaten::autoProjectsKey, Belegdaten::setzeAutomatisch, {"p", "a", "p"}, true, {"a", "p"}},
        {Belegdaten::autoProjectsKey, Belegdaten::setzeAutomatisch, {"p", "a", "p"}, false, {"a"}},
        {Belegdaten::autoProjectsKey, Belegdaten::setzeAutomatisch, "kaputt", true, {"p"}},
        {Belegdaten::onlyWithTypeKey, Belegdaten::setzeNurMitTyp, {"a", 3, "p"}, false, {"a"}},
        {Belegdaten::onlyWithTypeKey, Belegdaten::setzeNurMitTyp, {"p", "b"}, true, {"b", "p"}},
        {Belegdaten::onlyWithTypeKey, Belegdaten::setzeNurMitTyp, {"p"}, false, {}},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(std::string(f.key) + " " + f.vorher.dump());
        if (f.vorher.is_null())
            settings.remove(f.key);
        else
            settings.set(f.key, f.vorher);
        // A neighbouring list gets a known entry, to show that the switches do not touch it.
        settings.set(Belegdaten::autoGefragtKey, nlohmann::json::array({"x"}));
        f.setter(f.an, "p", settings);
        EXPECT_EQ(Belegdaten::liste(f.key, settings), f.nachher);
        EXPECT_EQ(Belegdaten::contains(f.key, "p", settings), f.an);
        EXPECT_EQ(Belegdaten::liste(Belegdaten::autoGefragtKey, settings), std::vector<std::string>{"x"});
        // Also an emptied list is written, not removed.
        EXPECT_EQ(settings.persisted(f.key), nlohmann::json(f.nachher));
    }
}

TEST_F(BelegdatenTest, AskedListKeepsEachStoreOnceAndIsWrittenEvenUnchanged) {
    Belegdaten::merkeGefragt("a", settings);
    Belegdaten::merkeGefragt("b", settings);
    // Unlike in the switch lists, an id that is already there keeps its place, so the result is a,
    // b and not b, a.
    Belegdaten::merkeGefragt("a", settings);
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoGefragtKey, settings), (std::vector<std::string>{"a", "b"}));
    settings.set(Belegdaten::autoGefragtKey, nlohmann::json::array({"a"}));
    Belegdaten::merkeGefragt("a", settings);
    EXPECT_TRUE(settings.persisted(Belegdaten::autoGefragtKey)->is_array());
}

// No stored choice and a stored choice of no columns are different answers: the first gives no
// value, the second an empty list. The choice is kept per store, so that of p does not show for q.
TEST_F(BelegdatenTest, ExportColumnsAreNoneUntilStored) {
    EXPECT_EQ(Belegdaten::exportSpalten("p", settings), std::nullopt);
    Belegdaten::rememberExportColumns("p", {"net", "_date"}, settings);
    EXPECT_EQ(Belegdaten::exportSpalten("p", settings), (std::vector<std::string>{"net", "_date"}));
    EXPECT_EQ(Belegdaten::exportSpalten("q", settings), std::nullopt);
    Belegdaten::rememberExportColumns("q", {}, settings);
    EXPECT_EQ(Belegdaten::exportSpalten("q", settings), std::vector<std::string>{});
}

// The checks have a fixed rank. A field set settles the matter, even against the marker
// "allgemein". Next comes the marker: "allgemein" means without type, another one means with type.
// Only when both are missing is the document type matched against the rules, and the prompt of the
// rule found decides.
TEST_F(BelegdatenTest, WithoutTypeByFieldSetTemplateAndDocumentType) {
    const std::vector<TagRule> types{typ("invoice", {"invoice"}, "Read the amounts"), typ("letter", {"letter"}, ""),
                                     typ("other", {}, std::nullopt, true)};
    struct Case {
        const char* name;
        std::optional<std::string> fieldSet;
        std::optional<std::string> marker;
        std::optional<std::string> docType;
        std::vector<TagRule> types;
        bool free;
    };
    // "Invoice 2024" meets the keyword "invoice" although case and length differ. "Contract" meets
    // no keyword and goes to the fallback rule, so the result depends on whether that rule has a
    // prompt. In the third row the marker wins over a type that does have one.
    const Case cases[] = {
        {"field set", "belege", std::nullopt, "Invoice", types, false},
        {"field set with general marker", "belege", "allgemein", std::nullopt, types, false},
        {"general marker", std::nullopt, "allgemein", "Invoice", types, true},
        {"type fingerprint marker", std::nullopt, "abc123", std::nullopt, types, false},
        {"type with prompt", std::nullopt, std::nullopt, "Invoice 2024", types, false},
        {"type with empty prompt", std::nullopt, std::nullopt, "Letter", types, true},
        {"fallback without prompt", std::nullopt, std::nullopt, "Contract", types, true},
        {"no type at all", std::nullopt, std::nullopt, std::nullopt, {}, true},
        {"fallback with prompt", std::nullopt, std::nullopt, "Contract", {typ("x", {}, "Read", true)}, false},
    };
    for (const auto& c : cases) {
        auto r = satz(c.fieldSet);
        r.vorlage = c.marker;
        r.dokumenttyp = c.docType;
        EXPECT_EQ(Belegdaten::ohneTyp(r, c.types), c.free) << c.name;
    }
}

// The overload with settings takes the rules from the store instead of an argument. No fallback is
// saved here, so a type name that matches nothing counts as without type.
TEST_F(BelegdatenTest, WithoutTypeOverTheStoredDocumentTypes) {
    TagRulesStore(settings).save(
        {typ("invoice", {"invoice"}, "Read the amounts"), typ("letter", {"letter"}, " "), typ("note", {"note"}, "")});
    struct Fall {
        const char* name;
        std::optional<std::string> vorlage;
        std::optional<std::string> dokumenttyp;
        bool without;
    };
    // A marker other than "allgemein" is enough by itself, even when its type no longer exists. A
    // prompt of blanks counts as a prompt here, only an empty one does not.
    const Fall cases[] = {
        {"a type's fingerprint although the type is gone", "abc", "Deleted", false},
        {"no template, a prompt", std::nullopt, "Invoice", false},
        {"no template, blanks are a prompt", std::nullopt, "Letter", false},
        {"no template, an empty prompt", std::nullopt, "Note", true},
        {"no template, no matching type", std::nullopt, "Deleted", true},
    };
    for (const auto& f : cases) {
        auto r = satz(std::nullopt);
        r.vorlage = f.vorlage;
        r.dokumenttyp = f.dokumenttyp;
        EXPECT_EQ(Belegdaten::ohneTyp(r, settings), f.without) << f.name;
    }
    // The field set also outranks the marker "allgemein" in this overload.
    auto withFeldsatz = satz("belege");
    withFeldsatz.vorlage = "allgemein";
    EXPECT_FALSE(Belegdaten::ohneTyp(withFeldsatz, settings));
}

TEST_F(BelegdatenTest, ErrorsCarryTheirSentencesAndName) {
    EXPECT_STREQ(Belegdaten::Fehler::keinText().what(), "No readable text in this document.");
    const auto mit = Belegdaten::Fehler::keinTyp("Rechnung");
    EXPECT_EQ(mit.art(), Belegdaten::Fehler::Art::keinTyp);
    EXPECT_EQ(mit.name(), "Rechnung");
    EXPECT_STREQ(mit.what(),
                 "No document type for \u201CRechnung\u201D \u2013 skipped (fields are read only with a matching "
                 "document type).");
    // A missing name stays missing in name(), while the sentence shows a dash between the
    // quotation marks.
    const auto without = Belegdaten::Fehler::keinTyp(std::nullopt);
    EXPECT_EQ(without.name(), std::nullopt);
    EXPECT_NE(std::string(without.what()).find("\u201C\u2013\u201D"), std::string::npos);
}

// Without a reader the call throws an error whose sentence is checked, and with one it returns the
// reader's record. The first half relies on no other test having left a reader behind.
TEST_F(BelegdatenTest, ReadingGoesToTheInstalledReaderElseFails) {
    KBDocument doc;
    doc.id = "d1";
    RequestContext context;
    try {
        Belegdaten::auslesen(doc, context);
        // Reached only if nothing was thrown; FAIL then ends the test before the reader is
        // installed.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Reading document fields is not available in this version.");
    }
    Belegdaten::installReader([](const KBDocument& d, RequestContext&) {
        Belegdatensatz satz;
        satz.docId = d.id;
        return satz;
    });
    EXPECT_EQ(Belegdaten::auslesen(doc, context).docId, "d1");
    std::stop_source stop;
    // The token shares its state with the source, so the request made afterwards is seen through
    // it. The installed reader never looks at the token, so the exception must come from auslesen
    // itself.
    context.stop = stop.get_token();
    stop.request_stop();
    EXPECT_THROW(Belegdaten::auslesen(doc, context), Belegdaten::Abgebrochen);
}

}  // namespace
}  // namespace kelvane
