// Document analysis: the one model call per document that writes summary, attributes,
// kind and field values, its scope and prompt, the attributes a file carries itself, the
// hand edits of the results, the batch over a store's unanalysed documents, tag
// suggestions, automatic naming and the re-reading of documents' field values.
#include "Kelvane/knowledge/AnalysedText.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/services/TextFolding.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/ImageNaming.h"
#include "Kelvane/processing/ModelCalls.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/records/TagSuggestionRules.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/ReplySchema.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/TagRulesStore.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/extraction/ScalarReader.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

// Runs its callable when the scope ends, however it ends.
template <class F>
struct AtScopeEnd {
    F run;
    ~AtScopeEnd() { run(); }
};
// Spelled out: clang 14 (the fuzz build) deduces no aggregate's arguments.
template <class F>
AtScopeEnd(F) -> AtScopeEnd<F>;

using ojson = nlohmann::ordered_json;

const std::string enDash = "\u2013";

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// The text an attribute or field value of an answer stands for; none skips it.
std::optional<std::string> valueText(const ojson& value) {
    if (value.is_string()) return trimmedEnds(value.get<std::string>(), textends::asciiWhiteSpace);
    // Written as every export writes a truth value, not as a number.
    if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
    if (value.is_number()) return Belegfelder::zahlText(value.get<double>());
    return std::nullopt;
}

std::optional<int> automaticBudget(LLMProvider provider) {
    switch (provider) {
        case LLMProvider::appleIntelligence: return 3000;
        case LLMProvider::localMLX: return 6000;
        case LLMProvider::ollama:
        case LLMProvider::lmstudio: return 12000;
        case LLMProvider::openrouter:
        case LLMProvider::openai:
        case LLMProvider::anthropic: return 24000;
    }
    return 3000;
}

int clampedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// "yyyy:MM:dd HH:mm:ss" shown with day, abbreviated month, year, hour and minute in the
// user's locale; the text itself when it does not parse.
std::string capturedText(const std::string& raw) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat parser(icu::UnicodeString("yyyy:MM:dd HH:mm:ss"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return raw;
    parser.setLenient(false);
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(raw);
    icu::ParsePosition position(0);
    const UDate moment = parser.parse(u, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return raw;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !generator) return raw;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("dMMMyjm"), status);
    icu::SimpleDateFormat formatter(pattern, icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return raw;
    icu::UnicodeString shown;
    formatter.format(moment, shown);
    std::string out;
    shown.toUTF8String(out);
    return out;
}

const nlohmann::json& member(const nlohmann::json& tree, const char* key) {
    static const nlohmann::json none;
    if (!tree.is_object()) return none;
    const auto it = tree.find(key);
    return it == tree.end() ? none : *it;
}

std::optional<std::string> textOf(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

const char* const analysisSystem =
    "You are a precise document analyst. Reply ONLY with a single JSON object, no markdown fences, no commentary.";

const char* const analysisInstruction =
    "Analyze the document text below. Return JSON with exactly these keys:\n"
    "\"summary\": 1-3 compact sentences in the language of the document. Dense telegram style, facts first: begin "
    "with the document type and pack in the key parties, subject, amounts and dates. NEVER open with filler like "
    "\"Dies ist\", \"This is\", \"Das Dokument\" or \"The document\". Good example: \"Angebot f\u00fcr "
    "Tiefenbohrungen von Bohrtechnik Velmar an Gartenbau Tiborn \u00fcber 14.300 \u20ac, g\u00fcltig bis "
    "15.10.2026.\"\n"
    "\"attributes\": object with concise metadata found in the document (document type, sender, recipient, dates, "
    "amounts, reference numbers ...). Keys in the language of the document, values short. OMIT every attribute the "
    "document does not state \u2013 never write placeholders like \"Nicht angegeben\", \"unknown\" or \"N/A\".\n"
    "\"documentType\": the kind of document as one short label in the language of the document (e.g. \"Rechnung\", "
    "\"Angebot\", \"Vertrag\", \"Lieferschein\", \"Zertifikat\")";

const char* const fieldsSentence =
    "\"fields\": object filling these defined fields where the document clearly contains a value (use the field "
    "name as key, format dates as YYYY-MM-DD, numbers and currency as plain numbers): ";

const char* const unreadable = "The model's reply could not be read as the asked JSON, so it was not used.";

const char* const noSummary = "The model's reply held no usable summary, so the document has none.";

const char* const keptSummary = "The model's reply held no usable summary, so the stored one was kept.";

// Each key may be null, the model's way to say the document states no such thing.
// The keys the analysis asks for; "fields" only where the store offers fields.
std::vector<std::string> analysisKeys(bool withFields) {
    std::vector<std::string> keys = {"summary", "attributes", "documentType"};
    if (withFields) keys.push_back("fields");
    return keys;
}

std::shared_ptr<const ReplySchema> analysisSchema(const std::vector<KBFieldDef>& offered) {
    const auto keys = analysisKeys(false);
    std::vector<ReplySchema::Field> fields = {
        {keys[0], ReplySchema::Kind::text, "", {}},
        {keys[1], ReplySchema::Kind::textMap, "", {}},
        {keys[2], ReplySchema::Kind::text, "", {}},
    };
    if (!offered.empty()) {
        ReplySchema::Field values{"fields", ReplySchema::Kind::object, "", {}};
        for (const auto& definition : offered)
            values.inner.push_back({definition.name, ReplySchema::Kind::value, "null when the document has none", {}});
        fields.push_back(std::move(values));
    }
    return std::make_shared<const ReplySchema>("document_analysis", std::move(fields));
}

const char* const tagSystem =
    "You tag documents for a document store. Reply ONLY with a JSON array of 1 to 3 short tags (lowercase, one or "
    "two words each, in the language of the document), no commentary.";

}  // namespace

void KnowledgeBaseManager::useAnalysisServices(AnalysisServices services) {
    analysis_ = std::move(services);
}

std::string KnowledgeBaseManager::chatCall(RequestContext& context, const std::string& system, const std::string& user,
                                           std::shared_ptr<const ReplySchema> shape) {
    RequestContext shaped = context;
    shaped.replySchema = std::move(shape);
    if (analysis_.chat) return analysis_.chat(shaped, system, user);
    // A summary or tags made of a cut-off reply or a refusal would replace good ones.
    CoreChatResult reply = LLMClient::shared().chatDetailed(shaped, system, user);
    try {
        ModelReply::requireUsable(reply);
    } catch (const ModelReplyError& error) {
        debug("KB ANALYZE", error.what());
        throw;
    }
    return reply.text;
}

std::shared_ptr<FileProcessor> KnowledgeBaseManager::processor() {
    return analysis_.processor ? analysis_.processor : FileProcessor::shared();
}

std::vector<TagRule> KnowledgeBaseManager::documentTypes() {
    if (analysis_.documentTypes) return analysis_.documentTypes();
    return TagRulesStore(*with_.settings).load();
}

void KnowledgeBaseManager::treatAsVault(const std::string& projectId, bool on) {
    std::lock_guard guard(treatedAsVaultLock_);
    if (on)
        treatedAsVault_.insert(projectId);
    else
        treatedAsVault_.erase(projectId);
}

RequestContext KnowledgeBaseManager::contextFor(const std::string& projectId) {
    RequestContext context;
    {
        std::lock_guard guard(treatedAsVaultLock_);
        if (treatedAsVault_.count(projectId)) {
            context.confidential = true;
            return context;
        }
    }
    try {
        context.confidential = store_.vaultProjectIds().count(projectId) > 0;
    } catch (const std::exception&) {
        // Unknown: better too careful with the logs.
        context.confidential = true;
    }
    return context;
}

void KnowledgeBaseManager::readFields(const KBDocument& document) {
    if (analysis_.readFields) return analysis_.readFields(document);
    RequestContext fallback;
    Belegdaten::auslesen(document, RequestContext::boundOr(fallback));
}

void KnowledgeBaseManager::analysisChanged(const std::string& docId, const std::string& projectId) {
    rebuildMetaChunk(docId, projectId);
    refreshBody();
    onMain([&] { sync().documentChanged(docId, projectId); });
}

// ---- Scope and type hint ----

std::optional<int> KnowledgeBaseManager::analysisBudget() {
    const std::int64_t value = with_.settings->integerValue(SettingsKeys::kbAnalysisBudget);
    if (value == -1) return std::nullopt;
    if (value >= 1) return clampedInt(value);
    return automaticBudget(AppSettings::current(*with_.settings, RequestContext{}).provider);
}

std::optional<int> KnowledgeBaseManager::analysisBudget(const std::string& projectId) {
    std::optional<std::int64_t> own;
    onMain([&] {
        for (const auto& project : projects())
            if (project.id == projectId) {
                own = project.analysisBudget;
                break;
            }
    });
    if (!own) return analysisBudget();
    if (*own == -1) return std::nullopt;
    if (*own >= 1) return clampedInt(*own);
    return automaticBudget(AppSettings::current(*with_.settings, RequestContext{}).provider);
}

std::string KnowledgeBaseManager::dokumenttypHinweis() {
    std::vector<std::string> names;
    for (const auto& rule : documentTypes()) {
        if (rule.displayName.empty()) continue;
        names.push_back(rule.displayName);
        if (names.size() == 30) break;
    }
    if (names.empty()) return {};
    return " " + enDash + " prefer one of the configured types if it fits: " + joined(names, ", ");
}

// ---- Metadata of the stored file ----

namespace {

// Longer file metadata is no title or name but filler; the field table and the prompt show it cut.
constexpr std::size_t carriedTextLimit = 1000;

// A value a file carries as one line of text: its bytes as UTF-8, each line break or tab a
// blank (a run of them one), other controls (NUL, ESC and the like) left out, trimmed and cut to the limit.
std::string carriedText(std::string_view value) {
    const std::string text = ScalarReader::repaired(value);
    std::string line;
    line.reserve(text.size());
    bool broken = false;
    for (std::size_t i = 0; i < text.size();) {
        const ScalarReader::Step step = ScalarReader::lies(text, i);
        const char32_t c = step.scalar;
        if (c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
            c == 0x2029) {
            if (!broken) line += ' ';
            broken = true;
        } else if (c >= 0x20 && !(c >= 0x7f && c <= 0x9f)) {
            line.append(text, i, step.length);
            broken = false;
        }
        i += step.length;
    }
    line = trimmedEnds(line, textends::asciiWhiteSpace);
    std::string cut = prefixCharacters(line, carriedTextLimit);
    if (cut.size() < line.size()) cut = trimmedEnds(cut, textends::asciiWhiteSpace) + "\u2026";
    return cut;
}

}  // namespace

std::vector<JudgedAttribute> KnowledgeBaseManager::carriedByFile(const std::vector<KBAttribute>& attributes) {
    std::vector<JudgedAttribute> carried;
    carried.reserve(attributes.size());
    for (const auto& attribute : attributes)
        carried.push_back({attribute.name, JudgedValue::carriedByFile(attribute.value)});
    return carried;
}

std::vector<KBAttribute> KnowledgeBaseManager::metadataAttributes(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    ext = textFolding::asciiLowercased(ext);
    std::vector<KBAttribute> pairs;
    if (imageExtensions().count(ext)) {
        nlohmann::json tree;
        try {
            tree = ImageMetadataReader::read(file);
        } catch (const std::exception&) {
            return {};
        }
        if (!tree.is_object() || tree.empty()) return {};
        const nlohmann::json& exif = member(tree, "exif");
        const nlohmann::json& tiff = member(tree, "tiff");
        const nlohmann::json& gps = member(tree, "gps");
        if (exif.is_object() && !exif.empty())
            if (auto raw = textOf(member(exif, "DateTimeOriginal"))) pairs.push_back({"Captured", capturedText(*raw)});
        const std::string make = trimmedEnds(textOf(member(tiff, "Make")).value_or(""), textends::spacesAndTabs);
        const std::string model = trimmedEnds(textOf(member(tiff, "Model")).value_or(""), textends::spacesAndTabs);
        std::string camera;
        if (model.starts_with(make))
            camera = model;
        else
            camera = model.empty() ? make : make + " " + model;
        if (!camera.empty()) pairs.push_back({"Camera", camera});
        if (exif.is_object() && !exif.empty())
            if (auto lens = textOf(member(exif, "LensModel")); lens && !lens->empty() && *lens != camera)
                pairs.push_back({"Lens", *lens});
        const nlohmann::json& width = member(tree, "pixelWidth");
        const nlohmann::json& height = member(tree, "pixelHeight");
        if (width.is_number_integer() && height.is_number_integer())
            pairs.push_back({"Dimensions", std::to_string(width.get<std::int64_t>()) + " \u00d7 " +
                                               std::to_string(height.get<std::int64_t>())});
        const nlohmann::json& latitude = member(gps, "Latitude");
        const nlohmann::json& longitude = member(gps, "Longitude");
        if (gps.is_object() && latitude.is_number() && longitude.is_number()) {
            double lat = latitude.get<double>(), lon = longitude.get<double>();
            if (textOf(member(gps, "LatitudeRef")) == std::optional<std::string>("S")) lat = -lat;
            if (textOf(member(gps, "LongitudeRef")) == std::optional<std::string>("W")) lon = -lon;
            char buffer[96];
            // snprintf reads the C locale's point: the process never sets another for numbers.
            std::snprintf(buffer, sizeof buffer, "%.5f, %.5f", lat, lon);
            pairs.push_back({"Location", buffer});
        }
    } else if (ext == "pdf") {
        const auto read = importfiles::readWholeFile(file);
        if (!read) return {};
        try {
            auto pdf = platform::PdfDocument::open(std::vector<std::uint8_t>(read->begin(), read->end()));
            if (!pdf) return {};
            const platform::PdfAttributes attributes = pdf->attributes();
            const std::pair<const char*, const std::optional<std::string>*> entries[] = {
                {"PDF Title", &attributes.title}, {"Author", &attributes.author}, {"Subject", &attributes.subject}};
            for (const auto& [name, value] : entries)
                if (*value && !trimmedEnds(**value, textends::asciiWhiteSpace).empty())
                    pairs.push_back({name, trimmedEnds(**value, textends::asciiWhiteSpace)});
        } catch (const std::exception&) {
            return {};
        }
    } else {
        return {};
    }
    for (auto& pair : pairs) pair.value = carriedText(pair.value);
    std::erase_if(pairs, [](const KBAttribute& pair) { return KnowledgeBaseStore::isEmptyAttributeValue(pair.value); });
    return pairs;
}

// ---- The analysis of one document ----

KnowledgeBaseManager::AnalysisMark KnowledgeBaseManager::markAnalyzing(const std::string& docId, bool on,
                                                                       const std::string& text, bool supersedes) {
    AnalysisMark mark;
    const std::size_t asked = std::hash<std::string>{}(text);
    onMain([&] {
        RunningAnalyses& running = analyzingCounts_[docId];
        mark.already = on && running.count > 0;
        if (on && !mark.already) running.text = asked;
        if (on && supersedes && mark.already && running.text != asked) {
            running.latest.request_stop();
            running.latest = std::stop_source();
            running.text = asked;
        }
        if (on) mark.superseded = running.latest.get_token();
        running.count += on ? 1 : -1;
        std::set<std::string> ids = analyzingDocIds();
        if (running.count > 0) {
            if (ids.insert(docId).second) analyzingDocIds.set(std::move(ids));
            return;
        }
        analyzingCounts_.erase(docId);
        if (ids.erase(docId)) analyzingDocIds.set(std::move(ids));
    });
    return mark;
}

void KnowledgeBaseManager::analyzeDocument(const std::string& docId, const std::string& projectId) {
    launch([this, docId, projectId] { analyzeDocumentBody(docId, projectId, true); });
}

void KnowledgeBaseManager::analyzeDocumentNow(const std::string& docId, const std::string& projectId,
                                              std::stop_token stop) {
    analyzeDocumentBody(docId, projectId, true, stop);
}

// ---- Failed analyses ----

std::string KnowledgeBaseManager::analysisPromptHead(const std::vector<std::string>& offeredFields) {
    std::string head = std::string(analysisInstruction) + dokumenttypHinweis() + ".";
    if (!offeredFields.empty())
        head += "\n" + std::string(fieldsSentence) + joined(offeredFields, ", ") +
                ". Omit fields the document does not answer.";
    return head;
}

std::string KnowledgeBaseManager::analysisFingerprint(const std::string& promptHead) {
    const std::string model = AppSettings::current(*with_.settings, RequestContext{}).answeringModelName().value_or("");
    // FNV-1a: stable across runs, and no text of the document goes into the settings.
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : model + '\n' + analysisSystem + '\n' + promptHead) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

namespace {
std::mutex analysisFailuresLock;
}  // namespace

std::optional<std::string> KnowledgeBaseManager::analysisFailure(const std::string& docId) {
    std::lock_guard guard(analysisFailuresLock);
    const auto stored = with_.settings->object(SettingsKeys::kbAnalysisFailures);
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto it = stored->find(docId);
    if (it == stored->end() || !it->is_object()) return std::nullopt;
    return it->value("reason", std::string());
}

bool KnowledgeBaseManager::analysisFailedAsked(const std::string& docId, const std::string& asked) {
    std::lock_guard guard(analysisFailuresLock);
    const auto stored = with_.settings->object(SettingsKeys::kbAnalysisFailures);
    if (!stored || !stored->is_object()) return false;
    const auto it = stored->find(docId);
    return it != stored->end() && it->is_object() && it->value("asked", std::string()) == asked;
}

std::string KnowledgeBaseManager::analysisLogName(const std::string& docId, const std::string& projectId, bool* gone) {
    std::string name = docId;
    try {
        const auto document = store_.document(docId);
        if (gone) *gone = !document;
        if (document && !contextFor(projectId).confidential) name = "\u201C" + document->filename + "\u201D";
    } catch (const std::exception&) {
        // Named by its id.
    }
    return name;
}

void KnowledgeBaseManager::recordAnalysisFailure(const std::string& docId, const std::string& projectId,
                                                 const std::string& asked, const std::string& reason) {
    debug("KB ANALYZE", docId + ": " + reason);
    bool gone = false;
    const std::string name = analysisLogName(docId, projectId, &gone);
    log().log("The analysis of " + name + " failed: " + reason, LogLevel::warning);
    // Deleted while it was read: nothing is left to show the failure on.
    if (gone) return;
    {
        std::lock_guard guard(analysisFailuresLock);
        auto stored = with_.settings->object(SettingsKeys::kbAnalysisFailures).value_or(nlohmann::json::object());
        if (!stored.is_object()) stored = nlohmann::json::object();
        stored[docId] = {{"asked", asked}, {"reason", reason}};
        with_.settings->set(SettingsKeys::kbAnalysisFailures, stored);
    }
    // Nothing of the document changed: the lists only show the failure.
    refreshBody();
}

void KnowledgeBaseManager::clearAnalysisFailure(const std::string& docId) {
    clearAnalysisFailures({docId});
}

void KnowledgeBaseManager::clearAnalysisFailures(const std::vector<std::string>& docIds) {
    std::lock_guard guard(analysisFailuresLock);
    auto stored = with_.settings->object(SettingsKeys::kbAnalysisFailures);
    if (!stored || !stored->is_object()) return;
    std::size_t erased = 0;
    for (const auto& docId : docIds) erased += stored->erase(docId);
    if (erased) with_.settings->set(SettingsKeys::kbAnalysisFailures, *stored);
}

void KnowledgeBaseManager::deleteDocumentRow(const std::string& id) {
    std::optional<KBDeadline> deadline;
    try {
        deadline = store_.deadline(id);
    } catch (const std::exception&) {
        deadline.reset();
    }
    store_.deleteDocument(id);
    // A failed analysis is kept by document id beside the store, and a deadline's entry in the
    // calendar, so both go with the row.
    clearAnalysisFailure(id);
    if (deadline) removeCalendarEntry(*deadline);
}

std::set<std::string> KnowledgeBaseManager::settledFailures(const std::string& projectId) {
    std::vector<std::string> offered;
    try {
        for (const auto& definition : store_.listFieldDefs(projectId))
            if (definition.type != KBFieldType::password)
                offered.push_back("\"" + definition.name + "\" (" + std::string(kelvane::rawValue(definition.type)) +
                                  ")");
    } catch (const std::exception&) {
        offered.clear();
    }
    const std::string asked = analysisFingerprint(analysisPromptHead(offered));
    std::set<std::string> ids;
    std::lock_guard guard(analysisFailuresLock);
    const auto stored = with_.settings->object(SettingsKeys::kbAnalysisFailures);
    if (!stored || !stored->is_object()) return ids;
    for (const auto& [docId, failure] : stored->items())
        if (failure.is_object() && failure.value("asked", std::string()) == asked) ids.insert(docId);
    return ids;
}

bool KnowledgeBaseManager::analysisSettledAsFailed(const KBDocument& document) {
    return settledFailures(document.projectId).contains(document.id);
}

KnowledgeBaseManager::AnalysisEnd KnowledgeBaseManager::analyzeDocumentBody(const std::string& docId,
                                                                            const std::string& projectId, bool retry,
                                                                            std::stop_token stop) {
    std::vector<JudgedAttribute> metadata;
    if (auto file = files().storedFile(docId, false)) metadata = carriedByFile(metadataAttributes(*file));
    const std::string text = documentText(docId);
    const std::size_t length = graphemeCount(text);

    if (length < analysedtext::shortest) {
        if (metadata.empty()) return AnalysisEnd::done;
        try {
            store_.setDocumentAnalysis(docId, projectId, std::nullopt, metadata);
        } catch (const std::exception&) {
            // Dropped: the next step runs.
        }
        analysisChanged(docId, projectId);
        return AnalysisEnd::done;
    }

    std::vector<KBFieldDef> definitions;
    try {
        definitions = store_.listFieldDefs(projectId);
    } catch (const std::exception&) {
        definitions.clear();
    }
    std::vector<std::string> offered;
    std::vector<KBFieldDef> askedFields;
    for (const auto& definition : definitions)
        if (definition.type != KBFieldType::password) {
            offered.push_back("\"" + definition.name + "\" (" + std::string(kelvane::rawValue(definition.type)) + ")");
            askedFields.push_back(definition);
        }

    // An import, an edit or a re-read asks about the text as it is now: an analysis still asking
    // about another text before (the batch's, an earlier import's) is stopped and stores nothing.
    const AnalysisMark mark = markAnalyzing(docId, true, text, retry);
    struct Unmark {
        KnowledgeBaseManager* manager;
        const std::string& id;
        // A destructor must not throw: once the main loop has ended, no one shows the mark.
        ~Unmark() {
            try {
                manager->markAnalyzing(id, false);
            } catch (const ExecutorError&) {
            }
        }
    } unmark{this, docId};
    // The batch leaves a document to the analysis already asking for it (an import's): a
    // second would ask the model the same again and suggest its tags twice.
    if (!retry && mark.already) return AnalysisEnd::left;

    const std::optional<int> budget = analysisBudget(projectId);
    std::string excerpt = text;
    bool cut = false;
    if (budget && length > static_cast<std::size_t>(*budget)) {
        excerpt = prefixCharacters(text, static_cast<std::size_t>(*budget));
        cut = true;
    }
    const std::string head = analysisPromptHead(offered);
    std::string user = head;
    if (cut)
        user += "\n\nThe text below is the beginning of a longer document (" + std::to_string(length) +
                " characters in total) " + enDash + " do not claim completeness.";
    user += "\n\nDocument text:\n" + excerpt;

    if (!metadata.empty()) {
        try {
            store_.setDocumentAnalysis(docId, projectId, std::nullopt, metadata);
        } catch (const std::exception&) {
            // Dropped: the next step runs.
        }
    }

    RequestContext context = contextFor(projectId);
    // A later analysis of the document and a Stop of the run both end the model's request:
    // a model that never answers would otherwise hold the stopped run for good.
    std::stop_source either;
    const auto end = [&either] { either.request_stop(); };
    std::stop_callback<std::function<void()>> bySuperseding(mark.superseded, end);
    std::stop_callback<std::function<void()>> byRun(stop, end);
    context.stop = either.get_token();
    const std::string asked = analysisFingerprint(head);
    // A failed analysis is not asked again by the batch until the model or the prompt
    // changes; an import, an edit, a re-read or the naming asks again. A model that declined
    // may answer another time: that failure is shown but settles nothing.
    if (!retry && analysisFailedAsked(docId, asked)) return AnalysisEnd::failed;
    const auto fail = [&](const std::string& reason, bool settles = true) {
        recordAnalysisFailure(docId, projectId, settles ? asked : std::string(), reason);
    };
    // The model could not be asked: why goes to the log, and the document is asked again next
    // time. A vault's error is named by its kind only: a server's words may quote the request.
    const auto unanswered = [&](const std::exception& error) {
        const auto* modelError = dynamic_cast<const LLMError*>(&error);
        const std::string reason =
            !context.confidential ? std::string(error.what())
            : modelError && modelError->kind() == LLMError::Case::httpError
                ? "the model server answered with status " + std::to_string(modelError->status()) + "."
                : std::string("the model could not be asked.");
        debug("KB ANALYZE", docId + ": " + reason);
        log().log("The analysis of " + analysisLogName(docId, projectId) + " failed: " + reason, LogLevel::warning);
    };
    std::string answer;
    try {
        answer = chatCall(context, analysisSystem, user, analysisSchema(askedFields));
    } catch (const ModelReplyError& error) {
        // The model answered, and its answer was no use: asking it the same again would not help.
        fail(error.what(), error.kind() != ModelReplyError::Case::refusal);
        return AnalysisEnd::failed;
    } catch (const LLMError& error) {
        if (stop.stop_requested()) return AnalysisEnd::left;
        if (error.kind() == LLMError::Case::emptyResponse) {
            fail(ModelReplyError::empty().what());
        } else if (mark.superseded.stop_requested()) {
            return AnalysisEnd::left;
        } else {
            unanswered(error);
        }
        return AnalysisEnd::failed;
    } catch (const std::exception& error) {
        // No answer came (a stop, a model that cannot be reached): asked again next time.
        if (mark.superseded.stop_requested() || stop.stop_requested()) return AnalysisEnd::left;
        unanswered(error);
        return AnalysisEnd::failed;
    } catch (...) {
        return mark.superseded.stop_requested() || stop.stop_requested() ? AnalysisEnd::left : AnalysisEnd::failed;
    }
    if (mark.superseded.stop_requested()) {
        debug("KB ANALYZE", docId + ": answer dropped, a later analysis asks about the document's new text");
        return AnalysisEnd::left;
    }

    ojson reply;
    if (auto fragment = TagSuggestionRules::firstJSONFragment(answer, '{'))
        reply = ojson::parse(*fragment, nullptr, false);
    if (!reply.is_object()) {
        debug("KB ANALYZE",
              "unparseable answer for " + docId + ": " +
                  (context.confidential ? std::to_string(graphemeCount(answer)) + " characters, text left out"
                                        : prefixCharacters(answer, 200)));
        // Not LLMError::invalidJSON's sentence: it quotes the reply, which may hold a vault's text.
        fail(unreadable);
        return AnalysisEnd::failed;
    }
    // JSON of another shape is no analysis: it says so, not that it held only blanks.
    const std::vector<std::string> askedKeys = analysisKeys(!askedFields.empty());
    if (std::none_of(askedKeys.begin(), askedKeys.end(), [&](const std::string& key) { return reply.contains(key); })) {
        fail(ModelReplyError::lacksKeys(askedKeys).what());
        return AnalysisEnd::failed;
    }
    // Each of the summary, the kind, the attributes and the fields is judged by itself against
    // the document's text: a refusal as one of them leaves the others. The summary may speak
    // of an apology ("Sorry Ltd informs the customer that it cannot deliver").
    std::optional<JudgedValue> summary;
    bool declined = false;
    // A summary is a text: a number or a truth value in its place is none.
    if (auto it = reply.find("summary"); it != reply.end() && it->is_string()) {
        if (const auto shown = valueText(*it)) {
            summary = ModelReply::usableSummary(*shown, excerpt, std::string(analysisSystem) + "\n" + head, "summary");
            declined = declined || (!summary && ModelReply::isRefusal(*shown));
        }
    }

    // Every field through the gate; the instructions are what an echo would repeat.
    const std::string instructions = std::string(analysisSystem) + "\n" + head;
    const ReplyGround ground(excerpt);
    const auto gated = [&](const ojson& value, ReplyField field, std::string_view key) -> std::optional<JudgedValue> {
        const auto shown = valueText(value);
        if (!shown) return std::nullopt;
        auto kept = ModelReply::grounded(*shown, field, ground, instructions, key);
        declined = declined || (!kept && ModelReply::declines(*shown));
        return kept;
    };

    std::optional<JudgedValue> kind;
    if (auto it = reply.find("documentType"); it != reply.end() && it->is_string()) {
        kind = gated(*it, ReplyField::name, "documentType");
        if (kind && graphemeCount(kind->text()) > 60) kind.reset();
    }

    // What the judge turned away is named in the log, so that a kept stored value is explained.
    std::vector<std::string> turnedAway;
    // A null is the model's "none": nothing turned away.
    const auto given = [&](const char* key) { return reply.contains(key) && !reply.at(key).is_null(); };
    if (!summary && given("summary")) turnedAway.push_back("summary");
    if (!kind && given("documentType")) turnedAway.push_back("documentType");
    std::vector<JudgedAttribute> answered;
    if (auto it = reply.find("attributes"); it != reply.end() && it->is_object()) {
        for (const auto& item : it->items()) {
            const std::string& name = item.key();
            const auto shown = ModelReply::grounded(name, ReplyField::name, ground)
                                   ? gated(item.value(), ReplyField::value, name)
                                   : std::nullopt;
            if (!shown || KnowledgeBaseStore::isEmptyAttributeValue(shown->text())) {
                if (!item.value().is_null()) turnedAway.push_back("attribute \u201C" + name + "\u201D");
                continue;
            }
            answered.push_back({name, *shown});
        }
    }
    std::vector<std::pair<std::string, JudgedValue>> fieldValues;
    if (auto it = reply.find("fields"); it != reply.end() && it->is_object() && !definitions.empty()) {
        for (const auto& item : it->items()) {
            const auto shown = gated(item.value(), ReplyField::value, item.key());
            if (!shown || KnowledgeBaseStore::isEmptyAttributeValue(shown->text())) {
                if (!item.value().is_null()) turnedAway.push_back("field \u201C" + item.key() + "\u201D");
                continue;
            }
            fieldValues.emplace_back(item.key(), *shown);
        }
    }
    // Refusals, placeholders, echoes and blanks only: nothing is stored, and the analysis failed.
    if (!summary && !kind && answered.empty() && fieldValues.empty()) {
        if (declined)
            fail(ModelReplyError::refusal().what(), false);
        else
            fail(ModelReplyError::noValue().what());
        return AnalysisEnd::failed;
    }
    // A stored value is replaced only by a judged one: what the judge turned away leaves the
    // stored summary, attributes and field values as they are.
    std::optional<KBDocument> before;
    try {
        before = store_.document(docId);
    } catch (const std::exception&) {
        before.reset();
    }
    if (!turnedAway.empty()) {
        const std::string name =
            before && !context.confidential ? "\u201C" + before->filename + "\u201D" : std::string(docId);
        log().log("The analysis of " + name + " kept the stored values of what the model gave no usable value for: " +
                      joined(turnedAway, ", ") + ".",
                  LogLevel::info);
    }
    // The rest is kept; without a summary the analysis still counts as failed, so that the
    // batch does not ask for it at every start.
    if (summary)
        clearAnalysisFailure(docId);
    else
        fail(before && before->summary && !before->summary->empty() ? keptSummary : noSummary);

    // What the model gave is written in the store's turn: a store deleted meanwhile keeps none.
    StoreTurn held;
    try {
        held = storeTurn(projectId);
    } catch (const KBStoreError&) {
        return AnalysisEnd::left;
    }
    if (kind) {
        try {
            store_.setDocumentKind(docId, *kind);
        } catch (const std::exception&) {
            // Dropped: the stored kind stays.
        }
    }

    std::vector<JudgedAttribute> attributes = metadata;
    for (const auto& pair : answered) {
        const bool taken = std::any_of(attributes.begin(), attributes.end(),
                                       [&](const JudgedAttribute& a) { return sameIgnoringCase(a.name, pair.name); });
        if (!taken) attributes.push_back(pair);
    }
    {
        // Folded first: a locale such as POSIX orders capitals apart even at a weak strength.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, decltype(&ucol_close)> collator(
            ucol_open(icu::Locale::getDefault().getName(), &status), &ucol_close);
        if (U_SUCCESS(status) && collator) {
            ucol_setStrength(collator.get(), UCOL_SECONDARY);
            const auto folded = [](const std::string& name) {
                icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
                u.foldCase(U_FOLD_CASE_DEFAULT);
                return u;
            };
            std::stable_sort(
                attributes.begin(), attributes.end(), [&](const JudgedAttribute& a, const JudgedAttribute& b) {
                    const icu::UnicodeString x = folded(a.name), y = folded(b.name);
                    return ucol_strcoll(collator.get(), x.getBuffer(), x.length(), y.getBuffer(), y.length()) ==
                           UCOL_LESS;
                });
        }
    }
    try {
        // Without a judged attribute the stored ones stay (the file's own were written above).
        store_.setDocumentAnalysis(docId, projectId, summary,
                                   answered.empty() ? std::nullopt : std::optional(attributes));
    } catch (const std::exception&) {
        // Dropped: the fields still follow.
    }

    // The summary and the attributes written above reach search with the fields.
    writeFieldValuesNow(docId, projectId, [&](const FieldValueWriter& setValue) {
        if (fieldValues.empty()) return;
        std::map<std::string, std::string> existing;
        try {
            auto all = store_.fieldValuesByDocument(projectId);
            if (auto found = all.find(docId); found != all.end()) existing = found->second;
        } catch (const std::exception&) {
            existing.clear();
        }
        for (const auto& field : fieldValues) {
            const std::string& name = field.first;
            const JudgedValue& judged = field.second;
            const std::string& shown = judged.text();
            auto definition = std::find_if(definitions.begin(), definitions.end(),
                                           [&](const KBFieldDef& d) { return sameIgnoringCase(d.name, name); });
            if (definition == definitions.end()) continue;
            // "31.02.2024" is no date a date field may hold.
            if (definition->type == KBFieldType::date && !ModelReply::noImpossibleDate(shown)) continue;
            if (auto had = existing.find(definition->id); had != existing.end() && !had->second.empty()) continue;
            try {
                setValue(definition->id, judged);
                existing[definition->id] = shown;
            } catch (const std::exception&) {
                // Dropped: the next member follows.
            }
        }
    });
    debug("KB ANALYZE", docId + ": summary " + std::to_string(summary ? graphemeCount(summary->text()) : 0) +
                            " chars, " + std::to_string(attributes.size()) + " attributes");
    return AnalysisEnd::done;
}

// ---- Hand edits ----

void KnowledgeBaseManager::writeFieldValuesNow(const std::string& docId, const std::string& projectId,
                                               const std::function<void(const FieldValueWriter&)>& write) {
    const FieldValueWriter setValue = [this, &docId, &projectId](const std::string& fieldId, const JudgedValue& value) {
        store_.setFieldValue(docId, projectId, fieldId, value);
    };
    std::exception_ptr failure;
    try {
        write(setValue);
    } catch (...) {
        failure = std::current_exception();
    }
    // Also after a failure: what was written is found at once.
    analysisChanged(docId, projectId);
    indexForSearch(docId);
    if (failure) std::rethrow_exception(failure);
}

void KnowledgeBaseManager::setFieldValue(const std::string& value, const std::string& fieldId,
                                         const KBDocument& document) {
    write([this, value = trimmedEnds(value, textends::spacesAndTabs), fieldId, document] {
        writeFieldValuesNow(document.id, document.projectId, [&](const FieldValueWriter& setValue) {
            try {
                setValue(fieldId, JudgedValue::typedByUser(value));
            } catch (const std::exception&) {
                // Dropped without a message; the lists still follow the store.
            }
        });
    });
}

void KnowledgeBaseManager::setSummary(const std::string& summary, const KBDocument& document) {
    write([this, summary, document] { setSummaryNow(summary, document); });
}

std::optional<std::string> KnowledgeBaseManager::setSummaryNow(const std::string& summary, const KBDocument& document) {
    std::optional<std::string> failure;
    try {
        store_.setDocumentAnalysis(document.id, document.projectId,
                                   JudgedValue::typedByUser(trimmedEnds(summary, textends::asciiWhiteSpace)),
                                   std::nullopt);
    } catch (const std::exception& e) {
        failure = e.what();
        onMain([&] { lastError.set(*failure); });
    }
    // The lists follow the store also after a failure.
    analysisChanged(document.id, document.projectId);
    return failure;
}

void KnowledgeBaseManager::setAutoAttribute(const std::string& name, const std::string& value,
                                            const KBDocument& document) {
    // One read and write in the store: an analysis that has just written keeps its results.
    write([this, name, value = trimmedEnds(value, textends::asciiWhiteSpace), document] {
        try {
            store_.setDocumentAttribute(document.id, document.projectId, name, JudgedValue::typedByUser(value));
        } catch (const std::exception& e) {
            log().log("Attribute could not be saved: " + std::string(e.what()), LogLevel::warning);
            return;
        }
        analysisChanged(document.id, document.projectId);
    });
}

// ---- The batch over a store ----

void KnowledgeBaseManager::analyzeUnanalyzed(const std::string& projectId) {
    launch([this, projectId] { analyzeUnanalyzedNow(projectId); });
}

void KnowledgeBaseManager::analyzeUnanalyzedNow(const std::string& projectId) {
    std::vector<KBDocument> listed;
    try {
        listed = store_.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return;
    }
    std::vector<KBDocument> pending;
    const std::set<std::string> settled = settledFailures(projectId);
    // A document another analysis is asking about is left to it; counted, it would be named in
    // the start line and then skipped.
    std::set<std::string> running;
    onMain([&] { running = analyzingDocIds(); });
    for (const auto& document : listed)
        if (document.sourceType == KBSourceType::document && !document.summary && !document.missingSince &&
            !document.duplicateOf && !settled.contains(document.id) && !running.contains(document.id) &&
            analysedtext::longEnough(documentText(document.id)))
            pending.push_back(document);
    if (pending.empty()) return;
    std::stable_sort(pending.begin(), pending.end(),
                     [](const KBDocument& a, const KBDocument& b) { return a.addedAt > b.addedAt; });

    const int total = static_cast<int>(pending.size());
    std::stop_source source;
    std::uint64_t run = 0;
    onMain([&] {
        if (analyzeTask_) analyzeTask_->request_stop();
        analyzeTask_ = source;
        analyzeProjectId_ = projectId;
        run = beginAnalysisRun(total);
    });
    const std::stop_token stop = source.get_token();
    const auto current = [&] {
        bool latest = false;
        onMain([&] { latest = showsAnalysisRun(run); });
        return latest;
    };

    releaseModel(ModelKind::embedding);
    log().log("Analysing " + counted(static_cast<long long>(total), "new document", "new documents") + " \u2026",
              LogLevel::info);

    std::vector<std::string> readAutomatically;
    if (auto stored = with_.settings->object(SettingsKeys::belegAutoProjekte); stored && stored->is_array())
        for (const auto& id : *stored)
            if (id.is_string()) readAutomatically.push_back(id.get<std::string>());
    const bool readsFields =
        std::find(readAutomatically.begin(), readAutomatically.end(), projectId) != readAutomatically.end();

    for (int i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            log().log(analysisStoppedLine(), LogLevel::warning);
            break;
        }
        waitWhilePaused(stop);
        if (stop.stop_requested()) break;
        if (current()) {
            onMain([&] { KBFortschritt::shared().setAnalyzedCount(i + 1); });
            setAnalyzingProgress(static_cast<double>(i) / static_cast<double>(total));
        }
        const std::string& docId = pending[static_cast<std::size_t>(i)].id;
        // A document the model failed is asked nothing more: a model that did not answer would
        // keep the batch waiting as long again for its tags and fields.
        if (analyzeDocumentBody(docId, projectId, false, stop) != AnalysisEnd::done) continue;

        // The fresh copy, read by its id: listing the whole store after each document made the
        // batch's time grow with the square of the store's size. Gone, or moved to another
        // store meanwhile, it is left.
        std::optional<KBDocument> copy;
        try {
            copy = store_.document(docId);
        } catch (const std::exception&) {
            continue;
        }
        if (!copy || copy->projectId != projectId || copy->sourceType != KBSourceType::document) continue;
        // Its tags and fields are the batch's work on it too: it stays named as in work.
        markAnalyzing(docId, true);
        // Once the main loop has ended, no one shows the mark.
        AtScopeEnd unmark{[this, &docId] {
            try {
                markAnalyzing(docId, false);
            } catch (const ExecutorError&) {
            }
        }};
        {
            RequestContext stoppable;
            stoppable.stop = stop;
            RequestContext::Binding binding(stoppable);
            suggestTagsBody(*copy);
        }
        if (readsFields && !Belegfelder::gespeichert(*copy) && !stop.stop_requested()) {
            RequestContext context;
            context.stop = stop;
            RequestContext::Binding binding(context);
            try {
                readFields(*copy);
            } catch (const std::exception& e) {
                debug("BELEG", copy->filename + ": " + e.what());
            }
        }
    }

    // A run another replaced or stands behind leaves the model and the state to that one.
    const bool latest = current();
    if (latest) releaseModel(ModelKind::language);
    refreshBody();
    bool none = false;
    onMain([&] { none = endAnalysisRun(run); });
    if (none) setAnalyzingProgress(0);
}

std::string KnowledgeBaseManager::analysisStoppedLine() {
    return "Analysis stopped " + enDash + " the documents stay indexed.";
}

std::uint64_t KnowledgeBaseManager::beginAnalysisRun(int total) {
    const std::uint64_t run = ++analyzeRun_;
    analysisRuns_.emplace_back(run, total);
    isAnalyzingBatch.set(true);
    analyzeTotal.set(total);
    return run;
}

bool KnowledgeBaseManager::showsAnalysisRun(std::uint64_t run) const {
    return !analysisRuns_.empty() && analysisRuns_.back().first == run;
}

bool KnowledgeBaseManager::endAnalysisRun(std::uint64_t run) {
    const bool shown = showsAnalysisRun(run);
    std::erase_if(analysisRuns_, [run](const auto& r) { return r.first == run; });
    if (analysisRuns_.empty()) {
        isAnalyzingBatch.set(false);
        KBFortschritt::shared().setAnalyzedCount(0);
        analyzeTotal.set(0);
        return true;
    }
    // The run shown before this one is shown again, with its own total.
    if (shown) analyzeTotal.set(analysisRuns_.back().second);
    return false;
}

// ---- Tags ----

void KnowledgeBaseManager::suggestTags(const KBDocument& document) {
    launch([this, document] { suggestTagsBody(document); });
}

void KnowledgeBaseManager::suggestTagsNow(const KBDocument& document) {
    suggestTagsBody(document);
}

void KnowledgeBaseManager::suggestTagsBody(const KBDocument& document) {
    try {
        if (!store_.tagsOfDocument(document.id).empty()) return;
    } catch (const std::exception&) {
        // Counts as untagged.
    }
    const std::string text = documentTextForNaming(document);
    if (graphemeCount(text) < 41) return;

    std::vector<std::string> existing;
    onMain([&] {
        for (const auto& tag : tags()) existing.push_back(tag.name);
    });
    std::string user;
    if (!existing.empty())
        user = "Existing tags " + enDash + " reuse them whenever they fit: " + joined(existing, ", ") + "\n\n";
    user += "Document \"" + document.filename + "\":\n" + prefixCharacters(text, 4000);

    RequestContext context = contextFor(document.projectId);
    // The Stop of the run that asks (bound by it) ends this request too: a model that never
    // answers would otherwise hold the stopped run until its time-out.
    if (const RequestContext* bound = RequestContext::bound(); bound && bound->stop.stop_possible())
        context.stop = bound->stop;
    std::vector<JudgedValue> names;
    // Asking for tags is work on the document: it is named as in work while the model answers.
    markAnalyzing(document.id, true);
    AtScopeEnd unmark{[this, &document] {
        try {
            markAnalyzing(document.id, false);
        } catch (const ExecutorError&) {
        }
    }};
    try {
        // The other prompts' replies, so that one given to the tag prompt makes no tags.
        names = TagSuggestionRules::names(
            chatCall(context, tagSystem, user), 3,
            {analysisKeys(true), ModelCalls::replyKeys(), ImageNaming::replyKeys(std::nullopt, {"documentType"})},
            ReplyGround(text));
    } catch (...) {
        names.clear();
    }
    if (names.empty()) {
        debug("KB TAGS", "no usable tag suggestion for " + document.id);
        return;
    }

    std::vector<std::string> spelled;
    for (const auto& judged : names) {
        const std::string& name = judged.text();
        std::string spelling = name;
        spelled.push_back(name);
        for (const auto& known : existing)
            if (givenname::sameTag(known, name)) {
                spelling = known;
                break;
            }
        // A model's tag is judged as a typed one: the tags route would refuse what it refuses.
        const auto verdict = givenname::judge(spelling, "tags", givenname::NameKind::tag);
        if (verdict.refused()) {
            debug("KB TAGS", "suggested tag refused for " + document.id + ": " + verdict.refusal);
            continue;
        }
        KBTag tag;
        try {
            tag = store_.createAndAssignTags(document.id, {*verdict.checked}).at(0);
        } catch (const std::exception& e) {
            const std::string message = e.what();
            onMain([&] { lastError.set(message); });
            continue;
        }
        refreshBody();
        onMain([&] { sync().tagChanged(tag.id); });
        documentSyncHook(document.id);
        indexForSearch(document.id);
    }
    // Tag names come from a vault document's text: its log line gives their number only.
    debug("KB TAGS", document.filename + ": " +
                         (context.confidential ? std::to_string(names.size()) + " tags" : joined(spelled, ", ")));
}

// ---- Naming ----

std::string KnowledgeBaseManager::documentTextForNaming(const KBDocument& document) {
    try {
        if (document.sourceType == KBSourceType::qa) return store_.qaChunkText(document.id).value_or("");
        std::vector<std::string> texts;
        for (const auto& preview : store_.chunkPreviews(document.id))
            if (preview.seq >= 0) texts.push_back(preview.text);
        return joined(texts, "\n");
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> KnowledgeBaseManager::namensAuszug(const KBDocument& document) {
    const std::string summary = trimmedEnds(document.summary.value_or(""), textends::asciiWhiteSpace);
    if (summary.empty()) return std::nullopt;
    std::vector<std::string> lines;
    if (document.kind && !document.kind->empty()) lines.push_back("Document type: " + *document.kind);
    lines.push_back("Summary: " + summary);
    std::vector<std::string> attributes;
    for (const auto& attribute : document.autoAttributes) {
        if (KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) continue;
        if (attributes.size() == 20) break;
        attributes.push_back("- " + attribute.name + ": " + attribute.value);
    }
    if (!attributes.empty()) {
        lines.push_back("Attributes:");
        lines.insert(lines.end(), attributes.begin(), attributes.end());
    }
    return joined(lines, "\n");
}

void KnowledgeBaseManager::autoNameDocument(const KBDocument& document) {
    launch([this, document] {
        try {
            autoNameDocumentNow(document);
        } catch (const std::exception& e) {
            const std::string message = e.what();
            onMain([&] { lastError.set(message); });
        }
    });
}

void KnowledgeBaseManager::autoNameDocumentNow(const KBDocument& document) {
    onMain([&] {
        auto ids = autoNamingDocIds();
        ids.insert(document.id);
        autoNamingDocIds.set(std::move(ids));
    });
    struct Leave {
        KnowledgeBaseManager* manager;
        const std::string& id;
        ~Leave() {
            try {
                manager->onMain([&] {
                    auto ids = manager->autoNamingDocIds();
                    if (ids.erase(id)) manager->autoNamingDocIds.set(std::move(ids));
                });
            } catch (const ExecutorError&) {
                // The main loop has ended (the program quits): nothing shows the naming any more.
            }
        }
    } leave{this, document.id};

    const std::string lastComponent = std::filesystem::path(document.filename).filename().string();
    const std::size_t dot = lastComponent.find_last_of('.');
    const std::string ext = dot == std::string::npos ? std::string() : lastComponent.substr(dot + 1);
    const std::shared_ptr<FileProcessor> naming = processor();
    RequestContext context = contextFor(document.projectId);
    // The Stop of the run that names (bound by it) ends the naming's, the analysis's and the
    // tags' requests too.
    std::stop_token stop;
    if (const RequestContext* bound = RequestContext::bound(); bound && bound->stop.stop_possible())
        stop = context.stop = bound->stop;

    std::string newName;
    if (auto record = Belegfelder::gespeichert(document); record && (record->dokumenttyp || record->datum)) {
        std::optional<std::string> details = record->details;
        if (!details) {
            const nlohmann::json fields = record->felder();
            const nlohmann::json& issuer = member(fields, "issuer");
            details = textOf(member(issuer, "name"));
        }
        // Stored fields came from a model too: they pass the judge as its reply does, against
        // the document's text.
        newName = naming->buildFilename(LLMDocumentInfo::judged(record->datum, record->dokumenttyp, details,
                                                                ReplyGround(documentTextForNaming(document))),
                                        ext);
        debug("RENAME", document.filename + ": from document fields, no model call");
    } else if (auto excerpt = namensAuszug(document)) {
        debug("RENAME", document.filename + ": from summary and attributes (" +
                            std::to_string(graphemeCount(*excerpt)) + " chars)");
        newName = naming->suggestFilename(context, *excerpt, ext);
    } else {
        const std::string text = documentTextForNaming(document);
        if (text.empty()) throw KBStoreError::noReadableText();
        newName = naming->suggestFilename(context, text, ext);
    }

    renameDocumentNow(document, newName);

    KBDocument now = document;
    bool tagged = false;
    onMain([&] {
        for (const auto& listed : documents())
            if (listed.id == document.id) {
                now = listed;
                break;
            }
    });
    if (trimmedEnds(now.summary.value_or(""), textends::asciiWhiteSpace).empty() &&
        analyzeDocumentBody(now.id, now.projectId, true, stop) != AnalysisEnd::done)
        return;
    if (stop.stop_requested()) return;
    onMain([&] {
        auto it = tagsByDoc().find(now.id);
        tagged = it != tagsByDoc().end() && !it->second.empty();
    });
    if (!tagged) suggestTagsBody(now);
}

// ---- Re-reading field values ----

std::vector<KBDocument> KnowledgeBaseManager::belegDokumente(const std::string& feldsatzId) {
    std::vector<KBDocument> selected;
    try {
        for (const auto& document : store_.listDocuments(std::nullopt, KBSourceType::document)) {
            if (document.missingSince) continue;
            const auto record = Belegfelder::gespeichert(document);
            if (record && record->feldsatz == feldsatzId) selected.push_back(document);
        }
    } catch (const std::exception&) {
        return {};
    }
    return selected;
}

std::vector<KBDocument> KnowledgeBaseManager::belegDokumente(const TagRule& typ) {
    std::vector<KBDocument> selected;
    const std::vector<TagRule> only{typ};
    try {
        for (const auto& document : store_.listDocuments(std::nullopt, KBSourceType::document)) {
            if (document.missingSince) continue;
            const auto record = Belegfelder::gespeichert(document);
            if (!record) continue;
            const std::optional<std::string_view> recorded =
                record->dokumenttyp ? std::optional<std::string_view>(*record->dokumenttyp) : std::nullopt;
            if (TagRulesStore::matchRule(recorded, only)) selected.push_back(document);
        }
    } catch (const std::exception&) {
        return {};
    }
    return selected;
}

void KnowledgeBaseManager::belegNachlesen(std::vector<KBDocument> documents) {
    std::stop_source source;
    const int total = static_cast<int>(documents.size());
    onMain([&] {
        if (belegNachleseAufgabe_) belegNachleseAufgabe_->request_stop();
        belegNachleseAufgabe_ = source;
        belegNachlese.set(Progress{0, total});
    });
    launch([this, documents = std::move(documents), stop = source.get_token(), total] {
        int started = 0;
        int failures = 0;
        for (int i = 0; i < total; ++i) {
            if (stop.stop_requested()) break;
            onMain([&] { belegNachlese.set(Progress{i, total}); });
            const KBDocument& document = documents[static_cast<std::size_t>(i)];
            ++started;
            // The run's stop ends the reading in hand too, its model request included: a model
            // that never answers would otherwise hold the stopped run for good.
            RequestContext context;
            context.stop = stop;
            RequestContext::Binding binding(context);
            try {
                readFields(document);
            } catch (const std::exception& e) {
                if (stop.stop_requested()) {
                    --started;  // stopped, neither read nor failed
                    break;
                }
                ++failures;
                debug("BELEG", "Nachlese " + document.filename + ": " + e.what());
            }
        }
        onMain([&] { belegNachlese.set(std::nullopt); });
        char line[160];
        std::snprintf(line, sizeof line, "Document fields re-read for %s, %d failed.",
                      counted(started - failures, "document", "documents").c_str(), failures);
        log().log(line, failures == 0 ? LogLevel::success : LogLevel::warning);
        refreshBody();
    });
}

}  // namespace kelvane
