// Every label of the program shows its text as typed unless it says it means markup. A label
// takes rich text when a text only looks like markup, so a store named "<b>x</b>" would be
// drawn bold and a file named "<img …>" drawn as a picture. The few labels that mean markup
// (a link, an answer's formatting) set their format themselves; message boxes mean none.
#pragma once

class QApplication;
class QMessageBox;

namespace kelvane {

//! Makes every label of `app` that leaves its format to Qt, and every message box, show plain
//! text, the ones made later too.
void installPlainTexts(QApplication& app);
//! The same for one box; what the installed rule does for each box it sees shown.
void showPlainText(QMessageBox& box);

}  // namespace kelvane
