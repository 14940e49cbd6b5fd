/*
 * Draws a context estimate as a thin segmented strip with a token count beside it, and builds a
 * popup that breaks the same numbers down. New data enters through setEstimate, which stores the
 * estimate, shows or hides the bar, and refreshes the text, the strip and any existing popup
 * frame. The strip holds no copy: it reads the bar's stored estimate when it paints. A left click
 * toggles the popup, which is rebuilt from that estimate whenever it opens. Colours and numbers
 * come from static helpers, so strip and popup agree on them.
 */
#include "Kelvane/chat/ui/ContextBarView.h"
#include "Kelvane/ui/LatinDigits.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ScreenFit.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

// Sums every part, so the shares labelled as reserved (excerpts, answer) count as planned too.
int planned(const ContextEstimate& e) {
    int sum = 0;
    for (const auto& p : e.parts) sum += p.tokens;
    return sum;
}

// `opacity` scales the alpha the style colour already has instead of replacing it: a label colour
// with alpha 0.6 and opacity 0.5 gives 0.3.
QColor secondary(double opacity = 1.0) {
    QColor c = Style::color(SemanticColor::secondaryLabel);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// Word wrap lets these long sentences fit the fixed width of the breakdown; the label belongs to
// `parent` and goes with it.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(Style::font(11));
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, secondary());
    l->setPalette(p);
    return l;
}

}  // namespace

// Child of the bar it points to, so `bar_` outlives each paint. It has no state of its own to
// update: a repaint is enough to show a changed estimate.
class ContextBarView::Strip final : public QWidget {
public:
    explicit Strip(ContextBarView* bar) : QWidget(bar), bar_(bar) {
        setFixedHeight(stripHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!bar_->estimate_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The clip rounds the outer ends and also cuts off what runs past the strip, which can
        // happen as small parts are widened to 1 and gaps are added.
        painter.setClipPath(capsule);
        painter.fillRect(rect(), secondary(0.12));
        // One width comes back per part in the same order, which is why index `i` also picks the
        // part for the colour.
        const auto widths = segmentWidths(*bar_->estimate_, width());
        int x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            painter.fillRect(QRect(x, 0, widths[i], height()), color(bar_->estimate_->parts[i].name));
            // The extra 1 leaves a gap where the background shows: after a first segment of 100,
            // the second starts at x = 101.
            x += widths[i] + 1;
        }
    }

private:
    ContextBarView* bar_;
};

// Falls back to plain ungrouped digits if the conversion leaves an empty string, so a number is
// shown in any case.
QString ContextBarView::format(int value, const QLocale& locale) {
    QString s = latinDigits(locale.toString(value));
    return s.isEmpty() ? QString::number(value) : s;
}

// An unrecognised source reads as the default value, so a new source needs its own line here.
QString ContextBarView::sourceLabel(const std::string& source) {
    if (source == "override") return tr("set in the expert settings");
    if (source == "provider") return tr("reported by the provider");
    if (source == "table") return tr("known model family");
    return tr("default value");
}

// The keys are the part names of the estimate and have to match those in label(). An unknown part
// still gets a visible segment, in the plain secondary colour.
QColor ContextBarView::color(const std::string& part) {
    if (part == "system") return QColor(142, 142, 147);
    if (part == "instructions") return QColor(175, 82, 222);
    if (part == "history") return QColor(0, 122, 255);
    if (part == "excerpts") return Style::color(SemanticColor::systemGreen);
    if (part == "question") return Style::color(SemanticColor::systemOrange);
    if (part == "answer") return secondary(0.35);
    return secondary();
}

// An unknown part shows its raw, untranslated name instead of vanishing from the breakdown.
QString ContextBarView::label(const std::string& part) {
    if (part == "system") return tr("System message");
    if (part == "instructions") return tr("Knowledge store instructions");
    if (part == "history") return tr("Conversation history");
    if (part == "excerpts") return tr("Excerpts (reserved budget)");
    if (part == "question") return tr("Your question");
    if (part == "answer") return tr("Answer (reserved)");
    return QString::fromStdString(part);
}

QString ContextBarView::text(const ContextEstimate& e, const QLocale& locale) {
    const QString prefix = e.estimated ? QStringLiteral("\u2248 ") : QString();
    return prefix + tr("%1 of %2 tokens").arg(format(planned(e), locale), format(e.window.tokens, locale));
}

// Scales by the window, not by the planned sum, so the unfilled rest of the strip is free context.
// With a strip of 400 and a window of 8192, a part of 2048 tokens gets 100; one of 5 tokens comes
// to 0.24, is floored to 0 and raised to 1. A part with no tokens gets 1 as well.
std::vector<int> ContextBarView::segmentWidths(const ContextEstimate& e, int stripWidth) {
    std::vector<int> widths;
    // A window of zero or less counts as 1, which avoids a division by zero.
    const double window = std::max(e.window.tokens, 1);
    for (const auto& p : e.parts)
        widths.push_back(std::max(1, static_cast<int>(std::floor(stripWidth * p.tokens / window))));
    return widths;
}

// All four values go in with a single arg() call, so text inserted for one marker is not searched
// for further markers. The last one is empty when the numbers are not estimates.
QString ContextBarView::windowLine(const ContextEstimate& e, const QLocale& locale) {
    return tr("Model window %1 tokens (%2) · planned %3 tokens%4")
        .arg(format(e.window.tokens, locale), sourceLabel(e.window.source), format(planned(e), locale),
             e.estimated ? QStringLiteral(" ") + tr("(estimated)") : QString());
}

// Tests whether a history budget is present, not its size: a budget of 0 still takes the first
// wording. The chained arg() calls each fill the lowest marker left, so their order must follow %1
// to %5. The last value is a phrase completed beforehand: 3 dropped turns give "3 turns are",
// which then replaces %5.
QString ContextBarView::historyLine(const ContextEstimate& e, const QLocale& locale) {
    if (e.historyBudgetTokens)
        return tr("History: %1 of %2 turns fit the history budget of %3 tokens – whole turns, newest first, pinned "
                  "turns always (%4 pinned). %5 not in the context.")
            .arg(e.includedTurns)
            .arg(e.totalTurns)
            .arg(format(*e.historyBudgetTokens, locale))
            .arg(e.pinnedTurns)
            .arg(pluralForm(e.droppedTurns, tr("%1 turn is"), tr("%1 turns are")).arg(e.droppedTurns));
    // The 600 is part of the wording and not read from the estimate, so a change to that limit has
    // to be repeated here and in the translations.
    return tr("History: the last %1 of %2 turns are sent, each cut at 600 characters – the model window is too small "
              "for the budget rule.")
        .arg(e.includedTurns)
        .arg(e.totalTurns);
}

ContextBarView::ContextBarView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chat-context-bar"));
    setToolTip(tr("What the next question will put into the model's context window – click for the breakdown"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    strip_ = new Strip(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("chat-context-bar-text"));
    QFont f = monospaceFont(Style::font(11));
    text_->setFont(f);
    text_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The strip takes all spare width through its stretch of 1, while the text keeps the width of
    // its content.
    row->addWidget(strip_, 1, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setFixedHeight(barHeight);
    setVisible(false);
}

// The popup frame is created without a parent, so Qt does not delete it along with the bar;
// deleting null is harmless if it was never opened.
ContextBarView::~ContextBarView() {
    delete details_;
}

void ContextBarView::setEstimate(const std::optional<ContextEstimate>& estimate) {
    // An equal estimate changes nothing, which spares an open popup from being torn down and
    // rebuilt.
    if (estimate == estimate_) return;
    estimate_ = estimate;
    // No estimate takes no space.
    setVisible(estimate_.has_value());
    if (estimate_) {
        text_->setText(text(*estimate_));
        QPalette p = text_->palette();
        // Orange starts strictly above the warning ratio: exactly 0.9 stays in the secondary
        // colour.
        p.setColor(QPalette::WindowText, warns(*estimate_) ? Style::color(SemanticColor::systemOrange) : secondary());
        text_->setPalette(p);
    }
    strip_->update();
    if (details_) rebuildDetails();
}

bool ContextBarView::showsDetails() const {
    return details_ && details_->isVisible();
}

void ContextBarView::setShowDetails(bool show) {
    if (!show) {
        // Hiding keeps the frame, so details() can still return a hidden one; it is replaced at
        // the next rebuild.
        if (details_) details_->hide();
        return;
    }
    if (!estimate_) return;
    rebuildDetails();
    details_->show();
    // Below the bar, or above it where the bar sits at the screen's foot.
    ScreenFit::besideAnchor(*details_, *this, ScreenFit::Side::below, ScreenFit::Align::leading);
}

void ContextBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setShowDetails(!showsDetails());
}

// Replaces the whole frame instead of updating its labels, so pointers to the old frame or its
// children are invalid afterwards.
void ContextBarView::rebuildDetails() {
    if (!estimate_) return;
    // Has to be read before the delete, since showsDetails() looks at the frame itself.
    const bool wasVisible = showsDetails();
    delete details_;
    // No parent plus the popup flag makes this a top-level window, which leaves its deletion to
    // this class.
    details_ = makeDetails(*estimate_, nullptr, Qt::Popup);
    if (wasVisible) {
        details_->show();
        ScreenFit::besideAnchor(*details_, *this, ScreenFit::Side::below, ScreenFit::Align::leading);
    }
}

// Works from its arguments alone, without a bar. With a null `parent` the caller owns the frame;
// labels and layouts belong to the frame.
QFrame* ContextBarView::makeDetails(const ContextEstimate& estimate, QWidget* parent, Qt::WindowFlags flags) {
    auto* details = new QFrame(parent, flags);
    details->setObjectName(QStringLiteral("chat-context-details"));
    details->setFrameShape(QFrame::StyledPanel);
    details->setFixedWidth(detailsWidth);
    auto* v = new QVBoxLayout(details);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(8);
    auto* title = new QLabel(tr("Context window of the next question"), details);
    title->setFont(Style::font(13, true));
    v->addWidget(title);
    v->addWidget(caption(windowLine(estimate), details));
    for (const auto& part : estimate.parts) {
        auto* row = new QHBoxLayout;
        auto* dot = new QLabel(details);
        QPixmap pix(8, 8);
        // A new pixmap has undefined content, so the corners around the dot must be cleared first.
        pix.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is being painted on.
            QPainter painter(&pix);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(color(part.name));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(0, 0, 8, 8);
        }
        dot->setPixmap(pix);
        auto* name = new QLabel(label(part.name), details);
        name->setFont(Style::font(12));
        auto* tokens = new QLabel(format(part.tokens), details);
        tokens->setFont(Style::font(12));
        QPalette p = tokens->palette();
        p.setColor(QPalette::WindowText, secondary());
        tokens->setPalette(p);
        row->addWidget(dot);
        row->addWidget(name);
        row->addStretch();
        row->addWidget(tokens);
        v->addLayout(row);
    }
    v->addWidget(Style::divider(details));
    auto* history = caption(historyLine(estimate), details);
    history->setObjectName(QStringLiteral("chat-context-history"));
    v->addWidget(history);
    v->addWidget(caption(tr("Right-click a message to pin it or take it out of the context. Type /compact to condense "
                            "the earlier conversation into one summary."),
                         details));
    v->addWidget(
        caption(tr("Excerpts and the answer are reserves: the exact numbers appear in the answer's trace."), details));
    return details;
}

}  // namespace kelvane
