// The interactive import: the mode dialog's content, the import's questions and its
// reports to the user.
#include "Kelvane/packages/ImportServices.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"

#include <memory>
#include <mutex>
#include <set>

namespace kelvane::ProjectArchive {

namespace {

constexpr std::string_view newInformativeText = "Import as a new knowledge store with this name:";
constexpr std::string_view existingInformativeText =
    "A knowledge store named \"%1$@\" already exists. Import as a new knowledge store, or merge into the existing "
    "one? Merging adds new documents and Q&A pairs – nothing existing is changed or deleted.";
// Chosen when the existing store is not a vault and the package is encrypted. ModeDialog::make
// leaves out the merge button in the same case, so text and buttons agree.
constexpr std::string_view encryptedExistingText =
    "A knowledge store named \"%1$@\" already exists. This package is encrypted: it is imported as a new "
    "knowledge store, since merging it into a store that is not a vault would leave its documents unencrypted.";
// The counts are whole words ("1 new document", "2 new documents"), filled in before the format.
constexpr std::string_view finishedText = "%1$@ imported, %2$d replaced, %3$d skipped because %4$@.";
// Starts with a space because it is appended to finishedText. The second placeholder takes a list
// of names already quoted and joined.
constexpr std::string_view renamedText =
    " %1$d of them came in under a new name, since a different file of the same name was already in the folder: "
    "%2$@.";
// The verb travels inside the counted phrase: "3 documents are being" fills the second
// placeholder, which "indexed" then completes.
constexpr std::string_view importedText = "Knowledge Store \"%1$@\" imported: %2$@ indexed, %3$@, %4$@, %5$@, %6$@.";
constexpr std::string_view draftsPresentText = " %1$@ left out: the store already has drafts of their titles.";
constexpr std::string_view failedText = "Import failed: %@";

//! Spaces and tabs only: a line break the user typed stays in the name.
}  // namespace

// Returns the base itself when no store has it, otherwise the first free numbered form: with "Tax"
// and "Tax (1)" taken, the result is "Tax (2)". Names are compared as exact strings here, whereas
// ModeDialog::make looks for an existing store with givenname::sameName.
std::string freeName(const std::string& base, const std::vector<KBProject>& projects) {
    std::set<std::string> names;
    for (const auto& p : projects) names.insert(p.name);
    std::string candidate = base;
    for (int n = 1; names.count(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    return candidate;
}

// Builds the dialog from a list of stores read beforehand. The first store whose name matches
// becomes the merge target; later matches are not considered. The existing store's id and name are
// set even when merging is ruled out, because the text still names that store.
ModeDialog ModeDialog::make(const PreparedImport& package, const std::vector<KBProject>& projects) {
    ModeDialog d;
    d.message = "Import Knowledge Store";
    bool existingIsVault = false;
    for (const auto& p : projects) {
        if (givenname::sameName(p.name, package.projectName)) {
            d.existingProjectId = p.id;
            d.existingProjectName = p.name;
            existingIsVault = p.isVault;
            break;
        }
    }
    // An encrypted package merges into a vault only: its documents never land in a plain store.
    const bool mergeable = d.existingProjectId && (!package.importedVault || existingIsVault);
    // Tested before the format call, which dereferences the name.
    if (!d.existingProjectName)
        d.informativeText = std::string(newInformativeText);
    else
        d.informativeText = PositionalFormat::format(mergeable ? existingInformativeText : encryptedExistingText,
                                                     {*d.existingProjectName});
    // A package's name may hold anything: the field offers it as the store name rule keeps a
    // found name, so the suggestion can be taken as it stands.
    d.suggestedName =
        freeName(givenname::foundName(package.projectName, givenname::NameKind::store).value_or(""), projects);
    d.buttons.push_back(Button::importAsNew);
    if (mergeable) d.buttons.push_back(Button::merge);
    d.buttons.push_back(Button::cancel);
    return d;
}

std::string ModeDialog::title(Button button) {
    switch (button) {
        case Button::importAsNew: return "Import as New Knowledge Store";
        case Button::merge: return "Merge into Existing";
        case Button::cancel: break;
    }
    return "Cancel";
}

// Turns the answer into a mode; an empty result means that nothing is imported. The typed name
// matters only for a new store and is passed on even if trimming leaves it empty.
std::optional<ImportMode> ModeDialog::modeFor(Button pressed, const std::string& fieldText) const {
    if (pressed == Button::importAsNew) return ImportMode::newStore(trimmedEnds(fieldText, textends::spacesAndTabs));
    // The id alone is not enough: an encrypted package that meets a plain store has an id here but
    // no merge button. Checking the offered buttons keeps such a merge from being accepted.
    if (pressed == Button::merge && existingProjectId &&
        std::find(buttons.begin(), buttons.end(), Button::merge) != buttons.end())
        return ImportMode::merge(*existingProjectId);
    return std::nullopt;
}

// The log line is written in every case, the dialog shown only when there is one, so a run without
// dialogs still leaves a trace of the failure.
void presentImportError(const std::exception& error, const ImportEnvironment& environment) {
    ImportServices s(environment);
    const std::string text = PositionalFormat::format(failedText, {std::string(error.what())});
    s.log.log(text, LogLevel::error);
    if (s.dialogs) s.dialogs->inform("Kelvane", text);
}

// Prepares the package, asks for the mode, runs the import and reports it. The result is empty
// after a failure, a cancelled dialog or a cancelled run. Documents may still be indexing when it
// returns; the finished callback reports the end separately.
std::optional<ImportResult> interactiveImport(const std::filesystem::path& file, const ImportEnvironment& environment) {
    ImportServices s(environment);
    OpenEnvironment opening = environment.opening;
    // Set on a copy, since the caller's environment is const.
    opening.prompter = s.dialogs;
    std::shared_ptr<PreparedImport> package;
    try {
        package = prepare(file, opening);
    } catch (const std::exception& e) {
        // No cleanup here: when prepare throws, the package pointer was never assigned.
        presentImportError(e, environment);
        return std::nullopt;
    }

    const auto projects = s.onMain([&] { return s.manager.projects(); });
    const ModeDialog dialog = ModeDialog::make(*package, projects);
    // Stays empty without dialogs, so the import then ends like a cancelled one: nobody could have
    // chosen a mode.
    std::optional<ImportMode> mode;
    if (s.dialogs) {
        const auto answer = s.dialogs->chooseMode(dialog);
        mode = dialog.modeFor(answer.pressed, answer.fieldText);
    }
    if (!mode) {
        package->cleanup();
        return std::nullopt;
    }

    // Copied out of the local services because the callback can run after this function has
    // returned. The dialogs object must therefore live until then.
    ImportDialogs* dialogs = s.dialogs;
    // Known once the run has placed the documents, long before the completion calls back.
    struct Renamed {
        std::mutex lock;
        std::vector<std::string> names;
    };
    // Shared ownership keeps the list alive for the callback once this function's own pointer is
    // gone.
    auto renamed = std::make_shared<Renamed>();
    // With 2 added, 0 replaced and 1 skipped the text reads "2 new documents imported, 0 replaced,
    // 1 skipped because it already exists."
    auto finished = [dialogs, renamed](int added, int replaced, int skipped) {
        if (!dialogs) return;
        std::string text = PositionalFormat::format(
            finishedText,
            {counted(added, "new document", "new documents"), std::int64_t{replaced}, std::int64_t{skipped},
             std::string(pluralForm(skipped, "it already exists", "they already exist"))});
        std::lock_guard lock(renamed->lock);
        if (!renamed->names.empty()) {
            std::string names;
            // The separator depends on whether anything was written yet: a.pdf and b.pdf become
            // "a.pdf", "b.pdf", each in its own quotes.
            for (const auto& name : renamed->names) names += (names.empty() ? "\"" : ", \"") + name + "\"";
            text += PositionalFormat::format(renamedText, {std::int64_t(renamed->names.size()), names});
        }
        dialogs->inform("Import finished", text);
    };
    try {
        ImportResult result = run(package, *mode, finished, environment);
        {
            // The callback reads the list under the same lock, possibly on another thread. The
            // inner block releases it before the report is built.
            std::lock_guard lock(renamed->lock);
            renamed->names = result.renamed;
        }
        std::string text = PositionalFormat::format(
            importedText,
            {result.projectName, counted(result.documentCount, "document is being", "documents are being"),
             counted(result.qaCount, "Q&A pair", "Q&A pairs"), counted(result.chatCount, "chat", "chats"),
             counted(result.draftCount, "draft", "drafts"), counted(result.deadlineCount, "deadline", "deadlines")});
        // Zero adds no sentence, so the usual report stays short.
        if (result.draftsPresent >= 1)
            text += PositionalFormat::format(draftsPresentText,
                                             {counted(result.draftsPresent, "draft was", "drafts were")});
        s.log.log(text, LogLevel::success);
        s.onMain([&] { s.window.showChatTab(); });
        s.notifications.post(AppNotifications::openProjectKnowledgeBase, result.projectId);
        return result;
    } catch (const ImportCancelledError&) {
        // A cancelled run ends quietly, with neither the log line nor the dialog that other
        // failures get.
        return std::nullopt;
    } catch (const std::exception& e) {
        package->cleanup();
        // Called after the cleanup, so the package is already cleared away while the error dialog
        // is open.
        presentImportError(e, environment);
        return std::nullopt;
    }
}

}  // namespace kelvane::ProjectArchive
