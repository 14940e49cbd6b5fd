// The program as a user starts it (`kelvane` on an X server with a window manager) in every
// setup a user has: no model, a model server, a chat model on disk, an embedding model on disk
// over an empty, a keyword-only and an embedded library, a vault, a store bound to a folder,
// the API on. Each start shows its window and says "Kelvane started", and ends on a stop
// signal and on Ctrl+Q, each a start of its own.
#include "tests/journeys/ProcessWindows.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/StandInModelServer.h"
#include "tests/journeys/XServer.h"
#include "tests/platform/notify/fixtures/NotifyFixtures.h"

#include "Kelvane/folders/StoreFolderWatcher.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kelvane::testing::readFile;
using kelvane::testing::writeFile;

// Generous for a loaded machine: a start that works shows its window within seconds; one that
// hangs never does.
constexpr auto startBudget = 90s;
constexpr auto endBudget = 30s;

// The settings of a user past the first-run questions, with `more` over them.
void writeSettings(const fs::path& home, const J& more) {
    J settings = {{"hasCompletedOnboarding", true}, {"crashReportsAsked", true}, {"crashReportsEnabled", false}};
    settings.update(more);
    writeFile(home / "config" / "kelvane" / "com.oskadel.kelvane.json", settings.dump());
}

J customEmbeddingModel() {
    return {{"kbEmbeddingModel", "custom"},
            {"kbEmbeddingCustomRepo", kelvane::testing::tinyModelFolder(kelvane::testing::tinyEncoder()).string()}};
}

// A store of a few memos indexed by keyword only (imported without an embedding model), with
// `then` done to it before the store is closed; its id.
std::string keywordOnlyStore(const std::string& name,
                             const std::function<void(KnowledgeBaseStore&, const std::string&)>& then = {}) {
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    store.openIfNeeded();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName(name));
    for (int d = 0; d < 6; ++d) {
        const std::string docId = KnowledgeBaseStore::makeUUID();
        std::vector<KnowledgeBaseStore::ChunkInput> sections;
        for (int s = 0; s < 4; ++s)
            sections.push_back({.seq = s,
                                .page = std::nullopt,
                                .text = "Section " + std::to_string(s) + " of memo " + std::to_string(d) +
                                        " about the shipment counted twice in hall " + std::to_string(s),
                                .embedding = {}});
        store.addDocument(docId, projectId, kelvane::testing::storedName("memo-" + std::to_string(d) + ".txt"),
                          KBSourceType::document, 100, "", std::nullopt, std::nullopt,
                          std::chrono::system_clock::now());
        store.insertChunks(docId, projectId, sections, {});
    }
    if (then) then(store, projectId);
    store.beimBeenden();
    return projectId;
}

std::size_t sectionsWithoutVector() {
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    std::size_t count = 0;
    for (const auto& section : store.allChunksForReindex()) count += section.embeddingDim == 0 ? 1 : 0;
    return count;
}

// The program on the X server DISPLAY names, on `home`, its output into `output`; `more`
// ("NAME=value") over its environment.
pid_t startProgram(const fs::path& home, const fs::path& output, const std::vector<std::string>& more = {}) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const char* name : {"KELVANE_HOME=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "HF_ENDPOINT=", "LANGUAGE=",
                                 "LC_ALL=", "GTEST_"})
            if (text.starts_with(name)) replaced = true;
        for (const std::string& given : more)
            if (text.starts_with(given.substr(0, given.find('=') + 1))) replaced = true;
        if (!replaced) variables.push_back(text);
    }
    for (const std::string& added :
         {"KELVANE_HOME=" + home.string(), std::string("QT_QPA_PLATFORM=xcb"),
          // No model is downloaded: the model hub is a port where nothing listens.
          std::string("HF_ENDPOINT=http://127.0.0.1:9"), std::string("LANGUAGE=en"), std::string("LC_ALL=C.UTF-8")})
        variables.push_back(added);
    for (const std::string& added : more) variables.push_back(added);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = KELVANE_PROGRAM;
    std::vector<char*> argv{program.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status once the process ended within `budget` (128 + a signal), else -1.
int endedWithin(pid_t pid, Clock::duration budget) {
    const auto until = Clock::now() + budget;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) return -1;
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t startedLines(const fs::path& home) {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().filename() != "app.log") continue;
        const std::string text = readFile(it->path());
        for (std::size_t at = text.find("Kelvane started."); at != std::string::npos;
             at = text.find("Kelvane started.", at + 1))
            ++count;
    }
    return count;
}

struct StartingPoint {
    const char* name;
    //! Writes the data folder and settings into the fresh `home` (KELVANE_HOME points there).
    std::function<void(const fs::path& home, StandInModelServer& model)> prepare;
    //! What the start must also show once its window is up: empty, or what it did not.
    std::function<std::string()> whileShown = {};
};

// Whether something listens on 127.0.0.1:`port` within `budget`.
bool listens(std::uint16_t port, Clock::duration budget) {
    for (const auto until = Clock::now() + budget; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool reached = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (reached) return true;
    }
    return false;
}

TEST(Journeys, TheWindowOpensAndEndsInEverySetup) {
    const fs::path pictures = fs::path(KELVANE_JOURNEY_PICTURES) / "startup-in-every-setup";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    XServer x(true, pictures / "x-server.log");
    ASSERT_TRUE(x.started()) << x.problem();

    const auto apiPort = std::make_shared<std::uint16_t>(kelvane::testing::freePort());
    const std::vector<StartingPoint> setups = {
        {"no model", [](const fs::path& home, StandInModelServer&) { writeSettings(home, J::object()); }},
        {"a model server",
         [](const fs::path& home, StandInModelServer& model) {
             writeSettings(home, {{"llmProvider", "lmstudio"},
                                  {"lmstudioURL", model.origin()},
                                  {"lmstudioModel", StandInModelServer::modelName}});
         }},
        {"a chat model on disk",
         [](const fs::path& home, StandInModelServer&) {
             writeSettings(home, {{"llmProvider", "localMLX"},
                                  {"mlxModelSource", "local"},
                                  {"mlxLocalModelBookmark",
                                   kelvane::testing::tinyModelFolder(kelvane::testing::tinyDecoder()).string()}});
         }},
        {"an embedding model on disk, no store",
         [](const fs::path& home, StandInModelServer&) { writeSettings(home, customEmbeddingModel()); }},
        {"an embedding model on disk, a keyword-only store",
         [](const fs::path& home, StandInModelServer&) {
             keywordOnlyStore("Lager");
             writeSettings(home, customEmbeddingModel());
         }},
        {"an embedding model on disk, an embedded store",
         [](const fs::path& home, StandInModelServer&) {
             keywordOnlyStore("Lager");
             writeSettings(home, customEmbeddingModel());
             // The server embeds what the import left without vectors; then the window starts on it.
             kelvane::testing::ProgramUnderTest server(KELVANE_PROGRAM, home, {{"KELVANE_HOME", home.string()}});
             ASSERT_TRUE(server.serve());
             const auto until = Clock::now() + 120s;
             while (sectionsWithoutVector() > 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
             server.stop();
             ASSERT_EQ(sectionsWithoutVector(), 0u) << "the server did not embed the store";
         }},
        {"a vault",
         [](const fs::path& home, StandInModelServer&) {
             keywordOnlyStore("Safe", [](KnowledgeBaseStore& store, const std::string& projectId) {
                 const auto created = VaultCrypto::createBundle("correct horse battery");
                 store.encryptProjectData(projectId, created.bundle, created.dek);
             });
             writeSettings(home, J::object());
         }},
        {"a store bound to a folder",
         [](const fs::path& home, StandInModelServer&) {
             const fs::path folder = home / "Office";
             writeFile(folder / "rates.txt", "The hourly rate is 95 euros.");
             fs::create_directories(folder / "Letters");
             keywordOnlyStore("Office", [&](KnowledgeBaseStore& store, const std::string& projectId) {
                 store.setProjectFolderBookmark(projectId, StoreFolderWatcher::bookmark(folder));
             });
             writeSettings(home, J::object());
         }},
        {"the API on",
         [apiPort](const fs::path& home, StandInModelServer&) {
             writeSettings(home, {{"apiServerEnabled", true}, {"apiServerPort", *apiPort}});
             // The server starts once it has its keys, which `kelvane keys` makes.
             const kelvane::testing::ProgramUnderTest keys(KELVANE_PROGRAM, home, {{"KELVANE_HOME", home.string()}});
             const auto made = keys.run({"keys"});
             ASSERT_EQ(made.status, 0) << made.err;
         },
         [apiPort] { return listens(*apiPort, 30s) ? std::string() : "nothing listens on the API's port"; }},
    };
    enum class End { stopSignal, ctrlQ };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        kelvane::testing::TempHome home;
        StandInModelServer model;
        setup.prepare(home.path(), model);
        if (::testing::Test::HasFatalFailure()) return;
        for (End end : {End::stopSignal, End::ctrlQ}) {
            const char* how = end == End::stopSignal ? "a stop signal" : "Ctrl+Q";
            SCOPED_TRACE(how);
            const std::size_t startedBefore = startedLines(home.path());
            const fs::path output = pictures / (std::string(setup.name) + ".txt");
            const auto started = Clock::now();
            const pid_t pid = startProgram(home.path(), output);
            ASSERT_GT(pid, 0);
            bool shown = false;
            int early = -1;
            std::vector<std::string> windows;
            for (const auto until = Clock::now() + startBudget; !shown && Clock::now() < until;) {
                std::this_thread::sleep_for(50ms);
                windows = windowsOf(pid);
                shown = !windows.empty() && startedLines(home.path()) > startedBefore;
                if (!shown && (early = endedWithin(pid, 0s)) >= 0) break;
            }
            const auto shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            if (!shown) {
                ADD_FAILURE() << "no window and no \"Kelvane started\" within the start-up budget"
                              << (early >= 0 ? " (ended with " + std::to_string(early) + ")" : std::string())
                              << "; its output: " << readFile(output);
                if (early < 0) {
                    ::kill(pid, SIGKILL);
                    endedWithin(pid, endBudget);
                }
                continue;
            }
            if (setup.whileShown)
                if (const std::string missing = setup.whileShown(); !missing.empty()) ADD_FAILURE() << missing;
            if (end == End::stopSignal)
                ::kill(pid, SIGTERM);
            else
                EXPECT_TRUE(pressWithControl(pid, "q"));
            const auto asked = Clock::now();
            const int status = endedWithin(pid, endBudget);
            std::printf("  %s, %s: \"%s\" after %lld ms, ended %lld ms after the request\n", setup.name, how,
                        windows.front().c_str(), static_cast<long long>(shownAfter.count()),
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
            EXPECT_EQ(status, 0) << "the program did not end by " << how << "; its output: " << readFile(output);
            if (status < 0) {
                ::kill(pid, SIGKILL);
                endedWithin(pid, endBudget);
            }
        }
    }
}

// A session bus that takes every connection and never says a word, as a dbus-daemon stopped
// with SIGSTOP does: a unix socket in the abstract namespace, its connections held open.
class SilentBus {
public:
    SilentBus() {
        name_ = "kelvane-silent-bus-" + std::to_string(::getpid());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data(), name_.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 64) != 0)
            return;
        listening_ = true;
        accepting_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;  // the listener was shut down
                held_.push_back(client);
                ++accepted_;
            }
        });
    }
    ~SilentBus() {
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (accepting_.joinable()) accepting_.join();
        for (int client : held_) ::close(client);
        if (listener_ >= 0) ::close(listener_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool listening() const { return listening_; }
    std::string address() const { return "unix:abstract=" + name_; }
    //! Whether anyone connected.
    std::size_t connections() const { return accepted_; }

private:
    std::string name_;
    int listener_ = -1;
    bool listening_ = false;
    std::vector<int> held_;  // the accepting thread's until it is joined
    std::atomic<std::size_t> accepted_{0};
    std::thread accepting_;
};

// Whatever the session bus does, the window is up within seconds and a stop signal takes the
// held quit (status 0) at once: a bus that answers, and one that takes the connection and never
// answers (given up at the start, which says so).
TEST(Journeys, TheWindowOpensAndEndsWhateverTheSessionBusDoes) {
    const fs::path pictures = fs::path(KELVANE_JOURNEY_PICTURES) / "startup-session-bus";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    XServer x(true, pictures / "x-server.log");
    ASSERT_TRUE(x.started()) << x.problem();
    kelvane::testing::PrivateBus answering;
    SilentBus silent;
    ASSERT_TRUE(silent.listening());
    struct Bus {
        const char* name;
        std::string address;
        bool givenUp;
    };
    std::vector<Bus> buses = {{"a silent bus", silent.address(), true}};
    if (answering.available())
        buses.push_back({"an answering bus", answering.address(), false});
    else
        std::printf("  dbus-daemon is not installed: only the silent bus\n");
    for (const auto& bus : buses) {
        SCOPED_TRACE(bus.name);
        kelvane::testing::TempHome home;
        writeSettings(home.path(), J::object());
        const fs::path output = pictures / (std::string(bus.name) + ".txt");
        const auto started = Clock::now();
        const pid_t pid = startProgram(home.path(), output, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address});
        ASSERT_GT(pid, 0);
        // A few seconds for the bus's silence, more for a loaded machine; a start the bus holds never shows.
        constexpr auto shownBudget = 30s;
        bool shown = false;
        for (const auto until = Clock::now() + shownBudget; !shown && Clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            if (endedWithin(pid, 0s) >= 0) break;
            shown = !windowsOf(pid).empty() && startedLines(home.path()) > 0;
        }
        const auto shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        std::printf("  %s: the window after %lld ms\n", bus.name, static_cast<long long>(shownAfter.count()));
        if (!shown) {
            ::kill(pid, SIGKILL);
            endedWithin(pid, endBudget);
            ADD_FAILURE() << "no window within " << shownBudget.count() << " s; its output: " << readFile(output);
            continue;
        }
        if (bus.givenUp) {
            EXPECT_GT(silent.connections(), 0u) << "the program never tried the bus";
        }
        EXPECT_EQ(readFile(output).find("did not answer") != std::string::npos, bus.givenUp) << readFile(output);
        ::kill(pid, SIGTERM);
        const auto asked = Clock::now();
        const int status = endedWithin(pid, 5s);
        std::printf("  %s: ended %lld ms after the stop signal\n", bus.name,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
        EXPECT_EQ(status, 0) << "the stop signal did not take the held quit; its output: " << readFile(output);
        if (status < 0) {
            ::kill(pid, SIGKILL);
            endedWithin(pid, endBudget);
        }
    }
}

// With KELVANE_HOME set and no runtime folder of the session, nothing the window or the server
// makes lies outside it: not the libraries' runtime folder ("/tmp/runtime-<user>") nor their
// caches in the home, and nothing is said about the missing variable.
TEST(Journeys, WithKelvaneHomeNothingIsMadeOutsideIt) {
    const fs::path pictures = fs::path(KELVANE_JOURNEY_PICTURES) / "startup-inside-kelvane-home";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    XServer x(true, pictures / "x-server.log");
    ASSERT_TRUE(x.started()) << x.problem();
    kelvane::testing::TempHome home;
    const fs::path userHome = kelvane::testing::makeTempFolder("kelvane-user-home");
    writeSettings(home.path(), J::object());
    const fs::path output = pictures / "window.txt";
    const pid_t pid = startProgram(home.path(), output, {"XDG_RUNTIME_DIR=", "HOME=" + userHome.string()});
    ASSERT_GT(pid, 0);
    bool shown = false;
    for (const auto until = Clock::now() + startBudget; !shown && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        if (endedWithin(pid, 0s) >= 0) break;
        shown = !windowsOf(pid).empty() && startedLines(home.path()) > 0;
    }
    EXPECT_TRUE(shown) << "no window; its output: " << readFile(output);
    ::kill(pid, SIGTERM);
    if (endedWithin(pid, endBudget) < 0) {
        ::kill(pid, SIGKILL);
        endedWithin(pid, endBudget);
    }
    EXPECT_EQ(readFile(output).find("XDG_RUNTIME_DIR"), std::string::npos) << readFile(output);
    struct stat st {};
    ASSERT_EQ(::stat((home.path() / "runtime").c_str(), &st), 0) << "no runtime folder below KELVANE_HOME";
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The server and a verb on the same folders.
    kelvane::testing::ProgramUnderTest program(
        KELVANE_PROGRAM, home.path(),
        {{"KELVANE_HOME", home.path().string()}, {"XDG_RUNTIME_DIR", ""}, {"HOME", userHome.string()}});
    const auto status = program.run({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.err.find("XDG_RUNTIME_DIR"), std::string::npos) << status.err;
    ASSERT_TRUE(program.serve());
    program.stop();
    std::error_code error;
    std::vector<std::string> made;
    for (auto it = fs::recursive_directory_iterator(userHome, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        made.push_back(it->path().string());
    EXPECT_TRUE(made.empty()) << "made in the home: " << (made.empty() ? "" : made.front());
    fs::remove_all(userHome, error);
}

// A settings file the window cannot read is said over the window, centred on it once the
// crash-report question the default settings bring is answered, and the window opens all the
// same on the default settings; the damaged file's bytes are kept beside it, and one the program
// cannot open (read permissions, which do not hold for root) is left as it was.
TEST(Journeys, AnUnreadableSettingsFileIsSaidInTheWindowAndKept) {
    const fs::path pictures = fs::path(KELVANE_JOURNEY_PICTURES) / "startup-unreadable-settings";
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    XServer x(true, pictures / "x-server.log");
    ASSERT_TRUE(x.started()) << x.problem();
    const std::string settings = J{
        {"hasCompletedOnboarding", true},
        {"crashReportsAsked", true},
        {"crashReportsEnabled", false},
        {"llmProvider", "lmstudio"}}.dump();
    struct Damage {
        const char* name;
        std::string bytes;
        bool readable;
        std::string said;  // words a reader finds on screen
    };
    const std::vector<Damage> damages = {
        {"one trailing comma", settings.substr(0, settings.size() - 1) + ",}", true, "is not valid json at line"},
        {"no permission to read", settings, false, "cannot be read permission denied"},
    };
    auto words = [](const std::string& text) {
        std::string out;
        for (char c : text)
            if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') out += static_cast<char>(std::tolower(c));
        return out;
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        if (!damage.readable && ::geteuid() == 0) continue;
        kelvane::testing::TempHome home;
        const fs::path file = home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json";
        writeFile(file, damage.bytes);
        if (!damage.readable) ::chmod(file.c_str(), 0);
        const fs::path output = pictures / (std::string(damage.name) + ".txt");
        const pid_t pid = startProgram(home.path(), output);
        ASSERT_GT(pid, 0);
        std::string onScreen;
        bool asked = false;
        for (const auto until = Clock::now() + startBudget; Clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            if (endedWithin(pid, 0s) >= 0) break;
            if (windowsOf(pid).empty()) continue;
            onScreen = textIn(pid);
            // The settings are the defaults: the crash-report question comes again, alone.
            if (words(onScreen).find("send crash reports") != std::string::npos) {
                EXPECT_EQ(words(onScreen).find("settings could not be read"), std::string::npos)
                    << "the box beside the question: " << onScreen;
                asked = true;
                press(pid, "Escape");
                continue;
            }
            if (words(onScreen).find(damage.said) != std::string::npos) break;
        }
        EXPECT_TRUE(asked) << "no crash-report question on the default settings";
        EXPECT_NE(words(onScreen).find("settings could not be read"), std::string::npos) << onScreen;
        EXPECT_NE(words(onScreen).find(damage.said), std::string::npos) << onScreen;
        // Over the window it belongs to, not in a corner of the screen.
        const auto placed = placedWindowsOf(pid);
        const auto titled = [&](const std::string& part) -> const PlacedWindow* {
            for (const auto& window : placed)
                if (window.title.find(part) != std::string::npos) return &window;
            return nullptr;
        };
        const PlacedWindow* box = titled("Settings could not be read");
        const PlacedWindow* main = titled("Document Processing");
        ASSERT_TRUE(box && main) << "windows: " << placed.size();
        EXPECT_LE(std::abs(box->centreX() - main->centreX()), 40) << box->x << " beside " << main->x;
        EXPECT_LE(std::abs(box->centreY() - main->centreY()), 40) << box->y << " beside " << main->y;
        EXPECT_NE(readFile(output).find(file.string()), std::string::npos) << readFile(output);
        ::kill(pid, SIGTERM);
        if (endedWithin(pid, endBudget) < 0) {
            ::kill(pid, SIGKILL);
            endedWithin(pid, endBudget);
        }
        fs::path copy = file;
        copy += ".unreadable";
        if (damage.readable) {
            EXPECT_EQ(readFile(copy), damage.bytes) << "the damaged file is kept beside it";
        } else {
            EXPECT_FALSE(fs::exists(copy));
            ::chmod(file.c_str(), 0600);
            EXPECT_EQ(readFile(file), damage.bytes) << "a file that could not be opened is left as it was";
        }
    }
}

// A start for the window that ends before its window says why in a window the user can read,
// and ends with a failure once that is closed: a data folder other accounts can write to
// (refused before anything is read or written), one it cannot write to, a database that is
// not one.
TEST(Journeys, AStartThatCannotGoOnIsSaidInAWindow) {
    struct Setup {
        const char* name;
        std::function<void(const fs::path& home)> prepare;
        std::vector<std::string> said;  // words a reader finds on screen
        std::string output;             // the sentence on standard error
        std::function<void(const fs::path& home)> after;
        bool permissions = false;  // a folder's permissions, which do not hold for root
    };
    const fs::path database = fs::path("data") / "kelvane" / "Kelvane" / "KnowledgeBase.sqlite";
    const std::vector<Setup> setups{
        {"refused-folder",
         [](const fs::path& home) {
             fs::create_directories(home / "data");
             fs::permissions(home / "data", fs::perms::all);
         },
         {"kelvane does not use the folder", "because other accounts can write to it"},
         "because other accounts can write to it.",
         [](const fs::path& home) {
             EXPECT_EQ(startedLines(home), 0u);
             EXPECT_TRUE(fs::is_empty(home / "data")) << "nothing is written into a refused folder";
         }},
        {"read-only-folder",
         [](const fs::path& home) {
             // A data folder an earlier run made, now read-only.
             fs::create_directories(home / "data" / "kelvane" / "Kelvane");
             ::chmod((home / "data" / "kelvane" / "Kelvane").c_str(), 0500);
             ::chmod((home / "data" / "kelvane").c_str(), 0500);
         },
         {"kelvane cannot write to the folder", "where it keeps its data permission denied"},
         "where it keeps its data: Permission denied.",
         [](const fs::path& home) { EXPECT_EQ(startedLines(home), 0u); },
         true},
        {"broken-database",
         [&database](const fs::path& home) {
             fs::create_directories((home / database).parent_path());
             writeFile(home / database, std::string(64 * 1024, 'x'));
         },
         {"kelvane cannot start", "file is not a database"},
         "file is not a database",
         [&database](const fs::path& home) {
             EXPECT_EQ(readFile(home / database), std::string(64 * 1024, 'x')) << "the file is left as it was";
         }},
    };
    // What a reader finds of a sentence: its words, whatever the quotes became.
    auto words = [](const std::string& text) {
        std::string out;
        for (char c : text)
            if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') out += static_cast<char>(std::tolower(c));
        return out;
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        if (setup.permissions && ::geteuid() == 0) continue;
        const fs::path pictures = fs::path(KELVANE_JOURNEY_PICTURES) / (std::string("startup-") + setup.name);
        fs::remove_all(pictures);
        fs::create_directories(pictures);
        XServer x(true, pictures / "x-server.log");
        ASSERT_TRUE(x.started()) << x.problem();
        kelvane::testing::TempHome home;
        writeSettings(home.path(), J::object());
        setup.prepare(home.path());
        const fs::path output = pictures / "output.txt";
        const pid_t pid = startProgram(home.path(), output);
        ASSERT_GT(pid, 0);
        std::string onScreen;
        int early = -1;
        for (const auto until = Clock::now() + startBudget; Clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            if ((early = endedWithin(pid, 0s)) >= 0) break;
            if (windowsOf(pid).empty()) continue;
            onScreen = textIn(pid);
            if (words(onScreen).find(setup.said.back()) != std::string::npos) break;
        }
        ASSERT_LT(early, 0) << "ended with " << early << " showing nothing; its output: " << readFile(output);
        for (const auto& said : setup.said) EXPECT_NE(words(onScreen).find(said), std::string::npos) << onScreen;
        EXPECT_NE(readFile(output).find(setup.output), std::string::npos) << readFile(output);
        EXPECT_TRUE(press(pid, "Return"));
        const int status = endedWithin(pid, endBudget);
        EXPECT_EQ(status, 1) << "its output: " << readFile(output);
        if (status < 0) {
            ::kill(pid, SIGKILL);
            endedWithin(pid, endBudget);
        }
        setup.after(home.path());

        // A stop from the session (a logout, `kill`) ends it while the box shows.
        const pid_t again = startProgram(home.path(), output);
        ASSERT_GT(again, 0);
        bool shown = false;
        for (const auto until = Clock::now() + startBudget; !shown && Clock::now() < until;) {
            std::this_thread::sleep_for(100ms);
            if (endedWithin(again, 0s) >= 0) break;
            shown = !windowsOf(again).empty();
        }
        EXPECT_TRUE(shown) << "the box was not shown again";
        ::kill(again, SIGTERM);
        const int stopped = endedWithin(again, endBudget);
        EXPECT_EQ(stopped, 128 + SIGTERM) << "the box outlived a stop; its output: " << readFile(output);
        if (stopped < 0) {
            ::kill(again, SIGKILL);
            endedWithin(again, endBudget);
        }
        // Writable again, so that the folder can go.
        if (setup.permissions)
            for (const auto& entry : fs::recursive_directory_iterator(home.path()))
                if (entry.is_directory()) ::chmod(entry.path().c_str(), 0700);
    }
}

}  // namespace
}  // namespace kelvane::journeys
