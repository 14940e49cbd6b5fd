#include "KelvaneCore/documents/Dokumenttypfelder.h"

#include <algorithm>

namespace kelvane::Dokumenttypfelder {

namespace {

bool ganzzahl(std::string_view teil) {
    if (!teil.empty() && (teil.front() == '+' || teil.front() == '-')) teil.remove_prefix(1);
    return !teil.empty() && std::all_of(teil.begin(), teil.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::set<std::string> schluessel() {
    return {"_type", "_date", "_details"};
}

std::string kanonisch(std::string_view schluessel) {
    std::string out;
    while (true) {
        const auto punkt = schluessel.find('.');
        const std::string_view teil = schluessel.substr(0, punkt);
        if (!teil.empty() && !ganzzahl(teil)) {
            if (!out.empty()) out += '.';
            out += teil;
        }
        if (punkt == std::string_view::npos) break;
        schluessel.remove_prefix(punkt + 1);
    }
    return out;
}

}  // namespace kelvane::Dokumenttypfelder
