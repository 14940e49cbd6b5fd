// The alert that tells how a "Check for Updates…" ended: up to date, a newer version kept
// after its signature checked out, a download that could not be verified, a build without
// update checks, or a check that failed. The outcome's own sentence is its text.
#pragma once

#include "Kelvane/shelllib/UpdaterService.h"

#include <QMessageBox>

namespace kelvane {

//! A new alert, not shown yet; it deletes itself when closed.
QMessageBox* makeUpdateResultDialog(const UpdaterService::Result& result, QWidget* parent = nullptr);

}  // namespace kelvane
