/*
 * Lets a model read an image in two situations: transcribeWithModel when text recognition found
 * nothing, refineOCR when there is text to put in order. Both send a fixed system text with the
 * picture and strip the model's reasoning from the reply before using it. An error from the model
 * call is logged as a warning and not passed on; the caller gets none from the first and the
 * unchanged recognised text from the second. Only refineOCR has a text to compare with, so only
 * its reply goes through OCRRefinement::judge.
 */
#include "Kelvane/processing/ImageReading.h"

#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/documents/TextTrim.h"

#include <exception>

namespace kelvane {

namespace {

void logFailure(LogManager& log, const std::exception& error) {
    log.log(PositionalFormat::format("Re-reading with the model failed: %@ – the recognized text is used.",
                                     {std::string(error.what())}),
            LogLevel::warning);
}

}  // namespace

// The text is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::string& ImageReading::transcriptionSystemText() {
    static const std::string text =
        "You read the text of an image. Give back exactly the text that is in the picture – tables as Markdown, in "
        "reading order. Invent nothing; if a passage is unreadable, write [unreadable]. Answer with the text only.";
    return text;
}

const std::string& ImageReading::refinementSystemText() {
    static const std::string text =
        "You put text back together that was read from an image by OCR. You get the image and the recognized "
        "text.\n"
        "\n"
        "Do these four things:\n"
        "1. Join words that were split at a line break (\"Fach-\" + \"semester\" becomes \"Fachsemester\").\n"
        "2. Put the text in reading order: a heading and the value belonging to it stay together.\n"
        "3. Turn a table into a Markdown table – one row per record, the column headings in the first row.\n"
        "4. Correct only what the image clearly shows differently.\n"
        "\n"
        "Keep every number, name, date and amount exactly as it is. Invent nothing, add nothing, leave nothing "
        "out. Answer with the text only – no explanation, no introduction.";
    return text;
}

std::optional<std::string> ImageReading::transcribeWithModel(const ModelCalls::Services& services,
                                                             RequestContext& context, const Data& imageData) {
    try {
        const CoreChatResult reply =
            ModelCalls::call(services, context, transcriptionSystemText(), "Read this image.", imageData);
        // The reply is the picture's text itself: reasoning before it is none of it, and a
        // placeholder ("[unreadable]", "N/A") is no reading of the picture.
        const std::string text = trimmedWhiteSpace(ModelReply::withoutReasoning(reply.text));
        // An empty reply gives none without a log line, unlike a placeholder: requireAnswer
        // rejects that by throwing, and the handler below logs it.
        if (text.empty()) return std::nullopt;
        ModelReply::requireAnswer(text);
        services.log.log("Text recognition found nothing – the model read the image itself (unchecked).",
                         LogLevel::info);
        return text;
    } catch (const std::exception& error) {
        logFailure(services.log, error);
        return std::nullopt;
    }
}

OCRRefinement::Result ImageReading::refineOCR(const ModelCalls::Services& services, RequestContext& context,
                                              const std::string& ocrText, const Data& imageData) {
    // `sent` is a leading piece of `ocrText`, so its size in bytes is also the place where the
    // unsent rest begins. If it holds 9000 of 12000 bytes, an accepted re-read gets the last 3000
    // appended after a line break.
    const std::string sent = prefixCharacters(ocrText, refinementTextLimit);
    const std::string user = PositionalFormat::format("Recognized text:\n%@", {sent});
    std::string reply;
    try {
        // Reasoning before the re-read keeps every trigram of the text, so the judge would take it along.
        reply = ModelReply::withoutReasoning(
            ModelCalls::call(services, context, refinementSystemText(), user, imageData).text);
    } catch (const std::exception& error) {
        logFailure(services.log, error);
        // Carries the recognised text, so a caller can use `text` without asking whether the model
        // call failed.
        return OCRRefinement::Result{OCRRefinement::Outcome::empty, ocrText, 0, {}};
    }
    OCRRefinement::Result result = OCRRefinement::judge(ocrText, reply, OCRRefinement::minimumSimilarity);
    // `retention` is a fraction, shown as a whole percentage: 0.93 is logged as 93 %.
    services.log.log(PositionalFormat::format("Model re-read the text: %1$@ (%2$.0f %% of the recognized text kept).",
                                              {std::string(rawValue(result.outcome)), result.retention * 100}),
                     LogLevel::info);
    // The model saw only the text's start: its re-read stands for that part, the rest stays as recognised.
    if (result.outcome == OCRRefinement::Outcome::accepted && sent.size() < ocrText.size())
        result.text += "\n" + ocrText.substr(sent.size());
    // For an outcome other than accepted the rest is not appended, and `text` stays as the judge
    // set it.
    return result;
}

}  // namespace kelvane
