/*
 * Takes files and folders through a queue, one file at a time: reads the text, asks the model
 * about it, renames the file and, if a format is set, writes a sidecar. enqueue expands folders on
 * expansion_; queue, counters and flags change on the main executor, where takeNextFile hands a
 * file to the pool and fileEnded receives its outcome and takes the next. The process methods for
 * the single kinds return false for a file left unchanged and throw for a failed one, which
 * process logs and turns into an Outcome. Tags and sidecar go by the path after the rename.
 */
#include "Kelvane/processing/LooseFileProcessor.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/TagRulesStore.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "Kelvane/processing/FileNames.h"
#include "Kelvane/processing/ImageNaming.h"
#include "Kelvane/processing/InPlaceRename.h"
#include "Kelvane/shelllib/NotificationManager.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/SandboxFolderAccess.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SidecarWriter.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/fs/FileTags.h"
#include "platform/image/Picture.h"
#include "platform/paths/AtomicFile.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <sys/stat.h>

#include <set>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// "1 character", "230 characters", as the user reads the text.
std::string charactersText(const std::string& text) {
    // Counts graphemes, not bytes: an “e” followed by a combining accent is one character here,
    // though it takes three bytes in UTF-8.
    return counted(static_cast<long long>(graphemeCount(text)), "character", "characters");
}

// Walks a folder depth first and appends what isSupported accepts. A folder that cannot be opened
// adds nothing and does not end the search of the others.
void collectSupportedFiles(const fs::path& folder, std::vector<fs::path>& into) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        const fs::path path = entry.path();
        // Only a dot at position 0 counts, so “.cache” is skipped, as a file or as a whole folder,
        // while “a.pdf” goes on.
        if (path.filename().string().rfind('.', 0) == 0) continue;
        std::error_code statError;
        // A link to a folder is not followed: a link to a parent would recurse for ever.
        const auto own = fs::symlink_status(path, statError);
        // symlink_status looks at the link itself and is_directory at what it points to; both are
        // needed to tell a linked folder from a real one. A link to a file passes and is judged by
        // its extension like any other file.
        const bool link = own.type() == fs::file_type::symlink;
        const bool folderEntry = fs::is_directory(path, statError);
        if (folderEntry && link) continue;
        if (folderEntry && !DocumentTexts::isDocumentPackage(path)) {
            collectSupportedFiles(path, into);
            continue;
        }
        // A document package gets here although it is a folder, and is taken as one document.
        if (LooseFileProcessor::isSupported(path)) into.push_back(path);
    }
}

}  // namespace

LooseFileProcessor::LooseFileProcessor(Services services) : services_(std::move(services)) {}

LooseFileProcessor::~LooseFileProcessor() {
    fileStop_.request_stop();
}

// The object has to be owned by a shared_ptr: takeNextFile calls shared_from_this, which throws
// without one, and the weak pointers in enqueue and stop would be empty, so that both did nothing.
std::shared_ptr<LooseFileProcessor> LooseFileProcessor::makeShared() {
    return std::make_shared<LooseFileProcessor>(
        Services{ModelCalls::Services{SettingsStore::standard(), LogManager::shared(), LLMClient::shared()},
                 SandboxFolderAccess::shared(), MainExecutor::shared(), ThreadPool::shared(),
                 [](int processed, int unchanged, int failed) {
                     NotificationManager::shared().notifyBatchComplete(processed, unchanged, failed);
                 }});
}

const std::shared_ptr<LooseFileProcessor>& LooseFileProcessor::shared() {
    // A function-local static is built once, on first use, even when several threads ask at the
    // same time.
    static const std::shared_ptr<LooseFileProcessor> processor = makeShared();
    return processor;
}

// Passes the processor's changed signal on as its own. The connected lambda holds this, so the
// destructor has to disconnect it; the processor is shared and may live longer than this object.
ProcessorActivity::ProcessorActivity(std::shared_ptr<LooseFileProcessor> processor)
    : processor_(std::move(processor)), connection_(processor_->changed.connect([this] { changed.emitNow(); })) {}

ProcessorActivity::~ProcessorActivity() {
    processor_->changed.disconnect(connection_);
}

// Naming calls, on the caller's thread and context.

std::string LooseFileProcessor::suggestFilename(RequestContext& context, const std::string& text,
                                                const std::string& fileExtension) {
    // Only the first suggestionTextLimit characters go to the model here; the process methods
    // below hand over the whole text.
    const LLMDocumentInfo info = requestDocumentInfo(context, prefixCharacters(text, suggestionTextLimit));
    return buildFilename(info, fileExtension);
}

std::string LooseFileProcessor::buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const {
    return FileNames::buildFilename(info, fileExtension, &services_.models.log);
}

LLMDocumentInfo LooseFileProcessor::requestDocumentInfo(RequestContext& context, const std::string& text) {
    return ModelCalls::requestDocumentInfo(services_.models, context, text);
}

// Expansion.

bool LooseFileProcessor::isSupported(const fs::path& file) {
    // The extension alone decides and the file is not opened. An extractable extension is accepted
    // before its kind is looked at; any other needs a known type whose kind is not none.
    const std::string ext = MIMETypes::extensionOf(file);
    if (DocumentTexts::extractableExtensions().count(ext)) return true;
    auto type = MIMETypes::typeOf(ext);
    return type && type->kind != FileKind::none;
}

// Keeps the order of the selection and does not remove duplicates: a file chosen together with its
// folder comes out twice, and reallyEnqueue takes it once.
std::vector<fs::path> LooseFileProcessor::expandToSupportedFiles(const std::vector<fs::path>& urls) {
    std::vector<fs::path> result;
    for (const auto& url : urls) {
        std::error_code error;
        const auto status = fs::status(url, error);
        // status follows links, so a dangling link counts as missing and is skipped like a path
        // that is gone.
        if (error || !fs::exists(status)) continue;
        // A selected link to a folder is searched (once: links inside are not followed).
        if (fs::is_directory(status) && !DocumentTexts::isDocumentPackage(url)) {
            collectSupportedFiles(url, result);
            continue;
        }
        if (isSupported(url)) result.push_back(url);
    }
    return result;
}

// Queue and worker, on the main executor.

void LooseFileProcessor::enqueue(const std::vector<fs::path>& urls) {
    if (urls.empty()) return;
    // A weak pointer, so that a waiting expansion does not keep the processor alive; if it is gone
    // by then, the selection is dropped.
    std::weak_ptr<LooseFileProcessor> weak = weak_from_this();
    expansion_.post([weak, urls] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<fs::path> files = expandToSupportedFiles(urls);
        LogManager& log = self->services_.models.log;
        if (files.empty()) {
            log.log("No supported files (PDF/images) found in the selection.", LogLevel::warning);
            return;
        }
        if (urls.size() < files.size())
            log.log("Folder detected – " +
                        counted(static_cast<long long>(files.size()), "supported file", "supported files") +
                        " found recursively.",
                    LogLevel::info);
        // The scan itself touches no queue state. The files it found go to the main executor,
        // where the queue and the counters are changed.
        self->services_.main.post([weak, files = std::move(files)]() mutable {
            if (auto self = weak.lock()) self->reallyEnqueue(std::move(files));
        });
    });
}

void LooseFileProcessor::reallyEnqueue(std::vector<fs::path> files) {
    // A file dropped again while it waits or is in work is one file: processed twice, the
    // second run would find it renamed by the first, or name it a second time.
    std::set<fs::path> waiting;
    // Paths are compared after lexical normalising: “/a/./b.pdf” and “/a/b.pdf” are one file, but
    // a link and its target stay two, as nothing is looked up on disk.
    for (const auto& queued : queue_) waiting.insert(queued.lexically_normal());
    if (inWork_) waiting.insert(inWork_->lexically_normal());
    std::erase_if(files, [&](const fs::path& file) {
        // insert reports false for a path already in the set. Each accepted file joins the set
        // too, so a duplicate within the same drop is also caught.
        if (waiting.insert(file.lexically_normal()).second) return false;
        services_.models.log.log(
            PositionalFormat::format("“%@” is queued already – taken once.", {file.filename().string()}),
            LogLevel::info);
        return true;
    });
    if (files.empty()) return;
    // A new batch begins only when nothing waits or runs. Two files added while three are in the
    // batch make a total of five, not a new count. Starting a new batch after a stop gives up the
    // stopped rest, so resume then finds nothing.
    if (queue_.empty() && !workerRunning_) {
        completedCount_ = 0;
        totalCount_ = 0;
        lastBatchFailed_ = 0;
        lastBatchUnchanged_ = 0;
        wasStopped_ = false;
        stoppedQueue_.clear();
    }
    queue_.insert(queue_.end(), files.begin(), files.end());
    totalCount_ += static_cast<int>(files.size());
    activeCount_ += static_cast<int>(files.size());
    changedNow();
    startWorkerIfNeeded();
}

void LooseFileProcessor::startWorkerIfNeeded() {
    // A running worker needs no start: takeNextFile finds the added files when the current one
    // ends.
    if (workerRunning_) return;
    workerRunning_ = true;
    stopRequested_ = false;
    // A stop once requested on a stop_source cannot be taken back, so each run gets a new one;
    // with the old one the first file after a stop would start out cancelled.
    fileStop_ = std::stop_source();
    changedNow();
    takeNextFile();
}

// Posted, so the flags are changed on the main executor whichever thread calls. The test for a
// running worker is made there, when the request arrives, and a stop that comes after the end of a
// batch does nothing.
void LooseFileProcessor::stop() {
    std::weak_ptr<LooseFileProcessor> weak = weak_from_this();
    services_.main.post([weak] {
        auto self = weak.lock();
        if (!self || !self->workerRunning_) return;
        // Two signals for two places: the flag keeps takeNextFile from starting another file, and
        // the stop source reaches the file in work through its context. That file still ends
        // through fileEnded and is counted.
        self->stopRequested_ = true;
        self->fileStop_.request_stop();
    });
}

void LooseFileProcessor::resume() {
    if (stoppedQueue_.empty() || workerRunning_) return;
    std::vector<fs::path> files = std::move(stoppedQueue_);
    stoppedQueue_.clear();
    wasStopped_ = false;
    queue_.insert(queue_.end(), files.begin(), files.end());
    // Only activeCount_ grows again, since endWorker set it to zero. totalCount_ and
    // completedCount_ still hold the whole batch: of five files stopped after two, three become
    // active, the total stays five and the count goes on from two.
    activeCount_ += static_cast<int>(files.size());
    services_.models.log.log("Resuming – " + counted(static_cast<long long>(files.size()), "file", "files") + " left.",
                             LogLevel::info);
    changedNow();
    startWorkerIfNeeded();
}

// Called once at the start of a run and then from fileEnded, so no two files are in work at once.
// A stop is looked at before the queue, which leaves the waiting files in place for endWorker to
// keep.
void LooseFileProcessor::takeNextFile() {
    if (stopRequested_ || queue_.empty()) {
        endWorker();
        return;
    }
    const fs::path file = queue_.front();
    queue_.pop_front();
    // The file has left the queue by now; inWork_ is how reallyEnqueue still recognises it when it
    // is dropped again.
    inWork_ = file;
    RequestContext context;
    context.stop = fileStop_.get_token();
    // A strong pointer this time: the job and the step back to the main executor use the
    // processor, so it must live until fileEnded has run.
    std::shared_ptr<LooseFileProcessor> self = shared_from_this();
    services_.pool.post([self, file, context]() mutable {
        Outcome outcome = Outcome::failed;
        // process catches std::exception for the file's own steps; this catches whatever else gets
        // out. Without it fileEnded would not be posted, workerRunning_ would stay true and the
        // rest of the queue would wait for good.
        try {
            outcome = self->process(file, context);
        } catch (...) {
            outcome = Outcome::failed;
        }
        self->services_.main.post([self, file, outcome] { self->fileEnded(file, outcome); });
    });
}

void LooseFileProcessor::fileEnded(const fs::path& file, Outcome outcome) {
    // Cleared before the signals go out, so the finished file no longer counts as queued.
    // workerRunning_ stays true through them, so files added meanwhile join the running batch.
    inWork_.reset();
    completedCount_ += 1;
    activeCount_ -= 1;
    if (outcome == Outcome::failed) lastBatchFailed_ += 1;
    if (outcome == Outcome::leftUnchanged) lastBatchUnchanged_ += 1;
    changedNow();
    fileFinished.emitNow(file);
    takeNextFile();
}

void LooseFileProcessor::endWorker() {
    // Read before the flags are reset below, as it decides between keeping the rest for resume and
    // reporting a finished batch.
    const bool cancelled = stopRequested_;
    workerRunning_ = false;
    stopRequested_ = false;
    LogManager& log = services_.models.log;
    if (cancelled) {
        wasStopped_ = true;
        // Moved aside instead of left in queue_: reallyEnqueue takes an empty queue and no worker
        // as the sign of a new batch.
        stoppedQueue_.assign(queue_.begin(), queue_.end());
        queue_.clear();
        activeCount_ = 0;
        if (!stoppedQueue_.empty())
            log.log("Processing stopped by user – " +
                        counted(static_cast<long long>(stoppedQueue_.size()), "file", "files") +
                        " still open. \"Resume\" continues.",
                    LogLevel::warning);
        else
            log.log("Processing stopped by user.", LogLevel::warning);
        changedNow();
        return;
    }
    changedNow();
    // Reported for a batch that ran to its end, not for a stopped one. What neither failed nor
    // stayed unchanged counts as processed: five files with one failed and one unchanged give
    // three. After a resume the numbers cover both parts, because resume resets none of them.
    if (services_.notifyBatchComplete)
        services_.notifyBatchComplete(totalCount_ - lastBatchFailed_ - lastBatchUnchanged_, lastBatchUnchanged_,
                                      lastBatchFailed_);
}

void LooseFileProcessor::changedNow() {
    changed.emitNow();
}

// Callers pass lambdas that hold their local variables by reference and read results from them
// afterwards, so the work must be done before this returns. Posting it instead would leave those
// references dangling.
void LooseFileProcessor::onMain(std::function<void()> work) {
    services_.main.call(std::move(work));
}

// One file, on the pool.

LooseFileProcessor::Outcome LooseFileProcessor::process(const fs::path& file, RequestContext& context) {
    LogManager& log = services_.models.log;
    const std::string name = file.filename().string();
    log.log(PositionalFormat::format("File detected: %@", {name}), LogLevel::info);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // Gone or out of reach since it was queued: no reader is asked, so none calls it empty.
        const int cause = errno;
        log.log(PositionalFormat::format("Error with %1$@: %2$@",
                                         {name, std::string(DocumentTexts::unreadable(file, cause).what())}),
                LogLevel::error);
        return Outcome::failed;
    }
    // A folder (but a document package), named pipe, socket or device is no document, and a
    // reader of a pipe may wait for good.
    if (!S_ISREG(st.st_mode) && !(S_ISDIR(st.st_mode) && DocumentTexts::isDocumentPackage(file))) {
        log.log(PositionalFormat::format("“%@” is not a file but a folder, pipe, socket or device – left unchanged.",
                                         {name}),
                LogLevel::warning);
        return Outcome::failed;
    }
    const std::string ext = MIMETypes::extensionOf(file);
    const auto type = MIMETypes::typeOf(ext);
    // Asked before the extractable extensions are looked at, so an extractable document also needs
    // an entry in MIMETypes.
    if (!type) {
        log.log(PositionalFormat::format("Unknown file type: %@", {name}), LogLevel::warning);
        return Outcome::failed;
    }
    // Declared outside the try block, so the binding lasts until process returns, through the
    // error handling as well.
    RequestContext::Binding bound(context);
    try {
        bool processed = false;
        // Comes first, so an extractable extension goes to its own reader whatever kind its type
        // names.
        if (DocumentTexts::extractableExtensions().count(ext))
            processed = processExtractableDocument(file, context);
        else if (type->kind == FileKind::pdf)
            processed = processPDF(file, context);
        else if (type->kind == FileKind::image)
            processed = processImage(file, context);
        else if (type->kind == FileKind::plainText)
            processed = processTextFile(file, context);
        else {
            log.log(
                PositionalFormat::format("Unsupported file type (%@) – only PDF, images and text files are processed.",
                                         {type->mimeType}),
                LogLevel::warning);
            return Outcome::failed;
        }
        return processed ? Outcome::processed : Outcome::leftUnchanged;
    } catch (const std::exception& error) {
        log.log(PositionalFormat::format("Error with %1$@: %2$@", {name, std::string(error.what())}), LogLevel::error);
        return Outcome::failed;
    }
}

bool LooseFileProcessor::processTextFile(const fs::path& file, RequestContext& context) {
    LogManager& log = services_.models.log;
    // Trimmed before the test, so a file of nothing but white space counts as empty and no model
    // request is spent on it.
    const std::string text = trimmedWhiteSpace(DocumentTexts::plainText(file));
    if (text.empty()) {
        log.log("The text file is empty – file left unchanged.", LogLevel::warning);
        return false;
    }
    log.log(PositionalFormat::format("Text file read (%@).", {charactersText(text)}), LogLevel::info);
    const LLMDocumentInfo info = requestDocumentInfo(context, text);
    const std::string ext = MIMETypes::extensionOf(file);
    finish(file, text, info, ext.empty() ? "txt" : ext, {}, context);
    return true;
}

bool LooseFileProcessor::processPDF(const fs::path& file, RequestContext& context) {
    LogManager& log = services_.models.log;
    std::vector<std::uint8_t> bytes;
    {
        // The string lives only in this block, so one of the two copies of the file's bytes is
        // freed before the PDF is opened.
        const std::string read = DocumentTexts::wholeFile(file);
        bytes.assign(read.begin(), read.end());
    }
    // Opened from bytes in memory and not from the path. The document can therefore still be
    // searched for barcodes after the file on disk has been replaced and renamed.
    std::shared_ptr<platform::PdfDocument> document = platform::PdfDocument::open(std::move(bytes));
    if (!document) throw ProcessingError(ProcessingError::Case::pdfLoadFailed);
    std::string text;
    // One budget for all of the document's pages: its text and its barcodes.
    auto work = std::make_shared<OCRService::PageWork>();
    if (!OCRService::needsRecognition(*document)) {
        text = trimmedWhiteSpace(
            OCRService::joinedText(OCRService::pageTexts(*document, OCRService::defaultLanguages(), false, *work)));
        log.log(PositionalFormat::format("PDF already contains searchable text (%@).", {charactersText(text)}),
                LogLevel::info);
    } else {
        // Only the scanned pages are recognised; the text pages keep their layer.
        log.log("No searchable text found – OCR started (Vision) …", LogLevel::info);
        // Uses up part of the same page budget that the barcode search draws on later.
        const OCRService::SearchablePDF searchable = OCRService::makeSearchablePDF(*document, *work);
        // The copy is prepared here on the pool thread; only the commit, which puts it in the
        // file's place, runs on the main executor.
        const fs::path prepared = SearchableCopy::prepare(file, searchable.data, services_.searchableCopyFailure);
        // Replaced and announced in one step on the main executor, so a folder scan never
        // sees the new inode before its owner knows it.
        onMain([this, &prepared, &file] {
            const ino_t inode = SearchableCopy::commit(prepared, file);
            fileReplaced.emitNow(file, inode);
        });
        // The model gets the text of the whole document, text pages included, while the log line
        // below counts only what was recognised.
        text = trimmedWhiteSpace(searchable.text);
        log.log(
            PositionalFormat::format("OCR complete – searchable PDF saved (%@ recognized).",
                                     {charactersText(trimmedWhiteSpace(OCRService::recognisedText(searchable.pages)))}),
            LogLevel::success);
    }
    // Both branches end here: with no text there is nothing to ask the model, so no name is made.
    if (text.empty()) {
        log.log("PDF contains no recognizable text – file left unchanged.", LogLevel::warning);
        return false;
    }
    const LLMDocumentInfo info = requestDocumentInfo(context, text);
    // The barcode search is handed over as a function, and finish calls it only when a sidecar is
    // to be written. With sidecars off, the search is not run at all. The lambda shares document
    // and work, which keeps both alive until then.
    finish(
        file, text, info, "pdf",
        [document, work, &log] {
            auto hits = OCRService::detectBarcodes(*document, *work);
            // Asked after the search, because that works on the same PageWork and may add to what
            // was left unread.
            if (!work->unread().empty()) log.log(unreadText(work->unread()), LogLevel::warning);
            return hits;
        },
        context);
    return true;
}

bool LooseFileProcessor::processExtractableDocument(const fs::path& file, RequestContext& context) {
    LogManager& log = services_.models.log;
    const std::string text = DocumentTexts::extractableText(file);
    log.log(
        PositionalFormat::format("Text extracted from %1$@ (%2$@).", {file.filename().string(), charactersText(text)}),
        LogLevel::info);
    const LLMDocumentInfo info = requestDocumentInfo(context, text);
    finish(file, text, info, MIMETypes::extensionOf(file), {}, context);
    return true;
}

// Text recognition, the picture itself or both can name the file; only when neither is there does
// it stay as it is. The naming request comes first, and a second one, for the document type,
// follows only if a sidecar is wanted and text was found.
bool LooseFileProcessor::processImage(const fs::path& file, RequestContext& context) {
    LogManager& log = services_.models.log;
    log.log(PositionalFormat::format("OCR started (Vision) for image: %@", {file.filename().string()}), LogLevel::info);
    std::string text;
    try {
        text = OCRService::recognizeTextString(file, OCRService::defaultLanguages(), false);
    } catch (const std::exception&) {
        // A picture the recogniser cannot read simply has no text.
        text.clear();
    }
    if (text.empty())
        log.log("No text recognized in the image.", LogLevel::info);
    else
        log.log(PositionalFormat::format("OCR complete (%@ recognized).", {charactersText(text)}), LogLevel::success);

    // One snapshot for the whole picture: it decides on sending the image here and on the sidecar
    // format further down, so a setting changed in between cannot mix the two.
    const AppSettings settings = AppSettings::current(services_.models.settings, context);
    std::optional<Data> payload;
    // Both must hold, the user's choice and a model that takes images. Otherwise payload stays
    // empty and only the text is sent.
    if (settings.sendImageToLLM && settings.modelSupportsImages()) {
        if (const auto bytes = platform::AtomicFile::readBytes(file, platform::AtomicFile::maximumDocumentBytes))
            payload = platform::Picture::downscaledJPEG(*bytes, modelImageDimension);
        if (payload)
            log.log("Image is being sent to the LLM as Base64 (multimodal mode).", LogLevel::info);
        else
            log.log("Image could not be converted for sending – sending only the OCR text.", LogLevel::warning);
    }
    // Tested after the payload is made, because a picture without text can still be named from its
    // image.
    if (text.empty() && !payload) {
        log.log(
            "Neither text nor image data available – file left unchanged. Tip: enable multimodal mode in "
            "Settings.",
            LogLevel::warning);
        return false;
    }

    // Thrown before the rename, the missing name below ends in process as a failed file, with
    // nothing renamed or announced.
    const Bildbenennung naming =
        ImageNaming::requestImageName(services_.models, context, text, payload, std::nullopt, {}, {});
    // Descriptions alone name no file: the picture keeps its own name.
    if (!naming.namedByModel) throw ModelReplyError::noValue();
    // The model gives only the stem; the extension comes from the file, so its kind stays the
    // same.
    const std::string newName = naming.name + "." + MIMETypes::extensionOf(file);
    InPlaceRename::Services renaming{
        log, [this](const fs::path& folder) { return services_.folderAccess.ensureWriteAccess(folder); },
        services_.beforeMove};
    const fs::path renamed = InPlaceRename::rename(file, newName, renaming);

    // The format of the snapshot above decides; it is not read again.
    if (settings.sidecarFormat == SidecarFormat::none) {
        // Even without a sidecar the move has to be announced, so that listeners learn the new
        // path.
        announce(file, renamed, std::nullopt);
        return true;
    }
    // The text stands here twice, as the document's text and as the recognised text, because the
    // extraction takes the two separately. Type, barcodes and metadata are filled in below as far
    // as they can be had.
    Details details{std::nullopt, text, {}, payload, text, {}};
    // Read from the new path, as the old one is gone after the rename. If it cannot be read,
    // barcodes and metadata stay empty and the sidecar is written all the same.
    if (const std::optional<Data> read =
            platform::AtomicFile::readBytes(renamed, platform::AtomicFile::maximumDocumentBytes)) {
        const Data& bytes = *read;
        details.barcodes = OCRService::detectBarcodes(bytes);
        const nlohmann::json metadata = ImageMetadataReader::read(bytes);
        for (auto it = metadata.begin(); it != metadata.end(); ++it) details.imageMetadata[it.key()] = it.value();
    }
    // A request for the type alone: the file has its name already, so a failure here costs the
    // type and nothing else.
    if (!text.empty()) {
        try {
            details.type = requestDocumentInfo(context, text).type;
        } catch (const std::exception&) {
            // The model call has written its debug-log entries; the sidecar goes without a type.
        }
    }
    finishDetails(file, renamed, details, settings.sidecarFormat);
    return true;
}

// The common end for text files, PDFs and extractable documents: rename, then tags, then sidecar.
// A failed rename throws out of here, so nothing is tagged, written or announced for a file that
// did not move.
void LooseFileProcessor::finish(const fs::path& file, const std::string& text, const LLMDocumentInfo& info,
                                const std::string& extension,
                                const std::function<std::vector<BarcodeHit>()>& barcodeSource,
                                RequestContext& context) {
    LogManager& log = services_.models.log;
    SettingsStore& settings = services_.models.settings;
    const std::string newName = buildFilename(info, extension);
    InPlaceRename::Services renaming{
        log, [this](const fs::path& folder) { return services_.folderAccess.ensureWriteAccess(folder); },
        services_.beforeMove};
    const fs::path renamed = InPlaceRename::rename(file, newName, renaming);
    const std::optional<std::string> type = judgedText(info.type);
    applyFileTags(type, renamed);
    const SidecarFormat format = AppSettings::current(settings, context).sidecarFormat;
    if (format == SidecarFormat::none) {
        announce(file, renamed, std::nullopt);
        return;
    }
    // An empty function means a kind of file that is not searched for barcodes.
    const std::vector<BarcodeHit> barcodes = barcodeSource ? barcodeSource() : std::vector<BarcodeHit>{};
    finishDetails(file, renamed, {info.type, text, barcodes, std::nullopt, std::nullopt, {}}, format);
}

namespace {

// Whether `sidecar` is an earlier sidecar of the document named `name`: its first field.
bool isSidecarOf(const fs::path& sidecar, const std::string& name, SidecarFormat format) {
    // The folder is the user's: what stands under the sidecar's name may be a pipe or huge.
    const std::optional<std::string> read =
        platform::AtomicFile::read(sidecar, platform::AtomicFile::maximumDocumentBytes);
    // What cannot be read is not taken for an earlier sidecar, and so is not replaced.
    if (!read) return false;
    const std::string& bytes = *read;
    if (format == SidecarFormat::json) {
        const auto object = CoreJSON::readOutside(bytes);
        return object.is_object() && object.value("filename", std::string()) == name;
    }
    // Header and name are compared in the form csvField writes them, so a name that needs quoting,
    // such as one with a comma, is still found.
    const std::string header = SidecarWriter::csvField("filename");
    const std::string value = SidecarWriter::csvField(name);
    const auto lineEnd = bytes.find("\r\n");
    // The name stands in the second line, after the header; without a line end there is no such
    // line.
    if (lineEnd == std::string::npos || bytes.compare(0, header.size(), header) != 0) return false;
    const std::string row = bytes.substr(lineEnd + 2);
    // The field must end where the name ends. If the name is written plainly as “scan.pdf”, a row
    // starting “scan.pdfx,” has an “x” at position 8 and is no match.
    return row.compare(0, value.size(), value) == 0 &&
           (row.size() == value.size() || row[value.size()] == ',' || row[value.size()] == '\r');
}

}  // namespace

// A document processed again keeps one sidecar of its own name: when that name is taken by
// its earlier sidecar, the new one replaces it instead of standing beside it as "(1)".
std::optional<fs::path> LooseFileProcessor::underTheDocumentsName(const fs::path& written, const fs::path& document,
                                                                  SidecarFormat format) {
    // The document's stem with the format's raw value as extension: the name a sidecar has when
    // nothing stood in its way.
    const fs::path own = document.parent_path() / (document.stem().string() + "." + std::string(rawValue(format)));
    // Nothing to do when the sidecar got that name already. When the file there is not this
    // document's sidecar, it stays and the new one keeps the name it was written under.
    if (written == own || !isSidecarOf(own, document.filename().string(), format)) return written;
    std::error_code error;
    // On POSIX systems rename replaces an existing target in one step, so a reader finds the old
    // sidecar or the new one, not a gap. If it fails, the new sidecar is still where it was
    // written, and that path is returned.
    fs::rename(written, own, error);
    return error ? written : own;
}

// The extraction and the writing each have their own catch: without extracted fields the sidecar
// is still written, and without a sidecar the document is still announced. Both failures are only
// warnings, since the rename has already succeeded.
void LooseFileProcessor::finishDetails(const fs::path& file, const fs::path& renamed, const Details& details,
                                       SidecarFormat format) {
    LogManager& log = services_.models.log;
    SettingsStore& settings = services_.models.settings;
    std::optional<fs::path> sidecar;
    std::optional<JudgedFields> extraction;
    try {
        // “image/jpeg” fits because imageData, when set, comes from downscaledJPEG in
        // processImage; finish passes none.
        extraction = DocumentExtractor::extract(judgedText(details.type), details.text, details.barcodes,
                                                details.imageData, "image/jpeg", details.ocrText, false, {}, settings);
    } catch (const std::exception& error) {
        log.log(PositionalFormat::format("Detail extraction failed: %@", {std::string(error.what())}),
                LogLevel::warning);
    }
    // Looked up as in applyFileTags, from the judged type and the stored rules; no matching rule
    // gives an empty tag list.
    const auto rule = TagRulesStore::matchRule(judgedText(details.type), TagRulesStore(settings).load());
    SidecarWriter::Payload payload{renamed.filename().string(),
                                   details.type,
                                   rule ? rule->tags : std::vector<std::string>{},
                                   details.barcodes,
                                   std::move(extraction),
                                   details.imageMetadata,
                                   details.text};
    try {
        sidecar = SidecarWriter::write(payload, renamed, format, services_.folderAccess);
        if (sidecar) sidecar = underTheDocumentsName(*sidecar, renamed, format);
        if (sidecar)
            log.log(PositionalFormat::format("Sidecar file saved: %@", {sidecar->filename().string()}),
                    LogLevel::success);
    } catch (const std::exception& error) {
        // The announcement below then carries no sidecar path.
        sidecar.reset();
        log.log(PositionalFormat::format("Sidecar file could not be saved: %@", {std::string(error.what())}),
                LogLevel::warning);
    }
    announce(file, renamed, sidecar);
}

void LooseFileProcessor::announce(const fs::path& file, const fs::path& renamed,
                                  const std::optional<fs::path>& sidecar) {
    // Lives on this thread's stack and is lent to the main executor by reference, which works
    // because onMain waits. It also means documentProcessed goes out before fileFinished for the
    // same file, whose step is posted after process returns.
    const DocumentProcessed processed{file, renamed, sidecar};
    onMain([this, &processed] { documentProcessed.emitNow(processed); });
}

void LooseFileProcessor::applyFileTags(const std::optional<std::string>& type, const fs::path& file) {
    LogManager& log = services_.models.log;
    const auto rule = TagRulesStore::matchRule(type, TagRulesStore(services_.models.settings).load());
    // Without a matching rule, or with one that names no tags, the file's tags are left as they
    // are.
    if (!rule || rule->tags.empty()) return;
    // The file has its new name by now, so tags that cannot be set are logged and the sidecar
    // still follows.
    try {
        platform::FileTags::write(file, rule->tags);
        std::string joined;
        for (const auto& tag : rule->tags) joined += (joined.empty() ? "" : ", ") + tag;
        log.log(PositionalFormat::format("File manager tags set (%1$@): %2$@", {rule->displayName, joined}),
                LogLevel::success);
    } catch (const std::exception& error) {
        log.log(PositionalFormat::format("File manager tags could not be set: %@", {std::string(error.what())}),
                LogLevel::warning);
    }
}

}  // namespace kelvane
