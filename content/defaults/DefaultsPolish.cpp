// The Polish content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults. Counts are phrased so that
// the number filled in needs no inflected noun after it.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Joined into the invoice and bank statement prompts only; the enrollment and generic prompts word
// their own rules. Polish writes 1234,56 with a comma, so the text demands a point to get a valid
// JSON number. It speaks of "this structure", which is the skeleton that each caller passes to
// prompt as the next argument.
constexpr std::string_view amountRules =
    "Odpowiedz wyłącznie jednym obiektem JSON o dokładnie takiej strukturze. Dla brakujących wartości użyj null. "
    "Wszystkie kwoty jako liczby z kropką jako separatorem dziesiętnym (np. 1234.56), bez symbolu waluty i bez "
    "separatora tysięcy.";

// Here the extraction prompts are written straight into the table and the type rules copy them
// from there. The order therefore matters: if defaultTagRules were filled before the extraction
// fields, the rules would hold the defaults instead of the Polish prompts, and the compiler would
// not complain.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The label "Tekst dokumentu:" is written out here, in three extraction prompts and in
    // documentTextFallbackLabel, so a new wording has to be changed in five places. The type names
    // quoted in step 2 match the display names of the rules below. The format line is a pattern,
    // not valid JSON: "lub" separates the allowed date forms, and null stands without quotation
    // marks.
    t.mainPrompt =
        std::string(
            "Przeanalizuj poniższy tekst dokumentu i podaj informacje potrzebne do nazwania pliku.\n"
            "\n"
            "1. Data (date): Znajdź najważniejszą datę dokumentu (np. datę faktury lub datę wystawienia) i podaj ją tak "
            "dokładnie, jak pozwala na to dokument: \"YYYY-MM-DD\", jeśli znane są dzień, miesiąc i rok, \"YYYY-MM\", "
            "jeśli znane są tylko miesiąc i rok, \"YYYY\", jeśli znany jest tylko rok. Jeśli nie da się rozpoznać żadnej "
            "daty, date ma wartość null.\n"
            "\n"
            "2. Rodzaj dokumentu (type): Określ rodzaj dokumentu możliwie najdokładniej, np. \"Faktura\", \"Polisa "
            "ubezpieczeniowa\", \"Wyciąg bankowy\", \"Dokument dostawy\", \"Oferta\", \"Instrukcja obsługi\", \"Umowa\", "
            "\"Wezwanie do zapłaty\", \"Wypowiedzenie\".\n"
            "\n"
            "3. Szczegóły (details): Najważniejsze szczegóły, tak aby nazwa pliku od razu pokazywała, czego dotyczy "
            "dokument – najważniejsze na początku. Nazwa może być długa: lepiej za dużo istotnych szczegółów niż za mało, "
            "ale bez zbędnych słów. Kilka informacji oddziel przecinkami. Wymień na przykład:\n"
            "   - Faktura: firma/usługodawca i łączna kwota z walutą\n"
            "   - Polisa ubezpieczeniowa: ubezpieczyciel, rodzaj ubezpieczenia, numer polisy\n"
            "   - Wyciąg bankowy: bank lub wydawca karty, nowe saldo z walutą\n"
            "   - Dokument dostawy: firma/dostawca, numer zamówienia lub dokumentu dostawy\n"
            "   - Oferta: firma/usługodawca, łączna kwota oferty\n"
            "   - Umowa/Wypowiedzenie/Wezwanie do zapłaty: druga strona umowy, numer umowy lub numer klienta\n"
            "   - Inne dokumenty: najważniejsze rozpoznawalne szczegóły (firma, numer, kwota itp.)\n"
            "Podawaj tylko szczegóły, które rzeczywiście występują w dokumencie; brakujące po prostu pomiń.\n"
            "\n"
            "Odpowiedz wyłącznie w poniższym formacie JSON, bez dodatkowych wyjaśnień:\n"
            "{\"date\": \"YYYY-MM-DD\" lub \"YYYY-MM\" lub \"YYYY\" lub null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Tekst dokumentu:\n") +
        std::string(documentTextPlaceholderToken);

    // The leading std::string is needed because two string literals or a literal and a string_view
    // cannot be joined with +. The totals span all rates: 1000 net at 10% and 500 net at 20% give
    // two "vatRates" objects and a "netAmount" of 1500, a "vatAmount" of 200 and a "grossAmount"
    // of 1700. The note says NIP/VAT because Polish invoices print the tax number as NIP.
    t.extractionInvoice = prompt(
        std::string("Przeanalizuj poniższą fakturę i wyodrębnij wszystkie jej dane.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Uwagi:\n"
        "- Faktura może zawierać KILKA stawek VAT (np. 10% oraz 20%). Każdą występującą stawkę podaj jako osobny obiekt "
        "w \"vatRates\". \"netAmount\", \"vatAmount\" i \"grossAmount\" to zawsze sumy dla wszystkich stawek.\n"
        "- \"ibans\": wszystkie numery IBAN lub numery kont podane w dokumencie (może ich być kilka).\n"
        "- \"emails\": wszystkie adresy e-mail rozpoznane w dokumencie.\n"
        "- \"senderVatId\" to numer NIP/VAT wystawcy faktury, \"recipientVatId\" – numer nabywcy.\n"
        "- \"reverseCharge\": true tylko wtedy, gdy wyraźnie wspomniano o odwrotnym obciążeniu (reverse charge).\n"
        "- \"country\": tak jak podano w dokumencie (nazwa kraju lub kod ISO).",
        "Tekst faktury:");
    // The extra rule follows amountRules after a leading space, which keeps the two sentences
    // apart. It asks for magnitudes, so payments of 250.00 leaving the account count as
    // "totalDebits" 250.00 without a minus sign. The phrase passed to bankStatement is translated
    // text, and the empty string means there are no notes.
    t.extractionBankStatement = prompt(
        std::string("Przeanalizuj poniższy wyciąg bankowy lub wyciąg z karty kredytowej i wyodrębnij najważniejsze "
                    "wartości.\n\n") +
            std::string(amountRules) + " \"totalDebits\" i \"totalCredits\" zawsze jako liczby dodatnie.",
        extractionSkeletons::bankStatement("IBAN, numer konta lub numer karty kredytowej"), "", "Tekst dokumentu:");
    // Worded for students and pupils alike, because both enrollment rules below copy it. For a
    // school certificate "studentId" may hold a pupil or reference number, and a school may be the
    // "issuingAuthority". Only the date format is fixed, as no amounts are requested.
    t.extractionEnrollment = prompt(
        "Przeanalizuj poniższe zaświadczenie o wpisie na studia / zaświadczenie o uczęszczaniu do szkoły i wyodrębnij "
        "dane osobowe oraz dane zaświadczenia.\n"
        "\n"
        "Odpowiedz wyłącznie jednym obiektem JSON o dokładnie takiej strukturze. Dla brakujących wartości użyj null. "
        "Daty w formacie \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Uwagi:\n"
        "- \"studentId\": w zaświadczeniach szkolnych numer ucznia lub numer referencyjny, jeśli jest.\n"
        "- \"programType\": np. stacjonarne, niestacjonarne, studia licencjackie, nauka w szkole.\n"
        "- \"degree\": np. Bachelor of Science, matura, tytuł zawodowy.\n"
        "- \"issuingAuthority\": uczelnia, szkoła wyższa lub szkoła, która wystawiła dokument.",
        "Tekst dokumentu:");
    // The one extraction prompt that no rule copies. Its date and amount formats are written out
    // in the text, so a change to amountRules does not reach it.
    t.extractionGeneric = prompt(
        "Przeanalizuj poniższy dokument i wyodrębnij dane.\n"
        "\n"
        "Odpowiedz wyłącznie jednym obiektem JSON o dokładnie takiej strukturze. Dla brakujących wartości użyj null. "
        "Daty w formacie \"YYYY-MM-DD\", kwoty jako liczby z kropką jako separatorem dziesiętnym.",
        extractionSkeletons::generic, "", "Tekst dokumentu:");

    // Passing a field such as t.extractionInvoice copies it into the parameter, and the move below
    // empties only that copy, so the table keeps its text. The enrollment prompt can be handed to
    // two rules for the same reason. Types without a prompt of their own pass std::nullopt, which
    // is different from an empty prompt.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The order of the values must match what TagRule expects. The fourth and the last value
        // do not vary between the default types, so they are fixed here instead of being
        // parameters.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Keywords are matched as substrings, so short words that hide inside longer ones
    // ("monit" in "monitor", "wz") are avoided.
    t.defaultTagRules = {
        type("invoice", "Faktura", {"faktura", "rachunek"}, t.extractionInvoice),
        type("deliveryNote", "Dokument dostawy", {"dokument dostawy", "list przewozowy", "wydanie zewnętrzne"},
             std::nullopt),
        type("bankStatement", "Wyciąg bankowy", {"wyciąg bankowy", "wyciąg z konta", "zestawienie transakcji"},
             t.extractionBankStatement),
        type("insurancePolicy", "Polisa ubezpieczeniowa", {"polisa", "ubezpieczenie"}, std::nullopt),
        type("quote", "Oferta", {"oferta", "kosztorys", "wycena"}, std::nullopt),
        type("contract", "Umowa", {"umowa", "porozumienie"}, std::nullopt),
        type("reminder", "Wezwanie do zapłaty", {"wezwanie do zapłaty", "przypomnienie o płatności", "ponaglenie"},
             std::nullopt),
        type("termination", "Wypowiedzenie", {"wypowiedzenie", "rozwiązanie umowy"}, std::nullopt),
        type("manual", "Instrukcja obsługi", {"instrukcja", "podręcznik", "poradnik"}, std::nullopt),
        type("enrollment", "Zaświadczenie o wpisie",
             {"zaświadczenie o wpisie", "immatrykulacja", "zaświadczenie o studiach"}, t.extractionEnrollment),
        type("schoolEnrollment", "Zaświadczenie o uczęszczaniu do szkoły",
             {"zaświadczenie o uczęszczaniu", "zaświadczenie ze szkoły"}, t.extractionEnrollment),
        type("other", "Inne dokumenty", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Jesteś asystentem do analizy dokumentów. Odpowiadaj wyłącznie jednym obiektem JSON, bez dodatkowych "
        "wyjaśnień.";
    // The reply is meant to replace the selected passage as it stands, so anything added to it,
    // even quotation marks, would end up in the document.
    t.draftRewriteSystem =
        "Przeredagowujesz zaznaczony fragment dokumentu. Odpowiedz wyłącznie nowym fragmentem - bez wyjaśnień, bez "
        "nagłówka, bez cudzysłowów i bez powtarzania otaczającego tekstu.";
    // Follows up on an answer that was too long, as its first sentence says. It names the exact
    // start and end of the wanted text, which is stricter than the list of bans in
    // draftRewriteSystem.
    t.draftRewriteStrictSuffix =
        "WAŻNE: Twoja ostatnia odpowiedź zawierała więcej niż sam tekst zastępczy. Odpowiedz TERAZ WYŁĄCZNIE tekstem, "
        "który zastępuje zaznaczony fragment. Nie powtarzaj ani jednego słowa z tekstu przed nim ani po nim. Nie pisz "
        "wstępu. Zacznij od razu od pierwszego słowa tekstu zastępczego i zakończ po jego ostatnim słowie.";
    // Keep the placeholders in double braces unchanged when editing the labels; they are the same
    // six as in the Norwegian table. The selection stands between the text before and after it, in
    // document order.
    t.draftRewriteUser =
        "Sekcja: {{HEADING}}\n"
        "\n"
        "Kluczowe fakty:\n"
        "{{FACTS}}\n"
        "\n"
        "Tekst przed:\n"
        "{{BEFORE}}\n"
        "\n"
        "Zaznaczony fragment:\n"
        "{{SELECTION}}\n"
        "\n"
        "Tekst po:\n"
        "{{AFTER}}\n"
        "\n"
        "Polecenie: {{INSTRUCTION}}";
    // Leaving out a field is how the model reports that the excerpts do not settle it. A missing
    // key is therefore a normal result, not a malformed reply.
    t.draftFactsSystem =
        "Wyodrębniasz wartości nazwanych pól z fragmentów dokumentów. Odpowiedz WYŁĄCZNIE jednym obiektem JSON: nazwa "
        "pola jako klucz, wartość jako ciąg znaków. Pomiń każde pole, na które fragmenty nie odpowiadają "
        "jednoznacznie. Niczego nie wymyślaj.";
    // {{FIELDS}} and {{EXCERPTS}} are placeholders. The labels above them match the words "pola"
    // and "fragmenty" in draftFactsSystem, which lets the model relate its instructions to the two
    // blocks.
    t.draftFactsUser =
        "Pola:\n"
        "{{FIELDS}}\n"
        "\n"
        "Fragmenty dokumentów:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Jesteś asystentem do nadawania nazw plikom. Odpowiadaj wyłącznie jednym obiektem JSON, bez dodatkowych "
        "wyjaśnień.";
    // The second example is spelled without Polish diacritics, "Zdjecie" and "Plaza", whereas the
    // photo type's display name below keeps them. It joins three words, within the allowed range
    // of two to five.
    t.imageNamingInstruction =
        "Utwórz trafną, krótką i zwięzłą nazwę pliku dla tego obrazu (od 2 do 5 słów połączonych podkreśleniami, BEZ "
        "rozszerzenia pliku), np. \"Paragon_Supermarket\" lub \"Zdjecie_Wakacje_Plaza\". Odpowiedz wyłącznie w "
        "formacie JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Jesteś precyzyjnym asystentem do wyodrębniania ustrukturyzowanych danych z dokumentów firmowych. Odpowiadaj "
        "wyłącznie jednym obiektem JSON, bez dodatkowych wyjaśnień.";
    t.documentTextFallbackLabel = "Tekst dokumentu:";
    // Tells the model which source wins when OCR and a decoded code disagree: an IBAN with one
    // misread digit in the OCR text should be taken from the code. The stated order of BIC,
    // recipient, IBAN and amount is that of the EPC payment code and must not be rearranged.
    t.barcodeSectionIntro =
        "Dokument zawiera ponadto następujące kody kreskowe/kody QR odczytane maszynowo. Ta treść jest dokładna i "
        "bardziej wiarygodna niż tekst OCR – korzystaj z niej w pierwszej kolejności, gdy tylko zawiera istotne dane "
        "(kod QR EPC/Giro zawiera na przykład BIC, odbiorcę, IBAN i kwotę w tej kolejności):";
    t.barcodePageLabel = "strona";

    // The refusal inside the quotation marks has to stay identical to chatNoInfoAnswer. It is
    // split over two adjacent literals here, so searching for the whole sentence finds only the
    // other place. The space before the split is part of the text.
    t.chatSystemMessage =
        "Jesteś pomocnym asystentem, który odpowiada na pytania dotyczące osobistej bazy wiedzy użytkownika. "
        "Odpowiadaj WYŁĄCZNIE faktami, które dosłownie występują w ponumerowanych fragmentach poniżej – nigdy nie "
        "wymyślaj liczb, nazw ani faktów. Jeśli fragmenty nie zawierają odpowiedzi, odpowiedz dokładnie: „Baza wiedzy "
        "nie zawiera informacji na ten temat.” Powołuj się na wykorzystane fragmenty ich numerami, np. [1]. "
        "Odpowiadaj w tym samym języku, w którym zadano pytanie.";
    t.chatContextIntro = "Fragmenty z bazy wiedzy:";
    t.chatHistoryIntro = "Dotychczasowa rozmowa:";
    t.chatQuestionIntro = "Pytanie:";
    t.chatAnswerInstruction = "Odpowiedz bezpośrednio na pytanie – nie powtarzaj fragmentów ani tych instrukcji.";
    t.chatImageDescribeSystemMessage =
        "Precyzyjnie opisujesz zdjęcia na potrzeby późniejszego wyszukiwania dokumentów. Skup się na tym, co "
        "obiektywnie widać: przedmiotach, ich stanie, widocznych uszkodzeniach lub wadach, a każdy tekst, liczbę lub "
        "kod błędu odczytaj dokładnie tak, jak są wyświetlane. Żadnych domysłów wykraczających poza to, co widać.";
    t.chatImageDescribeInstruction =
        "Opisz dokładnie to zdjęcie. Odczytaj bez zmian każdy widoczny tekst, liczbę lub kod błędu.";
    // This label and the next keep the prose description apart from the recognized text.
    // chatAttachmentSystemNote relies on that difference when it says which of the two to take
    // numbers from.
    t.chatImageContextIntro = "Opis załączonego zdjęcia:";
    t.chatImageRecognizedTextLabel = "Tekst rozpoznany na zdjęciu (dosłownie, odczytany na urządzeniu):";
    // %@ is a placeholder and must remain inside the Polish quotation marks.
    t.chatAttachmentIntro = "Treść załączonego dokumentu „%@”:";
    // Lets the attachment answer a question even when the excerpts say nothing, which the refusal
    // rule in chatSystemMessage would otherwise prevent. Where a photo has both a description and
    // recognized text, an identifier is taken from the latter. A total that does not fit its rows
    // is to be pointed out, not corrected silently.
    t.chatAttachmentSystemNote =
        "Do tej wiadomości dołączono zdjęcie lub dokument; jego treść znajduje się poniżej. Na pytania dotyczące "
        "załącznika odpowiadaj bezpośrednio na podstawie tej treści. Fragmenty z bazy wiedzy są jedynie dodatkowym "
        "kontekstem, a odpowiedzi o braku informacji nie wolno używać, gdy załącznik odpowiada na pytanie. Jeśli do "
        "zdjęcia dołączono zarówno opis, jak i rozpoznany tekst, liczby, daty i identyfikatory bierz z rozpoznanego "
        "tekstu – jest on odczytany dosłownie, a opis to tylko proza. Tabelę odtwórz jako tabelę i nie pomijaj "
        "żadnego wiersza. Jeśli podana suma nie zgadza się ze składnikami, wskaż, którego wiersza to dotyczy, zamiast "
        "po cichu ją poprawiać.";
    // The count stands after a colon or after "równej dokładnie", because Polish nouns change with
    // the number: 1 projekt, 2 projekty, 5 projektów. Both places use %1$d and so read the same
    // argument; with 3 the model is asked for 3 drafts and an array of 3 strings. Keep this
    // phrasing when editing.
    t.chatSupportSystemMessage =
        "Przygotowujesz projekty odpowiedzi dla obsługi klienta. Otrzymujesz przychodzącą wiadomość od klienta oraz "
        "ponumerowane fragmenty z bazy wiedzy firmy. Napisz alternatywne projekty odpowiedzi (liczba projektów: "
        "%1$d), które mógłby wysłać pracownik wsparcia, różniące się podejściem (na przykład bezpośrednie "
        "rozwiązanie albo pytanie doprecyzowujące). Każde twierdzenie opieraj na fragmentach i nigdy nie wymyślaj "
        "faktów, których one nie obejmują. Pisz w języku klienta, w formie gotowej do wysłania, bez symboli "
        "zastępczych. Odpowiedz wyłącznie w formacie JSON, bez dodatkowych wyjaśnień: obiekt z jedynym kluczem "
        "\"suggestions\", którego wartością jest tablica ciągów znaków o liczbie elementów równej dokładnie %1$d, po "
        "jednym na projekt; każdy ciąg to pełny, gotowy do wysłania tekst danego projektu, nigdy etykieta ani symbol "
        "zastępczy.";
    // Wants one more draft that differs in approach, not just in wording. %@ must stay at the end,
    // after the colon that introduces the drafts already written.
    t.chatSupportAnotherDraft =
        "Napisz dokładnie jeszcze jeden projekt odpowiedzi. Musi wyraźnie różnić się podejściem i sformułowaniami od "
        "już napisanych projektów – inne ujęcie, a nie przeredagowanie. Już napisane projekty:\n"
        "%@";
    t.chatSupportMessageIntro = "Przychodząca wiadomość od klienta:";
    // Calls the values from the business system decisive, so that the model follows them when an
    // excerpt says something else.
    t.chatBusinessContextIntro =
        "Zweryfikowane dane z podłączonego systemu biznesowego – te wartości są rozstrzygające:";
    t.chatNoInfoAnswer = "Baza wiedzy nie zawiera informacji na ten temat.";
    // Concerns only a closing list of sources. Whether references appear inside the text is
    // settled by the four templates that follow.
    t.chatNoSourceListInstruction =
        "Nigdy nie dołączaj listy źródeł na końcu odpowiedzi – aplikacja sama wyświetla źródła.";
    t.chatTemplateBriefWithSources =
        "Odpowiadaj możliwie najkrócej – najwyżej dwa, trzy zdania. Powołuj się w tekście na wykorzystane fragmenty "
        "ich numerami, np. [1].";
    // States the ban on references explicitly; merely leaving out the request would not be enough,
    // since chatSystemMessage already asks for numbered references.
    t.chatTemplateBriefNoSources =
        "Odpowiadaj możliwie najkrócej – najwyżej dwa, trzy zdania. Nie umieszczaj w tekście odwołań do źródeł.";
    t.chatTemplateDetailedWithSources =
        "Odpowiadaj szczegółowo i w przejrzystej strukturze: najpierw krótkie podsumowanie, potem istotne szczegóły z "
        "fragmentów. Powołuj się w tekście na wykorzystane fragmenty ich numerami, np. [1].";
    t.chatTemplateDetailedNoSources =
        "Odpowiadaj szczegółowo i w przejrzystej strukturze: najpierw krótkie podsumowanie, potem istotne szczegóły z "
        "fragmentów. Nie umieszczaj w tekście odwołań do źródeł.";
    // The examples show the two kinds of gap to close: a missing topic ("a brutto?") and a pronoun
    // without its person ("czy ona nosi okulary?"). The conversation supplies what is missing, and
    // a question without gaps is to come back unchanged.
    t.chatRewriteSystemMessage =
        "Przeformułuj pytanie uzupełniające użytkownika w jedno pełne, samodzielnie zrozumiałe pytanie do "
        "wyszukiwania. Wykorzystaj rozmowę, aby rozwiązać odniesienia (np. „a brutto?” albo „czy ona nosi "
        "okulary?”). Odpowiedz WYŁĄCZNIE przeformułowanym pytaniem, w języku pytania. Jeśli pytanie jest już "
        "samodzielnie zrozumiałe, powtórz je bez zmian.";
    // Asks for one short question when several answers fit, for example when two people in the
    // excerpts match the same description. It rules out the fixed refusal here, because
    // information does exist.
    t.chatClarifyInstruction =
        "Jeśli pytanie jest niejednoznaczne, a fragmenty zawierają kilka możliwych odpowiedzi – na przykład kilka "
        "modeli, wersji lub osób – zadaj JEDNO krótkie pytanie doprecyzowujące zamiast zgadywać lub używać odpowiedzi "
        "o braku informacji.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Zdjęcie";
    content.photo.keywords = {"zdjęcie", "fotografia"};
    // The closing blank line and the one that opens the explanation leave room for the JSON shape
    // between them. Keep both when editing, or the shape will run into the prose.
    content.photo.header =
        "Opisz to zdjęcie w postaci danych strukturalnych. Odpowiedz dokładnie jednym obiektem JSON w tej postaci:\n\n";
    // Describes the keys of the photo object, whose names stay in English. An image without
    // readable text yields an empty string for "textInImage". For people, only visible traits are
    // wanted, never a first name or surname.
    content.photo.explanation =
        "\n\n\"scene\": co przedstawia zdjęcie, w jednym zdaniu. \"setting\": wnętrze czy plener oraz rodzaj miejsca. "
        "\"people\": ile osób widać i co można o nich powiedzieć na podstawie wyglądu – ubiór, przybliżona grupa "
        "wiekowa, co robią; nigdy imię ani nazwisko. \"objects\" i \"animals\": główne elementy na zdjęciu. "
        "\"textInImage\": czytelny tekst na zdjęciu lub pusty ciąg znaków. \"colors\": dominujące kolory. "
        "\"lighting\": światło dzienne, noc, flesz, pod światło itp. \"mood\": ogólne wrażenie. \"keywords\": od "
        "pięciu do dziesięciu słów kluczowych do wyszukiwania. Nie pomijaj niczego, co widać; nie wymyślaj niczego, "
        "czego nie widać.";
    return content;
}

}  // namespace

// Returns a pointer to a single const object that is created on first use and lives until the
// program ends, so callers may keep the pointer but do not own it. If build() throws, for instance
// when memory runs out, the static stays uninitialized and the next call tries again.
const LanguageContent* languageContent::pl() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
