// The one builder of keyed menu items: the sort menu's keys and the list-column menus' columns.
// The action receives the item's key; the label is either a text with an image or a plain text.
#pragma once

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QAction>
#include <QMenu>
#include <QString>

#include <functional>
#include <string_view>

namespace kelvane {

struct KeyedMenuLabel {
    QString text;
    //! Empty: a plain text.
    std::string_view symbol;
};

template <typename Key>
QAction* keyedMenuItem(QMenu* menu, Key key, std::function<void(Key)> action,
                       const std::function<KeyedMenuLabel(Key)>& label) {
    const KeyedMenuLabel l = label(key);
    QAction* item = l.symbol.empty()
                        ? menu->addAction(l.text)
                        : menu->addAction(Symbols::icon(l.symbol, Style::color(SemanticColor::label), 12), l.text);
    item->setProperty("kb-symbol", QString::fromLatin1(l.symbol.data(), static_cast<qsizetype>(l.symbol.size())));
    QObject::connect(item, &QAction::triggered, menu, [key, action = std::move(action)] {
        if (action) action(key);
    });
    return item;
}

}  // namespace kelvane
