/*
 * Inspects a Qt window by measurement and reports layout and text defects as Finding records. Each
 * rule is a free function that walks the widgets shown in one window, compares geometry, font
 * metrics or rendered pixels, and returns its own list, so the rules do not depend on each other's
 * results. check runs the layout and text rules over the window and its visible child windows,
 * while checkEdges runs those about wasted room, sideways scrolling and edges. The helpers in the
 * unnamed namespaces decide which widgets belong to a window, what is deliberately on top of
 * something else, and what the user can still scroll to. Sizes and positions are read as they
 * stand, so the window must have been laid out before a rule is called.
 */
#include "tests/screens/ScreenChecks.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTreeView>
#include <QFocusFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRubberBand>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace kelvane::screens {

namespace {

// Builds the name a finding shows, for example QLabel "status" (Ready): class, then object name,
// then up to 40 characters of a label's or button's text. A widget with neither name nor text
// gives the bare class name, and cutAtWindowEdge compares against exactly that to leave out
// widgets whose name would tell the reader nothing.
std::string describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += " \"" + w->objectName().toStdString() + "\"";
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    if (!text.isEmpty()) out += " (" + text.left(40).toStdString() + ")";
    return out;
}

//! Whether `widget` is an item of `layout` or of one of the layouts inside it.
bool inLayout(QLayout* layout, QWidget* widget) {
    // Nested layouts place widgets that share one parent widget, so a look at the outer layout's
    // items alone would take a widget in an inner row for one placed by hand.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item) continue;
        if (item->widget() == widget) return true;
        if (QLayout* inner = item->layout(); inner && inLayout(inner, widget)) return true;
    }
    return false;
}

//! The widgets of `window` shown with it, the window's own ones only (not other windows).
template <typename T>
std::vector<T*> shownIn(QWidget& window) {
    // findChildren goes through all descendants but leaves out `window` itself, so a rule that
    // also needs the window adds it to the list.
    std::vector<T*> out;
    for (T* w : window.findChildren<T*>()) {
        // The window() test drops widgets of child dialogs, which get their own pass through
        // windowsOf and would otherwise be reported twice. isVisibleTo asks whether the widget
        // would show if the window did, so the window itself need not be on screen.
        if (w->window() != &window || !w->isVisibleTo(&window)) continue;
        out.push_back(w);
    }
    return out;
}

// The given window comes first whether or not it is visible; a descendant window must really be
// visible. The search is recursive, so a dialog opened by a dialog is in the list too, and callers
// must not call this again on the results.
std::vector<QWidget*> windowsOf(QWidget& window) {
    std::vector<QWidget*> out{&window};
    for (QWidget* w : window.findChildren<QWidget*>())
        if (w->isWindow() && w->isVisible() && !qobject_cast<QMenu*>(w)) out.push_back(w);
    return out;
}

//! The part of `part` (in `w`'s coordinates) that the window shows, after every ancestor up to
//! the window (and `w` itself when `byItself`) cut it, and the innermost one that cut it sideways.
struct Shown {
    // Half-open edges make the width simply right - left, without the one-pixel correction that
    // QRect::right() needs.
    int left, top, right, bottom;  // window coordinates, right and bottom exclusive
    // Stays null as long as nothing takes more than one pixel off the left or right side; a cut
    // from above or below does not set it.
    QWidget* cutBy = nullptr;
    bool any() const { return right > left && bottom > top; }
};

// Starts from the full rectangle and narrows it by each ancestor's box in turn. A part 100 px wide
// at x = 250 inside a parent that ends at x = 300 comes out as 250 to 300, with that parent as
// cutBy.
Shown shownPart(QWidget& window, QWidget* w, const QRect& part, bool byItself) {
    const QPoint at = w == &window ? part.topLeft() : w->mapTo(&window, part.topLeft());
    Shown s{at.x(), at.y(), at.x() + part.width(), at.y() + part.height()};
    // The window has no ancestor within these coordinates, so it starts with itself even when
    // byItself is false.
    for (QWidget* p = byItself || w == &window ? w : w->parentWidget(); p; p = p->parentWidget()) {
        const QPoint o = p == &window ? QPoint(0, 0) : p->mapTo(&window, QPoint(0, 0));
        const int left = std::max(s.left, o.x()), right = std::min(s.right, o.x() + p->width());
        // The walk runs from the inside out and the first cutter is kept, so the finding names the
        // nearest culprit. The one-pixel slack absorbs rounding in layouts. This test has to come
        // before s.left and s.right are overwritten below.
        if (!s.cutBy && (left > s.left + 1 || right < s.right - 1)) s.cutBy = p;
        s.left = left;
        s.right = right;
        s.top = std::max(s.top, o.y());
        s.bottom = std::min(s.bottom, o.y() + p->height());
        // A dialog can have a parent widget in another window, whose box says nothing about what
        // this window shows, so the walk ends here.
        if (p == &window) break;
    }
    return s;
}

//! Whether the user can scroll sideways to what `viewport` cuts off: it is a scroll area's
//! viewport with a horizontal scroll bar on screen, or one that moves with a bar of the same
//! range on screen (a list's header row above the list).
bool scrollsSideways(QWidget& window, QWidget* viewport) {
    // The innermost scroll area around `viewport` decides: once one is found, the loop returns
    // true or false and does not look at areas further out.
    for (QWidget* p = viewport; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
            const QScrollBar* own = area->horizontalScrollBar();
            if (own->isVisible()) return true;
            // A range of zero means there is nothing to scroll to, so no other bar can bring the
            // cut part into view either.
            if (own->maximum() <= 0) return false;
            // The companion bar is recognised by its range alone: a header row whose own hidden
            // bar ends at 240 is matched by a visible horizontal bar that ends at 239, 240 or 241.
            for (QScrollBar* bar : window.findChildren<QScrollBar*>())
                if (bar != own && bar->orientation() == Qt::Horizontal && bar->isVisibleTo(&window) &&
                    std::abs(bar->maximum() - own->maximum()) <= 1)
                    return true;
            return false;
        }
    return false;
}

// With AutoText a label chooses by its content, so the same guess is made here. Callers use the
// answer to keep tags from being measured or compared as if they were visible letters.
bool richText(const QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    return format == Qt::RichText || format == Qt::MarkdownText ||
           (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text as the user reads it, so that word searches and width measurements do not trip over
// tags or shortcut marks.
QString shownText(const QLabel* label) {
    QString text = label->text();
    if (richText(label)) return QTextDocumentFragment::fromHtml(text).toPlainText();
    // Without a buddy a label draws "&" as it is, so the mark is removed just for labels that have
    // one. The lookahead spares the first of two: "Save && close" becomes "Save & close".
    if (label->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

//! Where a label draws its text: all of its contents for wrapped text or several lines, else
//! the line's own width placed by the label's alignment.
QRect labelTextRect(const QLabel* label) {
    // The margin lies inside the contents rectangle, so it comes off on all four sides before the
    // text is placed.
    const int m = label->margin();
    const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    const QString text = label->text();
    if (label->wordWrap() || text.contains(QLatin1Char('\n'))) return room;
    int width = 0;
    if (richText(label)) {
        // Rich text has no single font to measure with, so a document lays it out. Its margin is
        // set to zero because the default one would be added to the width.
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        if (label->textFormat() == Qt::MarkdownText)
            document.setMarkdown(text);
        else
            document.setHtml(text);
        width = static_cast<int>(std::ceil(document.idealWidth()));
    } else {
        // A negative indent means that the label works one out for itself; it counts as zero here
        // so that it cannot make the text look narrower.
        width = label->fontMetrics().horizontalAdvance(shownText(label)) + std::max(label->indent(), 0);
    }
    // The width is deliberately not limited to the room, so a text that is too long reaches past
    // it, whereas the height is. In a room 200 px wide, right-aligned text of 80 px starts 120 px
    // from the left edge.
    return QStyle::alignedRect(label->layoutDirection(),
                               QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                               QSize(width, std::min(label->fontMetrics().height(), room.height())), room);
}

//! Widgets whose children are parts of their own (a combo box's line edit, a spin box's
//! field, a scroll area's bars): what lies over what there is the widget's own business.
bool composite(const QWidget* w) {
    // A new kind of widget with inner parts belongs in this list, or coveredSiblings compares
    // those parts with each other and cutAtWindowEdge reports them one by one.
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QScrollBar*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QSplitter*>(w) ||
           qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QTabWidget*>(w) ||
           qobject_cast<const QMenu*>(w);
}

// Things that lie over or beside content by nature, or that let clicks through. coveredSiblings
// ignores them both as the cover and as the covered, and cutAtWindowEdge does not report them for
// reaching past the edge.
bool decoration(const QWidget* w) {
    return w->testAttribute(Qt::WA_TransparentForMouseEvents) || qobject_cast<const QScrollBar*>(w) ||
           qobject_cast<const QSplitterHandle*>(w) || qobject_cast<const QSizeGrip*>(w) ||
           qobject_cast<const QRubberBand*>(w) || qobject_cast<const QFocusFrame*>(w);
}

//! A field opened over what it edits (a name renamed in place) covers it on purpose.
bool inlineEditor(QWidget* w) {
    // Read-only text fields do not count, since nothing is being edited in them. A spin box counts
    // in either state.
    const auto editable = [](QWidget* e) {
        if (auto* line = qobject_cast<QLineEdit*>(e)) return !line->isReadOnly();
        if (auto* text = qobject_cast<QTextEdit*>(e)) return !text->isReadOnly();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(e)) return !plain->isReadOnly();
        return qobject_cast<QAbstractSpinBox*>(e) != nullptr;
    };
    if (editable(w)) return true;
    // The editor may sit inside a frame or a small panel, so one visible editable field anywhere
    // inside is enough to exempt the whole widget from the covering rule.
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->isVisibleTo(w) && editable(child)) return true;
    return false;
}

// Draws the widget into an image of its own size, one image pixel per widget pixel, so positions
// in the image can be compared directly with geometry. `flags` decide whether the background and
// the children are part of it. The widget must not be empty, since an image without size cannot be
// painted on.
QImage painted(QWidget* w, QWidget::RenderFlags flags) {
    QImage image(w->size(), QImage::Format_ARGB32);
    // What the widget does not paint keeps alpha 0, which is how the pixel counts tell untouched
    // places from drawn ones.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    w->render(&painter, QPoint(), QRegion(), flags);
    return image;
}

//! Text and drawing stand out from what they lie on by this much grey; a panel's fill, a
//! frame's line or a row's shading do not.
constexpr int inkContrast = 90;
//! Fewer such pixels are a stray edge, not a covered glyph.
constexpr int inkPixels = 8;

// The German the English interface has been seen to keep, as whole words.
const QStringList& germanWords() {
    // Built on the first call and shared afterwards. The search is case-sensitive, so each
    // capitalisation to be found needs its own entry, and a word that is also good English must
    // stay out because it would report correct text.
    static const QStringList words{
        QStringLiteral("lokal"),      QStringLiteral("Abschnitt"),  QStringLiteral("Abschnitte"),
        QStringLiteral("Dokument"),   QStringLiteral("Dokumente"),  QStringLiteral("Einstellungen"),
        QStringLiteral("Speichern"),  QStringLiteral("Abbrechen"),  QStringLiteral("Löschen"),
        QStringLiteral("Schließen"),  QStringLiteral("Öffnen"),     QStringLiteral("Fehler"),
        QStringLiteral("Datei"),      QStringLiteral("Dateien"),    QStringLiteral("Ordner"),
        QStringLiteral("Vorlage"),    QStringLiteral("Vorlagen"),   QStringLiteral("Entwurf"),
        QStringLiteral("Beleg"),      QStringLiteral("Belege"),     QStringLiteral("Frage"),
        QStringLiteral("Antwort"),    QStringLiteral("Suche"),      QStringLiteral("Wissensspeicher"),
        QStringLiteral("Hinzufügen"), QStringLiteral("Zurück"),     QStringLiteral("Weiter"),
        QStringLiteral("Fertig"),     QStringLiteral("Bitte"),      QStringLiteral("keine"),
        QStringLiteral("nicht"),      QStringLiteral("oder"),       QStringLiteral("und"),
        QStringLiteral("für"),        QStringLiteral("über"),       QStringLiteral("Seite"),
        QStringLiteral("Seiten"),     QStringLiteral("Übersicht"),  QStringLiteral("Vorschau"),
        QStringLiteral("Verlauf"),    QStringLiteral("Tabelle"),    QStringLiteral("Spalte"),
        QStringLiteral("Spalten"),    QStringLiteral("Zeile"),      QStringLiteral("Zeilen"),
        QStringLiteral("Betrag"),     QStringLiteral("Summe"),      QStringLiteral("Gesamt"),
        QStringLiteral("Währung"),    QStringLiteral("Schlagwort"), QStringLiteral("Schlagwörter"),
        QStringLiteral("Hinweis"),    QStringLiteral("Auswertung"), QStringLiteral("Auslesung"),
        QStringLiteral("Freigabe"),   QStringLiteral("Tresor"),     QStringLiteral("Ergebnis"),
        QStringLiteral("Sekunden"),   QStringLiteral("Minuten"),    QStringLiteral("Stunden"),
    };
    return words;
}

//! Why `text` is not English: a German quotation mark or a German word; empty when it is.
QString germanIn(const QString& text) {
    // „…“ and ‚…‘ open low; »…« and «…» are the guillemets. A lone “ is English too.
    for (const QChar mark : {QChar(0x201E), QChar(0x201A), QChar(0x00BB), QChar(0x00AB)})
        if (text.contains(mark)) return QStringLiteral("the quotation mark ") + mark;
    // Compiled once from the list, since it runs on each text of a window. The entries are escaped
    // so that they are taken literally.
    static const QRegularExpression word = [] {
        QStringList escaped;
        for (const QString& w : germanWords()) escaped << QRegularExpression::escape(w);
        // The guards on both sides make it whole words and count a hyphen as part of a word: "und"
        // is found in "a und b" but not in "Hund" or "und-so". The Unicode option makes \w include
        // letters such as ö, so that an umlaut beside a match also counts as part of the word.
        // Entries that begin alike, such as "Seite" and "Seiten", may stand in any order, because
        // the closing guard forces the full word.
        return QRegularExpression(
            QStringLiteral("(?<![\\w-])(") + escaped.join(QLatin1Char('|')) + QStringLiteral(")(?![\\w-])"),
            QRegularExpression::UseUnicodePropertiesOption);
    }();
    if (const auto match = word.match(text); match.hasMatch())
        return QStringLiteral("the word \"") + match.captured(1) + QLatin1Char('"');
    return {};
}

}  // namespace

// There is no default branch, so a compiler that warns about unhandled enum values points at a new
// rule without a name. Such a value falls through to the empty string.
const char* ruleName(Finding::Rule rule) {
    switch (rule) {
        case Finding::Rule::overlap: return "overlap";
        case Finding::Rule::cutText: return "cut text";
        case Finding::Rule::titleTwice: return "title names the program twice";
        case Finding::Rule::covered: return "covered";
        case Finding::Rule::clipped: return "clipped";
        case Finding::Rule::shortTextArea: return "short text area";
        case Finding::Rule::foreignText: return "foreign text";
        case Finding::Rule::elidedWithRoom: return "elided with room";
        case Finding::Rule::sidewaysBar: return "sideways bar";
        case Finding::Rule::cutAtEdge: return "cut at the window edge";
        case Finding::Rule::offScreen: return "off screen";
        case Finding::Rule::cutMidWord: return "sentence cut mid-word";
    }
    return "";
}

// Compares the widgets that one parent arranges, pair by pair, by their rectangles. Widgets placed
// by hand are left to coveredSiblings, which looks at pixels because lying on top can be intended
// there.
std::vector<Finding> overlappingSiblings(QWidget& window) {
    std::vector<Finding> out;
    std::vector<QWidget*> parents = shownIn<QWidget>(window);
    // shownIn leaves the window out, yet its own layout usually holds the largest pieces.
    parents.push_back(&window);
    for (QWidget* parent : parents) {
        QLayout* layout = parent->layout();
        // A splitter lays its panes out without a layout; given less than their minimums it
        // lets them overlap.
        auto* splitter = qobject_cast<QSplitter*>(parent);
        // A stack shows its pages in one place by design.
        if (!splitter && (!layout || qobject_cast<QStackedLayout*>(layout))) continue;
        std::vector<QWidget*> items;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Hidden widgets keep an old geometry and empty ones cover nothing; both would give
            // false pairs.
            if (!w || w->isWindow() || !w->isVisibleTo(&window) || w->width() <= 0 || w->height() <= 0) continue;
            // indexOf also answers for a splitter's handles, so they are excluded by type. For a
            // layout, only what the layout or an inner one places is compared.
            if (splitter ? splitter->indexOf(w) >= 0 && !qobject_cast<QSplitterHandle*>(w) : inLayout(layout, w))
                items.push_back(w);
        }
        // Starting the inner loop at i + 1 reports each pair once and keeps a widget from being
        // compared with itself.
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                // Siblings share their parent's coordinates, so their rectangles intersect without
                // mapping. Panes covering x = 0 to 99 and 98 to 199 share two columns and are
                // reported; sharing a single column or row is accepted as a touching edge.
                const QRect both = items[i]->geometry() & items[j]->geometry();
                if (both.width() > 1 && both.height() > 1)
                    out.push_back({Finding::Rule::overlap,
                                   describe(items[i]) + " overlaps " + describe(items[j]) + " in " + describe(parent)});
            }
    }
    return out;
}

// Works in three passes, for labels, buttons and the cells of views that do not shorten their
// text. Each estimates the width the text needs and reports it when that exceeds the room by more
// than one pixel.
std::vector<Finding> cutLabels(QWidget& window) {
    std::vector<Finding> out;
    for (QLabel* label : shownIn<QLabel>(window)) {
        QString text = label->text();
        // A label that shows a picture draws no text, so there is nothing to measure.
        if (text.isEmpty() || !label->pixmap().isNull()) continue;
        if (label->wordWrap()) {
            // Wrapped text needs the height its lines take at the label's width.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                out.push_back({Finding::Rule::cutText, describe(label) + ": " + std::to_string(needed) +
                                                           " px of wrapped text in " + std::to_string(label->height()) +
                                                           " px"});
            // Width is no measure for wrapped text, so the one-line test below must not see it.
            continue;
        }
        // The metrics would add several lines up to one long one and report a label that fits.
        if (text.contains(QLatin1Char('\n'))) continue;
        const Qt::TextFormat format = label->textFormat();
        if (format == Qt::RichText || format == Qt::MarkdownText ||
            (format == Qt::AutoText && Qt::mightBeRichText(text)))
            continue;
        // A buddy's "&" marks the shortcut and is not drawn.
        if (label->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // Plain text on one line can be measured directly. With contents 100 px wide and a margin
        // of 4 the room is 92 px, so a text of 93 px passes and one of 94 px is reported.
        const int needed = label->fontMetrics().horizontalAdvance(text) + std::max(label->indent(), 0);
        const int room = label->contentsRect().width() - 2 * label->margin();
        if (needed > room + 1)
            out.push_back({Finding::Rule::cutText, describe(label) + ": " + std::to_string(needed) + " px of text in " +
                                                       std::to_string(room) + " px"});
    }
    // A button draws its text from its own contents without "…".
    for (QAbstractButton* button : shownIn<QAbstractButton>(window)) {
        QString text = button->text();
        // Shortcut marks are not drawn, and a doubled one is drawn once, so the single marks go
        // before measuring.
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // A button that wraps its text says so by its height for a width.
        if (text.isEmpty() || text.contains(QLatin1Char('\n')) || button->hasHeightForWidth()) continue;
        int needed = button->fontMetrics().horizontalAdvance(text);
        // The icon stands beside the text, with 4 px allowed for the gap between them.
        if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
        // The full width counts as room, padding included, so a finding means that the text is
        // wider than the whole button.
        int room = button->width();
        if (auto* tool = qobject_cast<QToolButton*>(button)) {
            // These two styles do not put the text beside the icon: one leaves it out, the other
            // sets it below, so a sum of both widths would be wrong.
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly ||
                tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                continue;
            // Here the platform's style decides whether the text appears next to the icon, so the
            // need cannot be known from the button.
            if (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()) continue;
            // The arrow that opens the menu takes its own strip of the button away from the text.
            if (tool->popupMode() == QToolButton::MenuButtonPopup)
                room -= tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tool);
        } else if (!qobject_cast<QPushButton*>(button)) {
            continue;  // check boxes and radio buttons wrap or elide in their own ways
        }
        if (needed > room + 1)
            out.push_back({Finding::Rule::cutText, describe(button) + ": " + std::to_string(needed) +
                                                       " px of text in a button of " + std::to_string(room) + " px"});
    }
    // Cells of a view that does not elide.
    for (QAbstractItemView* view : shownIn<QAbstractItemView>(window)) {
        // Views that elide show a "…" and are the business of elidedWithRoom.
        if (view->textElideMode() != Qt::ElideNone || !view->model()) continue;
        const QAbstractItemModel* model = view->model();
        const QRect viewport = view->viewport()->rect();
        // The limits of 500 rows and 40 columns keep the time bounded on large models; cells
        // beyond them are not examined. Rows are taken directly under the root index, so a tree's
        // nested rows are not visited.
        for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 500); ++row)
            for (int column = 0; column < std::min(model->columnCount(view->rootIndex()), 40); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QRect cell = view->visualRect(index);
                // Cells scrolled out of sight are passed over, which also drops hidden ones, as
                // their rectangle is empty.
                if (!cell.intersects(viewport)) continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                // A widget set into the cell draws its own content, so the model's text says
                // nothing about the room needed.
                if (text.isEmpty() || text.contains(QLatin1Char('\n')) || view->indexWidget(index)) continue;
                QFont font = view->font();
                // The model may give a cell its own font, a bold total for instance, which is
                // wider than the view's.
                if (const QVariant f = index.data(Qt::FontRole); f.canConvert<QFont>()) font = f.value<QFont>();
                // 6 px are allowed for the padding around the text. A text of 90 px therefore
                // needs 96, which passes in a cell of 95 px and is reported in one of 94 px.
                int needed = QFontMetrics(font).horizontalAdvance(text) + 6;
                if (!index.data(Qt::DecorationRole).isNull()) needed += view->iconSize().width() + 4;
                if (needed > cell.width() + 1)
                    out.push_back({Finding::Rule::cutText, describe(view) + ": the cell \"" +
                                                               text.left(40).toStdString() + "\" needs " +
                                                               std::to_string(needed) + " px in " +
                                                               std::to_string(cell.width()) + " px, not elided"});
            }
    }
    return out;
}

// Finds widgets placed by hand over something readable. For each one it paints what would be
// visible beneath, paints the widget itself, and counts the pixels where text or drawing gets
// lost. Plain backgrounds lying under it are therefore no finding, whatever the rectangles say.
std::vector<Finding> coveredSiblings(QWidget& window) {
    std::vector<Finding> out;
    std::vector<QWidget*> parents = shownIn<QWidget>(window);
    parents.push_back(&window);
    for (QWidget* parent : parents) {
        // Overlap is normal inside these: their children are their own parts, or pages that share
        // one place.
        if (composite(parent) || qobject_cast<QStackedLayout*>(parent->layout())) continue;
        QLayout* layout = parent->layout();
        std::vector<QWidget*> children;
        // The list of children is also the stacking order, lowest first, and raise() and lower()
        // change it. The loops below rely on this: a child with a smaller index lies underneath.
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && w->isVisibleTo(&window) && w->width() > 0 && w->height() > 0)
                children.push_back(w);
        }
        // What the parent draws itself (a view's cells, a custom drawing) lies under all of them.
        std::optional<QImage> own;
        for (std::size_t j = 0; j < children.size(); ++j) {
            QWidget* above = children[j];
            const bool laidOut = layout && inLayout(layout, above);
            // Widgets in the layout are compared by overlappingSiblings; decorations and open
            // editors are meant to lie on top.
            if (laidOut || decoration(above) || inlineEditor(above)) continue;
            const QRect at = above->geometry();
            // The picture under `above`: the parent's own drawing, then each sibling below it.
            QImage under(at.size(), QImage::Format_ARGB32);
            under.fill(Qt::transparent);
            std::vector<QWidget*> below;
            {
                // The painter lives in its own block so that it has finished with `under` before
                // the pixels are read.
                QPainter painter(&under);
                // Painted when the first candidate turns up and then reused, as most of the cost
                // lies in rendering. Children are left out of the picture, since the siblings
                // below are added one at a time.
                if (!own) own = painted(parent, QWidget::DrawWindowBackground);
                painter.drawImage(QPoint(0, 0), *own, at);
                // Drawing from the lowest sibling up to the one just below `above` reproduces the
                // real stacking, so text that a middle sibling already hides is not counted again.
                for (std::size_t i = 0; i < j; ++i) {
                    QWidget* w = children[i];
                    const QRect both = w->geometry() & at;
                    if (both.isEmpty() || decoration(w)) continue;
                    below.push_back(w);
                    // Moves the sibling into the picture's coordinates: with the sibling at x = 30
                    // and `above` at x = 50 it is drawn at x = -20, and the image cuts off the
                    // rest.
                    painter.drawImage(w->geometry().topLeft() - at.topLeft(),
                                      painted(w, QWidget::DrawWindowBackground | QWidget::DrawChildren));
                }
            }
            // Without DrawWindowBackground, a background the widget does not fill itself stays
            // transparent, so a see-through overlay does not count as covering what shines through
            // it.
            const QImage top = painted(above, QWidget::DrawChildren);
            // The grey most of the picture under it has: what stands out from it is text or drawing.
            std::map<int, int> greys;
            // Greys are counted in steps of 8, so slight shading and gradients fall together.
            // Pixels that are at least half transparent say nothing about the ground.
            for (int y = 0; y < under.height(); ++y)
                for (int x = 0; x < under.width(); ++x)
                    if (qAlpha(under.pixel(x, y)) > 128) ++greys[qGray(under.pixel(x, y)) / 8];
            // Nothing opaque lies beneath, so nothing can be covered; max_element below also needs
            // at least one entry.
            if (greys.empty()) continue;
            // Takes the middle of the most frequent step: grey 243 falls into step 30, which gives
            // a ground of 30 * 8 + 4 = 244.
            const int ground = std::max_element(
                                   greys.begin(), greys.end(),
                                   [](auto& a, auto& b) {
                                       return a.second < b.second;
                                   })->first *
                                   8 +
                               4;
            int ink = 0;
            for (int y = 0; y < under.height(); ++y)
                for (int x = 0; x < under.width(); ++x) {
                    const QRgb u = under.pixel(x, y);
                    const QRgb t = top.pixel(x, y);
                    if (qAlpha(u) <= 128 || qAlpha(t) <= 128) continue;
                    // Two conditions make a lost pixel: it stands out from the ground, and the
                    // cover changes it visibly. On a ground of 244, text of grey 20 under a cover
                    // of grey 240 differs by 224 and by 220 and counts. Row shading of grey 200
                    // differs from the ground by 44 and does not.
                    if (std::abs(qGray(u) - ground) > inkContrast && std::abs(qGray(u) - qGray(t)) > inkContrast / 2)
                        ++ink;
                }
            if (ink < inkPixels) continue;
            std::string what;
            // Lists all siblings that `above` touches, not just those whose pixels were counted.
            // When there are none, the ink can only come from the parent's own drawing.
            for (QWidget* w : below) what += (what.empty() ? "" : ", ") + describe(w);
            if (what.empty()) what = "what " + describe(parent) + " draws";
            out.push_back({Finding::Rule::covered,
                           describe(above) + " covers " + std::to_string(ink) + " px of text or drawing of " + what});
        }
    }
    return out;
}

// Reports labels, buttons and tabs that an ancestor cuts off sideways where no scroll bar brings
// the rest into view. For tabs the bar itself counts as a possible cutter.
std::vector<Finding> clippedItems(QWidget& window) {
    std::vector<Finding> out;
    // A label narrower than its own text is the rule "cut text"; here what holds it cuts it.
    const auto cut = [&](QWidget* w, const QRect& part, const std::string& what, bool byItself) {
        const Shown s = shownPart(window, w, part, byItself);
        const int width = part.width();
        // Something scrolled fully out above or below has no visible rows and is no sideways cut.
        // Parts of up to 2 px are too narrow to judge.
        if (s.bottom <= s.top || width <= 2) return;
        const int shownWidth = std::max(0, s.right - s.left);
        // One missing pixel is tolerated. Scrolling is asked of the innermost cutter, as that is
        // the one whose viewport hides the part.
        if (shownWidth >= width - 1 || !s.cutBy || scrollsSideways(window, s.cutBy)) return;
        out.push_back({Finding::Rule::clipped, what + ": " + std::to_string(shownWidth) + " of " +
                                                   std::to_string(width) + " px shown, cut by " + describe(s.cutBy)});
    };
    for (QLabel* label : shownIn<QLabel>(window)) {
        if (label == &window || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        // Passes the rectangle of the text and not that of the label, so a label that loses empty
        // space at its side is not reported.
        cut(label, labelTextRect(label), describe(label), false);
    }
    for (QAbstractButton* button : shownIn<QAbstractButton>(window)) {
        // A tab bar's own arrows come and go with its tabs, which are checked below.
        if (qobject_cast<QTabBar*>(button->parentWidget())) continue;
        // A button's frame is part of what the user sees, so its full rectangle has to be shown.
        cut(button, button->rect(), describe(button), false);
    }
    for (QTabBar* bar : shownIn<QTabBar>(window)) {
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const std::string what = describe(bar) + " tab \"" + bar->tabText(i).toStdString() + "\"";
            const QRect tab = bar->tabRect(i);
            // The tab is shrunk by a pixel on each side because styles let tabs overlap the bar's
            // border slightly. A tab outside the bar is reported as such; the others are tested
            // against the bar and its ancestors.
            if (!bar->rect().contains(tab.adjusted(1, 1, -1, -1)))
                out.push_back({Finding::Rule::clipped, what + " lies outside the bar"});
            else
                cut(bar, tab, what, true);
        }
        // The visible tool buttons directly below a tab bar are its scroll arrows, so one of them
        // is proof that the tabs do not fit. The loop stops there to give one finding per bar, not
        // one per arrow.
        for (QToolButton* arrow : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (arrow->isVisibleTo(&window)) {
                out.push_back({Finding::Rule::clipped, describe(bar) + ": its tabs need the scroll arrows"});
                break;
            }
    }
    return out;
}

// Reports editable text fields that have to scroll while showing fewer than about four lines.
// Read-only and disabled fields are exempt, as nobody writes in them.
std::vector<Finding> shortTextAreas(QWidget& window) {
    std::vector<Finding> out;
    for (QAbstractScrollArea* area : shownIn<QAbstractScrollArea>(window)) {
        // Stays null for scroll areas that hold no text document, such as lists, and the test
        // below then skips them.
        QTextDocument* document = nullptr;
        bool readOnly = true;
        if (auto* edit = qobject_cast<QTextEdit*>(area)) {
            document = edit->document();
            readOnly = edit->isReadOnly();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(area)) {
            document = plain->document();
            readOnly = plain->isReadOnly();
        }
        if (!document || readOnly || !area->isEnabled()) continue;
        // A field that holds all of its text is as high as it needs to be (one that grows
        // with its text starts with one line); one that a scrolled page shows in part is
        // whole once the page scrolls to it.
        if (area->verticalScrollBar()->maximum() <= 0) continue;
        const int shownHeight = area->viewport()->height();
        const int line = QFontMetrics(document->defaultFont()).lineSpacing();
        // The document keeps its margin above and below the text, so it comes off twice.
        const int room = shownHeight - 2 * static_cast<int>(document->documentMargin());
        // The viewport may be 2 px short of four lines. With lines of 17 px and a margin of 4, a
        // viewport of 70 px leaves 62; 64 is less than 68, so it is reported as 62 / 17 = 3 lines.
        // One of 74 px leaves 66 and passes.
        if (room + 2 < 4 * line)
            out.push_back({Finding::Rule::shortTextArea, describe(area) + ": " +
                                                             std::to_string(room / std::max(line, 1)) +
                                                             " lines shown of text that does not fit"});
    }
    return out;
}

// Searches the texts a window shows or offers on hovering for leftovers of German, and does
// nothing unless the language is exactly "en". Texts that a user may have typed are left out,
// since those can rightly be in any language.
std::vector<Finding> foreignText(QWidget& window, const QString& language) {
    std::vector<Finding> out;
    if (language != QStringLiteral("en")) return out;
    // Each text gives at most one finding, naming the first mark or word found in it and where it
    // appears.
    const auto look = [&](const QWidget* w, const QString& where, const QString& text) {
        if (text.isEmpty()) return;
        if (const QString why = germanIn(text); !why.isEmpty())
            out.push_back({Finding::Rule::foreignText, describe(w) + " " + where.toStdString() + ": " +
                                                           why.toStdString() + " in \"" + text.left(60).toStdString() +
                                                           "\""});
    };
    look(&window, QStringLiteral("title"), window.windowTitle());
    for (QWidget* w : shownIn<QWidget>(window)) {
        look(w, QStringLiteral("tool tip"), w->toolTip());
        // Uses the text without tags, so that attribute values in the markup are not searched.
        if (auto* label = qobject_cast<QLabel*>(w)) look(w, QStringLiteral("text"), shownText(label));
        if (auto* button = qobject_cast<QAbstractButton*>(w)) look(w, QStringLiteral("text"), button->text());
        if (auto* box = qobject_cast<QGroupBox*>(w)) look(w, QStringLiteral("title"), box->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) look(w, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            look(w, QStringLiteral("placeholder"), edit->placeholderText());
            // What stands in an editable field is the user's own; a read-only one shows text from
            // the program.
            if (edit->isReadOnly()) look(w, QStringLiteral("text"), edit->toPlainText());
        }
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            look(w, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto* bar = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i) {
                look(w, QStringLiteral("tab"), bar->tabText(i));
                look(w, QStringLiteral("tab tool tip"), bar->tabToolTip(i));
            }
        // The list of an editable combo box can contain entries typed by the user, so it is not
        // searched.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) look(w, QStringLiteral("item"), combo->itemText(i));
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            // The same limits as in cutLabels bound the work on large models, again for rows
            // directly under the root index.
            const int columns = std::min(model->columnCount(view->rootIndex()), 40);
            for (int column = 0; column < columns; ++column)
                look(w, QStringLiteral("header"), model->headerData(column, Qt::Horizontal).toString());
            for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 500); ++row)
                for (int column = 0; column < columns; ++column) {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    look(w, QStringLiteral("cell"), index.data(Qt::DisplayRole).toString());
                    look(w, QStringLiteral("cell tool tip"), index.data(Qt::ToolTipRole).toString());
                }
        }
    }
    // Menu entries are actions and not widgets, so the loop above does not meet them. They are
    // reported under the window's name because an action has no place of its own.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->isVisible() && !action->isSeparator()) {
            look(&window, QStringLiteral("action"), action->text());
        }
    }
    return out;
}

// Goes through the child windows by itself, which is why check calls it once, outside its loop
// over windows.
std::vector<Finding> titleNamingTheProgramTwice(QWidget& window, const QString& programName) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        QString title = w->windowTitle();
        // This is Qt's placeholder for the mark of unsaved changes and is not part of the visible
        // title.
        title.remove(QStringLiteral("[*]"));
        // As the platform shows it: the program's name added unless the title ends with it.
        QString shown = title;
        // With the program called App, "Letters" becomes "Letters — App" and names it once, while
        // "App: Letters" becomes "App: Letters — App" and is reported. A title that already ends
        // with the name is left alone, as is an empty one.
        if (!title.isEmpty() && !title.endsWith(programName)) shown += QStringLiteral(" \u2014 ") + programName;
        if (shown.count(programName) > 1)
            out.push_back({Finding::Rule::titleTwice, describe(w) + ": \"" + shown.toStdString() + "\""});
    }
    return out;
}

namespace {

//! The room a layout leaves empty beside `w`: its stretches and spacers on `w`'s line.
int spareBeside(QWidget* w) {
    // Without a parent that has a layout nothing is known about free space, so the answer is 0 and
    // callers use the widget's own width alone.
    QWidget* parent = w->parentWidget();
    if (!parent || !parent->layout()) return 0;
    // Finds the innermost layout that holds `w`. It is a std::function because a lambda needs a
    // name for itself in order to call itself.
    std::function<QLayout*(QLayout*)> holding = [&](QLayout* layout) -> QLayout* {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (!item) continue;
            if (item->widget() == w) return layout;
            if (QLayout* inner = item->layout())
                if (QLayout* found = holding(inner)) return found;
        }
        return nullptr;
    };
    // Room beside the widget exists in horizontal rows; a column, a grid or a widget that was not
    // found gives 0.
    auto* box = qobject_cast<QBoxLayout*>(holding(parent->layout()));
    if (!box || (box->direction() != QBoxLayout::LeftToRight && box->direction() != QBoxLayout::RightToLeft)) return 0;
    int spare = 0;
    // Stretches are spacer items as well, so their current width is the room the widget could take
    // over. Spacers in outer layouts are not added.
    for (int i = 0; i < box->count(); ++i)
        if (QSpacerItem* spacer = box->itemAt(i)->spacerItem()) spare += spacer->geometry().width();
    return spare;
}

//! The whole text a shortened `shown` stands for among `candidates`: the one that begins
//! with what comes before the "…" and ends with what comes after it.
QString wholeOf(const QString& shown, const QStringList& candidates) {
    // Looks for the single character U+2026; three separate dots are not taken for a shortening.
    const qsizetype dots = shown.indexOf(QChar(0x2026));
    if (dots < 0) return {};
    const QString head = shown.left(dots), tail = shown.mid(dots + 1);
    // For "Quarter…ort" the head is "Quarter" and the tail "ort", which fits "Quarterly report".
    // The size test makes the candidate longer than head and tail together, so the two cannot
    // overlap in it and at least one character is really left out. sentencesCutMidWord relies on
    // this for its indexes.
    for (const QString& c : candidates)
        if (c.size() > shown.size() - 1 && c.startsWith(head) && c.endsWith(tail) && c != shown) return c;
    return {};
}

//! Inside a scroll area's viewport: what lies past its edge is scrolled to.
bool scrolled(QWidget* w) {
    // An area at any depth above the widget counts, not just the nearest parent.
    for (QWidget* p = w->parentWidget(); p && p->parentWidget(); p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// Tells whether `w` is a part of a larger control, such as the line edit in a combo box, so that
// the control is judged as a whole. The window itself is not asked, or a composite window would
// exempt all its content.
bool insideComposite(QWidget& window, QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
        if (composite(p)) return true;
    return false;
}

}  // namespace

// Reports shortened text where the full text would fit, in labels, in placeholders and in the
// columns of trees and tables. It does not ask why the text was shortened, only whether the room
// for it is there.
std::vector<Finding> elidedWithRoom(QWidget& window) {
    std::vector<Finding> out;
    for (QLabel* label : shownIn<QLabel>(window)) {
        if (richText(label) || label->wordWrap()) continue;
        // A label keeps no record of its unshortened text, so its tool tip serves as the source,
        // one candidate per line. Without a matching line there is no finding.
        const QString whole = wholeOf(label->text(), label->toolTip().split(QLatin1Char('\n')));
        if (whole.isEmpty()) continue;
        const int needed = label->fontMetrics().horizontalAdvance(whole);
        // With a full text of 180 px, a label offering 150 px and a 40 px stretch next to it, the
        // room is 190 px and the label is reported.
        const int room = label->contentsRect().width() - 2 * label->margin() + spareBeside(label);
        if (needed <= room)
            out.push_back({Finding::Rule::elidedWithRoom, describe(label) + ": \"" + whole.left(60).toStdString() +
                                                              "\" needs " + std::to_string(needed) + " px and has " +
                                                              std::to_string(room) + " px"});
    }
    for (QLineEdit* field : shownIn<QLineEdit>(window)) {
        // The placeholder is drawn just while the field is empty. Fields inside larger controls do
        // not have the room of their row to themselves.
        if (!field->text().isEmpty() || field->placeholderText().isEmpty() || insideComposite(window, field)) continue;
        const int needed = field->fontMetrics().horizontalAdvance(field->placeholderText());
        QMargins m = field->textMargins();
        // 12 px are allowed for the frame and the inner padding, besides the margins set on the
        // field.
        const int own = field->width() - m.left() - m.right() - 12;
        if (needed <= own) continue;
        if (needed <= own + spareBeside(field))
            out.push_back({Finding::Rule::elidedWithRoom, describe(field) + ": the placeholder \"" +
                                                              field->placeholderText().toStdString() +
                                                              "\" is shortened beside empty room"});
    }
    // Views with columns: a cell shortened while the other columns, or the view past its
    // last column, have room to spare.
    for (QAbstractItemView* view : shownIn<QAbstractItemView>(window)) {
        // Plain lists have no header and therefore no columns that could trade width; they stay
        // null and are skipped.
        QHeaderView* header = nullptr;
        if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
        if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
        if (!header || !view->model() || view->textElideMode() == Qt::ElideNone) continue;
        const QAbstractItemModel* model = view->model();
        const int columns = std::min(model->columnCount(view->rootIndex()), 40);
        const int rows = std::min(model->rowCount(view->rootIndex()), 200);
        // The widest need found per column, starting from 0, so an empty column counts as having
        // all of its width to spare.
        std::vector<int> need(static_cast<std::size_t>(columns), 0);
        // Estimates the width at which a cell would be shown in full. 0 means that the cell makes
        // no demand, as with texts of several lines.
        const auto needs = [&](const QModelIndex& index) {
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.contains(QLatin1Char('\n'))) return 0;
            // A widget in the cell, or a symbol without text, needs its own width.
            if (QWidget* widget = view->indexWidget(index)) return widget->minimumSizeHint().width();
            const bool symbol = !index.data(Qt::DecorationRole).isNull();
            if (text.isEmpty() && !symbol) return 0;
            QFont font = view->font();
            if (const QVariant f = index.data(Qt::FontRole); f.canConvert<QFont>()) font = f.value<QFont>();
            // 8 px of padding go with a text, 4 px with a symbol alone.
            int n = text.isEmpty() ? 4 : QFontMetrics(font).horizontalAdvance(text) + 8;
            if (symbol)
                n +=
                    (view->iconSize().isValid() ? view->iconSize().width()
                                                : view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view)) +
                    4;
            // The first column of a tree also holds the indentation with the branch arrow.
            if (auto* tree = qobject_cast<QTreeView*>(view); tree && index.column() == 0)
                n += tree->rootIsDecorated() ? tree->indentation() : 0;
            return n;
        };
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                need[static_cast<std::size_t>(column)] = std::max(need[static_cast<std::size_t>(column)],
                                                                  needs(model->index(row, column, view->rootIndex())));
        // `used` adds up the widths of the visible columns and `slack` what each has beyond its
        // need.
        int used = 0, slack = 0;
        for (int column = 0; column < columns; ++column) {
            if (header->isSectionHidden(column)) continue;
            used += header->sectionSize(column);
            // A column that is too narrow adds 0 here and not a negative amount, so its shortage
            // does not hide the spare room of others.
            slack += std::max(0, header->sectionSize(column) - need[static_cast<std::size_t>(column)]);
        }
        // The empty strip to the right of the last column can be given to a column too.
        slack += std::max(0, view->viewport()->width() - used);
        for (int column = 0; column < columns; ++column) {
            if (header->isSectionHidden(column)) continue;
            const int width = header->sectionSize(column);
            const int n = need[static_cast<std::size_t>(column)];
            const int ownSlack = std::max(0, width - n);
            // Say column 0 is 100 px wide and needs 140, column 1 is 200 wide and needs 120, and
            // the viewport is 320. The slack is 0 + 80 + 20 = 100, the shortage of 40 fits into
            // it, and column 0 is reported. Shortages are weighed one at a time, so two columns
            // may both be reported against the same spare room.
            if (n > width + 1 && n - width <= slack - ownSlack)
                out.push_back({Finding::Rule::elidedWithRoom,
                               describe(view) + ": column " + std::to_string(column) + " (\"" +
                                   model->headerData(column, Qt::Horizontal).toString().toStdString() + "\") needs " +
                                   std::to_string(n) + " px in " + std::to_string(width) + " px while " +
                                   std::to_string(slack - ownSlack) + " px are spare"});
        }
    }
    return out;
}

namespace {

// Both the straight and the curved apostrophe count, so that "don't" is one word.
bool inWord(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('\'') || c == QChar(0x2019);
}

//! Several words ending as a sentence ends: a message, not a name.
bool sentence(const QString& text) {
    const QString trimmed = text.trimmed();
    // Two spaces stand for at least three words; shorter texts are more likely names or button
    // captions.
    if (trimmed.size() < 2 || trimmed.count(QLatin1Char(' ')) < 2) return false;
    const QChar last = trimmed.back();
    // The letter before the final mark rules out numbers and trailing dots: "The file is saved."
    // is a sentence, "Part 2 of 3." and "Please wait a moment..." are not.
    return (last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?')) &&
           trimmed.at(trimmed.size() - 2).isLetter();
}

}  // namespace

// Unlike elidedWithRoom this ignores how much room there is: a message that has to be shortened
// should at least break between words. Names are let through, since they may be cut anywhere.
std::vector<Finding> sentencesCutMidWord(QWidget& window) {
    std::vector<Finding> out;
    for (QLabel* label : shownIn<QLabel>(window)) {
        if (richText(label) || label->wordWrap()) continue;
        const QString shown = label->text();
        const QString whole = wholeOf(shown, label->toolTip().split(QLatin1Char('\n')));
        if (whole.isEmpty() || !sentence(whole)) continue;
        // Cannot be -1, because wholeOf found a match and that takes a "…" in the text.
        const qsizetype dots = shown.indexOf(QChar(0x2026));
        // Counts the characters kept before and after the "…". For "The file is saved." shown as
        // "The fi…" the head is 6, with "i" before and "l" after the break, so a word is cut.
        // Shown as "The file…" the head is 8 and a space follows, so it is not.
        const qsizetype head = dots, tail = shown.size() - dots - 1;
        // Inside a word: letters on both sides of where the head stops or the tail starts.
        const bool headCut = head > 0 && inWord(whole.at(head - 1)) && inWord(whole.at(head));
        // The place in the full text where the tail starts: for "…aved." it is 18 - 5 = 13,
        // between "s" and "a", which is a cut inside a word.
        const qsizetype tailAt = whole.size() - tail;
        const bool tailCut = tail > 0 && tailAt > 0 && inWord(whole.at(tailAt - 1)) && inWord(whole.at(tailAt));
        if (headCut || tailCut)
            out.push_back({Finding::Rule::cutMidWord, describe(label) + ": \"" + whole.left(80).toStdString() +
                                                          "\" shown as \"" + shown.toStdString() + "\""});
    }
    return out;
}

std::vector<Finding> sidewaysBars(QWidget& window) {
    std::vector<Finding> out;
    for (QAbstractScrollArea* area : shownIn<QAbstractScrollArea>(window)) {
        const QScrollBar* bar = area->horizontalScrollBar();
        // A bar that is kept visible but has a range of 0 hides nothing from the user.
        if (!bar->isVisibleTo(&window) || bar->maximum() <= 0) continue;
        out.push_back({Finding::Rule::sidewaysBar,
                       describe(area) + ": scrolls sideways by " + std::to_string(bar->maximum()) + " px"});
    }
    return out;
}

// Reports widgets that reach past the window's border where scrolling does not help, and then
// combo boxes whose current text is wider than the field that shows it.
std::vector<Finding> cutAtWindowEdge(QWidget& window) {
    std::vector<Finding> out;
    // Grown by a pixel on each side, so that rounding and borders drawn on the very edge are not
    // reported.
    const QRect inside = window.rect().adjusted(-1, -1, 1, 1);
    for (QWidget* w : shownIn<QWidget>(window)) {
        if (decoration(w) || scrolled(w) || insideComposite(window, w)) continue;
        const QRect at(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (inside.contains(at)) continue;
        // The outermost widget that reaches past the edge names the cut.
        QWidget* parent = w->parentWidget();
        // When the parent sticks out as well, it gets the finding, and the children it carries
        // along would merely repeat it.
        if (parent && parent != &window &&
            !inside.contains(QRect(parent->mapTo(&window, QPoint(0, 0)), parent->size())))
            continue;
        // The largest overhang over the four sides. QRect::right() is the last column inside,
        // hence the + 1: a widget at x = 380 of width 50 ends at 429, which in a window of 400 px
        // is 30 px past the edge.
        const int past =
            std::max({at.right() - window.width() + 1, at.bottom() - window.height() + 1, -at.left(), -at.top()});
        // And what of it the user misses: the named widgets and texts inside that the edge cuts.
        std::string cutOff;
        // At most four inner widgets are named, to keep the message readable.
        int named = 0;
        for (QWidget* inner : w->findChildren<QWidget*>()) {
            if (!inner->isVisibleTo(&window) || insideComposite(window, inner) || named == 4) continue;
            const QRect innerAt(inner->mapTo(&window, QPoint(0, 0)), inner->size());
            // Skips what is fully visible, and widgets for which describe has nothing but a class
            // name.
            if (inside.contains(innerAt) || describe(inner) == inner->metaObject()->className()) continue;
            cutOff += (cutOff.empty() ? ", cutting " : ", ") + describe(inner);
            ++named;
        }
        out.push_back({Finding::Rule::cutAtEdge,
                       describe(w) + ": reaches " + std::to_string(past) + " px past the window's edge" + cutOff});
    }
    for (QComboBox* combo : shownIn<QComboBox>(window)) {
        if (combo->isEditable() || combo->currentText().isEmpty()) continue;
        // Only the style knows how much of the box is left for the text beside the arrow, so it is
        // asked with the same details the box would be drawn with.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        int needed = combo->fontMetrics().horizontalAdvance(combo->currentText());
        // The icon and a 4 px gap share the field with the text.
        if (!option.currentIcon.isNull()) needed += combo->iconSize().width() + 4;
        if (needed > field.width() + 1)
            out.push_back({Finding::Rule::cutAtEdge, describe(combo) + ": \"" + combo->currentText().toStdString() +
                                                         "\" needs " + std::to_string(needed) + " px in " +
                                                         std::to_string(field.width()) + " px"});
    }
    return out;
}

// Checks that windows fit on the available screen area and that dialogs stand centred over their
// parent. Child windows are judged in any case; the given window only when `windowItself` is true,
// and then just by its size.
std::vector<Finding> offScreen(QWidget& window, const QRect& available, bool windowItself) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        if (w == &window && !windowItself) continue;
        // Popups and tool tips have no title bar and appear next to what opened them, so neither
        // size with title bar nor centring applies.
        if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
        // geometry() leaves out the title bar, so its height is added at the top; a window pushed
        // up against the screen's top edge would otherwise seem to fit.
        const QRect frame = w->geometry().adjusted(0, -titleBarHeight, 0, 0);
        const std::string size = std::to_string(w->width()) + " × " + std::to_string(w->height());
        // A window that is too large can never lie fully on the screen, so the position is tested
        // only for those that fit; one cause gives one finding.
        if (frame.width() > available.width() || frame.height() > available.height())
            out.push_back({Finding::Rule::offScreen, describe(w) + ": " + size + " with its title bar is larger than " +
                                                         std::to_string(available.width()) + " × " +
                                                         std::to_string(available.height())});
        else if (w != &window && !available.contains(frame))
            out.push_back({Finding::Rule::offScreen, describe(w) + ": " + size + " lies partly off the screen"});
        QWidget* parent = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        if (w != &window && parent && parent->isVisible() && qobject_cast<QDialog*>(w)) {
            // Both are windows, so both geometries are in screen coordinates and their centres can
            // be subtracted directly. A positive x means too far right, a positive y too far down.
            const QPoint off = w->geometry().center() - parent->geometry().center();
            // A dialog as large as its parent or larger may have to be moved to stay on the
            // screen, so centring is asked of smaller ones.
            const bool fits = w->width() < parent->width() && w->height() < parent->height();
            if (fits && (std::abs(off.x()) > 2 || std::abs(off.y()) > 2))
                out.push_back({Finding::Rule::offScreen, describe(w) + ": stands " + std::to_string(off.x()) + ", " +
                                                             std::to_string(off.y()) + " px off the centre of " +
                                                             describe(parent)});
        }
    }
    return out;
}

// Findings come grouped by window and, within a window, in the order of the calls. `available` is
// the screen area that windows may occupy.
std::vector<Finding> checkEdges(QWidget& window, const QRect& available) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        for (auto& f : elidedWithRoom(*w)) out.push_back(std::move(f));
        for (auto& f : sentencesCutMidWord(*w)) out.push_back(std::move(f));
        for (auto& f : sidewaysBars(*w)) out.push_back(std::move(f));
        for (auto& f : cutAtWindowEdge(*w)) out.push_back(std::move(f));
    }
    // Stands outside the loop because offScreen visits the child windows itself; inside, the same
    // dialog could be reported repeatedly. With false, the size of `window` is left to the caller.
    for (auto& f : offScreen(window, available, false)) out.push_back(std::move(f));
    return out;
}

// The rules get one window at a time, because shownIn ignores widgets that belong to another. A
// new rule for single windows goes into this loop; one that calls windowsOf itself goes after it.
std::vector<Finding> check(QWidget& window, const QString& programName, const QString& language) {
    std::vector<Finding> out;
    for (QWidget* w : windowsOf(window)) {
        for (auto& f : overlappingSiblings(*w)) out.push_back(std::move(f));
        for (auto& f : cutLabels(*w)) out.push_back(std::move(f));
        for (auto& f : coveredSiblings(*w)) out.push_back(std::move(f));
        for (auto& f : clippedItems(*w)) out.push_back(std::move(f));
        for (auto& f : shortTextAreas(*w)) out.push_back(std::move(f));
        for (auto& f : foreignText(*w, language)) out.push_back(std::move(f));
    }
    for (auto& f : titleNamingTheProgramTwice(window, programName)) out.push_back(std::move(f));
    return out;
}

}  // namespace kelvane::screens
