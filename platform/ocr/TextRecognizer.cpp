/*
 * Finds the installed Tesseract models and runs one engine per call over a bitmap.
 * languageDataFolder() picks the folder, and hasModel() tests single models in it, so the
 * languages follow the files present at that moment. perform() maps the requested identifiers to
 * models, starts the engine, recognises, copies the text lines out and shuts the engine down.
 * Neither engine nor folder is cached between calls.
 */
#include "platform/ocr/TextRecognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::platform {

namespace {

// One row ties the identifier shown to callers to a model file; base is what modelFor() compares.
// Chinese has two rows with the same base, so modelFor() settles it before searching the table.
struct LanguageData {
    std::string_view bcp47;  // as reported to callers
    std::string_view base;   // the identifier's first piece, lower case
    std::string_view model;  // the traineddata name
};

// Reported in this order, which follows the platform recognisers' usual order.
constexpr LanguageData languageTable[] = {
    {"en-US", "en", "eng"}, {"fr-FR", "fr", "fra"}, {"it-IT", "it", "ita"},       {"de-DE", "de", "deu"},
    {"es-ES", "es", "spa"}, {"pt-BR", "pt", "por"}, {"zh-Hans", "zh", "chi_sim"}, {"zh-Hant", "zh", "chi_tra"},
    {"ko-KR", "ko", "kor"}, {"ja-JP", "ja", "jpn"}, {"ru-RU", "ru", "rus"},       {"uk-UA", "uk", "ukr"},
    {"th-TH", "th", "tha"}, {"vi-VN", "vi", "vie"}, {"ar-SA", "ar", "ara"},       {"tr-TR", "tr", "tur"},
    {"id-ID", "id", "ind"}, {"cs-CZ", "cs", "ces"}, {"da-DK", "da", "dan"},       {"nl-NL", "nl", "nld"},
    {"no-NO", "no", "nor"}, {"ms-MY", "ms", "msa"}, {"pl-PL", "pl", "pol"},       {"ro-RO", "ro", "ron"},
    {"sv-SE", "sv", "swe"},
};

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool hasModel(const fs::path& folder, std::string_view model) {
    // With the error_code overload an unreadable path counts as a missing model instead of
    // throwing.
    std::error_code error;
    return fs::is_regular_file(folder / (std::string(model) + ".traineddata"), error);
}

// The model that reads a BCP-47 identifier, or nothing.
std::optional<std::string> modelFor(const std::string& identifier) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        std::size_t end = identifier.find_first_of("-_", start);
        if (end == std::string::npos) end = identifier.size();
        if (end > start) pieces.push_back(identifier.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty()) return std::nullopt;
    std::string base = lowered(pieces.front());
    // Both written forms of Norwegian share the one "no" row: "nb-NO" gives "nor".
    if (base == "nb" || base == "nn") base = "no";
    if (base == "zh") {
        // The script may stand anywhere after the language: "zh-Hant-TW" gives "chi_tra". Without
        // that exact piece the simplified model is taken.
        bool traditional = std::find(pieces.begin(), pieces.end(), "Hant") != pieces.end();
        return std::string(traditional ? "chi_tra" : "chi_sim");
    }
    // The region plays no part: "de-AT" and "de_DE" both give "deu".
    for (const LanguageData& entry : languageTable)
        if (entry.base == base) return std::string(entry.model);
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> TextRecognizer::languageDataFolder() {
    std::vector<fs::path> candidates;
    // An empty variable counts as unset. A set one may name the data folder itself or its parent.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        candidates.emplace_back(prefix);
        candidates.emplace_back(fs::path(prefix) / "tessdata");
    } else {
        for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                   "/usr/share/tessdata", "/usr/local/share/tessdata"})
            candidates.emplace_back(folder);
    }
    for (const fs::path& folder : candidates) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        // A folder counts only when it holds a model file, so an empty one early in the list does
        // not hide a filled one further down. If the folder cannot be opened, the loop has no
        // entries and the next candidate is tried.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".traineddata") return folder;
    }
    return std::nullopt;
}

std::vector<std::string> TextRecognizer::supportedRecognitionLanguages(RecognitionLevel) {
    // Both levels run the same models; the fast level only leaves out dictionary correction.
    std::vector<std::string> out;
    auto folder = languageDataFolder();
    if (!folder) return out;
    for (const LanguageData& entry : languageTable)
        if (hasModel(*folder, entry.model)) out.emplace_back(entry.bcp47);
    return out;
}

std::vector<TextObservation> TextRecognizer::perform(const TextRecognitionRequest& request, const OcrBitmap& bitmap) {
    if (!bitmap.isValid()) return {};
    auto folder = languageDataFolder();
    if (!folder) throw LanguageDataMissing();

    std::vector<std::string> models;
    for (const std::string& language : request.recognitionLanguages) {
        auto model = modelFor(language);
        // Request order is kept, and identifiers that share a model load it once: "en-US" and
        // "en-GB" both give "eng".
        if (model && hasModel(*folder, *model) && std::find(models.begin(), models.end(), *model) == models.end())
            models.push_back(*model);
    }
    // Reached for an empty request, and also when none of the requested languages is installed.
    if (models.empty()) {
        for (const LanguageData& entry : languageTable)
            if (hasModel(*folder, entry.model)) {
                models.emplace_back(entry.model);
                break;
            }
    }
    if (models.empty()) throw LanguageDataMissing();
    std::string languages;
    for (const std::string& model : models) languages += (languages.empty() ? "" : "+") + model;

    // The two lists are parallel: each name belongs to the value at the same index. They are
    // handed to Init because the dictionaries are loaded there; switching them off afterwards
    // would be too late.
    std::vector<std::string> names = {"debug_file"};
    std::vector<std::string> values = {"/dev/null"};
    if (!request.usesLanguageCorrection) {
        for (const char* name : {"load_system_dawg", "load_freq_dawg"}) {
            names.emplace_back(name);
            values.emplace_back("0");
        }
    }
    // Recognitions already run side by side on the pool; the recogniser's own OpenMP teams
    // on top of that oversubscribe the cores, and their spinning threads then starve every
    // other one. Teams sized to the idle cores, so a busy machine gets one thread.
    omp_set_dynamic(1);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder->c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0) {
        api->End();
        throw TextRecognitionError("The text recogniser could not be started.");
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // One byte per pixel and rows of exactly width bytes, so the bitmap must have no row padding.
    api->SetImage(bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.width);
    api->SetSourceResolution(300);
    if (api->Recognize(nullptr) != 0) {
        api->End();
        throw TextRecognitionError("Text recognition failed.");
    }

    std::vector<TextObservation> out;
    // The iterator reads results held by the engine, so the lines are copied into out before
    // End().
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        const double width = bitmap.width, height = bitmap.height;
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // In a do-while, continue jumps to the condition, so a skipped line still advances the
            // iterator.
            if (!text) continue;
            std::string line(text.get());
            while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            TextObservation observation;
            observation.candidates.push_back(std::move(line));
            // Tesseract counts pixels from the top, while y is the lower edge measured from the
            // bottom. In a 2000 by 1000 image, left 200, top 250, right 1200, bottom 300 gives x
            // 0.1, y 0.7, width 0.5, height 0.05.
            observation.boundingBox = {left / width, 1.0 - bottom / height, (right - left) / width,
                                       (bottom - top) / height};
            observation.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            out.push_back(std::move(observation));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->End();
    return out;
}

}  // namespace kelvane::platform
