/*
 * Checks on disk that the proposed folder exists before using it, then falls back to the home
 * path, or to an empty string without one.
 */
#include "Kelvane/ui/StartFolder.h"

#include "platform/paths/Paths.h"

#include <QFileInfo>

namespace kelvane {

QString chooserStartFolder(const std::optional<std::filesystem::path>& start) {
    if (start && !start->empty()) {
        const QString folder = QString::fromStdString(start->string());
        if (QFileInfo(folder).isDir()) return folder;
    }
    if (const auto home = platform::Paths::userHome()) return QString::fromStdString(home->string());
    return {};
}

}  // namespace kelvane
