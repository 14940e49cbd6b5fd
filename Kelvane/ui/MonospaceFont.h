// The one monospaced face of the program: logs, recovery codes, code blocks, prompts and
// request texts.
#pragma once

#include <QFont>

namespace kelvane {

//! A monospaced font at the system's fixed-font size: DejaVu Sans Mono (which setup installs),
//! then Noto's mono faces, then whatever the system names its fixed font. Asking by family
//! matters: the system's fixed font can resolve to a proportional face on a bare machine.
QFont monospaceFont();
//! `base` (its size and weight) in the same monospaced families.
QFont monospaceFont(QFont base);

}  // namespace kelvane
