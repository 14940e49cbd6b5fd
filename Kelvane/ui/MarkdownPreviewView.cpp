/*
 * Renders Markdown once, in the constructor, and passes clicked web links to an opener.
 * MarkdownHTML::body() makes the HTML, styleSheet() its colours, and loadResource() answers each
 * request with nothing. QTextBrowser's own navigation is off, so a click only reaches
 * linkClicked(), which decides by the URL's scheme.
 */
#include "Kelvane/ui/MarkdownPreviewView.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/views/MarkdownHTML.h"

#include <QDesktopServices>

namespace kelvane {

MarkdownPreviewView::MarkdownPreviewView(const std::string& markdown, QWidget* parent, LinkOpener openLink)
    : QTextBrowser(parent), openLink_(std::move(openLink)) {
    setObjectName("markdown-preview");
    if (!openLink_) openLink_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // anchorClicked is still emitted with both switched off; only the browser's own loading stops.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // The window's own background shows through, as on the page.
    viewport()->setAutoFillBackground(false);
    // Set before setHtml(): Qt applies the default style sheet only to HTML set after it.
    document()->setDefaultStyleSheet(styleSheet(Style::isDark(palette())));
    document()->setDocumentMargin(14);
    setHtml(QString::fromStdString(MarkdownHTML::body(markdown)));
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownPreviewView::linkClicked);
}

QString MarkdownPreviewView::styleSheet(bool dark) {
    const QString text = dark ? "#f5f5f7" : "#1d1d1f";
    const QString border = dark ? "#48484a" : "#d2d2d7";
    const QString quote = dark ? "#98989d" : "#6e6e73";
    const QString link = dark ? "#4da3ff" : "#0071e3";
    return QString(
               "body { font-size: 13px; color: %1; }\n"
               "h1 { font-size: 19px; } h2 { font-size: 17px; } h3 { font-size: 15px; }\n"
               "code { font-family: monospace; background-color: rgba(125,125,125,36); }\n"
               "pre { font-family: monospace; background-color: rgba(125,125,125,36); }\n"
               "blockquote { color: %3; margin-left: 10px; }\n"
               "table { border-collapse: collapse; border-color: %2; border-style: solid; }\n"
               "th, td { border-color: %2; border-style: solid; padding: 4px; }\n"
               "th { background-color: rgba(125,125,125,26); }\n"
               "a { color: %4; }\n"
               // Qt's rich text knows <s> but not <del>, which the page uses for ~~struck~~ text.
               "del { text-decoration: line-through; }\n")
        .arg(text, border, quote, link);
}

// The base class would read local files. The empty QVariant tells the document there is no such
// resource, and the counter records the request.
QVariant MarkdownPreviewView::loadResource(int, const QUrl&) {
    ++resourceRequests_;
    return {};
}

void MarkdownPreviewView::linkClicked(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A mailto: or file: link, or a bare #anchor, whose scheme is empty, does nothing.
    if (scheme == "http" || scheme == "https") openLink_(url);
}

}  // namespace kelvane
