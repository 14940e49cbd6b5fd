// The errors of text recognition and searchable PDFs; what() is the user's sentence.
#pragma once

#include "KelvaneCore/services/Error.h"

namespace kelvane {

class OCRError : public Error {
public:
    enum class Case { imageLoadFailed, pdfContextFailed, integrityCheckFailed, stopped };

    static OCRError imageLoadFailed() { return OCRError(Case::imageLoadFailed, "The image could not be loaded."); }
    static OCRError pdfContextFailed() {
        return OCRError(Case::pdfContextFailed, "The PDF context could not be created.");
    }
    static OCRError integrityCheckFailed() {
        return OCRError(Case::integrityCheckFailed,
                        "Integrity check failed: the OCR-generated PDF differs from the original in page count or "
                        "size. The original file is left unchanged.");
    }

    //! The request the recognition ran for was stopped (its client left): no further page is read.
    static OCRError stopped() { return OCRError(Case::stopped, "The text recognition was stopped."); }

    Case kind() const { return case_; }

private:
    OCRError(Case c, const char* sentence) : Error(sentence), case_(c) {}
    Case case_;
};

}  // namespace kelvane
