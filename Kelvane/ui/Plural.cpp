/*
 * Both functions leave the choice to takesSingular(); counted() writes the number without group
 * separators, so 12000 gives "12000 files".
 */
#include "Kelvane/ui/Plural.h"

#include "KelvaneCore/services/Plural.h"

namespace kelvane {

QString pluralForm(qlonglong count, const QString& one, const QString& many) {
    return takesSingular(count) ? one : many;
}

QString counted(qlonglong count, const QString& one, const QString& many) {
    return QString::number(count) + QLatin1Char(' ') + (takesSingular(count) ? one : many);
}

}  // namespace kelvane
