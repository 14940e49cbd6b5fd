/*
 * Turns the bytes of a PDF or an image into a result struct with its text, barcodes, file name,
 * type and tags. Text and barcodes are gathered first because they need no naming request; the
 * model is then asked for a name with that text as its input. Exceptions of the naming request are
 * caught and become a note in the result, so what was gathered before still reaches the caller. A
 * type hint from the caller takes precedence over whatever the model says about the type. Both
 * operations build their result locally, and the tag rules are loaded from the settings on each
 * call.
 */
#include "Kelvane/processing/DataAnalysis.h"

#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/TagRulesStore.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "Kelvane/processing/FileNames.h"
#include "Kelvane/processing/ImageNaming.h"
#include "Kelvane/processing/ImageReading.h"
#include "Kelvane/processing/LooseFileProcessor.h"
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/image/Picture.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <exception>

namespace kelvane {

namespace {

// Counts graphemes, not bytes: an "e" followed by a combining accent is one character in the log
// line although it takes three bytes in UTF-8.
std::int64_t characters(const std::string& text) {
    return static_cast<std::int64_t>(graphemeCount(text));
}

// Tags come from the rule that matches the type; without a matching rule the list is empty, which
// is no error.
std::vector<std::string> tagsFor(const std::optional<std::string>& type, const std::vector<TagRule>& rules) {
    const auto rule = TagRulesStore::matchRule(type, rules);
    return rule ? rule->tags : std::vector<std::string>{};
}

// A reply that came and was not used (a refusal, an empty or unreadable reply, a server's
// error status such as 500 or 429, a stream that broke off), as against a model that could
// not be asked at all (not set up, not reachable, silent).
bool unusedReply(const std::exception& error) {
    // The order of the casts matters little, but the fall-through does: an exception that is
    // neither of the two types, or an LLMError of another kind, counts as a model that could not
    // be asked.
    if (dynamic_cast<const ModelReplyError*>(&error)) return true;
    const auto* llm = dynamic_cast<const LLMError*>(&error);
    if (!llm) return false;
    switch (llm->kind()) {
        case LLMError::Case::httpError:
        case LLMError::Case::invalidJSON:
        case LLMError::Case::emptyResponse:
        case LLMError::Case::interrupted: return true;
        default: return false;
    }
}

// The separator depends on what has been written so far, so {"12", "40"} becomes "12, 40" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

// Text decides whether there is a result at all; the hint then decides whether the model is asked.
// With a hint the method returns early with type and tags but leaves the file name unset.
PDFAnalysisResult DataAnalysis::analyzePDF(const ModelCalls::Services& services, RequestContext& context,
                                           const Data& data, const std::optional<std::string>& typeHint) {
    LogManager& log = services.log;
    // The one opened document serves text, recognition and barcodes alike. A null pointer means
    // that the bytes could not be opened as a PDF.
    const std::shared_ptr<platform::PdfDocument> document = platform::PdfDocument::open(data);
    if (!document) throw ProcessingError(ProcessingError::Case::pdfLoadFailed);
    PDFAnalysisResult result;
    result.pdfData = data;
    // One budget for all of the document's pages: its text and its barcodes.
    OCRService::PageWork work;
    // A PDF with a usable text layer skips recognition and keeps the caller's bytes as pdfData;
    // only the other branch replaces them with the searchable version.
    if (!OCRService::needsRecognition(*document)) {
        result.text = trimmedWhiteSpace(
            OCRService::joinedText(OCRService::pageTexts(*document, OCRService::defaultLanguages(), false, work)));
    } else {
        // Only the scanned pages are recognised; the text pages keep their layer.
        log.log("API: No searchable text – OCR started (Vision) …", LogLevel::info);
        OCRService::SearchablePDF searchable = OCRService::makeSearchablePDF(*document, work);
        result.text = trimmedWhiteSpace(searchable.text);
        // Nothing recognised is the failure the request is answered with, no success.
        if (result.text.empty())
            log.log("API: OCR found no text in the PDF.", LogLevel::warning);
        else
            log.log(PositionalFormat::format(
                        "API: OCR complete (%@ recognized).",
                        {counted(characters(trimmedWhiteSpace(OCRService::recognisedText(searchable.pages))),
                                 "character", "characters")}),
                    LogLevel::success);
        result.pdfData = std::move(searchable.data);
    }
    // Barcodes alone do not make a result for a PDF: this throw comes before they are looked for.
    if (result.text.empty()) throw ProcessingError(ProcessingError::Case::noTextFound);
    result.barcodes = OCRService::detectBarcodes(*document, work);
    // Read only after both the text and the barcode pass, since both charge the same work and
    // either may add to what was left unread.
    result.unread = work.unread();
    if (!result.unread.empty()) log.log("API: " + unreadText(result.unread), LogLevel::warning);
    if (!result.barcodes.empty())
        log.log(
            "API: " +
                counted(static_cast<long long>(result.barcodes.size()), "barcode or QR code", "barcodes or QR codes") +
                " recognized in the document.",
            LogLevel::info);

    // A hint of nothing but white space trims to an empty string and is treated like no hint, so
    // the model is still asked.
    const std::string hint = trimmedWhiteSpace(typeHint.value_or(""));
    if (!hint.empty()) {
        log.log(PositionalFormat::format("API: Document type \"%@\" provided by the caller – naming analysis skipped.",
                                         {hint}),
                LogLevel::info);
        result.tags = tagsFor(hint, TagRulesStore(services.settings).load());
        result.documentType = hint;
        return result;
    }
    // The try also covers building the name and loading the tags. Fields set before an exception
    // keep their values, and text and barcodes are returned either way.
    try {
        const LLMDocumentInfo info = ModelCalls::requestDocumentInfo(services, context, result.text);
        result.filename = FileNames::buildFilename(info, "pdf", &log);
        result.documentType = judgedText(info.type);
        result.tags = tagsFor(result.documentType, TagRulesStore(services.settings).load());
    } catch (const std::exception& error) {
        log.log(PositionalFormat::format(
                    "API: The model did not answer – text and barcodes are returned without name and type: %@",
                    {std::string(error.what())}),
                LogLevel::warning);
        // The note carries the reason to the caller; replyUnused tells whether a reply came and
        // was dropped or the model could not be asked.
        result.modelNote = error.what();
        result.replyUnused = unusedReply(error);
    }
    return result;
}

// Recognised text and the model's picture are two independent sources, and one of them is enough
// to go on. Naming, type and tags then build on the working text, which is either the recognised
// text or the model's better reading of it.
ImageAnalysisResult DataAnalysis::analyzeImage(const ModelCalls::Services& services, RequestContext& context,
                                               const Data& data, const std::string& mimeType,
                                               const std::optional<std::string>& typeHint, bool withDocumentType,
                                               const std::optional<std::string>& descriptionPrompt) {
    LogManager& log = services.log;
    ImageAnalysisResult result;
    try {
        result.ocrText = OCRService::recognizeTextString(data, OCRService::defaultLanguages(), false);
    } catch (const std::exception&) {
        // A picture the recogniser cannot read simply has no text.
        result.ocrText.clear();
    }

    // Stays empty when the settings forbid sending images or the model takes none. Everything
    // below tests this one value to know whether a picture may go to the model.
    std::optional<Data> modelImage;
    if (const AppSettings settings = AppSettings::current(services.settings, context);
        settings.sendImageToLLM && settings.modelSupportsImages())
        modelImage = platform::Picture::downscaledJPEG(data, LooseFileProcessor::modelImageDimension);

    result.barcodes = OCRService::detectBarcodes(data);
    if (!result.barcodes.empty())
        log.log(
            "API: " +
                counted(static_cast<long long>(result.barcodes.size()), "barcode or QR code", "barcodes or QR codes") +
                " recognized in the image.",
            LogLevel::info);
    // A picture without text can still be described by the model, so only the lack of both ends
    // the analysis. Barcodes found above do not count as text here.
    if (result.ocrText.empty() && !modelImage) throw ProcessingError(ProcessingError::Case::noTextFound);

    // The working text feeds the naming and type requests, while result.ocrText keeps what the
    // recogniser read even when the model's reading replaces it here.
    std::string workingText = result.ocrText;
    if (const AppSettings settings = AppSettings::current(services.settings, context);
        settings.refineOCRWithModel && settings.modelSupportsImages() && modelImage) {
        // With no recognised text there is nothing to compare a reading with, so the model
        // transcribes alone and the source is marked "model-only". With text, its reading has to
        // pass the comparison in refineOCR.
        if (result.ocrText.empty()) {
            if (auto reading = ImageReading::transcribeWithModel(services, context, *modelImage)) {
                // The copy has to come before the move in the next statement, which empties the
                // reading.
                workingText = *reading;
                result.refinedText = std::move(reading);
                result.textSource = "model-only";
            }
        } else {
            const OCRRefinement::Result refined =
                ImageReading::refineOCR(services, context, result.ocrText, *modelImage);
            // Only an accepted reading replaces the working text. A rejected one is logged and
            // marked, and other outcomes leave text and source as they were.
            if (refined.outcome == OCRRefinement::Outcome::accepted) {
                workingText = refined.text;
                result.refinedText = refined.text;
                result.textSource = "model";
                // Such numbers do not reject the reading; they are handed on and logged so that a
                // person can check them.
                result.numbersNotInOCR = refined.inventedNumbers;
                if (!refined.inventedNumbers.empty())
                    log.log(PositionalFormat::format(
                                "The model added numbers that are not in the recognized text: %@ – check them.",
                                {joined(refined.inventedNumbers)}),
                            LogLevel::warning);
            } else if (refined.outcome == OCRRefinement::Outcome::rejectedTooDifferent) {
                // Retention is a fraction, so 0.42 is logged as 42 % kept.
                log.log(PositionalFormat::format("The model's re-read differed too much from the recognized text "
                                                 "(%.0f %% kept) – the recognized text was kept.",
                                                 {refined.retention * 100}),
                        LogLevel::warning);
                result.textSource = "model-rejected";
            }
        }
    }

    // Read from the caller's bytes, not from the downscaled picture that goes to the model.
    result.metadata = ImageMetadataReader::read(data);
    const std::string hint = trimmedWhiteSpace(typeHint.value_or(""));
    const std::vector<TagRule> rules = TagRulesStore(services.settings).load();
    // Remains empty when a hint is given or no type is wanted, so the naming request then offers
    // no types to choose from. The "other" entry and fallback rules are left out of the choice.
    std::vector<std::string> typeNames;
    if (withDocumentType && hint.empty())
        for (const auto& rule : rules)
            if (rule.id != "other" && !rule.isFallback) typeNames.push_back(rule.displayName);

    std::string name;
    std::optional<std::string> namedType;
    try {
        Bildbenennung naming =
            ImageNaming::requestImageName(services, context, workingText, modelImage, descriptionPrompt,
                                          ImageMetadataReader::summary(result.metadata), typeNames);
        name = std::move(naming.name);
        result.description = std::move(naming.beschreibung);
        result.descriptionShort = std::move(naming.kurz);
        result.descriptionLong = std::move(naming.lang);
        namedType = std::move(naming.typ);
        result.visionNote = std::move(naming.hinweis);
        // Set last, after the fields have been taken over, so it is true only when the naming
        // request succeeded.
        result.namedByModel = true;
    } catch (const std::exception& error) {
        log.log(PositionalFormat::format("API: The model did not answer – text, barcodes and metadata are returned "
                                         "without name and description: %@",
                                         {std::string(error.what())}),
                LogLevel::warning);
        // The file name is assembled below in any case, so a name is needed here even without a
        // reply.
        name = ImageNaming::cleanedName("");
        result.visionNote = error.what();
        result.replyUnused = unusedReply(error);
    }

    // The model chose from the list of types it was given: the entry it names is the type,
    // whatever that type's keywords are; another answer is matched to the list by its words.
    const auto chosen = namedType ? ModelReply::chosen(*namedType, typeNames) : std::nullopt;
    // Order of precedence: the caller's hint, an entry the model chose from the list, a rule
    // matching the model's words, and last a separate request about the text. That request is made
    // only when a type is wanted and there is text; it also runs after a failed naming request.
    if (!hint.empty()) {
        result.documentType = hint;
    } else if (chosen) {
        result.documentType = chosen->text();
    } else if (const auto rule = namedType ? TagRulesStore::matchRule(*namedType, rules) : std::optional<TagRule>{}) {
        result.documentType = rule->displayName;
    } else if (withDocumentType && !workingText.empty()) {
        try {
            result.documentType = judgedText(ModelCalls::requestDocumentInfo(services, context, workingText).type);
        } catch (const std::exception&) {
            // No type; the model call has logged what it needs to.
        }
    }
    // The extension follows the MIME type passed in, whatever the bytes contain.
    result.filename = name + "." + FileNames::fileExtension(mimeType);
    result.tags = tagsFor(result.documentType, TagRulesStore(services.settings).load());
    return result;
}

}  // namespace kelvane
