/*
 * Checks the rules behind a document browser by calling them with small lists built in memory and
 * comparing the results with literals: drop targets, drag texts, delete splitting, row lists, host
 * groups, icons, and the texts of dates and numbers. Most tests walk a table of named cases, so a
 * failure prints the case it came from. Lists are mostly compared through their ids, sometimes
 * with a depth attached, which makes order part of what is checked. The day-text test changes
 * ICU's default time zone, which the whole process shares, and puts it back at its end.
 */
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <unicode/timezone.h>

namespace kelvane::KBBrowser {
namespace {

// Sets just the fields the rules under test read and leaves the rest at their defaults. Leaving
// out the folder puts the document at the top level, and giving a URL makes it a crawled page in
// the tests below.
KBDocument doc(const std::string& id, const std::string& filename, std::optional<std::string> folder = std::nullopt,
               std::optional<std::string> url = std::nullopt) {
    KBDocument d;
    d.id = id;
    d.filename = filename;
    d.folderId = std::move(folder);
    d.sourceURL = std::move(url);
    return d;
}

// A folder without a name takes its id as its name, so a test can write folder("A") and still have
// something to sort by.
KBFolder folder(const std::string& id, std::optional<std::string> parent = std::nullopt, std::string name = {}) {
    KBFolder f;
    f.id = id;
    f.name = name.empty() ? id : name;
    f.parentId = std::move(parent);
    return f;
}

TEST(DocumentListRulesTest, ViewModeAndDropTarget) {
    EXPECT_EQ(viewMode("list"), ViewMode::list);
    EXPECT_EQ(viewMode("icons"), ViewMode::icons);
    EXPECT_EQ(viewMode("columns"), ViewMode::columns);
    // The names match by exact spelling: "Icons" with a capital is as unknown as "gallery", and an
    // unknown or empty name falls back to the list.
    for (const char* other : {"gallery", "Icons", "", "grid"}) EXPECT_EQ(viewMode(other), ViewMode::list) << other;

    const std::optional<std::string> f = "F";
    const std::vector<std::string> path{"A", "B", "C"};
    // The same arguments go to each mode to show which one it reads. The list gives no folder even
    // though F is handed in, icons give F, and columns ignore F and take the last entry of the
    // path, here C. An empty path gives no folder.
    EXPECT_EQ(dropTargetFolder(ViewMode::list, f, path), std::nullopt);
    EXPECT_EQ(dropTargetFolder(ViewMode::icons, f, path), f);
    EXPECT_EQ(dropTargetFolder(ViewMode::icons, std::nullopt, path), std::nullopt);
    EXPECT_EQ(dropTargetFolder(ViewMode::columns, f, path), std::optional<std::string>("C"));
    EXPECT_EQ(dropTargetFolder(ViewMode::columns, f, {}), std::nullopt);
}

TEST(DocumentListRulesTest, ReferencePayloads) {
    using K = DocRefPayload::Kind;
    struct Case {
        const char* text;
        DocRefPayload expected;
    };
    // Empty ids are dropped, so "a,,b" gives two ids and not three. A known prefix with nothing
    // after it is still a documents payload with an empty list, which differs from the none kind
    // that a foreign text such as a file URL gets.
    const Case cases[] = {
        {"folder:F1", {K::folder, {"F1"}}},
        {"docs:a,,b", {K::documents, {"a", "b"}}},
        {"docs:", {K::documents, {}}},
        {"docs:,", {K::documents, {}}},
        {"doc:x", {K::documents, {"x"}}},
        {"doc:", {K::documents, {}}},
        // "docs:" is tested before "doc:", so the s is no part of an id.
        {"docs:x", {K::documents, {"x"}}},
        {"file:///tmp/a", {K::none, {}}},
        {"", {K::none, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDocRef(c.text), c.expected) << c.text;
    // The prefix depends on the count: one id is written with "doc:", several with "docs:" and
    // commas between them. The parse after it proves that writing and reading fit together for
    // three ids.
    EXPECT_EQ(docRefText({"a"}), "doc:a");
    EXPECT_EQ(docRefText({"a", "b"}), "docs:a,b");
    EXPECT_EQ(parseDocRef(docRefText({"a", "b", "c"})).ids, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(folderRefText("F"), "folder:F");
}

TEST(DocumentListRulesTest, ActionsCoverTheSelectionOnlyWhenItHoldsTheDocument) {
    const std::vector<KBDocument> scope{doc("a", "a.pdf"), doc("b", "b.pdf"), doc("c", "c.pdf"), doc("d", "d.pdf")};
    const std::set<std::string> selected{"a", "b", "c"};
    // d lies outside the selection, so it is dragged alone and the selection is left out. b lies
    // inside it, so the whole selection goes along, in the ascending id order of the set.
    EXPECT_EQ(dragDocIds("d", selected), (std::vector<std::string>{"d"}));
    EXPECT_EQ(dragDocIds("b", selected), (std::vector<std::string>{"a", "b", "c"}));
    // A selected id the scope no longer lists is skipped.
    const auto docs = documentsFor(dragDocIds("a", {"a", "gone"}), scope);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].id, "a");
    EXPECT_EQ(filenameOf("c", scope), std::optional<std::string>("c.pdf"));
    EXPECT_EQ(filenameOf("gone", scope), std::nullopt);
}

// Documents 1 and 2 share a content hash under different names, while 1 and 3 share a name but no
// hash. With the flag set, the result for 2 is {1, 2}: the document itself is included, the order
// is that of the scope, and an equal filename alone does not count. Without the flag a single
// entry comes back although the scope holds a copy.
TEST(DocumentListRulesTest, DuplicateCopiesOnlyOverAllStores) {
    auto one = doc("1", "x.pdf");
    one.contentHash = "H";
    auto two = doc("2", "y.pdf");
    two.contentHash = "H";
    auto three = doc("3", "x.pdf");
    const std::vector<KBDocument> scope{one, three, two};
    EXPECT_EQ(duplicateCopies(two, scope, false).size(), 1u);
    const auto copies = duplicateCopies(two, scope, true);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].id, "1");
    EXPECT_EQ(copies[1].id, "2");
}

TEST(DocumentListRulesTest, DeleteRequestSplits) {
    // A set missingSince is what marks a document whose file is gone; the moment itself plays no
    // part in the expected results.
    auto missing = [](std::string id) {
        auto d = doc(id, id + ".pdf");
        d.missingSince = std::chrono::system_clock::now();
        return d;
    };
    const auto a = doc("a", "a.pdf");
    const auto b = doc("b", "b.pdf");
    const auto f = folder("F");
    struct Case {
        const char* name;
        std::vector<KBDocument> docs;
        std::optional<KBFolder> folder;
        std::vector<std::string> now;
        std::optional<std::string> one;
        std::vector<std::string> several;
        bool folderAsked;
    };
    // Missing documents go straight to removeNow, and what is left decides the question. For a, m
    // and b, m is removed and two remain, so confirmSeveral holds a and b; for m and a, one
    // remains and confirmOne holds a while confirmSeveral stays empty. The folder is asked about
    // just when no document was handed in: even a missing one, which needs no question itself,
    // keeps confirmFolder empty.
    const Case cases[] = {
        {"three, one missing", {a, missing("m"), b}, std::nullopt, {"m"}, std::nullopt, {"a", "b"}, false},
        {"two, one missing", {missing("m"), a}, std::nullopt, {"m"}, "a", {}, false},
        {"all missing", {missing("m"), missing("n")}, std::nullopt, {"m", "n"}, std::nullopt, {}, false},
        {"a document and a folder", {a}, f, {}, "a", {}, false},
        {"a missing document and a folder", {missing("m")}, f, {"m"}, std::nullopt, {}, false},
        {"a folder alone", {}, f, {}, std::nullopt, {}, true},
        {"nothing", {}, std::nullopt, {}, std::nullopt, {}, false},
    };
    const auto ids = [](const std::vector<KBDocument>& docs) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(d.id);
        return out;
    };
    for (const auto& c : cases) {
        const auto r = splitDelete(c.docs, c.folder);
        EXPECT_EQ(ids(r.removeNow), c.now) << c.name;
        // Reduced to the id, with nullopt for no question, so that the expected value in the table
        // can be a plain string.
        EXPECT_EQ(r.confirmOne ? std::optional<std::string>(r.confirmOne->id) : std::nullopt, c.one) << c.name;
        EXPECT_EQ(ids(r.confirmSeveral), c.several) << c.name;
        EXPECT_EQ(r.confirmFolder.has_value(), c.folderAsked) << c.name;
    }
}

// Each flag is set alone once, so dropping one of the four from the rule makes a line here fail.
TEST(DocumentListRulesTest, StoreIsEmptyOnlyWithoutAnything) {
    EXPECT_TRUE(storeIsEmpty(false, false, false, false));
    EXPECT_FALSE(storeIsEmpty(true, false, false, false));
    EXPECT_FALSE(storeIsEmpty(false, true, false, false));
    EXPECT_FALSE(storeIsEmpty(false, false, true, false));
    EXPECT_FALSE(storeIsEmpty(false, false, false, true));
}

// "Alpha" and "alpha" count as equal, so their input order decides, and the input puts id 2 before
// id 1. A sort that is not stable, or one that compares bytes, could swap them.
TEST(DocumentListRulesTest, FoldersByNameIgnoreCaseAndKeepTies) {
    auto first = folder("1", std::nullopt, "alpha");
    auto second = folder("2", std::nullopt, "Alpha");
    auto third = folder("3", std::nullopt, "beta");
    const auto out = foldersByName({third, second, first});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, "2");  // "Alpha" came first among the equal names
    EXPECT_EQ(out[1].id, "1");
    EXPECT_EQ(out[2].id, "3");
}

// Joins id and depth, as in "doc-d2@2", so that one comparison of strings covers the order and the
// nesting of the rows.
std::vector<std::string> rowIds(const std::vector<FlatListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id + "@" + std::to_string(r.depth));
    return out;
}

TEST(DocumentListRulesTest, FlatListRows) {
    const SortSetting byName{"name", true};
    // The parent of "orphan" is not in the list, so that folder is never reached from the top and
    // gets no row, and neither does its document. "lost" names a folder that does not exist at all
    // and is shown at the top level instead. The last document shares the id "A" with a folder;
    // the prefixes "folder-" and "doc-" keep the two row ids apart.
    const std::vector<KBFolder> folders{
        folder("A"), folder("B"), folder("A1", "A"), folder("A2", "A"), folder("orphan", "gone"), folder("E")};
    const std::vector<KBDocument> docs{doc("d1", "1.pdf", "A"),
                                       doc("d2", "2.pdf", "A1"),
                                       doc("top", "t.pdf"),
                                       doc("lost", "l.pdf", "nowhere"),
                                       doc("inOrphan", "o.pdf", "orphan"),
                                       doc("web", "w.md", "A", "https://example.com/w"),
                                       doc("A", "same-id.pdf")};
    struct Case {
        const char* name;
        std::set<std::string> expanded;
        bool bound;
        std::vector<std::string> rows;
    };
    // Inside an open folder the subfolders come before the documents. Documents keep the order
    // they are handed in: t.pdf stands before l.pdf although the setting sorts by name. An
    // expanded folder without content gets an "empty-" row one level deeper, as A2 does at depth
    // 2, while B is just as empty but collapsed and gets none. The crawled page in A is listed
    // when the store is bound.
    const Case cases[] = {
        {"collapsed", {}, false, {"folder-A@0", "folder-B@0", "folder-E@0", "doc-top@0", "doc-lost@0", "doc-A@0"}},
        {"A open, subfolders collapsed: no placeholder",
         {"A"},
         false,
         {"folder-A@0", "folder-A1@1", "folder-A2@1", "doc-d1@1", "folder-B@0", "folder-E@0", "doc-top@0", "doc-lost@0",
          "doc-A@0"}},
        {"deep and empty",
         {"A", "A1", "A2", "E"},
         false,
         {"folder-A@0", "folder-A1@1", "doc-d2@2", "folder-A2@1", "empty-A2@2", "doc-d1@1", "folder-B@0", "folder-E@0",
          "empty-E@1", "doc-top@0", "doc-lost@0", "doc-A@0"}},
        {"a bound store lists crawled pages",
         {"A"},
         true,
         {"folder-A@0", "folder-A1@1", "folder-A2@1", "doc-d1@1", "doc-web@1", "folder-B@0", "folder-E@0", "doc-top@0",
          "doc-lost@0", "doc-A@0"}},
    };
    // The same documents held in another order and read through their places in the window's
    // order give the same rows, each naming its document's place in the list held.
    const std::vector<KBDocument> held(docs.rbegin(), docs.rend());
    std::vector<std::size_t> order(held.size());
    // held is docs backwards, so with seven documents order[0] is 6, the place where held keeps
    // docs[0]. Reading held through order therefore gives back the sequence of docs.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = held.size() - 1 - i;
    for (const auto& c : cases) {
        const auto rows = flatListRows({folders, docs, c.expanded, byName, c.bound, "en"});
        EXPECT_EQ(rowIds(rows), c.rows) << c.name;
        const auto read = flatListRows({folders, held, c.expanded, byName, c.bound, "en", &order});
        EXPECT_EQ(rowIds(read), c.rows) << c.name;
        for (const auto& r : read) {
            if (r.kind == FlatListRow::Kind::doc) {
                // index must be a place in held and not in order; mixing up the two would show one
                // document under the id of another.
                EXPECT_EQ("doc-" + held[r.index].id, r.id) << c.name;
            }
        }
    }
    // Without folders every listable document stands at the top level.
    EXPECT_EQ(
        rowIds(flatListRows({{}, docs, {}, byName, false, "en"})),
        (std::vector<std::string>{"doc-d1@0", "doc-d2@0", "doc-top@0", "doc-lost@0", "doc-inOrphan@0", "doc-A@0"}));
}

// X and Y name each other as parent, so neither hangs below the top level and neither gets a row,
// although both are expanded. The walk must still come to an end, and R, which is open and empty,
// shows its placeholder.
TEST(DocumentListRulesTest, FlatListSurvivesAParentCycle) {
    const std::vector<KBFolder> folders{folder("R"), folder("X", "Y"), folder("Y", "X")};
    const auto rows = flatListRows({folders, {}, {"R", "X", "Y"}, SortSetting{"name", true}, false, "en"});
    EXPECT_EQ(rowIds(rows), (std::vector<std::string>{"folder-R@0", "empty-R@1"}));
}

// Depth 3 indents by 54, so a width of 600 leaves 546. 200 would leave 146, which is below the
// least width of 160 and is raised to it; 100 at depth 0 is raised the same way.
TEST(DocumentListRulesTest, IndentAndWidth) {
    EXPECT_DOUBLE_EQ(rowIndent(3), 54);
    EXPECT_DOUBLE_EQ(rowWidth(600, 3), 546);
    EXPECT_DOUBLE_EQ(rowWidth(200, 3), 160);
    EXPECT_DOUBLE_EQ(rowWidth(100, 0), 160);
}

TEST(DocumentListRulesTest, CrawledHostGroups) {
    const std::vector<KBDocument> docs{doc("1", "a.md", std::nullopt, "https://example.com/a"),
                                       doc("2", "b.md", std::nullopt, "http://example.com/b"),
                                       doc("3", "c.md", std::nullopt, "not a url"),
                                       doc("4", "d.md", std::nullopt, "https://9lives.io/"),
                                       doc("5", "e.pdf"),
                                       doc("6", "f.md", std::nullopt, "https://Zeta.org/")};
    // http and https pages of one host share a group, text that is no URL goes under "?", and the
    // PDF without a URL is in no group. The hosts stand in byte order, which puts digits before
    // "?", then capitals, then small letters, so "Zeta.org" comes before "example.com".
    const auto groups = crawledHostGroups(docs);
    std::vector<std::string> hosts;
    for (const auto& g : groups) hosts.push_back(g.host);
    EXPECT_EQ(hosts, (std::vector<std::string>{"9lives.io", "?", "Zeta.org", "example.com"}));
    EXPECT_EQ(groups[3].pages, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(crawledHostGroups({doc("5", "e.pdf")}).empty());
    // Read through an order: the pages in that order, as places in the list handed in.
    const std::vector<std::size_t> order{5, 4, 3, 2, 1, 0};
    const auto ordered = crawledHostGroups(docs, &order);
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[3].host, "example.com");
    // The group holds places 0 and 1 of docs. The order runs from 5 down to 0 and meets 1 first,
    // so the pages read {1, 0}, still as places in docs and not in the order.
    EXPECT_EQ(ordered[3].pages, (std::vector<std::size_t>{1, 0}));
}

TEST(DocumentListRulesTest, FolderGlyphKinds) {
    const auto f = folder("F");
    const auto images = folder("F", std::nullopt, "IMAGES");
    // Both folders of this test have the id F, so these documents belong to whichever of them a
    // case uses.
    const auto pic = [](std::string id, std::string name, std::optional<std::string> url = std::nullopt) {
        return doc(std::move(id), std::move(name), "F", std::move(url));
    };
    struct Case {
        const char* name;
        KBFolder folder;
        std::vector<KBDocument> docs;
        FolderGlyphKind kind;
    };
    // Letter case is ignored in extensions and in the folder name. Pictures win over a host: the
    // first case is images although one picture has a URL. A folder named Images needs content to
    // get the images glyph, and then wins over a single host. Documents without a URL do not spoil
    // the website glyph, a second host does, and documents of a subfolder are not counted.
    const Case cases[] = {
        {"pictures only", f, {pic("1", "a.JPG"), pic("2", "b.png", "https://x.org/b.png")}, FolderGlyphKind::images},
        {"one PDF among pictures", f, {pic("1", "a.jpg"), pic("2", "b.pdf")}, FolderGlyphKind::plain},
        {"empty Images", images, {}, FolderGlyphKind::plain},
        {"Images with one host", images, {pic("1", "a.md", "https://x.org/a")}, FolderGlyphKind::images},
        {"one host", f, {pic("1", "a.md", "https://x.org/a"), pic("2", "b.md")}, FolderGlyphKind::website},
        {"two hosts",
         f,
         {pic("1", "a.md", "https://x.org/a"), pic("2", "b.md", "https://y.org/")},
         FolderGlyphKind::plain},
        {"pictures in a subfolder only", f, {doc("1", "a.jpg", "Sub")}, FolderGlyphKind::plain},
    };
    for (const auto& c : cases) EXPECT_EQ(folderGlyphKind(c.folder, c.docs), c.kind) << c.name;
}

TEST(DocumentListRulesTest, DocumentIconRules) {
    struct Case {
        const char* filename;
        FileKind kind;
        bool at16;
        bool at60;
        bool flexible16;
        const char* typeKey;
    };
    // At 16 just PDFs and images want a preview; other kinds want one from the larger size tested,
    // 60, or at 16 when the second argument is true. Scripts want none in any of the three calls.
    // The leading dot of ".profile" starts no extension, so it shares "type-none" with README.
    const Case cases[] = {
        {"Scan.PDF", FileKind::pdf, true, true, true, "type-pdf"},
        {"photo.heic", FileKind::image, true, true, true, "type-heic"},
        {"letter.docx", FileKind::other, false, true, true, "type-docx"},
        {"SETUP.SH", FileKind::script, false, false, false, "type-sh"},
        {"README", FileKind::other, false, true, true, "type-none"},
        {".profile", FileKind::other, false, true, true, "type-none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileKind(c.filename), c.kind) << c.filename;
        EXPECT_EQ(wantsPreview(c.filename, false, 16), c.at16) << c.filename;
        EXPECT_EQ(wantsPreview(c.filename, false, 60), c.at60) << c.filename;
        EXPECT_EQ(wantsPreview(c.filename, true, 16), c.flexible16) << c.filename;
        EXPECT_EQ(typeIconKey(c.filename), c.typeKey) << c.filename;
    }
    EXPECT_EQ(typeIconKey("Scan.PDF"), typeIconKey("scan.pdf"));
    // The revision is part of both keys, so a file with a new revision no longer finds what was
    // stored under the old one.
    EXPECT_EQ(thumbnailKey("abc", 3), "thumb512-abc#3");
    auto d = doc("abc", "x.pdf");
    d.fileRevision = 2;
    EXPECT_EQ(fileDateKey(d), "abc#2");
}

TEST(DocumentListRulesTest, EmailDocuments) {
    auto plain = doc("1", "Invoice March");
    auto crawled = doc("2", "Invoice March", std::nullopt, "https://example.com/");
    auto qa = doc("3", "Invoice March");
    qa.sourceType = KBSourceType::qa;
    struct Case {
        KBDocument document;
        bool email;
    };
    // The last extension decides, in any letter case, so "mail.eml.pdf" is no email. A name
    // without an extension counts as one unless the document has a URL or is of the qa type.
    const Case cases[] = {
        {doc("4", "Report.EML"), true},   {doc("5", "x.msg"), true}, {plain, true}, {crawled, false}, {qa, false},
        {doc("6", "mail.eml.pdf"), false}};
    for (const auto& c : cases) EXPECT_EQ(isEmailDoc(c.document), c.email) << c.document.id;
}

TEST(DocumentListRulesTest, AdaptiveColumns) {
    // Columns of 104 with gaps of 10 between them: four need 4 * 104 + 3 * 10 = 446, so 446 fits
    // four and 445 just three. The result never falls below 1 here, not for a width smaller than
    // one column and not for zeros, where a plain division would have a divisor of 0.
    EXPECT_EQ(adaptiveColumns(400, 104, 10), 3);
    EXPECT_EQ(adaptiveColumns(446, 104, 10), 4);
    EXPECT_EQ(adaptiveColumns(445, 104, 10), 3);
    EXPECT_EQ(adaptiveColumns(50, 104, 10), 1);
    EXPECT_EQ(adaptiveColumns(0, 0, 0), 1);
}

}  // namespace
}  // namespace kelvane::KBBrowser

// The day texts are remembered by their quarter hour: the moments either side of a midnight
// in zones a quarter or half hour off still fall on their own days, and a new zone is heeded.
TEST(DocumentListRulesTest, DayTextsFollowTheZoneAtEveryMidnight) {
    using namespace std::chrono;
    // The default zone belongs to the whole process, so it is kept here and restored at the end.
    // The checks in between are EXPECT and not ASSERT, because a failing ASSERT would leave the
    // function before the restore.
    std::unique_ptr<icu::TimeZone> before(icu::TimeZone::createDefault());
    struct Case {
        const char* zone;
        // A UTC moment that is local midnight of 2 March 2026.
        sys_seconds midnight;
    };
    const sys_days utcDay = year(2026) / 3 / 2;
    // Kathmandu is 5:45 ahead of UTC, so its midnight is 18:15 UTC on 1 March. St. John's is 3:30
    // behind at this date, before summer time begins, so its midnight is 03:30 UTC on 2 March.
    const Case cases[] = {
        {"Asia/Kathmandu", utcDay - hours(5) - minutes(45)},
        {"Asia/Kolkata", utcDay - hours(5) - minutes(30)},
        {"America/St_Johns", utcDay + hours(3) + minutes(30)},
        {"UTC", utcDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // adoptDefault takes ownership of the zone, so it must not be deleted here. Nothing else
        // is reset between rounds: remembered texts have to notice the change by themselves.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        const auto day = [](kelvane::Date at) { return kelvane::KBBrowser::skeletonDate(at, "yyyyMMdd", "en_US"); };
        // One second before midnight lies in the preceding quarter hour and must give the day
        // before. Fourteen minutes after lies in the same quarter as midnight and must give the
        // same day.
        EXPECT_EQ(day(c.midnight - seconds(1)), "03/01/2026");
        EXPECT_EQ(day(c.midnight), "03/02/2026");
        EXPECT_EQ(day(c.midnight + minutes(14)), "03/02/2026");
    }
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    // The UTC round just asked for this very moment and got 1 March. In Tokyo, nine hours ahead,
    // it is 08:59:59 on 2 March, so a text remembered without its zone would fail here.
    EXPECT_EQ(kelvane::KBBrowser::skeletonDate(sys_seconds(utcDay) - seconds(1), "yyyyMMdd", "en_US"), "03/02/2026");
    // release hands the saved zone over, since adoptDefault becomes its owner.
    icu::TimeZone::adoptDefault(before.release());
}

namespace kelvane::KBBrowser {
namespace {

// Looks for the four digit ranges named below and for no others, so a text without any digit
// passes as well.
bool onlyLatinDigits(const std::string& text) {
    // Arabic-Indic (U+0660…), Extended Arabic-Indic (U+06F0…), Devanagari (U+0966…) and Bengali
    // (U+09E6…) digits all start with one of these lead bytes in UTF-8.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Made unsigned because char may be signed, and then a byte such as 0xD9 would be negative
        // and never equal the constant.
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        // U+0660 to U+0669 are encoded as D9 A0 to D9 A9. The second byte has to be checked too,
        // because Arabic letters share the lead byte.
        if (lead == 0xD9 && next >= 0xA0 && next <= 0xA9) return false;
        if (lead == 0xDB && next >= 0xB0 && next <= 0xB9) return false;
        if (lead == 0xE0 && i + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[i + 2]);
            // The Devanagari and Bengali digits take three bytes: U+0966 is E0 A5 A6 and U+09E6 is
            // E0 A7 A6. The last byte separates the digits from other signs of the same block.
            if (next == 0xA5 && third >= 0xA6 && third <= 0xAF) return false;
            if (next == 0xA7 && third >= 0xA6 && third <= 0xAF) return false;
        }
    }
    return true;
}

// A row's date stands beside its sections and sizes, which are plain digits: in a locale that
// writes other digits the date and a field's number are in Latin digits too, in the locale's order.
TEST(DocumentListRules, NumbersAndDatesInOneViewShareTheirDigits) {
    // Midnight UTC can fall on the day before in the default zone. The checks below name no day,
    // so they hold in any zone.
    const Date day = Date(std::chrono::sys_days(std::chrono::year(2027) / 1 / 23));
    for (const char* locale : {"ar_EG", "ar", "fa_IR", "bn_BD", "hi_IN@numbers=deva"}) {
        SCOPED_TRACE(locale);
        const std::string date = skeletonDate(day, "yMMMd", locale);
        EXPECT_TRUE(onlyLatinDigits(date)) << date;
        // Needed beside the check above, which a date without any digits would pass.
        EXPECT_NE(date.find_first_of("0123456789"), std::string::npos) << date;  // its calendar's day, in Latin digits
        const std::string number = BelegAnzeige(locale).format(nlohmann::json(1234.5), true);
        EXPECT_TRUE(onlyLatinDigits(number)) << number;
    }
}

}  // namespace
}  // namespace kelvane::KBBrowser
