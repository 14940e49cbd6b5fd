/*
 * Shows the archive's fraction: the constructor builds both children and subscribes to
 * archiveChanged, and follow() then picks on each signal which child is visible and sets the bar.
 */
#include "Kelvane/knowledge/ui/list/ArchiveProgress.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/ui/BusyIndicator.h"

#include <QHBoxLayout>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace kelvane {

ArchiveProgress::ArchiveProgress(KBFortschritt& progress, QWidget* parent)
    : QWidget(parent),
      progress_(progress),
      spinner_(new BusyIndicator(12, this)),
      bar_(new QProgressBar(this)),
      watch_(progress.archiveChanged, [this] { follow(); }) {
    setObjectName(QStringLiteral("kb-archive-progress"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    spinner_->setObjectName(QStringLiteral("kb-archive-spinner"));
    bar_->setObjectName(QStringLiteral("kb-archive-bar"));
    bar_->setRange(0, steps);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(140);
    bar_->setMaximumHeight(6);
    h->addWidget(spinner_, 0, Qt::AlignVCenter);
    h->addWidget(bar_, 0, Qt::AlignVCenter);
    // Called once by hand, so that the right child shows from the start without waiting for the
    // next signal.
    follow();
}

void ArchiveProgress::follow() {
    const auto& fraction = progress_.archive();
    spinner_->setVisible(!fraction);
    bar_->setVisible(fraction.has_value());
    // Clamped before scaling, so a fraction beyond 0 to 1 stays in the bar's range: 0.4567 gives
    // 457, 1.2 gives 1000.
    if (fraction) bar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * steps)));
}

}  // namespace kelvane
