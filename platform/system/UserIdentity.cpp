/*
 * Reads the account entry and the host name of the running process from the system and returns
 * either one without surrounding blanks, or empty when the call fails.
 */
#include "platform/system/UserIdentity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace kelvane::platform {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string UserIdentity::fullUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, so 16384 bytes stand in. The strings of `entry`
    // point into this buffer.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return {};
    // The comment field holds the full name first, then office and telephone after commas.
    std::string gecos = found->pw_gecos;
    return trimmed(gecos.substr(0, gecos.find(',')));
}

std::string UserIdentity::hostName() {
    // The last byte stays zero, so a name that fills the rest still ends.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return trimmed(name);
}

}  // namespace kelvane::platform
