// What the next start makes of a switch's note that a killed run left: the files back where the
// rows did not follow, what lay aside removed where they did, names of any bytes.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/SwitchNote.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct SwitchNoteTest : ImportFixture {};

// The two texts differ, and so do their hashes. That is how these tests tell which content a row
// or a file holds.
const std::string before = "The boiler was serviced in May.";
const std::string after = "The boiler was replaced in October.";

// Lists the names of asides and notes still lying anywhere below `folder`. With the error code a
// folder that cannot be opened gives an empty list instead of an exception.
std::vector<std::string> leftAside(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".previous-") != std::string::npos ||
            entry.path().extension() == ".switch")
            out.push_back(entry.path().filename().string());
    return out;
}

TEST_F(SwitchNoteTest, TheNextStartSettlesAKilledSwitchByWhatItsRowsHold) {
    struct Case {
        const char* name;
        bool rowsFollowed;  // the rows committed before the run ended
    };
    store.createProject(storeA, kelvane::testing::storeName("A"));
    start();
    // Both cases leave the same files on disk. Only the row differs, so it alone can decide the
    // outcome.
    for (const Case& c : {Case{"rows committed", true}, Case{"rows never came", false}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own filename, so the second import is not taken for a new version of
        // the first document.
        const std::string name = std::string(c.rowsFollowed ? "committed" : "pending") + ".txt";
        const auto [id, chunks, outcome] =
            run([&] { return manager->ingestData(name, "text/plain", before, storeA, {}, false); });
        ASSERT_GE(chunks, 1);
        // A real replacing import brings the row to the hash of `after`. In the other case the row
        // keeps the hash of `before`, as if the run had died before its commit.
        if (c.rowsFollowed)
            run([&, id = id] {
                return manager->ingestData(name, "text/plain", after, storeA, VersionConflictChoice::replace, false);
            });
        const auto active = run([&, id = id] { return manager->openableStoredFile(id, storeA); });
        ASSERT_TRUE(active);
        // What the killed run left: the earlier file aside, the new one in its place, the note.
        const fs::path aside = active->parent_path() / ("." + active->filename().string() + ".previous-x");
        writeFile(aside, before);
        writeFile(*active, after);
        SwitchNote note(manager->switchNotesFolder());
        SwitchNote::Plan plan;
        plan.docId = id;
        // The note states which row would prove the switch complete: this document with the hash
        // of the new content.
        plan.expect = SwitchNote::expectation(id, importfiles::sha256Hex(after));
        plan.asides.emplace_back(*active, aside);
        plan.placing = true;
        ASSERT_FALSE(note.write(plan));
        const fs::path left = manager->switchNotesFolder() / "left.switch";
        // Takes the first entry of the folder, so no other note may lie there. The copy is a note
        // that the still living `note` object did not write, like one from an earlier run.
        fs::copy_file(*fs::directory_iterator(manager->switchNotesFolder()), left);

        run([&] {
            manager->settleInterruptedSwitches();
            return 0;
        });
        const auto now = run([&, id = id] { return manager->openableStoredFile(id, storeA); });
        ASSERT_TRUE(now);
        // Committed: the new file stays. Pending: the row still has the old hash, so the old file
        // returns from its aside.
        EXPECT_EQ(readFile(*now), c.rowsFollowed ? after : before);
        // The rule behind both outcomes: after settling, the row's hash matches the bytes on disk.
        EXPECT_EQ(row(id)->contentHash.value_or(""), importfiles::sha256Hex(readFile(*now)));
        EXPECT_FALSE(fs::exists(left));
        // Gone in both cases, either deleted or moved back into place.
        EXPECT_FALSE(fs::exists(aside));
    }
}

TEST_F(SwitchNoteTest, AFolderFileWhoseNameIsNotUTF8ComesBack) {
    startManager();
    const fs::path folder = home.path() / "bound";
    fs::create_directories(folder);
    // The name holds bytes that are not valid UTF-8. The literal is split because a hex escape
    // takes every hex digit that follows, and the "e" of the next part would be read as one.
    const fs::path original = folder / std::string(
                                           "Gr\xfc\xdf"
                                           "e.txt");
    const fs::path aside = folder / std::string(
                                        ".Gr\xfc\xdf"
                                        "e.txt.previous-y");
    writeFile(aside, before);
    writeFile(original, after);
    {
        // Lives only in this block, so the object is gone before settleAll runs. The copy made at
        // the end of the block is there for it to find.
        SwitchNote note(home.path() / "notes");
        SwitchNote::Plan plan;
        plan.docId = "D0000000-0000-4000-8000-000000000004";
        plan.expect = SwitchNote::expectation(plan.docId, importfiles::sha256Hex(after));
        plan.asides.emplace_back(original, aside);
        plan.placing = true;
        ASSERT_FALSE(note.write(plan));
        const auto text = SwitchNote::toText(plan);
        // The note is kept as text, so the path must survive the round trip byte for byte, or
        // settling would look for a file that does not exist.
        const auto back = SwitchNote::fromText(text);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->asides.size(), 1u);
        EXPECT_EQ(back->asides[0].first, original);
        fs::copy_file(*fs::directory_iterator(home.path() / "notes"), home.path() / "notes" / "left.switch");
    }
    // The callback stands in for the database: the document exists but has the hash of `before`,
    // not the expected one of `after`, so the old file has to come back.
    const auto touched = SwitchNote::settleAll(home.path() / "notes", files, [](const std::string&) {
        SwitchNote::Rows rows;
        rows.exists = true;
        rows.contentHash = importfiles::sha256Hex(before);
        return rows;
    });
    EXPECT_EQ(touched.size(), 1u);
    EXPECT_EQ(readFile(original), before);
    // Searches the whole home, so it covers the aside in the bound folder as well as the notes.
    EXPECT_EQ(leftAside(home.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvane::testing
