// The hint an empty multi-line text field shows. Qt repaints such a field only when its hint
// appears or goes, so a hint changed while it shows would keep its old words on screen.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace kelvane {

//! Sets `hint` as `field`'s placeholder and draws it at once when it changed.
void showHint(QPlainTextEdit* field, const QString& hint);

}  // namespace kelvane
