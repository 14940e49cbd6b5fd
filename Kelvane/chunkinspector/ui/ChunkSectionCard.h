// One section of the inspector: the header band (badge, page, heading path, priority, length,
// shared count) over the body (the marked text, or the text pieces and image blocks).
#pragma once

#include "Kelvane/chunkinspector/ChunkInspectorRules.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QToolButton;

namespace kelvane {

class ChunkInspectorViewModel;

//! A collapsible block of one image: its title, icon, recognised text and the button that
//! opens the image document's own inspector.
class ImageBlockView final : public QFrame {
    Q_OBJECT
public:
    ImageBlockView(const std::string& name, const std::string& alt, const std::optional<std::string>& description,
                   const std::optional<KBDocument>& imageDocument, std::function<void(const std::string&)> open,
                   const std::optional<DocumentSource>& icons = std::nullopt, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ImageBlockView)
    bool expanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* disclosure_;
    QWidget* content_;
};

class ChunkSectionCard final : public QFrame {
    Q_OBJECT
public:
    //! `icons` unset: the image documents' icons read through the shared manager.
    ChunkSectionCard(const ChunkInspectorViewModel& model, std::size_t index,
                     const std::optional<DocumentSource>& icons = std::nullopt, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChunkSectionCard)

    static QString priorityTooltip(double factor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeHeader(const ChunkInspectorRules::CardFacts& facts);
    QWidget* makeBody(const ChunkInspectorViewModel& model, const ChunkInspectorRules::CardFacts& facts,
                      const std::optional<DocumentSource>& icons);
};

}  // namespace kelvane
