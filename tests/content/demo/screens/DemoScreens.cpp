// Renders the demo fridge warranty as the reviewer sees it: both pages of the German, Spanish and
// French letters and the first page of the English, Chinese, Thai, Hindi and Arabic ones, in colour
// at 2 pixels per point, as PNG files.
// Usage: demo_screens [folder]   (default: the build's "screens" folder)

#include "platform/options/CommandLine.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/demo/DemoCalendar.h"
#include "content/demo/DemoContent.h"
#include "platform/pdf/PdfDocument.h"

namespace {

using namespace kelvane;

// A fixed moment, so the screens look the same on every run.
Date screenMoment() {
    // ICU functions return at once when the status they are given already holds an error, so one
    // variable serves both the construction and getTime().
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone that createDefault() returns, so nothing here
    // deletes it.
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), icu::Locale::getRoot(), status);
    // A new calendar holds the current time, and the set() below leaves the milliseconds alone.
    // Without clear() they would differ from run to run.
    calendar.clear();
    // ICU counts months from 0, so 2 is March: this is 10 March 2026, 10:00:00 in the machine's
    // own time zone.
    calendar.set(2026, 2, 10, 10, 0, 0);
    return DemoContent::fromUDate(calendar.getTime(status));
}

// Searches the library of one language for a file name and returns a copy of the first match, or
// nothing. File names are translated, so `code` and `filename` must belong together: "Fridge
// warranty.pdf" is looked up under "en".
std::optional<DemoDocument> documentNamed(std::string_view code, std::string_view filename) {
    std::set<DemoAudience> audiences;
    // With every audience in the set, the lookup does not depend on which audience a document is
    // meant for.
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    for (const DemoProject& store : DemoContent::library(code, audiences, screenMoment()).projects) {
        for (const DemoDocument& document : store.documents) {
            if (document.filename == filename) return document;
        }
    }
    return std::nullopt;
}

// Writes the first `pages` pages of one document and stops at the first failure. Pages written
// before that stay in the folder, and the result is true only if all of them were written.
bool writeScreen(const std::filesystem::path& folder, std::string_view code, std::string_view filename, int pages,
                 const std::string& name) {
    const auto document = documentNamed(code, filename);
    if (!document) {
        std::cerr << "demo_screens: no demo document \"" << filename << "\" in \"" << code << "\"\n";
        return false;
    }
    const auto pdf = platform::PdfDocument::open(DemoContent::pdf(*document, code));
    if (!pdf) {
        std::cerr << "demo_screens: the PDF of \"" << filename << "\" does not open\n";
        return false;
    }
    for (int page = 0; page < pages; ++page) {
        // Pages count from 0 here, but from 1 in messages and file names: page 0 ends in
        // "-page1.png".
        const auto image = pdf->renderColor(page, 2);
        if (!image) {
            std::cerr << "demo_screens: page " << page + 1 << " of \"" << filename << "\" does not render\n";
            return false;
        }
        const std::filesystem::path file = folder / (name + "-page" + std::to_string(page + 1) + ".png");
        // Three bytes per pixel with no padding between rows, so a row 1000 pixels wide is 3000
        // bytes long. The function returns 0 when it fails.
        if (stbi_write_png(file.c_str(), image->width, image->height, 3, image->rgb.data(), image->width * 3) == 0) {
            std::cerr << "demo_screens: could not write " << file << "\n";
            return false;
        }
        std::cout << file.string() << "\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = std::string(
                                  "usage: demo_screens [FOLDER]\n"
                                  "Renders the demo letters' pages as PNG files into FOLDER (default: ") +
                              KELVANE_SCREENS_DIR + ").\n";
    const auto line = kelvane::platform::readCommandLine(argc, argv, {"demo_screens", usage, {}, {}, 0, 1});
    if (line.status) return *line.status;
    const std::filesystem::path folder = line.operands.empty() ? KELVANE_SCREENS_DIR : line.operands.front();
    std::error_code error;
    // A folder that already exists is no error, and missing parents are made too. This overload
    // reports through `error` instead of throwing.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "demo_screens: could not create " << folder << ": " << error.message() << "\n";
        return 1;
    }
    bool ok = writeScreen(folder, "de", "Garantie Kühlschrank.pdf", 2, "demo-pdf-de-fridge-warranty");
    // The call stands left of `&& ok` so that it runs even after an earlier letter failed. The
    // other way round, the first failure would skip all later letters.
    ok = writeScreen(folder, "en", "Fridge warranty.pdf", 1, "demo-pdf-en-fridge-warranty") && ok;
    ok = writeScreen(folder, "es", "Garantía frigorífico.pdf", 2, "demo-pdf-es-fridge-warranty") && ok;
    ok = writeScreen(folder, "fr", "Garantie réfrigérateur.pdf", 2, "demo-pdf-fr-fridge-warranty") && ok;
    ok = writeScreen(folder, "th", "ใบรับประกันตู้เย็น.pdf", 1, "demo-pdf-th-fridge-warranty") && ok;
    ok = writeScreen(folder, "hi", "फ़्रिज वारंटी.pdf", 1, "demo-pdf-hi-fridge-warranty") && ok;
    ok = writeScreen(folder, "ar", "ضمان الثلاجة.pdf", 1, "demo-pdf-ar-fridge-warranty") && ok;
    ok = writeScreen(folder, "zh", "冰箱保修.pdf", 1, "demo-pdf-zh-fridge-warranty") && ok;
    return ok ? 0 : 1;
}
