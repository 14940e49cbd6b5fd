/*
 * Lays out one proposal as a column: title, change lines, a growth warning and sources where there
 * are any, and a status line. The constructor builds it all from zug_, and nothing here refreshes
 * the widgets later, so a new status shows up once a view is built from the updated turn. Wordings
 * and diff lines come from the view-model's functions. The buttons hand the turn back to model_,
 * which applies, discards or undoes it.
 */
#include "Kelvane/drafts/ui/DraftProposalView.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/WrapAnywhere.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

constexpr int caption = 11;
constexpr int smallCaption = 10;
constexpr int quellenSize = 9;
// Fixed so that the texts of added, removed and unchanged lines start at the same x position.
constexpr int markerWidth = 14;

// Takes the colour by value, so the caller's colour keeps its full opacity; changeLine goes on to
// tint the marker with it. Alpha is written on the 0 to 255 scale that Qt style sheets accept, so
// 0.5 becomes about 128.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* symbol(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, tint, size));
    label->setAlignment(Qt::AlignTop);
    return label;
}

//! A symbol and a text side by side.
QWidget* rowWithSymbol(std::string_view name, const QColor& tint, const QString& text, int size, bool wrap,
                       const QString& identifier, QWidget* parent) {
    auto* row = new QWidget(parent);
    // The row carries the identifier and its label the same name with "-text". The constructor and
    // quellenzeile find the label by that name, and a changed suffix would silently lose the
    // title's weight and the height limit of the sources.
    row->setObjectName(identifier);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(symbol(name, tint, size + 1, row), 0, Qt::AlignTop);
    auto* label = new QLabel(wrap ? wrapsAnywhere(text, false, 20) : text, row);
    label->setObjectName(identifier + QStringLiteral("-text"));
    // A QLabel otherwise guesses the format, and a source name containing tags could be shown as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(size));
    label->setWordWrap(wrap);
    Style::tint(label, tint);
    // The label takes the spare width, so the symbol stays beside the start of the text.
    layout->addWidget(label, 1);
    return row;
}

//! One line of Markdown as rich text: headings verbatim, other lines with their inline marks.
QString zeilenHtml(const DraftWording::Zeile& zeile) {
    // Runs on the text before any HTML exists, so it cannot touch tags or entities.
    const QString text = wrapsAnywhere(QString::fromStdString(zeile.text), false, 20);
    if (zeile.inlineMarkdown)
        if (auto html = ChatAnswerRules::inlineMarkdown(text)) return *html;
    // Also reached when inlineMarkdown returns nothing. The label that receives this is set to
    // rich text, so "a < b" must arrive as "a &lt; b".
    return text.toHtmlEscaped();
}

// Builds one row of the change view: a narrow marker column and the line's text. The kind decides
// marker, colours, object name and strike-out, while size and weight come from the line's
// Markdown.
QWidget* changeLine(const DraftDiff::Line& line, QWidget* parent) {
    using Kind = DraftDiff::Kind;
    auto* row = new QFrame(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(4);

    // These values describe an unchanged line; the branches below override them for added and
    // removed ones. The blank marker keeps the column filled.
    QString marker = QStringLiteral(" ");
    QColor markerColor = Style::color(SemanticColor::secondaryLabel);
    QString name = QStringLiteral("draft-change-same");
    QString background = QStringLiteral("transparent");
    if (line.kind == Kind::added) {
        marker = QStringLiteral("+");
        markerColor = Style::color(SemanticColor::systemGreen);
        name = QStringLiteral("draft-change-added");
        background = rgba(markerColor, 0.12);
    } else if (line.kind == Kind::removed) {
        // U+2212 is the minus sign, which matches the plus in width better than a hyphen does.
        marker = QString(QChar(0x2212));
        markerColor = Style::color(SemanticColor::systemRed);
        name = QStringLiteral("draft-change-removed");
        background = rgba(markerColor, 0.10);
    }
    row->setObjectName(name);
    // The selector names this one row. QLabel derives from QFrame, so a bare QFrame rule would
    // also give the labels inside the background, and the translucent colour would be laid on
    // twice.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: none; }").arg(name, background));

    auto* chars = new QLabel(marker, row);
    chars->setObjectName(QStringLiteral("draft-change-marker"));
    QFont mono = monospaceFont();
    mono.setPixelSize(smallCaption);
    mono.setBold(true);
    chars->setFont(mono);
    chars->setFixedWidth(markerWidth);
    chars->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    Style::tint(chars, markerColor);
    layout->addWidget(chars, 0, Qt::AlignTop);

    const DraftWording::Zeile zeile = DraftWording::zeilentext(line.text);
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("draft-change-text"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = Style::font(static_cast<int>(zeile.size));
    if (zeile.semibold) font.setWeight(QFont::DemiBold);
    if (line.kind == Kind::removed) {
        // Qt draws the strike in the text's colour; it is struck, and quieter than the rest.
        font.setStrikeOut(true);
        Style::tint(text, Style::color(SemanticColor::secondaryLabel));
    } else {
        Style::tint(text, Style::color(SemanticColor::label));
    }
    text->setFont(font);
    text->setText(zeilenHtml(zeile));
    // Assistive technology gets the line as written, with its Markdown marks, and not the HTML
    // made for display.
    text->setAccessibleName(QString::fromStdString(line.text));
    layout->addWidget(text, 1);
    return row;
}

}  // namespace

// The turn must hold a proposal: std::get throws std::bad_variant_access for any other kind.
DraftProposalView::DraftProposalView(DocumentDraftViewModel& model, const DocumentDraftViewModel::Zug& zug,
                                     QWidget* parent)
    : QWidget(parent), model_(model), zug_(zug) {
    setObjectName(QStringLiteral("draft-proposal"));
    const auto& v = std::get<DocumentDraftViewModel::Zug::Vorschlag>(zug_.art);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* kopf = rowWithSymbol("arrow.triangle.2.circlepath", Style::color(SemanticColor::secondaryLabel),
                               DocumentDraftViewModel::vorschlagTitle(v.vorher), caption, false,
                               QStringLiteral("draft-proposal-title"), this);
    // rowWithSymbol sets only a plain font of the given size, so the title's weight is added
    // afterwards on a copy of that font.
    if (auto* text = kopf->findChild<QLabel*>(QStringLiteral("draft-proposal-title-text"))) {
        QFont f = text->font();
        f.setWeight(QFont::DemiBold);
        text->setFont(f);
    }
    column->addWidget(kopf);
    column->addWidget(aenderungsansicht(v.vorher, v.nachher, this));

    // Without a warning no row is added, so the column shows no gap.
    if (auto warning = DocumentDraftViewModel::growthWarning(v.vorher, v.nachher))
        column->addWidget(rowWithSymbol("exclamationmark.triangle.fill", Style::color(SemanticColor::systemOrange),
                                        *warning, smallCaption, true, QStringLiteral("draft-proposal-warning"), this));
    if (!zug_.quellen.empty())
        column->addWidget(quellenzeile(zug_.quellen, Style::color(SemanticColor::secondaryLabel), this));
    column->addWidget(statusLine());
}

QWidget* DraftProposalView::aenderungsansicht(const std::string& vorher, const std::string& nachher, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("draft-change-view"));
    // Tied to the object name for the same reason as in changeLine: the rows and labels inside are
    // QFrames too and would each get a border.
    box->setStyleSheet(QStringLiteral("QFrame#draft-change-view { border: 0.5px solid %1; border-radius: 4px; }")
                           .arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.35)));
    auto* column = new QVBoxLayout(box);
    // Keeps the coloured rows from painting over the border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    const auto change = DocumentDraftViewModel::change(vorher, nachher);
    for (const auto& line : change.zeilen) column->addWidget(changeLine(line, box));
    // change() has already cut the list to its limit; this row tells how many lines were dropped.
    if (change.more > 0) {
        auto* more = Style::label(DocumentDraftViewModel::moreLines(change.more), smallCaption,
                                  SemanticColor::secondaryLabel, box, false);
        more->setObjectName(QStringLiteral("draft-change-more"));
        more->setContentsMargins(4, 2, 4, 2);
        column->addWidget(more);
    }
    return box;
}

QWidget* DraftProposalView::quellenzeile(const std::vector<std::string>& quellen, const QColor& color,
                                         QWidget* parent) {
    auto* row = rowWithSymbol("text.quote", color, DocumentDraftViewModel::sourcesText(quellen), quellenSize, true,
                              QStringLiteral("draft-sources"), parent);
    // Limits the sources to two lines of text, with one descent to spare: a line spacing of 12 and
    // a descent of 3 allow 27 pixels. A longer list is cut off there.
    if (auto* text = row->findChild<QLabel*>(QStringLiteral("draft-sources-text")))
        text->setMaximumHeight(2 * text->fontMetrics().lineSpacing() + text->fontMetrics().descent());
    return row;
}

// Chooses the row by the decision stored in the turn. An open proposal gets Apply and Discard, an
// applied one gets Undo, and the other two states show just a text.
QWidget* DraftProposalView::statusLine() {
    using Erledigt = DocumentDraftViewModel::Zug::Erledigt;
    const auto& erledigt = std::get<DocumentDraftViewModel::Zug::Vorschlag>(zug_.art).erledigt;
    if (!erledigt) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("draft-proposal-open"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 0);
        layout->setSpacing(6);
        const QColor green = Style::color(SemanticColor::systemGreen);
        const QColor red = Style::color(SemanticColor::systemRed);
        auto* apply = new QPushButton(Symbols::icon("checkmark", Qt::white, 12), tr("Apply"), row);
        apply->setObjectName(QStringLiteral("draft-apply"));
        apply->setFont(Style::font(caption));
        // A button styled this way no longer gets its native look, so the pressed state needs a
        // colour of its own; darker(120) divides the brightness by 1.2.
        apply->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                            "5px; padding: 3px 8px; } QPushButton:pressed { background: %2; }")
                                 .arg(green.name(), green.darker(120).name()));
        auto* discard = new QPushButton(Symbols::icon("xmark", red, 12), tr("Discard"), row);
        discard->setObjectName(QStringLiteral("draft-discard"));
        discard->setFont(Style::font(caption));
        discard->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 5px; "
                                              "padding: 2px 8px; background: transparent; }")
                                   .arg(red.name(), rgba(red, 0.5)));
        // Equal stretch factors give both buttons the same share of the spare width.
        layout->addWidget(apply, 1);
        layout->addWidget(discard, 1);
        // Each handler keeps its own copy of the turn. The model emits changed() while it still
        // works with the reference it was given, so that reference should not point into this
        // widget's zug_.
        const auto zug = zug_;
        connect(apply, &QPushButton::clicked, this, [this, zug] { model_.uebernehmen(zug); });
        // Discarding only records the decision; the draft's text is not touched.
        connect(discard, &QPushButton::clicked, this, [this, zug] { model_.erledige(zug, Erledigt::verworfen); });
        return row;
    }
    switch (*erledigt) {
        case Erledigt::uebernommen: {
            auto* row = new QWidget(this);
            row->setObjectName(QStringLiteral("draft-proposal-applied"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            const QColor accent = Style::color(SemanticColor::accent);
            layout->addWidget(symbol("checkmark.circle.fill", accent, smallCaption + 1, row), 0, Qt::AlignVCenter);
            auto* label = Style::label(DocumentDraftViewModel::erledigtText(Erledigt::uebernommen), smallCaption,
                                       SemanticColor::label, row, false);
            layout->addWidget(label);
            layout->addStretch(1);
            auto* undo = new QPushButton(tr("Undo"), row);
            undo->setObjectName(QStringLiteral("draft-undo"));
            undo->setFlat(true);
            undo->setCursor(Qt::PointingHandCursor);
            undo->setFont(Style::font(smallCaption));
            undo->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
            const auto zug = zug_;
            // A successful undo clears the decision, so a view built afterwards shows Apply and
            // Discard again.
            connect(undo, &QPushButton::clicked, this, [this, zug] { model_.zuruecknehmen(zug); });
            layout->addWidget(undo);
            return row;
        }
        case Erledigt::verworfen:
            return rowWithSymbol("xmark.circle", Style::color(SemanticColor::secondaryLabel),
                                 DocumentDraftViewModel::erledigtText(Erledigt::verworfen), smallCaption, false,
                                 QStringLiteral("draft-proposal-discarded"), this);
        // Reached when the passage was not found, be it on applying or on undoing. The message is
        // a whole sentence, so unlike the discarded row this one wraps.
        case Erledigt::verschoben:
            return rowWithSymbol("exclamationmark.triangle", Style::color(SemanticColor::systemOrange),
                                 DocumentDraftViewModel::erledigtText(Erledigt::verschoben), smallCaption, true,
                                 QStringLiteral("draft-proposal-moved"), this);
    }
    // Serves a value outside the enumerators, so the constructor has a widget to add in that case
    // too.
    return new QWidget(this);
}

}  // namespace kelvane
