// Drags from another program: a drag source of its own process (as a file manager is) offers
// files as text/uri-list, and the pointer carries them through the X server's drag protocol to
// a point of the program's window, as a user's hand does.
#pragma once

#include "tests/journeys/Journey.h"

#include <QPoint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace kelvane::journeys {

//! Drags `paths` from the drag source onto `at` in `target` (its middle when `at` is none) and
//! lets go there; what the source was told at the end ("dropped copy", "dropped ignore"), or
//! why the drag could not be made. On an X server only (`Journey::onXServer`).
std::string dragFromAnotherProgram(Journey& journey, const std::vector<std::filesystem::path>& paths, QWidget* target,
                                   std::optional<QPoint> at = std::nullopt);

}  // namespace kelvane::journeys
