/*
 * Builds a scrolling column of draft settings and keeps it in step with the view-model. The
 * constructor puts together three section boxes, and the build functions it calls store the
 * controls that change later; follow() needs those and runs last. Input travels from a control's
 * handler to the model, while follow() carries values the other way and has to be called again
 * once the model has changed. following_ and a signal blocker stop values written by follow() from
 * returning as input. With the draft loaded, follow() also compares kind and source setting with
 * what it last saw and reports a difference to the model.
 */
#include "Kelvane/drafts/ui/DraftSettingsColumn.h"

#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/drafts/ui/DraftCheckArea.h"
#include "Kelvane/drafts/ui/DraftFactsArea.h"
#include "Kelvane/ui/Auswahlfeld.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int caption = 11;
constexpr int smallCaption = 10;
constexpr int rowHeight = 22;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Writes the colour in style sheet notation with the alpha as a whole number from 0 to 255: black
// at 0.06 becomes rgba(0,0,0,15).
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

//! Lays its one control out at the labelled row's control width whenever the row resizes.
class Zeile final : public QWidget {
public:
    // Calls `build` at once, so whatever the function stores is there when the constructor
    // returns. Label width and spacing add up to the amount controlWidth() subtracts; a change to
    // the spacing of 6 has to be made there too.
    Zeile(const QString& label, const std::function<QWidget*(int, QWidget*)>& build, QWidget* parent)
        : QWidget(parent), build_(build) {
        // The control follows the row's width; a minimum of its own would keep the column from narrowing.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* text = Style::label(label, caption, SemanticColor::secondaryLabel, this, false);
        text->setFixedWidth(DraftSettingsColumn::labelWidth);
        row->addWidget(text, 0, Qt::AlignVCenter);
        // No layout has sized the row yet, so this width is provisional; the first resize event
        // brings the real one.
        control_ = build_(DraftSettingsColumn::controlWidth(width()), this);
        row->addWidget(control_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

protected:
    // A row 300 wide leaves the control 300 - (126 + 6) = 168; one 150 wide would leave 18, so the
    // control gets the floor of 40.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        control_->setFixedWidth(DraftSettingsColumn::controlWidth(event->size().width()));
    }

private:
    std::function<QWidget*(int, QWidget*)> build_;
    QWidget* control_ = nullptr;
};

}  // namespace

DraftSettingsColumn::DraftSettingsColumn(DocumentDraftViewModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("draft-settings-column"));
    setAccessibleName(tr("Document properties"));
    setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, which is what sends the labelled rows their
    // resize events when the column is widened or narrowed.
    setWidgetResizable(true);
    // Without this bar, content wider than the column could not be reached, hence the width that
    // minimumSizeHint() asks for.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inhalt = new QWidget(this);
    inhalt->setObjectName(QStringLiteral("draft-settings-content"));
    inhalt->setAutoFillBackground(true);
    QPalette p = inhalt->palette();
    p.setColor(QPalette::Window, Style::color(SemanticColor::windowBackground));
    inhalt->setPalette(p);
    auto* stack = new QVBoxLayout(inhalt);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(12);
    stack->addWidget(buildHeading(inhalt));
    stack->addWidget(
        abschnitt(tr("Document"), QStringLiteral("draft-section-document"), buildDocument(inhalt), inhalt));

    auto* facts = new QWidget(inhalt);
    auto* factsLayout = new QVBoxLayout(facts);
    factsLayout->setContentsMargins(0, 0, 0, 0);
    factsLayout->setSpacing(8);
    facts_ = new DraftFactsArea(model_, facts);
    factsLayout->addWidget(facts_);
    factsLayout->addWidget(buildGuidance(facts));
    stack->addWidget(abschnitt(tr("Key facts"), QStringLiteral("draft-section-facts"), facts, inhalt));

    status_ = abschnitt(tr("Status"), QStringLiteral("draft-section-status"), buildStatus(inhalt), inhalt);
    status_->setVisible(false);
    stack->addWidget(status_);
    // Takes the spare height, so the sections stay together at the top of a tall column.
    stack->addStretch(1);
    setWidget(inhalt);
    inhalt->installEventFilter(this);
    // Has to stay behind the build calls: follow() uses the control pointers without checking
    // them.
    follow();
}

// Takes the larger of leastWidth and the content's minimum and adds the vertical scroll bar while
// it shows, because the bar takes its room from the content. A content minimum of 300 and a bar of
// 12 give 312; with a maximumWidth() of 280 the result is 280, so the hint never asks for more
// than the column may have.
QSize DraftSettingsColumn::minimumSizeHint() const {
    QSize hint = QScrollArea::minimumSizeHint();
    int wanted = leastWidth;
    if (widget()) {
        wanted = std::max(wanted, widget()->minimumSizeHint().width() + 2 * frameWidth());
        if (verticalScrollBar()->isVisible()) wanted += verticalScrollBar()->width();
    }
    hint.setWidth(std::min(wanted, maximumWidth()));
    return hint;
}

// The control pointers own nothing; the widgets are children within the column and Qt deletes them
// with it.
DraftSettingsColumn::~DraftSettingsColumn() = default;

// `identifier` is both the object name and the style sheet selector, so it must be a name that a
// selector can hold. The colours are read from the palette once, when the box is built; a later
// palette change does not reach the style sheet.
QWidget* DraftSettingsColumn::abschnitt(const QString& titel, const QString& identifier, QWidget* inhalt,
                                        QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(identifier);
    const QPalette palette = box->palette();
    // The selector names this one box because QLabel is a QFrame as well: a rule for plain QFrame
    // would draw the border around the labels inside too.
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
            .arg(identifier, palette.color(QPalette::Button).name(), rgba(palette.color(QPalette::WindowText), 0.06)));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    QFont font = Style::font(smallCaption, true);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* title = Style::label(titel, smallCaption, SemanticColor::secondaryLabel, box, false);
    title->setObjectName(identifier + QStringLiteral("-title"));
    title->setFont(font);
    stack->addWidget(title);
    // The box takes over the content, whatever parent it was created with, and deletes it in the
    // end.
    inhalt->setParent(box);
    stack->addWidget(inhalt);
    return box;
}

// `build` must return a widget, not null, since the row sets its width on resize without a check.
// It gets the row as parent, which makes the row its owner.
QWidget* DraftSettingsColumn::beschriftet(const QString& label,
                                          const std::function<QWidget*(int width, QWidget* parent)>& build,
                                          QWidget* parent) {
    return new Zeile(label, build, parent);
}

QWidget* DraftSettingsColumn::buildHeading(QWidget* parent) {
    auto* heading = new QWidget(parent);
    auto* stack = new QVBoxLayout(heading);
    stack->setContentsMargins(0, 0, 0, 2);
    stack->setSpacing(1);
    auto* title = Style::label(tr("Document properties"), 13, SemanticColor::label, heading, false);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    stack->addWidget(title);
    stack->addWidget(Style::label(tr("Controls and key facts"), smallCaption, SemanticColor::secondaryLabel, heading));
    return heading;
}

QWidget* DraftSettingsColumn::buildDocument(QWidget* parent) {
    auto* bereich = new QWidget(parent);
    auto* stack = new QVBoxLayout(bereich);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* artZeile = beschriftet(
        tr("Kind"),
        [this](int, QWidget* row) {
            // Runs before beschriftet() returns, so art_ is set by the time the constructor
            // reaches follow().
            art_ = new Auswahlfeld(
                DocumentDraftViewModel::artvorschlaege(), model_.art(), tr("Not specified").toStdString(),
                [this](const std::string& art) { model_.setArt(art); }, row);
            art_->setObjectName(QStringLiteral("draft-kind"));
            art_->setAccessibleName(tr("Kind"));
            art_->setFixedHeight(rowHeight);
            return art_;
        },
        bereich);
    stack->addWidget(artZeile);

    auto* tonRow = beschriftet(
        tr("Tone"),
        [this](int, QWidget* row) {
            // The current tone is not passed here; follow() sets it before the column's
            // constructor ends.
            ton_ = new Auswahlfeld(
                DocumentDraftViewModel::toneNames(), std::string(), std::string(),
                [this](const std::string& name) { model_.chooseTon(name); }, row);
            ton_->setObjectName(QStringLiteral("draft-tone"));
            ton_->setAccessibleName(tr("Tone"));
            ton_->setFixedHeight(rowHeight);
            return ton_;
        },
        bereich);
    stack->addWidget(tonRow);

    zitieren_ = new QCheckBox(tr("Name sources"), bereich);
    zitieren_->setObjectName(QStringLiteral("draft-cite-sources"));
    zitieren_->setFont(Style::font(caption));
    zitieren_->setToolTip(tr("The model names in the text which document a statement comes from."));
    // Only passes the value on. The sichern() call for a changed source setting is made in
    // follow(), when it meets the new value.
    connect(zitieren_, &QCheckBox::toggled, this, [this](bool an) { model_.setZitieren(an); });
    stack->addWidget(zitieren_);

    vorlage_ = new QLabel(bereich);
    vorlage_->setObjectName(QStringLiteral("draft-template-line"));
    // The name of a template is shown letter for letter; left to itself, QLabel would read text
    // that looks like HTML as markup.
    vorlage_->setTextFormat(Qt::PlainText);
    vorlage_->setFont(Style::font(smallCaption));
    Style::tint(vorlage_, Style::color(SemanticColor::secondaryLabel));
    auto* templateRow = new QWidget(bereich);
    templateRow->setObjectName(QStringLiteral("draft-template-row"));
    auto* row = new QHBoxLayout(templateRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* symbol = new QLabel(templateRow);
    symbol->setPixmap(Symbols::pixmap("doc.on.doc", Style::color(SemanticColor::secondaryLabel), smallCaption));
    row->addWidget(symbol);
    // The label must sit directly in this row: follow() hides the row through the label's
    // parentWidget(), so that the symbol goes along with the text.
    vorlage_->setParent(templateRow);
    row->addWidget(vorlage_, 1);
    stack->addWidget(templateRow);
    return bereich;
}

QWidget* DraftSettingsColumn::buildGuidance(QWidget* parent) {
    auto* bereich = new QWidget(parent);
    bereich->setObjectName(QStringLiteral("draft-guidance"));
    auto* stack = new QVBoxLayout(bereich);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* heading = Style::label(tr("More guidance"), caption, SemanticColor::secondaryLabel, bereich, false);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    stack->addWidget(heading);

    guidance_ = new QPlainTextEdit(bereich);
    guidance_->setObjectName(QStringLiteral("draft-facts"));
    guidance_->setAccessibleName(tr("More guidance"));
    guidance_->setFont(Style::font(12));
    guidance_->setFixedHeight(58);
    guidance_->setTabChangesFocus(true);
    guidance_->setStyleSheet(QStringLiteral("QPlainTextEdit#draft-facts { background: %1; border: 1px solid %2; "
                                            "border-radius: 6px; }")
                                 .arg(guidance_->palette().color(QPalette::Base).name(),
                                      Style::color(SemanticColor::quaternaryFill).name(QColor::HexArgb)));
    // The signal also comes for changes that leave the text as it is, such as formatting, and for
    // text set by follow(). Neither may count as input, so both are sorted out before the model is
    // written and the save asked for.
    connect(guidance_, &QPlainTextEdit::textChanged, this, [this] {
        if (following_) return;
        const std::string text = guidance_->toPlainText().toStdString();
        if (text == model_.eckdaten()) return;
        model_.setEckdaten(text);
        model_.sichern(false);
    });
    stack->addWidget(guidance_);
    // Over the editor's top-left corner; clicks go through to the editor.
    guidanceHint_ =
        Style::label(tr("e.g. about 600 words · address the reader formally · mention the deadline in the first "
                        "paragraph"),
                     caption, SemanticColor::tertiaryLabel, guidance_);
    guidanceHint_->setObjectName(QStringLiteral("draft-facts-placeholder"));
    guidanceHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    guidanceHint_->move(5, 8);
    // Installed only now because eventFilter() uses guidanceHint_ on the editor's resize events,
    // and the label has to exist by then.
    guidance_->installEventFilter(this);

    stack->addWidget(Style::label(tr("Goes to the model word for word, next to the fields above. For everything "
                                     "that is not a value: length, form of address, what has to appear where."),
                                  smallCaption, SemanticColor::secondaryLabel, bereich));
    return bereich;
}

QWidget* DraftSettingsColumn::buildStatus(QWidget* parent) {
    auto* bereich = new QWidget(parent);
    auto* stack = new QVBoxLayout(bereich);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stand_ = new QWidget(bereich);
    stand_->setObjectName(QStringLiteral("draft-status-notice"));
    auto* row = new QHBoxLayout(stand_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    standSymbol_ = new QLabel(stand_);
    row->addWidget(standSymbol_, 0, Qt::AlignTop);
    standText_ = Style::label(QString(), smallCaption, SemanticColor::systemOrange, stand_);
    standText_->setObjectName(QStringLiteral("draft-status-text"));
    standText_->setTextFormat(Qt::PlainText);
    // Two lines at most.
    standText_->setMaximumHeight(2 * standText_->fontMetrics().lineSpacing() + 2);
    row->addWidget(standText_, 1);
    stack->addWidget(stand_);
    pruefBereich_ = new DraftCheckArea(model_, bereich);
    stack->addWidget(pruefBereich_);
    return bereich;
}

bool DraftSettingsColumn::eventFilter(QObject* watched, QEvent* event) {
    // The column is never narrower than what it holds, so nothing in it is cut off at the edge.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    // The placeholder spans the editor, inset 5 on each side.
    if (watched == guidance_ && event->type() == QEvent::Resize)
        guidanceHint_->setFixedWidth(std::max(guidance_->width() - 10, 40));
    // QScrollArea watches its content through this same filter to keep widget size and scroll bars
    // right, so the events have to be passed on.
    return QScrollArea::eventFilter(watched, event);
}

// Works in two parts: first the controls take the model's values under following_, then changes
// since the last call are answered. The flag is cleared in between, so it covers only the writing
// of the controls.
void DraftSettingsColumn::follow() {
    const auto& m = model_;
    following_ = true;
    art_->aktualisiere(DocumentDraftViewModel::artvorschlaege(), m.art(), tr("Not specified").toStdString());
    ton_->setWert(DraftWording::tonName(m.ton()));
    // The box's handler does not look at following_, so its signals are blocked while the tick is
    // set; otherwise the value would go straight back to the model.
    if (zitieren_->isChecked() != m.zitieren()) {
        const QSignalBlocker blocker(zitieren_);
        zitieren_->setChecked(m.zitieren());
    }
    vorlage_->parentWidget()->setVisible(m.vorlage().has_value());
    vorlage_->setText(m.vorlage() ? tr("From the template “%1”").arg(q(m.vorlage()->name)) : QString());
    // Setting the text would throw away the caret position and the undo history, so an editor that
    // already holds the model's text is left alone while the user types.
    if (guidance_->toPlainText().toStdString() != m.eckdaten()) guidance_->setPlainText(q(m.eckdaten()));
    guidanceHint_->setVisible(m.eckdaten().empty());

    facts_->follow();
    pruefBereich_->follow();

    // The section and the notice inside it are switched separately: the section can be open for
    // the check area while the notice is hidden. A hidden notice keeps its old symbol and text
    // until the next one replaces them.
    status_->setVisible(m.hatEtwasZuMelden());
    const auto stand = m.stand();
    stand_->setVisible(stand.has_value());
    if (stand) {
        standSymbol_->setPixmap(
            Symbols::pixmap(stand->symbol, Style::color(SemanticColor::systemOrange), smallCaption));
        standText_->setText(stand->text);
    }
    following_ = false;

    // The change handlers: never for the value first shown once the draft is there.
    if (!m.istGeladen()) return;
    // The first call after loading only takes note of both values. They are set together, so a
    // filled shownKind_ means that shownCiting_ may be read below.
    if (!shownKind_) {
        shownKind_ = m.art();
        shownCiting_ = m.zitieren();
        return;
    }
    // The new value is noted before the model is called, so a follow() started from within that
    // call finds no difference and does not repeat it.
    if (*shownCiting_ != m.zitieren()) {
        shownCiting_ = m.zitieren();
        model_.sichern(false);
    }
    // If "A" was noted at loading and the model now says "B", setzeArt("B") is called once; the
    // next call compares "B" with "B" and does nothing.
    if (*shownKind_ != m.art()) {
        shownKind_ = m.art();
        model_.setzeArt(m.art());
    }
}

}  // namespace kelvane
