#include "Kelvane/ui/ProgressRow.h"

#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/Style.h"

#include <QBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace kelvane {

EllipsisLabel* addProgressRow(QBoxLayout* row, QProgressBar* bar, const QString& text, QPushButton* stop,
                              QWidget* parent) {
    bar->setMinimumWidth(48);
    bar->setMaximumWidth(120);
    bar->setSizePolicy(QSizePolicy::Preferred, bar->sizePolicy().verticalPolicy());
    row->addWidget(bar, 1);
    auto* label = new EllipsisLabel(text, parent);
    label->setFont(Style::font(11));
    Style::tint(label, Style::color(SemanticColor::secondaryLabel, parent->palette()));
    // Its whole text where the row has room for it, down to nothing where it has not.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(label);
    // As wide as its title, never squeezed: a sliver of a button is no button.
    stop->setFixedWidth(stop->fontMetrics().horizontalAdvance(stop->text()) + 24);
    stop->setSizePolicy(QSizePolicy::Fixed, stop->sizePolicy().verticalPolicy());
    row->addWidget(stop);
    return label;
}

}  // namespace kelvane
