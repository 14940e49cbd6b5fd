// The store window as a user meets it, measured from outside the program: a data folder of
// 20,000 documents (KELVANE_BENCH_WINDOW_DOCUMENTS sets another count) written through the store
// itself, with names of varied length, sizes from a few hundred bytes to tens of megabytes, dates
// over three years and several sections each; then the program itself
// (build/Kelvane/shell/kelvane, or KELVANE_BENCH_PROGRAM) on an X server of the benchmark's own
// (Xvfb with openbox on display KELVANE_BENCH_DISPLAY, 83 unless set), driven by clicks and keys
// through XTest, while another X connection asks its window every 5 ms whether it is alive
// (`_NET_WM_PING`, as a window manager asks). A step's figure is the longest wait for an answer
// from the click or key until the window showed the change and then stayed unchanged for half a
// second. Each step runs `KELVANE_BENCH_CYCLES` times (20 unless set); the counters are the
// median, the longest and how many went past 100 ms:
//   sort by name / date / size  a click on the list header's column;
//   select all  Ctrl+A in the list, then Escape;
//   filter typing  "invoice" typed into the search field key by key, then cleared;
//   from the overview  "Document Store" under All Knowledge Stores in the sidebar clicked while
//                      the overview shows (the generated store has no folder, so its own page
//                      offers to choose one), Select All, then
//                      back to the overview (rss_first_mb, rss_last_mb: the program's resident
//                      memory after the first and the last of these cycles' Select All).
// The places clicked are the window's own at 1440 × 900 (the benchmark sizes it so on a
// 1600 × 1000 screen), taken from its picture (KELVANE_BENCH_PICTURE=file.ppm writes the screen
// once the store shows); a click that changes nothing on screen within ten seconds is reported as
// an error rather than measured.
#include "bench/Kelvane/knowledge/window/WindowPing.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros clash with other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int envNumber(const char* name, int fallback) {
    const char* raw = std::getenv(name);
    const int n = raw ? std::atoi(raw) : 0;
    return n > 0 ? n : fallback;
}

// Places in the window (its top-left corner at 0, 0), as the program lays it out at its first
// size; see the note at the top.
struct Place {
    int x, y;
};
constexpr int windowWidth = 1440, windowHeight = 900;
const Place storesMode{826, 44};    // "Knowledge Stores & Chat" at the window's top
const Place storeEntry{112, 167};   // "Document Store" under All Knowledge Stores in the sidebar
const Place overviewEntry{70, 79};  // the overview at the sidebar's top
const Place nameHeader{334, 149};   // the list header's cells
const Place dateHeader{619, 149};
const Place sizeHeader{819, 149};
const Place firstRow{410, 189};     // a row of the list
const Place searchField{1285, 95};  // the search field in the toolbar
// The part of the window whose picture tells that the list changed.
const Place listTopLeft{254, 166};
const Place listBottomRight{1150, 803};

const char* const words[] = {"Invoice", "Letter",   "Contract", "Stadtwerke", "Nord",        "electricity",
                             "Offer",   "reminder", "tax",      "2024",       "Q3",          "Versicherung",
                             "meeting", "notes",    "draft",    "final",      "signed",      "Müller",
                             "Schmidt", "GmbH",     "report",   "annual",     "Mietvertrag", "scan",
                             "receipt", "travel",   "Berlin",   "project",    "Kelvane",     "überarbeitet"};
const char* const extensions[] = {".pdf", ".docx", ".txt", ".eml", ".md", ".xlsx", ".pages", ".jpg"};

//! A data folder under a home of its own: the store "Archive" with the documents, the first run's
//! questions answered as a user who has started the program before.
fs::path writeLibrary(int documents) {
    char pattern[] = "/tmp/kelvane-outside-XXXXXX";
    const fs::path home = mkdtemp(pattern);
    setenv("KELVANE_HOME", home.c_str(), 1);
    {
        auto& settings = SettingsStore::standard();
        settings.set(SettingsKeys::hasCompletedOnboarding, true);
        settings.set(CrashReporter::askedKey, true);
        settings.set(SettingsKeys::crashReportsEnabled, false);
    }
    const auto started = Clock::now();
    KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
    store.openIfNeeded();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName("Archive"));
    std::mt19937 random(20000);
    const Date now = std::chrono::system_clock::now();
    std::uniform_int_distribution<int> wordCount(1, 9), word(0, std::size(words) - 1),
        extension(0, std::size(extensions) - 1), sections(3, 6), minutes(0, 3 * 365 * 24 * 60);
    std::lognormal_distribution<double> size(11.0, 2.0);
    for (int i = 0; i < documents; ++i) {
        std::string name;
        for (int w = wordCount(random); w > 0; --w) name += std::string(name.empty() ? "" : " ") + words[word(random)];
        name += " " + std::to_string(i) + extensions[extension(random)];
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document,
                          std::clamp<std::int64_t>(static_cast<std::int64_t>(size(random)), 200, 80'000'000), "",
                          "hash-" + std::to_string(i), std::nullopt, now - std::chrono::minutes(minutes(random)));
        std::vector<KnowledgeBaseStore::ChunkInput> chunks;
        std::vector<std::optional<std::string>> headings;
        for (int s = sections(random) - 1; s >= 0; --s) {
            const int seq = static_cast<int>(chunks.size());
            chunks.push_back({seq,
                              std::nullopt,
                              name + ", part " + std::to_string(seq + 1) + ": " + words[word(random)] + " " +
                                  words[word(random)] + " as agreed on the phone, with the figures of the " +
                                  words[word(random)] + " attached.",
                              {}});
            headings.push_back("Part " + std::to_string(seq + 1));
        }
        store.insertChunks(id, projectId, chunks, headings);
    }
    std::cerr << "outside window bench: " << documents << " documents written in "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s\n";
    return home;
}

pid_t spawn(const std::vector<std::string>& arguments, const fs::path& log) {
    const pid_t child = fork();
    if (child != 0) return child;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

double residentMB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

//! The X server, the window manager and the program, and the benchmark's hands on them.
struct Session {
    fs::path home;
    pid_t server = 0, manager = 0, program = 0;
    Display* x = nullptr;
    Window window = 0;
    std::unique_ptr<bench::WindowPing> ping;
    std::string problem;

    Session() {
        home = writeLibrary(envNumber("KELVANE_BENCH_WINDOW_DOCUMENTS", 20000));
        const std::string display = ":" + std::to_string(envNumber("KELVANE_BENCH_DISPLAY", 83));
        server = spawn({"Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, home / "xvfb.log");
        setenv("DISPLAY", display.c_str(), 1);
        for (int i = 0; i < 100 && !x; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            x = XOpenDisplay(display.c_str());
        }
        if (!x) {
            problem = "Xvfb did not start on " + display;
            return;
        }
        XSetErrorHandler(ignoreErrors);
        manager = spawn({"openbox", "--sm-disable"}, home / "openbox.log");
        // The window manager's own window: then it manages the windows that follow.
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 100 && !property(DefaultRootWindow(x), check, XA_WINDOW); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);
        setenv("LANGUAGE", "en", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const char* chosen = std::getenv("KELVANE_BENCH_PROGRAM");
        program = spawn({chosen ? chosen : "build/Kelvane/shell/kelvane"}, home / "kelvane.log");
        for (int i = 0; i < 600 && !window; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window = programWindow();
        }
        if (!window) {
            problem = "the program showed no window in a minute (see " + (home / "kelvane.log").string() + ")";
            return;
        }
        // Until its first pictures have settled; then at the size the places below are for, and
        // in the knowledge stores' mode.
        waitUnchanged(std::chrono::seconds(2), std::chrono::seconds(60));
        XMoveResizeWindow(x, window, 0, 0, windowWidth, windowHeight);
        XFlush(x);
        waitUnchanged(std::chrono::seconds(1), std::chrono::seconds(60));
        click(storesMode);
        waitUnchanged(std::chrono::seconds(2), std::chrono::seconds(60));
        // The knowledge stores' welcome, shown once: Enter takes it away, as "Let's go".
        key(XK_Return);
        waitUnchanged(std::chrono::seconds(1), std::chrono::seconds(60));
        // Then the question of the store's folder (a store written without one): Escape, as
        // "Later".
        key(XK_Escape);
        waitUnchanged(std::chrono::seconds(1), std::chrono::seconds(60));
        ping = std::make_unique<bench::WindowPing>();
        if (!ping->available()) problem = "no X connection for the ping";
        ping->setWindow(static_cast<std::uint32_t>(window));
    }

    //! The window's picture as a PPM file, to find the places clicked after a change of layout.
    void writePicture(const fs::path& path) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, window, &a)) return;
        XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return;
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << a.width << " " << a.height << "\n255\n";
        for (int y = 0; y < a.height; ++y)
            for (int xx = 0; xx < a.width; ++xx) {
                const unsigned long pixel = XGetPixel(image, xx, y);
                const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                                     static_cast<char>(pixel)};
                out.write(rgb, 3);
            }
        XDestroyImage(image);
    }

    ~Session() {
        ping.reset();
        if (x) XCloseDisplay(x);
        for (pid_t pid : {program, manager, server}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!std::getenv("KELVANE_BENCH_KEEP")) fs::remove_all(home, ignored);
    }

    std::optional<unsigned long> property(Window of, Atom name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, of, name, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success ||
            !data || count == 0) {
            if (data) XFree(data);
            return std::nullopt;
        }
        const unsigned long value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
        return value;
    }

    //! The program's largest mapped window among the window manager's clients.
    Window programWindow() {
        const Atom list = XInternAtom(x, "_NET_CLIENT_LIST", False), pidAtom = XInternAtom(x, "_NET_WM_PID", False);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, DefaultRootWindow(x), list, 0, 1024, False, XA_WINDOW, &actual, &format, &count,
                               &after, &data) != Success ||
            !data)
            return 0;
        Window best = 0;
        long bestArea = 0;
        for (unsigned long i = 0; i < count; ++i) {
            const Window candidate = reinterpret_cast<Window*>(data)[i];
            if (property(candidate, pidAtom, XA_CARDINAL) != static_cast<unsigned long>(program)) continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(x, candidate, &a) || a.map_state != IsViewable) continue;
            if (static_cast<long>(a.width) * a.height > bestArea) {
                bestArea = static_cast<long>(a.width) * a.height;
                best = candidate;
            }
        }
        XFree(data);
        return best;
    }

    Place onScreen(Place in) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(x, window, DefaultRootWindow(x), in.x, in.y, &rx, &ry, &child);
        return {rx, ry};
    }

    void click(Place in) {
        const Place at = onScreen(in);
        XTestFakeMotionEvent(x, -1, at.x, at.y, 0);
        XTestFakeButtonEvent(x, 1, True, 0);
        XTestFakeButtonEvent(x, 1, False, 0);
        XFlush(x);
    }

    void key(KeySym symbol, bool control = false) {
        const KeyCode code = XKeysymToKeycode(x, symbol);
        const KeyCode controlCode = XKeysymToKeycode(x, XK_Control_L);
        if (control) XTestFakeKeyEvent(x, controlCode, True, 0);
        XTestFakeKeyEvent(x, code, True, 0);
        XTestFakeKeyEvent(x, code, False, 0);
        if (control) XTestFakeKeyEvent(x, controlCode, False, 0);
        XFlush(x);
    }

    //! A digest of the list's part of the window as the X server shows it now.
    std::uint64_t picture() {
        XImage* image = XGetImage(x, window, listTopLeft.x, listTopLeft.y, listBottomRight.x - listTopLeft.x,
                                  listBottomRight.y - listTopLeft.y, AllPlanes, ZPixmap);
        if (!image) return 0;
        std::uint64_t hash = 1469598103934665603ull;
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
        for (std::size_t i = 0; i < bytes; i += 8)
            hash = (hash ^ static_cast<unsigned char>(image->data[i])) * 1099511628211ull;
        XDestroyImage(image);
        return hash;
    }

    //! Waits until the picture has not changed for `quiet`; false after `limit`.
    bool waitUnchanged(Clock::duration quiet, Clock::duration limit) {
        const auto started = Clock::now();
        std::uint64_t last = picture();
        auto since = Clock::now();
        while (Clock::now() - started < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::uint64_t now = picture();
            if (now != last) {
                last = now;
                since = Clock::now();
            } else if (Clock::now() - since >= quiet) {
                return true;
            }
        }
        return false;
    }

    //! The longest wait for the window's answer from `act` until the list changed and then stayed
    //! unchanged for half a second; nothing when the list did not change within ten seconds.
    std::optional<double> measure(const std::function<void()>& act) {
        const std::uint64_t before = picture();
        ping->start();
        const auto started = Clock::now();
        act();
        bool changed = false;
        while (!changed && Clock::now() - started < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            changed = picture() != before;
        }
        if (!changed) return std::nullopt;
        waitUnchanged(std::chrono::milliseconds(500), std::chrono::seconds(30));
        const double waited = ping->stopMs();
        if (ping->answered() == 0) problem = "no ping was answered during a step";
        return waited;
    }
};

Session& session() {
    static Session shared;
    return shared;
}

//! Median, longest and how many went past 100 ms; an error when a step changed nothing.
void report(benchmark::State& state, std::vector<double> waits, bool complete) {
    for (auto _ : state) {
    }
    if (!session().problem.empty()) {
        state.SkipWithError(session().problem.c_str());
        return;
    }
    if (!complete || waits.empty()) {
        state.SkipWithError("a click or key changed nothing in the window within ten seconds");
        return;
    }
    std::sort(waits.begin(), waits.end());
    const std::size_t n = waits.size();
    state.counters["median_ms"] = n % 2 ? waits[n / 2] : (waits[n / 2 - 1] + waits[n / 2]) / 2;
    state.counters["max_ms"] = waits.back();
    state.counters["over_100"] =
        static_cast<double>(std::count_if(waits.begin(), waits.end(), [](double w) { return w > 100; }));
    state.counters["cycles"] = static_cast<double>(n);
    state.counters["rss_mb"] = residentMB(session().program);
}

int cycles() {
    return envNumber("KELVANE_BENCH_CYCLES", 20);
}

void pause(Session& s) {
    s.waitUnchanged(std::chrono::milliseconds(300), std::chrono::seconds(30));
}

//! From the overview, where the program starts: the store's entry clicked, Select All, back.
void FromOverview(benchmark::State& state) {
    auto& s = session();
    std::vector<double> opened;
    double first = 0, last = 0;
    bool complete = s.problem.empty();
    for (int i = 0; complete && i < cycles(); ++i) {
        const auto waited = s.measure([&] { s.click(storeEntry); });
        complete = waited.has_value();
        if (!complete) break;
        opened.push_back(*waited);
        s.click(firstRow);
        pause(s);
        s.key(XK_a, true);
        pause(s);
        (i == 0 ? first : last) = residentMB(s.program);
        s.click(overviewEntry);
        pause(s);
    }
    report(state, opened, complete);
    state.counters["rss_first_mb"] = first;
    state.counters["rss_last_mb"] = last;
    state.counters["rss_growth_pct"] = first > 0 ? (last - first) / first * 100 : 0;
}

//! The store's window, once: the sidebar's entry clicked.
bool storeShown() {
    auto& s = session();
    static const bool shown = [&] {
        if (!s.problem.empty()) return false;
        s.click(storeEntry);
        pause(s);
        if (const char* path = std::getenv("KELVANE_BENCH_PICTURE")) s.writePicture(path);
        return true;
    }();
    return shown;
}

struct Sorts {
    std::vector<double> name, date, size;
    bool complete = true;
};

//! By name, by date, by size, and again, `cycles()` times each.
const Sorts& sorts() {
    static const Sorts measured = [] {
        Sorts out;
        auto& s = session();
        out.complete = storeShown();
        for (int i = 0; out.complete && i < cycles(); ++i) {
            for (auto [place, into] : {std::pair{nameHeader, &out.name}, std::pair{dateHeader, &out.date},
                                       std::pair{sizeHeader, &out.size}}) {
                const auto waited = s.measure([&, place = place] { s.click(place); });
                if (!waited) {
                    out.complete = false;
                    break;
                }
                into->push_back(*waited);
            }
        }
        return out;
    }();
    return measured;
}

void SortByName(benchmark::State& state) {
    report(state, sorts().name, sorts().complete);
}
void SortByDate(benchmark::State& state) {
    report(state, sorts().date, sorts().complete);
}
void SortBySize(benchmark::State& state) {
    report(state, sorts().size, sorts().complete);
}

//! Ctrl+A in the list, then Escape.
void SelectAll(benchmark::State& state) {
    auto& s = session();
    std::vector<double> waits;
    bool complete = storeShown();
    if (complete) {
        s.click(firstRow);
        pause(s);
    }
    for (int i = 0; complete && i < cycles(); ++i) {
        const auto waited = s.measure([&] { s.key(XK_a, true); });
        complete = waited.has_value();
        if (!complete) break;
        waits.push_back(*waited);
        s.key(XK_Escape);
        pause(s);
        s.click(firstRow);
        pause(s);
    }
    report(state, waits, complete);
}

//! "invoice" typed into the search field a key every 100 ms, then cleared.
void FilterTyping(benchmark::State& state) {
    auto& s = session();
    std::vector<double> waits;
    bool complete = storeShown();
    for (int i = 0; complete && i < cycles(); ++i) {
        s.click(searchField);
        pause(s);
        const auto waited = s.measure([&] {
            for (KeySym letter : {XK_i, XK_n, XK_v, XK_o, XK_i, XK_c, XK_e}) {
                s.key(letter);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        complete = waited.has_value();
        if (!complete) break;
        waits.push_back(*waited);
        s.key(XK_a, true);
        s.key(XK_BackSpace);
        pause(s);
    }
    report(state, waits, complete);
}

}  // namespace

BENCHMARK(FromOverview)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByName)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByDate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SortBySize)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterTyping)->Iterations(1)->Unit(benchmark::kMillisecond);
