#include "Kelvane/packages/ProjectArchive.h"

#include "Kelvane/packages/WorkFolder.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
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

Data wholeFile(const fs::path& file) {
    std::optional<Data> bytes = readWholeFile(file);
    if (!bytes) throw KBStoreError::sqlError(fileProblem(file, "cannot be read", std::strerror(errno)));
    return std::move(*bytes);
}

//! The key, or nothing: a failed derivation is just a wrong secret.
std::optional<SymmetricKey> deriveKey(const VaultKeyBundle& bundle, const std::string& secret) {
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
    std::error_code ignored;
    fs::remove_all(workDir, ignored);
}

UnlockedPackage unlockEncryptedPackage(std::span<const std::uint8_t> content, ImportPrompter& prompter,
                                       Executor& derivation) {
    constexpr std::uint64_t header = 12;
    if (content.size() <= header) fail(damagedText);
    const std::uint64_t length = static_cast<std::uint64_t>(content[8]) | static_cast<std::uint64_t>(content[9]) << 8 |
                                 static_cast<std::uint64_t>(content[10]) << 16 |
                                 static_cast<std::uint64_t>(content[11]) << 24;
    // At least one byte of sealed archive must follow the bundle.
    if (header + length >= static_cast<std::uint64_t>(content.size())) fail(damagedText);
    const auto bundleBytes = content.subspan(header, static_cast<std::size_t>(length));
    std::optional<VaultKeyBundle> bundle = VaultKeyBundle::fromJSON(
        std::string_view(reinterpret_cast<const char*>(bundleBytes.data()), bundleBytes.size()));
    if (!bundle || bundle->passwordIterations < 1 || bundle->passwordIterations > maximumPasswordIterations)
        fail(damagedText);
    const auto sealed = content.subspan(static_cast<std::size_t>(header + length));

    for (;;) {
        std::optional<std::string> secret = prompter.askSecret(secretRequest());
        if (!secret) fail(cancelledText);
        std::optional<SymmetricKey> key =
            submit(derivation, [b = *bundle, s = std::move(*secret)] { return deriveKey(b, s); }).get();
        if (key) {
            try {
                Data archive = VaultCrypto::open(sealed, *key);
                return {std::move(*bundle), std::move(*key), std::move(archive)};
            } catch (const std::exception&) {
                // A key that does not open the archive is as wrong as no key.
            }
        }
        prompter.alert(std::string(wrongSecretText));
    }
}

std::optional<fs::path> findManifestDirectory(const fs::path& folder) {
    std::error_code error;
    if (fs::exists(folder / "manifest.json", error)) return folder;
    fs::directory_iterator it(folder, error), end;
    if (error) return std::nullopt;
    for (; it != end; it.increment(error)) {
        if (error) return std::nullopt;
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
            const Data content = wholeFile(packageZip);
            if (!environment.prompter) fail(cancelledText);
            UnlockedPackage unlocked = unlockEncryptedPackage(
                content, *environment.prompter,
                environment.derivation ? *environment.derivation : static_cast<Executor&>(ThreadPool::shared()));
            const std::string_view archive(reinterpret_cast<const char*>(unlocked.archive.data()),
                                           unlocked.archive.size());
            if (!platform::AtomicFile::write(packageZip, archive, 0600))
                throw KBStoreError::sqlError(fileProblem(packageZip, "cannot be written", std::strerror(errno)));
            vault = ImportedVault{std::move(unlocked.bundle), std::move(unlocked.dek)};
        }

        const fs::path unpacked = work / "unpacked";
        unpack(packageZip, unpacked);
        std::optional<fs::path> content = findManifestDirectory(unpacked);
        if (!content) fail(notAPackageText);
        const fs::path manifestFile = *content / "manifest.json";
        std::optional<Data> text = readWholeFile(manifestFile, maximumManifestBytes);
        if (!text && errno == EFBIG) throw KBStoreError::sqlError(std::string(manifestTooLargeText));
        if (!text) throw KBStoreError::sqlError(fileProblem(manifestFile, "cannot be read", std::strerror(errno)));
        Manifest manifest =
            Manifest::fromJSON(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        if (manifest.app != appName) fail(replacingPlaceholder(otherAppText, manifest.app));
        if (manifest.format >= 2) fail(newerFormatText);
        std::string name = manifest.name;
        return std::make_shared<PreparedImport>(std::move(name), std::move(manifest), work, *content, std::move(vault));
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        throw;
    }
}

}  // namespace kelvane::ProjectArchive
