/*
 * Turns shortcuts written in Mac glyphs into Qt key sequences. fromMac gathers the leading
 * modifier glyphs through the table, then needs exactly one more character, which keyOf maps to a
 * key.
 */
#include "Kelvane/ui/KeyMap.h"

#include <optional>

namespace kelvane {

namespace {

struct ModifierGlyph {
    char16_t glyph;
    KeyMap::Modifier modifier;
};

constexpr ModifierGlyph modifierGlyphs[] = {
    {u'\u2318', KeyMap::Modifier::command},  // ⌘
    {u'\u2303', KeyMap::Modifier::control},  // ⌃
    {u'\u2325', KeyMap::Modifier::option},   // ⌥
    {u'\u21E7', KeyMap::Modifier::shift},    // ⇧
};

// Letters match in either case. Qt numbers the keys A to Z and 0 to 9 consecutively, so 'c' gives
// Key_A + 2, which is Key_C.
std::optional<Qt::Key> keyOf(QChar c) {
    char16_t u = c.toUpper().unicode();
    if (u >= u'A' && u <= u'Z') return static_cast<Qt::Key>(Qt::Key_A + (u - u'A'));
    if (u >= u'0' && u <= u'9') return static_cast<Qt::Key>(Qt::Key_0 + (u - u'0'));
    switch (u) {
        case u',': return Qt::Key_Comma;
        case u'.': return Qt::Key_Period;
        case u'/': return Qt::Key_Slash;
        case u'?': return Qt::Key_Question;
        case u'-': return Qt::Key_Minus;
        case u'+': return Qt::Key_Plus;
        case u'=': return Qt::Key_Equal;
        case u'\u21A9': return Qt::Key_Return;     // ↩
        case u'\u238B': return Qt::Key_Escape;     // ⎋
        case u'\u232B': return Qt::Key_Backspace;  // ⌫
        case u'\u2326': return Qt::Key_Delete;     // ⌦
        case u'\u21E5': return Qt::Key_Tab;        // ⇥
        case u' ': return Qt::Key_Space;
        default: return std::nullopt;
    }
}

}  // namespace

Qt::KeyboardModifier KeyMap::modifier(Modifier modifier) {
    switch (modifier) {
        case Modifier::command: return Qt::ControlModifier;
        case Modifier::control: return Qt::MetaModifier;
        case Modifier::option: return Qt::AltModifier;
        case Modifier::shift: return Qt::ShiftModifier;
    }
    return Qt::NoModifier;
}

QKeySequence KeyMap::shortcut(std::initializer_list<Modifier> modifiers, Qt::Key key) {
    Qt::KeyboardModifiers flags;
    for (auto m : modifiers) flags |= modifier(m);
    return QKeySequence(QKeyCombination(flags, key));
}

QKeySequence KeyMap::fromMac(QStringView glyphs) {
    Qt::KeyboardModifiers flags;
    // Outlives the loop, which stops it at the first character that is no modifier. Modifiers may
    // come in any order, and a repeated one changes nothing.
    qsizetype at = 0;
    for (; at < glyphs.size(); ++at) {
        bool found = false;
        for (const auto& entry : modifierGlyphs) {
            if (glyphs[at].unicode() == entry.glyph) {
                flags |= modifier(entry.modifier);
                found = true;
            }
        }
        if (!found) break;
    }
    // Exactly one character must remain, which also keeps the access below in range. "⌘N" stops at
    // 1 of 2 and passes; "⌘" alone, "⌘NN" and an empty string give an empty sequence.
    if (at + 1 != glyphs.size()) return {};
    auto key = keyOf(glyphs[at]);
    if (!key) return {};
    return QKeySequence(QKeyCombination(flags, *key));
}

}  // namespace kelvane
