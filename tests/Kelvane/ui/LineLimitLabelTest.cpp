// The line-limited label on real widgets: what it shows at a width, the height it asks for,
// and that every line it shows fits inside it.
#include "Kelvane/ui/LineLimitLabel.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Each row gives a text, a line limit and a width, and the label is judged by its own text(),
// which already holds the line breaks and the ellipsis it shows.
TEST(LineLimitLabelTest, ShowsAtMostItsLinesEndingInAnEllipsis) {
    const QString sentence = QStringLiteral(
        "receipts and invoices of a business or household – purchases, services, "
        "subscriptions and everything else that was paid");
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        int width;
        int lines;
        bool shortened;
    };
    const Case cases[] = {
        {"fits one line", QStringLiteral("health records"), 2, 400, 1, false},
        {"wraps onto the second line", sentence, 2, 420, 2, false},
        {"longer than two lines", sentence, 2, 160, 2, true},
        {"one line allowed", sentence, 1, 160, 1, true},
        {"a word longer than the line", QStringLiteral("Invoice_2024_02_15_Hausverwaltung_Nebenkosten.pdf"), 2, 120, 2,
         true},
        {"a long word that fits two lines", QStringLiteral("Invoice_2024_02_15_Nebenkosten.pdf"), 2, 160, 2, false},
        {"empty", QString(), 2, 100, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineLimitLabel label(c.text, c.maxLines);
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the widths in the table independent of the screen's resolution.
        font.setPixelSize(10);
        label.setFont(font);
        label.show();
        label.resize(c.width, label.heightForWidth(c.width));
        const QFontMetrics metrics(label.font());
        // An empty text still splits into one empty piece, so the "empty" row expects 1 line and
        // the height of one line, not 0.
        const QStringList lines = label.text().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), c.lines) << label.text().toStdString();
        EXPECT_EQ(label.heightForWidth(c.width), c.lines * metrics.lineSpacing());
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
        EXPECT_EQ(label.text().endsWith(QChar(0x2026)), c.shortened) << label.text().toStdString();
        // The whole text stands in the tooltip exactly when it is shortened; nothing is lost
        // when it is not.
        EXPECT_EQ(label.toolTip(), c.shortened ? c.text : QString());
        if (!c.shortened) {
            // Spaces are left out on both sides because a break can take the place of a space or
            // fall inside a long word. Joined again, the pieces must then hold the same characters
            // in the same order.
            EXPECT_EQ(label.text().split(QLatin1Char('\n')).join(QString()).remove(QLatin1Char(' ')),
                      QString(c.text).remove(QLatin1Char(' ')));
        }
    }
}

// One label goes from 120 px to 2000 px and must lose both its ellipsis and its break, which works
// only if it keeps the whole text and lays it out anew at each of these widths.
TEST(LineLimitLabelTest, FollowsItsWidth) {
    LineLimitLabel label(QStringLiteral("everything about one vehicle – workshop invoices, inspection reports, "
                                        "registration, insurance and fuel receipts"),
                         2);
    // Shown first, because Qt holds back the resize event of a hidden widget until it is shown.
    label.show();
    label.resize(120, 40);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    label.resize(2000, 40);
    EXPECT_FALSE(label.text().endsWith(QChar(0x2026)));
    EXPECT_FALSE(label.text().contains(QLatin1Char('\n')));
    EXPECT_EQ(label.heightForWidth(2000), label.fontMetrics().lineSpacing());
}

}  // namespace
