// What a machine can find wrong in a rendered window: widgets of one layout that overlap,
// a label whose one line of text is wider than the label (cut, with no "…") or whose wrapped
// lines are taller than it, a window title that names the program twice once the window
// manager adds the program's name, a widget that paints over what a sibling below it shows,
// text or tabs cut off at the edge of what holds them, a text area too low to write in, and
// German left in the English interface. At the window's own sizes (940 × 620, maximised) and
// on a small screen also: text shortened with "…" where its whole width fits, sentences
// shortened inside a word, sideways scroll bars, widgets cut at the window's edge, and windows
// larger than the screen or placed off it.
#pragma once

#include <QRect>
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace kelvane::screens {

struct Finding {
    enum class Rule {
        overlap,
        cutText,
        titleTwice,
        covered,
        clipped,
        shortTextArea,
        foreignText,
        elidedWithRoom,
        sidewaysBar,
        cutAtEdge,
        offScreen,
        cutMidWord
    };
    Rule rule;
    std::string text;
};

//! Laid-out siblings (both items of their parent's layout, or both panes of a splitter) whose
//! rectangles overlap by more than a pixel each way; free-standing overlays are placed over
//! others on purpose.
std::vector<Finding> overlappingSiblings(QWidget& window);
//! Visible one-line plain-text labels whose text is wider than their contents, wrapped
//! labels shorter than their lines, buttons narrower than their text, and the cells of item
//! views that cut their text without eliding it.
std::vector<Finding> cutLabels(QWidget& window);
//! The title as the window manager shows it ("title — program" unless it is the program's
//! name) names the program more than once.
std::vector<Finding> titleNamingTheProgramTwice(QWidget& window, const QString& programName);
//! A widget that paints over text or drawing of a sibling below it (or over the cells its
//! item view draws), where the two are not both items of one layout; pixels of the same
//! brightness (a panel over a panel) do not count.
std::vector<Finding> coveredSiblings(QWidget& window);
//! Text of a label or a button, or a tab of a tab bar, that reaches past the edge of what
//! holds it, where nothing lets the user scroll to it; a tab bar that shows its scroll arrows.
std::vector<Finding> clippedItems(QWidget& window);
//! A text field the user writes in whose text does not fit and that shows fewer than four
//! lines of it.
std::vector<Finding> shortTextAreas(QWidget& window);
//! In an English interface: German quotation marks or German words (from a list) in what the
//! window shows (labels, buttons, tabs, cells, titles, tool tips); what the user typed into a
//! field is not checked.
std::vector<Finding> foreignText(QWidget& window, const QString& language);

//! Labels shortened with "…" (the whole text in their tooltip), cells of a view with a header
//! and the placeholder of a field, whose whole text would fit the room they have, together
//! with what their layout or their view leaves empty beside them.
std::vector<Finding> elidedWithRoom(QWidget& window);
//! Labels whose whole text (in their tooltip) is a sentence of several words, shortened with
//! "…" inside a word ("7 docume…the log."): a message wraps, or loses whole words.
std::vector<Finding> sentencesCutMidWord(QWidget& window);
//! Scroll areas that show a sideways scroll bar.
std::vector<Finding> sidewaysBars(QWidget& window);
//! Widgets that reach past the window's edge, outside anything that scrolls, and combo boxes
//! whose chosen text does not fit them.
std::vector<Finding> cutAtWindowEdge(QWidget& window);
//! Windows that, with the title bar a window manager adds, are larger than the screen's free
//! area `available` or lie partly off it; a dialog over its parent window that is not
//! centred on it. `windowItself`: the window too, else only the windows above it (the window
//! stands for a part of a larger one).
std::vector<Finding> offScreen(QWidget& window, const QRect& available, bool windowItself = true);
//! The title bar a window manager adds above a window.
constexpr int titleBarHeight = 30;

//! The five rules above for the window and every other visible top-level window above it,
//! the size and place of the window itself left out (it is shown at a size of the screen's
//! choosing).
std::vector<Finding> checkEdges(QWidget& window, const QRect& available);

//! All of them, for the window and every other visible top-level window above it.
std::vector<Finding> check(QWidget& window, const QString& programName, const QString& language = QStringLiteral("en"));

const char* ruleName(Finding::Rule rule);

}  // namespace kelvane::screens
