/*
 * Turns byte counts into short decimal sizes (1 KB is 1000 bytes) and uses them in the message for
 * a file over the document limit.
 */
#include "KelvaneCore/services/FileSizeText.h"

#include "platform/paths/AtomicFile.h"

#include <cstdio>

namespace kelvane {

std::string fileSizeText(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // Switching at 999.5 keeps rounding from printing 1000 KB: 999499 bytes give 999 KB, 999500
    // give 1 MB. The bound on unit keeps the index inside the table, so huge counts stay in PB.
    while (value >= 999.5 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // KB without decimals, MB with one, larger units with two.
    int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
    std::string out = text;
    // "1.0 MB" reads as "1 MB".
    if (decimals > 0) {
        auto dot = out.find('.');
        auto blank = out.find(' ');
        bool zeros = true;
        // Only all-zero decimals go: 1.00 GB becomes 1 GB, but 1.50 GB stays.
        for (auto k = dot + 1; k < blank; ++k) zeros = zeros && out[k] == '0';
        if (zeros) out.erase(dot, blank - dot);
    }
    return out;
}

std::string tooLargeToReadText(const std::string& name, const std::filesystem::path& file) {
    const std::string limit =
        "more than the " + fileSizeText(platform::AtomicFile::maximumDocumentBytes) + " a document may have.";
    // With an error code the calls report failure instead of throwing, and the message then names
    // just the limit.
    std::error_code error;
    // file_size fails for what is no regular file (/dev/zero) and then gives 2^64 - 1.
    const bool sized = std::filesystem::is_regular_file(file, error);
    const auto bytes = sized ? std::filesystem::file_size(file, error) : 0;
    const std::string start = "The file \u201C" + name + "\u201D is too large to read: ";
    if (!sized || error) return start + limit;
    return start + fileSizeText(bytes) + ", " + limit;
}

}  // namespace kelvane
