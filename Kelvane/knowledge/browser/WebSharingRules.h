// The web tab's decisions on the share list ("apiServerWebSharedProjects"), without Qt:
// switching a store's share on (a free address name proposed from its name) or off, taking
// over a typed address name, and when the share switch can be used.
#pragma once

#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <set>
#include <string>

namespace kelvane::KBBrowser {

//! Route words of the question page a share can never be opened under.
const std::set<std::string>& webRouteWords();
//! The first of base, base-2, base-3 … that is neither taken nor a route word; a suffixed
//! candidate shortens the base so that it stays within 48 characters with no hyphen before
//! the suffix's own.
std::string webSlugCandidate(const std::string& base, const std::set<std::string>& taken);
//! The effective address names of every other store's share.
std::set<std::string> webTakenSlugs(const std::string& projectId, const std::string& sharesJSON);

struct WebFreigabeAn {
    std::string sharesJSON;
    std::string slug;
};
//! The list with a fresh share of the store under a free proposal from its name ("speicher"
//! without one); a password set earlier is gone.
WebFreigabeAn webFreigabeAn(const std::string& projectId, const std::optional<KBProject>& project,
                            const std::string& sharesJSON);
//! The list without the store's share.
std::string webFreigabeOff(const std::string& projectId, const std::string& sharesJSON);

struct WebSlugPruefung {
    //! The message under the field; none when the name was taken over.
    std::optional<std::string> fehler;
    //! The new list, only when it changed.
    std::optional<std::string> sharesJSON;
};
//! Checks the typed text (trimmed of spaces and tabs, lower-cased) as the share's address name.
WebSlugPruefung webSlugUebernehmen(const std::string& typed, const Webfreigabe& freigabe, const std::string& projectId,
                                   const std::string& sharesJSON);

//! A vault store cannot be shared: its switch stays off and cannot be used (a share it kept
//! from before is not in effect, see `WebfreigabeStore::inEffect`).
bool canShareOnWeb(const std::optional<KBProject>& project);

}  // namespace kelvane::KBBrowser
