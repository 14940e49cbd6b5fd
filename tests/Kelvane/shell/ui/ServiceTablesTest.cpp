// The tables `serve` and the window hand the launch sequence, built by the program's own
// functions: every hook the launch, the openers and the quit path call is set, and the ones
// that stay empty are named here with the reason.
#include "Kelvane/shell/ui/ProgramParts.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/window/ui/GuiShell.h"
#include "KelvaneCore/services/CoreServices.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kelvane;

namespace {

using Services = AppDelegate::Services;

// Whether each hook of a table is set, by name.
std::map<std::string, bool> hooksOf(const Services& s) {
    // Each std::function is turned into a bool explicitly, so reading a hook never calls it. The
    // names are typed by hand and have to match the keys of the two maps of empty hooks below: a
    // misspelt key there excuses nothing, and its hook is then expected to be set.
    return {
        {"activateModelCache", bool(s.activateModelCache)},
        {"applySleepSetting", bool(s.applySleepSetting)},
        {"installCoreBridge", bool(s.installCoreBridge)},
        {"limitModelCache", bool(s.limitModelCache)},
        {"requestNotificationPermission", bool(s.requestNotificationPermission)},
        {"startAPIServer", bool(s.startAPIServer)},
        {"takeOverFieldData", bool(s.takeOverFieldData)},
        {"resumeAfterLaunch", bool(s.resumeAfterLaunch)},
        {"rereadNonLatinDocuments", bool(s.rereadNonLatinDocuments)},
        {"startWatchFolder", bool(s.startWatchFolder)},
        {"startFolderWatchers", bool(s.startFolderWatchers)},
        {"cleanUpStoredFiles", bool(s.cleanUpStoredFiles)},
        {"disableDesktopSearch", bool(s.disableDesktopSearch)},
        {"removeFileManagerEntry", bool(s.removeFileManagerEntry)},
        {"startCrashReporter", bool(s.startCrashReporter)},
        {"documentProject", bool(s.documentProject)},
        {"activate", bool(s.activate)},
        {"raiseMainWindow", bool(s.raiseMainWindow)},
        {"showChatMode", bool(s.showChatMode)},
        {"setPendingProjectTab", bool(s.setPendingProjectTab)},
        {"importPackage", bool(s.importPackage)},
        {"processFiles", bool(s.processFiles)},
        {"saveWindowSession", bool(s.saveWindowSession)},
        {"closeDatabase", bool(s.closeDatabase)},
        {"removePreviewFolders", bool(s.removePreviewFolders)},
        {"exitNow", bool(s.exitNow)},
    };
}

// Empty in both tables, and why.
const std::map<std::string, std::string> emptyEverywhere = {
    {"installCoreBridge", "the core library's hooks are filled at the top of main, before any verb runs"},
    {"removeFileManagerEntry", "no file-manager entry exists on Linux; the launch only clears the setting"},
    {"exitNow", "the delegate's own default, std::_Exit"},
};
// Empty only without a window, and why.
const std::map<std::string, std::string> emptyWithoutWindow = {
    {"activate", "no window to bring forward"},
    {"raiseMainWindow", "no window to bring forward"},
    {"showChatMode", "no window to switch"},
    {"saveWindowSession", "the windows' saved session is kept as the last windowed run left it"},
    {"importPackage", "importing a package asks how in the window's dialogs"},
};

// Checks both directions: a hook that is empty without being listed fails, and so does a listed
// one that has been set. For "activate", window false finds it in emptyWithoutWindow, so it must
// be empty; window true skips that map, so it must be set. "exitNow" is in emptyEverywhere and
// must be empty either way. When a hook gains or loses its function, its entry in the maps has to
// change too.
void expectTable(const Services& services, bool window) {
    for (const auto& [name, set] : hooksOf(services)) {
        const bool meantEmpty = emptyEverywhere.count(name) || (!window && emptyWithoutWindow.count(name));
        // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports every
        // wrong hook with its table and state.
        EXPECT_EQ(set, !meantEmpty) << (window ? "window: " : "serve: ") << name << (set ? " is set" : " is empty");
    }
}

TEST(ServiceTables, EveryHookTheLaunchTheOpenersAndTheQuitCallIsSet) {
    const std::vector<std::string> arguments{"kelvane"};
    expectTable(program::services(arguments), false);
    // A null shell pointer is enough here, because the test looks at whether the hooks are set and
    // calls none of them.
    GuiShell* windows = nullptr;
    expectTable(program::windowServices(arguments, windows), true);
}

TEST(ServiceTables, TheCoreHooksTheAPIAndTheStoresCallAreFilled) {
    // The hooks are static and shared by the whole test process. Resetting them before
    // installHooks keeps one filled by an earlier test from passing for one installed here.
    CoreServices::reset();
    program::installHooks();
    // The bools are a snapshot, so the map has to be built after installHooks. The last entry
    // belongs to CoreLog, not CoreServices.
    const std::map<std::string, bool> hooks = {
        {"chatHandler", bool(CoreServices::chatHandler)},
        {"multiImageChatHandler", bool(CoreServices::multiImageChatHandler)},
        {"modelSupportsImages", bool(CoreServices::modelSupportsImages)},
        {"modelDisplayName", bool(CoreServices::modelDisplayName)},
        {"detailedChatHandler", bool(CoreServices::detailedChatHandler)},
        {"tokenCounter", bool(CoreServices::tokenCounter)},
        {"imageTextHandler", bool(CoreServices::imageTextHandler)},
        {"contextWindow", bool(CoreServices::contextWindow)},
        {"embedHandler", bool(CoreServices::embedHandler)},
        {"embeddingModelId", bool(CoreServices::embeddingModelId)},
        {"embeddingModelAvailable", bool(CoreServices::embeddingModelAvailable)},
        {"settings", bool(CoreServices::settings)},
        {"log sink", bool(CoreLog::sink)},
    };
    // The name is streamed into the failure, since a bare false would not tell which hook is
    // empty.
    for (const auto& [name, set] : hooks) EXPECT_TRUE(set) << name;
}

}  // namespace
