#include "KelvaneCore/extraction/Stichwortform.h"

#include "KelvaneCore/extraction/Textschrift.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace kelvane {

namespace {

char32_t firstScalar(std::string_view utf8, std::int32_t offset) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), offset, static_cast<std::int32_t>(utf8.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

bool Stichwortform::betrifft(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && Textschrift::leerzeichenfrei(static_cast<char32_t>(c))) return true;
    }
    return false;
}

std::string Stichwortform::fuerIndex(std::string_view utf8) {
    if (!betrifft(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size() * 2);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break rules, fall back to single scalars.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
        auto length = static_cast<std::int32_t>(utf8.size());
        for (std::int32_t i = 0; i < length;) {
            std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(bytes, i, length, c);
            std::string_view unit = utf8.substr(start, i - start);
            if (c >= 0 && Textschrift::leerzeichenfrei(static_cast<char32_t>(c))) {
                out += ' ';
                out += unit;
                out += ' ';
            } else {
                out += unit;
            }
        }
        return out;
    }
    it->setText(text.get(), status);
    // With a UTF-8 UText the break positions are byte offsets.
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string_view unit = utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        if (Textschrift::leerzeichenfrei(firstScalar(utf8, start))) {
            out += ' ';
            out += unit;
            out += ' ';
        } else {
            out += unit;
        }
    }
    return out;
}

std::string Stichwortform::alsWortfolge(std::string_view utf8) {
    std::string form = fuerIndex(utf8);
    std::string out;
    out.reserve(form.size());
    std::size_t i = 0;
    while (i < form.size()) {
        std::size_t next = form.find(' ', i);
        if (next == std::string::npos) next = form.size();
        if (next > i) {
            if (!out.empty()) out += ' ';
            out.append(form, i, next - i);
        }
        i = next + 1;
    }
    return out;
}

}  // namespace kelvane
