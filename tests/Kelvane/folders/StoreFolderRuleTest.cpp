// The rule of which folders a store may be bound to, on real folders and symlinks, and the
// watcher refusing the program's own folders wherever a store gets its folder.
#include "Kelvane/folders/StoreFolderRule.h"
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <gtest/gtest.h>

#include "platform/paths/Paths.h"

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

// Calls storeFolderRefusal() directly with hand-made lists of reserved and held folders, so no
// watcher is needed. The table checks the exact reason, and the last two lines check the owner.
TEST(StoreFolderRuleTest, RefusesOwnAndHeldFoldersAndTakesTheRest) {
    TempHome home;
    // The temporary home may itself lie behind a symlink. Building everything from its canonical
    // path leaves the two links made below as the only ones the test brings in itself.
    const fs::path root = fs::canonical(home.path());
    const fs::path data = root / "data" / "kelvane";
    const fs::path docs = root / "u" / "Docs";
    // DocsArchive shares its first letters with the held Docs and is there to be accepted. Some
    // folders in the table, such as New, datafolder and kelvane2, are not created at all: the rule
    // has to judge a path that does not exist yet.
    for (const auto& folder : {data / "Kelvane", root / "config" / "kelvane", docs / "Invoices", root / "u" / "Other",
                               root / "u" / "DocsArchive", root / "elsewhere"})
        fs::create_directories(folder);
    // A link is judged by its target but named by its own name: LinkToData is refused as the data
    // folder, yet the message says "LinkToData".
    fs::create_directory_symlink(data, root / "u" / "LinkToData");
    fs::create_directory_symlink(root / "u" / "Other", root / "u" / "LinkToOther");
    const std::vector<ReservedFolder> reserved = {{data, "data"}, {root / "config" / "kelvane", "settings"}};
    const std::vector<HeldFolder> held = {{docs, "Alpha"}};

    // The text after the folder's name. It is the same whether the chosen folder is the held one,
    // lies inside it or contains it, whereas a reserved folder gets a different wording for each
    // of the three.
    const std::string alpha =
        " already belongs to the knowledge store \u201C"
        "Alpha\u201D. A folder can only belong to one knowledge store \u2013 otherwise the "
        "same files would be read in twice. Choose a folder next to it.";
    // A reason of nullopt means that the folder is accepted.
    struct Case {
        fs::path folder;
        std::optional<std::string> reason;
    };
    // The root contains the data folder, the settings folder and Docs, and the expected reason
    // names the data folder, so that one takes precedence here. "u/../data/kelvane/New" comes down
    // to "data/kelvane/New" and so lies inside. A trailing slash must not empty the quoted name.
    // DocsArchive, datafolder and kelvane2 only share a beginning with a refused path, so paths
    // have to be compared by whole components and not as strings.
    const std::vector<Case> cases = {
        {data,
         "\u201Ckelvane\u201D is the folder where Kelvane keeps its own data, so it cannot be the folder of a "
         "knowledge store."},
        {data.string() + "/",
         "\u201Ckelvane\u201D is the folder where Kelvane keeps its own data, so it cannot be "
         "the folder of a knowledge store."},
        {data / "Kelvane",
         "\u201CKelvane\u201D lies inside the folder where Kelvane keeps its own data, so it "
         "cannot be the folder of a knowledge store."},
        {root / "data",
         "\u201Cdata\u201D contains the folder where Kelvane keeps its own data, so it cannot be the "
         "folder of a knowledge store."},
        {root, "\u201C" + root.filename().string() +
                   "\u201D contains the folder where Kelvane keeps its own data, so it cannot be the folder of a "
                   "knowledge store."},
        {root / "u" / ".." / "data" / "kelvane" / "New",
         "\u201CNew\u201D lies inside the folder where Kelvane "
         "keeps its own data, so it cannot be the folder of a "
         "knowledge store."},
        {root / "u" / "LinkToData",
         "\u201CLinkToData\u201D is the folder where Kelvane keeps its own data, so it "
         "cannot be the folder of a knowledge store."},
        {root / "u" / "LinkToData" / "Kelvane" / "",
         "\u201CKelvane\u201D lies inside the folder where Kelvane "
         "keeps its own data, so it cannot be the folder of a "
         "knowledge store."},
        {root / "config" / "kelvane",
         "\u201Ckelvane\u201D is the folder where Kelvane keeps its own settings, so "
         "it cannot be the folder of a knowledge store."},
        {docs, "\u201CDocs\u201D" + alpha},
        {docs / "Invoices" / "", "\u201CInvoices\u201D" + alpha},
        {root / "u", "\u201Cu\u201D" + alpha},
        {root / "u" / "Other" / ".." / "Docs", "\u201CDocs\u201D" + alpha},
        {root / "u" / "Other", std::nullopt},
        {root / "u" / "LinkToOther", std::nullopt},
        {root / "u" / "DocsArchive", std::nullopt},
        {root / "elsewhere" / "", std::nullopt},
        {root / "datafolder", std::nullopt},
        {root / "data" / "kelvane2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto refused = storeFolderRefusal(c.folder, reserved, held);
        // An accepted folder is turned into nullopt, so one comparison catches a missing refusal,
        // an unwanted one and a wrong text.
        EXPECT_EQ(refused ? std::optional(refused->reason) : std::nullopt, c.reason) << c.folder;
    }
    // The owner is the name of the store that holds the folder. A reserved folder belongs to no
    // store and leaves it empty.
    EXPECT_EQ(storeFolderRefusal(docs, reserved, held)->owner, "Alpha");
    EXPECT_EQ(storeFolderRefusal(data, reserved, held)->owner, std::nullopt);
}

TEST(StoreFolderRuleTest, TheProgramsFoldersAreItsDataSettingsCachesAndTemporaryFiles) {
    TempHome home;
    std::vector<std::string> folders;
    // Path and label are joined into one string, so the single comparison below checks both, along
    // with the order and the number of entries.
    for (const auto& folder : programFolders()) folders.push_back(folder.path.string() + " " + folder.holds);
    const std::string h = home.path().string();
    EXPECT_EQ(folders, (std::vector<std::string>{h + "/data/kelvane data", h + "/data/oskadel-aimodels data",
                                                 h + "/config/kelvane settings", h + "/cache/kelvane caches",
                                                 h + "/runtime/kelvane-private temporary files"}));
}

using StoreFolderRefusalTest = ReconcileTest;

// New stores, imports (which ask refusal() first), folder changes and a binding saved before
// the rule: none of them binds the program's own data folder.
TEST_F(StoreFolderRefusalTest, TheProgramsDataFolderIsNeverBound) {
    // The folder this gives is expected to end in lower-case "kelvane": the refusal quotes that
    // name, and the same path spelt out from the home folder gets the same text.
    const fs::path data = platform::Paths::applicationSupport("Kelvane");
    fs::create_directories(data / "Kelvane");
    const std::string refusal =
        "\u201Ckelvane\u201D is the folder where Kelvane keeps its own data, so it cannot "
        "be the folder of a knowledge store.";

    // refusal() only answers the question and returns the sentence that a binding would leave as
    // the store's error; nullopt means the folder may be taken.
    EXPECT_EQ(watcher->refusal(data, storeA), refusal);
    EXPECT_EQ(watcher->refusal(home.path() / "data" / "kelvane" / "", storeA), refusal);
    EXPECT_EQ(watcher->refusal(u, storeA), std::nullopt);

    // A refused setFolder() leaves no folder bound and runs no pass, but it does leave the reason
    // in the store's status and in the log.
    offMain([&] { watcher->setFolder(data, storeA); });
    EXPECT_EQ(watcher->folderURL(storeA), std::nullopt);
    EXPECT_EQ(lastError(storeA), refusal);
    EXPECT_TRUE(logged(refusal));
    EXPECT_EQ(passesOf(storeA), 0);

    // migrate() reports the refusal by returning nullopt. It is tried on the other store, so
    // storeA's error from above cannot satisfy the checks.
    offMain([&] { EXPECT_EQ(watcher->migrate(storeB, data / "Kelvane"), std::nullopt); });
    EXPECT_EQ(watcher->folderURL(storeB), std::nullopt);
    // value_or("") makes a missing error fail the check instead of reading an empty optional.
    EXPECT_NE(lastError(storeB).value_or("").find("lies inside the folder where Kelvane keeps its own data"),
              std::string::npos);

    // A store whose saved folder is the data folder is not watched again at launch.
    const std::string saved = data.string();
    // The path's bytes go straight into the store, past the check in setFolder(), so startAll()
    // has to apply the rule itself to what it loads.
    store.setProjectFolderBookmark(storeA, Data(saved.begin(), saved.end()));
    offMain([&] { watcher->startAll(); });
    EXPECT_EQ(watcher->folderURL(storeA), std::nullopt);
    EXPECT_EQ(lastError(storeA), refusal);
    EXPECT_EQ(passesOf(storeA), 0);
}

// The store window's line about a refused folder holds only until a folder is bound; another
// store's error is left as it is.
TEST_F(StoreFolderRefusalTest, TheRefusalLineGoesOnceAFolderIsBound) {
    const fs::path data = platform::Paths::applicationSupport("Kelvane");
    fs::create_directories(data / "Kelvane");
    offMain([&] { EXPECT_EQ(watcher->migrate(storeA, data), std::nullopt); });
    // Asserted, because the next check dereferences the error.
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("keeps its own data"), std::string::npos);
    EXPECT_EQ(manager->lastErrorProjectId, storeA) << "shown in the window of the store it is about";

    // A successful migrate() returns a value, and the binding also takes away the message that the
    // refusal left in the manager.
    offMain([&] { EXPECT_TRUE(watcher->migrate(storeA, docs).has_value()); });
    EXPECT_EQ(watcher->folderURL(storeA), docs);
    // The streamed part is evaluated only when the check fails, which is when there is a text to
    // read.
    EXPECT_FALSE(manager->lastError().has_value()) << *manager->lastError();

    // A later error about something else stays when a folder is bound.
    offMain([&] { EXPECT_EQ(watcher->migrate(storeB, data), std::nullopt); });
    // Replaces the text of storeB's refusal and leaves the project id alone, so the binding below
    // has to recognise its own message and not just clear whatever is there.
    manager->lastError.set(std::string("Another thing failed."));
    fs::create_directories(u / "Other");
    offMain([&] { watcher->setFolder(u / "Other", storeB); });
    EXPECT_EQ(manager->lastError(), std::string("Another thing failed."));
}

}  // namespace
}  // namespace kelvane::testing
