// E-mail files: the mail as one page of header lines and body, a copy of the file, and
// its PDF and plain-text attachments as documents of their own.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/extraction/MsgParser.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using importfiles::lastComponent;
using importfiles::lowerExtension;

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string pageText(const ParsedEmail& mail) {
    std::string header;
    const std::pair<const char*, const std::string*> fields[] = {
        {"Subject", &mail.subject}, {"From", &mail.from}, {"To", &mail.to}, {"Date", &mail.date}};
    bool first = true;
    for (const auto& [label, value] : fields) {
        if (value->empty()) continue;
        if (!first) header += '\n';
        header += std::string(label) + ": " + *value;
        first = false;
    }
    return header + "\n\n" + mail.bodyText;
}

}  // namespace

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestEmail(const fs::path& url, const std::string& projectId,
                                                                     const std::optional<std::string>& model,
                                                                     const std::optional<std::string>& reuseDocId) {
    const std::string name = lastComponent(url);
    const auto data = importfiles::readWholeFile(url);
    if (!data) throw importfiles::unreadableFile(url);
    const std::string hash = importfiles::sha256Hex(*data);
    if (auto unchanged = unchangedCopy(hash, projectId, reuseDocId, name)) return *unchanged;

    const bool outlook = importfiles::readerExtension(url) == "msg";
    const Data bytes(data->begin(), data->end());
    const std::optional<ParsedEmail> mail = outlook ? MsgParser::parse(bytes) : EmailParser::parse(bytes);
    if (!mail) {
        if (!outlook) throw KBStoreError::refusedFile("The email could not be read.");
        if (reuseDocId) return {*reuseDocId, IngestOutcome::added};
        return ingestStored(url, projectId);
    }

    // A mail in the store's own folder bears its file's name, as every file there does: named
    // after its subject it would be renamed by the folder's next pass, and the list would show
    // first the one name, then the other.
    const bool inFolder = fileInsideProjectFolder(url, projectId).has_value();
    // A subject names the document as any given name does: trimmed and kept within its length.
    std::optional<givenname::Name> subject;
    if (!inFolder) subject = givenname::found(mail->subject, givenname::NameKind::question);
    const givenname::Name title = subject.value_or(importfiles::foundDocumentName(url));
    OriginalKeeper keep;
    if (!reuseDocId && shouldCopyDocuments(projectId)) keep = originalKeeper(name, *data, projectId);
    const IndexResult indexed =
        index({{std::nullopt, pageText(*mail)}}, projectId, title, static_cast<std::int64_t>(data->size()), model, hash,
              std::nullopt, reuseDocId, {}, keep);

    // A mail makes at most so many documents of its attachments; the rest are named.
    std::size_t takenCount = 0;
    std::vector<const std::string*> leftOut;
    // Two attachments of one name are two documents: the second takes the next free name
    // among this mail's, while a mail imported again meets its own attachments' names.
    std::set<std::string> namesOfThisMail;
    for (const auto& attachment : mail->attachments) {
        const std::string ext = lowerExtension(fs::path(attachment.filename));
        const bool pdf = endsWith(attachment.mimeType, "/pdf") || ext == "pdf";
        const bool taken = attachment.mimeType.starts_with("text/")
                               ? pdf || ext == "txt" || ext == "md" || ext == "markdown" || ext == "text"
                               : pdf;
        if (!taken) {
            log().log(
                "Document store: email attachment \"" + attachment.filename + "\" of \"" + name +
                    "\" not imported \u2013 a mail's attachments are imported as PDF or plain text only, this one "
                    "is " +
                    attachment.mimeType + ".",
                LogLevel::info);
            continue;
        }
        if (takenCount == maxAttachmentsPerMail) {
            leftOut.push_back(&attachment.filename);
            continue;
        }
        ++takenCount;
        const std::string attachmentName = givenname::nextFree(attachment.filename, [&](const std::string& candidate) {
                                               return namesOfThisMail.contains(givenname::conflictKey(candidate));
                                           }).value_or(attachment.filename);
        namesOfThisMail.insert(givenname::conflictKey(attachmentName));
        try {
            const std::string mimeType = pdf ? "application/pdf" : "text/plain";
            std::string bytes(attachment.data.begin(), attachment.data.end());
            const auto [id, sections, outcome] =
                importServices_.ingestData
                    ? importServices_.ingestData(attachmentName, mimeType, bytes, projectId, std::nullopt, false)
                    : ingestData(attachmentName, mimeType, bytes, projectId, std::nullopt, false);
            // An attachment the store already holds, or whose name it keeps, was not indexed: the
            // import has said so ("unchanged – skipped", "already exists – skipped").
            if (outcome == IngestOutcome::unchanged || outcome == IngestOutcome::skipped) continue;
            log().log("Document store: email attachment \"" + givenname::shownForm(attachmentName) + "\" indexed.",
                      LogLevel::success);
        } catch (const std::exception& e) {
            log().log("Document store: email attachment \"" + givenname::shownForm(attachmentName) +
                          "\" failed: " + std::string(e.what()),
                      LogLevel::error);
        }
    }
    if (!leftOut.empty()) {
        log().log("Document store: \"" + name + "\" has " + std::to_string(takenCount + leftOut.size()) +
                      " attachments to index; the first " + std::to_string(maxAttachmentsPerMail) + " were taken, " +
                      std::to_string(leftOut.size()) + " left out.",
                  LogLevel::warning);
        // Named in lines of a bounded length, so that none of the log's lines grows without end.
        constexpr std::size_t namesPerLine = 50;
        for (std::size_t first = 0; first < leftOut.size(); first += namesPerLine) {
            std::string line = "Document store: attachments of \"" + name + "\" left out: ";
            for (std::size_t i = first; i < std::min(leftOut.size(), first + namesPerLine); ++i) {
                if (i > first) line += ", ";
                line += "\"" + *leftOut[i] + "\"";
            }
            log().log(line, LogLevel::warning);
        }
    }
    return {indexed.id, indexed.replaced ? IngestOutcome::replaced : IngestOutcome::added};
}

}  // namespace kelvane
