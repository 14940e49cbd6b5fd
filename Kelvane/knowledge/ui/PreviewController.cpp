/*
 * Serves the preview's files by index and closes its window; shared() builds the controller on
 * first use, and a window destroyed elsewhere counts as none.
 */
#include "Kelvane/knowledge/ui/PreviewController.h"

#include "Kelvane/window/MainViewState.h"
#include "Kelvane/window/ui/MainWindow.h"

namespace kelvane {

PreviewController& PreviewController::shared() {
    static PreviewController controller;
    return controller;
}

std::optional<std::filesystem::path> PreviewController::item(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return urls_[static_cast<std::size_t>(index)];
}

void PreviewController::close() {
    if (!window_) return;
    // This must be asked before close(), since a closed window is no longer active.
    if (window_->isActiveWindow()) {
        if (activateMainWindow) {
            activateMainWindow();
        } else if (auto* main = MainWindow::fromHandle(MainViewState::shared().window())) {
            main->raise();
            main->activateWindow();
        }
    }
    window_->close();
}

}  // namespace kelvane
