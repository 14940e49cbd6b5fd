/*
 * Checks how a text is cut at paragraph breaks, sent piece by piece to the chat handler and joined
 * again, and how the target language is read from a command, chosen by default and named. The
 * fixture puts a stub into the global handler slot; it records each call and builds its reply from
 * the user text, so a test can compare what was sent with what came back. The handler is shared
 * state, so it is reset after each test.
 */
#include "KelvaneCore/extraction/Uebersetzung.h"

#include "KelvaneCore/services/CoreServices.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kelvane {
namespace {

class UebersetzungTest : public ::testing::Test {
protected:
    // The stub captures this, so it must not stay in the global slot once the fixture is gone. The
    // Failures test also relies on starting without a handler.
    void TearDown() override { CoreServices::reset(); }

    struct Call {
        std::optional<std::string> system;
        std::string user;
        std::string mime;
    };
    std::vector<Call> calls;

    void installStub(std::function<std::string(const std::string&)> reply) {
        CoreServices::chatHandler = [this, reply](const std::optional<std::string>& system, const std::string& user,
                                                  const std::optional<Data>& image, const std::string& mime,
                                                  const TokenCallback& onToken) {
            // Translation sends text only and does not stream, so neither an image nor a token
            // callback may arrive here.
            EXPECT_FALSE(image);
            EXPECT_FALSE(onToken);
            calls.push_back({system, user, mime});
            return reply(user);
        };
    }
};

TEST_F(UebersetzungTest, PiecesProgressAndJoin) {
    // The spaces and the line break around the reply are absent from the expected result: each
    // reply is trimmed before the pieces are joined with a blank line.
    installStub([](const std::string& user) { return "  Piece of " + std::to_string(user.size()) + " characters.\n"; });
    std::vector<std::pair<int, int>> progress;
    auto record = [&](int piece, int pieces) { progress.emplace_back(piece, pieces); };

    // 2501 characters in two paragraphs: two requests.
    const std::string first(1500, 'a'), second(999, 'b');
    // 1500 + 2 + 999 = 2501, one more than fits a single request. The cut falls on the blank line,
    // which is sent with neither piece.
    std::string text = first + "\n\n" + second;
    ASSERT_EQ(text.size(), 2501u);
    EXPECT_EQ(Uebersetzung::uebersetze(text, "German", record),
              "Piece of 1500 characters.\n\nPiece of 999 characters.");
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].user, first);
    EXPECT_EQ(calls[1].user, second);
    EXPECT_EQ(calls[0].mime, "image/jpeg");
    EXPECT_EQ(calls[0].system, Uebersetzung::systemPrompt("German"));
    EXPECT_TRUE(calls[0].system->starts_with("You translate into German. Return ONLY the translation"));
    EXPECT_NE(calls[0].system->find(".\n\nKeep the structure:"), std::string::npos);

    // 2500 characters, counted as users see them, are one request.
    calls.clear();
    progress.clear();
    std::string accented;
    // 1250 accented letters, 2 line breaks and 1248 plain letters make exactly 2500 characters.
    // Counted in scalars it would be 3750 and need a second request.
    for (int i = 0; i < 1250; ++i) accented += "e\u0301";  // two scalars, one character
    accented += "\n\n" + std::string(1248, 'c');
    Uebersetzung::uebersetze(accented, "French", record);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));

    // White space only: no request, no progress.
    calls.clear();
    progress.clear();
    EXPECT_EQ(Uebersetzung::uebersetze(" \n\t \n", "German", record), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(progress.empty());
}

TEST_F(UebersetzungTest, Failures) {
    std::vector<std::pair<int, int>> progress;
    try {
        Uebersetzung::uebersetze("Hallo", "English", [&](int a, int b) { progress.emplace_back(a, b); });
        ADD_FAILURE() << "no error";
    } catch (const CoreServiceError& error) {
        EXPECT_STREQ(error.what(), "LLM is not configured in the core.");
    }
    // Progress is reported before the request goes out, so the piece that failed is already
    // listed.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));

    int n = 0;
    installStub([&](const std::string&) -> std::string {
        if (++n == 2) throw std::runtime_error("refused");
        return "Translated.";
    });
    // 4002 characters make two pieces and the second reply throws. The error reaches the caller,
    // and the first translated piece is not handed back.
    EXPECT_THROW(Uebersetzung::uebersetze(std::string(2000, 'a') + "\n\n" + std::string(2000, 'b'), "German"),
                 std::runtime_error);
}

TEST_F(UebersetzungTest, Zerlege) {
    // Without a paragraph break there is nowhere to cut, so the text stays one piece even above
    // 2500 characters.
    EXPECT_EQ(Uebersetzung::zerlege(std::string(6000, 'x')), (std::vector<std::string>{std::string(6000, 'x')}));
    const std::string a(1200, 'a'), b(1200, 'b'), c(1200, 'c');
    // a and b with their break come to 2402 characters and fit; c would raise that to 3604, so it
    // starts the next piece.
    EXPECT_EQ(Uebersetzung::zerlege(a + "\n\n" + b + "\n\n" + c), (std::vector<std::string>{a + "\n\n" + b, c}));
    // Leading empty paragraphs are dropped, later ones carried along.
    EXPECT_EQ(Uebersetzung::zerlege("\n\n\n\n" + a + "\n\n\n\n" + b + "\n\n" + c),
              (std::vector<std::string>{a + "\n\n\n\n" + b, c}));
}

TEST_F(UebersetzungTest, Trenne) {
    using R = Uebersetzung::Befehlsrest;
    struct Case {
        std::string in;
        R out;
    };
    // The first word counts as a language by its shape, not by a list: Klingon passes, while
    // thirteen letters or a comma or full stop in the word leave the whole input as text. Only one
    // white space character after the language is consumed, so a second space stays in the rest.
    // The nine-character Japanese sentence is refused although it is shorter than twelve.
    const std::vector<Case> cases = {
        {"German Guten Morgen, wie geht es?", {"German", "Guten Morgen, wie geht es?"}},
        {"  German  ", {"German", ""}},
        {"German  two spaces", {"German", " two spaces"}},
        {"German\nnext line", {"German", "next line"}},
        {" \n ", {std::nullopt, ""}},
        {"Abcdefghijklm is long", {std::nullopt, "Abcdefghijklm is long"}},
        {"Abcdefghijkl is twelve", {"Abcdefghijkl", "is twelve"}},
        {"Hello, world", {std::nullopt, "Hello, world"}},
        {"Fine. Thanks", {std::nullopt, "Fine. Thanks"}},
        {"pt-BR Bom dia", {"pt-BR", "Bom dia"}},
        {"今日は良い天気です", {std::nullopt, "今日は良い天気です"}},
        {"日本語", {"日本語", ""}},
        {"英文", {"英文", ""}},
        {"Klingon", {"Klingon", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(Uebersetzung::trenne(c.in), c.out) << c.in;
}

TEST_F(UebersetzungTest, VorgabeAndName) {
    const std::string german =
        "Sehr geehrte Damen und Herren, hiermit kündige ich meinen Vertrag fristgerecht zum Ende des Monats. Bitte "
        "bestätigen Sie mir den Eingang dieses Schreibens und das Datum der Beendigung.";
    const std::string english =
        "Dear Sir or Madam, I hereby terminate my contract with effect from the end of the month. Please confirm "
        "receipt of this letter and the date on which the contract ends.";
    // A text in another language goes into the user's own. One already in that language goes into
    // English, or into German when the user's language is English.
    EXPECT_EQ(Uebersetzung::vorgabe(german, "de"), "English");
    EXPECT_EQ(Uebersetzung::vorgabe(english, "de"), "German");
    EXPECT_EQ(Uebersetzung::vorgabe(english, "en"), "German");
    EXPECT_EQ(Uebersetzung::vorgabe(german, "en"), "English");
    // With no language to detect, the user's own language is the target.
    EXPECT_EQ(Uebersetzung::vorgabe("1234 5678 90", "de"), "German");
    EXPECT_EQ(Uebersetzung::vorgabe("", "fr"), "French");

    EXPECT_EQ(Uebersetzung::name("de"), "German");
    // Trimming and case folding serve the lookup only: an unknown code comes back exactly as
    // given, spaces included.
    EXPECT_EQ(Uebersetzung::name("  DE \n"), "German");
    EXPECT_EQ(Uebersetzung::name("Deutsch"), "Deutsch");
    EXPECT_EQ(Uebersetzung::name("qq"), "qq");
    EXPECT_EQ(Uebersetzung::name(" Xq "), " Xq ");
}

}  // namespace
}  // namespace kelvane
