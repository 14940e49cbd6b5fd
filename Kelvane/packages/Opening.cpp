/*
 * Turns a chosen package file into a PreparedImport: a work folder with the unpacked content, the
 * parsed manifest and, for an encrypted package, the vault bundle with its key. `prepare` drives
 * the rest: it copies the file into the work folder, replaces an encrypted copy by its opened
 * form, unpacks it, finds and checks the manifest. Problems surface as exceptions, and from the
 * copy onwards `prepare` removes the work folder before passing them on. After success the folder
 * stays until `PreparedImport::cleanup`.
 */
#include "Kelvane/packages/ProjectArchive.h"

#include "Kelvane/packages/WorkFolder.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>

namespace kelvane::ProjectArchive {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view text) {
    throw KBStoreError::sqlError(std::string(text));
}

std::string replacingPlaceholder(std::string_view format, const std::string& value) {
    std::string text(format);
    // Just the first "%@" is replaced, and a format without one comes back unchanged; the inserted
    // value is not scanned again, so a "%@" inside it stays as text.
    const auto at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

//! Up to `count` bytes from the start of the file; throws when it cannot be read.
std::string leadingBytes(const fs::path& file, std::size_t count) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw KBStoreError::sqlError(fileProblem(file, "cannot be read", std::strerror(errno)));
    std::string bytes(count, '\0');
    std::size_t have = 0;
    // `read` may deliver less than asked, so the loop goes on until `count` bytes are there or the
    // file ends. A file of 5 bytes gives a 5-byte string, which cannot equal the 8-byte magic, so
    // `prepare` takes it as a plain package.
    while (have < count) {
        const ssize_t n = ::read(fd, bytes.data() + have, count - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

// Closes its descriptor on every way out of the scope, exceptions included. It must not be copied,
// as both copies would close the same number.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// `size` bytes at `offset`; false at the file's end or on a failure.
bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    // `pread` leaves the descriptor's own position alone, so reads do not depend on each other's
    // order. A short read moves all three values on: 12 bytes at offset 0, of which 5 arrive,
    // continue as 7 bytes at offset 5.
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

//! The key, or nothing: a failed derivation is just a wrong secret.
std::optional<SymmetricKey> deriveKey(const VaultKeyBundle& bundle, const std::string& secret) {
    // The same text is tried as the password first and then as the recovery code, so the user need
    // not say which one was typed.
    try {
        return VaultCrypto::unlockWithPassword(bundle, secret);
    } catch (const std::exception&) {
    }
    try {
        return VaultCrypto::unlockWithRecoveryCode(bundle, secret);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

ImportPrompter::SecretRequest secretRequest() {
    return {"Encrypted knowledge store package",
            "Enter the vault's password (or its recovery code) to import this package.", "Unlock", "Cancel"};
}

PreparedImport::PreparedImport(std::string projectName, Manifest manifest, fs::path workDir, fs::path contentDir,
                               std::optional<ImportedVault> importedVault)
    : projectName(std::move(projectName)),
      manifest(std::move(manifest)),
      workDir(std::move(workDir)),
      contentDir(std::move(contentDir)),
      importedVault(std::move(importedVault)) {}

void PreparedImport::cleanup() {
    // Also takes `contentDir` away, which `prepare` places inside the work folder. The error code
    // keeps a failed removal from throwing, and a second call finds nothing to do.
    std::error_code ignored;
    fs::remove_all(workDir, ignored);
}

UnlockedPackage unlockEncryptedPackage(const fs::path& package, const fs::path& into, ImportPrompter& prompter,
                                       Executor& derivation) {
    const Descriptor in{::open(package.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) throw KBStoreError::sqlError(fileProblem(package, "cannot be read", std::strerror(errno)));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        throw KBStoreError::sqlError(fileProblem(package, "cannot be read", std::strerror(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    constexpr std::uint64_t header = 12;
    std::uint8_t head[header];
    if (size <= header || !readAt(in.fd, head, header, 0)) fail(damagedText);
    // Bytes 8 to 11 hold the bundle's length, lowest byte first: 2C 01 00 00 is 300, so the sealed
    // archive starts at 312 and the file needs at least 313 bytes. Widening before the shift keeps
    // a high top byte out of the sign bit of an int.
    const std::uint64_t length = static_cast<std::uint64_t>(head[8]) | static_cast<std::uint64_t>(head[9]) << 8 |
                                 static_cast<std::uint64_t>(head[10]) << 16 |
                                 static_cast<std::uint64_t>(head[11]) << 24;
    // At least one byte of sealed archive must follow the bundle, which is read up to the
    // manifest's limit.
    if (header + length >= size || length > maximumManifestBytes) fail(damagedText);
    std::string bundleText(static_cast<std::size_t>(length), '\0');
    if (!readAt(in.fd, bundleText.data(), bundleText.size(), header)) fail(damagedText);
    std::optional<VaultKeyBundle> bundle = VaultKeyBundle::fromJSON(bundleText);
    // The iteration count comes from the package itself, so it is bounded before any secret is
    // asked for or any derivation runs with it.
    if (!bundle || bundle->passwordIterations < 1 || bundle->passwordIterations > maximumPasswordIterations)
        fail(damagedText);
    const std::uint64_t sealedAt = header + length;

    // Repeats until a secret opens the archive. A cancelled prompt or a file error leaves by
    // exception; a wrong secret leads to the alert and a new prompt.
    for (;;) {
        std::optional<std::string> secret = prompter.askSecret(secretRequest());
        if (!secret) fail(cancelledText);
        // The task owns its copies of the bundle and the secret, and `get` waits for its result.
        // The bundle is copied because a further round may need it again.
        std::optional<SymmetricKey> key =
            submit(derivation, [b = *bundle, s = std::move(*secret)] { return deriveKey(b, s); }).get();
        if (key) {
            // Every attempt starts with an empty file that only the owner can read, and O_NOFOLLOW
            // refuses a symbolic link at that path.
            const Descriptor out{::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
            if (out.fd < 0) throw KBStoreError::sqlError(fileProblem(into, "cannot be written", std::strerror(errno)));
            try {
                VaultCrypto::openFile(in.fd, sealedAt, size - sealedAt, *key, out.fd);
                // Moving the bundle out is fine only here, after `openFile` has returned without
                // throwing, since no further round follows.
                return {std::move(*bundle), std::move(*key)};
            } catch (const VaultCipherError&) {
                // A key that does not open the archive is as wrong as no key.
            } catch (const std::system_error& e) {
                // Another secret would not cure a system error, so the partial output is removed
                // and the loop ends.
                std::error_code ignored;
                fs::remove(into, ignored);
                throw KBStoreError::sqlError(fileProblem(into, "cannot be written", e.code().message()));
            }
            std::error_code ignored;
            fs::remove(into, ignored);
        }
        prompter.alert(std::string(wrongSecretText));
    }
}

std::optional<fs::path> findManifestDirectory(const fs::path& folder) {
    std::error_code error;
    // The manifest may lie at the top or exactly one folder down: "unpacked/manifest.json" gives
    // "unpacked", "unpacked/Store/manifest.json" gives "unpacked/Store", and anything deeper is
    // not found. If several subfolders have one, the directory's unspecified order decides.
    if (fs::exists(folder / "manifest.json", error)) return folder;
    fs::directory_iterator it(folder, error), end;
    if (error) return std::nullopt;
    for (; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        // A separate code, so that an entry that cannot be examined is passed over instead of
        // ending the scan.
        std::error_code e;
        if (it->is_directory(e) && fs::exists(it->path() / "manifest.json", e)) return it->path();
    }
    return std::nullopt;
}

std::shared_ptr<PreparedImport> prepare(const fs::path& file, const OpenEnvironment& environment) {
    // Decrypted content may only ever lie in the private folder, so the work folder's
    // place is decided by the file's first bytes.
    const bool encrypted = leadingBytes(file, encryptedMagic.size()) == encryptedMagic;
    const fs::path work =
        makeWorkFolder(encrypted ? environment.privateTemporaryFolder : plainWorkFolder(environment.temporaryFolder),
                       platform::TemporaryWork::Kind::packageImport);
    try {
        const fs::path packageZip = work / "package.zip";
        std::error_code error;
        fs::copy_file(file, packageZip, error);
        if (error) throw KBStoreError::sqlError(fileProblem(file, "cannot be copied", error.message()));

        std::optional<ImportedVault> vault;
        if (encrypted) {
            // Without a prompter nobody can give the secret, so this ends with the same text as a
            // cancelled prompt.
            if (!environment.prompter) fail(cancelledText);
            const fs::path opened = work / "package.opened.zip";
            UnlockedPackage unlocked = unlockEncryptedPackage(
                packageZip, opened, *environment.prompter,
                environment.derivation ? *environment.derivation : static_cast<Executor&>(ThreadPool::shared()));
            // Puts the opened archive in place of the encrypted copy, so that the steps below use
            // one path for both kinds of package.
            fs::rename(opened, packageZip, error);
            if (error) throw KBStoreError::sqlError(fileProblem(packageZip, "cannot be written", error.message()));
            vault = ImportedVault{std::move(unlocked.bundle), std::move(unlocked.dek)};
        }

        const fs::path unpacked = work / "unpacked";
        unpack(packageZip, unpacked);
        std::optional<fs::path> content = findManifestDirectory(unpacked);
        if (!content) fail(notAPackageText);
        const fs::path manifestFile = *content / "manifest.json";
        std::optional<Data> text = readWholeFile(manifestFile, maximumManifestBytes);
        // `errno` still has to be the one `readWholeFile` left, so no other call may come between;
        // EFBIG marks a manifest over the limit.
        if (!text && errno == EFBIG) throw KBStoreError::sqlError(std::string(manifestTooLargeText));
        if (!text) throw KBStoreError::sqlError(fileProblem(manifestFile, "cannot be read", std::strerror(errno)));
        Manifest manifest =
            Manifest::fromJSON(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        // The application is checked before the format, because a format number means something
        // only within the same application.
        if (manifest.app != appName) fail(replacingPlaceholder(otherAppText, manifest.app));
        if (manifest.format >= 2) fail(newerFormatText);
        // Copied beforehand, because the manifest is moved from in the call below.
        std::string name = manifest.name;
        return std::make_shared<PreparedImport>(std::move(name), std::move(manifest), work, *content, std::move(vault));
    } catch (...) {
        // Runs for every failure, a cancelled prompt included, so no decrypted content stays
        // behind in a removable folder. The error code keeps a failed removal from replacing the
        // exception being passed on.
        std::error_code ignored;
        fs::remove_all(work, ignored);
        throw;
    }
}

}  // namespace kelvane::ProjectArchive
