/*
 * Records a planned change of a document's files in a small text note, so that a run killed
 * half-way can be finished or undone at the next start. `write` puts the plan down and may be
 * called again as the plan grows; it replaces the same note. The destructor removes the note, so
 * only a run that ended abruptly leaves one behind. `settleAll` reads such notes back through
 * `fromText`, compares each plan with the database rows, and then either clears the files kept
 * aside or puts them back. `toText` and `fromText` must agree on every key.
 */
#include "Kelvane/knowledge/SwitchNote.h"

#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view firstLine = "kelvane-switch 1";
constexpr std::string_view noteSuffix = ".switch";

// Paths as hexadecimal bytes: a folder's names need not be UTF-8, nor free of spaces.
std::string hexOf(const fs::path& path) {
    // Two lower-case digits for each byte, high half first: "/a b" becomes "2f612062". The bytes
    // are taken as unsigned, since a negative char would index outside `digits`.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : path.native()) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses `hexOf` and accepts only what that writes: "2f" gives 2 * 16 + 15 = 47, which is "/".
// An odd length, an upper-case digit or empty text gives none, and `fromText` then rejects the
// whole note.
std::optional<fs::path> pathOf(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    if (bytes.empty()) return std::nullopt;
    return fs::path(bytes);
}

// Looks at the entry itself without following it, so a symbolic link whose target is gone still
// counts as present.
bool present(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec;
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The files the demoted active file may have become: plain or sealed, any extension.
std::vector<fs::path> demotedFiles(StoredFiles& files, const std::string& docId, const std::string& versionId) {
    // The closing dot keeps ids apart: for version "1" of "d" the prefix "d_v1." does not match
    // "d_v12.pdf".
    const std::string prefix = docId + "_v" + versionId + ".";
    std::vector<fs::path> found;
    for (const auto& file : files.versionFiles(docId))
        if (file.filename().string().starts_with(prefix)) found.push_back(file);
    return found;
}

// Undoes a switch whose rows did not commit. The order matters: new files leave their places
// before the old ones return, because `promoteVersionFile` throws while the active place is
// occupied.
void putBack(const SwitchNote::Plan& plan, StoredFiles& files) {
    // An activated version's file that reached the active place goes back under its name
    // first, so the outgoing one finds its place free.
    if (plan.activatedVersion && demotedFiles(files, plan.docId, *plan.activatedVersion).empty()) {
        try {
            files.demoteActiveFile(plan.docId, *plan.activatedVersion);
        } catch (const std::exception&) {
            // Not moved yet: nothing to put back.
        }
    }
    for (const auto& placed : plan.placed) removeQuietly(placed);
    // Newest move first, so the moves are undone in the reverse of the order they were recorded.
    // An aside that is not there was never moved, or is already back, and is skipped.
    for (auto aside = plan.asides.rbegin(); aside != plan.asides.rend(); ++aside)
        if (present(aside->second)) {
            std::error_code ignored;
            fs::rename(aside->second, aside->first, ignored);
        }
    if (plan.demotedVersion) {
        const auto demoted = demotedFiles(files, plan.docId, *plan.demotedVersion);
        if (plan.madeHere) {
            // The stored copy existed only for the version: the folder's file is the original.
            for (const auto& file : demoted) removeQuietly(file);
        } else if (!demoted.empty()) {
            // "d_v1.pdf.enc" is cut to "d_v1.pdf", whose extension ".pdf" is passed on as "pdf",
            // without dot or ".enc".
            std::string name = demoted.front().filename().string();
            if (name.ends_with(".enc")) name.resize(name.size() - 4);
            const std::string ext = fs::path(name).extension().string();
            try {
                files.promoteVersionFile(plan.docId, *plan.demotedVersion, ext.empty() ? ext : ext.substr(1));
            } catch (const std::exception&) {
                // Left under its version name, where the version list still finds it.
            }
        }
    }
    if (plan.madeHere) {
        // Found by their names: the index may not have heard of the copy before the run ended.
        std::error_code listError;
        // A missing shard folder only sets `listError` and yields no entries. Version files stay,
        // because "d_v1.pdf" without its extension is not the id "d".
        for (const auto& entry : fs::directory_iterator(files.shardDirectory(plan.docId), listError))
            if (StoredFiles::belongsTo(entry.path().filename().string(), plan.docId)) removeQuietly(entry.path());
        files.index().set(plan.docId, "");
    }
}

// Finishes a switch whose rows did commit: the old files kept aside are no longer needed. The
// demoted file stays as a version unless the plan says to discard it.
void clearAside(const SwitchNote::Plan& plan, StoredFiles& files) {
    for (const auto& aside : plan.asides) removeQuietly(aside.second);
    if (plan.demotedVersion && plan.discardDemoted)
        for (const auto& file : demotedFiles(files, plan.docId, *plan.demotedVersion)) removeQuietly(file);
}

}  // namespace

// Only chooses the name, so the pair can be written into a note before anything moves. It must run
// before `putAside`, which dereferences both paths.
void SwitchNote::FolderAside::plan(const fs::path& original) {
    file = original;
    planned = StoredFiles::besideName(original, "previous");
}

bool SwitchNote::FolderAside::putAside(WriteRefusal& failure) {
    std::error_code moved;
    fs::rename(*file, *planned, moved);
    if (moved) {
        failure = WriteRefusal::of(moved);
        return false;
    }
    // Set only after the rename succeeded; until then the destructor has nothing to undo.
    aside = planned;
    return true;
}

// With `keep` the old file is deleted for good; otherwise it goes back to its own name, also when
// the scope is left by an exception.
SwitchNote::FolderAside::~FolderAside() {
    if (!aside) return;
    std::error_code ignored;
    if (keep)
        fs::remove(*aside, ignored);
    else
        fs::rename(*aside, *file, ignored);
}

SwitchNote::SwitchNote(fs::path folder) : folder_(std::move(folder)) {}

SwitchNote::~SwitchNote() {
    if (written_) removeQuietly(file_);
}

std::optional<WriteRefusal> SwitchNote::write(const Plan& plan) {
    plan_ = plan;
    if (file_.empty()) file_ = folder_ / (KnowledgeBaseStore::makeUUID() + std::string(noteSuffix));
    // Cleared first, so that an errno left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    if (!platform::AtomicFile::write(file_, toText(plan_), 0600)) {
        const int error = errno;
        return error ? WriteRefusal::ofErrno(error) : WriteRefusal::saying("it could not be written");
    }
    written_ = true;
    return std::nullopt;
}

// The note carries this digest rather than the content hash, and `settleAll` computes it again
// from the row. Changing the text hashed here would make committed switches in existing notes look
// uncommitted and be undone.
std::string SwitchNote::expectation(const std::string& docId, const std::string& contentHash) {
    return importfiles::sha256Hex("kelvane-switch\n" + docId + "\n" + contentHash);
}

// One key per line. Ids are written as they are and must hold no white space, since `fromText`
// splits at it; paths go through `hexOf` for that reason.
std::string SwitchNote::toText(const Plan& plan) {
    std::ostringstream out;
    out << firstLine << "\n";
    out << "doc " << plan.docId << "\n";
    out << "expect " << plan.expect << "\n";
    for (const auto& staged : plan.staged) out << "staged " << hexOf(staged) << "\n";
    if (plan.demotedVersion) out << "demoted " << *plan.demotedVersion << "\n";
    if (plan.madeHere) out << "madeHere\n";
    if (plan.discardDemoted) out << "discardDemoted\n";
    for (const auto& [original, aside] : plan.asides) out << "aside " << hexOf(original) << " " << hexOf(aside) << "\n";
    for (const auto& placed : plan.placed) out << "placed " << hexOf(placed) << "\n";
    if (plan.newVersionRow) out << "newVersionRow " << *plan.newVersionRow << "\n";
    if (plan.placing) out << "placing\n";
    if (plan.activatedVersion) out << "activated " << *plan.activatedVersion << "\n";
    out << "end\n";
    return out.str();
}

std::optional<SwitchNote::Plan> SwitchNote::fromText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != firstLine) return std::nullopt;
    Plan plan;
    bool ended = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, first, second;
        words >> key >> first >> second;
        if (key == "doc") {
            plan.docId = first;
        } else if (key == "expect") {
            plan.expect = first;
        } else if (key == "staged") {
            const auto path = pathOf(first);
            if (!path) return std::nullopt;
            plan.staged.push_back(*path);
        } else if (key == "demoted") {
            plan.demotedVersion = first;
        } else if (key == "madeHere") {
            plan.madeHere = true;
        } else if (key == "discardDemoted") {
            plan.discardDemoted = true;
        } else if (key == "aside") {
            const auto original = pathOf(first), aside = pathOf(second);
            if (!original || !aside) return std::nullopt;
            plan.asides.emplace_back(*original, *aside);
        } else if (key == "placed") {
            const auto path = pathOf(first);
            if (!path) return std::nullopt;
            plan.placed.push_back(*path);
        } else if (key == "newVersionRow") {
            plan.newVersionRow = first;
        } else if (key == "placing") {
            plan.placing = true;
        } else if (key == "activated") {
            plan.activatedVersion = first;
        } else if (key == "end") {
            ended = true;
        } else {
            // A key this code does not know rejects the note, rather than settling files by a plan
            // understood only in part.
            return std::nullopt;
        }
    }
    // The "end" line proves the text is complete; a note cut short before it is not acted on.
    if (!ended || plan.docId.empty()) return std::nullopt;
    return plan;
}

std::vector<std::string> SwitchNote::settleAll(const fs::path& folder, StoredFiles& files,
                                               const std::function<Rows(const std::string& docId)>& rows) {
    std::vector<std::string> touched;
    std::error_code listError;
    std::vector<fs::path> notes;
    // A temporary file such as "x.switch.tmp-12" has the extension ".tmp-12" and is not taken for
    // a note.
    for (const auto& entry : fs::directory_iterator(folder, listError))
        if (entry.path().extension() == noteSuffix) notes.push_back(entry.path());
    std::sort(notes.begin(), notes.end());
    for (const auto& note : notes) {
        const auto text = platform::AtomicFile::read(note);
        const auto plan = text ? fromText(*text) : std::nullopt;
        // A note that cannot be read or parsed is dropped without touching any document's files.
        if (!plan) {
            removeQuietly(note);
            continue;
        }
        // The rows commit only after the files have started to move, and they hold the new
        // content's hash (and its version row) exactly when they did.
        bool committed = false;
        // Without the "placing" mark the rows are not consulted and the switch is undone. With it,
        // an activation is judged by the active version id, other switches by the content digest.
        // The digest alone can mislead: if the new content equals the old, it matches before the
        // commit too, and only the new version row tells the two apart.
        if (plan->placing) {
            try {
                const Rows held = rows(plan->docId);
                if (plan->activatedVersion)
                    committed = held.exists && held.activeVersionId == plan->activatedVersion;
                else
                    committed = held.exists && expectation(plan->docId, held.contentHash) == plan->expect &&
                                (!plan->newVersionRow || std::find(held.versionIds.begin(), held.versionIds.end(),
                                                                   *plan->newVersionRow) != held.versionIds.end());
            } catch (const std::exception&) {
                // Rows that cannot be read now: the note waits for the next start.
                continue;
            }
        }
        // Staged copies still under their own names are leftovers whichever way the switch went.
        for (const auto& staged : plan->staged) removeQuietly(staged);
        if (committed)
            clearAside(*plan, files);
        else
            putBack(*plan, files);
        // Removed last, so a run that ends during the settling still leaves the note for the next
        // start.
        removeQuietly(note);
        touched.push_back(plan->docId);
    }
    return touched;
}

}  // namespace kelvane
