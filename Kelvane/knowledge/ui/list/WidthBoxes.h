// Two thin wrappers that make a part of the store window follow a layout object: the info
// panel at the shared panel width, and the list (header and rows) redrawn whenever a list
// width changes, so nothing else of the window redraws.
#pragma once

#include "Kelvane/knowledge/ui/BrowserLayouts.h"

#include <QWidget>

#include <functional>

namespace kelvane {

class InfoPanelWidthBox final : public QWidget {
    Q_OBJECT
public:
    //! Shows `content` (taken over) with its width fixed to the layout's width, its
    //! height free.
    InfoPanelWidthBox(InfoPanelLayout& layout, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    void applyWidth();
    InfoPanelLayout& layout_;
    QWidget* content_;
};

class ListWidthsBox final : public QWidget {
    Q_OBJECT
public:
    //! Shows what `build` makes; adds no margins or spacing of its own.
    ListWidthsBox(ListColumnLayout& layout, const std::function<QWidget*()>& build, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

private:
    void redraw();
    QWidget* content_;
};

}  // namespace kelvane
