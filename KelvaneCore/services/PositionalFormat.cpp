/*
 * Fills a template in one pass from left to right: ordinary bytes are copied, and a "%" starts a
 * slot whose position, flags, width, precision and length are parsed in that order. The slot's
 * argument is then turned into text according to the type it really holds, and that text is padded
 * to the width. The index is checked against the argument list before use, so a slot cannot reach
 * beyond it. The parsing state is local, so calls share nothing.
 */
#include "KelvaneCore/services/PositionalFormat.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace kelvane {
namespace {

// Widths and precisions beyond these come only from broken templates; capping them keeps
// one slot from asking for gigabytes.
constexpr std::size_t maxWidth = 1024;
constexpr int maxPrecision = 64;

struct Slot {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    std::size_t width = 0;
    // Empty means that no precision was written, which the conversions `f`, `e` and `g` take as 6;
    // an explicit 0 is something else.
    std::optional<int> precision;
    char conversion = 0;
};

// Reads up to a few decimal digits at `i`; stops at the first non-digit.
std::optional<std::size_t> readNumber(std::string_view text, std::size_t& i) {
    std::size_t start = i;
    std::size_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The value stops growing at seven digits, so it cannot overflow, while the remaining
        // digits are still consumed: 12345678 gives 1234567.
        if (value < 1'000'000) value = value * 10 + static_cast<std::size_t>(text[i] - '0');
        ++i;
    }
    if (i == start) return std::nullopt;
    return value;
}

std::string integerText(std::int64_t value, const Slot& slot) {
    std::string text = std::to_string(value);
    if (value >= 0 && slot.plusSign)
        text.insert(text.begin(), '+');
    else if (value >= 0 && slot.spaceSign)
        text.insert(text.begin(), ' ');
    return text;
}

std::int64_t truncated(double value) {
    if (!std::isfinite(value)) return 0;
    // Casting a double outside the integer's range is undefined behaviour, so both ends are
    // clamped just inside 2^63, about 9.22e18.
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string doubleText(double value, const Slot& slot) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : (slot.plusSign ? "+inf" : "inf");
    // The longest case fits: a sign, 309 digits, the point and the capped 64 decimals make 375
    // characters.
    char buffer[512];
    std::to_chars_result result{};
    int precision = slot.precision.value_or(6);
    switch (slot.conversion) {
        case 'e':
        case 'E':
            result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
            break;
        case 'g':
        case 'G':
            result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                   precision == 0 ? 1 : precision);
            break;
        case 'f':
        case 'F':
            result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
            break;
        // Without a format or precision, to_chars writes the shortest text that reads back as the
        // same double, such as 2.5 or 0.1.
        default: result = std::to_chars(buffer, buffer + sizeof buffer, value); break;
    }
    if (result.ec != std::errc()) return "";
    std::string text(buffer, result.ptr);
    if (slot.conversion == 'E' || slot.conversion == 'G')
        for (char& c : text) c = c == 'e' ? 'E' : c;
    if (value >= 0 && slot.plusSign)
        text.insert(text.begin(), '+');
    else if (value >= 0 && slot.spaceSign)
        text.insert(text.begin(), ' ');
    return text;
}

bool isNumericConversion(char c) {
    return c != '@' && c != 's';
}

std::string render(const FormatArgument& argument, const Slot& slot) {
    const char c = slot.conversion;
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    if (const auto* integer = std::get_if<std::int64_t>(&argument)) {
        // An integer keeps all its digits here; the floating-point conversions take it through a
        // double, which holds every integer exactly only up to 2^53.
        if (c == '@' || c == 's' || c == 'd' || c == 'i' || c == 'u') return integerText(*integer, slot);
        return doubleText(static_cast<double>(*integer), slot);
    }
    double value = std::get<double>(argument);
    if (c == 'd' || c == 'i' || c == 'u') return integerText(truncated(value), slot);
    if (c == '@' || c == 's') {
        Slot shortest = slot;
        // 0 matches no conversion letter and so selects the shortest form; a written precision
        // then has no effect.
        shortest.conversion = 0;
        return doubleText(value, shortest);
    }
    return doubleText(value, slot);
}

// Counts the bytes that do not continue a UTF-8 character, so "für" has length 3 although it takes
// 4 bytes.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void appendPadded(std::string& out, std::string piece, const Slot& slot) {
    std::size_t length = codePointCount(piece);
    if (length >= slot.width) {
        out += piece;
        return;
    }
    std::size_t fill = slot.width - length;
    if (slot.leftAlign) {
        out += piece;
        out.append(fill, ' ');
    } else if (slot.zeroPad && isNumericConversion(slot.conversion) && !piece.empty() &&
               (piece[0] == '-' || piece[0] == '+' || piece[0] == ' ' || (piece[0] >= '0' && piece[0] <= '9'))) {
        // The zeros go between sign and digits: "-5" at width 5 becomes "-0005".
        std::size_t sign = (piece[0] == '-' || piece[0] == '+' || piece[0] == ' ') ? 1 : 0;
        out.append(piece, 0, sign);
        out.append(fill, '0');
        out.append(piece, sign, std::string::npos);
    } else {
        out.append(fill, ' ');
        out += piece;
    }
}

bool isConversion(char c) {
    switch (c) {
        case '@':
        case 's':
        case 'd':
        case 'i':
        case 'u':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': return true;
        default: return false;
    }
}

}  // namespace

std::string PositionalFormat::format(std::string_view text, std::span<const FormatArgument> arguments) {
    std::string out;
    out.reserve(text.size());
    std::size_t nextSequential = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        const std::size_t start = i++;
        if (i < text.size() && text[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "n$" is only a position when the digits are followed by '$'; else they are a width.
        std::optional<std::size_t> position;
        {
            // Looks ahead on a copy of the index: in "%05d" no "$" follows the digits, so `i`
            // stays put and the zero is read again as a flag, the 5 as the width.
            std::size_t j = i;
            auto digits = readNumber(text, j);
            if (digits && j < text.size() && text[j] == '$') {
                position = *digits;
                i = j + 1;
            }
        }
        Slot slot;
        for (; i < text.size(); ++i) {
            char f = text[i];
            if (f == '-')
                slot.leftAlign = true;
            else if (f == '+')
                slot.plusSign = true;
            else if (f == ' ')
                slot.spaceSign = true;
            else if (f == '0')
                slot.zeroPad = true;
            else if (f == '#')
                continue;
            else
                break;
        }
        if (auto width = readNumber(text, i)) slot.width = std::min(*width, maxWidth);
        if (i < text.size() && text[i] == '.') {
            ++i;
            auto precision = readNumber(text, i);
            // A point without digits means precision 0.
            slot.precision = static_cast<int>(std::min<std::size_t>(precision.value_or(0), maxPrecision));
        }
        // Length letters are skipped without effect, since an argument carries its own type:
        // "%lld" equals "%d".
        while (i < text.size() && (text[i] == 'h' || text[i] == 'l' || text[i] == 'q' || text[i] == 'L' ||
                                   text[i] == 'z' || text[i] == 't' || text[i] == 'j'))
            ++i;
        if (i >= text.size() || !isConversion(text[i])) {
            // Not a slot we know: keep it as written so nothing of the template is lost.
            std::size_t end = i < text.size() ? i + 1 : i;
            // The character that broke the slot is copied along with it, so "50% of" keeps its "%
            // o" unchanged.
            out.append(text.substr(start, end - start));
            i = end;
            continue;
        }
        slot.conversion = text[i++];
        std::size_t index = 0;
        bool valid = true;
        if (position) {
            valid = *position >= 1;
            index = valid ? *position - 1 : 0;
        } else {
            // Only slots without a position advance the counter, so in "%2$@ %@" the second slot
            // takes the first argument.
            index = nextSequential++;
        }
        std::string piece;
        // Position 0 or one past the list leaves the piece empty, but the width still applies:
        // "%5d" without a value gives five blanks.
        if (valid && index < arguments.size()) piece = render(arguments[index], slot);
        appendPadded(out, std::move(piece), slot);
    }
    return out;
}

}  // namespace kelvane
