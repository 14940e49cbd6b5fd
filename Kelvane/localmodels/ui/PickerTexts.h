// What both model pickers (and the first-run model card) share that is no widget: the
// percentage, the confirmations' texts and what choosing a catalogue model stores.
#pragma once

#include "Kelvane/models/CuratedMLXModel.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace kelvane {

class SettingsStore;

//! The fraction times 100 cut toward zero, " %" ("42 %"); never localized.
QString percentText(double fraction);
//! The percentage, " · " and the byte text, or the percentage alone without byte counts.
QString inlineProgressText(double fraction, std::optional<std::int64_t> completed, std::optional<std::int64_t> total);

struct PickerConfirmation {
    QString title;
    QString message;
    QString confirmButton;
    //! The confirm button is destructive (the delete).
    bool destructive = false;
};

//! `size`: the formatted download size, none when it is not known (custom models).
PickerConfirmation downloadConfirmation(const QString& repoId, const std::optional<QString>& size);
PickerConfirmation deleteConfirmation(const QString& repoId, bool modelFolderIsShared);

//! Stores the model as the local model, with its image flag for both image settings.
void chooseCuratedModel(const CuratedMLXModel& entry, SettingsStore& settings);

//! Why a folder chosen for a model offers none to use, in one sentence: no GGUF file, or one
//! whose header does not read, named with the reason; none when its model file reads.
std::optional<QString> folderModelProblem(const std::filesystem::path& folder);

//! The model's page on the hub, only for a valid repository id.
std::optional<QString> hubPageAddress(const std::string& repoId);

}  // namespace kelvane
