// The passes over a bound folder with their real body: matching files to documents, renames,
// changes, vanished and returning files, duplicates, files without text and the intake, on
// real folders, the real store and import, with the watcher's wall clock moved by hand.
#include "tests/Kelvane/folders/ReconcileFixture.h"
#include "Kelvane/folders/FolderScan.h"
#include "tests/support/StoredNames.h"
#include "tests/support/NameInputs.h"
#include "tests/support/RefusingFolder.h"

#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/store/Sql.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TypedValues.h"
#include "tests/support/UnwrittenPipe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kelvane::testing {
namespace {

TEST_F(ReconcileTest, NewFilesAreImportedWithTheirSources) {
    put(docs / "a.txt", "Alpha text about invoices.");
    put(docs / "Sub" / "b.txt", "Beta text about letters.");
    bind();
    EXPECT_EQ(times("Folder: 2 new files " + ndash + " indexing \u2026"), 1);
    ASSERT_EQ(documents().size(), 2u);
    const auto b = named("b.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sourcePath, (docs / "Sub" / "b.txt").string());
    EXPECT_EQ(b->inode, inodeOf(docs / "Sub" / "b.txt"));
    ASSERT_TRUE(b->folderId);
    EXPECT_EQ(store.listFolders(storeA).front().name, "Sub");
    EXPECT_EQ(watcher->status(storeA)->indexed, 0);  // counted by the next pass

    pass();
    EXPECT_EQ(watcher->status(storeA)->indexed, 2);
    EXPECT_EQ(watcher->status(storeA)->missing, 0);
    EXPECT_EQ(containing("new file"), 1);
    EXPECT_FALSE(watcher->status(storeA)->lastError);
}

// A pass under faults of the disk and of names: each file is one document that reaches its
// file and its text, and a pass after it changes nothing.
TEST_F(ReconcileTest, PassesOverNamesAndFoldersThatSayNoAreWholeAndStable) {
    struct Row {
        std::string name;
        std::vector<std::pair<fs::path, std::string>> files;  // below the bound folder
        bool immutableFolder;
    };
    const std::vector<Row> rows = {
        {"a file name that is not UTF-8", {{"Caf\xe9 Quittung.txt", "Receipt for one coffee."}}, false},
        {"a folder name that is not UTF-8", {{fs::path("Re\xe7us") / "bill.txt", "A bill for the window."}}, false},
        {"a Latin-1 name", {{"r\xe8gle.txt", "The first rule: close the gate."}}, false},
        {"a Latin-1 name one byte apart from it", {{"r\xe9gle.txt", "The second rule: feed the hens."}}, false},
        {"a folder that refuses writes", {{"lease.txt", "The lease runs two years."}}, true},
    };
    const auto snapshot = [this] {
        std::string out;
        auto all = documents();
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.sourcePath < b.sourcePath; });
        for (const auto& d : all) {
            out += d.filename + " | " + d.sourcePath.value_or("-") + (d.missingSince ? " missing" : "") + " | " +
                   std::to_string(d.chunkCount) + "\n";
            for (const auto& chunk : store.allChunks(d.id)) out += "  " + chunk.text + "\n";
        }
        return out;
    };
    bind();
    std::string skipped;
    // Every file so far: a later one never takes an earlier one's document.
    std::vector<std::pair<fs::path, std::string>> present;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [file, content] : row.files) put(docs / file, content);
        present.insert(present.end(), row.files.begin(), row.files.end());
        std::error_code ec;
        if (row.immutableFolder && !setImmutable(docs, true)) {
            skipped += row.name + ": an immutable folder needs root and a file system with chattr; ";
            continue;
        }
        pass();
        pass();
        for (const auto& [file, content] : present) {
            int found = 0;
            for (const auto& d : documents()) {
                if (d.sourcePath != (docs / file).string()) continue;
                ++found;
                EXPECT_FALSE(d.missingSince);
                EXPECT_TRUE(fs::exists(*d.sourcePath, ec)) << "the document reaches its file";
                std::string text;
                for (const auto& chunk : store.allChunks(d.id)) text += chunk.text;
                EXPECT_NE(text.find(content), std::string::npos) << text;
            }
            EXPECT_EQ(found, 1) << snapshot();
        }
        EXPECT_EQ(watcher->status(storeA)->missing, 0);
        const std::string settled = snapshot();
        pass();
        EXPECT_EQ(snapshot(), settled) << "a further pass changes nothing";
        if (row.immutableFolder) setImmutable(docs, false);
    }
    if (!skipped.empty()) GTEST_SKIP() << "rows left out here: " << skipped;
}

// Files and folders found on disk under every name of the table that a file system takes:
// each file is listed under the name the rule gives a found one, or left out with one line;
// no row is blank, two names stay two documents (two spellings of one name are one, the
// second said), and a further pass changes nothing.
TEST_F(ReconcileTest, NamesFoundOnDiskGetTheVerdictOfTheNameRule) {
    const auto& inputs = nameInputs();
    int n = 0;
    for (const auto& input : inputs)
        if (input.onDisk) {
            put(docs / input.given, "Content " + std::to_string(++n) + " of one file.");
            put(docs / ("Folder " + std::to_string(n)) / input.given / "inside.txt",
                "Inside " + std::to_string(n) + ", one folder down.");
        }
    bind();
    pass();
    const auto listed = documents();
    for (const auto& input : inputs) {
        if (!input.onDisk) continue;
        SCOPED_TRACE(input.label);
        const auto at = std::find_if(listed.begin(), listed.end(), [&](const KBDocument& d) {
            return d.sourcePath == (docs / input.given).string();
        });
        const std::string shown = givenname::shownForm(input.given);
        // Of two names that differ only in their canonical spelling one is listed; the other
        // is the same name, said and left out.
        const auto twin = std::find_if(inputs.begin(), inputs.end(), [&](const auto& other) {
            return other.onDisk && other.given != input.given &&
                   givenname::conflictKey(other.given) == givenname::conflictKey(input.given);
        });
        if (twin != inputs.end() && at == listed.end()) {
            EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const KBDocument& d) {
                return d.sourcePath == (docs / twin->given).string();
            })) << "neither spelling is listed";
            EXPECT_EQ(containing("the same name in another spelling"), 1);
            continue;
        }
        if (!input.found) {
            EXPECT_EQ(at, listed.end());
            EXPECT_EQ(times("Folder: " + q(shown) + " is left out " + ndash +
                            " a blank name is no name. "
                            "Rename it to list it."),
                      1);
        } else {
            ASSERT_NE(at, listed.end());
            EXPECT_EQ(at->filename, *input.found);
            if (*input.found != input.given) {
                EXPECT_EQ(containing("a file is listed as \"" + *input.found + "\""), 1);
            }
        }
    }
    std::set<std::string> paths;
    for (const auto& d : listed) {
        EXPECT_FALSE(givenname::isBlank(d.filename)) << "no row is blank";
        EXPECT_TRUE(paths.insert(d.sourcePath.value_or("")).second);
    }
    for (const auto& folder : store.listFolders(storeA)) EXPECT_FALSE(givenname::isBlank(folder.name));
    const auto count = documents().size();
    pass();
    EXPECT_EQ(documents().size(), count) << "a further pass changes nothing";
    for (const auto& d : documents()) EXPECT_FALSE(d.missingSince) << d.filename;
    EXPECT_EQ(
        containing("is left out"),
        static_cast<int>(std::count_if(inputs.begin(), inputs.end(), [](auto& i) { return i.onDisk && !i.found; })) * 2)
        << "said once for each file and each folder";
}

// Files whose names would read alike if an escape were not escaped itself: each is one
// document of its own words, leading back to its file, and all six show apart.
TEST_F(ReconcileTest, FilesNamedLikeEachOthersEscapesStayApartWithTheirOwnWords) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a\x01"
         "b.txt",
         "Apples grow on the first tree."},
        {"a%01b.txt", "Bananas ripen in the second crate."},
        {"a\\b.txt", "Cherries fill the third basket."},
        {"a%5Cb.txt", "Dates dry on the fourth roof."},
        {"r\xE8gle.txt", "Elderberries steep in the fifth pot."},
        {"r%E8gle.txt", "Figs hang from the sixth branch."},
    };
    for (const auto& [name, words] : files) put(docs / name, words);
    bind();
    pass();
    pass();
    std::set<std::string> shown;
    for (const auto& [name, words] : files) {
        SCOPED_TRACE(givenname::shownForm(name));
        std::vector<KBDocument> of;
        for (const auto& d : documents())
            if (d.sourcePath == (docs / name).string()) of.push_back(d);
        ASSERT_EQ(of.size(), 1u);
        EXPECT_EQ(of[0].filename, name) << "the name leads back to the file's bytes";
        EXPECT_FALSE(of[0].duplicateOf);
        std::string text;
        for (const auto& chunk : store.allChunks(of[0].id)) text += chunk.text;
        EXPECT_NE(text.find(words), std::string::npos) << text;
        for (const auto& [other, theirs] : files)
            if (other != name) {
                EXPECT_EQ(text.find(theirs), std::string::npos) << text;
            }
        EXPECT_TRUE(shown.insert(givenname::shownForm(of[0].filename)).second);
    }
    EXPECT_EQ(documents().size(), files.size());
    EXPECT_EQ(containing("has the same content as"), 0);
}

// Files that arrive in a bound folder while the program runs are taken in by the pass their
// arrival asks for, under the name the rule keeps for a found file, each pair of names two
// documents of their own words that list apart; a blank name is left out.
TEST_F(ReconcileTest, FilesArrivingWhileTheProgramRunsGetTheRulesVerdictAndTwoStayTwo) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"inv\xE2\x80\xAE"
         "exe.txt",
         "invexe.txt"},
        {"a\tb.txt", "a b.txt"},
        {"a\nb.txt", "a  b.txt"},
        {"a\x7F"
         "b.txt",
         "ab.txt"},
        {"a\xE2\x81\xA6"
         "b.txt",
         "a-b.txt"},
        {"a\xE2\x80\xA8"
         "b.txt",
         "a_b.txt"},
        {"\xE2\x80\x8B", "a.txt"},
        {std::string(250, 'L') + "1.txt", std::string(250, 'L') + "2.txt"},
        {"a\x01"
         "b.txt",
         "a%01b.txt"},
        {"a\\b.txt", "a%5Cb.txt"},
        {"report.txt.", "report.txt"},
        {"CON", "con"},
    };
    bind();
    ASSERT_TRUE(documents().empty());
    int n = 0;
    std::map<std::string, std::string> wordsOf;
    for (const auto& [first, second] : pairs) {
        const fs::path folder = docs / ("Pair " + std::to_string(++n));
        for (const std::string& name : {first, second}) {
            const std::string words = "Word" + std::to_string(wordsOf.size()) + "x of one file.";
            put(folder / name, words);
            wordsOf[(folder / name).string()] = words;
        }
    }
    // The changes are delivered to the watcher, and the pass they ask for runs as its timer runs it.
    pass();
    const auto listed = documents();
    std::set<std::string> shown;
    for (const auto& [path, words] : wordsOf) {
        const std::string name = fs::path(path).filename().string();
        SCOPED_TRACE(givenname::shownForm(name));
        std::vector<KBDocument> of;
        for (const auto& d : listed)
            if (d.sourcePath == path) of.push_back(d);
        const auto found = givenname::foundName(name, givenname::NameKind::document);
        if (!found) {
            EXPECT_TRUE(of.empty()) << "a blank name is left out";
            continue;
        }
        ASSERT_EQ(of.size(), 1u);
        EXPECT_EQ(of[0].filename, *found);
        std::string text;
        for (const auto& chunk : store.allChunks(of[0].id)) text += chunk.text;
        EXPECT_NE(text.find(words), std::string::npos) << text;
        const std::string inFolder =
            fs::path(path).parent_path().filename().string() + "/" + givenname::shownForm(of[0].filename);
        EXPECT_TRUE(shown.insert(inFolder).second) << "listed alike";
    }
    EXPECT_EQ(containing("has the same content as"), 0);
}

// Two files whose names differ only in their canonical spelling are one name by the rule: the
// second is said to be left out, the first keeps its own words through later passes, whether
// the two came one after the other or together.
TEST_F(ReconcileTest, ANameTheFolderHoldsInAnotherSpellingIsSaidAndReplacesNothing) {
    const std::string composed = "caf\xC3\xA9.txt", decomposed = "cafe\xCC\x81.txt";
    bind();
    put(docs / "One" / composed, "Composed words of the first file.");
    pass();
    put(docs / "One" / decomposed, "Decomposed words of the second file.");
    put(docs / "Two" / composed, "Composed words arriving together.");
    put(docs / "Two" / decomposed, "Decomposed words arriving together.");
    pass();
    pass();
    const auto listed = documents();
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& document : listed) {
        ASSERT_TRUE(document.sourcePath);
        SCOPED_TRACE(*document.sourcePath);
        std::string text;
        for (const auto& chunk : store.allChunks(document.id)) text += chunk.text;
        std::ifstream file(*document.sourcePath);
        const std::string own((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(own), std::string::npos) << "the document holds another file's words: " << text;
    }
    EXPECT_EQ(containing("the same name in another spelling"), 2);
}

// Documents taken in before blank names were refused still come from their files: a pass keeps
// each of them (one marked missing by an earlier pass comes back), counts none missing, says
// none is left out, and seven days on still removes none; a blank-named file that is really
// gone is missing like any other.
TEST_F(ReconcileTest, ADocumentWhoseBlankNamedFileIsThereIsNeverMissing) {
    struct Old {
        std::string label;
        std::filesystem::path file;
        bool markedMissing;  // by a pass before the rule kept such documents
        bool deleted;
    };
    std::vector<Old> rows;
    int n = 0;
    for (const auto& input : nameInputs())
        if (input.onDisk && !input.found) {
            rows.push_back({input.label, docs / input.given, false, false});
            rows.push_back({input.label + ", marked missing before",
                            docs / ("Sub " + std::to_string(++n)) / input.given, true, false});
        }
    ASSERT_FALSE(rows.empty()) << "the name table has no blank name a file can carry";
    rows.push_back({rows.front().label + ", deleted", docs / "Gone" / rows.front().file.filename(), false, true});
    bind();
    std::map<std::string, const Old*> byId;
    for (const auto& row : rows) {
        put(row.file, "The text of " + row.label + ".");
        const std::string id = document(storeA, row.file.filename().string());
        store.setDocumentSource(id, row.file.string(), inodeOf(row.file));
        if (row.markedMissing) store.setDocumentMissing(id, *wall - std::chrono::hours(30));
        if (row.deleted) fs::remove(row.file);
        byId[id] = &row;
    }
    pass();
    pass();
    const auto check = [&] {
        for (const auto& d : documents()) {
            const auto row = byId.find(d.id);
            if (row == byId.end()) continue;
            SCOPED_TRACE(row->second->label);
            EXPECT_EQ(d.missingSince.has_value(), row->second->deleted);
            EXPECT_EQ(d.sourcePath, row->second->file.string());
        }
        EXPECT_EQ(watcher->status(storeA)->missing, 1);
        EXPECT_EQ(manager->missingDocuments(storeA).size(), 1u);
    };
    check();
    EXPECT_EQ(documents().size(), rows.size()) << "no file was taken in a second time";
    EXPECT_EQ(containing(" is gone "), 1);
    EXPECT_EQ(containing(" is back "),
              static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const Old& r) { return r.markedMissing; })));
    // The folders of blank names and the deleted file's name are said; the kept files are not.
    for (const auto& row : rows) {
        if (row.deleted) continue;
        EXPECT_EQ(containing(q(givenname::shownForm(row.file.lexically_relative(docs).string())) + " is left out"), 0)
            << row.label;
    }
    *wall += std::chrono::seconds(604800);
    pass();
    EXPECT_EQ(documents().size(), rows.size() - 1) << "only the deleted file's entry expires";
    for (const auto& d : documents()) EXPECT_FALSE(d.missingSince) << d.filename;
}

TEST_F(ReconcileTest, RenameInPlaceKeepsTheDocument) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    const auto before = named("a.txt");
    ASSERT_TRUE(before);
    const auto tag = store.createTag(kelvane::testing::tagName("Urgent"), std::nullopt);
    store.setTag(before->id, tag.id, true);
    store.setDocumentAnalysis(before->id, storeA, typed(std::string("A summary.")), std::nullopt);
    store.setNote(before->id, storeA, "Note", "Call back.", std::vector<float>{1.0f, 0.0f, 0.0f});
    const auto embeddedBefore = embeddedCount();

    fs::rename(docs / "a.txt", docs / "b.txt");
    pass();
    pass();
    const auto after = named("b.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->summary, "A summary.");
    EXPECT_EQ(after->sourcePath, (docs / "b.txt").string());
    EXPECT_EQ(store.tagsByDocument(storeA)[before->id].size(), 1u);
    EXPECT_EQ(store.notesByDocument(storeA).count(before->id), 1u);
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_EQ(times("Folder: " + q("a.txt") + " is now called " + q("b.txt") + " " + ndash +
                    " tags, notes and summary are kept."),
              1);
    EXPECT_EQ(embeddedCount(), embeddedBefore);
}

// A file deleted and another made before the next pass: the new file may get the deleted
// one's number, and is still no rename of it.
TEST_F(ReconcileTest, ANewFileOnADeletedFilesNumberIsNoRenameOfIt) {
    put(docs / "a.txt", "Alpha text about invoices.");
    put(docs / "b.txt", "Beta text about letters.");
    bind();
    const auto before = named("a.txt");
    ASSERT_TRUE(before);
    const auto tag = store.createTag(kelvane::testing::tagName("Urgent"), std::nullopt);
    store.setTag(before->id, tag.id, true);
    // Made after the bind's walk, and given the number of a.txt as the file system may.
    put(docs / "c.txt", "Beta text about letters.");
    const auto born = scanFolder(docs);
    const auto c = std::find_if(born.files.begin(), born.files.end(),
                                [&](const FoundFile& f) { return f.url.filename() == "c.txt"; });
    ASSERT_NE(c, born.files.end());
    if (!c->born) GTEST_SKIP() << "this file system keeps no birth times";
    fs::remove(docs / "a.txt");
    store.setDocumentSource(before->id, (docs / "a.txt").string(), inodeOf(docs / "c.txt"));
    pass();
    pass();
    EXPECT_FALSE(named("c.txt") && named("c.txt")->id == before->id) << "the new file took the deleted one's place";
    ASSERT_TRUE(named("a.txt"));
    EXPECT_TRUE(named("a.txt")->missingSince);
    EXPECT_EQ(times("Folder: " + q("a.txt") + " is now called " + q("c.txt") + " " + ndash +
                    " tags, notes and summary are kept."),
              0);
    EXPECT_EQ(times("Folder: " + q("a.txt") + " is gone " + ndash +
                    " excluded from search and chat. The entry is kept for seven days."),
              1);
    // c.txt holds b.txt's bytes: it is b.txt's listed copy, without a.txt's tag.
    ASSERT_TRUE(named("c.txt"));
    EXPECT_EQ(named("c.txt")->duplicateOf, named("b.txt")->id);
    EXPECT_TRUE(store.tagsByDocument(storeA)[named("c.txt")->id].empty());
}

TEST_F(ReconcileTest, ANameInTheOtherCanonicalFormIsTheSameFile) {
    // One name stored composed and found decomposed, one the other way round; each file is
    // saved anew (another inode, other content), so only its path can match it.
    struct Case {
        std::string imported, found, content;
    };
    const std::vector<Case> cases{{"Caf\u00E9.txt", "Cafe\u0301.txt", "Alpha text about invoices."},
                                  {"U\u0308ber.txt", "\u00DCber.txt", "Beta text about letters."}};
    for (const auto& c : cases) put(docs / c.imported, c.content);
    bind();
    std::map<std::string, KBDocument> before;
    for (const auto& d : documents()) before[d.sourcePath.value_or("")] = d;
    ASSERT_EQ(before.size(), cases.size());
    for (const auto& c : cases) {
        fs::remove(docs / c.imported);
        put(docs / c.found, c.content + " Changed.");
        touchLater(docs / c.found);
    }
    pass();
    const auto after = documents();
    ASSERT_EQ(after.size(), cases.size()) << "no new document for the other form";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        const auto& old = before.at((docs / c.imported).string());
        const auto now = std::find_if(after.begin(), after.end(), [&](const KBDocument& d) { return d.id == old.id; });
        ASSERT_NE(now, after.end());
        EXPECT_EQ(textFolding::nfc(now->filename), textFolding::nfc(old.filename)) << "not renamed";
        EXPECT_EQ(now->sourcePath, (docs / c.found).string()) << "the path as it is on disk now";
        EXPECT_FALSE(now->missingSince);
    }
    EXPECT_EQ(containing("is now called"), 0);
    EXPECT_EQ(containing("is gone"), 0);
    EXPECT_EQ(containing("new file"), 1) << "only the first pass took files in";
}

TEST_F(ReconcileTest, FileSavedByReplacementRecordsTheNewInodeSilently) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    const auto before = named("a.txt");
    ASSERT_TRUE(before);
    const auto linesBefore = logMessages().size();
    put(docs / "a.txt.tmp", "Alpha text about invoices.");
    fs::rename(docs / "a.txt.tmp", docs / "a.txt");
    ASSERT_NE(inodeOf(docs / "a.txt"), before->inode);
    pass();
    const auto after = named("a.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->inode, inodeOf(docs / "a.txt"));
    EXPECT_EQ(logMessages().size(), linesBefore);
}

TEST_F(ReconcileTest, MoveToAnotherSubFolderUpdatesTheSourceAndTheRow) {
    put(docs / "One" / "a.txt", "Alpha text about invoices.");
    bind();
    const auto before = named("a.txt");
    ASSERT_TRUE(before);
    fs::create_directories(docs / "Two");
    fs::rename(docs / "One" / "a.txt", docs / "Two" / "a.txt");
    pass();
    const auto after = named("a.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->sourcePath, (docs / "Two" / "a.txt").string());
    // "One" is still a directory, so it stays a folder of the store beside "Two".
    std::map<std::string, std::string> idsByName;
    for (const auto& f : store.listFolders(storeA)) idsByName[f.name] = f.id;
    ASSERT_EQ(idsByName.size(), 2u);
    EXPECT_EQ(after->folderId, idsByName["Two"]);
    EXPECT_EQ(containing("is now called"), 0);
}

// A folder is its directory: one the user made (New Folder writes the row and the directory),
// one made by the shell and one emptied by moving its documents out all stay folders of the
// store, with what the user gave them, until the directory goes.
TEST_F(ReconcileTest, FoldersWithoutFilesStayAsLongAsTheirDirectory) {
    put(docs / "Letters" / "a.txt", "Alpha text about invoices.");
    bind();
    auto letters = store.listFolders(storeA).front();
    const auto tag = store.createTag(kelvane::testing::tagName("Keep"), std::nullopt);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName(letters.name), letters.id, letters.createdAt,
                       std::string("tray"), std::string("#FF0000"), {tag.id}, std::string("Answer within a week."));
    const auto invoices = store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Invoices"),
                                             "F-INVOICES", *wall, std::nullopt, std::nullopt, {}, std::nullopt);
    fs::create_directories(docs / "Invoices");
    fs::create_directories(docs / "Shell" / "Deeper");
    fs::rename(docs / "Letters" / "a.txt", docs / "a.txt");
    pass();
    pass();

    std::map<std::string, KBFolder> byName;
    for (const auto& f : store.listFolders(storeA)) byName[f.name] = f;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["Invoices"].id, invoices.id) << "the row New Folder made is the one that stays";
    EXPECT_EQ(byName["Letters"].id, letters.id);
    EXPECT_EQ(byName["Letters"].icon, std::string("tray"));
    EXPECT_EQ(byName["Letters"].colorHex, std::string("#FF0000"));
    EXPECT_EQ(byName["Letters"].notes, std::string("Answer within a week."));
    EXPECT_EQ(byName["Letters"].tagIds, std::vector<std::string>{tag.id});
    EXPECT_EQ(byName["Deeper"].parentId, byName["Shell"].id);
    EXPECT_FALSE(named("a.txt")->folderId);

    fs::remove(docs / "Invoices");
    pass();
    EXPECT_EQ(store.listFolders(storeA).size(), 3u) << "a directory that went takes its row along";
}

TEST_F(ReconcileTest, CopyAndDeleteIsMatchedByContent) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    const auto before = named("a.txt");
    ASSERT_TRUE(before);
    fs::copy_file(docs / "a.txt", docs / "c.txt");
    fs::remove(docs / "a.txt");
    pass();
    ASSERT_EQ(documents().size(), 1u);
    const auto after = named("c.txt");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(after->inode, inodeOf(docs / "c.txt"));
    EXPECT_EQ(times("Folder: " + q("a.txt") + " is now called " + q("c.txt") + " " + ndash +
                    " tags, notes and summary are kept."),
              1);
    EXPECT_EQ(containing("is gone"), 0);
}

TEST_F(ReconcileTest, ACopyBesideTheDocumentsOwnFileIsListedAndTheDocumentKeepsItsName) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    const auto original = named("a.txt");
    ASSERT_TRUE(original);
    // Whichever of the two the scan reaches first, the document stays with its own file: a
    // copy is no rename, and the document is not pointed at the copy's name.
    for (const std::string copyName : {"0 copy.txt", "z copy.txt"}) {
        SCOPED_TRACE(copyName);
        fs::copy_file(docs / "a.txt", docs / copyName);
        pass();
        pass();
        const auto kept = named("a.txt");
        const auto listed = named(copyName);
        ASSERT_TRUE(kept && listed);
        EXPECT_EQ(kept->id, original->id);
        EXPECT_FALSE(kept->duplicateOf);
        EXPECT_EQ(listed->duplicateOf, original->id);
        EXPECT_EQ(listed->chunkCount, 0);
        EXPECT_EQ(listed->byteSize, static_cast<std::int64_t>(fs::file_size(docs / copyName)));
        EXPECT_EQ(listed->sourcePath, (docs / copyName).string());
        EXPECT_EQ(listed->inode, inodeOf(docs / copyName));
        EXPECT_EQ(listed->contentHash, original->contentHash);
        EXPECT_EQ(times("Folder: " + q(copyName) + " has the same content as " + q("a.txt") + " " + ndash +
                        " listed, but not indexed a second time."),
                  1);
    }
    EXPECT_EQ(containing("is now called"), 0);
    EXPECT_EQ(documents().size(), 3u);
}

// The same text saved into two folders in one moment: one pass makes one document and lists
// the other file as its duplicate at once, with the line that says so; neither is called
// unreadable, and the next pass changes nothing.
TEST_F(ReconcileTest, TheSameTextSavedTwiceAtOnceIsOneDocumentAndAListedDuplicate) {
    put(docs / "One" / "same.txt", "The same plain text, saved twice.");
    put(docs / "Two" / "same.txt", "The same plain text, saved twice.");
    bind();
    ASSERT_EQ(documents().size(), 2u);
    std::optional<KBDocument> original, copy;
    for (const auto& d : documents()) (d.duplicateOf ? copy : original) = d;
    ASSERT_TRUE(original && copy);
    EXPECT_EQ(copy->duplicateOf, original->id);
    EXPECT_GE(original->chunkCount, 1);
    EXPECT_EQ(copy->chunkCount, 0);
    EXPECT_NE(copy->sourcePath, original->sourcePath);
    EXPECT_EQ(times("Folder: " + q("same.txt") + " has the same content as " + q("same.txt") + " " + ndash +
                    " listed, but not indexed a second time."),
              1);
    EXPECT_EQ(containing("gave no readable content"), 0);
    pass();
    EXPECT_EQ(documents().size(), 2u);
    EXPECT_EQ(containing("has the same content as"), 1);
    EXPECT_EQ(containing("gave no readable content"), 0);
}

// Files imported into a bound store from elsewhere, each beside a file the store takes in: one
// the store refuses is refused before any of it is copied into the folder, and a copy the drop
// placed that became no document goes again. The folder then holds only the documents' files,
// and the pass after the import finds nothing new and leaves the import's lines as it said them.
TEST_F(ReconcileTest, AnImportCopiesIntoTheFolderOnlyWhatBecomesADocumentAndThePassKeepsItsLines) {
    bind();
    const fs::path picked = u / "picked";
    const auto pick = [&](const std::string& name, const std::string& content) {
        put(picked / name, content);
        return picked / name;
    };
    const auto sparse = [&](const std::string& name) {
        const fs::path file = pick(name, "");
        fs::resize_file(file, platform::AtomicFile::maximumDocumentBytes + 1);
        return file;
    };
    struct Case {
        std::string name;
        std::function<std::vector<fs::path>()> drop;
        std::string summary;
        std::string reason;  // in the error line; empty: none
    };
    const Case cases[] = {
        {"too large",
         [&] {
             return std::vector{pick("bike.txt", "The bike's frame number."), sparse("manual.pdf")};
         },
         "Import finished: 1 added, 0 replaced, 0 unchanged and skipped, 1 failed: \"manual.pdf\".",
         "The file \u201Cmanual.pdf\u201D is too large to read: 250 MB, more than the 250 MB a document may have."},
        {"unreadable",
         [&] {
             const fs::path locked = pick("locked.txt", "Nobody may read this.");
             fs::permissions(locked, fs::perms::none);
             return std::vector{pick("lamp.txt", "The lamp's receipt."), locked};
         },
         "Import finished: 1 added, 0 replaced, 0 unchanged and skipped, 1 failed: \"locked.txt\".",
         "The file \"locked.txt\" could not be read: Permission denied"},
        {"the same bytes twice",
         [&] {
             return std::vector{pick("chair.txt", "The chair's warranty."),
                                pick("again/chair copy.txt", "The chair's warranty.")};
         },
         "Import finished: 1 added, 0 replaced, 1 unchanged and skipped: \"chair copy.txt\" (already in the store).",
         ""},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto files = c.drop();
        if (c.name == "unreadable" && ::access(files.back().c_str(), R_OK) == 0) continue;  // run as root
        manager->ingest(files, storeA, std::nullopt, {}, {}, nullptr);
        serve();
        expected.insert(files.front().filename().string());
        pass();
        std::set<std::string> inFolder;
        for (const auto& entry : fs::recursive_directory_iterator(docs))
            if (entry.is_regular_file()) inFolder.insert(entry.path().filename().string());
        EXPECT_EQ(inFolder, expected) << "the folder holds a copy that is no document's";
        EXPECT_EQ(documents().size(), expected.size());
        EXPECT_EQ(manager->lastIngestSummary(), c.summary) << "the pass changed the import's line";
        if (c.reason.empty())
            EXPECT_EQ(manager->lastError(), std::nullopt);
        else
            EXPECT_NE(manager->lastError().value_or("").find(c.reason), std::string::npos)
                << manager->lastError().value_or("no error line");
    }
    EXPECT_EQ(containing("gave no readable content"), 0);

    // What the pass itself finds it speaks of, and only that: a file put into the folder that
    // the store refuses has its error line beside the import's summary; a new one it takes in
    // has the lines to itself.
    const std::string imported = manager->lastIngestSummary().value_or("");
    put(docs / "scan.pdf", "");
    fs::resize_file(docs / "scan.pdf", platform::AtomicFile::maximumDocumentBytes + 1);
    pass();
    EXPECT_EQ(manager->lastIngestSummary(), imported);
    EXPECT_NE(manager->lastError().value_or("").find("\u201Cscan.pdf\u201D is too large to read"), std::string::npos)
        << manager->lastError().value_or("no error line");
    EXPECT_FALSE(named("scan.pdf"));
    put(docs / "note.txt", "A note written in the folder.");
    pass();
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 1 added, 0 replaced, 0 unchanged and skipped.");
    EXPECT_EQ(manager->lastError(), std::nullopt);
    EXPECT_TRUE(named("note.txt"));
}

// A locked vault takes nothing: a file imported into it while it is bound to a folder is not
// copied into that folder, where the first pass after unlocking would take it in unasked.
TEST_F(ReconcileTest, ALockedVaultsImportCopiesNothingIntoItsFolder) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    vault->lock(storeA);
    settle();
    ASSERT_TRUE(store.isVaultLocked(storeA));
    put(u / "picked" / "secret.txt", "A secret letter.");
    manager->ingest({u / "picked" / "secret.txt"}, storeA, std::nullopt, {}, {}, nullptr);
    serve();
    EXPECT_FALSE(fs::exists(docs / "secret.txt")) << "copied into the locked vault's folder";
    EXPECT_NE(manager->lastError().value_or("").find(KBStoreError::vaultLockedText), std::string::npos)
        << manager->lastError().value_or("no error line");
}

TEST_F(ReconcileTest, DeletedFileIsCountedThenRemovedAfterSevenDays) {
    put(docs / "a.txt", "Alpha text about invoices.");
    put(docs / "b.txt", "Beta text about letters.");
    bind();
    const std::string gone = "Folder: " + q("a.txt") + " is gone " + ndash +
                             " excluded from search and chat. The entry is kept for seven days.";
    fs::remove(docs / "a.txt");
    pass();
    pass();
    EXPECT_EQ(times(gone), 1);
    EXPECT_TRUE(named("a.txt")->missingSince);
    EXPECT_EQ(watcher->status(storeA)->missing, 1);
    EXPECT_EQ(watcher->status(storeA)->indexed, 1);

    *wall += std::chrono::seconds(604799);
    pass();
    EXPECT_TRUE(named("a.txt"));
    *wall += std::chrono::seconds(1);
    pass();
    EXPECT_FALSE(named("a.txt"));
    EXPECT_TRUE(named("b.txt"));
    EXPECT_EQ(times("Folder: " + q("a.txt") + " has been missing for seven days " + ndash + " the entry was removed."),
              1);
}

// A scan takes regular files only: whatever else comes to lie under the name is no file of
// the document's, and the document is gone as the count of missing entries says.
TEST_F(ReconcileTest, AFileReplacedByWhatNoScanTakesIsGone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> replace;
    };
    const std::vector<Case> cases = {
        {"a link to a file outside", [](const fs::path& at) { fs::create_symlink("/etc/passwd", at); }},
        {"a link to nothing", [](const fs::path& at) { fs::create_symlink("/nonexistent/elsewhere.txt", at); }},
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    const auto nameOf = [](const Case& c) { return std::string("copy ") + c.what + ".txt"; };
    for (const auto& c : cases) put(docs / nameOf(c), std::string("Text about ") + c.what + ".");
    bind();
    for (const auto& c : cases) {
        ASSERT_TRUE(named(nameOf(c))) << c.what;
        fs::remove(docs / nameOf(c));
        c.replace(docs / nameOf(c));
    }
    pass();
    pass();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(named(nameOf(c)));
        EXPECT_TRUE(named(nameOf(c))->missingSince);
        EXPECT_EQ(times("Folder: " + q(nameOf(c)) + " is gone " + ndash +
                        " excluded from search and chat. The entry is kept for seven days."),
                  1);
    }
    EXPECT_EQ(watcher->status(storeA)->missing, static_cast<int>(cases.size()));
}

TEST_F(ReconcileTest, FileBackBeforeTheLimitIsSearchableAgain) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    fs::rename(docs / "a.txt", u / "away.txt");
    pass();
    ASSERT_TRUE(named("a.txt")->missingSince);
    fs::rename(u / "away.txt", docs / "a.txt");
    pass();
    EXPECT_FALSE(named("a.txt")->missingSince);
    EXPECT_EQ(times("Folder: " + q("a.txt") + " is back " + ndash + " searchable again."), 1);
    EXPECT_EQ(watcher->status(storeA)->missing, 0);
}

TEST_F(ReconcileTest, TouchWithoutChangeIsNotReadAgainButAChangeIs) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    const auto embeddedBefore = embeddedCount();
    touchLater(docs / "a.txt");
    pass();
    EXPECT_EQ(containing("has changed"), 0);
    EXPECT_EQ(embeddedCount(), embeddedBefore);

    put(docs / "a.txt", "Gamma text about invoices.");  // the same size
    touchLater(docs / "a.txt");
    pass();
    EXPECT_EQ(times("Folder: " + q("a.txt") + " has changed " + ndash + " indexing again \u2026"), 1);
    EXPECT_GT(embeddedCount(), embeddedBefore);
    ASSERT_EQ(documents().size(), 1u);
}

TEST_F(ReconcileTest, AfterARestartFilesNewerThanTheirDocumentAreHashedOnce) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    touchLater(docs / "a.txt");
    // A new watcher knows no last pass: the document's addedAt is the reference.
    realPass = false;
    watcher.reset();
    start();
    realPass = true;
    KnowledgeBaseManager::DocumentServices services;
    services.folders = watcher.get();
    services.analyzeDocument = [](const std::string&, const std::string&) {};
    manager->useDocumentServices(services);
    const auto embeddedBefore = embeddedCount();
    put(docs / "a.txt", "Gamma text about invoices.");
    touchLater(docs / "a.txt");
    bind();
    EXPECT_EQ(containing("has changed"), 1);
    EXPECT_GT(embeddedCount(), embeddedBefore);
}

TEST_F(ReconcileTest, AFileReadWithoutSectionsIsNotReadAgainUntilItChanges) {
    struct Case {
        const char* name;
        const char* content;
    };
    // One holds no text; the other claims to be a PDF and cannot be opened.
    const std::vector<Case> cases = {{"empty.txt", ""}, {"broken.pdf", "%PDF-1.4\nnot a real document\n"}};
    for (const auto& c : cases) put(docs / c.name, c.content);
    bind();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(named(c.name));  // the row stays, without sections
        pass();
        pass();
        EXPECT_EQ(times("Folder: " + q(c.name) + " has no index entries yet " + ndash + " indexing it now."), 0)
            << "read again though nothing changed";
        EXPECT_EQ(containing("could not be re-indexed"), 0);
        EXPECT_EQ(containing("was changed on disk"), 0) << "an unchanged file is not reported as changed";
        EXPECT_EQ(watcher->unindexed(storeA).at((docs / c.name).string()),
                  (StoreFolderWatcher::FileMark{inodeOf(docs / c.name),
                                                static_cast<std::int64_t>(fs::file_size(docs / c.name))}));
    }
    put(docs / "empty.txt", "Now it has text.");
    pass();
    EXPECT_GT(named("empty.txt")->chunkCount, 0);
    EXPECT_EQ(documents().size(), 2u);
}

TEST_F(ReconcileTest, AFileNoReaderReadsIsNotIndexedAgainAfterARestart) {
    // A row an earlier run kept without text indexing, for a file of a type no reader reads.
    const std::string bytes("\x01\x02\x03 raw bytes", 13);
    put(docs / "data.bin", bytes);
    fs::last_write_time(docs / "data.bin", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("data.bin"), KBSourceType::document,
                      static_cast<std::int64_t>(bytes.size()), "test-model", std::nullopt, std::nullopt, *wall + 1h);
    store.setDocumentSource(id, (docs / "data.bin").string(), inodeOf(docs / "data.bin"));
    bind();
    pass();
    EXPECT_EQ(containing(q("data.bin") + " has no index entries yet"), 0)
        << "a file kept without text was taken for one not yet read";
    EXPECT_EQ(containing("new file"), 0);
    ASSERT_TRUE(named("data.bin"));
    EXPECT_EQ(documents().size(), 1u);
}

TEST_F(ReconcileTest, DocumentWithoutIndexEntriesIsTriedOnceAndMarked) {
    // Not empty, yet without a word to index (an empty file has nothing to read at all).
    const std::string blank = " \n\n";
    put(docs / "blank.txt", blank);
    // Written before the watcher's clock reads, as a file that was there before any pass: a later
    // pass compares it with the time of the last scan, which that clock gives.
    fs::last_write_time(docs / "blank.txt", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("blank.txt"), KBSourceType::document,
                      static_cast<std::int64_t>(blank.size()), "test-model", std::nullopt, std::nullopt, *wall + 1h);
    store.setDocumentSource(id, (docs / "blank.txt").string(), inodeOf(docs / "blank.txt"));
    bind();
    pass();
    EXPECT_EQ(times("Folder: " + q("blank.txt") + " has no index entries yet " + ndash + " indexing it now."), 1);
    EXPECT_EQ(watcher->unindexed(storeA).count((docs / "blank.txt").string()), 1u);
    EXPECT_EQ(containing("new file"), 0);

    put(docs / "blank.txt", "Text at last.");
    pass();
    EXPECT_EQ(times("Folder: " + q("blank.txt") + " has changed " + ndash + " indexing again \u2026"), 1);
    EXPECT_GT(named("blank.txt")->chunkCount, 0);
}

// An empty file is read once; a new run knows it as empty from its row and reads it again only
// once it has changed, neither at the start nor in the folder's first pass.
TEST_F(ReconcileTest, AnEmptyFileIsReadOnceAndNotAgainAtTheNextStart) {
    put(docs / "empty.txt", "");
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    ASSERT_TRUE(named("empty.txt"));
    ASSERT_EQ(named("empty.txt")->chunkCount, 0);
    const int said = containing("empty.txt");
    EXPECT_GE(said, 1) << "the first reading says the file gave no text";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        restart();
        const auto embedded = embeddedCount();
        manager->fortsetzenNachStart();
        settle();
        bind();
        pass();
        EXPECT_EQ(containing("empty.txt"), said) << "read again though nothing changed";
        EXPECT_EQ(containing("Resuming after restart"), 0);
        EXPECT_EQ(embeddedCount(), embedded);
    }
    put(docs / "empty.txt", "Now it has text.");
    touchLater(docs / "empty.txt");
    pass();
    EXPECT_GT(named("empty.txt")->chunkCount, 0);
}

TEST_F(ReconcileTest, ABatchWithoutReadableFilesStillEndsThePass) {
    put(docs / "one.txt", "First text.");
    put(docs / "two.txt", "Second text.");
    // Both vanish between the scan and the import: nothing of the batch can be read.
    duringPass = [&](const std::string&) {
        fs::remove(docs / "one.txt");
        fs::remove(docs / "two.txt");
        duringPass = [](const std::string&) {};
    };
    bind();
    EXPECT_FALSE(watcher->status(storeA)->isScanning);
    EXPECT_TRUE(watcher->status(storeA)->lastScan);
    EXPECT_TRUE(documents().empty());
    EXPECT_EQ(times("Folder: 2 files gave no readable content " + ndash + " they are left alone until they change."),
              1);
    EXPECT_EQ(watcher->unindexed(storeA).size(), 2u);
    put(docs / "three.txt", "Text at last.");
    pass();
    EXPECT_TRUE(named("three.txt"));
    EXPECT_EQ(containing("gave no readable content"), 1);
}

TEST_F(ReconcileTest, AnUnreadableDocumentListTakesNothingIn) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    const auto counted = *watcher->status(storeA);
    put(docs / "b.txt", "Beta text about letters.");
    execSQL("ALTER TABLE kb_documents RENAME TO kb_documents_away");
    pass();
    execSQL("ALTER TABLE kb_documents_away RENAME TO kb_documents");
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_TRUE(watcher->unindexed(storeA).empty());
    EXPECT_EQ(watcher->status(storeA)->indexed, counted.indexed);
    EXPECT_EQ(watcher->status(storeA)->missing, counted.missing);
    EXPECT_FALSE(watcher->status(storeA)->lastError);
    EXPECT_EQ(containing("new file"), 1);
}

TEST_F(ReconcileTest, ALockedVaultTakesNothingIn) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    vault->lock(storeA);
    settle();
    ASSERT_TRUE(store.isVaultLocked(storeA));
    const auto counted = *watcher->status(storeA);
    put(docs / "b.txt", "Beta text about letters.");
    pass();
    EXPECT_TRUE(watcher->unindexed(storeA).empty());
    EXPECT_EQ(watcher->status(storeA)->indexed, counted.indexed);
    EXPECT_EQ(watcher->status(storeA)->missing, counted.missing);
    EXPECT_EQ(containing("new file"), 1);
    EXPECT_EQ(containing("is gone"), 0);
}

// What changed in a vault's folder while it was locked is read in once it is unlocked, not
// only at the next periodic rescan minutes later: the unlocked store shows its folder.
TEST_F(ReconcileTest, AnUnlockedVaultReadsWhatItsFolderGotWhileLocked) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    settle();
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key);
    vault->lock(storeA);
    settle();
    ASSERT_TRUE(store.isVaultLocked(storeA));
    put(docs / "b.txt", "Beta text about letters.");
    pass();
    ASSERT_FALSE(named("b.txt")) << "taken into a locked vault";
    // The passes the unlock asks for are counted here and run below as the pool runs them.
    realPass = false;
    deliver();
    advance(std::chrono::seconds(3));
    const int before = passesOf(storeA);
    vault->unlock(storeA, *key);
    settle();
    advance(std::chrono::seconds(3));
    EXPECT_EQ(passesOf(storeA), before + 1) << "no pass after the vault was unlocked";
    realPass = true;
    offMain([&] { watcher->reconcile(storeA); });
    EXPECT_TRUE(named("b.txt"));
}

// A vault locked while a pass over its folder takes a new file in: what the pass can no
// longer read decides nothing. The file whose reading the lock cut off is not said to give no
// readable content, nor left alone as such: once the vault is open again it is read.
TEST_F(ReconcileTest, AVaultLockedDuringAPassReadsTheFileItCutOffOnceUnlocked) {
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    settle();
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key);
    put(docs / "b.txt", "Beta text about letters.");
    // The lock's follow-up closes the vault's database while the pass reads b.txt.
    bool locked = false;
    beforeEmbedding = [&](const std::vector<std::string>&) {
        if (!std::exchange(locked, true)) store.closeVaultDatabase(storeA);
    };
    pass();
    beforeEmbedding = nullptr;
    ASSERT_TRUE(locked) << "the pass read no new file";
    ASSERT_TRUE(store.isVaultLocked(storeA));
    EXPECT_TRUE(watcher->unindexed(storeA).empty()) << "a file of the locked vault is left alone until it changes";
    EXPECT_EQ(containing("gave no readable content"), 0);

    vault->unlock(storeA, *key);
    settle();
    pass();
    const auto b = named("b.txt");
    ASSERT_TRUE(b) << "b.txt is not listed once the vault is open";
    EXPECT_GT(b->chunkCount, 0) << "b.txt is listed but cannot be found by its words";
    EXPECT_TRUE(watcher->unindexed(storeA).empty());
}

TEST_F(ReconcileTest, AnotherStoresExpiredDocumentsStay) {
    const std::string other = document(storeB, "elsewhere.txt");
    store.setDocumentSource(other, "/nowhere/elsewhere.txt", 1);
    store.setDocumentMissing(other, *wall - std::chrono::seconds(700000));
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    EXPECT_EQ(documents(storeB).size(), 1u);
    EXPECT_EQ(containing("has been missing for seven days"), 0);
}

// A deleted bound store leaves nothing running: its watch, debounce and passes end with the
// delete, no row of it comes back, and its folder can be bound to a new store at once.
TEST_F(ReconcileTest, ADeletedBoundStoreLeavesNothingRunningAndItsFolderIsFree) {
    put(docs / "a.txt", "Alpha text about invoices.");
    put(docs / "b.txt", "Beta text about letters.");
    bind();
    ASSERT_EQ(documents().size(), 2u);
    std::optional<std::string> failed = "not run";
    offMain([&] { failed = manager->deleteProjectNow(storeA); });
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_FALSE(store.project(storeA));
    EXPECT_TRUE(documents().empty());
    EXPECT_FALSE(watcher->isWatched(storeA));
    EXPECT_FALSE(watcher->status(storeA));

    put(docs / "c.txt", "Gamma text added after the delete.");
    deliver();
    advance(std::chrono::seconds(3));  // past the debounce of a change
    pass();
    offMain([&] { watcher->reconcileAll(); });
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());
    EXPECT_EQ(containing("indexing"), times("Folder: 2 new files " + ndash + " indexing \u2026"));

    EXPECT_EQ(watcher->refusal(docs, storeB), std::nullopt);
    bind(storeB);
    EXPECT_EQ(documents(storeB).size(), 3u);
    EXPECT_TRUE(documents(storeA).empty());
}

TEST_F(ReconcileTest, AnUnlinkedDocumentIsNeverCountedMissing) {
    document(storeA, "old.txt");
    put(docs / "a.txt", "Alpha text about invoices.");
    bind();
    pass();
    EXPECT_EQ(watcher->status(storeA)->missing, 0);
    EXPECT_EQ(watcher->status(storeA)->indexed, 2);
    EXPECT_FALSE(named("old.txt")->missingSince);
}

// ---- Sources ----

TEST_F(ReconcileTest, AssignSourcesByContentThenByNameAndSize) {
    const fs::path other = u / "Other";
    put(other / "a.txt", "Same bytes.");
    put(other / "b.txt", "Same bytes.");
    put(other / "named.txt", "12345");
    put(other / "renamed.txt", "Own bytes!");
    const auto files = scanFolder(other).files;
    const auto positionOf = [&](const std::string& name) {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].url.filename() == name) return i;
        return files.size();
    };
    const std::string later = positionOf("a.txt") > positionOf("b.txt") ? "a.txt" : "b.txt";
    struct Case {
        std::string name;
        std::int64_t size;
        std::optional<std::string> hash;
        std::optional<std::string> source;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Of two equal files the later in scan order wins.
        {"x.txt", 11, StoreFolderWatcher::sha256(other / "a.txt"), std::nullopt, (other / later).string()},
        // Another name, found by content.
        {"old name.txt", 10, StoreFolderWatcher::sha256(other / "renamed.txt"), std::nullopt,
         (other / "renamed.txt").string()},
        // No stored hash: equal name and size.
        {"named.txt", 5, std::nullopt, std::nullopt, (other / "named.txt").string()},
        // The name alone is not enough.
        {"named.txt", 6, std::nullopt, std::nullopt, std::nullopt},
        // A source is never changed, even when its file is gone.
        {"a.txt", 11, StoreFolderWatcher::sha256(other / "a.txt"), "/gone/a.txt", "/gone/a.txt"},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        ids.push_back(KnowledgeBaseStore::makeUUID());
        store.addDocument(ids.back(), storeB, kelvane::testing::storedName(c.name), KBSourceType::document, c.size,
                          "test-model", c.hash, std::nullopt, *wall);
        if (c.source) store.setDocumentSource(ids.back(), *c.source, 7);
    }
    watcher->assignSources(storeB, documents(storeB), files);
    const auto after = documents(storeB);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto d = std::find_if(after.begin(), after.end(), [&](const KBDocument& x) { return x.id == ids[i]; });
        ASSERT_NE(d, after.end());
        EXPECT_EQ(d->sourcePath, cases[i].expected) << i;
        if (cases[i].expected && !cases[i].source) {
            EXPECT_EQ(d->inode, inodeOf(*cases[i].expected)) << i;
        }
    }
}

TEST_F(ReconcileTest, Sha256OfEmptyAndUnreadableFiles) {
    put(u / "empty", "");
    EXPECT_EQ(StoreFolderWatcher::sha256(u / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    put(u / "big", std::string((1 << 20) + 3, 'k'));
    const auto whole = StoreFolderWatcher::sha256(u / "big");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 64u);
    EXPECT_EQ(*whole, importfiles::sha256Hex(std::string((1 << 20) + 3, 'k')));
    EXPECT_FALSE(StoreFolderWatcher::sha256(u / "missing"));
}

// Only a regular file has a content to compare: a folder has no digest (not the digest of
// nothing), and a pipe no program writes into gives none at once rather than hold the scan.
TEST_F(ReconcileTest, Sha256OfWhatIsNoRegularFileIsNone) {
    fs::create_directories(u / "folder");
    EXPECT_EQ(StoreFolderWatcher::sha256(u / "folder"), std::nullopt);
    std::optional<std::string> ofPipe = "unset";
    EXPECT_TRUE(kelvane::testing::endsWithoutAWriter(u / "camera", [&] {
        ofPipe = StoreFolderWatcher::sha256(u / "camera");
    })) << "the digest waits for a writer";
    EXPECT_EQ(ofPipe, std::nullopt);
}

// ---- Duplicates ----

struct Duplicates : ReconcileTest {
    KBDocument original;
    void SetUp() override {
        ReconcileTest::SetUp();
        put(docs / "a.txt", "Alpha text about invoices.");
        bind();
        original = *named("a.txt");
    }
    //! A copy of the original's file below "copies", listed as its duplicate.
    FoundFile listedCopy(const std::string& name) {
        const fs::path file = docs / "copies" / name;
        fs::create_directories(file.parent_path());
        fs::copy_file(docs / "a.txt", file);
        const FoundFile found{file, file.string(), inodeOf(file), static_cast<std::int64_t>(fs::file_size(file)),
                              {},   std::nullopt};
        offMain([&] { watcher->addDuplicateRow(found, *original.contentHash, original, storeA); });
        return found;
    }
    void promote() {
        offMain([&] { watcher->promoteOrphanedDuplicates(storeA); });
    }
};

TEST_F(Duplicates, AListedFileKeepsOrChangesOnlyItsOriginal) {
    put(docs / "b.txt", "Beta text about letters.");
    pass();
    const auto b = *named("b.txt");
    const auto file = listedCopy("c.txt");
    const auto rows = documents().size();
    EXPECT_EQ(named("c.txt")->duplicateOf, original.id);
    offMain([&] { watcher->addDuplicateRow(file, *original.contentHash, original, storeA); });
    EXPECT_EQ(documents().size(), rows);
    EXPECT_EQ(named("c.txt")->duplicateOf, original.id);
    offMain([&] { watcher->addDuplicateRow(file, *original.contentHash, b, storeA); });
    EXPECT_EQ(documents().size(), rows);
    EXPECT_EQ(named("c.txt")->duplicateOf, b.id);
    EXPECT_EQ(named("c.txt")->chunkCount, 0);
    EXPECT_EQ(containing("has the same content"), 1);
}

TEST_F(Duplicates, AllDuplicatesOfADeletedOriginalArePromoted) {
    for (const char* name : {"c1.txt", "c2.txt", "c3.txt"}) listedCopy(name);
    store.deleteDocument(original.id);
    promote();
    int indexed = 0;
    for (const char* name : {"c1.txt", "c2.txt", "c3.txt"}) {
        const auto d = named(name);
        ASSERT_TRUE(d) << name;
        EXPECT_FALSE(d->duplicateOf) << name;
        indexed += d->chunkCount > 0;
        EXPECT_EQ(times("Folder: " + q(name) + " is no longer a duplicate " + ndash + " indexing it now."), 1);
    }
    // Each copy is read as its own: none is left without sections and without its mark, so
    // deleting one of them later leaves the content found through the others.
    EXPECT_EQ(indexed, 3);
}

TEST_F(Duplicates, AMissingOriginalPromotesItsCopiesAndAVanishedCopyOnlyLosesItsMark) {
    listedCopy("copy.txt");
    listedCopy("gone.txt");
    store.setDocumentMissing(original.id, *wall);
    fs::remove(docs / "copies" / "gone.txt");
    promote();
    const auto promoted = named("copy.txt");
    EXPECT_FALSE(promoted->duplicateOf);
    EXPECT_GT(promoted->chunkCount, 0);
    const auto lost = named("gone.txt");
    EXPECT_FALSE(lost->duplicateOf);
    EXPECT_EQ(lost->chunkCount, 0);
    EXPECT_EQ(containing(q("gone.txt") + " is no longer a duplicate"), 0);
}

TEST_F(Duplicates, APresentOriginalKeepsItsCopiesListed) {
    listedCopy("copy.txt");
    promote();
    EXPECT_EQ(named("copy.txt")->duplicateOf, original.id);
    EXPECT_EQ(named("copy.txt")->chunkCount, 0);
}

// A copy edited after it was listed is read like any changed file: no longer a duplicate, its
// sections made and its new word found.
TEST_F(Duplicates, AnEditedCopyIsReadAgainAndIsNoLongerADuplicate) {
    fs::copy_file(docs / "a.txt", docs / "c.txt");
    pass();
    ASSERT_EQ(named("c.txt")->duplicateOf, original.id);
    {
        std::ofstream more(docs / "c.txt", std::ios::app);
        more << "\nZeppelinword appended later.";
    }
    touchLater(docs / "c.txt");
    pass();
    const auto edited = named("c.txt");
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->duplicateOf);
    EXPECT_GT(edited->chunkCount, 0);
    EXPECT_NE(edited->contentHash, original.contentHash);
    bool found = false;
    for (const auto& chunk : store.allChunks(edited->id))
        found = found || chunk.text.find("Zeppelinword") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_FALSE(store.keywordRanking(storeA, "Zeppelinword", false).empty());
    EXPECT_EQ(
        times("Folder: " + q("c.txt") + " has changed and is no longer a duplicate " + ndash + " indexing it now."), 1);
    EXPECT_EQ(named("a.txt")->id, original.id);
}

// The original read again with other bytes leaves its copy holding the old ones: the copy is
// promoted and read, and so never offered for the Trash as a duplicate.
TEST_F(Duplicates, AnOriginalEditedInPlacePromotesItsCopy) {
    fs::copy_file(docs / "a.txt", docs / "c.txt");
    pass();
    ASSERT_EQ(named("c.txt")->duplicateOf, original.id);
    put(docs / ".t", "Something else entirely now.");
    fs::rename(docs / ".t", docs / "a.txt");
    touchLater(docs / "a.txt");
    pass();
    pass();
    const auto copy = named("c.txt");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->duplicateOf);
    EXPECT_GT(copy->chunkCount, 0);
    EXPECT_EQ(named("a.txt")->id, original.id);
}

// X copied to Y (a duplicate), X deleted (Y promoted), Y copied to Z: Z is Y's duplicate, not
// X's missing entry under a new name.
TEST_F(Duplicates, ACopyOfACopyIsADuplicateBeforeItIsTakenForARename) {
    fs::copy_file(docs / "a.txt", docs / "y.txt");
    pass();
    ASSERT_EQ(named("y.txt")->duplicateOf, original.id);
    fs::remove(docs / "a.txt");
    pass();
    pass();
    const auto y = named("y.txt");
    ASSERT_TRUE(y);
    ASSERT_FALSE(y->duplicateOf);
    const auto gone = named("a.txt");
    ASSERT_TRUE(gone->missingSince);
    fs::copy_file(docs / "y.txt", docs / "z.txt");
    // The system may give the new file the deleted one's number, as it does now and then.
    store.setDocumentSource(gone->id, gone->sourcePath, inodeOf(docs / "z.txt"));
    pass();
    pass();
    const auto z = named("z.txt");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->duplicateOf, y->id);
    EXPECT_EQ(z->chunkCount, 0);
    EXPECT_TRUE(named("a.txt")) << "the missing entry keeps its name";
    EXPECT_EQ(containing(q("a.txt") + " is now called"), 0);
}

// A copy listed as a copy's duplicate (as stores kept them) is read on its own when it is
// promoted: its bytes are the original's, and the original keeps its own file and name.
TEST_F(Duplicates, APromotedCopyOfACopyNeverTakesTheOriginalsPlace) {
    listedCopy("b.txt");
    listedCopy("c.txt");
    store.setDocumentDuplicate(named("c.txt")->id, named("b.txt")->id);
    promote();
    pass();
    pass();
    const auto kept = named("a.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, original.id);
    EXPECT_EQ(kept->sourcePath, (docs / "a.txt").string());
    const auto c = named("c.txt");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sourcePath, (docs / "copies" / "c.txt").string());
    EXPECT_EQ(documents().size(), 3u);
    EXPECT_EQ(containing(" is now called"), 0);
}

// A row pointed at another row's file (as a reading once left it) is never renamed to that
// row's name: the name stays with the row that holds it.
TEST_F(Duplicates, ARowIsNeverRenamedToTheNameOfAnotherRowsFile) {
    listedCopy("c.txt");
    const auto c = *named("c.txt");
    store.setDocumentDuplicate(c.id, std::nullopt);
    store.setDocumentSource(original.id, c.sourcePath, c.inode);
    // The original older by a day: of two rows of one file, the older is matched first.
    execSQL("UPDATE kb_documents SET added_at = added_at - 86400 WHERE id = '" + original.id + "'");
    pass();
    EXPECT_EQ(store.document(original.id)->filename, "a.txt");
    EXPECT_EQ(store.document(c.id)->filename, "c.txt");
    EXPECT_EQ(containing(" is now called"), 0);
}

// Duplicated in the store, a copy of a copy and a second copy of the original, with a pass
// after each: every row keeps its own name and file, the original its name and tags, and none
// is missing or listed twice.
TEST_F(Duplicates, DuplicatesMadeInTheStoreKeepTheirRowsAndFilesApart) {
    store.createAndAssignTags(original.id, {kelvane::testing::tagName("kept")});
    manager->selectProject(storeA);
    serve();
    const auto duplicate = [&](const std::string& id) {
        std::optional<std::string> made;
        manager->refresh();
        serve();
        offMain([&] { made = manager->duplicateDocument(id, std::nullopt); });
        EXPECT_TRUE(made.has_value());
        return made.value_or("");
    };
    const std::string first = duplicate(original.id);
    pass();
    duplicate(first);
    pass();
    duplicate(original.id);
    pass();
    pass();
    const auto rows = documents();
    EXPECT_EQ(rows.size(), 4u);
    std::set<std::string> names, paths;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filename);
        names.insert(row.filename);
        ASSERT_TRUE(row.sourcePath);
        paths.insert(*row.sourcePath);
        EXPECT_EQ(fs::path(*row.sourcePath).filename().string(), row.filename);
        EXPECT_FALSE(row.missingSince);
        if (row.id != original.id) {
            EXPECT_TRUE(row.duplicateOf);
        }
    }
    EXPECT_EQ(names.size(), rows.size());
    EXPECT_EQ(paths.size(), rows.size());
    const auto kept = named("a.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, original.id);
    EXPECT_EQ(store.tagsByDocument(storeA)[original.id].size(), 1u);
    EXPECT_EQ(containing(" is now called"), 0);
    EXPECT_EQ(containing("is no longer a duplicate"), 0);
}

// A file changed under its name is judged by its bytes, whatever its size and time say:
// emptied, cut to nothing, replaced by an empty file or by another file moved or linked over
// it with an old time, it is read again; one without text keeps no sections and is found by
// none of its old words, and its copy, listed as a duplicate, is a duplicate no more and is
// read and found.
TEST_F(Duplicates, AChangedFileIsReadByItsBytesAndItsCopyIsDecidedAgain) {
    const fs::path away = u / "Away";
    fs::create_directories(away);
    struct Row {
        std::string label;
        std::function<void(const fs::path& file, const std::string& word)> change;
        bool holdsText;  // afterwards
    };
    const auto oldTime = [](const fs::path& file) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    };
    const std::vector<Row> rows = {
        {"emptied in place", [](const fs::path& f, const std::string&) { fs::resize_file(f, 0); }, false},
        {"emptied, a second one", [](const fs::path& f, const std::string&) { std::ofstream(f, std::ios::trunc); },
         false},
        {"replaced by an empty file",
         [](const fs::path& f, const std::string&) {
             std::ofstream(f.string() + ".t");
             fs::rename(f.string() + ".t", f);
         },
         false},
        {"replaced by an older file of the same size moved over it",
         [&](const fs::path& f, const std::string& word) {
             const fs::path other = away / ("moved " + f.filename().string());
             std::string text = "Other words " + word + "X";
             text.resize(fs::file_size(f), '.');
             put(other, text);
             oldTime(other);
             fs::rename(other, f);
         },
         true},
        {"replaced by a link to an older file of the same size",
         [&](const fs::path& f, const std::string& word) {
             const fs::path other = away / ("linked " + f.filename().string());
             std::string text = "Linked words " + word + "Y";
             text.resize(fs::file_size(f), '.');
             put(other, text);
             oldTime(other);
             fs::remove(f);
             fs::create_hard_link(other, f);
         },
         true},
    };
    struct Made {
        std::string original, copy, word;
    };
    std::vector<Made> made;
    int n = 0;
    for (const auto& row : rows) {
        const std::string name = "f" + std::to_string(++n) + ".txt";
        const std::string word = "Quokkaword" + std::string(1, static_cast<char>('a' + n));
        put(docs / name, "The text of file " + std::to_string(n) + " holds " + word + " and more.");
        oldTime(docs / name);
        pass();
        fs::copy_file(docs / name, docs / ("copy of " + name));
        pass();
        ASSERT_TRUE(named("copy of " + name));
        ASSERT_EQ(named("copy of " + name)->duplicateOf, named(name)->id) << row.label;
        made.push_back({named(name)->id, named("copy of " + name)->id, word});
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].change(docs / ("f" + std::to_string(i + 1) + ".txt"), made[i].word);
    pass();
    pass();
    const auto text = [&](const std::string& id) {
        std::string all;
        for (const auto& chunk : store.allChunks(id)) all += chunk.text;
        return all;
    };
    // The documents whose sections the keyword index finds the word in.
    const auto found = [&](const std::string& word) {
        const auto hits = store.keywordRanking(storeA, word, false);
        std::set<std::string> ids;
        for (const auto& d : documents())
            for (const auto& chunk : store.allChunks(d.id))
                if (std::find(hits.begin(), hits.end(), chunk.chunkId) != hits.end()) ids.insert(d.id);
        return ids;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        const fs::path file = docs / ("f" + std::to_string(i + 1) + ".txt");
        const auto original = store.document(made[i].original);
        ASSERT_TRUE(original);
        EXPECT_EQ(original->contentHash, StoreFolderWatcher::sha256(file)) << "the row holds the file's bytes";
        EXPECT_EQ(original->byteSize, static_cast<std::int64_t>(fs::file_size(file)));
        EXPECT_EQ(text(made[i].original).find(made[i].word + " and more"), std::string::npos) << "its old words";
        EXPECT_EQ(found(made[i].word).count(made[i].original), 0u) << "found by a word it no longer holds";
        if (rows[i].holdsText) {
            EXPECT_GT(original->chunkCount, 0);
        } else {
            EXPECT_EQ(original->chunkCount, 0) << "an empty file has no sections";
            EXPECT_TRUE(text(made[i].original).empty());
        }
        const auto copy = store.document(made[i].copy);
        ASSERT_TRUE(copy);
        EXPECT_FALSE(copy->duplicateOf) << "its original holds other bytes now";
        EXPECT_GT(copy->chunkCount, 0);
        EXPECT_EQ(found(made[i].word).count(made[i].copy), 1u) << "the copy holds the words now";
    }
    EXPECT_EQ(containing("could not be re-indexed"), 0);
}

// A second name of a document's file (a hard link) is no copy Delete Duplicates could ever
// remove: found so, or linked so after it was listed, it is a document of its own, read and
// found, and passes after it leave it so.
TEST_F(Duplicates, AHardLinkToTheOriginalIsADocumentOfItsOwn) {
    fs::create_hard_link(docs / "a.txt", docs / "b.txt");
    fs::copy_file(docs / "a.txt", docs / "c.txt");
    pass();
    ASSERT_EQ(named("c.txt")->duplicateOf, original.id);
    fs::remove(docs / "c.txt");
    fs::create_hard_link(docs / "a.txt", docs / "c.txt");
    pass();
    pass();
    for (const char* name : {"b.txt", "c.txt"}) {
        SCOPED_TRACE(name);
        const auto row = named(name);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->duplicateOf);
        EXPECT_GT(row->chunkCount, 0);
        EXPECT_EQ(times("Folder: " + q(name) + " is the same file as " + q("a.txt") +
                        " under another name (a hard link) " + ndash + " indexing it as a document of its own."),
                  1);
    }
    const auto a = named("a.txt");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, original.id) << "the original keeps its name";
    EXPECT_FALSE(a->duplicateOf);
    EXPECT_EQ(documents().size(), 3u);
    EXPECT_EQ(containing("is now called"), 0);
}

// ---- Stored copies ----

struct StoredCopies : ReconcileTest {
    fs::path archive = u / "Archive";
    void SetUp() override {
        ReconcileTest::SetUp();
        fs::create_directories(archive);
    }
    //! Imports files into the store without a folder: stored copies in the file area.
    std::vector<std::string> imported(const std::vector<std::pair<std::string, std::string>>& contents) {
        std::vector<std::string> ids;
        for (const auto& [name, text] : contents) {
            const fs::path file = home.path() / "incoming" / name;
            put(file, text);
            offMain([&] { watcher->ingest({file}, storeB); });
            ids.push_back(named(storeB, name)->id);
        }
        return ids;
    }
    std::optional<KBDocument> named(const std::string& projectId, const std::string& filename) {
        for (auto& d : documents(projectId))
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    std::optional<KBDocument> byId(const std::string& id) {
        for (auto& d : documents(storeB))
            if (d.id == id) return d;
        return std::nullopt;
    }
    StoreFolderWatcher::MigrationResult move(bool scoped) {
        StoreFolderWatcher::MigrationResult result;
        offMain([&] { result = watcher->moveStoredCopies(storeB, archive, scoped); });
        return result;
    }
};

TEST_F(StoredCopies, MovedIntoTheFolderWithTheSummaryLine) {
    const auto ids = imported({{"one.txt", "One text."}, {"two.txt", "Two text."}, {"three.txt", "Three text."}});
    const auto result = move(false);
    EXPECT_EQ(result.moved, 3);
    EXPECT_TRUE(result.indexOnly.empty());
    EXPECT_TRUE(result.failed.empty());
    for (const auto& id : ids) {
        const auto d = byId(id);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->sourcePath);
        EXPECT_EQ(fs::path(*d->sourcePath).parent_path(), archive);
        EXPECT_EQ(d->inode, inodeOf(*d->sourcePath));
        EXPECT_EQ(files.knownStoredName(id), "");
        EXPECT_TRUE(fs::is_regular_file(*d->sourcePath));
    }
    EXPECT_EQ(times("Folder: 3 files moved out of the app into " + q("Archive") + "."), 1);
    // Nothing is left to move.
    const auto again = move(false);
    EXPECT_EQ(again.moved, 0);
    EXPECT_TRUE(again.indexOnly.empty());
    EXPECT_EQ(containing("moved out of the app"), 1);
}

// A pass's move puts a document's file in its folder's directory, made when missing, so the
// pass after it finds the document where its row is; the top for one outside any folder.
TEST_F(StoredCopies, EachFileGoesIntoItsFoldersDirectory) {
    const auto ids = imported({{"one.txt", "One text."}, {"two.txt", "Two text."}});
    const auto letters =
        store.createFolder(storeB, std::nullopt, kelvane::testing::folderName("Letters"), "f-letters",
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    const auto old = store.createFolder(storeB, letters.id, kelvane::testing::folderName("Old"), "f-old",
                                        std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    store.setDocumentFolder(ids[0], old.id);
    EXPECT_EQ(move(false).moved, 2);
    const auto inFolder = byId(ids[0]);
    const auto atTop = byId(ids[1]);
    ASSERT_TRUE(inFolder && inFolder->sourcePath && atTop && atTop->sourcePath);
    EXPECT_EQ(fs::path(*inFolder->sourcePath), archive / "Letters" / "Old" / inFolder->filename);
    EXPECT_EQ(fs::path(*atTop->sourcePath), archive / atTop->filename);
    EXPECT_EQ(inFolder->folderId, old.id);
}

// A stored document whose name begins with a dot comes into the folder under a name the
// folder's walk lists, so the next pass finds it where its row says.
TEST_F(StoredCopies, ADotNameIsMovedUnderANameTheWalkLists) {
    const auto ids = imported({{"one.txt", "The settings."}, {"two.txt", "A profile."}});
    store.renameDocument(ids[0], kelvane::testing::storedName(".env"));
    store.renameDocument(ids[1], kelvane::testing::storedName("..profile.txt"));
    EXPECT_EQ(move(false).moved, 2);
    EXPECT_EQ(byId(ids[0])->sourcePath, (archive / "env.txt").string());
    EXPECT_EQ(byId(ids[1])->sourcePath, (archive / "profile.txt").string());
    std::set<std::string> walked;
    for (const auto& file : scanFolder(archive).files) walked.insert(fs::path(file.path).filename().string());
    EXPECT_EQ(walked, (std::set<std::string>{"env.txt", "profile.txt"}));
}

TEST_F(StoredCopies, ScopedMovesLogNothing) {
    imported({{"one.txt", "One text."}});
    EXPECT_EQ(move(true).moved, 1);
    EXPECT_EQ(containing("moved out of the app"), 0);
}

TEST_F(StoredCopies, EqualNamesGetNumberedNewestFirst) {
    const auto ids = imported({{"a.txt", "Older text."}, {"b.txt", "Newer text."}});
    store.renameDocument(ids[0], kelvane::testing::storedName("Scan.txt"));
    store.renameDocument(ids[1], kelvane::testing::storedName("Scan.txt"));
    EXPECT_EQ(move(false).moved, 2);
    EXPECT_EQ(byId(ids[1])->sourcePath, (archive / "Scan.txt").string());
    EXPECT_EQ(byId(ids[0])->sourcePath, (archive / "Scan 2.txt").string());
    EXPECT_EQ(readFile(archive / "Scan.txt"), "Newer text.");
}

TEST_F(StoredCopies, NamesBecomeOneFileInsideTheFolder) {
    const auto ids = imported({{"a.txt", "A text."}, {"b.txt", "B text."}});
    store.renameDocument(ids[0], kelvane::testing::storedName("Re: a/b"));
    // A row named before names went through the rule, as an older store may hold one.
    sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite")
        .exec("UPDATE kb_documents SET filename = '..' WHERE id = '" + ids[1] + "'");
    EXPECT_EQ(move(false).moved, 2);
    for (const auto& id : ids) {
        const fs::path source = *byId(id)->sourcePath;
        EXPECT_EQ(source.parent_path(), archive) << source;
        EXPECT_TRUE(fs::is_regular_file(source)) << source;
    }
    // The stored copy's extension comes along: the name has none of its own.
    EXPECT_EQ(byId(ids[0])->sourcePath, (archive / "Re: a-b.txt").string());
}

TEST_F(StoredCopies, WithoutAUsableCopyADocumentIsIndexOnly) {
    const auto ids = imported({{"kept.txt", "Kept text."}, {"lost.txt", "Lost text."}});
    fs::remove(files.shardDirectory(ids[1]) / files.knownStoredName(ids[1]));
    const std::string bare = document(storeB, "bare.txt");
    const std::string sealed = document(storeB, "sealed.txt");
    files.registerStoredFile(sealed + ".enc", "txt", sealed);
    const auto result = move(false);
    EXPECT_EQ(result.moved, 1);
    std::set<std::string> only;
    for (const auto& d : result.indexOnly) only.insert(d.filename);
    EXPECT_EQ(only, (std::set<std::string>{"lost.txt", "bare.txt", "sealed.txt"}));
    EXPECT_FALSE(byId(sealed)->sourcePath);
}

TEST_F(StoredCopies, AFullRangeOfNumberedNamesFailsWithoutReplacing) {
    const auto ids = imported({{"Scan.txt", "Scanned text."}});
    put(archive / "Scan.txt", "taken");
    for (int n = 2; n <= 999; ++n) put(archive / ("Scan " + std::to_string(n) + ".txt"), "taken");
    const auto result = move(false);
    EXPECT_EQ(result.moved, 0);
    EXPECT_EQ(result.failed, std::vector<std::string>{"Scan.txt"});
    EXPECT_EQ(readFile(archive / "Scan 999.txt"), "taken");
    EXPECT_FALSE(byId(ids[0])->sourcePath);
    EXPECT_NE(files.knownStoredName(ids[0]), "");
    EXPECT_NE(debugText().find("FOLDER MOVE"), std::string::npos);
}

// A stored copy keeps its extension in the folder when the document's name has none (an e-mail
// stored under its subject); a file that lost it is still read as its content shows, and a change
// of the file that the store cannot take in is read once, said so once, and never logged as
// re-indexed.
TEST_F(StoredCopies, AMovedCopyKeepsItsExtensionAndAChangeThatGivesNothingIsReadOnce) {
    const auto ids = imported({{"offer.txt", "An offer for penguins."}});
    store.renameDocument(ids[0], kelvane::testing::storedName("Angebot f\u00fcr Pinguine"));
    offMain([&] { watcher->setFolder(archive, storeB); });
    EXPECT_EQ(byId(ids[0])->sourcePath, (archive / "Angebot f\u00fcr Pinguine.txt").string());

    // Renamed in the folder so that it has no extension, as the move left it before, then changed:
    // read as the text it is, as its first reading did.
    const fs::path bare = archive / "Angebot f\u00fcr Pinguine";
    fs::rename(archive / "Angebot f\u00fcr Pinguine.txt", bare);
    offMain([&] { watcher->reconcile(storeB); });
    put(bare, "An offer for penguins.\nNow with fish.");
    touchLater(bare);
    for (int i = 0; i < 3; ++i) {
        deliver();
        offMain([&] { watcher->reconcile(storeB); });
    }
    EXPECT_EQ(byId(ids[0])->contentHash, StoreFolderWatcher::sha256(bare));
    EXPECT_EQ(containing("was changed on disk and re-indexed"), 1);
    EXPECT_EQ(containing("could not be read again"), 0);

    // Bytes that show no readable type: read once without taking the change in, said so once,
    // never reported as re-indexed, and not read again by the passes after it.
    put(bare, std::string("\x01\x02\0\0binary\0", 11));
    touchLater(bare);
    for (int i = 0; i < 3; ++i) {
        deliver();
        offMain([&] { watcher->reconcile(storeB); });
    }
    EXPECT_EQ(containing("was changed on disk and re-indexed"), 1);
    EXPECT_EQ(containing("could not be read again"), 1);
    EXPECT_EQ(containing("has changed " + ndash + " indexing again"), 2);
}

TEST_F(StoredCopies, APassMovesTheStoredCopiesOfItsStoreFirst) {
    const auto ids = imported({{"one.txt", "One text."}});
    offMain([&] { watcher->setFolder(archive, storeB); });
    const auto d = byId(ids[0]);
    EXPECT_EQ(d->sourcePath, (archive / "one.txt").string());
    EXPECT_EQ(times("Folder: 1 file moved out of the app into " + q("Archive") + "."), 1);
    EXPECT_EQ(containing("new file"), 0);
    EXPECT_EQ(documents(storeB).size(), 1u);
}

}  // namespace
}  // namespace kelvane::testing
