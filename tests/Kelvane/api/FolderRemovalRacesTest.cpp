// Clients moving documents into a folder and making subfolders in it while another client
// deletes it, on a running `kelvane serve`: afterwards no document and no folder names a
// folder that is not there, a move or subfolder answered 200 was made before the deletion
// (and went with it, or moved up with it), one refused was not made and says why; also after
// the server is killed with SIGKILL and started again.
#include "tests/Kelvane/api/ServeStores.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// The encoder takes unsigned bytes, so the string is viewed as such without a copy; the span is
// used only within this call.
std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The counts say how many clients of each kind run against the one that deletes. The third row,
// with 2 movers and 4 subfolders, starts 2 + 4 + 1 = 7 threads.
struct Row {
    const char* name;
    bool recursive;
    int movers;
    int subfolders;
    //! In a store bound to a folder, whose passes run meanwhile.
    bool bound = false;
};

TEST(FolderRemovalRaces, WritesIntoAFolderBeingDeletedAreMadeBeforeItOrRefused) {
    const std::vector<Row> rows = {
        {"moves racing a folder delete", false, 6, 0},
        {"moves racing a delete of the folder and its contents", true, 6, 0},
        {"subfolders and moves racing a delete of the folder and its contents", true, 2, 4},
        {"moves racing a delete of a bound folder", false, 6, 0, true},
        {"subfolders and moves racing a delete of a bound folder and its contents", true, 3, 3, true},
    };
    TempHome home;
    // One server runs through all rows, each with a store of its own. It is killed and started
    // again at the end of each row, so the next row works on a restarted one.
    Server server(home);
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto created = parsed(server.call("POST", "/admin/projects", json{{"name", row.name}}.dump()));
        const std::string project = created.value("id", "");
        ASSERT_FALSE(project.empty()) << created.dump();
        if (row.bound) {
            // Each row uploads at least as many notes as it has movers, so the counter has grown
            // by the next bound row and the two get different directories.
            const fs::path folder = home.path() / ("bound " + std::to_string(sent));
            fs::create_directories(folder);
            bindBetweenRuns(server, home, project, folder);
        }
        // The running number goes into both name and text, so no two notes are alike. A refused
        // upload yields an empty id, which the caller asserts against.
        const auto upload = [&] {
            const std::string text = "Note " + std::to_string(++sent) + " of the folder races.\n";
            const json body = {{"filename", "note-" + std::to_string(sent) + ".txt"},
                               {"mimeType", "text/plain"},
                               {"data", base64(text)},
                               {"project", project}};
            const auto answer = parsed(server.call("POST", "/admin/documents", body.dump()));
            return answer.value("id", "");
        };
        // Kept from round to round. After a delete of the folder alone the same notes can be moved
        // again; after one with its contents, only those whose move was refused are left and the
        // loop below fills up the rest.
        std::vector<std::string> documents;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A delete of the folder and its contents takes the documents that went in.
            while (static_cast<int>(documents.size()) < row.movers) {
                documents.push_back(upload());
                ASSERT_FALSE(documents.back().empty());
            }
            const auto box = parsed(server.call(
                "POST", "/admin/folders", json{{"name", "Box " + std::to_string(round)}, {"project", project}}.dump()));
            const std::string boxId = box.value("id", "");
            ASSERT_FALSE(boxId.empty()) << box.dump();
            std::mt19937 random(static_cast<unsigned>(round));
            std::vector<int> pauses;
            // The pauses, 0 to 11 ms, lie in one row: movers first, then subfolders, the deletion
            // last. With 2 movers and 4 subfolders these are the indexes 0 to 1, 2 to 5, and 6.
            for (int i = 0; i < row.movers + row.subfolders + 1; ++i) pauses.push_back(static_cast<int>(random() % 12));
            // Given their full size before any thread starts, so that each client fills its own
            // slot and nothing is moved in memory meanwhile.
            std::vector<Response> moves(row.movers), subfolders(row.subfolders);
            Response deletion;
            std::vector<std::thread> clients;
            for (int i = 0; i < row.movers; ++i)
                clients.emplace_back([&, i] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[i]));
                    moves[i] =
                        server.call("PATCH", "/admin/documents/" + documents[i], json{{"folderId", boxId}}.dump());
                });
            for (int i = 0; i < row.subfolders; ++i)
                clients.emplace_back([&, i] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[row.movers + i]));
                    subfolders[i] = server.call(
                        "POST", "/admin/folders",
                        json{{"name", "Sub " + std::to_string(i)}, {"parentId", boxId}, {"project", project}}.dump());
                });
            clients.emplace_back([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauses.back()));
                // Without the parameter only the folder goes and what it holds moves up; with it
                // the contents are deleted too.
                deletion = server.call("DELETE", "/admin/folders/" + boxId + (row.recursive ? "?recursive=true" : ""));
            });
            // The server is a process of its own and needs nothing from this thread, so a plain
            // join will do.
            for (auto& client : clients) client.join();
            // The deletion has to succeed whatever arrives beside it; only the moves and the new
            // subfolders may be refused.
            ASSERT_EQ(deletion.status, 200) << deletion.body;
            // Read once all clients have their answers, so whatever is listed from here on is the
            // outcome of the race and not a state in between.
            const auto left = folderIds(server, project);
            EXPECT_FALSE(left.count(boxId)) << "the deleted folder is still there";
            const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
            std::set<std::string> present;
            for (const auto& entry : listed.value("documents", json::array())) present.insert(entry.value("id", ""));
            std::vector<std::string> kept;
            for (int i = 0; i < row.movers; ++i) {
                const auto& answer = moves[i];
                // 422 is the answer to a client that came after the folder had gone; any other
                // status would mean that the race reached the client as an error of another kind.
                ASSERT_TRUE(answer.status == 200 || answer.status == 422) << answer.status << " " << answer.body;
                if (answer.status == 422) {
                    EXPECT_NE(parsed(answer).value("error", ""), "") << "a refusal without a sentence";
                    EXPECT_TRUE(present.count(documents[i])) << "a refused move lost its document";
                }
                // Moved in before the deletion: gone with the folder's contents, or moved up with it.
                if (answer.status == 200 && row.recursive) {
                    // The move was answered 200 and the folder is gone, so the deletion came after
                    // it and must have taken the document along.
                    EXPECT_FALSE(present.count(documents[i])) << "a document moved in outlived its folder's deletion";
                }
                // Only what is still listed goes into the next round, as a move of a deleted
                // document would fail for a reason that has nothing to do with the race.
                if (present.count(documents[i])) kept.push_back(documents[i]);
            }
            documents = kept;
            for (const auto& answer : subfolders) {
                ASSERT_TRUE(answer.status == 200 || answer.status == 422) << answer.status << " " << answer.body;
                // The rows that make subfolders all delete the contents too, so a subfolder that
                // was made must be gone and cannot have moved up.
                if (answer.status == 200) {
                    EXPECT_FALSE(left.count(parsed(answer).value("id", "")))
                        << "a subfolder made in the folder outlived its deletion";
                }
            }
            if (row.recursive) {
                // The store holds no folders but this round's box and its subfolders, so after a
                // delete with contents none may be left, whatever its name.
                EXPECT_TRUE(left.empty()) << left.size() << " folders came back";
            }
            expectNothingInAFolderThatIsGone(server, project, "after the round");
            // Leaves only the rounds, so the check after the kill still runs for this row. The
            // failure stays set, so each later row also stops after its first round.
            if (::testing::Test::HasFailure()) break;
        }
        // Every answer has been received by now: what is checked after the start is whether the
        // outcome clients were told of is also what the disk holds.
        server.stop(SIGKILL);
        server.start();
        expectNothingInAFolderThatIsGone(server, project, "after SIGKILL and a new start");
    }
}

// The letters' files anywhere below the home, for a failure's message.
std::string lettersBelow(const TempHome& home) {
    std::string out;
    // The whole path is searched, so a file also counts when only a directory above it has the
    // word in its name.
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file() && entry.path().string().find("letter") != std::string::npos)
            out += "\n  " + entry.path().string();
    return out;
}

// What the server holds of a store after a start: every document told 200 that no deletion
// may have taken is there with its content and found by its word; one that went left no
// stored file and no hit.
void expectWhole(const Server& server, const TempHome& home, const std::string& project,
                 const std::map<std::string, std::string>& wordOf, const std::set<std::string>& mayHaveGone,
                 const std::string& when) {
    SCOPED_TRACE(when);
    expectNothingInAFolderThatIsGone(server, project, when);
    std::set<std::string> present;
    const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
    for (const auto& entry : listed.value("documents", json::array())) present.insert(entry.value("id", ""));
    std::vector<std::string> storedNames;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty walk instead of an
    // exception, and a failing step ends the loop. No names are then collected and the check for
    // stayed files finds nothing.
    for (auto it = fs::recursive_directory_iterator(dataFolderOf(home) / "KnowledgeBaseFiles", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) storedNames.push_back(it->path().filename().string());
    for (const auto& [id, word] : wordOf) {
        // Each word stands in one document only, so a hit with another id means that text was
        // filed under the wrong document. Asking for 20 hits leaves room for such a stray to show
        // up beside the right one.
        const auto hits = parsed(server.call("GET", "/admin/search?q=" + word + "&project=" + project + "&k=20"));
        bool found = false, another = false;
        for (const auto& hit : hits.value("hits", json::array())) {
            found = found || hit.value("docId", "") == id;
            another = another || hit.value("docId", "") != id;
        }
        EXPECT_FALSE(another) << "the words of " << id << " came back in another document";
        if (present.count(id)) {
            const auto content = server.call("GET", "/admin/documents/" + id + "/content");
            // The message is put together only when the check fails, so the second request and the
            // walk over the disk cost nothing otherwise.
            EXPECT_EQ(content.status, 200)
                << "document " << id << " is listed without its file: " << content.body << " "
                << server.call("GET", "/admin/documents/" + id).body << lettersBelow(home);
            EXPECT_NE(content.body.find(word), std::string::npos) << "document " << id << " serves another content";
            EXPECT_TRUE(found) << "document " << id << " is not found by its word " << word;
            continue;
        }
        // A document missing from the list is accepted only if a deletion could have reached it;
        // then neither the search nor the stored files may still know it.
        EXPECT_TRUE(mayHaveGone.count(id))
            << "document " << id << ", told 200 and never in the deleted folder, is gone";
        EXPECT_FALSE(found) << "the search finds " << id << ", which is gone";
        for (const auto& name : storedNames)
            EXPECT_FALSE(name.starts_with(id)) << "document " << id << " is gone, its file " << name << " stayed";
    }
}

// The server killed with SIGKILL while it deletes a folder that clients move documents into:
// the next start finds the store whole, in a plain store and in one bound to a folder whose
// passes run meanwhile.
TEST(FolderRemovalRaces, ADeletionKilledMidWayLeavesTheStoreWhole) {
    // Hides the Row above within this test. The numbers of clients are fixed here: four movers and
    // one deletion in each round.
    struct Row {
        const char* name;
        bool recursive;
        bool bound;
    };
    const std::vector<Row> rows = {
        {"a delete of the folder and its contents", true, false},
        {"a delete of the folder alone", false, false},
        {"a delete of a bound folder and its contents", true, true},
        {"a delete of a bound folder alone", false, true},
    };
    TempHome home;
    Server server(home);
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto created = parsed(server.call("POST", "/admin/projects", json{{"name", row.name}}.dump()));
        const std::string project = created.value("id", "");
        ASSERT_FALSE(project.empty()) << created.dump();
        if (row.bound) {
            const fs::path folder = home.path() / ("bound " + std::to_string(sent));
            fs::create_directories(folder);
            bindBetweenRuns(server, home, project, folder);
        }
        // Both last for all rounds of a row, so each restart is also checked against the documents
        // of the rounds before it.
        std::map<std::string, std::string> wordOf;
        std::set<std::string> mayHaveGone;
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const auto upload = [&] {
                const int n = ++sent;
                // The closing x keeps one word from being the start of another: without it, the
                // word of letter 1 would also begin that of letter 12.
                const std::string word = "zqkilled" + std::to_string(n) + "x";
                const json body = {{"filename", "letter-" + std::to_string(n) + ".txt"},
                                   {"mimeType", "text/plain"},
                                   {"data", base64("Letter " + std::to_string(n) + " says " + word + ".\n")},
                                   {"project", project}};
                const auto answer = server.call("POST", "/admin/documents", body.dump());
                EXPECT_EQ(answer.status, 200) << answer.body;
                const std::string id = parsed(answer).value("id", "");
                // Only a document whose upload was answered 200 is held against the server later.
                if (answer.status == 200 && !id.empty()) wordOf[id] = word;
                return id;
            };
            const auto box = parsed(server.call(
                "POST", "/admin/folders", json{{"name", "Box " + std::to_string(round)}, {"project", project}}.dump()));
            const std::string boxId = box.value("id", "");
            ASSERT_FALSE(boxId.empty()) << box.dump();
            const auto sub = parsed(server.call(
                "POST", "/admin/folders", json{{"name", "Sub"}, {"parentId", boxId}, {"project", project}}.dump()));
            const std::string subId = sub.value("id", "");
            ASSERT_FALSE(subId.empty()) << sub.dump();
            // Some in it before, some moved in while it goes, one beside it.
            std::vector<std::string> inside, movers;
            for (int i = 0; i < 6; ++i) {
                const std::string id = upload();
                // Half go into the box itself and half into its subfolder, so a delete with
                // contents has to reach down a level, and one of the folder alone has to lift a
                // filled subfolder.
                const auto moved =
                    server.call("PATCH", "/admin/documents/" + id, json{{"folderId", i % 2 ? boxId : subId}}.dump());
                ASSERT_EQ(moved.status, 200) << moved.body;
                inside.push_back(id);
            }
            for (int i = 0; i < 4; ++i) movers.push_back(upload());
            // The id is not needed here: upload has entered it in wordOf, and as it never joins
            // mayHaveGone, its loss counts as a failure.
            upload();
            // The movers are included because nobody knows which of them got in before the kill.
            // When only the folder is deleted nothing is entered, so every document must survive.
            if (row.recursive) {
                mayHaveGone.insert(inside.begin(), inside.end());
                mayHaveGone.insert(movers.begin(), movers.end());
            }
            // Each round uploads 6 + 4 + 1 = 11 letters, so the first seeds are 0 + 1100 and 1 +
            // 2200. Every round gets other pauses, yet the same ones in each run.
            std::mt19937 random(static_cast<unsigned>(round + 100 * sent));
            // From 0 to 39 ms, while the clients start within 11: the kill can fall before the
            // deletion, in the middle of it or after it.
            const int killAfter = static_cast<int>(random() % 40);
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < movers.size(); ++i)
                clients.emplace_back([&, i, pause = static_cast<int>(random() % 12)] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    // The answer is dropped, as a killed server may give none; the state after the
                    // new start is what counts.
                    server.call("PATCH", "/admin/documents/" + movers[i], json{{"folderId", boxId}}.dump());
                });
            clients.emplace_back([&, pause = static_cast<int>(random() % 12)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                server.call("DELETE", "/admin/folders/" + boxId + (row.recursive ? "?recursive=true" : ""));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfter));
            server.stop(SIGKILL);
            // Joined after the kill and before the start: a client still in its pause would
            // otherwise send its move or deletion to the new server and change what is being
            // checked.
            for (auto& client : clients) client.join();
            server.start();
            expectWhole(server, home, project, wordOf, mayHaveGone, "after SIGKILL and a new start");
            // The folder pass of the new start has run over a bound folder by now, or runs soon:
            // what it makes of the disk holds the same.
            if (row.bound) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                expectWhole(server, home, project, wordOf, mayHaveGone, "after the passes of the new start");
            }
            // Ends the whole test, since the stores and the server carry over and later rounds
            // would build on the damaged state.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kelvane
