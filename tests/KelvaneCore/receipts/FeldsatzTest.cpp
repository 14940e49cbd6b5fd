/*
 * Pins down how a set of fields becomes what a model is told and how its answer must look. Keys
 * come from titles, and dots in a key open nested objects, so the skeleton, the reply schema and
 * the prompt all have to describe the same tree. The fingerprint stands for that content and
 * ignores what is just for display. Small sets come from satz(), while the built-in sets serve as
 * larger samples. Nothing is shared between the tests, so they can run in any order.
 */
#include "KelvaneCore/receipts/Feldsatz.h"

#include "content/defaults/LocalizedDefaultsTable.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvane {
namespace {

using Art = Feldsatzfeld::Art;

// Fills in a fixed id and name and leaves the set not built in, so a test states just its fields
// and, where it matters, the purpose. The braces rely on the member order id, name, purpose,
// fields, built-in flag.
Feldsatz satz(std::vector<Feldsatzfeld> felder, std::string zweck = "receipts") {
    return Feldsatz{"x", "X", std::move(zweck), std::move(felder), false};
}

TEST(FeldsatzTest, KeysFromTitles) {
    // The first letter is lowered and each later word starts with a capital: "Größe (cm)" loses
    // its blank and brackets, ö becomes oe and ß becomes ss, giving "groesseCm". Just one letter
    // is lowered, hence "vATID". Dots survive because they separate levels.
    const std::pair<const char*, const char*> cases[] = {{"Invoice date", "invoiceDate"},
                                                         {"Größe (cm)", "groesseCm"},
                                                         {"---", ""},
                                                         {"", ""},
                                                         {"Café-Name", "cafeName"},
                                                         {"issuer.name", "issuer.name"},
                                                         {"VAT ID", "vATID"},
                                                         {"Ärztin", "aerztin"},
                                                         {"1. Rate", "1.Rate"}};
    for (const auto& [titel, key] : cases) EXPECT_EQ(Feldsatzfeld::keyFrom(titel), key) << titel;
}

TEST(FeldsatzTest, FingerprintCoversWhatTheModelIsTold) {
    const Feldsatz belege = Feldsatz::belege();
    // The literal ties the test to the built-in set's content: a reworded hint, a new field or
    // another order there changes it, and the value here has to follow. vorlage() is the same text
    // behind "fs:".
    EXPECT_EQ(belege.fingerabdruck(), "02bc1d1f375cf33883760e80");
    EXPECT_EQ(belege.vorlage(), "fs:02bc1d1f375cf33883760e80");

    // Each case starts from a fresh copy of the built-in set and makes one change, so a failing
    // line names the exact property that counts or does not count.
    auto same = [&](auto change) {
        Feldsatz s = belege;
        change(s);
        return s.fingerabdruck() == belege.fingerabdruck();
    };
    // Name, titles, the required flag and blanks around hints or purpose leave the fingerprint
    // alone.
    EXPECT_TRUE(same([](Feldsatz& s) { s.name = "Other"; }));
    EXPECT_TRUE(same([](Feldsatz& s) { s.felder[0].titel = "Datum"; }));
    EXPECT_TRUE(same([](Feldsatz& s) { s.felder[0].pflicht = false; }));
    EXPECT_TRUE(same([](Feldsatz& s) { s.felder[0].hinweis = "  " + s.felder[0].hinweis + "\n"; }));
    EXPECT_TRUE(same([](Feldsatz& s) { s.zweck += "  "; }));
    // Hint, type, key, purpose and field order do count, so changing one of them yields a new
    // vorlage() as well.
    EXPECT_FALSE(same([](Feldsatz& s) { s.felder[0].hinweis = "date"; }));
    EXPECT_FALSE(same([](Feldsatz& s) { s.felder[0].art = Art::text; }));
    EXPECT_FALSE(same([](Feldsatz& s) { s.felder[0].schluessel = "date"; }));
    EXPECT_FALSE(same([](Feldsatz& s) { s.zweck = "other"; }));
    EXPECT_FALSE(same([](Feldsatz& s) { std::swap(s.felder[0], s.felder[1]); }));

    // An empty set hashes "v2" and the (empty) purpose.
    EXPECT_EQ(satz({}, "  ").fingerabdruck(), "81db67b6a5702b9b68f0016f");
}

TEST(FeldsatzTest, Skeleton) {
    const auto s = satz({{"invoiceDate", "", Art::datum, "", true},
                         {"issuer.name", "", Art::text, "", false},
                         {"issuer.country", "", Art::text, "", false}});
    // The two issuer keys share one object, opened where the first of them stands, and each level
    // is indented by two blanks.
    EXPECT_EQ(s.geruest(),
              "{\n  \"invoiceDate\": null,\n  \"issuer\": {\n    \"name\": null,\n    \"country\": null\n  }\n}");
    EXPECT_EQ(satz({}).geruest(), "{\n\n}");

    // A leaf followed by a deeper key becomes an object at the end of its level; the
    // reverse order keeps the object and drops the later leaf; empty components vanish.
    EXPECT_EQ(satz({{"total", "", Art::zahl, "", false},
                    {"a", "", Art::text, "", false},
                    {"total.net", "", Art::zahl, "", false}})
                  .geruest(),
              "{\n  \"a\": null,\n  \"total\": {\n    \"net\": null\n  }\n}");
    // ".total..gross." is read as total.gross, so gross lands beside net in the object that is
    // already there, and the field with the empty key adds nothing.
    EXPECT_EQ(satz({{"total.net", "", Art::zahl, "", false},
                    {"total", "", Art::zahl, "", false},
                    {".total..gross.", "", Art::zahl, "", false},
                    {"", "", Art::text, "", false}})
                  .geruest(),
              "{\n  \"total\": {\n    \"net\": null,\n    \"gross\": null\n  }\n}");
}

// The schema a model is asked for has the skeleton's shape, in its order, and each field's
// value may be null; numbers and yes/no come as the model writes them.
TEST(FeldsatzTest, TheReplySchemaHasTheSkeletonsShape) {
    using OJ = nlohmann::ordered_json;
    // The skeleton of a schema: every leaf null.
    std::function<OJ(const nlohmann::json&)> skeleton = [&](const nlohmann::json& schema) {
        OJ out = OJ::object();
        // nlohmann::json sorts object keys, so "properties" has lost the field order, while the
        // "required" array keeps it. Walking that array also shows that optional fields are
        // listed: a key missing there would be missing from the rebuilt skeleton.
        for (const auto& key : schema["required"]) {
            const auto& property = schema["properties"][key.get<std::string>()];
            // A property with its own "properties" is an inner object and is walked in turn; a
            // default-built value is null, the skeleton's leaf.
            out[key.get<std::string>()] = property.contains("properties") ? skeleton(property) : OJ();
        }
        return out;
    };
    const std::vector<Feldsatz> sets = {
        satz({{"invoiceDate", "", Art::datum, "", true},
              {"issuer.name", "", Art::text, "", false},
              {"issuer.country", "", Art::text, "", false}}),
        satz({{"total", "", Art::zahl, "", false},
              {"a", "", Art::text, "", false},
              {"total.net", "", Art::zahl, "", false}}),
        satz({{"total.net", "", Art::zahl, "", false},
              {"total", "", Art::zahl, "", false},
              {".total..gross.", "", Art::zahl, "", false},
              {"", "", Art::text, "", false}}),
        Feldsatz::belege(),
        Feldsatz::fahrzeug(),
        Feldsatz::gesundheit(),
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.geruest());
        const nlohmann::json schema = set.replySchema().jsonSchema();
        // ordered_json compares objects as sequences, so the same keys in another order fail here
        // too.
        EXPECT_EQ(skeleton(schema), OJ::parse(set.geruest()));
        EXPECT_TRUE(set.replySchema().strict());
    }
    const auto schema = satz({{"when", "", Art::datum, " the day ", false},
                              {"paid", "", Art::janein, "", false},
                              {"sum", "", Art::zahl, "", false}})
                            .replySchema()
                            .jsonSchema();
    // The hint arrives trimmed as the description, and a date is asked for as a string or null.
    EXPECT_EQ(schema["properties"]["when"],
              nlohmann::json::parse(R"({"type":["string","null"],"description":"the day"})"));
    for (const char* key : {"paid", "sum"})
        EXPECT_EQ(schema["properties"][key]["type"], nlohmann::json::parse(R"(["string","number","boolean","null"])"));
}

TEST(FeldsatzTest, Prompt) {
    const auto& en = LocalizedDefaultsTable::en();
    // The second field has neither key nor hint and the purpose is blank, which shows what the
    // prompt does when those parts are empty.
    Feldsatz s = satz({{"invoiceDate", "Date", Art::datum, " date of the invoice or receipt ", true},
                       {"", "", Art::janein, "", false}},
                      "   ");
    s.name = "Receipts";
    const std::string prompt = s.prompt(en);
    // The intro holds "%@" where the set's name goes, so just the text before it can be compared
    // as it stands. With a blank purpose the full stop follows the name directly.
    const std::string intro = en.feldsatzPromptIntro.substr(0, en.feldsatzPromptIntro.find("%@"));
    EXPECT_EQ(prompt.rfind(intro + "Receipts.", 0), 0u);
    // A field reads "- key (type): hint"; without a hint the colon goes too. The field with the
    // empty key still gets a line, although the skeleton leaves it out.
    EXPECT_NE(prompt.find("\n\n" + en.feldsatzPromptFields +
                          "\n- invoiceDate (date): date of the invoice or receipt\n"
                          "-  (yes/no)\n\n" +
                          en.feldsatzPromptShape + "\n" + s.geruest() + "\n\n" + en.feldsatzPromptRules +
                          "\n\n{{DOKUMENTTEXT}}"),
              std::string::npos);
    // The placeholder is 16 characters long and must come last, with nothing after the slot for
    // the document text.
    EXPECT_EQ(prompt.substr(prompt.size() - 16), "{{DOKUMENTTEXT}}");
}

TEST(FeldsatzTest, KeysAndLookups) {
    const auto withoutRequired = satz({{"a", "", Art::text, "", false}, {"a", "second", Art::zahl, "", false}});
    // When no field is flagged as required, every key counts as required.
    EXPECT_EQ(withoutRequired.pflichtSchluessel(), withoutRequired.schluessel());
    // With a duplicate key the first field wins, so the title is empty and not "second".
    EXPECT_EQ(withoutRequired.feld("a")->titel, "");
    EXPECT_FALSE(withoutRequired.feld("b"));
    EXPECT_EQ(Feldsatz::belege().pflichtSchluessel(),
              (std::vector<std::string>{"invoiceDate", "issuer.name", "grossAmount"}));
    const auto eingebaut = Feldsatz::eingebaute();
    ASSERT_EQ(eingebaut.size(), 3u);
    EXPECT_EQ(eingebaut[0].id, "belege");
    EXPECT_EQ(eingebaut[1].id, "fahrzeug");
    EXPECT_EQ(eingebaut[2].id, "gesundheit");
    EXPECT_EQ(eingebaut[0].felder.size(), 14u);
    EXPECT_EQ(eingebaut[1].felder.size(), 9u);
    EXPECT_EQ(eingebaut[2].felder.size(), 9u);
    for (const auto& s : eingebaut) EXPECT_TRUE(s.eingebaut);
}

TEST(FeldsatzTest, JSONForm) {
    const Feldsatz belege = Feldsatz::belege();
    // fromJSON() gives an optional; comparing it with a plain set is false when it is empty, so a
    // refused form fails here as well.
    EXPECT_EQ(Feldsatz::fromJSON(belege.toJSON()), belege);

    const auto minimal = Feldsatz::fromJSON(nlohmann::json::parse(R"({"id":"a","name":"A"})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (Feldsatz{"a", "A", "", {}, false}));
    // A null type counts like a missing one and becomes text.
    const auto feld = Feldsatzfeld::fromJSON(nlohmann::json::parse(R"({"schluessel":"k","art":null})"));
    ASSERT_TRUE(feld);
    EXPECT_EQ(*feld, (Feldsatzfeld{"k", "", Art::text, "", false}));

    // One bad part refuses the whole set: a missing id, an unknown type or a missing key inside a
    // field, or a value of the wrong JSON type.
    for (const char* broken :
         {R"({"name":"A"})", R"({"id":"a","name":"A","felder":[{"schluessel":"k","art":"betrag"}]})",
          R"({"id":"a","name":"A","eingebaut":"yes"})", R"({"id":1,"name":"A"})",
          R"({"id":"a","name":"A","felder":[{"titel":"t"}]})"})
        EXPECT_FALSE(Feldsatz::fromJSON(nlohmann::json::parse(broken))) << broken;
    // Raw type names are matched with their case, so "Zahl" is refused.
    EXPECT_FALSE(Feldsatzfeld::artAusRaw("Zahl"));
    EXPECT_EQ(Feldsatzfeld::artAusRaw("janein"), Art::janein);
}

}  // namespace
}  // namespace kelvane
