// The request log's capture of an API request: a head, "\r\n\r\n", then the body. First as
// the server remembers a request before its key is checked, then as it completes the
// capture once the key was accepted. Besides not crashing: before the check the capture
// holds the head and nothing of the body but its kind and size; after it, the body's text
// stays within the raw limit and is UTF-8 whenever its content type is. The connection is
// a real one on 127.0.0.1, made once.
#include "Kelvane/api/APIServer.h"
#include "Kelvane/api/CaptureText.h"
#include "platform/net/Network.h"
#include "tests/fuzz/SeedCorpus.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using kelvane::APIServer;
using kelvane::fuzz::bytesOf;
namespace net = kelvane::platform::net;

const std::string ellipsis = "\xE2\x80\xA6";

std::string request(const std::string& contentType, const std::string& body, const std::string& extra = "") {
    return "POST /ask?project=Docs HTTP/1.1\r\nUser-Agent: kelvane-test/1\r\n" + extra +
           (contentType.empty() ? "" : "Content-Type: " + contentType + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string repeated(std::string_view piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

std::string multipart(int emptyParts) {
    std::string body;
    for (int i = 0; i < emptyParts; ++i) body += "--b\r\n\r\n\r\n";
    body +=
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
        "Content-Type: application/pdf\r\n\r\n%PDF-1.4 x\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"question\"\r\n\r\nWhat is due?\r\n--b--\r\n";
    return body;
}

// Deep and wide JSON, long Base64 strings, forms, plain and binary bodies, credentials.
std::vector<kelvane::fuzz::Seed> seeds() {
    const std::string base64 = repeated("QUJDRA==", 200);
    return {
        {"json", bytesOf(request("application/json", R"({"question":"What is due?","project":"Docs"})",
                                 "X-API-Key: kel_0123456789abcdef\r\n"))},
        {"deep", bytesOf(request("text/plain", repeated("[", 2000) + repeated("]", 2000)))},
        {"deep-object", bytesOf(request("application/json", repeated(R"({"a":)", 500) + "1" + repeated("}", 500)))},
        {"wide",
         bytesOf(request("application/json; charset=utf-8", "[" + repeated(R"({"k":[1,2,{"x":"y"}]},)", 300) + "0]"))},
        {"base64",
         bytesOf(request("application/json", R"({"image":")" + base64 + R"(","n":[)" + R"(")" + base64 + R"("]})",
                         "Authorization: Bearer kel_0123456789abcdef\r\n"))},
        {"multipart", bytesOf(request("multipart/form-data; boundary=b", multipart(2)))},
        {"multipart-empty", bytesOf(request("multipart/form-data; boundary=\"b\"", multipart(300)))},
        {"form", bytesOf(request("application/x-www-form-urlencoded", "question=What+is+due%3F&project=Docs"))},
        {"text", bytesOf(request("text/plain; charset=utf-8", "Wann ist die Frist? \xC3\xA4\xC3\xB6\xC3\xBC"))},
        {"cut-utf8", bytesOf(request("text/plain", "\xE2\x82"))},
        {"binary", bytesOf(request("application/octet-stream", std::string("\x00\x01\xFF\xFE", 4)))},
        {"no-type", bytesOf(request("", R"({"a":1})", "X-Web-Password: secret\r\n"))},
        {"get", bytesOf(std::string("GET /admin/stores?x=1 HTTP/1.1\r\n\r\n"))},
    };
}

fs::path& scratch() {
    static fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "kelvane-fuzz-capture-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        static const fs::path removed = name;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed, ignored);
        });
        return fs::path(name);
    }();
    return folder;
}

// One accepted connection on 127.0.0.1 for every input; kept until the process ends.
net::Connection& connection() {
    static net::Connection* accepted = [] {
        static auto* queue = new net::IoQueue("com.oskadel.kelvane.fuzz.capture");
        static auto* listener = new net::Listener(*queue, net::ListenerParameters{0, true});
        static auto* arrived = new std::promise<std::shared_ptr<net::Connection>>;
        listener->setNewConnectionHandler([](std::shared_ptr<net::Connection> c) {
            static bool once = false;
            if (once) return;
            once = true;
            arrived->set_value(std::move(c));
        });
        listener->start();
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener->localPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        static std::shared_ptr<net::Connection> kept = arrived->get_future().get();
        return kept.get();
    }();
    return *accepted;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_capture: %s\n", what);
    std::abort();
}

bool isUTF8(std::string_view text) {
    return kelvane::capture::utf8Prefix(text, false).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    // The log lines go to a home of the harness, not the user's.
    ::setenv("KELVANE_HOME", scratch().c_str(), 1);
    (void)connection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto end = input.find("\r\n\r\n");
    if (end == std::string_view::npos || end > APIServer::maximumHeadBytes) return 0;
    const std::string_view bodyBytes = input.substr(end + 4);
    auto request = APIServer::parseRequest(input.substr(0, end + 4), kelvane::Data(bodyBytes.begin(), bodyBytes.end()));
    const std::string contentType = [&] {
        auto it = request.headers.find("content-type");
        return it == request.headers.end() ? std::string() : it->second;
    }();

    // The head as the log shows it, from the text of the same request without a body.
    std::string head = APIServer::rohAnfrageText(request.method, request.target, request.headers, {});
    const std::string noBody = "\n\n<no body>";
    check(head.ends_with(noBody), "a request without a body does not say so");
    head.resize(head.size() - noBody.size());

    auto& link = connection();
    APIServer::rohMerken(link, request.method, request.target, request.headers, request.body);
    auto before = APIServer::rohText(link);
    check(before && before->starts_with(head + "\n\n<"), "the capture before the key check is not the head");
    // The kind comes from the content type, the rest is the size.
    check(before->size() <= head.size() + contentType.size() + 64,
          "the capture before the key check holds more than the body's kind and size");

    APIServer::rememberRawBody(link, request.headers, request.body);
    auto after = APIServer::rohText(link);
    check(after && after->starts_with(head + "\n\n"), "the completed capture lost its head");
    const std::string_view body = std::string_view(*after).substr(head.size() + 2);
    check(body.size() <= APIServer::maximumRawBodyBytes + contentType.size() + 64,
          "the body's text in the capture is beyond the raw limit");
    if (isUTF8(contentType)) check(isUTF8(body), "the body's text in the capture is not UTF-8");
    check(APIServer::rohAnfrageText(request.method, request.target, request.headers, request.body) == *after,
          "the raw text of a request is not its completed capture");

    APIServer::rohVergessen(link);
    return 0;
}
