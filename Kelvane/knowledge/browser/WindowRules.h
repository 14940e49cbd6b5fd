// Small rules of the store window that need no window: the web address a paste names,
// the tag filter's switch, the names of documents in progress, the key that marks copies,
// the duplicates and missing entries of a bound store, and the web share's address and
// password.
#pragma once

#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/knowledge/FolderBindingStatus.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
class SettingsStore;
}

namespace kelvane::KBBrowser {

//! The entries of a "text/uri-list" text: one address a line, comment lines ("#") and
//! blank lines left out, line ends removed.
std::vector<std::string> uriListEntries(std::string_view uriList);

//! The address a paste names: the first URL whose scheme is exactly "http" or "https" as
//! written (an upper-case scheme does not count), else the plain text trimmed of blanks
//! and line breaks when it begins with "http://" or "https://" and parses with a host.
//! `urls` are the raw URL texts of the paste, in order.
std::optional<std::string> pastedWebAddress(const std::vector<std::string>& urls,
                                            const std::optional<std::string>& plainText);

//! The filter with the tag removed when it is in it, else added.
void toggleTagFilter(std::set<std::string>& selectedTagIds, const KBTag& tag);

//! The file names of the documents being analysed (while a batch is analysed) or else
//! indexed, in code-point order after canonical composition; equal names stay.
std::vector<std::string> laufendeNamen(bool isAnalyzingBatch, const std::set<std::string>& analyzingDocIds,
                                       const std::set<std::string>& indexingDocIds,
                                       const std::vector<KBDocument>& documents);

//! The content hash (also an empty one), else file name "|" byte size.
std::string duplicateKey(const KBDocument& document);

//! The documents marked as copies of another (`duplicateOf` present), in order; a copy whose
//! file went missing is left to the missing ones, there is no file to move away.
std::vector<KBDocument> duplicateDocs(const std::vector<KBDocument>& documents);

//! Whether no document of the list is missing its file (`missingSince` set).
bool nothingMissing(const std::vector<KBDocument>& documents);
//! The documents whose file is there, in order: what the figures and counts of a store count.
std::vector<KBDocument> withoutMissing(const std::vector<KBDocument>& documents);

//! The entries of the store's `documents` whose files are gone, the ones its clean-up removes;
//! 0 for a store the folder watcher holds no status for.
int missingCount(const std::vector<KBDocument>& documents, const std::map<std::string, FolderBindingStatus>& status,
                 const std::string& projectId);

//! "http://<host>:<port>/web/<slug or first 8 characters of the id, lower case>". The
//! host is this machine's network address only with network access on (and 127.0.0.1
//! when it has none), else 127.0.0.1; `primaryAddress` is asked only then.
std::string webAdresse(const Webfreigabe& freigabe, bool networkAccess, std::int64_t port,
                       const std::function<std::optional<std::string>()>& primaryAddress);
//! The same with the machine's primary IPv4 address (`NetworkInfo`).
std::string webAdresse(const Webfreigabe& freigabe, bool networkAccess, std::int64_t port);

//! The share list with the store's share carrying the salted hash of `draft`; none for
//! an empty draft (the stored password stays). The draft is used as typed, untrimmed.
std::optional<std::string> webPasswordSet(const Webfreigabe& freigabe, const std::string& projectId,
                                          const std::string& draft, const std::string& sharesJSON);
//! Stores the new share list in "apiServerWebSharedProjects" and clears the draft;
//! nothing for an empty draft. Whether it stored.
bool webPasswortSetzen(SettingsStore& settings, const Webfreigabe& freigabe, const std::string& projectId,
                       std::string& draft);

}  // namespace kelvane::KBBrowser
