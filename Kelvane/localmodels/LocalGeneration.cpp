// The generation loop of one local answer.
#include "Kelvane/localmodels/JSONGuard.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/ReplySchema.h"

#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <sstream>

namespace kelvane {

using namespace platform::llm;

namespace {

std::string withoutLineBreaks(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "⏎";
        else
            out += c;
    }
    return out;
}

// Writes a shape for the log: {1, 3, 224} becomes "[1, 3, 224]", an empty one "[]".
std::string form(const std::vector<int>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

long long ms(RuntimeClock::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
// Whole units of 1048576 bytes, rounded down, so anything smaller shows as 0 in the log.
long long mib(std::uint64_t bytes) {
    return (long long)(bytes / 1048576);
}

}  // namespace

// Runs one answer from queueing to the finished text. The work sits in the generate lambda, which
// container.perform runs with the model; the code around it only deals with waiting and giving up.
// Inside, the input is prepared, the token iterator is built with the JSON guard attached, and the
// loop then draws tokens until an end token, a stop text, a repetition or the limit. Streaming
// through onToken is optional, and the returned text is complete either way.
GenerationResult MLXClient::erzeugen(RequestContext& context, ModelContainer& container,
                                     const std::optional<std::string>& system, const std::string& user,
                                     const std::vector<InputImage>& images, const std::vector<VideoClip>& videos,
                                     int bilderJeClip, int obergrenze, const std::string& loadedTypes,
                                     RuntimeClock::TimePoint arrived, ErstesToken& erstesToken,
                                     const TokenCallback& onToken, std::stop_token cancel) {
    auto& clock = d_.clock;
    // A request queued behind a running answer waits out of the clock's race (so a fake
    // clock moves on) and gives up on its own stop or on the watchdog's decision.
    std::stop_source giveUp;
    // Joins two stop sources into the one token perform takes. A stop requested before this point
    // counts too, as a stop_callback then runs at once in its constructor.
    std::stop_callback onCancel(cancel, [&] { giveUp.request_stop(); });
    std::stop_callback onStop(context.stop, [&] { giveUp.request_stop(); });
    bool queued = false;
    auto waiting = [&] {
        queued = true;
        info("Local model is busy with another answer; this request waits for it.");
        clock.leave();
    };
    // Pairs each clock.leave() with exactly one join(). Both the start of generate and the catch
    // block below call it; the flag makes it do nothing when the request never waited or has
    // already rejoined.
    auto rejoin = [&] {
        if (queued) clock.join();
        queued = false;
    };
    // Answer text in a log line; a vault request's lines carry its size only.
    auto quote = [&](const std::string& text) {
        // graphemeBoundaries yields one entry more than there are characters, hence the minus one
        // here and further down.
        if (context.confidential) return std::to_string(graphemeBoundaries(text).size() - 1) + " characters";
        return "\"" + withoutLineBreaks(text) + "\"";
    };
    auto generate = [&](ModelContext& model) -> GenerationResult {
        // Has to come before the clock is read, so that this request takes part in the clock again
        // before any of its times are measured.
        rejoin();
        const auto generationStart = clock.now();
        std::vector<ChatMessage> messages;
        if (system) messages.push_back({"system", *system, {}, {}});
        messages.push_back({"user", user, images, videos});
        ProcessingSettings settings = bildAufbereitung(d_.settings.integerValue("mlxImageResize"));
        if (!videos.empty()) settings.videoFramesPerClip = bilderJeClip;
        const auto preparationStart = clock.now();
        const bool media = !images.empty() || !videos.empty();
        if (media) diagnose("Preparation starts (processor " + model.processorTypeName() + ")");
        PreparedInput input = model.prepare(messages, settings);
        if (media) {
            std::string line = "Preparation done after " + std::to_string(ms(clock.now() - preparationStart)) +
                               " ms – text tokens " + std::to_string(input.textTokens.size()) + ", image shape " +
                               (input.imageShape ? form(*input.imageShape) : "–");
            if (input.videoShape) line += " · Video " + form(*input.videoShape);
            line += ", GPU active " + std::to_string(mib(d_.runtime.memory().activeBytes)) + " MB";
            diagnose(line);
            if (!images.empty())
                diagnose("Images to the processor: " + std::to_string(images.size()) +
                         " – back: " + (input.imageShape ? "accepted" : "NONE (dropped)"));
            if (!videos.empty())
                diagnose("Videos to the processor: " + std::to_string(videos.size()) +
                         std::string(pluralForm(static_cast<long long>(videos.size()), " clip", " clips")) +
                         " – back: " + (input.videoShape ? "accepted" : "NONE (dropped)"));
            // A picture or clip that went in without a shape coming back was dropped by the
            // processor. The request fails here, since the model would otherwise answer about
            // something it never received.
            if ((!images.empty() && !input.imageShape) || (!videos.empty() && !input.videoShape)) {
                const std::string name = model.configuration().name();
                auto reason = visionLoadFailureReason(name);
                throw MLXClientError::modelCannotProcessImages(
                    name, reason ? *reason : PositionalFormat::format("loaded as %@", {loadedTypes}));
            }
        }

        const Tokenizer& tokenizer = model.tokenizer();
        // Collects the end tokens from the model, its tokenizer and the configuration's extra
        // texts; texts the tokenizer does not know as a token are skipped. The unknown token ends
        // an answer as well.
        std::set<int> endTokens = model.eosTokenIds();
        if (auto eos = tokenizer.eosTokenId()) endTokens.insert(*eos);
        for (const auto& text : model.configuration().extraEOSTokens)
            if (auto id = tokenizer.tokenToId(text)) endTokens.insert(*id);
        if (auto unknown = tokenizer.unknownTokenId()) endTokens.insert(*unknown);

        const std::set<int> blocked = gesperrteSondertoken(tokenizer);
        auto describe = [&](const std::set<int>& ids, bool lines) {
            std::string text;
            for (int id : ids) {
                if (!text.empty()) text += ", ";
                std::string piece = tokenizer.decode({id}, false);
                text += std::to_string(id) + "=\"" + (lines ? withoutLineBreaks(piece) : piece) + "\"";
            }
            return text;
        };
        if (!blocked.empty()) diagnose("Blocked special tokens: " + describe(blocked, false));
        // Shared on purpose: the processor handed to the iterator feeds the sampled tokens into
        // the guard, while this function reads its intervention count for the log and the result.
        auto guard = std::make_shared<JSONStopGuard>(endTokens, blocked, tokenizer);

        GenerateParameters parameters = samplingVorgabe(context).value_or(jsonGenerateParameters);
        // Set after the sampling values are chosen, so a reply schema constrains the answer
        // whichever of the two parameter sets applies.
        if (context.replySchema) parameters.grammar = context.replySchema->grammar();
        diagnose("Sampling: temperature " + shortNumber(parameters.temperature) + ", top-p " +
                 shortNumber(parameters.topP) + ", top-k " + std::to_string(parameters.topK));
        diagnose("End tokens: " + describe(endTokens, true) + " – limit " + std::to_string(obergrenze) + " tokens");
        const auto buildStart = clock.now();
        diagnose("Token iterator being built (prefill) – GPU active " +
                 std::to_string(mib(d_.runtime.memory().activeBytes)) + " MB");
        auto iterator =
            model.makeIterator(input, parameters, std::make_unique<JSONGuardLogitProcessor>(guard), obergrenze, cancel);
        // Means that nothing has been streamed yet. The loop compares against it before
        // subtracting, because now minus the smallest time point would overflow.
        auto lastEmission = RuntimeClock::TimePoint::min();
        std::optional<RuntimeClock::TimePoint> firstToken;
        const auto ready = clock.now();
        {
            const auto m = d_.runtime.memory();
            diagnose("Token iterator ready after " + std::to_string(ms(ready - buildStart)) + " ms – GPU active " +
                     std::to_string(mib(m.activeBytes)) + " MB, peak " + std::to_string(mib(m.peakBytes)) + " MB");
        }
        diagnose("GENERATE START: input ready after " + std::to_string(ms(ready - generationStart)) +
                 " ms since the generation began – now waiting for the first token (the first next() computes the "
                 "prefill)");
        auto lastReport = clock.now();

        // The request's stop texts end the answer before them; so much of the end is held back
        // from the stream that none of one is ever sent.
        const std::vector<std::string> stops = stopTexts(context);
        std::size_t longestStop = 0;
        for (const auto& text : stops) longestStop = std::max(longestStop, text.size());
        // Counted in characters, though longestStop is in bytes. A character takes at least one
        // byte, so this errs towards holding back more: a longest stop text of 3 bytes holds back
        // 9 characters.
        const std::size_t heldBack = 6 + longestStop;
        std::optional<std::size_t> stopAt;
        // Finds the earliest byte offset of any stop text, whatever their order in the list: in
        // "a##b--" with the stops "--" and "##" the result is 1, not 4.
        auto firstStop = [&](const std::string& text) {
            std::optional<std::size_t> first;
            for (const auto& stop : stops)
                if (auto at = text.find(stop); at != std::string::npos && (!first || at < *first)) first = at;
            return first;
        };
        // Starts as limit, because that is what remains when the iterator runs out and none of the
        // breaks below sets another reason.
        enum class Ende { endToken, repetition, limit, stopText } ende = Ende::limit;
        std::vector<int> tokens;
        std::size_t emitted = 0;
        for (;;) {
            if (cancel.stop_requested()) throw CancellationError();
            std::optional<int> next;
            try {
                next = iterator->next();
            } catch (const RuntimeCancelled&) {
                throw CancellationError();
            }
            if (!next) break;
            const int token = *next;
            // Looks for a loop at 96, 144, 192 tokens and so on, over the last 200 at most, which
            // spares decoding at every token. The token just drawn is not in the list yet, so a
            // break here leaves it out of the answer.
            if (tokens.size() >= 96 && tokens.size() % 48 == 0) {
                std::vector<int> tail(tokens.end() - long(std::min<std::size_t>(200, tokens.size())), tokens.end());
                if (auto loop = wiederholungErkannt(tokenizer.decode(tail, false))) {
                    diagnose("REPETITION LOOP after " + std::to_string(tokens.size()) + " tokens (period " +
                             std::to_string(loop->periode) + "): " + quote(loop->stueck) + " – generation ended");
                    ende = Ende::repetition;
                    break;
                }
            }
            const auto now = clock.now();
            if (now - lastReport >= std::chrono::seconds(10)) {
                lastReport = now;
                const double seconds = RuntimeClock::seconds(now - ready);
                const std::string sofar = tokenizer.decode(tokens, false);
                auto bounds = graphemeBoundaries(sofar);
                // Keeps the last 160 characters for the log line: 500 characters give 501
                // boundaries, and entry 340 is where the last 160 begin. Shorter text is quoted
                // whole.
                const std::size_t from = bounds.size() > 161 ? bounds[bounds.size() - 161] : 0;
                diagnose(PositionalFormat::format(
                    "running: %d tokens in %.0f s (%.1f tokens/s), JSON guard %dx, end: %@",
                    {std::int64_t(tokens.size()), seconds, seconds > 0 ? double(tokens.size()) / seconds : 0.0,
                     std::int64_t(guard->interventions), quote(sofar.substr(from))}));
            }
            if (!firstToken) {
                firstToken = now;
                // Reported before the end-token check, so an answer that ends at once still counts
                // as having produced its first token.
                erstesToken.set(now);
                const auto m = d_.runtime.memory();
                diagnose("First token after " + std::to_string(ms(now - ready)) + " ms – GPU active " +
                         std::to_string(mib(m.activeBytes)) + " MB, peak " + std::to_string(mib(m.peakBytes)) + " MB");
            }
            // Tested before the token is stored, which keeps the end token out of both the text
            // and the token count.
            if (endTokens.count(token)) {
                ende = Ende::endToken;
                break;
            }
            tokens.push_back(token);
            if (!stops.empty()) {
                // Only the end can hold a new stop text: a few more tokens than its bytes.
                const std::size_t tail = std::min(tokens.size(), longestStop + 8);
                // Decodes only the tail per token, at most 11 tokens for a 3-byte stop text. An
                // offset within the tail would not fit the whole answer, so a hit is searched
                // again in the full text; if it is not found there, generation goes on.
                if (firstStop(tokenizer.decode(std::vector<int>(tokens.end() - long(tail), tokens.end()), false))) {
                    stopAt = firstStop(tokenizer.decode(tokens, false));
                    if (stopAt) {
                        ende = Ende::stopText;
                        break;
                    }
                }
            }
            // Streams at most about every 120 ms, since each emission decodes the whole answer so
            // far.
            if (onToken && (lastEmission == RuntimeClock::TimePoint::min() ||
                            now - lastEmission > std::chrono::milliseconds(120))) {
                const std::string text = tokenizer.decode(tokens, false);
                const auto bounds = graphemeBoundaries(text);
                const std::size_t count = bounds.size() - 1;
                // The first comparison keeps the unsigned subtraction from wrapping. With 30
                // characters, 9 held back and 15 already sent, characters 15 to 20 go out and
                // emitted becomes 21. The cut falls on character boundaries, so a multi-byte
                // character is never split between two calls.
                if (count > heldBack && count - heldBack > emitted) {
                    const std::size_t n = count - heldBack;
                    onToken(text.substr(bounds[emitted], bounds[n] - bounds[emitted]));
                    emitted = n;
                    lastEmission = now;
                }
            }
        }

        std::string raw = tokenizer.decode(tokens, false);
        // The offset was found in a decode of these same tokens, as the loop ended right after the
        // search. It counts bytes of the raw text, so the cut must come before cleaning; the stop
        // text itself goes too.
        if (stopAt) raw.resize(*stopAt);
        const std::string text = cleaned(raw);
        const auto done = clock.now();
        // Measured from the ready iterator, so the time for preparing input and building the
        // iterator does not lower the reported rate.
        const double seconds = RuntimeClock::seconds(done - ready);
        const char* phrase = ende == Ende::endToken     ? "end token seen"
                             : ende == Ende::repetition ? "repetition loop ended"
                             : ende == Ende::stopText   ? "the request's stop text seen"
                                                        : "LIMIT reached, no end token";
        diagnose(PositionalFormat::format(
            "GENERATE DONE: %d tokens in %.1f s (%.1f tokens/s), %@ – GPU peak %d MB",
            {std::int64_t(tokens.size()), seconds, seconds > 0 ? double(tokens.size()) / seconds : 0.0,
             std::string(phrase), std::int64_t(mib(d_.runtime.memory().peakBytes))}));
        if (onToken) {
            const auto bounds = graphemeBoundaries(text);
            // Throttle and hold-back no longer apply: what lies beyond the characters already sent
            // goes out in one last call.
            if (bounds.size() - 1 > emitted) onToken(text.substr(bounds[emitted]));
        }
        GenerationResult result;
        result.text = text;
        // Includes the tokens of a stop text that was cut from the text, but not the end token.
        result.tokenCount = int(tokens.size());
        result.stopReason = ende == Ende::endToken     ? "end token"
                            : ende == Ende::repetition ? std::string(ModelReply::repetitionLoop)
                            : ende == Ende::stopText   ? "stop text"
                                                       : "token limit";
        result.guardInterventions = guard->interventions;
        // Stays unset when the iterator gave no token at all. Counted from the ready iterator,
        // whereas queueMs covers the time from arrival to the start of generate.
        if (firstToken) result.firstTokenMs = int(ms(*firstToken - ready));
        result.queueMs = int(ms(generationStart - arrived));
        return result;
    };
    try {
        // The queue wait listens to giveUp, while the iterator and the token loop listen to cancel
        // directly.
        return container.perform(giveUp.get_token(), generate, waiting);
    } catch (const RuntimeCancelled&) {
        // Given up while queued: the stop error for the user's stop, else the watchdog decided.
        rejoin();
        // Checked on the request's own stop, because giveUp fires for both causes and cannot tell
        // them apart.
        if (context.stop.stop_requested()) throw MLXClientError::abgebrochen();
        throw CancellationError();
    }
}

}  // namespace kelvane
