/*
 * Asks the user where an export goes, either a folder or a single file name, by filling a
 * FileChooser request and handing it over with the active window. The chooser's optional path is
 * returned as it comes.
 */
#include "Kelvane/receipts/ui/QtExportZiel.h"

#include "Kelvane/ui/FileChooser.h"

#include <QApplication>
#include <QCoreApplication>

namespace kelvane {

namespace {
// Looks texts up in the "BelegExport" context; Qt returns the source text where that context has
// no translation.
QString tr(const char* text) {
    return QCoreApplication::translate("BelegExport", text);
}
}  // namespace

std::optional<std::filesystem::path> QtExportZiel::folder() {
    FileChooser::FolderRequest request;
    request.title = tr("Choose a folder: the spreadsheet and the folder with the file copies are saved there.");
    request.acceptLabel = tr("Export here");
    return FileChooser::folder(QApplication::activeWindow(), request);
}

std::optional<std::filesystem::path> QtExportZiel::speichern(const std::string& name, BelegExport::Form form) {
    FileChooser::SaveRequest request;
    request.nameFilter =
        form == BelegExport::Form::excel ? QStringLiteral("Excel (*.xlsx)") : QStringLiteral("CSV (*.csv)");
    request.proposedName = QString::fromStdString(name);
    return FileChooser::save(QApplication::activeWindow(), request);
}

}  // namespace kelvane
