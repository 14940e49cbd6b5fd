// A store package, opened and then imported the way the window does it. The opening: the
// copy, the encrypted container's head and key bundle (the password prompt is cancelled),
// the unpacking with its caps and the manifest; only the store error escapes, an opened
// package names Kelvane and an older format. The import: as a new store named by the
// manifest, with its appearance, settings and catalogue records (commands, templates,
// fields, Q&A, chats) written to a real store, up to the folder question, which is
// cancelled. Besides not crashing: nothing escapes, the cancelled store is gone again and
// no work folder outlives an input.
#include "Kelvane/packages/ProjectArchive.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/fuzz/SeedCorpus.h"

#include <algorithm>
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

// Every catalogue record and setting an import writes, with a parent by name.
const std::string fullManifest =
    R"({"app":"Kelvane","format":1,"name":"Alpha","hasCustomIcon":false,"icon":"folder","color":"blue",)"
    R"("exportedAt":"2025-03-01T09:15:00Z","documentsIncluded":false,"folderPath":"/nowhere",)"
    R"("parentProjectNames":["Beta","Alpha"],"commands":[{"name":"c","prompt":"p"},{"name":"c","prompt":"q"}],)"
    R"("settings":{"customPrompt":"Be brief.","analysisBudget":4,"neighborContextChars":200,"topK":3,)"
    R"("minSimilarity":0.5,"searchHint":"h"},"qa":[{"question":"q","answer":"a"},{"question":"q","answer":"b"}],)"
    R"("chats":[{"title":"t","messages":[{"role":"assistant","text":"x","createdAt":"not a date"},)"
    R"({"role":"user","text":"y","createdAt":"9999-12-31T23:59:59Z"}]}],)"
    R"("docTemplates":[{"name":"n","kind":"k","structure":"s","tone":"locker","citeSources":true,"position":0,)"
    R"("fields":[{"name":"f","type":"date"}]}],"fieldDefs":[{"name":"f","type":"choice","position":-1}]})";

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
        {"catalogue", bytesOf(Zip::archiv({{"manifest.json", fullManifest}, {"documents/a.txt", "A"}}, when))},
        {"parent", bytesOf(Zip::archiv({{"manifest.json", R"({"app":"Kelvane","format":1,"name":"","canBeParent":true,)"
                                                          R"("hasCustomIcon":true,"qa":[],"chats":[]})"},
                                        {"custom-icon.png", "\x89PNG"}},
                                       when))},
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

// The import tests' own services on a real store in a home of their own (two stores,
// "Alpha" and "Beta", without folders), made once: every input must leave them as it
// found them. The dialogs take the manifest's name and cancel the folder question.
struct Services final : kelvane::ProjectArchive::testing::ImportFixture {
    void TestBody() override {}
};

Services& services() {
    static Services* made = [] {
        auto* s = new Services;
        s->SetUp();
        s->dialogs.mode = {kelvane::ProjectArchive::ModeDialog::Button::importAsNew, ""};
        std::atexit([] {
            made->TearDown();
            delete made;
        });
        return s;
    }();
    return *made;
}

std::vector<std::string> projectIds(Services& s) {
    std::vector<std::string> ids;
    for (const auto& p : s.store.listProjects()) ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What one input leaves in the services' records of questions, queued changes and texts.
void forget(Services& s) {
    {
        std::lock_guard lock(s.dialogs.mutex);
        s.dialogs.secretRequests.clear();
        s.dialogs.alerts.clear();
        s.dialogs.modeDialogs.clear();
        s.dialogs.folderRequests.clear();
        s.dialogs.informs.clear();
    }
    {
        std::lock_guard lock(s.mutex);
        s.embedded.clear();
    }
    s.queued.clear();
    s.passes.clear();
    s.log.clear();
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_package: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    (void)services();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvane::ProjectArchive;
    Services& s = services();
    const fs::path file = s.packageFile;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    Cancel prompter;
    OpenEnvironment environment = s.env.opening;
    environment.prompter = &prompter;
    try {
        auto opened = prepare(file, environment);
        check(opened->manifest.app == "Kelvane", "a package of another application opened");
        check(opened->manifest.format < 2, "a package of a newer format opened");
        check(opened->projectName == opened->manifest.name, "the package's name is not its manifest's");
        opened->cleanup();
    } catch (const kelvane::KBStoreError&) {
    }
    check(!s.workFoldersLeft(), "a work folder outlived the opening");

    const auto before = projectIds(s);
    const auto imported = s.both([&] { return interactiveImport(file, s.env); });
    check(!imported, "an import went past the cancelled folder question");
    check(projectIds(s) == before, "the store of a cancelled or failed import is still there");
    check(!s.workFoldersLeft(), "a work folder outlived the import");
    forget(s);
    return 0;
}
