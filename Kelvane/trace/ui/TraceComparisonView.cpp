/*
 * Lays two traces side by side in one scroll area: their settings and numbers, their hits and
 * their answers. The constructor builds the whole content once and stores neither comparison, so
 * showing another pair takes a new view. TraceComparisonLines decides which lines differ and which
 * hits are marked; the code here turns that into colours and labels. hitList() is called once for
 * each side with the two traces swapped, so each column gets marks from its own point of view.
 */
#include "Kelvane/trace/ui/TraceComparisonView.h"

#include "Kelvane/trace/TraceComparisonLines.h"
#include "Kelvane/trace/TraceValues.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QFont semibold(int size) {
    QFont font = Style::font(size);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Fixed-width digits keep ranks and scores aligned from row to row.
QFont digits(int size) {
    return monospaceFont(Style::font(size));
}

QLabel* caption(const QString& text, QWidget* parent, SemanticColor color = SemanticColor::label, int size = 11) {
    auto* label = Style::label(text, size, color, parent);
    // Answers and file names may contain characters that look like markup; plain text shows them
    // as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent, const QString& name) {
    auto* label = caption(text, parent);
    label->setFont(semibold(11));
    label->setObjectName(name);
    return label;
}

//! A file name that does not fit loses its middle.
class MiddleElidedLabel final : public QLabel {
public:
    // The full name is kept apart from the label's text, which holds the shortened form once a
    // resize has elided it, and the tooltip shows it whole.
    MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        setMinimumWidth(24);
        // Ignoring the size hint keeps a long name from widening the row, and keeps the setText()
        // in resizeEvent() from asking the layout for a different width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QString fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The text is shortened from the full name each time, so a label that grows wider gets its
        // letters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

}  // namespace

TraceComparisonView::TraceComparisonView(const TraceComparison& left, const TraceComparison& right, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName("trace-compare");
    // The content follows the viewport's width, so the columns share what is there and long texts
    // wrap.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the width, thus the wrapping, and thus the height that
    // decides whether a bar is needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* headings = new QHBoxLayout;
    for (const auto& [label, name] :
         {std::pair{&left.label, "trace-compare-left-label"}, std::pair{&right.label, "trace-compare-right-label"}}) {
        auto* title = caption(QString::fromStdString(*label), content, SemanticColor::label, 12);
        title->setFont(semibold(12));
        title->setObjectName(name);
        title->setWordWrap(true);
        headings->addWidget(title, 1);
    }
    layout->addLayout(headings);

    layout->addWidget(heading(tr("Settings and numbers"), content, "trace-compare-numbers"));
    auto* table = new QWidget(content);
    table->setObjectName("trace-compare-table");
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const TraceComparisonLine& line : TraceComparisonLines::lines(left.trace, right.trace)) {
        auto* row = new QWidget(table);
        row->setObjectName(QStringLiteral("trace-compare-row-%1").arg(QString::fromStdString(line.name)));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(8);
        // The symbol k is shown as it stands. Other names are known only at run time, so they are
        // looked up by their text under this class's translation context.
        const QString title = line.name == "k" ? QStringLiteral("k")
                                               : QCoreApplication::translate("TraceComparisonView", line.name.c_str());
        auto* name = caption(title, row, SemanticColor::secondaryLabel);
        name->setObjectName("name");
        name->setFixedWidth(150);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        name->setWordWrap(true);
        auto* leftValue = caption(QString::fromStdString(line.left), row);
        leftValue->setObjectName("left");
        auto* rightValue = caption(QString::fromStdString(line.right), row,
                                   line.differs() ? SemanticColor::systemOrange : SemanticColor::label);
        rightValue->setObjectName("right");
        // Only the right value changes colour, with the left one as the point of comparison; the
        // property tells the same without reading a colour.
        rightValue->setProperty("differs", line.differs());
        for (QLabel* value : {leftValue, rightValue}) {
            value->setWordWrap(true);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setMinimumWidth(0);
            value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        }
        cells->addWidget(name, 0, Qt::AlignTop);
        // The name takes 150 px and the values share the rest evenly while neither needs more: a
        // row of 550 px, less two gaps of 8, leaves 192 px for each.
        cells->addWidget(leftValue, 1);
        cells->addWidget(rightValue, 1);
        rows->addWidget(row);
    }
    layout->addWidget(table);
    layout->addWidget(Style::divider(content));

    layout->addWidget(heading(tr("Hits in rank order – documents that appear on one side only are marked"), content,
                              "trace-compare-hits"));
    auto* hitLists = new QHBoxLayout;
    hitLists->setSpacing(12);
    // Aligned to the top, the shorter list starts level with the longer one and is not stretched
    // to its height.
    hitLists->addWidget(hitList(left.trace, right.trace, "trace-compare-left-hits"), 1, Qt::AlignTop);
    hitLists->addWidget(hitList(right.trace, left.trace, "trace-compare-right-hits"), 1, Qt::AlignTop);
    layout->addLayout(hitLists);
    layout->addWidget(Style::divider(content));

    layout->addWidget(heading(tr("Answers"), content, "trace-compare-answers"));
    auto* answers = new QHBoxLayout;
    answers->setSpacing(12);
    answers->addWidget(answerBox(left.answer, "trace-compare-left-answer"), 1, Qt::AlignTop);
    answers->addWidget(answerBox(right.answer, "trace-compare-right-answer"), 1, Qt::AlignTop);
    layout->addLayout(answers);
    // Takes up spare height, so the sections stay together at the top of a tall window.
    layout->addStretch(1);
    // This comes after the layout is filled, and it gives the scroll area ownership of the
    // content, which had no parent until now.
    setWidget(content);
}

QWidget* TraceComparisonView::hitList(const AnswerTrace& side, const AnswerTrace& other, const QString& name) {
    // The list is created without a parent and gets one when the constructor's layouts take it in.
    auto* list = new QWidget;
    list->setObjectName(name);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    // A side without hits shows a placeholder, so its column is not blank, and needs no marks.
    if (side.hits.empty()) {
        auto* none = caption(QString::fromStdString(TraceValues::missing), list, SemanticColor::secondaryLabel);
        none->setObjectName("trace-compare-no-hits");
        rows->addWidget(none);
        return list;
    }
    // The loop reads marks[i] without a check, so this must hold an entry for each hit, in the
    // order of side.hits.
    const auto marks = TraceComparisonLines::marks(side, other);
    for (std::size_t i = 0; i < side.hits.size(); ++i) {
        const AnswerTrace::Hit& hit = side.hits[i];
        auto* row = new QWidget(list);
        // The object name counts positions from 0, while the number on display is the hit's own
        // rank, so the first row is hit-0 whatever its rank.
        row->setObjectName(QStringLiteral("hit-%1").arg(i));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(6);
        auto* rank = caption(QString::number(hit.rank), row);
        rank->setFont(digits(11));
        // Each row has a layout of its own, so only fixed widths make the rank and kind columns
        // line up across rows.
        rank->setFixedWidth(20);
        rank->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rank->setWordWrap(false);
        cells->addWidget(rank);
        auto* kind = caption(QString::fromStdString(hit.kind), row, SemanticColor::secondaryLabel);
        kind->setFixedWidth(60);
        kind->setWordWrap(false);
        cells->addWidget(kind);
        auto* file = new MiddleElidedLabel(shownName(hit.filename), row);
        file->setObjectName("filename");
        file->setFont(Style::font(11));
        // The file name alone stretches, so it takes the width that the other cells leave over.
        cells->addWidget(file, 1);
        cells->addSpacing(4);
        // Three decimals are shown: 0.81264 becomes 0.813.
        auto* score =
            caption(QString::fromStdString(PositionalFormat::format("%.3f", {static_cast<double>(hit.score)})), row,
                    SemanticColor::secondaryLabel);
        score->setObjectName("score");
        score->setFont(digits(11));
        score->setWordWrap(false);
        cells->addWidget(score);
        if (marks[i] != TraceHitMark::none) {
            // A mark that is neither none nor filtered reads as "only here", so a further kind of
            // mark would need its own case here.
            const bool filtered = marks[i] == TraceHitMark::filtered;
            auto* mark = caption(filtered ? tr("filtered") : tr("only here"), row,
                                 filtered ? SemanticColor::systemRed : SemanticColor::systemOrange, 10);
            mark->setObjectName("mark");
            mark->setWordWrap(false);
            cells->addWidget(mark);
        }
        rows->addWidget(row);
    }
    return list;
}

QWidget* TraceComparisonView::answerBox(const std::string& answer, const QString& name) {
    auto* box = new QFrame;
    box->setObjectName(name);
    const QColor fill = Style::color(SemanticColor::secondaryLabel);
    // The selector names this object because QLabel is a QFrame too, and a plain QFrame rule would
    // also give the text inside a background. The percent sign after the 6 has no digit behind it,
    // so arg() leaves it alone.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2, %3, %4, 6%); border-radius: 6px; }")
                           .arg(name)
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue()));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    auto* text = caption(QString::fromStdString(answer), box, SemanticColor::label, 12);
    text->setObjectName("text");
    text->setWordWrap(true);
    // Lets the user select and copy parts of an answer with the mouse.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    inner->addWidget(text);
    return box;
}

}  // namespace kelvane
