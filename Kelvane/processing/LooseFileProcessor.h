// The processor of loose files, installed behind FileProcessor: files and folders handed
// to it are expanded to supported files, queued and processed one at a time (read into a
// text, named by the model, renamed in place, tagged, a sidecar written beside them), and
// its naming calls serve stored documents, the local API and the form reader.
//
// Its state (counters, queue, stopped files, the worker) lives on the main executor and
// changes only there. A file's work runs on the thread pool, because readers, text
// recognition and model calls block; its end comes back to the main executor, which counts
// it and takes the next file. Stopping is seen before each file and reaches the file in
// work through its RequestContext.
#pragma once

#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/processing/LooseFileActivity.h"
#include "Kelvane/processing/ModelCalls.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SidecarWriter.h"
#include "KelvaneCore/services/Signal.h"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class SandboxFolderAccess;

//! A file that went through the finishing steps: where it was queued, where it is now, and
//! the sidecar written beside it.
struct DocumentProcessed {
    std::filesystem::path original;
    std::filesystem::path renamed;
    std::optional<std::filesystem::path> sidecar;
    bool operator==(const DocumentProcessed&) const = default;
};

class LooseFileProcessor : public FileProcessor, public std::enable_shared_from_this<LooseFileProcessor> {
public:
    //! Characters of a text that a file-name suggestion looks at.
    static constexpr std::size_t suggestionTextLimit = 8000;
    //! Longest side of the picture a model is sent, in pixels.
    static constexpr double modelImageDimension = 1536;

    struct Services {
        ModelCalls::Services models;
        SandboxFolderAccess& folderAccess;
        MainExecutor& main;
        Executor& pool;
        //! The desktop notification at the end of a batch (processed, left unchanged, failed).
        std::function<void(int processed, int unchanged, int failed)> notifyBatchComplete;
        //! Tests: runs between a rename's existence test and its move.
        std::function<void(const std::filesystem::path& target)> beforeMove = {};
        //! Tests: fails the write of a searchable copy with the error number it returns.
        std::function<int()> searchableCopyFailure = {};
    };

    explicit LooseFileProcessor(Services services);
    ~LooseFileProcessor() override;
    //! With the application's settings, log, model client, executors and notifications.
    static std::shared_ptr<LooseFileProcessor> makeShared();
    //! The application's one processor (made with makeShared on first use).
    static const std::shared_ptr<LooseFileProcessor>& shared();

    //! Any thread; returns at once. Expansions run one after another off the main executor,
    //! so files of successive calls are queued in the order of the calls.
    void enqueue(const std::vector<std::filesystem::path>& urls) override;
    std::string suggestFilename(RequestContext& context, const std::string& text,
                                const std::string& fileExtension) override;
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const override;
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) override;

    //! Stops the worker after the file in work (which is asked to stop too). Any thread.
    void stop();
    //! Continues a stopped batch. Main executor.
    void resume();

    //! The published state; read on the main executor.
    int activeCount() const { return activeCount_; }
    int totalCount() const { return totalCount_; }
    int completedCount() const { return completedCount_; }
    int lastBatchFailed() const { return lastBatchFailed_; }
    //! Files of the batch read to the end and left as they were (an empty file, a scan
    //! without text): neither processed nor failed.
    int lastBatchUnchanged() const { return lastBatchUnchanged_; }
    bool wasStopped() const { return wasStopped_; }
    bool hasWorker() const { return workerRunning_; }
    const std::vector<std::filesystem::path>& stoppedQueue() const { return stoppedQueue_; }

    //! After any of the values above changed; on the main executor.
    Signal<> changed;
    //! A processed file, on the main executor before it is counted.
    Signal<DocumentProcessed> documentProcessed;
    //! A scan replaced by its searchable copy, with the file's new inode; on the main
    //! executor in the same step as the replacement.
    Signal<std::filesystem::path, ino_t> fileReplaced;
    //! A file's work ended, processed or failed (the reason logged), with the path it was
    //! queued under; on the main executor after it is counted. Files still queued at a stop
    //! or quit have not ended.
    Signal<std::filesystem::path> fileFinished;

    //! The supported files of a selection: folders searched depth first (links to folders
    //! inside them not followed), iWork packages and files kept when supported.
    static std::vector<std::filesystem::path> expandToSupportedFiles(const std::vector<std::filesystem::path>& urls);
    static bool isSupported(const std::filesystem::path& file);

    //! How one file's work ended; the log says why for the last two.
    enum class Outcome { processed, leftUnchanged, failed };
    //! One file as the worker processes it, on the calling thread (it blocks): read, named,
    //! renamed, tagged, announced. Never throws.
    Outcome process(const std::filesystem::path& file, RequestContext& context);

private:
    void reallyEnqueue(std::vector<std::filesystem::path> files);
    void startWorkerIfNeeded();
    void takeNextFile();
    void fileEnded(const std::filesystem::path& file, Outcome outcome);
    void endWorker();
    void changedNow();

    // On the pool. Each handler is true when it processed the file, false when it left it
    // unchanged (the log says why), and throws when it failed.
    bool processTextFile(const std::filesystem::path& file, RequestContext& context);
    bool processPDF(const std::filesystem::path& file, RequestContext& context);
    bool processExtractableDocument(const std::filesystem::path& file, RequestContext& context);
    bool processImage(const std::filesystem::path& file, RequestContext& context);
    void finish(const std::filesystem::path& file, const std::string& text, const LLMDocumentInfo& info,
                const std::string& extension, const std::function<std::vector<BarcodeHit>()>& barcodes,
                RequestContext& context);
    //! What the detail extraction and the sidecar are fed with.
    struct Details {
        std::optional<JudgedValue> type;
        std::string text;
        std::vector<BarcodeHit> barcodes;
        std::optional<Data> imageData;
        std::optional<std::string> ocrText;
        std::map<std::string, nlohmann::json> imageMetadata;
    };
    // The detail extraction, the sidecar and the announcement of a renamed file.
    static std::optional<std::filesystem::path> underTheDocumentsName(const std::filesystem::path& written,
                                                                      const std::filesystem::path& document,
                                                                      SidecarFormat format);
    void finishDetails(const std::filesystem::path& file, const std::filesystem::path& renamed, const Details& details,
                       SidecarFormat format);
    void announce(const std::filesystem::path& file, const std::filesystem::path& renamed,
                  const std::optional<std::filesystem::path>& sidecar);
    void applyFileTags(const std::optional<std::string>& type, const std::filesystem::path& file);
    void onMain(std::function<void()> work);

    Services services_;
    SerialQueue expansion_{"com.oskadel.kelvane.fileprocessor"};

    int activeCount_ = 0;
    int totalCount_ = 0;
    int completedCount_ = 0;
    int lastBatchFailed_ = 0;
    int lastBatchUnchanged_ = 0;
    //! The file the worker is on, so that the same file dropped again is not queued twice.
    std::optional<std::filesystem::path> inWork_;
    bool wasStopped_ = false;
    std::deque<std::filesystem::path> queue_;
    bool workerRunning_ = false;
    bool stopRequested_ = false;
    std::stop_source fileStop_;
    std::vector<std::filesystem::path> stoppedQueue_;
};

//! The application's processor, made on first use: installed at start, it creates no thread
//! before the program has blocked its stop signals (threads take the mask of their maker).
class SharedLooseFileProcessor final : public FileProcessor {
public:
    void enqueue(const std::vector<std::filesystem::path>& urls) override {
        LooseFileProcessor::shared()->enqueue(urls);
    }
    std::string suggestFilename(RequestContext& context, const std::string& text,
                                const std::string& fileExtension) override {
        return LooseFileProcessor::shared()->suggestFilename(context, text, fileExtension);
    }
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const override {
        return LooseFileProcessor::shared()->buildFilename(info, fileExtension);
    }
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) override {
        return LooseFileProcessor::shared()->requestDocumentInfo(context, text);
    }
};

//! What the tray shows of the processor: the files in work. Nothing is watched yet.
class ProcessorActivity final : public LooseFileActivity {
public:
    explicit ProcessorActivity(std::shared_ptr<LooseFileProcessor> processor);
    ~ProcessorActivity() override;
    ProcessorActivity(const ProcessorActivity&) = delete;
    ProcessorActivity& operator=(const ProcessorActivity&) = delete;
    int activeCount() const override { return processor_->activeCount(); }

private:
    std::shared_ptr<LooseFileProcessor> processor_;
    Signal<>::Connection connection_;
};

}  // namespace kelvane
