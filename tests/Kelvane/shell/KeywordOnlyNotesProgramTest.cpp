// `kelvane serve` without an embedding model on disk: a note and a question-answer pair sent
// to the admin routes are stored and found by keyword at once; started again with an encoder
// on disk, the program gives them their vectors.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;

// Three phases share one data folder: a store filled directly, a first program run with no
// embedding model set, and a second run with one. Between the runs the test opens the store itself
// to check the rows, so each phase depends on what the one before left on disk.
TEST(KeywordOnlyNotesProgram, NotesAndPairsAreKeptOfflineAndEmbeddedOnceAModelIsThere) {
    TempHome home;
    // The test opens this folder itself while the program gets its home through KELVANE_HOME; both
    // must lead to the same files, or the seeded document is unknown to the routes below.
    const fs::path data = KnowledgeBaseStore::resolvedDataDirectory();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    const std::string docId = KnowledgeBaseStore::makeUUID();
    {
        KnowledgeBaseStore store(data);
        store.openIfNeeded();
        store.createProject(projectId, kelvane::testing::storeName("Household"));
        store.addDocument(docId, projectId, kelvane::testing::storedName("lease.txt"), KBSourceType::document, 20, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        // The empty braces after the text leave the section without a vector, so it too counts as
        // work for the second run.
        store.insertChunks(docId, projectId, {{0, std::nullopt, "The lease runs until May.", {}}}, {});
        store.beimBeenden();
    }
    {
        ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
        ASSERT_TRUE(program.serve());
        auto answer = program.request("POST", "/admin/documents/" + docId + "/note",
                                      R"({"text":"  zanzibarnote remember this  "})", program.adminKey());
        ASSERT_EQ(answer.status, 200) << answer.body;
        // The text was sent with two spaces at each end; the answer, and the later read, must hold
        // it trimmed.
        EXPECT_EQ(J::parse(answer.body).value("note", ""), "zanzibarnote remember this");
        answer = program.request("GET", "/admin/documents/" + docId + "/note", {}, program.adminKey());
        EXPECT_EQ(J::parse(answer.body).value("note", ""), "zanzibarnote remember this");
        answer = program.request("POST", "/admin/qa",
                                 R"({"question":"zanzibarqa when is rent due?","answer":"On the first."})",
                                 program.adminKey());
        ASSERT_EQ(answer.status, 200) << answer.body;
        // Each word occurs in just one section, so exactly one hit shows that this section was
        // indexed, with no restart in between.
        for (const std::string word : {"zanzibarnote", "zanzibarqa"}) {
            answer = program.request("GET", "/admin/search?q=" + word, {}, program.adminKey());
            ASSERT_EQ(answer.status, 200) << answer.body;
            const J body = J::parse(answer.body, nullptr, false);
            EXPECT_EQ(body.value("keywordOnly", false), true) << answer.body;
            EXPECT_EQ(body["hits"].size(), 1u) << word << ": " << answer.body;
        }
        program.stop();
    }
    {
        KnowledgeBaseStore store(data);
        EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt) << "no model named for rows without vectors";
        // One lease section, one for the note and one for the question-answer pair: 1 + 1 + 1 = 3.
        EXPECT_EQ(store.allChunksForReindex().size(), 3u);
    }

    // Written while no program runs, so the next start finds the encoder in its settings.
    writeFile(
        home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
        J{{"kbEmbeddingModel", "custom"}, {"kbEmbeddingCustomRepo", tinyModelFolder(tinyEncoder()).string()}}.dump());
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve());
    // Opens the store anew on each call, so a poll sees what the running program has written by
    // then. A dimension of 0 marks a section still without a vector.
    auto withoutVector = [&] {
        KnowledgeBaseStore store(data);
        std::size_t count = 0;
        for (const auto& section : store.allChunksForReindex()) count += section.embeddingDim == 0 ? 1 : 0;
        return count;
    };
    std::size_t left = withoutVector();
    // A quiet machine is done within a second; a full parallel run makes the encoder wait.
    for (int i = 0; i < 2400 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = withoutVector();
    }
    EXPECT_EQ(left, 0u);
    const auto answer = program.request("GET", "/admin/search?q=zanzibarnote", {}, program.adminKey());
    ASSERT_EQ(answer.status, 200) << answer.body;
    const J body = J::parse(answer.body, nullptr, false);
    EXPECT_FALSE(body.value("keywordOnly", false)) << answer.body;
    ASSERT_FALSE(body["hits"].empty()) << answer.body;
    bool found = false;
    // The note shares its document id with the lease section, which has seq 0; only seq -1 tells
    // them apart. Other hits are allowed here.
    for (const auto& hit : body["hits"])
        found = found || (hit.value("docId", "") == docId && hit.value("seq", 0) == -1);
    EXPECT_TRUE(found) << "the note section is among the hits: " << answer.body;
}

}  // namespace
}  // namespace kelvane::testing
