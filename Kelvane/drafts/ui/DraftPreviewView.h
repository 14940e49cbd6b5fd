// The draft as its exports format it, read-only but selectable, inset 18 on every side. The
// content is rebuilt only when the formatted text differs from the one shown.
#pragma once

#include "Kelvane/drafts/DraftExport.h"

#include <QTextEdit>

#include <optional>

namespace kelvane {

class DraftPreviewView final : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int inset = 18;

    explicit DraftPreviewView(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(DraftPreviewView)

    void showText(const DraftExport::Formatted& text);
    const std::optional<DraftExport::Formatted>& shown() const { return shown_; }

private:
    std::optional<DraftExport::Formatted> shown_;
};

}  // namespace kelvane
