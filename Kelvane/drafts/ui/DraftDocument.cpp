#include "Kelvane/drafts/ui/DraftDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextLayout>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kelvane {

namespace {

//! Where each page begins and ends in the laid-out document: a page ends before the first
//! line that would not fit whole, so no line is cut at a page edge, and before the headings
//! that lead into that line's block, so no page ends with a heading. `heading` tells by block
//! number which blocks are headings.
std::vector<std::pair<double, double>> pageRanges(QTextDocument& document, double pageHeight,
                                                  const std::vector<bool>& heading) {
    std::vector<std::pair<double, double>> pages;
    double start = 0;
    double end = 0;
    // The headings directly before the current block: where the first begins, and where the
    // page would end without them.
    std::optional<std::pair<double, double>> leading;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    std::size_t number = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++number) {
        const bool isHeading = number < heading.size() && heading[number];
        const double blockTop = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double top = blockTop + line.y();
            const double bottom = top + line.height();
            if (bottom - start > pageHeight && top > start) {
                if (i == 0 && leading && leading->first > start) {
                    pages.emplace_back(start, leading->second);
                    start = leading->first;
                } else {
                    pages.emplace_back(start, end);
                    start = top;
                }
            }
            if (i == 0 && isHeading && !leading) leading = std::pair(top, end);
            end = bottom;
        }
        if (!isHeading) leading.reset();
    }
    pages.emplace_back(start, std::max(end, start));
    return pages;
}

//! Draws the lines whose tops lie in [from, to): each line on exactly one page. Drawn by a
//! clip, the line above a page's first line still went into the page's text layer.
void drawLines(QTextDocument& document, QPainter& painter, double from, double to) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    painter.setPen(QAbstractTextDocumentLayout::PaintContext().palette.color(QPalette::Text));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const double blockTop = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double top = blockTop + line.y();
            if (top >= from && top < to) line.draw(&painter, lines->position());
        }
    }
}

}  // namespace

std::unique_ptr<QTextDocument> DraftDocument::textDocument(const DraftExport::Formatted& text, double pixelsPerPoint) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QFont base(QString::fromUtf8(DraftExport::fontFamily));
    base.setPixelSize(static_cast<int>(std::lround(12 * pixelsPerPoint)));
    document->setDefaultFont(base);

    QTextCursor cursor(document.get());
    bool first = true;
    for (const auto& paragraph : text.paragraphs) {
        QTextBlockFormat block;
        block.setTopMargin(paragraph.spaceBefore * pixelsPerPoint);
        block.setBottomMargin(paragraph.spaceAfter * pixelsPerPoint);
        block.setLineHeight(std::round(paragraph.lineHeight * 100), QTextBlockFormat::ProportionalHeight);
        QTextCharFormat characters;
        QFont font(QString::fromUtf8(DraftExport::fontFamily));
        font.setPixelSize(static_cast<int>(std::lround(paragraph.size * pixelsPerPoint)));
        // The family has no semibold face: semibold is written bold everywhere.
        font.setBold(paragraph.weight != DraftExport::Weight::regular);
        characters.setFont(font);
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(characters);
            first = false;
        } else {
            cursor.insertBlock(block, characters);
        }
        for (const auto& run : paragraph.shownRuns()) {
            QTextCharFormat piece = characters;
            if (run.bold) piece.setFontWeight(QFont::Bold);
            if (run.italic) piece.setFontItalic(true);
            if (run.code) {
                QFont code(QString::fromUtf8(DraftExport::codeFontFamily));
                code.setPixelSize(font.pixelSize());
                code.setBold(font.bold() || run.bold);
                code.setItalic(run.italic);
                piece.setFont(code);
            }
            cursor.insertText(QString::fromStdString(run.text), piece);
        }
    }
    document->setMetaInformation(QTextDocument::DocumentTitle, QString::fromStdString(text.title));
    return document;
}

std::string DraftDocument::pdf(const DraftExport::Formatted& text) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) throw DraftExportError::pdfNotWritten();
        QPdfWriter writer(&buffer);
        const bool usUnits = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
        const QPageLayout layout(QPageSize(usUnits ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(56, 56, 56, 56), QPageLayout::Point);
        if (!writer.setPageLayout(layout)) throw DraftExportError::pdfNotWritten();
        writer.setCreator(QStringLiteral("Kelvane"));
        writer.setTitle(QString::fromStdString(text.title));

        // Laid out in points, as the preview is, and drawn scaled to the writer's pixels. Laid out
        // on the writer itself, the layout scales block margins by the device's resolution once
        // more: a quarter page of space after every line.
        const double pixelsPerPoint = writer.resolution() / 72.0;
        auto document = textDocument(text, 1.0);
        const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
        const double pageWidth = page.width() / pixelsPerPoint;
        const double pageHeight = page.height() / pixelsPerPoint;
        document->setTextWidth(pageWidth);

        QPainter painter;
        if (!painter.begin(&writer)) throw DraftExportError::pdfNotWritten();
        painter.scale(pixelsPerPoint, pixelsPerPoint);
        std::vector<bool> heading;
        for (const auto& paragraph : text.paragraphs) heading.push_back(paragraph.level > 0);
        const auto pages = pageRanges(*document, pageHeight, heading);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage()) {
                painter.end();
                throw DraftExportError::pdfNotWritten();
            }
            const double top = pages[i].first;
            const double next = i + 1 < pages.size() ? pages[i + 1].first : std::numeric_limits<double>::infinity();
            painter.save();
            painter.translate(0, -top);
            drawLines(*document, painter, top, next);
            painter.restore();
        }
        if (!painter.end()) throw DraftExportError::pdfNotWritten();
    }
    if (bytes.isEmpty()) throw DraftExportError::pdfNotWritten();
    return bytes.toStdString();
}

void DraftDocument::install() {
    DraftExport::installPdfRenderer(&DraftDocument::pdf);
}

}  // namespace kelvane
