/*
 * Shows the draft's facts as editable rows and sends each edit straight to the view-model. The
 * constructor builds the fixed frame once; follow() then reads the view-model and fills the
 * changing parts. It compares two text keys, barFor_ for the suggestion bar and shown_ for the
 * rows, and rebuilds a part only when its key differs. No change signal is connected here, so
 * follow() has to be called after the view-model changes.
 */
#include "Kelvane/drafts/ui/DraftFactsArea.h"
#include "Kelvane/ui/EditingEnds.h"

#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/drafts/DraftFacts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int caption = 11;
constexpr int smallCaption = 10;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The given alpha replaces the colour's own and is written on a scale of 0 to 255: 0.08 becomes
// 20.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

//! The type menu's label: a type the menu does not offer reads "Text" and is kept.
QString typLabel(KBFieldType type) {
    const auto& offered = DraftWording::feldtypen();
    const bool isOffered = std::find(offered.begin(), offered.end(), type) != offered.end();
    return q(DraftWording::typName(isOffered ? type : KBFieldType::string));
}

QToolButton* symbolButton(std::string_view symbol, const QColor& tint, const QString& identifier, const QString& help,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol, tint, 14));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    Style::identifyIconOnly(button, identifier, help);
    return button;
}

}  // namespace

DraftFactsArea::DraftFactsArea(DocumentDraftViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("draft-facts-area"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // An empty slot above the rows: follow() can put the bar in and take it out while the rest of
    // the stack keeps its order.
    barLayout_ = new QVBoxLayout();
    barLayout_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(barLayout_);
    zeilen_ = new QWidget(this);
    zeilenLayout_ = new QVBoxLayout(zeilen_);
    zeilenLayout_->setContentsMargins(0, 0, 0, 0);
    zeilenLayout_->setSpacing(4);
    stack->addWidget(zeilen_);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(10);
    hinzufuegen_ =
        new QPushButton(Symbols::icon("plus.circle", Style::color(SemanticColor::accent), 12), tr("Add field"), this);
    hinzufuegen_->setObjectName(QStringLiteral("draft-add-field"));
    hinzufuegen_->setFlat(true);
    hinzufuegen_->setFont(Style::font(caption));
    hinzufuegen_->setCursor(Qt::PointingHandCursor);
    connect(hinzufuegen_, &QPushButton::clicked, this, [this] { model_.newField(); });
    bottom->addWidget(hinzufuegen_);
    // Shares its place with the suggest button; follow() shows at most one of the two. A range of
    // 0 to 0 makes the bar run without a percentage.
    laeuft_ = new QProgressBar(this);
    laeuft_->setObjectName(QStringLiteral("draft-suggest-running"));
    laeuft_->setRange(0, 0);
    laeuft_->setTextVisible(false);
    laeuft_->setFixedSize(40, 8);
    bottom->addWidget(laeuft_);
    vorschlagen_ = new QPushButton(tr("Suggest from the document store"), this);
    vorschlagen_->setObjectName(QStringLiteral("draft-suggest-facts"));
    vorschlagen_->setFlat(true);
    vorschlagen_->setFont(Style::font(caption));
    vorschlagen_->setCursor(Qt::PointingHandCursor);
    vorschlagen_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); } "
                       "QPushButton:disabled { color: palette(mid); }"));
    vorschlagen_->setToolTip(
        tr("The model looks for the empty fields in your documents. Every suggestion has to be confirmed."));
    connect(vorschlagen_, &QPushButton::clicked, this, [this] { model_.vorschlagen(); });
    bottom->addWidget(vorschlagen_);
    bottom->addStretch(1);
    tokens_ = new QLabel(this);
    tokens_->setObjectName(QStringLiteral("draft-facts-tokens"));
    tokens_->setFont(Style::font(smallCaption));
    bottom->addWidget(tokens_);
    stack->addLayout(bottom);
    // Has to come last, because follow() uses the widgets created above.
    follow();
}

// Has to happen here, while the members still exist. The child widgets are deleted later, in the
// QWidget destructor, when connections to this object still stand; a line edit that loses the
// focus there can emit editingFinished, whose handler reads model_.
DraftFactsArea::~DraftFactsArea() {
    stopHearingLineEdits(this);
}

// Joins each row's id, suggested flag, type number, hint and source name, with 0x1f between the
// parts and 0x1e after each row. A suggested field "a1" of type number 2 with the hint "Date" and
// the source "x.pdf" gives a1, 12, Date, x.pdf; once confirmed it gives a1, 02, Date and an empty
// end, so the row is rebuilt without its buttons. Name and value are left out on purpose: with
// them, each keystroke would rebuild the row being typed in.
std::string DraftFactsArea::shape() const {
    std::string out;
    for (const auto& f : model_.felder()) {
        out += f.id + '\x1f' + (f.suggested ? "1" : "0") + std::to_string(static_cast<int>(f.type)) + '\x1f' +
               f.hint.value_or(std::string()) + '\x1f';
        // The source's name is part of the key because zeile() adds its label only when the name
        // is known. A name that turns up later changes the key and brings the label in.
        if (f.suggested && f.sourceDocId) {
            const auto name = model_.quellennamen().find(*f.sourceDocId);
            if (name != model_.quellennamen().end()) out += name->second;
        }
        out += '\x1e';
    }
    return out;
}

// Builds the bar from the view-model's present kind and suggestions. It has no update path:
// follow() throws the bar away and calls this again when the kind or the suggested names change.
QWidget* DraftFactsArea::kindBar() {
    const auto& m = model_;
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("draft-kind-suggestions"));
    // The selector names this one frame. QLabel is a QFrame too, so a bare QFrame rule would paint
    // the background and the corners on the labels inside as well.
    bar->setStyleSheet(QStringLiteral("QFrame#draft-kind-suggestions { background: %1; border-radius: 8px; }")
                           .arg(rgba(Style::color(SemanticColor::accent), 0.08)));
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(6);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* symbol = new QLabel(bar);
    symbol->setPixmap(Symbols::pixmap("sparkles", Style::color(SemanticColor::accent), caption));
    head->addWidget(symbol);
    auto* title = Style::label(tr("Usual details for “%1”").arg(q(m.art())), caption, SemanticColor::label, bar);
    title->setObjectName(QStringLiteral("draft-kind-suggestions-title"));
    // The kind is put into the title, so markup characters in it are shown as they are and not
    // read as rich text.
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    head->addWidget(title, 1);
    // One copy feeds the count, the button and the chips, so "Take all 3" takes exactly the three
    // that are shown. The handlers capture copies and do not depend on the view-model's list
    // staying the same.
    const auto alle = m.artVorschlaege();
    auto* takeAll = new QPushButton(tr("Take all %1").arg(static_cast<qlonglong>(alle.size())), bar);
    takeAll->setObjectName(QStringLiteral("draft-kind-take-all"));
    takeAll->setDefault(true);
    takeAll->setFont(Style::font(smallCaption));
    connect(takeAll, &QPushButton::clicked, this, [this, alle] { model_.uebernimm(alle); });
    head->addWidget(takeAll);
    stack->addLayout(head);

    auto* chips = new QWidget(bar);
    auto* flow = new FlowLayout(chips, 6);
    for (const auto& feld : alle) {
        auto* chip = new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), smallCaption),
                                     onControl(q(feld.name)), chips);
        chip->setObjectName(QStringLiteral("draft-kind-chip"));
        chip->setFont(Style::font(smallCaption));
        connect(chip, &QPushButton::clicked, this, [this, feld] { model_.uebernimm({feld}); });
        flow->addWidget(chip);
    }
    stack->addWidget(chips);

    auto* no = new QPushButton(tr("No thanks"), bar);
    no->setObjectName(QStringLiteral("draft-kind-no-thanks"));
    no->setFlat(true);
    no->setFont(Style::font(smallCaption));
    no->setCursor(Qt::PointingHandCursor);
    no->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
    connect(no, &QPushButton::clicked, this, [this] { model_.noKindSuggestions(); });
    stack->addWidget(no, 0, Qt::AlignLeft);
    return bar;
}

// Builds one row for the field as it is now. The handlers keep only the id, never the reference or
// a position, because the view-model's list may have changed by the time they run.
QWidget* DraftFactsArea::zeile(const KBDraftField& feld) {
    const std::string id = feld.id;
    auto* row = new QWidget(zeilen_);
    row->setObjectName(QStringLiteral("draft-field-row"));
    row->setProperty("factId", q(id));
    // Two lines: name, type and remove above, the value with a suggestion's source and buttons
    // below, so the value gets the column's whole width (in one line it kept about 35 px).
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* valueLine = new QHBoxLayout;
    valueLine->setSpacing(6);
    lines->addLayout(line);
    lines->addLayout(valueLine);
    // The row's own width hint is ignored, so long contents cannot widen the column.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* name = new QLineEdit(q(feld.name), row);
    name->setObjectName(QStringLiteral("draft-field-name"));
    name->setPlaceholderText(tr("Field"));
    name->setAccessibleName(tr("Field"));
    name->setFont(Style::font(caption));
    name->setMinimumWidth(60);
    name->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 5px; "
                                       "padding: 4px 7px; }")
                            .arg(rgba(palette().color(QPalette::WindowText), 0.06)));
    // textEdited fires for the user's typing only. With textChanged, the setText() calls in
    // follow() would come back here as edits.
    connect(name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        const auto& felder = model_.felder();
        const auto it = std::find_if(felder.begin(), felder.end(), [&](const KBDraftField& f) { return f.id == id; });
        if (it == felder.end()) return;
        // Starts from the view-model's current field, not from the one the row was built with, so
        // a value or type changed since then is not put back.
        KBDraftField neu = *it;
        neu.name = text.toStdString();
        model_.changeField(neu);
    });
    // Return in the name runs the same finishing step as an edit of the value. Leaving the name by
    // focus does not.
    connect(name, &QLineEdit::returnPressed, this, [this, id] { model_.valueEditFinished(id); });
    line->addWidget(name, 1);

    auto* wert = new QLineEdit(q(feld.value), row);
    wert->setObjectName(QStringLiteral("draft-field-value"));
    wert->setPlaceholderText(feld.hint && !feld.hint->empty() ? q(*feld.hint) : tr("Value"));
    wert->setAccessibleName(feld.name.empty() ? tr("Value") : q(feld.name));
    wert->setFont(Style::font(caption));
    // Orange marks an unconfirmed value. Confirming changes the shape, and the rebuilt row gets
    // the normal colour.
    if (feld.suggested) {
        QPalette p = wert->palette();
        p.setColor(QPalette::Text, Style::color(SemanticColor::systemOrange));
        wert->setPalette(p);
    }
    connect(wert, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        const auto& felder = model_.felder();
        const auto it = std::find_if(felder.begin(), felder.end(), [&](const KBDraftField& f) { return f.id == id; });
        if (it == felder.end()) return;
        KBDraftField neu = *it;
        neu.value = text.toStdString();
        model_.changeField(neu, true);
    });
    // Return and the focus leaving it: the follow-up check sees the whole edit.
    connect(wert, &QLineEdit::editingFinished, this, [this, id] { model_.valueEditFinished(id); });
    valueLine->addWidget(wert, 1);

    if (feld.suggested) {
        if (feld.sourceDocId) {
            const auto source = model_.quellennamen().find(*feld.sourceDocId);
            // Without a known name only the label is missing; confirm and discard are still
            // offered.
            if (source != model_.quellennamen().end()) {
                // Cut in the middle, so the start of the name and its file extension stay readable
                // within the 110 pixels.
                auto* label = new EllipsisLabel(q(source->second), row, Qt::ElideMiddle);
                label->setFont(Style::font(smallCaption));
                Style::tint(label, Style::color(SemanticColor::secondaryLabel));
                label->setObjectName(QStringLiteral("draft-field-source"));
                label->setMaximumWidth(110);
                label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
                valueLine->addWidget(label);
                label->setHelp(tr("Suggested from this document"));
            }
        }
        auto* confirmButton =
            symbolButton("checkmark.circle", Style::color(SemanticColor::accent), QStringLiteral("draft-confirm-field"),
                         tr("Confirm – only then does it go to the model"), row);
        connect(confirmButton, &QToolButton::clicked, this, [this, id] { model_.confirm(id); });
        valueLine->addWidget(confirmButton);
        auto* discardButton = symbolButton("xmark.circle", Style::color(SemanticColor::secondaryLabel),
                                           QStringLiteral("draft-discard-field"), tr("Discard the suggestion"), row);
        connect(discardButton, &QToolButton::clicked, this, [this, id] { model_.discardField(id); });
        valueLine->addWidget(discardButton);
    }

    auto* typ = new QToolButton(row);
    typ->setObjectName(QStringLiteral("draft-field-type"));
    typ->setText(typLabel(feld.type));
    typ->setFont(Style::font(smallCaption));
    typ->setFixedWidth(74);
    typ->setAutoRaise(true);
    typ->setPopupMode(QToolButton::InstantPopup);
    typ->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu needs the button as its parent, because QToolButton::setMenu() does not take
    // ownership.
    auto* menu = new QMenu(typ);
    for (KBFieldType t : DraftWording::feldtypen()) {
        QAction* action = menu->addAction(q(DraftWording::typName(t)));
        // The choice goes to the view-model only. The button's text changes when the new type
        // alters the shape and follow() builds the row again.
        connect(action, &QAction::triggered, this, [this, id, t] { model_.setType(id, t); });
    }
    typ->setMenu(menu);
    line->addWidget(typ);

    auto* entfernen = symbolButton("minus.circle", Style::color(SemanticColor::secondaryLabel),
                                   QStringLiteral("draft-remove-field"), tr("Remove"), row);
    connect(entfernen, &QToolButton::clicked, this, [this, id] { model_.removeField(id); });
    line->addWidget(entfernen);
    return row;
}

// Brings the widgets in line with the view-model, in the order bar, rows, bottom line. It can be
// called as often as needed: with unchanged keys no bar or row is made anew.
void DraftFactsArea::follow() {
    const auto& m = model_;
    std::string fuer;
    if (m.showsArtBar()) {
        // The kind "Lease" with the suggestions "Rent" and "Start" gives Lease, 0x1e, Rent, 0x1f,
        // Start, 0x1f. An empty key stands for no bar.
        fuer = m.art() + '\x1e';
        for (const auto& f : m.artVorschlaege()) fuer += f.name + '\x1f';
    }
    if (fuer != barFor_) {
        barFor_ = fuer;
        // The old bar may hold the button whose click led here, so it goes through
        // Style::discard(). The pointer is cleared at once and cannot be discarded twice.
        if (kindBar_) Style::discard(kindBar_);
        kindBar_ = nullptr;
        if (!fuer.empty()) {
            kindBar_ = kindBar();
            barLayout_->addWidget(kindBar_);
        }
    }
    const std::string shape_ = shape();
    // An empty list has an empty shape, the same as shown_ at the start; built_ makes the first
    // call count as a build all the same.
    if (!built_ || shape_ != shown_) {
        built_ = true;
        shown_ = shape_;
        // takeAt() hands over the layout item but not its widget, so the two are disposed of
        // separately.
        while (QLayoutItem* item = zeilenLayout_->takeAt(0)) {
            if (item->widget()) Style::discard(item->widget());
            delete item;
        }
        for (const auto& f : m.felder()) zeilenLayout_->addWidget(zeile(f));
    } else {
        // Same rows: only texts changed elsewhere are brought in, so typing keeps its caret.
        for (int i = 0; i < zeilenLayout_->count(); ++i) {
            // Row i belongs to field i: the ids are in the shape in list order, and this layout
            // holds nothing but rows.
            QWidget* row = zeilenLayout_->itemAt(i)->widget();
            const auto& f = m.felder()[static_cast<std::size_t>(i)];
            auto* name = row->findChild<QLineEdit*>(QStringLiteral("draft-field-name"));
            auto* wert = row->findChild<QLineEdit*>(QStringLiteral("draft-field-value"));
            // Compared first because setText() moves the caret to the end even when the text is
            // the same. While the user types, the view-model already has the same text and the
            // field is left alone.
            if (name->text().toStdString() != f.name) name->setText(q(f.name));
            if (wert->text().toStdString() != f.value) wert->setText(q(f.value));
        }
    }
    zeilen_->setVisible(!m.felder().empty());

    laeuft_->setVisible(m.schlaegtVor());
    // Suggestions fill fields that exist, so without any field the button is hidden, as it is
    // while a search runs.
    vorschlagen_->setVisible(!m.schlaegtVor() && !m.felder().empty());
    // Only the kind blocked disables the button; any other result leaves it usable.
    vorschlagen_->setEnabled(m.eignung().kind != DraftEngine::ModelSuitability::Kind::blocked);
    const auto zeile = m.tokenZeile();
    tokens_->setVisible(zeile.has_value());
    tokens_->setText(zeile.value_or(QString()));
    // Orange starts above the limit; a count equal to it keeps the secondary colour.
    Style::tint(tokens_, Style::color(m.factTokens() > DraftFacts::tokenLimit ? SemanticColor::systemOrange
                                                                              : SemanticColor::secondaryLabel));
}

}  // namespace kelvane
