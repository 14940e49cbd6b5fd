/*
 * Tests how bytes of unknown encoding become UTF-8 text, from single names and marks up to whole
 * files. Most cases go through erkenne, which tries one reading after another and returns the text
 * with the encoding that produced it; stub detectors replace the statistical guess where a case
 * needs a fixed answer. Further tests cover charset names in headers and HTML, reading from disk,
 * first use by several threads, and random bytes. The last test holds the UTF-8 check and the
 * repair of ill-formed bytes to one rule.
 */
#include "KelvaneCore/extraction/Textkodierung.h"

#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "tests/support/TempHome.h"
#include "tests/support/UnwrittenPipe.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace kelvane {
namespace {

using K = Textkodierung;
using namespace std::string_literals;

// Built from iterators, so zero bytes are kept. The element type is unsigned char because values
// such as 0xFF would be a narrowing error in a list of signed char.
std::string bytes(std::initializer_list<unsigned char> b) {
    return std::string(b.begin(), b.end());
}

std::string fromHex(std::string_view hex) {
    std::string out;
    // Writing i + 1 < size() instead of subtracting from size() keeps an empty string from
    // wrapping around, and leaves out an odd last digit. "82b1" gives the two bytes 0x82 and 0xB1.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The optional is dereferenced unchecked, so the name must be one that kodierung knows.
const K::Kodierung& latin1() {
    static const K::Kodierung k = *K::kodierung("ISO-8859-1");
    return k;
}

// Finds nothing, which sends erkenne on to its fixed fallbacks and makes those cases independent
// of ICU's statistics.
K::Detector noDetector() {
    return [](std::string_view, const std::vector<K::Kodierung>&) { return std::optional<K::Erkannt>{}; };
}

// Returns the same detection whatever the bytes are. The lambda captures by copy because it
// outlives the parameters of this function.
K::Detector stub(K::Kodierung kodierung, std::string text, bool lossy = false) {
    return [=](std::string_view, const std::vector<K::Kodierung>&) {
        return std::optional<K::Erkannt>(K::Erkannt{kodierung, text, lossy});
    };
}

TEST(TextkodierungTest, DecodingSteps) {
    struct Case {
        std::string name;
        std::string input;
        std::optional<std::string> angegeben;
        K::Detector detector;
        std::string text;
        K::Kodierung kodierung;
    };
    const auto icu = K::Detector(&K::icuDetector);
    // The rows follow the order of the steps: byte order mark, declared charset, valid UTF-8,
    // detector, windows-1252, and last UTF-8 with repairs. A step that cannot read all bytes hands
    // on to the next, as "abc" does when declared utf-16le, since three bytes are no whole number
    // of units. windows-1252 fails only on its five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and
    // 0x9D. So E2 82 9D F0 9F reaches the repair, which reads U+209D and replaces the cut F0 9F
    // with one U+FFFD.
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt, icu, "", K::utf8()},
        {"UTF-8 mark alone", bytes({0xEF, 0xBB, 0xBF}), std::nullopt, icu, "", K::utf8()},
        {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}), std::nullopt, icu, "h\u00e9", K::utf8()},
        {"UTF-32LE mark", bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 0xAC, 0x20, 0, 0}), std::nullopt, icu, "A\u20ac",
         K::utf32LE()},
        {"UTF-32BE mark", bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}), std::nullopt, icu, "A", K::utf32BE()},
        {"UTF-16LE mark", bytes({0xFF, 0xFE, 'H', 0, 'i', 0, 0x3D, 0xD8, 0x00, 0xDE}), std::nullopt, icu,
         "Hi\U0001F600", K::utf16LE()},
        {"UTF-16BE mark", bytes({0xFE, 0xFF, 0, 'H', 0x00, 0xE9}), std::nullopt, icu, "H\u00e9", K::utf16BE()},
        {"UTF-16LE mark alone", bytes({0xFF, 0xFE}), std::nullopt, icu, "", K::utf16LE()},
        // 0x00110041 is beyond U+10FFFF, so the UTF-32 reading fails and UTF-16LE reads
        // everything after FF FE: U+0000, 'A', U+0011.
        {"failed UTF-32LE mark falls to UTF-16LE", bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0x11, 0}), std::nullopt, icu,
         std::string("\0A\x11", 3), K::utf16LE()},
        // An odd byte after a UTF-16 mark fails every mark and UTF-8; windows-1252 reads all.
        {"truncated UTF-16LE", bytes({0xFF, 0xFE, 'A'}), std::nullopt, noDetector(), "\u00ff\u00feA", K::windows1252()},
        {"unpaired surrogate in UTF-16LE", bytes({0xFF, 0xFE, 0x3D, 0xD8, 'A', 0}), std::nullopt, noDetector(),
         "\u00ff\u00fe=\u00d8A\0"s, K::windows1252()},
        {"declared ISO-8859-1 beats valid UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "ISO-8859-1", icu, "Gr\u00c3\u00bc\u00c3\u009fe", latin1()},
        {"declared name with quotes and case", "caf\xE9", " 'Iso-8859-1' ", icu, "caf\u00e9", latin1()},
        {"declared name unknown",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "x-no-such-charset", icu, "Gr\u00fc\u00dfe", K::utf8()},
        {"declared name empty", "abc", "", icu, "abc", K::utf8()},
        {"declared charset that fails", "abc", "utf-16le", icu, "abc", K::utf8()},
        {"declared charset decodes non-UTF-8", bytes({0x82, 0xA0}), "shift_jis", noDetector(), "\u3042", K::shiftJIS()},
        {"valid UTF-8", "\u65e5\u672c", std::nullopt, icu, "\u65e5\u672c", K::utf8()},
        {"invalid UTF-8 comes back as windows-1252", bytes({0xC3, 0x28}), std::nullopt, icu, "\u00c3(",
         K::windows1252()},
        {"windows-1252 euro sign", bytes({'5', 0x80}), std::nullopt, noDetector(), "5\u20ac", K::windows1252()},
        {"unassigned 0x81 gives repaired UTF-8", bytes({'a', 'b', 'c', 0x81}), std::nullopt, noDetector(), "abc\ufffd",
         K::utf8()},
        {"unassigned 0x8D in a cut sequence", bytes({0xE9, 0x8D}), std::nullopt, noDetector(), "\ufffd", K::utf8()},
        {"unassigned 0x8F", bytes({0x8F, 'x'}), std::nullopt, noDetector(), "\ufffdx", K::utf8()},
        {"unassigned 0x90", bytes({'x', 0x90}), std::nullopt, noDetector(), "x\ufffd", K::utf8()},
        {"unassigned 0x9D", bytes({0xE2, 0x82, 0x9D, 0xF0, 0x9F}), std::nullopt, noDetector(), "\u209d\ufffd",
         K::utf8()},
    };
    for (const auto& c : cases) {
        const auto result = K::erkenne(c.input, c.angegeben, c.detector);
        // Text and name are compared on their own first, so that a failure shows which of them
        // differs before the whole result is compared.
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.kodierung.name, c.kodierung.name) << c.name;
        EXPECT_EQ(result, (K::Ergebnis{c.text, c.kodierung})) << c.name;
    }
}

TEST(TextkodierungTest, DetectorChoiceAndShiftJISHiragana) {
    const K::Kodierung eucJP = *K::kodierung("euc-jp");
    // "あいう" and "あいア" in Shift-JIS: neither is UTF-8.
    const std::string threeHiragana = bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4});
    // Ends in 0x83 0x41, a katakana, so only two hiragana remain. Together with the string above
    // it marks the threshold, which lies at three.
    const std::string twoHiragana = bytes({0x82, 0xA0, 0x82, 0xA2, 0x83, 0x41});

    // Three hiragana overrule the detector: its EUC-JP and its text "stub" are both dropped, and
    // the bytes are decoded again as Shift-JIS.
    EXPECT_EQ(K::erkenne(threeHiragana, std::nullopt, stub(eucJP, "stub")),
              (K::Ergebnis{"\u3042\u3044\u3046", K::shiftJIS()}));
    // With two hiragana the detector's encoding and text stand unchanged.
    EXPECT_EQ(K::erkenne(twoHiragana, std::nullopt, stub(eucJP, "stub")), (K::Ergebnis{"stub", eucJP}));
    // A Shift-JIS choice keeps the detector's own text.
    EXPECT_EQ(K::erkenne(twoHiragana, std::nullopt, stub(K::shiftJIS(), "own")), (K::Ergebnis{"own", K::shiftJIS()}));
    // Lossy detections and failing detectors do not count: windows-1252 reads the bytes.
    EXPECT_EQ(K::erkenne(bytes({0xE9, 't', 0xE9}), std::nullopt, stub(eucJP, "lossy", true)),
              (K::Ergebnis{"\u00e9t\u00e9", K::windows1252()}));
    // The return type has to be spelled out: a body that only throws would be deduced as void,
    // which does not convert to the detector's result.
    const K::Detector throwing = [](std::string_view, const std::vector<K::Kodierung>&) -> std::optional<K::Erkannt> {
        throw std::runtime_error("detector failed");
    };
    // The exception must not leave erkenne; it counts as no detection.
    EXPECT_EQ(K::erkenne(bytes({0xE9}), std::nullopt, throwing), (K::Ergebnis{"\u00e9", K::windows1252()}));
    // The detector is asked only after the declared charset and UTF-8.
    bool gefragt = false;
    const K::Detector recorder = [&](std::string_view, const std::vector<K::Kodierung>&) {
        gefragt = true;
        return std::optional<K::Erkannt>{};
    };
    // Pure ASCII is valid UTF-8, so the search ends before the detector's turn. The result is not
    // needed, only the flag.
    K::erkenne("plain", std::nullopt, recorder);
    EXPECT_FALSE(gefragt);
}

TEST(TextkodierungTest, IcuDetectorReadsJapaneseAndCyrillic) {
    const std::string japanese = fromHex(
        "82b182ea82cd93fa967b8cea82cc8365834c8358836782c582b7814282d082e782aa82c882c6834a835e834a836982aa8adc82dc82ea8"
        "2c482a282dc82b78142");
    // The text opens with three hiragana (82b1, 82ea, 82cd), so the hiragana rule can also settle
    // this case on Shift-JIS.
    const auto jp = K::erkenne(japanese);
    EXPECT_EQ(jp.kodierung, K::shiftJIS());
    EXPECT_EQ(jp.text, "これは日本語のテキストです。ひらがなとカタカナが含まれています。");

    const std::string russian = fromHex(
        "cff0e8e2e5f22c20eae0ea20e4e5ebe03f20ddf2ee20f2e5f1f2eee2fbe920f2e5eaf1f220ede020f0f3f1f1eaeeec20ffe7fbeae52e");
    const auto ru = K::erkenne(russian);
    // windows-1252 could read these bytes too, as accented Latin letters, so this name shows that
    // the detection took effect before that fallback.
    EXPECT_EQ(ru.kodierung.name, "windows-1251");
    EXPECT_EQ(ru.text, "Привет, как дела? Это тестовый текст на русском языке.");
}

TEST(TextkodierungTest, CharsetNames) {
    EXPECT_EQ(K::kodierung("UTF-8"), K::utf8());
    // Blanks and quotes around a name are removed and case is ignored; aliases such as latin1 lead
    // to the same encoding as the full name.
    EXPECT_EQ(K::kodierung(" \"utf-8\"\t"), K::utf8());
    EXPECT_EQ(K::kodierung("SHIFT_JIS"), K::shiftJIS());
    EXPECT_EQ(K::kodierung("latin1"), latin1());
    EXPECT_EQ(K::kodierung(""), std::nullopt);
    // Nothing is left once blanks and quotes are gone, which counts as no name rather than as a
    // default encoding.
    EXPECT_EQ(K::kodierung(" '' "), std::nullopt);
    EXPECT_EQ(K::kodierung("no-such-charset"), std::nullopt);

    const auto& kandidaten = K::kandidaten();
    std::vector<std::string> names;
    for (const auto& k : kandidaten) names.push_back(k.name);
    // The vectors are compared element by element, so the order of the candidates is fixed as well
    // as their names. No UTF encoding is among them.
    const std::vector<std::string> erwartet = {
        "Shift_JIS",    "EUC-JP",       "ISO-2022-JP",  "GB18030",      "Big5",        "EUC-KR",    "windows-1250",
        "windows-1251", "windows-1252", "windows-1254", "windows-1256", "windows-874", "ISO-8859-2"};
    EXPECT_EQ(names, erwartet);
}

TEST(TextkodierungTest, CharsetOfContentType) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> charset;
    };
    // Parameters are split at semicolons, and empty ones are passed over. The parameter name must
    // match as a whole, in either case, so xcharset does not count; the value loses its blanks and
    // quotes but keeps its spelling. An empty value gives nullopt, just like a missing one.
    const std::vector<Case> cases = {
        {"text/html; charset=\"UTF-8\"", "UTF-8"},
        {"text/plain; Charset = utf-8", "utf-8"},
        {"text/html; charset=", std::nullopt},
        {"text/html; charset=  ", std::nullopt},
        {"text/plain", std::nullopt},
        {std::nullopt, std::nullopt},
        {";;text/html;; boundary=x; charset='Windows-1252' ", "Windows-1252"},
        {"text/html; xcharset=utf-8; charset=latin1", "latin1"},
    };
    for (const auto& c : cases) EXPECT_EQ(K::zeichensatz(c.value), c.charset) << c.value.value_or("(none)");
}

TEST(TextkodierungTest, CharsetOfMetaTag) {
    struct Case {
        std::string name;
        std::string html;
        std::optional<std::string> charset;
    };
    // Only the first 4096 bytes are searched, and these rows sit on that edge. With 4096 - 12
    // filler bytes just "<meta charse" falls inside, so nothing is found. The unquoted tag is 20
    // bytes long, so after 4096 - 20 filler bytes it ends exactly at the limit and still counts.
    const std::string filler(4096, 'x');
    const std::vector<Case> cases = {
        {"short tag", "<html><head><meta charset=\"utf-8\"></head>", "utf-8"},
        {"http-equiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">", "iso-8859-1"},
        {"closing quote not part of the name", "<meta charset='windows-1252'/>", "windows-1252"},
        {"spaces around", "<meta charset = \" Shift_JIS \">", "Shift_JIS"},
        {"other bytes before", "caf\xE9 \xFF\xFE <meta charset=koi8-r>", "koi8-r"},
        {"no meta", "<html><body>charset=utf-8</body></html>", std::nullopt},
        {"after byte 4096", filler + "<meta charset=\"utf-8\">", std::nullopt},
        {"cut at byte 4096", filler.substr(0, 4096 - 12) + "<meta charset=\"utf-8\">", std::nullopt},
        {"ends at byte 4096", filler.substr(0, 4096 - 20) + "<meta charset=utf-8>", "utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(K::zeichensatzInHTML(c.html), c.charset) << c.name;
}

TEST(TextkodierungTest, ReadsFiles) {
    const auto folder = testing::makeTempFolder("textkodierung");
    testing::writeFile(folder / "utf16.txt", bytes({0xFF, 0xFE, 'o', 0, 'k', 0}));
    // The literal is split after \xE4 because the f that follows is a hex digit and would become
    // part of the escape. The tables use the same split after \x9F and \x80.
    testing::writeFile(folder / "latin.txt",
                       "Ma\xDFnahmen f\xFCr die \xC4nderung der Gesch\xE4"
                       "ftsordnung wurden beschlossen.");
    EXPECT_EQ(K::lies(folder / "utf16.txt"), "ok");
    EXPECT_EQ(K::lies(folder / "latin.txt"),
              "Ma\u00dfnahmen f\u00fcr die \u00c4nderung der Gesch\u00e4ftsordnung wurden beschlossen.");
    // A missing file and a folder give nullopt, which callers can tell from the empty text of an
    // empty source.
    EXPECT_EQ(K::lies(folder / "missing.txt"), std::nullopt);
    EXPECT_EQ(K::lies(folder), std::nullopt);
    // The EXPECT checks above do not end the test, so the folder is removed even after one of them
    // fails.
    std::filesystem::remove_all(folder);
}

TEST(TextkodierungTest, APipeNoProgramWritesIntoReadsAsEmptyAtOnce) {
    const auto folder = testing::makeTempFolder("textkodierung");
    // Starts without a value, so the check for "" below also proves that the read finished and
    // assigned its result. Opening a pipe in the ordinary blocking way would wait until some
    // program opens it for writing.
    std::optional<std::string> text;
    EXPECT_TRUE(testing::endsWithoutAWriter(folder / "notes.txt", [&] { text = K::lies(folder / "notes.txt"); }))
        << "the read waits for a writer";
    EXPECT_EQ(text, "");
    std::filesystem::remove_all(folder);
}

// Each test runs in its own process, so this really is the first use of the candidate
// list and of the fixed encodings, from several threads at once.
TEST(TextkodierungTest, ConcurrentFirstUse) {
    const std::string threeHiragana = bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6});
    // Sized before the threads start and not resized later: each thread writes only its own
    // element, so no lock is needed.
    std::vector<K::Ergebnis> results(8);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = K::erkenne(threeHiragana); });
    // Joining comes before the results are read, and a thread still joinable when destroyed would
    // end the program.
    for (auto& t : threads) t.join();
    for (const auto& e : results) EXPECT_EQ(e, (K::Ergebnis{"\u3042\u3044\u3046\u3048", K::shiftJIS()}));
}

// Untrusted bytes: random and cut-off input must always give well-formed UTF-8 text.
TEST(TextkodierungTest, ArbitraryBytesNeverBreakDecoding) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    std::vector<std::string> inputs;
    for (int i = 0; i < 1500; ++i) {
        // Lengths run from 0 to 79, so the empty string can occur as well.
        std::string s(rng() % 80, '\0');
        for (auto& c : s) c = static_cast<char>(rng() % 256);
        inputs.push_back(std::move(s));
    }
    // Every prefix of inputs whose marks and multi-byte sequences get cut.
    const std::string whole[] = {bytes({0xFF, 0xFE, 0, 0, 0x3D, 0xD8, 0, 0}),
                                 bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}),
                                 bytes({0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'B'}), "<meta charset=\"utf-8\">"};
    // n runs from 0 up to and including the full size, so the empty prefix and the whole input
    // take part: 9 + 8 + 9 + 23 = 49 further inputs.
    for (const auto& g : whole)
        for (std::size_t n = 0; n <= g.size(); ++n) inputs.push_back(g.substr(0, n));

    for (const auto& e : inputs) {
        const auto r = K::erkenne(e);
        EXPECT_TRUE(ScalarReader::istGueltig(r.text));
        // Even when detection ends at its last fallback, the result must name a converter.
        EXPECT_FALSE(r.kodierung.converter.empty());
        // The result is left unused: what counts is that any bytes can be searched without an
        // exception or a crash.
        K::zeichensatzInHTML(e);
        for (const auto& k : K::kandidaten()) {
            // decode may refuse bytes that do not fit the encoding; only text it does return has
            // to be well-formed.
            if (auto t = K::decode(e, k)) {
                EXPECT_TRUE(ScalarReader::istGueltig(*t)) << k.name;
            }
        }
    }
}

// Whether bytes are UTF-8 and how ill-formed bytes are repaired are one rule: a text is valid
// exactly when repairing leaves it as it is.
TEST(ScalarReaderTest, ValidityAndRepairAgreeOnEveryKindOfIllFormedSequence) {
    struct Case {
        const char* name;
        // Rows with a zero byte need a std::string built with an explicit length.
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    // The longest correct start of a sequence gets one replacement, and a byte that cannot
    // continue it starts anew. E2 82 is a proper beginning of €, so it yields one. In E0 80 AF the
    // 80 may not follow E0, so E0, 80 and AF yield three. Surrogates (ED A0) and values above
    // U+10FFFF (F4 90) break at their second byte in the same way. An ASCII character after a cut
    // sequence survives.
    const std::vector<Case> cases = {
        {"ascii", "plain.txt", true, "plain.txt"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         false, "a" + fffd + "b"},
        {"overlong slash", "\xC0\xAF", false, fffd + fffd},
        {"overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
        {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false, fffd + fffd + fffd + fffd + fffd},
        {"cut at the end", "ab\xE2\x82", false, "ab" + fffd},
        {"cut before ascii",
         "\xF0\x9F\x98"
         "x",
         false, fffd + "x"},
        {"0xFF", "bad\xFFname.txt", false, "bad" + fffd + "name.txt"},
        {"nul kept", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Adds the case name to each failure in this pass of the loop.
        SCOPED_TRACE(c.name);
        // Two separate entry points answer the same question and must agree on each row.
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
        EXPECT_EQ(ScalarReader::istGueltig(c.bytes), c.valid);
        EXPECT_EQ(ScalarReader::repaired(c.bytes), c.repaired);
        // Compares the repair with its input instead of the table, so a row whose valid flag
        // contradicts its repaired text is caught too.
        EXPECT_EQ(ScalarReader::repaired(c.bytes) == c.bytes, c.valid);
    }
}

}  // namespace
}  // namespace kelvane
