/*
 * Cuts text at a byte limit on a UTF-8 character boundary and writes the log warning for a cut.
 */
#include "KelvaneCore/extraction/TextBudget.h"

#include "KelvaneCore/services/LogManager.h"

namespace kelvane::textbudget {

bool cut(std::string& text, std::uint64_t limit) {
    if (text.size() <= limit) return false;
    // With limit 4 and "abc€", byte 4 is a continuation byte, so end steps back to 3.
    std::size_t end = static_cast<std::size_t>(limit);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return true;
}

void logCut(const std::filesystem::path& file, std::uint64_t bytes) {
    LogManager::shared().log("“" + file.filename().string() + "”: the text was cut after " + std::to_string(bytes) +
                                 " bytes, more than the document can hold.",
                             LogLevel::warning);
}

}  // namespace kelvane::textbudget
