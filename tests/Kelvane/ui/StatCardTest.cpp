// The overview tile on a real widget: its three texts, the box look, and a long figure that
// first shrinks to 60 % and only then is cut.
#include "Kelvane/ui/StatCard.h"

#include "Kelvane/ui/Style.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(StatCardTest, TextsSymbolAndBox) {
    StatCard card(QStringLiteral("12,345"), QStringLiteral("Chunks"), "square.stack.3d.up");
    // The pixel positions read further down count on this size.
    card.resize(200, 100);
    card.show();
    QApplication::processEvents();
    EXPECT_EQ(card.value(), QStringLiteral("12,345"));
    EXPECT_EQ(card.label(), QStringLiteral("Chunks"));
    EXPECT_EQ(card.systemImage(), "square.stack.3d.up");
    EXPECT_EQ(card.shownValue(), QStringLiteral("12,345"));
    EXPECT_EQ(card.shownValueSize(), StatCard::valueSize);
    auto* symbol = card.findChild<QLabel*>("stat-card-symbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());
    EXPECT_EQ(card.layout()->contentsMargins(), QMargins(12, 12, 12, 12));

    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, an alpha of 0 after rendering means that nothing was
    // painted at that pixel.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the plain widget background out of the
    // image; it would fill the corner that is checked next.
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corner lies outside the rounded box";
    const QColor expected = card.fillColor();
    EXPECT_NEAR(expected.alphaF(), Style::color(SemanticColor::quaternaryFill).alphaF() * 0.35, 0.01);
    // With margins of 12 in a card 100 high, y = 95 lies below the content, so this pixel shows
    // the fill alone and no text.
    EXPECT_EQ(image.pixelColor(100, 95).alpha(), qRound(expected.alphaF() * 255)) << "filled inside";
}

TEST(StatCardTest, ALongFigureShrinksThenIsCut) {
    struct Case {
        const char* name;
        QString value;
        // Zero stands for a width worked out from the font in the loop, because the width of
        // digits differs between systems.
        int width;
        bool shrunk;
        bool cut;
    };
    const QString longer = QStringLiteral("123456789012345678901234567890");
    const Case cases[] = {
        {"fits", QStringLiteral("42"), 200, false, false},
        {"shrinks but fits", QStringLiteral("1234567890123"), 0, true, false},
        {"cut at 60 %", longer, 160, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatCard card(c.value, QStringLiteral("Documents"), "doc.richtext");
        int width = c.width;
        if (width == 0) {
            // Just narrower than the figure at full size, far wider than it at 60 %.
            QFont full = card.findChild<QLabel*>("stat-card-value")->font();
            // The label's font may already have been shrunk, so the full size is put back before
            // measuring.
            full.setPixelSize(StatCard::valueSize);
            // A figure 200 pixels wide at full size gets 180 plus the inset on both sides. It
            // needs a scale of about 0.9, well above the 0.6 at which cutting begins.
            width = QFontMetrics(full).horizontalAdvance(c.value) * 9 / 10 + 2 * FilledBox::inset;
        }
        card.resize(width, 100);
        card.show();
        QApplication::processEvents();
        if (c.shrunk) {
            EXPECT_LT(card.shownValueSize(), StatCard::valueSize);
            // The cast drops the fraction, so the lower bound is a whole pixel size like the one
            // it is compared with.
            EXPECT_GE(card.shownValueSize(), static_cast<int>(StatCard::valueSize * StatCard::minimumScale));
        } else {
            EXPECT_EQ(card.shownValueSize(), StatCard::valueSize);
        }
        // A cut figure shows a text other than the one it was given; a figure that only shrank
        // must still show every digit.
        EXPECT_EQ(card.shownValue() != c.value, c.cut) << card.shownValue().toStdString();
    }
}

}  // namespace
