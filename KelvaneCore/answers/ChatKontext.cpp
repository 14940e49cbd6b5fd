#include "KelvaneCore/answers/ChatKontext.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace kelvane {

const std::string ChatKontext::compactSystemPrompt =
    "You condense a conversation between a user and an assistant into a compact summary that a language model will "
    "use as its memory of what was discussed: the user's questions and goals, the facts and figures that were "
    "established, decisions, open points, and the names of documents or sources that were cited. Keep every "
    "concrete number, name and date. Write in the language of the conversation. Plain prose or short bullet points "
    "– no preamble, no closing remark.";

std::string ChatKontext::summaryText(const std::string& transcript) {
    // CoreServices::chatDetailed fails with notConfigured("LLM") when no hook is installed.
    const CoreChatResult reply =
        CoreServices::chatDetailed(compactSystemPrompt, transcript, std::nullopt, "image/jpeg", TokenCallback{});
    // The summary stands in for the older turns from now on: a cut-off or refused one
    // would lose the conversation.
    ModelReply::requireUsable(reply);
    const std::string summary(trimmedWhiteSpaceView(reply.text));
    if (summary.empty()) throw ModelReplyError::empty();
    return summary;
}

std::string ChatKontext::newId() {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            std::uint64_t bits = random();
            for (std::size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace kelvane
