/*
 * Follows document types through an exchange: writing an archive, reading it back with its errors,
 * comparing the incoming types with the existing ones, and merging them. vergleiche() yields one
 * line per incoming type with its partner, status and differences, and anwenden() applies those
 * lines to the existing list, replacing a differing type only if its incoming id is in the
 * overwrite set. The first tests take each stage alone on small hand-made lists. The last one
 * joins the stages over a TagRulesStore in a temporary folder.
 */
#include "content/defaults/DocumentTypeArchive.h"
#include "content/defaults/DocumentTypeMerge.h"
#include "content/defaults/TagRulesStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane {
namespace {

using Status = DocumentTypeMerge::Status;

// The arguments are ordered by how often the cases need them, not as in TagRule: tags come last
// here but sit before the prompt in the struct, so the initializer must reorder them.
TagRule type(std::string id, std::string name, std::vector<std::string> keywords = {},
             std::optional<std::string> prompt = std::nullopt, bool fallback = false,
             std::vector<std::string> tags = {}) {
    return TagRule{std::move(id), std::move(name), std::move(keywords), std::move(tags), std::move(prompt), fallback};
}

// format and types go in as raw JSON while app and kind are put in quotes. That lets a case pass
// 1.0, a quoted "1" or a broken type list. Nothing is escaped, so app and kind must not contain
// quotes.
std::string archiveJSON(const std::string& app, const std::string& format, const std::string& kind,
                        const std::string& types) {
    return R"({"app":")" + app + R"(","format":)" + format + R"(,"kind":")" + kind +
           R"(","exportedAt":"2025-03-14T09:26:53Z","types":)" + types + "}";
}

TEST(DocumentTypeArchiveTest, ExportImportRoundTrip) {
    auto rules = TagRulesStore::builtInRules(AppLanguage::de);
    // A tag with a slash and a set fallback flag give the round trip values that differ from the
    // defaults, so losing either would show in the comparison of types.
    rules[0].tags = {"Finanzen/Steuer"};
    rules[3].isFallback = true;
    // The fraction of .75 shows that the written time is cut to whole seconds, not rounded: 53.75
    // becomes 53.
    const Date when = dateFromSeconds(1741944413.75);  // 2025-03-14T09:26:53.75Z
    DocumentTypeArchive archive(rules, std::string("1.4"), std::string("linux"), when);
    EXPECT_EQ(archive.exportedAt, "2025-03-14T09:26:53Z");

    const std::string file = archive.encoded();
    EXPECT_NE(file.find("Finanzen/Steuer"), std::string::npos);  // "/" is not escaped
    // The line break and two spaces before the key fix the indented layout.
    EXPECT_NE(file.find("\n  \"app\": \"Kelvane\""), std::string::npos);
    EXPECT_LT(file.find("\"app\""), file.find("\"appVersion\""));  // keys sorted
    EXPECT_LT(file.find("\"appVersion\""), file.find("\"exportedAt\""));

    auto read = DocumentTypeArchive::read(file);
    EXPECT_EQ(read.types, rules);
    EXPECT_EQ(read.app, "Kelvane");
    EXPECT_EQ(read.format, 1);
    EXPECT_EQ(read.kind, "documentTypes");
    EXPECT_EQ(read.appVersion, "1.4");
    EXPECT_EQ(read.platform, "linux");
    EXPECT_EQ(read.exportedAt, "2025-03-14T09:26:53Z");

    // Without a version and platform the keys are left out altogether, rather than written as
    // null, and reading the file gives nullopt again.
    DocumentTypeArchive bare({rules[0]}, std::nullopt, std::nullopt, when);
    auto json = nlohmann::json::parse(bare.encoded());
    EXPECT_FALSE(json.contains("appVersion"));
    EXPECT_FALSE(json.contains("platform"));
    EXPECT_EQ(DocumentTypeArchive::read(bare.encoded()).appVersion, std::nullopt);
}

TEST(DocumentTypeArchiveTest, ReadingErrors) {
    // The smallest type that can be read: an id and a display name. The last row of the table
    // drops the name and is refused.
    const std::string one = R"([{"id":"a","displayName":"A"}])";
    using C = DocumentTypeExchangeError::Case;
    struct Case {
        std::string data;
        std::optional<C> error;  // none: accepted
        std::string message;
    };
    // The rows also fix the order of the checks. A file lacking a required key or holding a wrong
    // type is unreadable. Next come app and kind, compared with case, so "Other" with format 2 is
    // no document-type file. Then comes the format, so format 3 with no types is unsupported, and
    // only then the empty list. Formats 0 and 1.0 are accepted; 1.5 is not a whole number, and
    // 18446744073709551615 is more than a signed 64-bit integer holds.
    const std::vector<Case> cases = {
        {archiveJSON("Kelvane", "1", "documentTypes", one), std::nullopt, ""},
        {archiveJSON("Kelvane", "0", "documentTypes", one), std::nullopt, ""},
        {archiveJSON("Kelvane", "1.0", "documentTypes", one), std::nullopt, ""},
        {archiveJSON("kelvane", "1", "documentTypes", one), C::notADocumentTypeFile,
         "This file is not a Kelvane document-type export."},
        {archiveJSON("Kelvane", "1", "documentType", one), C::notADocumentTypeFile,
         "This file is not a Kelvane document-type export."},
        {archiveJSON("Kelvane", "2", "documentTypes", one), C::unsupportedFormat,
         "This file uses document-type format 2, which this version cannot read."},
        {archiveJSON("Other", "2", "documentTypes", "[]"), C::notADocumentTypeFile,
         "This file is not a Kelvane document-type export."},
        {archiveJSON("Kelvane", "1", "documentTypes", "[]"), C::empty, "The file contains no document types."},
        {archiveJSON("Kelvane", "3", "documentTypes", "[]"), C::unsupportedFormat,
         "This file uses document-type format 3, which this version cannot read."},
        {"not json", C::unreadable, "The data couldn't be read because it isn't in the correct format."},
        {R"({"app":"Kelvane","format":1,"kind":"documentTypes","types":[]})", C::unreadable,
         "The data couldn't be read because it is missing."},
        {R"({"app":"Kelvane","format":1,"kind":"documentTypes","exportedAt":"x"})", C::unreadable,
         "The data couldn't be read because it is missing."},
        {archiveJSON("Kelvane", "\"1\"", "documentTypes", one), C::unreadable,
         "The data couldn't be read because it isn't in the correct format."},
        {archiveJSON("Kelvane", "1.5", "documentTypes", one), C::unreadable,
         "The data couldn't be read because it isn't in the correct format."},
        {archiveJSON("Kelvane", "18446744073709551615", "documentTypes", one), C::unreadable,
         "The data couldn't be read because it isn't in the correct format."},
        {archiveJSON("Kelvane", "1", "documentTypes", R"([{"id":"a"}])"), C::unreadable,
         "The data couldn't be read because it isn't in the correct format."},
    };
    for (const auto& c : cases) {
        try {
            auto archive = DocumentTypeArchive::read(c.data);
            // Getting here means the file was accepted, so a row that names an error fails at this
            // point.
            EXPECT_FALSE(c.error) << c.data;
            EXPECT_EQ(archive.types.size(), 1u);
        } catch (const DocumentTypeExchangeError& error) {
            // ASSERT guards the dereference of c.error below when a row expected no error but one
            // was thrown.
            ASSERT_TRUE(c.error) << c.data << ": " << error.what();
            EXPECT_EQ(error.kind(), *c.error) << c.data;
            EXPECT_STREQ(error.what(), c.message.c_str()) << c.data;
        }
    }
}

// The same rows are used twice: first one by one through partner() and unterschiede(), then
// together as one import through vergleiche(), which must agree with them.
TEST(DocumentTypeMergeTest, PartnersAndDifferences) {
    const std::vector<TagRule> existing = {
        type("invoice", "Invoice", {"invoice", "bill"}, std::string("Prompt"), false, {"Finance"}),
        type("own", "  My Type "),
    };
    struct Case {
        TagRule incoming;
        std::optional<std::string> partnerId;
        std::vector<std::string> differences;
    };
    // In the first row the keywords trim and lower-case to "bill" and "invoice", the empty one
    // drops out, and the set equals the existing one. An id match goes before the name: "own"
    // finds its partner although it is now called "Other name". The differences are compared as a
    // vector, so their order counts too.
    const std::vector<Case> cases = {
        // Order, case, surrounding spaces and empty keywords do not count.
        {type("invoice", " INVOICE", {" Bill", "invoice ", ""}, std::string("  Prompt\n"), false, {"finance"}),
         "invoice",
         {}},
        // Paired by name when the id is new.
        {type("x1", "my type"), "own", {}},
        {type("x2", "My Type", {"k"}), "own", {"keywords"}},
        // How often a keyword occurs counts; prompt case counts; no prompt equals an empty one.
        {type("invoice", "Invoice", {"invoice", "bill", "bill"}, std::string("prompt"), false, {"Finance"}),
         "invoice",
         {"keywords", "extractionPrompt"}},
        {type("own", "Other name", {}, std::string("  "), true, {"t"}), "own", {"displayName", "tags", "isFallback"}},
        {type("new", "Brand new"), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto partner = DocumentTypeMerge::partner(c.incoming, existing);
        EXPECT_EQ(partner ? std::optional<std::string>(partner->id) : std::nullopt, c.partnerId) << c.incoming.id;
        // A type without a partner has nothing to be compared with; its row expects an empty list
        // that is not looked at here.
        if (partner) {
            EXPECT_EQ(DocumentTypeMerge::unterschiede(c.incoming, *partner), c.differences) << c.incoming.id;
        }
    }

    std::vector<TagRule> incoming;
    for (const auto& c : cases) incoming.push_back(c.incoming);
    auto lines = DocumentTypeMerge::vergleiche(incoming, existing);
    // ASSERT keeps the loop below, which reads incoming and statuses by the same index, from
    // running past the end.
    ASSERT_EQ(lines.size(), incoming.size());
    // These follow from the rows above: a partner without differences is gleich, a partner with
    // differences is abweichend, and no partner is neu.
    const std::vector<Status> statuses = {Status::gleich,     Status::gleich,     Status::abweichend,
                                          Status::abweichend, Status::abweichend, Status::neu};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].status, statuses[i]) << i;
        // A line goes by the incoming id, not the partner's: "x1" stays "x1" although it is paired
        // with "own". The overwrite set of anwenden() is filled with these ids.
        EXPECT_EQ(lines[i].id(), incoming[i].id);
        if (lines[i].status != Status::abweichend) {
            EXPECT_TRUE(lines[i].unterschiede.empty());
        }
    }
    EXPECT_FALSE(lines[5].vorhanden);
    EXPECT_EQ(DocumentTypeMerge::rawValue(Status::abweichend), "abweichend");
}

TEST(DocumentTypeMergeTest, MergeRules) {
    const std::vector<TagRule> existing = {
        type("a", "Alpha", {"a"}),
        type("b", "Beta", {"b"}, std::nullopt, true),
        type("c", "Gamma", {"c"}),
    };
    // Puts a rule into one string, such as "b:Beta*" with the star for the fallback, so that one
    // comparison covers order, id, name and fallback.
    auto names = [](const std::vector<TagRule>& rules) {
        std::vector<std::string> out;
        for (const auto& r : rules) out.push_back(r.id + ":" + r.displayName + (r.isFallback ? "*" : ""));
        return out;
    };
    struct Case {
        const char* title;
        std::vector<TagRule> incoming;
        // Holds incoming ids. "zz" in this set replaces the existing type "c", its partner by
        // name.
        std::set<std::string> overwrite;
        std::vector<std::string> expected;
    };
    // A replaced type keeps its place as well as its id: "zz" with the name "gamma" becomes
    // "c:gamma" in third position. "p1" and "p2" both pair with "c" and are applied in order, so
    // the name "GAMMA " stays. In the row with three types called "d", the last arrives as a
    // fallback but loses its star, because "b" already has one. When "b" itself is overwritten and
    // gives up the flag, "e" is the first one left with it and "f" loses it.
    const std::vector<Case> cases = {
        {"new types are appended, equal ones ignored",
         {type("d", "Delta"), type("a", "alpha", {"A"})},
         {},
         {"a:Alpha", "b:Beta*", "c:Gamma", "d:Delta"}},
        {"differing types are replaced only when chosen, keeping the existing id",
         {type("zz", "gamma", {"g"}), type("a", "Alpha", {"x"})},
         {"zz"},
         {"a:Alpha", "b:Beta*", "c:gamma"}},
        {"two incoming types with the same partner: the later wins",
         {type("p1", "Gamma", {"1"}), type("p2", "GAMMA ", {"2"})},
         {"p1", "p2"},
         {"a:Alpha", "b:Beta*", "c:GAMMA "}},
        {"an incoming fallback loses against the user's fallback",
         {type("c", "Gamma", {"c"}, std::nullopt, true), type("e", "Epsilon", {}, std::nullopt, true)},
         {"c"},
         {"a:Alpha", "b:Beta*", "c:Gamma", "e:Epsilon"}},
        {"new types sharing one id in the file are all kept, each under an id of its own",
         {type("d", "Delta"), type("d", "Delta two"), type("d", "Delta three", {}, std::nullopt, true)},
         {},
         {"a:Alpha", "b:Beta*", "c:Gamma", "d:Delta", "d-2:Delta two", "d-3:Delta three"}},
        {"overwriting the user's fallback with a non-fallback leaves the first remaining one",
         {type("b", "Beta", {"b"}), type("e", "Epsilon", {}, std::nullopt, true),
          type("f", "Phi", {}, std::nullopt, true)},
         {"b"},
         {"a:Alpha", "b:Beta", "c:Gamma", "e:Epsilon*", "f:Phi"}},
    };
    for (const auto& c : cases) {
        // The lines must be made against the same existing list that is then merged.
        auto lines = DocumentTypeMerge::vergleiche(c.incoming, existing);
        EXPECT_EQ(names(DocumentTypeMerge::anwenden(lines, existing, c.overwrite)), c.expected) << c.title;
    }

    // With no fallback in the user's list, the first fallback of the merged list stays.
    const std::vector<TagRule> plain = {type("a", "Alpha"), type("b", "Beta")};
    // "b" is replaced because it is chosen and brings the flag; "x" is appended after it, so it
    // comes second and loses its own.
    auto lines = DocumentTypeMerge::vergleiche(
        {type("b", "Beta", {}, std::nullopt, true), type("x", "X", {}, std::nullopt, true)}, plain);
    EXPECT_EQ(names(DocumentTypeMerge::anwenden(lines, plain, {"b"})),
              (std::vector<std::string>{"a:Alpha", "b:Beta*", "x:X"}));
}

TEST(DocumentTypeMergeTest, ImportIntoTheStoredList) {
    // The whole path of an import: read the file, compare, merge, save, load.
    auto home = kelvane::testing::makeTempFolder("kelvane-typeimport");
    {
        SettingsStore settings(home / "settings.json", nullptr);
        TagRulesStore store(settings, [] { return AppLanguage(AppLanguage::en); });
        store.save(TagRulesStore::builtInRules(AppLanguage::en));
        settings.set(TagRulesStore::versionKey, 4);

        // The stored types are the English built-ins and the incoming ones the German, which share
        // ids, so they pair up by id and differ in their texts. "receipt" has no partner and takes
        // the way of a new type.
        auto incoming = TagRulesStore::builtInRules(AppLanguage::de);
        incoming.push_back(type("receipt", "Quittung", {"quittung"}));
        auto file = DocumentTypeArchive(incoming, std::nullopt, std::nullopt, Date{}).encoded();
        auto archive = DocumentTypeArchive::read(file);
        auto lines = DocumentTypeMerge::vergleiche(archive.types, store.load());
        // Choosing each differing line stands for a user who accepts every replacement.
        std::set<std::string> overwrite;
        for (const auto& line : lines)
            if (line.status == Status::abweichend) overwrite.insert(line.id());
        // load() is called a second time, but nothing has been saved since the comparison, so the
        // lines still fit the list they are merged into.
        store.save(DocumentTypeMerge::anwenden(lines, store.load(), overwrite));

        auto loaded = store.load();
        ASSERT_EQ(loaded.size(), 14u);
        // The German name under the unchanged id "invoice" in first place shows that the type was
        // replaced where it stood, while "receipt" was added at the end.
        EXPECT_EQ(loaded[0].displayName, "Rechnung");
        EXPECT_EQ(loaded[0].id, "invoice");
        EXPECT_EQ(loaded.back().id, "receipt");
    }
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kelvane
