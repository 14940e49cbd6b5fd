/*
 * Shows the results of the draft's check as a tinted box: a header, one row per result, a button
 * to fix flagged points and the time of the check. follow() condenses the model's state into a
 * string and calls build() when that string differs from the one last shown. build() empties the
 * layout and creates everything anew, so no child widget may be kept across calls. The buttons
 * call straight into the model, and their effect appears with the next follow().
 */
#include "Kelvane/drafts/ui/DraftCheckArea.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/Plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The colour at `alpha`, whatever its own opacity.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return Style::css(c);
}

// Each size serves both the text and the symbols beside it, which keeps the two matched within a
// row.
constexpr int caption = 11;
constexpr int smallCaption = 10;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* symbolLabel(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, tint, size));
    return label;
}

}  // namespace

// The object name is also the selector of the style sheet set in build(), so the two must change
// together. Nothing is connected to the model here; after this first call, later states appear
// when follow() is called again.
DraftCheckArea::DraftCheckArea(DocumentDraftViewModel& model, QWidget* parent) : QFrame(parent), model_(model) {
    setObjectName(QStringLiteral("draft-checklist"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(10, 10, 10, 10);
    stack_->setSpacing(6);
    follow();
}

DraftCheckArea::~DraftCheckArea() = default;

// Fingerprint of what the box shows. Two results with no check running, fixing possible and
// template points present start with "2-k-", followed by one record per result. Anything new that
// build() displays from the model has to be added here, or a change to it alone would not trigger
// a rebuild.
std::string DraftCheckArea::shape() const {
    const auto& m = model_;
    std::string out = std::to_string(m.befunde().size()) + (m.pruefungLaeuft() ? "r" : "-") + (m.canFix() ? "k" : "-") +
                      (m.checklistItems().empty() ? "b" : "-");
    // The control characters separate records and their parts, so that text moving from one field
    // to the next still changes the string. The check time is included because a repeated check
    // with equal results must still update the time label.
    for (const auto& r : m.befunde())
        out += '\x1e' + r.id + '\x1f' + r.text + '\x1f' + std::to_string(static_cast<int>(r.outcome)) + '\x1f' +
               r.note.value_or(std::string()) + (r.mechanical ? "m" : "-") +
               std::to_string(r.checkedAt.time_since_epoch().count());
    return out;
}

void DraftCheckArea::follow() {
    const std::string g = shape();
    // Skipping equal states keeps the existing widgets, and with them focus and hover, when the
    // model reports changes that do not concern this box.
    if (built_ && g == shown_) return;
    built_ = true;
    shown_ = g;
    build();
}

void DraftCheckArea::build() {
    // takeAt() hands the item over to this loop, and deleting a layout item does not delete its
    // widget, so widgets are discarded separately. Nested layouts are emptied one level deep,
    // which is enough because rows are added as widgets that own their inner layouts.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (item->widget()) Style::discard(item->widget());
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                if (inner->widget()) Style::discard(inner->widget());
                delete inner;
            }
        }
        delete item;
    }
    const auto& m = model_;
    setVisible(!m.befunde().empty());
    // Besides leaving the hidden box empty, this return guards the front() call at the end, which
    // needs at least one result.
    if (m.befunde().empty()) return;

    const int flagged = m.beanstandet();
    // One flagged point is enough to turn the whole box orange; with none it is green, even if
    // some results are unknown.
    const QColor tint = Style::color(flagged > 0 ? SemanticColor::systemOrange : SemanticColor::systemGreen);
    // The selector names this frame because QLabel derives from QFrame: a plain "QFrame" rule
    // would draw the border and background around every label inside as well.
    Style::restyle(
        this, QStringLiteral("QFrame#draft-checklist { background: %1; border: 1px solid %2; border-radius: 8px; }")
                  .arg(rgba(tint, 0.08), rgba(tint, 0.35)));

    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(6);
    headRow->addWidget(
        symbolLabel(flagged > 0 ? "exclamationmark.triangle.fill" : "checkmark.seal.fill", tint, caption, head));
    auto* title = Style::label(m.checkHeader(), caption,
                               flagged > 0 ? SemanticColor::systemOrange : SemanticColor::systemGreen, head, false);
    title->setObjectName(QStringLiteral("draft-checklist-title"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    headRow->addWidget(title);
    headRow->addStretch(1);
    // Left out while a check is running, so a second one cannot be started from here. The running
    // flag is part of shape(), which brings the button back afterwards.
    if (!m.pruefungLaeuft()) {
        auto* again =
            new QPushButton(Symbols::icon("arrow.clockwise", Style::color(SemanticColor::accent), smallCaption),
                            tr("Check again"), head);
        again->setObjectName(QStringLiteral("draft-check-again"));
        again->setFlat(true);
        again->setFont(Style::font(smallCaption));
        again->setCursor(Qt::PointingHandCursor);
        again->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
        // The points are read from the model at the click, not when the button was built, so the
        // new check uses the current list.
        connect(again, &QPushButton::clicked, this, [this] { model_.pruefeJetzt(model_.checklistItems()); });
        headRow->addWidget(again);
    }
    stack_->addWidget(head);

    if (m.checklistItems().empty()) {
        auto* note = Style::label(tr("Only the basics were checked. A template can bring its own points – set them up "
                                     "under Templates."),
                                  smallCaption, SemanticColor::secondaryLabel, this);
        note->setObjectName(QStringLiteral("draft-checklist-basics"));
        stack_->addWidget(note);
    }

    for (const auto& r : m.befunde()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("draft-check-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        switch (r.outcome) {
            case KBChecklistResult::Outcome::passed:
                // Top alignment keeps the symbol level with the first line of the point when a
                // note makes the row taller.
                line->addWidget(
                    symbolLabel("checkmark.circle.fill", Style::color(SemanticColor::systemGreen), caption, row), 0,
                    Qt::AlignTop);
                break;
            case KBChecklistResult::Outcome::failed:
                line->addWidget(symbolLabel("exclamationmark.triangle.fill", Style::color(SemanticColor::systemOrange),
                                            caption, row),
                                0, Qt::AlignTop);
                break;
            case KBChecklistResult::Outcome::unknown:
                line->addWidget(
                    symbolLabel("questionmark.circle", Style::color(SemanticColor::secondaryLabel), caption, row), 0,
                    Qt::AlignTop);
                break;
        }
        row->setProperty("outcome", static_cast<int>(r.outcome));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* text = Style::label(q(r.text), caption, SemanticColor::label, row);
        text->setObjectName(QStringLiteral("draft-check-text"));
        // Plain text keeps Qt from detecting markup: a point that mentions "<b>" shows those
        // characters instead of turning bold.
        text->setTextFormat(Qt::PlainText);
        texts->addWidget(text);
        // A note that is present but empty is treated like a missing one, which avoids a blank
        // line under the point.
        if (r.note && !r.note->empty()) {
            auto* note = Style::label(q(*r.note), smallCaption, SemanticColor::secondaryLabel, row);
            note->setObjectName(QStringLiteral("draft-check-note"));
            note->setTextFormat(Qt::PlainText);
            texts->addWidget(note);
        }
        // The stretch of 1 gives the texts all spare width, so the magnifier of a mechanical
        // result sits at the right edge.
        line->addLayout(texts, 1);
        if (r.mechanical) {
            auto* search =
                symbolLabel("magnifyingglass", Style::color(SemanticColor::tertiaryLabel), smallCaption, row);
            search->setObjectName(QStringLiteral("draft-check-mechanical"));
            search->setToolTip(tr("Decided by a search, not by the model"));
            line->addWidget(search, 0, Qt::AlignTop);
        }
        stack_->addWidget(row);
    }

    // The count picks the wording: 1 gives "Fix 1 point", 3 gives "Fix 3 points". While canFix()
    // is false the button stays visible but disabled.
    if (flagged > 0) {
        auto* fix = new QPushButton(Symbols::icon("wand.and.stars", palette().color(QPalette::ButtonText), caption),
                                    pluralForm(flagged, tr("Fix %1 point"), tr("Fix %1 points")).arg(flagged), this);
        fix->setObjectName(QStringLiteral("draft-fix-checks"));
        fix->setDefault(true);
        fix->setFont(Style::font(caption));
        fix->setEnabled(m.canFix());
        connect(fix, &QPushButton::clicked, this, [this] { model_.behebeBeanstandetes(); });
        stack_->addWidget(fix, 0, Qt::AlignLeft);
    }

    // The first result's time stands for the whole check.
    auto* time = Style::label(DocumentDraftViewModel::checkTime(m.befunde().front().checkedAt), smallCaption,
                              SemanticColor::tertiaryLabel, this);
    time->setObjectName(QStringLiteral("draft-checklist-time"));
    stack_->addWidget(time);
}

}  // namespace kelvane
