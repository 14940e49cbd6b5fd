/*
 * Runs whole imports against the fixture's store and checks what they leave behind. Each test
 * edits the shared manifest, starts the import with runImport or runFailure, which write and pack
 * a new package file from it, and then compares the result, the stored rows and the recorded
 * dialogs. Imports into a new store that should get as far as the folder question have an answer
 * queued first with nextFolder(). Rows of a table run in one store with one manifest and one
 * package folder, so stores made by earlier rows are still there and a manifest key stays until it
 * is overwritten or erased.
 */
#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::ProjectArchive::testing;
using Json = nlohmann::json;
using kelvane::testing::storeA;

// The helpers look at two places: sessionsOf reads the store's rows, chatListHas the sessions the
// chat service holds. A chat can be in the first and still be absent from the second, so a test of
// the visible list needs both.
struct ImportRun : ImportFixture {
    std::string projectOf(const ImportResult& result) { return result.projectId; }
    std::vector<ChatSession> sessionsOf(const std::string& projectId) { return store.listSessions(projectId); }
    bool chatListHas(const std::string& projectId) {
        for (const auto& s : chat->sessions())
            if (s.projectId == projectId) return true;
        return false;
    }
};

// The number goes on the name that was asked for, and only when that exact name is taken. With
// "Receipts" and "Receipts (1)" present the result is "Receipts (2)"; with only "Notes (1)"
// present, "Notes" is free and stays bare. The comparison minds case, so "invoices" is free beside
// "Invoices". For the typed "Deals (1)" the base is that whole text: "Deals (1)" and "Deals (1)
// (1)" are taken, which gives "Deals (1) (2)".
TEST_F(ImportRun, NewStoreTakesTheFirstFreeNumberedNameOfItsBase) {
    struct Case {
        std::vector<std::string> existing;
        std::string chosen;
        std::string manifestName;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"Receipts", "Receipts (1)"}, "", "Receipts", "Receipts (2)"},
        {{"Invoices"}, "invoices", "Invoices", "invoices"},
        {{"Notes (1)"}, "", "Notes", "Notes"},
        // Numbers count on the base, never on an earlier candidate.
        {{"Deals", "Deals (1)", "Deals (1) (1)"}, "Deals (1)", "Deals", "Deals (1) (2)"},
        {{}, "  Spaced ", "Spaced", "  Spaced "},
    };
    // The stores of one row are still there in the next, so each row needs a base name of its own;
    // a repeated one would shift the expected number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        for (const auto& name : c.existing) blocking([&] { return manager->createProject(name); });
        manifest["name"] = c.manifestName;
        nextFolder();
        const ImportResult result = runImport(ImportMode::newStore(c.chosen));
        // The result gives the name as it was asked for, outer spaces included, while the stored
        // name may be shorter. Code that looks the store up by the result's name can therefore
        // miss it; the id is the reliable key.
        EXPECT_EQ(result.projectName, c.expected);
        const auto created = store.project(result.projectId);
        ASSERT_TRUE(created);
        // The manager trims the name it stores.
        EXPECT_EQ(created->name, c.expected == "  Spaced " ? "Spaced" : c.expected);
    }
}

// A name the rule refuses, typed or from the manifest, makes nothing and is said with its reason.
TEST_F(ImportRun, NameThatTrimsToNothingFailsBeforeAnythingIsMade) {
    // Taken once for all rows: a refused name must leave the number of stores unchanged, so the
    // same figure holds throughout.
    const auto before = store.listProjects().size();
    struct Row {
        std::string chosen, manifestName;
    };
    // In the first two rows the typed name is only white space and is refused although the
    // manifest offers the usable "Receipts", so a bad typed name does not fall back to the
    // manifest's. In the third row the literal is split because a hex escape takes in every hex
    // digit that follows, and the "e" of "evil" is one.
    for (const Row& row : {Row{"\n", "Receipts"}, Row{" \t ", "Receipts"},
                           Row{"",
                               "\xE2\x80\xAE"
                               "evil\nname\x07"}}) {
        SCOPED_TRACE(row.manifestName);
        manifest["name"] = row.manifestName;
        const std::string failure = runFailure(ImportMode::newStore(row.chosen));
        // runFailure returns an empty text when the import succeeds, so this check also fails if a
        // refused name gets through.
        EXPECT_TRUE(failure.starts_with(std::string(notCreatedText) + " The name")) << failure;
        EXPECT_EQ(store.listProjects().size(), before);
        EXPECT_TRUE(dialogs.folderRequests.empty());
    }
}

// Covers the store's own row: icon, colour, custom icon and search settings. The settings are the
// same in each row, so the loop varies only the custom icon and also shows that a rejected icon
// neither stops the import nor costs the store its other settings.
TEST_F(ImportRun, AppearanceAndSettingsAreAppliedAsStoredAndClamped) {
    manifest["icon"] = "car.fill";
    manifest["color"] = "#FF8800";
    manifest["settings"] = {{"customPrompt", ""}, {"analysisBudget", 99999}, {"neighborContextChars", 5000},
                            {"topK", 50},         {"minSimilarity", -0.5},   {"searchHint", "Look in 2024"}};
    // The icon is taken only when the manifest announces it, the file is in the package and its
    // size is within the limit. The last row is one byte over, the smallest size that must be
    // refused.
    struct IconCase {
        bool hasCustomIcon;
        bool fileThere;
        std::optional<std::string> expected;
        std::string bytes = "PNG bytes";
    };
    // An icon past its size limit is left out like a missing one.
    const std::vector<IconCase> icons = {{true, false, std::nullopt},
                                         {false, true, std::nullopt},
                                         {true, true, "PNG bytes"},
                                         {true, true, std::nullopt, std::string(maximumIconBytes + 1, 'p')}};
    for (const auto& c : icons) {
        SCOPED_TRACE(std::to_string(c.hasCustomIcon) + std::to_string(c.fileThere) + std::to_string(c.bytes.size()));
        manifest["hasCustomIcon"] = c.hasCustomIcon;
        // The package folder outlives a row, and writePackage replaces only the packed file.
        // Without this removal a row that expects no icon file could pick up the one an earlier
        // row wrote.
        fs::remove(packageDir / "custom-icon.png");
        if (c.fileThere) kelvane::testing::writeFile(packageDir / "custom-icon.png", c.bytes);
        nextFolder();
        const auto p = *store.project(runImport(ImportMode::newStore("")).projectId);
        EXPECT_EQ(p.icon, "car.fill");
        EXPECT_EQ(p.colorHex, "#FF8800");
        EXPECT_EQ(p.customIconData
                      ? std::optional<std::string>(std::string(p.customIconData->begin(), p.customIconData->end()))
                      : std::nullopt,
                  c.expected);
        EXPECT_EQ(p.customPrompt, std::nullopt);
        // The budget is stored as given, while the next three values are pulled to the nearest end
        // of their range: 5000 becomes 2000, 50 becomes 20 and -0.5 becomes 0.0.
        EXPECT_EQ(p.analysisBudget, 99999);
        EXPECT_EQ(p.neighborContextChars, 2000);
        EXPECT_EQ(p.topK, 20);
        EXPECT_EQ(p.minSimilarity, 0.0);
        EXPECT_EQ(p.searchHint, "Look in 2024");
    }
}

// Parents are given by name in the manifest but linked by id, so a name held by several stores
// needs a rule for choosing one. A store that can itself be a parent gets no parents, whatever
// names its package lists.
TEST_F(ImportRun, ParentsAreTheOldestCanBeParentStoresOfEachNameUnlessTheStoreIsAParentItself) {
    const std::string olderP = "D1000000-0000-4000-8000-000000000001";
    const std::string newerP = "D2000000-0000-4000-8000-000000000002";
    const std::string plainQ = "D3000000-0000-4000-8000-000000000003";
    store.createProject(olderP, kelvane::testing::storeName("P"));
    store.createProject(newerP, kelvane::testing::storeName("P"));
    store.createProject(plainQ, kelvane::testing::storeName("Q"));
    // Both stores named "P" get the flag, so only age can decide between them. "Q" stays without
    // it and must not be linked even though its name matches.
    store.setProjectCanBeParent(olderP, true);
    store.setProjectCanBeParent(newerP, true);

    struct Case {
        std::optional<bool> canBeParent;
        std::vector<std::string> names;
        bool expectedFlag;
        std::vector<std::string> expectedParents;
    };
    // In the second row five names leave one parent: "P" gives the older store, "Q" may not be a
    // parent, "Nobody" does not exist, and neither "p" nor " P" adds an entry. That row also shows
    // that a manifest without the flag makes a store that cannot be a parent.
    const std::vector<Case> cases = {
        {true, {"P"}, true, {}},
        {std::nullopt, {"P", "Q", "p", " P", "Nobody"}, false, {olderP}},
        {false, {}, false, {}},
    };
    for (const auto& c : cases) {
        // Without the erase, the row that has no flag would still carry the true set by the row
        // before it, and its parents would be dropped.
        manifest.erase("canBeParent");
        if (c.canBeParent) manifest["canBeParent"] = *c.canBeParent;
        manifest["parentProjectNames"] = c.names;
        nextFolder();
        const std::string id = runImport(ImportMode::newStore("")).projectId;
        EXPECT_EQ(store.project(id)->canBeParent, c.expectedFlag);
        EXPECT_EQ(store.parentProjectIds(id), c.expectedParents);
    }
}

// Two chats with the same title stay two sessions. Only the exact role "assistant" is kept as
// such; "Assistant" and "system" become user messages. A time with an offset is converted, so
// 08:00:05+02:00 is stored as 06:00:05Z, and a bare date such as "2024-05-01" is not accepted as a
// time: the message gets the time of the import.
TEST_F(ImportRun, ChatsGetNewSessionsWithTheirMessagesAndCount) {
    manifest["chats"] =
        Json::array({{{"title", "Tax"},
                      {"messages",
                       {{{"role", "user"}, {"text", "Q1"}, {"createdAt", "2024-05-01T08:00:00Z"}},
                        {{"role", "assistant"}, {"text", "A1"}, {"createdAt", "2024-05-01T08:00:05+02:00"}},
                        {{"role", "Assistant"}, {"text", "A2"}, {"createdAt", "2024-05-01"}},
                        {{"role", "system"}, {"text", "S"}, {"createdAt", ""}}}}},
                     {{"title", "Tax"}, {"messages", Json::array()}}});
    nextFolder();
    // The second of slack lets a stored time pass even if its fraction of a second was cut off.
    const Date before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.chatCount, 2);
    const auto sessions = sessionsOf(result.projectId);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_NE(sessions[0].id, sessions[1].id);
    EXPECT_TRUE(chatListHas(result.projectId));
    std::vector<ChatMessage> messages;
    // Messages of both sessions are gathered before checking, so the test does not depend on the
    // order in which the store lists two sessions of equal title.
    for (const auto& s : sessions) {
        auto m = store.listMessages(s.id);
        messages.insert(messages.end(), m.begin(), m.end());
    }
    ASSERT_EQ(messages.size(), 4u);
    std::map<std::string, ChatMessage> byText;
    for (const auto& m : messages) byText[m.text] = m;
    EXPECT_EQ(byText["Q1"].role, ChatRole::user);
    EXPECT_EQ(byText["A1"].role, ChatRole::assistant);
    EXPECT_EQ(byText["A2"].role, ChatRole::user);
    EXPECT_EQ(byText["S"].role, ChatRole::user);
    EXPECT_EQ(byText["Q1"].createdAt, *isoFormatter::date("2024-05-01T08:00:00Z"));
    EXPECT_EQ(byText["A1"].createdAt, *isoFormatter::date("2024-05-01T06:00:05Z"));
    EXPECT_GE(byText["A2"].createdAt, before);
    EXPECT_GE(byText["S"].createdAt, before);
    EXPECT_EQ(byText["Q1"].id.size(), 36u);
}

// An import into a new store that fails with an error once the store is made is whole or not
// there: the store, its quick commands, Q&A pairs and chats written so far go at once, its note
// too, and the error says in one sentence why nothing was imported.
TEST_F(ImportRun, AFailingWriteTakesTheNewStoreBackWhole) {
    manifest["chats"] = Json::array();
    for (const std::string title : {"one", "two", "three"})
        manifest["chats"].push_back(
            {{"title", title},
             {"messages", {{{"role", "user"}, {"text", title + " text"}, {"createdAt", "2024-05-01T08:00:00Z"}}}}});
    manifest["commands"] = {{{"name", "sum"}, {"prompt", "Add up"}}};
    manifest["qa"] = {{{"question", "Why?"}, {"answer", "Because."}}};
    struct Row {
        const char* name;
        const char* trigger;
        const char* cause;  //!< what the failing write says
        const char* shown;  //!< what the error names after its sentence
    };
    // Each trigger lets the earlier writes through and fails at one chosen row, so there is
    // something to take back: with 'three', the chats "one" and "two" can already be stored. The
    // trigger's text normally reaches the user unchanged. The last row raises SQLite's own wording
    // for a full disk, which is replaced by a plain sentence.
    const Row rows[] = {
        {"a chat's write failing", "BEFORE INSERT ON chat_sessions WHEN NEW.title = 'three'", "no more chats",
         "no more chats"},
        {"a message's write failing", "BEFORE INSERT ON chat_messages WHEN NEW.text = 'two text'", "no more chats",
         "no more chats"},
        {"a full disk", "BEFORE INSERT ON chat_sessions WHEN NEW.title = 'two'", "database or disk is full",
         "the disk is full."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The counts are taken anew in each row, before the trigger exists, and compared after the
        // failed run, so a leftover is charged to the row that caused it.
        const auto projectsBefore = store.listProjects().size();
        const auto commandsBefore = store.listCustomCommands(std::nullopt).size();
        const auto sessionsBefore = store.listSessions(std::nullopt).size();
        execSQL(std::string("CREATE TRIGGER failing ") + row.trigger + " BEGIN SELECT RAISE(ABORT, '" + row.cause +
                "'); END");
        // An answer is queued although no question is expected. If the import did ask, it would
        // carry on instead of being cancelled for want of an answer, and the recorded request
        // would show it.
        nextFolder();
        const std::string failure = runFailure(ImportMode::newStore(""));
        // Dropped straight after the run, because the next row creates a trigger of the same name
        // and SQLite refuses a second one.
        execSQL("DROP TRIGGER failing");
        EXPECT_EQ(failure, std::string("Nothing was imported and the new knowledge store was removed: ") + row.shown);
        EXPECT_FALSE(projectNamed("Receipts")) << "the half-made store stayed";
        EXPECT_EQ(store.listProjects().size(), projectsBefore);
        EXPECT_EQ(store.listCustomCommands(std::nullopt).size(), commandsBefore) << "its quick command stayed";
        EXPECT_EQ(store.listSessions(std::nullopt).size(), sessionsBefore) << "its chats stayed";
        std::error_code error;
        // is_empty reports an error when the folder does not exist, and that counts as no note
        // left. The call has to stand before the test of error, which it sets.
        EXPECT_TRUE(fs::is_empty(manager->importNotesFolder(), error) || error) << "its note stayed";
        // Neither the folder question nor the chat-list reload came.
        EXPECT_TRUE(dialogs.folderRequests.empty());
    }
}

// A new store takes the manifest's records without weeding out equal names: both commands called
// "sum" arrive. A merge differs, as it skips names the store already has.
TEST_F(ImportRun, NewStoreWritesEveryCatalogueRecordOfThePackage) {
    manifest["commands"] = {{{"name", "sum"}, {"prompt", "Add up"}}, {{"name", "sum"}, {"prompt", ""}}};
    manifest["fieldDefs"] = {{{"name", "Amount"}, {"type", "currency"}, {"position", 5}},
                             {{"name", "Due"}, {"type", "Currency"}, {"position", 5}},
                             {{"name", "Ref"}, {"type", "text"}, {"position", -1}}};
    manifest["docTemplates"] = {{{"name", "Letter"},
                                 {"kind", "letter"},
                                 {"structure", "S"},
                                 {"tone", "freundlich"},
                                 {"citeSources", false},
                                 {"position", 0},
                                 {"fields", Json::array()}}};
    manifest["qa"] = {{{"question", "Why?"}, {"answer", "Because."}}, {{"question", "Empty?"}, {"answer", ""}}};
    nextFolder();
    const ImportResult result = runImport(ImportMode::newStore(""));
    const std::string id = result.projectId;
    EXPECT_EQ(result.qaCount, 2);
    int own = 0;
    // The list for a store can also hold commands that belong to no store, so only rows with this
    // store's id are counted.
    for (const auto& c : store.listCustomCommands(id)) own += c.projectId == id;
    EXPECT_EQ(own, 2);
    std::map<std::string, std::pair<KBFieldType, std::int64_t>> fields;
    for (const auto& f : store.listFieldDefs(id)) fields[f.name] = {f.type, f.position};
    // The type is matched by exact spelling: "currency" is recognised, while "Currency" and "text"
    // end up as string fields. Positions are kept as given, including the shared 5 and the
    // negative -1; nothing is renumbered.
    EXPECT_EQ(fields["Amount"], std::make_pair(KBFieldType::currency, std::int64_t{5}));
    EXPECT_EQ(fields["Due"], std::make_pair(KBFieldType::string, std::int64_t{5}));
    EXPECT_EQ(fields["Ref"], std::make_pair(KBFieldType::string, std::int64_t{-1}));
    const auto templates = store.listDocTemplates(id);
    ASSERT_EQ(templates.size(), 1u);
    // qaCount covers both pairs of the manifest, yet the store lists one Q&A document, so the two
    // numbers need not agree.
    EXPECT_EQ(store.listDocuments(id, KBSourceType::qa).size(), 1u);
}

// On a clash the store's own record wins and is not updated. The store's name and parent flag stay
// as they were, and the package's chats are left out.
TEST_F(ImportRun, MergeAddsOnlyWhatTheStoreLacks) {
    const std::string target = storeA;  // "Alpha"
    const fs::path folder = home.path() / "alpha";
    fs::create_directories(folder);
    // The target gets its folder before the import, and the end of the test expects that no folder
    // question was asked. The call runs through both() so that the main executors are served while
    // it works.
    both([&] {
        watcher->setFolder(folder, target);
        return 0;
    });
    blocking([&] { return manager->addQA("What is due?", "Rent", target); });
    // Saved without a store, so it applies to all of them. The package's command of the same name
    // must be skipped although the target has none of its own called "global".
    store.saveCustomCommand({KnowledgeBaseStore::makeUUID(), std::nullopt, "global", "for all", Date{}});
    store.upsertDocTemplate(vorlage({"Letter", "letter", "Old", "sachlich", false, 0, {}}, target));
    store.upsertFieldDef({KnowledgeBaseStore::makeUUID(), target, "Amount", KBFieldType::string, 0});

    // Questions are compared exactly as written. The first equals the stored one and is skipped;
    // the second differs in case and the third by a trailing space, so both are added, which makes
    // qaCount 2.
    manifest["qa"] = {{{"question", "What is due?"}, {"answer", "skip"}},
                      {{"question", "what is due?"}, {"answer", "case"}},
                      {{"question", "What is due? "}, {"answer", "space"}}};
    manifest["commands"] = {{{"name", "global"}, {"prompt", "p"}}, {{"name", "fresh"}, {"prompt", "p"}}};
    manifest["docTemplates"] = {{{"name", "Letter"},
                                 {"kind", "k"},
                                 {"structure", "New"},
                                 {"tone", "sachlich"},
                                 {"citeSources", false},
                                 {"position", 0},
                                 {"fields", Json::array()}},
                                {{"name", "Memo"},
                                 {"kind", "k"},
                                 {"structure", "M"},
                                 {"tone", "sachlich"},
                                 {"citeSources", false},
                                 {"position", 1},
                                 {"fields", Json::array()}}};
    manifest["fieldDefs"] = {{{"name", "Amount"}, {"type", "currency"}, {"position", 9}},
                             {{"name", "Due"}, {"type", "date"}, {"position", 5}},
                             {{"name", "Ref"}, {"type", "text"}, {"position", 5}},
                             {{"name", "Late"}, {"type", "text"}, {"position", -1}}};
    manifest["chats"] = {{{"title", "ignored"}, {"messages", Json::array()}}};
    manifest["canBeParent"] = true;

    const ImportResult result = runImport(ImportMode::merge(target));
    EXPECT_EQ(result.projectName, "Alpha");
    EXPECT_EQ(result.qaCount, 2);
    EXPECT_EQ(result.chatCount, 0);
    // A multiset, because the question with the trailing space is stored without it and then reads
    // like the one already there. A plain set would merge the two and hide the added pair.
    std::multiset<std::string> questions;
    for (const auto& d : store.listDocuments(target, KBSourceType::qa)) questions.insert(d.filename);
    EXPECT_EQ(questions, (std::multiset<std::string>{"What is due?", "What is due?", "what is due?"}));
    std::set<std::string> commands;
    for (const auto& c : store.listCustomCommands(target))
        if (c.projectId == target) commands.insert(c.name);
    EXPECT_EQ(commands, std::set<std::string>{"fresh"});
    std::map<std::string, std::string> structures;
    for (const auto& t : store.listDocTemplates(target)) structures[t.name] = t.structure;
    EXPECT_EQ(structures, (std::map<std::string, std::string>{{"Letter", "Old"}, {"Memo", "M"}}));
    std::map<std::string, std::int64_t> positions;
    for (const auto& f : store.listFieldDefs(target)) positions[f.name] = f.position;
    // "Amount" keeps its 0 instead of the package's 9, and the added fields keep the package's
    // positions even where "Due" and "Ref" share 5.
    EXPECT_EQ(positions, (std::map<std::string, std::int64_t>{{"Amount", 0}, {"Due", 5}, {"Ref", 5}, {"Late", -1}}));
    EXPECT_TRUE(sessionsOf(target).empty());
    EXPECT_FALSE(store.project(target)->canBeParent);
    EXPECT_TRUE(dialogs.folderRequests.empty());
}

// When the manifest says that the documents are not included, the count comes from its list of
// five entries, even though two files lie in the package. When it says they are, or says nothing,
// the two files are counted. The same choice decides whether the user is asked for the folder that
// holds the documents or for one to put them in.
TEST_F(ImportRun, DocumentCountFollowsWhetherThePackageCarriesItsDocuments) {
    Json meta = Json::array();
    for (int i = 0; i < 5; ++i) meta.push_back({{"file", "f" + std::to_string(i) + ".txt"}});
    manifest["documentMeta"] = meta;
    // Two contents: a file of another's bytes is a duplicate, never counted as being indexed.
    packageDocument("one.txt", "The first document.");
    packageDocument("two.txt", "The second document.");
    struct Case {
        std::optional<bool> included;
        int expected;
        std::string wording;
    };
    const std::vector<Case> cases = {{false, 5, "Choose the folder that holds the documents of “Receipts"},
                                     {std::nullopt, 2, "Choose the folder for “Receipts"},
                                     {true, 2, "Choose the folder for “Receipts"}};
    for (const auto& c : cases) {
        manifest.erase("documentsIncluded");
        if (c.included) manifest["documentsIncluded"] = *c.included;
        // The dialogs keep their record across rows, so it is emptied here; otherwise the check
        // for exactly one request would fail from the second row on.
        dialogs.folderRequests.clear();
        nextFolder();
        // The count is read as the run returns. runImport does not wait for the completion that
        // follows; TearDown lets the pending ones finish before the services go.
        EXPECT_EQ(runImport(ImportMode::newStore("")).documentCount, c.expected);
        ASSERT_EQ(dialogs.folderRequests.size(), 1u);
        // The expected text stops right after "Receipts", so it also fits a store whose name has a
        // number added because earlier rows took the plain one.
        EXPECT_TRUE(dialogs.folderRequests[0].message.starts_with(c.wording)) << dialogs.folderRequests[0].message;
        EXPECT_EQ(dialogs.folderRequests[0].prompt, "Use as Folder");
    }
}

}  // namespace
}  // namespace kelvane::ProjectArchive
