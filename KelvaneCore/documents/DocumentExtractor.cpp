/*
 * Reads a filled-in form through a language model and returns its fields as judged JSON. The two
 * public extract overloads only choose the template, from a document type's rule, the general
 * prompt or a field set; lies does the rest for both. It picks the document text, assembles the
 * prompt, sends it with the image and bands where possible, parses the reply and judges the fields
 * against the recognized text. Hints are added to the prompt only when what they describe is
 * really sent, so the prompt must be complete before it is reported and sent.
 */
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/services/RequestContext.h"

#include "KelvaneCore/documents/Bildkachelung.h"
#include "KelvaneCore/documents/Formularraster.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/PromptText.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"
#include "platform/ocr/PreferredLanguages.h"

namespace kelvane {

namespace {

// Both limits count characters as a reader sees them, not bytes, so a cut does not split an umlaut
// or a combined character.
constexpr std::size_t textGrenze = 10'000;
constexpr std::size_t barcodeGrenze = 1'000;

// Fits only text that Formularraster has arranged; with plain text it would describe cells and
// percentages the model cannot find.
constexpr const char* positionsHinweis =
    "The document text above is arranged BY POSITION: one line of the form per line, cells separated by \" | \", "
    "and behind each cell its horizontal position on the sheet in percent. Cells with a similar position belong to "
    "the same column, even across lines. This arrangement comes from measured coordinates, not from an "
    "interpretation — trust it for what belongs together. A cell that is missing from a line was not readable: that "
    "field is null, and you must not shift the remaining cells to fill the gap.";

constexpr const char* imageHint =
    "You also get the original image. Its digit sequences are less reliable than the text above – take numbers and "
    "identifiers from the text and use the picture only to judge what the text leaves open.\n\nNever calculate a "
    "value. Read every number. Anything you cannot read with confidence is null – never a computed value.";

}  // namespace

std::string DocumentExtractor::generalPrompt() {
    // The fixed names "total", "ok" and "nok" keep a line's sum checkable whatever wording the
    // form uses. The token at the end marks the place of the document text, so it has to stay in
    // the template.
    return "This is a filled-in form. Return its content as JSON and nothing else.\n\n"
           "Build the keys from the form's OWN labels: lower case, no spaces, no umlauts. Fields that appear once "
           "(name, date, number of the sheet) go at the top level. A table whose lines repeat goes into an array "
           "named \"rows\", one object per line, with the same keys in every line.\n\n"
           "Every field holds EXACTLY ONE piece of information. Where two things stand next to each other on the "
           "sheet – a number and a time, a name and a code – give each one its own key rather than putting both "
           "into one. A field whose value reads like two answers is a mistake.\n\n"
           "Where a table counts quantities, use exactly the names \"total\" (the whole amount of the line), \"ok\" "
           "and \"nok\" INSTEAD of the form's own wording for those three columns, so a sum can be checked. Never "
           "write such a column twice under two names.\n\n"
           "Read every value. Calculate nothing. A value you cannot read with confidence is null – never a guess "
           "and never a computed number.\n\n" +
           std::string(documentTextPlaceholderToken);
}

std::optional<JudgedFields> DocumentExtractor::extract(const std::optional<std::string>& documentType,
                                                       const std::string& text, const std::vector<BarcodeHit>& barcodes,
                                                       const std::optional<Data>& imageData,
                                                       const std::string& imageMimeType,
                                                       const std::optional<std::string>& ocrText, bool allgemeinErlaubt,
                                                       const Receiver& protokoll, SettingsStore& settings) {
    TagRulesStore store(settings);
    const auto typ = TagRulesStore::matchRule(
        documentType ? std::optional<std::string_view>(*documentType) : std::nullopt, store.load());
    // A matching rule may have no prompt, or one of white space only. Both end up as an empty text
    // and are treated as no predefined template, although the rule's display name is still used.
    const std::string prompt = typ && typ->extractionPrompt ? trimmedWhiteSpace(*typ->extractionPrompt) : "";

    std::string vorlage, anzeigename;
    bool vordefiniert = false;
    if (!prompt.empty()) {
        vorlage = prompt;
        vordefiniert = true;
        anzeigename = typ->displayName;
    } else if (!allgemeinErlaubt) {
        // The receiver hears of the refusal too: it gets the type's name and no prompts, which
        // tells a skipped document from one that was sent.
        if (protokoll)
            protokoll({typ ? std::optional(typ->displayName) : documentType, false, std::nullopt, std::nullopt});
        return std::nullopt;
    } else {
        vorlage = generalPrompt();
        anzeigename = typ ? typ->displayName : "Form (no document type)";
    }
    // Photos skip position reading, the hint on digit sequences and the bands, all of which assume
    // a printed form. The image itself is still sent if the model can see it.
    const bool istFoto = typ && typ->id == PhotoTypeDefaults::id;
    return lies(vorlage, anzeigename, vordefiniert, istFoto, text, barcodes, imageData, imageMimeType, ocrText,
                protokoll, settings);
}

// A field set counts as a predefined template and never as a photo, so its image takes the full
// form path. Unlike the overload for document types, this one has no case in which it declines to
// read.
JudgedFields DocumentExtractor::extract(const Feldsatz& feldsatz, const std::string& text,
                                        const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& imageData,
                                        const std::string& imageMimeType, const std::optional<std::string>& ocrText,
                                        const Receiver& protokoll, SettingsStore& settings) {
    const auto strings = LocalizedContent::table(AppLanguage::current());
    // A field set names every key: the model is asked for that shape, with null for none.
    return lies(feldsatz.prompt(strings), feldsatz.name, true, false, text, barcodes, imageData, imageMimeType, ocrText,
                protokoll, settings, std::make_shared<const ReplySchema>(feldsatz.replySchema()));
}

JudgedFields DocumentExtractor::lies(const std::string& vorlage, const std::string& anzeigename, bool vordefiniert,
                                     bool istFoto, const std::string& text, const std::vector<BarcodeHit>& barcodes,
                                     const std::optional<Data>& imageData, const std::string& imageMimeType,
                                     const std::optional<std::string>& ocrText, const Receiver& protokoll,
                                     SettingsStore& settings, std::shared_ptr<const ReplySchema> shape) {
    // Only this copy is rearranged and shortened. The text parameter stays whole, because the
    // reply is later judged against it when there is no separate OCR text.
    std::string dokumenttext = text;
    bool nachPosition = false;
    if (imageData && !istFoto) {
        // The rows are measured here from the image itself, so even a model that cannot see images
        // profits from the layout through the text.
        const auto raster = Formularraster::zeilen(
            *imageData,
            Lesesprachen::sprachen(platform::PreferredLanguages::current(), Lesesprachen::unterstuetztGenau()));
        // A single row shows no columns that could be compared across lines, so the plain text is
        // kept then.
        if (raster.size() >= 2) {
            dokumenttext = Formularraster::alsText(raster, true);
            nachPosition = true;
        }
    }
    // Cut after the choice above, so the limit of 10,000 characters holds for plain and arranged
    // text alike. The barcode section is added later and does not count towards it.
    dokumenttext = prefixCharacters(dokumenttext, textGrenze);

    const auto strings = LocalizedContent::table(AppLanguage::current());
    std::string prompt = PromptText::withDocumentText(vorlage, dokumenttext, strings.documentTextFallbackLabel);
    prompt += barcodeSection(barcodes, strings);

    // Without the hook, the model is assumed to see images.
    const bool seesImages = CoreServices::modelSupportsImages ? CoreServices::modelSupportsImages() : true;
    if (nachPosition) prompt += std::string("\n\n") + positionsHinweis;
    const bool imageSent = imageData && seesImages;
    if (imageSent && !istFoto) prompt += std::string("\n\n") + imageHint;

    LogManager::shared().log(PositionalFormat::format("Detail extraction started (%@) …", {anzeigename}),
                             LogLevel::info);

    // Bands are announced only when they really travel: without the multi-image hook
    // the model gets the whole image alone, and a note about images it never sees would
    // mislead it.
    std::vector<Data> baender;
    // Taken once, so the handler tested here is the same one called below; bands are not cut when
    // it is missing.
    const auto multi = CoreServices::multiImageChatHandler;
    if (imageSent && !istFoto && multi) {
        if (auto sliced = Bildkachelung::baender(*imageData, settings)) {
            baender = std::move(*sliced);
            // The number comes from the strips actually made, not from the planned ones, since the
            // model is told exactly how many images to expect.
            prompt += ausschnittHinweis(static_cast<int>(baender.size()));
        }
    }

    // Reported after the last addition to the prompt and before the call, so the receiver sees
    // what is sent even if the call throws.
    if (protokoll) protokoll({anzeigename, vordefiniert, strings.extractionSystemMessage, prompt});

    const std::optional<Data> bild = imageSent ? imageData : std::nullopt;
    // The shape travels with the caller's context, for this one call.
    RequestContext own;
    // Starts from the context the caller has bound, if there is one, so its other settings stay in
    // force; the change is made to a copy and does not reach the caller.
    RequestContext shaped = RequestContext::boundOr(own);
    // On the path by document type shape is null, which also clears a reply shape the caller's
    // context may have carried; that reply is free in its keys.
    shaped.replySchema = std::move(shape);
    // Bound until this function returns or throws, so the model call below runs inside it. The
    // binding refers to shaped, which must therefore be declared first and outlive it.
    RequestContext::Binding binding(shaped);
    std::string antwort;
    if (multi && !baender.empty()) {
        antwort = multi(strings.extractionSystemMessage, prompt, bild, imageMimeType, baender);
    } else {
        const auto chat = CoreServices::chatHandler;
        // The single-image handler is demanded only on this path, so a setup with just the
        // multi-image handler fails here as soon as a form yields no bands.
        if (!chat) throw CoreServiceError::notConfigured("LLM");
        antwort = chat(strings.extractionSystemMessage, prompt, bild, imageMimeType, {});
    }

    auto ergebnis = jsonObject(antwort);
    // The error carries the raw reply, so it can be seen what the model wrote instead of an
    // object.
    if (!ergebnis) throw LLMError::invalidJSON(antwort);
    // Each field against the text the model read: one the text holds is kept whatever it looks
    // like ("Remark: OK"), a refusal or "N/A" the text does not hold is none, and with none left
    // nothing was read.
    JudgedFields dict = JudgedFields::judge(std::move(*ergebnis), {}, ReplyGround(ocrText ? *ocrText : text));
    // Added after judging, because the number of bands is the program's own statement and does not
    // occur in the document's text. Four bands give "sections": 4.
    if (!baender.empty()) dict.addOwnWords("sections", static_cast<std::int64_t>(baender.size()));
    // Tells the reader of the result that an image was there but only its text counted; the
    // display name stays empty when no hook supplies one.
    if (imageData && !seesImages) {
        const std::string modell = CoreServices::modelDisplayName ? CoreServices::modelDisplayName() : "";
        dict.addOwnWords(
            "imageIgnored",
            PositionalFormat::format("The selected model (%@) cannot see images – only the recognized text was used.",
                                     {modell}));
    }
    // These steps work on the same field object one after the other, so the comparison with the
    // recognized text comes last and also meets whatever the two before it added.
    dict.checkOwn([&](nlohmann::json& fields) {
        appendComputedStatementFieldsIfApplicable(fields);
        appendComputedRowChecksIfApplicable(fields);
        reconcileWithOCR(fields, ocrText ? *ocrText : text);
    });
    LogManager::shared().log(PositionalFormat::format("Detail extraction completed (%d fields).",
                                                      {static_cast<std::int64_t>(dict.json().size())}),
                             LogLevel::success);
    return dict;
}

std::string DocumentExtractor::barcodeSection(const std::vector<BarcodeHit>& barcodes,
                                              const LocalizedDefaultsTable& strings) {
    if (barcodes.empty()) return {};
    // Begins with a blank line because the section is appended directly to a finished prompt; with
    // no barcodes nothing is added, not even the introduction.
    std::string out = "\n\n" + strings.barcodeSectionIntro + "\n\n";
    for (const auto& hit : barcodes) {
        std::string inhalt = hit.text;
        // A content of exactly 1,000 characters stays whole; a longer one keeps its first 1,000,
        // and the ellipsis tells the model that something was cut off.
        if (graphemeCount(inhalt) > barcodeGrenze) inhalt = prefixCharacters(inhalt, barcodeGrenze) + "…";
        out += "[" + hit.symbology + ", " + strings.barcodePageLabel + " " + std::to_string(hit.page) + "]\n" + inhalt +
               "\n\n";
    }
    return out;
}

std::string DocumentExtractor::ausschnittHinweis(int anzahl) {
    // The whole image goes first and is not counted in anzahl: 4 bands are announced as 5 images,
    // of which 4 are sections. The handler must receive them in that order for the text to be
    // true.
    return "\n\n" + PositionalFormat::format(
                        "You get %1$d images. The FIRST shows the whole form and gives you the layout. The %2$d "
                        "following ones are horizontal sections of that same form, from top to bottom and overlapping "
                        "slightly — they show the same content sharply. Read every value from the sections and use "
                        "the overview only to see which row and column it belongs to. Report each row ONCE, even "
                        "where two sections overlap.",
                        {static_cast<std::int64_t>(anzahl + 1), static_cast<std::int64_t>(anzahl)});
}

std::optional<nlohmann::json> DocumentExtractor::jsonObject(const std::string& antwort) {
    // Values nested deeper than the core reads are refused: copying or writing them out
    // recurses once per level.
    if (const auto objekt = CoreJSON::firstBalancedJSONObject(antwort)) {
        // Text around the object, such as an introduction by the model, is ignored. If the object
        // does not parse, control falls through to the repair.
        auto parsed = CoreJSON::readOutside(*objekt);
        if (parsed.is_object()) return parsed;
    }
    // The repair works on the whole reply and not on the object found above, since there may have
    // been none.
    const std::string repaired = repariereNackteWerte(antwort);
    // If even the repaired text holds no balanced object, all of it is parsed as it stands; a
    // result other than an object then ends in nothing, which lies turns into an error.
    const std::string candidate = CoreJSON::firstBalancedJSONObject(repaired).value_or(repaired);
    auto parsed = CoreJSON::readOutside(candidate);
    if (!parsed.is_object()) return std::nullopt;
    // Logged only once the repaired text has parsed, so a reply that stays unreadable does not
    // claim that values were set to null.
    LogManager::shared().log("The model returned unreadable values in number fields – they were set to null.",
                             LogLevel::warning);
    return parsed;
}

}  // namespace kelvane
