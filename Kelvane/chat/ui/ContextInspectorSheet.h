// The excerpts one answer was given, in the order it got them: a label with position,
// document and page, the similarity score and the whole text of each. Blocks are built as
// they scroll into view.
#pragma once

#include "KelvaneCore/answers/RAGEngine.h"

#include <QDialog>

#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace kelvane {

class ContextInspectorSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContextInspectorSheet)

public:
    //! Blocks built ahead of the visible end.
    static constexpr int batch = 20;
    explicit ContextInspectorSheet(std::vector<RAGEngine::UsedContextEntry> entries, QWidget* parent = nullptr);
    int builtBlocks() const { return built_; }
    //! Builds the next blocks once the scroll position nears the end.
    void buildMore();

private:
    void buildBlock(std::size_t index);

    std::vector<RAGEngine::UsedContextEntry> entries_;
    int built_ = 0;
    QScrollArea* area_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* blocks_ = nullptr;
};

}  // namespace kelvane
