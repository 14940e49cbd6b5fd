// The order of a window's documents by sort key and by field column, and its memo, over small
// lists built here (names compared in en_US).
#include "Kelvane/knowledge/browser/DocumentOrder.h"

#include "KelvaneCore/services/LocalizedCompare.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvane::KBBrowser {
namespace {

using Ids = std::vector<std::string>;
using nlohmann::json;

// The numbers default to 0, so documents that do not set them tie on those keys and show how a tie
// is settled.
KBDocument document(const std::string& id, const std::string& filename, double added = 0, std::int64_t size = 0,
                    std::int64_t chunks = 0) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = filename;
    d.addedAt = dateFromSeconds(added);
    d.byteSize = size;
    d.chunkCount = chunks;
    return d;
}

Ids ids(const std::vector<KBDocument>& list) {
    Ids out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

Ids reversed(Ids list) {
    std::reverse(list.begin(), list.end());
    return list;
}

// Owns the tables a sort looks things up in. A document without an entry in a table is the missing
// value that many of the cases are about.
struct World {
    std::vector<KBDocument> documents;
    std::map<std::string, std::vector<KBTag>> tags;
    std::map<std::string, KBDeadline> deadlines;
    std::map<std::string, int> versions;
    std::map<std::string, std::string> projects, folders;
    std::map<std::string, Date> created;
    // The result points into this World and its functions capture this, so the World must outlive
    // it and stay where it is. In return, a later change to the tables is seen without building
    // the data again.
    DocumentSortData data() const {
        DocumentSortData d;
        d.tagsByDoc = &tags;
        d.deadlinesByDoc = &deadlines;
        d.versionCountsByDoc = &versions;
        d.projectName = [this](const KBDocument& doc) -> std::optional<std::string> {
            if (auto f = projects.find(doc.id); f != projects.end()) return f->second;
            return std::nullopt;
        };
        d.subfolderPath = [this](const KBDocument& doc) -> std::optional<std::string> {
            if (auto f = folders.find(doc.id); f != folders.end()) return f->second;
            return std::nullopt;
        };
        // Both dates of the pair get the one stored date; a document without an entry gets two
        // empty ones, which stands for a file date that is not known.
        d.fileDates = [this](const KBDocument& doc) -> std::pair<std::optional<Date>, std::optional<Date>> {
            if (auto f = created.find(doc.id); f != created.end()) return {f->second, f->second};
            return {};
        };
        d.locale = "en_US";
        return d;
    }
};

KBTag tag(const std::string& name) {
    return KBTag{name, name, std::nullopt};
}

TEST(DocumentOrderTest, SortKeysByTheirRules) {
    KBDeadline soon, later;
    soon.date = dateFromSeconds(100);
    later.date = dateFromSeconds(200);
    struct Case {
        const char* name;
        std::vector<KBDocument> documents;
        // Fills the tables of a fresh World; empty for cases that need nothing but the documents.
        std::function<void(World&)> set;
        std::string key;
        Ids ascending;
    };
    // Ids tell apart documents whose names tie. Where a key settles ties by name, the input puts
    // the names in the wrong order, so that keeping the input order would fail; the date and
    // deadline cases expect the input order instead.
    const Case cases[] = {
        {"names: digit runs by value",
         {document("10", "File 10"), document("9", "File 9"), document("b", "b"), document("A", "A")},
         {},
         "name",
         {"A", "b", "9", "10"}},
        {"date added, ties keep their order",
         {document("x", "x", 5), document("y", "y", 1), document("z", "z", 5)},
         {},
         "dateAdded",
         {"y", "x", "z"}},
        {"an unknown key is the date added",
         {document("x", "x", 5), document("y", "y", 1)},
         {},
         "DateAdded",
         {"y", "x"}},
        {"size", {document("big", "a", 0, 90), document("small", "b", 0, 10)}, {}, "size", {"small", "big"}},
        {"kind: letter case ignored, then names; no extension first",
         {document("b", "b.PDF"), document("a", "a.pdf"), document("n", "README"), document("t", "t.txt")},
         {},
         "kind",
         {"n", "a", "b", "t"}},
        {"created: a missing file date is the date added",
         {document("gone", "g", 50), document("file", "f", 0)},
         [](World& w) { w.created["file"] = dateFromSeconds(100); },
         "created",
         {"gone", "file"}},
        {"tags: tagged by their joined lower-case names, then the rest by name",
         {document("none2", "z"), document("beta", "b"), document("none1", "a"), document("alpha", "c")},
         [](World& w) {
             // The lower-case names compare as "beta" against a text that begins with "alpha", so
             // the document alpha comes first. The two untagged ones follow by filename, "a"
             // before "z", against their input order.
             w.tags["beta"] = {tag("Beta")};
             w.tags["alpha"] = {tag("alpha"), tag("Zed")};
         },
         "tags",
         {"alpha", "beta", "none1", "none2"}},
        {"deadline: without one last, in input order",
         {document("n1", "n1"), document("later", "l"), document("n2", "n2"), document("soon", "s")},
         [&](World& w) {
             // Dates 100 and 200 put soon before later. The two without a deadline keep their
             // input order and are not sorted by name, unlike the untagged documents above.
             w.deadlines["later"] = later;
             w.deadlines["soon"] = soon;
         },
         "deadline",
         {"soon", "later", "n1", "n2"}},
        {"project: missing names empty, ties by name",
         {document("b", "b"), document("none", "n"), document("a", "a")},
         [](World& w) {
             // A missing project counts as an empty name and so stands before "Store". The two
             // documents of the same project are ordered by filename.
             w.projects["a"] = "Store";
             w.projects["b"] = "Store";
         },
         "project",
         {"none", "a", "b"}},
        {"versions: missing counts 0, ties by name",
         {document("three", "t"), document("zero", "z"), document("one", "o"), document("a", "a")},
         [](World& w) {
             // "a" and "zero" have no entry and count as 0, which puts them first; their filenames
             // "a" and "z" settle the tie.
             w.versions["three"] = 3;
             w.versions["one"] = 1;
         },
         "versions",
         {"a", "zero", "one", "three"}},
        {"subfolder: missing path empty",
         {document("deep", "d"), document("top", "t"), document("none", "n")},
         [](World& w) {
             // The paths compare as "", "A" and "B/C", so the document without one comes first.
             w.folders["deep"] = "B/C";
             w.folders["top"] = "A";
         },
         "subfolder",
         {"none", "top", "deep"}},
        {"chunks: ties by name",
         {document("b", "b", 0, 0, 3), document("a", "a", 0, 0, 3), document("c", "c", 0, 0, 1)},
         {},
         "chunks",
         {"c", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        // Calling an empty std::function throws, so cases without a set step are skipped here.
        if (c.set) c.set(world);
        const auto data = world.data();
        // The empty column id means no field column is chosen, so the sort key decides. Turned
        // round, the deadline case gives n2, n1, later, soon: documents without a deadline then
        // come first, while in a field column the empty values stay last both ways.
        EXPECT_EQ(ids(sortiertRoh(c.documents, {c.key, true}, "", data, {})), c.ascending);
        // Descending mirrors the whole ascending order, missing values and ties included.
        EXPECT_EQ(ids(sortiertRoh(c.documents, {c.key, false}, "", data, {})), reversed(c.ascending));
        // An empty list and a list of one must come through each key unchanged, here in descending
        // order.
        EXPECT_TRUE(sortiertRoh({}, {c.key, false}, "", data, {}).empty());
        EXPECT_EQ(ids(sortiertRoh({c.documents.front()}, {c.key, false}, "", data, {})), Ids{c.documents.front().id});
    }
}

TEST(DocumentOrderTest, FieldColumnKeys) {
    World world;
    const auto data = world.data();
    // The two columns differ in the flag that makes a column numeric. It decides how a value is
    // read: the text "9" becomes a number in the numeric column, while the number 2 becomes text
    // in the other.
    const BelegBlatt::Spalte numeric{"amount", "Amount", true, false};
    const BelegBlatt::Spalte text{"issuer", "Issuer", false, false};
    struct Case {
        const char* name;
        BelegBlatt::Spalte column;
        std::vector<std::pair<std::string, std::optional<json>>> values;
        Ids ascending, descending;
    };
    // Ascending, numbers come before dates and dates before texts, and descending turns that
    // round. Empty values stay behind everything in both directions, and nullopt, null and "" all
    // count as empty. Among themselves they do swap: blank before null ascending, null before
    // blank descending.
    const Case cases[] = {
        {"numbers, the empty one last both ways",
         numeric,
         {{"ten", json(10)}, {"empty", std::nullopt}, {"nine", json("9")}},
         {"nine", "ten", "empty"},
         {"ten", "nine", "empty"}},
        {"two date notations are dates in a text column",
         text,
         {{"late", json("2024-03-01")}, {"early", json("01.02.2024")}},
         {"early", "late"},
         {"late", "early"}},
        {"a number before a date, then texts",
         numeric,
         {{"text", json("abc")}, {"date", json("2024-01-01T10:00:00")}, {"number", json(5)}},
         {"number", "date", "text"},
         {"text", "date", "number"}},
        {"a number in a text column is text", text, {{"b", json("b")}, {"n", json(2)}}, {"n", "b"}, {"b", "n"}},
        {"blank texts count as empty",
         text,
         {{"blank", json("")}, {"x", json("x")}, {"null", json(nullptr)}},
         {"x", "blank", "null"},
         {"x", "null", "blank"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KBDocument> docs;
        std::map<std::string, std::optional<json>> values;
        for (const auto& [id, v] : c.values) {
            // The id serves as the filename too, so the name order is known and differs from the
            // expected order: by name, "empty" would come first in the opening case.
            docs.push_back(document(id, id));
            values[id] = v;
        }
        // The function reads values by reference, which lives as long as this round of the loop.
        // at throws for an id that is not in the table, so a lookup for a wrong document cannot
        // pass unnoticed.
        FieldSortData fields{{text, numeric},
                             [&](const BelegBlatt::Spalte&, const KBDocument& d) { return values.at(d.id); }};
        // The column id wins over the "name" key of the setting, which then supplies the
        // direction.
        EXPECT_EQ(ids(sortiertRoh(docs, {"name", true}, c.column.id, data, fields)), c.ascending);
        EXPECT_EQ(ids(sortiertRoh(docs, {"name", false}, c.column.id, data, fields)), c.descending);
    }
    // A field column that is gone: the sort key decides.
    const std::vector<KBDocument> docs = {document("b", "b"), document("a", "a")};
    // No value function is given, and calling the empty one would throw. The sort must therefore
    // notice that the column is gone before it asks for a value.
    EXPECT_EQ(ids(sortiertRoh(docs, {"name", true}, "removed", data, {{text}, {}})), (Ids{"a", "b"}));
}

// std::stable_sort requires a strict weak order, and its behaviour is undefined without one. Keys
// of mixed kinds are where that breaks easily, so the rules are tried on each triple of 60 keys.
TEST(DocumentOrderTest, FieldKeyComparisonIsAStrictWeakOrder) {
    // The fixed seed gives the same keys in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<FieldSortKey> keys;
    for (int i = 0; i < 60; ++i) {
        FieldSortKey k;
        // Each key gets at most one of its three parts. The values come from ranges of four or
        // five, so that among 60 keys many are equal and the rules for ties are exercised.
        switch (random() % 4) {
            case 0: k.number = static_cast<double>(random() % 5); break;
            case 1: k.date = dateFromSeconds(static_cast<double>(random() % 5)); break;
            case 2: k.text = std::string(1, static_cast<char>('a' + random() % 4)); break;
            default: break;  // empty
        }
        keys.push_back(k);
    }
    const LocalizedStandardOrder order("en_US");
    // Both directions are needed: because empty keys stay last either way, descending is not
    // simply ascending with its arguments swapped.
    for (const bool ascending : {true, false}) {
        const auto less = [&](const FieldSortKey& a, const FieldSortKey& b) {
            return fieldKeyBefore(a, b, ascending, order);
        };
        // Two keys are equivalent when neither comes before the other; the sort treats them as a
        // tie.
        const auto equivalent = [&](const FieldSortKey& a, const FieldSortKey& b) {
            return !less(a, b) && !less(b, a);
        };
        for (const auto& a : keys) {
            // No key may come before itself, or equal keys would each claim to be first.
            EXPECT_FALSE(less(a, a));
            for (const auto& b : keys)
                for (const auto& c : keys) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c));
                    }
                    // Ties must carry over as well. If a tied with b and b with c while a came
                    // before c, the result would depend on which pairs the sort happens to
                    // compare.
                    if (equivalent(a, b) && equivalent(b, c)) {
                        EXPECT_TRUE(equivalent(a, c));
                    }
                }
        }
        auto sortedKeys = keys;
        std::stable_sort(sortedKeys.begin(), sortedKeys.end(), less);
        EXPECT_TRUE(std::is_sorted(sortedKeys.begin(), sortedKeys.end(), less));
    }
}

TEST(DocumentOrderTest, MemoKeyHasEveryPart) {
    SortMemoKey key{"size", true, "amount", 4, 2, "a|b", 3, 9};
    // The parts are joined by bars in the order of the fields, and the text "a|b" goes in as it
    // is. A part left out would let a change in it go unnoticed and bring back the old order.
    EXPECT_EQ(merkerSchluessel(key), "size|true|amount|4|2|a|b|3|9");
    // Empty texts keep their place between the bars, so each part stays at a fixed position.
    EXPECT_EQ(merkerSchluessel({}), "|false||0|0||0|0");
}

TEST(DocumentOrderTest, MemoSortsOnceForEqualCallsAndAgainAfterAChange) {
    World world;
    world.tags["b"] = {tag("x")};
    const std::vector<KBDocument> docs = {document("a", "a"), document("b", "b")};
    SortMemo memo;
    // Counts the calls of the sort function, which is how the test tells a remembered result from
    // a fresh one.
    int sorts = 0;
    std::uint64_t revision = 1;
    const auto sorted = [&] {
        // The key is built anew in each call, so it picks up the current revision.
        const auto key = merkerSchluessel({"tags", true, "", 0, 0, "", 0, revision});
        return ids(memoSorted(memo, key, docs, [&](const std::vector<KBDocument>& list) {
            ++sorts;
            return sortedPlaces(list, {"tags", true}, "", world.data(), {});
        }));
    };
    // b is tagged and a is not, so b comes first although both the input and the names say
    // otherwise.
    EXPECT_EQ(sorted(), (Ids{"b", "a"}));
    EXPECT_EQ(sorted(), (Ids{"b", "a"}));
    EXPECT_EQ(sorts, 1);
    // Tags are neither in the documents nor in the key, so the memo cannot see this change.
    // Whoever changes such a table has to raise the revision as well.
    world.tags["a"] = {tag("a")};  // tagging alone keeps the remembered order …
    EXPECT_EQ(sorted(), (Ids{"b", "a"}));
    ++revision;  // … until the scope publishes it
    // The new tag "a" sorts before "x", so the order turns round and the second sort is counted.
    EXPECT_EQ(sorted(), (Ids{"a", "b"}));
    EXPECT_EQ(sorts, 2);
    auto changed = docs;
    // The key stays the same and one document differs, which alone must be enough to sort again.
    changed[0].filename = "renamed";
    const auto& renamed = memoSorted(memo, merkerSchluessel({"tags", true, "", 0, 0, "", 0, revision}), changed,
                                     [&](const std::vector<KBDocument>&) {
                                         ++sorts;
                                         // Fixed places instead of a real sort: the first result
                                         // is list[1] and the second is list[0], the renamed
                                         // document.
                                         return std::vector<std::size_t>{1, 0};
                                     });
    EXPECT_EQ(sorts, 3);
    // The remembered order holds the documents as they are now.
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(renamed[1].filename, "renamed");
}

// The last argument hands over the shared pointer behind the list. With it the memo can return the
// caller's own list, so the checks compare addresses and not just contents.
TEST(DocumentOrderTest, MemoOverASharedListSharesItAndSortsAnotherListAnew) {
    using Shared = std::shared_ptr<const std::vector<KBDocument>>;
    SortMemo memo;
    int sorts = 0;
    // Returns places and not documents: entry i says where in the list the document at position i
    // of the result stands. Starting from 0, 1, 2 and sorting stably keeps equal names in list
    // order.
    const auto byName = [&](const std::vector<KBDocument>& list) {
        ++sorts;
        std::vector<std::size_t> places(list.size());
        for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
        std::stable_sort(places.begin(), places.end(),
                         [&](std::size_t x, std::size_t y) { return list[x].filename < list[y].filename; });
        return places;
    };
    const Shared inOrder = std::make_shared<const std::vector<KBDocument>>(
        std::vector<KBDocument>{document("a", "a"), document("b", "b")});
    // An order the sort keeps: the list itself, no copy.
    EXPECT_EQ(&memoSorted(memo, "k", *inOrder, byName, inOrder), inOrder.get());
    // The second call with the same pointer is answered from the memo, so the counter below stays
    // at 1.
    EXPECT_EQ(&memoSorted(memo, "k", *inOrder, byName, inOrder), inOrder.get());
    EXPECT_EQ(sorts, 1);
    // An equal list published anew is the same input; the result follows the new list.
    const Shared again = std::make_shared<const std::vector<KBDocument>>(*inOrder);
    EXPECT_EQ(&memoSorted(memo, "k", *again, byName, again), again.get());
    EXPECT_EQ(sorts, 1);
    // Another list, even of the same size, is sorted: the memo does not go by size or place.
    const Shared swapped = std::make_shared<const std::vector<KBDocument>>(
        std::vector<KBDocument>{document("d", "d"), document("c", "c")});
    // Key and size equal those of the lists before, and just the documents differ. Reusing the
    // remembered places 0 and 1 would give d before c.
    EXPECT_EQ(ids(memoSorted(memo, "k", *swapped, byName, swapped)), (Ids{"c", "d"}));
    EXPECT_EQ(sorts, 2);
    EXPECT_EQ(ids(memoSorted(memo, "k", *swapped, byName, swapped)), (Ids{"c", "d"}));
    EXPECT_EQ(sorts, 2);
    // A list that is not shared is compared document by document.
    std::vector<KBDocument> plain = *swapped;
    // The order stays c, d, since "e" sorts after "c" just as "d" did. The counter is what shows
    // that the changed name was noticed.
    plain[0].filename = "e";
    EXPECT_EQ(ids(memoSorted(memo, "k", plain, byName)), (Ids{"c", "d"}));
    EXPECT_EQ(sorts, 3);
}

// memoOrdered gives the list together with an order to read it through, where memoSorted gives a
// list already in order. Both work on one memo and share what it remembers.
TEST(DocumentOrderTest, MemoReadInPlaceCopiesNoDocument) {
    using Shared = std::shared_ptr<const std::vector<KBDocument>>;
    SortMemo memo;
    int sorts = 0;
    const auto byName = [&](const std::vector<KBDocument>& list) {
        ++sorts;
        return sortedPlaces(list, {"name", true}, "", {}, {});
    };
    // Reads through the index operator, which applies the order, so it sees the documents as a
    // view would.
    const auto orderedIds = [](const OrderedDocuments& ordered) {
        Ids out;
        for (std::size_t i = 0; i < ordered.size(); ++i) out.push_back(ordered[i].id);
        return out;
    };
    const Shared list = std::make_shared<const std::vector<KBDocument>>(
        std::vector<KBDocument>{document("c", "c.pdf"), document("a", "a.pdf"), document("b", "b.pdf")});
    const auto ordered = memoOrdered(memo, "k", *list, byName, list);
    // The shared list itself, read through the order.
    EXPECT_EQ(ordered.documents, list);
    EXPECT_EQ(orderedIds(ordered), (Ids{"a", "b", "c"}));
    // a stands at place 1 of the list, b at 2 and c at 0.
    EXPECT_EQ(*ordered.order, (std::vector<std::size_t>{1, 2, 0}));
    // No sorted list has been built so far; reading in place must not cause one.
    EXPECT_FALSE(memo.output);
    // The same order as a list of its own, without sorting again.
    EXPECT_EQ(ids(memoSorted(memo, "k", *list, byName, list)), (Ids{"a", "b", "c"}));
    EXPECT_EQ(sorts, 1);
    // An equal list published anew is read in place of the old one.
    const Shared again = std::make_shared<const std::vector<KBDocument>>(*list);
    // The order is kept while the list is exchanged: the result has to hold the new pointer, or it
    // would keep reading the old list.
    EXPECT_EQ(memoOrdered(memo, "k", *again, byName, again).documents, again);
    EXPECT_EQ(sorts, 1);
    // Another key sorts anew; a list that is not shared is read from the memo's own copy.
    std::vector<KBDocument> plain = *list;
    // Document c gets a name that sorts before "a.pdf", so the expected order becomes c, a, b.
    plain[0].filename = "0.pdf";
    const auto fromCopy = memoOrdered(memo, "k2", plain, byName);
    EXPECT_EQ(sorts, 2);
    // Without a shared pointer there is nothing of the caller's to hold on to, so the result
    // shares the list kept in the memo and does not depend on plain.
    EXPECT_EQ(fromCopy.documents, memo.output);
    EXPECT_EQ(orderedIds(fromCopy), (Ids{"c", "a", "b"}));
    // The same key and list asked for as a sorted list: the order is already known, so the counter
    // stays at 2.
    EXPECT_EQ(ids(memoSorted(memo, "k2", plain, byName)), (Ids{"c", "a", "b"}));
    EXPECT_EQ(sorts, 2);
}

TEST(DocumentOrderTest, FoldersBySizeDescendingStayInNameOrder) {
    KBFolder a, b;
    a.id = "a";
    a.name = "Alpha";
    a.createdAt = dateFromSeconds(2);
    b.id = "b";
    b.name = "beta";
    b.createdAt = dateFromSeconds(1);
    // Size does not order folders: they fall back to ascending names even when the setting is
    // descending, so a comes first although b is handed in first.
    EXPECT_EQ(sortedFolders({b, a}, {"size", false}, "en_US")[0].id, "a");
    // By name the direction does count, and "beta" comes before "Alpha" when descending.
    EXPECT_EQ(sortedFolders({a, b}, {"name", false}, "en_US")[0].id, "b");
    // For folders the date added is createdAt: b with 1 comes before a with 2.
    EXPECT_EQ(sortedFolders({a, b}, {"dateAdded", true}, "en_US")[0].id, "b");
}

}  // namespace
}  // namespace kelvane::KBBrowser
