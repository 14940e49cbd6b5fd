/*
 * Turns the bytes of a PDF or image into one JSON object and offers that as a command-line verb.
 * analyze reads the arguments and the file, then passes the bytes to analysiere, which settles the
 * kind, calls the analysis, copies its results under fixed keys and may run the field extraction.
 * Failures travel as exceptions up to analyze, which turns them into a sentence for standard error
 * and status 1; wrong use gives status 2. Only a failed extraction is recorded inside the result
 * instead.
 */
#include "Kelvane/shortcuts/Kurzbefehle.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <system_error>

namespace kelvane {
namespace {

std::string lowerCased(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// Image formats by extension, also those without a MIME type of their own.
const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> extensions{"jpg",  "jpeg", "png", "heic", "heif", "tif", "tiff", "gif",
                                                  "webp", "bmp",  "jp2", "ico",  "dng",  "cr2", "nef",  "arw"};
    return extensions;
}

enum class Art { pdf, bild, unknown };

// The default value, unknown with an empty MIME type, is what typVon returns for a file it does
// not support.
struct Typ {
    Art art = Art::unknown;
    std::string mimeType;
};

// A given MIME type decides alone: "text/plain" stays unknown even when the file name ends in
// ".pdf". Without one the extension counts, in any case of letters: "Scan.PDF" gives ".PDF", then
// "pdf". A name such as "scan" or ".pdf" has no extension and stays unknown.
Typ typVon(const std::optional<std::string>& given, const std::string& dateiname) {
    if (given) {
        const std::string mime = lowerCased(*given);
        if (mime == "application/pdf") return {Art::pdf, mime};
        if (mime.starts_with("image/")) return {Art::bild, mime};
        return {};
    }
    std::string extension = std::filesystem::path(dateiname).extension().string();
    if (extension.empty()) return {};
    // Drops the leading dot. "scan." has the extension "." and leaves an empty string here, which
    // matches no format.
    extension = lowerCased(extension.substr(1));
    if (extension == "pdf") return {Art::pdf, "application/pdf"};
    if (!imageExtensions().contains(extension)) return {};
    // An extension from the set is always treated as an image, so one without a known MIME type
    // goes on as JPEG.
    return {Art::bild, MIMETypes::typeForExtension(extension).value_or("image/jpeg")};
}

// Adds at most one key: "extraction" when fields come back, "extractionError" when the extractor
// throws. When it returns none, neither is added, which keeps "nothing to extract" apart from a
// failure.
void extractInto(nlohmann::json& result, Kurzbefehle::Services& services,
                 const std::optional<std::string>& documentType, const std::string& text,
                 const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& imageData,
                 const std::string& mimeType, const std::optional<std::string>& ocrText) {
    try {
        if (auto extraction = services.extract(documentType, text, barcodes, imageData, mimeType, ocrText))
            result["extraction"] = extraction->json();
    } catch (const std::exception& e) {
        // A failed extraction does not fail the action.
        result["extractionError"] = e.what();
    }
}

}  // namespace

// Runs while the Error base is being built, before case_ is set, so it must work from its argument
// alone.
std::string KurzbefehlFehler::description(Case c) {
    switch (c) {
        case Case::nurPDFOderBild: return "Only PDF and image files are supported.";
        case Case::leereDatei: return "The file is empty or could not be read.";
        case Case::leereFrage: return "The question is empty.";
        case Case::keinSpeicher: return "No knowledge store with this id or name.";
    }
    return "";
}

Kurzbefehle::Services Kurzbefehle::standard() {
    // The analysis is fetched once, here. Services made before another analysis is installed keep
    // the earlier one.
    return {DocumentAnalysis::shared(), LogManager::shared(),
            [](const std::optional<std::string>& documentType, const std::string& text,
               const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& imageData,
               const std::string& imageMimeType, const std::optional<std::string>& ocrText) {
                return DocumentExtractor::extract(documentType, text, barcodes, imageData, imageMimeType, ocrText,
                                                  false);
            }};
}

nlohmann::json Kurzbefehle::analysiere(const Data& data, const std::optional<std::string>& typ,
                                       const std::string& dateiname, const std::optional<std::string>& documentType,
                                       bool extract, bool includeData, const std::optional<std::string>& prompt,
                                       Services& services, bool* replyUnused) {
    // Comes before the type check, so empty bytes are reported as an empty file whatever their
    // type.
    if (data.empty()) throw KurzbefehlFehler(KurzbefehlFehler::Case::leereDatei);
    const Typ art = typVon(typ, dateiname);
    std::optional<std::string> hint;
    if (documentType) {
        // White space alone counts as no type: " Invoice " becomes the hint "Invoice", while "  "
        // leaves the hint unset.
        std::string t = trimmedEnds(*documentType, textends::asciiWhiteSpace);
        if (!t.empty()) hint = std::move(t);
    }
    services.log.log("Shortcut: analyzing " + dateiname + " \u2026", LogLevel::info);

    nlohmann::json result = nlohmann::json::object();
    // A type named that names none of the types is said, not passed over.
    if (auto unknown = APIServer::unknownDocumentType(hint, SettingsStore::standard()))
        result["documentTypeUnknown"] = std::move(*unknown);
    if (art.art == Art::pdf) {
        // The hint is passed on even when it was just noted as unknown; that note does not stop
        // the analysis.
        PDFAnalysisResult pdf = services.analysis->analyzePDF(data, hint);
        result["text"] = pdf.text;
        result["tags"] = pdf.tags;
        result["barcodes"] = APIServer::barcodesJSON(pdf.barcodes);
        result["mimeType"] = "application/pdf";
        // Size and data describe the PDF the analysis returned, not the bytes that were passed in.
        result["bytes"] = pdf.pdfData.size();
        if (includeData) result["data"] = base64Encode(pdf.pdfData);
        if (pdf.filename) result["filename"] = *pdf.filename;
        if (pdf.documentType) result["documentType"] = *pdf.documentType;
        APIServer::addUnread(result, pdf.unread);
        if (pdf.modelNote) {
            // A model note ends the PDF case here: text, tags and codes are kept, but no fields
            // are extracted.
            result["modelUnavailable"] = *pdf.modelNote;
            // For a PDF the flag is written only on this path, so the caller must set it to false
            // beforehand. The image case writes it every time.
            if (replyUnused) *replyUnused = pdf.replyUnused;
            return result;
        }
        if (extract)
            extractInto(result, services, pdf.documentType, pdf.text, pdf.barcodes, std::nullopt, "image/jpeg",
                        std::nullopt);
        return result;
    }
    if (art.art == Art::bild) {
        // `extract` is passed as withDocumentType: the document type is asked for only when fields
        // are to be extracted.
        ImageAnalysisResult image = services.analysis->analyzeImage(data, art.mimeType, hint, extract, prompt);
        // "text" prefers the refined text and "textOCR" keeps the recognised one; without a
        // refinement both are the same.
        result["text"] = image.refinedText.value_or(image.ocrText);
        result["textOCR"] = image.ocrText;
        result["barcodes"] = APIServer::barcodesJSON(image.barcodes);
        if (image.namedByModel) result["filename"] = image.filename;
        if (image.description) result["description"] = *image.description;
        if (image.descriptionShort) result["descriptionShort"] = *image.descriptionShort;
        if (image.descriptionLong) result["descriptionLong"] = *image.descriptionLong;
        if (!image.numbersNotInOCR.empty()) result["numbersNotInOCR"] = image.numbersNotInOCR;
        if (image.visionNote) result["visionUnavailable"] = *image.visionNote;
        if (replyUnused) *replyUnused = image.replyUnused;
        if (image.documentType) result["documentType"] = *image.documentType;
        if (!image.tags.empty()) result["tags"] = image.tags;
        if (image.metadata.is_object() && !image.metadata.empty()) result["metadata"] = image.metadata;
        // Fields are extracted only when the model named the image. Unlike for a PDF, the
        // extractor also gets the image, copied into an optional, and the recognised text.
        if (extract && image.namedByModel)
            extractInto(result, services, image.documentType, APIServer::extraktionsText(image), image.barcodes, data,
                        art.mimeType, image.ocrText);
        return result;
    }
    // Reached only for an unknown type, before any analysis has run.
    throw KurzbefehlFehler(KurzbefehlFehler::Case::nurPDFOderBild);
}

std::string Kurzbefehle::jsonText(const nlohmann::json& result) {
    if (!result.is_object()) return "{}";
    // Objects keep their keys sorted; a name that is not UTF-8 keeps the rest of the result.
    return result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads the arguments in one pass. Options may stand before or after FILE, and the last value of a
// repeated option wins. "a.pdf --type Invoice b.pdf" takes a.pdf and the type, then is refused at
// b.pdf because FILE is already set.
std::variant<Kurzbefehle::AnalyzeUse, Kurzbefehle::Output> Kurzbefehle::readAnalyzeUse(
    const std::vector<std::string>& arguments) {
    AnalyzeUse use;
    bool file = false;
    auto wrongUse = [](const std::string& sentence) { return Output{"", "kelvane: " + sentence + "\n" + usage, 2}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--prompt" || argument == "--type") {
            // The next argument is taken as the value even when it looks like an option: "--prompt
            // --no-extract a.pdf" sets the prompt to "--no-extract" and leaves extraction on. The
            // increment keeps the value from being read again as an argument.
            if (i + 1 >= arguments.size()) return wrongUse("option \u201C" + argument + "\u201D needs a value");
            (argument == "--prompt" ? use.prompt : use.type) = arguments[++i];
        } else if (argument == "--no-extract") {
            use.extract = false;
        } else if (argument == "--include-data") {
            use.includeData = true;
        } else if (argument.starts_with("-") && argument != "-") {
            return wrongUse("unknown option \u201C" + argument + "\u201D");
        } else if (!file) {
            // A lone "-" also arrives here and is an ordinary file name, not standard input. A
            // file whose name starts with "-" can be given as "./-name".
            use.file = argument;
            file = true;
        } else {
            return wrongUse("unknown argument \u201C" + argument + "\u201D");
        }
    }
    if (!file) return wrongUse("analyze needs a FILE");
    return use;
}

Kurzbefehle::Output Kurzbefehle::analyze(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                                         Services& services) {
    auto read = readAnalyzeUse(arguments);
    if (auto* refused = std::get_if<Output>(&read)) return *refused;
    // Refers into `read`, which must stay unchanged as long as `use` and the references taken from
    // it are needed.
    const AnalyzeUse& use = std::get<AnalyzeUse>(read);
    const std::optional<std::string> file = use.file;
    const std::optional<std::string>& prompt = use.prompt;
    const std::optional<std::string>& type = use.type;
    const bool extract = use.extract;
    const bool includeData = use.includeData;
    std::filesystem::path path(*file);
    if (path.is_relative()) path = cwd / path;
    // A file that is not there or cannot be read is named, as the user gave it.
    const std::string named = "The file \u201C" + *file + "\u201D";
    // With an error code these queries do not throw for file system errors; a path whose state
    // cannot be determined counts as not existing.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {"", named + " does not exist.\n", 1};
    if (std::filesystem::is_directory(path, error)) return {"", named + " is a folder.\n", 1};
    // Its readers take the file whole, so one larger than a document may be is refused
    // before any of it is read.
    const std::optional<Data> bytes = platform::AtomicFile::readBytes(path, platform::AtomicFile::maximumDocumentBytes);
    // The reason for a failed read is taken from errno, so nothing that could change errno may
    // come between the read and these checks.
    if (!bytes && errno == EFBIG) return {"", tooLargeToReadText(*file, path) + "\n", 1};
    if (!bytes) return {"", named + " cannot be read: " + std::generic_category().message(errno) + ".\n", 1};
    // Caught here so that the sentence names the file; analysiere's own refusal of empty data is
    // not reached from this verb.
    if (bytes->empty()) return {"", named + " is empty.\n", 1};
    const Data& data = *bytes;
    try {
        bool replyUnused = false;
        // No MIME type is given, so the file name's extension decides between PDF and image. The
        // --type value is only the document type.
        auto result = analysiere(data, std::nullopt, path.filename().string(), type, extract, includeData, prompt,
                                 services, &replyUnused);
        // The text is still worth having; a script must not take a name that was never given.
        if (replyUnused) {
            // A PDF leaves its reason under "modelUnavailable", an image under
            // "visionUnavailable". The JSON still goes to standard output; the reason and status 1
            // mark the run as failed.
            const std::string why = result.value("modelUnavailable", result.value("visionUnavailable", ""));
            return {jsonText(result) + "\n", why + "\n", 1};
        }
        return {jsonText(result) + "\n", "", 0};
    } catch (const KurzbefehlFehler& e) {
        std::string sentence = e.what();
        // On the command line the refusal says where such a file is read.
        if (e.kind() == KurzbefehlFehler::Case::nurPDFOderBild)
            sentence +=
                " For other files, send their text to the API's POST /extract, or import them into a "
                "knowledge store.";
        return {"", sentence + "\n", 1};
    } catch (const std::exception& e) {
        // An exception discards the result built so far, so standard output stays empty.
        return {"", std::string(e.what()) + "\n", 1};
    }
}

}  // namespace kelvane
