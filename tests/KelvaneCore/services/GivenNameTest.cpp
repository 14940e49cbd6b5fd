/*
 * Checks the rules a name goes through when it is given, found on disk, stored, shown or sent in a
 * download header. A given name passes through judge, whose verdict holds the kept name or the
 * refusal, while found and foundName take names that already exist and are more lenient. shownForm
 * turns stored bytes into readable text and storedForm leads back. Names are byte strings that
 * need not be valid UTF-8, and their limit of 255 counts bytes, not characters. Most tests walk a
 * table of inputs and expected results.
 */
#include "KelvaneCore/services/GivenName.h"
#include "tests/support/NameInputs.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane {
namespace {

TEST(GivenNameTest, BlankIsWhiteSpaceSeparatorsAndInvisibleCharactersOnly) {
    for (const char* blank : {"", "\r\n", " \t ", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\xA0", "\xE3\x80\x80",
                              "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xC2\x85", " \xE2\x80\x8B\n\xEF\xBB\xBF "})
        EXPECT_TRUE(givenname::isBlank(blank)) << blank;
    // A stray byte such as \xE8 and a control character such as \x01 count as content here.
    // Whether a name may hold them is decided by judge, not by the blank check.
    for (const char* text : {"a", "\xE8", " \xE8 ", ".", "\x01",
                             "\xE2\x80\x8B"
                             "x"})
        EXPECT_FALSE(givenname::isBlank(text)) << text;
    // The caller passes the member's name, and the sentence puts it in quotes.
    EXPECT_EQ(givenname::blankRefusal("name"), "\"name\" must not be empty.");
}

TEST(GivenNameTest, AKeptNameIsTrimmedAndShortenedWithItsBytesAsGiven) {
    // When trimming leaves nothing, the result is nullopt and not an empty string.
    EXPECT_EQ(givenname::accepted("\xE2\x80\x8B"), std::nullopt);
    EXPECT_EQ(givenname::accepted(" \xC2\xA0Plans\r\n"), "Plans");
    // A byte that is not valid UTF-8 is neither replaced nor dropped, so the name still matches
    // the bytes it came with.
    EXPECT_EQ(givenname::accepted("r\xE8gle.txt"), "r\xE8gle.txt");
    EXPECT_EQ(givenname::accepted("it's a \"quoted\" name.txt"), "it's a \"quoted\" name.txt");
    // The literal is split because a hex escape takes in all hex digits after it: joined, the "a"
    // would become part of \x8B. Other literals here are split for the same reason.
    EXPECT_EQ(givenname::accepted("\xE2\x80\x8B"
                                  "a\xEF\xBB\xBF"),
              "a")
        << "an invisible character at an end goes as white space does";
    EXPECT_EQ(givenname::accepted("a\xE2\x80\x8B"
                                  "b"),
              "a\xE2\x80\x8B"
              "b")
        << "inside, it is kept";
    // Trimming must not take this invisible ending, as it belongs to the character before it.
    EXPECT_EQ(givenname::accepted("Love \xE2\x9D\xA4\xEF\xB8\x8F"), "Love \xE2\x9D\xA4\xEF\xB8\x8F")
        << "a variation selector ends an emoji";

    // The name is 300 bytes long. The four bytes of ".txt" are kept and the base is cut to 251,
    // which makes 255.
    const std::string longName = std::string(296, 'N') + ".txt";
    EXPECT_EQ(givenname::shortened(longName), std::string(251, 'N') + ".txt");
    EXPECT_EQ(givenname::shortened(std::string(150000, 'N')), std::string(255, 'N'));
    // Never inside a character: 100 two-byte letters and an extension.
    std::string letters;
    // The letters take 400 bytes. Beside ".pdf" there is room for 251, but whole two-byte letters
    // fill only 250, so the result has 254 bytes.
    for (int i = 0; i < 200; ++i) letters += "\xC3\xA9";
    const std::string cut = givenname::shortened(letters + ".pdf");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.size() % 2, 0u) << "whole letters and \".pdf\"";
    EXPECT_TRUE(cut.ends_with(".pdf"));
    // A "." far back starts no extension.
    EXPECT_EQ(givenname::shortened(std::string(100, 'a') + "." + std::string(300, 'b')).size(), 255u);
}

// The header carries two names: a plain ASCII one for simple clients and a percent-encoded UTF-8
// one.
TEST(GivenNameTest, DownloadNamesKeepEveryCharacterApartAndStaySmall) {
    struct Case {
        std::string name, plain, encoded;
    };
    // In the plain form a character that cannot stay becomes one "_", even if it has several
    // bytes, while an invalid byte becomes "_" and its hex, which keeps \xE8 and \xE9 apart. The
    // encoded form starts from the shown form: \xE8 is shown as %E8, and encoding that percent
    // sign gives %25E8. An empty name falls back to "download" in both.
    const std::vector<Case> cases = {
        {"R\xC3\xA9sum\xC3\xA9 \"v2\".pdf", "R_sum_ _v2_.pdf", "R%C3%A9sum%C3%A9%20%22v2%22.pdf"},
        {"a;b\\c\td.txt", "a_b_c_d.txt", "a%3Bb%255Cc%2509d.txt"},  // as listed: "a;b%5Cc%09d.txt"
        {"\xF0\x9F\x93\x84.pdf", "_.pdf", "%F0%9F%93%84.pdf"},
        {"r\xE8gle.txt", "r_E8gle.txt", "r%25E8gle.txt"},
        {"r\xE9gle.txt", "r_E9gle.txt", "r%25E9gle.txt"},
        {"it's (1).txt", "it's (1).txt", "it%27s%20%281%29.txt"},
        {"", "download", "download"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(givenname::asciiForm(c.name), c.plain) << c.name;
        EXPECT_EQ(givenname::attachmentDisposition(c.name),
                  "attachment; filename=\"" + c.plain + "\"; filename*=UTF-8''" + c.encoded)
            << c.name;
    }
    EXPECT_EQ(givenname::shownForm("r\xE8gle"), "r%E8gle");

    // A name stored before the length rule, and names whose every byte is encoded.
    for (const std::string& name : {std::string(150000, 'N') + ".txt", std::string(255, ' '), std::string(255, '\xE8'),
                                    std::string(85 * 3, 'x')}) {
        // Names of 255 bytes can outgrow the limit once encoded: spaces take three characters
        // each, 765 in all, and \xE8 takes five as %25E8, 1275 in all. The value therefore has to
        // be shortened further than the name itself.
        const std::string value = givenname::attachmentDisposition(name);
        EXPECT_LE(value.size(), 1000u);
        // The encoded name must follow the two apostrophes directly, without an opening quote.
        EXPECT_EQ(value.find("filename*=UTF-8''\""), std::string::npos);
        EXPECT_FALSE(value.ends_with("''")) << "never an empty encoded name";
    }
}

// Each row gives judge one name and kind, then checks the outcome, the text, the status and the
// sentence for the window.
TEST(GivenNameTest, OneVerdictPerNameAndKind) {
    using givenname::NameKind;
    using Outcome = givenname::Verdict::Outcome;
    const std::string refusedSlash = "\"filename\" must not contain \"/\" or \"\\\".";
    const std::string control = "\"filename\" must not contain control characters.";
    struct Case {
        std::string given;
        NameKind kind;
        // True for a store kept in a folder on disk, where a name with a leading dot is refused.
        bool bound;
        Outcome outcome;
        // Holds the kept name when the outcome accepts it, otherwise the full refusal sentence.
        std::string nameOrRefusal;
    };
    std::string letters;
    for (int i = 0; i < 200; ++i) letters += "\xC3\xA9";
    // The kind decides much of the outcome. A tag may hold "/" or end in a dot; documents and
    // folders may not hold a slash, and lose trailing dots and spaces, so "report.txt. ." becomes
    // "report.txt". An answer keeps line breaks and tabs, but a question does not. Trimming comes
    // before the dot check, so " .. " is refused as "..". The name with a zero byte is built with
    // its length, since a plain literal would end there.
    const std::vector<Case> cases = {
        {"report.txt", NameKind::document, false, Outcome::asGiven, "report.txt"},
        {" x .txt", NameKind::document, false, Outcome::trimmed, "x .txt"},
        {"\xC2\xA0\xE2\x80\x8B", NameKind::folder, false, Outcome::refused, "\"filename\" must not be empty."},
        {"a/b.txt", NameKind::document, false, Outcome::refused, refusedSlash},
        {"a\\b.txt", NameKind::folder, false, Outcome::refused, refusedSlash},
        {"a/b", NameKind::tag, false, Outcome::asGiven, "a/b"},
        {std::string("a\0b", 3), NameKind::document, false, Outcome::refused, control},
        {"a\x01"
         "b",
         NameKind::store, false, Outcome::refused, control},
        {"a\nb", NameKind::question, false, Outcome::refused, control},
        {"a\x7f"
         "b",
         NameKind::chat, false, Outcome::refused, control},
        {"a\xC2\x9B"
         "b",
         NameKind::tag, false, Outcome::refused, control},
        {"inv\xE2\x80\xAEtxt.exe", NameKind::document, false, Outcome::refused, control},
        {"a\xE2\x81\xA6"
         "b",
         NameKind::smartFolder, false, Outcome::refused, control},
        {"line one\nline\ttwo", NameKind::answer, false, Outcome::asGiven, "line one\nline\ttwo"},
        {"a\x01"
         "b",
         NameKind::note, false, Outcome::refused, control},
        {".", NameKind::document, false, Outcome::refused, "\"filename\" must not be \".\" or \"..\"."},
        {" .. ", NameKind::folder, false, Outcome::refused, "\"filename\" must not be \".\" or \"..\"."},
        {".", NameKind::tag, false, Outcome::asGiven, "."},
        {".my notes", NameKind::document, false, Outcome::asGiven, ".my notes"},
        {".my notes", NameKind::document, true, Outcome::refused,
         "\"filename\" must not start with \".\" in a store kept in a folder: it would be hidden there."},
        {letters + ".txt", NameKind::document, false, Outcome::shortened, letters.substr(0, 250) + ".txt"},
        {std::string(300, 'C'), NameKind::chat, false, Outcome::shortened, std::string(255, 'C')},
        {"r\xE8gle.txt", NameKind::document, true, Outcome::asGiven, "r\xE8gle.txt"},
        // Decided once, for every way a name comes in.
        {"a\xE2\x80\xA8"
         "b.txt",
         NameKind::document, false, Outcome::refused, control},
        {"a\xE2\x80\xA9"
         "b",
         NameKind::tag, false, Outcome::refused, control},
        {"line\xE2\x80\xA8two", NameKind::answer, false, Outcome::asGiven, "line\xE2\x80\xA8two"},
        {"\xEF\xBB\xBFreport.txt", NameKind::document, false, Outcome::trimmed, "report.txt"},
        {"q.txt\xC2\xA0", NameKind::document, false, Outcome::trimmed, "q.txt"},
        {"a.", NameKind::document, false, Outcome::trimmed, "a"},
        {"report.txt. .", NameKind::document, false, Outcome::trimmed, "report.txt"},
        {"Plans.", NameKind::folder, false, Outcome::trimmed, "Plans"},
        {"...", NameKind::document, false, Outcome::refused, "\"filename\" must not be \".\" or \"..\"."},
        {"v2.", NameKind::tag, false, Outcome::asGiven, "v2."},
        {"CON", NameKind::document, false, Outcome::asGiven, "CON"},
        {"nul.txt", NameKind::document, false, Outcome::asGiven, "nul.txt"},
    };
    for (const auto& c : cases) {
        const auto verdict = givenname::judge(c.given, "filename", c.kind, c.bound);
        SCOPED_TRACE(c.given);
        EXPECT_EQ(verdict.outcome, c.outcome);
        // Only one of the two texts is meaningful for a verdict, so the outcome chooses which is
        // compared.
        EXPECT_EQ(verdict.refused() ? verdict.refusal : verdict.name, c.nameOrRefusal);
        // Trimmed and shortened names count as accepted and give 200 just as untouched ones do.
        EXPECT_EQ(verdict.status, verdict.refused() ? 400 : 200);
        // The window says the same sentence about "The name", never the request's member.
        std::string shown = c.nameOrRefusal;
        // The expected sentence is derived by replacing the leading quoted member. This relies on
        // the refusals in the table starting with "filename" in quotes.
        if (verdict.refused()) shown.replace(0, std::string_view("\"filename\"").size(), "The name");
        EXPECT_EQ(verdict.shownRefusal, verdict.refused() ? shown : std::string());
    }
}

// The next free form of a name: numbered before its extension, within the length a name may
// have, never cut inside a character, and never the name it stands beside.
TEST(GivenNameTest, TheNextFreeFormIsNumberedWithinTheLengthAndNeverTheTakenName) {
    // 85 characters of three bytes each fill the 255 bytes exactly, so adding an extension and a
    // number forces a cut.
    std::string letters;
    for (int i = 0; i < 85; ++i) letters += "\xE6\x96\x87";
    struct Case {
        std::string name;
        int n;
        // When false, a dot in the name starts no extension and the number goes at the very end.
        bool hasExtension;
        std::string numbered;
    };
    // A dot at the start or end of a name starts no extension, so ".profile" and "a." get the
    // number at the end. For long names the number and extension are reserved first: " 2.txt"
    // takes 6 bytes and leaves 249 for the base, which is 249 letters "L" or 83 characters of
    // three bytes.
    const std::vector<Case> cases = {
        {"Invoice.pdf", 2, true, "Invoice 2.pdf"},
        {"README", 2, true, "README 2"},
        {"archive.tar.gz", 3, true, "archive.tar 3.gz"},
        {"a.", 2, true, "a. 2"},
        {".profile", 2, true, ".profile 2"},
        {"Pricing \xE2\x80\x93 en.pricing", 2, false, "Pricing \xE2\x80\x93 en.pricing 2"},
        {std::string(251, 'L') + "1.txt", 2, true, std::string(249, 'L') + " 2.txt"},
        {std::string(300, 'L'), 12, true, std::string(252, 'L') + " 12"},
        // Three bytes a character: the base gives way by whole characters.
        {letters + ".txt", 2, true, letters.substr(0, 83 * 3) + " 2.txt"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 40 bytes to keep failure messages for the long names readable.
        SCOPED_TRACE(c.name.substr(0, 40));
        const std::string got = givenname::numbered(c.name, c.n, c.hasExtension);
        EXPECT_EQ(got, c.numbered);
        EXPECT_LE(got.size(), givenname::maximumBytes);
    }
    // Taken names are passed by, the name itself first; a long name's numbered forms stay apart.
    std::set<std::string> taken = {"Invoice.pdf", "Invoice 2.pdf", "Invoice 4.pdf"};
    // The set is captured by reference, so names inserted by the loop below are seen as taken in
    // its next turn.
    const auto isTaken = [&](const std::string& name) { return taken.count(name) > 0; };
    EXPECT_EQ(givenname::nextFree("Report.pdf", isTaken), "Report.pdf");
    // The lowest gap wins: 2 is taken and 3 is free, although 4 is taken again.
    EXPECT_EQ(givenname::nextFree("Invoice.pdf", isTaken), "Invoice 3.pdf");
    // Shortened, this is 251 letters and ".txt". The first turn returns that name itself and the
    // next ones number it from 2 to 12, with the base shrinking from 249 to 248 letters when the
    // number gets two digits.
    const std::string longName = std::string(260, 'x') + ".txt";
    for (int i = 0; i < 12; ++i) {
        // value() throws if no free form was found, which would fail the test here.
        const std::string free = givenname::nextFree(givenname::shortened(longName), isTaken).value();
        EXPECT_LE(free.size(), givenname::maximumBytes);
        // insert reports false for a name already in the set, so a number lost in shortening would
        // show up as a repeat.
        EXPECT_TRUE(taken.insert(free).second) << "the free form " << free << " was taken";
    }
    // Bracketed forms count from 1; past the last form there is no free name, never a taken one.
    using givenname::Numbering;
    EXPECT_EQ(givenname::numbered("Invoice.pdf", 1, true, Numbering::bracketed), "Invoice (1).pdf");
    // The suffix " (12)" takes five bytes, which leaves 250 for the base.
    EXPECT_EQ(givenname::numbered(std::string(300, 'L'), 12, true, Numbering::bracketed),
              std::string(250, 'L') + " (12)");
    std::set<std::string> full = {"Scan.txt"};
    // Fills the plain name and the numbers 2 to 998, so that 999 is the only form left under the
    // first limit.
    for (int n = 2; n <= 998; ++n) full.insert("Scan " + std::to_string(n) + ".txt");
    const auto isFull = [&](const std::string& name) { return full.count(name) > 0; };
    // The last argument is the highest number tried, itself included. Once 999 is taken too, the
    // same limit gives nullopt, while 1000 allows one more form.
    EXPECT_EQ(givenname::nextFree("Scan.txt", isFull, true, 999), "Scan 999.txt");
    full.insert("Scan 999.txt");
    EXPECT_EQ(givenname::nextFree("Scan.txt", isFull, true, 999), std::nullopt);
    EXPECT_EQ(givenname::nextFree("Scan.txt", isFull, true, 1000), "Scan 1000.txt");
    std::set<std::string> bracketed = {"Scan.txt", "Scan (1).txt", "Scan (2).txt"};
    const auto isBracketed = [&](const std::string& name) { return bracketed.count(name) > 0; };
    // Bracketed numbering tries 1 and 2, both taken, and then finds 3. With a limit of 2 the
    // search ends without a name.
    EXPECT_EQ(givenname::nextFree("Scan.txt", isBracketed, true, 3, Numbering::bracketed), "Scan (3).txt");
    EXPECT_EQ(givenname::nextFree("Scan.txt", isBracketed, true, 2, Numbering::bracketed), std::nullopt);
}

// A name passed for one kind is no name of another: a tag may hold "/", a folder may not.
TEST(GivenNameTest, ANameIsWrittenOnlyAsTheKindTheRulePassedItFor) {
    // An accepted verdict carries a checked name that remembers its kind. It is asserted first
    // because the next lines dereference it.
    const auto tag = givenname::judge("a/b", "name", givenname::NameKind::tag);
    ASSERT_TRUE(tag.checked);
    EXPECT_EQ(tag.checked->textAs(givenname::NameKind::tag), "a/b");
    // Asking for the text as another kind throws instead of returning it, so a tag holding "/"
    // cannot end up as a folder name.
    EXPECT_THROW(tag.checked->textAs(givenname::NameKind::folder), std::invalid_argument);
    // A control character would be refused in a given name, but a directory that already exists
    // has to stay reachable under its real bytes.
    const auto folder = givenname::found("sub\x01dir", givenname::NameKind::folder);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->textAs(givenname::NameKind::folder), "sub\x01dir") << "a found directory keeps its bytes";
    EXPECT_THROW(folder->textAs(givenname::NameKind::store), std::invalid_argument);
}

TEST(GivenNameTest, NamesOfOneFolderCompareByCanonicalEquivalence) {
    // The same visible name in two spellings: the accented letter as one character, or a plain "e"
    // followed by a combining accent. The byte strings differ in length, 9 against 10, so
    // comparing bytes would call them different.
    const std::string composed = "caf\xC3\xA9.txt";
    const std::string decomposed = "cafe\xCC\x81.txt";
    EXPECT_TRUE(givenname::sameName(composed, decomposed));
    EXPECT_TRUE(givenname::sameName("Caf\xC3\xA9", "Cafe\xCC\x81"));
    EXPECT_FALSE(givenname::sameName("caf\xE9.txt", composed)) << "a byte that is not UTF-8 stays itself";
    EXPECT_FALSE(givenname::sameName("Report.txt", "report.txt")) << "case counts";
}

// A file on disk under any spelling of a name takes the name, in either order.
TEST(GivenNameTest, AFolderOnDiskHoldsANameUnderEverySpellingOfIt) {
    for (const auto& row : testing::equivalentSpellings()) {
        // Each pair runs both ways, because either spelling may be the one already on disk.
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(row.label + (swapped ? ", the other on disk" : ""));
            // A new folder for each turn keeps a file from an earlier spelling from answering for
            // this one.
            const auto folder = testing::makeTempFolder("taken");
            testing::writeFile(folder / (swapped ? row.other : row.one), "x");
            // The query picks the spelling that was not written, so a match cannot come from equal
            // strings in the row.
            EXPECT_TRUE(givenname::takenIn(folder, swapped ? row.one : row.other));
            // Guards against an answer that is true for a folder merely because it holds a file.
            EXPECT_FALSE(givenname::takenIn(folder, "unrelated.txt"));
            std::filesystem::remove_all(folder);
        }
    }
}

TEST(GivenNameTest, AnUntouchedFieldKeepsTheStoredBytesAndATypedNameIsKeptAsTyped) {
    struct Case {
        std::string typed;
        std::string stored;
        std::string name;
    };
    // If the typed text equals the shown form of the stored name, the field was left alone and the
    // stored bytes come back: "bad%E8name.txt" returns the name with \xE8. After an edit, as in
    // "bad%E8name 2.txt", the "%E8" is plain text and is not decoded. An emptied field stays empty
    // and does not fall back to the stored name.
    const std::vector<Case> cases = {
        {"bad%E8name.txt", "bad\xE8name.txt", "bad\xE8name.txt"},
        {"bad\xEF\xBF\xBDname.txt", "bad\xE8name.txt", "bad\xEF\xBF\xBDname.txt"},
        {"bad%E8name 2.txt", "bad\xE8name.txt", "bad%E8name 2.txt"},
        {"report.txt", "report.txt", "report.txt"},
        {"summary.txt", "report.txt", "summary.txt"},
        {"a\xE2\x80\x8B"
         "b.txt",
         "a\xE2\x80\x8B"
         "b.txt",
         "a\xE2\x80\x8B"
         "b.txt"},
        {"", "bad\xE8name.txt", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(givenname::typedName(c.typed, c.stored), c.name) << c.typed;
}

TEST(GivenNameTest, AFoundNameIsKeptUnderTheNameTheRuleGives) {
    using givenname::NameKind;
    // Being found does not make a name usable: blank ones and ".." still give nullopt.
    EXPECT_EQ(givenname::foundName("\xE2\x80\xA8", NameKind::document), std::nullopt);
    EXPECT_EQ(givenname::foundName("..", NameKind::folder), std::nullopt);
    // A file's name is its bytes on disk: its shown form is what makes it readable.
    for (const std::string& name :
         {std::string(" a\x01"
                      "b\\c.txt\n"),
          std::string("inv\xE2\x80\xAEtxt.exe"), std::string("caf\xE9.txt"), std::string("a%01b.txt")})
        EXPECT_EQ(givenname::foundName(name, NameKind::document), name);
    // A tag is not a path, so its backslash is kept.
    EXPECT_EQ(givenname::foundName("a\\b", NameKind::tag), "a\\b");
    // The leading space goes and the control character is escaped. The space after "Paid" stays,
    // since it was not at the end.
    EXPECT_EQ(givenname::foundName(" Paid \x01", NameKind::tag), "Paid %01") << "a tag is trimmed as a given one";
}

// Two stored names never show alike: what cannot show as itself is "%" and hex, and so is a
// "%" that would read as such an escape; the shown form leads back to the stored bytes.
TEST(GivenNameTest, TwoStoredNamesNeverShowAlike) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    // A percent sign is escaped only when two hex digits follow. In "%%41" the first is followed
    // by "%4" and stays, the second by "41" and becomes %25, giving "%%2541". A space is escaped
    // at the start or end of a path part, as in "Sub /a.txt", but not inside one, and "/" itself
    // is kept.
    const std::vector<Case> cases = {
        {"a\x01"
         "b.txt",
         "a%01b.txt"},
        {"a%01b.txt", "a%2501b.txt"},
        {"a\\b.txt", "a%5Cb.txt"},
        {"a%5Cb.txt", "a%255Cb.txt"},
        {"r\xE8gle.txt", "r%E8gle.txt"},
        {"r%E8gle.txt", "r%25E8gle.txt"},
        {"100%.txt", "100%.txt"},
        {"50% off.txt", "50% off.txt"},
        {"%%41", "%%2541"},
        {"a\tb.txt", "a%09b.txt"},
        {"a\x7F"
         "b.txt",
         "a%7Fb.txt"},
        {"inv\xE2\x80\xAEtxt.exe", "inv%E2%80%AEtxt.exe"},
        {"a\xE2\x80\xA8"
         "b.txt",
         "a%E2%80%A8b.txt"},
        {"q.txt\xC2\xA0", "q.txt%C2%A0"},
        {"\xEF\xBB\xBFq.txt", "%EF%BB%BFq.txt"},
        {" q.txt", "%20q.txt"},
        {"a b.txt", "a b.txt"},
        {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"Sub /a.txt", "Sub%20/a.txt"},
        {"Sub/a.txt", "Sub/a.txt"},
    };
    std::set<std::string> shown;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(givenname::shownForm(c.stored), c.shown);
        // Escaping must be reversible, otherwise a name picked by its shown form could lead to
        // other bytes than those stored.
        EXPECT_EQ(givenname::storedForm(givenname::shownForm(c.stored)), c.stored);
        // The table pairs names with their own escaped look, such as \x01 and the text "%01", so a
        // missing escape would give a repeat here.
        EXPECT_TRUE(shown.insert(givenname::shownForm(c.stored)).second);
    }
}

// A store's, a tag's and a smart folder's name is given, never found on disk: what the rule
// keeps shows as typed, "/", "\" and "%" too, and what cannot show as itself is refused. A
// folder's name found on disk keeps its escaped form.
TEST(GivenNameTest, AGivenNameShowsAsTypedAndAFoundOneEscaped) {
    using givenname::NameKind;
    const std::string bidi = "inv\xE2\x80\xAEtxt";
    const std::string invalid = "r\xE8gle";
    struct Row {
        std::string given;
        std::string store;  // shown form of the name kept, or the refusal for every given kind
        // Expected shown form when the same bytes are found as a folder's name and therefore kept
        // untrimmed.
        std::string folderOnDisk;
    };
    // The two columns part where escaping applies: "100%AB" is shown as typed for a store, but as
    // "100%25AB" for a folder, because "%AB" would read as an escape. In "R&D / Lab" the slash
    // divides a folder's name into parts, so the spaces beside it stand at the ends of parts and
    // are escaped.
    const std::vector<Row> rows = {
        {"R&D / Lab", "R&D / Lab", "R&D%20/%20Lab"},
        {"Obra \\ Casa", "Obra \\ Casa", "Obra %5C Casa"},
        {"100%AB", "100%AB", "100%25AB"},
        {"Obra \\ Casa 100%AB", "Obra \\ Casa 100%AB", "Obra %5C Casa 100%25AB"},
        {bidi, "\"name\" must not contain control characters.", "inv%E2%80%AEtxt"},
        {invalid, "\"name\" must be UTF-8 text.", "r%E8gle"},
        {"Lab ", "Lab", "Lab%20"},
    };
    for (const NameKind kind : {NameKind::store, NameKind::tag, NameKind::smartFolder}) {
        // Begun anew for each kind, since names must look different only among names of one kind.
        std::set<std::string> shown;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.given);
            const auto verdict = givenname::judge(row.given, "name", kind);
            EXPECT_EQ(verdict.refused() ? verdict.refusal : givenname::shownForm(verdict.name, kind), row.store);
            // A refused name has no shown form to compare, so the remaining checks cover kept
            // names only.
            if (verdict.refused()) continue;
            EXPECT_TRUE(shown.insert(givenname::shownForm(verdict.name, kind)).second);
            // A name found for such a kind (a package's, a file's tag) shows as typed too.
            EXPECT_EQ(givenname::shownForm(*givenname::foundName(row.given, kind), kind), row.store);
        }
        // A found name holding what the rule refuses shows it escaped; one older than the rule too.
        EXPECT_EQ(givenname::shownForm(*givenname::foundName(invalid, kind), kind), "r%E8gle");
        // These raw strings skip judge and foundName, as an older stored name would. Characters
        // that cannot be shown are then still escaped, and so are spaces and tabs at the ends.
        EXPECT_EQ(givenname::shownForm(bidi, kind), "inv%E2%80%AEtxt");
        EXPECT_EQ(givenname::shownForm(" Lab\t", kind), "%20Lab%09");
    }
    std::set<std::string> shown;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given);
        const auto found = givenname::foundName(row.given, NameKind::folder);
        ASSERT_TRUE(found);
        EXPECT_EQ(givenname::shownForm(*found, NameKind::folder), row.folderOnDisk);
        // "Lab " is kept with its space and shown as "Lab%20", so it cannot be mistaken for a
        // folder called "Lab".
        EXPECT_TRUE(shown.insert(givenname::shownForm(*found, NameKind::folder)).second);
    }
}

}  // namespace
}  // namespace kelvane
