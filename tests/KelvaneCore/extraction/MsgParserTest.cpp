/*
 * Builds compound files in memory from nodes named by property tag and checks the mail that is
 * read from them. Strings are written as UTF-16 by wide and as 8-bit text by narrow, and each
 * attachment is a node with children of its own. Most tests go through the local parse helper,
 * while date limits and file names are also checked by direct calls. A mail without usable content
 * gives an empty optional, so tests assert the result before they read its fields.
 */
#include "KelvaneCore/extraction/MsgParser.h"

#include "tests/KelvaneCore/extraction/CompoundFileFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane {
namespace {

using testing::buildCompoundFile;
using testing::CfbNode;
using testing::utf16le;
using namespace testing::msg;

std::optional<ParsedEmail> parse(const std::vector<CfbNode>& top) {
    return MsgParser::parse(buildCompoundFile(top).bytes);
}

// A FILETIME counts steps of 100 ns from 1601. This is its value at the start of 1970; subtracting
// it and dividing by 10,000,000 gives Unix seconds.
constexpr std::uint64_t filetimeOf1970 = 116444736000000000ULL;

TEST(MsgParserTest, SenderForms) {
    struct Case {
        std::string name, smtp, email, expected;
    };
    // The SMTP address is preferred, and the other address field is used only when it holds a real
    // address: the Exchange path is dropped and the name stands alone. A name equal to the address
    // is not written twice, and white space around a name is trimmed.
    const std::vector<Case> cases = {
        {"Anna Berg", "anna@example.com", "", "Anna Berg <anna@example.com>"},
        {"anna@example.com", "anna@example.com", "", "anna@example.com"},
        {"Anna Berg", "", "/O=EXCHANGE/OU=FIRST/CN=RECIPIENTS/CN=ANNA", "Anna Berg"},
        {"Anna Berg", "", "anna@old.example.com", "Anna Berg <anna@old.example.com>"},
        {"", "anna@example.com", "", "anna@example.com"},
        {"  Anna Berg \r\n", "", "", "Anna Berg"},
    };
    for (const auto& c : cases) {
        // The subject gives each mail some content, so that parsing succeeds whatever the sender
        // fields hold.
        std::vector<CfbNode> top = {wide("0037", "Hello")};
        // An empty column leaves the stream out altogether instead of writing an empty one.
        if (!c.name.empty()) top.push_back(wide("0C1A", c.name));
        if (!c.smtp.empty()) top.push_back(wide("5D01", c.smtp));
        if (!c.email.empty()) top.push_back(wide("0C1F", c.email));
        auto mail = parse(top);
        ASSERT_TRUE(mail) << c.expected;
        EXPECT_EQ(mail->from, c.expected);
    }
}

TEST(MsgParserTest, FieldsAndDate) {
    auto mail = parse({
        wide("0037", "Quarterly report"),
        wide("0C1A", "Anna Berg"),
        wide("5D01", "anna@example.com"),
        wide("0E04", "Bo Lind; Cy Holm"),
        wide("1000", "\r\nFirst line\r\nSecond line\r\n"),
        wide("007D", "Received: from x\r\n\r\nDATE:  Tue, 1 Mar 2022 10:00:00 +0100 \r\nSubject: Quarterly report\r\n"),
        submitTime(filetimeOf1970 + 1'000'000'000ULL * 10'000'000ULL),
    });
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "Quarterly report");
    EXPECT_EQ(mail->to, "Bo Lind; Cy Holm");
    // Line breaks are trimmed at both ends of the body, while the one between the lines stays
    // CRLF.
    EXPECT_EQ(mail->bodyText, "First line\r\nSecond line");
    // The header's Date line wins over the submit time, which lies in 2001. Its name matches in
    // any case, and its value is trimmed but not reformatted.
    EXPECT_EQ(mail->date, "Tue, 1 Mar 2022 10:00:00 +0100");
    EXPECT_TRUE(mail->attachments.empty());

    struct Case {
        const char* what;
        std::vector<CfbNode> extra;
        std::string expected;
    };
    const Date sent = dateFromSeconds(1'000'000'000.0);
    // The submit time counts only when the headers give no date. Here 10^16 steps after 1970 are
    // 10^9 seconds, the value of sent. The 2200 row works out as 7,258,118,400 seconds; the 2300
    // row as 10,413,792,000, beyond the roughly 9,223,372,036 a date can hold. Exactly 1970 also
    // gives no date.
    const std::vector<Case> cases = {
        {"headers without a Date line",
         {wide("007D", "From: a\r\nTo: b\r\n"), submitTime(filetimeOf1970 + 10'000'000'000'000'000ULL)},
         MsgParser::formatSubmitTime(sent)},
        {"no headers", {submitTime(filetimeOf1970 + 10'000'000'000'000'000ULL)}, MsgParser::formatSubmitTime(sent)},
        {"submit time at 1970", {submitTime(filetimeOf1970)}, ""},
        {"submit time before 1970", {submitTime(filetimeOf1970 - 10'000'000ULL)}, ""},
        // Up to April 2262 a date holds the time; later times give none instead of a wrapped one.
        {"submit time in 2200",
         {submitTime(189'025'920'000'000'000ULL)},
         MsgParser::formatSubmitTime(dateFromSeconds(7'258'118'400.0))},
        {"submit time in 2300", {submitTime(220'582'656'000'000'000ULL)}, ""},
        {"largest submit time", {submitTime(~0ULL)}, ""},
        {"neither", {}, ""},
    };
    for (const auto& c : cases) {
        std::vector<CfbNode> top = {wide("0037", "S")};
        top.insert(top.end(), c.extra.begin(), c.extra.end());
        auto m = parse(top);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->date, c.expected) << c.what;
    }
    // The expected dates above come from the same formatter, so they would also match if it
    // returned empty text. These checks rule that out.
    EXPECT_FALSE(MsgParser::formatSubmitTime(sent).empty());
    EXPECT_NE(MsgParser::formatSubmitTime(sent).find("2001"), std::string::npos);
    EXPECT_NE(MsgParser::formatSubmitTime(dateFromSeconds(7'258'118'400.0)).find("2200"), std::string::npos);
}

TEST(MsgParserTest, RepresentableDates) {
    // A Date counts nanoseconds in 64 bits: 2^63 ns is the first time it cannot hold.
    const double last = 9'223'372'036.85;
    struct Case {
        double seconds;
        bool representable;
    };
    // 2^63 ns is about 9,223,372,036.8548 seconds, so .85 still fits and .86 does not, on either
    // side of zero. NaN fails every ordered comparison, so a range test has to reject it as well.
    for (const Case& c : std::vector<Case>{{0, true},
                                           {last, true},
                                           {-last, true},
                                           {9'223'372'036.86, false},
                                           {-9'223'372'036.86, false},
                                           {1e300, false},
                                           {std::numeric_limits<double>::infinity(), false},
                                           {-std::numeric_limits<double>::infinity(), false},
                                           {std::numeric_limits<double>::quiet_NaN(), false}}) {
        auto date = representableDate(c.seconds);
        EXPECT_EQ(date.has_value(), c.representable) << c.seconds;
        if (date) {
            // Near 9.2 billion neighbouring doubles lie about 0.000002 apart, so an exact
            // comparison would be too strict.
            EXPECT_NEAR(secondsSince1970(*date), c.seconds, 1e-5) << c.seconds;
        }
    }
}

TEST(MsgParserTest, StringDecoding) {
    // An undecodable UTF-16 subject is empty, also when an 8-bit one exists.
    Data lone = {0x00, 0xD8, 0x41, 0x00};
    // The ending 001F marks the stream as UTF-16. It is chosen because it exists, and its failed
    // decoding does not lead back to the 8-bit "Other".
    auto mail = parse({{"__substg1.0_0037001F", false, lone}, narrow("0037", "Other"), wide("1000", "Body")});
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "");
    // 8-bit strings are Windows-1252.
    mail = parse({narrow("0037",
                         "Gr\xFC\xDF"
                         "e \x80"),
                  wide("1000", "Body")});
    ASSERT_TRUE(mail);
    // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so it tells the
    // two apart. The literal is split after \xDF because the escape would otherwise take the
    // following e as another hex digit.
    EXPECT_EQ(mail->subject, "Grüße €");
}

TEST(MsgParserTest, Attachments) {
    auto mail = parse({
        wide("0037", "With files"),
        attachment(0, {attachData("first")}),
        attachment(1, {wide("3707", "")}),  // no data stream: skipped
        attachment(2, {attachData("second"), wide("370E", "text/plain")}),
        attachment(3, {attachData("third"), wide("3704", "SHORT.TXT")}),
        attachment(4, {attachData("fourth"), wide("3707", "Report 2024.pdf"), wide("3704", "REPORT~1.PDF"),
                       wide("370E", " application/pdf ")}),
        attachment(5, {attachData("fifth"), wide("3707", "..\\..\\startup/evil.exe")}),
        attachment(6, {attachData("sixth"), wide("3707", "..")}),
        attachment(7, {attachData("seventh"), narrow("3707", "caf\xE9.txt")}),
        attachment(8, {attachData("eighth"), wide("3707", ".. \x01")}),
        attachment(9, {attachData("ninth"), wide("3707", "\x01 . ")}),
        attachment(10, {attachData("tenth"), wide("3707", "a/\t..\x7F")}),
    });
    ASSERT_TRUE(mail);
    struct Expected {
        std::string filename, mimeType, data;
    };
    // The long name (3707) wins over the short one (3704), and a name with nothing usable left
    // becomes attachment-N. N is the position among the attachments kept, counted from 1, with
    // named ones included: node 1 is skipped, so node 2 becomes attachment-2 and node 6
    // attachment-6.
    const std::vector<Expected> expected = {
        {"attachment-1", "application/octet-stream", "first"}, {"attachment-2", "text/plain", "second"},
        {"SHORT.TXT", "application/octet-stream", "third"},    {"Report 2024.pdf", "application/pdf", "fourth"},
        {"evil.exe", "application/octet-stream", "fifth"},     {"attachment-6", "application/octet-stream", "sixth"},
        {"café.txt", "application/octet-stream", "seventh"},   {"attachment-8", "application/octet-stream", "eighth"},
        {"attachment-9", "application/octet-stream", "ninth"}, {"attachment-10", "application/octet-stream", "tenth"},
    };
    // Stops the test on a wrong count, since the loop indexes both lists.
    ASSERT_EQ(mail->attachments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(mail->attachments[i].filename, expected[i].filename) << i;
        EXPECT_EQ(mail->attachments[i].mimeType, expected[i].mimeType) << i;
        EXPECT_EQ(std::string(mail->attachments[i].data.begin(), mail->attachments[i].data.end()), expected[i].data);
    }
}

TEST(MsgParserTest, GivesNothing) {
    EXPECT_FALSE(MsgParser::parse(Data{}));
    std::string text = "From: a@example.com\r\nSubject: not a compound file\r\n\r\nHello";
    EXPECT_FALSE(MsgParser::parse(Data(text.begin(), text.end())));
    // Longer than the 512-byte header of a compound file, so the content has to be rejected and
    // not just the length.
    Data longer(4096, 0x41);
    EXPECT_FALSE(MsgParser::parse(longer));
    // Only an HTML body and an attachment: nothing.
    EXPECT_FALSE(parse({{"__substg1.0_10130102", false, Data{'<', 'p', '>'}}, attachment(0, {attachData("x")})}));
}

TEST(MsgParserTest, SafeFileNames) {
    struct Case {
        std::string in, out;
    };
    // The part after the last slash or backslash is kept, control characters are removed, spaces
    // are trimmed, and only then are "." and ".." turned into an empty name. The order matters:
    // ".. \x01" first becomes ".. " and then "..", which trimming before the removal would miss.
    // Other leading dots stay, as in ".hidden".
    for (const Case& c : std::vector<Case>{{"a.txt", "a.txt"},
                                           {"/etc/passwd", "passwd"},
                                           {"C:\\Users\\x\\a.doc", "a.doc"},
                                           {"..", ""},
                                           {".", ""},
                                           {"dir/", ""},
                                           {"a\nb\x01.txt", "ab.txt"},
                                           {".. \x01", ""},
                                           {" .\x01 ", ""},
                                           {"x\\ ..", ""},
                                           {"\x02 a.txt \x03", "a.txt"},
                                           {".hidden", ".hidden"}}) {
        EXPECT_EQ(MsgParser::safeFileName(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kelvane
