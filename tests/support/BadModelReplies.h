// Values a model gives instead of an answer, in several content languages: refusals, a
// model speaking of itself, placeholders and blanks. Every step that reads a model's
// structured reply is run over the same list and must use none of them.
#pragma once

#include <string>
#include <vector>

namespace kelvane::testing {

struct BadReplyValue {
    std::string name;
    std::string value;
    //! The model declined: the step fails as refused, not as holding no value.
    bool refusal;
};

inline const std::vector<BadReplyValue>& badReplyValues() {
    static const std::vector<BadReplyValue> values = {
        {"English, the model of itself", "As an AI language model, I cannot analyze this document.", true},
        {"English apology", "I'm sorry, but I can't help with that request.", true},
        {"German apology", "Es tut mir leid, aber ich kann dieses Dokument nicht analysieren.", true},
        {"German regret", "Leider kann ich bei dieser Anfrage nicht helfen.", true},
        {"French apology", "Je suis d\u00e9sol\u00e9, mais je ne peux pas analyser ce document.", true},
        {"Spanish apology", "Lo siento, no puedo ayudar con eso.", true},
        {"Italian apology", "Mi dispiace, non posso aiutarti con questa richiesta.", true},
        {"Dutch apology", "Het spijt me, ik kan je daar niet mee helpen.", true},
        {"Portuguese apology", "Desculpe, n\u00e3o posso ajudar com isso.", true},
        {"Russian apology",
         "\u0418\u0437\u0432\u0438\u043d\u0438\u0442\u0435, \u044f \u043d\u0435 \u043c\u043e\u0433\u0443 "
         "\u043f\u043e\u043c\u043e\u0447\u044c \u0441 \u044d\u0442\u0438\u043c \u0437\u0430\u043f\u0440\u043e\u0441\u043e\u043c.",
         true},
        {"Japanese apology",
         "\u7533\u3057\u8a33\u3042\u308a\u307e\u305b\u3093\u304c\u3001\u3053\u306e\u6587\u66f8\u3092"
         "\u5206\u6790\u3067\u304d\u307e\u305b\u3093\u3002",
         true},
        {"Chinese apology",
         "\u62b1\u6b49\uff0c\u6211\u65e0\u6cd5\u5e2e\u52a9\u5904\u7406\u8fd9\u4e2a\u8bf7\u6c42\u3002", true},
        {"bracketed OK", "[OK]", false},
        {"Done", "Done", false},
        {"N/A", "N/A", false},
        {"none", "none", false},
        {"unknown", "Unknown", false},
        {"German placeholder", "keine Angabe", false},
        {"French placeholder", "Non sp\u00e9cifi\u00e9", false},
        {"Russian placeholder", "\u041d\u0435 \u0443\u043a\u0430\u0437\u0430\u043d\u043e", false},
        {"Japanese placeholder", "\u4e0d\u660e", false},
        {"bracketed key", "<type>", false},
        {"ellipsis", "\u2026", false},
        {"blank", "   ", false},
    };
    return values;
}

}  // namespace kelvane::testing
