// Opening a store package: the copy, the encrypted container's head and key bundle (the
// password prompt is cancelled), the unpacking with its caps and the manifest. Besides
// not crashing: only the store error escapes, an opened package names Kelvane and an
// older format, and no work folder outlives the call.
#include "Kelvane/packages/ProjectArchive.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/fuzz/SeedCorpus.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelvane::Zip;
using kelvane::fuzz::bytesOf;

const std::string manifest =
    R"({"app":"Kelvane","format":1,"name":"Verträge","hasCustomIcon":true,"exportedAt":"2025-03-01T09:15:00Z",)"
    R"("qa":[{"question":"q","answer":"a"}],"chats":[{"title":"t","messages":[{"role":"user","text":"x",)"
    R"("createdAt":"2025-03-01T09:15:00Z"}]}],"settings":{"topK":3,"minSimilarity":0.5},"tags":[{"name":"n"}],)"
    R"("documentMeta":[{"file":"a.txt","tags":["n"],"attributes":[{"name":"k","value":"v"}]}],)"
    R"("docTemplates":[{"name":"n","kind":"k","structure":"s","tone":"locker","citeSources":true,"position":0,)"
    R"("fields":[{"name":"f","type":"date"}]}],"fieldDefs":[{"name":"f","type":"number","position":1}]})";

std::string littleEndian32(std::uint32_t n) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    return out;
}

// The layouts of the opening's unit tests, one feature each.
std::vector<kelvane::fuzz::Seed> seeds() {
    const kelvane::Date when{};
    const std::string bundle =
        R"({"formatVersion":1,"passwordSalt":"AAAA","passwordIterations":1,"passwordWrappedKey":"AAAA",)"
        R"("recoverySalt":"AAAA","recoveryWrappedKey":"AAAA","participantWraps":[{"participantId":"p",)"
        R"("salt":"AAAA","wrappedKey":"AAAA","createdAt":1e9}]})";
    return {
        {"root", bytesOf(Zip::archiv(
                     {{"manifest.json", manifest}, {"documents/a.txt", "A"}, {"custom-icon.png", "\x89PNG"}}, when))},
        {"top-folder",
         bytesOf(Zip::archiv({{"Verträge/manifest.json", manifest}, {"Verträge/documents/a.txt", "A"}}, when))},
        {"too-deep", bytesOf(Zip::archiv({{"a/b/manifest.json", manifest}}, when))},
        {"other-app", bytesOf(Zip::archiv({{"manifest.json", R"({"app":"Pramwick","format":1})"}}, when))},
        {"encrypted",
         bytesOf("KELVENC1" + littleEndian32(static_cast<std::uint32_t>(bundle.size())) + bundle + "sealed archive")},
    };
}

class Cancel : public kelvane::ProjectArchive::ImportPrompter {
public:
    std::optional<std::string> askSecret(const SecretRequest&) override { return std::nullopt; }
    void alert(const std::string&) override {}
};

fs::path& workFolder() {
    static fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "kelvane-fuzz-package-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        static const fs::path removed = name;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed, ignored);
        });
        return fs::path(name);
    }();
    return folder;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_package: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvane::ProjectArchive;
    const fs::path folder = workFolder();
    const fs::path file = folder / "Store.kelvane";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Cancel prompter;
    OpenEnvironment environment{&prompter, folder / "work", folder / "private", nullptr};
    try {
        auto opened = prepare(file, environment);
        check(opened->manifest.app == "Kelvane", "a package of another application opened");
        check(opened->manifest.format < 2, "a package of a newer format opened");
        check(opened->projectName == opened->manifest.name, "the package's name is not its manifest's");
        opened->cleanup();
    } catch (const kelvane::KBStoreError&) {
    }
    std::error_code error;
    for (const fs::path& base : {environment.temporaryFolder, environment.privateTemporaryFolder}) {
        for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error))
            check(false, "a work folder outlived the opening");
    }
    return 0;
}
