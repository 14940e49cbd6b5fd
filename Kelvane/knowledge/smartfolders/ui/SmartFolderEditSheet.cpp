/*
 * Builds the sheet's widgets once and keeps them in step with a view model that holds all the
 * state. User input goes to the model through signals that only user actions raise; the model
 * answers with rowsChanged, which rebuilds the condition rows, or changed, which refreshes
 * everything else in follow(). Because follow() writes to the widgets without raising those input
 * signals, the two directions do not loop. Condition rows are thrown away and recreated instead of
 * updated, so their handlers hold a condition's id and defer work that would destroy the widget
 * they run in. Save goes to the model, and the sheet closes as accepted only when the model asks
 * for it.
 */
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"

#include "Kelvane/ui/RefusalLine.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/HexColor.h"
#include "KelvaneCore/views/ProjectEditorModel.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

using smartfolder::RowKind;

const QColor purple(175, 82, 222);

// Gives nothing for text that colorFromHex cannot read; each caller picks its own fallback, gray
// for a swatch and purple for the symbol.
std::optional<QColor> fromHex(std::string_view text) {
    if (auto color = colorFromHex(text))
        return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                static_cast<float>(color->blue));
    return std::nullopt;
}

QFont monospace(int pixelSize) {
    QFont font = monospaceFont();
    font.setPixelSize(pixelSize);
    return font;
}

// Changes only the text role of the widget's own palette. The colour is worked out once, at the
// time of the call, from the palette the widget has then.
void secondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette));
    widget->setPalette(palette);
}

// An 18 × 18 colour circle with a ring while it is the chosen colour.
class Swatch final : public QAbstractButton {
public:
    Swatch(QColor fill, QWidget* parent) : QAbstractButton(parent), fill_(fill) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }
    // The state is kept as a dynamic property, which paintEvent() reads back. Setting a property
    // does not repaint by itself, hence the update(). This overload hides QWidget::show() for
    // callers that hold a Swatch.
    void show(bool selected) {
        setProperty("selected", selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(QRectF(0, 0, 18, 18));
        if (property("selected").toBool()) {
            QColor ring = Style::color(SemanticColor::label, palette());
            ring.setAlphaF(0.8f);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ring, 2));
            // The 2-pixel pen is centred on its path, so insetting the circle by 1 makes the ring
            // cover 0 to 18 exactly; on the full rectangle its outer half would be clipped.
            painter.drawEllipse(QRectF(1, 1, 16, 16));
        }
    }

private:
    QColor fill_;
};

QPushButton* symbolButton(std::string_view symbol, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(Symbols::icon(symbol, Style::color(SemanticColor::secondaryLabel, parent->palette()), 16));
    button->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from the save button.
    button->setAutoDefault(false);
    button->setFixedSize(22, 22);
    return button;
}

}  // namespace

// The model is constructed before any widget, since the title, the fields and the button text are
// read from it. The signals are connected near the end, once the widgets that follow() touches
// exist.
SmartFolderEditSheet::SmartFolderEditSheet(KBSmartSearch search, bool isNew, SmartFolderEditViewModel::OnSave onSave,
                                           Published<std::vector<KBTag>>& tags, QWidget* parent)
    : QDialog(parent), model_(std::move(search), isNew, std::move(onSave), tags) {
    setObjectName(QStringLiteral("smart-folder-editor"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(model_.title());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Ties the dialog's size to its layout, so the sheet grows and shrinks as rows come and go or
    // the other panel is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(model_.title(), this);
    title->setObjectName(QStringLiteral("smart-folder-title"));
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    layout->addWidget(title);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("smart-folder-symbol"));
    symbol_->setFixedSize(22, 22);
    nameRow->addWidget(symbol_);
    nameField_ = new QLineEdit(QString::fromStdString(model_.state().name), this);
    nameField_->setObjectName(QStringLiteral("smart-folder-name"));
    nameField_->setPlaceholderText(tr("Name"));
    nameRow->addWidget(nameField_, 1);
    layout->addLayout(nameRow);
    nameRefusal_ = addRefusalLine(layout, QStringLiteral("smart-folder-refusal"), this);

    auto* colorRow = new QHBoxLayout;
    colorRow->setSpacing(8);
    auto* colorLabel = new QLabel(tr("Color"), this);
    QFont semibold = Style::font(12);
    semibold.setWeight(QFont::DemiBold);
    colorLabel->setFont(semibold);
    secondary(colorLabel);
    colorRow->addWidget(colorLabel);
    for (auto entry : ProjectEditorModel::palette) {
        const std::string hex(entry);
        auto* swatch = new Swatch(fromHex(hex).value_or(QColor(Qt::gray)), this);
        swatch->setObjectName(QString::fromStdString("smartFolderColor-" + hex));
        swatch->setAccessibleName(QString::fromStdString(hex));
        // The hex text is captured by value because the loop's string is gone by the time of a
        // click. The swatch does not select itself; follow() draws the ring from the model's
        // answer.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { model_.clickSwatch(hex); });
        colorRow->addWidget(swatch);
        // Pushed in palette order, which follow() relies on when it looks up swatch i by palette
        // entry i.
        swatches_.push_back(swatch);
    }
    colorRow->addStretch();
    layout->addLayout(colorRow);

    auto* mode = new QWidget(this);
    mode->setObjectName(QStringLiteral("smart-folder-mode"));
    mode->setAccessibleName(tr("Mode"));
    auto* modeLayout = new QHBoxLayout(mode);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(0);
    // A button group is exclusive by default, so one segment stays checked and clicking the
    // checked one does not clear it.
    auto* group = new QButtonGroup(mode);
    auto segment = [&](const QString& text, const char* name) {
        auto* button = new QPushButton(text, mode);
        button->setObjectName(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setAutoDefault(false);
        group->addButton(button);
        modeLayout->addWidget(button);
        return button;
    };
    conditionsMode_ = segment(tr("Conditions"), "smart-folder-mode-conditions");
    textMode_ = segment(tr("Advanced (text)"), "smart-folder-mode-text");
    connect(conditionsMode_, &QAbstractButton::clicked, this, [this] { model_.setUseBuilder(true); });
    connect(textMode_, &QAbstractButton::clicked, this, [this] { model_.setUseBuilder(false); });
    layout->addWidget(mode);

    // 520 less 16 on both sides leaves 488. Both panels get this fixed width, so switching between
    // them does not change the sheet's width.
    const int contentWidth = sheetWidth - 2 * inset;
    conditionsPanel_ = new QWidget(this);
    conditionsPanel_->setFixedWidth(contentWidth);
    auto* conditionsLayout = new QVBoxLayout(conditionsPanel_);
    conditionsLayout->setContentsMargins(0, 0, 0, 0);
    conditionsLayout->setSpacing(12);
    auto* matchRow = new QHBoxLayout;
    matchRow->setSpacing(6);
    auto* ifLabel = new QLabel(tr("If"), conditionsPanel_);
    ifLabel->setFont(Style::font(12));
    matchRow->addWidget(ifLabel);
    match_ = new QComboBox(conditionsPanel_);
    match_->setObjectName(QStringLiteral("smart-folder-match"));
    match_->setFont(Style::font(12));
    match_->addItems({tr("all"), tr("any")});
    match_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Index 0 is "all", matching the order in which the items were added. The activated signal is
    // raised only by the user's choice, so follow() can set the index without coming back here.
    connect(match_, &QComboBox::activated, this, [this](int index) { model_.setMatchAll(index == 0); });
    matchRow->addWidget(match_);
    auto* metLabel = new QLabel(tr("of the following conditions are met"), conditionsPanel_);
    metLabel->setFont(Style::font(12));
    matchRow->addWidget(metLabel);
    matchRow->addStretch();
    conditionsLayout->addLayout(matchRow);
    rows_ = new QWidget(conditionsPanel_);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    conditionsLayout->addWidget(rows_);
    preview_ = new QLabel(conditionsPanel_);
    preview_->setObjectName(QStringLiteral("smart-folder-preview"));
    preview_->setFont(monospace(11));
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    secondary(preview_);
    conditionsLayout->addWidget(preview_);
    layout->addWidget(conditionsPanel_);

    textPanel_ = new QWidget(this);
    textPanel_->setFixedWidth(contentWidth);
    auto* textLayout = new QVBoxLayout(textPanel_);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(12);
    queryField_ = new QLineEdit(QString::fromStdString(model_.state().rawQuery), textPanel_);
    queryField_->setObjectName(QStringLiteral("smart-folder-query"));
    queryField_->setPlaceholderText(tr("Search query"));
    queryField_->setFont(monospace(12));
    // textEdited, unlike textChanged, is not raised by setText(), so the write in follow() does
    // not return to the model as input.
    connect(queryField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setRawQuery(text); });
    textLayout->addWidget(queryField_);
    auto* help = new QLabel(tr("Terms, \"exact phrases\", tag:Name, -tag:Name, AND/OR/NOT and parentheses – e.g. "
                               "(invoice OR receipt) AND tag:2026 NOT draft. Searches custom fields, automatic "
                               "attributes, notes, summaries and document text."),
                            textPanel_);
    help->setObjectName(QStringLiteral("smart-folder-help"));
    help->setFont(Style::font(11));
    help->setWordWrap(true);
    secondary(help);
    textLayout->addWidget(help);
    layout->addWidget(textPanel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("smart-folder-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    save_ = new QPushButton(model_.confirmTitle(), this);
    save_->setObjectName(QStringLiteral("smart-folder-save"));
    // Enter triggers this button, as the other push buttons of the sheet have auto-default
    // switched off.
    save_->setDefault(true);
    // Does not close the sheet itself; that happens through closeRequested, so a save the model
    // does not complete leaves the sheet open.
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setName(text); });
    connect(&model_, &SmartFolderEditViewModel::rowsChanged, this, &SmartFolderEditSheet::rebuildRows);
    connect(&model_, &SmartFolderEditViewModel::changed, this, &SmartFolderEditSheet::follow);
    connect(&model_, &SmartFolderEditViewModel::closeRequested, this, &QDialog::accept);
    setFixedWidth(sheetWidth);
    // The first fill is done by hand, since the model was constructed before its signals were
    // connected.
    rebuildRows();
    follow();
}

QColor SmartFolderEditSheet::symbolColor() const {
    // Falls through to purple both when no colour is chosen and when the stored text cannot be
    // read as one.
    if (const auto& hex = model_.colorHex())
        if (auto color = fromHex(*hex)) return *color;
    return purple;
}

// Uses a text layout purely to find where the lines break; nothing is drawn with it. The result
// joins the pieces with a newline, so the label shows the same breaks.
QString SmartFolderEditSheet::twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int end = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the start and length are read, because it decides how
        // much text the line takes.
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()));
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text remains past the second line. The ellipsis is appended first because elidedText() adds
    // one only when the text is too wide, and a wrapped line usually fits. With 100 characters
    // broken at 40 and 80, end is 80, so the second line gets the "…"; with 70 characters end
    // reaches 70 and nothing is cut.
    if (end < text.size() && !lines.isEmpty())
        lines.back() =
            QFontMetrics(font).elidedText(lines.back().trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n')).trimmed();
}

// Creates the widgets for one condition from its present values. The index serves only for the
// object name; what the row shows is fixed at this moment, and later structural changes need
// rebuildRows().
QWidget* SmartFolderEditSheet::conditionRow(int index, const smartfolder::Condition& condition) {
    auto* row = new QWidget(rows_);
    row->setObjectName(QStringLiteral("smart-folder-condition-%1").arg(index));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // The handlers capture this copy, not the index or the reference: inserting or removing a
    // condition shifts positions, while the id still names the same one.
    const std::string id = condition.id;

    auto* kind = new QComboBox(row);
    kind->setObjectName(QStringLiteral("smart-folder-condition-kind"));
    kind->setFixedWidth(120);
    for (RowKind k : smartfolder::allRowKinds) kind->addItem(SmartFolderEditViewModel::kindLabel(k));
    // Uses the enumerator's value as the position in the list, while the handler maps a position
    // back through allRowKinds. Both agree only as long as allRowKinds lists the kinds in the
    // order of their values, starting at 0.
    kind->setCurrentIndex(static_cast<int>(condition.kind));
    connect(kind, &QComboBox::activated, this,
            [this, id](int i) { model_.setKind(id, smartfolder::allRowKinds[static_cast<std::size_t>(i)]); });
    h->addWidget(kind);

    auto* negation = new QComboBox(row);
    negation->setObjectName(QStringLiteral("smart-folder-condition-negation"));
    negation->setFixedWidth(150);
    negation->addItems(SmartFolderEditViewModel::negationLabels(condition.kind));
    // The labels differ by kind, but entry 0 is the plain form and entry 1 the negated one, as the
    // handler below also assumes.
    negation->setCurrentIndex(condition.negated ? 1 : 0);
    connect(negation, &QComboBox::activated, this, [this, id](int i) { model_.setNegated(id, i == 1); });
    h->addWidget(negation);

    const auto choices = condition.kind == RowKind::tag ? model_.tagChoices(condition)
                                                        : std::vector<SmartFolderEditViewModel::TagChoice>{};
    // A tag condition with no choices to offer falls through to the plain text field, like the
    // other kinds.
    if (!choices.empty()) {
        auto* value = new QComboBox(row);
        value->setObjectName(QStringLiteral("smart-folder-condition-tag"));
        const QString current = QString::fromStdString(condition.value);
        for (const auto& choice : choices) value->addItem(choice.text, choice.value);
        // findData() gives -1 when no entry carries the value; the maximum turns that into the
        // first entry, so the box is not left blank.
        value->setCurrentIndex(std::max(0, value->findData(current)));
        connect(value, &QComboBox::activated, this, [this, id, value](int i) {
            // Read now, not in the queued call, because this combo box may have been replaced by
            // then.
            const QString chosen = value->itemData(i).toString();
            // Rebuilt later: the entry of a value naming no tag goes once another is chosen.
            QMetaObject::invokeMethod(
                this,
                [this, id, chosen] {
                    // The value goes in first, since the rebuild reads the conditions and their
                    // tag choices back from the model.
                    model_.setValue(id, chosen);
                    rebuildRows();
                },
                Qt::QueuedConnection);
        });
        h->addWidget(value, 1);
    } else {
        auto* value = new QLineEdit(QString::fromStdString(condition.value), row);
        value->setObjectName(QStringLiteral("smart-folder-condition-value"));
        value->setPlaceholderText(tr("Search term"));
        // Passes on each keystroke without asking for a rebuild, which would replace the field
        // while it is being typed in.
        connect(value, &QLineEdit::textEdited, this, [this, id](const QString& text) { model_.setValue(id, text); });
        h->addWidget(value, 1);
    }

    auto* remove = symbolButton("minus.circle", row);
    Style::identifyIconOnly(remove, QStringLiteral("smart-folder-condition-remove"), tr("Remove condition"));
    // Evaluated when the row is built, so the button's state is renewed only by a rebuild.
    remove->setEnabled(model_.canRemove());
    connect(remove, &QPushButton::clicked, this, [this, id] {
        // Queued so that the click has returned before the removal can replace the row holding
        // this button. With the sheet as context, the call is dropped if the sheet is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [this, id] { model_.removeCondition(id); }, Qt::QueuedConnection);
    });
    h->addWidget(remove);
    auto* add = symbolButton("plus.circle", row);
    Style::identifyIconOnly(add, QStringLiteral("smart-folder-condition-add"), tr("Add condition"));
    connect(add, &QPushButton::clicked, this, [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { model_.insertConditionAfter(id); }, Qt::QueuedConnection);
    });
    h->addWidget(add);
    return row;
}

// Replaces every row with new ones in the model's order. The old widgets leave the layout at once
// but are deleted only when control is back in the event loop.
void SmartFolderEditSheet::rebuildRows() {
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Its handler may still be running: it goes later, hidden and nameless until then.
            widget->setObjectName({});
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which must be deleted here; deleting it does not
        // delete the widget it held.
        delete item;
    }
    const auto& conditions = model_.state().conditions();
    for (std::size_t i = 0; i < conditions.size(); ++i)
        rowsLayout_->addWidget(conditionRow(static_cast<int>(i), conditions[i]));
}

// Copies the model's state into the widgets outside the rows. It runs after every change, so each
// step must be harmless to repeat. The name field is not written, only its refusal line.
void SmartFolderEditSheet::follow() {
    const bool builder = model_.state().useBuilder();
    // The order of these two calls does not matter: the exclusive group ignores unchecking its
    // checked button, and checking the other one then clears it.
    conditionsMode_->setChecked(builder);
    textMode_->setChecked(!builder);
    conditionsPanel_->setVisible(builder);
    textPanel_->setVisible(!builder);
    match_->setCurrentIndex(model_.state().matchAll ? 0 : 1);
    const QString raw = QString::fromStdString(model_.state().rawQuery);
    // setText() moves the cursor to the end and clears the undo history, so it is skipped when the
    // text already matches, as after a keystroke in the middle of the query.
    if (queryField_->text() != raw) queryField_->setText(raw);
    symbol_->setPixmap(Symbols::pixmap("folder.badge.gearshape", symbolColor(), 22));
    // The cast holds because the constructor puts nothing but Swatch objects into the list, one
    // for each palette entry.
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        static_cast<Swatch*>(swatches_[i])->show(model_.isSwatchSelected(ProjectEditorModel::palette[i]));
    const QString compiled = model_.preview();
    // Cut to the panel's 488 pixels using the label's own font, so that the measured breaks match
    // the drawn ones; the tooltip keeps the whole query.
    preview_->setText(twoLines(compiled, preview_->font(), sheetWidth - 2 * inset));
    preview_->setToolTip(compiled);
    preview_->setVisible(!compiled.isEmpty());
    showRefusal(nameRefusal_, model_.nameRefusal());
    save_->setEnabled(model_.canSave());
}

}  // namespace kelvane
