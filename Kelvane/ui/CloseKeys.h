// The close keys: Esc and Ctrl+W close a window or a sheet, whichever of its widgets has the
// focus. One rule for the whole program, installed once on the application; a window of its
// own may also take the keys at once.
#pragma once

#include <functional>

class QCoreApplication;
class QWidget;

namespace kelvane {

void closeWithEscapeAndControlW(QWidget* window);

//! Every window and sheet the program shows from now on closes by Esc and Ctrl+W: a dialog
//! gets Ctrl+W beside its own Esc, any other window both keys. A window with a Ctrl+W command
//! of its own (the main window's Close Window) keeps its keys, and Esc leaves it open.
//! Installing it twice installs it once.
void installCloseRule(QCoreApplication& application);

//! Ctrl+Q runs `quit` from every window and sheet the program shows from now on (a draft's
//! window, the settings, a trace, a dialog), as the main window's Quit command does there. A
//! window with a Ctrl+Q command of its own keeps it. Installing it again replaces `quit`.
void installQuitRule(QCoreApplication& application, std::function<void()> quit);

}  // namespace kelvane
