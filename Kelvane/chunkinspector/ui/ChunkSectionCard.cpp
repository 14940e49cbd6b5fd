/*
 * Builds the card of one section: a header band with its facts above a body of text and foldable
 * image blocks. The constructor asks the model for the facts once and passes them to both halves,
 * so a card is a snapshot and has to be made anew when the model changes. The body splits the
 * cleaned text at its image references and asks the model for the document behind each image. The
 * open buttons call back into the model by reference, so the model has to outlive the card.
 */
#include "Kelvane/chunkinspector/ui/ChunkSectionCard.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/chunkinspector/ui/ChunkInspectorParts.h"
#include "Kelvane/chunkinspector/ui/ChunkInspectorViewModel.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/extraction/ImageReferenceMarkup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* caption(const QString& text, const QColor& color, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = Style::font(11, bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Style::css(color)));
    return label;
}

// UTF-16 length of the first `bytes` bytes of UTF-8 text.
int utf16Length(const std::string& text, std::size_t bytes) {
    // Section marks are counted in UTF-8 bytes, while QString counts UTF-16 units: "é" is 2 bytes
    // but 1 unit, and an emoji of 4 bytes is 2 units. The count has to end between characters, as
    // a cut one would decode to a replacement character. A count past the end is limited to the
    // whole text.
    return static_cast<int>(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(bytes, text.size()))).size());
}

// Removes line breaks at both ends only, including the Unicode next-line, line and paragraph
// separators. Spaces and inner breaks stay, so the indentation of a first line survives.
QString trimmedLineBreaks(const std::string& text) {
    QString out = qs(text);
    auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    while (!out.isEmpty() && isBreak(out.front())) out.remove(0, 1);
    while (!out.isEmpty() && isBreak(out.back())) out.chop(1);
    return out;
}

}  // namespace

// Builds the whole block at once and starts it folded. The two optionals act independently: an
// image document adds the icon and the open button, while a description decides between the text
// and the note that there is none.
ImageBlockView::ImageBlockView(const std::string& name, const std::string& alt,
                               const std::optional<std::string>& description,
                               const std::optional<KBDocument>& imageDocument,
                               std::function<void(const std::string&)> open, const std::optional<DocumentSource>& icons,
                               QWidget* parent)
    : QFrame(parent) {
    // The style rule below selects by this name. A bare QFrame rule would also reach the labels
    // inside, because QLabel is a QFrame.
    setObjectName("kb-image-block");
    const QColor accent = Style::color(SemanticColor::accent);
    setStyleSheet(QStringLiteral("QFrame#kb-image-block { background: %1; border-radius: 6px; }")
                      .arg(Style::css(ChunkInspectorLook::withAlpha(accent, 0.06))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);

    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName("kb-image-disclosure");
    disclosure_->setCheckable(true);
    disclosure_->setChecked(false);
    disclosure_->setAutoRaise(true);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button shows only an arrow, so the title is given to screen readers here.
    disclosure_->setAccessibleName(qs(ChunkInspectorRules::imageBlockTitle(name, alt)));
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(disclosure_);
    auto* photo = new QLabel(this);
    photo->setPixmap(Symbols::pixmap("photo", accent, 13));
    header->addWidget(photo);
    auto* title = new QLabel(qs(ChunkInspectorRules::imageBlockTitle(name, alt)), this);
    title->setObjectName("kb-image-title");
    // Name and alternative text come from the document; as plain text, any tags in them are shown
    // and not rendered.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = Style::font(12);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    layout->addLayout(header);

    content_ = new QWidget(this);
    content_->setObjectName("kb-image-content");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    if (imageDocument) {
        auto* icon = new DocumentFileIcon(content_, icons);
        icon->setObjectName("kb-image-icon");
        icon->setInput({imageDocument->id, imageDocument->filename, 72, false, false, 0});
        row->addWidget(icon, 0, Qt::AlignTop);
    }
    if (description) {
        // The zeros mean that no characters are marked as shared at the start or the end.
        auto* text = new SectionTextView(qs(*description), 0, 0, content_);
        text->setObjectName("kb-image-text");
        row->addWidget(text, 1, Qt::AlignTop);
    } else {
        auto* missing =
            Style::label(tr("No text for this image yet – it is not in the store or has no recognized text."), 12,
                         SemanticColor::secondaryLabel, content_);
        missing->setObjectName("kb-image-missing");
        row->addWidget(missing, 1, Qt::AlignTop);
    }
    column->addLayout(row);
    if (imageDocument) {
        auto* button = new QPushButton(Symbols::icon("photo", accent, 11), tr("Open image document"), content_);
        button->setObjectName("kb-image-open");
        button->setFlat(true);
        button->setFont(Style::font(11));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                  .arg(accent.name()));
        // The lambda runs long after the constructor's reference parameters may be gone, so it
        // holds its own copies of the id and the callback. An empty callback is skipped, since
        // calling it would throw.
        const std::string id = imageDocument->id;
        connect(button, &QPushButton::clicked, this, [open, id] {
            if (open) open(id);
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addWidget(content_);
    // Matches the unchecked button. The signal is connected last, when the content its handler
    // shows or hides exists.
    content_->setVisible(false);
    connect(disclosure_, &QToolButton::toggled, this, &ImageBlockView::setExpanded);
}

// The button's checked state is the only record of whether the block is open.
bool ImageBlockView::expanded() const {
    return disclosure_->isChecked();
}

// Serves both callers and clicks. Opening a folded block from code checks the button, whose
// toggled signal enters here again; that inner call finds the state already equal and goes no
// deeper. The outer call then sets the same arrow and visibility once more, which changes nothing.
void ImageBlockView::setExpanded(bool expanded) {
    if (disclosure_->isChecked() != expanded) disclosure_->setChecked(expanded);
    disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
}

ChunkSectionCard::ChunkSectionCard(const ChunkInspectorViewModel& model, std::size_t index,
                                   const std::optional<DocumentSource>& icons, QWidget* parent)
    : QFrame(parent) {
    // The index makes each card's name unique within the list.
    setObjectName(QStringLiteral("kb-section-card-%1").arg(index));
    // paintEvent() draws the background and the outline itself.
    setAttribute(Qt::WA_StyledBackground, false);
    const auto facts = model.card(index);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader(facts));
    layout->addWidget(makeBody(model, facts, icons));
}

QString ChunkSectionCard::priorityTooltip(double factor) {
    // Says what retrieval weighs: only annotations are raised, every other section is normal.
    return tr("Ranking factor ×%1 – annotations rank above all other sections; additional knowledge, summaries, "
              "content and image text rank alike. The similarity value itself is not changed.")
        .arg(qs(ChunkInspectorRules::factorText(factor)));
}

QWidget* ChunkSectionCard::makeHeader(const ChunkInspectorRules::CardFacts& facts) {
    auto* band = new QWidget(this);
    band->setObjectName("kb-card-header");
    // A plain QWidget paints a style sheet background only with this attribute.
    band->setAttribute(Qt::WA_StyledBackground, true);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const QColor accent = Style::color(SemanticColor::accent);
    const QColor orange = Style::color(SemanticColor::systemOrange);
    // The upper corner radius equals the 10 used in paintEvent(), so the band does not stick out
    // of the card's rounded corners.
    band->setStyleSheet(QStringLiteral("QWidget#kb-card-header { background: %1; border-top-left-radius: 10px; "
                                       "border-top-right-radius: 10px; }")
                            .arg(Style::css(ChunkInspectorLook::withAlpha(secondary, 0.07))));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    auto* badge = new QLabel(qs(facts.badge), band);
    badge->setObjectName("kb-card-badge");
    badge->setTextFormat(Qt::PlainText);
    badge->setFont(Style::font(11, true));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(20);
    const QColor fill =
        facts.extraSection ? ChunkInspectorLook::withAlpha(orange, 0.8) : ChunkInspectorLook::withAlpha(accent, 0.75);
    // Keeps the colour readable as a value; the style sheet holds it only as text.
    badge->setProperty("fill", fill);
    badge->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 2px 5px;").arg(Style::css(fill)));
    row->addWidget(badge);

    if (facts.page) {
        auto* page = caption(tr("Page %1").arg(*facts.page), secondary, band);
        page->setObjectName("kb-card-page");
        row->addWidget(page);
    }
    if (facts.headingPath) {
        auto* icon = new QLabel(band);
        icon->setPixmap(Symbols::pixmap("list.bullet.indent", accent, 12));
        row->addWidget(icon);
        // A path too long for the row loses its beginning, so its end stays readable.
        auto* path = new ElidedLabel(Qt::ElideLeft, band);
        path->setObjectName("kb-card-heading");
        path->setFont(Style::font(11));
        path->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
        path->setFullText(qs(*facts.headingPath));
        path->setToolTip(
            tr("Heading path – the section this piece belongs to; it is embedded with the text and "
               "named in citations"));
        // The path takes the spare width. Without a path an empty stretch does so, which keeps
        // priority and length at the right edge either way.
        row->addWidget(path, 1);
    } else {
        row->addStretch(1);
    }

    // The string returned by priorityLabel() lives until the end of this full expression, so its
    // c_str() is valid for tr() but must not be kept.
    const QString priorityText =
        tr("Search priority") + QStringLiteral(": ") + tr(ChunkInspectorRules::priorityLabel(facts.priority).c_str());
    auto* priority =
        caption(priorityText, facts.priorityStressed ? ChunkInspectorLook::withAlpha(orange, 0.8) : secondary, band);
    // caption() offers only normal or bold, so the weight in between is set afterwards.
    if (facts.priorityStressed) {
        QFont font = priority->font();
        font.setWeight(QFont::DemiBold);
        priority->setFont(font);
    }
    priority->setObjectName("kb-card-priority");
    priority->setToolTip(priorityTooltip(facts.factor));
    row->addWidget(priority);

    auto* length = caption(counted(static_cast<qlonglong>(facts.characters), tr("character"), tr("characters")),
                           Style::color(SemanticColor::tertiaryLabel), band);
    length->setObjectName("kb-card-length");
    row->addWidget(length);
    // With nothing shared the label is left out instead of showing a zero.
    if (facts.shared() >= 1) {
        auto* shared = caption(tr("%1 shared").arg(static_cast<qulonglong>(facts.shared())), accent, band);
        shared->setObjectName("kb-card-shared");
        row->addWidget(shared);
    }
    return band;
}

// Takes one of two ways: text without images goes into a single view with its shared ends marked,
// while text with images becomes a column of pieces and blocks without marks.
QWidget* ChunkSectionCard::makeBody(const ChunkInspectorViewModel& model, const ChunkInspectorRules::CardFacts& facts,
                                    const std::optional<DocumentSource>& icons) {
    auto* body = new QWidget(this);
    body->setObjectName("kb-card-body");
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const auto segments = ImageReferenceMarkup::segments(facts.cleanedText);
    // The text is not trimmed on this way, because the marks are counted from its first byte.
    if (segments.size() == 1 && std::holds_alternative<ImageReferenceMarkup::TextSegment>(segments.front())) {
        const auto marks = ChunkInspectorRules::markedBytes(facts.cleanedText, facts.span.head, facts.span.tail);
        const QString text = qs(facts.cleanedText);
        // Turns the byte offsets into lengths from either end. In "Größe ab", 10 bytes and 8 units
        // long, a headEnd of 7 gives a head of 5 units; a tailStart of 8 lies after 6 units, so
        // the tail is 8 - 6 = 2.
        const int head = utf16Length(facts.cleanedText, marks.headEnd);
        const int tail = static_cast<int>(text.size()) - utf16Length(facts.cleanedText, marks.tailStart);
        auto* view = new SectionTextView(text, head, tail, body);
        view->setObjectName("kb-card-text");
        column->addWidget(view);
        return body;
    }
    // Counts image segments as well, so text, image, text yields the names kb-card-piece-0 and
    // kb-card-piece-2.
    int position = 0;
    for (const auto& segment : segments) {
        if (const auto* piece = std::get_if<ImageReferenceMarkup::TextSegment>(&segment)) {
            // Breaks next to an image would show as blank lines on top of the column's own
            // spacing, so they are cut off.
            auto* view = new SectionTextView(trimmedLineBreaks(piece->text), 0, 0, body);
            view->setObjectName(QStringLiteral("kb-card-piece-%1").arg(position));
            column->addWidget(view);
        } else if (const auto* image = std::get_if<ImageReferenceMarkup::ImageSegment>(&segment)) {
            // An image name without a matching document still gets a block, only without icon and
            // open button.
            auto* block = new ImageBlockView(
                image->name, image->alt, image->description, model.imageDocument(image->name),
                [&model](const std::string& id) { model.openInspector(id); }, icons, body);
            column->addWidget(block);
        }
        ++position;
    }
    return body;
}

// Draws the card's ground before its children are painted, so the header band and the body lie on
// top of it.
void ChunkSectionCard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path. Moved in by half a pixel, the outline of a card
    // 100 wide runs from 0.5 to 99.5 and fills exactly the first and last pixel columns; on the
    // bare edge half of it would be clipped.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, 10, 10);
    // The fill comes before the outline, which would otherwise lose its inner half.
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(ChunkInspectorLook::withAlpha(Style::color(SemanticColor::secondaryLabel), 0.18), 1));
    painter.drawPath(path);
    QFrame::paintEvent(event);
}

}  // namespace kelvane
