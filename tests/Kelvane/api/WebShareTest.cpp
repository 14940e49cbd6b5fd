// Shares of the question page: the stored shapes, rewriting, address words, passwords
// and the slowing down of repeated wrong passwords; page language and texts.
#include "Kelvane/api/WebChatSeite.h"
#include "Kelvane/websharing/WebfreigabeStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/sha.h>

namespace kelvane {
namespace {

using nlohmann::json;

// Tests the share records, address words, passwords, waiting times and page texts by direct calls,
// without a server. Most tests walk a table of inputs and expected results: stored values go into
// WebfreigabeStore and come back as records, new text or a verdict, and WebChatSeite is asked for
// languages, texts and finished HTML. This helper builds the older form of a stored password, the
// bare SHA-256 digest as 64 lower-case hex digits, which the password test needs beside the salted
// form that hash() makes.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first, so the byte 0xA7 becomes "a7". The digest bytes are unsigned, which
        // keeps both indexes within 0 to 15.
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
    }
    return out;
}

TEST(WebShareTest, StoredShapes) {
    struct Row {
        std::optional<json> stored;
        std::vector<Webfreigabe> expected;
    };
    // json("...") builds a JSON string whose text has still to be parsed, while json::array is a
    // ready array; both forms must read alike. Unreadable text and a bare number give an empty
    // list, an object without projectId is dropped, and a bare id becomes a record with an empty
    // slug.
    const std::vector<Row> rows = {
        {std::nullopt, {}},
        {json(""), {}},
        {json("[]"), {}},
        {json(R"([{"projectId":"A","slug":"a"}])"), {{"A", "a", std::nullopt}}},
        {json(R"([{"projectId":"A","slug":"a","passwortHash":null}])"), {{"A", "a", std::nullopt}}},
        {json(R"([{"projectId":"A","slug":"a","passwortHash":"h"}])"), {{"A", "a", "h"}}},
        {json(R"([{"projectId":"A"}])"), {}},
        {json(R"(["A","B"])"), {{"A", "", std::nullopt}, {"B", "", std::nullopt}}},
        {json::array({"A", "B"}), {{"A", "", std::nullopt}, {"B", "", std::nullopt}}},
        {json::array({{{"slug", "x"}}, {{"projectId", "B"}, {"passwortHash", 3}}}), {{"B", "", std::nullopt}}},
        {json("not json"), {}},
        {json(7), {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WebfreigabeStore::alle(row.stored), row.expected) << (row.stored ? row.stored->dump() : "none");
}

TEST(WebShareTest, SettingAShareKeepsOrderAndOneRecordPerStore) {
    const std::string three =
        WebfreigabeStore::json({{"A", "a", std::nullopt}, {"B", "b", "h"}, {"C", "c", std::nullopt}});
    // Setting a share removes the store's old record and appends the new one at the end: A, B, C
    // becomes B, C, A. A share without a password has no passwortHash key in the text at all, not
    // a null.
    EXPECT_EQ(json::parse(WebfreigabeStore::gesetzt(Webfreigabe{"A", "neu", std::nullopt}, "A", three)),
              json::parse(R"([{"projectId":"B","slug":"b","passwortHash":"h"},{"projectId":"C","slug":"c"},)"
                          R"({"projectId":"A","slug":"neu"}])"));
    // Without a share to set, the call only removes the record of the given id and leaves the
    // others in their order.
    EXPECT_EQ(json::parse(WebfreigabeStore::gesetzt(std::nullopt, "A", three)),
              json::parse(R"([{"projectId":"B","slug":"b","passwortHash":"h"},{"projectId":"C","slug":"c"}])"));
    // Older text of bare ids becomes records on the first write.
    EXPECT_EQ(json::parse(WebfreigabeStore::gesetzt(std::nullopt, "Z", R"(["A","B"])")),
              json::parse(R"([{"projectId":"A","slug":""},{"projectId":"B","slug":""}])"));
    // Shares are found by project id and with exact case: "b" is the slug of store B, yet it does
    // not count as shared.
    EXPECT_TRUE(WebfreigabeStore::istFreigegeben("B", three));
    EXPECT_FALSE(WebfreigabeStore::istFreigegeben("b", three));
    // With an empty slug the address word comes from the project id, here its eight characters
    // before the hyphen in lower case. Records made from bare ids get an address this way.
    EXPECT_EQ((Webfreigabe{"ABCDEF12-3456", "", std::nullopt}.effectiveSlug()), "abcdef12");
}

TEST(WebShareTest, Slugs) {
    // A valid slug has 1 to 48 characters from a-z, 0-9 and the hyphen, with no hyphen at either
    // end; two hyphens in a row inside are accepted.
    const std::vector<std::pair<std::string, bool>> valid = {
        {"buchhaltung-2024", true},
        {"", false},
        {"-abc", false},
        {"abc-", false},
        {"Abc", false},
        {"äbc", false},
        {"a b", false},
        {"a_b", false},
        {"a.b", false},
        {"a--b", true},
        {std::string(48, 'a'), true},
        {std::string(49, 'a'), false},
    };
    for (const auto& [slug, expected] : valid) EXPECT_EQ(WebfreigabeStore::slugGueltig(slug), expected) << slug;

    // German letters are spelled out (ä as ae, ß as ss), other accents fall away, and a run of
    // other characters becomes one hyphen. Names that leave nothing usable become "speicher". In
    // the last row the cut at 48 characters would fall right behind the hyphen, so the hyphen goes
    // too and 47 characters remain.
    const std::vector<std::pair<std::string, std::string>> proposals = {
        {"Verträge & Übergaben", "vertraege-uebergaben"},
        {"Café Crème 2024", "cafe-creme-2024"},
        {"Straße", "strasse"},
        {"España", "espana"},
        {"日本語", "speicher"},
        {"Документы", "speicher"},
        {"  --Rechnungen!!  ", "rechnungen"},
        {std::string(60, 'x'), std::string(48, 'x')},
        {std::string(47, 'x') + " yz", std::string(47, 'x')},
    };
    for (const auto& [name, expected] : proposals) {
        EXPECT_EQ(WebfreigabeStore::slugVorschlag(name), expected) << name;
        // Whatever is proposed must pass the validity check as well, so a change to the rules in
        // one function has to be made in the other.
        EXPECT_TRUE(WebfreigabeStore::slugGueltig(WebfreigabeStore::slugVorschlag(name))) << name;
    }
}

TEST(WebShareTest, Passwords) {
    const std::string fresh = WebfreigabeStore::hash("geheim");
    // The stored text carries its method and number of rounds in front of salt and digest,
    // separated by "$".
    EXPECT_THAT(fresh, ::testing::StartsWith("pbkdf2-sha256$210000$"));
    // 64 characters is the length of the older bare digest, so the new form must not have it if
    // the two are to be told apart by length.
    EXPECT_NE(fresh.size(), 64u);
    EXPECT_NE(WebfreigabeStore::hash("geheim"), fresh);  // salted
    const std::string old = sha256Hex("geheim");
    const std::string changed = WebfreigabeStore::hash("neu");
    std::string forged = fresh;
    // The search starts right behind the fixed prefix and so finds the "$" that ends the salt; the
    // character before it is the last salt digit. The reference points into forged, so the
    // assignment below changes that string in place.
    char& saltDigit = forged[forged.find('$', std::string("pbkdf2-sha256$210000$").size()) - 1];
    saltDigit = saltDigit == '0' ? '1' : '0';

    struct Row {
        std::optional<std::string> given;
        std::optional<std::string> stored;
        bool opens;
    };
    // An absent or empty stored hash means no password is set. Otherwise the match is exact, down
    // to case and a trailing space, and a stored text with zero rounds, an unreadable count or an
    // unknown method opens for nobody. The row that opens fresh stands before those with changed
    // and forged, so these are judged after "geheim" has already opened once.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, true},
        {"anything", "", true},
        {std::nullopt, fresh, false},
        {"", fresh, false},
        {"geheim", fresh, true},
        {"geheim ", fresh, false},
        {"Geheim", fresh, false},
        {"geheim", old, true},
        {"geheim ", old, false},
        {"geheim", "pbkdf2-sha256$0$00$00", false},
        {"geheim", "pbkdf2-sha256$abc$00$00", false},
        {"geheim", "md5$1$00$00", false},
        // A password changed since: the old one opened before, and opens it no longer.
        {"geheim", changed, false},
        {"neu", changed, true},
        // The digest of the opened hash with another salt is no share of that password.
        {"geheim", forged, false},
    };
    // Twice: a password that opened once is taken again without its rounds, and that must
    // give every verdict as the first pass did.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& row : rows)
            EXPECT_EQ(WebfreigabeStore::passwortPasst(row.given, row.stored), row.opens)
                << "pass " << pass << ": " << row.given.value_or("<none>") << " / " << row.stored.value_or("<none>");
}

TEST(WebShareTest, RepeatedFailuresWaitLonger) {
    // An instance of its own instead of the shared one, so the counts start at zero whatever other
    // tests did.
    PasswordThrottle throttle;
    std::vector<long long> waits;
    // failure() only returns the time to wait and does not sleep, so twelve failures in a row take
    // no time here.
    for (int i = 0; i < 12; ++i) waits.push_back(throttle.failure("10.0.0.5").count());
    // Three failures are free, the fourth costs one second, and each further one doubles it. After
    // 16000 the next step would be 32000, which the limit cuts to 30000.
    EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
    EXPECT_EQ(throttle.failure("10.0.0.6").count(), 0);  // another address starts afresh
    // A success clears the count for that address: the failure after it waits 0 again instead of
    // 30000.
    throttle.success("10.0.0.5");
    EXPECT_EQ(throttle.failure("10.0.0.5").count(), 0);
}

TEST(WebShareTest, PageLanguage) {
    struct Row {
        std::optional<std::string> forced;
        std::optional<std::string> header;
        std::string expected;
    };
    // A forced language wins over the header if the page has it, whatever its case or region, so
    // "EN-us" gives "en". An unknown one such as "xx" or "fr" is passed over and the header
    // decides. Empty entries in the header are skipped.
    const std::vector<Row> rows = {
        {std::nullopt, "de-DE,de;q=0.9,en;q=0.8", "de"},
        {std::nullopt, "fr-CH;q=0.1, en", "en"},
        {std::nullopt, "fr-FR,de;q=0.8", "de"},  // the first language the page has texts in
        {"EN-us", "de", "en"},
        {"xx", "ar-EG", "ar"},
        {"fr", "de-AT", "de"},
        {"de", "en-GB", "de"},
        {std::nullopt, " ,;, zh-Hans, ar", "ar"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WebChatSeite::sprache(row.forced, row.header), row.expected) << row.header.value_or("");
    // With no language in common the test leaves open which one is chosen, and asks only that the
    // page has texts in it.
    EXPECT_THAT((std::vector<std::string>{"en", "de", "ar"}),
                ::testing::Contains(WebChatSeite::sprache(std::nullopt, "nn-NO")));
}

TEST(WebShareTest, PageTexts) {
    for (const std::string language : {"de", "ar"}) {
        auto texts = WebChatSeite::texte(language);
        auto english = WebChatSeite::texte("en");
        // Adding or removing a page text means changing this number and every language's table,
        // since the sizes must agree.
        ASSERT_EQ(english.size(), 41u);
        ASSERT_EQ(texts.size(), english.size());
        // A text equal to the English one counts as not translated, so every entry has to differ
        // in both languages.
        for (const auto& [key, text] : texts) EXPECT_NE(text, english[key]) << language << " " << key;
    }
    // A language without a table of its own gets the English texts.
    auto fallback = WebChatSeite::texte("fi");
    EXPECT_EQ(fallback["offline"], "No connection to the computer.");
    for (const auto& [key, text] : WebChatSeite::texte("en"))
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Mac")));

    // The language also sets the writing direction, and the slug reaches the script as START.
    // Without a slug START is an empty string, as the German page below shows.
    const std::string arabic = WebChatSeite::html("ar", "vertraege");
    EXPECT_THAT(arabic, ::testing::HasSubstr("<html lang=\"ar\" dir=\"rtl\">"));
    EXPECT_THAT(arabic, ::testing::HasSubstr("const START='vertraege';"));
    const std::string german = WebChatSeite::html("de", std::nullopt);
    EXPECT_THAT(german, ::testing::HasSubstr("dir=\"ltr\""));
    // The three escaped bytes are the en dash in UTF-8.
    EXPECT_THAT(german, ::testing::HasSubstr("<title>Kelvane \xE2\x80\x93 Den Dokumentenspeicher fragen</title>"));
    EXPECT_THAT(german, ::testing::HasSubstr("const START='';"));
    // Until the store list has arrived no store is selected: a question sent then would be lost.
    EXPECT_THAT(german, ::testing::ContainsRegex("<input id=\"q\"[^>]* disabled>"));
    EXPECT_THAT(german, ::testing::ContainsRegex("<button id=\"send\"[^>]* disabled>"));
    // The finished page must hold none of the template's marks; one left over means a value was
    // not filled in.
    for (const auto& placeholder : {"{{LANG}}", "{{DIR}}", "{{TITLE}}", "{{TEXTE}}", "{{SLUG}}"})
        EXPECT_THAT(german, ::testing::Not(::testing::HasSubstr(placeholder)));
    // No text can close the script element early.
    const auto script = german.substr(german.find("const T="));
    EXPECT_THAT(script.substr(0, script.find('\n')), ::testing::Not(::testing::HasSubstr("</")));
}

}  // namespace
}  // namespace kelvane
