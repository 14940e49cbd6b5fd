// The web tab's share decisions on real share-list texts: proposals and their suffixes, the
// route words, taking over typed names and when the share switch can be used.
#include "Kelvane/knowledge/browser/WebSharingRules.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// Builds a project with just the fields these tests set; a store is plain unless the caller passes
// true for the vault flag.
KBProject store(const std::string& id, const std::string& name, bool vault = false) {
    KBProject p;
    p.id = id;
    p.name = name;
    p.isVault = vault;
    return p;
}

// Reads the shares text back through the store's own parser, so the tests check what was written
// and not only what was returned. The result is empty when the id has no record; tests that
// dereference it directly rely on the record being there.
std::optional<Webfreigabe> shareOf(const std::string& id, const std::string& json) {
    return WebfreigabeStore::eintrag(id, WebfreigabeStore::alle(std::optional<nlohmann::json>(json)));
}

TEST(WebSharingRulesTest, ProposalsComeFromTheNameAndAvoidTakenNamesAndRouteWords) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // Umlauts and ß are spelled out (ü to ue, ö to oe, ß to ss) and the space becomes a hyphen. A
    // name with nothing usable left falls back to "speicher". "page" and "ask" get a suffix
    // although no share holds them, while "files" stays free.
    const std::vector<Case> cases = {
        {"Über Größe", "ueber-groesse"},
        {"!!!", "speicher"},
        {"日本語の書類", "speicher"},
        {"Page", "page-2"},
        {"ask", "ask-2"},
        {"Files", "files"},
    };
    for (const auto& c : cases) {
        // The empty shares text means no names are taken, so a suffix here can only come from a
        // route word.
        auto on = webFreigabeAn("S1", store("S1", c.name), "");
        EXPECT_EQ(on.slug, c.expected) << c.name;
        EXPECT_TRUE(WebfreigabeStore::slugGueltig(on.slug)) << c.name;
        EXPECT_EQ(shareOf("S1", on.sharesJSON)->slug, c.expected);
    }
    EXPECT_EQ(webFreigabeAn("S1", std::nullopt, "").slug, "speicher");
}

TEST(WebSharingRulesTest, EqualNamesCountUpFromTwoOnTheBase) {
    std::string json;
    std::vector<std::string> slugs;
    // Each round passes on the text the previous one returned; without that, all three stores
    // would get "household".
    for (const char* id : {"S1", "S2", "S3"}) {
        auto on = webFreigabeAn(id, store(id, "Household"), json);
        json = on.sharesJSON;
        slugs.push_back(on.slug);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"household", "household-2", "household-3"}));

    // The name is already held by another id, and "Team" collides with it only once lower-cased.
    Webfreigabe team{"T0", "team", std::nullopt};
    EXPECT_EQ(webFreigabeAn("T1", store("T1", "Team"), WebfreigabeStore::json({team})).slug, "team-2");
}

// The 48-character limit includes the suffix: 60 x's are cut to 48, and the second store keeps 46
// plus "-2". In the last check, 46 characters would be 45 a's and a hyphen, so the hyphen goes and
// the result is 47 long.
TEST(WebSharingRulesTest, ALongNameAndItsSuffixStayValid) {
    const std::string name(60, 'x');
    auto first = webFreigabeAn("S1", store("S1", name), "");
    auto second = webFreigabeAn("S2", store("S2", name), first.sharesJSON);
    EXPECT_EQ(first.slug, std::string(48, 'x'));
    EXPECT_EQ(second.slug, std::string(46, 'x') + "-2");
    EXPECT_TRUE(WebfreigabeStore::slugGueltig(second.slug));
    // A cut that would leave a hyphen before the suffix drops it.
    EXPECT_EQ(webSlugCandidate(std::string(45, 'a') + "-bcd", {std::string(45, 'a') + "-bcd"}),
              std::string(45, 'a') + "-2");
}

TEST(WebSharingRulesTest, AnOldRecordAnswersUnderItsIdAndBlocksThatName) {
    // An empty slug marks a record without a name of its own. Its address comes from the id, here
    // the lower-cased "abcdef12", and counts as taken for other stores.
    Webfreigabe old{"ABCDEF12-3456", "", std::nullopt};
    const std::string json = WebfreigabeStore::json({old});
    EXPECT_EQ(webTakenSlugs("other", json), std::set<std::string>{"abcdef12"});
    Webfreigabe mine{"S1", "mine", std::nullopt};
    EXPECT_EQ(webSlugUebernehmen("abcdef12", mine, "S1", json).fehler,
              "Another knowledge store already uses this address name.");
}

TEST(WebSharingRulesTest, TypedNamesAreTrimmedLowerCasedAndChecked) {
    // The hash is there to show that a rename carries the password over.
    Webfreigabe share{"S1", "old", std::string("pbkdf2-sha256$1$00$00")};
    const std::string json = WebfreigabeStore::json({share});
    auto sales = webSlugUebernehmen("Sales ", share, "S1", json);
    EXPECT_FALSE(sales.fehler);
    // Must stop the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(sales.sharesJSON);
    EXPECT_EQ(shareOf("S1", *sales.sharesJSON)->slug, "sales");
    EXPECT_EQ(shareOf("S1", *sales.sharesJSON)->passwortHash, share.passwortHash);

    // One message covers every rejected form, the empty name included. Typed names are not
    // transliterated as proposals are, so "é" is refused; 49 letters is one over the limit.
    const std::string rule = "Only lowercase letters a\u2013z, digits and hyphens, up to 48 characters.";
    for (const std::string& bad :
         std::vector<std::string>{"-a", "a-", "a_b", "\u00e9", std::string(49, 'a'), "", "a\nb"}) {
        auto checked = webSlugUebernehmen(bad, share, "S1", json);
        EXPECT_EQ(checked.fehler, rule) << bad;
        EXPECT_FALSE(checked.sharesJSON) << bad;
    }
    // Hyphens are refused only at the ends; a double one inside is accepted.
    EXPECT_FALSE(webSlugUebernehmen("a--b", share, "S1", json).fehler);
    // The stored name again: nothing to write.
    auto same = webSlugUebernehmen(" OLD", share, "S1", json);
    // " OLD" becomes "old", the stored slug. Success can therefore come with neither an error nor
    // a new text, and a caller must not read the missing text as a failure.
    EXPECT_FALSE(same.fehler);
    EXPECT_FALSE(same.sharesJSON);
}

TEST(WebSharingRulesTest, OffThenOnIsAFreshShareWithoutPassword) {
    auto on = webFreigabeAn("S1", store("S1", "Tax"), "");
    Webfreigabe share = *shareOf("S1", on.sharesJSON);
    // Both values differ from what a new share gets, so anything surviving the off and on would
    // show up below.
    share.slug = "typed-name";
    share.passwortHash = "pbkdf2-sha256$1$00$00";
    std::string json = WebfreigabeStore::gesetzt(share, "S1", on.sharesJSON);
    json = webFreigabeOff("S1", json);
    EXPECT_FALSE(shareOf("S1", json));
    auto again = webFreigabeAn("S1", store("S1", "Tax"), json);
    // "tax" is derived from the store's name again, and without a suffix, because switching off
    // removed the old record.
    EXPECT_EQ(again.slug, "tax");
    EXPECT_FALSE(shareOf("S1", again.sharesJSON)->passwortHash);
}

// What the switch shows is what the server serves: a vault is never shared, and a share it
// kept from before it became one is not in effect (nor offered to switch) until it is plain.
TEST(WebSharingRulesTest, AVaultStoreIsNeverSharedAndItsSwitchCannotBeUsed) {
    // Both stores are plain when shared, so the text holds a record for V as well as P.
    const std::string kept =
        webFreigabeAn("V", store("V", "Vault"), webFreigabeAn("P", store("P", "Plain"), "").sharesJSON).sharesJSON;
    const auto shares = WebfreigabeStore::alle(std::optional<nlohmann::json>(kept));
    struct Case {
        std::optional<KBProject> project;
        bool inEffect;
        bool usable;
    };
    // The first two rows use the same id and record and differ only in the vault flag. Q has no
    // record, so it is not in effect but can be switched on.
    const std::vector<Case> cases = {
        {store("V", "Vault", true), false, false}, {store("V", "Vault"), true, true}, {store("P", "Plain"), true, true},
        {store("Q", "Unshared"), false, true},     {std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        const std::string id = c.project ? c.project->id : "";
        // Without a project there is nothing to look up, so the last row tests only the switch.
        if (c.project) {
            EXPECT_EQ(WebfreigabeStore::inEffect(*c.project, shares).has_value(), c.inEffect) << id;
        }
        EXPECT_EQ(canShareOnWeb(c.project), c.usable) << id;
    }
}

}  // namespace
}  // namespace kelvane::KBBrowser
