// Translation of a text into a target language with the configured chat model, without
// any knowledge store, and the operations around it: cutting long texts into pieces,
// reading the rest of a "/translate" command, the default target and language names.
// Stateless; several translations may run at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Uebersetzung {
    //! Longest piece sent in one request, in user-perceived characters.
    static constexpr std::size_t pieceLength = 2500;

    //! Progress: number of the piece about to be sent (from 1) and the number of pieces.
    using Fortschritt = std::function<void(int stueck, int pieces)>;

    //! The translation, pieces sent one after another through the chat hook and joined
    //! with one empty line. Empty text gives empty text without a request. Throws
    //! CoreServiceError::notConfigured("LLM") without the hook (after the first progress
    //! report) and passes the hook's errors on.
    static std::string uebersetze(const std::string& text, const std::string& nach,
                                  const Fortschritt& fortschritt = {});

    //! The text in pieces of at most `pieceLength` characters, cut between paragraphs;
    //! a single longer paragraph stays one piece.
    static std::vector<std::string> zerlege(const std::string& text);

    struct Befehlsrest {
        std::optional<std::string> sprache;
        std::string text;
        bool operator==(const Befehlsrest&) const = default;
    };
    //! The rest of a "/translate" command split into target language and text.
    static Befehlsrest trenne(std::string_view befehlsrest);

    //! The default target for a text: English (German when the application's language is
    //! English) when the text is in the application's content language, else that
    //! language. `contentLanguage` is the application's content language code.
    static std::string vorgabe(std::string_view text, std::string_view contentLanguage);

    //! The English name of a short language code ("de" gives German); anything else comes
    //! back unchanged.
    static std::string name(std::string_view codeOderName);

    //! The system prompt for one request.
    static std::string systemPrompt(const std::string& sprache);

    Uebersetzung() = delete;

private:
    static bool istSprachname(std::string_view wort);
};

}  // namespace kelvane
