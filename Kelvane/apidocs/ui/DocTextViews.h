// The documentation markup and code example views. Both build their document through
// QTextCursor and character formats, never from HTML, load no resource, wrap to the offered
// width and take the full height of their text; the text stays selectable. Links open in the
// browser only for http and https.
#pragma once

#include "Kelvane/apidocs/CodeColouring.h"

#include <QColor>
#include <QString>
#include <QTextBrowser>

namespace kelvane::apidocs {

class DokuTextView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit DokuTextView(QWidget* parent = nullptr);
    //! Shows `text` in the documentation markup on `grundfarbe`; nothing when unchanged.
    void setMarkup(const QString& text, const QColor& grundfarbe);
    const QString& markup() const { return text_; }
    QVariant loadResource(int type, const QUrl& name) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QString text_;
    QColor grundfarbe_;
    bool built_ = false;
};

class CodeTextView final : public QTextBrowser {
    Q_OBJECT
public:
    explicit CodeTextView(QWidget* parent = nullptr);
    void setCode(const QString& code, CodeColouring::Sprache sprache);
    const QString& code() const { return code_; }
    QVariant loadResource(int type, const QUrl& name) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString code_;
    CodeColouring::Sprache sprache_ = CodeColouring::Sprache::curl;
    bool built_ = false;
};

//! The fixed colour of a code colour (the dimmed one from the palette).
QColor codeColour(CodeColouring::Color color);

}  // namespace kelvane::apidocs
