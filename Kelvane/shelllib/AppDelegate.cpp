/*
 * Runs the launch sequence, routes the links and files handed to the program, and carries out the
 * quit. OpenedItems::parse sorts raw arguments, then open() passes document links to
 * openDocument() and files to the import or processing hooks. Slow lookups and upkeep go to the
 * pool, and window steps return to the main executor. Posted tasks capture `this`, so the delegate
 * must outlive whatever is still queued. Two atomic flags mark the phases: launched_ must be set
 * before a quit is held, and quitting_ lets a single held quit through.
 */
#include "Kelvane/shelllib/AppDelegate.h"

#include "KelvaneCore/services/Modellpuffer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kelvane {
namespace {

// The same word serves twice, as the URL scheme and as the package extension; they are separate
// constants because parse() compares the first exactly and isPackage() ignores case.
constexpr std::string_view scheme = "kelvane";
constexpr std::string_view documentHost = "document";
constexpr std::string_view packageExtension = "kelvane";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a broken escape stays as it is.
std::string percentDecoded(std::string_view text) {
    // Decodes byte by byte, so "%C3%A9" yields the two UTF-8 bytes of one letter. Output is not
    // scanned again: "%2541" becomes "%41", not "A".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound keeps both digits inside the text; a trailing "%4" fails it and is copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The scheme of an absolute URL ("name://…"); none for a path.
std::optional<std::string_view> urlScheme(std::string_view text) {
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // The cast matters: std::isalpha is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    for (char c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    return text.substr(0, colon);
}

struct LinkParts {
    std::string host;
    std::string path;
};

LinkParts linkParts(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    // With neither mark present both finds return npos, and the whole rest is kept.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {std::string(rest), ""};
    return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash))};
}

// The last component of a link's path, decoded: "/a/b/" gives "b", "/" gives "/".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::string(path);
    auto slash = path.rfind('/');
    return percentDecoded(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

OpenedItems OpenedItems::parse(const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
    OpenedItems items;
    for (const auto& argument : arguments) {
        if (argument.empty()) continue;
        auto found = urlScheme(argument);
        if (!found) {
            std::filesystem::path path(argument);
            // Normalising is purely textual: "../a.pdf" taken from "/home/u/docs" becomes
            // "/home/u/a.pdf" without touching the disk, so the file need not exist and symbolic
            // links are not resolved.
            items.files.push_back((path.is_absolute() ? path : cwd / path).lexically_normal());
        } else if (*found == scheme) {
            items.links.push_back(argument);
        } else if (*found == "file") {
            auto parts = linkParts(argument);
            if ((parts.host.empty() || parts.host == "localhost") && !parts.path.empty())
                items.files.emplace_back(percentDecoded(parts.path));
            else
                items.unopened.push_back(argument);
        } else {
            items.unopened.push_back(argument);
        }
    }
    return items;
}

AppDelegate::AppDelegate(Services services) : s_(std::move(services)) {
    // heldQuit() calls exitNow without testing it, so it has to be set from construction on.
    if (!s_.exitNow) s_.exitNow = [](int status) { std::_Exit(status); };
}

void AppDelegate::prepare() {
    call(s_.activateModelCache);
    call(s_.applySleepSetting);
}

void AppDelegate::finishLaunching() {
    // The exchange makes a second call return at once. The flag is set before the steps run, so a
    // quit requested during the launch is already held and waits for the main loop.
    if (launched_.exchange(true)) return;
    // Decrypted copies a crash left behind go before anything can open new ones.
    call(s_.removePreviewFolders);
    call(s_.installCoreBridge);
    SettingsReaders::registerLaunchDefaults(s_.settings);

    // llama.cpp keeps no buffer cache of its own; the runtime keeps the limit for its figures.
    int limitMB = Modellpuffer::grenzeMB(s_.physicalMemoryBytes);
    // Widened before multiplying, because the byte count can exceed an int: 4096 MB is
    // 4,294,967,296 bytes.
    if (s_.limitModelCache) s_.limitModelCache(std::uint64_t(limitMB) * 1'048'576ULL);
    s_.debugLog.append("MEMORY", "MLX cache limit " + std::to_string(limitMB) + " MB");

    call(s_.requestNotificationPermission);
    s_.log.log("Kelvane started. Log file: " + s_.log.logFileURL().string(), LogLevel::info);
    call(s_.startAPIServer);

    // The deferred steps wait on the main executor; their work blocks, so it runs on the pool.
    s_.main.postAfter(firstDeferredDelay, [this] {
        s_.pool.post([this] {
            call(s_.takeOverFieldData);
            call(s_.resumeAfterLaunch);
        });
    });
    s_.main.postAfter(secondDeferredDelay, [this] { s_.pool.post([this] { call(s_.rereadNonLatinDocuments); }); });

    if (s_.settings.boolValue(SettingsKeys::watchFolderEnabled)) call(s_.startWatchFolder);
    // Posting to the main executor first delays these two until the loop runs; the second hop
    // keeps their work off the main thread.
    s_.main.post([this] { s_.pool.post([this] { call(s_.startFolderWatchers); }); });
    s_.main.post([this] { s_.pool.post([this] { call(s_.cleanUpStoredFiles); }); });

    auto spotlight = s_.settings.object(SettingsKeys::spotlightEnabled);
    // Skipped only when the stored value is the boolean false. A missing value, true or another
    // type runs the removal once, and the false written below stops it from repeating at later
    // launches.
    if (!(spotlight && spotlight->is_boolean() && !spotlight->get<bool>())) {
        call(s_.disableDesktopSearch);
        s_.settings.set(SettingsKeys::spotlightEnabled, false);
        s_.log.log("Documents removed from the desktop search – Kelvane no longer offers desktop search.",
                   LogLevel::info);
    }
    if (s_.settings.boolValue(SettingsKeys::fileProviderEnabled)) {
        s_.settings.set(SettingsKeys::fileProviderEnabled, false);
        call(s_.removeFileManagerEntry);
        s_.log.log("File manager entry removed – Kelvane no longer offers knowledge stores in the file manager.",
                   LogLevel::info);
    }
    call(s_.startCrashReporter);
}

bool AppDelegate::isPackage(const std::filesystem::path& file) {
    // std::filesystem includes the dot in the extension, hence the erase: "Store.KELVANE" gives
    // ".KELVANE", then "kelvane". A file named just ".kelvane" has no extension and is not a
    // package.
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return textFolding::asciiLowercased(extension) == packageExtension;
}

std::string AppDelegate::packageNeedsWindow(const std::filesystem::path& package) {
    return "“" + package.filename().string() +
           "” was not imported: importing a knowledge-store package needs the program's window.";
}

void AppDelegate::open(const OpenedItems& items) {
    for (const auto& link : items.links) {
        // Checked again because OpenedItems is a plain struct that need not come from parse().
        // Links with a host other than "document" are ignored without a log entry.
        if (urlScheme(link) != scheme) continue;
        auto parts = linkParts(link);
        if (parts.host == documentHost) openDocument(lastPathComponent(parts.path));
    }
    std::vector<std::filesystem::path> packages, files;
    // Splits the files in one pass and keeps the given order within both groups.
    for (const auto& file : items.files) (isPackage(file) ? packages : files).push_back(file);
    if (!packages.empty()) {
        if (s_.importPackage) {
            // One after another: each import asks the user before it starts.
            s_.pool.post([this, packages] {
                for (const auto& package : packages) s_.importPackage(package);
            });
        } else {
            for (const auto& package : packages) s_.log.log(packageNeedsWindow(package), LogLevel::warning);
        }
    }
    if (!files.empty()) {
        s_.log.log(
            counted(static_cast<long long>(files.size()), "file", "files") + " received via “Open with Kelvane”.",
            LogLevel::info);
        if (s_.processFiles) {
            s_.processFiles(files);
        } else {
            s_.log.log("Processing loose files is not available in this version – " +
                           counted(static_cast<long long>(files.size()), "file", "files") + " not processed.",
                       LogLevel::warning);
        }
    }
}

void AppDelegate::openDocument(const std::string& docId) {
    // The store lookup may block, so it runs on the pool; the result returns to the main executor,
    // where the window hooks and notifications belong. Without a documentProject hook no store is
    // found and nothing opens.
    s_.pool.post([this, docId] {
        std::optional<std::string> projectId;
        try {
            if (s_.documentProject) projectId = s_.documentProject(docId);
        } catch (...) {
            return;  // an unreadable database opens nothing, like an unknown id
        }
        if (!projectId) return;
        s_.main.post([this, docId, projectId = *projectId] {
            call(s_.activate);
            call(s_.showChatMode);
            s_.notifications.post(AppNotifications::openProjectKnowledgeBase, projectId);
            // The store's window may only come with that notification's delivery, and a notification
            // nobody observes yet is lost: the document follows that delivery, on the executor that
            // delivers notifications.
            MainExecutor::shared().post(
                [this, docId] { s_.notifications.post(AppNotifications::openDocumentPreview, docId); });
        });
    });
}

void AppDelegate::openProjectTab(const std::string& projectId, const std::string& tab) {
    s_.main.post([this, projectId, tab] {
        call(s_.activate);
        call(s_.raiseMainWindow);
        call(s_.showChatMode);
        // The tab is stored before the notification goes out, since the notification carries just
        // the store's id and its observers must find the tab already waiting.
        if (s_.setPendingProjectTab) s_.setPendingProjectTab(projectId, tab);
        s_.notifications.post(AppNotifications::openProjectSettings, projectId);
    });
}

AppDelegate::TerminateReply AppDelegate::shouldTerminate() {
    if (!launched_) return TerminateReply::now;
    // Of several simultaneous requests, the exchange lets exactly one post the held quit; later
    // ones get `now`, so a repeated request can end the process without waiting.
    if (quitting_.exchange(true)) return TerminateReply::now;
    s_.main.post([this] { heldQuit(); });
    return TerminateReply::later;
}

void AppDelegate::abandonWork() {
    // Written straight to standard error: the log's own queue may be what still waits.
    std::fputs("Kelvane quit without waiting for the work still running.\n", stderr);
    if (s_.exitNow) s_.exitNow(0);
    // Reached if a supplied exitNow returns; this function is declared noreturn and must not come
    // back.
    std::_Exit(0);
}

void AppDelegate::heldQuit() {
    // A failing step must not keep the process alive: the exit comes regardless.
    for (const auto* hook : {&s_.saveEdits, &s_.saveWindowSession, &s_.closeDatabase, &s_.removePreviewFolders}) {
        // The try sits inside the loop so that one failing step does not skip the rest. The order
        // counts: edits and the window session are saved before the database closes.
        try {
            call(*hook);
        } catch (const std::exception& e) {
            s_.log.log(e.what(), LogLevel::error);
        } catch (...) {
        }
    }
    // The runtime's teardown is skipped either way; the line names a model only when one is loaded.
    if (!s_.localModelLoaded || s_.localModelLoaded())
        s_.log.log("Quitting with a loaded local model – skipping the model's teardown.", LogLevel::info);
    else
        s_.log.log("Quitting – no local model loaded.", LogLevel::info);
    // std::_Exit runs no destructors and flushes no streams, so both logs are written out before
    // the exit.
    s_.log.flush();
    s_.debugLog.sync();
    s_.exitNow(0);
}

}  // namespace kelvane
