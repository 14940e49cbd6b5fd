/*
 * Builds a welcome dialog of fixed width from top to bottom: icon, title and lead, then a
 * two-column grid of features, then one button that accepts. The features come from a list made on
 * each call, two of them only when their plug-in is built in, and the grid follows the length of
 * that list. Text wraps, so the height is settled at the very end, once everything is in the
 * layout.
 */
#include "Kelvane/window/ui/ProjectsIntroSheet.h"

#include "Kelvane/ui/Symbols.h"
#include "Kelvane/window/ui/SymbolLabel.h"
#include "platform/paths/BuiltInPlugins.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The entry's symbol in white on a rounded tile shaded from a lighter tint at the top.
class Tile final : public QWidget {
public:
    Tile(std::string symbol, SemanticColor tint, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
        // Leaves an even border round the symbol: 8 + 16 + 8 = 32, matching the rectangle used in
        // painting.
        setFixedSize(32, 32);
    }

protected:
    // The tint is turned into a colour on each paint, from the palette of that moment, so the tile
    // follows a palette change at its next repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor base = Style::color(tint_, palette());
        QLinearGradient gradient(0, 0, 0, height());
        // A factor of 118 makes the top 18 % brighter than the tint; the gradient runs down to the
        // plain tint at the bottom edge.
        gradient.setColorAt(0, base.lighter(118));
        gradient.setColorAt(1, base);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(tile, gradient);
        painter.drawPixmap(QRect(8, 8, 16, 16), Symbols::pixmap(symbol_, Qt::white, 16));
    }

private:
    std::string symbol_;
    SemanticColor tint_;
};

// Plain text keeps characters such as "<" or "&" from being read as markup. With word wrap the
// label's height depends on its width, which is why the sheet's height is fitted last.
QLabel* wrapping(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// Starts from the label's own palette and replaces only the text colour, leaving its other roles
// as they were.
void secondary(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, p));
    label->setPalette(p);
}

}  // namespace

bool ProjectsIntroSheet::embedded(std::string_view name) {
    return platform::BuiltInPlugins::embedded(name);
}

// The order of the list is the order on screen. Five entries always come first and the HTTP one
// last, with up to two plug-in entries between them, so the list holds six to eight.
std::vector<ProjectsIntroSheet::Feature> ProjectsIntroSheet::features() {
    auto entry = [](std::string icon, SemanticColor tint, const char* title, const char* subtitle) {
        // Each call makes new ids, so an id does not identify the same feature across two calls.
        return Feature{QUuid::createUuid(), std::move(icon), tint, tr(title), tr(subtitle)};
    };
    std::vector<Feature> list{
        entry("bubble.left.and.bubble.right.fill", SemanticColor::oskadelMint, "Chat with your documents",
              "Ask questions – every answer cites its sources."),
        entry("folder.fill", SemanticColor::systemBlue, "A folder on your computer",
              "A knowledge store is a normal folder, with all its subfolders – what you change in the file manager, "
              "the app follows."),
        entry("wand.and.stars", SemanticColor::systemOrange, "Summary and keywords",
              "Every new document is read, summarized and tagged."),
        entry("magnifyingglass", SemanticColor::systemPurple, "Search by meaning",
              "Finds the right passage even when you use other words."),
        entry("lock.laptopcomputer", SemanticColor::systemGreen, "Stays on this computer",
              "With a local model, no document leaves your computer."),
    };
    // An entry for a plug-in that is not built in is left out entirely; the later ones move up and
    // leave no gap in the grid.
    if (embedded("Postwing.appex"))
        list.push_back(entry("envelope.fill", SemanticColor::systemTeal, "Email replies",
                             "Draft answers right inside your mail program."));
    if (embedded("Tarnlow.appex"))
        list.push_back(entry("safari.fill", SemanticColor::systemIndigo, "Browser integration",
                             "Save web pages straight into a knowledge store."));
    list.push_back(entry("network", SemanticColor::systemIndigo, "HTTP interface",
                         "FileMaker, Xojo or your own scripts talk to Kelvane directly."));
    return list;
}

// Widgets are created with the sheet as parent, or with their cell inside it, so Qt deletes them
// along with it; the order of the calls below is the order from top to bottom.
ProjectsIntroSheet::ProjectsIntroSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("projects-intro-sheet"));
    setWindowTitle(tr("Welcome to your knowledge stores"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 28, 0, 22);
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("projects-intro-icon"));
    const QIcon programIcon = QApplication::windowIcon();
    // A program without a window icon gets a tinted symbol of the same 76 px, so the header keeps
    // its height either way.
    icon->setPixmap(programIcon.isNull()
                        ? Symbols::pixmap("doc.viewfinder", Style::color(SemanticColor::oskadelMint), 76)
                        : programIcon.pixmap(76, 76));
    icon->setFixedSize(76, 76);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(tr("Welcome to your knowledge stores"), this);
    title->setObjectName(QStringLiteral("projects-intro-title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Style::font(24, true));
    header->addWidget(title, 0, Qt::AlignHCenter);
    auto* lead = wrapping(tr("A knowledge store holds the documents of one topic – a folder on your computer, with "
                             "subfolders and tags. And it can do much more:"),
                          Style::font(13), this);
    lead->setObjectName(QStringLiteral("projects-intro-lead"));
    lead->setAlignment(Qt::AlignHCenter);
    lead->setMaximumWidth(leadWidth);
    secondary(lead);
    // Margins, not a fixed width, bound the lead: the sheet's height is asked for the width
    // the label really gets.
    auto* leadRow = new QHBoxLayout;
    // Half of the width left over goes to each side, which leaves the lead leadWidth in the
    // middle, or one pixel more when the difference is odd.
    const int side = (sheetWidth - leadWidth) / 2;
    leadRow->setContentsMargins(side, 0, side, 0);
    leadRow->addWidget(lead);
    header->addLayout(leadRow);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("projects-intro-grid"));
    grid->setContentsMargins(30, 0, 30, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // Equal stretch shares the width evenly between the columns, while the small minimum keeps
    // either from claiming more for its own sake.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    QFont semibold = Style::font(13);
    semibold.setWeight(QFont::DemiBold);
    const auto entries = features();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Feature& f = entries[i];
        auto* cell = new QWidget(this);
        // The number is the position in the list, not a fixed name for a feature: the HTTP entry
        // is number 5 without plug-in entries and number 7 with both.
        cell->setObjectName(QStringLiteral("projects-intro-feature-%1").arg(i));
        cell->setAccessibleName(f.title);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new Tile(f.icon, f.tint, cell), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* heading = wrapping(f.title, semibold, cell);
        heading->setObjectName(QStringLiteral("projects-intro-feature-title"));
        texts->addWidget(heading);
        auto* subtitle = wrapping(f.subtitle, Style::font(11), cell);
        subtitle->setObjectName(QStringLiteral("projects-intro-feature-subtitle"));
        secondary(subtitle);
        texts->addWidget(subtitle);
        // Takes up spare height below the subtitle, so heading and subtitle stay together at the
        // top beside the tile.
        texts->addStretch(1);
        row->addLayout(texts, 1);
        // Fills row by row, left before right: entry 5 lands in row 2, column 1. With seven
        // entries the last one stands alone on the left of row 3. Top alignment keeps a short cell
        // level with a taller neighbour.
        grid->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2), Qt::AlignTop);
    }
    column->addLayout(grid);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 26, 0, 26);
    go_ = new QPushButton(tr("Let's go"), this);
    go_->setObjectName(QStringLiteral("projects-intro-go"));
    QFont label = Style::font(14);
    label.setWeight(QFont::DemiBold);
    go_->setFont(label);
    go_->setMinimumWidth(160);
    go_->setMinimumHeight(32);
    const QColor mint = Style::color(SemanticColor::oskadelMint, palette());
    // A style sheet with its own background and border replaces the platform's button drawing, so
    // the pressed look has to be given as well: a darker shade of the same mint.
    go_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px; "
                                      "padding: 6px 18px; } QPushButton:pressed { background: %2; }")
                           .arg(mint.name(), mint.darker(115).name()));
    // Return presses this button, so the sheet can be closed from the keyboard without moving the
    // focus first.
    go_->setDefault(true);
    footer->addWidget(go_, 0, Qt::AlignHCenter);
    column->addLayout(footer);
    connect(go_, &QPushButton::clicked, this, &QDialog::accept);
    // Has to stay last: the wrapped labels' heights are known only for a given width, and a widget
    // added afterwards would not be counted.
    fitHeightToWidth(this);
}

}  // namespace kelvane
