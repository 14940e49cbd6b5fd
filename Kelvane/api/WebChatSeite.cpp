// Page language, interface texts and the filled-in page template of the question page.
#include "Kelvane/api/WebChatSeite.h"
#include "KelvaneCore/services/TextFolding.h"

#include "content/defaults/AppLanguage.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

using Texte = std::map<std::string, std::string>;

// Picks the language of the question page, holds its interface texts and fills them into the page
// template. A request goes through sprache(), which settles on "en", "de" or "ar", and then
// through html(), which gets the merged texts from texte(), turns them into JSON and replaces the
// placeholders in a copy of vorlage(). The three tables are constants built at first use, with
// English as the base that the other two are laid over. Keys are shared with the page's script,
// which looks them up by name, so a key renamed here must be renamed there too.
const Texte& english() {
    // Built once, on the first call, and kept until the program ends. Names in single braces are
    // not filled in here but by fmt() in the page's script: "p. {n}" with n = 3 becomes "p. 3". A
    // name the script does not pass turns into empty text, so {store}, {n} and {s} must keep their
    // spelling in each language.
    static const Texte texte = {
        {"title", "Ask the Document Store"},
        {"store", "Knowledge store"},
        {"newChat", "New conversation"},
        {"ask", "Ask"},
        {"placeholder", "Question about \xE2\x80\x9C{store}\xE2\x80\x9D \xE2\x80\xA6"},
        {"footer", "Answers come from the documents of this knowledge store. Every statement carries its source."},
        {"answering", "Answering \xE2\x80\xA6"},
        {"queue", "The computer is answering another question \xE2\x80\x93 yours is next."},
        {"page", "p. {n}"},
        {"answeredIn", "Answered in {s} s"},
        {"noStores", "No knowledge store is shared on the network yet."},
        {"webOff", "The question page has been switched off by whoever runs Kelvane on this computer."},
        {"needsPassword",
         "This knowledge store needs its password: ask a question or press Enter in the picker to give it."},
        {"offline", "No connection to the computer."},
        {"pwTitle", "Password for \xE2\x80\x9C{store}\xE2\x80\x9D"},
        {"pwWrong", "The password was not accepted."},
        {"continue", "Continue"},
        {"sourcesTitle", "Sources \xE2\x80\x93 click to view or download"},
        {"download", "Download"},
        {"close", "Close"},
        {"loading", "Loading \xE2\x80\xA6"},
        {"noPreview", "No page preview for this file \xE2\x80\x93 download it instead."},
        {"cancel", "Cancel"},
        {"pwLabel", "Password"},
        {"qLabel", "Question"},
        {"pwHint",
         "This knowledge store is protected. You get the password from whoever runs Kelvane on this computer; it is kept only while this page is open."},
        {"cutOff", "The answer was cut off before it was complete."},
        {"stop", "Stop"},
        {"stopped", "Stopped before the answer was complete."},
        {"lengthLimit", "The answer was cut off at its length limit."},
        {"tooManyTries", "Too many password attempts \xE2\x80\x93 please try again in {s} s."},
        {"failed", "The answer could not be completed. Please try again later."},
        {"notReady", "This knowledge store cannot answer questions at the moment. Please try again later."},
        {"notShared", "This knowledge store is no longer shared."},
        {"busy", "The computer is busy right now. Please try again in a moment."},
        {"nothingRelevant", "No excerpt matched the question closely enough \u2013 the documents may not cover it."},
        {"emptyStore", "This knowledge store holds no documents yet."},
        {"downloadFailed", "The file could not be downloaded."},
        {"fileMissing", "The file of this document is not available on the computer."},
        {"previewFailed", "The page could not be shown."},
        {"docGone", "This document is no longer in the knowledge store."},
    };
    // The caller gets the shared table itself, not a copy; texte() copies it before it changes
    // anything.
    return texte;
}

// The German texts, laid over the English ones by texte(). A key left out here does not break the
// page, it shows the English sentence instead.
const Texte& deutsch() {
    static const Texte texte = {
        {"title", "Den Dokumentenspeicher fragen"},
        {"store", "Wissensspeicher"},
        {"newChat",
         "Neues Gespr\xC3\xA4"
         "ch"},
        {"ask", "Fragen"},
        {"placeholder", "Frage zu \xE2\x80\x9E{store}\xE2\x80\x9C \xE2\x80\xA6"},
        {"footer", "Die Antworten stammen aus den Dokumenten dieses Wissensspeichers. Jede Aussage nennt ihre Quelle."},
        {"answering", "Antwort wird geschrieben \xE2\x80\xA6"},
        {"queue",
         "Der Computer beantwortet gerade eine andere Frage \xE2\x80\x93 Ihre ist als N\xC3\xA4"
         "chste dran."},
        {"page", "S. {n}"},
        {"answeredIn", "Beantwortet in {s} s"},
        {"noStores", "Im Netzwerk ist noch kein Wissensspeicher freigegeben."},
        {"webOff", "Die Person, die Kelvane auf diesem Computer betreibt, hat die Frageseite ausgeschaltet."},
        {"needsPassword",
         "Dieser Wissensspeicher braucht sein Passwort: Stellen Sie eine Frage oder dr\u00FCcken Sie in der Auswahl die Eingabetaste, um es einzugeben."},
        {"offline", "Keine Verbindung zum Computer."},
        {"pwTitle", "Passwort f\xC3\xBCr \xE2\x80\x9E{store}\xE2\x80\x9C"},
        {"pwWrong", "Das Passwort wurde nicht angenommen."},
        {"continue", "Weiter"},
        {"sourcesTitle", "Quellen \xE2\x80\x93 zum Ansehen oder Herunterladen klicken"},
        {"download", "Herunterladen"},
        {"close",
         "Schlie\xC3\x9F"
         "en"},
        {"loading", "Wird geladen \xE2\x80\xA6"},
        {"noPreview", "F\xC3\xBCr diese Datei gibt es keine Seitenvorschau \xE2\x80\x93 laden Sie sie herunter."},
        {"cancel", "Abbrechen"},
        {"pwLabel", "Passwort"},
        {"qLabel", "Frage"},
        {"pwHint",
         "Dieser Wissensspeicher ist gesch\u00FCtzt. Das Passwort erhalten Sie von der Person, die Kelvane auf diesem Computer betreibt; es bleibt nur gespeichert, solange diese Seite ge\u00F6ffnet ist."},
        {"cutOff", "Die Antwort wurde abgebrochen, bevor sie vollst\u00E4ndig war."},
        {"stop", "Anhalten"},
        {"stopped", "Angehalten, bevor die Antwort vollst\u00E4ndig war."},
        {"lengthLimit", "Die Antwort wurde an ihrer L\u00E4ngengrenze abgeschnitten."},
        {"tooManyTries", "Zu viele Passwortversuche \xE2\x80\x93 bitte versuchen Sie es in {s} s noch einmal."},
        {"failed", "Die Antwort konnte nicht fertiggestellt werden. Bitte versuchen Sie es sp\u00E4ter noch einmal."},
        {"notReady",
         "Dieser Wissensspeicher kann gerade keine Fragen beantworten. Bitte versuchen Sie es sp\u00E4ter noch einmal."},
        {"notShared", "Dieser Wissensspeicher ist nicht mehr freigegeben."},
        {"busy", "Der Computer ist gerade ausgelastet. Bitte versuchen Sie es gleich noch einmal."},
        {"nothingRelevant",
         "Kein Auszug passte genau genug zur Frage \u2013 die Dokumente behandeln sie vielleicht nicht."},
        {"emptyStore", "Dieser Wissensspeicher enth\u00E4lt noch keine Dokumente."},
        {"downloadFailed", "Die Datei konnte nicht heruntergeladen werden."},
        {"fileMissing", "Die Datei dieses Dokuments ist auf dem Computer nicht vorhanden."},
        {"previewFailed", "Die Seite konnte nicht angezeigt werden."},
        {"docGone", "Dieses Dokument ist nicht mehr im Wissensspeicher."},
    };
    return texte;
}

// The Arabic texts, used together with the right-to-left direction that html() sets for "ar". Its
// entries stand in a slightly different order from the other tables, which has no effect because
// the map sorts by key.
const Texte& arabisch() {
    // The names in braces stay in Latin letters inside the Arabic sentences, since the script
    // compares them letter by letter. The text is stored in reading order; the browser does the
    // right-to-left layout.
    static const Texte texte =
        {
            {"title",
             "\u0627\u0633\u0623\u0644 \u0645\u062E\u0632\u0646 \u0627\u0644\u0645\u0633\u062A\u0646\u062F\u0627\u062A"},
            {"store", "\u0645\u062E\u0632\u0646 \u0627\u0644\u0645\u0639\u0631\u0641\u0629"},
            {"newChat", "\u0645\u062D\u0627\u062F\u062B\u0629 \u062C\u062F\u064A\u062F\u0629"},
            {"ask", "\u0627\u0633\u0623\u0644"},
            {"placeholder", "\u0633\u0624\u0627\u0644 \u0639\u0646 \u201C{store}\u201D \u2026"},
            {"footer",
             "\u062A\u0623\u062A\u064A \u0627\u0644\u0625\u062C\u0627\u0628\u0627\u062A \u0645\u0646 \u0645\u0633\u062A\u0646\u062F\u0627\u062A \u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646. \u0643\u0644 \u0645\u0639\u0644\u0648\u0645\u0629 \u062A\u062D\u0645\u0644 \u0645\u0635\u062F\u0631\u0647\u0627."},
            {"answering", "\u062C\u0627\u0631\u064D \u0627\u0644\u0631\u062F \u2026"},
            {"queue",
             "\u0627\u0644\u062D\u0627\u0633\u0648\u0628 \u064A\u062C\u064A\u0628 \u0639\u0646 \u0633\u0624\u0627\u0644 \u0622\u062E\u0631 \u2013 \u0633\u0624\u0627\u0644\u0643 \u0627\u0644\u062A\u0627\u0644\u064A."},
            {"page", "\u0635. {n}"},
            {"answeredIn", "\u0623\u064F\u062C\u064A\u0628 \u0641\u064A {s} \u062B"},
            {"noStores",
             "\u0644\u0627 \u064A\u0648\u062C\u062F \u0645\u062E\u0632\u0646 \u0645\u0639\u0631\u0641\u0629 \u0645\u0634\u062A\u0631\u0643 \u0639\u0644\u0649 \u0627\u0644\u0634\u0628\u0643\u0629 \u0628\u0639\u062F."},
            {"webOff",
             "\u0623\u0648\u0642\u0641 \u0645\u0646 \u064A\u0634\u063A\u0651\u0644 Kelvane \u0639\u0644\u0649 \u0647\u0630\u0627 \u0627\u0644\u062D\u0627\u0633\u0648\u0628 \u0635\u0641\u062D\u0629 \u0627\u0644\u0623\u0633\u0626\u0644\u0629."},
            {"needsPassword",
             "\u064A\u062D\u062A\u0627\u062C \u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646 \u0625\u0644\u0649 \u0643\u0644\u0645\u0629 \u0645\u0631\u0648\u0631\u0647: \u0627\u0637\u0631\u062D \u0633\u0624\u0627\u0644\u064B\u0627 \u0623\u0648 \u0627\u0636\u063A\u0637 Enter \u0641\u064A \u0627\u0644\u0642\u0627\u0626\u0645\u0629 \u0644\u0625\u062F\u062E\u0627\u0644\u0647\u0627."},
            {"offline",
             "\u0644\u0627 \u064A\u0648\u062C\u062F \u0627\u062A\u0635\u0627\u0644 \u0628\u0627\u0644\u062D\u0627\u0633\u0648\u0628."},
            {"pwTitle",
             "\u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631 \u0644\u0640 \u201C{store}\u201D"},
            {"pwWrong",
             "\u0644\u0645 \u062A\u064F\u0642\u0628\u0644 \u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631."},
            {"continue", "\u0645\u062A\u0627\u0628\u0639\u0629"},
            {"sourcesTitle",
             "\u0627\u0644\u0645\u0635\u0627\u062F\u0631 \u2013 \u0627\u0646\u0642\u0631 \u0644\u0644\u0639\u0631\u0636 \u0623\u0648 \u0627\u0644\u062A\u0646\u0632\u064A\u0644"},
            {"download", "\u062A\u0646\u0632\u064A\u0644"},
            {"close", "\u0625\u063A\u0644\u0627\u0642"},
            {"loading", "\u062C\u0627\u0631\u064D \u0627\u0644\u062A\u062D\u0645\u064A\u0644 \u2026"},
            {"noPreview",
             "\u0644\u0627 \u062A\u0648\u062C\u062F \u0645\u0639\u0627\u064A\u0646\u0629 \u0644\u0647\u0630\u0627 \u0627\u0644\u0645\u0644\u0641 \u2013 \u0646\u0632\u0651\u0644\u0647 \u0628\u062F\u0644\u0627\u064B \u0645\u0646 \u0630\u0644\u0643."},
            {"cancel", "\u0625\u0644\u063A\u0627\u0621"},
            {"pwLabel", "\u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631"},
            {"qLabel", "\u0627\u0644\u0633\u0624\u0627\u0644"},
            {"pwHint", "\u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646 \u0645\u062D\u0645\u064A. \u062A\u062D\u0635\u0644 \u0639\u0644\u0649 \u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631 \u0645\u0645\u0646 \u064A\u0634\u063A\u0651\u0644 Kelvane \u0639\u0644\u0649 \u0647\u0630\u0627 \u0627\u0644\u062D\u0627\u0633\u0648\u0628\u061B \u0648\u062A\u0628\u0642\u0649 \u0645\u062D\u0641\u0648\u0638\u0629 \u0645\u0627 \u062F\u0627\u0645\u062A \u0647\u0630\u0647 \u0627\u0644\u0635\u0641\u062D\u0629 \u0645\u0641\u062A\u0648\u062D\u0629 \u0641\u0642\u0637."},
            {"lengthLimit",
             "\u0642\u064F\u0637\u0639\u062A \u0627\u0644\u0625\u062C\u0627\u0628\u0629 \u0639\u0646\u062F \u062D\u062F\u0651 \u0637\u0648\u0644\u0647\u0627."},
            {"tooManyTries",
             "\u0645\u062D\u0627\u0648\u0644\u0627\u062A \u0643\u062B\u064A\u0631\u0629 \u0644\u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631 \u2013 \u064A\u064F\u0631\u062C\u0649 \u0627\u0644\u0645\u062D\u0627\u0648\u0644\u0629 \u0645\u062C\u062F\u062F\u064B\u0627 \u0628\u0639\u062F {s} \u062B\u0627\u0646\u064A\u0629."},
            {"stop", "\u0625\u064A\u0642\u0627\u0641"},
            {"stopped",
             "\u0623\u064F\u0648\u0642\u0641\u062A \u0627\u0644\u0625\u062C\u0627\u0628\u0629 \u0642\u0628\u0644 \u0627\u0643\u062A\u0645\u0627\u0644\u0647\u0627."},
            {"cutOff",
             "\u0627\u0646\u0642\u0637\u0639\u062A \u0627\u0644\u0625\u062C\u0627\u0628\u0629 \u0642\u0628\u0644 \u0623\u0646 \u062A\u0643\u062A\u0645\u0644."},
            {"failed",
             "\u062A\u0639\u0630\u0651\u0631 \u0625\u0643\u0645\u0627\u0644 \u0627\u0644\u0625\u062C\u0627\u0628\u0629. \u064A\u0631\u062C\u0649 \u0627\u0644\u0645\u062D\u0627\u0648\u0644\u0629 \u0644\u0627\u062D\u0642\u064B\u0627."},
            {"notReady",
             "\u0644\u0627 \u064A\u0633\u062A\u0637\u064A\u0639 \u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646 \u0627\u0644\u0625\u062C\u0627\u0628\u0629 \u0639\u0646 \u0627\u0644\u0623\u0633\u0626\u0644\u0629 \u062D\u0627\u0644\u064A\u064B\u0627. \u064A\u0631\u062C\u0649 \u0627\u0644\u0645\u062D\u0627\u0648\u0644\u0629 \u0644\u0627\u062D\u0642\u064B\u0627."},
            {"notShared",
             "\u0644\u0645 \u064A\u0639\u062F \u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646 \u0645\u0634\u062A\u0631\u0643\u064B\u0627."},
            {"busy",
             "\u0627\u0644\u062D\u0627\u0633\u0648\u0628 \u0645\u0634\u063A\u0648\u0644 \u062D\u0627\u0644\u064A\u064B\u0627. \u064A\u0631\u062C\u0649 \u0627\u0644\u0645\u062D\u0627\u0648\u0644\u0629 \u0628\u0639\u062F \u0642\u0644\u064A\u0644."},
            {"nothingRelevant",
             "\u0644\u0645 \u064A\u0637\u0627\u0628\u0642 \u0623\u064A \u0645\u0642\u062A\u0637\u0641 \u0627\u0644\u0633\u0624\u0627\u0644 \u0628\u062F\u0631\u062C\u0629 \u0643\u0627\u0641\u064A\u0629 \u2013 \u0631\u0628\u0645\u0627 \u0644\u0627 \u062A\u062A\u0646\u0627\u0648\u0644\u0647 \u0627\u0644\u0645\u0633\u062A\u0646\u062F\u0627\u062A."},
            {"emptyStore",
             "\u0644\u0627 \u064A\u062D\u062A\u0648\u064A \u0647\u0630\u0627 \u0627\u0644\u0645\u062E\u0632\u0646 \u0639\u0644\u0649 \u0645\u0633\u062A\u0646\u062F\u0627\u062A \u0628\u0639\u062F."},
            {"downloadFailed",
             "\u062A\u0639\u0630\u0651\u0631 \u062A\u0646\u0632\u064A\u0644 \u0627\u0644\u0645\u0644\u0641."},
            {"fileMissing",
             "\u0645\u0644\u0641 \u0647\u0630\u0627 \u0627\u0644\u0645\u0633\u062A\u0646\u062F \u063A\u064A\u0631 \u0645\u062A\u0648\u0641\u0631 \u0639\u0644\u0649 \u0627\u0644\u062D\u0627\u0633\u0648\u0628."},
            {"previewFailed",
             "\u062A\u0639\u0630\u0651\u0631 \u0639\u0631\u0636 \u0627\u0644\u0635\u0641\u062D\u0629."},
            {"docGone",
             "\u0644\u0645 \u064A\u0639\u062F \u0647\u0630\u0627 \u0627\u0644\u0645\u0633\u062A\u0646\u062F \u0645\u0648\u062C\u0648\u062F\u064B\u0627 \u0641\u064A \u0627\u0644\u0645\u062E\u0632\u0646."},
        };
    return texte;
}

// Cuts a language tag down to its first two characters in lower case, so "de-AT" and "DE" both
// give "de". The result is only a candidate: known() decides whether it is a language the page can
// use.
std::string lowerTwo(std::string_view text) {
    std::string out;
    // substr() shortens the length to what is there, so an empty or one-letter text gives an empty
    // or one-letter code, which known() then refuses.
    out += textFolding::asciiLowercased(text.substr(0, 2));
    return out;
}

// A language the page has texts in: a page marked French over English texts would be read
// out with French rules, so only these are picked.
bool known(const std::string& code) {
    // Both conditions must hold. "fr" is in sprachen but has no table here, so it is refused. A
    // new language therefore needs its table, a branch in texte() and its code in this comparison,
    // and it must also be in sprachen.
    return std::find(WebChatSeite::sprachen.begin(), WebChatSeite::sprachen.end(), code) !=
               WebChatSeite::sprachen.end() &&
           (code == "en" || code == "de" || code == "ar");
}

// Splits at the separator and leaves out empty pieces, so "a,,b" gives "a" and "b", and an empty
// text gives no pieces at all. The pieces point into the given text, which must outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The comparison includes the end itself, so a text that ends in a separator gets one last
    // round, which finds an empty piece and adds nothing.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        // The last piece runs to the end of the text. Without this line, adding 1 to npos below
        // would wrap round to 0 and the loop would start over for ever.
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        // Steps over the separator; after the last piece this lies beyond text.size() and ends the
        // loop.
        start = end + 1;
    }
    return out;
}

// Replaces each occurrence in place. The text searched for must not be empty, because an empty one
// is found at each position and the loop would not end while it inserts something.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// Tries the sources in falling order of weight and returns at the first usable code, so the result
// is one of "en", "de" and "ar" whatever the request contains.
std::string WebChatSeite::sprache(const std::optional<std::string>& erzwungen,
                                  const std::optional<std::string>& acceptLanguage) {
    // A forced language without texts is not an error: "fr" simply falls through to the header,
    // just as if nothing had been forced.
    if (erzwungen) {
        std::string code = lowerTwo(*erzwungen);
        if (known(code)) return code;
    }
    // The header is kept in a named string because the pieces cut from it below are views into it.
    // A missing header becomes an empty text, which gives no pieces and skips the loop.
    const std::string header = acceptLanguage.value_or("");
    // Position alone counts, the q weights are not compared. With "fr-FR, de;q=0.5, en;q=0.9"
    // French is passed over and German is taken, although English has the higher weight.
    for (auto element : pieces(header, ',')) {
        // Cuts off the parameters: " de;q=0.5" becomes " de" and "q=0.5", and only the first part
        // is looked at.
        auto parts = pieces(element, ';');
        // An element made of semicolons alone has no parts, so front() must not be called on it.
        // The blanks are trimmed next, because " de" would otherwise be shortened to a blank and a
        // d and not be recognised.
        std::string_view first = parts.empty() ? std::string_view() : parts.front();
        while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
        while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
        // Regional forms are reduced to their language here, so "ar-EG" is served with the Arabic
        // texts. A "*" is no known code and the next element is tried.
        std::string code = lowerTwo(first);
        if (known(code)) return code;
    }
    // Reached only when neither the forced language nor the header gave a usable code. Just the
    // first preferred language is considered, not the rest of the list.
    auto preferred = AppLanguage::preferredLocalizations();
    std::string code = lowerTwo(preferred.empty() ? std::string("en") : preferred.front());
    // A program running in a language without page texts, such as French, ends up with the English
    // page.
    return known(code) ? code : "en";
}

// Returns a map of its own for each call, so the caller may change it without touching the shared
// tables.
std::map<std::string, std::string> WebChatSeite::texte(const std::string& sprache) {
    // Starting from a full English copy means each English key is present in the result, however
    // incomplete a translation is.
    Texte texte = english();
    // The comparison is exact: "DE" or "de-AT" would get the English texts, so the code should
    // come from sprache(). A null pointer means there is nothing to lay over the English copy.
    const Texte* translated = sprache == "de" ? &deutsch() : sprache == "ar" ? &arabisch() : nullptr;
    // Assigning by key overwrites the English text, and a key that exists only in the translation
    // is added.
    if (translated)
        for (const auto& [key, text] : *translated) texte[key] = text;
    return texte;
}

// Builds the finished page for one request. The language should be a code from sprache(), since it
// goes into the lang attribute and also decides the texts and the writing direction.
std::string WebChatSeite::html(const std::string& sprache, const std::optional<std::string>& startSlug) {
    // The class name is needed because the new variable hides the function of the same name from
    // this point on.
    auto texte = WebChatSeite::texte(sprache);
    // A text that is not UTF-8 is shown with replacement characters, never the page without its texts.
    std::string json = nlohmann::json(texte).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Inside a script element the browser ends the script at a closing tag even within a string.
    // "<\/" means the same as "</" to the script but does not form such a tag. This has to follow
    // dump(), which would otherwise escape the added backslash and make it part of the text.
    replaceAll(json, "</", "<\\/");
    auto title = texte.find("title");
    // A copy of the constant template, so filling it in leaves the template untouched for the next
    // request.
    std::string page(vorlage());
    // The replacements run one after the other over the whole page, so a value put in early is
    // searched again for the later placeholders. Interface texts must therefore not contain names
    // in double braces; their own single braces are left alone. The script also reads this
    // language back to write the seconds, "0,1" in German.
    replaceAll(page, "{{LANG}}", sprache);
    // Arabic is the one language with texts here that is written from right to left. The styles
    // mostly use inline start and end margins, so the layout turns with this value.
    replaceAll(page, "{{DIR}}", sprache == "ar" ? "rtl" : "ltr");
    // The title stands in two places of the template, the title element and the hidden part of the
    // heading, and both are filled. The bare program name is used only if the tables have lost
    // their "title" entry.
    replaceAll(page, "{{TITLE}}", title == texte.end() ? "Kelvane" : title->second);
    // Put in without quotes around it, because the JSON object is already a valid value for the
    // script's constant T.
    replaceAll(page, "{{TEXTE}}", json);
    // Without a start slug the script's START is empty, and the page opens the store remembered by
    // the browser, or else the first one in the list.
    replaceAll(page, "{{SLUG}}", startSlug.value_or(""));
    return page;
}

}  // namespace kelvane
