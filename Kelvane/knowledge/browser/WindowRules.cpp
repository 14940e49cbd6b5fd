/*
 * Turns window state, paste contents and document lists into plain results, mostly without
 * touching anything outside the arguments. A pasted address passes through the scheme and host
 * helpers, the document functions filter or count the rows they are given, and the share functions
 * build an address or a new share list. Settings are read and written only in `webPasswortSetzen`,
 * which leaves the decision whether there is anything to store to `webPasswordSet`.
 */
#include "Kelvane/knowledge/browser/WindowRules.h"

#include "KelvaneCore/services/NetworkInfo.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/http/UrlParts.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>

namespace kelvane::KBBrowser {

namespace {

// Without a colon the result is empty, which matches neither scheme the caller looks for. The case
// is left as it was written.
std::string_view schemeAsWritten(std::string_view url) {
    const std::size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

//! The host as written between "//" and the path; curl's parser alone also takes
//! "http:///path" as the host "path".
std::string_view writtenHost(std::string_view address) {
    const std::size_t start = address.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view authority = address.substr(start + 3);
    // The path, query and fragment go first, so that an "@" or ":" in them is not mistaken for
    // part of the host. From "user:pw@host:80/x" this leaves "user:pw@host:80", the next step
    // "host:80", and the last one "host".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 host has colons of its own and is taken up to its bracket: "[::1]:80" gives "[::1]".
    // Without a closing bracket `find` returns npos, adding 1 wraps it to 0, and the host comes
    // out empty.
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool hasHost(const std::string& address) {
    // The caller has already trimmed the ends, so white space found here lies inside the text, as
    // when a sentence follows the address.
    if (std::any_of(address.begin(), address.end(),
                    [](char c) { return textends::asciiWhiteSpace(static_cast<unsigned char>(c)); }))
        return false;
    if (writtenHost(address).empty()) return false;
    // The text must satisfy both readings: the written host is not empty, and the parser finds one
    // too.
    const std::optional<platform::UrlParts> parts = platform::UrlParts::parse(address);
    return parts && parts->host && !parts->host->empty();
}

std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted. If it cannot be had, or composing
    // fails, the text is returned unchanged, so a name is never lost.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) return text;
    const icu::UnicodeString composed = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::string> uriListEntries(std::string_view uriList) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < uriList.size()) {
        std::size_t end = uriList.find('\n', start);
        if (end == std::string_view::npos) end = uriList.size();
        std::string_view line = uriList.substr(start, end - start);
        // Lines may end in CR LF or LF alone. The CR is removed before the test for emptiness, so
        // a line holding just a CR counts as blank.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') entries.emplace_back(line);
        // For a last line without a line break, `end` is the size, so this steps past it and ends
        // the loop.
        start = end + 1;
    }
    return entries;
}

std::optional<std::string> pastedWebAddress(const std::vector<std::string>& urls,
                                            const std::optional<std::string>& plainText) {
    // A URL entry is accepted by its scheme alone, and the first match wins over the plain text.
    // The host check applies to the plain text only.
    for (const std::string& url : urls) {
        const std::string_view scheme = schemeAsWritten(url);
        if (scheme == "http" || scheme == "https") return url;
    }
    if (!plainText) return std::nullopt;
    // Blanks and line breaks around a pasted address, also the Unicode ones (no-break space …).
    std::string text = trimmedWhiteSpace(*plainText);
    if (!text.starts_with("http://") && !text.starts_with("https://")) return std::nullopt;
    if (!hasHost(text)) return std::nullopt;
    return text;
}

void toggleTagFilter(std::set<std::string>& selectedTagIds, const KBTag& tag) {
    // `erase` returns how many ids it removed, so 0 means the tag was not selected and has to be
    // added.
    if (!selectedTagIds.erase(tag.id)) selectedTagIds.insert(tag.id);
}

std::vector<std::string> laufendeNamen(bool isAnalyzingBatch, const std::set<std::string>& analyzingDocIds,
                                       const std::set<std::string>& indexingDocIds,
                                       const std::vector<KBDocument>& documents) {
    // Just one of the two sets is used: while a batch is analysed, documents being indexed are not
    // named.
    const std::set<std::string>& ids = isAnalyzingBatch ? analyzingDocIds : indexingDocIds;
    std::vector<std::pair<std::string, std::string>> names;  // (composed, as stored)
    // The composed form serves as sort key only. An "é" stored as one character or as "e" with a
    // combining accent sorts the same, yet the name is returned as it is stored.
    for (const KBDocument& document : documents)
        if (ids.contains(document.id)) names.emplace_back(nfc(document.filename), document.filename);
    // UTF-8 bytes compare in code-point order.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(names.size());
    for (auto& [composed, name] : names) out.push_back(std::move(name));
    return out;
}

std::string duplicateKey(const KBDocument& document) {
    // Tests whether a hash is present, not what it holds. Without one, "a.pdf" of 120 bytes gives
    // the key "a.pdf|120".
    if (document.contentHash) return *document.contentHash;
    return document.filename + "|" + std::to_string(document.byteSize);
}

bool nothingMissing(const std::vector<KBDocument>& documents) {
    // True for an empty list as well.
    return std::none_of(documents.begin(), documents.end(),
                        [](const KBDocument& d) { return d.missingSince.has_value(); });
}

std::vector<KBDocument> withoutMissing(const std::vector<KBDocument>& documents) {
    std::vector<KBDocument> present;
    present.reserve(documents.size());
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(present),
                 [](const KBDocument& d) { return !d.missingSince; });
    return present;
}

std::vector<KBDocument> duplicateDocs(const std::vector<KBDocument>& documents) {
    std::vector<KBDocument> copies;
    for (const KBDocument& document : documents)
        if (document.duplicateOf && !document.missingSince) copies.push_back(document);
    return copies;
}

int missingCount(const std::vector<KBDocument>& documents, const std::map<std::string, FolderBindingStatus>& status,
                 const std::string& projectId) {
    // Only the presence of an entry matters; what the status says is not read.
    if (!status.contains(projectId)) return 0;
    // The rows as they are now, not the watcher's last pass: an entry deleted by hand, or a
    // file back or gone since, counts at once.
    return static_cast<int>(std::count_if(documents.begin(), documents.end(), [&](const KBDocument& d) {
        // The store is compared too, so the list may hold documents of several stores. Entries of
        // another source type are not counted, even when `missingSince` is set.
        return d.missingSince && d.projectId == projectId && d.sourceType == KBSourceType::document;
    }));
}

std::string webAdresse(const Webfreigabe& freigabe, bool networkAccess, std::int64_t port,
                       const std::function<std::optional<std::string>()>& primaryAddress) {
    std::string host = "127.0.0.1";
    // An empty `primaryAddress` is skipped, since calling an empty std::function throws. With no
    // function or no result, the loopback host set above stays.
    if (networkAccess && primaryAddress)
        if (std::optional<std::string> address = primaryAddress()) host = std::move(*address);
    return "http://" + host + ":" + std::to_string(port) + "/web/" + freigabe.effectiveSlug();
}

std::string webAdresse(const Webfreigabe& freigabe, bool networkAccess, std::int64_t port) {
    return webAdresse(freigabe, networkAccess, port, [] { return NetworkInfo::primaryIPv4Address(); });
}

std::optional<std::string> webPasswordSet(const Webfreigabe& freigabe, const std::string& projectId,
                                          const std::string& draft, const std::string& sharesJSON) {
    if (draft.empty()) return std::nullopt;
    // The id and address name are copied and only the hash is new, so a changed password leaves
    // the share's address as it is.
    const Webfreigabe neu{freigabe.projectId, freigabe.slug, WebfreigabeStore::hash(draft)};
    return WebfreigabeStore::gesetzt(neu, projectId, sharesJSON);
}

bool webPasswortSetzen(SettingsStore& settings, const Webfreigabe& freigabe, const std::string& projectId,
                       std::string& draft) {
    // The list may still be stored in an older shape than text; it is rewritten as text.
    const std::optional<nlohmann::json> stored = settings.object(SettingsKeys::apiServerWebSharedProjects);
    // Three cases: nothing stored gives an empty text, a text is used as it is, and any other JSON
    // value is read by `alle` and written out as text, because `webPasswordSet` takes text only.
    const std::string current = !stored               ? std::string()
                                : stored->is_string() ? stored->get<std::string>()
                                                      : WebfreigabeStore::json(WebfreigabeStore::alle(stored));
    const std::optional<std::string> updated = webPasswordSet(freigabe, projectId, draft, current);
    // An empty draft ends here, before settings or draft are touched.
    if (!updated) return false;
    settings.set(SettingsKeys::apiServerWebSharedProjects, *updated);
    // Cleared only after the new list was handed to the settings. `draft` is the caller's own
    // string, so its content is gone there too.
    draft.clear();
    return true;
}

}  // namespace kelvane::KBBrowser
