// Every message box of the program shows its texts as typed. A box's labels take rich text
// when a text looks like markup, so a store named "<b>x</b>" would be drawn bold, and a name
// holding "<img …>" would be drawn as a picture; no box of ours means any markup.
#pragma once

class QApplication;
class QMessageBox;

namespace kelvane {

//! Makes every message box of `app` show plain text, the ones made later too.
void installPlainMessageBoxes(QApplication& app);
//! The same for one box; what the installed rule does for each box it sees shown.
void showPlainText(QMessageBox& box);

}  // namespace kelvane
