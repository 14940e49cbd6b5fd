// The user prompt of a store answer: numbered excerpts cut to focused windows within the
// character budget, the photo, the attachment, the history and the question, and the
// source list that belongs to the excerpt numbers.
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace kelvane {
namespace {

bool isLetterOrNumber(UChar32 c) {
    // Marks stay with their letter, so a decomposed "ü" is one letter as it is to a reader.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The lower-cased text split at every code point that is neither letter nor number.
std::vector<std::string> words(std::string_view text) {
    // Lower-cased because focusedWindow searches a lower-cased text for the terms made from these
    // words.
    const std::string lower = AntwortText::lowercased(text);
    std::vector<std::string> out;
    std::string current;
    for (int32_t i = 0; i < static_cast<int32_t>(lower.size());) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(lower.data()), i, static_cast<int32_t>(lower.size()), c);
        // U8_NEXT moves past ill-formed bytes and gives a negative value for them, so broken UTF-8
        // ends a word just as a space does.
        if (c >= 0 && isLetterOrNumber(c)) {
            current.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is gathered in it.
            current.clear();
        }
    }
    // A word that runs to the end of the text meets no separator and is stored here.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string joinViews(const std::vector<std::string_view>& characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += characters[i];
    return out;
}

}  // namespace

std::vector<std::string> RAGEngine::queryTerms(std::string_view question) {
    std::vector<std::string> terms;
    std::unordered_set<std::string> seen;
    // The set takes a copy before the term is moved into the list. The list keeps the order of
    // first appearance, and words that share a prefix, such as "invoice" and "invoices", add it
    // once.
    auto add = [&](std::string term) {
        if (seen.insert(term).second) terms.push_back(std::move(term));
    };
    // The words the search was asked by, at most as many as a keyword query takes, read a
    // piece of the question at a time: a long question costs one piece's words.
    std::unordered_set<std::string> wordsSeen;
    for (std::size_t at = 0; at < question.size() && wordsSeen.size() < KnowledgeBaseStore::queryWordLimit;) {
        const std::size_t end = KnowledgeBaseStore::queryPieceEnd(question, at);
        for (auto& word : words(question.substr(at, end - at))) {
            // The limit counts distinct words, including those too short to yield a term. This
            // break leaves only the current piece; the outer loop condition then ends the walk.
            if (wordsSeen.size() == KnowledgeBaseStore::queryWordLimit) break;
            if (!wordsSeen.insert(word).second) continue;
            const auto characters = EngineText::characters(word);
            if (Stichwortform::betrifft(word)) {
                // Overlapping pairs of adjacent characters, at most 24 per word.
                const std::size_t pairs = characters.empty() ? 0 : std::min<std::size_t>(characters.size() - 1, 24);
                // A word ABCD gives AB, BC and CD, and a single character gives no pair. The test
                // for an empty list above keeps the unsigned size minus one from wrapping around.
                for (std::size_t i = 0; i < pairs; ++i)
                    add(std::string(characters[i]) + std::string(characters[i + 1]));
            } else if (characters.size() >= 4) {
                // "Invoices" becomes "invo", which also finds "invoice" and "invoicing" in an
                // excerpt. Words of up to three characters yield no term.
                add(joinViews(characters, 0, 4));
            }
        }
        // The walk relies on queryPieceEnd returning a position beyond `at`; without that it would
        // stay on the same piece.
        at = end;
    }
    return terms;
}

std::string RAGEngine::collapseRepeatedLines(std::string_view text) {
    std::string out;
    std::optional<std::string_view> last;
    // Kept apart from `out.empty()`, because a leading empty line leaves the output empty and
    // still needs its line break before the next line.
    bool first = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty line is always kept and also becomes `last`, so equal lines on both sides of it
        // both stay: "a", "a", "", "a" becomes "a", "", "a".
        if (line.empty() || !last || *last != line) {
            if (!first) out += '\n';
            out += line;
            first = false;
            last = line;
        }
        // Checked after the line is handled, so the last line counts without a line break. A text
        // that ends in one yields a final empty line, which keeps that break.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::pair<int, int> RAGEngine::focusedWindow(const std::vector<std::string_view>& characters, int cap,
                                             const std::vector<std::string>& terms) {
    const int count = static_cast<int>(characters.size());
    // A cap of zero or less means no limit here, and a text that fits is returned whole without
    // scoring.
    if (cap <= 0 || cap >= count) return {0, count};
    // A cap of 700 moves the window by 175 characters, so neighbouring windows share 525 and a
    // term cut by one edge can lie whole in the next. The floor of 200 keeps the step at 50 or
    // more; a step of zero would never end the loop.
    const int step = std::max(cap, 200) / 4;
    // Lower-cased once, character by character, with each character's byte offset, so a
    // window is a slice of one string.
    std::string lower;
    std::vector<std::size_t> offsets;
    offsets.reserve(characters.size() + 1);
    for (auto c : characters) {
        offsets.push_back(lower.size());
        lower += AntwortText::lowercased(c);
    }
    // One offset past the last character, so a window that ends at `count` can be sliced like the
    // others. Offsets refer to the lower-cased string, since lower-casing can change the byte
    // length of a character.
    offsets.push_back(lower.size());
    int bestStart = 0;
    int bestScore = -1;
    for (int start = 0;; start += step) {
        const int end = std::min(start + cap, count);
        const std::string_view window(lower.data() + offsets[start], offsets[end] - offsets[start]);
        // Counts how many different terms occur, not how often: one term found five times scores
        // 1, two terms found once each score 2.
        int score = 0;
        for (const auto& term : terms)
            if (window.find(term) != std::string_view::npos) ++score;
        // Starting from -1, the first window is taken even with a score of 0, so without terms or
        // matches the excerpt shows the start of the text.
        if (score > bestScore) {
            bestScore = score;
            bestStart = start;
        }
        // The window that reaches the end is scored before the loop stops, and it may be shorter
        // than the cap: 1000 characters with a cap of 700 are tried at 0, 175 and 350, the last
        // one covering 350 to 1000.
        if (end >= count) break;
    }
    return {bestStart, std::min(bestStart + cap, count)};
}

// sourceNumbers and sources both group by this key. That is what makes the number in an excerpt
// header point at the right entry of the source list, so the two must go on sharing it.
std::string RAGEngine::sourceKey(const KBRetrievedChunk& chunk) {
    return chunk.docId + "|" + std::to_string(chunk.page.value_or(-1)) + "|" + chunk.headingPath.value_or("");
}

std::vector<int> RAGEngine::sourceNumbers(const std::vector<KBRetrievedChunk>& chunks) {
    std::map<std::string, int> numbers;
    std::vector<int> out;
    out.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        // The size is read before the insertion, so the first key gets 1. A known key keeps its
        // number: keys A, B, A give 1, 2, 1.
        auto [it, added] = numbers.try_emplace(sourceKey(chunk), static_cast<int>(numbers.size()) + 1);
        out.push_back(it->second);
    }
    return out;
}

std::pair<std::string, std::vector<AnswerTrace::ExcerptInfo>> RAGEngine::excerptsBlockDetailed(
    const std::vector<KBRetrievedChunk>& chunks, const LocalizedDefaultsTable& strings, int contextBudget,
    const std::set<std::int64_t>& annotationChunkIds, const std::vector<std::string>& queryTerms) {
    // Also guards the division by the number of chunks below.
    if (chunks.empty()) return {};
    // An even share with a floor: 6000 over 4 chunks gives 1500 each, while 12 chunks would get
    // 500 and are raised to 700. The floor can promise more than the budget holds, which the
    // remaining budget in the loop then limits.
    const int perExcerpt = std::max(contextBudget / static_cast<int>(chunks.size()), 700);
    const auto numbers = sourceNumbers(chunks);
    int used = 0;
    std::vector<std::string> excerpts;
    std::vector<AnswerTrace::ExcerptInfo> info;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto& chunk = chunks[i];
        std::string header = "[" + std::to_string(numbers[i]) + "] ";
        if (chunk.projectName) header += *chunk.projectName + " \xE2\x80\xBA ";
        header += chunk.filename;
        if (chunk.page) header += ", " + strings.barcodePageLabel + " " + std::to_string(*chunk.page);
        if (annotationChunkIds.count(chunk.chunkId)) header += " \xE2\x80\x93 " + strings.chatAnnotationLabel;

        const std::string text = collapseRepeatedLines(chunk.text);
        const int remaining = contextBudget - used;
        // Ends the block instead of skipping one chunk, as a cut of 200 characters or less is not
        // made. With 12 long chunks and a budget of 6000, eight take about 700 each, the ninth
        // gets the rest and the others are left out.
        if (remaining <= 200) break;
        const int cap = std::min(remaining, perExcerpt);
        const auto characters = EngineText::characters(text);
        const int count = static_cast<int>(characters.size());

        AnswerTrace::ExcerptInfo record;
        record.number = numbers[i];
        record.filename = chunk.filename;
        if (chunk.page) record.page = static_cast<int>(*chunk.page);
        // Measured after repeated lines are collapsed; the window positions below refer to that
        // text too, not to the stored chunk.
        record.originalChars = count;
        std::string body;
        int bodyChars = 0;
        if (count > cap) {
            const auto [start, end] = focusedWindow(characters, cap, queryTerms);
            if (start > 0) body += EngineText::ellipsis;
            body += joinViews(characters, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
            if (end < count) body += EngineText::ellipsis;
            // Each ellipsis counts as one character, so a window from 350 to 1050 inside a longer
            // text uses 702. The sum may thus pass the budget slightly; `remaining` is signed and
            // simply ends the loop.
            bodyChars = (end - start) + (start > 0 ? 1 : 0) + (end < count ? 1 : 0);
            record.trimmed = true;
            record.windowStart = start;
            record.windowEnd = end;
        } else {
            body = text;
            bodyChars = count;
            record.windowStart = 0;
            record.windowEnd = count;
        }
        // Only the body is charged. Headers and the blank lines between excerpts come on top of
        // the budget.
        used += bodyChars;
        record.usedChars = bodyChars;
        record.text = body;
        excerpts.push_back(header + "\n" + body);
        info.push_back(std::move(record));
    }
    return {EngineText::joined(excerpts, "\n\n"), std::move(info)};
}

RAGEngine::AssembledPrompt RAGEngine::buildPromptDetailed(
    const std::string& question, const std::vector<HistoryTurn>& history, const std::vector<KBRetrievedChunk>& chunks,
    const LocalizedDefaultsTable& strings, int contextBudget, const std::optional<std::string>& imageDescription,
    const std::optional<std::string>& attachmentName, const std::optional<std::string>& attachmentText,
    const std::set<std::int64_t>& annotationChunkIds, const std::vector<std::string>& queryTerms) {
    AssembledPrompt result;
    // Every section passes through here, and the prompt is later joined from these same parts, so
    // the recorded parts match what the prompt contains. The length is taken before the text is
    // moved away.
    auto addPart = [&](std::string name, std::string text) {
        AnswerTrace::PromptPart part;
        part.name = std::move(name);
        part.chars = EngineText::length(text);
        part.text = std::move(text);
        result.parts.push_back(std::move(part));
    };
    if (imageDescription && !imageDescription->empty())
        addPart("image", strings.chatImageContextIntro + "\n" + *imageDescription);
    if (attachmentText && !attachmentText->empty()) {
        const std::string name = attachmentName.value_or(std::string(EngineText::ellipsis));
        const std::string header = PositionalFormat::format(strings.chatAttachmentIntro, {name});
        // The attachment may use the full budget by itself; it does not reduce what the excerpts
        // get. The lower bound of 0 keeps a negative budget from turning into a huge unsigned
        // count.
        addPart("attachment",
                header + "\n" + EngineText::cut(*attachmentText, static_cast<std::size_t>(std::max(contextBudget, 0))));
    }
    if (!chunks.empty()) {
        auto [block, info] = excerptsBlockDetailed(chunks, strings, contextBudget, annotationChunkIds, queryTerms);
        result.excerpts = std::move(info);
        addPart("excerpts", strings.chatContextIntro + "\n\n" + block);
    }
    if (!history.empty()) {
        std::string text = strings.chatHistoryIntro + "\n";
        for (std::size_t i = 0; i < history.size(); ++i) {
            // Turns are written whole and not charged to the budget, so limiting them is up to the
            // caller, for instance through selectHistory.
            const auto& turn = history[i];
            if (i) text += "\n";
            text += (turn.role == ChatRole::user ? "User: " : "Assistant: ") + turn.text;
            AnswerTrace::HistoryTurn record;
            record.role = turn.role == ChatRole::user ? "user" : "assistant";
            record.chars = EngineText::length(turn.text);
            record.truncated = false;
            record.pinned = turn.pinned;
            record.text = turn.text;
            result.turns.push_back(std::move(record));
        }
        addPart("history", std::move(text));
    }
    // The question part and the prompt are each made in one piece of room: a long question is
    // copied once into each, never into a list of the parts first.
    std::string asked;
    asked.reserve(strings.chatQuestionIntro.size() + 1 + question.size() + 1 + strings.chatAnswerInstruction.size());
    asked.append(strings.chatQuestionIntro).append(" ").append(question).append("\n");
    asked.append(strings.chatAnswerInstruction);
    addPart("question", std::move(asked));
    // Two bytes per part cover the blank line between parts. The first part needs none, so the
    // reserved room is slightly more than the prompt takes.
    std::size_t promptSize = 0;
    for (const auto& part : result.parts) promptSize += part.text.size() + 2;
    result.prompt.reserve(promptSize);
    for (std::size_t i = 0; i < result.parts.size(); ++i) {
        if (i) result.prompt += "\n\n";
        result.prompt += result.parts[i].text;
    }
    result.historyTurns = static_cast<int>(history.size());
    return result;
}

std::vector<RAGSource> RAGEngine::sources(const std::vector<KBRetrievedChunk>& chunks, bool mitProjekt) {
    std::set<std::string> seen;
    std::vector<RAGSource> out;
    for (const auto& chunk : chunks) {
        // Skipping known keys in chunk order puts the source with number n at position n - 1: keys
        // A, B, A give two entries for the numbers 1, 2, 1. Chunks that found no room in the
        // excerpt block are listed as well.
        if (!seen.insert(sourceKey(chunk)).second) continue;
        RAGSource source;
        source.document = chunk.filename;
        if (chunk.page) source.page = static_cast<int>(*chunk.page);
        source.docId = chunk.docId;
        source.type = chunk.sourceType == KBSourceType::qa ? "qa" : "document";
        if (mitProjekt) {
            source.projectName = chunk.projectName;
            source.projectId = chunk.projectId;
        }
        source.heading = chunk.headingPath;
        out.push_back(std::move(source));
    }
    return out;
}

}  // namespace kelvane
