/*
 * Splits UTF-8 text into the user-perceived characters that the engine's limits count, and offers
 * measuring, cutting and joining beside it. Pure ASCII text takes a plain byte loop, anything else
 * goes through ICU's character iterator. The pieces are views into the caller's buffer, so they
 * must not outlive it.
 */
#include "KelvaneCore/answers/EngineText.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace kelvane {

std::vector<std::string_view> EngineText::characters(std::string_view text) {
    std::vector<std::string_view> out;
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            // CR LF is the one pair of ASCII bytes that forms a single character.
            std::size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            out.push_back(text.substr(i, n));
            i += n;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // Without a working iterator the whole text comes back as one piece, so the pieces put
    // together still equal the input.
    if (U_FAILURE(status) || !it) {
        if (utext) utext_close(utext);
        out.push_back(text);
        return out;
    }
    it->setText(utext, status);
    int32_t start = it->first();
    // Over a UTF-8 UText the boundaries are byte offsets, which is why they can slice the view
    // directly.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    utext_close(utext);
    return out;
}

int EngineText::length(std::string_view text) {
    return static_cast<int>(graphemeCount(text));
}

std::string EngineText::cut(std::string_view text, std::size_t count) {
    auto head = AntwortText::prefixCharacters(text, count);
    // Equal sizes mean nothing was cut off. Otherwise the ellipsis comes on top of `count`: ten
    // letters cut to 4 give 5 characters.
    if (head.size() == text.size()) return std::string(text);
    return std::string(head) + std::string(ellipsis);
}

std::string EngineText::joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace kelvane
