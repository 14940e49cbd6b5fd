// The field-table export's places on the desktop: a folder dialog for the spreadsheet with
// its copies, a save dialog for the spreadsheet alone. GUI thread only.
#pragma once

#include "Kelvane/receipts/BelegExportAusfuehren.h"

namespace kelvane {

class QtExportZiel final : public BelegExport::ExportZiel {
public:
    std::optional<std::filesystem::path> folder() override;
    std::optional<std::filesystem::path> speichern(const std::string& name, BelegExport::Form form) override;
};

}  // namespace kelvane
