/*
 * Carries dragged documents and folders out of a store window. DocumentDrags builds a DragOutData
 * that holds the private reference at once and a stored callback for the file; the callback runs
 * inside retrieveData, while the drag is still going on. What it produces, and which keys were
 * held at that moment, stays in the data object until exec passes the drag's result to finish.
 * Only then can documents leave the store. The callbacks hold references to the list model and the
 * manager, so both must outlive the drag.
 */
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <QDrag>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

#include <unordered_map>

namespace fs = std::filesystem;

namespace kelvane {

// ---- Drag-out folder ----

fs::path DragOutFolder::root() {
    try {
        return platform::Paths::privateTemporaryFolder();
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

std::optional<fs::path> DragOutFolder::fresh() {
    try {
        return platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::dragOut);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

void DragOutFolder::clear() {
    platform::TemporaryWork::removeOwn(platform::TemporaryWork::Kind::dragOut);
}

// ---- Drag data ----

QString DragOutData::referenceType() {
    return QString::fromLatin1(drop::docRefMimeType.data(), static_cast<qsizetype>(drop::docRefMimeType.size()));
}

QString DragOutData::uriListType() {
    return QStringLiteral("text/uri-list");
}

DragOutData::DragOutData(const std::string& reference) {
    setData(referenceType(), QByteArray::fromStdString(reference));
}

void DragOutData::offerFile(Produce produce) {
    produce_ = std::move(produce);
}

// The URL type is announced as soon as a producer is set, without running it, so a receiver can
// look at the formats without a copy being written.
QStringList DragOutData::formats() const {
    QStringList out = QMimeData::formats();
    if (produce_ && !out.contains(uriListType())) out.append(uriListType());
    return out;
}

bool DragOutData::hasFormat(const QString& mimeType) const {
    return formats().contains(mimeType);
}

// The flag is set before the producer runs, so a failed copy is not tried again: later requests
// find file_ empty. The keys are read here because they count at the moment of the request, not at
// the start or end of the drag.
void DragOutData::produceOnce() const {
    if (asked_) return;
    asked_ = true;
    const auto held = modifiers ? modifiers() : QGuiApplication::queryKeyboardModifiers();
    moveOut_ = held & (Qt::AltModifier | Qt::ControlModifier);
    file_ = produce_();
}

// Asking for the URL type is what triggers the copy, so code that only wants to know whether a
// file is offered should use offersFile or hasFormat. A QVariantList, which QMimeData::urls() asks
// for, gets the URL as a one-element list; other requests get the encoded URL as one line ended by
// CR LF.
QVariant DragOutData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != uriListType() || !produce_) return QMimeData::retrieveData(mimeType, type);
    produceOnce();
    if (!file_) return {};
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file_->string()));
    if (type.id() == QMetaType::QVariantList) return QVariantList{QVariant(url)};
    return url.toEncoded() + "\r\n";
}

// Nothing is removed unless the drop was accepted, Alt or Ctrl was held at the request, and a copy
// was made. With a failed copy movesOut() is false, so the store keeps everything.
void DragOutData::finish(Qt::DropAction result) {
    if (finished_) return;
    finished_ = true;
    if (result == Qt::IgnoreAction || !movesOut() || !onMovedOut) return;
    onMovedOut();
}

// ---- Drags of a window ----

namespace {

//! A copy of `file` in a fresh drag-out folder under `name`.
std::optional<fs::path> copyOut(const fs::path& file, const std::string& name) {
    // Each copy gets its own new folder, so two documents with the same file name do not collide,
    // and the copy can refuse to overwrite.
    const auto folder = DragOutFolder::fresh();
    if (!folder) return std::nullopt;
    const fs::path target = *folder / KBBrowser::safePathComponent(name);
    std::error_code ec;
    fs::copy_file(file, target, fs::copy_options::none, ec);
    if (ec) return std::nullopt;
    return target;
}

// The error code overload keeps an unreadable path from throwing; it then counts as no source. A
// folder at the path does not count either.
bool sourceExists(const KBDocument& document) {
    std::error_code ec;
    return document.sourcePath && !document.sourcePath->empty() && fs::is_regular_file(*document.sourcePath, ec);
}

}  // namespace

bool DocumentDrags::fileAtHand(const KBDocument& document) const {
    if (sourceExists(document)) return true;
    return list_.window().manager().openableStoredExtension(document.id, document.projectId).has_value();
}

// Keeps the same order as fileAtHand, source file first. The two must agree, since fileAtHand
// decides whether a file is offered and this one delivers it. The result may still be empty if the
// file has gone in between.
std::optional<fs::path> DocumentDrags::fileOf(const KBDocument& document) const {
    if (sourceExists(document)) return fs::path(*document.sourcePath);
    return list_.window().manager().openableStoredFile(document.id, document.projectId);
}

// The reference may cover several documents, while the file and the removal after a move out
// concern only this one. Without a file at hand just the reference is offered, so other programs
// get no URL type. The callback keeps its own copy of the document, as it runs later.
DragOutData* DocumentDrags::documentData(const KBDocument& document) const {
    auto* data = new DragOutData(KBBrowser::docRefText(list_.dragDocIds(document)));
    if (!fileAtHand(document)) return data;
    // Only the dragged document's own file travels, also for several.
    data->offerFile([drags = *this, document]() -> std::optional<fs::path> {
        const auto file = drags.fileOf(document);
        if (!file) return std::nullopt;
        return copyOut(*file, document.filename);
    });
    data->onMovedOut = [&manager = list_.window().manager(), id = document.id] { manager.removeAfterDragOut(id); };
    return data;
}

// Sibling folders go through the list's own sorting. Whether an item has a file is asked through
// fileAtHand, so building the entries decrypts nothing.
std::vector<KBBrowser::FolderExportItem> DocumentDrags::exportEntries(const KBFolder& folder) const {
    const auto& scope = list_.window().scope();
    return KBBrowser::folderExportItems(
        folder.id, scope.documents(), scope.folders(),
        [this](std::vector<KBFolder> folders) { return list_.sortedFolders(folders); },
        [this](const KBDocument& d) { return fileAtHand(d); });
}

DragOutData* DocumentDrags::folderData(const KBFolder& folder, bool withTree) const {
    auto* data = new DragOutData(KBBrowser::folderRefText(folder.id));
    if (!withTree) return data;
    auto items = exportEntries(folder);
    if (items.empty()) return data;
    const auto& scope = list_.window().scope();
    std::unordered_map<std::string, KBDocument> byId;
    for (const auto& d : scope.documents()) byId.emplace(d.id, d);
    // Shared by both callbacks: the producer corrects hasFile to what was really copied, and the
    // move out reads that result. Separate copies would let the removal act on the first guess.
    auto got = std::make_shared<std::vector<KBBrowser::FolderExportItem>>(items);
    data->offerFile([drags = *this, folder, byId, got]() -> std::optional<fs::path> {
        // Each file is found only now: a vault's documents are decrypted for this receiver alone.
        std::vector<KnowledgeBaseManager::ExportEntry> entries;
        // An entry is added for items without a file too, so that index i means the same document
        // in entries and in got when the sizes are compared below.
        for (auto& item : *got) {
            std::optional<fs::path> file;
            if (auto found = byId.find(item.docId); found != byId.end() && item.hasFile)
                file = drags.fileOf(found->second);
            item.hasFile = file.has_value();
            entries.push_back({item.relativePath, file, std::nullopt});
        }
        const auto base = DragOutFolder::fresh();
        if (!base) return std::nullopt;
        const auto root = KnowledgeBaseManager::exportFolderTree(folder.name, entries, *base);
        if (!root) return std::nullopt;
        // Only what the copy holds whole leaves the store on a move out: a file that could not
        // be copied (a path too long, a full disk) keeps its document.
        for (std::size_t i = 0; i < got->size(); ++i) {
            auto& item = (*got)[i];
            // Items without a file have an empty sourceURL, so they must be skipped before it is
            // read.
            if (!item.hasFile) continue;
            std::error_code copied, source;
            const auto size = fs::file_size(*root / item.relativePath, copied);
            // With a source of 4096 bytes and a copy of 1024, hasFile becomes false and the
            // document stays in the store. A failure to read either size has the same effect. The
            // source's error code is tested last because the call before it fills it.
            item.hasFile = !copied && size == fs::file_size(*entries[i].sourceURL, source) && !source;
        }
        return root;
    });
    // The document and folder lists are copied when the drag starts, so the removal is worked out
    // from the same state as the exported items, even if the scope changes meanwhile.
    data->onMovedOut = [&manager = list_.window().manager(), folderId = folder.id, documents = scope.documents(),
                        folders = scope.folders(), got] {
        const auto removal = KBBrowser::dragOutRemoval(folderId, documents, folders, *got);
        for (const auto& id : removal.docIds) manager.removeAfterDragOut(id);
        for (const auto& id : removal.folderIds) manager.removeFolderAfterDragOut(id);
    };
    return data;
}

void DocumentDrags::exec(QWidget* source, DragOutData* data) {
    // Owned by the window: a tile that starts the drag may be rebuilt while the drag runs.
    auto* drag = new QDrag(source->window());
    drag->setMimeData(data);
    // Blocks until the drag has ended, so the producer has already run, if it was asked, when
    // finish looks at its result. Copy is the default action.
    const auto result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    data->finish(result);
}

}  // namespace kelvane
