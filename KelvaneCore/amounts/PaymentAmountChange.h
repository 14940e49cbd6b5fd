// Proposals to change the amount of a known recurring payment from a later invoice: the
// invoice is matched to a payment by the sender's name, or by the words the file names
// share when a sender has no usable words, and a differing amount is proposed from the
// invoice date on. Pure functions; nothing is thrown.
#pragma once

#include "KelvaneCore/documents/ExtractedField.h"
#include "KelvaneCore/records/KBRecurrence.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct PaymentAmountChange {
    //! Amounts that differ by no more than this are the same amount.
    static constexpr double toleranz = 0.005;
    //! Shortest word, in user-perceived characters, that takes part in matching.
    static constexpr int mindestwortlaenge = 5;

    //! A known recurring payment: the document whose deadline carries it.
    struct Zahlung {
        std::string docId;
        std::string dateiname;
        std::optional<std::string> absender;
        KBRecurrence recurrence;
    };

    struct Vorschlag {
        std::string zahlungDocId;
        std::string rechnungDocId;
        double alterBetrag = 0;
        double neuerBetrag = 0;
        Date gilt_ab;
        std::optional<std::string> waehrung;
        bool operator==(const Vorschlag&) const = default;
    };

    static std::optional<Vorschlag> vorschlag(const std::string& rechnungDocId, const std::string& dateiname,
                                              const std::optional<std::string>& absender, double betrag, Date datum,
                                              const std::vector<Zahlung>& zahlungen);
    //! Amount, date and sender from the first field of each kind; no amount, no proposal.
    static std::optional<Vorschlag> vorschlag(const std::string& rechnungDocId, const std::string& dateiname,
                                              const std::vector<ExtractedField>& felder, Date abgelegtAm,
                                              const std::vector<Zahlung>& zahlungen);
    //! The recurrence with the new amount from the proposal's date; nothing else changes.
    static KBRecurrence uebernehmen(const Vorschlag& vorschlag, KBRecurrence recurrence);

    //! Lower-cased letter runs of at least five characters, file-name extension removed.
    static std::set<std::string> woerter(std::string_view text);
    //! Every word of the smaller set (the first on a tie) matches one of the other; an
    //! empty smaller set never matches. Words match when equal or one begins the other.
    static bool absenderPasst(const std::set<std::string>& first, const std::set<std::string>& second);
    static int gemeinsameWoerter(const std::set<std::string>& first, const std::set<std::string>& second);
    //! The number in the text, read without a locale.
    static std::optional<double> betrag(std::string_view text);
};

}  // namespace kelvane
