// The readers of the server that need no running server: head fields, query, client
// label, multipart forms, request bodies; and the two send operations on a bare
// connection (serialisation failure, log lines).
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/Mehrteilig.h"
#include "KelvaneCore/services/LogManager.h"
#include "tests/Kelvane/api/RawClient.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <future>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
using Kind = APIServer::ContentLength::Kind;

// Every character becomes one byte, so CR LF and non-ASCII bytes arrive as written. A literal
// passed here ends at its first zero byte.
Data bytes(const std::string& text) {
    return Data(text.begin(), text.end());
}

TEST(APIServerReaders, ContentLengthAndTransferEncoding) {
    struct Case {
        std::string fields;
        APIServer::ContentLength expected;
    };
    // The value must be plain decimal digits, with blanks and tabs allowed only around them.
    // Repeated fields must agree on the number. The largest length is 9223372036854775807 (2^63 -
    // 1), although the type could hold more. A value of blanks alone is invalid, whereas an empty
    // one counts as absent.
    const std::vector<Case> cases = {
        {"", {Kind::absent, 0}},
        {"Content-Length: 12", {Kind::length, 12}},
        {"Content-Length:\t 12 \t", {Kind::length, 12}},
        {"CONTENT-LENGTH: 012", {Kind::length, 12}},
        {"Content-Length: 12\r\nContent-Length: 12", {Kind::length, 12}},
        {"Content-Length: 12\r\nContent-Length: 13", {Kind::invalid, 0}},
        {"Content-Length: +12", {Kind::invalid, 0}},
        {"Content-Length: -1", {Kind::invalid, 0}},
        {"Content-Length: 1 2", {Kind::invalid, 0}},
        {"Content-Length: 0x10", {Kind::invalid, 0}},
        {"Content-Length: \xD9\xA1\xD9\xA2", {Kind::invalid, 0}},  // Arabic-Indic digits
        {"Content-Length:  ", {Kind::invalid, 0}},
        {"Content-Length: 9223372036854775807", {Kind::length, 9223372036854775807ull}},
        {"Content-Length: 9223372036854775808", {Kind::invalid, 0}},
        {"Content-Length:", {Kind::absent, 0}},  // nothing after ":" is no field
        {"X-Content-Length: 5", {Kind::absent, 0}},
    };
    for (const auto& c : cases) {
        // The cases hold only fields, so a request line goes in front: the readers skip the first
        // line of a head.
        std::string head = "POST / HTTP/1.1\r\n" + c.fields;
        EXPECT_EQ(APIServer::contentLength(head), c.expected) << c.fields;
    }
    // The field's presence decides, not its value: "identity" counts like "chunked". Letter case
    // and a blank before the colon make no difference.
    EXPECT_TRUE(APIServer::hasTransferEncoding("POST / HTTP/1.1\r\nTransfer-Encoding: identity"));
    EXPECT_TRUE(APIServer::hasTransferEncoding("POST / HTTP/1.1\r\ntransfer-encoding : chunked"));
    EXPECT_FALSE(APIServer::hasTransferEncoding("Transfer-Encoding: chunked"));  // the request line
}

TEST(APIServerReaders, ClientLabel) {
    struct Case {
        std::optional<std::string> agent, host, expected;
    };
    // Agent and host are trimmed and joined by a middle dot; one alone stands without it, and a
    // blank agent counts as none. The host loses its "::ffff:" prefix and its zone ("%eth0"), and
    // "::1" is shown as 127.0.0.1.
    const std::vector<Case> cases = {
        {"curl/8.4", "::ffff:192.168.1.5", "curl/8.4 \xC2\xB7 192.168.1.5"},
        {std::nullopt, "::ffff:192.168.1.5", "192.168.1.5"},
        {"  ", "::1", "127.0.0.1"},
        {"agent", std::nullopt, "agent"},
        {" curl/8.4\t", "fe80::1%eth0", "curl/8.4 \xC2\xB7 fe80::1"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        APIServer::Headers headers;
        // The key is in lower case because parseRequest stores field names that way. Without an
        // agent the key is left out altogether.
        if (c.agent) headers["user-agent"] = *c.agent;
        EXPECT_EQ(APIServer::clientKennung(headers, c.host), c.expected) << c.host.value_or("-");
    }
}

TEST(APIServerReaders, HeadAndQuery) {
    auto request = APIServer::parseRequest(
        "POST /prompt?a=1&b=x%20y&c&d=1=2&e=%zz&p=a+b&f=&g==h&a=3?ignored=1 HTTP/1.1\r\n"
        "Host: x\r\nX-Api-Key:  k1 \r\nno colon line\r\nx-api-key: k2",
        bytes("body"));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/prompt");
    // The last value of a repeated key wins, so "a" goes from 1 to 3, and what follows the second
    // "?" is cut off. "c" (no "="), "d=1=2" and "g==h" (more than one) and "%zz" (no valid escape)
    // are dropped. "%20" becomes a blank, but "+" stays a plus.
    EXPECT_EQ(request.query, (APIServer::Query{{"a", "3"}, {"b", "x y"}, {"f", ""}, {"p", "a+b"}}));
    // Names are put in lower case and values trimmed. The second x-api-key replaces the first, and
    // the line without a colon is skipped.
    EXPECT_EQ(request.headers, (APIServer::Headers{{"host", "x"}, {"x-api-key", "k2"}}));
    EXPECT_EQ(request.body, bytes("body"));

    // An empty head is no failure here: the method stays empty and the target becomes "/".
    auto empty = APIServer::parseRequest("", {});
    EXPECT_EQ(empty.method, "");
    EXPECT_EQ(empty.target, "/");
}

TEST(APIServerReaders, MultipartFormIsUnpacked) {
    const std::string form =
        "--XyZ\r\nContent-Disposition: form-data; name=\"project\"\r\n\r\nStore A\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nSummarise\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nsecond\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n%PDF-1.7\r\n"
        "--XyZ--\r\n";
    auto request = APIServer::parseRequest(
        "POST /prompt?project=FromURL HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ", bytes(form));
    // Works on the request in place: form fields join the query, while the file part's content and
    // type replace the body and content type of the whole form.
    APIServer::unpackMultipart(request);
    // A value from the URL is not overwritten by a form field of the same name.
    EXPECT_EQ(request.query["project"], "FromURL");
    // Of two form fields with one name the first is kept, unlike in the URL's query, where the
    // last wins.
    EXPECT_EQ(request.query["prompt"], "Summarise");
    EXPECT_EQ(request.query["filename"], "scan.pdf");
    EXPECT_EQ(request.headers["content-type"], "application/pdf");
    EXPECT_EQ(request.body, bytes("%PDF-1.7"));

    // A file part without a type takes the one its name suggests; a form without a
    // file leaves an empty body.
    auto untyped = APIServer::parseRequest(
        "POST /ocr HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b",
        bytes("--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"p.PNG\"\r\n\r\nPNG\r\n--b--"));
    APIServer::unpackMultipart(untyped);
    // The suffix is matched in any letter case, so "p.PNG" gives image/png.
    EXPECT_EQ(untyped.headers["content-type"], "image/png");
    auto fieldsOnly =
        APIServer::parseRequest("POST /ocr HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b",
                                bytes("--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--b--"));
    APIServer::unpackMultipart(fieldsOnly);
    EXPECT_TRUE(fieldsOnly.body.empty());
    EXPECT_EQ(fieldsOnly.query["x"], "1");
}

TEST(Mehrteilig, Boundary) {
    // Quotes around the value are taken off, the parameter's name matches in any letter case, and
    // the first of two counts. An empty value is treated like a missing parameter.
    EXPECT_EQ(Mehrteilig::grenze("multipart/form-data; boundary=\"abc\""), "abc");
    EXPECT_EQ(Mehrteilig::grenze("multipart/form-data;boundary=abc"), "abc");
    EXPECT_EQ(Mehrteilig::grenze("multipart/form-data; BOUNDARY=abc; boundary=zzz"), "abc");
    EXPECT_EQ(Mehrteilig::grenze("multipart/form-data; boundary="), std::nullopt);
    EXPECT_EQ(Mehrteilig::grenze("multipart/form-data"), std::nullopt);
    // The name must stand directly before the "=": with a blank between them the parameter is not
    // found.
    EXPECT_EQ(Mehrteilig::parameter("name", "form-data; name =\"x\""), std::nullopt);
    // The header is split at semicolons even inside quotes, so the value ends after "a", and its
    // opening quote stays because no closing one is left.
    EXPECT_EQ(Mehrteilig::parameter("filename", "form-data; filename=\"a;b.pdf\""), "\"a");
}

TEST(Mehrteilig, BoundaryOfAtMostSeventyCharacters) {
    // Builds a form with the single field a=1. The filler goes in front of the first delimiter,
    // where the parser has to skip it.
    auto form = [](const std::string& boundary, const std::string& filler = "") {
        return bytes(filler + "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" +
                     boundary + "--\r\n");
    };
    const std::string seventy(70, 'b');
    auto parts = Mehrteilig::teile(form(seventy), "multipart/form-data; boundary=" + seventy);
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[0].text(), "1");
    const std::string longer(71, 'b');
    // One character over the limit rejects the whole form; the boundary is not shortened to 70.
    EXPECT_EQ(Mehrteilig::teile(form(longer), "multipart/form-data; boundary=" + longer), std::nullopt);
    // Near misses everywhere: 1 MiB of "-" before a form whose boundary is "-" and an "x".
    const std::string nearMiss = std::string(69, '-') + "x";
    // The delimiter is 71 dashes and an "x". A search that starts afresh at each filler byte would
    // match 71 dashes before failing, about 74 million comparisons for 1 MiB. The filler ends
    // without a line break, so the first delimiter must also be found in the middle of a line.
    parts = Mehrteilig::teile(form(nearMiss, std::string(1 << 20, '-')), "multipart/form-data; boundary=" + nearMiss);
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[0].name, "a");
}

TEST(Mehrteilig, Parts) {
    auto parse = [](const std::string& body) {
        return Mehrteilig::teile(bytes(body), "multipart/form-data; boundary=b");
    };

    auto unclosed = parse(
        "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n2\r\n--b\r\n");
    // The closing "--b--" is missing, yet both parts count, and the plain delimiter at the end
    // does not open an empty third one.
    ASSERT_TRUE(unclosed);
    ASSERT_EQ(unclosed->size(), 2u);
    EXPECT_EQ((*unclosed)[1].text(), "2");

    // Lines must end in CR LF. With bare LF there is no result at all, rather than an empty list
    // of parts.
    EXPECT_FALSE(parse("--b\nContent-Disposition: form-data; name=\"a\"\n\n1\n--b--\n"));

    auto twoTypes = parse("--b\r\nContent-Type: text/plain\r\nContent-Type: image/png\r\n\r\nx\r\n--b--");
    ASSERT_TRUE(twoTypes);
    // The last of two equal part headers wins. A part without Content-Disposition is kept, with an
    // empty name.
    EXPECT_EQ((*twoTypes)[0].contentType, "image/png");
    EXPECT_EQ((*twoTypes)[0].name, "");

    auto euro = parse(
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename*=UTF-8''%E2%82%AC.pdf; "
        "filename=\"euro.pdf\"\r\n\r\n.\r\n--b\r\nContent-Disposition: form-data; name=\"g\"; "
        "filename*=UTF-8''%E2%8.pdf; filename=\"euro.pdf\"\r\n\r\n.\r\n--b--");
    ASSERT_TRUE(euro);
    // The encoded `filename*` goes before the plain `filename`: %E2%82%AC decodes to the euro
    // sign. In the second part "%8." is no valid escape, so the plain name is used instead.
    EXPECT_EQ((*euro)[0].dateiname, "\xE2\x82\xAC.pdf");
    EXPECT_EQ((*euro)[1].dateiname, "euro.pdf");

    // None of the three has a file name, so the type alone decides: a part with no type or with
    // text/plain, in any letter case, is a field, and application/pdf makes it a file.
    Mehrteilig::Teil field{"x", std::nullopt, std::nullopt, {}};
    Mehrteilig::Teil pdf{"x", std::nullopt, "application/pdf", {}};
    Mehrteilig::Teil text{"x", std::nullopt, "Text/Plain", {}};
    EXPECT_FALSE(field.istDatei());
    EXPECT_TRUE(pdf.istDatei());
    EXPECT_FALSE(text.istDatei());

    // 2048 bytes appear as "2 KB" in the text below, which quotes fields in full but only
    // describes a file, so its content stays out.
    std::string pdfBytes(2048, 'p');
    std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nWhat is due?\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n" +
        pdfBytes + "\r\n--b--\r\n";
    EXPECT_EQ(Mehrteilig::protokollText(bytes(form), "multipart/form-data; boundary=b"),
              "--- prompt:\nWhat is due?\n--- file: <file a.pdf, application/pdf, 2 KB \xE2\x80\x93 see attachment>");

    // Only the suffix counts, in any letter case and with the folder ignored. Without a name or a
    // suffix the general binary type is returned.
    EXPECT_EQ(Mehrteilig::mimeTyp("x/Report.PDF"), "application/pdf");
    EXPECT_EQ(Mehrteilig::mimeTyp("clip.mov"), "video/quicktime");
    EXPECT_EQ(Mehrteilig::mimeTyp("noextension"), "application/octet-stream");
    EXPECT_EQ(Mehrteilig::mimeTyp(std::nullopt), "application/octet-stream");
}

// A request fed to the reader whole or in pieces of `step` bytes.
struct Read {
    // `head` and `body` are filled only for a complete request, `status` and `error` only for a
    // refused one. A request still being read therefore keeps status 0.
    APIServer::RequestReader::State state = APIServer::RequestReader::State::reading;
    std::string head;
    Data body;
    int status = 0;
    std::string error;
    // Copied in every state; a value above 1 would mean the head was gone through again as more
    // bytes came in.
    int headReadings = 0;
};

// A whole head stops the reader until it is let in, keeping its body or only counting it.
Read readInPieces(const std::string& request, std::size_t step, bool finishAtEnd = false, bool keepBody = true) {
    using State = APIServer::RequestReader::State;
    APIServer::RequestReader reader;
    auto* data = reinterpret_cast<const std::uint8_t*>(request.data());
    for (std::size_t at = 0; at < request.size() && reader.state() == State::reading;) {
        // A piece is the smallest of the step, the bytes left and what the reader asks for. `at`
        // then moves on by the whole piece, so body bytes that came along with the head are not
        // fed twice.
        std::size_t n = std::min({step, request.size() - at, reader.wanted()});
        // Letting the head in at once brings the reader out of `head`; otherwise the loop would
        // end here with the body unread.
        if (reader.feed(data + at, n, false) == State::head) reader.admit(keepBody);
        at += n;
    }
    // No bytes and a true last argument tell the reader that nothing more will come. A request
    // whose body is still short is then refused instead of waiting.
    if (finishAtEnd && reader.feed(nullptr, 0, true) == State::head) reader.admit(keepBody);
    Read read;
    read.state = reader.state();
    read.headReadings = reader.headReadings();
    if (read.state == APIServer::RequestReader::State::complete) {
        read.head = reader.takeHead();
        read.body = reader.takeBody();
    } else if (read.state == APIServer::RequestReader::State::refused) {
        read.status = reader.refusal().status;
        read.error = reader.refusal().error;
    }
    return read;
}

TEST(RequestReader, HeadIsReadOnceHoweverTheBodyArrives) {
    using State = APIServer::RequestReader::State;
    const std::string head = "POST /ask HTTP/1.1\r\nHost: x\r\nContent-Length: 26";
    // The body is exactly the 26 declared letters. The second request behind it must not end up in
    // the body, even when everything is offered in one piece.
    const std::string request = head + "\r\n\r\nabcdefghijklmnopqrstuvwxyz" + "GET /next HTTP/1.1\r\n\r\n";
    // The small steps cut the four-byte terminator and the body at different places; the first
    // offers all of it at once.
    for (std::size_t step : {request.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
        auto read = readInPieces(request, step);
        ASSERT_EQ(read.state, State::complete) << step;
        EXPECT_EQ(read.head, head) << step;
        EXPECT_EQ(read.body, bytes("abcdefghijklmnopqrstuvwxyz")) << step;
        EXPECT_EQ(read.headReadings, 1) << step;
    }
    // Counted, not kept: complete at the same byte, with nothing held.
    for (std::size_t step : {request.size(), std::size_t{1}, std::size_t{7}}) {
        auto read = readInPieces(request, step, false, false);
        ASSERT_EQ(read.state, State::complete) << step;
        EXPECT_EQ(read.head, head) << step;
        EXPECT_TRUE(read.body.empty()) << step;
    }
    // Counting still checks the length: 3 of 26 bytes keep the reader waiting, and at the end of
    // input they are refused with 400.
    EXPECT_EQ(readInPieces(head + "\r\n\r\nabc", 1, false, false).state, State::reading);
    EXPECT_EQ(readInPieces(head + "\r\n\r\nabc", 1, true, false).status, 400);
    // The head stops the reader: nothing of the body is taken before it is let in.
    {
        APIServer::RequestReader reader;
        const std::string whole = head + "\r\n\r\nabc";
        EXPECT_EQ(reader.feed(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size(), false), State::head);
        EXPECT_EQ(reader.head(), head);
        // This is the declared length, known before the body is there: only 3 of the 26 bytes have
        // been fed.
        EXPECT_EQ(reader.bodyLength(), 26u);
        // Another byte does not move a reader that waits to be let in; only `admit` does. It then
        // goes on reading, as the body is still short.
        EXPECT_EQ(reader.feed(reinterpret_cast<const std::uint8_t*>("x"), 1, false), State::head);
        EXPECT_EQ(reader.admit(true), State::reading);
    }
    // A terminator split over two receives, and one that follows a lone CR, which no field may hold.
    EXPECT_EQ(readInPieces("GET / HTTP/1.1\r\nA: b\r\r\n\r\n", 1).status, 400);
    EXPECT_EQ(readInPieces("\r\n\r\n", 2).head, "");
}

TEST(RequestReader, HeadBoundsAndFraming) {
    using State = APIServer::RequestReader::State;
    const std::string tooLarge = "Request header fields too large (max. 64 KB and 100 lines).";
    // Counts field lines only: the head for 100 has 101 lines with its request line and must still
    // pass.
    auto withLines = [](std::size_t lines) {
        std::string head = "GET /ping HTTP/1.1";
        for (std::size_t i = 0; i < lines; ++i) head += "\r\nX-" + std::to_string(i) + ": v";
        return head;
    };
    // `length` covers the request line and the fields, but not the terminator. It must be at least
    // 28, the size of the fixed start, or the subtraction wraps around.
    auto ofLength = [](std::size_t length) {
        std::string head = "GET /ping HTTP/1.1\r\nX-Fill: ";
        return head + std::string(length - head.size(), 'f');
    };
    struct Case {
        std::string name, request;
        State state;
        int status;
        std::string error;
    };
    // Heads that are too large are refused even before their terminator arrives, so one without an
    // end cannot grow without bound. 65,540 bytes are the 65,536 allowed plus room for the four of
    // the terminator. The declared 104857601 is one byte more than 100 MiB and is refused without
    // any body sent.
    const std::vector<Case> cases = {
        {"100 lines", withLines(100) + "\r\n\r\n", State::complete, 0, ""},
        {"101 lines", withLines(101) + "\r\n\r\n", State::refused, 431, tooLarge},
        {"101 lines, no end yet", withLines(101) + "\r\n", State::refused, 431, tooLarge},
        {"64 KiB head", ofLength(65'536) + "\r\n\r\n", State::complete, 0, ""},
        {"one byte more", ofLength(65'537) + "\r\n\r\n", State::refused, 431, tooLarge},
        {"no end within the bound", ofLength(65'540), State::refused, 431, tooLarge},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::refused, 501,
         "Chunked transfer encoding is not supported \xE2\x80\x93 please send Content-Length."},
        {"bad length", "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", State::refused, 400, "Invalid Content-Length."},
        {"declared too large", "POST / HTTP/1.1\r\nContent-Length: 104857601\r\n\r\n", State::refused, 413,
         "Request too large (max. 100 MB)."},
        {"waits for the body", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", State::reading, 0, ""},
    };
    for (const auto& c : cases) {
        // The outcome must not depend on how the bytes arrive, so each case runs whole and in
        // pieces of 4096.
        for (std::size_t step : {c.request.size(), std::size_t{4096}}) {
            auto read = readInPieces(c.request, step);
            EXPECT_EQ(read.state, c.state) << c.name << " " << step;
            EXPECT_EQ(read.status, c.status) << c.name << " " << step;
            EXPECT_EQ(read.error, c.error) << c.name << " " << step;
        }
    }
    auto cutOff = readInPieces("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", 2, true);
    EXPECT_EQ(cutOff.status, 400);
    EXPECT_EQ(cutOff.error, "Incomplete request.");
}

TEST(RequestBodies, StrictDecoding) {
    using Ask = APIServer::AskRequest;
    struct Case {
        std::string body;
        bool decodes;
    };
    // Unknown keys are ignored, but known ones must have the right type and exact letter case. 5.0
    // passes as a whole number; 5.5 and 9223372036854775808 (2^63, one above the signed 64-bit
    // range) do not. Null is accepted for `trace` but not for the required question, and one bad
    // list element rejects the whole body.
    const std::vector<Case> cases = {
        {R"({"question":"Why?"})", true},
        {R"({"question":"Why?","model":"gpt","unknown":[1,{}]})", true},
        {R"({"question":"Why?","topK":5})", true},
        {R"({"question":"Why?","topK":5.0})", true},
        {R"({"question":"Why?","topK":"5"})", false},
        {R"({"question":"Why?","topK":5.5})", false},
        {R"({"question":"Why?","topK":9223372036854775808})", false},
        {R"({"question":"Why?","trace":null})", true},
        {R"({"question":"Why?","trace":1})", false},
        {R"({"question":"Why?","trace":"true"})", false},
        {R"({"question":"Why?","tags":"a"})", false},
        {R"({"question":"Why?","tags":["a",1]})", false},
        {R"({"question":"Why?","history":[{"role":"user","text":"a"},{"role":"assistant"}]})", false},
        {R"({"question":"Why?","history":[{"role":"user","text":"a"}]})", true},
        {R"({"Question":"Why?"})", false},
        {R"({"question":null})", false},
        {R"({"question":5})", false},
        {R"(["question"])", false},
        {R"("question")", false},
        {"", false},
        {"not json", false},
    };
    // A body that cannot be decoded, even an empty one or one that is no JSON, gives no value
    // rather than an exception.
    for (const auto& c : cases) EXPECT_EQ(Ask::decode(bytes(c.body)).has_value(), c.decodes) << c.body;

    auto decoded = Ask::decode(bytes(R"({"question":"  Why?  ","trace":null,"topK":3})"));
    ASSERT_TRUE(decoded);
    // Decoding does not trim: the blanks around the question are still there.
    EXPECT_EQ(decoded->question, "  Why?  ");
    EXPECT_FALSE(decoded->trace);
    EXPECT_EQ(decoded->topK, 3);

    // `text` is required even when `data` is given, but it may be empty.
    EXPECT_FALSE(APIServer::ExtractRequest::decode(bytes(R"({"data":"AAAA"})")));
    EXPECT_TRUE(APIServer::ExtractRequest::decode(bytes(R"({"text":"","data":"AAAA"})")));
    EXPECT_FALSE(APIServer::TagsRequest::decode(bytes(R"({})")));
    EXPECT_TRUE(APIServer::PromptRequest::decode(bytes(R"({"prompt":"p","temperature":1,"frames":2,"fps":0.5})")));
    EXPECT_FALSE(APIServer::PromptRequest::decode(bytes(R"({"prompt":"p","fps":"1"})")));
}

TEST(RequestBodies, Base64AndAliases) {
    std::string encoded;
    std::string raw;
    // 200 bytes are 66 groups of three and two bytes over, so the text has 268 characters and ends
    // in one "=". Values from 128 up test bytes that are negative in a signed char.
    for (int i = 0; i < 200; ++i) raw += static_cast<char>(i);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        // The cast to an unsigned byte comes first: a negative char would be sign-extended and set
        // bits belonging to the other characters of the group.
        std::uint32_t n = static_cast<std::uint8_t>(raw[i]) << 16;
        if (i + 1 < raw.size()) n |= static_cast<std::uint8_t>(raw[i + 1]) << 8;
        if (i + 2 < raw.size()) n |= static_cast<std::uint8_t>(raw[i + 2]);
        encoded += alphabet[(n >> 18) & 63];
        encoded += alphabet[(n >> 12) & 63];
        encoded += i + 1 < raw.size() ? alphabet[(n >> 6) & 63] : '=';
        encoded += i + 2 < raw.size() ? alphabet[n & 63] : '=';
    }
    std::string wrapped;
    // Breaks the text as mail does, with CR LF after every 76 characters: three full lines and one
    // of 40.
    for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
    EXPECT_EQ(decodeLenientBase64(encoded), Data(raw.begin(), raw.end()));
    EXPECT_EQ(decodeLenientBase64(wrapped), decodeLenientBase64(encoded));
    EXPECT_EQ(decodeLenientBase64("aGk="), bytes("hi"));
    // Characters outside the alphabet are skipped, which leaves "aGk=". The padding stays
    // required, though: "aGk" is rejected, as is "=" in the middle.
    EXPECT_EQ(decodeLenientBase64("aG k=!"), bytes("hi"));
    EXPECT_FALSE(decodeLenientBase64("aGk"));
    EXPECT_FALSE(decodeLenientBase64("a=Gk"));

    auto both = APIServer::AskRequest::decode(
        bytes(R"({"question":"q","image":"aGk=","data":"aG8=","imageMimeType":"image/png"})"));
    ASSERT_TRUE(both);
    // With both keys present `data` goes before `image`: "aG8=" is "ho", "aGk=" would be "hi".
    EXPECT_EQ(imageDataOf(*both), bytes("ho"));
    EXPECT_EQ(imageTypeOf(*both, imageDataOf(*both)), "image/png");
    auto none = APIServer::TranslateRequest::decode(bytes(R"({"image":"aGk="})"));
    ASSERT_TRUE(none);
    EXPECT_EQ(imageDataOf(*none), bytes("hi"));
    // No type is declared and the bytes "hi" are no image, so the type falls back to image/jpeg.
    EXPECT_EQ(imageTypeOf(*none, imageDataOf(*none)), "image/jpeg");
}

// A bare connection: a listener of the network layer hands over the server side.
class SendTest : public ::testing::Test {
protected:
    // Declared first, so it exists before the queue and the listener and is destroyed after them.
    TempHome home;  // the log file goes there
    platform::net::IoQueue queue{"test.send"};
    std::unique_ptr<platform::net::Listener> listener;
    std::promise<APIServer::ConnectionPtr> accepted;

    void SetUp() override {
        // Port 0 lets the system pick a free one, which `answer` then asks for with localPort().
        listener = std::make_unique<platform::net::Listener>(queue, platform::net::ListenerParameters{0, true});
        // Set before start(), so that no connection can come in without a handler.
        listener->setNewConnectionHandler([this](APIServer::ConnectionPtr c) { accepted.set_value(std::move(c)); });
        listener->start();
    }
    // Members are destroyed in reverse order, so `accepted` would go before the listener whose
    // handler uses it. Ending the listener here avoids that.
    void TearDown() override { listener.reset(); }

    template <typename Send>
    std::string answer(Send send) {
        // A promise takes only one value, so each call needs a new one, in place before the client
        // connects.
        accepted = {};
        RawClient client(listener->localPort());
        auto connection = accepted.get_future().get();
        send(connection);
        // Gives up the test's own hold on the connection before reading to the end, so it does not
        // keep it open.
        connection.reset();
        return client.readAll();
    }
};

TEST_F(SendTest, TextThatIsNotUTF8IsSentWithReplacementCharacters) {
    // Each of the two invalid bytes becomes U+FFFD, three bytes long. The length is counted after
    // that: 9 + 6 + 2 = 17.
    auto raw = answer([](auto& c) { APIServer::sendJSON(c, 200, "OK", {{"text", "\xFF\xFE"}}); });
    EXPECT_EQ(
        raw,
        "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
        "X-Content-Type-Options: nosniff\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"text\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
    auto rawBytes = answer([](auto& c) {
        // The body goes out as given, and the extra field stands between the fixed ones and
        // Content-Length.
        APIServer::sendRaw(c, 200, "OK", "text/csv", bytes("a;b\n"), {{"X-One", "1"}});
    });
    EXPECT_EQ(rawBytes,
              "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nX-Content-Type-Options: nosniff\r\nX-One: 1\r\n"
              "Content-Length: 4\r\n"
              "Connection: close\r\n\r\na;b\n");
}

TEST_F(SendTest, LogLines) {
    struct Case {
        int status;
        nlohmann::json body;
        std::string line;
        LogLevel level;
    };
    // No request was read on this connection, so a question mark and a dash stand where its
    // details would be.
    const std::string prefix = "API \xE2\x86\x92 ? HTTP ";
    const std::string dash = " \xC2\xB7 \xE2\x80\x93 \xC2\xB7 ";
    // The size is that of the body alone: {"error":"Boom."} has 17 bytes. An error text is added
    // only for a failing status and only when it is a string, so neither the 200 nor the 401 shows
    // one. The level follows the status: success for 200 and 201, warning for 401 and 404, error
    // for 500.
    const std::vector<Case> cases = {
        {404,
         {{"error", "No document with this id."}},
         prefix + "404" + dash + "37 bytes: No document with this id.",
         LogLevel::warning},
        {404, APIServer::openAIErrorBody("invalid_request_error", "unknown_url", "Unknown endpoint."), "",
         LogLevel::warning},
        {200, {{"error", "ignored"}}, prefix + "200" + dash + "19 bytes", LogLevel::success},
        {500, {{"error", "Boom."}}, prefix + "500" + dash + "17 bytes: Boom.", LogLevel::error},
        {201, {{"ok", true}}, prefix + "201" + dash + "11 bytes", LogLevel::success},
        {401, {{"error", 5}}, prefix + "401" + dash + "11 bytes", LogLevel::warning},
    };
    for (const auto& c : cases) {
        answer([&](auto& connection) { APIServer::sendJSON(connection, c.status, "R", c.body); });
        auto entries = LogManager::shared().entries();
        ASSERT_FALSE(entries.empty());
        // An empty `line` marks the nested error body, of which only the ending is compared: its
        // message must be found there too.
        if (c.line.empty())
            EXPECT_TRUE(entries.back().message.ends_with(": Unknown endpoint.")) << entries.back().message;
        else
            EXPECT_EQ(entries.back().message, c.line);
        EXPECT_EQ(entries.back().level, c.level) << c.status;
    }
}

}  // namespace
}  // namespace kelvane
