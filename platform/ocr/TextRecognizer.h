// Text recognition (Tesseract with the installed language data). A request names a level,
// languages in BCP-47 form ("de-DE"), language correction and automatic detection, and
// gives back one observation per recognised text line, in reading order.
#pragma once

#include "platform/ocr/OcrBitmap.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::platform {

enum class RecognitionLevel { accurate, fast };

struct TextRecognitionRequest {
    RecognitionLevel recognitionLevel = RecognitionLevel::accurate;
    //! BCP-47 identifiers; languages without installed data are left out. Empty: the
    //! first installed language.
    std::vector<std::string> recognitionLanguages;
    //! Dictionary correction of the recognised words.
    bool usesLanguageCorrection = true;
    //! Let the recogniser pick among the languages per word (always the case when
    //! several languages are loaded; kept so a request states what it asked for).
    bool automaticallyDetectsLanguage = false;
};

//! A rectangle in coordinates normalised to the image (0 to 1), origin at the lower left.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct TextObservation {
    //! Candidate readings, best first; empty when the line gave no reading.
    std::vector<std::string> candidates;
    NormalizedRect boundingBox;
    float confidence = 0;  // 0 to 1

    const std::string* topCandidate() const { return candidates.empty() ? nullptr : &candidates.front(); }
};

//! The recogniser could not run (no language data, engine failed to start).
class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! No language data is installed: the recogniser is missing, not broken.
class LanguageDataMissing : public TextRecognitionError {
public:
    LanguageDataMissing() : TextRecognitionError("No text-recognition language data is installed.") {}
};

struct TextRecognizer {
    //! The languages with installed data, in a fixed order (English, French, Italian,
    //! German, Spanish, Portuguese, …) as BCP-47 identifiers. Empty when none is installed.
    static std::vector<std::string> supportedRecognitionLanguages(RecognitionLevel level);

    //! Recognises the bitmap. Thread-safe: every call runs its own engine.
    //! Throws TextRecognitionError when the engine cannot start.
    static std::vector<TextObservation> perform(const TextRecognitionRequest& request, const OcrBitmap& bitmap);

    //! The folder of the language data in use, or nothing when none is found. TESSDATA_PREFIX,
    //! when set, is the one place looked in, as the recogniser itself has it.
    static std::optional<std::filesystem::path> languageDataFolder();
};

}  // namespace kelvane::platform
