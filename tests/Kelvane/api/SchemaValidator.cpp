/*
 * Checks JSON values against schemas by asking a Python script that runs as a child process, with
 * one line of JSON in each direction per check. The child is started by the first check and
 * receives the document before any request. A failed start or exchange is remembered, and later
 * checks then report it without trying again.
 */
#include "tests/Kelvane/api/SchemaValidator.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvane::testing {

namespace {

// Without indentation the dump has no raw line breaks, so a newline can end a message. Invalid
// UTF-8 is replaced instead of throwing.
std::string dumped(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

SchemaValidator::SchemaValidator(const nlohmann::json& document) : document_(document) {}

SchemaValidator::~SchemaValidator() {
    // Closing comes first because it ends the child's input; waiting before that could block
    // forever on a child that is still reading.
    if (socket_ >= 0) ::close(socket_);
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

bool SchemaValidator::start() {
    int pair[2];
    // Close-on-exec keeps both originals out of the child, which gets just the duplicates on 0 and
    // 1.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    const std::string python = "/usr/bin/python3";
    const std::string script = std::string(KELVANE_SOURCE_DIR) + "/tests/Kelvane/api/schema_check.py";
    char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()), nullptr};
    const int spawned = ::posix_spawn(&child_, python.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    // The parent's copy of the child's end is closed by now, so a child that exits makes recv
    // return 0 instead of blocking.
    socket_ = pair[0];
    if (spawned != 0) {
        child_ = -1;
        return false;
    }
    return send(dumped(document_) + "\n");
}

bool SchemaValidator::send(const std::string& line) {
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a vanished child into an error return instead of a SIGPIPE that would
        // end the test run.
        const ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool SchemaValidator::receive(std::string& line) {
    for (;;) {
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            // Bytes after the newline stay buffered for the next call.
            buffered_.erase(0, end + 1);
            return true;
        }
        char chunk[65536];
        const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> SchemaValidator::check(const nlohmann::json& value, const nlohmann::json& schema,
                                                const std::string& at) {
    // Answers carry no request id, so the lock spans the whole exchange to keep pairs together.
    std::lock_guard lock(mutex_);
    if (!failed_ && socket_ < 0) failed_ = !start();
    std::string answer;
    if (!failed_)
        failed_ = !send(dumped({{"schema", schema}, {"value", value}, {"at", at}}) + "\n") || !receive(answer);
    if (failed_)
        return {at +
                ": the schema validator (/usr/bin/python3 with python3-jsonschema) did not answer; "
                "scripts/setup installs it"};
    // Parsing without exceptions yields a discarded value on bad input, which is not an array.
    const auto problems = nlohmann::json::parse(answer, nullptr, false);
    if (!problems.is_array()) return {at + ": the schema validator answered " + answer.substr(0, 200)};
    return problems.get<std::vector<std::string>>();
}

}  // namespace kelvane::testing
