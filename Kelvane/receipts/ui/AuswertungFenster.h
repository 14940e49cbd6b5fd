// Opens the evaluation window of read field data. At most one exists: a new opening closes the
// window opened before. Its frame is kept in the settings (size always, position where the
// desktop lets a program place its windows).
#pragma once

#include "Kelvane/receipts/ui/AuswertungViewModel.h"

#include <QString>

class QWidget;

namespace kelvane {

class SettingsStore;

class AuswertungFenster {
public:
    AuswertungFenster() = delete;

    //! On the GUI thread; the frame is kept in the standard settings.
    static void oeffnen(const BelegDatenbasis& basis, const QString& titel, AuswertungViewModel::Darstellung start);
    static void oeffnen(const BelegDatenbasis& basis, const QString& titel, AuswertungViewModel::Darstellung start,
                        SettingsStore& settings);
    //! The window opened last, none once it is gone.
    static QWidget* fenster();

    static constexpr const char* frameKey = "windowFrame.Auswertung";
};

}  // namespace kelvane
