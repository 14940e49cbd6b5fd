// Pages and images the web crawler fetched, made documents of a store: page file names
// and Markdown pages, the two roads of a page (a file in the host's subfolder of a bound
// store, or indexed directly), images stored once by content and address, and the
// removal of every document of one website.
#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/GivenName.h"
#include "Kelvane/knowledge/RemovalRule.h"
#include "KelvaneCore/services/Plural.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/answers/TextChunker.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/http/UrlParts.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <stdexcept>
#include <unicode/utf8.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kelvane {

namespace fs = std::filesystem;
using importfiles::sha256Hex;

namespace {

constexpr std::size_t namePartLength = 120;

// The path with "." and ".." resolved and no trailing separator; links stay as they are.
std::string standardized(const fs::path& path) {
    std::string text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool inside(const std::string& file, const fs::path& folder) {
    return file.rfind(standardized(folder) + "/", 0) == 0;
}

// A file, a folder or a dangling link: the name is taken.
bool taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string hostOf(const std::string& url) {
    const auto parts = platform::UrlParts::parse(url);
    return parts && parts->host ? *parts->host : std::string();
}

// The last component without what follows its last "." (a leading "." is no extension).
std::string withoutExtension(const std::string& component) {
    const std::size_t dot = component.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= component.size()) return component;
    return component.substr(0, dot);
}

std::string slugOf(const std::string& url) {
    const auto parts = platform::UrlParts::parse(url);
    std::string slug;
    if (parts) {
        auto components = parts->pathComponents();
        if (!components.empty()) components.back() = withoutExtension(components.back());
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (i) slug += "-";
            slug += components[i];
        }
        if (parts->query && !parts->query->empty()) slug += "-" + sha256Hex(*parts->query).substr(0, 6);
    }
    if (slug.empty()) slug = parts && parts->host ? *parts->host : "start";
    return slug;
}

// Writes `data` over whatever file is at `target`; 0 or the errno of the failure.
int writeReplacing(const fs::path& target, const std::string& data) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int failure = errno;
            ::close(fd);
            return failure;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

void writeOrThrow(const fs::path& target, const std::string& data) {
    if (const int failure = writeReplacing(target, data))
        throw fs::filesystem_error("the image could not be written", target,
                                   std::error_code(failure, std::generic_category()));
}

std::string isoSeconds(Date when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::seconds>(when)));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

// ---- Names and Markdown pages ----

std::string KnowledgeBaseManager::cleanedPageName(const std::string& name) {
    std::string part;
    // What a file's name never holds, and what the name rule refuses in one, becomes "-".
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t from = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c == '/' || c == ':' || c == '\\' || (c >= 0 && givenname::refusedInName(c)))
            part += '-';
        else
            part.append(name, static_cast<std::size_t>(from), static_cast<std::size_t>(at - from));
    }
    // A leading dot would hide the page from the folder's walk (and "." and ".." would name
    // the folder itself or its parent).
    part = std::string(givenname::trimmedBlank(listedOnDisk(std::string(givenname::trimmedBlank(part)), "")));
    part = prefixCharacters(part, namePartLength);
    return part.empty() ? "Seite" : part;
}

std::optional<fs::path> KnowledgeBaseManager::pageFilename(const std::string& title, const std::string& url,
                                                           const fs::path& folder, const std::string& ext) {
    // Within the length a file's name may have: a long title in a script of three bytes a
    // character is cut, and a cut that is taken is never a replacement.
    const std::string name = cleanedPageName(title);
    const fs::path first = folder / givenname::shortened(name + "." + ext);
    if (!taken(first)) return first;
    const std::string second = cleanedPageName(name + " \xE2\x80\x93 " + slugOf(url));
    const fs::path secondPath = folder / givenname::shortened(second + "." + ext);
    if (!taken(secondPath)) return secondPath;
    return freeName(folder, givenname::found(second + "." + ext, givenname::NameKind::document)
                                .value_or(*givenname::found("page." + ext, givenname::NameKind::document)));
}

std::string KnowledgeBaseManager::markdownPage(const std::string& text, const std::string& title,
                                               const std::string& url, Date fetched) {
    std::string body = replacedAll(replacedAll(text, "\r\n", "\n"), "\r", "\n");
    body = std::string(trimmedWhiteSpaceView(TextChunker::normalizedWhitespace(body)));
    return "---\ntitle: \"" + replacedAll(title, "\"", "\\\"") + "\"\nurl: " + url +
           "\nfetched: " + isoSeconds(fetched) + "\n---\n\n" + body;
}

// ---- Pages ----

namespace {

// A page is listed under its title, a character the rule refuses in hex; under its address
// when the title is blank.
givenname::Name pageName(const std::string& title, const std::string& sourceURL) {
    for (const std::string& candidate : {title, sourceURL, std::string("Page")})
        if (auto name = givenname::found(candidate, givenname::NameKind::question)) return *name;
    return *givenname::found("Page", givenname::NameKind::document);
}

}  // namespace

bool KnowledgeBaseManager::ingestCrawledPage(const std::optional<std::string>& text,
                                             const std::optional<fs::path>& fileURL, const std::string& title,
                                             const std::string& sourceURL, const std::string& projectId) {
    // The whole page in the store's turn: a page of a store deleted meanwhile leaves nothing.
    auto held = storeTurn(projectId);
    const auto model = availableEmbeddingModel();
    Pages pages;
    std::int64_t byteSize = 0;
    if (fileURL) {
        // The crawler hands in PDFs only, also under a name without extension.
        pages = fileURL->extension().empty() ? pdfPages(*fileURL) : extractPages(*fileURL);
        std::error_code ec;
        const auto size = fs::file_size(*fileURL, ec);
        byteSize = ec ? 0 : static_cast<std::int64_t>(size);
    } else if (text) {
        pages = {{std::nullopt, *text}};
        byteSize = static_cast<std::int64_t>(text->size());
    } else {
        return false;
    }

    const auto finish = [&] {
        // A page stored without vectors names no model: the store stays keyword-only.
        recordIndexedModel(model);
        refreshBody();
    };

    const auto folder = folderWatcher().folderURL(projectId);
    if (!folder) {
        // The PDF is kept before the page is shown or replaces its earlier entry.
        OriginalKeeper keep;
        if (fileURL)
            keep = [&](const std::string& docId) -> std::optional<OriginalNotKept> {
                // The title names the copy, cleaned so that it stays one name in the copy's folder.
                const std::string pdfName = cleanedPageName(title) + ".pdf";
                if (auto copy = placeInProjectFolder(*fileURL, projectId, std::nullopt)) {
                    // Every form of the title taken: the copy keeps the free name it was placed under.
                    const fs::path named =
                        freeName(copy->parent_path(),
                                 givenname::found(pdfName, givenname::NameKind::document)
                                     .value_or(*givenname::found("page.pdf", givenname::NameKind::document)))
                            .value_or(*copy);
                    std::error_code ec;
                    bool moved = named == *copy;
                    if (!moved) {
                        fs::rename(*copy, named, ec);
                        moved = !ec;
                    }
                    std::optional<std::int64_t> number;
                    if (moved)
                        if (auto found = inode(named)) number = static_cast<std::int64_t>(*found);
                    try {
                        store_.setDocumentSource(docId, standardized(named), number);
                    } catch (const std::exception&) {
                        // The folder mirroring finds the file by its name.
                    }
                    return std::nullopt;
                }
                if (!shouldCopyDocuments(projectId)) return std::nullopt;
                // Sealed at once in a vault, like every stored original there.
                const auto data = importfiles::readWholeFile(*fileURL);
                if (!data)
                    return OriginalNotKept("The file \"" + title + ".pdf\" could not be read.",
                                           WriteRefusal::saying("unreadable"));
                return originalKeeper(title + ".pdf", *data, projectId)(docId);
            };
        givenname::Name name = pageName(title, sourceURL);
        // A title cut to the length a name may have is no claim on another page's document of
        // that name: it is numbered, so two pages cut alike stay two names.
        if (name.text().size() < givenname::trimmedBlank(title).size()) {
            const auto documents = store_.listDocuments(projectId, std::nullopt);
            const auto taken = [&](const std::string& candidate) {
                return std::any_of(documents.begin(), documents.end(), [&](const KBDocument& d) {
                    return d.sourceURL != sourceURL && givenname::sameName(d.filename, candidate);
                });
            };
            // A title has no extension: the number goes behind it.
            const auto free = givenname::nextFree(name.text(), taken, false);
            if (!free) {
                // Counted as skipped by the crawl, never as indexed.
                throw std::runtime_error("The page \xE2\x80\x9C" + title +
                                         "\xE2\x80\x9D could not be saved: " + NameTaken(name.text()).what());
            }
            if (auto checked = givenname::found(*free, givenname::NameKind::question)) name = *checked;
        }
        const IndexResult indexed =
            index(pages, projectId, name, byteSize, model, std::nullopt, sourceURL, std::nullopt, {}, keep);
        finish();
        return indexed.replaced;
    }

    // The page's earlier copy, the newest from its address, found by the index: a listing of
    // the whole store for each page made a crawl slower the more the store held.
    std::vector<KBDocument> fromAddress;
    try {
        fromAddress = store_.documentsWithSourceURL(projectId, sourceURL, std::nullopt);
    } catch (const std::exception&) {
        fromAddress.clear();
    }
    const KBDocument* earlier = fromAddress.empty() ? nullptr : &fromAddress.front();

    // Thrown, so that the crawl counts the page as skipped, never as indexed.
    const auto failed = [&](const std::string& reason) -> bool {
        const std::string what = "page \xE2\x80\x9C" + title + "\xE2\x80\x9D could not be saved: " + reason;
        log().log("Folder: the " + what, LogLevel::error);
        throw std::runtime_error("The " + what);
    };
    fs::path target;
    if (earlier && earlier->sourcePath && inside(standardized(*earlier->sourcePath), *folder)) {
        target = *earlier->sourcePath;
    } else {
        const std::string host = hostOf(sourceURL);
        const fs::path hostFolder = *folder / cleanedPageName(host.empty() ? "Web" : host);
        std::error_code ec;
        fs::create_directories(hostFolder, ec);
        std::string ext = "md";
        if (fileURL) {
            ext = fileURL->extension().string();
            ext = ext.empty() ? "pdf" : ext.substr(1);
        }
        const auto free = pageFilename(title, sourceURL, hostFolder, ext);
        // Every numbered name is taken: another page's file is never written over.
        if (!free)
            return failed("every file name for it is taken in \xE2\x80\x9C" + hostFolder.filename().string() +
                          "\xE2\x80\x9D.");
        target = *free;
    }

    if (fileURL) {
        std::error_code ec;
        fs::copy_file(*fileURL, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return failed(ec.message());
    } else if (const int failure = writeReplacing(target, markdownPage(*text, title, sourceURL))) {
        return failed(std::strerror(failure));
    }

    const std::string targetPath = standardized(target);
    std::optional<std::string> reuseDocId;
    if (earlier) reuseDocId = earlier->id;
    if (!reuseDocId) {
        try {
            if (auto atTarget = store_.documentWithSourcePath(projectId, targetPath)) reuseDocId = atTarget->id;
        } catch (const std::exception&) {
            // Read as a new document.
        }
    }
    const IngestResult imported = ingestOne(target, projectId, model, reuseDocId);
    try {
        store_.setDocumentSourceURL(imported.id, sourceURL);
    } catch (const std::exception&) {
        // The next crawl then files the page anew.
    }
    for (const auto& document : fromAddress) {
        if (document.id == imported.id) continue;
        try {
            deleteDocumentRow(document.id);
        } catch (const std::exception&) {
            // Its stored file goes all the same.
        }
        files().removeStoredFile(document.id);
        refreshBody();
    }
    finish();
    return earlier != nullptr;
}

// ---- Images ----

std::optional<KnowledgeBaseManager::StoredImage> KnowledgeBaseManager::storeCrawledImage(
    const std::string& data, const std::string& filename, const std::string& sourceURL,
    const std::optional<std::string>& siteHost, const std::string& projectId) {
    auto held = storeTurn(projectId);
    const std::string hash = sha256Hex(data);
    std::vector<KBDocument> fromAddress;
    try {
        fromAddress = store_.documentsWithSourceURL(projectId, sourceURL, std::nullopt);
    } catch (const std::exception&) {
        fromAddress.clear();
    }
    const KBDocument* existing = fromAddress.empty() ? nullptr : &fromAddress.front();
    if (!existing) {
        std::optional<KBDocument> same;
        try {
            same = store_.newestLiveDocumentWithHash(projectId, KBSourceType::document, hash, std::nullopt);
        } catch (const std::exception&) {
            same.reset();
        }
        if (same) {
            debug("CRAWL IMAGE", filename + ": content already in the store");
            return std::nullopt;
        }
    } else if (existing->contentHash && *existing->contentHash == hash && existing->chunkCount >= 1 &&
               existing->sourcePath) {
        std::error_code ec;
        if (fs::is_regular_file(*existing->sourcePath, ec)) {
            debug("CRAWL IMAGE", filename + ": unchanged");
            return std::nullopt;
        }
    }

    const std::string name = filename.empty() ? "Bild.jpg" : cleanedPageName(filename);
    std::string site = siteHost ? *siteHost : hostOf(sourceURL);
    if (!siteHost && site.empty()) site = "Web";
    const std::string subfolder = site + "/images";
    const std::optional<std::string> reuseDocId =
        existing ? std::optional<std::string>(existing->id) : std::optional<std::string>();

    const auto folder = folderWatcher().folderURL(projectId);
    if (existing && existing->sourcePath && folder && inside(standardized(*existing->sourcePath), *folder)) {
        writeOrThrow(*existing->sourcePath, data);
        return StoredImage{*existing->sourcePath, reuseDocId};
    }
    if (auto placed = placeInProjectFolder(data, name, projectId, subfolder)) {
        std::lock_guard lock(crawlWrittenMutex_);
        crawlWritten_.insert(placed->lexically_normal().string());
        crawledAddresses_[placed->lexically_normal().string()] = sourceURL;
        return StoredImage{*placed, reuseDocId};
    }

    // Removed by indexCrawledImage once it has read the file.
    const fs::path temporary = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::crawledImage);
    const fs::path file = temporary / name;
    writeOrThrow(file, data);
    return StoredImage{file, reuseDocId};
}

void KnowledgeBaseManager::indexCrawledImage(const fs::path& fileURL, const std::string& text,
                                             const std::string& sourceURL, const std::string& projectId,
                                             const std::optional<std::string>& reuseDocId) {
    // A temporary folder of storeCrawledImage goes however the indexing ends.
    struct TemporaryRemoval {
        fs::path folder;
        ~TemporaryRemoval() {
            if (folder.empty()) return;
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } removal;
    try {
        const fs::path parent = fileURL.parent_path();
        if (parent.filename().string().starts_with(
                platform::TemporaryWork::prefix(platform::TemporaryWork::Kind::crawledImage)) &&
            standardized(parent.parent_path()) == standardized(platform::Paths::privateTemporaryFolder()))
            removal.folder = parent;
    } catch (const std::exception&) {
        // Without a private folder no temporary image was written there.
    }

    const auto data = importfiles::readWholeFile(fileURL);
    if (!data)
        throw fs::filesystem_error("the image could not be read", fileURL,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    const IndexResult indexed = index({{std::nullopt, text}}, projectId, importfiles::foundDocumentName(fileURL),
                                      static_cast<std::int64_t>(data->size()), availableEmbeddingModel(),
                                      sha256Hex(*data), std::nullopt, reuseDocId);
    {
        // Its row names it now: no folder pass takes it in.
        std::lock_guard lock(crawlWrittenMutex_);
        crawlWritten_.erase(fileURL.lexically_normal().string());
        crawledAddresses_.erase(fileURL.lexically_normal().string());
    }
    if (const auto folder = folderWatcher().folderURL(projectId)) {
        const std::string path = standardized(fileURL);
        if (inside(path, *folder)) {
            std::optional<std::int64_t> number;
            if (auto found = inode(fileURL)) number = static_cast<std::int64_t>(*found);
            try {
                store_.setDocumentSource(indexed.id, path, number);
            } catch (const std::exception&) {
                // The folder mirroring finds the file again by its path.
            }
            try {
                store_.setDocumentMissing(indexed.id, std::nullopt);
            } catch (const std::exception&) {
                // The next scan of the folder clears it.
            }
        }
    }
    try {
        store_.setDocumentSourceURL(indexed.id, sourceURL);
    } catch (const std::exception&) {
        // The image is then filed anew at the next crawl.
    }
}

void KnowledgeBaseManager::carryCrawledAddress(const fs::path& file, const std::string& docId) {
    std::optional<std::string> address;
    {
        std::lock_guard lock(crawlWrittenMutex_);
        auto it = crawledAddresses_.find(file.lexically_normal().string());
        if (it == crawledAddresses_.end()) return;
        address = it->second;
        crawledAddresses_.erase(it);
    }
    try {
        store_.setDocumentSourceURL(docId, *address);
    } catch (const std::exception&) {
        // Without it the image is not removed with its website; the next crawl files it again.
    }
}

// ---- A whole website ----

void KnowledgeBaseManager::deleteCrawledHost(const std::string& host, const std::string& projectId) {
    std::vector<KBDocument> listed;
    try {
        // The window of all stores groups the sites of every store: each page goes from its own.
        listed = store_.listDocuments(
            projectId == RAGEngine::allProjectsID ? std::nullopt : std::optional<std::string>(projectId),
            KBSourceType::document);
    } catch (const std::exception& e) {
        const std::string text = "The website \u201C" + host + "\u201D could not be removed: " + e.what();
        onMain([&] {
            lastError.set(text);
            lastErrorProjectId = projectId;
        });
        return;
    }
    int removed = 0;
    std::vector<std::string> refused;
    std::map<KeptBecause, int> why;
    for (const auto& document : listed) {
        // The document list groups by the same reader, hostless pages under "?".
        if (!document.sourceURL || crawledHostGroup(*document.sourceURL) != host) continue;
        RemovalScope scope;
        scope.projectId = projectId == RAGEngine::allProjectsID ? document.projectId : projectId;
        scope.host = host;
        bool kept = false;
        std::optional<KeptBecause> reason;
        const auto failure = loescheDokumentNowUnless(
            document.id, true, false,
            [&](const KBDocument& self) {
                reason = keptBecause(Removal::crawledSite, self, *this, scope);
                return reason.has_value();
            },
            kept);
        if (failure)
            refused.push_back(*failure);
        else if (kept && reason)
            ++why[*reason];
        else if (!kept)
            ++removed;
    }
    // A page moved to another store or site meanwhile stays, and the summary says so.
    const std::string keptLine = keptSentence(Removal::crawledSite, why);
    const std::string said =
        "Website \u201C" + host + "\u201D: " + counted(static_cast<long long>(removed), "document", "documents") +
        " removed" +
        (refused.empty() ? std::string(".")
                         : ", " + counted(static_cast<long long>(refused.size()), "document", "documents") +
                               " could not be removed.") +
        (keptLine.empty() ? std::string() : " " + keptLine);
    log().log(said, refused.empty() ? LogLevel::success : LogLevel::warning);
    onMain([&] {
        lastIngestProjectId = projectId;
        lastIngestFailures = static_cast<int>(refused.size());
        lastIngestSummary.set(said);
        if (!refused.empty()) {
            lastError.set(refused.front());
            lastErrorProjectId = projectId;
        }
    });
}

}  // namespace kelvane
