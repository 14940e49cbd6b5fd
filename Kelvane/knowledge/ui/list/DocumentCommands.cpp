/*
 * Carries out what a user does to documents in a store window: renaming one in place, renaming
 * many by the model or from stored field values, copying and pasting. Methods read window state on
 * the calling side, pack copies of what they need into a job, and hand it either to the worker or
 * to the manager's edit order. Both routes pass through countedTask, which keeps the running
 * count. Whatever a job has to say to the window is posted back to the main thread. Jobs can
 * outlive this object, so posts that touch it first check the shared alive_ flag.
 */
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"

#include "Kelvane/knowledge/ui/list/DocumentClipboard.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <QStringList>

#include <filesystem>

namespace kelvane {

// The view-model is held twice: the reference serves the calls, the QPointer only tells the
// destructor whether the view-model still exists.
DocumentCommands::DocumentCommands(DocumentListModel& list, Executor* worker, QObject* parent)
    : QObject(parent),
      list_(list),
      window_(list.window()),
      windowAlive_(&list.window()),
      worker_(worker ? *worker : ThreadPool::shared()) {
    auto& manager = window_.manager();
    // The default operations capture the manager and not this object, so a job holding a copy of
    // them does not depend on the commands being alive.
    env_.autoName = [&manager](const KBDocument& d) { manager.autoNameDocumentNow(d); };
    env_.rename = [&manager](const KBDocument& d, const std::string& name) {
        return manager.renameDocumentNow(d, name);
    };
    // This hook does capture this, so it must be emptied before the object goes; the destructor
    // does that.
    window_.dialogs().hooks().kiUmbenennenStarten = [this](const std::vector<KBDocument>& documents) {
        kiUmbenennenStarten(documents);
    };
}

// Jobs hold their own share of the flag, so it stays readable after this object is gone. Once it
// is false, posts still waiting on the main thread return without touching any member.
DocumentCommands::~DocumentCommands() {
    *alive_ = false;
    // If the view-model went first, window_ refers to a destroyed object and the hook went with
    // it, so nothing is left to clear.
    if (windowAlive_) window_.dialogs().hooks().kiUmbenennenStarten = nullptr;
}

// The log is looked up on each call, so one put into the environment after construction is used by
// the next command.
LogManager& DocumentCommands::log() const {
    return env_.log ? *env_.log : LogManager::shared();
}

// The count rises here, when the job is made, not when it starts, so a queued job already counts
// as running. It falls after work has returned, in a post to the main thread; that keeps running_
// a plain int with no lock. The wrapper itself reads no member off the main thread.
std::function<void()> DocumentCommands::countedTask(std::function<void()> work) {
    ++running_;
    return [this, alive = alive_, work = std::move(work)] {
        work();
        MainExecutor::shared().post([this, alive] {
            if (*alive) --running_;
        });
    };
}

void DocumentCommands::runOnWorker(std::function<void()> work) {
    worker_.post(countedTask(std::move(work)));
}

// Renames go this way and not through runOnWorker because two of them on a pool could finish in
// either order, and the older name could win.
void DocumentCommands::editInOrder(std::function<void()> work) {
    window_.manager().inEditOrder(countedTask(std::move(work)));
}

// ---- Inline renaming ----

void DocumentCommands::startInlineRename(const KBDocument& document) {
    auto& state = window_.state();
    const auto mode = list_.viewMode();
    // These two views edit the name in place, so the state gets the document's id and its name in
    // shown form. The id is what marks the field as open; commit and cancel both test it.
    if (mode == KBBrowser::ViewMode::list || mode == KBBrowser::ViewMode::icons) {
        state.updateRename([&](auto& r) {
            r.inlineRenameText = givenname::shownForm(document.filename);
            r.inlineRenameDocId = document.id;
        });
        return;
    }
    state.updateDialogs([&](auto& d) { d.renameDocTarget = document; });
}

void DocumentCommands::commitInlineRename() {
    auto& state = window_.state();
    // A copy, because the reset below empties the id in the state while the lookup after it still
    // needs the value.
    const auto open = state.rename().inlineRenameDocId;
    if (!open) return;
    // Closed first: the focus loss that follows a Return finds nothing to commit.
    const std::string text = state.rename().inlineRenameText;
    state.updateRename([](auto& r) {
        r.inlineRenameDocId.reset();
        r.inlineRenameFocused = false;
    });
    // The document is looked up again by id, so the job gets its present record. If it has left
    // the list while the field was open, the field still closes and nothing is renamed.
    for (const auto& d : window_.scope().documents())
        if (d.id == *open) {
            // typedName turns the shown form back with the help of the present file name. The job
            // holds copies only, and the refusal that rename may return is not used here.
            editInOrder([rename = env_.rename, d, name = givenname::typedName(text, d.filename)] { rename(d, name); });
            break;
        }
    state.updateSelection([](auto& s) { s.filesAreaFocused = true; });
}

void DocumentCommands::cancelInlineRename() {
    auto& state = window_.state();
    // Without an open field an Escape must leave the focus where it is, so the method ends before
    // the selection is touched.
    if (!state.rename().inlineRenameDocId) return;
    state.updateRename([](auto& r) {
        r.inlineRenameDocId.reset();
        r.inlineRenameFocused = false;
    });
    state.updateSelection([](auto& s) { s.filesAreaFocused = true; });
}

// ---- Batches ----

void DocumentCommands::kiUmbenennenStarten(const std::vector<KBDocument>& documents) {
    auto& state = window_.state();
    const int total = static_cast<int>(documents.size());
    TaskHandle task;
    // The starting progress and the new task handle go in with one update, so observers do not see
    // one without the other. The local copy of the handle identifies this run from here on.
    state.updatePanel([&](auto& p) {
        p.kiUmbenennen = std::pair(0, total);
        task = KnowledgeBaseState::replaceTask(p.kiUmbenennenAufgabe);
    });
    // Called on the worker, acts on the main thread. The alive flag is tested before window_ is
    // used, and the handle is compared next: once another run has replaced it in the panel, late
    // reports of this run are dropped. An empty value ends the display and gives the handle back.
    auto progress = [this, alive = alive_, task](std::optional<std::pair<int, int>> value) {
        MainExecutor::shared().post([this, alive, task, value] {
            if (!*alive) return;
            auto& st = window_.state();
            if (st.panel().kiUmbenennenAufgabe != task) return;
            st.updatePanel([&](auto& p) {
                p.kiUmbenennen = value;
                if (!value) p.kiUmbenennenAufgabe.reset();
            });
        });
    };
    runOnWorker([documents, total, task, progress, autoName = env_.autoName, &log = log(),
                 &manager = window_.manager()] {
        int failed = 0;
        std::string firstError;
        for (int i = 0; i < total; ++i) {
            if (task.isCancelled()) break;
            // Reports the files finished before this one: with 5 documents the panel gets (0, 5)
            // first and (4, 5) last, then the empty value.
            progress(std::pair(i, total));
            const auto& d = documents[static_cast<std::size_t>(i)];
            // Stop ends the model's request in hand too: a model that never answers would
            // otherwise hold the stopped run until its time-out, and then its analysis and tags.
            RequestContext stoppable;
            stoppable.stop = task.stopToken();
            // The binding lasts for one turn of the loop. It is declared after the context it
            // refers to, so it is destroyed before it.
            RequestContext::Binding binding(stoppable);
            try {
                autoName(d);
            } catch (const std::exception& e) {
                // Stopped by the user: no failure of the file.
                if (task.isCancelled()) break;
                // Every failure is counted and logged, but only the first one's text is kept for
                // the status row. With 3 failures among 10 files the row says 3 of 10 and gives
                // the first reason.
                if (failed++ == 0) firstError = e.what();
                log.log(QObject::tr("Rename failed for %1: %2")
                            .arg(shownName(d.filename), QString::fromStdString(e.what()))
                            .toStdString(),
                        LogLevel::warning);
            }
        }
        // Reached after a stop as well as after the last file, so the progress display is cleared
        // either way, and failures met before the stop are still reported.
        progress(std::nullopt);
        // The panel only shows progress: failed files are said in the window's status row,
        // not only in the log.
        if (failed > 0)
            MainExecutor::shared().post([&manager, failed, total, firstError, projectId = documents.front().projectId] {
                // The project is set before the text, so code reacting to the new error finds the
                // project it belongs to. Taking the first document's project is valid here because
                // a failure means the list was not empty.
                manager.lastErrorProjectId = projectId;
                manager.lastError.set(QObject::tr("%1 of %2 files could not be renamed: %3")
                                          .arg(failed)
                                          .arg(total)
                                          .arg(QString::fromStdString(firstError))
                                          .toStdString());
            });
        manager.refreshNow();
    });
}

// Works in two steps: the field values are copied out of the index here, then the names are built
// and applied in the edit order. Documents without a record are passed over and appear in no
// count.
void DocumentCommands::belegUmbenennenLautFeldern(const std::vector<KBDocument>& documents) {
    // The records as they are now; the index changes on the main thread only.
    struct Named {
        KBDocument document;
        std::optional<std::string> date, type, details;
    };
    std::vector<Named> records;
    if (const auto* index = window_.belegIndex())
        for (const auto& d : documents) {
            const auto found = index->saetze().find(d.id);
            if (found == index->saetze().end()) continue;
            const auto& record = found->second;
            std::optional<std::string> details = record.details;
            // A record without details falls back to the issuer's name: an issuer object whose
            // name is "Muster GmbH" gives that as details. An issuer that is not an object, or a
            // name that is not a string, leaves the details empty.
            if (!details) {
                const auto fields = record.felder();
                const auto issuer = fields.find("issuer");
                if (issuer != fields.end() && issuer->is_object()) {
                    const auto name = issuer->find("name");
                    if (name != issuer->end() && name->is_string()) details = name->get<std::string>();
                }
            }
            records.push_back({d, record.datum, record.dokumenttyp, details});
        }
    editInOrder([records, rename = env_.rename, &log = log(), &manager = window_.manager()] {
        std::vector<std::pair<KBDocument, std::string>> renames;
        for (const auto& record : records) {
            const KBDocument& d = record.document;
            // The extension comes with its dot: "scan.pdf" gives ".pdf", and "pdf" is passed on
            // below. For a name without one the empty case is kept apart, since substr(1) on an
            // empty string throws.
            const auto ext = std::filesystem::path(d.filename).extension().string();
            // Stored fields came from a model too: they pass the judge as its reply does,
            // against the document's text, which keeps a name it holds ("Kein Problem GmbH").
            std::string text;
            try {
                text = manager.documentText(d.id);
            } catch (const std::exception&) {
                // Unreadable: the parts are judged by their form alone.
            }
            const auto name = FileNames::buildFilename(
                LLMDocumentInfo::judged(record.date, record.type, record.details, ReplyGround(text)),
                ext.empty() ? std::string() : ext.substr(1), nullptr);
            // A document that already has the built name is left out, so it counts neither as
            // renamed nor as refused.
            if (name != d.filename) renames.emplace_back(d, name);
        }
        // Counted as they turned out: a refused rename is no renamed file.
        qlonglong renamed = 0;
        QStringList refusals;
        for (const auto& [d, name] : renames) {
            if (auto refusal = rename(d, name))
                refusals << QString::fromStdString(*refusal);
            else
                ++renamed;
        }
        manager.refreshNow();
        const QString done = counted(renamed, QObject::tr("file"), QObject::tr("files"));
        if (refusals.isEmpty()) {
            log.log(QObject::tr("%1 renamed from the document table.").arg(done).toStdString(), LogLevel::success);
            return;
        }
        // Equal refusal sentences are shown once, so the refused number is taken from the totals
        // and not from this list. With 5 renames, 2 done and 3 refused for one reason, the log
        // says 3 refused and gives the reason once.
        refusals.removeDuplicates();
        log.log(QObject::tr("%1 renamed from the document table, %2 refused: %3")
                    .arg(done)
                    .arg(renames.size() - static_cast<std::size_t>(renamed))
                    .arg(refusals.join(QStringLiteral(" ")))
                    .toStdString(),
                LogLevel::warning);
    });
}

// ---- Clipboard ----

void DocumentCommands::copySelection(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder,
                                     bool cut) {
    DocumentClipboard::Content record;
    for (const auto& d : docs) record.docIds.push_back(d.id);
    // A folder counts only when no documents are given, so a record never holds both.
    if (docs.empty() && folder) record.folderId = folder->id;
    record.projectId = window_.projectId();
    record.cut = cut;
    // The places are looked up on the worker. A document without one adds nothing to the
    // clipboard's files, but its id stays in the record, so pasting within the store still
    // includes it.
    runOnWorker([docs, record, &manager = window_.manager()]() mutable {
        std::vector<std::filesystem::path> urls;
        for (const auto& d : docs)
            if (auto url = manager.fileProviderURL(d)) urls.push_back(std::move(*url));
        // The clipboard is the application's: the copy lands even when the window has closed.
        MainExecutor::shared().post([urls = std::move(urls), record = std::move(record)]() mutable {
            auto& clipboard = DocumentClipboard::shared();
            // The change count returned by the write ties the record to this very clipboard
            // content; paste compares the two. The record is stored after the write, in the same
            // main-thread turn.
            record.changeCount = clipboard.write(urls);
            clipboard.content = std::move(record);
        });
    });
}

bool DocumentCommands::pasteIntoCurrentFolder() {
    // The view over all projects and a share with read rights take no paste; false tells the
    // caller that nothing was done.
    if (window_.projectId() == KnowledgeBaseViewModel::allProjectsID) return false;
    if (list_.myShareRole() == DocumentListModel::ShareRole::read) return false;
    const auto target = list_.currentTargetFolderId();
    auto& clipboard = DocumentClipboard::shared();
    const auto count = clipboard.changeCount();
    // The record is used only if the clipboard has not changed since and the same project is
    // shown. Recorded at count 12, it is ignored once another program's copy has raised the count
    // to 13, and the clipboard's files are imported instead. An unavailable count also leads
    // there.
    if (clipboard.content && count && clipboard.content->changeCount == *count &&
        clipboard.content->projectId == window_.projectId()) {
        // Copied out first, because the reset for a cut destroys the stored record.
        const auto record = *clipboard.content;
        // A cut is pasted once.
        if (record.cut) clipboard.content.reset();
        if (target) window_.state().updateSelection([&](auto& s) { s.expandedFolders.insert(*target); });
        auto& manager = window_.manager();
        if (record.cut) {
            for (const auto& id : record.docIds) manager.moveDocument(id, target);
            if (record.folderId) manager.moveFolder(*record.folderId, target);
        } else {
            // The documents are gathered into one call to the manager, each paired with the
            // target, while a cut moves them one by one.
            std::vector<KnowledgeBaseManager::DocumentCopy> copies;
            for (const auto& id : record.docIds) copies.push_back({id, target});
            manager.duplicateDocuments(std::move(copies));
            if (record.folderId) manager.duplicateFolder(*record.folderId, target);
        }
        return true;
    }
    const auto urls = clipboard.fileURLs();
    if (urls.empty()) return false;
    list_.ingestDropped(urls, target);
    return true;
}

std::optional<KBDocument> DocumentCommands::documentFor(const KBRetrievedChunk& chunk) const {
    return documentFor(chunk, window_.scope().documents());
}

// A hit from another kind of source ends before the search, so its docId is never compared with
// document ids. The static form takes the list as an argument and needs no window; a document no
// longer listed gives none.
std::optional<KBDocument> DocumentCommands::documentFor(const KBRetrievedChunk& chunk,
                                                        const std::vector<KBDocument>& documents) {
    if (chunk.sourceType != KBSourceType::document) return std::nullopt;
    for (const auto& d : documents)
        if (d.id == chunk.docId) return d;
    return std::nullopt;
}

}  // namespace kelvane
