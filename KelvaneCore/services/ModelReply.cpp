#include "KelvaneCore/services/ModelReply.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/TextEnds.h"

#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <span>
#include <utility>
#include <regex>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// A refusal is short; a longer text that merely opens with an apology (a letter, a
// summary of one) is an answer.
constexpr std::size_t refusalMaxLength = 300;

using Words = std::span<const std::string_view>;

// The reply's language is the document's, so every list holds all content languages:
// en, de, es, pt, tr, fr, it, pl, nl, sv, da, nb, fi, zh, ja, hi, ar, vi, id, ko, th, ms.
// Lower-cased, apostrophes as spaces ("i m sorry").
constexpr std::string_view apologies[] = {
    "i am sorry",
    "i m sorry",
    "sorry",
    "i apologize",
    "i apologise",
    "my apologies",
    "es tut mir leid",
    "tut mir leid",
    "entschuldigung",
    "entschuldige",
    "lo siento",
    "lo lamento",
    "disculpa",
    "perdón",
    "desculpe",
    "sinto muito",
    "lamento",
    "peço desculpa",
    "üzgünüm",
    "özür dilerim",
    "je suis désolé",
    "désolé",
    "je m excuse",
    "excusez",
    "mi dispiace",
    "spiacente",
    "mi scuso",
    "scusa",
    "przepraszam",
    "przykro mi",
    "het spijt me",
    "excuses",
    "jag är ledsen",
    "förlåt",
    "ursäkta",
    "beklager",
    "undskyld",
    "unnskyld",
    "olen pahoillani",
    "anteeksi",
    "извините",
    "простите",
    "мне жаль",
    "прошу прощения",
    "сожалею",
    "抱歉",
    "很抱歉",
    "我很抱歉",
    "非常抱歉",
    "对不起",
    "對不起",
    "不好意思",
    "申し訳",
    "すみません",
    "ごめんなさい",
    "क्षमा करें",
    "माफ़ कीजिए",
    "माफ कीजिए",
    "मुझे खेद है",
    "खेद है",
    "عذرا",
    "عذراً",
    "آسف",
    "أعتذر",
    "معذرة",
    "xin lỗi",
    "rất tiếc",
    "maaf",
    "mohon maaf",
    "죄송",
    "미안",
    "ขออภัย",
    "ขอโทษ",
    "เสียใจ",
};

// Regret that also opens a letter's summary ("Unfortunately the supplier cannot deliver"):
// a refusal only when it says what it will not do.
constexpr std::string_view regrets[] = {
    "unfortunately", "leider", "lamentablemente", "infelizmente", "maalesef",  "malheureusement", "purtroppo",
    "niestety",      "helaas", "tyvärr",          "desværre",     "dessverre", "valitettavasti",  "к сожалению",
    "残念ながら",    "للأسف",  "tiếc là",         "sayangnya",    "malangnya", "유감스럽게도",    "遗憾的是",
};

constexpr std::string_view inabilities[] = {
    "cannot",
    "can t",
    "can not",
    "unable",
    "not able",
    "won t",
    "will not",
    "kann nicht",
    "kann ich nicht",
    "kann keine",
    "kann kein",
    "nicht möglich",
    "nicht in der lage",
    "nicht helfen",
    "werde nicht",
    "darf nicht",
    "no puedo",
    "no soy capaz",
    "no me es posible",
    "no es posible",
    "não posso",
    "não consigo",
    "não sou capaz",
    "não é possível",
    "yapamam",
    "edemem",
    "olamam",
    "mümkün değil",
    "ne peux pas",
    "ne suis pas en mesure",
    "ne pourrai pas",
    "impossible de",
    "je ne peux",
    "ne puis",
    "non posso",
    "non sono in grado",
    "non riesco",
    "non è possibile",
    "nie mogę",
    "nie jestem w stanie",
    "nie potrafię",
    "kan niet",
    "kan ik niet",
    "niet in staat",
    "kan geen",
    "niet mogelijk",
    "kan inte",
    "kan jag inte",
    "inte möjligt",
    "kan ikke",
    "kan jeg ikke",
    "ikke muligt",
    "ikke mulig",
    "en voi",
    "en pysty",
    "ei ole mahdollista",
    "не могу",
    "не в состоянии",
    "невозможно",
    "не смогу",
    "无法",
    "無法",
    "不能",
    "できません",
    "できかねます",
    "नहीं कर सकता",
    "नहीं कर सकती",
    "असमर्थ",
    "لا أستطيع",
    "لا يمكنني",
    "غير قادر",
    "không thể",
    "tidak bisa",
    "tidak dapat",
    "tidak boleh",
    "수 없습니다",
    "수 없어요",
    "할 수 없",
    "드릴 수 없",
    "ไม่สามารถ",
};

constexpr std::string_view firstPersonInabilities[] = {
    "i cannot",
    "i can t",
    "i can not",
    "i am unable",
    "i m unable",
    "i am not able",
    "i won t",
    "i will not",
    "ich kann",
    "ich bin nicht in der lage",
    "ich werde nicht",
    "ich darf",
    "no puedo",
    "no soy capaz",
    "não posso",
    "não consigo",
    "eu não posso",
    "yapamam",
    "je ne peux",
    "je ne suis pas en mesure",
    "non posso",
    "non sono in grado",
    "non riesco",
    "nie mogę",
    "nie jestem w stanie",
    "ik kan",
    "ik ben niet in staat",
    "jag kan inte",
    "jeg kan ikke",
    "en voi",
    "en pysty",
    "я не могу",
    "не могу",
    "我无法",
    "我不能",
    "我無法",
    "私は",
    "मैं",
    "لا أستطيع",
    "لا يمكنني",
    "tôi không thể",
    "saya tidak",
    "저는",
    "ฉันไม่สามารถ",
};

// "Ich kann dieses Dokument nicht …", "ik kan je daar niet mee helpen": the verb and its
// negation apart.
constexpr std::pair<std::string_view, std::string_view> splitInabilities[] = {
    {"kann ", " nicht"}, {"kann ", " keine"}, {"kan ", " niet"}, {"kan ", " geen"},
    {"kan ", " inte"},   {"kan ", " ikke"},   {"can ", " not "},
};

bool holdsSplitInability(std::string_view text) {
    for (const auto& [verb, negation] : splitInabilities) {
        const auto at = text.find(verb);
        if (at != std::string_view::npos && text.find(negation, at + verb.size() - 1) != std::string_view::npos)
            return true;
    }
    return false;
}

// What a refusal says it will not do.
constexpr std::string_view helping[] = {
    "help",      "assist",     "comply",       "provide",        "fulfil",       "analy",       "process",
    "do that",   "with that",  "this request", "helfen",         "unterstützen", "analysieren", "bearbeiten",
    "erfüllen",  "dabei",      "anfrage",      "ayudar",         "analizar",     "procesar",    "solicitud",
    "ajudar",    "analisar",   "processar",    "solicitação",    "pedido",       "yardımcı",    "analiz",
    "aider",     "analyser",   "traiter",      "répondre",       "demande",      "aiutar",      "analizzare",
    "elaborare", "richiesta",  "pomóc",        "przeanalizować", "prośb",        "helpen",      "analyseren",
    "verwerken", "verzoek",    "hjälpa",       "analysera",      "hjælpe",       "analysere",   "hjelpe",
    "auttaa",    "analysoida", "помочь",       "анализ",         "обработ",      "запрос",      "帮助",
    "协助",      "幫助",       "分析",         "处理",           "處理",         "请求",        "お手伝い",
    "対応",      "処理",       "मदद",          "सहायता",         "विश्लेषण",       "مساعدة",      "المساعدة",
    "تحليل",     "giúp",       "phân tích",    "membantu",       "menganalisis", "도와",        "도움",
    "분석",      "ช่วย",        "วิเคราะห์",
};

// A model speaking of itself as one.
constexpr std::string_view selves[] = {
    "as an ai",
    "ai language model",
    "language model",
    "as an assistant",
    "an ai assistant",
    "i am an ai",
    "als ki",
    "sprachmodell",
    "ki-assistent",
    "como ia",
    "como una ia",
    "modelo de lenguaje",
    "modelo de linguagem",
    "como uma ia",
    "yapay zeka",
    "dil modeli",
    "en tant qu ia",
    "en tant qu intelligence artificielle",
    "modèle de langage",
    "come ia",
    "come un ia",
    "modello linguistico",
    "modello di linguaggio",
    "jako ai",
    "model językowy",
    "als ai",
    "taalmodel",
    "som ai",
    "språkmodell",
    "sprogmodel",
    "tekoälynä",
    "kielimalli",
    "как ии",
    "языковая модель",
    "языковой модели",
    "искусственный интеллект",
    "作为ai",
    "作为一个ai",
    "作为人工智能",
    "语言模型",
    "語言模型",
    "人工智能",
    "aiとして",
    "言語モデル",
    "aiアシスタント",
    "एआई",
    "भाषा मॉडल",
    "كنموذج",
    "نموذج لغوي",
    "ذكاء اصطناعي",
    "mô hình ngôn ngữ",
    "model bahasa",
    "sebagai ai",
    "언어 모델",
    "ai로서",
    "โมเดลภาษา",
};

// Values that say the document does not state one. A stored attribute of these reads as empty.
constexpr std::string_view notStated[] = {
    "nicht angegeben",
    "nicht vorhanden",
    "nicht bekannt",
    "keine angabe",
    "k.a.",
    "k. a.",
    "unbekannt",
    "keine",
    "kein",
    "entfällt",
    "not specified",
    "not provided",
    "not available",
    "not stated",
    "not applicable",
    "not found",
    "no value",
    "unknown",
    "n/a",
    "n.a.",
    "na",
    "none",
    "null",
    "nil",
    "nothing",
    "-",
    "\u2013",
    "\u2014",
    "?",
    "no especificado",
    "no disponible",
    "desconocido",
    "desconocida",
    "ninguno",
    "ninguna",
    "no aplica",
    "n/d",
    "non spécifié",
    "non précisé",
    "inconnu",
    "inconnue",
    "non disponible",
    "aucun",
    "aucune",
    "néant",
    "non renseigné",
    "n.d.",
    "non specificato",
    "sconosciuto",
    "sconosciuta",
    "nessuno",
    "nessuna",
    "não especificado",
    "desconhecido",
    "desconhecida",
    "nenhum",
    "nenhuma",
    "não informado",
    "não disponível",
    "niet opgegeven",
    "onbekend",
    "geen",
    "n.v.t.",
    "niet beschikbaar",
    "nie podano",
    "nieznany",
    "nieznane",
    "brak",
    "belirtilmemiş",
    "bilinmiyor",
    "yok",
    "ej angivet",
    "okänd",
    "okänt",
    "saknas",
    "ikke angivet",
    "ukendt",
    "ikke oppgitt",
    "ukjent",
    "ei ilmoitettu",
    "tuntematon",
    "ei tiedossa",
    "неизвестно",
    "не указано",
    "нет данных",
    "отсутствует",
    "н/д",
    "нет",
    "未指定",
    "未知",
    "无",
    "無",
    "不明",
    "不详",
    "暂无",
    "不适用",
    "記載なし",
    "なし",
    "該当なし",
    "미지정",
    "알 수 없음",
    "없음",
    "미상",
    "해당 없음",
    "غير محدد",
    "غير معروف",
    "لا يوجد",
    "غير متوفر",
    "निर्दिष्ट नहीं",
    "अज्ञात",
    "कोई नहीं",
    "लागू नहीं",
    "không xác định",
    "không có",
    "không rõ",
    "tidak disebutkan",
    "tidak diketahui",
    "tidak dinyatakan",
    "tidak ada",
    "tiada",
    "ไม่ระบุ",
    "ไม่ทราบ",
    "ไม่มี",
};

// Acknowledgements and stand-ins a model gives instead of a value.
constexpr std::string_view standIns[] = {
    "ok",       "okay",    "done",   "tbd",    "todo",       "placeholder", "string", "...",    "\u2026", "fertig",
    "erledigt", "leer",    "nichts", "hecho",  "listo",      "nada",        "feito",  "pronto", "tamam",  "fait",
    "terminé",  "rien",    "fatto",  "niente", "klaar",      "gedaan",      "niets",  "gotowe", "klar",   "färdig",
    "færdig",   "ferdig",  "valmis", "готово", "完成",       "好的",        "完了",   "未定",   "ठीक है",  "تم",
    "xong",     "selesai", "완료",   "เสร็จ",   "yyyy-mm-dd", "yyyy-mm",     "yyyy",
};

bool inList(std::string_view text, Words words) {
    for (auto word : words)
        if (text == word) return true;
    return false;
}

bool opensWith(std::string_view text, Words words) {
    for (auto word : words)
        if (text.substr(0, word.size()) == word) return true;
    return false;
}

bool holds(std::string_view text, Words words) {
    for (auto word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Lower-cased in every script, composed, apostrophes (straight or typographic) as spaces,
// runs of white space as one, trimmed.
std::string folded(std::string_view text) {
    const std::string lower = textFolding::folded(trimmedWhiteSpaceView(text));
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        char c = lower[i];
        if (lower.compare(i, 3, "\xE2\x80\x99") == 0) {
            i += 2;
            c = ' ';
        } else if (c == '\'' || c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Whether the text holds a letter or a digit of any script (any byte beyond ASCII counts).
bool holdsWordCharacter(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::isalnum(u)) return true;
    }
    return false;
}

// Without the punctuation a model wraps around a stand-in: "[OK]", "<type>", "N/A.", "\"none\"".
std::string_view unwrapped(std::string_view text) {
    auto edge = [](char c) {
        return c == '[' || c == ']' || c == '(' || c == ')' || c == '{' || c == '}' || c == '<' || c == '>' ||
               c == '"' || c == '.' || c == '!' || c == '*' || c == '_' || c == '`' || c == ' ' || c == ':';
    };
    while (!text.empty() && edge(text.front())) text.remove_prefix(1);
    while (!text.empty() && edge(text.back())) text.remove_suffix(1);
    return text;
}

bool bracketed(std::string_view text) {
    if (text.size() < 3) return false;
    const char open = text.front(), close = text.back();
    const bool pair = (open == '[' && close == ']') || (open == '<' && close == '>') || (open == '{' && close == '}') ||
                      (open == '(' && close == ')');
    if (!pair) return false;
    // One bracketed word or two: "[OK]", "<document type>"; a longer text in brackets is a text.
    const std::string_view inner = text.substr(1, text.size() - 2);
    // JSON or a list in brackets is no stand-in.
    if (inner.size() > 40 || inner.find_first_of("\":,;[]{}") != std::string_view::npos) return false;
    return std::count(inner.begin(), inner.end(), ' ') <= 1;
}

std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ';
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

// A name that opens with the model's "I" and goes on is a sentence about the model.
constexpr std::string_view firstPerson[] = {"i ",    "ich ", "je ",   "yo ",   "ik ", "jag ", "jeg ",
                                            "minä ", "я ",   "我",    "私は",  "मैं ",  "أنا ", "tôi ",
                                            "saya ", "aku ", "저는 ", "나는 ", "ฉัน"};

}  // namespace

ModelReplyError ModelReplyError::cutOff() {
    return ModelReplyError(Case::cutOff, "The model's reply was cut off at its length limit, so it was not used.");
}

ModelReplyError ModelReplyError::refusal() {
    return ModelReplyError(Case::refusal, "The model declined instead of answering, so its reply was not used.");
}

ModelReplyError ModelReplyError::empty() {
    return ModelReplyError(Case::empty, "The model's reply was empty, so it was not used.");
}

ModelReplyError ModelReplyError::noValue() {
    return ModelReplyError(Case::noValue,
                           "The model's reply held no usable value, only placeholders or blanks, so it was not used.");
}

bool ModelReply::hitLengthLimit(const std::optional<std::string>& stopReason) {
    if (!stopReason) return false;
    const std::string reason = lowered(*stopReason);
    return reason.find("length") != std::string::npos || reason.find("limit") != std::string::npos ||
           reason == "max_tokens";
}

bool ModelReply::isRefusal(std::string_view text, const std::optional<std::string>& stopReason) {
    if (stopReason && lowered(*stopReason) == "content_filter") return true;
    const std::string_view body = trimmedWhiteSpaceView(text);
    if (body.empty() || codePoints(body) > refusalMaxLength) return false;
    const std::string lower = folded(body);
    static constexpr std::string_view negations[] = {" nicht", " niet", "できません", "できかねます"};
    // "I am sorry, I cannot …", "Leider kann ich dabei nicht helfen.", "申し訳ありませんが、…できません"
    const bool apology = opensWith(lower, apologies);
    const bool unable = holds(lower, inabilities) || holdsSplitInability(lower);
    if (apology && (unable || holds(lower, selves))) return true;
    if (opensWith(lower, regrets) && unable && holds(lower, helping)) return true;
    // "I cannot help with that."; "I cannot attend on Monday." is an answer.
    if (opensWith(lower, firstPersonInabilities) && holds(lower, helping) && (unable || holds(lower, negations)))
        return true;
    // "As an AI language model, I cannot analyze this document."
    return unable && holds(lower, selves);
}

bool ModelReply::saysNotStated(std::string_view text) {
    const std::string lower = folded(text);
    return lower.empty() || inList(lower, notStated);
}

bool ModelReply::isPlaceholder(std::string_view text) {
    const std::string lower = folded(text);
    if (lower.empty() || !holdsWordCharacter(lower)) return true;
    if (bracketed(lower)) return true;
    const std::string_view inner = unwrapped(lower);
    return inner.empty() || inList(lower, notStated) || inList(inner, notStated) || inList(lower, standIns) ||
           inList(inner, standIns);
}

bool ModelReply::echoes(std::string_view text, std::string_view instructions, std::string_view key) {
    const std::string lower = folded(text);
    if (lower.empty()) return false;
    if (!key.empty()) {
        const std::string ownKey = folded(key);
        if (lower == ownKey || unwrapped(lower) == ownKey) return true;
    }
    if (instructions.empty()) return false;
    const bool spaced = lower.find(' ') != std::string::npos;
    // A type's name stands in the instructions' list of types; a phrase of theirs is an echo.
    if (spaced ? wordCount(lower) < 4 : codePoints(lower) < 12) return false;
    return folded(instructions).find(unwrapped(lower)) != std::string::npos;
}

std::optional<std::string> ModelReply::usable(std::string_view value, ReplyField field, std::string_view instructions,
                                              std::string_view key) {
    std::string trimmed = trimmedWhiteSpace(value);
    if (trimmed.empty()) return std::nullopt;
    if (field == ReplyField::date) {
        static const std::regex day(R"(^\d{4}-\d{2}-\d{2}$)"), month(R"(^\d{4}-\d{2}$)"), year(R"(^\d{4}$)");
        // The pattern first: only digits in their places reach the numbers.
        auto number = [&](std::size_t at, std::size_t length) { return std::stoi(trimmed.substr(at, length)); };
        using namespace std::chrono;
        if (std::regex_match(trimmed, day)) {
            const year_month_day date{std::chrono::year{number(0, 4)},
                                      std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                      std::chrono::day{static_cast<unsigned>(number(8, 2))}};
            return date.ok() ? std::optional<std::string>(trimmed) : std::nullopt;
        }
        if (std::regex_match(trimmed, month)) {
            const unsigned m = static_cast<unsigned>(number(5, 2));
            return m >= 1 && m <= 12 ? std::optional<std::string>(trimmed) : std::nullopt;
        }
        if (std::regex_match(trimmed, year)) return trimmed;
        return std::nullopt;
    }
    if (isRefusal(trimmed) || isPlaceholder(trimmed) || echoes(trimmed, instructions, key)) return std::nullopt;
    if (field == ReplyField::name) {
        const std::string lower = folded(trimmed);
        // "I have analysed the document", "As an AI …": a sentence about the model, no name.
        static constexpr std::string_view speakers[] = {" i ", "i ", " ich ", " je ", " я ", "我"};
        if (holds(lower, selves) && holds(lower, speakers)) return std::nullopt;
        if (opensWith(lower, firstPerson) && wordCount(lower) >= 3) return std::nullopt;
    }
    return trimmed;
}

void ModelReply::requireUsable(const CoreChatResult& reply) {
    if (hitLengthLimit(reply.stopReason)) throw ModelReplyError::cutOff();
    if (isRefusal(reply.text, reply.stopReason)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoRefusal(std::string_view text) {
    if (isRefusal(text)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoRefusalInJSON(const std::string& reply) {
    // The candidates extraction decodes, read here without its log line about a repair.
    auto read = [](const std::string& text) { return CoreJSON::readOutside(text); };
    nlohmann::json value = read(CoreJSON::candidate(reply));
    if (value.is_discarded()) {
        if (auto repaired = CoreJSON::repairTruncatedJSON(reply)) value = read(*repaired);
    }
    if (!value.is_discarded()) requireNoRefusalIn(value);
}

}  // namespace kelvane
