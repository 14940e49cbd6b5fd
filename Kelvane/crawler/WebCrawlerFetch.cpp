// The fetch of one page: the request with the crawler's settings, the size and kind rules,
// and the turn of the body into a page.
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace kelvane {
namespace {

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// Expects the extension in lower case and without its dot.
bool neverRequested(const std::string& extension) {
    static const std::array<std::string_view, 16> extensions{"css", "js",   "png", "jpg",  "jpeg",  "gif",
                                                             "svg", "webp", "ico", "woff", "woff2", "ttf",
                                                             "mp4", "mp3",  "zip", "dmg"};
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

enum class Kind { pdf, html, markdown, plainText };

// The order of the tests decides when content type and extension disagree. PDF wins over
// everything, and an address without an extension counts as HTML before Markdown or plain text is
// considered. An empty result means the page is not read.
std::optional<Kind> kindOf(const std::string& contentType, const std::string& extension) {
    if (contentType.find("application/pdf") != std::string::npos || extension == "pdf") return Kind::pdf;
    if (contentType.find("text/html") != std::string::npos ||
        contentType.find("application/xhtml") != std::string::npos || extension == "html" || extension == "htm" ||
        extension.empty())
        return Kind::html;
    if (contentType.find("markdown") != std::string::npos || extension == "md" || extension == "markdown")
        return Kind::markdown;
    if (contentType.starts_with("text/plain")) return Kind::plainText;
    return std::nullopt;
}

// Created exclusively and private, in the private temporary folder.
std::filesystem::path writePdf(const std::string& body) {
    using platform::TemporaryWork;
    std::filesystem::path file;
    try {
        file = TemporaryWork::path(TemporaryWork::Kind::crawledPDF, ".pdf");
    } catch (const std::filesystem::filesystem_error&) {
        // Not written: the later import of the missing file fails and is counted.
        return platform::Paths::runtimeFolder() / TemporaryWork::name(TemporaryWork::Kind::crawledPDF, ".pdf");
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return file;  // the later import of the missing file fails and is counted
    std::size_t written = 0;
    while (written < body.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from the count written so
        // far.
        ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return file;
}

}  // namespace

// Plain prefix matching on the decoded path: "/private" covers "/private/a" and also "/privateer".
// An empty list forbids nothing, while an empty prefix would match every path.
bool WebCrawler::isDisallowed(const WebAddress& address, const std::vector<std::string>& disallowed) {
    std::string path = address.decodedPath();
    return std::any_of(disallowed.begin(), disallowed.end(),
                       [&](const std::string& prefix) { return path.starts_with(prefix); });
}

// Only builds the request; the caller sets the body limit and sends it. The redirect check holds
// its own copy of the address, because it runs during the transfer, after this method has
// returned.
platform::HttpRequest WebCrawler::session(const std::string& url, const platform::AddressPolicy& policy) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = {{"User-Agent", std::string(userAgent)}};
    request.timeout = std::chrono::seconds(30);
    request.followRedirects = true;
    // A redirect is followed only where a link would be: on the site asked for.
    request.redirectAllowed = [from = url](const std::string& target) { return onSite(target, from); };
    request.addressPolicy = policy;
    return request;
}

namespace {

// Refusals that need no network come first: the address, the robots rules, the extension. Then the
// answer is judged by status, size and kind. Each refusal fills the reason and returns nothing;
// exceptions other than transport errors pass through to the fetch method, which catches them.
std::optional<WebCrawler::FetchedPage> fetchPage(const std::string& url, const WebCrawler::Options& options,
                                                 const std::vector<std::string>& disallowed,
                                                 const platform::AddressPolicy& policy, std::stop_token stop,
                                                 std::string& reason) {
    using W = WebCrawler;
    auto address = WebAddress::parse(url);
    if (!address) {
        reason = "not a web address";
        return std::nullopt;
    }
    if (W::isDisallowed(*address, disallowed)) {
        reason = "disallowed by robots.txt";
        return std::nullopt;
    }
    // Lowered once here, because both neverRequested and kindOf compare with lower-case names.
    const std::string extension = lowered(address->pathExtension());
    if (neverRequested(extension)) {
        reason = "a ." + extension + " file is not read as a page";
        return std::nullopt;
    }

    // The parsed address is sent, not the given text, so the redirect check compares with the
    // address really requested.
    platform::HttpRequest request = W::session(address->text(), policy);
    // The transfer stops one byte past the limit instead of holding a huge body first
    // (0 would mean no limit to the client).
    request.maximumBodyBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(options.maxBytes, 1));
    platform::HttpResponse response;
    try {
        response = platform::HttpClient::send(request, stop);
    } catch (const platform::HttpTransportError& error) {
        // For a refused redirect the error text is used as the target, so the reason can name
        // where the page wanted to go.
        reason = error.kind() == platform::HttpTransportError::Kind::redirectRefused
                     ? "redirected to " + std::string(error.what()) + ", outside the crawled site"
                     : error.what();
        return std::nullopt;
    }
    // Redirects are followed by the client, so a 3xx status that still arrives here is refused
    // like an error.
    if (response.status < 200 || response.status > 299) {
        reason = "HTTP status " + std::to_string(response.status);
        return std::nullopt;
    }
    const auto size = static_cast<std::int64_t>(response.body.size());
    // Both limits are inclusive: with 500 and 1000, bodies of 500 and 1000 bytes pass, while 499
    // and 1001 are refused. This measures the raw body, before any markup is removed.
    if (size < options.minBytes || size > options.maxBytes) {
        reason = W::outsideSizeLimits(size, options.minBytes, options.maxBytes);
        return std::nullopt;
    }

    const std::string contentType = lowered(response.header("content-type").value_or(""));
    // Without a redirect the page keeps its address as written (curl reports it in its own
    // normal form: "/" for an empty path, the scheme in lower case).
    std::optional<WebAddress> base;
    // After a redirect the final address becomes the base, since relative links and images in the
    // page refer to where it was served from. If that address does not parse, the requested one
    // serves.
    if (response.redirectCount > 0 && !response.url.empty()) base = WebAddress::parse(response.url);
    if (!base) base = address;
    // The extension is still that of the requested address, even after a redirect; the content
    // type comes from the final answer.
    auto kind = kindOf(contentType, extension);
    if (!kind) {
        reason = "the content type \xE2\x80\x9C" + contentType + "\xE2\x80\x9D is not read";
        return std::nullopt;
    }

    W::FetchedPage page;
    page.url = base->text();
    // PDF leaves before any decoding, because its bytes are not text. Only the file path goes into
    // the page, whose text, links and images are not filled.
    if (*kind == Kind::pdf) {
        page.title = W::pageTitle(std::nullopt, *base);
        page.pdfFile = writePdf(response.body);
        return page;
    }
    // The charset in the header goes before the one declared in the document, which is looked for
    // only in HTML.
    auto charset = Textkodierung::zeichensatz(contentType);
    if (!charset && *kind == Kind::html) charset = Textkodierung::zeichensatzInHTML(response.body);
    std::string text = Textkodierung::erkenne(std::string_view(response.body), charset).text;
    // Markdown and plain text are kept as decoded. No links are taken from them, so the crawl does
    // not go on from such a page.
    if (*kind != Kind::html) {
        page.title = W::pageTitle(std::nullopt, *base);
        page.text = std::move(text);
        return page;
    }
    // The order matters: furniture goes first so that its images are not written into the text,
    // and images become paragraphs before the conversion, which works on the remaining markup.
    std::string pageText = EmailParser::htmlToText(W::inlinedImages(W::strippedBoilerplate(text), *base));
    // A second lower limit, on the readable text: with minBytes at 500, a page of 124 characters
    // is refused and one of 125 passes. It catches pages that are large only in markup.
    if (const auto characters = static_cast<std::int64_t>(graphemeCount(pageText)); characters < options.minBytes / 4) {
        reason = "only " + std::to_string(characters) + " characters of text";
        return std::nullopt;
    }
    page.title = W::pageTitle(text, *base);
    page.text = std::move(pageText);
    // Links, like title and images, come from the full HTML and not from the stripped one, so the
    // menus cut from the text still lead the crawl to further pages.
    page.links = W::links(text, *base);
    if (options.fetchImages) page.images = W::images(text, *base);
    return page;
}

}  // namespace

// For callers that need no reason: the same fetch, with the reason dropped.
std::optional<WebCrawler::FetchedPage> WebCrawler::fetch(const std::string& url, const Options& options,
                                                         const std::vector<std::string>& disallowed,
                                                         const platform::AddressPolicy& policy, std::stop_token stop) {
    std::string reason;
    return fetch(url, options, disallowed, policy, std::move(stop), reason);
}

// The boundary for exceptions: a failure derived from std::exception becomes a reason and an empty
// result, so a crawl over many pages need not guard each call.
std::optional<WebCrawler::FetchedPage> WebCrawler::fetch(const std::string& url, const Options& options,
                                                         const std::vector<std::string>& disallowed,
                                                         const platform::AddressPolicy& policy, std::stop_token stop,
                                                         std::string& reason) {
    try {
        return fetchPage(url, options, disallowed, policy, std::move(stop), reason);
    } catch (const std::exception& error) {
        reason = error.what();
        return std::nullopt;  // whatever goes wrong with one page skips that page
    }
}

// Shared wording for the size refusal, as in "1200 bytes, outside the limits of 10 to 1000 bytes".
std::string WebCrawler::outsideSizeLimits(std::int64_t bytes, std::int64_t minimum, std::int64_t maximum) {
    return std::to_string(bytes) + " bytes, outside the limits of " + std::to_string(minimum) + " to " +
           std::to_string(maximum) + " bytes";
}

}  // namespace kelvane
