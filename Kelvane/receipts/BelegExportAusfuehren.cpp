/*
 * Writes a table of document rows to the clipboard, an Excel file or a CSV file, and on request
 * copies the documents' files into a folder beside it. ausfuehren takes the place to write from
 * the installed ExportZiel, makes the copies first and writes the table last, because the rows
 * receive the paths of their copies. An empty result means that no file was written; a folder or
 * table that can't be created throws an Error. A single file that can't be copied is only counted
 * as missing.
 */
#include "Kelvane/receipts/BelegExportAusfuehren.h"

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/LogManager.h"
#include "platform/desktop/Clipboard.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/Plural.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace kelvane::BelegExport {

namespace fs = std::filesystem;

namespace {

// Guards installed, which installTarget may replace while an export runs.
std::mutex zielMutex;
std::shared_ptr<ExportZiel> installed;

// Hands out a shared pointer of its own, so the target lives on through an export even if another
// is installed meanwhile.
std::shared_ptr<ExportZiel> ziel() {
    std::lock_guard lock(zielMutex);
    return installed;
}

// Doesn't follow symlinks: a link whose target is gone still occupies its name.
bool vorhanden(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string replaced(std::string text, char was) {
    for (char& c : text)
        if (c == was) c = '-';
    return text;
}

// Lowercases by Unicode rules, so that names with umlauts compare without regard to case too.
std::string small(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower();
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Decides the CSV separator: where the comma marks decimals, fields are split by semicolons. If
// the locale's symbols can't be loaded, the comma stays the separator.
bool decimalComma() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return false;
    return symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol) == icu::UnicodeString(u",");
}

//! The copy's name: never a path, never empty.
std::string safeName(const KBDocument& dokument) {
    std::string name = dokument.filename;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '-';
    if (name.empty() || name == "." || name == "..") name = dokument.id;
    return name;
}

// Splits off the last extension only, so a counter can go before it: "scan.tar.gz" gives
// "scan.tar" and ".gz". A name like ".profile" has no extension and stays whole.
std::pair<std::string, std::string> teile(const std::string& name) {
    const fs::path p(name);
    if (!p.has_extension() || p.stem().empty()) return {name, std::string()};
    return {p.stem().string(), p.extension().string()};
}

//! A file by its device and inode: one file whatever path names it.
using Datei = std::pair<dev_t, ino_t>;

std::optional<Datei> dateiVon(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Datei{st.st_dev, st.st_ino};
}

[[noreturn]] void fehler(const std::string& satz, const fs::path& wo, const std::error_code& ec) {
    throw Error(satz + " \u201c" + wo.filename().string() + "\u201d: " + ec.message() + ".");
}

}  // namespace

void installTarget(std::shared_ptr<ExportZiel> neu) {
    std::lock_guard lock(zielMutex);
    installed = std::move(neu);
}

// Counts up from 2 until a name is free: if "Table.csv" exists, the result is "Table (2).csv".
fs::path freierName(const fs::path& folder, const std::string& stem, const std::string& ext) {
    fs::path candidate = folder / (stem + ext);
    for (int n = 2; vorhanden(candidate); ++n) candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    return candidate;
}

std::optional<Ergebnis> ausfuehren(Form form, const std::vector<BelegBlatt::Zeile>& zeilen,
                                   const std::vector<BelegBlatt::Spalte>& spalten, const std::string& titel,
                                   const DateiFuer* dateiFuer, LogManager& log, platform::Clipboard* clipboard) {
    // Handled before the target is fetched, so copying to the clipboard needs none installed.
    if (form == Form::zwischenablage) {
        if (clipboard) {
            clipboard->clear();
            clipboard->setText(csvText(zeilen, spalten, "\t"));
        }
        return std::nullopt;
    }
    auto z = ziel();
    if (!z) return std::nullopt;
    // A slash in the title would read as a folder: "2024/25" becomes "2024-25".
    const std::string basis = replaced(titel, '/');
    const std::string ext = form == Form::excel ? ".xlsx" : ".csv";

    Ergebnis ergebnis;
    // A working copy, since the file column is filled in below while the caller's rows stay as
    // they are.
    std::vector<BelegBlatt::Zeile> seriesNames = zeilen;
    if (dateiFuer && *dateiFuer) {
        const auto folder = z->folder();
        if (!folder || folder->empty()) return std::nullopt;
        ergebnis.url = freierName(*folder, basis, ext);
        // Built from the name actually chosen, so "Table (2).csv" goes with "Table (2) – Files".
        const std::string copiesFolderName = ergebnis.url.stem().string() + " \u2013 Files";
        const fs::path copies = *folder / copiesFolderName;
        std::error_code ec;
        fs::create_directories(copies, ec);
        if (ec) fehler("Could not create the folder", copies, ec);
        ergebnis.dateienOrdner = copies;
        // Asked first, in row order: a reused folder of copies may hold the very files the rows
        // copy from (a bound store folder reads them in as documents), and clearing a name for
        // a copy must never remove one of them.
        std::vector<std::optional<fs::path>> sources;
        sources.reserve(seriesNames.size());
        std::set<Datei> sourceFiles;
        for (const auto& zeile : seriesNames) {
            auto source = (*dateiFuer)(zeile.dokument);
            std::error_code ec;
            // A source that is missing or no regular file is dropped here and makes its row count
            // as missing. The entry itself stays, as sources and rows share their index.
            if (source && !fs::is_regular_file(*source, ec)) source.reset();
            if (source)
                if (const auto datei = dateiVon(*source)) sourceFiles.insert(*datei);
            sources.push_back(std::move(source));
        }
        std::set<std::string> taken;
        for (std::size_t i = 0; i < seriesNames.size(); ++i) {
            auto& zeile = seriesNames[i];
            const auto& source = sources[i];
            if (!source) {
                ++ergebnis.fehlend;
                continue;
            }
            const auto own = dateiVon(*source);
            // Another row's file under this name: the copy takes the next name instead.
            const auto othersFile = [&](const std::string& copy) {
                const auto there = dateiVon(copies / copy);
                return there && there != own && sourceFiles.count(*there);
            };
            const std::string name = safeName(zeile.dokument);
            auto [stem, suffix] = teile(name);
            std::string copy = name;
            // Compares in lower case, since some file systems treat "A.pdf" and "a.pdf" as one
            // file. The second of the two becomes "a (2).pdf".
            for (int n = 2; taken.count(small(copy)) || othersFile(copy); ++n)
                copy = stem + " (" + std::to_string(n) + ")" + suffix;
            taken.insert(small(copy));
            const fs::path ziel = copies / copy;
            std::error_code ec;
            // Has to come before the removal below, which would otherwise delete the source
            // itself.
            if (own && dateiVon(ziel) == own) {
                // Already the copy: the row's own file stays as it is.
                ++ergebnis.kopiert;
                zeile.werte[std::string(dateiSpalte)] = copiesFolderName + "/" + copy;
                continue;
            }
            // Clears whatever holds the name, even a folder with its contents: copy_file can't
            // replace a folder and would write through a symlink into its target.
            fs::remove_all(ziel, ec);
            if (fs::copy_file(*source, ziel, fs::copy_options::overwrite_existing, ec) && !ec) {
                ++ergebnis.kopiert;
                zeile.werte[std::string(dateiSpalte)] = copiesFolderName + "/" + copy;
            } else {
                ++ergebnis.fehlend;
            }
        }
    } else {
        // Here the target names the file itself; an empty answer ends the export with nothing
        // written.
        const auto datei = z->speichern(basis + ext, form);
        if (!datei || datei->empty()) return std::nullopt;
        ergebnis.url = *datei;
    }

    std::string inhalt;
    if (form == Form::excel) {
        inhalt = xlsx(seriesNames, spalten, titel);
    } else {
        // The byte order mark lets spreadsheet programs recognise the text as UTF-8.
        inhalt = "\xEF\xBB\xBF" + csvText(seriesNames, spalten, decimalComma() ? ";" : ",");
    }
    // Cleared so that an older error isn't reported for this write; if the write fails without
    // setting errno, EIO stands in.
    errno = 0;
    if (!platform::AtomicFile::write(ergebnis.url, inhalt, 0644))
        fehler("Could not save", ergebnis.url, std::error_code(errno ? errno : EIO, std::generic_category()));

    std::string zeile = "Document table saved: " + ergebnis.url.filename().string() + " (" +
                        counted(static_cast<long long>(zeilen.size()), "row", "rows") + ").";
    if (ergebnis.dateienOrdner)
        zeile += " " + counted(ergebnis.kopiert, "file", "files") + " copied, " + std::to_string(ergebnis.fehlend) +
                 " missing.";
    log.log(zeile, LogLevel::success);
    return ergebnis;
}

}  // namespace kelvane::BelegExport
