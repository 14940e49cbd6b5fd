/*
 * Takes the share list as JSON text and hands back the changed text; nothing is stored here, so
 * the caller has to save the result. Switching a share on goes from a name proposal through the
 * search for a free name to `gesetzt`, and a typed name reaches the same call after its own
 * checks.
 */
#include "Kelvane/knowledge/browser/WebSharingRules.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>

namespace kelvane::KBBrowser {

const std::set<std::string>& webRouteWords() {
    static const std::set<std::string> words{"ask", "projects", "page", "file"};
    return words;
}

std::string webSlugCandidate(const std::string& base, const std::set<std::string>& taken) {
    auto free = [&](const std::string& candidate) {
        return !taken.count(candidate) && !webRouteWords().count(candidate);
    };
    if (free(base)) return base;
    for (int counter = 2;; ++counter) {
        const std::string suffix = "-" + std::to_string(counter);
        // With the limit of 48, "-2" leaves 46 characters of the base and "-10" leaves 45. The cut
        // can fall right behind a hyphen, which would give "--2", so trailing hyphens are dropped
        // first.
        std::string head = base.substr(0, WebfreigabeStore::maxSlugLength - suffix.size());
        while (!head.empty() && head.back() == '-') head.pop_back();
        const std::string candidate = head + suffix;
        if (free(candidate)) return candidate;
    }
}

std::set<std::string> webTakenSlugs(const std::string& projectId, const std::string& sharesJSON) {
    std::set<std::string> taken;
    // The store's own share is skipped; otherwise its present name would count as taken and it
    // could not keep it.
    for (const auto& share : WebfreigabeStore::alle(std::optional<nlohmann::json>(sharesJSON)))
        if (share.projectId != projectId) taken.insert(share.effectiveSlug());
    return taken;
}

WebFreigabeAn webFreigabeAn(const std::string& projectId, const std::optional<KBProject>& project,
                            const std::string& sharesJSON) {
    const std::string base = WebfreigabeStore::slugVorschlag(project ? project->name : std::string());
    const std::string slug = webSlugCandidate(base, webTakenSlugs(projectId, sharesJSON));
    // Built from the id and the new name alone, so nothing of an earlier share is carried over.
    Webfreigabe share;
    share.projectId = projectId;
    share.slug = slug;
    return {WebfreigabeStore::gesetzt(share, projectId, sharesJSON), slug};
}

std::string webFreigabeOff(const std::string& projectId, const std::string& sharesJSON) {
    return WebfreigabeStore::gesetzt(std::nullopt, projectId, sharesJSON);
}

WebSlugPruefung webSlugUebernehmen(const std::string& typed, const Webfreigabe& freigabe, const std::string& projectId,
                                   const std::string& sharesJSON) {
    std::string slug = typed;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!slug.empty() && blank(slug.front())) slug.erase(slug.begin());
    while (!slug.empty() && blank(slug.back())) slug.pop_back();
    slug = textFolding::asciiLowercased(slug);
    if (!WebfreigabeStore::slugGueltig(slug))
        return {"Only lowercase letters a\u2013z, digits and hyphens, up to 48 characters.", std::nullopt};
    if (webTakenSlugs(projectId, sharesJSON).count(slug))
        return {"Another knowledge store already uses this address name.", std::nullopt};
    // Neither a message nor a list: the name is accepted and there is nothing to save.
    if (slug == freigabe.slug) return {};
    // Changing a copy keeps the share's other fields, such as its password hash.
    Webfreigabe changed = freigabe;
    changed.slug = slug;
    return {std::nullopt, WebfreigabeStore::gesetzt(changed, projectId, sharesJSON)};
}

bool canShareOnWeb(const std::optional<KBProject>& project) {
    return !(project && project->isVault);
}

}  // namespace kelvane::KBBrowser
