// A folder renamed or moved on a running `kelvane serve`, in a plain store and in one bound to a
// folder on disk: killed with SIGKILL at moments over the change while clients move documents
// into it, and racing the deletion of a folder below it. After the next start and its folder
// passes the store is whole: every folder has its directory and every directory its folder,
// under one name, no document lies in a folder that is not there, every document has its file
// where its folder's directory is and every file its document, and what was answered 200 is there.
#include "tests/Kelvane/api/ServeStores.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using nlohmann::json;
namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A store of the running server and the letters uploaded into it, each with the word it holds.
struct Letters {
    const Server& server;
    std::string project;
    std::optional<fs::path> root;
    std::map<std::string, std::string> wordOf;
    int& sent;

    std::string upload() {
        const int n = ++sent;
        const std::string word = "zqchanged" + std::to_string(n) + "x";
        const json body = {{"filename", "letter-" + std::to_string(n) + ".txt"},
                           {"mimeType", "text/plain"},
                           {"data", base64("Letter " + std::to_string(n) + " says " + word + ".\n")},
                           {"project", project}};
        const auto answer = server.call("POST", "/admin/documents", body.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        const std::string id = parsed(answer).value("id", "");
        if (answer.status == 200 && !id.empty()) wordOf[id] = word;
        return id;
    }
    std::string folder(const std::string& name, const std::optional<std::string>& parent) {
        json body = {{"name", name}, {"project", project}};
        if (parent) body["parentId"] = *parent;
        const auto answer = server.call("POST", "/admin/folders", body.dump());
        EXPECT_EQ(answer.status, 200) << answer.body;
        return parsed(answer).value("id", "");
    }
    Response move(const std::string& id, const std::optional<std::string>& folderId) const {
        return server.call("PATCH", "/admin/documents/" + id,
                           json{{"folderId", folderId ? json(*folderId) : json(nullptr)}}.dump());
    }
    json folders() const {
        return parsed(server.call("GET", "/admin/folders?project=" + project)).value("folders", json::array());
    }
    std::optional<json> folderOf(const std::string& id) const {
        for (const auto& f : folders())
            if (f.value("id", "") == id) return f;
        return std::nullopt;
    }

    //! What is not whole in the store now, one sentence each; none when it is whole. Documents
    //! of `gone` were deleted with 200 (or may have gone): neither their rows nor files stay.
    std::vector<std::string> tears(const std::set<std::string>& gone = {}) const {
        std::vector<std::string> out;
        const json listedFolders = folders();
        std::map<std::string, std::string> pathOf;  // folder id → its path of names
        std::map<std::string, int> foldersAt;
        for (const auto& f : listedFolders) {
            pathOf[f.value("id", "")] = f.value("path", "");
            ++foldersAt[f.value("path", "")];
        }
        for (const auto& f : listedFolders)
            if (f.contains("parentId") && !pathOf.count(f.value("parentId", "")))
                out.push_back("folder " + f.dump() + " lies in a folder that is not there");
        for (const auto& [path, count] : foldersAt)
            if (count > 1) out.push_back(std::to_string(count) + " folders of the path " + path);
        std::set<fs::path> files;
        if (root) {
            std::set<std::string> directories;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(*root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                const std::string relative = it->path().lexically_relative(*root).string();
                if (it->path().filename().string().starts_with(".")) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->is_directory())
                    directories.insert(relative);
                else
                    files.insert(it->path().lexically_normal());
            }
            for (const auto& [path, count] : foldersAt)
                if (!directories.count(path)) out.push_back("the folder " + path + " has no directory");
            for (const auto& directory : directories)
                if (!foldersAt.count(directory)) out.push_back("the directory " + directory + " is no folder's");
        }
        std::set<std::string> present;
        const json listed =
            parsed(server.call("GET", "/admin/documents?project=" + project)).value("documents", json::array());
        for (const auto& entry : listed) {
            const std::string id = entry.value("id", "");
            present.insert(id);
            const json detail = parsed(server.call("GET", "/admin/documents/" + id));
            const std::string folderId = detail.value("folderId", "");
            if (!folderId.empty() && !pathOf.count(folderId))
                out.push_back("document " + id + " lies in a folder that is not there: " + detail.dump());
            if (gone.count(id)) out.push_back("document " + id + ", deleted with 200, is there");
            if (!wordOf.count(id))
                out.push_back("document " + id + " (" + entry.value("filename", "") +
                              ") is no upload's: made again from a file left behind");
            const auto content = server.call("GET", "/admin/documents/" + id + "/content");
            if (content.status != 200)
                out.push_back("document " + id + " is listed without its file: " + content.body);
            else if (wordOf.count(id) && content.body.find(wordOf.at(id)) == std::string::npos)
                out.push_back("document " + id + " serves another content");
            if (root) {
                fs::path file = *root;
                if (!folderId.empty()) file /= pathOf[folderId];
                file = (file / detail.value("filename", "")).lexically_normal();
                if (!files.erase(file))
                    out.push_back("document " + id + " has no file at " + file.string() + " where its folder lies");
            }
        }
        for (const auto& file : files) out.push_back("the file " + file.string() + " is no document's");
        for (const auto& [id, word] : wordOf)
            if (!present.count(id) && !gone.count(id)) out.push_back("document " + id + ", told 200, is gone");
        return out;
    }

    //! Waits until the store is whole, as the passes of a bound store make it after a start,
    //! and fails with what is still torn after 20 s.
    void expectWhole(const std::string& when, const std::set<std::string>& gone = {}) const {
        SCOPED_TRACE(when);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(root ? 20 : 0);
        std::vector<std::string> left = tears(gone);
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            left = tears(gone);
        }
        for (const auto& tear : left) ADD_FAILURE() << tear;
    }
};

Letters makeStore(Server& server, const TempHome& home, const std::string& name, bool bound, int& sent) {
    Letters letters{server, "", std::nullopt, {}, sent};
    const auto created = parsed(server.call("POST", "/admin/projects", json{{"name", name}}.dump()));
    letters.project = created.value("id", "");
    EXPECT_FALSE(letters.project.empty()) << created.dump();
    if (bound) {
        letters.root = home.path() / ("bound " + std::to_string(sent));
        fs::create_directories(*letters.root);
        bindBetweenRuns(server, home, letters.project, *letters.root);
    }
    return letters;
}

// The server killed with SIGKILL while it renames or moves a folder that clients move documents
// into, at growing moments after the change was asked for.
TEST(FolderChangeKills, ARenameOrMoveKilledMidWayLeavesTheStoreWhole) {
    struct Row {
        const char* name;
        bool rename;
        bool bound;
        //! Made just before the change, before a pass has seen its directory.
        bool fresh = false;
    };
    const Row rows[] = {
        {"a rename of a folder", true, false},
        {"a move of a folder", false, false},
        {"a rename of a bound folder", true, true},
        {"a move of a bound folder", false, true},
        {"a rename of a bound folder just made", true, true, true},
        {"a move of a bound folder just made", false, true, true},
    };
    // Microseconds after the change was sent.
    const int killAfter[] = {0, 300, 600, 1000, 1500, 2000, 3000, 4000, 5500, 7500, 10000, 14000, 20000, 30000};
    TempHome home;
    Server server(home);
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Letters letters = makeStore(server, home, row.name, row.bound, sent);
        const std::string shelf = letters.folder("Shelf", std::nullopt);
        std::string box = letters.folder("Box", std::nullopt);
        std::string sub = letters.folder("Sub", box);
        ASSERT_FALSE(shelf.empty() || box.empty() || sub.empty());
        std::map<std::string, std::optional<std::string>> placedIn;  // document → folder, told 200
        for (int round = 0; round < static_cast<int>(std::size(killAfter)); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (row.fresh && round > 0) {
                box = letters.folder("New " + std::to_string(round), std::nullopt);
                sub = letters.folder("Sub", box);
                ASSERT_FALSE(box.empty() || sub.empty());
            }
            for (int i = 0; i < 2; ++i) {
                const std::string id = letters.upload();
                const std::string into = i ? box : sub;
                const auto moved = letters.move(id, into);
                ASSERT_EQ(moved.status, 200) << moved.body;
                placedIn[id] = into;
            }
            std::vector<std::string> movers;
            for (int i = 0; i < 4; ++i) movers.push_back(letters.upload());
            const auto before = letters.folderOf(box);
            ASSERT_TRUE(before);
            const std::string newName = "Box " + std::to_string(round) + (row.fresh ? " made" : "");
            const std::optional<std::string> newParent =
                before->contains("parentId") ? std::nullopt : std::optional<std::string>(shelf);
            std::mt19937 random(static_cast<unsigned>(round * 31 + sent));
            std::vector<Response> moves(movers.size());
            Response changed;
            const int pause = static_cast<int>(random() % 4000);
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < movers.size(); ++i)
                clients.emplace_back([&, i, wait = static_cast<int>(random() % 6000)] {
                    std::this_thread::sleep_for(std::chrono::microseconds(wait));
                    moves[i] = letters.move(movers[i], i % 2 ? box : sub);
                });
            clients.emplace_back([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
                json body = json::object();
                if (row.rename)
                    body["name"] = newName;
                else
                    body["parentId"] = newParent ? json(*newParent) : json(nullptr);
                changed = server.call("PATCH", "/admin/folders/" + box, body.dump());
            });
            std::this_thread::sleep_for(std::chrono::microseconds(pause + killAfter[round]));
            server.stop(SIGKILL);
            for (auto& client : clients) client.join();
            for (std::size_t i = 0; i < movers.size(); ++i)
                if (moves[i].status == 200) placedIn[movers[i]] = i % 2 ? box : sub;
            server.start();
            letters.expectWhole("after SIGKILL and a new start");
            const auto after = letters.folderOf(box);
            ASSERT_TRUE(after) << "the folder changed is gone";
            if (changed.status == 200) {
                if (row.rename) {
                    EXPECT_EQ(after->value("name", ""), newName) << "a rename told 200 is not there";
                } else {
                    EXPECT_EQ(after->value("parentId", ""), newParent.value_or("")) << "a move told 200 is not there";
                }
            }
            for (const auto& [id, folderId] : placedIn) {
                const auto detail = parsed(server.call("GET", "/admin/documents/" + id));
                EXPECT_EQ(detail.value("folderId", ""), folderId.value_or(""))
                    << "document " << id << ", moved with 200, is elsewhere: " << detail.dump();
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A folder renamed or moved while a folder below it is deleted, in a store bound to a folder:
// the deletion's files and directories go by where they lie when it takes them, not by the path
// the change left, and the next folder pass brings nothing of the deleted folder back.
TEST(FolderChangeKills, AChangeRacingADeletionBelowItBringsNothingBack) {
    struct Row {
        const char* name;
        bool rename;
        bool recursive;
    };
    const Row rows[] = {
        {"a rename racing the delete of a subfolder and its contents", true, true},
        {"a rename racing the delete of a subfolder alone", true, false},
        {"a move racing the delete of a subfolder and its contents", false, true},
        {"a move racing the delete of a subfolder alone", false, false},
    };
    TempHome home;
    Server server(home);
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Letters letters = makeStore(server, home, row.name, true, sent);
        const std::string shelf = letters.folder("Shelf", std::nullopt);
        const std::string box = letters.folder("Box", std::nullopt);
        ASSERT_FALSE(shelf.empty() || box.empty());
        std::set<std::string> gone;
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string child = letters.folder("Child " + std::to_string(round), box);
            ASSERT_FALSE(child.empty());
            std::vector<std::string> inside;
            for (int i = 0; i < 3; ++i) {
                inside.push_back(letters.upload());
                const auto moved = letters.move(inside.back(), child);
                ASSERT_EQ(moved.status, 200) << moved.body;
            }
            const auto before = letters.folderOf(box);
            ASSERT_TRUE(before);
            std::mt19937 random(static_cast<unsigned>(round * 17 + sent));
            Response changed, deleted;
            std::thread change([&, wait = static_cast<int>(random() % 5000)] {
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
                json body = json::object();
                if (row.rename)
                    body["name"] = "Box " + std::to_string(round);
                else
                    body["parentId"] = before->contains("parentId") ? json(nullptr) : json(shelf);
                changed = server.call("PATCH", "/admin/folders/" + box, body.dump());
            });
            std::thread deletion([&, wait = static_cast<int>(random() % 5000)] {
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
                deleted = server.call("DELETE", "/admin/folders/" + child + (row.recursive ? "?recursive=true" : ""));
            });
            change.join();
            deletion.join();
            ASSERT_EQ(changed.status, 200) << changed.body;
            ASSERT_EQ(deleted.status, 200) << deleted.body;
            if (row.recursive) gone.insert(inside.begin(), inside.end());
            letters.expectWhole("after the change and the deletion", gone);
            EXPECT_FALSE(letters.folderOf(child)) << "the deleted folder is there";
            if (!row.recursive)
                for (const auto& id : inside) {
                    const auto detail = parsed(server.call("GET", "/admin/documents/" + id));
                    EXPECT_EQ(detail.value("folderId", ""), box)
                        << "a document of the folder deleted alone did not move up: " << detail.dump();
                }
            if (::testing::Test::HasFailure()) return;
        }
        // The passes that follow, 2 s after the last change they heard of, find the disk as the
        // changes and the deletions left it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        letters.expectWhole("after the passes", gone);
        for (const auto& f : letters.folders())
            EXPECT_FALSE(f.value("name", "").starts_with("Child")) << "a deleted folder came back: " << f.dump();
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace kelvane
