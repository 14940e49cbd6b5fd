// The progress of a running store-package export or import in the list's status rows: a
// spinner while the work gives no fraction yet, else a 140 px bar of the fraction.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

class QProgressBar;

namespace kelvane {

class BusyIndicator;
class KBFortschritt;

class ArchiveProgress final : public QWidget {
    Q_OBJECT
public:
    //! The bar counts in thousandths of the fraction.
    static constexpr int steps = 1000;

    explicit ArchiveProgress(KBFortschritt& progress, QWidget* parent = nullptr);

    BusyIndicator* spinner() const { return spinner_; }
    QProgressBar* bar() const { return bar_; }

private:
    void follow();

    KBFortschritt& progress_;
    BusyIndicator* spinner_;
    QProgressBar* bar_;
    ScopedConnection watch_;
};

}  // namespace kelvane
