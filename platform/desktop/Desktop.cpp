#include "platform/desktop/Desktop.h"

namespace kelvane::platform {

std::string Desktop::mailtoURI(const std::string& address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "mailto:";
    for (unsigned char c : address) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
                     c == '.' || c == '_' || c == '+' || c == '-';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0x0F]);
        }
    }
    return uri;
}

std::vector<std::string> Desktop::emailArguments(const std::optional<std::string>& address, const std::string& subject,
                                                 const std::string& body) {
    std::vector<std::string> arguments = {"--utf8", "--subject", subject, "--body", body};
    if (address) arguments.push_back(mailtoURI(*address));
    return arguments;
}

ProcessResult Desktop::composeEmail(const std::optional<std::string>& address, const std::string& subject,
                                    const std::string& body) {
    return Process::run("xdg-email", emailArguments(address, subject, body));
}

ProcessResult Desktop::open(const std::string& target) {
    if (target.empty() || target.front() == '-') {
        ProcessResult refused;
        refused.failure = "xdg-open was not started for a target beginning with \"-\".";
        return refused;
    }
    return Process::run("xdg-open", {target});
}

}  // namespace kelvane::platform
