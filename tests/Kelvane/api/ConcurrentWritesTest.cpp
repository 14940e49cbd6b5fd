// Eight clients writing to the same few documents and names of a running `kelvane serve` at
// once: every acknowledged write is there afterwards or was answered as failed, no folder
// holds two documents of one name, content, hash, sections and search agree for every
// document, nothing is answered 500; a rename racing a version keeps its name, activations
// racing activations and deletions answer 200 or 404, an activation racing its version's
// deletion never leaves a third version active; also after the server is killed at
// several points of its switches and started again. A race shows only now and then:
// `scripts/repeat-tests build 30 -- -R '^ConcurrentWrites\.'` runs it again and again.
#include "tests/Kelvane/api/RawClient.h"
#include "tests/Kelvane/api/ServeProcess.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
using nlohmann::json;

// The span only views the string's bytes for the length of this call, so nothing is copied before
// encoding. Upload and version bodies are JSON, so file content travels in them as base64.
std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A word no other content holds, so that a keyword search finds exactly its document.
std::string uniqueWord(std::mt19937& random) {
    // The word is 14 lowercase letters, which also means it needs no escaping in a search URL. It
    // depends only on the generator's state: the same seed gives the same words again, so each
    // client thread must have a seed of its own.
    std::string word = "kv";
    for (int i = 0; i < 12; ++i) word += static_cast<char>('a' + random() % 26);
    return word;
}

// Collects unexpected answers from the client threads. The threads only append through fail(),
// which takes the lock; the test's own thread turns the entries into test failures once the
// clients are joined.
struct Acknowledged {
    std::mutex lock;
    std::vector<std::string> failures;  // answers that no client mistake or race explains
    void fail(const std::string& what) {
        std::lock_guard hold(lock);
        failures.push_back(what);
    }
};

// What the store holds afterwards agrees with itself: one document of a name per folder, and
// for each its content's hash, its active version, its sections and the keyword search.
void expectConsistent(const Server& server, const std::string& project, const std::map<std::string, std::string>& words,
                      const std::string& when) {
    // Every failure below carries this text, which tells apart the check after the mixed writes
    // and the one after each kill.
    SCOPED_TRACE(when);
    const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
    // A failed ASSERT leaves only this function, not the test that called it, so the caller goes
    // on with its next step.
    ASSERT_TRUE(listed.contains("documents")) << listed.dump();
    // Keyed by folder and filename together: the same name in two folders gives two keys with a
    // count of 1 each, while two documents in one place give one key with a count of 2.
    std::map<std::pair<std::string, std::string>, int> names;
    for (const auto& entry : listed["documents"]) {
        const std::string id = entry.value("id", "");
        const auto detail = parsed(server.call("GET", "/admin/documents/" + id));
        ++names[{detail.value("folderId", ""), detail.value("filename", "")}];
        EXPECT_FALSE(detail.value("id", "").empty()) << id << " is listed but does not answer";
        const auto content = server.call("GET", "/admin/documents/" + id + "/content");
        ASSERT_EQ(content.status, 200) << id << " " << content.body;
        // The hash is computed here from the bytes actually served. It is the reference for all
        // that follows: the document's own hash, the active version's hash and the lookup of the
        // word.
        const std::string hash = importfiles::sha256Hex(content.body);
        EXPECT_EQ(detail.value("contentHash", ""), hash) << id << " serves other bytes than its hash says";
        const auto versions = parsed(server.call("GET", "/admin/documents/" + id + "/versions"));
        // A document that has had only one content lists no versions, as the second test expects,
        // so for it this loop checks nothing.
        for (const auto& version : versions.value("versions", json::array())) {
            if (version.value("isActive", false)) {
                EXPECT_EQ(version.value("contentHash", ""), hash) << id << " has another active version";
            }
        }
        // The map holds every content the clients generated, including those whose request got no
        // answer. A miss therefore means bytes that are no client's whole text, such as a mixture
        // of two. It is read without its lock, so call this function only while no client thread
        // is running.
        const auto word = words.find(hash);
        ASSERT_NE(word, words.end()) << id << " holds content no client sent: " << content.body;
        EXPECT_GT(detail.value("chunks", 0), 0) << id << " has no sections";
        const auto hits = parsed(server.call("GET", "/admin/search?q=" + word->second + "&project=" + project));
        bool found = false;
        // Only the document's own presence among the hits is required; other hits beside it do not
        // fail the check.
        for (const auto& hit : hits.value("hits", json::array())) found = found || hit.value("docId", "") == id;
        EXPECT_TRUE(found) << id << " is not found by its own word " << word->second << ": " << hits.dump();
    }
    for (const auto& [place, count] : names)
        EXPECT_EQ(count, 1) << count << " documents named \"" << place.second << "\" in folder \"" << place.first
                            << "\"";
}

// All stages share one server and one project. Documents left by an earlier stage stay in the
// listing, so the mixed writes also pick them as targets and the consistency checks cover them
// too.
TEST(ConcurrentWrites, EightClientsLoseNoAcknowledgedContentAndMakeNoDuplicate) {
    TempHome home;
    // Declared after the home directory and so destroyed before it: the server object is gone by
    // the time the directory's owner is.
    Server server(home);
    const auto created = parsed(server.call("POST", "/admin/projects", R"({"name":"Race"})"));
    const std::string project = created.value("id", "");
    ASSERT_FALSE(project.empty()) << created.dump();
    // This folder is the one target for moves in the mixed writes; the other choice there is no
    // folder at all.
    const auto box = parsed(server.call("POST", "/admin/folders", json{{"name", "Box"}, {"project", project}}.dump()));
    const std::string boxId = box.value("id", "");
    ASSERT_FALSE(boxId.empty()) << box.dump();

    std::mutex wordsLock;
    std::map<std::string, std::string> words;  // content hash → its word
    // Makes a fresh text and records its hash and word. Safe to call from several clients at once,
    // as long as each passes its own generator: the lock covers the map, not the generator.
    const auto content = [&](std::mt19937& random, int client) {
        const std::string word = uniqueWord(random);
        const std::string text = "Client " + std::to_string(client) + " wrote " + word + " into this note.\n";
        std::lock_guard hold(wordsLock);
        // Recorded before the caller can send the text. A server killed before answering may still
        // have stored it, and expectConsistent must then recognise it.
        words[importfiles::sha256Hex(text)] = word;
        return text;
    };
    const auto upload = [&](const std::string& name, const std::string& text, const char* choice) {
        json body = {{"filename", name}, {"mimeType", "text/plain"}, {"data", base64(text)}, {"project", project}};
        // A null choice leaves the field out of the body, so the server's default for a name
        // already taken applies.
        if (choice) body["onDuplicateName"] = choice;
        return server.call("POST", "/admin/documents", body.dump());
    };

    // One new name at once from eight clients, as new versions: one document, each content kept.
    Acknowledged acknowledged;
    // Each round uses a name not seen before, so the eight clients race on creating the document
    // and not merely on adding to it.
    for (int round = 0; round < 4; ++round) {
        const std::string name = "round-" + std::to_string(round) + ".txt";
        // Both vectors get their full size before the threads start and are not resized while they
        // run. Each client writes only the element at its own index, which is why no lock is
        // needed here.
        std::vector<std::string> sent(8);
        std::vector<Response> answers(8);
        std::vector<std::thread> clients;
        for (int client = 0; client < 8; ++client)
            clients.emplace_back([&, client] {
                // Seeds differ for each round and client: round 2, client 3 gets 203. The
                // generator is local because one shared by threads would be a data race.
                std::mt19937 random(static_cast<unsigned>(round * 100 + client));
                sent[client] = content(random, client);
                answers[client] = upload(name, sent[client], "version");
            });
        // All threads are joined before the first ASSERT below. A failed ASSERT returns from the
        // test, and destroying a thread that is still joinable ends the whole process.
        for (auto& client : clients) client.join();
        std::set<std::string> ids;
        int added = 0;
        for (int client = 0; client < 8; ++client) {
            ASSERT_EQ(answers[client].status, 200) << answers[client].body;
            const auto answer = parsed(answers[client]);
            ids.insert(answer.value("id", ""));
            // The comparison adds 1 or 0. Of the eight answers exactly one may say the document
            // was created; the other seven must have found it there.
            added += answer.value("outcome", "") == "added";
            EXPECT_NE(answer.value("outcome", ""), "replaced") << "a new version was answered as a replacement";
        }
        ASSERT_EQ(ids.size(), 1u) << "one name made " << ids.size() << " documents";
        EXPECT_EQ(added, 1);
        // The active version is in this list as well, so all eight hashes must appear here,
        // whichever client's content came last.
        std::set<std::string> kept;
        for (const auto& version : parsed(server.call("GET", "/admin/documents/" + *ids.begin() + "/versions"))
                                       .value("versions", json::array()))
            kept.insert(version.value("contentHash", ""));
        for (int client = 0; client < 8; ++client)
            EXPECT_TRUE(kept.count(importfiles::sha256Hex(sent[client])))
                << "client " << client << "'s content is gone";
    }

    // A rename racing a new version that started before it: the rename's name stays, and the
    // old name is free again for a new document.
    const auto idOf = [](const Response& answer) { return parsed(answer).value("id", ""); };
    for (int round = 0; round < 12; ++round) {
        std::mt19937 random(static_cast<unsigned>(5000 + round));
        const std::string from = "n-a-" + std::to_string(round) + ".txt";
        const std::string to = "n-b-" + std::to_string(round) + ".txt";
        const std::string id = idOf(upload(from, content(random, 0), "version"));
        ASSERT_FALSE(id.empty());
        const std::string next = content(random, 1);
        // Between 0 and 59 ms, so that over the rounds the rename lands at different points of the
        // version's work. It is drawn before the threads start, because the generator is not
        // shared with them.
        const auto pause = std::chrono::milliseconds(random() % 60);
        Response version, rename;
        std::thread versioning([&] {
            // The body carries no filename. If the old name is back afterwards, it came from what
            // the server had read before the rename, not from this request.
            version = server.call("POST", "/admin/documents/" + id + "/versions", json{{"data", base64(next)}}.dump());
        });
        std::thread renaming([&] {
            std::this_thread::sleep_for(pause);
            rename = server.call("PATCH", "/admin/documents/" + id, json{{"filename", to}}.dump());
        });
        versioning.join();
        renaming.join();
        EXPECT_EQ(version.status, 200) << version.body;
        ASSERT_EQ(rename.status, 200) << rename.body;
        EXPECT_EQ(parsed(server.call("GET", "/admin/documents/" + id)).value("filename", ""), to)
            << "a version put the old name back, round " << round;
        // With the choice "version", an upload to a name still in use would go to the existing
        // document. The outcome "added" together with a different id shows that the rename really
        // released the old name.
        const auto again = upload(from, content(random, 2), "version");
        EXPECT_EQ(parsed(again).value("outcome", ""), "added") << again.body;
        EXPECT_NE(idOf(again), id);
    }

    // Activations of one version at once, and an activation beside the document's deletion:
    // each is done, or finds its document gone (404), never a 500.
    for (int round = 0; round < 8; ++round) {
        std::mt19937 random(static_cast<unsigned>(6000 + round));
        const std::string id = idOf(upload("act-" + std::to_string(round) + ".txt", content(random, 0), "version"));
        ASSERT_FALSE(id.empty());
        // With the upload this makes three contents. One version is active afterwards, which
        // leaves the two inactive ones that the two races below need.
        for (int n = 0; n < 2; ++n)
            ASSERT_EQ(server
                          .call("POST", "/admin/documents/" + id + "/versions",
                                json{{"data", base64(content(random, 1 + n))}}.dump())
                          .status,
                      200);
        std::vector<std::string> inactive;
        for (const auto& version :
             parsed(server.call("GET", "/admin/documents/" + id + "/versions")).value("versions", json::array()))
            if (!version.value("isActive", true)) inactive.push_back(version.value("id", ""));
        ASSERT_EQ(inactive.size(), 2u);
        // Both threads activate this same version. Whichever is handled second may find it active
        // already, and that must be answered 200 too.
        const std::string activate = "/admin/documents/" + id + "/versions/" + inactive[0] + "/activate";
        std::vector<Response> both(2);
        std::thread first([&] { both[0] = server.call("POST", activate); });
        std::thread second([&] { both[1] = server.call("POST", activate); });
        first.join();
        second.join();
        for (const auto& answer : both) EXPECT_EQ(answer.status, 200) << "two activations: " << answer.body;
        Response activation, deletion;
        std::thread activating([&] {
            // Uses the second inactive version, which the activations above did not touch, so this
            // request still has a real switch to make while the document is being deleted.
            activation = server.call("POST", "/admin/documents/" + id + "/versions/" + inactive[1] + "/activate");
        });
        std::thread deleting([&] { deletion = server.call("DELETE", "/admin/documents/" + id); });
        activating.join();
        deleting.join();
        // The deletion must succeed in either order; only the activation may come too late and get
        // 404.
        EXPECT_EQ(deletion.status, 200) << deletion.body;
        EXPECT_TRUE(activation.status == 200 || activation.status == 404)
            << "activation beside a deletion: " << activation.status << " " << activation.body;
    }

    // An activation of a version beside that version's deletion: the one that comes second
    // finds the version active (422) or gone (404), and no version that neither named ends active.
    for (int round = 0; round < 8; ++round) {
        std::mt19937 random(static_cast<unsigned>(7000 + round));
        const std::string id = idOf(upload("del-" + std::to_string(round) + ".txt", content(random, 0), "version"));
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(
            server
                .call("POST", "/admin/documents/" + id + "/versions", json{{"data", base64(content(random, 1))}}.dump())
                .status,
            200);
        std::string inactive, active;
        // With exactly two versions, the conditional picks which of the two strings is assigned,
        // so each receives one id.
        for (const auto& version :
             parsed(server.call("GET", "/admin/documents/" + id + "/versions")).value("versions", json::array()))
            (version.value("isActive", false) ? active : inactive) = version.value("id", "");
        ASSERT_FALSE(inactive.empty());
        // Both requests name the version that is inactive at this moment. The one held in active
        // is named by neither and serves as the expected survivor.
        const std::string route = "/admin/documents/" + id + "/versions/" + inactive;
        Response activation, deletion;
        std::thread activating([&] { activation = server.call("POST", route + "/activate"); });
        std::thread deleting([&] { deletion = server.call("DELETE", route); });
        activating.join();
        deleting.join();
        std::string nowActive;
        std::size_t left = 0;
        for (const auto& version :
             parsed(server.call("GET", "/admin/documents/" + id + "/versions")).value("versions", json::array())) {
            ++left;
            if (version.value("isActive", false)) nowActive = version.value("id", "");
        }
        // The activation came first here: the deletion was refused because the version had become
        // active, so both versions remain and the named one is active.
        if (activation.status == 200 && deletion.status == 422) {
            EXPECT_EQ(nowActive, inactive) << "round " << round;
            EXPECT_EQ(left, 2u) << "round " << round;
        } else {
            // In every other case the deletion must have gone through, whatever the activation
            // answered. The named version is then gone, one version is left, and it is the one
            // that was active before the race.
            EXPECT_EQ(deletion.status, 200) << deletion.body;
            EXPECT_TRUE(activation.status == 200 || activation.status == 404) << activation.body;
            EXPECT_EQ(nowActive, active) << "a version neither request named is active, round " << round;
            EXPECT_EQ(left, 1u) << "round " << round;
        }
    }

    // Then mixed writes on a few names: uploads, versions, renames, moves, deletes, notes, tags.
    const std::vector<std::string> names = {"alpha.txt", "beta.txt", "gamma.txt"};
    // Starts eight clients and returns their threads still running; the caller must join them. A
    // null stop means no kill is planned, and the clients then end by time or by their number of
    // operations. A stop that is given must outlive the threads, since they read it through the
    // pointer.
    const auto chaos = [&](std::chrono::seconds length, unsigned seed, std::atomic<bool>* stop) {
        const auto end = std::chrono::steady_clock::now() + length;
        std::vector<std::thread> clients;
        // The clients outlive this call (the kill below stops them): what is its own goes by value.
        for (int client = 0; client < 8; ++client)
            clients.emplace_back([&, client, end, seed, stop] {
                // The callers' seeds are 1000 for the run without a kill and 2000, 2100, 2200 and
                // 2300 for those with one, plus the client's number from 0 to 7. They must not
                // overlap with each other or with the earlier stages, or a client would send
                // content that was already used.
                std::mt19937 random(seed + static_cast<unsigned>(client));
                for (int n = 0; n < 400 && std::chrono::steady_clock::now() < end && !(stop && *stop); ++n) {
                    // This list may be out of date as soon as it arrives, because other clients
                    // delete and rename meanwhile. That is intended: the request below then races
                    // with theirs, and 404 or 409 is an accepted answer.
                    const auto listed = parsed(server.call("GET", "/admin/documents?project=" + project));
                    std::vector<std::string> ids;
                    for (const auto& entry : listed.value("documents", json::array()))
                        ids.push_back(entry.value("id", ""));
                    // With no document left, "none" stands in as an id that matches nothing, so
                    // the request is still sent and can be answered 404.
                    const std::string id = ids.empty() ? std::string("none") : ids[random() % ids.size()];
                    // Three names for eight clients make collisions frequent. With one document of
                    // a name per folder, at most three can hold these names in the box and three
                    // outside it.
                    const std::string name = names[random() % names.size()];
                    Response answer;
                    std::string what;
                    switch (random() % 9) {
                        case 0:
                        case 1: {
                            // The null entry makes upload() leave the field out, so the server's
                            // default takes part in the mix as well. The array is shared by all
                            // clients but only read.
                            static const char* choices[] = {"version", "replace", nullptr};
                            const char* choice = choices[random() % 3];
                            what = "upload " + name + " " + (choice ? choice : "-");
                            answer = upload(name, content(random, client), choice);
                            break;
                        }
                        case 2:
                            what = "version of " + id;
                            answer = server.call("POST", "/admin/documents/" + id + "/versions",
                                                 json{{"data", base64(content(random, client))}}.dump());
                            break;
                        case 3:
                            what = "rename " + id + " to " + name;
                            answer = server.call("PATCH", "/admin/documents/" + id, json{{"filename", name}}.dump());
                            break;
                        case 4: {
                            // A JSON null asks for no folder, so documents move both into the box
                            // and out of it. A move can meet a document of the same name at its
                            // target.
                            const json target = random() % 2 ? json(boxId) : json(nullptr);
                            what = "move " + id;
                            answer = server.call("PATCH", "/admin/documents/" + id, json{{"folderId", target}}.dump());
                            break;
                        }
                        case 5:
                            what = "delete " + id;
                            answer = server.call("DELETE", "/admin/documents/" + id);
                            break;
                        case 6:
                            what = "note on " + id;
                            answer = server.call("PUT", "/admin/documents/" + id + "/note",
                                                 json{{"text", "Seen by " + std::to_string(client)}}.dump());
                            break;
                        case 7: {
                            // Reading the versions and activating one are two requests. Between
                            // them another client may activate that version or delete the
                            // document.
                            const auto versions = parsed(server.call("GET", "/admin/documents/" + id + "/versions"))
                                                      .value("versions", json::array());
                            std::vector<std::string> inactive;
                            for (const auto& version : versions)
                                if (!version.value("isActive", true)) inactive.push_back(version.value("id", ""));
                            const std::string version =
                                inactive.empty() ? std::string("none") : inactive[random() % inactive.size()];
                            what = "activate " + version + " of " + id;
                            answer =
                                server.call("POST", "/admin/documents/" + id + "/versions/" + version + "/activate");
                            break;
                        }
                        default:
                            what = "tag " + id;
                            answer = server.call("POST", "/admin/documents/" + id + "/tags",
                                                 json{{"tags", {"client-" + std::to_string(client)}}}.dump());
                            break;
                    }
                    // Once stop is set, the answer is dropped unjudged. As stop is set only after
                    // the kill, a request can lose its server while stop is still false; the
                    // condition below therefore also tolerates status 0 whenever a stop was given.
                    if (stop && *stop) return;
                    // 404: a document another client deleted; 409: a name another client holds.
                    // 0: no answer, from a server killed while the request was under way.
                    if (answer.status != 200 && answer.status != 404 && answer.status != 409 &&
                        !(stop && answer.status == 0))
                        acknowledged.fail(what + ": " + std::to_string(answer.status) + " " + answer.body);
                }
            });
        return clients;
    };
    // Without a stop pointer, a missing answer counts as a failure. Each client ends after 25
    // seconds or 400 operations, whichever comes first.
    for (auto& client : chaos(25s, 1000, nullptr)) client.join();
    {
        std::lock_guard hold(acknowledged.lock);
        for (const auto& failure : acknowledged.failures) ADD_FAILURE() << failure;
        // Cleared so that the next round reports only its own failures and does not repeat these.
        acknowledged.failures.clear();
    }
    expectConsistent(server, project, words, "after the mixed writes");

    // Killed in the middle of writes, at several points of the switches under way: what is
    // there after each next start still agrees.
    int round = 0;
    // Each round goes on with the data the previous one left, so damage from an earlier kill that
    // shows only later can still be found.
    for (const auto delay : {4000ms, 700ms, 1900ms, 3100ms}) {
        // A new flag for each round, still false when its clients start. It stays in scope until
        // they are joined below.
        std::atomic<bool> stop = false;
        auto clients = chaos(20s, 2000 + 100 * static_cast<unsigned>(round), &stop);
        std::this_thread::sleep_for(delay);
        // The kill comes before stop is set, so that requests are really under way when the server
        // dies. The other way round, the clients could wind down first and leave little to
        // interrupt.
        server.stop(SIGKILL);
        stop = true;
        // The clients must be finished before the server starts again, or leftover requests of
        // this round could reach the new process and change documents during the check.
        for (auto& client : clients) client.join();
        server.start();
        // The start reads what the killed run left registered and unread.
        for (int i = 0; i < 300; ++i) {
            bool pending = false;
            // A document without sections, or an entry without the field, counts as still pending.
            // The wait is at most 300 times 100 ms, about 30 seconds; if it runs out, the test
            // goes on and expectConsistent reports the documents that have no sections.
            for (const auto& entry :
                 parsed(server.call("GET", "/admin/documents?project=" + project)).value("documents", json::array()))
                pending = pending || entry.value("chunkCount", 0) == 0;
            if (!pending) break;
            std::this_thread::sleep_for(100ms);
        }
        {
            std::lock_guard hold(acknowledged.lock);
            for (const auto& failure : acknowledged.failures) ADD_FAILURE() << failure;
            acknowledged.failures.clear();
        }
        // The increment numbers the kills from 1 in the message and also moves the seeds on: 2000
        // for the first kill, 2100 for the next.
        expectConsistent(server, project, words, "after kill " + std::to_string(++round) + " and a new start");
    }
}

// The same bytes from eight clients at once change what one of them alone changes: through
// each entry point that takes new content for a name, and under eight names, one document,
// one new version at most.
TEST(ConcurrentWrites, EightClientsSendingTheSameBytesChangeWhatOneChanges) {
    TempHome home;
    Server server(home);
    const std::string project = parsed(server.call("POST", "/admin/projects", R"({"name":"Same"})")).value("id", "");
    ASSERT_FALSE(project.empty());
    // Builds an upload body without a choice for a name already taken; the entry that needs one
    // adds it itself.
    const auto document = [&](const std::string& name, const std::string& bytes) {
        return json{{"filename", name}, {"mimeType", "text/plain"}, {"data", base64(bytes)}, {"project", project}};
    };
    // One way of sending the content. All senders share one signature, and each ignores the
    // arguments it has no use for.
    struct Entry {
        const char* label;
        std::function<Response(const std::string& id, const std::string& text, int client)> send;
        // Also steers the loop below: 0 means that the clients create the document themselves, any
        // other value that one must exist before they start.
        std::size_t versions;  // of the document afterwards
    };
    const std::vector<Entry> entries = {
        {"an upload of the name, replacing",
         [&](const std::string&, const std::string& text, int) {
             return server.call("POST", "/admin/documents", document("same-a.txt", text).dump());
         },
         0},
        {"an upload under a name of each client's own",
         [&](const std::string&, const std::string& text, int client) {
             const std::string name = "copy-" + std::to_string(client) + ".txt";
             return server.call("POST", "/admin/documents", document(name, text).dump());
         },
         0},
        {"an upload of the name, as a version",
         [&](const std::string&, const std::string& text, int) {
             auto body = document("same-b.txt", text);
             body["onDuplicateName"] = "version";
             return server.call("POST", "/admin/documents", body.dump());
         },
         0},
        {"a new version of the document",
         [&](const std::string& id, const std::string& text, int) {
             return server.call("POST", "/admin/documents/" + id + "/versions",
                                json{{"data", base64(text)}, {"filename", "x.txt"}}.dump());
         },
         2},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.label);
        // Bytes of its own: the same bytes under another name are a copy, skipped at once.
        const std::string text = std::string("The same note, sent eight times at once: ") + entry.label + ".\n";
        // The version route needs a document with other content first.
        std::string id;
        if (entry.versions) {
            // This first content differs from what the clients send. It and the one new version
            // make the 2 versions expected afterwards.
            id = parsed(server.call("POST", "/admin/documents", document("same-c.txt", "Before.\n").dump()))
                     .value("id", "");
            ASSERT_FALSE(id.empty());
        }
        std::vector<Response> answers(8);
        std::vector<std::thread> clients;
        for (int client = 0; client < 8; ++client)
            clients.emplace_back([&, client] { answers[client] = entry.send(id, text, client); });
        for (auto& client : clients) client.join();
        std::set<std::string> ids;
        std::map<std::string, int> outcomes;
        for (const auto& answer : answers) {
            ASSERT_EQ(answer.status, 200) << answer.body;
            const auto body = parsed(answer);
            // On the version route the id is already known from the upload above, so ids are
            // collected only where the clients create the document.
            if (!entry.versions) ids.insert(body.value("id", ""));
            ++outcomes[body.value("outcome", "")];
        }
        if (!entry.versions) {
            EXPECT_EQ(ids.size(), 1u);
            // Exactly one client creates the document and the other 7 are told that their bytes
            // are already there, which accounts for all 8 answers. This also holds where each
            // client used a different filename.
            EXPECT_EQ(outcomes["added"], 1);
            EXPECT_EQ(outcomes["skippedIdentical"], 7);
            id = *ids.begin();
        }
        // On the upload routes, id is by now the single document all eight answers named, so the
        // two checks below work for every entry.
        const auto versions =
            parsed(server.call("GET", "/admin/documents/" + id + "/versions")).value("versions", json::array());
        EXPECT_EQ(versions.size(), entry.versions) << versions.dump();
        // The revision stays 0 for a document that was only created and is 1 after one new
        // version, so a second stored copy of the same bytes would show here. The default of -1
        // makes a missing field fail in both cases.
        EXPECT_EQ(parsed(server.call("GET", "/admin/documents/" + id)).value("fileRevision", -1),
                  entry.versions ? 1 : 0);
    }
}

}  // namespace
}  // namespace kelvane
