// The window's document filters and the tag filter row's choices, over small lists built here.
#include "Kelvane/knowledge/browser/DocumentFilters.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

using Ids = std::vector<std::string>;

// Checks which documents the browser's filters keep and in what order, and what the tag filter row
// offers. Most tests fill a Filters value and call run(), which hands its fields to
// filteredDocuments and reduces the result to ids, so one comparison covers both the selection and
// its order. The small builders set only what the filters look at; a document built without a
// filename is called after its id, such as "abc.pdf".
KBDocument document(const std::string& id, std::optional<std::string> hash = std::nullopt,
                    const std::string& filename = {}, std::int64_t size = 0) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = filename.empty() ? id + ".pdf" : filename;
    d.byteSize = size;
    d.contentHash = std::move(hash);
    return d;
}

KBTag tag(const std::string& id) {
    return KBTag{id, id, std::nullopt};
}

Ids ids(const std::vector<KBDocument>& list) {
    Ids out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

// Every filter is off by default, so a test sets only those it is about.
struct Filters {
    std::vector<KBDocument> documents;
    std::map<std::string, std::vector<KBTag>> tagsByDoc;
    std::map<std::string, KBDeadline> deadlinesByDoc;
    bool smartFolder = false;
    Ids smartScopeIds;
    bool deadlineFilterActive = false;
    std::set<std::string> selectedTagIds;
    bool allStores = false;

    Ids run() const {
        // The fields are passed by position, so their order here must follow that of the struct
        // filteredDocuments takes.
        return ids(filteredDocuments({documents, tagsByDoc, deadlinesByDoc, smartFolder, smartScopeIds,
                                      deadlineFilterActive, selectedTagIds, allStores}));
    }
};

TEST(DocumentFiltersTest, EachFilterNarrowsInTheDocumentsOrder) {
    Filters base;
    base.documents = {document("abc"), document("a"), document("none"), document("ab"), document("old")};
    // "none" and "old" have no entry at all, which must count as having no tags. "ab" lists B
    // before A to show that the order of a document's tags does not matter.
    base.tagsByDoc = {{"abc", {tag("A"), tag("B"), tag("C")}}, {"a", {tag("A")}}, {"ab", {tag("B"), tag("A")}}};
    KBDeadline past;
    past.date = dateFromSeconds(86400.0 * 365 * 3);  // long past: any entry counts
    base.deadlinesByDoc = {{"old", past}, {"a", past}};
    struct Case {
        const char* name;
        std::function<void(Filters&)> set;
        Ids expected;
    };
    const Case cases[] = {
        {"nothing on: the documents unchanged", [](Filters&) {}, {"abc", "a", "none", "ab", "old"}},
        {"tags combine with AND",
         [](Filters& f) {
             // "a" has only A and drops out; "abc" stays, since a further tag such as C does no
             // harm.
             f.selectedTagIds = {"A", "B"};
         },
         {"abc", "ab"}},
        {"one tag", [](Filters& f) { f.selectedTagIds = {"A"}; }, {"abc", "a", "ab"}},
        {"an unknown tag keeps nothing", [](Filters& f) { f.selectedTagIds = {"Z"}; }, {}},
        {"any deadline passes", [](Filters& f) { f.deadlineFilterActive = true; }, {"a", "old"}},
        {"deadline and tag",
         [](Filters& f) {
             // The deadline leaves "a" and "old"; of these only "a" has tag A.
             f.deadlineFilterActive = true;
             f.selectedTagIds = {"A"};
         },
         {"a"}},
        {"a smart folder keeps its matches in the documents' order",
         [](Filters& f) {
             f.smartFolder = true;
             // "old" is ranked before "abc" here, yet the result follows the document list. "zzz"
             // matches no document and is passed over.
             f.smartScopeIds = {"old", "abc", "zzz"};
         },
         {"abc", "old"}},
        {"a smart folder without matches shows nothing", [](Filters& f) { f.smartFolder = true; }, {}},
        {"matches without a smart folder change nothing",
         [](Filters& f) { f.smartScopeIds = {"a"}; },
         {"abc", "a", "none", "ab", "old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so no setting carries over to the next.
        Filters f = base;
        c.set(f);
        EXPECT_EQ(f.run(), c.expected);
    }
}

TEST(DocumentFiltersTest, AllStoresKeepsTheFirstOfEachDuplicateKey) {
    Filters f;
    // h1 and h2 share a content hash. The n documents have none and are compared by filename and
    // size: n1 and n2 are both "a.pdf" with 5 bytes and merge, while n3 with 6 bytes stays.
    f.documents = {document("h1", "hash"),         document("h2", "hash"),         document("n1", {}, "a.pdf", 5),
                   document("n2", {}, "a.pdf", 5), document("n3", {}, "a.pdf", 6), document("other", "hash2")};
    EXPECT_EQ(f.run(), (Ids{"h1", "h2", "n1", "n2", "n3", "other"}));  // a store window merges nothing
    f.allStores = true;
    EXPECT_EQ(f.run(), (Ids{"h1", "n1", "n3", "other"}));
}

// The store lists newest first, so a copy made of "beta.txt" comes before it; over all stores the
// one row of their content is the original's, under the name its own store shows.
TEST(DocumentFiltersTest, AllStoresShowsTheOriginalOfACopyUnderItsOwnName) {
    const auto at = [](int day) { return dateFromSeconds(86400.0 * day); };
    auto original = document("orig", "hash", "beta.txt");
    original.addedAt = at(1);
    auto flagged = document("copy", "hash", "beta copy.txt");
    flagged.addedAt = at(3);
    // The copy points to its original, so it must give way although it comes first in the list.
    flagged.duplicateOf = "orig";
    auto elsewhere = document("other-store", "hash", "beta.txt");
    elsewhere.projectId = "q";
    elsewhere.addedAt = at(2);
    auto unflagged = document("unflagged", "hash2", "gamma copy.txt");
    unflagged.addedAt = at(5);
    auto first = document("first", "hash2", "gamma.txt");
    first.addedAt = at(4);
    Filters f;
    f.allStores = true;
    f.documents = {flagged, elsewhere, original, unflagged, first};
    // For "hash", the original from day 1 wins over the copy and the other store's document. For
    // "hash2" nothing is flagged, and "first" from day 4 wins over the day 5 document listed
    // before it.
    EXPECT_EQ(f.run(), (Ids{"orig", "first"}));
    // With the original out of the list, the unflagged document of the other store stands for the
    // content. "unflagged" now has no rival and stays, whatever its filename says.
    f.documents = {elsewhere, flagged, unflagged};
    EXPECT_EQ(f.run(), (Ids{"other-store", "unflagged"}));
}

TEST(DocumentFiltersTest, SmartScopeDocumentsFollowTheRanking) {
    const std::vector<KBDocument> filtered = {document("a"), document("b"), document("c")};
    // Here the ranking sets the order, unlike in filteredDocuments: "c" comes before "a". "gone"
    // is not among the documents and "b" is not ranked, so both are left out.
    EXPECT_EQ(ids(smartScopeDocuments(filtered, {"c", "gone", "a"})), (Ids{"c", "a"}));
    EXPECT_EQ(ids(smartScopeDocuments(filtered, {})), Ids{});
}

TEST(DocumentFiltersTest, TagRowChoices) {
    EXPECT_TRUE(showsFilterRow(false, true));  // deadlines without tags
    EXPECT_TRUE(showsFilterRow(true, false));
    EXPECT_FALSE(showsFilterRow(false, false));

    std::vector<KBTag> six, seven;
    // Builds t0 to t5 and t0 to t6, the two sizes on either side of the switch from chips to a
    // menu.
    for (int i = 0; i < 7; ++i) {
        if (i < 6) six.push_back(tag("t" + std::to_string(i)));
        seven.push_back(tag("t" + std::to_string(i)));
    }
    const std::set<std::string> selected = {"t5", "t1"};
    EXPECT_FALSE(tagFilterUsesMenu(six.size()));
    EXPECT_TRUE(tagFilterUsesMenu(seven.size()));
    EXPECT_EQ(tagFilterChips(six, selected).size(), 6u);  // every tag under the threshold
    const auto chips = tagFilterChips(seven, selected);
    ASSERT_EQ(chips.size(), 2u);  // from seven only the selected ones, in the tags' order
    EXPECT_EQ(chips[0].id, "t1");
    EXPECT_EQ(chips[1].id, "t5");
    // With the menu in use and nothing selected, no chip is left to show.
    EXPECT_TRUE(tagFilterChips(seven, {}).empty());

    // A selected tag or the flag is enough on its own to offer clearing.
    EXPECT_FALSE(showsClearTagFilter({}, false));
    EXPECT_TRUE(showsClearTagFilter({"t1"}, false));
    EXPECT_TRUE(showsClearTagFilter({}, true));
}

}  // namespace
}  // namespace kelvane::KBBrowser
