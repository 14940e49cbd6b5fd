/*
 * Produces the wording that the model pickers show for progress, confirmations and folder
 * problems, and stores the choice of a curated model. The functions keep no state between calls;
 * the results depend on the arguments, the installed translation and, for a folder, the files in
 * it.
 */
#include "Kelvane/localmodels/ui/PickerTexts.h"

#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "platform/llm/LlamaRuntime.h"

#include <QCoreApplication>

#include <cmath>

namespace kelvane {

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("ModelPicker", text);
}
}  // namespace

QString percentText(double fraction) {
    // Truncating keeps 0.999 at 99 %, so 100 % appears only when the fraction reaches 1. Infinity
    // and NaN become 0, as they have no integer value to convert to.
    double percent = std::isfinite(fraction) ? std::trunc(fraction * 100) : 0;
    return QString::number(static_cast<long long>(percent)) + QStringLiteral(" %");
}

QString inlineProgressText(double fraction, std::optional<std::int64_t> completed, std::optional<std::int64_t> total) {
    QString text = percentText(fraction);
    // One count alone is not shown: 0.5 with an unknown total gives just "50 %".
    if (completed && total)
        text += QStringLiteral(" \u00B7 ") +
                QString::fromStdString(LocalModelManager::byteProgressText(*completed, *total));
    return text;
}

PickerConfirmation downloadConfirmation(const QString& repoId, const std::optional<QString>& size) {
    PickerConfirmation c;
    c.title = tr("Download model \"%1\" from Hugging Face now?").arg(repoId);
    c.message =
        size ? tr("Download size: %1. The model is stored locally and runs entirely on this computer.").arg(*size)
             : tr("The model is stored locally and runs entirely on this computer.");
    c.confirmButton = tr("Download");
    return c;
}

PickerConfirmation deleteConfirmation(const QString& repoId, bool modelFolderIsShared) {
    PickerConfirmation c;
    c.title = tr("Delete downloaded model \"%1\" from disk?").arg(repoId);
    c.message = modelFolderIsShared
                    ? tr("It can be downloaded again at any time. The model folder is shared with other "
                         "oskadel apps on this computer \u2013 they lose the model too.")
                    : tr("It can be downloaded again at any time.");
    c.confirmButton = tr("Delete");
    c.destructive = true;
    return c;
}

// The three settings are written together so that they describe the same model. Choosing one
// without vision also switches image sending off, whatever was set before.
void chooseCuratedModel(const CuratedMLXModel& entry, SettingsStore& settings) {
    settings.set(SettingsKeys::mlxModelID, entry.id);
    settings.set(SettingsKeys::mlxModelIsVision, entry.isVision);
    settings.set(SettingsKeys::sendImageToLLM, entry.isVision);
}

std::optional<QString> hubPageAddress(const std::string& repoId) {
    // The id goes into the address unescaped, so it is checked first.
    if (!ModelStorage::isValidRepoId(repoId)) return std::nullopt;
    return QStringLiteral("https://huggingface.co/") + QString::fromStdString(repoId);
}

// An empty result means that the model can be used; a text names the obstacle.
std::optional<QString> folderModelProblem(const std::filesystem::path& folder) {
    const auto file = platform::llm::LlamaRuntime::modelFile(folder);
    if (!file) return tr("No GGUF model file in this folder.");
    const auto problem = platform::llm::LlamaRuntime::unreadableModel(*file);
    if (!problem) return std::nullopt;
    // Both values go into one arg() call, so a "%2" within the file name is not taken for a
    // placeholder.
    return tr("The model file \u201C%1\u201D cannot be used: %2.")
        .arg(QString::fromStdString(file->filename().string()), QString::fromStdString(*problem));
}

}  // namespace kelvane
