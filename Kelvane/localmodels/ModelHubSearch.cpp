// The hub's public model list, asked without a token: GGUF repositories, most downloaded
// first, thinned to one hit per family.
#include "Kelvane/localmodels/LocalModelManager.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/http/HttpClient.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

// Endings that fassungsname strips from a repository name. They are compared whole and in lower
// case, so "q4" matches the end of "foo-q4" but not that of "foo-q4_k_m".
constexpr std::array<std::string_view, 19> variantWords = {"mlx",  "gguf", "dwq",  "qat",  "bf16", "fp16", "fp8",
                                                           "4bit", "5bit", "6bit", "8bit", "3bit", "2bit", "q4",
                                                           "q5",   "q6",   "q8",   "int4", "int8"};

// A hit whose tag is any other string is dropped by searchHits; one with no tag, or with a tag
// that is not a string, is kept.
constexpr std::array<std::string_view, 4> acceptedPipelineTags = {"text-generation", "image-text-to-text",
                                                                  "text2text-generation", "any-to-any"};

// A query value: everything but the unreserved characters is escaped, so "&", "=", "+"
// and "#" in the search text stay part of it.
std::string queryValue(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned, so both hex indices stay within 0 to 15 for non-ASCII text too:
    // "ä" is C3 A4 in UTF-8 and becomes "%C3%A4", a space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// None means that no request is to be sent. A single character has two boundaries, its start and
// its end, hence the 2 below. Blank text still gets a URL, just without the search parameter.
std::optional<std::string> LocalModelManager::searchURL(const std::string& query, const std::string& hubEndpoint) {
    const std::string text = trimmedEnds(query, textends::asciiWhiteSpace);
    // One character (not one byte: "ä" is one too) asks nothing.
    if (graphemeBoundaries(text).size() == 2) return std::nullopt;
    std::string url = (hubEndpoint.empty() ? ModelStorage::hubEndpoint() : hubEndpoint) + "/api/models?";
    if (!text.empty()) url += "search=" + queryValue(text) + "&";
    // The descending order by downloads matters later: ersteJeFassung keeps the first hit of each
    // name, which is then the most downloaded one.
    url += "filter=gguf&sort=downloads&direction=-1&limit=60";
    return url;
}

std::vector<HFModelSearchResult> LocalModelManager::searchHits(const std::string& body) {
    auto json = CoreJSON::readOutside(body);
    // An answer that is not an array, such as an error object, counts as no hits.
    if (!json.is_array()) return {};
    std::vector<HFModelSearchResult> hits;
    for (const auto& item : json) {
        // One odd entry costs only itself, not the rest of the list.
        if (!item.is_object()) continue;
        auto id = item.find("id");
        // An id no download takes could only be chosen into the settings, and a control
        // character in it (a right-to-left override) would show it as another model's name.
        if (id == item.end() || !id->is_string() || !ModelStorage::isValidRepoId(id->get_ref<const std::string&>()))
            continue;
        auto tag = item.find("pipeline_tag");
        if (tag != item.end() && tag->is_string() &&
            std::find(acceptedPipelineTags.begin(), acceptedPipelineTags.end(), tag->get<std::string>()) ==
                acceptedPipelineTags.end())
            continue;
        HFModelSearchResult hit;
        hit.id = id->get<std::string>();
        auto downloads = item.find("downloads");
        // Without an integer count the hit stays in the list and keeps its default for downloads.
        if (downloads != item.end() && downloads->is_number_integer()) hit.downloads = downloads->get<std::int64_t>();
        hits.push_back(std::move(hit));
    }
    return hits;
}

// An empty result can mean no hits, too short a text, a status other than 200, a stop or an
// exception; the caller cannot tell them apart.
std::vector<HFModelSearchResult> LocalModelManager::searchModels(const std::string& query, std::stop_token stop,
                                                                 const std::string& hubEndpoint) {
    auto url = searchURL(query, hubEndpoint);
    if (!url) return {};
    try {
        platform::HttpRequest request;
        request.url = *url;
        auto response = platform::HttpClient::send(request, stop);
        // The stop is looked at again after the answer, so a reply that arrives for an abandoned
        // search is dropped.
        if (response.status != 200 || stop.stop_requested()) return {};
        return ersteJeFassung(searchHits(response.body), maximumSearchResults);
    } catch (...) {
        return {};
    }
}

// Reduces an id to the name its variants share: the last non-empty part, in lower case, without
// trailing variant words. "owner/Foo-7B-Q4-GGUF" becomes "foo-7b-q4-gguf", then "foo-7b-q4", then
// "foo-7b", where "7b" is no variant word and ends the loop.
std::string LocalModelManager::fassungsname(const std::string& id) {
    std::string name;
    std::size_t start = 0;
    while (start <= id.size()) {
        auto slash = id.find('/', start);
        if (slash == std::string::npos) slash = id.size();
        if (slash > start) name = id.substr(start, slash - start);
        start = slash + 1;
    }
    if (name.empty()) name = id;
    name = textFolding::asciiLowercased(name);
    for (;;) {
        const auto dash = name.rfind('-');
        if (dash == std::string::npos) break;
        // A view into name, so it must not be used after the resize below.
        const std::string_view tail(name.data() + dash + 1, name.size() - dash - 1);
        if (std::find(variantWords.begin(), variantWords.end(), tail) == variantWords.end()) break;
        name.resize(dash);
    }
    return name;
}

std::vector<HFModelSearchResult> LocalModelManager::ersteJeFassung(const std::vector<HFModelSearchResult>& hits,
                                                                   std::size_t hoechstens) {
    std::vector<HFModelSearchResult> result;
    std::set<std::string> seen;
    for (const auto& hit : hits) {
        // Checked before the insert, so a limit of 0 gives an empty list.
        if (result.size() >= hoechstens) break;
        if (!seen.insert(fassungsname(hit.id)).second) continue;
        result.push_back(hit);
    }
    return result;
}

}  // namespace kelvane
