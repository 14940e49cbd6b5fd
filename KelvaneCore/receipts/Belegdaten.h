// The document field data of the knowledge stores as far as the windows use it: reading one
// document's fields (an installable reader, since the model reading arrives separately), the
// reading errors, and the small per-store settings lists of the field tables. No state of its
// own beyond the installed reader; the lists live in the standard settings, an absent or
// malformed value reading as an empty list.
#pragma once

#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"
#include "content/defaults/TagRule.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::Belegdaten {

inline constexpr std::string_view autoProjectsKey = "belegAutoProjekte";
inline constexpr std::string_view onlyWithTypeKey = "belegNurMitTyp";
inline constexpr std::string_view autoGefragtKey = "belegAutoGefragt";
//! Followed by the store id.
inline constexpr std::string_view exportSpaltenPrefix = "belegExportSpalten:";

//! Why a document's fields were not read.
class Fehler : public Error {
public:
    enum class Art { keinTyp, keinText };
    //! The store reads only documents with a matching type, and none matched `name`.
    static Fehler keinTyp(std::optional<std::string> name);
    static Fehler keinText();
    Art art() const { return art_; }
    const std::optional<std::string>& name() const { return name_; }

private:
    Fehler(Art art, std::optional<std::string> name, std::string sentence);
    Art art_;
    std::optional<std::string> name_;
};

//! The reading was stopped through its context's stop token.
class Abgebrochen : public Error {
public:
    Abgebrochen() : Error("The reading was cancelled.") {}
};

//! Reads and stores one document's fields; sees `context.stop` during its model call.
using Leser = std::function<Belegdatensatz(const KBDocument& dokument, RequestContext& context)>;
//! Puts the reader in place for the process (empty: back to the stand-in).
void installReader(Leser leser);
//! The installed reader's record; without one it fails with "Reading document fields is not
//! available in this version." A stop requested before the call fails with Abgebrochen.
Belegdatensatz auslesen(const KBDocument& dokument, RequestContext& context);

//! The string entries of the list under `key`, in order.
std::vector<std::string> liste(std::string_view key, SettingsStore& settings = SettingsStore::standard());
bool contains(std::string_view key, const std::string& projectId, SettingsStore& settings = SettingsStore::standard());
//! Every occurrence of the id removed, then appended once at the end when `an`.
void setzeAutomatisch(bool an, const std::string& projectId, SettingsStore& settings = SettingsStore::standard());
void setzeNurMitTyp(bool an, const std::string& projectId, SettingsStore& settings = SettingsStore::standard());
//! Appends the id unless listed; writes the list back either way.
void merkeGefragt(const std::string& projectId, SettingsStore& settings = SettingsStore::standard());
//! The store's remembered export column ids; none when nothing is stored.
std::optional<std::vector<std::string>> exportSpalten(const std::string& projectId,
                                                      SettingsStore& settings = SettingsStore::standard());
//! Whether the record was read without a document type: never with a field set; with a
//! template exactly for "allgemein"; else unless the type its `dokumenttyp` matches among
//! `types` (the fallback type when none matches) has a non-empty extraction prompt.
bool ohneTyp(const Belegdatensatz& satz, const std::vector<TagRule>& types);
//! The same over the stored document types.
bool ohneTyp(const Belegdatensatz& satz, SettingsStore& settings = SettingsStore::standard());

void rememberExportColumns(const std::string& projectId, const std::vector<std::string>& ids,
                           SettingsStore& settings = SettingsStore::standard());

}  // namespace kelvane::Belegdaten
