// Numbers and dates Qt wrote with the user's locale, in the Latin digits every other figure of
// the program is written in (see KelvaneCore/services/DisplayLocale.h).
#pragma once

#include "KelvaneCore/services/DisplayLocale.h"

#include <QString>

namespace kelvane {

inline QString latinDigits(const QString& text) {
    return QString::fromStdString(displayLocale::latinDigits(text.toStdString()));
}

}  // namespace kelvane
