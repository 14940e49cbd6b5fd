/*
 * Builds the two example pictures from constants, partly with QPainter and partly with labels in a
 * layout. The static functions points(), lines() and origin() hold the map's geometry; MapArea
 * calls them during each paint, so the picture rescales with the widget and no positions are
 * cached. The view around the map adds the caption and an accessible name built from the same
 * points. The search example stacks a question bubble, an arrow and a result card, where bubble
 * and card paint their own rounded background beneath ordinary label text.
 */
#include "Kelvane/chat/ui/ChatFlowIllustrations.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kelvane {
namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at 0.8 with a factor
// of 0.5 ends at 0.4.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// QLabel takes its text colour from the palette's WindowText role. The colour is resolved once,
// here, whereas the painted widgets below ask Style for theirs on every paint.
QLabel* textLabel(const QString& text, int pixelSize, bool semibold, SemanticColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(pixelSize);
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(color));
    label->setPalette(palette);
    // Wraps rather than widening the 360 px drawer.
    label->setWordWrap(true);
    return label;
}

// The map area: drawn, not laid out, so every position follows the width.
class MapArea final : public QWidget {
public:
    MapArea(QPointF question, QWidget* parent) : QWidget(parent), question_(question) {
        setObjectName("embedding-map-area");
        setFixedHeight(EmbeddingMapView::mapHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The background covers the whole widget, so it has to be filled before the translation
        // below moves the origin.
        fillRounded(painter, QRectF(rect()), Style::color(SemanticColor::quaternaryFill), 8);
        const QSizeF area(width(), height());
        // Rows and lines are both drawn in this shifted layer, so they stay aligned. `area` is
        // still the full widget size: at 300 px width a fraction of 0.5 gives 150, which lands at
        // 158 in the widget.
        painter.translate(EmbeddingMapView::inset, EmbeddingMapView::inset);
        const QColor accent = Style::color(SemanticColor::accent);
        QPen pen(withAlpha(accent, 0.5), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths; with a width of 1 this means 3 px drawn and 3 px left
        // out.
        pen.setDashPattern({3, 3});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // The lines come first so that the dots and the question symbol are painted over their
        // ends.
        for (const auto& line : EmbeddingMapView::lines(area, question_)) painter.drawLine(line);

        QFont font = Style::font(11);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        for (const auto& point : EmbeddingMapView::points()) {
            const QPointF at = EmbeddingMapView::origin(point.x, point.y, area);
            // A row is at least as high as its 8 px dot, so the centring offset below cannot go
            // negative. With a 14 px font height the dot starts 3 px down.
            const qreal rowHeight = std::max<qreal>(8, metrics.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(point.near ? accent : Style::color(SemanticColor::secondaryLabel));
            painter.drawEllipse(QRectF(at.x(), at.y() + (rowHeight - 8) / 2, 8, 8));
            painter.setPen(point.near ? Style::color(SemanticColor::label)
                                      : Style::color(SemanticColor::secondaryLabel));
            // The text starts after the 8 px dot and a 4 px gap. The rectangle is wider than the
            // drawer, so a label is cut by the widget's edge and not by this rectangle.
            painter.drawText(QRectF(at.x() + 12, at.y(), 400, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             point.label);
        }
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        const QPointF at = EmbeddingMapView::origin(question_.x(), question_.y(), area);
        const qreal rowHeight = QFontMetrics(bold).height();
        // Same row scheme as the points, with a 12 px symbol in place of the dot; the text
        // therefore starts at 16.
        painter.drawPixmap(QPointF(at.x(), at.y() + (rowHeight - 12) / 2),
                           Symbols::pixmap("questionmark.circle.fill", accent, 12));
        painter.setFont(bold);
        painter.setPen(Style::color(SemanticColor::label));
        painter.drawText(QRectF(at.x() + 16, at.y(), 400, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         EmbeddingMapView::tr("Where is the printer invoice?"));
    }

private:
    QPointF question_;
};

class HitCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), Style::color(SemanticColor::quaternaryFill), 8);
    }
};

// A label with a tinted, rounded background; its contents margins become the padding between the
// bubble's edge and the text.
class QuestionBubble final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            fillRounded(painter, QRectF(rect()), withAlpha(Style::color(SemanticColor::accent), 0.14), 10);
        }
        // The block above ends the painter's life first, because QLabel opens its own painter and
        // a widget may have only one active at a time.
        QLabel::paintEvent(event);
    }
};

}  // namespace

// The list is built anew on each call, so the labels are translated at that moment. The `near`
// flag is fixed per entry and not computed from the distance to the question.
std::vector<EmbeddingMapView::Point> EmbeddingMapView::points() {
    return {
        {tr("Invoice"), 0.08, 0.16, true},    {tr("Payment reminder"), 0.24, 0.30, true},
        {tr("Receipt"), 0.10, 0.46, true},    {tr("Vacation request"), 0.58, 0.12, false},
        {tr("Sick note"), 0.66, 0.36, false}, {tr("Cake recipe"), 0.62, 0.58, false},
    };
}

std::vector<QLineF> EmbeddingMapView::lines(QSizeF area, QPointF question) {
    std::vector<QLineF> result;
    // Starts at the middle of the 12 px question symbol horizontally; the +4 below does the same
    // for the 8 px dots. For a 300 x 130 area, a question at x 0.5 starts at 156, and "Invoice" at
    // x 0.08 ends at 28.
    const QPointF from(question.x() * area.width() + 6, question.y() * area.height() + 6);
    for (const auto& point : points())
        if (point.near) result.emplace_back(from, QPointF(point.x * area.width() + 4, point.y * area.height() + 4));
    return result;
}

EmbeddingMapView::EmbeddingMapView(QPointF question, QWidget* parent)
    : QWidget(parent), question_(question), map_(new MapArea(question, this)) {
    setObjectName("embedding-map");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(map_);
    auto* caption = textLabel(tr("Similar meaning, nearby points: the search takes the question's nearest neighbors."),
                              11, false, SemanticColor::secondaryLabel, this);
    caption->setWordWrap(true);
    stack->addWidget(caption);
    // The map's text is painted and so not readable as label text; the accessible name repeats the
    // question, the six labels and the caption.
    QStringList labels;
    for (const auto& point : points()) labels << point.label;
    setAccessibleName(tr("Where is the printer invoice?") + ", " + labels.join(", ") + ". " + caption->text());
}

SearchExampleView::SearchExampleView(QWidget* parent) : QWidget(parent) {
    setObjectName("search-example");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* question = new QuestionBubble(tr("When can I cancel?"), this);
    QFont questionFont = Style::font(12);
    questionFont.setWeight(QFont::DemiBold);
    question->setFont(questionFont);
    question->setContentsMargins(10, 6, 10, 6);
    // Left alignment keeps the bubble at the width of its text; without it the layout would
    // stretch it across the column.
    stack->addWidget(question, 0, Qt::AlignLeft);

    auto* arrow = new QLabel(this);
    arrow->setPixmap(Symbols::pixmap("arrow.down", Style::color(SemanticColor::secondaryLabel), 11));
    arrow->setContentsMargins(12, 0, 0, 0);
    stack->addWidget(arrow);

    auto* card = new HitCard(this);
    card->setObjectName("search-example-hit");
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(8, 8, 8, 8);
    lines->setSpacing(3);
    lines->addWidget(textLabel(tr("Contract.pdf · § 12 Term › (3)"), 11, true, SemanticColor::label, card));
    auto* excerpt =
        textLabel(tr("The agreement may be terminated with a notice period of three months to the end of a quarter."),
                  11, false, SemanticColor::label, card);
    excerpt->setWordWrap(true);
    lines->addWidget(excerpt);
    lines->addWidget(textLabel(tr("Similarity 0.62 · rank 1 · found by meaning, no shared keyword"), 10, false,
                               SemanticColor::secondaryLabel, card));
    stack->addWidget(card);
    setAccessibleName(question->text());
}

}  // namespace kelvane
