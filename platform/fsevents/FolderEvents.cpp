/*
 * A reader thread polls the inotify descriptor and an eventfd, sorts events into keys due now and
 * trees left pending, then calls `changed` for the due ones. The maps of trees and watches are
 * shared with the calling threads under `mutex`, which is released while `changed` runs.
 * `delivering` is held around each callback; code that needs both locks takes `delivering` first.
 * The eventfd wakes the reader for sync() and for the destructor.
 */
#include "platform/fsevents/FolderEvents.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// IN_ONLYDIR with IN_DONT_FOLLOW makes the add fail on a file or a symbolic link, so an entry
// swapped after it was listed is not watched as a directory.
constexpr std::uint32_t treeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// One folder alone: its entries' arrivals, removals, moves and finished writes, not every
// write (a growing file would otherwise be one change per write).
constexpr std::uint32_t folderMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Also true for "." and "..", which keeps the walk in addTree from circling or climbing to the
// parent.
bool hidden(const char* name) {
    return name[0] == '.';
}

}  // namespace

struct FolderEvents::State {
    std::function<void(const std::string&)> changed;
    Options options;
    int fd = -1;
    int wake = -1;

    std::mutex mutex;
    struct Tree {
        fs::path root;
        std::set<int> watches;
        // Coalescing: nothing is delivered before `quietAt`; `pending` waits for it.
        Clock::time_point quietAt{};
        bool pending = false;
        bool recursive = true;
    };
    std::map<std::string, Tree> trees;
    // An event carries only a watch descriptor and an entry name; this gives the tree's key and
    // the directory's path, from which a new subdirectory's full path is built.
    std::map<int, std::pair<std::string, fs::path>> byWatch;
    bool stopping = false;
    // Each sync() takes the next number of `syncAsked` as its ticket and is done once `syncServed`
    // has reached it.
    std::uint64_t syncAsked = 0;
    std::uint64_t syncServed = 0;
    std::condition_variable synced;
    // Held while a delivery runs, so unwatch() and the destructor wait for it.
    std::mutex delivering;
    std::thread reader;

    int add(const fs::path& directory, std::uint32_t mask = treeMask) {
        if (options.addWatch) return options.addWatch(fd, directory, mask);
        return ::inotify_add_watch(fd, directory.c_str(), mask);
    }

    // Watches `directory` and the non-hidden directories below it; false once the limit
    // of watches stopped it. Locked.
    bool addTree(const std::string& key, Tree& tree, const fs::path& directory) {
        std::vector<fs::path> todo{directory};
        bool complete = true;
        while (!todo.empty()) {
            fs::path current = std::move(todo.back());
            todo.pop_back();
            // The watch is set before the directory is listed. A subdirectory made in between then
            // shows up in the listing, as an event, or both; the other order could miss it.
            const int wd = add(current);
            if (wd < 0) {
                // inotify reports its watch limit as ENOSPC. After another failure, such as a
                // directory gone since it was listed, the walk just goes on with the rest.
                if (errno == ENOSPC) complete = false;
                continue;
            }
            tree.watches.insert(wd);
            byWatch[wd] = {key, current};
            DIR* dir = ::opendir(current.c_str());
            if (!dir) continue;
            while (const dirent* entry = ::readdir(dir)) {
                if (hidden(entry->d_name)) continue;
                const fs::path child = current / entry->d_name;
                bool isDirectory = entry->d_type == DT_DIR;
                // Some file systems do not fill in the entry type, so lstat decides; a symbolic
                // link is then no directory either.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDirectory = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (isDirectory) todo.push_back(child);
            }
            ::closedir(dir);
        }
        return complete;
    }

    // Removing a watch makes the kernel queue an IN_IGNORED for it. With the descriptor gone from
    // `byWatch`, readEvents drops that event and older ones still queued.
    void removeWatchesLocked(Tree& tree) {
        for (int wd : tree.watches) {
            ::inotify_rm_watch(fd, wd);
            byWatch.erase(wd);
        }
        tree.watches.clear();
    }

    // Marks a change of the tree; the key when it is due at once. Locked.
    void markLocked(const std::string& key, Clock::time_point now, std::vector<std::string>& due) {
        auto it = trees.find(key);
        if (it == trees.end()) return;
        // With a latency of 1000 ms, a change at 0 is due at once and sets `quietAt` to 1000.
        // Changes at 300 and 600 only set `pending`, and run() delivers them as one at about 1000,
        // which opens the next spell up to 2000.
        if (now >= it->second.quietAt && !it->second.pending) {
            it->second.quietAt = now + options.latency;
            due.push_back(key);
        } else {
            it->second.pending = true;
        }
    }

    // Drains the queue and collects in `due` the keys to deliver at once. A key may be left
    // pending instead.
    void readEvents(std::vector<std::string>& due) {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue ends the loop with an error
            // instead of stalling the reader.
            if (got <= 0) return;
            std::lock_guard lock(mutex);
            const Clock::time_point now = Clock::now();
            std::vector<std::pair<std::string, std::string>> removed;
            std::map<std::uint32_t, std::pair<std::string, std::string>> movedFrom;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // `len` counts the name with its padding. The step is taken before any `continue`,
                // so skipped events are passed over too.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // An overflow event belongs to no watch and the lost events are unknown, so
                    // every tree has to count as changed.
                    for (auto& [key, tree] : trees) markLocked(key, now, due);
                    continue;
                }
                auto watch = byWatch.find(event->wd);
                if (watch == byWatch.end()) continue;
                const std::string key = watch->second.first;
                if (event->mask & IN_IGNORED) {
                    // The kernel has already dropped this watch, for instance because its
                    // directory was deleted. Only the records are cleared; this event marks no
                    // change.
                    if (auto tree = trees.find(key); tree != trees.end()) tree->second.watches.erase(event->wd);
                    byWatch.erase(watch);
                    continue;
                }
                auto tree = trees.find(key);
                if (tree != trees.end() && !tree->second.recursive && event->len > 0) {
                    // A rename within the folder is no removal: its two halves share a cookie
                    // and arrive in one read.
                    if (event->mask & IN_DELETE) removed.push_back({key, event->name});
                    if (event->mask & IN_MOVED_FROM) movedFrom[event->cookie] = {key, event->name};
                    if (event->mask & IN_MOVED_TO) movedFrom.erase(event->cookie);
                }
                // The walk also finds directories made inside the new one before its watch
                // existed, as when a nested path is created in one go. A directory moved within
                // the tree gets its old descriptor back, and its stored path is renewed.
                if (tree != trees.end() && tree->second.recursive && (event->mask & IN_ISDIR) &&
                    (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 && !hidden(event->name))
                    addTree(key, tree->second, watch->second.second / event->name);
                markLocked(key, now, due);
            }
            // What is left had no IN_MOVED_TO in this read. Renaming a to b within the folder
            // gives two events with one cookie, and the second erased the first; moving a to an
            // unwatched place leaves its entry here.
            for (const auto& [cookie, entry] : movedFrom) removed.push_back(entry);
            if (options.entryRemoved)
                for (const auto& [key, name] : removed) options.entryRemoved(key, name);
        }
    }

    void deliver(const std::vector<std::string>& keys) {
        for (const auto& key : keys) {
            // Taken before the key is looked up again: unwatch() either erases the key first, and
            // the delivery is skipped, or waits until the callback is over.
            std::lock_guard running(delivering);
            {
                std::lock_guard lock(mutex);
                if (!trees.count(key)) continue;
            }
            try {
                // `mutex` is free here, so the callback may call watch() or watchFolder(). It must
                // not call unwatch(), which would wait for the `delivering` lock this thread
                // holds. An exception is swallowed because leaving the thread function would end
                // the program.
                changed(key);
            } catch (...) {
            }
        }
    }

    void run() {
        for (;;) {
            // -1 lets poll wait without limit; a pending tree shortens this to the nearest end of
            // a spell.
            int timeout = -1;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                const Clock::time_point now = Clock::now();
                for (const auto& [key, tree] : trees) {
                    if (!tree.pending) continue;
                    // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and
                    // the loop would spin until the spell ended.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tree.quietAt - now).count();
                    const int ms = static_cast<int>(std::max<long long>(0, wait));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            std::uint64_t asked = 0;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reading sets the eventfd's counter back to zero; left unread, it would make
                // every later poll return at once.
                if (::read(wake, &count, sizeof count) < 0) count = 0;
            }
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // Noted before the events are read. A sync() that asks later may have events this
                // round does not see, so it waits for the next round.
                asked = syncAsked;
            }
            std::vector<std::string> due;
            readEvents(due);
            {
                std::lock_guard lock(mutex);
                const Clock::time_point now = Clock::now();
                const bool flush = asked > syncServed;
                for (auto& [key, tree] : trees) {
                    // A sync request ends the spell early, but still only for trees with a pending
                    // change.
                    if (tree.pending && (flush || now >= tree.quietAt)) {
                        tree.pending = false;
                        tree.quietAt = now + options.latency;
                        if (std::find(due.begin(), due.end(), key) == due.end()) due.push_back(key);
                    }
                }
            }
            deliver(due);
            {
                std::lock_guard lock(mutex);
                // Set only after deliver() has returned, so a caller of sync() wakes when the
                // callbacks of its round are done.
                if (asked > syncServed) syncServed = asked;
            }
            synced.notify_all();
        }
    }

    // The count stays in the eventfd until it is read, so a wake-up sent before the reader reaches
    // poll is not lost.
    void poke() {
        const std::uint64_t one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
        }
    }
};

FolderEvents::FolderEvents(std::function<void(const std::string& key)> changed, Options options)
    : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
    state_->options = std::move(options);
    state_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state_->fd >= 0 && state_->wake >= 0)
        state_->reader = std::thread([state = state_.get()] {
            pthread_setname_np(pthread_self(), "folder events");
            state->run();
        });
}

FolderEvents::~FolderEvents() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    // The flag is set first, then the reader is woken and joined, and only then are the
    // descriptors closed, since the reader uses them until it ends.
    if (state_->reader.joinable()) {
        state_->poke();
        state_->reader.join();
    }
    if (state_->fd >= 0) ::close(state_->fd);
    if (state_->wake >= 0) ::close(state_->wake);
}

FolderEvents::Watch FolderEvents::watch(const std::string& key, const fs::path& root) {
    if (!state_->reader.joinable()) return Watch::failed;
    std::lock_guard lock(state_->mutex);
    // The earlier tree goes before the new root is tried, so after `failed` the key has no watch
    // at all.
    if (auto old = state_->trees.find(key); old != state_->trees.end()) {
        state_->removeWatchesLocked(old->second);
        state_->trees.erase(old);
    }
    State::Tree tree;
    tree.root = root;
    // Added apart from the walk, because addTree skips a directory it cannot watch and would not
    // report a failed root.
    const int rootWatch = state_->add(root);
    if (rootWatch < 0) return Watch::failed;
    // The walk adds the root again, which gives the same watch back.
    state_->byWatch[rootWatch] = {key, root};
    tree.watches.insert(rootWatch);
    const bool complete = state_->addTree(key, tree, root);
    state_->trees.emplace(key, std::move(tree));
    return complete ? Watch::whole : Watch::partial;
}

FolderEvents::Watch FolderEvents::watchFolder(const std::string& key, const fs::path& folder) {
    if (!state_->reader.joinable()) return Watch::failed;
    std::lock_guard lock(state_->mutex);
    if (auto old = state_->trees.find(key); old != state_->trees.end()) {
        state_->removeWatchesLocked(old->second);
        state_->trees.erase(old);
    }
    const int wd = state_->add(folder, folderMask);
    if (wd < 0) return Watch::failed;
    State::Tree tree;
    tree.root = folder;
    // Makes readEvents report lost entries through `entryRemoved` and leave new subdirectories
    // unwatched.
    tree.recursive = false;
    tree.watches.insert(wd);
    state_->byWatch[wd] = {key, folder};
    state_->trees.emplace(key, std::move(tree));
    return Watch::whole;
}

void FolderEvents::unwatch(const std::string& key) {
    // Same lock order as deliver(), which rules out a deadlock between the two. Waiting here means
    // no callback for the key is still running on return.
    std::lock_guard running(state_->delivering);
    std::lock_guard lock(state_->mutex);
    auto it = state_->trees.find(key);
    if (it == state_->trees.end()) return;
    state_->removeWatchesLocked(it->second);
    state_->trees.erase(it);
}

void FolderEvents::sync() {
    if (!state_->reader.joinable()) return;
    std::unique_lock lock(state_->mutex);
    const std::uint64_t ticket = ++state_->syncAsked;
    state_->poke();
    // The wait releases `mutex`, which the reader needs to see the ticket.
    state_->synced.wait(lock, [&] { return state_->syncServed >= ticket || state_->stopping; });
}

}  // namespace kelvane::platform
