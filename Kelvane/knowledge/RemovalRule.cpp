/*
 * Decides from a document's row and the files on disk whether a removal may go ahead, and words
 * the refusals for the user. keptBecause picks the check for the kind of removal: no value lets
 * the document go, a KeptBecause keeps it. For a duplicate the row and the names are looked at
 * first, and the bytes are compared last. Nothing is removed here and no verdict is stored, so an
 * answer describes only the moment it was asked for. keptSentence turns a caller's counts per
 * reason into one sentence.
 */
#include "Kelvane/knowledge/RemovalRule.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

// Owns one descriptor, so each early return in compareFiles closes what was opened. Keep it a
// local: a copy would close the same descriptor twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads up to `size` bytes, retrying short reads; -1 on a failed read.
ssize_t readFull(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    // A read may deliver less than asked although more follows; stopping there would put the
    // blocks of the two files out of step in compareFiles.
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // End of file: the count returned is then below the size asked for, and 0 when nothing was
        // left.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The file the original's bytes are in: its file in the folder, else its stored copy when
// that is readable (a sealed one cannot be compared).
std::optional<fs::path> originalFile(const KBDocument& original, KnowledgeBaseManager& manager) {
    // The path is taken from the row without a look at the disk; duplicateVerdict checks what lies
    // there.
    if (original.sourcePath) return fs::path(*original.sourcePath);
    return manager.files().storedFile(original.id, false);
}

// Gives no value only after compareFiles has found the same bytes in two separate files; whatever
// is in doubt on the way keeps the copy.
std::optional<KeptBecause> duplicateVerdict(const KBDocument& self, KnowledgeBaseManager& manager) {
    if (!self.duplicateOf) return KeptBecause::notADuplicate;
    if (!self.sourcePath) return KeptBecause::copyGone;
    switch (fileKind(*self.sourcePath)) {
        case FileKind::regular: break;
        case FileKind::link: return KeptBecause::copyLinked;
        case FileKind::absent:
        case FileKind::other: return KeptBecause::copyGone;
    }
    std::optional<KBDocument> original;
    try {
        original = manager.store().document(*self.duplicateOf);
    } catch (const std::exception&) {
        return KeptBecause::originalGone;  // unknown whether the original still exists
    }
    // An original that is itself marked as a copy does not count. If C is a copy of B and B a copy
    // of A, C stays, since B may be removed as a copy too.
    if (!original || original->missingSince || original->duplicateOf) return KeptBecause::originalGone;
    const auto file = originalFile(*original, manager);
    // Moved, renamed or deleted and not yet noticed by the folder pass: its file is looked at now.
    if (!file) return KeptBecause::originalGone;
    switch (fileKind(*file)) {
        case FileKind::regular: break;
        // The pass sees no file behind a link: the original is missing from the folder, and
        // its bytes lie where the store does not look.
        case FileKind::link: return KeptBecause::originalLinked;
        case FileKind::absent:
        case FileKind::other: return KeptBecause::originalGone;
    }
    switch (compareFiles(*self.sourcePath, *file)) {
        case Comparison::sameBytes: return std::nullopt;
        case Comparison::differ: return KeptBecause::originalDiffers;
        case Comparison::oneFile: return KeptBecause::sameFile;
        // Made a link between the looks above and the comparison.
        case Comparison::link: return KeptBecause::copyLinked;
        case Comparison::unreadable: return KeptBecause::unreadable;
    }
    // Reached only by a value outside the cases above; it falls on the side of keeping the file.
    return KeptBecause::originalDiffers;
}

std::optional<KeptBecause> missingVerdict(const KBDocument& self, const RemovalScope& scope, bool expiring) {
    if (!self.missingSince) return KeptBecause::notMissing;
    // Back in its place, though the folder pass has not seen it yet: the pass takes it up again.
    // A link in its place is no file the pass takes up: the entry stays missing.
    if (self.sourcePath && fileKind(*self.sourcePath) == FileKind::regular) return KeptBecause::fileBack;
    // Only the expiring run asks for the age. It is measured against the scope's time when that is
    // set, otherwise against the clock at this call.
    if (expiring && !KnowledgeBaseStore::missingIsExpired(self.missingSince, scope.now.value_or(Date::clock::now())))
        return KeptBecause::notExpired;
    return std::nullopt;
}

}  // namespace

FileKind fileKind(const fs::path& file) {
    struct stat st {};
    // Every lstat failure counts as absent, not just a name that does not exist; a directory that
    // may not be searched gives the same answer.
    if (::lstat(file.c_str(), &st) != 0) return FileKind::absent;
    if (S_ISLNK(st.st_mode)) return FileKind::link;
    return S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other;
}

bool oneFile(const fs::path& a, const fs::path& b) {
    struct stat one {};
    struct stat two {};
    if (::lstat(a.c_str(), &one) != 0 || ::lstat(b.c_str(), &two) != 0) return false;
    // Inode numbers are unique only within one file system, so the device has to match as well.
    // Because lstat does not follow links, a symbolic link and its target are not one file here.
    return S_ISREG(one.st_mode) && S_ISREG(two.st_mode) && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

Comparison compareFiles(const fs::path& a, const fs::path& b) {
    // A link in the last name fails to open with ELOOP.
    const auto failure = [] { return errno == ELOOP ? Comparison::link : Comparison::unreadable; };
    Fd first{::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (first.fd < 0) return failure();
    Fd second{::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (second.fd < 0) return failure();
    struct stat one {};
    struct stat two {};
    // The open descriptors are examined, not the names, so these checks and the bytes read below
    // concern the same files even if a name is replaced meanwhile.
    if (::fstat(first.fd, &one) != 0 || ::fstat(second.fd, &two) != 0) return Comparison::unreadable;
    if (!S_ISREG(one.st_mode) || !S_ISREG(two.st_mode)) return Comparison::differ;
    // One file under two names: trashing the "copy" would trash the only one.
    if (one.st_dev == two.st_dev && one.st_ino == two.st_ino) return Comparison::oneFile;
    // Different sizes settle the matter without reading.
    if (one.st_size != two.st_size) return Comparison::differ;
    // Blocks of 65536 bytes keep memory use constant for files of any size. Two equal files of
    // 100000 bytes compare 65536, then 34464, and the third round reads 0 from both and reports
    // the same bytes.
    std::vector<char> left(1 << 16), right(1 << 16);
    for (;;) {
        const ssize_t l = readFull(first.fd, left.data(), left.size());
        const ssize_t r = readFull(second.fd, right.data(), right.size());
        if (l < 0 || r < 0) return Comparison::unreadable;
        // The sizes were equal above, so unequal counts mean that a file grew or shrank during the
        // comparison.
        if (l != r) return Comparison::differ;
        if (l == 0) return Comparison::sameBytes;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(l)) != 0) return Comparison::differ;
    }
}

std::optional<KeptBecause> keptBecause(Removal kind, const KBDocument& self, KnowledgeBaseManager& manager,
                                       const RemovalScope& scope) {
    switch (kind) {
        case Removal::duplicateCopy: return duplicateVerdict(self, manager);
        case Removal::missingEntry: return missingVerdict(self, scope, false);
        case Removal::expiredMissing: return missingVerdict(self, scope, true);
        case Removal::crawledSite:
            // The host is worked out again from the row's present address and must equal the
            // scope's, so scope.host has to be in the form crawledHostGroup returns.
            if (self.projectId != scope.projectId || !self.sourceURL || crawledHostGroup(*self.sourceURL) != scope.host)
                return KeptBecause::movedAway;
            return std::nullopt;
        case Removal::storeFolder:
            if (self.projectId != scope.projectId) return KeptBecause::movedAway;
            return std::nullopt;
        case Removal::store:
            if (self.projectId != scope.projectId) return KeptBecause::movedAway;
            return std::nullopt;
    }
    return std::nullopt;
}

std::string keptSentence(Removal kind, const std::map<KeptBecause, int>& kept) {
    int total = 0;
    for (const auto& [why, n] : kept) total += n;
    // A run that kept nothing gets an empty string, which callers can take as nothing to report.
    if (total == 0) return {};
    const auto count = [&](KeptBecause why) {
        auto it = kept.find(why);
        return it == kept.end() ? 0 : it->second;
    };
    std::vector<std::string> reasons;
    const auto add = [&](int n, const char* one, const char* many) {
        // Reasons with a count of zero leave no trace, so the joining below needs no check for
        // empty parts.
        if (n > 0) reasons.push_back(std::to_string(n) + " " + std::string(pluralForm(n, one, many)));
    };
    if (kind == Removal::duplicateCopy) {
        add(count(KeptBecause::originalDiffers), "differs from its original now", "differ from their originals now");
        add(count(KeptBecause::sameFile), "is the same file as its original (a hard link)",
            "are the same files as their originals (hard links)");
        add(count(KeptBecause::copyLinked), "is a link, not a copy", "are links, not copies");
        add(count(KeptBecause::originalLinked), "has a link in place of its original",
            "have links in place of their originals");
        add(count(KeptBecause::unreadable), "cannot be read to compare", "cannot be read to compare");
        add(count(KeptBecause::originalGone), "has no original left", "have no original left");
        add(count(KeptBecause::notADuplicate), "is no longer a duplicate", "are no longer duplicates");
        add(count(KeptBecause::copyGone), "has no file in the folder", "have no file in the folder");
    } else if (kind == Removal::missingEntry || kind == Removal::expiredMissing) {
        // Both reasons tell the user the same thing, so they share one phrase: 2 and 1 are
        // reported together as 3.
        add(count(KeptBecause::fileBack) + count(KeptBecause::notMissing), "has its file back",
            "have their files back");
        add(count(KeptBecause::notExpired), "has been missing for less than seven days",
            "have been missing for less than seven days");
    } else {
        add(count(KeptBecause::movedAway), "no longer belongs to what was removed",
            "no longer belong to what was removed");
    }
    // Reasons appear in the order of the add calls, not of the map. For copies, two
    // originalDiffers and one copyGone give "2 differ from their originals now, 1 has no file in
    // the folder", after a total of 3.
    std::string joined;
    for (std::size_t i = 0; i < reasons.size(); ++i) joined += (i == 0 ? "" : ", ") + reasons[i];
    return counted(total, "entry", "entries") + " skipped and kept \u2013 " + joined + ".";
}

}  // namespace kelvane
