/*
 * Builds small mail messages as strings and compares the headers, body text and attachments read
 * from them. EmailParser::parse takes the whole message and gives nothing when it finds no header.
 * The steps for encoded words, header values, quoted-printable, multipart splitting, file names
 * and HTML are also called directly, so that a failure can be traced to one of them. The HTML
 * tests depend on the order in which the conversion steps run, since one step can create or
 * destroy the tags a later one looks for.
 */
#include "KelvaneCore/documents/EmailParser.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

// Puts a CR before each LF. The input must have bare LF endings, because an existing CRLF would
// become CR CR LF.
std::string crlf(const std::string& lf) {
    std::string out;
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A multipart/alternative sits inside a multipart/mixed, with one boundary quoted and the other
// bare. Preamble and epilogue lie outside the delimiters and must not show up in the result. In
// the plain part, "f=" at the line end is a soft break, so it joins with "=FCr" to "für".
const std::string kMixed =
    "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.com>\n"
    "To: first@example.com\n"
    "To: second@example.com\n"
    "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus?=\n"
    " Wien\n"
    "Date:  Tue, 5 Mar 2024 10:00:00 +0100 \n"
    "Content-Type: multipart/mixed; boundary=\"XYZ\"\n"
    "\n"
    "preamble\n"
    "--XYZ\n"
    "Content-Type: multipart/alternative; boundary=inner\n"
    "\n"
    "--inner\n"
    "Content-Type: text/plain; charset=\"ISO-8859-1\"\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Sch=E4tzung f=\n"
    "=FCr heute\n"
    "--inner\n"
    "Content-Type: text/html\n"
    "\n"
    "<p>HTML</p>\n"
    "--inner--\n"
    "--XYZ\n"
    "Content-Type: image/png\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "iVBORw0K\n"
    "--XYZ\n"
    "Content-Type: application/pdf; name=\"../../etc/pass\x01wd\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "JVBERi0x\n"
    "--XYZ--\n"
    "epilogue\n";

TEST(EmailParser, ReadsHeadersBodyAndAttachmentsAlikeForLFAndCRLF) {
    const auto lf = EmailParser::parse(kMixed);
    const auto withCRLF = EmailParser::parse(crlf(kMixed));
    ASSERT_TRUE(lf);
    ASSERT_TRUE(withCRLF);
    // Comparing the whole result once lets the detailed checks below look at the LF version alone.
    EXPECT_EQ(*lf, *withCRLF);

    EXPECT_EQ(lf->subject, "Grüße aus Wien");  // folded line unfolded with one space
    EXPECT_EQ(lf->from, "Jürgen Müller <j@example.com>");
    // The header occurs twice, and the last one counts.
    EXPECT_EQ(lf->to, "second@example.com");
    EXPECT_EQ(lf->date, "Tue, 5 Mar 2024 10:00:00 +0100");
    EXPECT_EQ(lf->bodyText, "Schätzung für heute");

    // The HTML alternative is neither used as body text nor listed as an attachment, since a plain
    // part exists. That leaves the image and the PDF.
    ASSERT_EQ(lf->attachments.size(), 2u);
    // The image part names no file, so it gets the fallback name.
    EXPECT_EQ(lf->attachments[0].filename, "attachment");
    EXPECT_EQ(lf->attachments[0].mimeType, "image/png");
    EXPECT_EQ(lf->attachments[0].data, (Data{0x89, 'P', 'N', 'G', 0x0D, 0x0A}));
    // A path in the proposed name is reduced to its last component; a control character is
    // kept, as in a name found on disk, and shown escaped.
    EXPECT_EQ(lf->attachments[1].filename, "pass\x01wd");
    EXPECT_EQ(lf->attachments[1].data, (Data{'%', 'P', 'D', 'F', '-', '1'}));
}

TEST(EmailParser, HtmlOnlyMessageGivesConvertedText) {
    // The title goes away with the head, and each "</p>" becomes a line break. The break after the
    // last paragraph is trimmed from the body, whereas htmlToText on its own keeps it.
    const auto email = EmailParser::parse(
        "Subject: x\nContent-Type: text/html; charset=utf-8\n\n<html><head><title>T</title></head>"
        "<body><p>Hallo&nbsp;Welt</p><p>Zweite &amp; letzte</p></body></html>\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "Hallo Welt\nZweite & letzte");
}

TEST(EmailParser, EncodedWords) {
    std::string twelve, twelveDecoded;
    for (int i = 0; i < 12; ++i) {
        // Builds "=?utf-8?q?w0?= =?utf-8?q?w1?=" and so on. The blanks between the words must
        // vanish, which leaves "w0w1" up to "w11".
        twelve += (i ? " " : "") + std::string("=?utf-8?q?w") + std::to_string(i) + "?=";
        twelveDecoded += "w" + std::to_string(i);
    }
    // "44E=" holds the bytes E3 81 and "pA==" holds A4, one UTF-8 character cut in two.
    // Neighbouring words of the same charset therefore have to be joined as bytes before they are
    // converted, while words of different charsets are converted separately. A word with the
    // unknown encoding "x" stays as it is, with the blanks before it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=?utf-8?q?Guten_Tag?=", "Guten Tag"},
        {"=?UTF-8?B?w6TDtsO8?=", "äöü"},
        {"=?utf-8?b?###?=", ""},  // broken Base64 removes the word
        {"plain", "plain"},
        // White space between two encoded words is folding and goes; other text stays.
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?= \t =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?==?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
        {"Re: =?utf-8?q?a?= ", "Re: a "},
        {"=?utf-8?q?a?=  =?utf-8?x?b?=", "a  =?utf-8?x?b?="},
        // Every word is decoded, the eleventh too.
        {twelve, twelveDecoded},
        // A character cut between two words, and two charsets side by side.
        {"=?utf-8?b?44E=?= =?utf-8?b?pA==?=", "\xE3\x81\xA4"},
        {"=?iso-8859-1?q?Gr=FC?= =?utf-8?q?=C3=9Fe?=", "Grüße"},
        // A decoded text is not read again.
        {"=?utf-8?q?=3D=3Futf-8=3Fq=3Fx=3F=3D?=", "=?utf-8?q?x?="},
        {"=?=?=?utf-8?q?a?=", "=?=?a"},
    };
    for (const auto& [value, decoded] : cases) EXPECT_EQ(EmailParser::decodeEncodedWords(value), decoded) << value;
}

TEST(EmailParser, FoldedSubjectsReadAsMailProgramsReadThem) {
    const auto email = EmailParser::parse(
        "Subject: =?utf-8?b?5Lya6K2w5a6k6ZaT5LuV5YiH44KK5bel5LqL44Gu5pel56iL44Gr44Gk?=\r\n"
        " =?utf-8?b?44GE44Gm?=\r\nFrom: a@example.com\r\n\r\nBody\r\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->subject, "会議室間仕切り工事の日程について");

    // A subject encoded word by word, longer than ten words.
    std::string folded = "Subject:";
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // The underscore stands for a blank in this encoding. The line folds between the words
        // disappear, so it alone separates "Wort0" from "Wort1".
        folded += " =?utf-8?q?Wort" + std::to_string(i) + "_?=\r\n";
        expected += "Wort" + std::to_string(i) + " ";
    }
    const auto long_ = EmailParser::parse(folded + "\r\nBody\r\n");
    ASSERT_TRUE(long_);
    // The blank decoded from the last underscore is trimmed, hence one character less than was
    // built.
    EXPECT_EQ(long_->subject, expected.substr(0, expected.size() - 1));

    // A header is read up to its bound, however many lines continue it.
    std::string huge = "Subject: " + std::string(EmailParser::maxHeaderLength + 10, 'x') + "\n";
    // The first line is already ten characters over the bound, so none of these continuation lines
    // may add to the subject.
    for (int i = 0; i < 1000; ++i) huge += " =?utf-8?q?y?=\n";
    const auto bounded = EmailParser::parse(huge + "\nBody\n");
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->subject, std::string(EmailParser::maxHeaderLength, 'x'));
    // Each added line has four raw bytes and unfolds to three, a blank and a two-byte character.
    // Raw text of twice the bound thus still unfolds to about one and a half times the bound, and
    // the limit may fall inside a character.
    std::string wide = "Subject: x";
    while (wide.size() < 2 * EmailParser::maxHeaderLength) wide += "\n \xC3\xA4";
    const auto cut = EmailParser::parse(wide + "\n\nBody\n");
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->subject.size(), EmailParser::maxHeaderLength);
    EXPECT_TRUE(cut->subject.ends_with("\xC3\xA4")) << "no character is cut";
}

TEST(EmailParser, ParametersInTheExtendedForm) {
    // A valid starred value wins over a plain filename. Pieces are joined by their number and not
    // by position, so "a " comes before "b.pdf". Percent escapes are decoded only in starred
    // pieces: "filename*1=%DFe.txt" keeps its "%DF" as written. An invalid escape such as "%ZZ"
    // gives up the extended form in favour of the plain name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"attachment; filename*=utf-8''%E2%82%AC.pdf; filename=euro.pdf", "€.pdf"},
        {"attachment; filename*0*=utf-8''%E5%90%8D%E5%89%8D; filename*1*=%E6%A7%98.pdf", "名前様.pdf"},
        {"attachment; filename*1=\"b.pdf\"; filename*0=\"a \"", "a b.pdf"},
        {"attachment; filename*0*=iso-8859-1'de'Gr%FC; filename*1=%DFe.txt", "Grü%DFe.txt"},
        {"attachment; filename*=iso-8859-1'de'Gr%FC%DFe.txt", "Grüße.txt"},
        {"attachment; filename*=%41.txt", "A.txt"},  // no charset part: all of it is text
        {"attachment; filename*=utf-8''%ZZ.pdf; filename=plain.pdf", "plain.pdf"},
        {"attachment; filename*1*=x.pdf; filename=plain.pdf", "plain.pdf"},   // no first piece
        {"attachment; filename*0=a; filename*2=c; filename=plain.pdf", "a"},  // stops at the gap
    };
    for (const auto& [value, filename] : cases) {
        const auto header = EmailParser::parseHeaderValue(value);
        // at() throws when the key is missing, so this stops the test first and names the value
        // concerned.
        ASSERT_TRUE(header.params.contains("filename")) << value;
        EXPECT_EQ(header.params.at("filename"), filename) << value;
    }

    // The same forms inside a whole message: the first name is split over folded header lines, and
    // the second comes from the "name*" parameter of Content-Type because that part has no
    // Content-Disposition.
    const auto email = EmailParser::parse(
        "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nText\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment;\r\n filename*0*=utf-8''%E5%90%8D%E5%89%8D;\r\n filename*1*=%E6%A7%98.pdf\r\n"
        "\r\nJVBERi0x\r\n"
        "--b\r\nContent-Type: application/pdf; name*=utf-8''%C3%A4.pdf\r\nContent-Transfer-Encoding: base64\r\n"
        "\r\nJVBERi0x\r\n--b--\r\n");
    ASSERT_TRUE(email);
    ASSERT_EQ(email->attachments.size(), 2u);
    EXPECT_EQ(email->attachments[0].filename, "名前様.pdf");
    EXPECT_EQ(email->attachments[1].filename, "ä.pdf");
}

TEST(EmailParser, BrokenBase64DropsAttachmentButKeepsTextPart) {
    // The same undecodable content has two outcomes. As text it is shown as it was sent, since a
    // reader may still make sense of it; as a file it is left out.
    const auto email = EmailParser::parse(
        "Subject: b\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nnot*base64\n"
        "--b\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nnot*base64\n--b--\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "not*base64");
    EXPECT_TRUE(email->attachments.empty());
}

TEST(EmailParser, SecondPlainPartAndUnclosedLastPartAreKept) {
    // The first plain part becomes the body and the second an attachment, so its text is not lost.
    // The last part has no closing delimiter and runs to the end of the message.
    const auto email = EmailParser::parse(
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nerster Text\n"
        "--b\nContent-Type: text/plain\n\nzweiter Text\n"
        "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"daten.bin\"\n\n"
        "roh\xE4\xFF\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "erster Text");
    ASSERT_EQ(email->attachments.size(), 2u);
    EXPECT_EQ(email->attachments[0].mimeType, "text/plain");
    // The line break before a delimiter belongs to the delimiter, so the data ends with the "t" of
    // "Text".
    EXPECT_EQ(email->attachments[0].data, (Data{'z', 'w', 'e', 'i', 't', 'e', 'r', ' ', 'T', 'e', 'x', 't'}));
    // The unclosed last part is there, its bytes exactly as sent (no charset round trip).
    EXPECT_EQ(email->attachments[1].filename, "daten.bin");
    EXPECT_EQ(email->attachments[1].data, (Data{'r', 'o', 'h', 0xE4, 0xFF}));
}

TEST(EmailParser, DispositionAndTypeRules) {
    // A file name makes even an inline text part an attachment, which leaves the body empty. A
    // part without Content-Type counts as text/plain, the MIME default, while a header that is
    // present but empty gives application/octet-stream.
    const auto email = EmailParser::parse(
        "Subject: d\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\nContent-Disposition: inline; filename=notiz.txt\n\nNotiz\n"
        "--b\nContent-Disposition: attachment\n\nohne Typ\n"
        "--b\nContent-Type:\nContent-Disposition: attachment; filename=x\n\nleerer Typ\n--b--\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "");
    ASSERT_EQ(email->attachments.size(), 3u);
    EXPECT_EQ(email->attachments[0].filename, "notiz.txt");
    EXPECT_EQ(email->attachments[1].mimeType, "text/plain");
    EXPECT_EQ(email->attachments[2].mimeType, "application/octet-stream");
}

TEST(EmailParser, NothingWithoutHeaders) {
    EXPECT_FALSE(EmailParser::parse(Data{}));
    // The blank line at the start ends the header block before any header was read, so the later
    // "Subject:" is body text.
    EXPECT_FALSE(EmailParser::parse("\n\nSubject: late\n"));
    EXPECT_FALSE(EmailParser::parse("just some words\nwithout a header\n"));
    // Neither a final line break nor a body is needed once one header is found.
    const auto headersOnly = EmailParser::parse("Subject: only");
    ASSERT_TRUE(headersOnly);
    EXPECT_EQ(headersOnly->subject, "only");
}

TEST(EmailParser, DeepNestingIsCutOffSafely) {
    std::string message = "Subject: deep\nContent-Type: multipart/mixed; boundary=b0\n\n";
    std::string closing;
    // Each multipart opens the next one, from b0 to b1000. The closing lines are put in front of
    // the earlier ones, so the innermost boundary closes first and the message stays well-formed.
    for (int i = 0; i < 1000; ++i) {
        message +=
            "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "\n\n";
        closing = "--b" + std::to_string(i) + "--\n" + closing;
    }
    message += "--b1000\nContent-Type: text/plain\n\ninnen\n--b1000--\n" + closing;
    const auto email = EmailParser::parse(message);
    ASSERT_TRUE(email);
    EXPECT_EQ(email->subject, "deep");
    EXPECT_EQ(email->bodyText, "");  // the part below the nesting limit is not read

    std::string shallow = "Subject: s\nContent-Type: multipart/mixed; boundary=b0\n\n";
    std::string end;
    // The same shape with five levels is read down to its text, which shows that the empty body
    // above comes from the depth and not from the way the message is built.
    for (int i = 0; i < 5; ++i) {
        shallow +=
            "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "\n\n";
        end = "--b" + std::to_string(i) + "--\n" + end;
    }
    shallow += "--b5\nContent-Type: text/plain\n\ninnen\n--b5--\n" + end;
    EXPECT_EQ(EmailParser::parse(shallow)->bodyText, "innen");
}

// Both slash and backslash separate path components, and the last component is kept. When that is
// empty, as in "dir/", or just "..", the fallback name takes its place.
TEST(EmailParser, SafeFilenames) {
    EXPECT_EQ(EmailParser::safeFilename("../x"), "x");
    EXPECT_EQ(EmailParser::safeFilename("..\\..\\boot.ini"), "boot.ini");
    EXPECT_EQ(EmailParser::safeFilename(".."), "attachment");
    EXPECT_EQ(EmailParser::safeFilename("dir/"), "attachment");
    EXPECT_EQ(EmailParser::safeFilename("Rechnung März.pdf"), "Rechnung März.pdf");
    // The literal is split because "b" is a hexadecimal digit: written together, "\x01b" would be
    // read as one escape.
    EXPECT_EQ(EmailParser::safeFilename("a\x01"
                                        "b.txt"),
              "a\x01"
              "b.txt")
        << "kept as a file's name found on disk is";
    const auto email = EmailParser::parse(
        "Subject: p\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/pdf\n"
        "Content-Disposition: attachment; filename=\"../x\"\n\n%PDF\n--b--\n");
    ASSERT_TRUE(email);
    ASSERT_EQ(email->attachments.size(), 1u);
    EXPECT_EQ(email->attachments[0].filename, "x");
}

TEST(EmailParser, HeaderValueAndQuotedPrintable) {
    // The semicolon inside the quotes does not end the parameter. Names are lower-cased, so "Size"
    // is found as "size", and "junk" has no equals sign and is dropped, which leaves two.
    const auto v = EmailParser::parseHeaderValue("attachment; filename=\"a;b.txt\"; Size=12; junk");
    EXPECT_EQ(v.value, "attachment");
    EXPECT_EQ(v.params.at("filename"), "a;b.txt");
    EXPECT_EQ(v.params.at("size"), "12");
    EXPECT_EQ(v.params.size(), 2u);
    // "=3D" becomes "=", and "=" before the line break vanishes together with it. "=ZZ" is no
    // valid escape and the last "=" has nothing after it, so both stay.
    EXPECT_EQ(EmailParser::decodeQuotedPrintable("a=3Db=\nc=ZZ="), "a=bc=ZZ=");
}

TEST(EmailParser, SplitMultipart) {
    // Text before the first delimiter and after the closing one is dropped. A single empty line
    // between two delimiters gives an empty part, but a delimiter followed directly by the closing
    // one gives none.
    EXPECT_EQ(EmailParser::splitMultipart("pre\n--x\none\n--x\n\n--x\n--x--\nafter\n", "x"),
              (std::vector<std::string>{"one", ""}));
    EXPECT_TRUE(EmailParser::splitMultipart("no delimiters here", "x").empty());
}

TEST(HtmlToText, RemovesStyleAndScriptAndResolvesReferences) {
    struct Case {
        std::string html;
        std::string text;
    };
    // "&amp;" is resolved once, after "&nbsp;" but before "&lt;" and the numeric references. So
    // "&amp;lt;" turns into "&lt;" and then "<", whereas "&amp;nbsp;" ends as "&nbsp;". The value
    // 4294967296 is two to the power of 32 and would wrap round to zero in 32-bit arithmetic.
    const Case cases[] = {
        {"<style>p{color:red}</style><SCRIPT type=x>alert(1)</SCRIPT>Text", "Text"},
        {"<p>eins</p><p>zwei</p>", "eins\nzwei\n"},
        {"Preis: 5&#8364;", "Preis: 5€"},
        {"a&#55357;b", "ab"},                                  // a lone surrogate disappears
        {"x&#99999999999;y", "xy"},                            // beyond 32 bits
        {"&#00000000065;&#0000000000000000000000066;", "AB"},  // leading zeros do not count
        {"x&#4294967296;y&#4294967295;z", "xyz"},              // beyond 32 bits, beyond Unicode
        {"x&#\xD9\xA1\xD9\xA2;y", "xy"},                       // digits, but not ASCII ones
        {"&amp;#65;&amp;amp;lt;&amp;nbsp;", "A&amp;lt;&nbsp;"},
        {"&#x41;&copy;", "&#x41;&copy;"},  // hexadecimal and other named entities stay
        {"&amp;lt;", "<"},
        {"a  \t b<br/>c<!-- weg -->\n\n\n\nd", "a b\nc\n\nd"},
        {"<ul><li>x<li>y</ul>", "\nx\ny"},
    };
    for (const auto& c : cases) EXPECT_EQ(EmailParser::htmlToText(c.html), c.text) << c.html;
}

TEST(HtmlToText, UnclosedAndRepeatedOpeningsAreLinear) {
    // Repeats a piece 65536 times. A conversion that searched to the end of the text for each
    // opening would take around two billion steps on such input. No time is checked, so a
    // quadratic step would show up only as a very slow test.
    const auto repeated = [](const std::string& piece, const std::string& end = "") {
        std::string text;
        for (int i = 0; i < 64 * 1024; ++i) text += piece;
        return text + end;
    };
    struct Case {
        std::string html;
        std::string text;
    };
    // With one closing at the end, the match starts at the first opening and swallows the others.
    // Line breaks are limited to two in a row, so 65536 break tags leave just "\n\n".
    const Case cases[] = {
        // Nothing closes: the text stays as it is.
        {repeated("<"), repeated("<")},
        {repeated("<!--"), repeated("<!--")},
        {repeated("<style"), repeated("<style")},
        {repeated("<script "), repeated("<script ")},
        {repeated("<li"), repeated("<li")},
        {repeated("&amp;"), repeated("&")},
        // One closing at the very end takes everything with it.
        {repeated("<", ">"), ""},
        {repeated("<!--", "-->"), ""},
        {repeated("<style", "</style>"), ""},
        {repeated("<style>") + "Text", "Text"},  // unclosed blocks, then the tags go one by one
        {repeated("<li x", ">"), "\n"},
        {repeated("<br>"), "\n\n"},
        {repeated("a \t"), repeated("a ")},
    };
    // Only the start of the input is used as a label, because the whole text runs to hundreds of
    // kilobytes in some cases.
    for (const auto& c : cases) EXPECT_EQ(EmailParser::htmlToText(c.html), c.text) << c.html.substr(0, 16);
}

TEST(HtmlToText, StepsSeeWhatEarlierStepsLeft) {
    struct Case {
        std::string html;
        std::string text;
    };
    // In the first case the style block goes first, which leaves "<script>a</script>b", and then
    // the script block goes too. Break tags are read before "</p>": "<br</p>>" is no break at that
    // moment, and the later "<br\n>" is removed as an ordinary tag. "<br/ >" and "</h7>" are
    // likewise removed without giving a line break, and "<>" stays because a tag needs content.
    const Case cases[] = {
        {"<scr<style>x</style>ipt>a</script>b", "b"},  // a removed block joins a script tag
        {"<li</p>>x", "\nx"},                          // "</p>" is a line break before "<li" is read
        {"<br</p>>", ""},                              // no break tag: a tag over a line break
        {"<b<!-- -->r>x", "\nx"},                      // a removed comment joins a break tag
        {"<STYLE>a</StYlE><Head>t</HEAD>x", "x"},
        {"<stylesheet>a</style>b", "ab"},             // no word boundary after "style"
        {"<\xC5\xBFtyle>a</\xEF\xAC\x85yle>b", "b"},  // case folding: long s, the st ligature
        {"<li\xCC\x81>a", "a"},                       // a combining mark after "li" is no boundary
        {"<br \n\t/>x<br/ >y<BR>z</H3>w</h7>v", "\nxy\nz\nwv"},
        {"<>a<<b>c", "<>ac"},
    };
    for (const auto& c : cases) EXPECT_EQ(EmailParser::htmlToText(c.html), c.text) << c.html;
}

TEST(EmailParser, UnencodedPartsReadAsTheWholeMessage) {
    struct Case {
        std::string message;
        std::string body;
    };
    // Literals are split before "e" because it is a hexadecimal digit and would otherwise extend
    // the escape "\x9F". In the Latin-1 message the byte E4 followed by "s" is not valid UTF-8, so
    // the declared charset cannot hold. The Base64 body decodes to 47 72 FC DF 65, which reads
    // "Grüße" only in its declared charset.
    const Case cases[] = {
        // The declared charset does not apply without a transfer encoding.
        {"Subject: a\nContent-Type: text/plain; charset=iso-8859-1\n\nGr\xC3\xBC\xC3\x9F"
         "e\n",
         "Grüße"},
        {"Subject: b\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
         "Content-Type: text/plain; charset=\"windows-1252\"\nContent-Transfer-Encoding: 8bit\n\n"
         "Gr\xC3\xBC\xC3\x9F"
         "e\n--b--\n",
         "Grüße"},
        // A message in Latin-1 throughout reads so, also in a part that declares UTF-8.
        {"Subject: K\xE4se\nContent-Type: text/plain; charset=utf-8\n\nK\xE4se und Br\xF6tchen f\xFCr "
         "die Stra\xDF"
         "e\n",
         "Käse und Brötchen für die Straße"},
        // Encoded bodies keep their declared charset.
        {"Subject: c\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
         "R3L832U=\n",
         "Grüße"},
    };
    for (const auto& c : cases) {
        const auto email = EmailParser::parse(c.message);
        ASSERT_TRUE(email) << c.message;
        EXPECT_EQ(email->bodyText, c.body) << c.message;
    }
}

}  // namespace
}  // namespace kelvane
