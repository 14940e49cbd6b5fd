// The program itself as a child process, for the tests and benchmarks that run it as a
// user would: one verb with its output, `serve` in the background, and plain requests to
// it on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

//! A port on 127.0.0.1 that nothing listens on now (the system's choice).
std::uint16_t freePort();

//! The key `kelvane keys` printed in `printed` after `label` ("API key", "Admin key"); empty when
//! none.
std::string printedKey(const std::string& printed, const std::string& label);

//! A server started on a port found free, once it answered there as ours.
struct Served {
    pid_t pid = -1;
    std::uint16_t port = 0;
};
//! Starts a server with `launch` on a port found free (`firstPort` first) until `ours` says what
//! answers there is it. The port may be taken by another test's server before ours binds it (a
//! sanitizer build takes seconds to get there): ours then ends, and what answers on that port is
//! someone else's, so it is started again on another. None after 20 tries or a failed spawn.
std::optional<Served> serveOnAFreePort(const std::function<pid_t(std::uint16_t port)>& launch,
                                       const std::function<bool(std::uint16_t port)>& ours,
                                       std::optional<std::uint16_t> firstPort = std::nullopt);

class ProgramUnderTest {
public:
    //! `program` runs with this process's environment and `environment` over it.
    ProgramUnderTest(std::filesystem::path program, std::filesystem::path folder,
                     std::map<std::string, std::string> environment);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
        //! The largest resident set the run had.
        std::uint64_t peakMemoryBytes = 0;
    };
    Run run(const std::vector<std::string>& arguments) const;

    //! `serve` on a free port (`firstPort` tried first) until stop() or the end; false when
    //! it did not answer /health as the server that knows its keys.
    bool serve(std::optional<std::uint16_t> firstPort = std::nullopt);
    //! `serve` on a free port (or `port`), without waiting for it: for measuring how soon it
    //! answers.
    bool launch(std::optional<std::uint16_t> port = std::nullopt);
    //! The program with `arguments` in the background (its window, say) until stop() or the end.
    bool start(const std::vector<std::string>& arguments);
    void stop();
    std::uint16_t port() const { return port_; }
    //! The process of `serve`, -1 when none runs: for reading its CPU time and memory.
    pid_t pid() const { return server_; }
    //! The keys `kelvane keys` printed (made on first use).
    const std::string& apiKey();
    const std::string& adminKey();

    struct Response {
        int status = 0;
        std::string body;
    };
    //! How long request() waits for the next bytes of a reply (60 s unless set).
    void setReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }
    //! One request on its own connection; `key` goes into X-API-Key.
    Response request(const std::string& method, const std::string& target, const std::string& body = {},
                     const std::string& key = {}) const;

private:
    pid_t spawn(const std::vector<std::string>& arguments, const std::filesystem::path& out,
                const std::filesystem::path& err) const;
    void readKeys();

    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::vector<std::string> environment_;
    pid_t server_ = -1;
    std::uint16_t port_ = 0;
    std::string apiKey_;
    std::string adminKey_;
    std::chrono::milliseconds replyTimeout_{60000};
};

}  // namespace kelvane::testing
