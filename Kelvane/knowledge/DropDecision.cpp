/*
 * Sorts a drop into an internal reference, local files, a web address or a refusal, and passes the
 * result to the matching callback. entered() remembers whether the drag is a reference, so that
 * updated() can answer without the payload; perform() does not use that and judges the payload
 * afresh. The functions in the drop namespace hold no state, while DropTarget adds the log lines,
 * the highlight and the calls.
 */
#include "Kelvane/knowledge/DropDecision.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <algorithm>
#include <cctype>

namespace kelvane {

namespace {

// The separator goes in once the text is non-empty, so leading empty parts leave no trace: {"",
// "a"} gives "a".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace drop {

bool isDocRefDrag(const DropPayload& payload) {
    return payload.fromOwnProcess &&
           std::find(payload.formats.begin(), payload.formats.end(), docRefMimeType) != payload.formats.end();
}

DropOperation hoverOperation(bool docRefDrag, bool altHeld) {
    if (!docRefDrag) return DropOperation::copy;
    return altHeld ? DropOperation::copy : DropOperation::move;
}

std::string scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    return std::string(url.substr(0, colon));
}

std::optional<std::filesystem::path> localFile(std::string_view url) {
    if (scheme(url) != "file") return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const auto host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;  // another machine's file
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // Cut before decoding, so an encoded "%23" or "%3F" stays part of the file name. A missing
    // mark gives npos, the largest value, and min() then takes the other.
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        // Read only after a valid high digit, which also proves that i + 2 is in range.
        const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        // A zero byte would end the path early in system calls.
        if (c == '\0') return std::nullopt;
        path += c;
        i += 2;
    }
    return std::filesystem::path(path);
}

Decision decide(const DropPayload& payload, bool altHeld, bool takesDocRefs, bool takesWebURLs) {
    // A reference that fails one of these tests is not refused here but goes on to the URLs.
    if (takesDocRefs && isDocRefDrag(payload) && payload.docRef && isValidUTF8(*payload.docRef))
        return DocRef{*payload.docRef, altHeld};
    Files files;
    for (const auto& url : payload.urls) {
        if (auto path = localFile(url)) files.paths.push_back(std::move(*path));
    }
    // One local file is enough to win: web addresses in the same drop are then ignored.
    if (!files.paths.empty()) return files;
    if (!takesWebURLs) return Refused{};
    for (const auto& url : payload.urls) {
        const auto s = scheme(url);
        if (s == "http" || s == "https") return WebURL{url};
    }
    return Refused{};
}

}  // namespace drop

void DropTarget::log(const std::string& tag, const std::string& text) const {
    (log_ ? *log_ : DebugLog::shared()).append(tag, text);
}

DropOperation DropTarget::entered(const DropPayload& payload, bool altHeld) {
    log("KB DROP ENTER", joined(payload.formats, ", "));
    docRefDrag_ = drop::isDocRefDrag(payload);
    if (onTargeted) onTargeted(true);
    return drop::hoverOperation(docRefDrag_, altHeld);
}

void DropTarget::exited() {
    if (onTargeted) onTargeted(false);
}

void DropTarget::ended() {
    if (onTargeted) onTargeted(false);
}

bool DropTarget::perform(const DropPayload& payload, bool altHeld) {
    if (onTargeted) onTargeted(false);
    log("KB DROP PERFORM", joined(payload.formats, ", "));
    // Only a handler that is set counts as taking its kind, so the onDocRef and onWebURL calls
    // below need no test; onDrop plays no part in the decision and is tested at its call.
    const auto decision = drop::decide(payload, altHeld, static_cast<bool>(onDocRef), static_cast<bool>(onWebURL));
    if (const auto* ref = std::get_if<drop::DocRef>(&decision)) {
        onDocRef(ref->text, ref->copy);
        return true;
    }
    if (const auto* files = std::get_if<drop::Files>(&decision)) {
        if (onDrop) onDrop(files->paths);
        return true;  // taken also without a handler
    }
    if (const auto* web = std::get_if<drop::WebURL>(&decision)) {
        log("KB DROP URL", web->url);
        onWebURL(web->url);
        return true;
    }
    return false;
}

}  // namespace kelvane
