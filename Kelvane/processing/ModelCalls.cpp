#include "Kelvane/processing/ModelCalls.h"

#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PromptText.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/ReplySchema.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LLMClient.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    // A number or a list where a text belongs is no value for that key; the other keys stay.
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Each part of a name may be null: a document that states no date gives none, not "unknown".
std::shared_ptr<const ReplySchema> namingSchema() {
    static const auto schema = std::make_shared<const ReplySchema>(
        "document_name",
        std::vector<ReplySchema::Field>{
            {"date", ReplySchema::Kind::text, "yyyy-MM-dd, or null when the document states no date", {}},
            {"type", ReplySchema::Kind::text, "the kind of document, or null", {}},
            {"details", ReplySchema::Kind::text, "a short name of what it is about, or null", {}},
        });
    return schema;
}

}  // namespace

void from_json(const nlohmann::json& json, LLMDocumentReply& info) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    info.date = optionalText(json, "date");
    info.type = optionalText(json, "type");
    info.details = optionalText(json, "details");
    info.anyKey = json.contains("date") || json.contains("type") || json.contains("details");
}

CoreChatResult ModelCalls::call(const Services& services, RequestContext& context, const std::string& system,
                                const std::string& user, const std::optional<Data>& imageData) {
    CoreChatResult result = services.llm.chatDetailed(context, system, user, imageData, "image/jpeg", {});
    LLMClient::TokenZaehler::zaehle(context, result);
    // Every processing step acts on the reply (a name, a type, fields): a cut-off reply or a
    // refusal fails the step instead, and the file stays as it was.
    ModelReply::requireUsable(result);
    return result;
}

LLMDocumentInfo ModelCalls::requestDocumentInfo(const Services& services, RequestContext& context,
                                                const std::string& text) {
    std::string capped = text;
    if (graphemeCount(text) > documentTextLimit) {
        services.log.log(PositionalFormat::format("Text truncated to %d characters for the LLM request.",
                                                  {static_cast<std::int64_t>(documentTextLimit)}),
                         LogLevel::info);
        capped = prefixCharacters(text, documentTextLimit);
    }
    const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::current());
    const std::string prompt = AppSettings::current(services.settings, context).pdfPromptTemplate;
    const std::string user = PromptText::withDocumentText(prompt, capped, table.documentTextFallbackLabel);
    RequestContext shaped = context;
    shaped.replySchema = namingSchema();
    const CoreChatResult reply = call(services, shaped, table.analysisSystemMessage, user);
    LLMDocumentReply info;
    try {
        info = CoreJSON::extractJSON<LLMDocumentReply>(reply.text);
    } catch (const std::exception&) {
        throw LLMError::invalidJSON(reply.text);
    }
    // JSON of another shape is read, and it says nothing of the document's name.
    if (!info.anyKey) throw ModelReplyError::lacksKeys(replyKeys());
    // Each part by itself, against the text the model read: one that declines leaves the others.
    return usableInfo(info, table.analysisSystemMessage + "\n" + prompt, ReplyGround(capped));
}

const std::vector<std::string>& ModelCalls::replyKeys() {
    static const std::vector<std::string> keys = {"date", "type", "details"};
    return keys;
}

LLMDocumentInfo ModelCalls::usableInfo(const LLMDocumentReply& info, const std::string& instructions,
                                       const ReplyGround& ground) {
    const LLMDocumentInfo usable = LLMDocumentInfo::judged(info.date, info.type, info.details, ground, instructions);
    // "Document.pdf" is no name for a file: with nothing usable the file keeps its own. A reply
    // of which a part declined is the model's refusal.
    if (!usable.date && !usable.type && !usable.details) {
        for (const auto& part : {info.type, info.details})
            if (part && ModelReply::declines(*part)) throw ModelReplyError::refusal();
        throw ModelReplyError::noValue();
    }
    return usable;
}

}  // namespace kelvane
