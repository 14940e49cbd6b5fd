// The program started on a settings file it cannot read, by every entry point without a
// window (`status`, `keys`, `serve`): it says which file and why on standard error, keeps a
// damaged file's bytes beside it, and never writes over a file it could not open.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(UnreadableSettingsProgramTest, EveryStartSaysItAndKeepsTheFile) {
    const std::string settings =
        R"({"llmProvider": "lmstudio", "lmstudioURL": "http://127.0.0.1:1234", "lmstudioModel": "qwen",)"
        R"( "hasCompletedOnboarding": true)";
    struct Damage {
        const char* name;
        std::string bytes;
        enum { damaged, noPermission, folder } kind;  // read permissions do not hold for root, a folder does
        std::string said;
    };
    const std::vector<Damage> damages = {
        {"one trailing comma", settings + ",\n}\n", Damage::damaged, "is not valid JSON at line 2"},
        {"garbage", "\x89PNG not settings at all", Damage::damaged, "is not valid JSON"},
        {"no permission to read", settings + "}\n", Damage::noPermission, "cannot be read (Permission denied)"},
        {"a folder at its name", "", Damage::folder, "cannot be read (Is a directory)"},
    };
    const std::vector<std::string> verbs = {"status", "keys", "serve"};
    for (const auto& damage : damages) {
        if (damage.kind == Damage::noPermission && ::geteuid() == 0) continue;
        for (const auto& verb : verbs) {
            SCOPED_TRACE(std::string(damage.name) + ", " + verb);
            TempHome home;
            const fs::path file = home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json";
            if (damage.kind == Damage::folder)
                writeFile(file / "inside", "x");
            else
                writeFile(file, damage.bytes);
            if (damage.kind == Damage::noPermission) ::chmod(file.c_str(), 0);
            ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
            std::string err;
            if (verb == "serve") {
                ASSERT_TRUE(program.serve());
                program.stop();
                err = readFile(home.path() / "serve-err.txt");
            } else {
                const auto run = program.run({verb});
                EXPECT_EQ(run.status, 0) << run.err;
                err = run.err;
            }
            EXPECT_NE(err.find("\u201C" + file.string() + "\u201D"), std::string::npos) << err;
            EXPECT_NE(err.find(damage.said), std::string::npos) << err;
            fs::path copy = file;
            copy += ".unreadable";
            if (damage.kind == Damage::damaged) {
                EXPECT_NE(err.find("kept as \u201C" + copy.string() + "\u201D"), std::string::npos) << err;
                EXPECT_EQ(readFile(copy), damage.bytes);
            } else {
                EXPECT_FALSE(fs::exists(copy));
                ::chmod(file.c_str(), damage.kind == Damage::folder ? 0700 : 0600);
                if (damage.kind == Damage::folder)
                    EXPECT_EQ(readFile(file / "inside"), "x");
                else
                    EXPECT_EQ(readFile(file), damage.bytes) << "a file that could not be opened is left as it was";
            }
        }
    }
}

}  // namespace
// A document store that is not a database stops `serve` with the sentence the window's box
// shows: which file, why, and what the user can do. The file is left as it was.
TEST(UnreadableSettingsProgramTest, AStoreThatIsNoDatabaseStopsServeSayingWhichFileAndWhatToDo) {
    TempHome home;
    const fs::path database = home.path() / "data" / "kelvane" / "Kelvane" / "KnowledgeBase.sqlite";
    const std::string bytes(64 * 1024, 'x');
    writeFile(database, bytes);
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_EQ(program.run({"keys"}).status, 0);
    const auto run = program.run({"serve", "--port", std::to_string(freePort())});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Kelvane cannot start: its document store \u201C" + database.string() +
                           "\u201D cannot be opened (Document store error: file is not a database). Move the file "
                           "aside to start with an empty store, or put back a copy from a backup.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(database), bytes) << "the file is left as it was";
}

}  // namespace kelvane::testing
