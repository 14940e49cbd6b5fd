/*
 * Asks a model for an image's name, descriptions and type, and turns the reply into values that
 * can be used as they are. requestImageName builds the prompt and a reply schema from the same key
 * list, and requestImageNameJSON sends them, with one possible second call without the picture.
 * The decoded fields are then judged one by one against the picture's text and the instructions.
 * Only after that does cleanedName make the name fit for a file system. A reply in which no field
 * survives ends in an exception.
 */
#include "Kelvane/processing/ImageNaming.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/ReplySchema.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

// A number or list under `key` throws instead of counting as missing, which makes the whole reply
// fail to decode and so can lead to the second request.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw std::invalid_argument("not a text");
    return found->get<std::string>();
}

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// Absent, empty and "null" in any case all mean the model gave nothing.
std::optional<std::string> sauber(const std::optional<std::string>& text) {
    // The returned text is trimmed as well, so " Null " gives none and " A cat " gives "A cat".
    if (!text) return std::nullopt;
    std::string trimmed = trimmedWhiteSpace(*text);
    if (trimmed.empty() || lowered(trimmed) == "null") return std::nullopt;
    return trimmed;
}

// Sorts failures into three kinds, because malformed() later treats them differently: a refusal
// ends the request, while a missing file name or unreadable JSON may be asked again.
LLMImageName decoded(const std::string& reply) {
    // Each field is judged by itself once read: a refusal as the name leaves the descriptions.
    try {
        return CoreJSON::extractJSON<LLMImageName>(reply);
    } catch (const std::exception&) {
        // JSON without a file name is read all the same: it is of another shape, not unreadable.
        const nlohmann::json object = CoreJSON::readOutside(CoreJSON::candidate(reply));
        // The test for a refusal has to come before the one for "filename", or a declining object
        // without that key would be reported as lacking it and be asked again. A "filename" that
        // is present but a number, such as 5, passes both tests and ends as invalidJSON.
        if (object.is_object()) {
            // An object of refusals and nulls is the model declining, not a reply of another shape.
            if (ModelReply::holdsDecline(object)) throw ModelReplyError::refusal();
            const auto filename = object.find("filename");
            if (filename == object.end() || filename->is_null()) throw ModelReplyError::lacksKeys({"filename"});
        }
        throw LLMError::invalidJSON(reply);
    }
}

// A reply the model may give in the right shape when asked again without the picture.
bool malformed(const std::exception& error) {
    // Of the reply errors only lacksKeys counts; a refusal gives false, so the caller passes it
    // on.
    if (const auto* reply = dynamic_cast<const ModelReplyError*>(&error))
        return reply->kind() == ModelReplyError::Case::lacksKeys;
    const auto* llm = dynamic_cast<const LLMError*>(&error);
    return llm && llm->kind() == LLMError::Case::invalidJSON;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

}  // namespace

// nlohmann's conversion finds this function by the argument's namespace, so it has to stay in
// `kelvane` and outside the anonymous namespace. An empty "filename" is accepted here and left to
// the judge.
void from_json(const nlohmann::json& json, LLMImageName& name) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    const auto filename = json.find("filename");
    if (filename == json.end() || !filename->is_string()) throw std::invalid_argument("no file name");
    name.filename = filename->get<std::string>();
    name.description = optionalText(json, "description");
    name.descriptionShort = optionalText(json, "descriptionShort");
    name.descriptionLong = optionalText(json, "descriptionLong");
    name.documentType = optionalText(json, "documentType");
}

// Both the prompt's JSON example and the reply schema take their keys from here, so the two cannot
// ask for different shapes. Without an own description prompt and with types to choose from there
// are five keys; with an own prompt and no types there are two, "filename" and "description".
std::vector<std::string> ImageNaming::replyKeys(const std::optional<std::string>& descriptionPrompt,
                                                const std::vector<std::string>& typNamen) {
    std::vector<std::string> keys = {"filename"};
    // A prompt of white space only counts as none, the same test that prompt() makes on its
    // trimmed copy; if the two differed, the text would ask for descriptions the keys do not list.
    if (descriptionPrompt && !trimmedWhiteSpace(*descriptionPrompt).empty())
        keys.push_back("description");
    else
        keys.insert(keys.end(), {"descriptionShort", "description", "descriptionLong"});
    if (!typNamen.empty()) keys.push_back("documentType");
    return keys;
}

std::string ImageNaming::prompt(const std::string& ocrText, const std::optional<std::string>& descriptionPrompt,
                                const std::vector<std::string>& metadaten, const std::vector<std::string>& typNamen) {
    const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::current());
    std::string prompt = table.imageNamingInstruction;
    const std::string ownPrompt = descriptionPrompt ? trimmedWhiteSpace(*descriptionPrompt) : "";
    if (!ownPrompt.empty()) {
        prompt += "\n" + ownPrompt;
    } else {
        prompt +=
            "\nAlso describe what can be seen in the image, three times: \"descriptionShort\" in one sentence "
            "(suitable as alt text), \"description\" in two to three sentences, \"descriptionLong\" in detail "
            "in one paragraph.";
    }
    if (!typNamen.empty()) {
        prompt += "\n" + PositionalFormat::format(
                             "Also decide which of these document types fits the image and put "
                             "its name into \"documentType\" – or null if none fits: %@",
                             {joined(typNamen, ", ")});
    }
    // The keys become a sample object, for example {"filename": "…", "description": "…"}, in the
    // order replyKeys gives.
    const std::vector<std::string> keys = replyKeys(descriptionPrompt, typNamen);
    std::vector<std::string> entries;
    for (const auto& key : keys) entries.push_back("\"" + key + "\": \"…\"");
    prompt += "\n" + PositionalFormat::format("Answer as JSON: %@", {"{" + joined(entries, ", ") + "}"});
    if (!metadaten.empty())
        prompt += "\n\n" + PositionalFormat::format("Camera metadata of the image:\n%@", {joined(metadaten, "\n")});
    // Empty metadata and empty text leave out their blocks entirely, which requestImageName relies
    // on to get the bare instructions for its echo check.
    if (!ocrText.empty())
        prompt += "\n\n" + PositionalFormat::format("OCR-recognized text on the image:\n%@",
                                                    {prefixCharacters(ocrText, ocrTextLimit)});
    return prompt;
}

// Makes at most two model calls. The second stands outside the `try`, so whatever it throws goes
// to the caller and cannot start a third. The returned note is set only when the local model did
// not take the picture; a retry after a malformed reply is logged but leaves the note empty.
std::pair<LLMImageName, std::optional<std::string>> ImageNaming::requestImageNameJSON(
    const ModelCalls::Services& services, RequestContext& context, const std::string& system, const std::string& prompt,
    const std::optional<Data>& imageData, const std::string& ocrText) {
    std::optional<std::string> note;
    try {
        return {decoded(ModelCalls::call(services, context, system, prompt, imageData).text), std::nullopt};
    } catch (const MLXClientError& error) {
        // Without recognised text the second request would have nothing of the picture to go by,
        // so the error goes on unchanged.
        if (error.kind() != MLXClientError::Case::modelCannotProcessImages || ocrText.empty()) throw;
        const std::string description = error.what();
        note = description.empty() ? "The model did not take the image." : description;
        services.log.log(*note, LogLevel::warning);
    } catch (const std::exception& error) {
        // A reply to a request that had no picture is not asked again, since the second request
        // would be the same one.
        if (!malformed(error) || !imageData || ocrText.empty()) throw;
        services.log.log("Response with image was malformed – retrying with OCR text only.", LogLevel::warning);
    }
    // Without the picture, and so without the image-support test; a fresh settings snapshot.
    return {decoded(ModelCalls::call(services, context, system, prompt, std::nullopt).text), note};
}

std::string ImageNaming::cleanedName(const std::string& filename, std::chrono::system_clock::time_point today) {
    std::string name = filename;
    for (const char* extension : {"jpg", "jpeg", "png", "heic", "gif", "pdf"}) {
        // Each ending is tested once, in list order, so "scan.pdf.jpg" loses ".jpg" and then
        // ".pdf". The comparison uses a lowered copy made anew after each cut; ASCII lowering
        // keeps the length, so its positions hold for `name` too and "Photo.JPG" becomes "Photo".
        const std::string suffix = std::string(".") + extension;
        const std::string lower = lowered(name);
        if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.erase(name.size() - suffix.size());
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(today);
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime shares one buffer between
    // threads.
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    // An empty `name` is an expected input: requestImageName passes one when the judge refused the
    // model's name, and the dated fallback takes its place.
    return FileNames::sanitizeFilename(name, std::string("Image_") + date, maximumNameLength);
}

Bildbenennung ImageNaming::requestImageName(const ModelCalls::Services& services, RequestContext& context,
                                            const std::string& ocrText, const std::optional<Data>& imageData,
                                            const std::optional<std::string>& descriptionPrompt,
                                            const std::vector<std::string>& metadaten,
                                            const std::vector<std::string>& typNamen) {
    const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::current());
    const std::string user = prompt(ocrText, descriptionPrompt, metadaten, typNamen);
    // Each key may be null: a picture without a type the list names gives none.
    std::vector<ReplySchema::Field> fields;
    for (const auto& key : replyKeys(descriptionPrompt, typNamen))
        fields.push_back({key, ReplySchema::Kind::text, "", {}});
    // The schema is set on a copy, so the caller's context does not carry it into later requests.
    RequestContext shaped = context;
    shaped.replySchema = std::make_shared<const ReplySchema>("image_name", std::move(fields));
    auto [answer, note] =
        requestImageNameJSON(services, shaped, table.imageNamingSystemMessage, user, imageData, ocrText);
    // The instructions without the picture's text and metadata: what an echo would repeat.
    const std::string instructions =
        table.imageNamingSystemMessage + "\n" + prompt("", descriptionPrompt, {}, typNamen);
    // What the picture shows in writing grounds a name that repeats it.
    const ReplyGround ground(ocrText + "\n" + joined(metadaten, "\n"));
    const auto name = ModelReply::grounded(answer.filename, ReplyField::name, ground, instructions, "filename");
    auto text = [&](const std::optional<std::string>& value, std::string_view key) {
        return judgedText(ModelReply::grounded(sauber(value), ReplyField::text, ground, instructions, key));
    };

    // A placeholder as the name leaves the fallback name; the descriptions and the type stand.
    Bildbenennung named{cleanedName(name ? name->text() : std::string()), text(answer.description, "description"),
                        text(answer.descriptionShort, "descriptionShort"),
                        text(answer.descriptionLong, "descriptionLong"),
                        // The type is matched to the list's by its words where it is used.
                        judgedText(ModelReply::grounded(sauber(answer.documentType), ReplyField::name, ground,
                                                        instructions, "documentType")),
                        std::move(note), name.has_value()};
    // Reached without a usable value in any field; one description or type alone is enough to
    // return a result under the fallback name. The raw file name decides which error is thrown:
    // refusal when it declines, noValue otherwise. A set `hinweis` does not count as a value.
    if (!name && !named.beschreibung && !named.kurz && !named.lang && !named.typ)
        throw ModelReply::declines(answer.filename) ? ModelReplyError::refusal() : ModelReplyError::noValue();
    return named;
}

}  // namespace kelvane
