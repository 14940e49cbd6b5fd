// Image links of Markdown pages: rewritten into image markers that carry the text of the
// store's image documents they show.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/extraction/ImageReferenceMarkup.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <map>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// Links resolved, dot segments gone, as the file-path table keys its documents.
std::string normalizedPath(const fs::path& path) {
    // The part of the path that exists has its links resolved and the rest is only normalised, so
    // a file that is gone still gets a usable key. On an error the path is normalised by its text
    // alone. Both sides of a comparison have to come through here, or equal files get different
    // keys.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) resolved = fs::absolute(path).lexically_normal();
    return resolved.string();
}

// Takes either letter case; -1 marks a character that is no hex digit, which the decoder treats as
// a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing for a broken escape or bytes that are no UTF-8.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: in "a%4" the sign is at 1, and 1 + 2 reaches the
        // size 3, so the text is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, since one character may span several escapes: "%C3%A9" gives
    // two bytes that are valid only together.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

}  // namespace

// Works in two passes: the first collects addresses and file names for a single store query, the
// second swaps each link for a marker. Pages keep their order and number; imageDocIds names the
// documents whose text went into a page.
KnowledgeBaseManager::ResolvedImages KnowledgeBaseManager::resolveImageReferences(const Pages& pages,
                                                                                  const std::string& projectId,
                                                                                  const fs::path& baseDirectory) {
    // Only the documents the references can name are read: a page without references, the
    // common case, reads none.
    std::vector<std::string> addresses;
    std::vector<std::string> fileNames;
    for (const auto& page : pages)
        for (const auto& reference : ImageReferenceMarkup::references(page.text)) {
            const std::string& target = reference.target;
            if (target.starts_with("http://") || target.starts_with("https://")) {
                addresses.push_back(target);
                continue;
            }
            // The file's name as written and as its links resolve: a stored path may hold either.
            const std::string decoded = percentDecoded(target).value_or(target);
            // Joined as text because the path operator would drop the base for a target with a
            // leading slash: "/notes" and "/img/a.png" must give "/notes//img/a.png", which
            // normalising then tidies.
            const fs::path joined = fs::path(baseDirectory.string() + "/" + decoded);
            for (const fs::path& named : {joined.lexically_normal(), fs::path(normalizedPath(joined))})
                if (const std::string name = named.filename().string(); !name.empty()) fileNames.push_back(name);
        }
    std::vector<KBDocument> listed;
    if (!addresses.empty() || !fileNames.empty()) {
        try {
            listed = store_.liveDocumentsFrom(projectId, addresses, fileNames);
        } catch (const std::exception&) {
            // A failed lookup does not stop the pages: their links become header lines with the
            // name from the link.
            listed.clear();
        }
    }
    // Both maps point into listed, which must not change while they are in use.
    std::map<std::string, const KBDocument*> byAddress;
    std::map<std::string, const KBDocument*> byPath;
    for (const auto& document : listed) {
        if (document.duplicateOf || document.missingSince) continue;
        if (document.sourceURL) byAddress[*document.sourceURL] = &document;
        if (document.sourcePath) byPath[normalizedPath(fs::path(*document.sourcePath))] = &document;
    }
    // Texts by document id, so an image linked several times is read once, even when its text is
    // empty.
    std::map<std::string, std::string> texts;

    ResolvedImages resolved;
    resolved.pages.reserve(pages.size());
    for (const auto& page : pages) {
        const auto references = ImageReferenceMarkup::references(page.text);
        if (references.empty()) {
            resolved.pages.push_back(page);
            continue;
        }
        std::vector<std::string> replacements;
        for (const auto& reference : references) {
            const std::string& target = reference.target;
            // A name such as "100%.png" is no valid escape and is looked up as written.
            const std::string decoded = percentDecoded(target).value_or(target);
            const KBDocument* found = nullptr;
            if (target.starts_with("http://") || target.starts_with("https://")) {
                if (auto it = byAddress.find(target); it != byAddress.end()) found = it->second;
            } else {
                // A leading "/" is taken below the base directory too.
                const fs::path joined = fs::path(baseDirectory.string() + "/" + decoded);
                if (auto it = byPath.find(normalizedPath(joined)); it != byPath.end()) found = it->second;
            }
            const std::size_t slash = decoded.find_last_of('/');
            const std::string ownName = slash == std::string::npos ? decoded : decoded.substr(slash + 1);

            // A document without chunks is treated like none found: the marker shows the link's
            // own file name, not the stored one.
            if (found && found->chunkCount >= 1) {
                auto cached = texts.find(found->id);
                if (cached == texts.end()) cached = texts.emplace(found->id, documentText(found->id)).first;
                if (!cached->second.empty()) {
                    replacements.push_back(ImageReferenceMarkup::block(found->filename, reference.alt, cached->second));
                    resolved.imageDocIds.push_back(found->id);
                } else {
                    replacements.push_back(ImageReferenceMarkup::headerLine(found->filename, reference.alt));
                }
            } else {
                replacements.push_back(ImageReferenceMarkup::headerLine(ownName, reference.alt));
            }
        }
        std::string text = page.text;
        // From the last link to the first, so a replacement of another length leaves the earlier
        // ranges valid. This needs the references in text order and exactly one replacement for
        // each.
        for (std::size_t i = references.size(); i-- > 0;)
            text.replace(references[i].range.start, references[i].range.length(), replacements[i]);
        resolved.pages.push_back({page.page, std::move(text)});
    }
    // Sorted first because unique drops only neighbouring repeats.
    std::sort(resolved.imageDocIds.begin(), resolved.imageDocIds.end());
    resolved.imageDocIds.erase(std::unique(resolved.imageDocIds.begin(), resolved.imageDocIds.end()),
                               resolved.imageDocIds.end());
    return resolved;
}

}  // namespace kelvane
