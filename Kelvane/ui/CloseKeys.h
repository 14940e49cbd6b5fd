// The close keys of a window of its own (settings, the answer trace): Esc and Ctrl+W close it,
// whichever of its widgets has the focus.
#pragma once

class QWidget;

namespace kelvane {

void closeWithEscapeAndControlW(QWidget* window);

}  // namespace kelvane
