// What a machine can find wrong in a rendered window: widgets of one layout that overlap,
// a label whose one line of text is wider than the label (cut, with no "…") or whose wrapped
// lines are taller than it, and a window title that names the program twice once the window
// manager adds the program's name.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace kelvane::screens {

struct Finding {
    enum class Rule { overlap, cutText, titleTwice };
    Rule rule;
    std::string text;
};

//! Laid-out siblings (both items of their parent's layout, or both panes of a splitter) whose
//! rectangles overlap by more than a pixel each way; free-standing overlays are placed over
//! others on purpose.
std::vector<Finding> overlappingSiblings(QWidget& window);
//! Visible one-line plain-text labels whose text is wider than their contents, and wrapped
//! labels shorter than their lines.
std::vector<Finding> cutLabels(QWidget& window);
//! The title as the window manager shows it ("title — program" unless it is the program's
//! name) names the program more than once.
std::vector<Finding> titleNamingTheProgramTwice(QWidget& window, const QString& programName);

//! All three, for the window and every other visible top-level window above it.
std::vector<Finding> check(QWidget& window, const QString& programName);

const char* ruleName(Finding::Rule rule);

}  // namespace kelvane::screens
