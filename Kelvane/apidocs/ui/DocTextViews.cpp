/*
 * Fills two text browsers through a cursor, one from parsed documentation markup and one from code
 * with coloured spans. Text crosses between QString and UTF-16 strings, so the offsets that the
 * parser and the colouring return count the same units as the Qt side. New content rebuilds the
 * document and then calls updateGeometry, which makes the layout ask heightForWidth again. That
 * height is measured on a clone, so asking for it leaves the shown document alone. A clicked link
 * has to pass the markup's own check before a pool thread hands it to the desktop.
 */
#include "Kelvane/apidocs/ui/DocTextViews.h"

#include "Kelvane/apidocs/DocMarkup.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/desktop/Desktop.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane::apidocs {

namespace {

QString qstring(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Copies with an explicit length in UTF-16 units, so a null character inside the text does not cut
// it short and offsets stay valid in both forms.
std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QFont monospaced(int pixelSize) {
    QFont font = monospaceFont();
    font.setPixelSize(pixelSize);
    return font;
}

// Shared setup of both views. The scroll bars can be off because the views ask for the full height
// of their text.
void makeLeaf(QTextBrowser* view) {
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the browser from navigating to a clicked link and replacing the shown document; the
    // click still arrives as anchorClicked.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                  Qt::LinksAccessibleByMouse);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    view->document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    view->setSizePolicy(policy);
}

// The height the text takes at `width`, laid out on a copy of the document.
int textHeight(const QTextBrowser* view, int width) {
    // Setting another text width on the shown document would lay it out anew while the layout is
    // only asking for a height.
    std::unique_ptr<QTextDocument> copy(view->document()->clone());
    copy->setDefaultFont(view->font());
    // The floor of 1 matters for narrow widgets: QTextDocument takes a width of -1 as "do not
    // wrap".
    copy->setTextWidth(std::max(1, width - 2 * view->frameWidth()));
    // Rounds up so the last line is not cut: without a frame, a text 41.3 high gives 42 + 0 + 2 =
    // 44.
    return static_cast<int>(std::ceil(copy->size().height())) + 2 * view->frameWidth() + 2;
}

}  // namespace

QColor codeColour(CodeColouring::Color color) {
    if (color == CodeColouring::Color::secondary) return Style::color(SemanticColor::secondaryLabel);
    const auto rgb = CodeColouring::rgb(color);
    return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

DokuTextView::DokuTextView(QWidget* parent) : QTextBrowser(parent) {
    makeLeaf(this);
    setFont(Style::font(13));
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        const QString target = url.toString();
        if (!DocMarkup::opensInBrowser(u16(target))) return;
        const std::string address = target.toStdString();
        // The address is copied into the task, which may run after this handler has returned and
        // the url is gone.
        ThreadPool::shared().post([address] { platform::Desktop::open(address); });
    });
}

QVariant DokuTextView::loadResource(int, const QUrl&) {
    return {};
}

void DokuTextView::setMarkup(const QString& text, const QColor& grundfarbe) {
    // Without built_, a first call whose arguments equal the default members would count as
    // unchanged.
    if (built_ && text == text_ && grundfarbe == grundfarbe_) return;
    text_ = text;
    grundfarbe_ = grundfarbe;
    built_ = true;
    rebuild();
}

// Turns each markup line into one text block and each styled run into one insertText with its own
// format.
void DokuTextView::rebuild() {
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const QColor strong = Style::color(SemanticColor::label);
    const QColor purple = QColor::fromRgbF(0.55f, 0.18f, 0.62f);
    QColor background = strong;
    background.setAlphaF(0.05f);
    bool first = true;
    const auto paragraphs = DocMarkup::splitParagraphs(u16(text_));
    for (const auto& paragraph : paragraphs) {
        for (std::size_t li = 0; li < paragraph.size(); ++li) {
            const auto& line = paragraph[li];
            QTextBlockFormat block;
            // Top margins by position: two paragraphs of two lines and one line get 0, 3 and 9.
            block.setTopMargin(first ? 0 : (li == 0 ? 9 : 3));
            block.setLeftMargin(line.bullet ? 4 : 0);
            // A cleared document still holds one empty block. The first line takes that block
            // over; inserting one instead would leave a blank line on top.
            if (first)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            first = false;
            QTextCharFormat plain;
            plain.setForeground(grundfarbe_);
            if (line.bullet) {
                QTextCharFormat glyph;
                glyph.setForeground(secondary);
                cursor.insertText(QStringLiteral("\u2022 "), glyph);
            }
            const auto styled = DocMarkup::formatiert(line.text);
            const QString visible = qstring(styled.text);
            for (const auto& lauf : styled.runs) {
                QTextCharFormat format = plain;
                const auto& s = lauf.style;
                // Has to come before bold, italic and strikethrough: FontPropertiesAll writes
                // every font property and would reset those set earlier.
                if (s.codeFont) format.setFont(monospaced(12), QTextCharFormat::FontPropertiesAll);
                if (s.codeColour) format.setForeground(purple);
                if (s.codeBackground) format.setBackground(background);
                // Code colour wins over strong colour when a run has both; a run with neither
                // keeps the base colour.
                if (s.strongColour && !s.codeColour) format.setForeground(strong);
                if (s.bold) format.setFontWeight(QFont::Bold);
                if (s.italic) format.setFontItalic(true);
                if (s.strikethrough) format.setFontStrikeOut(true);
                if (!s.link.empty()) {
                    format.setAnchor(true);
                    format.setAnchorHref(qstring(s.link));
                }
                cursor.insertText(visible.mid(static_cast<qsizetype>(lauf.start), static_cast<qsizetype>(lauf.length)),
                                  format);
            }
        }
    }
    // The size hints depend on the text, so the layout must be told that they have changed.
    updateGeometry();
}

CodeTextView::CodeTextView(QWidget* parent) : QTextBrowser(parent) {
    makeLeaf(this);
    setFont(monospaced(11));
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Lets a long unbroken piece such as a URL break anywhere; it would otherwise run past the
    // edge with no scroll bar to reach it.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QVariant CodeTextView::loadResource(int, const QUrl&) {
    return {};
}

void CodeTextView::setCode(const QString& code, CodeColouring::Sprache sprache) {
    if (built_ && code == code_ && sprache == sprache_) return;
    built_ = true;
    code_ = code;
    sprache_ = sprache;
    document()->clear();
    QTextCursor cursor(document());
    // The whole text goes in first, because the spans below address positions in the finished
    // document.
    cursor.insertText(code_);
    for (const auto& span : CodeColouring::spans(u16(code_), sprache_)) {
        // One document position per UTF-16 unit of the text, line feeds included.
        QTextCursor range(document());
        range.setPosition(static_cast<int>(span.start));
        // A span with start 5 and length 3 selects from position 5 up to position 8.
        range.setPosition(static_cast<int>(span.start + span.length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(codeColour(span.color));
        if (span.semibold) format.setFontWeight(QFont::DemiBold);
        // Merging changes only the colour and, where set, the weight; the monospaced font stays.
        range.mergeCharFormat(format);
    }
    updateGeometry();
}

}  // namespace kelvane::apidocs

namespace kelvane::apidocs {

int DokuTextView::heightForWidth(int width) const {
    return textHeight(this, width);
}

QSize DokuTextView::sizeHint() const {
    return {width(), heightForWidth(width())};
}

// One line: the layout asks heightForWidth for the rest.
QSize DokuTextView::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void DokuTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // A new width can change the number of wrapped lines. The layout is asked again only while the
    // given height differs from the needed one, so the exchange ends once they match.
    if (heightForWidth(width()) != height()) updateGeometry();
}

int CodeTextView::heightForWidth(int width) const {
    return textHeight(this, width);
}

QSize CodeTextView::sizeHint() const {
    return {width(), heightForWidth(width())};
}

QSize CodeTextView::minimumSizeHint() const {
    // The zero width lets the layout make the view narrower than its code, which then wraps.
    return {0, fontMetrics().height()};
}

void CodeTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (heightForWidth(width()) != height()) updateGeometry();
}

}  // namespace kelvane::apidocs
