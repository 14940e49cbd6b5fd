// A stored name as the window shows it. A name found on disk may hold bytes that are not
// UTF-8; every label, title, tooltip, question and field naming a document, folder, store, tag
// or smart folder goes through here, so each reads exactly as the list row does.
#pragma once

#include "KelvaneCore/services/GivenName.h"

#include <QAbstractButton>
#include <QString>

#include <string_view>

namespace kelvane {

inline QString shownName(std::string_view stored) {
    return QString::fromStdString(givenname::shownForm(stored));
}

//! A `kind`'s stored name: a store's, a tag's and a smart folder's as typed.
inline QString shownName(std::string_view stored, givenname::NameKind kind) {
    return QString::fromStdString(givenname::shownForm(stored, kind));
}

//! A text as the title of a button, a tick box or a menu entry shows it: there a lone "&" marks
//! the next letter as a keyboard shortcut and is not drawn, so a name's own "&" is doubled.
inline QString onControl(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

//! A stored name as such a title.
inline QString shownNameOnControl(std::string_view stored) {
    return onControl(shownName(stored));
}

inline QString shownNameOnControl(std::string_view stored, givenname::NameKind kind) {
    return onControl(shownName(stored, kind));
}

//! A text on a button that draws it itself, "&" included: Qt would still take the letter after an
//! "&" as the button's keyboard shortcut, so none is taken.
inline void setSelfDrawnText(QAbstractButton& button, const QString& text) {
    button.setText(text);
    button.setShortcut(QKeySequence());
}

}  // namespace kelvane
