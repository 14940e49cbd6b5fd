/*
 * Prepares text for a full-text index that splits words at spaces, and turns a vault key bundle
 * into JSON and back. keywordForm first asks hasSpaceFreeScript whether any work is needed and
 * then sets spaces around the characters concerned; keywordWordSequence tidies that result. The
 * functions keep no state between calls.
 */
#include "KelvaneCore/store/StoreNeighbours.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace kelvane::storeforms {
namespace {

// WAITING: the same ranges as the text utilities (CJK and Thai).
bool spaceFree(UChar32 c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x0E00 && c <= 0x0E7F);
}

} // namespace

bool hasSpaceFreeScript(std::string_view text) {
    std::int32_t i = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        // Moves i past one code point. Ill-formed UTF-8 yields a negative value, which the next
        // test skips, so broken bytes neither match nor stop the scan.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && spaceFree(c)) return true;
    }
    return false;
}

// Makes each character of a space-free script a word of its own and leaves other text as it is:
// "ab漢字c" becomes "ab 漢  字 c", with two spaces between the neighbours. If ICU gives no iterator,
// the text comes back unchanged.
std::string keywordForm(std::string_view text) {
    if (!hasSpaceFreeScript(text)) return std::string(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string out;
    out.reserve(text.size() * 2);
    if (U_FAILURE(status) || !it) return std::string(text);
    // The iterator refers to u without copying it, so u must stay alive and unchanged during the
    // loop.
    it->setText(u);
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        // The first code point decides for the whole piece, so a combining mark stays with its
        // base character.
        if (spaceFree(u.char32At(start))) {
            out += ' ';
            out += piece;
            out += ' ';
        } else {
            out += piece;
        }
    }
    return out;
}

std::string keywordWordSequence(std::string_view text) {
    std::string form = keywordForm(text);
    std::string out;
    std::size_t i = 0;
    while (i < form.size()) {
        std::size_t j = form.find(' ', i);
        if (j == std::string::npos) j = form.size();
        // Two spaces in a row give an empty piece, which is dropped here. Only the space character
        // separates; tabs and line feeds stay inside a word.
        if (j > i) {
            if (!out.empty()) out += ' ';
            out.append(form, i, j - i);
        }
        i = j + 1;
    }
    return out;
}

KBSearchPriority chunkPriority(std::int64_t seq, const std::string&, const std::optional<std::string>&) {
    // Only seq decides; the filename and the text have no influence.
    return seq == -3 ? KBSearchPriority::high : KBSearchPriority::normal;
}

std::optional<std::string> encodeVaultBundle(const VaultKeyBundle& b) {
    // decodeVaultBundle looks up these same key names, so renaming one makes bundles already
    // stored unreadable.
    nlohmann::json j = {{"formatVersion", b.formatVersion},         {"passwordSalt", b.passwordSalt},
                        {"passwordIterations", b.passwordIterations}, {"passwordWrappedKey", b.passwordWrappedKey},
                        {"recoverySalt", b.recoverySalt},           {"recoveryWrappedKey", b.recoveryWrappedKey},
                        {"participantWraps", b.participantWraps}};
    return j.dump();
}

std::optional<VaultKeyBundle> decodeVaultBundle(const Data& json) {
    // at and get throw on a missing key or a wrong type, and parse throws on malformed JSON. All
    // of these end as nullopt, so a partly filled bundle is never returned.
    try {
        auto j = nlohmann::json::parse(json.begin(), json.end());
        VaultKeyBundle b;
        b.formatVersion = j.at("formatVersion").get<int>();
        b.passwordSalt = j.at("passwordSalt").get<Data>();
        b.passwordIterations = j.at("passwordIterations").get<int>();
        b.passwordWrappedKey = j.at("passwordWrappedKey").get<Data>();
        b.recoverySalt = j.at("recoverySalt").get<Data>();
        b.recoveryWrappedKey = j.at("recoveryWrappedKey").get<Data>();
        b.participantWraps = j.at("participantWraps").get<std::vector<std::string>>();
        return b;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace kelvane::storeforms
