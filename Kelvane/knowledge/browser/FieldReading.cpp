/*
 * Works out which documents need their fields read, how many there are, and how a reading attempt
 * ended. The BelegContext supplies the index of records, the settings and an optional field set.
 * With a field set the check's status decides what is to be read; without one it is the documents
 * lacking a record plus the outdated ones. The lists and counts follow the same rules and have to
 * be changed together, or the numbers shown no longer match the documents handed out.
 */
#include "Kelvane/knowledge/browser/FieldReading.h"

#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "platform/http/HttpClient.h"

#include <algorithm>

namespace kelvane::KBBrowser {

namespace {

// Returns a copy of the record, or nothing when the index has none, which the check receives as an
// empty optional.
std::optional<Belegdatensatz> satzVon(const KBDocument& dokument, const BelegdatenIndex& index) {
    const auto found = index.saetze().find(dokument.id);
    if (found == index.saetze().end()) return std::nullopt;
    return found->second;
}

bool hasRecord(const KBDocument& dokument, const BelegdatenIndex& index) {
    return index.saetze().contains(dokument.id);
}

// Differs from lesbar in both directions: the source type matters here and the chunk count does
// not, so a document without chunks still passes.
bool istDokument(const KBDocument& d) {
    return d.sourceType == KBSourceType::document && !d.duplicateOf && !d.missingSince;
}

}  // namespace

bool lesbar(const KBDocument& dokument) {
    return dokument.chunkCount >= 1 && !dokument.duplicateOf && !dokument.missingSince;
}

BelegPruefung pruefe(const KBDocument& dokument, const BelegContext& situation) {
    return Belegfelder::pruefe(dokument, satzVon(dokument, situation.index), situation.feldsatz, lesbar(dokument),
                               situation.settings);
}

std::vector<KBDocument> belegOhneDaten(const std::vector<KBDocument>& dokumente, const BelegContext& situation) {
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (!hasRecord(d, situation.index) && lesbar(d)) out.push_back(d);
    return out;
}

// Only documents with a record can be outdated. Whether they are readable is not asked here.
std::vector<KBDocument> belegVeraltet(const std::vector<KBDocument>& dokumente, const BelegContext& situation) {
    std::vector<KBDocument> out;
    for (const auto& d : dokumente) {
        const auto found = situation.index.saetze().find(d.id);
        if (found != situation.index.saetze().end() && Belegfelder::veraltet(found->second, situation.settings))
            out.push_back(d);
    }
    return out;
}

std::vector<KBDocument> belegZuLesen(const std::vector<KBDocument>& dokumente, const BelegContext& situation) {
    if (!situation.feldsatz) {
        // The two lists cannot overlap, because one takes only documents without a record and the
        // other only those with one. The result holds all unread documents first, then the
        // outdated ones, rather than the input order.
        auto out = belegOhneDaten(dokumente, situation);
        const auto veraltet = belegVeraltet(dokumente, situation);
        out.insert(out.end(), veraltet.begin(), veraltet.end());
        return out;
    }
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (lesbar(d) && zuLesen(pruefe(d, situation).status)) out.push_back(d);
    return out;
}

// Gets in one pass the sizes of the lists that belegOhneDaten, belegVeraltet and belegZuLesen
// would build. An unreadable document without a record raises neither of the first two counts.
BelegAnzahlen belegAnzahlen(const std::vector<KBDocument>& dokumente, const BelegContext& situation) {
    BelegAnzahlen out;
    const auto& saetze = situation.index.saetze();
    for (const auto& d : dokumente) {
        const auto found = saetze.find(d.id);
        if (found == saetze.end()) {
            if (lesbar(d)) ++out.ohneDaten;
        } else if (Belegfelder::veraltet(found->second, situation.settings)) {
            ++out.veraltet;
        }
        // Counted apart from the branches above, so with a field set one document can raise two
        // counts.
        if (situation.feldsatz && lesbar(d) && zuLesen(pruefe(d, situation).status)) ++out.zuLesen;
    }
    // Without a field set, three readable documents lacking a record and one outdated document
    // give 4.
    if (!situation.feldsatz) out.zuLesen = out.ohneDaten + out.veraltet;
    return out;
}

std::vector<KBDocument> readOutSelection(const std::vector<KBDocument>& dokumente, bool erneut,
                                         const BelegContext& situation) {
    // Reading again takes the selection as it is, without any status check.
    if (erneut) return dokumente;
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (zuLesen(pruefe(d, situation).status)) out.push_back(d);
    return out;
}

std::vector<BelegCheckEntry> belegPruefEintraege(const std::vector<KBDocument>& selectionInDisplayOrder,
                                                 const std::vector<KBDocument>& belegDokumente,
                                                 const BelegContext& situation) {
    // A selection replaces the table even when none of its entries pass istDokument; the result is
    // then empty and does not fall back to the table.
    const auto& source = selectionInDisplayOrder.empty() ? belegDokumente : selectionInDisplayOrder;
    std::vector<BelegCheckEntry> out;
    for (const auto& d : source)
        if (istDokument(d)) out.push_back({d, pruefe(d, situation)});
    return out;
}

// Uses the same source and filter as belegPruefEintraege, so it is true exactly when that list
// would have entries, but it stops at the first match and runs no check.
bool hasBelegPruefEintraege(const std::vector<KBDocument>& selectionInDisplayOrder,
                            const std::vector<KBDocument>& belegDokumente) {
    const auto& source = selectionInDisplayOrder.empty() ? belegDokumente : selectionInDisplayOrder;
    return std::any_of(source.begin(), source.end(), istDokument);
}

// A null pointer means the reading succeeded. Otherwise the exception is rethrown only to sort it
// by type, and the final catch-all keeps it from leaving this function.
ReadingOutcome readingOutcome(std::exception_ptr fehler) {
    if (!fehler) return ReadingOutcome::read;
    try {
        std::rethrow_exception(fehler);
    } catch (const Belegdaten::Abgebrochen&) {
        return ReadingOutcome::abgebrochen;
    } catch (const platform::HttpTransportError& e) {
        // A stop while the model answers ends its request: that is the stop, not a failure.
        return e.kind() == platform::HttpTransportError::Kind::cancelled ? ReadingOutcome::abgebrochen
                                                                         : ReadingOutcome::failed;
    } catch (const MLXClientError& e) {
        return e.kind() == MLXClientError::Case::abgebrochen ? ReadingOutcome::abgebrochen : ReadingOutcome::failed;
    } catch (const Belegdaten::Fehler& e) {
        // A missing type counts as skipped, not as failed; other errors of this class are
        // failures.
        return e.art() == Belegdaten::Fehler::Art::keinTyp ? ReadingOutcome::skipped : ReadingOutcome::failed;
    } catch (...) {
        return ReadingOutcome::failed;
    }
}

std::string skippedText(const KBDocument& dokument, const std::optional<std::string>& typName) {
    return dokument.filename + ": kein Dokumenttyp f\u00FCr " + typName.value_or("\u2013") + ", \u00FCbersprungen";
}

// The lists overlap: a document with a record and chunks is in dokumente, withFields and lesbar.
// With a record but chunkCount 0 it is only in the first two, and with chunks but no record it is
// in dokumente, lesbar and remaining.
FeldsatzSectionLists feldsatzSectionLists(const std::vector<KBDocument>& scopeDokumente, const BelegdatenIndex& index) {
    FeldsatzSectionLists out;
    for (const auto& d : scopeDokumente) {
        if (!istDokument(d)) continue;
        out.dokumente.push_back(d);
        const bool satz = hasRecord(d, index);
        if (satz) out.withFields.push_back(d);
        if (d.chunkCount >= 1) {
            out.lesbar.push_back(d);
            if (!satz) out.remaining.push_back(d);
        }
    }
    return out;
}

}  // namespace kelvane::KBBrowser
