// Text for a word-wrapping label that may hold words longer than its column (a model's answer
// of one long word, a question pasted from a log). A label breaks only between words, and a
// word wider than the column widens the label and everything around it, up to pushing the rest
// off the window. Long words get invisible break chances (U+200B) so that they wrap where they
// must; what is copied from such a label goes out without them.
#pragma once

#include <QString>

class QLabel;

namespace kelvane {

//! `text` with a break chance after every `every` characters of a word; `rich` keeps the
//! tags and entities of rich text whole.
QString wrapsAnywhere(const QString& text, bool rich, int every = 24);

//! Shows `text` (as `wrapsAnywhere` makes it) in `label`, whose copies then leave the break
//! chances out.
void setWrappingAnywhere(QLabel& label, const QString& text, bool rich);

}  // namespace kelvane
