// What a test leaves in the desktop's folders stays in the test program's own (run by hand, a
// ctest case runs this without ctest's environment and checks the home it gave stays empty).
#include "platform/desktop/Desktop.h"

#include "tests/support/TempHome.h"

#include <QFileDialog>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvane {
namespace {

bool isBelow(const std::filesystem::path& path, const std::string& base) {
    const std::string text = path.lexically_normal().string();
    return text.rfind(base + "/", 0) == 0;
}

TEST(OwnFoldersTest, TheTrashAndTheFileDialogsSettingsAreTheTestProgramsOwn) {
    const char* named = std::getenv("KELVANE_TEST_FOLDERS");
    ASSERT_TRUE(named && *named == '/');
    const std::string base = named;
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        SCOPED_TRACE(variable);
        const char* value = std::getenv(variable);
        ASSERT_TRUE(value);
        EXPECT_TRUE(isBelow(value, base)) << value;
    }

    // On the trash's own device, so the file goes into the home trash, not a mount's.
    const std::filesystem::path file = std::filesystem::path(std::getenv("HOME")) / "harbour.png";
    testing::writeFile(file, "png");
    ASSERT_EQ(platform::Desktop::moveToTrash(file), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(platform::Desktop::homeTrash() / "files" / "harbour.png"));
    EXPECT_TRUE(isBelow(platform::Desktop::homeTrash(), base)) << platform::Desktop::homeTrash();

    // Qt's own file dialog keeps its last folder and view in "QtProject.conf" as it closes.
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(QString::fromStdString(base));
        dialog.show();
        dialog.reject();
    }
    const QSettings qtProject(QSettings::UserScope, "QtProject");
    EXPECT_TRUE(isBelow(qtProject.fileName().toStdString(), base)) << qtProject.fileName().toStdString();
    EXPECT_TRUE(std::filesystem::exists(qtProject.fileName().toStdString()));
}

}  // namespace
}  // namespace kelvane
