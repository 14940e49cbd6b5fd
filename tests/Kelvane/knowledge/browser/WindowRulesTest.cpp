// The window's small rules: pasted web addresses, the tag filter, names in progress,
// copies and missing entries, and the web share's address and password on a real
// settings file.
#include "Kelvane/knowledge/browser/WindowRules.h"

#include "Kelvane/folders/StoreFolderWatcher.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

using Texts = std::vector<std::string>;

// Leaves contentHash, duplicateOf and missingSince unset, so a test sets just the marks it is
// about. With the default size of 0, two rows of one name also agree in name and size.
KBDocument document(const std::string& id, const std::string& filename, std::int64_t bytes = 0) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = filename;
    d.byteSize = bytes;
    return d;
}

TEST(WindowRulesTest, PastedWebAddress) {
    struct Case {
        const char* name;
        Texts urls;
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a copied file", {"file:///home/me/a.pdf"}, std::nullopt, std::nullopt},
        {"mail link then two web links",
         {"mailto:a@b.org", "https://one.org/x", "http://two.org"},
         std::nullopt,
         "https://one.org/x"},
        {"upper-case scheme does not count", {"HTTPS://x.org"}, std::nullopt, std::nullopt},
        {"mixed-case scheme neither", {"Http://x.org"}, "HTTPS://x.org", std::nullopt},
        {"a URL wins over the text", {"http://url.org"}, "https://text.org", "http://url.org"},
        {"text with blanks and a line break", {}, "  https://example.org/page?q=1\n", "https://example.org/page?q=1"},
        {"text with tabs and CRLF", {}, "\thttp://example.org\r\n", "http://example.org"},
        {"text after a file URL", {"file:///tmp/a"}, "https://example.org", "https://example.org"},
        {"scheme only", {}, "https://", std::nullopt},
        {"no host", {}, "http:///path", std::nullopt},
        {"only a port", {}, "https://:8080/x", std::nullopt},
        {"user and host", {}, "https://me@example.org:8443/x", "https://me@example.org:8443/x"},
        {"an IPv6 host", {}, "http://[::1]:8787/web/a", "http://[::1]:8787/web/a"},
        {"upper-case text", {}, "HTTPS://example.org", std::nullopt},
        {"not a web address", {}, "ftp://example.org", std::nullopt},
        {"words around it", {}, "see https://example.org", std::nullopt},
        {"a blank inside", {}, "https://exa mple.org", std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
        {"empty text", {}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        // One expectation serves the whole table, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pastedWebAddress(c.urls, c.text), c.expected);
    }
}

TEST(WindowRulesTest, UriListEntries) {
    EXPECT_EQ(uriListEntries("# comment\r\nhttps://a.org\r\n\r\nHTTPS://b.org\n"),
              (Texts{"https://a.org", "HTTPS://b.org"}));
    EXPECT_EQ(uriListEntries(""), Texts{});
    // A last entry without a line end still counts.
    EXPECT_EQ(uriListEntries("file:///x"), (Texts{"file:///x"}));
}

TEST(WindowRulesTest, TogglingATagTwiceRestoresTheFilter) {
    std::set<std::string> filter = {"t1"};
    const KBTag tag{"t2", "Tax", std::nullopt};
    // The filter holds tag ids, so "t2" goes in and not the name "Tax".
    toggleTagFilter(filter, tag);
    EXPECT_EQ(filter, (std::set<std::string>{"t1", "t2"}));
    toggleTagFilter(filter, tag);
    EXPECT_EQ(filter, (std::set<std::string>{"t1"}));
}

TEST(WindowRulesTest, NamesInProgress) {
    const std::vector<KBDocument> documents = {
        document("1", "beta.pdf"),
        document("2", "Zeta.pdf"),
        document("3", "alpha.pdf"),
        document("4", "Zeta.pdf"),
        document("5", "e\xCC\x81t\xC3\xA9.pdf"),  // "été" decomposed, then composed
        document("6", "f.pdf"),
    };
    // "gone" matches no document and must add no name. Document 2 is in both sets and has to
    // appear in both results.
    const std::set<std::string> analyzing = {"1", "2", "gone"};
    const std::set<std::string> indexing = {"3", "4", "2", "5", "6"};
    // Capitals before small letters; the decomposed é composes and sorts after "f".
    EXPECT_EQ(laufendeNamen(true, analyzing, indexing, documents), (Texts{"Zeta.pdf", "beta.pdf"}));
    // Names are not merged: documents 2 and 4 each give "Zeta.pdf". The last name is sorted by its
    // composed form but returned with its stored bytes. Compared as stored, its plain "e" would
    // put it before "f.pdf".
    EXPECT_EQ(laufendeNamen(false, analyzing, indexing, documents),
              (Texts{"Zeta.pdf", "Zeta.pdf", "alpha.pdf", "f.pdf", "e\xCC\x81t\xC3\xA9.pdf"}));
    // With nothing indexing the result is empty; the analyzing set does not step in for it.
    EXPECT_EQ(laufendeNamen(false, analyzing, {}, documents), Texts{});
}

TEST(WindowRulesTest, DuplicateKey) {
    KBDocument plain = document("d", "a.pdf", 1200);
    // Without a hash the key is the name and the size, joined by a bar. Once a hash is set, it
    // replaces both.
    EXPECT_EQ(duplicateKey(plain), "a.pdf|1200");
    plain.contentHash = "abc123";
    EXPECT_EQ(duplicateKey(plain), "abc123");
    plain.contentHash = "";
    EXPECT_EQ(duplicateKey(plain), "");  // an empty hash is still a hash
}

TEST(WindowRulesTest, DuplicatesAndMissingEntries) {
    std::vector<KBDocument> documents = {document("a", "x.pdf"), document("b", "x.pdf"), document("c", "y.pdf"),
                                         document("d", "z.pdf")};
    documents[0].contentHash = documents[1].contentHash = "same";
    EXPECT_TRUE(duplicateDocs(documents).empty());  // equal content alone marks nothing
    documents[3].duplicateOf = "a";
    // An empty duplicateOf counts as a mark, because being set is what decides. Document d was
    // marked first, yet c comes first below: the result follows the list.
    documents[2].duplicateOf = "";
    const std::vector<KBDocument> copies = duplicateDocs(documents);
    // Stops the test here on a wrong size, since the next lines index into the result.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].id, "c");
    EXPECT_EQ(copies[1].id, "d");

    // The rows marked missing now, whatever the watcher's last pass counted.
    StoreFolderWatcher::Status bound;
    // Differs on purpose from the two rows marked below, so a result of 3 would show that the
    // watcher's figure was used.
    bound.missing = 3;
    const std::map<std::string, StoreFolderWatcher::Status> status = {{"p", bound}};
    std::vector<KBDocument> rows = {document("a", "a.pdf"), document("b", "b.pdf"), document("c", "c.pdf")};
    for (auto& row : rows) row.projectId = "p";
    // A default date is enough: a row is missing as soon as the field is set, whatever its value.
    rows[0].missingSince = rows[2].missingSince = Date{};
    EXPECT_EQ(missingCount(rows, status, "p"), 2);
    // The status map decides whether a project is counted at all. A project without an entry gives
    // 0, and so does "p" once the map is empty, although two of its rows are marked.
    EXPECT_EQ(missingCount(rows, status, "unbound"), 0);
    EXPECT_EQ(missingCount(rows, status, "all-projects"), 0);
    EXPECT_EQ(missingCount(rows, {}, "p"), 0);
}

TEST(WindowRulesTest, WebAddress) {
    const Webfreigabe withSlug{"ABCDEF12-3456-4000-8000-000000000000", "team", std::nullopt};
    const Webfreigabe withoutSlug{"ABCDEF12-3456-4000-8000-000000000000", "", std::nullopt};
    const Webfreigabe shortId{"AB", "", std::nullopt};
    int asked = 0;
    // Builds a lookup that counts its calls. The answer is captured by copy because the parameter
    // ends when this outer lambda returns; the counter is captured by reference so that the calls
    // add up in one place.
    auto address = [&](std::optional<std::string> answer) {
        return [&asked, answer] {
            ++asked;
            return answer;
        };
    };
    EXPECT_EQ(webAdresse(withSlug, false, 8787, address("192.168.1.20")), "http://127.0.0.1:8787/web/team");
    EXPECT_EQ(asked, 0);  // without network access the address is not even looked up
    EXPECT_EQ(webAdresse(withSlug, true, 8787, address("192.168.1.20")), "http://192.168.1.20:8787/web/team");
    // Two fallbacks at once: a lookup without an answer gives the loopback address, and an empty
    // slug gives the first eight characters of the project id in small letters, so
    // "ABCDEF12-3456-…" becomes "abcdef12".
    EXPECT_EQ(webAdresse(withoutSlug, true, 9000, address(std::nullopt)), "http://127.0.0.1:9000/web/abcdef12");
    // An id shorter than eight characters is used whole.
    EXPECT_EQ(webAdresse(shortId, false, 80, address(std::nullopt)), "http://127.0.0.1:80/web/ab");
    // Four addresses were built so far, two of them with network access, hence two lookups.
    EXPECT_EQ(asked, 2);
    // Leaves out the lookup argument. Network access is off, so the expected host does not depend
    // on the machine running the test.
    EXPECT_TRUE(webAdresse(withSlug, false, 8787).starts_with("http://127.0.0.1:8787/"));
}

TEST(WindowRulesTest, SettingTheSharePassword) {
    kelvane::testing::TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    const Webfreigabe other{"other", "o", std::nullopt};
    // "old" merely fills the hash field, so that a replaced value can be told from a kept one.
    const Webfreigabe mine{"mine", "m", std::string("old")};
    // "mine" is stored first, so its move to the end shows in the order read back.
    settings.set(SettingsKeys::apiServerWebSharedProjects, WebfreigabeStore::json({mine, other}));
    const std::string before = *settings.string(SettingsKeys::apiServerWebSharedProjects);

    std::string draft;
    // An empty draft is refused, and the stored text must stay exactly as it was.
    EXPECT_FALSE(webPasswortSetzen(settings, mine, "mine", draft));
    EXPECT_EQ(settings.string(SettingsKeys::apiServerWebSharedProjects), before);

    // Three blanks are a password like another one: only an empty draft is refused. After success
    // the draft is emptied.
    draft = "   ";
    EXPECT_TRUE(webPasswortSetzen(settings, mine, "mine", draft));
    EXPECT_EQ(draft, "");
    const std::vector<Webfreigabe> shares = WebfreigabeStore::alle(settings);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0], other);  // the other share keeps its place, the new one goes last
    EXPECT_EQ(shares[1].projectId, "mine");
    EXPECT_EQ(shares[1].slug, "m");
    // Must hold before the hash is dereferenced in the next lines.
    ASSERT_TRUE(shares[1].passwortHash);
    EXPECT_NE(*shares[1].passwortHash, "old");
    EXPECT_TRUE(WebfreigabeStore::passwortPasst(std::string("   "), shares[1].passwortHash));  // untrimmed
    EXPECT_FALSE(WebfreigabeStore::passwortPasst(std::string(""), shares[1].passwortHash));

    // A list stored as JSON rather than as its text is kept, not dropped.
    settings.set(SettingsKeys::apiServerWebSharedProjects, nlohmann::json::parse(WebfreigabeStore::json({other})));
    draft = "pw";
    EXPECT_TRUE(webPasswortSetzen(settings, mine, "mine", draft));
    // Two entries: "other", read from the JSON value, and the newly added "mine". Had the old list
    // been ignored, only one would remain.
    EXPECT_EQ(WebfreigabeStore::alle(settings).size(), 2u);
}

}  // namespace
}  // namespace kelvane::KBBrowser
