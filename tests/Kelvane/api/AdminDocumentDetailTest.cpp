// The document object, its detail and the stored original as a download.
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Checks how a document is rendered as JSON and how its stored original is delivered, first by
// static calls on APIServer and then by requests to a running server. The server tests make a
// store and a document, put a file where the server looks for the original, send a request and
// compare the answer with what the store and disk hold. Small answers go through admin(), while
// the two large downloads use raw sockets, so the test decides when the client reads or breaks
// off. In the slow-reader test the client blocks on a second thread and the test thread drains the
// main executor meanwhile.
KBFolder folderOf(std::string id, std::optional<std::string> parent, std::string name) {
    KBFolder folder;
    folder.id = std::move(id);
    folder.parentId = std::move(parent);
    folder.name = std::move(name);
    return folder;
}

TEST(DocumentObjectTest, FolderPathsAndOptionalKeys) {
    // A is a root and B lies under it. C names a parent that is not in the list, and X and Y name
    // each other as parent.
    const std::vector<KBFolder> folders = {folderOf("A", std::nullopt, "Invoices"), folderOf("B", "A", "2026"),
                                           folderOf("C", "GONE", "Orphan"), folderOf("X", "Y", "x"),
                                           folderOf("Y", "X", "y")};
    EXPECT_EQ(APIServer::folderPath("B", folders), "Invoices/2026");
    EXPECT_EQ(APIServer::folderPath("A", folders), "Invoices");
    // A parent that cannot be found ends the walk upwards, so the path starts at the orphan
    // itself; an unknown starting id gives an empty path.
    EXPECT_EQ(APIServer::folderPath("C", folders), "Orphan");
    EXPECT_EQ(APIServer::folderPath("NONE", folders), "");
    // From X the walk reaches Y, whose parent X was already visited. It stops there and writes the
    // names parent first: "y/x".
    EXPECT_EQ(APIServer::folderPath("X", folders), "y/x") << "a stored cycle ends the walk";

    KBDocument document;
    document.id = "D";
    document.projectId = "P";
    document.filename = "a.pdf";
    // 1,790,000,000 seconds are 20717 whole days and 51200 seconds, which is 14:13:20 UTC on
    // 2026-09-21, the text expected below.
    document.addedAt = std::chrono::system_clock::from_time_t(1'790'000'000);
    auto plain = APIServer::documentJSON(document, std::nullopt, folders);
    // The whole object is compared, so an unset optional value must leave its key out: a null or
    // an empty text would fail here.
    EXPECT_EQ(plain, nlohmann::json::parse(R"({"id":"D","projectId":"P","filename":"a.pdf","sourceType":"document",
        "byteSize":0,"addedAt":"2026-09-21T14:13:20Z","chunks":0,"fileRevision":0})"));
    // A value that is set but empty keeps its key, unlike an unset one. The folder id is not in
    // the list, so its path is empty.
    document.folderId = "GONE";
    document.summary = "";
    // The same attribute name twice becomes one JSON key, and the later value "2" wins.
    document.autoAttributes = {{"Amount", "1"}, {"Amount", "2"}};
    auto full = APIServer::documentJSON(document, std::vector<std::string>{}, folders);
    EXPECT_EQ(full["folderPath"], "");
    EXPECT_EQ(full["summary"], "");
    EXPECT_EQ(full["tags"], nlohmann::json::array());
    EXPECT_EQ(full["attributes"], nlohmann::json::parse(R"({"Amount":"2"})"));
    EXPECT_FALSE(full.contains("contentHash"));
}

class AdminDocumentDetailTest : public AdminFixture {};

// The server runs inside the test process, so this process's resident memory includes what the
// server holds. The line looks like "VmRSS:   5120 kB": atol starts behind the six characters of
// the label, skips the blanks and stops at the unit. Without such a line the result is 0.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

//! A client that reads an answer's head, then its body only when told, keeping no more of it
//! than the bytes at the places asked for.
class SlowReader {
public:
    // A failed connect is not reported here. The later recv then fails, head() gives back an empty
    // text, and the check of the status line shows it.
    SlowReader(std::uint16_t port, const std::string& request) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            (void)!::write(fd_, request.data(), request.size());
    }
    ~SlowReader() { ::close(fd_); }
    //! The head, and the body's first bytes that came with it.
    std::string head() {
        std::string received;
        char buffer[4096];
        // The blank line that ends the head may be split over two reads, so the whole received
        // text is searched again after each one.
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        const auto end = received.find("\r\n\r\n");
        if (end == std::string::npos) return received;
        // The last read may already hold body bytes. They are counted here, before rest() goes on,
        // so head() has to be called first.
        take(received.substr(end + 4));
        return received.substr(0, end + 4);
    }
    //! Reads to the server's close; the body's length.
    std::uint64_t rest() {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            // Zero means the server closed and a negative result means an error. Both end the
            // loop, and the length so far is returned, so a short answer shows as a smaller
            // number.
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
        return length_;
    }
    // Keyed by offset in the body. The caller enters the offsets with empty texts before reading,
    // and take() fills in up to eight bytes for each.
    std::map<std::uint64_t, std::string> marks;

private:
    // Pieces must arrive here in body order, because length_ serves as the offset of the first
    // byte. A mark may span two pieces: with a mark at 10 and a piece ending before 14, four bytes
    // come from this call and four from the next.
    void take(std::string_view bytes) {
        for (auto& [at, seen] : marks)
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (length_ + i >= at && length_ + i < at + 8 && seen.size() < 8) seen += bytes[i];
        length_ += bytes.size();
    }
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

// An original of any size goes out as the client takes it: what the server holds while the
// client waits is one piece of it, not the file. The client gets every byte in order, a HEAD
// request the length alone, and a file cut short while it goes out ends the answer short
// of its length, so it is never taken as whole.
TEST_F(AdminDocumentDetailTest, ALargeOriginalGoesOutAsTheClientTakesIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps memory of its own";
#endif
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "archive.bin");
    const auto path = files.storedFileURL(doc, "archive.bin");
    // 256 MiB, four times the growth in memory allowed below, so a server that loads the whole
    // file fails the test.
    constexpr std::uint64_t size = 256ull << 20;
    // Each text is eight bytes long, the number a mark collects. The middle one sits three bytes
    // past the half, off any even boundary, and the last one ends on the final byte of the file.
    const std::map<std::uint64_t, std::string> marks = {
        {0, "FIRST..."}, {size / 2 + 3, "MIDDLE.."}, {size - 8, "LAST...."}};
    writeFile(path, "");
    // Growing the file by its size spares writing 256 MiB; the gap reads back as zero bytes.
    std::filesystem::resize_file(path, size);
    {
        // Opening for reading as well keeps the content; with std::ios::out alone the stream would
        // cut the file back to nothing.
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& [at, text] : marks) {
            out.seekp(static_cast<std::streamoff>(at));
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    const std::string target = "/admin/documents/" + doc + "/content";
    auto request = [&](const std::string& method) {
        return method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nContent-Length: 0\r\n\r\n";
    };
    // The client's blocking reads run on another thread while this one drains the main executor
    // every millisecond, so work queued there can go on. get() hands over the result, or rethrows
    // what the work threw.
    auto whileServed = [&](auto work) {
        auto future = std::async(std::launch::async, work);
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    };
    const std::string length = "Content-Length: " + std::to_string(size) + "\r\n";

    const long before = residentKiB();
    SlowReader reader(port, request("GET"));
    // operator[] enters an empty text at each offset, which tells the reader where to look without
    // telling it what to expect.
    for (const auto& [at, text] : marks) reader.marks[at];
    const std::string head = whileServed([&] { return reader.head(); });
    ASSERT_THAT(head, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(head, ::testing::HasSubstr(length));
    // At this point the client has taken little more than the head. The bound is 64 MiB, given in
    // KiB.
    EXPECT_LT(residentKiB() - before, 64 * 1024) << "KiB held while the client waits";
    EXPECT_EQ(whileServed([&] { return reader.rest(); }), size);
    EXPECT_EQ(reader.marks, marks);

    auto headOnly = whileServed([&] { return roundTrip(port, request("HEAD")); });
    EXPECT_EQ(headOnly.status, 200);
    EXPECT_THAT(headOnly.raw, ::testing::HasSubstr(length));
    EXPECT_EQ(headOnly.body, "");

    // The head arrives with the full length announced, and then the file shrinks to 16 MiB under
    // the running answer.
    SlowReader cut(port, request("GET"));
    EXPECT_THAT(whileServed([&] { return cut.head(); }), ::testing::HasSubstr(length));
    std::filesystem::resize_file(path, 16ull << 20);
    // The comparison is only "less than", because how much had left before the cut depends on
    // timing and socket buffers. That rest() returns at all shows that the connection was closed.
    EXPECT_LT(whileServed([&] { return cut.rest(); }), size);
}

// A client that resets the connection while a large original goes out: the log, which
// named the answer as it left, says it did not reach the client whole.
TEST_F(AdminDocumentDetailTest, ADownloadTheClientBreaksOffIsLoggedAsNotSentWhole) {
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "archive.bin");
    const auto path = files.storedFileURL(doc, "archive.bin");
    writeFile(path, "");
    std::filesystem::resize_file(path, 32ull << 20);
    const std::string target = "/admin/documents/" + doc + "/content";
    // Emptied first, so that the search below cannot find a line from earlier work.
    LogManager::shared().clear();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // With a small receive buffer the 32 MiB cannot disappear into the socket, so the server is
    // still sending when the reset comes. The size is set before connect so that it counts from
    // the start of the connection.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char head[64];
    // MSG_DONTWAIT lets a try without data return at once, so eventually() can repeat it. Some
    // bytes must have arrived, or the reset would hit an answer that had not begun.
    ASSERT_TRUE(eventually([&] { return ::recv(fd, head, sizeof head, MSG_DONTWAIT) > 0; })) << "the answer began";
    // Closed with a reset, as a client that crashed or was killed.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);

    // The three escaped bytes are the UTF-8 form of the arrow. The text stops before the reason,
    // which is left open.
    const std::string cut = "API \xE2\x86\x92 " + target + ": the answer was not sent whole: ";
    std::optional<LogEntry> line;
    // The server notices the reset some time after close() returns, so the log is polled. The
    // entry is copied out to check its level afterwards.
    EXPECT_TRUE(eventually([&] {
        for (const auto& entry : LogManager::shared().entries())
            if (entry.message.starts_with(cut)) line = entry;
        return line.has_value();
    })) << "no line says the download was cut off";
    if (line) {
        EXPECT_EQ(line->level, LogLevel::warning);
    }
}

TEST_F(AdminDocumentDetailTest, Detail) {
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "invoice.pdf");
    store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Invoices"), "F1",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    store.createFolder(projectId, "F1", kelvane::testing::folderName("2026"), "F2", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    store.setDocumentFolder(doc, "F2");
    // Assigned as zeta, then Alpha, and expected the other way round: the answer lists tags by
    // name, not in order of assignment.
    for (const std::string name : {"zeta", "Alpha"})
        store.setTag(doc, store.createTag(kelvane::testing::tagName(name), std::nullopt).id, true);

    auto detail = json(admin("GET", "/admin/documents/" + doc));
    EXPECT_EQ(detail["folderId"], "F2");
    EXPECT_EQ(detail["folderPath"], "Invoices/2026");
    EXPECT_EQ(detail["tags"], nlohmann::json::parse(R"(["Alpha","zeta"])"));
    // Without a note the flag is false and the text key is absent, so a client can tell "no note"
    // from the flag alone.
    EXPECT_EQ(detail["hasNote"], false);
    EXPECT_FALSE(detail.contains("note"));
    EXPECT_EQ(detail["versions"], 0);

    admin("POST", "/admin/documents/" + doc + "/note", R"({"text":"Paid."})");
    detail = json(admin("GET", "/admin/documents/" + doc));
    EXPECT_EQ(detail["hasNote"], true);
    EXPECT_EQ(detail["note"], "Paid.");

    const std::string qa = addDocument(projectId, "Why?", KBSourceType::qa);
    EXPECT_EQ(json(admin("GET", "/admin/documents/" + qa))["sourceType"], "qa");
    // A question-and-answer entry exists but has no file, so its detail answers while its content
    // is a 404. The sentence differs from the one for an unknown id.
    auto response = admin("GET", "/admin/documents/" + qa + "/content");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No stored original for this document.");
    response = admin("GET", "/admin/documents/NOWHERE");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
    EXPECT_EQ(json(admin("GET", "/admin/documents/NOWHERE/content"))["error"], "No document with this id.");
}

TEST_F(AdminDocumentDetailTest, StoredOriginals) {
    const std::string projectId = makeStore("Default");
    const std::string bare = addDocument(projectId, "scan");
    // The name has no extension, so the type must come from the content: the leading "%PDF-" gives
    // application/pdf, and the download name gains ".pdf".
    writeFile(files.storedFileURL(bare, "scan"), "%PDF-bare");
    auto response = admin("GET", "/admin/documents/" + bare + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, "%PDF-bare");
    EXPECT_EQ(response.headers["content-type"], "application/pdf");
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"scan.pdf\""));

    const std::string upper = addDocument(projectId, "Notes.TXT");
    writeFile(files.storedFileURL(upper, "Notes.TXT"), "text");
    response = admin("GET", "/admin/documents/" + upper + "/content");
    // The closing quote in the expected text matters: it rules out a second extension, such as
    // "Notes.TXT.txt".
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"Notes.TXT\""));

    // An extension no type knows is served as bytes, whatever they look like.
    const std::string odd = addDocument(projectId, "notes.xyz");
    writeFile(files.storedFileURL(odd, "notes.xyz"), "plain words\n");
    response = admin("GET", "/admin/documents/" + odd + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.headers["content-type"], "application/octet-stream");
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"notes.xyz\""));
}

TEST_F(AdminDocumentDetailTest, VaultOriginals) {
    const std::string vault = makeStore("Vault");
    const SymmetricKey key(Data(32, 0x42));
    // The store is turned into a vault before the document is added, so the document goes into the
    // encrypted side from the start.
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    const std::string doc = addDocument(vault, "secret.pdf");
    const std::string plain = "%PDF-secret";
    auto sealed = VaultCrypto::seal(Data(plain.begin(), plain.end()), key);
    // A vault's original lies in the document's shard directory under its id with ".pdf.enc", not
    // under its file name. The test seals the bytes itself, so the route has to find and open
    // exactly this form.
    writeFile(files.shardDirectory(doc) / (doc + ".pdf.enc"), std::string(sealed.begin(), sealed.end()));

    // Open database, no key in the session: locked.
    auto response = admin("GET", "/admin/documents/" + doc + "/content");
    EXPECT_EQ(response.status, 423);
    EXPECT_EQ(json(response)["error"], "The knowledge store's vault is locked.");
    {
        // The key map is changed with clockMutex held, and the braces release the lock before the
        // next request goes out.
        std::lock_guard lock(clockMutex);
        vaultKeys.emplace(vault, key);
    }
    response = admin("GET", "/admin/documents/" + doc + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, plain);

    // The key is still in the map, yet the content is locked again: serving an original takes both
    // the key and an open database.
    store.closeVaultDatabase(vault);
    EXPECT_EQ(admin("GET", "/admin/documents/" + doc + "/content").status, 423);
    // The detail says locked too: the document is there, only its vault is closed.
    response = admin("GET", "/admin/documents/" + doc);
    EXPECT_EQ(response.status, 423);
    EXPECT_EQ(json(response)["error"], "This vault is locked.");
}

}  // namespace
}  // namespace kelvane
