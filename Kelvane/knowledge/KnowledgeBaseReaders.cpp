// The reader of each file type: the dispatch by extension, the readable-file road with
// its text extraction into pages, images, recordings, and files kept without text.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/MediaTranscriber.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/RtfReader.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/pdf/PdfDocument.h"

#include <cerrno>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using importfiles::lastComponent;
using importfiles::lowerExtension;

namespace {

// Spelled as UTF-8 bytes, so the log lines come out the same whatever encoding the compiler
// assumes for the source.
constexpr const char* enDash = "\xE2\x80\x93";
constexpr const char* ellipsis = "\xE2\x80\xA6";

// For the readers that cannot go on without the bytes. The test is on the optional, not on its
// content, so a file read as an empty string passes.
std::string readOrThrow(const fs::path& url) {
    auto data = importfiles::readWholeFile(url);
    if (!data) throw importfiles::unreadableFile(url);
    // Taken out of the optional by an explicit move: returning *data alone would copy the whole
    // file.
    return std::move(*data);
}

// A file recognised as an unchanged copy returns before index is called, so only added and
// replaced are possible here.
KnowledgeBaseManager::IngestOutcome outcomeOf(const KnowledgeBaseManager::IndexResult& result) {
    return result.replaced ? KnowledgeBaseManager::IngestOutcome::replaced : KnowledgeBaseManager::IngestOutcome::added;
}

// Removes the preview copy however the reading ends.
struct RemovedAfterwards {
    fs::path path;
    // This destructor can run while an exception from pdfPages unwinds; the error_code form keeps
    // a failed removal from throwing and ending the program.
    ~RemovedAfterwards() {
        std::error_code ec;
        fs::remove(path, ec);
    }
};

}  // namespace

// ---- Text extraction into pages ----

KnowledgeBaseManager::Pages KnowledgeBaseManager::pdfPages(const fs::path& url) {
    std::unique_ptr<platform::PdfDocument> document;
    auto bytes = importfiles::readWholeFile(url);
    // errno holds the cause only until another call overwrites it, so it is tested directly after
    // the read. A file that is too large gets its own error; every other failed read is reported
    // as a refused PDF.
    if (!bytes && errno == EFBIG) throw importfiles::unreadableFile(url);
    if (!bytes) throw KBStoreError::refusedFile("The PDF could not be opened.");
    // The bytes are copied into the form the PDF reader takes and the first buffer is freed at
    // once, so a large PDF is not held twice while its pages are recognised.
    std::vector<std::uint8_t> pdf(bytes->begin(), bytes->end());
    bytes.reset();
    std::optional<std::string> refused;
    document = platform::PdfDocument::open(std::move(pdf), &refused);
    // Bytes that are no PDF, or a form too tangled to read, are the file's fault, not the store's.
    if (!document) throw KBStoreError::refusedFile(refused.value_or("The PDF could not be opened."));
    // Page by page: a scanned page among text pages is recognised, and each page keeps its
    // number, so a citation opens the page that holds it.
    Pages pages;
    // Passed into pageTexts and asked again after the loop: it then tells which pages could not be
    // read.
    auto work = OCRService::PageWork::everyPage();
    // The number comes from the position in the result: with two pages already in the list, the
    // next one gets 3. This matches the PDF only as long as pageTexts gives an entry for each
    // page, blank ones included.
    for (auto& page : OCRService::pageTexts(*document, Lesesprachen::vorgabe(), false, work))
        pages.push_back({static_cast<int>(pages.size()) + 1, std::move(page.text)});
    // Unread pages cost a warning, not the document: the pages that were read are still returned.
    if (!work.unread().empty())
        LogManager::shared().log(url.filename().string() + ": " + unreadText(work.unread()), LogLevel::warning);
    // Callers get at least one entry: a PDF without pages becomes a single empty text without a
    // page number.
    if (pages.empty()) return {{std::nullopt, ""}};
    return pages;
}

// Only the roads through pdfPages give numbered pages. The other formats come back as one entry
// whose page number is empty, and a type without a branch of its own is read as plain text at the
// end.
KnowledgeBaseManager::Pages KnowledgeBaseManager::extractPages(const fs::path& url) {
    const std::string ext = importfiles::readerExtension(url);
    if (ext == "pdf") return pdfPages(url);
    if (ext == "docx" || ext == "odt" || ext == "xlsx" || ext == "pptx")
        return {{std::nullopt, OfficeTextExtractor::extractText(url)}};
    if (DocumentTexts::packageExtensions().count(ext)) {
        // The guard needs a name: an unnamed temporary would delete the preview at the end of this
        // statement, before pdfPages opens it. It also removes the preview when pdfPages throws.
        const RemovedAfterwards preview{OfficeTextExtractor::embeddedPreviewPDF(url)};
        return pdfPages(preview.path);
    }
    if (ext == "rtf") {
        const std::string data = readOrThrow(url);
        auto text = RtfReader::text(data);
        if (!text) throw KBStoreError::noReadableText();
        return {{std::nullopt, std::move(*text)}};
    }
    // Text that cannot be decoded becomes an empty page here, whereas an unreadable RTF file
    // throws.
    std::string text = Textkodierung::lies(url).value_or("");
    if (ext == "html" || ext == "htm") text = EmailParser::htmlToText(text);
    return {{std::nullopt, std::move(text)}};
}

KnowledgeBaseManager::Pages KnowledgeBaseManager::readPages(const fs::path& url, std::stop_token stop) {
    // The recognition of scanned pages asks the bound request between pages: a stopped
    // import ends there, as it ends before its next file.
    RequestContext reading = RequestContext::bound() ? *RequestContext::bound() : RequestContext{};
    // A default-made token can never signal a stop. Setting it would replace the stop of the
    // request already bound, so that one is kept unless the caller brings a real token.
    if (stop.stop_possible()) reading.stop = stop;
    const RequestContext::Binding binding(reading);
    try {
        return extractPages(url);
    } catch (const OCRError& error) {
        // A stop during recognition is turned into a cancellation, so that callers do not take it
        // for a file that failed. Other recognition errors pass on unchanged.
        if (error.kind() == OCRError::Case::stopped) throw CancellationError();
        throw;
    }
}

// ---- Dispatch ----

bool KnowledgeBaseManager::readsText(const std::string& readerExtension) {
    // Expects the extension in lower case without its dot. ingestFile and hasNothingToRead both
    // rely on this answer: a type given a reader but missing here would be stored without text and
    // passed over after launch.
    return readerExtension == "eml" || readerExtension == "msg" || imageExtensions().count(readerExtension) ||
           MediaTranscriber::mediaExtensions().count(readerExtension) || supportedExtensions().count(readerExtension);
}

// With reuseDocId set, the reading fills a row that already exists; without it, the file is a new
// arrival and its original may be kept. Mail, images and recordings branch off first, and what
// remains is read into pages and indexed.
KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestFile(const fs::path& url, const std::string& projectId,
                                                                    const std::optional<std::string>& model,
                                                                    const std::optional<std::string>& reuseDocId,
                                                                    std::stop_token stop) {
    // A file without extension is read as its content shows, at the first reading and every
    // later one alike (a mail kept under its subject).
    const std::string ext = importfiles::readerExtension(url);
    if (ext == "eml" || ext == "msg") return ingestEmail(url, projectId, model, reuseDocId);
    if (imageExtensions().count(ext)) return ingestImage(url, projectId, model, reuseDocId);
    if (MediaTranscriber::mediaExtensions().count(ext)) return ingestMedia(url, projectId, model, reuseDocId);
    if (!readsText(ext)) {
        // The row exists already, so it is left as it is; ingestStored takes no row to reuse.
        if (reuseDocId) return {*reuseDocId, IngestOutcome::added};
        return ingestStored(url, projectId);
    }

    const std::string name = lastComponent(url);
    // A read that fails for another reason than size does not end the import: the hash stays
    // empty, the check for an unchanged copy and the keeping of the original are left out, and the
    // reader tries the file itself.
    const auto data = importfiles::readWholeFile(url);
    if (!data && errno == EFBIG) throw importfiles::unreadableFile(url);
    std::optional<std::string> hash;
    if (data) {
        hash = importfiles::sha256Hex(*data);
        // Compared before extraction, so an unchanged file does not cost another text recognition.
        if (auto unchanged = unchangedCopy(*hash, projectId, reuseDocId, name)) return *unchanged;
    }
    Pages pages = readPages(url, stop);
    std::vector<std::string> imageDocIds;
    if (ext == "md" || ext == "markdown") {
        // The pages are replaced by the resolved ones before indexing, while the image ids wait
        // until the document has its own id.
        ResolvedImages resolved = resolveImageReferences(pages, projectId, url.parent_path());
        pages = std::move(resolved.pages);
        imageDocIds = std::move(resolved.imageDocIds);
    }
    std::error_code ec;
    const auto size = fs::file_size(url, ec);
    // A size that cannot be determined is recorded as 0, which is why hasNothingToRead also asks
    // the file itself before it takes a 0 for an empty file.
    const std::int64_t byteSize = ec ? 0 : static_cast<std::int64_t>(size);
    // Stays empty for a re-read row, for a file whose bytes could not be read and for a project
    // that does not copy its documents.
    OriginalKeeper keep;
    if (!reuseDocId && data && shouldCopyDocuments(projectId)) keep = originalKeeper(name, *data, projectId);
    const IndexResult indexed = index(pages, projectId, importfiles::foundDocumentName(url), byteSize, model, hash,
                                      std::nullopt, reuseDocId, stop, keep);
    // Only a re-read row can have a read-ahead entry. The image ids are then handed to that entry,
    // and the write to the store below is not made.
    if (ReadAhead* ahead = reuseDocId ? readAheadFor(*reuseDocId) : nullptr) {
        ahead->imageDocIds = std::move(imageDocIds);
        return {indexed.id, outcomeOf(indexed)};
    }
    try {
        store_.setImageReferences(indexed.id, imageDocIds);
    } catch (const std::exception&) {
        // The pages showing an image are then not read again when it changes.
    }
    return {indexed.id, outcomeOf(indexed)};
}

// Takes files no reader reads and new recordings that gave no transcript. Both callers return
// earlier when a row is being reused, hence the empty id in the copy check.
KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestStored(const fs::path& url,
                                                                      const std::string& projectId) {
    const std::string name = lastComponent(url);
    const std::string data = readOrThrow(url);
    const std::string hash = importfiles::sha256Hex(data);
    if (auto unchanged = unchangedCopy(hash, projectId, std::nullopt, name)) return *unchanged;
    const IngestResult result =
        registerIncoming(data, name, hash, projectId, VersionConflictChoice::replace, true, url);
    // Nothing new was stored in these two cases, so neither sync nor search is told.
    if (result.outcome == IngestOutcome::skipped || result.outcome == IngestOutcome::unchanged) return result;
    onMain([&] { sync().documentChanged(result.id, projectId); });
    indexForSearch(result.id);
    log().log("Document store: \"" + name + "\" stored without text indexing (file type not readable).",
              LogLevel::info);
    return result;
}

// ---- Images ----

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestImage(const fs::path& url, const std::string& projectId,
                                                                     const std::optional<std::string>& model,
                                                                     const std::optional<std::string>& reuseDocId) {
    const std::string name = lastComponent(url);
    const std::string data = readOrThrow(url);
    const std::string hash = importfiles::sha256Hex(data);
    if (auto unchanged = unchangedCopy(hash, projectId, reuseDocId, name)) return *unchanged;
    const auto text = imageText(Data(data.begin(), data.end()), name);
    // An image without a recognition result fails the import, unlike a recording, which is then
    // stored without text.
    if (!text) throw KBStoreError::noReadableText();
    OriginalKeeper keep;
    if (!reuseDocId && shouldCopyDocuments(projectId)) keep = originalKeeper(name, data, projectId);
    const IndexResult indexed =
        index({{std::nullopt, *text}}, projectId, importfiles::foundDocumentName(url),
              static_cast<std::int64_t>(data.size()), model, hash, std::nullopt, reuseDocId, {}, keep);
    return {indexed.id, outcomeOf(indexed)};
}

// ---- Recordings ----

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestMedia(const fs::path& url, const std::string& projectId,
                                                                     const std::optional<std::string>& model,
                                                                     const std::optional<std::string>& reuseDocId) {
    const std::string name = lastComponent(url);
    const std::string data = readOrThrow(url);
    const std::string hash = importfiles::sha256Hex(data);
    if (auto unchanged = unchangedCopy(hash, projectId, reuseDocId, name)) return *unchanged;
    log().log(
        "Document store: transcribing \"" + name + "\" " + enDash + " the audio never leaves this computer " + ellipsis,
        LogLevel::info);
    std::string transcript;
    try {
        // A transcriber set in importServices_ takes precedence over the built-in one.
        transcript = importServices_.transcribe ? importServices_.transcribe(url) : MediaTranscriber::transcribe(url);
    } catch (const std::exception& e) {
        log().log("Document store: \"" + name + "\" could not be transcribed (" + std::string(e.what()) + ") " +
                      enDash + " stored without text.",
                  LogLevel::warning);
        transcript.clear();
    }
    // Reached both by a failed transcription and by one that found no words. A re-read leaves its
    // row alone; a new file is stored without text.
    if (transcript.empty()) {
        if (reuseDocId) return {*reuseDocId, IngestOutcome::added};
        return ingestStored(url, projectId);
    }
    OriginalKeeper keep;
    if (!reuseDocId && shouldCopyDocuments(projectId)) keep = originalKeeper(name, data, projectId);
    const IndexResult indexed =
        index({{std::nullopt, transcript}}, projectId, importfiles::foundDocumentName(url),
              static_cast<std::int64_t>(data.size()), model, hash, std::nullopt, reuseDocId, {}, keep);
    // Counts characters as a reader sees them, not bytes: an "é" counts as one although it takes
    // at least two bytes in UTF-8.
    log().log("Document store: \"" + name + "\" transcribed and indexed (" + std::to_string(graphemeCount(transcript)) +
                  " characters).",
              LogLevel::success);
    return {indexed.id, outcomeOf(indexed)};
}

}  // namespace kelvane
