// The settings tabs' rules: the folder section's state, the clean-up's filter, selection,
// list height and run (on a real store, with the files of a bound folder on disk), the
// picker values, the instruction templates and the parent-store ticks.
#include "Kelvane/knowledge/browser/StoreSettingsRules.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/RemovalRule.h"

#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace kelvane::KBBrowser {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

// The untertitel is the second line of an entry; tests that do not look at it leave it empty.
CleanupEntry eintrag(const std::string& id, const std::string& name, const std::string& untertitel = {}) {
    return {id, name, untertitel};
}

// Numbers start at 0, so eleven entries end with file10.pdf, and the filter "file1" then finds two
// of them.
std::vector<CleanupEntry> many(int n) {
    std::vector<CleanupEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(eintrag("id" + std::to_string(i), "file" + std::to_string(i) + ".pdf"));
    return out;
}

Ids ids(const std::vector<CleanupEntry>& eintraege) {
    Ids out;
    for (const auto& e : eintraege) out.push_back(e.id);
    return out;
}

// A status alone is not enough: one that carries only an error has no path and counts as not
// bound, just like no status at all.
TEST(StoreSettingsRulesTest, BoundOnlyWithAWatcherPath) {
    StoreFolderWatcher::Status withPath;
    withPath.path = "/data/Store";
    StoreFolderWatcher::Status errorOnly;
    errorOnly.lastError = StoreFolderWatcher::unreachableText;
    EXPECT_TRUE(folderBound(withPath));
    EXPECT_FALSE(folderBound(errorOnly));
    EXPECT_FALSE(folderBound(std::nullopt));
}

// The filter is trimmed of spaces and tabs at both ends. What is left is searched for in the name
// and the second line, ignoring case; if nothing is left, every entry is shown.
TEST(StoreSettingsRulesTest, FilterTrimsSpacesAndTabsAndSearchesNameAndSecondLine) {
    const std::vector<CleanupEntry> all = {
        eintrag("invoice-id", "Rechnung.pdf", "missing since 1 May"),
        eintrag("b", "Übersicht.PDF", "Tags: Steuer"),
        eintrag("c", "notes.txt", "line\tbreak"),
    };
    const struct {
        const char* filter;
        Ids expected;
    } cases[] = {
        {"", {"invoice-id", "b", "c"}},
        {"   ", {"invoice-id", "b", "c"}},
        {" \t ", {"invoice-id", "b", "c"}},
        {"rechnung", {"invoice-id"}},
        {"  RECHNUNG\t", {"invoice-id"}},
        {"übersicht", {"b"}},           // case ignored beyond ASCII
        {"steuer", {"b"}},              // only in the second line
        {"invoice-id", {}},             // the id is not searched
        {".pdf", {"invoice-id", "b"}},  // order kept
        {"\nRechnung", {}},             // line breaks are not trimmed
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ids(visibleCleanupEntries(all, c.filter)), c.expected);
    }
}

// toggleVisible changes the set in place. If all shown entries are checked it removes exactly
// those, otherwise it adds all the shown ones; entries hidden by the filter are never touched.
TEST(StoreSettingsRulesTest, SelectAllAndDeselectAllActOnTheShownEntriesOnly) {
    const auto all = many(11);
    std::set<std::string> gewaehlt;
    for (const auto& e : all) gewaehlt.insert(e.id);

    // Every entry checked: the button deselects them all.
    EXPECT_TRUE(allVisibleSelected(all, gewaehlt));
    // From 11 checked to none, and from none back to 11.
    toggleVisible(all, gewaehlt);
    EXPECT_TRUE(gewaehlt.empty());
    EXPECT_FALSE(allVisibleSelected(all, gewaehlt));
    toggleVisible(all, gewaehlt);
    EXPECT_EQ(gewaehlt.size(), 11u);

    // Filtered: only the shown ones go; the hidden ones stay checked and still run.
    const auto shown = visibleCleanupEntries(all, "file1");  // file1, file10
    ASSERT_EQ(ids(shown), (Ids{"id1", "id10"}));
    toggleVisible(shown, gewaehlt);
    EXPECT_EQ(gewaehlt.size(), 9u);
    // The run list is built from all entries and not from the shown ones, so the nine hidden
    // entries are still in it.
    EXPECT_EQ(cleanupRunList(all, gewaehlt), (Ids{"id0", "id2", "id3", "id4", "id5", "id6", "id7", "id8", "id9"}));

    // No match: nothing shown, "Select All" changes nothing.
    const auto none = visibleCleanupEntries(all, "nothing");
    // An empty list counts as not all selected, unlike std::all_of, which is true for an empty
    // range.
    EXPECT_FALSE(allVisibleSelected(none, gewaehlt));
    const auto before = gewaehlt;
    toggleVisible(none, gewaehlt);
    EXPECT_EQ(gewaehlt, before);
}

// The set only says which entries run; the list gives the order. An id that is no longer among the
// entries is dropped.
TEST(StoreSettingsRulesTest, RunListFollowsTheEntriesOrderNotTheClickOrder) {
    const auto all = many(4);
    EXPECT_EQ(cleanupRunList(all, {"id3", "id0", "unknown"}), (Ids{"id0", "id3"}));
    EXPECT_TRUE(cleanupRunList(all, {}).empty());
}

// The height is 54 for each entry plus 24, held between 180 and 520. Three entries give 162 + 24 =
// 186; two would give 132 and are raised to 180; ten would give 564 and are cut to 520.
TEST(StoreSettingsRulesTest, ListHeightCountsAllEntriesWithinItsBounds) {
    const struct {
        std::size_t entries;
        int height;
    } cases[] = {{0, 180}, {2, 180}, {3, 186}, {9, 510}, {10, 520}, {500, 520}};
    for (const auto& c : cases) EXPECT_EQ(cleanupListHeight(c.entries), c.height) << c.entries;
    EXPECT_EQ(cleanupFilterThreshold, 11u);
}

// The identity comes from the kind alone, so a target keeps its id when its entries change.
TEST(StoreSettingsRulesTest, TargetIdentityIsTheKindsName) {
    EXPECT_EQ((AufraeumZiel{CleanupKind::fehlende, {}}).id(), "fehlende");
    EXPECT_EQ((AufraeumZiel{CleanupKind::duplikate, many(2)}).id(), "duplikate");
}

// appDefaultAuswahl is the selection for "nothing stored". It has to differ from every real value,
// and that includes 0 and -1, which pass through unchanged in both directions.
TEST(StoreSettingsRulesTest, PickerSelectionsAndStoredValues) {
    EXPECT_EQ(pickerAuswahl(std::nullopt), appDefaultAuswahl);
    EXPECT_EQ(pickerAuswahl(0), 0);
    EXPECT_EQ(pickerAuswahl(-1), -1);
    EXPECT_EQ(pickerWert(appDefaultAuswahl), std::nullopt);
    EXPECT_EQ(pickerWert(0), std::optional<std::int64_t>(0));
    EXPECT_EQ(pickerWert(300), std::optional<std::int64_t>(300));
    EXPECT_EQ(pickerWert(-1), std::optional<std::int64_t>(-1));

    // The stored fraction is turned into whole percents by rounding: 0.333 gives 33, 0.125 is 12.5
    // and gives 13, 0.005 is 0.5 and gives 1. A stored 0.0 is a value and stays apart from no
    // value.
    const struct {
        std::optional<double> stored;
        std::int64_t selection;
    } similarity[] = {
        {std::nullopt, appDefaultAuswahl},
        {0.0, 0},
        {0.3, 30},
        {0.05, 5},
        {0.6, 60},
        {0.25, 25},  // not offered: selects nothing
        {0.333, 33},
        {0.125, 13},  // half away from zero
        {0.005, 1},
    };
    for (const auto& c : similarity) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
        EXPECT_EQ(minSimilarityAuswahl(c.stored), c.selection);
    }
    // 25 and 33 are valid results above that the list does not offer, so the picker shows no
    // selection instead of a wrong one.
    const auto& offered = minSimilarityPercents();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), 25), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), 33), 0);
    EXPECT_EQ(minSimilarityWert(appDefaultAuswahl), std::nullopt);
    EXPECT_EQ(minSimilarityWert(0), std::optional<double>(0.0));
    // Dividing percents gives a floating-point value, so it is compared with a tolerance.
    EXPECT_DOUBLE_EQ(*minSimilarityWert(30), 0.3);

    // The order is part of the check: the values rise, except that -1 comes last among the
    // budgets.
    EXPECT_EQ(analysisBudgetWerte(), (std::vector<std::int64_t>{0, 3000, 6000, 12000, 24000, 50000, -1}));
    EXPECT_EQ(neighborContextValues(), (std::vector<std::int64_t>{0, 150, 300, 600, 1000}));
    EXPECT_EQ(topKWerte(), (std::vector<std::int64_t>{3, 6, 8, 10, 12, 16, 20}));
}

// The brief and detailed templates replace whatever was typed. The clarify text is appended after
// a line feed, or stands alone if the draft is empty.
TEST(StoreSettingsRulesTest, TemplatesReplaceOrAppend) {
    const auto en = LocalizedContent::table(AppLanguage(AppLanguage::en));
    const auto de = LocalizedContent::table(AppLanguage(AppLanguage::de));
    EXPECT_EQ(draftWithTemplate("typed", InstructionTemplate::briefWithSources, en), en.chatTemplateBriefWithSources);
    EXPECT_EQ(draftWithTemplate("typed", InstructionTemplate::briefNoSources, en), en.chatTemplateBriefNoSources);
    EXPECT_EQ(draftWithTemplate("", InstructionTemplate::detailedWithSources, en), en.chatTemplateDetailedWithSources);
    EXPECT_EQ(draftWithTemplate("x", InstructionTemplate::detailedNoSources, en), en.chatTemplateDetailedNoSources);
    EXPECT_EQ(draftWithTemplate("", InstructionTemplate::clarify, en), en.chatClarifyInstruction);
    // Nothing checks whether the text is already there, so applying it twice adds it twice.
    const auto twice = draftWithTemplate(draftWithTemplate("typed", InstructionTemplate::clarify, en),
                                         InstructionTemplate::clarify, en);
    EXPECT_EQ(twice, "typed\n" + en.chatClarifyInstruction + "\n" + en.chatClarifyInstruction);
    // A draft of blanks is not empty: the text goes after a line feed.
    EXPECT_EQ(draftWithTemplate("  ", InstructionTemplate::clarify, en), "  \n" + en.chatClarifyInstruction);
    EXPECT_EQ(draftWithTemplate("", InstructionTemplate::briefWithSources, de), de.chatTemplateBriefWithSources);
    // Makes the check above meaningful: if both tables held the same text, it would also pass with
    // the wrong language.
    EXPECT_NE(de.chatTemplateBriefWithSources, en.chatTemplateBriefWithSources);
}

// The last argument is the new state of the tick. Ticking a parent that is already listed leaves
// the list alone, and unticking one that is not listed changes nothing.
TEST(StoreSettingsRulesTest, ParentTicksAppendAndUntickRemovesEveryOccurrence) {
    EXPECT_EQ(toggleParent({"a"}, "b", true), (Ids{"a", "b"}));
    EXPECT_EQ(toggleParent({"a", "b"}, "a", true), (Ids{"a", "b"}));
    EXPECT_EQ(toggleParent({"a", "b", "a", "c"}, "a", false), (Ids{"b", "c"}));
    EXPECT_EQ(toggleParent({}, "x", false), Ids{});
}

// click returns the list to write now, or no value while a write is under way. written is called
// when a write has ended and returns the next list if clicks came in meanwhile. Thus two writes
// never overlap and no click is lost.
TEST(StoreSettingsRulesTest, QuickParentClicksBuildOnEachOtherAndWriteOneAtATime) {
    using Write = std::optional<Ids>;
    ParentClicks clicks;
    const Ids published = {"p"};
    // Starting from p: ticking a gives p, a, which is written at once. Ticking b makes it p, a, b
    // and unticking p makes it a, b; both only wait.
    EXPECT_EQ(clicks.click(published, "a", true), Write(Ids{"p", "a"}));
    // Before the first write's reload is published: the clicks build on it and wait.
    EXPECT_EQ(clicks.click(published, "b", true), std::nullopt);
    EXPECT_EQ(clicks.click(published, "p", false), std::nullopt);
    EXPECT_TRUE(clicks.offen());
    // While a write is open the published list is ignored, since it does not hold the clicks yet.
    EXPECT_EQ(clicks.basis(published), (Ids{"a", "b"}));
    // The first write ends: the latest list follows in one write.
    EXPECT_EQ(clicks.written(), Write(Ids{"a", "b"}));
    EXPECT_TRUE(clicks.offen());
    // Nothing was clicked during the second write, so no third one follows and the state is idle
    // again.
    EXPECT_EQ(clicks.written(), std::nullopt);
    EXPECT_FALSE(clicks.offen());
    // Idle again: the published list is the start.
    EXPECT_EQ(clicks.basis({"x"}), (Ids{"x"}));
    // An outdated second tick adds no duplicate.
    EXPECT_EQ(clicks.click({"a", "b"}, "a", true), Write(Ids{"a", "b"}));
}

// Only a record that says false turns the log off. A store that has no record, or an empty list,
// counts as on.
TEST(StoreSettingsRulesTest, RequestLogIsOnWithoutARecord) {
    KBProject off;
    off.id = "p";
    off.apiLogEnabled = false;
    EXPECT_FALSE(apiLogAn({off}, "p"));
    EXPECT_TRUE(apiLogAn({off}, "q"));
    EXPECT_TRUE(apiLogAn({}, "p"));
}

// ---- The run on a real store ----

struct CleanUpRun : testing::ManagerFixture {
    // Tells the manager which folder each store is bound to.
    testing::BoundFolders watcher;
    // The paths handed to the trash, in order. A removal of the record alone leaves this empty.
    std::vector<fs::path> trashed;
    fs::path folder;
    // Filled by the two callbacks that run passes to runCleanup: the stores reconciled and the
    // running count after each entry.
    std::vector<std::string> reconciled;
    std::vector<int> progress;

    // The store and its bound folder are set up before the manager starts, and the services are
    // handed over last, because they are given to the running manager.
    void SetUp() override {
        ManagerFixture::SetUp();
        folder = home.path() / "Box";
        fs::create_directories(folder);
        store.createProject(testing::storeA, kelvane::testing::storeName("Alpha"));
        watcher.bound[testing::storeA] = folder;
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        // Notes the file and really removes it, so a test can check both the list and the disk.
        services.trash = [this](const fs::path& file) -> std::optional<std::string> {
            trashed.push_back(file);
            fs::remove(file);
            return std::nullopt;
        };
        manager->useDocumentServices(services);
    }
    //! A document of the bound folder, its file written unless told otherwise.
    std::string document(const std::string& name, bool writeFile = true) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, testing::storeA, kelvane::testing::storedName(name), KBSourceType::document, 10,
                          "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        // The path is recorded even if no file is written; that is how a test gets an entry whose
        // file is missing.
        store.setDocumentSource(id, (folder / name).string(), std::nullopt);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything reads it.
        if (writeFile) std::ofstream(folder / name) << name;
        return id;
    }
    // Runs one clean-up to its end and lets the manager settle, so the checks that follow see the
    // final state. The number of kept entries and the sentence for the sheet are not looked at
    // here.
    void run(CleanupKind art, const Ids& list) {
        blocking([&] {
            runCleanup(
                art, testing::storeA, list, *manager, [this](const std::string& id) { reconciled.push_back(id); },
                [this](int n) { progress.push_back(n); });
            return 0;
        });
        settle();
    }
    bool exists(const std::string& id) { return store.documentInfo(id).has_value(); }
    //! A duplicate of `original`: its own file holds the original's bytes.
    std::string copyOf(const std::string& original, const std::string& name) {
        // No file is written here, because copy_file fails if its target already exists.
        const std::string id = document(name, false);
        // Reads the original's record, so copyOf must be called before a test deletes it.
        fs::copy_file(*store.document(original)->sourcePath, folder / name);
        store.setDocumentDuplicate(id, original);
        return id;
    }
};

// An entry goes only if it is recorded as missing and its file is still absent. Here gone meets
// both conditions, back was never recorded as missing, and present is recorded but has a file.
TEST_F(CleanUpRun, MissingEntriesGoAsRecordsOnlyAndAReturnedFileIsSkipped) {
    const auto gone = document("gone.pdf", false);
    const auto back = document("back.pdf");        // came back: no longer missing
    const auto present = document("present.pdf");  // missing as recorded, but its file lies there again
    store.setDocumentMissing(gone, std::chrono::system_clock::now());
    store.setDocumentMissing(present, std::chrono::system_clock::now());

    run(CleanupKind::fehlende, {gone, back, present});

    EXPECT_FALSE(exists(gone));
    EXPECT_TRUE(exists(back)) << "its file is back: skipped";
    EXPECT_TRUE(exists(present)) << "its file is back though the pass has not seen it yet: skipped";
    EXPECT_TRUE(fs::exists(folder / "back.pdf"));
    EXPECT_TRUE(fs::exists(folder / "present.pdf")) << "a record-only removal leaves the file";
    EXPECT_TRUE(trashed.empty());
    // Skipped entries count as well, so the progress always reaches the length of the list.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    // The store is reconciled once for the run, not once for each entry.
    EXPECT_EQ(reconciled, (Ids{testing::storeA}));
}

// The order of the steps matters: the second original is deleted only after its copy was linked to
// it, which leaves a duplicate that points at nothing.
TEST_F(CleanUpRun, DuplicatesGoToTheTrashUnlessTheirOriginalIsGone) {
    const auto original = document("a.pdf");
    const auto copy = copyOf(original, "a copy.pdf");
    const auto orphanOriginal = document("b.pdf");
    const auto orphan = copyOf(orphanOriginal, "b copy.pdf");
    store.deleteDocument(orphanOriginal);  // deleted meanwhile

    run(CleanupKind::duplikate, {copy, orphan});

    EXPECT_FALSE(exists(copy));
    EXPECT_TRUE(exists(original));
    EXPECT_TRUE(exists(orphan)) << "possibly the last copy of its file";
    EXPECT_EQ(trashed, (std::vector<fs::path>{folder / "a copy.pdf"}));
    EXPECT_TRUE(fs::exists(folder / "b copy.pdf"));
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    EXPECT_TRUE(reconciled.empty()) << "duplicates are not reconciled";
}

// Each entry is checked again when its turn comes: one that stopped being a duplicate (promoted
// once its original went), one whose original is gone and one whose original lost its file are
// kept, and the log says how many were skipped.
TEST_F(CleanUpRun, DuplicatesThatAreNoLongerDuplicatesAreKeptAndCounted) {
    // One thing that can happen between listing the duplicates and running the clean-up, and
    // whether the copy must survive it.
    struct Row {
        std::string label;
        std::function<void(const std::string& original, const std::string& copy)> meanwhile;
        bool kept;
    };
    const std::vector<Row> rows = {
        {"still a duplicate", [](const std::string&, const std::string&) {}, false},
        {"promoted to a document",
         [this](const std::string&, const std::string& copy) { store.setDocumentDuplicate(copy, std::nullopt); }, true},
        {"original deleted",
         [this](const std::string& original, const std::string&) { store.deleteDocument(original); }, true},
        {"original's file missing",
         [this](const std::string& original, const std::string&) {
             store.setDocumentMissing(original, std::chrono::system_clock::now());
         },
         true},
    };
    // All copies go through a single run, since the log sums up the skipped ones of a run in one
    // line.
    Ids list;
    std::vector<std::string> copies;
    int n = 0;
    for (const auto& row : rows) {
        const auto original = document("original " + std::to_string(++n) + ".pdf");
        const auto copy = copyOf(original, "copy " + std::to_string(n) + ".pdf");
        // Runs after the link to the original was set and before the clean-up, like a change made
        // while the list is open.
        row.meanwhile(original, copy);
        list.push_back(copy);
        copies.push_back(copy);
    }
    run(CleanupKind::duplikate, list);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(exists(copies[i]), rows[i].kept);
        // The file names count from 1, the rows from 0.
        EXPECT_EQ(fs::exists(folder / ("copy " + std::to_string(i + 1) + ".pdf")), rows[i].kept);
    }
    // Log entries are flushed before they are read, so the line cannot be missed.
    log.flush();
    std::vector<std::string> lines;
    for (const auto& e : log.entries())
        if (e.message.starts_with("Delete Duplicates:")) lines.push_back(e.message);
    // Three of four copies are kept. A deleted original and one whose file is missing share the
    // reason "no original left", which makes 2, and the promoted copy makes 1.
    EXPECT_EQ(lines, std::vector<std::string>{"Delete Duplicates: 3 entries skipped and kept \u2013 2 have no "
                                              "original left, 1 is no longer a duplicate."});
}

// Delete Duplicates decides on both files as they are at the click: whatever happened to the
// original, before or after the folder pass saw it, a copy that is not byte for byte a second
// file of the original's bytes stays, with its file, and the sheet's sentence says why.
TEST_F(CleanUpRun, ACopyGoesOnlyWhileItsOriginalHoldsTheSameBytesAtTheClick) {
    const fs::path away = home.path() / "away";
    fs::create_directories(away);
    // Before the pass only the disk has changed and the records still describe the old state;
    // afterwards the records have caught up. The answer has to be the same either way.
    enum class Seen { notYet, byThePass };
    struct Row {
        std::string label;
        // Changes the original on disk only.
        std::function<void(const fs::path& original)> change;
        // What the folder pass records once it has looked, besides re-reading edited files.
        std::function<void(const std::string& original, const fs::path& file)> recorded;
        bool kept;
    };
    const auto missing = [this](const std::string& id, const fs::path&) {
        store.setDocumentMissing(id, std::chrono::system_clock::now());
    };
    const auto nothing = [](const std::string&, const fs::path&) {};
    // Brings the record to the new name, as the pass would. It takes the old path and derives the
    // new one itself; only the last loop uses it.
    const auto renamed = [this](const std::string& id, const fs::path& file) {
        const fs::path to = file.parent_path() / ("renamed " + file.filename().string());
        store.setDocumentSource(id, to.string(), std::nullopt);
        store.renameDocument(id, kelvane::testing::storedName(to.filename().string()));
    };
    // Equal bytes decide, not the identity of the original file: replaced by a file with the same
    // content, it still lets the copy go. In the last row both names belong to one file, so there
    // is no second file holding the bytes and the copy stays.
    const std::vector<Row> rows = {
        {"untouched", [](const fs::path&) {}, nothing, false},
        {"moved out of the folder", [&](const fs::path& f) { fs::rename(f, away / f.filename()); }, missing, true},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, missing, true},
        {"edited in place", [](const fs::path& f) { std::ofstream(f, std::ios::app) << " and more"; }, nothing, true},
        {"truncated", [](const fs::path& f) { fs::resize_file(f, 0); }, nothing, true},
        {"replaced by a rename over it",
         [](const fs::path& f) {
             // The new file is written beside the old one and renamed over it, so the name never
             // points to a half-written file.
             std::ofstream(f.string() + ".t") << "two";
             fs::rename(f.string() + ".t", f);
         },
         nothing, true},
        {"replaced by a rename over it with the same bytes",
         [](const fs::path& f) {
             fs::copy_file(f, f.string() + ".t");
             fs::rename(f.string() + ".t", f);
         },
         nothing, false},
        {"made the copy's own file",
         [](const fs::path& f) {
             const fs::path copy = f.parent_path() / ("copy of " + f.filename().string());
             fs::remove(copy);
             fs::create_hard_link(f, copy);
         },
         nothing, true},
    };
    // Eight rows in two states make sixteen runs, each with a pair of files of its own.
    for (const Seen seen : {Seen::notYet, Seen::byThePass}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.label + (seen == Seen::notYet ? ", before the pass saw it" : ", after the pass saw it"));
            // Static, so the count goes on through both states and no name is used twice in the
            // folder.
            static int n = 0;
            const std::string name = "o" + std::to_string(++n) + ".txt";
            const auto original = document(name);
            const fs::path file = folder / name;
            const auto copy = copyOf(original, "copy of " + name);
            // Forgets the earlier rows' files, so the check for an empty trash speaks of this row
            // alone.
            trashed.clear();
            // The disk changes first and the record second, in the order in which a pass would
            // notice it.
            row.change(file);
            if (seen == Seen::byThePass) row.recorded(original, file);
            std::string said;
            // runCleanup returns how many entries were kept, which is 0 or 1 for a list of one.
            // Both callbacks may be empty, and the last argument receives the sentence for the
            // sheet.
            const int kept = blocking(
                [&] { return runCleanup(CleanupKind::duplikate, testing::storeA, {copy}, *manager, {}, {}, &said); });
            settle();
            EXPECT_EQ(kept, row.kept ? 1 : 0);
            EXPECT_EQ(exists(copy), row.kept);
            EXPECT_EQ(fs::exists(folder / ("copy of " + name)), row.kept);
            // A sentence appears exactly when something was kept; a removal says nothing.
            EXPECT_EQ(said.empty(), !row.kept) << said;
            if (row.kept) {
                EXPECT_TRUE(trashed.empty());
            }
        }
    }
    // Renamed inside the folder: unseen the original's file is not where its row says; seen, it is.
    for (const Seen seen : {Seen::notYet, Seen::byThePass}) {
        SCOPED_TRACE(seen == Seen::notYet ? "renamed, before the pass saw it" : "renamed, after the pass saw it");
        static int m = 0;
        const std::string name = "r" + std::to_string(++m) + ".txt";
        const auto original = document(name);
        const auto copy = copyOf(original, "copy of " + name);
        // The bytes stay in the folder and only the name changes. With the old record the original
        // is not found and the copy is kept; with the updated one it is found and the copy goes.
        fs::rename(folder / name, folder / ("renamed " + name));
        if (seen == Seen::byThePass) renamed(original, folder / name);
        std::string said;
        blocking([&] { return runCleanup(CleanupKind::duplikate, testing::storeA, {copy}, *manager, {}, {}, &said); });
        settle();
        EXPECT_EQ(exists(copy), seen == Seen::notYet);
        EXPECT_EQ(said.empty(), seen == Seen::byThePass) << said;
    }
}

// Links are judged alike by both clean-ups, each by what the folder pass sees (regular files,
// never a link): a copy goes only while its original is a second regular file of its bytes, an
// entry whose name holds only a link stays missing and goes, and each kept one is told its own reason.
TEST_F(CleanUpRun, LinksAndUnreadableFilesAreJudgedAlikeAndKeptWithTheirOwnReason) {
    const fs::path away = home.path() / "away";
    fs::create_directories(away);
    struct Row {
        std::string label;
        CleanupKind kind;
        // Given the original's file (missing entries: the entry's file) and the copy's.
        std::function<void(const fs::path& original, const fs::path& copy)> change;
        bool needsNonRoot;
        std::string said;  // empty: removed
    };
    // Builds the full sentence for a single kept entry, so a row states only its reason.
    const auto one = [](const std::string& why) { return "1 entry skipped and kept \u2013 1 " + why + "."; };
    // In the link rows for duplicates the bytes are equal, so a comparison of content alone would
    // let the copy go. It is the kind of file that keeps it. For missing entries it works the
    // other way round: a link under the name does not count as the file being back, so the record
    // goes.
    const std::vector<Row> rows = {
        {"a copy whose original is a link to its bytes outside the folder", CleanupKind::duplikate,
         [&](const fs::path& o, const fs::path&) {
             // The bytes are saved outside before the original is replaced, so the link leads to
             // the same content.
             fs::copy_file(o, away / o.filename());
             fs::remove(o);
             fs::create_symlink(away / o.filename(), o);
         },
         false, one("has a link in place of its original")},
        {"a copy that is a link to the original's bytes outside the folder", CleanupKind::duplikate,
         [&](const fs::path&, const fs::path& c) {
             fs::copy_file(c, away / c.filename());
             fs::remove(c);
             fs::create_symlink(away / c.filename(), c);
         },
         false, one("is a link, not a copy")},
        {"a copy that is a link to its original", CleanupKind::duplikate,
         [](const fs::path& o, const fs::path& c) {
             fs::remove(c);
             fs::create_symlink(o, c);
         },
         false, one("is a link, not a copy")},
        {"a hard-linked copy", CleanupKind::duplikate,
         [](const fs::path& o, const fs::path& c) {
             // Two names of one file always compare equal, so this has to be recognised by the
             // file itself and not by its bytes.
             fs::remove(c);
             fs::create_hard_link(o, c);
         },
         false, one("is the same file as its original (a hard link)")},
        {"an edited copy", CleanupKind::duplikate,
         [](const fs::path&, const fs::path& c) { std::ofstream(c, std::ios::app) << " and more"; }, false,
         one("differs from its original now")},
        {"an unreadable original", CleanupKind::duplikate,
         [](const fs::path& o, const fs::path&) { fs::permissions(o, fs::perms::none); }, true,
         one("cannot be read to compare")},
        {"an untouched copy", CleanupKind::duplikate, [](const fs::path&, const fs::path&) {}, false, ""},
        {"a missing entry whose name holds a link to its bytes now", CleanupKind::fehlende,
         [&](const fs::path& o, const fs::path&) {
             std::ofstream(away / ("back " + o.filename().string())) << "back";
             fs::create_symlink(away / ("back " + o.filename().string()), o);
         },
         false, ""},
        {"a missing entry whose name holds a dangling link", CleanupKind::fehlende,
         [&](const fs::path& o, const fs::path&) { fs::create_symlink(away / "nowhere", o); }, false, ""},
        {"a missing entry whose file is back", CleanupKind::fehlende,
         [](const fs::path& o, const fs::path&) { std::ofstream(o) << "back"; }, false, one("has its file back")},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.needsNonRoot && ::geteuid() == 0) continue;  // root reads a file without permissions
        const std::string name = "l" + std::to_string(++n) + ".txt";
        const fs::path file = folder / name;
        const fs::path copyFile = folder / ("copy of " + name);
        std::string entry;
        // A duplicate needs two files and two records, a missing entry only a record without a
        // file.
        if (row.kind == CleanupKind::duplikate) {
            const auto original = document(name);
            entry = copyOf(original, copyFile.filename().string());
        } else {
            entry = document(name, false);
            store.setDocumentMissing(entry, std::chrono::system_clock::now());
        }
        trashed.clear();
        // Comes last before the run, so the records still describe the state before the change.
        row.change(file, copyFile);
        std::string said;
        blocking([&] { return runCleanup(row.kind, testing::storeA, {entry}, *manager, {}, {}, &said); });
        settle();
        // Ends the unreadable state together with its row.
        if (row.needsNonRoot) fs::permissions(file, fs::perms::owner_all);
        EXPECT_EQ(said, row.said);
        // An empty expected sentence means the entry was removed, so one field gives both the text
        // and the outcome.
        EXPECT_EQ(exists(entry), !row.said.empty());
        if (row.kind == CleanupKind::duplikate) {
            // symlink_status looks at the name itself. A plain exists would follow a link and
            // report on its target, so a link left behind with no target would look removed.
            EXPECT_EQ(fs::exists(fs::symlink_status(copyFile)), !row.said.empty()) << "the copy's name";
            EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << "the original's name is never touched";
        }
        if (!row.said.empty()) {
            EXPECT_TRUE(trashed.empty());
        }
    }
}

// Every removal the store makes asks the one rule; for each, what it keeps as things are now.
TEST_F(CleanUpRun, EveryRemovalKeepsWhatIsNoLongerOfIt) {
    // Taken once, so the ages below are exact and do not depend on how long the test runs.
    const auto now = std::chrono::system_clock::now();
    // Counts the questions for each kind. The switch has no default, so a kind without a case
    // stays at 0 and fails the check at the end.
    std::map<Removal, int> asked;
    for (const Removal kind : everyRemoval) {
        asked[kind] = 0;
        // The same scope is filled for all kinds; each one reads only what concerns it.
        RemovalScope scope;
        scope.projectId = testing::storeA;
        scope.host = "example.test";
        scope.now = now;
        // No value means the document may go, otherwise it is the reason to keep it. keptBecause
        // only judges and deletes nothing, so a document can be asked about again after each
        // change.
        const auto verdict = [&](const KBDocument& d) {
            ++asked[kind];
            return keptBecause(kind, d, *manager, scope);
        };
        KBDocument d;
        d.projectId = testing::storeA;
        switch (kind) {
            case Removal::duplicateCopy: {
                const auto original = document("dup-" + std::to_string(static_cast<int>(kind)) + ".txt");
                const auto copy = copyOf(original, "dup copy.txt");
                EXPECT_EQ(verdict(*store.document(copy)), std::nullopt);
                // One byte more is enough to make the copy differ. The record is still that of a
                // duplicate, so the answer comes from the files.
                std::ofstream(folder / "dup copy.txt", std::ios::app) << "!";
                EXPECT_EQ(verdict(*store.document(copy)), KeptBecause::originalDiffers);
                break;
            }
            case Removal::missingEntry:
            case Removal::expiredMissing: {
                // The number of the kind is part of the name, as both kinds run through this case
                // and need a file each.
                const std::string name = "missing-" + std::to_string(static_cast<int>(kind)) + ".txt";
                const auto id = document(name, false);
                // Eight days are past the limit and the single day further down is not, so the
                // expiry lies between the two. The plain missing entry has no waiting time and
                // goes at once.
                const Date since = kind == Removal::expiredMissing ? now - std::chrono::hours(24 * 8) : now;
                store.setDocumentMissing(id, since);
                EXPECT_EQ(verdict(*store.document(id)), std::nullopt);
                std::ofstream(folder / name) << "back";
                EXPECT_EQ(verdict(*store.document(id)), KeptBecause::fileBack);
                // Removed again, because a file that is back would hide the reasons checked next.
                fs::remove(folder / name);
                if (kind == Removal::expiredMissing) {
                    store.setDocumentMissing(id, std::nullopt);  // the first moment of loss is kept
                    store.setDocumentMissing(id, now - std::chrono::hours(24));
                    EXPECT_EQ(verdict(*store.document(id)), KeptBecause::notExpired);
                }
                store.setDocumentMissing(id, std::nullopt);
                // The file is still absent here, so it is the cleared mark alone that keeps the
                // entry.
                EXPECT_EQ(verdict(*store.document(id)), KeptBecause::notMissing);
                break;
            }
            case Removal::crawledSite:
                // Only the host is compared; the port and the path do not matter, so this page
                // belongs to example.test.
                d.sourceURL = "http://example.test:8080/a/page.html";
                EXPECT_EQ(verdict(d), std::nullopt);
                d.sourceURL = "http://other.test/page.html";
                EXPECT_EQ(verdict(d), KeptBecause::movedAway);
                // A document without an address belongs to no site and is kept like one from
                // another host.
                d.sourceURL.reset();
                EXPECT_EQ(verdict(d), KeptBecause::movedAway);
                break;
            case Removal::storeFolder:
            case Removal::store:
                // Both kinds look at the store the document belongs to now, so one that has moved
                // to another store is kept.
                EXPECT_EQ(verdict(d), std::nullopt);
                d.projectId = testing::storeB;
                EXPECT_EQ(verdict(d), KeptBecause::movedAway);
                break;
        }
    }
    for (const auto& [kind, n] : asked) EXPECT_GT(n, 0) << static_cast<int>(kind);
}

// One failure does not end the run: the next entry is still removed, the progress goes on and the
// reconciling follows.
TEST_F(CleanUpRun, AFailedDeletionSetsTheErrorAndTheCountStillReachesTheTotal) {
    const auto a = document("a.pdf", false);
    const auto b = document("b.pdf", false);
    store.setDocumentMissing(a, std::chrono::system_clock::now());
    store.setDocumentMissing(b, std::chrono::system_clock::now());
    // The trigger makes the database refuse to delete this one row, and its text "refused" is what
    // the manager's error must contain.
    execSQL(
        "CREATE TRIGGER refuse BEFORE DELETE ON kb_documents WHEN old.filename = 'a.pdf' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END;");

    // The refused entry comes first, so the removal of b shows that the run went on after the
    // failure.
    run(CleanupKind::fehlende, {a, b});

    // ASSERT leaves the test if there is no error; the next line would otherwise read an empty
    // optional.
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("refused"), std::string::npos);
    EXPECT_TRUE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    EXPECT_EQ(reconciled.size(), 1u);
}

// Reconciling does not depend on any entry having been removed, so even an empty list brings the
// store up to date with its folder. Progress is reported per entry and therefore not at all here.
TEST_F(CleanUpRun, AnEmptyRunStillRefreshesAndReconciles) {
    run(CleanupKind::fehlende, {});
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(reconciled, (Ids{testing::storeA}));
}

}  // namespace
}  // namespace kelvane::KBBrowser
