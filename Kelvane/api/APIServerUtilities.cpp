// Small operations several endpoints share: finding a store, finding a document and
// refusing locked vaults, the text of a PDF, traces and codes as JSON, the text that field
// extraction works on, and a document text appended to a prompt.
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/api/CaptureText.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/TagRulesStore.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

// Ids are tried over the whole list before any name, so a store whose name happens to equal
// another store's id cannot take that id's place. A missing or empty reference means the default
// store; a reference that fits neither pass gives nullopt and does not fall back to the default.
std::optional<std::string> APIServer::resolveProject(const std::optional<std::string>& reference) {
    auto& store = *APIRequestLog::environment().store;
    if (!reference || reference->empty()) return store.defaultProjectId();
    auto projects = store.listProjects();
    for (const auto& project : projects)
        if (project.id == *reference) return project.id;
    // Names are compared through givenname::sameName, not byte by byte; if several stores match,
    // the first in list order wins.
    for (const auto& project : projects)
        if (givenname::sameName(project.name, *reference)) return project.id;
    return std::nullopt;
}

// A locked vault is reported by throwing and an unresolved reference by nullopt, so callers need
// to handle both outcomes separately.
std::optional<std::string> APIServer::resolveOpenProject(const std::optional<std::string>& reference) {
    auto projectId = resolveProject(reference);
    if (projectId && APIRequestLog::environment().store->isVaultLocked(*projectId)) throw KBStoreError::vaultLocked();
    return projectId;
}

std::vector<std::string> APIServer::lockedVaultIds() {
    auto& store = *APIRequestLog::environment().store;
    std::vector<std::string> locked;
    // The vault flag is tested first, so the lock state is asked for vaults alone.
    for (const auto& project : store.listProjects())
        if (project.isVault && store.isVaultLocked(project.id)) locked.push_back(project.id);
    return locked;
}

// The key is left out when no vault is locked, so its presence alone tells a client that stores
// are locked. The answer must be a JSON object or null, since it is indexed by a string key.
void APIServer::nameLockedVaults(nlohmann::json& answer, const std::vector<std::string>& locked) {
    if (!locked.empty()) answer["lockedProjects"] = locked;
}

// The result is a sentence for the client, and nullopt means there is nothing to report: no type
// was named, it was blank, or a keyword rule fits it. For example, " Foo " without a matching rule
// is quoted as “Foo”, followed by the fallback rule's display name if there is one.
std::optional<std::string> APIServer::unknownDocumentType(const std::optional<std::string>& named,
                                                          SettingsStore& settings) {
    if (!named) return std::nullopt;
    const std::string given = trimmedEnds(*named, textends::asciiWhiteSpace);
    if (given.empty()) return std::nullopt;
    const auto rules = TagRulesStore(settings).load();
    if (TagRulesStore::keywordRule(given, rules)) return std::nullopt;
    const auto fallback = TagRulesStore::fallbackRule(rules);
    return "No document type matches \u201C" + given + "\u201D" +
           (fallback ? ": it was read as \u201C" + fallback->displayName + "\u201D." : ": it was read without one.");
}

void APIServer::sendNoDocument(const ConnectionPtr& connection, const std::string& docId, std::string_view notFound) {
    // A sealed original of a vault whose database is not open: the document exists, and a
    // client told it is not found could take it as gone.
    bool sealed = false;
    try {
        auto env = APIRequestLog::environment();
        sealed = env.files && env.files->storedFile(docId, true).has_value();
    } catch (const std::exception&) {
        // A failed lookup counts as not sealed, so the client still gets an answer, the 404.
        sealed = false;
    }
    if (sealed)
        sendJSON(connection, 423, "Locked", {{"error", KBStoreError::vaultLockedText}});
    else
        sendJSON(connection, 404, "Not Found", {{"error", notFound}});
}

// On nullopt the error response has already been sent, so the caller must return without sending
// another.
std::optional<APIServer::DocumentLocation> APIServer::requireDocument(const std::string& docId,
                                                                      const ConnectionPtr& connection) {
    auto env = APIRequestLog::environment();
    std::optional<KnowledgeBaseStore::DocumentInfo> info;
    // A lookup that throws leaves the info empty and takes the same path as an unknown id.
    try {
        info = env.store->documentInfo(docId);
    } catch (const std::exception&) {
    }
    if (!info) {
        sendNoDocument(connection, docId);
        return std::nullopt;
    }
    if (env.store->isVaultLocked(info->projectId)) {
        sendJSON(connection, 423, "Locked", {{"error", "This vault is locked."}});
        return std::nullopt;
    }
    return DocumentLocation{info->projectId, info->filename};
}

std::string APIServer::pdfText(const Data& pdf, OCRService::PageWork& work) {
    auto document = platform::PdfDocument::open(pdf);
    if (!document) throw PDFTextFehler();
    std::string text;
    // A flag is used instead of testing whether the text is empty, so that a blank first page
    // keeps its separator: pages "" and "B" give "\n\nB".
    bool first = true;
    for (const auto& page : OCRService::pageTexts(*document, Lesesprachen::vorgabe(), false, work)) {
        if (!first) text += "\n\n";
        text += page.text;
        first = false;
    }
    return text;
}

// The trace is serialised and parsed again to get a JSON value; a result that does not parse or is
// no object is treated like a missing trace.
std::optional<nlohmann::json> APIServer::traceObject(const std::optional<AnswerTrace>& trace) {
    if (!trace) return std::nullopt;
    auto object = CoreJSON::readOutside(trace->jsonString(false));
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    return object;
}

nlohmann::json APIServer::barcodesJSON(const std::vector<BarcodeHit>& hits) {
    // Created explicitly as an array, so that no hits give [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& hit : hits) list.push_back({{"page", hit.page}, {"type", hit.symbology}, {"text", hit.text}});
    return list;
}

// Each range becomes a pair: text ranges 2 to 4 and 7 to 7 give {"text": [[2,4],[7,7]]}. A kind
// without ranges has no key, and with nothing unread the answer stays untouched.
void APIServer::addUnread(nlohmann::json& answer, const OCRService::PageWork::Unread& unread) {
    if (unread.empty()) return;
    nlohmann::json pages = nlohmann::json::object();
    for (const auto& [key, ranges] : {std::pair{"text", &unread.text}, std::pair{"barcodes", &unread.barcodes}}) {
        if (ranges->empty()) continue;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [first, last] : *ranges) list.push_back({first, last});
        pages[key] = std::move(list);
    }
    answer["unreadPages"] = std::move(pages);
    if (unread.reason) answer["unreadReason"] = unreadSentence(*unread.reason, unread.pages);
}

// Refined text takes precedence over the raw recognised text. Camera metadata is appended only
// when the matched rule is the photo type and the summary has lines; otherwise the text is
// returned unchanged.
std::string APIServer::extraktionsText(const ImageAnalysisResult& result) {
    std::string text = result.refinedText ? *result.refinedText : result.ocrText;
    TagRulesStore rules(*APIRequestLog::environment().settings);
    std::optional<std::string_view> type;
    if (result.documentType) type = *result.documentType;
    auto rule = TagRulesStore::matchRule(type, rules.load());
    if (!rule || rule->id != PhotoTypeDefaults::id) return text;
    auto lines = ImageMetadataReader::summary(result.metadata);
    if (lines.empty()) return text;
    std::string joined;
    for (const auto& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    return text + "\n\nCamera metadata of the image:\n" + joined;
}

std::string APIServer::mitDokument(const std::string& prompt, const std::string& text) {
    std::string document = text;
    // The limit applies to the document alone, not the prompt, and a text of exactly that length
    // stays whole. A longer one is cut to the limit, then gets a line break and an ellipsis, which
    // end up two characters beyond it and mark the cut for the model.
    if (capture::charCount(text) > maximumDocumentChars)
        document = capture::firstChars(text, maximumDocumentChars) + "\n\xE2\x80\xA6";
    return prompt + "\n\n---\nDocument text:\n" + document;
}

}  // namespace kelvane
