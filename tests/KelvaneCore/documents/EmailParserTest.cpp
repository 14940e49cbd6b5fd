#include "KelvaneCore/documents/EmailParser.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

std::string crlf(const std::string& lf) {
    std::string out;
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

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
    EXPECT_EQ(*lf, *withCRLF);

    EXPECT_EQ(lf->subject, "Grüße aus Wien");  // folded line unfolded with one space
    EXPECT_EQ(lf->from, "Jürgen Müller <j@example.com>");
    EXPECT_EQ(lf->to, "second@example.com");
    EXPECT_EQ(lf->date, "Tue, 5 Mar 2024 10:00:00 +0100");
    EXPECT_EQ(lf->bodyText, "Schätzung für heute");

    ASSERT_EQ(lf->attachments.size(), 2u);
    EXPECT_EQ(lf->attachments[0].filename, "attachment");
    EXPECT_EQ(lf->attachments[0].mimeType, "image/png");
    EXPECT_EQ(lf->attachments[0].data, (Data{0x89, 'P', 'N', 'G', 0x0D, 0x0A}));
    // A path in the proposed name is reduced to its last component, control characters removed.
    EXPECT_EQ(lf->attachments[1].filename, "passwd");
    EXPECT_EQ(lf->attachments[1].data, (Data{'%', 'P', 'D', 'F', '-', '1'}));
}

TEST(EmailParser, HtmlOnlyMessageGivesConvertedText) {
    const auto email = EmailParser::parse(
        "Subject: x\nContent-Type: text/html; charset=utf-8\n\n<html><head><title>T</title></head>"
        "<body><p>Hallo&nbsp;Welt</p><p>Zweite &amp; letzte</p></body></html>\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "Hallo Welt\nZweite & letzte");
}

TEST(EmailParser, EncodedWords) {
    EXPECT_EQ(EmailParser::decodeEncodedWords("=?utf-8?q?Guten_Tag?="), "Guten Tag");
    EXPECT_EQ(EmailParser::decodeEncodedWords("=?UTF-8?B?w6TDtsO8?="), "äöü");
    EXPECT_EQ(EmailParser::decodeEncodedWords("=?utf-8?q?a?= =?utf-8?q?b?="), "a b");
    EXPECT_EQ(EmailParser::decodeEncodedWords("=?utf-8?b?###?="), "");  // broken Base64 removes the word
    EXPECT_EQ(EmailParser::decodeEncodedWords("plain"), "plain");
}

TEST(EmailParser, BrokenBase64DropsAttachmentButKeepsTextPart) {
    const auto email = EmailParser::parse(
        "Subject: b\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\nnot*base64\n"
        "--b\nContent-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nnot*base64\n--b--\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->bodyText, "not*base64");
    EXPECT_TRUE(email->attachments.empty());
}

TEST(EmailParser, SecondPlainPartAndUnclosedLastPartAreKept) {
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
    EXPECT_EQ(email->attachments[0].data, (Data{'z', 'w', 'e', 'i', 't', 'e', 'r', ' ', 'T', 'e', 'x', 't'}));
    // The unclosed last part is there, its bytes exactly as sent (no charset round trip).
    EXPECT_EQ(email->attachments[1].filename, "daten.bin");
    EXPECT_EQ(email->attachments[1].data, (Data{'r', 'o', 'h', 0xE4, 0xFF}));
}

TEST(EmailParser, DispositionAndTypeRules) {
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
    EXPECT_FALSE(EmailParser::parse("\n\nSubject: late\n"));
    EXPECT_FALSE(EmailParser::parse("just some words\nwithout a header\n"));
    const auto headersOnly = EmailParser::parse("Subject: only");
    ASSERT_TRUE(headersOnly);
    EXPECT_EQ(headersOnly->subject, "only");
}

TEST(EmailParser, DeepNestingIsCutOffSafely) {
    std::string message = "Subject: deep\nContent-Type: multipart/mixed; boundary=b0\n\n";
    std::string closing;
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
    for (int i = 0; i < 5; ++i) {
        shallow +=
            "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i + 1) + "\n\n";
        end = "--b" + std::to_string(i) + "--\n" + end;
    }
    shallow += "--b5\nContent-Type: text/plain\n\ninnen\n--b5--\n" + end;
    EXPECT_EQ(EmailParser::parse(shallow)->bodyText, "innen");
}

TEST(EmailParser, SafeFilenames) {
    EXPECT_EQ(EmailParser::safeFilename("../x"), "x");
    EXPECT_EQ(EmailParser::safeFilename("..\\..\\boot.ini"), "boot.ini");
    EXPECT_EQ(EmailParser::safeFilename(".."), "attachment");
    EXPECT_EQ(EmailParser::safeFilename("dir/"), "attachment");
    EXPECT_EQ(EmailParser::safeFilename("Rechnung März.pdf"), "Rechnung März.pdf");
    const auto email = EmailParser::parse(
        "Subject: p\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/pdf\n"
        "Content-Disposition: attachment; filename=\"../x\"\n\n%PDF\n--b--\n");
    ASSERT_TRUE(email);
    ASSERT_EQ(email->attachments.size(), 1u);
    EXPECT_EQ(email->attachments[0].filename, "x");
}

TEST(EmailParser, HeaderValueAndQuotedPrintable) {
    const auto v = EmailParser::parseHeaderValue("attachment; filename=\"a;b.txt\"; Size=12; junk");
    EXPECT_EQ(v.value, "attachment");
    EXPECT_EQ(v.params.at("filename"), "a;b.txt");
    EXPECT_EQ(v.params.at("size"), "12");
    EXPECT_EQ(v.params.size(), 2u);
    EXPECT_EQ(EmailParser::decodeQuotedPrintable("a=3Db=\nc=ZZ="), "a=bc=ZZ=");
}

TEST(EmailParser, SplitMultipart) {
    EXPECT_EQ(EmailParser::splitMultipart("pre\n--x\none\n--x\n\n--x\n--x--\nafter\n", "x"),
              (std::vector<std::string>{"one", ""}));
    EXPECT_TRUE(EmailParser::splitMultipart("no delimiters here", "x").empty());
}

TEST(HtmlToText, RemovesStyleAndScriptAndResolvesReferences) {
    struct Case {
        std::string html;
        std::string text;
    };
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
    const auto repeated = [](const std::string& piece, const std::string& end = "") {
        std::string text;
        for (int i = 0; i < 64 * 1024; ++i) text += piece;
        return text + end;
    };
    struct Case {
        std::string html;
        std::string text;
    };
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
    for (const auto& c : cases) EXPECT_EQ(EmailParser::htmlToText(c.html), c.text) << c.html.substr(0, 16);
}

TEST(HtmlToText, StepsSeeWhatEarlierStepsLeft) {
    struct Case {
        std::string html;
        std::string text;
    };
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
