// The admin pages' try-its against a loopback recorder: what the store, document and Q&A runs
// send and reload, the confirmed deletions with their dialog, and every admin card's route
// as the server's own route table knows it.
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"
#include "Kelvane/ui/FileChooser.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/RoutedServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

using K = SettingsKeys;

// Puts the view model between the fixture's real store and a loopback server that replies as
// scripted. Tests trigger a card, wait with finished(), then check the request handed to the HTTP
// layer (sentCount, lastSent), the target the recorder received, and the fixture's counters of
// store refreshes and entry listings. Runs and listings finish in the background, so a test waits
// before it reads their results.
struct AdminRuns : APIDocsFixture {
    RoutedServer recorder;
    std::unique_ptr<APIDocumentationViewModel> model;
    // Built from recorder's port, so recorder has to stay declared above this member: members are
    // initialised in declaration order.
    std::string base = "http://localhost:" + std::to_string(recorder.port());
    const std::string s1 = KnowledgeBaseStore::makeUUID();
    const std::string s2 = KnowledgeBaseStore::makeUUID();
    const std::string d3 = "d3";

    // The two keys differ so that a test can tell which one a request carried. Port and keys are
    // set before the view model is built.
    AdminRuns() {
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        registerBuiltInCards();
        auto wired = services();
        // Listings that ended, so that none still reads the store when the test ends.
        wired.listDocuments = [this, list = wired.listDocuments](const std::string& id, KBSourceType type) {
            // Counts in its destructor, so a listing is counted after list() has returned its
            // result, and also if it throws. The inner list was captured before
            // wired.listDocuments is overwritten, so the wrapper calls the fixture's function and
            // not itself.
            struct Ended {
                std::atomic<int>& count;
                ~Ended() { ++count; }
            } ended{listingsEnded};
            return list(id, type);
        };
        model = std::make_unique<APIDocumentationViewModel>(std::move(wired));
    }
    // Waits until as many listings have ended as the fixture counted started, then drops the view
    // model. The order matters: the base class, which holds the store, is destroyed only after
    // this body, so a listing still under way would otherwise outlive what it reads.
    ~AdminRuns() override {
        release();
        settle();
        // The fixture's counter is read under gateMutex, as sent is; listingsEnded is atomic
        // because listings end on other threads.
        until([&] {
            std::lock_guard lock(gateMutex);
            return listingsEnded == listings;
        });
        model.reset();
    }
    std::atomic<int> listingsEnded{0};
    // An upload first reads its file and then sends, so both flags must be down before the run
    // counts as over.
    bool finished() {
        return until([&] { return !model->state().isRunning && !model->state().readingFile; });
    }
    std::size_t sentCount() {
        std::lock_guard lock(gateMutex);
        return sent.size();
    }
    // Returns a copy made under the lock, so a later request cannot change it while a test looks
    // at it. At least one request must have been sent, since back() on an empty vector is
    // undefined.
    platform::HttpRequest lastSent() {
        std::lock_guard lock(gateMutex);
        return sent.back();
    }
    static std::string header(const platform::HttpRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers)
            if (key == name) return value;
        return "<none>";
    }
    //! A store only in the published list: ids the database would refuse, as a server may hold.
    void listStore(const std::string& id, const std::string& name) {
        // Works on a copy and publishes it whole through set(), so observers see the finished
        // list. Ids are not checked for duplicates.
        auto list = projects.get();
        KBProject project;
        project.id = id;
        project.name = name;
        list.push_back(project);
        projects.set(list);
    }
    // Selecting a store starts a listing of its entries; the wait proves that at least one began,
    // and settle() lets the rest finish before the test takes its counts. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void choose(const std::string& id) {
        model->setSelectedProjectId(id);
        ASSERT_TRUE(until([&] { return listings > 0; }));
        settle();
    }
};

// An id must stay one path segment whatever it contains. Left bare, "a/b" would become two
// segments, and in "a?b#c" the "?" would start a query and the "#" a fragment. The last two cases
// are refusals, which must show their reply and reload just like a success.
TEST_F(AdminRuns, ConfirmedDeletionsSendOneEncodedSegmentAndReload) {
    struct Case {
        std::string id;
        std::string target;
        int status;
        std::string reply;
    };
    const std::vector<Case> cases{
        {"a b", "/admin/projects/a%20b", 200, "{\"deleted\":true}"},
        {"a/b", "/admin/projects/a%2Fb", 200, "{\"deleted\":true}"},
        {"a?b#c", "/admin/projects/a%3Fb%23c", 200, "{\"deleted\":true}"},
        {"s401", "/admin/projects/s401", 401, "{\"error\":\"Admin API key invalid or missing.\"}"},
        {"s404", "/admin/projects/s404", 404, "{\"error\":\"Not found.\"}"},
    };
    // Deletion is offered only while another store exists, so this one stays in the list
    // throughout. The recorder deletes nothing, and the stores of earlier cases stay listed too.
    listStore("keep", "Keep");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        listStore(c.id, "Store " + c.id);
        recorder.route(c.target, RoutedServer::reply(c.status, c.reply));
        choose(c.id);
        model->trigger("admin-projects-delete");
        ASSERT_TRUE(model->state().pendingDeletion);
        EXPECT_TRUE(model->state().pendingDeletion->isProject);
        EXPECT_EQ(model->state().pendingDeletion->label,
                  "\"Store " + c.id +
                      "\" will be deleted along with all of its documents and chats. Original files are not affected.");
        // The three counts are taken after choose() has settled and before confirming, so that the
        // differences below belong to this run alone.
        const auto before = sentCount();
        const int refreshed = refreshes;
        const int listed = listings;
        model->confirmDeletion();
        EXPECT_FALSE(model->state().pendingDeletion) << "cleared before the request runs";
        ASSERT_TRUE(finished());
        // Stops the test if nothing was sent, since lastSent() would then show the request of the
        // case before or none at all.
        ASSERT_EQ(sentCount(), before + 1);
        const auto request = lastSent();
        EXPECT_EQ(request.method, "DELETE");
        EXPECT_EQ(request.url, base + c.target);
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.timeout, std::chrono::seconds(300));
        // Compares the whole list, so order counts and an extra header fails. The admin key goes
        // out in both forms, and the ordinary key "key-1" in neither.
        EXPECT_EQ(
            request.headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Authorization", "Bearer admin-1"}, {"X-API-Key", "admin-1"}, {"Content-Type", "application/json"}}));
        // The URL above is what the view model asked for; this is what arrived. Together they show
        // that the escapes survive the HTTP client, with "%2F" not turned back into "/".
        EXPECT_EQ(recorder.targets().back(), c.target);
        // The reply is shown reformatted with an indent of two: {"deleted":true} becomes three
        // lines, with the member indented on the middle one.
        EXPECT_EQ(model->state().responseText, nlohmann::json::parse(c.reply).dump(2));
        EXPECT_EQ(refreshes, refreshed + 1);
        EXPECT_TRUE(until([&] { return listings > listed; })) << "the entries are reloaded whatever the reply";
    }
}

// Walks through the ways a deletion does not happen: a single store, a selected id that is not in
// the list, and a cancelled dialog.
TEST_F(AdminRuns, CancelSendsNothingAndAStoreNeedsAnotherToBeDeleted) {
    listStore("only", "Only");
    choose("only");
    model->trigger("admin-projects-delete");
    EXPECT_FALSE(model->state().pendingDeletion) << "the last store is not offered";
    listStore("other", "Other");
    model->setSelectedProjectId("gone");
    model->trigger("admin-projects-delete");
    EXPECT_FALSE(model->state().pendingDeletion) << "a stale id names no store";
    choose("other");
    model->trigger("admin-projects-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    model->cancelDeletion();
    EXPECT_FALSE(model->state().pendingDeletion);
    // With nothing pending, confirming must do nothing. settle() gives a wrongly started request
    // time to show up before the count is compared with zero.
    model->confirmDeletion();
    settle();
    EXPECT_EQ(sentCount(), 0u);
    EXPECT_FALSE(model->state().isRunning);
}

// The last argument of addDocument ranks the entries: d3, with 3, is preselected, and once it is
// gone d2, with 2, takes its place.
TEST_F(AdminRuns, DeletingTheChosenDocumentFallsBackToTheNewestLeft) {
    addStore(s1, "Office");
    addDocument("d1", s1, KBSourceType::document, 1);
    addDocument("d2", s1, KBSourceType::document, 2);
    addDocument("d3", s1, KBSourceType::document, 3);
    choose(s1);
    ASSERT_EQ(model->state().deleteDocSelection, "d3");
    recorder.route("/admin/documents/" + d3, RoutedServer::reply(200, "{\"deleted\":true}"));
    // The recorder stands in for the server; the store loses the document as the server would.
    onRefresh = [&] { store.deleteDocument("d3"); };
    // Uses the preselected d3 without choosing it, so the assertion above on the selection is a
    // precondition for the routed URL.
    model->trigger("admin-documents-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    EXPECT_FALSE(model->state().pendingDeletion->isProject);
    EXPECT_EQ(model->state().pendingDeletion->label,
              "\"d3.pdf\" and its index entries will be removed. The original file is not affected.");
    model->confirmDeletion();
    ASSERT_TRUE(finished());
    EXPECT_EQ(lastSent().url, base + "/admin/documents/" + d3);
    // The reloaded entries may arrive after the run has ended, so the test waits for two documents
    // before it reads the selection.
    EXPECT_TRUE(until([&] { return model->state().docsInProject.size() == 2; }));
    EXPECT_EQ(model->state().deleteDocSelection, "d2");
}

// The server moves a document's file in its store's folder to the Trash with it: the
// confirmation says so, as the store window's does, instead of "not affected".
TEST_F(AdminRuns, DeletingADocumentWithItsFileInTheStoreFolderIsConfirmedAsAMoveToTheTrash) {
    // Only f1 gets a source path; d2 has none and is ranked lower, so f1 is preselected. The two
    // documents take the two branches of the confirmation in one test.
    addStore(s1, "Office");
    addDocument("f1", s1, KBSourceType::document, 1);
    store.setDocumentSource("f1", "/tmp/office/f1.pdf", 7);
    addDocument("d2", s1, KBSourceType::document, 0);
    choose(s1);
    ASSERT_EQ(model->state().deleteDocSelection, "f1");
    model->trigger("admin-documents-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    EXPECT_TRUE(model->state().pendingDeletion->toTrash);
    EXPECT_EQ(AdminCards::deletionTitle(*model->state().pendingDeletion), "Move to Trash?");
    EXPECT_EQ(model->state().pendingDeletion->label,
              "The file \u201Cf1.pdf\u201D is moved to the Trash, together with its index entries, tags and notes. "
              "You can get it back from the Trash.");
    // The first confirmation is cleared so that the next one can only come from the second
    // trigger, which must decide on the Trash anew for d2.
    model->cancelDeletion();
    model->setDraft("deleteDocSelection", "d2");
    model->trigger("admin-documents-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    EXPECT_FALSE(model->state().pendingDeletion->toTrash);
    EXPECT_EQ(AdminCards::deletionTitle(*model->state().pendingDeletion), "Remove from document store?");
}

// An id that is not among the listed entries has no name to show, so the label begins with empty
// quotes, but the path still carries the id, with "q 9" encoded as "q%209".
TEST_F(AdminRuns, QADeletionKeepsTheIdOfAnEntryNoLongerListed) {
    addStore(s1, "Office");
    addDocument("q1", s1, KBSourceType::qa, 1);
    choose(s1);
    ASSERT_EQ(model->state().deleteQASelection, "q1");
    model->setDraft("deleteQASelection", "q 9");
    model->trigger("admin-qa-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    EXPECT_EQ(model->state().pendingDeletion->path, "/admin/qa/q%209");
    EXPECT_TRUE(model->state().pendingDeletion->label.starts_with("\"\" and its index entries"));
    EXPECT_EQ(sentCount(), 0u) << "the delete button sends nothing itself";
}

// The name is sent with its surrounding blanks, untrimmed. Each pass types it again, because the
// 201 of the first pass empties the field and the 400 of the second must find it filled.
TEST_F(AdminRuns, StoreRunsSendAsTypedAndReload) {
    addStore(s1, "Office");
    choose(s1);
    recorder.route("/admin/projects", RoutedServer::reply(201, "{\"id\":\"new\"}"));
    for (const int status : {201, 400}) {
        SCOPED_TRACE(status);
        recorder.route("/admin/projects", RoutedServer::reply(status, "{\"r\":" + std::to_string(status) + "}"));
        model->setDraft("newProjectName", " A ");
        const int refreshed = refreshes;
        const int listed = listings;
        model->trigger("admin-projects-create");
        ASSERT_TRUE(finished());
        const auto request = lastSent();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, base + "/admin/projects");
        EXPECT_EQ(header(request, "X-API-Key"), "admin-1");
        // Compared as parsed JSON, so spacing in the body does not matter; the patch further down
        // is compared as raw text.
        EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json({{"name", " A "}}));
        // What was typed goes only once the server took it; a refusal leaves it to correct.
        EXPECT_EQ(model->state().newProjectName, status == 201 ? "" : " A ");
        // The store list is refreshed once for the 400 as well, so a refusal does not skip the
        // reload.
        EXPECT_EQ(refreshes, refreshed + 1);
        EXPECT_TRUE(until([&] { return listings > listed; }));
    }

    recorder.route("/admin/projects/" + s1, RoutedServer::reply(200, "{}"));
    // An empty prompt is a value of its own: the body must carry "customPrompt" as an empty string
    // and not leave it out.
    model->setDraft("patchPromptDraft", "");
    const int refreshed = refreshes;
    // Lets reloads left over from the loop finish before the baseline is taken; a late one would
    // look as if the patch had caused it.
    settle();
    const int listed = listings;
    model->trigger("admin-projects-patch");
    ASSERT_TRUE(finished());
    auto request = lastSent();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.url, base + "/admin/projects/" + s1);
    EXPECT_EQ(request.body, "{\"customPrompt\":\"\"}");
    EXPECT_EQ(header(request, "Content-Type"), "application/json");
    EXPECT_EQ(refreshes, refreshed + 1);
    // Waits before checking that nothing happened, since a listing started by the patch could
    // otherwise be counted too late to be noticed.
    settle();
    EXPECT_EQ(listings, listed) << "a store change reloads only the store list";

    model->trigger("admin-projects-list");
    ASSERT_TRUE(finished());
    EXPECT_EQ(lastSent().url, base + "/admin/projects");
    EXPECT_EQ(lastSent().method, "GET");
}

// The id holds an "&", which unescaped would end the query value and ask for project "s". In the
// query it is sent as "s%261", while the JSON body further down carries "s&1" as it is.
TEST_F(AdminRuns, ListsSendTheStoreIdAndQAAddClearsBothDraftsOnceTaken) {
    listStore("s&1", "Office");
    choose("s&1");
    model->trigger("admin-documents-list");
    ASSERT_TRUE(finished());
    EXPECT_EQ(lastSent().url, base + "/admin/documents?project=s%261");
    model->trigger("admin-qa-list");
    ASSERT_TRUE(finished());
    EXPECT_EQ(lastSent().url, base + "/admin/qa?project=s%261");
    settle();
    const int listed = listings;
    model->trigger("admin-qa-list");
    ASSERT_TRUE(finished());
    settle();
    EXPECT_EQ(listings, listed) << "the list run does not reload the entries";

    // A refused pair keeps both fields as typed; a pair the server took clears them.
    for (const int status : {401, 500, 201}) {
        SCOPED_TRACE(status);
        recorder.route("/admin/qa", RoutedServer::reply(status, "{\"r\":" + std::to_string(status) + "}"));
        model->setDraft("qaQuestionDraft", " q ");
        model->setDraft("qaAnswerDraft", "a");
        const int before = listings;
        model->trigger("admin-qa-add");
        ASSERT_TRUE(finished());
        EXPECT_EQ(nlohmann::json::parse(lastSent().body),
                  nlohmann::json({{"project", "s&1"}, {"question", " q "}, {"answer", "a"}}));
        const bool taken = status == 201;
        EXPECT_EQ(model->state().qaQuestionDraft, taken ? "" : " q ");
        EXPECT_EQ(model->state().qaAnswerDraft, taken ? "" : "a");
        // Holds for all three statuses: the entries are listed again after a refused pair as well
        // as after one that was taken.
        EXPECT_TRUE(until([&] { return listings > before; }));
    }
}

// The store is fixed when the upload is triggered: s2 is selected straight afterwards, yet the
// body must name s1. The upper-case name "X.PDF" shows that the type is found whatever the case of
// the extension, while the file name is sent unchanged.
TEST_F(AdminRuns, UploadSendsTheChosenFileToTheStoreChosenThen) {
    addStore(s1, "Office");
    addStore(s2, "Home");
    choose(s1);
    const auto folder = home.path() / "files";
    std::filesystem::create_directories(folder);
    struct Case {
        std::string name;
        std::string mime;
    };
    for (const auto& c : std::vector<Case>{{"X.PDF", "application/pdf"}, {"notes.txt", "text/plain"}}) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        writeFile(path, "ABC");
        FileChooser::Script script;
        script.answer({path});
        const int listed = listings;
        model->trigger("admin-documents-add");
        // A store chosen while the file is read does not move the upload.
        model->setSelectedProjectId(s2);
        ASSERT_TRUE(finished());
        const auto request = lastSent();
        EXPECT_EQ(request.url, base + "/admin/documents");
        EXPECT_EQ(header(request, "X-API-Key"), "admin-1");
        // "QUJD" is the Base64 of the three bytes "ABC": three bytes make exactly four characters,
        // so there is no padding.
        EXPECT_EQ(nlohmann::json::parse(request.body),
                  nlohmann::json({{"project", s1}, {"filename", c.name}, {"mimeType", c.mime}, {"data", "QUJD"}}));
        EXPECT_TRUE(until([&] { return listings > listed; }));
        ASSERT_EQ(script.requests().size(), 1u);
        // Goes back to s1 for the next pass and lets the listing that follows finish before that
        // pass takes its own baseline.
        model->setSelectedProjectId(s1);
        settle();
    }
    FileChooser::Script cancelled;
    cancelled.cancel();
    const auto before = sentCount();
    // Keeps the reply of the last upload, so the check below shows that a cancelled choice neither
    // clears nor replaces it.
    const auto shown = model->state().responseText;
    model->trigger("admin-documents-add");
    settle();
    EXPECT_EQ(sentCount(), before);
    EXPECT_EQ(model->state().responseText, shown) << "a cancelled choice ends silently";
}

TEST_F(AdminRuns, TheConfirmationAsksAndEscapeSendsNothing) {
    addStore(s1, "Office");
    addStore(s2, "Home");
    choose(s2);
    // Declared inside the test, so the frame is destroyed before the fixture drops the view model
    // it refers to.
    APIDocumentationFrame frame(*model);
    frame.show();
    model->setSelection(Endpoint::adminProjects);
    model->trigger("admin-projects-delete");
    // The dialog appears in response to the state change, so pending events are processed before
    // it is looked up; the same goes after each click or key below.
    QApplication::processEvents();
    QMessageBox* box = frame.deletionBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Delete knowledge store?");
    EXPECT_EQ(box->informativeText().toStdString(), model->state().pendingDeletion->label);
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Found by object name, so the lookup does not depend on the wording, which is checked
    // separately.
    QAbstractButton* remove = box->findChild<QAbstractButton*>("apidoc-delete-confirm");
    QAbstractButton* cancel = box->findChild<QAbstractButton*>("apidoc-delete-cancel");
    ASSERT_TRUE(remove && cancel);
    EXPECT_EQ(remove->text(), "Delete");
    EXPECT_EQ(box->buttonRole(remove), QMessageBox::DestructiveRole);
    EXPECT_EQ(cancel->text(), "Cancel");
    // The reject role also makes this the button Qt presses for Escape, which the key press below
    // relies on.
    EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model->state().pendingDeletion);
    // The dialog is gone along with the pending deletion, so the old pointer is not used again;
    // later steps ask the frame for a new one.
    EXPECT_EQ(frame.deletionBox(), nullptr);
    settle();
    EXPECT_EQ(sentCount(), 0u);

    // A document's removal asks under the other title; "Cancel" clears as well.
    addDocument("d1", s2, KBSourceType::document, 1);
    // The document was added straight to the store, of which the view model knows nothing until it
    // reloads. The wait for the preselection makes sure the trigger has a document to ask about.
    model->loadProjectEntries();
    ASSERT_TRUE(until([&] { return model->state().deleteDocSelection == "d1"; }));
    model->trigger("admin-documents-delete");
    QApplication::processEvents();
    ASSERT_NE(frame.deletionBox(), nullptr);
    EXPECT_EQ(frame.deletionBox()->windowTitle(), "Remove from document store?");
    frame.deletionBox()->findChild<QAbstractButton*>("apidoc-delete-cancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->state().pendingDeletion);
    settle();
    EXPECT_EQ(sentCount(), 0u);

    // "Delete" sends.
    recorder.route("/admin/documents/d1", RoutedServer::reply(200, "{}"));
    // Cancelling left d1 in the store and selected, so the same trigger opens the question again.
    model->trigger("admin-documents-delete");
    QApplication::processEvents();
    ASSERT_NE(frame.deletionBox(), nullptr);
    frame.deletionBox()->findChild<QAbstractButton*>("apidoc-delete-confirm")->click();
    QApplication::processEvents();
    ASSERT_TRUE(finished());
    EXPECT_EQ(lastSent().url, base + "/admin/documents/d1");
    EXPECT_EQ(lastSent().method, "DELETE");
}

// Qt takes a single "&" in a button's text as the mark of a shortcut key and hides it; a doubled
// one is drawn as a plain "&". text() returns the doubled form, and an empty shortcut shows that
// no mnemonic was made.
TEST_F(AdminRuns, TheUploadButtonShowsItsAmpersand) {
    APIDocumentationFrame frame(*model);
    model->setSelection(Endpoint::adminDocuments);
    QApplication::processEvents();
    auto* button = frame.findChild<QAbstractButton*>("apidoc-admin-documents-add");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->shortcut().isEmpty()) << "\"&\" taken as a mnemonic";
    EXPECT_EQ(button->text(), QString::fromUtf8("Choose File && Run\u2026"));
}

// Every admin card names a route the server serves: placeholders filled, the query cut off.
TEST(AdminRoutes, EveryAdminCardNamesAServerRoute) {
    // This test runs without the fixture, so it has to register the cards itself before any can be
    // built.
    registerBuiltInCards();
    APIDocumentationState state;
    state.kbManager = {{"s1", "Office"}};
    state.selectedProjectId = "s1";
    const ExampleContext kontext{"http://localhost:8787", "key", "admin", "Office", "curl"};
    // Counts the cards that reached the route check. Without it, a filter that matched no page
    // would let the test pass having checked nothing.
    int checked = 0;
    for (auto page : Pages::allEndpoints()) {
        // Keeps only the pages in the same section as the projects page, so a new admin page there
        // is covered without a change here.
        if (Pages::bereich(page) != Pages::bereich(Endpoint::adminProjects)) continue;
        for (const auto& card : DocCards::build(page, state, kontext)) {
            SCOPED_TRACE(card.id);
            // The URL as FileMaker is given it: the path with its placeholders.
            const std::string& fm = card.fm.displayText;
            const auto start = fm.find(kontext.base);
            ASSERT_NE(start, std::string::npos);
            std::string path = fm.substr(start + kontext.base.size());
            // Cuts at the closing quote, line end or blank, and the next line at the query. For
            // example, /admin/qa?project=s1" becomes /admin/qa. Where no such character follows,
            // find_first_of gives npos and the rest is kept whole.
            path = path.substr(0, path.find_first_of("\"\n "));
            path = path.substr(0, path.find('?'));
            std::string filled;
            for (std::size_t i = 0; i < path.size(); ++i) {
                if (path[i] == '<') {
                    // Jumps to the closing ">" and puts one "x" for the whole placeholder; the
                    // loop's own step then passes the ">". A path /admin/documents/<id> would
                    // become /admin/documents/x, a segment any id could fill.
                    i = path.find('>', i);
                    filled += 'x';
                } else {
                    filled += path[i];
                }
            }
            ASSERT_TRUE(filled.starts_with("/admin/"));
            const auto method = std::string(Pages::wireName(card.method));
            // Method and path are matched together, so a card with the right path but the wrong
            // method fails too.
            EXPECT_TRUE(APIServer::matchAdminRoute(method, filled)) << method << " " << filled;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
