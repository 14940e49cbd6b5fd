// Sheets that the user may resize: a size grip, never smaller than the minimum the sheet
// chooses and never larger than 2400 × 1800. Applied by a dialog to itself when it shows.
#pragma once

#include <QSize>

class QDialog;

namespace kelvane {

class ResizableDialog {
public:
    static constexpr QSize maximum{2400, 1800};

    //! Shows the size grip; keeps a minimum that is already at least `mindest` in both
    //! dimensions, otherwise sets exactly `mindest`; sets the maximum.
    static void apply(QDialog& dialog, QSize mindest);
};

}  // namespace kelvane
