// The sample stores made from the demo library, offline: a real store and manager in a
// temporary home, the real folder watcher with its import (keyword-only, no model), real PDFs
// on disk.
#include "Kelvane/onboarding/SampleProjects.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/answers/RAGSource.h"
#include "content/demo/DemoContent.h"
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <regex>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Keeps what is posted until the test runs it.
struct HeldPool final : Executor {
    // Kept in posting order. Nothing runs by itself, so a test decides when a task starts and on
    // which thread.
    std::vector<Task> tasks;
    void post(Task task) override { tasks.push_back(std::move(task)); }
};

// Joins the inherited store, manager and watcher with replaceable services for the sample run. A
// test sets library and panelAnswers as it needs, then either calls run(), which waits for the
// import, or takes services() and drives create() or createNow() itself.
struct SampleCreationTest : testing::ReconcileTest {
    fs::path parent = home.path() / "parent";
    HeldPool held;
    // When unset, the run keeps the services' own source of demo content; when set, this library
    // answers whatever language, audience or date is asked for.
    std::optional<DemoLibrary> library;
    // Taken from the front, one per panel. A nullopt entry and an empty list both act as a
    // cancelled panel.
    std::vector<std::optional<fs::path>> panelAnswers;
    // Counts panel openings, so a test can tell that a rejected call never asked for a folder.
    int panels = 0;
    //! Whole seconds: the store keeps message times to the millisecond.
    Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

    // The base set-up comes first because the manager used below is made ready there.
    void SetUp() override {
        ReconcileTest::SetUp();
        fs::create_directories(parent);
        KnowledgeBaseManager::BatchServices batch;
        // Failing to load a model forces the import to store sections without embeddings, which
        // the first test sees as an empty embeddingModel.
        batch.loadEmbeddingModel = [] { throw KBStoreError::sqlError("no embedding model here"); };
        batch.analyzeDocument = [](const std::string&, const std::string&) {};
        batch.suggestTags = [](const KBDocument&) {};
        batch.notifyImport = [](const std::string&) {};
        // Returning at once takes the waiting time out of the batch work.
        batch.sleep = [](std::chrono::milliseconds, std::stop_token) {};
        manager->useBatchServices(batch);
    }

    // Builds a fresh set on each call, so a test may replace single entries in its copy. The
    // callbacks capture the fixture and must not be called after it is gone.
    SampleProjects::Services services() {
        SampleProjects::Services s{
            .manager = *manager,
            .store = store,
            .chat = *chat,
            .sync = sync,
            .log = log,
            .debugLog = debugLog,
            .main = MainExecutor::shared(),
            .pool = held,
            .bindFolder = [this](const fs::path& folder, const std::string& id) { watcher->setFolder(folder, id); }};
        // Counts the opening before looking at the answers, so a cancelled panel counts too.
        s.chooseParent = [this]() -> std::optional<fs::path> {
            ++panels;
            if (panelAnswers.empty()) return std::nullopt;
            auto answer = panelAnswers.front();
            panelAnswers.erase(panelAnswers.begin());
            return answer;
        };
        s.languageCode = "en";
        s.now = [this] { return now; };
        // Whether this callback is installed is decided when services() is called, so a test must
        // assign library beforehand. The content is copied when the run asks for it.
        if (library) s.library = [this](std::string_view, const std::set<DemoAudience>&, Date) { return *library; };
        return s;
    }

    // createNow returns at once on the main thread, so it is called off it. settle() then lets the
    // follow-up work finish before a test reads the store.
    void run(DemoAudience audience, std::optional<fs::path> where) {
        auto s = services();
        offMain([&] { SampleProjects::createNow(s, where, audience); });
        settle();
    }
    void run(DemoAudience audience) { run(audience, parent); }

    // Returns a list because names are not unique: a second run makes further stores of the same
    // name.
    std::vector<KBProject> storesNamed(const std::string& name) {
        std::vector<KBProject> out;
        for (auto& p : store.listProjects())
            if (p.name == name) out.push_back(p);
        return out;
    }
    // ASSERT macros cannot be used in a function that returns a value. A wrong count is therefore
    // recorded with EXPECT, and an empty project is returned when there is none, so the caller
    // goes on without reading a missing element.
    KBProject only(const std::string& name) {
        auto found = storesNamed(name);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? KBProject{} : found.front();
    }
    fs::path examples() const { return parent / "Kelvane Examples"; }
    // Cuts the text of each SAMPLES block out of the debug log, from behind its heading to the
    // next blank line: a heading followed by "cancelled" and a blank line gives "cancelled". If no
    // blank line follows, the length is larger than the rest and substr stops at the end of the
    // text. The search goes on from behind the heading just read, so it moves forward each time.
    std::vector<std::string> debugEntries() {
        std::vector<std::string> out;
        const std::string text = debugText();
        const std::string head = "===== SAMPLES =====\n";
        for (auto at = text.find(head); at != std::string::npos; at = text.find(head, at)) {
            at += head.size();
            out.push_back(text.substr(at, text.find("\n\n", at) - at));
        }
        return out;
    }
    std::vector<std::string> errorLines() {
        // Flushing first lets entries that are still pending show up in the list read below.
        log.flush();
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.level == LogLevel::error) out.push_back(e.message);
        return out;
    }
    // Expects exactly one chat session in the store. Any other number is recorded as a failure and
    // gives an empty list, which the callers' size checks then catch as well.
    std::vector<ChatMessage> messagesOf(const std::string& projectId) {
        auto sessions = store.listSessions(projectId);
        if (sessions.size() != 1) {
            ADD_FAILURE() << sessions.size() << " sessions";
            return {};
        }
        return store.listMessages(sessions.front().id);
    }
    //! A tiny demo document; its PDF is rendered for real.
    static DemoDocument doc(const std::string& filename, std::optional<std::string> folderKey = std::nullopt,
                            std::vector<std::string> tags = {}) {
        DemoDocument d;
        d.filename = filename;
        d.sender = "Someone Ltd";
        d.title = "Letter " + filename;
        // Reads folderKey before it is moved from two lines down; swapping the two would put a
        // moved-from string into the text.
        d.lines = {"A line of " + filename + " in " + folderKey.value_or("the store folder") + "."};
        d.folderKey = std::move(folderKey);
        d.tags = std::move(tags);
        return d;
    }
};

TEST_F(SampleCreationTest, ABusinessRunFillsTwoStoresFromFoldersOfPDFs) {
    // Stands for the store a fresh database starts with. It holds nothing, so the run is expected
    // to remove it.
    store.createProject(KnowledgeBaseStore::makeUUID(), kelvane::testing::storeName("My First Project"));
    // Built with the same language, audience and time that services() gives the run, so the stores
    // can be compared with it field by field.
    const auto demo = DemoContent::library("en", {DemoAudience::business}, now);
    ASSERT_EQ(demo.projects.size(), 2u);

    run(DemoAudience::business);

    EXPECT_TRUE(storesNamed("My First Project").empty()) << "the empty default store of a fresh database goes";
    EXPECT_FALSE(SampleProjects::isCreating());
    for (const auto& project : demo.projects) {
        SCOPED_TRACE(project.name);
        const auto made = only(project.name);
        EXPECT_EQ(made.icon, project.icon);
        EXPECT_EQ(made.colorHex, project.colorHex);
        const fs::path folder = examples() / SampleProjects::folderName(project.name);
        for (const auto& d : project.documents) {
            // A document belongs in the store's folder unless its key names one of the project's
            // folders; then it belongs in that subfolder. Both names pass through folderName,
            // since a display name may hold characters unfit for a path.
            fs::path where = folder;
            for (const auto& f : project.folders)
                if (d.folderKey == f.key) where = folder / SampleProjects::folderName(f.name);
            EXPECT_TRUE(fs::is_regular_file(where / d.filename)) << where / d.filename;
        }
        const auto documents = store.listDocuments(made.id, std::nullopt);
        EXPECT_EQ(documents.size(), project.documents.size()) << "one document per PDF";
        for (const auto& d : documents) EXPECT_EQ(d.embeddingModel, "") << "keyword-only sections";

        const auto defs = store.listFieldDefs(made.id);
        // The sizes must agree before the loop, because it indexes both lists with the same i.
        ASSERT_EQ(defs.size(), project.fields.size());
        for (std::size_t i = 0; i < defs.size(); ++i) {
            EXPECT_EQ(defs[i].name, project.fields[i].name);
            EXPECT_EQ(defs[i].position, static_cast<std::int64_t>(i));
            EXPECT_EQ(defs[i].type,
                      project.fields[i].type == DemoFieldType::currency ? KBFieldType::currency : KBFieldType::string);
        }
        const auto tags = store.tagsByDocument(made.id);
        const auto notes = store.notesByDocument(made.id);
        const auto values = store.fieldValuesByDocument(made.id);
        for (const auto& d : project.documents) {
            auto match = std::find_if(documents.begin(), documents.end(),
                                      [&](const KBDocument& k) { return k.filename == d.filename; });
            ASSERT_NE(match, documents.end()) << d.filename;
            // Pairs each tag name with the colour the library gives it. Both lists are sorted
            // before the comparison, so the order in which the store returns tags does not matter.
            std::vector<std::pair<std::string, std::optional<std::string>>> expected, actual;
            for (const auto& name : d.tags)
                for (const auto& t : demo.tags)
                    if (t.name == name) expected.emplace_back(name, t.colorHex);
            if (auto it = tags.find(match->id); it != tags.end())
                for (const auto& t : it->second) actual.emplace_back(t.name, t.colorHex);
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
            EXPECT_EQ(actual, expected) << d.filename << ": tags in the library's colours";
            if (d.note) {
                ASSERT_TRUE(notes.contains(match->id)) << d.filename;
                EXPECT_EQ(notes.at(match->id), *d.note);
            }
            for (const auto& [field, value] : d.fieldValues) {
                // Values are stored under the definition's id and not under its name, so the
                // definition is looked up first.
                const auto def = std::find_if(defs.begin(), defs.end(), [&](auto& f) { return f.name == field; });
                ASSERT_NE(def, defs.end());
                ASSERT_TRUE(values.contains(match->id)) << d.filename;
                EXPECT_EQ(values.at(match->id).at(def->id), value) << d.filename << " " << field;
            }
        }
        ASSERT_TRUE(project.chat.has_value());
        const auto messages = messagesOf(made.id);
        ASSERT_EQ(messages.size(), project.chat->turns.size());
        // Messages without sources are skipped below. This flag makes the test fail if all of them
        // are skipped, which would otherwise pass without checking a single citation.
        bool cited = false;
        for (std::size_t k = 0; k < messages.size(); ++k) {
            EXPECT_EQ(messages[k].role, project.chat->turns[k].isUser ? ChatRole::user : ChatRole::assistant);
            if (!messages[k].sourcesJSON) continue;
            for (const auto& source : RAGSource::decodeList(*messages[k].sourcesJSON)) {
                cited = true;
                // The id and the file name must belong to the same document; a right name with a
                // wrong id would not do.
                EXPECT_TRUE(std::any_of(documents.begin(), documents.end(), [&](auto& k) {
                    return k.id == source.docId && k.filename == source.document;
                })) << source.document;
            }
        }
        EXPECT_TRUE(cited) << "the answers cite the imported documents";
    }
    // A demo invoice number is found by keyword.
    const auto invoiceStore = only(demo.projects.front().name);
    std::string number;
    // Keeps the last four characters, so a value ending in "-0641" is searched for as "0641". The
    // suffix test guarantees that the value is long enough for the subtraction.
    for (const auto& d : demo.projects.front().documents)
        for (const auto& [field, value] : d.fieldValues)
            if (value.ends_with("-0641")) number = value.substr(value.size() - 4);
    ASSERT_FALSE(number.empty());
    EXPECT_FALSE(store.keywordRanking(invoiceStore.id, number, false).empty()) << number;

    EXPECT_TRUE(logged("Examples created in \u201C" + examples().string() +
                       "\u201D \u2013 the files are visible in the file manager."));
    // Other lines may stand between the first and the last, so only these two are fixed, and the
    // list must not be empty for front() and back().
    const auto entries = debugEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "creating sample knowledge stores in " + parent.string());
    EXPECT_EQ(entries.back(), "sample knowledge stores ready");
}

// A later letter of a document's name is kept as its new version, as the first-run assistant
// promises: the earlier file is a version beside it, the folder holds the later one, and the
// sample chat's figures stand in the document it cites.
TEST_F(SampleCreationTest, ABusinessRunKeepsTheRevisedQuoteAsANewVersionTheChatAgreesWith) {
    // The same inputs as the run's own, so newVersions names the letters the run has to bring in
    // on top of the documents.
    const auto demo = DemoContent::library("en", {DemoAudience::business}, now);
    run(DemoAudience::business);
    int revised = 0;
    for (const auto& project : demo.projects) {
        SCOPED_TRACE(project.name);
        const auto made = only(project.name);
        const auto documents = store.listDocuments(made.id, std::nullopt);
        EXPECT_EQ(documents.size(), project.documents.size()) << "a new version is no document of its own";
        for (const auto& later : project.newVersions) {
            ++revised;
            SCOPED_TRACE(later.filename);
            auto match = std::find_if(documents.begin(), documents.end(),
                                      [&](const KBDocument& k) { return k.filename == later.filename; });
            ASSERT_NE(match, documents.end());
            const auto versions = store.versions(match->id);
            ASSERT_EQ(versions.size(), 2u) << "the earlier file is not kept as a version";
            // Exactly one version may be active; the other is kept for reference.
            EXPECT_EQ(std::count_if(versions.begin(), versions.end(), [](auto& v) { return v.isActive; }), 1);
            std::string text;
            // Joins the sections so that a line is found in whichever of them holds it.
            for (const auto& section : store.chunkPreviews(match->id)) text += section.text + "\n";
            for (const auto& line : later.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
            // The amount belongs to the earlier letter. Its absence shows that the sections were
            // replaced by those of the later version and not added to.
            EXPECT_EQ(text.find("Net total: \u20AC15,000.00"), std::string::npos) << "the earlier quote is read";
        }
        if (!project.chat || project.newVersions.empty()) continue;
        // Every amount an answer of that store names stands in a document it cites.
        const auto messages = messagesOf(made.id);
        for (const auto& message : messages) {
            if (message.role != ChatRole::assistant || !message.sourcesJSON) continue;
            // Gathers the text of all documents the message cites, since an amount may stand in
            // any one of them.
            std::string cited;
            for (const auto& source : RAGSource::decodeList(*message.sourcesJSON))
                for (const auto& section : store.chunkPreviews(source.docId)) cited += section.text + "\n";
            // Matches a euro sign, a digit, further digits or commas, and two decimals, as in
            // "€15,000.00"; an amount without decimals is not looked at. The sign is several bytes
            // in UTF-8, which a char regex matches one after the other.
            const std::regex amount("\u20AC[0-9][0-9,]*\\.[0-9]{2}");
            for (auto it = std::sregex_iterator(message.text.begin(), message.text.end(), amount);
                 it != std::sregex_iterator(); ++it)
                EXPECT_NE(cited.find(it->str()), std::string::npos)
                    << it->str() << " of \"" << message.text << "\" is in no cited document";
        }
    }
    // Also proves that the loop over newVersions ran at all.
    EXPECT_EQ(revised, 1) << "the business library holds one revised letter";
}

TEST_F(SampleCreationTest, ALawRunFlagsTheBasicsStoreBeforeLinkingTheMattersToIt) {
    // The four stores are one that may be a parent and three matters that name it as theirs.
    const auto demo = DemoContent::library("en", {DemoAudience::law}, now);
    ASSERT_EQ(demo.projects.size(), 4u);
    run(DemoAudience::law);

    std::string basics;
    for (const auto& project : demo.projects)
        if (project.canBeParent) basics = only(project.name).id;
    ASSERT_FALSE(basics.empty());
    EXPECT_TRUE(store.project(basics)->canBeParent);
    // Maps the id of a child store to the ids of its parents; a store without parents is expected
    // to have no use of it here.
    const auto links = store.allParentProjectIds();
    int matters = 0;
    for (const auto& project : demo.projects) {
        if (project.parentNames.empty()) continue;
        ++matters;
        const auto child = only(project.name).id;
        ASSERT_TRUE(links.contains(child)) << project.name;
        // Compares the whole list, so a second parent would fail as well as a wrong one.
        EXPECT_EQ(links.at(child), std::vector<std::string>{basics});
    }
    EXPECT_EQ(matters, 3);
    // The manager keeps its own view of the links, which must agree with the store after the run.
    EXPECT_EQ(manager->parentIdsByProject(), links) << "the manager shows the links";
}

TEST_F(SampleCreationTest, ASecondRunMakesNewStoresAndLeavesTheFirstRunsLinksAndOlderNamesakesAlone) {
    const auto demo = DemoContent::library("en", {DemoAudience::law}, now);
    // The basics store is the one that may be a parent; of the matters, the first is enough.
    std::string basicsName, matterName;
    for (const auto& p : demo.projects) {
        if (p.canBeParent) basicsName = p.name;
        if (!p.parentNames.empty() && matterName.empty()) matterName = p.name;
    }
    // An older store bearing the basics store's name, itself a child of another store.
    const std::string other = KnowledgeBaseStore::makeUUID(), namesake = KnowledgeBaseStore::makeUUID();
    // Sets up a trap for any lookup by name: the namesake bears the basics store's name, is not
    // flagged as a parent and already has a parent of its own. A run that picked stores by name
    // instead of by new id would change it.
    store.createProject(other, kelvane::testing::storeName("Head office"));
    store.setProjectCanBeParent(other, true);
    store.createProject(namesake, kelvane::testing::storeName(basicsName));
    store.setParentProjectIds({other}, namesake);

    run(DemoAudience::law);
    const auto firstLinks = store.allParentProjectIds();
    // One of the matter's PDFs, changed by the user: the second run keeps it.
    fs::path written;
    // The last regular file visited wins. Directory order is unspecified, but any file of this
    // store serves the purpose.
    for (const auto& entry : fs::recursive_directory_iterator(examples() / SampleProjects::folderName(matterName)))
        if (entry.is_regular_file()) written = entry.path();
    ASSERT_FALSE(written.empty());
    // The second run uses the same folder names, so it comes across this file again, now with
    // other content.
    testing::writeFile(written, "stale");

    run(DemoAudience::law);

    EXPECT_FALSE(store.project(namesake)->canBeParent) << "the older namesake is not flagged";
    const auto links = store.allParentProjectIds();
    EXPECT_EQ(links.at(namesake), std::vector<std::string>{other}) << "nor loses its own link";
    // firstLinks was read after the first run and holds the namesake's link too, so both kinds are
    // compared.
    for (const auto& [child, parents] : firstLinks) EXPECT_EQ(links.at(child), parents) << "first run's links";
    // Three are the older namesake and one from each run; the matter has no older namesake, hence
    // two.
    EXPECT_EQ(storesNamed(basicsName).size(), 3u) << "a new store of the same name each run";
    EXPECT_EQ(storesNamed(matterName).size(), 2u);
    EXPECT_EQ(testing::readFile(written), "stale") << "the user's file is kept";
}

TEST_F(SampleCreationTest, OnlyOneRunAtATimeAndACancelledPanelLeavesADebugLineOnly) {
    // An empty library makes no stores, so the final comparison of the project list shows whether
    // anything else was touched. It is set before services(), which looks at it.
    library = DemoLibrary{};
    auto s = services();
    const auto before = store.listProjects();
    // A cancelled panel: nothing but the line.
    SampleProjects::create(s, std::nullopt, DemoAudience::business);
    // create() only posts its work. With no panel answer prepared, the task run below meets a
    // cancelled panel.
    ASSERT_EQ(held.tasks.size(), 1u);
    offMain([&] { held.tasks.front()(); });
    // Emptied so that the next size check counts the new task alone.
    held.tasks.clear();
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(debugEntries(), std::vector<std::string>{"cancelled \u2013 no folder chosen"});
    EXPECT_FALSE(SampleProjects::isCreating());
    EXPECT_FALSE(fs::exists(examples()));

    // A run under way: a second call returns at once.
    panelAnswers = {parent};
    std::vector<bool> changes;
    // The callback refers to a local list, so it is disconnected before the test ends.
    const auto watch = SampleProjects::isCreatingChanged().connect([&](bool on) { changes.push_back(on); });
    std::atomic<bool> entered = false;
    s.bindFolder = [](const fs::path&, const std::string&) {};
    // Holds the run open inside its library callback until the test releases it, so the second
    // calls surely fall into a run under way.
    std::promise<void> release;
    auto released = release.get_future().share();
    s.library = [&](std::string_view, const std::set<DemoAudience>&, Date) {
        // Set on the worker thread while the main thread polls it, hence atomic.
        entered = true;
        released.wait();
        return DemoLibrary{};
    };
    SampleProjects::create(s, std::nullopt, DemoAudience::law);
    ASSERT_EQ(held.tasks.size(), 1u);
    // The task is taken out of the pool first, so that an empty pool later proves that the second
    // call posted nothing.
    auto task = std::move(held.tasks.front());
    held.tasks.clear();
    auto running = std::async(std::launch::async, std::move(task));
    // The main thread keeps draining its executor while it waits. A run that hands a step to the
    // main thread and waits for it would otherwise never reach the library callback.
    while (!entered) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    // Work posted to the main executor before the callback was entered is done here, ahead of the
    // check of isCreating().
    MainExecutor::shared().drain();
    EXPECT_TRUE(SampleProjects::isCreating());
    SampleProjects::create(s, std::nullopt, DemoAudience::law);
    EXPECT_TRUE(held.tasks.empty()) << "a second call during a run returns at once";
    SampleProjects::createNow(s, parent, DemoAudience::law);  // on the main thread: returns at once too
    // Released only after both extra calls have returned; earlier, the run could end and let one
    // of them start a run of its own.
    release.set_value();
    // Polls instead of calling get() straight away, because a blocked main thread could not serve
    // what the run still posts to it.
    while (running.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    // Rethrows whatever the task threw, so a failed run does not go unnoticed.
    running.get();
    MainExecutor::shared().drain();
    EXPECT_EQ(panels, 2);
    // One change to true and one to false: the rejected calls send no signal.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(SampleProjects::isCreating());
    SampleProjects::isCreatingChanged().disconnect(watch);
    EXPECT_EQ(store.listProjects(), before);
}

// The folder migration is for stores without a folder of their own; a run's stores have one,
// even in the moment between their creation and their folder's binding.
TEST_F(SampleCreationTest, TheMigrationIsNeverOfferedTheStoresARunMakes) {
    // Exists only in memory, a day older than the run. It is asked about before and after, so the
    // answer cannot become "no" for all stores without the test noticing.
    KBProject older;
    older.id = "older-store";
    older.createdAt = now - std::chrono::hours(24);
    EXPECT_TRUE(SampleProjects::offersMigration(older));
    // Ids known before the run; after it, any other id in the store belongs to the run.
    std::set<std::string> earlier;
    for (const auto& project : store.listProjects()) earlier.insert(project.id);
    auto s = services();
    std::vector<std::pair<std::string, bool>> beforeBinding;
    // Takes the place of the normal binding to look at the moment just before it. A store that is
    // listed as having no folder is recorded with the migration's answer, and then bound as usual
    // so that the import goes on.
    s.bindFolder = [this, &beforeBinding](const fs::path& folder, const std::string& id) {
        for (const auto& project : watcher->projectsWithoutFolder()) {
            if (project.id == id) beforeBinding.emplace_back(project.name, SampleProjects::offersMigration(project));
        }
        watcher->setFolder(folder, id);
    };
    // Called directly, because run() would build services without the changed bindFolder.
    offMain([&] { SampleProjects::createNow(s, parent, DemoAudience::business); });
    settle();
    // One record per business store. Fewer would mean that a store was not yet listed when its
    // folder was bound, and the loop below would check too little.
    ASSERT_EQ(beforeBinding.size(), 2u) << "the stores are bound before they are made";
    for (const auto& [name, offered] : beforeBinding) EXPECT_FALSE(offered) << name;
    for (const auto& project : store.listProjects()) {
        if (!earlier.contains(project.id)) {
            EXPECT_FALSE(SampleProjects::offersMigration(project)) << project.name;
        }
    }
    EXPECT_TRUE(SampleProjects::offersMigration(older));
}

TEST_F(SampleCreationTest, AnUnwritableParentStopsBeforeTheDatabase) {
    const std::string first = KnowledgeBaseStore::makeUUID();
    store.createProject(first, kelvane::testing::storeName("My First Project"));
    // A plain file as parent makes creating a folder beneath it fail, whatever rights the user
    // has.
    testing::writeFile(home.path() / "plain-file", "not a folder");
    // Read after the default store was made, so equality also shows that this store is still
    // there.
    const auto before = store.listProjects();

    run(DemoAudience::business, home.path() / "plain-file");

    EXPECT_EQ(store.listProjects(), before) << "nothing in the database, the default store kept";
    const auto errors = errorLines();
    ASSERT_EQ(errors.size(), 1u);
    // Only the beginning is compared; the reason that follows the colon is left open.
    EXPECT_TRUE(errors[0].starts_with("Examples: folder \u201C" +
                                      (home.path() / "plain-file" / "Kelvane Examples").string() +
                                      "\u201D could not be created: "))
        << errors[0];
    EXPECT_FALSE(SampleProjects::isCreating());
    EXPECT_FALSE(logged("sample knowledge stores ready"));
}

TEST_F(SampleCreationTest, NamesFoldersMatchesAndTheChatFollowTheDemoStore) {
    // One project holds many edge cases at once: a name with characters unfit for a folder, a
    // folder that cannot be made, two fields and two files of one name, a blank tag, an unknown
    // folder key, an unknown field and a citation that matches no file.
    DemoProject p;
    p.name = "Clients / 2026: North";
    p.icon = "briefcase.fill";
    p.colorHex = "#6366F1";
    p.folders = {{"ok", "Letters", "", ""}, {"blocked", "Blocked", "", ""}};
    // Two definitions share a name but differ in type, so the value for "Number" has to settle on
    // one of them.
    p.fields = {{"Number", DemoFieldType::string}, {"Number", DemoFieldType::currency}};
    p.documents = {doc("Same.pdf", "ok", {"Alpha"}), doc("Same.pdf", std::nullopt, {"Beta"}),
                   doc("Loose.pdf", "blocked", {"  ", "Gamma"}), doc("Missing key.pdf", "nowhere")};
    // Index 2 is Loose.pdf, whose folder is blocked; the value "42" is used further down to find
    // it by search.
    p.documents[2].fieldValues = {{"Number", "42"}, {"Unknown", "7"}};
    p.chat = DemoChat{.title = "About the letters",
                      .turns = {{true, "Which letters?", {}},
                                {false, "Two.", {{"Same.pdf", 1}}},
                                {true, "And the rest?", {{"Gone.pdf", 2}}}}};
    library = DemoLibrary{.tags = {{"Alpha", "#111111"}, {"Beta", "#222222"}}, .projects = {p}};
    // A file where the folder should go: that folder cannot be made.
    const fs::path storeFolder = examples() / "Clients - 2026- North";
    testing::writeFile(storeFolder / "Blocked", "in the way");

    run(DemoAudience::business);

    const auto made = only("Clients / 2026: North");
    // A document lands in its folder if that exists; with no key, an unknown key or a folder that
    // could not be made, it lands in the store's own folder.
    EXPECT_TRUE(fs::is_regular_file(storeFolder / "Letters" / "Same.pdf"));
    EXPECT_TRUE(fs::is_regular_file(storeFolder / "Same.pdf"));
    EXPECT_TRUE(fs::is_regular_file(storeFolder / "Loose.pdf")) << "its folder could not be made";
    EXPECT_TRUE(fs::is_regular_file(storeFolder / "Missing key.pdf"));
    const auto entries = debugEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.starts_with("Ordner Blocked: "); }));

    const auto documents = store.listDocuments(made.id, std::nullopt);
    // The file in the way is imported too; one entry per name in each folder, so the two
    // files of one name in two folders are two documents.
    ASSERT_EQ(documents.size(), 5u);
    std::vector<std::string> same;
    // Keeps the order of the listing, newest first, so front() is the newest document of the name
    // and back() the oldest.
    for (const auto& d : documents)
        if (d.filename == "Same.pdf") same.push_back(d.id);
    ASSERT_FALSE(same.empty());
    const auto tags = store.tagsByDocument(made.id);
    std::vector<std::pair<std::string, std::optional<std::string>>> first;
    for (const auto& t : tags.at(same.front())) first.emplace_back(t.name, t.colorHex);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::pair<std::string, std::optional<std::string>>>{{"Alpha", "#111111"},
                                                                                      {"Beta", "#222222"}}))
        << "the newest of the name gets both documents' tags";
    // The older one must have no tags at all, not even the one its own entry named.
    for (std::size_t i = 1; i < same.size(); ++i) EXPECT_FALSE(tags.contains(same[i]));
    std::string loose;
    for (const auto& d : documents)
        if (d.filename == "Loose.pdf") loose = d.id;
    // Of the two names given, the blank one is dropped and Gamma remains. The size is checked
    // first because front() is read next.
    ASSERT_EQ(tags.at(loose).size(), 1u) << "a blank tag name adds nothing";
    EXPECT_EQ(tags.at(loose).front().colorHex, std::nullopt) << "a tag the library lacks has no colour";

    const auto defs = store.listFieldDefs(made.id);
    ASSERT_EQ(defs.size(), 2u);
    const auto values = store.fieldValuesByDocument(made.id);
    // Comparing the whole map also rules out a value under the second "Number" definition or under
    // "Unknown".
    EXPECT_EQ(values.at(loose), (std::map<std::string, std::string>{{defs.front().id, "42"}}))
        << "the first definition of the name, nothing for an unknown one";
    // Found by search at once: the document's own text does not hold it.
    const auto hits = store.keywordRanking(made.id, "42", false);
    const auto chunks = store.allChunks(loose);
    EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [&](const auto& chunk) {
        return std::find(hits.begin(), hits.end(), chunk.chunkId) != hits.end();
    })) << "the value is not found by search";

    const auto messages = messagesOf(made.id);
    ASSERT_EQ(messages.size(), 3u);
    using std::chrono::seconds;
    // The turns end at now and lie 45 seconds apart: with three of them the first is 2 × 45 = 90
    // seconds back. Exact equality works because now is cut to whole seconds.
    EXPECT_EQ(messages[0].createdAt, now - seconds(90));
    EXPECT_EQ(messages[1].createdAt, now - seconds(45));
    EXPECT_EQ(messages[2].createdAt, now);
    EXPECT_EQ(messages[1].role, ChatRole::assistant);
    ASSERT_TRUE(messages[1].sourcesJSON.has_value());
    const auto sources = RAGSource::decodeList(*messages[1].sourcesJSON);
    ASSERT_EQ(sources.size(), 1u);
    // The citation gives only a file name, and two documents bear it; this one is the choice.
    EXPECT_EQ(sources[0].docId, same.back()) << "the oldest of the name keeps the id";
    // No source is left after Gone.pdf is dropped, and the field then stays unset instead of
    // holding an empty list.
    EXPECT_EQ(messages[2].sourcesJSON, std::nullopt) << "a citation of a missing file";
}

// Each case on a database of its own: what the first store looks like, and whether it stays.
struct DefaultStoreCase {
    // Also becomes the test's name once its spaces are replaced, so it must be unique and use only
    // letters, digits and spaces.
    const char* what;
    // Prepares the database and returns the id of the store to look for after the run. A plain
    // function has no fixture of its own, so it receives the test.
    std::string (*make)(SampleCreationTest& t);
    bool kept;
};

// The base fixture already is a gtest test, so the parameter comes in through the interface class
// alone. The leading :: is needed because plain testing means kelvane::testing in this namespace.
struct DefaultStoreTest : SampleCreationTest, ::testing::WithParamInterface<DefaultStoreCase> {};

TEST_P(DefaultStoreTest, OnlyTheUntouchedDefaultStoreOfAFreshDatabaseIsDeleted) {
    // With no sample stores to make, the run changes the project list only by deleting the default
    // store.
    library = DemoLibrary{};
    const auto id = GetParam().make(*this);
    // The cases write to the store directly, so the manager is brought up to date before the run.
    manager->refreshNow();
    // Must hold in each case; otherwise a store could be kept merely because the database does not
    // count as fresh, and the case would prove nothing about its own reason.
    ASSERT_TRUE(SampleProjects::storeIsFresh(store));
    run(DemoAudience::business);
    EXPECT_EQ(store.project(id).has_value(), GetParam().kept);
    // The run reports success whether the store went or stayed, even when the documents could not
    // be listed.
    EXPECT_TRUE(logged("Examples created in \u201C" + examples().string() +
                       "\u201D \u2013 the files are visible in the file manager."));
}

// Includes a chat session without messages: that alone does not count as use, and the store is
// still deleted.
std::string plainDefault(SampleCreationTest& t) {
    const auto id = KnowledgeBaseStore::makeUUID();
    t.store.createProject(id, kelvane::testing::storeName("My First Project"));
    t.store.createSession(KnowledgeBaseStore::makeUUID(), id, "Empty", std::nullopt);
    return id;
}

// Begins with the default name, so a comparison of the beginning alone would take it for the
// default store.
std::string otherName(SampleCreationTest& t) {
    const auto id = KnowledgeBaseStore::makeUUID();
    t.store.createProject(id, kelvane::testing::storeName("My First Project 2"));
    return id;
}

// A single message is enough to keep the store, though it has no documents.
std::string withMessage(SampleCreationTest& t) {
    const auto id = KnowledgeBaseStore::makeUUID();
    t.store.createProject(id, kelvane::testing::storeName("My First Project"));
    const auto session = KnowledgeBaseStore::makeUUID();
    t.store.createSession(session, id, "Talk", std::nullopt);
    ChatMessage m;
    m.id = KnowledgeBaseStore::makeUUID();
    m.sessionId = session;
    m.text = "Hello";
    m.createdAt = std::chrono::system_clock::now();
    t.store.addMessage(m, false);
    return id;
}

// Uses the fixture's existing store under the default name. The order matters: the document is
// added while the store is open, then the store is encrypted, and locking comes last.
std::string lockedVault(SampleCreationTest& t) {
    t.store.renameProject(testing::storeA, kelvane::testing::storeName("My First Project"));
    t.document(testing::storeA, "Secret.md");
    t.blocking([&] { return t.manager->encryptProject(testing::storeA, "correct horse", false); });
    t.vault->lock(testing::storeA);
    t.settle();
    return testing::storeA;
}

// Without the table, listing the documents fails. The store can then not be shown to be empty, so
// it must be kept.
std::string failingListing(SampleCreationTest& t) {
    const auto id = KnowledgeBaseStore::makeUUID();
    t.store.createProject(id, kelvane::testing::storeName("My First Project"));
    t.execSQL("DROP TABLE kb_documents");
    return id;
}

// Only the first case expects a deletion; each of the others differs from it by one reason to keep
// the store.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultStoreTest,
                         ::testing::Values(DefaultStoreCase{"plain empty default store", plainDefault, false},
                                           DefaultStoreCase{"another name", otherName, true},
                                           DefaultStoreCase{"holds a chat message", withMessage, true},
                                           DefaultStoreCase{"locked vault with documents", lockedVault, true},
                                           DefaultStoreCase{"listing fails", failingListing, true}),
                         [](const auto& info) {
                             // gtest accepts no spaces in parameter names, so "another name"
                             // becomes "another_name".
                             std::string name = info.param.what;
                             for (auto& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace kelvane
