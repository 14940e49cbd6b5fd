// The desktop's system-wide search index, as the core's indexer sees it. Linux has no
// common one, so the only backend is the null index; the interface stays so that the
// indexer's rules hold and can be tested against a fake.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

struct SearchableItem {
    std::string uniqueIdentifier;
    std::string domainIdentifier;
    //! A uniform type identifier: "public.text" or "com.adobe.pdf".
    std::string contentType;
    std::string title;
    std::string displayName;
    std::string contentDescription;
    std::string textContent;
    std::vector<std::string> keywords;
    std::chrono::system_clock::time_point contentCreationDate;
    bool operator==(const SearchableItem&) const = default;
};

//! Called once when the index has finished; an error description on failure.
using SearchCompletion = std::function<void(const std::optional<std::string>& error)>;

class SearchIndex {
public:
    virtual ~SearchIndex() = default;
    //! Adds or replaces items (same identifier: replaced).
    virtual void indexItems(const std::vector<SearchableItem>& items, SearchCompletion done) = 0;
    virtual void deleteItems(const std::vector<std::string>& identifiers, SearchCompletion done) = 0;
    virtual void deleteDomains(const std::vector<std::string>& domainIdentifiers, SearchCompletion done) = 0;
    virtual void deleteAll(SearchCompletion done) = 0;
};

//! Keeps nothing and reports success at once.
class NullSearchIndex final : public SearchIndex {
public:
    void indexItems(const std::vector<SearchableItem>&, SearchCompletion done) override { finish(done); }
    void deleteItems(const std::vector<std::string>&, SearchCompletion done) override { finish(done); }
    void deleteDomains(const std::vector<std::string>&, SearchCompletion done) override { finish(done); }
    void deleteAll(SearchCompletion done) override { finish(done); }
    //! The process's index: the null one on Linux.
    static SearchIndex& shared();

private:
    static void finish(const SearchCompletion& done) {
        if (done) done(std::nullopt);
    }
};

}  // namespace kelvane::platform
