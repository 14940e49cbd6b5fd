/*
 * Derives a row's date from its cells: an "invoiceDate" that is missing, no string or unreadable
 * falls through to "_date", whose result, even nothing, is final.
 */
#include "KelvaneCore/receipts/BelegBlatt.h"

#include "KelvaneCore/receipts/Belegfelder.h"

namespace kelvane::BelegBlatt {

std::optional<Date> Zeile::datum() const {
    if (const auto it = werte.find("invoiceDate"); it != werte.end() && it->second.is_string())
        if (auto d = Belegfelder::datum(it->second.get_ref<const std::string&>())) return d;
    if (const auto it = werte.find("_date"); it != werte.end() && it->second.is_string())
        return Belegfelder::datum(it->second.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace kelvane::BelegBlatt
