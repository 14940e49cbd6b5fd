// The admin try-its against a real server over a temporary store: stores listed and created,
// a text file uploaded and found in the document picker, deleted after confirming; a Q&A pair
// added, listed in its picker and deleted.
#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Clipboard.h"
#include "platform/http/HttpClient.h"
#include "Kelvane/ui/FileChooser.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

// Takes whatever is copied and drops it, reporting success, so the tests leave the desktop's
// clipboard alone.
struct NullClipboard final : platform::Clipboard {
    void clear() override {}
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view, const std::string&) override { return true; }
    bool setText(const std::string&) override { return true; }
};

// Wires the view model to the running server of AdminFixture over real HTTP, while its listings
// and its store list read the same store directly. What a run changed through the server can thus
// be seen in the state after the reload, without scripted replies.
class AdminServer : public AdminFixture {
protected:
    Published<std::vector<KBProject>> projects;
    NullClipboard clipboard;
    std::unique_ptr<APIDocumentationViewModel> model;

    void SetUp() override {
        // The base goes first because the services below dereference server and use the store.
        AdminFixture::SetUp();
        registerBuiltInCards();
        // The services are given by position, so their order has to match the struct. The last one
        // republishes the store list, which is how a store created through the API gets into the
        // view model's picker.
        model = std::make_unique<APIDocumentationViewModel>(APIDocumentationViewModel::Services{
            settings, *server, projects,
            [this](const std::string& id, KBSourceType type) { return store.listDocuments(id, type); }, clipboard,
            [](const platform::HttpRequest& request) { return platform::HttpClient::send(request); },
            MainExecutor::shared(), ThreadPool::shared(), [this] { projects.set(store.listProjects()); }});
    }
    void TearDown() override {
        // A run still under way uses the store and server, so it has to end, and the view model be
        // dropped, before the base tears them down.
        EXPECT_TRUE(eventually([&] { return !model->state().isRunning; }));
        model.reset();
        AdminFixture::TearDown();
    }
    bool finished() {
        return eventually([&] { return !model->state().isRunning && !model->state().readingFile; });
    }
    // With no reply yet, the text "null" parses to a JSON null where an empty text would make
    // parse throw.
    nlohmann::json reply() { return nlohmann::json::parse(model->state().responseText.value_or("null")); }
};

// One long round trip in which each step builds on the state the one before left behind, so the
// order cannot be changed freely.
TEST_F(AdminServer, StoresDocumentsAndPairsRoundTrip) {
    const std::string first = makeStore("Household");
    // makeStore writes to the store only; the list is published by hand so that appeared() finds a
    // store to select.
    projects.set(store.listProjects());
    model->appeared();
    ASSERT_EQ(model->state().selectedProjectId, first);

    model->trigger("admin-projects-list");
    ASSERT_TRUE(finished());
    EXPECT_NE(model->state().responseText->find("Household"), std::string::npos) << *model->state().responseText;

    model->setDraft("newProjectName", "Docs Test");
    model->trigger("admin-projects-create");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().newProjectName, "");
    // The refreshed list may arrive after the run has ended, hence the wait for both stores. The
    // new one's id is then looked up by name.
    ASSERT_TRUE(eventually([&] { return model->state().kbManager.size() == 2; })) << *model->state().responseText;
    std::string created;
    for (const auto& entry : model->state().kbManager)
        if (entry.name == "Docs Test") created = entry.id;
    ASSERT_FALSE(created.empty());

    // Uploads go to the selected store, so the new one is chosen before the file is sent.
    model->setSelectedProjectId(created);
    const auto file = home.path() / "notes.txt";
    writeFile(file, "The lease ends in March.");
    FileChooser::Script script;
    script.answer({file});
    model->trigger("admin-documents-add");
    ASSERT_TRUE(finished());
    ASSERT_TRUE(eventually([&] { return model->state().docsInProject.size() == 1; })) << *model->state().responseText;
    EXPECT_EQ(model->state().docsInProject[0].filename, "notes.txt");
    EXPECT_EQ(model->state().deleteDocSelection, model->state().docsInProject[0].id);
    const auto cards = AdminCards::documentsCards(model->state(), model->kontext());
    // The picker on the last documents card offers exactly the one uploaded file.
    EXPECT_EQ(cards.back().controls.front().options.size(), 1u);

    model->trigger("admin-documents-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    model->confirmDeletion();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(eventually([&] { return model->state().docsInProject.empty(); })) << *model->state().responseText;
    EXPECT_EQ(model->state().deleteDocSelection, "");

    model->setDraft("qaQuestionDraft", "When does the lease end?");
    model->setDraft("qaAnswerDraft", "In March.");
    model->trigger("admin-qa-add");
    ASSERT_TRUE(finished());
    ASSERT_TRUE(eventually([&] { return model->state().qaInProject.size() == 1; })) << *model->state().responseText;
    // The new pair is preselected, which is what lets the delete below run without choosing an
    // entry.
    EXPECT_EQ(model->state().deleteQASelection, model->state().qaInProject[0].id);
    model->trigger("admin-qa-delete");
    ASSERT_TRUE(model->state().pendingDeletion);
    model->confirmDeletion();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(eventually([&] { return model->state().qaInProject.empty(); })) << *model->state().responseText;

    // The search card's query names are the ones the route reads: its text comes back.
    std::string search = AdminCards::searchCards(model->state(), model->kontext()).front().fm.displayText;
    // Cuts the path and query out of the card's text, up to the quote, blank or line end that
    // follows, then puts real values in place of the two placeholders. Both values are plain
    // letters and need no encoding.
    search = search.substr(search.find("/admin/search?"));
    search = search.substr(0, search.find_first_of("\" \n"));
    for (const auto& [placeholder, value] :
         std::vector<std::pair<std::string, std::string>>{{"\u2026", "lease"}, {"<name>", "Household"}})
        search.replace(search.find(placeholder), placeholder.size(), value);
    model->runGET(search, adminKey);
    ASSERT_TRUE(finished());
    EXPECT_EQ(reply().value("query", ""), "lease") << search << " " << *model->state().responseText;

    // The settings card's body is one the API lets a script write.
    const std::string curl = AdminCards::settingsCards(model->state(), model->kontext()).back().curl;
    // Takes the text after the last "-d '" (four characters) and then drops the closing quote, so
    // -d '{"a":1}' gives {"a":1}. This needs the body to be the last argument of the command.
    const std::string last = curl.substr(curl.rfind("-d '") + 4);
    const std::string body = last.substr(0, last.size() - 1);
    model->runRequest("PATCH", "/admin/settings", adminKey, "application/json", body);
    ASSERT_TRUE(finished());
    // The fallbacks 0 and "" differ from the expected values, so a reply that lacks either key
    // fails here.
    EXPECT_EQ(reply().value("topK", 0), 8) << *model->state().responseText;
    EXPECT_EQ(reply().value("provider", ""), "localMLX");
}

}  // namespace
