// The one table from the Mac's modifier keys to this desktop's: Command is Ctrl, Control is
// Meta, Option is Alt, Shift stays. Return is a view's default action, Escape its cancel.
#pragma once

#include <QKeySequence>
#include <QStringView>

#include <initializer_list>

namespace kelvane {

class KeyMap {
public:
    enum class Modifier { command, control, option, shift };

    static Qt::KeyboardModifier modifier(Modifier modifier);
    static QKeySequence shortcut(std::initializer_list<Modifier> modifiers, Qt::Key key);
    //! A shortcut written with the Mac's glyphs ("⌘N", "⌃⌘C", "⌥⇧S", "⌘,"); empty when a glyph or
    //! the key is unknown.
    static QKeySequence fromMac(QStringView glyphs);

    static QKeySequence defaultAction() { return QKeySequence(Qt::Key_Return); }
    static QKeySequence cancel() { return QKeySequence(Qt::Key_Escape); }
};

}  // namespace kelvane
