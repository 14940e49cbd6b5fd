// The info panel ("info-panel"): a scroll area around a stack that holds exactly one panel for
// the window's selection: the crawled website, the folder, the one document, the several
// documents, or the empty-selection panel. Its appearance loads the drafts, its disappearance
// (hidden, window closed) saves the notes.
#pragma once

#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace kelvane {

class DocumentPanel;
class ScrollPlace;

//! Nothing selected: the symbol, "No selection", the count and size of the documents the
//! filters let through, and the hint.
class EmptyPanel final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyPanel(InfoPanelViewModel& model, QWidget* parent = nullptr);
    void follow();
    QString countLine() const;

private:
    InfoPanelViewModel& model_;
    QLabel* count_;
};

class InfoPanel final : public QScrollArea {
    Q_OBJECT
public:
    //! `model` unset: one of its own for the window; `iconSource` unset: the document panel's
    //! preview reads through the shared manager.
    explicit InfoPanel(KnowledgeBaseViewModel& window, std::unique_ptr<InfoPanelViewModel> model = nullptr,
                       QWidget* parent = nullptr, std::optional<DocumentSource> iconSource = std::nullopt);
    ~InfoPanel() override;

    InfoPanelViewModel& model() { return *model_; }
    //! The panel the stack shows now.
    QWidget* current() const { return current_; }
    //! Where the panels' file icons read their previews; unset: the shared manager.
    const std::optional<DocumentSource>& iconSource() const { return iconSource_; }

    //! Registers the "info-panel" piece.
    static void registerPart();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    QWidget* make();

    std::unique_ptr<InfoPanelViewModel> model_;
    std::optional<DocumentSource> iconSource_;
    QWidget* stack_;
    QVBoxLayout* layout_;
    QPointer<QWidget> current_;
    std::vector<QPointer<QWidget>> discarded_;
    std::string shownKey_;
    ScrollPlace* place_ = nullptr;
};

}  // namespace kelvane
