/*
 * Checks how a document type is read from and written to JSON, how a text is matched to a type,
 * and how the stored list of types is loaded, upgraded, saved and edited. The fixture tests put a
 * list and a version number into settings in a temporary folder, call the store, then look at both
 * the returned list and the raw stored text. The version steers loading: a readable list below 4
 * goes through upgrade steps and the number becomes 4, while from 4 on the list stays as stored.
 * With nothing stored, or data in no known format, loading gives the built-in list and writes
 * nothing.
 */
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/TagRulesStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

// The id doubles as display name, and tags and prompt stay empty, so a test spells out only what
// it is about.
TagRule rule(std::string id, std::vector<std::string> keywords, bool fallback = false) {
    return TagRule{id, id, std::move(keywords), {}, std::nullopt, fallback};
}

// Reduces a list to its ids in list order, for tests where only membership and order count.
std::vector<std::string> ids(const std::vector<TagRule>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules) out.push_back(r.id);
    return out;
}

// Only id and displayName are required. The other keys have defaults, and a round trip through
// JSON must give back an equal value.
TEST(TagRuleTest, JSONForm) {
    auto minimal = TagRule::fromJSON(nlohmann::json::parse(R"({"id":"x","displayName":"X"})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (TagRule{"x", "X", {}, {}, std::nullopt, false}));

    // An explicit null counts the same as a missing key, and an unknown key is ignored, so the
    // result equals the minimal form.
    auto nulls = TagRule::fromJSON(nlohmann::json::parse(
        R"({"id":"x","displayName":"X","keywords":null,"tags":null,"extractionPrompt":null,"isFallback":null,"extra":1})"));
    EXPECT_EQ(nulls, minimal);

    // A required key that is missing, or a value of the wrong type, rejects the whole entry.
    // Nothing is converted: the number 1 is no id and the string "true" is no flag. One bad
    // element in the keywords is enough.
    for (const char* broken :
         {R"({"id":"x"})", R"({"displayName":"X"})", R"({"id":1,"displayName":"X"})",
          R"({"id":"x","displayName":"X","keywords":"a"})", R"({"id":"x","displayName":"X","keywords":[1]})",
          R"({"id":"x","displayName":"X","isFallback":"true"})", R"([])"})
        EXPECT_FALSE(TagRule::fromJSON(nlohmann::json::parse(broken))) << broken;

    // Each field differs from its default, so a key dropped in either direction shows up. The
    // expected text has its keys in alphabetical order because nlohmann::json keeps object keys
    // sorted.
    TagRule full{"invoice", "Invoice", {"invoice"}, {"Finance"}, std::string("Read {{DOKUMENTTEXT}}"), true};
    auto json = full.toJSON();
    EXPECT_EQ(
        json.dump(),
        R"({"displayName":"Invoice","extractionPrompt":"Read {{DOKUMENTTEXT}}","id":"invoice","isFallback":true,"keywords":["invoice"],"tags":["Finance"]})");
    EXPECT_EQ(TagRule::fromJSON(json), full);
    full.extractionPrompt.reset();
    // A type without a prompt leaves the key out instead of writing null.
    EXPECT_FALSE(full.toJSON().contains("extractionPrompt"));
    // The two values compare equal above, so their hashes must agree, or hashed containers would
    // treat them as different.
    EXPECT_EQ(std::hash<TagRule>()(*minimal), std::hash<TagRule>()(*nulls));
}

TEST(TagRulesStoreMatchTest, MatchingTable) {
    // The first type carries an empty keyword on purpose: if that matched, every text below would
    // come out as "contract". Two fallback types show that the first one is taken when no keyword
    // hits.
    const std::vector<TagRule> rules = {
        rule("contract", {"contract", ""}), rule("termination", {"termination notice", "kündigung"}),
        rule("manual", {"MANUAL"}),         rule("fallbackA", {}, true),
        rule("fallbackB", {"zzz"}, true),
    };
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    // The walk follows the list, not the position in the text: the first case names "termination
    // notice" before "contract", yet "contract" wins because its type stands first. An absent text
    // is handled like an empty one.
    const std::vector<Case> cases = {
        {"Termination notice for your contract", "contract"},  // first in list order wins
        {"TERMINATION NOTICE", "termination"},                 // case folding
        {"subcontractor", "contract"},                         // inside a longer word
        {"user manual", "manual"},                             // capital keyword, small text
        {"K\u00dcNDIGUNG", "termination"},                     // Unicode lower-casing
        {"Ku\u0308ndigung", "termination"},                    // decomposed text, composed keyword
        {"nothing at all", "fallbackA"},                       // the first fallback
        {"   ", "fallbackA"},                                  // white space goes through the walk
        {"", "fallbackA"},
        {std::nullopt, "fallbackA"},
        {"zzz", "fallbackB"},  // a fallback type takes part in the walk at its place
    };
    for (const auto& c : cases) {
        auto match = TagRulesStore::matchRule(c.text, rules);
        EXPECT_EQ(match ? std::optional<std::string>(match->id) : std::nullopt, c.expected)
            << (c.text ? *c.text : "<none>");
    }
    // With no fallback type in the list, a text that hits no keyword gives no match at all.
    const std::vector<TagRule> noFallback = {rule("a", {"alpha"}), rule("b", {""})};
    EXPECT_FALSE(TagRulesStore::matchRule("beta", noFallback));
    EXPECT_FALSE(TagRulesStore::matchRule("", noFallback));  // an empty keyword never matches
    EXPECT_FALSE(TagRulesStore::fallbackRule(noFallback));

    // A decomposed keyword finds the composed text too.
    EXPECT_EQ(TagRulesStore::matchRule("Schulbestätigung", {rule("s", {"schulbesta\u0308tigung"})})->id, "s");
}

TEST(TagRulesStoreMatchTest, BuiltInLists) {
    const auto en = TagRulesStore::builtInRules(AppLanguage::en);
    const auto de = TagRulesStore::builtInRules(AppLanguage::de);
    // The order is part of the behaviour, since the earlier type wins a match. Both languages
    // share these ids, and only the texts differ.
    const std::vector<std::string> expected = {
        "invoice",     "deliveryNote", "bankStatement", "insurancePolicy",  "quote", "contract", "reminder",
        "termination", "manual",       "enrollment",    "schoolEnrollment", "photo", "other"};
    EXPECT_EQ(ids(en), expected);
    EXPECT_EQ(ids(de), expected);
    // Index 11 is the place right before "other", where the photo type is inserted.
    EXPECT_EQ(en[11], PhotoTypeDefaults::rule(AppLanguage::en));
    EXPECT_EQ(de[11].displayName, "Foto");

    struct Case {
        AppLanguage language;
        std::string text;
        std::optional<std::string> expected;
    };
    // Several texts fit two types and show the effect of the order: "Kündigung des Vertrags" gives
    // "contract" (index 5) rather than "termination" (index 7), and "school enrollment" gives
    // "enrollment" (9) rather than "schoolEnrollment" (10). "Lorem ipsum" gives nothing because
    // the English list marks no type as fallback.
    const std::vector<Case> cases = {
        {AppLanguage::en, "Termination of the contract", "contract"},
        {AppLanguage::en, "Confirmation of school enrollment", "enrollment"},
        {AppLanguage::en, "Holiday snapshot", "photo"},
        {AppLanguage::en, "Lorem ipsum", std::nullopt},
        {AppLanguage::de, "Kündigung des Vertrags", "contract"},
        {AppLanguage::de, "Kreditkartenabrechnung März", "invoice"},
        {AppLanguage::de, "KUENDIGUNG", "termination"},
        {AppLanguage::de, "Schulbestätigung", "schoolEnrollment"},
        {AppLanguage::de, "Urlaubsfoto", "photo"},
    };
    for (const auto& c : cases) {
        auto match = TagRulesStore::matchRule(c.text, TagRulesStore::builtInRules(c.language));
        EXPECT_EQ(match ? std::optional<std::string>(match->id) : std::nullopt, c.expected) << c.text;
    }

    // The photo type goes before the first "other", at the end without one, and only once.
    EXPECT_EQ(
        ids(TagRulesStore::addingPhotoType({rule("a", {}), rule("other", {}), rule("other", {})}, AppLanguage::en)),
        (std::vector<std::string>{"a", "photo", "other", "other"}));
    EXPECT_EQ(ids(TagRulesStore::addingPhotoType({rule("a", {})}, AppLanguage::en)),
              (std::vector<std::string>{"a", "photo"}));
    // The id alone decides: an entry called "photo" keeps its place and its contents, even though
    // this one has no keywords.
    EXPECT_EQ(ids(TagRulesStore::addingPhotoType({rule("photo", {}), rule("other", {})}, AppLanguage::en)),
              (std::vector<std::string>{"photo", "other"}));
}

// Gives each test its own settings in a fresh folder. The member order matters: settings needs the
// folder, and the store uses settings, so it is built after it and destroyed before it.
class TagRulesStoreTest : public ::testing::Test {
protected:
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-tagrules");
    SettingsStore settings{folder / "com.oskadel.kelvane.json", nullptr};
    AppLanguage language = AppLanguage::en;
    // The store asks for the language through this callback, so a test can assign language and the
    // next load follows it.
    TagRulesStore store{settings, [this] { return language; }};
    void TearDown() override { fs::remove_all(folder); }

    // Writes the list past the store, as the same compact JSON text that save produces. Without a
    // version the version key is left alone, not removed, so an earlier number would stay in
    // force.
    void storeList(const std::vector<TagRule>& rules, std::optional<int> version) {
        settings.set(TagRulesStore::rulesKey, TagRule::listToJSON(rules).dump());
        if (version) settings.set(TagRulesStore::versionKey, *version);
    }
    // Gives the raw text as persisted, to tell what was written from what load returned. It is
    // empty when nothing is stored or the value is no string.
    std::optional<std::string> storedText() {
        auto value = settings.persisted(TagRulesStore::rulesKey);
        return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
    }
};

TEST_F(TagRulesStoreTest, NothingStoredGivesTheBuiltInListOfTheLanguage) {
    EXPECT_EQ(store.load(), TagRulesStore::builtInRules(AppLanguage::en));
    language = AppLanguage::de;
    EXPECT_EQ(store.load(), TagRulesStore::builtInRules(AppLanguage::de));
    EXPECT_EQ(store.defaultRules(), TagRulesStore::builtInRules(AppLanguage::de));
    // Loading built-in types must not store them. Otherwise the list would be frozen in the first
    // language and the switch to German above would have no effect.
    EXPECT_FALSE(settings.persisted(TagRulesStore::rulesKey));
    EXPECT_FALSE(settings.persisted(TagRulesStore::versionKey));
}

TEST_F(TagRulesStoreTest, SaveWritesCompactJSONAndNoVersion) {
    std::vector<TagRule> rules = {rule("a", {"alpha"}), rule("b", {}, true)};
    // Saving leaves the version key unset, which is why the load further down treats this list as
    // version 0.
    store.save(rules);
    EXPECT_EQ(storedText(), TagRule::listToJSON(rules).dump());
    EXPECT_FALSE(settings.persisted(TagRulesStore::versionKey));

    // Text that cannot be encoded keeps what was stored.
    store.save({rule("bad\xff", {})});
    // The byte 0xff can't occur in UTF-8, and the JSON library refuses to write such a string, so
    // the earlier text must still be there.
    EXPECT_EQ(storedText(), TagRule::listToJSON(rules).dump());

    // A list saved before any version was written goes through every upgrade once.
    auto loaded = store.load();
    // The ids "a" and "b" are no built-in types, so the prompt and rename steps leave them alone.
    // Only the photo type is added, at the end because there is no "other".
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"a", "b", "photo"}));
    EXPECT_EQ(settings.integerValue(TagRulesStore::versionKey), 4);
    EXPECT_EQ(TagRule::listFromJSON(nlohmann::json::parse(*storedText())), loaded);
}

TEST_F(TagRulesStoreTest, VersionTwoRenamesOldGermanIds) {
    // All fields are filled in, so the comparison below proves that the rename touches the id and
    // nothing else: a user's own name, keywords, tags, prompt and fallback mark survive.
    TagRule old{"rechnung", "Meine Rechnung", {"rechnung"}, {"Finanzen"}, std::string("Lies {{DOKUMENTTEXT}}"), true};
    storeList({old, rule("sonstiges", {}), rule("eigener", {"x"})}, 2);
    // "sonstiges" becomes "other", so the photo type lands before it.
    auto loaded = store.load();
    EXPECT_EQ(ids(loaded), (std::vector<std::string>{"invoice", "photo", "other", "eigener"}));
    TagRule renamed = old;
    renamed.id = "invoice";
    EXPECT_EQ(loaded[0], renamed);
    EXPECT_EQ(settings.integerValue(TagRulesStore::versionKey), 4);
    EXPECT_EQ(TagRule::listFromJSON(nlohmann::json::parse(*storedText())), loaded);
    // Loading again changes nothing.
    auto before = storedText();
    // The first load stored the upgraded list and version 4, so the second one finds nothing left
    // to do.
    EXPECT_EQ(store.load(), loaded);
    EXPECT_EQ(storedText(), before);
}

TEST_F(TagRulesStoreTest, UpgradeStepsByVersion) {
    const auto& german = LocalizedDefaultsTable::de().defaultTagRules;
    // Version 0: German prompts filled into built-in ids without one (first match only),
    // before the old ids are renamed.
    storeList(
        {rule("invoice", {}), rule("invoice", {}), rule("kontoauszug", {}), rule("enrollment", {}), rule("other", {})},
        std::nullopt);
    auto v0 = store.load();
    EXPECT_EQ(ids(v0),
              (std::vector<std::string>{"invoice", "invoice", "bankStatement", "enrollment", "photo", "other"}));
    // The prompts come from the German table although the fixture's language is English. Indexes 0
    // and 9 are the places of invoice and enrollment in the built-in order.
    EXPECT_EQ(v0[0].extractionPrompt, german[0].extractionPrompt);
    EXPECT_FALSE(v0[1].extractionPrompt);
    EXPECT_FALSE(v0[2].extractionPrompt);  // matched by the current id only
    EXPECT_EQ(v0[3].extractionPrompt, german[9].extractionPrompt);

    // Version 1 still fills prompts; a type that has one keeps it.
    TagRule own{"invoice", "Invoice", {}, {}, std::string("mine"), false};
    storeList({own}, 1);
    auto v1 = store.load();
    EXPECT_EQ(v1[0].extractionPrompt, "mine");

    // Version 3 keeps old ids but still gains the photo type.
    storeList({rule("rechnung", {})}, 3);
    // The rename belongs to the steps below version 3, so "rechnung" stays as it is here, while
    // the last step still appends the photo type.
    EXPECT_EQ(ids(store.load()), (std::vector<std::string>{"rechnung", "photo"}));
    EXPECT_EQ(settings.integerValue(TagRulesStore::versionKey), 4);

    // Version 4 and higher: never changed, not even the photo type, and not saved.
    for (int version : {4, 7}) {
        storeList({rule("rechnung", {}), rule("invoice", {})}, version);
        auto before = storedText();
        EXPECT_EQ(ids(store.load()), (std::vector<std::string>{"rechnung", "invoice"}));
        EXPECT_EQ(storedText(), before);
        EXPECT_EQ(settings.integerValue(TagRulesStore::versionKey), version);
    }
}

TEST_F(TagRulesStoreTest, UpgradeWithoutChangesWritesOnlyTheVersion) {
    auto built = TagRulesStore::builtInRules(AppLanguage::en);
    // The built-in list already contains the photo type, so the one step left for version 3 finds
    // nothing to add and only the number moves to 4.
    storeList(built, 3);
    auto before = storedText();
    EXPECT_EQ(store.load(), built);
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(settings.integerValue(TagRulesStore::versionKey), 4);
}

TEST_F(TagRulesStoreTest, EarlierFormatsAndUnreadableData) {
    // Id-to-tags: built-in types keep the tags of their ids, all others are emptied.
    settings.set(TagRulesStore::rulesKey, R"({"invoice":["Finance","Tax"],"unknown":["x"]})");
    settings.set(TagRulesStore::versionKey, 4);
    // The object form holds nothing but tags, so loading starts from the built-in list and puts
    // the stored tags on it. The key "unknown" belongs to no built-in type and is dropped, which
    // the equal sizes confirm.
    auto converted = store.load();
    auto built = TagRulesStore::builtInRules(AppLanguage::en);
    ASSERT_EQ(converted.size(), built.size());
    EXPECT_EQ(converted[0].tags, (std::vector<std::string>{"Finance", "Tax"}));
    for (std::size_t i = 1; i < converted.size(); ++i) EXPECT_TRUE(converted[i].tags.empty());
    EXPECT_EQ(storedText(), R"({"invoice":["Finance","Tax"],"unknown":["x"]})");  // version 4: not rewritten

    // Types without the optional keys.
    settings.set(TagRulesStore::rulesKey, R"([{"id":"a","displayName":"A"}])");
    // At version 4 the photo type is not added, so the list has exactly this one entry, with
    // defaults for the absent keys.
    EXPECT_EQ(store.load(), (std::vector<TagRule>{TagRule{"a", "A", {}, {}, std::nullopt, false}}));

    // Neither format: the built list, data untouched, no version written.
    settings.remove(TagRulesStore::versionKey);
    // One sample for each way to fail: no JSON at all, a list entry without a display name, tags
    // that are no array, and a value that is neither list nor object.
    for (const char* junk : {"not json", R"([{"id":"a"}])", R"({"invoice":"Finance"})", "42"}) {
        settings.set(TagRulesStore::rulesKey, junk);
        EXPECT_EQ(store.load(), built) << junk;
        EXPECT_EQ(storedText(), junk);
        EXPECT_FALSE(settings.persisted(TagRulesStore::versionKey));
    }
}

TEST_F(TagRulesStoreTest, UpdateEditsTheStoredListAndKeepsEveryWritersChange) {
    // Storing at the current version keeps the upgrade steps out, so no photo type turns up in the
    // expected ids.
    storeList({rule("a", {"alpha"}), rule("b", {"beta"})}, TagRulesStore::currentVersion);
    // Another writer changed the list after this one last read it: the edit sees its change.
    TagRulesStore other(settings, [this] { return language; });
    other.save({rule("a", {"alpha"}), rule("b", {"beta"}), rule("c", {"gamma"})});
    // The edit gets the list as stored now, so "c" from the other store object is kept while "a"
    // goes. The returned list is the one that was saved.
    auto result = store.update(
        [](std::vector<TagRule>& rules) { std::erase_if(rules, [](const TagRule& r) { return r.id == "a"; }); });
    EXPECT_EQ(ids(result), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(store.load(), result);

    // Two threads appending at once, each through its own store object over the same
    // suite: loading and saving without the shared lock loses some of them.
    constexpr int perThread = 40;
    // Each thread builds its own store, so only a lock shared between store objects can keep one
    // update's load and save together. The prefix keeps the ids of the two threads apart.
    auto append = [this](char prefix) {
        TagRulesStore mine(settings, [this] { return language; });
        for (int i = 0; i < perThread; ++i)
            mine.update([&](std::vector<TagRule>& rules) { rules.push_back(rule(prefix + std::to_string(i), {})); });
    };
    std::thread first(append, 'x');
    std::thread second(append, 'y');
    // Both threads must be done before the list is read, and they use the fixture's settings, so
    // they may not outlive the test.
    first.join();
    second.join();
    const auto stored = store.load();
    std::set<std::string> present;
    for (const auto& r : stored) present.insert(r.id);
    // "b" and "c" plus 40 from each thread make 82. The size catches lost and doubled entries, and
    // the lookups below name the ones that are lost.
    EXPECT_EQ(stored.size(), 2u + 2 * perThread);
    for (int i = 0; i < perThread; ++i) {
        EXPECT_TRUE(present.count("x" + std::to_string(i))) << i;
        EXPECT_TRUE(present.count("y" + std::to_string(i))) << i;
    }
}

}  // namespace
}  // namespace kelvane
