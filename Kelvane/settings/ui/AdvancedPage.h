// The Advanced page: the debug log with the button that shows its file, the note on the
// answer trace and the consent to crash reports. Both switches take effect at their readers'
// next use, so the page runs nothing when they change.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QCheckBox;
class QPushButton;

namespace kelvane {

class LogManager;
class SettingsPageRegistry;
class SettingsViewState;

class AdvancedPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdvancedPage)

public:
    struct Services {
        LogManager& log;
        //! Shows a file in the file manager; the file need not exist.
        std::function<void(const std::filesystem::path&)> reveal;
    };

    AdvancedPage(SettingsViewState& view, Services services, QWidget* parent = nullptr);
    static void registerPage(SettingsPageRegistry& pages);

    //! "debug.log" beside the log file.
    std::filesystem::path debugLogFile() const;
    void refresh();

private:
    SettingsViewState& view_;
    Services services_;
    QCheckBox* debugLog_;
    QWidget* showRow_;
    QCheckBox* crashReports_;
};

}  // namespace kelvane
