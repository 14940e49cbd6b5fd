// A Markdown text shown as our own sanitised HTML in a QTextBrowser: filled once when made,
// the head's light or dark colours chosen by the palette, no resource ever loaded. A click on
// a web link goes to the browser; the preview itself never navigates.
#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <string>

namespace kelvane {

class MarkdownPreviewView final : public QTextBrowser {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownPreviewView)

public:
    using LinkOpener = std::function<void(const QUrl&)>;

    //! `openLink` defaults to the desktop's browser.
    explicit MarkdownPreviewView(const std::string& markdown, QWidget* parent = nullptr, LinkOpener openLink = {});

    //! The style sheet that Qt's rich text understands, in the palette's light or dark colours.
    static QString styleSheet(bool dark);
    //! How often the document asked for a resource (images, style sheets): always none.
    int resourceRequests() const { return resourceRequests_; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    void linkClicked(const QUrl& url);

    LinkOpener openLink_;
    int resourceRequests_ = 0;
};

}  // namespace kelvane
