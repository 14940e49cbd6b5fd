#include "Kelvane/knowledge/ui/list/WidthBoxes.h"

#include <QVBoxLayout>

#include <cmath>

namespace kelvane {

InfoPanelWidthBox::InfoPanelWidthBox(InfoPanelLayout& layout, QWidget* content, QWidget* parent)
    : QWidget(parent), layout_(layout), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content_, 1, Qt::AlignHCenter);
    applyWidth();
    connect(&layout_, &InfoPanelLayout::widthChanged, this, &InfoPanelWidthBox::applyWidth);
}

void InfoPanelWidthBox::applyWidth() {
    const int width = static_cast<int>(std::lround(layout_.width()));
    content_->setFixedWidth(width);
    setFixedWidth(width);
}

ListWidthsBox::ListWidthsBox(ListColumnLayout& layout, const std::function<QWidget*()>& build, QWidget* parent)
    : QWidget(parent), content_(build()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content_);
    connect(&layout, &ListColumnLayout::widthsChanged, this, &ListWidthsBox::redraw);
}

void ListWidthsBox::redraw() {
    content_->updateGeometry();
    content_->update();
    for (QWidget* child : content_->findChildren<QWidget*>()) {
        child->updateGeometry();
        child->update();
    }
}

}  // namespace kelvane
