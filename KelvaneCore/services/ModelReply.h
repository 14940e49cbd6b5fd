// Whether a model's reply may be used for what was asked: a reply that stopped at its
// length limit is only the start of one, and a refusal is no answer in the asked form,
// also when it stands inside the JSON that was asked for ({"details": "I'm sorry, …"}).
// Callers that act on a reply (rename, tag, replace a summary) treat both as a failure.
// The judge `grounded` decides per field of a structured reply whether its value is one: a
// refusal in any content language, a placeholder, an echo of the instructions or a blank
// is none, a date only in the shapes a name takes, a name no sentence about the model.
#pragma once

#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/ReplyGround.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace kelvane {

class ModelReplyError : public Error {
public:
    enum class Case { cutOff, refusal, empty, noValue, lacksKeys };

    static ModelReplyError cutOff();
    //! Generation was stopped because the model kept repeating itself: cut off as well.
    static ModelReplyError repeating();
    static ModelReplyError refusal();
    static ModelReplyError empty();
    //! Every field of the reply was a placeholder, an echo or blank.
    static ModelReplyError noValue();
    //! The reply was a JSON object, and none of the keys it was asked for (`keys`) was in it.
    static ModelReplyError lacksKeys(const std::vector<std::string>& keys);
    //! `cause`, met describing a photo attached to a question, as the question's failure: its
    //! sentence names the description, not the answer, which was never asked for.
    static ModelReplyError ofPhotoDescription(const ModelReplyError& cause);

    Case kind() const { return case_; }

private:
    ModelReplyError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

//! What a field of a reply is for; the gate judges a value by it.
enum class ReplyField {
    //! "yyyy-MM-dd", "yyyy-MM" or "yyyy" naming a real date.
    date,
    //! A short name: a type, details, a file name, a tag, a kind.
    name,
    //! A sentence or more: a summary, a description.
    text,
    //! A field's or an attribute's value: a number, an amount, a short text.
    value,
    //! A column's title or key: a short noun phrase. A generic word ("Date", "Total") is one,
    //! a placeholder ("Untitled", "Unknown document", "TBD") is not.
    title,
};

//! A value of a model's reply that the judge let through for its field. Only ModelReply makes
//! one: every step that writes a reply's value somewhere (a name on disk, a sidecar, a stored
//! summary, kind, attribute or field, an answer of a route) takes this type, so no step can
//! write a value the judge did not see. A value no model wrote comes in by a named way of its
//! own, so that each such writer says where its value came from.
class JudgedValue {
public:
    //! What the user typed or chose: the user's own word, nothing for the judge.
    static JudgedValue typedByUser(std::string text) { return JudgedValue(std::move(text)); }
    //! What a file carries: a stored file's own metadata, a project package's stored values,
    //! a sample project's.
    static JudgedValue carriedByFile(std::string text) { return JudgedValue(std::move(text)); }
    //! The program's own words (a form's check result).
    static JudgedValue ownWords(std::string text) { return JudgedValue(std::move(text)); }

    const std::string& text() const { return text_; }
    explicit operator const std::string&() const { return text_; }
    bool operator==(const JudgedValue&) const = default;
    friend bool operator==(const JudgedValue& judged, std::string_view text) { return judged.text_ == text; }
    //! The judged text, or `fallback` when the judge let nothing through.
    static std::string textOr(const std::optional<JudgedValue>& value, std::string fallback) {
        return value ? value->text_ : std::move(fallback);
    }

private:
    friend struct ModelReply;
    explicit JudgedValue(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

//! A named attribute whose value is judged (or came in by one of the named ways).
struct JudgedAttribute {
    std::string name;
    JudgedValue value;
    bool operator==(const JudgedAttribute&) const = default;
};

struct ModelReply {
    //! The model stopped because it reached its token limit ("length", "max_tokens",
    //! "token limit" and the like, in any case).
    static bool hitLengthLimit(const std::optional<std::string>& stopReason);
    //! The stop reason the local engine gives when it ended a reply that went round in a loop.
    static constexpr std::string_view repetitionLoop = "repetition loop";
    //! The reply was ended as it kept repeating itself (the stop reason `repetitionLoop`, in any case).
    static bool endedInALoop(const std::optional<std::string>& stopReason);
    //! The reply is not whole: it stopped at its length limit, in a repetition loop, or its
    //! filter stopped it. An answer shown or stored so is marked cut off.
    static bool isCutOff(const std::optional<std::string>& stopReason);
    //! Throws ModelReplyError when the reply did not end where the model ended it: cut off at
    //! its length limit or in a repetition loop, or stopped by the model's filter (a refusal).
    static void requireWhole(const std::optional<std::string>& stopReason);
    //! The model's filter stopped it, or the whole reply is a short apology that it cannot
    //! or will not help.
    static bool isRefusal(std::string_view text, const std::optional<std::string>& stopReason = std::nullopt);
    //! Whether a field's value is the model declining: a refusal, speech (isSpeech), a sentence
    //! in which the model speaks of itself, or one that says what cannot be done ("Das kann ich leider nicht.",
    //! "Lamentablemente, no puedo hacer eso."). Not a stand-in for a value ("N/A", "Not
    //! specified in the document") nor a real value ("Not included", "Sorry Ltd").
    static bool declines(std::string_view text);
    //! A value that stands for no value: blank, "N/A", "none", "unknown", "OK", "Done", "…",
    //! a bracketed word ("[OK]", "<type>"), in any of the content languages.
    static bool isPlaceholder(std::string_view text);
    //! The narrower set a stored value that says "not stated" belongs to ("unknown",
    //! "N/A", "keine Angabe", "不明"), without the acknowledgements ("OK", "Done").
    static bool saysNotStated(std::string_view text);
    //! Whether the value repeats the instructions: their own words of four words or
    //! more (twelve characters in a script without spaces), or its own key's name.
    static bool echoes(std::string_view text, std::string_view instructions, std::string_view key = {});

    //! The one judge of a value stored from a reply about a document, `ground` its text: a
    //! value the document grounds is kept whatever it looks like ("Kein Problem GmbH", "I Cannot
    //! Tell a Lie"), unless it echoes the instructions or its key; another only when it is no
    //! speech, no placeholder and no echo, judged by its form for `field`. Every value a step
    //! stores or offers passes here with the text it is about: there is no judge without one
    //! (ReplyGround::none() for a value about no text).
    static std::optional<JudgedValue> grounded(std::string_view value, ReplyField field, const ReplyGround& ground,
                                               std::string_view instructions = {}, std::string_view key = {});
    static std::optional<JudgedValue> grounded(const std::string& value, ReplyField field, const ReplyGround& ground,
                                               std::string_view instructions = {}, std::string_view key = {}) {
        return grounded(std::string_view(value), field, ground, instructions, key);
    }
    static std::optional<JudgedValue> grounded(const char* value, ReplyField field, const ReplyGround& ground,
                                               std::string_view instructions = {}, std::string_view key = {}) {
        return grounded(std::string_view(value), field, ground, instructions, key);
    }
    static std::optional<JudgedValue> grounded(const std::optional<std::string>& value, ReplyField field,
                                               const ReplyGround& ground, std::string_view instructions = {},
                                               std::string_view key = {}) {
        return value ? grounded(std::string_view(*value), field, ground, instructions, key) : std::nullopt;
    }
    //! A value chosen from a closed list (a document type, a kind): the list's own entry that it
    //! names in the canonical form, none for any other value.
    static std::optional<JudgedValue> chosen(std::string_view value, const std::vector<std::string>& choices);

    //! For a date field's value: false when the value is written in digits (ISO "2024-02-31",
    //! day first "31.02.2024" or "31/02/2024") and names no real day between 1900 and fifty
    //! years from now. A date in words is left to the reader.
    static bool noImpossibleDate(std::string_view value);
    //! Whether a text speaks as a person or as the model ("I", "you", "as an AI"): no name or
    //! summary of a document does.
    static bool speaksAsModel(std::string_view text);
    //! Whether a value is the model talking, judged by its form in any language: a sentence,
    //! a clause after a word set off by a comma, a speaker or a person spoken to, a negation
    //! beside a verb, a request for input, the model naming itself, or a hedge ("Probably").
    static bool isSpeech(std::string_view text);
    //! Whether a text speaks of `document`: it shares a number or two content words with it
    //! (runs of two characters in a script without spaces).
    static bool speaksOf(std::string_view text, std::string_view document);
    //! The gate for a summary or a description of `document`: it speaks of the document and
    //! not as the model. Without the document's text, the gate for `ReplyField::text`.
    static std::optional<JudgedValue> usableSummary(std::string_view value, std::string_view document,
                                                    std::string_view instructions = {}, std::string_view key = {});

    //! A reply without the reasoning blocks ("<think>…</think>") some models write before
    //! their answer, and without the white space after each; a reply without one as written.
    static std::string withoutReasoning(std::string_view text);
    //! The gate for a reply that is itself the result (an answer, a translation, a draft): its
    //! text without its reasoning, trimmed, or ModelReplyError when it stopped at its length limit, was refused,
    //! is blank or only the model's reasoning ("<think>…</think>"), or is a placeholder.
    //! `given` is the text the model worked on: a refusal or a placeholder that only renders
    //! it (a translation of "N/A") is a result.
    static JudgedValue requireAnswer(std::string_view text, const std::optional<std::string>& stopReason = std::nullopt,
                                     std::string_view given = {});
    static JudgedValue requireAnswer(const CoreChatResult& reply) {
        return requireAnswer(reply.text, reply.stopReason);
    }

    //! A free answer a caller asked for (a prompt's, a question's, a chat's, a reply draft):
    //! the model's text without its reasoning, whatever it says ("OK", "N/A", "-" answer a
    //! question too). `refusal` marks one in which the judge recognises the model declining.
    struct FreeAnswer {
        JudgedValue text;
        bool refusal = false;
    };
    //! Throws ModelReplyError when the reply stopped at its length limit, in a loop or at its
    //! filter (`stopReason`), or is blank or only reasoning; any other reply is the answer.
    static FreeAnswer freeAnswer(std::string_view text, const std::optional<std::string>& stopReason = std::nullopt);
    static FreeAnswer freeAnswer(const CoreChatResult& reply) { return freeAnswer(reply.text, reply.stopReason); }

    //! Throws ModelReplyError when the reply is cut off or a refusal.
    static void requireUsable(const CoreChatResult& reply);
    //! The same for a caller that only has the text.
    static void requireNoRefusal(std::string_view text);

    //! Whether a text of a JSON reply is a refusal: a string at any depth, or the strings of
    //! one array read together (["sorry", "cannot help"]). Any nlohmann JSON type.
    template <class Json>
    static bool holdsRefusal(const Json& reply) {
        return holdsText(reply, [](std::string_view text) { return isRefusal(text); });
    }
    //! The same for a reading of fields, whose every value is judged as a field's: a value in
    //! which the model declines (declines()) is the reply's refusal.
    template <class Json>
    static bool holdsDecline(const Json& reply) {
        return holdsText(reply, [](std::string_view text) { return declines(text); });
    }
    //! The gate over a whole JSON reply of values (a form's fields, rows of them): every text
    //! that is no usable value becomes null, or leaves its list. False when texts were dropped and no value is left
    //! (a text, a number or a truth value at any depth); a reply without any value ("{}") is
    //! the model's answer that the document holds none.
    //! Each text is judged by `grounded` against `ground`. `declined`, when given, is set when a
    //! text dropped was the model declining.
    template <class Json>
    static bool keepUsableValues(Json& reply, const ReplyGround& ground, std::string_view instructions = {},
                                 bool* declined = nullptr);
    //! Throws ModelReplyError::refusal when the JSON holds one.
    template <class Json>
    static void requireNoRefusalIn(const Json& reply) {
        if (holdsRefusal(reply)) throw ModelReplyError::refusal();
    }
    //! Throws ModelReplyError::refusal when a value of the JSON declines (holdsDecline): the
    //! rule for replies whose every value is a field or a name, never a sentence of the model.
    template <class Json>
    static void requireNoDeclineIn(const Json& reply) {
        if (holdsDecline(reply)) throw ModelReplyError::refusal();
    }
    //! For the JSON in a naming reply's text, found as CoreJSON::extractJSON finds it: throws
    //! the refusal when any of its texts declines (`declines`); a text without readable JSON
    //! passes (its caller's decoding fails on its own).
    static void requireNoDeclineInJSON(const std::string& reply);

private:
    //! The judge by form alone: the value trimmed when it is usable as `field`, none otherwise.
    //! `instructions` are the prompt's own words without the document; `key` the key the
    //! value stood under.
    static std::optional<JudgedValue> usable(std::string_view value, ReplyField field,
                                             std::string_view instructions = {}, std::string_view key = {});
    static std::optional<JudgedValue> usable(const std::string& value, ReplyField field,
                                             std::string_view instructions = {}, std::string_view key = {}) {
        return usable(std::string_view(value), field, instructions, key);
    }
    static std::optional<JudgedValue> usable(const char* value, ReplyField field, std::string_view instructions = {},
                                             std::string_view key = {}) {
        return usable(std::string_view(value), field, instructions, key);
    }
    static std::optional<JudgedValue> usable(const std::optional<std::string>& value, ReplyField field,
                                             std::string_view instructions = {}, std::string_view key = {}) {
        return value ? usable(std::string_view(*value), field, instructions, key) : std::nullopt;
    }

    //! Whether `says` holds for a string of the reply at any depth, or for the strings of one
    //! array read together.
    template <class Json, class Says>
    static bool holdsText(const Json& reply, const Says& says);
};

template <class Json>
bool ModelReply::keepUsableValues(Json& reply, const ReplyGround& ground, std::string_view instructions,
                                  bool* declined) {
    bool any = false;
    bool dropped = false;
    // Each text by itself: a field that declines leaves the reply's other fields as they are.
    auto usable = [&](const std::string& text, std::string_view key) {
        auto kept = grounded(text, ReplyField::value, ground, instructions, key);
        if (!kept && declined && declines(text)) *declined = true;
        return kept;
    };
    std::vector<std::pair<Json*, std::string>> pending{{&reply, std::string()}};
    while (!pending.empty()) {
        auto [next, key] = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            if (auto kept = usable(next->template get_ref<const std::string&>(), key))
                any = true;
            else {
                *next = nullptr;
                dropped = true;
            }
        } else if (next->is_object()) {
            for (auto it = next->begin(); it != next->end(); ++it) pending.push_back({&it.value(), it.key()});
        } else if (next->is_array()) {
            // A list's item the judge turns away leaves the list: a client reads a list of
            // values, never a null among them.
            auto& items = *next;
            for (auto it = items.begin(); it != items.end();) {
                if (it->is_string() && !usable(it->template get_ref<const std::string&>(), key)) {
                    it = items.erase(it);
                    dropped = true;
                } else {
                    ++it;
                }
            }
            for (auto& element : items) pending.push_back({&element, key});
        } else if (!next->is_null()) {
            any = true;
        }
    }
    return any || !dropped;
}

template <class Json, class Says>
bool ModelReply::holdsText(const Json& reply, const Says& says) {
    // A stack, not recursion: the reply decides how deep it nests.
    std::vector<const Json*> pending{&reply};
    while (!pending.empty()) {
        const Json* next = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            if (says(next->template get_ref<const std::string&>())) return true;
            continue;
        }
        if (!next->is_array() && !next->is_object()) continue;
        std::string together;
        for (const auto& element : *next) {
            pending.push_back(&element);
            if (!next->is_array() || !element.is_string()) continue;
            // A stand-in ("N/A") is no word of a sentence: beside a real item it would make
            // one ("N/A, Bitte zahlen" reads as "not … please").
            const auto& text = element.template get_ref<const std::string&>();
            if (isPlaceholder(text)) continue;
            if (!together.empty()) together += ", ";
            together += text;
        }
        if (!together.empty() && says(together)) return true;
    }
    return false;
}

}  // namespace kelvane
