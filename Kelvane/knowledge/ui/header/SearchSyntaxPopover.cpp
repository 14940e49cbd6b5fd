/*
 * Explains the search syntax and builds a query from six input fields. Each edit goes into the
 * model, whose changed() signal refreshes the preview and the Apply button through follow().
 * Applying hands the built query to the window and clears showSearchHelp in the search state. That
 * flag governs the popover's life: clearing it closes the popover, and hiding the popover in any
 * other way clears it.
 */
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/LineLimitLabel.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "KelvaneCore/records/SmartFolderQuery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// Skipping empty parts drops leading, trailing and repeated spaces: "  tax   2023 " gives "tax"
// and "2023", and a blank field gives an empty list.
QStringList wordsOf(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

// Narrower than QString::trimmed(): only tabs and space separators go, and line breaks at the ends
// stay. Spaces inside remain, so " due  date " gives "due  date"; a text of spaces alone ends with
// start equal to end and gives an empty string.
QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto trimmed = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && trimmed(text[start])) ++start;
    while (end > start && trimmed(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QFont mono(int size, bool bold) {
    QFont font = monospaceFont();
    font.setPixelSize(size);
    font.setWeight(bold ? QFont::Bold : QFont::DemiBold);
    return font;
}

}  // namespace

SearchSyntaxModel::SearchSyntaxModel(KnowledgeBaseViewModel& window, QObject* parent)
    : QObject(parent), window_(window) {}

QString SearchSyntaxModel::text(Field field) const {
    // The enum's value is the index into fields_, so the array needs a place for each Field.
    return fields_[static_cast<int>(field)];
}

void SearchSyntaxModel::setText(Field field, const QString& text) {
    auto& slot = fields_[static_cast<int>(field)];
    if (slot == text) return;
    slot = text;
    Q_EMIT changed();
}

// The operators are attached to each word, not to the field: "paid signed" under must gives "+paid
// +signed". Together with "tax" in allWords, "draft" in mustNot, "rep" in prefix and "due date" in
// phrase, the result is: tax +paid +signed -draft rep* "due date". Blank fields add nothing, so a
// form left blank gives an empty string.
std::string SearchSyntaxModel::builtQuery() const {
    QStringList parts;
    for (const auto& w : wordsOf(text(Field::allWords))) parts << w;
    for (const auto& w : wordsOf(text(Field::must))) parts << QStringLiteral("+") + w;
    for (const auto& w : wordsOf(text(Field::mustNot))) parts << QStringLiteral("-") + w;
    for (const auto& w : wordsOf(text(Field::prefix))) parts << w + QStringLiteral("*");
    if (const auto phrase = trimmedOfSpacesAndTabs(text(Field::phrase)); !phrase.isEmpty())
        parts << QStringLiteral("\"") + phrase + QStringLiteral("\"");
    // The field names one tag: a name of several words is quoted so that it stays one.
    if (const auto tag = text(Field::tagName).trimmed(); !tag.isEmpty())
        parts << QString::fromStdString(SmartQueryParser::tagText(tag.toStdString()));
    return parts.join(u' ').toStdString();
}

void SearchSyntaxModel::apply() {
    const auto query = builtQuery();
    // Return in a field leads here even while the Apply button is disabled, so the empty case is
    // checked again; the popover stays open and the window's query is left alone.
    if (query.empty()) return;
    window_.setSearchQuery(query);
    dismiss();
}

void SearchSyntaxModel::dismiss() {
    // On closing this is reached more than once, from apply() and again from hideEvent(). The
    // check lets only the first call change the state, so the second causes no further update.
    if (window_.state().search().showSearchHelp)
        window_.state().updateSearch([](auto& s) { s.showSearchHelp = false; });
}

SearchSyntaxPopover::SearchSyntaxPopover(KnowledgeBaseViewModel& window, QWidget* owner)
    : QFrame(owner, Qt::Popup), model_(window) {
    setObjectName(QStringLiteral("kb-search-syntax"));
    // Closing deletes the popover, so it must be created with new; an owner may keep only a
    // guarded pointer, as the search row does with its QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const auto heading = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(Style::font(13, true));
        column->addWidget(label);
    };

    heading(tr("Search syntax"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(5);
    const QString word = tr("word");
    const std::pair<QString, QString> rows[] = {
        {word, tr("Free text – also finds related content (semantic)")},
        {QStringLiteral("+") + word, tr("Must be included")},
        {QStringLiteral("-") + word, tr("Must not be included")},
        {word + QStringLiteral("*"), tr("Beginning of a word")},
        {QStringLiteral("\"\u2026\""), tr("Exact phrase")},
        {QStringLiteral("tag:xyz"), tr("Only documents with this tag")},
    };
    int row = 0;
    for (const auto& [example, explanation] : rows) {
        auto* left = new QLabel(example, this);
        left->setFont(mono(12, false));
        auto* right = new QLabel(explanation, this);
        right->setFont(Style::font(12));
        // Only a text too long for the column wraps: a wrapped label in a grid gets no height for
        // its width, so it is given the lines it needs.
        const int textWidth = popoverWidth - 32 - 14 - left->sizeHint().width();
        // textWidth is what the second column gets: the fixed width less both side margins (2 x
        // 16), the column gap (14) and the example's own width. With a width of 400 and an example
        // 60 wide, that is 294.
        if (right->fontMetrics().horizontalAdvance(explanation) > textWidth) {
            right->setWordWrap(true);
            // The 1000 is only a generous height for the measuring; the rectangle returned has the
            // height the wrapped lines take at textWidth.
            right->setMinimumHeight(right->fontMetrics()
                                        .boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, explanation)
                                        .height());
        }
        Style::tint(right, secondary);
        grid->addWidget(left, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // A wrapped one fills its cell: aligned, it would get the width of its size hint, which
        // follows the screen's width, and wrap into more lines than its height holds.
        if (right->wordWrap())
            grid->addWidget(right, row, 1);
        else
            grid->addWidget(right, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addWidget(Style::divider(this));
    heading(tr("Advanced search"));

    using Field = SearchSyntaxModel::Field;
    // The symbols are for display and differ from what builtQuery() writes: the field shows a true
    // minus sign and a heavy asterisk, while the query gets the plain "-" and "*". The last column
    // becomes the input's object name and is not translated.
    const struct {
        QString symbol;
        Field field;
        QString prompt;
        const char* name;
    } fields[] = {
        {QString(), Field::allWords, tr("All of these words"), "allWords"},
        {QStringLiteral("+"), Field::must, tr("Must be included"), "must"},
        {QStringLiteral("\u2212"), Field::mustNot, tr("Must not be included"), "mustNot"},
        {QStringLiteral("\u2731"), Field::prefix, tr("Beginning of a word"), "prefix"},
        {QStringLiteral("\u201c\u201d"), Field::phrase, tr("Exact phrase"), "phrase"},
        {QStringLiteral("#"), Field::tagName, tr("Only documents with this tag"), "tagName"},
    };
    QLineEdit* first = nullptr;
    for (const auto& f : fields) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* symbol = new QLabel(f.symbol, this);
        symbol->setFont(mono(12, true));
        symbol->setFixedWidth(20);
        symbol->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Style::tint(symbol, secondary);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(f.name));
        edit->setPlaceholderText(f.prompt);
        edit->setAccessibleName(f.prompt);
        edit->setFont(Style::font(12));
        // The field is captured by value because f refers to a loop element that is gone when the
        // signal arrives. textChanged also reports text set by code, so the model follows that
        // too.
        connect(edit, &QLineEdit::textChanged, this,
                [this, field = f.field](const QString& t) { model_.setText(field, t); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { model_.apply(); });
        line->addWidget(symbol);
        line->addWidget(edit, 1);
        column->addLayout(line);
        if (!first) first = edit;
    }

    // At most two whole lines: a long query ends the second one in "…".
    preview_ = new LineLimitLabel(QString(), 2, this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFont(mono(12, false));
    Style::tint(preview_, secondary);
    column->addWidget(preview_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(tr("Apply"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, [this] { model_.apply(); });
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    connect(&model_, &SearchSyntaxModel::changed, this, &SearchSyntaxPopover::follow);
    // The flag may be cleared by apply() or by code outside the popover; either way the popover
    // closes here. The popover is the connection's context, so the lambda is not called after its
    // deletion.
    connect(&window.state(), &KnowledgeBaseState::searchChanged, this, [this, &window] {
        if (!window.state().search().showSearchHelp) close();
    });
    // The model starts with blank fields and has sent no signal yet, so this first call hides the
    // preview and disables Apply.
    follow();
    if (first) first->setFocus();
}

void SearchSyntaxPopover::follow() {
    const auto query = QString::fromStdString(model_.builtQuery());
    preview_->setFullText(query);
    preview_->setVisible(!query.isEmpty());
    apply_->setEnabled(!query.isEmpty());
    // The preview appears, vanishes or gains a line as the query changes; the width is fixed, so
    // only the height adapts.
    adjustSize();
}

void SearchSyntaxPopover::showBelow(QWidget* anchor) {
    // Done before showing, so the popover opens at its final size and is then placed by that size.
    adjustSize();
    // Under a button at the screen's edge (a full-screen window's right corner), it stays on
    // the screen.
    show();
    ScreenFit::besideAnchor(*this, *anchor, ScreenFit::Side::below, ScreenFit::Align::centred, 4);
}

void SearchSyntaxPopover::hideEvent(QHideEvent* event) {
    // A click outside or Escape hides the popup without touching the state. Left set, the flag
    // would make the search row open a new popover at the next search change, once this one is
    // deleted.
    model_.dismiss();
    QFrame::hideEvent(event);
}

}  // namespace kelvane
