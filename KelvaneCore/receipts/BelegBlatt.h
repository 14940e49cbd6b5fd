// The data sheet of receipt records: one row per document, one column per field key.
// Plain values, copied freely.
#pragma once

#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::BelegBlatt {

struct Zeile {
    //! The document id.
    std::string id;
    KBDocument dokument;
    std::optional<Belegdatensatz> satz = std::nullopt;
    //! The cells by column key, as Belegfelder::flacheWerte gives them.
    std::map<std::string, nlohmann::json> werte = {};
    std::optional<std::string> fehler = std::nullopt;

    //! "invoiceDate" when it reads as a date, else what "_date" reads as.
    std::optional<Date> datum() const;
};

struct Spalte {
    //! The column key.
    std::string id;
    std::string titel;
    bool numerisch = false;
    bool istDatum = false;

    bool operator==(const Spalte&) const = default;
};

}  // namespace kelvane::BelegBlatt

template <>
struct std::hash<kelvane::BelegBlatt::Spalte> {
    std::size_t operator()(const kelvane::BelegBlatt::Spalte& s) const noexcept {
        std::size_t h = std::hash<std::string>()(s.id);
        h = h * 31 + std::hash<std::string>()(s.titel);
        return h * 4 + (s.numerisch ? 2 : 0) + (s.istDatum ? 1 : 0);
    }
};
