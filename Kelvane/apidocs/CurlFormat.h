// Lays every curl command of a shell text out over continued lines: curl, its flags, the
// method and the address first, then one option with its value per line, a JSON body of
// "-d", "--data" or "--data-raw" indented, a pipe or redirection last. Other commands stay
// as typed. Scans go over user-perceived characters (a CR LF pair is one). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apidocs {

struct CurlFormat {
    struct Befehl {
        std::string roh;
        std::vector<std::string> woerter;
        bool operator==(const Befehl&) const = default;
    };

    static std::string mehrzeilig(std::string_view text);

    static std::vector<Befehl> befehle(std::string_view text);
    static std::string curlZeilen(const std::vector<std::string>& woerter);
    static std::optional<std::string> jsonEingerueckt(std::string_view value);
    static std::string einruecken(std::string_view json, std::string_view basis);
};

}  // namespace kelvane::apidocs
