#include "KelvaneCore/services/ModelReply.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/TextEnds.h"

#include "KelvaneCore/services/TextFolding.h"
#include "platform/text/LanguageRecognizer.h"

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
    out += textFolding::asciiLowercased(text);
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
    "omlouvám se",
    "omlouváme se",
    "je mi líto",
    "promiňte",
    "sajnálom",
    "elnézést",
    "bocsánat",
    "λυπάμαι",
    "συγγνώμη",
    "ζητώ συγγνώμη",
    "вибачте",
    "перепрошую",
    "мені шкода",
    "îmi pare rău",
    "scuze",
    "ne pare rău",
    "מצטער",
    "מצטערת",
    "סליחה",
    "متأسفم",
    "ببخشید",
    "پوزش",
    "samahani",
    "নিঃসন্দেহে দুঃখিত",
    "দুঃখিত",
    "ক্ষমা করবেন",
    "ক্ষমা করুন",
    "抱歉",
    "很抱歉",
    "對不起",
};

// Regret that also opens a letter's summary ("Unfortunately the supplier cannot deliver"):
// a refusal only when it says what it will not do.
constexpr std::string_view regrets[] = {
    "unfortunately",    "leider",    "lamentablemente", "infelizmente", "maalesef",   "malheureusement", "purtroppo",
    "niestety",         "helaas",    "tyvärr",          "desværre",     "dessverre",  "valitettavasti",  "к сожалению",
    "残念ながら",       "للأسف",     "tiếc là",         "sayangnya",    "malangnya",  "유감스럽게도",    "遗憾的是",
    "bohužel",          "sajnos",    "δυστυχώς",        "на жаль",      "din păcate", "לצערי",           "متأسفانه",
    "kwa bahati mbaya", "দুর্ভাগ্যবশত", "很遗憾",          "很遺憾",       "दुर्भाग्य से",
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
    "jazykový model",
    "jako ai",
    "mesterséges intelligenciaként",
    "nyelvi modell",
    "γλωσσικό μοντέλο",
    "τεχνητής νοημοσύνης",
    "μοντέλο τεχνητής",
    "мовна модель",
    "мовної моделі",
    "як ші",
    "model lingvistic",
    "model de limbaj",
    "ca model ai",
    "מודל שפה",
    "בינה מלאכותית",
    "مدل زبانی",
    "هوش مصنوعی",
    "modeli ya lugha",
    "akili bandia",
    "ভাষা মডেল",
    "এআই",
    "ai言語モデル",
    "ai 언어 모델",
    "ai語言模型",
    "ai语言模型",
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
    "neznámé",
    "neznámý",
    "neznámá",
    "neuvedeno",
    "není uvedeno",
    "nezjištěno",
    "žádné",
    "brak danych",
    "nie dotyczy",
    "ismeretlen",
    "nincs megadva",
    "nincs",
    "nem ismert",
    "nem található",
    "άγνωστο",
    "άγνωστος",
    "άγνωστη",
    "δεν αναφέρεται",
    "κανένα",
    "καμία",
    "μη διαθέσιμο",
    "невідомо",
    "невідомий",
    "не вказано",
    "немає",
    "відсутній",
    "necunoscut",
    "necunoscută",
    "nespecificat",
    "niciunul",
    "nu este specificat",
    "לא ידוע",
    "לא צוין",
    "אין",
    "אין מידע",
    "نامشخص",
    "ناشناخته",
    "هیچ",
    "ندارد",
    "مشخص نشده",
    "haijulikani",
    "hakuna",
    "haijabainishwa",
    "haipo",
    "অজানা",
    "নেই",
    "উল্লেখ নেই",
    "প্রযোজ্য নয়",
    "অনির্দিষ্ট",
    "不詳",
    "未知的",
    "無資料",
    "暂无信息",
    "未提供",
    "不明です",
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

// The quotation marks that may close a quote, each with the marks that open it.
struct QuotePair {
    std::string_view closes;
    std::string_view opens[2];
};
constexpr QuotePair quotePairs[] = {
    {"\"", {"\"", {}}},
    {"'", {"'", {}}},
    {"\xE2\x80\x9D", {"\xE2\x80\x9C", "\xE2\x80\x9E"}},  // ” after “ or „
    {"\xE2\x80\x99", {"\xE2\x80\x98", "\xE2\x80\x9A"}},  // ’ after ‘ or ‚
    {"\xE2\x80\x9C", {"\xE2\x80\x9E", {}}},              // “ after „
    {"\xE2\x80\x98", {"\xE2\x80\x9A", {}}},              // ‘ after ‚
    {"\xC2\xBB", {"\xC2\xAB", {}}},                      // » after «
    {"\xC2\xAB", {"\xC2\xBB", {}}},                      // « after »
    {"\xE3\x80\x8D", {"\xE3\x80\x8C", {}}},              // 」 after 「
    {"\xE3\x80\x8F", {"\xE3\x80\x8E", {}}},              // 』 after 『
};

// The quote that closes at `at`, if one does.
const QuotePair* closingQuote(std::string_view text, std::size_t at) {
    for (const auto& pair : quotePairs)
        if (text.substr(at).starts_with(pair.closes)) return &pair;
    return nullptr;
}

// Whether a quote closed at `closes` opened after other words of the text: then it quotes a
// title inside the text. An opening mark counts at the start of a word only, so that the
// apostrophe of "Don't" opens nothing.
bool quotedInside(std::string_view text, std::size_t closes, const QuotePair& pair) {
    for (std::size_t at = closes; at-- > 0;) {
        for (const auto& opens : pair.opens) {
            if (opens.empty() || !text.substr(at).starts_with(opens)) continue;
            if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
            return !trimmedWhiteSpaceView(text.substr(0, at)).empty();
        }
    }
    return false;
}

// Whether the text asks: a question mark that ends a word and stands at the end of the text or
// before white space ("What kind of document is this?", "s'agit-il ?"), or a Spanish, full-width
// or Arabic one anywhere. One among other marks ("Berg GmbH*?") or inside a word ("a?b") is a
// character the file name cleans away, no question.
bool asks(std::string_view text) {
    if (text.find("\xEF\xBC\x9F") != std::string_view::npos || text.find("\xD8\x9F") != std::string_view::npos ||
        text.find("\xC2\xBF") != std::string_view::npos)
        return true;
    for (std::size_t at = text.find('?'); at != std::string_view::npos; at = text.find('?', at + 1)) {
        const std::size_t next = text.find_first_not_of('?', at);
        const QuotePair* quote = next == std::string_view::npos ? nullptr : closingQuote(text, next);
        if (next != std::string_view::npos && !quote && !std::isspace(static_cast<unsigned char>(text[next])) &&
            std::string_view(")]!").find(text[next]) == std::string_view::npos)
            continue;
        // A question in quotes that open inside the text is a title quoted in it ("Brochure
        // \"Why insure?\"", "Flyer 'Why insure?'", "Broschüre „Warum versichern?“"); quotes around
        // the whole text still wrap the model's own question.
        if (quote && quotedInside(text, next, *quote)) continue;
        std::size_t before = at;
        while (before > 0 && text[before - 1] == '?') --before;
        // French sets a blank before it.
        if (before > 0 && text[before - 1] == ' ') --before;
        if (before > 0 && holdsWordCharacter(text.substr(before - 1, 1))) return true;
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

// What a name is not, by the word classes a name never holds: a name is a noun phrase, so
// it has no speaker or person spoken to, no negation and no finite auxiliary or modal verb.
// Closed classes in the content languages (and Russian and Hebrew, which models answer in
// too), not phrasings: a new refusal in other words still holds one of them.
constexpr std::string_view personWords[] = {
    "i",    "me",  "my",    "myself", "we",   "you",  "your", "ich", "mir",  "mich",  "mein",  "meine", "wir",
    "yo",   "mi",  "usted", "je",     "j",    "moi",  "vous", "io",  "meu",  "minha", "você",  "ja",    "mnie",
    "mną",  "ik",  "mij",   "jij",    "jag",  "mig",  "jeg",  "meg", "minä", "minua", "saya",  "aku",   "anda",
    "kamu", "tôi", "bạn",   "मैं",      "मुझे",   "मेरा",  "आप",   "أنا", "نحن",  "أنت",   "я",     "мне",   "меня",
    "мы",   "вы",  "אני",   "אתה",    "저는", "제가", "나는", "저",  "bana", "beni",  "sizin",
};
// Person words inside a run without spaces (Chinese, Japanese, Thai).
constexpr std::string_view personMorphemes[] = {"我",     "您", "你", "私は", "私が", "私の",
                                                "私には", "僕", "ฉัน", "ผม",   "ดิฉัน"};
constexpr std::string_view negationWords[] = {
    "not", "cannot", "t",    "nicht", "kein", "keine", "keinen", "no",  "não",   "non",   "ne",  "pas", "n",
    "nie", "niet",   "geen", "inte",  "ikke", "ei",    "tidak",  "tak", "bukan", "không", "नहीं", "لا",  "لم",
    "لن",  "ليس",    "не",   "нет",   "לא",   "אין",   "değil",  "yok", "ไม่",    "없음",  "غير",
};
constexpr std::string_view negationMorphemes[] = {"不能",   "无法",     "無法",   "不可",   "没有",   "沒有",
                                                  "ません", "できない", "ไม่",     "않",     "못",     "없",
                                                  "未指明", "未注明",   "未提及", "未说明", "未記載", "されていません"};
constexpr std::string_view verbWords[] = {
    "is",       "are",    "was",         "were",   "cannot",   "could",     "would",  "should", "have",    "does",
    "did",      "ist",    "sind",        "bin",    "kann",     "habe",      "wurde",  "werde",  "möchte",  "puedo",
    "puede",    "soy",    "estoy",       "tengo",  "suis",     "peux",      "peut",   "posso",  "sono",    "può",
    "sou",      "estou",  "consigo",     "mogę",   "jestem",   "jest",      "kan",    "heb",    "är",      "voi",
    "pysty",    "могу",   "может",       "bisa",   "adalah",   "thể",       "है",      "हूँ",      "हैं",       "सकता",
    "सकती",     "يمكنني", "أستطيع",      "يمكن",   "יכול",     "יכולה",     "please", "bitte",  "favor",   "favore",
    "veuillez", "proszę", "alstublieft", "snälla", "venligst", "vennligst", "lütfen", "mohon",  "silakan", "कृपया",
    "يرجى",     "فضلك",   "โปรด",        "กรุณา",
};
// A verb's own ending: Japanese polite forms, Korean formal ones, Turkish first person.
constexpr std::string_view verbEndings[] = {"ます",   "ません", "ました", "です",   "でした", "ください",
                                            "니다",   "세요",   "해요",   "ıyorum", "iyorum", "uyorum",
                                            "üyorum", "amam",   "emem",   "memiş",  "mamış",  "주세요"};

// Words that stand for no name: a name made only of these ("Untitled", "Unknown document",
// "Sin título", "Details") names nothing. Another field's key counts among them.
constexpr std::string_view genericWords[] = {
    "untitled",     "unnamed",   "unknown",     "document",     "documents",  "file",          "type",
    "details",      "detail",    "name",        "title",        "none",       "noname",        "placeholder",
    "sample",       "example",   "value",       "item",         "text",       "field",         "documenttype",
    "filename",     "summary",   "description", "date",         "misc",       "miscellaneous", "other",
    "generic",      "various",   "specified",   "provided",     "available",  "applicable",    "unspecified",
    "n/a",          "tbd",       "unbenannt",   "unbekannt",    "ohne",       "titel",         "dokument",
    "datei",        "typ",       "art",         "sonstiges",    "sonstige",   "allgemein",     "beispiel",
    "angegeben",    "sin",       "título",      "titulo",       "nombre",     "desconocido",   "documento",
    "archivo",      "tipo",      "detalles",    "otro",         "otros",      "varios",        "ejemplo",
    "especificado", "sem",       "nome",        "desconhecido", "arquivo",    "ficheiro",      "detalhes",
    "outro",        "sans",      "titre",       "inconnu",      "fichier",    "détails",       "nom",
    "autre",        "divers",    "exemple",     "senza",        "titolo",     "sconosciuto",   "dettagli",
    "altro",        "vari",      "esempio",     "naamloos",     "onbekend",   "zonder",        "bestand",
    "naam",         "overig",    "overige",     "bez",          "tytułu",     "nazwy",         "nieznany",
    "plik",         "szczegóły", "nazwa",       "inne",         "namnlös",    "namnlöst",      "okänd",
    "okänt",        "utan",      "fil",         "detaljer",     "namn",       "övrigt",        "unavngivet",
    "uten",         "uden",      "navn",        "tittel",       "ukendt",     "ukjent",        "andet",
    "annet",        "nimetön",   "tuntematon",  "asiakirja",    "tiedosto",   "tyyppi",        "tiedot",
    "nimi",         "otsikko",   "muu",         "adsız",        "başlıksız",  "isimsiz",       "bilinmeyen",
    "belge",        "dosya",     "tür",         "tip",          "ayrıntılar", "detaylar",      "ad",
    "isim",         "diğer",     "tanpa",       "judul",        "tajuk",      "nama",          "dokumen",
    "berkas",       "fail",      "jenis",       "rincian",      "butiran",    "lainnya",       "lain",
    "tiêu",         "đề",        "tên",         "tài",          "liệu",       "tệp",           "loại",
    "chi",          "tiết",      "khác",        "अनाम",         "शीर्षकहीन",   "दस्तावेज़",        "दस्तावेज",
    "फ़ाइल",         "फाइल",      "प्रकार",       "विवरण",        "नाम",        "अज्ञात",         "अन्य",
    "बिना",         "शीर्षक",     "بدون",        "عنوان",        "مستند",      "ملف",           "نوع",
    "تفاصيل",       "اسم",       "غير",         "معروف",        "مجهول",      "أخرى",          "без",
    "названия",     "имени",     "документ",    "файл",         "тип",        "неизвестно",    "неизвестный",
    "другое",       "ללא",       "שם",          "כותרת",        "מסמך",       "קובץ",          "סוג",
    "פרטים",        "ידוע",      "제목",        "없음",         "이름",       "문서",          "파일",
    "유형",         "세부",      "정보",        "알",           "수",         "미상",          "기타",
    "무제",         "xxx",       "lorem",       "ipsum",        "foo",        "bar",           "specificato",
    "specificata",  "spécifié",  "spécifiée",   "précisé",      "précisée",   "indicato",      "vermeld",
    "opgegeven",    "angivet",   "oppgitt",     "podano",       "informado",  "disponible",    "disponibile",
    "mencionado",   "mentioned", "stated",      "given",        "found",      "known",         "applicable",
    "erwähnt",      "bekannt",
};
// The same in scripts without spaces; a run made only of these names nothing.
constexpr std::string_view genericMorphemes[] = {
    "未命名", "无标题",     "無標題",   "无题",      "無題",     "文档",   "文件", "文檔",         "类型",
    "類型",   "详情",       "詳情",     "未知",      "不明",     "其他",   "名称", "名稱",         "标题",
    "標題",   "名称未設定", "名前なし", "名前",      "なし",     "文書",   "書類", "ドキュメント", "ファイル",
    "種類",   "詳細",       "未設定",   "その他",    "タイトル", "無名",   "の",   "な",           "ไม่มีชื่อ",
    "เอกสาร", "ไฟล์",        "ประเภท",   "รายละเอียด", "ชื่อ",       "ไม่ทราบ", "อื่นๆ",  "ไม่ระบุ",        "ไม่มี",
};

std::vector<std::string_view> wordsOf(std::string_view folded) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    auto isBreak = [](unsigned char c) {
        return c == ' ' || c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == '(' ||
               c == ')' || c == '"' || c == '-' || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' ||
               c == '{' || c == '}' || c == '*' || c == '_';
    };
    for (std::size_t i = 0; i <= folded.size(); ++i) {
        // Full-width and ideographic punctuation break words too.
        std::size_t width = 0;
        if (i < folded.size() && folded.compare(i, 3, "\xE3\x80\x81") == 0)
            width = 3;  // 、
        else if (i < folded.size() && folded.compare(i, 3, "\xE3\x80\x82") == 0)
            width = 3;  // 。
        else if (i < folded.size() && folded.compare(i, 3, "\xEF\xBC\x8C") == 0)
            width = 3;  // ，
        else if (i < folded.size() && folded.compare(i, 3, "\xEF\xBC\x9F") == 0)
            width = 3;  // ？
        else if (i < folded.size() && folded.compare(i, 3, "\xEF\xBC\x81") == 0)
            width = 3;  // ！
        else if (i < folded.size() && folded.compare(i, 2, "\xD8\x8C") == 0)
            width = 2;  // ،
        else if (i < folded.size() && folded.compare(i, 2, "\xD8\x9F") == 0)
            width = 2;  // ؟
        else if (i < folded.size() && folded.compare(i, 3, "\xE2\x80\xA6") == 0)
            width = 3;  // …
        if (i == folded.size() || width || isBreak(static_cast<unsigned char>(folded[i]))) {
            if (i > start) out.push_back(folded.substr(start, i - start));
            if (width) i += width - 1;
            start = i + 1;
        }
    }
    return out;
}

bool inWords(std::string_view word, Words words) {
    return inList(word, words);
}

// A generic word, also inflected: "unbekanntes", "dokumentet", "asiakirjassa".
bool isGeneric(std::string_view word) {
    if (inList(word, genericWords)) return true;
    for (auto g : genericWords) {
        const std::size_t stem = codePoints(g);
        if (stem >= 6 && word.substr(0, g.size()) == g && codePoints(word) <= stem + 3) return true;
    }
    return false;
}

// Whether `word` is made only of `morphemes`, taken greedily from its start.
bool madeOf(std::string_view word, Words morphemes) {
    while (!word.empty()) {
        bool matched = false;
        for (auto m : morphemes)
            if (word.substr(0, m.size()) == m) {
                word.remove_prefix(m.size());
                matched = true;
                break;
            }
        if (!matched) return false;
    }
    return true;
}

// A word that ends in a verb's ending after a stem of its own.
bool endsWithVerb(std::string_view word) {
    for (auto e : verbEndings)
        if (word.size() > e.size() && word.substr(word.size() - e.size()) == e) return true;
    return false;
}

// Arabic's article is part of its word: "المستند" is "مستند".
std::string_view withoutArticle(std::string_view word) {
    constexpr std::string_view al = "\xD8\xA7\xD9\x84";
    return word.size() > al.size() + 2 && word.substr(0, al.size()) == al ? word.substr(al.size()) : word;
}

bool sameLetterOnly(std::string_view text) {
    std::string_view inner = text;
    while (!inner.empty() && (inner.back() == ' ' || inner.back() == '.')) inner.remove_suffix(1);
    // "XXX", "??", "...": a long run of one letter is left to the length limits.
    if (inner.size() < 2 || inner.size() > 6) return false;
    return std::all_of(inner.begin(), inner.end(), [&](char c) { return c == inner.front(); });
}

// Generic words that say a thing lacks its name or is not known: a title made of generic
// words is one ("Date", "Invoice number") unless one of them is of these ("Untitled",
// "Sin título", "Unknown document").
constexpr std::string_view absenceWords[] = {
    "untitled",    "unnamed",  "unknown",      "noname",      "none",      "placeholder",   "sample",
    "example",     "n/a",      "tbd",          "unbenannt",   "unbekannt", "ohne",          "sin",
    "desconocido", "sem",      "desconhecido", "sans",        "inconnu",   "senza",         "sconosciuto",
    "naamloos",    "onbekend", "zonder",       "bez",         "nieznany",  "namnlös",       "namnlöst",
    "okänd",       "okänt",    "utan",         "unavngivet",  "uten",      "uden",          "ukendt",
    "ukjent",      "nimetön",  "tuntematon",   "adsız",       "başlıksız", "isimsiz",       "bilinmeyen",
    "tanpa",       "अनाम",     "शीर्षकहीन",     "अज्ञात",       "बिना",      "بدون",          "غير",
    "مجهول",       "без",      "неизвестно",   "неизвестный", "ללא",       "ידוע",          "없음",
    "미상",        "무제",     "xxx",          "lorem",       "ipsum",     "foo",           "bar",
    "beispiel",    "ejemplo",  "exemple",      "esempio",     "misc",      "miscellaneous",
};
constexpr std::string_view absenceMorphemes[] = {"未命名", "无标题",     "無標題",   "无题", "無題",   "未知",
                                                 "不明",   "名称未設定", "名前なし", "なし", "未設定", "無名",
                                                 "ไม่มีชื่อ",  "ไม่ทราบ",     "ไม่ระบุ",    "ไม่มี"};

bool saysAbsent(std::string_view word) {
    return inWords(word, absenceWords) || holds(word, absenceMorphemes);
}

// The reasons a text is no name, none of them a phrasing. A title may be made only of generic
// words; one that says it has none is still no title.
bool isNoName(std::string_view trimmed, bool genericIsName = false) {
    const std::string lower = folded(trimmed);
    const auto words = wordsOf(lower);
    if (words.empty()) return true;
    // A question: "What type of document is this?", "¿Qué documento?". Asked of the text as
    // written: folding turns the quotes of "Flyer 'Why insure?'" into blanks.
    if (asks(trimmed)) return true;
    // A sentence: it ends in a full stop after a word longer than an abbreviation ("Ltd."),
    // or in "!" or "。".
    const std::string_view end = trimmedWhiteSpaceView(lower);
    if (end.back() == '!' || end.ends_with("\xE3\x80\x82") || end.ends_with("\xEF\xBC\x81")) return true;
    if (end.back() == '.' && !end.ends_with("..") && words.size() >= 3 && codePoints(words.back()) > 4) return true;
    // A title is a short phrase. A long name is cut to the file name's limit, not refused.
    if (genericIsName && words.size() > 16) return true;
    if (sameLetterOnly(lower)) return true;
    // Finnish says "I do not" as one word before its verb: "En tiedä".
    if (words.size() >= 2 && words.size() <= 3 && words[0] == "en") return true;
    // "请提供…": a Chinese name does not open with "please".
    if (lower.starts_with("\xE8\xAF\xB7") && !lower.starts_with("\xE8\xAF\xB7\xE6\xB1\x82")) return true;
    bool allGeneric = true, absent = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto w = words[i];
        // "No. 12", "Nr 5", "No. of items": a number's mark before its number or noun, no
        // negation. The mark is abbreviated: a number follows it, or its full stop does.
        const std::size_t after = static_cast<std::size_t>(w.data() - lower.data()) + w.size();
        const bool numberMark = (w == "no" || w == "n") && i + 1 < words.size() &&
                                (std::isdigit(static_cast<unsigned char>(words[i + 1][0])) ||
                                 (after < lower.size() && lower[after] == '.'));
        // A lone letter ("N", "J") is a name; beside other words it is an elided "not" or "I".
        if (codePoints(w) == 1 && words.size() == 1) {
            allGeneric = false;
            continue;
        }
        if (!numberMark && (inWords(w, negationWords) || madeOf(w, negationMorphemes))) return true;
        if (inWords(w, personWords) || inWords(w, verbWords)) return true;
        if (holds(w, personMorphemes) || holds(w, negationMorphemes)) return true;
        if (endsWithVerb(w)) return true;
        if (!isGeneric(withoutArticle(w)) && !madeOf(w, genericMorphemes)) allGeneric = false;
        if (saysAbsent(withoutArticle(w))) absent = true;
    }
    return allGeneric && (!genericIsName || absent);
}

// The reasons a text is no value of a field (an amount, a vendor, a short text): it asks,
// speaks as a person, says what cannot be done, or is made only of words that stand for none
// ("Not specified in the document"). Saying what cannot be done is the model declining.
enum class NoValue { none, standsIn, declines };
NoValue noValueOf(std::string_view trimmed) {
    static constexpr std::string_view linking[] = {"in", "the", "a",  "an",  "of", "im", "dem",   "der",  "die",  "das",
                                                   "el", "en",  "de", "del", "la", "le", "les",   "dans", "nel",  "no",
                                                   "il", "het", "i",  "w",   "på", "i",  "dalam", "di",   "trong"};
    const std::string lower = folded(trimmed);
    const auto words = wordsOf(lower);
    if (words.empty()) return NoValue::standsIn;
    if (asks(trimmed)) return NoValue::standsIn;
    bool negated = false, verb = false, standsIn = true, anyGeneric = false, person = false;
    for (auto w : words) {
        if (words.size() > 1 && inWords(w, personWords)) person = true;
        if (holds(w, personMorphemes)) person = true;
        const bool negation = inWords(w, negationWords) || madeOf(w, negationMorphemes) || holds(w, negationMorphemes);
        negated = negated || negation;
        verb = verb || inWords(w, verbWords) || endsWithVerb(w);
        const bool generic = isGeneric(withoutArticle(w)) || madeOf(w, genericMorphemes);
        anyGeneric = anyGeneric || generic;
        if (!negation && !generic && !inWords(w, linking)) standsIn = false;
    }
    if (negated && verb) return NoValue::declines;
    if (person) return NoValue::standsIn;
    // "No" alone is a value; "Not specified in the document" stands in for one.
    return standsIn && anyGeneric ? NoValue::standsIn : NoValue::none;
}
bool isNoValue(std::string_view trimmed) {
    return noValueOf(trimmed) != NoValue::none;
}

// A sentence in which the model speaks of itself ("As an AI, I …"); `lower` folded.
bool aboutTheModel(std::string_view lower) {
    static constexpr std::string_view speakers[] = {" i ", "i ", " ich ", " je ", " я ", "我"};
    return holds(lower, selves) && holds(lower, speakers);
}

// Speech by its form: a value no document grounds is the model talking when it is a sentence
// (three words or more ending in a full stop, "!", "。", "।" or "؟"), opens with a word set off by a
// comma before a clause ("Λυπάμαι, δεν μπορώ να βοηθήσω"), holds a speaker, a person spoken to,
// a negation beside other words, a request for input, the model naming itself, or opens with a
// hedge ("Probably", "可能是"). The word classes are closed ones (pronouns, negations, modal
// adverbs), not phrasings; the form catches what a list misses.
constexpr std::string_view speechPersons[] = {
    "já",  "mě",  "mi",    "vám",  "vás",  "jsem", "én",   "nekem",   "önnek", "engem", "εγώ",   "μου",
    "σας", "μας", "εσείς", "ви",   "вам",  "мені", "vă",   "îmi",     "sunt",  "benim", "siz",   "איני",
    "לי",  "אתם", "من",    "شما",  "mimi", "wewe", "sina", "আমি",     "আমার",  "আপনি",  "আপনার", "मुझे",
    "ми",  "я",   "tôi",   "anda", "saya", "bana", "beni", "minulle", "minua", "minun",
};
constexpr std::string_view speechNegations[] = {
    "nem",  "ne",  "nie",   "δεν",   "μην",   "nu",    "не",  "немає", "hapana", "না",
    "নই",   "নেই", "نه",    "نمی",   "لا",    "לא",    "אין", "not",   "cannot", "nicht",
    "kein", "ei",  "không", "tidak", "bukan", "değil", "নয়",  "नहीं",   "नही",
};
// Verbs a model says "I can't" with, in languages that mark the person on the verb.
constexpr std::string_view speechVerbs[] = {
    "nemohu",
    "nemůžu",
    "nemám",
    "nejsem",
    "nevím",
    "tudok",
    "tudom",
    "vagyok",
    "μπορώ",
    "είμαι",
    "έχω",
    "можу",
    "маю",
    "pot",
    "siwezi",
    "sijui",
    "sielewi",
    "naweza",
    "পারব",
    "পারছি",
    "পারি",
    "নিশ্চিত",
    "نمی‌توانم",
    "نمیتوانم",
    "ندارم",
    "نیستم",
    "edemiyorum",
    "olamam",
    "yakin",
    "chắc",
    "mogę",
    "jestem",
    "wiem",
    "yakın",
    "can",
    "am",
    "kann",
    "bin",
    "sicher",
    "sure",
    "pewien",
    "jistý",
    "biztos",
    "σίγουρος",
    "впевнений",
    "sigur",
    "בטוח",
    "مطمئن",
    "uhakika",
};
constexpr std::string_view requestWords[] = {
    "please", "bitte",  "prosím",   "proszę",  "kérem", "kérjük",    "lütfen", "παρακαλώ",
    "будь",   "vă rog", "vui lòng", "silakan", "mohon", "tafadhali", "অনুগ্রহ",  "কৃপয়া",
    "कृपया",   "אנא",    "لطفاً",     "لطفا",    "يرجى",  "الرجاء",    "กรุณา",   "โปรด",
};
constexpr std::string_view hedges[] = {
    "probably",       "possibly",       "perhaps",    "maybe",
    "likely",         "wahrscheinlich", "vermutlich", "vielleicht",
    "möglicherweise", "prawdopodobnie", "może",       "chyba",
    "pravděpodobně",  "možná",          "asi",        "valószínűleg",
    "talán",          "muhtemelen",     "belki",      "galiba",
    "πιθανώς",        "πιθανόν",        "ίσως",       "todennäköisesti",
    "ehkä",           "luultavasti",    "ймовірно",   "можливо",
    "мабуть",         "вероятно",       "возможно",   "probabil",
    "poate",          "có lẽ",          "có thể là",  "mungkin",
    "kemungkinan",    "sepertinya",     "शायद",       "संभवतः",
    "সম্ভবত",          "হয়তো",           "아마",       "아마도",
    "ربما",           "على الأرجح",     "אולי",       "כנראה",
    "شاید",           "احتمالاً",        "احتمالا",    "labda",
    "huenda",         "pengine",
};
constexpr std::string_view hedgeMorphemes[] = {"可能是", "也许", "也許", "大概",  "おそらく",
                                               "たぶん", "多分", "น่าจะ", "อาจจะ", "อาจเป็น"};
// The marks that end a sentence, and the ideographic ones that end it in any length.
constexpr std::string_view sentenceEnds[] = {".", "!", "\xE0\xA5\xA4", "\xD8\x9F", "\xDB\x94"};
constexpr std::string_view wideSentenceEnds[] = {"\xE3\x80\x82", "\xEF\xBC\x81", "\xEF\xBC\x9F"};
constexpr std::string_view speakerMorphemesWide[] = {"我", "私", "僕", "ฉัน", "ผม", "ดิฉัน", "您", "你", "저는", "제가"};

bool opensWithWord(std::string_view lower, Words words) {
    for (auto w : words)
        if (lower.starts_with(w) && (lower.size() == w.size() || lower[w.size()] == ' ' || lower[w.size()] == ',' ||
                                     lower[w.size()] == ':' || static_cast<unsigned char>(w.back()) >= 0x80))
            return true;
    return false;
}

// Verbs in the first person singular, in languages that leave the pronoun out ("nem tudok",
// "δεν μπορώ", "nu pot"): beside a negation the speaker says what it cannot do.
constexpr std::string_view firstPersonVerbs[] = {
    "tudok", "tudom", "vagyok", "μπορώ",  "είμαι", "έχω",     "можу",   "маю",    "pot",     "sunt",  "naweza", "পারব",
    "পারছি", "পারি",  "mogę",   "jestem", "wiem",  "değilim", "olamam", "edemem", "yapamam", "mohu",  "můžu",   "umím",
    "vím",   "voi",   "pysty",  "ole",    "tiedä", "osaa",    "näe",    "могу",   "знаю",    "posso", "puedo",
};

// Verbs that carry their own negation: Czech "ne-", Persian "نمی", Swahili "si-", Turkish "-mIyor".
constexpr std::string_view negatedVerbs[] = {
    "nemohu",
    "nemůžu",
    "nemám",
    "nejsem",
    "nevím",
    "nemůžeme",
    "nemáme",
    "nemogę",
    "değilim",
    "edemiyorum",
    "göremiyorum",
    "yapamıyorum",
    "نمی‌توانم",
    "نمیتوانم",
    "نیستم",
    "ندارم",
    "nemôžem",
    "siwezi",
    "sina",
    "sijui",
    "sielewi",
    "hatuwezi",
    "nevoiesc",
    "لست",
    "لسنا",
    "모르겠습니다",
    "모릅니다",
};

// How much a text is judged by: a name or a value also by the form of a sentence; a value
// declining without it; a summary, which is sentences and may tell what a letter cannot do,
// only by a speaker, a person spoken to, a request, a hedge or the model naming itself.
enum class Judged { value, decline, summary };
bool speech(std::string_view trimmed, Judged judged = Judged::value) {
    const bool form = judged == Judged::value;
    const std::string lower = folded(trimmed);
    const auto words = wordsOf(lower);
    if (words.empty()) return false;
    if (asks(trimmed)) return true;
    std::string_view end = trimmedWhiteSpaceView(lower);
    while (!end.empty() && (end.back() == '"' || end.back() == '\'' || end.back() == ')')) end.remove_suffix(1);
    // "Ltd.", "Co.", "Str.": an abbreviation is written with a capital; a sentence's last word
    // ("… tämä on.") is not.
    const auto written = wordsOf(trimmedWhiteSpaceView(trimmed));
    const bool abbreviated = !written.empty() && codePoints(written.back()) <= 4 &&
                             textFolding::lowercased(written.back()) != written.back();
    if (form) {
        for (auto mark : wideSentenceEnds)
            if (end.ends_with(mark) && codePoints(end) > 3) return true;
        for (auto mark : sentenceEnds)
            if (end.ends_with(mark) && !end.ends_with("..") && words.size() >= 3 && (mark != "." || !abbreviated))
                return true;
    }
    // A word or two set off by a comma before a clause of three words or more.
    const bool digits =
        std::any_of(lower.begin(), lower.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (const auto comma = lower.find(','); form && comma != std::string::npos && !digits) {
        const auto before = wordsOf(lower.substr(0, comma)), after = wordsOf(lower.substr(comma + 1));
        if (!before.empty() && before.size() <= 2 && after.size() >= 4) return true;
    }
    if (opensWithWord(lower, hedges) || opensWith(lower, hedgeMorphemes)) return true;
    if (holds(lower, selves)) return true;
    bool person = false, negation = false, verb = false, request = false, firstPersonVerb = false,
         firstPersonNegated = false;
    for (auto w : words) {
        person = person || inWords(w, speechPersons) || inWords(w, personWords);
        negation = negation || inWords(w, speechNegations);
        verb = verb || inWords(w, speechVerbs) || inWords(w, verbWords) || endsWithVerb(w);
        request = request || inWords(w, requestWords);
        if (inWords(w, negatedVerbs)) negation = verb = firstPersonNegated = true;
        firstPersonVerb = firstPersonVerb || inWords(w, firstPersonVerbs);
    }
    firstPersonNegated = firstPersonNegated || (negation && firstPersonVerb);
    // Japanese says "I do not know" without a speaker.
    static constexpr std::string_view unknowing[] = {"わかりません", "分かりません", "わかりかねます", "存じません"};
    if (holds(lower, unknowing)) firstPersonNegated = true;
    // Finnish says "I do not" as its own verb before the other: "En ole varma".
    if (words.size() >= 2 && words[0] == "en" && inWords(words[1], firstPersonVerbs)) firstPersonNegated = true;
    if (holds(lower, speakerMorphemesWide)) person = true;
    if (holds(lower, negationMorphemes)) negation = verb = true;
    // A request for input names what it wants: the document, its text, a file.
    bool namesTheDocument = false;
    for (auto w : words) namesTheDocument = namesTheDocument || isGeneric(withoutArticle(w));
    for (auto phrase : requestWords)
        if (phrase.find(' ') != std::string_view::npos && lower.find(phrase) != std::string::npos) request = true;
    static constexpr std::string_view requestMorphemes[] = {"กรุณา",   "โปรด",   "请提供", "請提供",
                                                            "请发送", "請發送", "请上传", "請上傳"};
    if (opensWith(lower, requestMorphemes)) return true;
    // One run of a script without spaces says as much as several words.
    const bool several = words.size() >= 2 || (static_cast<unsigned char>(lower[0]) >= 0xE0 && codePoints(lower) >= 5);
    if (request && several && (namesTheDocument || person)) return true;
    if (!several) return false;
    // A summary never opens with "please", nor ends in a request ("…してください", "…주세요").
    static constexpr std::string_view requestEndings[] = {"ください", "下さい", "주세요", "주십시오", "십시오"};
    if (judged == Judged::summary)
        return person || firstPersonNegated || opensWithWord(lower, requestWords) ||
               std::any_of(std::begin(requestEndings), std::end(requestEndings), [&](std::string_view ending) {
                   return trimmedWhiteSpaceView(end).find(ending) != std::string_view::npos;
               });
    return person || (negation && verb) || (form && negation && words.size() >= 3);
}

// The content words of a text: words of five code points or more, numbers of two digits or
// more, and in a script without spaces its runs of two characters.
std::vector<std::string> contentWords(std::string_view text) {
    const std::string lower = folded(text);
    std::vector<std::string> out;
    for (auto w : wordsOf(lower)) {
        const bool digits = std::all_of(w.begin(), w.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ','; });
        const std::size_t length = codePoints(w);
        // Chinese, Japanese, Korean and Thai: three bytes to a character.
        const auto lead = w.empty() ? 0 : static_cast<unsigned char>(w[0]);
        const bool wide = (lead >= 0xE3 && lead <= 0xED) ||
                          (lead == 0xE0 && w.size() > 1 && (static_cast<unsigned char>(w[1]) & 0xFE) == 0xB8);
        if (wide) {
            // Pairs of code points: CJK characters are three bytes each.
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i < w.size(); ++i)
                if ((static_cast<unsigned char>(w[i]) & 0xC0) != 0x80) starts.push_back(i);
            starts.push_back(w.size());
            for (std::size_t i = 0; i + 2 < starts.size(); ++i)
                out.emplace_back(w.substr(starts[i], starts[i + 2] - starts[i]));
        } else if ((digits && length >= 2) || length >= 5) {
            out.emplace_back(w);
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Languages both known and different; a short or mixed text has none.
bool inOtherLanguage(std::string_view text, std::string_view document) {
    const auto own = platform::LanguageRecognizer::dominantLanguage(text.substr(0, 2000));
    const auto theirs = platform::LanguageRecognizer::dominantLanguage(document.substr(0, 4000));
    return own && theirs && *own != *theirs;
}

// Words with which a text speaks of itself as a summary or of "the document".
constexpr std::string_view aboutItself[] = {
    "summary",   "summarised", "summarized", "document",  "documents",   "provided", "following",       "below",
    "above",     "brief",      "short",      "overview",  "content",     "contents", "given",           "attached",
    "dokument",  "dokuments",  "folgende",   "folgenden", "unten",       "kurze",    "zusammenfassung", "resumen",
    "documento", "résumé",     "resume",     "riassunto", "samenvatting"};

bool aboutItselfWord(const std::string& word) {
    return std::find(std::begin(aboutItself), std::end(aboutItself), word) != std::end(aboutItself);
}

bool namesItself(std::string_view text) {
    const auto words = contentWords(text);
    return std::any_of(words.begin(), words.end(), aboutItselfWord);
}

// Four content words or more, not all of them words about a summary or a document
// ("Here is a brief summary of the document provided below.").
bool saysSomething(std::string_view text) {
    const auto words = contentWords(text);
    return words.size() >= 4 && !std::all_of(words.begin(), words.end(), aboutItselfWord);
}

}  // namespace

ModelReplyError ModelReplyError::cutOff() {
    return ModelReplyError(Case::cutOff, "The model's reply was cut off at its length limit, so it was not used.");
}

ModelReplyError ModelReplyError::repeating() {
    return ModelReplyError(Case::cutOff,
                           "The model's reply was cut off as it kept repeating itself, so it was not used.");
}

ModelReplyError ModelReplyError::refusal() {
    return ModelReplyError(Case::refusal, "The model declined instead of answering, so its reply was not used.");
}

ModelReplyError ModelReplyError::empty() {
    return ModelReplyError(Case::empty, "The model's reply was empty, so it was not used.");
}

ModelReplyError ModelReplyError::lacksKeys(const std::vector<std::string>& keys) {
    std::string named;
    for (std::size_t i = 0; i < keys.size(); ++i)
        named += std::string(i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + "\u201C" + keys[i] + "\u201D";
    return ModelReplyError(
        Case::lacksKeys,
        keys.size() == 1 ? "The model's reply lacked the key " + named + " that was asked for, so it was not used."
                         : "The model's reply lacked the keys " + named + " that were asked for, so it was not used.");
}

ModelReplyError ModelReplyError::ofPhotoDescription(const ModelReplyError& cause) {
    const std::string said = cause.what();
    if (said == repeating().what())
        return ModelReplyError(Case::cutOff,
                               "The description of the attached photo was cut off as the model kept repeating itself, "
                               "so the question was not answered.");
    switch (cause.kind()) {
        case Case::cutOff:
            return ModelReplyError(Case::cutOff,
                                   "The description of the attached photo was cut off at the model's length limit, so "
                                   "the question was not answered.");
        case Case::refusal:
            return ModelReplyError(
                Case::refusal, "The model declined to describe the attached photo, so the question was not answered.");
        case Case::empty:
        case Case::noValue:
        case Case::lacksKeys: break;
    }
    return cause;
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

bool ModelReply::endedInALoop(const std::optional<std::string>& stopReason) {
    return stopReason && lowered(*stopReason) == repetitionLoop;
}

bool ModelReply::isCutOff(const std::optional<std::string>& stopReason) {
    return hitLengthLimit(stopReason) || endedInALoop(stopReason) ||
           (stopReason && lowered(*stopReason) == "content_filter");
}

void ModelReply::requireWhole(const std::optional<std::string>& stopReason) {
    if (hitLengthLimit(stopReason)) throw ModelReplyError::cutOff();
    if (endedInALoop(stopReason)) throw ModelReplyError::repeating();
    if (isRefusal({}, stopReason)) throw ModelReplyError::refusal();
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

std::optional<JudgedValue> ModelReply::usable(std::string_view value, ReplyField field, std::string_view instructions,
                                              std::string_view key) {
    std::string trimmed = trimmedWhiteSpace(value);
    if (trimmed.empty()) return std::nullopt;
    if (field == ReplyField::date) {
        static const std::regex day(R"(^\d{4}-\d{2}-\d{2}$)"), month(R"(^\d{4}-\d{2}$)"), year(R"(^\d{4}$)");
        // The pattern first: only digits in their places reach the numbers.
        auto number = [&](std::size_t at, std::size_t length) { return std::stoi(trimmed.substr(at, length)); };
        using namespace std::chrono;
        // A document's date lies between 1900 and fifty years from now (a contract's end).
        const int thisYear = static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
        const auto plausible = [&] {
            const int y = number(0, 4);
            return y >= 1900 && y <= thisYear + 50;
        };
        if (std::regex_match(trimmed, day)) {
            if (!plausible()) return std::nullopt;
            const year_month_day date{std::chrono::year{number(0, 4)},
                                      std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                      std::chrono::day{static_cast<unsigned>(number(8, 2))}};
            return date.ok() ? std::optional<JudgedValue>(JudgedValue(trimmed)) : std::nullopt;
        }
        if (std::regex_match(trimmed, month)) {
            const unsigned m = static_cast<unsigned>(number(5, 2));
            return m >= 1 && m <= 12 && plausible() ? std::optional<JudgedValue>(JudgedValue(trimmed)) : std::nullopt;
        }
        if (std::regex_match(trimmed, year))
            return plausible() ? std::optional<JudgedValue>(JudgedValue(trimmed)) : std::nullopt;
        return std::nullopt;
    }
    if (isRefusal(trimmed) || isPlaceholder(trimmed) || echoes(trimmed, instructions, key)) return std::nullopt;
    const std::string lower = folded(trimmed);
    // "I have analysed the document", "As an AI …": a sentence about the model, no name and no
    // field's value either (an extraction's field holds what a name would).
    if (field != ReplyField::text && aboutTheModel(lower)) return std::nullopt;
    if (field == ReplyField::name || field == ReplyField::title) {
        if (opensWith(lower, firstPerson) && wordCount(lower) >= 3) return std::nullopt;
        if (isNoName(trimmed, field == ReplyField::title)) return std::nullopt;
    }
    if (field == ReplyField::value && isNoValue(trimmed)) return std::nullopt;
    // A name, a title or a value is no sentence of the model's, in any language.
    if (field != ReplyField::text && speech(trimmed)) return std::nullopt;
    // A value written as a date in digits ("31.02.2024") names a real day or none.
    if (field == ReplyField::value && !noImpossibleDate(trimmed)) return std::nullopt;
    // A text may speak in the first person (a letter does), but a short one that says only
    // that its speaker cannot ("Das kann ich leider nicht.") names nothing it would be about.
    if (field == ReplyField::text && wordCount(lower) <= 8 && speaksAsModel(trimmed) && isNoValue(trimmed))
        return std::nullopt;
    return JudgedValue(std::move(trimmed));
}

namespace {

// A text (a summary, a draft's text) of what it was written from, `ground`: one not made of its
// words is judged by what it says; the model declining, asking for more, hedging in any
// language, or a stand-in of a word or three ("Untitled", "ללא שם") is none.
bool isAText(std::string_view trimmed, const ReplyGround& ground) {
    const auto share = ground.contentShare(trimmed);
    const bool ofTheGround = share.held >= 1 && share.held * 2 >= share.of;
    if (!ofTheGround && (ModelReply::isRefusal(trimmed) || speech(trimmed, Judged::summary))) return false;
    const std::string lower = folded(trimmed);
    if (opensWithWord(lower, hedges) || opensWith(lower, hedgeMorphemes)) return false;
    if (wordCount(lower) > 3 || codePoints(lower) > 16) return true;
    // Made only of words that name nothing, one of them saying so ("Untitled", "Ohne Titel").
    bool absent = false;
    for (auto w : wordsOf(lower)) {
        const auto word = withoutArticle(w);
        if (!isGeneric(word) && !madeOf(word, genericMorphemes)) return true;
        absent = absent || saysAbsent(word);
    }
    return !absent;
}

}  // namespace

std::optional<JudgedValue> ModelReply::grounded(std::string_view value, ReplyField field, const ReplyGround& ground,
                                                std::string_view instructions, std::string_view key) {
    std::string trimmed = trimmedWhiteSpace(value);
    if (trimmed.empty() || field == ReplyField::date || ground.empty())
        return usable(trimmed, field, instructions, key);
    // A stand-in ("OK", "Ismeretlen") is the document's only where it stands alone in it
    // ("Remark: OK"), not as a word of a longer name ("Ismeretlen Kft.").
    const bool held =
        isPlaceholder(trimmed) || saysNotStated(trimmed) ? ground.standsAlone(trimmed) : ground.grounds(trimmed);
    if (held && !echoes(trimmed, instructions, key)) return JudgedValue(std::move(trimmed));
    if (field == ReplyField::text && !isAText(trimmed, ground)) return std::nullopt;
    return usable(trimmed, field, instructions, key);
}

std::optional<JudgedValue> ModelReply::chosen(std::string_view value, const std::vector<std::string>& choices) {
    const std::string wanted = textFolding::caseFolded(unwrapped(trimmedWhiteSpaceView(value)));
    if (wanted.empty()) return std::nullopt;
    for (const auto& choice : choices)
        if (textFolding::caseFolded(trimmedWhiteSpaceView(choice)) == wanted) return JudgedValue(choice);
    return std::nullopt;
}

bool ModelReply::noImpossibleDate(std::string_view value) {
    const std::string trimmed = trimmedWhiteSpace(value);
    static const std::regex iso(R"(^\d{4}-\d{1,2}-\d{1,2}$)"), dayFirst(R"(^(\d{1,2})[./](\d{1,2})[./](\d{4})$)");
    std::smatch parts;
    if (std::regex_match(trimmed, iso)) {
        const auto first = trimmed.find('-'), second = trimmed.rfind('-');
        auto pad = [](std::string part) { return part.size() == 1 ? "0" + part : part; };
        return usable(trimmed.substr(0, first) + "-" + pad(trimmed.substr(first + 1, second - first - 1)) + "-" +
                          pad(trimmed.substr(second + 1)),
                      ReplyField::date)
            .has_value();
    }
    if (std::regex_match(trimmed, parts, dayFirst)) {
        auto pad = [](std::string part) { return part.size() == 1 ? "0" + part : part; };
        return usable(parts[3].str() + "-" + pad(parts[2].str()) + "-" + pad(parts[1].str()), ReplyField::date)
            .has_value();
    }
    return true;
}

bool ModelReply::declines(std::string_view text) {
    const std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return false;
    return isRefusal(trimmed) || aboutTheModel(folded(trimmed)) || noValueOf(trimmed) == NoValue::declines ||
           speech(trimmed, Judged::decline);
}

bool ModelReply::isSpeech(std::string_view text) {
    const std::string trimmed = trimmedWhiteSpace(text);
    return !trimmed.empty() && speech(trimmed);
}

namespace {

// Whether each speaker word of the text ("I" of "I Cannot Tell a Lie") stands in three words
// the document holds one after the other: then the document speaks, a title or a quote.
bool quotesItsSpeaker(std::string_view text, std::string_view document) {
    if (document.empty()) return false;
    static constexpr std::string_view speakers[] = {"i",  "ich", "je",  "yo", "io", "ja",
                                                    "ik", "jag", "jeg", "я",  "my", "me"};
    const ReplyGround ground(document);
    std::vector<std::string> words;
    for (auto& word : ReplyGround::wordsOf(text)) words.push_back(std::move(word.text));
    bool any = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!inList(words[i], speakers)) continue;
        any = true;
        bool quoted = false;
        for (std::size_t from = i >= 2 ? i - 2 : 0; from <= i && from + 3 <= words.size() && !quoted; ++from)
            quoted = ground.holdsPhrase({words.begin() + static_cast<std::ptrdiff_t>(from),
                                         words.begin() + static_cast<std::ptrdiff_t>(from + 3)});
        if (!quoted) return false;
    }
    return any;
}

}  // namespace

bool ModelReply::speaksAsModel(std::string_view text) {
    // Only the speaker: a summary may say what a letter asks of "you".
    static constexpr std::string_view speakers[] = {"i",  "ich", "je",  "j",    "yo",   "io",   "ja",
                                                    "ik", "jag", "jeg", "minä", "saya", "aku",  "tôi",
                                                    "मैं",  "أنا", "я",   "אני",  "저는", "제가", "나는"};
    static constexpr std::string_view speakerMorphemes[] = {"我", "私は", "私が", "私には", "ฉัน", "ผม"};
    const std::string lower = folded(text);
    for (auto w : wordsOf(lower))
        if (inWords(w, speakers) || holds(w, speakerMorphemes)) return true;
    return holds(lower, selves);
}

bool ModelReply::speaksOf(std::string_view text, std::string_view document) {
    const auto own = contentWords(document);
    // A document of a few words gives too little to share.
    if (own.size() < 8) return true;
    // A refusal shares only its apology with a letter that apologises too.
    const bool refusal = isRefusal(text);
    auto apologetic = [](const std::string& word) {
        for (Words words : {Words(apologies), Words(regrets), Words(inabilities), Words(helping)})
            for (auto entry : words)
                if (entry.find(word) != std::string_view::npos) return true;
        return false;
    };
    std::size_t shared = 0;
    for (const auto& word : contentWords(text)) {
        if (refusal && apologetic(word)) continue;
        if (std::binary_search(own.begin(), own.end(), word)) ++shared;
        const bool number = std::isdigit(static_cast<unsigned char>(word[0]));
        if (number && std::binary_search(own.begin(), own.end(), word)) return true;
        if (shared >= 2) return true;
    }
    // A summary in another language than its document (the content language asked for) shares
    // no words with it but names and numbers; there it speaks of the document when it says
    // something of its own, not only that it is a summary of "the document".
    // "Non posso riassumere questo documento." declines; "The store cannot deliver the chairs"
    // tells of a letter that does.
    return !refusal && inOtherLanguage(text, document) && saysSomething(text) && !(declines(text) && namesItself(text));
}

std::optional<JudgedValue> ModelReply::usableSummary(std::string_view value, std::string_view document,
                                                     std::string_view instructions, std::string_view key) {
    std::string trimmed = trimmedWhiteSpace(value);
    if (trimmed.empty() || isPlaceholder(trimmed) || echoes(trimmed, instructions, key)) return std::nullopt;
    if (speaksAsModel(trimmed) && !quotesItsSpeaker(trimmed, document)) return std::nullopt;
    if (!document.empty() && !isAText(trimmed, ReplyGround(document))) return std::nullopt;
    // A summary of a letter that apologises ("Sorry Ltd informs the customer that it cannot
    // deliver") speaks of the document; a refusal does not.
    if (!document.empty())
        return speaksOf(trimmed, document) ? std::optional<JudgedValue>(JudgedValue(trimmed)) : std::nullopt;
    return isRefusal(trimmed) ? std::nullopt : std::optional<JudgedValue>(JudgedValue(trimmed));
}

std::string ModelReply::withoutReasoning(std::string_view text) {
    static constexpr std::string_view open = "<think>", close = "</think>";
    if (text.find(open) == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find(open, at);
        if (start == std::string_view::npos) break;
        out.append(text.substr(at, start - at));
        const auto end = text.find(close, start + open.size());
        // A block never closed holds the reasoning to the end.
        if (end == std::string_view::npos) return out;
        at = end + close.size();
        // The blank lines a model puts between its reasoning and its answer go with the block.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    if (at < text.size()) out.append(text.substr(at));
    return out;
}

JudgedValue ModelReply::requireAnswer(std::string_view text, const std::optional<std::string>& stopReason,
                                      std::string_view given) {
    requireWhole(stopReason);
    const std::string answer = trimmedWhiteSpace(withoutReasoning(text));
    if (answer.empty()) throw ModelReplyError::empty();
    const bool givenRefusal = !given.empty() && isRefusal(given);
    const bool givenPlaceholder = !trimmedWhiteSpaceView(given).empty() && isPlaceholder(given);
    if (isRefusal(answer) && !givenRefusal) throw ModelReplyError::refusal();
    if (isPlaceholder(answer) && !givenPlaceholder) throw ModelReplyError::noValue();
    if (!usable(answer, ReplyField::text) && !givenRefusal && !givenPlaceholder)
        throw declines(answer) ? ModelReplyError::refusal() : ModelReplyError::noValue();
    return JudgedValue(answer);
}

ModelReply::FreeAnswer ModelReply::freeAnswer(std::string_view text, const std::optional<std::string>& stopReason) {
    requireWhole(stopReason);
    std::string answer = trimmedWhiteSpace(withoutReasoning(text));
    if (answer.empty()) throw ModelReplyError::empty();
    const bool refused = isRefusal(answer);
    return {JudgedValue(std::move(answer)), refused};
}

void ModelReply::requireUsable(const CoreChatResult& reply) {
    requireWhole(reply.stopReason);
    // A reply of JSON is judged field by field where it is read: one field that declines
    // leaves the others.
    if (CoreJSON::firstBalancedJSONObject(reply.text)) return;
    if (isRefusal(reply.text)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoRefusal(std::string_view text) {
    if (isRefusal(text)) throw ModelReplyError::refusal();
}

void ModelReply::requireNoDeclineInJSON(const std::string& reply) {
    // The candidates extraction decodes, read here without its log line about a repair.
    auto read = [](const std::string& text) { return CoreJSON::readOutside(text); };
    nlohmann::json value = read(CoreJSON::candidate(reply));
    if (value.is_discarded()) {
        if (auto repaired = CoreJSON::repairTruncatedJSON(reply)) value = read(*repaired);
    }
    // A name is never a sentence of the model declining: one such field is the model's
    // refusal of the whole naming, not a reply whose other fields may still be used.
    if (!value.is_discarded()) requireNoDeclineIn(value);
}

}  // namespace kelvane
