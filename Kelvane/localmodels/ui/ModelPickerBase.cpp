/*
 * Turns raw download state into what the pickers' rows and progress lines show, and hands the
 * opening of a hub page to a worker. The static helpers keep no state, while openHubPageOf() uses
 * the hooks handed over at construction.
 */
#include "Kelvane/localmodels/ui/ModelPickerBase.h"

#include <QCoreApplication>

namespace kelvane {

ModelPickerBase::ModelPickerBase(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

// Running progress wins over the stored state, but only once a figure exists: downloading without
// one still gives download, or downloaded if the model is already there.
ModelPickerBase::Status ModelPickerBase::statusOf(bool downloaded, bool downloading, bool progressKnown) {
    if (downloading && progressKnown) return Status::progress;
    return downloaded ? Status::downloaded : Status::download;
}

void ModelPickerBase::setRowState(RowState& row, bool downloaded, bool downloading, bool progressKnown) {
    row.downloaded = downloaded;
    row.downloading = downloading;
    row.status = statusOf(downloaded, downloading, progressKnown);
    row.selectHelp = downloaded ? QCoreApplication::translate("ModelPicker", "Select this model")
                                : QCoreApplication::translate("ModelPicker", "Download this model to use it");
}

std::optional<QString> ModelPickerBase::byteLineOf(const std::optional<ByteCounts>& bytes) {
    if (!bytes) return std::nullopt;
    return QString::fromStdString(LocalModelManager::byteProgressText(bytes->completed, bytes->total));
}

std::optional<QString> ModelPickerBase::errorOf(const std::optional<std::string>& error) {
    if (!error) return std::nullopt;
    return QString::fromStdString(*error);
}

QString ModelPickerBase::removeHelp() {
    return QCoreApplication::translate("ModelPicker", "Remove downloaded model from disk");
}

void ModelPickerBase::openHubPageOf(const std::string& repoId) {
    const auto address = hubPageAddress(repoId);
    if (!address || !hooks_.openAddress) return;
    // The task takes its own copies of the hook and the address, so it needs nothing of this
    // object when it runs.
    worker().post([open = hooks_.openAddress, a = address->toStdString()] { open(a); });
}

}  // namespace kelvane
