// Running an export of the field table: the clipboard, or a spreadsheet file chosen by the
// user, with the documents' files copied into a folder beside it on request. The choice of
// place goes through an installable target so tests can script it.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/export/BelegExport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
class LogManager;
namespace platform {
class Clipboard;
}
}  // namespace kelvane

namespace kelvane::BelegExport {

//! Where an export goes; each call asks the user and gives nothing when they cancel.
class ExportZiel {
public:
    virtual ~ExportZiel() = default;
    //! A folder for the spreadsheet and the folder of copies.
    virtual std::optional<std::filesystem::path> folder() = 0;
    //! A file, proposed under `name`; replacing an existing one is the dialog's question.
    virtual std::optional<std::filesystem::path> speichern(const std::string& name, Form form) = 0;
};

//! Puts the target in place for the process (null: none, every export then ends unasked).
void installTarget(std::shared_ptr<ExportZiel> ziel);

struct Ergebnis {
    std::filesystem::path url;
    std::optional<std::filesystem::path> dateienOrdner;
    int kopiert = 0;
    int fehlend = 0;
};

//! The stored file of a document, when it has one.
using DateiFuer = std::function<std::optional<std::filesystem::path>(const KBDocument&)>;

//! The clipboard form fills `clipboard` and gives nothing. A file form asks the installed
//! target; with `dateiFuer` for a folder and copies the files there, else for a file.
//! Cancelling does nothing. Writes the success line into `log`; throws an Error naming the
//! file system's failure (the copies made so far stay).
std::optional<Ergebnis> ausfuehren(Form form, const std::vector<BelegBlatt::Zeile>& zeilen,
                                   const std::vector<BelegBlatt::Spalte>& spalten, const std::string& titel,
                                   const DateiFuer* dateiFuer, LogManager& log, platform::Clipboard* clipboard);

//! The first of "stem.ext", "stem (2).ext", … that names no existing item, dangling links included.
std::filesystem::path freierName(const std::filesystem::path& folder, const std::string& stem, const std::string& ext);

}  // namespace kelvane::BelegExport
